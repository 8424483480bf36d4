// The variable aggregator: each substitution kind on a small LP, applied to the working model
// and checked through the full uncrush (objective of the known optimum, KKT conditions in the
// original model, a basis that warm starts in no iteration); the integrality hand-over of a
// two-column equality; and seeded random LPs and MIPs shaped to reach the substitutions, solved
// with presolve on and off.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "mainred/prechanged.h"
#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/presearch.h"
#include "presolve/mainred/preaggr.h"
#include "presolve/mainred/premainred.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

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

struct aggcase {
  const char *name;
  premodeldef def;
  int kind;                  // kind of the newest record
  int32_t removedcols;       // columns the aggregator removes
  int32_t removedrows;       // rows it removes
  std::vector<double> lb;    // expected bounds afterwards (empty: not checked)
  std::vector<double> ub;
};

std::vector<aggcase> aggcases() {
  return {
      // x0 free in the equality x0 + x1 - x2 = 1 and two other rows: substituted with fill-in
      // into both, the row leaves.
      {"free column through an equality with fill-in",
       lp({1, 2, 1}, {-INF, 0, 0}, {INF, 10, 10}, {{1, 1, -1}, {1, 1, 1}, {1, 0, -1}},
          {'=', '>', '<'}, {1, 2, 3}),
       2, 1, 1, {}, {}},
      // x3 is free and leaves through x0 + x3 = 4; x0 in [0, 20] then has only its upper
      // bound implied (x0 = 1 - x1 + x2 lies in [-9, 11]), so it stays with its row.
      {"implied-free test keeps a column with a needed bound",
       lp({-1, 1, 1, 2}, {0, 0, 0, -INF}, {20, 10, 10, INF},
          {{1, 1, -1, 0}, {1, 0, 0, 1}, {0, 1, 1, -1}, {1, 0, 1, 1}}, {'=', '=', '>', '<'},
          {1, 4, -3, 12}),
       2, 1, 1, {}, {}},
      // 2x + y = 4 with x in [0, 1], y in [0, 10]: x leaves, y keeps [2, 4]; the objective
      // pushes y to the bound it received from x, so the dual moves through the bound record.
      {"doubleton equality carries the bounds over",
       lp({0, -1, 1}, {0, 0, 0}, {1, 10, 5}, {{2, 1, 0}, {0, 1, 1}}, {'=', '<'}, {4, 8}),
       2, 1, 1, {0, 2, 0}, {1, 4, 5}},
      // A free column in one '<' row with three other entries and one further row becomes the
      // row's slack: bounds [0, inf), cost negated.
      {"free column becomes the slack of an inequality",
       lp({-1, 1, 2, 1}, {-INF, 0, 0, 0}, {INF, 4, 4, 4}, {{1, 1, 1, 1}, {1, -1, 0, 0}},
          {'<', '<'}, {6, 3}),
       11, 0, 1, {0, 0, 0, 0}, {INF, 4, 4, 4}},
      // The same with a negative pivot: the column keeps its cost and its other entries.
      {"slack with a negative pivot",
       lp({1, 1, 2, 1}, {-INF, 0, 0, 0}, {INF, 4, 4, 4}, {{-2, 1, 1, 1}, {1, -1, 0, 0}},
          {'<', '<'}, {6, 3}),
       11, 0, 1, {0, 0, 0, 0}, {INF, 4, 4, 4}},
  };
}

TEST(PreAggregator, EachSubstitutionKeepsTheOptimumAndItsDuals) {
  for (const aggcase &c : aggcases()) {
    SCOPED_TRACE(c.name);
    fulluncrushfixture(
        c.def,
        [&](prewmodel *w) {
          const int32_t rows0 = w->ndelrows;
          const int32_t cols0 = w->ndelcols;
          ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
          EXPECT_EQ(w->ndelcols - cols0, c.removedcols);
          EXPECT_EQ(w->ndelrows - rows0, c.removedrows);
          EXPECT_EQ(wcheck(w), "");
          for (size_t j = 0; j < c.lb.size(); ++j) {
            if (w->colcnt[j] < 0 && w->colcnt[j] != PRE_COLEMPTY) continue;
            if (c.lb[j] <= -INF) {
              EXPECT_LE(w->lb[j], -1e20) << j;
            } else {
              EXPECT_NEAR(w->lb[j], c.lb[j], 1e-12) << j;
            }
            if (c.ub[j] >= INF) {
              EXPECT_GE(w->ub[j], 1e20) << j;
            } else {
              EXPECT_NEAR(w->ub[j], c.ub[j], 1e-12) << j;
            }
          }
        },
        c.kind, true);
  }
}

