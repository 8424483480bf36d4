// Piecewise-linear objective terms: the setter and the update, the conversion of points into
// segments with the convexity class, the validation messages and the reverse conversion.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "lp/pwl/pwlobj.h"
#include "model/store/mdlrec.h"
#include "model/stats/statquality.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

struct seg {
  double slope, icpt, end;
};

class PwlTest : public ::testing::Test {
 protected:
  ZLVenv *env = nullptr;
  ZLVmodel *model = nullptr;
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    ZLVfreemodel(model);
    ZLVfreeenv(env);
  }
  // One column with bounds [lb, ub] (and an unused second column) and the given term.
  int build(double lb, double ub, const std::vector<double> &x, const std::vector<double> &y,
            int sense = 1) {
    ZLVfreemodel(model);
    model = nullptr;
    double lbs[] = {lb, 0}, ubs[] = {ub, 1};
    EXPECT_EQ(ZLVnewmodel(env, &model, "pwl", 2, nullptr, lbs, ubs, nullptr, nullptr), 0);
    EXPECT_EQ(ZLVsetintattr(model, "ModelSense", sense), 0);
    EXPECT_EQ(ZLVsetpwlobj(model, 0, static_cast<int>(x.size()), x.data(), y.data()), 0);
    return ZLVupdatemodel(model);
  }
  std::vector<seg> segments(int j = 0) const {
    const mdldata *d = model->data;
    std::vector<seg> out;
    if (d->segcount == nullptr) return out;
    for (int k = 0; k < d->segcount[j]; ++k) {
      const int s = d->segstart[j] + k;
      out.push_back({d->segslope[s], d->segicpt[s], d->segend[s]});
    }
    return out;
  }
  int kind(int j = 0) const {
    const mdldata *d = model->data;
    return d->segkind != nullptr ? d->segkind[j] : 0;
  }
};

void expectsegments(const std::vector<seg> &got, const std::vector<seg> &want) {
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_NEAR(got[k].slope, want[k].slope, 1e-12 * (1 + std::fabs(want[k].slope)));
    EXPECT_NEAR(got[k].icpt, want[k].icpt, 1e-12 * (1 + std::fabs(want[k].icpt)));
    EXPECT_NEAR(got[k].end, want[k].end, 1e-12);
  }
}

// The conversion table: segments and class of small terms.
TEST_F(PwlTest, PointsBecomeSegments) {
  struct conv {
    const char *what;
    double lb, ub;
    std::vector<double> x, y;
    int sense;
    std::vector<seg> want;
    int kind;
  };
  const std::vector<conv> table = {
      {"convex, extended to both bounds", -1, 3, {0, 1, 2}, {0, 1, 4}, 1,
       {{1, 0, 1}, {3, -2, 3}}, 2},
      {"upward jump", 0, 2, {0, 1, 1, 2}, {0, 1, 3, 4}, 1,
       {{1, 0, 1}, {1, 2, 2}}, 1},
      {"dip at a group of three", 0, 2, {0, 1, 1, 1, 2}, {5, 4, 1, 3, 3}, 1,
       {{-1, 5, 1}, {0, 1, 1}, {0, 3, 2}}, 1},
      {"no dip when the lowest value comes first", 0, 2, {0, 1, 1, 1, 2}, {5, 1, 1, 3, 3}, 1,
       {{-4, 5, 1}, {0, 3, 2}}, 1},
      {"maximisation of a concave term", 0, 2, {0, 1, 2}, {0, 1, 0}, -1,
       {{-1, 0, 1}, {1, -2, 2}}, 2},
      {"forbidden region below a drop", 0, 3, {0, 1, 2, 3}, {1e30, 1e30, 0, 1}, 1,
       {{1e30, 1e30, 1}, {1e30, 1e30, 2}, {1, -2, 3}}, 1},
  };
  for (const conv &c : table) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(build(c.lb, c.ub, c.x, c.y, c.sense), 0);
    expectsegments(segments(), c.want);
    EXPECT_EQ(kind(), c.kind);
    EXPECT_EQ(model->data->npwlnonconvex, c.kind == 1 ? 1 : 0);
    int ismip = -1;
    ASSERT_EQ(ZLVgetintattr(model, "IsMIP", &ismip), 0);
    EXPECT_EQ(ismip, c.kind == 1 ? 1 : 0);
  }
}

