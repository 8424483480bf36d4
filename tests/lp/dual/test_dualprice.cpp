// Dual pricing: exact steepest-edge weights against a dense inverse, the steepest-edge update
// against the exact norms after each pivot, the partial candidate list and its order by
// infeasibility^2 / weight with the kind factors, the full-pricing selection, and (engine) the
// weights of a real dual solve after each pivot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "lp/dual/spxdualprice.h"
#include "luharness.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {
namespace {

// The empty fixture only carries the number type, so each typed test runs once in double and once
// in long double.
template <typename T>
class dualpricetest : public ::testing::Test {};
using widths = ::testing::Types<double, long double>;
TYPED_TEST_SUITE(dualpricetest, widths);

// B^-1 (B dense row-major m x m) by Gauss-Jordan with partial pivoting.
std::vector<long double> denseinverse(std::vector<long double> B, int32_t m) {
  // inv starts as the identity and receives every row operation applied to B, so it holds the
  // inverse once B has been reduced to the identity. B is taken by value because the elimination
  // destroys it. It must be nonsingular, since a zero pivot would be divided by below.
  std::vector<long double> inv(static_cast<size_t>(m) * m, 0.0L);
  for (int32_t i = 0; i < m; i++) inv[static_cast<size_t>(i) * m + i] = 1.0L;
  auto at = [m](std::vector<long double> &a, int32_t r, int32_t c) -> long double & {
    return a[static_cast<size_t>(r) * m + c];
  };
  for (int32_t c = 0; c < m; c++) {
    int32_t p = c;
    for (int32_t r = c + 1; r < m; r++) {
      if (std::fabs(at(B, r, c)) > std::fabs(at(B, p, c))) p = r;
    }
    // Swapping the rows in both matrices keeps them in step, so no permutation has to be undone at
    // the end. When p equals c the swap changes nothing.
    for (int32_t k = 0; k < m; k++) {
      std::swap(at(B, c, k), at(B, p, k));
      std::swap(at(inv, c, k), at(inv, p, k));
    }
    // The pivot is copied because the loop overwrites it with 1 at k = c; dividing by the live
    // entry would leave the later columns unscaled. The factor f below is copied for the same
    // reason, as its entry becomes 0.
    const long double d = at(B, c, c);
    for (int32_t k = 0; k < m; k++) {
      at(B, c, k) /= d;
      at(inv, c, k) /= d;
    }
    for (int32_t r = 0; r < m; r++) {
      // Rows above the pivot are cleared as well as those below, so no back substitution is
      // needed.
      if (r == c || at(B, r, c) == 0) continue;
      const long double f = at(B, r, c);
      for (int32_t k = 0; k < m; k++) {
        at(B, r, k) -= f * at(B, c, k);
        at(inv, r, k) -= f * at(inv, c, k);
      }
    }
  }
  return inv;
}

// Squared norm of row i of B^-1 for every i.
std::vector<long double> exactnorms(const std::vector<long double> &B, int32_t m) {
  // Entry i belongs to basis position i. For B = diag(2, 1) the first row of the inverse is (0.5,
  // 0), which gives the weight 0.25.
  const std::vector<long double> inv = denseinverse(B, m);
  std::vector<long double> w(m, 0.0L);
  for (int32_t i = 0; i < m; i++) {
    for (int32_t k = 0; k < m; k++) {
      w[i] += inv[static_cast<size_t>(i) * m + k] * inv[static_cast<size_t>(i) * m + k];
    }
  }
  return w;
}

template <typename T>
double widthtol() {
  // The choice goes by size, so on a platform where long double is as wide as double both types
  // get the looser tolerance.
  return sizeof(T) == sizeof(double) ? 1e-10 : 1e-13;
}

template <typename T>
std::vector<double> exactweights(luharness<T> &h, workctr *wc) {
  // The return value 0 checked here means that every row was computed; a stop at a limit returns
  // 1, as the limit test below shows. unit and result are scratch vectors for the solves.
  std::vector<double> w(h.def.m, 0.0);
  luvec<T> unit = h.in(), result = h.out();
  EXPECT_EQ(spxdseexact<T>(h.work, h.def.m, h.f(), w.data(), &unit, &result, wc), 0);
  return w;
}

workctr untimed() {
  workctr wc;
  workctrinit(&wc, 0);
  wc.rate = 1.0;
  return wc;
}

TYPED_TEST(dualpricetest, ExactWeightsEqualDenseRowNormsOfTheInverse) {
  using T = TypeParam;
  for (uint32_t seed : {3u, 17u}) {
    luharness<T> h;
    ASSERT_EQ(h.build(lurandombasis("exact", 14, 9, 3, 3, seed)), 0);
    // The weight computation watches the iteration limit, so it is lifted out of reach here.
    h.work->iterlimit = 1e100;
    workctr wc = untimed();
    const std::vector<double> got = exactweights(h, &wc);
    const std::vector<long double> want = exactnorms(h.dense(), h.def.m);
    for (int32_t i = 0; i < h.def.m; i++) {
      // The factor 1 + want makes the tolerance absolute for small norms and relative for large
      // ones: a norm of 99 may differ by 1e-8 in double.
      EXPECT_NEAR(got[i], static_cast<double>(want[i]), widthtol<T>() * (1.0 + want[i]))
          << "seed " << seed << " row " << i;
    }
    EXPECT_EQ(h.work->status, SPX_RUNNING);
  }
}

TYPED_TEST(dualpricetest, ExactWeightsStopAtALimitWithUnitWeightsBehind) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(lurandombasis("limit", 8, 5, 0, 2, 5)), 0);
  h.work->iterlimit = 0;  // the iteration limit is reached at once
  workctr wc = untimed();
  // The weights start at 0, so the ones expected after the stop must have been written by the
  // call.
  std::vector<double> w(8, 0.0);
  luvec<T> unit = h.in(), result = h.out();
  EXPECT_EQ(spxdseexact<T>(h.work, 8, h.f(), w.data(), &unit, &result, &wc), 1);
  EXPECT_EQ(h.work->status, ZLV_ITERATION_LIMIT);
  const std::vector<long double> want = exactnorms(h.dense(), 8);
  // The first row is still computed exactly although the limit is already reached; only the rows
  // after it fall back to 1.
  EXPECT_NEAR(w[0], static_cast<double>(want[0]), widthtol<T>() * (1.0 + want[0]));
  for (int32_t i = 1; i < 8; i++) EXPECT_EQ(w[i], 1.0);
}

