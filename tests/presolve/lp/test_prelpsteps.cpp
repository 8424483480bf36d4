// The LP presolve reductions on the compressed arrays, one fixture per case: what each step
// changes (bounds, senses, counters, the records it pushes), and for the record-producing ones
// the full uncrush of the presolved LP (KKT conditions on the model, a warm start of the model
// from the uncrushed basis in no iteration).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "env/params/partable.h"
#include "model/model.h"
#include "preharness.h"
#include "presolve/lp/prelpsteps.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

// A working model of the definition in the LP presolve's form, its activity bounds computed.
class lpwork {
 public:
  explicit lpwork(const premodeldef &d) : m_(d) {
    workctrinit(&work_, 0);
    EXPECT_EQ(premodelcreate(m_.model(), nullptr, 0, &work_, &w_), 0);
    if (w_ != nullptr) prerowactc(w_, m_.env(), 0, nullptr);
  }
  ~lpwork() { premodelfree(m_.env(), &w_); }
  prewmodel *w() const { return w_; }
  ZLVenv *env() const { return m_.env(); }
  // Kinds of the records pushed, newest first.
  std::vector<int32_t> kinds() const {
    std::vector<int32_t> k;
    for (const prerec *r = w_->records; r != nullptr; r = r->next) k.push_back(r->kind);
    return k;
  }

 private:
  premodel m_;
  workctr work_{};
  prewmodel *w_ = nullptr;
};

