// The schedule of the numeric factorization: panels, update lists, tasks, the dense-row
// structures of the product form, and the work estimates.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "runtime/sysinfo.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

// Cuts the supernodes into panels no wider than a limit derived from the thread count and the
// work. The first column of a panel holds its width and the others hold minus their distance to
// it, so a panel of width 3 at column 4 is stored as 3, -1, -2. Needs snwidth, collen, colrows and
// the operation counts.
int barpanels(ZLVenv *env, barfactor *f, int32_t threads) {
  const int32_t n = f->dim;
  barfree(env, f->panel);
  if (n <= 0) return 0;
  f->panel = baralloc<int32_t>(env, n);
  if (f->panel == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // With one thread this leaves the width to the caps in the loop below.
  double target = 2e9;
  if (threads >= 2) {
    // Critical path of the elimination tree, weighted by column counts.
    double *path = barcalloc<double>(env, int64_t{n} + 1);
    if (path == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t first = 0; first < n;) {
      const int32_t w = f->snwidth[first];
      double up = path[first];
      for (int32_t t = 0; t < w - 1; ++t) up += 3.0 * f->collen[first + t];
      up += 2.0 * f->collen[first + w - 1];
      const int32_t c = f->collen[first];
      // The first row below the diagonal block leads to the parent. A supernode without such rows
      // reports to the extra slot n, so path[n] ends as the largest value over the roots.
      const int32_t parent = w < c ? f->colrows[first][w] : n;
      path[parent] = std::max(path[parent], up);
      first += w;
    }
    const double critical = std::max(path[n], 1.0);
    envfree(env, path);
    // Half the ratio of the work per thread to the critical path, rounded down to a multiple of 24
    // and at least 48: x = 100 gives l = 96. The second bound is a tenth of the columns per
    // thread, so n = 1000 with 4 threads gives 25 and the target is 25. Results below 9 become 8.
    double x = 0.5 * f->ops / (threads * critical);
    x = std::clamp(x, 48.0, 2e9);
    const double l = 24.0 * std::floor(x / 24.0);
    const double b = std::floor(std::floor(static_cast<double>(n) / threads) / 10.0);
    target = std::min(l, b);
    if (target < 9) target = 8;
  }
  // When forming the matrix costs more than half of the factorization, panels are held to 24
  // columns.
  const double limit = 2.0 * f->formops > f->ops ? std::min(target, 24.0) : target;
  for (int32_t first = 0; first < n;) {
    const int32_t w = f->snwidth[first];
    int32_t col = first;
    while (col < first + w) {
      // Columns shorter than 1920 rows get the lower cap. The solves copy a panel into a buffer of
      // FACTOR_MAXPANEL entries, so a panel must fit in it.
      const int32_t cap = f->collen[col] < 1920 ? 192 : FACTOR_MAXPANEL;
      int32_t width = static_cast<int32_t>(std::min<double>(limit, first + w - col));
      width = std::min(width, cap);
      width = std::max(width, 1);
      f->panel[col] = width;
      for (int32_t t = 1; t < width; ++t) f->panel[col + t] = -t;
      col += width;
    }
    first += w;
  }
  return 0;
}

// For each panel, lists the supernodes that have rows inside it and the position of the first such
// row. With panels at 5 (width 3) and 8, a supernode of width 2 with rows 0, 1, 5, 6, 9 gives the
// entry (panel 5, position 2) and the entry (panel 8, position 4). Must run after barpanels; the
// forward solve reads the lists to pull contributions.
int barupdatelists(ZLVenv *env, barfactor *f) {
  const int32_t n = f->dim;
  barfree(env, f->updstart);
  barfree(env, f->updsn);
  barfree(env, f->updpos);
  f->updstart = barcalloc<int64_t>(env, int64_t{n} + 1);
  if (f->updstart == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Two passes over the runs of rows below each supernode's diagonal block: count, then fill.
  for (int pass = 0; pass < 2; ++pass) {
    int64_t *fill = nullptr;
    if (pass == 1) {
      // The counts sit one slot to the right, so the running sum turns them into start offsets:
      // counts 2, 0, 3 become 0, 2, 2, 5. The fill pass advances a copy, which leaves updstart
      // intact.
      for (int32_t j = 0; j < n; ++j) f->updstart[j + 1] += f->updstart[j];
      const int64_t total = f->updstart[n];
      f->updsn = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
      f->updpos = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
      fill = baralloc<int64_t>(env, n);
      if (f->updsn == nullptr || f->updpos == nullptr || fill == nullptr) {
        envfree(env, fill);
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      std::memcpy(fill, f->updstart, static_cast<size_t>(n) * sizeof(int64_t));
    }
    for (int32_t k = 0; k < n;) {
      const int32_t w = f->snwidth[k];
      const int32_t c = f->collen[k];
      const int32_t *rows = f->colrows[k];
      // Starting at w skips the diagonal block. Panels of the same supernode are therefore absent
      // from these lists, and fwdrun visits them separately.
      for (int32_t pos = w; pos < c;) {
        const int32_t target = barblockfirst(f->panel, rows[pos]);
        if (pass == 0) {
          f->updstart[target + 1]++;
        } else {
          const int64_t at = fill[target]++;
          f->updsn[at] = k;
          f->updpos[at] = pos;
        }
        // The rows are ascending, so skipping to the panel's end leaves one entry per supernode
        // and panel.
        const int32_t end = target + f->panel[target];
        while (pos < c && rows[pos] < end) ++pos;
      }
      k += w;
    }
    if (pass == 1) envfree(env, fill);
  }
  return 0;
}

// Builds tasks as consecutive column ranges: whole subtrees where they are cheap, single panels
// elsewhere. Their ascending order matters, because the solve workers take them in that order or
// its reverse and wait for panels of tasks taken before. ntasks stays 0 until both arrays are
// filled.
int bartasklist(ZLVenv *env, barfactor *f, int32_t threads) {
  const int32_t n = f->dim;
  const int32_t split = f->posblock;
  barfree(env, f->taskfirst);
  barfree(env, f->taskend);
  f->ntasks = 0;
  if (n <= 0) return 0;
  double *cost = barcalloc<double>(env, n);
  int32_t *first = baralloc<int32_t>(env, n);
  int32_t *end = baralloc<int32_t>(env, n);
  uint8_t *marked = barcalloc<uint8_t>(env, n);
  if (cost == nullptr || first == nullptr || end == nullptr || marked == nullptr) {
    envfree(env, cost);
    envfree(env, first);
    envfree(env, end);
    envfree(env, marked);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Subtree costs.
  for (int32_t j = 0; j < n; ++j) {
    const int32_t c = f->collen[j];
    const int32_t *rows = f->colrows[j];
    // A column with c rows charges c to itself and 2*(c - i) to its i-th row, c*c in total: for c
    // = 3 that is 3, 4 and 2.
    cost[j] += c;
    for (int32_t i = 1; i < c; ++i) cost[rows[i]] += 2.0 * (c - i);
  }
  double total = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (f->collen[j] > 1) {
      // The first row below the diagonal is the parent column. It is numbered higher, so cost[j]
      // is complete when it is passed on and becomes the cost of the whole subtree. The roots add
      // up to the total.
      cost[f->colrows[j][1]] += cost[j];
    } else {
      total += cost[j];
    }
  }
  // A subtree may hold a tenth of one thread's average share, but at least 1e6: a total of 8e7 on
  // 4 threads gives 2e6.
  const double tau = std::max(1e6, 0.1 * total / std::max(threads, 1));
  int32_t ntasks = 0;
  auto pushpanels = [&](int32_t a, int32_t b) {
    for (int32_t p = a; p < b; p += f->panel[p]) {
      first[ntasks] = p;
      end[ntasks] = p + f->panel[p];
      ++ntasks;
    }
  };
  int32_t col = 0;
  while (col < split) {
    const int32_t start = col;
    int32_t rangeend = col + f->snwidth[col];
    bool grew = false;
    // Climbs from the range to the parent supernode while the parent's whole subtree stays within
    // tau and below the split. In postorder, the columns passed over belong to the parent's other
    // subtrees, so the range stays consecutive.
    while (rangeend < split) {
      const int32_t last = rangeend - 1;
      if (f->collen[last] < 2) break;
      const int32_t parentcol = f->colrows[last][1];
      const int32_t psn = barblockfirst(f->snwidth, parentcol);
      const int32_t plast = psn + f->snwidth[psn] - 1;
      if (cost[plast] > tau || psn >= split) break;
      rangeend = plast + 1;
      grew = true;
    }
    if (grew) {
      first[ntasks] = start;
      end[ntasks] = rangeend;
      ++ntasks;
    } else {
      // A supernode that could not be joined with its parent is handed out by panels, so that
      // several threads can share it.
      pushpanels(start, rangeend);
    }
    col = rangeend;
  }
  pushpanels(col, n);
  // Tasks that nothing outside updates are merged while their summed cost stays small.
  for (int32_t t = 0; t < ntasks; ++t) {
    // The rows of the last column below its diagonal are the columns outside the task that it
    // updates.
    const int32_t last = end[t] - 1;
    const int32_t c = f->collen[last];
    for (int32_t i = 1; i < c; ++i) marked[f->colrows[last][i]] = 1;
  }
  auto clean = [&](int32_t t) {
    for (int32_t j = first[t]; j < end[t]; ++j) {
      if (marked[j]) return false;
    }
    return true;
  };
  int32_t out = 0;
  for (int32_t t = 0; t < ntasks;) {
    int32_t u = t + 1;
    if (clean(t)) {
      double sum = cost[end[t] - 1];
      // With costs 4e5, 5e5 and 3e5 the first two tasks merge to 9e5, and the third would exceed
      // 1e6 and starts anew. A first task above the bound stays alone.
      while (u < ntasks && clean(u) && sum + cost[end[u] - 1] <= 1e6) {
        sum += cost[end[u] - 1];
        ++u;
      }
    }
    // Compacting in place works because out never passes t.
    first[out] = first[t];
    end[out] = end[u - 1];
    ++out;
    t = u;
  }
  ntasks = out;
  envfree(env, cost);
  envfree(env, marked);
  f->taskfirst = baralloc<int32_t>(env, ntasks);
  f->taskend = baralloc<int32_t>(env, ntasks);
  if (f->taskfirst == nullptr || f->taskend == nullptr) {
    envfree(env, first);
    envfree(env, end);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(f->taskfirst, first, static_cast<size_t>(ntasks) * sizeof(int32_t));
  std::memcpy(f->taskend, end, static_cast<size_t>(ntasks) * sizeof(int32_t));
  f->ntasks = ntasks;
  envfree(env, first);
  envfree(env, end);
  return 0;
}

// Finds where the rows m to m + ndense - 1 of the dense items sit in the panels, then builds the
// position lists of the product form. A limit stop returns 0 with model->status set and leaves
// pfbeta and pfvals unallocated.
int bardensecolsym(ZLVmodel *model, int32_t m, int32_t ndense, barfactor *f, workctr *counter) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  barfree(env, f->itemstart);
  barfree(env, f->itempanel);
  barfree(env, f->itemoffset);
  barfree(env, f->pfstart);
  barfree(env, f->pfrows);
  barfree(env, f->pfbeta);
  barfree(env, f->pfvals);
  f->pfcount = 0;
  f->denseops = 0;
  if (ndense <= 0) return 0;
  // For each dense row: the panels holding it and its position in each panel's row list.
  f->itemstart = barcalloc<int64_t>(env, int64_t{ndense} + 1);
  if (f->itemstart == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t n = f->dim;
  for (int pass = 0; pass < 2; ++pass) {
    int64_t *fill = nullptr;
    if (pass == 1) {
      for (int32_t d = 0; d < ndense; ++d) f->itemstart[d + 1] += f->itemstart[d];
      const int64_t total = f->itemstart[ndense];
      f->itempanel = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
      f->itemoffset = baralloc<int32_t>(env, std::max<int64_t>(total, 1));
      fill = baralloc<int64_t>(env, ndense);
      if (f->itempanel == nullptr || f->itemoffset == nullptr || fill == nullptr) {
        envfree(env, fill);
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      std::memcpy(fill, f->itemstart, static_cast<size_t>(ndense) * sizeof(int64_t));
    }
    for (int32_t p = 0; p < n && p < m; p += f->panel[p]) {
      const int32_t c = f->collen[p];
      const int32_t *rows = f->colrows[p];
      for (int32_t i = 0; i < c; ++i) {
        const int32_t r = rows[i];
        if (r < m) continue;
        const int32_t d = r - m;
        if (d >= ndense) continue;
        if (pass == 0) {
          f->itemstart[d + 1]++;
        } else {
          const int64_t at = fill[d]++;
          f->itempanel[at] = p;
          // The position counts from the panel's first column, which is the row index barpfdense
          // passes to barpanelrowoffset.
          f->itemoffset[at] = i;
        }
      }
    }
    if (pass == 1) envfree(env, fill);
  }
  // Product-form entries. The rank-one modification of dense item k runs over the positions
  // where its scaled row of L can be non-zero after the modifications of the items before it:
  // the columns of the panels holding its row, and every position of the earlier items' lists.
  // So each item's list is the sorted union of its own columns and the list before it.
  f->pfstart = barcalloc<int64_t>(env, int64_t{ndense} + 1);
  if (f->pfstart == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t rows = std::min(m, n);
  char *inlist = barcalloc<char>(env, std::max(rows, 1));
  int32_t *fresh = baralloc<int32_t>(env, std::max(rows, 1));
  if (inlist == nullptr || fresh == nullptr) {
    envfree(env, inlist);
    envfree(env, fresh);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int64_t capacity = 0;
  int32_t prevsize = 0;
  bool stopped = false;
  for (int32_t d = 0; d < ndense && !stopped; ++d) {
    const int64_t built = f->pfstart[d];
    if (model != nullptr && counter != nullptr && static_cast<double>(d) * built > 1e9) {
      const int s = limitcheck(env, counter);
      if (s != 0) {
        model->status = s;
        stopped = true;
        break;
      }
    }
    int32_t nfresh = 0;
    for (int64_t e = f->itemstart[d]; e < f->itemstart[d + 1]; ++e) {
      const int32_t p = f->itempanel[e];
      for (int32_t j = p; j < p + f->panel[p] && j < rows; ++j) {
        // inlist is kept from item to item, so a column is fresh just once. That keeps fresh and
        // the previous list disjoint and makes the size below exact.
        if (inlist[j] != 0) continue;
        inlist[j] = 1;
        fresh[nfresh++] = j;
      }
    }
    std::sort(fresh, fresh + nfresh);
    // If item 0 has the columns 2 and 5 and item 1 adds 3, the lists are {2, 5} and {2, 3, 5}.
    const int64_t size = int64_t{prevsize} + nfresh;
    if (built + size > capacity) {
      const int64_t grown = std::max(built + size + std::min<int64_t>(ndense, 10), 2 * capacity);
      int32_t *more = baralloc<int32_t>(env, grown);
      if (more == nullptr) {
        envfree(env, inlist);
        envfree(env, fresh);
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
      if (built > 0) std::memcpy(more, f->pfrows, static_cast<size_t>(built) * sizeof(int32_t));
      envfree(env, f->pfrows);
      f->pfrows = more;
      capacity = grown;
    }
    // Merge the previous list with the new columns.
    const int32_t *prev = f->pfrows + (d > 0 ? f->pfstart[d - 1] : 0);
    int32_t *out = f->pfrows + built;
    int32_t a = 0, b = 0;
    while (a < prevsize || b < nfresh) {
      if (b == nfresh || (a < prevsize && prev[a] < fresh[b])) {
        *out++ = prev[a++];
      } else {
        *out++ = fresh[b++];
      }
    }
    f->pfstart[d + 1] = built + size;
    prevsize = static_cast<int32_t>(size);
    // The list of item d is swept again for each of the later items, and 10 per entry covers its
    // own step: with ndense = 3, item 0 with 100 entries adds (3*2 + 10)*100 = 1600.
    f->denseops += (3.0 * (ndense - 1 - d) + 10.0) * static_cast<double>(size);
  }
  envfree(env, inlist);
  envfree(env, fresh);
  if (stopped) return 0;
  const int64_t total = f->pfstart[ndense];
  f->pfbeta = barcalloc<double>(env, std::max<int64_t>(total, 1));
  f->pfvals = barcalloc<double>(env, std::max<int64_t>(total, 1));
  if (f->pfrows == nullptr) f->pfrows = baralloc<int32_t>(env, 1);
  if (f->pfrows == nullptr || f->pfbeta == nullptr || f->pfvals == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Estimates the work on one thread (estwork) and on nthreads (factorwork), then derives the
// correction settings from the cost of a solve relative to a factorization. It reads nthreads, so
// it has to be run again when that changes.
void barfactorwork(ZLVmodel *model, barwork *work, barfactor *f) {
  const double n = f->dim;
  const double formops = f->formops;
  const double share = f->groupshare;
  const double ops4 = f->smallops;
  const double nz = static_cast<double>(f->nnz);
  const double dense = f->denseops;
  const int simd = simdlevel();
  // Wider vector units divide the dense part of the work by a larger number.
  const double g = simd == 512 ? 50.0 : simd == 2 ? 30.0 : simd == 1 ? 18.0 : 10.0;
  f->solvework = 2.0 * nz;
  const double w1 = 2.0 * (1.0 - share) * formops + 0.2 * ops4 + 8.0 * nz +
                    (share * formops - ops4 + f->ops) / g + 75.0 * n + dense;
  const double threads = std::max(1, f->nthreads);
  // The terms in n and dense are not divided among the threads. The rest shrinks by threads^-0.9,
  // about 0.154 for 8 threads, and with one thread wp equals w1.
  const double wp = 75.0 * n + dense + std::pow(threads, -0.9) * (w1 - 75.0 * n - dense);
  f->estwork = w1;
  f->factorwork = wp;
  if (work != nullptr && model != nullptr && model->data != nullptr) {
    const double annz = static_cast<double>(work->nnz);
    work->matvecwork = 2.0 * annz;
    const double r = n == 0 ? 1.0 : (4.0 * annz + 2.0 * nz) / std::max(wp, 1e-30);
    // The cheaper a solve is against the factorization, the more corrections are allowed, between
    // 1 and 20: r = 0.03 gives 3, and r = 0.2 falls to the minimum of 1.
    work->autocorr = std::max(1, static_cast<int32_t>(std::floor(std::min(0.1 / r, 20.0))));
    work->corrlimit = r > 0.2 ? 3 : 5;
  }
}

}  // namespace zelvon
