// Bound propagation of the LP presolve on the working bound copies, the removal of rows that
// can never be tight under them, and the final tightening of the real bounds (relaxed by a
// margin, so that no column of the presolved LP sits at a bound it cannot reach).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/dominance/predominance.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The bounds one row derives for its columns from its activity bounds (f, m the maximum
// excess and its infinite count, g, k the minimum ones) over the given bound arrays. f(j, a,
// lower candidate, upper candidate) for every live entry big enough to count; a candidate is
// -inf / +inf when the row gives none. onlyinf restricts the candidates to bounds that are
// still infinite.
template <typename F>
void rowbounds(const prewmodel *w, int32_t i, const double *lo, const double *up,
               const prelpact &act, double thresh, F f) {
  const double inf = w->infbound;
  const bool eq = w->sense[i] == '=';
  const double g = act.minexcess;
  const double fx = act.maxexcess;
  // The excesses are activity minus right-hand side, with infinite contributions counted apart.
  // For 2x + 3y <= 12 with x, y >= 0 the minimum excess is -12, so x <= 0 + 12/2 = 6 and y <= 0 +
  // 12/3 = 4.
  lprowvisit(w, i, [&](int64_t, int32_t j, double a) {
    if (std::fabs(a) < thresh) return;
    double newlo = -inf;
    double newup = inf;
    // Both bounds are read before f runs, because f may move them while act still contains the
    // contribution of the old values.
    const double lw = lo[j];
    const double uw = up[j];
    if (a > 1e-8) {
      if (act.mininf == 0) {
        // The column's own share of the minimum activity sits at its lower bound, so the slack is
        // added from there. Capping g at 0 keeps a slightly violated row from giving an upper
        // bound below lw.
        newup = lw - std::min(g, 0.0) / a;
      } else if (act.mininf == 1 && lw <= -inf) {
        // When this column is the single infinite contribution, g already is the sum over the
        // others and no share has to be taken back out. With any other column infinite, the row
        // says nothing here.
        newup = -g / a;
      }
      // Only an equality also limits its activity from below, which gives the opposite bound from
      // the maximum side.
      if (eq) {
        if (act.maxinf == 0) {
          newlo = uw + std::min(-fx, 0.0) / a;
        } else if (act.maxinf == 1 && uw >= inf) {
          newlo = -fx / a;
        }
      }
    } else if (a < -1e-8) {
      if (act.mininf == 0) {
        // A negative coefficient swaps the roles: the upper bound feeds the minimum activity, and
        // the row yields a lower bound. With a = -3, g = -12 and uw = 10 the candidate is 10 - 4 =
        // 6.
        newlo = uw - std::min(g, 0.0) / a;
      } else if (act.mininf == 1 && uw >= inf) {
        newlo = -g / a;
      }
      if (eq) {
        if (act.maxinf == 0) {
          newup = lw + std::min(-fx, 0.0) / a;
        } else if (act.maxinf == 1 && lw <= -inf) {
          newup = -fx / a;
        }
      }
    } else {
      return;
    }
    f(j, a, newlo, newup);
  });
}

