// Dual bound propagation of the main presolve's first passes on the MIP working model: a table
// of fixtures (what is fixed, which rows become equalities, when nothing happens, dual
// infeasibility), and seeded small LPs and MIPs on which the reduced model, solved and mapped
// back, gives the optimum of the model solved without presolve and a point feasible in it.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/mainred/premainred.h"
#include "presolve/transform/pretrans.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

premodeldef model(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
                  std::vector<char> types, std::vector<std::vector<double>> rows,
                  std::vector<char> senses, std::vector<double> rhs) {
  premodeldef d;
  d.sense = 1;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.types = std::move(types);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

struct passoutcome {
  int rc = -1;
  std::vector<int32_t> colcnt;
  std::vector<char> sense;
  int32_t ineqtoeq = 0;
  std::vector<double> x;  // the mapped-back optimum of the reduced model (empty: none)
  int status = 0;         // of the reduced model's solve
  double value = 0.0;
};

// Runs the reduction on the MIP working model of d (every row and column marked changed), then
// solves the reduced model without presolve and maps its optimum back.
passoutcome runpass(const premodeldef &d, int presolve = 1) {
  passoutcome o;
  premodel pm(d);
  ZLVmodel *m = pm.model();
  ZLVenv *env = pm.env();
  ZLVsetintparam(env, "Presolve", presolve);
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  EXPECT_EQ(premodelcreate(m, nullptr, 1, &work, &w), 0);
  if (w == nullptr) return o;
  std::vector<int32_t> rows(static_cast<size_t>(w->nrows));
  for (int32_t i = 0; i < w->nrows; ++i) rows[static_cast<size_t>(i)] = i;
  premarkrows(w->chgq, w->nrows, rows.data());
  prerowact(w, env, 0, nullptr);
  const int32_t before = w->nineqtoeq;
  std::vector<int32_t> counts(w->colcnt, w->colcnt + w->ncols);
  o.rc = prefirstpassred(w, env);
  o.colcnt.assign(w->colcnt, w->colcnt + w->ncols);
  o.sense.assign(w->sense, w->sense + w->nrows);
  o.ineqtoeq = w->nineqtoeq - before;
  // The hidden columns got their entry counts back.
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (o.colcnt[static_cast<size_t>(j)] >= 0) {
      EXPECT_EQ(o.colcnt[static_cast<size_t>(j)], counts[static_cast<size_t>(j)]);
    }
  }
  EXPECT_EQ(wcheck(w), "");
  if (o.rc != 0) {
    premodelfree(env, &w);
    return o;
  }
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  EXPECT_EQ(prebuildpresolved(m, w, nullptr, 0, &p, &t), 0);
  premodelfree(env, &w);
  if (t == nullptr) return o;
  EXPECT_EQ(pretransprepare(env, t), 0);
  t->complete = 1;
  m->presolved = p;
  m->pretrans = t;
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> y;
  o.status = ZLV_OPTIMAL;
  o.value = t->objcon * d.sense;
  if (p != nullptr) {
    ZLVsetintparam(ZLVgetenv(p), "Presolve", 0);
    EXPECT_EQ(ZLVoptimize(p), 0);
    ZLVgetintattr(p, "Status", &o.status);
    if (o.status != ZLV_OPTIMAL) return o;
    ZLVgetdblattr(p, "ObjVal", &o.value);
    int pn = 0;
    ZLVgetintattr(p, "NumVars", &pn);
    y.resize(static_cast<size_t>(pn));
    if (pn > 0) ZLVgetdblattrarray(p, "X", 0, pn, y.data());
  }
  o.x.resize(static_cast<size_t>(n));
  EXPECT_EQ(preuncrushx(env, t, y.data(), o.x.data(), n), 0);
  return o;
}

struct solved {
  int status = 0;
  double value = 0.0;
};

solved plainsolve(const premodeldef &d) {
  premodel pm(d);
  ZLVsetintparam(pm.env(), "Presolve", 0);
  solved s;
  EXPECT_EQ(ZLVoptimize(pm.model()), 0);
  ZLVgetintattr(pm.model(), "Status", &s.status);
  if (s.status == ZLV_OPTIMAL) ZLVgetdblattr(pm.model(), "ObjVal", &s.value);
  return s;
}

