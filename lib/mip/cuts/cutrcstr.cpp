// Reduced-cost strengthening and integer scaling of <= rows on their way into the cut pool.
//
// With the root LP's value z, its reduced costs d and the cutoff c, every point better than the
// cutoff satisfies sum over columns of |d_j| times the distance of x_j from the LP bound d_j
// prices (lower for d_j > 0, upper for d_j < 0) <= gap = c - z. Within that budget a row's
// activity can reach less than over the whole box, which lets the steps below drop entries,
// lower the rhs and change binary coefficients.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "mip/cuts/cutcoef.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// One unit in the last place below 1e-4 and 1e-5.
constexpr double TOL4 = 9.999999999999999e-05;
constexpr double TOL5 = 9.999999999999999e-06;

void charge(workctr *work, double entries, double factor) {
  if (work != nullptr) workadd(work, entries * factor * work->rate);
}

bool nearint(double v) { return std::fabs(v - std::floor(v + 0.5)) <= 1e-10; }

}  // namespace

int cutrcstrengthenrow(ZLVenv *, int32_t *countP, int32_t *ind, double *val, double *rhsP,
                       const double *lb, const double *ub, double gap, const char *types,
                       const double *rc, int32_t *changedP, workctr *work) {
  int32_t changed = 0;
  int32_t n = *countP;
  double rhs = *rhsP;
  auto done = [&]() {
    *countP = n;
    *rhsP = rhs;
    if (changedP != nullptr) *changedP = changed;
    return 0;
  };
  if (n < 2) return done();
  const double x = gap;
  auto maxact = [&]() { return -minactivity(n, ind, val, lb, ub, work, -1.0); };
  // Part A: entries small against the deficit drop when the entries that oppose them cannot
  // make up the deficit within the gap.
  if (x >= TOL4) {
    const double F = rhs - maxact();
    if (!(F > -0.001 || F < -1e8)) {
      const double D = -F;
      double Tb = 0.0;
      double Ts = 0.0;
      double R = 0.0;
      std::vector<int32_t> opp;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = ind[k];
        const double a = val[k];
        const double d = rc[j];
        const double w = ub[j] - lb[j];
        const bool small = types[j] == 'C' || std::fabs(a) < D - 1e-6;
        if (!small) {
          if (a * d > 0) Tb += std::fabs(w * d);
        } else if ((a > 0 && d < -1e-6) || (a < 0 && d > 1e-6)) {
          opp.push_back(k);
          Ts += std::fabs(w * d);
        } else {
          R += std::fabs(w * a);
        }
      }
      charge(work, n, 6.0);
      const bool stop = opp.empty() || (Tb <= x + TOL4 && R >= D - TOL4) || Ts + Tb <= x + 1e-6;
      if (!stop) {
        std::stable_sort(opp.begin(), opp.end(), [&](int32_t p, int32_t q) {
          return std::fabs(rc[ind[p]] / val[p]) < std::fabs(rc[ind[q]] / val[q]);
        });
        for (size_t i = 0; i < opp.size() && Tb < x - 1e-10; ++i) {
          const int32_t k = opp[i];
          const int32_t j = ind[k];
          const double ad = std::fabs(rc[j]);
          const double t = std::min((x - Tb) / ad, ub[j] - lb[j]);
          R += std::fabs(val[k]) * t;
          Tb += t * ad;
        }
        if (R + F < -TOL4) {
          int32_t q = 0;
          for (int32_t k = 0; k < n; ++k) {
            const int32_t j = ind[k];
            const double a = val[k];
            if (types[j] == 'C' || std::fabs(a) < D - 1e-6) {
              rhs -= a > 0 ? a * ub[j] : a * lb[j];
              continue;
            }
            ind[q] = j;
            val[q] = a;
            ++q;
          }
          n = q;
          changed = 1;
        }
      }
    }
  }
  // Part B: the largest activity any point within the gap reaches, read from the two entries
  // whose moves away from their LP bound buy the most activity per unit of reduced cost.
  {
    const double F = rhs - maxact();
    if (F >= -1e8 && F <= -1e-6) {
      double S = 0.0;
      bool integ = true;
      double bd = 1e100, ba = 1.0, brange = 0.0;
      double sd = 1e100, sa = 1.0;
      bool seen = true;
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = ind[k];
        const double a = val[k];
        const double d = rc[j];
        const double w = ub[j] - lb[j];
        if (w <= 1e-10) {
          S += a * (lb[j] + ub[j]) / 2.0;
          continue;
        }
        if (types[j] == 'C' || !nearint(a)) integ = false;
        double bound;
        if ((a > 0 && d < 1e-6) || (a < 0 && d > -1e-6)) {
          bound = a > 0 ? ub[j] : lb[j];
        } else {
          bound = a > 0 ? lb[j] : ub[j];
          const double q = std::fabs(d / a);
          if (q < bd / ba) {
            sd = bd;
            sa = ba;
            bd = std::fabs(d);
            ba = std::fabs(a);
            brange = w;
          } else if (q < sd / sa) {
            sd = std::fabs(d);
            sa = std::fabs(a);
          }
        }
        if (std::fabs(bound) >= 1e8) {
          seen = false;
          break;
        }
        S += a * bound;
      }
      charge(work, n, 6.0);
      if (seen && sd < 1e100 && S < rhs - TOL4) {
        const double t = std::min(x / bd, brange);
        const double L = (x - t * bd) * sa / sd + ba * t + S;
        if (L < rhs - TOL4) {
          rhs = integ ? std::floor(L + TOL5) : L;
          changed = 1;
        }
      }
    }
  }
  // Part C: binary coefficients lifted by what the gap leaves the other entries.
  if (n >= 2) {
    double Fp = rhs;
    double J = 0.0;
    std::vector<int32_t> cand;
    for (int32_t k = 0; k < n; ++k) {
      const int32_t j = ind[k];
      const double a = val[k];
      const double d = rc[j];
      double g;
      if (std::fabs(d) <= 1e-6) {
        g = a > 0 ? ub[j] : lb[j];
      } else if (ub[j] <= lb[j] + 1e-10) {
        g = lb[j];
      } else {
        g = d > 0 ? lb[j] : ub[j];
        if (d * a > 0) {
          cand.push_back(k);
        } else if (types[j] != 'C' && ub[j] - lb[j] == 1.0) {
          J = std::max(J, std::fabs(a));
        }
      }
      Fp -= g * a;
    }
    charge(work, static_cast<double>(cand.size()) * 2.0 + 4.0 * n, 1.0);
    if (!cand.empty() && Fp - J < -1e-6) {
      std::stable_sort(cand.begin(), cand.end(), [&](int32_t p, int32_t q) {
        return std::fabs(val[p] / rc[ind[p]]) > std::fabs(val[q] / rc[ind[q]]);
      });
      charge(work, static_cast<double>(cand.size()), 5.0);
      bool integ = Fp - std::floor(Fp + 1e-10) <= 1e-10;
      for (int32_t k = 0; k < n && integ; ++k) {
        if (types[ind[k]] == 'C' || val[k] - std::floor(val[k] + 1e-10) > 1e-10) integ = false;
      }
      for (int32_t k = 0; k < n; ++k) {
        const int32_t j = ind[k];
        const double a = val[k];
        const double d = rc[j];
        if (types[j] == 'C' || ub[j] - lb[j] != 1.0 || !(std::fabs(d) > 1e-6) || !(d * a < 0) ||
            !(Fp - std::fabs(a) < -1e-6)) {
          continue;
        }
        double h = -std::fabs(a);
        double B = x - std::fabs(d);
        for (const int32_t c : cand) {
          const int32_t jc = ind[c];
          const double dc = std::fabs(rc[jc]);
          const double t = std::min(B / dc, ub[jc] - lb[jc]);
          h += std::fabs(val[c]) * t;
          if (h >= Fp - 1e-6) break;
          B -= t * dc;
          if (B <= 1e-10) break;
        }
        double delta = Fp - h;
        if (integ) delta = std::ceil(delta - 1e-6);
        // At most to zero: an entry whose sign turned would raise the activity when it leaves its
        // LP bound, which the lifting of the later entries (reading the movers listed above)
        // does not count.
        delta = std::min(delta, std::fabs(a));
        if (delta > TOL4) {
          if (d <= 0) {
            val[k] -= delta;
            rhs -= delta * ub[j];
          } else {
            val[k] += delta;
            rhs += delta * lb[j];
          }
          changed = 1;
        }
      }
    }
    int32_t q = 0;
    for (int32_t k = 0; k < n; ++k) {
      if (std::fabs(val[k]) <= 1e-13) continue;
      ind[q] = ind[k];
      val[q] = val[k];
      ++q;
    }
    if (q < n) changed = 1;
    n = q;
    charge(work, n, 6.0);
  }
  return done();
}

