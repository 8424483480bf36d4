// The integral form of a model row for the residue separators.
#include "mip/sepgeneral/sepintrow.h"

#include <cmath>

#include "mip/search/mipprob.h"

namespace zelvon {

// Works in v' = v - lb >= 0, where flooring a coefficient can only lower the left side, then
// writes the bounds back into *b. With lb x = 1, y = 0, leaving SEPINT_DELTA aside, 2.5x + 1.2y <=
// 7.9 gives 2x' + y' <= floor(5.4) = 5, so 2x + y <= 7.
void sepintegralround(const double *lb, std::vector<int32_t> &ind, std::vector<double> &val,
                      double *b) {
  double shift = 0.0;
  for (size_t t = 0; t < ind.size(); ++t) {
    if (lb[ind[t]] != 0.0) shift += val[t] * lb[ind[t]];
  }
  size_t q = 0;
  double back = 0.0;
  for (size_t t = 0; t < ind.size(); ++t) {
    // The tolerance keeps 2.99999999995 at 3 instead of 2.
    const double v = std::floor(val[t] + 1e-10);
    if (v == 0.0) continue;
    ind[q] = ind[t];
    val[q] = v;
    if (lb[ind[t]] != 0.0) back += v * lb[ind[t]];
    ++q;
  }
  ind.resize(q);
  val.resize(q);
  *b = std::floor(*b - shift + SEPINT_DELTA) + back;
}

// Index s < m takes row s as it stands; s >= m takes row s - m negated, which only an equation
// allows. The caller passes pos filled with -1.
bool sepintegralform(const mipprob &p, int32_t m, int32_t s, const double *lb, const double *ub,
                     std::vector<int32_t> &pos, double *ops, std::vector<int32_t> *indP,
                     std::vector<double> *valP, double *bP) {
  std::vector<int32_t> &ind = *indP;
  std::vector<double> &val = *valP;
  ind.clear();
  val.clear();
  const int32_t i = s < m ? s : s - m;
  const double mult = s < m ? 1.0 : -1.0;
  if (s >= m && p.sense[i] != '=') return false;
  double b = mult * p.rhs[i];
  bool usable = true;
  for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && usable; ++q) {
    const int32_t j = p.rind[q];
    const double a = mult * p.rval[q];
    if (a == 0.0) continue;
    // A continuous term moves to the right at its least activity: 3c with c >= 2 lowers b by 6.
    if (p.vtype[j] == 'C') {
      const double bd = a > 0 ? lb[j] : ub[j];
      if (std::fabs(bd) >= MIP_BNDINFTEST) {
        usable = false;
      } else {
        b -= a * bd;
      }
      continue;
    }
    // Repeated columns merge into one entry through pos.
    if (pos[j] < 0) {
      pos[j] = static_cast<int32_t>(ind.size());
      ind.push_back(j);
      val.push_back(a);
    } else {
      val[pos[j]] += a;
    }
  }
  // Reset before the returns below, so pos is all -1 again even for a rejected row.
  for (int32_t j : ind) pos[j] = -1;
  *ops += 10.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
  if (!usable || !std::isfinite(b) || std::fabs(b) >= MIP_BNDINFTEST) return false;
  for (size_t t = 0; t < ind.size(); ++t) {
    if (std::fabs(val[t]) > SEPINT_MAXCOEF || lb[ind[t]] < SEPINT_MINLB) return false;
  }
  sepintegralround(lb, ind, val, &b);
  *bP = b;
  // Rounding may have dropped every term.
  return !ind.empty();
}

}  // namespace zelvon
