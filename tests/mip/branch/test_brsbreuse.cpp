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
#include <mutex>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "enumerate.h"
#include "lp/services/spxsolget.h"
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

// The steps of the rounds that reuse their trials' points, as the rounds take them (from several
// threads when the round is split over jobs): per step the LP it ran on, the candidate, the
// side, the event, the side's result and, for a trial with an optimal point, that point.
struct reusestep {
  ZLVmodel *lp = nullptr;
  int32_t col = -1;
  int side = 0;
  int event = 0;
  double result = 0, lpobj = 0;
  std::vector<double> x;
};

struct reuselog {
  std::mutex lock;
  int32_t n = 0;  // the columns of the point read at a trial
  std::vector<reusestep> steps;
};

void recordstep(ZLVmodel *lp, int32_t col, int side, int event, double result, double lpobj,
                void *data) {
  auto *g = static_cast<reuselog *>(data);
  reusestep st{lp, col, side, event, result, lpobj, {}};
  if (event == BRSB_TRIAL) {
    st.x.assign(static_cast<size_t>(g->n), 0.0);
    EXPECT_EQ(spxgetxsel(lp, 0, g->n, nullptr, st.x.data()), 0);
  }
  std::lock_guard<std::mutex> hold(g->lock);
  g->steps.push_back(std::move(st));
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
  std::vector<double> x;           // the root's LP point
  std::vector<reusestep> steps;    // the reuse steps of the round
  int jobs = 0;                    // the jobs of the round split over jobs (0 sequential)
};

class StrongBranchReuse : public miptest::MipEnv {
 protected:
  void TearDown() override {
    brsettrialobserver(nullptr, nullptr);
    brsetsbreuseobserver(nullptr, nullptr);
    brsetjobobserver(nullptr, nullptr);
    brsetsbreuse(1);
    miptest::MipEnv::TearDown();
  }

