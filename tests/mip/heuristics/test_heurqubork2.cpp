// The rank-2 heuristic for binary quadratic models: the returned objective is the model objective
// of the returned 0/1 point, the polished point admits no improving single flip, a model whose
// reference weights cancel works without the reference vertex, and the scheduler's entry
// and the local search's entry store sound points at a search's root.
#include <gtest/gtest.h>

#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurqubork2.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "model/stats/stats.h"
#include "quboprob.h"
#include "runtime/modelclass.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using qubotest::qubodef;

class HeurQuboRank2 : public miptest::MipEnv {
 protected:
  void SetUp() override {
    miptest::MipEnv::SetUp();
    workctrinit(&wc, 0);
  }
  ZLVmodel *model(const qubodef &d) {
    ZLVmodel *m = qubotest::buildqubo(env, d);
    models.push_back(m);
    return m;
  }
  workctr wc{};
};

TEST_F(HeurQuboRank2, ObjectiveIsThePointsAndNoSingleFlipImproves) {
  for (unsigned seed = 1; seed <= 10; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const qubodef d = qubotest::randomqubo(seed, 10 + static_cast<int>(seed % 5), 0.4, 4);
    ZLVmodel *m = model(d);
    std::vector<double> x(d.n(), 0.5);
    double obj = 0.0;
    uint64_t rng = seed;
    ASSERT_EQ(heurqubork2run(m, x.data(), &obj, &rng, seed % 2, &wc), 0);
    ASSERT_LT(obj, 1e100);
    for (double v : x) ASSERT_TRUE(v == 0.0 || v == 1.0);
    EXPECT_NEAR(obj, d.value(x), 1e-9);
    EXPECT_GE(obj, d.optimum() - 1e-9);
    for (int i = 0; i < d.n(); ++i) {
      std::vector<double> y = x;
      y[i] = 1 - y[i];
      EXPECT_GE(d.value(y), obj - 1e-6) << i;
    }
  }
}

// f = -x0 - x1 + 2 x0 x1 - 0.5 x2 - 0.5 x3 + x2 x3: every reference weight h_i is 0, so the
// reference vertex is dropped and x_i = 1 exactly for the spins -1; the optimum -1.5 takes
// exactly one column of each pair.
TEST_F(HeurQuboRank2, CancellingReferenceWeightsDropTheReferenceVertex) {
  qubodef d;
  d.c = {-1, -1, -0.5, -0.5};
  d.term(0, 1, 2);
  d.term(2, 3, 1);
  ZLVmodel *m = model(d);
  std::vector<double> x(4, 0.0);
  double obj = 0.0;
  uint64_t rng = 7;
  ASSERT_EQ(heurqubork2run(m, x.data(), &obj, &rng, 0, &wc), 0);
  EXPECT_DOUBLE_EQ(obj, -1.5);
  EXPECT_DOUBLE_EQ(d.value(x), -1.5);
  EXPECT_EQ(x[0] + x[1], 1.0);
  EXPECT_EQ(x[2] + x[3], 1.0);
}

// A model whose first cycle already finds the best cut: nine further cycles without an
// improvement run, each drawing one perturbation angle per vertex, so the random state advances
// by N draws for the start and N per cycle, ten cycles in all (N = n + 1 with the reference
// vertex).
TEST_F(HeurQuboRank2, TenCyclesRunWithoutAnImprovement) {
  qubodef d;
  d.c = {1, -2, 3, -1};
  d.term(0, 1, 0.5);
  ZLVmodel *m = model(d);
  std::vector<double> x(4, 0.0);
  double obj = 0.0;
  uint64_t rng = 11;
  ASSERT_EQ(heurqubork2run(m, x.data(), &obj, &rng, 1, &wc), 0);
  EXPECT_DOUBLE_EQ(obj, d.optimum());
  uint64_t expect = 11;
  for (int k = 0; k < 5 * 11; ++k) rngint(&expect);
  EXPECT_EQ(rng, expect);
}

