// Reformulation of NL rows into auxiliary columns with linear rows, bilinear equalities and
// function rows: hand-worked shapes, the unsupported powers, infeasibility found by the bound
// tightening of the function rows, and random rows whose reformulated set is checked at
// completed random points against an independent evaluation of the expressions.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "expr/exprtest.h"
#include "nonlinear/dag/nlexprcurv.h"
#include "nonlinear/dag/nlreform.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// Operator nodes carry their order position in their data entry, as the write-back leaves them.
tree O(int32_t op, int32_t pos, std::initializer_list<tree> kids) {
  return {op, static_cast<double>(pos), kids};
}

double evaltree(const tree &t, const std::vector<double> &x) {
  auto k = [&](size_t i) { return evaltree(t.kids[i], x); };
  switch (t.op) {
    case NLOP_CONSTANT:
      return t.data;
    case NLOP_VARIABLE:
      return x[static_cast<size_t>(t.data)];
    case NLOP_PLUS: {
      double s = 0.0;
      for (size_t i = 0; i < t.kids.size(); ++i) s += k(i);
      return s;
    }
    case NLOP_MINUS:
      return k(0) - k(1);
    case NLOP_MULTIPLY: {
      double s = 1.0;
      for (size_t i = 0; i < t.kids.size(); ++i) s *= k(i);
      return s;
    }
    case NLOP_DIVIDE:
      return k(0) / k(1);
    case NLOP_UMINUS:
      return -k(0);
    case NLOP_SQUARE:
      return k(0) * k(0);
    case NLOP_SQRT:
      return std::sqrt(k(0));
    case NLOP_SIN:
      return std::sin(k(0));
    case NLOP_COS:
      return std::cos(k(0));
    case NLOP_EXP:
      return std::exp(k(0));
    case NLOP_LOG:
      return std::log(k(0));
    case NLOP_LOG2:
      return std::log2(k(0));
    case NLOP_TANH:
      return std::tanh(k(0));
    case NLOP_LOGISTIC:
      return 1.0 / (1.0 + std::exp(-k(0)));
    case NLOP_POW:
    case NLOP_POWCONSTEXP:
    case NLOP_POWCONSTBASE:
      return std::pow(k(0), k(1));
    default:
      ADD_FAILURE() << "opcode " << t.op;
      return NaN;
  }
}

// The univariate function of a function row, written out independently.
double funcval(int32_t type, double a, double x) {
  switch (type) {
    case NLF_EXP:
      return std::exp(x);
    case NLF_EXPA:
      return std::pow(a, x);
    case NLF_LOG:
      return std::log(x);
    case NLF_LOGA:
      return std::log(x) / std::log(a);
    case NLF_POW:
      return std::pow(x, a);
    case NLF_SIN:
      return std::sin(x);
    case NLF_COS:
      return std::cos(x);
    case NLF_TAN:
      return std::tan(x);
    case NLF_LOGISTIC:
      return 1.0 / (1.0 + std::exp(-x));
    case NLF_TANH:
      return std::tanh(x);
    default:
      ADD_FAILURE() << "function type " << type;
      return NaN;
  }
}

struct linrow {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};
struct qrow {
  std::vector<int> lind;
  std::vector<double> lval;
  std::vector<int> q1, q2;
  std::vector<double> qval;
  char sense;
  double rhs;
};
struct funcrow {
  int32_t type;
  char sense;
  int32_t res, arg;
  double a;
};

// The model after the reformulation, read back through the interface.
struct reformed {
  int ncols = 0;
  std::vector<double> lb, ub;
  std::vector<linrow> lin;
  std::vector<qrow> quad;
  std::vector<funcrow> func;
};

bool holds(char sense, double lhs, double rhs, double scale) {
  const double tol = 1e-9 * (1.0 + scale);
  if (sense == '<') return lhs <= rhs + tol;
  if (sense == '>') return lhs >= rhs - tol;
  return std::fabs(lhs - rhs) <= tol;
}

