// The knapsack step of coefficient tightening, for rows whose every entry is a binary. The row
// is read over complemented binaries y_j (x_j for a_j > 0, 1 - x_j for a_j < 0) as
// sum w_j y_j <= b with w_j = |a_j| and b = rhs + sum of |a_j| over negative a_j.
//
// Short rows (at most 10 entries) are strengthened exactly: each weight is lowered as far as the
// other items cannot fill the capacity, and raised as far as the others cannot use what it frees
// (both read off the sorted list of the other items' subset sums). Longer rows are recognised by
// their structure (any n - 1 fit, no item fits, no two fit, equal weights, items that exclude all
// others, any G - 1 of G fit) and replaced by the integer row of that structure.
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "env/params.h"
#include "mip/cuts/cutcoef.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

void charge(rowtightstate *st, double entries, double factor) {
  if (st->work != nullptr) workadd(st->work, entries * factor * st->work->rate);
}

void removezeros(rowtightstate *st) {
  int32_t q = 0;
  for (int32_t k = 0; k < st->count; ++k) {
    if (std::fabs(st->val[k]) <= 1e-10) continue;
    st->ind[q] = st->ind[k];
    st->val[q] = st->val[k];
    ++q;
  }
  st->count = q;
  st->minact = ROWTIGHT_UNKNOWN;
  st->maxact = ROWTIGHT_UNKNOWN;
}

// Ascending distinct subset sums of the items other than skip, at most cap; P and Q as the
// lowering and lifting tests need them. Returns false when the build stopped early because
// neither test can succeed.
bool othersums(const std::vector<double> &w, int32_t skip, double cap, double target, double tol,
               std::vector<double> &sums, rowtightstate *st) {
  sums.assign(1, 0.0);
  std::vector<double> shifted;
  std::vector<double> merged;
  bool P = true;  // no kept sum fills the capacity exactly together with item skip
  bool Q = true;  // the kept sums stay below the capacity
  for (size_t j = 0; j < w.size(); ++j) {
    if (static_cast<int32_t>(j) == skip || w[j] <= 1e-13) continue;
    shifted.clear();
    for (const double s : sums) {
      const double t = s + w[j];
      if (t > cap) break;
      shifted.push_back(t);
      if (!(std::fabs(t + w[skip] - target) > tol)) P = false;
    }
    merged.clear();
    size_t a = 0;
    size_t b = 0;
    while (a < sums.size() || b < shifted.size()) {
      double v;
      if (b == shifted.size() || (a < sums.size() && sums[a] <= shifted[b])) {
        v = sums[a++];
      } else {
        v = shifted[b++];
      }
      if (merged.empty() || v - merged.back() >= 1e-10) merged.push_back(v);
    }
    sums.swap(merged);
    if (!(sums.back() < target - tol)) Q = false;
    charge(st, static_cast<double>(sums.size()), 5.0);
    if (!P && !Q) return false;
  }
  return true;
}

int shortrow(rowtightstate *st, int32_t *changed) {
  const double ft = st->ft;
  const int32_t n = st->count;
  std::vector<double> w(static_cast<size_t>(n));
  double b = st->rhs;
  for (int32_t k = 0; k < n; ++k) {
    w[static_cast<size_t>(k)] = std::fabs(st->val[k]);
    if (st->val[k] < 0) b += -st->val[k];
  }
  std::vector<char> skip(static_cast<size_t>(n), 0);
  std::vector<double> sums;
  const double tol = 100.0 * ft;
  for (int32_t i = 0; i < n; ++i) {
    const size_t ui = static_cast<size_t>(i);
    if (skip[ui] != 0 || w[ui] <= 1e-13) continue;
    if (!othersums(w, i, b + tol, b, tol, sums, st)) continue;
    const bool Q = sums.back() < b - tol;
    bool P = true;
    // P over the kept shifted sums equals: no list sum other than 0 reaches b with item i.
    for (size_t k = 1; k < sums.size(); ++k) {
      if (!(std::fabs(sums[k] + w[ui] - b) > tol)) P = false;
    }
    if (Q) {
      const double M = sums.back();
      const double delta = std::min(w[ui], b - M);
      if (delta > tol) {
        w[ui] -= delta;
        b -= delta;
        if (st->val[i] > 0) {
          st->val[i] -= delta;
          st->rhs -= delta;
        } else {
          st->val[i] += delta;
        }
        *changed = 1;
        if (std::fabs(st->val[i]) < 1e-13) {
          st->val[i] = 0.0;
          w[ui] = 0.0;
          continue;
        }
      }
    }
    if (P) {
      const double t = b - w[ui];
      double s = 0.0;
      for (const double v : sums) {
        if (v <= t + tol) s = v;
      }
      const double delta = t - s;
      if (delta > tol) {
        w[ui] += delta;
        if (st->val[i] > 0) {
          st->val[i] += delta;
        } else {
          st->val[i] -= delta;
          st->rhs -= delta;
        }
        *changed = 1;
      }
    }
    if (w[ui] > 1e-13) {
      for (int32_t k = i + 1; k < n; ++k) {
        if (std::fabs(w[static_cast<size_t>(k)] - w[ui]) <= 1e-10) skip[static_cast<size_t>(k)] = 1;
      }
    }
  }
  if (*changed != 0) removezeros(st);
  return 0;
}

