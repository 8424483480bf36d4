// Random tiny MIPs and the enumeration of their integer points, for the soundness tests of
// propagation and cuts: every feasible point of the model must survive whatever the search
// derives.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "miptest.h"

namespace miptest {

// A random model over n integer columns with small ranges (binaries when maxval is 1) and a few
// rows of small integer coefficients of every sense.
inline mipdef randommip(std::mt19937 &rng, int n, int rows, int maxval) {
  mipdef s;
  std::uniform_int_distribution<int> coef(-4, 6);
  std::uniform_int_distribution<int> lo(-1, 0);
  std::uniform_int_distribution<int> pick(0, 2);
  for (int j = 0; j < n; ++j) {
    s.obj.push_back(coef(rng));
    const int l = maxval == 1 ? 0 : lo(rng);
    s.lb.push_back(l);
    s.ub.push_back(maxval);
    s.vtype.push_back(maxval == 1 ? 'B' : 'I');
  }
  for (int i = 0; i < rows; ++i) {
    row r;
    int sum = 0;
    for (int j = 0; j < n; ++j) {
      const int a = coef(rng);
      if (a == 0 || pick(rng) == 0) continue;
      r.terms.push_back({j, static_cast<double>(a)});
      sum += std::abs(a);
    }
    if (r.terms.empty()) r.terms.push_back({i % n, 1.0});
    const int which = pick(rng);
    r.sense = which == 0 ? '<' : which == 1 ? '>' : '=';
    std::uniform_int_distribution<int> rhs(-sum / 3, sum / 2 + 1);
    r.rhs = rhs(rng);
    if (r.sense == '=' && pick(rng) != 0) r.sense = '<';
    s.rows.push_back(r);
  }
  return s;
}

// A random model over ten columns whose rows, not the bounds, limit them: three wide general
// integers in [-1, 6] and seven binaries.
inline mipdef widemip(std::mt19937 &rng) {
  mipdef s = randommip(rng, 10, 4, 2);
  for (int j = 0; j < 10; ++j) {
    s.lb[j] = j < 3 ? -1 : 0;
    s.ub[j] = j < 3 ? 6 : 1;
    s.vtype[j] = j < 3 ? 'I' : 'B';
  }
  return s;
}

// The model with a switch binary of its own (no cost) for each listed column j:
// x_j - (ub_j - lb_j) b <= lb_j holds x_j at its lower bound for b = 0 and leaves it free for
// b = 1. Then pad more continuous columns in [0, 10] (no cost, no other rows) switched the same
// way. These two-entry rows are the switch rows whose switched columns bound tightening by
// optimization works on. The new columns come after the model's: every point of the model
// extends with each b at 1 and the padding at 0 to a point of the same objective, and the
// new columns change no optimum.
inline mipdef withswitches(mipdef s, const std::vector<int> &cols, int pad) {
  for (int j : cols) {
    const int b = static_cast<int>(s.obj.size());
    s.addcol(0, 0, 1, 'B');
    s.rows.push_back({{{j, 1.0}, {b, -(s.ub[j] - s.lb[j])}}, '<', s.lb[j]});
  }
  for (int k = 0; k < pad; ++k) {
    const int x = static_cast<int>(s.obj.size());
    s.addcol(0, 0, 10, 'C');
    s.addcol(0, 0, 1, 'B');
    s.rows.push_back({{{x, 1.0}, {x + 1, -10.0}}, '<', 0.0});
  }
  return s;
}

// A point of the model extended to the columns withswitches added: switches at 1, padding at 0.
inline std::vector<double> withswitches(const std::vector<double> &x, int ncols, int pad) {
  std::vector<double> out(x);
  out.insert(out.end(), static_cast<size_t>(ncols), 1.0);
  for (int k = 0; k < pad; ++k) {
    out.push_back(0.0);
    out.push_back(1.0);
  }
  return out;
}

// The shape of a random mixed model: general integer columns in [0, intub] and every
// contevery-th column continuous in [0, contub], costs drawn from [coeflo, coefhi] shifted by
// objshift, rows of '<' and '>' over the same coefficients with right-hand sides between
// sum / rhslo and sum / 3 + 1 of the row's bound-weighted magnitudes (sum of |a| * summul).
struct mixedshape {
  int coeflo, coefhi, objshift, intub, contub, contevery, summul, rhslo;
};

// A random model of that shape over n columns and the given number of rows.
inline mipdef mixedmip(std::mt19937 &rng, int n, int rows, const mixedshape &f) {
  mipdef s;
  std::uniform_int_distribution<int> coef(f.coeflo, f.coefhi);
  std::uniform_int_distribution<int> pick(0, 3);
  for (int j = 0; j < n; ++j) {
    s.obj.push_back(coef(rng) + f.objshift);
    s.lb.push_back(0);
    const bool cont = j % f.contevery == f.contevery - 1;
    s.ub.push_back(cont ? f.contub : f.intub);
    s.vtype.push_back(cont ? 'C' : 'I');
  }
  for (int i = 0; i < rows; ++i) {
    row r;
    int sum = 0;
    for (int j = 0; j < n; ++j) {
      const int a = coef(rng);
      if (a == 0 || pick(rng) == 0) continue;
      r.terms.push_back({j, static_cast<double>(a)});
      sum += std::abs(a) * f.summul;
    }
    if (r.terms.empty()) r.terms.push_back({i % n, 1.0});
    r.sense = pick(rng) == 0 ? '>' : '<';
    std::uniform_int_distribution<int> rhs(sum / f.rhslo, sum / 3 + 1);
    r.rhs = r.sense == '<' ? rhs(rng) : -rhs(rng);
    s.rows.push_back(r);
  }
  return s;
}

// Two knapsack rows over n binaries with values close to the weights (a weak LP bound, cover
// cuts at the root): the best value by enumeration.
inline mipdef knapsacks(unsigned seed, int n, int sense, double *best) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(20, 60);
  std::uniform_int_distribution<int> noise(0, 4);
  mipdef s;
  s.sense = sense;
  row a{{}, '<', 0}, b{{}, '<', 0};
  double wa = 0, wb = 0;
  for (int j = 0; j < n; ++j) {
    a.terms.push_back({j, static_cast<double>(weight(rng))});
    b.terms.push_back({j, static_cast<double>(weight(rng))});
    const double value = std::floor((a.terms.back().second + b.terms.back().second) / 2) + noise(rng);
    // Minimisation takes the negated values: the same points are best.
    s.obj.push_back(sense < 0 ? value : -value);
    wa += a.terms.back().second;
    wb += b.terms.back().second;
  }
  a.rhs = std::floor(wa / 2.5);
  b.rhs = std::floor(wb / 2.5);
  s.rows = {a, b};
  *best = sense < 0 ? -1e100 : 1e100;
  for (int mask = 0; mask < (1 << n); ++mask) {
    double la = 0, lb = 0, v = 0;
    for (int j = 0; j < n; ++j) {
      if ((mask >> j) & 1) {
        la += a.terms[j].second;
        lb += b.terms[j].second;
        v += s.obj[j];
      }
    }
    if (la > a.rhs || lb > b.rhs) continue;
    *best = sense < 0 ? std::max(*best, v) : std::min(*best, v);
  }
  return s;
}

