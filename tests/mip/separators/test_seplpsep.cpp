// Lift-and-project cuts: the membership LP's column bounds for a candidate, and on seeded tiny
// models at their root LP point no cut cuts off an integer-feasible point; solves with the cuts
// on agree with enumeration.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "searchenv.h"
#include "sepnode.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/mip.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/seplpsep.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class LiftProject : public miptest::SearchEnv {};

TEST(LiftProjectBounds, ColumnsOfTheMembershipLp) {
  struct tcase {
    double v, l, u, f0;
    double lower, upper;
    int32_t flags;
  };
  const double inf = 1e30;
  const std::vector<tcase> cases = {
      {0.25, 0, 1, 0.25, 0, 1, 2},   // a binary candidate keeps [0, 1]
      {1, 0, 4, 0.5, 0, 2, 0},       // the upper bound falls to l + (v - l) / f0
      {3, 0, 4, 0.5, 2, 4, 3},       // the lower bound rises to u + (v - u) / f0
      {2, 0, 4, 0.5, 0, 4, 2},       // both at their bounds
      {1, 0, inf, 0.5, 0, 2, 0},     // no finite upper bound: only the upper side moves
      {1, -inf, inf, 0.5, -inf, inf, 0},  // free column stays free
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.v);
    double lo = 0, up = 0;
    int32_t fl = -1;
    lpsepcolbounds(c.v, c.l, c.u, c.f0, inf, &lo, &up, &fl);
    EXPECT_DOUBLE_EQ(lo, c.lower);
    EXPECT_DOUBLE_EQ(up, c.upper);
    EXPECT_EQ(fl, c.flags);
  }
}

// The bound each entry of the combined row is measured from, by its coefficient's sign and the
// membership LP's flags of the candidate (1: lower bound raised, 2: upper bound kept).
TEST(LiftProjectBounds, BoundChoiceOfTheCombinedRow) {
  struct tcase {
    double t;
    int32_t flags;
    int32_t choice;
  };
  const std::vector<tcase> cases = {
      {2.0, 0, -1}, {2.0, 1, -2}, {2.0, 2, -1}, {2.0, 3, -2},
      {-2.0, 0, -1}, {-2.0, 1, -1}, {-2.0, 2, -2}, {-2.0, 3, -2},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.t * 10 + c.flags);
    EXPECT_EQ(lpsepboundchoice(c.t, c.flags), c.choice);
  }
}

// The simplex of the next membership LP solve from the statistics of the solves before it.
TEST(LiftProjectBounds, MethodFromTheSolveStatistics) {
  struct tcase {
    const char *name;
    int32_t method, pos;
    lpsepstats st;
    int32_t want;
  };
  const std::vector<tcase> cases = {
      // 11 iterations over positions 0 and 1 average 5 by integer division: no change.
      {"average of 5.5 keeps the method", 1, 1, {0, 0, 1, 11}, 1},
      {"average of 6 without primal solves takes the primal", 1, 1, {0, 0, 1, 12}, 0},
      {"few dual solves, primal long: dual", 0, 2, {2, 30, 1, 10}, 1},
      {"few dual solves, dual not shorter in all: primal", 1, 2, {2, 30, 3, 40}, 0},
      {"ten of each, primal 7 per solve, dual 6: dual", 0, 20, {10, 79, 10, 69}, 1},
      {"ten of each, primal 6 per solve, dual 7: primal", 1, 20, {10, 69, 10, 79}, 0},
      {"ten of each, tie by integer division: dual", 0, 20, {10, 75, 10, 79}, 1},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lpsepmethod(c.method, c.pos, c.st), c.want);
  }
}

