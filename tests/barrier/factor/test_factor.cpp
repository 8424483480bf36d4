// The numeric factorization and its solves: residuals of explicit and normal-equations systems
// at one and several threads, reproducibility, suspension and resumption of panels, the pivot
// rules (dropping, raising, Bunch-Kaufman inertia), the KKT interface and a parallel stress run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "barharness.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "barrier/ordering/ordering.h"
#include "env/params/partable.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {
namespace {

using test::barmodel;
using test::bartriplets;

// The factorization service, with the thread count forced after the symbolic analysis so that
// small matrices still run on several workers.
struct explicitfactor {
  barwork *w = nullptr;
  barfactor *f = nullptr;
  ZLVenv *env = nullptr;
  ~explicitfactor() {
    barfactorfree(env, f);
    barworkfree(env, w);
  }
};

int factorexplicit(ZLVmodel *model, const bartriplets &t, int threads, bool adjust,
                   explicitfactor *out) {
  out->env = model->env;
  int rc = barfactorsym(model, &out->w, &out->f, adjust ? 1 : 0, static_cast<int64_t>(t.val.size()),
                        t.row.data(), t.col.data(), t.val.data(), nullptr);
  if (rc != 0 || out->f == nullptr) return rc;
  barfactor *f = out->f;
  if (f->nthreads != threads) {
    f->nthreads = threads;
    rc = bartasklist(model->env, f, threads);
    if (rc == 0) rc = barthreadsetup(model, out->w, f, nullptr);
    if (rc == 0 && f->diagadj != nullptr) std::fill(f->diagadj, f->diagadj + f->dim, 0.0);
    if (rc == 0) rc = barfactornum(model, nullptr, f, nullptr);
  }
  return rc;
}

// Solves the explicit system in model numbering.
std::vector<double> solveexplicit(ZLVmodel *model, const explicitfactor &e,
                                  const std::vector<double> &b) {
  const int32_t n = e.f->dim;
  std::vector<double> y(n), x(b.size(), 0.0);
  for (int32_t p = 0; p < n; ++p) y[p] = b[e.w->symmap[p]];
  barldlsolve(model, e.f, y.data(), y.data());
  for (int32_t p = 0; p < n; ++p) x[e.w->symmap[p]] = y[p];
  return x;
}

std::vector<bartriplets> spdtable() {
  std::vector<bartriplets> t;
  t.push_back(test::randomspd(300, 2000, 1));
  t.push_back(test::randomspd(1200, 6000, 2));
  {
    // 2-D Laplacian plus identity.
    const int32_t r = 45;
    bartriplets g;
    g.n = r * r;
    for (int32_t v = 0; v < g.n; ++v) {
      g.add(v, v, 5.0);
      if (v % r + 1 < r) g.add(v, v + 1, -2.0);
      if (v + r < g.n) g.add(v, v + r, -2.0);
    }
    t.push_back(g);
  }
  {
    bartriplets d;
    d.n = 150;
    std::mt19937 rng(4);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    for (int32_t i = 0; i < d.n; ++i) {
      for (int32_t j = i + 1; j < d.n; ++j) d.add(i, j, 0.02 * uni(rng));
      d.add(i, i, 4.0);
    }
    t.push_back(d);
  }
  {
    bartriplets a;
    a.n = 400;
    for (int32_t i = 1; i < a.n; ++i) a.add(0, i, 0.5);
    a.add(0, 0, 400.0);
    for (int32_t i = 1; i < a.n; ++i) a.add(i, i, 1.0);
    t.push_back(a);
  }
  return t;
}

TEST(Factor, ExplicitResidualsAtOneAndEightThreads) {
  for (const bartriplets &t : spdtable()) {
    SCOPED_TRACE(t.n);
    std::mt19937 rng(9);
    std::uniform_real_distribution<double> uni(-1.0, 1.0);
    std::vector<double> b(t.n);
    for (double &v : b) v = uni(rng);
    const std::vector<double> dense = t.dense();
    std::vector<double> sol[2];
    for (int run = 0; run < 2; ++run) {
      const int threads = run == 0 ? 1 : 8;
      barmodel bm(t.n, threads);
      explicitfactor e;
      ASSERT_EQ(factorexplicit(bm.model(), t, threads, false, &e), 0);
      ASSERT_NE(e.f, nullptr);
      ASSERT_EQ(bm.model()->status, ZLV_LOADED);
      sol[run] = solveexplicit(bm.model(), e, b);
      EXPECT_LT(test::relresidual(dense, t.n, sol[run], b), 1e-12);
    }
    for (int32_t i = 0; i < t.n; ++i)
      EXPECT_NEAR(sol[0][i], sol[1][i], 1e-12 * (1 + std::fabs(sol[0][i])));
  }
}

TEST(Factor, SuspendedPanelResumesToTheSameFactor) {
  // Left-looking updates in a fixed order: waiting and resuming does not change the values.
  const bartriplets t = spdtable()[2];
  barmodel bm(t.n, 8);
  explicitfactor e;
  ASSERT_EQ(factorexplicit(bm.model(), t, 8, false, &e), 0);
  ASSERT_GT(e.f->ntasks, 2);
  const std::vector<double> reference(e.f->pivots, e.f->pivots + e.f->dim);
  // Delay the first leaf panel so that the tasks above it find it unfinished and suspend.
  barpaneldelayhook.column.store(0);
  barpaneldelayhook.micros.store(20000);
  ASSERT_EQ(barfactornum(bm.model(), nullptr, e.f, nullptr), 0);
  barpaneldelayhook.column.store(-1);
  std::vector<double> again(e.f->pivots, e.f->pivots + e.f->dim);
  EXPECT_EQ(again, reference);
}

// The normal equations A Theta A' + S of a random LP model (120 rows and 400 sparse columns; with
// dense columns 1000 rows, the least count at which columns are taken apart, and 3000 sparse
// columns, plus the dense columns of length at least 60), ordered, analysed and factored as the barrier does,
// with the given assembly route of the panels (-1 automatic, 0 accumulator, 1 direct). The
// dense columns are either bordered rows of the factor (with -1/theta on their diagonal) or,
// with productform, folded into the pivots as rank-one modifications. Returns the largest
// relative residual of the solves against the dense reference, and the pivots of the factor.
struct normalcase {
  int threads;
  int route;
  int ndense;
  bool productform;
};

void normalresidual(const normalcase &nc, double *residual, std::vector<double> *pivots) {
  const int32_t m = nc.ndense > 0 ? 1000 : 120, n = nc.ndense > 0 ? 3000 : 400;
  const uint32_t every = nc.ndense > 0 ? 600 : 25;
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  *residual = 1e100;
  barmodel bm(n + nc.ndense, nc.threads);
  ZLVmodel *model = bm.model();
  parsetinternalint(model->env, P_ZELV_PAR_BARDENSETHRESH, nc.ndense > 0 ? 60 : -1);
  for (int32_t i = 0; i < m; ++i) {
    std::vector<int> ind;
    std::vector<double> val;
    for (int32_t j = 0; j < n; ++j) {
      if (rng() % every == 0 || j == i) {
        ind.push_back(j);
        val.push_back(uni(rng));
      }
    }
    for (int32_t d = 0; d < nc.ndense; ++d) {
      if (i / 200 != d) continue;
      ind.push_back(n + d);
      val.push_back(uni(rng));
    }
    ASSERT_EQ(ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(),
                           i % 3 == 0 ? '=' : '<', 1.0, nullptr),
              0);
  }
  ASSERT_EQ(ZLVupdatemodel(model), 0);
  const int32_t cols = n + nc.ndense;
  barwork *w = nullptr;
  ASSERT_EQ(barbuildwork(model, &w), 0);
  for (int32_t j = 0; j < cols + m; ++j) w->btheta[j] = 0.1 + std::fabs(uni(rng));
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowsense[i] == '=') w->btheta[cols + i] = 0.0;
  }
  model->status = ZLV_LOADED;
  ASSERT_EQ(orddensecols(model, w, nullptr), 0);
  ASSERT_EQ(w->ndense, nc.ndense);
  ASSERT_EQ(ordpatternbuild(model, w, nullptr), 0);
  barfactor *f = nullptr;
  ASSERT_EQ(barfactornew(model->env, 0, m + w->ndense, &f), 0);
  f->posblock = m;
  f->augmented = nc.productform ? 1 : 0;
  int64_t nnz = 0;
  double ops = 0;
  ASSERT_EQ(ordcompute(model, w, f, 1, &nnz, &ops, nullptr, nullptr), 0);
  ordpatternfree(model->env, w);
  ASSERT_EQ(barsymbolic(model, w, f, nullptr), 0);
  f->nthreads = nc.threads;
  ASSERT_EQ(bartasklist(model->env, f, nc.threads), 0);
  ASSERT_EQ(barpermuterows(model, w, f->perm), 0);
  ASSERT_EQ(barthreadsetup(model, w, f, nullptr), 0);
  ASSERT_EQ(barfactoralloc(model->env, f), 0);
  barassemblyroute.store(nc.route);
  const int rc = barfactornum(model, w, f, nullptr);
  barassemblyroute.store(-1);
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(model->status, ZLV_LOADED);
  if (nc.productform) {
    // Each dense item's list holds the list before it, sorted, and the columns of L where the
    // item's row has entries.
    for (int32_t d = 0; d < w->ndense; ++d) {
      const std::vector<int32_t> list(f->pfrows + f->pfstart[d], f->pfrows + f->pfstart[d + 1]);
      EXPECT_TRUE(std::is_sorted(list.begin(), list.end()));
      EXPECT_EQ(std::adjacent_find(list.begin(), list.end()), list.end());
      if (d > 0) {
        EXPECT_TRUE(std::includes(list.begin(), list.end(), f->pfrows + f->pfstart[d - 1],
                                  f->pfrows + f->pfstart[d]));
      }
      for (int64_t e = f->itemstart[d]; e < f->itemstart[d + 1]; ++e) {
        const int32_t p = f->itempanel[e];
        for (int32_t j = p; j < p + f->panel[p]; ++j) {
          EXPECT_TRUE(std::binary_search(list.begin(), list.end(), j)) << d << " " << j;
        }
      }
    }
  }
  // Dense reference in factor row order: the sparse columns' products, the row slacks, and the
  // dense columns either in the product (product form) or as bordered rows.
  const int32_t dim = nc.productform ? m : m + w->ndense;
  std::vector<double> dense(static_cast<size_t>(dim) * dim, 0.0);
  auto at = [&](int32_t r, int32_t c) -> double & { return dense[static_cast<size_t>(r) * dim + c]; };
  for (int32_t c = 0; c < cols; ++c) {
    const int32_t item = w->colmark[c];
    for (int64_t p = w->acolbeg[c]; p < w->acolbeg[c + 1]; ++p) {
      if (item >= 0 && !nc.productform) {
        at(w->arowind[p], m + item) += w->aval[p];
        at(m + item, w->arowind[p]) += w->aval[p];
        continue;
      }
      for (int64_t q = w->acolbeg[c]; q < w->acolbeg[c + 1]; ++q) {
        at(w->arowind[p], w->arowind[q]) += w->btheta[c] * w->aval[p] * w->aval[q];
      }
    }
    if (item >= 0 && !nc.productform) at(m + item, m + item) -= 1.0 / w->btheta[c];
  }
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowsense[i] != '=') at(i, i) += w->btheta[cols + i];
  }
  std::vector<double> b(dim), x(f->dim, 0.0);
  for (double &v : b) v = uni(rng);
  if (nc.productform) {
    std::copy(b.begin(), b.end(), x.begin());
    barsolvefwd(model, f, x.data());
    barpfforward(f, x.data());
    for (int32_t i = 0; i < f->dim; ++i) x[i] *= f->invpivots[i];
    for (int32_t i = m; i < f->dim; ++i) x[i] = 0.0;
    barpfbackward(f, x.data());
    barsolvebwd(model, f, x.data());
    x.resize(m);
  } else {
    barldlsolve(model, f, b.data(), x.data());
  }
  *residual = test::relresidual(dense, dim, x, b);
  pivots->assign(f->pivots, f->pivots + f->dim);
  barfactorfree(model->env, f);
  barworkfree(model->env, w);
}

