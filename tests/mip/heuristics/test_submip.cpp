// The sub-MIP framework: the sub-model of a box (hand-made problems: point columns, crossed
// boxes, slack-fixed rows, emptied rows, SOS constraints, quadratic terms), the map-back, the
// gates of the solve (cut pool, incumbent, objective bound, tried boxes, nesting, boxes that fix
// nothing), the single-point and pure-LP cases, the soft limit and the worker's cache, and
// whole neighbourhood solves on seeded tiny MIPs checked against enumeration.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "heurprob.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutpoolbox.h"
#include "mip/cuts/nodepending.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::handprob;

class SubMipBuild : public miptest::MipEnv {
 protected:
  // Builds the sub-model of hp over the box; the model (NULL when none) is freed by TearDown.
  ZLVmodel *subof(handprob &hp, const std::vector<double> &lb, const std::vector<double> &ub,
                  const std::vector<double> *slackub = nullptr) {
    workctr wc;
    workctrinit(&wc, 0);
    map.assign(hp.obj.size(), -7);
    ZLVmodel *sub = nullptr;
    const mipprob &p = hp.build();
    EXPECT_EQ(submipbuild(env, p, p.vtype, slackub != nullptr ? slackub->data() : nullptr, 0,
                          nullptr, nullptr, &sub, map.data(), lb.data(), ub.data(), 3, &wc),
              0);
    if (sub != nullptr) subs.push_back(sub);
    return sub;
  }
  void TearDown() override {
    for (ZLVmodel *m : subs) mdlfree(&m);
    MipEnv::TearDown();
  }
  std::vector<int32_t> map;
  std::vector<ZLVmodel *> subs;
};

int iattr(ZLVmodel *m, const char *name) {
  int v = -1;
  EXPECT_EQ(ZLVgetintattr(m, name, &v), 0);
  return v;
}
double dattr(ZLVmodel *m, const char *name) {
  double v = 0.0;
  EXPECT_EQ(ZLVgetdblattr(m, name, &v), 0);
  return v;
}

// The box's edge cases: a point box (every column fixed, every row met) is a model without
// columns whose constant is the point's objective; a box crossed by more than 1e-6 is empty, by
// 1e-7 it is a point; a '<' row whose slack is fixed at 5e-11 is an equation; an equation left
// with 2e-6 and no column cannot be met.
TEST_F(SubMipBuild, BoxEdgeCases) {
  struct buildcase {
    const char *name;
    std::vector<double> lb, ub;
    std::vector<double> slackub;  // empty: none
    bool model;
    int vars, constrs;
    double objcon;
    char sense0;  // sense of the sub-model's first row, 0: not checked
  };
  const std::vector<buildcase> cases = {
      {"point box", {1, 2, 0.5}, {1, 2, 0.5}, {}, true, 0, 0, 1 * 2 + 2 * 3 + 0.5 * -1, 0},
      {"crossed by 2e-6", {1 + 2e-6, 0, 0}, {1, 4, 3}, {}, false, 0, 0, 0, 0},
      {"crossed by 1e-7", {1 + 1e-7, 0, 0}, {1, 4, 3}, {}, true, 2, 2, 2 * (1 + 5e-8), '<'},
      {"slack fixed at 5e-11", {0, 0, 0}, {4, 4, 3}, {5e-11, 1}, true, 3, 2, 0, '='},
      {"emptied equation left with 2e-6",
       {1, 1, 1 - 2e-6},
       {1, 1, 1 - 2e-6},
       {},
       false,
       0,
       0,
       0,
       0},
  };
  for (const buildcase &c : cases) {
    SCOPED_TRACE(c.name);
    handprob hp;
    hp.addcol(2, 0, 4, 'I');
    hp.addcol(3, 0, 4, 'I');
    hp.addcol(-1, 0, 3, 'C');
    hp.addrow({{0, 1}, {1, 1}, {2, 1}}, '<', 5);
    hp.addrow({{0, 1}, {1, 1}, {2, 1}}, '=', 3);
    if (std::string(c.name).rfind("point", 0) == 0) hp.rhs[1] = 3.5;
    if (std::string(c.name).rfind("crossed", 0) == 0) hp.rhs[1] = 1e100, hp.sense[1] = '<';
    ASSERT_EQ(ZLVsetdblparam(env, "FeasibilityTol", 1e-6), 0);
    const std::vector<double> *slack = c.slackub.empty() ? nullptr : &c.slackub;
    ZLVmodel *sub = subof(hp, c.lb, c.ub, slack);
    ASSERT_EQ(sub != nullptr, c.model);
    if (sub == nullptr) continue;
    EXPECT_EQ(iattr(sub, "NumVars"), c.vars);
    EXPECT_EQ(sub->nestdepth, 4);
    if (c.constrs >= 0 && std::string(c.name) != "crossed by 1e-7") {
      EXPECT_EQ(iattr(sub, "NumConstrs"), c.constrs);
    }
    EXPECT_NEAR(dattr(sub, "ObjCon"), c.objcon, 1e-12);
    if (c.sense0 != 0) {
      char s = 0;
      ASSERT_EQ(ZLVgetcharattrelement(sub, "Sense", 0, &s), 0);
      EXPECT_EQ(s, c.sense0);
    }
  }
}