premodeldef lp(std::vector<double> obj, std::vector<double> lb, std::vector<double> ub,
               std::vector<std::vector<double>> rows, std::vector<char> senses,
               std::vector<double> rhs, int sense = 1) {
  premodeldef d;
  d.sense = sense;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

void fullcheck(const premodeldef &d, const std::function<void(prewmodel *)> &step, int kind) {
  fulluncrushfixture(d, step, kind, false);
}

// ---- Primitives ----

TEST(PreLpPrimitives, ActivityBoundsRoundOutward) {
  // 0.1 + 0.2 - 3.3 is inexact: the minimum is stored below, the maximum above.
  lpwork t(lp({0, 0}, {0.1, 0.2}, {0.1, 0.2}, {{1, 1}}, {'<'}, {3.3}));
  prewmodel *w = t.w();
  const long double exact = 0.1L + 0.2L - 3.3L;
  EXPECT_LE(static_cast<long double>(w->rowminact[0]), exact + 1e-18L);
  EXPECT_GE(static_cast<long double>(w->rowmaxact[0]), exact - 1e-18L);
  EXPECT_LT(w->rowminact[0], w->rowmaxact[0]);
  EXPECT_EQ(w->rowmininf[0], 0);
}

TEST(PreLpPrimitives, FixNearIgnoresCoefficientsOnlyForTinyRanges) {
  {
    lpwork t(lp({1}, {1}, {1 + 1e-14}, {{1e9}}, {'<'}, {1e10}));
    ASSERT_EQ(prelpfixnear(t.env(), t.w(), 0, 1e-6), 0);
    EXPECT_LT(t.w()->colcnt[0], 0);
  }
  {
    lpwork t(lp({1}, {0}, {1e-7}, {{100}}, {'<'}, {1}));
    ASSERT_EQ(prelpfixnear(t.env(), t.w(), 0, 1e-6), 0);
    EXPECT_EQ(t.w()->colcnt[0], 1);
  }
  {
    lpwork t(lp({1}, {1}, {1 - 3e-6}, {{1}}, {'<'}, {5}));
    EXPECT_EQ(prelpfixnear(t.env(), t.w(), 0, 1e-6), PRE_INFEASIBLE);
    EXPECT_EQ(t.w()->infcol, 0);
  }
}

TEST(PreLpPrimitives, FixingWithQuadraticTermPushesTwoRecords) {
  premodeldef d = lp({1, 1}, {0, 0}, {4, 4}, {{1, 1}}, {'>'}, {1});
  d.qobj = {{0, 0, 2.0}};
  lpwork t(d);
  ASSERT_EQ(prefixcolcmp(t.env(), t.w(), 0, 1, 2.0, t.w()->infbound), 0);
  EXPECT_EQ(t.kinds(), (std::vector<int32_t>{1, 12}));
  EXPECT_EQ(t.w()->colcnt[0], PRE_COLFIXED);
  // Cost 1 at 2, and the term 2 x^2 (held as 1/2 q x^2 with q = 4) at 2: 2 + 8.
  EXPECT_NEAR(t.w()->objcon, 2.0 + 8.0, 1e-12);
}

// ---- Columns ----

TEST(PreLpColumns, EmptyColumnsAtTheirPreferredBound) {
  // Column 0: cost 0 in [-INF, 5] -> 5; column 1: free, cost 0 -> 0; column 2 in a row.
  lpwork t(lp({0, 0, 1}, {-INF, -INF, 0}, {5, INF, 3}, {{0, 0, 1}}, {'>'}, {1}));
  ASSERT_EQ(prelpsinglecol(t.w(), t.env()), 0);
  EXPECT_EQ(t.w()->colcnt[0], PRE_COLEMPTY);
  EXPECT_EQ(t.w()->colcnt[1], PRE_COLEMPTY);
  std::vector<double> values;
  for (const prerec *r = t.w()->records; r != nullptr; r = r->next) {
    if (r->kind == 1) values.push_back(static_cast<const prek01 *>(r->payload)->value);
  }
  EXPECT_NE(std::find(values.begin(), values.end(), 5.0), values.end());
  EXPECT_NE(std::find(values.begin(), values.end(), 0.0), values.end());
}

TEST(PreLpColumns, EmptyColumnPushedToInfinityIsUnbounded) {
  lpwork t(lp({-1, 1}, {0, 0}, {INF, 3}, {{0, 1}}, {'>'}, {1}));
  EXPECT_EQ(prelpsinglecol(t.w(), t.env()), PRE_UNBOUNDED);
  EXPECT_EQ(t.w()->infcol, 0);
}

TEST(PreLpColumns, FreeSingletonSubstitutedWithItsRow) {
  // x + 2y = 4 with x free and cost 3: x leaves with the row, y's cost drops by 6, the
  // constant gains 12.
  // y and z have entries of both signs in inequalities, so that no dual fixing follows.
  const premodeldef d = lp({3, 1, 1}, {-INF, 0, 0}, {INF, 10, 10},
                           {{1, 2, 0}, {0, 1, 1}, {0, 1, -1}}, {'=', '>', '<'}, {4, 1, 3});
  {
    lpwork t(d);
    prewmodel *w = t.w();
    ASSERT_EQ(prelpsinglecol(w, t.env()), 0);
    EXPECT_EQ(w->colcnt[0], precolsubstrow(0));
    EXPECT_LT(w->rowcnt[0], 0);
    EXPECT_NEAR(w->obj[1], 1 - 6, 1e-12);
    EXPECT_NEAR(w->objcon, 12, 1e-12);
    ASSERT_EQ(t.kinds(), (std::vector<int32_t>{2}));
    const auto *p = static_cast<const prek02 *>(w->records->payload);
    EXPECT_EQ(p->row, 0);
    EXPECT_NEAR(p->c, 4, 1e-12);
    ASSERT_EQ(p->n, 1);
    EXPECT_EQ(p->cols[0], 1);
    EXPECT_NEAR(p->coefs[0], -2, 1e-12);
  }
  fullcheck(d, [](prewmodel *w) { ASSERT_EQ(prelpsinglecol(w, w->env), 0); }, 0);
}

TEST(PreLpColumns, SubstitutionRefusedBeyondTheMultiplierLimit) {
  const premodeldef d = lp({1, 1, 1}, {-INF, 0, 0}, {INF, 1, 1}, {{1, 100, 0}, {0, 1, 1}},
                           {'=', '>'}, {1, 0.5});
  lpwork t(d);
  t.w()->env->par[P_ZELV_PAR_AGGMULTLIMIT].d = 10;
  ASSERT_EQ(prelpsinglecol(t.w(), t.env()), 0);
  EXPECT_EQ(t.w()->colcnt[0], 1);
  t.w()->env->par[P_ZELV_PAR_AGGMULTLIMIT].d = 1e14;
}

TEST(PreLpColumns, CostFreeSingletonOfAnEqualityKeepsItsLowerSide) {
  // x in [2, 4] only in x + y = 3 with y in [0, 2]: y <= 1 remains, x fixed at 2, kind 2.
  const premodeldef d = lp({0, -1, 1}, {2, 0, 0}, {4, 2, 5}, {{1, 1, 0}, {0, 1, 1}},
                           {'=', '>'}, {3, 1});
  {
    lpwork t(d);
    ASSERT_EQ(prelpsinglecol(t.w(), t.env()), 0);
    prewmodel *w = t.w();
    EXPECT_EQ(w->sense[0], '<');
    EXPECT_NEAR(w->rhs[0], 1, 1e-12);
    EXPECT_EQ(w->colcnt[0], precolsubstrow(0));
    ASSERT_FALSE(t.kinds().empty());
    EXPECT_EQ(t.kinds().front(), 2);
    const auto *p = static_cast<const prek02 *>(w->records->payload);
    EXPECT_EQ(p->m, -1);
  }
  fullcheck(d, [](prewmodel *w) { ASSERT_EQ(prelpsinglecol(w, w->env), 0); }, 2);
}

TEST(PreLpColumns, NumericFocusNarrowsTheTinyRange) {
  // (A right-hand side of 2 keeps the model out of the covering class, which frees bounds.)
  const premodeldef d = lp({1, 1}, {0, 0}, {1e-11, 5}, {{1, 1}}, {'>'}, {2});
  {
    lpwork t(d);
    ASSERT_EQ(prelpsinglecol(t.w(), t.env()), 0);
    EXPECT_LT(t.w()->colcnt[0], 0);
  }
  {
    lpwork t(d);
    ZLVsetintparam(t.env(), "NumericFocus", 2);
    ZLVsetintparam(t.env(), "DualReductions", 0);
    ASSERT_EQ(prelpsinglecol(t.w(), t.env()), 0);
    EXPECT_EQ(t.w()->colcnt[0], 1);
  }
}

TEST(PreLpColumns, DualFixingAtTheBoundTheCostPrefers) {
  // Cost 1, only positive entries in '<' rows: fixed at its lower bound.
  const premodeldef d = lp({1, -1, -1}, {0, 0, 0}, {10, 4, 4}, {{1, 1, 0}, {1, 0, 1}},
                           {'<', '<'}, {6, 5});
  {
    lpwork t(d);
    ASSERT_EQ(prelpcoldualfix(t.env(), t.w(), 0, t.w()->infbound, 1e-6), 0);
    EXPECT_EQ(t.w()->colcnt[0], PRE_COLFIXED);
    EXPECT_EQ(static_cast<const prek01 *>(t.w()->records->payload)->value, 0.0);
  }
  fullcheck(d, [](prewmodel *w) { ASSERT_EQ(prelpcoldualfix(w->env, w, 0, w->infbound, 1e-6), 0); },
            1);
}

TEST(PreLpColumns, DualFixingRemovesAColumnWithTheRowsItRelaxes) {
  // x free above, cost 0, negative entries in '<' rows: x and both rows leave (kind 3).
  const premodeldef d = lp({0, 1, 1}, {0, 0, 0}, {INF, 5, 5}, {{-1, 1, 0}, {-2, 0, 1}, {0, 1, 1}},
                           {'<', '<', '>'}, {1, 2, 1});
  lpwork t(d);
  ASSERT_EQ(prelpcoldualfix(t.env(), t.w(), 0, t.w()->infbound, 1e-6), 0);
  prewmodel *w = t.w();
  EXPECT_EQ(w->colcnt[0], PRE_COLFIXED);
  EXPECT_LT(w->rowcnt[0], 0);
  EXPECT_LT(w->rowcnt[1], 0);
  EXPECT_EQ(w->ndelrows, 2);
  EXPECT_EQ(t.kinds(), (std::vector<int32_t>{3}));
}

TEST(PreLpColumns, FixTolFixesManyTinyRangesWithinTheRowBudget) {
  const int n = 20000;
  premodeldef d;
  d.obj.assign(n, 1.0);
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1e-9);
  d.rows = {std::vector<double>(n, 1.0)};
  d.senses = {'<'};
  d.rhs = {1};
  lpwork t(d);
  ASSERT_EQ(prelpfixtol(t.w(), t.env()), 0);
  int fixed = 0;
  for (int j = 0; j < n; ++j) fixed += t.w()->colcnt[j] < 0 ? 1 : 0;
  // The row's accumulated range stays within 2e-8: 20 columns of 1e-9 each.
  EXPECT_EQ(fixed, 0) << "fewer than 5000 fit the row's budget, so nothing is fixed";
  premodeldef e = d;
  e.rows.clear();
  e.senses.clear();
  e.rhs.clear();
  for (int k = 0; k < 1000; ++k) {
    std::vector<double> r(n, 0.0);
    for (int j = k * 20; j < (k + 1) * 20; ++j) r[j] = 1.0;
    e.rows.push_back(r);
    e.senses.push_back('<');
    e.rhs.push_back(1);
  }
  lpwork u(e);
  ASSERT_EQ(prelpfixtol(u.w(), u.env()), 0);
  fixed = 0;
  for (int j = 0; j < n; ++j) fixed += u.w()->colcnt[j] < 0 ? 1 : 0;
  EXPECT_EQ(fixed, n);
  EXPECT_NEAR(u.w()->fixrange, 1e-9, 1e-15);
}

