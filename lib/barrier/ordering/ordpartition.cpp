// Multilevel vertex separators: coarsening by matching, an all-separator start at the coarsest
// level, and Fiduccia-Mattheyses moves of separator vertices at every level on the way back.
#include <algorithm>
#include <cstring>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/ordering/ordering.h"
#include "runtime/idxheap.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Includes the input graph, so there are at most 19 coarsening steps.
constexpr int32_t MAXLEVELS = 20;
// Coarsening ends at the first level with fewer vertices than this.
constexpr int32_t COARSEST = 100;
constexpr int32_t MAXPASSES = 10;
constexpr int32_t MAXBUDGET = 500;

// One graph of the hierarchy. A vertex stands for one or two vertices of the next finer level,
// with member1 set to -1 when it stands for one, and its weight is the number of input vertices it
// covers.
struct level {
  int32_t n = 0;
  int64_t *starts = nullptr;
  int32_t *adj = nullptr;
  int32_t *weight = nullptr;
  int32_t *map = nullptr;  // finer vertex -> vertex of this level (levels above 0)
  int32_t *member0 = nullptr;
  int32_t *member1 = nullptr;
  // Level 0 borrows the caller's starts and adj, so those two are freed only where this is set.
  bool owned = false;
};

struct partstate {
  ZLVenv *env;
  level levels[MAXLEVELS];
  int32_t nlevels = 0;
  // Frees only levels below nlevels, so the count must include a level that failed halfway before
  // the error is returned.
  ~partstate() {
    for (int32_t l = 0; l < nlevels; ++l) {
      level &v = levels[l];
      if (v.owned) {
        envfree(env, v.starts);
        envfree(env, v.adj);
      }
      envfree(env, v.weight);
      envfree(env, v.map);
      envfree(env, v.member0);
      envfree(env, v.member1);
    }
  }
};

double charge(workctr *counter) { return counter != nullptr ? workrate(counter) : 0.0; }

