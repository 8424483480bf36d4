// Transitive reduction of the implication graph of two-entry rows. Each accepted row gives an
// arc and its contrapositive; strongly connected components (all values equal) merge their
// columns by substitution, and in the acyclic graph that is left an arc o -> t whose target is
// also reached from another successor of o is implied by that longer path: its row goes. Every
// deleted arc is implied in the graph as built, and so is its mirror arc, so the rows that stay
// imply every deleted one.
#include "presolve/cliquecover/pretransred.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Coefficients, ranges and right-hand sides within this are exact.
constexpr double EXACT = 1e-10;
// Continuous columns with wider ranges (or infinite bounds) stay out of mode 1.
constexpr double MAXRANGE = 10000.0;
constexpr double BIGBOUND = 1e30;

inline void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

inline bool unit(double a) { return std::fabs(std::fabs(a) - 1.0) <= EXACT; }

// Type rank for the choice of the column that goes: continuous < integer < binary.
inline int rank(const prewmodel *w, int32_t j) {
  const char t = w->coltype[j];
  return t == 'C' ? 0 : t == 'B' ? 2 : 1;
}

// The graph of one mode with its arrays.
struct graph {
  // Arc p leads to tgt[p] and stems from model row row[p]; the arcs leaving literal l lie from
  // beg[l] up to beg[l + 1]. The struct owns tgt and row, and copying is deleted because two
  // owners would free them twice.
  ZLVenv *env;
  int32_t nl = 0;
  std::vector<int32_t> outdeg;
  std::vector<int64_t> beg;
  int32_t *tgt = nullptr;
  int32_t *row = nullptr;
  int64_t narcs = 0;
  explicit graph(ZLVenv *e) : env(e) {}
  ~graph() { release(); }
  graph(const graph &) = delete;
  graph &operator=(const graph &) = delete;
  void release() {
    envfree(env, tgt);
    envfree(env, row);
    tgt = nullptr;
    row = nullptr;
    narcs = 0;
  }
  int build(prewmodel *w, int mode, int *mode2, workctr *work) {
    release();
    nl = 2 * w->ncols;
    outdeg.assign(static_cast<size_t>(nl), 0);
    beg.assign(static_cast<size_t>(nl) + 1, 0);
    return pretransgraph(env, w, mode, outdeg.data(), beg.data(), &tgt, &row, &narcs, mode2, work);
  }
};

}  // namespace

