/*
 * Provides the number work that other code builds on: primes, pseudo-random numbers, common
 * divisors of integers and reals, and lower bounds on linear and quadratic rows over a box of
 * variable bounds. The row functions are thin entries to two shared loops, which add up one bound
 * per term and treat ACT_NOBOUND as a term without a finite minimum. The divisor functions scale
 * reals to integers where they can and fall back on a tolerant Euclidean algorithm. Nothing is
 * kept between calls except the generator state and work counter that the caller passes in.
 */
#include "runtime/numeric.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t kPrimeTop = 1999999973;     // largest prime nextprime returns for n <= it
constexpr int32_t kPrimeBeyond = 2000000011;  // answer for negative or too large n
constexpr int32_t kIntInfinite = 1999999999;  // integers above count as infinite
// Lies above kIntInfinite, so intgcd returns the other operand; this is what makes it usable as
// padding in gcdtree.
constexpr int32_t kGcdNeutral = 2000000000;

// Tries only divisors of the form 6k - 1 and 6k + 1, so c must not be a multiple of 2 or 3;
// nextprime passes no such number.
bool hasnodivisor(int64_t c) {
  // The floating-point root may be off by one, so the two loops move s to the exact integer root.
  auto s = static_cast<int64_t>(std::sqrt(static_cast<double>(c)));
  while (s * s > c) --s;
  while ((s + 1) * (s + 1) <= c) ++s;
  for (int64_t d = 5; d <= s; d += 6) {
    if (c % d == 0 || c % (d + 2) == 0) return false;
  }
  return true;
}

bool nearinteger(double y, double tol) { return std::fabs(y - std::floor(y + 0.5)) <= tol; }

// Every |v| * scale lies within tol of an integer.
bool allnearinteger(int32_t n, const double *values, double scale, double tol) {
  for (int32_t k = 0; k < n; ++k) {
    if (!nearinteger(std::fabs(values[k]) * scale, tol)) return false;
  }
  return true;
}

// floor(|v| * x + 0.5), with values beyond the int32 range counted as infinite.
int32_t roundscaled(double v, double x) {
  double r = std::floor(std::fabs(v) * x + 0.5);
  // The comparison comes before the cast because converting a double beyond the int32 range is
  // undefined.
  return r >= kGcdNeutral ? kGcdNeutral : static_cast<int32_t>(r);
}

void chargeticks(workctr *wc, double ticks) {
  if (wc != nullptr && ticks > 0) workadd(wc, ticks * workrate(wc));
}

// s + t, moved down by one rounding step when the sum was not exact.
double addsafe(double s, double t) {
  double r = s + t;
  // Subtracting the larger operand from the sum gives back the smaller one only if nothing was
  // rounded away. For 1e16 + 1 the sum is 1e16, the difference is 0 instead of 1, and the result
  // moves down.
  bool exact = std::fabs(s) >= std::fabs(t) ? t == r - s : s == r - t;
  return exact ? r : rounddown(r);
}

double add(double s, double t, bool safe) { return safe ? addsafe(s, t) : s + t; }

// Minimal activity; -1e100 as soon as a term is unbounded. Charges the entries processed.
double rowminact(int32_t nlin, const int32_t *idx, const double *val, int32_t nq,
                 const int32_t *qrow, const int32_t *qcol, const double *qval, const double *lb,
                 const double *ub, workctr *wc, double x, bool safe) {
  double s = 0.0;
  for (int32_t k = 0; k < nlin; ++k) {
    // The factor x scales the whole row: with x = -1 the result is minus the maximal activity of
    // the row.
    double t = termbound(idx[k], lb, ub, val[k] * x, ACT_INFBOUND);
    if (t <= ACT_NOBOUND) {
      chargeticks(wc, 3.0 * (k + 1));
      return ACT_NOBOUND;
    }
    s = add(s, t, safe);
  }
  chargeticks(wc, 3.0 * nlin);
  for (int32_t k = 0; k < nq; ++k) {
    double t = qtermbound(qrow[k], qcol[k], lb, ub, qval[k] * x, ACT_INFBOUND);
    if (t <= ACT_NOBOUND) {
      chargeticks(wc, 7.0 * (k + 1));
      return ACT_NOBOUND;
    }
    s = add(s, t, safe);
  }
  chargeticks(wc, 7.0 * nq);
  return s;
}