// x1 - x2 + x3 - x4 = 0 over [0, 2] where each pair may move down together: x1 merges with x4 and
// x2 with x3 (or the other way round), leaving two columns and no such row.
TEST(PreAggregator, OppositePairsMergeAndKeepTheOptimum) {
  const premodeldef d = lp({-2, 3, 0, 1}, {0, 0, 0, 0}, {2, 2, 2, 2}, {{1, -1, 1, -1}, {1, 0, 1, 0}},
                           {'=', '<'}, {0, 3});
  fulluncrushfixture(
      d,
      [](prewmodel *w) {
        ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
        EXPECT_EQ(w->rowcnt[0], PRE_ROWSUBST);
        int32_t left = 0;
        for (int32_t j = 0; j < 4; ++j) left += w->colcnt[j] >= 0 ? 1 : 0;
        EXPECT_EQ(left, 2);
        EXPECT_EQ(wcheck(w), "");
      },
      21, true);
}

// Costs of the four columns summing to 0: the merged costs are the plain sums, without any
// adjustment, so the presolved objective is the user's at every point.
TEST(PreAggregator, PairMergeKeepsTheUsersCosts) {
  const double u = 1e4;
  const premodeldef d = lp({-1, 1, 0, 0}, {0, 0, 0, 0}, {u, u, u, u},
                           {{1, -1, 1, -1}, {1, 0, 1, 0}}, {'=', '<'}, {0, 1.5 * u});
  premodel pm(d);
  prework pw(pm.model(), 0);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  ASSERT_EQ(precsrtolist(w, w->env), 0);
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
  ASSERT_EQ(w->rowcnt[0], PRE_ROWSUBST);
  double sum = 0.0;
  for (int32_t j = 0; j < 4; ++j) {
    if (w->colcnt[j] >= 0) {
      sum += w->obj[j];
    } else {
      EXPECT_EQ(w->obj[j], 0.0);
    }
  }
  EXPECT_EQ(sum, 0.0) << "merged costs are the sums of the user's costs";
  fulluncrushfixture(
      d, [](prewmodel *v) { ASSERT_EQ(preaggregator(v, v->env, nullptr), 0); }, 21, true);
  // End to end (a MIP with the same rows) the objective value is exact.
  premodeldef m = d;
  m.types = {'I', 'I', 'I', 'I'};
  premodel pmm(m);
  ASSERT_EQ(ZLVoptimize(pmm.model()), 0);
  double v = 0;
  ASSERT_EQ(ZLVgetdblattr(pmm.model(), "ObjVal", &v), 0);
  EXPECT_NEAR(v, -u, 1e-9 * u);
}

// Rows that are not two opposite pairs, or whose pairs may not move down together, stay.
TEST(PreAggregator, PairMergeRefusals) {
  struct refusal {
    const char *name;
    premodeldef def;
  };
  const std::vector<refusal> cases = {
      {"right-hand side 1e-9", lp({0, 0, 0, 0}, {0, 0, 0, 0}, {2, 2, 2, 2},
                                  {{1, -1, 1, -1}, {1, 0, 1, 0}}, {'=', '<'}, {1e-9, 3})},
      {"a pair whose costs push it up", lp({-3, 1, 0, 1}, {0, 0, 0, 0}, {2, 2, 2, 2},
                                            {{1, -1, 1, -1}, {1, 0, 1, 0}}, {'=', '<'}, {0, 3})},
      {"a column with a negative entry elsewhere",
       lp({0, 1, 0, 1}, {0, 0, 0, 0}, {2, 2, 2, 2}, {{1, -1, 1, -1}, {-1, 0, 1, 0}}, {'=', '<'},
          {0, 3})},
  };
  for (const refusal &c : cases) {
    SCOPED_TRACE(c.name);
    premodel pm(c.def);
    prework pw(pm.model(), 0);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(precsrtolist(w, w->env), 0);
    prerowact(w, w->env, 0, nullptr);
    ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
    EXPECT_EQ(w->rowcnt[0], 4);
    for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(w->colflags[j], 0) << "marks are cleared";
  }
  // Four binaries are left as they are.
  premodeldef b = lp({-2, 3, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1}, {{1, -1, 1, -1}, {1, 0, 1, 0}},
                     {'=', '<'}, {0, 3});
  b.types = {'B', 'B', 'B', 'B'};
  premodel pm(b);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
  EXPECT_EQ(w->rowcnt[0], 4);
}

TEST(PreAggregator, SlackSubstitutionNeedsDualReductions) {
  const aggcase c = aggcases()[3];
  premodel pm(c.def);
  ZLVsetintparam(pm.env(), "DualReductions", 0);
  prework pw(pm.model(), 0);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  ASSERT_EQ(precsrtolist(w, w->env), 0);
  prerowact(w, w->env, 0, nullptr);
  const int32_t rows0 = w->ndelrows;
  ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
  EXPECT_EQ(w->ndelrows, rows0);
  EXPECT_LE(w->lb[0], -1e20);
}

