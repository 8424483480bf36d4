// The single-row cut services on the rows of small MIPLIB models: every model row (both ways
// for an equation, with its slack as an entry of the extended column space) handed to the cover,
// GUB cover, master knapsack and strong Chvatal-Gomory cuts at points from the root LP point
// towards an optimal solution; no cut may cut that solution off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/mipimplicvbpair.h"
#include "mip/cuts/sepcoveragg.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepbuild.h"
#include "mip/separators/sepgubrow.h"
#include "mip/separators/sepknapsackrow.h"
#include "mip/separators/sepstrongcg.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

// One test carries each model from a solve to a reference solution, then to a fresh search over
// the same model, its root LP point and a loop over steps, rows and directions. Every row is
// loaded once into shared sparse and dense buffers, the four cut routines read it in turn, and
// each result is checked before the next call overwrites the output. The dense buffers have to be
// back at SEPABSENT before the next row is loaded.
class RowServicesOnMiplib : public miptest::MipEnv {};

TEST_F(RowServicesOnMiplib, NoCutCutsOffAnOptimalSolution) {
  const char *const names[] = {"p0033",   "p0201", "lseu",  "mod008",
                               "stein27", "vpm1",  "pp08a", "fixnet6"};
  int tried = 0;
  int cuts[4] = {0, 0, 0, 0};
  for (const char *name : names) {
    SCOPED_TRACE(name);
    if (!miptest::haveshared(name)) continue;
    ZLVmodel *m = read(name);
    ASSERT_NE(m, nullptr);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "TimeLimit", 30), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    // The check needs just one feasible point, so a solve stopped by the time limit still counts
    // if it found a solution.
    if (miptest::intattr(m, "SolCount") <= 0) continue;
    const std::vector<double> sol = miptest::solution(m);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    const mipprob &p = s->prob;
    // Cuts are indexed by the search's columns; with a different column count the solution could
    // not be evaluated on them, so the model is left out of tried.
    if (static_cast<size_t>(p.n) != sol.size()) {
      mipfree(env, &s);
      continue;
    }
    ++tried;
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    ASSERT_EQ(ZLVoptimize(ctx->lp), 0);
    ASSERT_EQ(miptest::intattr(ctx->lp, "Status"), ZLV_OPTIMAL);
    const std::vector<double> lpx = miptest::solution(ctx->lp);
    const int32_t n = p.n;
    // The slack of row i is column n + i throughout.
    const size_t ext = static_cast<size_t>(n) + static_cast<size_t>(p.m);
    // The extended space: the search's bounds and types, then the row slacks in [0, inf).
    std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n), ub(mipcurub(s), mipcurub(s) + n);
    std::vector<char> type(p.vtype, p.vtype + n);
    lb.resize(ext, 0.0);
    ub.resize(ext, 1e100);
    type.resize(ext, 'C');
    std::vector<uint32_t> flags(ext);
    for (size_t j = 0; j < ext; ++j) {
      // The order of the tests matters: a binary fixed at 1 gets 0x1 and not 0x2, while an integer
      // column with bounds [0, 1] gets 0x2 whatever its type letter. Slacks are continuous and get
      // 0x8.
      flags[j] = ub[j] - lb[j] < 1e-10            ? 0x1u
                 : type[j] == 'C'                 ? 0x8u
                 : (lb[j] == 0.0 && ub[j] == 1.0) ? 0x2u
                                                  : 0x4u;
    }
    gubtable table;
    ASSERT_EQ(gubtablebuild(s, lb.data(), ub.data(), &table), 0);
    std::vector<double> x(ext, 0.0), dense(ext, SEPABSENT), out(ext, SEPABSENT);
    std::vector<int32_t> vblo(static_cast<size_t>(n)), vbup(static_cast<size_t>(n));
    // Sized for the extended space, so slack entries stay at -1, meaning no switch.
    std::vector<int32_t> vub(ext, -1);
    std::vector<int32_t> idx, outidx;
    std::vector<double> val, outval;
    sepcoveraggscratch covsc;
    sepgubrowscratch gubsc;
    knapscratch knapsc;
    sepstrongcgscratch cgsc;
    // The solution's extended values: its slacks, which the cut may hold through a row.
    std::vector<double> solx(ext, 0.0);
    std::copy(sol.begin(), sol.end(), solx.begin());
    for (int32_t i = 0; i < p.m; ++i) {
      double act = 0.0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act += p.rval[k] * sol[p.rind[k]];
      // With right-hand side 5, activity 3 gives slack 2; activity 5 + 1e-9 gives 0 instead of a
      // value below the slack's lower bound.
      solx[n + i] = std::max(0.0, p.rhs[i] - act);
    }
    // The family number indexes cuts: 0 cover, 1 GUB cover, 2 master knapsack, 3 strong
    // Chvatal-Gomory.
    auto check = [&](int family, int32_t count, const int32_t *ci, const double *cv, double rhs) {
      if (count <= 0) return;
      ++cuts[family];
      double act = 0.0;
      for (int32_t q = 0; q < count; ++q) act += cv[q] * solx[ci[q]];
      // The tolerance grows with the right-hand side: 50 allows 5e-5, while 0.2 still allows 1e-6.
      EXPECT_LE(act - rhs, 1e-6 * std::max(1.0, std::fabs(rhs)))
          << "family " << family << " cuts off the solution";
    };
    for (int step = 0; step < 3; ++step) {
      // The weights are 0, 0.3 and 0.6, so a column at 0.5 in the LP and 1 in the solution is
      // tried at 0.5, 0.65 and 0.8.
      const double t = 0.3 * step;
      for (int32_t j = 0; j < n; ++j) x[j] = (1 - t) * lpx[j] + t * sol[j];
      for (int32_t i = 0; i < p.m; ++i) {
        double act = 0.0;
        for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act += p.rval[k] * x[p.rind[k]];
        x[n + i] = std::max(0.0, p.rhs[i] - act);
      }
      ASSERT_EQ(mipimplicvbpair(s, x.data(), vblo.data(), vbup.data(), 0, &wc), 0);
      // The switches are chosen for the current point, so none may remain from the previous step.
      std::fill(vub.begin(), vub.end(), -1);
      mipimplicvubs(s, x.data(), vub.data(), n, nullptr, &wc);
      for (int32_t i = 0; i < p.m; ++i) {
        const int64_t len = p.rbeg[i + 1] - p.rbeg[i];
        if (len > 2000) continue;
        // A '<' row is taken as it stands, a '>' row negated, and an equation both ways.
        for (const double dir : {1.0, -1.0}) {
          if (dir < 0 && p.sense[i] == '<') continue;
          if (dir > 0 && p.sense[i] == '>') continue;
          // dir * (row + slack) <= dir * rhs, the slack only where it keeps the sense.
          idx.clear();
          val.clear();
          for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
            idx.push_back(p.rind[k]);
            val.push_back(dir * p.rval[k]);
            dense[p.rind[k]] = dir * p.rval[k];
          }
          // For example 3x >= 6 is loaded as -3x - slack <= -6, which holds for any slack >= 0. An
          // equation gets no slack entry.
          if (p.sense[i] != '=') {
            idx.push_back(n + i);
            val.push_back(dir);
            dense[n + i] = dir;
          }
          const double rhs = dir * p.rhs[i];
          const int32_t cnt = static_cast<int32_t>(idx.size());
          outidx.assign(idx.size(), -1);
          outval.assign(idx.size(), 0.0);
          int32_t oc = 0;
          double orhs = 0.0;
          ASSERT_EQ(sepcoveragg(s, n, type.data(), lb.data(), ub.data(), x.data(), nullptr, rhs,
                                s->inttol, vblo.data(), vbup.data(), cnt, idx.data(), dense.data(),
                                covsc, &oc, &orhs, outidx.data(), outval.data(), &wc),
                    0);
          check(0, oc, outidx.data(), outval.data(), orhs);
          ASSERT_EQ(sepgubrow(s, type.data(), lb.data(), ub.data(), x.data(), &table, rhs, 0.001,
                              s->inttol, vblo.data(), vbup.data(), cnt, idx.data(), dense.data(),
                              gubsc, &oc, &orhs, outidx.data(), outval.data(), &wc),
                    0);
          check(1, oc, outidx.data(), outval.data(), orhs);
          sepknapsackrow(s, x.data(), vblo.data(), vbup.data(), cnt, idx.data(), val.data(), rhs,
                         type.data(), lb.data(), ub.data(), knapsc, &oc, &orhs, outidx.data(),
                         outval.data(), &wc);
          check(2, oc, outidx.data(), outval.data(), orhs);
          ASSERT_EQ(sepstrongcg(rhs, 1e-5, s->inttol, s, flags.data(), cnt, idx.data(),
                                dense.data(), lb.data(), ub.data(), x.data(), vub.data(), n, cgsc,
                                &oc, &orhs, outidx.data(), out.data(), &wc),
                    0);
          // This routine returns its coefficients by column in out, unlike the other three, so
          // they are gathered into outval for the check and out is cleared for the next call.
          for (int32_t q = 0; q < oc; ++q) {
            outval[q] = out[outidx[q]];
            out[outidx[q]] = SEPABSENT;
          }
          check(3, oc, outidx.data(), outval.data(), orhs);
          // Clearing just the row's own entries, slack included, restores dense without a pass
          // over the whole extended space.
          for (const int32_t j : idx) dense[j] = SEPABSENT;
        }
      }
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &s);
  }
  // This comes before the counts below, which would fail if no model had been tried.
  if (tried == 0) GTEST_SKIP() << "shared MIPLIB models not found";
  // A family that never cut would pass the check without testing anything.
  for (int f = 0; f < 4; ++f) EXPECT_GT(cuts[f], 0) << "family " << f << " never cut";
}

}  // namespace
