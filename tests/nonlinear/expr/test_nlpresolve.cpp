// The nonlinear objective and constraints in the presolve working model: the copy, the
// conversion into rows with auxiliary columns, and the recognition of simple nonlinear rows.
// Rows read back from the working model are checked against the original relations at sampled
// points; models whose nonlinear parts are genuinely nonlinear end in the documented refusal.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../expr/exprtest.h"
#include "env/params/params.h"
#include "env/params/partable.h"
#include "model/store/mdlrec.h"
#include "nonlinear/dag/nlrecognize.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlpresolve.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e100;
const tree X0 = V(0);
const tree X1 = V(1);
const tree X2 = V(2);

class nlpresolvetest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ZLVsetintparam(env, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    premodelfree(env, &w);
    ZLVfreemodel(m);
    ZLVfreeenv(env);
  }
  // Columns x0, x1, x2 with the given bounds and objective.
  void model(std::vector<double> lb, std::vector<double> ub, int sense = 1,
             std::vector<double> obj = {0, 0, 0}) {
    ASSERT_EQ(ZLVnewmodel(env, &m, "nl", 3, obj.data(), lb.data(), ub.data(), nullptr, nullptr),
              0);
    ASSERT_EQ(ZLVsetintattr(m, "ModelSense", sense), 0);
  }
  int addnl(const tree &t, char sense, double rhs) {
    const arrays a = flat(t);
    return ZLVaddnlconstr(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), sense, rhs,
                          nullptr);
  }
  int setobj(const tree &t) {
    const arrays a = flat(t);
    return ZLVsetnlobj(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data());
  }
  void work() {
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(premodelcreate(m, nullptr, 1, nullptr, &w), 0) << ZLVgeterrormsg(env);
  }
  // Appends the NL row y (sense) expression to the working model.
  void addrow(int32_t y, char sense, const tree &t) {
    const arrays a = flat(t);
    nlrowlist *list = nullptr;
    ASSERT_EQ(nlrowlistnew(env, &list, 1), 0);
    ASSERT_EQ(nlrowlistaddv(env, list, nullptr, NLROW_NL, sense, y, -1, a.n(), a.opcode.data(),
                            a.data.data(), a.parent.data()),
              0);
    ASSERT_EQ(nlrowlistappend(env, list, w), 0);
    nlrowlistfree(env, &list);
    w->nlhastype6 = 1;
  }
  // Coefficients of working row i by column (dense over the working columns).
  std::vector<double> rowcoefs(int32_t i) {
    std::vector<double> c(w->ncols, 0.0);
    for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) c[e->col] += e->coef;
    }
    return c;
  }
  ZLVenv *env = nullptr;
  ZLVmodel *m = nullptr;
  prewmodel *w = nullptr;
};

TEST_F(nlpresolvetest, CopyMarksColumns) {
  model({0, 0, 0}, {1, 1, 1});
  ASSERT_EQ(setobj(N(NLOP_EXP, {X2})), 0);
  ASSERT_EQ(addnl(N(NLOP_SIN, {X0}), '<', 0.5), 0);
  work();
  EXPECT_EQ(nlprenumconstrs(w), 1);
  EXPECT_NE(w->colflags[0] & PRE_FNLCON, 0);
  EXPECT_EQ(w->colflags[1] & (PRE_FNLCON | PRE_FNLOBJ), 0);
  EXPECT_NE(w->colflags[2] & PRE_FNLOBJ, 0);
}

TEST_F(nlpresolvetest, ConstantObjectiveJoinsTheConstant) {
  for (int sense : {1, -1}) {
    premodelfree(env, &w);
    ZLVfreemodel(m);
    m = nullptr;
    model({0, 0, 0}, {1, 1, 1}, sense);
    ASSERT_EQ(setobj(N(NLOP_MULTIPLY, {C(2), C(3)})), 0);
    work();
    const double before = w->objcon;
    const int32_t n0 = w->ncols;
    ASSERT_EQ(nlpretorows(env, w, nullptr), 0);
    EXPECT_DOUBLE_EQ(w->objcon - before, sense == 1 ? 6.0 : -6.0);
    EXPECT_EQ(w->ncols, n0);
    EXPECT_EQ(w->nlcopy, nullptr);
  }
}

