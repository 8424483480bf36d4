// Row cancellation at search set-up: the combination of a hand-made pair, the gates on the
// pairs that may be combined, and seeded models of rows that share proportional parts, where
// no bound the combined rows propagate and no learned cut they give excludes a feasible point.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/miprowcancel.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class RowCancel : public miptest::MipEnv {
 protected:
  // The search of the model with the environment's settings (the cancellation runs in it).
  mipsearch *setup(const miptest::mipdef &s, const std::vector<std::pair<const char *, int>> &pars) {
    ZLVmodel *m = build(s);
    for (const auto &[name, v] : pars) EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), name, v), 0) << name;
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    return search;
  }

  // Pairs combined by a second run on the search of the model under the settings.
  int32_t combined(const miptest::mipdef &s, const std::vector<std::pair<const char *, int>> &pars) {
    mipsearch *search = setup(s, pars);
    if (search == nullptr) return -1;
    workctr wc;
    workctrinit(&wc, 0);
    int32_t count = -1;
    EXPECT_EQ(miprowcancel(search, &wc, &count), 0);
    mipfree(env, &search);
    return count;
  }
};

// Continuous x, y, z, w in [0, 5] (w in [0, 2]) with x + y + z <= 3 and 2x + 2y + w = 4 (the
// second row's sense and w's coefficient as given).
miptest::mipdef pairmodel(char secondsense, double wcoef) {
  miptest::mipdef s;
  s.obj = {1, 1, -1, 0};
  s.lb = {0, 0, 0, 0};
  s.ub = {5, 5, 5, 2};
  s.vtype = "CCCC";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 3.0});
  s.rows.push_back({{{0, 2.0}, {1, 2.0}, {3, wcoef}}, secondsense, 4.0});
  return s;
}

// The pair of the edge case: row 0 - 0.5 row 1 is z - 0.5 w <= 1, which bounds z by 2 over
// w <= 2 (neither row alone does).
TEST_F(RowCancel, ProportionalPairGivesTheShorterRow) {
  const miptest::mipdef s = pairmodel('=', 1.0);
  mipsearch *search = setup(s, {{"ZELV_PAR_CANCEL", 0}});
  ASSERT_NE(search, nullptr);
  // Row 0 alone bounds z by 3.
  EXPECT_GT(mipcurub(search)[2], 2.5);
  rowcombscratch sc;
  workctr wc;
  workctrinit(&wc, 0);
  int32_t used = 0;
  int32_t cuts = 0;
  ASSERT_EQ(miprowcombine(search, &sc, 0, 1, 1.0, -0.5, 3, &used, &cuts, &wc), 0);
  EXPECT_EQ(used, 1);
  ASSERT_EQ(sc.ind.size(), 2u);
  EXPECT_EQ(sc.ind[0], 2);
  EXPECT_DOUBLE_EQ(sc.val[0], 1.0);
  EXPECT_EQ(sc.ind[1], 3);
  EXPECT_DOUBLE_EQ(sc.val[1], -0.5);
  EXPECT_DOUBLE_EQ(sc.rhs, 1.0);
  EXPECT_NEAR(mipcurub(search)[2], 2.0, 1e-9);
  // A combination whose non-binary part is not shorter than asked is not used.
  ASSERT_EQ(miprowcombine(search, &sc, 0, 1, 1.0, -0.5, 2, &used, &cuts, &wc), 0);
  EXPECT_EQ(used, 0);
  mipfree(env, &search);
  // The set-up finds the pair itself.
  search = setup(s, {});
  ASSERT_NE(search, nullptr);
  EXPECT_NEAR(mipcurub(search)[2], 2.0, 1e-9);
  mipfree(env, &search);
}

// Which pairs are combined: the settings and the rule that a negative multiplier needs an
// equation.
TEST_F(RowCancel, GatesOnSettingsAndSigns) {
  struct tcase {
    const char *what;
    char sense;  // of the second row
    double wcoef;
    std::vector<std::pair<const char *, int>> pars;
    int32_t expected;
  } cases[] = {
      {"default", '=', 1.0, {}, 1},
      {"switched off", '=', 1.0, {{"ZELV_PAR_CANCEL", 0}}, 0},
      {"exact lengths, no misses", '=', 1.0, {{"ZELV_PAR_CANCEL", 1}}, 0},
      {"NumericFocus 3", '=', 1.0, {{"NumericFocus", 3}}, 0},
      {"NumericFocus 2", '=', 1.0, {{"NumericFocus", 2}}, 1},
      // 2x + 2y + w <= 4 against x + y + z <= 3: the ratio -1/2 would scale an inequality by a
      // negative number.
      {"negative ratio of inequalities", '<', 1.0, {}, 0},
      // 2x + 2y + w >= 4, held as -2x - 2y - w <= -4: ratio 1/2, both multipliers positive.
      {"positive ratio of inequalities", '>', 1.0, {}, 1},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    const miptest::mipdef s = pairmodel(c.sense, c.wcoef);
    EXPECT_EQ(combined(s, c.pars), c.expected);
  }
  // A ratio of 1e7 is beyond the limit of NumericFocus 0 (1e6).
  miptest::mipdef s = pairmodel('=', 1.0);
  for (auto &t : s.rows[1].terms) t.second *= 1e-7;
  s.rows[1].rhs *= 1e-7;
  EXPECT_EQ(combined(s, {}), 0);
}

