// Shared helpers of the variable-bound reduction tests: a working model of a small definition
// with every row and column offered as changed, the live entries of one of its rows, and the
// seeded tiny models with variable-bound, clique and indicator rows used by the soundness
// tables.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <random>
#include <vector>

#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/core.h"

namespace zelvon::test {

// The live entries of row i (column -> coefficient).
inline std::map<int32_t, double> rowentries(const prewmodel *w, int32_t i) {
  std::map<int32_t, double> out;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) out[e->col] += e->coef;
  }
  return out;
}

inline bool rowlive(const prewmodel *w, int32_t i) { return w->rowcnt[i] >= 0; }

// The activities of every live row recomputed from scratch agree with the kept ones.
inline void expectactivities(prewmodel *w, ZLVenv *env) {
  const int32_t m = w->nrows;
  std::vector<double> mn(w->rowminact, w->rowminact + m), mx(w->rowmaxact, w->rowmaxact + m);
  std::vector<int32_t> mni(w->rowmininf, w->rowmininf + m), mxi(w->rowmaxinf, w->rowmaxinf + m);
  prerowact(w, env, 0, nullptr);
  for (int32_t i = 0; i < m; ++i) {
    if (w->rowcnt[i] < 0) continue;
    EXPECT_EQ(mni[i], w->rowmininf[i]) << "row " << i;
    EXPECT_EQ(mxi[i], w->rowmaxinf[i]) << "row " << i;
    if (w->rowmininf[i] == 0) {
      EXPECT_NEAR(mn[i], w->rowminact[i], 1e-9) << "row " << i;
    }
    if (w->rowmaxinf[i] == 0) {
      EXPECT_NEAR(mx[i], w->rowmaxact[i], 1e-9) << "row " << i;
    }
  }
}