TYPED_TEST(dualpricetest, MissingWeightsComputesOnlyMarkedRows) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(lurandombasis("missing", 10, 6, 0, 2, 9)), 0);
  h.work->iterlimit = 1e100;
  workctr wc = untimed();
  // 1e100 marks a weight as missing. The 7.0 in the other rows is no norm of this basis but a
  // value that shows whether a row was touched, hence the exact comparison below.
  std::vector<double> w(10, 7.0);
  w[2] = w[7] = 1e100;
  luvec<T> unit = h.in(), result = h.out();
  EXPECT_EQ(spxdseexactmissing<T>(h.work, 10, h.f(), w.data(), &unit, &result, &wc), 0);
  const std::vector<long double> want = exactnorms(h.dense(), 10);
  for (int32_t i = 0; i < 10; i++) {
    if (i == 2 || i == 7) {
      EXPECT_NEAR(w[i], static_cast<double>(want[i]), widthtol<T>() * (1.0 + want[i]));
    } else {
      EXPECT_EQ(w[i], 7.0);
    }
  }
}

// The update formula, pivot by pivot, against the exact norms of the new basis.
TYPED_TEST(dualpricetest, SteepestEdgeUpdateMatchesExactNormsAfterEachPivot) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(lurandombasis("update", 12, 6, 6, 3, 11)), 0);
  h.work->iterlimit = 1e100;
  workctr wc = untimed();
  const int32_t m = h.def.m;
  // The weights are computed exactly just once. Each later pivot updates the result of the one
  // before, so errors add up and the comparison below allows 1e-8 in both widths.
  std::vector<double> weight = exactweights(h, &wc);
  for (int pivot = 0; pivot < 6; pivot++) {
    int32_t q = -1;
    // Takes the nonbasic variable with the lowest index, structural or slack, as the entering one.
    // A negative vstat means nonbasic.
    for (int32_t j = 0; j < h.def.n + m && q < 0; j++) {
      if (h.vstat[j] < 0) q = j;
    }
    ASSERT_GE(q, 0);
    const std::vector<long double> alpha = h.ftran(h.column(q));
    // The leaving row is the one with the largest entry of alpha, not the outcome of a ratio test.
    // The update formula holds for any nonzero pivot, and a large one keeps rounding errors small.
    int32_t r = 0;
    for (int32_t i = 1; i < m; i++) {
      if (std::fabs(alpha[i]) > std::fabs(alpha[r])) r = i;
    }
    // rho is row r of the old inverse and wr its squared norm. Since tau = B^-1 rho, tau[i] is the
    // dot product of rows i and r. The pivot turns row i into row i - t * row r with t = alpha[i]
    // / alpha[r], so its new squared norm is w[i] - 2 t tau[i] + t^2 wr, and row r becomes wr /
    // alpha[r]^2.
    const std::vector<long double> rho = h.btran({{r, 1.0}});
    std::vector<std::pair<int32_t, double>> rhos;
    long double wr = 0;
    for (int32_t i = 0; i < m; i++) {
      wr += rho[i] * rho[i];
      if (rho[i] != 0) rhos.emplace_back(i, static_cast<double>(rho[i]));
    }
    const std::vector<long double> tau = h.ftran(rhos);
    std::vector<int32_t> idx;
    std::vector<T> val, tval;
    for (int32_t i = 0; i < m; i++) {
      // Row r is left out because its data is passed separately as alpha[r] and wr. Where alpha is
      // 0 the row of the inverse does not change, so neither does its weight.
      if (i == r || alpha[i] == 0) continue;
      idx.push_back(i);
      val.push_back(static_cast<T>(alpha[i]));
      tval.push_back(static_cast<T>(tau[i]));
    }
    // Both vectors share one index array, so entry k of tval must belong to the same row as entry
    // k of val.
    const luvec<T> col{static_cast<int32_t>(idx.size()), idx.data(), val.data()};
    const luvec<T> tv{col.count, idx.data(), tval.data()};
    // The update runs before the pivot because alpha, tau and wr all belong to the old basis; the
    // dense norms below are then taken from the new one.
    spxdseupdate<T>(r, &col, &tv, weight.data(), &wc, static_cast<T>(alpha[r]),
                    static_cast<double>(wr));
    ASSERT_EQ(h.pivot(r, q, false), 0) << "the update must not refactorize";
    const std::vector<long double> want = exactnorms(h.dense(), m);
    for (int32_t i = 0; i < m; i++) {
      EXPECT_NEAR(weight[i], static_cast<double>(want[i]), 1e-8 * (1.0 + want[i]))
          << "pivot " << pivot << " row " << i;
    }
  }
}

