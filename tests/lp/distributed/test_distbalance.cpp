// The manager's routines between cycles of distributed MIP: open nodes moved between stopped
// worker searches (counts levelled, nodes really moved, takers' bounds forgotten, the
// near-incumbent rule, a giver whose export yields nothing, one worker); solutions mapped
// between a user model and its presolved model through real presolve transforms (round trips,
// empty chains, a search without a transform, the violation check on both sides of its
// threshold); the gap test with and without an objective grid.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "lp/distributed/distmip.h"
#include "mip/node/nodexchange.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "presolve/driver/predriver.h"
#include "presolve/transform/pretrans.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"
#include "../../mip/enumerate.h"
#include "../../mip/miptest.h"

namespace {

using namespace zelvon;

class DistBalance : public miptest::MipEnv {
 protected:
  // A worker stopped at a node limit with open nodes left, and its job model (parent link on
  // the worker, a result record whose open counts are the worker's), trimmed to `open` queued
  // nodes by exporting the surplus.
  ZLVmodel *job(const miptest::mipdef &d, int32_t open) {
    ZLVmodel *w = build(d);
    ZLVenv *e = ZLVgetenv(w);
    EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "NodeLimit", 80), 0);
    EXPECT_EQ(ZLVoptimize(w), 0);
    ZLVmodel *j = build(d);
    j->parentmodel = w;
    EXPECT_EQ(mdlnewmipinfo(j), 0);
    const mipsearch *s = nodejobsearch(j);
    EXPECT_NE(s, nullptr);
    if (s == nullptr) return j;
    j->mipinfo->opennodecount = j->mipinfo->topen = mipqueuednodes(s);
    const auto held = static_cast<int32_t>(queued(j));
    EXPECT_GE(held, open) << "the worker holds too few open nodes";
    int32_t surplus = held - open;
    if (surplus > 0) {
      uint64_t size = 0;
      unsigned char *buf = nullptr;
      double best = 0;
      EXPECT_EQ(nodeexport(j, &surplus, &size, &buf, &best), 0);
      envfree(j->env, buf);
    }
    EXPECT_EQ(queued(j), open);
    return j;
  }
  static double queued(ZLVmodel *J) { return mipqueuednodes(nodejobsearch(J)); }
  static miptest::mipdef knapsack() {
    double best = 0;
    return miptest::dpknapsacks(7, 80, &best);
  }
};

// One balancing case: the nodes each worker's queue holds, the open counts the manager was
// told (usually the same), the near-incumbent counts, the node target, and the open counts
// expected afterwards (reported and queued).
struct balancecase {
  std::string name;
  std::vector<int32_t> held;
  std::vector<double> open;
  std::vector<int64_t> near;
  int32_t target;
  std::vector<double> after;
  std::vector<double> heldafter;
};