// A seeded tiny integer model built around variable-bound structure: binaries tied to small
// integer columns by variable-bound rows of all four kinds (full range and partial steps),
// clique rows over the binaries (some on complemented literals, some equalities, some one
// short of a clique), aggregated
// indicator rows, larger rows over the tied columns, one or two general rows, and at times a
// semi-integer column or an SOS set. Minimised or maximised.
inline premodeldef vubmodel(uint32_t seed) {
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  premodeldef d;
  d.sense = draw(0, 1) == 0 ? 1 : -1;
  const int nb = draw(3, 5);
  const int nx = draw(2, 3);
  const int n = nb + nx;
  for (int j = 0; j < n; ++j) {
    const bool bin = j < nb;
    d.types.push_back(bin ? 'B' : 'I');
    d.lb.push_back(0);
    d.ub.push_back(bin ? 1 : draw(2, 3));
    d.obj.push_back(draw(-4, 4));
  }
  if (draw(0, 3) == 0) {
    // A semi-integer column: 0, or an integer in [1, ub].
    const int j = nb + draw(0, nx - 1);
    d.types[j] = 'N';
    d.lb[j] = 1;
  }
  auto row = [&](std::vector<std::pair<int, double>> terms, char sense, double rhs) {
    std::vector<double> r(n, 0.0);
    for (const auto &[j, a] : terms) r[j] += a;
    d.rows.push_back(r);
    d.senses.push_back(sense);
    d.rhs.push_back(rhs);
  };
  auto ubof = [&](int j) { return d.ub[j]; };
  const int nvb = draw(3, 7);
  for (int k = 0; k < nvb; ++k) {
    const int y = draw(0, nb - 1);
    const int x = nb + draw(0, nx - 1);
    const double u = ubof(x);
    const double c = draw(0, 1) == 0 ? u : draw(1, static_cast<int>(u));
    const double s = draw(1, 2);  // a common scale of the row
    switch (draw(0, 3)) {
      case 0:  // y = 1 => x <= u - c
        row({{x, s}, {y, s * c}}, '<', s * u);
        break;
      case 1:  // y = 0 => x <= u - c
        row({{x, s}, {y, -s * c}}, '<', s * (u - c));
        break;
      case 2:  // y = 1 => x >= c
        row({{x, -s}, {y, s * c}}, '<', 0);
        break;
      default:  // y = 0 => x >= c
        row({{x, -s}, {y, -s * c}}, '<', -s * c);
        break;
    }
  }
  const int ncl = draw(1, 2);
  for (int k = 0; k < ncl; ++k) {
    std::vector<std::pair<int, double>> terms;
    double rhs = 1;
    for (int y = 0; y < nb; ++y) {
      if (draw(0, 2) == 0) continue;
      if (draw(0, 3) == 0) {
        terms.push_back({y, -1.0});  // the literal 1 - y
        rhs -= 1;
      } else {
        terms.push_back({y, 1.0});
      }
    }
    if (terms.size() < 2) continue;
    // At times one more than a clique allows: a row over binaries that is no clique.
    if (draw(0, 2) == 0) {
      row(terms, '<', rhs + 1);
    } else {
      row(terms, draw(0, 3) == 0 ? '=' : '<', rhs);
    }
  }
  if (draw(0, 1) == 0) {
    // Indicator rows sharing one column: x + z <= M y, or x + z <= M (1 - y).
    const int x = nb + draw(0, nx - 1);
    const int z = nb + draw(0, nx - 1);
    const int count = draw(2, 3);
    for (int k = 0; k < count; ++k) {
      const int y = draw(0, nb - 1);
      const double big = ubof(x) + (z != x ? ubof(z) : 0.0);
      std::vector<std::pair<int, double>> terms = {{x, 1.0}};
      if (z != x) terms.push_back({z, 1.0});
      if (draw(0, 1) == 0) {
        terms.push_back({y, -big});
        row(terms, '<', 0);
      } else {
        terms.push_back({y, big});
        row(terms, '<', big);
      }
    }
  }
  if (draw(0, 1) == 0) {
    // A larger row over tied columns.
    std::vector<std::pair<int, double>> terms;
    for (int j = nb; j < n; ++j) terms.push_back({j, draw(0, 1) == 0 ? 1.0 : -1.0});
    terms.push_back({draw(0, nb - 1), static_cast<double>(draw(-2, 2))});
    row(terms, '<', draw(1, 3));
  }
  if (draw(0, 1) == 0) {
    // Two columns forced to a bound by one value of one binary, and a row over both that the
    // forced bounds minimise: x_i <= u_i e with x_1 + x_2 + c e <= k, or x_i >= u_i e with
    // -x_1 - x_2 + c e <= -k.
    const int e = draw(0, nb - 1);
    const int x1 = nb;
    const int x2 = nb + 1;
    const double umin = std::min(ubof(x1), ubof(x2));
    const double k = draw(1, static_cast<int>(umin));
    const double c = draw(-1, 1);
    if (draw(0, 1) == 0) {
      row({{x1, 1.0}, {e, -ubof(x1)}}, '<', 0);
      row({{x2, 1.0}, {e, -ubof(x2)}}, '<', 0);
      row({{x1, 1.0}, {x2, 1.0}, {e, c}}, '<', k);
    } else {
      row({{x1, -1.0}, {e, ubof(x1)}}, '<', 0);
      row({{x2, -1.0}, {e, ubof(x2)}}, '<', 0);
      row({{x1, -1.0}, {x2, -1.0}, {e, c}}, '<', -k);
    }
  }
  const int ngen = draw(0, 2);
  for (int k = 0; k < ngen; ++k) {
    std::vector<std::pair<int, double>> terms;
    for (int j = 0; j < n; ++j) {
      if (draw(0, 2) == 0) terms.push_back({j, static_cast<double>(draw(-3, 3))});
    }
    if (terms.empty()) continue;
    const int which = draw(0, 2);
    row(terms, which == 0 ? '>' : which == 1 ? '<' : '=', draw(-1, 3));
  }
  if (draw(0, 4) == 0) {
    std::vector<int> members;
    for (int j = 0; j < n; ++j) {
      if (d.types[j] != 'N' && draw(0, 1) == 0) members.push_back(j);
    }
    if (members.size() >= 2) d.sos.push_back({draw(1, 2), members});
  }
  return d;
}