// Sum of the finite minimal terms and the number of unbounded ones.
double rowactcount(int32_t nlin, const int32_t *idx, const double *val, int32_t nq,
                   const int32_t *qrow, const int32_t *qcol, const double *qval, const double *lb,
                   const double *ub, int32_t *count, double x, workctr *wc, bool safe) {
  // With a count of 0 the sum is the minimal activity. With a count of 1 it bounds the rest of the
  // row without its one unbounded term.
  double s = 0.0;
  int32_t infinite = 0;
  for (int32_t k = 0; k < nlin; ++k) {
    double t = termbound(idx[k], lb, ub, val[k] * x, ACT_INFBOUND);
    if (t <= ACT_NOBOUND) {
      ++infinite;
    } else {
      s = add(s, t, safe);
    }
  }
  chargeticks(wc, 3.0 * nlin);
  for (int32_t k = 0; k < nq; ++k) {
    double t = qtermbound(qrow[k], qcol[k], lb, ub, qval[k] * x, ACT_INFBOUND);
    if (t <= ACT_NOBOUND) {
      ++infinite;
    } else {
      s = add(s, t, safe);
    }
  }
  chargeticks(wc, 7.0 * nq);
  *count = infinite;
  return s;
}

}  // namespace

int32_t nextprime(int32_t n) {
  if (n < 0) return kPrimeBeyond;
  if (n <= 1) return n;
  if (n <= 3) return 3;
  if (n > kPrimeTop) return kPrimeBeyond;
  // Primes above 3 have the form 6k - 1 or 6k + 1, so only these are tried. For n = 24, k starts
  // at 4: 23 is too small, 25 is divisible by 5, and k = 5 gives 29.
  for (int64_t k = (static_cast<int64_t>(n) + 5) / 6;; ++k) {
    for (int64_t c : {6 * k - 1, 6 * k + 1}) {
      if (c > kPrimeTop) return kPrimeTop;
      if (c < n) continue;
      if (hasnodivisor(c)) return static_cast<int32_t>(c);
    }
  }
}

int32_t rngint(uint64_t *state) {
  *state = *state * 0x5851f42d4c957f2dULL + 0x14057b7ef767814fULL;
  // The low bits of such a generator repeat after short periods, so only the upper half of the
  // state is used.
  auto h = static_cast<uint32_t>(*state >> 32);
  uint32_t y = h ^ (h >> 11);
  y ^= (y << 7) & 0x9d2c5680U;
  y ^= (y << 15) & 0xefc60000U;
  // The shifted part reaches only the low 14 bits, so the sign bit stays clear and the result lies
  // in 0 .. 2147483647.
  return static_cast<int32_t>((y & 0x7fffffffU) ^ (y >> 18));
}

// Scaling by a power of two is exact, and the result lies in [0, 1).
double rngdbl(uint64_t *state) { return std::ldexp(static_cast<double>(rngint(state)), -31); }

double maxabsarray(int32_t n, const double *values) {
  double m = 0.0;
  for (int32_t k = 0; k < n; ++k) m = std::max(m, std::fabs(values[k]));
  return m;
}

// Zero absorbs here, unlike in the usual definition: one zero operand makes the result 0. For 12
// and 18 the remainders are 12, 6 and 0, which leaves 6.
int32_t intgcd(int32_t a, int32_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kIntInfinite) return b;
  if (b > kIntInfinite) return a;
  if (std::min(a, b) < 0) return std::max(a, b);
  while (b != 0) {
    int32_t r = a % b;
    a = b;
    b = r;
  }
  return a;
}

double realgcd(double a, double b) {
  double fa = std::fabs(a);
  double fb = std::fabs(b);
  if (fa < 1e-10 || fb < 1e-10) return 0.0;
  if (fa >= 1e100) return fb;
  if (fb >= 1e100) return fa;
  double c = std::max(fa, fb);
  double e = std::min(fa, fb);
  while (e > 1e-10) {
    // Rounding can leave a remainder larger than its divisor; the values then have no usable
    // common divisor.
    if (c < e) return 0.0;
    // The small addend lets a quotient just below an integer count as that integer. 0.3 / 0.1
    // evaluates slightly below 3; without it the step would leave a false remainder near 0.1.
    double k = std::floor((c + 1e-10) / e);
    double r = c - k * e;
    c = e;
    e = std::max(r, 0.0);
  }
  return c < 1e-9 ? 0.0 : c;
}

