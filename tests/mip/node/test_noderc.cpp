// Node reduced-cost fixing through implications: a binary whose literal forces a continuous
// column further than the gap between cutoff and node bound allows is fixed to its other value
// within the node's subtree. Seeded fixed-charge models (each amount needs its switch on, and an
// open switch forces a least amount) solved by the tree alone must end at the optimum found by
// enumeration.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/mip.h"
#include "miptest.h"

namespace {

using miptest::mipdef;
using miptest::row;

// Columns 0..k-1 continuous amounts y_i in [0, 6], columns k..2k-1 their switches b_i:
// y_i <= 6 b_i, y_i >= l_i b_i (b_i = 1 implies y_i >= l_i), one demand row sum y_i >= D, and
// costs c_i y_i + f_i b_i. For fixed switches the amounts' LP has integral vertices (one row
// of unit coefficients, integral bounds), so the least objective over the integer points is
// the optimum.
mipdef fixedcharge(std::mt19937 &rng, int k) {
  std::uniform_int_distribution<int> cost(1, 30);
  std::uniform_int_distribution<int> fixed(5, 40);
  std::uniform_int_distribution<int> least(2, 5);
  mipdef s;
  for (int i = 0; i < k; ++i) {
    s.obj.push_back(cost(rng));
    s.lb.push_back(0);
    s.ub.push_back(6);
    s.vtype.push_back('C');
  }
  for (int i = 0; i < k; ++i) {
    s.obj.push_back(fixed(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  for (int i = 0; i < k; ++i) {
    s.rows.push_back(row{{{i, 1.0}, {k + i, -6.0}}, '<', 0.0});
    s.rows.push_back(row{{{i, 1.0}, {k + i, -static_cast<double>(least(rng))}}, '>', 0.0});
  }
  row demand{{}, '>', std::floor(6.0 * k / 2.0) + 1.0};
  for (int i = 0; i < k; ++i) demand.terms.push_back({i, 1.0});
  s.rows.push_back(demand);
  return s;
}

class NodeReducedCostImplications : public miptest::MipEnv {};

TEST_F(NodeReducedCostImplications, FixedChargeModelsEndAtTheOptimum) {
  std::mt19937 rng(8128);
  for (int trial = 0; trial < 6; ++trial) {
    const mipdef s = fixedcharge(rng, 6 + trial % 2);
    const auto points = miptest::feasiblepoints(s);
    for (int threads : {1, 3}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, s, points);
      if (HasFatalFailure()) return;
    }
  }
}

// min 5 y + z + q + 1.5 r over y in [0, 6] and z in [0, 10] continuous, b binary, q and r integer
// in [0, 3] with y - 3 b >= 0 (b = 1 implies y >= 3), y - 6 b <= 0, y + z >= 4 and
// 2 q + 2 r >= 1: the root LP is z = 4, q = 1/2 at value 4.5, y at 0 with reduced cost 4. Under cutoff c the amount y stays
// below (c - 4.5) / 4 in the root's subtree, so b = 1 is ruled out exactly when that is below 3.
miptest::mipdef implicationmodel() {
  miptest::mipdef d;
  d.obj = {5, 1, 0, 1, 1.5};
  d.lb = {0, 0, 0, 0, 0};
  d.ub = {6, 10, 1, 3, 3};
  d.vtype = "CCBII";
  d.rows = {row{{{0, 1}, {2, -3}}, '>', 0}, row{{{0, 1}, {2, -6}}, '<', 0},
            row{{{0, 1}, {1, 1}}, '>', 4}, row{{{3, 2}, {4, 2}}, '>', 1}};
  return d;
}

TEST_F(NodeReducedCostImplications, BinaryFixedExactlyWhenItsImplicationExceedsTheGap) {
  const struct {
    double cutoff;
    bool fixed;
  } cases[] = {{10.0, true}, {16.4, true}, {16.6, false}, {30.0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff));
    ZLVmodel *m = build(implicationmodel());
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    EXPECT_NEAR(r.root->data->lpval, 4.5, 1e-9);
    bool fixed = false;
    for (int32_t k = 0; k < r.root->nbdchg; ++k) {
      const zelvon::nodebdchg &b = r.root->bdchg[k];
      if (b.col == 2) {
        EXPECT_EQ(b.sense, '<');
        EXPECT_EQ(b.value, 0.0);
        fixed = true;
      }
    }
    EXPECT_EQ(fixed, c.fixed);
  }
}

// min 5 y + z + q + 1.5 r over y integer in [0, inf), z in [0, 10] continuous, q and r integer
// in [0, 3] with y + z >= 4 and 2 q + 2 r >= 1: the root LP is z = 4, q = 1/2 at value 4.5, y at
// 0 with reduced cost 4. Under cutoff c, y stays at or below floor((c - 4.5) / 4) in the root's
// subtree: that becomes its upper bound while it stays below 1e6.
class NodeReducedCostBounds : public miptest::MipEnv {};

TEST_F(NodeReducedCostBounds, UnboundedIntegerGetsAModerateBound) {
  const struct {
    double cutoff;
    double bound;  // expected upper bound of y, -1 none
  } cases[] = {{10.0, 1.0}, {30.0, 6.0}, {1e7, -1.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff));
    miptest::mipdef d;
    d.obj = {5, 1, 1, 1.5};
    d.lb = {0, 0, 0, 0};
    d.ub = {1e30, 10, 3, 3};
    d.vtype = "ICII";
    d.rows = {row{{{0, 1}, {1, 1}}, '>', 4}, row{{{2, 2}, {3, 2}}, '>', 1}};
    ZLVmodel *m = build(d);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    double found = -1.0;
    for (int32_t k = 0; k < r.root->nbdchg; ++k) {
      const zelvon::nodebdchg &b = r.root->bdchg[k];
      if (b.col == 0 && b.sense == '<') found = b.value;
    }
    EXPECT_EQ(found, c.bound);
  }
}

}  // namespace
