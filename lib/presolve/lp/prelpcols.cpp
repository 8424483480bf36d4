// Column reductions of the LP presolve: nearly fixed, empty and singleton columns, dual fixing
// and the fixing of many tiny-range columns at once.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "presolve/mainred/preaggr.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The value at which an empty column is fixed by its cost (status 5 when the cost pushes it to
// an infinite bound); cost within the tolerance keeps a finite bound, 0 when both are infinite.
int emptyvalue(const prewmodel *w, int32_t j, double otol, double inf, bool uppertie,
               double *value) {
  const double c = w->obj[j];
  const double l = w->lb[j];
  const double u = w->ub[j];
  if (c > otol) {
    if (l <= -inf) return PRE_UNBOUNDED;
    *value = l;
  } else if (c < -otol) {
    if (u >= inf) return PRE_UNBOUNDED;
    *value = u;
  } else if (uppertie) {
    *value = u < inf ? u : l > -inf ? l : 0.0;
  } else {
    *value = l > -inf ? l : u < inf ? u : 0.0;
  }
  return 0;
}

// The record comes first because prerec01b may store the cost, which is then folded into the
// constant and zeroed. Without entries there is no row to update.
int fixempty(ZLVenv *env, prewmodel *w, int32_t j, double v) {
  const int rc = prerec01b(env, w, j, v);
  if (rc != 0) return rc;
  w->objcon += v * w->obj[j];
  w->obj[j] = 0.0;
  w->colcnt[j] = PRE_COLEMPTY;
  return 0;
}

// The multiplier limits of substituting j through row r: every other column k of the row takes
// on q = |a_rk / a| times j's multipliers. True when they stay within the limit; the merged
// multipliers are then stored.
bool multipliersok(prewmodel *w, int32_t j, int32_t r, double a, double limit, bool store) {
  bool ok = true;
  lprowvisit(w, r, [&](int64_t, int32_t k, double b) {
    if (k == j || !ok) return;
    const double q = std::fabs(b / a);
    const double lo = std::min(w->colminmult[k], q * w->colminmult[j]);
    const double hi = std::max(w->colmaxmult[k], q * w->colmaxmult[j]);
    // The limit applies only to multipliers that have moved away from 1. With a limit of 5, q = 3
    // and j's maximum at 2, hi is 6 and the substitution is refused.
    if ((lo < 1.0 && lo < 1.0 / limit) || (hi > 1.0 && hi > limit)) {
      ok = false;
      return;
    }
    // Storing happens during the walk, so a refusal midway would leave some columns changed.
    // substitute therefore makes a pass without store first.
    if (store) {
      w->colminmult[k] = lo;
      w->colmaxmult[k] = hi;
    }
  });
  return ok;
}

// Substitutes the (implied) free singleton column j out through row r (entry at column
// position p with coefficient a). 0, 10001, or 1 when the multipliers refuse it.
int substitute(ZLVenv *env, prewmodel *w, int32_t j, int32_t r, int64_t p, double a) {
  const double limit = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
  // Both refusals, here and at the pivot test, come before the row or column changes, so returning
  // 1 leaves them as they were.
  if (!multipliersok(w, j, r, a, limit, false)) return 1;
  double rowmax = 0.0;
  const int64_t seen = lprowvisit(w, r, [&](int64_t, int32_t k, double b) {
    if (k != j) rowmax = std::max(rowmax, std::fabs(b));
  });
  prework(w, static_cast<double>(seen));
  if (!prefreepivotok(a, rowmax)) return 1;
  const double c = w->obj[j];
  const double v = w->rhs[r] / a;
  int rc = prerec02f(env, w, 0, j, r, v, a);
  if (rc != 0) return rc;
  multipliersok(w, j, r, a, limit, true);
  w->ccolind[p] = -1;
  // With 2j + 4k = 6 and cost 3 on j, j = 3 - 2k, so the constant gains 9 and k's cost drops by 6.
  w->objcon += v * c;
  w->obj[j] = 0.0;
  const int64_t units = lprowvisit(w, r, [&](int64_t q, int32_t k, double b) {
    if (k == j) return;
    premarkcol(w->chgq, k);
    w->obj[k] -= b * c / a;
    --w->colcnt[k];
    // Only the row side of the entry is cleared; row r itself is closed below by its length and
    // its mark.
    w->crowind[q] = -1;
  });
  prework(w, 4.0 * static_cast<double>(units));
  w->crowlen[r] = -1;
  w->rowcnt[r] = PRE_ROWSUBST;
  w->colcnt[j] = precolsubstrow(r);
  return 0;
}

