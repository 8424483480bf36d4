// Disconnected components: a model of independent knapsack blocks solves block by block to the
// optimum of the whole model, for every Disconnected setting; pool searches and lazy constraints
// keep the model whole. On a set-up search: labelling, grouping, the sweep order, the fixing of
// groups solved to optimality and the decomposition kept by a stopped pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "miptest.h"
#include "searchenv.h"
#include "mip/components/compfull.h"
#include "mip/components/compmodel.h"
#include "mip/components/comprelay.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"

namespace {

class Components : public miptest::MipEnv {};

// Knapsack blocks of items columns each and the optimum found by dynamic programming over the
// integer weights, in total and (blockopt not null) per block. Wide blocks (weights and values
// 20 to 60, capacity half the weight) take a tree to solve without presolve.
miptest::mipdef knapblocks(unsigned seed, int blocks, int items, double *optimum,
                           std::vector<double> *blockopt = nullptr, bool wide = false) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> v(wide ? 20 : 1, wide ? 60 : 20);
  std::uniform_int_distribution<int> w(wide ? 20 : 2, wide ? 60 : 11);
  miptest::mipdef s;
  s.sense = -1;
  *optimum = 0;
  for (int b = 0; b < blocks; ++b) {
    miptest::row r;
    std::vector<int> val, wt;
    for (int k = 0; k < items; ++k) {
      val.push_back(v(rng));
      wt.push_back(w(rng));
      s.obj.push_back(val.back());
      r.terms.push_back({b * items + k, static_cast<double>(wt.back())});
    }
    int cap = 3 * items;
    if (wide) {
      cap = 0;
      for (int x : wt) cap += x;
      cap /= 2;
    }
    std::vector<double> best(static_cast<size_t>(cap) + 1, 0.0);
    for (int k = 0; k < items; ++k) {
      for (int c = cap; c >= wt[k]; --c) best[c] = std::max(best[c], best[c - wt[k]] + val[k]);
    }
    r.sense = '<';
    r.rhs = cap;
    s.rows.push_back(r);
    *optimum += best[cap];
    if (blockopt != nullptr) blockopt->push_back(best[cap]);
  }
  return s;
}

TEST_F(Components, IndependentBlocksSolveApart) {
  double optimum = 0;
  miptest::mipdef s = knapblocks(31, 3, 30, &optimum);
  // A free column in no row: at its best bound.
  s.obj.push_back(2);
  optimum += 2;
  for (int presolve : {0, -1}) {
    for (int disconnected : {-1, 0, 1, 2}) {
      SCOPED_TRACE(std::to_string(presolve) + " " + std::to_string(disconnected));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      miptest::logrec log;
      miptest::capturelog(m, &log);
      ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, optimum);
      if (disconnected == 0) {
        EXPECT_FALSE(log.contains("disconnected components"));
      }
    }
  }
}

// Small blocks are packed into one group: a model of ten blocks of five columns is solved
// whole, so no decomposition is announced, and the optimum is the same.
TEST_F(Components, SmallBlocksShareOneGroup) {
  double optimum = 0;
  const miptest::mipdef s = knapblocks(5, 10, 5, &optimum);
  ZLVmodel *m = build(s);
  ZLVenv *e = ZLVgetenv(m);
  miptest::logrec log;
  miptest::capturelog(m, &log);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  miptest::expectoptimal(m, optimum);
  EXPECT_FALSE(log.contains("disconnected components"));
}

// A start that packs the first item of every block is split across the blocks' sub-MIPs, and
// the groups' node limits (SubMIPNodes alone at Disconnected 1, the sweeps' growing limits
// otherwise) leave the optimum in place: groups stopped early are not fixed and the search goes
// on over the whole model.
TEST_F(Components, AStartSplitAcrossBlocksKeepsTheOptimum) {
  const int blocks = 4, items = 26;
  double optimum = 0;
  const miptest::mipdef s = knapblocks(57, blocks, items, &optimum);
  std::vector<double> start(static_cast<size_t>(blocks * items), 0.0);
  for (int b = 0; b < blocks; ++b) start[static_cast<size_t>(b * items)] = 1.0;
  for (int disconnected : {1, -1, 2}) {
    for (int nodes : {1, 500}) {
      for (bool withstart : {false, true}) {
        SCOPED_TRACE(std::to_string(disconnected) + " " + std::to_string(nodes) +
                     (withstart ? " start" : ""));
        ZLVmodel *m = build(s);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
        ASSERT_EQ(ZLVsetintparam(e, "SubMIPNodes", nodes), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        if (withstart) {
          ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, blocks * items, start.data()), 0);
        }
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, optimum);
      }
    }
  }
}

// A node limit that stops the sweeps keeps the open groups on the search; the next optimize
// goes on with them and ends at the optimum.
TEST_F(Components, ASearchStoppedInTheSweepsResumesThem) {
  double optimum = 0;
  const miptest::mipdef s = knapblocks(77, 3, 40, &optimum);
  for (double limit : {0.0, 1.0, 3.0}) {
    SCOPED_TRACE(limit);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", limit), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    const int first = miptest::intattr(m, "Status");
    EXPECT_TRUE(first == ZLV_NODE_LIMIT || first == ZLV_OPTIMAL) << first;
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1e100), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, optimum);
  }
}

