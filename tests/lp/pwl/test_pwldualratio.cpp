// Random linear programs with convex piecewise-linear terms, solved with the terms (the dual
// simplex's breakpoint ratio test at Method 1, the default method otherwise) against the same
// model with every term written as piece columns: x = r - z + sum y_k, each piece a bounded column
// whose cost is the piece's slope, z the piece left of the first inner breakpoint. Bounded and
// infinite column ends, both senses, presolve on and off, one thread and the default threads.
// Optimal answers are also checked against the rows, the bounds and the objective evaluated here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {
namespace {

constexpr double kInf = 1e100;

struct term {
  int var;
  std::vector<double> x, y;  // points, at least two; the end pieces extend to the bounds
};

struct lprow {
  std::vector<int> ind;
  std::vector<double> val;
  char sense;
  double rhs;
};

struct pwllp {
  std::vector<double> lb, ub, obj;
  std::vector<term> terms;
  std::vector<lprow> rows;
};

// The term at v: interpolated between points, extended along the end pieces.
double termat(const term &t, double v) {
  const auto &x = t.x;
  const auto &y = t.y;
  const size_t c = x.size();
  if (v <= x[1]) return y[0] + (y[1] - y[0]) / (x[1] - x[0]) * (v - x[0]);
  for (size_t k = 2; k < c; ++k) {
    if (v <= x[k]) return y[k - 1] + (y[k] - y[k - 1]) / (x[k] - x[k - 1]) * (v - x[k - 1]);
  }
  return y[c - 2] + (y[c - 1] - y[c - 2]) / (x[c - 1] - x[c - 2]) * (v - x[c - 2]);
}

// Columns 10-40, rows 5-25 through a random point inside the bounds (so most models are
// feasible), terms with 2-8 points and integer slopes in increasing order; a share of the columns
// without a lower or an upper bound, and now and then rows that make the model infeasible.
pwllp makemodel(std::mt19937 &rng) {
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  pwllp r;
  const int n = pick(10, 40), m = pick(5, 25);
  std::vector<double> point(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const int kind = pick(0, 6);
    const double lo = kind == 0 ? -kInf : pick(-8, -1);
    const double hi = kind == 1 ? kInf : pick(1, 9);
    r.lb.push_back(lo);
    r.ub.push_back(hi);
    r.obj.push_back(pick(-3, 3));
    point[static_cast<size_t>(j)] = pick(std::max(-8, static_cast<int>(std::max(lo, -8.0))),
                                         std::min(9, static_cast<int>(std::min(hi, 9.0))));
  }
  for (int j = 0; j < n; ++j) {
    if (pick(0, 4) == 0) continue;  // some columns stay linear
    term t;
    t.var = j;
    const int pts = pick(2, 8);
    std::vector<int> slopes;
    for (int k = 0; k + 1 < pts; ++k) slopes.push_back(pick(-6, 6));
    std::sort(slopes.begin(), slopes.end());
    // Points inside the bounds' span; the end pieces reach the bounds.
    const double lo = r.lb[static_cast<size_t>(j)] > -kInf ? r.lb[static_cast<size_t>(j)] : -10;
    double x = lo + pick(0, 2);
    double y = pick(-5, 5);
    for (int k = 0; k < pts; ++k) {
      t.x.push_back(x);
      t.y.push_back(y);
      if (k + 1 < pts) {
        const double step = pick(1, 4) * 0.5;
        x += step;
        y += slopes[static_cast<size_t>(k)] * step;
      }
    }
    if (r.ub[static_cast<size_t>(j)] < kInf && t.x.back() > r.ub[static_cast<size_t>(j)]) {
      r.ub[static_cast<size_t>(j)] = t.x.back() + pick(0, 2);
    }
    r.terms.push_back(t);
  }
  for (int j = 0; j < n; ++j) {
    double &p = point[static_cast<size_t>(j)];
    p = std::clamp(p, r.lb[static_cast<size_t>(j)], r.ub[static_cast<size_t>(j)]);
  }
  const bool infeasible = pick(0, 9) == 0;
  for (int i = 0; i < m; ++i) {
    lprow q;
    double act = 0;
    for (int j = 0; j < n; ++j) {
      if (pick(0, 3) != 0) continue;
      const int a = pick(-4, 4);
      if (a == 0) continue;
      q.ind.push_back(j);
      q.val.push_back(a);
      act += a * point[static_cast<size_t>(j)];
    }
    if (q.ind.empty()) continue;
    const int kind = pick(0, 4);
    q.sense = kind <= 1 ? '<' : kind <= 3 ? '>' : '=';
    q.rhs = q.sense == '<' ? act + pick(0, 4) : q.sense == '>' ? act - pick(0, 4) : act;
    r.rows.push_back(q);
  }
  if (infeasible && !r.rows.empty()) {
    // A row and its copy shifted past it.
    lprow a = r.rows[0];
    a.sense = '<';
    lprow b = a;
    b.sense = '>';
    b.rhs = a.rhs + 1;
    r.rows.push_back(a);
    r.rows.push_back(b);
  }
  return r;
}

struct setting {
  int method;
  int presolve;
  int threads;  // 0: the default
};

// The model in sense s (objective and terms negated for -1), with its terms or as piece columns.
ZLVmodel *build(ZLVenv *env, const pwllp &r, bool pieces, int s) {
  const int n = static_cast<int>(r.lb.size());
  std::vector<double> obj(r.obj);
  for (double &v : obj) v *= s;
  for (const term &t : r.terms) obj[static_cast<size_t>(t.var)] = 0;
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, "pwl", n, obj.data(), const_cast<double *>(r.lb.data()),
                        const_cast<double *>(r.ub.data()), nullptr, nullptr),
            0);
  EXPECT_EQ(ZLVsetintattr(model, "ModelSense", s), 0);
  for (const lprow &q : r.rows) {
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(q.ind.size()), const_cast<int *>(q.ind.data()),
                           const_cast<double *>(q.val.data()), q.sense, q.rhs, nullptr),
              0);
  }
  double constant = 0;
  int next = n;
  for (const term &t : r.terms) {
    const size_t j = static_cast<size_t>(t.var);
    if (!pieces) {
      std::vector<double> y(t.y);
      for (double &v : y) v *= s;
      EXPECT_EQ(ZLVsetpwlobj(model, t.var, static_cast<int>(t.x.size()),
                             const_cast<double *>(t.x.data()), y.data()),
                0);
      continue;
    }
    // Slopes of the pieces; piece 0 runs left of x[1], the last one right of x[c-2].
    const size_t c = t.x.size();
    std::vector<double> slope;
    for (size_t k = 0; k + 1 < c; ++k) slope.push_back((t.y[k + 1] - t.y[k]) / (t.x[k + 1] - t.x[k]));
    const double ref = t.x[1];
    constant += s * termat(t, ref);
    std::vector<int> ind{t.var};
    std::vector<double> val{1.0};
    // z: from ref down to the lower bound, cost -slope[0] per unit.
    const double zmax = r.lb[j] > -kInf ? ref - r.lb[j] : kInf;
    EXPECT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, -s * slope[0], 0, zmax, 'C', nullptr), 0);
    ind.push_back(next++);
    val.push_back(1.0);
    // The pieces right of ref; with two points the one slope runs on to the upper bound.
    for (size_t k = 1; k + 1 < std::max<size_t>(c, 3); ++k) {
      const size_t sk = std::min(k, c - 2);
      const double len =
          k + 2 < c ? t.x[k + 1] - t.x[k] : (r.ub[j] < kInf ? r.ub[j] - t.x[k] : kInf);
      EXPECT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, s * slope[sk], 0, std::max(len, 0.0), 'C',
                          nullptr),
                0);
      ind.push_back(next++);
      val.push_back(-1.0);
    }
    EXPECT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), '=', ref,
                           nullptr),
              0);
  }
  if (pieces) {
    EXPECT_EQ(ZLVsetdblattr(model, "ObjCon", constant), 0);
  }
  return model;
}

