// Primal ratio tests on hand-made columns in both widths: the Harris two-pass test, the
// feasible-basis test with its column-length preference, the long-step test over the
// breakpoints of the sum of infeasibilities, bound flips, ties, the relative pivot check and
// its rerun, and the failed rerun that asks for a refactorization.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "lp/factor/lufactor.h"
#include "lp/primal/spxprimalratio.h"
#include "lp/dual/spxwork.h"
#include "runtime/workctr.h"

namespace zelvon::test {
namespace {

constexpr double INF = 1e30;

// A column with its basic values, bound ranges and position codes, dense or sparse.
template <typename T>
struct ratiocase {
  std::vector<int32_t> idx;
  std::vector<T> val;
  std::vector<T> xb;
  std::vector<double> brange;
  std::vector<char> code;
  luvec<T> col{};
  std::vector<int32_t> candidx;
  std::vector<T> candval;
  workctr wc{};

  ratiocase(std::vector<double> alpha, std::vector<double> x, std::vector<double> r,
            const char *codes, bool sparse) {
    const size_t m = alpha.size();
    for (size_t i = 0; i < m; i++) {
      xb.push_back(static_cast<T>(x[i]));
      brange.push_back(r[i]);
      code.push_back(codes[i]);
    }
    if (sparse) {
      // Listed in reverse so that storage positions differ from basis positions.
      for (size_t k = m; k-- > 0;) {
        if (alpha[k] == 0) continue;
        idx.push_back(static_cast<int32_t>(k));
        val.push_back(static_cast<T>(alpha[k]));
      }
      col.count = static_cast<int32_t>(idx.size());
    } else {
      for (double a : alpha) val.push_back(static_cast<T>(a));
      idx.assign(m, 0);
      col.count = -1;
    }
    col.idx = idx.data();
    col.val = val.data();
    candidx.assign(2 * m + 2, -1);
    candval.assign(2 * m + 2, 0);
    wc.rate = 1.0;
  }
  int32_t m() const { return static_cast<int32_t>(xb.size()); }
  // Basis position of a storage position (-1 stays -1).
  int32_t basispos(int32_t s) const { return s < 0 || col.count < 0 ? s : idx[s]; }
};

template <typename T>
class primalratio : public ::testing::Test {
 protected:
  spxwork work{};
  T theta = 0;
  T pivot = 0;

