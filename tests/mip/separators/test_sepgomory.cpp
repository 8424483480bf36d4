// Gomory mixed-integer cuts of tableau rows: the entry checks and the rank limit on a table of
// cases, a textbook cut by hand, and validity on random tiny models (every feasible integer point
// survives) in both arithmetic widths.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "lp/dual/spxprecision.h"
#include "mip/cuts/cutpool.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/separators/sepgomory.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

class GomoryTableau : public miptest::MipEnv {
 protected:
  struct run {
    int rc = 0;
    int32_t count = 0;
    std::vector<int32_t> list;
  };
  // Sets up the search of s, solves its LP (unless solve is false) and separates at the LP point
  // with the fractional integer columns as candidates.
  run separate(const miptest::mipdef &s, int32_t K, bool solve, bool extended = false,
               mipsearch **keep = nullptr, nodelpctx **keepctx = nullptr, int scaleflag = -1) {
    run r;
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    nodelpctx *ctx = nullptr;
    EXPECT_EQ(nodelpctxnew(search, &ctx), 0);
    if (extended) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(ctx->lp), "Quad", 1), 0);
    }
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(ctx->lp), "ScaleFlag", scaleflag), 0);
    if (solve) {
      EXPECT_EQ(ZLVoptimize(ctx->lp), 0);
    }
    const int32_t n = search->prob.n;
    std::vector<double> x(static_cast<size_t>(n), 0.0);
    if (solve && miptest::intattr(ctx->lp, "Status") == ZLV_OPTIMAL) {
      x = miptest::solution(ctx->lp);
      x.resize(static_cast<size_t>(n));
    }
    if (extended) {
      // The solve ran in the extended width: the separator takes that instance.
      EXPECT_TRUE(ctx->lp->lpwork != nullptr && ctx->lp->lpwork->quad != 0);
    }
    std::vector<int32_t> cand;
    for (int32_t j = 0; j < n; ++j) {
      if (search->prob.vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-6) {
        cand.push_back(j);
      }
    }
    r.rc = sepgomorydisp(nullptr, ctx, x.data(), static_cast<int32_t>(cand.size()), cand.data(), K,
                         0, &r.list, &r.count, &wc);
    if (keep != nullptr) {
      *keep = search;
      *keepctx = ctx;
    } else {
      nodelpctxfree(env, &ctx);
      mipfree(env, &search);
    }
    return r;
  }
};

// max x0 + x1 + x2 / 10 s.t. 2x0 + 3x1 + x2 <= 6, 3x0 + 2x1 <= 6, x0, x1 integer in [0, 3],
// x2 binary. The LP optimum is (1.2, 1.2, 0) with B^-1 = [[-0.4, 0.6], [0.6, -0.4]]; the tableau
// row of x0 is x0 - 0.4 x2 - 0.4 s0 + 0.6 s1 = 1.2 with integral slacks. With f0 = 0.2 every
// term gets the coefficient 1/2 (k = 1 .. 7 and the strengthened forms do no better), and the
// cut x2/2 + s0/2 + s1/2 >= 1 is x0 + x1 <= 2 in the columns (s0 = 6 - 2x0 - 3x1 - x2,
// s1 = 6 - 3x0 - 2x1). The row of x1 gives the same cut.
miptest::mipdef textbook() {
  miptest::mipdef s;
  s.addcol(-1.0, 0.0, 3.0, 'I');
  s.addcol(-1.0, 0.0, 3.0, 'I');
  s.addcol(-0.1, 0.0, 1.0, 'B');
  s.rows.push_back({{{0, 2.0}, {1, 3.0}, {2, 1.0}}, '<', 6.0});
  s.rows.push_back({{{0, 3.0}, {1, 2.0}}, '<', 6.0});
  return s;
}

