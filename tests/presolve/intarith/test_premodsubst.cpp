// Residue-class substitution: the primitive's refusal of a congruence without an inverse, the
// row pass over integer equality rows on worked rows and rows it leaves, and on seeded tiny
// integer models the presolved optimum is the enumerated one.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "intarithcheck.h"
#include "mainred/preenum.h"
#include "presolve/intarith/premodsubst.h"

namespace zelvon::test {
namespace {

premodeldef introw(std::vector<double> a, char sense, double rhs, std::vector<double> lb,
                   std::vector<double> ub) {
  premodeldef d;
  d.obj.assign(a.size(), 1.0);
  d.lb = lb;
  d.ub = ub;
  d.types.assign(a.size(), 'I');
  d.rows = {a};
  d.senses = {sense};
  d.rhs = {rhs};
  return d;
}

// 2 x = 2 (mod 4) holds for every odd x, so no single residue class modulo 4 holds them all: the
// substitution is refused and the column keeps its slot as it was. (Before, the inverse of 2
// modulo 4 was taken as 1 and x became 2 + 4 x', which has no odd value.)
TEST(PreModSubst, CongruenceWithoutInverseIsRefused) {
  const premodeldef d = introw({2, 4, 6}, '=', 2, {0, 0, 0}, {10, 10, 10});
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  ASSERT_NE(w, nullptr);
  queueall(w);
  int done = -1;
  EXPECT_EQ(premodsubstcol(w, w->env, 0, 2, 4, 2, &done), 0);
  EXPECT_EQ(done, 0);
  EXPECT_EQ(w->lb[0], 0.0);
  EXPECT_EQ(w->ub[0], 10.0);
  EXPECT_EQ(liverow(w, 0)[0], 2.0);
  EXPECT_EQ(w->rhs[0], 2.0);
}

// 2x + 3y + 6z = 13 over [0, 10]: x = 2 (mod 3) becomes x = 2 + 3x' in [0, 2], then
// y = 1 (mod 2) becomes y = 1 + 2y' in [0, 4]; z's modulus is 1. The row reads
// 6x' + 6y' + 6z = 6 and the costs and the constant follow.
TEST(PreModSubst, WorkedRow) {
  premodeldef d = introw({2, 3, 6}, '=', 13, {0, 0, 0}, {10, 10, 10});
  d.obj = {1, 2, 3};
  premodel pm(d);
  prework pw(pm.model(), 1);
  prewmodel *w = pw.w();
  ASSERT_NE(w, nullptr);
  queueall(w);
  ASSERT_EQ(premodsubst(w, w->env), 0);
  EXPECT_EQ(wcheck(w), "");
  EXPECT_EQ(activitiescurrent(w), "");
  EXPECT_EQ(liverow(w, 0), (std::vector<double>{6, 6, 6}));
  EXPECT_DOUBLE_EQ(w->rhs[0], 6.0);
  EXPECT_EQ(w->lb[0], 0.0);
  EXPECT_EQ(w->ub[0], 2.0);
  EXPECT_EQ(w->lb[1], 0.0);
  EXPECT_EQ(w->ub[1], 4.0);
  EXPECT_EQ(w->ub[2], 10.0);
  EXPECT_DOUBLE_EQ(w->obj[0], 3.0);
  EXPECT_DOUBLE_EQ(w->obj[1], 4.0);
  EXPECT_DOUBLE_EQ(w->objcon, 1 * 2 + 2 * 1);
}

// Rows the pass leaves: equal magnitudes, two entries, an inequality, a continuous column, and a
// row whose moduli are all 1.
TEST(PreModSubst, RowsLeftAlone) {
  struct rowcase {
    const char *name;
    premodeldef d;
  };
  premodeldef cont = introw({2, 3, 6}, '=', 13, {0, 0, 0}, {10, 10, 10});
  cont.types = {'I', 'I', 'C'};
  const rowcase cases[] = {
      {"equal magnitudes", introw({3, -3, 3}, '=', 6, {0, 0, 0}, {10, 10, 10})},
      {"two entries", introw({2, 3, 0}, '=', 13, {0, 0, 0}, {10, 10, 10})},
      {"inequality", introw({2, 3, 6}, '<', 13, {0, 0, 0}, {10, 10, 10})},
      {"continuous column", cont},
      {"coprime pairs", introw({2, 3, 5}, '=', 13, {0, 0, 0}, {10, 10, 10})},
  };
  for (const rowcase &c : cases) {
    SCOPED_TRACE(c.name);
    premodel pm(c.d);
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    ASSERT_NE(w, nullptr);
    queueall(w);
    const std::vector<double> row = liverow(w, 0);
    const double rhs = w->rhs[0];
    ASSERT_EQ(premodsubst(w, w->env), 0);
    EXPECT_EQ(liverow(w, 0), row);
    EXPECT_EQ(w->rhs[0], rhs);
    for (int32_t j = 0; j < w->ncols; ++j) {
      EXPECT_EQ(w->lb[j], c.d.lb[static_cast<size_t>(j)]);
      EXPECT_EQ(w->ub[j], c.d.ub[static_cast<size_t>(j)]);
    }
  }
}

// Residues that fix or empty a column: 4x + 6y + 9z = 20 with x in [0, 4]: x = 2 (mod 3) gives
// x' in [0, 0] and x is fixed at 2; with x in [0, 1] no value is left and the model is
// infeasible.
TEST(PreModSubst, ResidueFixesOrEmptiesTheColumn) {
  {
    premodel pm(introw({4, 6, 9}, '=', 20, {0, 0, 0}, {4, 10, 10}));
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    queueall(w);
    ASSERT_EQ(premodsubst(w, w->env), 0);
    EXPECT_EQ(wcheck(w), "");
    EXPECT_LT(w->colcnt[0], 0) << "x fixed and removed";
  }
  {
    premodel pm(introw({4, 6, 9}, '=', 20, {0, 0, 0}, {1, 10, 10}));
    prework pw(pm.model(), 1);
    prewmodel *w = pw.w();
    queueall(w);
    EXPECT_EQ(premodsubst(w, w->env), 3);
    EXPECT_EQ(w->infcol, 0);
  }
}

// Seeded tiny integer models with equality rows whose coefficients share divisors (scaled by a
// common factor now and then), rows of every sense, SOS sets and both senses.
premodeldef divisormodel(std::mt19937 &rng) {
  std::uniform_int_distribution<int> pick(0, 99);
  const double mults[] = {1, 2, 3, 4, 6, 9, 10, 12, 15};
  premodeldef d;
  const int n = 3 + pick(rng) % 4;
  d.sense = pick(rng) < 50 ? 1 : -1;
  std::vector<double> x0;
  for (int j = 0; j < n; ++j) {
    d.obj.push_back(pick(rng) % 9 - 4);
    const bool bin = pick(rng) < 30;
    const double lo = bin ? 0 : pick(rng) % 4 - 2;
    d.lb.push_back(lo);
    d.ub.push_back(bin ? 1 : lo + 1 + pick(rng) % 5);
    d.types.push_back(bin ? 'B' : 'I');
    x0.push_back(d.lb.back() + pick(rng) % static_cast<int>(d.ub.back() - d.lb.back() + 1));
  }
  const int m = 1 + pick(rng) % 3;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    double act = 0.0;
    const double scale = pick(rng) < 20 ? 0.5 : (pick(rng) < 10 ? 1000 : 1);
    for (int j = 0; j < n; ++j) {
      if (pick(rng) < 30) continue;
      const double v = mults[pick(rng) % 9] * (pick(rng) < 30 ? -1 : 1) * scale;
      row[static_cast<size_t>(j)] = v;
      act += v * x0[static_cast<size_t>(j)];
    }
    const int s = pick(rng);
    const char sense = s < 65 ? '=' : (s < 85 ? '<' : '>');
    double rhs = sense == '=' ? act : (sense == '<' ? act + pick(rng) % 3 : act - pick(rng) % 3);
    if (pick(rng) < 15) rhs += (pick(rng) % 5 - 2) * scale;
    d.rows.push_back(row);
    d.senses.push_back(sense);
    d.rhs.push_back(rhs);
  }
  if (pick(rng) < 20 && n >= 3) d.sos.push_back({1 + pick(rng) % 2, {0, 1, 2}});
  return d;
}

TEST(PreModSubst, SeededModelsKeepTheOptimum) {
  std::mt19937 rng(120);
  int fired = 0;
  for (int t = 0; t < 250; ++t) {
    const premodeldef d = divisormodel(rng);
    checkstep(
        d, [](prewmodel *w) { return premodsubst(w, w->env); }, "model " + std::to_string(t),
        &fired);
    if (::testing::Test::HasFailure()) break;
  }
  EXPECT_GT(fired, 40);
}

// The full presolve, which runs the pass after the modular separators' rows, keeps the
// enumerated optimum on the same kind of models.
TEST(PreModSubst, FullPresolveKeepsTheOptimum) {
  std::mt19937 rng(1200);
  for (int t = 0; t < 150; ++t) {
    SCOPED_TRACE(::testing::Message() << "model " << t);
    checkpresolvedoptimum(divisormodel(rng), t % 2);
    if (::testing::Test::HasFailure()) break;
  }
}

}  // namespace
}  // namespace zelvon::test