struct answer {
  int status = 0;
  double obj = 0;
  std::vector<double> x;
};

answer solve(ZLVmodel *model, int n) {
  answer a;
  EXPECT_EQ(ZLVoptimize(model), 0) << ZLVgeterrormsg(ZLVgetenv(model));
  EXPECT_EQ(ZLVgetintattr(model, "Status", &a.status), 0);
  if (a.status == ZLV_OPTIMAL) {
    EXPECT_EQ(ZLVgetdblattr(model, "ObjVal", &a.obj), 0);
    a.x.resize(static_cast<size_t>(n));
    EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, a.x.data()), 0);
  }
  return a;
}

// The point against the rows and bounds, and its objective evaluated from the caller's data.
void checkpoint(const pwllp &r, int s, const answer &a) {
  const double tol = 1e-6;
  for (size_t j = 0; j < r.lb.size(); ++j) {
    EXPECT_GE(a.x[j], r.lb[j] - tol) << "column " << j;
    EXPECT_LE(a.x[j], r.ub[j] + tol) << "column " << j;
  }
  for (const lprow &q : r.rows) {
    double act = 0;
    for (size_t k = 0; k < q.ind.size(); ++k) act += q.val[k] * a.x[static_cast<size_t>(q.ind[k])];
    const double e = tol * (1 + std::fabs(q.rhs));
    if (q.sense != '>') {
      EXPECT_LE(act, q.rhs + e);
    }
    if (q.sense != '<') {
      EXPECT_GE(act, q.rhs - e);
    }
  }
  std::vector<double> obj(r.obj);
  for (const term &t : r.terms) obj[static_cast<size_t>(t.var)] = 0;
  double f = 0;
  for (size_t j = 0; j < obj.size(); ++j) f += s * obj[j] * a.x[j];
  for (const term &t : r.terms) f += s * termat(t, a.x[static_cast<size_t>(t.var)]);
  EXPECT_NEAR(f, a.obj, 1e-6 * (1 + std::fabs(a.obj)));
}

class PwlDualRatioTest : public ::testing::TestWithParam<setting> {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override { ZLVfreeenv(env); }
  ZLVenv *env = nullptr;
};

