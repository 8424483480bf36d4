// The methods of node LP solves other than the simplex: the method pair of a node-LP context from
// Method, NodeMethod, ConcurrentMethod, Threads and the size of the relaxation; the method of the
// next solve; MIP solves whose root or node LPs run the barrier, the concurrent optimizer or
// PDHG, checked against known optima; the Crossover=0 warning; the fixed re-solve of a failed
// barrier node LP; the PDHG start vectors of a node.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "enumerate.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using zelvon::nodelpmethodin;
using zelvon::nodelpmethodout;

class NodeLpMethodPair : public miptest::MipEnv {};

// Sizes of the relaxation: large (concurrent 4), middle (4 with sub-method 3), small (dual).
constexpr int64_t kBigNnz = 100000;
constexpr int64_t kMidNnz = 50000;

nodelpmethodin pairin(int32_t method, int32_t nodemethod, int32_t conc, int32_t threads,
                      int64_t nnz, int32_t rows, int32_t cols) {
  nodelpmethodin in{};
  in.method = method;
  in.nodemethod = nodemethod;
  in.concmethod = conc;
  in.threads = threads;
  in.nnz = nnz;
  in.rows = rows;
  in.cols = cols;
  return in;
}

TEST_F(NodeLpMethodPair, DerivedFromParametersAndSize) {
  struct paircase {
    const char *what;
    nodelpmethodin in;
    nodelpmethodout out;  // first, first sub-method, later, later sub-method
  };
  std::vector<paircase> cases = {
      {"automatic, small LP", pairin(-1, -1, -1, 0, 5000, 500, 800), {1, -1, 1, -1}},
      {"automatic, large LP", pairin(-1, -1, -1, 0, kBigNnz, 1000, 20000), {4, -1, 1, -1}},
      {"automatic, large LP with one thread", pairin(-1, -1, -1, 1, kBigNnz, 1000, 20000),
       {4, -1, 1, -1}},
      {"automatic, too few rows", pairin(-1, -1, -1, 0, kBigNnz, 999, 20000), {1, -1, 1, -1}},
      {"automatic, too few columns", pairin(-1, -1, -1, 0, kBigNnz, 5000, 9999), {1, -1, 1, -1}},
      {"automatic, middle size", pairin(-1, -1, -1, 0, kMidNnz, 5000, 15000), {4, 3, 1, -1}},
      {"automatic, just below the small limit", pairin(-1, -1, -1, 0, 9999, 5000, 15000),
       {1, -1, 1, -1}},
      {"primal", pairin(0, -1, -1, 0, 100, 10, 10), {0, -1, 1, -1}},
      {"barrier with primal nodes", pairin(2, 0, -1, 0, 100, 10, 10), {2, -1, 0, -1}},
      {"barrier throughout", pairin(2, 2, -1, 0, 100, 10, 10), {2, -1, 2, -1}},
      {"concurrent with sub-method 1", pairin(3, -1, 1, 4, 100, 10, 10), {3, 1, 1, -1}},
      {"concurrent under one thread", pairin(4, -1, -1, 1, 100, 10, 10), {1, -1, 1, -1}},
      {"deterministic concurrent under one thread", pairin(5, 5, -1, 1, 100, 10, 10),
       {1, -1, 1, -1}},
      {"NodeMethod 5 becomes 4 with sub-method 3", pairin(1, 5, -1, 0, 100, 10, 10),
       {1, -1, 4, 3}},
      {"NodeMethod 4", pairin(1, 4, -1, 0, 100, 10, 10), {1, -1, 4, -1}},
      {"NodeMethod 3 needs Method 3", pairin(1, 3, -1, 0, 100, 10, 10), {1, -1, 1, -1}},
      {"NodeMethod 3 with Method 3", pairin(3, 3, -1, 0, 100, 10, 10), {3, -1, 3, -1}},
      {"NodeMethod 6", pairin(-1, 6, -1, 0, 100, 10, 10), {1, -1, 6, -1}},
  };
  {
    // After a tree restart the limits are five times higher.
    nodelpmethodin in = pairin(-1, -1, -1, 0, kBigNnz, 1000, 20000);
    in.restarted = true;
    cases.push_back({"automatic, large LP after a tree restart", in, {4, 3, 1, -1}});
    in.nnz = 500000;
    cases.push_back({"automatic, very large LP after a tree restart", in, {4, -1, 1, -1}});
    in.nnz = 49999;
    cases.push_back({"automatic, small LP after a tree restart", in, {1, -1, 1, -1}});
  }
  const struct {
    const char *what;
    int32_t method, nodemethod, conc;
    bool global;
    nodelpmethodout out;
  } qpcases[] = {
      {"QP primal", 0, -1, -1, false, {0, -1, 1, -1}},
      {"QP dual, primal nodes", 1, 0, -1, false, {1, -1, 0, -1}},
      {"QP deterministic concurrent", 5, -1, -1, false, {1, -1, 1, -1}},
      {"QP concurrent with sub-method 3", 4, -1, 3, false, {1, -1, 1, -1}},
      {"QP concurrent", 4, -1, -1, false, {2, -1, 1, -1}},
      {"QP automatic with integer columns", -1, -1, -1, true, {1, -1, 1, -1}},
      {"QP automatic without global structure", -1, -1, -1, false, {2, -1, 1, -1}},
      {"QP automatic, barrier nodes", -1, 2, -1, true, {2, -1, 2, -1}},
  };
  for (const auto &q : qpcases) {
    nodelpmethodin in = pairin(q.method, q.nodemethod, q.conc, 0, 100, 10, 10);
    in.qp = true;
    in.global = q.global;
    cases.push_back({q.what, in, q.out});
  }
  {
    nodelpmethodin in = pairin(1, 0, -1, 0, 100, 10, 10);
    in.qcp = true;
    cases.push_back({"QCP", in, {2, -1, 2, -1}});
  }
  for (const paircase &c : cases) {
    SCOPED_TRACE(c.what);
    const nodelpmethodout out = zelvon::nodelpmethodpair(c.in);
    EXPECT_EQ(out.first, c.out.first);
    EXPECT_EQ(out.firstconc, c.out.firstconc);
    EXPECT_EQ(out.later, c.out.later);
    EXPECT_EQ(out.laterconc, c.out.laterconc);
  }
}

