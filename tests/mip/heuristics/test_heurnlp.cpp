// The NLP heuristic and sub-models with function rows: the sub-model of a box states the
// function rows over its free columns (a point argument turns the row into bounds of its result,
// a fixed result with a free argument comes back as a column), and the NLP heuristic alone finds
// feasible points of small continuous non-convex models whose values are local optima worked by
// hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnlp.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/heurlpdive.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/mip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

constexpr double TOL = 1e-5;

class SubMipFuncRows : public miptest::MipEnv {
 protected:
  void TearDown() override {
    for (ZLVmodel *m : subs) mdlfree(&m);
    MipEnv::TearDown();
  }
  std::vector<ZLVmodel *> subs;
};

// y = exp(x) and v <= log(u) with a row x + u <= 4: the box decides which form each row takes.
TEST_F(SubMipFuncRows, RowsFollowTheBox) {
  miptest::mipdef def;
  def.obj = {0, 1, 0, -1};
  def.lb = {0.5, -10, 1, -5};
  def.ub = {3, 30, 3, 5};
  def.vtype = "CCCC";
  def.rows = {{{{0, 1.0}, {2, 1.0}}, '<', 4.0}};
  ZLVmodel *m = build(def);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0, 0.0), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_LOG, '<', 3, 2, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  ASSERT_EQ(p.nfr, 2);
  workctr wc;
  workctrinit(&wc, 0);
  const double e = std::exp(1.0);
  struct bcase {
    const char *what;
    std::vector<double> lb, ub;
    bool model;
    int cols, rows;        // of the sub-model
    double ylo, yhi;       // bounds of y in the sub-model (when kept as a column)
  };
  const std::vector<bcase> table = {
      {"all free", {0.5, -10, 1, -5}, {3, 30, 3, 5}, true, 4, 2, -10, 30},
      {"x fixed: y bounded by exp(1)", {1, -10, 1, -5}, {1, 30, 3, 5}, true, 3, 1, e, e},
      {"x and y fixed off the row", {1, 2, 1, -5}, {1, 2, 3, 5}, false, 0, 0, 0, 0},
      {"x and y fixed on the row", {1, e, 1, -5}, {1, e, 3, 5}, true, 2, 1, 0, 0},
      {"y fixed, x free: y stays a point column", {0.5, 5, 1, -5}, {3, 5, 3, 5}, true, 4, 2, 5, 5},
      {"v below log(u) everywhere: row implied", {0.5, -10, 2, -5}, {3, 30, 3, 0.5}, true, 4, 1,
       -10, 30},
  };
  for (const bcase &c : table) {
    SCOPED_TRACE(c.what);
    std::vector<int32_t> map(4, -7);
    ZLVmodel *sub = nullptr;
    ASSERT_EQ(submipbuild(env, p, p.vtype, nullptr, 0, nullptr, nullptr, &sub, map.data(),
                          c.lb.data(), c.ub.data(), 3, &wc),
              0);
    if (!c.model) {
      EXPECT_EQ(sub, nullptr);
      continue;
    }
    ASSERT_NE(sub, nullptr);
    subs.push_back(sub);
    EXPECT_EQ(sub->data->numvars, c.cols);
    EXPECT_EQ(sub->data->numnlrows, c.rows);
    // Every kept row reads the sub-model's columns of its own result and argument.
    int32_t count = 0;
    nlrow *const *rows = nlrowmodelrows(sub, &count);
    for (int32_t k = 0; k < count; ++k) {
      const int32_t y = nlrowresvar(rows[k]), x = nlrowargvar(rows[k]);
      if (nlrowtype(rows[k]) == NLF_EXP) {
        EXPECT_EQ(y, map[1]);
        EXPECT_EQ(x, map[0]);
      } else {
        EXPECT_EQ(y, map[3]);
        EXPECT_EQ(x, map[2]);
      }
    }
    if (map[1] >= 0) {
      double lo = 0, hi = 0;
      ASSERT_EQ(ZLVgetdblattrelement(sub, "LB", map[1], &lo), 0);
      ASSERT_EQ(ZLVgetdblattrelement(sub, "UB", map[1], &hi), 0);
      EXPECT_NEAR(lo, c.ylo, 1e-9);
      EXPECT_NEAR(hi, c.yhi, 1e-9);
    }
  }
  mipprobfree(m->env, &p);
}