// Scans the rows into triples (from, to, row), then spreads these over the literals by a counting
// sort. In mode 1 the scan can change column types and bounds even when the row is rejected
// afterwards.
int pretransgraph(ZLVenv *env, prewmodel *w, int mode, int32_t *outdeg, int64_t *starts,
                  int32_t **targets, int32_t **rows, int64_t *narcs, int *mode2, workctr *work) {
  const int32_t n = w->ncols;
  const int32_t nl = 2 * n;
  *targets = nullptr;
  *rows = nullptr;
  *narcs = 0;
  std::fill(outdeg, outdeg + nl, 0);
  std::fill(starts, starts + nl + 1, int64_t{0});
  auto comp = [&](int32_t l) { return l < n ? l + n : l - n; };
  double units = 0.0;
  std::vector<int32_t> arcs;  // from, to, row
  try {
    for (int32_t i = 0; i < w->nrows; ++i) {
      units += 5.0;
      if (w->rowcnt[i] != 2 || w->sense[i] != '<') continue;
      double r = w->rhs[i];
      const bool rhszero = std::fabs(r) <= EXACT;
      // In mode 1 a nonzero right-hand side may pass while nint is below ncols, since the shift by
      // the lower bounds of continuous columns can still bring it to 0 or +-1; otherwise it must
      // be +-1 already.
      if (!(rhszero ||
            (mode == 1 && (w->nint < w->ncols || std::fabs(std::fabs(r) - 1.0) <= EXACT)))) {
        continue;
      }
      int32_t c[2] = {-1, -1};
      double s[2] = {0.0, 0.0};
      int k = 0;
      bool allunit = true;
      bool reject = false;
      for (const prenode *e = w->rowhead[i]; e != nullptr && k < 2; e = e->nextinrow) {
        if (e->col < 0) continue;
        units += 4.0;
        const int32_t j = e->col;
        const double a = e->coef;
        const double range = w->ub[j] - w->lb[j];
        if (range <= EXACT || (w->colflags[j] & PRE_FSEMI) != 0) {
          reject = true;
          break;
        }
        allunit = allunit && unit(a);
        if (mode == 2) {
          if (!unit(a)) {
            reject = true;
            break;
          }
          s[k] = a;
        } else if (w->coltype[j] == 'C') {
          if (w->lb[j] <= -BIGBOUND || w->ub[j] >= BIGBOUND || range > MAXRANGE) {
            reject = true;
            break;
          }
          // Putting x = lb + range * y into a * x moves a * lb to the right-hand side and leaves a
          // * range on y. For x - 4 b <= 2 with x in [2, 6] and b binary this gives 4 y - 4 b <= 0
          // and, after the division below, the arc y -> b.
          r -= a * w->lb[j];
          s[k] = a * range;
        } else {
          // Other types qualify only with bounds [0, 1]. A column retyped here raises nbin, so
          // that the count keeps matching the types.
          if (std::fabs(w->lb[j]) > EXACT || std::fabs(w->ub[j] - 1.0) > EXACT) {
            reject = true;
            break;
          }
          if (w->coltype[j] != 'B') {
            w->coltype[j] = 'B';
            ++w->nbin;
          }
          w->lb[j] = 0.0;
          w->ub[j] = 1.0;
          s[k] = a;
        }
        c[k++] = j;
      }
      // Dividing by a positive number keeps the direction of the inequality. The row is then
      // usable only if both coefficients are units and the right-hand side is 0 or +-1.
      if (!reject && k == 2 && mode == 1) {
        const double d = std::fabs(s[0]);
        s[0] /= d;
        s[1] /= d;
        r /= d;
        if (!unit(s[1]) || !(std::fabs(r) <= EXACT || std::fabs(std::fabs(r) - 1.0) <= EXACT)) {
          reject = true;
        }
      }
      if (reject || k != 2) {
        if (allunit && rhszero && mode2 != nullptr) *mode2 = 1;
        continue;
      }
      if (s[0] < 0 && s[1] > 0) {
        std::swap(s[0], s[1]);
        std::swap(c[0], c[1]);
      }
      int32_t o = -1;
      int32_t t = -1;
      // Three shapes give an arc: y0 - y1 <= 0 is y0 -> y1, y0 + y1 <= 1 is y0 -> 1 - y1, and -y0
      // - y1 <= -1 is 1 - y0 -> y1. In mode 2 the right-hand side is zero here, so just the first
      // can occur.
      if (std::fabs(r) <= EXACT && s[0] > 0 && s[1] < 0) {
        o = c[0];
        t = c[1];
      } else if (r > 0.5 && s[0] > 0 && s[1] > 0) {
        o = c[0];
        t = comp(c[1]);
      } else if (r < -0.5 && s[0] < 0 && s[1] < 0) {
        o = comp(c[0]);
        t = c[1];
      } else {
        continue;
      }
      // o <= t is the same statement as comp(t) <= comp(o), so both arcs carry row i, and finding
      // either one implied is enough to delete the row.
      arcs.insert(arcs.end(), {o, t, i, comp(t), comp(o), i});
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  charge(work, units);
  const int64_t m = static_cast<int64_t>(arcs.size() / 3);
  if (m == 0) return 0;
  auto *tg = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(m)));
  auto *rw = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(m)));
  if (tg == nullptr || rw == nullptr) {
    envfree(env, tg);
    envfree(env, rw);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int64_t a = 0; a < m; ++a) ++outdeg[arcs[3 * a]];
  for (int32_t l = 0; l < nl; ++l) starts[l + 1] = starts[l] + outdeg[l];
  std::vector<int64_t> fill(starts, starts + nl);
  for (int64_t a = 0; a < m; ++a) {
    const int64_t p = fill[arcs[3 * a]]++;
    tg[p] = arcs[3 * a + 1];
    rw[p] = arcs[3 * a + 2];
  }
  charge(work, 4.0 * static_cast<double>(m) + static_cast<double>(nl));
  *targets = tg;
  *rows = rw;
  *narcs = m;
  return 0;
}