// SOS constraints: an SOS1 with two members fixed at non-zero values is open, so both come back
// as columns and the set is added; one with all members but one fixed at zero is dropped. A
// quadratic objective term over columns fixed at 2 and 3 with stored value 4 adds 12.
TEST_F(SubMipBuild, SosAndQuadraticTerms) {
  // Three continuous columns in [0, 4] of cost 1, all in one SOS1.
  const auto sos3 = [](handprob *hp) {
    for (int j = 0; j < 3; ++j) hp->addcol(1, 0, 4, 'C');
    hp->addsos(1, {0, 1, 2});
  };
  {
    SCOPED_TRACE("open SOS1");
    handprob hp;
    sos3(&hp);
    ZLVmodel *sub = subof(hp, {2, 3, 0}, {2, 3, 4});
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(iattr(sub, "NumVars"), 3);
    EXPECT_EQ(iattr(sub, "NumSOS"), 1);
    EXPECT_GE(map[0], 0);
    EXPECT_GE(map[1], 0);
    // Brought back as columns, they keep their point.
    double lo = 0, up = 0;
    ASSERT_EQ(ZLVgetdblattrelement(sub, "LB", map[0], &lo), 0);
    ASSERT_EQ(ZLVgetdblattrelement(sub, "UB", map[0], &up), 0);
    EXPECT_EQ(lo, 2.0);
    EXPECT_EQ(up, 2.0);
    EXPECT_NEAR(dattr(sub, "ObjCon"), 0.0, 1e-12);
  }
  {
    SCOPED_TRACE("closed SOS1");
    handprob hp;
    sos3(&hp);
    ZLVmodel *sub = subof(hp, {0, 0, 0}, {0, 0, 4});
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(iattr(sub, "NumVars"), 1);
    EXPECT_EQ(iattr(sub, "NumSOS"), 0);
    EXPECT_EQ(map[0], -1);
    EXPECT_EQ(map[2], 0);
  }
  {
    SCOPED_TRACE("quadratic term on fixed columns");
    handprob hp;
    hp.addcol(0, 0, 4, 'I');
    hp.addcol(0, 0, 4, 'I');
    hp.addcol(1, 0, 4, 'I');
    hp.qr = {0};
    hp.qc = {1};
    hp.qv = {4};
    ZLVmodel *sub = subof(hp, {2, 3, 0}, {2, 3, 4});
    ASSERT_NE(sub, nullptr);
    EXPECT_NEAR(dattr(sub, "ObjCon"), 12.0, 1e-12);
    EXPECT_EQ(iattr(sub, "NumVars"), 1);
  }
}