TEST(PreFirstPass, Fixtures) {
  {
    SCOPED_TRACE("a model of integer columns only is left alone");
    const passoutcome o = runpass(model({1, 1}, {0, 0}, {3, 3}, {'I', 'I'}, {{1, 1}}, {'<'}, {4}));
    EXPECT_EQ(o.rc, 0);
    EXPECT_GT(o.colcnt[0], 0);
    EXPECT_GT(o.colcnt[1], 0);
    EXPECT_EQ(o.ineqtoeq, 0);
  }
  {
    SCOPED_TRACE("a free column pins the dual of its row below zero: the row is an equality");
    // min -x + y, x + y <= 4, x free, 0 <= y <= 10: the dual of the row is -1.
    const passoutcome o =
        runpass(model({-1, 1}, {-INF, 0}, {INF, 10}, {'C', 'C'}, {{1, 1}}, {'<'}, {4}));
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.sense[0], '=');
    EXPECT_EQ(o.ineqtoeq, 1);
    EXPECT_NEAR(o.value, -4.0, 1e-9);
  }
  {
    SCOPED_TRACE("a column whose reduced cost stays positive is fixed at its lower bound");
    // min 5x + z, x - z <= 2, x in [0, 10], z >= 0: z bounds the row dual below by -1, so
    // x's reduced cost is at least 4.
    const passoutcome o =
        runpass(model({5, 1}, {0, 0}, {10, INF}, {'C', 'C'}, {{1, -1}}, {'<'}, {2}));
    EXPECT_EQ(o.rc, 0);
    EXPECT_LT(o.colcnt[0], 0);
    ASSERT_EQ(o.x.size(), 2u);
    EXPECT_EQ(o.x[0], 0.0);
    EXPECT_NEAR(o.value, 0.0, 1e-9);
  }
  {
    SCOPED_TRACE("an integer column of a mixed model is fixed the same way");
    const passoutcome o =
        runpass(model({5, 1}, {0, 0}, {10, INF}, {'I', 'C'}, {{1, -1}}, {'<'}, {2}));
    EXPECT_EQ(o.rc, 0);
    EXPECT_LT(o.colcnt[0], 0);
    EXPECT_NEAR(o.value, 0.0, 1e-9);
  }
  const premodeldef zero = model({0, 1}, {0, 0}, {10, INF}, {'C', 'C'}, {{1, -1}}, {'<'}, {3});
  {
    SCOPED_TRACE("a reduced cost of exactly zero fixes with Presolve 2");
    const passoutcome o = runpass(zero, 2);
    EXPECT_EQ(o.rc, 0);
    EXPECT_LT(o.colcnt[0], 0);
    EXPECT_NEAR(o.value, 0.0, 1e-9);
  }
  {
    SCOPED_TRACE("and not with Presolve 1");
    const passoutcome o = runpass(zero, 1);
    EXPECT_EQ(o.rc, 0);
    EXPECT_GT(o.colcnt[0], 0);
  }
  {
    SCOPED_TRACE("a single continuous column among integers is still propagated");
    // min -x + a + b, x + a + b <= 4 with x free continuous, a and b integer in [0, 3].
    const passoutcome o = runpass(
        model({-1, 1, 1}, {-INF, 0, 0}, {INF, 3, 3}, {'C', 'I', 'I'}, {{1, 1, 1}}, {'<'}, {4}));
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.sense[0], '=');
    EXPECT_NEAR(o.value, -4.0, 1e-9);
  }
  {
    SCOPED_TRACE("an unbounded model whose dual bounds run off keeps its rows and columns");
    // The free columns' dual constraints drive the duals of the second and fourth row down
    // without end; made equalities, those rows would cut off the unbounded ray.
    const premodeldef d =
        model({-3, 3, -1, -1}, {-INF, 2, -3, -INF}, {INF, 4, -1, INF}, {'C', 'C', 'C', 'C'},
              {{2, 1, 0, 0}, {3, -3, 0, -1}, {3, 0, 0, 0}, {3, 0, 0, -3}}, {'>', '>', '>', '<'},
              {3, -5, 3, 3});
    EXPECT_EQ(plainsolve(d).status, ZLV_UNBOUNDED);
    const passoutcome o = runpass(d);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.ineqtoeq, 0);
    EXPECT_NE(o.status, ZLV_OPTIMAL);
  }
  {
    SCOPED_TRACE("dual constraints that meet no point");
    // min x, x + w <= 5, x free: the row dual would have to be 1 but lies in [-inf, 0].
    const passoutcome o =
        runpass(model({1, 0}, {-INF, 0}, {INF, 1}, {'C', 'C'}, {{1, 1}}, {'<'}, {5}));
    EXPECT_EQ(o.rc, PRE_INFEASIBLE);
  }
}

