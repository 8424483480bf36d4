// The hint heuristics: the hint order's edge cases (no hints, priorities, a hint outside the
// bounds), nothing at a node without LP point, feasible and repeatable points of the periodic
// rounding and of the dive on seeded tiny models, and searches with hints that find the optimum.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "heurnode.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurhints.h"
#include "mip/search/mipprob.h"

namespace {

using namespace zelvon;

// Hints lent to a search for one test step (the search does not own them).
struct lenthints {
  mipsearch *s;
  std::vector<double> val;
  std::vector<int32_t> pri;
  lenthints(mipsearch *search, std::vector<double> v, std::vector<int32_t> p)
      : s(search), val(std::move(v)), pri(std::move(p)) {
    s->hintval = val.data();
    s->hintpri = pri.data();
  }
  ~lenthints() {
    s->hintval = nullptr;
    s->hintpri = nullptr;
  }
};

class HintOrder : public heurtest::HeurSearch {};

TEST_F(HintOrder, EdgeCases) {
  constexpr double U = 1e101;  // no hint
  struct ordercase {
    const char *name;
    std::vector<double> hint;
    std::vector<int32_t> pri;
    std::vector<double> x;
    std::vector<int32_t> order;
    std::vector<double> target;
  };
  // x0, x1 integers in [0, 5], x2 continuous in [0, 5], x3 an integer fixed at 2 by its bounds,
  // x4 an integer in [0, 2].
  miptest::mipdef d;
  d.addcol(1, 0, 5, 'I');
  d.addcol(1, 0, 5, 'I');
  d.addcol(1, 0, 5, 'C');
  d.addcol(1, 2, 2, 'I');
  d.addcol(1, 0, 2, 'I');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}}, '<', 20.0});
  const std::vector<ordercase> cases = {
      {"no hints: free non-continuous columns, least fractional first",
       {U, U, U, U, U},
       {0, 0, 0, 0, 0},
       {2.5, 1.1, 0.5, 2, 1.3},
       {1, 4, 0},
       {1, 1, 3}},
      {"priority 5 before priority 3 whatever the LP distance",
       {0, 5, U, U, U},
       {3, 5, 0, 0, 0},
       {0, 0, 0.5, 2, 1},
       {1, 0, 4},
       {5, 0, 1}},
      {"a hint outside the bounds is clamped, a continuous hint kept",
       {U, U, 2.6, U, 2.6},
       {0, 0, 1, 0, 1},
       {1, 1.2, 1, 2, 1},
       {2, 4, 0, 1},
       {2.6, 2, 1, 1}},
  };
  const int32_t n = 5;
  for (const ordercase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = setup(d);
    ASSERT_NE(s, nullptr);
    lenthints hints(s, c.hint, c.pri);
    std::vector<double> lb(d.lb), ub(d.ub), target(n);
    std::vector<int32_t> order(n);
    int32_t count = 0;
    uint64_t rng = 7;
    heurhintorder(s, c.x.data(), nullptr, &rng, lb.data(), ub.data(), &count, order.data(),
                  target.data(), &wc);
    order.resize(static_cast<size_t>(count));
    target.resize(static_cast<size_t>(count));
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(target, c.target);
  }
}

TEST_F(HintOrder, PeriodicRoundingNeedsAnLpPoint) {
  const miptest::mipdef d = heurtest::cover(6, 2.0);
  mipsearch *s = setup(d);
  ASSERT_NE(s, nullptr);
  lenthints hints(s, std::vector<double>(6, 1.0), std::vector<int32_t>(6, 0));
  const double work = wc.work;
  uint64_t rng = 1;
  double obj = 0.0;
  ASSERT_EQ(heurperiodround(node, s->workers[0], &rng, 0, &obj, &wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(wc.work, work);
  EXPECT_EQ(rng, 1u);
}

class HintRoot : public heurtest::HeurRoot {};

// Both heuristics at a processed root, with hints from a random point of the model's box (half
// of the columns hinted, priorities 0 to 2): every stored point is feasible, no better than the
// optimum, and a second run repeats the first.
TEST_F(HintRoot, SeededPointsAreFeasibleAndRepeatable) {
  for (const int mode : {0, HEURMODE_PERIODROUND}) {
    SCOPED_TRACE(mode);
    seedcount count;
    for (unsigned seed = 1; seed <= 30; ++seed) {
      SCOPED_TRACE(seed);
      const miptest::mipdef d = heurtest::seededmip(seed, seed % 3 == 0, 3, seed % 2 == 0 ? 1 : 2);
      const auto points = miptest::feasiblepoints(d);
      std::mt19937 gen(seed);
      const size_t n = d.obj.size();
      std::vector<double> val(n, 1e101);
      std::vector<int32_t> pri(n, 0);
      for (size_t j = 0; j < n; ++j) {
        if (gen() % 2 == 0) continue;
        val[j] =
            d.lb[j] + static_cast<double>(gen() % static_cast<unsigned>(d.ub[j] - d.lb[j] + 1));
        pri[j] = static_cast<int32_t>(gen() % 3);
      }
      ASSERT_NO_FATAL_FAILURE(expectrepeatable(
          d, heurtest::bestof(d, points), &count, [](ZLVmodel *) {},
          [&](brtest::rootnode &r, double *obj, uint64_t *state, bool *) {
            lenthints hints(r.s, val, pri);
            uint64_t rng = seed;
            const int32_t before = r.s->store->count;
            if (mode == 0) {
              ASSERT_EQ(heurhints(r.root, r.w, &rng, obj, &r.wc), 0);
            } else {
              ASSERT_EQ(heurperiodround(r.root, r.w, &rng, seed % 2, obj, &r.wc), 0);
            }
            *state = rng;
            if (*obj >= 1e100) {
              EXPECT_EQ(r.s->store->count, before);
            }
          }));
    }
    EXPECT_GE(count.ran, 10);
    EXPECT_GE(count.found, 1);
  }
}

// Searches whose model carries hints (an optimal point, or a poor one) find the optimum.
TEST_F(HintRoot, SearchWithHintsFindsTheOptimum) {
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef d = heurtest::seededmip(seed, seed % 3 == 0, 3, seed % 2 == 0 ? 1 : 2);
    const auto points = miptest::feasiblepoints(d);
    if (points.empty()) continue;
    for (const bool good : {true, false}) {
      std::vector<double> hint = good ? points[0] : std::vector<double>(d.lb);
      if (good) {
        for (const auto &pt : points) {
          if (miptest::pointobjective(d, pt) < miptest::pointobjective(d, hint)) hint = pt;
        }
      }
      ZLVmodel *m = build(d);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetdblattrarray(m, "VarHintVal", 0, static_cast<int>(hint.size()), hint.data()),
                0);
      miptest::expectenumeratedanswer(m, d, points);
    }
  }
}

TEST(HintsEntry, IsRegistered) {
  const heurrow *row = heurlookup(HEUR_HINTS);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->entry, heurhintsentry);
}

}  // namespace