TEST(Factor, NormalEquationsResidual) {
  const normalcase cases[] = {
      {1, -1, 0, false}, {4, -1, 0, false}, {1, 0, 0, false}, {4, 1, 0, false},
      {1, -1, 5, false}, {4, 0, 5, false},  {1, 1, 5, false},  {1, -1, 5, true},
      {4, 0, 5, true},   {4, 1, 5, true},
  };
  for (const normalcase &nc : cases) {
    SCOPED_TRACE(testing::Message() << "threads " << nc.threads << " route " << nc.route
                                    << " dense " << nc.ndense << " product form "
                                    << nc.productform);
    double residual = 1e100;
    std::vector<double> pivots;
    normalresidual(nc, &residual, &pivots);
    EXPECT_LT(residual, 1e-12);
  }
}

// Both assembly routes give the same panels up to rounding: the pivots of the two factors agree.
TEST(Factor, AssemblyRoutesGiveTheSameFactor) {
  for (int ndense : {0, 5}) {
    SCOPED_TRACE(ndense);
    double r0 = 1e100, r1 = 1e100;
    std::vector<double> p0, p1;
    normalresidual({1, 0, ndense, false}, &r0, &p0);
    normalresidual({1, 1, ndense, false}, &r1, &p1);
    ASSERT_EQ(p0.size(), p1.size());
    for (size_t i = 0; i < p0.size(); ++i) {
      EXPECT_NEAR(p0[i], p1[i], 1e-12 * (1 + std::fabs(p0[i]))) << i;
    }
  }
}

