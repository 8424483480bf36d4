// The basis-inverse interface, the pricing norms, the Farkas certificate and the unbounded ray
// with their proving variables, checked against the basis matrix rebuilt densely from the basis
// header and against the LP's own data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "lp/services/lptabbound.h"
#include "lp/dual/spxwork.h"
#include "runtime/workctr.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e100;

// An LP in dense form: objective, bounds, rows with senses and right-hand sides.
struct denselp {
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::string sense;
  std::vector<double> rhs;
  int n() const { return static_cast<int>(obj.size()); }
  int m() const { return static_cast<int>(rows.size()); }
};

// All three row senses, badly scaled rows, a column with only an upper bound (stored negated),
// a free column and a range of magnitudes that the scaling evens out.
denselp mixedlp() {
  return {{-1, -2, 1, 0, 0.5},
          {0, -INF, 0, -INF, 0},
          {10, 0.3, INF, INF, 4},
          {{3, 1000, 0.5, 0, 0},
           {1, 1, -1, 0, 2},
           {0.01, 0, 2, 1, 0},
           {1, 0, 0, -4, 0},
           {0, 0.2, 0, 0, 50}},
          "<>=><",
          {400, -5, 3, -20, 150}};
}

// x0 + x1 <= 1 and 2 x0 + 2 x1 >= 6 with x >= 0, a scaled copy of the infeasible pair.
denselp infeasiblelp() {
  return {{1, 1, 0}, {0, 0, 0}, {INF, INF, 5}, {{1, 1, 0}, {200, 200, 1}}, "<>", {1, 600}};
}

// min -x0 - x2 with x0 - x1 <= 1, x2 <= 3 + 0.5 x0: unbounded along x0 = x1 = t.
denselp unboundedlp() {
  return {{-1, 0, -1}, {0, 0, 0}, {INF, INF, INF}, {{1, -1, 0}, {-0.5, 0, 1}}, "<<", {1, 3}};
}

// The column of variable v of [A S] in the caller's convention (slack of a '>' row: -e_k).
std::vector<double> column(const denselp &lp, int v) {
  std::vector<double> c(lp.m(), 0.0);
  if (v < lp.n()) {
    for (int k = 0; k < lp.m(); ++k) c[k] = lp.rows[k][v];
  } else {
    c[v - lp.n()] = lp.sense[v - lp.n()] == '>' ? -1.0 : 1.0;
  }
  return c;
}

std::vector<double> dense(const ZLVsparsevec &x, int size) {
  std::vector<double> d(size, 0.0);
  for (int t = 0; t < x.len; ++t) d.at(x.ind[t]) = x.val[t];
  return d;
}

// A ZLVsparsevec with its own arrays.
struct vec {
  std::vector<int> ind;
  std::vector<double> val;
  ZLVsparsevec v{};
  explicit vec(int cap) : ind(cap > 0 ? cap : 1), val(cap > 0 ? cap : 1) {
    v = {0, ind.data(), val.data()};
  }
  static vec densefrom(const std::vector<double> &d) {
    vec r(static_cast<int>(d.size()));
    r.val.assign(d.begin(), d.end());
    if (r.val.empty()) r.val.push_back(0);
    r.v = {-1, r.ind.data(), r.val.data()};
    return r;
  }
};

class LpBinvTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;

  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    if (model != nullptr) ZLVfreemodel(model);
    ZLVfreeenv(env);
  }

  void load(const denselp &lp) {
    std::vector<double> obj = lp.obj, lb = lp.lb, ub = lp.ub;
    ASSERT_EQ(ZLVnewmodel(env, &model, "binv", lp.n(), obj.data(), lb.data(), ub.data(),
                          nullptr, nullptr),
              0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto &row : lp.rows) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int j = 0; j < lp.n(); ++j) {
        if (row[j] == 0) continue;
        ind.push_back(j);
        val.push_back(row[j]);
      }
    }
    std::string sense = lp.sense;
    std::vector<double> rhs = lp.rhs;
    ASSERT_EQ(ZLVaddconstrs(model, lp.m(), static_cast<int>(ind.size()), beg.data(), ind.data(),
                            val.data(), sense.data(), rhs.data(), nullptr),
              0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
  }

  // Dual simplex without presolve; the named integer parameters on top.
  void solve(const denselp &lp, const std::vector<std::pair<const char *, int>> &params,
             int expect) {
    load(lp);
    ZLVenv *menv = ZLVgetenv(model);
    ASSERT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
    ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
    for (const auto &[name, value] : params) ASSERT_EQ(ZLVsetintparam(menv, name, value), 0);
    ASSERT_EQ(ZLVoptimize(model), 0);
    int status = 0;
    ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
    ASSERT_EQ(status, expect);
  }

  // The basis matrix in the caller's terms, B[k][i] for row k and basis position i.
  std::vector<std::vector<double>> basis(const denselp &lp) {
    std::vector<int> head(lp.m());
    EXPECT_EQ(ZLVgetBasisHead(model, head.data()), 0);
    std::vector<std::vector<double>> b(lp.m(), std::vector<double>(lp.m()));
    for (int i = 0; i < lp.m(); ++i) {
      EXPECT_GE(head[i], 0);
      EXPECT_LT(head[i], lp.n() + lp.m());
      const std::vector<double> c = column(lp, head[i]);
      for (int k = 0; k < lp.m(); ++k) b[k][i] = c[k];
    }
    return b;
  }
};

using B = std::vector<std::vector<double>>;

std::vector<double> times(const B &b, const std::vector<double> &x) {  // B x
  std::vector<double> r(b.size(), 0.0);
  for (size_t k = 0; k < b.size(); ++k)
    for (size_t i = 0; i < x.size(); ++i) r[k] += b[k][i] * x[i];
  return r;
}
std::vector<double> lefttimes(const std::vector<double> &y, const B &b) {  // y B
  std::vector<double> r(b.empty() ? 0 : b[0].size(), 0.0);
  for (size_t k = 0; k < b.size(); ++k)
    for (size_t i = 0; i < r.size(); ++i) r[i] += y[k] * b[k][i];
  return r;
}
void expectnear(const std::vector<double> &a, const std::vector<double> &b, const char *what) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_NEAR(a[i], b[i], 1e-8 * (1 + std::fabs(b[i]))) << what << " entry " << i;
  }
}

struct widthcase {
  const char *name;
  std::vector<std::pair<const char *, int>> params;
};

class LpBinvSolves : public LpBinvTest, public ::testing::WithParamInterface<widthcase> {};

