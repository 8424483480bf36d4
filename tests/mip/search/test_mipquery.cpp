// The search state queries beside mipstate.h on tiny searches: incumbent tag and node, pool
// cutoff, the best bound of a raw value, the model's incumbent side, scenario values and
// updates, sums over the searches of a solve, the maps to and from the model, and the small
// services (snapping a point, the disjointness check, the idle charge, the domain model writer).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "enumerate.h"
#include "features/multiobj/scensearch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipquery.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "searchenv.h"

namespace {

using namespace zelvon;

// Four binaries with costs 1, 2, 3 and 4 and one covering row x0 + x1 + x2 + x3 >= 2: the
// objective takes integral values (step 1).
miptest::mipdef cover() {
  miptest::mipdef d;
  for (int j = 0; j < 4; ++j) d.addcol(j + 1, 0, 1, 'B');
  d.rows.push_back({{{0, 1}, {1, 1}, {2, 1}, {3, 1}}, '>', 2});
  return d;
}

class MipQuery : public miptest::SearchEnv {
 protected:
  // Files x with its objective into the search's store under the tag.
  void store(mipsearch *s, std::vector<double> x, int32_t tag) {
    double obj = 0;
    for (int32_t j = 0; j < s->prob.n; ++j) obj += s->prob.obj[j] * x[static_cast<size_t>(j)];
    int stored = 0;
    ASSERT_EQ(solstoreinsert(s, x.data(), tag, &wc, obj, &stored), 0);
    ASSERT_EQ(stored, 1);
  }
};

// The incumbent's tag and the node of the best entry; none for an empty store.
TEST_F(MipQuery, IncumbentTagAndNode) {
  mipsearch *s = setupsearch(cover());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(mipincumbenttag(s), -1);
  EXPECT_EQ(mipbestsolnodeinf(s), 1e100);
  EXPECT_EQ(mipbestsolnodeinf(nullptr), 1e100);
  s->nodes = 4;
  ASSERT_NO_FATAL_FAILURE(store(s, {0, 0, 1, 1}, SOL_HEURISTIC));
  EXPECT_EQ(mipincumbenttag(s), SOL_HEURISTIC);
  EXPECT_EQ(mipbestsolnodeinf(s), 4);
  s->nodes = 9;
  ASSERT_NO_FATAL_FAILURE(store(s, {1, 1, 0, 0}, SOL_START));
  EXPECT_EQ(mipincumbenttag(s), SOL_START);
  EXPECT_EQ(mipbestsolnodeinf(s), 9);
  // A worse point leaves both.
  s->nodes = 12;
  ASSERT_NO_FATAL_FAILURE(store(s, {1, 0, 1, 1}, SOL_NODELP));
  EXPECT_EQ(mipincumbenttag(s), SOL_START);
  EXPECT_EQ(mipbestsolnodeinf(s), 9);
  // The incumbent-objective mirror only falls.
  miplowercutval(s, 2.5);
  EXPECT_EQ(s->store->bestobj, 2.5);
  miplowercutval(s, 7);
  EXPECT_EQ(s->store->bestobj, 2.5);
}

// The pool cutoff over points of objective 3, 5 and 8 (objective step 1): just above the next
// lower step of the best, in pool mode of the PoolSolutions-th once there are that many, and
// lowered to the pool gap.
TEST_F(MipQuery, PoolCutoff) {
  struct pcase {
    const char *name;
    int poolmode;
    int poolsols;
    double gapabs;
    double low;  // the cutoff lies in (low, high)
    double high;
  } cases[] = {
      {"plain", 0, 10, 1e100, 2, 2.001},
      {"plain with a pool gap", 0, 10, 0.5, 2, 2.001},
      {"pool of two", 2, 2, 1e100, 4, 4.001},
      {"pool of two, the second point beyond the gap", 2, 2, 1, 4, 4 + 1e-8},
      {"pool of three, two stored", 2, 3, 1e100, 1e99, 1e101},
      {"pool of three, the second point beyond the gap", 2, 3, 1, 4, 4 + 1e-8},
  };
  for (const pcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(cover());
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSearchMode", c.poolmode), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PoolSolutions", c.poolsols), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "PoolGapAbs", c.gapabs), 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    searches.push_back(s);
    EXPECT_EQ(mippoolcutoff(s), 1e100);
    ASSERT_NO_FATAL_FAILURE(store(s, {1, 1, 0, 0}, SOL_HEURISTIC));
    ASSERT_NO_FATAL_FAILURE(store(s, {1, 0, 0, 1}, SOL_HEURISTIC));
    const double cut = mippoolcutoff(s);
    EXPECT_GT(cut, c.low);
    EXPECT_LT(cut, c.high);
    ASSERT_EQ(ZLVsetintparam(mipenv(s), "ZELV_PAR_NOSOLCUTOFF", 1), 0);
    EXPECT_EQ(mippoolcutoff(s), 1e100);
  }
}

