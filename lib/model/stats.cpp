// Model statistics: the fingerprint fold, objective values and slacks of a point, the MIP gap,
// and least versions of the statistics that are not built yet.
#include "model/stats.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "lp/scaling.h"
#include "model/pending.h"
#include "nonlinear/gcstore.h"
#include "nonlinear/nlstore.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"

namespace zelvon {

namespace {

constexpr double FP_DOUBLEMUL = 1.9554777523817772;
// Marks an absent constant in a general constraint and an undefined entry in a point or slack
// array. It is compared with ==, so it has to be assigned exactly and not reached by arithmetic.
constexpr double STAT_UNDEFINED = 1e101;

// The running hash of the fingerprint: integer, character and double steps.
struct fphash {
  // Unsigned, so overflow wraps modulo 2^64. dfltabhashrow receives its address and continues the
  // same running value.
  uint64_t h = 0;

  // Order matters: from 0, folding 2 then 3 gives 65, while 3 then 2 gives 95. Negative values are
  // sign-extended to 64 bits, so -1 amounts to subtracting one after the multiplication.
  void i(int32_t v) { h = h * 31 + static_cast<uint64_t>(static_cast<int64_t>(v)); }
  // The cast through signed char gives the same hash whether plain char is signed or unsigned on
  // the platform.
  void c(char ch) { i(static_cast<int32_t>(static_cast<signed char>(ch))); }
  void d(double x) {
    // Negative zero compares equal to 0.0 and is replaced by positive zero here; otherwise the two
    // would hash differently through their sign bit.
    if (x == 0.0) x = 0.0;
    double y = x * FP_DOUBLEMUL;
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    uint64_t old = h;
    // The top 12 bits of the old state are added back at the bottom, since the multiplication by
    // 31 pushes high bits out of the 64-bit word.
    h = old * 31 + (old >> 52) + bits;
  }
  uint32_t result() const {
    uint32_t f = static_cast<uint32_t>((h >> 32) + h);
    // Zero is kept out of the results because statfingerprintcached reads a stored 0 as "not
    // computed yet".
    return f != 0 ? f : 1;
  }
};

bool rownegated(const mdldata &d, int32_t row) {
  return d.greaterrows == 1 && d.sense != nullptr && d.sense[row] == '>';
}

void foldgenconstr(fphash &fp, const gcrecord &g) {
  fp.i(g.kind);
  switch (g.kind) {
    case GC_MAX:
    case GC_MIN:
    case GC_NORM: {
      fp.i(g.resvar);
      for (int32_t k = 0; k < g.nvars; ++k) fp.i(g.vars[k]);
      double constant = g.kind == GC_NORM ? g.normtype : g.constant;
      // A constant equal to the sentinel adds nothing to the hash, so "no constant" differs from a
      // constant of 0.
      if (constant != STAT_UNDEFINED) fp.d(constant);
      break;
    }
    case GC_ABS:
      fp.i(g.resvar);
      fp.i(g.argvar);
      break;
    case GC_AND:
    case GC_OR:
      fp.i(g.resvar);
      for (int32_t k = 0; k < g.nvars; ++k) fp.i(g.vars[k]);
      break;
    case GC_NL:
      fp.i(g.resvar);
      for (int32_t k = 0; k < g.nnodes; ++k) {
        fp.i(g.opcode[k]);
        fp.d(g.nodedata[k]);
        fp.i(g.parent[k]);
      }
      // Closes the node list, whose length is not folded on its own.
      fp.i(-1);
      break;
    case GC_INDICATOR:
      fp.i(g.resvar);
      fp.i(g.binval);
      for (int32_t k = 0; k < g.nvars; ++k) {
        fp.d(g.coefs[k]);
        fp.i(g.vars[k]);
      }
      fp.c(g.sense);
      fp.d(g.rhs);
      break;
    case GC_PWL:
      fp.i(g.resvar);
      fp.i(g.argvar);
      fp.i(g.npts);
      for (int32_t k = 0; k < g.npts; ++k) {
        fp.d(g.xpts[k]);
        fp.d(g.ypts[k]);
      }
      break;
    default:
      if (g.kind > GC_PWL && g.kind < GC_NUMKINDS) {
        fp.i(g.resvar);
        fp.i(g.argvar);
        fp.d(g.a);
        fp.i(g.ncoefs);
        // With a null polycoefs the loop is skipped, though ncoefs has already been folded.
        for (int32_t k = 0; g.polycoefs != nullptr && k < g.ncoefs; ++k) fp.d(g.polycoefs[k]);
        fp.i(g.funcpieces);
        fp.d(g.funcpieceerror);
        fp.d(g.funcpiecelength);
        fp.d(g.funcpieceratio);
        if (g.funcnonlinear != -1) fp.i(g.funcnonlinear);
      } else {
        fp.i(-1);
      }
      break;
  }
}

// A null array leaves the hash untouched, tag included, so an absent array and one filled with
// zeros give different input to the hash.
void foldintarray(fphash &fp, int32_t tag, const int32_t *values, int32_t count) {
  if (values == nullptr) return;
  fp.i(tag);
  for (int32_t k = 0; k < count; ++k) fp.i(values[k]);
}

// The value array holds n entries followed by m entries, and startstate together with size selects
// which of the two ranges are folded. The basis counts only in state 2, and a null record or a
// size of 0 or less adds nothing.
void foldwarmstart(fphash &fp, const mdlwarmstart *ws, int32_t n, int32_t m) {
  if (ws == nullptr || ws->size <= 0) return;
  if (ws->starts != nullptr) {
    int32_t st = ws->startstate;
    if (ws->size >= n + m || st == 3 || st == 2) {
      for (int32_t k = 0; k < n; ++k) fp.d(ws->starts[k]);
      if (st == 4 || st == 2) {
        for (int32_t k = n; k < n + m; ++k) fp.d(ws->starts[k]);
      }
    } else if (st == 4) {
      for (int32_t k = n; k < n + m; ++k) fp.d(ws->starts[k]);
    }
  }
  if (ws->basis != nullptr && ws->basisstate == 2) {
    for (int32_t k = 0; k < n + m; ++k) fp.i(ws->basis[k]);
  }
}

}  // namespace

// The order of the folds is part of the result, so moving, adding or dropping one changes the
// fingerprints of existing models. Data is read as stored, which is why statfingerprintcached
// removes scaling first. On an error return the output stays 0.
int statfingerprint(ZLVmodel *model, uint32_t *fingerprint) {
  *fingerprint = 0;
  ZLVenv *env = model->env;
  mdldata &d = *model->data;
  // The nonlinear store and nonlinear records have no fold yet.
  if ((d.nl != nullptr && d.nl->numconstrs > 0) || d.numnlrows > 0 || d.numnlobjterms > 0) {
    seterror(env, ZLV_ERROR_NOT_SUPPORTED, 0, "Fingerprint of nonlinear model parts not available");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  const int32_t n = d.numvars;
  const int32_t m = d.numconstrs;
  fphash fp;
  // Counts.
  fp.i(d.numobj);
  fp.d(d.objcon);
  fp.i(d.objsense);
  fp.d(d.pwlconst);
  fp.i(d.numpwlobjvars);
  fp.i(d.numqnzs);
  fp.i(n);
  fp.i(m);
  fp.d(static_cast<double>(d.numnzs));
  fp.i(d.numqconstrs);
  fp.i(d.numqcnzs);
  fp.i(d.numcones);
  fp.i(d.numsos);
  fp.i(d.numgenconstrs);
  fp.i(d.numscenarios);
  // Objective.
  if (d.numobj > 0) {
    // With multiple objectives, the table rows and their settings are folded in place of obj, the
    // piecewise-linear points and the quadratic terms.
    for (int32_t k = 0; k < d.numobj; ++k) {
      fp.d(d.objncon[k]);
      fp.d(d.objnweight[k]);
      fp.i(d.objnpriority[k]);
      fp.d(d.objnreltol[k]);
      fp.d(d.objnabstol[k]);
      int rc = dfltabhashrow(env, d.objn, k, &fp.h);
      if (rc != 0) return rc;
    }
  } else {
    for (int32_t j = 0; j < n; ++j) fp.d(d.obj[j]);
    if (d.numpwlobjvars > 0) {
      for (int32_t j = 0; j < n; ++j) {
        fp.i(j);
        int32_t cnt = d.pwlcnt != nullptr ? d.pwlcnt[j] : 0;
        for (int32_t k = 0; k < cnt; ++k) {
          fp.d(d.pwlx[d.pwlbeg[j] + k]);
          fp.d(d.pwly[d.pwlbeg[j] + k]);
        }
      }
    }
    for (int32_t k = 0; k < d.numqnzs; ++k) {
      fp.d(d.qval[k]);
      fp.i(d.qrow[k]);
      fp.i(d.qcol[k]);
    }
  }
  // Matrix, column by column, with negated '>' rows turned back.
  for (int32_t j = 0; j < n; ++j) {
    int32_t len = d.vlen[j];
    // An empty column still folds a 0, so its position among the other columns affects the hash.
    if (len == 0) fp.i(0);
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + len; ++p) {
      int32_t row = d.vind[p];
      // A '>' row held as -x + y with right-hand side -1 is folded as x - y with right-hand side
      // 1, matching a model that stores the row unnegated. The right-hand side below needs the
      // same test, or the two would disagree.
      fp.d(rownegated(d, row) ? -d.vval[p] : d.vval[p]);
      fp.i(row);
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    fp.c(d.sense[i]);
    fp.d(rownegated(d, i) ? -d.rhs[i] : d.rhs[i]);
  }
  for (int32_t j = 0; j < n; ++j) {
    fp.d(d.lb[j]);
    fp.d(d.ub[j]);
    // A missing type array folds the same as one with 'C' for every variable.
    fp.c(d.vtype != nullptr ? d.vtype[j] : 'C');
  }
  for (int32_t s = 0; s < d.numsos; ++s) {
    fp.i(d.sostype[s]);
    // The start arrays of these sections carry one extra element, so entry s + 1 ends the last set
    // too.
    for (int32_t p = d.sosbeg[s]; p < d.sosbeg[s + 1]; ++p) {
      fp.d(d.sosweight[p]);
      fp.i(d.sosind[p]);
    }
  }
  for (int32_t k = 0; k < d.numqconstrs; ++k) {
    for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1]; ++p) {
      fp.d(d.qclval[p]);
      fp.i(d.qclind[p]);
    }
    for (int32_t p = d.qcqbeg[k]; p < d.qcqbeg[k + 1]; ++p) {
      fp.d(d.qcqval[p]);
      fp.i(d.qcqrow[p]);
      fp.i(d.qcqcol[p]);
    }
    fp.c(d.qcsense[k]);
    fp.d(d.qcrhs[k]);
  }
  for (int32_t k = 0; k < d.numbilinear; ++k) {
    for (int32_t p = d.bilinbeg[k]; p < d.bilinbeg[k + 1]; ++p) {
      fp.d(d.bilinval[p]);
      fp.i(d.bilinind[p]);
    }
    fp.d(d.bilincoef[k]);
    fp.i(d.bilinleft[k]);
    fp.i(d.bilinright[k]);
    fp.c(d.bilinsense[k]);
    fp.d(d.bilinrhs[k]);
  }
  for (int32_t k = 0; k < d.numcones; ++k) {
    fp.i(k);
    for (int32_t p = d.conebeg[k]; p < d.conebeg[k + 1]; ++p) fp.i(d.coneind[p]);
  }
  for (int32_t k = 0; k < d.numgenconstrs; ++k) foldgenconstr(fp, *d.genconstrs[k]);
  for (int32_t s = 0; s < d.numscenarios; ++s) {
    for (dfltab *table : {d.scenlb, d.scenub, d.scenobj, d.scenrhs}) {
      int rc = table != nullptr ? dfltabhashrow(env, table, s, &fp.h) : 0;
      if (rc != 0) return rc;
    }
  }
  // Per-model arrays, each introduced by its tag.
  if (model->lazy != nullptr) {
    bool any = false;
    for (int32_t i = 0; i < m && !any; ++i) any = model->lazy[i] != 0;
    // An array of zeros is treated like no array at all, unlike the arrays passed straight to
    // foldintarray.
    if (any) foldintarray(fp, 1, model->lazy, m);
  }
  for (int32_t s = 0; model->starts != nullptr && s < model->numstart; ++s) {
    fp.i(2);
    for (int32_t j = 0; j < n; ++j) fp.d(model->starts[s][j]);
  }
  foldintarray(fp, 3, model->branchpriority, n);
  if (model->varhintval != nullptr) {
    fp.i(4);
    for (int32_t j = 0; j < n; ++j) {
      fp.d(model->varhintval[j]);
      // Hints without priorities fold the same as hints whose priorities are all 0.
      fp.i(model->varhintpri != nullptr ? model->varhintpri[j] : 0);
    }
  }
  foldintarray(fp, 5, model->partition, n);
  foldintarray(fp, 6, model->poolignore, n);
  foldintarray(fp, 7, model->iislbforce, n);
  foldintarray(fp, 8, model->iisubforce, n);
  foldintarray(fp, 9, model->iisconstrforce, m);
  foldintarray(fp, 10, model->iissosforce, d.numsos);
  foldintarray(fp, 11, model->iisqconstrforce, d.numqconstrs);
  foldintarray(fp, 12, model->iisgenconstrforce, d.numgenconstrs);
  foldintarray(fp, 13, model->iisnlconstrforce, nlnumconstrs(model));
  foldwarmstart(fp, model->warmstart, n, m);
  *fingerprint = fp.result();
  return 0;
}