// A column whose box is a point, even a crossed one, stands for one value in the rows, the
// objective constant and the map-back alike: the mapped optimum of the sub-model meets the
// equation exactly and its objective is the sub-model's.
// Quadratic constraints and bilinear rows go over in their own form, the envelope rows stay
// behind: with x0 = 1 and x2 = 1.5 fixed, x1^2 + x2^2 <= 4 + 2 x0 keeps x1^2 <= 3.75 as a
// quadratic constraint, and w = x1 x2 becomes the row w - 1.5 x1 = 0; with x1 fixed too the
// square is checked against the box (x1 = 1.9 meets it, x1 = 2 does not).
TEST_F(SubMipBuild, QuadraticConstraintsAndBilinearRows) {
  miptest::mipdef def;
  def.obj = {0, -1, 0, -1};
  def.lb = {0, 0, 0, 0};
  def.ub = {1, 3, 3, 9};
  def.vtype = "BCCC";
  ZLVmodel *m = withq(def, {{{{0, -2.0}}, {{1, 1, 1.0}, {2, 2, 1.0}}, '<', 4.0},
                            {{{3, 1.0}}, {{1, 2, -1.0}}, '=', 0.0}});
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  ASSERT_EQ(p.nqc, 1);
  ASSERT_EQ(p.nbil, 1);
  workctr wc;
  workctrinit(&wc, 0);
  std::vector<int32_t> cmap(4, -7);
  auto build = [&](std::vector<double> lb, std::vector<double> ub) {
    ZLVmodel *sub = nullptr;
    EXPECT_EQ(submipbuild(env, p, p.vtype, nullptr, 0, nullptr, nullptr, &sub, cmap.data(),
                          lb.data(), ub.data(), 3, &wc),
              0);
    if (sub != nullptr) subs.push_back(sub);
    return sub;
  };
  ZLVmodel *sub = build({1, 0, 1.5, 0}, {1, 3, 1.5, 9});
  ASSERT_NE(sub, nullptr);
  const mdldata &d = *sub->data;
  EXPECT_EQ(d.numvars, 2);
  // No envelope row is carried over: the one row is the product's.
  EXPECT_EQ(d.numconstrs, 1);
  ASSERT_EQ(d.numqconstrs, 1);
  EXPECT_EQ(d.qcqbeg[1] - d.qcqbeg[0], 1);
  EXPECT_EQ(d.qcqrow[0], cmap[1]);
  EXPECT_DOUBLE_EQ(d.qcrhs[0], 3.75);
  EXPECT_EQ(d.qclbeg[1] - d.qclbeg[0], 0);
  EXPECT_EQ(d.sense[0], '=');
  // x1 fixed as well: the square is decided by the box.
  EXPECT_NE(build({1, 1.9, 1.5, 0}, {1, 1.9, 1.5, 9}), nullptr);
  EXPECT_EQ(build({1, 2, 1.5, 0}, {1, 2, 1.5, 9}), nullptr);
  mipprobfree(m->env, &p);
}

TEST_F(SubMipBuild, FixedColumnHasOneValueThroughBuildAndMapBack) {
  handprob hp;
  hp.addcol(3, 0, 5, 'C');
  hp.addcol(1, 0, 100, 'C');
  hp.addrow({{0, 10}, {1, 1}}, '=', 20);
  const std::vector<double> lb = {1 + 5e-7, 0}, ub = {1, 100};
  ZLVmodel *sub = subof(hp, lb, ub);
  ASSERT_NE(sub, nullptr);
  ASSERT_EQ(ZLVoptimize(sub), 0);
  ASSERT_EQ(iattr(sub, "Status"), ZLV_OPTIMAL);
  double x1 = 0;
  ASSERT_EQ(ZLVgetdblattrelement(sub, "X", 0, &x1), 0);
  std::vector<double> fixed = {submipfixval(lb[0], ub[0]), submipfixval(lb[1], ub[1])};
  std::vector<double> full(2);
  submipmapback(2, map.data(), fixed.data(), &x1, full.data());
  EXPECT_NEAR(10 * full[0] + full[1], 20.0, 1e-9);
  EXPECT_NEAR(3 * full[0] + full[1], dattr(sub, "ObjVal"), 1e-9);
  EXPECT_GE(full[0], ub[0]);
  EXPECT_LE(full[0], lb[0]);
  // Without a map the vector is copied.
  std::vector<double> copy(2);
  submipmapback(2, nullptr, nullptr, full.data(), copy.data());
  EXPECT_EQ(copy, full);
}

// Every built sub-model has the optimum of the problem with the box applied: random boxes over
// seeded tiny MIPs (rows in '<' and '=' form, fixed columns folded, rows strengthened over the
// box), checked against the enumerated points of the box.
TEST_F(SubMipBuild, BuiltModelsKeepTheBoxOptimum) {
  std::mt19937 rng(1207);
  int solved = 0;
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    miptest::mipdef s = miptest::randommip(rng, 6, 3, 2);
    miptest::probholder hp(s);
    std::vector<double> lb = s.lb, ub = s.ub;
    std::uniform_int_distribution<int> coin(0, 2);
    for (size_t j = 0; j < lb.size(); ++j) {
      if (coin(rng) == 0) {
        std::uniform_int_distribution<int> v(static_cast<int>(lb[j]), static_cast<int>(ub[j]));
        lb[j] = ub[j] = v(rng);
      }
    }
    miptest::mipdef boxed = s;
    boxed.lb = lb;
    boxed.ub = ub;
    const auto points = miptest::feasiblepoints(boxed);
    ZLVmodel *sub = subof(hp, lb, ub);
    if (sub == nullptr) {
      EXPECT_TRUE(points.empty());
      continue;
    }
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(sub), "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVoptimize(sub), 0);
    const int st = iattr(sub, "Status");
    if (points.empty()) {
      EXPECT_TRUE(st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD) << st;
      continue;
    }
    ASSERT_EQ(st, ZLV_OPTIMAL);
    double best = 1e100;
    for (const auto &pt : points) best = std::min(best, miptest::pointobjective(s, pt));
    EXPECT_NEAR(dattr(sub, "ObjVal"), best, 1e-6);
    ++solved;
  }
  EXPECT_GT(solved, 10);
}

