// Piecewise-linear reduced-cost tightening: the table of rows that write a linking column
// through singleton columns, and node bounds from the node LP's reduced costs against the
// cutoff. On random tiny models (every column integer, so the points can be enumerated) every
// point of the node's box whose objective is within the cutoff keeps its place in the tightened
// node bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mippwlrc.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class PwlReducedCost : public miptest::MipEnv {};

// Column 0 links: x0 = y1 + y2 + y3 (or x0 <= rhs + y1 + y2 + y3), the y in no other row, x0
// also in x0 + a z >= 3 with binaries z under a cardinality row.
miptest::mipdef linkmodel(std::mt19937 &rng, bool equality, double rhs = 0.0) {
  miptest::mipdef s;
  std::uniform_int_distribution<int> cost(1, 5);
  std::uniform_int_distribution<int> coef(1, 3);
  std::uniform_int_distribution<int> gain(-6, 2);
  s.obj.push_back(gain(rng));
  s.lb.push_back(0);
  s.ub.push_back(6);
  s.vtype.push_back('I');
  miptest::row link{{{0, 1.0}}, equality ? '=' : '<', equality ? 0.0 : rhs};
  for (int k = 0; k < 3; ++k) {
    s.obj.push_back(cost(rng) + 0.25 * k);
    s.lb.push_back(0);
    s.ub.push_back(1 + coef(rng));
    s.vtype.push_back('I');
    link.terms.push_back({1 + k, -1.0});
  }
  s.rows.push_back(link);
  miptest::row cover{{{0, 1.0}}, '>', 3.0};
  miptest::row card{{}, '<', 2.0};
  for (int k = 0; k < 3; ++k) {
    s.obj.push_back(cost(rng));
    s.lb.push_back(0);
    s.ub.push_back(1);
    s.vtype.push_back('B');
    cover.terms.push_back({4 + k, static_cast<double>(coef(rng))});
    card.terms.push_back({4 + k, 1.0});
  }
  s.rows.push_back(cover);
  s.rows.push_back(card);
  return s;
}

double objective(const miptest::mipdef &s, const std::vector<double> &x) {
  double v = 0.0;
  for (size_t j = 0; j < x.size(); ++j) v += s.obj[j] * x[j];
  return v;
}

// The least and the largest objective over the points.
void objrange(const miptest::mipdef &s, const std::vector<std::vector<double>> &points, double *lo,
              double *hi) {
  *lo = 1e100;
  *hi = -1e100;
  for (const auto &x : points) {
    *lo = std::min(*lo, objective(s, x));
    *hi = std::max(*hi, objective(s, x));
  }
}

// A search over a model with one worker and a node-LP context, freed together.
struct nodesearch {
  ZLVenv *env;
  workctr wc;
  mipsearch *search = nullptr;
  mipworker *w = nullptr;
  nodelpctx *ctx = nullptr;
  explicit nodesearch(ZLVenv *e) : env(e) { workctrinit(&wc, 0); }
  nodesearch(const nodesearch &) = delete;
  nodesearch &operator=(const nodesearch &) = delete;
  // 0 when the search, the worker and the context were made.
  int open(ZLVmodel *m) {
    int rc = mipsetup(m, nullptr, &search, &wc);
    if (rc == 0) rc = nodeworkernew(search, 0, &w, &wc);
    if (rc == 0) rc = nodelpctxnew(search, &ctx);
    return rc;
  }
  ~nodesearch() {
    nodelpctxfree(env, &ctx);
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
};

TEST_F(PwlReducedCost, TableTakesRowsOverSingletonColumns) {
  std::mt19937 rng(11);
  for (bool equality : {true, false}) {
    SCOPED_TRACE(equality);
    const miptest::mipdef s = linkmodel(rng, equality);
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    mippwlrc *t = nullptr;
    ASSERT_EQ(mippwlrcbuild(search, &t, &wc), 0);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->src.size(), 1u);
    EXPECT_EQ(t->src[0], 0);
    EXPECT_EQ(t->col[0], 0);
    // Three singleton terms, and the slack of an inequality row.
    ASSERT_EQ(t->beg[1], equality ? 4 : 5);
    double last = -1e100;
    for (int64_t k = 1; k < t->beg[1]; ++k) {
      const int32_t c = t->col[k];
      EXPECT_DOUBLE_EQ(t->val[k], c >= 0 ? 1.0 : -1.0);
      const double key = c >= 0 ? s.obj[c] / t->val[k] : 0.0;
      EXPECT_GE(key, last);
      last = key;
    }
    mippwlrcfree(&t);
    // A row with a coefficient below 1e-4 is not taken.
    miptest::mipdef tiny = s;
    tiny.rows[0].terms[1].second = -5e-5;
    ZLVmodel *m2 = build(tiny);
    mipsearch *s2 = nullptr;
    ASSERT_EQ(mipsetup(m2, nullptr, &s2, &wc), 0);
    ASSERT_EQ(mippwlrcbuild(s2, &t, &wc), 0);
    EXPECT_EQ(t, nullptr);
    mipfree(env, &s2);
    mipfree(env, &search);
  }
}

