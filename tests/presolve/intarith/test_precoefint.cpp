// Integer coefficient reduction of equality rows and the weight-group bounds it uses: the
// worked rows (infeasible rows, rounding within the feasibility tolerance, the implied integer,
// the divided row, fixed entries), the group bounds on hand-worked rows and on random group rows
// against enumeration, the closest-value search against brute force, and on seeded tiny models
// the presolved optimum is the reference one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <vector>

#include "intarithcheck.h"
#include "mainred/preenum.h"
#include "presolve/intarith/pregroupbnds.h"
#include "presolve/intarith/preintarith.h"

namespace zelvon::test {
namespace {

premodeldef eqrow(std::vector<double> a, double rhs, std::vector<double> lb, std::vector<double> ub,
                  std::vector<char> types = {}) {
  premodeldef d;
  d.obj.assign(a.size(), 1.0);
  d.lb = lb;
  d.ub = ub;
  d.types = types.empty() ? std::vector<char>(a.size(), 'I') : types;
  d.rows = {a};
  d.senses = {'='};
  d.rhs = {rhs};
  return d;
}

struct stepresult {
  int rc = -1;
  std::vector<double> row;
  double rhs = 0.0;
  std::vector<double> lb, ub;
  std::vector<char> types;
  int32_t infrow = -2;
};

stepresult runcoefint(const premodeldef &d, double feastol = 1e-6) {
  premodel pm(d);
  ZLVsetdblparam(pm.env(), "FeasibilityTol", feastol);
  prework pw(pm.model(), 1);
  stepresult s;
  prewmodel *w = pw.w();
  EXPECT_NE(w, nullptr);
  if (w == nullptr) return s;
  queueall(w);
  w->infrow = -2;
  s.rc = precoefint(w->env, w, pw.work());
  EXPECT_EQ(wcheck(w), "");
  if (s.rc == 0) {
    EXPECT_EQ(activitiescurrent(w), "");
  }
  s.row = liverow(w, 0);
  s.rhs = w->rhs[0];
  s.lb.assign(w->lb, w->lb + w->ncols);
  s.ub.assign(w->ub, w->ub + w->ncols);
  s.types.assign(w->coltype, w->coltype + w->ncols);
  s.infrow = w->infrow;
  return s;
}

// Right-hand sides that are no multiple of the row's gcd: infeasible once the gap passes the
// feasibility tolerance in the row's own units. 1000x + 2000y = 3000.0009 misses every integer
// point by 9e-4 (before, the tolerance was taken in units of the gcd, 1e-3 here, and the rhs
// was rounded to 3000); 3000.0000005 is met within the tolerance and rounds.
TEST(PreCoefInt, RhsNoMultipleOfTheGcd) {
  struct rhscase {
    const char *name;
    std::vector<double> a;
    double rhs;
    bool infeasible;
  };
  const rhscase cases[] = {
      {"2x + 4y = 7", {2, 4}, 7, true},
      {"1000x + 2000y = 3000.001", {1000, 2000}, 3000.001, true},
      {"1000x + 2000y = 3000.0009", {1000, 2000}, 3000.0009, true},
      {"1000x + 2000y = 3000.0005", {1000, 2000}, 3000.0005, true},
      {"1000x + 2000y = 3000.0000005", {1000, 2000}, 3000.0000005, false},
      {"0.5x + 1.5y = 2.0000001", {0.5, 1.5}, 2.0000001, false},
  };
  for (const rhscase &c : cases) {
    SCOPED_TRACE(c.name);
    const stepresult s = runcoefint(eqrow(c.a, c.rhs, {0, 0}, {10, 10}));
    if (c.infeasible) {
      EXPECT_EQ(s.rc, 3);
      EXPECT_EQ(s.infrow, 0);
    } else {
      // The row in integer units with its rhs rounded (the groups then substitute x).
      ASSERT_EQ(s.rc, 0);
      EXPECT_EQ(s.rhs, std::floor(s.rhs));
      EXPECT_EQ(s.row[0], std::floor(s.row[0]));
      EXPECT_EQ(s.row[1], c.a[1] / c.a[0]);
    }
  }
}

// The whole solve agrees: 1000x + 2000y = 3000.0009 has no point within the tolerance.
TEST(PreCoefInt, RhsNoMultipleOfTheGcdEndToEnd) {
  premodeldef d = eqrow({1000, 2000}, 3000.0009, {0, 0}, {10, 10});
  premodel pm(d);
  ASSERT_EQ(ZLVoptimize(pm.model()), 0);
  int status = 0;
  ZLVgetintattr(pm.model(), "Status", &status);
  EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
}

// 2x + 4y + 0.5z = 3 with z the only continuous column in [0, 10]: the magnitudes 2, 4 and the
// rhs 3 have gcd 1, so 0.5z is integral and z = 2z' with z' integer in [0, 5], coefficient 1.
TEST(PreCoefInt, OnlyContinuousColumnBecomesImpliedInteger) {
  const premodeldef d = eqrow({2, 4, 0.5}, 3, {0, 0, 0}, {10, 10, 10}, {'I', 'I', 'C'});
  for (int implied : {1, 0}) {
    SCOPED_TRACE(implied);
    premodel pm(d);
    ZLVsetintparam(pm.env(), "ZELV_PAR_IMPLIEDINT", implied);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ASSERT_NE(w, nullptr);
    queueall(w);
    ASSERT_EQ(precoefint(w->env, w, pw.work()), 0);
    EXPECT_EQ(wcheck(w), "");
    EXPECT_EQ(activitiescurrent(w), "");
    EXPECT_EQ(liverow(w, 0), (std::vector<double>{2, 4, 1}));
    EXPECT_EQ(w->rhs[0], 3.0);
    EXPECT_EQ(w->lb[2], 0.0);
    EXPECT_EQ(w->ub[2], 5.0);
    EXPECT_EQ(w->obj[2], 2.0);
    EXPECT_EQ(w->coltype[2], implied != 0 ? 'I' : 'C');
  }
  // Continuous coefficients outside [0.01, 100] leave the row.
  for (double a : {0.005, 200.0}) {
    SCOPED_TRACE(a);
    const stepresult s = runcoefint(eqrow({2, 4, a}, 3, {0, 0, 0}, {10, 10, 10}, {'I', 'I', 'C'}));
    ASSERT_EQ(s.rc, 0);
    EXPECT_EQ(s.row, (std::vector<double>{2, 4, a}));
    EXPECT_EQ(s.ub[2], 10.0);
    EXPECT_EQ(s.types[2], 'C');
  }
}

// 3x + 6y + 9z = 12 becomes x + 2y + 3z = 4; the three groups then bound x <= 4, y <= 2 and
// z <= 1 (the nearest sums the others can make up).
TEST(PreCoefInt, RowDividedAndGroupsBounded) {
  const stepresult s = runcoefint(eqrow({3, 6, 9}, 12, {0, 0, 0}, {10, 10, 10}));
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.row, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(s.rhs, 4.0);
  EXPECT_EQ(s.ub, (std::vector<double>{4, 2, 1}));
  EXPECT_EQ(s.lb, (std::vector<double>{0, 0, 0}));
}

// x1 + 4x2 + 6x3 + 9x4 = 8 with binaries x2..x4 and x1 in [0, 10]: the nearest sums the other
// groups make up at or below 8 and at or above -2 give x1 in [2, 8]. With two more magnitudes
// (11x5 + 13x6) there are six groups and the step is off.
TEST(PreCoefInt, FourGroupsBoundedSixSwitchedOff) {
  const stepresult t =
      runcoefint(eqrow({1, 4, 6, 9}, 8, {0, 0, 0, 0}, {10, 1, 1, 1}, {'I', 'B', 'B', 'B'}));
  ASSERT_EQ(t.rc, 0);
  EXPECT_EQ(t.lb[0], 2.0);
  EXPECT_EQ(t.ub[0], 8.0);
  const stepresult s = runcoefint(eqrow({1, 4, 6, 9, 11, 13}, 8, std::vector<double>(6, 0),
                                        {10, 1, 1, 1, 1, 1}, {'I', 'B', 'B', 'B', 'B', 'B'}));
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.lb, std::vector<double>(6, 0));
  EXPECT_EQ(s.ub, (std::vector<double>{10, 1, 1, 1, 1, 1}));
}

// A fixed column leaves the row and moves its rhs even when the row is otherwise left (two
// continuous columns).
TEST(PreCoefInt, FixedColumnLeavesTheRow) {
  const stepresult s =
      runcoefint(eqrow({1, 3, 1, 1}, 10, {0, 2, 0, 0}, {10, 2, 10, 10}, {'C', 'I', 'C', 'I'}));
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.row, (std::vector<double>{1, 0, 1, 1}));
  EXPECT_EQ(s.rhs, 4.0);
}