// The cut-pool test of a box: a pool row whose least activity over the box exceeds its
// right-hand side by more than 1e-6 rejects the box.
class SubMipSolve : public miptest::MipEnv {
 protected:
  // A search over s (no presolve) with a worker and a parentless node.
  void start(const miptest::mipdef &s, int nest = 0, bool exprow = false) {
    ZLVmodel *m = build(s);
    // Column 4 <= exp(column 0).
    if (exprow) {
      ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '<', 4, 0, 0.0), 0);
      ASSERT_EQ(ZLVupdatemodel(m), 0);
    }
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    m->nestdepth = nest;
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
  }
  void TearDown() override {
    if (node != nullptr) noderelease(env, node, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
    if (search != nullptr) mipfree(env, &search);
    MipEnv::TearDown();
  }
  struct outcome {
    int rc = -1;
    int status = -1;
    double obj = 0.0, nodes = -5.0, bound = 0.0;
  };
  outcome solve(const std::vector<double> &lb, const std::vector<double> &ub, int32_t id = 99,
                mipworker *worker = nullptr, double budget = 1e12) {
    outcome o;
    o.rc = submipsolve(id, node, worker != nullptr ? worker : w, lb.data(), ub.data(), 0, budget, 0,
                       nullptr, &o.obj, &o.status, &o.nodes, &o.bound, &wc);
    return o;
  }
  workctr wc;
  mipsearch *search = nullptr;
  mipworker *w = nullptr;
  mipnode *node = nullptr;
};

// min -x - 2y - 3z over integers in [0, 5] with x + y + z <= 7, and a continuous w in [0, 3]
// with w >= x - 2 costing 1 (a pure LP once the integers are fixed). The optimum is x = 0, y = 2,
// z = 5, w = 0 at -19.
miptest::mipdef smallmip() {
  miptest::mipdef s;
  s.addcol(-1, 0, 5, 'I');
  s.addcol(-2, 0, 5, 'I');
  s.addcol(-3, 0, 5, 'I');
  s.addcol(1, 0, 3, 'C');
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 7.0});
  s.rows.push_back({{{3, 1.0}, {0, -1.0}}, '>', -2.0});
  return s;
}

// The gates and the simple cases, in one search (each case sees the incumbent and the memo the
// cases before it left): a box the cut pool rules out is infeasible; a box that fixes nothing is
// not solved; a sub-MIP box is solved to its optimum; the same box again is skipped; an LP box
// is solved as a pure LP; a point box is submitted as it is; a box holding only the incumbent
// cannot improve, nor can a box whose objective bound lies above the cutoff.
TEST_F(SubMipSolve, GatesAndCases) {
  start(smallmip());
  // Pool row: x + y <= 8.
  int added = 0;
  const int32_t ind[] = {0, 1};
  const double val[] = {1.0, 1.0};
  ASSERT_EQ(cutaddpool(search, 2, ind, val, '<', 0, 8.0, 0, &added, &wc), 0);
  ASSERT_EQ(added, 1);
  struct gatecase {
    const char *name;
    std::vector<double> lb, ub;
    int status;
    double obj;    // 1e100: nothing found
    double nodes;  // -1: none; -2: not checked
  };
  const std::vector<gatecase> cases = {
      {"the pool row cannot be met", {5, 4, 0, 0}, {5, 5, 5, 3}, 3, 1e100, -1},
      {"nothing fixed", {0, 0, 0, 0}, {5, 5, 5, 3}, 0, 1e100, 0},
      // x = 4, z <= 1: y = 2, z = 1 and w = 2.
      {"sub-MIP solved", {4, 0, 0, 0}, {4, 5, 1, 3}, 2, -4 - 4 - 3 + 2, -2},
      {"the same box again", {4, 0, 0, 0}, {4, 5, 1, 3}, 0, 1e100, 0},
      // x = 3, y = 0, z = 4: w = 1.
      {"pure LP", {3, 0, 4, 0}, {3, 0, 4, 3}, 2, -3 - 12 + 1, -2},
      {"point box", {0, 2, 5, 0}, {0, 2, 5, 0}, 2, -19, -1},
      {"only the incumbent", {0, 2, 5, 0}, {0, 2, 5, 3}, 6, 1e100, -1},
      // x = y = 0: at best -15, above the incumbent -19.
      {"bound above the cutoff", {0, 0, 0, 0}, {0, 0, 5, 3}, 6, 1e100, -1},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.name);
    const outcome o = solve(c.lb, c.ub);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.status, c.status);
    EXPECT_NEAR(o.obj, c.obj, 1e-6);
    if (c.nodes > -2) {
      EXPECT_EQ(o.nodes, c.nodes);
    }
    if (c.status == 3 || c.status == 6) {
      EXPECT_EQ(o.bound, 1e100);
    }
    if (c.status == 2 && c.obj < 1e100) {
      EXPECT_NEAR(o.bound, c.obj, 1e-6);
    }
  }
  ASSERT_EQ(miphassol(search), 1);
  EXPECT_NEAR(mipbestsolobj(search), -19.0, 1e-9);
}

