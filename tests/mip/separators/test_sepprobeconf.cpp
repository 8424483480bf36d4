// Probing conflict cuts: fixtures where the probes of a binary run into contradictions (by the
// binary alone, or after forced fixings, on one side or both), the range of values that are
// probed, and seeded tiny models where every cut keeps every feasible point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "lp/services/lptabbound.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepprobeconf.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class ProbeConflict : public miptest::MipEnv {
 protected:
  struct result {
    int32_t count = 0;
    std::vector<const mipcut *> cuts;  // the pool's probing conflict cuts
  };

  // Sets the model up, solves its LP relaxation and separates at x (the LP point when empty)
  // with the reduced costs rc (the LP's when empty). The search stays alive in search_.
  result separate(const miptest::mipdef &def, std::vector<double> x = {},
                  std::vector<double> rc = {}) {
    result out;
    ZLVmodel *m = build(def);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    EXPECT_EQ(mipsetup(m, nullptr, &search_, &wc), 0);
    if (search_ == nullptr) return out;
    EXPECT_EQ(nodelpctxnew(search_, &ctx_), 0);
    EXPECT_EQ(ZLVoptimize(ctx_->lp), 0);
    if (miptest::intattr(ctx_->lp, "Status") != ZLV_OPTIMAL) return out;
    const int n = static_cast<int>(def.obj.size());
    if (x.empty()) x = miptest::solution(ctx_->lp);
    x.resize(static_cast<size_t>(n));
    if (rc.empty()) {
      rc.assign(static_cast<size_t>(n), 0.0);
      EXPECT_EQ(ZLVgetdblattrarray(ctx_->lp, "RC", 0, n, rc.data()), 0);
    }
    EXPECT_EQ(sepprobeconf(search_, ctx_->lp, x.data(), rc.data(), true, &out.count, &wc), 0);
    const cutpool *pool = search_->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      if (pool->stored.cuts[k]->type == CUT_PROBECONF) out.cuts.push_back(pool->stored.cuts[k]);
    }
    return out;
  }

  void TearDown() override {
    release();
    MipEnv::TearDown();
  }
  void release() {
    if (ctx_ != nullptr) nodelpctxfree(env, &ctx_);
    if (search_ != nullptr) mipfree(env, &search_);
  }

  mipsearch *search_ = nullptr;
  nodelpctx *ctx_ = nullptr;
};

// b + c = 1 and b - c = 0 over binaries: each value of b forces c to a value that breaks the
// other row. With no objective the degradations are zero, no column sits at a bound with a
// reduced cost, and the cut over the recorded columns is empty with right-hand side -1 (no
// point exists). Values of b and c outside [0.01, 0.99] are never probed.
TEST_F(ProbeConflict, BothValuesFailingGiveTheEmptyCutOnlyForProbedValues) {
  enum { B, C };
  miptest::mipdef def;
  def.obj = {0, 0};
  def.lb = {0, 0};
  def.ub = {1, 1};
  def.vtype = "BB";
  def.rows = {miptest::row{{{B, 1}, {C, 1}}, '=', 1}, miptest::row{{{B, 1}, {C, -1}}, '=', 0}};
  struct tcase {
    double b, c;
    bool cut;
  } cases[] = {{0.5, 0.5, true},      {0.01, 0.99, true},    {0.99, 0.01, true},
               {0.005, 0.995, false}, {0.995, 0.005, false}, {0.0, 1.0, false}};
  for (const tcase &t : cases) {
    SCOPED_TRACE(t.b);
    const result r = separate(def, {t.b, t.c}, {0.0, 0.0});
    EXPECT_EQ(r.count, t.cut ? 1 : 0);
    // The pool does not keep a row that no point meets: filing it leaves the search's domain
    // infeasible.
    bool empty = mipdominfeas(search_) != 0;
    for (const mipcut *c : r.cuts) {
      empty = empty || (c->nnz == 0 && std::fabs(c->rhs * c->scale + 1.0) < 1e-12);
    }
    EXPECT_EQ(empty, t.cut);
    release();
  }
}

// b + y + w >= 1 and b <= z + v with y, z continuous at 0 with reduced cost 1 and w, v in
// [0, 0.5] without one: fixing b to 0 breaks the first row and fixing it to 1 the second, each
// by b alone, before any fixing follows. Such contradictions give no cut (an analysis of them
// would give the valid 2y + b >= 1 and 2z >= b, which the point violates).
TEST_F(ProbeConflict, ContradictionByTheProbedBinaryAloneGivesNoCut) {
  enum { B, Y, Z, W, V };
  miptest::mipdef def;
  def.obj = {0, 1, 1, 0, 0};
  def.lb = {0, 0, 0, 0, 0};
  def.ub = {1, 1, 1, 0.5, 0.5};
  def.vtype = "BCCCC";
  def.rows = {miptest::row{{{B, 1}, {Y, 1}, {W, 1}}, '>', 1},
              miptest::row{{{B, 1}, {Z, -1}, {V, -1}}, '<', 0}};
  const result r = separate(def, {0.5, 0.0, 0.0, 0.0, 0.0}, {0.0, 1.0, 1.0, 0.0, 0.0});
  EXPECT_EQ(r.count, 0);
  EXPECT_TRUE(r.cuts.empty());
}

