// Selection of the cuts that enter the LP: parallel and barely violated cuts are held, held cuts
// are taken later when a point violates them, and cuts filed without a selection (symmetry rows)
// still enter at the next activation.
#include <gtest/gtest.h>

#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CutSelect : public miptest::MipEnv {};

struct filed {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
};

mipcut *file(mipsearch *s, const filed &c, workctr *wc) {
  int added = 0;
  EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(c.ind.size()), c.ind.data(), c.val.data(), '<',
                       CUT_CLIQUE, c.rhs, 0, &added, wc),
            0);
  EXPECT_EQ(added, 1);
  return s->pool->stored[s->pool->nstored - 1];
}

TEST_F(CutSelect, HoldsParallelAndWeakCutsAndTakesThemLater) {
  miptest::mipdef d;
  d.obj = {-1, -1, -1, -1, -1, 0};
  // Continuous columns: the pool files these rows as given (integer columns would have the
  // doubled row scaled onto its twin, and a one-entry row becomes a bound).
  d.vtype = "CCCCCC";
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}, {4, 1.0}, {5, 1.0}}, '<', 4.0});
  ZLVmodel *m = build(d);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  mipcut *pair01 = file(s, {{0, 1}, {1.0, 1.0}, 1.0}, &wc);
  mipcut *twice01 = file(s, {{0, 1}, {2.0, 2.0}, 2.0}, &wc);  // same direction as pair01
  mipcut *pair23 = file(s, {{2, 3}, {1.0, 1.0}, 1.0}, &wc);
  mipcut *weak = file(s, {{4, 5}, {1.0, 1.0}, 0.995}, &wc);
  const std::vector<double> x = {0.8, 0.8, 0.7, 0.7, 0.9955, 0.0};
  int32_t count = 0;
  ASSERT_EQ(cutpoolselect(s, x.data(), &count, &wc), 0);
  EXPECT_EQ(count, 2);
  int32_t moved = 0;
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 2);
  EXPECT_GE(pair01->listpos, 0);
  EXPECT_GE(pair23->listpos, 0);
  EXPECT_LT(twice01->listpos, 0);
  EXPECT_LT(weak->listpos, 0);
  // At a point that violates the weak cut clearly it is taken from the held cuts.
  const std::vector<double> y = {0.5, 0.5, 0.5, 0.5, 1.0, 0.0};
  ASSERT_EQ(cutpoolselect(s, y.data(), &count, &wc), 0);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_GE(weak->listpos, 0);
  EXPECT_LT(twice01->listpos, 0);
  // Rows filed without a selection enter at the next activation.
  mipcut *free5 = file(s, {{5, 3}, {1.0, 1.0}, 1.5}, &wc);
  ASSERT_EQ(cutpoolactivatenew(s, &moved, &wc), 0);
  EXPECT_EQ(moved, 1);
  EXPECT_GE(free5->listpos, 0);
  mipfree(env, &s);
}

// Lazy rows are the user's rows: one is dropped only when the same row is held already, never on
// a shared hash (the two sides of an equality share theirs), and many of them fit the pool.
TEST_F(CutSelect, LazyRowsAreDroppedOnlyAsTrueDuplicates) {
  miptest::mipdef d;
  d.obj = {-1, -1};
  d.vtype = "II";
  d.ub = {1000, 1000};
  ZLVmodel *m = build(d);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  auto lazyrow = [&](std::vector<int32_t> ind, std::vector<double> val, double rhs) {
    int added = 0;
    EXPECT_EQ(cutaddpool(s, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<',
                         CUT_LAZY, rhs, 1, &added, &wc),
              0);
    return added;
  };
  EXPECT_EQ(lazyrow({0}, {1.0}, 1.0), 1);
  EXPECT_EQ(lazyrow({0}, {-1.0}, -1.0), 1);
  EXPECT_EQ(lazyrow({0}, {1.0}, 1.0), 0);
  EXPECT_EQ(s->pool->nlazy, 2);
  // More lazy rows than the first hash table holds (no stored cut makes it grow).
  for (int k = 1; k <= 3000; ++k) EXPECT_EQ(lazyrow({0, 1}, {1.0, static_cast<double>(k)}, 2.0 * k), 1);
  EXPECT_EQ(s->pool->nlazy, 3002);
  mipfree(env, &s);
}

}  // namespace