  int32_t harris(ratiocase<T> &c, double delta, double tau, double e) {
    return c.basispos(spxprimalratioharris<T>(
        &work, c.m(), &c.col, c.xb.data(), c.brange.data(), c.code.data(), T(delta), T(tau), T(INF),
        T(e), c.candidx.data(), c.candval.data(), &theta, &pivot, &c.wc));
  }
  int32_t feas(ratiocase<T> &c, double delta, double tau, double e, int32_t nstruct,
               const std::vector<int32_t> &colcnt, const std::vector<int32_t> &head) {
    return c.basispos(spxprimalratiofeas<T>(&work, c.m(), nstruct, colcnt.data(), head.data(),
                                            &c.col, T(delta), T(tau), T(INF), T(e), c.xb.data(),
                                            c.brange.data(), c.code.data(), c.candidx.data(),
                                            c.candval.data(), &theta, &pivot, &c.wc));
  }
  int32_t longstep(ratiocase<T> &c, double delta, double tau, double e) {
    return c.basispos(spxprimalratio<T>(&work, c.m(), &c.col, c.xb.data(), c.brange.data(),
                                        c.code.data(), T(delta), T(tau), T(INF), T(e), &theta,
                                        &pivot, c.candidx.data(), c.candval.data(), &c.wc));
  }
};

using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(primalratio, widths);

struct expect {
  const char *name;
  std::vector<double> alpha, x, r;
  const char *codes;
  double delta, e;
  int32_t pos;  // basis position, -1 none
  double theta;
  double pivot;
};

// Two-pass Harris test: blocking rules by code, the relaxed bound, flips and ties.
TYPED_TEST(primalratio, HarrisCases) {
  const std::vector<expect> cases = {
      {"plain min ratio", {1, 1, 0.25}, {1, 2, 0.5}, {10, 10, 10}, "NNN", 0, INF, 0, 1, 1},
      {"relaxed bound prefers the larger pivot",
       {0.5, 2},
       {0.5, 2.001},
       {10, 10},
       "NN",
       1e-3,
       INF,
       1,
       1.0005,
       2},
      {"without tolerance the nearer one",
       {0.5, 2},
       {0.5, 2.001},
       {10, 10},
       "NN",
       0,
       INF,
       0,
       1,
       0.5},
      {"moving up to a finite upper bound", {-1, 1}, {1, 5}, {3, 10}, "NN", 0, INF, 0, 2, 1},
      {"no upper bound does not block", {-1, 1}, {1, 5}, {INF, 10}, "NN", 0, INF, 1, 5, 1},
      {"free never blocks", {1, 1}, {0, 4}, {INF, 10}, "FN", 0, INF, 1, 4, 1},
      {"below blocks only moving up", {1, -2}, {-1, -4}, {5, 5}, "BB", 0, INF, 1, 2, 2},
      {"above blocks at its upper bound", {1, -1}, {5, 7}, {3, 3}, "AA", 0, INF, 0, 2, 1},
      {"equal magnitudes: earliest recorded", {1, 1}, {1, 1}, {5, 5}, "NN", 1e-6, INF, -2, 1, 1},
      {"bound flip", {1, 1}, {2, 3}, {5, 5}, "NN", 0, 1.5, -1, 1.5, 0},
      {"flip also with candidates at e", {1}, {1.5}, {5}, "N", 0, 1.5, -1, 1.5, 0},
      {"unbounded", {-1, 1}, {1, 0}, {INF, INF}, "NF", 0, INF, -1, INF, 0},
      {"empty column with flip", {0, 1e-12}, {1, 1}, {5, 5}, "NN", 0, 3, -1, 3, 0},
  };
  for (bool sparse : {false, true}) {
    for (const expect &t : cases) {
      SCOPED_TRACE(std::string(t.name) + (sparse ? " sparse" : " dense"));
      ratiocase<TypeParam> c(t.alpha, t.x, t.r, t.codes, sparse);
      const int32_t pos = this->harris(c, t.delta, 1e-9, t.e);
      // Ties: the earliest in storage order, which is reversed in the sparse column.
      const int32_t want = t.pos == -2 ? (sparse ? 1 : 0) : t.pos;
      EXPECT_EQ(pos, want);
      EXPECT_NEAR(static_cast<double>(this->theta), t.theta, 1e-12 * (1 + t.theta));
      EXPECT_EQ(static_cast<double>(this->pivot), t.pivot);
      EXPECT_GT(c.wc.work, 0);
    }
  }
}

// The feasible-basis test: the same blocking rules for 'L'..'U', codes 'A'/'B' not consulted,
// and the column-length preference among candidates within the tolerance.
TYPED_TEST(primalratio, FeasibleWithColumnLengthPreference) {
  struct pref {
    const char *name;
    int32_t nstruct;
    std::vector<int32_t> colcnt;
    int32_t pos;
  };
  // Two candidates with the same ratio and |alpha|; basic variables 0 and 1 by position.
  const std::vector<pref> cases = {
      {"preference off: earliest", 0, {1, 11}, 0},
      {"eleven nonzeros double the weight", 2, {1, 11}, 1},
      {"one nonzero keeps factor 1", 2, {1, 1}, 0},
      {"slack keeps its weight", 1, {1, 11}, 0},  // variable 1 is not below nstruct
  };
  for (const pref &t : cases) {
    SCOPED_TRACE(t.name);
    ratiocase<TypeParam> c({1, 1, 0.5}, {2, 2, 0.1}, {5, 5, 5}, "NNF", false);
    const int32_t pos = this->feas(c, 1e-6, 1e-9, INF, t.nstruct, t.colcnt, {0, 1, 2});
    EXPECT_EQ(pos, t.pos);
    EXPECT_NEAR(static_cast<double>(this->theta), 2.0, 1e-12);
  }
  // A larger pivot outweighs the preference factor when it is big enough.
  ratiocase<TypeParam> c({1, 2.5}, {2, 5}, {5, 5}, "NN", false);
  EXPECT_EQ(this->feas(c, 1e-6, 1e-9, INF, 2, {11, 1}, {0, 1}), 1);
  // Infeasible codes are treated as feasible: an 'A' entry moving down blocks at x, not x - r.
  ratiocase<TypeParam> a({1}, {5}, {3}, "A", false);
  EXPECT_EQ(this->feas(a, 0, 1e-9, INF, 0, {1}, {0}), 0);
  EXPECT_NEAR(static_cast<double>(this->theta), 5.0, 1e-12);
}

// Relative pivot check and its rerun inside the two-pass tests.
TYPED_TEST(primalratio, TinyPivotRerun) {
  using T = TypeParam;
  struct rerun {
    double tiny;
    int32_t pos;
    double theta;
  };
  // Largest entry 1e5 (t = 100) with tau 1e-6: 0.05 is kept, 5e-5 makes the test rerun with tau
  // 1e-4, under which that entry no longer counts.
  for (const rerun &t : {rerun{0.05, 0, 0}, rerun{5e-5, 2, 2}}) {
    ratiocase<T> c({t.tiny, 1e5, 0.5}, {0, 0, 1}, {5, INF, 5}, "LFN", false);
    EXPECT_EQ(this->harris(c, 0, 1e-6, INF), t.pos);
    EXPECT_NEAR(static_cast<double>(this->theta), t.theta, 1e-12);
  }
  struct check {
    double pivot, biggest, tau;
    int rc;
    double newtau;
  };
  const std::vector<check> checks = {
      {0.1, 1e12, 1, 0, 1},         // 0.1 or more is never rejected
      {5e-5, 1e5, 1e-6, 1, 1e-4},   // t = 100
      {0.05, 1e5, 1e-6, 0, 1e-6},   //
      {1e-3, 5, 0.1, 1, 0.05},      // t = 0.5
      {1e-9, 1e14, 1e-6, 1, 1e2},   // t = 1e8
      {1e-2, 1e11, 1e-9, 0, 1e-9},  // t = 1e6: t tau = 1e-3 stays below the pivot
  };
  for (const check &k : checks) {
    std::vector<T> v = {static_cast<T>(k.pivot), static_cast<T>(k.biggest)};
    std::vector<int32_t> ix = {0, 1};
    luvec<T> col{2, ix.data(), v.data()};
    T piv = static_cast<T>(k.pivot), tau = static_cast<T>(k.tau);
    int once = 1;
    const int want = k.pivot < 0.1 && (k.newtau != k.tau) ? 1 : 0;
    EXPECT_EQ(spxratiopivcheck<T>(&col, 2, &piv, &tau, &once), want) << k.pivot;
    EXPECT_NEAR(static_cast<double>(tau), k.newtau, 1e-9 * k.newtau);
    EXPECT_EQ(once, want ? 0 : 1);
    // A second rejection within the same call never happens.
    if (want) {
      EXPECT_EQ(spxratiopivcheck<T>(&col, 2, &piv, &tau, &once), 0);
    }
  }
}

// A rerun that finds nothing keeps the first choice; with more than 16 updates on the factor
// it also asks for a refactorization.
TYPED_TEST(primalratio, FailedRerunKeepsChoice) {
  using T = TypeParam;
  lufactor<T> f{};
  spxfactorof<T>(&this->work) = &f;
  this->work.quad = sizeof(T) == sizeof(double) ? 0 : 1;
  for (int32_t updates : {16, 17}) {
    SCOPED_TRACE(updates);
    f.updcount = updates;
    this->work.request = 0;
    this->work.leaverow = 5;
    ratiocase<T> c({5e-5, 1e5}, {0, 0}, {5, INF}, "LF", false);
    EXPECT_EQ(this->harris(c, 0, 1e-6, INF), 0);
    EXPECT_NEAR(static_cast<double>(this->pivot), 5e-5, 1e-15);
    // Long step: the tiny entry gives the only breakpoint below e (at 20); without it the rerun
    // sees a negative slope and no breakpoint.
    this->work.request = 0;
    this->work.leaverow = 5;
    ratiocase<T> l({-5e-5, 1e5, -1}, {-1e-3, 0, -100}, {5, INF, INF}, "BFB", false);
    const int32_t pos = this->longstep(l, 1e-9, 1e-6, 50);
    EXPECT_EQ(this->work.request, updates > 16 ? 2 : 0);
    EXPECT_EQ(this->work.leaverow, updates > 16 ? -1 : 5);
    EXPECT_EQ(pos, updates > 16 ? -1 : 0);
    EXPECT_NEAR(static_cast<double>(this->theta), 20.0, 1e-9);
  }
  spxfactorof<T>(&this->work) = nullptr;
}

// Long-step test: slope, breakpoints, target step and the choice near it.
TYPED_TEST(primalratio, LongStepCases) {
  const std::vector<expect> cases = {
      // An 'A' entry moving down: breakpoints 2 (upper bound) and 5 (lower bound); slope -1
      // turns 0 at 2, where it sits on its upper bound.
      {"above reaches its upper bound", {1, 1}, {5, 3.5}, {3, 10}, "AN", 1e-6, INF, 0, 2, 1},
      // Two 'B' entries moving up: slope -2, breakpoints 1 and 2; the step passes the first.
      {"long step past a breakpoint",
       {-1, -1, 0.5},
       {-1, -2, 3},
       {INF, INF, INF},
       "BBN",
       1e-6,
       INF,
       1,
       2,
       1},
      // Feasible basis: slope 0 at theta 0, nothing at a bound: the nearest breakpoint.
      {"feasible: nearest breakpoint", {1, 2}, {3, 2}, {10, 10}, "NN", 1e-6, INF, 1, 1, 2},
      // A variable at its lower bound pushed outward is chosen at theta 0.
      {"at bound pushed outward", {1, 1}, {0, 3}, {10, 10}, "LN", 1e-6, INF, 0, 0, 1},
      // Growing infeasibility: positive slope, nothing eligible, no breakpoint; no flip.
      {"moving away from its bound", {-1}, {-1}, {INF}, "A", 1e-6, 4, -1, INF, 0},
      {"moving away, no flip distance", {-1}, {-1}, {INF}, "A", 1e-6, INF, -1, INF, 0},
      {"empty column: no flip", {0}, {1}, {5}, "N", 1e-6, 3, -1, INF, 0},
      {"free never blocks", {1}, {1}, {INF}, "F", 1e-6, INF, -1, INF, 0},
      // Breakpoints at or beyond e are not recorded: negative slope, nothing left: flip.
      {"breakpoints beyond e", {-1}, {-5}, {INF}, "B", 1e-6, 3, -1, 3, 0},
  };
  for (bool sparse : {false, true}) {
    for (const expect &t : cases) {
      SCOPED_TRACE(std::string(t.name) + (sparse ? " sparse" : " dense"));
      ratiocase<TypeParam> c(t.alpha, t.x, t.r, t.codes, sparse);
      EXPECT_EQ(this->longstep(c, t.delta, 1e-9, t.e), t.pos);
      EXPECT_NEAR(static_cast<double>(this->theta), t.theta, 1e-9 * (1 + t.theta));
      EXPECT_EQ(static_cast<double>(this->pivot), t.pivot);
    }
  }
}

// The quickselect target against a sorted walk over many breakpoints of 'B' entries.
TYPED_TEST(primalratio, LongStepTargetMatchesSortedWalk) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> val(0.1, 3.0);
  for (int trial = 0; trial < 40; trial++) {
    const int m = 5 + trial;
    std::vector<double> alpha(m), x(m), r(m, INF);
    std::vector<std::pair<double, double>> bps;  // ratio, |alpha|
    for (int i = 0; i < m; i++) {
      alpha[i] = -val(rng);
      x[i] = -(i + 1) * 0.37 * -alpha[i];  // breakpoints x / alpha = 0.37 (i + 1)
      bps.emplace_back(x[i] / alpha[i], -alpha[i]);
    }
    std::string codes(m, 'B');
    // Slope -sum|alpha| plus a feasible entry at its lower bound pushed outward (s term).
    std::vector<double> a2 = alpha, x2 = x, r2 = r;
    a2.push_back(0.5 * m);
    x2.push_back(0);
    r2.push_back(INF);
    codes.push_back('L');
    double h = 0.5 * m;
    for (auto &b : bps) h -= b.second;
    std::sort(bps.begin(), bps.end());
    double target = bps.back().first;
    for (auto &b : bps) {
      h += b.second;
      if (h >= 0) {
        target = b.first;
        break;
      }
    }
    ratiocase<TypeParam> c(a2, x2, r2, codes.c_str(), trial % 2 == 1);
    const int32_t pos = this->longstep(c, 1e-6, 1e-9, INF);
    ASSERT_GE(pos, 0);
    EXPECT_NEAR(static_cast<double>(this->theta), target, 1e-9) << "trial " << trial;
  }
}

}  // namespace
}  // namespace zelvon::test
