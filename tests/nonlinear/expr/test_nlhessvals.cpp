// The evaluator state over nonlinear rows: Jacobian pattern and values, the Hessian pattern, and
// the weighted Hessian values of the parallel evaluation against central differences, with one
// and with many work items.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "expr/exprtest.h"
#include "expr/randexpr.h"
#include "nonlinear/expr/nlevalstate.h"
#include "nonlinear/expr/nlhesspattern.h"
#include "nonlinear/expr/nlhessvals.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class statefixture : public exprfixture {
 protected:
  void SetUp() override {
    exprfixture::SetUp();
    workctrinit(&work, 0);
  }
  void TearDown() override {
    nlevalfree(env, &state);
    for (nlrow *&r : rows) nlrowfree(env, &r);
    ZLVfreemodel(model);
    // The pool's workers hold memory of the environment until they end.
    poolstopidle(env);
    exprfixture::TearDown();
  }

  // An expression row resvar = expression.
  void addrow(const arrays &a, int32_t resvar) {
    nlrow *r = nullptr;
    ASSERT_EQ(nlrownew(env, &r, nullptr, NLROW_NL, '=', resvar, -1, a.n(), a.opcode.data(),
                       a.data.data(), a.parent.data()),
              0);
    rows.push_back(r);
    exprs.push_back(a);
  }
  // A univariate function row, which the state leaves out.
  void addfuncrow(int32_t resvar, int32_t argvar) {
    nlrow *r = nullptr;
    ASSERT_EQ(nlrownew(env, &r, nullptr, NLF_EXP, '=', resvar, argvar), 0);
    rows.push_back(r);
    exprs.push_back(arrays{});
  }

  void build(int32_t ncols, int withhessian) {
    nlevalfree(env, &state);
    ASSERT_EQ(
        nlevalnew(env, ncols, static_cast<int32_t>(rows.size()), rows.data(), withhessian, &state),
        0);
    if (model == nullptr) {
      ASSERT_EQ(
          ZLVnewmodel(env, &model, "eval", ncols, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    }
  }

  // The Hessian values of a parallel evaluation; every entry is first set to NaN, so that an
  // entry left out shows.
  std::vector<double> hessian(const std::vector<double> &x, const std::vector<double> &weights,
                              int64_t *computed = nullptr) {
    std::vector<double> out(std::max<int64_t>(state->hessnnz, 1), std::nan(""));
    const int64_t done =
        nlevalpar(model, state, rows.data(), x.data(), weights.data(), out.data(), &work);
    if (computed != nullptr) *computed = done;
    out.resize(state->hessnnz);
    return out;
  }

  nlevalstate *state = nullptr;
  std::vector<nlrow *> rows;
  std::vector<arrays> exprs;
  ZLVmodel *model = nullptr;
  workctr work;
};

using EvalState = statefixture;

TEST_F(EvalState, ListWithoutExpressionRows) {
  EXPECT_EQ(nlevalcount(nullptr), 0);
  EXPECT_EQ(nlevaljacnnz(nullptr), 0u);
  addfuncrow(1, 0);
  build(2, 0);
  EXPECT_EQ(nlevalcount(state), 0);
  EXPECT_EQ(nlevaljacnnz(state), 0u);
  EXPECT_EQ(nlevalhessnnz(state), -1);
  EXPECT_EQ(state->rowidx, nullptr);
  build(2, 1);
  EXPECT_EQ(nlevalhessnnz(state), 0);
  EXPECT_EQ(hessian({0, 0}, {}).size(), 0u);
}

// x y + x with x column 0, y column 1 and result column 2, at (2, 3): value 8, gradient
// (y + 1, x) = (4, 2) and -1 for the result column; the one Hessian entry d2/dx dy is 1.
TEST_F(EvalState, BilinearPlusLinearRow) {
  addfuncrow(3, 0);
  addrow(flat(N(NLOP_PLUS, {N(NLOP_MULTIPLY, {V(0), V(1)}), V(0)})), 2);
  build(4, 1);
  EXPECT_EQ(nlevalcount(state), 1);
  EXPECT_EQ(state->rowpos[0], -1);
  EXPECT_EQ(state->rowpos[1], 0);
  EXPECT_EQ(nlevaljacnnz(state), 3u);
  std::vector<int32_t> r(3), c(3);
  ASSERT_EQ(nlevaljacpattern(state, rows[1], 7, r.data(), c.data()), 3);
  EXPECT_EQ(r, (std::vector<int32_t>{7, 7, 7}));
  EXPECT_EQ(c, (std::vector<int32_t>{0, 1, 2}));
  const std::vector<double> x = {2, 3, 5, 0};
  std::vector<double> g(3);
  double value = 0.0;
  ASSERT_EQ(nlevalgradrow(state, rows[1], x.data(), g.data(), &value, &work), 3);
  EXPECT_EQ(value, 8.0);
  EXPECT_EQ(g, (std::vector<double>{4, 2, -1}));
  nlevalrow(rows[1], state, x.data(), &value, &work);
  EXPECT_EQ(value, 8.0);

  ASSERT_EQ(nlevalhessnnz(state), 1);
  EXPECT_EQ(state->nblocks, 1);
  EXPECT_EQ(state->nitems, 1);
  int64_t m = -1;
  EXPECT_EQ(nlevalhesspattern(state, 1, &m, nullptr, nullptr, &work), 0);
  EXPECT_EQ(m, 1);
  std::vector<int32_t> hr(1), hc(1);
  EXPECT_EQ(nlevalhesspattern(state, 1, &m, hr.data(), hc.data(), &work), 1);
  EXPECT_EQ(hr[0], 1);
  EXPECT_EQ(hc[0], 0);
  int64_t done = 0;
  EXPECT_EQ(hessian(x, {1.0}, &done), std::vector<double>{1.0});
  EXPECT_EQ(done, 1);
  EXPECT_EQ(hessian(x, {2.0}), std::vector<double>{2.0});
  EXPECT_EQ(hessian(x, {0.0}), std::vector<double>{0.0});
}

TEST_F(EvalState, WithoutSecondDerivatives) {
  addrow(flat(N(NLOP_MULTIPLY, {V(0), V(1)})), 2);
  build(3, 0);
  EXPECT_EQ(nlevalhessnnz(state), -1);
  EXPECT_EQ(state->hessstart, nullptr);
  EXPECT_EQ(state->items, nullptr);
}

TEST_F(EvalState, InterruptBeforeTheCallStopsEveryItem) {
  addrow(flat(N(NLOP_MULTIPLY, {V(0), V(1)})), 2);
  build(3, 1);
  ZLVterminate(model);
  int64_t done = -1;
  const std::vector<double> out = hessian({1, 1, 1}, {1.0}, &done);
  EXPECT_EQ(done, 0);
  EXPECT_TRUE(std::isnan(out[0])) << "an entry of a block never taken keeps its value";
  EXPECT_EQ(model->status, ZLV_INTERRUPTED);
}

// Random rows over every operator, with product rows big enough for many blocks: every entry
// against the weighted central difference of the gradient, and the pattern of each row complete.
class EvalStateRandom : public statefixture {
 protected:
  static constexpr int32_t ncols = 5;

  // Rows whose points are smooth; the big rows are quadratic forms over all columns.
  void makerows(uint32_t seed, int nrandom, int nbig) {
    randexpr gen(seed, ncols);
    point = gen.point();
    while (static_cast<int>(rows.size()) < nrandom) {
      const arrays a = flat(gen.make(5));
      if (smoothat(a, point)) addrow(a, ncols);
    }
    for (int b = 0; b < nbig; ++b) {
      tree sum{NLOP_PLUS, 0.0, {}};
      for (int t = 0; t < 400; ++t) {
        sum.kids.push_back(N(NLOP_MULTIPLY, {C(gen.pick(1, 5)), V(gen.pick(0, ncols - 1)),
                                             V(gen.pick(0, ncols - 1))}));
      }
      sum.kids.push_back(N(NLOP_SIN, {V(gen.pick(0, ncols - 1))}));
      addrow(flat(sum), ncols);
    }
    weights.clear();
    for (size_t r = 0; r < rows.size(); ++r) weights.push_back(gen.pick(-3, 3) * 0.5);
  }

  std::vector<double> point;
  std::vector<double> weights;
};

TEST_F(EvalStateRandom, HessianValuesMatchCentralDifferences) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    for (nlrow *&r : rows) nlrowfree(env, &r);
    rows.clear();
    exprs.clear();
    makerows(seed, 6, seed % 3 == 0 ? 2 : 0);
    build(ncols + 1, 1);
    const std::vector<double> out = hessian(point, weights);
    for (int32_t p = 0; p < state->count; ++p) {
      const arrays &a = exprs[state->rowidx[p]];
      std::vector<std::vector<double>> fd(ncols);
      for (int32_t j = 0; j < ncols; ++j) fd[j] = fdhesscol(env, a, ncols, point, j);
      int64_t m = 0;
      nlevalhesspattern(state, state->rowidx[p], &m, nullptr, nullptr, nullptr);
      std::vector<int32_t> hr(m), hc(m);
      nlevalhesspattern(state, state->rowidx[p], &m, hr.data(), hc.data(), nullptr);
      std::vector<std::vector<bool>> inpattern(ncols, std::vector<bool>(ncols, false));
      for (int64_t e = 0; e < m; ++e) inpattern[hr[e]][hc[e]] = true;
      for (int32_t i = 0; i < ncols; ++i) {
        for (int32_t j = 0; j <= i; ++j) {
          EXPECT_TRUE(inpattern[i][j] || near(fd[j][i], 0.0)) << "seed " << seed;
        }
      }
      const double w = weights[state->rowidx[p]];
      for (int64_t e = state->hessstart[p]; e < state->hessstart[p + 1]; ++e) {
        const double want = w * fd[state->hessdir[e]][state->hessread[e]];
        EXPECT_TRUE(near(out[e], want))
            << "seed " << seed << " row " << p << " entry (" << state->hessread[e] << ", "
            << state->hessdir[e] << "): " << out[e] << " vs " << want;
      }
    }
  }
}

