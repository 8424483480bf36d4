// Seeded LPs whose unique optimum is known by construction, and the feasibility check of a point.
//
// min c'x s.t. A x (sense) b, lb <= x <= ub, with every row active: columns 0..m-1 form a
// nonsingular basis (entry 3 in row i, entry 1 in row i+1 mod m) with values 1..2 strictly
// inside their bounds, every other column sits at a bound, b = A x*. Duals y* of the right sign
// for each row ('<' below 0, '>' above 0, '=' either) and reduced costs d with d = 0 on the
// basis, d > 0 at a lower bound, d < 0 at an upper bound give c = A'y* + d. The optimum is then
// unique and c'x* is its value.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

struct knownlpshape {
  int m = 0, n = 0;
  unsigned seed = 1;
  double eqshare = 0;  // share of '=' rows; the others are '<', or '>' when greatershare
  double greatershare = 0;
  double boxedshare = 0;     // share of nonbasic columns with a finite upper bound
  double uppershare = 0;     // share of the boxed ones that sit at their upper bound
  double negcostshare = 0;   // share of columns at 0 without upper bound given a negative cost
  int extra = 2;             // entries per column besides the basis pattern (at most)
  double negentryshare = 0;  // share of negative entries outside the basis pattern
};

struct knownlp {
  int m = 0, n = 0;
  std::vector<int> vbeg, vlen, vind;
  std::vector<double> vval, obj, lb, ub, rhs, x;
  std::vector<char> sense;
  double optimum = 0;
};

inline knownlp makeknownlp(const knownlpshape &c) {
  std::mt19937 rng(c.seed);
  std::uniform_real_distribution<double> uni(0.0, 1.0);
  knownlp lp;
  lp.m = c.m;
  lp.n = c.n;
  lp.sense.resize(c.m);
  std::vector<double> y(c.m);
  for (int i = 0; i < c.m; i++) {
    const double r = uni(rng);
    lp.sense[i] = r < c.eqshare ? '=' : r < c.eqshare + c.greatershare ? '>' : '<';
    const double mag = 0.5 + uni(rng);
    y[i] = lp.sense[i] == '>' ? mag : -mag;
  }
  lp.x.assign(c.n, 0.0);
  for (int j = 0; j < c.n; j++) {
    std::vector<int> rows;
    if (j < c.m) {
      rows = {j, (j + 1) % c.m};
    } else {
      const int len = 1 + static_cast<int>(uni(rng) * c.extra);
      while (static_cast<int>(rows.size()) < std::min(len, c.m)) {
        const int i = static_cast<int>(uni(rng) * c.m) % c.m;
        if (std::find(rows.begin(), rows.end(), i) == rows.end()) rows.push_back(i);
      }
      std::sort(rows.begin(), rows.end());
    }
    if (c.m == 1) rows.resize(1);
    lp.vbeg.push_back(static_cast<int>(lp.vind.size()));
    double ay = 0;
    for (size_t k = 0; k < rows.size(); k++) {
      double v = j < c.m ? (rows[k] == j ? 3.0 : 1.0) : 0.5 + uni(rng);
      if (j >= c.m && uni(rng) < c.negentryshare) v = -v;
      lp.vind.push_back(rows[k]);
      lp.vval.push_back(v);
      ay += v * y[rows[k]];
    }
    if (j < c.m) {
      // Sorted row indices within the column.
      const int b = lp.vbeg.back();
      if (rows.size() == 2 && lp.vind[b] > lp.vind[b + 1]) {
        std::swap(lp.vind[b], lp.vind[b + 1]);
        std::swap(lp.vval[b], lp.vval[b + 1]);
      }
    }
    lp.vlen.push_back(static_cast<int>(rows.size()));
    double d = 0;
    lp.lb.push_back(0.0);
    lp.ub.push_back(ZLV_INFINITY);
    if (j < c.m) {
      lp.x[j] = 1 + uni(rng);
    } else if (uni(rng) < c.boxedshare) {
      lp.ub.back() = 1 + 3 * uni(rng);
      if (uni(rng) < c.uppershare) {
        lp.x[j] = lp.ub.back();
        d = -(0.1 + uni(rng));
      } else {
        d = 0.1 + uni(rng);
      }
    } else if (ay < -0.2 && uni(rng) < c.negcostshare) {
      d = 0.1 * (-ay) * uni(rng);  // below -ay: the cost comes out negative
    } else {
      d = 0.1 + 2 * uni(rng);
    }
    lp.obj.push_back(ay + d);
  }
  lp.rhs.assign(c.m, 0.0);
  for (int j = 0; j < c.n; j++) {
    for (int k = lp.vbeg[j]; k < lp.vbeg[j] + lp.vlen[j]; k++) {
      lp.rhs[lp.vind[k]] += lp.vval[k] * lp.x[j];
    }
  }
  lp.optimum = 0;
  for (int j = 0; j < c.n; j++) lp.optimum += lp.obj[j] * lp.x[j];
  return lp;
}

// Loads the LP as a model of env.
inline ZLVmodel *loadknownlp(ZLVenv *env, knownlp &lp) {
  ZLVmodel *model = nullptr;
  EXPECT_EQ(ZLVloadmodel(env, &model, "known", lp.n, lp.m, 1, 0.0, lp.obj.data(), lp.sense.data(),
                         lp.rhs.data(), lp.vbeg.data(), lp.vlen.data(), lp.vind.data(),
                         lp.vval.data(), lp.lb.data(), lp.ub.data(), nullptr, nullptr, nullptr),
            0);
  return model;
}

// Largest violation of the bounds and rows by x, rows relative to 1 + |rhs|.
inline double knownlpviolation(const knownlp &lp, const std::vector<double> &x) {
  double worst = 0;
  std::vector<double> act(lp.m, 0.0);
  for (int j = 0; j < lp.n; j++) {
    worst = std::max(worst, lp.lb[j] - x[j]);
    if (lp.ub[j] < ZLV_INFINITY) worst = std::max(worst, x[j] - lp.ub[j]);
    for (int k = lp.vbeg[j]; k < lp.vbeg[j] + lp.vlen[j]; k++) act[lp.vind[k]] += lp.vval[k] * x[j];
  }
  for (int i = 0; i < lp.m; i++) {
    double v = act[i] - lp.rhs[i];
    if (lp.sense[i] == '<') v = std::max(v, 0.0);
    if (lp.sense[i] == '>') v = std::max(-v, 0.0);
    worst = std::max(worst, std::fabs(v) / (1 + std::fabs(lp.rhs[i])));
  }
  return worst;
}

}  // namespace zelvon::test