// The best bound of a raw value: capped by the incumbent side, and in mode 2 rounded up to the
// objective step with the tolerance max(1e-6 |v| + 1e-6, IntFeasTol step, OptimalityTol), never
// lowered, and left alone while the search holds a component decomposition.
TEST_F(MipQuery, BestBoundOfARawValue) {
  mipsearch *s = setupsearch(cover());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->objstep, 1.0);
  EXPECT_EQ(s->objoffset, 0.0);
  ZLVenv *e = mipenv(s);
  EXPECT_DOUBLE_EQ(mipsteptol(e, 3.2, 1), 1e-5);
  EXPECT_DOUBLE_EQ(mipsteptol(e, 1e3, 1), 1e-6 * 1e3 + 1e-6);
  struct bcase {
    double raw;
    int mode;
    double want;
  } cases[] = {{3.2, 2, 4},   {3.000001, 2, 3.000001}, {3.2, 0, 3.2},
               {3.2, 1, 3.2}, {-1e100, 2, -1e100},     {2.99999, 2, 3}};
  for (const bcase &c : cases) {
    SCOPED_TRACE("raw " + std::to_string(c.raw) + " mode " + std::to_string(c.mode));
    EXPECT_DOUBLE_EQ(mipbestbound(s, c.mode, c.raw), c.want);
  }
  s->comp.count = 1;
  EXPECT_DOUBLE_EQ(mipbestbound(s, 2, 3.2), 3.2);
  s->comp.count = 0;
  // An incumbent of objective 3 caps every bound.
  ASSERT_NO_FATAL_FAILURE(store(s, {1, 1, 0, 0}, SOL_HEURISTIC));
  EXPECT_DOUBLE_EQ(mipbestbound(s, 2, 3.2), 3);
  EXPECT_DOUBLE_EQ(mipbestbound(s, 0, 1e100), 3);
  EXPECT_DOUBLE_EQ(mipbestbound(s, 2, 2.5), 3);
}

// The incumbent side of a model after its solve: the best objective of the solutions it reports
// in minimisation form, in pool mode the PoolSolutions-th; none before a solve or with
// ZELV_PAR_NOSOLCUTOFF. A feasible user start in the model's pool before the search changes
// nothing: the search's solutions are the ones reported.
TEST_F(MipQuery, ModelIncumbentSide) {
  miptest::mipdef d = cover();
  d.sense = -1;  // maximise 1 x0 + 2 x1 + 3 x2 + 4 x3 with x0 + x1 + x2 <= 2
  d.rows[0] = {{{0, 1}, {1, 1}, {2, 1}}, '<', 2};
  const auto points = miptest::feasiblepoints(d);
  std::vector<double> internal;
  for (const auto &p : points) {
    double v = 0;
    for (int j = 0; j < 4; ++j) v += d.obj[static_cast<size_t>(j)] * p[static_cast<size_t>(j)];
    internal.push_back(-v);
  }
  std::sort(internal.begin(), internal.end());
  // The feasible point of the worst objective.
  std::vector<double> worst;
  double worstv = 1e100;
  for (const auto &p : points) {
    double v = 0;
    for (int j = 0; j < 4; ++j) v += d.obj[static_cast<size_t>(j)] * p[static_cast<size_t>(j)];
    if (v < worstv) worstv = v, worst = p;
  }
  struct scase {
    int poolmode;
    bool start;
  };
  for (const scase &c : {scase{0, false}, scase{2, false}, scase{0, true}, scase{2, true}}) {
    const int poolmode = c.poolmode;
    SCOPED_TRACE("PoolSearchMode " + std::to_string(poolmode) + (c.start ? " with start" : ""));
    ZLVmodel *m = build(d);
    EXPECT_EQ(mipmodelincside(m), 1e100);
    if (c.start) {
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 4, worst.data()), 0);
    }
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSearchMode", poolmode), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "PoolSolutions", 3), 0);
    // The search alone fills the store: no start heuristic pools a point before it.
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PREPREHEUR", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    // A pool search keeps the three best points.
    if (poolmode != 0) {
      ASSERT_EQ(miptest::intattr(m, "SolCount"), 3);
    }
    EXPECT_DOUBLE_EQ(mipmodelincside(m), poolmode == 0 ? internal[0] : internal[2]);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_NOSOLCUTOFF", 1), 0);
    EXPECT_EQ(mipmodelincside(m), 1e100);
  }
}

