// Test helpers of the barrier tests: an environment with a model of n columns to hang the
// factorization on, generated graphs and symmetric matrices, brute-force symbolic elimination,
// and dense reference products.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

// The path of a model file of the shared sets, or an empty string when it is absent (tests then
// skip it).
inline std::string sharedmodelfile(const std::string &dir, const std::string &name) {
  const std::string file = dir + name + ".mps.gz";
  std::FILE *f = std::fopen(file.c_str(), "r");
  if (f == nullptr) return std::string();
  std::fclose(f);
  return file;
}

// An environment (output off) with a model of n continuous columns and no rows.
class barmodel {
 public:
  explicit barmodel(int n, int threads = 1, int rows = 0) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    ZLVsetintparam(env_, "Threads", threads);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    EXPECT_EQ(ZLVnewmodel(env_, &model_, "m", n, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    for (int i = 0; i < rows; ++i) {
      EXPECT_EQ(ZLVaddconstr(model_, 0, nullptr, nullptr, '=', 0.0, nullptr), 0);
    }
    EXPECT_EQ(ZLVupdatemodel(model_), 0);
  }
  ~barmodel() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  barmodel(const barmodel &) = delete;
  barmodel &operator=(const barmodel &) = delete;
  ZLVmodel *model() const { return model_; }
  ZLVenv *env() const { return ZLVgetenv(model_); }

 private:
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

// An undirected graph: both directions of every edge, no self loops.
struct bargraph {
  std::string name;
  int32_t n = 0;
  std::vector<int64_t> starts;
  std::vector<int32_t> adj;
};

inline bargraph graphfromedges(const std::string &name, int32_t n,
                               const std::vector<std::pair<int32_t, int32_t>> &edges) {
  std::vector<std::set<int32_t>> nb(n);
  for (auto [a, b] : edges) {
    if (a == b) continue;
    nb[a].insert(b);
    nb[b].insert(a);
  }
  bargraph g;
  g.name = name;
  g.n = n;
  g.starts.push_back(0);
  for (int32_t v = 0; v < n; ++v) {
    for (int32_t u : nb[v]) g.adj.push_back(u);
    g.starts.push_back(static_cast<int64_t>(g.adj.size()));
  }
  return g;
}

inline bargraph gridgraph(int32_t rows, int32_t cols) {
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < cols; ++c) {
      const int32_t v = r * cols + c;
      if (c + 1 < cols) e.emplace_back(v, v + 1);
      if (r + 1 < rows) e.emplace_back(v, v + cols);
    }
  }
  return graphfromedges("grid" + std::to_string(rows) + "x" + std::to_string(cols), rows * cols, e);
}

inline bargraph randomgraph(int32_t n, int32_t edges, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::pair<int32_t, int32_t>> e;
  for (int32_t k = 0; k < edges; ++k) e.emplace_back(rng() % n, rng() % n);
  return graphfromedges("random" + std::to_string(n), n, e);
}

// Nonzeros (diagonal included) and sum of squared column counts of the Cholesky factor of the
// graph eliminated in the order perm (vertex -> position), by explicit elimination.
inline void bruteforcecounts(const bargraph &g, const std::vector<int32_t> &perm, int64_t *nnz,
                             double *ops) {
  const int32_t n = g.n;
  std::vector<std::set<int32_t>> lower(n);
  for (int32_t v = 0; v < n; ++v) {
    for (int64_t p = g.starts[v]; p < g.starts[v + 1]; ++p) {
      const int32_t a = perm[v], b = perm[g.adj[p]];
      if (b > a) lower[a].insert(b);
    }
  }
  *nnz = 0;
  *ops = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t c = static_cast<int64_t>(lower[j].size()) + 1;
    *nnz += c;
    *ops += static_cast<double>(c) * c;
    if (lower[j].empty()) continue;
    const int32_t parent = *lower[j].begin();
    for (int32_t r : lower[j]) {
      if (r != parent) lower[parent].insert(r);
    }
  }
}

inline bool ispermutation(const int32_t *perm, int32_t n) {
  std::vector<char> seen(n, 0);
  for (int32_t i = 0; i < n; ++i) {
    if (perm[i] < 0 || perm[i] >= n || seen[perm[i]]) return false;
    seen[perm[i]] = 1;
  }
  return true;
}

// Triplets of a symmetric matrix (each off-diagonal pair once, value v meaning v*x_i*x_j in the
// quadratic form, so the matrix entry is v/2 in both positions).
struct bartriplets {
  int32_t n = 0;
  std::vector<int32_t> row, col;
  std::vector<double> val;
  void add(int32_t i, int32_t j, double v) {
    row.push_back(i);
    col.push_back(j);
    val.push_back(v);
  }
  // The matrix as dense rows (entry (i, j) = the quadratic form's matrix).
  std::vector<double> dense() const {
    std::vector<double> a(static_cast<size_t>(n) * n, 0.0);
    for (size_t t = 0; t < val.size(); ++t) {
      if (row[t] == col[t]) {
        a[static_cast<size_t>(row[t]) * n + row[t]] += val[t];
      } else {
        a[static_cast<size_t>(row[t]) * n + col[t]] += val[t] / 2;
        a[static_cast<size_t>(col[t]) * n + row[t]] += val[t] / 2;
      }
    }
    return a;
  }
};

// A random sparse symmetric positive definite matrix: random off-diagonal pairs and a diagonal
// that dominates them.
inline bartriplets randomspd(int32_t n, int32_t pairs, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> uni(-1.0, 1.0);
  bartriplets t;
  t.n = n;
  std::vector<double> rowsum(n, 0.0);
  for (int32_t k = 0; k < pairs; ++k) {
    const int32_t i = rng() % n, j = rng() % n;
    if (i == j) continue;
    const double v = uni(rng);
    t.add(i, j, v);
    rowsum[i] += std::fabs(v) / 2;
    rowsum[j] += std::fabs(v) / 2;
  }
  for (int32_t i = 0; i < n; ++i) t.add(i, i, rowsum[i] + 0.5 + std::fabs(uni(rng)));
  return t;
}

inline double relresidual(const std::vector<double> &a, int32_t n, const std::vector<double> &x,
                          const std::vector<double> &b) {
  double rn = 0, bn = 0, an = 0;
  for (int32_t i = 0; i < n; ++i) {
    double s = 0;
    for (int32_t j = 0; j < n; ++j) {
      s += a[static_cast<size_t>(i) * n + j] * x[j];
      an = std::max(an, std::fabs(a[static_cast<size_t>(i) * n + j]));
    }
    rn = std::max(rn, std::fabs(s - b[i]));
    bn = std::max(bn, std::fabs(b[i]));
  }
  double xn = 0;
  for (double v : x) xn = std::max(xn, std::fabs(v));
  return rn / (an * xn + bn);
}

}  // namespace zelvon::test
