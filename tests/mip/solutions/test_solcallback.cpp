// The MIPSOL callback sees every solution that would improve the incumbent, in the model's own
// columns, and may reject it with lazy constraints: a knapsack whose conflict pairs are only
// given lazily, at the solutions that break them, must end at the optimum of the full model,
// with or without presolve and at one or several threads.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "miptest.h"

namespace {

using miptest::expectoptimal;
using miptest::mipdef;

class SolutionCallback : public miptest::MipEnv {};

constexpr int COLS = 12;

struct lazyrec {
  int calls = 0;
  int lazies = 0;
  int badsize = 0;
};

// Conflict pairs (0,1), (2,3), ...: at most one of each pair.
int lazypairs(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  auto *rec = static_cast<lazyrec *>(usrdata);
  rec->calls++;
  std::vector<double> x(COLS + 1, -7.0);
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) != 0) return 1;
  if (x[COLS] != -7.0) rec->badsize++;
  for (int a = 0; a + 1 < COLS; a += 2) {
    if (x[a] + x[a + 1] > 1.5) {
      const int ind[2] = {a, a + 1};
      const double val[2] = {1.0, 1.0};
      if (ZLVcblazy(cbdata, 2, ind, val, '<', 1.0) != 0) return 1;
      rec->lazies++;
    }
  }
  return 0;
}

// A knapsack over 12 binaries; *best is the optimum with the conflict pairs.
mipdef pairknapsack(unsigned seed, double *best) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(4, 20);
  std::uniform_int_distribution<int> value(5, 40);
  mipdef s;
  s.sense = -1;
  miptest::row r{{}, '<', 0};
  double total = 0;
  for (int j = 0; j < COLS; ++j) {
    s.obj.push_back(value(rng));
    r.terms.push_back({j, static_cast<double>(weight(rng))});
    total += r.terms.back().second;
  }
  r.rhs = std::floor(total / 2);
  s.rows = {r};
  *best = -1;
  for (int mask = 0; mask < (1 << COLS); ++mask) {
    double w = 0, v = 0;
    bool ok = true;
    for (int j = 0; j < COLS; ++j) {
      if ((mask >> j) & 1) {
        w += r.terms[j].second;
        v += s.obj[j];
      }
    }
    for (int a = 0; a + 1 < COLS; a += 2) {
      if (((mask >> a) & 1) && ((mask >> (a + 1)) & 1)) ok = false;
    }
    if (ok && w <= r.rhs && v > *best) *best = v;
  }
  return s;
}

TEST_F(SolutionCallback, LazyConstraintsRejectSolutions) {
  for (unsigned seed : {1u, 2u, 3u}) {
    double best = 0;
    const mipdef s = pairknapsack(seed, &best);
    for (int presolve : {0, -1}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " presolve " + std::to_string(presolve) +
                     " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "LazyConstraints", 1), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        lazyrec rec;
        ASSERT_EQ(ZLVsetcallbackfunc(m, lazypairs, &rec), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        expectoptimal(m, best);
        const std::vector<double> x = miptest::solution(m);
        for (int a = 0; a + 1 < COLS; a += 2) EXPECT_LE(x[a] + x[a + 1], 1.0 + 1e-6) << a;
        EXPECT_GT(rec.calls, 0);
        EXPECT_GT(rec.lazies, 0);
        EXPECT_EQ(rec.badsize, 0);
      }
    }
  }
}

TEST_F(SolutionCallback, LazyConstraintsNeedTheParameter) {
  double best = 0;
  const mipdef s = pairknapsack(4, &best);
  ZLVmodel *m = build(s);
  lazyrec rec;
  ASSERT_EQ(ZLVsetcallbackfunc(m, lazypairs, &rec), 0);
  // Without LazyConstraints the callback's lazy constraint is refused and the callback stops
  // the solve with its own code.
  EXPECT_NE(ZLVoptimize(m), 0);
  EXPECT_EQ(rec.lazies, 0);
  EXPECT_GT(rec.calls, 0);
}

}  // namespace
