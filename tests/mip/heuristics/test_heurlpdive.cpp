// The LP dive and undercover: the stage targets and the slot sequences, the candidate rules and
// bound changes of the fixing steps on hand domains, the halving of a column's range, the
// product-term cover on small graphs, and whole dives from a solved node LP of seeded tiny MIPs:
// every point found is feasible for the model and no better than its enumerated optimum, the
// same seed gives the same points, and the dive gives back all the memory it took.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurlpdive.h"
#include "mip/heuristics/heurtable.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class HeurLpDive : public miptest::MipEnv {
 protected:
  // The search of the model built from d without presolve, as the root would start it.
  mipsearch *setup(const miptest::mipdef &d, workctr *wc, ZLVmodel **mout = nullptr) {
    ZLVmodel *m = build(d);
    if (mout != nullptr) *mout = m;
    return setupmodel(m, wc);
  }
  mipsearch *setupmodel(ZLVmodel *m, workctr *wc) {
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_CANCEL", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "ZELV_PAR_IMPLIEDINT", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    workctrinit(wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, wc), 0);
    return search;
  }
  // A domain over the search's problem and its own bounds, keeping changes pending.
  propdomain *domain(mipsearch *s, workctr *wc) {
    return propdomalloc(mipenv(s), &s->prob, nullptr, s->prob.lb, s->prob.ub, 1e100, 1, 2, nullptr,
                        0, wc);
  }
};

// --- Stage targets, sequences and the halving rule. ---

TEST_F(HeurLpDive, StageTargets) {
  struct targetcase {
    int32_t n, m, f0, W;
    std::vector<int32_t> want;
  };
  const std::vector<targetcase> cases = {
      // The last target is the larger of 95% of the free columns and n - 10 m.
      {1000, 1, 0, 5, {200, 400, 600, 800, 990}},
      {1000, 10, 0, 5, {200, 400, 600, 800, 950}},
      {1000, 10, 100, 3, {400, 700, 955}},
      // Every column fixed at the start: every target is n.
      {50, 3, 50, 5, {50, 50, 50, 50, 50}},
      // 20 x 0.9500000000000001 is just above 19, which the truncation keeps.
      {20, 5, 0, 5, {4, 8, 12, 16, 19}},
  };
  for (const targetcase &c : cases) {
    std::vector<int32_t> got(static_cast<size_t>(c.W));
    heurlpdivetargets(c.n, c.m, c.f0, c.W, got.data());
    EXPECT_EQ(got, c.want) << c.n << " " << c.m << " " << c.f0;
  }
}

TEST_F(HeurLpDive, SlotSequences) {
  struct seqcase {
    int32_t slot;
    std::vector<int32_t> want;
  };
  const std::vector<seqcase> cases = {
      {19,
       {LPDIVE_IMPL, LPDIVE_FRAC, LPDIVE_ROWS, LPDIVE_SOS, LPDIVE_TIGHT, LPDIVE_DJ, LPDIVE_LEN,
        LPDIVE_INT, LPDIVE_FRACALL}},
      {20,
       {LPDIVE_DJ, LPDIVE_FRAC, LPDIVE_ROWS, LPDIVE_LEN, LPDIVE_SOS, LPDIVE_TIGHT, LPDIVE_INT,
        LPDIVE_FRACALL}},
      {21,
       {LPDIVE_INT, LPDIVE_FRAC, LPDIVE_ROWS, LPDIVE_DJ, LPDIVE_LEN, LPDIVE_SOS, LPDIVE_TIGHT,
        LPDIVE_FRACALL}},
  };
  for (const seqcase &c : cases) {
    int32_t count = 0;
    const int32_t *seq = heurlpdivesequence(c.slot, &count);
    EXPECT_EQ(std::vector<int32_t>(seq, seq + count), c.want) << c.slot;
  }
}

TEST_F(HeurLpDive, HalvingWhileTheLimitCountIsAtMostHalfTheCalls) {
  struct halvecase {
    double calls, limits;
    std::vector<bool> want;  // stages 1 .. 5
  };
  const std::vector<halvecase> cases = {
      {40, 21, {false, false, false, false, false}},
      {40, 20, {true, true, true, false, false}},
      {0, 0, {true, true, true, false, false}},
  };
  for (const halvecase &c : cases) {
    for (int32_t stage = 1; stage <= 5; ++stage) {
      EXPECT_EQ(heurlpdiveusehalve(stage, 5, 0.5 * c.calls, c.limits), c.want[stage - 1])
          << c.calls << " " << c.limits << " " << stage;
    }
  }
  // Three stages: only the first halves.
  EXPECT_TRUE(heurlpdiveusehalve(1, 3, 20, 20));
  EXPECT_FALSE(heurlpdiveusehalve(2, 3, 20, 20));
}

