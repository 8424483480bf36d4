// The main presolve's row and column reductions on small pure-integer models: each fixture is
// presolved through prepresolve, the presolved model is solved by enumeration, its best point
// uncrushed and checked against the enumerated optimum of the original (with dual reductions
// on and off). The table names the reduction each fixture is made to reach.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/mainred/premainred.h"

namespace zelvon::test {
namespace {

struct redcase {
  const char *name;
  premodeldef def;
  bool shrinks;  // the presolved model must be smaller than the original
};

premodeldef intmodel(int sense, std::vector<double> obj, std::vector<double> lb,
                     std::vector<double> ub, std::vector<std::vector<double>> rows,
                     std::vector<char> senses, std::vector<double> rhs) {
  std::vector<char> types(obj.size(), 'I');
  return defmodel(std::move(obj), std::move(lb), std::move(ub), std::move(rows), std::move(senses),
                  std::move(rhs), std::move(types), sense);
}

std::vector<redcase> table() {
  return {
      {"singleton row becomes a bound",
       intmodel(-1, {3, 2, 1}, {0, 0, 0}, {3, 3, 3}, {{1, 1, 1}, {0, 2, 0}}, {'<', '<'}, {4, 3}),
       true},
      {"empty and free rows leave",
       intmodel(1, {1, -1, 2}, {0, 0, 0}, {2, 2, 2}, {{1, 1, 1}, {0, 0, 0}, {1, -1, 0}},
                {'>', '<', '<'}, {1, 1, 1e30}),
       true},
      {"redundant row leaves",
       intmodel(-1, {1, 1, 1}, {0, 0, 0}, {3, 3, 3}, {{1, 1, 0}, {1, 2, 1}}, {'<', '<'}, {10, 5}),
       true},
      {"forcing row fixes its columns",
       intmodel(-1, {1, 2, 1}, {0, 0, 0}, {4, 4, 4}, {{1, 1, 0}, {1, 1, 1}}, {'<', '<'}, {0, 3}),
       true},
      {"dual fixing at the preferred bound",
       intmodel(1, {1, 1, 2}, {0, 0, 0}, {3, 3, 3}, {{1, 1, -1}, {2, -1, -1}}, {'>', '>'},
                {1, -2}),
       true},
      {"singleton column of an equality",
       intmodel(1, {2, 3, 0}, {0, 0, 0}, {4, 4, 8}, {{1, 1, 1}, {1, -1, 0}}, {'=', '<'}, {4, 1}),
       false},
      {"singleton column of an equality with neither bound implied",
       intmodel(1, {1, 1, 0}, {0, 0, 1}, {3, 3, 4}, {{1, 1, -1}}, {'='}, {0}), false},
      {"inequality a pushed column makes tight",
       intmodel(1, {-1, 1, 1}, {0, 0, 0}, {5, 3, 3}, {{1, 1, 1}, {0, 1, -1}}, {'<', '<'}, {4, 1}),
       false},
      {"negative bounds and all senses",
       intmodel(1, {1, -2, 3, 1}, {-2, -2, -1, 0}, {2, 1, 3, 2},
                {{1, 1, 1, 1}, {1, -1, 0, 2}, {0, 1, 1, -1}}, {'>', '=', '<'}, {0, 1, 2}),
       false},
      {"infeasible parity",
       intmodel(1, {1, 1}, {0, 0}, {5, 5}, {{2, 4}}, {'='}, {7}), false},
      {"odd parity system",
       intmodel(1, {-1, -2, 0, 1}, {0, 0, 0, 0}, {1, 1, 1, 1},
                {{1, 1, 1, 0}, {1, 1, -1, 0}, {1, -1, 1, 0}, {-1, 1, 1, 0}, {1, 1, 0, 1}},
                {'>', '<', '<', '<', '<'}, {1, 1, 1, 1, 2}),
       true},
      {"infeasible bounds from a row",
       intmodel(1, {1, 1, 1}, {0, 0, 0}, {1, 1, 1}, {{1, 1, 1}}, {'>'}, {4}), false},
  };
}

// ---- Bound tightening from row activities, on the working model directly ----

struct tightcase {
  const char *name;
  premodeldef def;
  int focus;
  int rc;
  std::vector<double> lb, ub;  // expected bounds after the call
  int32_t row0count;           // expected count of row 0 afterwards
};

premodeldef cols(std::vector<double> lb, std::vector<double> ub, char type,
                 std::vector<std::vector<double>> rows, std::vector<char> senses,
                 std::vector<double> rhs) {
  std::vector<double> obj(lb.size(), 0.0);
  std::vector<char> types(lb.size(), type);
  return defmodel(std::move(obj), std::move(lb), std::move(ub), std::move(rows), std::move(senses),
                  std::move(rhs), std::move(types));
}

TEST(PreMainBoundTightening, Table) {
  const double inf = ZLV_INFINITY;
  premodeldef quad = cols({0, 0}, {10, 1}, 'C', {{1, 1}}, {'<'}, {10 - 5e-4});
  quad.qobj = {{0, 0, 1.0}};
  const std::vector<tightcase> cases = {
      {"upper bounds from the minimum activity", cols({0, 0}, {10, 10}, 'C', {{1, 1}}, {'<'}, {4}),
       0, 0, {0, 0}, {4, 4}, 2},
      {"two infinite contributions give nothing",
       cols({-inf, -inf}, {10, 10}, 'C', {{1, 1}}, {'<'}, {4}), 0, 0, {-inf, -inf}, {10, 10}, 2},
      {"one infinite contribution bounds its own column",
       cols({-inf, 0}, {10, 10}, 'C', {{1, 1}}, {'<'}, {4}), 0, 0, {-inf, 0}, {4, 10}, 2},
      {"a derived bound of 2e8 is never taken",
       cols({0, 0}, {1e9, 1e9}, 'C', {{1, 1}}, {'<'}, {2e8}), 0, 0, {0, 0}, {1e9, 1e9}, 2},
      {"an improvement of 500 ftol is too small",
       cols({0, 0}, {10, 1}, 'C', {{1, 1}}, {'<'}, {10 - 5e-4}), 0, 0, {0, 0}, {10, 1}, 2},
      {"but enough for a column with a quadratic objective term", quad, 0, 0, {0, 0},
       {10 - 5e-4, 1}, 2},
      {"a too narrow interval widens to whole numbers",
       cols({0, 0}, {10, 1e-7}, 'C', {{1, 1}}, {'='}, {2.3}), 0, 0, {2, 0}, {3, 1e-7}, 2},
      {"integer lower bound within the tolerance of a whole number",
       cols({0}, {10}, 'I', {{1}}, {'>'}, {2.0000001}), 0, 0, {2}, {10}, 1},
      {"integer lower bound rounded up", cols({0}, {10}, 'I', {{1}}, {'>'}, {2.4}), 0, 0, {3},
       {10}, 1},
      {"singleton met at its right-hand side fixes under NumericFocus",
       cols({0, 0}, {5, 5}, 'C', {{1, 0}, {1, 1}}, {'<', '<'}, {0, 8}), 1, 0, {0, 0}, {0, 5},
       PRE_ROWDROP},
      {"and is only tightened without it",
       cols({0, 0}, {5, 5}, 'C', {{1, 0}, {1, 1}}, {'<', '<'}, {0, 8}), 0, 0, {0, 0}, {0, 5}, 1},
      {"a row that cannot be met", cols({0, 0}, {10, 10}, 'C', {{1, 1}}, {'>'}, {25}), 0,
       PRE_INFEASIBLE, {0, 0}, {10, 10}, 2},
  };
  for (const tightcase &c : cases) {
    SCOPED_TRACE(c.name);
    changedwork t(c.def, workform::lists, false, {{"NumericFocus", c.focus}});
    prewmodel *w = t.w();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(prebndtighten(w, w->env), c.rc);
    if (c.rc == PRE_INFEASIBLE) {
      EXPECT_EQ(w->infrow, 0);
      continue;
    }
    for (size_t j = 0; j < c.lb.size(); ++j) {
      const bool infl = c.lb[j] <= -inf;
      const bool infu = c.ub[j] >= inf;
      if (infl) EXPECT_LE(w->lb[j], -1e20) << j;
      else EXPECT_NEAR(w->lb[j], c.lb[j], 1e-12) << j;
      if (infu) EXPECT_GE(w->ub[j], 1e20) << j;
      else EXPECT_NEAR(w->ub[j], c.ub[j], 1e-12) << j;
    }
    EXPECT_EQ(w->rowcnt[0], c.row0count);
    EXPECT_EQ(wcheck(w), "");
  }
}

TEST(PreMainBoundTightening, BoundsImpliedByARow) {
  // x + y <= 4 with y >= 0 implies x <= 4: an upper bound of 6 is implied, a lower bound of 0
  // is not; an infinite bound is always redundant.
  changedwork t(cols({0, 0, -ZLV_INFINITY}, {6, 10, 1}, 'C', {{1, 1, 0}}, {'<'}, {4}),
                workform::lists, false);
  prewmodel *w = t.w();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(preubredundant(w, w->env, 0, t.work()));
  EXPECT_FALSE(prelbredundant(w, w->env, 0, t.work()));
  EXPECT_TRUE(prelbredundant(w, w->env, 2, t.work()));
}

TEST(PreMainReductions, TableOfFixturesKeepsTheOptimum) {
  for (const redcase &c : table()) {
    for (int dualred : {1, 0}) {
      SCOPED_TRACE(c.name);
      checkpresolvedoptimum(c.def, dualred, c.shrinks && dualred != 0);
    }
  }
}

TEST(PreMainReductions, RandomSmallIntegerModelsKeepTheOptimum) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-3, 3);
    std::uniform_int_distribution<int> pick(0, 9);
    const int n = 4 + static_cast<int>(seed % 3);
    const int m = 2 + static_cast<int>(seed % 4);
    premodeldef d;
    d.sense = seed % 2 == 0 ? 1 : -1;
    for (int j = 0; j < n; ++j) {
      d.obj.push_back(coef(rng));
      const double lo = pick(rng) < 3 ? -2 : 0;
      const int width = pick(rng);
      d.lb.push_back(lo);
      d.ub.push_back(lo + (width < 2 ? 0 : width < 4 ? 1 : 3));
    }
    d.types.assign(n, 'I');
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(n, 0.0);
      for (int j = 0; j < n; ++j) row[j] = pick(rng) < 5 ? coef(rng) : 0;
      if (pick(rng) < 3) {
        // A singleton row.
        std::fill(row.begin(), row.end(), 0.0);
        row[pick(rng) % n] = coef(rng) == 0 ? 2 : 1;
      }
      d.rows.push_back(row);
      const int s = pick(rng);
      d.senses.push_back(s < 4 ? '<' : s < 8 ? '>' : '=');
      d.rhs.push_back(coef(rng) + (s < 4 ? 2 : 0));
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    for (int dualred : {1, 0}) checkpresolvedoptimum(d, dualred);
  }
}