// A cost-free singleton of the equality r keeps one of its bound sides: the row becomes an
// inequality and j leaves, recomputed from the row at uncrush. mode 1 keeps the lower side, 2
// the upper side.
int keepside(ZLVenv *env, prewmodel *w, int32_t j, int32_t r, double a, int mode) {
  const double inf = w->infbound;
  // Pushed before any negation, because the record divides the row's coefficients by a and both
  // must still have matching signs.
  int rc = prerec02f(env, w, mode, j, r, w->rhs[r] / a, a);
  if (rc != 0) return rc;
  // prerec02f counted the row as deleted, but here it stays as an inequality.
  --w->ndelrows;
  // The remaining row must read as '<'. For 2j + y = 10 with j >= 1, y <= 8 follows directly; with
  // j <= 1 it is y >= 8, so the row is negated first.
  if ((a < 0 && mode == 1) || (a > 0 && mode == 2)) prelpnegrow(w, r);
  premarkrow(w->chgq, r);
  premarkrowcols(w->chgq, w, r);
  w->sense[r] = '<';
  // The column's record is the kind-2 one above; the fixing pushes none.
  rc = prefixcolcmp(env, w, j, 0, mode == 1 ? w->lb[j] : w->ub[j], inf);
  if (rc != 0) return rc;
  w->colcnt[j] = precolsubstrow(r);
  return 0;
}

double tinyrange(const ZLVenv *env) {
  const int focus = env->par[P_NumericFocus].i;
  return focus <= 0 ? 1e-10 : focus == 1 ? 1e-11 : 1e-12;
}

}  // namespace

// Looks for a direction in which moving j hurts neither the cost nor a row. With cost 1 and the
// single row 2j + y <= 4, lowering j helps both, so j goes to its lower bound. Without such a
// direction it returns 0 and changes nothing.
int prelpcoldualfix(ZLVenv *env, prewmodel *w, int32_t j, double inf, double otol) {
  const double c = w->obj[j];
  bool down;
  bool up;
  if ((w->colflags[j] & ~PRE_FPRIO) != 0) {
    down = c > -PRE_ZERO && precolqnonneg(w, j);
    up = false;
  } else {
    down = c > -PRE_ZERO;
    up = c < PRE_ZERO;
  }
  bool equality = false;
  const int64_t units = lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
    if (w->sense[i] == '=') equality = true;
    if (a <= 0) down = false;
    if (a > 0) up = false;
  });
  prework(w, 4.0 * static_cast<double>(units));
  // An equality can be violated by a move either way, so one such row rules out both directions.
  if (equality) return 0;
  const bool crush = w->precrush != 0;
  if (up) {
    if (w->ub[j] < inf) return prefixcolcmp(env, w, j, 1, w->ub[j], inf);
    if (crush) return 0;
    // The favoured bound is infinite here. A cost that gains from the move without end means
    // unbounded; a cost within the tolerance falls through, since j can then move far enough to
    // satisfy its rows.
    if (c < -otol) {
      w->infcol = j;
      return PRE_UNBOUNDED;
    }
  } else if (down) {
    if (w->lb[j] > -inf) return prefixcolcmp(env, w, j, 1, w->lb[j], inf);
    if (crush) return 0;
    if (c > otol) {
      w->infcol = j;
      return PRE_UNBOUNDED;
    }
  } else {
    return 0;
  }
  // Removal with all the rows it only relaxes.
  const int rc = prerec03b(env, w, j, up ? 1 : 0, up ? w->lb[j] : w->ub[j]);
  if (rc != 0) return rc;
  // prerec03b has already copied these rows and counted them and j as deleted, so only lists,
  // counts and marks change here.
  lpcolvisit(w, j, [&](int64_t, int32_t i, double) {
    w->rowcnt[i] = PRE_ROWDELNEG;
    lprowvisit(w, i, [&](int64_t q, int32_t k, double) {
      if (k == j) return;
      premarkcol(w->chgq, k);
      --w->colcnt[k];
      w->crowind[q] = -1;
    });
  });
  w->ccollen[j] = -1;
  w->colcnt[j] = PRE_COLFIXED;
  return 0;
}

