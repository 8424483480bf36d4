// Columns defined by a quadratic constraint w x + q y z (sense) rhs are removed by presolve when
// the solve only needs a local optimum (OptimalityTarget 1): the presolved model is read back and
// compared with the hand rewrite; at the default target nothing is removed this way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace {

constexpr double kInf = 1e100;

struct qcterm {
  int a, b;
  double q;
};

// One case: columns x (0), y (1), z (2), u (3) with the given bounds, types and costs; the
// quadratic constraint w x + q y z (sense) rhs over columns qy, qz; optional rows over the
// columns (dense, '<' or '=').
struct qccase {
  const char *name;
  std::vector<double> lb, ub, obj;
  std::vector<char> type;
  double w, q;
  int qy, qz;
  char sense;
  double rhs;
  std::vector<std::vector<double>> rows;
  std::vector<char> rowsense;
  std::vector<double> rowrhs;
  bool removed;  // x leaves the presolved model
};

class QcReduce : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }

  ZLVmodel *build(const qccase &c, int target) {
    ZLVmodel *m = nullptr;
    const int n = static_cast<int>(c.lb.size());
    std::vector<double> obj(c.obj), lb(c.lb), ub(c.ub);
    std::vector<char> type(c.type);
    const char *names[4] = {"x", "y", "z", "u"};
    EXPECT_EQ(ZLVnewmodel(env, &m, c.name, n, obj.data(), lb.data(), ub.data(), type.data(),
                          const_cast<char **>(names)),
              0);
    int lind[1] = {0};
    double lval[1] = {c.w};
    int qr[1] = {c.qy}, qc[1] = {c.qz};
    double qv[1] = {c.q};
    EXPECT_EQ(ZLVaddqconstr(m, 1, lind, lval, 1, qr, qc, qv, c.sense, c.rhs, "def"), 0);
    for (size_t i = 0; i < c.rows.size(); ++i) {
      std::vector<int> ind;
      std::vector<double> val;
      for (int j = 0; j < n; ++j) {
        if (c.rows[i][j] == 0) continue;
        ind.push_back(j);
        val.push_back(c.rows[i][j]);
      }
      EXPECT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(),
                             c.rowsense[i], c.rowrhs[i], nullptr),
                0);
    }
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "OptimalityTarget", target), 0);
    // Without dual reductions, which solve these small models outright (the removal of x is
    // what is looked at).
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "DualReductions", 0), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  ZLVmodel *presolve(ZLVmodel *m) {
    ZLVmodel *p = nullptr;
    EXPECT_EQ(ZLVpresolvemodel(m, &p), 0) << ZLVgeterrormsg(env);
    return p;
  }
  // Whether the presolved model still has the column x.
  static bool hascolumnx(ZLVmodel *p) {
    int n = 0;
    ZLVgetintattr(p, "NumVars", &n);
    for (int j = 0; j < n; ++j) {
      char *name = nullptr;
      if (ZLVgetstrattrelement(p, "VarName", j, &name) == 0 && name != nullptr &&
          std::string(name) == "x") {
        return true;
      }
    }
    return false;
  }
};

// Each case keeps x at the default target (a row holds it); at OptimalityTarget 1 x leaves
// exactly where the constraint defines it.
TEST_F(QcReduce, DefinedColumnsLeaveOnlyWhereTheConstraintFixesThem) {
  const std::vector<double> lb = {-kInf, 0, 0, 0}, ub = {kInf, 1, 1, 10};
  const std::vector<char> cont = {'C', 'C', 'C', 'C'};
  const std::vector<double> cost = {0, 0, 0, -1};
  const std::vector<std::vector<double>> up = {{1, 0, 0, 1}}, down = {{-1, 0, 0, 1}};
  const std::vector<char> le = {'<'};
  const std::vector<double> four = {4};
  const std::vector<qccase> cases = {
      // An equality defines x = 3 - 1.5 y z whatever its rows.
      {"equality", lb, ub, cost, cont, 2, 3, 1, 2, '=', 6, up, le, four, true},
      // x <= 3 - 1.5 y z: its cost and its row push x up to that side; a row that x raises
      // against the constraint's side holds it.
      {"pushed", lb, ub, {-1, 0, 0, -1}, cont, 2, 3, 1, 2, '<', 6, down, le, four, true},
      {"held", lb, ub, {-1, 0, 0, -1}, cont, 2, 3, 1, 2, '<', 6, up, le, four, false},
      // x in [0, 2] against the constraint's range [1.5, 3]: x's bound would be lost.
      {"bounded", {0, 0, 0, 0}, {2, 1, 1, 10}, cost, cont, 2, 3, 1, 2, '=', 6, up, le, four, false},
      // A product with a binary column is left to the linearization.
      {"binary", lb, ub, cost, {'C', 'B', 'C', 'C'}, 2, 3, 1, 2, '=', 6, up, le, four, false},
      // An integer x would lose its integrality.
      {"integer", lb, ub, cost, {'I', 'C', 'C', 'C'}, 2, 3, 1, 2, '=', 6, up, le, four, false},
  };
  for (const qccase &c : cases) {
    SCOPED_TRACE(c.name);
    for (const int target : {-1, 1}) {
      ZLVmodel *m = build(c, target);
      ZLVsetintparam(ZLVgetenv(m), "NonConvex", 2);
      ZLVmodel *p = presolve(m);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(!hascolumnx(p), target == 1 && c.removed) << "target " << target;
      ZLVfreemodel(p);
      ZLVfreemodel(m);
    }
  }
}

