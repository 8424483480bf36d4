// Seeded single rows over an extended column space (columns of a small model followed by row
// slacks) and the validity check of a cut of such a row by enumeration: every integer point
// within the bounds for which continuous values exist that meet the row (and the integer side
// rows given with the case, such as GUB rows) satisfies the cut.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "miptest.h"

namespace septest {

// A cut a single-row service returned: its error code, entries and right-hand side (sum <= rhs).
struct rowcut {
  int rc = 0;
  int32_t count = 0;
  double rhs = 0.0;
  std::vector<int32_t> ind;
  std::vector<double> val;
};

struct rowcase {
  int n = 0;               // columns of the model; indices n and up are row slacks
  std::vector<char> type;  // per extended column: 'B', 'I' or 'C'
  std::vector<double> lb, ub;
  std::vector<int> vub;       // per extended column: binary z of x_j <= ub_j x_z, or -1
  std::vector<int> idx;       // the row's present indices
  std::vector<double> dense;  // per extended column, 1e-200 where absent
  double rhs = 0.0;
  std::vector<miptest::row> side;  // rows over integer columns that every point meets
  std::vector<double> x;           // the point to separate
  // The model's bounds when the case's bounds are a node's box inside them (empty: the same).
  std::vector<double> glb, gub;

  int size() const { return static_cast<int>(type.size()); }
  // The model of the case: its n columns (costs that pull them up), the side rows and the
  // variable upper bounds as rows x_j - ub_j x_z <= 0 of the structural columns.
  miptest::mipdef model() const {
    miptest::mipdef d;
    const std::vector<double> &l = glb.empty() ? lb : glb;
    const std::vector<double> &u = gub.empty() ? ub : gub;
    for (int j = 0; j < n; ++j) d.addcol(-1.0 - 0.1 * j, l[j], u[j], type[j]);
    for (const auto &r : side) d.rows.push_back(r);
    for (int j = 0; j < n; ++j) {
      if (vub[j] >= 0) d.rows.push_back(miptest::row{{{j, 1.0}, {vub[j], -u[j]}}, '<', 0.0});
    }
    miptest::row r{{}, '<', rhs};
    for (int j : idx) {
      if (j < n) r.terms.push_back({j, dense[j]});
    }
    if (!r.terms.empty()) d.rows.push_back(r);
    return d;
  }
};

// A seeded row over up to 12 integer columns (binaries, general integers in [0, 3] or [-1, 2]),
// up to 3 continuous columns (some under a variable upper bound on a binary) and up to 2 slack
// columns, with a right-hand side that leaves the row neither empty nor redundant, and a
// point within the bounds with fractional values.
inline rowcase randomrow(std::mt19937 &rng, bool allbinary = false) {
  rowcase c;
  std::uniform_int_distribution<int> die(0, 5);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const int nint = 4 + static_cast<int>(rng() % 7);
  const int ncont = allbinary ? 0 : static_cast<int>(rng() % 4);
  const int nslack = allbinary ? 0 : static_cast<int>(rng() % 3);
  c.n = nint + ncont;
  for (int j = 0; j < nint; ++j) {
    const int d = allbinary ? 0 : die(rng);
    c.type.push_back(d < 4 ? 'B' : 'I');
    c.lb.push_back(d == 5 ? -1.0 : 0.0);
    c.ub.push_back(d < 4 ? 1.0 : (d == 4 ? 3.0 : 2.0));
    c.vub.push_back(-1);
  }
  for (int j = 0; j < ncont; ++j) {
    c.type.push_back('C');
    c.lb.push_back(0.0);
    c.ub.push_back(1.0 + die(rng));
    int z = -1;
    for (int t = 0; t < nint && die(rng) < 3; ++t) {
      if (c.type[t] == 'B') z = t;
    }
    c.vub.push_back(z);
  }
  for (int j = 0; j < nslack; ++j) {
    c.type.push_back('C');
    c.lb.push_back(0.0);
    c.ub.push_back(die(rng) < 2 ? 1e100 : 2.0 + die(rng));
    c.vub.push_back(-1);
  }
  c.dense.assign(static_cast<size_t>(c.size()), 1e-200);
  double maxact = 0.0;
  for (int j = 0; j < c.size(); ++j) {
    if (j < nint && die(rng) == 0) continue;
    double a = static_cast<double>(1 + die(rng) + die(rng));
    if (die(rng) == 0) a = -a;
    if (die(rng) == 0) a += 0.5 * (die(rng) - 2) + 0.25;
    // Keep the row useful: a slack with a negative coefficient and no upper bound ends it.
    if (j >= c.n && c.ub[j] > 1e30) a = std::fabs(a);
    c.idx.push_back(j);
    c.dense[j] = a;
    maxact += std::max(a * c.lb[j], a * c.ub[j] > 1e30 ? 0.0 : a * c.ub[j]);
  }
  std::shuffle(c.idx.begin(), c.idx.end(), rng);
  c.rhs = std::floor(maxact * (0.25 + 0.4 * unit(rng))) + (die(rng) < 2 ? 0.5 : 0.0);
  for (int j = 0; j < c.size(); ++j) {
    const double u = std::min(c.ub[j], c.lb[j] + 4.0);
    c.x.push_back(c.lb[j] + (u - c.lb[j]) * unit(rng));
  }
  return c;
}

// The case at a node: some integer columns of the row get a box inside their bounds (binaries
// fixed, general integers narrowed by one from a side), the point moved into it; the model
// keeps the original bounds.
inline rowcase atnode(std::mt19937 &rng, rowcase c) {
  c.glb = c.lb;
  c.gub = c.ub;
  for (int j = 0; j < c.n; ++j) {
    if (c.type[j] == 'C' || rng() % 3 != 0) continue;
    if (c.type[j] == 'B') {
      c.lb[j] = c.ub[j] = static_cast<double>(rng() % 2);
    } else if (rng() % 2 == 0) {
      c.lb[j] += 1.0;
    } else {
      c.ub[j] -= 1.0;
    }
    c.x[j] = std::min(std::max(c.x[j], c.lb[j]), c.ub[j]);
  }
  return c;
}

// The row's least activity over the continuous columns at the integer values v (-1e100 when
// a continuous column is unbounded on the side that lowers it).
inline double leastactivity(const rowcase &c, const std::vector<double> &v) {
  double act = 0.0;
  for (int j : c.idx) {
    const double a = c.dense[j];
    if (c.type[j] != 'C') {
      act += a * v[j];
      continue;
    }
    const double up = c.vub[j] >= 0 ? c.ub[j] * v[c.vub[j]] : c.ub[j];
    if (up < c.lb[j] - 1e-12) return 1e100;  // the variable upper bound admits no value
    const double b = a > 0 ? c.lb[j] : up;
    if (std::fabs(b) > 1e30) return -1e100;
    act += a * b;
  }
  return act;
}

// Every integer point of the case that meets the row, its side rows and, for the continuous
// columns, their variable upper bounds, as full vectors (continuous entries at 0).
inline std::vector<std::vector<double>> casepoints(const rowcase &c) {
  std::vector<int> ints;
  for (int j = 0; j < c.size(); ++j) {
    if (c.type[j] != 'C') ints.push_back(j);
  }
  std::vector<std::vector<double>> out;
  std::vector<double> v(static_cast<size_t>(c.size()), 0.0);
  for (int j : ints) v[j] = c.lb[j];
  for (;;) {
    bool ok = leastactivity(c, v) <= c.rhs + 1e-9;
    for (const auto &r : c.side) {
      double a = 0.0;
      for (const auto &t : r.terms) a += t.second * v[t.first];
      ok = ok && (r.sense != '<' || a <= r.rhs + 1e-9) && (r.sense != '>' || a >= r.rhs - 1e-9) &&
           (r.sense != '=' || std::fabs(a - r.rhs) <= 1e-9);
    }
    if (ok) out.push_back(v);
    size_t q = 0;
    while (q < ints.size() && v[ints[q]] >= c.ub[ints[q]]) {
      v[ints[q]] = c.lb[ints[q]];
      ++q;
    }
    if (q == ints.size()) break;
    v[ints[q]] += 1.0;
  }
  return out;
}

// The cut sum val[p] x_ind[p] <= rhs over integer columns of the case holds at every point.
// Use under ASSERT_NO_FATAL_FAILURE.
inline void expectcutkeeps(const rowcase &c, const std::vector<std::vector<double>> &points,
                           int count, const int *ind, const double *val, double rhs) {
  for (int p = 0; p < count; ++p) {
    ASSERT_GE(ind[p], 0);
    ASSERT_LT(ind[p], c.n) << "a cut entry on a row slack";
    ASSERT_NE(c.type[ind[p]], 'C') << "a cut entry on a continuous column";
  }
  for (const auto &v : points) {
    double a = 0.0;
    for (int p = 0; p < count; ++p) a += val[p] * v[ind[p]];
    ASSERT_LE(a, rhs + 1e-7) << "the cut cuts off an integer point of the row";
  }
}

// The cut's activity at the case's point minus its right-hand side.
inline double cutviolationat(const rowcase &c, int count, const int *ind, const double *val,
                             double rhs) {
  double a = 0.0;
  for (int p = 0; p < count; ++p) a += val[p] * c.x[ind[p]];
  return a - rhs;
}

}  // namespace septest