// A block whose even coefficients cannot meet an odd right-hand side leaves the whole model
// without a solution, whether the blocks are packed into one group (two columns each) or form
// groups of their own (thirty columns each).
TEST_F(Components, AnInfeasibleBlockMakesTheModelInfeasible) {
  for (int width : {2, 30}) {
    SCOPED_TRACE(width);
    miptest::mipdef s;
    miptest::row feasible{{}, '<', 1}, parity{{}, '=', 3};
    for (int k = 0; k < width; ++k) {
      s.addcol(1, 0, 1, 'B');
      feasible.terms.push_back({k, 1});
    }
    for (int k = 0; k < width; ++k) {
      s.addcol(1, 0, 5, 'I');
      parity.terms.push_back({width + k, 2});
    }
    s.rows = {feasible, parity};
    for (int disconnected : {-1, 1}) {
      SCOPED_TRACE(disconnected);
      ZLVmodel *m = build(s);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Disconnected", disconnected), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_INFEASIBLE);
    }
  }
}

// Two blocks of three binaries, each with at most two chosen, and costs with ties: many points
// share an objective value, so a pool search needs all of them and a block solved apart at one
// optimum loses the rest.
miptest::mipdef twoblocks() {
  miptest::mipdef s;
  s.obj = {-3, -2, -2, -4, -1, -3};
  s.rows = {{{{0, 1}, {1, 1}, {2, 1}}, '<', 2}, {{{3, 1}, {4, 1}, {5, 1}}, '<', 2}};
  return s;
}

// The objective values of all feasible points of the two-block model (with the extra row
// x0 + x3 <= 1 when asked), best first.
std::vector<double> enumerated(const miptest::mipdef &s, bool extrarow) {
  std::vector<double> values;
  for (int mask = 0; mask < 64; ++mask) {
    auto x = [&](int j) { return (mask >> j) & 1; };
    if (x(0) + x(1) + x(2) > 2 || x(3) + x(4) + x(5) > 2) continue;
    if (extrarow && x(0) + x(3) > 1) continue;
    double v = 0;
    for (int j = 0; j < 6; ++j) v += s.obj[j] * x(j);
    values.push_back(v);
  }
  std::sort(values.begin(), values.end());
  return values;
}

TEST_F(Components, APoolSearchKeepsTheModelWhole) {
  const miptest::mipdef s = twoblocks();
  const std::vector<double> all = enumerated(s, false);
  for (int disconnected : {-1, 2}) {
    SCOPED_TRACE(disconnected);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", 8), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    ASSERT_EQ(miptest::intattr(m, "SolCount"), 8);
    for (int k = 0; k < 8; ++k) {
      ASSERT_EQ(ZLVsetintparam(e, "SolutionNumber", k), 0);
      double v = 0;
      ASSERT_EQ(ZLVgetdblattr(m, "PoolObjVal", &v), 0);
      EXPECT_NEAR(v, all[k], 1e-9) << k;
    }
  }
}

// The row x0 + x3 <= 1 links the blocks but is given only lazily, at the solutions that break it.
int lazylink(ZLVmodel *, void *cbdata, int where, void *) {
  if (where != ZLV_CB_MIPSOL) return 0;
  double x[6];
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x) != 0) return 1;
  if (x[0] + x[3] > 1.5) {
    const int ind[2] = {0, 3};
    const double val[2] = {1.0, 1.0};
    if (ZLVcblazy(cbdata, 2, ind, val, '<', 1.0) != 0) return 1;
  }
  return 0;
}

TEST_F(Components, LazyConstraintsKeepTheModelWhole) {
  const miptest::mipdef s = twoblocks();
  const double optimum = enumerated(s, true).front();
  for (int disconnected : {-1, 2}) {
    SCOPED_TRACE(disconnected);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "LazyConstraints", 1), 0);
    ASSERT_EQ(ZLVsetcallbackfunc(m, lazylink, nullptr), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, optimum);
    double x[6];
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 6, x), 0);
    EXPECT_LE(x[0] + x[3], 1.0 + 1e-6);
  }
}

class ComponentDriver : public miptest::SearchEnv {};

// Components of 30 and 26 free columns form groups of their own; 22 components of 5 columns
// are packed 20 to a group (100 columns) and 2 to another. A row that is redundant over the
// bounds links nothing, nor does a row whose only column is fixed.
TEST_F(ComponentDriver, SmallComponentsArePackedIntoGroups) {
  miptest::mipdef s;
  auto block = [&s](int width) {
    miptest::row r{{}, '<', 2};
    for (int k = 0; k < width; ++k) {
      r.terms.push_back({static_cast<int>(s.obj.size()), 1});
      s.addcol(-1, 0, 1, 'B');
    }
    s.rows.push_back(r);
    return static_cast<int>(s.obj.size()) - width;
  };
  const int big = block(30);
  std::vector<int> small;
  for (int k = 0; k < 22; ++k) small.push_back(block(5));
  const int mid = block(26);
  const int fixedcol = static_cast<int>(s.obj.size());
  s.addcol(1, 1, 1, 'B');
  s.rows.push_back({{{big, 1}, {mid, 1}}, '<', 5});
  s.rows.push_back({{{fixedcol, 3}}, '<', 4});
  zelvon::mipsearch *search = setupsearch(s);
  ASSERT_NE(search, nullptr);
  const int n = search->prob.n;
  const int m = search->prob.m;
  ASSERT_EQ(n, static_cast<int>(s.obj.size()));
  std::vector<int32_t> label(static_cast<size_t>(n + m), 0);
  int32_t count = 0;
  ASSERT_EQ(zelvon::complabel(search, &count, label.data()), 0);
  EXPECT_EQ(count, 24);
  EXPECT_EQ(label[fixedcol], 0);
  EXPECT_EQ(label[n + m - 1], 0);
  EXPECT_EQ(label[n + m - 2], 0);
  std::vector<int32_t> size(static_cast<size_t>(count), 0);
  ASSERT_EQ(zelvon::compgroup(search, &count, label.data(), size.data(), &wc), 0);
  ASSERT_EQ(count, 4);
  EXPECT_EQ(size, (std::vector<int32_t>{100, 10, 26, 30, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                        0, 0, 0, 0, 0, 0, 0, 0}));
  for (int k = 0; k < 30; ++k) EXPECT_EQ(label[big + k], 4);
  for (int k = 0; k < 26; ++k) EXPECT_EQ(label[mid + k], 3);
  for (int b = 0; b < 22; ++b) {
    for (int k = 0; k < 5; ++k) EXPECT_EQ(label[small[b] + k], b < 20 ? 1 : 2) << b;
  }
  // Every row carries the group of its columns.
  EXPECT_EQ(label[n + 0], 4);
  EXPECT_EQ(label[n + 23], 3);
  EXPECT_EQ(label[n + 1], 1);
  EXPECT_EQ(label[n + 22], 2);
}