// A term that is linear over the domain (or a fixed column) becomes a coefficient and a share
// of the objective constant; ObjCon shows the caller's constant only.
TEST_F(PwlTest, LinearTermsReduceToACoefficient) {
  ASSERT_EQ(build(0, 5, {0, 1}, {0, 1}), 0);
  EXPECT_TRUE(segments().empty());
  EXPECT_EQ(model->data->numpwlobjvars, 1);
  EXPECT_EQ(model->data->npwlcols, 0);
  EXPECT_DOUBLE_EQ(model->data->obj[0], 1);

  ASSERT_EQ(build(2, 2, {0, 1, 3}, {0, 1, 5}), 0);
  EXPECT_TRUE(segments().empty());
  // The term's value at 2 is 3: slope 2, constant -1.
  EXPECT_DOUBLE_EQ(model->data->obj[0] * 2 + model->data->pwlobjcon, 3);
  double objcon = 1;
  ASSERT_EQ(ZLVgetdblattr(model, "ObjCon", &objcon), 0);
  EXPECT_EQ(objcon, 0);
  int num = 0;
  ASSERT_EQ(ZLVgetintattr(model, "NumPWLObjVars", &num), 0);
  EXPECT_EQ(num, 1);
}

// Invalid terms fail the update with 10026 and the message of the first bad term.
TEST_F(PwlTest, InvalidPointsAreRefusedAtUpdate) {
  struct badcase {
    double lb, ub;
    std::vector<double> x, y;
    const char *message;
  };
  const std::vector<badcase> table = {
      {0, 1, {0, 1e-7}, {0, 1}, "differ less than 1E-6"},
      {0, 5, {0, 2, 1}, {0, 1, 2}, "aren't sorted"},
      {-1, 5, {0, 0, 1}, {0, 1, 2}, "cannot be extended to lb"},
      {0, 5, {0, 1, 1}, {0, 1, 2}, "cannot be extended to ub"},
      {0, 5, {0, 1}, {0, -1e21}, "< -1e+20"},
  };
  for (const badcase &c : table) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(build(c.lb, c.ub, c.x, c.y), ZLV_ERROR_INVALID_PIECEWISE_OBJ);
    EXPECT_NE(std::string(ZLVgeterrormsg(env)).find(c.message), std::string::npos)
        << ZLVgeterrormsg(env);
  }
}