// Fills unknown (NaN) columns from the rows until nothing changes: a function row gives its
// result from its argument, a product its result from both factors or a factor from the result
// and the other factor, a linear equation its one unknown column.
void complete(const reformed &m, std::vector<double> &x) {
  for (bool changed = true; changed;) {
    changed = false;
    // An undefined value (outside a function's domain) leaves the column unknown.
    auto set = [&](int j, double v) {
      if (std::isnan(v)) return;
      x[j] = v;
      changed = true;
    };
    for (const funcrow &f : m.func) {
      if (std::isnan(x[f.res]) && !std::isnan(x[f.arg])) {
        set(f.res, funcval(f.type, f.a, x[f.arg]));
      }
    }
    for (const qrow &q : m.quad) {
      if (q.qval.size() != 1) continue;
      const int a = q.q1[0], b = q.q2[0];
      if (q.lind.empty()) {  // qval a b = rhs
        if (std::isnan(x[a]) && !std::isnan(x[b]) && x[b] != 0.0) {
          set(a, q.rhs / (q.qval[0] * x[b]));
        } else if (std::isnan(x[b]) && !std::isnan(x[a]) && x[a] != 0.0) {
          set(b, q.rhs / (q.qval[0] * x[a]));
        }
        continue;
      }
      const int r = q.lind[0];  // lval r + qval a b = rhs
      if (std::isnan(x[r]) && !std::isnan(x[a]) && !std::isnan(x[b])) {
        set(r, (q.rhs - q.qval[0] * x[a] * x[b]) / q.lval[0]);
      } else if (!std::isnan(x[r]) && a != b) {
        for (int side = 0; side < 2; ++side) {
          const int u = side == 0 ? a : b, k = side == 0 ? b : a;
          if (std::isnan(x[u]) && !std::isnan(x[k]) && x[k] != 0.0) {
            set(u, (q.rhs - q.lval[0] * x[r]) / (q.qval[0] * x[k]));
          }
        }
      }
    }
    for (const linrow &l : m.lin) {
      if (l.sense != '=') continue;
      int unknown = -1, nunknown = 0;
      double s = 0.0;
      for (size_t i = 0; i < l.ind.size(); ++i) {
        if (std::isnan(x[l.ind[i]])) {
          unknown = static_cast<int>(i);
          ++nunknown;
        } else {
          s += l.val[i] * x[l.ind[i]];
        }
      }
      if (nunknown == 1 && l.val[unknown] != 0.0) {
        x[l.ind[unknown]] = (l.rhs - s) / l.val[unknown];
        changed = true;
      }
    }
  }
}

// Whether every row and every bound of the reformulated set holds at x; *why names the first
// failure.
bool accepted(const reformed &m, const std::vector<double> &x, std::string *why) {
  for (int j = 0; j < m.ncols; ++j) {
    if (std::isnan(x[j])) {
      *why = "column " + std::to_string(j) + " not determined";
      return false;
    }
    if (!holds('>', x[j], m.lb[j], std::fabs(x[j])) ||
        !holds('<', x[j], m.ub[j], std::fabs(x[j]))) {
      *why = "bound of column " + std::to_string(j);
      return false;
    }
  }
  for (size_t i = 0; i < m.lin.size(); ++i) {
    const linrow &l = m.lin[i];
    double s = 0.0, scale = std::fabs(l.rhs);
    for (size_t k = 0; k < l.ind.size(); ++k) {
      s += l.val[k] * x[l.ind[k]];
      scale += std::fabs(l.val[k] * x[l.ind[k]]);
    }
    if (!holds(l.sense, s, l.rhs, scale)) {
      *why = "linear row " + std::to_string(i);
      return false;
    }
  }
  for (size_t i = 0; i < m.quad.size(); ++i) {
    const qrow &q = m.quad[i];
    double s = 0.0, scale = std::fabs(q.rhs);
    for (size_t k = 0; k < q.lind.size(); ++k) {
      s += q.lval[k] * x[q.lind[k]];
      scale += std::fabs(q.lval[k] * x[q.lind[k]]);
    }
    for (size_t k = 0; k < q.qval.size(); ++k) {
      s += q.qval[k] * x[q.q1[k]] * x[q.q2[k]];
      scale += std::fabs(q.qval[k] * x[q.q1[k]] * x[q.q2[k]]);
    }
    if (!holds(q.sense, s, q.rhs, scale)) {
      *why = "quadratic row " + std::to_string(i);
      return false;
    }
  }
  for (size_t i = 0; i < m.func.size(); ++i) {
    const funcrow &f = m.func[i];
    const double v = funcval(f.type, f.a, x[f.arg]);
    if (!holds(f.sense, x[f.res], v, std::fabs(v))) {
      *why = "function row " + std::to_string(i);
      return false;
    }
  }
  return true;
}

