// Branching candidates of a node LP point: a point whose integer columns are integral only within
// IntFeasTol, where a big coefficient makes the small remainder count in a row (the rounded point
// breaks the row), is branched instead of being taken as a leaf. The optima below come from
// enumerating the integer columns and, for each assignment, every vertex of the continuous part.
// An optimal node LP whose fractional columns can move to a bound over rows without duals is
// solved again from the moved basis: same value, fewer fractional columns.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "env/params/params.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "model/store/mdlrec.h"
#include "model/update/mdlupdate.h"
#include "runtime/workctr.h"

namespace {

class NodeLpCandidates : public miptest::MipEnv {};

struct bigmcase {
  const char *name;
  miptest::mipdef def;
  double optimum;
};

std::vector<bigmcase> bigmcases() {
  std::vector<bigmcase> out;
  {
    // -391593.2 C2 + C6 <= 0: C2 = 1e-5 opens C6 up to its bound at a cost the LP hardly sees.
    miptest::mipdef d;
    d.obj = {1, 1, 3, -2, 3.27, -0.37, -3.26};
    d.lb = {0, -1, 0, 0, -1.51, -1.75, -0.19};
    d.ub = {1, 0, 1, 1, 1.66, 2.88, 4.62};
    d.vtype = "BIBBCCC";
    d.rows = {miptest::row{{{0, 0.2}, {3, -1.5}, {6, 0.3}}, '<', 1.33},
              miptest::row{{{2, -3}, {5, -0.6}, {6, -0.7}}, '<', -1.45},
              miptest::row{{{1, -2.9}, {3, 1.5}, {5, -3.6}, {6, 1}}, '<', 2.93},
              miptest::row{{{3, 2.8}, {6, 2.8}}, '<', 8.64},
              miptest::row{{{2, -391593.2}, {6, 1}}, '<', 0}};
    out.push_back({"switch on a continuous column", d, -14.062728571428572});
  }
  {
    miptest::mipdef d;
    d.obj = {1, 3, 1, -3.57, 2.27, 0.97};
    d.lb = {-1, -1, 0, -2.92, -0.12, -3};
    d.ub = {0, 0, 1, 2.31, 1.02, 485477.5};
    d.vtype = "IIBCCC";
    d.rows = {miptest::row{{{0, -1.9}, {2, 3.2}, {3, 2.5}, {4, -1.8}, {5, -1.7}}, '<', -0.45},
              miptest::row{{{0, 0.4}, {1, 0.2}}, '<', 0.93},
              miptest::row{{{1, 0.4}, {2, 1.6}, {3, 2}, {4, 1.1}}, '<', 4.3},
              miptest::row{{{2, -485477.5}, {5, 1}}, '<', 0}};
    out.push_back({"switch with the big bound", d, -3.530449411764705});
  }
  return out;
}

TEST_F(NodeLpCandidates, PointIntegralOnlyWithinToleranceIsBranched) {
  for (const bigmcase &c : bigmcases()) {
    for (int presolve : {-1, 0}) {
      for (int threads : {1, 2, 4}) {
        const int focus = threads == 2 ? 1 : 0;
        const int tight = threads == 4 ? 1 : 0;
        SCOPED_TRACE(std::string(c.name) + " presolve " + std::to_string(presolve) + " threads " +
                     std::to_string(threads) + " IntegralityFocus " + std::to_string(focus) +
                     " ZELV_PAR_TIGHTENSIMPLEXTOL " + std::to_string(tight));
        ZLVmodel *m = build(c.def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "IntegralityFocus", focus), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_TIGHTENSIMPLEXTOL", tight), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
        EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), c.optimum, 1e-6);
        // The reported bound is proven: it does not lie above the optimum.
        EXPECT_LE(miptest::dblattr(m, "ObjBound"), c.optimum + 1e-6);
        const std::vector<double> x = miptest::solution(m);
        double intvio = 0;
        EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
      }
    }
  }
}

// The columns a point holds only by its tolerances: y integral within IntFeasTol, 0.7 c = 1000 y
// - d in a row of each sense (not 1000 y - c: the setup would find c implied integer). A row the
// rounded point breaks (beyond ZELV_PAR_TRICKLETOL) while x keeps it lists y; rows x already
// breaks, columns at their bounds and columns listed already do not.
TEST_F(NodeLpCandidates, RowsThatOnlyToleranceKeepListTheirColumns) {
  const struct {
    const char *what;
    char sense;
    double y, d;  // the row's activity at x is d
    double yub;
    int32_t preset;  // a column listed before, -1 none
    std::vector<int32_t> expect;
  } cases[] = {
      {"rounding up breaks 0.7 c >= 1000 y", '<', 2.99999, 0, 10, -1, {0}},
      {"rounding down keeps it", '<', 3.00001, 0, 10, -1, {}},
      {"an equation breaks either way", '=', 3.00001, 0, 10, -1, {0}},
      {"a row x breaks already", '<', 2.99999, 0.09, 10, -1, {}},
      {"y at its upper bound", '<', 2.99999, 0, 2.99999, -1, {}},
      {"y listed before", '<', 2.99999, 0, 10, 0, {0}},
      {"an integral point", '<', 3, 0, 10, -1, {}},
  };
  using namespace zelvon;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef def;
    def.obj = {1, 0, 1};
    def.lb = {0, 0, 0};
    def.ub = {10, 10, 1e6};
    def.vtype = "IIC";
    def.rows = {miptest::row{{{0, 1000.0}, {2, -0.7}}, c.sense, 0.0},
                miptest::row{{{0, 1.0}, {1, 1.0}}, '<', 20.0}};
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_EQ(s->prob.n, 3);
    ASSERT_EQ(s->prob.vtype[2], 'C');
    const std::vector<double> x = {c.y, 1e-6, (1000.0 * c.y - c.d) / 0.7};
    const std::vector<double> lb = {0, 0, 0};
    const std::vector<double> ub = {c.yub, 10, 1e6};
    std::vector<int32_t> list(3, -1);
    int32_t count = 0;
    if (c.preset >= 0) list[static_cast<size_t>(count++)] = c.preset;
    ASSERT_EQ(miptricklecands(s, x.data(), lb.data(), ub.data(), &count, list.data(), &wc), 0);
    EXPECT_EQ(std::vector<int32_t>(list.begin(), list.begin() + count), c.expect);
    mipfree(ZLVgetenv(m), &s);
  }
}

// Every column bounded, a MIP start at the optimum: the start's cutoff fixes the presolved
// relaxation's columns so that its point misses FeasibilityTol only on the unscaled model (the
// LP ends Sub-optimal without an iteration). The search solves it unscaled, and such an LP
// never reads as infeasible or unbounded.
TEST_F(NodeLpCandidates, SubOptimalRootLpIsSolvedUnscaled) {
  miptest::mipdef d;
  d.obj = {3, 4, 4, -2, 6, 6, -3, 6};
  d.lb = {0, 0, 0, -2, -5, -5, 0, 0};
  d.ub = {4, 4, 2, 2, -4, -3, 10, 10};
  d.vtype = "IICCICII";
  d.rows = {miptest::row{{{0, -1}, {1, 2}, {3, 3}, {6, 1}}, '<', 11.93},
            miptest::row{{{1, 3}, {2, -2}, {3, 2}, {4, 1}, {5, 3}, {7, 2}}, '<', 2.56},
            miptest::row{{{0, 1}, {2, 5}, {3, 2}, {4, 1}, {5, 3}, {6, 1}}, '<', 17.99},
            miptest::row{{{6, 1}, {7, 3}}, '<', 29.2}};
  const double optimum = -91.28666666666666;
  std::vector<double> start = {0, 0, 0, 1.93 / 3, -5, -5, 10, 0};
  for (int withstart : {1, 0}) {
    SCOPED_TRACE("start " + std::to_string(withstart));
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
    if (withstart != 0) {
      ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, 8, start.data()), 0);
    }
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), optimum, 1e-6);
    double intvio = 0;
    EXPECT_LE(miptest::violation(m, miptest::solution(m), &intvio), 1e-6);
  }
}

}  // namespace