TYPED_TEST(dualpricetest, SteepestEdgeUpdateGuardsZeroWeightAndTinyPivot) {
  using T = TypeParam;
  workctr wc = untimed();
  int32_t idx[1] = {1};
  T val[1] = {T(2)}, tau[1] = {T(0)};
  const luvec<T> col{1, idx, val}, tv{1, idx, tau};
  std::vector<double> w = {3.0, 5.0};
  spxdseupdate<T>(0, &col, &tv, w.data(), &wc, T(0.5), 0.0);
  // The row norm passed in is 0, so 0 / 0.5^2 = 0 is raised to the floor of 1e-8. The old weight
  // 3.0 plays no part.
  EXPECT_EQ(w[0], 1e-8);
  // Here t = 2 / 0.5 = 4, but tau and the row norm are both 0, so the weight stays at 5.
  EXPECT_EQ(w[1], 5.0);
  w = {3.0, 5.0};
  spxdseupdate<T>(0, &col, &tv, w.data(), &wc, T(1e-9), 1e-16);
  // With the raised pivot the weight is 1; with 1e-9 itself it would be 1e-16 / 1e-18 = 100.
  EXPECT_NEAR(w[0], 1e-16 / 1e-16, 1e-12);  // pivot raised to 1e-8
  // t = 2 / 1e-8 = 2e8, and t^2 * 1e-16 = 4 is added to the old weight, giving 9.
  EXPECT_NEAR(w[1], 5.0 + (2.0 / 1e-8) * (2.0 / 1e-8) * 1e-16, 1e-6);
}