// A column with an infinite side gives no halving: its midpoint would be near 5e99. A finite
// range is halved towards the LP value.
TEST_F(HeurLpDive, HalvingAnInfiniteRangeIsNoProgress) {
  miptest::mipdef d;
  d.addcol(1, 0, 1e30, 'I');
  d.addcol(1, 0, 10, 'I');
  d.addcol(1, -1e30, 4, 'C');
  d.addcol(1, 0, 9, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 1000.0});
  workctr wc;
  mipsearch *s = setup(d, &wc);
  ASSERT_NE(s, nullptr);
  propdomain *dom = domain(s, &wc);
  ASSERT_NE(dom, nullptr);
  struct halvecol {
    int32_t j;
    double x;
    int want;
    double lb, ub;
  };
  const std::vector<halvecol> cases = {
      {0, 3.0, 0, 0.0, 1e30},
      {2, 1.0, 0, -1e30, 4.0},
      {1, 2.0, 1, 0.0, 5.0},  // mid 5: x below, upper bound to floor(5.25)
      {3, 7.0, 1, 5.0, 9.0},  // mid 4.5: x above, lower bound to ceil(4.25)
  };
  for (const halvecol &c : cases) {
    EXPECT_EQ(heurlpdivehalvecol(dom, c.j, c.x, &wc), c.want) << c.j;
    EXPECT_EQ(dom->lb[c.j], c.lb) << c.j;
    EXPECT_EQ(dom->ub[c.j], c.ub) << c.j;
  }
  propdomfree(env, &dom);
  mipfree(env, &s);
}

// --- Bound changes of an ordered candidate list. ---

// x0 general integer in [0, 10], x1 binary at 1 through its lower bound; x0 + 8 x1 <= 10 leaves
// x0 at most 2 (the domain has not propagated that yet).
TEST_F(HeurLpDive, ApplyRoundsAndFallsBack) {
  struct applycase {
    const char *name;
    double x0;
    int32_t dir;
    double lb1;  // lower bound of x1
    double lb, ub;
    int infeasible;
  };
  const std::vector<applycase> cases = {
      {"nearest, up", 2.6, 0, 0.0, 3.0, 10.0, 0},
      {"nearest, up infeasible: down instead", 2.6, 0, 1.0, 0.0, 2.0, 0},
      {"nearest, down", 2.4, 0, 0.0, 0.0, 2.0, 0},
      // An integral value at a bound fixes the column there: a change to the bound it already
      // has would fix nothing.
      {"nearest, integral at the upper bound", 10.0, 0, 0.0, 10.0, 10.0, 0},
      {"nearest, integral at the lower bound", 0.0, 0, 0.0, 0.0, 0.0, 0},
      {"nearest, integral inside", 2.0, 0, 0.0, 0.0, 2.0, 0},
      {"up", 2.1, 1, 0.0, 3.0, 10.0, 0},
      {"down", 2.9, -1, 0.0, 0.0, 2.0, 0},
      {"lower bound", 5.0, -2, 0.0, 0.0, 0.0, 0},
      {"upper bound", 5.0, 2, 0.0, 10.0, 10.0, 0},
      {"upper bound infeasible: one below it instead", 5.0, 2, 1.0, 0.0, 9.0, 0},
  };
  for (const applycase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.addcol(0, 0, 10, 'I');
    d.addcol(0, c.lb1, 1, 'B');
    d.rows.push_back({{{0, 1.0}, {1, 8.0}}, '<', 10.0});
    workctr wc;
    mipsearch *s = setup(d, &wc);
    ASSERT_NE(s, nullptr);
    propdomain *dom = domain(s, &wc);
    ASSERT_NE(dom, nullptr);
    const double x[2] = {c.x0, 1.0};
    const int32_t cols[1] = {0};
    const int32_t dirs[1] = {c.dir};
    int infeasible = -1;
    heurlpdiveapply(s, dom, 1, cols, dirs, 2, x, &infeasible, &wc);
    EXPECT_EQ(infeasible, c.infeasible);
    EXPECT_EQ(dom->lb[0], c.lb);
    EXPECT_EQ(dom->ub[0], c.ub);
    propdomfree(env, &dom);
    mipfree(env, &s);
  }
}