// The result is kept in model->fingerprint and reused while it is nonzero. Active pending changes
// are refused before the cache is consulted, so a stored value is not returned for them.
int statfingerprintcached(ZLVmodel *model, uint32_t *fingerprint) {
  const mdlpending *pending = model->pending;
  if (pending != nullptr && (pending->flags & PEND_ACTIVE) != 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  if (model->fingerprint == 0) {
    // The fingerprint describes the unscaled data: unscale with the factors kept, rescale with
    // the same factors afterwards.
    bool scaled = model->data->colscale != nullptr;
    if (scaled) sclunscalemodel(model, 1);
    // The fold writes straight into the cache. If it fails the field holds 0, and the next call
    // computes again.
    int rc = statfingerprint(model, &model->fingerprint);
    if (scaled) {
      int rescale = sclscalemodel(model, 1);
      // Scaling is restored even when the fold failed, and the fold's own error takes precedence
      // over one from rescaling.
      if (rc == 0) rc = rescale;
    }
    if (rc != 0) return rc;
  }
  *fingerprint = model->fingerprint;
  return 0;
}

// Accumulates linear and quadratic terms, dividing out the column factors per term and the
// objective factor once at the end. With obj 6, x 4, colscale 2, objscale 3 and objcon 1, the term
// is 12, the scaled-back sum 4 and the value 5.
int statobjvalacc(ZLVmodel *model, const double *x, double *value) {
  const mdldata &d = *model->data;
  if (d.numpwlobjvars > 0 || d.numnlobjterms > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Objective value of piecewise-linear or nonlinear objectives not available");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  const bool scaled = d.colscale != nullptr;
  double c = 0.0;
  for (int32_t j = 0; j < d.numvars; ++j) {
    double t = d.obj[j] * x[j];
    if (scaled) t /= d.colscale[j];
    c += t;
  }
  for (int32_t k = 0; k < d.numqnzs; ++k) {
    // Each stored entry contributes half its coefficient: a diagonal entry of 2 at x = 3 gives 9.
    double t = d.qval[k] * 0.5 * x[d.qrow[k]] * x[d.qcol[k]];
    if (scaled) t /= d.colscale[d.qcol[k]] * d.colscale[d.qrow[k]];
    c += t;
  }
  if (scaled) c /= d.objscale;
  *value = c + d.objcon;
  return 0;
}

// The slack array first collects the row activities and is then overwritten with right-hand side
// minus activity. It needs room for numconstrs values, and x for numvars.
int statrowslack(ZLVmodel *model, const double *x, double *slack, int flip) {
  const mdldata &d = *model->data;
  const bool scaled = d.colscale != nullptr;
  for (int32_t i = 0; i < d.numconstrs; ++i) slack[i] = 0.0;
  for (int32_t j = 0; j < d.numvars; ++j) {
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      int32_t row = d.vind[p];
      if (x[j] == STAT_UNDEFINED) {
        // One undefined variable makes every row it has an entry in undefined, and the test below
        // keeps later columns from adding to such a row.
        slack[row] = STAT_UNDEFINED;
      } else if (slack[row] != STAT_UNDEFINED) {
        slack[row] += scaled ? (d.vval[p] * x[j]) * (1.0 / d.colscale[j]) : d.vval[p] * x[j];
      }
    }
  }
  for (int32_t i = 0; i < d.numconstrs; ++i) {
    if (slack[i] == STAT_UNDEFINED) continue;
    double activity = scaled ? slack[i] / d.rowscale[i] : slack[i];
    // Activity and right-hand side are both divided by the row factor, so the slack comes out in
    // unscaled units.
    double rhs = scaled ? d.rhs[i] / d.rowscale[i] : d.rhs[i];
    slack[i] = rhs - activity;
    // With flip, '>' rows report activity minus right-hand side: a right-hand side of 4 and an
    // activity of 6 give 2 instead of -2.
    if (flip && d.sense[i] == '>') slack[i] = -slack[i];
  }
  return 0;
}

// Succeeds only when there are no quadratic constraints, in which case there is nothing to write.
// Otherwise the error is set on the model and the output array stays untouched.
int statqcslack(ZLVmodel *model, const double *, double *) {
  if (model->data->numqconstrs == 0) return 0;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Slacks of quadratic constraints not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

// Follows the same pattern as statqcslack, keyed on numbilinear.
int statbilslack(ZLVmodel *model, const double *, double *) {
  if (model->data->numbilinear == 0) return 0;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Slacks of bilinear constraints not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

// The large-bound warning is not computed yet: nothing is printed.
int statbigbndwarn(ZLVmodel *) { return 0; }

int statqcpdual(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "QCP dual values not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace zelvon
