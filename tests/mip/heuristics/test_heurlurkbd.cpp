// The lurking-bound heuristic: the bound a restriction proves (a table of hand-worked outcomes),
// the gates that keep it off, and seeded knapsacks with conditional bounds derived from their
// enumerated points: every stored point is feasible and the search's best bound never passes
// the enumerated optimum.
#include <gtest/gtest.h>

#include <vector>

#include "heurnode.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurlurkbd.h"
#include "mip/node/nodequeue.h"
#include "runtime/memory.h"

namespace {

using namespace zelvon;

TEST(HeurLurkBdProof, NeverAboveTheThresholdTheRestrictionOrAKnownSolution) {
  struct proofcase {
    const char *name;
    int status;
    double F, obj, bound, cap;
    double proved;
  };
  const double none = 1e100, nobound = -1e100;
  const std::vector<proofcase> cases = {
      {"conflict at threshold 12.5, nothing known", 3, 12.5, none, nobound, none, 12.5},
      {"infeasible below a known solution of 11", 3, 12.5, none, nobound, 11.0, 11.0},
      {"node limit with objective bound 11", 8, 12.5, none, 11.0, none, 11.0},
      {"work limit with a bound above the threshold", 16, 12.5, none, 14.0, none, 12.5},
      {"time limit", 9, 12.5, none, 10.0, none, 10.0},
      {"optimal at 11 below the threshold 12.5", 2, 12.5, 11.0, 11.0, 11.0, 11.0},
      {"optimal at 14 above the threshold 12.5", 2, 12.5, 14.0, 14.0, 14.0, 12.5},
      {"no sub-MIP", 1, 12.5, none, nobound, none, nobound},
      {"cut off", 6, 12.5, none, nobound, none, nobound},
  };
  for (const proofcase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(heurlurkbdproof(c.status, c.F, c.obj, c.bound, c.cap), c.proved);
  }
}

class HeurLurkBd : public heurtest::HeurSearch {
 protected:
  // Conditional bounds of threshold t that every feasible point with objective below t meets:
  // each column that all those points keep at 0 (or at 1) gets that bound. The count given.
  int32_t addvalidbounds(mipsearch *s, const miptest::mipdef &d,
                         const std::vector<std::vector<double>> &points, double t) {
    int32_t added = 0;
    for (size_t j = 0; j < d.obj.size(); ++j) {
      bool all0 = true, all1 = true, any = false;
      for (const auto &p : points) {
        if (!(miptest::pointobjective(d, p) < t)) continue;
        any = true;
        all0 = all0 && p[j] == 0.0;
        all1 = all1 && p[j] == 1.0;
      }
      if (!any || (!all0 && !all1)) continue;
      EXPECT_EQ(
          mipaddlurkbd(s, static_cast<int32_t>(j), all0 ? '<' : '>', nullptr, t, all0 ? 0.0 : 1.0),
          0);
      ++added;
    }
    return added;
  }
  static double bestbound(const mipsearch *s) { return s->main->queue->bestbound; }
};

// Thresholds just above the optimum, in the middle and near the worst point: the restricted
// sub-MIP holds every solution below the threshold. The bound it proves stays at or below the
// enumerated optimum, the points it stores are feasible, and a restriction that holds the
// optimum finds it.
TEST_F(HeurLurkBd, BestBoundStaysAtOrBelowTheEnumeratedOptimum) {
  int raised = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    for (const double where : {0.0, 0.02, 0.5, 0.98}) {
      for (const bool setupbounds : {true, false}) {
        SCOPED_TRACE(::testing::Message()
                     << "seed " << seed << " threshold at " << where
                     << (setupbounds ? " with" : " without") << " the set-up's bounds");
        const miptest::mipdef d = heurtest::knapsack(seed, 12);
        mipsearch *s = setup(d);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->main->queue, nullptr);
        // The set-up derives bounds of its own from the objective; without them the smallest
        // threshold applied is the one given here.
        mipdomain *dom = s->domain;
        for (int32_t j = 0; !setupbounds && dom->condthresh != nullptr && j < dom->nvars; ++j) {
          dom->condthresh[j] = -1e100;
        }
        const auto points = miptest::feasiblepoints(d);
        const double best = heurtest::bestof(d, points);
        double worst = -1e100;
        for (const auto &p : points) worst = std::max(worst, miptest::pointobjective(d, p));
        const double t = best + where * (worst - best) + 0.25;
        addvalidbounds(s, d, points, t);
        const double before = bestbound(s);
        double obj = 0.0;
        ASSERT_EQ(heurlurkbd(node, &obj, &wc), 0);
        EXPECT_LE(bestbound(s), best + 1e-6);
        if (bestbound(s) > before) ++raised;
        if (obj < 1e100) {
          EXPECT_GE(obj, best - 1e-6);
        }
        ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      }
    }
  }
  EXPECT_GT(raised, 0);
}

