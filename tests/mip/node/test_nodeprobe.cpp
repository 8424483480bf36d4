// Node probing: the global bounds and conditional bounds it derives never exclude a feasible
// point (every enumerated point of random models stays inside the bounds, and every point below
// a conditional bound's threshold satisfies it), it fills the inference table and moves bounds
// on such models, a row whose binary slack cannot be 1 is tight, a violated SOS constraint whose
// member cannot be zero has its other members fixed to zero, and whole solves end at the
// enumerated optimum at several thread counts.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "branch/brroot.h"
#include "enumerate.h"
#include "mip/branch/branch.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipcolsubst.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/node/nodeprobe.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipstate.h"
#include "miptest.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeProbe : public miptest::MipEnv {};

// Value at point pt of variable v of the search's problem: column v, or for v = n + i the slack
// rhs - activity of row i.
double varvalue(const mipprob &p, const std::vector<double> &pt, int32_t v) {
  if (v < p.n) return pt[v];
  const int32_t i = v - p.n;
  double act = 0;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act += p.rval[k] * pt[p.rind[k]];
  return p.rhs[i] - act;
}

// Every implication of the search, those of its binary columns and those of its binary row
// slacks, holds at every point: where its binary (column or slack) takes its value, the implied
// variable meets the bound. Returns the number of slack implications.
int expectimplicationshold(const mipsearch *s, const std::vector<std::vector<double>> &points) {
  const mipprob &p = s->prob;
  for (const mipimpliclist *l : {s->impl, s->slackimpl}) {
    for (int32_t e = 0; l != nullptr && e < l->count; ++e) {
      const mipimplic &im = l->list[e];
      EXPECT_TRUE(l == s->impl ? im.binary < p.n : im.binary >= p.n && im.value == 1);
      for (const auto &pt : points) {
        if (std::fabs(varvalue(p, pt, im.binary) - im.value) > 1e-9) continue;
        if (im.sense == '>') {
          EXPECT_GE(varvalue(p, pt, im.col), im.bound - 1e-9) << "implication " << e;
        } else {
          EXPECT_LE(varvalue(p, pt, im.col), im.bound + 1e-9) << "implication " << e;
        }
      }
    }
  }
  return s->slackimpl != nullptr ? s->slackimpl->count : 0;
}

// Binaries with some general integer columns in [0, 2].
miptest::mipdef probemodel(std::mt19937 &rng, int trial) {
  miptest::mipdef def = miptest::randommip(rng, 7 + trial % 4, 3 + trial % 3, 1);
  for (size_t j = 0; j < def.obj.size(); ++j) {
    if ((j + trial) % 3 == 0) {
      def.vtype[j] = 'I';
      def.ub[j] = 3;
    }
  }
  return def;
}

TEST_F(NodeProbe, ProbedBoundsKeepEveryFeasiblePoint) {
  std::mt19937 rng(1530);
  int moved = 0;
  int conditional = 0;
  int observed = 0;
  int models = 0;
  int implications = 0;
  int cliques = 0;
  int substitutions = 0;
  for (int trial = 0; trial < 300; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef def = probemodel(rng, trial);
    const auto points = miptest::feasiblepoints(def);
    if (points.empty()) continue;
    ++models;
    ZLVmodel *m = build(def);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    mipsearch *s = r.s;
    const int32_t n = s->prob.n;
    ASSERT_EQ(n, static_cast<int32_t>(def.obj.size()));
    const std::vector<double> lb0(mipcurlb(s), mipcurlb(s) + n);
    const std::vector<double> ub0(mipcurub(s), mipcurub(s) + n);
    ASSERT_EQ(r.process(), 0);
    mipnode *root = r.root;
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    for (int32_t j = 0; j < n; ++j) {
      moved += (lb[j] > lb0[j] || ub[j] < ub0[j]) ? 1 : 0;
      observed += s->pcinf->cnt[0][j] > 0 ? 1 : 0;
    }
    EXPECT_NE(root->data->status, NODE_INFEASIBLE);
    const mipdomain *dom = s->domain;
    const mipprob &p = s->prob;
    for (const auto &pt : points) {
      double obj = 0;
      for (int32_t j = 0; j < n; ++j) {
        ASSERT_GE(pt[j], lb[j] - 1e-9) << "column " << j;
        ASSERT_LE(pt[j], ub[j] + 1e-9) << "column " << j;
        obj += def.obj[j] * pt[j];
      }
      // The row slacks too (rhs less activity, within their global bounds).
      for (int32_t i = 0; i < p.m; ++i) {
        double act = 0;
        for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act += p.rval[k] * pt[p.rind[k]];
        ASSERT_LE(p.rhs[i] - act, ub[n + i] + 1e-9) << "row " << i;
        ASSERT_GE(p.rhs[i] - act, lb[n + i] - 1e-9) << "row " << i;
      }
      for (int32_t j = 0; j < n && dom->condthresh != nullptr; ++j) {
        if (!(obj < dom->condthresh[j])) continue;
        if (dom->condsense[j] == '<') {
          ASSERT_LE(pt[j], dom->condbound[j] + 1e-9) << "column " << j << " objective " << obj;
        } else {
          ASSERT_GE(pt[j], dom->condbound[j] - 1e-9) << "column " << j << " objective " << obj;
        }
      }
    }
    for (int32_t j = 0; j < n && dom->condthresh != nullptr; ++j) conditional += dom->condthresh[j] > -1e99 ? 1 : 0;
    // Implications, cliques and substitutions hold at every feasible point as well.
    const mipimpliclist *impl = s->impl;
    for (int32_t e = 0; impl != nullptr && e < impl->count; ++e) {
      const mipimplic &im = impl->list[e];
      for (const auto &pt : points) {
        if (std::fabs(pt[im.binary] - im.value) > 1e-9) continue;
        if (im.sense == '>') {
          ASSERT_GE(varvalue(p, pt, im.col), im.bound - 1e-9) << "implication " << e;
        } else {
          ASSERT_LE(varvalue(p, pt, im.col), im.bound + 1e-9) << "implication " << e;
        }
      }
    }
    implications += impl != nullptr ? impl->count : 0;
    const mipcliquetab *tab = s->cliques;
    for (int32_t c = 0; tab != nullptr && c < tab->count; ++c) {
      for (const auto &pt : points) {
        double sum = 0;
        for (int64_t t = tab->beg[c]; t < tab->beg[c + 1]; ++t) sum += litvalue(tab->members[t], pt.data());
        ASSERT_LE(sum, 1.0 + 1e-9) << "clique " << c;
      }
    }
    cliques += tab != nullptr ? tab->count : 0;
    for (int32_t j = 0; j < n; ++j) {
      double a = 0, b = 0;
      const int32_t k = mipcolsubstof(s, j, &a, &b);
      if (k < 0) continue;
      ++substitutions;
      for (const auto &pt : points) ASSERT_NEAR(pt[j], a * pt[k] + b, 1e-9) << "column " << j;
    }
  }
  EXPECT_GT(implications, 0);
  EXPECT_GT(cliques, 0);
  EXPECT_GT(substitutions, 0);
  EXPECT_GT(models, 30);
  EXPECT_GT(moved, 0);
  EXPECT_GT(conditional, 0);
  EXPECT_GT(observed, 0);
}