// Six binaries in one loose row; LP values and costs chosen per case. Each step runs with a
// target of one more fixed column (or six), and the columns it fixed tell its candidates and
// their order.
TEST_F(HeurLpDive, ColumnStepsPickAndOrder) {
  struct stepcase {
    const char *name;
    int32_t step;
    std::vector<double> x;
    std::vector<double> d;  // empty: no reduced costs
    double maxdist;
    int32_t target;
    std::vector<int32_t> fixed;  // columns fixed afterwards
  };
  const std::vector<double> frac = {0.5, 0.97, 0.3, 0.02, 1.0, 0.0};
  const std::vector<stepcase> cases = {
      {"fractional within 0.05", LPDIVE_FRAC, frac, {}, 0.05, 6, {1, 3}},
      {"every fractional, nearest first", LPDIVE_FRAC, frac, {}, 1e100, 1, {3}},
      {"every fractional", LPDIVE_FRAC, frac, {}, 1e100, 6, {0, 1, 2, 3}},
      {"reduced cost, largest first", LPDIVE_DJ, frac, {0, 3, 0, 0, -5, 1}, 0, 1, {4}},
      {"reduced cost, all", LPDIVE_DJ, frac, {0, 3, 0, 0, -5, 1}, 0, 6, {1, 4, 5}},
      {"reduced cost, none without", LPDIVE_DJ, frac, {}, 0, 6, {}},
      // Integral with no reduced cost: x4 and x5; x5 has more entries (column 5 is in row 2).
      {"dual-degenerate, most entries first", LPDIVE_LEN, frac, {0, 3, 0, 0, 0, 0}, 0, 1, {5}},
      {"dual-degenerate, none without", LPDIVE_LEN, frac, {}, 0, 6, {}},
      // Integral columns 4 and 5: with reduced costs the one with a cost first; without, by
      // the objective (x4 costs 2, x5 costs 7).
      {"integral, reduced cost first", LPDIVE_INT, frac, {0, 0, 0, 0, 2, 0}, 0, 1, {4}},
      {"integral, objective without reduced costs", LPDIVE_INT, frac, {}, 0, 1, {5}},
  };
  for (const stepcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    const double cost[6] = {1, 1, 1, 1, 2, 7};
    for (int j = 0; j < 6; ++j) d.addcol(cost[j], 0, 1, 'B');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}}, '<', 6.0});
    d.rows.push_back({{{5, 1.0}, {0, 1.0}}, '<', 2.0});
    workctr wc;
    mipsearch *s = setup(d, &wc);
    ASSERT_NE(s, nullptr);
    propdomain *dom = domain(s, &wc);
    ASSERT_NE(dom, nullptr);
    uint64_t rng = 12345;
    const double *dj = c.d.empty() ? nullptr : c.d.data();
    int rc = 0;
    switch (c.step) {
      case LPDIVE_FRAC:
        rc = heurlpdivefrac(s, c.x.data(), dom, &rng, c.target, &wc, c.maxdist);
        break;
      case LPDIVE_DJ:
        rc = heurlpdivedj(s, c.x.data(), dj, dom, &rng, c.target, &wc);
        break;
      case LPDIVE_LEN:
        rc = heurlpdivelen(s, c.x.data(), dj, dom, &rng, c.target, &wc);
        break;
      default:
        rc = heurlpdiveint(s, c.x.data(), dj, dom, &rng, c.target, &wc);
        break;
    }
    EXPECT_EQ(rc, 0);
    std::vector<int32_t> fixed;
    for (int32_t j = 0; j < 6; ++j) {
      if (dom->lb[j] == dom->ub[j]) fixed.push_back(j);
    }
    EXPECT_EQ(fixed, c.fixed);
    // Each fixed column went to its rounded LP value.
    for (int32_t j : fixed) EXPECT_EQ(dom->lb[j], std::floor(c.x[j] + 0.5)) << j;
    propdomfree(env, &dom);
    mipfree(env, &s);
  }
}

// A target that the domain holds already: no step changes a bound.
TEST_F(HeurLpDive, StepsStopAtAReachedTarget) {
  miptest::mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(1, 0, 1, 'B');
  d.lb[0] = 1.0;  // one column fixed
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 3.0});
  workctr wc;
  mipsearch *s = setup(d, &wc);
  ASSERT_NE(s, nullptr);
  propdomain *dom = domain(s, &wc);
  ASSERT_NE(dom, nullptr);
  ASSERT_EQ(propdomnfixed(dom), 1);
  const double x[4] = {1.0, 0.5, 1.0, 0.0};
  const double dj[4] = {1.0, 2.0, 3.0, 4.0};
  uint64_t rng = 7;
  EXPECT_EQ(heurlpdivefrac(s, x, dom, &rng, 1, &wc, 1e100), 0);
  EXPECT_EQ(heurlpdivedj(s, x, dj, dom, &rng, 1, &wc), 0);
  EXPECT_EQ(heurlpdivelen(s, x, dj, dom, &rng, 1, &wc), 0);
  EXPECT_EQ(heurlpdiveint(s, x, dj, dom, &rng, 1, &wc), 0);
  EXPECT_EQ(heurlpdivesos(s, x, dom, 1, &wc), 0);
  EXPECT_EQ(heurlpdiveimpl(s, x, x, dom, &rng, 1, &wc), 0);
  for (int32_t j = 1; j < 4; ++j) {
    EXPECT_EQ(dom->lb[j], 0.0);
    EXPECT_EQ(dom->ub[j], 1.0);
  }
  EXPECT_EQ(rng, 7u);  // nothing drawn
  // A model without quadratic parts: the implication step does nothing at any target.
  EXPECT_EQ(heurlpdiveimpl(s, x, x, dom, &rng, 4, &wc), 0);
  EXPECT_EQ(propdomnfixed(dom), 1);
  EXPECT_EQ(rng, 7u);
  propdomfree(env, &dom);
  mipfree(env, &s);
}

