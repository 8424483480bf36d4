// The parallel rows and columns pass on the LP presolve's compressed arrays: the groups it forms
// and the pair reductions it calls (looser rows removed, opposite inequalities counted and then
// merged into ranged rows by the build of the presolved model, proportional columns merged),
// the full uncrush of a ranged row, and seeded LPs with parallel rows and columns that give the
// same answer with the pass on as without presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "env/params/partable.h"
#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "model/model.h"
#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/dominance/predominance.h"
#include "presolve/dominance/preparlist.h"
#include "presolve/lp/prelpsteps.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {
namespace {

constexpr double INF = ZLV_INFINITY;

TEST(PreParallelPass, RowGroups) {
  {
    SCOPED_TRACE("three proportional rows: only the tightest stays");
    changedwork t(
        defmodel({-1, -1, 0}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 0}, {2, 2, 0}, {3, 3, 0}, {1, 0, 1}},
                 {'<', '<', '<', '<'}, {4, 6, 20, 7}),
        workform::compressed);
    ASSERT_EQ(t.pass(0), 0);
    EXPECT_EQ(t.liverows(), 2);
    EXPECT_GE(t.w()->rowcnt[1], 0) << "2x + 2y <= 6 is the tightest";
    EXPECT_GE(t.w()->rowcnt[3], 0);
    EXPECT_EQ(t.w()->nranged, 0);
  }
  {
    SCOPED_TRACE("rows with one differing coefficient are no group");
    changedwork t(defmodel({-1, -1}, {0, 0}, {5, 5}, {{1, 1}, {1, 1.5}}, {'<', '<'}, {4, 6}),
                  workform::compressed);
    ASSERT_EQ(t.pass(0), 0);
    EXPECT_EQ(t.liverows(), 2);
  }
  {
    SCOPED_TRACE("opposite inequalities with room between them are counted as a range pair");
    changedwork t(defmodel({1, 2}, {0, 0}, {5, 5}, {{1, 1}, {-2, -2}}, {'<', '<'}, {4, -2}),
                  workform::compressed);
    ASSERT_EQ(t.pass(0), 0);
    EXPECT_EQ(t.liverows(), 2);
    EXPECT_EQ(t.w()->nranged, 1);
  }
  {
    SCOPED_TRACE("opposite inequalities of zero width make an equality");
    changedwork t(defmodel({1, 2}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}}, {'<', '<'}, {4, -4}),
                  workform::compressed);
    ASSERT_EQ(t.pass(0), 0);
    EXPECT_EQ(t.liverows(), 1);
    EXPECT_EQ(t.kind(), 5);
  }
  {
    SCOPED_TRACE("parallel equalities that disagree");
    changedwork t(defmodel({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {2, 2}}, {'=', '='}, {1, 3}),
                  workform::compressed);
    EXPECT_EQ(t.pass(0), PRE_INFEASIBLE);
  }
}

TEST(PreParallelPass, RangeSplit) {
  {
    SCOPED_TRACE("a range pair becomes one ranged row");
    // 1 <= x + y <= 4 written as x + y <= 4 and -2x - 2y <= -2.
    changedwork t(defmodel({1, 2}, {0, 0}, {5, 5}, {{1, 1}, {-2, -2}}, {'<', '<'}, {4, -2}),
                  workform::compressed);
    ASSERT_EQ(t.pass(0), 0);
    ASSERT_EQ(t.pass(2), 0);
    prewmodel *w = t.w();
    ASSERT_EQ(w->nranged, 1);
    EXPECT_EQ(w->rangedrow[0], 0);
    EXPECT_DOUBLE_EQ(w->rangedwidth[0], 1.0) << "the lower side in the kept row's scale";
    EXPECT_EQ(w->sense[0], '=');
    EXPECT_EQ(w->rowcnt[1], PRE_ROWDROP);
    EXPECT_EQ(t.kind(), 14);
  }
  {
    SCOPED_TRACE("the kept row is the one with the positive scale");
    changedwork t(defmodel({1, 2}, {0, 0}, {5, 5}, {{-1, -1}, {3, 3}}, {'<', '<'}, {-1, 12}),
                  workform::compressed);
    ASSERT_EQ(t.pass(2), 0);
    prewmodel *w = t.w();
    ASSERT_EQ(w->nranged, 1);
    EXPECT_EQ(w->rangedrow[0], 1);
    EXPECT_DOUBLE_EQ(w->rangedwidth[0], 3.0);
    EXPECT_EQ(w->rowcnt[0], PRE_ROWDROP);
  }
  struct leftcase {
    const char *name;
    premodeldef def;
  };
  const std::vector<leftcase> left = {
      {"a group of three parallel inequalities",
       defmodel({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}, {2, 2}}, {'<', '<', '<'}, {4, -1, 10})},
      {"a range narrower than the feasibility tolerance",
       defmodel({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {-1, -1}}, {'<', '<'}, {4, -4 + 1e-8})},
      {"two rows of the same orientation",
       defmodel({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {2, 2}}, {'<', '<'}, {4, 10})},
      {"a single candidate",
       defmodel({1, 1}, {0, 0}, {5, 5}, {{1, 1}, {1, -1}}, {'<', '='}, {4, 1})},
  };
  for (const leftcase &c : left) {
    SCOPED_TRACE(c.name);
    changedwork t(c.def, workform::compressed);
    ASSERT_EQ(t.pass(2), 0);
    EXPECT_EQ(t.w()->nranged, 0);
    EXPECT_EQ(t.w()->rangedrow, nullptr);
    EXPECT_EQ(t.w()->rangedwidth, nullptr);
    EXPECT_EQ(t.liverows(), static_cast<int32_t>(c.def.rows.size()));
    EXPECT_EQ(t.kind(), 0);
  }
}