namespace {

using namespace zelvon;

class NodeLpShift : public miptest::MipEnv {};

// What the first solve of the node LP left: its value and point.
struct firstsolve {
  int status = -1;
  double value = 0;
  double iters = 0;
  std::vector<double> x;
};

void takefirst(ZLVmodel *lp, int status, void *data) {
  auto *f = static_cast<firstsolve *>(data);
  f->status = status;
  if (status != ZLV_OPTIMAL) return;
  f->value = lp->lpinfo->objval;
  f->iters = std::max(0.0, lp->lpinfo->itercount);
  f->x.resize(static_cast<size_t>(lp->data->numvars));
  ASSERT_EQ(spxgetxsel(lp, 0, lp->data->numvars, nullptr, f->x.data()), 0);
}

int fractional(const std::string &vtype, const double *x) {
  int c = 0;
  for (size_t j = 0; j < vtype.size(); ++j)
    c += vtype[j] != 'C' && std::fabs(x[j] - std::round(x[j])) > 1e-5 ? 1 : 0;
  return c;
}

// A random model whose objective rests on a few continuous columns bounded by sums of
// integer columns without costs: its LP optima are degenerate in the integer columns. With
// equalities set every row is one, and no column may move.
miptest::mipdef degenerate(std::mt19937 &rng, int nint, int ncont, int nrows, bool equalities) {
  std::uniform_int_distribution<int> coef(1, 3);
  std::uniform_int_distribution<int> pick(0, 2);
  std::uniform_real_distribution<double> frac(0.2, 0.8);
  miptest::mipdef d;
  for (int j = 0; j < nint; ++j) {
    d.obj.push_back(0.0);
    d.lb.push_back(0.0);
    d.ub.push_back(1.0 + pick(rng));
    d.vtype.push_back('I');
  }
  for (int j = 0; j < ncont; ++j) {
    d.obj.push_back(-1.0 - pick(rng));
    d.lb.push_back(0.0);
    d.ub.push_back(coef(rng) + frac(rng));
    d.vtype.push_back('C');
  }
  for (int i = 0; i < nrows; ++i) {
    miptest::row r{{}, equalities || pick(rng) == 0 ? '=' : '<', 0.0};
    for (int j = 0; j < nint; ++j) {
      if (pick(rng) != 0) r.terms.push_back({j, -static_cast<double>(coef(rng))});
    }
    r.terms.push_back({nint + i % ncont, 1.0});
    r.rhs = pick(rng) == 0 ? frac(rng) : 0.0;
    d.rows.push_back(r);
  }
  return d;
}

TEST_F(NodeLpShift, MovesKeepTheValueAndLeaveFewerFractionalColumns) {
  std::mt19937 rng(9241);
  int fewer = 0;
  int fractionalfirst = 0;
  for (int trial = 0; trial < 80; ++trial) {
    SCOPED_TRACE(trial);
    const bool equalities = trial >= 60;
    miptest::mipdef def = degenerate(rng, 4 + trial % 5, 1 + trial % 3, 2 + trial % 4, equalities);
    // y = x0 + x1 <= 1.5 over two integer columns in [0, 1]: one of them stays at 0.5, and the
    // equality's dual is 0.
    if (trial == 79) {
      def = miptest::mipdef{};
      def.obj = {0, 0, -1};
      def.lb = {0, 0, 0};
      def.ub = {1, 1, 1.5};
      def.vtype = "IIC";
      def.rows = {miptest::row{{{0, -1.0}, {1, -1.0}, {2, 1.0}}, '=', 0.0}};
    }
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
    firstsolve first;
    nodelpsetobserver(takefirst, &first);
    const int rc = mipsolvenodelp(node, ctx, mipcurlb(s), mipcurub(s), 0, &wc);
    nodelpsetobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    const nodelpinfo *info = node->data->lp;
    if (first.status == ZLV_OPTIMAL) {
      ASSERT_EQ(info->status, ZLV_OPTIMAL);
      EXPECT_NEAR(info->objval, first.value, 1e-9);
      const int before = fractional(def.vtype, first.x.data());
      const int after = fractional(def.vtype, info->x);
      EXPECT_LE(after, before);
      // Nothing moves over equalities: the node LP is not solved again.
      if (equalities) {
        EXPECT_EQ(info->iters, first.iters);
        for (size_t j = 0; j < first.x.size(); ++j) EXPECT_EQ(info->x[j], first.x[j]) << j;
      }
      fractionalfirst += before > 0 ? 1 : 0;
      fewer += after < before ? 1 : 0;
      double vio = 0, intvio = 0;
      mipprobviol(s->prob, info->x, &vio, &intvio);
      EXPECT_LE(vio, 1e-6);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    nodelpctxfree(env, &ctx);
    mipfree(env, &s);
  }
  EXPECT_GT(fractionalfirst, 10);
  EXPECT_GT(fewer, 10);
}

// A node LP call runs under the node LP stopwatch in place of the phase around it (here the
// tree's), and the shift of its fractional column inside it runs in the node LP stopwatch's
// place: the work phases cover the call's work once, with one tick more per interval (two of
// the tree, two of the node LP around the shift, one of the shift), and the tree keeps only its
// own two empty intervals. min -2 x0 - x1 - 2 x2 - x3 over binaries with 3 x0 + 3 x1 <= 4 and
// 3 x2 + 3 x3 <= 4 leaves x1 and x3 at 1/3, so the shift is tried.
TEST_F(NodeLpShift, CallRunsUnderTheNodeLpStopwatch) {
  miptest::mipdef def;
  def.obj = {-2, -1, -2, -1};
  def.vtype = "BBBB";
  def.rows.push_back({{{0, 3.0}, {1, 3.0}}, '<', 4.0});
  def.rows.push_back({{{2, 3.0}, {3, 3.0}}, '<', 4.0});
  ZLVmodel *m = build(def);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  nodelpctx *ctx = nullptr;
  ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
  mipnode *node = nullptr;
  ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
  stopwatch *sw = s->ctr.watch;
  for (int32_t k = 0; k < MIPSW_WORKPHASES; ++k) sw[k].work = 0;
  swresume(&sw[MIPSW_TREE], &wc.work);
  const double before = wc.work;
  ASSERT_EQ(mipsolvenodelp(node, ctx, mipcurlb(s), mipcurub(s), 0, &wc), 0);
  const double elapsed = wc.work - before;
  EXPECT_EQ(sw[MIPSW_TREE].running, 1);
  EXPECT_EQ(sw[MIPSW_NODELP].running, 0);
  swstopat(&sw[MIPSW_TREE], &wc.work);
  ASSERT_EQ(node->data->lp->status, ZLV_OPTIMAL);
  EXPECT_NEAR(node->data->lp->objval, -14.0 / 3, 1e-9);
  EXPECT_EQ(node->data->lp->ncand[0], 2);
  EXPECT_GT(elapsed, 0);
  EXPECT_EQ(sw[MIPSW_TREE].work, 2);
  EXPECT_GE(sw[MIPSW_SHIFTFRAC].work, 1);
  EXPECT_GT(sw[MIPSW_NODELP].work, 0.5 * elapsed);
  double total = 0;
  for (int32_t k = 0; k < MIPSW_WORKPHASES; ++k) total += sw[k].work;
  EXPECT_EQ(total, elapsed + 5);
  noderelease(env, node, nullptr, NODE_GONE);
  nodelpctxfree(env, &ctx);
  mipfree(env, &s);
}

}  // namespace

namespace {

// Rows whose slack is fixed at zero are equations of the node LP: min x0 + x1 with
// x0 + x1 <= 4 has the value 0, and 4 once the row's slack is fixed, whether the search fixed it
// (the LP is built with the equation) or the node did (the node's LP has it, the next node's
// not).
using namespace zelvon;

class NodeLpSlackFixed : public miptest::MipEnv {};

TEST_F(NodeLpSlackFixed, RowsWithoutSlackRangeAreEquations) {
  miptest::mipdef def;
  def.obj = {1, 1};
  def.lb = {0, 0};
  def.ub = {3, 3};
  def.vtype = "IC";
  def.rows = {miptest::row{{{0, 1.0}, {1, 1.0}}, '<', 4.0}, miptest::row{{{0, 1.0}, {1, -1.0}}, '<', 1.0}};
  const int n = 2;
  struct fixcase {
    const char *name;
    bool global;            // the search's bounds fix the slack of row 0
    std::vector<bool> node;  // per node LP solved in turn: whose bounds fix the slack
  } cases[] = {{"fixed by the search", true, {false}},
               {"fixed at a node", false, {true, false, true}}};
  for (const fixcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (c.global) {
      ASSERT_EQ(propchgbound(s->domain->dom, n + 0, '<', 0.0, &wc), 0);
    }
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    EXPECT_EQ(ctx->lp->data->sense[0], c.global ? '=' : '<');
    EXPECT_EQ(ctx->lp->data->sense[1], '<');
    for (size_t k = 0; k < c.node.size(); ++k) {
      SCOPED_TRACE(k);
      std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n + 2);
      std::vector<double> ub(mipcurub(s), mipcurub(s) + n + 2);
      if (c.node[k]) ub[n + 0] = 0.0;
      mipnode *node = nullptr;
      ASSERT_EQ(nodecreate(nullptr, s, &node), 0);
      ASSERT_EQ(mipsolvenodelp(node, ctx, lb.data(), ub.data(), 0, &wc, ub.data() + n), 0);
      const bool fixed = c.global || c.node[k];
      EXPECT_EQ(ctx->lp->data->sense[0], fixed ? '=' : '<');
      const nodelpinfo *info = node->data->lp;
      ASSERT_EQ(info->status, ZLV_OPTIMAL);
      EXPECT_NEAR(info->objval, fixed ? 4.0 : 0.0, 1e-9);
      noderelease(env, node, nullptr, NODE_GONE);
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &s);
  }
}

}  // namespace

