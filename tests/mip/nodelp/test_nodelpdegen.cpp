// Moves of an optimal node LP to other vertices of its optimal face: the LP value stays, the
// point stays feasible and no more fractional than before, solutions found on the way are
// feasible, and the gates (count 0, fewer than 10 fractional columns, two failed face LPs)
// leave the LP untouched.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class NodeLpDegen : public miptest::MipEnv {};

// Set partitioning: every row is covered exactly once by columns that cover 2 to 4 rows each,
// each column costing the number of rows it covers (plus 1 for some). Every partition by the
// cheap columns is optimal, so the LP optimum is highly degenerate: its first vertex leaves many
// columns fractional, and vertices of the same value with fewer exist. A planted partition
// keeps the model feasible. With spare set, each row also has a continuous column of its own
// that can make up the rest at a higher cost.
miptest::mipdef facemodel(std::mt19937 &rng, int nrows, int ncols, bool spare) {
  std::uniform_int_distribution<int> size(2, 4);
  std::uniform_int_distribution<int> pickrow(0, nrows - 1);
  std::uniform_int_distribution<int> coin(0, 3);
  miptest::mipdef d;
  std::vector<std::vector<int>> cover;
  // The planted partition: consecutive blocks of rows.
  for (int r = 0; r < nrows;) {
    const int k = std::min(size(rng), nrows - r);
    std::vector<int> rows;
    for (int i = 0; i < k; ++i) rows.push_back(r + i);
    cover.push_back(rows);
    r += k;
  }
  while (static_cast<int>(cover.size()) < ncols) {
    std::vector<int> rows;
    const int k = size(rng);
    while (static_cast<int>(rows.size()) < k) {
      const int r = pickrow(rng);
      if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
    }
    cover.push_back(rows);
  }
  for (const std::vector<int> &c : cover) {
    d.addcol(static_cast<double>(c.size()) + (coin(rng) == 0 ? 1.0 : 0.0), 0.0, 1.0, 'B');
  }
  if (spare) {
    for (int r = 0; r < nrows; ++r) d.addcol(3.0, 0.0, 1.0, 'C');
  }
  for (int r = 0; r < nrows; ++r) {
    miptest::row row{{}, '=', 1.0};
    for (size_t j = 0; j < cover.size(); ++j) {
      if (std::find(cover[j].begin(), cover[j].end(), r) != cover[j].end()) {
        row.terms.push_back({static_cast<int>(j), 1.0});
      }
    }
    if (spare) row.terms.push_back({static_cast<int>(cover.size()) + r, 1.0});
    d.rows.push_back(row);
  }
  return d;
}

struct lpstate {
  double value = 0.0;
  double iters = 0.0;
  int32_t cands = 0;
  std::vector<double> x;
};

// One node LP of a model's search: solved without degenerate moves, ready for them.
struct nodefixture {
  ZLVenv *env = nullptr;
  workctr wc{};
  mipsearch *s = nullptr;
  nodelpctx *ctx = nullptr;
  mipnode *node = nullptr;

  void setup(ZLVmodel *m) {
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    env = mipenv(s);
    // The solve itself makes no moves; the tests call them.
    env->par[P_DegenMoves].i = 0;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    ASSERT_EQ(mipsolvenodelp(node, ctx, mipcurlb(s), mipcurub(s), 0, &wc), 0);
  }
  lpstate state() const {
    lpstate st;
    const nodelpinfo *info = node->data->lp;
    st.value = ctx->lp->lpinfo->objval;
    st.iters = info->iters;
    st.cands = info->ncand[0];
    st.x.assign(info->x, info->x + s->prob.n);
    return st;
  }
  bool optimal() const { return ctx->lp->status == ZLV_OPTIMAL && node->data->lp->x != nullptr; }
  ~nodefixture() {
    if (node != nullptr) noderelease(env, node, nullptr, NODE_GONE);
    if (ctx != nullptr) nodelpctxfree(env, &ctx);
    if (s != nullptr) mipfree(env, &s);
  }
};

int fractional(const mipprob &p, const double *x) {
  int c = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    c += p.vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5 ? 1 : 0;
  }
  return c;
}