TEST(ComponentBucket, SortsPositionsByLabel) {
  struct tcase {
    std::vector<int32_t> labels;
    int32_t n;
    std::vector<int32_t> start;
    std::vector<int32_t> list;
  };
  const std::vector<tcase> cases = {
      {{2, 0, 1, 2, 1, 0, 3}, 3, {0, 2, 4, 5}, {2, 4, 0, 3, 6}},
      {{0, 0}, 2, {0, 0, 0}, {}},
      {{1, 1, 1}, 2, {0, 3, 3}, {0, 1, 2}},
      {{2, 2, 0, 2}, 2, {0, 0, 3}, {0, 1, 3}},
  };
  for (const tcase &c : cases) {
    std::vector<int32_t> start(static_cast<size_t>(c.n) + 1, -1);
    std::vector<int32_t> list(c.labels.size(), -1);
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    zelvon::compbucket(c.n, c.labels.data(), static_cast<int32_t>(c.labels.size()), start.data(),
                       list.data(), &wc);
    EXPECT_EQ(start, c.start);
    list.resize(c.list.size());
    EXPECT_EQ(list, c.list);
  }
}

// The sweep order: without solutions the index order; components without a solution after the
// zero-objective and small ones, large ones with solutions last until all have one; then the
// largest gap first; finished components always at the back.
TEST(ComponentScore, OrdersTheSweep) {
  auto comp = [](int32_t hassol, int32_t zeroobj, int32_t ncols, double objval, double bound) {
    zelvon::compinfo c(nullptr);
    c.hassol = hassol;
    c.zeroobj = zeroobj;
    c.ncols = ncols;
    c.objval = objval;
    c.objbound = bound;
    return c;
  };
  struct tcase {
    std::vector<zelvon::compinfo> comps;
    std::vector<int32_t> finished;
    int32_t m;
    int32_t small;
    std::vector<int32_t> order;
    std::vector<double> score;
  };
  std::vector<tcase> cases;
  cases.push_back({{comp(0, 0, 50, 1e100, 0), comp(1, 0, 50, 3, 0), comp(0, 0, 50, 1e100, 0)},
                   {0, 0, 0}, 0, 100, {0, 1, 2}, {1, 1, 1}});
  cases.push_back({{comp(0, 0, 50, 1e100, 0), comp(1, 1, 50, 0, 0), comp(1, 0, 5, 4, 1),
                    comp(1, 0, 50, 9, 2), comp(1, 0, 50, 9, 2)},
                   {0, 0, 0, 0, 1}, 4, 10, {1, 2, 0, 4, 3}, {1e100, 1e100, 1.0, 1e101, 1e101}});
  cases.push_back({{comp(1, 0, 50, 10, 9), comp(1, 0, 50, 10, 4), comp(1, 0, 50, 10, 7),
                    comp(1, 0, 5, 10, 0)},
                   {0, 0, 0, 1}, 4, 0, {1, 2, 0, 3}, {6, 3, 1, 1e101}});
  for (size_t t = 0; t < cases.size(); ++t) {
    const tcase &c = cases[t];
    const int32_t n = static_cast<int32_t>(c.comps.size());
    std::vector<zelvon::compinfo *> ptrs;
    for (const zelvon::compinfo &ci : c.comps) ptrs.push_back(const_cast<zelvon::compinfo *>(&ci));
    std::vector<int32_t> order(static_cast<size_t>(n), -1);
    std::vector<double> score(static_cast<size_t>(n), -1);
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    zelvon::compscore(n, ptrs.data(), c.finished.data(), c.m, order.data(), score.data(), c.small,
                      &wc);
    EXPECT_EQ(order, c.order) << t;
    EXPECT_EQ(score, c.score) << t;
  }
}

// Fixed blocks sit at their block optimum; returns how many blocks are fixed.
int fixedblocks(zelvon::mipsearch *search, int blocks, int items, const miptest::mipdef &s,
                const std::vector<double> &blockopt) {
  const double *lb = zelvon::mipcurlb(search);
  const double *ub = zelvon::mipcurub(search);
  int fixed = 0;
  for (int b = 0; b < blocks; ++b) {
    bool all = true;
    double v = 0;
    for (int k = 0; k < items; ++k) {
      const int j = b * items + k;
      all = all && lb[j] == ub[j];
      v += s.obj[j] * lb[j];
    }
    if (!all) continue;
    ++fixed;
    EXPECT_NEAR(v, blockopt[b], 1e-6) << "block " << b;
  }
  return fixed;
}

