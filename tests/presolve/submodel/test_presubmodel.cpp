// Presolve reductions that solve parts of the model as models of their own: connected
// components (identical knapsacks, the largest part kept, semi-integer thresholds, parts tied
// only by the quadratic objective, the automatic and the exhaustive mode, scenario columns),
// blocks below a two-valued cut column (solved, or left alone when the cut column is
// continuous or has three values), the restricted-copy proof's structure tests, and a seeded
// table of block models whose enumerated optimum survives each reduction and the uncrush.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/submodel/presubmodel.h"
#include "presolve/transform/pretrans.h"

namespace zelvon::test {
namespace {

using reduction = std::function<int(prewmodel *, ZLVenv *)>;

struct outcome {
  int rc = -1;
  int32_t count = 0;  // what the reduction reported
  int32_t rowsremoved = 0;
  std::vector<int32_t> colcnt, rowcnt;
  std::vector<double> lb, ub;
};

// Runs step on the MIP working model of d (prepare may change the working model first); with
// check set, builds the presolved model and checks its enumerated optimum and the uncrushed
// best point against the original's.
outcome applyandcheck(const premodeldef &d, const reduction &step, bool check,
                      const std::function<void(prewmodel *)> &prepare = nullptr,
                      const std::vector<std::pair<const char *, int>> &params = {}) {
  outcome out;
  premodel pm(d);
  ZLVmodel *model = pm.model();
  ZLVenv *env = pm.env();
  for (const auto &[name, value] : params) ZLVsetintparam(env, name, value);
  workctr work;
  workctrinit(&work, 0);
  prewmodel *w = nullptr;
  EXPECT_EQ(premodelcreate(model, nullptr, 1, &work, &w), 0);
  if (w == nullptr) return out;
  std::vector<int32_t> all(static_cast<size_t>(w->nrows));
  for (int32_t i = 0; i < w->nrows; ++i) all[static_cast<size_t>(i)] = i;
  premarkrows(w->chgq, w->nrows, all.data());
  prerowact(w, env, 0, nullptr);
  if (prepare) prepare(w);
  const int32_t rows0 = w->ndelrows;
  out.rc = step(w, env);
  out.rowsremoved = w->ndelrows - rows0;
  out.colcnt.assign(w->colcnt, w->colcnt + w->ncols);
  out.rowcnt.assign(w->rowcnt, w->rowcnt + w->nrows);
  out.lb.assign(w->lb, w->lb + w->ncols);
  out.ub.assign(w->ub, w->ub + w->ncols);
  EXPECT_EQ(wcheck(w), "");
  if (!check || out.rc != 0) {
    premodelfree(env, &w);
    return out;
  }
  const enumerated original = enumeratefull(d);
  pretrans *t = publishpresolved(env, model, &w);
  if (t == nullptr) return out;
  ZLVmodel *p = model->presolved;
  std::vector<double> y;
  if (p != nullptr) {
    double objcon = 0.0;
    premodeldef pd = readback(p, &objcon);
    readsos(p, &pd);
    const enumerated reduced = enumeratefull(pd);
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
  EXPECT_TRUE(feasiblefull(d, x)) << "the uncrushed point is infeasible";
  EXPECT_NEAR(objective(d, x), original.value, 1e-9 * (1 + std::fabs(original.value)));
  return out;
}

reduction components(int32_t *count) {
  return [count](prewmodel *w, ZLVenv *env) {
    stopwatch watch{};
    swinit(&watch, 0);
    return precomponents(w, env, &watch, count);
  };
}

reduction biconnected() {
  return [](prewmodel *w, ZLVenv *env) {
    stopwatch watch{};
    swinit(&watch, 0);
    return prebiconnected(env, w, &watch);
  };
}

// k copies of max 5a + 4b + 3c over binaries with 2a + 3b + c <= 4 (optimum a = c = 1, 8),
// columns 3i .. 3i + 2, row i.
premodeldef knapsacks(int k) {
  premodeldef d;
  d.sense = -1;
  const int n = 3 * k;
  for (int i = 0; i < k; ++i) {
    for (double c : {5.0, 4.0, 3.0}) d.obj.push_back(c);
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    row[3 * i] = 2, row[3 * i + 1] = 3, row[3 * i + 2] = 1;
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(4);
  }
  d.lb.assign(n, 0.0);
  d.ub.assign(n, 1.0);
  d.types.assign(n, 'B');
  return d;
}

bool removedat(const outcome &o, int32_t j, double v) {
  return o.colcnt[j] < 0 && o.lb[j] == v && o.ub[j] == v;
}

TEST(PreComponents, IdenticalPartsAllButTheLastAreSolved) {
  struct partcase {
    int parts;
    int32_t solved;
  };
  for (const partcase &c : std::vector<partcase>{{1, 0}, {2, 1}, {3, 2}}) {
    SCOPED_TRACE(std::to_string(c.parts) + " parts");
    int32_t count = -1;
    const outcome o = applyandcheck(knapsacks(c.parts), components(&count), true);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(count, 3 * c.solved);
    EXPECT_EQ(o.rowsremoved, c.solved);
    for (int i = 0; i < c.parts; ++i) {
      const bool solved = i < c.solved;
      EXPECT_EQ(o.rowcnt[i] < 0, solved) << "row " << i;
      if (solved) {
        EXPECT_TRUE(removedat(o, 3 * i, 1.0));
        EXPECT_TRUE(removedat(o, 3 * i + 1, 0.0));
        EXPECT_TRUE(removedat(o, 3 * i + 2, 1.0));
      } else {
        for (int k = 0; k < 3; ++k) EXPECT_GE(o.colcnt[3 * i + k], 0);
      }
    }
  }
}

// A semi-integer column with threshold 5 whose working lower bound is 2 is passed as
// semi-integer in [5, 10] with the row x >= 2: the part's optimum min x0 + x1 is x0 = 5 (not 0,
// which the bound 2 excludes, and not 2, below the threshold).
TEST(PreComponents, SemiIntegerThresholdWithPositiveLowerBound) {
  premodeldef d;
  d.obj = {1, 1, -1, -1, -1};
  d.lb = {5, 0, 0, 0, 0};
  d.ub = {10, 3, 1, 1, 1};
  d.types = {'N', 'I', 'B', 'B', 'B'};
  d.rows = {{1, 1, 0, 0, 0}, {0, 0, 1, 1, 1}};
  d.senses = {'<', '<'};
  d.rhs = {20, 2};
  int32_t count = -1;
  const outcome o = applyandcheck(d, components(&count), false, [](prewmodel *w) {
    ASSERT_NE(w->semival, nullptr);
    ASSERT_EQ(w->semival[0], 5.0);
    ASSERT_EQ(w->lb[0], 0.0);
    w->lb[0] = 2.0;
  });
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(count, 2);
  EXPECT_EQ(o.lb[0], 5.0);
  EXPECT_EQ(o.ub[0], 5.0);
  EXPECT_EQ(o.lb[1], 0.0);
  EXPECT_EQ(o.ub[1], 0.0);
  // Without the raised bound the part's optimum is x0 = 0; the whole model keeps its optimum.
  const outcome plain = applyandcheck(d, components(&count), true);
  ASSERT_EQ(plain.rc, 0);
  EXPECT_EQ(plain.lb[0], 0.0);
  EXPECT_EQ(plain.ub[0], 0.0);
}

// Columns tied only by the quadratic objective (x0 - x1)^2 - x0 over [0, 2] form a part of size
// 0, solved first (optimum x0 = x1 = 2); then one knapsack, and the last stays.
TEST(PreComponents, QuadraticObjectivePartIsSolvedFirst) {
  premodeldef d = knapsacks(2);
  d.sense = 1;
  for (double &c : d.obj) c = -c;
  d.obj.insert(d.obj.begin(), {-1.0, 0.0});
  d.lb.insert(d.lb.begin(), {0.0, 0.0});
  d.ub.insert(d.ub.begin(), {2.0, 2.0});
  d.types.insert(d.types.begin(), {'I', 'I'});
  for (auto &row : d.rows) row.insert(row.begin(), {0.0, 0.0});
  d.qobj = {{0, 0, 1.0}, {1, 1, 1.0}, {0, 1, -2.0}};
  int32_t count = -1;
  const outcome o = applyandcheck(d, components(&count), false);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(count, 5);
  EXPECT_EQ(o.lb[0], 2.0);
  EXPECT_EQ(o.ub[0], 2.0);
  EXPECT_EQ(o.lb[1], 2.0);
  EXPECT_EQ(o.ub[1], 2.0);
  EXPECT_TRUE(removedat(o, 2, 1.0));
  EXPECT_GE(o.colcnt[5], 0);
}

// An infeasible smallest part ends the automatic mode; mode 1 goes on with the other parts. A
// scenario-indicator column keeps its part from being solved, with the same effect.
TEST(PreComponents, AutomaticModeStopsAtTheFirstPartNotOptimal) {
  premodeldef infeasible = knapsacks(2);
  infeasible.obj.insert(infeasible.obj.begin(), {1.0, 1.0});
  infeasible.lb.insert(infeasible.lb.begin(), {0.0, 0.0});
  infeasible.ub.insert(infeasible.ub.begin(), {1.0, 1.0});
  infeasible.types.insert(infeasible.types.begin(), {'B', 'B'});
  for (auto &row : infeasible.rows) row.insert(row.begin(), {0.0, 0.0});
  infeasible.rows.insert(infeasible.rows.begin(), {1, 1, 0, 0, 0, 0, 0, 0});
  infeasible.senses.insert(infeasible.senses.begin(), '>');
  infeasible.rhs.insert(infeasible.rhs.begin(), 3.0);
  struct modecase {
    const char *name;
    bool scenario;
    int mode;
    int32_t removed;
  };
  const std::vector<modecase> cases = {
      {"infeasible part, automatic", false, -1, 0},
      {"infeasible part, every part", false, 1, 6},
      {"scenario column, automatic", true, -1, 0},
      {"scenario column, every part", true, 1, 6},
  };
  for (const modecase &c : cases) {
    SCOPED_TRACE(c.name);
    premodeldef d = c.scenario ? knapsacks(3) : infeasible;
    int32_t count = -1;
    const outcome o = applyandcheck(d, components(&count), false,
                                    [&](prewmodel *w) {
                                      if (c.scenario) w->colflags[1] |= PRE_FAUX;
                                    },
                                    {{"ZELV_PAR_PRECONNECTED", c.mode}});
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(count, c.removed);
    if (!c.scenario) {
      EXPECT_GE(o.rowcnt[0], 0);
    }
  }
}

// Through the whole presolve: of two general-integer knapsacks, whatever else presolve does to
// them, the first part leaves the model when the gate is open, and both stay with
// ZELV_PAR_PRECONNECTED 0 or DualReductions 0.
TEST(PreComponents, PresolveGate) {
  premodeldef d = knapsacks(2);
  d.types.assign(6, 'I');
  d.ub.assign(6, 3.0);
  d.rhs = {7, 7};
  struct gatecase {
    int preconnected;
    int dualred;
  };
  std::vector<int> cols;
  for (const gatecase &c : std::vector<gatecase>{{-1, 1}, {0, 1}, {-1, 0}}) {
    SCOPED_TRACE("ZELV_PAR_PRECONNECTED " + std::to_string(c.preconnected) + ", DualReductions " +
                 std::to_string(c.dualred));
    premodel pm(d);
    ZLVmodel *model = pm.model();
    ZLVsetintparam(pm.env(), "ZELV_PAR_PRECONNECTED", c.preconnected);
    ZLVsetintparam(pm.env(), "DualReductions", c.dualred);
    // The symmetry folding would take the second copy as well.
    ZLVsetintparam(pm.env(), "Symmetry", 0);
    workctr work;
    workctrinit(&work, 0);
    int status = -1;
    ASSERT_EQ(prepresolve(model, 1, nullptr, &work, &status), 0);
    ASSERT_EQ(status, 0);
    ASSERT_NE(model->presolved, nullptr);
    int n = 0;
    ZLVgetintattr(model->presolved, "NumVars", &n);
    cols.push_back(n);
  }
  // Both parts are reduced alike; the open gate removes one of them.
  EXPECT_EQ(cols[1] % 2, 0);
  EXPECT_EQ(cols[0], cols[1] / 2);
  // Without dual reductions both parts keep all their columns.
  EXPECT_EQ(cols[2], 6);
  checkpresolvedoptimum(d, 1);
}

// Group A: x0 .. x5 and z in one row; group B: y0, y1 in [0, 2] with y0 + y1 - z <= 2 and
// y0 - y1 <= 1, maximising sum (j+1) x_j - z + 3 y0 + 2 y1. For z = 0 the block's optimum is
// (1, 1), for z = 1 it is (2, 1): y1 is fixed at 1 and y0 becomes z + 1.
premodeldef twogroups(char ztype, double zub) {
  premodeldef d;
  d.sense = -1;
  d.obj = {1, 2, 3, 4, 5, 6, -1, 3, 2};
  d.lb.assign(9, 0.0);
  d.ub = {1, 1, 1, 1, 1, 1, zub, 2, 2};
  d.types = {'B', 'B', 'B', 'B', 'B', 'B', ztype, 'I', 'I'};
  d.rows = {
      {1, 1, 1, 1, 1, 1, 1, 0, 0}, {0, 0, 0, 0, 0, 0, -1, 1, 1}, {0, 0, 0, 0, 0, 0, 0, 1, -1}};
  d.senses = {'<', '<', '<'};
  d.rhs = {4, 2, 1};
  return d;
}

TEST(PreBiconnected, BlockBelowATwoValuedColumnIsSolved) {
  const outcome o = applyandcheck(twogroups('B', 1), biconnected(), true);
  ASSERT_EQ(o.rc, 0);
  EXPECT_LT(o.colcnt[7], 0);
  EXPECT_TRUE(removedat(o, 8, 1.0));
  EXPECT_EQ(o.rowsremoved, 2);
  EXPECT_GE(o.rowcnt[0], 0);
  for (int j = 0; j <= 6; ++j) EXPECT_GE(o.colcnt[j], 0) << "column " << j;
}

TEST(PreBiconnected, NoBlockWithoutATwoValuedCutColumn) {
  struct nocase {
    const char *name;
    premodeldef def;
  };
  premodeldef onerow = twogroups('B', 1);
  onerow.rows = {{1, 1, 1, 1, 1, 1, 1, 1, 1}};
  onerow.senses = {'<'};
  onerow.rhs = {6};
  const std::vector<nocase> cases = {
      {"continuous shared column", twogroups('C', 1)},
      {"shared column with three values", twogroups('I', 2)},
      {"one row holds every column", onerow},
  };
  for (const nocase &c : cases) {
    SCOPED_TRACE(c.name);
    const outcome o = applyandcheck(c.def, biconnected(), false);
    ASSERT_EQ(o.rc, 0);
    EXPECT_EQ(o.rowsremoved, 0);
    for (size_t j = 0; j < o.colcnt.size(); ++j) EXPECT_GE(o.colcnt[j], 0) << "column " << j;
  }
}

// A block feasible only for z = 1 gets z fixed at 1 and stays; one feasible only for z = 0 gets
// z and the block fixed and its rows deleted.
TEST(PreBiconnected, OneInfeasibleValueFixesTheCutColumn) {
  premodeldef onlyone = twogroups('B', 1);
  // y0 + y1 + 4z >= 5: z = 0 would need y0 + y1 >= 5.
  onlyone.rows.push_back({0, 0, 0, 0, 0, 0, 4, 1, 1});
  onlyone.senses.push_back('>');
  onlyone.rhs.push_back(5);
  const outcome up = applyandcheck(onlyone, biconnected(), true);
  ASSERT_EQ(up.rc, 0);
  EXPECT_EQ(up.lb[6], 1.0);
  EXPECT_EQ(up.ub[6], 1.0);
  EXPECT_GE(up.colcnt[7], 0);
  premodeldef zeroonly = twogroups('B', 1);
  zeroonly.rows[1] = {0, 0, 0, 0, 0, 0, 3, 1, 1};  // y0 + y1 + 3z <= 2: z = 1 infeasible
  const outcome down = applyandcheck(zeroonly, biconnected(), true);
  ASSERT_EQ(down.rc, 0);
  EXPECT_EQ(down.lb[6], 0.0);
  EXPECT_EQ(down.ub[6], 0.0);
  EXPECT_LT(down.colcnt[7], 0);
  EXPECT_LT(down.colcnt[8], 0);
  EXPECT_LT(down.rowcnt[1], 0);
  EXPECT_LT(down.rowcnt[2], 0);
}

// Seeded models of two or three independent blocks of binary, integer and semi-integer columns,
// some joined by a shared binary column in one row of each of two blocks, both senses, with an
// SOS set in some: each reduction alone keeps the enumerated optimum through the uncrush.
premodeldef blockmodel(uint32_t seed) {
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  premodeldef d;
  d.sense = draw(0, 1) == 0 ? 1 : -1;
  const int blocks = draw(2, 3);
  const bool shared = draw(0, 1) == 0;
  std::vector<std::vector<int>> members(static_cast<size_t>(blocks));
  int n = 0;
  for (int b = 0; b < blocks; ++b) {
    const int k = draw(2, 3);
    for (int i = 0; i < k; ++i) {
      const int kind = draw(0, 5);
      d.types.push_back(kind < 3 ? 'B' : kind < 5 ? 'I' : 'N');
      d.lb.push_back(kind < 5 ? 0.0 : 1.0);
      d.ub.push_back(kind < 3 ? 1.0 : 2.0);
      d.obj.push_back(draw(-4, 4));
      members[b].push_back(n++);
    }
  }
  int z = -1;
  if (shared) {
    z = n++;
    d.types.push_back('B');
    d.lb.push_back(0);
    d.ub.push_back(1);
    d.obj.push_back(draw(-3, 3));
  }
  for (int b = 0; b < blocks; ++b) {
    const int m = draw(1, 2);
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(static_cast<size_t>(n), 0.0);
      for (int j : members[b]) row[j] = draw(-3, 4);
      row[members[b][0]] = draw(1, 3);
      if (z >= 0 && b < 2 && i == 0) row[z] = draw(-3, 3);
      d.rows.push_back(row);
      const int which = draw(0, 4);
      d.senses.push_back(which < 3 ? '<' : which < 4 ? '>' : '=');
      d.rhs.push_back(d.senses.back() == '>' ? draw(0, 2) : draw(1, 4));
    }
  }
  if (draw(0, 3) == 0 && members[0].size() >= 2) {
    std::vector<int> sos;
    for (int j : members[0]) {
      if (d.types[j] != 'N') sos.push_back(j);
    }
    if (sos.size() >= 2) d.sos.emplace_back(1, sos);
  }
  return d;
}

TEST(PreSubModelSoundness, SeededBlockModelsKeepTheirOptimum) {
  int fired[2] = {0, 0};
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = blockmodel(seed);
    int32_t count = 0;
    const outcome c = applyandcheck(d, components(&count), true);
    EXPECT_EQ(c.rc, 0);
    fired[0] += count > 0 ? 1 : 0;
    const outcome b = applyandcheck(d, biconnected(), true);
    EXPECT_EQ(b.rc, 0);
    bool removed = false;
    for (int32_t cnt : b.colcnt) removed = removed || cnt < 0;
    fired[1] += removed ? 1 : 0;
  }
  // Both reductions act on a good share of the table.
  EXPECT_GT(fired[0], 30);
  EXPECT_GT(fired[1], 5);
}

TEST(PreSubModelSoundness, SeededBlockModelsThroughTheWholePresolve) {
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = blockmodel(seed);
    for (int dualred : {0, 1}) checkpresolvedoptimum(d, dualred);
  }
}