// The setter: no points is a no-op, bad arguments fail and discard the queue, y is clamped, the
// later of Obj and a term wins, and a variable added in the same batch takes a term.
TEST_F(PwlTest, SetterAndUpdate) {
  double lbs[] = {0, 0}, ubs[] = {4, 4};
  ASSERT_EQ(ZLVnewmodel(env, &model, "set", 2, nullptr, lbs, ubs, nullptr, nullptr), 0);
  EXPECT_EQ(ZLVsetpwlobj(model, 99, 0, nullptr, nullptr), 0);
  double x[] = {0, 2, 4}, y[] = {0, 2, 1e35};
  EXPECT_EQ(ZLVsetpwlobj(model, 5, 3, x, y), ZLV_ERROR_INDEX_OUT_OF_RANGE);
  EXPECT_EQ(ZLVsetpwlobj(model, 0, 3, nullptr, y), ZLV_ERROR_NULL_ARGUMENT);
  double nan[] = {0, NAN, 1};
  EXPECT_EQ(ZLVsetpwlobj(model, 0, 3, nan, y), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(std::string(ZLVgeterrormsg(env)).find("Element 1 of a double array is Nan."),
            std::string::npos);

  ASSERT_EQ(ZLVsetpwlobj(model, 0, 3, x, y), 0);
  ASSERT_EQ(ZLVaddvar(model, 0, nullptr, nullptr, 0, 0, 4, 'C', nullptr), 0);
  ASSERT_EQ(ZLVsetpwlobj(model, 2, 3, x, y), 0);
  ASSERT_EQ(ZLVsetpwlobj(model, 1, 3, x, y), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model, "Obj", 1, 7), 0);  // the later Obj wins
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  int npts = 0;
  double gx[3], gy[3];
  ASSERT_EQ(ZLVgetpwlobj(model, 0, &npts, gx, gy), 0);
  ASSERT_EQ(npts, 3);
  EXPECT_EQ(gy[2], 1e30);
  ASSERT_EQ(ZLVgetpwlobj(model, 1, &npts, gx, gy), 0);
  EXPECT_EQ(npts, 0);
  double obj = 0;
  ASSERT_EQ(ZLVgetdblattrelement(model, "Obj", 1, &obj), 0);
  EXPECT_EQ(obj, 7);
  ASSERT_EQ(ZLVgetpwlobj(model, 2, &npts, gx, gy), 0);
  EXPECT_EQ(npts, 3);
  EXPECT_EQ(model->data->numpwlobjvars, 2);

  // A term after Obj keeps the term; two terms for one column: the second wins.
  ASSERT_EQ(ZLVsetdblattrelement(model, "Obj", 1, 3), 0);
  double y2[] = {1, 2, 5};
  ASSERT_EQ(ZLVsetpwlobj(model, 1, 3, x, y), 0);
  ASSERT_EQ(ZLVsetpwlobj(model, 1, 3, x, y2), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(ZLVgetpwlobj(model, 1, &npts, gx, gy), 0);
  ASSERT_EQ(npts, 3);
  EXPECT_EQ(gy[0], 1);

  // Linear coefficients for every term release both forms.
  double zeros[] = {0, 0, 0};
  ASSERT_EQ(ZLVsetdblattrarray(model, "Obj", 0, 3, zeros), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  EXPECT_EQ(model->data->numpwlobjvars, 0);
  EXPECT_EQ(model->data->ptcount, nullptr);
}

// A change of the model's sense rebuilds the segments with negated values; the points stay as
// given. A bound change re-extends the term.
TEST_F(PwlTest, SenseAndBoundChangesRebuildTheSegments) {
  ASSERT_EQ(build(-1, 3, {0, 1, 2}, {0, 1, 4}), 0);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", -1), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  expectsegments(segments(), {{-1, 0, 1}, {-3, 2, 3}});
  EXPECT_EQ(kind(), 1);
  int npts = 0;
  double gx[3], gy[3];
  ASSERT_EQ(ZLVgetpwlobj(model, 0, &npts, gx, gy), 0);
  EXPECT_EQ(gy[2], 4);
  ASSERT_EQ(ZLVsetintattr(model, "ModelSense", 1), 0);
  ASSERT_EQ(ZLVsetdblattrelement(model, "UB", 0, 5), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  expectsegments(segments(), {{1, 0, 1}, {3, -2, 5}});
}

// Segments back to points and again to segments give the same segments in both senses.
TEST_F(PwlTest, PointsFromSegmentsRoundTrip) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    ASSERT_EQ(build(0, 4, {0, 1, 1, 2, 3}, {0, 1, 2, 2, 5}, sense), 0);
    const std::vector<seg> before = segments();
    ASSERT_EQ(pwlbuildarrays(model), 0);
    ASSERT_EQ(pwlchecks(model), 0);
    expectsegments(segments(), before);
  }
}

}  // namespace
}  // namespace zelvon::test

namespace zelvon::test {
namespace {

// ZELV_PAR_PWLMETHOD 2 (and -1) keeps consecutive slopes strictly increasing; 0 and 1 store them
// as computed. Points (0,0), (1,3), (2,6) are collinear: two segments of slope 3.
TEST_F(PwlTest, SlopeRaisingFollowsThePwlMethod) {
  const double raised = 3.0 * (1.0 + 0x1p-52);
  struct {
    int method;
    double second;
  } table[] = {{-1, raised}, {2, raised}, {0, 3.0}, {1, 3.0}};
  for (const auto &c : table) {
    SCOPED_TRACE(c.method);
    ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_PWLMETHOD", c.method), 0);
    ASSERT_EQ(build(0, 2, {0, 1, 2}, {0, 3, 6}), 0);
    const std::vector<seg> s = segments();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].slope, 3.0);
    EXPECT_EQ(s[1].slope, c.second);
    EXPECT_EQ(kind(), 2);
  }
}