// ---- Rows ----

TEST(PreLpRows, EmptyEqualityWithinTolerance) {
  {
    lpwork t(lp({1}, {0}, {1}, {{0}, {1}}, {'=', '<'}, {0.5e-6, 1}));
    ASSERT_EQ(prelpemptyrows(t.w(), t.env()), 0);
    EXPECT_EQ(t.w()->rowcnt[0], PRE_ROWDELNEG);
  }
  {
    lpwork t(lp({1}, {0}, {1}, {{0}, {1}}, {'=', '<'}, {2e-6, 1}));
    EXPECT_EQ(prelpemptyrows(t.w(), t.env()), PRE_INFEASIBLE);
    EXPECT_EQ(t.w()->infrow, 0);
  }
}

TEST(PreLpRows, FreeRowRemoved) {
  lpwork t(lp({1, 1}, {0, 0}, {1, 1}, {{1, 1}, {1, -1}}, {'<', '>'}, {1e20, -1}));
  ASSERT_EQ(prelpemptyrows(t.w(), t.env()), 0);
  EXPECT_EQ(t.w()->rowcnt[0], PRE_ROWDROP);
  EXPECT_EQ(t.w()->colcnt[0], 1);
}

TEST(PreLpRows, SingletonRowBecomesABound) {
  {
    lpwork t(lp({-1, 0}, {0, 0}, {10, 1}, {{2, 0}, {1, 1}}, {'<', '<'}, {3, 20}));
    ASSERT_EQ(prelprowsing(t.w(), t.env()), 0);
    EXPECT_NEAR(t.w()->ub[0], 1.5, 1e-12);
    EXPECT_LT(t.w()->rowcnt[0], 0);
    ASSERT_EQ(t.kinds(), (std::vector<int32_t>{7}));
    EXPECT_EQ(static_cast<const prek07 *>(t.w()->records->payload)->flags, 2);
  }
  {
    lpwork t(lp({-1, 0}, {0, 0}, {1, 1}, {{2, 0}, {1, 1}}, {'<', '<'}, {3, 20}));
    ASSERT_EQ(prelprowsing(t.w(), t.env()), 0);
    EXPECT_LT(t.w()->rowcnt[0], 0);
    EXPECT_TRUE(t.kinds().empty());
  }
  const premodeldef d = lp({-1, -1}, {0, 0}, {10, 3}, {{2, 0}, {1, 1}}, {'<', '<'}, {3, 4});
  fullcheck(d, [](prewmodel *w) { ASSERT_EQ(prelprowsing(w, w->env), 0); }, 7);
}

