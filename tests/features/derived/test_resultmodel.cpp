// The option words of ZLVresultmodel, the replicated copy, ZLVcopymodel, ZLViismodel and the
// objective turned into a row.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "features/derived/derived.h"
#include "featuretest.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

class ResultModelTest : public featurefixture {
 protected:
  // min x + y + 5, x + y >= 2, x, y in [0, 10]: optimum 7.
  ZLVmodel *small() {
    ZLVmodel *m = newmodel({1, 1}, {0, 0}, {10, 10});
    EXPECT_EQ(ZLVsetdblattr(m, "ObjCon", 5), 0);
    row(m, {0, 1}, {1, 1}, '>', 2);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }
  ZLVmodel *result(ZLVmodel *m, const char *word, int expect = 0) {
    ZLVmodel *r = reinterpret_cast<ZLVmodel *>(1);
    EXPECT_EQ(ZLVresultmodel(m, word, &r), expect) << word;
    if (r != nullptr && r != reinterpret_cast<ZLVmodel *>(1)) models.push_back(r);
    return r;
  }
};

// A model without a name (none given, or read from a file without one) copies as "_copy".
TEST_F(ResultModelTest, CopyOfAnUnnamedModel) {
  for (const char *given : {static_cast<const char *>(nullptr), ""}) {
    ZLVmodel *m = nullptr;
    ASSERT_EQ(ZLVnewmodel(env, &m, given, 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    models.push_back(m);
    ASSERT_EQ(ZLVaddvar(m, 0, nullptr, nullptr, 1.0, 0.0, 4.0, 'C', nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVmodel *copy = ZLVcopymodel(m);
    ASSERT_NE(copy, nullptr);
    models.push_back(copy);
    char *name = nullptr;
    ASSERT_EQ(ZLVgetstrattr(copy, "ModelName", &name), 0);
    EXPECT_STREQ(name, "_copy");
    EXPECT_EQ(intattr(copy, "NumVars"), 1);
  }
}

TEST_F(ResultModelTest, CopiesAndReplicas) {
  ZLVmodel *m = small();
  ZLVmodel *copy = result(m, "copy");
  ASSERT_NE(copy, nullptr);
  char *name = nullptr;
  ASSERT_EQ(ZLVgetstrattr(copy, "ModelName", &name), 0);
  EXPECT_STREQ(name, "t_copy");
  ZLVmodel *plain = ZLVcopymodel(m);
  ASSERT_NE(plain, nullptr);
  models.push_back(plain);
  EXPECT_EQ(intattr(plain, "NumVars"), 2);

  ZLVmodel *three = result(m, "copy3");
  ASSERT_NE(three, nullptr);
  EXPECT_EQ(intattr(three, "NumVars"), 6);
  EXPECT_EQ(intattr(three, "NumConstrs"), 3);
  EXPECT_EQ(dblattr(three, "ObjCon"), 15.0);
  ASSERT_EQ(solve(three), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(three, "ObjVal"), 21.0, 1e-9);
  // Each block's row holds its own columns only.
  int nz = 0;
  int beg = 0;
  int ind[2] = {-1, -1};
  double val[2] = {0, 0};
  ASSERT_EQ(ZLVgetconstrs(three, &nz, &beg, ind, val, 2, 1), 0);
  EXPECT_EQ(nz, 2);
  EXPECT_EQ(ind[0], 4);
  EXPECT_EQ(ind[1], 5);

  for (const char *bad : {"copy0", "copy-1", "copyX"}) {
    EXPECT_EQ(result(m, bad, ZLV_ERROR_INVALID_ARGUMENT), nullptr) << bad;
  }
  EXPECT_EQ(result(m, "nonsense"), nullptr);

  // A model with an SOS is not replicated.
  const int members[2] = {0, 1};
  const double weights[2] = {1, 2};
  const int sbeg[1] = {0};
  const int type[1] = {1};
  ASSERT_EQ(ZLVaddsos(m, 1, 2, type, sbeg, members, weights), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  EXPECT_EQ(result(m, "copy2"), nullptr);
}

// A copy carries the scenario changes and the objectives as they stand: entries a scenario or an
// objective does not set keep their defaults (1e101: no change; 0: no coefficient).
TEST_F(ResultModelTest, CopiesKeepScenariosAndObjectives) {
  ZLVmodel *m = small();
  ZLVenv *menv = ZLVgetenv(m);
  ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ScenarioNumber", 0), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNUB", 0, 3.0), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ScenarioNumber", 1), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNObj", 1, 7.0), 0);
  ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNRHS", 0, 4.0), 0);
  ASSERT_EQ(ZLVsetintparam(menv, "ScenarioNumber", 0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *many = small();
  ZLVenv *senv = ZLVgetenv(many);
  ASSERT_EQ(ZLVsetintattr(many, "NumObj", 2), 0);
  ASSERT_EQ(ZLVsetintparam(senv, "ObjNumber", 0), 0);
  ASSERT_EQ(ZLVsetdblattrelement(many, "ObjN", 1, 2.0), 0);
  ASSERT_EQ(ZLVsetintparam(senv, "ObjNumber", 1), 0);
  ASSERT_EQ(ZLVsetdblattrelement(many, "ObjN", 0, -1.0), 0);
  ASSERT_EQ(ZLVsetintparam(senv, "ObjNumber", 0), 0);
  ASSERT_EQ(ZLVupdatemodel(many), 0);
  auto scen = [](ZLVmodel *x) {
    std::vector<std::vector<double>> v;
    for (int s = 0; s < 2; ++s) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(x), "ScenarioNumber", s), 0);
      for (const char *a : {"ScenNLB", "ScenNUB", "ScenNObj"}) v.push_back(dblarray(x, a, 2));
      v.push_back(dblarray(x, "ScenNRHS", 1));
    }
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(x), "ScenarioNumber", 0), 0);
    return v;
  };
  auto objs = [](ZLVmodel *x) {
    std::vector<std::vector<double>> v;
    for (int k = 0; k < 2; ++k) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(x), "ObjNumber", k), 0);
      v.push_back(dblarray(x, "ObjN", 2));
    }
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(x), "ObjNumber", 0), 0);
    return v;
  };
  const std::vector<std::vector<double>> wantscen = {
      {1e101, 1e101}, {3, 1e101}, {1e101, 1e101}, {1e101},
      {1e101, 1e101}, {1e101, 1e101}, {1e101, 7}, {4}};
  const std::vector<std::vector<double>> wantobj = {{1, 2}, {-1, 0}};
  ASSERT_EQ(scen(m), wantscen);
  ASSERT_EQ(objs(many), wantobj);
  for (int round = 0; round < 3; ++round) {
    ZLVmodel *c = ZLVcopymodel(m);
    ASSERT_NE(c, nullptr);
    models.push_back(c);
    EXPECT_EQ(scen(c), wantscen);
    ZLVmodel *d = ZLVcopymodel(many);
    ASSERT_NE(d, nullptr);
    models.push_back(d);
    EXPECT_EQ(objs(d), wantobj);
  }
}

