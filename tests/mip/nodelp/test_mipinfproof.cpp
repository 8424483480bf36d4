// Proofs of infeasible node LPs: every infeasible node LP of a tree keeps a proof row that is a
// combination of the problem's rows (so every point of the problem satisfies it) and that no
// point within the node's bounds satisfies; the bounds such a row implies over the global bounds
// keep every integer point, so solves that tighten the global bounds with the proofs keep the
// enumerated optimum.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipstate.h"
#include "miptest.h"
#include "model/model.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class MipInfProof : public miptest::MipEnv {
 public:
  ZLVmodel *buildmodel(const miptest::mipdef &def) { return build(def); }
};

// The bounds a row implies: the least activity over the bounds leaves room s = rhs - least, and
// each column moves at most s / |a_j| from the bound the least activity takes it at.
TEST_F(MipInfProof, ImpliedBoundsOfAProofRow) {
  const struct {
    const char *what;
    std::vector<double> a;
    double rhs;
    std::vector<double> lb, ub;
    std::string vtype;
    std::vector<nodebdchg> expect;
  } cases[] = {
      {"two continuous columns", {1, 1}, 3, {0, 0}, {10, 10}, "CC", {{'<', 0, 3}, {'<', 1, 3}}},
      {"integers: one tightened, rounded down", {2, -1}, 3, {0, 0}, {5, 5}, "II", {{'<', 0, 4}}},
      {"integer rounded down from 7/3", {3}, 7, {0}, {10}, "I", {{'<', 0, 2}}},
      {"a negative coefficient raises a lower bound", {-2}, -4, {0}, {10}, "C", {{'>', 0, 2}}},
      {"integer raised from 1.5 rounds up", {-2}, -3, {0}, {10}, "I", {{'>', 0, 2}}},
      {"an infinite bound leaves no least activity", {1, 1}, 3, {-1e30, 0}, {10, 10}, "CC", {}},
      {"tiny coefficients move nothing", {1e-5, 1}, 3, {0, 0}, {10, 10}, "CC", {{'<', 1, 3}}},
      {"no room to cut: nothing", {1, 1}, 30, {0, 0}, {10, 10}, "CC", {}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<nodebdchg> out;
    ASSERT_EQ(mipproofbounds(static_cast<int32_t>(c.a.size()), c.a.data(), c.rhs, c.lb.data(),
                             c.ub.data(), c.vtype.data(), 1e-5, &out, nullptr),
              0);
    ASSERT_EQ(out.size(), c.expect.size());
    for (size_t k = 0; k < out.size(); ++k) {
      EXPECT_EQ(out[k].sense, c.expect[k].sense);
      EXPECT_EQ(out[k].col, c.expect[k].col);
      EXPECT_NEAR(out[k].value, c.expect[k].value, 1e-12);
    }
  }
}

// Checks the proof the record of an infeasible node holds against the search's problem: row
// multipliers of '<' rows non-negative, column part their combination of the rows, rhs theirs,
// and the least activity over the node's bounds above the rhs.
void checkproof(const mipsearch *s, const nodelpinfo *info, const double *lb, const double *ub) {
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  ASSERT_GE(info->proofbasic, 0);
  ASSERT_EQ(info->proofsense, 1);
  std::vector<double> combo(static_cast<size_t>(n), 0.0);
  double rhs = 0.0;
  for (int32_t i = 0; i < m; ++i) {
    const double y = info->proof[n + i];
    if (p.sense[i] == '<') {
      EXPECT_GE(y, -1e-12);
    }
    rhs += y * p.rhs[i];
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e) combo[static_cast<size_t>(p.rind[e])] += y * p.rval[e];
  }
  double least = 0.0;
  for (int32_t j = 0; j < n; ++j) {
    const double w = info->proof[j];
    EXPECT_NEAR(w, combo[static_cast<size_t>(j)], 1e-9);
    least += w * (w > 0 ? lb[j] : ub[j]);
  }
  EXPECT_NEAR(info->proofrhs, rhs, 1e-9);
  EXPECT_GT(least - info->proofrhs, 1e-9);
}