// At cut level 2 probing gives row slacks implied bounds too: every implication the root leaves
// (on a column or on a row slack) holds at every feasible point of random models, some are on
// slacks, and whole solves end at the enumerated optimum.
TEST_F(NodeProbe, ImpliedSlackBoundsAtCutLevelTwoKeepEveryFeasiblePoint) {
  std::mt19937 rng(1541);
  int slackimplications = 0;
  int models = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef def = probemodel(rng, trial);
    const auto points = miptest::feasiblepoints(def);
    if (points.empty()) continue;
    ++models;
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 2), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    const mipsearch *s = r.s;
    const mipprob &p = s->prob;
    const mipimpliclist *impl = s->impl;
    for (int32_t e = 0; impl != nullptr && e < impl->count; ++e) {
      const mipimplic &im = impl->list[e];
      ASSERT_GE(im.col, 0);
      ASSERT_LT(im.col, p.n + p.m);
      slackimplications += im.col >= p.n ? 1 : 0;
      for (const auto &pt : points) {
        if (std::fabs(pt[im.binary] - im.value) > 1e-9) continue;
        if (im.sense == '>') {
          ASSERT_GE(varvalue(p, pt, im.col), im.bound - 1e-9) << "implication " << e;
        } else {
          ASSERT_LE(varvalue(p, pt, im.col), im.bound + 1e-9) << "implication " << e;
        }
      }
    }
    if (trial < 20) {
      ZLVmodel *solve = build(def);
      ZLVenv *e = ZLVgetenv(solve);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 2), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(solve, def, points);
      if (HasFatalFailure()) return;
    }
  }
  EXPECT_GT(models, 20);
  EXPECT_GT(slackimplications, 0);
}