// A copy carries the piecewise-linear objective: min or max pwl(x) + y + pwl(z) + 5 with
// x + y >= 1, x in [0, 4], y in [0, 10], z in [0, 3], z's term linear (2 z + 1). Convex x term
// (0,3) (2,0) (4,2): minimum 6, maximum 25; non-convex (0,0) (2,3) (4,1): minimum 7, maximum 25.
// A scenario that lowers y's bound to 2 copies the model too: its maximum is 17.
TEST_F(ResultModelTest, CopiesKeepPiecewiseLinearObjectives) {
  const struct {
    std::vector<double> xy;
    int sense;
    double want;
  } cases[] = {{{3, 0, 2}, 1, 6}, {{3, 0, 2}, -1, 25}, {{0, 3, 1}, 1, 7}, {{0, 3, 1}, -1, 25}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.xy[1] + 10 * c.sense);
    ZLVmodel *m = newmodel({0, 1, 0}, {0, 0, 0}, {4, 10, 3}, c.sense);
    row(m, {0, 1}, {1, 1}, '>', 1);
    const double px[3] = {0, 2, 4}, zx[2] = {0, 3}, zy[2] = {1, 7};
    ASSERT_EQ(ZLVsetpwlobj(m, 0, 3, px, c.xy.data()), 0);
    ASSERT_EQ(ZLVsetpwlobj(m, 2, 2, zx, zy), 0);
    ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 5), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVmodel *copy = ZLVcopymodel(m);
    ASSERT_NE(copy, nullptr) << ZLVgetmerrormsg(m);
    models.push_back(copy);
    EXPECT_EQ(intattr(copy, "NumPWLObjVars"), 2);
    for (ZLVmodel *x : {m, copy}) {
      ASSERT_EQ(solve(x), ZLV_OPTIMAL);
      EXPECT_NEAR(dblattr(x, "ObjVal"), c.want, 1e-6);
    }
    ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 2), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 1), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNUB", 1, 2.0), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ASSERT_EQ(ZLVoptimize(m), 0) << ZLVgetmerrormsg(m);
    double second = 0;
    ASSERT_EQ(ZLVgetdblattr(m, "ScenNObjVal", &second), 0);
    EXPECT_NEAR(second, c.sense > 0 ? c.want : 17.0, 1e-6);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ScenarioNumber", 0), 0);
  }
}

TEST_F(ResultModelTest, ScenarioWords) {
  ZLVmodel *m = small();
  ASSERT_EQ(ZLVsetintattr(m, "NumScenarios", 3), 0);
  ZLVenv *menv = ZLVgetenv(m);
  for (int s = 0; s < 3; ++s) {
    ASSERT_EQ(ZLVsetintparam(menv, "ScenarioNumber", s), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "ScenNRHS", 0, 3.0 + s), 0);
  }
  ASSERT_EQ(ZLVsetintparam(menv, "ScenarioNumber", 0), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *second = result(m, "scenario2");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(dblarray(second, "RHS", 1)[0], 5.0);
  int number = -1;
  ASSERT_EQ(ZLVgetintparam(menv, "ScenarioNumber", &number), 0);
  EXPECT_EQ(number, 0);
  ZLVmodel *combined = result(m, "scenario");
  ASSERT_NE(combined, nullptr);
  EXPECT_EQ(intattr(combined, "NumVars"), 5);
  EXPECT_EQ(result(m, "scenarioX", ZLV_ERROR_INVALID_ARGUMENT), nullptr);
}

// The IIS model after ZLVcomputeIIS; none for a model that is not infeasible.
TEST_F(ResultModelTest, IisModel) {
  ZLVmodel *m = newmodel({1, 1, 1}, {0, 0, 0}, {10, 10, 10});
  row(m, {0}, {1}, '>', 6);
  row(m, {0}, {1}, '<', 4);
  row(m, {1, 2}, {1, 1}, '<', 3);
  ASSERT_EQ(solve(m), ZLV_INFEASIBLE);
  ASSERT_EQ(ZLVcomputeIIS(m), 0);
  ZLVmodel *iis = nullptr;
  ASSERT_EQ(ZLViismodel(m, &iis), 0);
  ASSERT_NE(iis, nullptr);
  models.push_back(iis);
  EXPECT_EQ(intattr(iis, "NumConstrs"), 2);
  EXPECT_EQ(intattr(iis, "NumVars"), 1);
  EXPECT_EQ(solve(iis), ZLV_INFEASIBLE);

  ZLVmodel *ok = small();
  ASSERT_EQ(solve(ok), ZLV_OPTIMAL);
  ZLVmodel *none = nullptr;
  EXPECT_EQ(ZLViismodel(ok, &none), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(none, nullptr);
}

// min x + 2y + 5 becomes x + 2y - t <= -5 with t in [-1e30, 100] minimised: same optimum.
TEST_F(ResultModelTest, ObjectiveBecomesARow) {
  ZLVmodel *m = newmodel({1, 2}, {0, 0}, {10, 10});
  ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 5), 0);
  row(m, {0, 1}, {1, 1}, '>', 3);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(derobjtoconstr(m, 100), 0);
  ASSERT_EQ(intattr(m, "NumVars"), 3);
  EXPECT_EQ(dblarray(m, "Obj", 3), (std::vector<double>{0, 0, 1}));
  EXPECT_LE(dblarray(m, "LB", 3)[2], -1e30);
  EXPECT_EQ(dblarray(m, "UB", 3)[2], 100.0);
  EXPECT_EQ(dblarray(m, "RHS", 2)[1], -5.0);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(m, "ObjVal"), 8.0, 1e-9);
}