TEST_F(nlpresolvetest, ConversionTable) {
  model({0, 1, -3}, {2, 3, 3});
  ASSERT_EQ(setobj(N(NLOP_EXP, {X1})), 0);
  ASSERT_EQ(addnl(N(NLOP_MINUS, {X0, N(NLOP_LOG, {X1})}), '=', 0), 0);
  ASSERT_EQ(addnl(N(NLOP_MINUS, {X0, N(NLOP_LOG, {X1})}), '=', 5), 0);
  ASSERT_EQ(addnl(N(NLOP_SIN, {X2}), '<', 0.5), 0);
  ASSERT_EQ(addnl(N(NLOP_PLUS, {X0, X1}), '<', 4), 0);  // linear: a row, no column
  work();
  const int32_t n0 = w->ncols;
  const int32_t m0 = w->nrows;
  ASSERT_EQ(nlpretorows(env, w, nullptr), 0);
  // z (objective), the zero column, one column for the sine: the linear one has none.
  ASSERT_EQ(w->ncols, n0 + 3);
  EXPECT_EQ(w->nrows, m0 + 1);
  ASSERT_EQ(w->nnlcons, 4);
  const int32_t z = n0;
  const int32_t zero = n0 + 1;
  const int32_t s = n0 + 2;
  // z >= exp(x1), z in the objective with coefficient 1 and no lower bound.
  const nlrow *r0 = w->nlcons[0];
  EXPECT_EQ(nlrowresvar(r0), z);
  EXPECT_EQ(nlrowsense(r0), '>');
  EXPECT_EQ(w->obj[z], 1.0);
  EXPECT_EQ(w->lb[z], -1e100);
  // x0 = log(x1), isolated; the rhs-5 equality stays on the zero column.
  const nlrow *r1 = w->nlcons[1];
  EXPECT_EQ(nlrowresvar(r1), 0);
  EXPECT_EQ(nlrowsense(r1), '=');
  ASSERT_EQ(nlrowexpr(r1)->nnodes, 2);
  EXPECT_EQ(nlrowexpr(r1)->opcode[0], NLOP_LOG);
  EXPECT_EQ(nlrowresvar(w->nlcons[2]), zero);
  EXPECT_EQ(w->lb[zero], 0.0);
  EXPECT_EQ(w->ub[zero], 0.0);
  EXPECT_EQ(nlrowexpr(w->nlcons[2])->nnodes, 6);
  // z' >= sin(x2) with z' in [-1e30, 0.5].
  const nlrow *r3 = w->nlcons[3];
  EXPECT_EQ(nlrowresvar(r3), s);
  EXPECT_EQ(nlrowsense(r3), '>');
  EXPECT_EQ(w->lb[s], -1e30);
  EXPECT_EQ(w->ub[s], 0.5);
  // The rows' columns carry the nonlinear-row mark.
  EXPECT_NE(w->colflags[s] & PRE_FNLCON, 0);
  EXPECT_NE(w->colflags[2] & PRE_FNLCON, 0);
}