// The entries of identifiers 52 and 46 at the root of a search over a seeded model: every point
// they store is a 0/1 point whose stored objective is its own; the rank-2 point beats nothing
// worse than the optimum, the local search starts from a poor incumbent and improves it.
class HeurQuboEntries : public heurtest::HeurSearch {
 protected:
  mipsearch *setupqubo(const qubodef &d) {
    ZLVmodel *m = qubotest::buildqubo(env, d);
    models.push_back(m);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (s == nullptr) return nullptr;
    searches.push_back(s);
    node = nullptr;
    EXPECT_EQ(nodecreate(nullptr, s, &node), 0);
    if (node != nullptr) {
      node->data->isroot = 1;
      nodes.push_back(node);
    }
    return s;
  }
  static void expectstoredpoints(const mipsearch *s, const qubodef &d) {
    std::vector<double> x(static_cast<size_t>(d.n()));
    for (int32_t k = 0; k < s->store->count; ++k) {
      int found = 0;
      solstoreget(s->store, k, x.data(), &found);
      ASSERT_NE(found, 0);
      for (double v : x) ASSERT_TRUE(v == 0.0 || v == 1.0) << "stored point " << k;
      EXPECT_NEAR(s->store->entries[k].obj, d.value(x), 1e-6) << "stored point " << k;
      EXPECT_GE(s->store->entries[k].obj, d.optimum() - 1e-6);
    }
  }
};

TEST_F(HeurQuboEntries, RankTwoAndLocalSearchStoreSoundPoints) {
  for (unsigned seed = 3; seed <= 6; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const qubodef d = qubotest::randomqubo(seed, 14, 0.35, 5);
    mipsearch *s = setupqubo(d);
    ASSERT_NE(s, nullptr);
    ASSERT_NE(modelisqubo(s->model), 0);
    uint64_t rng = seed;
    double obj = 0.0;
    ASSERT_EQ(runentry(s, HEUR_QUBORK2, &rng, 0, 0.0, 0, &obj), 0);
    ASSERT_LT(obj, 1e100);
    ASSERT_GE(s->store->count, 1);
    EXPECT_DOUBLE_EQ(s->store->entries[0].obj, obj);
    ASSERT_NO_FATAL_FAILURE(expectstoredpoints(s, d));

    // The local search from the worst point as incumbent.
    mipsearch *t = setupqubo(d);
    ASSERT_NE(t, nullptr);
    std::vector<double> worst(static_cast<size_t>(d.n())), x(worst.size());
    double high = -1e300;
    for (uint32_t mask = 0; mask < (1u << d.n()); ++mask) {
      for (int i = 0; i < d.n(); ++i) x[i] = (mask >> i) & 1u;
      if (d.value(x) > high) {
        high = d.value(x);
        worst = x;
      }
    }
    int stored = 0;
    ASSERT_EQ(solstoreinsert(t, worst.data(), 1, &wc, high, &stored), 0);
    ASSERT_EQ(stored, 1);
    obj = 0.0;
    ASSERT_EQ(runentry(t, HEUR_QUBOLS, &rng, 0, 0.0, 0, &obj), 0);
    ASSERT_LT(obj, high - 1e-6);
    EXPECT_DOUBLE_EQ(t->store->entries[0].obj, obj);
    ASSERT_NO_FATAL_FAILURE(expectstoredpoints(t, d));
  }
}

// Without an incumbent the local search does nothing.
TEST_F(HeurQuboEntries, LocalSearchNeedsAnIncumbent) {
  const qubodef d = qubotest::randomqubo(9, 8, 0.5, 3);
  mipsearch *s = setupqubo(d);
  ASSERT_NE(s, nullptr);
  uint64_t rng = 1;
  double obj = 0.0;
  ASSERT_EQ(runentry(s, HEUR_QUBOLS, &rng, 0, 0.0, 0, &obj), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(s->store->count, 0);
}

}  // namespace