// The row x + u <= 4 with x = 3 - 1.5 y z becomes u - 1.5 y z <= 1.
TEST_F(QcReduce, RowsOfTheDefinedColumnBecomeQuadraticConstraints) {
  const qccase c = {"row",    {-kInf, 0, 0, 0}, {kInf, 1, 1, 10}, {0, 0, 0, -1},
                    {'C', 'C', 'C', 'C'}, 2, 3, 1, 2, '=', 6, {{1, 0, 0, 1}}, {'<'}, {4}, true};
  ZLVmodel *m = build(c, 1);
  ZLVsetintparam(ZLVgetenv(m), "NonConvex", 2);
  ZLVmodel *p = presolve(m);
  ASSERT_NE(p, nullptr);
  int nqc = 0, nrows = -1;
  ASSERT_EQ(ZLVgetintattr(p, "NumQConstrs", &nqc), 0);
  ASSERT_EQ(ZLVgetintattr(p, "NumConstrs", &nrows), 0);
  EXPECT_FALSE(hascolumnx(p));
  EXPECT_EQ(nrows, 0);
  ASSERT_EQ(nqc, 1);
  int nl = 0, nq = 0;
  int lind[4], qr[4], qc[4];
  double lval[4], qv[4];
  ASSERT_EQ(ZLVgetqconstr(p, 0, &nl, lind, lval, &nq, qr, qc, qv), 0);
  ASSERT_EQ(nl, 1);
  EXPECT_NEAR(lval[0], 1.0, 1e-12);
  ASSERT_EQ(nq, 1);
  EXPECT_NEAR(qv[0], -1.5, 1e-12);
  EXPECT_NE(qr[0], qc[0]);
  char sense = 0;
  double rhs = 0;
  ASSERT_EQ(ZLVgetcharattrelement(p, "QCSense", 0, &sense), 0);
  ASSERT_EQ(ZLVgetdblattrelement(p, "QCRHS", 0, &rhs), 0);
  EXPECT_EQ(sense, '<');
  EXPECT_NEAR(rhs, 1.0, 1e-12);
  ZLVfreemodel(p);
  ZLVfreemodel(m);
}

// The cost -2 x with 2 x + 3 y^2 = 6 becomes -6 + 3 y^2: a square term for y and the constant
// -6 (x keeps a row, which becomes a quadratic constraint).
TEST_F(QcReduce, TheCostOfTheDefinedColumnBecomesAProductTerm) {
  const qccase c = {"cost",   {-kInf, -1, 0, 0}, {kInf, 1, 1, 10}, {-2, 0, 0, -1},
                    {'C', 'C', 'C', 'C'}, 2, 3, 1, 1, '=', 6, {{1, 0, 0, 1}}, {'<'}, {4}, true};
  ZLVmodel *m = build(c, 1);
  ZLVsetintparam(ZLVgetenv(m), "NonConvex", 2);
  ZLVmodel *p = presolve(m);
  ASSERT_NE(p, nullptr);
  EXPECT_FALSE(hascolumnx(p));
  double con = 0;
  ASSERT_EQ(ZLVgetdblattr(p, "ObjCon", &con), 0);
  EXPECT_NEAR(con, -6.0, 1e-12);
  int nz = 0;
  int qr[4], qc[4];
  double qv[4];
  ASSERT_EQ(ZLVgetq(p, &nz, qr, qc, qv), 0);
  ASSERT_EQ(nz, 1);
  EXPECT_EQ(qr[0], qc[0]);
  // The model's Q term q y^2 is the product coefficient itself.
  EXPECT_NEAR(qv[0], 3.0, 1e-12);
  ZLVfreemodel(p);
  ZLVfreemodel(m);
}

}  // namespace
