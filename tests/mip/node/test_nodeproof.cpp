// Proofs of infeasible nodes after their LP: the rewriting of a proof away from the bounds that
// branching set (hand-made cases with the proof they must give, and the proofs of grown trees,
// which must stay valid combinations of the problem's rows that the node's bounds violate), the
// rows the worker keeps from them, and searches that use both ending at the enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "mip/conflict/bndwork.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodeproof.h"
#include "mip/nodelp/nodelp.h"
#include "miptest.h"
#include "model/model.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;
using miptest::row;

class NodeProof : public miptest::MipEnv {
 protected:
  mipsearch *setup(const mipdef &def, int infproof = -1) {
    ZLVmodel *m = build(def);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_INFPROOF", infproof), 0);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    searches.push_back(s);
    return s;
  }
  void TearDown() override {
    for (mipsearch *s : searches) mipfree(mipenv(s), &s);
    MipEnv::TearDown();
  }
  workctr wc;
  std::vector<mipsearch *> searches;
};

// The least activity of c over the bounds minus rhs.
double violation(const std::vector<double> &c, double rhs, const std::vector<double> &lb,
                 const std::vector<double> &ub) {
  double least = 0.0;
  for (size_t j = 0; j < c.size(); ++j) least += c[j] * (c[j] > 0 ? lb[j] : ub[j]);
  return least - rhs;
}