// Scenario values of a search whose store keeps three scenarios told by columns 0, 1 and 2, and
// the scenario cutoff: the pool cutoff raised to the best objective of every scenario in force.
TEST_F(MipQuery, ScenarioValuesAndCutoff) {
  miptest::mipdef d = cover();
  d.lb[1] = 1;  // scenario 1 in force everywhere
  mipsearch *s = setupsearch(d);
  ASSERT_NE(s, nullptr);
  ASSERT_NO_FATAL_FAILURE(store(s, {0, 1, 1, 0}, SOL_HEURISTIC));  // objective 5
  solentry best[3] = {};
  double cutoffs[3] = {1e100, 1e100, 1e100};
  best[0].obj = 4;
  best[1].obj = 9;
  best[2].obj = 1e100;
  int32_t col[3] = {0, 1, 2};
  int8_t val[3] = {1, 1, 1};
  int32_t orig[3] = {0, 1, 2};
  double bound[3] = {-1e100, -1e100, -1e100};
  double slot[3] = {-1e100, -1e100, -1e100};
  int32_t closed[3] = {0, 0, 0};
  scensearch rec{};
  rec.count = 3;
  rec.col = col;
  rec.val = val;
  rec.orig = orig;
  rec.store = s->store;
  rec.bound = bound;
  rec.closed = closed;
  rec.slotbound = slot;
  s->store->scencount = 3;
  s->store->scen = best;
  s->store->scencutoff = cutoffs;
  s->scen = &rec;
  EXPECT_EQ(mipscenbestobj(s, 0), 4);
  EXPECT_EQ(mipscenincobj(s, 1), 9);
  EXPECT_EQ(mipscenbestobj(s, 2), 1e100);
  mipraisescenbd(s, 0, 2.5);
  mipraisescenbd(s, 0, 1.5);
  EXPECT_EQ(slot[0], 2.5);
  mipraisescenbd(s, 7, 3);  // no such scenario: nothing
  // Pool cutoff just above 4; scenario 1 (in force in the domain) raises it to 9.
  s->store->cutoff.store(1e100);
  ASSERT_EQ(mipscencutoff(s, &wc), 0);
  EXPECT_EQ(s->store->cutoff.load(), 9);
  // A cutoff already below stays.
  s->store->cutoff.store(3);
  ASSERT_EQ(mipscencutoff(s, &wc), 0);
  EXPECT_EQ(s->store->cutoff.load(), 3);
  // A scenario that presolve fixed in force counts wherever its column went.
  best[2].obj = 12;
  col[2] = -1;
  val[2] = SCEN_ALWAYS;
  s->store->cutoff.store(1e100);
  ASSERT_EQ(mipscencutoff(s, &wc), 0);
  EXPECT_EQ(s->store->cutoff.load(), 12);
  s->scen = nullptr;
  s->store->scencount = 0;
  s->store->scen = nullptr;
  s->store->scencutoff = nullptr;
}

// Row classes: a binary cardinality row counts, continuous rows do not.
TEST_F(MipQuery, RowClasses) {
  mipsearch *cardinality = setupsearch(cover());
  ASSERT_NE(cardinality, nullptr);
  EXPECT_EQ(miphasrowclass(cardinality), 1);
  miptest::mipdef d;
  d.addcol(1, 0, 5, 'C');
  d.addcol(1, 0, 5, 'C');
  d.rows.push_back({{{0, 1.5}, {1, 2.5}}, '>', 3});
  mipsearch *continuous = setupsearch(d);
  ASSERT_NE(continuous, nullptr);
  EXPECT_EQ(miphasrowclass(continuous), 0);
  EXPECT_EQ(miphasrowclass(nullptr), 0);
}

// A node's bound arrays: its own when it has them, else the search domain's.
TEST_F(MipQuery, NodeBoundArrays) {
  mipsearch *s = setupsearch(cover());
  ASSERT_NE(s, nullptr);
  mipnodedata data{};
  data.search = s;
  mipnode node{};
  node.data = &data;
  EXPECT_EQ(nodelbarr(&node), mipcurlb(s));
  EXPECT_EQ(nodeubarr(&node), mipcurub(s));
  double own[8] = {0, 0, 1, 0, 1, 1, 1, 0};
  data.localbds = own;
  data.localub = own + 4;
  data.nlocal = 4;
  EXPECT_EQ(nodelbarr(&node), own);
  EXPECT_EQ(nodeubarr(&node), own + 4);
}

