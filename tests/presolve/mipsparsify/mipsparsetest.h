// Shared pieces of the tests of equality cancellation and of the pattern replacements: the dense
// rows of a working model, the check that a pattern replacement keeps every row's value at every
// point (new columns taking their defining rows' values), a brute force over binary models by
// Gray code, and the round trip of one reduction against a given optimum.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../sparsify/sparsetest.h"
#include "presolve/driver/predriver.h"

namespace zelvon::test {

// The live rows of a working model, densely over its columns.
struct denserows {
  int32_t nrows = 0;
  int32_t ncols = 0;
  std::vector<std::vector<double>> a;
  std::vector<double> rhs;
  std::vector<char> sense;
  std::vector<int32_t> count;
};

inline denserows densecopy(const prewmodel *w) {
  denserows d;
  d.nrows = w->nrows;
  d.ncols = w->ncols;
  d.a.assign(static_cast<size_t>(w->nrows), std::vector<double>(static_cast<size_t>(w->ncols)));
  for (int32_t i = 0; i < w->nrows; ++i) {
    d.rhs.push_back(w->rhs[i]);
    d.sense.push_back(w->sense[i]);
    d.count.push_back(w->rowcnt[i]);
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0) d.a[static_cast<size_t>(i)][static_cast<size_t>(e->col)] += e->coef;
    }
  }
  return d;
}

// After a pattern replacement (no substitution afterwards): every row appended after `before`
// defines one appended column (coefficient -1) as a sum of old columns; at seeded integer points
// of the old box, with the new columns at their defined values, every old live row keeps its
// value and right-hand side, and (with bounds set) every new column's value lies within its
// bounds. "" or the first difference.
inline std::string keepsvalues(const denserows &before, const prewmodel *w, uint32_t seed,
                               bool bounds = true, int points = 200) {
  const denserows after = densecopy(w);
  std::mt19937 rng(seed);
  for (int k = 0; k < points; ++k) {
    std::vector<double> x(static_cast<size_t>(after.ncols), 0.0);
    for (int32_t j = 0; j < before.ncols; ++j) {
      const double l = std::max(w->lb[j], -5.0);
      const double u = std::min(w->ub[j], 5.0);
      x[static_cast<size_t>(j)] =
          std::floor(l + std::uniform_real_distribution<double>(0.0, 1.0)(rng) * (u - l + 1));
      x[static_cast<size_t>(j)] = std::min(x[static_cast<size_t>(j)], u);
    }
    for (int32_t q = before.nrows; q < after.nrows; ++q) {
      const auto &row = after.a[static_cast<size_t>(q)];
      if (after.count[static_cast<size_t>(q)] <= 0) continue;
      int32_t y = -1;
      double v = 0.0;
      for (int32_t j = 0; j < after.ncols; ++j) {
        if (row[static_cast<size_t>(j)] == 0.0) continue;
        if (j >= before.ncols) {
          if (y >= 0 || row[static_cast<size_t>(j)] != -1.0) return "row " + std::to_string(q);
          y = j;
        } else {
          v += row[static_cast<size_t>(j)] * x[static_cast<size_t>(j)];
        }
      }
      if (y < 0) return "row " + std::to_string(q) + " defines no column";
      x[static_cast<size_t>(y)] = v;
      if (bounds && (v < w->lb[y] - 1e-9 || v > w->ub[y] + 1e-9))
        return "column " + std::to_string(y);
    }
    for (int32_t i = 0; i < before.nrows; ++i) {
      if (before.count[static_cast<size_t>(i)] < 0 || after.count[static_cast<size_t>(i)] < 0) {
        continue;
      }
      double v0 = 0.0;
      double v1 = 0.0;
      double scale = 1.0;
      for (int32_t j = 0; j < after.ncols; ++j) {
        const double xj = x[static_cast<size_t>(j)];
        if (j < before.ncols) v0 += before.a[static_cast<size_t>(i)][static_cast<size_t>(j)] * xj;
        v1 += after.a[static_cast<size_t>(i)][static_cast<size_t>(j)] * xj;
        scale += std::fabs(after.a[static_cast<size_t>(i)][static_cast<size_t>(j)] * xj);
      }
      if (std::fabs(v0 - v1) > 1e-9 * scale ||
          before.rhs[static_cast<size_t>(i)] != after.rhs[static_cast<size_t>(i)] ||
          before.sense[static_cast<size_t>(i)] != after.sense[static_cast<size_t>(i)]) {
        return "row " + std::to_string(i) + " changed its value";
      }
    }
  }
  return "";
}