// Two chains: b + c = 1 with c <= y, and b + e = 1 with e + z >= 1, y and z continuous at 0
// with reduced cost 1 (no cost on the binaries). b = 0 forces c = 1, which breaks c <= y while
// y stays at 0; b = 1 forces e = 0, which breaks e + z >= 1 while z stays at 0. Each
// contradiction follows a forced fixing and rests on one bound column. With both degradations
// of b small, the 0-trial's column y is carried into the 1-trial and the cut leaves b out:
// y + z >= 1 (which the pool may strengthen over the rows' variable bounds before it files
// it); otherwise the sides give y + b >= 1 and z >= b. Every cut is violated at the point and
// holds at the model's points.
TEST_F(ProbeConflict, ForcedFixingsOnBothSidesGiveValidCuts) {
  enum { B, C, E, Y, Z };
  miptest::mipdef def;
  def.obj = {0, 0, 0, 1, 1};
  def.lb = {0, 0, 0, 0, 0};
  def.ub = {1, 1, 1, 1, 1};
  def.vtype = "BBBCC";
  def.rows = {miptest::row{{{B, 1}, {C, 1}}, '=', 1}, miptest::row{{{C, 1}, {Y, -1}}, '<', 0},
              miptest::row{{{B, 1}, {E, 1}}, '=', 1}, miptest::row{{{E, 1}, {Z, 1}}, '>', 1}};
  const auto points = miptest::feasiblepoints(def);
  const std::vector<double> x = {0.5, 0.5, 0.5, 0.0, 0.0};
  const result r = separate(def, x, {0.0, 0.0, 0.0, 1.0, 1.0});
  ASSERT_GE(r.count, 1);
  EXPECT_EQ(static_cast<size_t>(r.count), r.cuts.size());
  for (const mipcut *c : r.cuts) {
    EXPECT_GT(cutviolation(c, x.data()), 0.001);
    for (const auto &pt : points) EXPECT_LE(cutviolation(c, pt.data()), 1e-7);
  }
  double down = 0.0, up = 0.0;
  workctr wc;
  workctrinit(&wc, 0);
  ASSERT_EQ(spxtabrowsel(ctx_->lp, B, &down, &up, &wc, 0.5, 0.0, 1.0), 0);
  EXPECT_EQ(r.count, down <= 0.01 && up <= 0.01 ? 1 : 2);
}

// Random models over binaries with chains of packing and covering rows between neighbours and
// columns in [0, 2] (continuous unless ctype says otherwise) tied to the binaries by rows
// a x - 2 y <= r: the shapes where probes force
// fixings and stop at columns held at their bounds.
miptest::mipdef chainmodel(std::mt19937 &rng, int nbin, int ncont, char ctype = 'C') {
  miptest::mipdef def;
  std::uniform_int_distribution<int> cost(-3, 5);
  std::uniform_int_distribution<int> coef(-3, 4);
  std::uniform_int_distribution<int> pick(0, 2);
  for (int j = 0; j < nbin; ++j) def.addcol(cost(rng), 0, 1, 'B');
  for (int k = 0; k < ncont; ++k) def.addcol(1 + pick(rng), 0, 2, ctype);
  for (int j = 0; j + 1 < nbin; ++j) {
    const int w = pick(rng);
    if (w == 0) def.rows.push_back({{{j, 1}, {j + 1, 1}}, '<', 1});
    if (w == 1) def.rows.push_back({{{j, 1}, {j + 1, 1}}, '>', 1});
  }
  for (int k = 0; k < ncont; ++k) {
    miptest::row r{{}, '<', 0};
    for (int j = 0; j < nbin; ++j) {
      if (pick(rng) != 0) continue;
      const int a = coef(rng);
      if (a != 0) r.terms.push_back({j, static_cast<double>(a)});
    }
    r.terms.push_back({nbin + k, -2.0});
    r.rhs = pick(rng);
    def.rows.push_back(r);
  }
  for (int i = 0; i < 2; ++i) {
    miptest::row r{{}, pick(rng) == 0 ? '>' : '<', 0};
    int sum = 0;
    for (int j = 0; j < nbin; ++j) {
      const int a = coef(rng);
      if (a == 0 || pick(rng) == 0) continue;
      r.terms.push_back({j, static_cast<double>(a)});
      sum += std::abs(a);
    }
    if (r.terms.empty()) continue;
    r.rhs = r.sense == '<' ? sum / 2 : -sum / 4 + 1;
    def.rows.push_back(r);
  }
  return def;
}

// Seeded tiny models, at their LP point and with their reduced costs: every probing conflict
// cut keeps every feasible point of the model.
TEST_F(ProbeConflict, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(1103);
  int cuts = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef def =
        trial % 2 == 0 ? chainmodel(rng, 9, 3) : miptest::randommip(rng, 10, 5, 1);
    const auto points = miptest::feasiblepoints(def);
    const result r = separate(def);
    EXPECT_EQ(static_cast<size_t>(r.count), r.cuts.size());
    for (const mipcut *c : r.cuts) {
      for (const auto &pt : points) {
        ASSERT_LE(cutviolation(c, pt.data()), 1e-7) << "a cut of " << c->nnz << " entries";
      }
    }
    cuts += r.count;
    release();
  }
  EXPECT_GT(cuts, 10);
}

// Whole solves with the cuts in every sweep reach the optimum that enumeration finds (the
// columns tied to the binaries are general integers here, so that enumeration sees every
// point).
TEST_F(ProbeConflict, SolvesWithTheCutsEverywhereReachTheEnumeratedOptimum) {
  std::mt19937 rng(2301);
  for (int trial = 0; trial < 20; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef def = chainmodel(rng, 9, 3, 'I');
    const auto points = miptest::feasiblepoints(def);
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ZLVCUT1", 2), 0);
    miptest::expectenumeratedanswer(m, def, points);
  }
}

}  // namespace