TEST_F(DistBalance, MovesNodesFromTheFullestToTheShortest) {
  const std::vector<balancecase> cases = {
      // Average 18: the two short workers ask for 11 and 13; the top two level down to 23.
      {"levelled", {40, 30, 2, 0}, {40, 30, 2, 0}, {0, 0, 0, 0}, 100, {23, 23, 13, 13},
       {23, 23, 13, 13}},
      // Every worker has half the average or more, and few nodes are near the incumbent.
      {"even", {10, 10, 6, 10}, {10, 10, 6, 10}, {30, 20, 0, 0}, 100, {10, 10, 6, 10},
       {10, 10, 6, 10}},
      // Near-incumbent nodes crowd on the first workers (101 > 20 per worker): the one without
      // any asks for 10, which the first worker owes alone; it holds only 6, and once its
      // export yields nothing the next in line owes nothing.
      {"near", {6, 10, 10, 10}, {10, 10, 10, 10}, {60, 40, 1, 0}, 100, {4, 10, 10, 16},
       {0, 10, 10, 16}},
      // The same crowding with fewer near nodes (80, not above 20 per worker) moves nothing.
      {"near, few", {10, 10, 10, 10}, {10, 10, 10, 10}, {40, 39, 1, 0}, 100, {10, 10, 10, 10},
       {10, 10, 10, 10}},
      // The fullest worker reports 40 open nodes but its queue is empty: it gives nothing and
      // is passed over; the second gives 7 to the last worker, whose need of 13 stays open
      // until the positions meet.
      {"empty giver", {0, 30, 2, 0}, {40, 30, 2, 0}, {0, 0, 0, 0}, 100, {40, 23, 2, 7},
       {0, 23, 2, 7}},
      // A small node target caps each need at T / 2 and the threshold at T / 4.
      {"small target", {40, 30, 2, 0}, {40, 30, 2, 0}, {0, 0, 0, 0}, 20, {25, 25, 12, 10},
       {25, 25, 12, 10}},
  };
  const miptest::mipdef d = knapsack();
  for (const balancecase &c : cases) {
    SCOPED_TRACE(c.name);
    const auto n = static_cast<int32_t>(c.held.size());
    std::vector<ZLVmodel *> jobs;
    for (int32_t i = 0; i < n; ++i) jobs.push_back(job(d, c.held[i]));
    std::vector<double> open = c.open;
    std::vector<int64_t> near = c.near;
    std::vector<double> bound(n);
    for (int32_t i = 0; i < n; ++i) bound[i] = 100.0 + i;
    ASSERT_EQ(distbalancenodes(jobs[0], n, jobs.data(), open.data(), near.data(), bound.data(),
                               c.target),
              0);
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_EQ(open[i], c.after[i]) << "worker " << i;
      EXPECT_EQ(queued(jobs[i]), c.heldafter[i]) << "worker " << i;
      EXPECT_EQ(jobs[i]->mipinfo->opennodecount, c.heldafter[i]) << "worker " << i;
      // A worker that received nodes has an unknown bound until it reports again.
      const bool took = c.heldafter[i] > c.held[i];
      EXPECT_EQ(bound[i], took ? -1e100 : 100.0 + i) << "worker " << i;
    }
  }
}

// Alone, a worker keeps its nodes however few it has.
TEST_F(DistBalance, OneWorkerKeepsItsNodes) {
  ZLVmodel *j = job(knapsack(), 3);
  double open = 3;
  double bound = 7;
  int64_t near = 100;
  ASSERT_EQ(distbalancenodes(j, 1, &j, &open, &near, &bound, 100), 0);
  EXPECT_EQ(open, 3);
  EXPECT_EQ(bound, 7);
  EXPECT_EQ(queued(j), 3);
}

// Gap test: the bound rounded up to the objective grid first, then the relative gap (when an
// incumbent exists) or the absolute gap.
struct gapcase {
  std::string name;
  double mipgap;
  double mipgapabs;
  double granularity;
  double offset;
  double objective;
  double bound;
  int expected;
};

TEST_F(DistBalance, GapStatus) {
  const std::vector<gapcase> cases = {
      {"no bound", 1e-4, 1e-10, 0, 0, 100, 1e100, 0},
      {"relative gap closed", 1e-4, 1e-10, 0, 0, 100, 99.995, 2},
      {"relative gap open", 1e-4, 1e-10, 0, 0, 100, 99.9, 0},
      {"grid closes the gap", 1e-4, 1e-10, 1, 0, 100, 99.2, 2},
      {"bound on the grid stays", 1e-4, 1e-10, 1, 0, 100, 99, 0},
      {"bound a hair below the grid", 1e-4, 1e-10, 1, 0, 100, 99 - 1e-7, 0},
      {"hair below the incumbent's point", 1e-4, 1e-10, 1, 0, 100, 100 - 1e-7, 2},
      {"grid with offset", 1e-4, 1e-10, 0.5, 0.25, 99.75, 99.3, 2},
      {"grid with offset, one step short", 1e-4, 1e-10, 0.5, 0.25, 100.25, 99.3, 0},
      {"no objective term: no grid", 1e-4, 1e-10, -1e100, 0, 100, 99.2, 0},
      {"no incumbent", 1e-4, 1e-10, 0, 0, 1e100, 50, 0},
      {"objective at zero", 1e-4, 1e-10, 0, 0, 0, -1e-11, 2},
      {"absolute gap closed", 0, 0.5, 0, 0, 10, 9.6, 2},
      {"absolute gap open", 0, 0.5, 0, 0, 10, 9.4, 0},
      {"no gap asked", 0, 0, 0, 0, 10, 10, 0},
      {"bound above the incumbent", 0, 1e-10, 0, 0, 10, 10.5, 2},
  };
  ZLVmodel *m = build(miptest::smallbinaries());
  ZLVenv *e = ZLVgetenv(m);
  for (const gapcase &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", c.mipgap), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGapAbs", c.mipgapabs), 0);
    EXPECT_EQ(distgapstatus(m, c.granularity, c.offset, c.objective, c.bound), c.expected);
  }
}