namespace {

// The methods of the node LPs: Method for a cold solve, NodeMethod for a warm one (the automatic
// settings of a small model take the dual simplex); each pair solves the MIPLIB models to their
// optima.
class NodeLpMethods : public miptest::MipEnv {};

TEST_F(NodeLpMethods, MethodAndNodeMethodChooseTheMethods) {
  struct methodcase {
    int method, nodemethod;
    int32_t first, later;
  } cases[] = {{-1, -1, 1, 1}, {0, -1, 0, 1}, {1, 0, 1, 0}, {0, 0, 0, 0}, {2, 2, 2, 2}};
  for (const methodcase &c : cases) {
    SCOPED_TRACE("Method " + std::to_string(c.method) + " NodeMethod " + std::to_string(c.nodemethod));
    miptest::mipdef def;
    def.obj = {-3, -2, -4};
    def.lb = {0, 0, 0};
    def.ub = {4, 4, 4};
    def.vtype = "III";
    def.rows = {miptest::row{{{0, 2.0}, {1, 1.0}, {2, 3.0}}, '<', 7.5}};
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Method", c.method), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", c.nodemethod), 0);
    zelvon::workctr wc;
    zelvon::workctrinit(&wc, 0);
    zelvon::mipsearch *s = nullptr;
    ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
    zelvon::nodelpctx *ctx = nullptr;
    ASSERT_EQ(zelvon::nodelpctxnew(s, &ctx), 0);
    EXPECT_EQ(ctx->firstmethod, c.first);
    EXPECT_EQ(ctx->latermethod, c.later);
    zelvon::nodelpctxfree(env, &ctx);
    zelvon::mipfree(env, &s);
    // min -3 x0 - 2 x1 - 4 x2 with 2 x0 + x1 + 3 x2 <= 7.5 over [0, 4]: x = (0, 4, 1) gives -12.
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, -12);
  }
  const struct {
    const char *name;
    double optimum;
  } models[] = {{"p0033", 3089}, {"stein27", 18}};
  for (const auto &mc : models) {
    if (!miptest::haveshared(mc.name)) continue;
    for (int method : {0, 1}) {
      SCOPED_TRACE(std::string(mc.name) + " Method and NodeMethod " + std::to_string(method));
      ZLVmodel *m = read(mc.name);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", method), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "NodeMethod", method), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, mc.optimum);
    }
  }
}

// The variant of a node LP solve from the statistics of earlier ones: (solves, iterations,
// work) per variant, dual / devex / primal.
TEST_F(NodeLpMethods, StatisticsChooseTheVariant) {
  using zelvon::LPVAR_DEVEX;
  using zelvon::LPVAR_DUAL;
  using zelvon::LPVAR_PRIMAL;
  struct choicecase {
    const char *what;
    zelvon::miplpmethodstats st;
    int method;
    int32_t nodemethod;
    bool atroot;
    int variant, runner;
    double worklimit;
  };
  const double inf = 1e100;
  const choicecase cases[] = {
      {"nine dual solves: the default", {{9, 0, 0}, {900, 0, 0}, {9e7, 0, 0}}, 1, -1, true, LPVAR_DUAL, -1, inf},
      {"19 iterations per solve: the default", {{10, 0, 0}, {190, 0, 0}, {1e7, 0, 0}}, 1, -1, true, LPVAR_DUAL, -1, inf},
      {"primal method: the primal default", {{9, 0, 0}, {900, 0, 0}, {9e7, 0, 0}}, 0, 0, true, LPVAR_PRIMAL, -1, inf},
      {"devex untried scores 0", {{10, 0, 0}, {500, 0, 0}, {1e8, 0, 0}}, 1, -1, true, LPVAR_DEVEX, -1, inf},
      // 20 / 110 for the dual against 1e8 / 60 for devex; the primal is not scored below 100
      // iterations per dual solve.
      {"dual cheaper than devex", {{10, 10, 0}, {500, 500, 0}, {2e8, 1e9, 0}}, 1, -1, true, LPVAR_DUAL, -1, inf},
      {"devex cheaper than the dual", {{10, 10, 0}, {500, 500, 0}, {2e9, 1e8, 0}}, 1, -1, true, LPVAR_DEVEX, -1, inf},
      // Scores equal: the earlier variant.
      {"a tie keeps the dual", {{100, 50, 0}, {5000, 2500, 0}, {2e9, 1e9, 0}}, 1, -1, true, LPVAR_DUAL, -1, inf},
      // The primal untried: a trial limited to twice the cheaper dual variant's work per solve
      // (devex: 1e7 per solve against the dual's 2e7) plus 1e7.
      {"primal trial at the root bound", {{10, 10, 0}, {1000, 1000, 0}, {2e8, 1e8, 0}}, 1, -1, true, LPVAR_PRIMAL, LPVAR_DEVEX, 3e7},
      {"no primal once the bound moved", {{10, 10, 0}, {1000, 1000, 0}, {2e8, 1e8, 0}}, 1, -1, false, LPVAR_DEVEX, -1, inf},
      {"primal again from 3000 iterations", {{10, 10, 0}, {30000, 1000, 0}, {2e8, 1e8, 0}}, 1, -1, false, LPVAR_PRIMAL, LPVAR_DEVEX, 3e7},
      // Devex with nine solves is no runner-up: the dual is, with its own work per solve.
      {"runner-up needs 10 solves", {{10, 9, 0}, {1000, 900, 0}, {2e8, 1e9, 0}}, 1, -1, true, LPVAR_PRIMAL, LPVAR_DUAL, 5e7},
      // The primal's 2e9 / 60 beats the dual's 4e9 / 110 only without its weight of 1.2.
      {"the primal weighed 1.2 times", {{10, 10, 10}, {1000, 1000, 1000}, {4e9, 4e9, 2e9}}, 1, -1, true, LPVAR_DUAL, -1, inf},
      {"NodeMethod 1 scores no primal", {{10, 10, 0}, {1000, 1000, 0}, {2e8, 1e8, 0}}, 1, 1, true, LPVAR_DEVEX, -1, inf},
      {"NodeMethod 0 scores only the primal", {{10, 0, 10}, {1000, 0, 1000}, {2e8, 0, 9e9}}, 0, 0, true, LPVAR_PRIMAL, LPVAR_DUAL, 5e7},
  };
  for (const choicecase &c : cases) {
    SCOPED_TRACE(c.what);
    int variant = -2;
    int runner = -2;
    double worklimit = 0;
    zelvon::miplpmethodchoice(c.st, c.method, c.nodemethod, c.atroot, &variant, &runner, &worklimit);
    EXPECT_EQ(variant, c.variant);
    EXPECT_EQ(runner, c.runner);
    EXPECT_DOUBLE_EQ(worklimit, c.worklimit);
  }
}

