// The constraint-ordered improvement neighbourhoods: which columns each ordering type lists and
// in which group order, the outcome factors of the feedback, the no-op on a model without
// constraints, and seeded runs of every type whose stored points are feasible, the same for the
// same seed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heurimprove.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

class HeurImprove : public heurtest::HeurNode {};

TEST_F(HeurImprove, OutcomeFactorsOfTheFeedback) {
  struct factorcase {
    bool found;
    int status;
    double nodes;
    double factor;
  };
  const std::vector<factorcase> cases = {
      {false, ZLV_NODE_LIMIT, 500, 0.95}, {false, ZLV_WORK_LIMIT, 3, 1.2},
      {false, ZLV_TIME_LIMIT, 0, 1.2},    {false, ZLV_OPTIMAL, 7, 1.02},
      {false, ZLV_OPTIMAL, 1, 0.95},      {false, 0, 0, 0.95},
      {false, ZLV_INFEASIBLE, 0, 0.95},   {false, ZLV_CUTOFF, 1, 0.95},
      {false, ZLV_UNBOUNDED, 1, 1.02},    {false, ZLV_ITERATION_LIMIT, 0, 1.02},
      {true, ZLV_OPTIMAL, 1, 0.95},       {true, ZLV_OPTIMAL, 40, 1.0},
      {true, ZLV_CUTOFF, 40, 1.0},        {true, ZLV_NODE_LIMIT, 40, 0.98},
      {true, ZLV_WORK_LIMIT, 40, 1.02},   {true, ZLV_INFEASIBLE, 40, 1.0},
  };
  for (const factorcase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.found << " status " << c.status << " nodes " << c.nodes);
    EXPECT_EQ(heurimprovefactor(c.found, c.status, c.nodes), c.factor);
  }
}

// Columns: 0-2 binaries in rows, 3 a binary in no constraint, 4 continuous in a row only, 5
// continuous in a row and the SOS constraint, 6 continuous in the SOS constraint only, 7 a
// binary fixed at 0 in a row. The point has 5 and 6 at zero.
class HeurLineSearch : public HeurImprove {
 protected:
  mipsearch *model() {
    miptest::mipdef d;
    for (int j = 0; j < 8; ++j)
      d.addcol(-1, 0, j == 7 ? 0 : j >= 4 && j <= 6 ? 3 : 1, j >= 4 && j <= 6 ? 'C' : 'B');
    d.rows.push_back({{{0, 1.0}, {1, 1.0}, {4, 1.0}, {7, 1.0}}, '<', 3.0});
    d.rows.push_back({{{2, 1.0}, {5, 1.0}}, '<', 2.0});
    return setup(d, {{5, 6}});
  }
  std::vector<int32_t> order(int type, uint64_t seed) {
    const std::vector<double> point = {1, 0, 1, 0, 1, 0, 0, 0};
    std::vector<int32_t> out(8, -1);
    int32_t count = -1;
    uint64_t rng = seed;
    EXPECT_EQ(heurlinesearch(env, node, point.data(), &rng, type, &count, out.data(), &wc), 0);
    out.resize(static_cast<size_t>(std::max(count, 0)));
    return out;
  }
};

TEST_F(HeurLineSearch, TypesListTheirColumnsInTheirGroupOrder) {
  mipsearch *s = model();
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->prob.nsos, 1);
  setlp(s, {1, 0.5, 1, 0, 1, 0, 0, 0}, {}, -4);
  using cols = std::set<int32_t>;
  struct typecase {
    int type;
    cols listed;
    cols first2;  // the set of the first two entries, empty: not checked
  };
  const std::vector<typecase> cases = {
      {4, {0, 1, 2, 4, 5, 6}, {}},    {1, {0, 1, 2, 5, 6}, {}},
      {7, {0, 1, 2, 5, 6}, {}},       {2, {0, 1, 2, 4, 5, 6}, {5, 6}},
      {5, {0, 1, 2, 5, 6}, {5, 6}},   {3, {0, 1, 2, 3, 4, 5, 6}, {5, 6}},
      {0, {0, 1, 2, 3, 4, 5, 6}, {}},
  };
  for (const typecase &c : cases) {
    for (uint64_t seed = 1; seed <= 5; ++seed) {
      SCOPED_TRACE(testing::Message() << "type " << c.type << " seed " << seed);
      const std::vector<int32_t> out = order(c.type, seed);
      EXPECT_EQ(cols(out.begin(), out.end()), c.listed);
      EXPECT_EQ(out.size(), c.listed.size()) << "a column is listed twice";
      if (!c.first2.empty()) {
        ASSERT_GE(out.size(), 2u);
        EXPECT_EQ(cols(out.begin(), out.begin() + 2), c.first2);
      }
      EXPECT_EQ(order(c.type, seed), out) << "the same seed gives the same order";
    }
  }
}

// A model without any constraint: nothing to order by, so nothing runs, even with an
// incumbent; the counters stay.
TEST_F(HeurImprove, ModelWithoutConstraintsIsANoOp) {
  miptest::mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(1, 0, 1, 'B');
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  store(s, {1, 1, 0, 0});
  setlp(s, {0, 0, 0, 0}, {}, 0);
  uint64_t rng = 1;
  int32_t calls = 0;
  double logsum = 0.0, obj = 0.0;
  ASSERT_EQ(heurimprove(node, s->workers[0], &rng, 1, &calls, &logsum, 1e12, &obj, &wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(logsum, 0.0);
  EXPECT_EQ(s->store->count, 1);
}

// Seeded two-knapsack models around the empty incumbent, every ordering type: every stored
// point is feasible and no better than the optimum; each call that ran a sub-MIP adds the log
// of one of the table's factors; a second run stores the same objectives.
TEST_F(HeurImprove, SeededTypesStoreOnlyFeasiblePointsDeterministically) {
  const std::vector<double> factors = {0.95, 0.98, 1.0, 1.02, 1.2};
  ASSERT_NO_FATAL_FAILURE(expectseededruns(
      [](unsigned seed, double *best) { return miptest::dpknapsacks(seed, 24, best); },
      [&](mipsearch *s, const miptest::mipdef &, double best, unsigned, uint64_t *rng) {
        store(s, std::vector<double>(24, 0.0));
        std::vector<double> x(24);
        for (int j = 0; j < 24; ++j) x[static_cast<size_t>(j)] = j % 3 == 0 ? 1.0 : 0.3;
        setlp(s, x, {}, -best * 1.05);
        for (int type = 0; type <= 5; ++type) {
          SCOPED_TRACE(type);
          int32_t calls = 0;
          double logsum = 0.0, obj = 0.0;
          ASSERT_EQ(heurimprove(node, s->workers[0], rng, type, &calls, &logsum, 1e12, &obj, &wc),
                    0);
          expectnotbelow(obj, best);
          EXPECT_LE(calls, 1);
          if (calls == 1) {
            const double f = std::exp(logsum);
            EXPECT_TRUE(std::any_of(factors.begin(), factors.end(), [&](double v) {
              return std::fabs(v - f) < 1e-12;
            })) << f;
          }
        }
      }));
}

}  // namespace