TEST_F(GomoryTableau, TextbookCut) {
  // Also with the LP scaled (its model data then holds bounds divided by the column scales).
  for (const int scaleflag : {-1, 3}) {
    SCOPED_TRACE(scaleflag);
    mipsearch *search = nullptr;
    nodelpctx *ctx = nullptr;
    const run r = separate(textbook(), 2, true, false, &search, &ctx, scaleflag);
    if (scaleflag == 3) {
      const double *cs = ctx->lp->data->colscale;
      ASSERT_NE(cs, nullptr);
      EXPECT_TRUE(cs[0] != 1.0 || cs[1] != 1.0 || cs[2] != 1.0);
    }
    ASSERT_EQ(r.rc, 0);
    ASSERT_EQ(search->prob.n, 3);
    ASSERT_EQ(search->prob.m, 2);
    EXPECT_GE(r.count, 1);
    const cutpool *pool = search->pool;
    ASSERT_EQ(pool->stored.count, 1);
    const mipcut *cut = pool->stored.cuts[0];
    EXPECT_EQ(cut->type, CUT_GOMORY);
    EXPECT_EQ(cut->rank, 1);
    // x0 + x1 <= 2 up to a positive factor.
    double c[3] = {0.0, 0.0, 0.0};
    for (int32_t k = 0; k < cut->nnz; ++k) c[cut->ind[k]] = cut->val[k];
    ASSERT_GT(c[0], 0.0);
    EXPECT_NEAR(c[1] / c[0], 1.0, 1e-9);
    EXPECT_NEAR(c[2] / c[0], 0.0, 1e-9);
    EXPECT_NEAR(cut->rhs / c[0], 2.0, 1e-9);
    // Both source columns gave a cut: neither is left in the list.
    EXPECT_TRUE(r.list.empty());
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
}

// The textbook model with x2 worth more (objective -0.5): the LP optimum (1.6, 0.6, 1) has x2
// nonbasic at its upper bound, so the tableau rows measure it from there. An LP whose model data
// holds scaled bounds (bound / column scale) gives the same cuts as an unscaled one.
TEST_F(GomoryTableau, ScaledLpGivesTheSameCuts) {
  miptest::mipdef s = textbook();
  s.obj[2] = -0.5;
  std::vector<std::vector<double>> rows[2];
  for (const int scaleflag : {0, 3}) {
    SCOPED_TRACE(scaleflag);
    mipsearch *search = nullptr;
    nodelpctx *ctx = nullptr;
    const run r = separate(s, 2, true, false, &search, &ctx, scaleflag);
    ASSERT_EQ(r.rc, 0);
    if (scaleflag == 3) {
      const double *cs = ctx->lp->data->colscale;
      ASSERT_NE(cs, nullptr);
      EXPECT_NE(cs[2], 1.0);
    }
    const cutpool *pool = search->pool;
    for (int32_t k = 0; k < pool->stored.count; ++k) {
      const mipcut *cut = pool->stored.cuts[k];
      std::vector<double> row(4, 0.0);
      for (int32_t t = 0; t < cut->nnz; ++t) row[cut->ind[t]] = cut->val[t];
      row[3] = cut->rhs;
      rows[scaleflag == 0 ? 0 : 1].push_back(row);
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &search);
  }
  ASSERT_FALSE(rows[0].empty());
  ASSERT_EQ(rows[0].size(), rows[1].size());
  for (size_t k = 0; k < rows[0].size(); ++k) {
    for (int t = 0; t < 4; ++t) EXPECT_NEAR(rows[0][k][t], rows[1][k][t], 1e-9);
  }
}

TEST_F(GomoryTableau, EntryChecksAndRankLimit) {
  miptest::mipdef two;
  two.addcol(0.0, 0.0, 10.0, 'I');
  two.addcol(-1.0, 0.0, 10.0, 'I');
  two.rows.push_back({{{0, 2.0}, {1, 3.0}}, '<', 6.0});
  two.rows.push_back({{{0, 3.0}, {1, 2.0}}, '<', 6.0});
  struct ecase {
    const char *what;
    miptest::mipdef model;
    int32_t K;
    bool solve;
  };
  const ecase cases[] = {
      {"fewer than three columns", two, 2, true},
      {"LP not solved", textbook(), 2, false},
      {"rank limit 0: model rows have rank 0", textbook(), 0, true},
  };
  for (const ecase &c : cases) {
    SCOPED_TRACE(c.what);
    const run r = separate(c.model, c.K, c.solve);
    EXPECT_EQ(r.rc, 0);
    EXPECT_EQ(r.count, 0);
  }
}

TEST_F(GomoryTableau, CutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(4242);
  int cuts = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = miptest::randommip(rng, 7, 4, 3);
    // A row with halves gives the rows fractions to work with; a continuous column joins it.
    std::uniform_int_distribution<int> coef(1, 7);
    miptest::row r;
    for (int j = 0; j < 4; ++j) r.terms.push_back({j, coef(rng) / 2.0});
    if (trial % 2 == 0) {
      s.addcol(1.0, 0.0, 3.0, 'C');
      r.terms.push_back({7, -1.0});
    }
    r.sense = '<';
    r.rhs = coef(rng) + 0.5;
    s.rows.push_back(r);
    const auto points = miptest::feasiblepoints(s);
    for (bool extended : {false, true}) {
      mipsearch *search = nullptr;
      nodelpctx *ctx = nullptr;
      const run out = separate(s, 5, true, extended, &search, &ctx);
      ASSERT_EQ(out.rc, 0);
      cuts += out.count;
      const cutpool *pool = search->pool;
      for (int32_t k = 0; k < pool->stored.count; ++k) {
        const mipcut *cut = pool->stored.cuts[k];
        EXPECT_EQ(cut->rank, 1);
        for (const auto &pt : points) {
          ASSERT_LE(cutviolation(cut, pt.data()), 1e-7) << "cut " << k << " cuts off a point";
        }
      }
      nodelpctxfree(env, &ctx);
      mipfree(env, &search);
    }
  }
  EXPECT_GT(cuts, 20);
}

}  // namespace