// A context takes its pair from the search's parameters; the next solve's method comes from it:
// cold the first method (the statistics-based choice cleared), warm the later one, a concurrent
// later method only at the root.
TEST_F(NodeLpMethodPair, ContextAndNextSolve) {
  miptest::mipdef def;
  def.obj = {-3, -2, -4};
  def.lb = {0, 0, 0};
  def.ub = {4, 4, 4};
  def.vtype = "III";
  def.rows = {miptest::row{{{0, 2.0}, {1, 1.0}, {2, 3.0}}, '<', 7.5}};
  ZLVmodel *m = build(def);
  ZLVenv *e = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintparam(e, "Method", 2), 0);
  ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", 4), 0);
  ASSERT_EQ(ZLVsetintparam(e, "Threads", 2), 0);
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *s = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
  zelvon::nodelpctx *ctx = nullptr;
  ASSERT_EQ(zelvon::nodelpctxnew(s, &ctx), 0);
  EXPECT_EQ(ctx->firstmethod, 2);
  EXPECT_EQ(ctx->latermethod, 4);
  zelvon::mipnodedata data{};
  zelvon::mipnode node{};
  node.data = &data;
  const struct {
    bool root, warm;
    int32_t method;
    int choiceafter;
  } cases[] = {{true, false, 2, 0}, {false, false, 2, 0}, {true, true, 4, 1}, {false, true, 1, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(c.root ? "root" : "node") + (c.warm ? " warm" : " cold"));
    data.isroot = c.root ? 1 : 0;
    int32_t method = -9;
    int32_t conc = -9;
    int32_t warmflag = -9;
    int choice = 1;
    zelvon::miplpstatus(&node, ctx, c.warm, &method, &conc, &warmflag, &choice);
    EXPECT_EQ(method, c.method);
    EXPECT_EQ(conc, -1);
    EXPECT_EQ(warmflag, c.warm ? 1 : 0);
    EXPECT_EQ(choice, c.choiceafter);
  }
  zelvon::miplpstatus(&node, ctx, true, nullptr, nullptr, nullptr, nullptr);
  zelvon::nodelpctxfree(env, &ctx);
  zelvon::mipfree(env, &s);
}