// SOS constraints over four continuous columns in [0, 5]: the kept member (the forced one, else
// the largest LP value, the first of equals) and, for type 2, its neighbour stay; the others get
// upper bound 0.
TEST_F(HeurLpDive, SosStepKeepsTheChosenMembers) {
  struct soscase {
    const char *name;
    int type;
    std::vector<double> x;
    double lb2;  // lower bound of member 2 (0.5 forces it)
    std::vector<double> ub;
  };
  const std::vector<soscase> cases = {
      {"type 1, all zero: the first stays", 1, {0, 0, 0, 0}, 0.0, {5, 0, 0, 0}},
      {"type 1, largest value", 1, {1, 3, 2, 0}, 0.0, {0, 5, 0, 0}},
      {"type 1, forced member", 1, {1, 3, 2, 0}, 0.5, {0, 0, 5, 0}},
      {"type 2, first member with the second", 2, {4, 1, 0, 0}, 0.0, {5, 5, 0, 0}},
      {"type 2, last member with the one before", 2, {0, 0, 1, 4}, 0.0, {0, 0, 5, 5}},
      {"type 2, middle with the larger neighbour", 2, {3, 4, 1, 0}, 0.0, {5, 5, 0, 0}},
      {"type 2, middle, right on a tie", 2, {1, 4, 1, 0}, 0.0, {0, 5, 5, 0}},
  };
  for (const soscase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    for (int j = 0; j < 4; ++j) d.addcol(-1, 0, 5, 'C');
    d.lb[2] = c.lb2;
    d.addcol(1, 0, 1, 'B');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}, '<', 30.0});
    ZLVmodel *m = build(d);
    const int types[1] = {c.type};
    const int beg[1] = {0};
    const int ind[4] = {0, 1, 2, 3};
    const double w[4] = {1, 2, 3, 4};
    ASSERT_EQ(ZLVaddsos(m, 1, 4, types, beg, ind, w), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    workctr wc;
    mipsearch *s = setupmodel(m, &wc);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.nsos, 1);
    propdomain *dom = domain(s, &wc);
    ASSERT_NE(dom, nullptr);
    std::vector<double> x = c.x;
    x.push_back(0.0);
    EXPECT_EQ(heurlpdivesos(s, x.data(), dom, 5, &wc), 0);
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(dom->ub[j], c.ub[j]) << j;
    propdomfree(env, &dom);
    mipfree(env, &s);
  }
}

// The literals that force columns to 0: x0 <= 5 b2 (b2 at 0 forces x0: the plain literal),
// x1 + 4 b3 <= 4 (b3 at 1 forces x1: the complement); x4 starts at 1 and gets none.
TEST_F(HeurLpDive, ImplicationLiteralsForceColumnsToZero) {
  miptest::mipdef d;
  d.addcol(-1, 0, 5, 'C');
  d.addcol(-1, 0, 4, 'C');
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.addcol(-1, 1, 3, 'C');
  d.rows.push_back({{{0, 1.0}, {2, -5.0}}, '<', 0.0});
  d.rows.push_back({{{1, 1.0}, {3, 4.0}}, '<', 4.0});
  d.rows.push_back({{{4, 1.0}, {2, -2.0}}, '<', 1.0});
  workctr wc;
  mipsearch *s = setup(d, &wc);
  ASSERT_NE(s, nullptr);
  const int32_t n = s->prob.n;
  std::vector<int32_t> map(static_cast<size_t>(n), 7);
  std::vector<double> w(static_cast<size_t>(n), 7.0);
  const double x[5] = {1.0, 1.0, 0.25, 0.75, 1.0};
  int found = 0;
  ASSERT_EQ(mipimplicvubmap(s, x, map.data(), w.data(), &found, &wc), 0);
  EXPECT_EQ(found, 1);
  EXPECT_EQ(map[0], -2 - 2);
  EXPECT_EQ(map[1], -2 - (3 + n));
  EXPECT_EQ(map[2], -1);
  EXPECT_EQ(map[3], -1);
  EXPECT_EQ(map[4], -1);
  EXPECT_DOUBLE_EQ(w[0], 0.25);
  EXPECT_DOUBLE_EQ(w[1], 0.25);
  EXPECT_EQ(w[4], 0.0);
  mipfree(env, &s);
}

// --- The product-term cover. ---

