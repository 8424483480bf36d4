// LP symmetry reduction with orbits given by the test or found by the detection: the reduced
// model of k identical columns, start vectors into it and its solution back, the 6x6 assignment
// solved as one column and two rows (one of each when detected) and turned into a permutation
// by crossover, the models the reduction does not apply to, and orbits whose reduced LP is not
// the model's (rows with different right-hand sides, columns that failed the exact check),
// which are used only when a basis step follows.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "logcapture.h"
#include "lp/driver/lpsymred.h"
#include "model/store/mdldata.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

class LpSymRedTest : public ::testing::Test {
 protected:
  quietenv qenv;
  ZLVmodel *model = nullptr;
  logrec log;

  void SetUp() override { ASSERT_EQ(ZLVsetlogcallbackfuncenv(qenv.get(), logcollect, &log), 0); }
  void TearDown() override { ZLVfreemodel(model); }

  ZLVenv *menv() const { return ZLVgetenv(model); }

  int install(const std::vector<int32_t> &colmap, const std::vector<int32_t> &rowmap) {
    workctr wc{};
    workctrinit(&wc, 0);
    int32_t nc = 0, nr = 0;
    for (int32_t c : colmap) nc = std::max(nc, c + 1);
    for (int32_t r : rowmap) nr = std::max(nr, r + 1);
    return lpsymredinstall(model, nc, colmap.data(), nr, rowmap.data(), &wc);
  }

  std::vector<double> get(const char *attr, int count) {
    std::vector<double> v(static_cast<size_t>(count));
    EXPECT_EQ(ZLVgetdblattrarray(model, attr, 0, count, v.data()), 0) << attr;
    return v;
  }

  // min 2 (x0 + x1 + x2) + 3 y, r0: x0 + x1 + x2 + y >= 6, r1: x0 + x1 + x2 <= 3 (its own
  // orbit); x in [0, 1], y in [0, 10]. Optimum x = 1, y = 3, objective 15.
  void threecolumns() {
    double obj[] = {2, 2, 2, 3};
    double lb[] = {0, 0, 0, 0};
    double ub[] = {1, 1, 1, 10};
    ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "k", 4, obj, lb, ub, nullptr, nullptr), 0);
    int i0[] = {0, 1, 2, 3}, i1[] = {0, 1, 2};
    double v0[] = {1, 1, 1, 1}, v1[] = {1, 1, 1};
    ASSERT_EQ(ZLVaddconstr(model, 4, i0, v0, '>', 6, nullptr), 0);
    ASSERT_EQ(ZLVaddconstr(model, 3, i1, v1, '<', 3, nullptr), 0);
    ASSERT_EQ(ZLVupdatemodel(model), 0);
  }

  // The n x n assignment with every cost 1: rows 0..n-1 one per i, rows n..2n-1 one per j.
  void assignment(int n) {
    std::vector<double> obj(n * n, 1.0), lb(n * n, 0.0), ub(n * n, 1.0);
    ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "a", n * n, obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
    std::vector<double> ones(n, 1.0);
    for (int i = 0; i < n; i++) {
      std::vector<int> ind(n);
      for (int j = 0; j < n; j++) ind[j] = i * n + j;
      ASSERT_EQ(ZLVaddconstr(model, n, ind.data(), ones.data(), '=', 1, nullptr), 0);
    }
    for (int j = 0; j < n; j++) {
      std::vector<int> ind(n);
      for (int i = 0; i < n; i++) ind[i] = i * n + j;
      ASSERT_EQ(ZLVaddconstr(model, n, ind.data(), ones.data(), '=', 1, nullptr), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(model), 0);
  }

  int status() {
    int s = 0;
    ZLVgetintattr(model, "Status", &s);
    return s;
  }
  double objval() {
    double v = 0;
    ZLVgetdblattr(model, "ObjVal", &v);
    return v;
  }
};

