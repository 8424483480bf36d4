// Attributes of nonlinear constraints by range and list, and their measures at a point.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "expr/storetest.h"
#include "model/stats/statviolation.h"
#include "nonlinear/expr/nlattr.h"

namespace zelvon::test {
namespace {

using nlattrtest = storefixture;

// Three constraints over x0, x1: x0 * x1 <= 1, x0 + x1 = 2, exp(x0) >= 3.
ZLVmodel *threecons(storefixture &f, ZLVmodel *m) {
  // The order of the calls fixes the indices the tests use: 0 is the product, 1 the sum, 2 the
  // exponential. The constraints are readable only after the update below.
  EXPECT_EQ(f.add(m, N(NLOP_MULTIPLY, {V(0), V(1)}), '<', 1.0, "prod"), 0);
  EXPECT_EQ(f.add(m, N(NLOP_PLUS, {V(0), V(1)}), '=', 2.0, "sum"), 0);
  EXPECT_EQ(f.add(m, N(NLOP_EXP, {V(0)}), '>', 3.0, "exp"), 0);
  EXPECT_EQ(ZLVupdatemodel(m), 0);
  return m;
}

// Writes by list and by range, then reads back both ways, with an update between, because changed
// values stay queued until then.
TEST_F(nlattrtest, RangeAndListAccess) {
  ZLVmodel *m = threecons(*this, newmodel(2));
  std::vector<double> r(3, 0.0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "NLCRHS", 0, 3, r.data()), 0);
  EXPECT_EQ(r, (std::vector<double>{1.0, 2.0, 3.0}));
  // Values pair with the list by position: constraint 2 gets -5 and constraint 0 gets 7, so the
  // full range later reads 7, 2, -5.
  const int list[] = {2, 0};
  const double newrhs[] = {-5.0, 7.0};
  ASSERT_EQ(ZLVsetdblattrlist(m, "NLCRHS", 2, list, newrhs), 0);
  // The range starts at constraint 1, so the sum becomes '>' and the exponential gets 'L', which
  // reads back as '<'.
  const char senses[] = {'>', 'L'};
  ASSERT_EQ(ZLVsetcharattrarray(m, "NLCSense", 1, 2, senses), 0);
  // Nothing changes before update.
  EXPECT_EQ(rhs(m, 0), 1.0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVgetdblattrarray(m, "NLCRHS", 0, 3, r.data()), 0);
  EXPECT_EQ(r, (std::vector<double>{7.0, 2.0, -5.0}));
  std::vector<char> s(2, 0);
  // Results come in list order, constraint 2 before constraint 0.
  ASSERT_EQ(ZLVgetcharattrlist(m, "NLCSense", 2, list, s.data()), 0);
  EXPECT_EQ(s, (std::vector<char>{'<', '<'}));
  EXPECT_EQ(sense(m, 1), '>');
  std::vector<char *> names(3, nullptr);
  ASSERT_EQ(ZLVgetstrattrarray(m, "NLCName", 0, 3, names.data()), 0);
  EXPECT_STREQ(names[1], "sum");
  // Range checks of the attribute interface.
  EXPECT_EQ(ZLVgetdblattrelement(m, "NLCRHS", 3, r.data()), ZLV_ERROR_INDEX_OUT_OF_RANGE);
}

// A refused setter must also discard what was queued before it. Each row queues a new column and a
// valid right-hand side, makes the bad call, and then finds neither change after the update.
TEST_F(nlattrtest, SetterRefusals) {
  struct row {
    const char *what;
    // A plain function pointer suffices because the lambdas below capture nothing.
    int (*set)(ZLVmodel *);
    int rc;
  };
  const row rows[] = {
      {"sense letter", [](ZLVmodel *m) { return ZLVsetcharattrelement(m, "NLCSense", 0, 'x'); },
       ZLV_ERROR_INVALID_ARGUMENT},
      {"tab in tag", [](ZLVmodel *m) { return ZLVsetstrattrelement(m, "NLCTag", 1, "a\tb"); },
       ZLV_ERROR_INVALID_ARGUMENT},
      {"long name",
       [](ZLVmodel *m) {
         const std::string longname(300, 'q');
         return ZLVsetstrattrelement(m, "NLCName", 0, longname.c_str());
       },
       ZLV_ERROR_INVALID_ARGUMENT},
  };
  for (const row &r : rows) {
    SCOPED_TRACE(r.what);
    ZLVmodel *m = threecons(*this, newmodel(2));
    // This column is the probe: the count would be 3 after the update if the queue had survived.
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', nullptr), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "NLCRHS", 2, 9.0), 0);
    EXPECT_EQ(r.set(m), r.rc);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(numvars(m), 2) << "the whole queue went";
    EXPECT_EQ(rhs(m, 2), 3.0);
    EXPECT_EQ(sense(m, 0), '<');
    char *tag = nullptr;
    ASSERT_EQ(ZLVgetstrattrelement(m, "NLCTag", 1, &tag), 0);
    // The tag was never set before the refused call, so it still reads as null.
    EXPECT_EQ(tag, nullptr);
  }
  // A NaN right-hand side is refused by the attribute layer and by the setter itself, which
  // other callers reach directly.
  ZLVmodel *m = threecons(*this, newmodel(2));
  EXPECT_EQ(ZLVsetdblattrelement(m, "NLCRHS", 0, std::nan("")), ZLV_ERROR_INVALID_ARGUMENT);
  // Queued after the first refusal, so its loss can be due only to the direct call to nlsetrhs
  // below.
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', nullptr), 0);
  const double nan = std::nan("");
  EXPECT_EQ(nlsetrhs(m, 0, 1, nullptr, &nan), ZLV_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(numvars(m), 2);
  EXPECT_EQ(rhs(m, 0), 1.0);
  // Lower case is accepted as well: constraint 2 goes from '>' to '<'.
  const char lower = 'l';
  ASSERT_EQ(nlsetsense(m, 2, 1, nullptr, &lower), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(sense(m, 2), '<');
}

// With no nonlinear constraint in the model the setter reports a modification error, and the queue
// is dropped here too.
TEST_F(nlattrtest, ModelWithoutNonlinearConstraints) {
  ZLVmodel *m = newmodel(2);
  ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 0.0, 0.0, 1.0, 'C', nullptr), 0);
  const char s = '<';
  EXPECT_EQ(nlsetsense(m, 0, 1, nullptr, &s), ZLV_ERROR_MODEL_MODIFICATION);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(numvars(m), 2) << "queued variable dropped";
}

TEST_F(nlattrtest, NamesAndIgnoreNames) {
  ZLVmodel *m = threecons(*this, newmodel(2));
  ASSERT_EQ(ZLVsetstrattrelement(m, "NLCName", 2, ""), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  // The reset name is built from the constraint's index, here 2.
  EXPECT_EQ(name(m, 2), "NLC2");
  // With this parameter set the rename below still returns 0 but has no effect, so constraint 0
  // remains "prod".
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "IgnoreNames", 1), 0);
  ASSERT_EQ(ZLVsetstrattrelement(m, "NLCName", 0, "other"), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(name(m, 0), "prod");
}

TEST_F(nlattrtest, IISForceValues) {
  ZLVmodel *m = threecons(*this, newmodel(2));
  std::vector<int> f(3, 0);
  ASSERT_EQ(ZLVgetintattrarray(m, "IISNLConstrForce", 0, 3, f.data()), 0);
  EXPECT_EQ(f, (std::vector<int>{-1, -1, -1}));
  ASSERT_EQ(ZLVsetintattrelement(m, "IISNLConstrForce", 2, 1), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(ZLVgetintattrarray(m, "IISNLConstrForce", 0, 3, f.data()), 0);
  EXPECT_EQ(f, (std::vector<int>{-1, -1, 1}));
  // An added constraint reads -1; any deletion returns every value to -1.
  ASSERT_EQ(add(m, V(0), '<', 1.0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  f.assign(4, 0);
  ASSERT_EQ(ZLVgetintattrarray(m, "IISNLConstrForce", 0, 4, f.data()), 0);
  EXPECT_EQ(f, (std::vector<int>{-1, -1, 1, -1}));
  // Deleting constraint 0 moves the forced one from index 2 to index 1. The expected values are
  // all -1, so the 1 does not travel with it.
  const int zero = 0;
  ASSERT_EQ(ZLVdelnlconstrs(m, 1, &zero), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  f.assign(3, 0);
  ASSERT_EQ(ZLVgetintattrarray(m, "IISNLConstrForce", 0, 3, f.data()), 0);
  EXPECT_EQ(f, (std::vector<int>{-1, -1, -1}));
}

TEST_F(nlattrtest, ViolationsAtHandWorkedPoints) {
  struct row {
    tree expr;
    char sense;
    double rhs;
    std::vector<double> x;
    double viol;
    double resid;
  };
  // Marks a column without a value. It comes back unchanged as the violation, whereas a NaN result
  // such as sqrt(-4) is reported as 1e100.
  const double undef = 1e101;
  const row rows[] = {
      {N(NLOP_PLUS, {V(0), V(1)}), '=', 2.0, {1.0, 0.5}, 0.5, 0.5},
      {N(NLOP_PLUS, {V(0), V(1)}), '>', 2.0, {2.0, 0.5}, 0.0, -0.5},
      {N(NLOP_PLUS, {V(0), V(1)}), '<', 2.0, {1.0, 0.5}, 0.0, 0.5},
      {N(NLOP_MULTIPLY, {V(0), V(1)}), '<', 1.0, {2.0, 3.0}, 5.0, -5.0},
      {N(NLOP_EXP, {V(0)}), '>', 3.0, {0.0, 0.0}, 2.0, 2.0},
      {N(NLOP_SQRT, {V(0)}), '<', 1.0, {-4.0, 0.0}, 1e100, 0},  // NaN value
      {N(NLOP_PLUS, {V(0), V(1)}), '<', 1.0, {undef, 0.0}, undef, 0},
  };
  for (const row &r : rows) {
    ZLVmodel *m = newmodel(2);
    ASSERT_EQ(add(m, r.expr, r.sense, r.rhs), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    double viol = -1;
    ASSERT_EQ(nlconviol(env, m->data->nl, 0, r.x.data(), &viol), 0);
    EXPECT_EQ(viol, r.viol);
    double resid = 0;
    ASSERT_EQ(nlconresid(m, r.x.data(), &resid), 0);
    // The last two rows have no usable value, so their resid of 0 is a filler and is not compared.
    if (r.viol < 1e100) {
      EXPECT_DOUBLE_EQ(resid, r.resid);
    }
  }
}

TEST_F(nlattrtest, LargestViolation) {
  ZLVmodel *m = threecons(*this, newmodel(2));
  struct row {
    std::vector<double> x;
    double viol;
    int index;
  };
  // At (0, 0): 0 * 0 <= 1 holds, 0 + 0 = 2 misses by 2, exp(0) >= 3 by 2: the first wins.
  const row rows[] = {
      {{0.0, 0.0}, 2.0, 1},
      {{2.0, 0.0}, 0.0, -1},
      {{2.0, 2.0}, 3.0, 0},
      {{1e101, 1.0}, 0.0, -1},  // every constraint reads an undefined column
  };
  for (const row &r : rows) {
    double viol = -1;
    // Starts at a value that is neither an index nor the -1 for no violation, so an unwritten
    // result shows.
    int32_t at = -7;
    ASSERT_EQ(nlmaxviol(m, r.x.data(), &viol, &at), 0);
    EXPECT_NEAR(viol, r.viol, 1e-15);
    EXPECT_EQ(at, r.index);
  }
  // The whole-model check measures the nonlinear constraints after the other classes.
  double vio = -1;
  int32_t index = -7;
  // This point lies inside the column bounds and the model has no linear constraints, so the
  // product's 3 remains the largest violation.
  const double x[] = {2.0, 2.0};
  ASSERT_EQ(statsolviocore(m, x, 1, &vio, &index, 0, 1e30), 0);
  EXPECT_EQ(vio, 3.0);
  EXPECT_EQ(index, 0);
}

TEST_F(nlattrtest, ObjectiveTermValue) {
  ZLVmodel *m = newmodel(2);
  double v = -1;
  // Without an objective expression no point is needed, and the result must still be overwritten
  // with 0.
  ASSERT_EQ(nlobjval(env, m->data->nl, nullptr, &v), 0);
  EXPECT_EQ(v, 0.0);
  ASSERT_EQ(setobj(m, N(NLOP_MULTIPLY, {C(3.0), V(0), V(1)})), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  const double x[] = {2.0, -1.5};
  ASSERT_EQ(nlobjval(env, m->data->nl, x, &v), 0);
  // 3 * 2 * -1.5, which is exact in binary, so plain equality is enough.
  EXPECT_EQ(v, -9.0);
}

}  // namespace
}  // namespace zelvon::test