// Fill below ZELV_PAR_ZERO is never created, and an entry that cancels is deleted: x0 free,
// x0 + x1 + x2 = 1 substituted into x0 + x1 - x3 >= 0 leaves x1 with coefficient 0 there.
TEST(PreAggregator, CancellationDeletesTheEntry) {
  premodel pm(lp({1, 1, 1, 1}, {-INF, 0, 0, 0}, {INF, 5, 5, 5},
                 {{1, 1, 1, 0}, {1, 1, 0, -1}, {1, 0, 0, 1}}, {'=', '>', '<'}, {1, 0, 4}));
  prework pw(pm.model(), 0);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  ASSERT_EQ(precsrtolist(w, w->env), 0);
  prerowact(w, w->env, 0, nullptr);
  ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
  ASSERT_LT(w->colcnt[0], 0);
  EXPECT_EQ(w->rowcnt[0], PRE_ROWSUBST);
  // Row 1: 1 - x1 - x2 + x1 - x3 >= 0, i.e. -x2 - x3 >= -1: x1 has cancelled.
  for (const prenode *e = w->rowhead[1]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) {
      EXPECT_NE(e->col, 1) << "cancelled entry still live";
    }
  }
  EXPECT_EQ(w->rowcnt[1], 2);
  EXPECT_EQ(wcheck(w), "");
}

// A chain of free columns through the rows x_i - 2 x_{i+1} + x_{i+2} = 0 (or >= 0, every
// other row): each substitution through an equality hands the column's inequalities to the
// next column, whose count grows with every step. No substitution
// may add more than AggFill entries (the fill of a column of c entries through a row of r
// entries is (r - 2)(c - 2) - 2), whatever the counts were when the columns were listed.
TEST(PreAggregator, GrowingColumnsStayWithinTheFillLimit) {
  const int n = 60;
  premodeldef d;
  for (int j = 0; j < n; ++j) {
    // The two columns at each end are boxed: the chain starts in the middle.
    const bool end = j < 2 || j >= n - 2;
    d.obj.push_back(0.0);
    d.lb.push_back(end ? -1.0 : -INF);
    d.ub.push_back(end ? 1.0 : INF);
  }
  for (int i = 0; i + 2 < n; ++i) {
    std::vector<double> row(n, 0.0);
    row[i] = 1;
    row[i + 1] = -2;
    row[i + 2] = 1;
    d.rows.push_back(row);
    d.senses.push_back(i % 2 == 0 ? '=' : '>');
    d.rhs.push_back(0.0);
  }
  for (const int fill : {0, 10}) {
    SCOPED_TRACE("AggFill " + std::to_string(fill));
    premodel pm(d);
    ZLVsetintparam(pm.env(), "AggFill", fill);
    prework pw(pm.model(), 0);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    ASSERT_EQ(precsrtolist(w, w->env), 0);
    prerowact(w, w->env, 0, nullptr);
    auto live = [&] {
      int64_t nz = 0;
      for (int32_t i = 0; i < w->nrows; ++i) nz += w->rowcnt[i] > 0 ? w->rowcnt[i] : 0;
      return nz;
    };
    const int64_t before = live();
    const int32_t subst0 = w->nsubst;
    ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
    const int32_t done = w->nsubst - subst0;
    EXPECT_GT(done, 0);
    EXPECT_LE(live(), before + static_cast<int64_t>(fill) * done);
    EXPECT_EQ(wcheck(w), "");
  }
}

// The tiny-coefficient pattern: found once on an LP working model and kept for every later
// call (pivots down to 1e-8 then); a model without it is marked and never scanned again; in
// MIP mode nobody looks.
TEST(PreAggregator, TinyCoefficientPattern) {
  // Columns w (free), z, x, u, v: w's first row holds w beside entries above 1e4; the equality
  // 1e-7 z + x = 0; z's other rows z + w <= 5 and z - w <= 3.
  auto fixture = [](double big) {
    return lp({0, 1, 1, 0, 0}, {-INF, 0, 0, 0, 0}, {INF, 5, 5, 5, 5},
              {{1, 0, 0, big, 3e4}, {0, 1e-7, 1, 0, 0}, {1, 1, 0, 0, 0}, {-1, 1, 0, 0, 0}},
              {'<', '=', '<', '<'}, {10, 0, 5, 3});
  };
  struct tinycase {
    const char *name;
    premodeldef def;
    int mode;
    int32_t expect;
  };
  const std::vector<tinycase> cases = {
      {"the pattern", fixture(2e4), 0, 1},
      {"an entry of w's first row too small", fixture(2e3), 0, -1},
      {"the pattern in MIP mode", fixture(2e4), 1, -1},
  };
  for (const tinycase &c : cases) {
    SCOPED_TRACE(c.name);
    premodel pm(c.def);
    // Keep the aggregator's substitutions away from the fixture: only the scan is looked at.
    ZLVsetintparam(pm.env(), "DualReductions", 0);
    prework pw(pm.model(), c.mode);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    if (c.mode == 0) {
      ASSERT_EQ(precsrtolist(w, w->env), 0);
    }
    prerowact(w, w->env, 0, nullptr);
    std::vector<int32_t> rows(static_cast<size_t>(w->nrows));
    for (int32_t i = 0; i < w->nrows; ++i) rows[static_cast<size_t>(i)] = i;
    premarkrows(w->chgq, w->nrows, rows.data());
    ASSERT_EQ(w->tinymode, 0);
    ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
    EXPECT_EQ(w->tinymode, c.expect);
    // A later call keeps the decision.
    ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
    EXPECT_EQ(w->tinymode, c.expect);
    EXPECT_EQ(wcheck(w), "");
  }
}

