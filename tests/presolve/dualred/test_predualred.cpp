// Dual redundancy, the fixing of integer columns against the cost of relieving their rows, and
// derived columns of the main presolve: the worked rows of each rule, the cases each must leave
// alone, and seeded small integer models on which, with the reduction applied, the presolved
// model's optimum is the original's and its best point maps back to a feasible point.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "dominance/predomcheck.h"
#include "presolve/core/prerec.h"
#include "presolve/dualred/prederived.h"
#include "presolve/dualred/predualred.h"

namespace zelvon::test {
namespace {

using stepfn = int (*)(ZLVenv *, prewmodel *, stopwatch *);

std::function<int(prewmodel *, ZLVenv *)> wrap(stepfn f) {
  return [f](prewmodel *w, ZLVenv *env) { return f(env, w, nullptr); };
}

// The kinds and kind-18 type words of the records a step pushed.
struct recordlist {
  std::vector<int32_t> kinds;
  std::vector<int32_t> types;  // kind 18 only
  std::vector<int32_t> cols;
};

std::function<int(prewmodel *, ZLVenv *)> recorded(stepfn f, recordlist *out) {
  return [f, out](prewmodel *w, ZLVenv *env) {
    const prerec *before = w->records;
    const int rc = f(env, w, nullptr);
    for (const prerec *r = w->records; r != before && r != nullptr; r = r->next) {
      out->kinds.push_back(r->kind);
      if (r->kind == 18) {
        const prek03 *p = static_cast<const prek03 *>(r->payload);
        out->types.push_back(p->type);
        out->cols.push_back(p->col);
      } else if (r->kind == 24) {
        out->cols.push_back(static_cast<const prek24 *>(r->payload)->col);
      }
    }
    return rc;
  };
}

// min x, x in [0, 100], y, z in [0, 4]; x + y <= 10 and -x + z <= -1.
premodeldef dualredundbase() {
  premodeldef d;
  d.obj = {1, 0, 0};
  d.lb = {0, 0, 0};
  d.ub = {100, 4, 4};
  d.rows = {{1, 1, 0}, {-1, 0, 1}};
  d.senses = {'<', '<'};
  d.rhs = {10, -1};
  return d;
}

TEST(PreDualRedund, RowRelievedByTheObjectiveGoes) {
  // x at 0 leaves the first row redundant, and x + y <= 10 plus -x + z <= -1 is y + z <= 9,
  // whose maximum 8 is below 9: the row goes with a kind-18 record of type 1 for x.
  recordlist recs;
  const domoutcome o = applydomstep(dualredundbase(), recorded(&predualredund, &recs));
  EXPECT_EQ(o.rowsremoved, 1);
  EXPECT_LT(o.rowcnt[0], 0);
  EXPECT_GT(o.rowcnt[1], 0);
  ASSERT_EQ(recs.kinds, std::vector<int32_t>{18});
  EXPECT_EQ(recs.types[0], 1);
  EXPECT_EQ(recs.cols[0], 0);
  EXPECT_TRUE(o.checked);
}

TEST(PreDualRedund, RowsThatStay) {
  struct keepcase {
    const char *name;
    premodeldef d;
  };
  std::vector<keepcase> cases;
  {
    // An infinite upper bound of x: the coefficient of x cancelled in the combination is
    // charged at that bound, so the combination's maximum is infinite.
    premodeldef d = dualredundbase();
    d.ub[0] = 1e100;
    cases.push_back({"x unbounded above", d});
  }
  {
    // A coefficient below 1e-4 anywhere in x's column.
    premodeldef d = dualredundbase();
    d.obj.push_back(0);
    d.lb.push_back(0);
    d.ub.push_back(1);
    for (auto &r : d.rows) r.push_back(0);
    d.rows.push_back({5e-5, 0, 0, 1});
    d.senses.push_back('<');
    d.rhs.push_back(100);
    cases.push_back({"tiny coefficient", d});
  }
  {
    // x in an equality row.
    premodeldef d = dualredundbase();
    d.obj.push_back(0);
    d.lb.push_back(0);
    d.ub.push_back(200);
    for (auto &r : d.rows) r.push_back(0);
    d.rows.push_back({1, 0, 0, 1});
    d.senses.push_back('=');
    d.rhs.push_back(150);
    cases.push_back({"equality row", d});
  }
  {
    // The stopper row lets y + z reach 10 > 9.
    premodeldef d = dualredundbase();
    d.ub[1] = 6;
    cases.push_back({"combination not implied", d});
  }
  {
    // Rows of x totalling more than 1000 entries: the stopper row gains 1000 columns that
    // leave the combination's maximum as it was.
    premodeldef d = dualredundbase();
    const int extra = 1000;
    for (int k = 0; k < extra; ++k) {
      d.obj.push_back(0);
      d.lb.push_back(0);
      d.ub.push_back(1);
    }
    for (auto &r : d.rows) r.resize(d.obj.size(), 0.0);
    for (int k = 0; k < extra; ++k) d.rows[1][3 + k] = -1;
    cases.push_back({"long rows", d});
  }
  for (const keepcase &c : cases) {
    SCOPED_TRACE(c.name);
    const domoutcome o = applydomstep(c.d, wrap(&predualredund), {}, false);
    EXPECT_EQ(o.rowsremoved, 0);
  }
}

// x_j integer [0, 10] with cost 1, x_k integer [0, 1] with cost -5, x_m continuous [0, 1] with
// cost -1e-6; -x_j + x_k <= 0 and -x_j + x_m <= 0.99999. The optimum x = (1, 1, 1) has value
// -4.000001. x_j's own relief of both rows (one unit each) must not count for x_j.
premodeldef selfrelief() {
  premodeldef d;
  d.obj = {1, -5, -1e-6};
  d.lb = {0, 0, 0};
  d.ub = {10, 1, 1};
  d.types = {'I', 'I', 'C'};
  d.rows = {{-1, 1, 0}, {-1, 0, 1}};
  d.senses = {'<', '<'};
  d.rhs = {0, 0.99999};
  return d;
}

// p, r binary with cost 1, t, u continuous [0, 1] with cost -1e-6; p + r >= 1,
// -p + t <= 0.99999 and -r + u <= 0.99999. The step may fix p at 0 (r relieves p + r >= 1 at
// the cost of p's unit), but then p, fixed, relieves nothing: r must stay.
premodeldef fixedrelief() {
  premodeldef d;
  d.obj = {1, 1, -1e-6, -1e-6};
  d.lb = {0, 0, 0, 0};
  d.ub = {1, 1, 1, 1};
  d.types = {'B', 'B', 'C', 'C'};
  d.rows = {{-1, -1, 0, 0}, {-1, 0, 1, 0}, {0, -1, 0, 1}};
  d.senses = {'<', '<', '<'};
  d.rhs = {-1, 0.99999, 0.99999};
  return d;
}

TEST(PreDualRedund2, ReliefComesFromOtherColumnsOnly) {
  const domoutcome o = applydomstep(selfrelief(), wrap(&predualredund2));
  EXPECT_EQ(o.ub[0], 10.0) << "x_j fixed by its own relief";
  EXPECT_TRUE(o.checked);
  // End to end through the whole presolve and the search.
  for (const char *level : {"-1", "1", "2"}) {
    SCOPED_TRACE(level);
    const solvedmodel r = solvedef(selfrelief(), {{"Presolve", level}, {"MIPGap", "0"}});
    ASSERT_EQ(r.status, ZLV_OPTIMAL);
    EXPECT_NEAR(r.value, -4.000001, 1e-9);
  }
}

TEST(PreDualRedund2, FixedColumnsRelieveNothing) {
  const domoutcome o = applydomstep(fixedrelief(), wrap(&predualredund2));
  EXPECT_TRUE(o.checked);
  EXPECT_FALSE(o.ub[0] == 0.0 && o.ub[1] == 0.0) << "both columns of p + r >= 1 fixed at 0";
  const solvedmodel r = solvedef(fixedrelief(), {{"MIPGap", "0"}});
  ASSERT_EQ(r.status, ZLV_OPTIMAL);
  EXPECT_NEAR(r.value, 1 - 1e-6 * (1 + 0.99999), 1e-9);
}

// j integer [0, 10] with cost 1 in -x_j + x_a <= 0 and -x_j + x_b <= 0, with a in [0, 0.5] and
// b in [0, 0.3] continuous of cost -1: relieving both rows costs 0.8 < 1, so j is fixed at 0.
premodeldef cheaprelief() {
  premodeldef d;
  d.obj = {1, -1, -1};
  d.lb = {0, 0, 0};
  d.ub = {10, 0.5, 0.3};
  d.types = {'I', 'C', 'C'};
  d.rows = {{-1, 1, 0}, {-1, 0, 1}};
  d.senses = {'<', '<'};
  d.rhs = {0, 0};
  return d;
}

TEST(PreDualRedund2, FixesWhenReliefIsCheaper) {
  const domoutcome o = applydomstep(cheaprelief(), wrap(&predualredund2));
  EXPECT_EQ(o.ub[0], 0.0);
  EXPECT_LT(o.colcnt[0], 0);
  EXPECT_TRUE(o.checked);
  struct keepcase {
    const char *name;
    premodeldef d;
  };
  std::vector<keepcase> cases;
  premodeldef cont = cheaprelief();
  cont.types[0] = 'C';
  cases.push_back({"continuous column", cont});
  premodeldef dear = cheaprelief();
  dear.ub = {10, 0.8, 0.3};
  cases.push_back({"relief dearer than a unit", dear});
  premodeldef none = cheaprelief();
  none.obj[2] = 0;
  cases.push_back({"a helped row without relief", none});
  premodeldef eq = cheaprelief();
  eq.senses[1] = '=';
  cases.push_back({"equality row", eq});
  for (const keepcase &c : cases) {
    SCOPED_TRACE(c.name);
    const domoutcome k = applydomstep(c.d, wrap(&predualredund2));
    EXPECT_EQ(k.ub[0], 10.0);
    EXPECT_TRUE(k.checked);
  }
}

// x integer with cost 0 and bounds [0, xub]; -x + y1 + y2 <= 0 and x - y1 - y2 <= 1 over
// binaries y1, y2 with costs -1 and -2.
premodeldef derivedbase(double xub) {
  premodeldef d;
  d.obj = {0, -1, -2};
  d.lb = {0, 0, 0};
  d.ub = {xub, 1, 1};
  d.types = {'I', 'B', 'B'};
  d.rows = {{-1, 1, 1}, {1, -1, -1}};
  d.senses = {'<', '<'};
  d.rhs = {0, 1};
  return d;
}

TEST(PreDerived, ColumnWithItsRowsGoes) {
  // Every (y1, y2) leaves an integer x in [y1 + y2, y1 + y2 + 1] within [0, 2].
  recordlist recs;
  const domoutcome o = applydomstep(derivedbase(2), recorded(&prederived, &recs));
  EXPECT_EQ(o.colsremoved, 1);
  EXPECT_EQ(o.rowsremoved, 2);
  EXPECT_LT(o.colcnt[0], 0);
  EXPECT_EQ(recs.kinds, std::vector<int32_t>{24});
  EXPECT_TRUE(o.checked);
}

TEST(PreDerived, CandidatesLeftAlone) {
  struct keepcase {
    const char *name;
    premodeldef d;
  };
  std::vector<keepcase> cases;
  cases.push_back({"bounds test: y1 + y2 reaches 2 > ub x", derivedbase(1)});
  premodeldef cost = derivedbase(2);
  cost.obj[0] = 1;
  cases.push_back({"cost without an equality row", cost});
  premodeldef big = derivedbase(2);
  big.types[1] = 'I';
  big.ub[1] = 2e6;
  cases.push_back({"neighbour bounded beyond 1e6", big});
  premodeldef cont = derivedbase(2);
  cont.types[1] = 'C';
  cases.push_back({"continuous two-way neighbour of an integer column", cont});
  for (const keepcase &c : cases) {
    SCOPED_TRACE(c.name);
    const domoutcome o = applydomstep(c.d, wrap(&prederived), {}, false);
    EXPECT_EQ(o.colsremoved, 0);
    EXPECT_EQ(o.rowsremoved, 0);
  }
}

TEST(PreDerived, CostMovesThroughTheEqualityRow) {
  // x integer [0, 5] with cost 2 in x - y1 - y2 = 0 and x <= 4: x goes, its cost moves to
  // y1 and y2 (the optimum check covers the transfer).
  premodeldef d;
  d.obj = {2, -3, -1};
  d.lb = {0, 0, 0};
  d.ub = {5, 1, 1};
  d.types = {'I', 'B', 'B'};
  d.rows = {{1, -1, -1}, {1, 0, 0}};
  d.senses = {'=', '<'};
  d.rhs = {0, 4};
  const domoutcome o = applydomstep(d, wrap(&prederived));
  EXPECT_EQ(o.colsremoved, 1);
  EXPECT_TRUE(o.checked);
}

// The live entries of row r of the working model over its columns.
std::vector<double> rowof(const prewmodel *w, int32_t r) {
  std::vector<double> a(static_cast<size_t>(w->ncols), 0.0);
  for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
    if (e->col >= 0) a[static_cast<size_t>(e->col)] += e->coef;
  }
  return a;
}

TEST(PreDerived2, FailingCombinationsBecomeRows) {
  // x in [0, 1]: (1, 1) leaves x no value, so x and both rows go and y1 + y2 <= 1 takes one
  // of the freed rows.
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  std::vector<int32_t> live;
  auto step = [&](prewmodel *w, ZLVenv *env) {
    const int rc = prederived2(env, w, nullptr);
    for (int32_t r = 0; r < 2; ++r) {
      if (w->rowcnt[r] < 0) continue;
      live.push_back(r);
      rows.push_back(rowof(w, r));
      rhs.push_back(w->rhs[r]);
      EXPECT_EQ(w->sense[r], '<');
    }
    return rc;
  };
  const domoutcome o = applydomstep(derivedbase(1), step);
  EXPECT_EQ(o.colsremoved, 1);
  EXPECT_EQ(o.rowsremoved, 1);
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(rows[0], (std::vector<double>{0, 1, 1}));
  EXPECT_EQ(rhs[0], 1.0);
  EXPECT_TRUE(o.checked);
}

TEST(PreDerived2, CubesMergeInSweeps) {
  // (0, 0), (0, 1), (1, 0) with y1 the high bit: (0, 0) and (0, 1) merge into y1 = 0, which
  // moves behind (1, 0); two cubes result, (1, 0) and y1 = 0.
  std::vector<uint32_t> value = {0b00, 0b01, 0b10};
  std::vector<uint32_t> care;
  double units = 0;
  prederivedcubes(2, &value, &care, &units);
  EXPECT_EQ(value, (std::vector<uint32_t>{0b10, 0b00}));
  EXPECT_EQ(care, (std::vector<uint32_t>{0b11, 0b10}));
  // The rows of such a model: x integer [2, 3] with x <= y1 + y2 fails unless y1 = y2 = 1, and
  // the second row of x has room for the second cube.
  std::vector<std::vector<double>> rows;
  std::vector<double> rhs;
  premodeldef d;
  d.obj = {0, 1, 2};
  d.lb = {2, 0, 0};
  d.ub = {3, 1, 1};
  d.types = {'I', 'B', 'B'};
  d.rows = {{1, -1, -1}, {-1, 1, 0}};
  d.senses = {'<', '<'};
  d.rhs = {0, 5};
  auto step = [&](prewmodel *w, ZLVenv *env) {
    const int rc = prederived2(env, w, nullptr);
    for (int32_t r = 0; r < 2; ++r) rows.push_back(rowof(w, r)), rhs.push_back(w->rhs[r]);
    return rc;
  };
  const domoutcome o = applydomstep(d, step);
  EXPECT_EQ(o.colsremoved, 1);
  EXPECT_EQ(o.rowsremoved, 0);
  // The cubes take x's rows in its column order, whichever row comes first there.
  std::vector<std::pair<std::vector<double>, double>> got = {{rows[0], rhs[0]}, {rows[1], rhs[1]}};
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<std::vector<double>, double>> want = {{{0, -1, 0}, -1.0},
                                                                    {{0, 1, -1}, 0.0}};
  EXPECT_EQ(got, want);
  EXPECT_TRUE(o.checked);
}

// Seeded tiny integer models with the structure the steps read: a few columns with small
// domains and objectives of both signs, rows of two to four entries of every sense, both
// optimisation senses; with special, a semi-integer column and an SOS1 set too.
premodeldef randomdual(uint32_t seed, bool special) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  premodeldef d;
  d.sense = pick(0, 1) == 0 ? 1 : -1;
  const int n = pick(3, 7);
  const int m = pick(2, 5);
  for (int j = 0; j < n; ++j) {
    const bool bin = pick(0, 2) == 0;
    d.types.push_back(bin ? 'B' : 'I');
    const int lo = bin ? 0 : pick(-1, 1);
    d.lb.push_back(lo);
    d.ub.push_back(bin ? 1 : lo + pick(1, 3));
    d.obj.push_back(pick(0, 3) == 0 ? 0 : pick(-4, 4));
  }
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    const int len = pick(2, std::min(4, n));
    for (int t = 0; t < len; ++t) {
      int v = pick(-3, 3);
      if (v == 0) v = 1;
      row[static_cast<size_t>(pick(0, n - 1))] = v;
    }
    d.rows.push_back(row);
    const int s = pick(0, 5);
    d.senses.push_back(s == 0 ? '=' : s <= 3 ? '<' : '>');
    double act = 0;
    for (int j = 0; j < n; ++j) act += row[static_cast<size_t>(j)] * d.lb[static_cast<size_t>(j)];
    d.rhs.push_back(act + pick(-1, 3));
  }
  if (special) {
    // A semi-integer column (0 or within [1, 3]) and an SOS1 set over two other columns.
    const int s = pick(0, n - 1);
    d.types[static_cast<size_t>(s)] = 'N';
    d.lb[static_cast<size_t>(s)] = 1;
    d.ub[static_cast<size_t>(s)] = 3;
    const int a = (s + 1) % n;
    const int b = (s + 2) % n;
    d.sos.push_back({1, {a, b}});
  }
  return d;
}

TEST(PreDualRedSoundness, SeededModelsKeepTheirOptimum) {
  struct stepcase {
    const char *name;
    stepfn f;
  };
  const stepcase steps[] = {{"predualredund", &predualredund},
                            {"predualredund2", &predualredund2},
                            {"prederived", &prederived},
                            {"prederived2", &prederived2}};
  for (const stepcase &s : steps) {
    SCOPED_TRACE(s.name);
    int fired = 0;
    for (uint32_t seed = 1; seed <= 400; ++seed) {
      SCOPED_TRACE("seed " + std::to_string(seed));
      const premodeldef d = randomdual(seed, seed > 300);
      const domoutcome o = applydomstep(d, wrap(s.f));
      fired += o.rowsremoved + o.colsremoved > 0 ? 1 : 0;
      if (HasFailure()) return;
    }
    EXPECT_GT(fired, 0) << "the step never acted on the seeded models";
  }
}

}  // namespace
}  // namespace zelvon::test