// The propagation sweep over the listed rows on the working copies.
int sweep(prewmodel *w, ZLVenv *env, const int32_t *rows, int32_t count, double *lo, double *up,
          int32_t *tightened) {
  const double ftol = env->par[P_FeasibilityTol].d;
  const double inf = w->infbound;
  int32_t taken = 0;
  // Bounds are tightened in place, so later rows in the list already profit from earlier ones and
  // the result depends on the list's order.
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = rows[k];
    if (w->rowcnt[i] <= 0) continue;
    const prelpact act = prelprowact(w, i, lo, up, w->rhs[i], inf);
    const double h = std::max(act.maxexcess - act.minexcess, 1.0);
    // With a range this wide, rounding in the sums would swamp any bound derived from them.
    if (h > 1e13) continue;
    const double thresh = std::min(h, 1e6) * PRE_ZERO;
    int rc = 0;
    rowbounds(w, i, lo, up, act, thresh, [&](int32_t j, double, double nl, double nu) {
      // The row visit cannot be stopped from here, so after a failure the remaining calls do
      // nothing.
      if (rc != 0) return;
      // Huge candidates and gains of at most 100 tolerances are ignored; at a tolerance of 1e-6,
      // moving a lower bound from 0 to 0.00005 is not worth taking.
      if (nl > -1e8 && nl > lo[j] + 100.0 * ftol) {
        // Crossing the other bound by no more than the tolerance is accepted, so lo may end
        // slightly above up.
        if (nl > up[j] + ftol) {
          w->infcol = j;
          rc = PRE_INFEASIBLE;
          return;
        }
        lo[j] = nl;
        ++taken;
      }
      if (nu < 1e8 && nu < up[j] - 100.0 * ftol) {
        if (nu < lo[j] - ftol) {
          w->infcol = j;
          rc = PRE_INFEASIBLE;
          return;
        }
        up[j] = nu;
        ++taken;
      }
    });
    if (rc != 0) {
      *tightened = taken;
      return rc;
    }
  }
  if (w->hasqc != 0 && w->fullmode != 0) {
    const int rc = preqcpass(env, w, lo, up, 0, 0);
    if (rc != 0) return rc;
  }
  *tightened = taken;
  return 0;
}

// A row that can never be tight under the activity bounds given (maximum count m and excess h,
// minimum count t and excess l, the scale o of the tolerance): 1 when it is to be removed, 3
// when it proves infeasibility, 0 otherwise.
int rowverdict(const prewmodel *w, int32_t i, int32_t m, double h, int32_t t, double l,
               double o, double ftol) {
  // The strict margin matters because the bounds may come from this very row: 2x <= 12 yields x <=
  // 6, the maximum excess is then 0, and the row stays. Only a row that is slack by more than the
  // scaled tolerance goes.
  if (w->sense[i] == '<' && m == 0 && h < -ftol * o) return 1;
  // Either the smallest activity already exceeds the right-hand side, or an equality cannot reach
  // it even at its largest.
  if ((t == 0 && l > ftol * o) || (w->sense[i] == '=' && m == 0 && h < -ftol * o)) {
    return PRE_INFEASIBLE;
  }
  return 0;
}

}  // namespace