int prelpsinglecol(prewmodel *w, ZLVenv *env) {
  const double ftol = env->par[P_FeasibilityTol].d;
  const double otol = env->par[P_OptimalityTol].d;
  const double inf = w->infbound;
  const bool dualred = env->par[P_DualReductions].i != 0;
  const double tau = tinyrange(env);
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqcols1(w->chgq, w, &count, &list);
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = list[t];
    if (w->colcnt[j] < 0) continue;
    const double l = w->lb[j];
    const double u = w->ub[j];
    const double c = w->obj[j];
    if (l > u + ftol) {
      w->infcol = j;
      return PRE_INFEASIBLE;
    }
    if (u - l <= tau) {
      const int rc = prelpfixnear(env, w, j, ftol);
      if (rc != 0) return rc;
      // prelpfixnear also returns 0 when it declines to fix, so the count tells whether the column
      // is gone.
      if (w->colcnt[j] < 0) continue;
    }
    if (!dualred) continue;
    bool ineqsingleton = false;
    if (w->colflags[j] == 0 && w->colcnt[j] == 0) {
      double v = 0.0;
      if (emptyvalue(w, j, otol, inf, false, &v) != 0) {
        w->infcol = j;
        return PRE_UNBOUNDED;
      }
      const int rc = fixempty(env, w, j, v);
      if (rc != 0) return rc;
      continue;
    }
    if (w->colflags[j] == 0 && w->colcnt[j] == 1) {
      int32_t r = -1;
      int64_t pos = -1;
      double a = 0.0;
      lpcolvisit(w, j, [&](int64_t p, int32_t i, double v) {
        r = i;
        pos = p;
        a = v;
      });
      if (r < 0) continue;
      // Skips columns whose effect on the row is negligible but whose cost effect is not. With a =
      // 1e-8, range 10 and cost 1, the row moves by at most 1e-7 while the objective moves by 10.
      if (std::fabs(a) <= 1e-9 || (std::fabs(a) * (u - l) < 1e-6 && (u - l) * std::fabs(c) > 1e-6)) {
        continue;
      }
      bool subst = false;
      bool tofix = false;
      if (w->sense[r] == '<') {
        ineqsingleton = true;
        // The cost moves the column away from the row: only the dual fixing applies.
        tofix = (a > 0 && c > 1e-9) || (a < 0 && c < -1e-9);
      }
      if (!tofix) {
        // In an inequality row the cost does not pull j away from the row at this point, so the
        // row can be treated as tight and solved for j.
        if (l <= -inf && u >= inf) {
          subst = true;
        } else {
          double lo = 0.0;
          double hi = 0.0;
          prelpimplbnds(w, j, inf, &lo, &hi);
          // Solving the row for j magnifies its tolerance when a is small: for a = 0.01, s is 100
          // and a tolerance of 1e-6 becomes 1e-4. A smaller conflict is not reported, and the
          // column is not substituted.
          const double s = std::max(1.0 / std::fabs(a), 1.0);
          if (hi < l - ftol || lo > u + ftol) {
            if (hi - l < -s * ftol || lo - u > s * ftol) {
              w->infcol = j;
              return PRE_INFEASIBLE;
            }
          } else if ((u >= inf || hi <= u + 1e-9) && (l <= -inf || lo >= l - 1e-9)) {
            // The row already keeps j inside its bounds. For j + y = 4 with y in [0, 3], j lies in
            // [1, 4], so bounds [0, 5] never bind.
            subst = true;
          } else if (w->sense[r] == '=' && std::fabs(c) < PRE_ZERO) {
            // Picks the bound side that can still bind. With bounds [0, 10] and implied range [-2,
            // 4] the upper side is redundant and mode 1 keeps the lower. When both sides can bind,
            // mode stays 0.
            int mode = 0;
            if (u >= inf) {
              mode = 1;
            } else if (l <= -inf) {
              mode = 2;
            } else if (hi < u + 1e-9) {
              mode = 1;
            } else if (lo > l - 1e-9) {
              mode = 2;
            }
            if (mode != 0) {
              const int rc = keepside(env, w, j, r, a, mode);
              if (rc != 0) return rc;
              continue;
            }
          }
        }
      }
      if (subst) {
        const int rc = substitute(env, w, j, r, pos, a);
        // A refused substitution leaves the column for later passes.
        if (rc == 0 || rc == 1) continue;
        return rc;
      }
    }
    // Singletons get here only from an inequality row; an equality would stop the dual fixing
    // anyway.
    if ((ineqsingleton ? 1 : 0) + w->colcnt[j] >= 2) {
      const int rc = prelpcoldualfix(env, w, j, inf, otol);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int prelpdualfix(prewmodel *w, ZLVenv *env) {
  const double ftol = env->par[P_FeasibilityTol].d;
  const double otol = env->par[P_OptimalityTol].d;
  const double inf = w->infbound;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] != 0 || w->colflags[j] != 0) continue;
    double v = 0.0;
    // Even a negative cost within the tolerance picks the upper bound: -1e-9 with bounds [0, 10]
    // gives 10.
    if (emptyvalue(w, j, otol, inf, w->obj[j] < 0, &v) != 0) {
      w->infcol = j;
      return PRE_UNBOUNDED;
    }
    const int rc = fixempty(env, w, j, v);
    if (rc != 0) return rc;
  }
  prework(w, 8.0 * w->ncols);
  for (int32_t j = 0; j < w->ncols; ++j) {
    // Crossed bounds pass this test too, which lets prelpfixnear report them as infeasible.
    if (w->colcnt[j] <= 0 || !(w->ub[j] < w->lb[j] + PRE_ZERO)) continue;
    const int rc = prelpfixnear(env, w, j, ftol);
    if (rc != 0) return rc;
  }
  prework(w, 4.0 * w->ncols);
  return 0;
}

