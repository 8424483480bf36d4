// Lifted flow cover cuts of one aggregated row.
//
// The row sum a_t v_t <= b is read as a single-node flow set: binary columns are arcs whose
// flow is |a| times the binary, continuous columns with a variable upper bound x <= u y are arcs
// whose flow is |a| x with the binary y as indicator; positive coefficients are inflows,
// negative ones outflows. Every other term is replaced by one of its bounds. A flow cover (a set
// of arcs whose capacities pass the right-hand side by lambda) is chosen by a greedy knapsack
// step, and the arcs outside it are lifted with a piecewise linear function built from the
// prefix sums of the capacities that exceed lambda.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "mip/separators/sepgeneral.h"

namespace zelvon {

namespace {

enum : uint32_t {
  F_BININ = 1,
  F_CONTIN = 2,
  F_BINOUT = 4,
  F_CONTOUT = 8,
  F_ATLB = 16,
  F_ATUB = 32,
  F_PRELIM = 64,
  F_KNAP = 128,
  F_COVER = 256,
};

constexpr uint32_t F_IN = F_BININ | F_CONTIN;
constexpr uint32_t F_OUT = F_BINOUT | F_CONTOUT;

// The lifting function of the cover: prefix sums m of the listed capacities (descending).
struct lifting {
  std::vector<double> m;
  double lambda;
  double d1;
  double mr() const { return m.back(); }
  int32_t r() const { return static_cast<int32_t>(m.size()); }
  // Smallest index with m[i] >= z (the last one when there is none).
  int32_t index(double z) const {
    if (m.size() < 2) return 0;
    const auto it = std::lower_bound(m.begin(), m.end(), z);
    return it == m.end() ? r() - 1 : static_cast<int32_t>(it - m.begin());
  }
  double g(double z) const {
    const double rl = r() * lambda;
    if (z > d1) return mr() - rl - d1;
    if (z > mr() - lambda) return mr() - rl - z;
    const int32_t i = index(z);
    if (z > m[i] - lambda) return m[i] - (i + 1) * lambda - z;
    return -i * lambda;
  }
};

}  // namespace

int sepflowcover(const flowrowin &in, double *cut, double *cutrhs, double *work) {
  const int32_t len = in.len;
  double units = 0.0;
  *cutrhs = 0.0;
  std::fill(cut, cut + in.ncut, 0.0);
  const double inf = in.infinity;
  const double eps = in.eps;
  std::vector<int32_t> pos(static_cast<size_t>(len));
  std::iota(pos.begin(), pos.end(), 0);
  std::vector<uint32_t> flags(static_cast<size_t>(len), 0);
  std::vector<double> flow(static_cast<size_t>(len), 0.0);
  std::vector<double> ind(static_cast<size_t>(len), 0.0);
  std::vector<double> cap(static_cast<size_t>(len), 0.0);
  std::vector<double> score(static_cast<size_t>(len), inf);
  std::vector<double> xc(static_cast<size_t>(len), 0.0);
  std::vector<double> yc(static_cast<size_t>(len), 0.0);
  double b = in.rhs;
  // 1. Arcs first, then the terms replaced by a bound.
  int32_t mm = len;
  int32_t l = 0;
  while (l < mm) {
    units += 8.0;
    const int32_t t = pos[l];
    const double a = in.a[t];
    if (in.kind[t] == 'B') {
      flags[l] = a > 0 ? F_BININ : F_BINOUT;
      cap[l] = std::fabs(a);
      ind[l] = in.x[t];
      flow[l] = in.x[t] * std::fabs(a);
      ++l;
      continue;
    }
    if (in.vbin[t] >= 0) {
      flags[l] = a > 0 ? F_CONTIN : F_CONTOUT;
      cap[l] = in.ub[t] < inf ? in.ub[t] * std::fabs(a) : inf;
      ind[l] = in.yval[t];
      flow[l] = std::fabs(a) * in.x[t];
      ++l;
      continue;
    }
    --mm;
    uint32_t f;
    if (in.lb[t] <= -inf) {
      if (in.ub[t] >= inf) {
        *work += units;
        return 0;
      }
      f = F_ATUB;
    } else if (in.ub[t] >= inf) {
      f = F_ATLB;
    } else {
      f = 2.0 * in.x[t] > in.lb[t] + in.ub[t] ? F_ATUB : F_ATLB;
    }
    b -= (f == F_ATUB ? in.ub[t] : in.lb[t]) * a;
    std::swap(pos[l], pos[mm]);
    std::swap(flags[l], flags[mm]);
    std::swap(flow[l], flow[mm]);
    std::swap(ind[l], ind[mm]);
    std::swap(cap[l], cap[mm]);
    flags[mm] = f;
  }
  int32_t fractional = 0;
  for (int32_t k = 0; k < mm; ++k) {
    const double v = ind[k];
    if (v - std::floor(v + eps) > eps) ++fractional;
  }
  if (mm == 0 || fractional == 0) {
    *work += units;
    return 0;
  }
  // 2. Classification.
  const double big = (1.0 - eps) * inf;
  double bp = b;
  double tot = 0.0;
  for (int32_t k = 0; k < mm; ++k) {
    units += 6.0;
    if ((flags[k] & F_IN) != 0) {
      if (flow[k] > eps && cap[k] < big) {
        score[k] = (1.0 - ind[k]) / cap[k];
        if (flow[k] > ind[k] * cap[k] - eps) {
          flags[k] |= F_PRELIM;
          tot += cap[k];
        } else {
          flags[k] |= F_KNAP;
        }
      }
    } else {
      if (cap[k] > big) {
        flags[k] |= F_COVER;
      } else {
        bp += cap[k];
        if (cap[k] > flow[k]) {
          flags[k] |= F_PRELIM;
          score[k] = ind[k] / cap[k];
          tot += cap[k];
        }
      }
    }
  }
  // 3. Knapsack candidates by flow - indicator * capacity, largest first.
  if (tot < bp + eps) {
    std::vector<int32_t> cand;
    for (int32_t k = 0; k < mm; ++k) {
      if ((flags[k] & F_KNAP) != 0) cand.push_back(k);
    }
    units += 6.0 * mm;
    std::stable_sort(cand.begin(), cand.end(), [&](int32_t u, int32_t v) {
      return flow[u] - ind[u] * cap[u] > flow[v] - ind[v] * cap[v];
    });
    for (int32_t k : cand) {
      units += 4.0;
      if (-(flow[k] - ind[k] * cap[k]) > big) {
        *work += units;
        return 0;
      }
      flags[k] |= F_PRELIM;
      tot += cap[k];
      if (tot >= bp + eps) break;
    }
  }
  // 4. The cover: items of score below eps, then the others by increasing score.
  double sum = 0.0;
  std::vector<int32_t> rest;
  for (int32_t k = 0; k < mm; ++k) {
    units += 3.0;
    if ((flags[k] & F_PRELIM) == 0) continue;
    if (score[k] < eps) {
      flags[k] |= F_COVER;
      sum += cap[k];
    } else {
      rest.push_back(k);
    }
  }
  if (sum < bp + eps) {
    std::stable_sort(rest.begin(), rest.end(), [&](int32_t u, int32_t v) { return score[u] < score[v]; });
    for (int32_t k : rest) {
      if (sum >= bp + eps) break;
      units += 3.0;
      flags[k] |= F_COVER;
      sum += cap[k];
    }
  }
  if (sum < bp + eps) {
    *work += units;
    return 0;
  }
  for (int32_t k = 0; k < mm; ++k) {
    if ((flags[k] & F_OUT) != 0) flags[k] ^= F_COVER;
  }
  units += mm;
  // 5. Base coefficients and the capacities for the lifting.
  lifting lf;
  lf.lambda = sum - bp;
  const double lambda = lf.lambda;
  double r = b;
  double outcover = 0.0;
  double dsum = 0.0;
  for (int32_t k = 0; k < mm; ++k) {
    units += 5.0;
    const bool cover = (flags[k] & F_COVER) != 0;
    if ((flags[k] & F_IN) != 0) {
      if (!cover) continue;
      xc[k] = 1.0;
      if (cap[k] > lambda + 1e-10) {
        yc[k] = lambda - cap[k];
        lf.m.push_back(cap[k]);
        r += lambda - cap[k];
      }
    } else if (!cover) {
      dsum += cap[k];
      if (cap[k] > lambda && flow[k] >= lambda * ind[k]) {
        yc[k] = -lambda;
        lf.m.push_back(cap[k]);
      } else {
        xc[k] = -1.0;
      }
    } else {
      r += cap[k];
      outcover += cap[k];
    }
  }
  if (lf.m.empty()) {
    *work += units;
    return 0;
  }
  // 6. Prefix sums of the capacities, largest first.
  std::sort(lf.m.begin(), lf.m.end(), [](double u, double v) { return u > v; });
  for (size_t q = 1; q < lf.m.size(); ++q) lf.m[q] += lf.m[q - 1];
  units += static_cast<double>(lf.m.size());
  lf.d1 = b + outcover + dsum;
  const double mr = lf.mr();
  const double rl = lf.r() * lambda;
  // 7. Lifted coefficients of the arcs outside the cover.
  for (int32_t k = 0; k < mm; ++k) {
    units += 8.0;
    const bool cover = (flags[k] & F_COVER) != 0;
    if ((flags[k] & F_OUT) != 0) {
      if (!cover) continue;
      const double v = lf.g(cap[k]);
      if (v <= -eps) {
        yc[k] = v;
        r += v;
      }
    } else if (!cover && (flags[k] & F_CONTIN) != 0) {
      if (cap[k] > mr - lambda + eps) {
        if (cap[k] < lf.d1 && flow[k] > (mr - rl) * ind[k]) {
          xc[k] = 1.0;
          yc[k] = rl - mr;
        }
      } else {
        const int32_t i = lf.index(cap[k]);
        if (cap[k] > lf.m[i] - lambda && flow[k] > lf.m[i] - (i + 1) * lambda) {
          xc[k] = 1.0;
          yc[k] = (i + 1) * lambda - lf.m[i];
        }
      }
    } else if (!cover && (flags[k] & F_BININ) != 0) {
      yc[k] = -lf.g(cap[k]);
    }
  }
  // 8. Violation at the point, the replaced terms included.
  std::vector<double> tr(static_cast<size_t>(len), 0.0);
  double viol = -r;
  for (int32_t k = 0; k < mm; ++k) viol += xc[k] * flow[k] + yc[k] * ind[k];
  units += 4.0 * mm;
  for (int32_t k = mm; k < len; ++k) {
    units += 10.0;
    const int32_t t = pos[k];
    const double a = in.a[t];
    const bool atlb = flags[k] == F_ATLB;
    const double s = atlb ? in.x[t] - in.lb[t] : in.ub[t] - in.x[t];
    const bool inflow = (a > 0) == atlb;
    if (inflow) {
      tr[k] = in.kind[t] == 'I' ? lf.g(std::fabs(a)) : 0.0;
    } else {
      tr[k] = atlb ? a : -a;
    }
    viol += tr[k] * s;
  }
  if (viol < in.mineff) {
    *work += units;
    return 0;
  }
  // 9. The cut over the terms (slot t) and the indicator binaries (slot of their term).
  for (int32_t k = 0; k < mm; ++k) {
    units += 8.0;
    const int32_t t = pos[k];
    const double a = std::fabs(in.a[t]);
    if ((flags[k] & (F_CONTIN | F_CONTOUT)) != 0) {
      if (std::fabs(xc[k] * a) > 1e-10) cut[t] += xc[k] * a;
      if (std::fabs(yc[k]) > 1e-10) cut[in.vslot[t]] += yc[k];
    } else {
      if (std::fabs(xc[k]) < 1e-10 && std::fabs(yc[k]) < 1e-10) continue;
      cut[t] += xc[k] * a + yc[k];
    }
  }
  for (int32_t k = mm; k < len; ++k) {
    units += 6.0;
    if (std::fabs(tr[k]) < 1e-10) continue;
    const int32_t t = pos[k];
    if (flags[k] == F_ATLB) {
      cut[t] += tr[k];
      r += in.lb[t] * tr[k];
    } else {
      cut[t] -= tr[k];
      r -= in.ub[t] * tr[k];
    }
  }
  // 10. Efficacy.
  double act = 0.0;
  double norm = 0.0;
  for (int32_t q = 0; q < in.ncut; ++q) {
    act += cut[q] * in.cutx[q];
    norm += cut[q] * cut[q];
  }
  units += 4.0 * in.ncut;
  *work += units;
  if (!std::isfinite(act) || (act - r) / std::sqrt(norm + 1e-13) < in.mineff) {
    std::fill(cut, cut + in.ncut, 0.0);
    return 0;
  }
  *cutrhs = r;
  return 1;
}

}  // namespace zelvon
