// The four operations the parallel rows and columns reduction takes from the LP presolve when
// the working model is in compressed-array form: a hash, a scaled key, an exact order and the
// reduction of a pair of proportional candidates.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prerec.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Visits the live entries of a row (rows set) or column: f(index, coefficient).
template <typename F>
int64_t visit(const prewmodel *w, bool rows, int32_t k, F f) {
  if (rows) return lprowvisit(w, k, [&](int64_t, int32_t j, double a) { f(j, a); });
  return lpcolvisit(w, k, [&](int64_t, int32_t i, double a) { f(i, a); });
}

double hashof(const prewmodel *w, bool rows, int32_t k) {
  if ((rows ? w->rowcnt[k] : w->colcnt[k]) < 0) return 0.0;
  double h = 0.0;
  // Only the index pattern counts, not the coefficients. Equal values merely suggest a match:
  // index 1 alone gives 1/2, and so do indices 2 and 5 together with 1/3 + 1/6.
  const int64_t units = visit(w, rows, k, [&](int32_t i, double) { h += 1.0 / (i + 1.0); });
  prework(w, 2.0 * static_cast<double>(units));
  return h;
}

double keyof(prewmodel *w, bool rows, int32_t k, double *scale) {
  double big = 0.0;
  double sum = 0.0;
  int32_t first = -1;
  double firstsign = 1.0;
  const int64_t units = visit(w, rows, k, [&](int32_t i, double a) {
    big = std::max(big, std::fabs(a));
    sum += std::fabs(a) / (i + 1.0);
    // The sign comes from the entry with the lowest index, so the order of the list does not
    // matter. Entries (2, -4) at indices 0 and 1 give key 1 and scale 4; multiplied by -3 they
    // give key 1 and scale -12. Divided by their scales, both become (0.5, -1).
    if (first < 0 || i < first) {
      first = i;
      firstsign = a < 0 ? -1.0 : 1.0;
    }
  });
  prework(w, (rows ? 4.0 : 3.0) * static_cast<double>(units));
  *scale = firstsign * big;
  return big > 0 ? sum / big : 0.0;
}

// Compares the scaled entries of p and q over the dense work vector (left at 0).
int orderof(prewmodel *w, bool rows, int32_t p, int32_t q, double sp, double sq) {
  const int32_t np = rows ? w->rowcnt[p] : w->colcnt[p];
  const int32_t nq = rows ? w->rowcnt[q] : w->colcnt[q];
  if (nq < np) return 1;
  if (np < nq) return -1;
  const double top = std::max(std::fabs(sp), std::fabs(sq));
  // For scales above 1000 the divisors are reduced, which enlarges the differences and so tightens
  // the comparison. With a top scale of 1e6 the factor is 1e-3 and differences grow a
  // thousandfold.
  const double e = top > 1000.0 ? 1000.0 / top : 1.0;
  double *v = w->scratchd;
  visit(w, rows, p, [&](int32_t i, double a) { v[i] -= a / (sp * e); });
  visit(w, rows, q, [&](int32_t i, double a) { v[i] += a / (sq * e); });
  // The highest index at which the two differ decides. Scaled entries (1, 0.5) for p and (1, 0.25)
  // for q leave -0.25 at the second index, so lo exceeds hi and p sorts after q.
  int32_t hi = -1;
  int32_t lo = -1;
  auto judge = [&](int32_t i, double) {
    if (v[i] > PRE_ZERO) hi = std::max(hi, i);
    if (v[i] < -PRE_ZERO) lo = std::max(lo, i);
  };
  visit(w, rows, p, judge);
  visit(w, rows, q, judge);
  // Both vectors must be judged before either is cleared, since they share positions. Visiting
  // both also resets indices that occur in only one of them.
  const auto clear = [&](int32_t i, double) { v[i] = 0.0; };
  const int64_t units = visit(w, rows, p, clear) + visit(w, rows, q, clear);
  prework(w, 4.0 * static_cast<double>(units));
  if (hi < 0 && lo < 0) return 0;
  if (hi < lo) return 1;
  return -1;
}

void removerow(prewmodel *w, int32_t i) {
  prelpdelrow(w, i, PRE_ROWDROP, true);
  // With length zero, later visits of this row pass no entries.
  w->crowlen[i] = 0;
}

}  // namespace

