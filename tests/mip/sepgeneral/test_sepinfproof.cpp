// The cut of a node's infeasibility proof: the proof row 2 x0 + 2 x1 + 2 x2 <= 3 (one of the
// problem's rows, so valid) rounds to x0 + x1 + x2 <= 1, which the root's LP point (1/2, 1/2,
// 1/2) violates; the cut goes to the node's pending record only where the settings, the node's
// depth and the proof's rank allow it, and it keeps every integer point of the problem.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/sepgeneral/sepgeneral.h"
#include "miptest.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class SepInfProof : public miptest::MipEnv {};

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
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef def;
    for (int j = 0; j < 3; ++j) def.addcol(-1, 0, 1, 'B');
    def.rows.push_back(miptest::row{{{0, 2.0}, {1, 2.0}, {2, 2.0}}, '<', 3.0});
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    if (c.param != nullptr) {
      ASSERT_EQ(ZLVsetintparam(me, c.param, c.value), 0);
    }
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *env = mipenv(s);
    s->rootx = static_cast<double *>(envmalloc(env, sizeof(double) * 3));
    for (int j = 0; j < 3; ++j) s->rootx[j] = 0.5;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(root, s, &node), 0);
    node->data->depth = c.depth;
    ASSERT_EQ(nodelpinfonew(env, node), 0);
    nodelpinfo *info = node->data->lp;
    info->proof = static_cast<double *>(envmalloc(env, sizeof(double) * 4));
    info->proofcap = 4;
    const double proof[4] = {2, 2, 2, 1};
    std::copy(proof, proof + 4, info->proof);
    info->proofbasic = 0;
    info->proofsense = 1;
    info->proofrhs = 3;
    info->proofrank = c.rank;
    info->proofrows = 1;
    ASSERT_EQ(sepinfproofnode(node, 1, &wc), 0);
    const nodepending *pend = node->data->pend;
    const int32_t cuts = pend != nullptr ? pend->cuts.count : 0;
    ASSERT_EQ(cuts, c.cut ? 1 : 0);
    if (c.cut) {
      const mipcut *cut = pend->cuts.cuts[0];
      EXPECT_EQ(cut->type, CUT_INFPROOF);
      EXPECT_GT(cutviolation(cut, s->rootx), 1e-6);
      for (int p = 0; p < 8; ++p) {
        const double x[3] = {static_cast<double>(p & 1), static_cast<double>((p >> 1) & 1),
                             static_cast<double>((p >> 2) & 1)};
        if (2 * (x[0] + x[1] + x[2]) > 3) continue;
        EXPECT_LE(cutviolation(cut, x), 1e-9) << "point " << p;
      }
    }
    noderelease(env, node, nullptr, NODE_GONE);
    noderelease(env, root, nullptr, NODE_GONE);
    mipfree(env, &s);
  }
}

}  // namespace
