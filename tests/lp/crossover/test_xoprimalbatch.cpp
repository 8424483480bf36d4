// The primal push with batched basis solves: on chain LPs whose bases have dense inverses (so
// that the solves are large enough to be batched), crossover from interior points with eight
// threads ends at the same basis and values, in as many iterations, as with one thread, at the
// optimum of a dual simplex solve, with small primal and dual residuals, run after run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "logcapture.h"
#include "xoharness.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// m chain columns x_i (+1 in row i, -1 in row i + 1, bounds [0, 1000]) and ny side columns y
// (three positive entries each, bounds [0, 1]) over m equality rows whose right-hand side is
// met by an inner point; random costs. A basis of chain columns has a triangular inverse.
ZLVmodel *chainlp(ZLVenv *env, int m, int ny, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  const int n = m + ny;
  std::vector<double> obj(n), lb(n, 0.0), ub(n);
  std::vector<int> beg, ind;
  std::vector<double> val, x0(n);
  for (int j = 0; j < n; j++) {
    obj[j] = uni(rng) - 0.5;
    ub[j] = j < m ? 1000.0 : 1.0;
    x0[j] = j < m ? 100 + 800 * uni(rng) : 0.2 + 0.6 * uni(rng);
    beg.push_back(static_cast<int>(ind.size()));
    if (j < m) {
      ind.push_back(j);
      val.push_back(1.0);
      if (j + 1 < m) {
        ind.push_back(j + 1);
        val.push_back(-1.0);
      }
    } else {
      std::vector<int> rows;
      while (rows.size() < 3) {
        const int r = static_cast<int>(rng() % m);
        if (std::find(rows.begin(), rows.end(), r) == rows.end()) rows.push_back(r);
      }
      std::sort(rows.begin(), rows.end());
      for (int r : rows) {
        ind.push_back(r);
        val.push_back(0.5 + uni(rng));
      }
    }
  }
  beg.push_back(static_cast<int>(ind.size()));
  std::vector<double> rhs(m, 0.0);
  for (int j = 0; j < n; j++) {
    for (int t = beg[j]; t < beg[j + 1]; t++) rhs[ind[t]] += val[t] * x0[j];
  }
  std::vector<char> sense(m, '=');
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVnewmodel(env, &model, "chain", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
  EXPECT_EQ(ZLVaddconstrs(model, m, 0, nullptr, nullptr, nullptr, sense.data(), rhs.data(),
                          nullptr),
            0);
  EXPECT_EQ(ZLVaddvars(model, n, static_cast<int>(ind.size()), beg.data(), ind.data(), val.data(),
                       obj.data(), lb.data(), ub.data(), nullptr, nullptr),
            0);
  EXPECT_EQ(ZLVupdatemodel(model), 0);
  return model;
}

struct outcome {
  int status = 0;
  double obj = 0;
  double iters = 0;
  std::vector<int> basis;
  std::vector<double> x, pi;
};

outcome crossover(ZLVmodel *model, interiorpoints *pts, const std::vector<double> &x,
                  const std::vector<double> &y, int threads) {
  ZLVsetintparam(ZLVgetenv(model), "Threads", threads);
  outcome o;
  EXPECT_EQ(pts->crossover(x, y), 0);
  o.status = pts->status();
  o.obj = pts->objval();
  ZLVgetdblattr(model, "IterCount", &o.iters);
  const int n = pts->n(), m = pts->m();
  o.basis.assign(n + m, -9);
  o.x.assign(n, 0.0);
  o.pi.assign(m, 0.0);
  EXPECT_EQ(ZLVgetintattrarray(model, "VBasis", 0, n, o.basis.data()), 0);
  EXPECT_EQ(ZLVgetintattrarray(model, "CBasis", 0, m, o.basis.data() + n), 0);
  EXPECT_EQ(ZLVgetdblattrarray(model, "X", 0, n, o.x.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(model, "Pi", 0, m, o.pi.data()), 0);
  ZLVsetintparam(ZLVgetenv(model), "Threads", 0);
  return o;
}

// Largest violation of A x = b, of the bounds and of the reduced-cost signs.
double kktresidual(ZLVmodel *model, const outcome &o) {
  int n = 0, m = 0, nz = 0, count = 0;
  ZLVgetintattr(model, "NumVars", &n);
  ZLVgetintattr(model, "NumConstrs", &m);
  ZLVgetintattr(model, "NumNZs", &nz);
  std::vector<int> beg(n + 1), ind(nz + 1);
  std::vector<double> val(nz + 1), obj(n), lb(n), ub(n), rhs(m);
  ZLVgetvars(model, &count, beg.data(), ind.data(), val.data(), 0, n);
  beg[n] = count;
  ZLVgetdblattrarray(model, "Obj", 0, n, obj.data());
  ZLVgetdblattrarray(model, "LB", 0, n, lb.data());
  ZLVgetdblattrarray(model, "UB", 0, n, ub.data());
  ZLVgetdblattrarray(model, "RHS", 0, m, rhs.data());
  std::vector<double> act(m, 0.0);
  double worst = 0;
  for (int j = 0; j < n; j++) {
    double d = obj[j];
    for (int t = beg[j]; t < beg[j + 1]; t++) {
      act[ind[t]] += val[t] * o.x[j];
      d -= val[t] * o.pi[ind[t]];
    }
    worst = std::max({worst, lb[j] - o.x[j], o.x[j] - ub[j]});
    // Minimisation: d >= 0 unless at the upper bound, d <= 0 unless at the lower bound.
    if (o.x[j] > lb[j] + 1e-7) worst = std::max(worst, d);
    if (o.x[j] < ub[j] - 1e-7) worst = std::max(worst, -d);
  }
  for (int i = 0; i < m; i++) worst = std::max(worst, std::fabs(act[i] - rhs[i]));
  return worst;
}

TEST(ThreadsCrossoverBatch, EightThreadsEndAtTheBasisAndValuesOfOne) {
  quietenv qenv;
  struct row {
    int m, ny;
    unsigned seed;
    double theta;
    int k;
  };
  const row cases[] = {{900, 500, 11, 0.3, 3}, {1200, 700, 12, 0.5, 5}, {700, 400, 13, 1e-6, 3}};
  for (const row &c : cases) {
    ZLVmodel *model = chainlp(qenv.get(), c.m, c.ny, c.seed);
    ASSERT_NE(model, nullptr);
    ZLVenv *env = ZLVgetenv(model);
    ZLVsetintparam(env, "OutputFlag", 0);
    ZLVsetintparam(env, "Threads", 1);
    interiorpoints pts(model);
    std::vector<double> x, y;
    double optobj = 0;
    ASSERT_TRUE(pts.point(c.theta, c.k, &x, &y, &optobj)) << c.m;
    const outcome one = crossover(model, &pts, x, y, 1);
    ASSERT_EQ(one.status, ZLV_OPTIMAL) << c.m;
    EXPECT_NEAR(one.obj, optobj, 1e-7 * (1 + std::fabs(optobj))) << c.m;
    EXPECT_LT(kktresidual(model, one), 1e-6) << c.m;
    for (int rep = 0; rep < 3; rep++) {
      const outcome eight = crossover(model, &pts, x, y, 8);
      ASSERT_EQ(eight.status, ZLV_OPTIMAL) << c.m;
      EXPECT_EQ(eight.basis, one.basis) << c.m << " run " << rep;
      EXPECT_EQ(eight.iters, one.iters) << c.m << " run " << rep;
      double dx = 0;
      for (size_t j = 0; j < one.x.size(); j++) dx = std::max(dx, std::fabs(eight.x[j] - one.x[j]));
      EXPECT_LT(dx, 1e-9) << c.m << " run " << rep;
      EXPECT_NEAR(eight.obj, one.obj, 1e-9 * (1 + std::fabs(one.obj))) << c.m;
      EXPECT_LT(kktresidual(model, eight), 1e-6) << c.m;
    }
    ZLVfreemodel(model);
  }
}

}  // namespace
}  // namespace zelvon::test
