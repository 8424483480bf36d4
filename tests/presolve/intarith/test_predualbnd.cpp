// Dual steps on column singletons: the worked rows of the capacity competition and of the
// residue substitution, the rows and gates that keep them off, and on seeded small models with
// singletons the presolved optimum is the reference one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "intarithcheck.h"
#include "mainred/preenum.h"
#include "presolve/intarith/preintarith.h"

namespace zelvon::test {
namespace {

// x1 + x2 + y <= 10 with continuous singletons x1, x2 in [0, 10] (costs -2 and -1) and y in
// [0, 5], y also in y - z <= 3 so that it is no singleton.
premodeldef capacityrow() {
  premodeldef d;
  d.obj = {-2, -1, 0, 1};
  d.lb = {0, 0, 0, 0};
  d.ub = {10, 10, 5, 5};
  d.types = {'C', 'C', 'I', 'I'};
  d.rows = {{1, 1, 1, 0}, {0, 0, 1, -1}};
  d.senses = {'<', '<'};
  d.rhs = {10, 3};
  return d;
}

struct bounds {
  int rc = -1;
  std::vector<double> lb, ub;
  std::vector<int32_t> cnt;
};

bounds rundualbnd(const premodeldef &d, int dual = 1,
                  int (*step)(ZLVenv *, prewmodel *, workctr *) = &predualbnd) {
  premodel pm(d);
  ZLVsetintparam(pm.env(), "DualReductions", dual);
  prework pw(pm.model(), 1);
  bounds b;
  prewmodel *w = pw.w();
  EXPECT_NE(w, nullptr);
  if (w == nullptr) return b;
  queueall(w);
  b.rc = step(w->env, w, pw.work());
  EXPECT_EQ(wcheck(w), "");
  b.lb.assign(w->lb, w->lb + w->ncols);
  b.ub.assign(w->ub, w->ub + w->ncols);
  b.cnt.assign(w->colcnt, w->colcnt + w->ncols);
  return b;
}

// C = 10 and D = 20; x2 (gain 1 per unit) comes first: without it D = 10 still reaches C, so x2
// is fixed at 0; x1 would bring D to 0 and stays.
TEST(PreDualBnd, WeakerSingletonFixed) {
  const bounds b = rundualbnd(capacityrow());
  ASSERT_EQ(b.rc, 0);
  EXPECT_LT(b.cnt[1], 0) << "x2 fixed";
  EXPECT_EQ(b.lb[1], 0.0);
  EXPECT_EQ(b.ub[1], 0.0);
  EXPECT_GE(b.cnt[0], 0) << "x1 stays";
  EXPECT_EQ(b.ub[0], 10.0);
}

// Rows and gates that leave the singletons alone.
TEST(PreDualBnd, LeftAlone) {
  struct leftcase {
    const char *name;
    premodeldef d;
    int dual;
  };
  premodeldef allsingle = capacityrow();
  allsingle.rows = {{1, 1, 1, 0}, {0, 0, 0, 1}};
  premodeldef roomy = capacityrow();
  roomy.rhs = {25, 3};
  // An integer singleton with coefficient 2 is an ordinary entry, and its capacity share is
  // then not integral: 2 u + x1 + x2 + y <= 10.5 with the integer singleton x2 = u.
  premodeldef unit = capacityrow();
  unit.types = {'C', 'I', 'I', 'I'};
  unit.rhs = {10.5, 3};
  const leftcase cases[] = {
      {"every entry a singleton", allsingle, 1},
      {"capacity not binding", roomy, 1},
      {"dual reductions off", capacityrow(), 0},
      {"integer unit singleton with a fractional rhs", unit, 1},
  };
  for (const leftcase &c : cases) {
    SCOPED_TRACE(c.name);
    const bounds b = rundualbnd(c.d, c.dual);
    ASSERT_EQ(b.rc, 0);
    EXPECT_EQ(b.lb, c.d.lb);
    EXPECT_EQ(b.ub, c.d.ub);
  }
  // The integer singleton u with coefficient 2 counts as ordinary: x1 + x2 + 2u <= 10 has the
  // singletons x1, x2 and C = 10; x2 is fixed and u keeps [0, 3] (as a competing singleton of
  // gain 0 it would have been fixed first).
  premodeldef two;
  two.obj = {-2, -1, 0, 1};
  two.lb = {0, 0, 0, 0};
  two.ub = {10, 10, 3, 5};
  two.types = {'C', 'C', 'I', 'I'};
  two.rows = {{1, 1, 2, 0}, {0, 0, 0, -1}};
  two.senses = {'<', '<'};
  two.rhs = {10, 3};
  const bounds b = rundualbnd(two);
  ASSERT_EQ(b.rc, 0);
  EXPECT_EQ(b.ub[1], 0.0) << "x2 fixed";
  EXPECT_EQ(b.ub[2], 3.0) << "u stays";
  EXPECT_EQ(b.ub[0], 10.0) << "x1 stays";
}

// 3y1 + 6y2 + x <= 7 with y1, y2 integer (in a second row) and the integer singleton x
// (coefficient 1, cost -1, ub 10): rest = 7 - 10 = -3, g = 3, and x = 1 + 3x' with x' in
// [0, 3].
TEST(PreDualBnd, ResidueOfThePreferredBound) {
  premodeldef d;
  d.obj = {0, 0, -1};
  d.lb = {0, 0, 0};
  d.ub = {5, 5, 10};
  d.types = {'I', 'I', 'I'};
  d.rows = {{3, 6, 1}, {1, 1, 0}};
  d.senses = {'<', '>'};
  d.rhs = {7, 1};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  ASSERT_NE(w, nullptr);
  queueall(w);
  ASSERT_EQ(predualbnd2(w->env, w, pw.work()), 0);
  EXPECT_EQ(wcheck(w), "");
  EXPECT_EQ(activitiescurrent(w), "");
  EXPECT_EQ(w->lb[2], 0.0);
  EXPECT_EQ(w->ub[2], 3.0);
  EXPECT_EQ(liverow(w, 0), (std::vector<double>{3, 6, 3}));
  EXPECT_EQ(w->rhs[0], 6.0);
  EXPECT_EQ(w->obj[2], -3.0);
  EXPECT_EQ(w->objcon, -1.0);
  // A continuous column that is no singleton keeps the row from the step, and so do dual
  // reductions off.
  premodeldef c = d;
  c.types = {'C', 'I', 'I'};
  const bounds b = rundualbnd(c, 1, &predualbnd2);
  EXPECT_EQ(b.ub[2], 10.0);
  const bounds off = rundualbnd(d, 0, &predualbnd2);
  EXPECT_EQ(off.ub[2], 10.0);
}

// Seeded small models with singleton columns (continuous, or integer with coefficient +-1) in
// rows with ordinary integer columns, rows of every sense, both senses.
premodeldef singletonmodel(std::mt19937 &rng, bool integer) {
  std::uniform_int_distribution<int> pick(0, 99);
  const double mults[] = {1, 2, 3, 4, 6};
  premodeldef d;
  d.sense = pick(rng) < 50 ? 1 : -1;
  const int nord = 2 + pick(rng) % 2;
  const int m = 1 + pick(rng) % 2;
  std::vector<std::vector<double>> rows(static_cast<size_t>(m));
  for (int j = 0; j < nord; ++j) {
    d.obj.push_back(pick(rng) % 7 - 3);
    d.lb.push_back(0);
    d.ub.push_back(1 + pick(rng) % 3);
    d.types.push_back('I');
  }
  std::vector<int> rowof;
  for (int i = 0; i < m; ++i) {
    const int ns = 2 + pick(rng) % 2;
    for (int k = 0; k < ns; ++k) {
      const bool cont = !integer && pick(rng) < 50;
      d.obj.push_back(pick(rng) % 9 - 4);
      const double lo = cont ? 0 : pick(rng) % 3 - 1;
      d.lb.push_back(lo);
      d.ub.push_back(lo + 1 + pick(rng) % 3);
      d.types.push_back(cont ? 'C' : 'I');
      rowof.push_back(i);
    }
  }
  const int n = static_cast<int>(d.obj.size());
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    double act = 0.0;
    // Ordinary coefficients share the row's base now and then (the residue step's divisor).
    const double base = pick(rng) < 60 ? 2 + pick(rng) % 2 : 1;
    for (int j = 0; j < nord; ++j) {
      if (pick(rng) < 30) continue;
      const double v = base > 1 ? base * (1 + pick(rng) % 2) : mults[pick(rng) % 5];
      row[static_cast<size_t>(j)] = v * (pick(rng) < 25 ? -1 : 1);
      act += row[static_cast<size_t>(j)] * d.lb[static_cast<size_t>(j)];
    }
    for (int j = nord; j < n; ++j) {
      if (rowof[static_cast<size_t>(j - nord)] != i) continue;
      const bool unit = d.types[static_cast<size_t>(j)] == 'I' || pick(rng) < 50;
      double v = unit ? 1 : mults[pick(rng) % 5];
      if (pick(rng) < 30) v = -v;
      row[static_cast<size_t>(j)] = v;
      act += v * d.lb[static_cast<size_t>(j)];
    }
    const int s = pick(rng);
    const char sense = s < 45 ? '<' : (s < 80 ? '>' : '=');
    double rhs = act + (sense == '<' ? pick(rng) % 7 : (sense == '>' ? -(pick(rng) % 3) : 0));
    d.rows.push_back(row);
    d.senses.push_back(sense);
    d.rhs.push_back(rhs);
  }
  // Every ordinary column in two rows at least.
  std::vector<double> link(static_cast<size_t>(n), 0.0);
  for (int j = 0; j < nord; ++j) link[static_cast<size_t>(j)] = 1;
  d.rows.push_back(link);
  d.senses.push_back('<');
  d.rhs.push_back(nord * 2);
  return d;
}

TEST(PreDualBnd, SeededModelsKeepTheOptimum) {
  std::mt19937 rng(134);
  int fired1 = 0;
  int fired2 = 0;
  for (int t = 0; t < 300; ++t) {
    const premodeldef d = singletonmodel(rng, t % 2 == 0);
    checkstep(
        d, [](prewmodel *w) { return predualbnd(w->env, w, w->work); },
        "capacity, model " + std::to_string(t), &fired1);
    checkstep(
        d, [](prewmodel *w) { return predualbnd2(w->env, w, w->work); },
        "residue, model " + std::to_string(t), &fired2);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(fired1, 30);
  EXPECT_GT(fired2, 30);
}

// The full presolve with dual reductions on (the gate of both steps) and off keeps the
// enumerated optimum of the integer models.
TEST(PreDualBnd, FullPresolveKeepsTheOptimum) {
  std::mt19937 rng(1340);
  for (int t = 0; t < 100; ++t) {
    SCOPED_TRACE(::testing::Message() << "model " << t);
    checkpresolvedoptimum(singletonmodel(rng, true), t % 3 == 0 ? 0 : 1);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace zelvon::test