// The smallest-coefficient step: 2x + 6y + 9z = 17 over [0, 10]: the groups see the modulus
// gcd(6, 9) = 3 for x first (2x = 17 (mod 3), x = 1 (mod 3)), so x = 1 + 3x'.
TEST(PreCoefInt, SingleGroupModularSubstitution) {
  const stepresult s = runcoefint(eqrow({2, 6, 9}, 17, {0, 0, 0}, {10, 10, 10}));
  ASSERT_EQ(s.rc, 0);
  EXPECT_EQ(s.row, (std::vector<double>{6, 6, 9}));
  EXPECT_EQ(s.rhs, 15.0);
  EXPECT_EQ(s.lb[0], 0.0);
  EXPECT_EQ(s.ub[0], 3.0);
}

// Group rows in group space: v_k y_k summed to R with integer y_k in [lo_k, hi_k].
struct grouprow {
  std::vector<double> v, lo, hi;
  std::vector<int32_t> count;
  double r;
};

pregroupset makeset(const grouprow &g) {
  pregroupset s{};
  s.active = 1;
  s.ngroups = static_cast<int32_t>(g.v.size());
  s.tol = 1e-6;
  s.rhs = g.r;
  for (int32_t k = 0; k < s.ngroups; ++k) {
    s.value[k] = g.v[k];
    s.lo[k] = g.lo[k];
    s.hi[k] = g.hi[k];
    s.count[k] = g.count[k];
    s.col[k] = k;
    s.nsingle += g.count[k] == 1 ? 1 : 0;
  }
  std::vector<int32_t> idx(static_cast<size_t>(s.ngroups));
  for (int32_t k = 0; k < s.ngroups; ++k) idx[k] = k;
  std::stable_sort(idx.begin(), idx.end(), [&](int32_t a, int32_t b) { return g.v[a] > g.v[b]; });
  for (int32_t k = 0; k < s.ngroups; ++k) s.order[k] = idx[k];
  return s;
}