int pretransredrun(ZLVenv *env, prewmodel *w, int mode, int *mode2, workctr *work) {
  const int32_t n = w->ncols;
  const double ft = env->par[P_FeasibilityTol].d;
  const double inf = w->infbound;
  graph g(env);
  int rc = g.build(w, mode, mode2, work);
  if (rc != 0 || g.narcs == 0) return rc;
  const int32_t nl = g.nl;
  auto colof = [&](int32_t l) { return l < n ? l : l - n; };
  double units = 0.0;
  try {
    // Strongly connected components (iterative Tarjan, roots in increasing order).
    bool changed = false;
    {
      std::vector<int32_t> index(static_cast<size_t>(nl), -1);
      std::vector<int32_t> low(static_cast<size_t>(nl), 0);
      std::vector<uint8_t> onstack(static_cast<size_t>(nl), 0);
      std::vector<int32_t> stack;
      std::vector<std::pair<int32_t, int64_t>> call;  // literal, next arc position
      std::vector<prenode *> scratch(static_cast<size_t>(w->nrows), nullptr);
      int32_t counter = 0;
      for (int32_t root = 0; root < nl && rc == 0; ++root) {
        if (index[root] >= 0 || g.outdeg[root] == 0) continue;
        call.emplace_back(root, g.beg[root]);
        index[root] = low[root] = counter++;
        stack.push_back(root);
        onstack[root] = 1;
        units += 10.0;
        while (!call.empty() && rc == 0) {
          const int32_t v = call.back().first;
          // p refers into call, so it is advanced before the emplace_back below, which may move
          // the elements and leave the reference dangling.
          int64_t &p = call.back().second;
          if (p < g.beg[v + 1]) {
            const int32_t t = g.tgt[p++];
            units += 4.0;
            if (index[t] < 0) {
              index[t] = low[t] = counter++;
              stack.push_back(t);
              onstack[t] = 1;
              units += 10.0;
              call.emplace_back(t, g.beg[t]);
            } else if (onstack[t] != 0) {
              low[v] = std::min(low[v], index[t]);
            }
            continue;
          }
          call.pop_back();
          if (!call.empty()) {
            const int32_t u = call.back().first;
            low[u] = std::min(low[u], low[v]);
          }
          if (low[v] != index[v]) continue;
          // v is the root of a finished component: its members merge into it.
          std::vector<int32_t> members;
          for (;;) {
            const int32_t x = stack.back();
            stack.pop_back();
            onstack[x] = 0;
            if (x == v) break;
            members.push_back(x);
          }
          for (int32_t x : members) {
            const int32_t c1 = colof(v);
            const int32_t c2 = colof(x);
            const bool same = (v < n) == (x < n);
            // Column pairs can come round twice, since the complements of a component are strongly
            // connected too; a pair with a column already removed is passed over.
            if (w->colcnt[c1] < 0 || w->colcnt[c2] < 0) continue;
            if (c1 == c2) {
              // A literal equivalent to its own complement.
              if (same || mode == 2) continue;
              // y = 1 - y has the one solution 0.5: a continuous column is fixed at its midpoint,
              // 4 for bounds [2, 6], while a binary column has no such value and the model is
              // infeasible.
              if (w->coltype[c1] == 'C') {
                rc = prefixcol(env, w, c1, 1, w->lb[c1] + 0.5 * (w->ub[c1] - w->lb[c1]), inf);
                if (rc != 0) break;
                changed = true;
                continue;
              }
              w->infcol = c1;
              rc = PRE_INFEASIBLE;
              break;
            }
            if (!same && mode == 2) continue;
            // The column of lower rank goes, so an integer or binary column is not replaced by a
            // continuous one and integrality is kept. On a tie the member goes, unless it has
            // flags and the root is tried instead.
            int32_t e = c2;
            if (rank(w, c1) < rank(w, c2)) {
              e = c1;
            } else if (rank(w, c1) == rank(w, c2) && w->colflags[c2] != 0) {
              e = c1;
            }
            const int32_t k = e == c1 ? c2 : c1;
            if (w->colflags[e] != 0) continue;
            // With x_e = le + re * y_e and x_k = lk + rk * y_k, setting y_e = y_k or y_e = 1 - y_k
            // gives x_e = a * x_k + b. For x_e in [2, 6] and a binary x_k that is 4 x_k + 2, or -4
            // x_k + 6 for opposite literals. The defaults 1 and 0 serve binaries and mode 2.
            double re = 1.0, le = 0.0, rk = 1.0, lk = 0.0;
            if (mode == 1 && w->coltype[e] == 'C') {
              re = w->ub[e] - w->lb[e];
              le = w->lb[e];
              if (w->coltype[k] == 'C') {
                rk = w->ub[k] - w->lb[k];
                lk = w->lb[k];
              }
            }
            double a = 0.0;
            double b = 0.0;
            if (same) {
              if (mode == 2) {
                // x_e = x_k here, so x_k must take over the bounds of x_e before that column goes;
                // in mode 1 the substitution itself maps one range onto the other. Bounds that
                // cross by at most ft are closed to a point.
                double nlb = std::max(w->lb[k], w->lb[e]);
                double nub = std::min(w->ub[k], w->ub[e]);
                if (nlb > nub + ft) {
                  w->infcol = k;
                  rc = PRE_INFEASIBLE;
                  break;
                }
                if (nub < nlb) nub = nlb;
                if (nlb != w->lb[k] || nub != w->ub[k]) {
                  preactbndupd(w, k, w->lb[k], w->ub[k], nlb, nub, inf);
                  w->lb[k] = nlb;
                  w->ub[k] = nub;
                  premarkcol(w->chgq, k);
                }
              }
              a = re / rk;
              b = le - lk * re / rk;
            } else {
              a = -re / rk;
              b = le + re + lk * re / rk;
            }
            int32_t count = 0;
            int64_t fillcount = 0;
            int done = 0;
            rc = precolsubsttry(env, w, e, k, scratch.data(), nullptr, a, b, &count, &fillcount, 0,
                                &done);
            if (rc == 0 && done != 0) changed = true;
            if (rc != 0) break;
          }
        }
        call.clear();
      }
    }
    charge(work, units);
    units = 0.0;
    if (rc != 0) return rc;
    if (changed) {
      // Substitutions rewrote rows, so the old arcs no longer match them. The first build has
      // already set mode2.
      rc = g.build(w, mode, nullptr, work);
      if (rc != 0 || g.narcs == 0) return rc;
    }
    // Topological order (Kahn); a cycle left (a merge refused) ends the pass.
    std::vector<int32_t> indeg(static_cast<size_t>(nl), 0);
    for (int64_t p = 0; p < g.narcs; ++p) ++indeg[g.tgt[p]];
    std::vector<int32_t> order;
    for (int32_t l = 0; l < nl; ++l) {
      if (indeg[l] == 0 && g.outdeg[l] > 0) order.push_back(l);
    }
    int32_t withinarcs = 0;
    // Counted before the loop below, which runs indeg down towards zero.
    for (int32_t l = 0; l < nl; ++l) withinarcs += indeg[l] > 0 || g.outdeg[l] > 0 ? 1 : 0;
    for (size_t q = 0; q < order.size(); ++q) {
      const int32_t l = order[q];
      for (int64_t p = g.beg[l]; p < g.beg[l + 1]; ++p) {
        if (--indeg[g.tgt[p]] == 0) order.push_back(g.tgt[p]);
      }
    }
    units += 3.0 * static_cast<double>(g.narcs) + static_cast<double>(nl);
    // On a cycle the reduction would refute itself: with o -> t and t -> o, t is reached from o by
    // way of o again, and the sole row stating o -> t would go.
    if (static_cast<int32_t>(order.size()) != withinarcs) {
      charge(work, units);
      return 0;
    }
    // Reduction: an arc o -> t is implied when t is also reached from o through another
    // successor (a path of at least two arcs).
    const double *reading = work != nullptr ? &work->work : nullptr;
    const double start = reading != nullptr ? *reading : 0.0;
    // A literal occurs once in order, so its number serves as the stamp and seen needs no clearing
    // between rounds.
    std::vector<int32_t> seen(static_cast<size_t>(nl), -1);
    std::vector<int32_t> dfs;
    int32_t deleted = 0;
    for (size_t q = order.size(); q-- > 0;) {
      const int32_t o = order[q];
      if (g.outdeg[o] < 2) continue;
      charge(work, units);
      units = 0.0;
      if (reading != nullptr &&
          *reading > start + 1e7 + 100.0 * static_cast<double>(w->nnz) + 1000.0 * deleted) {
        break;
      }
      const int32_t stamp = o;
      dfs.clear();
      // The search starts two arcs away from o, so a direct arc does not mark its own target. With
      // o -> a, a -> t and o -> t, t is marked and a is not: the row of o -> t goes and that of o
      // -> a stays. Two rows stating the same arc do not remove each other.
      for (int64_t p = g.beg[o]; p < g.beg[o + 1]; ++p) {
        const int32_t x = g.tgt[p];
        for (int64_t r = g.beg[x]; r < g.beg[x + 1]; ++r) {
          const int32_t y = g.tgt[r];
          if (seen[y] != stamp) {
            seen[y] = stamp;
            dfs.push_back(y);
          }
        }
      }
      while (!dfs.empty()) {
        const int32_t y = dfs.back();
        dfs.pop_back();
        units += 2.0;
        for (int64_t r = g.beg[y]; r < g.beg[y + 1]; ++r) {
          const int32_t z = g.tgt[r];
          units += 1.0;
          if (seen[z] != stamp) {
            seen[z] = stamp;
            dfs.push_back(z);
          }
        }
      }
      for (int64_t p = g.beg[o]; p < g.beg[o + 1]; ++p) {
        const int32_t i = g.row[p];
        // The row may be gone already through its mirror arc, as deletions do not update the
        // graph. Its columns are marked while the row is still in place.
        if (seen[g.tgt[p]] != stamp || w->rowcnt[i] < 0) continue;
        premarkrowcols(w->chgq, w, i);
        predelrow(w, i);
        ++deleted;
      }
    }
    charge(work, units);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int pretransred(prewmodel *w, ZLVenv *env) {
  if (w->coltype == nullptr || w->fullmode != 0 || precsrmatrix(w)) return 0;
  // Literal numbers run up to 2 ncols and are held in int32_t: 2000000000 still fits below
  // 2147483647.
  if (w->ncols > 1000000000) return 0;
  // Read before mode 1, which may turn integer columns into binaries; the test below uses the
  // count on entry.
  const int32_t nbin = w->nbin;
  int mode2 = 0;
  int rc = pretransredrun(env, w, 1, &mode2, w->work);
  if (rc == 0 && env->par[P_ZELV_PAR_PRETRANSRED].i >= 2 && nbin < w->ncols && mode2 != 0) {
    rc = pretransredrun(env, w, 2, nullptr, w->work);
  }
  return rc;
}

}  // namespace zelvon