// ---- Integer equalities that no integer point meets ----

// The row step on the working model: an equality over integer columns with integral
// coefficients is infeasible when their common divisor does not divide the right-hand side;
// any continuous column, fractional coefficient or divisible right-hand side leaves it alone.
TEST(PreMainIntegerEqualities, DivisorOfTheCoefficientsDecides) {
  struct gcdcase {
    const char *name;
    std::vector<double> row;
    std::vector<char> types;
    double rhs;
    int rc;
  };
  const double INF = ZLV_INFINITY;
  const std::vector<gcdcase> cases = {
      {"divisor 1, fractional right-hand side", {5, -3, 0}, {'I', 'I', 'I'}, 4.5, PRE_INFEASIBLE},
      {"divisor 2, odd right-hand side", {2, 4, 0}, {'I', 'I', 'I'}, 7, PRE_INFEASIBLE},
      {"divisor 3 over three columns", {3, -6, 9}, {'I', 'I', 'B'}, 4, PRE_INFEASIBLE},
      {"divisor 1, integral right-hand side", {5, -3, 0}, {'I', 'I', 'I'}, 4, 0},
      {"divisor 2, even right-hand side", {2, 4, 0}, {'I', 'I', 'I'}, 6, 0},
      {"right-hand side off by less than the integrality tolerance", {2, 4, 0}, {'I', 'I', 'I'},
       6 + 1e-7, 0},
      {"a continuous column can take up the rest", {2, 4, 1}, {'I', 'I', 'C'}, 7, 0},
      {"a fractional coefficient", {2.5, 5, 0}, {'I', 'I', 'I'}, 1, 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    changedwork t(defmodel({0, 0, 0}, {-INF, -INF, 0}, {INF, INF, c.types[2] == 'B' ? 1 : INF},
                           {c.row, {1, 1, 1}}, {'=', '<'}, {c.rhs, 100}, c.types));
    prewmodel *w = t.w();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(prerowredund(w, t.env()), c.rc);
    if (c.rc == PRE_INFEASIBLE) {
      EXPECT_EQ(w->infrow, 0);
    }
  }
}

// At default settings the solve of such a model answers Infeasible (it searched to its limits
// before); the node limit keeps a relapse from running on.
TEST(PreMainIntegerEqualities, SolveAnswersInfeasible) {
  const double INF = ZLV_INFINITY;
  // min 0 s.t. 5 x1 - 3 x2 = 4.5, x1 and x2 free integers.
  const premodeldef free2 =
      defmodel({0, 0}, {-INF, -INF}, {INF, INF}, {{5, -3}}, {'='}, {4.5}, {'I', 'I'});
  // -x0 + x1 - 4 x3 = 7.5 over integers bounded below, beside a knapsack.
  const premodeldef below =
      defmodel({1, 2, 0, 1}, {0, -3, 0, 1}, {INF, INF, 5, INF}, {{-1, 1, 0, -4}, {2, 0, 3, 0}},
               {'=', '<'}, {7.5, 11}, {'I', 'I', 'I', 'I'});
  for (const premodeldef *d : {&free2, &below}) {
    premodel pm(*d);
    ZLVsetdblparam(pm.env(), "NodeLimit", 1000);
    ASSERT_EQ(ZLVoptimize(pm.model()), 0);
    int status = 0;
    ZLVgetintattr(pm.model(), "Status", &status);
    EXPECT_EQ(status, ZLV_INFEASIBLE);
  }
}

}  // namespace
}  // namespace zelvon::test