// Every point in the search's store is feasible in the problem.
void expectstorefeasible(const mipsearch *s) {
  std::vector<double> x(static_cast<size_t>(std::max(s->prob.n, 1)));
  for (int32_t k = 0; k < s->store->count; ++k) {
    double vio = 0.0;
    double intvio = 0.0;
    int found = 0;
    solstoreget(s->store, k, x.data(), &found);
    ASSERT_EQ(found, 1) << "stored solution " << k;
    mipprobviol(s->prob, x.data(), &vio, &intvio);
    EXPECT_LE(vio, 1e-6) << "stored solution " << k;
    EXPECT_LE(intvio, 1e-6) << "stored solution " << k;
  }
}

TEST_F(NodeLpDegen, MovesKeepTheValueAndTheFeasibilityAndLeaveFewerFractionalColumns) {
  std::mt19937 rng(5113);
  int tried = 0;
  int fewer = 0;
  // Counts: positive (at least 10 fractional columns needed) and negative (forced, random
  // objectives); models with and without a continuous column in every row.
  for (int32_t count : {3, -2}) {
    for (int trial = 0; trial < 24; ++trial) {
      const bool spare = trial % 2 == 1;
      SCOPED_TRACE("count " + std::to_string(count) + " trial " + std::to_string(trial));
      ZLVmodel *m = build(facemodel(rng, 20 + trial % 4 * 5, 70 + trial % 3 * 20, spare));
      nodefixture f;
      f.setup(m);
      if (!f.optimal()) continue;
      const lpstate before = f.state();
      if (count > 0 && before.cands < 10) continue;
      double iters = 0.0;
      ASSERT_EQ(mipdegenmoves(f.node, f.ctx, mipcurlb(f.s), mipcurub(f.s), count, &iters, &f.wc), 0);
      ASSERT_EQ(f.ctx->lp->status, ZLV_OPTIMAL);
      const lpstate after = f.state();
      EXPECT_NEAR(after.value, before.value, 1e-7 * std::max(1.0, std::fabs(before.value)));
      double vio = 0.0;
      double intvio = 0.0;
      mipprobviol(f.s->prob, after.x.data(), &vio, &intvio);
      EXPECT_LE(vio, 1e-6);
      const int fbefore = fractional(f.s->prob, before.x.data());
      const int fafter = fractional(f.s->prob, after.x.data());
      // The record describes the LP's point: its candidates are the fractional columns.
      EXPECT_EQ(after.cands, fafter);
      // A forced move takes the random vertex whatever it leaves fractional.
      if (count > 0) {
        EXPECT_LE(fafter, fbefore);
        ++tried;
        fewer += fafter < fbefore ? 1 : 0;
      }
      expectstorefeasible(f.s);
    }
  }
  EXPECT_GT(tried, 16);
  EXPECT_GT(fewer, tried / 3);
}

TEST_F(NodeLpDegen, GatesLeaveTheLpUntouched) {
  std::mt19937 rng(771);
  struct gate {
    const char *name;
    int32_t count;
    bool few;  // a model whose LP has fewer than 10 fractional columns
  };
  const gate gates[] = {{"count 0", 0, false}, {"positive count, few fractional columns", 3, true}};
  for (const gate &g : gates) {
    SCOPED_TRACE(g.name);
    int checked = 0;
    for (int trial = 0; trial < 40 && checked < 5; ++trial) {
      ZLVmodel *m = build(facemodel(rng, g.few ? 8 : 25, g.few ? 16 : 90, false));
      nodefixture f;
      f.setup(m);
      if (!f.optimal()) continue;
      const lpstate before = f.state();
      if (g.few ? before.cands >= 10 || before.cands == 0 : before.cands < 10) continue;
      ++checked;
      double iters = 0.0;
      ASSERT_EQ(mipdegenmoves(f.node, f.ctx, mipcurlb(f.s), mipcurub(f.s), g.count, &iters, &f.wc), 0);
      EXPECT_EQ(iters, 0.0);
      const lpstate after = f.state();
      EXPECT_EQ(after.x, before.x);
      EXPECT_EQ(after.cands, before.cands);
    }
    EXPECT_EQ(checked, 5);
  }
}