// x binary, y1 and y2 in [0, 10], min 5x - y1 - y2 with y1 + y2 - 6x <= 0 (row 0),
// y1 + y2 <= 10 (row 1) and y1 + y2 <= 3 (row 2): the LP point has x = 0.5. Probing x = 0 fixes
// both y at 0, so the slack 10 - y1 - y2 of row 1 is at least 10 (over the global bounds, both y
// at most 3, it is at least 4); only at cut level 2 does the search keep that bound of the slack
// as the implication x = 0 gives slack >= 10. The optimum is 0 at every level.
TEST_F(NodeProbe, ProbingImpliesRowSlackBoundsFromCutLevelTwo) {
  enum { X, Y1, Y2 };
  for (int cuts : {-1, 0, 1, 2, 3}) {
    SCOPED_TRACE(cuts);
    miptest::mipdef def;
    def.obj = {5, -1, -1};
    def.lb = {0, 0, 0};
    def.ub = {1, 10, 10};
    def.vtype = "BCC";
    def.rows = {miptest::row{{{Y1, 1}, {Y2, 1}, {X, -6}}, '<', 0},
                miptest::row{{{Y1, 1}, {Y2, 1}}, '<', 10}, miptest::row{{{Y1, 1}, {Y2, 1}}, '<', 3}};
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", cuts), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    mipsearch *s = r.s;
    const int32_t n = s->prob.n;
    bool implied = false;
    int32_t onslacks = 0;
    for (int32_t e = 0; s->impl != nullptr && e < s->impl->count; ++e) {
      const mipimplic &im = s->impl->list[e];
      onslacks += im.col >= n ? 1 : 0;
      implied = implied || (im.binary == X && im.value == 0 && im.col == n + 1 &&
                            im.sense == '>' && std::fabs(im.bound - 10.0) < 1e-6);
    }
    EXPECT_EQ(implied, cuts >= 2);
    if (cuts < 2) {
      EXPECT_EQ(onslacks, 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, 0.0);
  }
}

// The implication step on the two probes of x in the model above, called directly: x = 0 moves
// the slack of row 1 to at least 10 and the slack of row 0 to at most 0, and the columns y1 and
// y2 to at most 0. The column implications are kept at every cut level, the slack ones from
// level 2 on.
TEST_F(NodeProbe, ImplicationStepTakesRowSlacksFromCutLevelTwo) {
  enum { X, Y1, Y2 };
  for (int cuts : {-1, 1, 2}) {
    SCOPED_TRACE(cuts);
    miptest::mipdef def;
    def.obj = {5, -1, -1};
    def.lb = {0, 0, 0};
    def.ub = {1, 10, 10};
    def.vtype = "BCC";
    def.rows = {miptest::row{{{Y1, 1}, {Y2, 1}, {X, -6}}, '<', 0},
                miptest::row{{{Y1, 1}, {Y2, 1}}, '<', 10}, miptest::row{{{Y1, 1}, {Y2, 1}}, '<', 3}};
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", cuts), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    mipsearch *s = r.s;
    const mipprob &p = s->prob;
    const int32_t n = p.n;
    // Over the global bounds (both y at most 3) the slack of row 1 is at least 4.
    ASSERT_LE(mipcurlb(s)[n + 1], 4.0);
    ASSERT_EQ(nodecreate(nullptr, s, &r.root), 0);
    propdomain *dom[2] = {propdomcreate(r.env, &p, mipcurlb(s), mipcurub(s), &r.wc),
                          propdomcreate(r.env, &p, mipcurlb(s), mipcurub(s), &r.wc)};
    ASSERT_NE(dom[0], nullptr);
    ASSERT_NE(dom[1], nullptr);
    for (int v = 0; v < 2; ++v) {
      propchgbound(dom[v], X, v == 1 ? '>' : '<', v, &r.wc);
      proppropagatek(dom[v], &r.wc);
      ASSERT_EQ(propdominfeas(dom[v]), 0);
    }
    ASSERT_NEAR(propdomlb(dom[0])[n + 1], 10.0, 1e-6);
    std::vector<double> storedlo(static_cast<size_t>(n + p.m), -MIP_INF);
    std::vector<double> storedup(static_cast<size_t>(n + p.m), MIP_INF);
    ASSERT_EQ(nodeprobeimplics(X, r.root, dom, storedlo.data(), storedup.data(), &r.wc), 0);
    for (size_t k = 0; k < storedlo.size(); ++k) {
      EXPECT_EQ(storedlo[k], -MIP_INF);
      EXPECT_EQ(storedup[k], MIP_INF);
    }
    auto find = [&](int32_t y, char sense) {
      for (int32_t e = 0; e < s->impl->count; ++e) {
        const mipimplic &im = s->impl->list[e];
        if (im.binary == X && im.value == 0 && im.col == y && im.sense == sense) return im.bound;
      }
      return sense == '>' ? -MIP_INF : MIP_INF;
    };
    // Kept implications, or kept only from cut level 2 on: (variable, sense, bound).
    struct want {
      int32_t y;
      char sense;
      double bound;
      bool slack;
    };
    const std::vector<want> wants = {{Y1, '<', 0.0, false},
                                     {Y2, '<', 0.0, false},
                                     {n + 1, '>', 10.0, true},
                                     {n + 0, '<', 0.0, true}};
    for (const want &w : wants) {
      SCOPED_TRACE(w.y);
      const double got = find(w.y, w.sense);
      if (w.slack && cuts < 2) {
        EXPECT_EQ(got, w.sense == '>' ? -MIP_INF : MIP_INF);
      } else {
        EXPECT_NEAR(got, w.bound, 1e-6);
      }
    }
    for (propdomain *&q : dom) propdomfree(r.env, &q);
  }
}

// Columns x, v, t binary, z integer in [0, 5], y in [0, 10], c in [0, 1], w in [0, 4] with
// 2x + 2v <= 3, z >= 3x, y >= z, x + c <= 1, 2t - c <= 1.5 and w = 4x (two rows); the LP point
// has x = 0.5. Probing x = 1 pushes y to 3 through z (an implication no single row gives),
// fixes t to 0 through c and the rounding of t (a conflict the LP point violates) and moves w
// from its lower bound to its upper one (w follows x). Without probing none of them is known.
TEST_F(NodeProbe, ProbesOfABinaryRecordImplicationsConflictsAndSubstitutions) {
  enum { X, V, T, Z, Y, C, W };
  for (int probe : {-1, 0}) {
    SCOPED_TRACE(probe);
    miptest::mipdef def;
    def.obj = {-1, -1, -1, 0, 0.01, 0, -0.01};
    def.lb = {0, 0, 0, 0, 0, 0, 0};
    def.ub = {1, 1, 1, 5, 10, 1, 4};
    def.vtype = "BBBICCC";
    def.rows = {miptest::row{{{X, 2}, {V, 2}}, '<', 3},   miptest::row{{{Z, 1}, {X, -3}}, '>', 0},
                miptest::row{{{Y, 1}, {Z, -1}}, '>', 0},  miptest::row{{{X, 1}, {C, 1}}, '<', 1},
                miptest::row{{{T, 2}, {C, -1}}, '<', 1.5}, miptest::row{{{W, 1}, {X, -4}}, '<', 0},
                miptest::row{{{W, 1}, {X, -4}}, '>', 0}};
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", probe), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    mipsearch *s = r.s;
    ASSERT_NEAR(r.root->data->lp->x[X], 0.5, 1e-9);
    bool implied = false;
    for (int32_t e = 0; s->impl != nullptr && e < s->impl->count; ++e) {
      const mipimplic &im = s->impl->list[e];
      implied = implied || (im.binary == X && im.value == 1 && im.col == Y && im.sense == '>' &&
                            std::fabs(im.bound - 3.0) < 1e-6);
    }
    const bool conflict = s->cliques != nullptr && mipcliqueconflict(s->cliques, X, T) != 0;
    double a = 0, b = 0;
    const bool follows = mipcolsubstof(s, W, &a, &b) == X && a == 4.0 && b == 0.0;
    EXPECT_EQ(implied, probe != 0);
    EXPECT_EQ(conflict, probe != 0);
    EXPECT_EQ(follows, probe != 0);
  }
}

// y, z1, z2, x1, x2 binary, min -y + 0.6 z1 + 0.3 z2 + 0.1 x1 + 0.1 x2 with x1 + x2 + z1 <= 1
// (row 0, a binary slack t) and 2y - z1 - z2 <= 0: the LP point has y = 0.5, z2 = 1 and t = 1.
// Probing y = 1 forces z1 = 1 and so t = 0, a conflict of y = 1 with t = 1 that the LP point
// violates by 0.5. The clique table holds no slack, so probing keeps it as the implication
// "y = 1 gives t <= 0": propagation then fixes y at 0 as soon as t is fixed at 1, and t at 0 as
// soon as y is fixed at 1, before any row is propagated. Without probing only the rows give
// these. The optimum is -0.1.
TEST_F(NodeProbe, ConflictWithABinarySlackBecomesAnImplication) {
  enum { Y, Z1, Z2, X1, X2 };
  for (int probe : {-1, 0}) {
    SCOPED_TRACE(probe);
    miptest::mipdef def;
    def.obj = {-1, 0.6, 0.3, 0.1, 0.1};
    def.lb = {0, 0, 0, 0, 0};
    def.ub = {1, 1, 1, 1, 1};
    def.vtype = "BBBBB";
    def.rows = {miptest::row{{{X1, 1}, {X2, 1}, {Z1, 1}}, '<', 1},
                miptest::row{{{Y, 2}, {Z1, -1}, {Z2, -1}}, '<', 0}};
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", probe), 0);
    ASSERT_EQ(ZLVsetintparam(me, "Cuts", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    mipsearch *s = r.s;
    const int32_t t = s->prob.n + 0;
    ASSERT_NEAR(r.root->data->lp->x[Y], 0.5, 1e-9);
    ASSERT_NEAR(r.root->data->lp->rowval[0], 1.0, 1e-9);
    ASSERT_EQ(s->slacktypes[0], 'B');
    bool implied = false;
    for (int32_t e = 0; s->impl != nullptr && e < s->impl->count; ++e) {
      const mipimplic &im = s->impl->list[e];
      implied = implied || (im.binary == Y && im.value == 1 && im.col == t && im.sense == '<' &&
                            im.bound == 0.0);
    }
    EXPECT_EQ(implied, probe != 0);
    ASSERT_EQ(mipcurub(s)[Y], 1.0);
    ASSERT_EQ(mipcurlb(s)[t], 0.0);
    ASSERT_GT(mipcurub(s)[t], 0.5);
    // The search indexes what the root found before its tree.
    ASSERT_EQ(mipimplicclean(r.env, s, &r.wc), 0);
    // The slack at 1 rules out y = 1 through the implication alone.
    propdomain *dom = propdomfromsearch(r.env, s, MIP_INF, &r.wc);
    ASSERT_NE(dom, nullptr);
    EXPECT_EQ(propchgboundk(dom, t, '>', 1.0, &r.wc), 0);
    EXPECT_EQ(dom->ub[Y] == 0.0, probe != 0);
    EXPECT_EQ(proppropagatek(dom, &r.wc), 0);
    EXPECT_EQ(dom->ub[Y], 0.0);
    // y at 1 closes the slack: through the implication at once, through the rows (y = 1 fixes
    // z2 by a clique, z1 only by row 1) when they are propagated.
    propdomundo(dom, &r.wc);
    EXPECT_EQ(propchgboundk(dom, Y, '>', 1.0, &r.wc), 0);
    EXPECT_EQ(dom->ub[t] == 0.0, probe != 0);
    EXPECT_EQ(proppropagatek(dom, &r.wc), 0);
    EXPECT_EQ(dom->ub[t], 0.0);
    propdomfree(r.env, &dom);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, -0.1);
  }
}

// min x1 + x2 + x3 + 0.1 z over x binary and z in [0, 0.5] with x1 + x2 + x3 <= 1 and
// 2 x1 + 2 x2 + 2 x3 + z >= 1: the LP point has z = 0.5 and x1 + x2 + x3 = 0.25, a slack of 0.75
// in the first row, whose slack is binary. Its probe at 1 (every x at 0) leaves no point, so the
// row is tight in every point: its slack's global upper bound becomes 0. The optimum is 1.
TEST_F(NodeProbe, RowWhoseBinarySlackCannotBeOneIsTight) {
  for (int probe : {-1, 0}) {
    SCOPED_TRACE(probe);
    miptest::mipdef def;
    def.obj = {1, 1, 1, 0.1};
    def.lb = {0, 0, 0, 0};
    def.ub = {1, 1, 1, 0.5};
    def.vtype = "BBBC";
    def.rows = {miptest::row{{{0, 1}, {1, 1}, {2, 1}}, '<', 1},
                miptest::row{{{0, 2}, {1, 2}, {2, 2}, {3, 1}}, '>', 1}};
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_ROOTPROBE", probe), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    mipsearch *s = r.s;
    const int32_t n = s->prob.n;
    ASSERT_EQ(s->prob.sense[0], '<');
    if (probe != 0) {
      EXPECT_EQ(mipcurub(s)[n + 0], 0.0);
      EXPECT_GT(s->pcinf->cnt[1][n + 0], 0);
    } else {
      EXPECT_GT(mipcurub(s)[n + 0], 0.5);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, 1.0);
  }
}

// Probes row i's binary slack at 1 on a domain over the search's global bounds, as node probing
// does after its column probes; 0 or the call's error code.
int proberowslack(brtest::rootnode &r, int32_t i) {
  propdomain *dom[2] = {nullptr, propdomfromsearch(r.env, r.s, MIP_INF, &r.wc)};
  if (dom[1] == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int rc = nodeproberowslack(r.root, dom, i, r.s->pcinf, &r.wc);
  propdomfree(r.env, &dom[1]);
  return rc;
}

// The literals of the search's cliques and the binaries of its implications are columns: a
// row slack is neither (its facts have no place in either store).
void expectcolumnliterals(const mipsearch *s) {
  const int32_t n = s->prob.n;
  const mipimpliclist *impl = s->impl;
  for (int32_t e = 0; impl != nullptr && e < impl->count; ++e) {
    EXPECT_GE(impl->list[e].binary, 0) << "implication " << e;
    EXPECT_LT(impl->list[e].binary, n) << "implication " << e;
  }
  const mipcliquetab *tab = s->cliques;
  for (int64_t t = 0; tab != nullptr && t < tab->nmembers; ++t) {
    EXPECT_LT(litcol(tab->members[t]), n) << "clique member " << t;
  }
}

// x1, x2, x3 binary and y in [0, 10] with x1 + x2 + x3 <= 1 (row 0, binary slack t) and
// y - 10 x1 - 10 x2 - 10 x3 <= 0, min -y + 3 x1 + 4 x2 + 5 x3. The probe of t at 1 (every x at 0)
// gives y <= 0: the implication "t = 1 gives y <= 0", which propagation applies when t reaches 1
// (y at 0 before any row is propagated) and whose contrapositive closes t when y rises above 0
// (x1 + x2 + x3 = 1, which no row gives alone). In a round it waits in the node's pending record
// until the flush. The optimum is -7 (x1 = 1, y = 10).
TEST_F(NodeProbe, BinarySlackAtOneImpliesTheProbesBounds) {
  enum { X1, X2, X3, Y };
  for (int parallel : {0, 1}) {
    SCOPED_TRACE(parallel);
    miptest::mipdef def;
    def.obj = {3, 4, 5, -1};
    def.lb = {0, 0, 0, 0};
    def.ub = {1, 1, 1, 10};
    def.vtype = "BBBC";
    def.rows = {miptest::row{{{X1, 1}, {X2, 1}, {X3, 1}}, '<', 1},
                miptest::row{{{Y, 1}, {X1, -10}, {X2, -10}, {X3, -10}}, '<', 0}};
    ZLVmodel *m = build(def);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    mipsearch *s = r.s;
    const int32_t t = s->prob.n + 0;
    ASSERT_NE(s->slackimpl, nullptr);
    ASSERT_EQ(s->slackimpl->count, 0);
    ASSERT_EQ(nodecreate(nullptr, s, &r.root), 0);
    mipsearch *main = s->main != nullptr ? s->main : s;
    main->parallel.store(parallel);
    ASSERT_EQ(proberowslack(r, 0), 0);
    main->parallel.store(0);
    if (parallel != 0) {
      EXPECT_EQ(s->slackimpl->count, 0);
      ASSERT_NE(r.root->data->pend, nullptr);
      ASSERT_GE(r.root->data->pend->nimpl, 1);
      EXPECT_EQ(r.root->data->pend->impl[0].binary, t);
      ASSERT_EQ(nodeflushpending(s, r.root->data->pend, nullptr, &r.wc), 0);
    } else {
      ASSERT_EQ(mipimplicclean(r.env, s, &r.wc), 0);
    }
    // Besides y <= 0 the probe closes the slack of row 1 (10 (x1 + x2 + x3) - y <= 0).
    bool implied = false;
    for (int32_t e = 0; e < s->slackimpl->count; ++e) {
      const mipimplic &im = s->slackimpl->list[e];
      EXPECT_EQ(im.binary, t);
      EXPECT_EQ(im.value, 1);
      implied = implied || (im.col == Y && im.sense == '<' && im.bound == 0.0);
    }
    EXPECT_TRUE(implied);
    EXPECT_EQ(s->slackimpl->indexed, s->slackimpl->count);
    expectcolumnliterals(s);
    propdomain *dom = propdomfromsearch(r.env, s, MIP_INF, &r.wc);
    ASSERT_NE(dom, nullptr);
    ASSERT_EQ(dom->slackimpl, s->slackimpl);
    // t at 1 puts y at 0 at once.
    EXPECT_EQ(propchgboundk(dom, t, '>', 1.0, &r.wc), 0);
    EXPECT_EQ(dom->ub[Y], 0.0);
    propdomundo(dom, &r.wc);
    // y above 0 closes t: the row holds at its right-hand side, and with x1, x2 at 0 the
    // propagation of row 0 puts x3 at 1.
    EXPECT_EQ(propchgboundk(dom, Y, '>', 0.5, &r.wc), 0);
    EXPECT_EQ(dom->ub[t], 0.0);
    EXPECT_EQ(propchgboundk(dom, X1, '<', 0.0, &r.wc), 0);
    EXPECT_EQ(propchgboundk(dom, X2, '<', 0.0, &r.wc), 0);
    EXPECT_EQ(proppropagatek(dom, &r.wc), 0);
    EXPECT_EQ(dom->lb[X3], 1.0);
    propdomfree(r.env, &dom);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, -7.0);
  }
}

// Hand models with a '<' row 0 whose slack is binary (integral row, activity within 1 of its
// right-hand side). The probe at 1 sets every column of the row at the bound that least raises
// its activity and propagates:
// - cover: x1 + x2 + x3 <= 1 and 2 x1 + 2 x2 + 2 x3 + y >= 3 with y integer in [0, 2]: all x at
//   0 leave no point, so x1 + x2 + x3 = 1 in every point; with y <= 3 the point (0, 0, 0, 3)
//   has slack 1.
// - negative: x1 - x2 <= 0 with x2 + x3 <= 1 and x1 + x3 >= 1: x1 = 0 alone already forces x3
//   to 1 and x2 to 0 through the cliques of the other rows, so that x2 = 1 leaves no point and
//   x1 = x2 in every point.
// - integer: y + x1 <= 3 over y in [2, 5] with y + x2 >= 3, x2 + x3 <= 1 and x1 + x3 >= 1: y = 2
//   and x1 = 0 force x2 = 1, x3 = 0 and then x1 = 1, so y + x1 = 3 in every point.
// - tight: x1 + x2 <= 1 with x1 fixed at 1 holds its right-hand side already; nothing to probe.
// Each fact keeps every enumerated point, and the solves at cut levels 2 and default reach the
// enumerated optimum.
TEST_F(NodeProbe, ProbeOfARowsBinarySlackProvesTheRowTight) {
  struct handcase {
    const char *name;
    miptest::mipdef def;
    bool tight;   // the probe proves the slack 0 in every point
    bool probed;  // the probe runs (the row is not at its right-hand side already)
  };
  using miptest::row;
  auto model = [](std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                  const char *vtype, std::vector<row> rows) {
    miptest::mipdef def;
    def.obj = std::move(obj);
    def.lb = std::move(lb);
    def.ub = std::move(ub);
    def.vtype = vtype;
    def.rows = std::move(rows);
    return def;
  };
  const std::vector<handcase> cases = {
      {"cover", model({1, 1, 1, 0.1}, {0, 0, 0, 0}, {1, 1, 1, 2}, "BBBI",
                      {row{{{0, 1}, {1, 1}, {2, 1}}, '<', 1},
                       row{{{0, 2}, {1, 2}, {2, 2}, {3, 1}}, '>', 3}}),
       true, true},
      {"cover with room", model({1, 1, 1, 0.1}, {0, 0, 0, 0}, {1, 1, 1, 3}, "BBBI",
                                {row{{{0, 1}, {1, 1}, {2, 1}}, '<', 1},
                                 row{{{0, 2}, {1, 2}, {2, 2}, {3, 1}}, '>', 3}}),
       false, true},
      {"negative", model({-1, 2, 1}, {0, 0, 0}, {1, 1, 1}, "BBB",
                         {row{{{0, 1}, {1, -1}}, '<', 0}, row{{{1, 1}, {2, 1}}, '<', 1},
                          row{{{0, 1}, {2, 1}}, '>', 1}}),
       true, true},
      {"integer", model({1, -1, 1, 1}, {2, 0, 0, 0}, {5, 1, 1, 1}, "IBBB",
                        {row{{{0, 1}, {1, 1}}, '<', 3}, row{{{0, 1}, {2, 1}}, '>', 3},
                         row{{{2, 1}, {3, 1}}, '<', 1}, row{{{1, 1}, {3, 1}}, '>', 1}}),
       true, true},
      {"tight", model({1, 1}, {1, 0}, {1, 1}, "BB", {row{{{0, 1}, {1, 1}}, '<', 1}}), false,
       false},
  };
  for (const handcase &c : cases) {
    SCOPED_TRACE(c.name);
    const auto points = miptest::feasiblepoints(c.def);
    ASSERT_FALSE(points.empty());
    ZLVmodel *m = build(c.def);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    mipsearch *s = r.s;
    const mipprob &p = s->prob;
    const int32_t v = p.n + 0;
    ASSERT_EQ(p.sense[0], '<');
    ASSERT_EQ(nodecreate(nullptr, s, &r.root), 0);
    // Over the global bounds alone the slack is still free to be 1 (or the row is at its
    // right-hand side already).
    ASSERT_EQ(mipcurub(s)[v] > 0.5, c.probed);
    ASSERT_EQ(proberowslack(r, 0), 0);
    EXPECT_EQ(mipdominfeas(s), 0);
    EXPECT_EQ(mipcurub(s)[v] < 0.5, !c.probed || c.tight);
    EXPECT_EQ(s->pcinf->cnt[0][v] > 0, c.probed);
    EXPECT_EQ(s->pcinf->cnt[1][v] > 0, c.probed);
    bool slackone = false;
    for (const auto &pt : points) {
      const double sv = varvalue(p, pt, v);
      slackone = slackone || sv > 0.5;
      EXPECT_GE(sv, mipcurlb(s)[v] - 1e-9);
      EXPECT_LE(sv, mipcurub(s)[v] + 1e-9);
    }
    EXPECT_EQ(slackone, c.probed && !c.tight);
    expectcolumnliterals(s);
    for (int cuts : {-1, 2}) {
      SCOPED_TRACE(cuts);
      ZLVmodel *solve = build(c.def);
      ZLVenv *e = ZLVgetenv(solve);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", cuts), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(solve, c.def, points);
      if (HasFatalFailure()) return;
    }
  }
}

// Binaries and a few integers in [0, 2] with '<' rows whose slack is binary (integral entries,
// right-hand side 1 above the least activity) beside random rows. Each such row has a '>' row
// over some of its columns and others whose right-hand side is, in every other case, just
// out of reach of the row's least-activity point.
miptest::mipdef slackmodel(std::mt19937 &rng, int trial) {
  miptest::mipdef def = miptest::randommip(rng, 6 + trial % 3, 1 + trial % 2, 1);
  const int n = static_cast<int>(def.obj.size());
  for (int j = 0; j < n; ++j) {
    if ((j + trial) % 4 == 0) {
      def.vtype[j] = 'I';
      def.ub[j] = 2;
    }
  }
  std::uniform_int_distribution<int> col(0, n - 1);
  std::uniform_int_distribution<int> coef(-2, 2);
  std::uniform_int_distribution<int> len(2, 4);
  for (int r = 0; r < 1 + trial % 3; ++r) {
    miptest::row row;
    row.sense = '<';
    double least = 0;
    // The row's columns at the bound that least raises its activity (NaN elsewhere).
    std::vector<double> at(static_cast<size_t>(n), std::nan(""));
    for (int k = len(rng); k > 0; --k) {
      const int j = col(rng);
      const int a = coef(rng);
      if (a == 0 || !std::isnan(at[j])) continue;
      row.terms.push_back({j, static_cast<double>(a)});
      at[j] = a > 0 ? def.lb[j] : def.ub[j];
      least += a * at[j];
    }
    if (row.terms.size() < 2) continue;
    row.rhs = least + 1;
    def.rows.push_back(row);
    miptest::row cover;
    cover.sense = '>';
    double reach = 0;  // largest activity with the row's columns at that bound
    double most = 0;   // largest activity
    std::uniform_int_distribution<int> pick(0, 1);
    for (int j = 0; j < n; ++j) {
      const int b = coef(rng);
      if (b == 0 || (std::isnan(at[j]) && pick(rng) == 0) || (!std::isnan(at[j]) && pick(rng) == 0)) continue;
      cover.terms.push_back({j, static_cast<double>(b)});
      const double hi = b > 0 ? def.ub[j] : def.lb[j];
      most += b * hi;
      reach += b * (std::isnan(at[j]) ? hi : at[j]);
    }
    if (cover.terms.empty()) continue;
    cover.rhs = trial % 2 == 0 && reach + 2 <= most ? reach + 1 : reach;
    def.rows.push_back(cover);
  }
  return def;
}

// Set packing rows (two to four binaries, at most one of them 1: binary slacks) over seven or
// eight binaries, with two continuous columns y in [0, 3] of negative cost, each bounded by
// rows y - a x_i - b x_k <= c (and at times y + x_i >= 1) over the binaries. Every row holds at
// most one continuous column, with coefficient 1, over integral data: for fixed binaries the y
// range is a box with integral corners, so the integral grid holds an optimum and enumeration
// over it gives the true optimum (and points that every derived fact must keep).
miptest::mipdef packmodel(std::mt19937 &rng, int trial) {
  miptest::mipdef def;
  const int nb = 7 + trial % 2;
  std::uniform_int_distribution<int> cost(-4, 2);
  for (int j = 0; j < nb; ++j) def.addcol(cost(rng), 0, 1, 'B');
  std::uniform_int_distribution<int> bin(0, nb - 1);
  std::uniform_int_distribution<int> len(2, 4);
  for (int r = 0; r < 2 + trial % 3; ++r) {
    miptest::row pack;
    pack.sense = '<';
    pack.rhs = 1;
    std::vector<char> in(static_cast<size_t>(nb), 0);
    for (int k = len(rng); k > 0; --k) {
      const int j = bin(rng);
      if (in[j] != 0) continue;
      in[j] = 1;
      pack.terms.push_back({j, 1.0});
    }
    if (pack.terms.size() >= 2) def.rows.push_back(pack);
  }
  std::uniform_int_distribution<int> coef(1, 3);
  std::uniform_int_distribution<int> pick(0, 2);
  for (int k = 0; k < 2; ++k) {
    const int y = static_cast<int>(def.obj.size());
    def.addcol(-1 - k, 0, 3, 'C');
    for (int r = 0; r < 1 + (trial + k) % 2; ++r) {
      const int a = bin(rng);
      int b = bin(rng);
      if (b == a) b = (a + 1) % nb;
      def.rows.push_back(miptest::row{
          {{y, 1.0}, {a, -static_cast<double>(coef(rng))}, {b, -static_cast<double>(coef(rng))}},
          '<', static_cast<double>(pick(rng) % 2)});
    }
    if (pick(rng) == 0) def.rows.push_back(miptest::row{{{y, 1.0}, {bin(rng), 1.0}}, '>', 1});
  }
  return def;
}

// The random families of models with binary slacks, with what their loops expect.
struct slackfamily {
  const char *name;
  miptest::mipdef (*make)(std::mt19937 &, int);
  unsigned seed;
  int trials;
  int minmodels;  // models with a feasible point
  int minprobed;  // rows probed directly
  bool fixes;     // some probe fixes a slack
};
const slackfamily slackfamilies[] = {
    {"binary slacks", slackmodel, 1543, 300, 60, 50, true},
    {"set packing with continuous columns", packmodel, 1545, 150, 60, 50, false},
};

// Every row whose slack is binary over the global bounds is probed at 1 directly: a slack the
// probe fixes at 0 is 0 at every enumerated point, some are fixed, and none of a row that has a
// point at slack 1. The root's probing at cut level 2 (column probes with their implications on
// row slacks, conflicts and substitutions, then the row slacks) keeps every point as well, and
// solves at cut levels 2 and default reach the enumerated optimum.
TEST_F(NodeProbe, RowSlackProbesKeepEveryFeasiblePoint) {
  for (const slackfamily &family : slackfamilies) {
  SCOPED_TRACE(family.name);
  std::mt19937 rng(family.seed);
  int probed = 0;
  int fixed = 0;
  int tightrows = 0;
  int models = 0;
  int slackimplications = 0;
  for (int trial = 0; trial < family.trials; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef def = family.make(rng, trial);
    const auto points = miptest::feasiblepoints(def);
    if (points.empty()) continue;
    ++models;
    {
      ZLVmodel *m = build(def);
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      mipsearch *s = r.s;
      const mipprob &p = s->prob;
      ASSERT_EQ(nodecreate(nullptr, s, &r.root), 0);
      for (int32_t i = 0; i < p.m && mipdominfeas(s) == 0; ++i) {
        // A binary slack by its definition: a '<' row of integral entries on integer columns
        // whose least activity over the global bounds is its right-hand side less 1.
        bool integral = p.sense[i] == '<' && p.rhs[i] == std::floor(p.rhs[i]);
        double least = 0;
        for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
          const int32_t j = p.rind[k];
          const double a = p.rval[k];
          integral = integral && p.vtype[j] != 'C' && a == std::floor(a);
          least += a > 0 ? a * mipcurlb(s)[j] : a * mipcurub(s)[j];
        }
        if (!integral || std::fabs(least - (p.rhs[i] - 1)) > 1e-9) continue;
        const int32_t v = p.n + i;
        bool one = false;
        for (const auto &pt : points) one = one || varvalue(p, pt, v) > 0.5;
        tightrows += one ? 0 : 1;
        const bool wasfree = mipcurub(s)[v] > 0.5;
        ASSERT_EQ(proberowslack(r, i), 0);
        ++probed;
        if (wasfree && mipcurub(s)[v] == 0.0) {
          ++fixed;
          EXPECT_FALSE(one) << "row " << i;
        }
      }
      EXPECT_EQ(mipdominfeas(s), 0);
      for (const auto &pt : points) {
        for (int32_t v = 0; v < p.n + p.m; ++v) {
          ASSERT_GE(varvalue(p, pt, v), mipcurlb(s)[v] - 1e-9) << "variable " << v;
          ASSERT_LE(varvalue(p, pt, v), mipcurub(s)[v] + 1e-9) << "variable " << v;
        }
      }
      expectcolumnliterals(s);
      slackimplications += expectimplicationshold(s, points);
      if (HasFailure()) return;
    }
    {
      ZLVmodel *m = build(def);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 2), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.make(m), 0);
      const mipsearch *s = r.s;
      const mipprob &p = s->prob;
      EXPECT_NE(r.root->data->status, NODE_INFEASIBLE);
      for (const auto &pt : points) {
        for (int32_t v = 0; v < p.n + p.m; ++v) {
          ASSERT_GE(varvalue(p, pt, v), mipcurlb(s)[v] - 1e-9) << "variable " << v;
          ASSERT_LE(varvalue(p, pt, v), mipcurub(s)[v] + 1e-9) << "variable " << v;
        }
      }
      const mipimpliclist *impl = s->impl;
      for (int32_t e = 0; impl != nullptr && e < impl->count; ++e) {
        const mipimplic &im = impl->list[e];
        for (const auto &pt : points) {
          if (std::fabs(pt[im.binary] - im.value) > 1e-9) continue;
          if (im.sense == '>') {
            ASSERT_GE(varvalue(p, pt, im.col), im.bound - 1e-9) << "implication " << e;
          } else {
            ASSERT_LE(varvalue(p, pt, im.col), im.bound + 1e-9) << "implication " << e;
          }
        }
      }
      const mipcliquetab *tab = s->cliques;
      for (int32_t c = 0; tab != nullptr && c < tab->count; ++c) {
        for (const auto &pt : points) {
          double sum = 0;
          for (int64_t t = tab->beg[c]; t < tab->beg[c + 1]; ++t) {
            sum += litvalue(tab->members[t], pt.data());
          }
          ASSERT_LE(sum, 1.0 + 1e-9) << "clique " << c;
        }
      }
      for (int32_t j = 0; j < p.n; ++j) {
        double a = 0, b = 0;
        const int32_t k = mipcolsubstof(s, j, &a, &b);
        if (k < 0) continue;
        for (const auto &pt : points) ASSERT_NEAR(pt[j], a * pt[k] + b, 1e-9) << "column " << j;
      }
      expectcolumnliterals(s);
      expectimplicationshold(s, points);
      if (HasFailure()) return;
    }
    if (trial < 16) {
      for (int cuts : {-1, 2}) {
        SCOPED_TRACE(cuts);
        ZLVmodel *solve = build(def);
        ZLVenv *e = ZLVgetenv(solve);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", cuts), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        if (trial % 2 == 1) {
          // The work left to the tree, where nodes below the root are probed.
          ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
          ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        }
        miptest::expectenumeratedanswer(solve, def, points);
        if (HasFatalFailure()) return;
      }
    }
  }
  EXPECT_GT(models, family.minmodels);
  EXPECT_GT(probed, family.minprobed);
  if (family.fixes) {
    EXPECT_GT(fixed, 0);
  }
  EXPECT_GE(tightrows, fixed);
  EXPECT_GT(slackimplications, 0);
  }
}