// x_j = x_k with x_j integral and x_k continuous: x_k takes the integrality, and its own bounds
// are rounded inward, so no uncrushed point leaves them; an empty rounded range is infeasible.
TEST(PreAggregator, IntegralityHandOverRoundsInward) {
  struct handcase {
    const char *name;
    double coefk;  // coefficient of x_k in x_j + coefk x_k = 0
    double lk, uk;
    int rc;
    double nl, nu;
  };
  const std::vector<handcase> cases = {
      {"x_j = x_k", -1, 0.5, 3.5, 0, 1, 3},
      {"x_j = -x_k", 1, -3.5, -0.5, 0, -3, -1},
      {"bounds within the tolerance of whole numbers", -1, 1.0 - 1e-7, 3.0 + 1e-7, 0, 1, 3},
      {"no whole number in range", -1, 1.2, 1.8, PRE_INFEASIBLE, 0, 0},
  };
  for (const handcase &h : cases) {
    SCOPED_TRACE(h.name);
    premodeldef d = lp({0, 1, 1}, {0, h.lk, 0}, {5, h.uk, 5}, {{1, h.coefk, 0}, {1, 0, 1}},
                       {'=', '<'}, {0, 6});
    d.types = {'I', 'C', 'I'};
    premodel pm(d);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    ASSERT_EQ(preaggregator(w, w->env, nullptr), h.rc);
    if (h.rc != 0) {
      EXPECT_EQ(w->infcol, 1);
      continue;
    }
    ASSERT_LT(w->colcnt[0], 0) << "x_j substituted";
    EXPECT_NE(w->coltype[1], 'C');
    EXPECT_DOUBLE_EQ(w->lb[1], h.nl);
    EXPECT_DOUBLE_EQ(w->ub[1], h.nu);
    EXPECT_EQ(wcheck(w), "");
  }
  // End to end: min x_k with x_j = x_k, x_k >= 0.5 is 1 (x_k = 0 would break its bound).
  premodeldef d = lp({0, 1}, {0, 0.5}, {5, 3.5}, {{1, -1}}, {'='}, {0});
  d.types = {'I', 'C'};
  premodel pm(d);
  ASSERT_EQ(ZLVoptimize(pm.model()), 0);
  double v = 0;
  ASSERT_EQ(ZLVgetdblattr(pm.model(), "ObjVal", &v), 0);
  EXPECT_NEAR(v, 1.0, 1e-9);
}

// A binary z that switches a continuous y (y - z <= 0 with y in [0, 1]) in a model of binaries
// and other columns: met first, the switch row leaves z only the shortest equality rows (two
// entries), so z = x1 - x2 is not substituted; met after the equality it no longer stops it.
TEST(PreAggregator, BinarySwitchRowKeepsTheBinary) {
  for (bool switchfirst : {true, false}) {
    SCOPED_TRACE(switchfirst ? "switch row first" : "equality first");
    std::vector<std::vector<double>> rows = {{1, 0, 0, -1}, {0, -1, 1, 1}};
    std::vector<char> senses = {'<', '='};
    if (!switchfirst) {
      std::swap(rows[0], rows[1]);
      std::swap(senses[0], senses[1]);
    }
    premodeldef d = lp({-1, 1, 1, 2}, {0, 0, 0, 0}, {1, 1, 1, 1}, rows, senses, {0, 0});
    d.types = {'C', 'I', 'I', 'B'};
    premodel pm(d);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    ASSERT_EQ(preaggregator(w, w->env, nullptr), 0);
    EXPECT_EQ(w->colcnt[3] >= 0, switchfirst) << "z substituted only when the equality comes first";
    EXPECT_EQ(wcheck(w), "");
  }
}

// ---- The reference point of a calling search ----

struct refrun {
  bool substituted = false;  // column 0 left the model
  int32_t row2 = 0;          // count of row 2 afterwards
};

// Runs the aggregator in MIP mode on d with a search record holding x, lb and ub as its LP point
// (no record when x is empty).
refrun withreference(const premodeldef &d, const std::vector<double> &x, const std::vector<double> &lb,
                     const std::vector<double> &ub, bool bounds = true) {
  premodel pm(d);
  prework pw(pm.model(), 1);
  refrun out;
  EXPECT_EQ(pw.rc(), 0);
  if (pw.rc() != 0) return out;
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  presearch s{};
  s.rootn = static_cast<int32_t>(x.size());
  s.rootx = x.data();
  s.reflb = bounds ? lb.data() : nullptr;
  s.refub = bounds ? ub.data() : nullptr;
  EXPECT_EQ(preaggregator(w, w->env, x.empty() ? nullptr : &s), 0);
  EXPECT_EQ(wcheck(w), "");
  out.substituted = w->colcnt[0] < 0;
  out.row2 = w->rowcnt[2];
  return out;
}