// The dual of a small LP in both senses, with shifted lower bounds, an upper bound, a fixed
// variable and every row sense: the same optimum, n rows and m + k columns.
TEST_F(ResultModelTest, DualOfSmallLps) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    // x in [1, 4], y in [-inf, 3], z fixed at 2, w free.
    ZLVmodel *m = newmodel({sense * 1.0, sense * 2.0, 1, sense * -1.0}, {1, -1e100, 2, -1e100},
                           {4, 3, 2, 1e100}, sense);
    ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 3), 0);
    row(m, {0, 1}, {1, 1}, '>', 2);
    row(m, {0, 1, 3}, {1, -1, 1}, '<', 5);
    row(m, {1, 2, 3}, {1, 1, 1}, '=', 4);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    const double primal = dblattr(m, "ObjVal");
    ZLVmodel *dual = nullptr;
    ASSERT_EQ(ZLVdualmodel(m, &dual), 0);
    models.push_back(dual);
    EXPECT_EQ(intattr(dual, "NumConstrs"), 4);
    EXPECT_EQ(intattr(dual, "NumVars"), 3 + 3);
    EXPECT_EQ(intattr(dual, "ModelSense"), -sense);
    ASSERT_EQ(solve(dual), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(dual, "ObjVal"), primal, 1e-7);
  }
  ZLVmodel *mip = newmodel({1}, {0}, {1});
  ASSERT_EQ(ZLVsetcharattrelement(mip, "VType", 0, 'I'), 0);
  ASSERT_EQ(ZLVupdatemodel(mip), 0);
  ZLVmodel *none = nullptr;
  EXPECT_EQ(ZLVdualmodel(mip, &none), ZLV_ERROR_NOT_SUPPORTED);
  EXPECT_EQ(none, nullptr);
}

// Netlib models: the dual's optimum is the primal's known optimum.
TEST_F(ResultModelTest, DualOfNetlibModels) {
  const struct {
    const char *name;
    double optimum;
  } cases[] = {{"afiro", -4.6475314286e+02},
               {"adlittle", 2.2549496316e+05},
               {"sc50a", -6.4575077059e+01},
               {"blend", -3.0812149846e+01},
               {"boeing2", -3.1501872802e+02}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = modelset("netlib") + "/" + c.name + ".mps.gz";
    ZLVmodel *m = nullptr;
    if (ZLVreadmodel(env, path.c_str(), &m) != 0) GTEST_SKIP() << "no " << path;
    models.push_back(m);
    ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0);
    ZLVmodel *dual = nullptr;
    ASSERT_EQ(ZLVdualmodel(m, &dual), 0);
    models.push_back(dual);
    ZLVsetintparam(ZLVgetenv(dual), "OutputFlag", 0);
    EXPECT_EQ(intattr(dual, "NumConstrs"), intattr(m, "NumVars"));
    ASSERT_EQ(solve(dual), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(dual, "ObjVal"), c.optimum, 1e-6 * (1 + std::fabs(c.optimum)));
  }
}

// The presolved model solves to the model's optimum (with presolve's constant), leaves the
// model itself alone, and is named after it.
TEST_F(ResultModelTest, PresolvedModels) {
  ZLVmodel *fixed = newmodel({2, 1}, {1, 0}, {1, 10});
  row(fixed, {0, 1}, {1, 1}, '>', 3);
  ASSERT_EQ(solve(fixed), ZLV_OPTIMAL);
  const double optimum = dblattr(fixed, "ObjVal");
  ZLVmodel *pre = nullptr;
  ASSERT_EQ(ZLVpresolvemodel(fixed, &pre), 0);
  ASSERT_NE(pre, nullptr);
  models.push_back(pre);
  EXPECT_LE(intattr(pre, "NumVars"), 1);
  if (intattr(pre, "NumVars") > 0) {
    char *name = nullptr;
    ASSERT_EQ(ZLVgetstrattr(pre, "ModelName", &name), 0);
    EXPECT_STREQ(name, "t_pre");
  }
  ASSERT_EQ(solve(pre), ZLV_OPTIMAL);
  EXPECT_NEAR(dblattr(pre, "ObjVal"), optimum, 1e-9);
  // The model keeps its own result.
  EXPECT_EQ(intattr(fixed, "Status"), ZLV_OPTIMAL);
  EXPECT_EQ(intattr(fixed, "NumVars"), 2);

  for (const auto &c : {std::pair<const char *, double>{"afiro", -4.6475314286e+02},
                        std::pair<const char *, double>{"sc50a", -6.4575077059e+01}}) {
    SCOPED_TRACE(c.first);
    const std::string path = modelset("netlib") + "/" + c.first + ".mps.gz";
    ZLVmodel *m = nullptr;
    if (ZLVreadmodel(env, path.c_str(), &m) != 0) continue;
    models.push_back(m);
    ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0);
    ZLVmodel *p = nullptr;
    ASSERT_EQ(ZLVpresolvemodel(m, &p), 0);
    ASSERT_NE(p, nullptr);
    models.push_back(p);
    ZLVsetintparam(ZLVgetenv(p), "OutputFlag", 0);
    EXPECT_LE(intattr(p, "NumConstrs"), intattr(m, "NumConstrs"));
    ASSERT_EQ(solve(p), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(p, "ObjVal"), c.second, 1e-6 * std::fabs(c.second));
  }
}

