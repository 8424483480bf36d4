// Elimination of columns through affine maps x_j = s_j x_t + c_j onto target columns that stay:
// chains of the map are resolved first, the columns of one target are merged together, the
// SOS sets of type 1 follow the renaming, and the quadratic parts follow last.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/subst/presubstcore.h"
#include "zelvon_c.h"

namespace zelvon {

// Switch and tally of the bound check in preelimkeep: nonzero turns it on, and each kept bound
// pair that the target's bounds do not imply adds one. A hit is only counted and does not stop the
// elimination. Relaxed order is enough because no other data is published through these two.
std::atomic<int> preelimcheckon{0};
std::atomic<int64_t> preelimcheckbad{0};

namespace {

// Entries of at most this magnitude left by a merge are deleted.
constexpr double MERGEZERO = 1e-10;

// Adds (sign +1) or removes (-1) the contribution of coefficient a of a column with bounds
// [l, u] to row i's activity sums, rounding outward.
void actterm(prewmodel *w, int32_t i, double a, double l, double u, double inf, double sign) {
  // Without this exit a zero coefficient would take the negative branch and could count an
  // infinite bound for a column that adds nothing to the row.
  if (a == 0.0) return;
  // The sign of a decides which bound gives which end: a = -2 on [1, 3] has its minimum -6 at the
  // upper bound and its maximum -2 at the lower one.
  const double minb = a > 0 ? l : u;
  const double maxb = a > 0 ? u : l;
  const bool mininf = a > 0 ? l <= -inf : u >= inf;
  const bool maxinf = a > 0 ? u >= inf : l <= -inf;
  // Infinite ends are counted instead of summed, so the finite sum stays usable and a later
  // removal takes the count back exactly.
  if (mininf) {
    w->rowmininf[i] += sign > 0 ? 1 : -1;
  } else {
    w->rowminact[i] = preaddmin(w->rowminact[i], sign * a * minb);
  }
  if (maxinf) {
    w->rowmaxinf[i] += sign > 0 ? 1 : -1;
  } else {
    w->rowmaxact[i] = preaddmax(w->rowmaxact[i], sign * a * maxb);
  }
}

}  // namespace

// Writes into the newest record, so it must run directly after prerec02c has pushed the record of
// c and before anything else is recorded. The bounds of c are stored whether or not the check is
// on.
void preelimkeep(prewmodel *w, ZLVenv *env, int32_t c, int32_t t, double a, double b) {
  auto *p = static_cast<prek02 *>(w->records->payload);
  p->keptbnd = 1;
  p->keptlb = w->lb[c];
  p->keptub = w->ub[c];
  if (preelimcheckon.load(std::memory_order_relaxed) == 0) return;
  const double inf = w->infbound;
  const double tol = env->par[P_FeasibilityTol].d;
  const double lt = w->lb[t];
  const double ut = w->ub[t];
  const bool loinf = a > 0 ? lt <= -inf : ut >= inf;
  const bool upinf = a > 0 ? ut >= inf : lt <= -inf;
  // Image of t's bounds under x_c = a x_t + b; a negative a swaps the ends. With a = -2, b = 1 and
  // t in [0, 3], c ranges over [-5, 1]. If an end is infinite its value is not used, since loinf
  // or upinf decides first.
  const double lo = a > 0 ? a * lt + b : a * ut + b;
  const double up = a > 0 ? a * ut + b : a * lt + b;
  bool bad = false;
  if (w->lb[c] > -inf && (loinf || lo < w->lb[c] - tol * std::max(1.0, std::fabs(w->lb[c])))) {
    bad = true;
  }
  if (w->ub[c] < inf && (upinf || up > w->ub[c] + tol * std::max(1.0, std::fabs(w->ub[c])))) {
    bad = true;
  }
  if (bad) preelimcheckbad.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Merges k columns into t in the linear rows and the objective. nodebuf is indexed by row, must be
// all null on entry and is all null again on return, also after an error, because the closing loop
// still runs. With actflag set, each entry's activity is taken out before its coefficient or
// column changes and t's entries are put back at the end. Null mults mean 1 and null consts mean
// 0.
int mergecols(prewmodel *w, ZLVenv *env, int32_t t, int32_t k, const int32_t *cols,
              const double *mults, const double *consts, int actflag, prenode **nodebuf) {
  double units = 0;
  for (prenode *e = w->colhead[t]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    nodebuf[e->row] = e;
    if (actflag != 0) preactdelnode(w, env, e);
  }
  units += 3.0 * prelen(w->colcnt[t]);
  int rc = 0;
  for (int32_t q = 0; q < k && rc == 0; ++q) {
    const int32_t c = cols[q];
    const double a = mults != nullptr ? mults[q] : 1.0;
    const double b = consts != nullptr ? consts[q] : 0.0;
    units += 12.0 * prelen(w->colcnt[c]);
    prenode *list = w->colhead[c];
    // The list is detached first, as each node goes either back to c as a dead node or over to t.
    // The next pointer must be read before that relinking.
    w->colhead[c] = nullptr;
    while (list != nullptr) {
      prenode *e = list;
      list = e->nextincol;
      if (e->col < 0) {
        e->nextincol = w->colhead[c];
        w->colhead[c] = e;
        continue;
      }
      const int32_t i = e->row;
      const double v = e->coef;
      if (actflag != 0) preactdelnode(w, env, e);
      if (b != 0.0) {
        w->rowmaxact[i] = preaddmax(w->rowmaxact[i], v * b);
        w->rowminact[i] = preaddmin(w->rowminact[i], v * b);
        w->rhs[i] -= v * b;
      }
      // Row i already holds t, so the two entries become one: 3 x_t + 2 x_c with a = 0.5 turns
      // into 4 x_t. The spare node stays linked in its row with col -1, which is why row walks
      // must skip negative columns, and the row count drops by one.
      if (nodebuf[i] != nullptr) {
        nodebuf[i]->coef += v * a;
        e->col = -1;
        e->nextincol = w->colhead[c];
        w->colhead[c] = e;
        --w->rowcnt[i];
      } else {
        // Row i did not hold t, so the node itself is handed over. Its row link and the row count
        // stay as they are, and registering it in nodebuf lets later columns of this run add to
        // it.
        e->col = t;
        e->coef = v * a;
        e->nextincol = w->colhead[t];
        w->colhead[t] = e;
        nodebuf[i] = e;
        ++w->colcnt[t];
      }
    }
    // A cost of 4 on x_c = 2 x_t + 3 adds 8 to the cost of t and 12 to the constant. The cost of c
    // is cleared only after both uses.
    w->obj[t] += a * w->obj[c];
    w->objcon += b * w->obj[c];
    w->obj[c] = 0.0;
    w->colcnt[c] = PRE_COLSUBST;
    ++w->ndelcols;
    rc = prerec02c(env, w, c, t, a, b);
    if (rc == 0) preelimkeep(w, env, c, t, a, b);
  }
  int64_t visited = 0;
  for (prenode *e = w->colhead[t]; e != nullptr; e = e->nextincol) {
    ++visited;
    if (e->col < 0) continue;
    // Cleared before the cancellation test, so that rows whose entry vanishes are reset too.
    nodebuf[e->row] = nullptr;
    // Entries can cancel, as 3 + 1.5 * (-2) = 0 does. Such an entry leaves both counts and gets no
    // activity back, and its row is still marked as changed.
    if (std::fabs(e->coef) <= MERGEZERO) {
      e->coef = 0.0;
      e->col = -1;
      --w->colcnt[t];
      --w->rowcnt[e->row];
      premarkrow(w->chgq, e->row);
      continue;
    }
    if (actflag != 0) preactaddnode(w, env, e);
    premarkrow(w->chgq, e->row);
  }
  premarkcol(w->chgq, t);
  units += 6.0 * static_cast<double>(visited);
  prework(w, units);
  return rc;
}

// Replaces the members of type-1 sets by their targets and removes the repetitions that
// follow; a column that appears twice in one set must be 0.
int sosrename(prewmodel *w, ZLVenv *env, const int32_t *map, int32_t *count) {
  // All type-1 flags are cleared before any is set again. Clearing set by set would wipe the flag
  // of a column that also belongs to a set handled earlier.
  for (int32_t s = 0; s < w->nsos; ++s) {
    if (w->sostype[s] != 1) continue;
    for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) w->colflags[w->sosmem[p]] &= ~PRE_FSOS1;
  }
  bool replaced = false;
  for (int32_t s = 0; s < w->nsos; ++s) {
    if (w->sostype[s] != 1) continue;
    for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
      const int32_t m = w->sosmem[p];
      if (map[m] >= 0) {
        w->sosmem[p] = map[m];
        replaced = true;
      }
      w->colflags[w->sosmem[p]] |= PRE_FSOS1;
    }
  }
  if (!replaced) return 0;
  const double tol = w->intfeastol;
  for (int32_t s = 0; s < w->nsos; ++s) {
    if (w->sostype[s] != 1) continue;
    int32_t keep = w->sosbeg[s];
    int rc = 0;
    for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
      const int32_t m = w->sosmem[p];
      // count is zero for every column between sets. First occurrences are packed to the front in
      // their old order: {a, b, c} with b replaced by a becomes {a, a, c} and then {a, c}, with a
      // fixed at 0. It must be 0 because a nonzero value would make two members nonzero at once.
      if (++count[m] == 1) {
        w->sosmem[keep++] = m;
        continue;
      }
      if (count[m] != 2 || rc != 0) continue;
      // Bounds that exclude 0 by more than the tolerance prove infeasibility, and infidx names the
      // set. The loop still runs to its end, so that the packing is complete and the counters are
      // reset before the return.
      if (w->lb[m] > tol || w->ub[m] < -tol) {
        w->infidx = s;
        rc = PRE_INFEASIBLE;
      } else if (w->lb[m] != 0.0 || w->ub[m] != 0.0) {
        rc = prefixcol(env, w, m, 0, 0.0, w->infbound);
      }
    }
    // Every column of the set has a kept first occurrence.
    for (int32_t p = w->sosbeg[s]; p < keep; ++p) count[w->sosmem[p]] = 0;
    prework(w, 3.0 * (w->sosend[s] - w->sosbeg[s]));
    w->sosend[s] = keep;
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace

// Uses the coefficient and bounds of the moment, so it must be called before either changes, and
// preactaddnode after the change. Otherwise the sums keep a part of the old contribution.
void preactdelnode(prewmodel *w, ZLVenv *env, const prenode *e) {
  if (e->col < 0) return;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  actterm(w, e->row, e->coef, w->lb[e->col], w->ub[e->col], inf, -1.0);
}

void preactaddnode(prewmodel *w, ZLVenv *env, const prenode *e) {
  if (e->col < 0) return;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  actterm(w, e->row, e->coef, w->lb[e->col], w->ub[e->col], inf, 1.0);
}

// Does the linear merge for one target only: no chains are resolved, no limits are tested, and SOS
// sets and quadratic parts are not touched.
int premergecols(prewmodel *w, ZLVenv *env, int32_t target, int32_t k, const int32_t *cols,
                 const double *mults, const double *consts, int actflag) {
  prebuf<prenode *> nodebuf(env, w->nrows, true);
  if (!nodebuf.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  return mergecols(w, env, target, k, cols, mults, consts, actflag, nodebuf.get());
}

// Negative n means all columns and a null list means columns 0 to n - 1. map, mult and cnst are
// indexed by column, not by list position, and are rewritten: accepted columns end with their
// final target and composed map, refused ones with map -1. A null mult means plain renaming, and
// cnst is then not read. *out receives the number of accepted columns, also when a later step
// fails.
int preelimcols(prewmodel *w, ZLVenv *env, int32_t n, const int32_t *list, int32_t *map,
                double *mult, double *cnst, int actflag, int32_t *out) {
  *out = 0;
  if (map == nullptr) return 0;
  int32_t qpar = env->par[P_ZELV_PAR_PREQSUBST].i;
  if (qpar == -1) qpar = 2;
  const double limit = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  if (n < 0) n = w->ncols;
  if (n == 0) return 0;
  auto at = [&](int32_t k) { return list != nullptr ? list[k] : k; };
  prebuf<int32_t> tgt(env, n);
  prebuf<int32_t> src(env, n);
  prebuf<int32_t> order(env, n);
  prebuf<double> ms(env, mult != nullptr ? n : 1);
  prebuf<double> cs(env, mult != nullptr ? n : 1);
  prebuf<prenode *> nodebuf(env, w->nrows, true);
  prebuf<int32_t> count(env, w->ncols, true);
  if (!tgt.ok() || !src.ok() || !order.ok() || !ms.ok() || !cs.ok() || !nodebuf.ok() ||
      !count.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Chains: j -> t -> ... is resolved to j -> root with the composed multiplier and constant;
  // a cycle is broken in favour of the column processed first.
  double units = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = at(k);
    if (map[j] < 0) continue;
    int32_t u = map[j];
    while (true) {
      const int32_t v = map[u];
      if (v < 0 || v == u || v == j) break;
      units += 4;
      const int32_t x = map[v];
      // Shortens the chain while walking it: u skips v and points at x. The constant is composed
      // first because it needs the old multiplier of u. The exclusions keep u from pointing at
      // itself or at j.
      if (x >= 0 && x != v && x != j && x != u) {
        map[u] = x;
        if (mult != nullptr) {
          cnst[u] += mult[u] * cnst[v];
          mult[u] *= mult[v];
        }
      } else if (x == u) {
        // u and v point at each other, so v is made the column that stays.
        map[v] = -1;
      }
      if (mult != nullptr) {
        // With x_1 = 2 x_2 + 1 and x_2 = 3 x_3 + 4 the constant becomes 1 + 2 * 4 = 9 and the
        // multiplier 6, so x_1 = 6 x_3 + 9.
        cnst[j] += mult[j] * cnst[u];
        mult[j] *= mult[u];
      }
      u = map[u];
    }
    map[j] = u;
    // Closes a cycle through j: for 1 -> 2 -> 1, column 1 is eliminated and column 2 stays.
    if (map[u] == j) map[u] = -1;
    units += 3;
  }
  // Acceptance.
  constexpr int32_t allowed = PRE_FSOS1 | PRE_FQOBJ | PRE_FQCQUAD | PRE_FQCLIN;
  int32_t na = 0;
  bool sos1 = false;
  bool qobj = false;
  bool qc = false;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = at(k);
    const int32_t t = map[j];
    if (t < 0) continue;
    const int32_t f = w->colflags[j];
    // Only active columns with no flag outside the allowed ones pass. The size comparisons on f
    // rely on the order of the flag bits: qpar 0 refuses everything from PRE_FQOBJ up.
    bool ok = (f & ~allowed) == 0 && w->colcnt[j] >= 0 && w->colcnt[t] >= 0 &&
              (qpar != 0 || f < PRE_FQOBJ) && t != j;
    if (ok && mult != nullptr) {
      const double s = std::fabs(mult[j]);
      // The multiplier range of the column, scaled by s, must stay within [1/limit, limit]. A
      // constant is refused for SOS members, since x_j and x_t would no longer be zero together,
      // and for flags from PRE_FQCQUAD up unless qpar is 2 or more.
      ok = 1.0 / limit <= w->colminmult[j] * s && s * w->colmaxmult[j] <= limit &&
           (cnst[j] == 0.0 || ((f & PRE_FSOS1) == 0 && (qpar > 1 || f < PRE_FQCQUAD)));
    }
    if (!ok) {
      // The renaming and quadratic steps below read map again, so a refused column must not keep
      // its target.
      map[j] = -1;
      continue;
    }
    tgt[na] = t;
    src[na] = j;
    if (mult != nullptr) {
      ms[na] = mult[j];
      cs[na] = cnst[j];
    }
    order[na] = na;
    ++na;
    sos1 = sos1 || (f & PRE_FSOS1) != 0;
    qobj = qobj || (f & PRE_FQOBJ) != 0;
    qc = qc || (f & (PRE_FQCQUAD | PRE_FQCLIN)) != 0;
  }
  prework(w, units);
  if (na == 0) return 0;
  // Runs of one target, in list order within a run.
  std::stable_sort(order.get(), order.get() + na,
                   [&](int32_t a, int32_t b) { return tgt[a] < tgt[b]; });
  std::vector<int32_t> rc_cols(static_cast<size_t>(na));
  std::vector<double> rc_m(static_cast<size_t>(na));
  std::vector<double> rc_c(static_cast<size_t>(na));
  // Packed in sorted order so that each target owns one contiguous slice. Accepted maps 4 -> 9, 5
  // -> 2 and 7 -> 9 give the columns 5, 4, 7 with the runs {5} and {4, 7}.
  for (int32_t q = 0; q < na; ++q) {
    rc_cols[q] = src[order[q]];
    if (mult != nullptr) {
      rc_m[q] = ms[order[q]];
      rc_c[q] = cs[order[q]];
    }
  }
  int64_t merged = 0;
  for (int32_t q = 0; q < na;) {
    const int32_t t = tgt[order[q]];
    int32_t e = q;
    while (e < na && tgt[order[e]] == t) {
      merged += prelen(w->colcnt[src[order[e]]]);
      ++e;
    }
    // Dead nodes pile up with each merge, so they are purged once the entries handled exceed the
    // nonzero count. This has to happen between merges, when nodebuf holds no node pointers.
    if (merged > w->nnz) {
      prepurgenodes(w, 1);
      merged = 0;
    }
    const int rc =
        mergecols(w, env, t, e - q, rc_cols.data() + q, mult != nullptr ? rc_m.data() + q : nullptr,
                  mult != nullptr ? rc_c.data() + q : nullptr, actflag, nodebuf.get());
    prework(w, 3.0 * (e - q));
    if (rc != 0) {
      *out = na;
      return rc;
    }
    q = e;
  }
  *out = na;
  // An error or infeasibility found here returns before the quadratic parts are substituted, so
  // they may then still refer to eliminated columns.
  if (sos1) {
    const int rc = sosrename(w, env, map, count.get());
    if (rc != 0) return rc;
  }
  if (qobj && w->qdiag != nullptr) {
    const int rc = preqobjsubst(w, env, 0, map, mult, mult != nullptr ? cnst : nullptr);
    if (rc != 0) return rc;
  }
  if (qc && w->nqc > 0) {
    const int rc = preqcsubst(w, env, 0, map, mult, mult != nullptr ? cnst : nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