// Free x (column 0) has a short equality row whose pivot 1e-4 is refused and a six-entry one
// beyond the fill limit AggFill 0 allows: it goes through the long row only when a search's LP
// point has every other continuous column of that row at a bound, which the substitution keeps.
TEST(PreAggregator, ReferencePointAdmitsLongRowsAtBounds) {
  //            x     y1 y2 y3 y4 y5 z  u
  premodeldef d = lp({0, 1, 1, 1, 1, 1, 1, 0}, {-INF, 0, 0, 0, 0, 0, 0, 0}, {INF, 10, 10, 10, 10, 10, 1, 10},
                     {{1e-4, 0, 0, 0, 0, 0, 1, 1}, {1, 1, 1, 1, 1, 1, 0, 0}, {1, 0, 0, 0, 0, 0, 0, -1}},
                     {'=', '=', '<'}, {1, 20, 5});
  d.types = {'C', 'C', 'C', 'C', 'C', 'C', 'B', 'C'};
  const std::vector<double> lb = {-INF, 0, 0, 0, 0, 0, 0, 0};
  const std::vector<double> ub = {INF, 10, 10, 10, 10, 10, 1, 10};
  const std::vector<double> at = {0, 0, 10, 0, 10, 0, 0, 1};
  EXPECT_TRUE(withreference(d, at, lb, ub).substituted);
  std::vector<double> inside = at;
  inside[3] = 5;
  inside[0] = -5;
  EXPECT_FALSE(withreference(d, inside, lb, ub).substituted) << "y3 strictly inside its bounds";
  EXPECT_FALSE(withreference(d, {}, lb, ub).substituted) << "no search";
  EXPECT_FALSE(withreference(d, at, lb, ub, false).substituted) << "a search without LP bounds";
  std::vector<double> atbound = at;
  atbound[0] = 10;
  EXPECT_FALSE(withreference(d, atbound, {-INF, 0, 0, 0, 0, 0, 0, 0}, {10, 10, 10, 10, 10, 10, 1, 10})
                   .substituted)
      << "x itself at a bound of the search's LP";
}

// Free x in three inequality rows, none short enough for AggFill 0: with a search's point at
// which the three-entry row 2 is tight and its other continuous columns sit at bounds, x becomes
// that row's slack.
TEST(PreAggregator, ReferencePointAdmitsATightRowForTheSlack) {
  //            x   y1 y2 y3 z
  premodeldef d = lp({1, 1, 1, 1, 1}, {-INF, 0, 0, 0, 0}, {INF, 4, 4, 4, 1},
                     {{1, 1, 1, 0, 1}, {-1, 0, 1, 1, 1}, {1, 1, 0, 1, 0}}, {'>', '>', '<'}, {-3, -6, 3});
  d.types = {'C', 'C', 'C', 'C', 'B'};
  const std::vector<double> lb = {-INF, 0, 0, 0, 0};
  const std::vector<double> ub = {INF, 4, 4, 4, 1};
  // Row 2: x + y1 + y3 = 3 at x = 3, y1 = 0, y3 = 0.
  EXPECT_EQ(withreference(d, {3, 0, 4, 0, 1}, lb, ub).row2, PRE_ROWSUBST);
  EXPECT_NE(withreference(d, {1, 0, 4, 0, 1}, lb, ub).row2, PRE_ROWSUBST) << "row 2 not tight";
  EXPECT_NE(withreference(d, {}, lb, ub).row2, PRE_ROWSUBST) << "no search";
}

// A random model shaped for the aggregator: a quarter of the columns free, doubleton equalities,
// sparse equalities and inequalities, all satisfied by a planted point; boxed columns keep LPs
// bounded in most seeds.
premodeldef shaped(uint32_t seed, bool integer) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::uniform_int_distribution<int> small(-3, 3);
  const int n = 5 + static_cast<int>(seed % 5);
  const int m = 3 + static_cast<int>(seed % 4);
  premodeldef d;
  d.sense = unit(rng) < 0.5 ? 1 : -1;
  std::vector<double> x0(n);
  for (int j = 0; j < n; ++j) {
    const bool isint = integer && unit(rng) < 0.5;
    const double v = isint ? small(rng) : std::round(unit(rng) * 16 - 8) / 2;
    x0[j] = v;
    const double shape = unit(rng);
    double l = v - std::floor(unit(rng) * 4);
    double u = v + std::floor(unit(rng) * 4);
    if (shape < 0.25 && !isint) {
      l = -INF;
      u = INF;
    } else if (shape < 0.35) {
      u = l + 1e-7 * std::floor(unit(rng) * 2);  // tiny ranges
      l = v;
      u = std::max(u, v);
    } else if (shape < 0.45) {
      u = INF;
    }
    d.lb.push_back(l);
    d.ub.push_back(u);
    d.obj.push_back(small(rng));
    d.types.push_back(isint ? 'I' : 'C');
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(n, 0.0);
    const double kind = unit(rng);
    if (kind < 0.3) {
      // a doubleton equality
      const int a = static_cast<int>(unit(rng) * n) % n;
      const int b = (a + 1 + static_cast<int>(unit(rng) * (n - 1))) % n;
      row[a] = small(rng) == 0 ? 2 : small(rng) == 0 ? -1 : small(rng) + 4;
      row[b] = small(rng) == 0 ? 1 : small(rng);
      if (row[b] == 0) row[b] = -1;
    } else {
      for (int j = 0; j < n; ++j) {
        if (unit(rng) < 0.45) row[j] = small(rng);
      }
    }
    double act = 0.0;
    for (int j = 0; j < n; ++j) act += row[j] * x0[j];
    const double s = unit(rng);
    const double slack = unit(rng) < 0.5 ? 0.0 : std::floor(unit(rng) * 3);
    if (kind < 0.3 || s < 0.4) {
      d.senses.push_back('=');
      d.rhs.push_back(act);
    } else if (s < 0.7) {
      d.senses.push_back('<');
      d.rhs.push_back(act + slack);
    } else {
      d.senses.push_back('>');
      d.rhs.push_back(act - slack);
    }
    d.rows.push_back(row);
  }
  if (!integer) d.types.clear();
  return d;
}