// Three binaries; row 0 is x0 + x1 >= 2 (held as -x0 - x1 <= -2), row 1 x0 - a x2 <= 0. The node
// below the root carries one bound change; its LP's proof is row 0 alone. The proof comes back
// as expect (its column part, the row weights, the right-hand side, all of unit column length),
// or unchanged when expect is empty.
TEST_F(NodeProof, PushEliminatesBranchedBoundsWhereTheProofStaysViolated) {
  const double r = 1.0 / std::sqrt(2.0);
  const struct {
    const char *what;
    double a;             // x2's coefficient in row 1 (negated)
    double x0coef;        // x0's coefficient in row 1
    nodebdchg branch;     // the node's bound change
    double x2ub;          // x2's upper bound at the node (not branched)
    bool child;           // the node is a child (else the root itself)
    std::vector<double> expect;  // x0, x1, x2, y0, y1, rhs
  } cases[] = {
      {"x0 <= 0 traded for x2's bound", 1.0, 1.0, {'<', 0, 0.0}, 0.0, true,
       {0, -r, -r, r, r, -2 * r}},
      {"the root is left alone", 1.0, 1.0, {'<', 0, 0.0}, 0.0, false, {}},
      {"a coefficient of 1e-3 is never used", 1.0, 1e-3, {'<', 0, 0.0}, 0.0, true, {}},
      {"a trade that ends the violation is rejected", 1.0, 1.0, {'<', 0, 0.0}, 1.0, true, {}},
      // x0's upper bound 0 is not the node's own here: only x1's lower bound is.
      {"a bound the proof does not use stays", 1.0, 1.0, {'>', 1, 0.0}, 0.0, true, {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef def;
    for (int j = 0; j < 3; ++j) def.addcol(1, 0, 1, 'B');
    def.rows.push_back(row{{{0, 1.0}, {1, 1.0}}, '>', 2.0});
    def.rows.push_back(row{{{0, c.x0coef}, {2, -c.a}}, '<', 0.0});
    mipsearch *s = setup(def);
    ZLVenv *env = mipenv(s);
    ASSERT_EQ(s->prob.m, 2);
    ASSERT_EQ(s->prob.sense[0], '<');
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    mipnode *node = root;
    if (c.child) {
      ASSERT_EQ(nodecreate(root, s, &node), 0);
      ASSERT_EQ(nodeaddbdchg(env, node, c.branch.sense, c.branch.col, c.branch.value), 0);
    }
    ASSERT_EQ(nodelpinfonew(env, node), 0);
    nodelpinfo *info = node->data->lp;
    info->proof = static_cast<double *>(envmalloc(env, sizeof(double) * 5));
    info->proofcap = 5;
    const std::vector<double> proof{-1, -1, 0, 1, 0};
    std::copy(proof.begin(), proof.end(), info->proof);
    info->proofrows = 2;
    info->proofbasic = 0;
    info->proofsense = 1;
    info->proofrhs = -2;
    std::vector<double> lb{0, 0, 0};
    std::vector<double> ub{0, 1, c.x2ub};
    if (c.branch.sense == '<') ub[c.branch.col] = c.branch.value;
    if (c.branch.sense == '>') lb[c.branch.col] = c.branch.value;
    info->proofviol = violation({-1, -1, 0}, -2, lb, ub);
    ASSERT_EQ(nodeproofpush(nullptr, node, lb.data(), ub.data(), &wc), 0);
    const std::vector<double> got(info->proof, info->proof + 5);
    if (c.expect.empty()) {
      EXPECT_EQ(got, proof);
      EXPECT_EQ(info->proofrhs, -2);
    } else {
      for (int k = 0; k < 5; ++k) EXPECT_NEAR(got[k], c.expect[k], 1e-12) << "entry " << k;
      EXPECT_NEAR(info->proofrhs, c.expect[5], 1e-12);
      const std::vector<double> col(got.begin(), got.begin() + 3);
      EXPECT_NEAR(info->proofviol, violation(col, info->proofrhs, lb, ub), 1e-12);
      EXPECT_GE(info->proofviol, 1e-4);
    }
    if (c.child) noderelease(env, node, nullptr, NODE_GONE);
    noderelease(env, root, nullptr, NODE_GONE);
  }
}

// A worker's store of rows from proof rows: what is kept, what is not, and room made in a full
// store by dropping the lower-scored half.
TEST_F(NodeProof, ProofRowsKeptByTheWorker) {
  const struct {
    const char *what;
    int infproof;
    std::vector<double> a;
    double rhs;
    bool kept;
  } cases[] = {
      {"a plain proof row", -1, {1, 1, 1, 0}, 1, true},
      {"ZELV_PAR_INFPROOF 0 keeps nothing", 0, {1, 1, 1, 0}, 1, false},
      {"no entry above 1e-3", -1, {1e-3, 1e-3, 5e-4, 0}, 1e-3, false},
      {"one entry left after small ones move to the rhs", -1, {1, 5e-5, 0, 0}, 0.5, false},
      {"a small entry on an unbounded column empties the row", -1, {1, 1, 0, -5e-5}, 1, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef def;
    for (int j = 0; j < 3; ++j) def.addcol(1, 0, 1, 'B');
    def.addcol(0, 0, 1e100, 'C');
    def.rows.push_back(row{{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, -1.0}}, '<', 2.0});
    mipsearch *s = setup(def, c.infproof);
    mipworker *w = s->workers[0];
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
    int stored = -1;
    ASSERT_EQ(nodeproofrow(w, root, c.a.data(), -1, nullptr, 1, c.rhs, 1.0, &stored, nullptr, &wc),
              0);
    EXPECT_EQ(stored, c.kept ? 1 : 0);
    const confstore *cs = w->conf != nullptr ? w->conf->store : nullptr;
    EXPECT_EQ(cs != nullptr ? cs->count() : 0, c.kept ? 1 : 0);
    if (c.kept) {
      // Kept at unit length at most, and valid: every point of the row set satisfies it.
      double norm = 0.0;
      for (int64_t e = cs->beg[0]; e < cs->beg[1]; ++e) norm += cs->val[e] * cs->val[e];
      EXPECT_LE(std::sqrt(norm), 1.0 + 1e-12);
      EXPECT_EQ(cs->cls[0], 1);
    }
    noderelease(mipenv(s), root, nullptr, NODE_GONE);
  }

  // A store of 1000 rows gives up the 500 of lowest score before it takes the next one.
  mipdef def;
  for (int j = 0; j < 3; ++j) def.addcol(1, 0, 1, 'B');
  def.rows.push_back(row{{{0, 1.0}, {1, 1.0}}, '<', 1.0});
  mipsearch *s = setup(def);
  mipworker *w = s->workers[0];
  confstore *cs = nullptr;
  ASSERT_EQ(bndnodeconfstore(&w->conf, s, &cs), 0);
  const int32_t ind[2] = {0, 1};
  for (int k = 0; k < 1000; ++k) {
    const double val[2] = {1.0, 1.0 + k};
    ASSERT_EQ(confstoreaddrow(cs, 2, ind, val, 1.0 + k, 0), 0);
    cs->score.back() = (k * 7919) % 1000;
  }
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  const std::vector<double> a{1, 1, 1};
  int stored = 0;
  ASSERT_EQ(nodeproofrow(w, root, a.data(), -1, nullptr, 1, 1.0, 1.0, &stored, nullptr, &wc), 0);
  ASSERT_EQ(stored, 1);
  ASSERT_EQ(cs->count(), 501);
  for (int32_t k = 0; k < 500; ++k) {
    // The survivors are the rows of scores 500 .. 999, in their old order.
    EXPECT_GE(cs->score[k], 500.0);
    const double slope = cs->val[cs->beg[k] + 1];
    EXPECT_EQ(std::fmod((slope - 1.0) * 7919.0, 1000.0), cs->score[k]);
    if (k > 0) {
      EXPECT_GT(slope, cs->val[cs->beg[k - 1] + 1]);
    }
  }
  noderelease(mipenv(s), root, nullptr, NODE_GONE);
}

// A kept proof row x + 5 z0 + 3 z1 <= 8 over a continuous x in [0, 10] also tells the search
// what each binary forces on x: x <= 3 at z0 = 1 and x <= 5 at z1 = 1.
TEST_F(NodeProof, ProofRowsGiveImplications) {
  mipdef def;
  def.addcol(1, 0, 10, 'C');
  def.addcol(1, 0, 1, 'B');
  def.addcol(1, 0, 1, 'B');
  mipsearch *s = setup(def);
  mipworker *w = s->workers[0];
  mipnode *root = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
  const int32_t before = s->impl->count;
  const std::vector<double> a{1, 5, 3};
  int stored = 0;
  ASSERT_EQ(nodeproofrow(w, root, a.data(), -1, nullptr, 1, 8.0, 1.0, &stored, nullptr, &wc), 0);
  EXPECT_EQ(stored, 1);
  const double expect[2] = {3, 5};
  for (int32_t z = 1; z <= 2; ++z) {
    bool found = false;
    for (int32_t q = before; q < s->impl->count; ++q) {
      const mipimplic &im = s->impl->list[q];
      if (im.binary != z || im.value != 1 || im.col != 0 || im.sense != '<') continue;
      found = true;
      EXPECT_GE(im.bound, expect[z - 1] - 1e-9);
      EXPECT_LE(im.bound, expect[z - 1] + 1e-5);
    }
    EXPECT_TRUE(found) << "binary " << z;
  }
  noderelease(mipenv(s), root, nullptr, NODE_GONE);
}

// Checks the proof of an infeasible node against the problem (no cuts): row weights of '<' rows
// non-negative, column part and right-hand side their combination, and the least activity over
// the node's bounds above the right-hand side by the recorded violation.
void checkproof(const mipsearch *s, const nodelpinfo *info, const double *lb, const double *ub) {
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  ASSERT_EQ(info->proofrows, m);
  const double sg = info->proofsense;
  std::vector<double> combo(static_cast<size_t>(n), 0.0);
  double rhs = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const double y = sg * info->proof[n + i];
    if (p.sense[i] == '<') {
      EXPECT_GE(y, -1e-12) << "row " << i;
    }
    rhs += y * p.rhs[i];
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) combo[static_cast<size_t>(p.rind[e])] += y * p.rval[e];
  }
  double least = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double c = sg * info->proof[j];
    EXPECT_NEAR(c, combo[static_cast<size_t>(j)], 1e-8) << "column " << j;
    least += c * (c > 0 ? lb[j] : ub[j]);
  }
  EXPECT_NEAR(sg * info->proofrhs, rhs, 1e-8);
  EXPECT_GT(least - sg * info->proofrhs, 1e-9);
  EXPECT_NEAR(least - sg * info->proofrhs, info->proofviol, 1e-7);
}

