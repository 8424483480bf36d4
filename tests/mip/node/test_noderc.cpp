// Node reduced-cost fixing. Through implications: a binary whose literal forces a continuous
// column further than the gap between cutoff and node bound allows is fixed to its other value
// within the node's subtree; seeded fixed-charge models (each amount needs its switch on, and an
// open switch forces a least amount) solved by the tree alone must end at the optimum found by
// enumeration. Through the reduced cost of a continuous column: its range is cut to what the gap
// pays, unrounded. Through pushed reduced costs: the changes a row dual shifted to its limit
// allows, checked against hand-made cases and the enumerated points of random models.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/mip.h"
#include "lp/dual/spxwork.h"
#include "mip/cuts/mipimplic.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/nodercpush.h"
#include "mip/nodelp/nodelp.h"
#include "mip/node/rootrc.h"
#include "model/model.h"
#include "miptest.h"

namespace {

using miptest::mipdef;
using miptest::row;

// The changes a header holds, from a mark on (the changes recorded since the mark was taken).
struct hdrmark {
  int32_t chg = 0;
};
hdrmark hdrmarkof(const zelvon::mipnode *n) { return {n->nbdchg}; }
std::vector<zelvon::nodebdchg> hdrchanges(const zelvon::mipnode *n, hdrmark from = {}) {
  return std::vector<zelvon::nodebdchg>(n->bdchg + from.chg, n->bdchg + n->nbdchg);
}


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
// 2 q + 2 r >= 1: the root LP is z = 4, q = 1/2 at value 4.5, y at 0 with reduced cost 4. Under
// cutoff c the amount y stays below (c - 4.5) / 4 in the root's subtree, so b = 1 is ruled out
// exactly when that is below 3.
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

// With ZELV_PAR_LOCALBDTHR 0 the node keeps no bound of y of its own, and the implication step
// fixes b in the node's header; with the default share y's range is cut to what the gap pays
// first, and b = 1 => y >= 3 then fixes b in the node's domain.
TEST_F(NodeReducedCostImplications, BinaryFixedExactlyWhenItsImplicationExceedsTheGap) {
  const struct {
    double cutoff;
    double thr;  // ZELV_PAR_LOCALBDTHR
    bool fixed;
  } cases[] = {{10.0, 0.5, true},  {16.4, 0.5, true},  {16.6, 0.5, false}, {30.0, 0.5, false},
               {10.0, 0.0, true}, {16.4, 0.0, true}, {16.6, 0.0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + " share " + std::to_string(c.thr));
    ZLVmodel *m = build(implicationmodel());
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_LOCALBDTHR", c.thr), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    EXPECT_NEAR(r.root->data->lpval, 4.5, 1e-9);
    bool inheader = false;
    for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
      if (b.col == 2) {
        EXPECT_EQ(b.sense, '<');
        EXPECT_EQ(b.value, 0.0);
        inheader = true;
      }
    }
    EXPECT_EQ(r.w->dom->ub[2] == 0.0, c.fixed);
    if (c.thr == 0.0) {
      EXPECT_EQ(inheader, c.fixed);
    }
  }
}

// Leaves the search's implications in the state of entries added since the last clean: the
// list is emptied and indexed empty, and every entry is added again, so that each sits in the
// list's unindexed tail.
int movetotail(zelvon::mipsearch *s) {
  zelvon::mipimpliclist *l = s->impl;
  if (l == nullptr) return 0;
  const std::vector<zelvon::mipimplic> entries(l->list, l->list + l->count);
  l->count = 0;
  l->unsorted = 1;
  int rc = zelvon::mipimplicclean(zelvon::mipenv(s), s, nullptr);
  for (const zelvon::mipimplic &im : entries) {
    if (rc == 0) rc = zelvon::mipaddimplic(s, im.binary, im.value, im.col, im.sense, im.bound);
  }
  return rc;
}

// The implication b = 1 => y >= 3 counts whether the list has it indexed or has it among the
// entries added since its last clean: with ZELV_PAR_LOCALBDTHR 0 (no bound of y of its own) and
// the pushes off (the push of y - 3 b >= 0 would fix b at the same gap) b is fixed in the
// node's header exactly when the gap keeps y below 3.
TEST_F(NodeReducedCostImplications, ImplicationsAddedSinceTheLastCleanFixBinaries) {
  const struct {
    double cutoff;
    bool tail;
    bool fixed;
  } cases[] = {{10.0, false, true}, {16.4, false, true}, {16.6, false, false},
               {10.0, true, true},  {16.4, true, true},  {16.6, true, false}, {30.0, true, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + (c.tail ? " tail" : " indexed"));
    ZLVmodel *m = build(implicationmodel());
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "ZELV_PAR_LOCALBDTHR", 0.0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PIPUSH", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_NE(r.s->impl, nullptr);
    ASSERT_GT(r.s->impl->count, 0);
    if (c.tail) {
      ASSERT_EQ(movetotail(r.s), 0);
      ASSERT_EQ(r.s->impl->indexed, 0);
      ASSERT_GT(r.s->impl->count, 0);
    }
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    EXPECT_NEAR(r.root->data->lpval, 4.5, 1e-9);
    bool inheader = false;
    for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
      if (b.col == 2 && b.sense == '<' && b.value == 0.0) inheader = true;
    }
    EXPECT_EQ(inheader, c.fixed);
    EXPECT_EQ(r.w->dom->ub[2] == 0.0, c.fixed);
  }
}

// The same model at the root: raising b fires b = 1 => y >= 3, which costs y's reduced cost
// 4 per unit, so b's move costs 12 in the root's kept costs (pushes off, to leave the
// implication alone), and b leaves the global range exactly when the gap falls below that.
TEST_F(NodeReducedCostImplications, RootKeptCostOfABinaryTakesItsImplications) {
  const struct {
    double cutoff;
    double bub;  // global upper bound of b
  } cases[] = {{10.0, 0}, {16.4, 0}, {16.6, 1}, {30.0, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff));
    ZLVmodel *m = build(implicationmodel());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PIPUSH", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, 4.5, 1e-9);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    EXPECT_EQ(zelvon::mipcurub(r.s)[2], c.bub);
    EXPECT_FALSE(zelvon::mipdominfeas(r.s));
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
    for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
      if (b.col == 0 && b.sense == '<') found = b.value;
    }
    EXPECT_EQ(found, c.bound);
  }
}

// A continuous amount y in [0, u] beside z in [0, 10] continuous and q, r integer in [0, 3], with
// 2 q + 2 r >= 1. At its lower bound: min 5 y + z + q + 1.5 r with y + z >= 4; the root LP is
// z = 4, q = 1/2 at value 4.5, y at 0 with reduced cost 4, so under cutoff c no point of the
// subtree has y above (c - 4.5) / (4 - 1e-6). At its upper bound: min -5 y + z + q + 1.5 r with
// z - y >= -2; the root LP is y = 6, z = 4 at value -25.5, y's reduced cost -4, and y stays at or
// above 6 - (c + 25.5) / (4 - 1e-6). The bound is that value itself, not rounded; it is kept when
// it leaves at most the share ZELV_PAR_LOCALBDTHR of y's range, cuts the range by more than
// 1e-6, and, for a column without an upper bound, lies below 1e6.
struct contcase {
  const char *what;
  char side;     // '<' y at its lower bound, '>' at its upper bound
  double ub;     // y's upper bound
  double gap;    // cutoff minus the LP value
  double thr;    // ZELV_PAR_LOCALBDTHR
  bool kept;
};

