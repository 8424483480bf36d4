// The slam heuristic: the base value of a column and its box value after the rounds as tables,
// and on processed roots of seeded all-binary and small integer models that every point it
// stores is feasible and no better than the optimum, and repeatable.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "env/params/params.h"
#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurslam.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"

namespace {

using namespace zelvon;

class Slam : public heurtest::HeurRoot {};

TEST(SlamRules, BaseAndFixedValues) {
  struct basecase {
    const char *name;
    double x, lb, ub, base;
  };
  const std::vector<basecase> bases = {
      {"2.3: rounds to 2", 2.3, 0, 5, 2},
      {"2.7: rounds to 3", 2.7, 0, 5, 3},
      {"integral 4 above its lower bound: 3", 4.0, 0, 5, 3},
      {"integral 0 at its lower bound: 0", 0.0, 0, 5, 0},
      {"fixed at 5", 5.0, 5, 5, 5},
  };
  for (const basecase &c : bases) EXPECT_EQ(heurslambase(c.x, c.lb, c.ub), c.base) << c.name;
  struct fixcase {
    const char *name;
    double base;
    int32_t up, down;
    bool fixed;
    double value;
  };
  const std::vector<fixcase> fixes = {
      {"twenty rounds at the base: fixed there", 2, 0, 20, true, 2},
      {"twenty rounds above: fixed one up", 3, 20, 0, true, 4},
      {"split rounds stay open", 2, 12, 8, false, 0},
      {"rounds at neither value stay open", 3, 0, 0, false, 0},
  };
  for (const fixcase &c : fixes) {
    SCOPED_TRACE(c.name);
    bool fixed = !c.fixed;
    const double v = heurslamfix(c.base, c.up, c.down, 20, &fixed);
    EXPECT_EQ(fixed, c.fixed);
    if (c.fixed) {
      EXPECT_EQ(v, c.value);
    }
  }
}

// Seeded tiny models (binary knapsacks and small integer models) with the root processed: every
// stored point is feasible and no better than the optimum, and a second run repeats the first.
TEST_F(Slam, SeededRootsGiveFeasibleRepeatablePoints) {
  seedcount count;
  for (unsigned seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 gen(seed);
    const miptest::mipdef d =
        seed % 2 == 0 ? miptest::randommip(gen, 9, 4, 1) : heurtest::seededmip(seed, false, 5, 2);
    const auto points = miptest::feasiblepoints(d);
    ASSERT_NO_FATAL_FAILURE(expectrepeatable(
        d, heurtest::bestof(d, points), &count,
        [&](ZLVmodel *m) { ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0.0), 0); },
        [&](brtest::rootnode &r, double *obj, uint64_t *, bool *pass) {
          if (miphassol(r.s) != 0) {
            *pass = true;
            return;
          }
          ASSERT_EQ(heurslamrun(r.root, obj, &r.wc), 0);
        }));
  }
  EXPECT_GE(count.ran, 8);
  EXPECT_GE(count.found, 2);
}

// The slam heuristic shares identifier 28 with the pump: the table's entry runs it in its mode,
// even with the pump off.
TEST_F(Slam, RunsThroughThePumpsEntryInItsMode) {
  const miptest::mipdef d = brtest::pairwisetriangle();
  ZLVmodel *m = build(d);
  heurtest::quietparams(m);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0.0), 0);
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  ASSERT_EQ(r.root->data->status, NODE_BRANCH);
  ASSERT_EQ(miphassol(r.s), 0);
  const heurrow *row = heurlookup(HEUR_FEASPUMP);
  ASSERT_NE(row, nullptr);
  double obj = 0.0;
  const double work = r.wc.work;
  heurargs a;
  a.node = r.root;
  a.worker = r.w;
  a.ctx = r.w->ctx;
  a.mode = HEURMODE_SLAM;
  a.objout = &obj;
  a.work = &r.wc;
  ASSERT_EQ(row->entry(a), 0);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(r.s, d));
  // The pump is off (PumpPasses -1) and does no work; the slam rounds do.
  EXPECT_GT(r.wc.work, work);
  if (obj < 1e100) {
    EXPECT_GE(obj, -1.0 - 1e-9);
  }
}

}  // namespace

namespace {

// The identifiers and modes the scheduler ran, through recording rows in place of the table.
std::vector<std::pair<int32_t, int32_t>> slamcalls;
int slamrecorder(zelvon::heurargs &a) {
  slamcalls.push_back({a.id, a.mode});
  if (a.objout != nullptr) *a.objout = 1e100;
  return 0;
}

// The root's last scheduler call runs the slam heuristic only when ZELV_PAR_SLAMHEUR is 1 (a
// value only a job's copy of an all-binary model holds), never at its default.
TEST_F(Slam, SchedulerRunsItOnlyInJobCopies) {
  struct gatecase {
    const char *name;
    int32_t slam;
    bool runs;
  };
  const std::vector<gatecase> cases = {
      {"default -1", -1, false}, {"off 0", 0, false}, {"job copy 1", 1, true}};
  std::vector<heurrow> rows;
  for (int32_t k = 0; k < HEUR_NUMIDS; ++k) rows.push_back({k, "recorder", slamrecorder});
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    brtest::rootnode r;
    mipnode *node = nullptr;
    ASSERT_NO_FATAL_FAILURE(searchwithnode(build(heurtest::unitknapsack(4, 2)), &r, &node));
    node->data->isroot = 1;
    // Written as the job does: directly, past the parameter's range.
    mipenv(r.s)->par[P_ZELV_PAR_SLAMHEUR].i = c.slam;
    slamcalls.clear();
    heurtableoverride(rows.data(), HEUR_NUMIDS);
    const int rc = heurschedat(node, r.w, 1, 0.0, &r.wc);
    heurtableoverride(nullptr, 0);
    ASSERT_EQ(rc, 0);
    bool ran = false;
    for (const auto &call : slamcalls) {
      ran = ran || (call.first == HEUR_FEASPUMP && call.second == HEURMODE_SLAM);
    }
    EXPECT_EQ(ran, c.runs);
    noderelease(env, node, nullptr, NODE_GONE);
  }
}

}  // namespace