// Every setting solves all groups but the last to optimality and fixes them there (pass A
// leaves the largest to the search once the others are optimal; the first sweeps of pass B
// leave the last open one to it); the free column in no row sits at its best bound.
TEST_F(ComponentDriver, GroupsSolvedToOptimalityEndFixedAtTheirOptima) {
  for (int disconnected : {1, 2, -1}) {
    SCOPED_TRACE(disconnected);
    double optimum = 0;
    std::vector<double> blockopt;
    miptest::mipdef s = knapblocks(11, 3, 30, &optimum, &blockopt);
    s.obj.push_back(2);
    zelvon::mipsearch *search = setupsearch(s, "Disconnected", disconnected);
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
    EXPECT_FALSE(zelvon::mipdominfeas(search));
    EXPECT_GE(fixedblocks(search, 3, 30, s, blockopt), 2);
    EXPECT_EQ(zelvon::mipcurlb(search)[90], 1.0);
    EXPECT_EQ(search->comp.count, 0);
    EXPECT_EQ(search->comp.done, 1);
    // Nothing more happens on a later call.
    ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
  }
}

// A group's sub-model is a MIP of its own: solved alike whether or not the search continues
// tree restarts (the nested solve of a restart), with the same node counts and the same fixings
// at the groups' optima.
TEST_F(ComponentDriver, GroupsIgnoreTheRestartsBehindTheSearch) {
  double seen[2] = {-1, -1};
  for (int behind : {0, 2}) {
    SCOPED_TRACE("tree restarts behind the search " + std::to_string(behind));
    double optimum = 0;
    std::vector<double> blockopt;
    const miptest::mipdef s = knapblocks(11, 3, 30, &optimum, &blockopt);
    zelvon::mipsearch *search = setupsearch(s, "Disconnected", 1);
    ASSERT_NE(search, nullptr);
    // The groups' roots run their cut passes (presolve would solve such small blocks).
    ASSERT_EQ(ZLVsetintparam(search->model->env, "Presolve", 0), 0);
    search->model->env->miptreerestarts = behind;
    const double before = search->nodes;
    ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
    EXPECT_GE(fixedblocks(search, 3, 30, s, blockopt), 2);
    seen[behind == 0 ? 0 : 1] = search->nodes - before;
  }
  EXPECT_EQ(seen[1], seen[0]);
}

// Fixing a group solved to optimality: a row whose columns all end fixed gets its right-hand
// side moved to the activity of the fixed values when they exceed it (or miss an equation's) by
// more than 1e-10; a smaller excess, a slack row and a row with a column left free stay. The
// final step then fixes the group's columns in the global domain without finding it infeasible.
TEST_F(ComponentDriver, FixedRowsFollowTheFixedValues) {
  const double a = 3 + 2e-10, b = 2;
  miptest::mipdef s;
  s.addcol(1, 0, 10, 'C');
  s.addcol(1, 0, 10, 'C');
  s.addcol(1, 0, 10, 'C');
  struct rcase {
    miptest::row r;
    double expected;
  };
  const std::vector<rcase> cases = {
      {{{{0, 1}, {1, 1}}, '<', 5}, a + b},             // exceeded by 2e-10: raised
      {{{{0, 1}}, '<', a - 5e-11}, a - 5e-11},         // exceeded by 5e-11: stays
      {{{{0, 1}, {1, -1}}, '=', 1 + 4e-10}, a - b},    // equation missed by 2e-10
      {{{{0, 1}, {1, -1}}, '=', 1 - 5e-11}, a - b},    // equation exceeded by 2.5e-10
      {{{{0, 1}, {1, -1}}, '=', 1 + 1.5e-10}, 1 + 1.5e-10},  // equation missed by 5e-11: stays
      {{{{0, 1}, {1, 1}}, '<', 100}, 100},              // slack
      {{{{0, 1}, {2, 1}}, '<', 3}, 3},                  // x2 is not fixed
  };
  for (const rcase &c : cases) s.rows.push_back(c.r);
  zelvon::mipsearch *search = setupsearch(s, "ZELV_PAR_CANCEL", 0);
  ASSERT_NE(search, nullptr);
  ASSERT_EQ(search->prob.m, static_cast<int32_t>(cases.size()));
  for (size_t k = 0; k < cases.size(); ++k) ASSERT_EQ(search->prob.rhs[k], cases[k].r.rhs) << k;
  zelvon::compfull *full = nullptr;
  ASSERT_EQ(zelvon::compfullnew(search, &full, &wc), 0);
  zelvon::compinfo comp(env);
  comp.ncols = 2;
  comp.nrows = static_cast<int32_t>(cases.size());
  comp.map = {0, 1};
  for (int32_t k = 0; k < comp.nrows; ++k) comp.map.push_back(k);
  full->x[0] = a;
  full->x[1] = b;
  ASSERT_EQ(zelvon::compfixopt(search, &comp, full, &wc), 1);
  for (size_t k = 0; k < cases.size(); ++k) {
    EXPECT_EQ(search->prob.rhs[k], cases[k].expected) << k;
  }
  full->complete = 0;
  const double freeub = zelvon::mipcurub(search)[2];
  ASSERT_EQ(zelvon::compfinish(search, full, &wc), 0);
  EXPECT_FALSE(zelvon::mipdominfeas(search));
  EXPECT_EQ(zelvon::mipcurlb(search)[0], a);
  EXPECT_EQ(zelvon::mipcurub(search)[0], a);
  EXPECT_EQ(zelvon::mipcurlb(search)[1], b);
  EXPECT_EQ(zelvon::mipcurub(search)[1], b);
  EXPECT_EQ(zelvon::mipcurub(search)[2], freeub);
  zelvon::compfullfree(&full);
}

