// Crush of primal points through a transform: a column that presolve defined by a nonlinear
// expression takes the expression's value at the point, the epigraph column of the presolved
// model takes the least value its rows allow, and a transform without its crush preparation is
// not prepared while a search's workers run.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mip/search/mipsearch.h"
#include "nonlinear/expr/nlexpr.h"
#include "preharness.h"
#include "presolve/core/prerec.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"

namespace zelvon::test {
namespace {

constexpr double U = PRE_UNDEF;

// min x0 + x1 + x2 with x0, x1 integer in [0, 4], x2 in [0, 10], x0 + x1 + x2 >= 3.
premodeldef threecols() {
  premodeldef d;
  d.obj = {1, 1, 1};
  d.lb = {0, 0, 0};
  d.ub = {4, 4, 10};
  d.types = {'I', 'I', 'C'};
  d.rows = {{1, 1, 1}};
  d.senses = {'>'};
  d.rhs = {3};
  return d;
}

// The presolved model of threecols with one column z added by presolve and defined by
// exp(x0) * x1 (a record of a nonlinear definition), z in [0, 1000].
struct exprfixture {
  exprfixture() : pm(threecols()), pw(pm.model(), 1) {
    EXPECT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    z = w->ncols;
    EXPECT_EQ(preaddcols(w->env, w, 1), 0);
    w->lb[z] = 0.0;
    w->ub[z] = 1000.0;
    w->obj[z] = 0.0;
    if (w->coltype != nullptr) w->coltype[z] = 'C';
    const std::vector<int32_t> opcode = {NLOP_MULTIPLY, NLOP_EXP, NLOP_VARIABLE, NLOP_VARIABLE};
    const std::vector<double> data = {0, 0, 0, 1};
    const std::vector<int32_t> parent = {-1, 0, 1, 0};
    EXPECT_EQ(prerec26a(w->env, w, z, 4, opcode.data(), data.data(), parent.data()), 0);
    EXPECT_EQ(prebuildpresolved(pm.model(), w, nullptr, 0, &p, &t), 0);
    workctrinit(&work, 0);
  }
  ~exprfixture() {
    mdlfree(&p);
    pretransfree(pw.w()->env, &t);
  }
  premodel pm;
  prework pw;
  int32_t z = -1;
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  workctr work{};
};

TEST(CrushPoint, ExpressionColumnTakesTheExpressionValue) {
  exprfixture f;
  ASSERT_NE(f.p, nullptr);
  ASSERT_NE(f.t, nullptr);
  ZLVenv *env = f.pm.env();
  const int32_t mz = f.t->colmap[f.z];
  ASSERT_GE(mz, 0);
  struct {
    std::vector<double> x;
    double expected;
  } cases[] = {
      {{1, 2, 0}, 2.0 * std::exp(1.0)},
      {{0, 3, 0}, 3.0},
      {{2, 0, 1}, 0.0},
  };
  for (const auto &c : cases) {
    std::vector<double> y(static_cast<size_t>(f.t->crushcols), -7.0);
    int incomplete = -1;
    ASSERT_EQ(precrushsol(env, f.t, nullptr, f.p, c.x.data(), y.data(), &incomplete, -4, &f.work),
              0);
    EXPECT_NEAR(y[mz], c.expected, 1e-12) << "x0 " << c.x[0] << " x1 " << c.x[1];
    EXPECT_EQ(incomplete, 0);
  }
}

TEST(CrushPoint, ExpressionOverAnUndefinedColumnStaysUndefined) {
  exprfixture f;
  ASSERT_NE(f.t, nullptr);
  ZLVenv *env = f.pm.env();
  const int32_t mz = f.t->colmap[f.z];
  ASSERT_GE(mz, 0);
  // Without a presolved model no completion runs: the gap shows in the flag.
  const std::vector<double> x = {U, 2, 0};
  std::vector<double> y(static_cast<size_t>(f.t->crushcols), -7.0);
  int incomplete = -1;
  ASSERT_EQ(precrushsol(env, f.t, nullptr, nullptr, x.data(), y.data(), &incomplete, 0, nullptr),
            0);
  EXPECT_EQ(y[mz], U);
  EXPECT_EQ(incomplete, 1);
}

// The presolved model of threecols with an epigraph column e in [0, inf) carried by two rows
// x0 + 2 x1 - e <= 1 and x2 - e <= 0.5 (e >= x0 + 2 x1 - 1 and e >= x2 - 0.5), added to the
// presolved model after its build.
struct epifixture {
  epifixture() : pm(threecols()), pw(pm.model(), 1) {
    EXPECT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    EXPECT_EQ(prebuildpresolved(pm.model(), w, nullptr, 0, &p, &t), 0);
    if (p == nullptr) return;
    e = p->data->numvars;
    EXPECT_EQ(ZLVaddvar(p, 0, nullptr, nullptr, 0.0, 0.0, ZLV_INFINITY, 'C', nullptr), 0);
    EXPECT_EQ(ZLVupdatemodel(p), 0);
    const int32_t c0 = t->colmap[0], c1 = t->colmap[1], c2 = t->colmap[2];
    const int r0[] = {c0, c1, e};
    const double v0[] = {1, 2, -1};
    EXPECT_EQ(ZLVaddconstr(p, 3, r0, v0, '<', 1.0, nullptr), 0);
    const int r1[] = {c2, e};
    const double v1[] = {1, -1};
    EXPECT_EQ(ZLVaddconstr(p, 2, r1, v1, '<', 0.5, nullptr), 0);
    EXPECT_EQ(ZLVupdatemodel(p), 0);
    workctrinit(&work, 0);
  }
  ~epifixture() {
    mdlfree(&p);
    pretransfree(pw.w()->env, &t);
  }
  premodel pm;
  prework pw;
  int32_t e = -1;
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  workctr work{};
};

TEST(CrushPoint, EpigraphColumnTakesItsLeastValue) {
  epifixture f;
  ASSERT_NE(f.p, nullptr);
  ASSERT_NE(f.t, nullptr);
  ZLVenv *env = f.pm.env();
  // Only a locally optimal point is asked for: no completion fills what the crush leaves, the
  // epigraph column's value comes from its rows alone.
  ASSERT_EQ(ZLVsetintparam(env, "OptimalityTarget", 1), 0);
  // The crush maps the three columns; the epigraph column is the one past them, counted like
  // every column the wrap-up adds to the presolved model after the build.
  ASSERT_EQ(f.t->crushcols, 3);
  ASSERT_EQ(f.e, 3);
  f.t->crushcols = f.p->data->numvars;
  f.p->data->epicol = f.e;
  struct {
    std::vector<double> x;
    double expected;
  } cases[] = {
      {{1, 2, 0}, 4.0},    // the first row binds: 1 + 4 - 1
      {{0, 0, 3}, 2.5},    // the second row binds: 3 - 0.5
      {{0, 0, 0.2}, 0.0},  // neither: the column's lower bound
  };
  for (const auto &c : cases) {
    std::vector<double> y(4, -7.0);
    int incomplete = -1;
    ASSERT_EQ(precrushsol(env, f.t, nullptr, f.p, c.x.data(), y.data(), &incomplete, -4, &f.work),
              0);
    EXPECT_EQ(y[3], c.expected) << "x2 " << c.x[2];
    EXPECT_EQ(incomplete, 0);
    for (int32_t j = 0; j < 3; ++j) EXPECT_EQ(y[f.t->colmap[j]], c.x[j]);
  }
  // A value the rows need is undefined: so is the epigraph column's.
  const std::vector<double> x = {U, 2, 0};
  std::vector<double> y(4, -7.0);
  ASSERT_EQ(precrushsol(env, f.t, nullptr, f.p, x.data(), y.data(), nullptr, 0, nullptr), 0);
  EXPECT_EQ(y[3], U);
}

TEST(CrushPoint, NoPreparationWhileTheSearchWorkersRun) {
  exprfixture f;
  ASSERT_NE(f.t, nullptr);
  ZLVenv *env = f.pm.env();
  ASSERT_EQ(f.t->crushstat, nullptr);
  mipsearch search{};
  search.parallel.store(1);
  const std::vector<double> x = {1, 2, 0};
  std::vector<double> y(static_cast<size_t>(f.t->crushcols), -7.0);
  int incomplete = -1;
  EXPECT_EQ(precrushsol(env, f.t, &search, f.p, x.data(), y.data(), &incomplete, -4, &f.work),
            PRE_NOMAP);
  EXPECT_EQ(f.t->crushstat, nullptr);
  for (double v : y) EXPECT_EQ(v, -7.0);
  EXPECT_EQ(incomplete, -1);
  // Outside the parallel phase the same call prepares the transform and crushes.
  search.parallel.store(0);
  EXPECT_EQ(precrushsol(env, f.t, &search, f.p, x.data(), y.data(), &incomplete, -4, &f.work), 0);
  EXPECT_NE(f.t->crushstat, nullptr);
  EXPECT_EQ(incomplete, 0);
  // A prepared transform is crushed in the parallel phase too.
  search.parallel.store(1);
  EXPECT_EQ(precrushsol(env, f.t, &search, f.p, x.data(), y.data(), &incomplete, -4, &f.work), 0);
}

}  // namespace
}  // namespace zelvon::test