// Seeded models over general integers in [-1, 2] and binaries: each pair of rows shares a
// proportional non-binary part (one entry changed), with rows of every sense. With coefficient
// tightening on, the cancellation files learned cuts; every feasible point stays within the
// bounds of the search and satisfies every cut, and the search is infeasible only when no point
// exists. Whole solves reach the enumerated optimum.
miptest::mipdef sharedparts(std::mt19937 &rng) {
  std::uniform_int_distribution<int> coef(-3, 4);
  std::uniform_int_distribution<int> pick(0, 5);
  std::uniform_int_distribution<int> sensepick(0, 2);
  const double mults[] = {-2.0, -1.0, -0.5, 0.5, 2.0, 3.0};
  const int ints = 5;
  const int bins = 3;
  miptest::mipdef s;
  for (int j = 0; j < ints + bins; ++j) {
    s.obj.push_back(coef(rng));
    s.lb.push_back(j < ints ? -1.0 : 0.0);
    s.ub.push_back(j < ints ? 2.0 : 1.0);
    s.vtype.push_back(j < ints ? 'I' : 'B');
  }
  auto rhsfor = [&](const miptest::row &r) {
    double sum = 0;
    for (const auto &t : r.terms) sum += std::fabs(t.second);
    std::uniform_int_distribution<int> rhs(static_cast<int>(-sum / 3), static_cast<int>(sum / 2) + 1);
    return static_cast<double>(rhs(rng));
  };
  for (int pair = 0; pair < 2; ++pair) {
    miptest::row a{{}, '<', 0.0};
    for (int j = 0; j < ints; ++j) {
      const int c = coef(rng);
      if (c != 0 && pick(rng) < 4) a.terms.push_back({j, static_cast<double>(c)});
    }
    if (a.terms.size() < 2) a.terms = {{0, 1.0}, {1, 2.0}};
    miptest::row b{{}, '<', 0.0};
    const double mult = mults[pick(rng)];
    const size_t changed = static_cast<size_t>(pick(rng)) % a.terms.size();
    for (size_t k = 0; k < a.terms.size(); ++k) {
      if (k == changed) {
        // The entry that does not cancel: another column, or another coefficient.
        if (pick(rng) < 3) b.terms.push_back({(a.terms[k].first + 1 + pick(rng) % 2) % ints, 1.0});
        else b.terms.push_back({a.terms[k].first, mult * a.terms[k].second + 1.0});
      } else {
        b.terms.push_back({a.terms[k].first, mult * a.terms[k].second});
      }
    }
    for (miptest::row *r : {&a, &b}) {
      for (int j = ints; j < ints + bins; ++j) {
        const int c = coef(rng);
        if (c != 0 && pick(rng) < 2) r->terms.push_back({j, static_cast<double>(c)});
      }
      // Duplicate columns (the changed entry may land on one) add up in the model.
      std::vector<double> dense(s.obj.size(), 0.0);
      for (const auto &t : r->terms) dense[t.first] += t.second;
      r->terms.clear();
      for (size_t j = 0; j < dense.size(); ++j) {
        if (dense[j] != 0.0) r->terms.push_back({static_cast<int>(j), dense[j]});
      }
      const int sp = sensepick(rng);
      r->sense = sp == 0 ? '<' : sp == 1 ? '>' : '=';
      r->rhs = rhsfor(*r);
      s.rows.push_back(*r);
    }
  }
  return s;
}

TEST_F(RowCancel, CombinedRowsKeepEveryFeasiblePoint) {
  std::mt19937 rng(9091);
  int32_t totalcomb = 0;
  int32_t totalcuts = 0;
  int withpoints = 0;
  for (int trial = 0; trial < 150; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = sharedparts(rng);
    const auto points = miptest::feasiblepoints(s);
    mipsearch *search = setup(s, {{"ZELV_PAR_MIPCOESTRENGTH", 1}});
    ASSERT_NE(search, nullptr);
    // Count what the set-up did with a second run (idempotent for the checks below).
    workctr wc;
    workctrinit(&wc, 0);
    int32_t comb = 0;
    int32_t cuts = 0;
    ASSERT_EQ(miprowcancel(search, &wc, &comb, &cuts), 0);
    totalcomb += comb;
    if (!points.empty()) {
      ++withpoints;
      ASSERT_EQ(mipdominfeas(search), 0);
      const double *lb = mipcurlb(search);
      const double *ub = mipcurub(search);
      const cutpool *pool = search->pool;
      for (const auto &x : points) {
        for (size_t j = 0; j < x.size(); ++j) {
          ASSERT_GE(x[j], lb[j] - 1e-9) << "column " << j;
          ASSERT_LE(x[j], ub[j] + 1e-9) << "column " << j;
        }
        for (int32_t k = 0; k < pool->stored.count; ++k) {
          const mipcut *c = pool->stored.cuts[k];
          if (c->type != 1) continue;
          ASSERT_LE(cutviolation(c, x.data()), 1e-9) << "cut " << k;
        }
      }
      for (int32_t k = 0; k < pool->stored.count; ++k) totalcuts += pool->stored.cuts[k]->type == 1 ? 1 : 0;
    }
    mipfree(env, &search);
  }
  EXPECT_GT(withpoints, 60);
  EXPECT_GT(totalcomb, 60);
  EXPECT_GT(totalcuts, 20);
}

TEST_F(RowCancel, SolvesAgreeWithEnumeration) {
  std::mt19937 rng(5150);
  for (int trial = 0; trial < 24; ++trial) {
    SCOPED_TRACE(trial);
    const miptest::mipdef s = sharedparts(rng);
    const auto points = miptest::feasiblepoints(s);
    ZLVmodel *m = build(s);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "ZELV_PAR_MIPCOESTRENGTH", trial % 2), 0);
    ASSERT_EQ(ZLVsetintparam(e, "Presolve", 0), 0);
    miptest::expectenumeratedanswer(m, s, points);
  }
}

}  // namespace