TEST_P(PwlDualRatioTest, RandomTermsMatchThePieceColumns) {
  const setting st = GetParam();
  std::mt19937 rng(20261228u + static_cast<unsigned>(st.method + 7 * st.presolve + 31 * st.threads));
  int optimal = 0, other = 0;
  for (int trial = 0; trial < 60; ++trial) {
    const pwllp r = makemodel(rng);
    const int n = static_cast<int>(r.lb.size());
    for (const int s : {1, -1}) {
      SCOPED_TRACE("trial " + std::to_string(trial) + " sense " + std::to_string(s));
      ZLVmodel *a = build(env, r, false, s);
      ZLVenv *menv = ZLVgetenv(a);
      ASSERT_EQ(ZLVsetintparam(menv, "Method", st.method), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Presolve", st.presolve), 0);
      if (st.threads > 0) {
        ASSERT_EQ(ZLVsetintparam(menv, "Threads", st.threads), 0);
      }
      const answer x = solve(a, n);
      ZLVfreemodel(a);
      ZLVmodel *b = build(env, r, true, s);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(b), "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(b), "Method", 0), 0);
      const answer y = solve(b, n);
      ZLVfreemodel(b);
      if (x.status == ZLV_INF_OR_UNBD || y.status == ZLV_INF_OR_UNBD) {
        EXPECT_NE(x.status, ZLV_OPTIMAL);
        EXPECT_NE(y.status, ZLV_OPTIMAL);
        ++other;
        continue;
      }
      ASSERT_EQ(x.status, y.status);
      if (x.status != ZLV_OPTIMAL) {
        ++other;
        continue;
      }
      EXPECT_NEAR(x.obj, y.obj, 1e-7 * (1 + std::fabs(y.obj)));
      checkpoint(r, s, x);
      ++optimal;
    }
  }
  // The generator gives mostly optimal models, and some infeasible or unbounded ones.
  EXPECT_GT(optimal, 60);
  EXPECT_GT(other, 0);
}

// Start vectors on a fresh copy (the optimum of a first solve, rounded, and its duals) lead to
// the same optimum as the piece columns.
TEST_P(PwlDualRatioTest, StartVectorsLeadToThePieceColumnsOptimum) {
  const setting st = GetParam();
  std::mt19937 rng(20261229u + static_cast<unsigned>(st.method + 7 * st.presolve + 31 * st.threads));
  int optimal = 0;
  for (int trial = 0; trial < 20; ++trial) {
    const pwllp r = makemodel(rng);
    const int n = static_cast<int>(r.lb.size());
    const int m = static_cast<int>(r.rows.size());
    const int s = trial % 2 == 0 ? 1 : -1;
    SCOPED_TRACE("trial " + std::to_string(trial));
    ZLVmodel *b = build(env, r, true, s);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(b), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(b), "Method", 0), 0);
    const answer y = solve(b, n);
    ZLVfreemodel(b);
    if (y.status != ZLV_OPTIMAL) continue;
    ZLVmodel *a = build(env, r, false, s);
    const answer x = solve(a, n);
    ASSERT_EQ(x.status, ZLV_OPTIMAL);
    std::vector<double> pi(static_cast<size_t>(m));
    ASSERT_EQ(ZLVgetdblattrarray(a, "Pi", 0, m, pi.data()), 0);
    ZLVfreemodel(a);
    std::vector<double> start(x.x);
    for (double &v : start) v = std::round(v);
    ZLVmodel *c = build(env, r, false, s);
    ZLVenv *cenv = ZLVgetenv(c);
    ASSERT_EQ(ZLVsetintparam(cenv, "Method", st.method), 0);
    ASSERT_EQ(ZLVsetintparam(cenv, "Presolve", st.presolve), 0);
    if (st.threads > 0) {
      ASSERT_EQ(ZLVsetintparam(cenv, "Threads", st.threads), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(c), 0);
    ASSERT_EQ(ZLVsetdblattrarray(c, "PStart", 0, n, start.data()), 0);
    ASSERT_EQ(ZLVsetdblattrarray(c, "DStart", 0, m, pi.data()), 0);
    const answer z = solve(c, n);
    ZLVfreemodel(c);
    ASSERT_EQ(z.status, ZLV_OPTIMAL);
    EXPECT_NEAR(z.obj, y.obj, 1e-7 * (1 + std::fabs(y.obj)));
    checkpoint(r, s, z);
    ++optimal;
  }
  EXPECT_GT(optimal, 10);
}

std::string settingname(const ::testing::TestParamInfo<setting> &info) {
  const setting &s = info.param;
  return std::string("Method") + (s.method < 0 ? "Auto" : std::to_string(s.method)) +
         (s.presolve == 0 ? "NoPresolve" : "Presolve") +
         (s.threads == 0 ? "DefaultThreads" : "OneThread");
}

INSTANTIATE_TEST_SUITE_P(Settings, PwlDualRatioTest,
                         ::testing::Values(setting{1, 0, 1}, setting{1, 0, 0}, setting{1, -1, 1},
                                           setting{1, -1, 0}, setting{-1, -1, 0},
                                           setting{-1, 0, 1}),
                         settingname);

}  // namespace
}  // namespace zelvon::test