// Allocates both arrays or neither and hands them to the model. Their contents are not set, so a
// caller has to fill them before reading; existing arrays are kept as they are.
int prelpbndcopies(ZLVenv *env, prewmodel *w) {
  if (w->wlb != nullptr && w->wub != nullptr) return 0;
  const size_t bytes = sizeof(double) * static_cast<size_t>(std::max(w->colcap, 1));
  auto *lo = static_cast<double *>(envmalloc(env, bytes));
  auto *up = static_cast<double *>(envmalloc(env, bytes));
  if (lo == nullptr || up == nullptr) {
    envfree(env, lo);
    envfree(env, up);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  w->wlb = lo;
  w->wub = up;
  return 0;
}

int prelpbndprop(prewmodel *w, ZLVenv *env, const int32_t *rows, int32_t count, double *lower,
                 double *upper, int32_t *tightened) {
  *tightened = 0;
  // Quadratic constraints force the full copy, since the quadratic pass in sweep gets the bound
  // arrays without any row list.
  if (static_cast<double>(count) * static_cast<double>(w->nnz) > 0.3 * (w->nrows + 1.0) ||
      w->hasqc != 0) {
    precopy(lower, w->lb, w->ncols);
    precopy(upper, w->ub, w->ncols);
    prework(w, 2.0 * w->ncols);
  } else {
    // Only columns in the listed rows are refreshed. Other positions may hold values from an
    // earlier call, so a caller must not read beyond these rows.
    for (int32_t k = 0; k < count; ++k) {
      lprowvisit(w, rows[k], [&](int64_t, int32_t j, double) {
        lower[j] = w->lb[j];
        upper[j] = w->ub[j];
      });
    }
  }
  // With propagation switched off the copies are still filled, and the caller's row tests then
  // work on the plain bounds.
  if (env->par[P_ZELV_PAR_PREBOUND].i == 0) return 0;
  return sweep(w, env, rows, count, lower, upper, tightened);
}

// Propagates over the queued rows and then judges the same rows by the tightened copies. The real
// bounds stay untouched; only rows are removed.
int prelpbndpre(prewmodel *w, ZLVenv *env) {
  int rc = prelpbndcopies(env, w);
  if (rc != 0) return rc;
  const double ftol = env->par[P_FeasibilityTol].d;
  const double inf = w->infbound;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqrows1(w->chgq, w, &count, &list);
  int32_t taken = 0;
  rc = prelpbndprop(w, env, list, count, w->wlb, w->wub, &taken);
  if (rc != 0) return rc;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t i = list[k];
    if (w->rowcnt[i] < 0) continue;
    if (w->rowcnt[i] == 0) {
      const double b = w->rhs[i];
      // An empty row has activity 0: 0 <= 3 is dropped, while 0 <= -3 and 0 = 3 prove
      // infeasibility.
      if (b < -ftol || (w->sense[i] == '=' && b > ftol)) {
        w->infrow = i;
        return PRE_INFEASIBLE;
      }
      w->rowcnt[i] = PRE_ROWDELNEG;
      ++w->ndelrows;
      continue;
    }
    // The activity is computed afresh, because rows later in the sweep may have tightened this
    // row's columns further.
    const prelpact act = prelprowact(w, i, w->wlb, w->wub, w->rhs[i], inf);
    const double o = std::min(std::max(act.maxexcess - act.minexcess, 1.0), 1e4);
    const int v = rowverdict(w, i, act.maxinf, act.maxexcess, act.mininf, act.minexcess, o, ftol);
    if (v == 1) {
      prelpdelrow(w, i, PRE_ROWDROP, true);
    } else if (v != 0) {
      w->infrow = i;
      return v;
    }
  }
  return 0;
}