TEST_F(NodeLpDegen, TwoFaceLpsStoppedByTheirLimitEndTheMovesOfTheSearch) {
  std::mt19937 rng(4242);
  int checked = 0;
  for (int trial = 0; trial < 30 && checked < 3; ++trial) {
    SCOPED_TRACE(trial);
    ZLVmodel *m = build(facemodel(rng, 25, 90, false));
    nodefixture f;
    f.setup(m);
    if (!f.optimal() || f.state().cands < 11) continue;
    ++checked;
    // Every face LP runs into the work deadline at once.
    f.env->par[P_ZELV_PAR_VTIMELIMIT].d = f.wc.work;
    for (int k = 0; k < 10 && f.s->ctr.degenfails < 2.0; ++k) {
      double iters = 0.0;
      ASSERT_EQ(mipdegenmoves(f.node, f.ctx, mipcurlb(f.s), mipcurub(f.s), 3, &iters, &f.wc), 0);
    }
    ASSERT_GE(f.s->ctr.degenfails, 2.0);
    f.env->par[P_ZELV_PAR_VTIMELIMIT].d = 1e100;
    // The node LP solve asked for moves makes none now.
    const lpstate before = f.state();
    f.ctx->degencount = 3;
    ASSERT_EQ(mipsolvenodelp(f.node, f.ctx, mipcurlb(f.s), mipcurub(f.s), 0, &f.wc), 0);
    const lpstate after = f.state();
    EXPECT_EQ(after.x, before.x);
    EXPECT_EQ(f.ctx->degencount, 0);
  }
  EXPECT_EQ(checked, 3);
}

// Face LPs stopped after one iteration end on no optimal vertex of their own, but the primal
// simplex kept the basis with the fewest fractional columns it passed: the node LP goes there
// (same value, feasible, fewer fractional columns in some cases, never more).
TEST_F(NodeLpDegen, AFaceLpStoppedOnTheWayHandsOverTheBestBasisOfItsPath) {
  std::mt19937 rng(9091);
  int tried = 0;
  int fewer = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE(trial);
    ZLVmodel *m = build(facemodel(rng, 25, 90, trial % 2 == 1));
    nodefixture f;
    f.setup(m);
    if (!f.optimal() || f.state().cands < 10) continue;
    const lpstate before = f.state();
    // The face LPs take the node LP's iteration limit.
    f.ctx->lp->env->par[P_IterationLimit].d = 1.0;
    double iters = 0.0;
    ASSERT_EQ(mipdegenmoves(f.node, f.ctx, mipcurlb(f.s), mipcurub(f.s), 3, &iters, &f.wc), 0);
    if (f.node->data->status == NODE_POSTPONED) continue;
    ASSERT_EQ(f.ctx->lp->status, ZLV_OPTIMAL);
    ++tried;
    const lpstate after = f.state();
    EXPECT_NEAR(after.value, before.value, 1e-7 * std::max(1.0, std::fabs(before.value)));
    double vio = 0.0;
    double intvio = 0.0;
    mipprobviol(f.s->prob, after.x.data(), &vio, &intvio);
    EXPECT_LE(vio, 1e-6);
    EXPECT_LE(after.cands, before.cands);
    fewer += after.cands < before.cands ? 1 : 0;
  }
  EXPECT_GT(tried, 10);
  EXPECT_GT(fewer, 0);
}

// The node LP's solve from a face vertex stands for a failed one: its status is set to the case's.
struct facefailure {
  int status = ZLV_NUMERIC;
  int calls = 0;
};

void failfacesolve(ZLVmodel *lp, int, void *data) {
  auto *f = static_cast<facefailure *>(data);
  lp->status = f->status;
  f->calls++;
}

