// The cuts of a node's infeasibility proof: the proof row 2 x0 + 2 x1 + 2 x2 <= 3 (one of the
// problem's rows, so valid) rounds to x0 + x1 + x2 <= 1, which the root's LP point (1/2, 1/2,
// 1/2) violates; the cut goes to the node's pending record only where the settings, the node's
// depth and the proof's rank allow it, and it keeps every integer point of the problem. A proof
// that reads as a knapsack with unequal weights gives its lifted cover cut as well, one rank
// above the proof.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/separators/sepgeneral.h"
#include "miptest.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class SepInfProof : public miptest::MipEnv {
 protected:
  // A search over three binaries with the single row proof[0..2] x <= rhs, the root's LP point
  // rootx, and a node at depth whose LP record holds that row as its proof of rank rank.
  void setup(const double *proof, double rhs, const double *rootx, int32_t depth, int32_t rank,
             const char *param, int value) {
    miptest::mipdef def;
    for (int j = 0; j < 3; ++j) def.addcol(-1, 0, 1, 'B');
    def.rows.push_back(miptest::row{{{0, proof[0]}, {1, proof[1]}, {2, proof[2]}}, '<', rhs});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    if (param != nullptr) {
      ASSERT_EQ(ZLVsetintparam(me, param, value), 0);
    }
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *env = mipenv(s);
    s->rootx = static_cast<double *>(envmalloc(env, sizeof(double) * 3));
    std::copy(rootx, rootx + 3, s->rootx);
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(nodecreate(root, s, &node), 0);
    node->data->depth = depth;
    ASSERT_EQ(nodelpinfonew(env, node), 0);
    nodelpinfo *info = node->data->lp;
    info->proof = static_cast<double *>(envmalloc(env, sizeof(double) * 4));
    info->proofcap = 4;
    std::copy(proof, proof + 3, info->proof);
    info->proof[3] = 1;
    info->proofbasic = 0;
    info->proofsense = 1;
    info->proofrhs = rhs;
    info->proofrank = rank;
    info->proofrows = 1;
  }
  void release() {
    if (s == nullptr) return;
    ZLVenv *env = mipenv(s);
    noderelease(env, node, nullptr, NODE_GONE);
    noderelease(env, root, nullptr, NODE_GONE);
    mipfree(env, &s);
    node = root = nullptr;
  }
  void TearDown() override {
    release();
    MipEnv::TearDown();
  }
  // Every cut of the node's pending record keeps the binary points of 'proof x <= rhs'.
  void expectvalid(const double *proof, double rhs) {
    const nodepending *pend = node->data->pend;
    for (int32_t k = 0; pend != nullptr && k < pend->cuts.count; ++k) {
      const mipcut *cut = pend->cuts.cuts[k];
      for (int p = 0; p < 8; ++p) {
        const double x[3] = {static_cast<double>(p & 1), static_cast<double>((p >> 1) & 1),
                             static_cast<double>((p >> 2) & 1)};
        if (proof[0] * x[0] + proof[1] * x[1] + proof[2] * x[2] > rhs) continue;
        EXPECT_LE(cutviolation(cut, x), 1e-9) << "cut " << k << " point " << p;
      }
    }
  }

  workctr wc;
  mipsearch *s = nullptr;
  mipnode *root = nullptr;
  mipnode *node = nullptr;
};

TEST_F(SepInfProof, ProofCutWhereTheGatesAllowIt) {
  const struct {
    const char *what;
    const char *param;  // integer parameter set first (nullptr none)
    int value;
    int32_t depth;
    int32_t rank;
    bool cut;
  } cases[] = {
      {"default settings", nullptr, 0, 3, 0, true},
      {"rank 1 is below the automatic limit 2", nullptr, 0, 3, 1, true},
      {"rank 2 reaches it", nullptr, 0, 3, 2, false},
      {"depth 30", nullptr, 0, 30, 0, true},
      {"depth 31", nullptr, 0, 31, 0, false},
      {"InfProofCuts 0", "InfProofCuts", 0, 3, 0, false},
      {"GomoryPasses 0", "GomoryPasses", 0, 3, 0, false},
      {"Cuts 0", "Cuts", 0, 3, 0, false},
      {"GomoryPasses 1: rank 0 only", "GomoryPasses", 1, 3, 0, true},
      {"GomoryPasses 1: no rank 1", "GomoryPasses", 1, 3, 1, false},
  };
  const double proof[3] = {2, 2, 2};
  const double half[3] = {0.5, 0.5, 0.5};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_NO_FATAL_FAILURE(setup(proof, 3, half, c.depth, c.rank, c.param, c.value));
    ASSERT_EQ(sepinfproofnode(node, 1, &wc), 0);
    const nodepending *pend = node->data->pend;
    const int32_t cuts = pend != nullptr ? pend->cuts.count : 0;
    ASSERT_EQ(cuts, c.cut ? 1 : 0);
    if (c.cut) {
      const mipcut *cut = pend->cuts.cuts[0];
      EXPECT_EQ(cut->type, CUT_INFPROOF);
      EXPECT_EQ(cut->rank, c.rank + 1);
      EXPECT_GT(cutviolation(cut, s->rootx), 1e-6);
      expectvalid(proof, 3);
    }
    release();
  }
}

// 3 x0 + 2 x1 + 2 x2 <= 4 at (2/3, 1/2, 1/2): the knapsack's minimal cover {x0, x1} gives
// x0 + x1 <= 1 (x2 lifts to 0).
TEST_F(SepInfProof, KnapsackProofGivesItsCoverCut) {
  const double proof[3] = {3, 2, 2};
  const double x[3] = {2.0 / 3.0, 0.5, 0.5};
  ASSERT_NO_FATAL_FAILURE(setup(proof, 4, x, 3, 1, nullptr, 0));
  ASSERT_EQ(sepinfproofnode(node, 1, &wc), 0);
  const nodepending *pend = node->data->pend;
  ASSERT_NE(pend, nullptr);
  bool cover = false;
  for (int32_t k = 0; k < pend->cuts.count; ++k) {
    const mipcut *cut = pend->cuts.cuts[k];
    EXPECT_EQ(cut->type, CUT_INFPROOF);
    EXPECT_EQ(cut->rank, 2);
    EXPECT_GT(cutviolation(cut, s->rootx), 1e-6);
    double coef[3] = {0, 0, 0};
    for (int32_t q = 0; q < cut->nnz; ++q) coef[cut->ind[q]] = cut->val[q] / cut->rhs;
    cover = cover || (std::fabs(coef[0] - 1) < 1e-9 && std::fabs(coef[1] - 1) < 1e-9 &&
                      std::fabs(coef[2]) < 1e-9);
  }
  EXPECT_TRUE(cover);
  expectvalid(proof, 4);
}

}  // namespace