// A hand-made work area for the row choice: m rows whose basic variables are 0 .. m-1.
template <typename T>
struct pricefixture {
  // The work area and the record hold raw pointers into the vectors below, so a test may write
  // elements but must not resize a vector or copy the fixture. xb and head are not attached and
  // are passed to the functions directly where needed.
  std::unique_ptr<spxwork> work = std::make_unique<spxwork>();
  spxdualrec rec{};
  std::vector<double> lb, ub, weight, score;
  std::vector<int32_t> cand, head;
  std::vector<char> flag, vtype;
  std::vector<T> xb;

  explicit pricefixture(int32_t m) {
    // Twice m entries: the bounds of the m structural variables come first, then those of the m
    // row slacks.
    lb.assign(2 * m, 0.0);
    ub.assign(2 * m, 1e30);
    weight.assign(m, 1.0);
    score.assign(m, 0.0);
    cand.assign(m, 0);
    flag.assign(m, SPX_ROWFEAS);
    vtype.assign(m, 'C');
    xb.assign(m, T(0));
    for (int32_t i = 0; i < m; i++) head.push_back(i);
    work->m = m;
    work->n = m;
    work->lb = lb.data();
    work->ub = ub.data();
    work->rowflag = flag.data();
    // Far beyond any row index, so no row counts as a cut row.
    work->firstcutrow = 2000000000;
    work->infbound = 1e30;
    work->feastol = 1e-6;
    // The width flag has to agree with T, because the work area itself does not carry the type.
    work->quad = sizeof(T) == sizeof(double) ? 0 : 1;
    rec.weights = weight.data();
    rec.cand = cand.data();
    rec.score = score.data();
    work->dualrec = &rec;
  }
};

// A recompute in full pricing: xb = B^-1 (rhs - N x_N) and the list of the infeasible rows whose
// score reaches the threshold (1e-3 of the largest).
TYPED_TEST(dualpricetest, RecomputeSolvesTheBasicSolutionAndListsInfeasibleRows) {
  using T = TypeParam;
  luharness<T> h;
  ASSERT_EQ(h.build(lurandombasis("recompute", 10, 6, 4, 3, 21)), 0);
  const int32_t m = h.def.m, n = h.def.n;
  spxwork *w = h.work;
  std::vector<double> rhs(m);
  std::vector<char> sense(m, '<');
  // The right-hand sides cycle through -1, 0 and 1.
  for (int32_t i = 0; i < m; i++) rhs[i] = (i % 3) - 1.0;
  w->rhs = rhs.data();
  w->rowsense = sense.data();
  w->firstcutrow = 2000000000;
  w->feastol = 1e-6;
  w->iterlimit = 1e100;
  for (int32_t j = 0; j < n; j++) {
    // Only nonbasic structural columns are moved, to an upper bound of 1. This makes the term N
    // x_N nonzero, so a recompute that ignored it would give wrong values.
    if (h.vstat[j] >= 0) continue;
    h.vstat[j] = VSTAT_UPPER;
    h.upper[j] = 1.0;
  }
  std::vector<double> weight(m, 1.0), score(m, 0.0);
  std::vector<int32_t> cand(m, 0);
  spxdualrec rec{};
  rec.weights = weight.data();
  rec.cand = cand.data();
  rec.score = score.data();
  rec.fullmode = 1;
  w->dualrec = &rec;
  std::vector<T> xb(m + 1, T(0)), workvec(m + 1, T(0)), sbval(n + m, T(0));
  h.vec().xb = xb.data();
  h.vec().sbval = sbval.data();
  // Requests the recompute; the call has to clear the flag again and report through recomputed
  // that it did the work.
  w->recompute = 1;
  w->request = 0;
  w->markowitztol = 0.5;
  workctr wc = untimed();
  int recomputed = 0;
  ASSERT_EQ(spxdualpricepart<T>(w, &recomputed, &wc), 0);
  EXPECT_EQ(recomputed, 1);
  EXPECT_EQ(w->recompute, 0);

  // The expected values are built independently: each column at its upper bound 1 is subtracted
  // once from the right-hand side, and the dense inverse is applied to the rest.
  std::vector<long double> r(rhs.begin(), rhs.end());
  for (int32_t j = 0; j < n; j++) {
    if (h.vstat[j] != VSTAT_UPPER) continue;
    for (const auto &[row, v] : h.column(j)) r[row] -= v;
  }
  const std::vector<long double> inv = denseinverse(h.dense(), m);
  std::vector<double> want(m, 0.0);
  double top = 0;
  for (int32_t i = 0; i < m; i++) {
    long double x = 0;
    for (int32_t k = 0; k < m; k++) x += inv[static_cast<size_t>(i) * m + k] * r[k];
    want[i] = static_cast<double>(x);
    const T *got = h.vec().xb;
    EXPECT_NEAR(static_cast<double>(got[i]), want[i], 1e-9 * (1.0 + std::fabs(want[i])));
    // All weights are 1, so the score of a row is its squared violation. Only values below the
    // lower bound 0 are counted as violations here.
    if (want[i] < -1e-6) top = std::max(top, want[i] * want[i]);
  }
  ASSERT_GT(top, 0) << "the fixture must have an infeasible row";
  std::vector<int32_t> listed;
  // The rows are gathered in ascending order and compared place by place, so the list in full
  // pricing has to follow row order, not score order.
  for (int32_t i = 0; i < m; i++) {
    if (want[i] < -1e-6 && want[i] * want[i] >= 1e-3 * top) listed.push_back(i);
  }
  ASSERT_EQ(rec.ncand, static_cast<int32_t>(listed.size()));
  for (size_t k = 0; k < listed.size(); k++) {
    EXPECT_EQ(cand[k], listed[k]);
    EXPECT_EQ(h.posmark[listed[k]], SPX_ROWLISTED);
  }
  EXPECT_DOUBLE_EQ(rec.threshold, 1e-3 * top);
}