// PWLObjCvx reads 0 for a non-convex term and 1 for a convex one or none.
TEST_F(PwlTest, ConvexityAttribute) {
  struct {
    std::vector<double> y;
    int cvx;
  } table[] = {{{0, 1, 4}, 1}, {{0, 1, 0}, 0}, {{0, 1, 2}, 1}};
  for (const auto &c : table) {
    ASSERT_EQ(build(0, 2, {0, 1, 2}, c.y), 0);
    int cvx[2] = {-1, -1};
    ASSERT_EQ(ZLVgetintattrarray(model, "PWLObjCvx", 0, 2, cvx), 0);
    EXPECT_EQ(cvx[0], c.cvx);
    EXPECT_EQ(cvx[1], 1);
  }
}

// The quality measures of an interior answer (no basis) near a breakpoint: a column just beyond
// a breakpoint with the rate of its segment pushing it back has a complementarity gap of that
// distance times the rate, as an LP column has near its bound, not a dual violation; a column
// far inside a segment with a non-zero rate still shows the violation.
TEST_F(PwlTest, InteriorAnswerNearABreakpointIsAComplementarityGap) {
  // f(x) = |x - 1| - 1 on [-20, 20]: slopes -1 and 1, the optimum at the breakpoint 1.
  ASSERT_EQ(build(-20, 20, {-20, 1, 20}, {20, -1, 18}), 0);
  int ind[] = {0, 1};
  double val[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, ind, val, '<', 30, nullptr), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Method", 2), 0);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Crossover", 0), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  int status = 0;
  ASSERT_EQ(ZLVgetintattr(model, "Status", &status), 0);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  ASSERT_NE(model->solution, nullptr);
  ASSERT_EQ(model->lpwork, nullptr);  // an answer without a basis
  struct {
    double x;
    double dualvio, complvio;  // the largest allowed of each
    double atleast;            // the least the larger of the two must reach
  } table[] = {
      {1.0, 1e-12, 1e-12, 0},     {1 + 1e-5, 1e-12, 2e-5, 0.5e-5}, {1 - 1e-5, 1e-12, 2e-5, 0.5e-5},
      {1 + 3e-4, 1e-12, 6e-4, 1e-4}, {8.0, 10, 10, 1},            {-6.0, 10, 10, 1},
  };
  for (const auto &c : table) {
    SCOPED_TRACE(c.x);
    const double x[] = {c.x, 0}, y[] = {0}, rc[] = {0, 0};
    mdllpinfo info{};
    ASSERT_EQ(statsolquality(model, x, y, nullptr, rc, &info), 0);
    const double dual = info.quality.vio[QUAL_DUALVIO], compl_ = info.quality.vio[QUAL_COMPLVIO];
    EXPECT_LE(dual, c.dualvio);
    EXPECT_LE(compl_, c.complvio);
    EXPECT_GE(std::fmax(dual, compl_), c.atleast);
  }
}

// A segment form handed over by presolve: validated, installed and classified.
TEST_F(PwlTest, StoredSegmentsAreValidatedAndClassified) {
  ASSERT_EQ(build(0, 4, {0, 1}, {0, 1}), 0);
  mdldata *d = model->data;
  const int32_t start[] = {0, 0};
  const double slope[] = {1, 3}, icpt[] = {0, -4}, end[] = {2, 4}, bad[] = {3, 2};
  const double dip[] = {3, 1}, dipicpt[] = {0, 4};
  const int32_t two[] = {2, 0}, one[] = {1, 0};
  struct {
    const int32_t *count;
    const double *slope, *icpt, *end;
    int rc, kind;
  } table[] = {
      {two, slope, icpt, end, 0, 2},
      {two, dip, dipicpt, end, 0, 1},
      {one, slope, icpt, end, ZLV_ERROR_INVALID_PIECEWISE_OBJ, 0},
      {two, slope, icpt, bad, ZLV_ERROR_INVALID_PIECEWISE_OBJ, 0},
  };
  for (const auto &c : table) {
    EXPECT_EQ(pwlstoredata(model, start, c.count, c.slope, c.icpt, c.end, 0), c.rc);
    if (c.rc != 0) continue;
    EXPECT_EQ(d->npwlcols, 1);
    EXPECT_EQ(kind(), c.kind);
    EXPECT_EQ(d->npwlnonconvex, c.kind == 1 ? 1 : 0);
  }
  // No arrays: no segment form.
  EXPECT_EQ(pwlstoredata(model, nullptr, nullptr, nullptr, nullptr, nullptr, 0), 0);
  EXPECT_EQ(d->npwlcols, 0);
}

}  // namespace
}  // namespace zelvon::test
