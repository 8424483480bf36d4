// The integral form of a model row for the residue separators.
#include "mip/separators/sepintrow.h"

#include <cmath>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"

namespace zelvon {

// Turns a model row, or another row given as entries, into a "<=" row with integral coefficients
// over integer columns. sepintegralform picks the row and its sign and hands it to sepintegralrow,
// which removes the continuous columns, optionally tightens the coefficients and ends in
// sepintegralround. sepvbpairbounds prepares the variable bounds that sepintegralrow may
// substitute, so it has to run before a call that passes them. The caller's pos array is shared
// scratch and must hold -1 for every column on entry.
void sepintegralround(const double *lb, std::vector<int32_t> &ind, std::vector<double> &val,
                      double *b) {
  double shift = 0.0;
  for (size_t t = 0; t < ind.size(); ++t) {
    if (lb[ind[t]] != 0.0) shift += val[t] * lb[ind[t]];
  }
  size_t q = 0;
  double back = 0.0;
  for (size_t t = 0; t < ind.size(); ++t) {
    // The small slack keeps a coefficient such as 2.99999999999 from falling to 2. With 2.7x +
    // 0.4y <= 7.5, x >= 1 and y >= 0, the shift is 2.7, y drops out, and the result is 2x <=
    // floor(4.8001) + 2 = 6.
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

void sepvbpairbounds(const mipsearch *search, const int32_t *vblo, const int32_t *vbup,
                     std::vector<sepvarbound> *vlbP, std::vector<sepvarbound> *vubP) {
  const mipprob &p = search->prob;
  vlbP->assign(static_cast<size_t>(p.n), sepvarbound{});
  vubP->assign(static_cast<size_t>(p.n), sepvarbound{});
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C') continue;
    for (int side = 0; side < 2; ++side) {
      const int32_t *pair = side == 0 ? vblo : vbup;
      if (pair == nullptr || pair[j] < 0) continue;
      sepvarbound v;
      mipimplicget(search, pair[j], &v.z, &v.c, &v.d);
      // A rejected bound leaves the default z = -1, which makes sepintegralrow fall back to the
      // column's plain bound.
      if (v.z < 0 || !std::isfinite(v.c) || !std::isfinite(v.d)) continue;
      (side == 0 ? *vlbP : *vubP)[j] = v;
    }
  }
}

bool sepintegralrow(const mipprob &p, int64_t len, const int32_t *rind, const double *rval,
                    double mult, double b, const double *lb, const double *ub,
                    std::vector<int32_t> &pos, double *ops, std::vector<int32_t> *indP,
                    std::vector<double> *valP, double *bP, const sepvarbound *vlb,
                    const sepvarbound *vub, ZLVenv *env, workctr *work, int *err) {
  std::vector<int32_t> &ind = *indP;
  std::vector<double> &val = *valP;
  ind.clear();
  val.clear();
  bool usable = true;
  auto addint = [&](int32_t j, double a) {
    if (pos[j] < 0) {
      pos[j] = static_cast<int32_t>(ind.size());
      ind.push_back(j);
      val.push_back(a);
    } else {
      val[pos[j]] += a;
    }
  };
  for (int64_t q = 0; q < len && usable; ++q) {
    const int32_t j = rind[q];
    const double a = mult * rval[q];
    if (a == 0.0) continue;
    if (p.vtype[j] == 'C') {
      // a x >= a (c z + d) on the side that weakens the row: the row holds with c z + d in
      // place of x.
      const sepvarbound *vb =
          a > 0 ? (vlb != nullptr ? &vlb[j] : nullptr) : (vub != nullptr ? &vub[j] : nullptr);
      // For example, 2x with x >= 3z + 1 adds 6 to the coefficient of z and takes 2 from b.
      if (vb != nullptr && vb->z >= 0) {
        b -= a * vb->d;
        addint(vb->z, a * vb->c);
        continue;
      }
      const double bd = a > 0 ? lb[j] : ub[j];
      if (std::fabs(bd) >= MIP_BNDINFTEST) {
        usable = false;
      } else {
        b -= a * bd;
      }
      continue;
    }
    addint(j, a);
  }
  // Must come before any return and before the tightening, which may drop columns from ind: here
  // ind still lists every column whose pos was set, even when the loop stopped early.
  for (int32_t j : ind) pos[j] = -1;
  *ops += 10.0 * static_cast<double>(len);
  if (!usable || !std::isfinite(b) || std::fabs(b) >= MIP_BNDINFTEST) return false;
  if (env != nullptr && env->par[P_ZELV_PAR_MIPCOESTRENGTH].i != 0 && !ind.empty()) {
    int32_t cnt = static_cast<int32_t>(ind.size());
    int32_t changed = 0;
    const int rc = cutcoeftighten(env, &cnt, ind.data(), val.data(), &b, lb, ub, p.vtype,
                                  env->par[P_ZELV_PAR_PREPOWER].i, 1, &changed, work);
    if (rc != 0) {
      if (err != nullptr) *err = rc;
      return false;
    }
    ind.resize(static_cast<size_t>(cnt));
    val.resize(static_cast<size_t>(cnt));
    if (ind.empty()) return false;
  }
  for (size_t t = 0; t < ind.size(); ++t) {
    // Tested after the tightening because that can change coefficients; it also stops infinite
    // lower bounds from reaching the shift in sepintegralround.
    if (std::fabs(val[t]) > SEPINT_MAXCOEF || lb[ind[t]] < SEPINT_MINLB) return false;
  }
  sepintegralround(lb, ind, val, &b);
  *bP = b;
  return !ind.empty();
}

bool sepintegralform(const mipprob &p, int32_t m, int32_t s, const double *lb, const double *ub,
                     std::vector<int32_t> &pos, double *ops, std::vector<int32_t> *indP,
                     std::vector<double> *valP, double *bP, const sepvarbound *vlb,
                     const sepvarbound *vub, ZLVenv *env, workctr *work, int *err) {
  const int32_t i = s < m ? s : s - m;
  const double mult = s < m ? 1.0 : -1.0;
  // Negating a row that is not an equality would reverse its inequality, so only equality rows
  // supply a second source.
  if (s >= m && p.sense[i] != '=') {
    indP->clear();
    valP->clear();
    return false;
  }
  return sepintegralrow(p, p.rbeg[i + 1] - p.rbeg[i], p.rind + p.rbeg[i], p.rval + p.rbeg[i], mult,
                        mult * p.rhs[i], lb, ub, pos, ops, indP, valP, bP, vlb, vub, env, work,
                        err);
}

}  // namespace zelvon
