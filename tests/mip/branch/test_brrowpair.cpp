// Row-pair branching: the choice of the two rows against hand cases, the two children against
// the enumerated feasible points (each point lies in exactly one child), and whole searches of
// random set-partitioning models against enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "miptest.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class BranchRowPair : public miptest::MipEnv {
 protected:
  // Rows A = x0 + .. + x5 = 1, B = x0 + x1 + x6 + x7 + x8 = 1, C = x2 + x3 + x9 = 1.
  miptest::mipdef threerows() {
    miptest::mipdef def;
    def.obj = {3, 4, 2, 5, 6, 7, 1, 2, 3, 1};
    def.vtype = std::string(10, 'B');
    def.lb.assign(10, 0.0);
    def.ub.assign(10, 1.0);
    def.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}}, '=', 1.0});
    def.rows.push_back({{{0, 1.0}, {1, 1.0}, {6, 1.0}, {7, 1.0}, {8, 1.0}}, '=', 1.0});
    def.rows.push_back({{{2, 1.0}, {3, 1.0}, {9, 1.0}}, '=', 1.0});
    return def;
  }
  mipsearch *setup(const miptest::mipdef &def, workctr *wc) {
    ZLVmodel *m = build(def);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, wc), 0);
    if (s != nullptr) s->workers[0]->work = wc;
    return s;
  }
};

TEST_F(BranchRowPair, ChoosesTheRows) {
  struct paircase {
    const char *name;
    int32_t col;
    std::vector<double> x;
    double gain01;  // down and up unit gain of x0 and x1 (1 for the others)
    int32_t want1, want2;
  };
  const double s6 = 1.0 / 6;
  const paircase table[] = {
      // A has six fractional columns and is the first row; B and C each share two of them
      // (sum 1/3); the larger gains of x0 and x1 make B the second row.
      {"B wins", 0, {s6, s6, s6, s6, s6, s6, 0.2, 0.2, 0.2, 2.0 / 3}, 5.0, 0, 1},
      // With small gains of x0 and x1 the pair through x2 and x3 scores higher.
      {"C wins", 0, {s6, s6, s6, s6, s6, s6, 0.2, 0.2, 0.2, 2.0 / 3}, 0.01, 0, 2},
      // x6 lies only in B, which has five fractional columns: no first row.
      {"five fractional columns", 6, {s6, s6, s6, s6, s6, s6, 0.2, 0.2, 0.2, 2.0 / 3}, 5.0, -1, -1},
      // Joining columns summing to 0.95 (B) and to 0.025 (C) are too lopsided.
      {"lopsided joins", 0, {0.475, 0.475, 0.0125, 0.0125, 0.0125, 0.0125, 0.01, 0.02, 0.02, 0.975},
       5.0, -1, -1},
      // An integral column is never split.
      {"integral column", 9, {s6, s6, s6, s6, s6, s6, 0.2, 0.2, 0.2, 1.0}, 5.0, -1, -1},
  };
  for (const paircase &c : table) {
    SCOPED_TRACE(c.name);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = setup(threerows(), &wc);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.m, 3);
    for (int j = 0; j < 10; ++j) {
      const double g = j <= 1 ? c.gain01 : 1.0;
      s->pc->cnt[0][j] = s->pc->cnt[1][j] = 1;
      s->pc->sum[0][j] = s->pc->sum[1][j] = g;
    }
    int32_t r1 = -2, r2 = -2, kind = -2;
    ASSERT_EQ(brrowpair(s, c.x.data(), nullptr, s->workers[0], c.col, &r1, &r2, &kind, &wc), 0);
    EXPECT_EQ(r1, c.want1);
    EXPECT_EQ(r2, c.want2);
    EXPECT_EQ(kind, c.want1 >= 0 ? 4 : -1);
    ZLVenv *e = mipenv(s);
    mipfree(e, &s);
  }
}

// An inequality row needs a slack of at most 1e-6 at the LP point; a row with a coefficient other
// than 1 or a continuous column never counts.
TEST_F(BranchRowPair, CountsOnlyTightAllOnesRowsOverBinaries) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  miptest::mipdef def;
  def.obj = {1, 1, 1, 1, 1};
  def.vtype = "BBBCC";
  def.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 1.0});
  def.rows.push_back({{{0, 1.0}, {1, 2.0}}, '<', 1.0});
  def.rows.push_back({{{0, 1.0}, {3, 1.0}, {4, 1.0}}, '=', 1.0});
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = setup(def, &wc);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.m, 3);
  ASSERT_EQ(s->prob.vtype[3], 'C');
  const std::vector<double> x = {0.5, 0.25, 0.25, 0.25, 0.25};
  for (double act : {1.0, 0.9}) {
    SCOPED_TRACE(act);
    // The rows' slacks at the point: right-hand side less activity.
    const std::vector<double> rowval = {1.0 - act, 0.0, 0.0};
    std::vector<int32_t> memo(3, 0);
    EXPECT_EQ(brpartrowcount(s->prob, memo.data(), x.data(), rowval.data(), 0, &wc), act == 1.0 ? 3 : -1);
    EXPECT_EQ(brpartrowcount(s->prob, memo.data(), x.data(), rowval.data(), 1, &wc), -1);
    EXPECT_EQ(brpartrowcount(s->prob, memo.data(), x.data(), rowval.data(), 2, &wc), -1);
  }
  ZLVenv *e = mipenv(s);
  mipfree(e, &s);
}