// A search whose model lies 25 sub-models deep solves no sub-MIP; at depth 24 it does.
TEST_F(SubMipSolve, NestingDepthStopsSubMips) {
  for (int depth : {24, 25}) {
    SCOPED_TRACE("depth " + std::to_string(depth));
    start(smallmip(), depth);
    const outcome o = solve({2, 0, 0, 0}, {2, 5, 5, 3});
    EXPECT_EQ(o.status, depth > 24 ? 0 : 2);
    // x = 2: y + z <= 5 gives z = 5, y = 0 at -17.
    EXPECT_NEAR(o.obj, depth > 24 ? 1e100 : -17.0, 1e-6);
    noderelease(env, node, nullptr, NODE_GONE);
    node = nullptr;
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
}

// A box that fixes no column but narrows x to [1, 5] keeps every column of smallmip: that is
// the whole problem again, not solved. With v <= exp(x) added (v in [0, 30] costing -1) the
// sub-model keeps its function row, which the narrower box changes, and it is solved: by
// enumeration the box's optimum is x = 4, z = 3, w = 2, v = 30 at -41.
TEST_F(SubMipSolve, FullBoxWithFunctionRowsIsSolved) {
  for (bool exprow : {false, true}) {
    SCOPED_TRACE(exprow);
    miptest::mipdef d = smallmip();
    d.addcol(-1, 0, 30, 'C');
    start(d, 0, exprow);
    const outcome o = solve({1, 0, 0, 0, 0}, {5, 5, 5, 3, 30});
    ASSERT_EQ(o.rc, 0);
    if (!exprow) {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.obj, 1e100);
    } else {
      EXPECT_EQ(o.status, 2);
      EXPECT_NEAR(o.obj, -41.0, 1e-5);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    node = nullptr;
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
}

// Boxes whose fixed columns have the same fingerprint sum (x0 = 0 and x1 = 1 give 0.25 + 0.5,
// x0 = 1 alone 0.75) are different boxes: the second is solved too.
TEST_F(SubMipSolve, FingerprintCollisionDoesNotSkipAnUntriedBox) {
  start(smallmip());
  int isnew = 0;
  const std::vector<double> alb = {0, 1, 0, 0}, aub = {0, 1, 5, 3};
  const std::vector<double> blb = {1, 0, 0, 0}, bub = {1, 5, 5, 3};
  agreeprint a{}, b{};
  solagreehash(nullptr, search, alb.data(), aub.data(), 0, &a);
  solagreehash(nullptr, search, blb.data(), bub.data(), 0, &b);
  EXPECT_DOUBLE_EQ(a.value, 0.75);
  EXPECT_DOUBLE_EQ(b.value, 0.75);
  // Noted in the memo of kind 1, which the solves below do not read.
  ASSERT_EQ(solagreecheck(nullptr, search, alb.data(), aub.data(), 1, &isnew), 0);
  EXPECT_EQ(isnew, 1);
  ASSERT_EQ(solagreecheck(nullptr, search, blb.data(), bub.data(), 1, &isnew), 0);
  EXPECT_EQ(isnew, 1);
  ASSERT_EQ(solagreecheck(nullptr, search, blb.data(), bub.data(), 1, &isnew), 0);
  EXPECT_EQ(isnew, 0);
  // Through the solve: x = 0, y = 1 (at -17) and then x = 1 (at -18) are both solved.
  const outcome o1 = solve(alb, aub, 98);
  EXPECT_EQ(o1.status, 2);
  EXPECT_NEAR(o1.obj, -17.0, 1e-6);
  const outcome o2 = solve(blb, bub, 98);
  EXPECT_EQ(o2.status, 2);
  EXPECT_NEAR(o2.obj, -18.0, 1e-6);
}

// The soft share of a sub-solve: none outside the parallel tree, at the search's root, without
// an allowance or with ZELV_PAR_PREEMPTSUBMIP 1e100; else the allowance less the worker's round
// work (halved for identifier 29), at least 1e7, on top of the reading, and none when that is
// not below the hard limit.
TEST_F(SubMipSolve, SoftLimitCases) {
  start(smallmip());
  wc.work = 5e8;
  struct softcase {
    const char *name;
    int parallel;
    char isroot;
    double allow, factor, hard;
    int32_t id;
    double expected;
  };
  const std::vector<softcase> cases = {
      {"sequential", 0, 0, 1e9, 0, 1e100, 99, 1e100},
      {"at the root", 1, 1, 1e9, 0, 1e100, 99, 1e100},
      {"no allowance", 1, 0, 1e100, 0, 1e100, 99, 1e100},
      {"preemption off", 1, 0, 1e9, 1e100, 1e100, 99, 1e100},
      {"allowance", 1, 0, 1e9, 0, 1e100, 99, 5e8 + 1e9},
      {"factor 2", 1, 0, 1e9, 2, 1e100, 99, 5e8 + 2e9},
      {"halved for 29", 1, 0, 1e9, 0, 1e100, 29, 5e8 + 5e8},
      {"at least 1e7", 1, 0, 0, 0, 1e100, 99, 5e8 + 1e7},
      {"not below the hard limit", 1, 0, 1e9, 0, 1e9, 99, 1e100},
  };
  for (const softcase &c : cases) {
    SCOPED_TRACE(c.name);
    search->main->parallel.store(c.parallel);
    node->data->isroot = c.isroot;
    w->heurallow = c.allow;
    ZLVgetenv(search->model)->par[P_ZELV_PAR_PREEMPTSUBMIP].d = c.factor;
    EXPECT_EQ(submipsoftlimit(search, w, node, c.id, c.hard, &wc), c.expected);
  }
  search->main->parallel.store(0);
  node->data->isroot = 0;
}

// The worker's cache: a parked sub-MIP is resumed only with its flag set and away from the root,
// is freed without a solve once the search found better meanwhile, and otherwise solves on and
// hands over its point; the free operations take an empty cache and a NULL worker.
TEST_F(SubMipSolve, ParkedSubMipResumesOrGoes) {
  start(smallmip());
  auto park = [&](double objstart) {
    std::vector<double> lb = {2, 0, 0, 0}, ub = {2, 5, 5, 3};
    std::vector<int32_t> map(4);
    ZLVmodel *sub = nullptr;
    ASSERT_EQ(submipbuild(env, search->prob, search->prob.vtype, nullptr, 0, nullptr, nullptr, &sub,
                          map.data(), lb.data(), ub.data(), 0, &wc),
              0);
    ASSERT_NE(sub, nullptr);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(sub), "OutputFlag", 0), 0);
    submipcache &c = w->cache;
    c.model = sub;
    c.map = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * 4));
    c.fixed = static_cast<double *>(envmalloc(env, sizeof(double) * 4));
    for (int j = 0; j < 4; ++j) {
      c.map[j] = map[j];
      c.fixed[j] = lb[j];
    }
    c.ncols = 4;
    c.id = 99;
    c.objstart = objstart;
    c.workstart = wc.work;
    c.resume = 0;
  };
  // Not resumed before its flag is set, nor at the root.
  park(1e100);
  ASSERT_EQ(submipcollect(env, node, w, &wc), 0);
  EXPECT_NE(w->cache.model, nullptr);
  w->cache.resume = 1;
  node->data->isroot = 1;
  ASSERT_EQ(submipcollect(env, node, w, &wc), 0);
  EXPECT_NE(w->cache.model, nullptr);
  node->data->isroot = 0;
  // Resumed: it finishes, hands over its optimum and leaves the slot.
  ASSERT_EQ(submipcollect(env, node, w, &wc), 0);
  EXPECT_EQ(w->cache.model, nullptr);
  EXPECT_EQ(w->cache.map, nullptr);
  ASSERT_EQ(miphassol(search), 1);
  EXPECT_NEAR(mipbestsolobj(search), -17.0, 1e-9);
  // Parked when the best known was -4: the incumbent -17 is better by more than 1e-6, so the job
  // goes without a solve.
  park(-4.0);
  w->cache.resume = 1;
  const double before = wc.work;
  ASSERT_EQ(submipcollect(env, node, w, &wc), 0);
  EXPECT_EQ(w->cache.model, nullptr);
  EXPECT_EQ(wc.work, before);
  // The scheduler takes a parked job up first at a node away from the root, and not at all with
  // Heuristics 0.
  park(mipbestsolobj(search));
  w->cache.resume = 1;
  ZLVenv *senv = ZLVgetenv(search->model);
  senv->par[P_Heuristics].d = 0.0;
  ASSERT_EQ(heurschedat(node, w, 0, 5.0, &wc), 0);
  EXPECT_NE(w->cache.model, nullptr);
  senv->par[P_Heuristics].d = 0.05;
  ASSERT_EQ(heurschedat(node, w, 0, 5.0, &wc), 0);
  EXPECT_EQ(w->cache.model, nullptr);
  submipcachefree(env, w);
  submiplpfree(env, w);
  submipcachefree(env, nullptr);
  submiplpfree(env, nullptr);
}