TEST_F(HeurLpDive, ProductCover) {
  struct covercase {
    const char *name;
    std::vector<int32_t> a, b;
    std::vector<std::vector<int32_t>> allowed;  // the covers the case accepts (sorted)
    std::vector<int32_t> fixed;                 // columns fixed in the bounds
    std::vector<int32_t> mark;                  // columns marked beforehand
  };
  const std::vector<covercase> cases = {
      {"one term: one of its columns", {0}, {1}, {{0}, {1}}, {}, {}},
      {"a square term", {2}, {2}, {{2}}, {}, {}},
      {"a square term beside a term", {2, 0}, {2, 1}, {{0, 2}, {1, 2}}, {}, {}},
      {"a path: its middle", {0, 1}, {1, 2}, {{1}}, {}, {}},
      {"a star: its centre", {3, 3, 3}, {0, 1, 2}, {{3}}, {}, {}},
      {"a triangle: two of its columns", {0, 1, 2}, {1, 2, 0}, {{0, 1}, {0, 2}, {1, 2}}, {}, {}},
      {"a term over a fixed column is ignored", {0, 1}, {1, 2}, {{1}, {2}}, {0}, {}},
      {"a term over a marked column is ignored", {0, 1}, {1, 2}, {{1}, {2}}, {}, {0}},
      {"nothing to cover", {}, {}, {{}}, {}, {}},
  };
  for (const covercase &c : cases) {
    SCOPED_TRACE(c.name);
    for (uint64_t seed = 1; seed <= 8; ++seed) {
      const int32_t n = 5;
      std::vector<double> lb(n, 0.0), ub(n, 1.0);
      for (int32_t j : c.fixed) ub[j] = 0.0;
      std::vector<int32_t> mark(n, 0);
      for (int32_t j : c.mark) mark[j] = 1;
      std::vector<int32_t> list(n, -1);
      list[0] = 4;  // an entry before the cover stays
      int32_t count = 1;
      uint64_t rng = seed;
      workctr wc;
      workctrinit(&wc, 0);
      ASSERT_EQ(heurprodcover(env, &rng, n, lb.data(), ub.data(), static_cast<int32_t>(c.a.size()),
                              c.a.data(), c.b.data(), mark.data(), &count, list.data(), &wc),
                0);
      EXPECT_EQ(list[0], 4);
      std::vector<int32_t> cover(list.begin() + 1, list.begin() + count);
      std::sort(cover.begin(), cover.end());
      EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), cover), c.allowed.end())
          << "seed " << seed << " cover size " << cover.size();
      for (int32_t j : cover) EXPECT_EQ(mark[j], 1);
    }
  }
  // Both columns of a single term are chosen, depending on the seed.
  std::vector<int> seen(2, 0);
  for (uint64_t seed = 1; seed <= 32; ++seed) {
    const int32_t a[1] = {0}, b[1] = {1};
    const double lb[2] = {0, 0}, ub[2] = {1, 1};
    int32_t list[2];
    int32_t count = 0;
    uint64_t rng = seed;
    workctr wc;
    workctrinit(&wc, 0);
    ASSERT_EQ(heurprodcover(env, &rng, 2, lb, ub, 1, a, b, nullptr, &count, list, &wc), 0);
    ASSERT_EQ(count, 1);
    ++seen[list[0]];
  }
  EXPECT_GT(seen[0], 0);
  EXPECT_GT(seen[1], 0);
}

// The product terms of a quadratically constrained model (x0 x1 + x2^2 <= 4 over four integer
// columns in [0, 3]): the columns that linearise it are a cover of its terms, and fixing them at
// the LP values (rounded) passes over a column of no term. The domain is a linear search's over
// the same columns: the search itself takes no quadratic constraints.
TEST_F(HeurLpDive, CoverColumnsAreFixedAtTheLpValues) {
  miptest::mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(-1, 0, 3, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 10.0});
  workctr wc;
  mipsearch *s = setup(d, &wc);
  ASSERT_NE(s, nullptr);
  ZLVmodel *q = build(d);
  const int qr[2] = {0, 2}, qc[2] = {1, 2};
  const double qv[2] = {1.0, 1.0};
  ASSERT_EQ(ZLVaddqconstr(q, 0, nullptr, nullptr, 2, qr, qc, qv, '<', 4.0, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(q), 0);
  for (uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    propdomain *dom = domain(s, &wc);
    ASSERT_NE(dom, nullptr);
    uint64_t rng = seed;
    std::vector<int32_t> list(4, -1);
    int32_t count = 0;
    ASSERT_EQ(heurnlcols(q, dom, &rng, &count, list.data(), &wc), 0);
    std::vector<int32_t> cover(list.begin(), list.begin() + count);
    std::sort(cover.begin(), cover.end());
    EXPECT_TRUE(cover == std::vector<int32_t>({0, 2}) || cover == std::vector<int32_t>({1, 2}));
    // Fixing: column 3 is in no term and stays free.
    const double x[4] = {1.4, 0.6, 1.5, 2.0};
    const int32_t order[3] = {3, 0, 2};
    const char vtype[4] = {'I', 'I', 'I', 'I'};
    EXPECT_EQ(heurfixtolp(q, vtype, x, dom, 3, order, 4, &wc), 2);
    EXPECT_EQ(dom->lb[0], 1.0);
    EXPECT_EQ(dom->ub[0], 1.0);
    EXPECT_EQ(dom->lb[2], 2.0);
    EXPECT_EQ(dom->ub[2], 2.0);
    EXPECT_EQ(dom->lb[3], 0.0);
    EXPECT_EQ(dom->ub[3], 3.0);
    // With x0 fixed, x1 shares its only term with a fixed column: nothing to fix.
    const int32_t one[1] = {1};
    EXPECT_EQ(heurfixtolp(q, vtype, x, dom, 1, one, 4, &wc), 0);
    EXPECT_EQ(dom->ub[1], 3.0);
    propdomfree(env, &dom);
  }
  mipfree(env, &s);
}

