// OBBT's proof rows: the row arithmetic, the keeping rules, the derivation for a better cutoff,
// and soundness at nodes against enumeration (a domain that propagates the proof rows under a
// node's bounds keeps every feasible point of the node that the search still looks for).
#include <gtest/gtest.h>

#include <random>

#include "enumerate.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/propagate/obbtproof.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class ObbtProof : public miptest::MipEnv {
 protected:
  mipsearch *setup(ZLVmodel *m, int level) {
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "OBBT", level), 0);
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }
  workctr wc;
};

TEST(BndRowScaleDrop, ScalesAndMovesSmallTermsToTheRightHandSide) {
  const double lb[] = {0, -2, 1, -1e30};
  const double ub[] = {5, 3, 4, 1e30};
  struct dropcase {
    const char *what;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    std::vector<int32_t> indafter;
    std::vector<double> valafter;
    double rhsafter;
  };
  const std::vector<dropcase> cases = {
      {"a short row is not scaled up", {0, 1}, {0.6, 0.0}, 2.0, {0}, {0.6}, 2.0},
      {"norm 5 divides the row", {0, 1}, {3.0, 4.0}, 10.0, {0, 1}, {0.6, 0.8}, 2.0},
      // 1e-5 * x2 >= 1e-5 * 1 (its lower bound); -1e-5 * x1 >= -1e-5 * 3 (its upper bound);
      // the norm sqrt(1 + 2e-10) divides everything first.
      {"small terms move over at the bound that keeps the row valid",
       {0, 2, 1},
       {1.0, 1e-5, -1e-5},
       7.0,
       {0},
       {1.0 / std::sqrt(1.0 + 2e-10)},
       (7.0 - 1e-5 + 3e-5) / std::sqrt(1.0 + 2e-10)},
      {"a small term over an infinite bound empties the row",
       {0, 3},
       {1.0, 1e-6},
       1.0,
       {},
       {},
       0.0},
  };
  for (const dropcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> ind = c.ind;
    std::vector<double> val = c.val;
    int32_t len = static_cast<int32_t>(ind.size());
    double rhs = c.rhs;
    bndrowscaledrop(ind.data(), val.data(), &len, &rhs, lb, ub, 1e-4, nullptr);
    ASSERT_EQ(len, static_cast<int32_t>(c.indafter.size()));
    for (int32_t k = 0; k < len; ++k) {
      EXPECT_EQ(ind[k], c.indafter[k]);
      EXPECT_NEAR(val[k], c.valafter[k], 1e-15);
    }
    EXPECT_NEAR(rhs, c.rhsafter, 1e-12);
  }
}

// x0 + x1 + x2 + x3 <= 10 over [0, 10] each (integers), eight columns in all.
miptest::mipdef fourbyeight() {
  miptest::mipdef s;
  for (int j = 0; j < 8; ++j) s.addcol(j < 4 ? -1 : 1, 0, 10, 'I');
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}, '<', 10.0});
  return s;
}

TEST_F(ObbtProof, KeepsOnlyProofsThatCanServe) {
  ZLVmodel *m = build(fourbyeight());
  mipsearch *search = setup(m, 2);
  ASSERT_NE(search, nullptr);
  struct keepcase {
    const char *what;
    std::vector<int32_t> ind;
    std::vector<double> val;
    double rhs;
    int32_t col;
    int32_t level;
    double gamma;
    bool kept;
  };
  const std::vector<keepcase> cases = {
      {"a proof over two columns", {0, 1}, {1.0, 1.0}, 7.0, 0, 2, 0.0, true},
      {"dense below level 3", {0, 1, 2}, {1.0, 1.0, 1.0}, 7.0, 0, 2, 0.0, false},
      {"dense at level 3", {0, 1, 2}, {1.0, 1.0, 1.0}, 7.0, 0, 3, 0.0, true},
      {"no entry above 0.001", {0, 1}, {1e-4, 1e-4}, 1e-3, 0, 2, 0.0, false},
      {"an entry above 1e8", {0, 1}, {2e8, 1.0}, 7.0, 0, 2, 0.0, false},
      {"strengthening leaves the column out", {0, 1}, {1.0, 1.0}, 25.0, 0, 2, 0.0, false},
  };
  int32_t expected = 0;
  for (const keepcase &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> ind = c.ind;
    std::vector<double> val = c.val;
    ASSERT_EQ(obbtproofkeep(search, static_cast<int32_t>(ind.size()), ind.data(), val.data(), c.rhs,
                            c.col, 1e100, c.gamma, c.level, &wc),
              0);
    expected += c.kept ? 1 : 0;
    EXPECT_EQ(obbtproofcount(search->obbtproofs), expected);
  }
  mipfree(env, &search);
}