// Builds level l + 1 from level l; returns 0 or 10001.
int coarsen(partstate &ps, int32_t l, int32_t matching, uint64_t *seed, workctr *counter) {
  ZLVenv *env = ps.env;
  const level &f = ps.levels[l];
  level &c = ps.levels[l + 1];
  const int32_t n = f.n;
  const double rate = charge(counter);
  std::vector<int32_t, envallocator<int32_t>> order(n, 0, envallocator<int32_t>(env));
  std::vector<int32_t, envallocator<int32_t>> bucket(n + 1, 0, envallocator<int32_t>(env));
  std::vector<int32_t, envallocator<int32_t>> match(n, -1, envallocator<int32_t>(env));
  // Ascending degree (counting sort, stable), each run of equal degree shuffled.
  for (int32_t v = 0; v < n; ++v) bucket[f.starts[v + 1] - f.starts[v]]++;
  int32_t sum = 0;
  for (int32_t d = 0; d <= n; ++d) {
    const int32_t cnt = bucket[d];
    bucket[d] = sum;
    sum += cnt;
  }
  for (int32_t v = 0; v < n; ++v) order[bucket[f.starts[v + 1] - f.starts[v]]++] = v;
  for (int32_t a = 0; a < n;) {
    const int64_t deg = f.starts[order[a] + 1] - f.starts[order[a]];
    int32_t b = a + 1;
    while (b < n && f.starts[order[b] + 1] - f.starts[order[b]] == deg) ++b;
    // Low-degree vertices go first because they have the fewest partners to choose from. Shuffling
    // within a run varies the matching from seed to seed without disturbing the order by degree.
    for (int32_t i = b - 1; i > a; --i) {
      const int32_t j = a + rngint(seed) % (i - a + 1);
      std::swap(order[i], order[j]);
    }
    a = b;
  }
  c.map = baralloc<int32_t>(env, n);
  c.member0 = baralloc<int32_t>(env, n);
  c.member1 = baralloc<int32_t>(env, n);
  if (c.map == nullptr || c.member0 == nullptr || c.member1 == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t nc = 0;
  for (int32_t t = 0; t < n; ++t) {
    const int32_t v = order[t];
    if (match[v] >= 0) continue;
    int32_t partner = -1;
    int64_t best = INT64_MAX;
    for (int64_t p = f.starts[v]; p < f.starts[v + 1]; ++p) {
      const int32_t u = f.adj[p];
      if (u == v || match[u] >= 0) continue;
      if (matching == 3) {
        partner = u;
        break;
      }
      const int64_t du = f.starts[u + 1] - f.starts[u];
      if (du < best) {
        best = du;
        partner = u;
      }
    }
    // match serves both as the matched flag and as the coarse number. A vertex without a free
    // neighbour is carried over alone.
    match[v] = nc;
    c.member0[nc] = v;
    c.member1[nc] = partner;
    if (partner >= 0) match[partner] = nc;
    ++nc;
  }
  for (int32_t v = 0; v < n; ++v) c.map[v] = match[v];
  c.n = nc;
  c.owned = true;
  c.weight = baralloc<int32_t>(env, nc);
  c.starts = baralloc<int64_t>(env, int64_t{nc} + 1);
  std::vector<int32_t, envallocator<int32_t>> mark(nc, -1, envallocator<int32_t>(env));
  std::vector<int32_t, envallocator<int32_t>> out{envallocator<int32_t>(env)};
  if (c.weight == nullptr || c.starts == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  c.starts[0] = 0;
  double work = 0;
  for (int32_t k = 0; k < nc; ++k) {
    // Marking k itself first drops the edge between the two merged vertices, which would otherwise
    // become a loop.
    mark[k] = k;
    c.weight[k] = 0;
    for (int32_t member : {c.member0[k], c.member1[k]}) {
      if (member < 0) continue;
      c.weight[k] += f.weight[member];
      const int64_t deg = f.starts[member + 1] - f.starts[member];
      work += 3.0 * static_cast<double>(deg) + 2.0;
      for (int64_t p = f.starts[member]; p < f.starts[member + 1]; ++p) {
        const int32_t img = c.map[f.adj[p]];
        // Parallel edges collapse into one without a weight. If both members have neighbours that
        // map to vertex 4, the list of k gets 4 once.
        if (mark[img] == k) continue;
        mark[img] = k;
        out.push_back(img);
      }
    }
    c.starts[k + 1] = static_cast<int64_t>(out.size());
  }
  if (counter != nullptr) workadd(counter, work * rate);
  c.adj = baralloc<int32_t>(env, std::max<int64_t>(static_cast<int64_t>(out.size()), 1));
  if (c.adj == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::copy(out.begin(), out.end(), c.adj);
  return 0;
}

// Lower is better: a small separator and balanced sides. Weights 40, 50 and 10 score 10 / 2000 =
// 0.005. While a side is empty the score is 100 times the total weight, which does not change from
// move to move, so there is no gain until both sides are filled.
double score(int64_t w0, int64_t w1, int64_t s) {
  if (w0 > 0 && w1 > 0) return static_cast<double>(s) / (static_cast<double>(w0) * w1);
  return static_cast<double>(w0 + w1 + s) * 100.0;
}

struct refiner {
  const level &g;
  int32_t *part;
  int64_t w[2] = {0, 0};
  int64_t sep = 0;
  // Weight of a vertex's neighbours in part 0 and in part 1. Kept current only for separator
  // vertices; one that enters the separator is recomputed.
  std::vector<int64_t, envallocator<int64_t>> conn0, conn1;
  // -1 means untouched in this pass, -2 pulled into the separator and queued again, and a value of
  // 0 or more is the number of the move that placed the vertex.
  std::vector<int32_t, envallocator<int32_t>> lock;
  // heap[s] holds the separator vertices that may move to part s.
  idxheap *heap[2] = {nullptr, nullptr};
  ZLVenv *env;

  refiner(ZLVenv *e, const level &lv, int32_t *p)
      : g(lv),
        part(p),
        conn0(lv.n, 0, envallocator<int64_t>(e)),
        conn1(lv.n, 0, envallocator<int64_t>(e)),
        lock(lv.n, -1, envallocator<int32_t>(e)),
        env(e) {}
  ~refiner() {
    iheapfree(env, &heap[0]);
    iheapfree(env, &heap[1]);
  }

  int64_t &conn(int side, int32_t v) { return side == 0 ? conn0[v] : conn1[v]; }

  void recompute(int32_t v) {
    conn0[v] = conn1[v] = 0;
    for (int64_t p = g.starts[v]; p < g.starts[v + 1]; ++p) {
      const int32_t u = g.adj[p];
      if (part[u] == 0) conn0[v] += g.weight[u];
      if (part[u] == 1) conn1[v] += g.weight[u];
    }
  }

  void recomputeall() {
    w[0] = w[1] = sep = 0;
    for (int32_t v = 0; v < g.n; ++v) {
      if (part[v] == 2) {
        sep += g.weight[v];
        recompute(v);
      } else {
        w[part[v]] += g.weight[v];
      }
    }
  }

  int32_t key(int side, int32_t v) {
    // Net drop in separator weight if v moves to this side: v leaves, but its neighbours on the
    // opposite side must come in. A weight of 3 with opposite neighbours of weight 1 gives 2.
    const int64_t k = g.weight[v] - (side == 0 ? conn1[v] : conn0[v]);
    return static_cast<int32_t>(std::clamp<int64_t>(k, -1999999999, 1999999999));
  }

  void rekey(int side, int32_t v) {
    if (iheaphas(heap[side], v)) iheapupdate(heap[side], v, key(side, v));
  }
};

// Improves part in place by passes of single moves, each pass accepting worse states for a while
// and then returning to the best one seen. It relies on part having no edge between 0 and 1, and
// keeps it so.
int refine(ZLVenv *env, const level &g, int32_t *part, double ratio, uint64_t *seed,
           workctr *counter) {
  refiner r(env, g, part);
  const double rate = charge(counter);
  int rc = iheapcreate(env, std::max(g.n, 1), &r.heap[0]);
  if (rc == 0) rc = iheapcreate(env, std::max(g.n, 1), &r.heap[1]);
  if (rc != 0) return rc;
  r.recomputeall();
  int32_t nsep = 0;
  for (int32_t v = 0; v < g.n; ++v) nsep += part[v] == 2 ? 1 : 0;
  // Number of moves allowed without a new best: 30 separator vertices give 150, while 200 give the
  // cap of 500.
  const int32_t budget = std::min(5 * nsep, MAXBUDGET);
  std::vector<int32_t, envallocator<int32_t>> list{envallocator<int32_t>(env)};
  std::vector<int32_t, envallocator<int32_t>> moved{envallocator<int32_t>(env)};
  std::vector<int32_t, envallocator<int32_t>> side{envallocator<int32_t>(env)};
  std::vector<int64_t, envallocator<int64_t>> pullstart{envallocator<int64_t>(env)};
  std::vector<int32_t, envallocator<int32_t>> pulled{envallocator<int32_t>(env)};
  double work = 0;
  for (int32_t pass = 0; pass < MAXPASSES; ++pass) {
    iheapclear(r.heap[0]);
    iheapclear(r.heap[1]);
    list.clear();
    for (int32_t v = 0; v < g.n; ++v) {
      r.lock[v] = -1;
      if (part[v] == 2) list.push_back(v);
    }
    for (int32_t left = static_cast<int32_t>(list.size()); left > 1; --left) {
      const int32_t j = rngint(seed) % left;
      std::swap(list[left - 1], list[j]);
    }
    for (int32_t v : list) {
      iheappush(r.heap[0], v, r.key(0, v));
      iheappush(r.heap[1], v, r.key(1, v));
    }
    double best = score(r.w[0], r.w[1], r.sep);
    const double start = best;
    int32_t bestmove = -1;
    moved.clear();
    side.clear();
    pullstart.clear();
    pulled.clear();
    for (int32_t k = 0; k < g.n; ++k) {
      int s;
      if (iheapsize(r.heap[0]) == 0) {
        s = 1;
      } else if (iheapsize(r.heap[1]) == 0) {
        s = 0;
      } else if (static_cast<double>(r.w[1]) > ratio * r.w[0]) {
        s = 0;
      } else if (static_cast<double>(r.w[0]) > ratio * r.w[1]) {
        s = 1;
      } else {
        const int32_t t0 = iheaptop(r.heap[0]);
        const int32_t t1 = iheaptop(r.heap[1]);
        const double s0 =
            score(r.w[0] + g.weight[t0], r.w[1] - r.conn1[t0], r.sep - g.weight[t0] + r.conn1[t0]);
        const double s1 =
            score(r.w[0] - r.conn0[t1], r.w[1] + g.weight[t1], r.sep - g.weight[t1] + r.conn0[t1]);
        // Compares the score each candidate would produce, with ties going to part 1.
        s = s1 <= s0 ? 1 : 0;
      }
      if (iheapsize(r.heap[s]) == 0) break;
      const int32_t v = iheappop(r.heap[s], nullptr);
      iheapremove(r.heap[1 - s], v);
      part[v] = s;
      r.lock[v] = k;
      r.sep -= g.weight[v];
      r.w[s] += g.weight[v];
      moved.push_back(v);
      side.push_back(s);
      pullstart.push_back(static_cast<int64_t>(pulled.size()));
      const int opp = 1 - s;
      for (int64_t p = g.starts[v]; p < g.starts[v + 1]; ++p) {
        const int32_t u = g.adj[p];
        if (part[u] == 2) {
          r.conn(s, u) += g.weight[v];
          // Only the key for the opposite side depends on the weight in part s, so the other heap
          // needs no update.
          r.rekey(opp, u);
        } else if (part[u] == opp) {
          // v now sits in part s, so a neighbour left in the opposite part would form an edge
          // across. Moving it into the separator restores the rule.
          part[u] = 2;
          r.w[opp] -= g.weight[u];
          r.sep += g.weight[u];
          pulled.push_back(u);
          r.recompute(u);
          for (int64_t q = g.starts[u]; q < g.starts[u + 1]; ++q) {
            const int32_t x = g.adj[q];
            if (part[x] != 2 || x == u) continue;
            r.conn(opp, x) -= g.weight[u];
            r.rekey(s, x);
          }
          // A pulled vertex is queued once per pass and only towards side s; moved vertices are
          // not queued again. This bounds the moves of a pass and stops vertices from going back
          // and forth.
          if (r.lock[u] == -1) {
            iheappush(r.heap[s], u, r.key(s, u));
            r.lock[u] = -2;
          }
          work += 6.0 * static_cast<double>(g.starts[u + 1] - g.starts[u]) + 10.0;
        }
      }
      const double now = score(r.w[0], r.w[1], r.sep);
      if (now < best) {
        bestmove = k;
        best = now;
      }
      // With budget 150 and the best state at move 40, the pass ends after move 190.
      if (k + 1 - bestmove > budget) break;
    }
    // Roll back the moves after the best one.
    for (int32_t k = static_cast<int32_t>(moved.size()) - 1; k > bestmove; --k) {
      const int32_t v = moved[k];
      const int s = side[k];
      part[v] = 2;
      r.w[s] -= g.weight[v];
      r.sep += g.weight[v];
      work += 3.0 * static_cast<double>(g.starts[v + 1] - g.starts[v]) + 4.0;
      const int64_t end = k + 1 < static_cast<int32_t>(pullstart.size())
                              ? pullstart[k + 1]
                              : static_cast<int64_t>(pulled.size());
      for (int64_t t = pullstart[k]; t < end; ++t) {
        const int32_t u = pulled[t];
        part[u] = 1 - s;
        r.w[1 - s] += g.weight[u];
        r.sep -= g.weight[u];
        work += 3.0 * static_cast<double>(g.starts[u + 1] - g.starts[u]) + 4.0;
      }
    }
    // The rollback restores parts and weights but not the neighbour sums, so they are rebuilt
    // before the next pass.
    r.recomputeall();
    if (!(best < start)) break;
  }
  if (counter != nullptr) workadd(counter, work * rate);
  return 0;
}

}  // namespace

int ordpartition(ZLVenv *env, int32_t n, const int64_t *starts, const int32_t *adj, int32_t *part,
                 int32_t matching, uint64_t *seed, workctr *counter) {
  if (n <= 0) return 0;
  partstate ps;
  ps.env = env;
  level &base = ps.levels[0];
  base.n = n;
  // The casts only fit the shared struct; level 0 is read but not written, and owned stays false.
  base.starts = const_cast<int64_t *>(starts);
  base.adj = const_cast<int32_t *>(adj);
  base.weight = baralloc<int32_t>(env, n);
  if (base.weight == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t v = 0; v < n; ++v) base.weight[v] = 1;
  ps.nlevels = 1;
  int rc = 0;
  try {
    for (int32_t l = 0; l < MAXLEVELS - 1; ++l) {
      rc = coarsen(ps, l, matching, seed, counter);
      // Raised before the error check so that the destructor also frees what a failed step had
      // allocated.
      ps.nlevels = l + 2;
      if (rc != 0) return rc;
      const int32_t nc = ps.levels[l + 1].n;
      // An unchanged vertex count means nothing could be matched, so further levels would be
      // copies.
      if (nc < COARSEST || nc == ps.levels[l].n) break;
    }
    // Drawn once and used at every level, so the permitted imbalance varies between calls but not
    // within one.
    const double ratio = 5.0 + 5.0 * rngdbl(seed);
    // Start: everything in the separator at the coarsest level.
    int32_t top = ps.nlevels - 1;
    std::vector<int32_t, envallocator<int32_t>> cur(ps.levels[top].n, 2,
                                                    envallocator<int32_t>(env));
    for (int32_t l = top;; --l) {
      rc = refine(env, ps.levels[l], cur.data(), ratio, seed, counter);
      if (rc != 0) return rc;
      if (l == 0) break;
      const level &coarse = ps.levels[l];
      const int32_t nf = ps.levels[l - 1].n;
      std::vector<int32_t, envallocator<int32_t>> fine(nf, 2, envallocator<int32_t>(env));
      // Merged vertices inherit the same part. Every finer edge lies inside a coarse vertex or
      // maps to a coarse edge, so the separator stays valid before refinement starts.
      for (int32_t v = 0; v < nf; ++v) fine[v] = cur[coarse.map[v]];
      cur.swap(fine);
    }
    // part is written only here, so a failed call leaves the caller's array untouched.
    std::copy(cur.begin(), cur.end(), part);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