// A presolved model solves to the model's optimum in either sense, also when presolve removes
// everything (the model "Presolved" without variables, which holds the optimum in its constant):
// 2x + y + 3, x fixed at 1, x + y >= 3, y in [0, 10]: minimum 7 at y = 2, maximum 15 at y = 10.
TEST_F(ResultModelTest, PresolvedModelKeepsTheSense) {
  for (const auto &[sense, optimum] : {std::pair<int, double>{1, 7}, {-1, 15}}) {
    SCOPED_TRACE("sense " + std::to_string(sense));
    ZLVmodel *m = newmodel({2, 1}, {1, 0}, {1, 10});
    ASSERT_EQ(ZLVsetdblattr(m, "ObjCon", 3), 0);
    ASSERT_EQ(ZLVsetintattr(m, "ModelSense", sense), 0);
    row(m, {0, 1}, {1, 1}, '>', 3);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    ASSERT_NEAR(dblattr(m, "ObjVal"), optimum, 1e-9);
    ZLVmodel *pre = nullptr;
    ASSERT_EQ(ZLVpresolvemodel(m, &pre), 0);
    ASSERT_NE(pre, nullptr);
    models.push_back(pre);
    ZLVsetintparam(ZLVgetenv(pre), "OutputFlag", 0);
    EXPECT_EQ(intattr(pre, "NumVars"), 0);
    ASSERT_EQ(solve(pre), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(pre, "ObjVal"), optimum, 1e-9);
  }
}

// The option word "transpresolve" gives the presolved model as "presolve" does.
TEST_F(ResultModelTest, TransformedPresolvedModel) {
  ZLVmodel *m = newmodel({2, 1, 1}, {1, 0, 0}, {1, 10, 10});
  row(m, {0, 1, 2}, {1, 1, 1}, '>', 3);
  row(m, {1, 2}, {1, -1}, '=', 0);
  ZLVmodel *plain = result(m, "presolve");
  ZLVmodel *trans = result(m, "transpresolve");
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(trans, nullptr);
  EXPECT_EQ(intattr(trans, "NumVars"), intattr(plain, "NumVars"));
  EXPECT_EQ(intattr(trans, "NumConstrs"), intattr(plain, "NumConstrs"));
  ZLVsetintparam(ZLVgetenv(trans), "OutputFlag", 0);
  ASSERT_EQ(solve(trans), ZLV_OPTIMAL);
  // x = 1 fixed, y = z = 1: 2 + 1 + 1.
  EXPECT_NEAR(dblattr(trans, "ObjVal"), 4.0, 1e-9);
}

// A second-order cone of the presolved model becomes the quadratic constraint "cone0",
// -x^2 + y^2 + z^2 <= 0, and its head keeps the cone's sign: a negative lower bound of x is
// raised to 0, since |x| >= norm(y, z) alone would also hold for x <= -norm(y, z).
TEST_F(ResultModelTest, PresolvedConesAreQuadraticConstraints) {
  ZLVmodel *m = newmodel({1, 0, 0}, {-5, -10, -10}, {10, 10, 10});
  row(m, {1, 2}, {1, 1}, '>', 1);
  const int members[3] = {0, 1, 2};
  ASSERT_EQ(ZLVaddcone(m, 3, members), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ZLVmodel *pre = nullptr;
  ASSERT_EQ(ZLVpresolvemodel(m, &pre), 0);
  ASSERT_NE(pre, nullptr);
  models.push_back(pre);
  EXPECT_EQ(intattr(pre, "NumQConstrs"), 1);
  ASSERT_EQ(intattr(pre, "NumVars"), 3);
  int numlnz = -1;
  int numqnz = -1;
  ASSERT_EQ(ZLVgetqconstr(pre, 0, &numlnz, nullptr, nullptr, &numqnz, nullptr, nullptr, nullptr),
            0);
  EXPECT_EQ(numlnz, 0);
  ASSERT_EQ(numqnz, 3);
  std::vector<int> qrow(3), qcol(3);
  std::vector<double> qval(3);
  ASSERT_EQ(ZLVgetqconstr(pre, 0, &numlnz, nullptr, nullptr, &numqnz, qrow.data(), qcol.data(),
                          qval.data()),
            0);
  // The head is the column whose square has coefficient -1; every square is diagonal.
  int head = -1;
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(qrow[k], qcol[k]);
    if (qval[k] < 0) {
      EXPECT_EQ(head, -1);
      head = qrow[k];
      EXPECT_DOUBLE_EQ(qval[k], -1.0);
    } else {
      EXPECT_DOUBLE_EQ(qval[k], 1.0);
    }
  }
  ASSERT_GE(head, 0);
  EXPECT_DOUBLE_EQ(dblarray(pre, "LB", 3)[head], 0.0);
  char *name = nullptr;
  ASSERT_EQ(ZLVgetstrattrelement(pre, "QCName", 0, &name), 0);
  EXPECT_STREQ(name, "cone0");
  char sense = 0;
  ASSERT_EQ(ZLVgetcharattrelement(pre, "QCSense", 0, &sense), 0);
  EXPECT_EQ(sense, '<');
  EXPECT_DOUBLE_EQ(dblarray(pre, "QCRHS", 1)[0], 0.0);
  // The source keeps its cone and its bounds.
  EXPECT_EQ(intattr(m, "NumQConstrs"), 0);
  EXPECT_DOUBLE_EQ(dblarray(m, "LB", 3)[0], -5.0);
}

