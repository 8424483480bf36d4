// Objective-driven steps of the LP presolve: the point that puts every column at its preferred
// bound, inequalities that only a pushed column can make tight, dual fixing of columns with a
// piecewise-linear objective over a very wide range, and the trim of piecewise-linear
// objectives to the pieces inside the column's bounds.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prebuf.h"
#include "presolve/core/prechgq.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Activity of row i at the point g: +-1e100 as soon as a term meets an infinite value.
double activityat(const prewmodel *w, int32_t i, const double *g) {
  double s = 0.0;
  bool infinite = false;
  // The lambda's return leaves a single entry, so the flag keeps later finite terms from being
  // added to the marker value. Callers detect that marker by comparing the absolute activity with
  // the infinite bound.
  lprowvisit(w, i, [&](int64_t, int32_t j, double a) {
    if (infinite) return;
    if (g[j] >= PRE_INF || g[j] <= -PRE_INF) {
      s = a * g[j] > 0 ? PRE_NOVALUE : -PRE_NOVALUE;
      infinite = true;
      return;
    }
    s += a * g[j];
  });
  return s;
}

// Adds the linear cost of column j to every slope of its piecewise-linear objective.
void pwlfoldcost(prewmodel *w, int32_t j) {
  // The intercepts stay as they are, because c x adds nothing at x = 0. With obj[j] zero
  // afterwards, the pieces carry the whole cost and a second call changes nothing.
  const double c = w->obj[j];
  if (c == 0.0) return;
  for (int32_t s = w->pwlbeg[j]; s < w->pwlbeg[j] + w->pwlcnt[j]; ++s) w->pwlslope[s] += c;
  w->obj[j] = 0.0;
}

// Piece s of column j as a linear cost: its slope, its intercept into the constant.
void pwltolinear(prewmodel *w, int32_t j, int32_t s) {
  // This overwrites obj[j], so the linear cost must already be folded into the slopes. A piece
  // with slope 2 and intercept 5 becomes cost 2 and adds 5 to the constant.
  w->obj[j] = w->pwlslope[s];
  w->objcon += w->pwlicpt[s];
  w->pwlcnt[j] = 0;
  w->colflags[j] &= ~PRE_FPWL;
  --w->npwl;
}

double pwlat(const prewmodel *w, int32_t s, double x) { return w->pwlslope[s] * x + w->pwlicpt[s]; }

// Dual fixing of column j under a test cost (+1 downwards, -1 upwards); on a removal the
// constant books the function's value at the end where the column was fixed.
int pwltestfix(ZLVenv *env, prewmodel *w, int32_t j, double testcost, int32_t piece, double at) {
  w->obj[j] = testcost;
  w->colflags[j] &= ~PRE_FPWL;
  const int rc = prelpcoldualfix(env, w, j, w->infbound, env->par[P_OptimalityTol].d);
  w->obj[j] = 0.0;
  if (rc != 0) return rc;
  if (w->colcnt[j] < 0) {
    // A negative count shows that the column left the model. The term testcost * at cancels the
    // artificial cost of the fixing, so only the function's own value remains in the constant.
    w->objcon += pwlat(w, piece, at) - testcost * at;
    w->pwlcnt[j] = 0;
    --w->npwl;
  } else {
    w->colflags[j] |= PRE_FPWL;
  }
  return 0;
}

}  // namespace