// The build of the presolved model merges the counted pair into a ranged row; the presolved LP
// solved and uncrushed gives the optimum, duals satisfying the KKT conditions and a basis the
// model starts from in no iteration.
TEST(PreParallelPass, RangedRowUncrushes) {
  struct rangecase {
    const char *name;
    premodeldef def;
  };
  const std::vector<rangecase> cases = {
      {"the lower side binds",
       defmodel({1, 2, 0}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 0}, {-2, -2, 0}, {0, 1, 1}},
                {'<', '<', '>'}, {4, -2, 1})},
      {"the upper side binds",
       defmodel({-1, -2, 0}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 0}, {-2, -2, 0}, {0, 1, 1}},
                {'<', '<', '>'}, {4, -2, 1})},
      {"neither side binds",
       defmodel({1, -1, 1}, {0, 0, 0}, {5, 2, 5}, {{1, 1, 1}, {-1, -1, -1}, {1, -1, 0}},
                {'<', '<', '>'}, {10, -1, -1})},
  };
  for (const rangecase &c : cases) {
    SCOPED_TRACE(c.name);
    fulluncrushfixture(
        c.def,
        [](prewmodel *w) {
          std::vector<int32_t> rows(static_cast<size_t>(w->nrows));
          for (int32_t i = 0; i < w->nrows; ++i) rows[static_cast<size_t>(i)] = i;
          premarkrows(w->chgq, w->nrows, rows.data());
          ASSERT_EQ(preparallel(w, w->env, nullptr, 0, 0, nullptr), 0);
          ASSERT_EQ(w->nranged, 1);
        },
        0, false);
  }
}

TEST(PreParallelPass, ProportionalColumnsMerge) {
  // Columns (1, 2) and (-2, -4) with costs 1 and -2, free: one column.
  changedwork t(defmodel({1, -2, 1}, {-INF, -INF, 0}, {INF, INF, 10}, {{1, -2, 1}, {2, -4, 0}},
                         {'>', '<'}, {1, 8}),
                workform::compressed);
  ASSERT_EQ(t.pass(1), 0);
  EXPECT_EQ(t.kind(), 4);
  EXPECT_TRUE(t.w()->colcnt[0] < 0 || t.w()->colcnt[1] < 0);
  EXPECT_GE(t.w()->colcnt[2], 0);
}

// A row and a copy of it (possibly scaled) whose right-hand sides contradict it, over boxes where
// each row alone can be met and no column is implied free: presolve at default settings decides
// them infeasible, for linear and quadratic objectives; under the barrier no iteration is spent on
// them (the simplex may decide such a model in its first pricing without the pass, so the barrier
// shows whether presolve caught it). The consistent twin keeps its optimum.
TEST(PreParallelPass, ContradictingCopiesEndInPresolveAtDefaultSettings) {
  auto qp = [](premodeldef d) {
    for (int j = 0; j < static_cast<int>(d.obj.size()); ++j) d.qobj.emplace_back(j, j, 1.0);
    return d;
  };
  const premodeldef eqcopy = defmodel({1, -1, 2}, {-2, -1, -1}, {3, 5, 1}, {{1, -1, 3}, {1, -1, 3}},
                                      {'=', '>'}, {2.5, 3.5});
  const premodeldef scaled =
      defmodel({1, 1, -1}, {-5, -5, -5}, {5, 5, 5}, {{1, 1, -1}, {-2, -2, 2}}, {'<', '<'}, {1, -4});
  const premodeldef three =
      defmodel({1, 2, -1}, {0, 0, 0}, {10, 10, 10}, {{1, 2, -1}, {1, 2, -1}, {1, 2, -1}},
               {'>', '<', '>'}, {3, 8, 9});
  const std::vector<std::pair<const char *, premodeldef>> cases = {
      {"equality and a greater-or-equal copy beyond it", eqcopy},
      {"a row and its negated double with an empty range", scaled},
      {"three copies, the third beyond the second", three},
      {"quadratic objective, equality and copy", qp(eqcopy)},
      {"quadratic objective, empty range", qp(scaled)},
  };
  for (const auto &[name, d] : cases) {
    for (int method : {-1, 2}) {
      SCOPED_TRACE(std::string(name) + ", Method " + std::to_string(method));
      premodel pm(d);
      if (method != -1) ZLVsetintparam(pm.env(), "Method", method);
      ASSERT_EQ(ZLVoptimize(pm.model()), 0);
      int status = 0;
      ZLVgetintattr(pm.model(), "Status", &status);
      EXPECT_EQ(status, ZLV_INFEASIBLE);
      if (method != 2) continue;
      int bariters = -1;
      ZLVgetintattr(pm.model(), "BarIterCount", &bariters);
      EXPECT_EQ(bariters, 0) << "presolve left the contradiction to the barrier";
    }
  }
  // min x + y - z over x + y - z <= 1 and x + y - z >= 0.5 in the boxes above: 0.5.
  premodel twin(defmodel({1, 1, -1}, {-5, -5, -5}, {5, 5, 5}, {{1, 1, -1}, {-2, -2, 2}}, {'<', '<'},
                         {1, -1}));
  ASSERT_EQ(ZLVoptimize(twin.model()), 0);
  int status = 0;
  double obj = 0.0;
  ZLVgetintattr(twin.model(), "Status", &status);
  ZLVgetdblattr(twin.model(), "ObjVal", &obj);
  EXPECT_EQ(status, ZLV_OPTIMAL);
  EXPECT_NEAR(obj, 0.5, 1e-8);
}

