// Coefficient strengthening of single rows over the column bounds: hand-worked rows (their
// strengthened coefficients known), a sweep of random rows that must keep exactly their integer
// points (enumerated over the bounds), the strengthening of a model through the interface, the
// restart rebuild that applies it, and solves through restarts against enumerated answers.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "features/copy/copy.h"
#include "mip/search/miponerow.h"
#include "mip/search/miprebuild.h"
#include "mip/search/mipsearch.h"
#include "miptest.h"
#include "model/store/mdlrec.h"

namespace {

using miptest::mipdef;

struct onerow {
  const char *what;
  std::vector<double> val;
  char sense;
  double rhs;
  std::vector<double> lb, ub;
  std::string vtype;
  std::vector<double> wantval;  // the strengthened row (the given one when nothing changes)
  double wantrhs;
};

bool holds(const std::vector<double> &val, char sense, double rhs, const std::vector<double> &x) {
  double a = 0.0;
  for (size_t j = 0; j < val.size(); ++j) a += val[j] * x[j];
  if (sense == '<') return a <= rhs + 1e-9;
  if (sense == '>') return a >= rhs - 1e-9;
  return std::fabs(a - rhs) <= 1e-9;
}

// Every point of a grid over the bounds (integer columns at each value, continuous ones at nine
// points of their range) satisfies the strengthened row exactly when it satisfies the given one.
void expectsamepoints(const std::vector<double> &val, char sense, double rhs,
                      const std::vector<double> &nval, double nrhs, const std::vector<double> &lb,
                      const std::vector<double> &ub, const std::string &vtype) {
  const size_t n = val.size();
  std::vector<int> step(n, 0);
  std::vector<double> x(n);
  for (int checked = 0;; ++checked) {
    for (size_t j = 0; j < n; ++j) {
      x[j] = vtype[j] == 'C' ? lb[j] + (ub[j] - lb[j]) * step[j] / 8.0 : lb[j] + step[j];
    }
    ASSERT_EQ(holds(val, sense, rhs, x), holds(nval, sense, nrhs, x)) << "point " << checked;
    size_t j = 0;
    for (; j < n; ++j) {
      const int points = vtype[j] == 'C' ? 9 : static_cast<int>(ub[j] - lb[j]) + 1;
      if (++step[j] < points) break;
      step[j] = 0;
    }
    if (j == n) break;
  }
}

std::vector<onerow> handrows() {
  const double inf = 1e100;
  return {
      {"a binary whose switch leaves room", {3, 1, 1}, '<', 3, {0, 0, 0}, {1, 1, 1}, "BBB", {2, 1, 1}, 2},
      {"a covering row", {1, 1, 4}, '>', 2, {0, 0, 0}, {1, 1, 1}, "BBB", {1, 1, 2}, 2},
      {"a negative coefficient", {-3, 1, 1}, '<', 0, {0, 0, 0}, {1, 1, 1}, "BBB", {-2, 1, 1}, 0},
      {"an integer column on two values", {3, 1, 1}, '<', 9, {2, 0, 0}, {3, 1, 1}, "IBB", {2, 1, 1}, 6},
      {"a continuous rest", {3, 1}, '<', 3, {0, 0}, {1, 1.5}, "BC", {1.5, 1}, 1.5},
      {"two binaries one after the other", {4, 4, 1}, '<', 6, {0, 0, 0}, {1, 1, 1}, "BBB", {3, 3, 1}, 4},
      {"no room at either value", {1, 1, 1}, '<', 2, {0, 0, 0}, {1, 1, 1}, "BBB", {1, 1, 1}, 2},
      {"an equation", {3, 1, 1}, '=', 3, {0, 0, 0}, {1, 1, 1}, "BBB", {3, 1, 1}, 3},
      {"a redundant row", {1, 1}, '<', 5, {0, 0}, {1, 1}, "BB", {1, 1}, 5},
      {"an unbounded continuous column", {3, 1}, '<', 3, {0, 0}, {1, inf}, "BC", {3, 1}, 3},
      {"a wide integer column", {3, 1, 1}, '<', 3, {0, 0, 0}, {3, 1, 1}, "IBB", {3, 1, 1}, 3},
      {"a continuous column with the big coefficient", {3, 1, 1}, '<', 3, {0, 0, 0}, {1, 1, 1}, "CBB", {3, 1, 1}, 3},
  };
}

TEST(MipOneRow, HandWorkedRows) {
  for (const onerow &c : handrows()) {
    SCOPED_TRACE(c.what);
    const int32_t n = static_cast<int32_t>(c.val.size());
    std::vector<int32_t> ind(n);
    for (int32_t j = 0; j < n; ++j) ind[j] = j;
    std::vector<double> val = c.val;
    double rhs = c.rhs;
    const int32_t changed = zelvon::miponerowtighten(n, ind.data(), val.data(), c.sense, &rhs,
                                                     c.lb.data(), c.ub.data(), c.vtype.data());
    int32_t want = 0;
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_NEAR(val[j], c.wantval[j], 1e-6) << "column " << j;
      want += c.wantval[j] != c.val[j] ? 1 : 0;
    }
    EXPECT_EQ(changed, want);
    EXPECT_NEAR(rhs, c.wantrhs, 1e-6);
    if (c.ub.back() < 1e30) {
      expectsamepoints(c.val, c.sense, c.rhs, val, rhs, c.lb, c.ub, c.vtype);
    }
  }
}