// Threads of a full optimize of the LP against the search's Threads (the search keeps no other
// thread busy here; the automatic count under Threads 2 is 2).
TEST_F(NodeLpMethodPair, ThreadsOfAFullOptimize) {
  ZLVmodel *m = build(miptest::smallbinaries());
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  const int automatic = zelvon::threadcount(ZLVgetenv(m));
  const struct {
    int32_t search, lp, expect;
  } cases[] = {{4, 1, 1}, {3, 3, 3}, {0, 0, automatic}, {0, 5, 5}, {2, 6, 2}};
  for (const auto &c : cases) {
    SCOPED_TRACE("search " + std::to_string(c.search) + " LP " + std::to_string(c.lp));
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", c.search), 0);
    zelvon::mipsearch *s = nullptr;
    ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
    zelvon::nodelpctx *ctx = nullptr;
    ASSERT_EQ(zelvon::nodelpctxnew(s, &ctx), 0);
    ctx->lp->env->par[zelvon::P_Threads].i = c.lp;
    EXPECT_EQ(zelvon::miplpthreads(s, ctx->lp), std::max(c.expect, 1));
    zelvon::nodelpctxfree(env, &ctx);
    zelvon::mipfree(env, &s);
  }
}

// Seven sets of cost 1 on a cycle, each element covered by two neighbouring sets: the LP takes
// every set at 1/2 (3.5), a cover needs four sets.
miptest::mipdef setcover() {
  miptest::mipdef d;
  const int sets = 7;
  d.obj.assign(sets, 1.0);
  d.lb.assign(sets, 0.0);
  d.ub.assign(sets, 1.0);
  d.vtype.assign(sets, 'B');
  for (int i = 0; i < sets; ++i) {
    d.rows.push_back(miptest::row{{{i, 1.0}, {(i + 1) % sets, 1.0}}, '>', 1.0});
  }
  return d;
}

struct barrierseen {
  int solves = 0;
  int interior = 0;  // solves that ran barrier or PDHG iterations
};

void countinterior(ZLVmodel *lp, int, void *data) {
  auto *seen = static_cast<barrierseen *>(data);
  ++seen->solves;
  if (lp->lpinfo != nullptr && (lp->lpinfo->baritercount > 0 || lp->lpinfo->pdhgitercount > 0)) {
    ++seen->interior;
  }
}

class NodeLpInterior : public miptest::MipEnv {};

// MIP solves whose LPs run other methods reach the known optima: a knapsack pair (optimum by
// dynamic programming) and the set cover above, with presolve and heuristics off (and cuts but
// for the PDHG case) so that the tree solves node LPs. Below the root a later method of 3 or
// more runs as the dual simplex, so PDHG shows in the root's solves after its cut rounds.
TEST_F(NodeLpInterior, MethodsReachTheOptimum) {
  double knapbest = 0.0;
  const miptest::mipdef knap = miptest::dpknapsacks(7, 24, &knapbest);
  const struct {
    const char *name;
    miptest::mipdef def;
    double optimum;
    bool rootcuts;  // the root's cut rounds re-solve its LP (cover cuts)
  } models[] = {{"knapsack", knap, knapbest, true}, {"set cover", setcover(), 4.0, false}};
  const struct {
    const char *what;
    int method, nodemethod, threads, cuts;
    bool interiorwarm;  // warm LPs (the root's after cuts, the nodes') run an interior method
  } settings[] = {
      {"barrier root", 2, -1, 1, 0, false},
      {"barrier nodes", -1, 2, 1, 0, true},
      {"barrier throughout", 2, 2, 1, 0, true},
      {"concurrent root", 3, -1, 2, 0, false},
      {"deterministic concurrent root", 4, -1, 2, 0, false},
      {"PDHG for the root after cuts", -1, 6, 1, -1, true},
  };
  for (const auto &mc : models) {
    for (const auto &st : settings) {
      SCOPED_TRACE(std::string(mc.name) + ", " + st.what);
      ZLVmodel *m = build(mc.def);
      ZLVenv *e = ZLVgetenv(m);
      ASSERT_EQ(ZLVsetintparam(e, "Method", st.method), 0);
      ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", st.nodemethod), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Threads", st.threads), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(e, "Cuts", st.cuts), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0), 0);
      ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
      barrierseen seen;
      zelvon::nodelpsetobserver(countinterior, &seen);
      const int rc = ZLVoptimize(m);
      zelvon::nodelpsetobserver(nullptr, nullptr);
      ASSERT_EQ(rc, 0);
      miptest::expectoptimal(m, mc.optimum);
      const std::vector<double> x = miptest::solution(m);
      double intvio = 0.0;
      EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
      EXPECT_LE(intvio, 1e-6);
      if (st.method == 2 || (st.interiorwarm && (st.cuts == 0 || mc.rootcuts))) {
        EXPECT_GT(seen.interior, 0);
      } else if (!st.interiorwarm) {
        EXPECT_EQ(seen.interior, 0);
      }
    }
  }
}