int cutrcstrengthen(ZLVenv *env, mipsearch *search, int32_t *count, int32_t *ind, double *val,
                    double *rhs, int32_t *changed, workctr *work) {
  if (changed != nullptr) *changed = 0;
  mipsearch *main = search->main != nullptr ? search->main : search;
  // A pool search keeps solutions that are not better than the incumbent: nothing may be cut
  // on the incumbent's account then.
  if (main->rootrc == nullptr || main->poolsearchmode >= 2) return 0;
  const double cutoff = mipcutoffval(main);
  if (!(cutoff < 5e99)) return 0;
  const int32_t n = main->prob.n;
  const size_t len = static_cast<size_t>(std::max(n, 1));
  const double *rc = main->rootrc;
  const double *lb = rc + 2 * len;
  const double *ub = rc + 3 * len;
  return cutrcstrengthenrow(env, count, ind, val, rhs, lb, ub, cutoff - main->rootrcz,
                            main->prob.vtype, rc, changed, work);
}

void cutintscale(int32_t count, const int32_t *ind, double *val, double *rhs, const char *types,
                 int32_t *scaled) {
  *scaled = 0;
  if (count < 2) return;
  for (int32_t k = 0; k < count; ++k) {
    if (types[ind[k]] == 'C') return;
  }
  const double g = realgcdarray(count, val);
  if (g == 0.0 || g == 1.0 || g >= 100.0 || g <= 0.01) return;
  const double inv = 1.0 / g;
  bool allint = true;
  for (int32_t k = 0; k < count; ++k) {
    double v = val[k] * inv;
    const double r = std::floor(v + 0.5);
    if (std::fabs(v - r) <= 1e-10) {
      v = r;
    } else {
      allint = false;
    }
    val[k] = v;
  }
  *rhs = *rhs / g;
  if (allint) *rhs = std::floor(*rhs + TOL4);
  *scaled = 1;
}

}  // namespace zelvon