TEST_P(LpBinvSolves, AgreeWithTheDenseBasis) {
  const denselp lp = mixedlp();
  solve(lp, GetParam().params, ZLV_OPTIMAL);
  const int n = lp.n(), m = lp.m();
  const B b = basis(lp);

  const std::vector<double> rhs = {1.5, -2, 0, 7, 1e-3};
  // FSolve and BSolve, dense and sparse right-hand sides.
  for (bool sparse : {false, true}) {
    SCOPED_TRACE(sparse ? "sparse input" : "dense input");
    vec in = vec::densefrom(rhs);
    if (sparse) {
      in.v.len = 0;
      for (int k = 0; k < m; ++k) {
        if (rhs[k] == 0) continue;
        in.ind[in.v.len] = k;
        in.val[in.v.len++] = rhs[k];
      }
    }
    vec x(m);
    ASSERT_EQ(ZLVFSolve(model, &in.v, &x.v), 0);
    expectnear(times(b, dense(x.v, m)), rhs, "B FSolve(b)");
    vec in2 = vec::densefrom(rhs);
    if (sparse) {
      in2 = in;
      in2.v = {in.v.len, in2.ind.data(), in2.val.data()};
    }
    vec y(m);
    ASSERT_EQ(ZLVBSolve(model, &in2.v, &y.v), 0);
    expectnear(lefttimes(dense(y.v, m), b), rhs, "BSolve(b) B");
  }
  // Columns of B^-1 A and of B^-1, rows of B^-1.
  for (int j = 0; j < n + m; ++j) {
    vec x(m);
    ASSERT_EQ(ZLVBinvColj(model, j, &x.v), 0);
    expectnear(times(b, dense(x.v, m)), column(lp, j), "B BinvColj");
  }
  std::vector<std::vector<double>> rowsinv;
  for (int k = 0; k < m; ++k) {
    std::vector<double> unit(m, 0.0);
    unit[k] = 1.0;
    vec x(m);
    ASSERT_EQ(ZLVBinvj(model, k, &x.v), 0);
    expectnear(times(b, dense(x.v, m)), unit, "B Binvj");
    vec y(m);
    ASSERT_EQ(ZLVBinvi(model, k, &y.v), 0);
    expectnear(lefttimes(dense(y.v, m), b), unit, "Binvi B");
    rowsinv.push_back(dense(y.v, m));
  }
  // Rows of B^-1 [A S] against Binvi [A S].
  for (int i = 0; i < m; ++i) {
    vec r(n + m);
    ASSERT_EQ(ZLVBinvRowi(model, i, &r.v), 0);
    std::vector<double> want(n + m, 0.0);
    for (int j = 0; j < n + m; ++j) {
      const std::vector<double> c = column(lp, j);
      for (int k = 0; k < m; ++k) want[j] += rowsinv[i][k] * c[k];
    }
    expectnear(dense(r.v, n + m), want, "BinvRowi");
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, LpBinvSolves,
                         ::testing::Values(widthcase{"Scaled", {}},
                                           widthcase{"Unscaled", {{"ScaleFlag", 0}}},
                                           widthcase{"Extended", {{"Quad", 1}}}),
                         [](const auto &info) { return std::string(info.param.name); });

TEST_F(LpBinvTest, ScalingAndWidthReachTheWorkArea) {
  solve(mixedlp(), {{"Quad", 1}}, ZLV_OPTIMAL);
  ASSERT_NE(model->lpwork, nullptr);
  EXPECT_NE(model->lpwork->quad, 0);
  EXPECT_TRUE(model->lpwork->rowscale != nullptr || model->lpwork->colscale != nullptr);
}

TEST_F(LpBinvTest, ErrorCodes) {
  const denselp lp = mixedlp();
  load(lp);
  const int n = lp.n(), m = lp.m();
  vec b = vec::densefrom(std::vector<double>(m, 1.0)), x(n + m);
  std::vector<int> head(m);
  // Without a model.
  EXPECT_EQ(ZLVFSolve(nullptr, &b.v, &x.v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVFSolve(nullptr, nullptr, &x.v), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVBSolve(nullptr, &b.v, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVBinvColj(nullptr, 0, &x.v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVBinvi(nullptr, 0, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVgetBasisHead(nullptr, head.data()), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVsingularvectors(nullptr, nullptr, nullptr), ZLV_ERROR_DATA_NOT_AVAILABLE);
  // Before a solve there is no basis.
  EXPECT_EQ(ZLVFSolve(model, &b.v, &x.v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVBSolve(model, nullptr, &x.v), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVBinvj(model, 0, &x.v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVBinvRowi(model, 0, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVgetBasisHead(model, nullptr), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVsingularvectors(model, nullptr, nullptr), ZLV_ERROR_DATA_NOT_AVAILABLE);

  ZLVenv *menv = ZLVgetenv(model);
  ASSERT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  // Missing vectors and indices outside their spaces.
  EXPECT_EQ(ZLVFSolve(model, &b.v, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVBinvColj(model, 0, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  EXPECT_EQ(ZLVgetBasisHead(model, nullptr), ZLV_ERROR_NULL_ARGUMENT);
  struct indexcase {
    int (*fn)(ZLVmodel *, int, ZLVsparsevec *);
    int bad;
  };
  const indexcase cases[] = {{ZLVBinvColj, -1}, {ZLVBinvColj, n + m}, {ZLVBinvj, -1},
                             {ZLVBinvj, m},     {ZLVBinvi, m},        {ZLVBinvRowi, -1},
                             {ZLVBinvRowi, m}};
  for (const indexcase &c : cases) {
    EXPECT_EQ(c.fn(model, c.bad, &x.v), ZLV_ERROR_INDEX_OUT_OF_RANGE) << c.bad;
  }
  vec badsparse(m);
  badsparse.v.len = 1;
  badsparse.ind[0] = m;
  EXPECT_EQ(ZLVFSolve(model, &badsparse.v, &x.v), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  // A change to the model drops the basis (status Loaded).
  ASSERT_EQ(ZLVsetdblattrelement(model, "Obj", 0, 3.0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(ZLVBinvi(model, 0, &x.v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(ZLVgetBasisHead(model, head.data()), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

// The input vector's length is -1 (dense) or a count: any other negative length is refused,
// as are vectors without the arrays their form needs; a refused call writes no result.
TEST_F(LpBinvTest, VectorFormsAreChecked) {
  const denselp lp = mixedlp();
  solve(lp, {}, ZLV_OPTIMAL);
  const int n = lp.n(), m = lp.m();
  struct vectorcase {
    const char *what;
    int len;
    bool ind, val;        // the input vector's arrays are given
    bool outind, outval;  // the result vector's arrays are given
    int code;
    const char *message;  // start of the message
  };
  const vectorcase table[] = {
      {"length -2", -2, true, true, true, true, ZLV_ERROR_INVALID_ARGUMENT,
       "Invalid length -2 of the input vector"},
      {"length -1000000", -1000000, true, true, true, true, ZLV_ERROR_INVALID_ARGUMENT,
       "Invalid length -1000000 of the input vector"},
      {"dense without values", -1, true, false, true, true, ZLV_ERROR_NULL_ARGUMENT,
       "Input vector of length -1 without"},
      {"sparse without indices", 2, false, true, true, true, ZLV_ERROR_NULL_ARGUMENT,
       "Input vector of length 2 without"},
      {"result without indices", 1, true, true, false, true, ZLV_ERROR_NULL_ARGUMENT,
       "Result vector without"},
      {"result without values", 1, true, true, true, false, ZLV_ERROR_NULL_ARGUMENT,
       "Result vector without"},
      {"empty sparse without arrays", 0, false, false, true, true, 0, ""},
  };
  for (const vectorcase &c : table) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (forward ? " FSolve" : " BSolve"));
      vec b = vec::densefrom(std::vector<double>(m, 1.0)), x(n + m);
      b.v.len = c.len;
      b.ind[0] = 0;
      b.ind[1] = 1;
      if (!c.ind) b.v.ind = nullptr;
      if (!c.val) b.v.val = nullptr;
      if (!c.outind) x.v.ind = nullptr;
      if (!c.outval) x.v.val = nullptr;
      x.v.len = 12345;
      const int rc = forward ? ZLVFSolve(model, &b.v, &x.v) : ZLVBSolve(model, &b.v, &x.v);
      EXPECT_EQ(rc, c.code);
      if (c.code != 0) {
        EXPECT_EQ(std::string(ZLVgeterrormsg(ZLVgetenv(model))).rfind(c.message, 0), 0u)
            << ZLVgeterrormsg(ZLVgetenv(model));
        EXPECT_EQ(x.v.len, 12345);
      } else {
        EXPECT_EQ(x.v.len, 0);
      }
    }
  }
  // The column and row functions write into the result vector only.
  struct outcase {
    bool ind, val;
  };
  for (const outcase &c : {outcase{false, true}, outcase{true, false}}) {
    vec x(n + m);
    if (!c.ind) x.v.ind = nullptr;
    if (!c.val) x.v.val = nullptr;
    for (auto fn : {ZLVBinvColj, ZLVBinvj, ZLVBinvi, ZLVBinvRowi}) {
      EXPECT_EQ(fn(model, 0, &x.v), ZLV_ERROR_NULL_ARGUMENT);
    }
  }
}

TEST_F(LpBinvTest, BasisHeadNumbersSlacksAfterColumns) {
  // max x0 with x0 <= 2 and x0 + x1 <= 10: x0 and the second row's slack are basic.
  const denselp lp{{-1, 0}, {0, 0}, {INF, INF}, {{1, 0}, {1, 1}}, "<<", {2, 10}};
  solve(lp, {}, ZLV_OPTIMAL);
  std::vector<int> head(2);
  ASSERT_EQ(ZLVgetBasisHead(model, head.data()), 0);
  std::sort(head.begin(), head.end());
  EXPECT_EQ(head, (std::vector<int>{0, 3}));
}

TEST_F(LpBinvTest, SingularVectors) {
  const denselp lp = mixedlp();
  solve(lp, {}, ZLV_OPTIMAL);
  const int m = lp.m();
  EXPECT_EQ(ZLVsingularvectors(model, nullptr, nullptr), 0);
  std::vector<double> left(m), right(m), left2(m);
  ASSERT_EQ(ZLVsingularvectors(model, left.data(), right.data()), 0);
  ASSERT_EQ(ZLVsingularvectors(model, left2.data(), nullptr), 0);
  EXPECT_EQ(left, left2) << "the model's generator does not advance";
  // B v = sigma u and u^T B = sigma v^T for the smallest singular value sigma.
  const B b = basis(lp);
  double nl = 0, nr = 0;
  for (int i = 0; i < m; ++i) {
    nl += left[i] * left[i];
    nr += right[i] * right[i];
  }
  EXPECT_NEAR(nl, 1.0, 1e-9);
  EXPECT_NEAR(nr, 1.0, 1e-9);
  const std::vector<double> bv = times(b, right), ub = lefttimes(left, b);
  double sigma = 0;
  for (int i = 0; i < m; ++i) sigma += bv[i] * bv[i];
  sigma = std::sqrt(sigma);
  // Sign of the pair is free.
  double dot = 0;
  for (int i = 0; i < m; ++i) dot += bv[i] * left[i];
  const double s = dot < 0 ? -1.0 : 1.0;
  for (int i = 0; i < m; ++i) {
    EXPECT_NEAR(bv[i], s * sigma * left[i], 1e-5 * (1 + sigma));
    EXPECT_NEAR(ub[i], s * sigma * right[i], 1e-5 * (1 + sigma));
  }
}

// Least and largest value of sum_j g_j x_j over the column bounds.
double boundmin(const std::vector<double> &g, const denselp &lp) {
  double v = 0;
  for (int j = 0; j < lp.n(); ++j) {
    if (g[j] > 0) v += g[j] * lp.lb[j];
    if (g[j] < 0) v += g[j] * lp.ub[j];
  }
  return v;
}

class LpCertificates : public LpBinvTest,
                       public ::testing::WithParamInterface<widthcase> {};

TEST_P(LpCertificates, FarkasDualProvesInfeasibility) {
  const denselp lp = infeasiblelp();
  auto params = GetParam().params;
  params.push_back({"InfUnbdInfo", 1});
  solve(lp, params, ZLV_INFEASIBLE);
  std::vector<double> y(lp.m());
  ASSERT_EQ(ZLVgetdblattrarray(model, "FarkasDual", 0, lp.m(), y.data()), 0);
  double proof = 0;
  ASSERT_EQ(ZLVgetdblattr(model, "FarkasProof", &proof), 0);
  // y >= 0 on '<' rows, <= 0 on '>' rows, so y A x <= y b for every feasible x; the bounds
  // force y A x above y b by the proof value.
  std::vector<double> g(lp.n(), 0.0);
  double yb = 0;
  for (int k = 0; k < lp.m(); ++k) {
    if (lp.sense[k] == '<') {
      EXPECT_GE(y[k], -1e-12);
    }
    if (lp.sense[k] == '>') {
      EXPECT_LE(y[k], 1e-12);
    }
    yb += y[k] * lp.rhs[k];
    for (int j = 0; j < lp.n(); ++j) g[j] += y[k] * lp.rows[k][j];
  }
  for (int j = 0; j < lp.n(); ++j) {
    if (lp.ub[j] >= INF) {
      EXPECT_GE(g[j], -1e-9) << "unbounded column " << j;
    }
  }
  EXPECT_GT(proof, 0);
  EXPECT_NEAR(boundmin(g, lp) - yb, proof, 1e-7 * (1 + proof));
  std::vector<double> ray(lp.n());
  EXPECT_EQ(ZLVgetdblattrarray(model, "UnbdRay", 0, lp.n(), ray.data()),
            ZLV_ERROR_DATA_NOT_AVAILABLE);
}

TEST_P(LpCertificates, UnboundedRayImprovesWithoutLeavingTheCone) {
  const denselp lp = unboundedlp();
  auto params = GetParam().params;
  params.push_back({"InfUnbdInfo", 1});
  params.push_back({"DualReductions", 0});
  solve(lp, params, ZLV_UNBOUNDED);
  std::vector<double> r(lp.n());
  ASSERT_EQ(ZLVgetdblattrarray(model, "UnbdRay", 0, lp.n(), r.data()), 0);
  double cr = 0, size = 0;
  for (int j = 0; j < lp.n(); ++j) {
    cr += lp.obj[j] * r[j];
    size += std::fabs(r[j]);
    if (lp.lb[j] > -INF) {
      EXPECT_GE(r[j], -1e-12);
    }
    if (lp.ub[j] < INF) {
      EXPECT_LE(r[j], 1e-12);
    }
  }
  EXPECT_GT(size, 0) << ::testing::PrintToString(r);
  EXPECT_LT(cr, -1e-9 * size);
  for (int k = 0; k < lp.m(); ++k) {
    double ar = 0;
    for (int j = 0; j < lp.n(); ++j) ar += lp.rows[k][j] * r[j];
    if (lp.sense[k] != '>') {
      EXPECT_LE(ar, 1e-9 * size) << "row " << k;
    }
    if (lp.sense[k] != '<') {
      EXPECT_GE(ar, -1e-9 * size) << "row " << k;
    }
  }
  std::vector<double> y(lp.m());
  EXPECT_EQ(ZLVgetdblattrarray(model, "FarkasDual", 0, lp.m(), y.data()),
            ZLV_ERROR_DATA_NOT_AVAILABLE);
}

INSTANTIATE_TEST_SUITE_P(Widths, LpCertificates,
                         ::testing::Values(widthcase{"Scaled", {}},
                                           widthcase{"Unscaled", {{"ScaleFlag", 0}}},
                                           widthcase{"Extended", {{"Quad", 1}}}),
                         [](const auto &info) { return std::string(info.param.name); });

// The proving variable of the dual simplex's infeasibility proof: the Farkas dual is its row of
// B^-1 (up to scale), so it is orthogonal to the columns of every other basic variable.
TEST_P(LpCertificates, InfeasVarIsTheProofRowsVariable) {
  const denselp lp = infeasiblelp();
  auto params = GetParam().params;
  params.push_back({"InfUnbdInfo", 1});
  solve(lp, params, ZLV_INFEASIBLE);
  int var = -1;
  ASSERT_EQ(ZLVgetintattr(model, "InfeasVar", &var), 0);
  ASSERT_GE(var, 0);
  ASSERT_LT(var, lp.n() + lp.m());
  std::vector<double> y(lp.m());
  ASSERT_EQ(ZLVgetdblattrarray(model, "FarkasDual", 0, lp.m(), y.data()), 0);
  std::vector<int> head(lp.m());
  ASSERT_EQ(ZLVgetBasisHead(model, head.data()), 0);
  ASSERT_NE(std::find(head.begin(), head.end(), var), head.end()) << "InfeasVar is basic";
  auto dot = [&](int v) {
    const std::vector<double> c = column(lp, v);
    double s = 0;
    for (int k = 0; k < lp.m(); ++k) s += y[k] * c[k];
    return s;
  };
  for (int v : head) {
    if (v != var) {
      EXPECT_NEAR(dot(v), 0.0, 1e-9) << "basic variable " << v;
    }
  }
  EXPECT_GT(std::fabs(dot(var)), 1e-9);
  int unbd = -1;
  EXPECT_EQ(ZLVgetintattr(model, "UnbdVar", &unbd), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

// The unbounded variable of the primal simplex is the ray's entering variable: it moves by one
// unit along the ray.
TEST_P(LpCertificates, UnbdVarEntersTheRay) {
  const denselp lp = unboundedlp();
  auto params = GetParam().params;
  params.push_back({"Method", 0});
  params.push_back({"InfUnbdInfo", 1});
  params.push_back({"DualReductions", 0});
  solve(lp, params, ZLV_UNBOUNDED);
  int var = -1;
  ASSERT_EQ(ZLVgetintattr(model, "UnbdVar", &var), 0);
  ASSERT_GE(var, 0);
  ASSERT_LT(var, lp.n());
  std::vector<double> r(lp.n());
  ASSERT_EQ(ZLVgetdblattrarray(model, "UnbdRay", 0, lp.n(), r.data()), 0);
  EXPECT_NEAR(std::fabs(r[var]), 1.0, 1e-12);
  int infeas = -1;
  EXPECT_EQ(ZLVgetintattr(model, "InfeasVar", &infeas), ZLV_ERROR_DATA_NOT_AVAILABLE);
}

// The dual simplex proves unboundedness by a column left at an artificial upper bound whose
// reduced cost still points beyond it; that column is the unbounded variable, and the ray formed
// from the pushed point moves it upwards.
TEST_P(LpCertificates, UnbdVarOfTheDualIsTheColumnAtItsArtificialBound) {
  const denselp lp = unboundedlp();
  auto params = GetParam().params;
  params.push_back({"Method", 1});
  params.push_back({"InfUnbdInfo", 1});
  params.push_back({"DualReductions", 0});
  solve(lp, params, ZLV_UNBOUNDED);
  int var = -1;
  ASSERT_EQ(ZLVgetintattr(model, "UnbdVar", &var), 0);
  ASSERT_GE(var, 0);
  ASSERT_LT(var, lp.n());
  EXPECT_EQ(lp.ub[var], INF);
  std::vector<double> r(lp.n());
  ASSERT_EQ(ZLVgetdblattrarray(model, "UnbdRay", 0, lp.n(), r.data()), 0);
  double size = 0;
  for (double v : r) size = std::max(size, std::fabs(v));
  EXPECT_GT(r[var], 0.1 * size);
}

TEST_F(LpBinvTest, FarkasOfCrossedBounds) {
  // Column 1 has lower bound 3 above its upper bound 1.
  const denselp lp{{1, 1}, {0, 3}, {INF, 1}, {{1, 1}}, "<", {10}};
  solve(lp, {{"InfUnbdInfo", 1}}, ZLV_INFEASIBLE);
  double proof = 0;
  ASSERT_EQ(ZLVgetdblattr(model, "FarkasProof", &proof), 0);
  EXPECT_NEAR(proof, 2.0, 1e-12);
  std::vector<double> y(1, 7.0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "FarkasDual", 0, 1, y.data()), 0);
  EXPECT_EQ(y[0], 0.0);
  int var = -1;
  ASSERT_EQ(ZLVgetintattr(model, "InfeasVar", &var), 0);
  EXPECT_EQ(var, 1);
}

// min x with x >= 2 and x <= 1: the dual simplex brings x to 2 for the first row and then finds
// the second row unrepairable. Under InfUnbdInfo the objective of that last point is reported;
// without it there is no objective value.
TEST_F(LpBinvTest, LastPointObjectiveUnderInfUnbdInfo) {
  const denselp lp{{1}, {0}, {INF}, {{1}, {1}}, "><", {2, 1}};
  for (int info : {1, 0}) {
    SCOPED_TRACE(info);
    if (model != nullptr) ZLVfreemodel(model);
    model = nullptr;
    solve(lp, {{"InfUnbdInfo", info}, {"ScaleFlag", 0}}, ZLV_INFEASIBLE);
    double obj = 0;
    if (info == 1) {
      ASSERT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, 2.0, 1e-12);
    } else {
      EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &obj), ZLV_ERROR_DATA_NOT_AVAILABLE);
    }
  }
}

// The dense inverse of a square matrix (Gauss-Jordan with partial pivoting).
B inverse(B a) {
  const size_t m = a.size();
  B inv(m, std::vector<double>(m, 0.0));
  for (size_t i = 0; i < m; ++i) inv[i][i] = 1.0;
  for (size_t c = 0; c < m; ++c) {
    size_t p = c;
    for (size_t r = c + 1; r < m; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    }
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (size_t k = 0; k < m; ++k) {
      a[c][k] /= d;
      inv[c][k] /= d;
    }
    for (size_t r = 0; r < m; ++r) {
      if (r == c || a[r][c] == 0) continue;
      const double f = a[r][c];
      for (size_t k = 0; k < m; ++k) {
        a[r][k] -= f * a[c][k];
        inv[r][k] -= f * inv[c][k];
      }
    }
  }
  return inv;
}

struct normcase {
  const char *name;
  int method;
  int pricing;  // SimplexPricing
  int quad;
  int kind;  // HasDualNorm expected
};

class LpDualNorms : public LpBinvTest, public ::testing::WithParamInterface<normcase> {};

// The pricing norms of an unscaled solve: 0 for nonbasic variables, and for the variable at
// basis position k the squared norm of row k of B^-1 (the signs of negated columns and '>' rows
// do not change it).
TEST_P(LpDualNorms, AreTheSquaredRowNormsOfTheBasisInverse) {
  const normcase &c = GetParam();
  const denselp lp = mixedlp();
  load(lp);
  ZLVenv *menv = ZLVgetenv(model);
  ASSERT_EQ(ZLVsetintparam(menv, "Method", c.method), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ScaleFlag", 0), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "Quad", c.quad), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "SimplexPricing", c.pricing), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  int status = 0, kind = -1;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  ASSERT_EQ(ZLVgetintattr(model, "HasDualNorm", &kind), 0);
  EXPECT_EQ(kind, c.kind);
  const int n = lp.n(), m = lp.m();
  std::vector<double> norms(n + m, -1.0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "VDualNorm", 0, n, norms.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(model, "CDualNorm", 0, m, norms.data() + n), 0);
  std::vector<int> head(m);
  ASSERT_EQ(ZLVgetBasisHead(model, head.data()), 0);
  const B inv = inverse(basis(lp));
  std::vector<double> want(n + m, 0.0);
  for (int k = 0; k < m; ++k) {
    double sq = 0;
    for (int i = 0; i < m; ++i) sq += inv[k][i] * inv[k][i];
    want[head[k]] = sq;
  }
  // Stored weights are updated pivot by pivot from a start basis; computed ones are exact.
  const double tol = c.kind == 2 ? 1e-6 : 1e-9;
  for (int v = 0; v < n + m; ++v) {
    EXPECT_NEAR(norms[v], want[v], tol * (1 + want[v])) << "variable " << v;
  }
  // A list read agrees with the range read.
  int list[] = {m - 1, 0};
  double two[2];
  ASSERT_EQ(ZLVgetdblattrlist(model, "CDualNorm", 2, list, two), 0);
  EXPECT_EQ(two[0], norms[n + m - 1]);
  EXPECT_EQ(two[1], norms[n]);
}

INSTANTIATE_TEST_SUITE_P(Methods, LpDualNorms,
                         ::testing::Values(normcase{"DualSteepestEdge", 1, -1, 0, 2},
                                           normcase{"DualExtended", 1, -1, 1, 2},
                                           normcase{"DualDevexComputed", 1, 2, 0, 1},
                                           normcase{"PrimalComputed", 0, -1, 0, 1}),
                         [](const auto &info) { return std::string(info.param.name); });

// Without the work area there are no norms.
TEST_F(LpBinvTest, NoDualNormsWithoutTheWorkArea) {
  const denselp lp = mixedlp();
  solve(lp, {}, ZLV_OPTIMAL);
  mdlfreelpwork(&model->lpwork);
  int kind = -1;
  ASSERT_EQ(ZLVgetintattr(model, "HasDualNorm", &kind), 0);
  EXPECT_EQ(kind, 0);
  std::vector<double> v(lp.n());
  EXPECT_EQ(ZLVgetdblattrarray(model, "VDualNorm", 0, lp.n(), v.data()),
            ZLV_ERROR_DATA_NOT_AVAILABLE);
}

// min -x0 - 2 x1 with x0 + x1 <= 2.5 and x0 + 3 x1 <= 4: x = (1.75, 0.75). Forcing x1 to 0
// costs 0.75, to 1 costs 0.25; one dual step with the slacks' ratios gives exactly these.
TEST_F(LpBinvTest, TableauRowEstimates) {
  const denselp lp{{-1, -2}, {0, 0}, {INF, INF}, {{1, 1}, {1, 3}}, "<<", {2.5, 4}};
  solve(lp, {{"ScaleFlag", 0}}, ZLV_OPTIMAL);
  workctr wc;
  workctrinit(&wc, 0);
  double down = -1, up = -1;
  ASSERT_EQ(spxtabrowsel(model, 1, &down, &up, &wc, 0.75, 0, 1), 0);
  EXPECT_NEAR(down, 0.75, 1e-9);
  EXPECT_NEAR(up, 0.25, 1e-9);
  struct nocase {
    const char *name;
    double v, b, c;
  };
  const nocase none[] = {{"ValueDiffers", 0.7, 0, 1}, {"BoundsDoNotEnclose", 0.75, 0.75, 1}};
  for (const nocase &k : none) {
    ASSERT_EQ(spxtabrowsel(model, 1, &down, &up, &wc, k.v, k.b, k.c), 0);
    EXPECT_EQ(down, 0.0) << k.name;
    EXPECT_EQ(up, 0.0) << k.name;
  }
  // The bounds add the objective value -3.25; the single breakpoint covers the longer move.
  ASSERT_EQ(spxtabrowbounds(model, 1, &down, &up, &wc, 0.75, 0, 2), 0);
  EXPECT_NEAR(up, 1.25 - 3.25, 1e-9);
  EXPECT_NEAR(down, 0.75 - 3.25, 1e-9);
}

}  // namespace
}  // namespace zelvon::test
