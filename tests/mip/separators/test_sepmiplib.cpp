// Every separator on small MIPLIB models: an optimal solution of the model is a feasible point,
// so no cut that any separator files at the root LP point (and at points between the LP point
// and that solution) may cut it off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/mip.h"
#include "mip/separators/sepgeneral.h"
#include "miptest.h"
#include "runtime/workctr.h"
#include "sepaggrrun.h"

namespace {

using namespace zelvon;

class SeparatorsOnMiplib : public miptest::MipEnv {};

TEST_F(SeparatorsOnMiplib, NoCutCutsOffAnOptimalSolution) {
  const char *const names[] = {"p0033", "p0201", "lseu",   "mod008", "stein27",
                               "egout", "vpm1",  "pp08a", "fixnet6"};
  int tried = 0;
  int zerohalf = 0;
  int flowcovers = 0;
  for (const char *name : names) {
    SCOPED_TRACE(name);
    // A model that is not installed is passed over, and tried counts the ones found so that the
    // end can tell a skipped run from one without cuts.
    if (!miptest::haveshared(name)) continue;
    ++tried;
    ZLVmodel *m = read(name);
    ASSERT_NE(m, nullptr);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "TimeLimit", 30), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    // If the time limit ends the solve early, any solution found still serves, since a valid cut
    // must keep every feasible point, optimal or not.
    if (miptest::intattr(m, "SolCount") <= 0) continue;
    const std::vector<double> sol = miptest::solution(m);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(search, &ctx), 0);
    ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
    ASSERT_EQ(miptest::intattr(ctx->lp, "Status"), ZLV_OPTIMAL);
    const std::vector<double> lpx = miptest::solution(ctx->lp);
    int32_t count = 0;
    // This separator also takes the LP context, so it runs once, at the LP's own solution, and not
    // at the blended points below.
    ASSERT_EQ(sepgomorybinv(search, ctx, lpx.data(), &count, &wc), 0);
    // Points from the LP point towards the solution.
    std::vector<double> x(lpx.size());
    for (int step = 0; step < 4; ++step) {
      // t takes 0, 0.25, 0.5 and 0.75: a column at 0.4 in the LP and 1 in the solution is tried at
      // 0.4, 0.55, 0.7 and 0.85. Indexing sol by LP column needs both to share one column order.
      const double t = 0.25 * step;
      for (size_t j = 0; j < x.size(); ++j) x[j] = (1 - t) * lpx[j] + t * sol[j];
      ASSERT_EQ(septest::aggrsep(search, x.data(), &count, &wc), 0);
      ASSERT_EQ(sepcover(search, x.data(), &count, &wc), 0);
      ASSERT_EQ(sepclique(search, x.data(), &count, &wc), 0);
      ASSERT_EQ(sepimplbound(search, x.data(), &count, &wc), 0);
      int32_t halves = 0;
      ASSERT_EQ(sepzerohalf(nullptr, search, x.data(), nullptr, nullptr, 1, &halves, &wc), 0);
      zerohalf += halves;
      count += halves;
    }
    const cutpool *pool = search->pool;
    EXPECT_GT(pool->stored.count, 0);
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      flowcovers += cut->type == CUT_FLOWCOVER ? 1 : 0;
      // The tolerance grows with the right-hand side: 1e-5 up to magnitude 1, but 0.0025 for a
      // right-hand side of 250.
      EXPECT_LE(cutviolation(cut, sol.data()), 1e-5 * std::max(1.0, std::fabs(cut->rhs)))
          << "cut " << k << " of type " << cut->type << " cuts off the solution";
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
  // This must come before the totals, which would be 0 and fail with no model read. They are
  // summed over all models, so no single model has to yield both families.
  if (tried == 0) GTEST_SKIP() << "shared MIPLIB models not found";
  EXPECT_GT(zerohalf, 0);
  EXPECT_GT(flowcovers, 0);
}

}  // namespace
