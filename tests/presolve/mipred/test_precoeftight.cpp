// Coefficient tightening and the power step of the MIP presolve: the worked rows of the rule,
// rows it must leave alone, and on seeded small MIPs every integer point of the box that meets
// the rows given still meets the tightened rows, and the optimum is the one without presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "preharness.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/mipred/premipred.h"

namespace zelvon::test {
namespace {

// The live entries of working-model row r as a dense vector over the columns.
std::vector<double> denserow(const prewmodel *w, int32_t r) {
  std::vector<double> a(static_cast<size_t>(w->ncols), 0.0);
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) a[static_cast<size_t>(e->col)] += e->coef;
  }
  return a;
}

// Runs step on the MIP working model of d with every row marked changed.
struct stepped {
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  std::vector<char> senses;
};

stepped runstep(const premodeldef &d, int (*step)(ZLVenv *, prewmodel *, workctr *)) {
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  stepped out;
  if (w == nullptr) return out;
  std::vector<int32_t> all(static_cast<size_t>(w->nrows));
  for (int32_t i = 0; i < w->nrows; ++i) all[static_cast<size_t>(i)] = i;
  premarkrows(w->chgq, w->nrows, all.data());
  prerowact(w, w->env, 0, nullptr);
  EXPECT_EQ(step(w->env, w, pw.work()), 0);
  for (int32_t i = 0; i < w->nrows; ++i) {
    out.rows.push_back(denserow(w, i));
    out.rhs.push_back(w->rhs[i]);
    out.senses.push_back(w->sense[i]);
  }
  return out;
}

TEST(PreCoefTight, WorkedRows) {
  // x + 10 y <= 10, x in [0, 5] continuous, y binary: the maximum exceeds the rhs by 5, so y's
  // coefficient comes down to 5 and the rhs to 5; x is never touched.
  premodeldef d;
  d.obj = {0, 0};
  d.lb = {0, 0};
  d.ub = {5, 1};
  d.types = {'C', 'B'};
  d.rows = {{1, 10}};
  d.senses = {'<'};
  d.rhs = {10};
  for (auto step : {&precoeftight, &prepower}) {
    const stepped s = runstep(d, step);
    ASSERT_EQ(s.rows.size(), 1u);
    EXPECT_DOUBLE_EQ(s.rows[0][0], 1.0);
    EXPECT_DOUBLE_EQ(s.rows[0][1], 5.0);
    EXPECT_DOUBLE_EQ(s.rhs[0], 5.0);
  }
  // Left alone: an infinite contribution to the maximum, and a fixed integer column.
  premodeldef open = d;
  open.ub = {1e100, 1};
  stepped s = runstep(open, &precoeftight);
  EXPECT_DOUBLE_EQ(s.rows[0][1], 10.0);
  EXPECT_DOUBLE_EQ(s.rhs[0], 10.0);
  premodeldef fixed = d;
  fixed.types = {'C', 'I'};
  fixed.lb = {0, 1};
  fixed.ub = {5, 1};
  s = runstep(fixed, &precoeftight);
  EXPECT_DOUBLE_EQ(s.rows[0][1], 10.0);
}

// Rows whose maximum activity passes the rhs by less than FeasibilityTol (rounding noise in the
// rhs) are left as they are by the power step, as by the coefficient tightening: tightened to
// the excess they would read the noise as a whole unit. An excess above the tolerance is still
// tightened.
TEST(PreCoefTight, PowerStepLeavesRowsMetWithinFeasibilityTol) {
  struct rowcase {
    const char *name;
    std::vector<double> row;
    std::vector<double> ub;
    double rhs;
    double feastol;
    bool unchanged;
  };
  const rowcase cases[] = {
      {"one column, excess 4e-8", {1}, {2}, 2 - 4e-8, 1e-6, true},
      {"one column, excess 5e-7", {1}, {2}, 2 - 5e-7, 1e-6, true},
      {"one column, excess 5e-6 at tolerance 1e-5", {1}, {2}, 2 - 5e-6, 1e-5, true},
      {"two columns, excess 1e-7", {1, 1}, {2, 2}, 4 - 1e-7, 1e-6, true},
      {"scaled row, excess 5e-7", {0.27735009811261457, 0.27735009811261457}, {1, 1},
       2 * 0.27735009811261457 - 5e-7, 1e-6, true},
      {"one column, excess 2e-6", {1}, {2}, 2 - 2e-6, 1e-6, false},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    premodeldef d;
    d.obj.assign(c.row.size(), -1.0);
    d.lb.assign(c.row.size(), 0.0);
    d.ub = c.ub;
    d.types.assign(c.row.size(), 'I');
    d.rows = {c.row};
    d.senses = {'<'};
    d.rhs = {c.rhs};
    premodel pm(d);
    ZLVsetdblparam(pm.env(), "FeasibilityTol", c.feastol);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ASSERT_NE(w, nullptr);
    std::vector<int32_t> all = {0};
    premarkrows(w->chgq, 1, all.data());
    prerowact(w, w->env, 0, nullptr);
    ASSERT_EQ(prepower(w->env, w, pw.work()), 0);
    const std::vector<double> a = denserow(w, 0);
    if (c.unchanged) {
      EXPECT_EQ(w->rhs[0], c.rhs);
      for (size_t j = 0; j < a.size(); ++j) EXPECT_EQ(a[j], c.row[j]);
    } else {
      // x = ub - 1 still meets the row, x = ub no longer does.
      double below = 0.0, at = 0.0;
      for (size_t j = 0; j < a.size(); ++j) {
        below += a[j] * (c.ub[j] - (j == 0 ? 1 : 0));
        at += a[j] * c.ub[j];
      }
      EXPECT_LE(below, w->rhs[0] + 1e-12);
      EXPECT_GT(at, w->rhs[0] + c.feastol);
    }
  }
}

