// The no-relaxation heuristic: its point pools (order, duplicates, capacity), the strategies a
// model's shape enables, the upper-confidence score and the job seeds, and the driver on small
// seeded MIPs: before any LP of the search it stores only feasible points, the search still
// reaches the enumerated optimum, its state lives as NoRelTreeHeur says, and the threaded passes
// give the same points and work whatever the threads' timing.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/envlife/envrec.h"
#include "heurnode.h"
#include "quboprob.h"
#include "mip/heuristics/norel/heurnorel.h"
#include "mip/heuristics/norel/norelstate.h"

namespace {

using namespace zelvon;

// Four binaries and one continuous column under one loose row:
// min x0 + 2 x1 + 3 x2 + 0.1 x3 + 0.5 y.
miptest::mipdef mixed5() {
  miptest::mipdef d;
  d.addcol(1.0, 0.0, 1.0, 'B');
  d.addcol(2.0, 0.0, 1.0, 'B');
  d.addcol(3.0, 0.0, 1.0, 'B');
  d.addcol(0.1, 0.0, 1.0, 'B');
  d.addcol(0.5, 0.0, 10.0, 'C');
  d.rows.push_back(miptest::row{{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}, '<', 10.0});
  return d;
}

// A covering MIP over n general integers in [0, 3] and two continuous columns: rows that the
// all-zero point violates, so that a first point must be repaired or searched for.
miptest::mipdef coverint(unsigned seed, int n) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> cost(1, 9), coef(1, 5), pick(0, 2);
  miptest::mipdef d;
  for (int j = 0; j < n; ++j) d.addcol(cost(rng), 0.0, 3.0, 'I');
  d.addcol(2.5, 0.0, 4.0, 'C');
  d.addcol(1.5, 0.0, 4.0, 'C');
  for (int i = 0; i < 4; ++i) {
    miptest::row r{{}, '>', 0.0};
    double sum = 0.0;
    for (int j = 0; j < n; ++j) {
      if (pick(rng) != 0) continue;
      const double a = coef(rng);
      r.terms.push_back({j, a});
      sum += a;
    }
    r.terms.push_back({n + i % 2, 1.0});
    r.rhs = std::floor(sum * 0.8) + 2.0;
    d.rows.push_back(r);
  }
  return d;
}

// The optimum of d by enumeration of its integer columns (the continuous ones by a fine grid is
// not needed: the checks below only compare against it from above).
double enumerated(const miptest::mipdef &d) {
  return heurtest::bestof(d, miptest::feasiblepoints(d));
}

class HeurNoRel : public heurtest::HeurNode {
 protected:
  // One thread unless a test asks for more: the models take the environment's setting.
  void SetUp() override {
    heurtest::HeurNode::SetUp();
    ASSERT_EQ(ZLVsetintparam(env, "Threads", threads), 0);
  }
  void setparams(ZLVmodel *m, double work, int tree) {
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetdblparam(e, "NoRelHeurWork", work), 0);
    EXPECT_EQ(ZLVsetintparam(e, "NoRelTreeHeur", tree), 0);
  }
  int threads = 1;
};

// Pool order and duplicates in phase 2 (objective): a point with the integer part of an entry
// and another continuous value is the same point; an equal value goes behind the entry; a full
// pool does not take a value equal to its last entry.
TEST_F(HeurNoRel, PoolOrderDuplicatesAndCapacity) {
  const miptest::mipdef d = mixed5();
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  norelstate *st = nullptr;
  ASSERT_EQ(heurnorelnew(s, &st), 0);
  ASSERT_NE(st, nullptr);
  struct insertcase {
    const char *name;
    std::vector<double> x;
    int32_t inserted;
    std::vector<double> values;  // pool 0 afterwards
  };
  const std::vector<insertcase> cases = {
      {"first point", {1, 0, 0, 0, 1}, 1, {1.5}},
      {"same integer part, other y, other value", {1, 0, 0, 0, 3}, 0, {1.5}},
      {"same integer part, same value", {1, 0, 0, 0, 1}, 0, {1.5}},
      {"worse point behind", {0, 1, 0, 0, 0}, 1, {1.5, 2}},
      {"equal value, other print, behind the equal entry", {0, 0, 0, 0, 3}, 1, {1.5, 1.5, 2}},
      {"fourth entry", {1, 1, 0, 0, 0}, 1, {1.5, 1.5, 2, 3}},
      {"equal to the last, fifth entry", {0, 0, 1, 0, 0}, 1, {1.5, 1.5, 2, 3, 3}},
      {"equal to the last of a full pool", {0, 1, 0, 1, 1.8}, 0, {1.5, 1.5, 2, 3, 3}},
      {"worse than the last of a full pool", {0, 1, 1, 0, 0}, 0, {1.5, 1.5, 2, 3, 3}},
      {"better point drops the last", {0, 0, 0, 1, 0}, 1, {0.1, 1.5, 1.5, 2, 3}},
  };
  int32_t sols = 0;
  for (const insertcase &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t inserted = 0;
    ASSERT_EQ(heurnorelp1(s->model, s, HEUR_NOREL, 2, 7, 0, c.x.data(), st->poolval, st->poolprint,
                          st->poolx, st->poolcount, st->poolinsert, &sols, &inserted, 1, &wc),
              0);
    EXPECT_EQ(inserted, c.inserted);
    ASSERT_EQ(st->poolcount[0], static_cast<int32_t>(c.values.size()));
    for (size_t k = 0; k < c.values.size(); ++k) EXPECT_DOUBLE_EQ(st->poolval[0][k], c.values[k]);
    if (c.inserted != 0) {
      EXPECT_EQ(st->poolinsert[0], 7);
    }
  }
  // Every new best value was submitted and taken.
  EXPECT_EQ(sols, 2);
  EXPECT_DOUBLE_EQ(mipbestsolobj(s), 0.1);
  EXPECT_EQ(st->poolcount[1], 0);
  EXPECT_EQ(heurnorelcount(st), 0);
  EXPECT_EQ(heurnorelcount(nullptr), 0);
  heurnorelfree(env, &st);
  EXPECT_EQ(st, nullptr);
  heurnorelfree(env, &st);
}