// Long rows by structure; step 14 of the general case (lifting over a bounded sum list) is not
// taken: such rows are left to the other steps.
void longrow(rowtightstate *st, int32_t *changed, int32_t *done) {
  const double ft = st->ft;
  const int32_t n = st->count;
  std::vector<int32_t> perm(static_cast<size_t>(n));
  std::iota(perm.begin(), perm.end(), 0);
  std::vector<double> mag(static_cast<size_t>(n));
  double b = st->rhs;
  double S = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    mag[static_cast<size_t>(k)] = std::fabs(st->val[k]);
    S += mag[static_cast<size_t>(k)];
    if (st->val[k] < 0) b += -st->val[k];
  }
  std::stable_sort(perm.begin(), perm.end(),
                   [&](int32_t x, int32_t y) { return mag[static_cast<size_t>(x)] < mag[static_cast<size_t>(y)]; });
  std::vector<double> w(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) w[static_cast<size_t>(k)] = mag[static_cast<size_t>(perm[static_cast<size_t>(k)])];
  charge(st, n, 3.0);
  const double tol = 100.0 * ft;
  auto last = [&]() { return w[static_cast<size_t>(n - 1)]; };
  if (b < 0) {
    *done = 1;
    return;
  }
  if (S <= b + ft) return;
  if (last() < tol || !(last() / w[0] <= 1e12)) return;
  *done = 1;
  if (w[0] == last() && (b == 1.0 || b == n - 1)) return;
  int32_t K = n;  // items at sorted positions K.. are big: each alone exceeds the capacity
  bool bigset = false;
  bool write = false;
  auto setall = [&](int32_t upto, double v) {
    for (int32_t k = 0; k < upto; ++k) {
      if (w[static_cast<size_t>(k)] != v) write = true;
      w[static_cast<size_t>(k)] = v;
    }
  };
  if (S - w[0] <= b + ft) {
    setall(n, 1.0);
    if (b != n - 1) write = true;
    b = n - 1;
  } else if (w[0] > b + tol) {
    setall(n, 1.0);
    b = 0.0;
    write = true;
  } else {
    while (K > 0 && w[static_cast<size_t>(K - 1)] - b > tol) --K;
    bigset = true;
    if (n >= 2 && w[0] + w[1] > b + tol) {
      setall(K, 1.0);
      b = 1.0;
      write = true;
    } else if (w[0] >= last() - 1e-13 && w[0] < b) {
      if (w[0] != 1.0) {
        const double nb = std::floor(b / w[0] + ft);
        setall(n, 1.0);
        b = nb;
        write = true;
      } else if (last() == 1.0) {
        const double nb = std::min(b, std::floor(b + ft));
        if (nb < b) {
          b = nb;
          write = true;
        }
      } else {
        setall(n, 1.0);
        b = std::floor(b + ft);
        write = true;
      }
    } else {
      int32_t N = 0;
      for (int32_t k = 0; k < K; ++k) N += w[static_cast<size_t>(k)] <= b - ft ? 1 : 0;
      if (N == 0) return;
      if (w[static_cast<size_t>(N - 1)] - w[0] <= 1e-10 && b / w[0] - std::floor(b / w[0] + ft) <= ft) return;
      int32_t G = 0;
      for (int32_t k = K - 1; k >= 1; --k) {
        if (w[static_cast<size_t>(k)] + w[0] <= b + ft) {
          G = k + 1;
          break;
        }
      }
      if (G == 1) G = 0;
      double T = 0.0;
      for (int32_t k = 0; k < G; ++k) T += w[static_cast<size_t>(k)];
      charge(st, n, 1.0);
      auto setexcl = [&](double v) {
        for (int32_t k = G; k < K; ++k) {
          if (w[static_cast<size_t>(k)] != v) write = true;
          w[static_cast<size_t>(k)] = v;
        }
      };
      if (T <= b + ft) {
        if (G > 0 && b / G + ft < w[static_cast<size_t>(G - 1)]) {
          if (G >= K || b <= w[static_cast<size_t>(G)]) return;
          setexcl(b);
        } else {
          const double g = std::max(G, 1);
          setall(G, 1.0);
          setexcl(g);
          if (b != g) write = true;
          b = g;
        }
      } else if (T - w[0] <= b + ft &&
                 !(G != K && w[static_cast<size_t>(G - 1)] / (G - 1) - w[static_cast<size_t>(G)] < -ft)) {
        setall(G, 1.0);
        setexcl(G - 1);
        if (b != G - 1) write = true;
        b = G - 1;
      } else {
        *done = 0;
        return;
      }
    }
  }
  if (!write) return;
  if (bigset) {
    for (int32_t k = K; k < n; ++k) w[static_cast<size_t>(k)] = 2.0 * b;
  }
  double rhs = b;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t e = perm[static_cast<size_t>(k)];
    if (st->val[e] > 0) {
      st->val[e] = w[static_cast<size_t>(k)];
    } else {
      st->val[e] = -w[static_cast<size_t>(k)];
      rhs -= w[static_cast<size_t>(k)];
    }
  }
  st->rhs = rhs;
  *changed = 1;
  charge(st, n, 3.0);
  removezeros(st);
}

}  // namespace

int cutknaplift(ZLVenv *env, rowtightstate *st, int32_t mode, int32_t *changed, int32_t *done) {
  *changed = 0;
  *done = 0;
  int32_t limit = 10;
  if (mode >= 2) {
    limit = env->par[P_ZELV_PAR_PREKNAPLIFTLEN].i;
    if (limit == -1) limit = 512;
  }
  if (st->count < 3 || st->count > limit || st->contflag == 1) return 0;
  st->contflag = 0;
  for (int32_t k = 0; k < st->count; ++k) {
    const int32_t j = st->ind[k];
    if (st->types[j] == 'C') {
      st->contflag = 1;
      return 0;
    }
    if (st->lb[j] != 0.0 || st->ub[j] != 1.0) return 0;
  }
  charge(st, st->count, 5.0);
  if (st->count <= 10) {
    const int rc = shortrow(st, changed);
    *done = 1;
    return rc;
  }
  longrow(st, changed, done);
  return 0;
}

}  // namespace zelvon