double prelprowhash(const prewmodel *w, int32_t i) { return hashof(w, true, i); }
double prelpcolhash(const prewmodel *w, int32_t j) { return hashof(w, false, j); }
double prelprowkey(prewmodel *w, int32_t i, double *scale) { return keyof(w, true, i, scale); }
double prelpcolkey(prewmodel *w, int32_t j, double *scale) { return keyof(w, false, j, scale); }
int prelproworder(prewmodel *w, int32_t p, int32_t q, double sp, double sq) {
  return orderof(w, true, p, q, sp, sq);
}
int prelpcolorder(prewmodel *w, int32_t p, int32_t q, double sp, double sq) {
  return orderof(w, false, p, q, sp, sq);
}

int prelpparrows(prewmodel *w, ZLVenv *env, int32_t p, int32_t q, double sp, double sq) {
  if (std::fabs(sp) > 1e13 || std::fabs(sq) > 1e13) return 0;
  // q is the equality when exactly one of the two is.
  if (w->sense[p] == '=' && w->sense[q] != '=') {
    std::swap(p, q);
    std::swap(sp, sq);
  }
  const double ftol = env->par[P_FeasibilityTol].d;
  // Dividing a right-hand side by a small scale enlarges its error, so the tolerance grows
  // accordingly: with ftol at 1e-6 and a scale of 0.01 it is 1e-4.
  const double o = std::max(1e-6, ftol) / std::min({std::fabs(sp), std::fabs(sq), 1.0});
  const double top = std::max(std::fabs(sp), std::fabs(sq));
  const int focus = env->par[P_NumericFocus].i;
  const double m = focus <= 0 ? std::max(top, 1.0) : focus == 1 ? std::max(top, 10.0)
                                                                : std::max(10.0 * top, 100.0);
  // Both rows are now limits on the same expression v x, which makes their right-hand sides
  // directly comparable.
  const double rp = w->rhs[p] / sp;
  const double rq = w->rhs[q] / sq;
  const bool same = (sp > 0) == (sq > 0);
  if (w->sense[p] == '<' && w->sense[q] == '<') {
    if (same) {
      // The looser of the two goes: v x <= r for positive scales, v x >= r for negative ones.
      const bool ploose = sp > 0 ? rp >= rq : rp <= rq;
      removerow(w, ploose ? p : q);
      return 0;
    }
    // With opposite signs one row bounds v x from above and the other from below. Scale 2 with
    // right-hand side 8 says at most 4, scale -1 with right-hand side -5 says at least 5, and the
    // pair is infeasible.
    const double high = sp > 0 ? rp : rq;
    const double low = sp > 0 ? rq : rp;
    if (low > high + o) {
      w->infrow = p;
      w->infrow2 = q;
      return PRE_INFEASIBLE;
    }
    if (high - low <= PRE_ZERO / m) {
      // The record is pushed before the model changes, so a failure returns with both rows still
      // in place.
      const int rc = prerec05a(env, w, q, p, sp / sq);
      if (rc != 0) return rc;
      w->sense[q] = '=';
      premarkrow(w->chgq, q);
      removerow(w, p);
    } else {
      // A range pair: the build of the presolved model may merge it into one ranged row.
      ++w->nranged;
    }
    return 0;
  }
  if (w->sense[q] == '=' && w->sense[p] == '<') {
    // The equality fixes v x at rq, so the inequality is either violated by that value or
    // redundant.
    const bool violated = sp > 0 ? rq > rp + o : rq < rp - o;
    if (violated) {
      w->infrow = p;
      w->infrow2 = q;
      return PRE_INFEASIBLE;
    }
    removerow(w, p);
    return 0;
  }
  if (std::fabs(rq - rp) > o) {
    w->infrow = p;
    w->infrow2 = q;
    return PRE_INFEASIBLE;
  }
  removerow(w, p);
  return 0;
}

