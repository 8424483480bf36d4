// Column groups of the normal equations: columns of A (and cone patterns) whose rows from a
// common trailing point on are identical, so that their contribution to those rows is formed as
// one dense product per panel instead of column by column.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/factor/barblas.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Most candidates one group can hold. It also bounds the copied values in groupupdate to 64 *
// maxgroupwidth doubles, which the scratch size in barthreadsetup has to cover.
constexpr int32_t RUNCAP = 64;
// Applies to the run of equal keys, before the rows are compared; a group can end up smaller once
// mismatches are dropped.
constexpr int32_t MINMEMBERS = 10;
constexpr int32_t MINTAIL = 20;

// Rows and values of candidate c (a column of A, or cone c - n).
struct candview {
  const int32_t *rows;
  const double *vals;
  int32_t len;
  double scale;
};

// Gives columns and cones one shape, so that either contributes scale * vals * vals' to the normal
// equations. Rows are expected in ascending order, as the scans for the trailing part stop at the
// first row that reaches it.
candview viewof(const barwork *w, int32_t c) {
  const int32_t n = w->ncols;
  if (c < n) {
    const int64_t b = w->acolbeg[c];
    return {w->arowind + b, w->aval + b, static_cast<int32_t>(w->acolbeg[c + 1] - b), w->btheta[c]};
  }
  const int32_t k = c - n;
  const int32_t b = w->groupadjstart[k];
  return {w->groupadj + b, w->conevec + b, w->groupadjstart[k + 1] - b, w->conerank[k]};
}

}  // namespace

