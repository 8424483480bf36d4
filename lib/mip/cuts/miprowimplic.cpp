// Implications of one valid row.
//
// With L the least activity of the row over the bounds, a binary whose term can rise by w (its
// coefficient's magnitude, at the value 1 for a positive coefficient and 0 for a negative one)
// leaves every other column j the room a_j x_j <= rhs - (L - least_j) - w once it takes that
// value. The row holds for every point of the problem, so these bounds are implications of the
// whole search.
#include "mip/cuts/miprowimplic.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Coefficients below this magnitude bound nothing.
constexpr double TINYCOEF = 1e-9;
// Rows with more binary times non-binary pairs than this are not examined.
constexpr int64_t MAXPAIRS = 2000;

// One direction of the row: sign * row <= sign * rhs.
int rowimplics(nodepending **pendP, mipsearch *s, const double *lb, const double *ub,
               const char *types, double rhs, int32_t len, int32_t nonbin, const int32_t *ind,
               const double *val, double sign, workctr *work) {
  const double inttol = s->inttol;
  const double feastol = s->feastol;
  double least = 0.0;  // least activity of the finite terms
  int32_t ninf = 0;
  int32_t infpos = -1;
  double cap = sign * rhs;
  // Least terms of the non-binary entries.
  for (int32_t t = 0; t < nonbin; ++t) {
    const int32_t j = ind[t];
    const double a = sign * val[t];
    const double b = a > 0.0 ? lb[j] : ub[j];
    if (a == 0.0) continue;
    if (std::fabs(b) >= MIP_BNDINFTEST) {
      ++ninf;
      infpos = t;
      continue;
    }
    least += a * b;
  }
  if (ninf > 1) return 0;
  // Binary entries: a complemented literal a (1 - x_c) moves a to the right-hand side.
  for (int32_t t = nonbin; t < len; ++t) {
    const int32_t c = ind[t] >= 0 ? ind[t] : ~ind[t];
    const double a = sign * (ind[t] >= 0 ? val[t] : -val[t]);
    if (ind[t] < 0) cap -= sign * val[t];
    least += std::min(a * lb[c], a * ub[c]);
  }
  if (work != nullptr) workadd(work, 2.0 * len * work->rate);
  int rc = 0;
  for (int32_t q = nonbin; q < len && rc == 0; ++q) {
    const int32_t z = ind[q] >= 0 ? ind[q] : ~ind[q];
    if (!(lb[z] == 0.0 && ub[z] == 1.0)) continue;
    const double a = sign * (ind[q] >= 0 ? val[q] : -val[q]);
    if (std::fabs(a) < TINYCOEF) continue;
    const double w = std::fabs(a);
    const int32_t zval = a > 0.0 ? 1 : 0;
    for (int32_t t = 0; t < nonbin && rc == 0; ++t) {
      const int32_t j = ind[t];
      const double aj = sign * val[t];
      if (std::fabs(aj) < TINYCOEF) continue;
      if (ninf == 1 && t != infpos) continue;
      const double own = ninf == 1 ? 0.0 : aj * (aj > 0.0 ? lb[j] : ub[j]);
      const double room = cap - (least - own) - w;
      const double v = room / aj;
      if (!std::isfinite(v)) continue;
      const bool integral = types[j] != 'C';
      // The row holds within the feasibility tolerance of its activity, which leaves column j
      // feastol / |a_j| beyond v: a small coefficient turns the tolerance into a wider room.
      const double slack = feastol * std::max(1.0, 1.0 / std::fabs(aj));
      if (aj > 0.0) {
        // Rounding errors of the row's arithmetic must not cut a point off: the bound is
        // relaxed by the feasibility tolerance before an integral column is rounded down.
        const double h = integral ? std::floor(v + slack + inttol)
                                  : v + std::max(slack, feastol * std::fabs(v));
        if (h < lb[j] - feastol) continue;
        rc = mipaddimplicbuf(s, pendP, z, zval, j, '<', std::max(h, lb[j]));
      } else {
        const double g = integral ? std::ceil(v - slack - inttol)
                                  : v - std::max(slack, feastol * std::fabs(v));
        if (g > ub[j] + feastol) continue;
        rc = mipaddimplicbuf(s, pendP, z, zval, j, '>', std::min(g, ub[j]));
      }
    }
  }
  if (work != nullptr) {
    workadd(work, static_cast<double>(len - nonbin) * static_cast<double>(nonbin) * work->rate);
  }
  return rc;
}

}  // namespace

int miprowimplics(ZLVenv *env, nodepending **pendP, mipsearch *s, const double *lb,
                  const double *ub, const char *types, double rhs, int32_t len, int32_t nonbin,
                  const int32_t *ind, const double *val, char sense, workctr *work) {
  (void)env;
  if (nonbin <= 0 || nonbin >= len) return 0;
  if (static_cast<int64_t>(len - nonbin) * nonbin > MAXPAIRS) return 0;
  int rc = 0;
  if (sense != '>') rc = rowimplics(pendP, s, lb, ub, types, rhs, len, nonbin, ind, val, 1.0, work);
  if (rc == 0 && sense != '<') {
    rc = rowimplics(pendP, s, lb, ub, types, rhs, len, nonbin, ind, val, -1.0, work);
  }
  return rc;
}

}  // namespace zelvon