class reformfixture : public exprfixture {
 protected:
  void SetUp() override {
    exprfixture::SetUp();
    workctrinit(&work, 0);
  }
  void TearDown() override {
    envfree(env, posmap);
    ZLVfreemodel(model);
    exprfixture::TearDown();
  }

  // Columns 0..3 in [-2, 2], 4 and 5 in [0.5, 3], then one result column per row.
  void makemodel(int nrows, double ylb = -1e100, double yub = 1e100) {
    std::vector<double> lb = {-2, -2, -2, -2, 0.5, 0.5};
    std::vector<double> ub = {2, 2, 2, 2, 3, 3};
    for (int r = 0; r < nrows; ++r) {
      lb.push_back(ylb);
      ub.push_back(yub);
    }
    ASSERT_EQ(ZLVnewmodel(env, &model, "reform", static_cast<int>(lb.size()), nullptr, lb.data(),
                          ub.data(), nullptr, nullptr),
              0);
  }

  // Queues the NL row y (sense) t and records the node intervals of its positions.
  void addrow(const tree &t, int32_t y, char sense) {
    arrays a = flat(t);
    const int32_t n = a.n();
    std::vector<double> collb(6), colub(6);
    for (int j = 0; j < 6; ++j) {
      collb[j] = j < 4 ? -2.0 : 0.5;
      colub[j] = j < 4 ? 2.0 : 3.0;
    }
    nlexpr e{n, a.opcode.data(), a.parent.data(), a.data.data(), 1};
    std::vector<int32_t> stack(n), count(n);
    std::vector<double> nodelb(n, -1e30), nodeub(n, 1e30), oplb(n + 1), opub(n + 1);
    double rlo = -1e30, rhi = 1e30;
    int infeasible = 0;
    ASSERT_EQ(
        nlexprbounds(env, &e, collb.data(), colub.data(), stack.data(), count.data(), nodelb.data(),
                     nodeub.data(), oplb.data(), opub.data(), &rlo, &rhi, &infeasible, nullptr),
        0);
    ASSERT_EQ(infeasible, 0);
    for (int32_t j = 0; j < n; ++j) {
      if (a.opcode[j] < NLOP_PLUS) continue;
      const size_t p = static_cast<size_t>(a.data[j]);
      if (p >= poslb.size()) {
        poslb.resize(p + 1, -1e100);
        posub.resize(p + 1, 1e100);
      }
      auto widen = [](double v, int dir) {
        if (std::fabs(v) >= 1e30) return dir * 1e100;
        return v + dir * 1e-7 * (1.0 + std::fabs(v));
      };
      poslb[p] = widen(nodelb[j], -1);
      posub[p] = widen(nodeub[j], 1);
    }
    ASSERT_EQ(nlrowaddv(model, nullptr, NLROW_NL, sense, y, -1, n, a.opcode.data(), a.data.data(),
                        a.parent.data()),
              0);
    rowtrees.push_back(t);
    rowy.push_back(y);
    rowsense.push_back(sense);
  }

  int reform() {
    EXPECT_EQ(ZLVupdatemodel(model), 0);
    ncolsbefore = intattr("NumVars");
    return nlreformulate(model, static_cast<int32_t>(poslb.size()), poslb.data(), posub.data(),
                         &nposout, &posmap, &work);
  }

  int intattr(const char *name) {
    int v = -1;
    EXPECT_EQ(ZLVgetintattr(model, name, &v), 0);
    return v;
  }