// SOS1 {x1, x2, x3} over [0, 1] columns, min -x2 - x3. With x1 + x2 >= 0.5 and x2 <= 0.2 the
// row alone makes x1 nonzero, and propagation fixes x2 and x3 at 0 with or without probing.
// With x1 + x2 >= 0.5 and x1 + x3 >= 0.5 no row alone does: the LP point (0, 1, 1) violates
// the SOS, and only probing sees that x1 = 0 leaves no point, so that x1 is nonzero and x2 and
// x3 are zero in every solution; without probing the node branches on the SOS.
TEST_F(NodeProbe, SosMemberThatCannotBeZeroFixesTheOthers) {
  for (int twoRows : {0, 1}) {
    for (int probe : {-1, 0}) {
      SCOPED_TRACE(twoRows * 10 + probe);
      miptest::mipdef def;
      def.obj = {0, -1, -1};
      def.lb = {0, 0, 0};
      def.ub = {1, twoRows != 0 ? 1.0 : 0.2, 1};
      def.vtype = "CCC";
      def.rows = {miptest::row{{{0, 1}, {1, 1}}, '>', 0.5}};
      if (twoRows != 0) def.rows.push_back(miptest::row{{{0, 1}, {2, 1}}, '>', 0.5});
      ZLVmodel *m = build(def);
      const int beg[1] = {0};
      const int ind[3] = {0, 1, 2};
      const double weight[3] = {1, 2, 3};
      const int type[1] = {1};
      ASSERT_EQ(ZLVaddsos(m, 1, 3, type, beg, ind, weight), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
      ZLVenv *me = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(me, "ZELV_PAR_ROOTPROBE", probe), 0);
      brtest::rootnode r;
      ASSERT_EQ(r.make(m), 0);
      mipsearch *s = r.s;
      mipnode *root = r.root;
      if (probe != 0 || twoRows == 0) {
        EXPECT_EQ(mipcurub(s)[1], 0.0);
        EXPECT_EQ(mipcurub(s)[2], 0.0);
        EXPECT_GT(mipcurlb(s)[0], 0.0);
        // Probing x2 at 0 and its partners at 0 counts in x2's inference statistics.
        if (twoRows != 0) {
          EXPECT_GT(s->pcinf->cnt[0][1], 0);
        }
      } else {
        // Without probing the LP point stays and the node branches on the SOS.
        EXPECT_EQ(mipcurub(s)[2], 1.0);
        EXPECT_EQ(root->data->status, NODE_BRANCH);
      }
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, 0.0);
    }
  }
}