// A tree grown by hand (depth first, no cuts, no node propagation): every infeasible node LP below the root keeps a
// valid proof; with ZELV_PAR_INFPROOF 0 none keeps one.
TEST_F(MipInfProof, InfeasibleNodesKeepAValidProof) {
  for (int level : {-1, 0}) {
    SCOPED_TRACE("ZELV_PAR_INFPROOF " + std::to_string(level));
    std::mt19937 rng(31);
    int proofs = 0, infeasible = 0;
    for (int trial = 0; trial < 45; ++trial) {
      const miptest::mipdef def = miptest::randommip(rng, 7, 5, 3);
      ZLVmodel *m = buildmodel(def);
      ZLVenv *me = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetintparam(me, "Symmetry", 0), 0);
      ASSERT_EQ(ZLVsetintparam(me, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_INFPROOF", level), 0);
      // Without the node's propagation the LP finds the infeasible nodes.
      ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_NODEPRE", 0), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      mipworker *w = s->workers[0];
      w->work = &wc;
      ZLVenv *env = mipenv(s);
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
      std::vector<mipnode *> open{root}, done;
      for (int step = 0; step < 150 && !open.empty(); ++step) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " step " + std::to_string(step));
        mipnode *node = open.back();
        open.pop_back();
        done.push_back(node);
        ASSERT_EQ(nodeprocess(node, w, &wc), 0);
        const mipnodedata *d = node->data;
        if (d->status == NODE_INFEASIBLE && d->lp != nullptr && d->lp->status == ZLV_INFEASIBLE &&
            d->isroot == 0) {
          ++infeasible;
          if (level == 0) {
            EXPECT_EQ(d->lp->proofbasic, -1);
          } else if (d->lp->proofbasic >= 0) {
            ++proofs;
            checkproof(s, d->lp, w->dom->lb, w->dom->ub);
          }
        }
        if (HasFailure()) break;
        if (d->status != NODE_BRANCH) continue;
        int32_t j = -1;
        ASSERT_EQ(brselect(node, w, &j, &wc), 0);
        if (node->data->status == NODE_OPEN) {
          done.pop_back();
          open.push_back(node);
          continue;
        }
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
      // Processed nodes go leaves first: a parent is freed with its last child.
      std::reverse(done.begin(), done.end());
      for (mipnode *node : done) nodefreelevel(env, node, 2);
      for (mipnode *node : done) nodefreelevel(env, node, 0);
      mipfree(env, &s);
      if (HasFailure()) return;
    }
    EXPECT_GT(infeasible, 10);
    if (level != 0) {
      EXPECT_GT(proofs, infeasible / 2);
    }
  }
}

// The dual bound a cut-off node's proof gives over the node's bounds: the duals weigh the rows
// (those of '<' rows not positive), the column part is what the duals leave of the objective,
// and y'b plus the column part's least value over the bounds reaches the cutoff.
void checkcutoffproof(const mipsearch *s, const nodelpinfo *info, const double *lb,
                      const double *ub, double cutoff) {
  const mipprob &p = s->prob;
  const int32_t n = p.n, m = p.m;
  ASSERT_EQ(info->proofbasic, -1);
  ASSERT_EQ(info->proofrows, m);
  std::vector<double> left(p.obj, p.obj + n);
  double bound = p.objcon;
  for (int32_t i = 0; i < m; ++i) {
    const double y = info->proof[n + i];
    if (p.sense[i] == '<') {
      EXPECT_LE(y, 1e-9);
    }
    bound += y * p.rhs[i];
    for (int64_t e = p.rbeg[i]; e < p.rbeg[i + 1]; ++e)
      left[static_cast<size_t>(p.rind[e])] -= y * p.rval[e];
  }
  for (int32_t j = 0; j < n; ++j) {
    const double w = info->proof[j];
    EXPECT_NEAR(w, left[static_cast<size_t>(j)], 1e-7);
    bound += w * (w > 0 ? lb[j] : ub[j]);
  }
  EXPECT_GE(bound, cutoff - 1e-6 * (1.0 + std::fabs(cutoff)));
}