// Seeded LPs built with parallel and opposite rows and proportional columns: the LP presolve with
// the parallel pass on gives the status and objective of the solve without presolve and a point
// feasible in the model, also without dual reductions.
TEST(PreParallelPass, RandomLpsSameAnswerWithThePass) {
  int optimal = 0;
  int ranged = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    const int n = 3 + static_cast<int>(seed % 4);
    premodeldef d;
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(coef(rng));
      const double lo = pick(rng) < 2 ? -INF : coef(rng);
      d.lb.push_back(lo);
      d.ub.push_back(pick(rng) < 2 ? INF : (lo > -INF ? lo : 0) + pick(rng) % 5);
    }
    const int m = 2 + static_cast<int>(seed % 3);
    for (int i = 0; i < m; ++i) {
      std::vector<double> r(static_cast<size_t>(n));
      for (double &a : r) a = pick(rng) < 6 ? coef(rng) : 0;
      r[static_cast<size_t>(i % n)] = 1 + pick(rng) % 3;
      const double act = coef(rng);
      d.rows.push_back(r);
      d.senses.push_back('<');
      d.rhs.push_back(act + pick(rng) % 3);
      // A multiple of the row, same or opposite orientation, sometimes an equality.
      const double s = (pick(rng) < 5 ? -1.0 : 1.0) * (1 + pick(rng) % 3);
      std::vector<double> q = r;
      for (double &a : q) a *= s;
      const int kind = pick(rng);
      d.rows.push_back(q);
      d.senses.push_back(kind < 7 ? '<' : kind < 9 ? '>' : '=');
      d.rhs.push_back(s * (act - pick(rng) % 3));
    }
    // A column proportional to the first one.
    if (pick(rng) < 6) {
      const double e = pick(rng) < 5 ? -2.0 : 0.5;
      d.obj.push_back(d.obj[0] * e + (pick(rng) < 5 ? 0 : coef(rng)));
      d.lb.push_back(pick(rng) < 5 ? -INF : 0);
      d.ub.push_back(pick(rng) < 5 ? INF : 3);
      for (auto &r : d.rows) r.push_back(r[0] * e);
    }
    for (int dualred = 1; dualred >= 0; --dualred) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", DualReductions " + std::to_string(dualred));
      const std::string dr = std::to_string(dualred);
      const solvedmodel r0 = solvedef(d, {{"DualReductions", dr}, {"Presolve", "0"}});
      const solvedmodel r1 = solvedef(d, {{"DualReductions", dr}, {"ZELV_PAR_PREPARALLEL", "1"}});
      const int s0 = r0.status;
      const int s1 = r1.status;
      const double v0 = r0.value;
      const double v1 = r1.value;
      const std::vector<double> &x1 = r1.x;
      if (s0 == ZLV_OPTIMAL) {
        ++optimal;
        ASSERT_EQ(s1, ZLV_OPTIMAL);
        EXPECT_NEAR(v1, v0, 1e-7 * (1 + std::fabs(v0)));
        EXPECT_LE(violation(d, x1, false), 1e-6);
      } else if (s0 == ZLV_INFEASIBLE) {
        // An unbounded ray may be reported without a feasible point.
        EXPECT_TRUE(s1 == ZLV_INFEASIBLE || s1 == ZLV_INF_OR_UNBD || s1 == ZLV_UNBOUNDED)
            << "status " << s1;
      } else {
        EXPECT_NE(s1, ZLV_OPTIMAL) << "status without presolve " << s0;
      }
    }
    // How many seeds have a pair the build merges into a ranged row.
    changedwork t(d, workform::compressed);
    if (t.pass(0) == 0 && t.w()->nranged > 0) ++ranged;
  }
  EXPECT_GT(optimal, 60);
  EXPECT_GT(ranged, 20);
}

