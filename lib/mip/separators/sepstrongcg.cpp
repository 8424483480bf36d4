// Strong Chvatal-Gomory cuts of one row.
//
// The row sum a_j x_j <= b is first relaxed to sum c_j y_j <= beta over non-negative integers:
// a continuous term leaves at the bound that bounds it from below (for a negative coefficient
// through the column's variable upper bound x_j <= u_j x_z when it has one, which moves a u_j to
// the binary z), and every integer column is measured from its nearer finite bound (y = x - l)
// or complemented against it (y = u - x). Divided by delta > 0 the row reads
// sum (c_j / delta) y_j <= beta / delta with f0 the fractional part of beta / delta; with k the
// integer for which 1 / (k + 1) <= f0 < 1 / k, every integer point of it satisfies
//   sum (floor(c_j / delta) + p_j / (k + 1)) y_j <= floor(beta / delta),
// where p_j = 0 when the fractional part f_j of c_j / delta is at most f0, and otherwise the
// least p in 1 .. k with f_j <= f0 + p (1 - f0) / k. The divisors tried are 1 and the
// coefficients of the integer columns strictly inside their bounds at the point; the cut of
// largest efficacy (violation at the point over its norm) is returned when it exceeds the
// efficacy asked for.
#include "mip/separators/sepstrongcg.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

enum : uint32_t { F_FIXED = 0x1, F_BINARY = 0x2, F_INTEGER = 0x4 };

constexpr double TINY = 1e-10;       // coefficients below it leave the row
constexpr double MINFRAC = 0.01;     // right-hand sides closer to an integer give no cut
constexpr double MAXSCALED = 1e6;    // scaled coefficients beyond it are not trusted
constexpr int32_t MAXDIVISORS = 10;  // divisors tried besides 1
constexpr double DIVISORGAP = 1e-9;  // divisors closer than this (relative) are the same
constexpr double FRACGAP = 1e-9;     // fractions closer than this to a class border are on it

// The strong rounding of one scaled coefficient. A fraction that lies on a class border up to
// the rounding error of the division goes to the lower class: a smaller coefficient of a
// non-negative term keeps the cut valid, a larger one may not.
double strongcoef(double c, double f0, int32_t k) {
  const double fl = std::floor(c);
  const double f = c - fl;
  if (f <= f0 + FRACGAP) return fl;
  int32_t p = 1;
  while (p < k && f > f0 + p * (1.0 - f0) / k + FRACGAP) ++p;
  return fl + static_cast<double>(p) / (k + 1);
}

// The integer k >= 1 with 1 / (k + 1) <= f0 < 1 / k, for 0 < f0 < 1, checked in the arithmetic
// that the rounding uses.
int32_t strongclasses(double f0) {
  int32_t k = std::max(static_cast<int32_t>(std::ceil(1.0 / f0)) - 1, 1);
  while ((k + 1) * f0 < 1.0) ++k;
  while (k > 1 && k * f0 >= 1.0) --k;
  return k;
}

}  // namespace