// The projections [min, max] of each group over the integer points of the row; empty when none.
std::vector<std::pair<double, double>> projections(const grouprow &g, bool *any) {
  const size_t n = g.v.size();
  std::vector<std::pair<double, double>> out(n, {1e100, -1e100});
  std::vector<double> y(n);
  *any = false;
  auto rec = [&](auto &&self, size_t k, double sum) -> void {
    if (k == n) {
      if (sum != g.r) return;
      *any = true;
      for (size_t j = 0; j < n; ++j) {
        out[j].first = std::min(out[j].first, y[j]);
        out[j].second = std::max(out[j].second, y[j]);
      }
      return;
    }
    for (double v = g.lo[k]; v <= g.hi[k]; v += 1) {
      y[k] = v;
      self(self, k + 1, sum + g.v[k] * v);
    }
  };
  rec(rec, 0, 0.0);
  return out;
}

// 3y1 + 5y2 = 7 over [0, 5]: y1 comes to [1, 2], then y2 to [1, 0]: no point.
TEST(PreGroupBnds, TwoGroupsWorkedRow) {
  pregroupset s = makeset({{3, 5}, {0, 0}, {5, 5}, {1, 1}, 7});
  ASSERT_EQ(pregroupbnds(&s), 0);
  EXPECT_EQ(s.infeasible, 1);
  ASSERT_GE(s.nchanged, 1);
  EXPECT_EQ(s.changed[0], 0);
  EXPECT_EQ(s.lo[0], 1.0);
  EXPECT_EQ(s.hi[0], 2.0);
  // 3y1 + 5y2 = 8 has the point (1, 1) only: one visit each gives y1 in [1, 2] (from y2 in
  // [0, 5]), then y2 in [1, 1].
  pregroupset t = makeset({{3, 5}, {0, 0}, {5, 5}, {1, 1}, 8});
  ASSERT_EQ(pregroupbnds(&t), 0);
  EXPECT_EQ(t.infeasible, 0);
  EXPECT_EQ(t.lo[0], 1.0);
  EXPECT_EQ(t.hi[0], 2.0);
  EXPECT_EQ(t.lo[1], 1.0);
  EXPECT_EQ(t.hi[1], 1.0);
}