TEST(PreParallelLists, RowPairs) {
  struct rowcase {
    const char *name;
    premodeldef d;
    int rc;
    int32_t live;      // rows left
    int32_t removed;   // the row that goes (-1: none)
    char sense0;       // sense of row 0 afterwards
    double rhs0;
    int32_t ranged;
  };
  const std::vector<char> ints = {'I', 'I', 'C'};
  auto rows2 = [&](std::vector<double> r0, char s0, double b0, std::vector<double> r1, char s1,
                   double b1) {
    return withtypes(
        defmodel({1, 1, 1}, {0, 0, 0}, {5, 5, 5}, {r0, r1, {1, 0, 1}}, {s0, s1, '<'}, {b0, b1, 8}),
        ints);
  };
  const std::vector<rowcase> cases = {
      {"same orientation: the looser goes", rows2({1, 1, 0}, '<', 4, {2, 2, 0}, '<', 6), 0, 2, 0,
       '<', 4, 0},
      {"opposite, no room: one equality", rows2({1, 1, 0}, '<', 4, {-1, -1, 0}, '<', -4), 0, 2,
       1, '=', 4, 0},
      {"opposite with room: both stay, counted", rows2({1, 1, 0}, '<', 4, {1, 1, 0}, '>', 2), 0,
       3, -1, '<', 4, 1},
      {"opposite, empty range", rows2({1, 1, 0}, '<', 4, {1, 1, 0}, '>', 5), PRE_INFEASIBLE, 3,
       -1, '<', 4, 0},
      {"two equalities that disagree", rows2({2, 2, 0}, '=', 4, {1, 1, 0}, '=', 3),
       PRE_INFEASIBLE, 3, -1, '=', 4, 0},
      {"equality and an inequality it meets", rows2({1, 1, 0}, '=', 2, {3, 3, 0}, '<', 9), 0, 2,
       1, '=', 2, 0},
      {"equality and an inequality it violates", rows2({1, 1, 0}, '=', 2, {-3, -3, 0}, '<', -9),
       PRE_INFEASIBLE, 3, -1, '=', 2, 0},
      {"not proportional", rows2({1, 2, 0}, '<', 4, {2, 2, 0}, '<', 6), 0, 3, -1, '<', 4, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    changedwork t(c.d);
    ASSERT_NE(t.w(), nullptr);
    ASSERT_EQ(t.pass(0), c.rc);
    EXPECT_EQ(wcheck(t.w()), "");
    if (c.rc != 0) {
      EXPECT_GE(t.w()->infrow, 0);
      EXPECT_GE(t.w()->infrow2, 0);
      continue;
    }
    EXPECT_EQ(t.liverows(), c.live);
    if (c.removed >= 0) {
      EXPECT_LT(t.w()->rowcnt[c.removed], 0);
    }
    if (t.w()->rowcnt[0] >= 0) {
      EXPECT_EQ(t.w()->sense[0], c.sense0);
      EXPECT_NEAR(t.w()->rhs[0], c.rhs0, 1e-12);
    }
    EXPECT_EQ(t.w()->nranged, c.ranged);
  }
}

TEST(PreParallelLists, RangeSplit) {
  // 2 <= x + y <= 4 as x + y <= 4 and x + y >= 2, beside an integer column.
  const premodeldef d =
      withtypes(defmodel({1, 2, 1}, {0, 0, 0}, {5, 5, 5}, {{1, 1, 0}, {1, 1, 0}, {1, 0, 1}},
                         {'<', '>', '<'}, {4, 2, 8}),
                {'C', 'C', 'I'});
  {
    SCOPED_TRACE("asked for: the upper row becomes a ranged equality");
    changedwork t(d);
    ASSERT_EQ(t.pass(0), 0);
    ASSERT_EQ(t.w()->nranged, 1);
    ZLVsetintparam(t.env(), "ZELV_PAR_PRESPLITROWS", 1);
    ASSERT_EQ(t.pass(2), 0);
    prewmodel *w = t.w();
    ASSERT_EQ(w->nranged, 1);
    EXPECT_EQ(w->rangedrow[0], 0);
    EXPECT_DOUBLE_EQ(w->rangedwidth[0], 2.0) << "the lower side in the kept row's scale";
    EXPECT_EQ(w->sense[0], '=');
    EXPECT_EQ(w->rowcnt[1], PRE_ROWDROP);
    EXPECT_EQ(t.kind(), 14);
    EXPECT_EQ(wcheck(w), "");
  }
  {
    SCOPED_TRACE("by default a short row of a MIP presolve without duals stays");
    changedwork t(d);
    ASSERT_EQ(t.pass(2), 0);
    EXPECT_EQ(t.w()->nranged, 0);
    EXPECT_EQ(t.liverows(), 3);
    EXPECT_EQ(t.kind(), 0);
  }
  // Solved through the presolve with the split asked for: the known optimum 2 (x = 2).
  premodel pm(d);
  ZLVsetintparam(pm.env(), "ZELV_PAR_PRESPLITROWS", 1);
  ASSERT_EQ(ZLVoptimize(pm.model()), 0);
  int status = 0;
  double value = 0.0;
  ZLVgetintattr(pm.model(), "Status", &status);
  ASSERT_EQ(status, ZLV_OPTIMAL);
  ZLVgetdblattr(pm.model(), "ObjVal", &value);
  EXPECT_NEAR(value, 2.0, 1e-9);
}

TEST(PreParallelLists, ColumnPairs) {
  {
    SCOPED_TRACE("costlier column fixed at its lower bound");
    // min x + 2y, x + y >= 1, x + y + z <= 4, y in [0, 3], x >= 0 without an upper bound.
    changedwork t(withtypes(
        defmodel({1, 2, 1}, {0, 0, 0}, {INF, 3, 5}, {{1, 1, 0}, {1, 1, 1}}, {'>', '<'}, {1, 4}),
        {'C', 'C', 'C'}));
    ASSERT_EQ(t.pass(1), 0);
    EXPECT_EQ(wcheck(t.w()), "");
    EXPECT_LT(t.w()->colcnt[1], 0) << "y goes";
    EXPECT_GE(t.w()->colcnt[0], 0);
  }
  {
    SCOPED_TRACE("integer columns of ratio 2 merge in mode 3 only");
    // x (cost 1) and y (twice x's column, cost 2), y in [0, 1], x in [0, 3].
    const premodeldef d = withtypes(
        defmodel({1, 2, 1}, {0, 0, 0}, {3, 1, 5}, {{1, 2, 1}, {-1, -2, 1}}, {'>', '<'}, {1, 2}),
        {'I', 'I', 'C'});
    changedwork one(d);
    ASSERT_EQ(one.pass(1), 0);
    EXPECT_GE(one.w()->colcnt[0], 0);
    EXPECT_GE(one.w()->colcnt[1], 0);
    changedwork three(d);
    ASSERT_EQ(three.pass(3), 0);
    EXPECT_EQ(wcheck(three.w()), "");
    EXPECT_EQ(three.kind(), 4);
    EXPECT_LT(three.w()->colcnt[1], 0) << "y merged into x";
    EXPECT_EQ(three.w()->lb[0], 0.0);
    EXPECT_EQ(three.w()->ub[0], 5.0);
    EXPECT_EQ(three.w()->coltype[0], 'I');
  }
  {
    SCOPED_TRACE("equal costs per unit: merged with the bounds added");
    changedwork t(withtypes(
        defmodel({1, 1, 1}, {0, 0, 0}, {2, 3, 5}, {{1, 1, 1}, {1, 1, -1}}, {'>', '<'}, {1, 2}),
        {'C', 'C', 'C'}));
    ASSERT_EQ(t.pass(1), 0);
    EXPECT_EQ(wcheck(t.w()), "");
    EXPECT_EQ(t.kind(), 4);
    ASSERT_NE(t.w()->colcnt[0] < 0, t.w()->colcnt[1] < 0) << "one of the two stays";
    const int32_t kept = t.w()->colcnt[0] >= 0 ? 0 : 1;
    EXPECT_EQ(t.w()->lb[kept], 0.0);
    EXPECT_EQ(t.w()->ub[kept], 5.0);
  }
  {
    SCOPED_TRACE("a cheaper direction without end: unbounded");
    changedwork t(withtypes(defmodel({1, 2, 0}, {-INF, -INF, 0}, {INF, 5, 5},
                                     {{1, 1, 0}, {1, 1, 1}}, {'>', '<'}, {1, 4}),
                            {'C', 'C', 'C'}));
    EXPECT_EQ(t.pass(1), PRE_UNBOUNDED);
  }
}

// Seeded MIPs built with parallel and opposite rows and proportional integer and continuous
// columns: the solve at default settings (the pass on in the main presolve) gives the status
// and optimum of the solve without presolve and a feasible point.
TEST(PreParallelLists, RandomMipsSameAnswerWithThePass) {
  int optimal = 0;
  int reduced = 0;
  int split = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    const int n = 3 + static_cast<int>(seed % 3);
    premodeldef d;
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(coef(rng));
      d.lb.push_back(pick(rng) < 2 ? -3 : 0);
      d.ub.push_back(d.lb.back() + 1 + pick(rng) % 4);
      d.types.push_back(pick(rng) < 6 ? 'I' : 'C');
    }
    const int m = 2 + static_cast<int>(seed % 2);
    for (int i = 0; i < m; ++i) {
      std::vector<double> r(static_cast<size_t>(n));
      for (double &a : r) a = pick(rng) < 6 ? coef(rng) : 0;
      r[static_cast<size_t>(i % n)] = 1 + pick(rng) % 3;
      const double act = coef(rng);
      d.rows.push_back(r);
      d.senses.push_back(pick(rng) < 8 ? '<' : '=');
      d.rhs.push_back(act + pick(rng) % 3);
      const double s = (pick(rng) < 5 ? -1.0 : 1.0) * (1 + pick(rng) % 2);
      std::vector<double> q = r;
      for (double &a : q) a *= s;
      const int kind = pick(rng);
      d.rows.push_back(q);
      d.senses.push_back(kind < 6 ? '<' : kind < 9 ? '>' : '=');
      d.rhs.push_back(s * (act - pick(rng) % 3));
    }
    if (pick(rng) < 7) {
      // A column proportional to the first one (integer ratio or a half).
      const double e = pick(rng) < 5 ? (pick(rng) < 5 ? 2.0 : -1.0) : 0.5;
      d.obj.push_back(d.obj[0] * e + (pick(rng) < 6 ? 0 : coef(rng)));
      d.lb.push_back(0);
      d.ub.push_back(1 + pick(rng) % 3);
      d.types.push_back(pick(rng) < 6 ? d.types[0] : 'C');
      for (auto &r : d.rows) r.push_back(r[0] * e);
    }
    auto solve = [&](const char *presolve, const char *parallel, const char *split) {
      return solvedef(d, {{"Presolve", presolve},
                          {"ZELV_PAR_PREPARALLEL", parallel},
                          {"ZELV_PAR_PRESPLITROWS", split},
                          {"MIPGap", "0"}});
    };
    SCOPED_TRACE("seed " + std::to_string(seed));
    const solvedmodel r0 = solve("0", "1", "-1");
    const int s0 = r0.status;
    const double v0 = r0.value;
    const solvedmodel r1 = solve("-1", "1", "-1");
    const solvedmodel r2 = solve("-1", "2", "-1");
    // Ranged pairs split into ranged rows by the build of the presolved model.
    const solvedmodel r3 = solve("-1", "1", "1");
    for (const solvedmodel *r : {&r1, &r2, &r3}) {
      if (s0 == ZLV_OPTIMAL) {
        ASSERT_EQ(r->status, ZLV_OPTIMAL);
        EXPECT_NEAR(r->value, v0, 1e-6 * (1 + std::fabs(v0)));
        EXPECT_LE(violation(d, r->x, true), 1e-6);
      } else {
        EXPECT_NE(r->status, ZLV_OPTIMAL) << "status without presolve " << s0;
      }
    }
    if (s0 == ZLV_OPTIMAL) ++optimal;
    changedwork t(d);
    const int32_t before = t.w()->ndelrows + t.w()->ndelcols;
    const int rc0 = t.pass(0);
    const int rc1 = rc0 == 0 ? t.pass(3) : rc0;
    if (rc1 != 0 || t.w()->ndelrows + t.w()->ndelcols > before) ++reduced;
    if (rc0 == 0 && t.w()->nranged > 0) {
      ZLVsetintparam(t.env(), "ZELV_PAR_PRESPLITROWS", 1);
      ASSERT_EQ(t.pass(2), 0);
      split += t.w()->nranged > 0 ? 1 : 0;
    }
  }
  EXPECT_GT(optimal, 40);
  EXPECT_GT(reduced, 60) << reduced;
  EXPECT_GT(split, 10) << split;
}