struct solved {
  int status = 0;
  double obj = 0.0;
  std::vector<double> x, pi, rc;
};

solved solve(const premodeldef &d, int presolve, int dualred, int ageq = -1) {
  premodel pm(d);
  ZLVsetintparam(pm.env(), "Presolve", presolve);
  EXPECT_EQ(ZLVsetintparam(pm.env(), "ZELV_PAR_AGEQ", ageq), 0);
  ZLVsetintparam(pm.env(), "DualReductions", dualred);
  EXPECT_EQ(ZLVoptimize(pm.model()), 0);
  solved s;
  ZLVgetintattr(pm.model(), "Status", &s.status);
  if (s.status != ZLV_OPTIMAL) return s;
  const int n = static_cast<int>(d.obj.size());
  const int m = static_cast<int>(d.rows.size());
  ZLVgetdblattr(pm.model(), "ObjVal", &s.obj);
  s.x.resize(n);
  ZLVgetdblattrarray(pm.model(), "X", 0, n, s.x.data());
  if (d.types.empty() && m > 0) {
    s.pi.resize(m);
    s.rc.resize(n);
    EXPECT_EQ(ZLVgetdblattrarray(pm.model(), "Pi", 0, m, s.pi.data()), 0);
    EXPECT_EQ(ZLVgetdblattrarray(pm.model(), "RC", 0, n, s.rc.data()), 0);
  }
  return s;
}

// KKT conditions of an LP answer as the attributes give it: RC = c - A'Pi; in a minimisation
// '<' rows have Pi <= 0 and '>' rows Pi >= 0, RC >= 0 away from the upper bound and <= 0 away
// from the lower bound (all signs reversed for a maximisation); complementary slackness.
double userkkt(const premodeldef &d, const solved &s) {
  const size_t n = d.obj.size();
  const size_t m = d.rows.size();
  double worst = violation(d, s.x, false);
  for (size_t j = 0; j < n; ++j) {
    double g = d.obj[j];
    for (size_t i = 0; i < m; ++i) g -= d.rows[i][j] * s.pi[i];
    worst = std::max(worst, std::fabs(g - s.rc[j]));
    const double r = d.sense * s.rc[j];
    if (std::fabs(s.x[j] - d.lb[j]) > 1e-7) worst = std::max(worst, r);
    if (std::fabs(s.x[j] - d.ub[j]) > 1e-7) worst = std::max(worst, -r);
  }
  for (size_t i = 0; i < m; ++i) {
    double act = 0.0;
    for (size_t j = 0; j < n; ++j) act += d.rows[i][j] * s.x[j];
    const double y = d.sense * s.pi[i];
    if (d.senses[i] == '<') worst = std::max(worst, y);
    if (d.senses[i] == '>') worst = std::max(worst, -y);
    if (d.senses[i] != '=') worst = std::max(worst, std::fabs(s.pi[i] * (d.rhs[i] - act)));
  }
  return worst;
}

void compare(const std::string &name, const premodeldef &d, int dualred, int ageq = -1) {
  SCOPED_TRACE(name + (dualred != 0 ? "" : " (DualReductions 0)") +
               (ageq > 0 ? " (equality aggregation)" : ""));
  const solved off = solve(d, 0, dualred);
  const solved on = solve(d, -1, dualred, ageq);
  if (off.status == ZLV_OPTIMAL) {
    ASSERT_EQ(on.status, ZLV_OPTIMAL);
    EXPECT_NEAR(on.obj, off.obj, 1e-6 * (1 + std::fabs(off.obj)));
    EXPECT_LE(violation(d, on.x, !d.types.empty()), 1e-6);
    EXPECT_NEAR(objective(d, on.x), on.obj, 1e-6 * (1 + std::fabs(on.obj)));
    if (!on.pi.empty()) {
      EXPECT_LE(userkkt(d, off), 1e-6) << "the reference solve";
      EXPECT_LE(userkkt(d, on), 1e-6);
    }
  } else if (off.status == ZLV_INFEASIBLE) {
    EXPECT_TRUE(on.status == ZLV_INFEASIBLE || on.status == ZLV_INF_OR_UNBD) << on.status;
  } else if (off.status == ZLV_UNBOUNDED) {
    EXPECT_TRUE(on.status == ZLV_UNBOUNDED || on.status == ZLV_INF_OR_UNBD) << on.status;
  } else if (off.status == ZLV_INF_OR_UNBD) {
    EXPECT_NE(on.status, ZLV_OPTIMAL);
  }
}