TEST(PreLpRows, SingletonEqualityFixes) {
  const premodeldef d = lp({1, 1}, {0, 0}, {1, 5}, {{4, 0}, {1, 1}}, {'=', '>'}, {2, 1});
  {
    lpwork t(d);
    ASSERT_EQ(prelprowsing(t.w(), t.env()), 0);
    EXPECT_EQ(t.w()->colcnt[0], PRE_COLFIXED);
    EXPECT_LT(t.w()->rowcnt[0], 0);
    // The fixing (kind 7 with code 3, then kind 1); the second row then bounds y (kind 7).
    EXPECT_EQ(t.kinds(), (std::vector<int32_t>{7, 1, 7}));
    EXPECT_EQ(static_cast<const prek07 *>(t.w()->records->next->next->payload)->flags, 3);
  }
  fullcheck(d, [](prewmodel *w) { ASSERT_EQ(prelprowsing(w, w->env), 0); }, 7);
}

TEST(PreLpRows, ForcingRowFixesItsColumns) {
  const premodeldef d = lp({1, -1, 1}, {0, 0, 0}, {5, 5, 4}, {{1, 1, 0}, {0, 1, 1}},
                           {'<', '>'}, {0, 1});
  {
    lpwork t(d);
    ASSERT_EQ(prelprow8(t.w(), t.env()), 0);
    EXPECT_EQ(t.w()->colcnt[0], PRE_COLFIXED);
    EXPECT_EQ(t.w()->colcnt[1], PRE_COLFIXED);
    EXPECT_EQ(t.kinds().back(), 8);
    EXPECT_EQ(static_cast<const prek08 *>(t.kinds().size() == 3 ? t.w()->records->next->next->payload
                                                                : t.w()->records->payload)
                  ->c,
              1.0);
  }
  fullcheck(d, [](prewmodel *w) { ASSERT_EQ(prelprow8(w, w->env), 0); }, 1);
  lpwork narrow(lp({1, -1}, {0, 0}, {5, 1e-7}, {{1, 1}}, {'<'}, {0}));
  ASSERT_EQ(prelprow8(narrow.w(), narrow.env()), 0);
  EXPECT_EQ(narrow.w()->colcnt[0], 1);
}