// A sub-model solved on its own keeps the function rows: its point meets them.
TEST_F(SubMipFuncRows, SolutionOfTheSubModelMeetsTheRows) {
  miptest::mipdef def;
  // min y - 2x with y = exp(x), and z binary fixed by the box.
  def.obj = {-2, 1, 1};
  def.lb = {0.1, -10, 0};
  def.ub = {4, 100, 1};
  def.vtype = "CCB";
  def.rows = {{{{0, 1.0}, {2, 1.0}}, '<', 5.0}};
  ZLVmodel *m = build(def);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  mipprob p{};
  ASSERT_EQ(mipprobbuild(m, &p), 0);
  workctr wc;
  workctrinit(&wc, 0);
  const std::vector<double> lb = {0.1, -10, 1}, ub = {4, 100, 1};
  std::vector<int32_t> map(3, -7);
  ZLVmodel *sub = nullptr;
  ASSERT_EQ(submipbuild(env, p, p.vtype, nullptr, 0, nullptr, nullptr, &sub, map.data(),
                        lb.data(), ub.data(), 3, &wc),
            0);
  ASSERT_NE(sub, nullptr);
  subs.push_back(sub);
  {
    ZLVenv *se = ZLVgetenv(sub);
    ASSERT_EQ(ZLVoptimize(sub), 0) << ZLVgeterrormsg(se);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(sub, "Status", &status), 0);
    ASSERT_EQ(status, ZLV_OPTIMAL);
    std::vector<double> x(2);
    ASSERT_EQ(ZLVgetdblattrarray(sub, "X", 0, 2, x.data()), 0);
    const double xv = x[map[0]], yv = x[map[1]];
    EXPECT_NEAR(yv, std::exp(xv), TOL);
    // exp(x) - 2x is smallest at ln 2; z = 1 adds 1.
    double obj = 0;
    ASSERT_EQ(ZLVgetdblattr(sub, "ObjVal", &obj), 0);
    EXPECT_NEAR(obj, 2.0 - 2.0 * std::log(2.0) + 1.0, 1e-4);
  }
  mipprobfree(m->env, &p);
}

TEST(HeurNlpFit, ContinuousNonlinearPartsOnly) {
  // Whether the problem has a product of two continuous columns or a function row with a
  // continuous argument, besides at least one continuous column.
  mipprob p{};
  std::string types = "CIC";
  p.n = 3;
  p.vtype = types.data();
  p.nint = 1;
  int32_t left[] = {0}, right[] = {1};
  p.billeft = left;
  p.bilright = right;
  p.nbil = 1;
  EXPECT_FALSE(heurnlpfit(p));  // x0 * x1 with x1 integer
  right[0] = 2;
  EXPECT_TRUE(heurnlpfit(p));
  types = "III";
  p.vtype = types.data();
  p.nint = 3;
  EXPECT_FALSE(heurnlpfit(p));
}

