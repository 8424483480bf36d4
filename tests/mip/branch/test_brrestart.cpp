// Probing the nonbasic columns before a restart: no fixing and no conditional bound may exclude
// a feasible point whose objective beats the cutoff. Checked against every enumerated point of
// small models, at the cutoff of the probing and at every lower cutoff the conditional bounds
// are later applied at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/branch/branch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "env/params/params.h"
#include "lp/dual/spxwork.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class BranchRestartProbe : public miptest::MipEnv {
 protected:
  void TearDown() override {
    brsettrialobserver(nullptr, nullptr);
    miptest::MipEnv::TearDown();
  }
};

// The points of pts with objective below c that the search's global bounds exclude.
int excluded(const mipsearch *s, const std::vector<std::vector<double>> &pts, double c,
             std::string *first) {
  int bad = 0;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  for (const auto &x : pts) {
    if (mipprobobj(s->prob, x.data()) >= c - 1e-6) continue;
    for (int32_t j = 0; j < s->prob.n; ++j) {
      if (x[j] < lb[j] - 1e-9 || x[j] > ub[j] + 1e-9) {
        if (bad++ == 0) {
          *first = "column " + std::to_string(j) + " value " + std::to_string(x[j]) + " outside [" +
                   std::to_string(lb[j]) + ", " + std::to_string(ub[j]) + "]";
        }
        break;
      }
    }
  }
  return bad;
}

// A probe LP whose reported value lies above its optimum (on hard models within what its duals'
// tolerances allow) raised here beyond the cutoff (by one more without reaching it): a fixing or
// conditional bound taken on that value would exclude points below the cutoff.
int raisedprobes = 0;
void raiseprobe(ZLVmodel *lp, int32_t, int, int status, double objval, double cutoff, void *) {
  if (status != ZLV_OPTIMAL || lp->lpinfo == nullptr) return;
  ++raisedprobes;
  lp->lpinfo->objval = (raisedprobes % 2 == 0 ? std::max(objval, cutoff) : objval) + 1.0;
}

// Probes solved by a work area that fixes columns against the cutoff on its own.
int fixingprobes = 0;
void countfixingprobe(ZLVmodel *lp, int32_t, int, int, double, double, void *) {
  if (lp->lpwork != nullptr && lp->lpwork->rcfixstate != 0) ++fixingprobes;
}

TEST_F(BranchRestartProbe, NoPointBelowTheCutoffIsExcluded) {
  for (const bool raised : {false, true}) {
    SCOPED_TRACE(raised ? "raised probe values" : "probe values as solved");
    brsettrialobserver(raised ? raiseprobe : countfixingprobe, nullptr);
    fixingprobes = 0;
    raisedprobes = 0;
    std::mt19937 rng(4242);
    int fixedtotal = 0, checked = 0;
    for (int trial = 0; trial < 40; ++trial) {
      SCOPED_TRACE("trial " + std::to_string(trial));
      const bool binary = trial % 3 == 0;
      const miptest::mipdef def = miptest::randommip(rng, binary ? 10 + trial % 3 : 7 + trial % 3,
                                                     3 + trial % 3, binary ? 1 : 2);
      const auto pts = miptest::feasiblepoints(def);
      if (pts.size() < 3) continue;
      ZLVmodel *m = build(def);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      ASSERT_EQ(s->prob.n, static_cast<int32_t>(def.obj.size()));
      mipworker *w = s->workers[0];
      w->work = &wc;
      ZLVenv *env = mipenv(s);
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
      ASSERT_EQ(nodeprocess(root, w, &wc), 0);
      std::vector<double> objs;
      for (const auto &x : pts) objs.push_back(mipprobobj(s->prob, x.data()));
      std::sort(objs.begin(), objs.end());
      // A cutoff a little above the optimum at first, then halfway through the points.
      const double cutoff = trial % 2 == 0 ? objs[0] + 0.5 : objs[objs.size() / 2] + 0.5;
      s->store->cutoff.store(cutoff);
      int32_t fixed = 0;
      ASSERT_EQ(brrestartprobe(s, w->ctx, 1e100, &fixed, &wc), 0);
      // The probes' own setting is put back.
      EXPECT_EQ(w->ctx->lp->env->par[P_ZELV_PAR_RCFIX].i, 3);
      fixedtotal += fixed;
      std::string first;
      EXPECT_EQ(excluded(s, pts, cutoff, &first), 0) << "after probing: " << first;
      // The conditional bounds, applied as the cutoff falls through the objective values.
      for (auto it = objs.rbegin(); it != objs.rend(); ++it) {
        if (*it >= cutoff) continue;
        s->store->cutoff.store(*it + 1e-3);
        ASSERT_EQ(mipapplylurkbds(s, &wc), 0);
        if (mipdominfeas(s) != 0) break;
        EXPECT_EQ(excluded(s, pts, *it + 1e-3, &first), 0) << "at cutoff " << *it << ": " << first;
        ++checked;
        if (HasFailure()) break;
      }
      w->current = nullptr;
      nodefreelevel(env, root, 2);
      nodefreelevel(env, root, 0);
      mipfree(env, &s);
      if (HasFailure()) break;
    }
    brsettrialobserver(nullptr, nullptr);
    if (HasFailure()) return;
    EXPECT_GT(fixedtotal, 5);
    EXPECT_GT(checked, 40);
    if (raised) {
      EXPECT_GT(raisedprobes, 20);
    }
    EXPECT_EQ(fixingprobes, 0);
  }
}

// Without a cutoff nothing is probed; the relaxation keeps the node LP's bounds afterwards.
TEST_F(BranchRestartProbe, NothingWithoutACutoff) {
  ZLVmodel *m = build(brtest::smallintmodel());
  brtest::rootnode r;
  ASSERT_EQ(r.make(m), 0);
  mipsearch *s = r.s;
  mipworker *w = r.w;
  workctr &wc = r.wc;
  const std::vector<double> lb(mipcurlb(s), mipcurlb(s) + 3), ub(mipcurub(s), mipcurub(s) + 3);
  int32_t fixed = -1;
  ASSERT_EQ(brrestartprobe(s, w->ctx, 1e100, &fixed, &wc), 0);
  EXPECT_EQ(fixed, 0);
  EXPECT_EQ(std::vector<double>(mipcurlb(s), mipcurlb(s) + 3), lb);
  EXPECT_EQ(std::vector<double>(mipcurub(s), mipcurub(s) + 3), ub);
}

}  // namespace