// One solve by a variant: devex pricing for that solve only (a warm solve takes the pricing of
// the LP's settings again), and a primal solve stopped by its own work limit, counted twice and
// finished by the dual simplex from where it stopped.
TEST_F(NodeLpMethods, VariantSolvesKeepTheLpSettings) {
  // A knapsack relaxation with a few side rows: max sum (j % 7 + 3) x_j over [0, 1].
  miptest::mipdef def;
  const int n = 40;
  miptest::row cap{{}, '<', 37.5};
  for (int j = 0; j < n; ++j) {
    def.obj.push_back(-(j % 7 + 3.0));
    cap.terms.push_back({j, 2.0 + j % 5});
  }
  def.rows.push_back(cap);
  for (int k = 0; k < 8; ++k) {
    miptest::row r{{}, '<', 2.5};
    for (int j = k; j < n; j += 8) r.terms.push_back({j, 1.0});
    def.rows.push_back(r);
  }
  ZLVmodel *m = build(def);
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *s = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
  zelvon::nodelpctx *ctx = nullptr;
  ASSERT_EQ(zelvon::nodelpctxnew(s, &ctx), 0);
  ZLVmodel *lp = ctx->lp;
  ZLVenv *le = lp->env;
  const auto &st = s->ctr.lpmethods;
  bool cut = true;
  ASSERT_EQ(zelvon::miplpsolvewith(ctx, zelvon::LPVAR_DUAL, nullptr, nullptr, true, 1e100, &cut, &wc), 0);
  ASSERT_EQ(lp->status, ZLV_OPTIMAL);
  EXPECT_FALSE(cut);
  const double optimum = lp->lpinfo->objval;
  EXPECT_EQ(st.solves[0], 1.0);
  // Warm by devex: the work area prices by devex, the LP's setting stays automatic.
  ASSERT_EQ(ZLVsetdblattrelement(lp, "UB", 0, 0.0), 0);
  ASSERT_EQ(zelvon::mdlupdate(lp), 0);
  ASSERT_EQ(zelvon::miplpsolvewith(ctx, zelvon::LPVAR_DEVEX, nullptr, nullptr, true, 1e100, &cut, &wc), 0);
  ASSERT_EQ(lp->status, ZLV_OPTIMAL);
  EXPECT_EQ(le->par[zelvon::P_SimplexPricing].i, -1);
  ASSERT_NE(lp->lpwork, nullptr);
  EXPECT_EQ(lp->lpwork->pricing, 2);
  EXPECT_EQ(lp->lpwork->pricerule, 2);
  EXPECT_EQ(st.solves[1], 1.0);
  ASSERT_EQ(ZLVsetdblattrelement(lp, "UB", 0, 1.0), 0);
  ASSERT_EQ(zelvon::mdlupdate(lp), 0);
  ASSERT_EQ(zelvon::miplpsolvewith(ctx, zelvon::LPVAR_DUAL, nullptr, nullptr, false, 1e100, &cut, &wc), 0);
  ASSERT_EQ(lp->status, ZLV_OPTIMAL);
  EXPECT_NEAR(lp->lpinfo->objval, optimum, 1e-9);
  EXPECT_EQ(lp->lpwork->pricing, -1);
  EXPECT_NE(lp->lpwork->pricerule, 2);
  EXPECT_EQ(st.solves[0], 1.0);
  // A cold primal solve with a work limit of one tick stops at its first check.
  zelvon::mdlfreelpwork(&lp->lpwork);
  const double w0 = wc.work;
  ASSERT_EQ(zelvon::miplpsolvewith(ctx, zelvon::LPVAR_PRIMAL, nullptr, nullptr, true, 1.0, &cut, &wc), 0);
  EXPECT_EQ(lp->status, ZLV_TIME_LIMIT);
  EXPECT_TRUE(cut);
  EXPECT_EQ(st.solves[2], 1.0);
  EXPECT_DOUBLE_EQ(st.work[2], 2.0 * (wc.work - w0));
  EXPECT_EQ(le->par[zelvon::P_ZELV_PAR_VTIMELIMIT].d, 1e100);
  ASSERT_EQ(zelvon::miplpsolvewith(ctx, zelvon::LPVAR_DUAL, nullptr, nullptr, false, 1e100, &cut, &wc), 0);
  ASSERT_EQ(lp->status, ZLV_OPTIMAL);
  EXPECT_FALSE(cut);
  EXPECT_NEAR(lp->lpinfo->objval, optimum, 1e-9);
  // A limit the LP had before is its own: stopping there is no cut trial.
  zelvon::mdlfreelpwork(&lp->lpwork);
  le->par[zelvon::P_ZELV_PAR_VTIMELIMIT].d = wc.work;
  ASSERT_EQ(zelvon::miplpsolvewith(ctx, zelvon::LPVAR_PRIMAL, nullptr, nullptr, true, 1e9, &cut, &wc), 0);
  EXPECT_EQ(lp->status, ZLV_TIME_LIMIT);
  EXPECT_FALSE(cut);
  le->par[zelvon::P_ZELV_PAR_VTIMELIMIT].d = 1e100;
  zelvon::nodelpctxfree(env, &ctx);
  zelvon::mipfree(env, &s);
}

// Models whose node LPs take enough dual iterations for the choice to try devex pricing and the
// primal simplex reach their optima, with one thread and in the parallel tree.
TEST_F(NodeLpMethods, ChosenVariantsReachTheOptima) {
  const struct {
    const char *name;
    double optimum;
  } models[] = {{"p0201", 7615}, {"pp08a", 7350}};
  double tried = 0.0;
  bool ran = false;
  for (const auto &mc : models) {
    if (!miptest::haveshared(mc.name)) continue;
    ran = true;
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(mc.name) + " threads " + std::to_string(threads));
      ZLVmodel *m = read(mc.name);
      ASSERT_NE(m, nullptr);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", threads), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, mc.optimum);
      ASSERT_NE(m->presolved, nullptr);
      const zelvon::mipsearch *s = m->presolved->search;
      ASSERT_NE(s, nullptr);
      const zelvon::miplpmethodstats &st = s->ctr.lpmethods;
      tried += st.solves[1] + st.solves[2];
    }
  }
  if (!ran) GTEST_SKIP() << "the shared model sets are absent";
  EXPECT_GT(tried, 0.0);
}

// Node LPs by the barrier, PDHG and the concurrent optimizers (warm root LPs of the cut loop
// under NodeMethod 4 and 5 with two threads). An interior solve leaves no basis unless its
// crossover ran: the node's read-out, basis packing, strong branching and the dives must go on
// without one. Seeded knapsacks (optimum by enumeration) with the tree forced open, and a
// knapsack turned into a feasibility model: no objective, a row asking for the enumerated best
// value, so that only the optimal points are feasible.
TEST_F(NodeLpMethods, InteriorAndConcurrentNodeLpsReachTheOptima) {
  const struct nodecase {
    const char *name;
    int method, nodemethod, threads, crossover;
  } cases[] = {
      {"barrier nodes", -1, 2, 1, -1},
      {"barrier nodes without crossover", -1, 2, 1, 0},
      {"barrier root and nodes", 2, 2, 2, -1},
      {"PDHG nodes", -1, 6, 1, -1},
      {"PDHG root and nodes without crossover", 6, 6, 1, 0},
      {"PDHG nodes without crossover", -1, 6, 1, 0},
      {"concurrent warm root LPs", -1, 4, 2, -1},
      {"deterministic concurrent simplex warm root LPs", -1, 5, 2, -1},
      {"concurrent root and barrier nodes", 4, 2, 2, -1},
  };
  for (unsigned seed : {3u, 11u}) {
    double best = 0.0;
    const miptest::mipdef def = miptest::knapsacks(seed, 16, -1, &best);
    miptest::mipdef feas = def;
    miptest::row want{{}, '>', best};
    for (size_t j = 0; j < def.obj.size(); ++j) {
      want.terms.push_back({static_cast<int>(j), def.obj[j]});
      feas.obj[j] = 0.0;
    }
    feas.rows.push_back(want);
    for (const nodecase &c : cases) {
      for (bool feasibility : {false, true}) {
        SCOPED_TRACE(std::string(c.name) + " seed " + std::to_string(seed) +
                     (feasibility ? " feasibility" : ""));
        ZLVmodel *m = build(feasibility ? feas : def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Method", c.method), 0);
        ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", c.nodemethod), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", c.threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Crossover", c.crossover), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVoptimize(m), 0);
        miptest::expectoptimal(m, feasibility ? 0.0 : best);
        if (feasibility) {
          const std::vector<double> x = miptest::solution(m);
          double value = 0.0;
          for (size_t j = 0; j < x.size(); ++j) value += def.obj[j] * x[j];
          EXPECT_NEAR(value, best, 1e-6);
        }
      }
    }
  }
}

// A few MIPLIB models at their known optima with barrier, PDHG and concurrent node LPs.
TEST_F(NodeLpMethods, InteriorAndConcurrentNodeLpsSolveMiplibModels) {
  const struct {
    const char *name;
    double optimum;
  } models[] = {{"p0033", 3089}, {"stein27", 18}, {"misc03", 3360}};
  bool ran = false;
  for (const auto &mc : models) {
    if (!miptest::haveshared(mc.name)) continue;
    ran = true;
    // Method, NodeMethod, Threads, Crossover.
    const int settings[][4] = {{-1, 2, 1, -1}, {-1, 6, 1, -1}, {-1, 4, 2, -1}, {6, 6, 1, 0}};
    for (const auto &c : settings) {
      SCOPED_TRACE(std::string(mc.name) + " Method " + std::to_string(c[0]) + " NodeMethod " +
                   std::to_string(c[1]) + " Crossover " + std::to_string(c[3]));
      ZLVmodel *m = read(mc.name);
      ASSERT_NE(m, nullptr);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Method", c[0]), 0);
      ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", c[1]), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", c[2]), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Crossover", c[3]), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      miptest::expectoptimal(m, mc.optimum);
    }
  }
  if (!ran) GTEST_SKIP() << "the shared model sets are absent";
}

