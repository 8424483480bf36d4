// Uncrush through the records of translated norm constraints: a result column that nothing
// else involves is left to postsolve, which recomputes it from the operands, and its bound
// uncrush gives the interval the norm can take over the operands' bounds.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "nonlinear/genconstr/gctranslate.h"
#include "preharness.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {
namespace {

struct normcase {
  double which;
  double lower;  // norm interval over x1 in [-3, 2], x2 in [1, 2]
  double upper;
  double value;  // norm at (-3, 1.5)
};

TEST(PreGcUncrush, NormResultsRecomputedAndBounded) {
  const normcase table[] = {
      {0, 1, 2, 2},
      {1, 1, 5, 4.5},
      {2, 1, std::sqrt(13.0), std::sqrt(11.25)},
      {1e100, 1, 3, 3},
  };
  for (const normcase &c : table) {
    SCOPED_TRACE(c.which);
    premodeldef def;
    def.obj = {1, 0, 0};
    def.lb = {-3, 1, 0};
    def.ub = {2, 2, 1e100};
    def.rows = {{1, 1, 0}};
    def.senses = {'<'};
    def.rhs = {10};
    premodel pm(def);
    ZLVmodel *model = pm.model();
    const int vars[2] = {0, 1};
    ASSERT_EQ(ZLVaddgenconstrNorm(model, "n", 2, 2, vars, c.which), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
    prework pw(model, 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    ASSERT_EQ(gcpwltranslate(pm.env(), model, w), 0);
    EXPECT_EQ(w->ncols, 3);  // no new column: the result is left to postsolve
    ZLVmodel *p = nullptr;
    pretrans *t = nullptr;
    ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &p, &t), 0);
    ASSERT_NE(p, nullptr);
    const int32_t pn = p->data->numvars;
    std::vector<double> lo(p->data->lb, p->data->lb + pn);
    std::vector<double> hi(p->data->ub, p->data->ub + pn);
    std::vector<double> l(3), u(3);
    ASSERT_EQ(preuncrushbnd(pm.env(), t, lo.data(), hi.data(), l.data(), u.data(), 3), 0);
    EXPECT_NEAR(l[2], c.lower, 1e-12);
    EXPECT_NEAR(u[2], c.upper, 1e-12);
    // A presolved point with the result column at its lower bound.
    std::vector<double> y(pn, 0.0);
    for (int32_t m = 0; m < pn; ++m) y[m] = p->data->lb[m];
    if (t->colmap[0] >= 0) y[t->colmap[0]] = -3;
    if (t->colmap[1] >= 0) y[t->colmap[1]] = 1.5;
    std::vector<double> x(3);
    ASSERT_EQ(preuncrushx(pm.env(), t, y.data(), x.data(), 3), 0);
    EXPECT_NEAR(x[2], c.value, 1e-12);
    EXPECT_GE(x[2], l[2]);
    EXPECT_LE(x[2], u[2]);
    mdlfree(&p);
    pretransfree(pm.env(), &t);
  }
}

}  // namespace
}  // namespace zelvon::test
