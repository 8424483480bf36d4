// Trials whose envelope rows follow the child's bounds: max t with t <= x y, x + y <= 4 over
// x, y in [0, 4]. The root's envelopes t <= 4x, t <= 4y give t = 8 at x = y = 2; the down trial
// x <= 2 over the child's envelopes t <= 2y, t <= 4x gives t = 16/3 (x = 4/3, y = 8/3), over
// the root's envelopes still 8. The child's optimum (by a grid over the child) is 4 at (2, 2):
// a rewritten trial never passes it, and the rows are back to the root's after the trial.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "branch/brroot.h"
#include "mip/branch/branch.h"
#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/solutions/solstore.h"

namespace {

using namespace zelvon;

class TrialEnvelopes : public miptest::MipEnv {
 protected:
  ZLVmodel *productbox() {
    miptest::mipdef d;
    d.addcol(0, 0, 4, 'C');
    d.addcol(0, 0, 4, 'C');
    d.addcol(-1, 0, 100, 'C');
    d.rows.push_back(miptest::row{{{0, 1.0}, {1, 1.0}}, '<', 4.0});
    ZLVmodel *m = build(d);
    int lc = 2, r = 0, c = 1;
    double lv = 1.0, q = -1.0;
    EXPECT_EQ(ZLVaddqconstr(m, 1, &lc, &lv, 1, &r, &c, &q, '<', 0.0, nullptr), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
    return m;
  }
};

// The best objective (min -x y) over a grid of the child x <= 2 of the box with x + y <= 4.
double childoptimum() {
  double best = 1e100;
  const int steps = 400;
  for (int a = 0; a <= steps; ++a) {
    for (int b = 0; b <= steps; ++b) {
      const double x = 2.0 * a / steps, y = 4.0 * b / steps;
      if (x + y <= 4.0 + 1e-12) best = std::min(best, -x * y);
    }
  }
  return best;
}

TEST_F(TrialEnvelopes, DownTrialOverTheChildsEnvelopes) {
  const double child = childoptimum();
  ASSERT_NEAR(child, -4.0, 1e-12);
  struct trialcase {
    const char *what;
    bool follow;    // the trial's envelopes follow the child's bounds
    double cutoff;  // 1e100 none
    double want;    // the trial's objective (1e100: the child is cut off)
  } cases[] = {
      {"rewritten, no cutoff", true, 1e100, -16.0 / 3.0},
      {"kept, no cutoff", false, 1e100, -8.0},
      {"rewritten, cutoff -6: the child is cut off", true, -6.0, 1e100},
      {"kept, cutoff -6: the child stays", false, -6.0, -8.0},
      {"rewritten, cutoff -3.9 above the child's optimum: the child stays", true, -3.9,
       -16.0 / 3.0},
  };
  for (const trialcase &c : cases) {
    SCOPED_TRACE(c.what);
    brtest::rootnode r;
    ZLVmodel *m = productbox();
    ASSERT_EQ(r.make(m), 0);
    const mipprob &p = r.s->prob;
    ASSERT_EQ(p.nbil, 1);
    ASSERT_GT(bndadaptcount(r.s->adaptmap), 0);
    mipnodedata *d = r.root->data;
    ASSERT_NE(d->lp, nullptr);
    ASSERT_NEAR(d->lpval, -8.0, 1e-7);
    if (c.cutoff < 1e100) r.s->store->cutoff.store(c.cutoff);
    ZLVmodel *lp = r.w->ctx->lp;
    const int32_t first = p.bilaux[0], last = p.bilaux[1];
    auto rows = [&]() {
      std::vector<double> v;
      for (int32_t i = first; i < last; ++i) {
        for (int j = 0; j < 3; ++j) {
          double a = 0.0;
          EXPECT_EQ(ZLVgetcoeff(lp, i, j, &a), 0);
          v.push_back(a);
        }
        double rhs = 0.0;
        EXPECT_EQ(ZLVgetdblattrelement(lp, "RHS", i, &rhs), 0);
        v.push_back(rhs);
      }
      return v;
    };
    const std::vector<double> before = rows();
    bndadaptlp *companion = r.w->ctx->adaptlp;
    ASSERT_NE(companion, nullptr);
    if (!c.follow) r.w->ctx->adaptlp = nullptr;
    brtrialround *round = nullptr;
    int outcome = 3;
    ASSERT_EQ(brtrialopen(r.root, r.w, &round, &outcome, &r.wc), 0);
    ASSERT_NE(round, nullptr);
    ASSERT_EQ(outcome, 0);
    double obj = 0.0, iters = 0.0;
    ASSERT_EQ(brtrialside(r.w, round, 0, 0, 2.0, d->lpval, -1.0, &obj, &iters, &r.wc), 0);
    brtrialclose(r.w, &round);
    r.w->ctx->adaptlp = companion;
    if (c.want >= 1e100) {
      EXPECT_GE(obj, 1e100);
      EXPECT_GE(child, c.cutoff);  // no point of the child below the cutoff
    } else {
      EXPECT_NEAR(obj, c.want, 1e-6);
      EXPECT_LE(obj, child + 1e-9);
    }
    // The node's bounds and rows are back.
    EXPECT_EQ(r.w->dom->ub[0], 4.0);
    const std::vector<double> after = rows();
    ASSERT_EQ(after.size(), before.size());
    for (size_t k = 0; k < after.size(); ++k) EXPECT_NEAR(after[k], before[k], 1e-12) << k;
  }
}

}  // namespace

namespace {

using namespace zelvon;

// The trials of strong-branching jobs write their copies' adaptive rows for each child too: a
// vertex cover of a 9-cycle with chords (binaries, cost 10 to 12) beside min u + v with u v >= 2
// over [0.5, 4]^2. The optimum is the cover's (by enumeration) plus 2 sqrt(2); solved with
// the jobs (trials without an iteration limit) and with one thread, the bound never passes it
// and the value reaches it.
class ThreadsTrialEnvelopeJobs : public miptest::MipEnv {
 protected:
  void TearDown() override {
    brsetjobobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
};

TEST_F(ThreadsTrialEnvelopeJobs, JobsKeepTheOptimum) {
  const int n = 9;
  miptest::mipdef d;
  const double costs[n] = {10, 11, 12, 10, 12, 11, 10, 11, 12};
  for (int j = 0; j < n; ++j) d.addcol(costs[j], 0, 1, 'B');
  auto edge = [&](int a, int b) { d.rows.push_back(miptest::row{{{a, 1.0}, {b, 1.0}}, '>', 1}); };
  for (int j = 0; j < n; ++j) edge(j, (j + 1) % n);
  edge(0, 4);
  edge(2, 7);
  double cover = 1e100;
  for (int mask = 0; mask < (1 << n); ++mask) {
    bool ok = true;
    for (const miptest::row &r : d.rows) {
      const int a = r.terms[0].first, b = r.terms[1].first;
      ok = ok && (((mask >> a) & 1) != 0 || ((mask >> b) & 1) != 0);
    }
    if (!ok) continue;
    double v = 0.0;
    for (int j = 0; j < n; ++j) v += ((mask >> j) & 1) != 0 ? costs[j] : 0.0;
    cover = std::min(cover, v);
  }
  d.addcol(1, 0.5, 4, 'C');
  d.addcol(1, 0.5, 4, 'C');
  const double opt = cover + 2.0 * std::sqrt(2.0);
  int jobrounds = 0;
  brsetjobobserver(
      [](int32_t jobs, int32_t, int taken, int, void *data) {
        if (jobs >= 2 && taken != 0) ++*static_cast<int *>(data);
      },
      &jobrounds);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    ZLVmodel *m = build(d);
    int r = n, c = n + 1;
    double q = 1.0;
    ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, &r, &c, &q, '>', 2.0, nullptr), 0);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "NonConvex", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXCANDS", 7), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_SBMAXITERS", -2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 1e-6), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    int status = 0;
    double val = 0.0, bound = 0.0;
    ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
    EXPECT_EQ(status, ZLV_OPTIMAL);
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &val), 0);
    ASSERT_EQ(ZLVgetdblattr(m, "ObjBound", &bound), 0);
    EXPECT_NEAR(val, opt, 1e-4 * opt);
    EXPECT_LE(bound, opt + 1e-7);
  }
  EXPECT_GT(jobrounds, 0);
}

}  // namespace