// Substitutions the aggregator makes on the model's working model (LP or MIP mode).
int32_t substitutions(const premodeldef &d) {
  premodel pm(d);
  const int mip = d.types.empty() ? 0 : 1;
  prework pw(pm.model(), mip);
  EXPECT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  if (w == nullptr) return 0;
  if (mip == 0) {
    EXPECT_EQ(precsrtolist(w, w->env), 0);
  }
  prerowact(w, w->env, 0, nullptr);
  const int rc = preaggregator(w, w->env, nullptr);
  EXPECT_TRUE(rc == 0 || rc == PRE_INFEASIBLE) << rc;
  EXPECT_EQ(wcheck(w), "");
  return w->ndelrows;
}

// A column whose bounds only the pivot row implies is recomputed from that row when the point is
// mapped back, so a pivot far smaller than the row's other entries multiplies the tolerance-level
// violations of the other columns into its own bounds; a bound implied through another row with a
// small coefficient of the column likewise. Continuous x0 in a x0 - x1 = rhs with x1
// integer in [2, 3] (so that only x0 can leave through the row), and x0 + x2 <= 5 besides.
TEST(PreAggregator, SmallPivotKeepsTheBoundsItImplies) {
  struct pivotcase {
    const char *name;
    double a;
    double rhs;
    double lo;  // x0's bounds
    double hi;
    int32_t removed;
  };
  const std::vector<pivotcase> cases = {
      {"small pivot, bounds implied without room", 0.001, -3.002, -1002, -2, 0},
      {"small pivot, bounds implied with room", 0.001, -3.002, -1003, -1, 1},
      {"small pivot, free column", 0.001, -3.002, -INF, INF, 1},
      {"pivot like the other entry, bounds implied without room", 1, 0, 2, 3, 1},
  };
  for (const pivotcase &c : cases) {
    SCOPED_TRACE(c.name);
    const premodeldef d = withtypes(lp({1, 1, 1}, {c.lo, 2, 0}, {c.hi, 3, 4},
                                       {{c.a, -1, 0}, {1, 0, 1}}, {'=', '<'}, {c.rhs, 5}),
                                    {'C', 'I', 'C'});
    EXPECT_EQ(substitutions(d), c.removed);
  }
  // A bound implied only by another row with a small coefficient: x0 in 0.001 x0 + x1 + x2 + x3
  // <= 6 (x1..x3 in [0, 4]), which implies x0 <= 6000, leaves as the slack of -x0 + x1 <= 3 only
  // when its upper bound has room or is absent.
  for (const auto &[name, hi, removed] :
       {std::tuple{"slack, bound implied elsewhere without room", 6000.0, 0},
        std::tuple{"slack, bound implied elsewhere with room", 7000.0, 1},
        std::tuple{"slack, free column", INF, 1}}) {
    SCOPED_TRACE(name);
    const premodeldef d = lp({1, 1, 2, 1}, {-INF, 0, 0, 0}, {hi, 4, 4, 4},
                             {{0.001, 1, 1, 1}, {-1, 1, 0, 0}}, {'<', '<'}, {6, 3});
    EXPECT_EQ(substitutions(d), removed);
  }
  // The shape through the whole presolve: the answer keeps every bound (before the refusal
  // x0 came back at -2.00133) and is the optimum by hand (x2 = 2, x3 = 3, x1 = 2.41533..).
  const premodeldef d = withtypes(
      lp({5, 6, -3, -2, 1, 0}, {-2, 0, 1, 1, 0, -1000}, {0, 3, 4, 3, INF, 1000},
         {{0, 0.001, 0.25, -7.125, -3, -1}, {0.001, -1.5, 3, -7.125, 0, 0}, {-1, 1, 0, 0, 0, 1}},
         {'=', '=', '='}, {-1021.372311849632, -19, 1003}),
      {'C', 'C', 'I', 'I', 'C', 'C'});
  const solvedmodel r = solvedef(d, {{"MIPGap", "0"}});
  ASSERT_EQ(r.status, ZLV_OPTIMAL);
  EXPECT_NEAR(r.value, -6.869646494567139, 1e-7);
  EXPECT_LE(violation(d, r.x, true), 1e-6);
}

TEST(PreAggregator, RandomModelsReachTheSubstitutions) {
  int32_t lps = 0;
  int32_t mips = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) lps += substitutions(shaped(seed, false)) > 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) mips += substitutions(shaped(seed, true)) > 0;
  EXPECT_GE(lps, 100) << "LPs with a substitution";
  EXPECT_GE(mips, 40) << "MIPs with a substitution";
}