// Solutions between the user's model and its presolved model.
class DistMapping : public miptest::MipEnv {
 protected:
  // Two continuous and two integer columns in [0, 10], one integer column fixed at 1, four
  // dense rows with mixed signs that presolve keeps; the first reads x0 + x1 + x2 + x3 <= 10
  // once the fixed column is gone.
  static constexpr double cost[4] = {-1, 2, -3, 1};
  static miptest::mipdef model() {
    miptest::mipdef d;
    for (int j = 0; j < 4; ++j) d.addcol(cost[j], 0, 10, j < 2 ? 'C' : 'I');
    d.addcol(0, 1, 1, 'I');
    d.rows.push_back({{{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}, '<', 11});
    d.rows.push_back({{{0, 1}, {1, -1}, {2, 2}, {3, -1}}, '>', -3});
    d.rows.push_back({{{0, 2}, {1, 1}, {2, -1}, {3, 3}}, '<', 20});
    d.rows.push_back({{{0, -1}, {1, 3}, {2, 1}, {3, 2}}, '>', 4});
    return d;
  }
  // The user's model with its presolve transform and presolved model published.
  ZLVmodel *presolved(ZLVmodel **user) {
    *user = build(model());
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(*user), "ZELV_PAR_PRETWOROWS", 0), 0);
    workctr work{};
    workctrinit(&work, 0);
    int status = -1;
    EXPECT_EQ(prepresolve(*user, 1, nullptr, &work, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE((*user)->pretrans, nullptr);
    EXPECT_NE((*user)->presolved, nullptr);
    return (*user)->presolved;
  }
  // x0 + x1 + x2 + x3 = 10 + excess, the other rows, the bounds and integrality held.
  static std::vector<double> point(double excess) { return {3.0 + excess, 2, 3, 2, 1}; }
};

// With no transform both ways copy the vector as it is; the point is checked on the model.
TEST_F(DistMapping, EmptyChainCopies) {
  ZLVmodel *m = build(model());
  const std::vector<double> x = {1, 2, 3, 0, 1};
  std::vector<double> out(5, -7);
  ASSERT_EQ(distuncrushsol(m, 0, nullptr, x.data(), 5, out.data()), 0);
  EXPECT_EQ(out, x);
  std::fill(out.begin(), out.end(), -7);
  int rejected = -1;
  ASSERT_EQ(distcrushsol(m, m, 0, nullptr, x.data(), out.data(), &rejected, nullptr), 0);
  EXPECT_EQ(rejected, 0);
  EXPECT_EQ(out, x);
}

// The presolved model's optimum mapped out is a feasible optimum of the user's model (known
// from a solve without presolve), and mapped back in it is the presolved point again; a
// search without a transform of its own (empty slot) changes nothing.
TEST_F(DistMapping, RoundTripThroughAPresolveTransform) {
  ZLVmodel *user = nullptr;
  ZLVmodel *p = presolved(&user);
  ASSERT_NE(p, nullptr);
  const int np = p->data->numvars;
  ASSERT_LT(np, 5) << "the fixed column leaves";

  ZLVmodel *plain = build(model());
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(plain), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(plain), 0);
  ASSERT_EQ(miptest::intattr(plain, "Status"), ZLV_OPTIMAL);
  const double best = miptest::dblattr(plain, "ObjVal");

  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(p), "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVoptimize(p), 0);
  ASSERT_EQ(miptest::intattr(p, "Status"), ZLV_OPTIMAL);
  std::vector<double> y(np);
  ASSERT_EQ(ZLVgetdblattrarray(p, "X", 0, np, y.data()), 0);