// Works in stages on the copies: infinite bounds are first made finite where rows allow it, then a
// general sweep tightens further. The gains go back to the real bounds with a margin, and finally
// rows are judged once more against the unrelaxed copies.
int prelpbndtight(prewmodel *w, ZLVenv *env) {
  int rc = prelpbndcopies(env, w);
  if (rc != 0) return rc;
  const double ftol = env->par[P_FeasibilityTol].d;
  const double inf = w->infbound;
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  double *lo = w->wlb;
  double *up = w->wub;
  precopy(lo, w->lb, n);
  precopy(up, w->ub, n);
  int32_t withentries = 0;
  for (int32_t j = 0; j < n; ++j) withentries += w->colcnt[j] > 0 ? 1 : 0;
  if (withentries == 0) return 0;
  prebuf<int32_t> list(env, m + 1, false);
  prebuf<int32_t> next(env, m + 1, false);
  // Has to start zeroed, as the end of each round reads every row's mark, including rows no bound
  // change touched.
  prebuf<uint8_t> marked(env, m + 1, true);
  if (!list.ok() || !next.ok() || !marked.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t nlist = 0;
  int32_t taken = 0;
  const bool allrows = w->structclass == 1 || static_cast<double>(w->nnz) >= 1000.0 * withentries;
  if (allrows) {
    for (int32_t i = 0; i < m; ++i) {
      if (w->rowcnt[i] > 0) list[nlist++] = i;
    }
  } else {
    prebuf<int32_t> kmax(env, m + 1, false);
    prebuf<int32_t> kmin(env, m + 1, false);
    prebuf<double> smax(env, m + 1, false);
    prebuf<double> smin(env, m + 1, false);
    if (!kmax.ok() || !kmin.ok() || !smax.ok() || !smin.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
    // The stored activities must match the current real bounds on entry. They are copied because
    // the rounds below update them for bounds that exist only in lo and up.
    precopy(kmax.get(), w->rowmaxinf, m);
    precopy(kmin.get(), w->rowmininf, m);
    precopy(smax.get(), w->rowmaxact, m);
    precopy(smin.get(), w->rowminact, m);
    auto qualifies = [&](int32_t i) {
      if (w->rowcnt[i] <= 0) return false;
      const int32_t v = kmin[i];
      const int32_t x = kmax[i];
      if (v == 0 && x == 0) return false;
      // Two infinite contributions on one side block every bound from that side, and a '<' row has
      // only the minimum side to offer. An equality with kmin 2 and kmax 1 still qualifies; a '<'
      // row with kmin 2 does not.
      return !(v >= 2 && (x >= 2 || w->sense[i] == '<'));
    };
    for (int32_t i = 0; i < m; ++i) {
      if (qualifies(i)) list[nlist++] = i;
    }
    // One bound made finite: the local activity copies of the column's rows follow.
    auto finite = [&](int32_t j, double value, bool lower) {
      lpcolvisit(w, j, [&](int64_t, int32_t r, double a) {
        // A lower bound feeds the minimum activity when a is positive and the maximum when it is
        // negative; an upper bound does the reverse. An upper bound of 4 with a = -3 adds -12 to
        // the minimum and lowers its infinite count by one.
        const bool minside = (a > 0) == lower;
        if (minside) {
          --kmin[r];
          smin[r] = preaddmin(smin[r], a * value);
        } else {
          --kmax[r];
          smax[r] = preaddmax(smax[r], a * value);
        }
        marked[r] = 1;
      });
      ++taken;
    };
    // The rounds end because a further one needs a bound made finite in the last, and each bound
    // turns finite at most once.
    while (nlist > 0) {
      for (int32_t t = 0; t < nlist && rc == 0; ++t) {
        const int32_t i = list[t];
        const int32_t v = kmin[i];
        const int32_t x = kmax[i];
        if ((v == 0 && smin[i] > ftol) || (w->sense[i] == '=' && x == 0 && smax[i] < -ftol)) {
          w->infrow = i;
          return PRE_INFEASIBLE;
        }
        // Checked again because earlier rows in this round may have changed the counts since the
        // row was listed.
        if (!(v + x > 0 && (v < 2 || (w->sense[i] == '=' && x < 2)))) continue;
        // A snapshot by value: finite() changes this row's own sums during the visit, and the
        // remaining columns must still see the old, consistent ones.
        const prelpact act{smax[i], smin[i], x, v};
        const double thresh = std::min(std::max(smax[i] - smin[i], 1.0), 1e6) * PRE_ZERO;
        rowbounds(w, i, lo, up, act, thresh, [&](int32_t j, double, double nl, double nu) {
          if (rc != 0) return;
          // Only infinite bounds are replaced here. For x + y = 10 with x free and y in [0, 4],
          // the excesses without x are -10 and -6, so x gets both bounds, 6 and 10.
          if (lo[j] <= -inf && nl > -1e8 && nl > -inf) {
            if (nl > up[j] + ftol) {
              w->infcol = j;
              rc = PRE_INFEASIBLE;
              return;
            }
            lo[j] = nl;
            finite(j, nl, true);
          }
          if (up[j] >= inf && nu < 1e8 && nu < inf) {
            if (nu < lo[j] - ftol) {
              w->infcol = j;
              rc = PRE_INFEASIBLE;
              return;
            }
            up[j] = nu;
            finite(j, nu, false);
          }
        });
      }
      if (rc != 0) return rc;
      int32_t nnext = 0;
      // Scanning the marks lists a row once, however many of its columns changed.
      for (int32_t i = 0; i < m; ++i) {
        if (marked[i] == 0) continue;
        marked[i] = 0;
        if (qualifies(i)) next[nnext++] = i;
      }
      precopy(list.get(), next.get(), nnext);
      nlist = nnext;
      prework(w, 2.0 * m);
    }
    // The list is empty when the rounds end, so it is refilled here with the surviving rows for
    // the sweep.
    for (int32_t i = 0; i < m; ++i) {
      if (w->rowcnt[i] <= 0) continue;
      const double o = std::min(std::max(w->rowmaxact[i] - w->rowminact[i], 1.0), 1e4);
      const int v = rowverdict(w, i, kmax[i], smax[i], kmin[i], smin[i], o, ftol);
      if (v == 1) {
        prelpdelrow(w, i, PRE_ROWDROP, true);
      } else if (v != 0) {
        w->infrow = i;
        return v;
      } else {
        list[nlist++] = i;
      }
    }
  }
  int32_t more = 0;
  if (env->par[P_ZELV_PAR_PREBOUND].i != 0) {
    rc = sweep(w, env, list.get(), nlist, lo, up, &more);
    if (rc != 0) return rc;
  }
  taken += more;
  if (taken > 0) {
    w->nbndtight += taken;
    // In these cases only free columns receive a bound, and only on one side; otherwise free
    // columns are left free and the others are tightened.
    const bool freeonly = env->par[P_Method].i == 2 || w->dualmode != 0 ||
                          w->nsubst > 0.05 * w->nrows;
    // Bounds move outwards by this amount: an implied upper bound of 100 becomes 100.101, and one
    // of 0 becomes 0.001.
    auto margin = [](double b) { return 0.001 + 0.001 * std::fabs(b); };
    for (int32_t j = 0; j < n; ++j) {
      if (w->colcnt[j] < 0) continue;
      const double l = w->lb[j];
      const double u = w->ub[j];
      double nl = l;
      double nu = u;
      if (freeonly) {
        if (!(l <= -inf && u >= inf) || (w->colflags[j] & (PRE_FQCQUAD | PRE_FQCLIN | PRE_FCONE)) != 0) {
          continue;
        }
        // The upper side is preferred, and the lower one serves only when no moderate upper bound
        // was found.
        if (std::fabs(up[j]) < 1e7) {
          nu = up[j] + margin(up[j]);
        } else if (std::fabs(lo[j]) < 1e7) {
          nl = lo[j] - margin(lo[j]);
        }
      } else {
        if (l <= -inf && u >= inf) continue;
        // The margin may make the derived bound weaker than the real one, so the tighter is kept:
        // with l = 0, a derived 0.0005 relaxes to about -0.0005 and 0 stays, while a derived 1
        // gives 0.998.
        if (std::fabs(lo[j]) < 1e7) nl = std::max(l, lo[j] - margin(lo[j]));
        if (std::fabs(up[j]) < 1e7) nu = std::min(u, up[j] + margin(up[j]));
      }
      if (nl != l || nu != u) {
        w->lb[j] = nl;
        w->ub[j] = nu;
        premarkcol(w->chgq, j);
      }
    }
    prework(w, 4.0 * n);
  }
  // Rows that can never be tight under the working copies leave; the others get their
  // activity bounds from the new real bounds.
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] <= 0) continue;
    // Uses the copies rather than the relaxed real bounds, whose margin could hide that a row is
    // slack.
    const prelpact act = prelprowact(w, i, lo, up, w->rhs[i], inf);
    const double o = std::min(std::max(act.maxexcess - act.minexcess, 1.0), 1e4);
    const int v = rowverdict(w, i, act.maxinf, act.maxexcess, act.mininf, act.minexcess, o, ftol);
    if (v == 1) {
      prelpdelrow(w, i, PRE_ROWDROP, true);
    } else if (v != 0) {
      w->infrow = i;
      return v;
    }
  }
  prerowactc(w, env, 0, nullptr);
  return 0;
}

}  // namespace zelvon