// Trees grown by hand (depth first, no cuts), with and without the node's propagation: every
// proof an infeasible node keeps after its processing (rewritten with ZELV_PAR_INFPROOFPUSH on)
// is a valid combination of the problem's rows that the node's bounds violate.
TEST_F(NodeProof, ProofsOfGrownTreesStayValid) {
  for (int push : {-1, 0}) {
    for (int nodepre : {0, 1}) {
      SCOPED_TRACE("push " + std::to_string(push) + " nodepre " + std::to_string(nodepre));
      std::mt19937 rng(77 + nodepre);
      int proofs = 0;
      for (int trial = 0; trial < 25; ++trial) {
        mipdef def = miptest::randommip(rng, 8, 5, 3);
        ZLVmodel *m = build(def);
        ZLVenv *me = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetintparam(me, "Symmetry", 0), 0);
        ASSERT_EQ(ZLVsetintparam(me, "Threads", 1), 0);
        ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_INFPROOFPUSH", push), 0);
        ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_NODEPRE", nodepre), 0);
        workctr w0;
        workctrinit(&w0, 0);
        mipsearch *s = nullptr;
        ASSERT_EQ(mipsetup(m, nullptr, &s, &w0), 0);
        mipworker *w = s->workers[0];
        w->work = &w0;
        ZLVenv *env = mipenv(s);
        mipnode *root = nullptr;
        ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
        std::vector<mipnode *> open{root}, done;
        for (int step = 0; step < 150 && !open.empty(); ++step) {
          SCOPED_TRACE("trial " + std::to_string(trial) + " step " + std::to_string(step));
          mipnode *node = open.back();
          open.pop_back();
          done.push_back(node);
          ASSERT_EQ(nodeprocess(node, w, &w0), 0);
          const mipnodedata *d = node->data;
          if (d->lp != nullptr && d->lp->status == ZLV_INFEASIBLE && d->lp->proofbasic >= 0) {
            ++proofs;
            checkproof(s, d->lp, w->dom->lb, w->dom->ub);
          }
          if (HasFailure()) break;
          if (d->status != NODE_BRANCH) continue;
          int32_t j = -1;
          ASSERT_EQ(brselect(node, w, &j, &w0), 0);
          if (node->data->status != NODE_BRANCH || j < 0) continue;
          const double v = node->data->lp->x[j];
          for (int dir = 0; dir < 2; ++dir) {
            mipnode *child = nullptr;
            ASSERT_EQ(nodecreate(node, s, &child), 0);
            ASSERT_EQ(nodeaddbdchg(env, child, dir == 0 ? '<' : '>', j,
                                   dir == 0 ? std::floor(v) : std::ceil(v)),
                      0);
            open.push_back(child);
          }
        }
        w->current = nullptr;
        for (mipnode *node : open) noderelease(env, node, nullptr, NODE_GONE);
        std::reverse(done.begin(), done.end());
        for (mipnode *node : done) nodefreelevel(env, node, 2);
        for (mipnode *node : done) nodefreelevel(env, node, 0);
        mipfree(env, &s);
        if (HasFailure()) return;
      }
      // The node's propagation settles most nodes before their LP.
      if (nodepre == 0) {
        EXPECT_GT(proofs, 5);
      }
    }
  }
}

