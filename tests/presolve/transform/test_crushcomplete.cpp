// Completion of crushed points: a point whose image in the presolved model misses values is
// completed by a sub-MIP on the presolved model with the defined values fixed; the incomplete
// flag stays set when no completion exists, when there is no presolved model, and when only a
// locally optimal point is asked for.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "preharness.h"

namespace zelvon::test {
namespace {

// min x0 + x1 + x2 + x3 with x0, x1, x2 integer in [0, 4], x3 in [0, 10],
// x0 + x1 + x2 >= 3 and x2 + x3 >= 2.5.
premodeldef smallmip() {
  premodeldef d;
  d.obj = {1, 1, 1, 1};
  d.lb = {0, 0, 0, 0};
  d.ub = {4, 4, 4, 10};
  d.types = {'I', 'I', 'I', 'C'};
  d.rows = {{1, 1, 1, 0}, {0, 0, 1, 1}};
  d.senses = {'>', '>'};
  d.rhs = {3, 2.5};
  return d;
}

// The presolved model of smallmip, with x1 = x0 substituted out when substitute is set.
struct crushfixture {
  explicit crushfixture(bool substitute) : pm(smallmip()), pw(pm.model(), 1) {
    EXPECT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    if (substitute) {
      std::vector<prenode *> scratch(static_cast<size_t>(w->nrows) + 8, nullptr);
      EXPECT_EQ(precolsubst(w, w->env, 0, 1, scratch.data(), nullptr, 1.0, 0.0, nullptr, nullptr),
                0);
    }
    EXPECT_EQ(prebuildpresolved(pm.model(), w, nullptr, 0, &p, &t), 0);
    EXPECT_EQ(pretransprepare(w->env, t), 0);
    workctrinit(&work, 0);
  }
  ~crushfixture() {
    mdlfree(&p);
    pretransfree(pw.w()->env, &t);
  }
  premodel pm;
  prework pw;
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  workctr work{};
};

// Violation of y in the presolved model: bounds, integrality and rows.
double violation(const ZLVmodel *p, const std::vector<double> &y) {
  const mdldata *d = p->data;
  std::vector<double> act(d->numconstrs, 0.0);
  double worst = 0.0;
  for (int32_t j = 0; j < d->numvars; ++j) {
    if (!(std::fabs(y[j]) < 1e100)) return 1e100;
    worst = std::max({worst, d->lb[j] - y[j], y[j] - d->ub[j]});
    if (d->vtype != nullptr && d->vtype[j] != 'C') {
      worst = std::max(worst, std::fabs(y[j] - std::round(y[j])));
    }
    for (int64_t q = d->vbeg[j]; q < d->vbeg[j] + d->vlen[j]; ++q) {
      act[d->vind[q]] += d->vval[q] * y[j];
    }
  }
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    const double diff = act[i] - d->rhs[i];
    worst = std::max(worst, d->sense[i] == '='   ? std::fabs(diff)
                            : d->sense[i] == '>' ? -diff
                                                 : diff);
  }
  return worst;
}

constexpr double U = PRE_UNDEF;

TEST(CrushComplete, SubstitutedColumnWithoutValueIsCompleted) {
  crushfixture f(true);
  ASSERT_NE(f.p, nullptr);
  ASSERT_NE(f.t, nullptr);
  ZLVenv *env = f.pm.env();
  // Presolved columns: x0 (standing for x1 as well), x2, x3.
  ASSERT_EQ(f.p->data->numvars, 3);
  struct row {
    std::vector<double> x;
    int incomplete;  // after the crush
    double x0;       // the presolved x0, U when left undefined
  };
  const row cases[] = {
      // x0 given: nothing to complete.
      {{2, U, 1, 2}, 0, 2},
      // Neither x0 nor x1 given: x0 cannot be derived; with x2 = 1 fixed, 2 x0 + 1 >= 3 and
      // the objective make x0 = 1.
      {{U, U, 1, 2}, 0, 1},
      // The defined values violate x2 + x3 >= 2.5: no completion, the point stays as crushed.
      {{U, U, 0, 0}, 1, U},
  };
  for (const row &c : cases) {
    std::vector<double> y(static_cast<size_t>(f.t->crushcols), 0.0);
    int incomplete = -1;
    ASSERT_EQ(precrushsol(env, f.t, nullptr, f.p, c.x.data(), y.data(), &incomplete, -4, &f.work),
              0);
    EXPECT_EQ(incomplete, c.incomplete) << c.x[0] << " " << c.x[2];
    const int32_t m0 = f.t->colmap[0];
    ASSERT_GE(m0, 0);
    EXPECT_EQ(y[m0], c.x0) << c.x[0] << " " << c.x[2];
    if (c.incomplete == 0) {
      EXPECT_LE(violation(f.p, y), 1e-9);
    }
    // The defined values are kept.
    EXPECT_EQ(y[f.t->colmap[2]], c.x[2]);
    EXPECT_EQ(y[f.t->colmap[3]], c.x[3]);
  }
}

TEST(CrushComplete, TransformWithoutRecordsCompletesByTheColumnMap) {
  crushfixture f(false);
  ASSERT_NE(f.p, nullptr);
  ASSERT_NE(f.t, nullptr);
  ZLVenv *env = f.pm.env();
  std::vector<double> x = {U, 1, 1, 1.5};
  std::vector<double> y(static_cast<size_t>(f.t->crushcols), 0.0);
  int incomplete = -1;
  ASSERT_EQ(precrushsol(env, f.t, nullptr, f.p, x.data(), y.data(), &incomplete, -4, &f.work), 0);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(y[f.t->colmap[0]], 1.0);
  EXPECT_LE(violation(f.p, y), 1e-9);
  // Without a work record the completion counts on its own.
  incomplete = -1;
  ASSERT_EQ(precrushsol(env, f.t, nullptr, f.p, x.data(), y.data(), &incomplete, 0, nullptr), 0);
  EXPECT_EQ(incomplete, 0);
  EXPECT_EQ(y[f.t->colmap[0]], 1.0);
}

TEST(CrushComplete, NoCompletionWithoutPresolvedModelOrForLocalOptima) {
  crushfixture f(true);
  ASSERT_NE(f.t, nullptr);
  ZLVenv *env = f.pm.env();
  std::vector<double> x = {U, U, 1, 2};
  std::vector<double> y(static_cast<size_t>(f.t->crushcols), 0.0);
  int incomplete = -1;
  ASSERT_EQ(precrushsol(env, f.t, nullptr, nullptr, x.data(), y.data(), &incomplete, -4, &f.work),
            0);
  EXPECT_EQ(incomplete, 1);
  EXPECT_EQ(y[f.t->colmap[0]], U);
  ASSERT_EQ(ZLVsetintparam(env, "OptimalityTarget", 1), 0);
  incomplete = -1;
  ASSERT_EQ(precrushsol(env, f.t, nullptr, f.p, x.data(), y.data(), &incomplete, -4, &f.work), 0);
  EXPECT_EQ(incomplete, 1);
  EXPECT_EQ(y[f.t->colmap[0]], U);
}

}  // namespace
}  // namespace zelvon::test