// Function rows x1 = exp(x0), x0 = exp(x2), x3 = log(x1) over four continuous columns in
// [-1, 3]: the columns that linearise them are the three arguments, the results of more rows
// first (x0 and x1 are the result of one row each, x2 of none); fixing an argument puts it at
// its LP value clamped into its function's domain (x1 at -0.5 goes to 0, the logarithm's
// edge), and a column that is no argument and in no quadratic term stays free.
TEST_F(HeurLpDive, FunctionRowArgumentsAreListedAndFixedInTheirDomains) {
  miptest::mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(0, -1, 3, 'C');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 10.0});
  workctr wc;
  mipsearch *s = setup(d, &wc);
  ASSERT_NE(s, nullptr);
  ZLVmodel *q = build(d);
  ASSERT_EQ(nlrowaddv(q, nullptr, NLF_EXP, '=', 1, 0, 0.0), 0);
  ASSERT_EQ(nlrowaddv(q, nullptr, NLF_EXP, '=', 0, 2, 0.0), 0);
  ASSERT_EQ(nlrowaddv(q, nullptr, NLF_LOG, '=', 3, 1, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(q), 0);
  propdomain *dom = domain(s, &wc);
  ASSERT_NE(dom, nullptr);
  uint64_t rng = 1;
  std::vector<int32_t> list(4, -1);
  int32_t count = 0;
  ASSERT_EQ(heurnlcols(q, dom, &rng, &count, list.data(), &wc), 0);
  ASSERT_EQ(count, 3);
  EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + 3), std::vector<int32_t>({0, 1, 2}));
  const double x[4] = {0.5, -0.5, 0.7, 1.0};
  const char vtype[4] = {'C', 'C', 'C', 'C'};
  const int32_t order[2] = {3, 1};
  EXPECT_EQ(heurfixtolp(q, vtype, x, dom, 2, order, 4, &wc), 1);
  EXPECT_EQ(dom->lb[1], dom->ub[1]);
  EXPECT_GE(dom->lb[1], 0.0);
  EXPECT_LE(dom->lb[1], 1e-6);
  EXPECT_EQ(dom->lb[3], -1.0);
  EXPECT_EQ(dom->ub[3], 3.0);
  propdomfree(env, &dom);
  mipfree(env, &s);
}

TEST_F(HeurLpDive, UndercoverNodeLimit) {
  struct nodecase {
    int given;
    double want;
  };
  const std::vector<nodecase> cases = {{500, 2000}, {100, 100}, {2000, 2000}, {0, 0}, {501, 501}};
  for (const nodecase &c : cases) {
    ZLVenv *e = nullptr;
    ASSERT_EQ(ZLVemptyenv(&e), 0);
    ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(e), 0);
    ASSERT_EQ(ZLVsetintparam(e, "SubMIPNodes", c.given), 0);
    EXPECT_EQ(heurundercovernodes(e), c.want) << c.given;
    // The environment keeps what the user set.
    int now = -1;
    ASSERT_EQ(ZLVgetintparam(e, "SubMIPNodes", &now), 0);
    EXPECT_EQ(now, c.given);
    ZLVfreeenv(e);
  }
}

// --- Whole dives from a solved node LP. ---

// The node of the search with its LP solved over the search's bounds (not the root: nothing is
// reported), in a node-LP context of its own.
struct solvednode {
  ZLVenv *env;
  nodelpctx *ctx = nullptr;
  mipnode *node = nullptr;
  ~solvednode() {
    nodelpctxfree(env, &ctx);
    if (node != nullptr) noderelease(env, node, nullptr, NODE_GONE);
  }
};

int solvenode(mipsearch *s, solvednode &sn, workctr *wc) {
  int rc = nodelpctxnew(s, &sn.ctx);
  if (rc == 0) rc = nodecreate(nullptr, s, &sn.node);
  if (rc == 0) rc = noderelease(mipenv(s), sn.node, nullptr, NODE_ACTIVE);
  if (rc != 0) return rc;
  const int32_t n = s->prob.n;
  return mipsolvenodelp(sn.node, sn.ctx, mipcurlb(s), mipcurub(s), 0, wc, mipcurub(s) + n);
}

double enumeratedbest(const miptest::mipdef &d) {
  double best = 1e100;
  for (const auto &pt : miptest::feasiblepoints(d))
    best = std::min(best, miptest::pointobjective(d, pt));
  return best;
}

