// Whole-store operations on the general constraints: columns, remapping, counts, coefficient
// ranges and the fingerprint.
#include "nonlinear/genconstr/gccols.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "model/stats/statgc.h"
#include "runtime/errors.h"

namespace zelvon {

namespace {

// The test is one-sided per kind: a MAX ignores constants at or below -1e30, a MIN those at or
// above 1e30.
constexpr double GC_NOCONST = 1e30;  // MAX and MIN constants at +-1e30 mean "no constant"
// Starting minimum of a range; it remains in the output when no coefficient was added.
constexpr double GC_EMPTYMIN = 1e100;
constexpr double GC_UNDEFINED = 1e101;
constexpr double GC_HASHMUL = 1.9554777523817772;

// Tracks the largest and smallest magnitude seen, writing straight into two slots of the caller's
// array. Those slots must be initialised before the first add.
struct absrange {
  double *max;
  double *min;
  void add(double v) {
    v = std::fabs(v);
    *max = std::max(*max, v);
    *min = std::min(*min, v);
  }
  // Zeros are skipped because a single one would pin the minimum at 0 and hide the smallest real
  // coefficient.
  void addnonzero(double v) {
    if (v != 0.0) add(v);
  }
};

// The running hash: ints are added sign-extended, doubles mixed through their bit pattern.
struct gchash {
  uint64_t h;
  void i(int64_t v) { h = h * 31 + static_cast<uint64_t>(v); }
  void d(double v) {
    // Negative zero compares equal to 0.0 and is replaced by positive zero, since their differing
    // bit patterns would otherwise give equal models different hashes.
    if (v == 0.0) v = 0.0;
    const double y = v * GC_HASHMUL;
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    // Adding the top 12 bits of h back in keeps them from being lost when the multiplication by 31
    // overflows.
    h = h * 31 + (h >> 52) + bits;
  }
};

}  // namespace

// A null mask selects every constraint. flags is not cleared here, so marks already set by the
// caller are not reset by this function.
void gcmarkcols(const ZLVmodel *model, const int32_t *mask, int32_t *flags) {
  const mdldata *d = model->data;
  for (int32_t i = 0; i < d->numgenconstrs; ++i) {
    if (mask != nullptr && mask[i] == 0) continue;
    gccolumns(*d->genconstrs[i], flags, nullptr, nullptr);
  }
}

int64_t gcsizesum(const mdldata *d) {
  int64_t size = 0;
  for (int32_t i = 0; i < d->numgenconstrs; ++i) {
    const gcentry *e = d->genconstrs[i];
    switch (e->type) {
      case GC_MAX:
      case GC_MIN:
      case GC_AND:
      case GC_OR:
      case GC_NORM:
      case GC_INDICATOR:
        // One is added for the result or binary column, so a MAX over 3 operands counts 4.
        // Widening before the addition keeps it out of 32-bit arithmetic.
        size += int64_t{e->nvars} + 1;
        break;
      case GC_NL:
        size += int64_t{e->nnodes} + 1;
        break;
      case GC_POLY:
        size += e->plen;
        break;
      default:
        size += 2;
        break;
    }
  }
  return size;
}

// Works in two passes: the first only reads and may refuse, the second renumbers and cannot fail.
// map gives the new index of each old column, negative for a deleted one.
int gcremapcols(ZLVmodel *model, const int32_t *map) {
  mdldata *d = model->data;
  // The sign of j is tested first, so a negative index never reaches map and counts as lost.
  auto gone = [&](int32_t j) { return j < 0 || map[j] < 0; };
  // An entry that loses its first or second column field or a variable node refuses the whole
  // removal; the caller then moves no column either, so nothing may be renumbered before.
  for (int32_t i = 0; i < d->numgenconstrs; ++i) {
    const gcentry *e = d->genconstrs[i];
    bool lost = false;
    switch (e->type) {
      case GC_MAX:
      case GC_MIN:
      case GC_AND:
      case GC_OR:
      case GC_NORM:
        lost = gone(e->resvar);
        break;
      case GC_ABS:
        lost = gone(e->resvar) || gone(e->argvar);
        break;
      case GC_NL:
        lost = gone(e->resvar);
        for (int32_t k = 0; k < e->nnodes && !lost; ++k) {
          // A node with opcode 1 keeps its column index in data as a double, hence the cast; data
          // of other nodes is not a column and must be left alone.
          lost = e->opcode[k] == 1 && gone(static_cast<int32_t>(e->data[k]));
        }
        break;
      case GC_INDICATOR:
        lost = gone(e->binvar);
        break;
      default:
        lost = gone(e->xvar) || gone(e->yvar);
        break;
    }
    if (lost) {
      setmodelerror(model, ZLV_ERROR_MODEL_MODIFICATION, 0,
                    "General constraint %d became invalid after removal of variable", i);
      return ZLV_ERROR_MODEL_MODIFICATION;
    }
  }
  // Drops the deleted members of a column list (and their coefficients when given).
  auto shrink = [&](int32_t *list, double *coefs, int32_t *count) {
    int32_t kept = 0;
    for (int32_t k = 0; k < *count; ++k) {
      if (gone(list[k])) continue;
      list[kept] = map[list[k]];
      if (coefs != nullptr) coefs[kept] = coefs[k];
      ++kept;
    }
    *count = kept;
  };
  for (int32_t i = 0; i < d->numgenconstrs; ++i) {
    gcentry *e = d->genconstrs[i];
    switch (e->type) {
      case GC_MAX:
      case GC_MIN:
      case GC_AND:
      case GC_OR:
      case GC_NORM:
        e->resvar = map[e->resvar];
        // Losing operands is tolerated, unlike losing resvar: the constraint stays with a shorter
        // list.
        if (e->vars != nullptr) shrink(e->vars, nullptr, &e->nvars);
        break;
      case GC_ABS:
        e->resvar = map[e->resvar];
        e->argvar = map[e->argvar];
        break;
      case GC_NL:
        e->resvar = map[e->resvar];
        for (int32_t k = 0; k < e->nnodes; ++k) {
          // The new index is stored back as a double, which holds any 32-bit integer exactly.
          if (e->opcode[k] == 1) e->data[k] = map[static_cast<int32_t>(e->data[k])];
        }
        break;
      case GC_INDICATOR:
        e->binvar = map[e->binvar];
        // val is compacted together with ind so that each coefficient stays beside its column.
        if (e->ind != nullptr) shrink(e->ind, e->val, &e->nvars);
        break;
      default:
        e->xvar = map[e->xvar];
        e->yvar = map[e->yvar];
        break;
    }
  }
  return 0;
}

// Each constraint of a known kind lands in lin or nl, never both. With nl null, the nonlinear ones
// are counted nowhere, so lin alone need not add up to the total.
void gccountbytype(const ZLVmodel *model, int32_t lin[GC_NUMKINDS], int32_t nl[GC_NUMKINDS]) {
  std::fill(lin, lin + GC_NUMKINDS, 0);
  if (nl != nullptr) std::fill(nl, nl + GC_NUMKINDS, 0);
  const mdldata *d = model->data;
  const bool funcnl = model->env->par[P_FuncNonlinear].i != 0;
  for (int32_t i = 0; i < d->numgenconstrs; ++i) {
    const gcentry *e = d->genconstrs[i];
    if (e->type < 0 || e->type >= GC_NUMKINDS) continue;
    bool nonlinear = e->type == GC_NL;
    if (statgcfunc(e->type)) {
      // The constraint's own setting wins and -1 defers to the environment parameter: a value of 0
      // counts under lin even when the parameter is on.
      nonlinear = e->funcnonlinear == 1 || (e->funcnonlinear == -1 && funcnl);
    }
    if (!nonlinear) {
      ++lin[e->type];
    } else if (nl != nullptr) {
      ++nl[e->type];
    }
  }
}

void gccoefranges(const ZLVmodel *model, double out[GCR_COUNT]) {
  // Relies on the slots being laid out in pairs, maximum at the even index and minimum right after
  // it.
  for (int k = 0; k < GCR_COUNT; k += 2) {
    out[k] = 0.0;
    out[k + 1] = GC_EMPTYMIN;
  }
  absrange pwlx{&out[GCR_MAXPWLX], &out[GCR_MINPWLX]};
  absrange pwly{&out[GCR_MAXPWLY], &out[GCR_MINPWLY]};
  absrange maxc{&out[GCR_MAXMAXC], &out[GCR_MINMAXC]};
  absrange minc{&out[GCR_MAXMINC], &out[GCR_MINMINC]};
  absrange coef{&out[GCR_MAXINDCOEF], &out[GCR_MININDCOEF]};
  absrange rhs{&out[GCR_MAXINDRHS], &out[GCR_MININDRHS]};
  const mdldata *d = model->data;
  for (int32_t i = 0; i < d->numgenconstrs; ++i) {
    const gcentry *e = d->genconstrs[i];
    switch (e->type) {
      case GC_PWL:
        // The first and last breakpoints are left out: 4 points contribute points 1 and 2, and 2
        // points contribute nothing. Zeros do count here, so these minima can be 0.
        for (int32_t k = 1; k + 1 < e->npts; ++k) {
          pwlx.add(e->xpts[k]);
          pwly.add(e->ypts[k]);
        }
        break;
      case GC_MAX:
        if (e->constant > -GC_NOCONST) maxc.addnonzero(e->constant);
        break;
      case GC_MIN:
        if (e->constant < GC_NOCONST) minc.addnonzero(e->constant);
        break;
      case GC_INDICATOR:
        for (int32_t k = 0; k < e->nvars; ++k) coef.addnonzero(e->val[k]);
        rhs.addnonzero(e->rhs);
        break;
      default:
        break;
    }
  }
}

// Continues from the value already in *hash, so it can be chained with other fingerprints. The
// result depends on the order of constraints and of their members; names are not included.
void gcfingerprint(const ZLVmodel *model, uint64_t *hash) {
  gchash fp{*hash};
  const mdldata *d = model->data;
  for (int32_t i = 0; i < d->numgenconstrs; ++i) {
    const gcentry &g = *d->genconstrs[i];
    fp.i(g.type);
    switch (g.type) {
      case GC_ABS:
        fp.i(g.resvar);
        fp.i(g.argvar);
        break;
      case GC_INDICATOR:
        fp.i(g.binvar);
        fp.i(g.binval);
        for (int32_t k = 0; k < g.nvars; ++k) {
          fp.d(g.val[k]);
          fp.i(g.ind[k]);
        }
        fp.i(static_cast<signed char>(g.sense));
        fp.d(g.rhs);
        break;
      case GC_PWL:
        fp.i(g.xvar);
        fp.i(g.yvar);
        fp.i(g.npts);
        for (int32_t k = 0; k < g.npts; ++k) {
          fp.d(g.xpts[k]);
          fp.d(g.ypts[k]);
        }
        break;
      case GC_NL:
        fp.i(g.resvar);
        for (int32_t k = 0; k < g.nnodes; ++k) {
          fp.i(g.opcode[k]);
          fp.d(g.data[k]);
          fp.i(g.parent[k]);
        }
        // The node count is not hashed, so this marker closes the node list before the next
        // constraint begins.
        fp.i(-1);
        break;
      case GC_MAX:
      case GC_MIN:
      case GC_NORM:
      case GC_AND:
      case GC_OR:
        fp.i(g.resvar);
        for (int32_t k = 0; k < g.nvars; ++k) fp.i(g.vars[k]);
        // An undefined constant adds nothing to the hash, not even a placeholder.
        if ((g.type == GC_MAX || g.type == GC_MIN) && g.constant != GC_UNDEFINED) fp.d(g.constant);
        if (g.type == GC_NORM && g.which != GC_UNDEFINED) fp.d(g.which);
        break;
      default:
        // A kind that is neither listed above nor a function kind contributes only its type.
        if (!statgcfunc(g.type)) break;
        fp.i(g.xvar);
        fp.i(g.yvar);
        fp.d(g.a);
        fp.i(g.plen);
        for (int32_t k = 0; g.p != nullptr && k < g.plen; ++k) fp.d(g.p[k]);
        fp.i(g.funcpieces);
        fp.d(g.funcpiecelength);
        fp.d(g.funcpieceerror);
        fp.d(g.funcpieceratio);
        // The deferring value -1 is left out, so only an explicit setting changes the hash.
        if (g.funcnonlinear != -1) fp.i(g.funcnonlinear);
        break;
    }
  }
  *hash = fp.h;
}

}  // namespace zelvon