// The linearized model of binary products in the objective: the new columns and rows, and the
// optimum of the linearized MIP against the hand optimum of the quadratic model.
// Grouped linearization: all products of one binary share one column and one row; the
// answers are those of the quadratic model.
TEST_F(ResultModelTest, GroupedLinearization) {
  struct fixture {
    const char *what;
    int sense;
    std::vector<double> obj;  // over x (binary), y, z
    std::vector<double> ub;
    std::vector<char> types;
    std::vector<std::pair<std::pair<int, int>, double>> q;
    double optimum;
    int columns;  // of the grouped model
  };
  const fixture cases[] = {
      // x = 1, y = 5, z = 1: -2 + 5 + 3 + 5; one column for both products of x.
      {"max -2x + y + 3xz + xy", -1, {-2, 1, 0}, {1, 5, 1}, {'B', 'C', 'B'},
       {{{0, 2}, 3}, {{0, 1}, 1}}, 11, 4},
      // Integer y, z in [0, 3] with the products 4xy + 6xz (common divisor 2): x = 0 and
      // y = z = 3 give -6, x = 1 at best -5.
      {"min 4xy + 6xz - 5x - y - z", 1, {-5, -1, -1}, {1, 3, 3}, {'B', 'I', 'I'},
       {{{0, 1}, 4}, {{0, 2}, 6}}, -6, 4},
      // The same with x forced on by its cost: x = 1, y = z = 0 give -20 + 0.
      {"min 4xy + 6xz - 20x - y - z", 1, {-20, -1, -1}, {1, 3, 3}, {'B', 'I', 'I'},
       {{{0, 1}, 4}, {{0, 2}, 6}}, -20, 4},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = newmodel(c.obj, {0, 0, 0}, c.ub, c.sense);
    for (int k = 0; k < 3; ++k) ASSERT_EQ(ZLVsetcharattrelement(m, "VType", k, c.types[k]), 0);
    for (const auto &[ij, v] : c.q) {
      ASSERT_EQ(ZLVaddqpterms(m, 1, &ij.first, &ij.second, &v), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    for (int mode : {1, 2}) {
      SCOPED_TRACE(mode);
      ZLVmodel *l = nullptr;
      workctr work;
      workctrinit(&work, 0);
      ASSERT_EQ(derlinearizemode(m, &l, mode, &work), 0);
      ASSERT_NE(l, nullptr);
      models.push_back(l);
      EXPECT_EQ(intattr(l, "NumVars"), mode == 2 ? c.columns : 3 + static_cast<int>(c.q.size()));
      ZLVsetintparam(ZLVgetenv(l), "OutputFlag", 0);
      ZLVsetdblparam(ZLVgetenv(l), "MIPGap", 0);
      ASSERT_EQ(solve(l), ZLV_OPTIMAL);
      EXPECT_NEAR(dblattr(l, "ObjVal"), c.optimum, 1e-6);
      const std::vector<double> x = dblarray(l, "X", 3);
      double v = 0;
      for (int k = 0; k < 3; ++k) v += c.obj[k] * x[k];
      for (const auto &[ij, coef] : c.q) v += coef * x[ij.first] * x[ij.second];
      EXPECT_NEAR(v, c.optimum, 1e-6);
    }
  }
}

// The automatic choice of the linearization form from the model's size and the terms.
TEST_F(ResultModelTest, AutomaticLinearizationChoice) {
  struct choice {
    int64_t rows, cols, nonzeros, terms, binaries, involved;
    int convex;
    int64_t count;
    int mode;
  };
  const choice table[] = {
      {10, 10, 30, 2, 2, 4, -1, 0, 1},        // 5 s1 = 300 >= s2 = 36
      {1, 2, 2, 100, 1, 101, -1, 0, 2},       // s1 10, s2 307, s3 8: 0.8 s1 >= s3
      {1, 2, 2, 100, 1, 101, 1, 50, 0},       // convex with 2 k <= V
      {1, 2, 2, 100, 30, 101, -1, 0, 2},      // s3 95 <= 10 s2
      {1, 2, 0, 20, 20, 40, -1, 0, 1},        // s1 9, s2 64 <= 10 s1
      {1, 2, 0, 40, 40, 80, 1, 60, 0},        // s2 125 > 10 s1; convex, 0.9 V >= k
      {1, 2, 0, 40, 40, 80, 1, 75, 1},        // 0.9 V < k, s2 <= 20 s1
      {1, 2, 0, 40, 40, 80, 0, 75, 1},        // not convex: s2 <= 20 s1
  };
  for (const choice &c : table) {
    EXPECT_EQ(derlinautomode(c.rows, c.cols, c.nonzeros, c.terms, c.binaries, c.involved,
                             c.convex, c.count),
              c.mode)
        << c.rows << " " << c.cols << " " << c.terms << " " << c.binaries << " " << c.convex;
  }
}

TEST_F(ResultModelTest, LinearizedModels) {
  {
    // min x*y with x binary, y in [0, 5]: w in [0, 5] costs 1, y + 5x - w <= 5.
    ZLVmodel *m = newmodel({0, 0}, {0, 0}, {1, 5});
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
    const int i = 0, j = 1;
    const double q = 1;
    ASSERT_EQ(ZLVaddqpterms(m, 1, &i, &j, &q), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVmodel *l = result(m, "linearize");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(intattr(l, "NumQNZs"), 0);
    ASSERT_EQ(intattr(l, "NumVars"), 3);
    ASSERT_EQ(intattr(l, "NumConstrs"), 1);
    EXPECT_EQ(dblarray(l, "Obj", 3), (std::vector<double>{0, 0, 1}));
    EXPECT_EQ(dblarray(l, "LB", 3)[2], 0.0);
    EXPECT_EQ(dblarray(l, "UB", 3)[2], 5.0);
    double coef = 0;
    const double expect[3] = {5, 1, -1};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(ZLVgetcoeff(l, 0, k, &coef), 0);
      EXPECT_EQ(coef, expect[k]) << k;
    }
    char sense = 0;
    ASSERT_EQ(ZLVgetcharattrelement(l, "Sense", 0, &sense), 0);
    EXPECT_EQ(sense, '<');
    EXPECT_EQ(dblarray(l, "RHS", 1)[0], 5.0);
  }
  struct fixture {
    const char *what;
    int sense;
    std::vector<double> obj;  // over x (binary), y in [0, 5], z (binary)
    std::vector<std::pair<std::pair<int, int>, double>> q;
    double optimum;
  };
  const fixture cases[] = {
      // x = 1, y = 5: 3 * 5 - 5 - 2.
      {"max 3xy - y - 2x", -1, {-2, -1, 0}, {{{0, 1}, 3}}, 8},
      // x = 1, y = 5: 1 - 2 * 5 = -9 against 0 at x = 0.
      {"min x - 2xy", 1, {1, 0, 0}, {{{0, 1}, -2}}, -9},
      // x = z = 1: 1 - 4 + 2 = -1 (x alone 1, z alone 2, neither 0).
      {"min x^2 - 4xz + 2z", 1, {0, 0, 2}, {{{0, 0}, 1}, {{0, 2}, -4}}, -1},
      // Two products on x: x = z = 1, y = 5: -2 + 5 + 3 + 5 (x = 0 gives 5 at most).
      {"max -2x + y + 3xz + xy", -1, {-2, 1, 0}, {{{0, 2}, 3}, {{0, 1}, 1}}, 11},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = newmodel(c.obj, {0, 0, 0}, {1, 5, 1}, c.sense);
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 2, 'B'), 0);
    for (const auto &[ij, v] : c.q) {
      ASSERT_EQ(ZLVaddqpterms(m, 1, &ij.first, &ij.second, &v), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVmodel *l = result(m, "linearize");
    ASSERT_NE(l, nullptr);
    ZLVsetintparam(ZLVgetenv(l), "OutputFlag", 0);
    ZLVsetdblparam(ZLVgetenv(l), "MIPGap", 0);
    ASSERT_EQ(solve(l), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(l, "ObjVal"), c.optimum, 1e-6);
    // The objective of the model itself at the linearized optimum's first columns.
    const std::vector<double> x = dblarray(l, "X", 3);
    double v = 0;
    for (int k = 0; k < 3; ++k) v += c.obj[k] * x[k];
    for (const auto &[ij, coef] : c.q) v += coef * x[ij.first] * x[ij.second];
    EXPECT_NEAR(v, c.optimum, 1e-6);
  }
  {
    // min -4xz over two binaries: the covering MIP takes x, the column of smaller weight, as
    // carrier: S = -z in [-1, 0], row -z + x - w <= 0, w binary costing 4, x costing -4.
    ZLVmodel *m = newmodel({0, 0}, {0, 0}, {1, 1});
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 1, 'B'), 0);
    const int i = 0, j = 1;
    const double q = -4;
    ASSERT_EQ(ZLVaddqpterms(m, 1, &i, &j, &q), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVmodel *l = result(m, "linearize");
    ASSERT_NE(l, nullptr);
    ASSERT_EQ(intattr(l, "NumVars"), 3);
    double coef = 0;
    const double expect[3] = {1, -1, -1};
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(ZLVgetcoeff(l, 0, k, &coef), 0);
      EXPECT_EQ(coef, expect[k]) << k;
    }
    EXPECT_EQ(dblarray(l, "Obj", 3), (std::vector<double>{-4, 0, 4}));
    char type = 0;
    ASSERT_EQ(ZLVgetcharattrelement(l, "VType", 2, &type), 0);
    EXPECT_EQ(type, 'B');
  }
  {
    // A square of a continuous variable stays quadratic (y^2 is not y); the product with the
    // binary is linearized.
    ZLVmodel *m = newmodel({0, 0}, {0, 0}, {1, 5});
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
    const int qi[2] = {1, 0}, qj[2] = {1, 1};
    const double qv[2] = {1, -4};
    ASSERT_EQ(ZLVaddqpterms(m, 2, qi, qj, qv), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVmodel *l = result(m, "linearize");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(intattr(l, "NumVars"), 3);
    ASSERT_EQ(intattr(l, "NumQNZs"), 1);
    int n = 0, r = -1, c = -1;
    double v = 0;
    ASSERT_EQ(ZLVgetq(l, &n, &r, &c, &v), 0);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(c, 1);
    EXPECT_EQ(v, 1.0);
  }
  {
    // No binary, or a product factor with a range above 1e10: no model, code 0.
    ZLVmodel *m = newmodel({0, 0}, {0, 0}, {1, 5});
    const int i = 0, j = 1;
    const double q = 1;
    ASSERT_EQ(ZLVaddqpterms(m, 1, &i, &j, &q), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(result(m, "linearize"), nullptr);
    ASSERT_EQ(ZLVsetcharattrelement(m, "VType", 0, 'B'), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "LB", 1, -1e11), 0);
    ASSERT_EQ(ZLVsetdblattrelement(m, "UB", 1, 1e11), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    EXPECT_EQ(result(m, "linearize"), nullptr);
  }
}

// The converted piecewise-linear model solves to the hand optimum of the piecewise-linear
// objective: convex terms as an LP of pieces, non-convex ones (concave, with a jump) as a MIP.
TEST_F(ResultModelTest, ConvertedPiecewiseLinearModels) {
  struct fixture {
    const char *what;
    int sense;
    std::vector<double> px, py;  // points of x's term
    double xub;
    char rowsense;
    double rhs;  // the row x + y (rowsense) rhs, y in [0, 10] costing ycost
    double ycost;
    double optimum;
    int binaries;
  };
  const fixture cases[] = {
      // Slopes -3, 0, 2: x = 3 (f = 1) and y = 2.
      {"convex", 1, {0, 1, 3, 4}, {4, 1, 1, 3}, 4, '>', 5, 1, 3, 0},
      {"convex, max", -1, {0, 1, 3, 4}, {-4, -1, -1, -3}, 4, '>', 5, -1, -3, 0},
      // Slopes 2, 0.5 with x + y >= 1 and y dear: x = 1, f(1) = 2.
      {"concave", 1, {0, 2, 4}, {0, 4, 5}, 4, '>', 1, 100, 2, 1},
      {"concave, max", -1, {0, 2, 4}, {0, -4, -5}, 4, '>', 1, -100, -2, 1},
      // 0 to 1 along x, a jump to 3 at 1, then slope 0.5: x + y >= 1.5, y costs 100: 3.25.
      {"jump", 1, {0, 1, 1, 2}, {0, 1, 3, 3.5}, 2, '>', 1.5, 100, 3.25, -1},
      // Below the jump: x + y >= 0.5 gives 0.5.
      {"below the jump", 1, {0, 1, 1, 2}, {0, 1, 3, 3.5}, 2, '>', 0.5, 100, 0.5, -1},
      // No finite value between 1 and 3 (a vertical segment): x + y >= 1.5 with y dear jumps
      // to x = 3, f = 2; x + y >= 0.5 stays left of it.
      {"vertical", 1, {0, 1, 2, 3, 4}, {0, 1, 1e30, 2, 3}, 4, '>', 1.5, 100, 2, -1},
      {"vertical, max", -1, {0, 1, 2, 3, 4}, {0, -1, -1e30, -2, -3}, 4, '>', 1.5, -100, -2, -1},
      {"left of the vertical", 1, {0, 1, 2, 3, 4}, {0, 1, 1e30, 2, 3}, 4, '>', 0.5, 100, 0.5, -1},
      // f infinite on [0, 1): x is at least 1, f(1) = 2.
      {"vertical first", 1, {0, 1, 1, 3}, {1e30, 1e30, 2, 3}, 3, '>', 0.5, 100, 2, -1},
      // f infinite from 1 up to the last point (4, 5): x = 4.
      {"vertical up to the last point", 1, {0, 1, 3, 4}, {0, 1, 1e30, 5}, 4, '>', 1.5, 100, 5, -1},
      // A first piece of 2e6 (measured below its end) and slope 0.1 after it: x = 2.5e6.
      {"long first piece", 1, {0, 2e6, 3e6}, {0, 2e6, 2.1e6}, 3e6, '>', 2.5e6, 100, 2.05e6, -1},
      // A second piece of 1.5e6: x = 1e6, f = 2 + 0.5 (1e6 - 1).
      {"long piece", 1, {0, 1, 1.5e6 + 1}, {0, 2, 2 + 0.75e6}, 1.5e6 + 1, '>', 1e6, 100, 500001.5, -1},
      // A piece of 2e8 and one after it. A small x must not have to fill the long piece; a
      // large one pays 2 + 0.5 * 2e8 + 0.1 * 0.5.
      {"huge piece, small x", 1, {0, 1, 2e8 + 1, 2e8 + 2}, {0, 2, 2 + 1e8, 2 + 1e8 + 0.1}, 2e8 + 2,
       '>', 0.5, 100, 1, -1},
      {"long first piece, max", -1, {0, 2e6, 3e6}, {0, -2e6, -2.1e6}, 3e6, '>', 2.5e6, -100, -2.05e6, -1},
      {"huge piece, small x, max", -1, {0, 1, 2e8 + 1, 2e8 + 2}, {0, -2, -2 - 1e8, -2 - 1e8 - 0.1},
       2e8 + 2, '>', 0.5, -100, -1, -1},
      {"huge piece, beyond it", 1, {0, 1, 2e8 + 1, 2e8 + 2}, {0, 2, 2 + 1e8, 2 + 1e8 + 0.1},
       2e8 + 2, '>', 2e8 + 1.5, 100, 100000002.05, -1},
  };
  for (const fixture &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = newmodel({0, c.ycost}, {0, 0}, {c.xub, 10}, c.sense);
    row(m, {0, 1}, {1, 1}, c.rowsense, c.rhs);
    ASSERT_EQ(ZLVsetpwlobj(m, 0, static_cast<int>(c.px.size()), c.px.data(), c.py.data()), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVmodel *l = result(m, "convertpw");
    ASSERT_NE(l, nullptr);
    const int n = intattr(l, "NumVars");
    const std::vector<char> types = [&] {
      std::vector<char> t(static_cast<size_t>(n));
      EXPECT_EQ(ZLVgetcharattrarray(l, "VType", 0, n, t.data()), 0);
      return t;
    }();
    const int binaries = static_cast<int>(std::count(types.begin(), types.end(), 'B'));
    if (c.binaries >= 0) {
      // The row, the link of x to its pieces, and per binary the rows that order the pieces.
      EXPECT_EQ(binaries, c.binaries);
      EXPECT_EQ(intattr(l, "NumConstrs"), 2 + 2 * binaries);
      EXPECT_EQ(n, 2 + static_cast<int>(c.px.size()) - 1 + binaries);
    } else {
      EXPECT_GE(binaries, 1);
    }
    ZLVsetintparam(ZLVgetenv(l), "OutputFlag", 0);
    ZLVsetdblparam(ZLVgetenv(l), "MIPGap", 0);
    ASSERT_EQ(solve(l), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(l, "ObjVal"), c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum)));
    // Long pieces are tied to their binaries without coefficients of their length.
    int nz = 0;
    const int rows = intattr(l, "NumConstrs");
    ASSERT_EQ(ZLVgetconstrs(l, &nz, nullptr, nullptr, nullptr, 0, rows), 0);
    std::vector<int> beg(static_cast<size_t>(rows) + 1), ind(static_cast<size_t>(std::max(nz, 1)));
    std::vector<double> val(static_cast<size_t>(std::max(nz, 1)));
    ASSERT_EQ(ZLVgetconstrs(l, &nz, beg.data(), ind.data(), val.data(), 0, rows), 0);
    double biggest = 0;
    for (int k = 0; k < nz; ++k) biggest = std::max(biggest, std::fabs(val[static_cast<size_t>(k)]));
    EXPECT_LT(biggest, 1e6);
    // The original's optimize (which converts the presolved terms) gives the same optimum.
    ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0);
    ZLVsetdblparam(ZLVgetenv(m), "MIPGap", 0);
    ASSERT_EQ(solve(m), ZLV_OPTIMAL);
    EXPECT_NEAR(dblattr(m, "ObjVal"), c.optimum, 1e-6 * std::max(1.0, std::fabs(c.optimum)));
  }
  // A first piece that reaches down to a free lower bound (measured below its end, unbounded):
  // f(x) = -x for x <= 0, slope -5 after; x <= -3e6 gives 3e6, x <= 0.5 gives -2.5.
  for (const double rhs : {-3e6, 0.5}) {
    SCOPED_TRACE(rhs);
    ZLVmodel *m = newmodel({0}, {-1e100}, {1});
    row(m, {0}, {1}, '<', rhs);
    const double px[3] = {-1e7, 0, 1}, py[3] = {1e7, 0, -5};
    ASSERT_EQ(ZLVsetpwlobj(m, 0, 3, px, py), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    ZLVmodel *l = result(m, "convertpw");
    ASSERT_NE(l, nullptr);
    ZLVsetintparam(ZLVgetenv(l), "OutputFlag", 0);
    ZLVsetdblparam(ZLVgetenv(l), "MIPGap", 0);
    ASSERT_EQ(solve(l), ZLV_OPTIMAL);
    const double expected = rhs < 0 ? 3e6 : -2.5;
    EXPECT_NEAR(dblattr(l, "ObjVal"), expected, 1e-6 * std::max(1.0, std::fabs(expected)));
  }
  // Without a piecewise-linear term: no model.
  ZLVmodel *plain = newmodel({1, 1}, {0, 0}, {1, 1});
  EXPECT_EQ(result(plain, "convertpw"), nullptr);
}

// Every derived model written as an MPS file and read back has the same data.
TEST_F(ResultModelTest, DerivedModelsRoundTripThroughFiles) {
  ZLVmodel *m = newmodel({5, 4, 3}, {0, 0, 0}, {1, 1, 1}, -1);
  for (int j = 0; j < 3; ++j) ASSERT_EQ(ZLVsetcharattrelement(m, "VType", j, 'B'), 0);
  row(m, {0, 1, 2}, {2, 3, 1}, '<', 5);
  row(m, {0, 2}, {1, 1}, '>', 1);
  ASSERT_EQ(solve(m), ZLV_OPTIMAL);
  ZLVmodel *lp = newmodel({1, 2}, {0, 1}, {4, 1e100});
  row(lp, {0, 1}, {1, 1}, '>', 2);
  ASSERT_EQ(ZLVupdatemodel(lp), 0);
  // A non-convex piecewise-linear term with a long piece: its converted model holds SOS pairs.
  ZLVmodel *pw = newmodel({0, 1}, {0, 0}, {1.5e6 + 1, 10});
  row(pw, {0, 1}, {1, 1}, '>', 5);
  const double px[3] = {0, 1, 1.5e6 + 1}, py[3] = {0, 2, 2 + 0.75e6};
  ASSERT_EQ(ZLVsetpwlobj(pw, 0, 3, px, py), 0);
  ASSERT_EQ(ZLVupdatemodel(pw), 0);
  const std::pair<ZLVmodel *, const char *> cases[] = {
      {m, "copy"},        {m, "copy2"}, {m, "relax"},    {m, "fixed"},
      {m, "feasibility"}, {lp, "dual"}, {lp, "presolve"}, {pw, "convertpw"}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.second);
    ZLVmodel *derived = result(c.first, c.second);
    ASSERT_NE(derived, nullptr);
    const std::string path = ::testing::TempDir() + "derived_" + c.second + ".mps";
    ASSERT_EQ(ZLVwrite(derived, path.c_str()), 0);
    ZLVmodel *back = read(path);
    ASSERT_NE(back, nullptr);
    std::remove(path.c_str());
    const int n = intattr(derived, "NumVars");
    const int rows = intattr(derived, "NumConstrs");
    ASSERT_EQ(intattr(back, "NumVars"), n);
    ASSERT_EQ(intattr(back, "NumConstrs"), rows);
    EXPECT_EQ(intattr(back, "NumNZs"), intattr(derived, "NumNZs"));
    EXPECT_EQ(intattr(back, "ModelSense"), intattr(derived, "ModelSense"));
    for (const char *a : {"Obj", "LB", "UB"}) {
      EXPECT_EQ(dblarray(back, a, n), dblarray(derived, a, n)) << a;
    }
    EXPECT_EQ(dblarray(back, "RHS", rows), dblarray(derived, "RHS", rows));
    EXPECT_EQ(dblattr(back, "ObjCon"), dblattr(derived, "ObjCon"));
    EXPECT_EQ(intattr(back, "NumSOS"), intattr(derived, "NumSOS"));
    if (std::string(c.second) == "convertpw") {
      EXPECT_GT(intattr(back, "NumSOS"), 0);
      std::vector<char> t1(static_cast<size_t>(n)), t2(static_cast<size_t>(n));
      ASSERT_EQ(ZLVgetcharattrarray(derived, "VType", 0, n, t1.data()), 0);
      ASSERT_EQ(ZLVgetcharattrarray(back, "VType", 0, n, t2.data()), 0);
      EXPECT_EQ(t1, t2);
    }
  }
}