// A proof that used the cutoff row (gamma 2 at cutoff 10) is kept raw and flagged; when the
// cutoff falls to 7 it is derived again with rhs lowered by gamma * 3, and the unflagged row
// stays as it was.
TEST_F(ObbtProof, FlaggedRowsFollowABetterCutoff) {
  ZLVmodel *m = build(fourbyeight());
  mipsearch *search = setup(m, 2);
  ASSERT_NE(search, nullptr);
  std::vector<int32_t> ind = {0, 4};
  std::vector<double> val = {1.0, -1.0};
  ASSERT_EQ(obbtproofkeep(search, 2, ind.data(), val.data(), 3.0, 0, 1e100, 0.0, 2, &wc), 0);
  ind = {1, 5};
  val = {2.0, -1.0};
  // beta = 8 at cutoff 10 with gamma 2: the raw rhs is 8 - 20 = -12.
  ASSERT_EQ(obbtproofkeep(search, 2, ind.data(), val.data(), 8.0, 1, 10.0, 2.0, 2, &wc), 0);
  const obbtproofset *set = search->obbtproofs;
  ASSERT_EQ(obbtproofcount(set), 2);
  EXPECT_EQ(set->cutoff[0], 1e100);
  EXPECT_EQ(set->cutoff[1], 10.0);
  const double rhs0 = set->rhs[0];
  const double rhs1 = set->rhs[1];
  // No better cutoff yet: nothing changes.
  search->store->cutoff.store(10.0);
  ASSERT_EQ(obbtproofrefresh(env, search, &wc), 0);
  ASSERT_EQ(obbtproofcount(set), 2);
  search->store->cutoff.store(7.0);
  ASSERT_EQ(obbtproofrefresh(env, search, &wc), 0);
  ASSERT_EQ(obbtproofcount(set), 3);
  EXPECT_EQ(set->removed[0], 0);
  EXPECT_EQ(set->removed[1], 1);
  EXPECT_EQ(set->removed[2], 0);
  EXPECT_EQ(set->rhs[0], rhs0);
  EXPECT_EQ(set->cutoff[2], 7.0);
  // Both rows are scaled the same way (same coefficients): the rhs falls by 6 / norm.
  EXPECT_NEAR(set->rhs[2], rhs1 - 6.0 / std::sqrt(5.0), 1e-12);
  // The removed row is no longer in the column incidence.
  for (int32_t j = 0; j < 8; ++j) {
    for (int64_t q = set->colbeg[j]; q < set->colbeg[j + 1]; ++q) EXPECT_NE(set->collist[q], 1);
  }
  mipfree(env, &search);
}

// Points of interest inside the box [lo, up] that the propagated domain excludes; a domain
// found infeasible excludes them all.
int excluded(const propdomain *dom, const std::vector<std::vector<double>> &points,
             const std::vector<double> &lo, const std::vector<double> &up) {
  int count = 0;
  for (const auto &x : points) {
    bool inbox = true;
    for (size_t j = 0; j < x.size() && inbox; ++j) inbox = x[j] >= lo[j] && x[j] <= up[j];
    if (!inbox) continue;
    bool kept = propdominfeas(dom) == 0;
    for (size_t j = 0; j < x.size() && kept; ++j) {
      kept = x[j] >= dom->lb[j] - 1e-9 && x[j] <= dom->ub[j] + 1e-9;
    }
    count += kept ? 0 : 1;
  }
  return count;
}