// The reference point: the feasibility problem of an unbounded node LP, else the node's LP
// values, else the primal start completed in the bounds nearest 0.
TEST_F(SubMipFuncRows, ReferencePointRules) {
  // min -x0 with x0 - x1 <= 1 on the positive quadrant: unbounded along x0 = x1.
  miptest::mipdef def;
  def.obj = {-1, 0};
  def.lb = {0, 0};
  def.ub = {ZLV_INFINITY, ZLV_INFINITY};
  def.vtype = "CC";
  def.rows = {{{{0, 1.0}, {1, -1.0}}, '<', 1.0}};
  ZLVmodel *lp = build(def);
  ZLVenv *le = ZLVgetenv(lp);
  ASSERT_EQ(ZLVsetintparam(le, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(le, "DualReductions", 0), 0);
  ASSERT_EQ(ZLVsetintparam(le, "Method", 0), 0);
  ASSERT_EQ(ZLVoptimize(lp), 0);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(lp, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_UNBOUNDED);
  workctr wc;
  workctrinit(&wc, 0);
  const double lb[2] = {0, 0}, ub[2] = {1e30, 1e30};
  const double lpx[2] = {7, 8};
  std::vector<double> ref(2, -1.0);
  ASSERT_EQ(heurnlpref(lp, lpx, nullptr, lb, ub, 2, ref.data(), &wc), 0);
  // A point of the relaxation, not the node's LP values.
  EXPECT_GE(ref[0], -TOL);
  EXPECT_GE(ref[1], -TOL);
  EXPECT_LE(ref[0] - ref[1], 1.0 + TOL);
  EXPECT_FALSE(ref[0] == 7.0 && ref[1] == 8.0);
  // The LP's own status stays as it was.
  ASSERT_EQ(ZLVgetintattr(lp, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_UNBOUNDED);
  // A bounded LP: the node's LP values.
  const double cap[2] = {5, 5};
  ASSERT_EQ(ZLVsetdblattrarray(lp, "UB", 0, 2, const_cast<double *>(cap)), 0);
  ASSERT_EQ(ZLVoptimize(lp), 0);
  ASSERT_EQ(ZLVgetintattr(lp, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  ASSERT_EQ(heurnlpref(lp, lpx, nullptr, lb, ub, 2, ref.data(), &wc), 0);
  EXPECT_EQ(ref, (std::vector<double>{7, 8}));
  // No LP values: the primal start, each lacking value at 0 when the bounds hold it, else at
  // the bound nearest 0; without a start every value is completed so.
  const double blo[4] = {-3, -1, 2, -5}, bhi[4] = {3, 1, 5, -3};
  const double start[4] = {2.5, 1e101, 1e101, 1e101};
  ref.assign(4, -1.0);
  ASSERT_EQ(heurnlpref(nullptr, nullptr, start, blo, bhi, 4, ref.data(), &wc), 0);
  EXPECT_EQ(ref, (std::vector<double>{2.5, 0, 2, -3}));
  ASSERT_EQ(heurnlpref(nullptr, nullptr, nullptr, blo, bhi, 4, ref.data(), &wc), 0);
  EXPECT_EQ(ref, (std::vector<double>{0, 0, 2, -3}));
}

// ---- The NLP heuristic alone at the root of small continuous non-convex models ----

// What the NLP heuristic found over a solve (the table holds only its identifiers).
double nlpbest = 1e100;
int nlpcalls = 0;
int recordnlp(heurargs &a) {
  double found = 1e100;
  double *keep = a.objout;
  a.objout = &found;
  const int rc = heurnlpentry(a);
  a.objout = keep;
  if (keep != nullptr) *keep = found;
  ++nlpcalls;
  nlpbest = std::min(nlpbest, found);
  return rc;
}

class HeurNlpAlone : public miptest::MipEnv {
 public:
  // A model of continuous columns with the objective and bounds given.
  ZLVmodel *contmodel(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub) {
    miptest::mipdef def;
    def.obj = obj;
    def.lb = lb;
    def.ub = ub;
    def.vtype = std::string(obj.size(), 'C');
    return build(def);
  }

 protected:
  void SetUp() override {
    MipEnv::SetUp();
    for (int32_t id = HEUR_NLP0; id <= HEUR_NLP3; ++id) {
      rows[id - HEUR_NLP0] = {id, "nlp", recordnlp};
    }
    heurtableoverride(rows, 4);
  }
  void TearDown() override {
    heurtableoverride(nullptr, 0);
    MipEnv::TearDown();
  }
  heurrow rows[4];
};

struct nlcase {
  const char *what;
  // The local optima of the minimisation (objective values worked by hand); empty when only
  // feasibility is checked.
  std::vector<double> optima;
  std::function<ZLVmodel *(HeurNlpAlone *)> build;
  // The largest violation of the model's own constraints at x.
  std::function<double(const std::vector<double> &)> viol;
};

// y = f(x) for a unary operator f, as the nonlinear constraint y - f(x) = 0.
void funcrow(ZLVmodel *m, int opcode, int x, int y) {
  const int op[] = {NLOP_MINUS, NLOP_VARIABLE, opcode, NLOP_VARIABLE};
  const double data[] = {0, static_cast<double>(y), 0, static_cast<double>(x)};
  const int parent[] = {-1, 0, 0, 2};
  ASSERT_EQ(ZLVaddnlconstr(m, 4, op, data, parent, '=', 0.0, nullptr), 0);
}

void qc(ZLVmodel *m, std::vector<int> lc, std::vector<double> lv, std::vector<int> qr,
        std::vector<int> qcol, std::vector<double> qv, char sense, double rhs) {
  ASSERT_EQ(ZLVaddqconstr(m, static_cast<int>(lc.size()), lc.data(), lv.data(),
                          static_cast<int>(qr.size()), qr.data(), qcol.data(), qv.data(), sense,
                          rhs, nullptr),
            0);
}

void row(ZLVmodel *m, std::vector<int> c, std::vector<double> v, char sense, double rhs) {
  ASSERT_EQ(ZLVaddconstr(m, static_cast<int>(c.size()), c.data(), v.data(), sense, rhs, nullptr),
            0);
}

double box(const std::vector<double> &x, const std::vector<double> &lb,
           const std::vector<double> &ub) {
  double v = 0;
  for (size_t j = 0; j < x.size(); ++j) v = std::max({v, lb[j] - x[j], x[j] - ub[j]});
  return v;
}

std::vector<nlcase> nltable() {
  return {
      // x y = 1 on [0.1, 10]^2: x + y is smallest at (1, 1), the only point where the
      // gradient (1, 1) is a multiple of (y, x) on the curve.
      {"min x + y with x y = 1",
       {2.0},
       [](HeurNlpAlone *t) {
         ZLVmodel *m = t->contmodel({1, 1}, {0.1, 0.1}, {10, 10});
         qc(m, {}, {}, {0}, {1}, {1}, '=', 1);
         return m;
       },
       [](const std::vector<double> &x) {
         return std::max(box(x, {0.1, 0.1}, {10, 10}), std::fabs(1 - x[0] * x[1]));
       }},
      // A non-convex objective x^2 + y^2 - 3 x y over the line x + y = 1 within [-1, 1]^2: along
      // the line it reads 5 x^2 - 5 x + 1 on [0, 1], smallest at x = 0.5 with value -0.25.
      {"min x^2 + y^2 - 3xy on x + y = 1",
       {-0.25},
       [](HeurNlpAlone *t) {
         ZLVmodel *m = t->contmodel({0, 0}, {-1, -1}, {1, 1});
         const int r[] = {0, 1, 0}, c[] = {0, 1, 1};
         const double v[] = {1, 1, -3};
         EXPECT_EQ(ZLVaddqpterms(m, 3, const_cast<int *>(r), const_cast<int *>(c),
                                 const_cast<double *>(v)),
                   0);
         row(m, {0, 1}, {1, 1}, '=', 1);
         return m;
       },
       [](const std::vector<double> &x) {
         return std::max(box(x, {-1, -1}, {1, 1}), std::fabs(x[0] + x[1] - 1));
       }},
      // exp(x) - 2x is smallest at x = ln 2.
      {"min exp(x) - 2x",
       {2.0 - 2.0 * std::log(2.0)},
       [](HeurNlpAlone *t) {
         ZLVmodel *m = t->contmodel({-2, 1}, {0.1, -10}, {4, 100});
         funcrow(m, NLOP_EXP, 0, 1);
         return m;
       },
       [](const std::vector<double> &x) {
         return std::max(box(x, {0.1, -10}, {4, 100}), std::fabs(x[1] - std::exp(x[0])));
       }},
      // sin on [0, 6]: local minima at 3 pi / 2 (value -1) and at the end 0 (value 0).
      {"min sin(x) on [0, 6]",
       {-1.0, 0.0},
       [](HeurNlpAlone *t) {
         ZLVmodel *m = t->contmodel({0, 1}, {0, -2}, {6, 2});
         funcrow(m, NLOP_SIN, 0, 1);
         return m;
       },
       [](const std::vector<double> &x) {
         return std::max(box(x, {0, -2}, {6, 2}), std::fabs(x[1] - std::sin(x[0])));
       }},
      // x log(x) written as y = log(x), w = x y: smallest at x = 1/e, value -1/e.
      {"min x log(x) through a product",
       {-1.0 / std::exp(1.0)},
       [](HeurNlpAlone *t) {
         ZLVmodel *m = t->contmodel({0, 0, 1}, {0.05, -5, -10}, {3, 2, 10});
         funcrow(m, NLOP_LOG, 0, 1);
         qc(m, {2}, {1}, {0}, {1}, {-1}, '=', 0);
         return m;
       },
       [](const std::vector<double> &x) {
         return std::max({box(x, {0.05, -5, -10}, {3, 2, 10}), std::fabs(x[1] - std::log(x[0])),
                          std::fabs(x[2] - x[0] * x[1])});
       }},
      // Haverly's first pool (columns a, b, px, py, cx, cy, q, w1 = q px, w2 = q py): any point
      // meeting the balances counts.
      {"pooling",
       {},
       [](HeurNlpAlone *t) {
         ZLVmodel *m = t->contmodel({6, 16, -9, -15, 1, -5, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 1, 0, 0},
                                 {300, 300, 100, 200, 100, 200, 3, 300, 600});
         row(m, {0, 1, 2, 3}, {1, 1, -1, -1}, '=', 0);
         row(m, {7, 8, 0, 1}, {1, 1, -3, -1}, '=', 0);
         row(m, {7, 2, 4}, {1, -2.5, -0.5}, '<', 0);
         row(m, {8, 3, 5}, {1, -1.5, 0.5}, '<', 0);
         row(m, {2, 4}, {1, 1}, '<', 100);
         row(m, {3, 5}, {1, 1}, '<', 200);
         qc(m, {7}, {1}, {6}, {2}, {-1}, '=', 0);
         qc(m, {8}, {1}, {6}, {3}, {-1}, '=', 0);
         return m;
       },
       [](const std::vector<double> &x) {
         double v = box(x, {0, 0, 0, 0, 0, 0, 1, 0, 0}, {300, 300, 100, 200, 100, 200, 3, 300, 600});
         v = std::max(v, std::fabs(x[0] + x[1] - x[2] - x[3]));
         v = std::max(v, std::fabs(x[7] + x[8] - 3 * x[0] - x[1]));
         v = std::max(v, x[7] - 2.5 * x[2] - 0.5 * x[4]);
         v = std::max(v, x[8] - 1.5 * x[3] + 0.5 * x[5]);
         v = std::max(v, x[2] + x[4] - 100);
         v = std::max(v, x[3] + x[5] - 200);
         v = std::max(v, std::fabs(x[7] - x[6] * x[2]));
         v = std::max(v, std::fabs(x[8] - x[6] * x[3]));
         return v;
       }},
  };
}

// With no other heuristic and only the root node, the incumbent is the NLP heuristic's: a point
// that meets the model's constraints and whose value is one of the model's local optima.
TEST_F(HeurNlpAlone, FindsFeasibleLocalOptimaAtTheRoot) {
  for (const nlcase &c : nltable()) {
    SCOPED_TRACE(c.what);
    nlpbest = 1e100;
    nlpcalls = 0;
    ZLVmodel *m = c.build(this);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "NonConvex", 2), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    EXPECT_GT(nlpcalls, 0);
    ASSERT_LT(nlpbest, 1e100);
    int count = 0;
    ASSERT_EQ(ZLVgetintattr(m, "SolCount", &count), 0);
    ASSERT_GT(count, 0);
    int n = 0;
    ASSERT_EQ(ZLVgetintattr(m, "NumVars", &n), 0);
    std::vector<double> x(static_cast<size_t>(n));
    ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0);
    EXPECT_LE(c.viol(x), TOL);
    double obj = 0;
    ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
    if (!c.optima.empty()) {
      double nearest = 1e100;
      for (double v : c.optima) nearest = std::min(nearest, std::fabs(obj - v));
      EXPECT_LE(nearest, 1e-4) << "objective " << obj;
    }
  }
}

// ---- Undercover with function rows ----

double coverbest = 1e100;
int recordcover(heurargs &a) {
  double found = 1e100;
  double *keep = a.objout;
  a.objout = &found;
  const int rc = heurundercoverentry(a);
  a.objout = keep;
  if (keep != nullptr) *keep = found;
  coverbest = std::min(coverbest, found);
  return rc;
}

// Fixing the argument of y = exp(x) at the root's LP value leaves a linear sub-MIP whose
// solution meets the function row: min y - 2x - 0.3 z, x + z <= 3.5, z integer.
TEST_F(SubMipFuncRows, UndercoverFixesFunctionArguments) {
  heurrow rows[1] = {{HEUR_UNDERCOVER, "undercover", recordcover}};
  heurtableoverride(rows, 1);
  miptest::mipdef def;
  def.obj = {-2, 1, -0.3};
  def.lb = {0.1, -10, 0};
  def.ub = {3, 100, 3};
  def.vtype = "CCI";
  def.rows = {{{{0, 1.0}, {2, 1.0}}, '<', 3.5}};
  ZLVmodel *m = build(def);
  const int op[] = {NLOP_MINUS, NLOP_VARIABLE, NLOP_EXP, NLOP_VARIABLE};
  const double data[] = {0, 1, 0, 0};
  const int parent[] = {-1, 0, 0, 2};
  ASSERT_EQ(ZLVaddnlconstr(m, 4, op, data, parent, '=', 0.0, nullptr), 0);
  ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), "NodeLimit", 0), 0);
  coverbest = 1e100;
  const int rc = ZLVoptimize(m);
  heurtableoverride(nullptr, 0);
  ASSERT_EQ(rc, 0);
  ASSERT_LT(coverbest, 1e100);
  std::vector<double> x(3);
  ASSERT_EQ(ZLVgetdblattrarray(m, "X", 0, 3, x.data()), 0);
  EXPECT_NEAR(x[1], std::exp(x[0]), TOL);
  EXPECT_LE(x[0] + x[2], 3.5 + TOL);
  EXPECT_NEAR(x[2], std::round(x[2]), TOL);
}