// No hidden entry and no temporary sense is left behind by the pass.
std::string nohidden(const prewmodel *w) {
  for (int32_t i = 0; i < w->nrows; ++i) {
    if (w->sense[i] != '<' && w->sense[i] != '=') return "row " + std::to_string(i) + " sense";
    for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
      if (e->col <= -2) return "row " + std::to_string(i) + " keeps a hidden entry";
    }
  }
  return "";
}

// Rows that differ from a parallel row only by a singleton column: the column is hidden for
// the comparison, and the pair fixes it, bounds it, ties two such columns or merges them.
// Columns x0, x1 form the common part; s and t appear in one row each.
TEST(PreParallelLists, HiddenSingletonPairs) {
  struct hidcase {
    const char *name;
    std::vector<double> r0;  // over x0, x1, s, t
    char k0;
    double b0;
    std::vector<double> r1;
    char k1;
    double b1;
    std::vector<char> types;
    std::vector<double> obj;
    int dualred;
    int rc;
    int32_t live;  // rows left
    int kind;      // last record (0 none)
    int32_t col;   // the singleton column checked (-1 none)
    double lb, ub;
  };
  const std::vector<char> ints = {'I', 'I', 'I', 'I'};
  const std::vector<char> conts = {'I', 'I', 'C', 'C'};
  const std::vector<double> c0 = {1, -1, 1, 1};
  const std::vector<hidcase> cases = {
      {"equality with a singleton against an equality: the singleton is fixed", {1, 1, 2, 0},
       '=', 5, {1, 1, 0, 0}, '=', 3, ints, c0, 1, 0, 1, 1, 2, 1, 1},
      {"the same without dual reductions", {1, 1, 2, 0}, '=', 5, {1, 1, 0, 0}, '=', 3, ints,
       c0, 0, 0, 1, 1, 2, 1, 1},
      {"the fixed value is not integral", {1, 1, 2, 0}, '=', 4, {1, 1, 0, 0}, '=', 3, ints, c0,
       1, PRE_INFEASIBLE, 2, 0, -1, 0, 0},
      {"the fixed value leaves the box", {1, 1, 1, 0}, '=', 9, {2, 2, 0, 0}, '=', 2, ints, c0,
       1, PRE_INFEASIBLE, 2, 0, -1, 0, 0},
      {"inequality with a singleton against an equality: an upper bound", {2, 2, 1, 0}, '<', 8,
       {1, 1, 0, 0}, '=', 3, ints, c0, 1, 0, 1, 0, 2, 0, 2},
      {"a negative singleton gets a lower bound", {1, 1, -1, 0}, '<', 1, {1, 1, 0, 0}, '=', 3,
       ints, c0, 1, 0, 1, 0, 2, 2, 4},
      {"a continuous singleton keeps its fractional bound", {2, 2, 2, 0}, '<', 9, {1, 1, 0, 0},
       '=', 3, conts, c0, 1, 0, 1, 0, 2, 0, 1.5},
      {"an integer singleton's bound is rounded", {2, 2, 2, 0}, '<', 9, {1, 1, 0, 0}, '=', 3,
       ints, c0, 1, 0, 1, 0, 2, 0, 1},
      {"the bound meets no point", {1, 1, 1, 0}, '<', 2, {1, 1, 0, 0}, '=', 3, ints, c0, 1,
       PRE_INFEASIBLE, 2, 0, -1, 0, 0},
      {"without dual reductions the inequality is left", {2, 2, 1, 0}, '<', 8, {1, 1, 0, 0},
       '=', 3, ints, c0, 0, 0, 2, 0, 2, 0, 4},
      {"equality with a singleton against an inequality: a lower bound", {1, 1, 1, 0}, '=', 4,
       {1, 1, 0, 0}, '<', 3, ints, c0, 1, 0, 1, 0, 2, 1, 4},
      {"against an opposite inequality: an upper bound", {1, 1, 1, 0}, '=', 4, {-1, -1, 0, 0},
       '<', -2, ints, c0, 1, 0, 1, 0, 2, 0, 2},
      {"two equalities with singletons: s = 2 t - 2 is substituted", {1, 1, 1, 0}, '=', 4,
       {1, 1, 0, 2}, '=', 6, ints, c0, 1, 0, 1, 2, 3, 1, 3},
      {"s = 1.5 t - 1 between integers: nothing", {1, 1, 2, 0}, '=', 4, {1, 1, 0, 3}, '=', 6,
       ints, c0, 1, 0, 2, 0, 3, 0, 4},
      {"a continuous s is substituted by an integer t", {1, 1, 2, 0}, '=', 4, {1, 1, 0, 3}, '=',
       6, {'I', 'I', 'C', 'I'}, c0, 1, 0, 1, 2, 3, 1, 3},
      {"two inequalities alike but for their singletons: t is merged into s", {1, 1, 1, 0}, '<',
       4, {1, 1, 0, 1}, '<', 4, ints, c0, 1, 0, 1, 2, 2, 0, 4},
      {"their costs of opposite signs: nothing", {1, 1, 1, 0}, '<', 4, {1, 1, 0, 1}, '<', 4,
       ints, {1, -1, 1, -1}, 1, 0, 2, 0, 2, 0, 4},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    premodeldef d = withtypes(
        defmodel(c.obj, {0, 0, 0, 0}, {4, 4, 4, 4}, {c.r0, c.r1}, {c.k0, c.k1}, {c.b0, c.b1}),
        c.types);
    changedwork t(d);
    ASSERT_NE(t.w(), nullptr);
    ZLVsetintparam(t.env(), "DualReductions", c.dualred);
    ASSERT_EQ(t.pass(0), c.rc);
    EXPECT_EQ(nohidden(t.w()), "");
    if (c.rc != 0) {
      EXPECT_GE(t.w()->infrow, 0);
      continue;
    }
    EXPECT_EQ(wcheck(t.w()), "");
    EXPECT_EQ(t.liverows(), c.live);
    EXPECT_EQ(t.kind(), c.kind);
    if (c.col >= 0) {
      EXPECT_DOUBLE_EQ(t.w()->lb[c.col], c.lb);
      EXPECT_DOUBLE_EQ(t.w()->ub[c.col], c.ub);
    }
    // The whole presolve of the model keeps its optimum (integer columns only).
    if (c.types == ints) {
      checkpresolvedoptimum(d, c.dualred);
    }
  }
}

