// Integer models with piecewise-linear objective terms, convex and not, solved with presolve on
// and off: the optimum equals the one found by enumerating every integer point, the point
// returned is feasible and its objective (with the terms evaluated at it) is the one reported.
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

// From the working-model tests: an environment whose allocations can be made to fail.
ZLVenv *failingenv();
int64_t counted(ZLVenv *env);
void armfailure(int64_t k);
void disarm();
bool failurehit();

namespace {

// A piecewise-linear term: breakpoints in increasing x, linear beyond the end points.
struct term {
  int col;
  std::vector<double> x, y;
};

double evalterm(const term &t, double v) {
  const size_t n = t.x.size();
  size_t k = 0;
  while (k + 2 < n && v > t.x[k + 1]) ++k;
  const double slope = (t.y[k + 1] - t.y[k]) / (t.x[k + 1] - t.x[k]);
  return t.y[k] + slope * (v - t.x[k]);
}

// A term replaces the linear objective coefficient of its column.
double fullobjective(const premodeldef &d, const std::vector<term> &terms,
                     const std::vector<double> &x) {
  double v = objective(d, x);
  for (const term &t : terms) v += evalterm(t, x[t.col]) - d.obj[t.col] * x[t.col];
  return v;
}

// The best objective over all integer points of the box that satisfy the rows (in the model's
// sense); found false when there is none.
double enumerate(const premodeldef &d, const std::vector<term> &terms, bool *found) {
  const size_t n = d.obj.size();
  std::vector<double> x(d.lb);
  *found = false;
  double best = 0.0;
  for (;;) {
    if (violation(d, x, true) <= 1e-9) {
      const double v = fullobjective(d, terms, x);
      if (!*found || d.sense * v < d.sense * best) best = v;
      *found = true;
    }
    size_t j = 0;
    while (j < n && x[j] >= d.ub[j]) {
      x[j] = d.lb[j];
      ++j;
    }
    if (j == n) break;
    x[j] += 1;
  }
  return best;
}

struct result {
  int rc = 0;
  int status = 0;
  double obj = 0.0;
  std::vector<double> x;
};

result solve(const premodeldef &d, const std::vector<term> &terms, int presolve) {
  premodel m(d);
  for (const term &t : terms) {
    EXPECT_EQ(ZLVsetpwlobj(m.model(), t.col, static_cast<int>(t.x.size()), t.x.data(),
                           t.y.data()),
              0);
  }
  ZLVsetintparam(m.env(), "Presolve", presolve);
  ZLVsetintparam(m.env(), "Threads", 1);
  result r;
  r.rc = ZLVoptimize(m.model());
  ZLVgetintattr(m.model(), "Status", &r.status);
  if (r.status == ZLV_OPTIMAL) {
    ZLVgetdblattr(m.model(), "ObjVal", &r.obj);
    r.x.resize(d.obj.size());
    ZLVgetdblattrarray(m.model(), "X", 0, static_cast<int>(d.obj.size()), r.x.data());
  }
  return r;
}

void expectoptimum(const premodeldef &d, const std::vector<term> &terms, const std::string &what) {
  bool found = false;
  const double best = enumerate(d, terms, &found);
  for (int presolve : {-1, 0, 2}) {
    SCOPED_TRACE(what + ", Presolve " + std::to_string(presolve));
    const result r = solve(d, terms, presolve);
    ASSERT_EQ(r.rc, 0);
    if (!found) {
      EXPECT_TRUE(r.status == ZLV_INFEASIBLE || r.status == ZLV_INF_OR_UNBD) << r.status;
      continue;
    }
    ASSERT_EQ(r.status, ZLV_OPTIMAL);
    EXPECT_NEAR(r.obj, best, 1e-6 * (1 + std::fabs(best)));
    EXPECT_LE(violation(d, r.x, true), 1e-6);
    EXPECT_NEAR(fullobjective(d, terms, r.x), r.obj, 1e-6 * (1 + std::fabs(best)));
  }
}

// x0 + x1 + x2 >= 3.5 has no integer point below 4; x2 pays a convex or a non-convex cost.
TEST(PrePwlMip, HandModelsReachTheirOptimum) {
  premodeldef d;
  d.obj = {1, -1, 0};
  d.lb = {0, 0, 0};
  d.ub = {4, 4, 6};
  d.types = {'I', 'I', 'I'};
  d.rows = {{1, 1, 1}, {1, -1, 0}};
  d.senses = {'>', '<'};
  d.rhs = {3.5, 1};
  const term convex{2, {0, 2, 6}, {4, 0, 8}};
  const term concave{2, {0, 3, 6}, {0, 6, 7}};
  const term bumpy{2, {0, 1, 3, 6}, {2, 0, 5, 1}};
  expectoptimum(d, {convex}, "convex");
  expectoptimum(d, {concave}, "concave");
  expectoptimum(d, {bumpy}, "bumpy");
  d.sense = -1;
  expectoptimum(d, {convex}, "convex, maximised");
  expectoptimum(d, {bumpy}, "bumpy, maximised");
}

// Seeded integer models with one or two random terms (convex or not) over the columns' boxes,
// in two sizes.
TEST(PrePwlMip, RandomModelsMatchEnumeration) {
  const struct {
    int cols, rows;
    uint32_t seeds;
  } sizes[] = {{4, 3, 60}, {6, 5, 30}};
  for (const auto &size : sizes) {
    for (uint32_t seed = 1; seed <= size.seeds; ++seed) {
      std::mt19937 rng(seed + 1000 * static_cast<uint32_t>(size.cols));
      std::uniform_int_distribution<int> coef(-3, 3), pick(0, 9), width(1, 3), val(-4, 6);
      premodeldef d;
      const int n = size.cols;
      d.sense = seed % 3 == 0 ? -1 : 1;
      std::vector<double> x0(n);
      for (int j = 0; j < n; ++j) {
        x0[j] = pick(rng) % 4 - 1;
        d.lb.push_back(x0[j] - width(rng) + 1);
        d.ub.push_back(x0[j] + width(rng));
        d.obj.push_back(coef(rng));
        d.types.push_back('I');
      }
      for (int i = 0; i < size.rows; ++i) {
        std::vector<double> row(n, 0.0);
        double act = 0.0;
        for (int j = 0; j < n; ++j) {
          if (pick(rng) < 5) row[j] = coef(rng);
          act += row[j] * x0[j];
        }
        const int s = pick(rng);
        d.rows.push_back(row);
        d.senses.push_back(s < 2 ? '=' : s < 6 ? '<' : '>');
        d.rhs.push_back(s < 2 ? act : s < 6 ? act + width(rng) - 1 : act - width(rng) + 1);
      }
      std::vector<term> terms;
      const int nterms = 1 + static_cast<int>(seed % 2);
      for (int k = 0; k < nterms; ++k) {
        term t;
        t.col = static_cast<int>((seed + static_cast<uint32_t>(k)) % static_cast<uint32_t>(n));
        const double lo = d.lb[t.col], hi = d.ub[t.col];
        t.x = {lo, lo + std::floor((hi - lo) / 2), hi};
        if (t.x[1] <= t.x[0]) t.x[1] = t.x[0] + 1;
        if (t.x[2] <= t.x[1]) t.x[2] = t.x[1] + 1;
        t.y = {static_cast<double>(val(rng)), static_cast<double>(val(rng)),
               static_cast<double>(val(rng))};
        terms.push_back(t);
      }
      expectoptimum(d, terms,
                    std::to_string(n) + " columns, seed " + std::to_string(seed));
    }
  }
}

// Allocation failure at every allocation of presolve on a background job's copy of an integer
// model with piecewise-linear terms (the conversion of the terms and the bound hand-back
// allocate too): 10001, no presolved model, no transform, no bound handed back, parameters and
// counted memory as before.
TEST(PrePwlMip, AllocationFailureLeavesNothingBehind) {
  ZLVenv *env = failingenv();
  ASSERT_NE(env, nullptr);
  ZLVmodel *model = nullptr;
  std::vector<double> obj = {1, -1, 0}, lb = {0, 0, 0}, ub = {4, 4, 6};
  std::vector<char> types = {'I', 'I', 'I'};
  ASSERT_EQ(ZLVnewmodel(env, &model, "f", 3, obj.data(), lb.data(), ub.data(), types.data(),
                        nullptr),
            0);
  std::vector<int> beg = {0, 3, 5}, ind = {0, 1, 2, 0, 1, 1};
  std::vector<double> val = {1, 1, 1, 1, -1, 1};
  std::vector<char> sense = {'>', '<', '<'};
  std::vector<double> rhs = {3.5, 1, 2};
  ASSERT_EQ(ZLVaddconstrs(model, 3, 6, beg.data(), ind.data(), val.data(), sense.data(),
                          rhs.data(), nullptr),
            0);
  std::vector<double> px = {0, 1, 3, 6}, py = {2, 0, 5, 1};
  ASSERT_EQ(ZLVsetpwlobj(model, 2, 4, px.data(), py.data()), 0);
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "Presolve", 2);
  ZLVsetintparam(menv, "DualReductions", 0);
  auto attempt = [&](int64_t k, int *rc, int32_t *bounds) {
    workctr work;
    workctrinit(&work, 0);
    miprootjob *job = mipjobnew(nullptr, JOB_REPRESOLVE, 3, 3, &work);
    ASSERT_NE(job, nullptr);
    job->copy = model;
    model->jobs = job;
    int status = -1;
    if (k > 0) armfailure(k);
    *rc = prepresolve(model, 1, nullptr, &work, &status);
    disarm();
    *bounds = mipjobboundcount(job);
    model->jobs = nullptr;
    mipjobrelease(nullptr, job);
  };
  // A first run frees what the model kept of earlier solves.
  int rc = 0;
  int32_t bounds = 0;
  attempt(0, &rc, &bounds);
  ASSERT_EQ(rc, 0);
  ASSERT_NE(model->presolved, nullptr);
  EXPECT_GT(model->presolved->data->numvars, 3) << "the terms became columns";
  EXPECT_GT(bounds, 0) << "x1 <= 2 from the third row is handed back";
  mdlfree(&model->presolved);
  pretransfree(menv, &model->pretrans);
  const int64_t before = counted(menv);
  int64_t k = 1;
  for (; k < 1000000; ++k) {
    attempt(k, &rc, &bounds);
    if (!failurehit()) {
      EXPECT_EQ(rc, 0);
      EXPECT_NE(model->pretrans, nullptr);
      break;
    }
    EXPECT_EQ(rc, ZLV_ERROR_OUT_OF_MEMORY) << "allocation " << k;
    EXPECT_EQ(model->presolved, nullptr) << "allocation " << k;
    EXPECT_EQ(model->pretrans, nullptr) << "allocation " << k;
    EXPECT_EQ(bounds, 0) << "allocation " << k;
    int v = 7;
    ZLVgetintparam(menv, "DualReductions", &v);
    EXPECT_EQ(v, 0) << "allocation " << k;
    EXPECT_EQ(counted(menv), before) << "allocation " << k;
  }
  EXPECT_GT(k, 30);
  mdlfree(&model->presolved);
  pretransfree(menv, &model->pretrans);
  EXPECT_EQ(counted(menv), before);
  ZLVfreemodel(model);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
