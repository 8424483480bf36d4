// The integral form of a model row for the residue separators.
#include "mip/separators/sepintrow.h"

#include <cmath>

#include "env/params/params.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"

namespace zelvon {

void sepintegralround(const double *lb, std::vector<int32_t> &ind, std::vector<double> &val,
                      double *b) {
  double shift = 0.0;
  for (size_t t = 0; t < ind.size(); ++t) {
    if (lb[ind[t]] != 0.0) shift += val[t] * lb[ind[t]];
  }
  size_t q = 0;
  double back = 0.0;
  for (size_t t = 0; t < ind.size(); ++t) {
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

namespace {

// Keeps the candidate x_j >= c x_z + d (lower, sign 1) or x_j <= c x_z + d (upper, sign -1) when
// it is tighter at x than what the slot holds.
void offer(std::vector<sepvarbound> &slot, int32_t j, int32_t z, double c, double d,
           const double *x, double sign) {
  if (!std::isfinite(c) || !std::isfinite(d) || std::fabs(c) > SEPINT_MAXCOEF ||
      std::fabs(d) > SEPINT_MAXCOEF) {
    return;
  }
  sepvarbound &v = slot[j];
  const double val = c * x[z] + d;
  if (v.z < 0 || sign * (val - (v.c * x[v.z] + v.d)) > 0.0) v = {z, c, d};
}

}  // namespace

void sepvarbounds(const mipsearch *search, const double *x, const double *lb, const double *ub,
                  std::vector<sepvarbound> *vlbP, std::vector<sepvarbound> *vubP) {
  const mipprob &p = search->prob;
  std::vector<sepvarbound> &vlb = *vlbP;
  std::vector<sepvarbound> &vub = *vubP;
  vlb.assign(static_cast<size_t>(p.n), sepvarbound{});
  vub.assign(static_cast<size_t>(p.n), sepvarbound{});
  // Two-term rows a x + b y <= r (both ways for an equality) over a continuous x and an integer
  // y: x <= r/a - (b/a) y for a > 0, x >= r/a - (b/a) y for a < 0.
  for (int32_t i = 0; i < p.m; ++i) {
    if (p.rbeg[i + 1] - p.rbeg[i] != 2) continue;
    for (int side = 0; side < 2; ++side) {
      const int32_t jx = p.rind[p.rbeg[i] + side];
      const int32_t jy = p.rind[p.rbeg[i] + 1 - side];
      if (p.vtype[jx] != 'C' || p.vtype[jy] == 'C' || lb[jy] < SEPINT_MINLB) continue;
      for (double sg = 1.0; sg >= -1.0; sg -= 2.0) {
        if (sg < 0.0 && p.sense[i] != '=') break;
        const double a = sg * p.rval[p.rbeg[i] + side];
        const double b = sg * p.rval[p.rbeg[i] + 1 - side];
        const double r = sg * p.rhs[i];
        if (std::fabs(a) < 1e-9) continue;
        if (a > 0.0) {
          offer(vub, jx, jy, -b / a, r / a, x, -1.0);
        } else {
          offer(vlb, jx, jy, -b / a, r / a, x, 1.0);
        }
      }
    }
  }
  // Implications z = v => x <= a (or >= a) in their linear forms over the global bound.
  const mipimpliclist *impl = search->impl;
  if (impl != nullptr && impl->colbeg != nullptr) {
    for (int32_t j = 0; j < p.n; ++j) {
      if (p.vtype[j] != 'C') continue;
      for (int32_t q = impl->colbeg[j]; q < impl->colbeg[j + 1]; ++q) {
        const mipimplic &e = impl->list[q];
        const int32_t z = e.binary;
        if (e.col != j || lb[z] != 0.0 || ub[z] != 1.0) continue;
        const double a = e.bound;
        if (e.sense == '<') {
          const double u = ub[j];
          if (std::fabs(u) >= MIP_BNDINFTEST || !(a < u)) continue;
          if (e.value == 1) offer(vub, j, z, a - u, u, x, -1.0);
          else offer(vub, j, z, u - a, a, x, -1.0);
        } else {
          const double l = lb[j];
          if (std::fabs(l) >= MIP_BNDINFTEST || !(a > l)) continue;
          if (e.value == 1) offer(vlb, j, z, a - l, l, x, 1.0);
          else offer(vlb, j, z, l - a, a, x, 1.0);
        }
      }
    }
  }
  // Only bounds tighter at x than the plain ones are of use.
  for (int32_t j = 0; j < p.n; ++j) {
    if (vlb[j].z >= 0 && !(vlb[j].c * x[vlb[j].z] + vlb[j].d > lb[j] + 1e-6)) vlb[j].z = -1;
    if (vub[j].z >= 0 && !(vub[j].c * x[vub[j].z] + vub[j].d < ub[j] - 1e-6)) vub[j].z = -1;
  }
}

bool sepintegralform(const mipprob &p, int32_t m, int32_t s, const double *lb, const double *ub,
                     std::vector<int32_t> &pos, double *ops, std::vector<int32_t> *indP,
                     std::vector<double> *valP, double *bP, const sepvarbound *vlb,
                     const sepvarbound *vub, ZLVenv *env, workctr *work) {
  std::vector<int32_t> &ind = *indP;
  std::vector<double> &val = *valP;
  ind.clear();
  val.clear();
  const int32_t i = s < m ? s : s - m;
  const double mult = s < m ? 1.0 : -1.0;
  if (s >= m && p.sense[i] != '=') return false;
  double b = mult * p.rhs[i];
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
  for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && usable; ++q) {
    const int32_t j = p.rind[q];
    const double a = mult * p.rval[q];
    if (a == 0.0) continue;
    if (p.vtype[j] == 'C') {
      // a x >= a (c z + d) on the side that weakens the row: the row holds with c z + d in
      // place of x.
      const sepvarbound *vb = a > 0 ? (vlb != nullptr ? &vlb[j] : nullptr)
                                    : (vub != nullptr ? &vub[j] : nullptr);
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
  for (int32_t j : ind) pos[j] = -1;
  *ops += 10.0 * static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
  if (!usable || !std::isfinite(b) || std::fabs(b) >= MIP_BNDINFTEST) return false;
  if (env != nullptr && env->par[P_ZELV_PAR_MIPCOESTRENGTH].i != 0 && !ind.empty()) {
    int32_t cnt = static_cast<int32_t>(ind.size());
    int32_t changed = 0;
    if (cutcoeftighten(env, &cnt, ind.data(), val.data(), &b, lb, ub, p.vtype,
                       env->par[P_ZELV_PAR_PREPOWER].i, 1, &changed, work) != 0) {
      return false;
    }
    ind.resize(static_cast<size_t>(cnt));
    val.resize(static_cast<size_t>(cnt));
    if (ind.empty()) return false;
  }
  for (size_t t = 0; t < ind.size(); ++t) {
    if (std::fabs(val[t]) > SEPINT_MAXCOEF || lb[ind[t]] < SEPINT_MINLB) return false;
  }
  sepintegralround(lb, ind, val, &b);
  *bP = b;
  return !ind.empty();
}

}  // namespace zelvon
