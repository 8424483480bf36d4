// Strong branching that reuses its trials' points: a side of a later candidate whose LP a trial's
// optimal point already lies in, at the node's value, is settled without a solve, and a candidate
// whose score bound cannot beat the best score so far is not evaluated. At the root of small
// models with flat objectives the round needs fewer trials than without reuse, chooses a column
// of the same score, and the solves still end at the enumerated optimum. Exported strong
// branching reports the explicit re-solve's value for every side it evaluates or settles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "enumerate.h"
#include "mip/branch/branch.h"
#include "mip/mip.h"
#include "miptest.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

constexpr double NONE = 1e100;

double pairscore(double d, double u) {
  return std::sqrt((std::max(d, 1e-10) + 1e-5) * (std::max(u, 1e-10) + 1e-5)) - 1e-5;
}

// Rows over integer columns in [0, 2] with costs on a few columns only: many optimal points of
// the node LPs, so that a trial's point often has later candidates integral at the node's value.
mipdef flatmodel(unsigned seed, int n, int rows, int costed, double top = 2) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(1, 4);
  mipdef d;
  for (int j = 0; j < n; ++j) d.addcol(j < costed ? -static_cast<double>(coef(rng)) : 0.0, 0, top, top == 1 ? 'B' : 'I');
  for (int i = 0; i < rows; ++i) {
    miptest::row r;
    double sum = 0;
    for (int j = 0; j < n; ++j) {
      if ((rng() % 3) == 0 && j != i % n) continue;
      const double a = coef(rng);
      r.terms.push_back({j, a});
      sum += a;
    }
    r.sense = i % 2 == 0 ? '<' : '>';
    r.rhs = i % 2 == 0 ? 0.55 * sum + 0.5 : 0.3 * sum + 0.5;
    d.rows.push_back(r);
  }
  return d;
}

struct trialrec {
  int count = 0;
  std::map<std::pair<int32_t, int>, double> value;  // the last verdict per (column, side)
};

void recordtrial(ZLVmodel *, int32_t col, int up, int status, double objval, double, void *data) {
  auto *t = static_cast<trialrec *>(data);
  ++t->count;
  if (status == ZLV_OPTIMAL) t->value[{col, up}] = objval;
  if (status == ZLV_INFEASIBLE || status == ZLV_CUTOFF) t->value[{col, up}] = NONE;
}

void applysettings(ZLVmodel *m, int maxcands) {
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTPROBE", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_NODEPROBE", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISJOINT", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
  if (maxcands > 0) {
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", maxcands), 0);
  }
}

// One branching of the processed root: the trials run, the sides settled and candidates skipped,
// the chosen column (-1 none) and the root's LP value.
struct rootround {
  bool branched = false;
  int trials = 0;
  int64_t settled = 0;
  int64_t skipped = 0;
  int32_t col = -1;
  double z = 0;
  trialrec rec;
  std::vector<int32_t> evaluated;  // the columns whose strong-branching results the round kept
};

class StrongBranchReuse : public miptest::MipEnv {
 protected:
  void TearDown() override {
    brsettrialobserver(nullptr, nullptr);
    brsetsbreuse(1);
    miptest::MipEnv::TearDown();
  }