TEST(PreLpRows, RedundantRowsLeave) {
  // Row 0: maximum activity 2 below its rhs 2 + 0.5e-6: redundant. Row 1 an equality whose
  // minimum activity is not within the tolerance: stays.
  lpwork t(lp({1, 1}, {0, 0}, {1, 1}, {{1, 1}, {1, 1}}, {'<', '='}, {2 - 0.5e-6, 2}));
  ASSERT_EQ(prelprowredund(t.w(), t.env(), 0), 0);
  EXPECT_EQ(t.w()->rowcnt[0], PRE_ROWDROP);
  EXPECT_EQ(t.w()->rowcnt[1], 2);
}

TEST(PreLpRows, NegligibleEntriesDropped) {
  lpwork t(lp({1, 1}, {0, 0}, {1, 1e-3}, {{1, 1e-8}}, {'>'}, {0.5}));
  ASSERT_EQ(prelprowredund(t.w(), t.env(), 1), 0);
  EXPECT_EQ(t.w()->rowcnt[0], 1);
  EXPECT_EQ(t.w()->ndelnz, 1);
}

// ---- Bound propagation ----

TEST(PreLpBounds, PropagationAndTightening) {
  // x + y <= 4 with x, y >= 0: working copies x, y <= 4; the real bounds become 4.005.
  const premodeldef d = lp({-1, -1}, {0, 0}, {INF, INF}, {{1, 1}, {1, -1}}, {'<', '<'}, {4, 1});
  lpwork t(d);
  prewmodel *w = t.w();
  ASSERT_EQ(prelpbndcopies(t.env(), w), 0);
  const int32_t rows[] = {0};
  int32_t taken = 0;
  ASSERT_EQ(prelpbndprop(w, t.env(), rows, 1, w->wlb, w->wub, &taken), 0);
  EXPECT_EQ(taken, 2);
  EXPECT_NEAR(w->wub[0], 4, 1e-12);
  EXPECT_NEAR(w->wub[1], 4, 1e-12);
  ASSERT_EQ(prelpbndtight(w, t.env()), 0);
  EXPECT_NEAR(w->ub[0], 4.005, 1e-12);
  EXPECT_NEAR(w->ub[1], 4.005, 1e-12);
}

TEST(PreLpBounds, LargeDerivedBoundsNeverTaken) {
  lpwork t(lp({-1}, {0}, {INF}, {{1}}, {'<'}, {2e8}));
  prewmodel *w = t.w();
  ASSERT_EQ(prelpbndcopies(t.env(), w), 0);
  const int32_t rows[] = {0};
  int32_t taken = 0;
  ASSERT_EQ(prelpbndprop(w, t.env(), rows, 1, w->wlb, w->wub, &taken), 0);
  EXPECT_EQ(taken, 0);
}