struct buildrow {
  double x, lb, ub, weight;
  char vtype;
};

TYPED_TEST(dualpricetest, PartialListOrdersByViolationSquaredOverWeight) {
  using T = TypeParam;
  // Expected scores: 4/4 = 1, 4/1 = 4, 1 x 1.5 (integer), 1/1.25 = 0.8, feasible (exactly at the
  // tolerance), 4/4 x 0.9375 (slack of a cut row), 1/1 = 1 for the continuous twin of row 2.
  const std::vector<buildrow> rows = {{-2, 0, 1e30, 4, 'C'},    {3, 0, 1, 1, 'C'},
                                      {-1, 0, 1e30, 1, 'I'},    {-1, 0, 1e30, 1.25, 'C'},
                                      {-1e-6, 0, 1e30, 1, 'C'}, {-2, 0, 1e30, 4, 'C'},
                                      {-1, 0, 1e30, 0.999, 'C'}};
  // The weight 0.999 lifts the last row to about 1.001 and so keeps it from tying with row 0 at
  // exactly 1. All other scores differ clearly, which leaves a single valid order.
  const int32_t m = static_cast<int32_t>(rows.size());
  pricefixture<T> fx(m);
  for (int32_t i = 0; i < m; i++) {
    fx.xb[i] = static_cast<T>(rows[i].x);
    fx.lb[i] = rows[i].lb;
    fx.ub[i] = rows[i].ub;
    fx.weight[i] = rows[i].weight;
    fx.vtype[i] = rows[i].vtype;
  }
  // The violation of this row is therefore measured against the bounds at index m + 5, not at 5,
  // and the last field of kind makes row 5 the first cut row.
  fx.head[5] = m + 5;  // row 5 holds the slack of a cut row
  fx.lb[m + 5] = 0;
  fx.ub[m + 5] = 1e30;
  const spxkindinfo kind{m, fx.vtype.data(), nullptr, 0, 0, 5};
  workctr wc = untimed();
  int32_t count = 0;
  spxdualbuildcand<T>(m, m, fx.cand.data(), fx.flag.data(), fx.xb.data(), fx.weight.data(), 1e-6,
                      1e30, nullptr, nullptr, 0, fx.head.data(), fx.lb.data(), fx.ub.data(), &kind,
                      fx.score.data(), &count, 0, &wc);
  // The scores in this order are 4, 1.5, about 1.001, 1, 0.9375 and 0.8.
  const std::vector<int32_t> order = {1, 2, 6, 0, 5, 3};
  ASSERT_EQ(count, static_cast<int32_t>(order.size()));
  for (int32_t k = 0; k < count; k++) EXPECT_EQ(fx.cand[k], order[k]) << "place " << k;
  EXPECT_EQ(fx.flag[4], SPX_ROWFEAS);
  for (int32_t i : order) EXPECT_EQ(fx.flag[i], SPX_ROWINFEAS);

  // The partial selection walks the list from the cursor, skipping rows no longer flagged 0.
  fx.rec.ninf = count;
  fx.rec.fullmode = 0;
  fx.work->pricecursor = 0;
  fx.flag[2] = SPX_ROWLISTED;
  spxdualselectrow<T>(fx.work.get(), &wc);
  EXPECT_EQ(fx.work->leaverow, 1);
  spxdualselectrow<T>(fx.work.get(), &wc);
  EXPECT_EQ(fx.work->leaverow, 6);
  // The first call took place 0. The second skipped row 2 at place 1, took row 6 at place 2 and
  // left the cursor just behind it.
  EXPECT_EQ(fx.work->pricecursor, 3);
}