// Random models over ten integer columns with a cutoff between the best and the worst feasible
// objective: OBBT at levels 2 and 3 keeps its proofs, and at random nodes (a few columns fixed
// or narrowed) a domain propagating them keeps every feasible point of the node below the
// cutoff. The proofs must also tighten some node beyond what the model's rows give, and the
// same check must catch proof rows made too strong (rhs lowered below a point's activity).
TEST_F(ObbtProof, NodePropagationKeepsEveryPointBelowTheCutoff) {
  std::mt19937 rng(2718);
  int kept = 0, stronger = 0, planted = 0, plantedcaught = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = miptest::widemip(rng);
    const auto all = miptest::feasiblepoints(s);
    if (all.size() < 2) continue;
    std::vector<double> objs;
    for (const auto &x : all) objs.push_back(miptest::pointobjective(s, x));
    std::sort(objs.begin(), objs.end());
    const double cutoff = objs[objs.size() / 2];
    std::vector<std::vector<double>> points;
    for (const auto &x : all) {
      if (miptest::pointobjective(s, x) <= cutoff + 1e-9) points.push_back(x);
    }
    // The wide columns switched, with switched padding, so that OBBT has its candidates.
    const miptest::mipdef ext = miptest::withswitches(s, {0, 1, 2}, 8);
    for (int level = 2; level <= 3; ++level) {
      SCOPED_TRACE(level);
      ZLVmodel *m = build(ext);
      mipsearch *search = setup(m, level);
      ASSERT_NE(search, nullptr);
      search->store->cutoff.store(cutoff);
      int restart = 0;
      ASSERT_EQ(obbtrun(search, nullptr, -MIP_INF, &restart, &wc), 0);
      if (mipincumbentx(search) != nullptr) {
        // OBBT submitted an integral relaxation point: the cutoff is no longer the one set here.
        mipfree(env, &search);
        continue;
      }
      ASSERT_EQ(mipdominfeas(search), 0);
      obbtproofset *set = search->obbtproofs;
      kept += obbtproofcount(set);
      const propdomain *global = search->domain->dom;
      propdomain *with = propdomcreate(env, &search->prob, global->lb, global->ub, &wc);
      propdomain *without = propdomcreate(env, &search->prob, global->lb, global->ub, &wc);
      // A domain that honours no cutoff may use only the rows that need none: it keeps every
      // feasible point, those above the cutoff as well.
      propdomain *plain = propdomcreate(env, &search->prob, global->lb, global->ub, &wc);
      ASSERT_NE(with, nullptr);
      ASSERT_NE(without, nullptr);
      ASSERT_NE(plain, nullptr);
      propdomsetproofs(plain, set);
      std::uniform_int_distribution<int> col(0, 9);
      for (int node = 0; node < 20; ++node) {
        propdomcopy(with, global, &wc);
        propdomcopy(without, global, &wc);
        propdomsetproofs(without, nullptr);
        std::vector<double> lo(global->lb, global->lb + 10), up(global->ub, global->ub + 10);
        for (int t = 0; t < 3; ++t) {
          const int j = col(rng);
          if (lo[j] == up[j]) continue;
          const double v =
              lo[j] + std::uniform_int_distribution<int>(0, static_cast<int>(up[j] - lo[j]))(rng);
          if (rng() % 2 == 0) {
            up[j] = v;
          } else {
            lo[j] = v;
          }
        }
        propdomload(plain, global->lb, global->ub, &wc);
        for (propdomain *d : {with, without, plain}) {
          for (int j = 0; j < 10 && propdominfeas(d) == 0; ++j) {
            propchgboundk(d, j, '>', lo[j], &wc);
            propchgboundk(d, j, '<', up[j], &wc);
          }
          proppropagatek(d, &wc);
        }
        ASSERT_EQ(excluded(with, points, lo, up), 0) << "node " << node;
        ASSERT_EQ(excluded(plain, all, lo, up), 0) << "node " << node;
        bool tighter = propdominfeas(with) != 0 && propdominfeas(without) == 0;
        for (int j = 0; j < 10 && !tighter && propdominfeas(with) == 0; ++j) {
          tighter = with->lb[j] > without->lb[j] || with->ub[j] < without->ub[j];
        }
        stronger += tighter ? 1 : 0;
        // The planted fault: the first proof row's rhs lowered so far that the row excludes
        // points; the same check must notice it at some node. The points give the ten model
        // columns; a switch or padding column of the row takes the global bound at which its
        // term is least, so that every extension of the most active point violates the row.
        if (obbtproofcount(set) > 0 && node == 0) {
          const double saved = set->rhs[0];
          double most = -1e100;
          for (const auto &x : points) {
            double a = 0;
            for (int64_t q = set->beg[0]; q < set->beg[1]; ++q) {
              const int32_t j = set->ind[q];
              const double v = set->val[q];
              if (static_cast<size_t>(j) < x.size()) {
                a += v * x[j];
              } else {
                a += v * (v > 0 ? global->lb[j] : global->ub[j]);
              }
            }
            most = std::max(most, a);
          }
          set->rhs[0] = most - 0.5;
          propdomcopy(with, global, &wc);
          propdomsetproofs(with, nullptr);
          propdomsetproofs(with, set);
          proppropagatek(with, &wc);
          ++planted;
          plantedcaught += excluded(with, points, std::vector<double>(global->lb, global->lb + 10),
                                    std::vector<double>(global->ub, global->ub + 10)) > 0;
          set->rhs[0] = saved;
        }
      }
      propdomfree(env, &with);
      propdomfree(env, &without);
      propdomfree(env, &plain);
      mipfree(env, &search);
    }
  }
  EXPECT_GT(kept, 0);
  EXPECT_GT(stronger, 0);
  EXPECT_GT(planted, 0);
  EXPECT_GT(plantedcaught, 0);
}

// Whole solves that start from the worst feasible point: OBBT's proofs then rest on that point's
// cutoff, and the tree derives them again as better incumbents lower it. Every solve must end
// at the enumerated optimum, also with presolve off (the proofs over the model's own columns).
TEST_F(ObbtProof, TreeKeepsTheOptimumAsTheCutoffFalls) {
  std::mt19937 rng(1618);
  int solved = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = miptest::widemip(rng);
    const auto points = miptest::feasiblepoints(s);
    if (points.size() < 2) continue;
    const auto worst = std::max_element(points.begin(), points.end(), [&](const auto &a, const auto &b) {
      return miptest::pointobjective(s, a) < miptest::pointobjective(s, b);
    });
    // The wide columns switched, with switched padding, so that OBBT has its candidates.
    const miptest::mipdef ext = miptest::withswitches(s, {0, 1, 2}, 8);
    std::vector<double> start = miptest::withswitches(*worst, 3, 8);
    for (int level = 2; level <= 3; ++level) {
      for (int presolve : {0, -1}) {
        SCOPED_TRACE(level * 10 + presolve);
        ZLVmodel *m = build(ext);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "OBBT", level), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, static_cast<int>(start.size()), start.data()), 0);
        miptest::expectenumeratedanswer(m, s, points);
        ++solved;
      }
    }
  }
  EXPECT_GT(solved, 0);
}

}  // namespace