// ---- How deep below the root the NLP heuristic runs ----

// A search over min y0 + y1 + x0 with x0, x1 binary, y0, y1 in [0.5, 3], x0 + x1 <= 1 and
// y0 y1 >= 1 (no presolve), a worker and a root node.
class HeurNlpDepth : public miptest::MipEnv {
 protected:
  void SetUp() override {
    MipEnv::SetUp();
    miptest::mipdef def;
    def.addcol(1, 0, 1, 'B');
    def.addcol(0, 0, 1, 'B');
    def.addcol(1, 0.5, 3, 'C');
    def.addcol(1, 0.5, 3, 'C');
    def.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 1.0});
    ZLVmodel *m = build(def);
    const int qi[] = {2}, qj[] = {3};
    const double qv[] = {1.0};
    ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, qi, qj, qv, '>', 1.0, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    ASSERT_EQ(nodeworkernew(search, 0, &w, &wc), 0);
    ASSERT_EQ(nodecreate(nullptr, search, &root), 0);
  }
  void TearDown() override {
    if (child != nullptr) noderelease(env, child, nullptr, NODE_GONE);
    if (root != nullptr) noderelease(env, root, nullptr, NODE_GONE);
    nodeworkerfree(env, &w);
    if (search != nullptr) mipfree(env, &search);
    MipEnv::TearDown();
  }
  workctr wc;
  mipsearch *search = nullptr;
  mipworker *w = nullptr;
  mipnode *root = nullptr;
  mipnode *child = nullptr;
};