TEST(PreAggregator, RandomLpsSameAnswerWithAndWithoutPresolve) {
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    const premodeldef d = shaped(seed, false);
    for (int dualred : {1, 0}) compare("lp seed " + std::to_string(seed), d, dualred);
  }
}

TEST(PreAggregator, RandomMipsSameAnswerWithAndWithoutPresolve) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    const premodeldef d = shaped(seed, true);
    for (int dualred : {1, 0}) compare("mip seed " + std::to_string(seed), d, dualred);
    compare("mip seed " + std::to_string(seed), d, 1, 1);
  }
}

// The equality aggregation substitutes a bounded column and keeps its bounds as rows:
// x0 in [0, 5] through x0 + x1 + x2 = 4 with x1, x2 in [-10, 10] leaves -x1 - x2 <= 1 and
// x1 + x2 <= 4.
TEST(PreEqualityAggregation, BoundsNotImpliedBecomeRows) {
  premodeldef d = lp({1, 2, -1, 0}, {0, -10, -10, 0}, {5, 10, 10, 1}, {{1, 1, 1, 0}, {0, 1, 0, 1}},
                     {'=', '<'}, {4, 3});
  d.types = {'C', 'C', 'C', 'I'};
  premodel pm(d);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  const int32_t m0 = w->nrows;
  int32_t changed = 0;
  ASSERT_EQ(preeqaggr(w, w->env, &changed), 0);
  EXPECT_EQ(changed, 1);
  ASSERT_LT(w->colcnt[0], 0);
  ASSERT_EQ(w->nrows, m0 + 2);
  // Upper bound row first, then the lower bound row.
  const double rhs[2] = {1, 4};
  const double coef[2] = {-1, 1};
  for (int s = 0; s < 2; ++s) {
    const int32_t i = m0 + s;
    EXPECT_EQ(w->sense[i], '<');
    EXPECT_DOUBLE_EQ(w->rhs[i], rhs[s]);
    ASSERT_EQ(w->rowcnt[i], 2);
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      EXPECT_TRUE(e->col == 1 || e->col == 2);
      EXPECT_DOUBLE_EQ(e->coef, coef[s]);
    }
  }
  EXPECT_EQ(wcheck(w), "");
  // End to end with the aggregation switched on: the optimum of the model.
  const solved off = solve(d, 0, 1);
  const solved on = solve(d, -1, 1, 1);
  ASSERT_EQ(off.status, ZLV_OPTIMAL);
  ASSERT_EQ(on.status, ZLV_OPTIMAL);
  EXPECT_NEAR(on.obj, off.obj, 1e-9);
  EXPECT_LE(violation(d, on.x, true), 1e-9);
}

// A model whose columns are all integer is left alone, and a column whose only equality row
// holds it alone is never substituted.
TEST(PreEqualityAggregation, LeavesWhatItMayNotTouch) {
  premodeldef all = lp({1, 1}, {0, 0}, {3, 3}, {{1, 1}}, {'='}, {2});
  all.types = {'I', 'I'};
  premodeldef single = lp({1, 1}, {0, 0}, {3, 3}, {{1, 0}, {1, 1}}, {'=', '<'}, {2, 3});
  single.types = {'C', 'I'};
  for (const premodeldef *d : {&all, &single}) {
    premodel pm(*d);
    prework pw(pm.model(), 1);
    ASSERT_EQ(pw.rc(), 0);
    prewmodel *w = pw.w();
    prerowact(w, w->env, 0, nullptr);
    int32_t changed = 0;
    ASSERT_EQ(preeqaggr(w, w->env, &changed), 0);
    EXPECT_EQ(changed, 0);
    EXPECT_GE(w->colcnt[0], 0);
  }
}

// x_j = x_k with x_j integral and x_k continuous: the equality aggregation does not substitute
// x_j through the row (x_k would not carry its integrality), so min x_k over x_k >= 0.5 stays 1.
TEST(PreEqualityAggregation, IntegralColumnKeepsItsIntegrality) {
  premodeldef d = lp({0, 1, 1}, {0, 0.5, 0}, {5, 3.5, 1}, {{1, -1, 0}, {1, 0, 1}}, {'=', '<'},
                     {0, 6});
  d.types = {'I', 'C', 'I'};
  premodel pm(d);
  prework pw(pm.model(), 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  prerowact(w, w->env, 0, nullptr);
  int32_t changed = 0;
  ASSERT_EQ(preeqaggr(w, w->env, &changed), 0);
  EXPECT_GE(w->colcnt[0], 0) << "the integral column stays";
  EXPECT_EQ(w->coltype[0], 'I');
  const solved on = solve(d, -1, 1, 1);
  ASSERT_EQ(on.status, ZLV_OPTIMAL);
  EXPECT_NEAR(on.obj, 1.0, 1e-9);
  EXPECT_LE(violation(d, on.x, true), 1e-9);
}

}  // namespace
}  // namespace zelvon::test