// The strategies a model's shape enables: 2 only with fewer columns than ten per row, 1, 5 and
// 7 only with continuous columns.
TEST_F(HeurNoRel, StrategiesEnabledByShape) {
  struct shapecase {
    const char *name;
    miptest::mipdef d;
    std::vector<int32_t> enabled;
  };
  miptest::mipdef wide = heurtest::knapsack(3, 12);
  wide.rows.resize(1);
  const std::vector<shapecase> cases = {
      {"binaries, two rows", heurtest::knapsack(3, 12), {1, 0, 1, 0, 1, 0, 1, 0}},
      {"binaries, one row of twelve", wide, {1, 0, 0, 0, 1, 0, 1, 0}},
      {"with continuous columns", coverint(1, 6), {1, 1, 1, 0, 1, 1, 1, 1}},
  };
  for (const shapecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(c.d);
    ASSERT_NE(s, nullptr);
    norelstate *st = nullptr;
    ASSERT_EQ(heurnorelnew(s, &st), 0);
    EXPECT_EQ(std::vector<int32_t>(st->enabled, st->enabled + NOREL_STRATEGIES), c.enabled);
    EXPECT_EQ(st->phase, 1);
    EXPECT_EQ(st->passmode, 1);
    EXPECT_EQ(st->lastimprove, -1);
    EXPECT_DOUBLE_EQ(st->fixfrac[3], 0.9);
    heurnorelfree(env, &st);
  }
}

// The upper-confidence score stays defined while the strategies' total work is below one unit,
// and job seeds of late passes do not wrap.
TEST(HeurNoRelRules, ScoreAndSeed) {
  struct scorecase {
    double wins, work, total, score;
  };
  const std::vector<scorecase> cases = {
      {0.0, 0.0, 0.0, 0.0},
      {0.0, 0.5, 0.5, 0.0},
      {1.0, 0.25, 0.75, 4.0},
      {1.0, 2.0, 8.0, 0.5 + std::sqrt(std::log(8.0))},
  };
  for (const scorecase &c : cases) {
    const double v = norelscore(c.wins, c.work, c.total);
    EXPECT_FALSE(std::isnan(v));
    EXPECT_DOUBLE_EQ(v, c.score);
  }
  EXPECT_EQ(norelseed(0, 0), 0u);
  EXPECT_EQ(norelseed(1, 2), 1932343u + 2u * 2112237u);
  EXPECT_EQ(norelseed(1200, 3), 2318811600ull + 6336711ull);
  EXPECT_EQ(norelseed(2000000, 7), 3864686000000ull + 14785659ull);
}

// Without any of its three budgets the root modes return at once: no state, no log line.
TEST_F(HeurNoRel, NoBudgetRunsNothing) {
  const miptest::mipdef d = heurtest::knapsack(2, 10);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  miptest::logrec log;
  miptest::capturelog(s->model, &log);
  for (int32_t mode = 0; mode <= 2; ++mode) {
    double obj = 0.0;
    ASSERT_EQ(heurnorel(s, nullptr, mode, 0, &obj, &wc, 1e100), 0);
    EXPECT_EQ(obj, 1e100);
  }
  EXPECT_EQ(s->norel, nullptr);
  EXPECT_FALSE(log.contains("NoRel"));
  EXPECT_EQ(s->store->count, 0);
}