// Random rows of two to four groups (some of several columns) against enumeration: no point is
// lost, and an infeasible verdict comes only for rows without a point.
TEST(PreGroupBnds, RandomGroupRowsAgainstEnumeration) {
  std::mt19937 rng(121);
  std::uniform_int_distribution<int> pick(0, 99);
  int tightened = 0;
  int infeasible = 0;
  int empty = 0;
  for (int t = 0; t < 4000; ++t) {
    grouprow g;
    const int n = 2 + pick(rng) % 3;
    std::set<double> used;
    for (int k = 0; k < n; ++k) {
      double v = 0;
      do v = 1 + pick(rng) % 13;
      while (used.count(v) != 0);
      used.insert(v);
      g.v.push_back(v);
      const double lo = pick(rng) % 7 - 3;
      g.lo.push_back(lo);
      g.hi.push_back(lo + pick(rng) % 7);
      g.count.push_back(pick(rng) < 75 ? 1 : 2);
    }
    double smin = 0, smax = 0;
    for (int k = 0; k < n; ++k) smin += g.v[k] * g.lo[k], smax += g.v[k] * g.hi[k];
    g.r = smin + pick(rng) % static_cast<int>(smax - smin + 1);
    if (pick(rng) < 5) g.r = smax + 1;
    SCOPED_TRACE(::testing::Message() << "row " << t);
    bool any = false;
    const auto proj = projections(g, &any);
    pregroupset s = makeset(g);
    ASSERT_EQ(pregroupbnds(&s), 0);
    empty += any ? 0 : 1;
    if (s.infeasible != 0) {
      ASSERT_FALSE(any) << "a row with a point was called infeasible";
      ++infeasible;
      continue;
    }
    for (int32_t p = 0; p < s.nchanged; ++p) {
      const int32_t k = s.changed[p];
      ASSERT_EQ(g.count[k], 1) << "a group of several columns was bounded";
      if (any) {
        ASSERT_LE(s.lo[k], proj[k].first) << "group " << k;
        ASSERT_GE(s.hi[k], proj[k].second) << "group " << k;
      }
      ASSERT_GE(s.lo[k], g.lo[k]);
      ASSERT_LE(s.hi[k], g.hi[k]);
      ++tightened;
    }
  }
  EXPECT_GT(tightened, 500);
  EXPECT_GT(infeasible, empty / 3);
}

// The closest value of a y_p + b y_q on the allowed side of a target against brute force: mode
// 0 never answers below the largest value <= T, mode 1 never above the smallest >= T, and
// "infeasible" only when no value lies on that side; most answers are exact.
TEST(PreGroupBnds, ClosestValueOfTwoGroups) {
  std::mt19937 rng(1212);
  std::uniform_int_distribution<int> pick(0, 99);
  int exact = 0;
  int total = 0;
  for (int t = 0; t < 6000; ++t) {
    pregroupset s{};
    s.tol = 1e-6;
    s.value[0] = 1 + pick(rng) % 17;
    s.value[1] = 1 + pick(rng) % 17;
    for (int k = 0; k < 2; ++k) {
      s.lo[k] = pick(rng) % 11 - 5;
      s.hi[k] = s.lo[k] + pick(rng) % 9;
    }
    const double lo = s.value[0] * s.lo[0] + s.value[1] * s.lo[1];
    const double hi = s.value[0] * s.hi[0] + s.value[1] * s.hi[1];
    const double target = lo - 3 + pick(rng) % static_cast<int>(hi - lo + 7);
    for (int mode = 0; mode < 2; ++mode) {
      SCOPED_TRACE(::testing::Message() << "case " << t << " mode " << mode << " a " << s.value[0]
                                        << " b " << s.value[1] << " T " << target);
      double best = mode == 0 ? -1e100 : 1e100;
      for (double p = s.lo[0]; p <= s.hi[0]; ++p) {
        for (double q = s.lo[1]; q <= s.hi[1]; ++q) {
          const double v = s.value[0] * p + s.value[1] * q;
          if (mode == 0 && v <= target) best = std::max(best, v);
          if (mode == 1 && v >= target) best = std::min(best, v);
        }
      }
      const bool none = std::fabs(best) >= 1e100;
      double result = 0.0;
      int inf = 0;
      prediophant2(target, 0, 1, mode, &s, &result, &inf);
      if (inf != 0) {
        ASSERT_TRUE(none) << "a reachable side was called empty";
        continue;
      }
      if (none) continue;
      ++total;
      if (mode == 0) {
        ASSERT_GE(result, best);
        ASSERT_LE(result, target);
      } else {
        ASSERT_LE(result, best);
        ASSERT_GE(result, target);
      }
      exact += result == best ? 1 : 0;
    }
  }
  EXPECT_GT(exact, total * 9 / 10);
}