// x binary, y in [0, 10] with y + 2x >= 2 and y - 2x >= 0: each probe of x gives y >= 2, the
// rows over both values of x only y >= 0. The common bound goes into the global bounds at once
// outside the parallel phase; a node probed in a round keeps it in its pending record, and the
// global bounds move only when the record is flushed.
TEST_F(NodeProbe, CommonBoundOfAParallelNodeWaitsForTheFlush) {
  for (int parallel : {0, 1}) {
    SCOPED_TRACE(parallel);
    miptest::mipdef def;
    def.obj = {0, 1};
    def.lb = {0, 0};
    def.ub = {1, 10};
    def.vtype = "BC";
    def.rows = {miptest::row{{{1, 1}, {0, 2}}, '>', 2}, miptest::row{{{1, 1}, {0, -2}}, '>', 0}};
    ZLVmodel *m = build(def);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    mipsearch *s = r.s;
    ASSERT_EQ(mipcurlb(s)[1], 0.0);
    propdomain *dom[2] = {propdomfromsearch(r.env, s, MIP_INF, &r.wc),
                          propdomfromsearch(r.env, s, MIP_INF, &r.wc)};
    ASSERT_NE(dom[0], nullptr);
    ASSERT_NE(dom[1], nullptr);
    for (int side = 0; side < 2; ++side) {
      ASSERT_EQ(propchgboundk(dom[side], 0, '<', side, &r.wc), 0);
      ASSERT_EQ(propchgboundk(dom[side], 0, '>', side, &r.wc), 0);
      ASSERT_EQ(proppropagatek(dom[side], &r.wc), 0);
      ASSERT_NEAR(dom[side]->lb[1], 2.0, 1e-9);
    }
    mipsearch *main = s->main != nullptr ? s->main : s;
    main->parallel.store(parallel);
    nodepending *pend = nullptr;
    int32_t binaries = 0, others = 0;
    int changed = 0;
    const int rc = nodeprobecommon(s, &pend, dom[0], dom[1], &binaries, &others, &changed, &r.wc);
    main->parallel.store(0);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(others, 1);
    if (parallel != 0) {
      EXPECT_EQ(mipcurlb(s)[1], 0.0);
      ASSERT_NE(pend, nullptr);
      EXPECT_EQ(pend->nbds, 1);
      EXPECT_EQ(nodeflushpending(s, pend, nullptr, &r.wc), 0);
    } else {
      EXPECT_EQ(pend, nullptr);
    }
    EXPECT_NEAR(mipcurlb(s)[1], 2.0, 1e-9);
    nodependingfree(&pend);
    for (propdomain *&q : dom) propdomfree(r.env, &q);
  }
}