// Sums over a search and the search it continues after a restart: work and seconds of one
// stopwatch, the search's own reading swapped for another array's, and statistics entries.
TEST_F(MipQuery, SumsOverTheSearchesOfASolve) {
  mipsearch *s = setupsearch(cover());
  mipsearch *before = setupsearch(cover());
  ASSERT_NE(s, nullptr);
  ASSERT_NE(before, nullptr);
  for (mipsearch *t : {s, before}) {
    for (int k = 0; k < MIPSW_COUNT; ++k) swinit(&t->ctr.watch[k], 0);
  }
  swset(&s->ctr.watch[26], 0, 100);
  s->ctr.watch[26].seconds = 1.5;
  swset(&before->ctr.watch[26], 0, 30);
  before->ctr.watch[26].seconds = 0.25;
  swset(&s->ctr.watch[41 + 3], 0, 7);
  s->ctr.watch[44].seconds = 2;
  for (mipsearch *t : {s, before}) t->ctr.lpresiduals = miplpresiduals{};
  s->ctr.lpresiduals.primalmax = 1e-7;
  s->ctr.lpresiduals.primalcount[1] = 3;
  s->ctr.lpresiduals.dualcount[3] = 2;
  before->ctr.lpresiduals.primalcount[1] = 4;
  before->ctr.lpresiduals.primalsum = 0.5;
  s->restartfrom = before;
  EXPECT_DOUBLE_EQ(mipsumtimer24(s, 2, &wc), 130);
  EXPECT_DOUBLE_EQ(mipsumtimersecs(s, 26, &wc), 1.75);
  double secs = 0, wk = 0;
  mipsumtimerpair(s, &secs, &wk, 41, 3, &wc);
  EXPECT_DOUBLE_EQ(secs, 2);
  EXPECT_DOUBLE_EQ(wk, 7);
  std::vector<stopwatch> other(MIPSW_COUNT);
  for (auto &w : other) swinit(&w, 0);
  swset(&other[26], 0, 5);
  EXPECT_DOUBLE_EQ(mipsumtimerswap(s, other.data(), 26, &wc), 35);
  EXPECT_DOUBLE_EQ(mipsumstat(s, 2), 1e-7);
  EXPECT_DOUBLE_EQ(mipsumstat(s, 31), 0.5);
  EXPECT_DOUBLE_EQ(mipsumstat(s, 33), 7);
  EXPECT_DOUBLE_EQ(mipsumstat(s, 40), 2);
  EXPECT_DOUBLE_EQ(mipsumstat(s, 5), 0);
  s->restartfrom = nullptr;
  EXPECT_DOUBLE_EQ(mipsumtimer24(s, 2, &wc), 100);
}