// A sub-MIP in a worker of the parallel tree that runs out of its soft share is parked (status
// 1, its model in the worker's cache); resumed, it runs one more share and parks again; once the
// search has found a better point it goes without a solve. The sub-problem is a hard equality
// knapsack (three market-split rows over 30 binaries, their slack columns fixed at 0 by the box)
// with no node limit.
TEST_F(SubMipSolve, PreemptedSubMipParksAndResumes) {
  std::mt19937 rng(31);
  std::uniform_int_distribution<int> coef(0, 99);
  miptest::mipdef s;
  const int n = 30;
  for (int j = 0; j < n; ++j) s.addcol(0, 0, 1, 'B');
  std::vector<double> rhs;
  for (int i = 0; i < 3; ++i) {
    miptest::row r{{}, '=', 0};
    double total = 0;
    for (int j = 0; j < n; ++j) {
      const int a = coef(rng);
      r.terms.push_back({j, static_cast<double>(a)});
      total += a;
    }
    r.rhs = std::floor(total / 2);
    r.terms.push_back({n + i, 1.0});
    rhs.push_back(r.rhs);
    s.rows.push_back(r);
  }
  for (int i = 0; i < 3; ++i) s.addcol(1000, 0, rhs[i], 'C');
  start(s);
  ZLVgetenv(search->model)->par[P_SubMIPNodes].i = 2000000000;
  std::vector<double> lb(n + 3, 0.0), ub(n + 3, 1.0);
  for (int i = 0; i < 3; ++i) ub[n + i] = 0.0;
  search->main->parallel.store(1);
  w->heurallow = 0.0;  // the least share, 1e7
  const double before = wc.work;
  const outcome o = solve(lb, ub, 99, nullptr, 1e100);
  ASSERT_EQ(o.rc, 0);
  ASSERT_EQ(o.status, 1);
  EXPECT_EQ(o.obj, 1e100);
  EXPECT_GE(wc.work, before + 1e7);
  ASSERT_NE(w->cache.model, nullptr);
  EXPECT_EQ(w->cache.resume, 0);
  EXPECT_EQ(w->cache.id, 99);
  // Resumed: one more share, parked again.
  w->cache.resume = 1;
  const double again = wc.work;
  ASSERT_EQ(submipcollect(env, node, w, &wc), 0);
  ASSERT_NE(w->cache.model, nullptr);
  EXPECT_GE(wc.work, again + 1e7);
  EXPECT_EQ(w->cache.resume, 0);
  EXPECT_EQ(w->cache.workstart, wc.work);
  // A point found meanwhile (the slacks taking every row): the job goes without a solve.
  search->main->parallel.store(0);
  std::vector<double> x(n + 3, 0.0);
  for (int i = 0; i < 3; ++i) x[n + i] = rhs[i];
  int improved = 0;
  ASSERT_EQ(solsubmit(search, nullptr, x.data(), SOL_HEURISTIC, &improved, &wc), 0);
  ASSERT_EQ(improved, 1);
  w->cache.resume = 1;
  const double last = wc.work;
  search->main->parallel.store(1);
  ASSERT_EQ(submipcollect(env, node, w, &wc), 0);
  EXPECT_EQ(w->cache.model, nullptr);
  EXPECT_EQ(wc.work, last);
  search->main->parallel.store(0);
}