// A tree grown by hand under a cutoff just above the enumerated optimum: nodes whose LP is cut
// off keep the LP's dual proof (reduced costs and duals), and every proof kept bounds the node's
// objective by the cutoff; with ZELV_PAR_INFPROOF 0 none keeps one.
TEST_F(MipInfProof, CutOffNodesKeepTheirDualProof) {
  for (int level : {-1, 0}) {
    SCOPED_TRACE("ZELV_PAR_INFPROOF " + std::to_string(level));
    std::mt19937 rng(57);
    int cutoff = 0, proofs = 0;
    for (int trial = 0; trial < 40; ++trial) {
      const miptest::mipdef def = miptest::randommip(rng, 8, 5, 3);
      const auto points = miptest::feasiblepoints(def);
      if (points.empty()) continue;
      double best = 1e100;
      for (const auto &x : points) {
        double v = 0.0;
        for (size_t j = 0; j < x.size(); ++j) v += def.obj[j] * x[j];
        best = std::min(best, v);
      }
      ZLVmodel *m = buildmodel(def);
      ZLVenv *me = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetintparam(me, "Symmetry", 0), 0);
      ASSERT_EQ(ZLVsetintparam(me, "Threads", 1), 0);
      ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_INFPROOF", level), 0);
      ASSERT_EQ(ZLVsetdblparam(me, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(me, "Cutoff", best + 0.5), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      mipworker *w = s->workers[0];
      w->work = &wc;
      ZLVenv *env = mipenv(s);
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &root), 0);
      std::vector<mipnode *> open{root}, done;
      for (int step = 0; step < 150 && !open.empty(); ++step) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " step " + std::to_string(step));
        mipnode *node = open.back();
        open.pop_back();
        done.push_back(node);
        ASSERT_EQ(nodeprocess(node, w, &wc), 0);
        const mipnodedata *d = node->data;
        if (d->status == NODE_CUTOFF && d->lp != nullptr && d->lp->status == ZLV_CUTOFF) {
          ++cutoff;
          if (level == 0) {
            EXPECT_EQ(d->lp->proofrows, 0);
          } else if (d->lp->proofrows > 0) {
            ++proofs;
            // Over the bounds the LP was solved with.
            std::vector<double> lb(static_cast<size_t>(s->prob.n)), ub(lb.size());
            ASSERT_EQ(ZLVgetdblattrarray(w->ctx->lp, "LB", 0, s->prob.n, lb.data()), 0);
            ASSERT_EQ(ZLVgetdblattrarray(w->ctx->lp, "UB", 0, s->prob.n, ub.data()), 0);
            checkcutoffproof(s, d->lp, lb.data(), ub.data(), mipcutoffval(s));
          }
        }
        if (HasFailure()) break;
        if (d->status != NODE_BRANCH) continue;
        int32_t j = -1;
        ASSERT_EQ(brselect(node, w, &j, &wc), 0);
        if (node->data->status == NODE_OPEN) {
          done.pop_back();
          open.push_back(node);
          continue;
        }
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
    EXPECT_GT(cutoff, 10);
    // (A solve that ends at the cutoff from a stored basis without an iteration leaves duals
    // that prove nothing: those nodes keep none.)
    if (level != 0) {
      EXPECT_GT(proofs, 4);
    }
  }
}

struct lpcount {
  int infeasible = 0;
};

void countinfeasible(ZLVmodel *, int status, void *data) {
  if (status == ZLV_INFEASIBLE) ++static_cast<lpcount *>(data)->infeasible;
}

// Searches that tighten the global bounds with the node proofs (ZELV_PAR_INFPROP 1) end at the
// enumerated optimum, on one thread and on the default threads.
TEST_F(MipInfProof, ProofBoundsKeepTheOptimum) {
  std::mt19937 rng(3131);
  lpcount count;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    miptest::mipdef def = miptest::randommip(rng, 12, 6 + trial % 3, trial % 3 == 0 ? 2 : 1);
    if (trial % 3 == 1) {
      // An equality knapsack over the binaries: deep trees of LPs that end infeasible.
      miptest::row r;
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
      ZLVmodel *m = buildmodel(def);
      ZLVenv *me = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_INFPROP", 1), 0);
      ASSERT_EQ(ZLVsetintparam(me, "Threads", threads), 0);
      if (trial % 2 == 0) {
        // Node LPs of every kind: no presolve, cuts, heuristics or node propagation settle the
        // nodes first.
        ASSERT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_NODEPRE", 0), 0);
        ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(me, "Heuristics", 0), 0);
      }
      if (threads == 1) nodelpsetobserver(countinfeasible, &count);
      miptest::expectenumeratedanswer(m, def, points);
      nodelpsetobserver(nullptr, nullptr);
      if (HasFailure()) return;
    }
  }
  // The proofs' bounds were in play: node LPs of these searches ended infeasible.
  EXPECT_GT(count.infeasible, 5);
}

}  // namespace