// The best objective of a model of binary columns over all points, by Gray code with
// incremental row activities. NOPOINT when none is feasible.
inline enumerated graybinary(const premodeldef &d) {
  const size_t n = d.obj.size();
  const size_t m = d.rows.size();
  std::vector<double> x(n, 0.0);
  std::vector<double> act(m, 0.0);
  double obj = 0.0;
  enumerated best;
  auto feasible = [&] {
    for (size_t i = 0; i < m; ++i) {
      const double diff = act[i] - d.rhs[i];
      if ((d.senses[i] == '<' && diff > 1e-9) || (d.senses[i] == '>' && diff < -1e-9) ||
          (d.senses[i] == '=' && std::fabs(diff) > 1e-9)) {
        return false;
      }
    }
    return true;
  };
  const uint64_t total = uint64_t{1} << n;
  for (uint64_t k = 0;; ++k) {
    if (feasible()) {
      const double v = d.sense * obj;
      if (best.value == NOPOINT || v < best.value - 1e-9) {
        best.value = v;
        best.x = x;
      }
    }
    if (k + 1 == total) break;
    const auto j = static_cast<size_t>(__builtin_ctzll(k + 1));
    const double step = x[j] == 0.0 ? 1.0 : -1.0;
    x[j] += step;
    obj += step * d.obj[j];
    for (size_t i = 0; i < m; ++i) act[i] += step * d.rows[i][j];
  }
  if (best.value != NOPOINT) best.value *= d.sense;
  return best;
}

// Runs the reduction alone on the main presolve's working model of d, builds the presolved
// model, solves it without presolve, and checks its optimum against `optimum` (NOPOINT for an
// infeasible d) and its point uncrushed against d. *status receives the reduction's result.
inline void roundtripto(const premodeldef &d, double optimum,
                        const std::function<int(prewmodel *, ZLVenv *)> &red, int *status) {
  mainwork t(d);
  ASSERT_NE(t.w(), nullptr);
  *status = red(t.w(), t.env());
  ASSERT_TRUE(*status == 0 || *status == 3) << *status;
  EXPECT_EQ(wcheck(t.w()), "");
  EXPECT_EQ(staleactivity(t.w()), "");
  if (*status == 3) {
    EXPECT_EQ(optimum, NOPOINT) << "a feasible model was called infeasible";
    return;
  }
  ZLVmodel *p = nullptr;
  pretrans *tr = nullptr;
  t.build(&p, &tr);
  ASSERT_NE(tr, nullptr);
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> y;
  bool have = p == nullptr;
  if (p != nullptr) {
    const enumerated reduced = solved(p);
    if (optimum == NOPOINT) {
      EXPECT_EQ(reduced.value, NOPOINT) << "an infeasible model gained a point";
    } else {
      EXPECT_NE(reduced.value, NOPOINT) << "the presolved model lost every point";
      if (reduced.value != NOPOINT) {
        double objcon = 0.0;
        ZLVgetdblattr(p, "ObjCon", &objcon);
        EXPECT_NEAR(reduced.value + objcon, optimum, 1e-6 * (1 + std::fabs(optimum)));
        y = reduced.x;
        have = true;
      }
    }
  }
  if (optimum != NOPOINT && have) {
    std::vector<double> x(static_cast<size_t>(n));
    EXPECT_EQ(preuncrushx(t.env(), tr, y.data(), x.data(), n), 0);
    EXPECT_LE(violation(d, x, true), 1e-6);
    EXPECT_NEAR(objective(d, x), optimum, 1e-6 * (1 + std::fabs(optimum)));
  }
  mdlfree(&p);
  pretransfree(t.env(), &tr);
}

}  // namespace zelvon::test

namespace zelvon::test {

// Nonzeros of the model the main presolve makes of d with the given integer parameters (-1 when
// it presolved to nothing or failed).
inline int64_t presolvednnz(const premodeldef &d,
                            const std::vector<std::pair<const char *, int>> &params) {
  premodel pm(d);
  for (const auto &[name, value] : params) EXPECT_EQ(ZLVsetintparam(pm.env(), name, value), 0);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  EXPECT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
  EXPECT_EQ(status, 0);
  if (pm.model()->presolved == nullptr) return -1;
  int nz = 0;
  ZLVgetintattr(pm.model()->presolved, "NumNZs", &nz);
  return nz;
}

}  // namespace zelvon::test