  void branchroot(const mipdef &def, int maxcands, bool reuse, rootround *out, int threads = 1) {
    ZLVmodel *m = build(def);
    applysettings(m, maxcands);
    if (HasFatalFailure()) return;
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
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
      out->x = x;
      int64_t a = 0, b = 0;
      brsbreusecounts(&a, &b);
      brsettrialobserver(recordtrial, &out->rec);
      reuselog log;
      log.n = s->prob.n;
      brsetsbreuseobserver(recordstep, &log);
      brsetjobobserver(
          [](int32_t jobs, int32_t, int taken, int, void *data) {
            EXPECT_EQ(taken, 1) << "the jobs' results were not taken";
            *static_cast<int *>(data) = jobs;
          },
          &out->jobs);
      EXPECT_EQ(brbranch(root, w, &wc), 0);
      brsetjobobserver(nullptr, nullptr);
      brsetsbreuseobserver(nullptr, nullptr);
      out->steps = std::move(log.steps);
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

// What a round over one LP's steps (in order) settles and skips by the rule of the sequential
// round: a side is settled at the node's value z when an earlier trial's optimal point of the
// same LP, at objective z, lies in it (its column at or below the floor of its node value x0,
// or at or above the ceiling); a candidate is skipped when the smallest objectives of such
// points per side cannot beat the best score so far. Every step that differs from the rule is
// reported; the candidates in order and the counts are returned.
struct replayed {
  std::vector<int32_t> order;
  int64_t settled = 0, skipped = 0;
};

replayed replayrule(const std::vector<const reusestep *> &steps, const std::vector<double> &x0,
                    double z) {
  replayed out;
  std::vector<std::vector<const reusestep *>> per;
  for (const reusestep *st : steps) {
    if (out.order.empty() || out.order.back() != st->col) {
      EXPECT_EQ(std::count(out.order.begin(), out.order.end(), st->col), 0)
          << "the steps of column " << st->col << " are not consecutive";
      out.order.push_back(st->col);
      per.emplace_back();
    }
    per.back().push_back(st);
  }
  const double eps = std::fabs(z) * 1e-15 + 1e-15;
  const size_t cnt = out.order.size();
  std::vector<double> bestdn(cnt, NONE), bestup(cnt, NONE);
  std::vector<int> settled(cnt, 0);
  double best = 0;
  auto apply = [&](size_t c, const reusestep &st) {
    const double val = std::max(st.lpobj, z);
    for (size_t h = c + 1; h < cnt; ++h) {
      const int32_t k = out.order[h];
      const double fk = std::floor(x0[static_cast<size_t>(k)]);
      const double xk = st.x[static_cast<size_t>(k)];
      if (xk <= fk + 1e-10) {
        if (val - z < eps) settled[h] |= 1;
        bestdn[h] = std::min(bestdn[h], val);
      }
      if (xk >= fk + 1.0 - 1e-10) {
        if (val - z < eps) settled[h] |= 2;
        bestup[h] = std::min(bestup[h], val);
      }
    }
  };
  for (size_t c = 0; c < cnt; ++c) {
    const std::vector<const reusestep *> &e = per[c];
    const int32_t col = out.order[c];
    size_t i = 0;
    // The next step of the candidate, which must be the rule's (event -1: a trial).
    auto next = [&](int side, int event) -> const reusestep * {
      if (i >= e.size()) {
        ADD_FAILURE() << "column " << col << ": no step where the rule gives event " << event
                      << " on side " << side;
        return nullptr;
      }
      const reusestep *st = e[i++];
      const bool trial = st->event == BRSB_TRIAL || st->event == BRSB_NOPOINT;
      const bool ok = st->side == side && (event >= 0 ? st->event == event : trial);
      if (!ok) {
        ADD_FAILURE() << "column " << col << ": event " << st->event << " on side " << st->side
                      << " where the rule gives event " << event << " on side " << side;
        return nullptr;
      }
      return st;
    };
    auto side = [&](int up, double other, double *result) -> int {  // 0 ok, 1 skipped, -1 differs
      if ((settled[c] & (up != 0 ? 2 : 1)) != 0) {
        const reusestep *st = next(up, BRSB_SETTLED);
        if (st == nullptr) return -1;
        EXPECT_EQ(st->result, z) << "column " << col << " side " << up
                                 << ": a settled side keeps the node's value";
        *result = z;
        ++out.settled;
        return 0;
      }
      if (bestdn[c] < NONE && other < NONE && pairscore(bestdn[c] - z, other - z) <= best) {
        if (next(-1, BRSB_SKIPPED) == nullptr) return -1;
        ++out.skipped;
        return 1;
      }
      const reusestep *st = next(up, -1);
      if (st == nullptr) return -1;
      *result = st->result;
      if (st->event == BRSB_TRIAL) apply(c, *st);
      return 0;
    };
    double up = NONE, dn = NONE;
    int r = side(1, bestup[c], &up);
    if (r == 0 && up < NONE) r = side(0, up, &dn);
    if (r < 0) return out;
    EXPECT_EQ(i, e.size()) << "column " << col << ": steps beyond the rule's";
    if (r == 0 && up < NONE && dn < NONE) best = std::max(best, pairscore(dn - z, up - z));
  }
  return out;
}

class ThreadsStrongBranchReuse : public StrongBranchReuse {};

// A round split over jobs reuses, in each job, that job's own trials' points over its own later
// candidates, as a sequential round over the job's candidates does: the rule replayed over each
// job's steps gives the sides the job settled (each at the node's value, with the value of the
// point that settled it) and the candidates it skipped; the one-thread round follows the same
// rule over its whole list, whose every jobs-th candidate from some start makes a job's list.
// Solves with the jobs end at the enumerated optimum.
TEST_F(ThreadsStrongBranchReuse, JobsSettleByTheirOwnPoints) {
  // Many rows: roots with 8 to 10 fractional candidates, enough for four jobs.
  const reusecase jobcases[] = {
      {"12 binaries, 32 rows, 1 costed", 3, 12, 32, 1, 1, 50},
      {"12 binaries, 32 rows, 3 costed", 4, 12, 32, 3, 1, 50},
      {"12 columns, 24 rows, 1 costed", 2, 12, 24, 1, 2, 50},
      {"12 columns, 32 rows, 1 costed", 2, 12, 32, 1, 2, 50},
  };
  int64_t jobsettled = 0, jobskipped = 0;
  int splits = 0;
  for (const reusecase &c : jobcases) {
    SCOPED_TRACE(c.name);
    const mipdef def = flatmodel(c.seed, c.n, c.rows, c.costed, c.top);
    std::vector<int32_t> sequential;
    for (int threads : {1, 2, 4}) {
      SCOPED_TRACE("threads " + std::to_string(threads));
      rootround on;
      branchroot(def, c.maxcands, true, &on, threads);
      if (HasFatalFailure()) return;
      ASSERT_TRUE(on.branched) << "the fixture's root does not branch";
      EXPECT_EQ(on.jobs == 0, threads == 1);
      std::vector<ZLVmodel *> lps;
      for (const reusestep &st : on.steps) {
        if (std::find(lps.begin(), lps.end(), st.lp) == lps.end()) lps.push_back(st.lp);
      }
      EXPECT_EQ(static_cast<int>(lps.size()), threads == 1 ? 1 : on.jobs);
      int64_t settled = 0, skipped = 0;
      std::vector<std::vector<int32_t>> orders;
      for (ZLVmodel *lp : lps) {
        std::vector<const reusestep *> steps;
        for (const reusestep &st : on.steps) {
          if (st.lp == lp) steps.push_back(&st);
        }
        const replayed r = replayrule(steps, on.x, on.z);
        settled += r.settled;
        skipped += r.skipped;
        orders.push_back(r.order);
      }
      EXPECT_EQ(settled, on.settled);
      EXPECT_EQ(skipped, on.skipped);
      if (threads == 1) {
        ASSERT_EQ(orders.size(), 1u);
        sequential = orders[0];
        continue;
      }
      ++splits;
      jobsettled += settled;
      jobskipped += skipped;
      size_t total = 0;
      for (const auto &o : orders) total += o.size();
      EXPECT_EQ(total, sequential.size()) << "the jobs' lists are not the one-thread round's";
      if (total != sequential.size()) continue;
      const size_t jobs = orders.size();
      for (const auto &o : orders) {
        const auto at = std::find(sequential.begin(), sequential.end(), o[0]);
        ASSERT_NE(at, sequential.end());
        std::vector<int32_t> share;
        const size_t from = static_cast<size_t>(at - sequential.begin());
        for (size_t k = from; k < sequential.size(); k += jobs) {
          share.push_back(sequential[k]);
        }
        EXPECT_EQ(o, share) << "a job's candidates are not every " << jobs << "th of the list";
      }
    }
    const auto points = miptest::feasiblepoints(def);
    for (int threads : {2, 4}) {
      SCOPED_TRACE("solve with threads " + std::to_string(threads));
      ZLVmodel *m = build(def);
      applysettings(m, c.maxcands);
      if (HasFatalFailure()) return;
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, def, points);
    }
  }
  EXPECT_GT(splits, 0);
  EXPECT_GT(jobsettled, 0);
  EXPECT_GT(jobskipped, 0);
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