TEST(Factor, PivotRulesOfExplicitMatrices) {
  struct pivotcase {
    const char *name;
    int32_t n;
    std::vector<std::tuple<int32_t, int32_t, double>> entries;
    bool psd;  // the largest adjustment stays within PSDTol
  };
  const std::vector<pivotcase> cases = {
      {"identity", 3, {{0, 0, 1}, {1, 1, 2}, {2, 2, 3}}, true},
      {"singular psd", 2, {{0, 0, 1}, {1, 1, 1}, {0, 1, 2}}, true},
      {"indefinite 2x2", 2, {{0, 0, 1}, {1, 1, 1}, {0, 1, 4}}, false},
      {"negative diagonal", 1, {{0, 0, -1}}, false},
      // Indefinite (x'Qx = 1e-12 - 2 at (1, -1, 1)): the tiny second pivot carries a column of
      // weight, so dropping it would hide the negative eigenvalue.
      {"tiny pivot, heavy column", 3, {{0, 0, 1}, {1, 1, 1 + 1e-12}, {0, 1, 2}, {1, 2, 2}}, false},
  };
  for (const pivotcase &c : cases) {
    SCOPED_TRACE(c.name);
    bartriplets t;
    t.n = c.n;
    for (auto [i, j, v] : c.entries) t.add(i, j, v);
    barmodel bm(c.n);
    explicitfactor e;
    ASSERT_EQ(factorexplicit(bm.model(), t, 1, true, &e), 0);
    ASSERT_NE(e.f->diagadj, nullptr);
    double maxadj = 0;
    for (int32_t p = 0; p < e.f->dim; ++p) maxadj = std::max(maxadj, e.f->diagadj[p]);
    if (c.psd) {
      EXPECT_LE(maxadj, 1e-6);
    } else {
      EXPECT_GT(maxadj, 1e-6);
    }
  }
}