  void branchroot(const mipdef &def, int maxcands, bool reuse, rootround *out) {
    ZLVmodel *m = build(def);
    applysettings(m, maxcands);
    if (HasFatalFailure()) return;
    brsetsbreuse(reuse ? 1 : 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    mipworker *w = s->workers[0];
    w->work = &wc;
    ZLVenv *env = mipenv(s);
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(nodeprocess(root, w, &wc), 0);
    out->branched = root->data->status == NODE_BRANCH;
    if (out->branched) {
      out->z = root->data->lpval;
      const std::vector<double> x(root->data->lp->x, root->data->lp->x + s->prob.n);
      w->stackn = 0;
      int64_t a = 0, b = 0;
      brsbreusecounts(&a, &b);
      brsettrialobserver(recordtrial, &out->rec);
      EXPECT_EQ(brbranch(root, w, &wc), 0);
      brsettrialobserver(nullptr, nullptr);
      brsbreusecounts(&out->settled, &out->skipped);
      out->trials = out->rec.count;
      if (w->stackn > 0) out->col = w->stack[0]->data->brcol;
      const brpctable *pc = brpcof(s, BRPC_OBJ);
      for (int32_t j = 0; j < s->prob.n; ++j) {
        if (brpcsbcached(w, pc, j, x[j]) != 0) out->evaluated.push_back(j);
      }
      for (int32_t k = 0; k < w->stackn; ++k) noderelease(env, w->stack[k], nullptr, NODE_GONE);
      w->stackn = 0;
    }
    w->current = nullptr;
    nodefreelevel(env, root, 2);
    nodefreelevel(env, root, 0);
    mipfree(env, &s);
    brsetsbreuse(1);
  }
};

struct reusecase {
  const char *name;
  unsigned seed;
  int n, rows, costed;
  double top;    // the columns' upper bound
  int maxcands;  // ZELV_PAR_SBMAXCANDS, 0 automatic
};

const reusecase reusecases[] = {
    {"12 columns, 8 rows, 1 costed", 12, 12, 8, 1, 2, 0},
    {"12 columns, 8 rows, 3 costed, all candidates", 11, 12, 8, 3, 2, 50},
    {"12 columns, 8 rows, 3 costed, all candidates, second", 34, 12, 8, 3, 2, 50},
    {"12 columns, 5 rows, 3 costed", 26, 12, 5, 3, 2, 0},
    {"12 columns, 5 rows, 3 costed, second", 17, 12, 5, 3, 2, 0},
    {"12 columns, 8 rows, 1 costed, all candidates", 19, 12, 8, 1, 2, 50},
    {"14 binaries, 8 rows, 1 costed", 34, 14, 8, 1, 1, 0},
};

// Each fixture's root round settles sides by earlier points and so runs fewer trials than the
// round without reuse; the column chosen scores as well, measured by the round without reuse's
// trials; whole solves with reuse end at the enumerated optimum.
TEST_F(StrongBranchReuse, SettledSidesSaveTrialsAndKeepTheOptimum) {
  int64_t settled = 0, skipped = 0;
  int compared = 0;
  for (const reusecase &c : reusecases) {
    SCOPED_TRACE(c.name);
    const mipdef def = flatmodel(c.seed, c.n, c.rows, c.costed, c.top);
    rootround on, off;
    branchroot(def, c.maxcands, true, &on);
    if (HasFatalFailure()) return;
    branchroot(def, c.maxcands, false, &off);
    if (HasFatalFailure()) return;
    ASSERT_TRUE(on.branched && off.branched) << "the fixture's root does not branch";
    EXPECT_EQ(off.settled, 0);
    EXPECT_EQ(off.skipped, 0);
    EXPECT_GT(on.settled + on.skipped, 0);
    EXPECT_LT(on.trials, off.trials);
    settled += on.settled;
    skipped += on.skipped;
    // The chosen column's score from the trials of the round without reuse (every side solved).
    if (on.col >= 0 && off.col >= 0) {
      auto truescore = [&](int32_t j) {
        const auto d = off.rec.value.find({j, 0});
        const auto u = off.rec.value.find({j, 1});
        if (d == off.rec.value.end() || u == off.rec.value.end()) return -1.0;
        if (d->second >= NONE || u->second >= NONE) return NONE;
        return pairscore(d->second - off.z, u->second - off.z);
      };
      // Skipping never drops the best-scoring candidate of the round.
      double bon = -1, boff = -1;
      for (int32_t j : on.evaluated) bon = std::max(bon, truescore(j));
      for (int32_t j : off.evaluated) boff = std::max(boff, truescore(j));
      EXPECT_NEAR(bon, boff, 1e-6 * (1.0 + std::fabs(boff)));
      EXPECT_LE(on.evaluated.size(), off.evaluated.size());
      const double a = truescore(on.col), b = truescore(off.col);
      if (a >= 0 && b >= 0) {
        EXPECT_NEAR(a, b, 1e-6 * (1.0 + b)) << "columns " << on.col << " and " << off.col;
        ++compared;
      }
    }
    const auto points = miptest::feasiblepoints(def);
    for (bool reuse : {true, false}) {
      SCOPED_TRACE(reuse ? "solve with reuse" : "solve without reuse");
      ZLVmodel *m = build(def);
      applysettings(m, c.maxcands);
      if (HasFatalFailure()) return;
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
      brsetsbreuse(reuse ? 1 : 0);
      miptest::expectenumeratedanswer(m, def, points);
      brsetsbreuse(1);
    }
  }
  EXPECT_GT(settled, 0);
  EXPECT_GT(skipped, 0);
  EXPECT_GT(compared, 2);
}

// Random knapsack trees solved with reuse end at their enumerated optimum.
TEST_F(StrongBranchReuse, KnapsackTreesEndAtTheOptimum) {
  for (int maxcands : {0, 50}) {
    for (unsigned seed : {31u, 37u, 41u}) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", candidates " + std::to_string(maxcands));
      double best = 0;
      const mipdef def = miptest::knapsacks(seed, 14, -1, &best);
      ZLVmodel *m = build(def);
      applysettings(m, maxcands);
      if (HasFatalFailure()) return;
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, best);
    }
  }
}