TEST_F(LpSymRedTest, IdenticalColumnsBecomeOne) {
  threecolumns();
  ASSERT_EQ(install({0, 0, 0, 1}, {0, 1}), 0);
  ASSERT_NE(model->symmodel, nullptr);
  const mdldata *r = model->symmodel->data;
  ASSERT_EQ(r->numvars, 2);
  ASSERT_EQ(r->numconstrs, 2);
  // Orbit size times the cost; bounds of the first column.
  EXPECT_DOUBLE_EQ(r->obj[0], 6.0);
  EXPECT_DOUBLE_EQ(r->obj[1], 3.0);
  EXPECT_DOUBLE_EQ(r->ub[0], 1.0);
  EXPECT_DOUBLE_EQ(r->ub[1], 10.0);
  // The coefficients of the orbit's first row summed per column orbit: 3 for the x orbit.
  double a00 = 0, a10 = 0;
  for (int64_t t = r->vbeg[0]; t < r->vbeg[0] + r->vlen[0]; t++) {
    if (r->vind[t] == 0) a00 = r->vval[t];
    if (r->vind[t] == 1) a10 = r->vval[t];
  }
  // The '>' row is held negated in the internal form, and the reduced row copies that form.
  EXPECT_DOUBLE_EQ(std::fabs(a00), 3.0);
  EXPECT_DOUBLE_EQ(a10, 3.0);
  EXPECT_EQ(r->sense[0], '<');
  lpsymredfree(model);
  EXPECT_EQ(model->symmodel, nullptr);
  EXPECT_EQ(model->symcolmap, nullptr);
}