// Two knapsack rows over n binaries, maximised; the optimum by dynamic programming over the two
// (integer) capacities.
inline mipdef dpknapsacks(unsigned seed, int n, double *best) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> weight(5, 40);
  std::uniform_int_distribution<int> value(10, 60);
  mipdef s;
  s.sense = -1;
  for (int j = 0; j < n; ++j) s.obj.push_back(value(rng));
  std::vector<std::vector<int>> w(2, std::vector<int>(n));
  for (int i = 0; i < 2; ++i) {
    row r{{}, '<', 0};
    double total = 0;
    for (int j = 0; j < n; ++j) {
      w[i][j] = weight(rng);
      r.terms.push_back({j, static_cast<double>(w[i][j])});
      total += w[i][j];
    }
    r.rhs = std::floor(total / 2.5);
    s.rows.push_back(r);
  }
  // v[a][b]: the best value within capacities a and b of the items seen so far.
  const int c0 = static_cast<int>(s.rows[0].rhs);
  const int c1 = static_cast<int>(s.rows[1].rhs);
  std::vector<std::vector<double>> v(c0 + 1, std::vector<double>(c1 + 1, 0.0));
  for (int j = 0; j < n; ++j) {
    for (int a = c0; a >= w[0][j]; --a) {
      for (int b = c1; b >= w[1][j]; --b) {
        v[a][b] = std::max(v[a][b], v[a - w[0][j]][b - w[1][j]] + s.obj[j]);
      }
    }
  }
  *best = v[c0][c1];
  return s;
}

// The objective of the model at x.
inline double pointobjective(const mipdef &s, const std::vector<double> &x) {
  double v = 0;
  for (size_t j = 0; j < x.size(); ++j) v += s.obj[j] * x[j];
  return v;
}

inline bool feasible(const mipdef &s, const std::vector<double> &x) {
  for (const row &r : s.rows) {
    double a = 0;
    for (const auto &t : r.terms) a += t.second * x[t.first];
    if (r.sense == '<' && a > r.rhs + 1e-9) return false;
    if (r.sense == '>' && a < r.rhs - 1e-9) return false;
    if (r.sense == '=' && std::fabs(a - r.rhs) > 1e-9) return false;
  }
  return true;
}

// Every feasible integer point of the model within its bounds.
inline std::vector<std::vector<double>> feasiblepoints(const mipdef &s) {
  std::vector<std::vector<double>> out;
  const int n = static_cast<int>(s.obj.size());
  std::vector<double> x(n);
  for (int j = 0; j < n; ++j) x[j] = s.lb[j];
  for (;;) {
    if (feasible(s, x)) out.push_back(x);
    int j = 0;
    while (j < n && x[j] >= s.ub[j]) {
      x[j] = s.lb[j];
      ++j;
    }
    if (j == n) break;
    x[j] += 1;
  }
  return out;
}

// Solves the model built from s and checks the answer against its enumerated points: infeasible
// when there are none, else optimal at the least objective over them.
inline void expectenumeratedanswer(ZLVmodel *m, const mipdef &s,
                                   const std::vector<std::vector<double>> &points) {
  ASSERT_EQ(ZLVoptimize(m), 0);
  if (points.empty()) {
    const int st = intattr(m, "Status");
    EXPECT_TRUE(st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD) << st;
    return;
  }
  double best = 1e100;
  for (const auto &pt : points) best = std::min(best, pointobjective(s, pt));
  expectoptimal(m, best);
}

}  // namespace miptest