// The tolerance grows with x because scaling magnifies the error in the values by the same factor.
int intmultcheck(int32_t n, const double *values, double x) {
  return allnearinteger(n, values, x, std::max(x, 1.0) * 1e-10) ? 1 : 0;
}

double intgcdscaled(int32_t n, const double *values, double x) {
  if (n < 1) return 0.0;
  int32_t g = roundscaled(values[0], x);
  for (int32_t k = 1; k < n && g != 1; ++k) g = intgcd(g, roundscaled(values[k], x));
  return g / x;
}

// Looks for p/q with x - p/q within [lower, upper], where lower <= 0 <= upper, and leaves *p and
// *q untouched when it returns 0. For x = 0.75 with narrow limits the convergents are 0/1, 1/1 and
// 3/4.
int ratapprox(int64_t qmax, int64_t *p, int64_t *q, double x, double lower, double upper) {
  // A continued-fraction expansion whose denominators grow at least like the Fibonacci numbers
  // exceeds any int64 qmax well within this many terms.
  constexpr int kMaxTerms = 100;
  double g = 0.5 * std::min(-lower, upper);
  double a = std::floor(x + g);
  double pc = a, qc = 1.0;
  double pp = 1.0, qp = 0.0;
  double t = x;
  for (int term = 0; term < kMaxTerms; ++term) {
    double d = x - pc / qc;
    // Besides the convergent itself, the fraction one numerator step towards x is tried, which may
    // fit with a smaller denominator.
    double r = d >= 0 ? (pc + 1.0) / qc : (pc - 1.0) / qc;
    double dr = x - r;
    bool rinside = dr >= lower && dr <= upper;
    double pres = 0.0;
    bool found = false;
    if (d >= lower && d <= upper) {
      pres = pc;
      found = true;
    } else if (d < lower && rinside) {
      pres = pc - 1.0;
      found = true;
    } else if (d > upper && rinside) {
      pres = pc + 1.0;
      found = true;
    }
    if (found) {
      *p = static_cast<int64_t>(pres);
      *q = static_cast<int64_t>(qc);
      return 1;
    }
    double rest = t - a;
    // The expansion ends here, and dividing by the zero rest would give infinity.
    if (rest == 0.0) return 0;
    t = 1.0 / rest;
    a = std::floor(t + g);
    double qn = a * qc + qp;
    // Checked before the new convergent is adopted, so an accepted denominator never exceeds qmax
    // beyond the initial 1.
    if (!std::isfinite(qn) || std::fabs(qn) > static_cast<double>(qmax)) return 0;
    double pn = a * pc + pp;
    pp = pc;
    qp = qc;
    pc = pn;
    qc = qn;
  }
  return 0;
}

// Tries the cheap cases first and returns 0 when no common divisor is found or the magnitudes are
// out of range. A zero entry among several also gives 0, since the smallest magnitude is then
// below 1e-5.
double realgcdarray(int32_t n, const double *values) {
  if (n <= 0) return 0.0;
  if (n == 1) return std::fabs(values[0]);
  double t = std::fabs(values[0]);
  double r = t;
  for (int32_t k = 1; k < n; ++k) {
    t = std::max(t, std::fabs(values[k]));
    r = std::min(r, std::fabs(values[k]));
  }
  if (t > 2e9 || r < 1e-5) return 0.0;
  if (t - r <= 1e-10) return r;
  bool multiples = true;
  double rtol = std::max(1.0 / r, 1.0) * 1e-10;
  for (int32_t k = 0; k < n && multiples; ++k) {
    multiples = nearinteger(std::fabs(values[k]) / r, rtol);
  }
  if (multiples) return r;
  // The size test keeps the scaled values within what roundscaled can represent. For 0.5 and 0.75
  // the scaled values are 300 and 450, their divisor is 150, and the result is 0.25.
  if (t * 600.0 <= 2e9 && allnearinteger(n, values, 600.0, 6.000000000000001e-8)) {
    return intgcdscaled(n, values, 600.0);
  }
  // Integers with a smallest magnitude of 1 have already been accepted as multiples of it, so only
  // larger ones get here.
  if (r >= 1.9999999999 && allnearinteger(n, values, 1.0, 1e-10)) {
    return intgcdscaled(n, values, 1.0);
  }
  double g = std::fabs(values[0]);
  for (int32_t k = 1; k < n && g != 0.0; ++k) g = realgcd(g, values[k]);
  if (g <= 1e-10) return 0.0;
  double y = 1.0 / g;
  // Accepts the Euclidean result when its reciprocal is an integer and scales all values to
  // integers, as for g = 1/7 with y = 7.
  if (y - std::floor(y + 1e-11) <= 1e-11 && intmultcheck(n, values, y)) return g;
  int64_t p = 0;
  int64_t q = 0;
  // Replaces g by a nearby fraction to remove rounding left by the Euclidean steps. Requiring p >
  // 0 keeps the division by p valid.
  if (ratapprox(1000, &p, &q, g, -1e-13, 1e-13) && p > 0 &&
      intmultcheck(n, values, static_cast<double>(q) / static_cast<double>(p))) {
    return static_cast<double>(p) / static_cast<double>(q);
  }
  return 0.0;
}