// A new worker starts at factor 1.1 and the root's mark at 0; a child takes its parent's mark;
// below the root a node qualifies only deeper than its mark times the factor.
TEST_F(HeurNlpDepth, MarksAndFactorDecideTheDepth) {
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(w->nldepthfactor, 1.1);
  EXPECT_EQ(root->data->nldepthmark, 0);
  root->data->nldepthmark = 2;
  ASSERT_EQ(nodecreate(root, search, &child), 0);
  EXPECT_EQ(child->data->nldepthmark, 2);
  EXPECT_EQ(child->data->depth, 1);
  struct {
    int32_t depth, mark;
    double factor;
    bool deep;
  } cases[] = {
      {1, 0, 1.1, true}, {3, 3, 1.1, false}, {4, 3, 1.1, true},
      {4, 3, 1.44, false}, {5, 3, 1.44, true}, {0, 0, 1.1, false},
  };
  for (const auto &c : cases) {
    child->data->depth = c.depth;
    child->data->nldepthmark = c.mark;
    w->nldepthfactor = c.factor;
    EXPECT_EQ(heurnlpdeep(child, w), c.deep) << c.depth << " " << c.mark << " " << c.factor;
  }
}

// A trial that reaches its nonlinear sub-solve marks the node with its depth and leaves the
// factor; a trial that reaches none (the node's box is empty) raises the factor by 1.2.
TEST_F(HeurNlpDepth, TrialsMoveMarkAndFactor) {
  ASSERT_NE(root, nullptr);
  ASSERT_NE(w->dom, nullptr);
  ASSERT_EQ(search->prob.nbil, 1);
  root->data->depth = 3;
  double obj = 0.0;
  ASSERT_EQ(heurnlp(HEUR_NLP3, root, w, nullptr, nullptr, &obj, &wc), 0);
  // The sub-solve found min y0 + y1 over y0 y1 >= 1 with x at 0: 2 at (1, 1).
  EXPECT_NEAR(obj, 2.0, 1e-4);
  EXPECT_EQ(root->data->nldepthmark, 3);
  EXPECT_EQ(w->nldepthfactor, 1.1);
  w->dom->lb[3] = 2.0;
  w->dom->ub[3] = 1.0;
  root->data->nldepthmark = 0;
  ASSERT_EQ(heurnlp(HEUR_NLP3, root, w, nullptr, nullptr, &obj, &wc), 0);
  EXPECT_EQ(obj, 1e100);
  EXPECT_EQ(root->data->nldepthmark, 0);
  EXPECT_NEAR(w->nldepthfactor, 1.1 * 1.2, 1e-15);
}

}  // namespace