// KKT matrix [H A'; A -delta I] in input order, both triangles.
struct kktmatrix {
  int32_t n, m;
  std::vector<int64_t> starts;
  std::vector<int32_t> rows;
  std::vector<double> vals, diag, dense;
};

kktmatrix randomkkt(int32_t n, int32_t m, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  const int32_t N = n + m;
  kktmatrix k{n, m, {}, {}, {}, std::vector<double>(N), std::vector<double>(size_t(N) * N, 0.0)};
  auto put = [&](int32_t i, int32_t j, double v) {
    k.dense[size_t(i) * N + j] += v;
    if (i != j) k.dense[size_t(j) * N + i] += v;
  };
  for (int32_t i = 0; i < n; ++i) put(i, i, 1.0 + std::fabs(uni(rng)));
  for (int32_t i = 0; i + 1 < n; ++i) put(i, i + 1, 0.2 * uni(rng));
  for (int32_t r = 0; r < m; ++r) {
    put(n + r, n + r, -1e-3);
    put(n + r, r % n, 1.0 + std::fabs(uni(rng)));
    for (int t = 0; t < 3; ++t) put(n + r, rng() % n, uni(rng));
  }
  k.starts.push_back(0);
  for (int32_t j = 0; j < N; ++j) {
    k.diag[j] = k.dense[size_t(j) * N + j];
    for (int32_t i = 0; i < N; ++i) {
      if (i != j && k.dense[size_t(i) * N + j] != 0.0) {
        k.rows.push_back(i);
        k.vals.push_back(k.dense[size_t(i) * N + j]);
      }
    }
    k.starts.push_back(static_cast<int64_t>(k.rows.size()));
  }
  return k;
}

