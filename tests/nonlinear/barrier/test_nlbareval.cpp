// Values and derivatives of the barrier problem: row values against closed forms, Jacobian and
// Hessian of the Lagrangian against central differences, on rows of every kind.
#include <cmath>

#include "barrier/nlbartest.h"

namespace zelvon::test {
namespace {

// Checks the barrier problem's evaluation by two routes: derivatives against differences of the
// function values, and defined columns against values worked out by hand. Each test fills a model,
// updates it and calls build, which creates the prob and eval records used from then on. Every
// evaluation writes into that one eval record, so results needed later must be copied out before
// lagrangian is called again.
class NlbarEval : public nlbarprobfixture {
 protected:
  // Lagrangian f + y^T g of the barrier problem at barrier point x.
  double lagrangian(ZLVmodel *m, std::vector<double> x, const std::vector<double> &y,
                    double sigma = 1.0) {
    // The point fills the first nx places and the rest stays zero. The evaluation may write to
    // this vector, as it does for defined columns, so it works on a local copy.
    std::vector<double> primal(prob->nx + 3 * prob->m, 0.0);
    std::copy(x.begin(), x.end(), primal.begin());
    nlbarevalcur(m, prob, primal.data(), eval, nullptr);
    // With sigma = 0 and a unit vector y the result is the value of a single row; with y = 0 it is
    // the objective alone.
    double l = sigma * eval->obj;
    for (int32_t j = 0; j < prob->m; ++j) l += y[j] * eval->rowval[j];
    return l;
  }
};

TEST_F(NlbarEval, DerivativesMatchCentralDifferences) {
  ZLVmodel *m = newmodel();
  for (int j = 0; j < 5; ++j) {
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.5 * j, -ZLV_INFINITY, ZLV_INFINITY, 'C', nullptr),
              0);
  }
  // The triplets stand for x0^2 + 2 x1^2 - 0.5 x0 x1 and serve both the objective and the
  // quadratic row.
  const int q[3] = {0, 1, 0}, qc[3] = {0, 1, 1};
  const double qv[3] = {1.0, 2.0, -0.5};
  ASSERT_EQ(ZLVaddqpterms(m, 3, q, qc, qv), 0);
  const int ind[2] = {0, 3};
  const double a[2] = {1, -2};
  ASSERT_EQ(ZLVaddconstr(m, 2, ind, a, '>', 1.0, nullptr), 0);
  ASSERT_EQ(ZLVaddqconstr(m, 2, ind, a, 3, q, qc, qv, '<', 4.0, nullptr), 0);
  const int members[3] = {2, 0, 1};
  ASSERT_EQ(ZLVaddcone(m, 3, members), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_SIN, '=', 4, 1), 0);
  addexprrow(m, 3, '<',
             N(NLOP_LOG, {N(NLOP_PLUS, {N(NLOP_EXP, {V(0)}), N(NLOP_EXP, {V(1)}),
                                        N(NLOP_MULTIPLY, {V(0), V(2), V(2)})})}));
  update(m);
  ASSERT_NO_FATAL_FAILURE(build(m));
  const int32_t nx = prob->nx, rows = prob->m;
  ASSERT_EQ(nx, 5);
  ASSERT_EQ(rows, 5);
  const std::vector<double> x = {0.3, -0.7, 1.1, 0.4, -0.2};
  const std::vector<double> y = {1.5, -0.5, 2.0, 0.7, -1.3};
  std::vector<double> primal(nx + 3 * rows, 0.0), ycopy = y;
  std::copy(x.begin(), x.end(), primal.begin());
  // One call fills gradient, Jacobian and Hessian. The multipliers go in as a copy because the
  // call can overwrite those of defining rows.
  nlbarlagderiv(m, prob, primal.data(), ycopy.data(), eval, nullptr, 1.0);
  std::vector<double> grad(eval->grad, eval->grad + nx);
  std::vector<std::vector<double>> jac(rows, std::vector<double>(nx, 0.0));
  // Adding rather than assigning lets several triplets share one position.
  for (int64_t k = 0; k < eval->jnz; ++k) jac[eval->jrow[k]][eval->jcol[k]] += eval->jval[k];
  std::vector<std::vector<double>> hess(nx, std::vector<double>(nx, 0.0));
  for (int64_t k = 0; k < eval->hnz; ++k) {
    ASSERT_GE(eval->hrow[k], eval->hcol[k]) << "one triangle";
    hess[eval->hrow[k]][eval->hcol[k]] += eval->hval[k];
    // An entry at (2, 0) is mirrored to (0, 2), but one at (1, 1) must be added only once or the
    // diagonal would double.
    if (eval->hrow[k] != eval->hcol[k]) hess[eval->hcol[k]][eval->hrow[k]] += eval->hval[k];
  }
  // The second differences divide by 4 h^2 = 4e-10, which magnifies rounding errors far more than
  // the 2 h of the first differences; hence the looser tolerance of 1e-4 for the Hessian.
  const double h = 1e-5;
  for (int32_t i = 0; i < nx; ++i) {
    std::vector<double> up = x, down = x;
    up[i] += h;
    down[i] -= h;
    // Objective gradient and Jacobian column i.
    const std::vector<double> zero(rows, 0.0);
    EXPECT_NEAR(grad[i], (lagrangian(m, up, zero) - lagrangian(m, down, zero)) / (2 * h), 1e-6)
        << "gradient " << i;
    for (int32_t j = 0; j < rows; ++j) {
      std::vector<double> e(rows, 0.0);
      e[j] = 1.0;
      EXPECT_NEAR(jac[j][i], (lagrangian(m, up, e, 0.0) - lagrangian(m, down, e, 0.0)) / (2 * h),
                  1e-6)
          << "row " << j << " column " << i;
    }
    // Hessian of the Lagrangian, second differences.
    for (int32_t k = 0; k < nx; ++k) {
      // For i = k the points pm and mp fall back onto x, up to rounding, and the formula becomes
      // the plain second difference with step 2 h.
      std::vector<double> pp = x, pm = x, mp = x, mm = x;
      pp[i] += h, pp[k] += h;
      pm[i] += h, pm[k] -= h;
      mp[i] -= h, mp[k] += h;
      mm[i] -= h, mm[k] -= h;
      const double fd = (lagrangian(m, pp, y) - lagrangian(m, pm, y) - lagrangian(m, mp, y) +
                         lagrangian(m, mm, y)) /
                        (4 * h * h);
      EXPECT_NEAR(hess[i][k], fd, 1e-4) << "Hessian " << i << ", " << k;
    }
  }
}

