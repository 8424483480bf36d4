// Bounds handed back by presolve on a background job's copy: only a copy of the re-presolve
// kind receives any; every bound handed back holds for every feasible point of the copy (dual
// reductions are off for such a copy), tightens the copy's own bound by more than 1e-6 and is
// finite; bounds that presolve found (a row that forces a column) are among them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "mip/jobs/mipjobs.h"
#include "model/store/mdlrec.h"
#include "preharness.h"
#include "presolve/presolve.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

struct pushed {
  int32_t col;
  char sense;
  double value;
};

struct jobrun {
  int rc = 0;
  int status = -1;
  bool presolved = false;
  std::vector<pushed> bounds;
};

// Presolves the definition as a job copy of the given kind would be (Presolve 2, no dual
// reductions) and returns what reached the job's bound stream.
jobrun presolveasjob(const premodeldef &d, int32_t kind) {
  premodel m(d);
  ZLVmodel *model = m.model();
  ZLVsetintparam(m.env(), "Presolve", 2);
  ZLVsetintparam(m.env(), "DualReductions", 0);
  workctr work;
  workctrinit(&work, 0);
  miprootjob *job = mipjobnew(nullptr, kind, static_cast<int32_t>(d.obj.size()),
                              static_cast<int32_t>(d.rows.size()), &work);
  EXPECT_NE(job, nullptr);
  jobrun r;
  if (job == nullptr) return r;
  job->copy = model;
  model->jobs = job;
  r.rc = prepresolve(model, 1, nullptr, &work, &r.status);
  r.presolved = model->presolved != nullptr;
  const int32_t count = mipjobboundcount(job);
  for (int32_t k = 0; k < count; ++k) {
    const jobbound &b = job->bounds[k];
    r.bounds.push_back(
        {b.lit >= 0 ? b.lit : ~b.lit, b.lit >= 0 ? '>' : '<', b.value});
  }
  model->jobs = nullptr;
  mipjobrelease(nullptr, job);
  return r;
}

// All integer points of the box that satisfy the rows.
std::vector<std::vector<double>> feasiblepoints(const premodeldef &d) {
  const size_t n = d.obj.size();
  std::vector<std::vector<double>> out;
  std::vector<double> x(n);
  for (size_t j = 0; j < n; ++j) x[j] = d.lb[j];
  for (;;) {
    if (violation(d, x, true) <= 1e-9) out.push_back(x);
    size_t j = 0;
    while (j < n && x[j] >= d.ub[j]) {
      x[j] = d.lb[j];
      ++j;
    }
    if (j == n) break;
    x[j] += 1;
  }
  return out;
}

// Every handed-back bound is finite, tightens the model's bound and holds for every point.
void expectvalid(const premodeldef &d, const jobrun &r, const std::string &what) {
  const std::vector<std::vector<double>> points = feasiblepoints(d);
  for (const pushed &b : r.bounds) {
    SCOPED_TRACE(what + ", column " + std::to_string(b.col) + " " + b.sense + " " +
                 std::to_string(b.value));
    ASSERT_GE(b.col, 0);
    ASSERT_LT(b.col, static_cast<int32_t>(d.obj.size()));
    EXPECT_TRUE(std::isfinite(b.value) && std::fabs(b.value) < 1e30);
    if (b.sense == '>') {
      EXPECT_GT(b.value, d.lb[b.col] + 1e-6);
    } else {
      EXPECT_LT(b.value, d.ub[b.col] - 1e-6);
    }
    for (const auto &x : points) {
      if (b.sense == '>') {
        ASSERT_GE(x[b.col], b.value - 1e-9);
      } else {
        ASSERT_LE(x[b.col], b.value + 1e-9);
      }
    }
  }
}

bool has(const jobrun &r, int32_t col, char sense, double value) {
  for (const pushed &b : r.bounds) {
    if (b.col == col && b.sense == sense && std::fabs(b.value - value) <= 1e-9) return true;
  }
  return false;
}