TEST_F(PwlReducedCost, NodeBoundsKeepEveryPointWithinTheCutoff) {
  std::mt19937 rng(5150);
  std::uniform_int_distribution<int> bit(0, 1);
  int tightened = 0;
  int solved = 0;
  for (int trial = 0; trial < 120; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = linkmodel(rng, trial % 2 == 0, trial % 4 == 1 ? 2.0 : (trial % 4 == 3 ? -1.0 : 0.0));
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    double lo, hi;
    objrange(s, points, &lo, &hi);
    nodesearch ns(env);
    ASSERT_EQ(ns.open(build(s)), 0);
    mipsearch *search = ns.search;
    mipworker *w = ns.w;
    nodelpctx *ctx = ns.ctx;
    workctr &wc = ns.wc;
    const int32_t n = search->prob.n;
    for (double u : {lo, lo + 1.0, (lo + hi) / 2}) {
      SCOPED_TRACE(u);
      mipnode *root = nullptr;
      mipnode *child = nullptr;
      ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
      ASSERT_EQ(nodecreate(root, search, &child), 0);
      child->data->depth = 1 + trial % 5;
      // The node's box: sometimes one binary fixed, sometimes the linking column narrowed.
      std::vector<double> lb(search->prob.lb, search->prob.lb + n);
      std::vector<double> ub(search->prob.ub, search->prob.ub + n);
      if (bit(rng) != 0) lb[4 + trial % 3] = ub[4 + trial % 3] = bit(rng);
      if (bit(rng) != 0) ub[0] = 4;
      ASSERT_EQ(mipsolvenodelp(child, ctx, lb.data(), ub.data(), 0, &wc), 0);
      if (child->data->status == NODE_BRANCH || child->data->status == NODE_LEAF) {
        ++solved;
        search->store->cutoff.store(u);
        propdomload(w->dom, lb.data(), ub.data(), &wc);
        int32_t count = 0;
        ASSERT_EQ(mippwlrctighten(child, w, &count, &wc), 0);
        tightened += count;
        EXPECT_EQ(child->nbdchg, count);
        for (const auto &x : points) {
          bool inside = true;
          for (int32_t j = 0; j < n; ++j) inside = inside && x[j] >= lb[j] && x[j] <= ub[j];
          if (!inside || objective(s, x) > u + 1e-9) continue;
          for (int32_t j = 0; j < n; ++j) {
            ASSERT_GE(x[j], w->dom->lb[j] - 1e-9) << "column " << j;
            ASSERT_LE(x[j], w->dom->ub[j] + 1e-9) << "column " << j;
          }
        }
        search->store->cutoff.store(MIP_INF);
      }
      ASSERT_EQ(noderelease(env, child, nullptr, 0), 0);
      ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(solved, 100);
  EXPECT_GT(tightened, 10);
}

// A node of a round of the parallel tree only reads the search's table: without a table it does
// nothing (the table is not built there), and with cut marks older than the LP's cut rows it
// marks them in its own scratch and finds the same bounds as outside the round, the table left
// as it was. Before the next round the marks follow the cut rows again.
TEST_F(PwlReducedCost, NodesOfARoundLeaveTheTableAsTheyFoundIt) {
  std::mt19937 rng(5151);
  int compared = 0;
  for (int trial = 0; trial < 60 && compared < 5; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = linkmodel(rng, trial % 2 == 0, 0.0);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    double lo, hi;
    objrange(s, points, &lo, &hi);
    nodesearch ns(env);
    ASSERT_EQ(ns.open(build(s)), 0);
    mipsearch *search = ns.search;
    cutpool *pool = search->pool;
    const int32_t n = search->prob.n;
    std::vector<double> lb(search->prob.lb, search->prob.lb + n);
    std::vector<double> ub(search->prob.ub, search->prob.ub + n);
    // One node processed as in a round (parallel 1) or outside one; its bound count.
    auto tighten = [&](int parallel, int32_t *count) {
      mipnode *root = nullptr;
      mipnode *child = nullptr;
      ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
      ASSERT_EQ(nodecreate(root, search, &child), 0);
      child->data->depth = 2;
      *count = -1;
      ASSERT_EQ(mipsolvenodelp(child, ns.ctx, lb.data(), ub.data(), 0, &ns.wc), 0);
      if (child->data->status == NODE_BRANCH || child->data->status == NODE_LEAF) {
        search->store->cutoff.store((lo + hi) / 2);
        propdomload(ns.w->dom, lb.data(), ub.data(), &ns.wc);
        search->parallel.store(parallel);
        *count = 0;
        EXPECT_EQ(mippwlrctighten(child, ns.w, count, &ns.wc), 0);
        search->parallel.store(0);
        search->store->cutoff.store(MIP_INF);
      }
      ASSERT_EQ(noderelease(env, child, nullptr, 0), 0);
      ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
    };
    int32_t inround = 0;
    tighten(1, &inround);
    if (inround < 0) continue;
    EXPECT_EQ(inround, 0);
    EXPECT_EQ(pool->pwlrcbuilt, 0);
    int32_t outside = 0;
    tighten(0, &outside);
    ASSERT_EQ(pool->pwlrcbuilt, 1);
    if (pool->pwlrc == nullptr || outside == 0) continue;
    mippwlrc *t = pool->pwlrc;
    ASSERT_EQ(t->cutcount, pool->active.count);
    const std::vector<char> marks = t->incut;
    t->cutcount = -7;
    t->incut.assign(static_cast<size_t>(n), 0);
    const std::vector<char> stale = t->incut;
    tighten(1, &inround);
    EXPECT_EQ(inround, outside);
    EXPECT_EQ(t->cutcount, -7);
    EXPECT_EQ(t->incut, stale);
    mippwlrcroundstart(search);
    EXPECT_EQ(t->cutcount, pool->active.count);
    EXPECT_EQ(t->incut, marks);
    ++compared;
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(compared, 0);
}

// At the search's root the bounds hold for the whole search: they tighten the search's bounds
// too, and every point within the cutoff keeps its place in them.
TEST_F(PwlReducedCost, RootBoundsTightenTheSearch) {
  std::mt19937 rng(4242);
  int tightened = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = linkmodel(rng, trial % 2 == 0, trial % 4 == 1 ? 2.0 : 0.0);
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    double lo, hi;
    objrange(s, points, &lo, &hi);
    for (double u : {lo, lo + 1.0}) {
      SCOPED_TRACE(u);
      nodesearch ns(env);
      ASSERT_EQ(ns.open(build(s)), 0);
      mipsearch *search = ns.search;
      const int32_t n = search->prob.n;
      mipnode *root = nullptr;
      ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
      root->data->isroot = 1;
      search->root = root;
      std::vector<double> lb(mipcurlb(search), mipcurlb(search) + n);
      std::vector<double> ub(mipcurub(search), mipcurub(search) + n);
      ASSERT_EQ(mipsolvenodelp(root, ns.ctx, lb.data(), ub.data(), 1, &ns.wc), 0);
      if (root->data->status == NODE_BRANCH || root->data->status == NODE_LEAF) {
        search->store->cutoff.store(u);
        propdomload(ns.w->dom, lb.data(), ub.data(), &ns.wc);
        int32_t count = 0;
        ASSERT_EQ(mippwlrctighten(root, ns.w, &count, &ns.wc), 0);
        tightened += count;
        EXPECT_EQ(root->nbdchg, count);
        for (int32_t k = 0; k < root->nbdchg; ++k) {
          const nodebdchg &c = root->bdchg[k];
          if (c.sense == '>') {
            EXPECT_GE(mipcurlb(search)[c.col], c.value) << "column " << c.col;
          } else {
            EXPECT_LE(mipcurub(search)[c.col], c.value) << "column " << c.col;
          }
        }
        for (const auto &x : points) {
          if (objective(s, x) > u + 1e-9) continue;
          for (int32_t j = 0; j < n; ++j) {
            ASSERT_GE(x[j], mipcurlb(search)[j] - 1e-9) << "column " << j;
            ASSERT_LE(x[j], mipcurub(search)[j] + 1e-9) << "column " << j;
          }
        }
        search->store->cutoff.store(MIP_INF);
      }
      search->root = nullptr;
      ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
    }
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(tightened, 5);
}

// At the root, before any incumbent, the table's rows leave conditional bounds (a bound that
// holds for every point below a threshold) and reduced-cost bounds (a bound for any cutoff) on
// the linking column: every enumerated point obeys them, and applying them for a cutoff keeps
// every point below it in the global bounds.
TEST_F(PwlReducedCost, RootRecordsHoldForEveryPointBelowTheirThreshold) {
  std::mt19937 rng(7117);
  int conds = 0;
  int rcs = 0;
  int applied = 0;
  for (int trial = 0; trial < 160; ++trial) {
    SCOPED_TRACE(trial);
    miptest::mipdef s = linkmodel(rng, trial % 2 == 0, trial % 4 == 1 ? 2.0 : (trial % 4 == 3 ? -1.0 : 0.0));
    // The linking column's cost pushes it to a bound at the root: up when it gains, else down.
    const auto points = miptest::feasiblepoints(s);
    if (points.empty()) continue;
    double lo, hi;
    objrange(s, points, &lo, &hi);
    nodesearch ns(env);
    ASSERT_EQ(ns.open(build(s)), 0);
    mipsearch *search = ns.search;
    mipworker *w = ns.w;
    nodelpctx *ctx = ns.ctx;
    workctr &wc = ns.wc;
    const int32_t n = search->prob.n;
    mipnode *root = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
    root->data->isroot = 1;
    std::vector<double> lb(mipcurlb(search), mipcurlb(search) + n);
    std::vector<double> ub(mipcurub(search), mipcurub(search) + n);
    ASSERT_EQ(mipsolvenodelp(root, ctx, lb.data(), ub.data(), 0, &wc), 0);
    if (root->data->status == NODE_BRANCH || root->data->status == NODE_LEAF) {
      propdomload(w->dom, lb.data(), ub.data(), &wc);
      int32_t count = 0;
      ASSERT_EQ(mippwlrctighten(root, w, &count, &wc), 0);
      EXPECT_EQ(count, 0);
      const mipdomain *md = search->domain;
      for (int32_t j = 0; j < n; ++j) {
        if (md->condthresh != nullptr && md->condthresh[j] > -MIP_INF) {
          ++conds;
          for (const auto &x : points) {
            if (objective(s, x) >= md->condthresh[j] - 1e-9) continue;
            if (md->condsense[j] == '<') {
              ASSERT_LE(x[j], md->condbound[j] + 1e-9) << "column " << j;
            } else {
              ASSERT_GE(x[j], md->condbound[j] - 1e-9) << "column " << j;
            }
          }
        }
        if (md->rcobj != nullptr && md->rcobj[j] > -MIP_INF) ++rcs;
      }
      // Falling cutoffs from above the worst point to just above the optimum (the global bounds
      // keep what each applied): every point below the cutoff stays.
      for (double u : {hi + 0.5, (lo + hi) / 2, lo + 1.5, lo + 0.5}) {
        SCOPED_TRACE(u);
        search->store->cutoff.store(u);
        ASSERT_EQ(mipapplylurkbds(search, &wc), 0);
        for (int32_t j = 0; j < n; ++j) applied += mipcurlb(search)[j] > lb[j] || mipcurub(search)[j] < ub[j];
        for (const auto &x : points) {
          if (objective(s, x) >= u - 1e-9) continue;
          for (int32_t j = 0; j < n; ++j) {
            ASSERT_GE(x[j], mipcurlb(search)[j] - 1e-9) << "column " << j;
            ASSERT_LE(x[j], mipcurub(search)[j] + 1e-9) << "column " << j;
          }
        }
      }
      search->store->cutoff.store(MIP_INF);
    }
    ASSERT_EQ(noderelease(env, root, nullptr, 0), 0);
    if (HasFatalFailure()) return;
  }
  EXPECT_GT(conds, 10);
  EXPECT_GT(applied, 10);
}

// Whole solves of such models reach the enumerated optimum.
TEST_F(PwlReducedCost, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(6061);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = linkmodel(rng, trial % 2 == 0, trial % 4 == 1 ? 2.0 : (trial % 4 == 3 ? -1.0 : 0.0));
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

}  // namespace