// A row with two singleton columns, or a flagged one, takes no part; a row without any is
// compared as it is; afterwards every row has its entries and its sense back.
TEST(PreParallelLists, RowsThatCannotHideStayWhole) {
  // Row 0 has two singletons (s, t); row 1 is its common part as an equality.
  changedwork two(withtypes(defmodel({1, 1, 1, 1}, {0, 0, 0, 0}, {4, 4, 4, 4},
                                     {{1, 1, 1, 1}, {1, 1, 0, 0}}, {'=', '='}, {5, 3}),
                            {'I', 'I', 'I', 'I'}));
  ASSERT_EQ(two.pass(0), 0);
  EXPECT_EQ(two.liverows(), 2);
  EXPECT_EQ(two.w()->rowcnt[0], 4);
  EXPECT_EQ(nohidden(two.w()), "");
  EXPECT_EQ(wcheck(two.w()), "");
  // A quadratic cost on the singleton flags it.
  premodeldef q =
      defmodel({1, 1, 1}, {0, 0, 0}, {4, 4, 4}, {{1, 1, 1}, {1, 1, 0}}, {'=', '='}, {5, 3});
  q.qobj.emplace_back(2, 2, 1.0);
  changedwork flagged(withtypes(q, {'C', 'C', 'C'}));
  ASSERT_EQ(flagged.pass(0), 0);
  EXPECT_EQ(flagged.liverows(), 2);
  EXPECT_EQ(flagged.w()->rowcnt[0], 3);
  EXPECT_EQ(nohidden(flagged.w()), "");
}