// The restricted-copy proof needs binary columns in a count that is a multiple of four, rows
// in the proportion 2.7 J <= 2q - 2 <= 3 J, and the row pattern; models that miss any of these
// are left alone.
TEST(PreSubSolve, StructureTestsLeaveOtherModelsAlone) {
  auto binaries = [](int n, int m, double rhs, int len) {
    premodeldef d;
    d.obj.assign(static_cast<size_t>(n), 0.0);
    d.obj[0] = 1.0;
    d.lb.assign(static_cast<size_t>(n), 0.0);
    d.ub.assign(static_cast<size_t>(n), 1.0);
    d.types.assign(static_cast<size_t>(n), 'B');
    for (int i = 0; i < m; ++i) {
      std::vector<double> row(static_cast<size_t>(n), 0.0);
      for (int k = 0; k < len; ++k) row[static_cast<size_t>((i + 3 * k + 1) % n)] = 1.0;
      d.rows.push_back(row);
      d.senses.push_back('=');
      d.rhs.push_back(rhs);
    }
    return d;
  };
  struct subcase {
    const char *name;
    premodeldef def;
  };
  premodeldef continuous = binaries(44, 40, 1, 4);
  continuous.types[5] = 'C';
  const std::vector<subcase> cases = {
      {"42 columns", binaries(42, 40, 1, 4)},
      {"a continuous column", continuous},
      {"44 rows: 2.7 J above 2q - 2", binaries(44, 44, 1, 4)},
      {"rows of three entries", binaries(44, 40, 1, 3)},
  };
  for (const subcase &c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> sol(c.def.obj.size(), 0.0);
    const outcome o = applyandcheck(
        c.def, [&](prewmodel *w, ZLVenv *env) { return presubsolvesol(env, w, sol.data()); },
        false);
    ASSERT_EQ(o.rc, 0);
    for (size_t j = 0; j < o.colcnt.size(); ++j) EXPECT_GE(o.colcnt[j], 0) << "column " << j;
  }
}

}  // namespace
}  // namespace zelvon::test