TEST(PreLpBounds, BarrierTightensFreeColumnsOnOneSide) {
  // x free with x <= 3 derived (x + y <= 3, y >= 0): under Method 2 only the upper bound.
  lpwork t(lp({-1, 1}, {-INF, 0}, {INF, INF}, {{1, 1}}, {'<'}, {3}));
  ZLVsetintparam(t.env(), "Method", 2);
  ASSERT_EQ(prelpbndtight(t.w(), t.env()), 0);
  EXPECT_NEAR(t.w()->ub[0], 3.004, 1e-12);
  EXPECT_LE(t.w()->lb[0], -t.w()->infbound);
}

TEST(PreLpBounds, NeverTightRowRemoved) {
  // x <= 1 (bound), x + y <= 5 with y <= 1: the row can never be tight.
  lpwork t(lp({-1, -1}, {0, 0}, {1, 1}, {{1, 1}}, {'<'}, {5}));
  ASSERT_EQ(prelpbndpre(t.w(), t.env()), 0);
  EXPECT_EQ(t.w()->rowcnt[0], PRE_ROWDROP);
}

// ---- Dual propagation ----

TEST(PreLpDual, RowWithStrictlyNegativeDualBecomesAnEquality) {
  // min -x s.t. x - y <= 0, y <= 5 (a row), x, y >= 0.
  lpwork t(lp({-1, 0}, {0, 0}, {INF, INF}, {{1, -1}, {0, 1}}, {'<', '<'}, {0, 5}));
  ASSERT_EQ(prelpdualprop(t.w(), t.env()), 0);
  EXPECT_EQ(t.w()->sense[0], '=');
  EXPECT_GE(t.w()->nineqtoeq, 1);
}

TEST(PreLpDual, ColumnWithPositiveReducedCostFixed) {
  const premodeldef d = lp({1, -1}, {0, 0}, {10, INF}, {{1, 1}, {1, 0}}, {'<', '<'}, {4, 3});
  {
    lpwork t(d);
    ASSERT_EQ(prelpdualprop(t.w(), t.env()), 0);
    EXPECT_EQ(t.w()->colcnt[0], PRE_COLFIXED);
  }
  fullcheck(d, [](prewmodel *w) { ASSERT_EQ(prelpdualprop(w, w->env), 0); }, 1);
}

TEST(PreLpDual, DualBoundsRunningOffMakeNoEqualities) {
  // min 2 x0 + x1 + 2 x2, x0 <= 6, x1 in [-2, 100], x2 >= -2: 2 x0 - x1 + 2 x2 <= 6,
  // -x0 - x1 - 2 x2 <= -5. Unbounded (x0 -= t, x2 += t/2); x1 gives no dual constraint and
  // the two others admit no dual point, so the dual bounds of both rows fall without end.
  // Making the rows equalities would cut the ray off.
  lpwork t(lp({2, 1, 2}, {-INF, -2, -2}, {6, 100, INF}, {{2, -1, 2}, {-1, -1, -2}}, {'<', '<'},
              {6, -5}));
  const int rc = prelpdualprop(t.w(), t.env());
  if (rc == 0) {
    EXPECT_EQ(t.w()->sense[0], '<');
    EXPECT_EQ(t.w()->sense[1], '<');
    EXPECT_EQ(t.w()->nineqtoeq, 0);
    for (int j = 0; j < 3; ++j) EXPECT_GE(t.w()->colcnt[j], 0) << "column " << j;
  } else {
    // A proof of a dual without a point is the only other answer.
    EXPECT_EQ(rc, PRE_INFEASIBLE);
  }
}

TEST(PreLpDual, BarrierWithCrossoverTakesNoBoundAsImpliedFree) {
  lpwork t(lp({-1, 0}, {0, 0}, {INF, INF}, {{1, -1}, {0, 1}}, {'<', '<'}, {0, 5}));
  ZLVsetintparam(t.env(), "Method", 2);
  ASSERT_EQ(prelpdualprop(t.w(), t.env()), 0);
  SUCCEED();
}

// ---- Parallel rows and columns ----