// Neighbourhood solves on seeded tiny MIPs: for random boxes fixing some integer columns, the
// best objective reported is the enumerated optimum of the box (1e100 when it holds no point),
// and the point the search took is feasible for the model and lies in the box.
TEST_F(SubMipSolve, RandomBoxesFindTheBoxOptimum) {
  std::mt19937 rng(4711);
  int found = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const miptest::mipdef s = miptest::randommip(rng, 7, 3, 2);
    start(s);
    std::vector<double> lb = s.lb, ub = s.ub;
    std::uniform_int_distribution<int> coin(0, 1);
    lb[0] = ub[0] = s.lb[0];
    for (size_t j = 1; j < lb.size(); ++j) {
      if (coin(rng) == 0) {
        std::uniform_int_distribution<int> v(static_cast<int>(s.lb[j]), static_cast<int>(s.ub[j]));
        lb[j] = ub[j] = v(rng);
      }
    }
    miptest::mipdef boxed = s;
    boxed.lb = lb;
    boxed.ub = ub;
    const auto points = miptest::feasiblepoints(boxed);
    double best = 1e100;
    for (const auto &pt : points) best = std::min(best, miptest::pointobjective(s, pt));
    const outcome o = solve(lb, ub);
    ASSERT_EQ(o.rc, 0);
    if (points.empty()) {
      EXPECT_EQ(o.obj, 1e100);
    } else {
      EXPECT_NEAR(o.obj, best, 1e-6) << "status " << o.status;
    }
    if (miphassol(search) != 0) {
      const double *x = mipincumbentx(search);
      std::vector<double> pt(x, x + s.obj.size());
      EXPECT_TRUE(miptest::feasible(s, pt));
      for (size_t j = 0; j < pt.size(); ++j) {
        EXPECT_GE(pt[j], lb[j] - 1e-9);
        EXPECT_LE(pt[j], ub[j] + 1e-9);
        EXPECT_NEAR(pt[j], std::round(pt[j]), 1e-9);
      }
      ++found;
    }
    noderelease(env, node, nullptr, NODE_GONE);
    node = nullptr;
    nodeworkerfree(env, &w);
    mipfree(env, &search);
  }
  EXPECT_GT(found, 5);
}