// Rebuilds the groups from scratch. The old ones are dropped first, so the early returns with 0
// leave ngroups = 0, which means no grouping rather than an error. On an allocation failure the
// arrays already made stay in f for barfactorfree.
int barcolgroups(ZLVmodel *model, barwork *w, barfactor *f) {
  ZLVenv *env = model->env;
  barfree(env, f->groupfirstrow);
  barfree(env, f->groupmembers);
  barfree(env, f->groupstart);
  barfree(env, f->groupsize);
  barfree(env, f->panelgroupstart);
  barfree(env, f->panelgroups);
  f->ngroups = 0;
  f->maxgroupwidth = 0;
  f->groupshare = 0;
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  const int32_t K = w->ncones;
  int32_t start = -1;
  for (int32_t i = 0; i < m; ++i) {
    // The common trailing part starts at the first row of A with more than four entries; too few
    // rows after it make grouping pointless.
    if (w->arowbeg[i + 1] - w->arowbeg[i] > 4) {
      start = i;
      break;
    }
  }
  if (start < 0 || start >= m - 20) return 0;
  try {
    std::vector<int32_t, envallocator<int32_t>> cand{envallocator<int32_t>(env)};
    std::vector<double, envallocator<double>> keys{envallocator<double>(env)};
    double sum = 0;
    const double sqrt2 = std::sqrt(2.0);
    for (int32_t c = 0; c < n + K; ++c) {
      if (c < n && w->colmark[c] >= 0) continue;
      if (c >= n && (w->groupmark == nullptr || w->groupmark[c - n] >= 0)) continue;
      const candview v = viewof(w, c);
      if (v.len == 0) continue;
      int32_t below = 0;
      while (below < v.len && v.rows[below] < start) ++below;
      // The key is a hash of the trailing row pattern. Equal patterns add the same terms in the
      // same order and so get bitwise equal keys. With start = 10, rows 3, 12, 15 give 1 / (2 +
      // 1.414) + 1/13 + 1/16, about 0.432; row 3 does not count.
      double key = 1.0 / (v.len - below + sqrt2);
      if (below == v.len) {
        key += 1.0 / sqrt2;
      } else {
        for (int32_t t = below; t < v.len; ++t) key += 1.0 / (v.rows[t] + 1.0);
      }
      cand.push_back(c);
      keys.push_back(key);
      // Estimates the work of forming the products column by column, the yardstick for the gain
      // test below.
      sum += static_cast<double>(v.len) * v.len;
    }
    const int32_t nc = static_cast<int32_t>(cand.size());
    // Brings equal keys next to each other, with cand carried along, so that one scan finds the
    // runs.
    sortdbldesci(nc, keys.data(), cand.data());
    std::vector<int32_t, envallocator<int32_t>> members{envallocator<int32_t>(env)};
    std::vector<int32_t, envallocator<int32_t>> gstart{envallocator<int32_t>(env)};
    std::vector<int32_t, envallocator<int32_t>> gsize{envallocator<int32_t>(env)};
    double total = 0;
    int32_t widest = 0;
    for (int32_t a = 0; a < nc;) {
      // Exact comparison is intended, see the key above. A run of 150 equal keys is cut into 64,
      // 64 and 22.
      int32_t b = a + 1;
      while (b < nc && b - a < RUNCAP && keys[b] == keys[a]) ++b;
      const candview first = viewof(w, cand[a]);
      int32_t below = 0;
      while (below < first.len && first.rows[below] < start) ++below;
      const int32_t tail = first.len - below;
      if (b - a >= MINMEMBERS && tail >= MINTAIL) {
        const int32_t gs = static_cast<int32_t>(members.size());
        members.push_back(cand[a]);
        for (int32_t t = a + 1; t < b; ++t) {
          const candview v = viewof(w, cand[t]);
          int32_t vb = 0;
          while (vb < v.len && v.rows[vb] < start) ++vb;
          if (v.len - vb != tail) continue;
          // Different patterns can share a key, so the rows themselves decide. A mismatch stays
          // ungrouped and is handled as an ordinary column.
          if (std::memcmp(v.rows + vb, first.rows + below,
                          static_cast<size_t>(tail) * sizeof(int32_t)) != 0) {
            continue;
          }
          members.push_back(cand[t]);
        }
        const int32_t size = static_cast<int32_t>(members.size()) - gs;
        // Index order puts neighbouring columns next to each other, which lets groupupdate use
        // their values in place.
        std::sort(members.begin() + gs, members.end());
        gstart.push_back(gs);
        gsize.push_back(size);
        total += static_cast<double>(tail) * tail * size;
        widest = std::max(widest, tail);
      }
      a = b;
    }
    const int32_t G = static_cast<int32_t>(gstart.size());
    // Grouping must cover at least 1e6 units of work and a tenth of the total. 60 members with a
    // tail of 200 rows make 200 * 200 * 60 = 2.4e6 and pass the first bound.
    if (G == 0 || total < std::max(1e6, 0.1 * sum)) return 0;
    f->groupfirstrow = baralloc<int32_t>(env, n + K);
    f->groupmembers = baralloc<int32_t>(env, std::max<int64_t>(members.size(), 1));
    f->groupstart = baralloc<int32_t>(env, G);
    f->groupsize = baralloc<int32_t>(env, G);
    if (f->groupfirstrow == nullptr || f->groupmembers == nullptr || f->groupstart == nullptr ||
        f->groupsize == nullptr) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Indexed by candidate. The value m lies past the last row and marks an ungrouped candidate;
    // members get start instead.
    for (int32_t c = 0; c < n + K; ++c) f->groupfirstrow[c] = m;
    std::copy(members.begin(), members.end(), f->groupmembers);
    std::copy(gstart.begin(), gstart.end(), f->groupstart);
    std::copy(gsize.begin(), gsize.end(), f->groupsize);
    for (int32_t c : members) f->groupfirstrow[c] = start;
    f->ngroups = G;
    f->maxgroupwidth = widest;
    f->groupshare = total / sum;
    barfactorwork(model, w, f);
    // The groups that reach each panel.
    std::vector<int32_t, envallocator<int32_t>> count(int64_t{f->dim} + 1, 0,
                                                      envallocator<int32_t>(env));
    std::vector<int32_t, envallocator<int32_t>> entries{envallocator<int32_t>(env)};
    std::vector<std::pair<int32_t, int32_t>, envallocator<std::pair<int32_t, int32_t>>> pairs{
        envallocator<std::pair<int32_t, int32_t>>(env)};
    for (int32_t gi = 0; gi < G; ++gi) {
      const candview v = viewof(w, f->groupmembers[f->groupstart[gi]]);
      int32_t last = -1;
      for (int32_t t = 0; t < v.len; ++t) {
        if (v.rows[t] < start) continue;
        const int32_t panel = barblockfirst(f->panel, v.rows[t]);
        // Rows ascend, so those of one panel are adjacent and comparing with the last panel is
        // enough to list a group once per panel.
        if (panel == last) continue;
        last = panel;
        pairs.emplace_back(panel, gi);
      }
    }
    // Stability keeps the groups of a panel in ascending order, as the pairs were made group by
    // group.
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto &x, const auto &y) { return x.first < y.first; });
    f->panelgroupstart = barcalloc<int32_t>(env, int64_t{f->dim} + 1);
    f->panelgroups = baralloc<int32_t>(env, std::max<int64_t>(pairs.size(), 1));
    if (f->panelgroupstart == nullptr || f->panelgroups == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // Counts are stored one place ahead so that the running sum turns them into start offsets.
    // With dim = 4 and panels 0, 0, 3, the array becomes 0, 2, 2, 2, 3.
    for (const auto &pr : pairs) f->panelgroupstart[pr.first + 1]++;
    for (int32_t j = 0; j < f->dim; ++j) f->panelgroupstart[j + 1] += f->panelgroupstart[j];
    for (size_t t = 0; t < pairs.size(); ++t) f->panelgroups[t] = pairs[t].second;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Adds V D V' of the groups reaching panel p: the part within the panel goes to block, the part
// below it straight into the panel's stored values. map gives a row's position within the panel.
// The products are formed in double and narrowed when added, even for a float factor.
template <typename T>
void groupupdate(const barwork *w, barfactor *f, int32_t p, const int32_t *map, T *block,
                 double *scratch) {
  const int32_t width = f->panel[p];
  // The panel's values start with a packed triangle, 10 entries for width 4, followed by the rows
  // below with width entries each.
  T *rect = static_cast<T *>(f->colvals[p]) + static_cast<int64_t>(width) * (width + 1) / 2;
  const int64_t offset = std::max<int64_t>(f->dim, FACTOR_ACCMIN);
  double *scaled = scratch;
  double *gathered = scratch + offset;
  // The second half of map is used as writable workspace despite the const, so the caller must
  // supply dim entries plus room for R more, and not share them between threads.
  int32_t *dst = const_cast<int32_t *>(map) + f->dim;
  for (int32_t e = f->panelgroupstart[p]; e < f->panelgroupstart[p + 1]; ++e) {
    const int32_t g = f->panelgroups[e];
    const int32_t k = f->groupsize[g];
    const int32_t *mem = f->groupmembers + f->groupstart[g];
    const candview first = viewof(w, mem[0]);
    const int32_t gstart = f->groupfirstrow[mem[0]];
    // Rows b to N lie in the panel (h of them) and rows b to the end are the R rows updated. Rows
    // before the common start are excluded, as they may differ between members.
    int32_t b = 0;
    while (b < first.len && (first.rows[b] < p || first.rows[b] < gstart)) ++b;
    int32_t N = b;
    while (N < first.len && first.rows[N] < p + width) ++N;
    const int32_t h = N - b;
    if (h == 0) continue;
    const int32_t R = first.len - b;
    for (int32_t i = 0; i < R; ++i) dst[i] = map[first.rows[b + i]];
    // Member values from row b on: in place when they follow one another in storage.
    bool inplace = k >= 2;
    int64_t ldv = first.len;
    const double *base = first.vals + b;
    for (int32_t l = 1; l < k && inplace; ++l) {
      const candview v = viewof(w, mem[l]);
      // In place needs full columns of equal length stored back to back; the column length then
      // serves as the leading dimension. Members with different leading rows fail this and are
      // copied.
      inplace = v.len == first.len && v.vals == first.vals + static_cast<int64_t>(l) * first.len;
    }
    double *values = gathered;
    if (!inplace) {
      ldv = R;
      for (int32_t l = 0; l < k; ++l) {
        const candview v = viewof(w, mem[l]);
        // The copy is aligned at the end of the column, because the members share their last R
        // rows but may differ in what precedes them.
        std::memcpy(values + static_cast<int64_t>(l) * R, v.vals + (v.len - R),
                    static_cast<size_t>(R) * sizeof(double));
      }
      base = values;
    }
    double *product = gathered + (inplace ? 0 : static_cast<int64_t>(k) * R);
    for (int32_t l = 0; l < k; ++l) {
      const double d = viewof(w, mem[l]).scale;
      const double *col = base + static_cast<int64_t>(l) * ldv;
      for (int32_t i = 0; i < h; ++i) scaled[i + static_cast<int64_t>(l) * h] = d * col[i];
    }
    bargemm('N', 'T', h, h, k, 1.0, scaled, h, base, static_cast<int32_t>(ldv), 0.0, product, h);
    for (int32_t j = 0; j < h; ++j) {
      // The product is symmetric, so just its lower triangle is added.
      for (int32_t i = j; i < h; ++i) {
        T &x = block[static_cast<int64_t>(dst[i]) * width + dst[j]];
        x = static_cast<T>(x + product[i + static_cast<int64_t>(j) * h]);
      }
    }
    const int32_t below = R - h;
    if (below > 0) {
      // When the rows fill the panel and map to 0, 1, ..., R - 1, the library can add directly
      // into the stored values. This needs T = double, as the kernel writes doubles.
      bool straight = sizeof(T) == sizeof(double) && h == width && dst[R - 1] == R - 1;
      if (straight) {
        for (int32_t i = 0; i < R && straight; ++i) straight = dst[i] == i;
      }
      if (straight) {
        bargemm('N', 'T', h, below, k, 1.0, scaled, h, base + h, static_cast<int32_t>(ldv), 1.0,
                reinterpret_cast<double *>(rect), width);
      } else {
        bargemm('N', 'T', h, below, k, 1.0, scaled, h, base + h, static_cast<int32_t>(ldv), 0.0,
                product, h);
        for (int32_t j = 0; j < below; ++j) {
          // Positions count from the top of the panel, so the first row below it has position
          // width and lands at the start of rect.
          T *row = rect + static_cast<int64_t>(dst[h + j] - width) * width;
          for (int32_t i = 0; i < h; ++i) {
            row[dst[i]] = static_cast<T>(row[dst[i]] + product[i + static_cast<int64_t>(j) * h]);
          }
        }
      }
    }
    // Leaves the used front part of scratch zeroed for its next user; the gathered values and
    // products behind the offset are not cleared.
    std::memset(scaled, 0, static_cast<size_t>(h) * k * sizeof(double));
  }
}

// block must hold the element type chosen by singleprec, the same type as the stored factor
// values.
void bargroupupdate(const barwork *w, barfactor *f, int32_t p, const int32_t *map, void *block,
                    double *scratch) {
  if (f->singleprec != 0) {
    groupupdate<float>(w, f, p, map, static_cast<float *>(block), scratch);
  } else {
    groupupdate<double>(w, f, p, map, static_cast<double *>(block), scratch);
  }
}

}  // namespace zelvon