// Gives each position the common divisor of all the other values: 6, 10, 15 yields 5, 3, 2. If a
// value is not an integer, out stays all zero and the call still succeeds.
int gcdtree(ZLVenv *env, int32_t n, const double *values, double *out, workctr *wc) {
  for (int32_t k = 0; k < n; ++k) out[k] = 0.0;
  if (n <= 0) return 0;
  if (n == 1) {
    out[0] = values[0];
    return 0;
  }
  for (int32_t k = 0; k < n; ++k) {
    double v = std::fabs(values[k]);
    if (std::fabs(v - std::floor(v + 0.5)) > 1e-10) return 0;
  }
  int64_t b = 1;
  while (b < n) b *= 2;
  auto *tree = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * 2 * b));
  if (tree == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Leaves at b .. 2b-1, padded with the neutral value; node k has children 2k and 2k+1.
  for (int64_t k = 0; k < b; ++k) tree[b + k] = k < n ? roundscaled(values[k], 1.0) : kGcdNeutral;
  chargeticks(wc, 2.0 * static_cast<double>(b));
  for (int64_t k = b - 1; k >= 1; --k) tree[k] = intgcd(tree[2 * k], tree[2 * k + 1]);
  chargeticks(wc, static_cast<double>(n));
  // Top down, each node receives the gcd of everything outside its subtree.
  tree[1] = kGcdNeutral;
  for (int64_t k = 1; k < b; ++k) {
    // Both children are read before either is overwritten, because each needs the other's original
    // divisor.
    int32_t left = tree[2 * k];
    int32_t right = tree[2 * k + 1];
    tree[2 * k] = intgcd(tree[k], right);
    tree[2 * k + 1] = intgcd(tree[k], left);
  }
  chargeticks(wc, 2.0 * static_cast<double>(b - 1));
  for (int32_t k = 0; k < n; ++k) out[k] = tree[b + k];
  envfree(env, tree);
  return 0;
}

// A positive coefficient is smallest at the lower bound, a negative one at the upper: 2 with lower
// bound -3 gives -6.
double termbound(int32_t j, const double *lb, const double *ub, double a, double inf) {
  if (a > 0) return lb[j] <= -inf ? ACT_NOBOUND : a * lb[j];
  return ub[j] >= inf ? ACT_NOBOUND : a * ub[j];
}

double sqtermbound(int32_t j, const double *lb, const double *ub, double a, double inf) {
  double l = lb[j];
  // Bounds that cross are treated as the single point l.
  double u = std::max(l, ub[j]);
  double r;
  if (a <= 0) {
    if (l <= -inf || u >= inf) return ACT_NOBOUND;
    // A negative square is smallest at the bound farthest from zero: a = -1 on [-3, 2] gives -9.
    r = a * std::max(l * l, u * u);
  } else if (l >= 0) {
    r = a * (l * l);
  } else if (u < 0) {
    r = a * (u * u);
  } else {
    r = 0.0;
  }
  return r <= -1e20 ? ACT_NOBOUND : r;
}