// The fix-and-propagate trial runs without a worker: it starts from the node's bounds.
TEST_F(SubMipSolve, FixPropWithoutWorkerUsesTheNodeBounds) {
  start(smallmip());
  int32_t cols[] = {0};
  double targets[] = {2.0};
  double obj = 0.0, nodes = 0.0;
  int status = -1;
  ASSERT_EQ(heurfixprop(97, node, nullptr, 1, cols, nullptr, 0.0, 1e12, targets, 0, 0, 0, &obj,
                        &status, &nodes, &wc),
            0);
  EXPECT_EQ(status, 2);
  EXPECT_NEAR(obj, -17.0, 1e-6);
}

// Whole solves through the C API on seeded tiny MIPs: every solution the search reports is
// feasible for the model, the optimum is the enumerated one, and a second run with the same seed
// at one thread reports the same incumbents.
struct solrec {
  const miptest::mipdef *s;
  std::vector<double> objs;
  int bad = 0;
};
int recordsol(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  if (where != ZLV_CB_MIPSOL) return 0;
  auto *r = static_cast<solrec *>(usrdata);
  std::vector<double> x(r->s->obj.size());
  double obj = 0;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) != 0) return 0;
  if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &obj) != 0) return 0;
  bool ok = miptest::feasible(*r->s, x);
  for (size_t j = 0; j < x.size(); ++j) {
    ok = ok && x[j] >= r->s->lb[j] - 1e-6 && x[j] <= r->s->ub[j] + 1e-6 &&
         (r->s->vtype[j] == 'C' || std::fabs(x[j] - std::round(x[j])) <= 1e-6);
  }
  r->bad += ok ? 0 : 1;
  r->objs.push_back(obj);
  return 0;
}

TEST_F(SubMipSolve, SeededSolvesReportFeasiblePointsAndRepeat) {
  std::mt19937 rng(90210);
  for (int trial = 0; trial < 8; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const miptest::mipdef s = miptest::widemip(rng);
    const auto points = miptest::feasiblepoints(s);
    std::vector<double> seen[2];
    for (int run = 0; run < 2; ++run) {
      ZLVmodel *m = build(s);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Threads", 1), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Seed", 17), 0);
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "Heuristics", 1.0), 0);
      solrec rec{&s, {}, 0};
      ASSERT_EQ(ZLVsetcallbackfunc(m, recordsol, &rec), 0);
      miptest::expectenumeratedanswer(m, s, points);
      EXPECT_EQ(rec.bad, 0);
      seen[run] = rec.objs;
    }
    EXPECT_EQ(seen[0], seen[1]);
  }
}

}  // namespace
