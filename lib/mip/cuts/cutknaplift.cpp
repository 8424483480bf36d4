// The knapsack step of coefficient tightening, for rows whose every entry is a binary. The row
// is read over complemented binaries y_j (x_j for a_j > 0, 1 - x_j for a_j < 0) as
// sum w_j y_j <= b with w_j = |a_j| and b = rhs + sum of |a_j| over negative a_j.
//
// Short rows (at most 10 entries) are strengthened exactly: each weight is lowered as far as the
// other items cannot fill the capacity, and raised as far as the others cannot use what it frees
// (both read off the sorted list of the other items' subset sums). Longer rows are recognised by
// their structure (any n - 1 fit, no item fits, no two fit, equal weights, items that exclude all
// others, any G - 1 of G fit) and replaced by the integer row of that structure; the rest are
// lowered and lifted item by item against a bounded list of subset sums.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "env/params/params.h"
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

// A bounded list of subset sums for long rows: at most 64 distinct sums in ascending order, every
// subset sum of the items merged so far up to cap (sums closer than 1e-10 are one). Bit i of a
// mask (items at sorted positions below 64) is set when item i is in every representation of the
// sum seen, so the sums without an item can be read off without a rebuild. Removing and merging
// again after a weight change keeps every true sum up to cap in the list; the list may then also
// hold sums of an item's old weight, which only makes the tests below more cautious.
struct sumlist {
  double sum[64];
  uint64_t mask[64];
  int32_t len = 1;
  double cap = 0.0;
  bool capset = false;  // the list filled up once and cap was lowered to its largest sum
};

// The bit of item p in a sum's mask; none for items at 64 or beyond and for p = -1 (no item left
// out).
uint64_t itembit(int32_t p) { return p >= 0 && p < 64 ? uint64_t{1} << p : 0; }

// Merges item p of weight w into the list. True when the item could not be merged (it exceeds
// the cap, the list is empty, or no shifted sum fits); then every sum with the item lies above cap.
bool cutsubsetsums(sumlist &L, double w, int32_t p, rowtightstate *st) {
  if (w > L.cap) return true;
  if (w <= 1e-13) return false;
  if (L.len == 0) return true;
  double shs[64];
  uint64_t shm[64];
  int32_t ns = 0;
  for (int32_t i = 0; i < L.len; ++i) {
    const double t = L.sum[i] + w;
    if (t > L.cap) break;
    shs[ns] = t;
    shm[ns] = L.mask[i] | itembit(p);
    ++ns;
  }
  if (ns == 0) return true;
  double ms[64];
  uint64_t mm[64];
  int32_t nm = 0, a = 0, c = 0;
  while ((a < L.len || c < ns) && nm <= 64) {
    double v;
    uint64_t m;
    if (c >= ns || (a < L.len && L.sum[a] <= shs[c])) {
      v = L.sum[a];
      m = L.mask[a];
      ++a;
    } else {
      v = shs[c];
      m = shm[c];
      ++c;
    }
    if (nm > 0 && std::fabs(v - ms[nm - 1]) < 1e-10) {
      mm[nm - 1] &= m;  // one sum: the first (older or smaller) value stays
      continue;
    }
    if (nm == 64) break;
    ms[nm] = v;
    mm[nm] = m;
    ++nm;
  }
  charge(st, a + c, 5.0);
  std::copy(ms, ms + nm, L.sum);
  std::copy(mm, mm + nm, L.mask);
  L.len = nm;
  if (nm == 64) {
    L.cap = ms[63];
    L.capset = true;
  }
  return false;
}

// After item p changed its weight: the sums that only it could make leave (when the masks can
// tell), and the item is merged again with its new weight.
void resum(sumlist &L, double w, int32_t p, rowtightstate *st) {
  if (L.len < 64 && p < 64) {
    int32_t q = 0;
    for (int32_t i = 0; i < L.len; ++i) {
      if ((L.mask[i] & itembit(p)) != 0) continue;
      L.sum[q] = L.sum[i];
      L.mask[q] = L.mask[i];
      ++q;
    }
    L.len = q;
  }
  cutsubsetsums(L, w, p, st);
}

// The largest sum at most limit that some representation without item p makes (any sum for
// items at 64 or beyond, which can only make it larger). False when the list cannot tell: its
// cap was lowered below the limit.
bool largestbelow(const sumlist &L, double limit, int32_t p, double *out) {
  if (L.capset && !(limit < L.cap)) return false;
  const uint64_t bit = itembit(p);
  for (int32_t i = L.len - 1; i >= 0; --i) {
    if (L.sum[i] <= limit && (L.mask[i] & bit) == 0) {
      *out = L.sum[i];
      return true;
    }
  }
  return false;
}

