// Parity systems and the exact solve of one-row integer models, each reduced on the working
// model of a small fixture: the rows and columns removed and the record kind as expected, then
// the presolved model solved by enumeration and its best point mapped back: the original's
// enumerated optimum, and a point feasible in the original.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/prechgq.h"
#include "presolve/mainred/premainred.h"
#include "presolve/transform/pretrans.h"

namespace zelvon::test {
namespace {

premodeldef binmodel(std::vector<double> obj, std::vector<std::vector<double>> rows,
                     std::vector<char> senses, std::vector<double> rhs) {
  premodeldef d;
  d.sense = 1;
  d.obj = std::move(obj);
  d.lb.assign(d.obj.size(), 0.0);
  d.ub.assign(d.obj.size(), 1.0);
  d.types.assign(d.obj.size(), 'B');
  d.rows = std::move(rows);
  d.senses = std::move(senses);
  d.rhs = std::move(rhs);
  return d;
}

struct outcome {
  int rc = 0;
  int32_t rowsremoved = 0;
  int32_t colsremoved = 0;
  int kind25 = 0;  // parity records pushed
  std::vector<int32_t> colcnt;
};

// Runs the reduction on the MIP working model of d (every row marked changed), checks the
// enumerated optimum of the presolved model and the mapped-back point against the original's.
outcome applyandcheck(const premodeldef &d, const std::function<int(prewmodel *, ZLVenv *)> &step,
                      bool dualred = true) {
  outcome out;
  const enumerated original = enumerate(d);
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVenv *env = pm.env();
  ZLVsetintparam(env, "DualReductions", dualred ? 1 : 0);
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  EXPECT_EQ(premodelcreate(model, nullptr, 1, &work, &w), 0);
  if (w == nullptr) return out;
  std::vector<int32_t> all(static_cast<size_t>(w->nrows));
  for (int32_t i = 0; i < w->nrows; ++i) all[static_cast<size_t>(i)] = i;
  premarkrows(w->chgq, w->nrows, all.data());
  prerowact(w, env, 0, nullptr);
  const int32_t rows0 = w->ndelrows;
  const int32_t cols0 = w->ndelcols;
  const prerec *top = w->records;
  out.rc = step(w, env);
  out.rowsremoved = w->ndelrows - rows0;
  out.colsremoved = w->ndelcols - cols0;
  for (const prerec *r = w->records; r != nullptr && r != top; r = r->next) {
    out.kind25 += r->kind == 25 ? 1 : 0;
  }
  out.colcnt.assign(w->colcnt, w->colcnt + w->ncols);
  EXPECT_EQ(wcheck(w), "");
  if (out.rc == PRE_INFEASIBLE) {
    EXPECT_EQ(original.value, NOPOINT) << "a model with a point is not infeasible";
    premodelfree(env, &w);
    return out;
  }
  EXPECT_EQ(out.rc, 0);
  pretrans *t = publishpresolved(env, model, &w);
  if (t == nullptr) return out;
  ZLVmodel *p = model->presolved;
  std::vector<double> y;
  if (p != nullptr) {
    double objcon = 0.0;
    const premodeldef pd = readback(p, &objcon);
    const enumerated reduced = enumerate(pd);
    if (original.value == NOPOINT) {
      EXPECT_EQ(reduced.value, NOPOINT);
      return out;
    }
    EXPECT_NE(reduced.value, NOPOINT) << "the presolved model lost every point";
    if (reduced.value == NOPOINT) return out;
    EXPECT_NEAR(reduced.value + objcon, original.value, 1e-9 * (1 + std::fabs(original.value)));
    y = reduced.x;
  }
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> x(static_cast<size_t>(n));
  EXPECT_EQ(preuncrushx(env, t, y.data(), x.data(), n), 0);
  EXPECT_LE(violation(d, x, true), 1e-9);
  EXPECT_NEAR(objective(d, x), original.value, 1e-9 * (1 + std::fabs(original.value)));
  return out;
}

int parity(prewmodel *w, ZLVenv *env) { return prexorred(w, env); }

// ---- Parity systems ----

struct paritycase {
  const char *name;
  premodeldef def;
  int32_t rowsremoved;
  int32_t colsremoved;  // the parity column and columns left empty (fixed)
  int32_t parityplace;  // the column expected to leave as the parity column, -1 none
};

// Columns x, y, z (and w): the odd system x + y + z >= 1 with the three rows that cut off the
// even points; x and y carry costs, z none.
std::vector<std::vector<double>> oddrows() {
  return {{1, 1, 1, 0}, {1, 1, -1, 0}, {1, -1, 1, 0}, {-1, 1, 1, 0}};
}

std::vector<paritycase> paritytable() {
  std::vector<paritycase> t;
  {
    premodeldef d = binmodel({-1, -2, 0, 1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    d.rows.push_back({1, 1, 0, 1});
    d.senses.push_back('<');
    d.rhs.push_back(2);
    t.push_back({"odd system over a cost-free column found nowhere else", d, 4, 1, 2});
  }
  {
    // z also sits in z + w <= 1: only the system rows where z is positive leave, z stays.
    premodeldef d = binmodel({-1, -2, 0, -1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    d.rows.push_back({0, 0, 1, 1});
    d.senses.push_back('<');
    d.rhs.push_back(1);
    t.push_back({"parity column pushed one way by its other row", d, 2, 0, -1});
  }
  {
    // The same with z pushed both ways by two other rows: nothing leaves.
    premodeldef d = binmodel({-1, -2, 0, -1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    d.rows.push_back({0, 0, 1, 1});
    d.rows.push_back({0, 0, -1, 1});
    d.senses.insert(d.senses.end(), {'<', '<'});
    d.rhs.insert(d.rhs.end(), {1, 0});
    t.push_back({"parity column pushed both ways stays with its rows", d, 0, 0, -1});
  }
  {
    // Even parity over x, y, z: x + y + z <= 2 and the three rows cutting off one 1.
    premodeldef d =
        binmodel({-3, -1, 0, 1},
                 {{1, 1, 1, 0}, {1, -1, -1, 0}, {-1, 1, -1, 0}, {-1, -1, 1, 0}, {1, 1, 0, 1}},
                 {'<', '<', '<', '<', '<'}, {2, 0, 0, 0, 1});
    t.push_back({"even system", d, 4, 1, 2});
  }
  {
    // Four columns: x + y + z + w >= 1 with x + y + z + w <= 3 and rows of two positives.
    premodeldef d =
        binmodel({-1, 1, -2, 0}, {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, 1, -1, -1}, {-1, -1, 1, 1}},
                 {'>', '<', '<', '<'}, {1, 3, 1, 1});
    t.push_back({"odd system of four columns", d, 4, 4, 3});
  }
  {
    premodeldef d = binmodel({-1, -2, 0, 1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    d.ub[0] = 2;
    d.types[0] = 'I';
    t.push_back({"a column bounded [0, 2] stops the system", d, 0, 0, -1});
  }
  {
    // Four entries, right-hand side 2 but only two positive coefficients.
    premodeldef d = binmodel({-1, 1, -2, 0}, {{1, 1, -1, -1}, {1, -1, 1, -1}}, {'<', '<'}, {2, 0});
    t.push_back({"four entries with two positives is no even row", d, 0, 0, -1});
  }
  {
    premodeldef d = binmodel({-1, -2, 0, 1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    d.rows.push_back({0, 1, 1, 1});
    d.senses.push_back('=');
    d.rhs.push_back(1);
    t.push_back({"an equality of the parity column stops the system", d, 0, 0, -1});
  }
  {
    // A continuous parity column leaves and is mapped back to a whole value.
    premodeldef d = binmodel({-1, -2, 0, 1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    d.types[2] = 'C';
    t.push_back({"continuous parity column", d, 4, 3, 2});
  }
  {
    // A continuous column with a cost cannot be the parity column, and with it in the system
    // the rows stay (it could stop between 0 and 1 once they are gone).
    premodeldef d = binmodel({1, -2, 0, 1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    d.types[0] = 'C';
    t.push_back({"continuous column besides the parity column", d, 0, 0, -1});
  }
  return t;
}

TEST(PreParity, TableOfSystems) {
  for (const paritycase &c : paritytable()) {
    SCOPED_TRACE(c.name);
    const outcome o = applyandcheck(c.def, parity);
    EXPECT_EQ(o.rc, 0);
    EXPECT_EQ(o.rowsremoved, c.rowsremoved);
    EXPECT_EQ(o.colsremoved, c.colsremoved);
    EXPECT_EQ(o.kind25, c.rowsremoved > 0 ? 1 : 0);
    if (c.parityplace >= 0) {
      EXPECT_EQ(o.colcnt[static_cast<size_t>(c.parityplace)], PRE_COLPARITY);
    }
  }
}

TEST(PreParity, NotExaminedWithoutEnoughBinariesOrDualReductions) {
  {
    premodeldef d = binmodel({-1, -2, 0, 1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    const outcome o = applyandcheck(d, parity, false);
    EXPECT_EQ(o.rowsremoved, 0);
  }
  {
    // Two binaries and two integer columns in [0, 1] that are not binaries by type.
    premodeldef d = binmodel({-1, -2, 0, 1}, oddrows(), {'>', '<', '<', '<'}, {1, 1, 1, 1});
    d.types = {'B', 'B', 'I', 'I'};
    d.ub[2] = 2;
    d.ub[3] = 2;
    const outcome o = applyandcheck(d, parity);
    EXPECT_EQ(o.rowsremoved, 0);
  }
}

// Random systems over four 0-1 columns: a candidate row with a random subset of its partner
// rows, random costs, and the parity column's other rows random in sign.
TEST(PreParity, RandomSystemsKeepTheOptimum) {
  int reduced = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> cost(-3, 3);
    std::uniform_int_distribution<int> coin(0, 1);
    const bool odd = coin(rng) == 1;
    premodeldef d;
    d.sense = coin(rng) == 1 ? 1 : -1;
    for (int j = 0; j < 5; ++j) {
      d.obj.push_back(j == 2 ? 0 : cost(rng));
      d.lb.push_back(0);
      d.ub.push_back(1);
      d.types.push_back(j == 2 && coin(rng) == 1 ? 'C' : 'B');
    }
    if (odd) {
      d.rows.push_back({1, 1, 1, 0, 0});
      d.senses.push_back('>');
      d.rhs.push_back(1);
      for (const auto &r :
           {std::vector<double>{1, 1, -1, 0, 0}, {1, -1, 1, 0, 0}, {-1, 1, 1, 0, 0}}) {
        if (coin(rng) == 1) d.rows.push_back(r), d.senses.push_back('<'), d.rhs.push_back(1);
      }
    } else {
      d.rows.push_back({1, 1, 1, 0, 0});
      d.senses.push_back('<');
      d.rhs.push_back(2);
      for (const auto &r :
           {std::vector<double>{1, -1, -1, 0, 0}, {-1, 1, -1, 0, 0}, {-1, -1, 1, 0, 0}}) {
        if (coin(rng) == 1) d.rows.push_back(r), d.senses.push_back('<'), d.rhs.push_back(0);
      }
    }
    // Other rows over the system's columns and two outside ones.
    const int extra = static_cast<int>(seed % 3);
    for (int k = 0; k < extra; ++k) {
      std::vector<double> r(5, 0.0);
      r[2] = coin(rng) == 1 ? 1 : -1;
      r[3 + k % 2] = cost(rng) == 0 ? 1 : cost(rng);
      r[static_cast<size_t>(coin(rng))] = cost(rng);
      d.rows.push_back(r);
      d.senses.push_back(coin(rng) == 1 ? '<' : '>');
      d.rhs.push_back(cost(rng) / 2.0 + 0.5);
    }
    SCOPED_TRACE("seed " + std::to_string(seed));
    const outcome o = applyandcheck(d, parity);
    EXPECT_EQ(o.rc, 0);
    reduced += o.rowsremoved > 0 ? 1 : 0;
  }
  EXPECT_GT(reduced, 50) << "most systems are reduced";
}

// ---- One-row models ----

int oneRow(prewmodel *w, ZLVenv *env) { return presolreduction(env, w, 1e6, 1e6); }

premodeldef onerow(int sense, std::vector<double> obj, std::vector<double> lb,
                   std::vector<double> ub, std::vector<double> row, char rsense, double rhs) {
  premodeldef d;
  d.sense = sense;
  d.obj = std::move(obj);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.types.assign(d.obj.size(), 'I');
  d.rows = {std::move(row)};
  d.senses = {rsense};
  d.rhs = {rhs};
  return d;
}

struct knapcase {
  const char *name;
  premodeldef def;
  int rc;
  bool fixesall;
};

TEST(PreOneRowModel, Table) {
  std::vector<knapcase> t;
  t.push_back({"bounded knapsack",
               onerow(1, {-1, -1, -1}, {0, 0, 0}, {4, 4, 4}, {3, 5, 7}, '<', 20), 0, true});
  t.push_back({"0-1 knapsack",
               onerow(-1, {5, 4, 3, 7}, {0, 0, 0, 0}, {1, 1, 1, 1}, {2, 3, 1, 4}, '<', 6), 0,
               true});
  t.push_back({"equality with an unreachable capacity",
               onerow(1, {1, 1}, {0, 0}, {5, 5}, {2, 4}, '=', 7), PRE_INFEASIBLE, false});
  t.push_back({"equality with negative coefficients and shifted bounds",
               onerow(1, {1, 2, -1}, {-2, 0, 1}, {3, 4, 5}, {3, -2, 1}, '=', 4), 0, true});
  t.push_back({"greater-or-equal row",
               onerow(1, {2, 3, 1}, {0, 0, 0}, {3, 3, 3}, {2, 3, 1}, '>', 7), 0, true});
  {
    premodeldef d = onerow(1, {-1, -1}, {0, 0}, {4, 4}, {2.5, 3}, '<', 9);
    t.push_back({"a fractional coefficient leaves the row to the search", d, 0, false});
  }
  {
    premodeldef d = onerow(1, {-1, -1}, {0, 0}, {4, 4}, {2, 3}, '<', 9);
    d.types[1] = 'C';
    t.push_back({"a continuous column leaves the row to the search", d, 0, false});
  }
  for (const knapcase &c : t) {
    SCOPED_TRACE(c.name);
    const outcome o = applyandcheck(c.def, oneRow);
    EXPECT_EQ(o.rc, c.rc);
    bool all = true;
    for (int32_t cnt : o.colcnt) all = all && cnt < 0;
    if (c.rc == 0) {
      EXPECT_EQ(all, c.fixesall);
    }
  }
}

// Seeded one-row models of every sense: the exact solve agrees with enumeration.
TEST(PreOneRowModel, RandomRowsMatchEnumeration) {
  int solved = 0;
  for (uint32_t seed = 1; seed <= 300; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-6, 6);
    std::uniform_int_distribution<int> pick(0, 9);
    const int n = 2 + static_cast<int>(seed % 4);
    premodeldef d;
    d.sense = pick(rng) < 5 ? 1 : -1;
    std::vector<double> row;
    for (int j = 0; j < n; ++j) {
      const double lo = pick(rng) < 3 ? -pick(rng) % 3 : 0;
      d.lb.push_back(lo);
      d.ub.push_back(lo + 1 + pick(rng) % 5);
      d.obj.push_back(coef(rng));
      const int a = coef(rng);
      row.push_back(a == 0 ? 1 : a);
    }
    d.types.assign(static_cast<size_t>(n), 'I');
    const int s = pick(rng);
    d.rows = {row};
    d.senses = {s < 4 ? '<' : s < 7 ? '>' : '='};
    d.rhs = {static_cast<double>(coef(rng) * 2)};
    SCOPED_TRACE("seed " + std::to_string(seed));
    const outcome o = applyandcheck(d, oneRow);
    bool all = true;
    for (int32_t cnt : o.colcnt) all = all && cnt < 0;
    solved += o.rc == PRE_INFEASIBLE || all ? 1 : 0;
  }
  EXPECT_GT(solved, 150) << "most rows are solved exactly";
}

// Three-term equalities with at most one costed column: small seeded ones agree with
// enumeration (whichever exact method decides them).
TEST(PreOneRowModel, SmallThreeTermEqualitiesMatchEnumeration) {
  int solved = 0;
  for (uint32_t seed = 1; seed <= 200; ++seed) {
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coef(-9, 9);
    std::uniform_int_distribution<int> pick(0, 9);
    premodeldef d;
    d.sense = 1;
    std::vector<double> row;
    const int costly = pick(rng) % 4;  // 3: no column has a cost
    for (int j = 0; j < 3; ++j) {
      const double lo = pick(rng) % 3;
      d.lb.push_back(lo);
      d.ub.push_back(lo + pick(rng) % 9);
      d.obj.push_back(j == costly ? 1 + pick(rng) % 5 : 0.0);
      const int a = coef(rng);
      row.push_back(a == 0 ? 2 : a);
    }
    d.types.assign(3, 'I');
    d.rows = {row};
    d.senses = {'='};
    d.rhs = {static_cast<double>(coef(rng) * 3)};
    SCOPED_TRACE("seed " + std::to_string(seed));
    const outcome o = applyandcheck(d, oneRow);
    bool all = true;
    for (int32_t cnt : o.colcnt) all = all && cnt < 0;
    solved += o.rc == PRE_INFEASIBLE || all ? 1 : 0;
  }
  EXPECT_GT(solved, 100);
}

// Three-term equalities whose capacity is far beyond the dynamic program's effort: the costed
// column is enumerated from its lower bound and the other two solved in integers. The answer is
// checked against a brute force over the two smaller columns.
TEST(PreOneRowModel, LargeThreeTermEqualities) {
  struct bigcase {
    const char *name;
    std::vector<double> a;
    std::vector<double> lb, ub;
    int costly;  // the column with a cost (1 per unit), -1 none
    double rhs;
    bool fixes;  // false: no value of the enumerated column has a solution
  };
  const std::vector<bigcase> cases = {
      {"coprime coefficients",
       {9973, 10007, 10009},
       {0, 0, 0},
       {20000, 20000, 20000},
       0,
       9973.0 * 37 + 10007.0 * 15000 + 10009.0 * 4000,
       true},
      {"the costed column last, shifted lower bounds",
       {10007, -9973, 10009},
       {3, 100, 50},
       {20000, 20000, 20000},
       2,
       10007.0 * 12000 - 9973.0 * 700 + 10009.0 * 60,
       true},
      {"a common divisor of the row",
       {2 * 9973, 2 * 10007, 2 * 10009},
       {0, 0, 0},
       {20000, 20000, 20000},
       1,
       2 * (9973.0 * 19000 + 10007.0 * 25 + 10009.0 * 3),
       true},
      {"no cost at all",
       {9973, 10007, 10009},
       {0, 0, 0},
       {20000, 20000, 20000},
       -1,
       9973.0 * 3 + 10007.0 * 15000 + 10009.0 * 19999,
       true},
      {"an odd right-hand side over even coefficients",
       {2, 4, 6},
       {0, 0, 0},
       {3000000, 3000000, 3000000},
       0,
       10000001,
       false},
  };
  for (const bigcase &c : cases) {
    SCOPED_TRACE(c.name);
    premodeldef d = onerow(1, {0, 0, 0}, c.lb, c.ub, c.a, '=', c.rhs);
    if (c.costly >= 0) d.obj[static_cast<size_t>(c.costly)] = 1.0;
    premodel pm(d);
    ZLVmodel *model = pm.model();
    ZLVenv *env = pm.env();
    workctr work;
    workctrinit(&work, 0);
    prewmodel *w = nullptr;
    ASSERT_EQ(premodelcreate(model, nullptr, 1, &work, &w), 0);
    ASSERT_EQ(presolreduction(env, w, 1e6, 1e6), 0);
    bool all = true;
    for (int32_t j = 0; j < 3; ++j) all = all && w->colcnt[j] < 0;
    EXPECT_EQ(all, c.fixes);
    if (!all) {
      for (int32_t j = 0; j < 3; ++j) EXPECT_GE(w->colcnt[j], 0);
      premodelfree(env, &w);
      continue;
    }
    ZLVmodel *p = nullptr;
    pretrans *t = nullptr;
    ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &p, &t), 0);
    premodelfree(env, &w);
    ASSERT_NE(t, nullptr);
    // Every column is fixed; at most the emptied row is left.
    if (p != nullptr) {
      EXPECT_EQ(p->data->numvars, 0);
    }
    model->presolved = p;
    ASSERT_EQ(pretransprepare(env, t), 0);
    t->complete = 1;
    model->pretrans = t;
    std::vector<double> x(3);
    ASSERT_EQ(preuncrushx(env, t, nullptr, x.data(), 3), 0);
    EXPECT_LE(violation(d, x, true), 1e-9);
    if (c.costly < 0) continue;
    // The least value of the costed column over all integer solutions.
    const int k = c.costly;
    const int o1 = (k + 1) % 3;
    const int o2 = (k + 2) % 3;
    double least = -1;
    for (double v = c.lb[k]; v <= c.ub[k] && least < 0; ++v) {
      for (double y = c.lb[o1]; y <= c.ub[o1]; ++y) {
        const double rest = c.rhs - c.a[k] * v - c.a[o1] * y;
        const double z = rest / c.a[o2];
        if (z == std::floor(z) && z >= c.lb[o2] && z <= c.ub[o2]) {
          least = v;
          break;
        }
      }
    }
    EXPECT_EQ(x[k], least);
  }
}

// A presolve that serves further objectives (PreCrush 2, the initial presolve of a
// multi-objective run, which keeps dual reductions on) must not fix the row at one optimum of
// its blended objective: nothing is fixed and the model keeps every point.
TEST(PreOneRowModel, NotSolvedForAPresolveServingFurtherObjectives) {
  const premodeldef d = onerow(1, {-1, -1, -1}, {0, 0, 0}, {4, 4, 4}, {3, 5, 7}, '<', 20);
  const outcome o = applyandcheck(d, [](prewmodel *w, ZLVenv *env) {
    w->precrush = 2;
    return presolreduction(env, w, 1e6, 1e6);
  });
  EXPECT_EQ(o.rc, 0);
  EXPECT_EQ(o.colsremoved, 0);
  for (int32_t cnt : o.colcnt) EXPECT_GT(cnt, 0);
}

}  // namespace
}  // namespace zelvon::test
