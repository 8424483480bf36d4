// Dense columns of the normal equations and the pattern of the matrix to order: the rows of A
// coupled through the sparse columns, plus one vertex per dense item.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/cones/barcone.h"
#include "barrier/ipm/barwork.h"
#include "barrier/ordering/ordering.h"
#include "env/envlife/subenv.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Smallest row count at which item lengths are examined. Below it orddensecols returns with an
// empty dense list, except in separator mode, which branches off before this test.
constexpr int32_t DENSE_MINROWS = 1000;

// The 64-bit offsets are subtracted before narrowing, so just the length of one column has to fit
// 32 bits.
int32_t collen(const barwork *w, int32_t c) {
  return static_cast<int32_t>(w->acolbeg[c + 1] - w->acolbeg[c]);
}

int32_t grouplen(const barwork *w, int32_t k) {
  return w->groupadjstart[k + 1] - w->groupadjstart[k];
}

// A limit is not an error code to the callers: it is recorded in model->status and they return 0,
// so whoever calls them has to look at the status too. Without a counter nothing is checked.
int stoplimit(ZLVmodel *model, workctr *counter) {
  if (counter == nullptr) return 0;
  const int s = limitcheck(model->env, counter);
  if (s != 0) model->status = s;
  return s;
}

// Adds the candidates of the fill estimate whose long tail costs more than the rest.
int fillestimate(ZLVmodel *model, barwork *w, workctr *counter, int32_t densecount) {
  ZLVenv *env = model->env;
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  const int32_t g = w->ncones;
  const double rate = counter != nullptr ? workrate(counter) : 0.0;
  try {
    std::vector<int32_t, envallocator<int32_t>> cand{envallocator<int32_t>(env)};
    std::vector<int32_t, envallocator<int32_t>> keys{envallocator<int32_t>(env)};
    // Column c is item c and cone k is item n + k in one numbering. Items already marked dense (0)
    // are left out; cone start columns (-2) are negative too and so take part.
    for (int32_t c = 0; c < n; ++c) {
      if (w->colmark[c] < 0) {
        cand.push_back(c);
        keys.push_back(collen(w, c));
      }
    }
    for (int32_t k = 0; k < g; ++k) {
      if (w->groupmark[k] < 0) {
        cand.push_back(n + k);
        keys.push_back(grouplen(w, k));
      }
    }
    const int32_t ncand = static_cast<int32_t>(cand.size());
    if (ncand == 0) return 0;
    // Lengths ascend and cand follows them, so keys[r] is the length of item cand[r]. rank, built
    // next, is the inverse of cand and stays -1 for items that are no candidates.
    sortintasci(ncand, keys.data(), cand.data());
    std::vector<int32_t, envallocator<int32_t>> rank(n + g, -1, envallocator<int32_t>(env));
    for (int32_t t = 0; t < ncand; ++t) rank[cand[t]] = t;
    std::vector<double, envallocator<double>> cost(ncand, 0.0, envallocator<double>(env));
    // Stamped with the current row number instead of being cleared, so starting a new row costs
    // nothing. grouptag works the same way for cones.
    std::vector<int32_t, envallocator<int32_t>> seen(m, -1, envallocator<int32_t>(env));
    std::vector<int32_t, envallocator<int32_t>> grouptag(g, -1, envallocator<int32_t>(env));
    std::vector<int32_t, envallocator<int32_t>> here{envallocator<int32_t>(env)};
    std::vector<int32_t, envallocator<int32_t>> scratch{envallocator<int32_t>(env)};
    for (int32_t i = 0; i < m; ++i) {
      here.clear();
      for (int64_t p = w->arowbeg[i]; p < w->arowbeg[i + 1]; ++p) {
        const int32_t c = w->acolind[p];
        if (w->colmark[c] < 0) here.push_back(rank[c]);
        const int32_t k = w->conemember != nullptr ? w->conemember[c] : -1;
        // A cone can have several member columns in one row; the tag lets it enter the row's list
        // once.
        if (k >= 0 && w->groupmark[k] < 0 && grouptag[k] != i) {
          grouptag[k] = i;
          here.push_back(rank[n + k]);
        }
      }
      // Ranks ascend with length, so shorter items claim their rows first and a longer item is
      // charged just for rows that none of them reached.
      sortintasc(static_cast<int64_t>(here.size()), here.data());
      seen[i] = i;
      // Row i counts as covered from the start. Once covered reaches m, the longer items left
      // could add no new row, and the loop below stops.
      int32_t covered = 1;
      for (int32_t r : here) {
        if (covered >= m) break;
        const int32_t item = cand[r];
        int64_t fresh = 0;
        auto visit = [&](int32_t row) {
          if (seen[row] != i) {
            seen[row] = i;
            ++fresh;
            ++covered;
          }
        };
        if (item < n) {
          for (int64_t q = w->acolbeg[item]; q < w->acolbeg[item + 1]; ++q) visit(w->arowind[q]);
        } else {
          const int32_t k = item - n;
          for (int32_t q = w->groupadjstart[k]; q < w->groupadjstart[k + 1]; ++q) {
            visit(w->groupadj[q]);
          }
        }
        // Charges a triangle over the newly reached rows: 4 fresh rows add 4 * 5 / 2 = 10, and an
        // item whose rows were all seen before adds 0.
        cost[r] += static_cast<double>(fresh) * (fresh + 1) / 2.0;
        if (counter != nullptr) workadd(counter, 3.0 * keys[r] * rate);
      }
      // Returning 0 here leaves the marks half decided; orddensecols notices the changed status
      // and resets them.
      if (stoplimit(model, counter) != 0) return 0;
    }
    int32_t split = ncand;
    double sc = 0, sd = 0;
    // Walks from the longest candidate down, comparing the fill cost of the tail with an allowance
    // for treating it as dense. With m = 2000, n = 5000 and ncand = 4990 the first step gives sd =
    // 2011, so sc must exceed 21110. After a split both sums restart, so a longer tail has to pay
    // for its additional items by itself.
    for (int32_t t = ncand - 1, step = 1; t >= 0; --t, ++step) {
      sc += cost[t];
      sd += static_cast<double>(m) + n - ncand + step;
      if (sc > 10.0 * sd + 1000.0) {
        split = t;
        sc = sd = 0;
      }
    }
    // A requested count overrides the estimate and includes the items already marked. With ncand =
    // 100, densecount = 3 and wanted = 10 the split is 93, adding 7 items; if densecount is above
    // wanted, split lies past the end and nothing is added.
    const int32_t wanted = model->env->par[P_ZELV_PAR_BARDENSECOUNT].i;
    if (wanted != -1) split = std::max(0, ncand + densecount - wanted);
    for (int32_t t = split; t < ncand; ++t) {
      const int32_t item = cand[t];
      if (item < n) {
        // The start column of a cone is never made dense by itself, though it still uses up a
        // place in the tail.
        if (w->colmark[item] == -2) continue;
        w->colmark[item] = 0;  // marked dense; positions assigned by the caller
      } else {
        w->groupmark[item - n] = 0;
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Dense marks (0 = dense, negative = sparse) to positions in denselist.
int filllist(ZLVenv *env, barwork *w, const std::vector<int32_t, envallocator<int32_t>> &order) {
  barfree(env, w->denselist);
  w->ndense = 0;
  w->ndensegroups = 0;
  const int32_t total = static_cast<int32_t>(order.size());
  // At least one entry is allocated, so a null pointer means out of memory and not an empty list.
  w->denselist = baralloc<int32_t>(env, std::max(total, 1));
  if (w->denselist == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t n = w->ncols;
  for (int32_t item : order) {
    w->denselist[w->ndense] = item;
    if (item < n) {
      // The provisional mark 0 becomes the position in denselist. ordpatternbuild relies on this:
      // position p is vertex m + p of the pattern.
      w->colmark[item] = w->ndense;
    } else {
      w->groupmark[item - n] = w->ndense;
      ++w->ndensegroups;
    }
    ++w->ndense;
  }
  return 0;
}

// Partitions the bipartite graph of A and makes the columns placed in part 2 dense. Columns are
// vertices 0 to n - 1 and row i is vertex n + i. Cones have no vertex here, which is why
// orddensecols calls this just when there are none.
int separatormode(ZLVmodel *model, barwork *w, workctr *counter) {
  ZLVenv *env = model->env;
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  const int64_t nnz = w->acolbeg[n];
  try {
    std::vector<int64_t, envallocator<int64_t>> starts(int64_t{n} + m + 1, 0,
                                                       envallocator<int64_t>(env));
    // Each nonzero appears twice, once from its column and once from its row. With n = 3, an entry
    // in row 1 and column 0 puts 4 into the list of vertex 0 and 0 into the list of vertex 4.
    std::vector<int32_t, envallocator<int32_t>> adj(std::max<int64_t>(2 * nnz, 1), 0,
                                                    envallocator<int32_t>(env));
    int64_t at = 0;
    for (int32_t c = 0; c < n; ++c) {
      starts[c] = at;
      for (int64_t q = w->acolbeg[c]; q < w->acolbeg[c + 1]; ++q) adj[at++] = n + w->arowind[q];
    }
    for (int32_t i = 0; i < m; ++i) {
      starts[n + i] = at;
      for (int64_t p = w->arowbeg[i]; p < w->arowbeg[i + 1]; ++p) adj[at++] = w->acolind[p];
    }
    starts[int64_t{n} + m] = at;
    std::vector<int32_t, envallocator<int32_t>> part(int64_t{n} + m, 0, envallocator<int32_t>(env));
    uint64_t seed = static_cast<uint64_t>(static_cast<int64_t>(env->par[P_Seed].i));
    const int rc =
        ordpartition(env, n + m, starts.data(), adj.data(), part.data(), 0, &seed, counter);
    // An error leaves before colmark or denselist is touched.
    if (rc != 0) return rc;
    std::vector<int32_t, envallocator<int32_t>> order{envallocator<int32_t>(env)};
    for (int32_t c = 0; c < n; ++c) {
      w->colmark[c] = -1;
      if (part[c] == 2) order.push_back(c);
    }
    return filllist(env, w, order);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace

// Marks pass through fixed states: -1 is sparse, -2 is the sparse start column of a cone, 0 is
// chosen as dense, and after filllist a value from 0 up is a position in denselist. Long items are
// chosen by length, middling ones by fillestimate, and the list is built last. A return of 0 can
// still mean that a limit was hit, shown by model->status.
int orddensecols(ZLVmodel *model, barwork *w, workctr *counter) {
  ZLVenv *env = model->env;
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  const int32_t g = w->ncones;
  w->ndense = 0;
  w->ndensegroups = 0;
  if (w->densesep == 1 && g == 0) return separatormode(model, w, counter);
  try {
    // Natural threshold from the histogram of item lengths.
    std::vector<int64_t, envallocator<int64_t>> hist(int64_t{m} + 1, 0, envallocator<int64_t>(env));
    // Lengths are capped at m so that the index stays inside the m + 1 counters.
    for (int32_t c = 0; c < n; ++c) hist[std::min(collen(w, c), m)]++;
    for (int32_t k = 0; k < g; ++k) hist[std::min(grouplen(w, k), m)]++;
    int64_t t0 = -1;
    double sumsq = 0;
    int64_t remaining = int64_t{n} + g;
    // Looks for the shortest length d that stands apart: the squared lengths of shorter items sum
    // to less than d * d, and five times the number of items of length d or more is below d. With
    // 1000 columns of length 3 and 4 of length 2500, d = 3 fails since 5 * 1004 exceeds 3, while d
    // = 2500 passes with 9000 < 6250000 and 20 < 2500.
    for (int32_t d = 0; d <= m; ++d) {
      const double dd = static_cast<double>(d);
      if (hist[d] > 0 && sumsq < dd * dd && 5 * remaining < d) {
        t0 = d;
        break;
      }
      // Subtracted after the test, so during the test remaining still includes the items of length
      // d.
      remaining -= hist[d];
      sumsq += dd * dd * static_cast<double>(hist[d]);
    }
    for (int32_t c = 0; c < n; ++c) w->colmark[c] = -1;
    for (int32_t k = 0; k < g; ++k) {
      w->groupmark[k] = -1;
      w->colmark[w->conestart[k]] = -2;
    }
    std::vector<int32_t, envallocator<int32_t>> order{envallocator<int32_t>(env)};
    if (m < DENSE_MINROWS) return filllist(env, w, order);
    const double a = static_cast<double>(w->acolbeg[n]) / std::max(1, n);
    // No gap was found, so 50 times the average column length serves, but at least 500: an average
    // of 4 gives 500, an average of 20 gives 1000.
    if (t0 == -1) t0 = static_cast<int64_t>(std::max(500.0, 50.0 * a));
    int64_t cut, low;
    const int32_t thresh = env->par[P_ZELV_PAR_BARDENSETHRESH].i;
    // Items from cut up are dense at once and those from low up trigger the estimate. When a dense
    // count is requested, cut rises tenfold and low drops to 2, leaving nearly the whole choice to
    // fillestimate. An explicit threshold makes the two equal, so no length falls between them.
    if (thresh == -1) {
      if (env->par[P_ZELV_PAR_BARDENSECOUNT].i == -1) {
        cut = t0;
        low = static_cast<int64_t>(std::max(100.0, 10.0 * a));
      } else {
        cut = 10 * t0;
        low = 2;
      }
    } else {
      cut = low = thresh;
    }
    bool medium = false;
    int32_t densecount = 0;
    for (int32_t c = 0; c < n; ++c) {
      const int32_t len = collen(w, c);
      // A cone start column (-2) is not marked however long it is, but a length from low up still
      // asks for the estimate.
      if (len >= cut && w->colmark[c] == -1) {
        w->colmark[c] = 0;
        ++densecount;
      } else if (len >= low) {
        medium = true;
      }
    }
    for (int32_t k = 0; k < g; ++k) {
      const int32_t len = grouplen(w, k);
      if (len >= cut) {
        w->groupmark[k] = 0;
        ++densecount;
      } else if (len >= low) {
        medium = true;
      }
    }
    if (medium) {
      const int rc = fillestimate(model, w, counter, densecount);
      // Undoes the provisional zeros on an error or a limit, because a 0 left behind would read as
      // position 0 of denselist. The -2 marks stay. A limit then yields an empty list and return
      // code 0.
      if (rc != 0 || model->status != ZLV_LOADED) {
        for (int32_t c = 0; c < n; ++c) {
          if (w->colmark[c] == 0) w->colmark[c] = -1;
        }
        for (int32_t k = 0; k < g; ++k) w->groupmark[k] = -1;
        if (rc == 0) {
          std::vector<int32_t, envallocator<int32_t>> none{envallocator<int32_t>(env)};
          return filllist(env, w, none);
        }
        return rc;
      }
    }
    // Columns go in before cones and both in ascending order, which fixes the positions and so the
    // numbers of the dense vertices.
    for (int32_t c = 0; c < n; ++c) {
      if (w->colmark[c] == 0) order.push_back(c);
    }
    for (int32_t k = 0; k < g; ++k) {
      if (w->groupmark[k] == 0) order.push_back(n + k);
    }
    int rc = filllist(env, w, order);
    if (rc != 0) return rc;
    // With dense cones present, more than a fifth of the rows as dense items cancels the whole
    // selection: for m = 2000 that begins at 401. ndense = 0 then makes the list count as empty
    // although its memory remains.
    if (w->ndensegroups > 0 && w->ndense > m / 5) {
      for (int32_t c = 0; c < n; ++c) w->colmark[c] = -1;
      for (int32_t k = 0; k < g; ++k) w->groupmark[k] = -1;
      w->ndense = 0;
      w->ndensegroups = 0;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Builds for each of the N vertices the ascending list of its neighbours, without the diagonal and
// with both directions of an edge stored. Needs the marks and denselist from orddensecols. Row
// vertices come first, then the dense items in list order.
int ordpatternbuild(ZLVmodel *model, barwork *w, workctr *counter) {
  ZLVenv *env = model->env;
  const int32_t m = w->nsys;
  const int32_t n = w->ncols;
  const int32_t nd = w->ndense;
  const int32_t N = m + nd;
  const double rate = counter != nullptr ? workrate(counter) : 0.0;
  ordpatternfree(env, w);
  w->patdim = N;
  w->patnnz = 0;
  if (N <= 0) return 0;
  const int64_t annz = w->acolbeg[n];
  try {
    // Both mark arrays hold the last vertex that touched an entry, so neither needs clearing
    // between vertices.
    std::vector<int32_t, envallocator<int32_t>> vmark(N, -1, envallocator<int32_t>(env));
    std::vector<int32_t, envallocator<int32_t>> cmark(n, -1, envallocator<int32_t>(env));
    std::vector<int32_t, envallocator<int32_t>> list(N, 0, envallocator<int32_t>(env));
    w->patstart = baralloc<int64_t>(env, int64_t{N} + 1);
    int64_t cap = std::max<int64_t>(10 * int64_t{N}, 16);
    w->patadj = baralloc<int32_t>(env, cap);
    if (w->patstart == nullptr || w->patadj == nullptr) {
      ordpatternfree(env, w);
      w->patdim = N;
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    int64_t used = 0;
    double lastpoll = counter != nullptr ? counter->work : 0.0;
    for (int32_t j = 0; j < N; ++j) {
      // A vertex has at most N - 1 neighbours, so room for N before each one makes the copy at the
      // end of the loop fit without a check. With cap = 10000, used = 9950 and N = 1000 the array
      // grows to 12000.
      if (cap - used < N) {
        const int64_t grow = std::max<int64_t>(static_cast<int64_t>(1.2 * cap), used + N);
        auto *p = static_cast<int32_t *>(
            envrealloc(env, w->patadj, static_cast<size_t>(grow) * sizeof(int32_t)));
        if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
        w->patadj = p;
        cap = grow;
      }
      w->patstart[j] = used;
      int32_t cnt = 0;
      // Marking the vertex itself keeps the diagonal out of the list.
      vmark[j] = j;
      if (j < m) {
        const int64_t rowlen = w->arowbeg[j + 1] - w->arowbeg[j];
        int64_t sum = 0;
        for (int64_t p = w->arowbeg[j]; p < w->arowbeg[j + 1]; ++p) {
          const int32_t c = w->acolind[p];
          // sum is the number of entries still to be walked through the sparse columns of row j.
          // Against it stands h, the entries of A in rows not yet found as neighbours, which
          // bounds the cost of scanning those rows instead.
          if (w->colmark[c] < 0) sum += collen(w, c);
        }
        int64_t h = annz - rowlen;
        if (counter != nullptr) workadd(counter, 2.5 * static_cast<double>(rowlen) * rate);
        if (w->ncones > 0) {
          const int32_t before = cnt;
          barconeaddpattern(model, w, j, nullptr, nullptr, 1, vmark.data(), j, list.data(), &cnt);
          for (int32_t t = before; t < cnt; ++t) {
            const int32_t r = list[t];
            if (r < m) h -= w->arowbeg[r + 1] - w->arowbeg[r];
          }
        }
        const int32_t D = N - 1;
        bool full = false;
        int64_t visited = 0;
        // Stops as soon as every other vertex is in the list, since nothing more can be found.
        for (int64_t p = w->arowbeg[j]; p < w->arowbeg[j + 1] && cnt < D; ++p) {
          const int32_t c = w->acolind[p];
          ++visited;
          const int32_t dense = w->colmark[c];
          if (dense >= 0) {
            const int32_t v = m + dense;
            if (vmark[v] != j) {
              vmark[v] = j;
              list[cnt++] = v;
            }
          } else {
            for (int64_t q = w->acolbeg[c]; q < w->acolbeg[c + 1]; ++q) {
              const int32_t r = w->arowind[q];
              if (r < m && vmark[r] != j) {
                vmark[r] = j;
                list[cnt++] = r;
                h -= w->arowbeg[r + 1] - w->arowbeg[r];
              }
            }
            if (counter != nullptr) workadd(counter, 2.0 * collen(w, c) * rate);
            sum -= collen(w, c);
          }
          // Switches method when the columns left cost more than a scan. With annz = 50000, a row
          // of 10 entries, D = 2000 and nothing found yet, 49990 + 2000 is below a sum of 60000,
          // so the scan is taken.
          if (h + D < sum) {
            full = true;
            break;
          }
        }
        if (counter != nullptr) workadd(counter, 3.5 * static_cast<double>(visited) * rate);
        if (full && cnt < D) {
          // Full scan: every other row sharing a sparse column, and the dense vertices.
          for (int64_t p = w->arowbeg[j]; p < w->arowbeg[j + 1]; ++p) cmark[w->acolind[p]] = j;
          // The list is rebuilt from the marks. Neighbours already found keep their mark and skip
          // the scan, and going through the vertices in ascending order makes the sort of the
          // other branch unnecessary.
          cnt = 0;
          double scanned = 0;
          for (int32_t i = 0; i < m; ++i) {
            if (i == j) continue;
            if (vmark[i] == j) {
              list[cnt++] = i;
              continue;
            }
            for (int64_t p = w->arowbeg[i]; p < w->arowbeg[i + 1]; ++p) {
              ++scanned;
              const int32_t c = w->acolind[p];
              // One shared sparse column settles the row. A shared dense column does not, because
              // that link runs through the dense vertex.
              if (cmark[c] == j && w->colmark[c] < 0) {
                vmark[i] = j;
                list[cnt++] = i;
                break;
              }
            }
          }
          for (int32_t d = 0; d < nd; ++d) {
            const int32_t v = m + d;
            const int32_t item = w->denselist[d];
            bool take = vmark[v] == j;
            // A dense column is tested against the columns of row j; a dense cone is taken just
            // when its vertex was marked earlier.
            if (!take && item < n) take = cmark[item] == j;
            if (take) {
              vmark[v] = j;
              list[cnt++] = v;
            }
          }
          if (counter != nullptr) {
            workadd(counter, (2.0 * scanned + 2.0 * m + 2.0 * nd) * rate);
          }
        } else {
          sortintasc(cnt, list.data());
        }
      } else {
        // A dense vertex is joined to the rows of its column or cone and gets no edge to another
        // dense vertex.
        const int32_t item = w->denselist[j - m];
        auto visit = [&](int32_t r) {
          if (vmark[r] != j) {
            vmark[r] = j;
            list[cnt++] = r;
          }
        };
        if (item < n) {
          for (int64_t q = w->acolbeg[item]; q < w->acolbeg[item + 1]; ++q) visit(w->arowind[q]);
        } else {
          const int32_t k = item - n;
          for (int32_t q = w->groupadjstart[k]; q < w->groupadjstart[k + 1]; ++q) {
            visit(w->groupadj[q]);
          }
        }
        sortintasc(cnt, list.data());
        if (counter != nullptr) workadd(counter, 2.0 * cnt * rate);
      }
      std::copy(list.begin(), list.begin() + cnt, w->patadj + used);
      used += cnt;
      if (counter != nullptr && counter->work - lastpoll > 1e7) {
        lastpoll = counter->work;
        envpollcallback(env, counter);
        if (stoplimit(model, counter) != 0) {
          // Gives the vertices not reached empty lists, so the offsets stay valid up to
          // patstart[N] even though the pattern is cut short.
          for (int32_t r = j + 1; r <= N; ++r) w->patstart[r] = used;
          w->patnnz = used;
          return 0;
        }
      }
    }
    w->patstart[N] = used;
    w->patnnz = used;
    w->aatnnz = used;
    if (used > 0) {
      auto *p = static_cast<int32_t *>(
          envrealloc(env, w->patadj, static_cast<size_t>(used) * sizeof(int32_t)));
      // A failed shrink is no error: the larger block remains in use.
      if (p != nullptr) w->patadj = p;
    }
    const size_t bytes = static_cast<size_t>(8 * used);
    if (overmemlimit(env, bytes)) return ZLV_ERROR_OUT_OF_MEMORY;
    // The hard limit above is an error, whereas this one ends with return code 0 and a status. The
    // parameter counts units of 1e9 bytes: a value of 2 is exceeded by 3e8 entries, which take
    // 2.4e9 bytes.
    if (oversoftmemlimit(env, bytes) ||
        8.0 * static_cast<double>(used) > env->par[P_ZELV_PAR_BARMEMLIMIT].d * 1e9) {
      barraisememflag(env);
      model->status = ZLV_MEM_LIMIT;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// patdim and patnnz keep their values, so a caller that frees the pattern has to set them itself,
// as ordpatternbuild does.
void ordpatternfree(ZLVenv *env, barwork *w) {
  barfree(env, w->patstart);
  barfree(env, w->patadj);
}

}  // namespace zelvon
