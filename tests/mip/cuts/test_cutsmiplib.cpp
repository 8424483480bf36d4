// Cuts on small MIPLIB models (skipped without the shared model set): the root bound with cuts
// on rises over the bound without them and stays below the known optimum; solves with lifting
// and the implication graph on reach the known optima; product rows and implication-graph cuts
// keep an optimal solution.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrowstore.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplgraph.h"
#include "mip/mip.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CutsOnMiplib : public miptest::MipEnv {};

struct known {
  const char *name;
  double optimum;
  bool rises;  // the root bound is known to rise with cuts
};

const std::vector<known> &smallmodels() {
  static const std::vector<known> list = {
      {"p0033", 3089, true},  {"p0201", 7615, true}, {"lseu", 1120, true},
      {"mod008", 307, true},  {"stein27", 18, false}, {"fixnet6", 3983, false},
  };
  return list;
}

// The bound after the root of the model without presolve, with Cuts at the given value.
double rootbound(ZLVmodel *m, int cuts) {
  ZLVenv *e = ZLVgetenv(m);
  EXPECT_EQ(ZLVsetintparam(e, "Cuts", cuts), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
  EXPECT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
  EXPECT_EQ(ZLVsetdblparam(e, "NodeLimit", 1), 0);
  EXPECT_EQ(ZLVoptimize(m), 0);
  return miptest::dblattr(m, "ObjBound");
}

TEST_F(CutsOnMiplib, RootBoundRisesAndOptimaStay) {
  int tried = 0;
  for (const known &k : smallmodels()) {
    SCOPED_TRACE(k.name);
    if (!miptest::haveshared(k.name)) continue;
    ++tried;
    const double off = rootbound(read(k.name), 0);
    const double on = rootbound(read(k.name), -1);
    const double tol = 1e-6 * std::max(1.0, std::fabs(k.optimum));
    EXPECT_LE(off, k.optimum + tol);
    EXPECT_LE(on, k.optimum + tol);
    if (k.rises) {
      EXPECT_GT(on, off + tol);
    } else {
      EXPECT_GE(on, off - tol);
    }
    // Whole solves, default and with lifting and the implication graph on.
    for (int extra : {0, 1}) {
      SCOPED_TRACE(extra);
      ZLVmodel *m = read(k.name);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetdblparam(e, "TimeLimit", 60), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_CUTLIFT", extra), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PAIRVARS", extra), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      if (miptest::intattr(m, "Status") == ZLV_TIME_LIMIT) continue;
      miptest::expectoptimal(m, k.optimum);
    }
  }
  if (tried == 0) GTEST_SKIP() << "shared MIPLIB models not found";
}

TEST_F(CutsOnMiplib, ProductRowsAndGraphCutsKeepAnOptimalSolution) {
  int tried = 0;
  int rows = 0;
  for (const known &k : smallmodels()) {
    SCOPED_TRACE(k.name);
    if (!miptest::haveshared(k.name)) continue;
    ++tried;
    ZLVmodel *m = read(k.name);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "TimeLimit", 60), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    if (miptest::intattr(m, "SolCount") <= 0) continue;
    const std::vector<double> sol = miptest::solution(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_PAIRVARS", 1), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    const double *lb = mipcurlb(search);
    const double *ub = mipcurub(search);
    for (size_t j = 0; j < sol.size(); ++j) {
      ASSERT_GE(sol[j], lb[j] - 1e-6) << "column " << j;
      ASSERT_LE(sol[j], ub[j] + 1e-6) << "column " << j;
    }
    cutrowstore *st = nullptr;
    ASSERT_EQ(cutrowstorebuild(&st, search, &wc), 0);
    // The bounds the build's reduction tightened keep the solution.
    ASSERT_NE(search->main->status.load(), ZLV_INFEASIBLE);
    ASSERT_EQ(mipdominfeas(search), 0);
    for (size_t j = 0; j < sol.size(); ++j) {
      ASSERT_GE(sol[j], lb[j] - 1e-6) << "column " << j;
      ASSERT_LE(sol[j], ub[j] + 1e-6) << "column " << j;
    }
    for (int32_t p = 0; p < cutrowstorecount(st); ++p) {
      int32_t I, J, K;
      char sense;
      double cK, cI, cJ, d;
      cutrowstoreget(st, p, &I, &J, &K, &sense, &cK, &cI, &cJ, &d);
      const double prod = sol[I] * sol[J];
      const double lin = cK * sol[K] + cI * sol[I] + cJ * sol[J] + d;
      const double tol = 1e-6 * std::max({1.0, std::fabs(prod), std::fabs(lin)});
      if (sense != '>') {
        EXPECT_LE(prod, lin + tol) << "row " << p;
      }
      if (sense != '<') {
        EXPECT_GE(prod, lin - tol) << "row " << p;
      }
      ++rows;
    }
    cutrowstorefree(env, &st);
    // Graph cuts at points between the solution and the middle of the bounds.
    if (search->implgraph != nullptr) {
      std::vector<double> x(sol.size());
      for (int step = 0; step < 4; ++step) {
        const double t = 0.25 * step;
        for (size_t j = 0; j < x.size(); ++j) {
          const double mid = std::fabs(ub[j] - lb[j]) < 1e9 ? 0.5 * (lb[j] + ub[j]) : sol[j];
          x[j] = (1 - t) * mid + t * sol[j];
        }
        int32_t count = 0;
        ASSERT_EQ(cutimplgraphsep(search, x.data(), &count, &wc), 0);
      }
      const cutpool *pool = search->pool;
      for (int32_t q = 0; q < pool->stored.count; ++q) {
        const mipcut *cut = pool->stored.cuts[q];
        EXPECT_LE(cutviolation(cut, sol.data()), 1e-5 * std::max(1.0, std::fabs(cut->rhs)))
            << "cut " << q << " cuts off the solution";
      }
    }
    mipfree(env, &search);
  }
  if (tried == 0) GTEST_SKIP() << "shared MIPLIB models not found";
  EXPECT_GT(rows, 0);
}

}  // namespace
