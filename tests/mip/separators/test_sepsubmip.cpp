// The cut-harvesting separators: the inner MIPs' settings, validity of every imported cut and
// feasibility of every submitted solution on seeded tiny MIPs, their preconditions, cuts of a
// node whose LP holds local bounds, and end-to-end solves with the families at level 2.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/params/params.h"
#include "heuristics/heurnode.h"
#include "mip/cuts/cutpool.h"
#include "mip/separators/sepsubmip.h"
#include "sepnode.h"

namespace {

using namespace zelvon;

class SubMipSep : public septest::SepNode {};

// The settings each inner MIP runs with, read back from its environment.
TEST_F(SubMipSep, InnerSettingsReadBack) {
  ZLVmodel *parent = build(miptest::smallbinaries());
  ZLVenv *pe = ZLVgetenv(parent);
  ASSERT_EQ(ZLVsetintparam(pe, "Seed", 5), 0);
  for (const int32_t which : {SUBMIPCUT_CAND, SUBMIPCUT_RELAX}) {
    SCOPED_TRACE(which);
    ZLVmodel *inner = build(miptest::smallbinaries());
    ZLVenv *se = ZLVgetenv(inner);
    ASSERT_EQ(ZLVsetintparam(se, "Seed", 7), 0);
    ASSERT_EQ(ZLVsetdblparam(se, "NodeLimit", 50.0), 0);
    ASSERT_EQ(ZLVsetdblparam(se, "Cutoff", 3.0), 0);
    workctr w;
    workctrinit(&w, 0);
    w.work = 100.0;
    ASSERT_EQ(sepsubmipsettings(se, pe, which, 11u, &w, 1e8), 0);
    const bool cand = which == SUBMIPCUT_CAND;
    struct iset {
      parid id;
      int32_t want;
    } ints[] = {{P_Presolve, 0},
                {P_DualReductions, 0},
                {P_CutPasses, 3},
                {P_VarBranch, 1},
                {P_DegenMoves, 0},
                {P_Threads, 1},
                {P_LazyConstraints, 0},
                {P_LiftProjectCuts, 0},
                {P_ZELV_PAR_WIDESPLITCUTS, 0},
                {P_ZELV_PAR_NOSOLCUTOFF, 1},
                {P_OutputFlag, -1},
                {P_Cuts, cand ? 3 : -1},
                {P_SubMIPCuts, cand ? 0 : -1},
                {P_MIPSepCuts, cand ? 0 : -1},
                {P_GomoryPasses, cand ? -1 : 0},
                {P_ZELV_PAR_CUTBASIS, cand ? 1 : -1},
                {P_ZELV_PAR_NODEPRE, cand ? 0 : 1},
                {P_Seed, cand ? 5 + 11 : 7 + 11}};
    for (const iset &c : ints) EXPECT_EQ(se->par[c.id].i, c.want) << "parameter " << c.id;
    EXPECT_EQ(se->par[P_NodeLimit].d, 1.0);
    EXPECT_EQ(se->par[P_Cutoff].d, 1e100);
    EXPECT_EQ(se->par[P_Heuristics].d, 0.0);
    EXPECT_EQ(se->par[P_ZELV_PAR_MIPLIM].d, 1e100);
    EXPECT_EQ(se->par[P_ZELV_PAR_VTIMELIMIT].d, 100.0 + 1e8);
    EXPECT_EQ(se->submiplevel, 1);
    if (cand) {
      EXPECT_EQ(se->par[P_BestObjStop].d, -1e100);
      EXPECT_EQ(se->par[P_BestBdStop].d, 1e100);
    }
  }
  // The seed shift wraps in 32 bits.
  EXPECT_EQ(sepsubmipseedshift(0, -1, 0), 19750807u - 1928u);
  EXPECT_EQ(sepsubmipseedshift(2, 3, 4),
            static_cast<uint32_t>(19750807ull * 3 + 1928ull * 3 + 92371821ull * 4));
}

// Seeded models at their root LP point, with and without continuous columns: every cut either
// separator files keeps every enumerated point, every submitted solution is feasible, and the
// reduced-cost form finds cuts on many of them.
TEST_F(SubMipSep, CutsKeepEveryFeasiblePoint) {
  int32_t total[2] = {0, 0};
  for (const bool vubs : {false, true}) {
    SCOPED_TRACE(vubs);
    std::mt19937 rng(vubs ? 4411 : 9203);
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(trial);
      const miptest::mipdef d = septest::knapmodel(rng, vubs);
      const auto points = miptest::feasiblepoints(d);
      if (points.empty()) continue;
      for (const int which : {0, 1}) {
        if (!prepare(d, {})) continue;
        int32_t count = 0;
        if (which == 0) {
          ASSERT_EQ(sepsubmipcand(node, &count, &wc), 0);
        } else {
          ASSERT_EQ(sepsubmip2(node, ctx, &count, &wc), 0);
        }
        total[which] += count;
        EXPECT_EQ(count, s->pool->stored.count);
        ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(s->pool, points, 1e-6));
        ASSERT_NO_FATAL_FAILURE(heurtest::expectstorefeasible(s, d));
      }
    }
  }
  EXPECT_GT(total[0], 20);
  EXPECT_GE(total[1], 0);
}