// Blocks linked only by SOS constraints: block b holds 30 continuous columns in [0, 10] under
// one SOS1 over all of them (and block 0 a row over its first two columns), so the best block
// value is 10 times its largest profit. Block 0's first two columns also form an SOS1 with a
// column fixed at 0, which joins that block's sub-model as a fixed extra column. The SOS
// constraints link the blocks' columns into components; each block ends fixed at its optimum
// with one non-zero column.
miptest::mipdef sosblocks(int blocks, std::vector<double> *blockopt,
                          std::vector<std::vector<int>> *sets) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int> v(1, 50);
  miptest::mipdef s;
  for (int b = 0; b < blocks; ++b) {
    double best = 0;
    std::vector<int> set;
    for (int k = 0; k < 30; ++k) {
      const double profit = v(rng);
      best = std::max(best, 10 * profit);
      set.push_back(static_cast<int>(s.obj.size()));
      s.addcol(-profit, 0, 10, 'C');
    }
    blockopt->push_back(-best);
    sets->push_back(set);
  }
  s.addcol(-1, 0, 0, 'C');
  sets->push_back({0, static_cast<int>(s.obj.size()) - 1, 1});
  s.rows.push_back({{{0, 1}, {1, 1}}, '<', 15});
  return s;
}

void addsets(ZLVmodel *m, const std::vector<std::vector<int>> &sets) {
  for (const auto &set : sets) {
    const int type = 1, beg = 0;
    std::vector<double> w;
    for (size_t k = 0; k < set.size(); ++k) w.push_back(static_cast<double>(k + 1));
    ASSERT_EQ(ZLVaddsos(m, 1, static_cast<int>(set.size()), &type, &beg, set.data(), w.data()),
              0);
  }
  ASSERT_EQ(ZLVupdatemodel(m), 0);
}

TEST_F(ComponentDriver, SosConstraintsLinkTheirBlocks) {
  const int blocks = 3;
  std::vector<double> blockopt;
  std::vector<std::vector<int>> sets;
  const miptest::mipdef s = sosblocks(blocks, &blockopt, &sets);
  ZLVmodel *m = build(s);
  ASSERT_NO_FATAL_FAILURE(addsets(m, sets));
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *search = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &search, &wc), 0);
  searches.push_back(search);
  const int n = search->prob.n, rows = search->prob.m, nsos = search->prob.nsos;
  ASSERT_EQ(nsos, blocks + 1);
  std::vector<int32_t> label(static_cast<size_t>(n + rows + nsos), 0);
  int32_t count = 0;
  ASSERT_EQ(zelvon::complabel(search, &count, label.data()), 0);
  EXPECT_EQ(count, blocks);
  for (int b = 0; b < blocks; ++b) {
    for (int j : sets[b]) EXPECT_EQ(label[j], b + 1) << j;
    EXPECT_EQ(label[n + rows + b], b + 1);
  }
  EXPECT_EQ(label[n + rows + blocks], 1);
  EXPECT_EQ(label[n - 1], 0);  // the fixed column
  ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
  EXPECT_FALSE(zelvon::mipdominfeas(search));
  const double *lb = zelvon::mipcurlb(search);
  const double *ub = zelvon::mipcurub(search);
  int fixed = 0;
  for (int b = 0; b < blocks; ++b) {
    bool all = true;
    int nonzero = 0;
    double v = 0;
    for (int j : sets[b]) {
      all = all && lb[j] == ub[j];
      nonzero += lb[j] != 0.0 ? 1 : 0;
      v += s.obj[j] * lb[j];
    }
    if (!all) continue;
    ++fixed;
    EXPECT_LE(nonzero, 1) << b;
    EXPECT_NEAR(v, blockopt[b], 1e-6) << b;
  }
  EXPECT_GE(fixed, blocks - 1);
}

// The whole solve gives the sum of the block optima with every SOS constraint held.
TEST_F(Components, SosBlocksSolveToTheWholeOptimum) {
  const int blocks = 3;
  std::vector<double> blockopt;
  std::vector<std::vector<int>> sets;
  const miptest::mipdef s = sosblocks(blocks, &blockopt, &sets);
  double optimum = 0;
  for (double v : blockopt) optimum += v;
  for (int disconnected : {0, 1, 2, -1}) {
    SCOPED_TRACE(disconnected);
    ZLVmodel *m = build(s);
    ASSERT_NO_FATAL_FAILURE(addsets(m, sets));
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Disconnected", disconnected), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, optimum);
    std::vector<double> x(s.obj.size());
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, static_cast<int>(x.size()), x.data()), 0);
    for (const auto &set : sets) {
      int nonzero = 0;
      for (int j : set) nonzero += std::fabs(x[j]) > 1e-6 ? 1 : 0;
      EXPECT_LE(nonzero, 1);
    }
  }
}