// Blocks start only at colour boundaries and cover every entry once.
TEST_F(EvalStateRandom, BlocksCoverEntriesAtColourBoundaries) {
  ASSERT_EQ(ZLVsetintparam(env, "Threads", 8), 0);
  makerows(5, 4, 12);
  build(ncols + 1, 1);
  ASSERT_GT(state->nblocks, 1);
  EXPECT_EQ(state->nitems, std::min(8, state->nblocks));
  EXPECT_EQ(state->blockentry[0], 0);
  EXPECT_EQ(state->blockentry[state->nblocks], state->hessnnz);
  for (int32_t b = 1; b < state->nblocks; ++b) {
    const int64_t e = state->blockentry[b];
    const int32_t p = state->blockrow[b];
    EXPECT_GT(e, state->blockentry[b - 1]);
    EXPECT_TRUE(e >= state->hessstart[p] && e < state->hessstart[p + 1]);
    EXPECT_TRUE(e == state->hessstart[p] || state->hesscolour[e] != state->hesscolour[e - 1])
        << "block " << b << " starts inside a colour run";
  }
}

// The parallel evaluation, run many times with eight work items, gives bit for bit the values of
// the evaluation in the calling thread alone.
using ThreadsHessianValues = EvalStateRandom;

TEST_F(ThreadsHessianValues, BitIdenticalWithOneAndEightThreads) {
  ASSERT_EQ(ZLVsetintparam(env, "Threads", 8), 0);
  makerows(9, 6, 16);
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_NLBARMAXADTHREADS", 1), 0);
  build(ncols + 1, 1);
  ASSERT_EQ(state->nitems, 1);
  int64_t done = 0;
  const std::vector<double> single = hessian(point, weights, &done);
  EXPECT_EQ(done, state->hessnnz);
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_NLBARMAXADTHREADS", 0), 0);
  build(ncols + 1, 1);
  ASSERT_EQ(state->nitems, 8);
  for (int run = 0; run < 50; ++run) {
    const std::vector<double> many = hessian(point, weights, &done);
    EXPECT_EQ(done, state->hessnnz);
    ASSERT_EQ(many.size(), single.size());
    EXPECT_EQ(std::memcmp(many.data(), single.data(), sizeof(double) * single.size()), 0)
        << "run " << run;
  }
  EXPECT_EQ(model->status, ZLV_LOADED);
}

}  // namespace
}  // namespace zelvon::test
