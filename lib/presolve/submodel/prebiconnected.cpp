// Biconnected-component reduction: a block of columns that reaches the rest of the model only
// through one integer column X with two values is solved for both values of X, and its columns
// become fixed values or affine functions of X.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/heuristics/submip/submipenv.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "model/update/mdlupdate.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/submodel/presubcommon.h"
#include "presolve/submodel/presubmodel.h"
#include "presolve/subst/presubstcore.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Values of the two passes closer than this are one value.
constexpr double SAMEVALUE = 1e-10;
// Largest intercept of a column made affine in X.
constexpr double MAXINTERCEPT = 1e6;
// Flags a block column may carry: quadratic objective terms and a branching priority.
constexpr int32_t BLOCKFLAGS = PRE_FQOBJ | PRE_FPRIO;
// Work between two limit checks of the driver.
constexpr double CHECKWORK = 1e7;

// True for a non-continuous column whose bounds are exactly one apart, such as [0, 1] or [3, 4];
// the two solves rely on lb and lb + 1 being its values. Without a type array no column qualifies,
// so a purely continuous model yields no blocks.
bool tworange(const prewmodel *w, int32_t x) {
  return w->coltype != nullptr && w->coltype[x] != 'C' && w->ub[x] == w->lb[x] + 1.0;
}

void charge(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

}  // namespace