// z = e^x and y = z^2, both computed from their rows: the defined columns come last, their rows
// first, every evaluation satisfies the rows exactly, and the rows' multipliers follow from the
// stationarity of the defined columns for min y - 4x: y_1 = 1, y_0 = 2 z y_1.
TEST_F(NlbarEval, DefinedVariablesFollowTheirRows) {
  ZLVmodel *m = newmodel();
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, -4, -1, 1, 'C', nullptr), 0);
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0, -ZLV_INFINITY, ZLV_INFINITY, 'C', nullptr), 0);
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 1, -ZLV_INFINITY, ZLV_INFINITY, 'C', nullptr), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_POW, '=', 2, 1, 2.0), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 1, 0), 0);
  update(m);
  // Entry by entry the plan pairs column 1 with row 1, then column 2 with row 0. The order
  // matters: z must be known before y = z^2 can be computed, although the rows were added the
  // other way round.
  const int32_t starts[3] = {0, 1, 2}, vars[2] = {1, 2}, rows[2] = {1, 0};
  const nlbarplan plan{2, 2, starts, vars, rows};
  ASSERT_NO_FATAL_FAILURE(build(m, &plan));
  ASSERT_EQ(prob->nd, 2);
  ASSERT_EQ(prob->nx, 3);
  EXPECT_EQ(std::vector<int32_t>(prob->var2col, prob->var2col + 3),
            (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(std::vector<int32_t>(prob->bar2row, prob->bar2row + 2), (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(prob->neq, 2);
  EXPECT_EQ(prob->lb[1], -1e30) << "a defined column's own bounds are dropped";
  std::vector<double> primal(prob->nx + 3 * prob->m, 0.0);
  primal[0] = 0.3;
  primal[1] = 7.0;  // overwritten by e^0.3
  primal[2] = -5.0;
  nlbarevalcur(m, prob, primal.data(), eval, nullptr);
  const double z = std::exp(0.3);
  EXPECT_DOUBLE_EQ(primal[1], z);
  EXPECT_DOUBLE_EQ(primal[2], z * z);
  EXPECT_EQ(eval->rowval[0], 0.0);
  EXPECT_EQ(eval->rowval[1], 0.0);
  EXPECT_DOUBLE_EQ(eval->obj, z * z - 4 * 0.3);
  // The 99s must be gone afterwards, which shows that both multipliers were computed and not taken
  // from the caller.
  std::vector<double> y(prob->m, 99.0);
  nlbarlagderiv(m, prob, primal.data(), y.data(), eval, nullptr, 1.0);
  // Multipliers are in barrier order, so y[1] belongs to model row 0, y = z^2. It is needed first:
  // the cost 1 of column 2 gives y[1] = 1, and then y[0] = 2 z, about 2.7.
  EXPECT_DOUBLE_EQ(y[1], 1.0);
  EXPECT_DOUBLE_EQ(y[0], 2 * z);
}

}  // namespace
}  // namespace zelvon::test