int prelptrivialpt(prewmodel *w, ZLVenv *env, workctr *) {
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const double inf = w->infbound;
  prebuf<double> g(env, n, true);
  prebuf<uint8_t> collected(env, n, true);
  prebuf<double> rowexcess(env, m, false);
  prebuf<int32_t> rowinf(env, m, false);
  prebuf<uint8_t> touched(env, m, true);
  if (!g.ok() || !collected.ok() || !rowexcess.ok() || !rowinf.ok() || !touched.ok()) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] < 0) continue;
    // The point is chosen from linear costs and bounds alone, so one live column with flags ends
    // the step before anything has changed.
    if (w->colflags[j] != 0) return 0;
    const double c = w->obj[j];
    const double l = w->lb[j];
    const double u = w->ub[j];
    if (c < 0) {
      if (u >= inf) return 0;
      g[j] = u;
    } else if (c > 0) {
      if (l <= -inf) return 0;
      // Without a cost the value nearest zero is taken, provided it is a bound: [2, 5] gives 2,
      // [-5, -2] gives -2 and [0, 7] gives 0. A range such as [-1, 2] has no preferred bound and
      // ends the step.
      g[j] = l;
    } else if (l > 0) {
      g[j] = l;
    } else if (u < 0) {
      g[j] = u;
    } else if (l == 0 || u == 0) {
      g[j] = 0.0;
    } else {
      return 0;
    }
  }
  prework(w, 3.0 * n);
  int32_t ncollected = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] < 0 || w->sense[i] != '=') continue;
    const double act = activityat(w, i, g.get());
    // Every live equality must hold at g, otherwise neither the full nor the partial fixing below
    // is valid.
    if (std::fabs(act) >= inf || std::fabs(act - w->rhs[i]) > PRE_ZERO) return 0;
    lprowvisit(w, i, [&](int64_t, int32_t j, double) {
      if (collected[j] == 0) {
        collected[j] = 1;
        ++ncollected;
      }
    });
  }
  // The '<' rows that collected columns touch, as if those columns moved from their
  // maximum-activity bound to g.
  for (int32_t i = 0; i < m; ++i) {
    // These are copies, since the loop below tries out moves that may never be made. The values
    // are excesses over the right-hand side, so at most zero with no infinite term means the row
    // holds for all remaining values.
    rowexcess[i] = w->rowmaxact[i];
    rowinf[i] = w->rowmaxinf[i];
  }
  for (int32_t j = 0; j < n; ++j) {
    if (collected[j] == 0) continue;
    lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
      if (w->sense[i] != '<') return;
      touched[i] = 1;
      // The column's largest contribution is replaced by its contribution at g. For 2x + y <= 8
      // with x in [0, 5] and y in [0, 3] the maximum excess is 5; with x at 0 it drops to -5, and
      // y can no longer violate the row.
      const double hi = a > 0 ? w->ub[j] : w->lb[j];
      if (hi >= inf || hi <= -inf) {
        --rowinf[i];
      } else {
        rowexcess[i] -= a * hi;
      }
      rowexcess[i] += a * g[j];
    });
  }
  bool stopped = false;
  for (int32_t i = 0; i < m && !stopped; ++i) {
    if (touched[i] == 0 || w->rowcnt[i] < 0) continue;
    if (rowinf[i] == 0 && rowexcess[i] <= PRE_ZERO) continue;  // settled
    lprowvisit(w, i, [&](int64_t, int32_t j, double a) {
      if (collected[j] == 0) return;
      // A row that is still open tolerates the fixing only if each collected column already sits
      // where it contributes least. Any other value could take room that the remaining columns
      // need.
      const double minbound = a > 0 ? w->lb[j] : w->ub[j];
      if (g[j] != minbound) stopped = true;
    });
  }
  bool violated = false;
  for (int32_t i = 0; i < m && !violated; ++i) {
    if (w->rowcnt[i] < 0 || w->sense[i] != '<') continue;
    const double act = activityat(w, i, g.get());
    if (std::fabs(act) >= inf || act - w->rhs[i] > PRE_ZERO) violated = true;
  }
  prework(w, 4.0 * static_cast<double>(w->nnz));
  // If no inequality fails at g, every live column is fixed there. Otherwise only the columns of
  // the equalities are fixed, and only when the test above found no conflict in the rows they
  // touch.
  bool all = !violated;
  bool part = violated && !stopped && ncollected > 0;
  if (!all && !part) return 0;
  for (int32_t j = 0; j < n; ++j) {
    if (w->colcnt[j] < 0 || (part && collected[j] == 0)) continue;
    const int rc = prefixcolcmp(env, w, j, 1, g[j], inf);
    if (rc != 0) return rc;
  }
  return prelprowredund(w, env, 0);
}

