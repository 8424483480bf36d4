// The barrier problem built from a model: column and row classes and order, fixed values,
// negated columns and rows, start values pushed inside the bounds, merged patterns and scaling.
#include <cmath>

#include "barrier/nlbartest.h"

namespace zelvon::test {
namespace {

// Small models with hand-worked answers are turned into barrier problems, and the resulting arrays
// are compared with those answers. The build helper reads a model into a source record, whose
// counts size the problem and the evaluation record, and then setup fills both from the source.
// Tests look at the three records directly, so they depend on how columns and rows are permuted,
// negated and scaled. TearDown releases the records before the base fixture goes down, because the
// frees still use its environment.
class NlbarProb : public nlbarfixture {
 protected:
  // Builds the summary, the problem and the evaluation record of a model.
  void build(ZLVmodel *m) {
    // This call has to come first: its column, row, Jacobian and Hessian counts are the sizes
    // passed to the next two. A failed ASSERT leaves only this helper, so callers wrap it in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    ASSERT_EQ(nlbarsrcnew(m, nullptr, nullptr, &src), 0);
    ASSERT_EQ(nlbarprobnew(env, src->ncols, src->nrows, 0, 0, src->jaccount, src->hesscount, &prob),
              0);
    ASSERT_EQ(nlbarevalnew(m->env, src->ncols, src->nrows, src->jaccount, src->hesscount, &eval),
              0);
    m->status = ZLV_LOADED;
    ASSERT_EQ(nlbarprobsetup(m, src, prob, eval, nullptr), 0);
  }
  void TearDown() override {
    nlbarsrcfree(env, &src);
    nlbarprobfree(env, &prob);
    nlbarevalfree(env, &eval);
    nlbarfixture::TearDown();
  }
  // TearDown frees one set of records, so a test calls build at most once.
  nlbarsrc *src = nullptr;
  nlbarprob *prob = nullptr;
  nlbareval *eval = nullptr;
};

TEST_F(NlbarProb, ColumnClassesOrderAndFixedValues) {
  ZLVmodel *m = newmodel();
  // In column order: two nearly fixed columns (widths 1e-11 and 2e-11), one upper-only, one
  // lower-only, one two-sided and one free.
  const double lb[6] = {2, -1e-11, -ZLV_INFINITY, 0, 0, -ZLV_INFINITY};
  const double ub[6] = {2 + 1e-11, 1e-11, 5, ZLV_INFINITY, 1, ZLV_INFINITY};
  for (int j = 0; j < 6; ++j) {
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, lb[j], ub[j], 'C', nullptr), 0);
  }
  update(m);
  ASSERT_NO_FATAL_FAILURE(build(m));
  // The two fixed columns drop out, leaving 4 of 6. The negated upper-only column counts as
  // lower-only, so nlo is 2, and nlower = nlo + ntwo = 3.
  EXPECT_EQ(prob->nx, 4);
  EXPECT_EQ(prob->nlo, 2);
  EXPECT_EQ(prob->ntwo, 1);
  EXPECT_EQ(prob->nfree, 1);
  EXPECT_EQ(prob->nfixed, 2);
  EXPECT_EQ(prob->nlower, 3);
  // Lower only, then the negated upper-only column, two-sided, free.
  EXPECT_EQ(std::vector<int32_t>(prob->var2col, prob->var2col + 4),
            (std::vector<int32_t>{3, 2, 4, 5}));
  // A fixed column holds the complement of its index into fixval, so ~0 = -1 and ~1 = -2 cannot be
  // mistaken for variable positions.
  EXPECT_EQ(prob->col2var[0], ~0);
  EXPECT_EQ(prob->col2var[1], ~1);
  // The fixed value is the midpoint of the bounds, here 2 + 1e-11 / 2.
  EXPECT_DOUBLE_EQ(prob->fixval[0], 2 + 5e-12);
  EXPECT_EQ(prob->fixval[1], 0.0);
  // Column 2 has x <= 5, which becomes -x >= -5. The sign is indexed by model column, the bounds
  // by barrier position, which is 1 for this column.
  EXPECT_EQ(prob->colsign[2], -1.0);
  EXPECT_EQ(prob->lb[1], -5.0);
  EXPECT_EQ(prob->ub[1], 1e30);
  // The start point lies strictly inside the bounds of every barrier variable.
  for (int i = 0; i < prob->nx; ++i) {
    if (i < prob->nlower) {
      EXPECT_GT(prob->x0[i], prob->lb[i]);
    }
    if (i >= prob->nlo && i < prob->nlower) {
      EXPECT_LT(prob->x0[i], prob->ub[i]);
    }
  }
}

TEST_F(NlbarProb, RowClassesOrderAndConstants) {
  ZLVmodel *m = newmodel();
  for (int j = 0; j < 2; ++j) {
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0, 10, 'C', nullptr), 0);
  }
  const int ind[2] = {0, 1};
  const double a[2] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, a, '<', 1e30, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, a, '=', 4, nullptr), 0);
  const int q[1] = {0};
  const double one[1] = {1};
  ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, q, q, one, '>', 3.0, nullptr), 0);
  update(m);
  ASSERT_NO_FATAL_FAILURE(build(m));
  ASSERT_EQ(prob->m, 3);
  EXPECT_EQ(prob->neq, 1);
  EXPECT_EQ(prob->nineq, 2);
  // The equation moves to the front and the inequalities follow in model order, the quadratic row
  // counting after the two linear ones.
  EXPECT_EQ(std::vector<int32_t>(prob->bar2row, prob->bar2row + 3),
            (std::vector<int32_t>{1, 0, 2}));
  EXPECT_EQ(prob->b[0], 4.0);
  EXPECT_EQ(prob->b[1], 9.9999999999999e29) << "a right-hand side of 1e30 stays finite";
  EXPECT_EQ(prob->b[2], -3.0) << "a greater-than row is negated";
  EXPECT_EQ(prob->rowsign[2], -1.0);
  // Two bounds on each of two columns give 4, and the two inequality rows add 2; the equation adds
  // none.
  EXPECT_EQ(prob->npairs, 2 * 2 + 2);
}