TEST_F(HeurLpDive, NodeWithoutLpReturnsAtOnce) {
  const miptest::mipdef d = miptest::smallbinaries();
  workctr wc;
  mipsearch *s = setup(d, &wc);
  ASSERT_NE(s, nullptr);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  for (int32_t slot : {19, 20, 21}) {
    double obj = 0.0;
    EXPECT_EQ(
        heurlpdive(node, s->workers[0], nullptr, &mipheurstats(s), slot, &obj, 1e100, nullptr, &wc),
        0);
    EXPECT_EQ(obj, 1e100);
  }
  double obj = 0.0;
  EXPECT_EQ(heurundercover(node, s->workers[0], nullptr, &obj, &wc, 1e100, nullptr), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(miphassol(s), 0);
  noderelease(env, node, nullptr, NODE_GONE);
  mipfree(env, &s);
}

// A quadratic objective alone leaves nothing to cover: undercover returns at once, with the
// node's LP solved.
TEST_F(HeurLpDive, UndercoverNeedsQuadraticConstraints) {
  miptest::mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(-1, 0, 2, 'I');
  d.rows.push_back({{{0, 2.0}, {1, 2.0}, {2, 1.0}}, '<', 3.0});
  ZLVmodel *m = build(d);
  const int qr[1] = {0}, qc[1] = {0};
  const double qv[1] = {1.0};
  ASSERT_EQ(ZLVaddqpterms(m, 1, qr, qc, qv), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  workctr wc;
  mipsearch *s = setupmodel(m, &wc);
  ASSERT_NE(s, nullptr);
  {
    solvednode sn{env};
    ASSERT_EQ(solvenode(s, sn, &wc), 0);
    ASSERT_NE(sn.node->data->lp->x, nullptr);
    double obj = 0.0;
    EXPECT_EQ(heurundercover(sn.node, s->workers[0], sn.ctx, &obj, &wc, 1e100, nullptr), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(miphassol(s), 0);
  }
  mipfree(env, &s);
}

// The table reaches the dive for its three slots and undercover for 51.
TEST_F(HeurLpDive, TableRows) {
  for (int32_t id : {19, 20, 21}) {
    const heurrow *r = heurlookup(id);
    ASSERT_NE(r, nullptr) << id;
    EXPECT_EQ(r->entry, &heurlpdiveentry);
  }
  const heurrow *r = heurlookup(51);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->entry, &heurundercoverentry);
}

// The row steps at the node LP point of three binaries with costs -3, -2, -1 (the LP takes
// x0 first) in one row. A loose row x0 + x1 + x2 <= 2 is made unviolable by one unit move (the
// column nearest to its move value 0, x2, goes to 0); a tight packing row x0 + x1 + x2 <= 1 has
// its LP column x0 moved to its upper bound, which fixes the others through propagation. The
// unviolable-row step passes over the packing row (one unit does not cover its excess) and the
// tight-row step over the loose row (one move from the lower bounds does not reach it).
TEST_F(HeurLpDive, RowStepsMoveTheNearestColumn) {
  struct rowcase {
    const char *name;
    double rhs;
    bool tight;
    std::vector<double> lb, ub;
  };
  const std::vector<rowcase> cases = {
      {"unviolable, loose row", 2.0, false, {0, 0, 0}, {1, 1, 0}},
      {"unviolable, packing row", 1.0, false, {0, 0, 0}, {1, 1, 1}},
      {"tight, packing row", 1.0, true, {1, 0, 0}, {1, 0, 0}},
      {"tight, loose row", 2.0, true, {0, 0, 0}, {1, 1, 1}},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    miptest::mipdef d;
    d.addcol(-3, 0, 1, 'B');
    d.addcol(-2, 0, 1, 'B');
    d.addcol(-1, 0, 1, 'B');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', c.rhs});
    workctr wc;
    mipsearch *s = setup(d, &wc);
    ASSERT_NE(s, nullptr);
    {
      solvednode sn{env};
      ASSERT_EQ(solvenode(s, sn, &wc), 0);
      ASSERT_NE(sn.node->data->lp, nullptr);
      ASSERT_NE(sn.node->data->lp->x, nullptr);
      propdomain *dom = domain(s, &wc);
      ASSERT_NE(dom, nullptr);
      uint64_t rng = 99;
      const int rc = c.tight ? heurlpdivetight(sn.node, dom, &rng, 3, &wc)
                             : heurlpdiverows(sn.node, dom, &rng, 3, &wc);
      EXPECT_EQ(rc, 0);
      for (int32_t j = 0; j < 3; ++j) {
        EXPECT_EQ(dom->lb[j], c.lb[j]) << j;
        EXPECT_EQ(dom->ub[j], c.ub[j]) << j;
      }
      propdomfree(env, &dom);
    }
    mipfree(env, &s);
  }
}

// A first LP that is integral: its point is submitted and nothing else runs.
TEST_F(HeurLpDive, IntegralFirstLpIsSubmitted) {
  // min -x0 - x1 - x2 with x0 + x1 <= 1, x2 <= 1: integral vertices only (objective -2).
  miptest::mipdef d;
  for (int j = 0; j < 3; ++j) d.addcol(-1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  d.rows.push_back({{{2, 1.0}}, '<', 1.0});
  workctr wc;
  mipsearch *s = setup(d, &wc);
  ASSERT_NE(s, nullptr);
  {
    solvednode sn{env};
    ASSERT_EQ(solvenode(s, sn, &wc), 0);
    double obj = 0.0;
    const double limits = mipheurstats(s).lpdivelimits;
    ASSERT_EQ(
        heurlpdive(sn.node, s->workers[0], sn.ctx, &mipheurstats(s), 20, &obj, 1e100, nullptr, &wc),
        0);
    EXPECT_NEAR(obj, -2.0, 1e-9);
    ASSERT_EQ(miphassol(s), 1);
    EXPECT_NEAR(mipbestsolobj(s), -2.0, 1e-9);
    EXPECT_EQ(mipheurstats(s).lpdivelimits, limits);
  }
  mipfree(env, &s);
}

// Seeded tiny MIPs: the dives of the three slots from the node LP of the search's bounds. Every
// incumbent is a feasible point of the model, no better than the enumerated optimum, and what a
// dive reports is what the search stored.
TEST_F(HeurLpDive, DivesFindOnlyFeasiblePoints) {
  int found = 0;
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    const miptest::mipdef d =
        seed % 2 == 0 ? miptest::randommip(gen, 8, 5, 2) : miptest::widemip(gen);
    const double best = enumeratedbest(d);
    workctr wc;
    mipsearch *s = setup(d, &wc);
    ASSERT_NE(s, nullptr);
    {
      solvednode sn{env};
      ASSERT_EQ(solvenode(s, sn, &wc), 0);
      const int32_t st = sn.node->data->status;
      for (int32_t slot : {19, 20, 21}) {
        double obj = 0.0;
        uint64_t rng = seed * 31u + slot;
        ASSERT_EQ(heurlpdive(sn.node, s->workers[0], sn.ctx, &mipheurstats(s), slot, &obj, 1e100,
                             &rng, &wc),
                  0);
        mipheurstats(s).calls[slot] += 1.0;
        if (st != NODE_BRANCH && st != NODE_LEAF) {
          EXPECT_EQ(obj, 1e100);
        }
        if (obj < 1e100) {
          ++found;
          ASSERT_EQ(miphassol(s), 1);
          EXPECT_GE(obj, best - 1e-6);
          EXPECT_LE(mipbestsolobj(s), obj + 1e-9);
        }
        if (miphassol(s) != 0) {
          const double *x = mipincumbentx(s);
          const std::vector<double> pt(x, x + d.obj.size());
          EXPECT_TRUE(miptest::feasible(d, pt));
          for (size_t j = 0; j < pt.size(); ++j) {
            EXPECT_EQ(pt[j], std::round(pt[j])) << j;
            EXPECT_GE(pt[j], d.lb[j]);
            EXPECT_LE(pt[j], d.ub[j]);
          }
          EXPECT_GE(mipbestsolobj(s), best - 1e-6);
        }
      }
    }
    mipfree(env, &s);
  }
  // The dives found points on a good share of the models.
  EXPECT_GE(found, 10);
}

// The same seed gives the same dive: objectives and incumbents agree between two searches of
// the same model at one thread.
TEST_F(HeurLpDive, DivesAreDeterministic) {
  for (unsigned seed = 3; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    const miptest::mipdef d = miptest::widemip(gen);
    std::vector<std::vector<double>> runs[2];
    for (int run = 0; run < 2; ++run) {
      workctr wc;
      mipsearch *s = setup(d, &wc);
      ASSERT_NE(s, nullptr);
      {
        solvednode sn{env};
        ASSERT_EQ(solvenode(s, sn, &wc), 0);
        for (int32_t slot : {19, 20, 21}) {
          double obj = 0.0;
          ASSERT_EQ(heurlpdive(sn.node, s->workers[0], sn.ctx, &mipheurstats(s), slot, &obj, 1e100,
                               nullptr, &wc),
                    0);
          std::vector<double> rec = {obj};
          if (miphassol(s) != 0) {
            const double *x = mipincumbentx(s);
            rec.insert(rec.end(), x, x + d.obj.size());
          }
          runs[run].push_back(rec);
        }
      }
      mipfree(env, &s);
    }
    EXPECT_EQ(runs[0], runs[1]);
  }
}

// Bytes in use by the environment's master, the calling thread's pending delta published.
int64_t inuse(ZLVenv *e) {
  ZLVenv *master = e->master != nullptr ? e->master : e;
  memusageflush(master, threadmemrec(master));
  return master->mem.inuse;
}

// The dive gives back everything it allocated on its early exits: a domain that cannot
// propagate within its budget, and a node whose bounds cross.
TEST_F(HeurLpDive, DiveReleasesEverythingOnEveryExit) {
  std::mt19937 gen(5);
  const miptest::mipdef d = miptest::widemip(gen);
  workctr wc;
  ZLVmodel *m = nullptr;
  mipsearch *s = setup(d, &wc, &m);
  ASSERT_NE(s, nullptr);
  {
    solvednode sn{env};
    ASSERT_EQ(solvenode(s, sn, &wc), 0);
    ASSERT_EQ(sn.node->data->status, NODE_BRANCH);
    // Counting is on: an allocation shows.
    const int64_t before = inuse(env);
    void *probe = envmalloc(mipenv(s), 1 << 20);
    ASSERT_NE(probe, nullptr);
    EXPECT_GE(inuse(env), before + (1 << 20));
    envfree(mipenv(s), probe);
    struct exitcase {
      const char *name;
      double budget;
      bool crossing;
    };
    const std::vector<exitcase> cases = {
        {"no budget", 0.0, false},
        {"crossing node bounds", 1e100, true},
    };
    for (const exitcase &c : cases) {
      SCOPED_TRACE(c.name);
      const int32_t n = s->prob.n;
      std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n), ub(mipcurub(s), mipcurub(s) + n);
      if (c.crossing) lb[0] = ub[0] + 1.0;
      ASSERT_EQ(nodesetlocalbds(env, sn.node, n, lb.data(), ub.data()), 0);
      const int64_t at = inuse(env);
      double obj = 0.0;
      ASSERT_EQ(heurlpdive(sn.node, s->workers[0], sn.ctx, &mipheurstats(s), 19, &obj, c.budget,
                           nullptr, &wc),
                0);
      EXPECT_EQ(obj, 1e100);
      EXPECT_EQ(inuse(env), at);
      ASSERT_EQ(nodesetlocalbds(env, sn.node, 0, nullptr, nullptr), 0);
    }
  }
  mipfree(env, &s);
}

}  // namespace