int prelpfixtol(prewmodel *w, ZLVenv *env) {
  const double f = env->par[P_ZELV_PAR_FIXTOL].d;
  const double ftol = env->par[P_FeasibilityTol].d;
  const int32_t n = w->ncols;
  // A negative parameter means automatic, which needs at least 10000 columns. A value from 0 up to
  // PRE_ZERO switches the step off.
  if (f < 0 && (n < 10000 || env->par[P_ZELV_PAR_INTBASIS].i > 0)) return 0;
  if (f >= 0 && f <= PRE_ZERO) return 0;
  const double g = f >= 0 ? f : 1e-8;
  // In automatic mode 20000 columns need 5000 candidates and 50000 need 10000; an explicit
  // tolerance is content with one.
  const int32_t need = f >= 0 ? 1 : std::max(5000, static_cast<int32_t>(0.2 * n));
  prebuf<double> range(env, n, false);
  prebuf<int32_t> cand(env, n, false);
  prebuf<int32_t> accepted(env, n, false);
  if (!range.ok() || !cand.ok() || !accepted.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t k = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] < 0 || w->colflags[j] != 0) continue;
    const double d = w->ub[j] - w->lb[j];
    if (d < -ftol) {
      w->infcol = j;
      return PRE_INFEASIBLE;
    }
    if (d > PRE_ZERO && d <= g) {
      cand[k] = j;
      range[k] = d;
      ++k;
    }
  }
  if (k < need) return 0;
  prebuf<double> keys(env, k, false);
  prebuf<int32_t> order(env, k, false);
  if (!keys.ok() || !order.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t t = 0; t < k; ++t) {
    keys[t] = range[t];
    order[t] = t;
  }
  // Narrow ranges go first, as they use up less of each row's allowance.
  sortdblasci(k, keys.get(), order.get());
  prework(w, 4.0 * k * std::log2(k + 1.0));
  // The row activity arrays serve as the accumulated ranges; the driver recomputes the
  // activity bounds afterwards.
  double *acc = w->rowmaxact;
  for (int32_t i = 0; i < w->nrows; ++i) {
    w->rowmaxact[i] = 0.0;
    w->rowminact[i] = 0.0;
  }
  int32_t naccepted = 0;
  for (int32_t t = 0; t < k; ++t) {
    const int32_t j = cand[order[t]];
    const double d = range[order[t]];
    bool ok = true;
    // The accumulated change of a row may not exceed 2g. With g = 1e-8, unit coefficients and
    // ranges of 9e-9, two columns reach 1.8e-8 and a third, at 2.7e-8, is refused. The sums are
    // added in a second walk, so a refused column leaves acc unchanged.
    const int64_t units = lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
      if (std::fabs(a) * d + acc[i] > 2.0 * g) ok = false;
    });
    prework(w, 6.0 * static_cast<double>(units));
    if (!ok) continue;
    lpcolvisit(w, j, [&](int64_t, int32_t i, double a) { acc[i] += std::fabs(a) * d; });
    accepted[naccepted++] = j;
  }
  if (naccepted < need) return 0;
  double widest = 0.0;
  for (int32_t t = 0; t < naccepted; ++t) {
    const int32_t j = accepted[t];
    const double l = w->lb[j];
    const double u = w->ub[j];
    // Takes zero when it is a bound, otherwise the bound nearer to zero: [3, 3 + 1e-9] gives 3 and
    // [-3 - 1e-9, -3] gives -3.
    const double v = l == 0 || u == 0 ? 0.0 : l + u >= 0 ? l : u;
    int rc = prerec01b(env, w, j, v);
    if (rc != 0) return rc;
    w->objcon += v * w->obj[j];
    w->obj[j] = 0.0;
    const int64_t units = lpcolvisit(w, j, [&](int64_t p, int32_t i, double a) {
      w->rhs[i] -= a * v;
      --w->rowcnt[i];
      w->ccolind[p] = -1;
    });
    prework(w, 7.0 + 6.0 * static_cast<double>(units) + 5.0);
    w->colcnt[j] = PRE_COLFIXED;
    w->ccollen[j] = -1;
    widest = std::max(widest, u - l);
  }
  w->fixrange = widest;
  return 0;
}

}  // namespace zelvon