// s x0 - s x1 <= -s - noise over integers in [0, 3], minimising x1 - x0: read within
// FeasibilityTol the row allows x1 = x0 + 1, so the optimum is 1 with and without presolve and
// dual reductions. Before, the power step tightened the row left over after x1 was fixed
// (s x0 <= 2 s - noise) to noise * x0 <= noise, and the dual steps then fixed x0 at 1 (optimum
// 2).
TEST(PreCoefTight, RhsNoiseBelowFeasibilityTolKeepsTheTolerantOptimum) {
  struct solvecase {
    double scale;
    double noise;
    double feastol;
  };
  const solvecase cases[] = {
      {1, 4e-8, 1e-6}, {1, 5e-7, 1e-6}, {1, 5e-6, 1e-5}, {0.3, 4e-8, 1e-6}, {0.3, 5e-7, 1e-6}};
  for (const solvecase &c : cases) {
    for (int presolve : {-1, 0}) {
      for (int dual : {1, 0}) {
        SCOPED_TRACE(::testing::Message() << "scale " << c.scale << " noise " << c.noise
                                          << " feastol " << c.feastol
                                          << " presolve " << presolve << " dual " << dual);
        premodeldef d;
        d.obj = {-1, 1};
        d.lb = {0, 0};
        d.ub = {3, 3};
        d.types = {'I', 'I'};
        d.rows = {{c.scale, -c.scale}};
        d.senses = {'<'};
        d.rhs = {-c.scale - c.noise};
        premodel pm(d);
        ZLVsetdblparam(pm.env(), "FeasibilityTol", c.feastol);
        ZLVsetintparam(pm.env(), "Presolve", presolve);
        ZLVsetintparam(pm.env(), "DualReductions", dual);
        ZLVsetintparam(pm.env(), "Threads", 1);
        ASSERT_EQ(ZLVoptimize(pm.model()), 0);
        int status = 0;
        ZLVgetintattr(pm.model(), "Status", &status);
        ASSERT_EQ(status, ZLV_OPTIMAL);
        double obj = 0.0;
        ZLVgetdblattr(pm.model(), "ObjVal", &obj);
        EXPECT_NEAR(obj, 1.0, 1e-9);
        double x[2] = {0, 0};
        ZLVgetdblattrarray(pm.model(), "X", 0, 2, x);
        EXPECT_LE(c.scale * (x[0] - x[1]), -c.scale - c.noise + c.feastol);
      }
    }
  }
}

// Seeded pure-integer models of 3 to 5 columns with small boxes.
premodeldef randommodel(std::mt19937 &rng) {
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  premodeldef d;
  const int n = 3 + static_cast<int>(u01(rng) * 3);
  const int m = 1 + static_cast<int>(u01(rng) * 3);
  for (int j = 0; j < n; ++j) {
    d.obj.push_back(std::floor(u01(rng) * 11) - 5);
    const bool bin = u01(rng) < 0.5;
    d.lb.push_back(bin ? 0 : std::floor(u01(rng) * 3) - 1);
    d.ub.push_back(bin ? 1 : d.lb.back() + 1 + std::floor(u01(rng) * 3));
    d.types.push_back(bin ? 'B' : 'I');
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> a(static_cast<size_t>(n), 0.0);
    double lo = 0, hi = 0;
    for (int j = 0; j < n; ++j) {
      if (u01(rng) < 0.3) continue;
      double v = std::floor(u01(rng) * 19) - 9;
      if (u01(rng) < 0.3) v *= 0.5 + u01(rng);
      a[static_cast<size_t>(j)] = v;
      lo += v > 0 ? v * d.lb[static_cast<size_t>(j)] : v * d.ub[static_cast<size_t>(j)];
      hi += v > 0 ? v * d.ub[static_cast<size_t>(j)] : v * d.lb[static_cast<size_t>(j)];
    }
    d.rows.push_back(a);
    d.senses.push_back(u01(rng) < 0.5 ? '<' : '>');
    d.rhs.push_back(std::floor(lo + (hi - lo) * (0.2 + 0.6 * u01(rng))));
  }
  return d;
}