// A wider seeded model that presolve does not solve outright: columns x (integer, [0, 3] or
// [0, 4]) each restricted by two or three binaries through variable-bound rows of one
// direction, clique rows over those binaries, big-M rows on one shared column, two columns
// switched off by one binary under a row over both, a knapsack row
// over everything with slack, costs that reward the x and charge the binaries. Minimised or
// maximised (the costs flip with the sense).
inline premodeldef vubwidemodel(uint32_t seed) {
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  premodeldef d;
  d.sense = draw(0, 1) == 0 ? 1 : -1;
  const int nb = draw(5, 6);
  const int nx = draw(2, 3);
  const int n = nb + nx;
  for (int j = 0; j < n; ++j) {
    const bool bin = j < nb;
    d.types.push_back(bin ? 'B' : 'I');
    d.lb.push_back(0);
    d.ub.push_back(bin ? 1 : draw(3, 4));
    d.obj.push_back(d.sense * (bin ? draw(1, 3) : -draw(1, 3)));
  }
  auto row = [&](std::vector<std::pair<int, double>> terms, char sense, double rhs) {
    std::vector<double> r(n, 0.0);
    for (const auto &[j, a] : terms) r[j] += a;
    d.rows.push_back(r);
    d.senses.push_back(sense);
    d.rhs.push_back(rhs);
  };
  for (int x = nb; x < n; ++x) {
    const double u = d.ub[x];
    const bool upper = draw(0, 1) == 0;
    const int k = draw(2, 3);
    std::vector<int> ys;
    for (int t = 0; t < k; ++t) ys.push_back(draw(0, nb - 1));
    for (int y : ys) {
      const double c = draw(1, static_cast<int>(u) - 1);
      if (upper) {
        row({{x, 1.0}, {y, c}}, '<', u);  // y = 1 => x <= u - c
      } else {
        row({{x, -1.0}, {y, -c}}, '<', -c);  // y = 0 => x >= c
      }
    }
    // The binaries of x in a clique on the literals that restrict it.
    std::vector<std::pair<int, double>> terms;
    double rhs = 1;
    for (int y : ys) {
      bool seen = false;
      for (const auto &t : terms) seen = seen || t.first == y;
      if (seen) continue;
      terms.push_back({y, upper ? 1.0 : -1.0});
      if (!upper) rhs -= 1;
    }
    if (terms.size() >= 2 && draw(0, 3) != 0) row(terms, '<', rhs);
  }
  {
    // Big-M rows x + z <= M (1 - y) for the binaries of a clique y_a + y_b (+ y_c) >= 1.
    const int x = nb;
    const int z = nb + 1;
    const double big = d.ub[x] + d.ub[z];
    const int count = draw(2, 3);
    std::vector<std::pair<int, double>> clique;
    for (int t = 0; t < count; ++t) {
      const int y = t;
      row({{x, 1.0}, {z, 1.0}, {y, -big}}, '<', 0);
      clique.push_back({y, -1.0});
    }
    row(clique, '<', -(count - 1));
  }
  if (draw(0, 2) != 0) {
    // The last binary switches both first x off (x_i <= u_i e), and x_1 + x_2 <= k.
    const int e = nb - 1;
    row({{nb, 1.0}, {e, -d.ub[nb]}}, '<', 0);
    row({{nb + 1, 1.0}, {e, -d.ub[nb + 1]}}, '<', 0);
    row({{nb, 1.0}, {nb + 1, 1.0}}, '<', draw(1, 3));
  }
  std::vector<std::pair<int, double>> knap;
  double total = 0;
  for (int j = 0; j < n; ++j) {
    const double a = draw(1, 3);
    knap.push_back({j, a});
    total += a * d.ub[j];
  }
  row(knap, '<', std::round(total * draw(50, 80) / 100.0));
  return d;
}

}  // namespace zelvon::test
