// Dominance pruning of a column's two children: hand-made rows where one child is infeasible,
// dominated by the other or gives up the column value the other covers, and columns without a
// lock in one direction; switched off by its setting or by DualReductions 0. Models with such
// rows solved with and without the pruning end at the enumerated optimum.
#include <gtest/gtest.h>

#include <cmath>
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

struct domchg {
  int child;  // 0 down, 1 up
  int32_t col;
  char sense;
  double value;
};

struct domcase {
  domcase(const char *w, mipdef m, int32_t j, bool down, bool up, std::vector<domchg> a,
          double value = std::nan(""), std::vector<int> set = {}, int implied = 0)
      : what(w), model(std::move(m)), col(j), downkept(down), upkept(up), added(std::move(a)),
        v(value), sos1(std::move(set)), impliedint(implied) {}
  const char *what;
  mipdef model;
  int32_t col;     // the branched column
  bool downkept;   // the down child survives
  bool upkept;
  std::vector<domchg> added;  // bound changes added to the surviving children, in order
  double v;                   // the LP value of the branched column (NaN none)
  std::vector<int> sos1;      // members of an SOS1 constraint (none when empty)
  int impliedint;  // ZELV_PAR_IMPLIEDINT (1: the search also learns which row slacks are integral)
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
               false, {}});
  // At c_j = -1 the up child is better; a down-child point with x_k = 0 moves up, so the down
  // child keeps x_k >= 1 only.
  c.push_back({"x_j + x_k <= 1, c_j = -1", twobin(-1, {row{{{0, 1}, {1, 1}}, '<', 1}}), 0, true,
               true, {{0, 1, '>', 1.0}}});
  // x_j = 1 forces x_k to 0 and to 1: the up child holds no point.
  c.push_back({"x_j = 1 forces both bounds of x_k",
               twobin(-1, {row{{{0, 1}, {1, 1}}, '<', 1}, row{{{0, 1}, {1, -1}}, '<', 0}}), 0,
               true, false, {}});
  // Each child forces x_k to another bound: nothing is pruned.
  c.push_back({"x_j + x_k = 1 as two rows",
               twobin(0, {row{{{0, 1}, {1, 1}}, '<', 1}, row{{{0, 1}, {1, 1}}, '>', 1}}), 0,
               true, true, {}});
  // An integer y in [0, 5] with cost 0 and only a negative coefficient in a row that is not
  // redundant: y has no up-lock, so the down child is dominated.
  {
    mipdef d;
    d.obj = {0, 1};
    d.lb = {0, 0};
    d.ub = {5, 10};
    d.vtype = "IC";
    d.rows = {row{{{0, -1}, {1, 1}}, '<', 2}};
    c.push_back({"no up-lock", d, 0, false, true, {}});
    mipdef e = d;
    e.obj[0] = 1;
    c.push_back({"objective up-locks, row down-lock", e, 0, true, true, {}});
    mipdef f = d;
    f.obj[0] = 1;
    f.rows = {row{{{0, 1}, {1, 1}}, '<', 20}};  // redundant: no lock
    c.push_back({"no down-lock", f, 0, true, false, {}});
    // With the LP value 2.5 the single down-lock -y + 2.5 x <= 5 (x in [0, 4], the row's slack
    // continuous) lets every up-child point with x < 2.8 move down to y = 2: the up child keeps
    // x >= 2.8.
    mipdef g = e;
    g.ub[1] = 4;
    g.rows = {row{{{0, -1}, {1, 2.5}}, '<', 5}};
    c.push_back({"single down-lock cuts the up child", g, 0, true, true, {{1, 1, '>', 2.8}}, 2.5});
    // With x in [0, 2.5] every up-child point moves down to y = 2 within the row.
    mipdef h = g;
    h.ub[1] = 2.5;
    c.push_back({"single down-lock releases the up child", h, 0, true, false, {}, 2.5});
    // An integral row -y + x <= 2 over integers, x in [0, 5]: the move to y = 2 breaks it only
    // at x = 5 (the continuous reading would keep x >= 4).
    mipdef k = e;
    k.ub[1] = 5;
    k.vtype = "II";
    c.push_back(
        {"single down-lock, integral row", k, 0, true, true, {{1, 1, '>', 5.0}}, 2.5, {}, 1});
  }
  {
    // y, z integer in [0, 3] forming an SOS1, c_y = -1 (two down-locks): the set is the single
    // up-lock at y = 1.5. A down-child point with y = 1 moves up to y = 2 within the set, so the
    // down child keeps y = 0 and then z >= 1 (at z = 0 y could move).
    mipdef d;
    d.obj = {-1, 1};
    d.lb = {0, 0};
    d.ub = {3, 3};
    d.vtype = "II";
    c.push_back({"single SOS up-lock", d, 0, true, true, {{0, 0, '<', 0.0}, {0, 1, '>', 1.0}}, 1.5,
                 {0, 1}});
    // Without an LP value the set locks both directions: nothing moves.
    c.push_back({"SOS lock without LP value", d, 0, true, true, {}, std::nan(""), {0, 1}});
    // y with cost 0: no lock but the set upwards, none downwards; the up child's points all move
    // down to y = 1 within the set.
    mipdef e = d;
    e.obj[0] = 0;
    c.push_back({"SOS lock only upwards", e, 0, true, false, {}, 1.5, {0, 1}});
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
      if (!c.sos1.empty()) {
        const int beg[1] = {0};
        const int type[1] = {1};
        std::vector<double> weight(c.sos1.size());
        for (size_t q = 0; q < weight.size(); ++q) weight[q] = static_cast<double>(q + 1);
        ASSERT_EQ(ZLVaddsos(m, 1, static_cast<int>(c.sos1.size()), type, beg, c.sos1.data(),
                            weight.data()),
                  0);
        ASSERT_EQ(ZLVupdatemodel(m), 0);
      }
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISJOINT", setting == 0 ? 0 : 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "DualReductions", setting < 0 ? 0 : 1), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", c.impliedint), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
      // The LP value of the branched column, when the case gives one.
      std::vector<double> x(c.model.obj.size(), 0.0);
      if (!std::isnan(c.v)) {
        ASSERT_EQ(nodelpinfonew(r.env, r.root), 0);
        x[c.col] = c.v;
        r.root->data->lp->x = x.data();
      }
      mipnode *child[2] = {nullptr, nullptr};
      for (int k = 0; k < 2; ++k) ASSERT_EQ(nodecreate(r.root, r.s, &child[k]), 0);
      const int32_t before[2] = {child[0]->nbdchg, child[1]->nbdchg};
      ASSERT_EQ(brdominance(r.root, r.w, c.col, child, &r.wc), 0);
      const bool on = setting == 1;
      EXPECT_EQ(child[0] != nullptr, on ? c.downkept : true);
      EXPECT_EQ(child[1] != nullptr, on ? c.upkept : true);
      for (int k = 0; k < 2; ++k) {
        if (child[k] == nullptr) continue;
        std::vector<domchg> want;
        for (const domchg &a : c.added) {
          if (on && a.child == k) want.push_back(a);
        }
        ASSERT_EQ(child[k]->nbdchg, before[k] + static_cast<int32_t>(want.size()));
        for (size_t q = 0; q < want.size(); ++q) {
          const nodebdchg &b = child[k]->bdchg[before[k] + static_cast<int32_t>(q)];
          EXPECT_EQ(b.col, want[q].col);
          EXPECT_EQ(b.sense, want[q].sense);
          EXPECT_NEAR(b.value, want[q].value, 1e-12);
        }
      }
      for (mipnode *ch : child) {
        if (ch != nullptr) noderelease(r.env, ch, r.s->queue, NODE_GONE);
      }
      if (r.root->data->lp != nullptr) r.root->data->lp->x = nullptr;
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