int prelpparrange(prewmodel *w, ZLVenv *env, int32_t p, int32_t q, double sp, double sq) {
  if (w->sense[p] != '<' || w->sense[q] != '<') return 0;
  // p has the non-negative scale: p says row/s <= high, q says row/s >= low.
  if (sp < 0) {
    std::swap(p, q);
    std::swap(sp, sq);
  }
  if (sp < 0 || sq > 0 || sq == 0) return 0;
  const double low = w->rhs[q] / sq;
  const double high = w->rhs[p] / sp;
  // Limits closer together than the feasibility tolerance, or crossing, are not turned into a
  // range here.
  if (low > high - env->par[P_FeasibilityTol].d) return 0;
  const int32_t pos = w->nranged;
  if (pos >= w->rangedcap) return 0;
  const int rc = prerec14b(env, w, p, q, pos, sp, sq);
  if (rc != 0) return rc;
  w->rangedrow[pos] = p;
  // This is the lower limit in p's own scale, while p's right-hand side remains the upper one. For
  // 2v <= 8 and -v <= -1 the value is 2, so the pair reads 2 <= 2v <= 8.
  w->rangedwidth[pos] = w->rhs[q] * sp / sq;
  ++w->nranged;
  w->sense[p] = '=';
  premarkrow(w->chgq, p);
  removerow(w, q);
  return 0;
}