// A product over a box takes its minimum at a corner, so four products suffice. For a = -2, x_i in
// [1, 3] and x_j in [-1, 4], y lies in [-4, 1], the smallest corner is -12 and the result is -24.
double bilintermbound(int32_t i, int32_t j, const double *lb, const double *ub, double a,
                      double inf) {
  if (a == 0) return 0.0;
  double xi[2] = {lb[i], ub[i]};
  bool xiinf[2] = {lb[i] <= -inf, ub[i] >= inf};
  // y = sign(a) * x_j, so that a * x_i * x_j = |a| * x_i * y.
  double yj[2] = {lb[j], ub[j]};
  bool yjinf[2] = {lb[j] <= -inf, ub[j] >= inf};
  if (a < 0) {
    yj[0] = -ub[j];
    yj[1] = -lb[j];
    std::swap(yjinf[0], yjinf[1]);
  }
  double m = 0.0;
  bool first = true;
  for (int u = 0; u < 2; ++u) {
    for (int v = 0; v < 2; ++v) {
      double c;
      if (!xiinf[u] && !yjinf[v]) {
        c = xi[u] * yj[v];
      } else {
        // A corner at infinity: only the signs matter.
        double sign = (xi[u] > 0 ? 1 : xi[u] < 0 ? -1 : 0) * (yj[v] > 0 ? 1 : yj[v] < 0 ? -1 : 0);
        if (sign < 0) return ACT_NOBOUND;
        // A corner at plus infinity cannot be the minimum.
        if (sign > 0) continue;
        c = 0.0;
      }
      if (first || c < m) m = c;
      first = false;
    }
  }
  // Every corner infinite and positive: the minimum over the box is still positive.
  if (first) return 0.0;
  double r = std::fabs(a) * m;
  return r <= -1e20 ? ACT_NOBOUND : r;
}

// A square needs its own bound because both factors move together: on [-1, 1] the corner products
// would give -1, but the square reaches only 0.
double qtermbound(int32_t i, int32_t j, const double *lb, const double *ub, double a, double inf) {
  return i == j ? sqtermbound(i, lb, ub, a, inf) : bilintermbound(i, j, lb, ub, a, inf);
}

double minactivity(int32_t n, const int32_t *idx, const double *val, const double *lb,
                   const double *ub, workctr *wc, double x) {
  return rowminact(n, idx, val, 0, nullptr, nullptr, nullptr, lb, ub, wc, x, false);
}

// Moves each inexact addition down, so the additions cannot lift the result above the sum of the
// term bounds.
double minactsafe(int32_t n, const int32_t *idx, const double *val, const double *lb,
                  const double *ub, workctr *wc, double x) {
  return rowminact(n, idx, val, 0, nullptr, nullptr, nullptr, lb, ub, wc, x, true);
}

double actfinitecount(int32_t n, const int32_t *idx, const double *val, const double *lb,
                      const double *ub, int32_t *count, double x, workctr *wc) {
  return rowactcount(n, idx, val, 0, nullptr, nullptr, nullptr, lb, ub, count, x, wc, false);
}

double actfinitesafe(int32_t n, const int32_t *idx, const double *val, const double *lb,
                     const double *ub, int32_t *count, double x, workctr *wc) {
  return rowactcount(n, idx, val, 0, nullptr, nullptr, nullptr, lb, ub, count, x, wc, true);
}

double qrowminact(int32_t nlin, const int32_t *idx, const double *val, int32_t nq,
                  const int32_t *qrow, const int32_t *qcol, const double *qval, const double *lb,
                  const double *ub, workctr *wc, double x) {
  return rowminact(nlin, idx, val, nq, qrow, qcol, qval, lb, ub, wc, x, true);
}

double qrowactcount(int32_t nlin, const int32_t *idx, const double *val, int32_t nq,
                    const int32_t *qrow, const int32_t *qcol, const double *qval, const double *lb,
                    const double *ub, int32_t *count, double x, workctr *wc) {
  return rowactcount(nlin, idx, val, nq, qrow, qcol, qval, lb, ub, count, x, wc, true);
}

// Answers 1 when the bounds alone enforce the set, that is, when the members that may be nonzero
// already fit its type.
int sosboundsok(const ZLVmodel *model, int32_t s, const double *lb, const double *ub) {
  const mdldata *data = model->data;
  double tol = model->env->par[P_IntFeasTol].d;
  int32_t first = -1;
  int32_t last = -1;
  int32_t nfree = 0;
  for (int32_t k = data->sosbeg[s]; k < data->sosbeg[s + 1]; ++k) {
    int32_t j = data->sosind[k];
    if (ub[j] > tol || lb[j] < -tol) {
      if (first < 0) first = k;
      last = k;
      ++nfree;
    }
  }
  if (data->sostype[s] == 1) return nfree >= 2 ? 0 : 1;
  // Adjacency follows the stored member order: nonzero candidates at positions 1 and 2 pass, while
  // 1 and 3 fail.
  if (data->sostype[s] == 2) return first >= 0 && last - first > 1 ? 0 : 1;
  return 1;
}

}  // namespace zelvon