  pretrans *one[] = {user->pretrans};
  pretrans *withslot[] = {nullptr, user->pretrans};
  for (auto [t, chain] : {std::pair<int32_t, pretrans **>{1, one}, {2, withslot}}) {
    SCOPED_TRACE(t);
    std::vector<double> x(5, -7);
    ASSERT_EQ(distuncrushsol(user, t, chain, y.data(), np, x.data()), 0);
    double intvio = 0;
    EXPECT_LE(miptest::violation(plain, x, &intvio), 1e-9);
    EXPECT_LE(intvio, 1e-9);
    EXPECT_EQ(x[4], 1.0);
    double obj = 0;
    for (int j = 0; j < 4; ++j) obj += cost[j] * x[j];
    EXPECT_NEAR(obj, best, 1e-9);

    std::vector<double> back(np, -7);
    int rejected = -1;
    ASSERT_EQ(distcrushsol(user, p, t, chain, x.data(), back.data(), &rejected, nullptr), 0);
    EXPECT_EQ(rejected, 0);
    for (int k = 0; k < np; ++k) EXPECT_NEAR(back[k], y[k], 1e-12) << "column " << k;
  }
}

// A point of the user's model whose first row is exceeded: 11 feasibility tolerances are too
// many for the workers, 9 are accepted; with or without a transform between the two models.
TEST_F(DistMapping, ViolationThresholdIsTenTolerances) {
  ZLVmodel *user = nullptr;
  ZLVmodel *p = presolved(&user);
  ASSERT_NE(p, nullptr);
  ZLVmodel *same = build(model());
  double tol = 0;
  ASSERT_EQ(ZLVgetdblparam(ZLVgetenv(user), "FeasibilityTol", &tol), 0);
  pretrans *chain[] = {user->pretrans};
  struct mapping {
    const char *name;
    ZLVmodel *user;
    ZLVmodel *target;
    int32_t t;
  };
  for (const mapping &m : {mapping{"presolved", user, p, 1}, mapping{"no transform", same, same, 0}}) {
    for (const auto &[factor, rejected] : {std::pair{11.0, 1}, {9.0, 0}, {0.0, 0}}) {
      SCOPED_TRACE(std::string(m.name) + " at " + std::to_string(factor) + " tolerances");
      const std::vector<double> x = point(factor * tol);
      const int np = m.target->data->numvars;
      std::vector<double> out(np, -7);
      int flag = -1;
      ASSERT_EQ(distcrushsol(m.user, m.target, m.t, m.t > 0 ? chain : nullptr, x.data(),
                             out.data(), &flag, nullptr),
                0);
      EXPECT_EQ(flag, rejected);
      if (rejected == 0) {
        // The accepted point is the user's point in the presolved columns: mapped back out it
        // is the point again.
        std::vector<double> again(5, -7);
        ASSERT_EQ(distuncrushsol(m.user, m.t, m.t > 0 ? chain : nullptr, out.data(), np,
                                 again.data()),
                  0);
        for (int j = 0; j < 5; ++j) EXPECT_NEAR(again[j], x[j], 1e-12) << "column " << j;
      } else {
        EXPECT_EQ(out, std::vector<double>(np, -7)) << "a rejected point writes nothing";
      }
    }
  }
}

}  // namespace
