// SOS sets and semi-continuous columns in the working model: the clean-up of semi-continuous
// columns, the clean-up of SOS sets with the dual removal of two-member SOS1 sets, and the
// translation between big-M rows and two-member SOS1 sets. Hand-worked fixtures on the working
// model, and seeded tiny models whose presolved optimum (enumerated) and uncrushed point are
// checked against the original's.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "preharness.h"
#include "presolve/core/prewmodel.h"
#include "presolve/sos/presos.h"

namespace zelvon::test {
namespace {

// Columns of the given types and bounds, no rows, minimising the sum of the columns.
premodeldef cols(std::vector<char> types, std::vector<double> lb, std::vector<double> ub) {
  std::vector<double> obj(types.size(), 1.0);
  return defmodel(std::move(obj), std::move(lb), std::move(ub), {}, {}, {}, std::move(types));
}

std::vector<int32_t> members(const prewmodel *w, int32_t s) {
  return std::vector<int32_t>(w->sosmem + w->sosbeg[s], w->sosmem + w->sosend[s]);
}

// ---- semi-continuous clean-up ----

TEST(PreIntBnds, ResolvesTrivialSemiContinuousColumns) {
  struct semicase {
    const char *name;
    double lb, ub;          // bounds of the working column before the step (threshold 5)
    double wantlb, wantub;  // after
    bool listed;            // still semi-continuous
    int resolved;           // counted as resolved
  };
  const std::vector<semicase> cases = {
      {"lower bound raised to 2 becomes the threshold", 2, 10, 5, 10, false, 1},
      {"fixed at an admissible value", 7, 7, 7, 7, false, 0},
      {"fixed below the threshold crosses", 3, 3, 5, 3, false, 1},
      {"threshold above the upper bound fixes at zero", 0, 4, 0, 0, false, 0},
      {"zero allowed and a value above the threshold", 0, 10, 0, 10, true, 0},
  };
  for (const semicase &c : cases) {
    SCOPED_TRACE(c.name);
    premodeldef d = cols({'S', 'C'}, {5, 0}, {10, 1});
    changedwork cw(d);
    prewmodel *w = cw.w();
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(w->nsemi, 1);
    ASSERT_EQ(w->lb[0], 0.0);
    ASSERT_EQ(w->semival[0], 5.0);
    w->lb[0] = c.lb;
    w->ub[0] = c.ub;
    ASSERT_EQ(preintbnds(cw.env(), w, w->infbound), 0);
    EXPECT_EQ(w->lb[0], c.wantlb);
    EXPECT_EQ(w->ub[0], c.wantub);
    EXPECT_EQ(w->nsemi, c.listed ? 1 : 0);
    EXPECT_EQ((w->colflags[0] & PRE_FSEMI) != 0, c.listed);
    EXPECT_EQ(w->nsemired, c.resolved);
  }
}

TEST(PreIntBnds, ThresholdBelowIntegralityToleranceMakesTheColumnOrdinary) {
  premodeldef d = cols({'S', 'S'}, {1e-6, 3}, {10, 9});
  changedwork cw(d);
  prewmodel *w = cw.w();
  ASSERT_EQ(w->nsemi, 2);
  ASSERT_EQ(preintbnds(cw.env(), w, w->infbound), 0);
  EXPECT_EQ(w->nsemi, 1);
  EXPECT_EQ(w->semilist[0], 1);
  EXPECT_EQ(w->colflags[0] & PRE_FSEMI, 0);
  EXPECT_EQ(w->nsemired, 1);
}

// ---- SOS clean-up ----

struct sosout {
  int rc = 0;
  std::vector<int32_t> types;
  std::vector<std::vector<int32_t>> sets;
  std::vector<double> lb, ub;
  int32_t ndelsos = 0, nsosred = 0, infidx = -1, lastkind = 0;
};

sosout runsosdual(const premodeldef &d, int dualred) {
  changedwork cw(d, workform::lists, true, {{"DualReductions", dualred}});
  prewmodel *w = cw.w();
  sosout o;
  if (w == nullptr) return o;
  w->infidx = -1;
  o.rc = presosdual(cw.env(), w, w->infbound);
  for (int32_t s = 0; s < w->nsos; ++s) {
    o.types.push_back(w->sostype[s]);
    o.sets.push_back(members(w, s));
  }
  o.lb.assign(w->lb, w->lb + w->ncols);
  o.ub.assign(w->ub, w->ub + w->ncols);
  o.ndelsos = w->ndelsos;
  o.nsosred = w->nsosred;
  o.infidx = w->infidx;
  o.lastkind = cw.kind();
  // Every member of a set left carries its set's bit; no other column carries one.
  std::vector<int32_t> bits(static_cast<size_t>(w->ncols), 0);
  for (int32_t s = 0; s < w->nsos && o.rc == 0; ++s) {
    if (w->sostype[s] <= 0) continue;
    for (int32_t j : members(w, s)) bits[j] |= w->sostype[s] == 1 ? PRE_FSOS1 : PRE_FSOS2;
  }
  for (int32_t j = 0; j < w->ncols && o.rc == 0; ++j) {
    EXPECT_EQ(w->colflags[j] & (PRE_FSOS1 | PRE_FSOS2), bits[j]) << "column " << j;
  }
  return o;
}

TEST(PreSosDual, MembersThatCannotBeZeroResolveTheSet) {
  // SOS1 {x0, x1, x2} with x1 in [1, 4]: x0 and x2 are fixed at 0 and the set goes.
  premodeldef d = cols({'I', 'I', 'I'}, {0, 1, 0}, {3, 4, 3});
  d.sos = {{1, {0, 1, 2}}};
  sosout o = runsosdual(d, 0);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.types[0], 0);
  EXPECT_EQ(o.ndelsos, 1);
  EXPECT_EQ(o.ub[0], 0.0);
  EXPECT_EQ(o.ub[2], 0.0);
  EXPECT_EQ(o.lb[1], 1.0);
  EXPECT_EQ(o.ub[1], 4.0);