// The pairwise rows x0 + x1 <= 1, x1 + x2 <= 1, x0 + x2 <= 1 (max x0 + x1 + x2, no cuts): the
// root LP sets every column to 0.5, so every row is tight in the node's LP record (which holds
// the rows' slacks) and covers two fractional columns.
TEST_F(BranchRowPair, SolvedNodeRecordGivesTheTightRows) {
  ZLVmodel *m = build(brtest::pairwisetriangle());
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0), 0);
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  const nodelpinfo *info = r.root->data->lp;
  ASSERT_NE(info, nullptr);
  ASSERT_EQ(info->ncand[0], 3);
  std::vector<int32_t> memo(3, 0);
  for (int32_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(brpartrowcount(r.s->prob, memo.data(), info->x, info->rowval, i, &r.wc), 2);
  }
}

// Every feasible point of the model lies in exactly one of the two children of (A, B) and of
// (A, C); each child counts the columns it forbids in its priority.
TEST_F(BranchRowPair, ChildrenSplitTheFeasiblePoints) {
  const miptest::mipdef def = threerows();
  const auto points = miptest::feasiblepoints(def);
  ASSERT_FALSE(points.empty());
  for (int32_t second : {1, 2}) {
    SCOPED_TRACE(second);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = setup(def, &wc);
    ASSERT_NE(s, nullptr);
    ZLVenv *e = mipenv(s);
    mipworker *w = s->workers[0];
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    for (int j = 0; j < 10; ++j) {
      w->dom->lb[j] = 0.0;
      w->dom->ub[j] = 1.0;
    }
    ASSERT_EQ(brpairrows(node, w, 0, second, nullptr, nullptr, &wc), 0);
    // Both children go to the worker's stack.
    ASSERT_EQ(w->stackn, 2);
    ASSERT_EQ(s->main->queue->count, 0);
    mipnode *kids[2] = {w->stack[0], w->stack[1]};
    int covered[2] = {0, 0};
    for (const auto &pt : points) {
      int in = 0;
      for (int c = 0; c < 2; ++c) {
        bool ok = true;
        for (int32_t k = 0; k < kids[c]->nbdchg; ++k) {
          const nodebdchg &b = kids[c]->bdchg[k];
          EXPECT_EQ(b.sense, '<');
          EXPECT_EQ(b.value, 0.0);
          if (pt[b.col] > 0.5) ok = false;
        }
        if (ok) {
          ++in;
          ++covered[c];
        }
      }
      EXPECT_EQ(in, 1);
    }
    EXPECT_GT(covered[0], 0);
    EXPECT_GT(covered[1], 0);
    // Each child's priority counts the columns it forbids; its key is its bound's. Neither
    // child splits one column: no symmetry handling below them.
    for (const mipnode *k : kids) {
      EXPECT_EQ(k->data->symphase, 0);
      EXPECT_EQ(k->data->prio, k->nbdchg);
      EXPECT_EQ(k->data->key, brchildkey(s, k->data->bound, 0, 0, 0));
    }
    // Both children released: the parent goes with the last one.
    w->stackn = 0;
    node->data->retention = 4;
    noderelease(e, kids[0], nullptr, NODE_GONE);
    noderelease(e, kids[1], nullptr, NODE_GONE);
    mipfree(e, &s);
  }
}

