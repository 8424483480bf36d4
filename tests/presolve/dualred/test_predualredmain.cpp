// The dual-redundancy and derived-column reductions inside the whole main presolve: seeded
// tiny integer models with the structure they act on (an integer column squeezed between two
// sums of binaries, rows relieved by a column's cost) keep their enumerated optimum with a
// mapped-back point feasible for the original, also with PreCrush 1, which leaves no record of
// kind 18 or 24. (On models this small the earlier steps of the presolve mostly fix every
// column first; the steps' own seeded tables are in test_predualred.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/prerec.h"
#include "presolve/driver/predriver.h"
#include "presolve/transform/pretrans.h"

namespace zelvon::test {
namespace {

// A seeded model: binaries y, an integer x with lo + sum y <= x <= sum y + hi (a derived
// column), a column whose cost relieves a row that its other row implies, and a few random
// rows over the binaries.
premodeldef planted(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  premodeldef d;
  d.sense = pick(0, 1) == 0 ? 1 : -1;
  const int nb = pick(4, 6);
  for (int k = 0; k < nb; ++k) {
    d.types.push_back('B');
    d.lb.push_back(0);
    d.ub.push_back(1);
    d.obj.push_back(pick(-3, 3));
  }
  const int x = nb;
  d.types.push_back('I');
  d.lb.push_back(0);
  d.ub.push_back(pick(nb - 1, nb + 1));
  d.obj.push_back(0);
  // v with cost pushing it down, in v + y0 <= c1 and -v + y1 <= c2.
  const int v = nb + 1;
  d.types.push_back('I');
  d.lb.push_back(0);
  d.ub.push_back(pick(2, 4));
  d.obj.push_back(d.sense * pick(1, 3));
  const int n = nb + 2;
  auto row = [&](std::vector<std::pair<int, double>> terms, char sense, double rhs) {
    std::vector<double> r(static_cast<size_t>(n), 0.0);
    for (const auto &[j, a] : terms) r[static_cast<size_t>(j)] += a;
    d.rows.push_back(r);
    d.senses.push_back(sense);
    d.rhs.push_back(rhs);
  };
  std::vector<std::pair<int, double>> lower = {{x, -1}}, upper = {{x, 1}};
  for (int k = 0; k < nb; ++k) lower.emplace_back(k, 1), upper.emplace_back(k, -1);
  row(lower, '<', -pick(0, 1));
  row(upper, '<', pick(0, 2));
  row({{v, 1}, {0, 1}}, '<', pick(1, 4));
  row({{v, -1}, {1, 1}}, '<', pick(-1, 1));
  const int extra = pick(2, 4);
  for (int i = 0; i < extra; ++i) {
    std::vector<std::pair<int, double>> t;
    for (int k = 0; k < nb; ++k) {
      if (pick(0, 1) == 1) t.emplace_back(k, pick(1, 3));
    }
    if (t.size() < 2) continue;
    row(t, pick(0, 2) == 0 ? '>' : '<', pick(1, 4));
  }
  return d;
}

// Record kinds of the whole presolve of d with the integer parameters given.
std::vector<int32_t> presolvekinds(const premodeldef &d,
                                   const std::vector<std::pair<const char *, int>> &params) {
  premodel pm(d);
  for (const auto &[name, value] : params) ZLVsetintparam(pm.env(), name, value);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  EXPECT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
  std::vector<int32_t> kinds;
  const pretrans *t = pm.model()->pretrans;
  if (t == nullptr) return kinds;
  for (const prerec *r = t->records; r != nullptr; r = r->next) kinds.push_back(r->kind);
  return kinds;
}

int count(const std::vector<int32_t> &kinds, int32_t kind) {
  return static_cast<int>(std::count(kinds.begin(), kinds.end(), kind));
}

TEST(PreDualRedMain, SeededModelsKeepTheirOptimum) {
  for (uint32_t seed = 1; seed <= 120; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = planted(seed);
    for (int dualred : {1, 0}) checkpresolvedoptimum(d, dualred);
    if (HasFailure()) return;
  }
}

TEST(PreDualRedMain, RowCrushKeepsRecordsOfKinds18And24Out) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = planted(seed);
    const std::vector<int32_t> kinds = presolvekinds(d, {{"PreCrush", 1}});
    EXPECT_EQ(count(kinds, 18), 0);
    EXPECT_EQ(count(kinds, 24), 0);
    checkpresolvedoptimum(d, 1, false, {{"PreCrush", 1}});
    if (HasFailure()) return;
  }
}

TEST(PreDualRedMain, RowCrushGatesDualRedundancy) {
  // min x + y, x integer: x + y >= 1, x + 2 y <= 4, x <= 3. y's cost relieves the second row,
  // which the first implies once y is stopped there: the whole presolve removes it with a
  // kind-18 record, but not with PreCrush 1.
  premodeldef d;
  d.obj = {1, 1};
  d.lb = {0, 0};
  d.ub = {1e100, 1e100};
  d.types = {'I', 'C'};
  d.rows = {{1, 1}, {1, 2}, {1, 0}};
  d.senses = {'>', '<', '<'};
  d.rhs = {1, 4, 3};
  EXPECT_GT(count(presolvekinds(d, {}), 18), 0);
  EXPECT_EQ(count(presolvekinds(d, {{"PreCrush", 1}}), 18), 0);
  EXPECT_EQ(count(presolvekinds(d, {{"ZELV_PAR_PREDUALREDUNDANT", 0}}), 18), 0);
  for (const char *crush : {"0", "1"}) {
    SCOPED_TRACE(crush);
    const solvedmodel r = solvedef(d, {{"PreCrush", crush}});
    ASSERT_EQ(r.status, ZLV_OPTIMAL);
    EXPECT_NEAR(r.value, 1.0, 1e-9);
  }
}

}  // namespace
}  // namespace zelvon::test