bool meets(const std::vector<double> &a, char sense, double rhs, const std::vector<double> &x) {
  double s = 0.0;
  for (size_t j = 0; j < x.size(); ++j) s += a[j] * x[j];
  return sense == '<' ? s <= rhs + 1e-9 : (sense == '>' ? s >= rhs - 1e-9 : std::fabs(s - rhs) <= 1e-9);
}

TEST(PreCoefTight, TightenedRowsKeepEveryIntegerPoint) {
  std::mt19937 rng(4242);
  int changed = 0;
  for (int t = 0; t < 400; ++t) {
    const premodeldef d = randommodel(rng);
    for (auto step : {&precoeftight, &prepower}) {
      const stepped s = runstep(d, step);
      ASSERT_EQ(s.rows.size(), d.rows.size());
      // Working rows are held as <= rows; a '>' row of the model appears negated.
      std::vector<double> x(d.lb.size());
      auto rec = [&](auto &&self, size_t j) -> void {
        if (j == x.size()) {
          for (size_t i = 0; i < d.rows.size(); ++i) {
            if (!meets(d.rows[i], d.senses[i], d.rhs[i], x)) return;
          }
          for (size_t i = 0; i < s.rows.size(); ++i) {
            ASSERT_TRUE(meets(s.rows[i], s.senses[i], s.rhs[i], x)) << "model " << t << " row " << i;
          }
          return;
        }
        for (double v = d.lb[j]; v <= d.ub[j] + 1e-9; v += 1.0) {
          x[j] = v;
          self(self, j + 1);
        }
      };
      rec(rec, 0);
      for (size_t i = 0; i < s.rows.size(); ++i) {
        const double sign = d.senses[i] == '>' ? -1.0 : 1.0;
        bool same = std::fabs(s.rhs[i] - sign * d.rhs[i]) <= 1e-12;
        for (size_t j = 0; j < d.lb.size(); ++j) {
          same = same && std::fabs(s.rows[i][j] - sign * d.rows[i][j]) <= 1e-12;
        }
        changed += same ? 0 : 1;
      }
    }
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(changed, 50);
}

TEST(PreCoefTight, OptimaMatchTheSolveWithoutPresolve) {
  std::mt19937 rng(99);
  for (int t = 0; t < 150; ++t) {
    const premodeldef d = randommodel(rng);
    premodel ref(d);
    ZLVsetintparam(ref.env(), "Presolve", 0);
    ASSERT_EQ(ZLVoptimize(ref.model()), 0);
    int refstatus = 0;
    ZLVgetintattr(ref.model(), "Status", &refstatus);
    premodel pm(d);
    ZLVsetintparam(pm.env(), "Threads", 1);
    ASSERT_EQ(ZLVoptimize(pm.model()), 0);
    int status = 0;
    ZLVgetintattr(pm.model(), "Status", &status);
    ASSERT_EQ(status, refstatus) << "model " << t;
    if (status != ZLV_OPTIMAL) continue;
    double a = 0, b = 0;
    ZLVgetdblattr(ref.model(), "ObjVal", &a);
    ZLVgetdblattr(pm.model(), "ObjVal", &b);
    EXPECT_NEAR(a, b, 1e-6) << "model " << t;
  }
}

// x + y >= 3.2 and x + y <= 3.5 over free integers: the sides round to 4 and 3 and the model is
// proved to have no point (before, the search branched without end).
TEST(PreCoefTight, FreeIntegersBetweenTwoFractionalSides) {
  premodeldef d;
  d.obj = {1, 1};
  d.lb = {-1e100, -1e100};
  d.ub = {1e100, 1e100};
  d.types = {'I', 'I'};
  d.rows = {{1, 1}, {1, 1}};
  d.senses = {'>', '<'};
  d.rhs = {3.2, 3.5};
  premodel pm(d);
  ZLVsetdblparam(pm.env(), "TimeLimit", 20);
  ASSERT_EQ(ZLVoptimize(pm.model()), 0);
  int status = 0;
  ZLVgetintattr(pm.model(), "Status", &status);
  EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
}

}  // namespace
}  // namespace zelvon::test