namespace {

using namespace zelvon;

class GomoryFixing : public miptest::SearchEnv {};

// At the root LP of the textbook model (objective -2.4 at (1.2, 1.2, 0)) with a cutoff just
// above the LP value, every candidate whose rounding in one direction degrades the LP beyond the
// cutoff has that bound moved (down: lb = floor + 1; up: ub = floor; the propagation after the
// moves may take them further); without the cutoff no bound moves.
TEST_F(GomoryFixing, PenaltiesMoveBoundsOnlyWithTheCutoff) {
  for (const int usecutoff : {0, 1}) {
    SCOPED_TRACE(usecutoff);
    mipsearch *s = setupsearch(textbook());
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->prob.n, 3);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(mipsolvenodelp(root, ctx, s->prob.lb, s->prob.ub, 1, &wc), 0);
    const nodelpinfo *info = root->data->lp;
    ASSERT_NE(info, nullptr);
    ASSERT_NEAR(info->objval, -2.4, 1e-9);
    s->store->cutoff.store(info->objval + 0.01);
    const std::vector<double> lb0(mipcurlb(s), mipcurlb(s) + 3);
    const std::vector<double> ub0(mipcurub(s), mipcurub(s) + 3);
    const std::vector<double> x(info->x, info->x + 3);
    int32_t count = 0;
    ASSERT_EQ(sepgomorydisp(root, ctx, x.data(), info->ncand[0], info->cand, 2, usecutoff, nullptr,
                            &count, &wc),
              0);
    int moved = 0;
    for (int32_t j = 0; j < 2; ++j) {
      const double fl = std::floor(x[j]);
      if (mipcurlb(s)[j] != lb0[j]) {
        EXPECT_GE(mipcurlb(s)[j], fl + 1.0);
        ++moved;
      }
      if (mipcurub(s)[j] != ub0[j]) {
        EXPECT_LE(mipcurub(s)[j], fl);
        ++moved;
      }
    }
    if (usecutoff == 0) {
      EXPECT_EQ(moved, 0);
      EXPECT_GE(count, 1);
    } else {
      EXPECT_GE(moved, 2);  // both candidates lose at least one direction
    }
    nodelpctxfree(env, &ctx);
    ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
  }
}

}  // namespace