// One call of the full selection: the list, flags, scores and threshold before it, then the chosen
// row, list length and threshold expected after it. A leaverow of -1 means that no row was found.
struct fullcase {
  const char *name;
  std::vector<int32_t> list;
  std::vector<char> flags;  // per row
  std::vector<double> scores;
  double threshold;
  int32_t leaverow;
  int32_t ncand;
  double newthreshold;
};

TYPED_TEST(dualpricetest, FullPricingSelection) {
  using T = TypeParam;
  // In the flags 1 stands for a row on the list, 0 for an infeasible row not on it and 2 for a
  // feasible one. In LowerThresholdTakesInRows the only listed score, 0.5, is below the threshold
  // 1, so the threshold falls to 0.1 and all rows are considered again: 0.5 and 0.2 enter, 0.05
  // does not. In the case after it the one infeasible row scores 0.01, below even 0.1, and the
  // threshold becomes that score. With no infeasible row the list ends empty and the threshold at
  // 1e-13.
  const std::vector<fullcase> cases = {
      {"FirstOfEqualScores", {0, 1, 2}, {1, 1, 1}, {5, 9, 9}, 1, 1, 3, 1},
      {"FeasibleAndRejectedLeaveTheList", {0, 1, 2, 3}, {2, 5, 3, 1}, {50, 60, 70, 4}, 1, 3, 1, 1},
      {"BelowThresholdDrops", {0, 1}, {1, 1}, {0.5, 3}, 1, 1, 1, 1},
      {"LowerThresholdTakesInRows", {0}, {1, 0, 0}, {0.5, 0.2, 0.05}, 1, 0, 2, 0.1},
      {"SingleRowBelowTheLowerThreshold", {}, {2, 0, 2}, {0, 0.01, 0}, 1, 1, 1, 0.01},
      {"NoInfeasibleRow", {0}, {2, 2}, {9, 9}, 1, -1, 0, 1e-13},
  };
  for (const fullcase &c : cases) {
    const int32_t m = static_cast<int32_t>(c.flags.size());
    pricefixture<T> fx(m);
    for (int32_t i = 0; i < m; i++) {
      fx.flag[i] = c.flags[i];
      fx.score[i] = c.scores[i];
    }
    std::copy(c.list.begin(), c.list.end(), fx.cand.begin());
    fx.rec.ncand = static_cast<int32_t>(c.list.size());
    fx.rec.fullmode = 1;
    fx.rec.threshold = c.threshold;
    workctr wc = untimed();
    spxdualselectrow<T>(fx.work.get(), &wc);
    EXPECT_EQ(fx.work->leaverow, c.leaverow) << c.name;
    EXPECT_EQ(fx.rec.ncand, c.ncand) << c.name;
    EXPECT_DOUBLE_EQ(fx.rec.threshold, c.newthreshold) << c.name;
  }
}

