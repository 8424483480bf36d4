// NL constraints and nonlinearly handled function constraints become nonlinear rows of the
// presolve working model: the side of an NL constraint's row follows what the rest of the model
// rewards, a one-sided row leaves a postsolve record that gives the result back the expression's
// value, function rows stay equalities, and no piece budget is spent on any of them.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "../../presolve/preharness.h"
#include "model/store/mdlnames.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/genconstr/gctranslate.h"
#include "presolve/core/prerec.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// x (column 0) in [0, 2]; y (column 1) with the case's bounds, type and cost; an optional
// linear row x + a y (sense) 1; the NL constraint y = x^2 (or y = x * y when it uses y itself).
struct sidecase {
  const char *what;
  double ylb, yub, ycost;
  char ytype;
  double rowcoef;  // 0: no row
  char rowsense;
  bool selfuse;
  int precrush, presolve, modelsense;
  char expected;
};

// The working model after the translation of the case's constraints; null on failure.
class xlated {
 public:
  explicit xlated(const sidecase &c) : pm_(def(c)) {
    ZLVmodel *m = pm_.model();
    ZLVenv *env = pm_.env();
    EXPECT_EQ(ZLVsetintparam(env, "PreCrush", c.precrush), 0);
    EXPECT_EQ(ZLVsetintparam(env, "Presolve", c.presolve), 0);
    EXPECT_EQ(ZLVsetintattr(m, "ModelSense", c.modelsense), 0);
    if (c.ytype != 'C') {
      EXPECT_EQ(ZLVsetcharattrelement(m, "VType", 1, c.ytype), 0);
    }
    // Square of x, or the product x * y.
    const std::vector<int> sq = {NLOP_SQUARE, NLOP_VARIABLE};
    const std::vector<double> sqd = {0, 0};
    const std::vector<int> sqp = {-1, 0};
    const std::vector<int> pr = {NLOP_MULTIPLY, NLOP_VARIABLE, NLOP_VARIABLE};
    const std::vector<double> prd = {0, 0, 1};
    const std::vector<int> prp = {-1, 0, 0};
    if (c.selfuse) {
      EXPECT_EQ(ZLVaddgenconstrNL(m, "g", 1, 3, pr.data(), prd.data(), prp.data()), 0);
    } else {
      EXPECT_EQ(ZLVaddgenconstrNL(m, "g", 1, 2, sq.data(), sqd.data(), sqp.data()), 0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    pw_ = std::make_unique<prework>(m, 1);
    EXPECT_EQ(pw_->rc(), 0);
    prewmodel *w = pw_->w();
    prerowact(w, w->env, 0, nullptr);
    rc_ = gcpwltranslate(env, m, w);
  }
  int rc() const { return rc_; }
  prewmodel *w() const { return pw_->w(); }
  ZLVenv *env() const { return pm_.env(); }

 private:
  static premodeldef def(const sidecase &c) {
    premodeldef d;
    d.obj = {0, c.ycost};
    d.lb = {0, c.ylb};
    d.ub = {2, c.yub};
    if (c.rowcoef != 0) {
      d.rows = {{1, c.rowcoef}};
      d.senses = {c.rowsense};
      d.rhs = {1};
    }
    return d;
  }
  premodel pm_;
  std::unique_ptr<prework> pw_;
  int rc_ = -1;
};

int kind18records(const prewmodel *w) {
  int n = 0;
  for (const prerec *r = w->records; r != nullptr; r = r->next) n += r->kind == 18 ? 1 : 0;
  return n;
}

TEST(GcNlRows, SideFollowsWhatTheModelRewards) {
  // clang-format off
  const sidecase table[] = {
      // what                              ylb   yub  cost type row  sense self crush pre sense  row
      {"free, cost pushes y down",         -INF, INF,  1, 'C', 0,  '<', false, 0, -1,  1, '>'},
      {"free, cost pushes y up",           -INF, INF, -1, 'C', 0,  '<', false, 0, -1,  1, '<'},
      {"free, nothing rewards y",          -INF, INF,  0, 'C', 0,  '<', false, 0, -1,  1, '='},
      {"free, tiny cost still pushes down", -INF, INF, 1e-11, 'C', 0, '<', false, 0, -1, 1, '>'},
      {"free, maximised cost pushes up",   -INF, INF,  1, 'C', 0,  '<', false, 0, -1, -1, '<'},
      {"free, a <= row pushes y down",     -INF, INF,  0, 'C', 1,  '<', false, 0, -1,  1, '>'},
      {"free, a >= row pushes y up",       -INF, INF,  0, 'C', 1,  '>', false, 0, -1,  1, '<'},
      {"free, row down, cost up",          -INF, INF, -1, 'C', 1,  '<', false, 0, -1,  1, '='},
      {"free, row up, cost up",            -INF, INF, -1, 'C', 1,  '>', false, 0, -1,  1, '<'},
      {"free, row down, no cost",          -INF, INF,  0, 'C', -1, '>', false, 0, -1,  1, '>'},
      {"free, an equality holds y",        -INF, INF,  1, 'C', 1,  '=', false, 0, -1,  1, '='},
      {"y >= 0, pushed up",                 0,   INF, -1, 'C', 0,  '<', false, 0, -1,  1, '<'},
      {"y >= 0, pushed down",               0,   INF,  1, 'C', 0,  '<', false, 0, -1,  1, '='},
      {"y >= 0, nothing rewards y",         0,   INF,  0, 'C', 0,  '<', false, 0, -1,  1, '<'},
      {"y <= 5, pushed down",              -INF, 5,    1, 'C', 0,  '<', false, 0, -1,  1, '>'},
      {"y <= 5, pushed up",                -INF, 5,   -1, 'C', 0,  '<', false, 0, -1,  1, '='},
      {"y in [0, 5]",                       0,   5,    1, 'C', 0,  '<', false, 0, -1,  1, '='},
      {"integer y",                        -INF, INF,  1, 'I', 0,  '<', false, 0, -1,  1, '='},
      {"y in its own expression",          -INF, INF,  1, 'C', 0,  '<', true,  0, -1,  1, '='},
      {"PreCrush on",                      -INF, INF,  1, 'C', 0,  '<', false, 1, -1,  1, '='},
      {"Presolve off",                     -INF, INF,  1, 'C', 0,  '<', false, 0,  0,  1, '='},
  };
  // clang-format on
  for (const sidecase &c : table) {
    SCOPED_TRACE(c.what);
    xlated x(c);
    ASSERT_EQ(x.rc(), 0);
    const prewmodel *w = x.w();
    ASSERT_EQ(w->nnlcons, 1);
    const nlrow *row = w->nlcons[0];
    EXPECT_EQ(nlrowtype(row), NLROW_NL);
    EXPECT_EQ(nlrowresvar(row), 1);
    EXPECT_EQ(nlrowsense(row), c.expected);
    EXPECT_EQ(kind18records(w), c.expected == '=' ? 0 : 1);
    EXPECT_EQ(w->ndelgencons, 1);
    EXPECT_EQ(w->nlhastype6, 1);
    EXPECT_EQ(w->ngencons, 0);
  }
}

TEST(GcNlRows, SharedResultStaysAnEquality) {
  // y = x^2 and z = max(y, 0): y sits in two general constraints, so neither side may go.
  premodeldef d;
  d.obj = {0, 1, 0};
  d.lb = {0, -INF, -INF};
  d.ub = {2, INF, INF};
  premodel pm(d);
  const std::vector<int> op = {NLOP_SQUARE, NLOP_VARIABLE};
  const std::vector<double> dat = {0, 0};
  const std::vector<int> par = {-1, 0};
  ASSERT_EQ(ZLVaddgenconstrNL(pm.model(), "g", 1, 2, op.data(), dat.data(), par.data()), 0);
  const int ops[1] = {1};
  ASSERT_EQ(ZLVaddgenconstrMax(pm.model(), "m", 2, 1, ops, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(gcpwltranslate(pm.env(), pm.model(), w), 0);
  ASSERT_EQ(w->nnlcons, 1);
  EXPECT_EQ(nlrowsense(w->nlcons[0]), '=');
  EXPECT_EQ(w->ndelgencons, 2);
}

TEST(GcNlRows, PostsolveGivesTheResultBackItsValue) {
  // y >= x^2 (y pushed down) and y <= x^2 (y pushed up): a presolved point with y off the
  // expression on the row's side gets y = x^2 back.
  struct {
    double cost;
    char side;
    double ypre;
  } cases[] = {{1, '>', 3.0}, {-1, '<', -2.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string(1, c.side));
    const sidecase s{"", -INF, INF, c.cost, 'C', 0, '<', false, 0, -1, 1, c.side};
    xlated x(s);
    ASSERT_EQ(x.rc(), 0);
    prewmodel *w = x.w();
    ASSERT_EQ(nlrowsense(w->nlcons[0]), c.side);
    pretrans t{};
    std::vector<int32_t> colmap = {0, 1};
    t.workcols = 2;
    t.keptcols = 2;
    t.colmap = colmap.data();
    t.records = w->records;
    t.maxrecpts = w->maxrecpts;
    const std::vector<double> xpre = {1.5, c.ypre};
    std::vector<double> out(2, -7.0);
    ASSERT_EQ(preuncrushx(x.env(), &t, xpre.data(), out.data(), 2), 0);
    EXPECT_EQ(out[0], 1.5);
    EXPECT_DOUBLE_EQ(out[1], 2.25);
  }
}

// A model with x (column 0) in [lo, hi] and y = f(x) (column 1) free, f one function kind.
struct funccase {
  const char *what;
  int kind;
  double a;
  std::vector<double> poly;
};

TEST(GcNlRows, FunctionRowsAreEqualitiesOfTheirKind) {
  const funccase table[] = {
      {"poly", GC_POLY, 0, {1, 0, -2, 3}},
      {"exp", GC_EXP, 0, {}},
      {"expa", GC_EXPA, 2.5, {}},
      {"log", GC_LOG, 0, {}},
      {"loga", GC_LOGA, 10, {}},
      {"pow", GC_POW, 1.5, {}},
      {"sin", GC_SIN, 0, {}},
      {"cos", GC_COS, 0, {}},
      {"tan", GC_TAN, 0, {}},
      {"logistic", GC_LOGISTIC, 0, {}},
  };
  for (const funccase &c : table) {
    SCOPED_TRACE(c.what);
    premodeldef d;
    d.obj = {0, 1};  // y pushed down: an NL constraint would be one-sided here
    d.lb = {0.5, -INF};
    d.ub = {1, INF};
    premodel pm(d);
    ZLVmodel *m = pm.model();
    const char *opt = "FuncNonlinear=1";
    int rc = 0;
    switch (c.kind) {
      case GC_POLY:
        rc = ZLVaddgenconstrPoly(m, "f", 0, 1, static_cast<int>(c.poly.size()),
                                 const_cast<double *>(c.poly.data()), opt);
        break;
      case GC_EXP: rc = ZLVaddgenconstrExp(m, "f", 0, 1, opt); break;
      case GC_EXPA: rc = ZLVaddgenconstrExpA(m, "f", 0, 1, c.a, opt); break;
      case GC_LOG: rc = ZLVaddgenconstrLog(m, "f", 0, 1, opt); break;
      case GC_LOGA: rc = ZLVaddgenconstrLogA(m, "f", 0, 1, c.a, opt); break;
      case GC_POW: rc = ZLVaddgenconstrPow(m, "f", 0, 1, c.a, opt); break;
      case GC_SIN: rc = ZLVaddgenconstrSin(m, "f", 0, 1, opt); break;
      case GC_COS: rc = ZLVaddgenconstrCos(m, "f", 0, 1, opt); break;
      case GC_TAN: rc = ZLVaddgenconstrTan(m, "f", 0, 1, opt); break;
      default: rc = ZLVaddgenconstrLogistic(m, "f", 0, 1, opt); break;
    }
    ASSERT_EQ(rc, 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    prework pw(m, 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    ASSERT_EQ(gcpwltranslate(pm.env(), m, w), 0);
    ASSERT_EQ(w->nnlcons, 1);
    const nlrow *row = w->nlcons[0];
    EXPECT_EQ(nlrowtype(row), c.kind);
    EXPECT_EQ(nlrowsense(row), '=');
    EXPECT_EQ(nlrowresvar(row), 1);
    EXPECT_EQ(nlrowargvar(row), 0);
    double a = 0;
    int32_t count = 0;
    const double *coefs = nullptr;
    nlrowget(row, nullptr, nullptr, nullptr, nullptr, &a, &count, &coefs);
    if (c.kind == GC_EXPA || c.kind == GC_LOGA || c.kind == GC_POW) {
      EXPECT_EQ(a, c.a);
    }
    if (c.kind == GC_POLY) {
      ASSERT_EQ(count, static_cast<int32_t>(c.poly.size()));
      for (int32_t k = 0; k < count; ++k) EXPECT_EQ(coefs[k], c.poly[k]);
    }
    EXPECT_EQ(w->ndelgencons, 1);
    EXPECT_EQ(w->nlhastype6, 0);
    // Not approximated: y keeps its infinite bounds, and no column or row was added.
    EXPECT_LE(w->lb[1], -1e30);
    EXPECT_EQ(w->ncols, 2);
    EXPECT_EQ(w->nrows, 0);
    EXPECT_EQ(kind18records(w), 0);
  }
}

TEST(GcNlRows, ParameterDecidesForDeferringConstraints) {
  // FuncNonlinear -1 on the constraint follows the parameter; NL always counts.
  gcentry e{};
  e.type = GC_SIN;
  e.funcnonlinear = -1;
  premodeldef d;
  d.obj = {0};
  d.lb = {0};
  d.ub = {1};
  premodel pm(d);
  ZLVenv *env = pm.env();
  for (int par : {0, 1}) {
    ASSERT_EQ(ZLVsetintparam(env, "FuncNonlinear", par), 0);
    EXPECT_EQ(mdlgcisnl(env, &e), par);
  }
  e.funcnonlinear = 0;
  EXPECT_EQ(mdlgcisnl(env, &e), 0);
  e.funcnonlinear = 1;
  ASSERT_EQ(ZLVsetintparam(env, "FuncNonlinear", 0), 0);
  EXPECT_EQ(mdlgcisnl(env, &e), 1);
  e.type = GC_NL;
  e.funcnonlinear = 0;
  EXPECT_EQ(mdlgcisnl(env, &e), 1);
  e.type = GC_MAX;
  EXPECT_EQ(mdlgcisnl(env, &e), 0);
}

TEST(GcNlRows, NoPieceBudgetForNonlinearRows) {
  // exp over [-3000, 10] with pieces of length 1e-5: approximated it needs about 3e8 points,
  // beyond the piece limit; handled nonlinearly it costs no pieces.
  for (int nonlinear : {1, 0}) {
    SCOPED_TRACE(nonlinear);
    premodeldef d;
    d.obj = {0, 1};
    d.lb = {-3000, -INF};
    d.ub = {10, INF};
    premodel pm(d);
    ZLVenv *env = pm.env();
    ASSERT_EQ(ZLVsetintparam(env, "FuncPieces", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(env, "FuncPieceLength", 1e-5), 0);
    ASSERT_EQ(ZLVsetintparam(env, "FuncNonlinear", nonlinear), 0);
    ASSERT_EQ(ZLVaddgenconstrExp(pm.model(), "e", 0, 1, ""), 0);
    ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    const int rc = gcpwltranslate(env, pm.model(), w);
    if (nonlinear == 1) {
      EXPECT_EQ(rc, 0);
      EXPECT_EQ(w->nnlcons, 1);
      // No propagation either: y keeps its free bounds.
      EXPECT_LE(w->lb[1], -1e30);
    } else {
      EXPECT_EQ(rc, ZLV_ERROR_INVALID_ARGUMENT);
    }
  }
}

TEST(GcNlRows, NonlinearRowsJoinAfterTheEncodings) {
  // y1 = max(x1, x2) pushed up needs new columns and rows; the NL row y2 = exp(y1) joins the
  // working model after them, its columns marked as in a nonlinear row.
  premodeldef d;
  d.obj = {0, 0, -1, 1};
  d.lb = {0, 0, 0, -INF};
  d.ub = {3, 3, 10, INF};
  premodel pm(d);
  const int ops[2] = {0, 1};
  ASSERT_EQ(ZLVaddgenconstrMax(pm.model(), "m", 2, 2, ops, -INF), 0);
  const std::vector<int> op = {NLOP_EXP, NLOP_VARIABLE};
  const std::vector<double> dat = {0, 2};
  const std::vector<int> par = {-1, 0};
  ASSERT_EQ(ZLVaddgenconstrNL(pm.model(), "g", 3, 2, op.data(), dat.data(), par.data()), 0);
  ASSERT_EQ(ZLVupdatemodel(pm.model()), 0);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(gcpwltranslate(pm.env(), pm.model(), w), 0);
  EXPECT_GT(w->ncols, 4);
  ASSERT_EQ(w->nnlcons, 1);
  EXPECT_EQ(nlrowresvar(w->nlcons[0]), 3);
  EXPECT_EQ(nlrowsense(w->nlcons[0]), '>');
  EXPECT_EQ(w->ndelgencons, 2);
  // The row's columns carry the nonlinear-row mark.
  EXPECT_NE(w->colflags[2] & NLROW_COLMARK, 0);
  EXPECT_NE(w->colflags[3] & NLROW_COLMARK, 0);
}

}  // namespace
}  // namespace zelvon::test
