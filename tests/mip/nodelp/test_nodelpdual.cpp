// Moves over the cone of feasible directions at the root's LP point: a column fixed for the
// search cannot move off its bound over the root's relaxation (an LP over it says so), the
// fixings and the reduced-cost bounds of the other optimal bases keep every point below the
// cutoff, and the node-LP record describes the root LP again afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../branch/brroot.h"
#include "enumerate.h"
#include "env/params/params.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "model/update/mdlupdate.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

class NodeLpDualDegen : public miptest::MipEnv {};

// The least (dir 1) or largest (dir -1) value of column j over the search's relaxation with
// the bounds lb, ub.
double lpextreme(mipsearch *s, const std::vector<double> &lb, const std::vector<double> &ub,
                 int32_t j, double dir) {
  ZLVmodel *lp = nullptr;
  EXPECT_EQ(mipbuildlprelax(s, lb.data(), ub.data(), &lp), 0);
  std::vector<double> obj(lb.size(), 0.0);
  obj[j] = dir;
  EXPECT_EQ(ZLVsetdblattrarray(lp, "Obj", 0, static_cast<int>(obj.size()), obj.data()), 0);
  EXPECT_EQ(mdlupdate(lp), 0);
  EXPECT_EQ(miprelaxsolve(lp, 1, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(lp->status, ZLV_OPTIMAL);
  const double v = lp->lpinfo != nullptr ? dir * lp->lpinfo->objval : NAN;
  mdlfree(&lp);
  return v;
}

// The root worker's bounds and the search's (with its row slacks' upper bounds), before the
// moves.
struct rootbounds {
  std::vector<double> lb, ub, glb, gub, slackub;
  static rootbounds of(const brtest::rootnode &r) {
    const int32_t n = r.s->prob.n;
    const int32_t m = r.s->prob.m;
    return {std::vector<double>(r.w->dom->lb, r.w->dom->lb + n),
            std::vector<double>(r.w->dom->ub, r.w->dom->ub + n),
            std::vector<double>(mipcurlb(r.s), mipcurlb(r.s) + n),
            std::vector<double>(mipcurub(r.s), mipcurub(r.s) + n),
            std::vector<double>(mipcurub(r.s) + n, mipcurub(r.s) + n + m)};
  }
  // Rows of the problem whose slack the search fixed at zero since.
  int32_t tightened(const mipsearch *s) const {
    int32_t c = 0;
    for (int32_t i = 0; i < s->prob.m; ++i) c += slackub[i] > 1e-10 && mipcurub(s)[s->prob.n + i] <= 1e-10;
    return c;
  }
};

// Every bound the search took since b: the column takes no value beyond it over the root's
// relaxation (the root worker's bounds of b).
void expectproved(mipsearch *s, const rootbounds &b) {
  for (int32_t j = 0; j < s->prob.n; ++j) {
    if (mipcurub(s)[j] < b.gub[j]) {
      EXPECT_LE(lpextreme(s, b.lb, b.ub, j, -1.0), mipcurub(s)[j] + 1e-6) << "column " << j;
    }
    if (mipcurlb(s)[j] > b.glb[j]) {
      EXPECT_GE(lpextreme(s, b.lb, b.ub, j, 1.0), mipcurlb(s)[j] - 1e-6) << "column " << j;
    }
  }
}

// Small models of every row sense (equalities pin columns over the relaxation), with and
// without general integers.
std::vector<miptest::mipdef> smallmodels(unsigned seed, int count) {
  std::mt19937 rng(seed);
  std::vector<miptest::mipdef> out;
  for (int k = 0; k < count; ++k) {
    out.push_back(k % 3 == 2 ? miptest::widemip(rng) : miptest::randommip(rng, 9 + k % 4, 4 + k % 3, 1 + k % 2));
  }
  return out;
}

TEST_F(NodeLpDualDegen, FixingsHoldOverTheRootRelaxationAndKeepEveryPointBelowTheCutoff) {
  int rooted = 0;
  int fixedtotal = 0;
  int tightenedtotal = 0;
  int rowstotal = 0;
  int k = 0;
  for (const miptest::mipdef &def : smallmodels(9031, 150)) {
    SCOPED_TRACE("model " + std::to_string(k++));
    const std::vector<std::vector<double>> points = miptest::feasiblepoints(def);
    if (points.empty()) continue;
    double best = 1e100;
    for (const std::vector<double> &x : points) best = std::min(best, miptest::pointobjective(def, x));
    ZLVmodel *m = build(def);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    // A cutoff above the optimum, as an incumbent would give: the reduced costs fix against it.
    const double cutoff = best + 1.5;
    r.s->store->cutoff.store(cutoff);
    ASSERT_EQ(r.process(), 0);
    if (r.root->data->status != NODE_BRANCH) continue;
    ++rooted;
    const int32_t n = r.s->prob.n;
    const rootbounds b = rootbounds::of(r);
    const double value = r.w->ctx->lp->lpinfo->objval;
    const int32_t before = r.root->nbdchg;
    int32_t fixed = 0;
    ASSERT_EQ(mipdualdegenmoves(r.root, r.w, 3, &fixed, &r.wc), 0);
    fixedtotal += fixed;
    tightenedtotal += r.root->nbdchg - before;
    rowstotal += b.tightened(r.s);
    // Each bound the search took: the column takes no other value over the root's relaxation.
    expectproved(r.s, b);
    // Every feasible point below the cutoff (the root's bounds already hold only for those)
    // keeps the search's bounds and the root's, and meets every row whose slack the search
    // fixed at zero with equality.
    for (const std::vector<double> &x : points) {
      if (miptest::pointobjective(def, x) >= cutoff) continue;
      for (int32_t j = 0; j < n; ++j) {
        EXPECT_GE(x[j], mipcurlb(r.s)[j] - 1e-9);
        EXPECT_LE(x[j], mipcurub(r.s)[j] + 1e-9);
      }
      for (int32_t i = 0; i < r.s->prob.m; ++i) {
        const double slack = r.s->prob.rhs[i] - mipprobrowact(r.s->prob, i, x.data());
        EXPECT_LE(slack, mipcurub(r.s)[n + i] + 1e-9) << "row " << i;
      }
      for (int32_t q = before; q < r.root->nbdchg; ++q) {
        const nodebdchg &c = r.root->bdchg[q];
        if (c.sense == '<') {
          EXPECT_LE(x[c.col], c.value + 1e-9) << "column " << c.col;
        } else if (c.sense == '>') {
          EXPECT_GE(x[c.col], c.value - 1e-9) << "column " << c.col;
        }
      }
    }
    // The record describes the root LP: its value and a point of it.
    const nodelpinfo *info = r.root->data->lp;
    EXPECT_NEAR(r.w->ctx->lp->lpinfo->objval, value, 1e-9);
    double vio = 0.0;
    double intvio = 0.0;
    mipprobviol(r.s->prob, info->x, &vio, &intvio);
    EXPECT_LE(vio, 1e-6);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(rooted, 40);
  EXPECT_GT(fixedtotal + tightenedtotal, 0);
}

// A row of the problem whose slack the search fixed at zero: the model over the root's bounds
// with the row's activity at least one below its right-hand side has no point below the
// cutoff. (The model is a minimisation.)
void expectrowtight(ZLVmodel *given, const brtest::rootnode &r, const rootbounds &b, int32_t i,
                    double cutoff) {
  SCOPED_TRACE("row " + std::to_string(i));
  const mipprob &p = r.s->prob;
  ZLVmodel *m = ZLVcopymodel(given);
  ASSERT_NE(m, nullptr);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DUALDEGENMOVES", 0), 0);
  ASSERT_EQ(ZLVsetdblparam(e, "TimeLimit", 120.0), 0);
  ASSERT_EQ(ZLVsetdblattrarray(m, "LB", 0, p.n, b.lb.data()), 0);
  ASSERT_EQ(ZLVsetdblattrarray(m, "UB", 0, p.n, b.ub.data()), 0);
  std::vector<int> ind(p.rind + p.rbeg[i], p.rind + p.rbeg[i + 1]);
  std::vector<double> val(p.rval + p.rbeg[i], p.rval + p.rbeg[i + 1]);
  ASSERT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), '<',
                         p.rhs[i] - 1.0, nullptr),
            0);
  // Any point found (below the cutoff) shows the row was fixed wrongly.
  if (cutoff < 1e100) {
    ASSERT_EQ(ZLVsetdblparam(e, "Cutoff", cutoff), 0);
  }
  ASSERT_EQ(ZLVsetintparam(e, "SolutionLimit", 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  const int status = miptest::intattr(m, "Status");
  EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_CUTOFF) << "status " << status;
  ZLVfreemodel(m);
}

TEST_F(NodeLpDualDegen, FixingsOfSharedModelsHoldOverTheRootRelaxation) {
  int fixedtotal = 0;
  int rowstotal = 0;
  int checked = 0;
  // Models whose root LP has columns that cannot leave their bound (and two that have none).
  for (const char *name : {"misc03", "misc07", "enigma", "p0201", "lseu"}) {
    if (!miptest::haveshared(name)) continue;
    SCOPED_TRACE(name);
    ZLVmodel *m = read(name);
    ASSERT_NE(m, nullptr);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    if (r.root->data->status != NODE_BRANCH) continue;
    ++checked;
    const rootbounds b = rootbounds::of(r);
    int32_t fixed = 0;
    ASSERT_EQ(mipdualdegenmoves(r.root, r.w, 3, &fixed, &r.wc), 0);
    fixedtotal += fixed;
    expectproved(r.s, b);
    const double cutoff = mipcutoffval(r.s);
    for (int32_t i = 0; i < r.s->prob.m; ++i) {
      if (b.slackub[i] <= 1e-10 || mipcurub(r.s)[r.s->prob.n + i] > 1e-10) continue;
      ++rowstotal;
      expectrowtight(m, r, b, i, cutoff);
    }
  }
  if (checked == 0) GTEST_SKIP() << "shared model set absent";
  EXPECT_GT(fixedtotal, 0);
  // misc03 and misc07 have integral rows that no point leaves.
  EXPECT_GT(rowstotal, 0);
}

}  // namespace