// The optimum of the relaxation of m with column j's bound moved (1e100 when infeasible).
double resolve(ZLVmodel *m, int j, bool up, double value) {
  ZLVmodel *c = ZLVcopymodel(m);
  ZLVmodel *r = nullptr;
  double v = NONE;
  if (c != nullptr && ZLVrelaxmodel(c, &r) == 0) {
    ZLVsetintparam(ZLVgetenv(r), "OutputFlag", 0);
    ZLVsetdblattrelement(r, up ? "LB" : "UB", j, value);
    if (ZLVoptimize(r) == 0) {
      int st = 0;
      ZLVgetintattr(r, "Status", &st);
      if (st == ZLV_OPTIMAL) ZLVgetdblattr(r, "ObjVal", &v);
    }
  }
  ZLVfreemodel(r);
  ZLVfreemodel(c);
  return v;
}

// Exported strong branching over every column of flat models: a side reports its re-solve's
// value unless its candidate was skipped, and a candidate is skipped only when its score from
// the re-solves cannot beat an earlier candidate's: the best score of the list is the best of
// the re-solves. Some sides of these models are settled by earlier points at the LP's value.
TEST_F(StrongBranchReuse, ExportedValuesEqualTheirResolves) {
  int exact = 0, skipped = 0;
  for (const reusecase &c : reusecases) {
    SCOPED_TRACE(c.name);
    const mipdef def = flatmodel(c.seed, c.n, c.rows, c.costed, c.top);
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0), 0);
    ZLVmodel *r = nullptr;
    ZLVmodel *cp = ZLVcopymodel(m);
    ASSERT_NE(cp, nullptr);
    ASSERT_EQ(ZLVrelaxmodel(cp, &r), 0);
    ZLVfreemodel(cp);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(r), "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVoptimize(r), 0);
    ASSERT_EQ(miptest::intattr(r, "Status"), ZLV_OPTIMAL);
    const double z0 = miptest::dblattr(r, "ObjVal");
    const std::vector<double> x = miptest::solution(r);
    ZLVfreemodel(r);
    std::vector<int> cand;
    for (int j = 0; j < c.n; ++j) {
      if (std::fabs(x[j] - std::round(x[j])) > 1e-6) cand.push_back(j);
    }
    if (cand.size() < 2) continue;
    const int cnt = static_cast<int>(cand.size());
    std::vector<double> down(cnt), up(cnt);
    int status = -5;
    // The first call solves the LP; the second evaluates from it.
    for (int call = 0; call < 2 && status != 0; ++call) {
      ASSERT_EQ(ZLVstrongbranch(m, cnt, cand.data(), down.data(), up.data(), &status), 0);
    }
    ASSERT_EQ(status, 0);
    const double tol = 1e-6 * std::max(1.0, std::fabs(z0));
    double bestlist = 0, bestcold = 0, bestbefore = 0;
    for (int k = 0; k < cnt; ++k) {
      SCOPED_TRACE("position " + std::to_string(k));
      const int j = cand[k];
      const double f = std::floor(x[j] + 1e-5);
      const double rd = std::max(resolve(m, j, false, f), z0);
      const double ru = std::max(resolve(m, j, true, f + 1), z0);
      const bool same = std::fabs(down[k] - rd) <= tol && std::fabs(up[k] - ru) <= tol;
      const double cold = rd < NONE && ru < NONE ? pairscore(rd - z0, ru - z0) : 0.0;
      EXPECT_LE(down[k], rd + tol);
      EXPECT_LE(up[k], ru + tol);
      if (same) {
        ++exact;
      } else {
        ++skipped;
        EXPECT_LE(cold, bestbefore + tol) << "skipped a candidate that beats the best";
      }
      if (down[k] < NONE && up[k] < NONE) bestlist = std::max(bestlist, pairscore(down[k] - z0, up[k] - z0));
      bestcold = std::max(bestcold, cold);
      bestbefore = std::max(bestbefore, cold);
    }
    EXPECT_NEAR(bestlist, bestcold, 1e-6 * (1.0 + bestcold));
  }
  EXPECT_GT(exact, 5);
}

}  // namespace