// ZELV_PAR_TREERESIDUALS samples the residuals of node LP solutions: r = 1 every solve, 0.5 every
// other; the log's block counts the samples by size, and the optimum stays.
class NodeLpResiduals : public miptest::MipEnv {};

TEST_F(NodeLpResiduals, SampledSolvesAreLogged) {
  if (!miptest::haveshared("p0033")) GTEST_SKIP();
  double every = 0.0;
  for (double rate : {0.0, 1.0, 0.5}) {
    SCOPED_TRACE("rate " + std::to_string(rate));
    ZLVmodel *m = read("p0033");
    ASSERT_NE(m, nullptr);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_TREERESIDUALS", rate), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    miptest::expectoptimal(m, 3089);
    double count = -1.0;
    double sides[2] = {0.0, 0.0};
    double small[2] = {0.0, 0.0};
    bool header = false;
    for (const std::string &l : log.lines) {
      double v = 0.0;
      if (std::sscanf(l.c_str(), "NodeLP residual statistics based on %lf evaluations:", &v) == 1) {
        count = v;
        header = l == "NodeLP residual statistics based on " + std::to_string(static_cast<int>(v)) +
                          " evaluations:\n";
      }
      for (int side = 0; side < 2; ++side) {
        const char *name = side == 0 ? "primal" : "dual";
        for (const char *kind : {"good ", "OK   ", "bad  ", "other"}) {
          const std::string head = std::string("  Number of ") + kind + " " + name + " residuals: ";
          if (l.rfind(head, 0) == 0) {
            v = std::stod(l.substr(head.size()));
            sides[side] += v;
            if (kind[0] == 'g' || kind[0] == 'O') small[side] += v;
          }
        }
      }
    }
    if (rate == 0.0) {
      EXPECT_EQ(count, -1.0);
      continue;
    }
    ASSERT_GT(count, 0.0);
    EXPECT_TRUE(header);
    EXPECT_EQ(sides[0], count);
    EXPECT_EQ(sides[1], count);
    // A small model's node LPs meet the tolerances.
    EXPECT_EQ(small[0], count);
    EXPECT_EQ(small[1], count);
    EXPECT_TRUE(log.contains("  Average primal residual: "));
    EXPECT_TRUE(log.contains("  Maximum dual residual: "));
    if (rate == 1.0) {
      every = count;
    } else {
      EXPECT_NEAR(count, std::floor(0.5 * every + 0.5), 1.0);
    }
  }
}

}  // namespace