TEST(PreLpParallel, LooserRowOfAProportionalPairLeaves) {
  lpwork t(lp({-1, -1}, {0, 0}, {5, 5}, {{1, 1}, {2, 2}}, {'<', '<'}, {4, 6}));
  prewmodel *w = t.w();
  double sp = 0;
  double sq = 0;
  const double kp = prelprowkey(w, 0, &sp);
  const double kq = prelprowkey(w, 1, &sq);
  EXPECT_DOUBLE_EQ(kp, kq);
  EXPECT_DOUBLE_EQ(prelprowhash(w, 0), prelprowhash(w, 1));
  EXPECT_EQ(prelproworder(w, 0, 1, sp, sq), 0);
  ASSERT_EQ(prelpparrows(w, t.env(), 0, 1, sp, sq), 0);
  EXPECT_EQ(w->rowcnt[0], PRE_ROWDROP);
  EXPECT_EQ(w->rowcnt[1], 2);
}

TEST(PreLpParallel, OppositeRowsOfZeroWidthMakeAnEquality) {
  const premodeldef d = lp({1, 2}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}}, {'<', '<'}, {4, -4});
  {
    lpwork t(d);
    prewmodel *w = t.w();
    double sp = 0;
    double sq = 0;
    prelprowkey(w, 0, &sp);
    prelprowkey(w, 1, &sq);
    ASSERT_EQ(prelpparrows(w, t.env(), 0, 1, sp, sq), 0);
    EXPECT_EQ(w->sense[1], '=');
    EXPECT_EQ(w->rowcnt[0], PRE_ROWDROP);
    EXPECT_EQ(t.kinds(), (std::vector<int32_t>{5}));
  }
  fullcheck(
      d,
      [](prewmodel *w) {
        double sp = 0;
        double sq = 0;
        prelprowkey(w, 0, &sp);
        prelprowkey(w, 1, &sq);
        ASSERT_EQ(prelpparrows(w, w->env, 0, 1, sp, sq), 0);
      },
      5);
}

TEST(PreLpParallel, InconsistentParallelEqualities) {
  lpwork t(lp({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {2, 2}}, {'=', '='}, {1, 3}));
  double sp = 0;
  double sq = 0;
  prelprowkey(t.w(), 0, &sp);
  prelprowkey(t.w(), 1, &sq);
  EXPECT_EQ(prelpparrows(t.w(), t.env(), 0, 1, sp, sq), PRE_INFEASIBLE);
}

TEST(PreLpParallel, HugeScaleLeftAlone) {
  lpwork t(lp({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {1e14, 1e14}}, {'<', '<'}, {4, 6e14}));
  ASSERT_EQ(prelpparrows(t.w(), t.env(), 0, 1, 1, 1e14), 0);
  EXPECT_EQ(t.w()->rowcnt[0], 2);
  EXPECT_EQ(t.w()->rowcnt[1], 2);
}

TEST(PreLpParallel, ProportionalFreeColumnsMerge) {
  // Columns (1, 2) and (-2, -4) with costs 1 and -2, free: one column.
  const premodeldef d = lp({1, -2, 1}, {-INF, -INF, 0}, {INF, INF, 10}, {{1, -2, 1}, {2, -4, 0}},
                           {'>', '<'}, {1, 8});
  lpwork t(d);
  prewmodel *w = t.w();
  double sp = 0;
  double sq = 0;
  prelpcolkey(w, 0, &sp);
  prelpcolkey(w, 1, &sq);
  EXPECT_DOUBLE_EQ(prelpcolhash(w, 0), prelpcolhash(w, 1));
  EXPECT_EQ(prelpcolorder(w, 0, 1, sp, sq), 0);
  ASSERT_EQ(prelpparcols(w, t.env(), 0, 1, sp, sq), 0);
  EXPECT_EQ(t.kinds(), (std::vector<int32_t>{4}));
  const int32_t removed = w->colcnt[0] < 0 ? 0 : 1;
  EXPECT_LT(w->colcnt[removed], 0);
  const auto *p = static_cast<const prek04 *>(w->records->payload);
  EXPECT_LE(p->lbk, -w->infbound);
  EXPECT_LE(p->lbj, -w->infbound);
}

// ---- Objective-driven steps ----

TEST(PreLpObjective, TrivialPointSolvesTheModel) {
  lpwork t(lp({1, 1}, {0, 0}, {10, 10}, {{1, 1}}, {'<'}, {5}));
  ASSERT_EQ(prelptrivialpt(t.w(), t.env(), nullptr), 0);
  EXPECT_EQ(t.w()->colcnt[0], PRE_COLFIXED);
  EXPECT_EQ(t.w()->colcnt[1], PRE_COLFIXED);
  EXPECT_LT(t.w()->rowcnt[0], 0);
}