miptest::mipdef contmodel(const contcase &c) {
  miptest::mipdef d;
  d.obj = {c.side == '<' ? 5.0 : -5.0, 1, 1, 1.5};
  d.lb = {0, 0, 0, 0};
  d.ub = {c.ub, 10, 3, 3};
  d.vtype = "CCII";
  if (c.side == '<') {
    d.rows = {row{{{0, 1}, {1, 1}}, '>', 4}, row{{{2, 2}, {3, 2}}, '>', 1}};
  } else {
    d.rows = {row{{{1, 1}, {0, -1}}, '>', -2}, row{{{2, 2}, {3, 2}}, '>', 1}};
  }
  return d;
}

TEST_F(NodeReducedCostBounds, ContinuousColumnBoundedByTheGapOverItsReducedCost) {
  const double slope = 4.0 - 1e-6;
  const contcase cases[] = {
      {"lower side, a quarter of the range", '<', 6, 5.5, 0.5, true},
      {"lower side, 52 percent of the range", '<', 6, 12.5, 0.5, false},
      {"lower side, 52 percent under share 1", '<', 6, 12.5, 1.0, true},
      {"lower side, beyond the upper bound", '<', 6, 25.5, 1.0, false},
      {"lower side, a move of 5e-7", '<', 6, (6 - 5e-7) * slope, 1.0, false},
      {"lower side, a move of 1e-5", '<', 6, (6 - 1e-5) * slope, 1.0, true},
      {"lower side, no upper bound, 2e6", '<', 1e30, 2e6 * slope, 0.5, false},
      {"lower side, upper bound 5e6, 2e6", '<', 5e6, 2e6 * slope, 0.5, true},
      {"upper side, a quarter of the range", '>', 6, 5.5, 0.5, true},
      {"upper side, 52 percent of the range", '>', 6, 12.5, 0.5, false},
      {"upper side, beyond the lower bound", '>', 6, 25.5, 1.0, false},
  };
  for (const contcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(contmodel(c));
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_LOCALBDTHR", c.thr), 0);
    // y stays continuous (its integrality is implied by the rows).
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    // Plain reduced costs only: the push of y through its row is what the pushed tests check.
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    const double lpval = c.side == '<' ? 4.5 : -25.5;
    r.s->store->cutoff.store(lpval + c.gap);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, lpval, 1e-9);
    const double gap = zelvon::mipcutoffval(r.s) - lpval;
    const double expected = c.side == '<' ? gap / slope : 6.0 - gap / slope;
    int count = 0;
    double found = 0.0;
    for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
      if (b.col != 0) continue;
      EXPECT_EQ(b.sense, c.side);
      found = b.value;
      ++count;
    }
    EXPECT_EQ(count, c.kept ? 1 : 0);
    if (c.kept && count == 1) {
      EXPECT_NEAR(found, expected, 1e-9 * std::max(1.0, expected));
    }
  }
}