TEST_F(LpSymRedTest, StartVectorsAveragedAndSummed) {
  threecolumns();
  double x[] = {0.0, 0.5, 1.0, 4.0};
  double y[] = {1.5, -0.5};
  ASSERT_EQ(ZLVsetdblattrarray(model, "PStart", 0, 4, x), 0);
  ASSERT_EQ(ZLVsetdblattrarray(model, "DStart", 0, 2, y), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(install({0, 0, 1, 2}, {0, 0}), 0);
  ASSERT_EQ(lpsymredcrushstart(model), 0);
  ZLVmodel *reduced = model->symmodel;
  std::vector<double> px(3), dy(1);
  ASSERT_EQ(ZLVgetdblattrarray(reduced, "PStart", 0, 3, px.data()), 0);
  ASSERT_EQ(ZLVgetdblattrarray(reduced, "DStart", 0, 1, dy.data()), 0);
  EXPECT_DOUBLE_EQ(px[0], 0.25);  // the mean of 0 and 0.5
  EXPECT_DOUBLE_EQ(px[1], 1.0);
  EXPECT_DOUBLE_EQ(px[2], 4.0);
  EXPECT_DOUBLE_EQ(dy[0], 1.0);  // the sum of 1.5 and -0.5
  EXPECT_TRUE(log.startswith("LP warm-start: symmetry aggregate start vectors"));
}

// Without a basis step (SolutionTarget 1) the mapped symmetric point is the answer: x and the
// objective of the optimum, reduced costs and row duals divided by the orbit sizes.
TEST_F(LpSymRedTest, MappedSolutionWithoutBasis) {
  threecolumns();
  ASSERT_EQ(install({0, 0, 0, 1}, {0, 1}), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "SolutionTarget", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  log.lines.clear();
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(status(), ZLV_OPTIMAL);
  EXPECT_FALSE(log.startswith("Use crossover to convert LP symmetric solution"));
  EXPECT_NEAR(objval(), 15.0, 1e-9);
  const std::vector<double> x = get("X", 4), rc = get("RC", 4), pi = get("Pi", 2);
  for (int j = 0; j < 3; j++) EXPECT_NEAR(x[j], 1.0, 1e-9) << j;
  EXPECT_NEAR(x[3], 3.0, 1e-9);
  // The full duals: pi0 = 3 (y is basic), rc_x = 2 - 3 = -1 each; pi1 = 0.
  EXPECT_NEAR(pi[0], 3.0, 1e-9);
  EXPECT_NEAR(pi[1], 0.0, 1e-9);
  for (int j = 0; j < 3; j++) EXPECT_NEAR(rc[j], -1.0, 1e-9) << j;
  EXPECT_NEAR(rc[3], 0.0, 1e-9);
  EXPECT_EQ(model->symmodel, nullptr);
  EXPECT_EQ(model->symcolmap, nullptr);
}

// The 6x6 assignment: one column and two rows, x = 1/6 mapped back, crossover makes a
// permutation of objective 6.
TEST_F(LpSymRedTest, AssignmentCrossesOverToPermutation) {
  const int n = 6;
  assignment(n);
  std::vector<int32_t> colmap(n * n, 0), rowmap(2 * n, 0);
  for (int i = n; i < 2 * n; i++) rowmap[i] = 1;
  ASSERT_EQ(install(colmap, rowmap), 0);
  ASSERT_NE(model->symmodel, nullptr);
  EXPECT_EQ(model->symmodel->data->numvars, 1);
  EXPECT_EQ(model->symmodel->data->numconstrs, 2);
  EXPECT_DOUBLE_EQ(model->symmodel->data->obj[0], 36.0);
  for (const char *presolve : {"0", "-1"}) {
    SCOPED_TRACE(presolve);
    ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", std::stoi(presolve)), 0);
    ASSERT_EQ(ZLVreset(model, 0), 0);
    ASSERT_EQ(install(colmap, rowmap), 0);
    log.lines.clear();
    ASSERT_EQ(ZLVoptimize(model), 0);
    ASSERT_EQ(status(), ZLV_OPTIMAL);
    EXPECT_NEAR(objval(), 6.0, 1e-9);
    EXPECT_TRUE(log.startswith("Use crossover to convert LP symmetric solution to basic solution"));
    const std::vector<double> x = get("X", n * n);
    std::vector<double> rowsum(n, 0.0), colsum(n, 0.0);
    for (int i = 0; i < n; i++) {
      for (int j = 0; j < n; j++) {
        const double v = x[i * n + j];
        EXPECT_TRUE(std::fabs(v) < 1e-9 || std::fabs(v - 1) < 1e-9) << i << " " << j << " " << v;
        rowsum[i] += v;
        colsum[j] += v;
      }
    }
    for (int k = 0; k < n; k++) {
      EXPECT_NEAR(rowsum[k], 1.0, 1e-9);
      EXPECT_NEAR(colsum[k], 1.0, 1e-9);
    }
    std::vector<int> vb(n * n);
    EXPECT_EQ(ZLVgetintattrarray(model, "VBasis", 0, n * n, vb.data()), 0);
    EXPECT_EQ(model->symmodel, nullptr);
  }
}

// Columns with only an upper bound: the mapped values in the user's orientation.
TEST_F(LpSymRedTest, UpperBoundedColumnsMapBack) {
  double obj[] = {1, 1}, lb[] = {-ZLV_INFINITY, -ZLV_INFINITY}, ub[] = {0, 0};
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "n", 2, obj, lb, ub, nullptr, nullptr), 0);
  int i0[] = {0, 1};
  double v0[] = {1, 1};
  ASSERT_EQ(ZLVaddconstr(model, 2, i0, v0, '>', -4, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "SolutionTarget", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(install({0, 0}, {0}), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(status(), ZLV_OPTIMAL);
  EXPECT_NEAR(objval(), -4.0, 1e-9);
  const std::vector<double> x = get("X", 2), pi = get("Pi", 1), rc = get("RC", 2);
  EXPECT_NEAR(x[0], -2.0, 1e-9);
  EXPECT_NEAR(x[1], -2.0, 1e-9);
  EXPECT_NEAR(pi[0], 1.0, 1e-9);
  EXPECT_NEAR(rc[0], 0.0, 1e-9);
}

// The orbit of all 36 assignment columns at 1/6: its sub-LP keeps every row sum and moves the
// members to bounds (a permutation).
TEST_F(LpSymRedTest, SparsifyMovesOrbitToBounds) {
  const int n = 6;
  assignment(n);
  std::vector<int32_t> colmap(n * n, 0), rowmap(2 * n, 0);
  for (int i = n; i < 2 * n; i++) rowmap[i] = 1;
  ASSERT_EQ(install(colmap, rowmap), 0);
  std::vector<double> x(n * n, 1.0 / n);
  const double csize[] = {36.0};
  workctr wc{};
  workctrinit(&wc, 0);
  ASSERT_EQ(lpsymredsparsify(model, csize, x.data(), &wc), 0);
  std::vector<double> rowsum(n, 0.0), colsum(n, 0.0);
  double sum = 0;
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      const double v = x[i * n + j];
      EXPECT_TRUE(std::fabs(v) < 1e-9 || std::fabs(v - 1) < 1e-9) << v;
      rowsum[i] += v;
      colsum[j] += v;
      sum += v;
    }
  }
  EXPECT_NEAR(sum, 6.0, 1e-9);
  for (int k = 0; k < n; k++) {
    EXPECT_NEAR(rowsum[k], 1.0, 1e-9);
    EXPECT_NEAR(colsum[k], 1.0, 1e-9);
  }
  // An orbit whose value sits at a bound is left alone.
  std::vector<double> zero(n * n, 0.0);
  ASSERT_EQ(lpsymredsparsify(model, csize, zero.data(), &wc), 0);
  for (double v : zero) EXPECT_EQ(v, 0.0);
}

// Through the driver with ZELV_PAR_SYMMSPARSE 2: crossover starts from the sparsified point.
TEST_F(LpSymRedTest, SparsifiedAssignmentThroughOptimize) {
  const int n = 6;
  assignment(n);
  std::vector<int32_t> colmap(n * n, 0), rowmap(2 * n, 0);
  for (int i = n; i < 2 * n; i++) rowmap[i] = 1;
  ASSERT_EQ(ZLVsetintparam(menv(), "ZELV_PAR_SYMMSPARSE", 2), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(install(colmap, rowmap), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(status(), ZLV_OPTIMAL);
  EXPECT_NEAR(objval(), 6.0, 1e-9);
  EXPECT_TRUE(log.startswith("Use crossover to convert LP symmetric solution"));
  // No primal push is left when every column already sits at a bound.
  EXPECT_FALSE(log.startswith("      28 PPushes remaining"));
}

// The polish of an interior point of the reduced LP: a vertex on the rows with a non-zero dual.
TEST_F(LpSymRedTest, PolishFindsVertex) {
  threecolumns();
  ASSERT_EQ(install({0, 0, 0, 1}, {0, 1}), 0);
  ZLVmodel *reduced = model->symmodel;
  double x[] = {0.9, 3.3}, slack[] = {0.0, 0.3};
  const double pi[] = {3.0, 0.0};
  workctr wc{};
  workctrinit(&wc, 0);
  ASSERT_EQ(lpsymredpolish(reduced, x, slack, pi, &wc), 0);
  // 3a + y = 6 held as an equality, and a at one of its bounds.
  EXPECT_NEAR(3 * x[0] + x[1], 6.0, 1e-9);
  EXPECT_TRUE(std::fabs(x[0]) < 1e-9 || std::fabs(x[0] - 1) < 1e-9 || std::fabs(x[1]) < 1e-9 ||
              std::fabs(x[1] - 10) < 1e-9)
      << x[0] << " " << x[1];
}

TEST_F(LpSymRedTest, ModelsWithoutReduction) {
  auto fresh = [this]() {
    ZLVfreemodel(model);
    model = nullptr;
    threecolumns();
  };
  const std::vector<int32_t> colmap{0, 0, 0, 1}, rowmap{0, 1};
  fresh();
  ASSERT_EQ(install(colmap, rowmap), 0);
  EXPECT_NE(model->symmodel, nullptr);
  // SOS constraint.
  fresh();
  int type = 1, beg = 0, ind[] = {0, 1};
  double weight[] = {1, 2};
  ASSERT_EQ(ZLVaddsos(model, 1, 2, &type, &beg, ind, weight), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(install(colmap, rowmap), 0);
  EXPECT_EQ(model->symmodel, nullptr);
  // General constraint.
  fresh();
  int args[] = {0, 1};
  ASSERT_EQ(ZLVaddgenconstrMax(model, nullptr, 3, 2, args, 0.0), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(install(colmap, rowmap), 0);
  EXPECT_EQ(model->symmodel, nullptr);
  // Quadratic objective (off the diagonal).
  fresh();
  int qr[] = {0}, qc[] = {1};
  double qv[] = {1.0};
  ASSERT_EQ(ZLVaddqpterms(model, 1, qr, qc, qv), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(install(colmap, rowmap), 0);
  EXPECT_EQ(model->symmodel, nullptr);
  // Quadratic constraint.
  fresh();
  int li[] = {3};
  double lv[] = {1.0};
  ASSERT_EQ(ZLVaddqconstr(model, 1, li, lv, 1, qr, qr, qv, '<', 20, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(install(colmap, rowmap), 0);
  EXPECT_EQ(model->symmodel, nullptr);
  // The reduction switched off.
  fresh();
  ASSERT_EQ(ZLVsetintparam(menv(), "ZELV_PAR_PRESYMMPASSES", 0), 0);
  ASSERT_EQ(install(colmap, rowmap), 0);
  EXPECT_EQ(model->symmodel, nullptr);
}

// Rows of one orbit with different right-hand sides: the reduced LP (largest rhs) is not the
// model's. With no basis step to follow, its point is not taken and the model is solved
// itself; with crossover the basis step reaches the model's optimum.
//   min -x0 - x1, r0: x0 <= 1, r1: x1 <= 2, x in [0, 10]: optimum -3 (the reduced LP says -4).
TEST_F(LpSymRedTest, NonUniformOrbitNeedsBasisStep) {
  double obj[] = {-1, -1}, lb[] = {0, 0}, ub[] = {10, 10};
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "u", 2, obj, lb, ub, nullptr, nullptr), 0);
  int i0[] = {0}, i1[] = {1};
  double one[] = {1};
  ASSERT_EQ(ZLVaddconstr(model, 1, i0, one, '<', 1, nullptr), 0);
  ASSERT_EQ(ZLVaddconstr(model, 1, i1, one, '<', 2, nullptr), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  for (int target : {1, 0}) {
    SCOPED_TRACE(target);
    ASSERT_EQ(ZLVsetintparam(menv(), "SolutionTarget", target), 0);
    ASSERT_EQ(ZLVreset(model, 0), 0);
    ASSERT_EQ(install({0, 0}, {0, 0}), 0);
    ASSERT_TRUE(lpsymrednonuniform(model));
    log.lines.clear();
    ASSERT_EQ(ZLVoptimize(model), 0);
    EXPECT_EQ(log.startswith("Use crossover to convert LP symmetric solution"), target == 0);
    ASSERT_EQ(status(), ZLV_OPTIMAL);
    EXPECT_NEAR(objval(), -3.0, 1e-9);
    const std::vector<double> x = get("X", 2);
    EXPECT_NEAR(x[0], 1.0, 1e-9);
    EXPECT_NEAR(x[1], 2.0, 1e-9);
  }
}

// The orbits found by the detection: the 6x6 assignment becomes one column and one row, and
// crossover turns the mapped point into a permutation of objective 6.
TEST_F(LpSymRedTest, DetectedOrbitsOfTheAssignment) {
  const int n = 6;
  assignment(n);
  ASSERT_EQ(ZLVsetintparam(menv(), "ZELV_PAR_PRESYMMPASSES", 5), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(status(), ZLV_OPTIMAL);
  EXPECT_NEAR(objval(), 6.0, 1e-9);
  EXPECT_TRUE(log.has("Symmetry reduction: created model with 1 rows, 1 columns, and 1 nonzeros\n"));
  EXPECT_TRUE(log.startswith("Use crossover to convert LP symmetric solution to basic solution"));
  const std::vector<double> x = get("X", n * n);
  std::vector<double> rowsum(n, 0.0), colsum(n, 0.0);
  for (int i = 0; i < n; i++) {
    for (int j = 0; j < n; j++) {
      const double v = x[i * n + j];
      EXPECT_TRUE(std::fabs(v) < 1e-9 || std::fabs(v - 1) < 1e-9) << i << " " << j << " " << v;
      rowsum[i] += v;
      colsum[j] += v;
    }
  }
  for (int k = 0; k < n; k++) {
    EXPECT_NEAR(rowsum[k], 1.0, 1e-9);
    EXPECT_NEAR(colsum[k], 1.0, 1e-9);
  }
}

// With a log file, the solve of the reduced model reaches the file as it reaches the console (the
// file used to end at the reduction's line when the reduced model was solved by PDHG).
TEST_F(LpSymRedTest, ReducedSolveIsLoggedToTheLogFile) {
  const std::string path = ::testing::TempDir() + "lpsymred-" + std::to_string(::getpid()) + ".log";
  std::remove(path.c_str());
  assignment(6);
  ASSERT_EQ(ZLVsetintparam(menv(), "ZELV_PAR_PRESYMMPASSES", 5), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Method", 6), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Crossover", 0), 0);
  ASSERT_EQ(ZLVsetstrparam(menv(), "LogFile", path.c_str()), 0);
  ASSERT_EQ(ZLVoptimize(model), 0);
  ASSERT_EQ(status(), ZLV_OPTIMAL);
  ASSERT_EQ(ZLVsetstrparam(menv(), "LogFile", ""), 0);
  std::ifstream in(path);
  ASSERT_TRUE(in.good()) << path;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const size_t reduced = text.find("Symmetry reduction: created model with 1 rows");
  ASSERT_NE(reduced, std::string::npos) << text;
  EXPECT_NE(text.find("Start PDHG", reduced), std::string::npos) << text;
  EXPECT_NE(text.find("Optimal objective", reduced), std::string::npos) << text;
  std::remove(path.c_str());
}

// A refinement stopped after one round (ZELV_PAR_PRESYMMPASSES 1) on the path x0 - ... - x6
// (max the sum with x_i + x_(i+1) <= 1) gives cells whose rows pass the exact check and whose
// columns do not: the reduced LP restricts the model (its optimum -3.5 against the model's -4).
// Without a basis step after the barrier its point is not taken; with crossover, or a simplex
// method, the answer is the model's optimum.
TEST_F(LpSymRedTest, ApproximateOrbitsNeedABasisStep) {
  const int k = 7;
  std::vector<double> obj(k, -1.0), lb(k, 0.0), ub(k, 1.0);
  ASSERT_EQ(ZLVnewmodel(qenv.get(), &model, "p", k, obj.data(), lb.data(), ub.data(), nullptr,
                        nullptr),
            0);
  for (int r = 0; r + 1 < k; r++) {
    int ind[] = {r, r + 1};
    double one[] = {1, 1};
    ASSERT_EQ(ZLVaddconstr(model, 2, ind, one, '<', 1, nullptr), 0);
  }
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "ZELV_PAR_PRESYMMPASSES", 1), 0);
  ASSERT_EQ(ZLVsetintparam(menv(), "Presolve", 0), 0);
  struct row {
    int method, crossover;
  };
  for (const row &r : {row{2, 0}, row{2, -1}, row{1, -1}}) {
    SCOPED_TRACE(r.method * 10 + r.crossover);
    ASSERT_EQ(ZLVsetintparam(menv(), "Method", r.method), 0);
    ASSERT_EQ(ZLVsetintparam(menv(), "Crossover", r.crossover), 0);
    ASSERT_EQ(ZLVreset(model, 0), 0);
    log.lines.clear();
    ASSERT_EQ(ZLVoptimize(model), 0);
    EXPECT_TRUE(log.startswith("Symmetry reduction: created model with 2 rows, 2 columns"));
    ASSERT_EQ(status(), ZLV_OPTIMAL);
    EXPECT_NEAR(objval(), -4.0, 1e-6);
    const std::vector<double> x = get("X", k);
    for (int i = 0; i + 1 < k; i++) EXPECT_LE(x[i] + x[i + 1], 1 + 1e-6) << i;
  }
}

}  // namespace
}  // namespace zelvon::test