namespace {

using namespace zelvon;

// The status of a node LP in the search's view, with the root outcome it leaves: value,
// cutoff 10, the LP's own cutoff 10.001, the gap cutoff the solve stopped at (1e101 none).
TEST(NodeLpReadStatus, RulesTable) {
  const double U = MIP_UNDEF;
  const double N = -MIP_INF;
  struct readcase {
    const char *what;
    int status;
    double value;
    double cutoffused;
    bool isroot, incumbent, special;
    int rootoutcome;
    int want;
    double bound;
    int wantroot;
    bool unbounded;
  };
  const readcase cases[] = {
      {"optimal below the cutoff", ZLV_OPTIMAL, 5, U, false, true, false, ZLV_OPTIMAL, ZLV_OPTIMAL, N, ZLV_OPTIMAL, false},
      {"optimal at the cutoff", ZLV_OPTIMAL, 10, U, false, true, false, ZLV_OPTIMAL, ZLV_CUTOFF, N, ZLV_OPTIMAL, false},
      {"the root's first outcome", ZLV_OPTIMAL, 12, U, true, true, false, -1, ZLV_CUTOFF, N, ZLV_CUTOFF, false},
      {"stopped at the gap cutoff", ZLV_CUTOFF, 9.5, 9.4, true, true, false, -1, ZLV_INTERRUPTED, 9.5, ZLV_INTERRUPTED, false},
      {"the gap cutoff bounds the node", ZLV_CUTOFF, 9.3, 9.4, true, true, false, ZLV_OPTIMAL, ZLV_INTERRUPTED, 9.4, ZLV_OPTIMAL, false},
      {"beyond the LP's own cutoff", ZLV_CUTOFF, 10.5, 9.4, true, true, false, ZLV_OPTIMAL, ZLV_CUTOFF, N, ZLV_OPTIMAL, false},
      {"the LP's own cutoff", ZLV_CUTOFF, 9.5, U, false, true, false, ZLV_OPTIMAL, ZLV_CUTOFF, N, ZLV_OPTIMAL, false},
      {"undecided below a bounded root", ZLV_INF_OR_UNBD, N, U, false, false, false, ZLV_OPTIMAL, ZLV_INFEASIBLE, N, ZLV_OPTIMAL, false},
      {"undecided root after a bounded one", ZLV_INF_OR_UNBD, N, U, true, true, false, ZLV_OPTIMAL, ZLV_INFEASIBLE, N, ZLV_OPTIMAL, false},
      {"undecided root with an incumbent", ZLV_INF_OR_UNBD, N, U, true, true, false, -1, ZLV_UNBOUNDED, N, ZLV_UNBOUNDED, true},
      {"... dropping SOS constraints", ZLV_INF_OR_UNBD, N, U, true, true, true, -1, ZLV_UNBOUNDED, N, ZLV_UNBOUNDED, false},
      {"undecided root dropping SOS constraints", ZLV_INF_OR_UNBD, N, U, true, false, true, -1, ZLV_NUMERIC, N, ZLV_NUMERIC, false},
      {"undecided root", ZLV_INF_OR_UNBD, N, U, true, false, false, -1, ZLV_INF_OR_UNBD, N, ZLV_INF_OR_UNBD, false},
      {"undecided node with an incumbent", ZLV_INF_OR_UNBD, N, U, false, true, false, ZLV_UNBOUNDED, ZLV_INF_OR_UNBD, N, ZLV_UNBOUNDED, false},
      {"unbounded after a bounded root", ZLV_UNBOUNDED, N, U, true, false, false, ZLV_OPTIMAL, ZLV_NUMERIC, N, ZLV_OPTIMAL, false},
      {"unbounded node below a bounded root", ZLV_UNBOUNDED, N, U, false, false, false, ZLV_OPTIMAL, ZLV_NUMERIC, N, ZLV_OPTIMAL, false},
      {"unbounded root", ZLV_UNBOUNDED, N, U, true, false, false, -1, ZLV_UNBOUNDED, N, ZLV_UNBOUNDED, true},
      {"unbounded root after numerical trouble", ZLV_UNBOUNDED, N, U, true, false, false, ZLV_NUMERIC, ZLV_UNBOUNDED, N, ZLV_UNBOUNDED, true},
      {"unbounded node below an unbounded root", ZLV_UNBOUNDED, N, U, false, false, false, ZLV_UNBOUNDED, ZLV_UNBOUNDED, N, ZLV_UNBOUNDED, false},
      {"optimal root after numerical trouble", ZLV_OPTIMAL, 5, U, true, false, false, ZLV_NUMERIC, ZLV_OPTIMAL, N, ZLV_OPTIMAL, false},
      {"infeasible root after numerical trouble", ZLV_INFEASIBLE, N, U, true, false, false, ZLV_NUMERIC, ZLV_INFEASIBLE, N, ZLV_NUMERIC, false},
      {"a limit", ZLV_TIME_LIMIT, N, U, false, true, false, ZLV_OPTIMAL, ZLV_TIME_LIMIT, N, ZLV_OPTIMAL, false},
  };
  for (const readcase &c : cases) {
    SCOPED_TRACE(c.what);
    miplpreadin in{};
    in.status = c.status;
    in.value = c.value;
    in.cutoff = 10.0;
    in.lpcutoff = 10.001;
    in.cutoffused = c.cutoffused;
    in.isroot = c.isroot;
    in.incumbent = c.incumbent;
    in.special = c.special;
    const miplpreadout out = miplpreadrules(in, c.rootoutcome);
    EXPECT_EQ(out.status, c.want);
    EXPECT_EQ(out.bound, c.bound);
    EXPECT_EQ(out.rootoutcome, c.wantroot);
    EXPECT_EQ(out.unbounded, c.unbounded);
  }
}

class NodeLpGapCutoff : public miptest::MipEnv {};

// The root's status observed at its first solve.
void rootstatus(ZLVmodel *, int status, void *data) {
  int *first = static_cast<int *>(data);
  if (*first == -1) *first = status;
}

// A start within MIPGap of the root relaxation: the root LP stops at the value the gap prunes
// at, and the search ends optimal on the start with a bound within the gap of it, never above
// the optimum. Without a gap the root LP is solved to its optimum (off the objective's grid the
// start's cutoff lies just below it, above the relaxation's value). The optimum of the knapsack
// comes from dynamic programming over its integer weights.
TEST_F(NodeLpGapCutoff, RootLpStopsWhereTheGapIsClosed) {
  const int n = 30;
  const int capacity = 61;
  miptest::mipdef def;
  std::vector<int> weight(n);
  std::vector<double> value(n);
  miptest::row cap{{}, '<', static_cast<double>(capacity)};
  for (int j = 0; j < n; ++j) {
    weight[j] = 3 + (7 * j) % 11;
    value[j] = 4 + (5 * j) % 13 + 0.01 * ((3 * j) % 7) + 0.001 * j;
    def.obj.push_back(-value[j]);
    def.lb.push_back(0.0);
    def.ub.push_back(1.0);
    def.vtype.push_back('B');
    cap.terms.push_back({j, static_cast<double>(weight[j])});
  }
  def.rows.push_back(cap);
  // best[j][c]: the most value of items j.. within capacity c.
  std::vector<std::vector<double>> best(n + 1, std::vector<double>(capacity + 1, 0.0));
  for (int j = n - 1; j >= 0; --j) {
    for (int c = 0; c <= capacity; ++c) {
      best[j][c] = best[j + 1][c];
      if (weight[j] <= c) best[j][c] = std::max(best[j][c], value[j] + best[j + 1][c - weight[j]]);
    }
  }
  std::vector<double> start(n, 0.0);
  for (int j = 0, c = capacity; j < n; ++j) {
    if (weight[j] <= c && best[j][c] == value[j] + best[j + 1][c - weight[j]]) {
      start[j] = 1.0;
      c -= weight[j];
    }
  }
  const double optimum = -best[0][capacity];
  for (double gap : {0.5, 0.0}) {
    SCOPED_TRACE("MIPGap " + std::to_string(gap));
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", gap), 0);
    ASSERT_EQ(ZLVsetdblattrarray(m, "Start", 0, n, start.data()), 0);
    int first = -1;
    nodelpsetobserver(rootstatus, &first);
    const int rc = ZLVoptimize(m);
    nodelpsetobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    EXPECT_NEAR(miptest::dblattr(m, "ObjVal"), optimum, 1e-9);
    const double bound = miptest::dblattr(m, "ObjBound");
    EXPECT_LE(bound, optimum + 1e-9);
    if (gap > 0.0) {
      EXPECT_EQ(first, ZLV_CUTOFF);
      EXPECT_LE(optimum - bound, gap * std::fabs(optimum));
      EXPECT_LE(miptest::dblattr(m, "NodeCount"), 1.0);
    } else {
      EXPECT_EQ(first, ZLV_OPTIMAL);
      EXPECT_NEAR(bound, optimum, 1e-6);
    }
  }
}

// With ZELV_PAR_EXACTNORM 1 a dual solve without a work area does not start from given
// statuses: from the optimal basis the simplex needs no iteration, from scratch it does. The
// LP's reduced-cost fixing setting stays at most 1 outside the solve.
class NodeLpExactNorm : public miptest::MipEnv {};

TEST_F(NodeLpExactNorm, DualSolvesWithoutWorkAreaStartCold) {
  miptest::mipdef def;
  const int n = 40;
  miptest::row cap{{}, '<', 37.5};
  for (int j = 0; j < n; ++j) {
    def.obj.push_back(-(j % 7 + 3.0));
    def.lb.push_back(0.0);
    def.ub.push_back(1.0);
    def.vtype.push_back('B');
    cap.terms.push_back({j, 2.0 + j % 5});
  }
  def.rows.push_back(cap);
  for (int exact : {-1, 1}) {
    SCOPED_TRACE("ZELV_PAR_EXACTNORM " + std::to_string(exact));
    ZLVmodel *m = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_EXACTNORM", exact), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    nodelpctx *ctx = nullptr;
    ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
    ZLVmodel *lp = ctx->lp;
    bool cut = false;
    ASSERT_EQ(miplpsolvewith(ctx, LPVAR_DUAL, nullptr, nullptr, false, 1e100, &cut, &wc), 0);
    ASSERT_EQ(lp->status, ZLV_OPTIMAL);
    EXPECT_GT(miplpiters(lp), 0.0);
    EXPECT_LE(lp->env->par[P_ZELV_PAR_RCFIX].i, 1);
    const double optimum = lp->lpinfo->objval;
    std::vector<int> vb(static_cast<size_t>(lp->data->numvars));
    std::vector<int> cb(static_cast<size_t>(lp->data->numconstrs));
    ASSERT_EQ(lpgetbasis(lp, vb.data(), cb.data()), 0);
    mdlfreelpwork(&lp->lpwork);
    ASSERT_EQ(miplpsolvewith(ctx, LPVAR_DUAL, vb.data(), cb.data(), false, 1e100, &cut, &wc), 0);
    ASSERT_EQ(lp->status, ZLV_OPTIMAL);
    EXPECT_NEAR(lp->lpinfo->objval, optimum, 1e-9);
    if (exact == 1) {
      EXPECT_GT(miplpiters(lp), 0.0);
    } else {
      EXPECT_EQ(miplpiters(lp), 0.0);
    }
    nodelpctxfree(env, &ctx);
    mipfree(env, &s);
  }
}

}  // namespace