// The copy of every Netlib model equals its source: fingerprint, counts and data arrays, also
// after the source was solved (its data then held scaled).
TEST_F(ResultModelTest, NetlibCopiesEqualTheirSources) {
  const std::string dir = modelset("netlib");
  std::vector<std::string> names;
  for (const char *n :
       {"afiro",    "adlittle", "agg",      "bandm",    "beaconfd", "blend",   "boeing1",
        "bore3d",   "brandy",   "capri",    "czprob",   "degen2",   "e226",    "etamacro",
        "fffff800", "finnis",   "forplan",  "gfrd-pnc", "grow7",    "israel",  "kb2",
        "lotfi",    "perold",   "pilot4",   "recipe",   "sc105",    "scagr7",  "scfxm1",
        "scorpion", "sctap1",   "seba",     "share1b",  "shell",    "ship04l", "stair",
        "standata", "standmps", "stocfor1", "tuff",     "vtp-base"}) {
    names.push_back(n);
  }
  int checked = 0;
  for (const std::string &name : names) {
    SCOPED_TRACE(name);
    const std::string path = dir + "/" + name + ".mps.gz";
    ZLVmodel *m = nullptr;
    if (ZLVreadmodel(env, path.c_str(), &m) != 0) continue;
    models.push_back(m);
    ZLVsetintparam(ZLVgetenv(m), "OutputFlag", 0);
    for (int solved = 0; solved < 2; ++solved) {
      if (solved == 1) {
        ZLVsetdblparam(ZLVgetenv(m), "IterationLimit", 50);
        ZLVoptimize(m);
      }
      ZLVmodel *copy = ZLVcopymodel(m);
      ASSERT_NE(copy, nullptr);
      models.push_back(copy);
      EXPECT_EQ(intattr(copy, "Fingerprint"), intattr(m, "Fingerprint"));
      const int n = intattr(m, "NumVars");
      const int rows = intattr(m, "NumConstrs");
      ASSERT_EQ(intattr(copy, "NumVars"), n);
      ASSERT_EQ(intattr(copy, "NumConstrs"), rows);
      EXPECT_EQ(intattr(copy, "NumNZs"), intattr(m, "NumNZs"));
      for (const char *a : {"Obj", "LB", "UB"})
        EXPECT_EQ(dblarray(copy, a, n), dblarray(m, a, n)) << a;
      EXPECT_EQ(dblarray(copy, "RHS", rows), dblarray(m, "RHS", rows));
    }
    ++checked;
  }
  if (checked == 0) GTEST_SKIP() << "no Netlib models";
}

}  // namespace
}  // namespace zelvon::test