// A search stopped by its node limit during the sweeps keeps the open groups; the next call
// takes them up again where they stopped and fixes them at their optima.
TEST_F(ComponentDriver, AStoppedPassKeepsTheOpenGroupsForTheNextCall) {
  const int blocks = 3, items = 40;
  double optimum = 0;
  std::vector<double> blockopt;
  const miptest::mipdef s = knapblocks(77, blocks, items, &optimum, &blockopt, true);
  zelvon::mipsearch *search = setupsearch(s);
  ASSERT_NE(search, nullptr);
  ZLVenv *e = search->model->env;
  // The groups' sub-MIPs inherit these: without presolve, cuts and heuristics a block takes a
  // tree.
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 2), 0);
  ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
  ASSERT_EQ(search->status.load(), ZLV_NODE_LIMIT);
  ASSERT_GE(search->comp.count - search->comp.finished, 2);
  EXPECT_EQ(search->comp.done, 0);
  EXPECT_EQ(search->comp.remain, 1);
  // The models an open group keeps for the next call let go of the pass's relay, which went
  // with the pass: the resumed search must not call back into it.
  int kept = 0;
  for (int32_t k = 0; k < search->comp.count; ++k) {
    const zelvon::compinfo *c = search->comp.comps[k];
    if (c == nullptr || c->sub == nullptr) continue;
    for (const ZLVmodel *p = c->sub->presolved; p != nullptr; p = p->presolved) {
      if (p->env == c->sub->env) continue;
      ++kept;
      EXPECT_EQ(p->env->log.usercbdata, nullptr) << k;
    }
  }
  EXPECT_GE(kept, 1);
  // The next optimize: the search runs again without the limit.
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 1e100), 0);
  search->status.store(1);
  ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
  EXPECT_EQ(search->comp.count, 0);
  EXPECT_EQ(search->comp.done, 1);
  EXPECT_GE(fixedblocks(search, blocks, items, s, blockopt), blocks - 1);
}

// A kept decomposition resumed after some groups were released: the open sub-models take the
// parameters changed on the search's model meanwhile. One block of 30 columns solves at its
// root and is released; the two wide blocks stop at the node limit, twice.
TEST_F(ComponentDriver, AResumedPassHandsChangedParametersOn) {
  const int blocks = 2, items = 40;
  double optimum = 0;
  std::vector<double> blockopt;
  miptest::mipdef s = knapblocks(77, blocks, items, &optimum, &blockopt, true);
  miptest::row easy{{}, '<', 10};
  for (int k = 0; k < 30; ++k) {
    easy.terms.push_back({static_cast<int>(s.obj.size()), 1});
    s.obj.push_back(1);  // maximised: any ten of them
  }
  s.rows.push_back(easy);
  zelvon::mipsearch *search = setupsearch(s);
  ASSERT_NE(search, nullptr);
  ZLVenv *e = search->model->env;
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 2), 0);
  ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
  ASSERT_EQ(search->status.load(), ZLV_NODE_LIMIT);
  const zelvon::comprec &rec = search->comp;
  ASSERT_GE(rec.finished, 1);
  ASSERT_GE(rec.count - rec.finished, 2);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.25), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", zelvon::mipnodecount(search) + 2), 0);
  search->status.store(1);
  ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
  ASSERT_EQ(search->status.load(), ZLV_NODE_LIMIT);
  ASSERT_GE(rec.count, 2);
  int open = 0;
  for (int32_t k = 0; k < rec.count; ++k) {
    if (rec.comps[k] == nullptr) continue;
    ++open;
    EXPECT_EQ(rec.comps[k]->sub->env->par[zelvon::P_Heuristics].d, 0.25) << k;
    EXPECT_EQ(rec.comps[k]->sub->env->par[zelvon::P_OutputFlag].i, 0) << k;
  }
  EXPECT_GE(open, 2);
}

// A knapsack block of six binaries and an LP block of two continuous columns: the LP group's
// sub-model solves with Method 4, the knapsack's keeps the inherited method; both take the
// search's node-file directory.
TEST_F(ComponentDriver, SubModelsTakeTheGroupsMethodAndTheNodeFileDirectory) {
  miptest::mipdef s;
  s.sense = -1;
  miptest::row knap{{}, '<', 10};
  for (int k = 0; k < 6; ++k) {
    knap.terms.push_back({k, static_cast<double>(2 + k)});
    s.addcol(3 + k, 0, 1, 'B');
  }
  s.rows.push_back(knap);
  s.addcol(1, 0, 4, 'C');
  s.addcol(2, 0, 4, 'C');
  s.rows.push_back({{{6, 1}, {7, 1}}, '<', 5});
  // The continuous columns stay continuous in the search.
  zelvon::mipsearch *search = setupsearch(s, "ZELV_PAR_IMPLIEDINT", 0);
  ASSERT_NE(search, nullptr);
  ZLVenv *e = search->model->env;
  ASSERT_EQ(ZLVsetintparam(e, "Method", 1), 0);
  ASSERT_EQ(ZLVsetstrparam(e, "NodefileDir", "nodefiles-here"), 0);
  const int n = search->prob.n, m = search->prob.m;
  std::vector<int32_t> label(static_cast<size_t>(n + m), 0);
  int32_t count = 0;
  ASSERT_EQ(zelvon::complabel(search, &count, label.data()), 0);
  // Each component is a group of its own (grouping would pack the two small ones together).
  ASSERT_EQ(count, 2);
  zelvon::compfull *full = nullptr;
  ASSERT_EQ(zelvon::compfullnew(search, &full, &wc), 0);
  std::vector<zelvon::compinfo *> comps(2, nullptr);
  ASSERT_EQ(zelvon::compbuildall(search, 2, label.data(), comps.data(), full, &wc), 0);
  for (zelvon::compinfo *c : comps) {
    ASSERT_NE(c, nullptr);
    const bool lp = c->ncols == 2;
    SCOPED_TRACE(lp ? "LP group" : "knapsack group");
    EXPECT_EQ(c->sub->env->par[zelvon::P_Method].i, lp ? 4 : 1);
    EXPECT_STREQ(c->sub->env->par[zelvon::P_NodefileDir].s, "nodefiles-here");
    zelvon::compfreemodel(env, &c);
  }
  zelvon::compfullfree(&full);
}