TYPED_TEST(dualpricetest, KindFactors) {
  const std::vector<char> vtype = {'C', 'I', 'B'};
  const char adapt[2] = {1, 0};
  // Indices below 3 are variables and 3 + r is the slack of row r. The last field makes row 4 the
  // first cut row.
  const spxkindinfo kind{3, vtype.data(), adapt, 1, 3, 4};
  EXPECT_EQ(spxdualkindfactor(&kind, 0), 1.0);
  EXPECT_EQ(spxdualkindfactor(&kind, 1), 1.5);
  EXPECT_EQ(spxdualkindfactor(&kind, 2), 1.5);
  EXPECT_EQ(spxdualkindfactor(&kind, 3 + 0), 1.0);     // plain row
  EXPECT_EQ(spxdualkindfactor(&kind, 3 + 1), 0.9375);  // adaptive row
  EXPECT_EQ(spxdualkindfactor(&kind, 3 + 2), 1.0);     // outside the flagged part
  EXPECT_EQ(spxdualkindfactor(&kind, 3 + 4), 0.9375);  // cut row
  // Without variable types no variable is favoured: index 2 had the factor 1.5 above and has 1
  // here.
  const spxkindinfo untyped{3, nullptr, nullptr, 0, 0, 2000000000};
  EXPECT_EQ(spxdualkindfactor(&untyped, 2), 1.0);
}

// Steepest-edge reference of a solved work area, by basis position: rule 1 the exact norms
// ||e_r^T B^-1||^2; rule 3 the norms of the rows e_r^T B^-1 [A I] over the reference framework
// (the variables with varflag 0), which the projected update keeps exactly.
template <typename T>
std::vector<double> engineweights(spxwork *work, int rule) {
  // Rule 1 is delegated to the exact computation that the tests above check against a dense
  // inverse. For rule 3 each row is formed by hand from a solve with a unit vector.
  const int32_t m = work->m, n = work->n;
  lufactor<T> *f = spxfactorof<T>(work);
  std::vector<int32_t> i1(m + 1), i2(m + 1);
  std::vector<T> v1(m + 1), v2(m + 1);
  luvec<T> unit{0, i1.data(), v1.data()}, result{0, i2.data(), v2.data()};
  workctr wc = untimed();
  std::vector<double> want(m, 0.0);
  if (rule == 1) {
    work->iterlimit = 1e100;  // the solve stopped at its iteration limit
    EXPECT_EQ(spxdseexact<T>(work, m, f, want.data(), &unit, &result, &wc), 0);
    return want;
  }
  for (int32_t r = 0; r < m; r++) {
    unit.count = 1;
    unit.idx[0] = r;
    unit.val[0] = 1;
    result.count = 0;
    lubtran(f, &unit, &result, &wc);
    // rho is zeroed for every row because a sparse result lists only some of the positions. A
    // negative count means that the result is dense and val is indexed by row directly.
    std::vector<long double> rho(m, 0.0L);
    if (result.count < 0) {
      for (int32_t i = 0; i < m; i++) rho[i] = result.val[i];
    } else {
      for (int32_t k = 0; k < result.count; k++) rho[result.idx[k]] = result.val[k];
    }
    long double sum = 0;
    for (int32_t j = 0; j < n + m; j++) {
      if (work->varflag[j] != 0) continue;
      long double a = 0;
      // The column of a slack is a unit vector, so its entry is simply the matching entry of rho.
      // For a structural column it is the dot product of rho with that column of the matrix.
      if (j >= n) {
        a = rho[j - n];
      } else {
        for (int64_t t = work->colbeg[j]; t < work->colbeg[j] + work->colcnt[j]; t++) {
          a += rho[work->colind[t]] * work->colval[t];
        }
      }
      sum += a * a;
    }
    want[r] = static_cast<double>(sum);
  }
  return want;
}