// A node LP that does not come back optimal from a face vertex postpones the node: it keeps the
// value, bound, point and candidates of its LP as solved before the moves, and its record the
// LP's status (12 for a failure of the LP itself). Solved again as the tree does it (put back
// once), it makes no moves and is solved at the same value. Root and tree nodes alike.
TEST_F(NodeLpDegen, ANodeLpLostOnTheWayIsPostponedWithItsEarlierPoint) {
  struct failcase {
    int injected;
    int recorded;
  };
  const failcase cases[] = {{ZLV_NUMERIC, ZLV_NUMERIC},
                            {ZLV_INFEASIBLE, ZLV_NUMERIC},
                            {ZLV_SUBOPTIMAL, ZLV_NUMERIC},
                            {ZLV_ITERATION_LIMIT, ZLV_ITERATION_LIMIT},
                            {ZLV_TIME_LIMIT, ZLV_TIME_LIMIT}};
  std::mt19937 rng(9091);
  for (const failcase &c : cases) {
    for (int isroot : {1, 0}) {
      SCOPED_TRACE("status " + std::to_string(c.injected) + " root " + std::to_string(isroot));
      int checked = 0;
      for (int trial = 0; trial < 20 && checked < 2; ++trial) {
        ZLVmodel *m = build(facemodel(rng, 25, 90, trial % 2 == 1));
        nodefixture f;
        f.setup(m);
        if (!f.optimal() || f.state().cands < 10) continue;
        const lpstate before = f.state();
        mipnodedata *d = f.node->data;
        // A tree node at level 0 as fractional as a root that ended at its value gets the moves.
        d->isroot = isroot;
        f.s->rootfrac = 0;
        f.s->rootcutbound = before.value + 1.0;
        f.env->par[P_DegenMoves].i = 3;
        facefailure fail{c.injected, 0};
        nodelpsetfaceobserver(failfacesolve, &fail);
        f.ctx->degencount = 3;
        const int rc = mipsolvenodelp(f.node, f.ctx, mipcurlb(f.s), mipcurub(f.s), 0, &f.wc);
        nodelpsetfaceobserver(nullptr, nullptr);
        ASSERT_EQ(rc, 0);
        if (fail.calls == 0) continue;  // no face vertex was better
        ++checked;
        const nodelpinfo *info = d->lp;
        EXPECT_EQ(d->status, NODE_POSTPONED);
        EXPECT_EQ(info->status, c.recorded);
        EXPECT_EQ(std::vector<double>(info->x, info->x + f.s->prob.n), before.x);
        EXPECT_EQ(info->ncand[0], before.cands);
        EXPECT_DOUBLE_EQ(d->lpval, before.value);
        EXPECT_NEAR(d->bound, before.value, 1e-9);
        // Put back once, the node is solved without moves.
        d->requeues = 1;
        fail.calls = 0;
        nodelpsetfaceobserver(failfacesolve, &fail);
        f.ctx->degencount = 3;
        ASSERT_EQ(mipsolvenodelp(f.node, f.ctx, mipcurlb(f.s), mipcurub(f.s), 0, &f.wc), 0);
        nodelpsetfaceobserver(nullptr, nullptr);
        EXPECT_EQ(fail.calls, 0);
        EXPECT_EQ(d->status, NODE_BRANCH);
        EXPECT_NEAR(d->lpval, before.value, 1e-7 * std::max(1.0, std::fabs(before.value)));
      }
      EXPECT_EQ(checked, 2);
    }
  }
}

// Set partitioning where every column costs the rows it covers: every feasible point costs the
// row count, the optimum. A root whose moves lose its LP at every face vertex is solved again
// and the search still ends at that optimum with a feasible solution.
TEST_F(NodeLpDegen, ARootLostOnTheWayIsSolvedAgain) {
  std::mt19937 rng(3301);
  int failed = 0;
  for (int trial = 0; trial < 6; ++trial) {
    SCOPED_TRACE(trial);
    const int nrows = 25;
    miptest::mipdef def = facemodel(rng, nrows, 90, trial % 2 == 1);
    for (size_t j = 0; j < def.obj.size(); ++j) {
      if (def.vtype[j] != 'B') continue;
      double size = 0.0;
      for (const miptest::row &r : def.rows) {
        for (const auto &t : r.terms) size += t.first == static_cast<int>(j) ? 1.0 : 0.0;
      }
      def.obj[j] = size;
    }
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
    facefailure fail{ZLV_NUMERIC, 0};
    nodelpsetfaceobserver(failfacesolve, &fail);
    const int rc = ZLVoptimize(m);
    nodelpsetfaceobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    failed += fail.calls > 0 ? 1 : 0;
    miptest::expectoptimal(m, nrows);
  }
  EXPECT_GT(failed, 0);
}

}  // namespace