// The relaxation sub-MIP's preconditions: all duals zero, all but one zero, or fewer than half
// of them zero give nothing and build nothing.
TEST_F(SubMipSep, RelaxationNeedsHalfTheDualsZero) {
  std::mt19937 rng(9203);
  for (int trial = 0; trial < 20; ++trial) {
    const miptest::mipdef d = septest::knapmodel(rng);
    if (!prepare(d, {})) continue;
    nodelpinfo *info = node->data->lp;
    const int32_t rows = info->rows;
    ASSERT_GE(rows, 4);
    struct tcase {
      const char *what;
      int32_t nonzero;  // duals left non-zero (the first ones)
    } cases[] = {
        {"all zero", 0}, {"one non-zero", 1}, {"fewer than half zero", rows - rows / 2 + 1}};
    for (const tcase &c : cases) {
      SCOPED_TRACE(c.what);
      for (int32_t i = 0; i < rows; ++i) info->pi[i] = i < c.nonzero ? -1.0 : 0.0;
      const double before = wc.work;
      int32_t count = 0;
      ASSERT_EQ(sepsubmip2(node, ctx, &count, &wc), 0);
      EXPECT_EQ(count, 0);
      EXPECT_EQ(wc.work, before);
    }
    return;
  }
  FAIL() << "no model had an optimal LP";
}

// A node whose LP holds local bounds (some binaries fixed, as a branching would): the cuts the
// relaxation sub-MIP files still keep every point feasible within the global bounds, so they
// may enter the pool.
TEST_F(SubMipSep, NodeBoundsGiveGloballyValidCuts) {
  int32_t total = 0;
  for (const int which : {0, 1}) {
    std::mt19937 rng(1201);
    for (int trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(trial);
      const miptest::mipdef d = septest::knapmodel(rng);
      const auto points = miptest::feasiblepoints(d);
      if (points.empty()) continue;
      // The node fixes the three most valuable binaries at 1 and the next one at 0.
      std::vector<double> l = d.lb, u = d.ub;
      std::vector<int> order;
      for (int j = 0; j < 12; ++j) {
        if (d.vtype[j] == 'B') order.push_back(j);
      }
      std::sort(order.begin(), order.end(), [&](int a, int b) { return d.obj[a] < d.obj[b]; });
      if (order.size() < 4) continue;
      for (int k = 0; k < 3; ++k) l[order[k]] = 1.0;
      u[order[3]] = 0.0;
      if (!prepare(d, {}, &l, &u)) continue;
      ASSERT_EQ(nodesetlocalbds(env, node, s->prob.n, l.data(), u.data()), 0);
      int32_t count = 0;
      if (which == 0) {
        ASSERT_EQ(sepsubmipcand(node, &count, &wc), 0);
      } else {
        ASSERT_EQ(sepsubmip2(node, ctx, &count, &wc), 0);
      }
      total += count;
      ASSERT_NO_FATAL_FAILURE(miptest::expectpoolkeeps(s->pool, points, 1e-6));
    }
  }
  EXPECT_GT(total, 0);
}

// Each family alone at level 2 (with Cuts 2, which lets both inner MIPs run in root passes):
// the solves reach the enumerated optimum.
TEST_F(SubMipSep, SolvesWithTheFamiliesMatchEnumeration) {
  std::mt19937 rng(31);
  for (int trial = 0; trial < 16; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef d = septest::knapmodel(rng);
    const auto points = miptest::feasiblepoints(d);
    ZLVmodel *m = build(d);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, trial % 2 == 0 ? "SubMIPCuts" : "ZELV_PAR_RELSUBMIPCUTS", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, d, points));
  }
}

}  // namespace