// ENGINE INTEGRATION: after each pivot of a real dual solve the weights on the work area equal
// the steepest-edge norms of its basis (rules 1 and 3), or are devex weights of at least 1, in
// both widths. Solving with iteration limits 1, 2, ... stops the loop after each pivot.
TEST(dualpriceengine, EngineWeightsMatchExactNormsAfterEachPivot) {
  struct enginecase {
    const char *name;
    int quad;
    int rule;
  };
  const std::vector<enginecase> cases = {
      {"ExactDouble", 0, 1},    {"ExactExtended", 1, 1}, {"UnitStartDouble", 0, 3},
      {"UnitStartExtended", 1, 3}, {"DevexDouble", 0, 2},   {"DevexExtended", 1, 2},
  };
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  // min 3x0 + 2x1 + 4x2 + x3 + 5x4 + 2x5 s.t. x0 + x1 + x2 >= 3, x1 + x3 + x4 >= 4,
  // x0 + x2 + x5 >= 5, x2 + x3 - x5 >= 1, x0 + 2x4 + x5 >= 6, x1 + x2 + x3 + x4 >= 7, x >= 0:
  // five dual pivots from the slack basis.
  std::vector<double> obj = {3, 2, 4, 1, 5, 2}, lb(6, 0.0), ub(6, ZLV_INFINITY);
  // Only the starts of the six rows are given; the last row ends at the total of 19 nonzeros
  // passed to ZLVaddconstrs.
  std::vector<int> beg = {0, 3, 6, 9, 12, 15};
  std::vector<int> ind = {0, 1, 2, 1, 3, 4, 0, 2, 5, 2, 3, 5, 0, 4, 5, 1, 2, 3, 4};
  std::vector<double> val = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, 1, 2, 1, 1, 1, 1, 1};
  std::vector<double> rhs = {3, 4, 5, 1, 6, 7};
  std::vector<char> sense(6, '>');
  for (const enginecase &c : cases) {
    double lastiters = -1;
    // Each limit solves a fresh model from the start, so limit k shows the weights after k pivots
    // of the same path. Once the limit exceeds the pivots needed, the iteration count repeats and
    // the loop ends.
    for (int limit = 1; limit <= 8; limit++) {
      ZLVmodel *model = nullptr;
      ASSERT_EQ(
          ZLVnewmodel(env, &model, "dse", 6, obj.data(), lb.data(), ub.data(), nullptr, nullptr),
          0);
      ASSERT_EQ(ZLVaddconstrs(model, 6, 19, beg.data(), ind.data(), val.data(), sense.data(),
                              rhs.data(), nullptr),
                0);
      ASSERT_EQ(ZLVupdatemodel(model), 0);
      ZLVenv *menv = ZLVgetenv(model);
      ASSERT_EQ(ZLVsetintparam(menv, "Method", 1), 0);
      // Without presolve the simplex works on the six rows as given, so the pivots described above
      // are not presolved away.
      ASSERT_EQ(ZLVsetintparam(menv, "Presolve", 0), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "Quad", c.quad), 0);
      ASSERT_EQ(ZLVsetintparam(menv, "SimplexPricing", c.rule), 0);
      ASSERT_EQ(ZLVsetdblparam(menv, "IterationLimit", limit), 0);
      ASSERT_EQ(ZLVoptimize(model), 0);
      double iters = 0;
      ASSERT_EQ(ZLVgetdblattr(model, "IterCount", &iters), 0);
      spxwork *work = model->lpwork;
      ASSERT_NE(work, nullptr);
      // These two checks make sure that the requested width and rule were really used; otherwise
      // the weights would be compared with the norms of another rule.
      ASSERT_EQ(work->quad, c.quad) << c.name;
      ASSERT_EQ(work->pricerule, c.rule) << c.name << " limit " << limit;
      spxdualrec *d = spxdualrecof(work);
      ASSERT_TRUE(d != nullptr && d->weights != nullptr) << c.name;
      const int32_t m = work->m;
      if (c.rule == 2) {
        // Devex weights only approximate the norms, so just their lower bound of 1 is checked.
        for (int32_t i = 0; i < m; i++) {
          EXPECT_GE(d->weights[i], 1.0) << c.name << " limit " << limit << " row " << i;
        }
      } else {
        // The template width has to match the factor held by the work area, which was checked
        // above. For rule 1 the call also overwrites the iteration limit of the work area.
        const std::vector<double> want = c.quad != 0 ? engineweights<long double>(work, c.rule)
                                                     : engineweights<double>(work, c.rule);
        for (int32_t i = 0; i < m; i++) {
          EXPECT_NEAR(d->weights[i], want[i], 1e-9 * (1.0 + want[i]))
              << c.name << " limit " << limit << " row " << i;
        }
      }
      // The work area was reached through the model, so the model is freed only after the last
      // weight has been compared.
      ASSERT_EQ(ZLVfreemodel(model), 0);
      if (iters == lastiters) break;  // solved before the limit
      lastiters = iters;
    }
  }
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon::test
