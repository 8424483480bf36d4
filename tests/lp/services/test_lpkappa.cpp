// Condition numbers of the optimal basis against dense ones computed from the basis statuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/services/lpkappa.h"
#include "lp/services/spxsolget.h"
#include "lp/dual/spxwork.h"
#include "lpmodelharness.h"
#include "runtime/workctr.h"
#include "model/store/mdlrec.h"

namespace zelvon::test {
namespace {

using matrix = std::vector<std::vector<double>>;

// The basis matrix of the caller's LP: basic columns, then unit columns of basic slacks.
matrix basismatrix(const denselp &lp, const std::vector<int> &vb, const std::vector<int> &cb) {
  const size_t m = lp.rows.size();
  matrix b(m);
  for (size_t j = 0; j < vb.size(); ++j) {
    if (vb[j] != 0) continue;
    for (size_t i = 0; i < m; ++i) b[i].push_back(lp.rows[i][j]);
  }
  for (size_t s = 0; s < m; ++s) {
    if (cb[s] != 0) continue;
    for (size_t i = 0; i < m; ++i) b[i].push_back(i == s ? 1.0 : 0.0);
  }
  return b;
}

matrix inverse(matrix a) {
  const size_t m = a.size();
  matrix inv(m, std::vector<double>(m, 0.0));
  for (size_t i = 0; i < m; ++i) inv[i][i] = 1.0;
  for (size_t c = 0; c < m; ++c) {
    size_t p = c;
    for (size_t r = c; r < m; ++r) {
      if (std::fabs(a[r][c]) > std::fabs(a[p][c])) p = r;
    }
    std::swap(a[c], a[p]);
    std::swap(inv[c], inv[p]);
    const double d = a[c][c];
    for (size_t k = 0; k < m; ++k) a[c][k] /= d, inv[c][k] /= d;
    for (size_t r = 0; r < m; ++r) {
      if (r == c) continue;
      const double f = a[r][c];
      for (size_t k = 0; k < m; ++k) a[r][k] -= f * a[c][k], inv[r][k] -= f * inv[c][k];
    }
  }
  return inv;
}

double norm1(const matrix &a) {
  double best = 0;
  for (size_t j = 0; j < a.size(); ++j) {
    double s = 0;
    for (const auto &row : a) s += std::fabs(row[j]);
    best = std::max(best, s);
  }
  return best;
}

double norminf(const matrix &a) {
  double best = 0;
  for (const auto &row : a) {
    double s = 0;
    for (double v : row) s += std::fabs(v);
    best = std::max(best, s);
  }
  return best;
}

denselp widerlp() {
  denselp lp;
  lp.sense = 1;
  lp.obj = {-4, -3, -5, -1};
  lp.lb = {0, 0, 0, 0};
  lp.ub = {ZLV_INFINITY, ZLV_INFINITY, ZLV_INFINITY, 2};
  lp.rows = {{2, 3, 1, 0}, {4, 1, 2, 1}, {3, 4, 2, 0}, {1, 0, 5, 2}};
  lp.senses = {'<', '<', '<', '<'};
  lp.rhs = {5, 11, 8, 9};
  return lp;
}

TEST(LpKappa, MatchesDenseConditionNumbers) {
  for (const denselp &data : {samplelp(), widerlp()}) {
    solvedlp lp(data, false);
    ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
    const int n = static_cast<int>(data.obj.size()), m = static_cast<int>(data.rows.size());
    const matrix b = basismatrix(data, lp.ints("VBasis", n), lp.ints("CBasis", m));
    ASSERT_EQ(b[0].size(), static_cast<size_t>(m));
    const matrix inv = inverse(b);
    const double cond1 = norm1(b) * norm1(inv), condinf = norminf(b) * norminf(inv);
    double kappa = 0, exact = 0;
    ASSERT_EQ(ZLVgetdblattr(lp.model(), "Kappa", &kappa), 0);
    ASSERT_EQ(ZLVgetdblattr(lp.model(), "KappaExact", &exact), 0);
    EXPECT_NEAR(exact, condinf, 1e-9 * condinf);
    // Hager's estimate never exceeds the 1-norm condition number and is tight on small bases.
    EXPECT_LE(kappa, cond1 * (1 + 1e-9));
    EXPECT_GE(kappa, cond1 / m);
  }
}

// Direct calls on a work area: an empty basis gives 0, a factor waiting for a refactorization
// gives 1, the estimate of contradictory bounds and N2Kappa without dual weights are missing.
TEST(LpKappa, EdgeCasesOnTheWorkArea) {
  solvedlp lp(samplelp(), false);
  ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
  spxwork *w = lp.model()->lpwork;
  ASSERT_NE(w, nullptr);
  ASSERT_NE(w->factor, nullptr);
  workctr wc{};
  wc.rate = 1.0;
  double v = -1;
  w->factor->refactorneeded = 1;
  EXPECT_EQ(spxkappa<double>(w, &v, &wc), 0);
  EXPECT_EQ(v, 1.0);
  EXPECT_EQ(spxkappaexact<double>(w, &v, &wc), 0);
  EXPECT_EQ(v, 1.0);
  w->factor->refactorneeded = 0;
  const int32_t m = w->m;
  w->m = 0;
  EXPECT_EQ(spxkappaexact<double>(w, &v, &wc), 0);
  EXPECT_EQ(v, 0.0);
  w->m = m;
  const int32_t bad = w->badvar;
  w->badvar = 0;
  EXPECT_EQ(spxkappasel(lp.model(), &v, &wc), ZLV_ERROR_DATA_NOT_AVAILABLE);
  EXPECT_EQ(spxkappaexactsel(lp.model(), &v, &wc), 0);
  w->badvar = bad;
  const int32_t rule = w->pricerule;
  w->pricerule = 2;
  EXPECT_EQ(spxn2kappasel(lp.model(), &v), ZLV_ERROR_DATA_NOT_AVAILABLE);
  w->pricerule = rule;
}

// N2Kappa from the stored weights: sqrt(largest squared row norm of B x largest weight).
TEST(LpKappa, N2KappaFromWeights) {
  solvedlp lp(samplelp(), false);
  ASSERT_EQ(lp.status(), ZLV_OPTIMAL);
  spxwork *w = lp.model()->lpwork;
  if (w->dualrec == nullptr || w->dualrec->weights == nullptr) GTEST_SKIP() << "no dual weights";
  const int32_t rule = w->pricerule;
  w->pricerule = 1;
  for (int32_t k = 0; k < w->m; ++k) w->dualrec->weights[k] = 1.0 + k;
  double v = 0;
  ASSERT_EQ(spxn2kappasel(lp.model(), &v), 0);
  // Rows of B for the basis {y, z, s0, s3}: squares (1 + 1 + 1), (9), (1 + 9), (1 + 1).
  EXPECT_NEAR(v, std::sqrt(10.0 * w->m), 1e-12);
  w->pricerule = rule;
}

}  // namespace
}  // namespace zelvon::test