// Before any LP of the search, on seeded knapsacks and covering MIPs: NoRel stores points under
// its identifier, each feasible for the model as written and none better than the enumerated
// optimum, and prints its start and end lines.
TEST_F(HeurNoRel, FindsFeasiblePointsBeforeTheRootLp) {
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE(seed);
    for (int kind = 0; kind < 2; ++kind) {
      const miptest::mipdef d = kind == 0 ? heurtest::knapsack(seed, 12) : coverint(seed, 8);
      const double best = enumerated(d);
      ASSERT_LT(best, 1e100);
      mipsearch *s = setup(d);
      ASSERT_NE(s, nullptr);
      setparams(s->model, 0.003, 0);
      miptest::logrec log;
      miptest::capturelog(s->model, &log);
      double obj = 0.0;
      ASSERT_EQ(heurnorel(s, nullptr, 0, 0, &obj, &wc, 1e100), 0);
      ASSERT_GT(s->store->count, 0);
      for (int32_t k = 0; k < s->store->count; ++k)
        EXPECT_EQ(s->store->entries[k].source & 0x3ff, HEUR_NOREL);
      ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      EXPECT_GE(mipbestsolobj(s), best - 1e-6);
      EXPECT_EQ(obj, mipbestsolobj(s));
      EXPECT_TRUE(log.contains("Starting NoRel heuristic"));
      EXPECT_TRUE(log.contains("NoRel heuristic complete"));
      // NoRelTreeHeur 0: the state is gone after the call.
      EXPECT_EQ(s->norel, nullptr);
    }
  }
}

// The whole solve with a NoRel budget: the heuristic runs before the root LP and the search
// still ends at the enumerated optimum.
TEST_F(HeurNoRel, SolveWithBudgetReachesTheOptimum) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = coverint(seed, 8);
    const double best = enumerated(d);
    ZLVmodel *m = build(d);
    heurtest::quietparams(m);
    setparams(m, 0.005, -1);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectoptimal(m, best));
    EXPECT_TRUE(log.contains("Starting NoRel heuristic"));
    EXPECT_TRUE(log.contains("NoRel heuristic complete"));
  }
}

// The state's lifetime: NoRelTreeHeur 0 frees it after each call; otherwise the next call
// continues its pass count. In the tree mode one pass runs even with the budget used up.
// Binary quadratic models without rows (not presolved, which would solve them, and without the
// start heuristic before presolve): NoRel runs on them and the search reaches the enumerated
// optimum.
TEST_F(HeurNoRel, BinaryQuadraticModelsReachTheirOptimum) {
  for (unsigned seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    const qubotest::qubodef d = qubotest::randomqubo(seed, 10, 0.4, 3);
    ZLVmodel *m = qubotest::buildqubo(env, d);
    models.push_back(m);
    heurtest::quietparams(m);
    setparams(m, 0.005, -1);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PREPREHEUR", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectoptimal(m, d.optimum()));
    EXPECT_TRUE(log.contains("Starting NoRel heuristic"));
  }
}

TEST_F(HeurNoRel, StateLivesAsTreeHeurSays) {
  const miptest::mipdef d = coverint(2, 8);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  setparams(s->model, 0.002, 1);
  ASSERT_EQ(heurnorel(s, nullptr, 0, 0, nullptr, &wc, 1e100), 0);
  ASSERT_NE(s->norel, nullptr);
  const int32_t first = heurnorelcount(s->norel);
  EXPECT_GT(first, 0);
  ASSERT_EQ(heurnorel(s, nullptr, 3, 1, nullptr, &wc, 0.0), 0);
  ASSERT_NE(s->norel, nullptr);
  EXPECT_EQ(heurnorelcount(s->norel), first + 1);
  ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
  setparams(s->model, 0.002, 0);
  ASSERT_EQ(heurnorel(s, nullptr, 3, 1, nullptr, &wc, 0.0), 0);
  EXPECT_EQ(s->norel, nullptr);
}

class ThreadsHeurNoRel : public HeurNoRel {
 protected:
  ThreadsHeurNoRel() { threads = 4; }
};

// Passes on four threads: the same stored objectives and the same work reading on every run,
// whatever the threads' timing; every stored point is feasible.
TEST_F(ThreadsHeurNoRel, SamePointsAndWorkOnEveryRun) {
  const miptest::mipdef d = coverint(3, 10);
  std::vector<std::vector<double>> objs;
  std::vector<double> works;
  for (int rep = 0; rep < 3; ++rep) {
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    searches.push_back(s);
    setparams(m, 0.002, 0);
    ASSERT_EQ(s->threads, 4);
    ASSERT_EQ(heurnorel(s, nullptr, 0, 0, nullptr, &wc, 1e100), 0);
    ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
    objs.push_back(storedobjs(s));
    works.push_back(wc.work);
  }
  EXPECT_EQ(objs[0], objs[1]);
  EXPECT_EQ(objs[0], objs[2]);
  EXPECT_EQ(works[0], works[1]);
  EXPECT_EQ(works[0], works[2]);
}

}  // namespace