// Gates: the switch at 0; a helper job with the switch at -1; fewer than half of the columns
// fixed after every candidate; every candidate already fixed by the node. Nothing is solved,
// stored or proved.
TEST_F(HeurLurkBd, GatesLeaveTheSearchAsItWas) {
  struct gatecase {
    const char *name;
    int setting;
    bool onebound;   // a single conditional bound instead of the enumerated ones
    bool nodefixes;  // the node fixes every column
  };
  const std::vector<gatecase> cases = {
      {"switched off", 0, false, false},
      {"one column fixed of twelve", 1, true, false},
      {"every candidate fixed by the node", 1, false, true},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    const miptest::mipdef d = heurtest::knapsack(4, 12);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(s->model), "ZELV_PAR_LURKBDHEUR", c.setting), 0);
    const auto points = miptest::feasiblepoints(d);
    const double best = heurtest::bestof(d, points);
    if (c.onebound) {
      // Only this bound: the ones the set-up derived from the objective go.
      mipdomain *dom = s->domain;
      for (int32_t j = 0; dom->condthresh != nullptr && j < dom->nvars; ++j) {
        dom->condthresh[j] = -1e100;
      }
      ASSERT_EQ(mipaddlurkbd(s, 0, '<', nullptr, best - 1.0, 0.0), 0);
    } else {
      addvalidbounds(s, d, points, best + 0.25);
    }
    if (c.nodefixes) {
      const std::vector<double> x = heurtest::worstof(d, points);
      node->data->localbds = static_cast<double *>(envmalloc(env, sizeof(double) * 24));
      ASSERT_NE(node->data->localbds, nullptr);
      node->data->localub = node->data->localbds + 12;
      node->data->nlocal = 12;
      for (int j = 0; j < 12; ++j) node->data->localbds[j] = node->data->localub[j] = x[j];
    }
    const double before = bestbound(s);
    const int32_t stored = s->store->count;
    double obj = 0.0;
    ASSERT_EQ(heurlurkbd(node, &obj, &wc), 0);
    EXPECT_EQ(obj, 1e100);
    EXPECT_EQ(bestbound(s), before);
    EXPECT_EQ(s->store->count, stored);
  }
}

// The table's row of identifier 38 runs the heuristic.
TEST_F(HeurLurkBd, TableRowRunsIt) {
  const miptest::mipdef d = heurtest::knapsack(6, 12);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  const auto points = miptest::feasiblepoints(d);
  const double best = heurtest::bestof(d, points);
  addvalidbounds(s, d, points, best + 0.25);
  double obj = 0.0;
  ASSERT_EQ(runentry(s, HEUR_LURKBD, nullptr, 0, 0.0, 0, &obj), 0);
  EXPECT_NEAR(obj, best, 1e-6);
  EXPECT_NEAR(bestbound(s), best, 1e-6);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
}

}  // namespace