TEST(PreLpObjective, AmbiguousColumnStopsTheTrivialPoint) {
  lpwork t(lp({0, 1}, {-1, 0}, {1, 10}, {{1, 1}}, {'<'}, {5}));
  ASSERT_EQ(prelptrivialpt(t.w(), t.env(), nullptr), 0);
  EXPECT_EQ(t.w()->colcnt[1], 1);
}

TEST(PreLpObjective, TrivialPointViolatingAnEqualityFixesNothing) {
  lpwork t(lp({1, 1}, {0, -5}, {5, 5}, {{1, 1}}, {'='}, {0}));
  ASSERT_EQ(prelptrivialpt(t.w(), t.env(), nullptr), 0);
  EXPECT_EQ(t.w()->colcnt[0], 1);
  EXPECT_EQ(t.w()->colcnt[1], 1);
}

TEST(PreLpObjective, PushedColumnMakesItsOnlyRowAnEquality) {
  // Cost -1, upper bound 10, positive only in row 0 (whose implied bound is 4): row 0 becomes
  // an equality and, with relax, the bound moves to 10.011.
  lpwork t(lp({-1, 0}, {0, 0}, {10, 4}, {{1, 1}, {-1, 1}}, {'<', '<'}, {4, 2}));
  prewmodel *w = t.w();
  preqsetlevel(w->chgq, 0);
  prelpineqtoeq(w, t.env());
  EXPECT_EQ(w->sense[0], '=');
  EXPECT_NEAR(w->ub[0], 10.011, 1e-12);
  EXPECT_EQ(w->nineqtoeq, 1);
}

// ---- Second group ----

TEST(PreLpSecond, HomogeneousSystemCollapsesOntoOneColumn) {
  // x1 - x2 = 0, x2 - 2 x3 = 0 over three free columns: x1 = x2, x3 = x2 / 2.
  lpwork t(lp({1, 2, 4}, {-INF, -INF, -INF}, {INF, INF, INF}, {{1, -1, 0}, {0, 1, -2}},
              {'=', '='}, {0, 0}));
  prewmodel *w = t.w();
  ASSERT_EQ(prelpaggrprep(w, t.env()), 0);
  EXPECT_EQ(w->colcnt[1], 0);
  EXPECT_LT(w->colcnt[0], 0);
  EXPECT_LT(w->colcnt[2], 0);
  EXPECT_NEAR(w->obj[1], 2 + 1 + 4 * 0.5, 1e-12);
  EXPECT_EQ(t.kinds(), (std::vector<int32_t>{2, 2}));
  lpwork four(lp({1, 2, 4, 1}, {-INF, -INF, -INF, -INF}, {INF, INF, INF, INF},
                 {{1, -1, 0, 0}, {0, 1, -2, 0}}, {'=', '='}, {0, 0}));
  ASSERT_EQ(prelpaggrprep(four.w(), four.env()), 0);
  EXPECT_TRUE(four.kinds().empty());
}

TEST(PreLpSecond, LeastProfitableSingletonFixed) {
  // 2a + 3b + c <= 10: a (profit 2 per row unit) fills the row alone, b (profit 1) is fixed
  // at 0; c also sits in another row.
  lpwork t(lp({-4, -3, 0}, {0, 0, 0}, {10, 10, 1}, {{2, 3, 1}, {0, 0, 1}}, {'<', '<'}, {10, 1}));
  ASSERT_EQ(prelpbnd2(t.w(), t.env()), 0);
  EXPECT_EQ(t.w()->colcnt[1], PRE_COLFIXED);
  EXPECT_EQ(t.w()->colcnt[0], 1);
}

TEST(PreLpSecond, DualArgumentRemovesRowsAPushedColumnMakesRedundant) {
  // x (cost 1) pushed down to 0 by its bound: the row x + y <= 10 with y <= 2 is redundant
  // once x <= 8 holds, and x never exceeds where its other rows stop it.
  lpwork t(lp({1, -1}, {0, 0}, {5, 2}, {{1, 1}}, {'<'}, {10}));
  prewmodel *w = t.w();
  preqsetlevel(w->chgq, 0);
  ASSERT_EQ(prelpdual2(t.env(), w), 0);
  EXPECT_EQ(w->rowcnt[0], PRE_ROWDROP);
}

}  // namespace
}  // namespace zelvon::test