void prelpineqtoeq(prewmodel *w, ZLVenv *env) {
  const double inf = w->infbound;
  const bool relax = w->dualmode != 0 ||
                     (env->par[P_ZELV_PAR_INTBASIS].i <= 0 && env->submiplevel < 2);
  auto margin = [](double b) { return 0.001 + 0.001 * std::fabs(b); };
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqcols1(w->chgq, w, &count, &list);
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = list[t];
    if (w->colcnt[j] <= 0 || w->colflags[j] != 0) continue;
    const double l = w->lb[j];
    const double u = w->ub[j];
    if (!(l < u - PRE_ZERO)) continue;
    const double c = w->obj[j];
    int32_t up = -1;
    int32_t down = -1;
    int32_t nup = 0;
    int32_t ndown = 0;
    bool equality = false;
    // In a '<' row a positive coefficient limits how far the column can rise and a negative one
    // how far it can fall. The stored row index is used only when its count is exactly 1.
    lpcolvisit(w, j, [&](int64_t, int32_t i, double a) {
      if (w->sense[i] == '=') equality = true;
      if (a > 0) {
        up = i;
        ++nup;
      } else {
        down = i;
        ++ndown;
      }
    });
    if (equality) continue;
    // p is the one row that stops a column whose cost does not oppose rising, d the one row that
    // stops a column whose cost does not oppose falling. With a cost near zero both can be set.
    int32_t p = c <= PRE_ZERO && nup == 1 ? up : -1;
    int32_t d = c >= -PRE_ZERO && ndown == 1 ? down : -1;
    if (p < 0 && d < 0) continue;
    double lo = -inf;
    double hi = inf;
    bool implied = false;
    // The row is sure to become tight only if the column's own bound cannot stop it first. A
    // finite bound must therefore be implied by the rows to within 1e-9, while an infinite one
    // needs no check.
    if (d >= 0 && l > -inf) {
      prelpimplbnds(w, j, inf, &lo, &hi);
      implied = true;
      if (lo < l - 1e-9) d = -1;
    }
    if (p >= 0 && u < inf) {
      if (!implied) prelpimplbnds(w, j, inf, &lo, &hi);
      implied = true;
      if (hi > u + 1e-9) p = -1;
    }
    // One column can be relied on to tighten only one row, so the row with fewer entries is taken,
    // with p winning ties, and the continue below skips d.
    if (p >= 0 && (d < 0 || w->rowcnt[d] >= w->rowcnt[p])) {
      // The redundant bound is moved outwards so that the row, not the bound, holds the column.
      // With u = 10 and hi = 9.995 the test 10 < 10.006 passes and u becomes 10.011. The activity
      // update needs the old bound, so it comes before the write.
      if (u < inf && (relax || u < hi + margin(hi))) {
        const double nu = u + margin(u);
        preactbndupdc(w, j, l, u, l, nu, inf);
        w->ub[j] = nu;
      }
      w->sense[p] = '=';
      ++w->nineqtoeq;
      premarkrow(w->chgq, p);
      continue;
    }
    if (d >= 0) {
      if (l > -inf && (relax || l > lo - margin(lo))) {
        const double nl = l - margin(l);
        preactbndupdc(w, j, l, u, nl, u, inf);
        w->lb[j] = nl;
      }
      w->sense[d] = '=';
      ++w->nineqtoeq;
      premarkrow(w->chgq, d);
    }
  }
}