// Below the root the kept share is of the parent's range. The model of the cases above ('<'
// side, y in [0, 6]) with a third integer t in [0, 3] of cost 2 in 2 q + 2 r + 2 t >= 1 (so that
// no branch leaves one integer to round the row up): the root is solved without a cutoff; a
// child with q <= 0 has its LP at z = 4, r = 1/2, value 4.75, and under cutoff 10 bounds y by
// 5.25 / (4 - 1e-6), about 1.31, in its own header. A grandchild below it (r <= 2, which leaves the LP as it is) under a lower
// cutoff finds a tighter bound of y: it is kept only when it leaves at most half of the child's
// range [0, 1.31], however small it is against y's range [0, 6].
TEST_F(NodeReducedCostBounds, ChildBoundIsMeasuredAgainstItsParentsRange) {
  const double slope = 4.0 - 1e-6;
  const struct {
    const char *what;
    double cutoff;  // the grandchild's cutoff
    bool kept;
  } cases[] = {
      {"nine tenths of the parent's range", 9.5, false},
      {"under half of the parent's range", 7.25, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef d = contmodel(contcase{"", '<', 6, 0, 0.5, true});
    d.obj.push_back(2.0);
    d.lb.push_back(0.0);
    d.ub.push_back(3.0);
    d.vtype.push_back('I');
    d.rows[1].terms.push_back({4, 2.0});
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, 4.5, 1e-9);
    ASSERT_EQ(zelvon::mipcurub(r.s)[0], 6.0);
    // The bound of y a node's header holds, -1 when none.
    auto ybound = [](const zelvon::mipnode *node, hdrmark from) {
      double found = -1.0;
      for (const zelvon::nodebdchg &b : hdrchanges(node, from)) {
        if (b.col == 0 && b.sense == '<') found = b.value;
      }
      return found;
    };
    r.s->store->cutoff.store(10.0);
    zelvon::mipnode *child = nullptr;
    ASSERT_EQ(zelvon::nodecreate(r.root, r.s, &child), 0);
    const int32_t qcol = 2;
    const double zero = 0.0;
    const char below = '<';
    ASSERT_EQ(zelvon::nodeapplybdchgs(child, nullptr, nullptr, 1, &qcol, &zero, &below, 1, &r.wc), 0);
    r.w->current = nullptr;
    ASSERT_EQ(zelvon::nodeprocess(child, r.w, &r.wc), 0);
    ASSERT_EQ(child->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(child->data->lpval, 4.75, 1e-9);
    const double childub = ybound(child, {});
    EXPECT_NEAR(childub, 5.25 / slope, 1e-9);
    zelvon::mipnode *grand = nullptr;
    ASSERT_EQ(zelvon::nodecreate(child, r.s, &grand), 0);
    const int32_t rcol = 3;
    const double two = 2.0;
    ASSERT_EQ(zelvon::nodeapplybdchgs(grand, nullptr, nullptr, 1, &rcol, &two, &below, 1, &r.wc), 0);
    const hdrmark mark = hdrmarkof(grand);
    r.s->store->cutoff.store(c.cutoff);
    r.w->current = nullptr;
    ASSERT_EQ(zelvon::nodeprocess(grand, r.w, &r.wc), 0);
    ASSERT_EQ(grand->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(grand->data->lpval, 4.75, 1e-9);
    const double found = ybound(grand, mark);
    if (c.kept) {
      EXPECT_NEAR(found, (c.cutoff - 4.75) / slope, 1e-9);
    } else {
      EXPECT_EQ(found, -1.0);
    }
    r.w->current = nullptr;
    zelvon::noderelease(r.env, grand, nullptr, zelvon::NODE_GONE);
    zelvon::noderelease(r.env, child, nullptr, zelvon::NODE_GONE);
  }
}

// Capacity models: amounts y_i in [0, u_i] continuous with switches b_i (y_i <= u_i b_i), one
// capacity row sum y_i <= C, revenue -r_i y_i and switch costs f_i. For fixed switches the
// amounts' LP has integral vertices (unit coefficients, integral bounds and capacity), so the
// least objective over the integer points is the optimum. Amounts sit at their upper bounds
// with negative reduced costs, and the capacity row's dual pushes them.
mipdef capacitymodel(std::mt19937 &rng, int k) {
  std::uniform_int_distribution<int> revenue(2, 12);
  std::uniform_int_distribution<int> fixed(4, 30);
  std::uniform_int_distribution<int> amount(3, 6);
  mipdef s;
  int total = 0;
  for (int i = 0; i < k; ++i) {
    const int u = amount(rng);
    total += u;
    s.obj.push_back(-revenue(rng));
    s.lb.push_back(0);
    s.ub.push_back(u);
    s.vtype.push_back('C');
  }
  for (int i = 0; i < k; ++i) {
    s.obj.push_back(fixed(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
  }
  for (int i = 0; i < k; ++i) s.rows.push_back(row{{{i, 1.0}, {k + i, -s.ub[i]}}, '<', 0.0});
  row cap{{}, '<', std::floor(total / 2.0) + 1.0};
  for (int i = 0; i < k; ++i) cap.terms.push_back({i, 1.0});
  s.rows.push_back(cap);
  return s;
}

TEST_F(NodeReducedCostBounds, CapacityModelsEndAtTheOptimum) {
  std::mt19937 rng(2718);
  for (int trial = 0; trial < 20; ++trial) {
    const mipdef s = capacitymodel(rng, 5);
    const auto points = miptest::feasiblepoints(s);
    for (int threads : {1, 3}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", trial % 2 == 0 ? -1 : 2), 0);
      // The amounts stay continuous (their integrality is implied by the rows).
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
      // Every bound the reduced costs give is kept.
      ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_LOCALBDTHR", 1.0), 0);
      miptest::expectenumeratedanswer(m, s, points);
      if (HasFatalFailure()) return;
    }
  }
}

// Every bound change reduced-cost fixing makes at the root of a fixed-charge or capacity model
// under a cutoff above the optimum keeps every point of the enumeration (amounts integral)
// whose objective is below the cutoff, with the pushed phase off and on; the amounts, which
// stay continuous, must get bounds of their own on these models.
TEST_F(NodeReducedCostBounds, ContinuousBoundsKeepEveryPointBelowTheCutoff) {
  std::mt19937 rng(6151);
  int amountchanges = 0;
  for (int trial = 0; trial < 24; ++trial) {
    const int k = 3 + trial % 2;
    const mipdef s = trial % 4 < 2 ? fixedcharge(rng, k) : capacitymodel(rng, k);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    std::vector<double> value;
    for (const auto &pt : points) value.push_back(miptest::pointobjective(s, pt));
    const double best = *std::min_element(value.begin(), value.end());
    for (const int push : {0, -1})
      for (double over : {0.5, 3.0, 10.0}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " over " + std::to_string(over) +
                     " push " + std::to_string(push));
        ZLVmodel *m = build(s);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", push), 0);
        // Every point below the cutoff must stay, not only those an optimum needs.
        ASSERT_EQ(ZLVsetintparam(e, "DualReductions", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_LOCALBDTHR", 1.0), 0);
        brtest::rootnode r;
        ASSERT_EQ(r.setup(m), 0);
        const double cutoff = best + over;
        r.s->store->cutoff.store(cutoff);
        ASSERT_EQ(r.process(), 0);
        for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
          if (s.vtype[b.col] == 'C') ++amountchanges;
          for (size_t q = 0; q < points.size(); ++q) {
            if (!(value[q] < cutoff - 1e-9)) continue;
            const double x = points[q][b.col];
            const bool kept = b.sense == '<' ? x <= b.value + 1e-9 : x >= b.value - 1e-9;
            ASSERT_TRUE(kept) << "column " << b.col << " " << b.sense << " " << b.value;
          }
        }
      }
  }
  EXPECT_GT(amountchanges, 0);
}

// The binaries that the implications fix at the root of a fixed-charge model under a cutoff
// above the optimum keep every point of the enumeration whose objective is below the cutoff,
// whether the implications are indexed or all added since the list's last clean; the
// fixed-charge switches must be fixed on these models.
TEST_F(NodeReducedCostImplications, FixedBinariesKeepEveryPointBelowTheCutoff) {
  std::mt19937 rng(4409);
  int switchfixes[2] = {0, 0};
  for (int trial = 0; trial < 12; ++trial) {
    const int k = 3 + trial % 2;
    const mipdef s = fixedcharge(rng, k);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    std::vector<double> value;
    for (const auto &pt : points) value.push_back(miptest::pointobjective(s, pt));
    const double best = *std::min_element(value.begin(), value.end());
    for (const bool tail : {false, true})
      for (double over : {0.5, 3.0, 10.0}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " over " + std::to_string(over) +
                     (tail ? " tail" : " indexed"));
        ZLVmodel *m = build(s);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
        // Every point below the cutoff must stay, not only those an optimum needs.
        ASSERT_EQ(ZLVsetintparam(e, "DualReductions", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
        // The amounts keep no bound of their own: the switches are fixed by the implications.
        ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_LOCALBDTHR", 0.0), 0);
        brtest::rootnode r;
        ASSERT_EQ(r.setup(m), 0);
        if (tail) {
          ASSERT_EQ(movetotail(r.s), 0);
        }
        const double cutoff = best + over;
        r.s->store->cutoff.store(cutoff);
        ASSERT_EQ(r.process(), 0);
        for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
          if (s.vtype[b.col] == 'B') ++switchfixes[tail ? 1 : 0];
          for (size_t q = 0; q < points.size(); ++q) {
            if (!(value[q] < cutoff - 1e-9)) continue;
            const double x = points[q][b.col];
            const bool kept = b.sense == '<' ? x <= b.value + 1e-9 : x >= b.value - 1e-9;
            ASSERT_TRUE(kept) << "column " << b.col << " " << b.sense << " " << b.value;
          }
        }
      }
  }
  EXPECT_GT(switchfixes[0], 0);
  EXPECT_GT(switchfixes[1], 0);
}

// Whether a bound from reduced costs is kept at a node: over the reference range [0, 10], a
// bound that leaves at most the threshold's share of it, any bound at or beyond the LP value,
// and any bound of a column of the adaptive-constraint map.
TEST(NodeReducedCostKeep, RangeLeftAgainstTheThresholdShare) {
  const double reflb[1] = {0.0};
  const double refub[1] = {10.0};
  const struct {
    const char *what;
    bool adaptive;
    double x;
    double value;
    char sense;
    double thr;
    bool kept;
  } cases[] = {
      {"halves the range", false, 0.0, 5.0, '<', 0.5, true},
      {"keeps 60 percent", false, 0.0, 6.0, '<', 0.5, false},
      {"keeps 60 percent under 0.95", false, 0.0, 6.0, '<', 0.95, true},
      {"at the LP value", false, 6.0, 6.0, '<', 0.5, true},
      {"below the LP value", false, 7.0, 6.0, '<', 0.5, true},
      {"lower bound halves the range", false, 10.0, 5.0, '>', 0.5, true},
      {"lower bound keeps 60 percent", false, 10.0, 4.0, '>', 0.5, false},
      {"lower bound above the LP value", false, 3.0, 4.0, '>', 0.5, true},
      {"adaptive column", true, 0.0, 9.0, '<', 0.5, true},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(zelvon::nodercboundok(c.adaptive, reflb, refub, c.x, 0, c.value, c.sense, c.thr),
              c.kept);
  }
}

// The bound a per-unit cost leaves within the gap, over the range [0, 10] with gap 4 and
// |cost| 2 under the tolerance 1e-6: a column counts as at its bound when its LP value lies
// within the tolerance of it (the LP reports columns at a bound up to a few 1e-7 off it), and
// the bound is measured from the bound, not from the LP value.
TEST(NodeReducedCostKeep, ReachFromAColumnWithinTheToleranceOfItsBound) {
  const double reach = 4.0 / (2.0 - 1e-6);
  const struct {
    const char *what;
    double x;
    double cost;
    bool integral;
    char sense;  // 0: no bound
    double value;
  } cases[] = {
      {"at the lower bound", 0.0, 2.0, false, '<', reach},
      {"5e-7 above the lower bound", 5e-7, 2.0, false, '<', reach},
      {"2e-6 above the lower bound", 2e-6, 2.0, false, 0, 0.0},
      {"5e-7 below the upper bound", 10.0 - 5e-7, -2.0, false, '>', 10.0 - reach},
      {"2e-6 below the upper bound", 10.0 - 2e-6, -2.0, false, 0, 0.0},
      {"integer 5e-7 above the lower bound", 5e-7, 2.0, true, '<', 2.0},
      {"integer 5e-7 below the upper bound", 10.0 - 5e-7, -2.0, true, '>', 8.0},
      {"cost within the tolerance", 0.0, 5e-7, false, 0, 0.0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    char sense = 0;
    double value = 0.0;
    const bool found = zelvon::rcreach(c.x, 0.0, 10.0, 0.0, 10.0, c.cost, 4.0, 1e-6, 1e-6, &sense,
                                       &value, c.integral);
    EXPECT_EQ(found, c.sense != 0);
    if (found && c.sense != 0) {
      EXPECT_EQ(sense, c.sense);
      EXPECT_NEAR(value, c.value, 1e-12);
    }
  }
}

// Whether a column takes part in the nonlinear structure, over three columns: column 0 has an
// entry in the first incidence list only, column 1 in the second only, column 2 in neither;
// the link counts make column 2 linked once it has one.
TEST(NodeReducedCostKeep, LinkedColumnsFromIncidenceListsAndLinkCounts) {
  const int32_t first[4] = {0, 1, 1, 1};
  const int32_t second[4] = {0, 0, 2, 2};
  const int32_t none[3] = {0, 0, 0};
  const int32_t one[3] = {0, 0, 1};
  const struct {
    const char *what;
    const int32_t *first;
    const int32_t *second;
    const int32_t *links;
    bool linked[3];
  } cases[] = {
      {"no arrays", nullptr, nullptr, nullptr, {false, false, false}},
      {"first list", first, nullptr, nullptr, {true, false, false}},
      {"second list", nullptr, second, nullptr, {false, true, false}},
      {"both lists", first, second, nullptr, {true, true, false}},
      {"no links", first, second, none, {true, true, false}},
      {"one link", nullptr, nullptr, one, {false, false, true}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    for (int32_t j = 0; j < 3; ++j) {
      EXPECT_EQ(zelvon::colislinked(c.first, c.second, c.links, j), c.linked[j]) << "column " << j;
    }
  }
}

// Pushed reduced costs. min x + w + q + 1.5 r with x <= w, q and r integer in [0, 3] and
// 2 q + 2 r >= 1: the root LP has x = w = 0 at value 0.5. Alone, x costs 1 per unit, but each
// unit of x needs a unit of w, which the dual of x <= w shows once it is pushed up to w's cost:
// x costs 2 per unit. Under cutoff c, x stays at or below floor((c - 0.5) / 2).
struct pushcase {
  char type;
  double ub;
  double cutoff;
  int push;      // ZELV_PAR_PIPUSH
  double bound;      // least upper bound of x at the node, -1 none
  double rootbound;  // global upper bound of x from the root's kept costs, -1 none
};

// For binaries x <= w is the clique of x and not-w: the root's clique transfer prices x's move
// at 2 without pushes too.
const pushcase pushcases[] = {
    {'B', 1, 2.0, -1, 0.0, 0.0}, {'B', 1, 2.0, 0, -1.0, 0.0}, {'B', 1, 3.0, -1, -1.0, -1.0},
    {'I', 5, 5.0, -1, 2.0, 2.0}, {'I', 5, 5.0, 0, 4.0, 4.0},  {'I', 5, 9.0, -1, 4.0, 4.0},
};

class NodePushedReducedCosts : public miptest::MipEnv {
 protected:
  ZLVmodel *pushmodel(const pushcase &c) {
    miptest::mipdef d;
    d.obj = {1, 1, 1, 1.5};
    d.lb = {0, 0, 0, 0};
    d.ub = {c.ub, c.ub, 3, 3};
    d.vtype = std::string(2, c.type) + "II";
    d.rows = {row{{{0, 1}, {1, -1}}, '<', 0}, row{{{2, 2}, {3, 2}}, '>', 1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", c.push), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    // The node's header keeps every change found, weak ones too.
    EXPECT_EQ(ZLVsetdblparam(e, "ZELV_PAR_LOCALBDTHR", 1.0), 0);
    return m;
  }
};

std::string pushtrace(const pushcase &c) {
  return std::string(1, c.type) + " cutoff " + std::to_string(c.cutoff) + " push " +
         std::to_string(c.push);
}

// At a node under the cutoff: the node's own bound changes.
TEST_F(NodePushedReducedCosts, ARowDualPushedToItsLimitBoundsTheColumnInTheSubtree) {
  for (const pushcase &c : pushcases) {
    SCOPED_TRACE(pushtrace(c));
    ZLVmodel *m = pushmodel(c);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(r.process(), 0);
    ASSERT_NEAR(r.root->data->lpval, 0.5, 1e-9);
    double found = -1.0;
    for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
      if (b.col == 0 && b.sense == '<' && (found < 0 || b.value < found)) found = b.value;
    }
    EXPECT_EQ(found, c.bound);
  }
}

// The pushed costs of continuous columns: with x and w continuous in [0, 5], x costs 2 per unit
// once the dual of x <= w is pushed (the row's residual at the bounds is zero, so the cost grows
// linearly), against 1 alone. Under cutoff c the node keeps x at or below (c - 0.5) / (2 - 1e-6)
// with pushes, (c - 0.5) / (1 - 1e-6) without, where that is below 5.
TEST_F(NodePushedReducedCosts, PushedCostBoundsAContinuousColumnUnrounded) {
  const struct {
    double cutoff;
    int push;
    double slope;  // per-unit cost of the least bound, 0 none
  } cases[] = {{2.5, -1, 2.0}, {2.5, 0, 1.0}, {9.0, -1, 2.0}, {9.0, 0, 0.0}, {12.0, -1, 0.0}};
  for (const auto &c : cases) {
    const pushcase pc{'C', 5, c.cutoff, c.push, 0.0, 0.0};
    SCOPED_TRACE(pushtrace(pc));
    ZLVmodel *m = pushmodel(pc);
    // x and w stay continuous (their integrality is implied by the rows).
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_IMPLIEDINT", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(r.process(), 0);
    ASSERT_NEAR(r.root->data->lpval, 0.5, 1e-9);
    double found = -1.0;
    for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
      if (b.col == 0 && b.sense == '<' && (found < 0 || b.value < found)) found = b.value;
    }
    if (c.slope == 0.0) {
      EXPECT_EQ(found, -1.0);
    } else {
      EXPECT_NEAR(found, (zelvon::mipcutoffval(r.s) - 0.5) / (c.slope - 1e-6), 1e-9);
    }
  }
}

// The pushed phase stays off once the search has raised the node LPs' pivot tolerance above
// 5 times MarkowitzTol (its default 0.0078125): the general integer x of the model above then
// keeps the bound its plain reduced cost gives (4 under cutoff 5) instead of the pushed one (2).
TEST_F(NodePushedReducedCosts, RaisedPivotToleranceTurnsThePushesOff) {
  const struct {
    double markowitz;  // the search's pivot tolerance of the node LPs, 0 leave it
    double bound;
  } cases[] = {{0.0, 2.0}, {0.0390625, 2.0}, {0.04, 4.0}, {0.5, 4.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("markowitz " + std::to_string(c.markowitz));
    ZLVmodel *m = pushmodel(pushcase{'I', 5, 5.0, -1, 0.0, 0.0});
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.s->nodemarkowitz, 0.0078125);
    if (c.markowitz > 0.0) r.s->nodemarkowitz = c.markowitz;
    r.s->store->cutoff.store(5.0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_NEAR(r.root->data->lpval, 0.5, 1e-9);
    double found = -1.0;
    for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
      if (b.col == 0 && b.sense == '<' && (found < 0 || b.value < found)) found = b.value;
    }
    EXPECT_EQ(found, c.bound);
  }
}

// A chain x <= w <= v of integers in [0, 5], each costing 1, beside the fractional part of the
// model above (LP value 0.5): one unit of x costs 3. One round of pushes sees only the chain's
// first link (x costs 2: x <= floor(6 / 2) under cutoff 6.5); with more rounds the dual of
// w <= v, whose column w blocks the push of x, is shifted first, and the next round prices the
// whole chain (x <= 2).
TEST_F(NodePushedReducedCosts, ShiftedDualsPriceAChainOfRows) {
  const struct {
    int push;
    double bound;
  } cases[] = {{-1, 3.0}, {1, 3.0}, {2, 2.0}, {3, 2.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("push " + std::to_string(c.push));
    miptest::mipdef d;
    d.obj = {1, 1, 1, 1, 1.5};
    d.lb = {0, 0, 0, 0, 0};
    d.ub = {5, 5, 5, 3, 3};
    d.vtype = "IIIII";
    d.rows = {row{{{0, 1}, {1, -1}}, '<', 0}, row{{{1, 1}, {2, -1}}, '<', 0},
              row{{{3, 2}, {4, 2}}, '>', 1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", c.push), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_LOCALBDTHR", 1.0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    r.s->store->cutoff.store(6.5);
    ASSERT_EQ(r.process(), 0);
    ASSERT_NEAR(r.root->data->lpval, 0.5, 1e-9);
    double found = -1.0;
    for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
      if (b.col == 0 && b.sense == '<' && (found < 0 || b.value < found)) found = b.value;
    }
    EXPECT_EQ(found, c.bound);
  }
}

// Kept from the root's LP and applied to the global bounds when a cutoff arrives.
TEST_F(NodePushedReducedCosts, RootCostsCutTheGlobalRangeWhenTheCutoffFalls) {
  for (const pushcase &c : pushcases) {
    SCOPED_TRACE(pushtrace(c));
    ZLVmodel *m = pushmodel(c);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    const double ub = zelvon::mipcurub(r.s)[0];
    EXPECT_EQ(ub, c.rootbound < 0 ? c.ub : c.rootbound);
  }
}

// min -2 a - b - y - z with 2 a + b <= 2.5, y + z <= 1, a and b integer in [0, 1], y and z in
// [0, 5]: the root LP is at -3.5 with multiplier 1 on both rows. Under cutoff -2.5 a point keeps
// the slack of the first row below 1, so 2 a + b >= 2 and a = 1, which the objective alone does
// not show (y + z may reach 10 over the bounds). Without the row bounds (ZELV_PAR_PIPUSH 0) the
// transfer through the first row gives the same: its activity reaches its right-hand side by at
// most 0.5 over the bounds, so a = 0 leaves it a slack of 1.5, which costs 1.5 at its
// multiplier and keeps a at 1 below -2.
TEST_F(NodePushedReducedCosts, RootRowMultipliersBoundTheRowsActivity) {
  const struct {
    double cutoff;
    int push;
    double lb;  // global lower bound of a
  } cases[] = {{-2.5, -1, 1.0}, {-2.5, 0, 1.0}, {-1.5, -1, 0.0}, {-1.5, 0, 0.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + " push " + std::to_string(c.push));
    miptest::mipdef d;
    d.obj = {-2, -1, -1, -1};
    d.lb = {0, 0, 0, 0};
    d.ub = {1, 1, 5, 5};
    d.vtype = "IICC";
    d.rows = {row{{{0, 2}, {1, 1}}, '<', 2.5}, row{{{2, 1}, {3, 1}}, '<', 1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", c.push), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, -3.5, 1e-9);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    EXPECT_EQ(zelvon::mipcurlb(r.s)[0], c.lb);
    EXPECT_FALSE(zelvon::mipdominfeas(r.s));
  }
}

// min -2 a - 0.9 b - c1 - c2 with 2 a + b <= 6.5 and c1 + c2 <= 1, a integer in [0, 3], b integer
// in [0, 1], c1 and c2 binary: the root LP has a = 3 (reduced cost -0.2), b = 0.5 and the first
// row's multiplier 0.9 at value -7.45. The row's activity reaches its right-hand side by at most
// 0.5, so a <= 2 leaves a slack of at least 1.5: a's move costs 0.2 + 1.35, and below -5.9 every
// point has a = 3 (a = 2, b = 1 and c1 + c2 = 1 is at -5.9). The root keeps that as a conditional
// bound and sets it once the cutoff passes it.
TEST_F(NodePushedReducedCosts, RootRowTransferKeepsAGeneralIntegerAtItsBound) {
  const struct {
    double cutoff;
    double lb;  // global lower bound of a
  } cases[] = {{-6.0, 3.0}, {-5.8, 0.0}, {1e100, 0.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff));
    miptest::mipdef d;
    d.obj = {-2, -0.9, -1, -1};
    d.lb = {0, 0, 0, 0};
    d.ub = {3, 1, 1, 1};
    d.vtype = "IIBB";
    d.rows = {row{{{0, 2}, {1, 1}}, '<', 6.5}, row{{{2, 1}, {3, 1}}, '<', 1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, -7.45, 1e-9);
    if (c.cutoff < 1e100) r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    const zelvon::mipdomain *dom = r.s->domain;
    ASSERT_NE(dom->condthresh, nullptr);
    EXPECT_EQ(dom->condsense[0], '>');
    EXPECT_EQ(dom->condbound[0], 3.0);
    EXPECT_NEAR(dom->condthresh[0], -5.9, 1e-5);
    EXPECT_LE(dom->condthresh[0], -5.9);
    EXPECT_EQ(zelvon::mipcurlb(r.s)[0], c.lb);
    EXPECT_FALSE(zelvon::mipdominfeas(r.s));
  }
}

// min -a - b - c - d with a + b <= 3.5 and 2 c + 2 d <= 3, a and b integer in [0, 3], c and d
// binary, and the cut a + b <= 3 in the root LP: the root LP is at -4.5 with multiplier 1 on the
// cut. A point that leaves the integral cut a slack has a + b <= 2 and an objective of at least
// -3.5, so every point below that satisfies the cut with equality; once the cutoff falls below
// -3.5 the cut is an equation, in the pool and in the node LPs.
TEST_F(NodePushedReducedCosts, IntegralCutWithAMultiplierBecomesAnEquationBelowItsThreshold) {
  const struct {
    double cutoff;
    char sense;
  } cases[] = {{-3.6, '='}, {-3.4, '<'}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff));
    miptest::mipdef d;
    d.obj = {-1, -1, -1, -1};
    d.lb = {0, 0, 0, 0};
    d.ub = {3, 3, 1, 1};
    d.vtype = "IIBB";
    d.rows = {row{{{0, 1}, {1, 1}}, '<', 3.5}, row{{{2, 2}, {3, 2}}, '<', 3}};
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    const int32_t ind[2] = {0, 1};
    const double val[2] = {1, 1};
    int added = 0;
    ASSERT_EQ(zelvon::cutaddpool(r.s, 2, ind, val, '<', 1, 3.0, 0, &added, &r.wc, 0, 0, 1), 0);
    int32_t moved = 0;
    ASSERT_EQ(zelvon::cutpoolactivatenew(r.s, &moved, &r.wc), 0);
    ASSERT_EQ(r.s->pool->active.count, 1);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, -4.5, 1e-9);
    zelvon::mipcut *cut = r.s->pool->active.cuts[0];
    EXPECT_EQ(cut->objthresh, -zelvon::MIP_INF);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    EXPECT_NEAR(cut->objthresh, -3.5, 1e-5);
    EXPECT_LE(cut->objthresh, -3.5);
    EXPECT_EQ(cut->sense, c.sense);
    ZLVmodel *lp = r.w->ctx->lp;
    ASSERT_EQ(zelvon::mipsolvenodelp(r.root, r.w->ctx, r.w->dom->lb, r.w->dom->ub, 0, &r.wc, nullptr), 0);
    ASSERT_EQ(lp->data->numconstrs, 3);
    EXPECT_EQ(lp->data->sense[2], c.sense);
    EXPECT_NEAR(r.root->data->lpval, -4.5, 1e-9);
  }
}

// min -x + 3 w + q + 1.5 r with x - w <= 0, x and w integer in [0, 5], and the earlier
// 2 q + 2 r >= 1: the root LP has x = w = 0. A unit of the first row's slack needs a unit of w
// more than x, which costs 3 whatever multiplier in [1, 3] the LP gives the row: the root keeps
// that price as the row's multiplier or as the pushed cost of its slack.
TEST_F(NodePushedReducedCosts, RootKeepsThePushedCostOfARowsSlack) {
  miptest::mipdef d;
  d.obj = {-1, 3, 1, 1.5};
  d.lb = {0, 0, 0, 0};
  d.ub = {5, 5, 3, 3};
  d.vtype = "IIII";
  d.rows = {row{{{0, 1}, {1, -1}}, '<', 0}, row{{{2, 2}, {3, 2}}, '>', 1}};
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", 0), 0);
  brtest::rootnode r;
  ASSERT_EQ(r.setup(m), 0);
  ASSERT_EQ(r.process(), 0);
  ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
  ASSERT_NEAR(r.root->data->lpval, 0.5, 1e-9);
  ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
  const double *y = r.s->rootrowdual;
  ASSERT_NE(y, nullptr);
  const int32_t rows = r.s->prob.m;
  EXPECT_NEAR(std::max(y[0], y[rows]), 3.0, 1e-6);
  if (y[rows] != 0.0) {
    EXPECT_GT(y[rows], y[0]);
  }
}

// min -3 a + b + q + 1.5 r with a + b <= 1 (a clique of the binaries a and b) and the earlier
// 2 q + 2 r >= 1: the root LP has a = 1 with reduced cost -3 and b = 0 with 1, at value -2.5.
// Raising b forces a down, so b's move costs 1 + 3 = 4 (the clique transfer, or with pushes on
// the pushed dual of the row as well): under a cutoff within 4 of the root b stays at 0.
TEST_F(NodePushedReducedCosts, CliquePartnersAddToTheCostOfAMove) {
  const struct {
    double cutoff;
    int push;
    double bub;  // global upper bound of b
  } cases[] = {{0.5, 0, 0}, {0.5, -1, 0}, {1.45, 0, 0}, {1.6, 0, 1}, {-1.6, 0, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + " push " + std::to_string(c.push));
    miptest::mipdef d;
    d.obj = {-3, 1, 1, 1.5};
    d.lb = {0, 0, 0, 0};
    d.ub = {1, 1, 3, 3};
    d.vtype = "BBII";
    d.rows = {row{{{0, 1}, {1, 1}}, '<', 1}, row{{{2, 2}, {3, 2}}, '>', 1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", c.push), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "DualReductions", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, -2.5, 1e-9);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    EXPECT_EQ(zelvon::mipcurub(r.s)[1], c.bub);
    EXPECT_FALSE(zelvon::mipdominfeas(r.s));
  }
}

// Every bound change reduced-cost fixing makes at a random model's root, and every global bound
// the root's costs and row multipliers give at that cutoff, keep every integer point whose
// objective is below the cutoff, with one round of pushes and with three; the node's pushed
// phase must add changes of its own on these models.
TEST_F(NodePushedReducedCosts, RootChangesKeepEveryPointBelowTheCutoff) {
  std::mt19937 rng(4099);
  int changes[2] = {0, 0};      // node changes, pushed phase off and on
  int globalchanges = 0;
  for (int trial = 0; trial < 40; ++trial) {
    const mipdef s = miptest::randommip(rng, 6, 4, trial % 2 == 0 ? 1 : 3);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    std::vector<double> value;
    for (const auto &pt : points) {
      double v = 0;
      for (size_t j = 0; j < pt.size(); ++j) v += s.obj[j] * pt[j];
      value.push_back(v);
    }
    const double best = *std::min_element(value.begin(), value.end());
    // Three rounds shift the duals of the rows that block pushes between them.
    for (const int push : {0, -1, 3})
    for (double over : {0.5, 2.0, 6.0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " over " + std::to_string(over) + " push " +
                   std::to_string(push));
      ZLVmodel *m = build(s);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PIPUSH", push), 0);
      // Dual reductions may drop points that are not needed for an optimum; here every point
      // below the cutoff must stay.
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", 0), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      const double cutoff = best + over;
      r.s->store->cutoff.store(cutoff);
      ASSERT_EQ(r.process(), 0);
      for (const zelvon::nodebdchg &b : hdrchanges(r.root)) {
        ++changes[push != 0];
        for (size_t q = 0; q < points.size(); ++q) {
          if (!(value[q] < cutoff - 1e-9)) continue;
          const double x = points[q][b.col];
          const bool kept = b.sense == '<' ? x <= b.value + 1e-9 : x >= b.value - 1e-9;
          ASSERT_TRUE(kept) << "column " << b.col << " " << b.sense << " " << b.value;
        }
      }
      // What the root keeps for later cutoffs, applied to the global bounds at this one.
      if (r.root->data->status != zelvon::NODE_BRANCH) continue;
      ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
      const double *glb = zelvon::mipcurlb(r.s);
      const double *gub = zelvon::mipcurub(r.s);
      for (size_t j = 0; j < s.obj.size(); ++j) {
        globalchanges += (glb[j] > s.lb[j]) + (gub[j] < s.ub[j]);
      }
      for (size_t q = 0; q < points.size(); ++q) {
        if (!(value[q] < cutoff - 1e-9)) continue;
        ASSERT_FALSE(zelvon::mipdominfeas(r.s));
        for (size_t j = 0; j < s.obj.size(); ++j) {
          ASSERT_GE(points[q][j], glb[j] - 1e-9) << "column " << j;
          ASSERT_LE(points[q][j], gub[j] + 1e-9) << "column " << j;
        }
      }
    }
  }
  EXPECT_GT(changes[0], 0);
  EXPECT_GT(changes[1], changes[0]);
  EXPECT_GT(globalchanges, 0);
}

// Ranging of basic columns at the root. min -x - 2 y + w with x + y <= 3.5 and 2 y - w <= 4.4,
// x and y integer in [0, 10], w continuous in [0, 10]: the root LP has x = 1.3 and y = 2.2 basic
// at value -5.7, and their tableau rows x + s1 + w / 2 - s2 / 2 = 1.3 and
// y - w / 2 + s2 / 2 = 2.2 (s the slacks, multipliers 1 and 0.5, w's reduced cost 0.5) price
// every unit of moving either column at 1. Under cutoff c the range of each is what c + 5.7
// pays for; the row multipliers' bounds are off (ZELV_PAR_PIPUSH 0) to leave the ranging alone.
TEST_F(NodePushedReducedCosts, RootRangingBoundsBasicColumns) {
  const struct {
    double cutoff;
    int rcfix;
    double xlb, xub, ylb;
  } cases[] = {{-4.5, 3, 1, 2, 1}, {-3.5, 3, 0, 3, 0}, {-4.5, 0, 0, 3, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("cutoff " + std::to_string(c.cutoff) + " rcfix " + std::to_string(c.rcfix));
    miptest::mipdef d;
    d.obj = {-1, -2, 1};
    d.lb = {0, 0, 0};
    d.ub = {10, 10, 10};
    d.vtype = "IIC";
    d.rows = {row{{{0, 1}, {1, 1}}, '<', 3.5}, row{{{1, 2}, {2, -1}}, '<', 4.4}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_RCFIX", c.rcfix), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, -5.7, 1e-9);
    r.s->store->cutoff.store(c.cutoff);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    EXPECT_EQ(zelvon::mipcurlb(r.s)[0], c.xlb);
    EXPECT_EQ(zelvon::mipcurub(r.s)[0], c.xub);
    EXPECT_EQ(zelvon::mipcurlb(r.s)[1], c.ylb);
    EXPECT_FALSE(zelvon::mipdominfeas(r.s));
  }
}


// The simplex's own reduced-cost work at the node LP: the objective values it proves for
// moving an integer column one unit off a bound during the solve (kept only when the LP knows
// the column types, ZELV_PAR_RCFIX 2 or 3), and the columns it fixes against the cutoff.
class NodeSimplexThresholds : public miptest::MipEnv {
 protected:
  struct enumerated {
    mipdef s;
    std::vector<std::vector<double>> points;
    std::vector<double> value;
    double best = 0;
  };

  // Random models with at least one integer point.
  static std::vector<enumerated> models(unsigned seed, int count) {
    std::mt19937 rng(seed);
    std::vector<enumerated> out;
    for (int trial = 0; trial < count; ++trial) {
      enumerated e;
      e.s = trial % 3 == 2 ? miptest::widemip(rng)
                           : miptest::randommip(rng, 7, 4, trial % 3 == 0 ? 1 : 3);
      e.points = miptest::feasiblepoints(e.s);
      if (e.points.empty()) continue;
      for (const auto &pt : e.points) e.value.push_back(miptest::pointobjective(e.s, pt));
      e.best = *std::min_element(e.value.begin(), e.value.end());
      out.push_back(std::move(e));
    }
    return out;
  }

  ZLVmodel *quiet(const mipdef &s, int rcfix) {
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_RCFIX", rcfix), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
    // Every point below the cutoff must stay, not only those an optimum needs.
    EXPECT_EQ(ZLVsetintparam(e, "DualReductions", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    // The node's header keeps every change found, weak ones too.
    EXPECT_EQ(ZLVsetdblparam(e, "ZELV_PAR_LOCALBDTHR", 1.0), 0);
    return m;
  }

  // Runs check(e, root, cutoff, rcfix) on the branching root of each seeded model under
  // ZELV_PAR_RCFIX 1 and 3, with cutoffs 0.5 to 6 above the model's best; stops at a fatal failure.
  template <typename Check>
  void eachbranchingroot(Check check) {
    for (const enumerated &e : models(6143, 60)) {
      for (const int rcfix : {1, 3})
      for (double over : {0.5, 1.5, 3.0, 6.0}) {
        SCOPED_TRACE("model of best " + std::to_string(e.best) + " over " + std::to_string(over) +
                     " rcfix " + std::to_string(rcfix));
        ZLVmodel *m = quiet(e.s, rcfix);
        brtest::rootnode r;
        ASSERT_EQ(r.make(m), 0);
        if (r.root->data->status != zelvon::NODE_BRANCH) continue;
        check(e, r, e.best + over, rcfix);
        if (HasFatalFailure()) return;
      }
    }
  }

  // Every bound change of the root from position `from` on keeps every point below the cutoff.
  static void expectkept(const enumerated &e, const zelvon::mipnode *root, hdrmark from,
                         double cutoff) {
    for (const zelvon::nodebdchg &b : hdrchanges(root, from)) {
      for (size_t q = 0; q < e.points.size(); ++q) {
        if (!(e.value[q] < cutoff - 1e-9)) continue;
        const double x = e.points[q][b.col];
        const bool kept = b.sense == '<' ? x <= b.value + 1e-9 : x >= b.value - 1e-9;
        ASSERT_TRUE(kept) << "column " << b.col << " " << b.sense << " " << b.value;
      }
    }
  }

  // The global bounds keep every point below the cutoff.
  static void expectglobalkept(const enumerated &e, zelvon::mipsearch *s, double cutoff) {
    const double *glb = zelvon::mipcurlb(s);
    const double *gub = zelvon::mipcurub(s);
    for (size_t q = 0; q < e.points.size(); ++q) {
      if (!(e.value[q] < cutoff - 1e-9)) continue;
      ASSERT_FALSE(zelvon::mipdominfeas(s));
      for (size_t j = 0; j < e.s.obj.size(); ++j) {
        ASSERT_GE(e.points[q][j], glb[j] - 1e-9) << "column " << j;
        ASSERT_LE(e.points[q][j], gub[j] + 1e-9) << "column " << j;
      }
    }
  }
};

// The root solved without a cutoff keeps the simplex's one-unit values (and fixes nothing, so
// ZELV_PAR_RCFIX 1 and 3 take the same simplex path); reduced-cost fixing under a cutoff
// set afterwards keeps every point below it, and with the values kept (3) it makes changes the
// reduced costs alone (1) do not.
TEST_F(NodeSimplexThresholds, OneUnitValuesFixOnlyColumnsWithoutImprovingPoints) {
  int changes[2] = {0, 0};
  eachbranchingroot([&](const enumerated &e, brtest::rootnode &r, double cutoff, int rcfix) {
    r.s->store->cutoff.store(cutoff);
    const hdrmark before = hdrmarkof(r.root);
    ASSERT_EQ(zelvon::noderedcostfix(r.root, r.w, &r.wc), 0);
    changes[rcfix == 3] += static_cast<int>(hdrchanges(r.root, before).size());
    expectkept(e, r.root, before, cutoff);
  });
  EXPECT_GT(changes[1], changes[0]);
}

// The root's one-unit values kept as conditional bounds: once the cutoff falls below a column's
// value it keeps its bound globally. Applied at cutoffs above the optimum, the global bounds keep
// every point below the cutoff, and with the values kept (ZELV_PAR_RCFIX 3) they cut more than
// the reduced costs alone (1).
TEST_F(NodeSimplexThresholds, RootOneUnitValuesBecomeConditionalBounds) {
  int cuts[2] = {0, 0};
  eachbranchingroot([&](const enumerated &e, brtest::rootnode &r, double cutoff, int rcfix) {
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    r.s->store->cutoff.store(cutoff);
    ASSERT_EQ(zelvon::miprootrcfix(r.s, &r.wc), 0);
    ASSERT_EQ(zelvon::mipapplylurkbds(r.s, &r.wc), 0);
    expectglobalkept(e, r.s, cutoff);
    if (HasFatalFailure()) return;
    for (size_t j = 0; j < e.s.obj.size(); ++j) {
      cuts[rcfix == 3] += (zelvon::mipcurlb(r.s)[j] > e.s.lb[j]) + (zelvon::mipcurub(r.s)[j] < e.s.ub[j]);
    }
  });
  EXPECT_GT(cuts[1], cuts[0]);
}

// The root's LP solved under a cutoff: the columns the simplex fixed are carried into the
// root's bounds and the global bounds, and those with the rest of the root's changes keep every
// point below the cutoff; on these models the simplex must fix columns.
TEST_F(NodeSimplexThresholds, ColumnsTheSimplexFixesKeepEveryPointBelowTheCutoff) {
  int carried = 0;
  for (const enumerated &e : models(6151, 60)) {
    for (double over : {0.5, 1.5, 3.0, 6.0}) {
      SCOPED_TRACE("model of best " + std::to_string(e.best) + " over " + std::to_string(over));
      ZLVmodel *m = quiet(e.s, 3);
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      const double cutoff = e.best + over;
      r.s->store->cutoff.store(cutoff);
      ASSERT_EQ(zelvon::nodecreate(nullptr, r.s, &r.root), 0);
      r.root->data->isroot = 1;  // as the search marks its root
      ASSERT_EQ(zelvon::nodelpctxnew(r.s, &r.w->ctx), 0);
      int infeasible = 0;
      ASSERT_EQ(zelvon::nodebuildbds(r.w, r.root, &infeasible, &r.wc), 0);
      if (infeasible != 0) continue;
      ASSERT_EQ(zelvon::mipsolvenodelp(r.root, r.w->ctx, r.w->dom->lb, r.w->dom->ub, 1, &r.wc), 0);
      if (r.root->data->status != zelvon::NODE_BRANCH) continue;
      const zelvon::spxwork *wa = r.w->ctx->lp->lpwork;
      ASSERT_NE(wa, nullptr);
      const hdrmark before = hdrmarkof(r.root);
      ASSERT_EQ(zelvon::nodelpfixings(r.root, r.w, &r.wc), 0);
      EXPECT_EQ(wa->rcfixcount, 0);
      // Each column the simplex fixed is fixed at that value in the worker's domain, by the
      // carried bound or by what it implied.
      for (size_t j = 0; j < e.s.obj.size() && r.w->dom->infeasible == 0; ++j) {
        if (wa->lb[j] != wa->ub[j]) continue;
        const double v = wa->lb[j] * (wa->colscale != nullptr ? wa->colscale[j] : 1.0);
        EXPECT_NEAR(r.w->dom->lb[j], v, 1e-9) << "column " << j;
        EXPECT_NEAR(r.w->dom->ub[j], v, 1e-9) << "column " << j;
      }
      carried += static_cast<int>(hdrchanges(r.root, before).size());
      expectkept(e, r.root, before, cutoff);
      expectglobalkept(e, r.s, cutoff);
      // Each carried bound is global too.
      for (const zelvon::nodebdchg &b : hdrchanges(r.root, before)) {
        const double g = b.sense == '<' ? zelvon::mipcurub(r.s)[b.col] : zelvon::mipcurlb(r.s)[b.col];
        EXPECT_EQ(g, b.value);
      }
      if (HasFatalFailure()) return;
      // The rest of the root's work under the same cutoff.
      ASSERT_EQ(zelvon::noderedcostfix(r.root, r.w, &r.wc), 0);
      expectkept(e, r.root, before, cutoff);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(carried, 0);
}

// A column the simplex fixed at one of the node's bounds becomes the node's bound on the other
// side (and at the search's root a global bound); one fixed at a value equal to neither bound
// is left alone. The work area of the root's LP of the small model (x, y, z integer in [0, 3];
// z keeps that range under propagation) gets z fixed by hand.
TEST_F(NodeSimplexThresholds, FixedColumnsAtANodeBoundAreCarried) {
  const struct {
    double value;  // where the work area fixes z
    int root;
    char sense;  // of the carried change, 0 none
  } cases[] = {{0, 1, '<'}, {3, 1, '>'}, {1, 1, 0}, {0, 0, '<'}, {3, 0, '>'}};
  for (const auto &c : cases) {
    SCOPED_TRACE("value " + std::to_string(c.value) + " root " + std::to_string(c.root));
    ZLVmodel *m = build(brtest::smallintmodel());
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(zelvon::nodecreate(nullptr, r.s, &r.root), 0);
    r.root->data->isroot = static_cast<char>(c.root);
    ASSERT_EQ(zelvon::nodelpctxnew(r.s, &r.w->ctx), 0);
    int infeasible = 0;
    ASSERT_EQ(zelvon::nodebuildbds(r.w, r.root, &infeasible, &r.wc), 0);
    ASSERT_EQ(zelvon::mipsolvenodelp(r.root, r.w->ctx, r.w->dom->lb, r.w->dom->ub, 1, &r.wc), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    zelvon::spxwork *wa = r.w->ctx->lp->lpwork;
    ASSERT_NE(wa, nullptr);
    const double scale = wa->colscale != nullptr ? wa->colscale[2] : 1.0;
    wa->lb[2] = wa->ub[2] = c.value / scale;
    wa->rcfixcount = 1;
    ASSERT_EQ(zelvon::nodelpfixings(r.root, r.w, &r.wc), 0);
    EXPECT_EQ(wa->rcfixcount, 0);
    ASSERT_EQ(r.root->nbdchg, c.sense != 0 ? 1 : 0);
    const double glb = zelvon::mipcurlb(r.s)[2];
    const double gub = zelvon::mipcurub(r.s)[2];
    if (c.sense == 0) {
      EXPECT_EQ(r.w->dom->lb[2], 0.0);
      EXPECT_EQ(r.w->dom->ub[2], 3.0);
      continue;
    }
    EXPECT_EQ(r.root->bdchg[0].col, 2);
    EXPECT_EQ(r.root->bdchg[0].sense, c.sense);
    EXPECT_EQ(r.root->bdchg[0].value, c.value);
    EXPECT_EQ(r.w->dom->lb[2], c.value);
    EXPECT_EQ(r.w->dom->ub[2], c.value);
    EXPECT_EQ(glb, c.root != 0 ? c.value : 0.0);
    EXPECT_EQ(gub, c.root != 0 ? c.value : 3.0);
  }
}

// Reduced-cost cliques at the root. min 4 a + 3 b + q + 1.5 r with 2 q + 2 r >= 1: the root LP
// has a = b = 0 with reduced costs 4 and 3 at value 0.5; under a gap of 6 the two cannot both
// move (4 + 3 > 6), under a gap of 7 they can.
class RootReducedCostCliques : public miptest::MipEnv {
 protected:
  // Whether the search's clique table holds a clique with both literals.
  static bool holds(const zelvon::mipsearch *s, int32_t u, int32_t v) {
    const zelvon::mipcliquetab *t = s->cliques;
    if (t == nullptr) return false;
    for (int32_t c = 0; c < t->count; ++c) {
      bool hu = false, hv = false;
      for (int64_t q = t->beg[c]; q < t->beg[c + 1]; ++q) {
        hu = hu || t->members[q] == u;
        hv = hv || t->members[q] == v;
      }
      if (hu && hv) return true;
    }
    return false;
  }
};

TEST_F(RootReducedCostCliques, BinariesThatCannotMoveTogetherFormAClique) {
  const struct {
    double gap;
    bool clique;
  } cases[] = {{6.0, true}, {7.0, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE("gap " + std::to_string(c.gap));
    miptest::mipdef d;
    d.obj = {4, 3, 1, 1.5};
    d.lb = {0, 0, 0, 0};
    d.ub = {1, 1, 3, 3};
    d.vtype = "BBII";
    d.rows = {row{{{2, 2}, {3, 2}}, '>', 1}};
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PIPUSH", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    ASSERT_EQ(r.root->data->status, zelvon::NODE_BRANCH);
    ASSERT_NEAR(r.root->data->lpval, 0.5, 1e-9);
    ASSERT_FALSE(holds(r.s, 0, 1));
    r.s->store->cutoff.store(0.5 + c.gap);
    ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
    EXPECT_EQ(holds(r.s, 0, 1), c.clique);
  }
}

// Every clique the table holds after the root's reduced-cost step, on random binary models at
// cutoffs above the optimum, keeps every point below the cutoff (at most one of its literals
// true); on these models some cliques must come from the reduced costs.
TEST_F(RootReducedCostCliques, CliquesKeepEveryPointBelowTheCutoff) {
  std::mt19937 rng(7013);
  int added = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const mipdef s = miptest::randommip(rng, 8, 3, 1);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    std::vector<double> value;
    for (const auto &pt : points) value.push_back(miptest::pointobjective(s, pt));
    const double best = *std::min_element(value.begin(), value.end());
    for (double over : {0.5, 2.0, 5.0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " over " + std::to_string(over));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "DualReductions", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.make(m), 0);
      if (r.root->data->status != zelvon::NODE_BRANCH) continue;
      const int32_t before = r.s->cliques != nullptr ? r.s->cliques->count : 0;
      const double cutoff = best + over;
      r.s->store->cutoff.store(cutoff);
      ASSERT_EQ(zelvon::miprootrcsave(r.s, r.root, r.w, &r.wc), 0);
      const zelvon::mipcliquetab *t = r.s->cliques;
      if (t == nullptr) continue;
      added += t->count - before;
      for (int32_t c = 0; c < t->count; ++c) {
        for (size_t q = 0; q < points.size(); ++q) {
          if (!(value[q] < cutoff - 1e-9)) continue;
          double sum = 0;
          for (int64_t k = t->beg[c]; k < t->beg[c + 1]; ++k) {
            sum += zelvon::litvalue(t->members[k], points[q].data());
          }
          ASSERT_LE(sum, 1.0 + 1e-9) << "clique " << c;
        }
      }
    }
  }
  EXPECT_GT(added, 0);
}

}  // namespace
