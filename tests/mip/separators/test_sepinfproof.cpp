// The cuts of a node's infeasibility proof: the proof row 2 x0 + 2 x1 + 2 x2 <= 3 (one of the
// problem's rows, so valid) rounds to x0 + x1 + x2 <= 1, which the root's LP point (1/2, 1/2,
// 1/2) violates; the cut goes to the node's pending record only where the settings, the node's
// depth and the proof's rank allow it, and it keeps every integer point of the problem. A proof
// that reads as a knapsack with unequal weights gives its lifted cover cut as well, one rank
// above the proof.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "binfixed.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/separators/sepgeneral.h"
#include "miptest.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class SepInfProof : public miptest::BinFixed {
 protected:
  // A search over the model def (presolve off) with the root's LP point rootx and a node at
  // depth whose LP record holds proof x <= rhs as its proof of rank rank; the integer
  // parameters given are set first.
  void setup(const miptest::mipdef &def, const std::vector<double> &proof, double rhs,
             const std::vector<double> &rootx, int32_t depth, int32_t rank,
             const std::vector<std::pair<const char *, int>> &params) {
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    for (const auto &p : params) ASSERT_EQ(ZLVsetintparam(me, p.first, p.second), 0);
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ZLVenv *env = mipenv(s);
    const auto n = static_cast<int32_t>(def.obj.size());
    ASSERT_EQ(s->prob.n, n);
    s->rootx = static_cast<double *>(envmalloc(env, sizeof(double) * n));
    std::copy(rootx.begin(), rootx.end(), s->rootx);
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    ASSERT_EQ(nodecreate(root, s, &node), 0);
    node->data->depth = depth;
    ASSERT_EQ(nodelpinfonew(env, node), 0);
    nodelpinfo *info = node->data->lp;
    info->proof = static_cast<double *>(envmalloc(env, sizeof(double) * (n + 1)));
    info->proofcap = n + 1;
    std::copy(proof.begin(), proof.end(), info->proof);
    info->proof[n] = 1;
    info->proofbasic = 0;
    info->proofsense = 1;
    info->proofrhs = rhs;
    info->proofrank = rank;
    info->proofrows = 1;
  }
  // Three binaries under the single row proof x <= rhs, which is also the node's proof.
  void setup(const double *proof, double rhs, const double *rootx, int32_t depth, int32_t rank,
             const char *param, int value) {
    miptest::mipdef def;
    for (int j = 0; j < 3; ++j) def.addcol(-1, 0, 1, 'B');
    def.rows.push_back(miptest::row{{{0, proof[0]}, {1, proof[1]}, {2, proof[2]}}, '<', rhs});
    std::vector<std::pair<const char *, int>> params;
    if (param != nullptr) params.emplace_back(param, value);
    setup(def, std::vector<double>(proof, proof + 3), rhs, std::vector<double>(rootx, rootx + 3),
          depth, rank, params);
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
  int32_t cutcount() const {
    const nodepending *pend = node->data->pend;
    return pend != nullptr ? pend->cuts.count : 0;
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
  // Every cut of the node's pending record holds at every point of the model def.
  void expectvalid(const miptest::mipdef &def) {
    const nodepending *pend = node->data->pend;
    for (int32_t k = 0; pend != nullptr && k < pend->cuts.count; ++k) {
      SCOPED_TRACE(k);
      const mipcut *cut = pend->cuts.cuts[k];
      ASSERT_EQ(cut->sense, '<');
      BinFixed::expectvalid(def, cut->nnz, cut->ind, cut->val, cut->rhs, 1e-7);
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
      {"GomoryPasses 5: rank 4", "GomoryPasses", 5, 3, 4, true},
      {"GomoryPasses 5: no rank 5", "GomoryPasses", 5, 3, 5, false},
      {"GomoryPasses 7: rank 5 (limit 5 + 2 / 2)", "GomoryPasses", 7, 3, 5, true},
      {"GomoryPasses 7: no rank 6", "GomoryPasses", 7, 3, 6, false},
      {"Cuts 3 (setting -3): rank 4", "Cuts", 3, 3, 4, true},
      {"Cuts 3 (setting -3): no rank 5", "Cuts", 3, 3, 5, false},
      {"Cuts 2 (setting 5): rank 4", "Cuts", 2, 3, 4, true},
      {"Cuts 2 (setting 5): no rank 5", "Cuts", 2, 3, 5, false},
      {"Cuts 1 (automatic): no rank 2", "Cuts", 1, 3, 2, false},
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

// A proof whose coefficients all vanish (1e-11 and less) gives no cut, though the row it stands
// for would.
TEST_F(SepInfProof, VanishingProofGivesNoCut) {
  miptest::mipdef def;
  for (int j = 0; j < 3; ++j) def.addcol(-1, 0, 1, 'B');
  def.rows.push_back(miptest::row{{{0, 2}, {1, 2}, {2, 2}}, '<', 3});
  ASSERT_NO_FATAL_FAILURE(setup(def, {1e-11, 2e-12, -1e-11}, 1.5e-11, {0.5, 0.5, 0.5}, 3, 0, {}));
  ASSERT_EQ(sepinfproofnode(node, 1, &wc), 0);
  EXPECT_EQ(cutcount(), 0);
}

// Binaries y0, y1, y2 (columns 0, 1, 3) and the flow 0 <= f <= 2 (column 2) under the variable
// upper bound f <= 2 y1 that the implication y1 = 0 => f <= 0 states; the proof
// y0 - f - y2 <= -1/2 asks for flow. At the reference point f = 2 y1, so f is replaced by
// 2 y1 - t (t >= 0 leaves the row): y0 - 2 y1 - y2 <= -1/2 over binaries rounds to a cut without
// the flow.
TEST_F(SepInfProof, RoundingSubstitutesVariableUpperBounds) {
  miptest::mipdef def;
  def.addcol(1, 0, 1, 'B');
  def.addcol(1, 0, 1, 'B');
  def.addcol(1, 0, 2, 'C');
  def.addcol(1, 0, 1, 'B');
  def.rows.push_back(miptest::row{{{2, 1}, {1, -2}}, '<', 0});
  def.rows.push_back(miptest::row{{{0, 1}, {2, -1}, {3, -1}}, '<', -0.5});
  ASSERT_NO_FATAL_FAILURE(setup(def, {1, 0, -1, -1}, -0.5, {0.5, 0.25, 0.5, 0}, 3, 0, {}));
  ASSERT_EQ(mipaddimplic(s, 1, 0, 2, '<', 0.0), 0);
  ASSERT_EQ(mipimplicclean(mipenv(s), s, &wc), 0);
  ASSERT_EQ(sepinfproofnode(node, 1, &wc), 0);
  const nodepending *pend = node->data->pend;
  ASSERT_NE(pend, nullptr);
  for (int32_t k = 0; k < pend->cuts.count; ++k) {
    const mipcut *cut = pend->cuts.cuts[k];
    EXPECT_EQ(cut->type, CUT_INFPROOF);
    EXPECT_EQ(cut->rank, 1);
    EXPECT_GT(cutviolation(cut, s->rootx), 1e-6);
    for (int32_t q = 0; q < cut->nnz; ++q) {
      EXPECT_NE(cut->ind[q], 2) << "cut " << k << " carries the flow";
    }
  }
  expectvalid(def);
}

// Seeded models over six binaries and three flows under variable upper bounds f <= 3 y: proofs
// that are non-negative combinations of the model's rows give cuts that keep every point of the
// model, with the root's LP point or a random point as the reference.
TEST_F(SepInfProof, CutsOfCombinedRowsKeepEveryPoint) {
  std::mt19937 rng(1114);
  std::uniform_int_distribution<int> weight(1, 7);
  std::uniform_int_distribution<int> coin(0, 2);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int cuts = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef def;
    for (int j = 0; j < 6; ++j) def.addcol(-weight(rng), 0, 1, 'B');
    for (int j = 0; j < 3; ++j) def.addcol(-weight(rng), 0, 3, 'C');
    for (int j = 0; j < 3; ++j) def.rows.push_back({{{6 + j, 1}, {j, -3}}, '<', 0});
    for (int r = 0; r < 3; ++r) {
      miptest::row row;
      int sum = 0;
      for (int j = 0; j < 9; ++j) {
        if (coin(rng) == 0) continue;
        const int w = weight(rng) * (j >= 6 && coin(rng) == 0 ? -1 : 1);
        row.terms.push_back({j, static_cast<double>(w)});
        sum += std::max(w, 0) * static_cast<int>(def.ub[j]);
      }
      if (row.terms.empty()) row.terms.push_back({r, 1.0});
      row.sense = '<';
      row.rhs = std::max(1, sum * 2 / 5) + (coin(rng) == 0 ? 0.5 : 0.0);
      def.rows.push_back(row);
    }
    std::vector<double> proof(9, 0.0);
    double rhs = 0.0;
    for (size_t r = 0; r < def.rows.size(); ++r) {
      const double mult = r < 3 ? coin(rng) : 0.5 + 2.0 * unit(rng);
      for (const auto &t : def.rows[r].terms) proof[t.first] += mult * t.second;
      rhs += mult * def.rows[r].rhs;
    }
    std::vector<double> x = lppoint(def);
    if (x.empty() || trial % 2 == 1) {
      x.assign(9, 0.0);
      for (int j = 0; j < 6; ++j) x[j] = unit(rng);
      for (int j = 6; j < 9; ++j) x[j] = 3.0 * x[j - 6] * unit(rng);
    }
    ASSERT_NO_FATAL_FAILURE(setup(def, proof, rhs, x, 3, 0, {}));
    for (int j = 0; j < 3; ++j) ASSERT_EQ(mipaddimplic(s, j, 0, 6 + j, '<', 0.0), 0);
    ASSERT_EQ(mipimplicclean(mipenv(s), s, &wc), 0);
    ASSERT_EQ(sepinfproofnode(node, 1, &wc), 0);
    cuts += cutcount();
    ASSERT_NO_FATAL_FAILURE(expectvalid(def));
    release();
  }
  EXPECT_GT(cuts, 5);
}

}  // namespace
