// Nonlinear summary counts, coefficient ranges and the fingerprint share of the nonlinear store.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "expr/storetest.h"
#include "lp/factor/scaling.h"
#include "model/stats/stats.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstats.h"

namespace zelvon::test {
namespace {

using nlstatstest = storefixture;

TEST_F(nlstatstest, ObjectiveTermCounts) {
  struct row {
    tree expr;
    int32_t terms;
    const char *line;  // null: no line
  };
  // The product of two variables and a constant is one term. In sin(x0) + 3 x0 just the sine
  // counts, since the other summand is linear, and exp(2) has no variable and counts as nothing.
  const row rows[] = {
      {N(NLOP_MULTIPLY, {V(0), V(1), C(3)}), 1, "Model has 1 nonlinear objective term\n"},
      {N(NLOP_PLUS, {N(NLOP_SIN, {V(0)}), N(NLOP_MULTIPLY, {V(0), C(3)})}), 1,
       "Model has 1 nonlinear objective term\n"},
      {N(NLOP_PLUS, {N(NLOP_SIN, {V(0)}), N(NLOP_EXP, {V(1)})}), 2,
       "Model has 2 nonlinear objective terms\n"},
      {N(NLOP_EXP, {C(2)}), 0, nullptr},
  };
  for (const row &r : rows) {
    ZLVmodel *m = newmodel(2);
    ASSERT_EQ(setobj(m, r.expr), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    int32_t count = -1;
    // The objective is read from the model data, so it has to pass through an update first.
    ASSERT_EQ(nlobjterms(env, m->data->nl->objective, &count), 0);
    EXPECT_EQ(count, r.terms);
    // Earlier calls may have logged something, and the comparison below is with the whole text.
    log.clear();
    ASSERT_EQ(nllogcounts(m), 0);
    // With no nonlinear term the log must stay empty, without even a line that reports zero.
    EXPECT_EQ(log, r.line != nullptr ? r.line : "");
  }
}

TEST_F(nlstatstest, ConstraintCountLine) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(add(m, N(NLOP_EXP, {V(0)}), '<', 1.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  log.clear();
  ASSERT_EQ(nllogcounts(m), 0);
  EXPECT_EQ(log, "Model has 1 nonlinear constraint\n");
  // A second constraint checks the plural form, this time through nllogconcount, which writes the
  // constraint line by itself.
  ASSERT_EQ(add(m, N(NLOP_EXP, {V(1)}), '<', 1.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  log.clear();
  nllogconcount(m);
  EXPECT_EQ(log, "Model has 2 nonlinear constraints\n");
}

TEST_F(nlstatstest, CoefficientRanges) {
  // The model starts out empty. Maxima then stay at 0 and minima at 1e100, the values that stand
  // for no coefficient found, so a caller must expect a minimum above the maximum.
  ZLVmodel *m = newmodel(2);
  double omax, omin, cmax, cmin, rmax;
  nlstats(m, &omax, &omin, &cmax, &cmin, &rmax);
  EXPECT_EQ(omax, 0.0);
  EXPECT_EQ(omin, 1e100);
  EXPECT_EQ(cmin, 1e100);
  EXPECT_EQ(rmax, 0.0);
  // Only variables and functions: no constant counts; the exponent of a power does not either.
  ASSERT_EQ(add(m, N(NLOP_SIN, {V(0)}), '<', 2.0), 0);
  ASSERT_EQ(setobj(m, N(NLOP_POW, {V(0), C(3)})), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // The right-hand side 2 counts towards rmax, although the constraint itself adds no coefficient.
  nlstats(m, &omax, &omin, &cmax, &cmin, &rmax);
  EXPECT_EQ(omin, 1e100);
  EXPECT_EQ(cmax, 0.0);
  EXPECT_EQ(cmin, 1e100);
  EXPECT_EQ(rmax, 2.0);
  // x1 * 0.001 + 5 with rhs -7, and a negated constant below a UMINUS.
  ASSERT_EQ(add(m, N(NLOP_PLUS, {N(NLOP_MULTIPLY, {V(1), C(0.001)}), C(5)}), '>', -7.0), 0);
  ASSERT_EQ(setobj(m, N(NLOP_UMINUS, {C(-40)})), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // Ranges use absolute values: -40 counts as 40 and the right-hand side -7 as 7. The constraint
  // constants 0.001 and 5 become the smallest and largest, and rmax rises from 2 to 7.
  nlstats(m, &omax, &omin, &cmax, &cmin, &rmax);
  EXPECT_EQ(omax, 40.0);
  EXPECT_EQ(omin, 40.0);
  EXPECT_EQ(cmax, 5.0);
  EXPECT_EQ(cmin, 0.001);
  EXPECT_EQ(rmax, 7.0);
}

TEST_F(nlstatstest, RowAndGeneralConstraintRanges) {
  ZLVmodel *m = newmodel(3);
  double hi = -1, lo = -1;
  // Both outputs start at -1, so the results for a model without rows must have been written by
  // the call.
  ASSERT_EQ(nlrowstats(m, &hi, &lo), 0);
  EXPECT_EQ(hi, 0.0);
  EXPECT_EQ(lo, 1e100);
  // A POLY row 0.25 x^2 - 8, an EXP row (counts 1), a POLY constraint 0.5 x + 3.
  const double rowcoefs[] = {0.25, 0.0, -8.0};
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_POLY, '=', 1, 0, 3, rowcoefs), 0);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLF_EXP, '=', 2, 0, 0.0), 0);
  const double gccoefs[] = {0.5, 3.0};
  ASSERT_EQ(ZLVaddgenconstrPoly(m, "p", 0, 2, 2, gccoefs, ""), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // The magnitudes are 0.25, 0 and 8 from the polynomial row, 1 from the EXP row, and 0.5 and 3
  // from the general constraint. The largest is 8, and the zero coefficient pulls the minimum down
  // to 0.
  ASSERT_EQ(nlrowstats(m, &hi, &lo), 0);
  EXPECT_EQ(hi, 8.0);
  EXPECT_EQ(lo, 0.0) << "zero coefficients count";
}

// The fingerprint of a model with one nonlinear constraint built as given.
uint32_t fingerprint(storefixture &f, const tree &expr, char sense, double rhs, const char *name) {
  // The function stands outside the fixture and therefore takes it as an argument. It returns a
  // value, so the checks are EXPECT and not ASSERT.
  ZLVmodel *m = f.newmodel(2);
  EXPECT_EQ(f.add(m, expr, sense, rhs, name), 0);
  // Each model gets the same objective exp(x1), so that differences between two fingerprints come
  // from the constraint alone.
  EXPECT_EQ(f.setobj(m, N(NLOP_EXP, {V(1)})), 0);
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  uint32_t fp = 0;
  EXPECT_EQ(statfingerprint(m, &fp), 0);
  return fp;
}

TEST_F(nlstatstest, FingerprintFollowsExpressionsSensesAndRhs) {
  const tree base = N(NLOP_PLUS, {N(NLOP_SIN, {V(0)}), C(2)});
  // The reference comes from a model of its own. The first table entry builds an equal model
  // again, so the fingerprint cannot depend on addresses or on the order in which models are made.
  const uint32_t ref = fingerprint(*this, base, '<', 0.0, "a");
  struct row {
    const char *what;
    tree expr;
    char sense;
    double rhs;
    const char *name;
    bool same;
  };
  // Names do not enter the fingerprint, and -0.0 must count as 0.0 although their bit patterns
  // differ. A change of sense, right-hand side, constant, column or operator has to show.
  const row rows[] = {
      {"same model", base, '<', 0.0, "a", true},
      {"other name", base, '<', 0.0, "b", true},
      {"negative zero rhs", base, '<', -0.0, "a", true},
      {"other sense", base, '>', 0.0, "a", false},
      {"other rhs", base, '<', 1.0, "a", false},
      {"other constant", N(NLOP_PLUS, {N(NLOP_SIN, {V(0)}), C(3)}), '<', 0.0, "a", false},
      {"other column", N(NLOP_PLUS, {N(NLOP_SIN, {V(1)}), C(2)}), '<', 0.0, "a", false},
      {"other operator", N(NLOP_PLUS, {N(NLOP_COS, {V(0)}), C(2)}), '<', 0.0, "a", false},
  };
  for (const row &r : rows) {
    EXPECT_EQ(fingerprint(*this, r.expr, r.sense, r.rhs, r.name) == ref, r.same) << r.what;
  }
  // Without the objective term the fingerprint differs too.
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(add(m, base, '<', 0.0, "a"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  uint32_t fp = 0;
  ASSERT_EQ(statfingerprint(m, &fp), 0);
  EXPECT_NE(fp, ref);
}

// Over scaled data the point is given in scaled columns; the nonlinear term is read at the
// user's point, so the value equals the one over the unscaled data.
TEST_F(nlstatstest, ObjectiveValueOverScaledData) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", 0, 2.0), 0);
  const int ind[] = {0, 1};
  // Coefficients of such different size, 1000 and 0.001, give the scaling a reason to change the
  // columns.
  const double val[] = {1000.0, 0.001};
  ASSERT_EQ(ZLVaddconstr(m, 2, const_cast<int *>(ind), const_cast<double *>(val), '<', 5.0,
                         nullptr),
            0);
  ASSERT_EQ(setobj(m, N(NLOP_MULTIPLY, {V(0), N(NLOP_EXP, {V(1)})})), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const double x[] = {3.0, -0.5};
  double plain = 0;
  ASSERT_EQ(statobjvalacc(m, x, &plain), 0);
  // The linear part gives 2 * 3 = 6 and the nonlinear term 3 * exp(-0.5), about 1.82, so the value
  // is near 7.82.
  EXPECT_NEAR(plain, 6.0 + 3.0 * std::exp(-0.5), 1e-12);
  ASSERT_EQ(sclscalemodel(m, 1), 0);
  // Without column scales the comparison below would prove nothing, and the loop would read
  // through a null pointer.
  ASSERT_NE(m->data->colscale, nullptr);
  double xs[2];
  // A point in scaled columns is the user's point multiplied by the column scales. Evaluating the
  // product term directly at xs would give a different value.
  for (int j = 0; j < 2; ++j) xs[j] = x[j] * m->data->colscale[j];
  double scaled = 0;
  ASSERT_EQ(statobjvalacc(m, xs, &scaled), 0);
  EXPECT_NEAR(scaled, plain, 1e-12);
  sclunscalemodel(m, 1);
}

TEST_F(nlstatstest, ObjectiveValueIncludesTheNonlinearTerm) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", 0, 2.0), 0);
  ASSERT_EQ(setobj(m, N(NLOP_MULTIPLY, {V(0), V(1)})), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const double x[] = {3.0, -4.0};
  double v = 0;
  ASSERT_EQ(statobjvalacc(m, x, &v), 0);
  // The linear part is 2 * 3 = 6 and the product 3 * -4 = -12, which makes -6.
  EXPECT_EQ(v, 6.0 - 12.0);
  // Maximisation: the internal form carries the sign.
  ASSERT_EQ(ZLVsetintattr(m, "ModelSense", -1), 0);
  // The changed model sense takes effect with the update. The same point then gives +6, because
  // linear and nonlinear part are negated together.
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(statobjvalacc(m, x, &v), 0);
  EXPECT_EQ(v, 6.0);
}

}  // namespace
}  // namespace zelvon::test