// Random rows over binaries, integers on two values, wider integers and continuous columns,
// both senses and signs: the integer points of the box never change, and some rows do get
// stronger.
TEST(MipOneRow, RandomRowsKeepTheirIntegerPoints) {
  std::mt19937 rng(4711);
  std::uniform_int_distribution<int> len(2, 5), kind(0, 5), coef(-9, 9), lo(-2, 2);
  int strengthened = 0;
  for (int t = 0; t < 400; ++t) {
    const int n = len(rng);
    std::vector<double> val(n), lb(n), ub(n);
    std::string vtype(n, 'B');
    std::vector<int32_t> ind(n);
    double maxact = 0.0, minact = 0.0;
    for (int j = 0; j < n; ++j) {
      ind[j] = j;
      int c = coef(rng);
      if (c == 0) c = 5;
      val[j] = c;
      const int k = kind(rng);
      if (k <= 2) {
        lb[j] = 0, ub[j] = 1;
      } else if (k == 3) {
        vtype[j] = 'I', lb[j] = lo(rng), ub[j] = lb[j] + 1;
      } else if (k == 4) {
        vtype[j] = 'I', lb[j] = lo(rng), ub[j] = lb[j] + 3;
      } else {
        vtype[j] = 'C', lb[j] = 0, ub[j] = 0.5 * (1 + kind(rng));
      }
      maxact += std::max(val[j] * lb[j], val[j] * ub[j]);
      minact += std::min(val[j] * lb[j], val[j] * ub[j]);
    }
    const char sense = t % 2 == 0 ? '<' : '>';
    std::uniform_real_distribution<double> where(0.1, 0.9);
    const double rhs = std::round(minact + where(rng) * (maxact - minact));
    std::vector<double> nval = val;
    double nrhs = rhs;
    strengthened += zelvon::miponerowtighten(n, ind.data(), nval.data(), sense, &nrhs, lb.data(),
                                             ub.data(), vtype.data()) > 0
                        ? 1
                        : 0;
    SCOPED_TRACE("row " + std::to_string(t));
    expectsamepoints(val, sense, rhs, nval, nrhs, lb, ub, vtype);
  }
  EXPECT_GT(strengthened, 40);
}

class ThreadsMipOneRow : public miptest::MipEnv {};

// Through the model interface: the strengthened rows are the model's rows afterwards, and the
// model keeps its optimum.
TEST_F(ThreadsMipOneRow, ModelRowsThroughTheInterface) {
  mipdef s;
  for (double c : {-5, -3, -2, -4, -1}) s.addcol(c, 0, 1, 'B');
  s.rows.push_back({{{0, 3}, {1, 1}, {2, 1}}, '<', 3});
  s.rows.push_back({{{1, 1}, {3, 1}, {4, 4}}, '>', 2});
  s.rows.push_back({{{0, 2}, {3, 3}, {4, 1}}, '<', 4});
  ZLVmodel *m = build(s);
  ASSERT_NE(m, nullptr);
  int32_t changed = -1;
  ASSERT_EQ(zelvon::miponerowlp(m, 1e9, &changed), 0);
  EXPECT_EQ(changed, 3);
  const std::vector<std::vector<double>> want = {{2, 1, 1, 0, 0}, {0, 1, 0, 1, 2}, {2, 0, 0, 2, 1}};
  const std::vector<double> wantrhs = {2, 2, 3};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 5; ++j) {
      double v = 0.0;
      ASSERT_EQ(ZLVgetcoeff(m, i, j, &v), 0);
      EXPECT_NEAR(v, want[i][j], 1e-6) << "row " << i << " column " << j;
    }
    double r = 0.0;
    ASSERT_EQ(ZLVgetdblattrelement(m, "RHS", i, &r), 0);
    EXPECT_NEAR(r, wantrhs[i], 1e-6);
  }
  // A work cap below the first row looks at nothing.
  ZLVmodel *again = build(s);
  ASSERT_EQ(zelvon::miponerowlp(again, 0.0, &changed), 0);
  EXPECT_EQ(changed, 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0), 0);
  miptest::expectenumeratedanswer(m, s, miptest::feasiblepoints(s));
}

