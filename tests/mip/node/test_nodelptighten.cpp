// Global fixing of the parts of the problem an LP point solves for good: an integral part whose
// rows all hold with the right dual signs is fixed at the LP values, a part reached by a
// fractional column is not, nothing with DualReductions 0, and fixing most columns asks for a
// restart. Models of independent blocks solved with and without the step end at their
// enumerated optimum.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "miptest.h"

namespace {

using miptest::mipdef;
using miptest::row;
using namespace zelvon;

class NodeLpTighten : public miptest::MipEnv {};

// Block A: min x0 + 2 x1 over binaries with x0 + x1 >= 1 (LP x0 = 1, x1 = 0, integral);
// block B: min 3 y0 + 4 y1 over integers in [0, 3] with 2 y0 + 2 y1 >= 1 (LP y0 = 1/2).
mipdef twoblocks(bool withb) {
  mipdef d;
  d.obj = {1, 2};
  d.lb = {0, 0};
  d.ub = {1, 1};
  d.vtype = "BB";
  d.rows = {row{{{0, 1}, {1, 1}}, '>', 1}};
  if (withb) {
    d.addcol(3, 0, 3, 'I');
    d.addcol(4, 0, 3, 'I');
    d.rows.push_back(row{{{2, 2}, {3, 2}}, '>', 1});
  }
  return d;
}

TEST_F(NodeLpTighten, SolvedBlocksAreFixedAndFractionalOnesKept) {
  // At a root step the fixings stay only when they ask for a restart or rest on shared rows.
  const struct {
    const char *what;
    bool withb;
    int dualreductions;
    bool rootstep;
    bool fixesa;
    int restart;  // restart level asked for
  } cases[] = {
      {"integral block beside a fractional one", true, 1, false, true, 0},
      {"integral model", false, 1, false, true, 3},
      {"DualReductions 0", true, 0, false, false, 0},
      {"root step, integral block beside a fractional one", true, 1, true, false, 0},
      {"root step, integral model", false, 1, true, true, 3},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(twoblocks(c.withb));
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", c.dualreductions), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    // The search is set up without presolve; a restart request needs it allowed again.
    ASSERT_EQ(ZLVsetintparam(r.env, "Presolve", -1), 0);
    const int32_t before = r.s->restartlevel;
    ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
    ASSERT_EQ(nodeprocess(r.root, r.w, &r.wc), 0);
    const nodelpinfo *info = r.root->data->lp;
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->pi, nullptr);
    if (c.rootstep) {
      r.root->data->isroot = 1;
      ASSERT_EQ(mipnodelptightenroot(r.root, info->x, info->pi, &r.wc), 0);
    } else {
      ASSERT_EQ(mipnodelptighten(r.root, info->x, info->pi, &r.wc), 0);
    }
    const double *lb = mipcurlb(r.s);
    const double *ub = mipcurub(r.s);
    EXPECT_EQ(lb[0] == 1.0 && ub[0] == 1.0 && lb[1] == 0.0 && ub[1] == 0.0, c.fixesa);
    if (c.withb) {
      EXPECT_EQ(lb[2], 0.0);
      EXPECT_EQ(ub[2], 3.0);
      EXPECT_EQ(lb[3], 0.0);
      EXPECT_EQ(ub[3], 3.0);
    }
    EXPECT_EQ(r.s->restartlevel, c.restart > 0 ? c.restart : before);
  }
}

// The cut rows of the LP take part with their duals. Over binaries, min -x0 - x1 with the model
// row 2 x0 + 2 x1 <= 3 and the pool cut x0 + x1 <= 1 in the LP: the LP's vertex is integral,
// and only the cut's dual makes the column left at 0 dual feasible, so the two columns are
// fixed at that vertex (an optimum) exactly when the cut row is read. A cut that the pool does
// not hold in the LP's order leaves everything open.
TEST_F(NodeLpTighten, CutRowsOfTheLpCountWithTheirDuals) {
  for (const bool misplaced : {false, true}) {
    for (const bool isroot : {false, true}) {
      SCOPED_TRACE(std::string(misplaced ? "misplaced cut, " : "") + (isroot ? "root" : "node"));
      mipdef d;
      d.obj = {-1, -1};
      d.lb = {0, 0};
      d.ub = {1, 1};
      d.vtype = "BB";
      d.rows = {row{{{0, 2}, {1, 2}}, '<', 3}};
      ZLVmodel *m = build(d);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", 0), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      const int32_t ind[2] = {0, 1};
      const double val[2] = {1, 1};
      int added = 0;
      ASSERT_EQ(cutaddpool(r.s, 2, ind, val, '<', 1, 1.0, 0, &added, &r.wc, 0, 0, 1), 0);
      int32_t moved = 0;
      ASSERT_EQ(cutpoolactivatenew(r.s, &moved, &r.wc), 0);
      ASSERT_EQ(r.s->pool->active.count, 1);
      ASSERT_EQ(r.process(), 0);
      const nodelpinfo *info = r.root->data->lp;
      ASSERT_NE(info, nullptr);
      ASSERT_NE(info->pi, nullptr);
      ASSERT_EQ(info->rows, 2);
      ASSERT_NEAR(r.root->data->lpval, -1.0, 1e-9);
      const double x0 = std::round(info->x[0]);
      ASSERT_NEAR(info->x[0] + info->x[1], 1.0, 1e-9);
      ASSERT_NEAR(info->x[0], x0, 1e-9);
      r.root->data->isroot = isroot ? 1 : 0;
      mipcut *cut = r.s->pool->active.cuts[0];
      if (misplaced) cut->listpos = 1;
      ASSERT_EQ(mipnodelptighten(r.root, info->x, info->pi, &r.wc), 0);
      cut->listpos = 0;
      const double *lb = mipcurlb(r.s);
      const double *ub = mipcurub(r.s);
      if (misplaced) {
        EXPECT_EQ(lb[0], 0.0);
        EXPECT_EQ(ub[0], 1.0);
        EXPECT_EQ(lb[1], 0.0);
        EXPECT_EQ(ub[1], 1.0);
      } else {
        EXPECT_EQ(lb[0], x0);
        EXPECT_EQ(ub[0], x0);
        EXPECT_EQ(lb[1], 1.0 - x0);
        EXPECT_EQ(ub[1], 1.0 - x0);
      }
    }
  }
}

