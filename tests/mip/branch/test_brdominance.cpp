// Dominance pruning of a column's two children: hand-made rows where one child is infeasible,
// dominated by the other or gives up the column value the other covers, and columns without a
// lock in one direction; switched off by its setting or by DualReductions 0. Models with such
// rows solved with and without the pruning end at the enumerated optimum.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/mip.h"
#include "miptest.h"

namespace {

using miptest::mipdef;
using miptest::row;
using namespace zelvon;

class BranchDominance : public miptest::MipEnv {};

struct domcase {
  const char *what;
  mipdef model;
  int32_t col;     // the branched column
  bool downkept;   // the down child survives
  bool upkept;
  int32_t extracol;  // a bound change added to a surviving child (-1 none)
  char extrasense;
  double extravalue;
  int extrachild;  // 0 down, 1 up
};

mipdef twobin(double cj, std::vector<row> rows) {
  mipdef d;
  d.obj = {cj, 1};
  d.lb = {0, 0};
  d.ub = {1, 1};
  d.vtype = "BB";
  d.rows = std::move(rows);
  return d;
}

std::vector<domcase> cases() {
  std::vector<domcase> c;
  // x_j = 1 forces x_k to 0 and x_j = 0 forces nothing: at c_j = 0 the up child is dominated.
  c.push_back({"x_j + x_k <= 1, c_j = 0", twobin(0, {row{{{0, 1}, {1, 1}}, '<', 1}}), 0, true,
               false, -1, 0, 0, 0});
  // At c_j = -1 the up child is better; a down-child point with x_k = 0 moves up, so the down
  // child keeps x_k >= 1 only.
  c.push_back({"x_j + x_k <= 1, c_j = -1", twobin(-1, {row{{{0, 1}, {1, 1}}, '<', 1}}), 0, true,
               true, 1, '>', 1.0, 0});
  // x_j = 1 forces x_k to 0 and to 1: the up child holds no point.
  c.push_back({"x_j = 1 forces both bounds of x_k",
               twobin(-1, {row{{{0, 1}, {1, 1}}, '<', 1}, row{{{0, 1}, {1, -1}}, '<', 0}}), 0,
               true, false, -1, 0, 0, 0});
  // Each child forces x_k to another bound: nothing is pruned.
  c.push_back({"x_j + x_k = 1 as two rows",
               twobin(0, {row{{{0, 1}, {1, 1}}, '<', 1}, row{{{0, 1}, {1, 1}}, '>', 1}}), 0,
               true, true, -1, 0, 0, 0});
  // An integer y in [0, 5] with cost 0 and only a negative coefficient in a row that is not
  // redundant: y has no up-lock, so the down child is dominated.
  {
    mipdef d;
    d.obj = {0, 1};
    d.lb = {0, 0};
    d.ub = {5, 10};
    d.vtype = "IC";
    d.rows = {row{{{0, -1}, {1, 1}}, '<', 2}};
    c.push_back({"no up-lock", d, 0, false, true, -1, 0, 0, 0});
    mipdef e = d;
    e.obj[0] = 1;
    c.push_back({"objective up-locks, row down-lock", e, 0, true, true, -1, 0, 0, 0});
    mipdef f = d;
    f.obj[0] = 1;
    f.rows = {row{{{0, 1}, {1, 1}}, '<', 20}};  // redundant: no lock
    c.push_back({"no down-lock", f, 0, true, false, -1, 0, 0, 0});
  }
  return c;
}

TEST_F(BranchDominance, ChildrenReleasedOrCutByTheirRows) {
  for (const domcase &c : cases()) {
    for (const int setting : {1, 0, -1}) {
      SCOPED_TRACE(std::string(c.what) + (setting == 0    ? " (ZELV_PAR_DISJOINT 0)"
                                          : setting < 0 ? " (DualReductions 0)"
                                                        : ""));
      ZLVmodel *m = build(c.model);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISJOINT", setting == 0 ? 0 : 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "DualReductions", setting < 0 ? 0 : 1), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
      mipnode *child[2] = {nullptr, nullptr};
      for (int k = 0; k < 2; ++k) ASSERT_EQ(nodecreate(r.root, r.s, &child[k]), 0);
      const int32_t before[2] = {child[0]->nbdchg, child[1]->nbdchg};
      ASSERT_EQ(brdominance(r.root, r.w, c.col, child, &r.wc), 0);
      const bool on = setting == 1;
      EXPECT_EQ(child[0] != nullptr, on ? c.downkept : true);
      EXPECT_EQ(child[1] != nullptr, on ? c.upkept : true);
      for (int k = 0; k < 2; ++k) {
        if (child[k] == nullptr) continue;
        const bool extra = on && c.extracol >= 0 && c.extrachild == k;
        ASSERT_EQ(child[k]->nbdchg, before[k] + (extra ? 1 : 0));
        if (extra) {
          const nodebdchg &b = child[k]->bdchg[child[k]->nbdchg - 1];
          EXPECT_EQ(b.col, c.extracol);
          EXPECT_EQ(b.sense, c.extrasense);
          EXPECT_EQ(b.value, c.extravalue);
        }
      }
      for (mipnode *ch : child) {
        if (ch != nullptr) noderelease(r.env, ch, r.s->queue, NODE_GONE);
      }
    }
  }
}

// Binaries in switch rows (a binary at one value forces its partners to bounds) and general
// integers: solved with the pruning on and off (presolve on: without it the solve makes no dual
// reductions), each to the enumerated optimum.
TEST_F(BranchDominance, ModelsKeepTheirOptima) {
  std::mt19937 rng(6007);
  for (int trial = 0; trial < 16; ++trial) {
    mipdef s = miptest::randommip(rng, 7 + trial % 3, 4 + trial % 3, 1);
    // Switch rows over pairs of binaries: x_a + x_b <= 1 and x_a <= x_c.
    const int n = static_cast<int>(s.obj.size());
    std::uniform_int_distribution<int> pick(0, n - 1);
    for (int k = 0; k < 4; ++k) {
      const int a = n + 2 * k, b = n + 2 * k + 1;
      s.addcol(static_cast<double>(pick(rng) % 5) - 2.0, 0, 1, 'B');
      s.addcol(static_cast<double>(pick(rng) % 5) - 2.0, 0, 1, 'B');
      s.rows.push_back(row{{{a, 1}, {b, 1}}, '<', 1});
      s.rows.push_back(row{{{a, 1}, {pick(rng), -1}}, '<', 0});
    }
    const auto points = miptest::feasiblepoints(s);
    for (const int disjoint : {1, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " disjoint " + std::to_string(disjoint));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISJOINT", disjoint), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, s, points);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