// x binary, y and z in [0, 10] with y + 4x <= 6, z - 4x <= 2 and y + z <= 10 (row 2): over the
// global bounds (y, z at most 6) the slack of row 2 is only at least 0, but each probe of x
// gives y + z <= 8, a slack of at least 2. That common bound of the slack holds globally: exactly
// 2 for integer y and z (an integral slack), 2 less the feasibility tolerance for continuous
// ones (the slack comes from activities). The columns keep their bounds, so no column counts;
// in a round the bound waits in the node's pending record until the flush.
TEST_F(NodeProbe, CommonBoundOfARowSlackHoldsGlobally) {
  struct slackcase {
    const char *what;
    const char *vtype;
    double lo;  // the slack's global lower bound after the call, within [lo, 2]
  };
  const slackcase cases[] = {{"continuous", "BCC", 2.0 - 1e-5}, {"integer", "BII", 2.0}};
  for (const slackcase &c : cases) {
    for (int parallel : {0, 1}) {
      SCOPED_TRACE(std::string(c.what) + (parallel != 0 ? " in a round" : ""));
      miptest::mipdef def;
      def.obj = {0, -1, -1};
      def.lb = {0, 0, 0};
      def.ub = {1, 10, 10};
      def.vtype = c.vtype;
      def.rows = {miptest::row{{{1, 1}, {0, 4}}, '<', 6}, miptest::row{{{2, 1}, {0, -4}}, '<', 2},
                  miptest::row{{{1, 1}, {2, 1}}, '<', 10}};
      ZLVmodel *m = build(def);
      brtest::rootnode r;
      ASSERT_EQ(r.setup(m), 0);
      mipsearch *s = r.s;
      const int32_t v = s->prob.n + 2;
      ASSERT_EQ(mipcurlb(s)[v], 0.0);
      propdomain *dom[2] = {propdomfromsearch(r.env, s, MIP_INF, &r.wc),
                            propdomfromsearch(r.env, s, MIP_INF, &r.wc)};
      ASSERT_NE(dom[0], nullptr);
      ASSERT_NE(dom[1], nullptr);
      for (int side = 0; side < 2; ++side) {
        ASSERT_EQ(propchgboundk(dom[side], 0, '<', side, &r.wc), 0);
        ASSERT_EQ(propchgboundk(dom[side], 0, '>', side, &r.wc), 0);
        ASSERT_EQ(proppropagatek(dom[side], &r.wc), 0);
        ASSERT_NEAR(dom[side]->lb[v], 2.0, 1e-6);
      }
      mipsearch *main = s->main != nullptr ? s->main : s;
      main->parallel.store(parallel);
      nodepending *pend = nullptr;
      int32_t binaries = 0, others = 0;
      int changed = 0;
      const int rc = nodeprobecommon(s, &pend, dom[0], dom[1], &binaries, &others, &changed, &r.wc);
      main->parallel.store(0);
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(changed, 1);
      EXPECT_EQ(binaries, 0);
      EXPECT_EQ(others, 0);
      if (parallel != 0) {
        EXPECT_EQ(mipcurlb(s)[v], 0.0);
        ASSERT_NE(pend, nullptr);
        EXPECT_EQ(nodeflushpending(s, pend, nullptr, &r.wc), 0);
      }
      EXPECT_GE(mipcurlb(s)[v], c.lo);
      EXPECT_LE(mipcurlb(s)[v], 2.0);
      EXPECT_EQ(mipdominfeas(s), 0);
      nodependingfree(&pend);
      for (propdomain *&q : dom) propdomfree(r.env, &q);
      // The optimum -8 (x = 0, y = 6, z = 2) meets the bound exactly.
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, -8.0);
    }
  }
}