// The relay over a group with a solution and one without: columns outside every group add their
// objective to the offset; the group without a solution counts the fractional integer columns
// of its initial values (the root's LP point here) and each SOS constraint with more non-zero
// members than its type allows; the sums before a solve leave the current group out.
TEST_F(ComponentDriver, TheRelayStartsFromTheGroupsValues) {
  miptest::mipdef s;
  // Group A: three integers in a row; group B: two binaries in an SOS1 and a row.
  for (int k = 0; k < 3; ++k) s.addcol(1, 0, 5, 'I');
  s.rows.push_back({{{0, 1}, {1, 1}, {2, 1}}, '>', 2});
  s.addcol(-1, 0, 1, 'B');
  s.addcol(-2, 0, 1, 'B');
  s.rows.push_back({{{3, 1}, {4, 1}}, '<', 1.5});
  // A column in no row: it goes to its best bound.
  s.addcol(-3, 0, 2, 'C');
  ZLVmodel *model = build(s);
  ASSERT_NO_FATAL_FAILURE(addsets(model, {{3, 4}}));
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *search = nullptr;
  ASSERT_EQ(zelvon::mipsetup(model, nullptr, &search, &wc), 0);
  searches.push_back(search);
  ASSERT_NE(search, nullptr);
  const int n = search->prob.n, m = search->prob.m, ns = search->prob.nsos;
  ASSERT_EQ(ns, 1);
  search->rootx = static_cast<double *>(zelvon::envmalloc(env, sizeof(double) * n));
  ASSERT_NE(search->rootx, nullptr);
  const double root[6] = {0.5, 1.5, 0.0, 0.5, 0.5, 2.0};
  std::copy(root, root + 6, search->rootx);
  std::vector<int32_t> label(static_cast<size_t>(n + m + ns), 0);
  int32_t count = 0;
  ASSERT_EQ(zelvon::complabel(search, &count, label.data()), 0);
  // Each component is a group of its own (grouping would pack the two small ones together).
  ASSERT_EQ(count, 2);
  zelvon::compfull *full = nullptr;
  ASSERT_EQ(zelvon::compfullnew(search, &full, &wc), 0);
  zelvon::compfixfree(search, label.data(), full, &wc);
  std::vector<zelvon::compinfo *> comps(2, nullptr);
  ASSERT_EQ(zelvon::compbuildall(search, 2, label.data(), comps.data(), full, &wc), 0);
  zelvon::compinfo *a = comps[0]->ncols == 3 ? comps[0] : comps[1];
  zelvon::compinfo *b = a == comps[0] ? comps[1] : comps[0];
  // Group A has a solution (2, 0, 0) in the combined vector.
  a->hassol = 1;
  a->objval = 2.0;
  a->nodes = 7;
  full->x[0] = 2.0;
  full->x[1] = 0.0;
  full->x[2] = 0.0;
  zelvon::comprelay *relay = nullptr;
  ASSERT_EQ(zelvon::comprelaynew(search, &relay, label.data(), full->x.data(), comps.data(), 2,
                                 &wc),
            0);
  ASSERT_NE(relay, nullptr);
  EXPECT_DOUBLE_EQ(relay->offset, -6.0);
  EXPECT_DOUBLE_EQ(relay->x[5], 2.0);
  EXPECT_DOUBLE_EQ(relay->x[0], 2.0);
  EXPECT_DOUBLE_EQ(relay->x[3], 0.5);
  EXPECT_EQ(a->intvio, 0);
  EXPECT_EQ(b->intvio, 3);  // two fractional binaries and the SOS with both non-zero
  EXPECT_DOUBLE_EQ(a->curobj, 2.0);
  EXPECT_DOUBLE_EQ(b->curobj, -1.5);
  EXPECT_DOUBLE_EQ(relay->basenodes, 2.0 + zelvon::mipnodecount(search));
  const int32_t ib = b == comps[0] ? 0 : 1;
  zelvon::comprelaysum(relay, comps.data(), 2, ib, &wc);
  EXPECT_DOUBLE_EQ(relay->sumobj, -6.0 + 2.0);
  EXPECT_DOUBLE_EQ(relay->sumnodes, relay->basenodes + 7.0);
  EXPECT_DOUBLE_EQ(relay->sumcur, -6.0 + 2.0);
  EXPECT_EQ(relay->index, ib);
  zelvon::comprelayfree(env, &relay);
  for (zelvon::compinfo *&c : comps) zelvon::compfreemodel(env, &c);
  zelvon::compfullfree(&full);
}