int sepstrongcg(double rhs, double mineff, double inttol, const mipsearch *s,
                const uint32_t *colflags, int32_t len, const int32_t *idx, const double *dense,
                const double *lb, const double *ub, const double *x, const int32_t *vubbin,
                int32_t n, sepstrongcgscratch &sc, int32_t *outcount, double *outrhs,
                int32_t *outidx, double *outdense, workctr *work) {
  (void)s;
  *outcount = 0;
  *outrhs = 0.0;
  if (len <= 0) return 0;
  double units = 0.0;
  try {
    sc.col.clear();
    sc.coef.clear();
    double beta = rhs;
    std::vector<int32_t> vubterm;
    for (int32_t t = 0; t < len; ++t) {
      const int32_t j = idx[t];
      const double a = dense[j];
      units += 4.0;
      if (std::fabs(a) <= TINY) continue;
      const uint32_t fl = colflags[j];
      if ((fl & F_FIXED) != 0) {
        beta -= a * lb[j];
        continue;
      }
      if ((fl & (F_BINARY | F_INTEGER)) != 0) {
        sc.col.push_back(j);
        sc.coef.push_back(a);
        continue;
      }
      if (a > 0.0) {
        if (lb[j] <= -MIP_BNDINFTEST) return 0;
        beta -= a * lb[j];
        continue;
      }
      const int32_t z = vubbin != nullptr ? vubbin[j] : -1;
      if (z >= 0 && lb[j] >= 0.0 && ub[j] < MIP_BNDINFTEST) {
        vubterm.push_back(t);
        continue;
      }
      if (ub[j] >= MIP_BNDINFTEST) return 0;
      beta -= a * ub[j];
    }
    // a x_j >= a u_j x_z for a < 0 under x_j <= u_j x_z; the binary's term may exist already.
    if (!vubterm.empty()) {
      int32_t top = n;
      for (int32_t j : sc.col) top = std::max(top, j + 1);
      for (int32_t t : vubterm) top = std::max(top, vubbin[idx[t]] + 1);
      if (sc.pos.size() < static_cast<size_t>(top)) sc.pos.resize(static_cast<size_t>(top), -1);
      for (size_t q = 0; q < sc.col.size(); ++q) sc.pos[sc.col[q]] = static_cast<int32_t>(q);
      for (int32_t t : vubterm) {
        const int32_t j = idx[t];
        const int32_t z = vubbin[j];
        const double a = dense[j] * ub[j];
        if (sc.pos[z] >= 0) {
          sc.coef[sc.pos[z]] += a;
        } else {
          sc.pos[z] = static_cast<int32_t>(sc.col.size());
          sc.col.push_back(z);
          sc.coef.push_back(a);
        }
      }
      for (int32_t j : sc.col) sc.pos[j] = -1;
      units += 3.0 * static_cast<double>(vubterm.size() + sc.col.size());
    }
    // Integer terms measured from their nearer finite bound.
    const int32_t k = static_cast<int32_t>(sc.col.size());
    if (k == 0) {
      workcharge(work, units);
      return 0;
    }
    sc.bound.resize(static_cast<size_t>(k));
    sc.upper.resize(static_cast<size_t>(k));
    sc.dist.resize(static_cast<size_t>(k));
    sc.divisors.clear();
    sc.divisors.push_back(1.0);
    for (int32_t q = 0; q < k; ++q) {
      const int32_t j = sc.col[q];
      const double a = sc.coef[q];
      const double l = std::ceil(lb[j] - inttol);
      const double u = std::floor(ub[j] + inttol);
      const bool lfin = lb[j] > -MIP_BNDINFTEST;
      const bool ufin = ub[j] < MIP_BNDINFTEST;
      if (!lfin && !ufin) return 0;
      const bool up = !lfin || (ufin && u - x[j] < x[j] - l);
      sc.upper[q] = up ? 1 : 0;
      sc.bound[q] = up ? u : l;
      sc.dist[q] = up ? u - x[j] : x[j] - l;
      beta -= a * sc.bound[q];
      if (up) sc.coef[q] = -a;
      const double m = std::fabs(a);
      if (m > TINY && sc.dist[q] > inttol && (up ? x[j] - l : u - x[j]) > inttol &&
          static_cast<int32_t>(sc.divisors.size()) <= MAXDIVISORS) {
        bool seen = false;
        for (double d : sc.divisors)
          seen = seen || std::fabs(d - m) <= DIVISORGAP * std::max(1.0, m);
        if (!seen) sc.divisors.push_back(m);
      }
    }
    units += 6.0 * k;
    // The best divisor by efficacy at the point, over the y space (the norm is the same in x).
    double besteff = mineff;
    double bestdelta = 0.0;
    sc.cut.resize(static_cast<size_t>(k));
    for (double delta : sc.divisors) {
      const double bd = beta / delta;
      if (std::fabs(bd) > MAXSCALED) continue;
      const double f0 = bd - std::floor(bd);
      if (f0 < MINFRAC || f0 > 1.0 - MINFRAC) continue;
      const int32_t kk = strongclasses(f0);
      bool usable = true;
      double act = 0.0;
      double norm = 0.0;
      for (int32_t q = 0; q < k && usable; ++q) {
        const double c = sc.coef[q] / delta;
        if (std::fabs(c) > MAXSCALED) {
          usable = false;
          break;
        }
        const double g = strongcoef(c, f0, kk);
        act += g * sc.dist[q];
        norm += g * g;
      }
      units += 4.0 * k;
      if (!usable || norm <= 0.0) continue;
      const double eff = (act - std::floor(bd)) / std::sqrt(norm);
      if (eff > besteff) {
        besteff = eff;
        bestdelta = delta;
      }
    }
    if (bestdelta == 0.0) {
      workcharge(work, units);
      return 0;
    }
    // The chosen cut back over the columns: g y <= r with y = x - l or u - x.
    const double bd = beta / bestdelta;
    const double f0 = bd - std::floor(bd);
    const int32_t kk = strongclasses(f0);
    double r = std::floor(bd);
    int32_t count = 0;
    for (int32_t q = 0; q < k; ++q) {
      const double g = strongcoef(sc.coef[q] / bestdelta, f0, kk);
      if (g == 0.0) continue;
      const int32_t j = sc.col[q];
      const double cj = sc.upper[q] != 0 ? -g : g;
      r += cj * sc.bound[q];
      outidx[count++] = j;
      outdense[j] = cj;
    }
    units += 3.0 * k;
    workcharge(work, units);
    *outcount = count;
    *outrhs = r;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