// Seeded tiny models with integer equality rows (scaled rows, fixed columns, a continuous column
// now and then): the presolved optimum after the reduction is the reference one.
premodeldef coefmodel(std::mt19937 &rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  const double mults[] = {1, 2, 3, 4, 5, 6, 9, 10, 12};
  premodeldef d;
  const int n = 3 + pick(rng) % 4;
  d.sense = pick(rng) < 50 ? 1 : -1;
  std::vector<double> x0;
  const int cont = pick(rng) < 25 ? pick(rng) % n : -1;
  for (int j = 0; j < n; ++j) {
    d.obj.push_back(pick(rng) % 9 - 4);
    const bool bin = pick(rng) < 30;
    const bool fixed = pick(rng) < 8;
    const double lo = bin ? 0 : pick(rng) % 4 - 2;
    d.lb.push_back(lo);
    d.ub.push_back(fixed ? lo : (bin ? 1 : lo + 1 + pick(rng) % 5));
    d.types.push_back(j == cont ? 'C' : (bin ? 'B' : 'I'));
    x0.push_back(d.lb.back() + pick(rng) % static_cast<int>(d.ub.back() - d.lb.back() + 1));
  }
  const int m = 1 + pick(rng) % 3;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    double act = 0.0;
    const double scale = pick(rng) < 20 ? 0.5 : (pick(rng) < 10 ? 3 : 1);
    for (int j = 0; j < n; ++j) {
      if (pick(rng) < 25) continue;
      double v = mults[pick(rng) % 9] * (pick(rng) < 30 ? -1 : 1) * scale;
      if (j == cont) v = pick(rng) < 50 ? 0.5 : 2;
      row[static_cast<size_t>(j)] = v;
      act += v * x0[static_cast<size_t>(j)];
    }
    const int s = pick(rng);
    const char sense = s < 70 ? '=' : (s < 85 ? '<' : '>');
    double rhs = sense == '=' ? act : (sense == '<' ? act + pick(rng) % 3 : act - pick(rng) % 3);
    if (pick(rng) < 15) rhs += (pick(rng) % 5 - 2) * scale;
    d.rows.push_back(row);
    d.senses.push_back(sense);
    d.rhs.push_back(rhs);
  }
  if (pick(rng) < 20 && n >= 3) d.sos.push_back({1 + pick(rng) % 2, {0, 1, 2}});
  return d;
}

TEST(PreCoefInt, SeededModelsKeepTheOptimum) {
  std::mt19937 rng(122);
  int fired = 0;
  for (int t = 0; t < 300; ++t) {
    const premodeldef d = coefmodel(rng);
    checkstep(
        d, [](prewmodel *w) { return precoefint(w->env, w, w->work); },
        "model " + std::to_string(t), &fired);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(fired, 60);
}

// The gate: with ZELV_PAR_PRECOEFFICIENT 0 the solve still reaches the optimum; with it on the
// full presolve keeps the enumerated optimum on the seeded models.
TEST(PreCoefInt, FullPresolveKeepsTheOptimum) {
  std::mt19937 rng(1220);
  for (int t = 0; t < 120; ++t) {
    premodeldef d = coefmodel(rng);
    for (char &c : d.types) c = c == 'C' ? 'I' : c;
    SCOPED_TRACE(::testing::Message() << "model " << t);
    checkpresolvedoptimum(d, t % 2);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace zelvon::test