// Six integer columns in [0, 10] with rows that no reduction removes entirely (two dense
// knapsack rows), plus x0 + x1 <= 3 and x1 >= 2 given as a two-column row 2 x1 - x5 >= 4 with
// x5 <= 0: presolve derives x1 >= 2, then x0 <= 1.
premodeldef forcedfixture() {
  premodeldef d;
  d.sense = -1;
  d.obj = {3, 2, 4, 5, 1, 1};
  d.lb = {0, 0, 0, 0, 0, 0};
  d.ub = {10, 10, 10, 10, 10, 0};
  d.types = {'I', 'I', 'I', 'I', 'I', 'I'};
  d.rows = {{1, 1, 0, 0, 0, 0},
            {0, 2, 0, 0, 0, -1},
            {3, 2, 5, 7, 4, 0},
            {2, 5, 3, 2, 6, 0}};
  d.senses = {'<', '>', '<', '<'};
  d.rhs = {3, 4, 29, 31};
  return d;
}

TEST(PrePushBounds, TightenedBoundsReachARepresolveJob) {
  const premodeldef d = forcedfixture();
  const jobrun r = presolveasjob(d, JOB_REPRESOLVE);
  ASSERT_EQ(r.rc, 0);
  ASSERT_EQ(r.status, 0);
  ASSERT_TRUE(r.presolved);
  EXPECT_TRUE(has(r, 1, '>', 2)) << "x1 >= 2 from the second row";
  EXPECT_TRUE(has(r, 0, '<', 1)) << "x0 <= 1 from the first row";
  expectvalid(d, r, "fixture");
}

TEST(PrePushBounds, OtherJobKindsAndPlainModelsReceiveNothing) {
  const premodeldef d = forcedfixture();
  for (int32_t kind : {JOB_PLAIN, JOB_NOCUTS}) {
    const jobrun r = presolveasjob(d, kind);
    ASSERT_EQ(r.rc, 0);
    EXPECT_TRUE(r.presolved);
    EXPECT_TRUE(r.bounds.empty()) << "kind " << kind;
  }
  // Without a job the same presolve runs as ever.
  premodel m(d);
  ZLVsetintparam(m.env(), "Presolve", 2);
  ZLVsetintparam(m.env(), "DualReductions", 0);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  EXPECT_EQ(prepresolve(m.model(), 1, nullptr, &work, &status), 0);
  EXPECT_NE(m.model()->presolved, nullptr);
}

// A model that presolve decides completely (the row fixes both columns) has no presolved
// model: nothing is handed back although both bounds moved.
TEST(PrePushBounds, NothingWithoutAPresolvedModel) {
  premodeldef d;
  d.obj = {1, 1};
  d.lb = {0, 0};
  d.ub = {5, 5};
  d.types = {'I', 'I'};
  d.rows = {{1, 1}};
  d.senses = {'>'};
  d.rhs = {10};
  const jobrun r = presolveasjob(d, JOB_REPRESOLVE);
  ASSERT_EQ(r.rc, 0);
  EXPECT_FALSE(r.presolved);
  EXPECT_TRUE(r.bounds.empty());
}

// Seeded integer models with a planted feasible point; each column sits in some row. Every
// bound handed back holds for every feasible point, and the seeds together hand back some.
TEST(PrePushBounds, RandomModelsHandBackOnlyValidBounds) {
  int total = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3), pick(0, 9), width(0, 3);
    premodeldef d;
    const int n = 5;
    const int m = 4;
    d.sense = seed % 2 == 0 ? 1 : -1;
    std::vector<double> x0(n);
    for (int j = 0; j < n; ++j) {
      x0[j] = pick(rng) % 5 - 2;
      d.lb.push_back(x0[j] - width(rng));
      d.ub.push_back(x0[j] + width(rng));
      d.obj.push_back(coef(rng));
      d.types.push_back('I');
    }
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(n, 0.0);
      for (int j = 0; j < n; ++j) {
        if (pick(rng) < 5 || j % m == i) row[j] = coef(rng);
        if (j % m == i && row[j] == 0) row[j] = 1;
      }
      double act = 0;
      for (int j = 0; j < n; ++j) act += row[j] * x0[j];
      const int s = pick(rng);
      const double slack = width(rng);
      d.rows.push_back(row);
      d.senses.push_back(s < 2 ? '=' : s < 6 ? '<' : '>');
      d.rhs.push_back(s < 2 ? act : s < 6 ? act + slack : act - slack);
    }
    const jobrun r = presolveasjob(d, JOB_REPRESOLVE);
    ASSERT_EQ(r.rc, 0) << "seed " << seed;
    expectvalid(d, r, "seed " + std::to_string(seed));
    total += static_cast<int>(r.bounds.size());
  }
  EXPECT_GE(total, 60);
}

}  // namespace
}  // namespace zelvon::test