int prelpparcols(prewmodel *w, ZLVenv *env, int32_t p, int32_t q, double sp, double sq) {
  if (std::fabs(sp) > 1e13 || std::fabs(sq) > 1e13) return 0;
  // j has the larger scale; column k = e column j with |e| <= 1.
  int32_t j = p;
  int32_t k = q;
  double sj = sp;
  double sk = sq;
  if (std::fabs(sq) > std::fabs(sp)) {
    std::swap(j, k);
    std::swap(sj, sk);
  }
  const double inf = w->infbound;
  const double otol = env->par[P_OptimalityTol].d;
  const double e = sk / sj;
  const double cj = w->obj[j];
  const double ck = w->obj[k];
  // f is the cost of k per unit of j's effect on the rows, and g the cost of j per unit of k's.
  // Comparing cj with f, or ck with g, tells which column does the same work more cheaply.
  const double f = ck / e;
  const double g = cj * e;
  double ljm = -inf;
  double ujm = inf;
  double lkm = -inf;
  double ukm = inf;
  if (w->dualmode == 0) {
    prelpimplbnds(w, j, inf, &ljm, &ujm);
    prelpimplbnds(w, k, inf, &lkm, &ukm);
  }
  const double dj = 1e-9 / std::max(std::fabs(sj), 1.0);
  const double dk = 1e-9 / std::max(std::fabs(sk), 1.0);
  const bool implied = w->dualmode == 0;
  // A bound counts as free when it is infinite or when the rows imply it, because it can then
  // never be what stops the column.
  auto lofree = [&](int32_t c, double lm, double d) {
    return w->lb[c] <= -inf || (implied && lm >= w->lb[c] - d);
  };
  auto upfree = [&](int32_t c, double um, double d) {
    return w->ub[c] >= inf || (implied && um <= w->ub[c] + d);
  };
  auto margin = [](double b) { return 0.001 + 0.001 * std::fabs(b); };
  // Moves a finite bound that an implied bound makes redundant out of the way.
  auto loosen = [&](int32_t c, bool lower, double implb) {
    const double l = w->lb[c];
    const double u = w->ub[c];
    if (lower && l > -inf && l > implb - margin(implb)) {
      const double nl = l - margin(l);
      preactbndupdc(w, c, l, u, nl, u, inf);
      w->lb[c] = nl;
    } else if (!lower && u < inf && u < implb + margin(implb)) {
      const double nu = u + margin(u);
      preactbndupdc(w, c, l, u, l, nu, inf);
      w->ub[c] = nu;
    }
  };
  // The outcome of a case: fix the other column at a bound, merge, status 5, or nothing.
  enum { NONE, FIXUP, FIXLO, MERGE, UNBD } act = NONE;
  int32_t target = -1;
  int side = 0;  // which case, for the bound move after a fixing
  // Raising x_k by t and lowering x_j by e t leaves every row unchanged. With e = 0.5, cj = 5 and
  // ck = 1.5, raising k by 2 costs 3 and saves 5, so k goes to its upper bound. For negative e it
  // goes to its lower bound instead.
  if (lofree(j, ljm, dj) && cj > f - PRE_ZERO) {
    side = 1;
    target = k;
    if (e > 0 && w->ub[k] < inf) {
      act = FIXUP;
    } else if (e < 0 && w->lb[k] > -inf) {
      act = FIXLO;
    } else if (cj < f + PRE_ZERO) {
      act = MERGE;
    } else if (cj > f + 100.0 * otol && std::fabs(sk) > 1e-9) {
      // No bound stops the exchange and each step lowers the cost by a clear margin, so the
      // objective has no limit.
      act = UNBD;
    }
  } else if (upfree(j, ujm, dj) && cj < f + PRE_ZERO) {
    side = 2;
    target = k;
    if (e < 0 && w->ub[k] < inf) {
      act = FIXUP;
    } else if (e > 0 && w->lb[k] > -inf) {
      act = FIXLO;
    } else if (cj > f - PRE_ZERO) {
      act = MERGE;
    } else if (cj < f - 100.0 * otol && std::fabs(sk) > 1e-9) {
      act = UNBD;
    }
  } else if (lofree(k, lkm, dk) && ck > g - PRE_ZERO) {
    side = 3;
    target = j;
    if (e > 0 && w->ub[j] < inf) {
      act = FIXUP;
    } else if (e < 0 && w->lb[j] > -inf) {
      act = FIXLO;
    } else if (ck < g + PRE_ZERO) {
      act = MERGE;
    } else if (ck > g + 100.0 * otol && std::fabs(sj) > 1e-9) {
      act = UNBD;
    }
  } else if (upfree(k, ukm, dk) && ck < g + PRE_ZERO) {
    side = 4;
    target = j;
    if (e < 0 && w->ub[j] < inf) {
      act = FIXUP;
    } else if (e > 0 && w->lb[j] > -inf) {
      act = FIXLO;
    } else if (ck > g - PRE_ZERO) {
      act = MERGE;
    } else if (ck < g - 100.0 * otol && std::fabs(sj) > 1e-9) {
      act = UNBD;
    }
  } else if (std::fabs(cj - f) < PRE_ZERO) {
    act = MERGE;
  }
  if (act == NONE) return 0;
  if (act == UNBD) {
    w->infcol = j;
    w->infcol2 = k;
    return PRE_UNBOUNDED;
  }
  if (act == FIXUP || act == FIXLO) {
    const int rc = prefixcolcmp(env, w, target, 1, act == FIXUP ? w->ub[target] : w->lb[target],
                                inf);
    if (rc != 0) return rc;
    // The fixing relied on the remaining column being free on this side. A finite bound there is
    // moved past the implied one, so that it does not bind in place of the rows.
    if (side == 1) loosen(j, true, ljm);
    if (side == 2) loosen(j, false, ujm);
    if (side == 3) loosen(k, true, lkm);
    if (side == 4) loosen(k, false, ukm);
    return 0;
  }
  if (w->precrush != 0) return 0;
  const int rc = prerec04b(env, w, j, k, e);
  if (rc != 0) return rc;
  // a + e b with an infinite bound kept infinite (its sign taken through e).
  auto add = [&](double a, double b) {
    const bool binf = b <= -inf || b >= inf;
    // A negative e flips the sign of an infinite bound: e = -0.5 turns an upper bound of inf into
    // -inf.
    const double t = binf ? ((e > 0) == (b > 0) ? inf : -inf) : e * b;
    if (a <= -inf || t <= -inf) return -inf;
    if (a >= inf || t >= inf) return inf;
    return a + t;
  };
  const double lj = w->lb[j];
  const double uj = w->ub[j];
  const double lk = w->lb[k];
  const double uk = w->ub[k];
  // The merged variable is x_j + e x_k, so a negative e takes k's opposite bound. With e = -0.5, j
  // in [0, 4] and k in [0, 2] the new range is [-1, 4].
  const double nl = e > 0 ? add(lj, lk) : add(lj, uk);
  const double nu = e > 0 ? add(uj, uk) : add(uj, lk);
  // Moving k to [0, 0] takes its share out of the row activities, after which j takes on the
  // merged range. Both updates go through the column entries, so they must run before k's are
  // deleted below.
  preactbndupdc(w, k, lk, uk, 0.0, 0.0, inf);
  preactbndupdc(w, j, lj, uj, nl, nu, inf);
  w->lb[j] = nl;
  w->ub[j] = nu;
  premarkcol(w->chgq, j);
  // Merging requires ck to match e cj, so j's cost already covers k's part.
  w->obj[k] = 0.0;
  premarkcolrows(w->chgq, w, k);
  lpcolvisit(w, k, [&](int64_t pos, int32_t i, double) {
    // Only the column list is cleared. The row lists still name k, and visits skip it there
    // because of the count set below.
    w->ccolind[pos] = -1;
    --w->rowcnt[i];
  });
  w->colcnt[k] = PRE_COLEMPTY;
  w->ccollen[k] = 0;
  return 0;
}

}  // namespace zelvon