TEST_F(nlpresolvetest, RowRecognitionTable) {
  struct item {
    const char *what;
    tree t;
    int mode;
    int prenl;
    int rc;
    int32_t rows, qcs, nlrows, type;  // added rows, quadratic constraints, NL rows left, type
  };
  const std::vector<item> cases = {
      {"y = x + 0", N(NLOP_PLUS, {X0, C(0)}), 0, 2, 0, 1, 0, 0, -1},
      {"y = (x + 2) 3", N(NLOP_MULTIPLY, {N(NLOP_PLUS, {X0, C(2)}), C(3)}), 0, 2, 0, 1, 0, 0, -1},
      {"y = exp(x), mode 0", N(NLOP_EXP, {X0}), 0, 2, 0, 0, 0, 1, NLROW_NL},
      {"y = exp(x), mode 1", N(NLOP_EXP, {X0}), 1, 2, 0, 0, 0, 1, NLF_EXP},
      {"y = 2^x", N(NLOP_POW, {C(2), X0}), 1, 2, 0, 0, 0, 1, NLF_EXPA},
      {"y = (-2)^x", N(NLOP_POW, {C(-2), X0}), 1, 2, 0, 0, 0, 1, NLROW_NL},
      {"y = signpow(x, 3)", N(NLOP_SIGNPOW, {X0, C(3)}), 1, 2, 0, 0, 0, 1, NLF_POW},
      {"y = x x + 3 x, PRENL 0", N(NLOP_PLUS, {N(NLOP_MULTIPLY, {X0, X0}), N(NLOP_MULTIPLY, {C(3), X0})}), 0, 0, 0, 0, 0, 1, NLROW_NL},
      {"y = x x + 3 x, PRENL 2", N(NLOP_PLUS, {N(NLOP_MULTIPLY, {X0, X0}), N(NLOP_MULTIPLY, {C(3), X0})}), 0, 2, 0, 0, 1, 0, -1},
      {"y = x / (z - z), z fixed", N(NLOP_DIVIDE, {X0, N(NLOP_MINUS, {X2, X2})}), 0, 2, 3, 0, 0, 1, NLROW_NL},
      {"y = pow(x, z)", N(NLOP_POW, {X0, N(NLOP_PLUS, {X0, C(1)})}), 0, 2, ZLV_ERROR_NOT_SUPPORTED, 0, 0, 1, NLROW_NL},
  };
  for (const item &c : cases) {
    premodelfree(env, &w);
    ZLVfreemodel(m);
    m = nullptr;
    model({-2, -INF, 1}, {2, INF, 1});
    ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_PRENL", c.prenl), 0);
    work();
    const int32_t m0 = w->nrows;
    const int32_t q0 = w->nqc;
    addrow(1, '=', c.t);
    EXPECT_EQ(nlrowrecognize(env, w, c.mode, nullptr), c.rc) << c.what;
    EXPECT_EQ(w->nrows - m0, c.rows) << c.what;
    EXPECT_EQ(w->nqc - q0, c.qcs) << c.what;
    ASSERT_EQ(w->nnlcons, c.nlrows) << c.what;
    if (c.nlrows > 0) {
      EXPECT_EQ(nlrowtype(w->nlcons[0]), c.type) << c.what;
    }
  }
  // The linear row of y = (x + 2) 3 reads 3 x - y = -6 (in some scaling).
  premodelfree(env, &w);
  ZLVfreemodel(m);
  m = nullptr;
  model({-2, -INF, 1}, {2, INF, 1});
  work();
  addrow(1, '=', N(NLOP_MULTIPLY, {N(NLOP_PLUS, {X0, C(2)}), C(3)}));
  ASSERT_EQ(nlrowrecognize(env, w, 0, nullptr), 0);
  const int32_t r = w->nrows - 1;
  const std::vector<double> c = rowcoefs(r);
  EXPECT_EQ(w->sense[r], '=');
  const double k = c[0] / 3.0;
  EXPECT_NEAR(c[1], -k, 1e-12);
  EXPECT_NEAR(w->rhs[r], -6.0 * k, 1e-12);
  EXPECT_EQ(std::string(ZLVgeterrormsg(env)).find("POW"), std::string::npos);
}