// The node estimate is the LP value plus the cheaper side of every candidate; the children of
// (A, B) start from it, the first paying the down side beyond the cheaper one of the candidates
// covering one of the rows (x2 in A only, x6 in B only), the second that of the candidates
// covering both (x0); x9 lies in neither row.
TEST_F(BranchRowPair, ChildrenStartFromTheNodeEstimate) {
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = setup(threerows(), &wc);
  ASSERT_NE(s, nullptr);
  ZLVenv *e = mipenv(s);
  mipworker *w = s->workers[0];
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  for (int j = 0; j < 10; ++j) {
    w->dom->lb[j] = 0.0;
    w->dom->ub[j] = 1.0;
  }
  std::vector<int32_t> cand = {0, 2, 6, 9};
  const std::vector<double> dn = {3.0, 2.0, 3.0, 4.0};
  const std::vector<double> up = {1.0, 1.0, 0.5, 4.0};
  nodelpinfo info{};
  info.ncand[0] = 4;
  info.cand = cand.data();
  node->data->lp = &info;
  node->data->lpval = 10.0;
  EXPECT_DOUBLE_EQ(brnodeestimate(node, 4, dn.data(), up.data()), 16.5);
  EXPECT_DOUBLE_EQ(node->data->estimate, 16.5);
  ASSERT_EQ(brpairrows(node, w, 0, 1, dn.data(), up.data(), &wc), 0);
  ASSERT_EQ(w->stackn, 2);
  double est[2] = {0.0, 0.0};
  for (int k = 0; k < 2; ++k) {
    const mipnode *kid = w->stack[k];
    // Child 0 forbids the columns of one row only (x2 .. x8), child 1 those of both (x0, x1).
    const bool both = kid->nbdchg == 2;
    est[both ? 1 : 0] = kid->data->estimate;
  }
  EXPECT_DOUBLE_EQ(est[0], 16.5 + (2.0 - 1.0) + (3.0 - 0.5));
  EXPECT_DOUBLE_EQ(est[1], 16.5 + (3.0 - 1.0));
  mipnode *kids[2] = {w->stack[0], w->stack[1]};
  w->stackn = 0;
  node->data->lp = nullptr;
  node->data->retention = 4;
  noderelease(e, kids[0], nullptr, NODE_GONE);
  noderelease(e, kids[1], nullptr, NODE_GONE);
  mipfree(e, &s);
}

// The least cost of an exact cover of rows 0 .. m-1 by the columns (each a set of rows), by
// depth-first search over the first uncovered row: the enumerated optimum of a set-partitioning
// model.
double exactcover(const std::vector<std::vector<int>> &cols, const std::vector<double> &cost, int m,
                  std::vector<char> &covered, double sofar, double best) {
  int r = 0;
  while (r < m && covered[r] != 0) ++r;
  if (r == m) return std::min(best, sofar);
  for (size_t j = 0; j < cols.size(); ++j) {
    if (sofar + cost[j] >= best) continue;
    bool hits = false, clash = false;
    for (int q : cols[j]) {
      if (q == r) hits = true;
      if (covered[q] != 0) clash = true;
    }
    if (!hits || clash) continue;
    for (int q : cols[j]) covered[q] = 1;
    best = exactcover(cols, cost, m, covered, sofar + cost[j], best);
    for (int q : cols[j]) covered[q] = 0;
  }
  return best;
}

// Random set-partitioning models (80 columns covering 2 to 4 of 12 rows, plus a dear singleton
// column per row so that a cover exists) solved by the default search reach the optimum of the
// exact-cover search, at one and three threads; their trees branch on row pairs.
TEST_F(BranchRowPair, RandomPartitioningModelsReachTheEnumeratedOptimum) {
  std::mt19937 rng(1225);
  std::uniform_int_distribution<int> cost(1, 20);
  std::uniform_int_distribution<int> size(2, 4);
  const int m = 12;
  std::uniform_int_distribution<int> rowpick(0, m - 1);
  for (int trial = 0; trial < 30; ++trial) {
    std::vector<std::vector<int>> cols;
    std::vector<double> costs;
    for (int j = 0; j < 80; ++j) {
      std::vector<int> rows;
      const int k = size(rng);
      while (static_cast<int>(rows.size()) < k) {
        const int r = rowpick(rng);
        if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
      }
      cols.push_back(rows);
      costs.push_back(cost(rng) + 5.0 * k);
    }
    for (int r = 0; r < m; ++r) {
      cols.push_back({r});
      costs.push_back(40.0);
    }
    const int n = static_cast<int>(cols.size());
    std::vector<char> covered(m, 0);
    const double best = exactcover(cols, costs, m, covered, 0.0, 1e100);
    ASSERT_LT(best, 1e100);
    std::vector<int> beg(n + 1, 0), ind;
    std::vector<double> val;
    std::vector<std::vector<int>> rowcols(m);
    for (int j = 0; j < n; ++j) {
      for (int r : cols[j]) rowcols[r].push_back(j);
    }
    for (int threads : {1, 3}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " threads " + std::to_string(threads));
      miptest::mipdef def;
      def.obj = costs;
      def.vtype = std::string(n, 'B');
      for (int r = 0; r < m; ++r) {
        miptest::row row{{}, '=', 1.0};
        for (int j : rowcols[r]) row.terms.push_back({j, 1.0});
        def.rows.push_back(row);
      }
      ZLVmodel *mdl = build(def);
      ZLVenv *e = ZLVgetenv(mdl);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(mdl), 0);
      miptest::expectoptimal(mdl, best);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