// Builds the column graph in compressed form: the neighbours of j are neighbours[starts[j]] up to,
// but not including, neighbours[starts[j + 1]]. A return of 0 with both pointers still null means
// that no two columns are linked. Otherwise the caller owns both arrays and releases them with
// envfree.
int prebicongraph(prewmodel *w, ZLVenv *env, int64_t **startsP, int32_t **neighboursP,
                  workctr *work) {
  (void)env;
  *startsP = nullptr;
  *neighboursP = nullptr;
  const int32_t n = w->ncols;
  try {
    std::vector<std::pair<int32_t, int32_t>> edges;
    std::vector<int32_t> ring;
    for (int32_t r = 0; r < w->nrows; ++r) {
      charge(work, 1.0);
      if (w->rowcnt[r] < 2) continue;
      ring.clear();
      for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
        if (e->col >= 0) ring.push_back(e->col);
      }
      const size_t k = ring.size();
      charge(work, 3.0 * static_cast<double>(k));
      if (k < 2) continue;
      // The columns of a row are joined in a ring instead of pairwise: four columns give 4 edges,
      // not 6. A ring stays connected when one column is taken out, just as the full clique would,
      // so the cut columns are the same. With k = 2 the edge appears twice and is dropped by the
      // compaction below.
      for (size_t i = 0; i < k; ++i) edges.emplace_back(ring[i], ring[(i + 1) % k]);
      charge(work, 3.0 * static_cast<double>(k));
    }
    if (w->qdiag != nullptr) {
      for (int32_t i = 0; i < n; ++i) {
        if (w->colcnt[i] < 0) continue;
        for (int32_t p = w->qbeg[i]; p < w->qbeg[i] + w->qcnt[i]; ++p) {
          if (w->qind[p] > i) edges.emplace_back(i, w->qind[p]);
        }
        charge(work, 1.0 + w->qcnt[i]);
      }
    }
    charge(work, n);
    if (edges.empty()) return 0;
    std::vector<int64_t> deg(static_cast<size_t>(n) + 1, 0);
    for (const auto &[a, b] : edges) ++deg[a], ++deg[b];
    std::vector<int64_t> beg(static_cast<size_t>(n) + 1, 0);
    for (int32_t j = 0; j < n; ++j) beg[j + 1] = beg[j] + deg[j];
    std::vector<int32_t> nb(static_cast<size_t>(beg[n]));
    std::vector<int64_t> at(beg.begin(), beg.end() - 1);
    for (const auto &[a, b] : edges) nb[at[a]++] = b, nb[at[b]++] = a;
    // Ascending and without duplicates, compacted in place.
    auto *starts = static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * (size_t(n) + 1)));
    auto *neighbours =
        static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * std::max<size_t>(nb.size(), 1)));
    if (starts == nullptr || neighbours == nullptr) {
      envfree(env, starts);
      envfree(env, neighbours);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    int64_t out = 0;
    for (int32_t j = 0; j < n; ++j) {
      starts[j] = out;
      std::sort(nb.begin() + beg[j], nb.begin() + beg[j + 1]);
      for (int64_t p = beg[j]; p < beg[j + 1]; ++p) {
        // The test against starts[j] keeps the comparison inside the list of j. If the list of
        // column 0 ends with 5 and that of column 1 begins with 5, the second 5 must stay.
        if (out > starts[j] && neighbours[out - 1] == nb[p]) continue;
        neighbours[out++] = nb[p];
      }
    }
    starts[n] = out;
    charge(work, 4.0 * static_cast<double>(nb.size()) + 2.0 * n);
    *startsP = starts;
    *neighboursP = neighbours;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

// Depth-first search from root with an explicit stack, so long paths cannot exhaust the call
// stack. Returns the number of columns reached; blocks are ranges [blockbeg, blockend) of
// st->order. Ranges can nest, inner ones first: on the path 0-1-2-3 of binaries searched from 0
// they are [3, 4) for cut column 2, then [2, 4) for cut column 1.
int32_t prebicondfs(const prewmodel *w, prebicondfsstate *st, const int64_t *starts,
                    const int32_t *neighbours, int32_t root, int32_t *nblocks, workctr *work) {
  const int32_t n = w->ncols;
  int32_t *parent = st->parent;
  int32_t *disc = st->disc;
  int32_t *low = st->low;
  int64_t *pos = st->edgepos;
  *nblocks = 0;
  // The value n marks the root as reached without being a column index. The test parent[p] < n
  // below then keeps the root from being taken as a cut column, since low[u] >= 0 holds for its
  // children whether or not it separates anything.
  parent[root] = n;
  disc[root] = low[root] = 0;
  st->order[0] = root;
  pos[root] = starts[root];
  int32_t counter = 1;
  int32_t top = 0;
  st->stack[top++] = root;
  double scanned = 0.0;
  double unwound = 0.0;
  while (top > 0) {
    const int32_t u = st->stack[top - 1];
    if (pos[u] < starts[u + 1]) {
      const int32_t v = neighbours[pos[u]];
      ++scanned;
      if (parent[v] < 0) {
        parent[v] = u;
        disc[v] = low[v] = counter;
        st->order[counter] = v;
        ++counter;
        pos[v] = starts[v];
        st->stack[top++] = v;
      } else {
        // A neighbour with a smaller number that is not the parent closes a cycle, and low[u]
        // records the earliest column reached that way. Neighbours with larger numbers lie in u's
        // own subtree and say nothing about what is above.
        if (v != parent[u] && disc[v] < disc[u]) low[u] = std::min(low[u], disc[v]);
        ++pos[u];
      }
      continue;
    }
    --top;
    ++unwound;
    if (top == 0) break;
    const int32_t p = st->stack[top - 1];
    // p separates u's subtree from the rest when nothing below u reaches above p.
    if (low[u] >= disc[p] && parent[p] < n && tworange(w, p)) {
      // Numbers are handed out in discovery order and u's subtree has just been finished, so it
      // occupies exactly disc[u] to counter - 1. A column is popped once, so the number of ranges
      // stays below n.
      st->blockbeg[*nblocks] = disc[u];
      st->blockend[*nblocks] = counter;
      ++*nblocks;
    }
    low[p] = std::min(low[p], low[u]);
    ++pos[p];
  }
  // disc and low go back to -1 for the reached columns, but parent stays set: the driver reads it
  // to skip columns that an earlier search covered.
  for (int32_t k = 0; k < counter; ++k) disc[st->order[k]] = low[st->order[k]] = -1;
  charge(work, 5.0 * scanned + 14.0 * unwound + 3.0 * counter);
  return counter;
}

// Tests one candidate block against the current matrix, solves it with X at its lower and then its
// upper bound, and applies what the two results allow. scratch->map must hold -1 throughout on
// entry, and a return of 0 leaves it that way. Columns removed since the search are dropped first.
int prebiconblock(prewmodel *w, ZLVenv *env, prebiconscratch *scratch, const int32_t *cols,
                  int32_t k, const stopwatch *watch, workctr *work) {
  int32_t *map = scratch->map;
  std::vector<int32_t> block;
  std::vector<int32_t> rows;
  std::vector<char> rowmark;
  int32_t x = -1;
  bool accept = true;
  try {
    block.reserve(static_cast<size_t>(k));
    for (int32_t i = 0; i < k; ++i) {
      if (w->colcnt[cols[i]] >= 0) block.push_back(cols[i]);
    }
    charge(work, 3.0 * k);
    const int32_t n = static_cast<int32_t>(block.size());
    // Integer division: with 103 columns a block may hold at most 25, and with fewer than 4
    // columns nothing passes.
    if (n == 0 || n > w->ncols / 4) return 0;
    for (int32_t j : block) {
      if ((w->colflags[j] & ~BLOCKFLAGS) != 0) return 0;
    }
    charge(work, 2.0 * n);
    for (int32_t i = 0; i < n; ++i) map[block[i]] = i;
    rowmark.assign(static_cast<size_t>(w->nrows), 0);
    // X is not passed in but found again: the first column met outside the block becomes X, and a
    // second, different one rejects the block. The graph predates the reductions made for earlier
    // blocks, so the answer has to come from the matrix as it is now.
    auto outside = [&](int32_t c) {
      if (map[c] >= 0 || c == x) return;
      if (x < 0) {
        x = c;
      } else {
        accept = false;
      }
    };
    double walked = 0.0;
    for (int32_t i = 0; i < n && accept; ++i) {
      const int32_t j = block[i];
      for (const prenode *e = w->colhead[j]; e != nullptr && accept; e = e->nextincol) {
        walked += 4.0;
        if (e->col < 0 || rowmark[e->row] != 0) continue;
        rowmark[e->row] = 1;
        rows.push_back(e->row);
        for (const prenode *f = w->rowhead[e->row]; f != nullptr; f = f->nextinrow) {
          walked += 3.0;
          if (f->col >= 0) outside(f->col);
        }
      }
      if (w->qdiag != nullptr) {
        for (int32_t p = w->qbeg[j]; p < w->qbeg[j] + w->qcnt[j]; ++p) outside(w->qind[p]);
      }
    }
    charge(work, walked);
    // The cut column must have two values and no semi-continuous domain; a merged ranged row is
    // not its '=' form.
    if (accept && (x < 0 || !tworange(w, x) || (w->colflags[x] & PRE_FSEMI) != 0)) {
      accept = false;
    }
    if (w->nranged > 0 && w->rangedrow == nullptr) accept = false;
    for (int32_t k2 = 0; accept && k2 < w->nranged; ++k2) {
      const int32_t r = w->rangedrow[k2];
      if (r >= 0 && r < w->nrows && rowmark[r] != 0) accept = false;
    }
    auto resetmap = [&]() {
      for (int32_t j : block) map[j] = -1;
      if (x >= 0) map[x] = -1;
      charge(work, 2.0 * n);
    };
    if (!accept) {
      resetmap();
      return 0;
    }
    // The sub-model: block columns, then X, and the block's rows.
    std::vector<double> obj(n + 1), lb(n + 1), ub(n + 1);
    std::vector<char> vtype(n + 1);
    for (int32_t i = 0; i <= n; ++i) {
      const int32_t j = i < n ? block[i] : x;
      obj[i] = w->obj[j];
      lb[i] = w->lb[j];
      ub[i] = w->ub[j];
      vtype[i] = w->coltype != nullptr ? w->coltype[j] : 'C';
    }
    map[x] = n;
    charge(work, 5.0 * (n + 1));
    ZLVmodel *sub = nullptr;
    int rc = mdlnewwithvars(env, &sub, 0, "sub", n + 1, obj.data(), lb.data(), ub.data(),
                            vtype.data(), nullptr);
    std::vector<int> ind;
    std::vector<double> val;
    for (size_t r = 0; rc == 0 && r < rows.size(); ++r) {
      ind.clear(), val.clear();
      for (const prenode *f = w->rowhead[rows[r]]; f != nullptr; f = f->nextinrow) {
        if (f->col >= 0) ind.push_back(map[f->col]), val.push_back(f->coef);
      }
      charge(work, 6.0 * ind.size() + 4.0);
      rc = ZLVaddconstr(sub, static_cast<int>(ind.size()), ind.data(), val.data(),
                        w->sense[rows[r]], w->rhs[rows[r]], nullptr);
    }
    for (int32_t i = 0; rc == 0 && w->qdiag != nullptr && i < n; ++i) {
      const int32_t j = block[i];
      int qi = i;
      // The diagonal is stored for 0.5 * x'Qx, so qdiag = 4 becomes the term 2 x^2. An
      // off-diagonal value is passed whole, once, from the smaller local index; X has the largest
      // index n, so its products with block columns are included. Its own square is constant in
      // each solve and left out.
      if (w->qdiag[j] != 0.0) {
        double q = 0.5 * w->qdiag[j];
        rc = ZLVaddqpterms(sub, 1, &qi, &qi, &q);
      }
      for (int32_t p = w->qbeg[j]; rc == 0 && p < w->qbeg[j] + w->qcnt[j]; ++p) {
        int qj = map[w->qind[p]];
        double q = w->qval[p];
        if (qj > i) rc = ZLVaddqpterms(sub, 1, &qi, &qj, &q);
      }
      charge(work, 3.0 * w->qcnt[j]);
    }
    if (rc == 0) rc = mdlupdate(sub);
    std::vector<double> sol[2] = {std::vector<double>(n + 1), std::vector<double>(n + 1)};
    int status[2] = {1, 1};
    if (rc == 0) {
      ZLVenv *se = sub->env;
      const double budget = presubbudget(sub, env, watch, 1e7);
      submipenvinit(se, env, 0, work, 500.0, budget, 1e100);
      se->par[P_Threads].i = env->par[P_Threads].i;
      if (modelismip(sub) == 0) se->par[P_Method].i = 4;
      se->par[P_Cutoff].d = 1e100;
      se->internaldbl = 1e100;
      se->par[P_MIPGap].d = 0.0;
      se->par[P_MIPGapAbs].d = 0.0;
      se->submiplevel = env->submiplevel;
      if (env->submiplevel == 0) se->par[P_ZELV_PAR_MIPCLEANUP].i = 2;
      for (parid id : {P_AggFill, P_ZELV_PAR_PREPROBE, P_ZELV_PAR_INFPROOF, P_DegenMoves,
                       P_ZELV_PAR_DUALDEGENMOVES}) {
        se->par[id].i = env->par[id].i;
      }
      se->par[P_ZELV_PAR_MIPLIM].d = env->par[P_ZELV_PAR_MIPLIM].d;
      rc = presublinkenv(sub, w, env);
    }
    // Pass p fixes X at lb + p and solves the same sub-model again. When the first pass is not
    // optimal the second is not run: infeasibility already forces X to its upper value, and other
    // outcomes allow no conclusion.
    for (int p = 0; rc == 0 && p < 2; ++p) {
      const double v = w->lb[x] + p;
      rc = ZLVsetdblattrelement(sub, "LB", n, v);
      if (rc == 0) rc = ZLVsetdblattrelement(sub, "UB", n, v);
      if (rc == 0) rc = mdlupdate(sub);
      if (rc == 0) rc = presubsolvecheck(sub, env, work, 1, sol[p].data(), &status[p]);
      charge(work, 2.0 * (n + 1));
      if (status[p] != ZLV_OPTIMAL) break;
    }
    mdlfree(&sub);
    resetmap();
    if (rc != 0) return rc;
    const std::vector<double> &x0 = sol[0];
    const std::vector<double> &x1 = sol[1];
    const double lx = w->lb[x];
    bool fixedrows = false;
    if (status[0] == ZLV_OPTIMAL && status[1] == ZLV_OPTIMAL) {
      const double a = env->par[P_ZELV_PAR_AGGMULTLIMIT].d;
      // Multipliers accumulated by earlier aggregations (1 where none are kept).
      auto minmult = [&](int32_t j) { return w->colminmult != nullptr ? w->colminmult[j] : 1.0; };
      auto maxmult = [&](int32_t j) { return w->colmaxmult != nullptr ? w->colmaxmult[j] : 1.0; };
      // The whole block is tested before its first column changes, so a rejection leaves the model
      // as it was. Accumulated multipliers times the new slope must stay within [1/a, a]: with a =
      // 1000, a multiplier of 1 and a slope of 0.0001, the product is below 0.001 and the block is
      // given up.
      bool safe = !(minmult(x) < 1.0 / a || maxmult(x) > a);
      for (int32_t i = 0; safe && i < n; ++i) {
        const int32_t j = block[i];
        const double d = std::fabs(x1[i] - x0[i]);
        if (w->colcnt[j] <= 0 || d <= SAMEVALUE) continue;
        if (minmult(j) * d < 1.0 / a || maxmult(j) * d > a ||
            std::fabs(x0[i] - d * lx) > MAXINTERCEPT) {
          safe = false;
        }
      }
      charge(work, 6.0 * n);
      if (!safe) return 0;
      int32_t listed = 0;
      for (int32_t i = 0; i < n; ++i) {
        const int32_t j = block[i];
        if (std::fabs(x0[i] - x1[i]) < SAMEVALUE) {
          // Two values of opposite sign, such as -4e-11 and 3e-11, become exactly 0; otherwise the
          // midpoint is used.
          const double v = (x0[i] < 0.0 && x1[i] > 0.0) || (x0[i] > 0.0 && x1[i] < 0.0)
                               ? 0.0
                               : 0.5 * (x0[i] + x1[i]);
          rc = prefixcol(env, w, j, 1, v, w->infbound);
          if (rc != 0) return rc;
        } else if ((w->colflags[j] & ~PRE_FQOBJ) == 0) {
          // The line through both optima: with lb = 2, x0 = 5 and x1 = 8 the slope is 3 and the
          // intercept -1, which gives 5 at X = 2 and 8 at X = 3. A column with a branching
          // priority and two different values does not get here and stays in the model.
          const double d = x1[i] - x0[i];
          // From here the map has another meaning: it names the column that j is expressed in, not
          // a local index.
          map[j] = x;
          scratch->slope[j] = d;
          scratch->intercept[j] = x0[i] - d * lx;
          scratch->list[listed++] = j;
        }
      }
      charge(work, 4.0 * n);
      if (listed > 0) {
        int32_t eliminated = 0;
        rc = preelimcols(w, env, listed, scratch->list, map, scratch->slope, scratch->intercept, 1,
                         &eliminated);
        for (int32_t i = 0; i < listed; ++i) map[scratch->list[i]] = -1;
        map[x] = -1;
        if (rc != 0) return rc;
      }
      fixedrows = true;
    } else if (status[0] == ZLV_INFEASIBLE) {
      // X cannot take its lower value, so it is fixed at the upper one. The block was not solved
      // for that value, so its columns and rows stay.
      return prefixcol(env, w, x, 1, w->ub[x], w->infbound);
    } else if (status[0] == ZLV_OPTIMAL && status[1] == ZLV_INFEASIBLE) {
      rc = prefixcol(env, w, x, 1, lx, w->infbound);
      for (int32_t i = 0; rc == 0 && i < n; ++i) {
        rc = prefixcol(env, w, block[i], 1, x0[i], w->infbound);
      }
      charge(work, 4.0 * n);
      if (rc != 0) return rc;
      fixedrows = true;
    }
    if (!fixedrows) return 0;
    // Rows left empty, or holding only X, are met by both values of X.
    double walked2 = 0.0;
    for (int32_t r : rows) {
      walked2 += 3.0;
      if (w->rowcnt[r] == 0) {
        predelrow(w, r);
      } else if (w->rowcnt[r] == 1) {
        for (const prenode *f = w->rowhead[r]; f != nullptr; f = f->nextinrow) {
          walked2 += 2.0;
          if (f->col < 0) continue;
          if (f->col == x) {
            if (w->chgq != nullptr) premarkcol(w->chgq, x);
            predelrow(w, r);
          }
          break;
        }
      }
    }
    charge(work, walked2);
    return 0;
  } catch (const std::bad_alloc &) {
    for (int32_t j : block) map[j] = -1;
    if (x >= 0) map[x] = -1;
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

// Searches from each linked column not yet reached and hands the blocks to prebiconblock before
// the next search, because the ranges point into the order array that the next search overwrites.
// Reductions made before a limit stops the pass are kept.
int prebiconnected(ZLVenv *env, prewmodel *w, stopwatch *watch) {
  // The graph knows linear rows and quadratic objective terms. Links through the structures tested
  // here are not in it, so a block could look separated when it is not.
  if (w->nsos > 0 || w->npwl > 0 || w->nqc > 0 || w->ngencons > 0 || w->nnlcons > 0 ||
      w->nldag != nullptr || w->ncones > 0) {
    return 0;
  }
  workctr *work = w->work;
  int64_t *starts = nullptr;
  int32_t *neighbours = nullptr;
  int rc = prebicongraph(w, env, &starts, &neighbours, work);
  if (rc != 0 || starts == nullptr) return rc;
  const int32_t n = w->ncols;
  try {
    std::vector<int32_t> stack(n), disc(n, -1), low(n, -1), parent(n, -1), order(n), blockbeg(n),
        blockend(n), map(n, -1), list(n);
    std::vector<int64_t> edgepos(n);
    std::vector<double> slope(n), intercept(n);
    prebicondfsstate st{stack.data(),  edgepos.data(), disc.data(),     low.data(),
                        parent.data(), order.data(),   blockbeg.data(), blockend.data()};
    prebiconscratch scratch{map.data(), slope.data(), intercept.data(), list.data()};
    double checked = work != nullptr ? work->work : 0.0;
    for (int32_t j = 0; j < n && rc == 0; ++j) {
      if (starts[j + 1] == starts[j] || w->colcnt[j] < 0 || parent[j] >= 0) continue;
      int32_t nblocks = 0;
      prebicondfs(w, &st, starts, neighbours, j, &nblocks, work);
      bool stop = false;
      for (int32_t b = 0; b < nblocks && rc == 0 && !stop; ++b) {
        rc = prebiconblock(w, env, &scratch, order.data() + blockbeg[b], blockend[b] - blockbeg[b],
                           watch, work);
        if (rc != 0) break;
        if (watch != nullptr && work != nullptr && swlimitreached(watch, &work->work) != 0) {
          stop = true;
        }
        // One search may hand over thousands of blocks (a path of binaries): the run's limits
        // are checked after each of them, not only after each search.
        rc = prechecklimits(env, w, nullptr);
        if (rc == 0 && w->prelimit < 0) stop = true;
        if (work != nullptr) checked = work->work;
      }
      if (rc != 0 || stop) break;
      // Covers searches that yield no block and therefore do not reach the check in the inner
      // loop.
      if (work != nullptr && work->work - checked > CHECKWORK * work->rate) {
        rc = prechecklimits(env, w, nullptr);
        if (rc != 0 || w->prelimit < 0) break;
        checked = work->work;
      }
    }
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Reached on success, on errors and after bad_alloc alike, so the graph is released on each
  // path.
  envfree(env, starts);
  envfree(env, neighbours);
  charge(work, 3.0 * n);
  return rc;
}

}  // namespace zelvon