// Sampled points accepted by a linear or quadratic constraint are accepted by the row or
// quadratic constraint it becomes, and the other way round, away from the boundary.
TEST_F(nlpresolvetest, RecognitionKeepsTheFeasibleSet) {
  std::mt19937_64 rng(42);
  auto u = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };
  auto lin = [&]() {
    return N(NLOP_PLUS, {N(NLOP_MULTIPLY, {C(std::round(u(-3, 3))), X0}),
                         N(NLOP_MINUS, {X1, N(NLOP_DIVIDE, {X2, C(2)})}), C(std::round(u(-2, 2)))});
  };
  int checked = 0;
  for (int trial = 0; trial < 60; ++trial) {
    premodelfree(env, &w);
    ZLVfreemodel(m);
    m = nullptr;
    model({-2, -2, -2}, {2, 2, 2});
    const char sense = "<>="[trial % 3];
    const tree t = trial % 2 == 0 ? lin()
                                  : N(NLOP_PLUS, {N(NLOP_MULTIPLY, {lin(), lin()}),
                                                  N(NLOP_SQUARE, {lin()})});
    const double rhs = std::round(u(-3, 3));
    ASSERT_EQ(addnl(t, sense, rhs), 0);
    work();
    const int32_t m0 = w->nrows;
    const int32_t q0 = w->nqc;
    ASSERT_EQ(nlconrecognize(env, w, nullptr), 0);
    const bool row = w->nrows > m0;
    const bool qc = w->nqc > q0;
    ASSERT_TRUE(row != qc) << trial;
    char s2 = 0;
    nlpreconrec(w, 0, nullptr, &s2, nullptr);
    EXPECT_EQ(s2, NLPRE_DELETED);
    const arrays a = flat(t);
    for (int sample = 0; sample < 200; ++sample) {
      std::vector<double> x = {u(-2, 2), u(-2, 2), u(-2, 2)};
      double v = 0;
      std::vector<double> stack(a.n());
      std::vector<int32_t> counters(a.n(), 0);
      nlevalnodes(a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(), &v,
                  stack.data(), counters.data(), nullptr, nullptr);
      const double gap = v - rhs;
      if (std::fabs(gap) < 1e-6 && sense != '=') continue;
      const bool orig = sense == '<' ? gap <= 0 : sense == '>' ? gap >= 0 : std::fabs(gap) <= 1e-9;
      double act = 0;
      double b = 0;
      char rs = 0;
      if (row) {
        const std::vector<double> c = rowcoefs(m0);
        for (int j = 0; j < 3; ++j) act += c[j] * x[j];
        b = w->rhs[m0];
        rs = w->sense[m0];
      } else {
        const int32_t k = q0;
        for (int32_t p = w->qclbeg[k]; p < w->qclend[k]; ++p) act += w->qclval[p] * x[w->qclind[p]];
        for (int32_t p = w->qcqbeg[k]; p < w->qcqend[k]; ++p) {
          act += w->qcqval[p] * x[w->qcqrow[p]] * x[w->qcqcol[p]];
        }
        b = w->rhs != nullptr ? w->qcrhs[k] : 0;
        rs = w->qcsense[k];
      }
      ASSERT_TRUE(rs == '<' || rs == '=');
      if (sense == '=') {
        // An equality stays an equality with the same zero set: the residuals are proportional.
        EXPECT_EQ(rs, '=');
        EXPECT_NEAR(std::fabs(act - b) > 1e-9, !orig, 0) << trial;
        if (orig) continue;
      } else {
        const bool now = act - b <= 1e-9 * (1 + std::fabs(b));
        EXPECT_EQ(now, orig) << "trial " << trial << " sample " << sample;
      }
      ++checked;
    }
  }
  EXPECT_GT(checked, 5000);
}

TEST_F(nlpresolvetest, SolvesEndInAnAnswerOrTheRefusal) {
  // x0 / (x2 - x2) <= 1 with x2 fixed: the quotient is never defined, the model is infeasible.
  model({0, 0, 2}, {3, 0, 2}, 1, {1, 0, 0});
  ASSERT_EQ(addnl(N(NLOP_DIVIDE, {X0, N(NLOP_MINUS, {X2, X2})}), '<', 1), 0);
  ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
  int status = -1;
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_INFEASIBLE);
  // exp(x0) <= 2, maximising x0: the global search answers ln 2.
  ZLVfreemodel(m);
  m = nullptr;
  model({0, 1, 0}, {3, 2, 0}, -1, {1, 0, 0});
  ASSERT_EQ(addnl(N(NLOP_EXP, {X0}), '<', 2), 0);
  ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgeterrormsg(env);
  ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  double obj = 0;
  ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
  EXPECT_NEAR(obj, std::log(2.0), 1e-4);
  // x0^(x1 + 1) <= 2: a power with a variable exponent has no reformulation, refused.
  ZLVfreemodel(m);
  m = nullptr;
  model({0, 1, 0}, {3, 2, 0}, -1, {1, 0, 0});
  ASSERT_EQ(addnl(N(NLOP_POW, {X0, N(NLOP_PLUS, {X1, C(1)})}), '<', 2), 0);
  EXPECT_EQ(ZLVoptimize(m), ZLV_ERROR_NOT_SUPPORTED);
}

}  // namespace
}  // namespace zelvon::test