  reformed readback() {
    reformed m;
    m.ncols = intattr("NumVars");
    m.lb.resize(m.ncols);
    m.ub.resize(m.ncols);
    EXPECT_EQ(ZLVgetdblattrarray(model, "LB", 0, m.ncols, m.lb.data()), 0);
    EXPECT_EQ(ZLVgetdblattrarray(model, "UB", 0, m.ncols, m.ub.data()), 0);
    const int nrows = intattr("NumConstrs");
    for (int i = 0; i < nrows; ++i) {
      int nnz = 0, beg = 0;
      EXPECT_EQ(ZLVgetconstrs(model, &nnz, &beg, nullptr, nullptr, i, 1), 0);
      linrow l;
      l.ind.resize(nnz);
      l.val.resize(nnz);
      EXPECT_EQ(ZLVgetconstrs(model, &nnz, &beg, l.ind.data(), l.val.data(), i, 1), 0);
      EXPECT_EQ(ZLVgetcharattrarray(model, "Sense", i, 1, &l.sense), 0);
      EXPECT_EQ(ZLVgetdblattrarray(model, "RHS", i, 1, &l.rhs), 0);
      m.lin.push_back(l);
    }
    const int nq = intattr("NumQConstrs");
    for (int i = 0; i < nq; ++i) {
      int nl = 0, nqz = 0;
      EXPECT_EQ(ZLVgetqconstr(model, i, &nl, nullptr, nullptr, &nqz, nullptr, nullptr, nullptr), 0);
      qrow q;
      q.lind.resize(nl);
      q.lval.resize(nl);
      q.q1.resize(nqz);
      q.q2.resize(nqz);
      q.qval.resize(nqz);
      EXPECT_EQ(ZLVgetqconstr(model, i, &nl, q.lind.data(), q.lval.data(), &nqz, q.q1.data(),
                              q.q2.data(), q.qval.data()),
                0);
      EXPECT_EQ(ZLVgetcharattrarray(model, "QCSense", i, 1, &q.sense), 0);
      EXPECT_EQ(ZLVgetdblattrarray(model, "QCRHS", i, 1, &q.rhs), 0);
      m.quad.push_back(q);
    }
    int32_t count = 0;
    nlrow *const *rows = nlrowmodelrows(model, &count);
    for (int32_t i = 0; i < count; ++i) {
      funcrow f{};
      int32_t pc = 0;
      const double *pcoefs = nullptr;
      nlrowget(rows[i], &f.type, &f.sense, &f.res, &f.arg, &f.a, &pc, &pcoefs);
      EXPECT_NE(f.type, NLROW_NL) << "an NL row is left";
      m.func.push_back(f);
    }
    return m;
  }

  ZLVmodel *model = nullptr;
  workctr work;
  std::vector<double> poslb, posub;
  std::vector<tree> rowtrees;
  std::vector<int32_t> rowy;
  std::vector<char> rowsense;
  int32_t nposout = -1;
  int32_t *posmap = nullptr;
  int ncolsbefore = 0;
};

// ---- Hand-worked shapes ----

struct shapecase {
  const char *label;
  tree t;
  int powtosqr;
  int addedcols;
  int linrows;
  int quadrows;
  int funcrows;
};

class ReformShape : public reformfixture, public ::testing::WithParamInterface<shapecase> {};
using ReformTable = reformfixture;

