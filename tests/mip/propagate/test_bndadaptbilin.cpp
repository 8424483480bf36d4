// The envelope blocks of bilinear rows in the adaptive-constraint map: a search with bilinear rows
// maps each block to one entry whatever ZELV_PAR_ADAPTCONS says; after any sequence of bound
// changes (and the way back) the LP holds exactly the envelope rows over its current bounds; the
// local and changed flags follow the bounds the rows rest on.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mip/branch/branch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/bndadapt.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

class BndAdaptBilin : public miptest::MipEnv {
 protected:
  // Columns x, y in [-2, 3] and [0.5, 4], w and z free within [-20, 20]: w = x y, z <= y^2 - x y
  // read as the one-product rows w - x y = 0, x y + 2 z <= 5, and -y^2 + z <= 1.
  ZLVmodel *bilinmodel(int adaptcons) {
    miptest::mipdef def;
    def.obj = {1.0, -1.0, 0.5, 0.0};
    def.lb = {-2.0, 0.5, -20.0, -20.0};
    def.ub = {3.0, 4.0, 20.0, 20.0};
    def.vtype = "CCCC";
    def.rows = {{{{0, 1.0}, {1, 1.0}}, '<', 6.0}};
    ZLVmodel *m = build(def);
    const int w[] = {2}, xy0[] = {0}, xy1[] = {1}, z[] = {3}, y[] = {1};
    const double one[] = {1.0}, minus[] = {-1.0}, two[] = {2.0};
    EXPECT_EQ(ZLVaddqconstr(m, 1, w, one, 1, xy0, xy1, minus, '=', 0.0, nullptr), 0);
    EXPECT_EQ(ZLVaddqconstr(m, 1, z, two, 1, xy0, xy1, one, '<', 5.0, nullptr), 0);
    EXPECT_EQ(ZLVaddqconstr(m, 1, z, one, 1, y, y, minus, '<', 1.0, nullptr), 0);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ADAPTCONS", adaptcons), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
};

// The LP's row r read densely over the n columns, with its rhs.
std::vector<double> lprow(ZLVmodel *lp, int32_t r, int32_t n, double *rhs) {
  std::vector<double> a(static_cast<size_t>(n), 0.0);
  for (int32_t j = 0; j < n; ++j) EXPECT_EQ(ZLVgetcoeff(lp, r, j, &a[j]), 0);
  EXPECT_EQ(ZLVgetdblattrelement(lp, "RHS", r, rhs), 0);
  return a;
}

// The envelope rows of bilinear row t over the bounds, densely.
void freshrows(const mipprob &p, int32_t t, const double *lb, const double *ub,
               std::vector<std::vector<double>> *rows, std::vector<double> *rhs) {
  double a1 = 0.0, a2 = 0.0;
  bndbilinlincoefs(p, t, &a1, &a2);
  bilenvelope e{};
  bndbilinenv(a1, a2, p, lb, ub, t, nullptr, nullptr, &e, 0);
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  std::vector<double> val;
  rhs->clear();
  mipauxrows(p, t, e, &beg, &ind, &val, rhs);
  rows->assign(4, std::vector<double>(static_cast<size_t>(p.n), 0.0));
  for (int k = 0; k < 4; ++k) {
    for (int64_t q = beg[k]; q < beg[k + 1]; ++q) (*rows)[k][ind[q]] += val[q];
  }
}

void expectlpholdsenvelopes(ZLVmodel *lp, const mipprob &p, const double *lb, const double *ub) {
  for (int32_t t = 0; t < p.nbil; ++t) {
    std::vector<std::vector<double>> want;
    std::vector<double> wrhs;
    freshrows(p, t, lb, ub, &want, &wrhs);
    for (int k = 0; k < 4; ++k) {
      double rhs = 0.0;
      const std::vector<double> got = lprow(lp, p.bilaux[t] + k, p.n, &rhs);
      for (int32_t j = 0; j < p.n; ++j) {
        EXPECT_NEAR(got[j], want[k][j], 1e-12) << "row " << t << " slot " << k << " col " << j;
      }
      EXPECT_NEAR(rhs, wrhs[k], 1e-12) << "row " << t << " slot " << k;
    }
  }
}

TEST_F(BndAdaptBilin, BlocksAreEntriesWhateverTheSetting) {
  for (int mode : {0, 2}) {
    SCOPED_TRACE(mode);
    ZLVmodel *m = bilinmodel(mode);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    const mipprob &p = s->prob;
    ASSERT_EQ(p.nbil, 3);
    EXPECT_EQ(bndadaptcountkind(s->adaptmap, 1), 3);
    for (int32_t i = 0; i < p.m; ++i) {
      EXPECT_EQ(bndadaptisrow(s->adaptmap, i), i >= p.auxrow0 ? 1 : 0) << i;
    }
    // The entries depend on the product columns only: x and y, and y alone for the square.
    const int64_t *beg = bndadaptentries(s->adaptmap);
    ASSERT_NE(beg, nullptr);
    EXPECT_EQ(beg[1] - beg[0], 2);
    EXPECT_EQ(beg[2] - beg[1], 3);
    EXPECT_EQ(beg[3] - beg[2], 0);
    EXPECT_EQ(beg[4] - beg[3], 0);
    // A second build adds nothing.
    ASSERT_EQ(bndadaptbuildgc(mipenv(s), s, &wc), 0);
    EXPECT_EQ(bndadaptcount(s->adaptmap), 3);
    mipfree(mipenv(s), &s);
  }
}

// Random boxes inside the global bounds, one after the other, then the global box again: each
// time the LP holds the envelope rows over its box, and the flags say which bounds they rest on.
TEST_F(BndAdaptBilin, RowsFollowEveryBoxAndComeBack) {
  ZLVmodel *m = bilinmodel(0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  nodelpctx *ctx = nullptr;
  ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
  const int32_t n = p.n;
  const std::vector<double> glb(mipcurlb(s), mipcurlb(s) + n), gub(mipcurub(s), mipcurub(s) + n);
  std::mt19937 rng(4242);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  for (int step = 0; step <= 40; ++step) {
    SCOPED_TRACE(step);
    std::vector<double> lb = glb, ub = gub;
    if (step < 40) {
      for (int32_t j = 0; j < 2; ++j) {
        if (u(rng) < 0.3) continue;  // some columns keep their global bounds
        const double a = glb[j] + (gub[j] - glb[j]) * u(rng);
        const double b = glb[j] + (gub[j] - glb[j]) * u(rng);
        lb[j] = std::min(a, b);
        ub[j] = step % 9 == 4 ? lb[j] : std::max(a, b);  // now and then a fixed column
      }
    }
    ASSERT_EQ(bndadaptlpfollow(env, s, &ctx->adaptlp, ctx->lp, lb.data(), ub.data(), &wc), 0);
    expectlpholdsenvelopes(ctx->lp, p, lb.data(), ub.data());
    for (int32_t t = 0; t < p.nbil; ++t) {
      const int32_t x = p.billeft[t], y = p.bilright[t];
      const bool tight = lb[x] > glb[x] || ub[x] < gub[x] || lb[y] > glb[y] || ub[y] < gub[y];
      const bool tighterthanprob =
          lb[x] > p.lb[x] || ub[x] < p.ub[x] || lb[y] > p.lb[y] || ub[y] < p.ub[y];
      EXPECT_EQ(bndadaptflaglocal(s->adaptmap, ctx, p.bilaux[t]), tight ? 1 : 0) << t;
      EXPECT_EQ(bndadaptflagchg(s->adaptmap, ctx, p.bilaux[t] + 3), tighterthanprob ? 1 : 0) << t;
    }
  }
  nodelpctxfree(env, &ctx);
  mipfree(env, &s);
}

// An LP copy follows a box through a companion of its own, which leaves the context's alone.
TEST_F(BndAdaptBilin, CopiesFollowThroughTheirOwnCompanion) {
  ZLVmodel *m = bilinmodel(0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  nodelpctx *ctx = nullptr;
  ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
  std::vector<double> lb(mipcurlb(s), mipcurlb(s) + p.n), ub(mipcurub(s), mipcurub(s) + p.n);
  ASSERT_EQ(bndadaptlpfollow(env, s, &ctx->adaptlp, ctx->lp, lb.data(), ub.data(), &wc), 0);
  ZLVmodel *copy = ZLVcopymodel(ctx->lp);
  ASSERT_NE(copy, nullptr);
  std::vector<double> clb = lb, cub = ub;
  clb[0] = 1.0;
  cub[1] = 2.0;
  bndadaptlp *own = nullptr;
  ASSERT_EQ(bndadaptlpfollow(env, s, &own, copy, clb.data(), cub.data(), &wc), 0);
  bndadaptlpfree(env, &own);
  expectlpholdsenvelopes(copy, p, clb.data(), cub.data());
  expectlpholdsenvelopes(ctx->lp, p, lb.data(), ub.data());
  ZLVfreemodel(copy);
  nodelpctxfree(env, &ctx);
  mipfree(env, &s);
}

// The restart probes solve the LP over the global bounds: the envelope rows the last node wrote
// for its box (which cut off points outside it) are rewritten for the global box first, so that
// what the probes fix holds for the whole search.
TEST_F(BndAdaptBilin, RestartProbesSeeTheGlobalEnvelope) {
  ZLVmodel *m = bilinmodel(0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  nodelpctx *ctx = nullptr;
  ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
  const std::vector<double> glb(mipcurlb(s), mipcurlb(s) + p.n), gub(mipcurub(s), mipcurub(s) + p.n);
  std::vector<double> lb = glb, ub = gub;
  lb[0] = 1.0;
  ub[1] = 1.5;
  ASSERT_EQ(bndadaptlpfollow(env, s, &ctx->adaptlp, ctx->lp, lb.data(), ub.data(), &wc), 0);
  expectlpholdsenvelopes(ctx->lp, p, lb.data(), ub.data());
  int32_t fixed = 0;
  ASSERT_EQ(brrestartprobe(s, ctx, 1, 1e12, &fixed, &wc), 0);
  expectlpholdsenvelopes(ctx->lp, p, glb.data(), gub.data());
  nodelpctxfree(env, &ctx);
  mipfree(env, &s);
}

}  // namespace
