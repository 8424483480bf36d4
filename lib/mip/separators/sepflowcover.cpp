// Lifted flow cover cuts of one aggregated row.
//
// The row sum a_t v_t <= b is read as a single-node flow set: binary columns are arcs whose
// flow is |a| times the binary, continuous columns with a variable upper bound x <= u y are arcs
// whose flow is |a| x with the binary y as indicator; positive coefficients are inflows,
// negative ones outflows. Every other term is replaced by one of its bounds. A flow cover (a set
// of arcs whose capacities pass the right-hand side by lambda) is chosen by a greedy knapsack
// step, and the arcs outside it are lifted with a piecewise linear function built from the
// prefix sums of the capacities that exceed lambda.
#include "mip/separators/sepflowcover.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "mip/separators/sepbuild.h"
#include "mip/separators/sepgeneral.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

enum : int32_t {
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

constexpr int32_t F_IN = F_BININ | F_CONTIN;
constexpr int32_t F_OUT = F_BINOUT | F_CONTOUT;
constexpr int32_t F_CONT = F_CONTIN | F_CONTOUT;

// The lifting function of the cover over the prefix sums m[0..r) of the listed capacities
// (largest first).
struct lifting {
  const double *m;
  int32_t r;
  double lambda;
  double d1;
  double mr() const { return m[r - 1]; }
  // Smallest index with m[i] >= z (the last one when there is none).
  int32_t index(double z) const {
    if (r < 2) return 0;
    const double *it = std::lower_bound(m, m + r, z);
    return it == m + r ? r - 1 : static_cast<int32_t>(it - m);
  }
  double g(double z) const {
    const double rl = r * lambda;
    if (z > d1) return mr() - rl - d1;
    if (z > mr() - lambda) return mr() - rl - z;
    const int32_t i = index(z);
    if (z > m[i] - lambda) return m[i] - (i + 1) * lambda - z;
    return -i * lambda;
  }
};

// The builder; returns the work units it spent.
double flowcovercut(int32_t n, int32_t *idx, const double *dense, const double *lb,
                    const double *ub, const double *x, double rhs, double inf, double eps,
                    double mineff, double *flow, double *ind, const char *coltype,
                    const int32_t *vbmap, int32_t *flags, double *cap, double *score, double *xcoef,
                    double *ycoef, double *keys, int32_t *outcount, double *outrhs, int32_t *list,
                    double *outdense) {
  double units = 0.0;
  *outcount = 0;
  *outrhs = 0.0;
  // 1. Arcs first, then the entries replaced by a bound.
  for (int32_t k = 0; k < n; ++k) flags[k] = 0;
  double b = rhs;
  int32_t m = n;
  int32_t l = 0;
  while (l < m) {
    units += 8.0;
    const int32_t c = idx[l];
    const double a = dense[c];
    if (coltype[c] == 'B') {
      flags[l] = a > 0 ? F_BININ : F_BINOUT;
      cap[l] = std::fabs(a);
      ind[l] = x[c];
      flow[l] = x[c] * std::fabs(a);
      ++l;
      continue;
    }
    if (vbmap[c] >= 0) {
      flags[l] = a > 0 ? F_CONTIN : F_CONTOUT;
      cap[l] = ub[c] < inf ? ub[c] * std::fabs(a) : inf;
      ind[l] = x[vbmap[c]];
      flow[l] = std::fabs(a) * x[c];
      ++l;
      continue;
    }
    --m;
    int32_t f;
    if (lb[c] <= -inf) {
      if (ub[c] >= inf) return units;
      f = F_ATUB;
    } else if (ub[c] >= inf) {
      f = F_ATLB;
    } else {
      // A tie goes to the lower bound.
      f = 2.0 * x[c] > lb[c] + ub[c] ? F_ATUB : F_ATLB;
    }
    b -= (f == F_ATUB ? ub[c] : lb[c]) * a;
    std::swap(idx[l], idx[m]);
    flags[m] = f;
  }
  int32_t fractional = 0;
  for (int32_t k = 0; k < m; ++k) {
    if (ind[k] - std::floor(ind[k] + eps) > eps) ++fractional;
  }
  if (m == 0 || fractional == 0) return units;
  // 2. Classification: the preliminary cover, the knapsack candidates, the scores.
  const double big = (1.0 - eps) * inf;
  double bp = b;
  double tot = 0.0;
  for (int32_t k = 0; k < m; ++k) {
    units += 6.0;
    score[k] = inf;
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
    } else if (cap[k] > big) {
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
  // 3. Knapsack candidates by flow - indicator * capacity, largest first, until the
  // preliminary cover passes b'.
  if (tot < bp + eps) {
    int32_t nc = 0;
    for (int32_t k = 0; k < m; ++k) {
      if ((flags[k] & F_KNAP) == 0) continue;
      list[nc] = k;
      keys[nc++] = flow[k] - ind[k] * cap[k];
    }
    units += 6.0 * m;
    sortdbldesci(nc, keys, list);
    for (int32_t q = 0; q < nc; ++q) {
      units += 4.0;
      if (-keys[q] > big) return units;
      const int32_t k = list[q];
      flags[k] |= F_PRELIM;
      tot += cap[k];
      if (tot >= bp + eps) break;
    }
  }
  // 4. The cover: items of score below eps, then the others by increasing score.
  double sum = 0.0;
  int32_t nr = 0;
  for (int32_t k = 0; k < m; ++k) {
    units += 3.0;
    if ((flags[k] & F_PRELIM) == 0) continue;
    if (score[k] < eps) {
      flags[k] |= F_COVER;
      sum += cap[k];
    } else {
      list[nr] = k;
      keys[nr++] = -score[k];
    }
  }
  if (sum < bp + eps) {
    sortdbldesci(nr, keys, list);
    for (int32_t q = 0; q < nr && sum < bp + eps; ++q) {
      units += 3.0;
      flags[list[q]] |= F_COVER;
      sum += cap[list[q]];
    }
  }
  if (sum < bp + eps) return units;
  // For outflow arcs the knapsack chose the arcs that stay outside.
  for (int32_t k = 0; k < m; ++k) {
    if ((flags[k] & F_OUT) != 0) flags[k] ^= F_COVER;
  }
  units += m;
  // 5. Base coefficients and the capacities for the lifting (into keys).
  const double lambda = sum - bp;
  double r = b;
  double outcover = 0.0;
  double dsum = 0.0;
  int32_t nl = 0;
  for (int32_t k = 0; k < m; ++k) {
    units += 5.0;
    xcoef[k] = 0.0;
    ycoef[k] = 0.0;
    const bool cover = (flags[k] & F_COVER) != 0;
    if ((flags[k] & F_IN) != 0) {
      if (!cover) continue;
      xcoef[k] = 1.0;
      if (cap[k] > lambda + 1e-10) {
        ycoef[k] = lambda - cap[k];
        keys[nl++] = cap[k];
        r += lambda - cap[k];
      }
    } else if (!cover) {
      dsum += cap[k];
      if (cap[k] > lambda && flow[k] >= lambda * ind[k]) {
        ycoef[k] = -lambda;
        keys[nl++] = cap[k];
      } else {
        xcoef[k] = -1.0;
      }
    } else {
      r += cap[k];
      outcover += cap[k];
    }
  }
  *outrhs = r;
  if (nl == 0) return units;
  // 6. Prefix sums of the capacities, largest first.
  sortdbldesc(nl, keys);
  for (int32_t q = 1; q < nl; ++q) keys[q] += keys[q - 1];
  units += nl - 1;
  const lifting lf{keys, nl, lambda, b + outcover + dsum};
  const double mr = lf.mr();
  const double rl = nl * lambda;
  // 7. Lifted coefficients of the outflow cover and of the inflow arcs outside the cover.
  for (int32_t k = 0; k < m; ++k) {
    units += 8.0;
    const bool cover = (flags[k] & F_COVER) != 0;
    if ((flags[k] & F_OUT) != 0) {
      if (!cover) continue;
      const double v = lf.g(cap[k]);
      if (v <= -eps) {
        ycoef[k] = v;
        r += v;
      }
    } else if (cover) {
      continue;
    } else if ((flags[k] & F_CONTIN) != 0) {
      if (cap[k] > mr - lambda + eps) {
        if (cap[k] < lf.d1 && flow[k] > (mr - rl) * ind[k]) {
          xcoef[k] = 1.0;
          ycoef[k] = rl - mr;
        }
      } else {
        // This branch compares the flow with the bare threshold.
        const int32_t i = lf.index(cap[k]);
        if (cap[k] > keys[i] - lambda && flow[k] > keys[i] - (i + 1) * lambda) {
          xcoef[k] = 1.0;
          ycoef[k] = (i + 1) * lambda - keys[i];
        }
      }
    } else {
      ycoef[k] = -lf.g(cap[k]);
    }
  }
  // 8. Violation at the point; the coefficient of a replaced entry on its distance from the
  // bound goes to xcoef.
  double viol = -r;
  for (int32_t k = 0; k < m; ++k) viol += xcoef[k] * flow[k] + ycoef[k] * ind[k];
  units += 4.0 * m;
  for (int32_t k = m; k < n; ++k) {
    units += 10.0;
    const int32_t c = idx[k];
    const double a = dense[c];
    const bool atlb = flags[k] == F_ATLB;
    const double s = atlb ? x[c] - lb[c] : ub[c] - x[c];
    const bool inflow = atlb ? a > 0 : a < 0;
    double t;
    if (inflow) {
      t = coltype[c] == 'I' ? lf.g(std::fabs(a)) : 0.0;
    } else {
      t = atlb ? a : -a;
    }
    xcoef[k] = t;
    viol += t * s;
  }
  *outrhs = r;
  if (!(viol >= mineff)) return units;
  // 9. Assembly into list and outdense.
  int32_t cnt = 0;
  auto put = [&](int32_t c, double v) {
    if (outdense[c] == SEPABSENT) {
      outdense[c] = 0.0;
      list[cnt++] = c;
    }
    outdense[c] += v;
  };
  for (int32_t k = 0; k < m; ++k) {
    units += 8.0;
    const int32_t c = idx[k];
    const double a = std::fabs(dense[c]);
    const double v = xcoef[k];
    const double w = ycoef[k];
    if ((flags[k] & F_CONT) != 0) {
      if (std::fabs(v * a) > 1e-10) put(c, v * a);
      if (std::fabs(w) > 1e-10) {
        if (vbmap[c] >= 0) {
          put(vbmap[c], w);
        } else {
          r -= w;
        }
      }
    } else {
      if (std::fabs(v) < 1e-10 && std::fabs(w) < 1e-10) continue;
      put(c, v * a + w);
    }
  }
  for (int32_t k = m; k < n; ++k) {
    units += 6.0;
    const double t = xcoef[k];
    if (!(std::fabs(t) >= 1e-10)) continue;
    const int32_t c = idx[k];
    if (flags[k] == F_ATLB) {
      put(c, t);
      r += lb[c] * t;
    } else {
      put(c, -t);
      r -= ub[c] * t;
    }
  }
  // 10. Efficacy.
  double act = 0.0;
  double norm = 0.0;
  for (int32_t q = 0; q < cnt; ++q) {
    const double v = outdense[list[q]];
    act += v * x[list[q]];
    norm += v * v;
  }
  units += 4.0 * cnt;
  *outrhs = r;
  if ((act - r) / std::sqrt(norm + 1e-13) >= mineff) {
    *outcount = cnt;
    return units;
  }
  for (int32_t q = 0; q < cnt; ++q) outdense[list[q]] = SEPABSENT;
  units += 2.0 * cnt;
  return units;
}

}  // namespace

void sepflowcover(int32_t n, int32_t *idx, const double *dense, const double *lb, const double *ub,
                  const double *x, double rhs, double infinity, double eps, double mineff,
                  double *flow, double *ind, const char *coltype, const int32_t *vbmap,
                  int32_t *flags, double *cap, double *score, double *xcoef, double *ycoef,
                  double *keys, int32_t *outcount, double *outrhs, int32_t *list, double *outdense,
                  workctr *work) {
  const double units =
      flowcovercut(n, idx, dense, lb, ub, x, rhs, infinity, eps, mineff, flow, ind, coltype, vbmap,
                   flags, cap, score, xcoef, ycoef, keys, outcount, outrhs, list, outdense);
  if (work != nullptr) workadd(work, units * work->rate);
}

int sepflowcover(const flowrowin &in, double *cut, double *cutrhs, double *work) {
  const int32_t len = in.len;
  const int32_t ncut = in.ncut;
  std::fill(cut, cut + ncut, 0.0);
  *cutrhs = 0.0;
  // The slots are the columns: the terms first, then the binaries that are no terms.
  std::vector<int32_t> idx(static_cast<size_t>(len));
  std::iota(idx.begin(), idx.end(), 0);
  std::vector<double> dense(static_cast<size_t>(ncut), SEPABSENT);
  std::vector<double> xs(static_cast<size_t>(ncut));
  std::vector<int32_t> vbmap(static_cast<size_t>(len), -1);
  for (int32_t t = 0; t < len; ++t) {
    dense[t] = in.a[t];
    if (in.vbin[t] >= 0) vbmap[t] = in.vslot[t];
  }
  for (int32_t q = 0; q < ncut; ++q) xs[q] = q < len ? in.x[q] : in.cutx[q];
  std::vector<double> flow(len), ind(len), cap(len), score(len), xc(len), yc(len), keys(len);
  std::vector<int32_t> flags(len), list(static_cast<size_t>(len) + ncut);
  std::vector<double> outdense(static_cast<size_t>(ncut), SEPABSENT);
  int32_t count = 0;
  double rhs = 0.0;
  *work += flowcovercut(len, idx.data(), dense.data(), in.lb, in.ub, xs.data(), in.rhs, in.infinity,
                        in.eps, in.mineff, flow.data(), ind.data(), in.kind, vbmap.data(),
                        flags.data(), cap.data(), score.data(), xc.data(), yc.data(), keys.data(),
                        &count, &rhs, list.data(), outdense.data());
  if (count <= 0) return 0;
  for (int32_t q = 0; q < count; ++q) cut[list[q]] = outdense[list[q]];
  *cutrhs = rhs;
  return 1;
}

}  // namespace zelvon