// The classes of a membership LP optimum: 1 passes, 0.995 only prunes, 0.5 gives a cut.
TEST(LiftProjectBounds, ClassesOfTheOptimum) {
  struct tcase {
    double z;
    bool usable, fractional;
  };
  const std::vector<tcase> cases = {{1.0, false, false}, {1.5, false, false}, {0.995, true, false},
                                    {0.01, true, false}, {0.5, true, true},   {0.02, true, true}};
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.z);
    bool usable = true, fractional = true;
    lpsepresultclass(c.z, &usable, &fractional);
    EXPECT_EQ(usable, c.usable);
    EXPECT_EQ(fractional, c.fractional);
  }
}

// The split test on the candidate's value (beta + tau) / a.
TEST(LiftProjectBounds, SplitTestOnTheCandidatesValue) {
  struct tcase {
    double beta, tau, a;
    bool cut;
  };
  const std::vector<tcase> cases = {
      {2.5, 0.0, 1.0, true},       // value 2.5
      {2.5, -0.5, 1.0, false},     // value 2: integral
      {2.5, -0.4995, 1.0, false},  // within 0.001 of 2
      {2.5, -0.498, 1.0, true},    // 0.002 away
      {1.7, 0.0, 1.05, true},      // a near 1 divides: 1.619...
      {2.1, 0.0, 1.05, false},     // exactly 2
      {1.5, 0.0, 1.2, false},      // a too far from 1
      {1.5, 0.0, 0.85, false},
      {1.5, 0.3, 0.95, true},      // 1.894...
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.beta + c.tau);
    EXPECT_EQ(lpsepsplittest(c.beta, c.tau, c.a), c.cut);
  }
}

// Seeded models at their root LP point, with and without variable upper bounds (the
// continuous columns enumerated at their integer values): every cut and bound change keeps
// every enumerated point.
TEST_F(LiftProject, CutsKeepEveryFeasiblePoint) {
  for (const bool vubs : {false, true}) {
    SCOPED_TRACE(vubs);
    std::mt19937 rng(vubs ? 7717 : 6131);
    int32_t total = 0;
    int32_t tried = 0;
    for (int trial = 0; trial < 300; ++trial) {
      SCOPED_TRACE(trial);
      const miptest::mipdef s = septest::knapmodel(rng, vubs);
      const auto points = miptest::feasiblepoints(s);
      if (points.empty()) continue;
      mipsearch *search = setupsearch(s);
      nodelpctx *ctx = nullptr;
      ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
      ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
      if (miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
        const std::vector<double> x = miptest::solution(ctx->lp);
        std::vector<int32_t> cand;
        for (size_t j = 0; j < x.size(); ++j) {
          if (std::fabs(x[j] - std::round(x[j])) > 1e-6) cand.push_back(static_cast<int32_t>(j));
        }
        tried += cand.size() >= 5 ? 1 : 0;
        lpsepnode node;
        // Every third model hands the columns over as a given list, least fractional first.
        node.given = trial % 3 == 2 ? 1 : 0;
        if (node.given != 0) {
          std::sort(cand.begin(), cand.end(), [&](int32_t a, int32_t b) {
            return std::fabs(x[a] - std::round(x[a])) < std::fabs(x[b] - std::round(x[b]));
          });
        }
        node.cand = cand.data();
        node.ncand = static_cast<int32_t>(cand.size());
        node.lpval = miptest::dblattr(ctx->lp, "ObjVal");
        node.isroot = 1;
        int32_t count = 0;
        ASSERT_EQ(seplpsepat(node, ctx, x.data(), trial % 2 == 0 ? 2 : 1, &count, &wc), 0);
        total += count;
        ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(search->pool, points, 1e-7));
        ASSERT_NO_FATAL_FAILURE(miptest::expectboundskeep(search, points));
        for (int32_t k = 0; k < search->pool->stored.count; ++k) {
          EXPECT_EQ(search->pool->stored.cuts[k]->type, 28);
        }
      }
      nodelpctxfree(env, &ctx);
    }
    EXPECT_GT(tried, 50);
    EXPECT_GT(total, 50);
  }
}