// Crossover=0 with a barrier root and simplex nodes: the warning once, and the solve still
// optimal; NodeLimit 0 (no tree) logs none, and neither does barrier throughout.
TEST_F(NodeLpInterior, CrossoverZeroWarnsOnce) {
  const std::string warning =
      "Warning: Ignoring user setting 'Crossover=0', set 'NodeMethod=2' to disable Crossover";
  const struct {
    int nodemethod;
    double nodelimit;
    int expect;
  } cases[] = {{-1, 1e100, 1}, {-1, 0, 0}, {2, 1e100, 0}};
  for (const auto &c : cases) {
    SCOPED_TRACE("NodeMethod " + std::to_string(c.nodemethod) + " NodeLimit " +
                 std::to_string(c.nodelimit));
    double best = 0.0;
    ZLVmodel *m = build(miptest::dpknapsacks(3, 20, &best));
    ZLVenv *e = ZLVgetenv(m);
    miptest::logrec log;
    miptest::capturelog(m, &log);
    ASSERT_EQ(ZLVsetintparam(e, "Method", 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NodeMethod", c.nodemethod), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Crossover", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", c.nodelimit), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    int count = 0;
    for (const std::string &l : log.lines) count += l.find(warning) != std::string::npos ? 1 : 0;
    EXPECT_EQ(count, c.expect);
    if (c.nodelimit > 0) miptest::expectoptimal(m, best);
  }
}

class NodeLpAux : public miptest::MipEnv {};

// The fixed re-solve on a node whose bounds fix every integer column: the copy without cuts
// solves to the value of the continuous rest; bounds that leave one integer column free do
// nothing.
TEST_F(NodeLpAux, FixedResolveSolvesAFixedNode) {
  // min -x0 - 2 x1 - c  with  x0 + x1 + c <= 2.5,  c <= 1.2;  x0, x1 binary, c continuous.
  miptest::mipdef def;
  def.obj = {-1, -2, -1};
  def.lb = {0, 0, 0};
  def.ub = {1, 1, 1.2};
  def.vtype = "BBC";
  def.rows = {miptest::row{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 2.5}};
  ZLVmodel *m = build(def);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", 2), 0);
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *s = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
  zelvon::nodelpctx *ctx = nullptr;
  ASSERT_EQ(zelvon::nodelpctxnew(s, &ctx), 0);
  zelvon::mipnodedata data{};
  zelvon::mipnode node{};
  node.data = &data;
  ASSERT_EQ(zelvon::nodelpinfonew(env, &node), 0);
  const int32_t n = s->prob.n;
  ASSERT_EQ(n, 3);
  const struct {
    const char *what;
    std::vector<double> lb, ub;
    bool solved;
    double value, c;
  } cases[] = {
      {"both binaries at 1", {1, 1, 0}, {1, 1, 1.2}, true, -3.5, 0.5},
      {"x0 at 0, x1 at 1", {0, 1, 0}, {0, 1, 1.2}, true, -3.2, 1.2},
      {"x0 free", {0, 1, 0}, {1, 1, 1.2}, false, -1e100, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    bool solved = true;
    double value = 0.0;
    ASSERT_EQ(zelvon::miplpfixedresolve(ctx, &node, c.lb.data(), c.ub.data(), &solved, &value, &wc),
              0);
    EXPECT_EQ(solved, c.solved);
    if (!c.solved) continue;
    EXPECT_NEAR(value, c.value, 1e-6);
    EXPECT_EQ(data.lp->status, ZLV_OPTIMAL);
    ASSERT_NE(data.lp->x, nullptr);
    for (int32_t j = 0; j < 2; ++j) EXPECT_NEAR(data.lp->x[j], c.lb[j], 1e-9);
    EXPECT_NEAR(data.lp->x[2], c.c, 1e-6);
    EXPECT_EQ(data.lp->ncand[0], 0);
    // The row value of the LP's row at the point; no duals from the copy.
    ASSERT_EQ(data.lp->rows, 1);
    EXPECT_NEAR(data.lp->rowval[0], 2.5 - c.lb[0] - c.lb[1] - c.c, 1e-6);
    EXPECT_EQ(data.lp->pi, nullptr);
  }
  zelvon::nodelpinfofree(env, &data.lp);
  zelvon::nodelpctxfree(env, &ctx);
  zelvon::mipfree(env, &s);
}

// The PDHG start of a node: the stored duals cover the rows the node knew; rows appended since
// start at 0.
TEST_F(NodeLpAux, WarmPdhgPadsAppendedRows) {
  miptest::mipdef def;
  def.obj = {1, 1};
  def.lb = {0, 0};
  def.ub = {4, 4};
  def.vtype = "CC";
  def.rows = {miptest::row{{{0, 1.0}, {1, 1.0}}, '>', 1.0},
              miptest::row{{{0, 1.0}, {1, -1.0}}, '<', 2.0},
              miptest::row{{{0, 2.0}, {1, 1.0}}, '<', 6.0}};
  ZLVmodel *m = build(def);
  const std::vector<double> x = {0.5, 0.5};
  const std::vector<double> pi = {0.75, -0.25};
  ASSERT_EQ(zelvon::miplpwarmpdhg(x.data(), pi.data(), 2, m), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  std::vector<double> pstart(2, -7.0);
  std::vector<double> dstart(3, -7.0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "PStart", 0, 2, pstart.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "DStart", 0, 3, dstart.data()), 0);
  EXPECT_EQ(pstart, x);
  EXPECT_DOUBLE_EQ(std::fabs(dstart[0]), 0.75);
  EXPECT_DOUBLE_EQ(std::fabs(dstart[1]), 0.25);
  EXPECT_EQ(dstart[2], 0.0);
}

}  // namespace

namespace {

// The setup of a short re-solve: presolve automatic only for a barrier first method, sifting only
// from 2, the final factorization off from 1 down, the perturbation capped, an iteration limit of
// ten passes over rows and columns, one thread, the homogeneous barrier when automatic.
TEST_F(NodeLpAux, QuickSetupBoundsTheResolve) {
  ZLVmodel *m = build(miptest::smallbinaries());
  zelvon::workctr wc;
  zelvon::workctrinit(&wc, 0);
  zelvon::mipsearch *s = nullptr;
  ASSERT_EQ(zelvon::mipsetup(m, nullptr, &s, &wc), 0);
  zelvon::nodelpctx *ctx = nullptr;
  ASSERT_EQ(zelvon::nodelpctxnew(s, &ctx), 0);
  zelvon::parslot *par = ctx->lp->env->par;
  const double size = ctx->lp->data->numvars + ctx->lp->data->numconstrs;
  const struct {
    int32_t first, sifting, endfac, homogeneous;
    double perturb;
    int32_t presolve, siftingafter, endfacafter, homogeneousafter;
    double perturbafter;
  } cases[] = {
      {2, 2, 1, -1, 1e-3, -1, 1, 0, 1, 1e-6},
      {1, 1, 2, 0, 1e-7, 0, 0, 2, 0, 1e-7},
      {0, -1, 0, 1, 2e-4, 0, 0, 0, 1, 1e-6},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE("first method " + std::to_string(c.first));
    ctx->firstmethod = c.first;
    par[zelvon::P_Sifting].i = c.sifting;
    par[zelvon::P_ZELV_PAR_SIMPLEXENDFAC].i = c.endfac;
    par[zelvon::P_BarHomogeneous].i = c.homogeneous;
    par[zelvon::P_PerturbValue].d = c.perturb;
    par[zelvon::P_Threads].i = 4;
    zelvon::miplpquicksetup(ctx);
    EXPECT_EQ(par[zelvon::P_Presolve].i, c.presolve);
    EXPECT_EQ(par[zelvon::P_Sifting].i, c.siftingafter);
    EXPECT_EQ(par[zelvon::P_ZELV_PAR_SIMPLEXENDFAC].i, c.endfacafter);
    EXPECT_EQ(par[zelvon::P_BarHomogeneous].i, c.homogeneousafter);
    EXPECT_DOUBLE_EQ(par[zelvon::P_PerturbValue].d, c.perturbafter);
    EXPECT_EQ(par[zelvon::P_IterationLimit].d, 10.0 * size);
    EXPECT_EQ(par[zelvon::P_Threads].i, 1);
  }
  zelvon::nodelpctxfree(env, &ctx);
  zelvon::mipfree(env, &s);
}

}  // namespace