namespace {

using namespace zelvon;

// ZELV_PAR_TIGHTENSIMPLEXTOL: an integral node LP point that the presolved problem takes within
// ten times FeasibilityTol but that misses it there is mapped back to the model presolve started
// from. The singleton row k y <= k becomes the bound y <= 1 of the presolved problem: with
// k = 1000 a point 5e-6 beyond that bound breaks the model's row by 5e-3 (more than 1000 x
// 1e-6), with k = 2 by 1e-5 only; 5e-7 beyond it the problem itself is kept within 1e-6.
class NodeLpTightTol : public miptest::MipEnv {};

TEST_F(NodeLpTightTol, PointsTheModelRejectsAreSolvedWithTighterTolerances) {
  const struct {
    const char *what;
    double k;      // coefficient of the singleton row
    double y, z;   // the point's y and z (w = v = 0)
    int setting;   // ZELV_PAR_TIGHTENSIMPLEXTOL
    int submip;    // sub-MIP level of the search
    int expect;
  } cases[] = {
      {"the model's row broken 1000 times more", 1000, 1 + 5e-6, 1, 1, 0, 1},
      {"within FeasibilityTol of the problem", 1000, 1 + 5e-7, 1, 1, 0, 0},
      {"the setting off", 1000, 1 + 5e-6, 1, 0, 0, 0},
      {"a sub-MIP of the first level", 1000, 1 + 5e-6, 1, 1, 1, 1},
      {"a sub-MIP below it", 1000, 1 + 5e-6, 1, 1, 2, 0},
      {"the model's row broken as much as the bound", 2, 1 + 5e-6, 1, 1, 0, 0},
      {"integrality missed as much in the model", 1000, 1, 1 + 5e-6, 1, 0, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef def;
    def.addcol(0, 0, 10, 'C');   // y
    def.addcol(1, 0, 10, 'I');   // z
    def.addcol(1, 0, 10, 'I');   // w
    def.addcol(-1, 0, 10, 'C');  // v
    def.rows = {miptest::row{{{0, c.k}}, '<', c.k},
                miptest::row{{{0, 1.0}, {1, 1.0}, {3, -1.0}}, '>', 0.5},
                miptest::row{{{0, 1.0}, {2, -1.0}, {3, 1.0}}, '<', 2.5}};
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_TIGHTENSIMPLEXTOL", c.setting), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_NE(m->presolved, nullptr);
    mipsearch *s = m->presolved->search;
    ASSERT_NE(s, nullptr);
    // Presolve keeps the columns in their order and makes the singleton row y's bound.
    ASSERT_EQ(s->prob.n, 4);
    ASSERT_EQ(s->prob.m, 2);
    ASSERT_EQ(s->prob.ub[0], 1.0);
    const std::vector<double> x = {c.y, c.z, 0, 0};
    ZLVenv *se = mipenv(s);
    const int32_t level = se->submiplevel;
    se->submiplevel = c.submip;
    int tighten = -1;
    EXPECT_EQ(miptightcheck(s, x.data(), 1e-6, &tighten), 0);
    se->submiplevel = level;
    EXPECT_EQ(tighten, c.expect);
  }
}

}  // namespace

namespace {

using namespace zelvon;

// Numerical trouble of a node LP, stood in for by an observer that turns the first solve of
// chosen node LPs into a failure (status 12): at the root (the first LP of the search) or at
// the nodes whose LP has two columns fixed at 0. An ordinary search solves the LP
// again and reaches the optimum; a feasibility helper's search (ZELV_PAR_FEASHELPER -2) does not
// fight it: the node is postponed and the search ends as sub-optimal at once. In the parallel
// tree that stop is the worker's until the round ends, so runs repeat node for node.
struct troubleforce {
  bool root = false;
  ZLVmodel *model = nullptr;
  std::atomic<int> calls{0};
  std::atomic<int> forced{0};
  // Node LPs solved in a round of the parallel tree while the search's status read stopped.
  std::atomic<int> stoppedinround{0};
};

void forcetrouble(ZLVmodel *lp, int status, void *data) {
  auto *f = static_cast<troubleforce *>(data);
  const int call = f->calls.fetch_add(1);
  const mipsearch *s = f->model->presolved != nullptr ? f->model->presolved->search : nullptr;
  if (s != nullptr && mipinparallel(s) != 0 &&
      s->main->status.load(std::memory_order_relaxed) != MIP_RUNNING) {
    f->stoppedinround.fetch_add(1);
  }
  if (status != ZLV_OPTIMAL) return;
  int32_t down = 0;
  for (int32_t j = 0; j < lp->data->numvars; ++j) down += lp->data->ub[j] == 0.0 ? 1 : 0;
  if (f->root ? call == 0 : down >= 2) {
    lp->status = ZLV_NUMERIC;
    f->forced.fetch_add(1);

  }
}

class NodeLpTrouble : public miptest::MipEnv {
 protected:
  static constexpr int n = 16;
  // A knapsack (values 10 + 7j mod 11, weights 5 + 5j mod 9, half the weight as capacity) and
  // its optimum by enumeration.
  miptest::mipdef knapsack(double *optimum) {
    miptest::mipdef def;
    miptest::row cap{{}, '<', 0.0};
    std::vector<double> v, w;
    for (int j = 0; j < n; ++j) {
      v.push_back(10.0 + (7 * j) % 11);
      w.push_back(5.0 + (5 * j) % 9);
      def.addcol(-v.back(), 0, 1, 'B');
      cap.terms.push_back({j, w.back()});
      cap.rhs += 0.5 * w.back();
    }
    cap.rhs = std::floor(cap.rhs) + 0.5;
    def.rows.push_back(cap);
    double best = 0.0;
    for (int mask = 0; mask < (1 << n); ++mask) {
      double val = 0.0, wt = 0.0;
      for (int j = 0; j < n; ++j) {
        if ((mask >> j) & 1) {
          val += v[static_cast<size_t>(j)];
          wt += w[static_cast<size_t>(j)];
        }
      }
      if (wt <= cap.rhs) best = std::min(best, -val);
    }
    *optimum = best;
    return def;
  }
  struct outcome {
    int status;
    double nodes, iters;
    int forced;
    int sols;
    int stoppedinround;
  };
  outcome run(const miptest::mipdef &def, bool root, bool helper, int threads) {
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
    EXPECT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    EXPECT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    // The helper's own mark, which no caller can set through the parameter interface.
    if (helper) e->par[P_ZELV_PAR_FEASHELPER].i = -2;
    // The empty knapsack as a start: the search holds a solution when the failure comes.
    const std::vector<double> start(static_cast<size_t>(n), 0.0);
    EXPECT_EQ(ZLVsetdblattrarray(m, "Start", 0, n, start.data()), 0);
    troubleforce f;
    f.root = root;
    f.model = m;
    nodelpsetobserver(forcetrouble, &f);
    EXPECT_EQ(ZLVoptimize(m), 0);
    nodelpsetobserver(nullptr, nullptr);
    return {miptest::intattr(m, "Status"), miptest::dblattr(m, "NodeCount"),
            miptest::dblattr(m, "IterCount"), f.forced.load(), miptest::intattr(m, "SolCount"),
            f.stoppedinround.load()};
  }
};

TEST_F(NodeLpTrouble, HelperSearchesStopWhereOthersSolveAgain) {
  double optimum = 0.0;
  const miptest::mipdef def = knapsack(&optimum);
  for (bool root : {true, false}) {
    SCOPED_TRACE(root ? "at the root" : "at nodes");
    const outcome plain = run(def, root, false, 1);
    EXPECT_EQ(plain.status, ZLV_OPTIMAL);
    EXPECT_GE(plain.forced, 1);
    const outcome helper = run(def, root, true, 1);
    EXPECT_EQ(helper.status, ZLV_SUBOPTIMAL);
    EXPECT_GT(helper.sols, 0);
    EXPECT_EQ(helper.forced, 1);
  }
  // Where nothing fails the helper's mark changes nothing.
  ZLVmodel *m = build(def);
  ZLVgetenv(m)->par[P_ZELV_PAR_FEASHELPER].i = -2;
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0), 0);
  ASSERT_EQ(ZLVoptimize(m), 0);
  miptest::expectoptimal(m, optimum);
}

TEST_F(NodeLpTrouble, ParallelHelperStopsAtTheRoundEnd) {
  double optimum = 0.0;
  const miptest::mipdef def = knapsack(&optimum);
  const outcome first = run(def, false, true, 4);
  EXPECT_EQ(first.status, ZLV_SUBOPTIMAL);
  EXPECT_GE(first.forced, 1);
  EXPECT_GT(first.sols, 0);
  // The stop is the worker's until the driver takes it over after the round.
  EXPECT_EQ(first.stoppedinround, 0);
  for (int again = 0; again < 4; ++again) {
    const outcome o = run(def, false, true, 4);
    EXPECT_EQ(o.status, first.status);
    EXPECT_EQ(o.nodes, first.nodes);
    EXPECT_EQ(o.iters, first.iters);
    EXPECT_EQ(o.forced, first.forced);
    EXPECT_EQ(o.stoppedinround, 0);
  }
}

}  // namespace

namespace {

using namespace zelvon;

// An infeasible answer of the root LP read from an ill-conditioned basis is solved again. The
// observer turns the root LP's first (optimal) answer into "infeasible": from the basis of
// x = k y, y + w = 1 (no scaling), whose condition estimate is about k^2, the answer is
// solved again for k = 1e7 and the search reaches the optimum -k; for k = 1e3 the answer
// stands (nothing calls for another solve) and the search ends infeasible.
void forceinfeasible(ZLVmodel *lp, int status, void *data) {
  auto *calls = static_cast<int *>(data);
  if ((*calls)++ == 0 && status == ZLV_OPTIMAL) lp->status = ZLV_INFEASIBLE;
}

class NodeLpIllConditioned : public miptest::MipEnv {};

TEST_F(NodeLpIllConditioned, InfeasibleRootFromAnIllConditionedBasisIsSolvedAgain) {
  for (double k : {1e7, 1e3}) {
    SCOPED_TRACE("k " + std::to_string(k));
    miptest::mipdef def;
    def.addcol(-1, 0, 1e100, 'C');  // x
    def.addcol(0, 0, 1e100, 'C');   // y
    def.addcol(0, 0, 1e100, 'C');   // w
    def.addcol(1, 0, 3, 'I');       // t
    def.rows = {miptest::row{{{0, 1.0}, {1, -k}}, '=', 0.0},
                miptest::row{{{1, 1.0}, {2, 1.0}}, '=', 1.0},
                miptest::row{{{3, 1.0}, {2, -1.0}}, '>', -5.0}};
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ScaleFlag", 0), 0);
    // No dive before the root LP: the first LP answer the observer sees must be the root's, not
    // that of a dive's sub-MIP.
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_BLINDHEUR", 0), 0);
    int calls = 0;
    nodelpsetobserver(forceinfeasible, &calls);
    ASSERT_EQ(ZLVoptimize(m), 0);
    nodelpsetobserver(nullptr, nullptr);
    if (k > 1e6) {
      miptest::expectoptimal(m, -k);
    } else {
      EXPECT_EQ(miptest::intattr(m, "Status"), ZLV_INFEASIBLE);
    }
  }
}

}  // namespace