// The incumbent's part of a group becomes the group's start, posted at its sub-model's first
// node, unless the combined vector is complete and the incumbent is no better than the group's
// best with the other groups' sum; without an incumbent nothing is offered.
TEST_F(ComponentDriver, TheIncumbentIsOfferedAsAStartWhenItCanHelp) {
  miptest::mipdef s;
  miptest::row knap{{}, '<', 10};
  for (int k = 0; k < 6; ++k) {
    knap.terms.push_back({k, static_cast<double>(2 + k)});
    s.addcol(-3 - k, 0, 1, 'B');
  }
  s.rows.push_back(knap);
  s.addcol(-1, 0, 4, 'I');
  s.addcol(-2, 0, 4, 'I');
  s.rows.push_back({{{6, 1}, {7, 1}}, '<', 5});
  zelvon::mipsearch *search = setupsearch(s);
  ASSERT_NE(search, nullptr);
  const int n = search->prob.n, m = search->prob.m;
  ASSERT_EQ(n, 8);
  std::vector<int32_t> label(static_cast<size_t>(n + m), 0);
  int32_t count = 0;
  ASSERT_EQ(zelvon::complabel(search, &count, label.data()), 0);
  ASSERT_EQ(count, 2);
  zelvon::compfull *full = nullptr;
  ASSERT_EQ(zelvon::compfullnew(search, &full, &wc), 0);
  std::vector<zelvon::compinfo *> comps(2, nullptr);
  ASSERT_EQ(zelvon::compbuildall(search, 2, label.data(), comps.data(), full, &wc), 0);
  zelvon::compinfo *pair = comps[0]->ncols == 2 ? comps[0] : comps[1];
  zelvon::comprelay *relay = nullptr;
  ASSERT_EQ(zelvon::comprelaynew(search, &relay, label.data(), full->x.data(), comps.data(), 2,
                                 &wc),
            0);
  ASSERT_EQ(zelvon::compstartinc(pair, search, relay, full, &wc), 0);
  EXPECT_EQ(pair->startpending, 1);
  // The incumbent: items 0 and 1 (weight 5, value 7), the pair at (1, 4), objective -16.
  const std::vector<double> inc = {1, 1, 0, 0, 0, 0, 1, 4};
  int improved = 0;
  ASSERT_EQ(zelvon::solsubmit(search, nullptr, inc.data(), zelvon::SOL_HEURISTIC, &improved, &wc),
            0);
  ASSERT_EQ(improved, 1);
  struct startcase {
    int complete;
    double groupbest;  // the group's best objective; the others' sum is -7
    bool offered;
  };
  const startcase cases[] = {{0, -9.0, true}, {1, -9.0, false}, {1, -8.5, true}};
  for (const startcase &c : cases) {
    SCOPED_TRACE(c.groupbest);
    full->complete = c.complete;
    pair->objval = c.groupbest;
    pair->startpending = 1;
    relay->sumobj = -7.0;
    ASSERT_EQ(zelvon::compstartinc(pair, search, relay, full, &wc), 0);
    EXPECT_EQ(pair->startpending, c.offered ? 0 : 1);
    if (c.offered) {
      ASSERT_GE(pair->startx.size(), 2u);
      EXPECT_EQ(pair->startx[0], 1.0);
      EXPECT_EQ(pair->startx[1], 4.0);
    }
  }
  zelvon::comprelayfree(env, &relay);
  for (zelvon::compinfo *&c : comps) zelvon::compfreemodel(env, &c);
  zelvon::compfullfree(&full);
}

// The parent's callback sees the MIP progress of the groups' sub-models, with the counts summed
// over the groups (three of them in the explored count's base); a stop it asks for there ends
// the sub-model and the pass, which keeps the open groups.
struct stoprequest {
  ZLVmodel *model;
  int seen;
  double nodes;
  int queries;  // queries answered
};
int stopduringcomponents(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIP) return 0;
  auto *stop = static_cast<stoprequest *>(usrdata);
  const auto *cb = static_cast<const zelvon::cbdata *>(cbdata);
  const auto *search = static_cast<const zelvon::mipsearch *>(cb->solver);
  if (search != nullptr && search->comp.active != 0) {
    ++stop->seen;
    double v = 0.0;
    int inf = 0;
    stop->queries += ZLVcbget(cbdata, where, ZLV_CB_MIP_NODCNT, &stop->nodes) == 0;
    stop->queries += ZLVcbget(cbdata, where, ZLV_CB_MIP_OBJBND, &v) == 0;
    stop->queries += ZLVcbget(cbdata, where, ZLV_CB_MIP_NODEINTINF, &inf) == 0;
    ZLVterminate(stop->model);
  }
  return 0;
}

TEST_F(ComponentDriver, AStopAskedForDuringAGroupsSolveEndsThePass) {
  double optimum = 0;
  const miptest::mipdef s = knapblocks(77, 3, 40, &optimum, nullptr, true);
  zelvon::mipsearch *search = setupsearch(s);
  ASSERT_NE(search, nullptr);
  ZLVmodel *m = search->model;
  ZLVenv *e = m->env;
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  // One node per group in the first pass leaves the groups open for the sweeps.
  ASSERT_EQ(ZLVsetintparam(e, "SubMIPNodes", 1), 0);
  stoprequest stop{m, 0, 0.0, 0};
  ASSERT_EQ(ZLVsetcallbackfuncenv(e, stopduringcomponents, &stop), 0);
  ASSERT_EQ(zelvon::compsolve(search, &wc), 0);
  EXPECT_GE(stop.seen, 1);
  EXPECT_EQ(stop.queries, 3 * stop.seen);
  EXPECT_GE(stop.nodes, 3.0);
  EXPECT_EQ(search->status.load(), ZLV_INTERRUPTED);
  // The open groups stay for a later call.
  EXPECT_GE(search->comp.count - search->comp.finished, 2);
  ASSERT_EQ(ZLVsetcallbackfuncenv(e, nullptr, nullptr), 0);
}

}  // namespace