namespace {

// Random general-integer models with an SOS1 constraint over three of their columns (and rows
// that often leave a column one lock in a direction), solved with the pruning on and off, each
// to the optimum over its enumerated points that keep the set.
TEST_F(BranchDominance, SosModelsKeepTheirOptima) {
  std::mt19937 rng(7331);
  for (int trial = 0; trial < 24; ++trial) {
    mipdef s = miptest::randommip(rng, 6 + trial % 3, 2 + trial % 3, 3);
    const int n = static_cast<int>(s.obj.size());
    std::vector<int> members = {trial % n, (trial + 2) % n, (trial + 3) % n};
    auto points = miptest::feasiblepoints(s);
    std::vector<std::vector<double>> kept;
    for (const auto &pt : points) {
      int nonzero = 0;
      for (const int j : members) nonzero += pt[j] != 0.0 ? 1 : 0;
      if (nonzero <= 1) kept.push_back(pt);
    }
    for (const int disjoint : {1, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " disjoint " + std::to_string(disjoint));
      ZLVmodel *m = build(s);
      const int beg[1] = {0};
      const int type[1] = {1};
      const double weight[3] = {1, 2, 3};
      ASSERT_EQ(ZLVaddsos(m, 1, 3, type, beg, members.data(), weight), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISJOINT", disjoint), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, s, kept);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
