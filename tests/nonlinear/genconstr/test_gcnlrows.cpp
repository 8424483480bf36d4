// NL constraints and nonlinearly handled function constraints become equality nonlinear rows of
// the presolve working model, after the encodings of the other constraints; no bound
// propagation and no piece budget is spent on them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../presolve/preharness.h"
#include "model/store/mdlnames.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/genconstr/gctranslate.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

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
    d.obj = {0, 1};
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
  EXPECT_EQ(nlrowsense(w->nlcons[0]), '=');
  EXPECT_EQ(w->ndelgencons, 2);
  // The row's columns carry the nonlinear-row mark.
  EXPECT_NE(w->colflags[2] & NLROW_COLMARK, 0);
  EXPECT_NE(w->colflags[3] & NLROW_COLMARK, 0);
}

}  // namespace
}  // namespace zelvon::test