TEST_F(NlbarProb, StartValuesPushedInsideBounds) {
  ZLVmodel *m = newmodel();
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0, 1, 'C', nullptr), 0);
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0, 0.015, 'C', nullptr), 0);
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0, 1, 'C', nullptr), 0);
  update(m);
  const double start[3] = {0, 0, 1};
  ASSERT_EQ(ZLVsetdblattrarray(m, "PStart", 0, 3, start), 0);
  update(m);
  ASSERT_NO_FATAL_FAILURE(build(m));
  // On a range of width 1 the value is moved 0.01 off the bound. The range [0, 0.015] is too
  // narrow for that on both sides, so its midpoint 0.0075 is taken.
  EXPECT_DOUBLE_EQ(src->start[0], 0.01);
  EXPECT_DOUBLE_EQ(src->start[1], 0.0075);
  EXPECT_DOUBLE_EQ(src->start[2], 0.99);
}

TEST_F(NlbarProb, DefaultStartValues) {
  // The generator state is passed by address and starts from a constant, so the draws repeat from
  // run to run.
  uint64_t state = 12345;
  for (int t = 0; t < 50; ++t) {
    const double v = nlrandstart(&state, -1e30, 1e30);
    EXPECT_GT(v, -1.0);
    EXPECT_LE(v, 1.0);
    const double w = nlrandstart(&state, 3.0, 1e30);
    EXPECT_GT(w, 3.0);
    const double u = nlrandstart(&state, 0.0, 100.0);
    EXPECT_GE(u, 9.0);
    EXPECT_LE(u, 11.0);
  }
  // An empty interior leaves nothing to draw from, so the common bound comes back exactly.
  EXPECT_EQ(nlrandstart(&state, 5.0, 5.0), 5.0);
}

TEST_F(NlbarProb, ScalingOfObjectiveAndRows) {
  ZLVmodel *m = newmodel();
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 1e3, 0, 10, 'C', nullptr), 0);
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 1.0, 0, 10, 'C', nullptr), 0);
  const int ind[2] = {0, 1};
  const double big[2] = {1e6, 1};
  const double small[2] = {1, 2};
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, big, '<', 5, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, small, '<', 7, nullptr), 0);
  update(m);
  ASSERT_NO_FATAL_FAILURE(build(m));
  // The factors bring the largest coefficient down to 100: 1e3 * 0.1 for the objective and 1e6 *
  // 1e-4 for the first row. The second row's largest is 2, so it keeps factor 1. Right-hand sides
  // scale with their rows: 5 * 1e-4 = 5e-4.
  EXPECT_DOUBLE_EQ(prob->objscale, 0.1);
  ASSERT_NE(prob->rowscale, nullptr);
  EXPECT_DOUBLE_EQ(prob->rowscale[0], 1e-4);
  EXPECT_DOUBLE_EQ(prob->rowscale[1], 1.0);
  EXPECT_DOUBLE_EQ(prob->b[0], 5e-4);
  EXPECT_DOUBLE_EQ(prob->b[1], 7.0);
}

// The product x0 x1 of the objective and that of a quadratic row become one Hessian entry.
TEST_F(NlbarProb, DuplicateTripletsMerge) {
  ZLVmodel *m = newmodel();
  for (int j = 0; j < 2; ++j) {
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, -ZLV_INFINITY, ZLV_INFINITY, 'C', nullptr), 0);
  }
  const int r[1] = {0}, c[1] = {1};
  const double objq[1] = {1.5}, rowq[1] = {2.5};
  ASSERT_EQ(ZLVaddqpterms(m, 1, r, c, objq), 0);
  ASSERT_EQ(ZLVaddqconstr(m, 0, nullptr, nullptr, 1, r, c, rowq, '<', 3.0, nullptr), 0);
  update(m);
  ASSERT_NO_FATAL_FAILURE(build(m));
  // The count still includes both triplets, while the merged pattern has one entry. It sits in the
  // lower triangle at (1, 0) although the terms were given as (0, 1).
  ASSERT_EQ(prob->hesscount, 2);
  ASSERT_EQ(eval->hnz, 1);
  EXPECT_EQ(eval->hrow[0], 1);
  EXPECT_EQ(eval->hcol[0], 0);
  std::vector<double> primal(prob->nx + 3 * prob->m, 0.5), y(prob->m, 2.0);
  nlbarlagderiv(m, prob, primal.data(), y.data(), eval, nullptr, 1.0);
  // The expected 1.5 + 2 * 2.5 = 6.5 uses the unscaled objective coefficient, so it holds only
  // with an objective scale of 1.
  ASSERT_EQ(prob->objscale, 1.0);
  EXPECT_DOUBLE_EQ(eval->hval[0], 1.5 + 2.0 * 2.5);
}

}  // namespace
}  // namespace zelvon::test