TEST(Factor, KktInertiaAndSolve) {
  for (int threads : {1, 8}) {
    SCOPED_TRACE(threads);
    kktmatrix k = randomkkt(200, 80, 3);
    const int32_t N = k.n + k.m;
    barmodel bm(1, threads);
    barfactor *f = nullptr;
    ASSERT_EQ(barkktfactorlog(&f, bm.model(), N, k.starts.data(), k.rows.data(), k.diag.data(),
                              k.vals.data(), nullptr),
              0);
    ASSERT_NE(f, nullptr);
    int32_t pos = 0, neg = 0, zero = 0;
    barkktstats(f, nullptr, nullptr, &pos, &neg, &zero, nullptr, nullptr);
    EXPECT_EQ(pos, k.n);
    EXPECT_EQ(neg, k.m);
    EXPECT_EQ(zero, 0);
    std::vector<double> b(N), x(N);
    std::mt19937 rng(5);
    for (double &v : b) v = std::uniform_real_distribution<double>(-1, 1)(rng);
    ASSERT_EQ(barkktsolve(f, bm.model(), b.data(), x.data()), 0);
    EXPECT_LT(test::relresidual(k.dense, N, x, b), 1e-11);
    // Refactoring new values on the same pattern.
    for (double &d : k.diag) d *= 1.5;
    ASSERT_EQ(barkktfactor(f, bm.model(), k.starts.data(), k.rows.data(), k.diag.data(),
                           k.vals.data(), nullptr),
              0);
    barkktfree(f, bm.env());
  }
}

TEST(Factor, BunchKaufmanTwoByTwoPivot) {
  // [[0, 1], [1, 0]] needs a 2x2 pivot: one positive and one negative eigenvalue.
  std::vector<int64_t> starts = {0, 1, 2};
  std::vector<int32_t> rows = {1, 0};
  std::vector<double> vals = {1.0, 1.0}, diag = {0.0, 0.0};
  barmodel bm(1);
  barfactor *f = nullptr;
  ASSERT_EQ(barkktfactorlog(&f, bm.model(), 2, starts.data(), rows.data(), diag.data(), vals.data(),
                            nullptr),
            0);
  int32_t pos = 0, neg = 0, zero = 0;
  barkktstats(f, nullptr, nullptr, &pos, &neg, &zero, nullptr, nullptr);
  EXPECT_EQ(pos, 1);
  EXPECT_EQ(neg, 1);
  EXPECT_EQ(f->n2x2piv, 1);
  std::vector<double> b = {3.0, 5.0}, x(2);
  ASSERT_EQ(barkktsolve(f, bm.model(), b.data(), x.data()), 0);
  EXPECT_DOUBLE_EQ(x[0], 5.0);
  EXPECT_DOUBLE_EQ(x[1], 3.0);
  barkktfree(f, bm.env());
}

TEST(Factor, ParallelStressIsReproducible) {
  const char *env = std::getenv("ZELVON_BARRIER_STRESS");
  const int repeats = env != nullptr ? std::atoi(env) : 20;
  const bartriplets t = spdtable()[2];
  barmodel bm(t.n, 8);
  explicitfactor e;
  ASSERT_EQ(factorexplicit(bm.model(), t, 8, false, &e), 0);
  const std::vector<double> reference(e.f->pivots, e.f->pivots + e.f->dim);
  std::vector<double> b(t.n, 1.0), first;
  for (int r = 0; r < repeats; ++r) {
    ASSERT_EQ(barfactornum(bm.model(), nullptr, e.f, nullptr), 0);
    ASSERT_EQ(0, std::memcmp(e.f->pivots, reference.data(), reference.size() * sizeof(double)));
    const std::vector<double> x = solveexplicit(bm.model(), e, b);
    if (r == 0) {
      first = x;
    } else {
      ASSERT_EQ(x, first);
    }
  }
}

}  // namespace
}  // namespace zelvon