// The separator's preconditions: a model whose root point gives cuts gives none when the point
// leaves a bound by more than 100 FeasibilityTol or fewer than five candidates are left (also a
// given list of four fractional columns padded with integral ones), or when the separator's
// work so far (its stopwatch, which runs during the call as in the cut sweep) leaves it no
// budget; and a model of two columns gives none. Its stopwatch started late in the solve with
// no work before still leaves the whole budget.
TEST_F(LiftProject, PreconditionsGiveNoCut) {
  std::mt19937 rng(6131);
  for (int trial = 0; trial < 300; ++trial) {
    const miptest::mipdef s = septest::knapmodel(rng);
    enum { ASIS, OUTSIDE, FOUR, GIVENFOUR, SPENT, LATE, DONE };
    int32_t found[DONE] = {0, 0, 0, 0, 0, 0};
    for (int variant = ASIS; variant < DONE; ++variant) {
      mipsearch *search = setupsearch(s);
      nodelpctx *ctx = nullptr;
      ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
      ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
      if (miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
        std::vector<double> x = miptest::solution(ctx->lp);
        std::vector<int32_t> cand;
        for (size_t j = 0; j < x.size(); ++j) {
          if (std::fabs(x[j] - std::round(x[j])) > 0.01) cand.push_back(static_cast<int32_t>(j));
        }
        if (variant == OUTSIDE) x[0] = s.ub[0] + 1e-3;
        if ((variant == FOUR || variant == GIVENFOUR) && cand.size() > 4) cand.resize(4);
        lpsepnode node;
        if (variant == GIVENFOUR) {
          node.given = 1;
          for (size_t j = 0; j < x.size(); ++j) {
            if (std::fabs(x[j] - std::round(x[j])) < 0.01) cand.push_back(static_cast<int32_t>(j));
          }
        }
        node.cand = cand.data();
        node.ncand = static_cast<int32_t>(cand.size());
        node.lpval = miptest::dblattr(ctx->lp, "ObjVal");
        stopwatch *slot = &search->ctr.watch[MIPSW_SEPSLOT + SEPSLOT_LIFTPROJECT];
        if (variant == SPENT || variant == LATE) {
          if (variant == SPENT) slot->work = 1e12;
          wc.work += 5e12;
          swresume(slot, &wc.work);
        }
        ASSERT_EQ(seplpsepat(node, ctx, x.data(), 2, &found[variant], &wc), 0);
        if (slot->running != 0) swstopat(slot, &wc.work);
      }
      nodelpctxfree(env, &ctx);
    }
    if (found[ASIS] == 0) continue;
    EXPECT_EQ(found[OUTSIDE], 0);
    EXPECT_EQ(found[FOUR], 0);
    EXPECT_EQ(found[GIVENFOUR], 0);
    EXPECT_EQ(found[SPENT], 0);
    EXPECT_GT(found[LATE], 0);
    miptest::mipdef two;
    two.addcol(-1, 0, 1, 'B');
    two.addcol(-1, 0, 1, 'B');
    two.rows.push_back({{{0, 2}, {1, 2}}, '<', 3});
    mipsearch *search = setupsearch(two);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
    const std::vector<double> x = miptest::solution(ctx->lp);
    const std::vector<int32_t> cand = {0, 1};
    lpsepnode node;
    node.cand = cand.data();
    node.ncand = 2;
    int32_t count = 0;
    ASSERT_EQ(seplpsepat(node, ctx, x.data(), 2, &count, &wc), 0);
    EXPECT_EQ(count, 0);
    nodelpctxfree(env, &ctx);
    return;
  }
  FAIL() << "no model gave a cut";
}

TEST_F(LiftProject, SolvesWithTheCutsMatchEnumeration) {
  std::mt19937 rng(5);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = septest::knapmodel(rng);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    // Level 1 takes the columns the Gomory separator hands over; level 2 chooses its own.
    ASSERT_EQ(ZLVsetintparam(e, "LiftProjectCuts", trial % 2 == 0 ? 2 : 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", (trial / 2) % 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, s, points));
  }
}

}  // namespace