// Bounds that moved after the LP was solved: min -6 f - 5 g - b with f, g binary, b integer in
// [-1, 1], 2 f + 2 g + b <= 2 and b - f <= 5 has the LP point f = 1, g = 1/2, b = -1 (dual -5/2
// on the first row, so b at its lower bound looks dual feasible). Once g is fixed to 0 globally
// (as a cutoff fixes columns after the root LP), the best point is f = 1, b = 0; the stale point
// must not fix b at -1.
TEST_F(NodeLpTighten, BoundsMovedSinceTheLpKeepTheColumnsTheyFreed) {
  for (const bool isroot : {false, true}) {
    SCOPED_TRACE(isroot ? "root step" : "node step");
    mipdef d;
    d.obj = {-6, -5, -1};
    d.lb = {0, 0, -1};
    d.ub = {1, 1, 1};
    d.vtype = "BBI";
    d.rows = {row{{{0, 2}, {1, 2}, {2, 1}}, '<', 2}, row{{{2, 1}, {0, -1}}, '<', 5}};
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    ASSERT_EQ(r.process(), 0);
    const nodelpinfo *info = r.root->data->lp;
    ASSERT_NE(info, nullptr);
    ASSERT_NE(info->pi, nullptr);
    ASSERT_EQ(info->rows, 2);
    ASSERT_NEAR(info->x[0], 1.0, 1e-9);
    ASSERT_NEAR(info->x[1], 0.5, 1e-9);
    ASSERT_NEAR(info->x[2], -1.0, 1e-9);
    ASSERT_EQ(mipchgbound(r.s, 1, '<', &r.wc, 0.0), 0);
    ASSERT_EQ(mipcurub(r.s)[1], 0.0);
    r.root->data->isroot = isroot ? 1 : 0;
    if (isroot) {
      ASSERT_EQ(mipnodelptightenroot(r.root, info->x, info->pi, &r.wc), 0);
    } else {
      ASSERT_EQ(mipnodelptighten(r.root, info->x, info->pi, &r.wc), 0);
    }
    // b = 0 stays reachable.
    EXPECT_EQ(mipcurlb(r.s)[2], -1.0);
    EXPECT_EQ(mipcurub(r.s)[2], 1.0);
    const nodepending *pend = r.root->data->pend;
    for (int32_t k = 0; pend != nullptr && k < pend->nbds; ++k) EXPECT_NE(pend->bdcol[k], 2);
  }
}

// Three independent random blocks over small integer boxes, solved by the tree (no presolve, no
// cuts) with the step (Disconnected 1) and without it: both end at the enumerated optimum.
TEST_F(NodeLpTighten, BlockModelsKeepTheirOptima) {
  std::mt19937 rng(9151);
  for (int trial = 0; trial < 12; ++trial) {
    mipdef s;
    for (int b = 0; b < 3; ++b) {
      mipdef blk = miptest::randommip(rng, 3, 2, b == 2 ? 1 : 2);
      const int off = static_cast<int>(s.obj.size());
      for (size_t j = 0; j < blk.obj.size(); ++j) s.addcol(blk.obj[j], blk.lb[j], blk.ub[j], blk.vtype[j]);
      for (row r : blk.rows) {
        for (auto &t : r.terms) t.first += off;
        s.rows.push_back(r);
      }
    }
    const auto points = miptest::feasiblepoints(s);
    for (const int disconnected : {1, 0}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " Disconnected " + std::to_string(disconnected));
      ZLVmodel *m = build(s);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Disconnected", disconnected), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, s, points);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