// Vectors and bounds between the model and the search: a point of the model crushes into a point
// of the presolved problem; a start that gives two of four values is completed to a feasible
// point that keeps them.
TEST_F(MipQuery, MapsBetweenTheModelAndTheSearch) {
  miptest::mipdef d;
  for (int j = 0; j < 6; ++j) d.addcol(j % 3 + 1, 0, 3, 'I');
  d.addcol(5, 1, 1, 'I');  // fixed
  d.rows.push_back({{{0, 2}, {1, 3}, {2, 1}, {3, 4}, {6, 1}}, '>', 7.5});
  d.rows.push_back({{{2, 5}, {3, 2}, {4, 3}, {5, 1}, {6, 2}}, '>', 9.5});
  d.rows.push_back({{{0, 1}, {1, 1}, {4, 1}, {5, 1}}, '<', 5});
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 1), 0);
  // Without dual reductions every feasible point has its image in the presolved problem.
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  ASSERT_NE(m->presolved, nullptr);
  mipsearch *s = m->presolved->search;
  ASSERT_NE(s, nullptr);
  const auto points = miptest::feasiblepoints(d);
  ASSERT_FALSE(points.empty());
  const int32_t n = s->prob.n;
  std::vector<double> y(static_cast<size_t>(n)), z(static_cast<size_t>(n));
  for (const auto &p : points) {
    int fail = 1;
    ASSERT_EQ(mipcrushx(s, p.data(), y.data(), z.data(), &fail, &wc), 0);
    ASSERT_EQ(fail, 0);
    double vio = 0, intvio = 0;
    mipprobviol(s->prob, y.data(), &vio, &intvio);
    EXPECT_LE(vio, 1e-9);
    EXPECT_LE(intvio, 1e-9);
    EXPECT_EQ(y, z);
  }
  std::vector<double> lo(static_cast<size_t>(n)), up(static_cast<size_t>(n));
  ASSERT_EQ(mipuncrushbds(s, mipcurlb(s), mipcurub(s), lo.data(), up.data()), 0);
  EXPECT_TRUE(std::equal(lo.begin(), lo.end(), mipcurlb(s)));
  EXPECT_TRUE(std::equal(up.begin(), up.end(), mipcurub(s)));

  // Starts in the search's own columns that give their first values: completed to a feasible
  // point that keeps them, unless the values given admit none.
  mipsearch *t = setupsearch(cover());
  ASSERT_NE(t, nullptr);
  struct scase {
    std::vector<double> given;
    int complete;
  } cases[] = {{{0, 1}, 1}, {{0, 0}, 1}, {{1, 1, 0, 0}, 1}, {{0, 0, 0, 1}, 0}};
  for (const scase &c : cases) {
    const auto given = static_cast<int32_t>(c.given.size());
    std::vector<double> out(4, -7);
    int incomplete = 1;
    ASSERT_EQ(mipcrushstart(t, c.given.data(), given, out.data(), &incomplete, &wc), 0);
    EXPECT_EQ(incomplete, c.complete != 0 ? 0 : 1);
    for (int32_t j = 0; j < given; ++j) EXPECT_EQ(out[j], c.given[static_cast<size_t>(j)]);
    if (c.complete != 0) {
      EXPECT_GE(out[0] + out[1] + out[2] + out[3], 2 - 1e-9);
    } else {
      for (int32_t j = given; j < 4; ++j) EXPECT_EQ(out[j], 1e101);
    }
  }
}

// Snapping a point into bounds and integrality, and the disjointness check of column lists.
TEST_F(MipQuery, SnapAndDisjointness) {
  miptest::mipdef d;
  d.addcol(1, 0, 4, 'I');
  d.addcol(1.5, -2, 5, 'C');
  d.addcol(1, 1, 3, 'I');
  d.addcol(0.7, -4, -1, 'C');
  // Fractional coefficients: the continuous columns stay continuous in the search.
  d.rows.push_back({{{0, 1}, {1, 1.5}, {2, 1}, {3, 0.7}}, '<', 100});
  // Without the implied-integer step the continuous columns stay continuous.
  mipsearch *s = setupsearch(d, "ZELV_PAR_IMPLIEDINT", 0);
  ASSERT_NE(s, nullptr);
  const double lb[4] = {0, -2, 1, -4}, ub[4] = {4, 5, 3, -1};
  struct pcase {
    std::vector<double> x;
    std::vector<double> want;
    int32_t changed;
  } cases[] = {
      {{1e101, 1e101, 1e101, 1e101}, {0, 0, 1, -1}, 4},
      {{2.4, 0.3, 2.000001, -1.0000005}, {2, 0.3, 2.000001, -1.0000005}, 1},
      {{-0.00002, 5.000002, 3.6, -5}, {0, 5, 3, -4}, 4},
      {{4.000009, -2.0000009, 1.5, -3}, {4.000009, -2.0000009, 2, -3}, 1},
  };
  for (const pcase &c : cases) {
    std::vector<double> x = c.x;
    int32_t changed = -1;
    mipsnappoint(s, x.data(), lb, ub, &changed);
    EXPECT_EQ(x, c.want);
    EXPECT_EQ(changed, c.changed);
  }
  // Work: 2 per column listed, 3 per pair examined, and n + 3m for the clearing.
  struct dcase {
    std::vector<int32_t> cols;
    std::vector<int32_t> first;
    std::vector<int32_t> second;
    int32_t flag;
    double units;
  } dcases[] = {
      {{0, 3}, {1, 4}, {2, 5}, 1, 18}, {{0, 3}, {1, 4}, {2, 3}, 0, 18},
      {{0}, {1, 4}, {2, 1}, 0, 15},    {{}, {}, {}, 1, 0},
      {{0, 0}, {}, {}, 0, 6},          {{}, {2}, {2}, 0, 6},
  };
  std::vector<char> marks(8, 0);
  for (const dcase &c : dcases) {
    int32_t flag = 0;
    workctr w;
    workctrinit(&w, 0);
    const auto n = static_cast<int32_t>(c.cols.size());
    const auto m = static_cast<int32_t>(c.first.size());
    mipdisjointcheck(n, c.cols.data(), m, c.first.data(), c.second.data(), marks.data(), &flag, &w);
    EXPECT_EQ(flag, c.flag);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), 1), 0);
    EXPECT_DOUBLE_EQ(w.work, c.units * w.rate);
  }
}

