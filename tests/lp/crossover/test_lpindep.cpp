// The independence test of the crossover start basis on small matrices: dependent and tiny
// candidates stay out, a dense remainder of known rank gets exactly that many pivots (own
// elimination and the LAPACK variant), and the installed basis has m members and factors
// without repair.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "lp/crossover/xowork.h"
#include "spxharness.h"

namespace zelvon::test {
namespace {

class IndepTest : public spxmodeltest {
 protected:
  spxwork *w = nullptr;

  // Loads the rows as '<' rows with a zero objective and builds the crossover work area.
  void setup(const std::vector<std::vector<double>> &a) {
    const size_t n = a.empty() ? 0 : a[0].size();
    load(a, std::vector<double>(n, 0.0), std::vector<double>(n, 0.0),
         std::vector<double>(n, 1.0), std::vector<char>(a.size(), '<'),
         std::vector<double>(a.size(), 1.0));
    w = build(2);
    ASSERT_NE(w, nullptr);
    for (int32_t v = 0; v < w->n + w->m; v++) w->vstat[v] = VSTAT_LOWER;
  }
  // Runs the test on the candidates; returns the number of candidates made basic.
  int32_t choose(std::vector<int32_t> cands, int numericflag = 0, double tol = 0.1,
                 int lumethod = 0) {
    xobasisreq req{};
    req.mdata = model->data;
    req.swork = w;
    req.ncands = static_cast<int32_t>(cands.size());
    req.cands = cands.data();
    req.numericflag = numericflag;
    req.lumethod = lumethod;
    w->pivottol = tol;
    EXPECT_EQ(lpindepbasis(&req, env, &wc), 0);
    int32_t basic = 0;
    for (int32_t v : cands) basic += w->vstat[v] >= 0 ? 1 : 0;
    return basic;
  }
  // Every basis position is taken once and the basis factors without dropping a variable.
  void basisfactors() {
    const int32_t *head = w->factor->basishead;
    std::vector<int> seen(static_cast<size_t>(w->n + w->m), 0);
    int32_t members = 0;
    for (int32_t v = 0; v < w->n + w->m; v++) members += w->vstat[v] >= 0 ? 1 : 0;
    EXPECT_EQ(members, w->m);
    for (int32_t p = 0; p < w->m; p++) {
      ASSERT_GE(head[p], 0);
      EXPECT_EQ(w->vstat[head[p]], p);
      EXPECT_EQ(seen[head[p]]++, 0);
    }
    w->slackstart = 0;
    EXPECT_EQ(spxrefactorloop<double>(w, &wc, 10), 0);
    EXPECT_EQ(w->ntmpfix, 0);
    EXPECT_EQ(w->repaircount, 0);
  }
};

TEST_F(IndepTest, IdenticalAndTinyCandidates) {
  // Columns 0 and 1 identical, column 2 below the tolerance, column 3 independent.
  setup({{1, 1, 0.01, 0}, {2, 2, 0.0, 1}, {0, 0, 0.02, 3}});
  EXPECT_EQ(choose({0, 1, 2, 3}), 2);
  EXPECT_TRUE((w->vstat[0] >= 0) != (w->vstat[1] >= 0));
  EXPECT_LT(w->vstat[2], 0);
  EXPECT_GE(w->vstat[3], 0);
  basisfactors();
}

TEST_F(IndepTest, EmptyAndSlackOnlyCandidates) {
  setup({{1, 2}, {3, 4}});
  EXPECT_EQ(choose({}), 0);
  basisfactors();
  for (int32_t i = 0; i < 2; i++) EXPECT_GE(w->vstat[w->n + i], 0);
  // A slack for every row and two columns: exactly m members.
  for (int32_t v = 0; v < w->n + w->m; v++) w->vstat[v] = VSTAT_LOWER;
  choose({0, 1, 2, 3});
  basisfactors();
}

// A dense matrix of known rank: U V^T with U and V of rank columns.
std::vector<std::vector<double>> lowrank(int size, int rank, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  std::vector<std::vector<double>> u(size, std::vector<double>(rank)), v = u;
  for (auto &r : u) {
    for (double &x : r) x = uni(rng);
  }
  for (auto &r : v) {
    for (double &x : r) x = uni(rng);
  }
  std::vector<std::vector<double>> a(size, std::vector<double>(size, 0.0));
  for (int i = 0; i < size; i++) {
    for (int j = 0; j < size; j++) {
      for (int k = 0; k < rank; k++) a[i][j] += u[i][k] * v[j][k];
    }
  }
  return a;
}

TEST_F(IndepTest, DenseRemainderOfKnownRank) {
  setup(lowrank(60, 50, 5));
  std::vector<int32_t> cands(60);
  for (int32_t j = 0; j < 60; j++) cands[j] = j;
  EXPECT_EQ(choose(cands), 50);
  basisfactors();
}

TEST_F(IndepTest, LargeDenseRemainderByLapack) {
  setup(lowrank(1020, 1005, 9));
  std::vector<int32_t> cands(1020);
  for (int32_t j = 0; j < 1020; j++) cands[j] = j;
  EXPECT_EQ(choose(cands, 1, 1e-6), 1005);
  basisfactors();
}

// A sparse m x n matrix with three random entries per column and two per row, then `dependent`
// more columns, each the sum of two earlier ones: no singletons, rank at most n.
std::vector<std::vector<double>> sparsewithsums(int m, int n, int dependent, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(0.5, 2.0);
  std::vector<std::vector<double>> a(m, std::vector<double>(n + dependent, 0.0));
  for (int j = 0; j < n; j++) {
    for (int t = 0; t < 3; t++) a[rng() % m][j] = uni(rng);
  }
  for (int i = 0; i < m; i++) {
    a[i][i % n] = uni(rng);
    a[i][(i + 7) % n] = uni(rng);
  }
  for (int d = 0; d < dependent; d++) {
    const int p = static_cast<int>(rng() % n), q = static_cast<int>((p + 1 + rng() % (n - 1)) % n);
    for (int i = 0; i < m; i++) a[i][n + d] = a[i][p] + a[i][q];
  }
  return a;
}

// The ordered sparse LU of the kernel (strategies 1 and 2, and the automatic one on a large
// sparse kernel) finds as many independent columns as the own elimination, and the basis it
// leaves factors; a kernel with fewer rows than columns is factored transposed.
TEST_F(IndepTest, KernelLuFindsTheRank) {
  struct row {
    const char *what;
    int m, n, dependent, lumethod;
  };
  const row cases[] = {
      {"dense mode, square", 60, 50, 10, 1},
      {"sparse mode, more rows", 400, 300, 60, 1},
      {"transposed kernel", 250, 300, 40, 2},
      {"automatic on a large sparse kernel", 1100, 1050, 60, -1},
  };
  for (const row &c : cases) {
    SCOPED_TRACE(c.what);
    const auto a = sparsewithsums(c.m, c.n, c.dependent, 17);
    std::vector<int32_t> cands(c.n + c.dependent);
    for (int32_t j = 0; j < c.n + c.dependent; j++) cands[j] = j;
    ZLVfreemodel(model);
    model = nullptr;
    setup(a);
    const int32_t own = choose(cands);
    ZLVfreemodel(model);
    model = nullptr;
    setup(a);
    const int32_t kernel = choose(cands, 0, 0.1, c.lumethod);
    EXPECT_EQ(kernel, own);
    EXPECT_LE(kernel, std::min(c.m, c.n));
    basisfactors();
  }
}

// A row with more entries than max(16, 10 sqrt(R)) leaves the kernel: its slack covers it.
TEST_F(IndepTest, KernelLeavesDenseRowsToTheirSlacks) {
  const int size = 400;  // the limit is 200 entries
  auto a = sparsewithsums(size, size, 0, 3);
  for (int j = 0; j < size; j++) a[5][j] = 1.0 + 0.01 * j;
  setup(a);
  std::vector<int32_t> cands(size);
  for (int32_t j = 0; j < size; j++) cands[j] = j;
  choose(cands, 0, 0.1, 1);
  EXPECT_GE(w->vstat[w->n + 5], 0);
  basisfactors();
}

}  // namespace
}  // namespace zelvon::test