// max x1 + ... + x12 over binaries x and y with x_i <= y and x_i + y <= 1: the root LP sets every
// column to 0.5, and either probe of y (or a probe of any x) fixes the x to 0, twelve binaries
// fixed by few probes. Such a root asks for a restart at level 2 when its search has not
// restarted yet or took over the tree of a completed restart; a search that counts a restart it
// never completed does not ask.
TEST_F(NodeProbe, ManyRootFixingsAskForARestartUnlessARestartIsUnfinished) {
  const int nx = 12;
  miptest::mipdef def;
  def.obj.assign(nx + 1, -1.0);
  def.obj[nx] = 0.0;
  for (int i = 0; i < nx; ++i) {
    def.rows.push_back(miptest::row{{{i, 1}, {nx, -1}}, '<', 0});
    def.rows.push_back(miptest::row{{{i, 1}, {nx, 1}}, '<', 1});
  }
  struct restartcase {
    const char *what;
    int32_t restartsdone;
    bool tookover;
    bool asks;
  };
  const restartcase cases[] = {
      {"no restart yet", 0, false, true},
      {"search that took over a restarted tree", 1, true, true},
      {"restart counted, none completed", 1, false, false},
  };
  // The search a restart handed its tree from, for the case that needs one.
  brtest::rootnode from;
  ASSERT_EQ(from.setup(build(def)), 0);
  for (const restartcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.setup(m), 0);
    // The search is set up without presolve; a restart request needs it allowed again.
    ASSERT_EQ(ZLVsetintparam(r.env, "Presolve", -1), 0);
    r.s->restartsdone = c.restartsdone;
    r.s->restartfrom = c.tookover ? from.s : nullptr;
    const int32_t before = r.s->restartlevel;
    ASSERT_LT(before, 2);
    ASSERT_EQ(nodecreate(nullptr, r.s, &r.root), 0);
    r.root->data->isroot = 1;
    ASSERT_EQ(nodeprocess(r.root, r.w, &r.wc), 0);
    // Every x is fixed to 0 by the probes.
    for (int i = 0; i < nx; ++i) EXPECT_EQ(mipcurub(r.s)[i], 0.0) << i;
    EXPECT_EQ(r.s->restartlevel, c.asks ? 2 : before);
    r.s->restartfrom = nullptr;
  }
}