// The restart rebuild strengthens the rows with ZELV_PAR_ONEROWLP 1, not with 0, and not with
// -1 before the search explored enough nodes; the rebuilt model keeps the optimum.
TEST_F(ThreadsMipOneRow, RestartRebuildStrengthensRows) {
  mipdef s;
  for (double c : {-6, -4, -3, -5, -2, -7}) s.addcol(c, 0, 1, 'B');
  s.rows.push_back({{{0, 5}, {1, 2}, {2, 1}}, '<', 5});
  s.rows.push_back({{{3, 3}, {4, 2}, {5, 4}}, '<', 7});
  s.rows.push_back({{{0, 1}, {3, 1}, {5, 1}}, '<', 2});
  const auto points = miptest::feasiblepoints(s);
  double best = 1e100;
  for (const auto &pt : points) {
    double v = 0;
    for (size_t j = 0; j < pt.size(); ++j) v += s.obj[j] * pt[j];
    best = std::min(best, v);
  }
  // With -1 the search must have explored more than 10 x max(10, 3 rows) x 1 thread = 100
  // nodes since the last run (none before): 100 are not enough, 101 are.
  const struct {
    int param;
    double explored;
    bool stronger;
  } cases[] = {{1, 0, true}, {0, 1e6, false}, {-1, 0, false}, {-1, 100, false}, {-1, 101, true}};
  for (const auto &c : cases) {
    const int param = c.param;
    SCOPED_TRACE("ZELV_PAR_ONEROWLP " + std::to_string(param) + " explored " +
                 std::to_string(c.explored));
    ZLVmodel *m = build(s);
    ASSERT_NE(m, nullptr);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Threads", 1), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "NodeLimit", 0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ONEROWLP", param), 0);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_DISAGGMULTIMPL", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_NE(m->presolved, nullptr);
    zelvon::mipsearch *search = m->presolved->search;
    ASSERT_NE(search, nullptr);
    ASSERT_EQ(search->sym, nullptr);
    search->main->nodes = c.explored;
    ZLVmodel *copy = nullptr;
    ASSERT_EQ(zelvon::dercopynonames(search->model, nullptr, &copy), 0);
    ASSERT_EQ(zelvon::miprebuildrestart(search, copy), 0);
    // A run records the explored count: the next restart without more nodes leaves the rows.
    EXPECT_EQ(search->main->onerownodes, c.stronger ? c.explored : 0.0);
    double a = 0.0, r = 0.0;
    ASSERT_EQ(ZLVgetcoeff(copy, 0, 0, &a), 0);
    ASSERT_EQ(ZLVgetdblattrelement(copy, "RHS", 0, &r), 0);
    if (c.stronger) {
      // 5 x0 + 2 x1 + x2 <= 5: at x0 = 0 the rest reaches 3, so 3 x0 + 2 x1 + x2 <= 3.
      EXPECT_NEAR(a, 3.0, 1e-6);
      EXPECT_NEAR(r, 3.0, 1e-6);
    } else {
      EXPECT_NEAR(a, 5.0, 1e-9);
      EXPECT_NEAR(r, 5.0, 1e-9);
    }
    if (param == -1 && c.stronger) {
      ZLVmodel *next = nullptr;
      ASSERT_EQ(zelvon::dercopynonames(search->model, nullptr, &next), 0);
      ASSERT_EQ(zelvon::miprebuildrestart(search, next), 0);
      double b = 0.0;
      ASSERT_EQ(ZLVgetcoeff(next, 0, 0, &b), 0);
      EXPECT_NEAR(b, 5.0, 1e-9);
      ZLVfreemodel(next);
    }
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(copy), "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(copy), "NodeLimit", 1e100), 0);
    ASSERT_EQ(ZLVoptimize(copy), 0);
    miptest::expectoptimal(copy, best);
    ZLVfreemodel(copy);
  }
}

// Solves through root and tree restarts with the strengthening on every restart keep the
// enumerated answers of random models with big-coefficient rows.
TEST_F(ThreadsMipOneRow, RestartsKeepTheEnumeratedAnswers) {
  std::mt19937 rng(1913);
  std::uniform_int_distribution<int> coef(1, 9), cost(-9, 3);
  for (int k = 0; k < 10; ++k) {
    mipdef s;
    const int n = 8;
    for (int j = 0; j < n; ++j) s.addcol(cost(rng), 0, j % 4 == 3 ? 2 : 1, j % 4 == 3 ? 'I' : 'B');
    for (int r = 0; r < 4; ++r) {
      miptest::row row{{}, r % 2 == 0 ? '<' : '>', 0};
      double sum = 0;
      for (int j = r; j < n; j += 2) {
        const double a = coef(rng);
        row.terms.push_back({j, a});
        sum += a;
      }
      row.rhs = r % 2 == 0 ? std::floor(0.6 * sum) : std::ceil(0.3 * sum);
      s.rows.push_back(row);
    }
    const auto points = miptest::feasiblepoints(s);
    for (const auto &set : {std::pair<int, double>{1, 510}, std::pair<int, double>{0, 2}}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE("model " + std::to_string(k) + " root restart " + std::to_string(set.first) +
                     " threads " + std::to_string(threads));
        ZLVmodel *m = build(s);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ROOTREPRE", set.first), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "ZELV_PAR_MIPLIM", set.second), 0);
        ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_ONEROWLP", 1), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "MIPGap", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        miptest::expectenumeratedanswer(m, s, points);
      }
    }
  }
}

}  // namespace