  // SOS2 {x0..x4} with only x2 away from zero: x0 and x4 fixed, SOS1 {x1, x3} stays.
  d = cols({'I', 'I', 'I', 'I', 'I'}, {0, 0, 2, 0, 0}, {3, 3, 3, 3, 3});
  d.sos = {{2, {0, 1, 2, 3, 4}}};
  o = runsosdual(d, 0);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.types[0], 1);
  EXPECT_EQ(o.sets[0], (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(o.ub[0], 0.0);
  EXPECT_EQ(o.ub[4], 0.0);
  EXPECT_EQ(o.ub[1], 3.0);
  EXPECT_EQ(o.nsosred, 1);
  EXPECT_EQ(o.ndelsos, 0);

  // SOS2 with adjacent must-be-nonzero members x1, x2: the rest is fixed and the set goes.
  d = cols({'I', 'I', 'I', 'I'}, {0, 1, 1, 0}, {3, 3, 3, 3});
  d.sos = {{2, {0, 1, 2, 3}}};
  o = runsosdual(d, 0);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.types[0], 0);
  EXPECT_EQ(o.ub[0], 0.0);
  EXPECT_EQ(o.ub[3], 0.0);
}

TEST(PreSosDual, SetsThatCannotHoldAreInfeasible) {
  struct infcase {
    const char *name;
    int type;
    std::vector<double> lb;
  };
  const std::vector<infcase> cases = {
      {"SOS1 with two nonzero members", 1, {0, 1, 0, 2}},
      {"SOS2 with nonzero members two apart", 2, {0, 1, 0, 1}},
      {"SOS2 with three nonzero members", 2, {1, 1, 1, 0}},
  };
  for (const infcase &c : cases) {
    SCOPED_TRACE(c.name);
    // A first set over two free columns that holds, then the set that cannot.
    std::vector<double> lb = c.lb;
    lb.insert(lb.end(), {0, 0});
    premodeldef d = cols({'I', 'I', 'I', 'I', 'I', 'I'}, lb, {3, 3, 3, 3, 3, 3});
    d.sos = {{1, {4, 5}}, {c.type, {0, 1, 2, 3}}};
    const sosout o = runsosdual(d, 0);
    EXPECT_EQ(o.rc, 3);
    EXPECT_EQ(o.infidx, 1);
  }
}

TEST(PreSosDual, ZeroFixedMembersLeaveAndSmallSos2BecomesSos1) {
  // SOS1 {x0, x1, x2, x3} with x0 and x2 fixed at zero keeps {x1, x3}. SOS2 {x0, x1, x2} of
  // three free members becomes the SOS1 of its outer two.
  premodeldef d =
      cols({'I', 'I', 'I', 'I', 'I', 'I', 'I'}, {0, 0, 0, 0, 0, 0, 0}, {0, 2, 0, 2, 2, 2, 2});
  d.sos = {{1, {0, 1, 2, 3}}, {2, {4, 5, 6}}};
  const sosout o = runsosdual(d, 0);
  ASSERT_EQ(o.rc, 0);
  EXPECT_EQ(o.types[0], 1);
  EXPECT_EQ(o.sets[0], (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(o.types[1], 1);
  EXPECT_EQ(o.sets[1], (std::vector<int32_t>{4, 6}));
  EXPECT_EQ(o.nsosred, 1);
}

TEST(PreSosDual, TwoMemberSos1GoesOnlyWithDualReductions) {
  // min x + 2 y - z with x + y <= 3 and x + 2 y + z <= 4: decreasing x and y together keeps
  // every row and lowers no cost, so the set may go with a kind-17 record.
  premodeldef d = defmodel({1, 2, -1}, {0, 0, 0}, {3, 3, 1}, {{1, 1, 0}, {1, 2, 1}}, {'<', '<'},
                           {3, 4}, {'C', 'C', 'C'});
  d.sos = {{1, {0, 1}}};
  sosout on = runsosdual(d, 1);
  ASSERT_EQ(on.rc, 0);
  EXPECT_EQ(on.types[0], 0);
  EXPECT_EQ(on.ndelsos, 1);
  EXPECT_EQ(on.lastkind, 17);
  sosout off = runsosdual(d, 0);
  ASSERT_EQ(off.rc, 0);
  EXPECT_EQ(off.types[0], 1);
  EXPECT_EQ(off.lastkind, 0);
  // y with a negative coefficient in a row x is not in keeps the set.
  d.rows.push_back({0, -1, 1});
  d.senses.push_back('<');
  d.rhs.push_back(1);
  on = runsosdual(d, 1);
  ASSERT_EQ(on.rc, 0);
  EXPECT_EQ(on.types[0], 1);
  EXPECT_NE(on.lastkind, 17);
}

// ---- big-M rows and SOS1 pairs ----

TEST(PreBigMSos1, VariableBoundRowBecomesComplementPair) {
  // x - 1000 y <= 0, x in [0, 5000] continuous, y binary.
  premodeldef d = defmodel({-1, 1}, {0, 0}, {5000, 1}, {{1, -1000}}, {'<'}, {0}, {'C', 'B'});
  changedwork cw(d);
  prewmodel *w = cw.w();
  ZLVsetdblparam(cw.env(), "ZELV_PAR_PREBIGMSOS1", 1000);
  const int32_t n = w->ncols, nsos = w->nsos;
  ASSERT_EQ(prebigmsos1(cw.env(), w, cw.work()), 0);
  EXPECT_EQ(w->ub[0], 1000.0);
  ASSERT_EQ(w->ncols, n + 1);
  const int32_t c = n;
  EXPECT_EQ(w->lb[c], 0.0);
  EXPECT_EQ(w->ub[c], 1.0);
  EXPECT_EQ(w->sense[0], '=');
  EXPECT_EQ(w->rhs[0], 1.0);
  EXPECT_EQ(w->rowcnt[0], 2);
  for (prenode *e = w->rowhead[0]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0) continue;
    EXPECT_TRUE(e->col == 1 || e->col == c);
    EXPECT_EQ(e->coef, 1.0);
  }
  ASSERT_EQ(w->nsos, nsos + 1);
  EXPECT_EQ(w->sostype[nsos], 1);
  EXPECT_EQ(members(w, nsos), (std::vector<int32_t>{0, c}));
  EXPECT_EQ(wcheck(w), "");
}

TEST(PreBigMSos1, BigEntryLeavesTheRowForASwitchedColumn) {
  // x + 1e6 y + 2 u <= 1e6: y's term becomes -z with z in [0, 1e6], rhs 0, SOS1 {z, y}.
  premodeldef d =
      defmodel({-1, 1, -1}, {0, 0, 0}, {10, 1, 10}, {{1, 1e6, 2}}, {'<'}, {1e6}, {'C', 'B', 'C'});
  changedwork cw(d);
  prewmodel *w = cw.w();
  ZLVsetdblparam(cw.env(), "ZELV_PAR_PREBIGMSOS1", 1000);
  const int32_t n = w->ncols, nsos = w->nsos;
  ASSERT_EQ(prebigmsos1(cw.env(), w, cw.work()), 0);
  ASSERT_EQ(w->ncols, n + 1);
  EXPECT_EQ(w->ub[n], 1e6);
  EXPECT_EQ(w->rhs[0], 0.0);
  EXPECT_EQ(w->sense[0], '<');
  bool hasz = false, hasy = false;
  for (prenode *e = w->rowhead[0]; e != nullptr; e = e->nextinrow) {
    if (e->col == n) hasz = e->coef == -1.0;
    if (e->col == 1) hasy = true;
  }
  EXPECT_TRUE(hasz);
  EXPECT_FALSE(hasy);
  EXPECT_EQ(members(w, nsos), (std::vector<int32_t>{n, 1}));
  EXPECT_EQ(wcheck(w), "");
}

TEST(PreBigMSos1, RowsWithoutABigBinaryEntryStay) {
  struct keep {
    const char *name;
    std::vector<double> row;
    std::vector<char> types;
    double param;
  };
  const std::vector<keep> cases = {
      {"ratio below the factor", {1, -999}, {'C', 'B'}, 1000},
      {"big entry on a continuous column", {1, -5000}, {'C', 'C'}, 1000},
      {"parameter zero", {1, -5000}, {'C', 'B'}, 0},
  };
  for (const keep &k : cases) {
    SCOPED_TRACE(k.name);
    premodeldef d = defmodel({-1, 1}, {0, 0}, {5000, 1}, {k.row}, {'<'}, {0}, k.types);
    changedwork cw(d);
    prewmodel *w = cw.w();
    ZLVsetdblparam(cw.env(), "ZELV_PAR_PREBIGMSOS1", k.param);
    const int32_t n = w->ncols, nsos = w->nsos;
    ASSERT_EQ(prebigmsos1(cw.env(), w, cw.work()), 0);
    EXPECT_EQ(w->ncols, n);
    EXPECT_EQ(w->nsos, nsos);
    EXPECT_EQ(w->ub[0], 5000.0);
  }
}

// With a positive coefficient on y the row x + 1000 y <= 0 forces x = y = 0; it is no
// variable bound, and reading it as one would give x an upper bound of -1000.
TEST(PreBigMSos1, PositiveBinaryCoefficientIsNoVariableBound) {
  premodeldef d = defmodel({-1, -1}, {0, 0}, {5, 1}, {{1, 1000}}, {'<'}, {0}, {'C', 'B'});
  {
    changedwork cw(d);
    prewmodel *w = cw.w();
    ZLVsetdblparam(cw.env(), "ZELV_PAR_PREBIGMSOS1", 1000);
    ASSERT_EQ(prebigmsos1(cw.env(), w, cw.work()), 0);
    EXPECT_GE(w->ub[0], w->lb[0]);
    EXPECT_EQ(w->ub[0], 5.0);
  }
  const solvedmodel r =
      solvedef(d, {{"ZELV_PAR_PREBIGMSOS1", "1000"}, {"MIPGap", "0"}, {"MIPGapAbs", "0"}});
  ASSERT_EQ(r.status, ZLV_OPTIMAL);
  EXPECT_NEAR(r.value, 0.0, 1e-9);
}

TEST(PreSos1BigM, AddsVariableBoundRowsOnlyWhereAsked) {
  // SOS1 {x, y} with y binary, x in [0, ub]: the row x + ub y <= ub comes when ub <= 1e6 and
  // no row implies it.
  struct vubcase {
    const char *name;
    double ub;
    int mode;       // ZELV_PAR_PRESOS1VUB
    double bigm;    // PreSOS1BigM
    bool implying;  // an existing row 2 x + 2 ub y <= 2 ub
    bool added;
  };
  const std::vector<vubcase> cases = {
      {"added", 50, 1, -1, false, true},
      {"bound above 1e6", 2e6, 1, -1, false, false},
      {"mode automatic", 50, -1, -1, false, false},
      {"big-M set", 50, 1, 0, false, false},
      {"implied by a row", 50, 1, -1, true, false},
  };
  for (const vubcase &c : cases) {
    SCOPED_TRACE(c.name);
    premodeldef d = defmodel({-1, -1}, {0, 0}, {c.ub, 1}, {}, {}, {}, {'C', 'B'});
    if (c.implying) {
      d.rows.push_back({2, 2 * c.ub});
      d.senses.push_back('<');
      d.rhs.push_back(2 * c.ub);
    }
    d.sos = {{1, {0, 1}}};
    changedwork cw(d, workform::lists, true, {{"ZELV_PAR_PRESOS1VUB", c.mode}});
    prewmodel *w = cw.w();
    ZLVsetdblparam(cw.env(), "PreSOS1BigM", c.bigm);
    const int32_t m = w->nrows;
    ASSERT_EQ(presos1bigm(cw.env(), w, cw.work()), 0);
    ASSERT_EQ(w->nrows, m + (c.added ? 1 : 0));
    if (!c.added) continue;
    EXPECT_EQ(w->rhs[m], c.ub);
    for (prenode *e = w->rowhead[m]; e != nullptr; e = e->nextinrow) {
      EXPECT_EQ(e->coef, e->col == 0 ? 1.0 : c.ub);
    }
    EXPECT_EQ(wcheck(w), "");
  }
}

// ---- seeded soundness ----

// A tiny integer model with SOS sets and semi-integer columns, some members fixed at zero or
// bounded away from it, so that the clean-up has sets to resolve.
premodeldef randomsosmodel(std::mt19937 &rng) {
  std::uniform_int_distribution<int> ncols(4, 8), coef(-3, 3), pick(0, 5), size(2, 5);
  premodeldef d;
  const int n = ncols(rng);
  d.sense = pick(rng) < 3 ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    const int p = pick(rng);
    double lb = 0, ub = 1 + pick(rng) % 3;
    char t = 'I';
    if (p == 0) ub = 0;  // fixed at zero
    if (p == 1) lb = 1;  // cannot be zero
    if (p == 2 && j % 2 == 0) {
      t = 'N';
      lb = 2;
      ub = 3;
    }
    d.lb.push_back(lb);
    d.ub.push_back(std::max(lb, ub));
    d.types.push_back(t);
    d.obj.push_back(coef(rng));
  }
  const int m = 1 + pick(rng) % 3;
  for (int r = 0; r < m; ++r) {
    std::vector<double> row(n);
    for (int j = 0; j < n; ++j) row[j] = pick(rng) < 3 ? coef(rng) : 0;
    d.rows.push_back(row);
    d.senses.push_back(pick(rng) < 4 ? '<' : '>');
    d.rhs.push_back(coef(rng) + 3);
  }
  const int nsos = 1 + pick(rng) % 2;
  for (int s = 0; s < nsos; ++s) {
    const int k = std::min(n, size(rng));
    const int start = std::uniform_int_distribution<int>(0, n - k)(rng);
    std::vector<int> mem;
    for (int q = 0; q < k; ++q) mem.push_back(start + q);
    d.sos.emplace_back(1 + pick(rng) % 2, mem);
  }
  return d;
}

TEST(PreSosSoundness, SeededSosAndSemiModelsKeepTheirOptimum) {
  std::mt19937 rng(52417);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const premodeldef d = randomsosmodel(rng);
    for (int dualred : {0, 1}) checkpresolvedoptimum(d, dualred);
  }
}