TEST_F(NodeProbe, SolvesReachTheEnumeratedOptimum) {
  std::mt19937 rng(1531);
  for (int trial = 0; trial < 10; ++trial) {
    const miptest::mipdef def = probemodel(rng, trial);
    const auto points = miptest::feasiblepoints(def);
    for (int threads : {1, 2, 4}) {
      for (int tree : {0, 1}) {
        SCOPED_TRACE("trial " + std::to_string(trial) + " threads " + std::to_string(threads) + " tree " +
                     std::to_string(tree));
        ZLVmodel *m = build(def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        if (tree != 0) {
          // The work left to the tree, where nodes other than the root are probed.
          ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
          ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
          ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        }
        miptest::expectenumeratedanswer(m, def, points);
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Lifting of a probed binary into a cut row x0 + x1 + a x2 <= b (x2 the binary, probe domains
// d0 with x2 = 0 and d1 with x2 = 1): the side whose probe leaves room beyond 0.01 takes it, the
// probe at 0 into the coefficient and the right-hand side, the probe at 1 into the coefficient;
// with room on both sides the LP point decides. A row without the binary takes it while it has
// room; one without room counts an overflow.
TEST(NodeProbeLift, RoomOfAProbeGoesIntoTheBinarysCoefficient) {
  struct liftcase {
    const char *what;
    double a;          // coefficient of x2 (0: the row lacks x2)
    double b;
    double x2;         // LP value of x2
    double ub0[2];     // upper bounds of x0, x1 in d0
    double ub1[2];     // and in d1
    int room;          // entries of room behind the row
    double wanta;      // coefficient and right-hand side after the lift
    double wantb;
    int overflow;
  };
  const liftcase cases[] = {
      {"room at 0", 2, 3, 0.5, {1, 1}, {0, 1}, 0, 1, 2, 0},
      {"room at 1", 1, 2, 0.5, {1, 1}, {0, 0}, 0, 2, 2, 0},
      {"room on both sides, x2 near 1", 1, 3, 0.9, {1, 1}, {0, 1}, 0, 2, 3, 0},
      {"room on both sides, x2 near 0", 1, 3, 0.1, {1, 1}, {0, 1}, 0, 0, 2, 0},
      {"no room", 1, 2, 0.5, {1, 1}, {1, 1}, 0, 1, 2, 0},
      {"binary joins the row", 0, 2, 0.5, {1, 1}, {0, 1}, 1, 1, 2, 0},
      {"no place for the binary", 0, 2, 0.5, {1, 1}, {0, 1}, 0, 0, 2, 1},
  };
  for (const liftcase &c : cases) {
    SCOPED_TRACE(c.what);
    nodeliftrows l(nullptr);
    l.mode = 2;
    l.rows = 1;
    l.col = {0, 1};
    l.val = {1, 1};
    if (c.a != 0) {
      l.col.push_back(2);
      l.val.push_back(c.a);
    }
    l.beg = {0};
    l.end = {static_cast<int32_t>(l.col.size())};
    for (int k = 0; k < c.room; ++k) {
      l.col.push_back(-1);
      l.val.push_back(0);
    }
    l.cap = {static_cast<int32_t>(l.col.size())};
    l.rhs = {c.b};
    l.type = {0};
    l.changed = {0};
    double lb0[3] = {0, 0, 0}, ub0[3] = {c.ub0[0], c.ub0[1], 0};
    double lb1[3] = {0, 0, 1}, ub1[3] = {c.ub1[0], c.ub1[1], 1};
    propdomain d0{}, d1{};
    d0.lb = lb0;
    d0.ub = ub0;
    d1.lb = lb1;
    d1.ub = ub1;
    propdomain *d[2] = {&d0, &d1};
    const double x[3] = {0.5, 0.5, c.x2};
    nodeprobelift(&l, 2, x, d, nullptr);
    double coef = 0.0;
    for (int32_t q = l.beg[0]; q < l.end[0]; ++q) {
      if (l.col[q] == 2) coef = l.val[q];
    }
    EXPECT_NEAR(coef, c.wanta, 1e-12);
    EXPECT_NEAR(l.rhs[0], c.wantb, 1e-12);
    EXPECT_EQ(l.overflow, c.overflow);
    EXPECT_EQ(l.changed[0] != 0, c.wanta != (c.a) || c.wantb != c.b);
  }
}

// Solves with the cut rows lifted by node probing (ZELV_PAR_CUTLIFT 1 and 2) end at the
// enumerated optimum.
TEST_F(NodeProbe, LiftedCutRowsKeepTheOptimum) {
  std::mt19937 rng(3719);
  for (int trial = 0; trial < 10; ++trial) {
    const miptest::mipdef def = probemodel(rng, trial);
    const auto points = miptest::feasiblepoints(def);
    for (int mode : {1, 2}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " ZELV_PAR_CUTLIFT " + std::to_string(mode));
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_CUTLIFT", mode), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      miptest::expectenumeratedanswer(m, def, points);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace

namespace {

class ThreadsNodeProbe : public miptest::MipEnv {};

// Workers probe their nodes' candidates on the shared global bounds and inference table; every
// parallel tree still ends at the enumerated optimum.
TEST_F(ThreadsNodeProbe, ParallelTreesReachTheEnumeratedOptimum) {
  std::mt19937 rng(1532);
  for (int trial = 0; trial < 12; ++trial) {
    const miptest::mipdef def = probemodel(rng, trial + 3);
    const auto points = miptest::feasiblepoints(def);
    for (int threads : {2, 4}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " threads " + std::to_string(threads));
      ZLVmodel *m = build(def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      // Strong branching off leaves the probing of the inference table to the tree's nodes.
      ASSERT_EQ(ZLVsetintparam(e, "VarBranch", 1), 0);
      miptest::expectenumeratedanswer(m, def, points);
      if (HasFatalFailure()) return;
    }
  }
}

// The same with rows whose slack is binary: the workers' row-slack probes wait in their nodes'
// pending records, and every parallel tree ends at the enumerated optimum at cut levels 0 and 2.
TEST_F(ThreadsNodeProbe, ParallelTreesWithBinarySlacksReachTheEnumeratedOptimum) {
  for (const slackfamily &family : slackfamilies) {
  std::mt19937 rng(family.seed + 1);
  for (int trial = 0; trial < 10; ++trial) {
    const miptest::mipdef def = family.make(rng, trial);
    const auto points = miptest::feasiblepoints(def);
    for (int threads : {2, 4}) {
      for (int cuts : {0, 2}) {
        SCOPED_TRACE(std::string(family.name) + " trial " + std::to_string(trial) + " threads " +
                     std::to_string(threads) + " cuts " + std::to_string(cuts));
        ZLVmodel *m = build(def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", cuts), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "VarBranch", 1), 0);
        miptest::expectenumeratedanswer(m, def, points);
        if (HasFatalFailure()) return;
      }
    }
  }
  }
}

// Probing cuts: on seeded tiny models with switched general integers (x_j <= lb_j while its
// switch is 0), every binary of the root is probed both ways on domains over the global bounds;
// every cut the two probes give holds at every feasible point within the global bounds.
TEST_F(NodeProbe, ProbingCutsKeepEveryFeasiblePoint) {
  std::mt19937 rng(1454);
  int cuts = 0;
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef def =
        miptest::withswitches(miptest::randommip(rng, 6, 4, 2), {0, 1, 2}, 0);
    const auto points = miptest::feasiblepoints(def);
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 0.0), 0);
    brtest::rootnode r;
    ASSERT_EQ(r.make(m), 0);
    mipsearch *s = r.s;
    const mipnodedata *d = r.root->data;
    if (d->lp == nullptr || d->lp->x == nullptr || miphassol(s) != 0 || mipdominfeas(s) != 0) {
      continue;
    }
    const int32_t before = d->pend != nullptr ? d->pend->cuts.count : 0;
    const int32_t n = s->prob.n;
    for (int32_t j = 0; j < n; ++j) {
      if (s->prob.vtype[j] != 'B' || !(mipcurlb(s)[j] < mipcurub(s)[j])) continue;
      propdomain *dom[2] = {propdomfromsearch(r.env, s, MIP_INF, &r.wc),
                            propdomfromsearch(r.env, s, MIP_INF, &r.wc)};
      bool dead = false;
      for (int side = 0; side < 2; ++side) {
        dead = dead || propchgboundk(dom[side], j, '<', side, &r.wc) != 0 ||
               propchgboundk(dom[side], j, '>', side, &r.wc) != 0 ||
               proppropagatek(dom[side], &r.wc) != 0;
      }
      if (!dead) {
        EXPECT_EQ(nodeprobecuts(r.root, j, dom, &r.wc), 0);
      }
      for (propdomain *&q : dom) propdomfree(r.env, &q);
    }
    if (d->pend == nullptr) continue;
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    for (int32_t k = before; k < d->pend->cuts.count; ++k) {
      const mipcut *c = d->pend->cuts.cuts[k];
      EXPECT_EQ(c->type, CUT_LEARNED);
      ++cuts;
      for (const auto &pt : points) {
        bool inside = true;
        for (int32_t j = 0; j < n && inside; ++j) inside = pt[j] >= lb[j] && pt[j] <= ub[j];
        if (!inside) continue;
        ASSERT_LE(cutviolation(c, pt.data()), 1e-7) << "probing cut " << k;
      }
    }
  }
  EXPECT_GT(cuts, 0);
}

}  // namespace