// A seeded small model: mixed column types (or continuous only), finite, one-sided and free
// bounds, rows of every sense around a planted point.
premodeldef randommodel(uint32_t seed, bool integers) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> coef(-3, 3);
  std::uniform_int_distribution<int> pick(0, 9);
  premodeldef d;
  d.sense = pick(rng) < 3 ? -1 : 1;
  const int n = 3 + static_cast<int>(seed % 4);
  std::vector<double> x0(static_cast<size_t>(n));
  for (int j = 0; j < n; ++j) {
    const bool integer = integers && pick(rng) < 5;
    const double v = coef(rng);
    x0[static_cast<size_t>(j)] = v;
    double l = v - pick(rng) % 3;
    double u = v + pick(rng) % 3;
    const int shape = pick(rng);
    if (!integer && shape < 2) {
      l = -INF;
      u = INF;
    } else if (shape < 4) {
      u = INF;
    } else if (shape < 5) {
      l = -INF;
    }
    d.lb.push_back(l);
    d.ub.push_back(u);
    d.types.push_back(integer ? 'I' : 'C');
    d.obj.push_back(pick(rng) < 2 ? 0.0 : coef(rng));
  }
  const int m = 2 + static_cast<int>(seed % 3);
  for (int i = 0; i < m; ++i) {
    std::vector<double> r(static_cast<size_t>(n));
    double act = 0.0;
    for (int j = 0; j < n; ++j) {
      r[static_cast<size_t>(j)] = pick(rng) < 6 ? coef(rng) : 0.0;
      act += r[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    }
    const int s = pick(rng);
    d.rows.push_back(r);
    d.senses.push_back(s < 4 ? '<' : s < 8 ? '>' : '=');
    d.rhs.push_back(s < 4 ? act + pick(rng) % 3 : s < 8 ? act - pick(rng) % 3 : act);
  }
  return d;
}

// The reduced model gives the optimum of the model solved without presolve, and its mapped-back
// optimum is feasible in the model; a model the reduction finds dual infeasible has no optimum.
TEST(PreFirstPass, RandomModelsKeepTheirOptimum) {
  int changed = 0;
  int optimal = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    const bool integers = seed % 2 == 0;
    const premodeldef d = randommodel(seed, integers);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const solved s = plainsolve(d);
    const passoutcome o = runpass(d, seed % 5 == 0 ? 2 : 1);
    bool fixed = o.ineqtoeq > 0;
    for (int32_t c : o.colcnt) fixed = fixed || c < 0;
    changed += fixed ? 1 : 0;
    if (o.rc == PRE_INFEASIBLE) {
      EXPECT_NE(s.status, ZLV_OPTIMAL) << "a model with an optimum was found dual infeasible";
      continue;
    }
    ASSERT_EQ(o.rc, 0);
    if (s.status != ZLV_OPTIMAL) {
      EXPECT_NE(o.status, ZLV_OPTIMAL) << "status without presolve " << s.status;
      continue;
    }
    ++optimal;
    ASSERT_EQ(o.status, ZLV_OPTIMAL);
    EXPECT_NEAR(o.value, s.value, 1e-6 * (1 + std::fabs(s.value)));
    EXPECT_LE(violation(d, o.x, true), 1e-6);
    EXPECT_NEAR(objective(d, o.x), s.value, 1e-6 * (1 + std::fabs(s.value)));
  }
  EXPECT_GT(optimal, 100);
  EXPECT_GT(changed, 30) << "the reduction changes a fair share of the models";
}

}  // namespace
}  // namespace zelvon::test