// The idle charge: worker records left out of the count come back into it, with their share of
// the run on stopwatch 25 and in the thread count; a model with 20000 nonzeros or more is left.
TEST_F(MipQuery, IdleWorkerCharge) {
  mipsearch *s = setupsearch(cover());
  ASSERT_NE(s, nullptr);
  swinit(&s->ctr.watch[MIPSW_IDLECHARGE], 0);
  const int32_t threads = s->threads;
  const double total = mipsumtimer(s, -1, &wc);
  s->workerrecs = 3;
  s->workercount = 1;
  const int64_t nz = s->model->data->numnzs;
  s->model->data->numnzs = 20000;
  mipchargeidle(s, &wc);
  EXPECT_EQ(s->workercount, 1);
  s->model->data->numnzs = nz;
  mipchargeidle(s, &wc);
  EXPECT_EQ(s->workercount, 3);
  EXPECT_EQ(s->threads, threads + 2);
  EXPECT_DOUBLE_EQ(s->ctr.watch[MIPSW_IDLECHARGE].work, 2 * total);
  s->workerrecs = 1;
  s->workercount = 1;
}

// The search's model over its domain: bounds as the domain holds them, rows the domain holds
// tight as equations, with every column continuous when asked; the model itself stays.
TEST_F(MipQuery, DomainModelWriter) {
  miptest::mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(2, 0, 1, 'B');
  d.addcol(1, 0, 8, 'I');
  d.rows.push_back({{{0, 1}, {1, 1}}, '>', 2});  // forces both binaries to 1
  d.rows.push_back({{{0, 1}, {2, 1}}, '<', 6});
  mipsearch *s = setupsearch(d);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(mipdominfeas(s), 0);
  // The first row's slack held at 0 (its activity can only be 2).
  s->domain->dom->ub[3] = 0.0;
  const std::vector<double> lb0(s->model->data->lb, s->model->data->lb + 3);
  const std::vector<double> ub0(s->model->data->ub, s->model->data->ub + 3);
  const std::string dir = ::testing::TempDir();
  for (int allcontinuous : {0, 1}) {
    SCOPED_TRACE(allcontinuous);
    const std::string path = dir + "/domainmodel" + std::to_string(allcontinuous) + ".lp";
    ASSERT_EQ(mipwritedomainmodel(s, path.c_str(), allcontinuous), 0);
    ZLVmodel *back = nullptr;
    ASSERT_EQ(ZLVreadmodel(env, path.c_str(), &back), 0);
    models.push_back(back);
    std::vector<double> lb(3), ub(3);
    std::vector<char> vt(3), sense(2);
    ASSERT_EQ(ZLVgetdblattrarray(back, "LB", 0, 3, lb.data()), 0);
    ASSERT_EQ(ZLVgetdblattrarray(back, "UB", 0, 3, ub.data()), 0);
    ASSERT_EQ(ZLVgetcharattrarray(back, "VType", 0, 3, vt.data()), 0);
    ASSERT_EQ(ZLVgetcharattrarray(back, "Sense", 0, 2, sense.data()), 0);
    for (int j = 0; j < 3; ++j) {
      EXPECT_EQ(lb[j], mipcurlb(s)[j]);
      EXPECT_EQ(ub[j], mipcurub(s)[j]);
      EXPECT_EQ(vt[j], allcontinuous != 0 ? 'C' : d.vtype[static_cast<size_t>(j)]);
    }
    EXPECT_EQ(lb[0], 1);
    EXPECT_EQ(lb[1], 1);
    EXPECT_EQ(sense[0], '=');
    EXPECT_EQ(sense[1], '<');
    std::filesystem::remove(path);
  }
  EXPECT_EQ(std::vector<double>(s->model->data->lb, s->model->data->lb + 3), lb0);
  EXPECT_EQ(std::vector<double>(s->model->data->ub, s->model->data->ub + 3), ub0);
  EXPECT_EQ(s->model->data->sense[0], '>');
}

}  // namespace