// Rows with a big binary entry, solved with the big-M translation on and against the solve
// without presolve.
TEST(PreSosSoundness, BigMRowsSolveAlike) {
  std::mt19937 rng(9031);
  std::uniform_int_distribution<int> coef(-4, 4), pick(0, 3);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    premodeldef d;
    d.sense = trial % 2 == 0 ? 1 : -1;
    d.obj = {double(coef(rng)), double(coef(rng)), double(coef(rng)), double(coef(rng))};
    d.lb = {0, trial % 3 == 0 ? -5.0 : 0.0, 0, 0};
    d.ub = {6, 5, 1, 1};
    d.types = {'C', 'I', 'B', 'B'};
    const double big = (pick(rng) < 2 ? -1 : 1) * 1000.0 * (1 + pick(rng));
    d.rows = {{1, 0, big, 0}, {double(coef(rng)), 1, 0, big}, {1, 1, 1, 1}};
    d.senses = {'<', '<', '<'};
    d.rhs = {pick(rng) == 0 ? 0.0 : double(coef(rng) + 4), double(coef(rng)), 8};
    const solvedmodel r0 = solvedef(d, {{"Presolve", "0"}, {"MIPGap", "0"}, {"MIPGapAbs", "0"}});
    const solvedmodel r1 =
        solvedef(d, {{"ZELV_PAR_PREBIGMSOS1", "1000"}, {"MIPGap", "0"}, {"MIPGapAbs", "0"}});
    if (r0.status != ZLV_OPTIMAL) {
      EXPECT_NE(r1.status, ZLV_OPTIMAL);
      continue;
    }
    ASSERT_EQ(r1.status, ZLV_OPTIMAL);
    EXPECT_NEAR(r1.value, r0.value, 1e-6 * (1 + std::fabs(r0.value)));
    EXPECT_LE(violation(d, r1.x, true), 1e-6);
  }
}

}  // namespace
}  // namespace zelvon::test