// Seeded MIPs whose rows come in pairs that differ by a singleton column (integer or
// continuous, in either row, any sense): the solve at default settings gives the status and
// optimum of the solve without presolve and a feasible point, with and without dual reductions.
TEST(PreParallelLists, RandomMipsWithSingletonsSameAnswer) {
  int optimal = 0;
  int reduced = 0;
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    const int n = 3 + static_cast<int>(seed % 2);
    premodeldef d;
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(coef(rng));
      d.lb.push_back(pick(rng) < 2 ? -2 : 0);
      d.ub.push_back(d.lb.back() + 1 + pick(rng) % 4);
      d.types.push_back(pick(rng) < 6 ? 'I' : 'C');
    }
    const int m = 1 + static_cast<int>(seed % 2);
    std::vector<std::vector<double>> rows;
    for (int i = 0; i < m; ++i) {
      std::vector<double> r(static_cast<size_t>(n));
      for (double &a : r) a = pick(rng) < 7 ? coef(rng) : 0;
      r[static_cast<size_t>(i % n)] = 1 + pick(rng) % 2;
      const double act = coef(rng);
      const double s = (pick(rng) < 4 ? -1.0 : 1.0) * (1 + pick(rng) % 2);
      for (int copy = 0; copy < 2; ++copy) {
        std::vector<double> q = r;
        for (double &a : q) a *= copy == 0 ? 1.0 : s;
        const int k = pick(rng);
        d.rows.push_back(q);
        d.senses.push_back(k < 4 ? '=' : k < 8 ? '<' : '>');
        d.rhs.push_back((copy == 0 ? 1.0 : s) * (act + pick(rng) % 3 - 1));
      }
    }
    // Singleton columns in some of the rows.
    for (size_t i = 0; i < d.rows.size(); ++i) {
      if (pick(rng) < 4) continue;
      for (auto &r : d.rows) r.push_back(0.0);
      d.rows[i].back() = pick(rng) < 5 ? 1.0 : (pick(rng) < 5 ? -1.0 : 2.0);
      d.obj.push_back(coef(rng));
      d.lb.push_back(pick(rng) < 2 ? -1 : 0);
      d.ub.push_back(d.lb.back() + 1 + pick(rng) % 4);
      d.types.push_back(pick(rng) < 5 ? 'I' : 'C');
    }
    const int cols = static_cast<int>(d.obj.size());
    for (int dualred = 1; dualred >= 0; --dualred) {
      SCOPED_TRACE("seed " + std::to_string(seed) + ", DualReductions " + std::to_string(dualred));
      const std::string dr = std::to_string(dualred);
      const solvedmodel r0 =
          solvedef(d, {{"Presolve", "0"}, {"DualReductions", dr}, {"MIPGap", "0"}});
      const solvedmodel r1 = solvedef(d, {{"DualReductions", dr}, {"MIPGap", "0"}});
      const int s0 = r0.status;
      const int s1 = r1.status;
      const double v0 = r0.value;
      const double v1 = r1.value;
      const std::vector<double> &x1 = r1.x;
      if (s0 == ZLV_OPTIMAL) {
        ++optimal;
        ASSERT_EQ(s1, ZLV_OPTIMAL);
        EXPECT_NEAR(v1, v0, 1e-6 * (1 + std::fabs(v0)));
        EXPECT_LE(violation(d, x1, true), 1e-6);
      } else {
        EXPECT_NE(s1, ZLV_OPTIMAL) << "status without presolve " << s0;
      }
      // How often the pass itself reaches a singleton column (fixed, bounded, substituted or
      // left without its row): only a pair with a hidden column does.
      changedwork t(d);
      ZLVsetintparam(t.env(), "DualReductions", dualred);
      if (t.pass(0) == 0) {
        EXPECT_EQ(wcheck(t.w()), "");
        bool reached = false;
        for (int j = n; j < cols; ++j) {
          reached = reached || t.w()->colcnt[j] != 1 || t.w()->lb[j] != d.lb[j] ||
                    t.w()->ub[j] != d.ub[j];
        }
        reduced += reached ? 1 : 0;
      }
      EXPECT_EQ(nohidden(t.w()), "");
    }
  }
  EXPECT_GT(optimal, 80) << optimal;
  EXPECT_GT(reduced, 30) << reduced;
}

}  // namespace
}  // namespace zelvon::test