int prelppwldualfix(prewmodel *w, ZLVenv *env) {
  if (w->npwl <= 0 || w->pwlcnt == nullptr) return 0;
  int32_t count = 0;
  const int32_t *list = nullptr;
  preqcols(w->chgq, &count, &list);
  for (int32_t t = 0; t < count; ++t) {
    const int32_t j = list[t];
    if (w->colcnt[j] < 0 || w->pwlcnt[j] <= 0) continue;
    const double l = w->lb[j];
    const double u = w->ub[j];
    // Only ranges reaching down to -1e6 or up to 1e10 go on: [0, 100] is skipped, [0, 1e10] is
    // not.
    if (u - l < 1e-6 || (l > -1e6 && u < 1e10)) continue;
    pwlfoldcost(w, j);
    const int32_t beg = w->pwlbeg[j];
    const int32_t k = w->pwlcnt[j];
    double fmin = PRE_NOVALUE;
    double fmax = -PRE_NOVALUE;
    auto take = [&](int32_t s, double x) {
      if (std::fabs(x) >= PRE_INF) return;
      const double v = pwlat(w, s, x);
      fmin = std::min(fmin, v);
      fmax = std::max(fmax, v);
    };
    // Each piece is evaluated at both of its ends, the previous piece's end being its start. The
    // first piece has no stored start, so its own end is taken twice and the lower bound is added
    // after the loop.
    for (int32_t s = 0; s < k; ++s) {
      take(beg + s, s == 0 ? w->pwlend[beg] : w->pwlend[beg + s - 1]);
      take(beg + s, w->pwlend[beg + s]);
    }
    take(beg, l);
    take(beg + k - 1, u);
    prework(w, 4.0 * k);
    const bool lfin = std::fabs(l) < PRE_INF;
    const bool ufin = std::fabs(u) < PRE_INF;
    int rc = 0;
    // Given the range test above, this case has an upper bound of at least 1e10, and the next one
    // a lower bound of at most -1e6. The test cost of 1 or -1 only supplies the direction.
    if (lfin && l > -1e6 && pwlat(w, beg, l) < fmin + PRE_ZERO) {
      rc = pwltestfix(env, w, j, 1.0, beg, l);
    } else if (ufin && u < 1e6 && pwlat(w, beg + k - 1, u) <= fmin + PRE_ZERO) {
      // Upwards only when the value at the upper end is the function's minimum.
      rc = pwltestfix(env, w, j, -1.0, beg + k - 1, u);
    }
    if (rc != 0) return rc;
  }
  return 0;
}

void prelppwltrim(prewmodel *w) {
  if (w->npwl <= 0 || w->pwlcnt == nullptr) return;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] < 0 || w->pwlcnt[j] <= 0) continue;
    pwlfoldcost(w, j);
    const int32_t beg = w->pwlbeg[j];
    int32_t k = w->pwlcnt[j];
    const double l = w->lb[j];
    const double u = w->ub[j];
    // a becomes the first piece that ends beyond the lower bound. With ends 2, 5, 9 and l = 3 it
    // is 1, as piece 0 lies wholly below the range; it stays k if no piece ends beyond l.
    int32_t a = k;
    for (int32_t s = 0; s < k; ++s) {
      if (w->pwlend[beg + s] > l + PRE_ZERO) {
        a = s;
        break;
      }
    }
    if (a >= k - 1) {
      pwltolinear(w, j, beg + k - 1);
      continue;
    }
    if (a > 0) {
      // The copy runs upwards in place, which works because each target lies below its source.
      for (int32_t s = a; s < k; ++s) {
        w->pwlslope[beg + s - a] = w->pwlslope[beg + s];
        w->pwlicpt[beg + s - a] = w->pwlicpt[beg + s];
        w->pwlend[beg + s - a] = w->pwlend[beg + s];
      }
      k -= a;
      w->pwlcnt[j] = k;
    }
    // g is the last piece that ends before the upper bound, so piece g + 1 contains that bound.
    // With ends 2, 5, 9 and u = 4, g is 0, two pieces stay and the second now ends at 4. If no
    // piece ends before u, the first covers the whole range.
    int32_t g = -1;
    for (int32_t s = k - 1; s >= 0; --s) {
      if (w->pwlend[beg + s] < u - PRE_ZERO) {
        g = s;
        break;
      }
    }
    if (g < 0) {
      pwltolinear(w, j, beg);
      continue;
    }
    if (g + 1 < k) {
      w->pwlcnt[j] = g + 2;
      w->pwlend[beg + g + 1] = u;
    }
    prework(w, 3.0 * k);
    // A single piece left is a linear cost.
    if (w->pwlcnt[j] == 1) pwltolinear(w, j, beg);
  }
}

}  // namespace zelvon