// Searches whose infeasible nodes keep their (rewritten) proofs as rows end at the enumerated
// optimum, on one thread and on the default threads.
TEST_F(NodeProof, SearchesWithProofRowsKeepTheOptimum) {
  std::mt19937 rng(4242);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    mipdef def = miptest::randommip(rng, 12, 6 + trial % 3, trial % 3 == 0 ? 2 : 1);
    if (trial % 3 == 1) {
      // An equality knapsack over the binaries: deep trees of infeasible node LPs.
      row r;
      double sum = 0;
      for (int j = 0; j < 12; ++j) {
        const double a = 3 + static_cast<double>(rng() % 9);
        r.terms.push_back({j, a});
        sum += a;
      }
      r.sense = '=';
      r.rhs = std::floor(sum / 2) + 1;
      def.rows.resize(2);
      def.rows.push_back(r);
    }
    const auto points = miptest::feasiblepoints(def);
    for (int threads : {1, 0}) {
      ZLVmodel *m = build(def);
      ZLVenv *me = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(me, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_INFPROOFPUSH", trial % 4 == 3 ? 0 : 1), 0);
      if (trial % 2 == 0) {
        ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(me, "Heuristics", 0), 0);
      }
      miptest::expectenumeratedanswer(m, def, points);
      if (HasFailure()) return;
    }
  }
}

}  // namespace