// The smallest sum at least limit without item p; when the list has none, the largest sum it
// holds (every true sum from limit on then lies above cap, so the answer can only be smaller
// than the truth). For items at 64 or beyond any sum, or limit itself when none.
bool smallestabove(const sumlist &L, double limit, double target, int32_t p, double *out) {
  if (L.capset && !(target + (target - limit) < L.cap)) return false;
  const uint64_t bit = itembit(p);
  for (int32_t i = 0; i < L.len; ++i) {
    if (L.sum[i] >= limit && (L.mask[i] & bit) == 0) {
      *out = L.sum[i];
      return true;
    }
  }
  if (p >= 64) {
    *out = target;
    return true;
  }
  *out = L.len > 0 ? L.sum[L.len - 1] : target;
  return true;
}

enum class generalend { abandon, finish };

// The general case of long rows (items 0..K-1 sorted ascending, G..K-1 exclusive): the forward
// pass builds the sum list and rewrites the exclusive items against the largest packing of the
// others; the backward pass lowers and lifts each non-exclusive item against the sums of the
// others; without exclusive items the cover side then works on the excess E of the complemented
// row. abandon leaves the row untouched with done 0.
generalend generalcase(std::vector<double> &w, std::vector<int32_t> &perm, int32_t K, int32_t G,
                       double &b, double E, bool &write, int32_t *done, rowtightstate *st) {
  const double ft = st->ft;
  const double tol = 100.0 * ft;
  sumlist L;
  L.sum[0] = 0.0;
  L.mask[0] = 0;
  L.cap = std::max(b, w[static_cast<size_t>(K - 1)] + E) + tol;
  double V = w[static_cast<size_t>(K - 1)];
  *done = 0;
  for (int32_t k = 0; k < K; ++k) {
    if (k == G && k > 0 && L.sum[L.len - 1] > b + tol) {
      // The others' largest packing z bounds the capacity; an exclusive item alone takes it all.
      double z = 0.0;
      largestbelow(L, b + tol, -1, &z);
      const double zc = std::min(z, b);
      const double r = zc / b;
      for (int32_t e = G; e < K; ++e) {
        double &we = w[static_cast<size_t>(e)];
        const double nw = we <= zc + 1e-10 ? zc : (r == 1.0 ? we : we * r);
        if (nw != we) write = true;
        we = nw;
      }
      if (zc != b) write = true;
      b = zc;
      V = zc;
    }
    if (cutsubsetsums(L, w[static_cast<size_t>(k)], k, st)) break;
    if (L.cap + V <= std::min(b, E) + tol) return generalend::abandon;
  }
  // Zeroes item k and every item below it (each is redundant once k is), taking them off b.
  auto zerobelow = [&](int32_t k) {
    for (int32_t j = 0; j <= k; ++j) {
      b -= w[static_cast<size_t>(j)];
      w[static_cast<size_t>(j)] = 0.0;
    }
    write = true;
    *done = 0;
  };
  // Lowers item k and b by d; when that leaves nothing of the item, it and the items below are
  // zeroed instead and true says the row is final.
  auto lowered = [&](int32_t k, double d) {
    double &wk = w[static_cast<size_t>(k)];
    if (wk - d > std::max(1.0, d) * 1e-13) {
      wk -= d;
      b -= d;
      return false;
    }
    zerobelow(k);
    return true;
  };
  bool resorted = false;
  if (G >= 2) {
    *done = 1;
    std::vector<char> equal(static_cast<size_t>(G), 0);
    for (int32_t k = G - 1; k >= 0; --k) {
      if (equal[static_cast<size_t>(k)] != 0) continue;
      double &wk = w[static_cast<size_t>(k)];
      if (wk <= 1e-13) break;
      if (wk + L.cap <= b + tol) {
        *done = 0;
        break;
      }
      bool ch = false;
      double s;
      if (largestbelow(L, b + tol, k, &s)) {
        const double d = b - s;
        if (d > tol) {
          if (lowered(k, d)) return generalend::finish;
          ch = true;
        }
      } else {
        *done = 0;
      }
      if (largestbelow(L, b - wk + tol, k, &s)) {
        const double d = b - wk - s;
        if (d > tol) {
          wk += d;
          ch = true;
        }
      } else {
        *done = 0;
      }
      if (ch) {
        resum(L, wk, k, st);
        write = true;
        *done = 0;
      }
      if (wk > 1e-13) {
        for (int32_t j = k - 1; j >= 0 && std::fabs(w[static_cast<size_t>(j)] - wk) <= 1e-10; --j) {
          equal[static_cast<size_t>(j)] = 1;
        }
      }
    }
    if (!std::is_sorted(w.begin(), w.begin() + G)) {
      std::vector<int32_t> order(static_cast<size_t>(G));
      std::iota(order.begin(), order.end(), 0);
      std::stable_sort(order.begin(), order.end(),
                       [&](int32_t x, int32_t y) { return w[static_cast<size_t>(x)] < w[static_cast<size_t>(y)]; });
      std::vector<double> nw(static_cast<size_t>(G));
      std::vector<int32_t> np(static_cast<size_t>(G));
      for (int32_t k = 0; k < G; ++k) {
        nw[static_cast<size_t>(k)] = w[static_cast<size_t>(order[static_cast<size_t>(k)])];
        np[static_cast<size_t>(k)] = perm[static_cast<size_t>(order[static_cast<size_t>(k)])];
      }
      std::copy(nw.begin(), nw.end(), w.begin());
      std::copy(np.begin(), np.end(), perm.begin());
      resorted = true;
    }
  }
  if (G != K) return generalend::finish;

  // Cover side: over z = 1 - y the row reads sum w z >= E; a covering item covers alone.
  auto excess = [&]() {
    double t = 0.0;
    for (int32_t k = 0; k < K; ++k) t += w[static_cast<size_t>(k)];
    return t - b;
  };
  E = excess();
  int32_t s = K;
  while (s > 0 && w[static_cast<size_t>(s - 1)] >= E - ft) --s;
  const int32_t ncov = K - s;
  auto setw = [&](int32_t k, double v) {
    if (w[static_cast<size_t>(k)] != v) write = true;
    w[static_cast<size_t>(k)] = v;
  };
  auto setb = [&](double v) {
    if (b != v) write = true;
    b = v;
  };
  if (K >= 2 && w[0] < E - ft && E - ft <= w[0] + w[1]) {
    // Any two items cover: short items weigh 1, covering items 2.
    int32_t counted = 0;
    for (int32_t k = 0; k < s; ++k) {
      if (w[static_cast<size_t>(k)] == 0.0) continue;
      setw(k, 1.0);
      ++counted;
    }
    for (int32_t k = s; k < K; ++k) setw(k, 2.0);
    setb(counted + 2.0 * ncov - 2.0);
    return generalend::finish;
  }
  double Sm = 0.0;
  for (int32_t k = 0; k < s; ++k) Sm += w[static_cast<size_t>(k)];
  if (Sm < E - ft) {
    // The short items cannot cover together: one covering item must leave.
    for (int32_t k = 0; k < s; ++k) setw(k, 0.0);
    for (int32_t k = s; k < K; ++k) setw(k, 1.0);
    setb(ncov - 1.0);
    return generalend::finish;
  }
  if (s > 0 && Sm - w[0] < E - ft) {
    // Every short item is needed to cover without a covering item.
    if (Sm - E > ft) setw(s - 1, w[static_cast<size_t>(s - 1)] - (Sm - E));
    double cov = 0.0;
    for (int32_t k = s; k < K; ++k) {
      if (w[static_cast<size_t>(k)] > E + ft) setw(k, E);
      cov += w[static_cast<size_t>(k)];
    }
    setb(cov);
    return generalend::finish;
  }
  if (ncov > 0) {
    // A common weight V for the covering items: the smallest sum that covers (read from the
    // list, which can only make it smaller than the truth), so every cover of short items alone
    // keeps covering.
    int32_t u = -1;
    for (int32_t i = 0; i < L.len; ++i) {
      if (L.sum[i] >= E - tol) {
        u = i;
        break;
      }
    }
    if (u == 0) return generalend::finish;
    double Vc = E;
    if (u > 0 && !(L.capset && !(E + tol < L.cap))) Vc = L.sum[u];
    double decrease = 0.0;
    for (int32_t k = s; k < K; ++k) {
      double &wk = w[static_cast<size_t>(k)];
      if (wk == Vc) continue;
      decrease += wk - Vc;
      wk = Vc;
      write = true;
      cutsubsetsums(L, Vc, k, st);
    }
    const double delta = decrease + (Vc - E);
    if (delta != 0.0) {
      b -= delta;
      write = true;
    }
    E = Vc;
    if (*done != 0 || resorted) return generalend::finish;
  }
  if (*done != 0 || resorted) return generalend::finish;
  if (write) E = excess();
  std::vector<char> marked(static_cast<size_t>(std::max(s, 1)), 0);
  for (int32_t k = s - 1; k >= 0; --k) {
    if (marked[static_cast<size_t>(k)] != 0) continue;
    double &wk = w[static_cast<size_t>(k)];
    if (wk <= 1e-13 || wk + L.cap <= E + tol) break;
    bool ch = false;
    double sv;
    if (smallestabove(L, E - tol, E, k, &sv)) {
      const double d = sv - E;
      if (d > tol) {
        wk += d;
        E += d;
        ch = true;
      }
    }
    if (smallestabove(L, E - wk - tol, E - wk, k, &sv)) {
      const double d = sv - (E - wk);
      if (d > tol) {
        if (lowered(k, d)) return generalend::finish;
        ch = true;
      }
    }
    if (ch) {
      resum(L, wk, k, st);
      write = true;
    }
    if (wk > 1e-13) {
      if (k == 0) return generalend::finish;
      for (int32_t j = k - 1; j >= 0 && std::fabs(w[static_cast<size_t>(j)] - wk) <= 1e-10; --j) {
        marked[static_cast<size_t>(j)] = 1;
      }
    }
  }
  *done = 0;
  return generalend::finish;
}

// Long rows by structure, then the general case over a bounded list of subset sums.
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
        const double E = S - b - std::accumulate(w.begin() + K, w.end(), 0.0);
        if (generalcase(w, perm, K, G, b, E, write, done, st) == generalend::abandon) {
          *done = 0;
          return;
        }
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