TEST_P(ReformShape, AddsTheWorkedColumnsAndRows) {
  const shapecase &c = GetParam();
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_POWTOSQR", c.powtosqr), 0);
  makemodel(1);
  addrow(c.t, 6, '=');
  ASSERT_EQ(reform(), 0) << message();
  const reformed m = readback();
  EXPECT_EQ(m.ncols - ncolsbefore, c.addedcols);
  EXPECT_EQ(m.lin.size(), static_cast<size_t>(c.linrows));
  EXPECT_EQ(m.quad.size(), static_cast<size_t>(c.quadrows));
  EXPECT_EQ(m.func.size(), static_cast<size_t>(c.funcrows));
  EXPECT_EQ(nposout, static_cast<int32_t>(poslb.size()));
  // The reformulated set forces y to the expression's value at random points.
  std::mt19937 rng(7);
  for (int s = 0; s < 20; ++s) {
    std::vector<double> x(m.ncols, NaN);
    for (int j = 0; j < 6; ++j) {
      x[j] = j < 4 ? std::uniform_real_distribution<double>(-2, 2)(rng)
                   : std::uniform_real_distribution<double>(0.5, 3)(rng);
    }
    complete(m, x);
    std::string why;
    EXPECT_TRUE(accepted(m, x, &why)) << why;
    const double want = evaltree(c.t, x);
    EXPECT_NEAR(x[6], want, 1e-9 * (1 + std::fabs(want)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Hand, ReformShape,
    ::testing::Values(
        // x x 0.5 2 at the root: the product x x carries y itself.
        shapecase{"square_unit", O(NLOP_MULTIPLY, 0, {V(0), V(0), C(0.5), C(2)}), 1, 0, 0, 1, 0},
        // x 0.5 2 under a sum: P = 1 with one column gives (x, 1): no column, one sum row.
        shapecase{"unit_factor", O(NLOP_PLUS, 0, {O(NLOP_MULTIPLY, 1, {V(0), C(0.5), C(2)}), V(1)}),
                  1, 0, 1, 0, 0},
        // exp(3 x y): w for the product node, t = x y, 3t - w = 0, y = exp(w).
        shapecase{"scaled_product", O(NLOP_EXP, 0, {O(NLOP_MULTIPLY, 1, {C(3), V(0), V(1)})}), 1, 2,
                  1, 1, 1},
        // x / (x4 + 1), x4 + 1 in [1.5, 4]: s = x4 + 1 and y s = x.
        shapecase{"signed_divisor", O(NLOP_DIVIDE, 0, {V(0), O(NLOP_PLUS, 1, {V(4), C(1)})}), 1, 1,
                  1, 1, 0},
        // 2 / x0 with x0 in [-2, 2]: v = x0^-1 as a function row, 2v - y = 0.
        shapecase{"reciprocal", O(NLOP_DIVIDE, 0, {C(2), V(0)}), 1, 1, 1, 0, 1},
        // x0^2: the product x0 x0 = y, or a power row without the product form.
        shapecase{"square_product", O(NLOP_POWCONSTEXP, 0, {V(0), C(2)}), 1, 0, 0, 1, 0},
        shapecase{"square_function", O(NLOP_POWCONSTEXP, 0, {V(0), C(2)}), 0, 0, 0, 0, 1}),
    [](const auto &info) { return std::string(info.param.label); });

TEST_F(ReformTable, ScaledProductRowIsThreeTMinusW) {
  ASSERT_EQ(ZLVsetintparam(env, "UpdateMode", 0), 0);
  makemodel(1);
  addrow(O(NLOP_EXP, 0, {O(NLOP_MULTIPLY, 1, {C(3), V(0), V(1)})}), 6, '=');
  ASSERT_EQ(reform(), 0) << message();
  EXPECT_EQ(env->par[P_UpdateMode].i, 0);
  EXPECT_NE(logged().find("Added 2 variables to disaggregate expressions\n"), std::string::npos)
      << logged();
  const reformed m = readback();
  ASSERT_EQ(m.lin.size(), 1u);
  // w is the first added column (with the bounds of the product's position), t the second.
  const int w = 7, t = 8;
  EXPECT_EQ(posmap[1], w);
  EXPECT_EQ(posmap[0], 6);
  EXPECT_DOUBLE_EQ(m.lb[w], poslb[1]);
  EXPECT_DOUBLE_EQ(m.ub[w], posub[1]);
  EXPECT_LE(m.lb[t], -1e100);
  std::vector<std::pair<int, double>> terms;
  for (size_t k = 0; k < m.lin[0].ind.size(); ++k)
    terms.push_back({m.lin[0].ind[k], m.lin[0].val[k]});
  std::sort(terms.begin(), terms.end());
  EXPECT_EQ(terms, (std::vector<std::pair<int, double>>{{w, -1.0}, {t, 3.0}}));
  EXPECT_EQ(m.lin[0].rhs, 0.0);
  ASSERT_EQ(m.quad.size(), 1u);
  EXPECT_EQ(m.quad[0].lind, std::vector<int>{t});
  ASSERT_EQ(m.func.size(), 1u);
  EXPECT_EQ(m.func[0].type, NLF_EXP);
  EXPECT_EQ(m.func[0].res, 6);
  EXPECT_EQ(m.func[0].arg, w);
}

TEST_F(ReformTable, RowWhoseRootIsSharedUsesTheOtherResultColumn) {
  makemodel(2);
  const tree shared = O(NLOP_EXP, 1, {V(0)});
  addrow(O(NLOP_PLUS, 0, {shared, V(1)}), 6, '=');
  addrow(shared, 7, '=');
  ASSERT_EQ(reform(), 0) << message();
  const reformed m = readback();
  EXPECT_EQ(m.ncols, ncolsbefore);  // exp(x0) is y of the second row
  ASSERT_EQ(m.func.size(), 1u);
  EXPECT_EQ(m.func[0].res, 7);
  EXPECT_EQ(posmap[1], 7);
}

TEST_F(ReformTable, UnsupportedPowersFailAndRestoreUpdateMode) {
  struct powcase {
    tree t;
    const char *text;
  };
  const powcase cases[] = {
      {O(NLOP_POW, 0, {V(0), V(1)}),
       "Operation POW(VARIABLE, VARIABLE) is currently not supported"},
      {O(NLOP_SIGNPOW, 0, {V(0), V(1)}),
       "Operation SIGNPOW(VARIABLE, VARIABLE) is currently not supported"},
  };
  for (const powcase &c : cases) {
    ASSERT_EQ(ZLVsetintparam(env, "UpdateMode", 0), 0);
    ZLVfreemodel(model);
    model = nullptr;
    poslb.clear();
    posub.clear();
    makemodel(1);
    arrays a = flat(c.t);
    poslb.assign(1, -1e100);
    posub.assign(1, 1e100);
    ASSERT_EQ(nlrowaddv(model, nullptr, NLROW_NL, '=', 6, -1, a.n(), a.opcode.data(), a.data.data(),
                        a.parent.data()),
              0);
    EXPECT_EQ(reform(), ZLV_ERROR_NOT_SUPPORTED);
    EXPECT_EQ(message(), c.text);
    EXPECT_EQ(posmap, nullptr);
    EXPECT_EQ(nposout, -1);
    EXPECT_EQ(env->par[P_UpdateMode].i, 0);
  }
}

TEST_F(ReformTable, FunctionRowsOnlyAreLeftAlone) {
  makemodel(1);
  ASSERT_EQ(nlrowaddv(model, nullptr, NLF_EXP, '=', 6, 0, -1.0), 0);
  ASSERT_EQ(reform(), 0);
  EXPECT_EQ(posmap, nullptr);
  EXPECT_EQ(nposout, -1);
  const reformed m = readback();
  EXPECT_EQ(m.ncols, ncolsbefore);
  EXPECT_EQ(m.func.size(), 1u);
  EXPECT_EQ(logged().find("disaggregate"), std::string::npos);
}

// y = exp(x0) with y in [-5, -1] cannot hold: the bound tightening of the function row left by
// the reformulation proves it, and the call says so instead of handing on crossed bounds.
TEST_F(ReformTable, InfeasibleFunctionRowIsReported) {
  makemodel(1, -5.0, -1.0);
  addrow(O(NLOP_EXP, 0, {V(0)}), 6, '=');
  EXPECT_EQ(reform(), 3);
  EXPECT_EQ(posmap, nullptr);
  EXPECT_EQ(nposout, -1);
}

// ---- Random rows ----

struct generator {
  std::mt19937 rng;
  int32_t nextpos = 0;
  explicit generator(uint32_t seed) : rng(seed) {}
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
  tree var() { return V(pick(0, 3)); }
  tree posvar() { return V(pick(4, 5)); }
  tree op(int32_t code, std::initializer_list<tree> kids) { return O(code, nextpos++, kids); }
  // An expression whose value stays within a few units.
  tree any(int depth) {
    if (depth <= 0 || pick(0, 4) == 0) return pick(0, 2) == 0 ? posvar() : var();
    switch (pick(0, 12)) {
      case 0:
        return pick(0, 1) == 0 ? op(NLOP_PLUS, {any(depth - 1), any(depth - 1)})
                               : op(NLOP_PLUS, {any(depth - 1), C(pick(-3, 3)), any(depth - 1)});
      case 1:
        return op(NLOP_MINUS, {any(depth - 1), any(depth - 1)});
      case 2:
        return pick(0, 1) == 0 ? op(NLOP_MULTIPLY, {any(depth - 1), any(depth - 1)})
                               : op(NLOP_MULTIPLY, {C(pick(1, 3) * 0.5), var(), any(depth - 1)});
      case 3:
        return op(NLOP_DIVIDE, {any(depth - 1), positive(depth - 1)});
      case 4:
        return op(NLOP_UMINUS, {any(depth - 1)});
      case 5:
        return op(NLOP_SQUARE, {bounded(depth - 1)});
      case 6:
        return op(NLOP_SIN, {any(depth - 1)});
      case 7:
        return op(NLOP_COS, {any(depth - 1)});
      case 8:
        return op(NLOP_LOG, {positive(depth - 1)});
      case 9:
        return op(NLOP_POWCONSTEXP, {positive(depth - 1), C(pick(0, 1) == 0 ? 0.5 : 3)});
      case 10:
        return op(NLOP_TANH, {any(depth - 1)});
      case 11:
        return op(NLOP_EXP, {bounded(depth - 1)});
      default:
        return op(NLOP_POWCONSTBASE, {C(2), bounded(depth - 1)});
    }
  }
  // Bounded argument for exponentials and squares.
  tree bounded(int depth) {
    switch (pick(0, 2)) {
      case 0:
        return var();
      case 1:
        return op(NLOP_SIN, {any(depth - 1)});
      default:
        return op(NLOP_TANH, {any(depth - 1)});
    }
  }
  // An expression that is at least 0.5.
  tree positive(int depth) {
    switch (pick(0, 3)) {
      case 0:
        return posvar();
      case 1:
        return op(NLOP_EXP, {bounded(depth - 1)});
      case 2:
        return op(NLOP_PLUS, {posvar(), op(NLOP_SQUARE, {bounded(depth - 1)})});
      default:
        return op(NLOP_LOGISTIC, {any(depth - 1)});
    }
  }
};

using ReformRandom = reformfixture;

TEST_F(ReformRandom, CompletedPointsSatisfyEveryRowAndAgreeWithTheExpressions) {
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    ZLVfreemodel(model);
    model = nullptr;
    envfree(env, posmap);
    posmap = nullptr;
    poslb.clear();
    posub.clear();
    rowtrees.clear();
    rowy.clear();
    rowsense.clear();
    generator g(seed);
    ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_POWTOSQR", g.pick(0, 3) == 0 ? 0 : 1), 0);
    const int nrows = g.pick(1, 3);
    makemodel(nrows);
    std::vector<tree> trees;
    for (int r = 0; r < nrows; ++r) {
      tree t = g.any(4);
      if (t.op < NLOP_PLUS) t = g.op(NLOP_EXP, {g.bounded(2)});
      // Now and then a later row reuses a subexpression of the one before (the same node).
      if (r > 0 && g.pick(0, 1) == 0 && !trees.back().kids.empty()) {
        const tree &sub = trees.back().kids[0];
        if (sub.op >= NLOP_PLUS) t = g.op(NLOP_PLUS, {sub, t});
      }
      trees.push_back(t);
      const char senses[] = {'=', '<', '>'};
      addrow(t, 6 + r, senses[g.pick(0, 2)]);
    }
    ASSERT_EQ(reform(), 0) << "seed " << seed << ": " << message();
    const reformed m = readback();
    ASSERT_EQ(nposout, static_cast<int32_t>(poslb.size()));
    for (int s = 0; s < 8; ++s) {
      std::vector<double> x(m.ncols, NaN);
      for (int j = 0; j < 6; ++j) {
        x[j] = j < 4 ? std::uniform_real_distribution<double>(-2, 2)(g.rng)
                     : std::uniform_real_distribution<double>(0.5, 3)(g.rng);
      }
      // From the original columns alone the rows determine every other column; y of each row
      // comes out at the expression's value (the original row holds with equality there).
      complete(m, x);
      std::string why;
      ASSERT_TRUE(accepted(m, x, &why)) << "seed " << seed << ": " << why;
      for (int r = 0; r < nrows; ++r) {
        const double want = evaltree(rowtrees[r], x);
        EXPECT_NEAR(x[rowy[r]], want, 1e-9 * (1 + std::fabs(want))) << "seed " << seed;
      }
      // A point moved along a one-sided function row in its free direction that the
      // reformulated set still accepts must satisfy the original rows.
      for (const funcrow &f : m.func) {
        if (f.sense == '=') continue;
        std::vector<double> z(m.ncols, NaN);
        for (int j = 0; j < 6; ++j) z[j] = x[j];
        z[f.res] = x[f.res] + (f.sense == '<' ? -0.25 : 0.25);
        complete(m, z);
        if (!accepted(m, z, &why)) continue;
        for (int r = 0; r < nrows; ++r) {
          const double v = evaltree(rowtrees[r], z);
          EXPECT_TRUE(holds(rowsense[r], z[rowy[r]], v, std::fabs(v)))
              << "seed " << seed << " row " << r << ": y " << z[rowy[r]] << " expression " << v;
        }
      }
    }
    // Every position the map names holds that node's value.
    std::vector<double> x(m.ncols, NaN);
    for (int j = 0; j < 6; ++j) x[j] = 0.3 * (j + 1) - 0.7 * (j < 4);
    complete(m, x);
    for (int32_t p = 0; p < nposout; ++p) {
      if (posmap[p] >= 0) {
        EXPECT_GE(x[posmap[p]], poslb[p] - 1e-9);
        EXPECT_LE(x[posmap[p]], posub[p] + 1e-9);
      }
    }
  }
}

}  // namespace
}  // namespace zelvon::test