namespace {

using namespace zelvon;

// A cold root LP of many rows over few columns goes through the LP driver (presolve, and the
// dual model where it pays), by PreDual, Presolve and ZELV_PAR_RELAXPREP; PreDual 0 and
// ZELV_PAR_RELAXPREP 0 keep the simplex on the LP itself. Every way reaches the same root bound
// and the enumerated optimum, the LP holds a basis after every optimal solve, and the node LPs
// after the root start from it.
class NodeLpDriverPath : public miptest::MipEnv {};

// Four integer columns in [0, 10] cut down to a rough ball around (5, 5, 5, 5) by 40 rows.
miptest::mipdef tallmodel() {
  miptest::mipdef d;
  std::mt19937 rng(8128);
  std::uniform_int_distribution<int> dir(-5, 5), cost(-9, 9);
  for (int j = 0; j < 4; ++j) d.addcol(cost(rng), 0, 10, 'I');
  while (d.rows.size() < 40) {
    miptest::row r{{}, '<', 0};
    double a2 = 0, ac = 0;
    for (int j = 0; j < 4; ++j) {
      const int a = dir(rng);
      if (a == 0) continue;
      r.terms.push_back({j, static_cast<double>(a)});
      a2 += a * a;
      ac += 5.0 * a;
    }
    if (r.terms.size() < 2) continue;
    r.rhs = std::floor(ac + 3.7 * std::sqrt(a2));
    d.rows.push_back(r);
  }
  return d;
}

struct driverlog {
  int solves = 0;
  double rootiters = -1;
  double rootobj = 0;
  double lateriters = 0;
  int withoutbasis = 0;
};

void drivertrack(ZLVmodel *lp, int status, void *data) {
  auto *t = static_cast<driverlog *>(data);
  const double iters = miplpiters(lp);
  if (t->solves == 0) {
    t->rootiters = iters;
    t->rootobj = status == ZLV_OPTIMAL ? lp->lpinfo->objval : 1e100;
  } else {
    t->lateriters = std::max(t->lateriters, iters);
  }
  if (status == ZLV_OPTIMAL && lp->lpwork == nullptr) ++t->withoutbasis;
  ++t->solves;
}

TEST_F(NodeLpDriverPath, TallRootLpsThroughTheDriver) {
  const miptest::mipdef def = tallmodel();
  const auto points = miptest::feasiblepoints(def);
  ASSERT_FALSE(points.empty());
  double best = 1e100;
  for (const auto &pt : points) {
    double v = 0;
    for (size_t j = 0; j < pt.size(); ++j) v += def.obj[j] * pt[j];
    best = std::min(best, v);
  }
  const struct {
    const char *what;
    int presolve, predual, relaxprep;
    bool driver;
  } cases[] = {
      {"automatic: few columns", -1, -1, -1, true},
      {"PreDual 1", -1, 1, -1, true},
      {"PreDual 0", -1, 0, -1, false},
      {"ZELV_PAR_RELAXPREP 0", -1, 1, 0, false},
      {"ZELV_PAR_RELAXPREP 1 over PreDual 0", -1, 0, 1, true},
      {"Presolve 2", 2, 0, -1, true},
  };
  double rootobj = 0;
  bool haveroot = false;
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(def);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", c.presolve), 0);
    ASSERT_EQ(ZLVsetintparam(e, "PreDual", c.predual), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_RELAXPREP", c.relaxprep), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    // Without cuts and heuristics the root LP bound is the relaxation's and the tree has nodes.
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    driverlog track;
    nodelpsetobserver(drivertrack, &track);
    const int rc = ZLVoptimize(m);
    nodelpsetobserver(nullptr, nullptr);
    ASSERT_EQ(rc, 0);
    miptest::expectoptimal(m, best);
    ASSERT_GT(track.solves, 1);
    EXPECT_EQ(track.withoutbasis, 0);
    ASSERT_LT(track.rootobj, 1e100);
    if (!haveroot) {
      rootobj = track.rootobj;
      haveroot = true;
    }
    EXPECT_NEAR(track.rootobj, rootobj, 1e-6 * std::max(1.0, std::fabs(rootobj)));
    // Children of a solved LP start from its basis: a few pivots, not a solve from scratch.
    EXPECT_LE(track.lateriters, std::max(12.0, track.rootiters));
    EXPECT_EQ(log.contains("Root relaxation presolve"), c.driver);
  }
}

// The choice itself, on a tall LP (40 rows over 4 columns) and a square one (40 over 40).
TEST_F(NodeLpDriverPath, PathChoiceTable) {
  const struct {
    int presolve, predual, relaxprep;
    bool tall, square;
  } cases[] = {
      {-1, -1, -1, true, false}, {-1, 1, -1, true, true},  {-1, 0, -1, false, false},
      {-1, 2, -1, true, false},  {2, 0, -1, true, true},   {0, -1, -1, true, false},
      {-1, 0, 1, true, true},    {-1, 1, 0, false, false}, {2, 1, 0, false, false},
  };
  miptest::mipdef tall = tallmodel();
  miptest::mipdef square;
  for (int j = 0; j < 40; ++j) square.addcol(-1.0 - j % 3, 0, 1, 'B');
  for (int i = 0; i < 40; ++i) {
    square.rows.push_back({{{i, 2.0}, {(i + 1) % 40, 3.0}, {(i + 7) % 40, 1.0}}, '<', 4.0});
  }
  for (const auto &c : cases) {
    SCOPED_TRACE("Presolve " + std::to_string(c.presolve) + " PreDual " + std::to_string(c.predual) +
                 " ZELV_PAR_RELAXPREP " + std::to_string(c.relaxprep));
    for (int shape = 0; shape < 2; ++shape) {
      ZLVmodel *m = build(shape == 0 ? tall : square);
      ZLVenv *e = ZLVgetenv(m);
      // The search's model is the given one: its row count is the one the choice reads.
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", c.presolve), 0);
      ASSERT_EQ(ZLVsetintparam(e, "PreDual", c.predual), 0);
      ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_RELAXPREP", c.relaxprep), 0);
      workctr wc;
      workctrinit(&wc, 0);
      mipsearch *s = nullptr;
      ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
      ASSERT_EQ(s->prob.m, 40);
      nodelpctx *ctx = nullptr;
      ASSERT_EQ(nodelpctxnew(s, &ctx), 0);
      EXPECT_EQ(miplpdriverpath(s, ctx->lp), shape == 0 ? c.tall : c.square) << "shape " << shape;
      // A cold solve either way leaves the LP's Presolve, Method and Threads as they were and
      // a basis of the LP to go on from.
      ZLVenv *le = ctx->lp->env;
      const int32_t before[3] = {le->par[P_Presolve].i, le->par[P_Method].i, le->par[P_Threads].i};
      bool cut = false;
      ASSERT_EQ(miplpsolvewith(ctx, LPVAR_DUAL, nullptr, nullptr, false, 1e100, &cut, &wc, 1), 0);
      EXPECT_EQ(ctx->lp->status, ZLV_OPTIMAL);
      EXPECT_NE(ctx->lp->lpwork, nullptr);
      EXPECT_EQ(le->par[P_Presolve].i, before[0]);
      EXPECT_EQ(le->par[P_Method].i, before[1]);
      EXPECT_EQ(le->par[P_Threads].i, before[2]);
      nodelpctxfree(env, &ctx);
      mipfree(env, &s);
    }
  }
}

}  // namespace
