// The start heuristic before presolve: its gates (Cutoff, Heuristics, no result record, a crossed
// box), one round per MIP start with undefined starts skipped, starts taken as fixings (a partial
// start completed to the optimum), prepared semi-integer bounds, dropped infeasible and equal
// points, the lock point's rules, the repair (an empty violated row, integer targets kept in the
// box, seeded rows), and seeded optimizations whose pooled points are feasible and whose optimum
// is the enumerated one; the optimize path runs it only while the pool is empty.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "enumerate.h"
#include "env/params/params.h"
#include "mip/heuristics/heurmipstart.h"
#include "mip/solutions/solpool.h"
#include "miptest.h"
#include "model/model.h"
#include "model/store/rowmatrix.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;
using miptest::mipdef;

constexpr double UNDEF = 1e101;

class HeurMipStart : public miptest::MipEnv {
 protected:
  void SetUp() override {
    miptest::MipEnv::SetUp();
    workctrinit(&wc, 0);
  }
  // The model of d with its MIP starts (1e101: undefined) and the log captured.
  ZLVmodel *withstarts(const mipdef &d, const std::vector<std::vector<double>> &starts) {
    ZLVmodel *m = build(d);
    miptest::capturelog(m, &log);
    if (!starts.empty()) {
      EXPECT_EQ(ZLVsetintattr(m, "NumStart", static_cast<int>(starts.size())), 0);
      for (size_t k = 0; k < starts.size(); ++k) {
        EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "StartNumber", static_cast<int>(k)), 0);
        std::vector<double> x = starts[k];
        EXPECT_EQ(ZLVsetdblattrarray(m, "Start", 0, static_cast<int>(x.size()), x.data()), 0);
      }
      EXPECT_EQ(ZLVupdatemodel(m), 0);
    }
    return m;
  }
  // Runs the heuristic as the optimize path does: on a fresh MIP result record.
  int run(ZLVmodel *m) {
    ZLVenv *e = ZLVgetenv(m);
    if (m->mipinfo == nullptr) {
      m->mipinfo = static_cast<mdlmipinfo *>(envcalloc(e, 1, sizeof(mdlmipinfo)));
      mdlresetmipinfo(m);
    }
    log.lines.clear();
    return heurmipstart(m, &wc);
  }
  int found() const {
    int k = 0;
    for (const std::string &l : log.lines) k += l.find("Found heuristic solution") == 0 ? 1 : 0;
    return k;
  }
  // Every pooled point is feasible for d (rows, bounds, integrality).
  static void expectpoolfeasible(ZLVmodel *m, const mipdef &d) {
    for (int32_t k = 0; k < poolcount(m); ++k) {
      const double *p = poolsol(m, k);
      std::vector<double> x(p, p + d.obj.size());
      double intvio = 0.0;
      EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6) << "pool point " << k;
      EXPECT_LE(intvio, 1e-9) << "pool point " << k;
      EXPECT_NEAR(poolobj(m, k), miptest::pointobjective(d, x), 1e-9);
    }
  }
  workctr wc{};
  miptest::logrec log;
};

// min x0 + x1 with x0 + x1 >= 1: the upper-bound point shifted along the objective is optimal.
mipdef cover2() {
  mipdef d;
  d.addcol(1, 0, 1, 'B');
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 1.0});
  return d;
}

TEST_F(HeurMipStart, GatesLeaveThePoolEmpty) {
  struct gatecase {
    const char *what;
    const char *param;
    double value;
    bool crossed;  // an integer column with lower bound above its upper bound
    int expect;
  };
  const std::vector<gatecase> cases = {
      {"ungated", nullptr, 0, false, 1},
      {"Cutoff", "Cutoff", 10.0, false, 0},
      {"Heuristics", "Heuristics", 0.0, false, 0},
      {"crossed box", nullptr, 0, true, 0},
  };
  for (const gatecase &c : cases) {
    SCOPED_TRACE(c.what);
    mipdef d = cover2();
    if (c.crossed) {
      d.addcol(0, 2, 1, 'I');
    }
    ZLVmodel *m = withstarts(d, {});
    if (c.param != nullptr) {
      ASSERT_EQ(ZLVsetdblparam(ZLVgetenv(m), c.param, c.value), 0);
    }
    ASSERT_EQ(run(m), 0);
    EXPECT_EQ(poolcount(m), c.expect);
    EXPECT_EQ(found(), c.expect);
    if (c.expect > 0) {
      EXPECT_EQ(poolobj(m, 0), 1.0);
      ASSERT_NO_FATAL_FAILURE(expectpoolfeasible(m, d));
    }
  }
  // Without a MIP result record nothing happens.
  ZLVmodel *m = withstarts(cover2(), {});
  EXPECT_EQ(heurmipstart(m, &wc), 0);
  EXPECT_EQ(m->mipinfo, nullptr);
}

// min -x0 - 2 x1 - 3 x2 with x0 + x1 + x2 <= 1. The bounds give -1; each start fixes one column
// and gives a better point: one round per start, each logged. An undefined start is skipped at
// no work; a start whose point only ties the best is not pooled.
TEST_F(HeurMipStart, OneRoundPerStartTakenAsFixings) {
  mipdef d;
  d.addcol(-1, 0, 1, 'B');
  d.addcol(-2, 0, 1, 'B');
  d.addcol(-3, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 1.0});
  const std::vector<double> s1 = {UNDEF, 1, UNDEF}, s2 = {UNDEF, UNDEF, 1},
                            none = {UNDEF, UNDEF, UNDEF}, tie = {1, UNDEF, UNDEF};
  ZLVmodel *a = withstarts(d, {s1, s2});
  ASSERT_EQ(run(a), 0);
  EXPECT_EQ(found(), 3);
  EXPECT_EQ(poolcount(a), 3);
  EXPECT_EQ(poolobj(a, 0), -3.0);
  ASSERT_NO_FATAL_FAILURE(expectpoolfeasible(a, d));
  const double worka = wc.work;

  workctrinit(&wc, 0);
  ZLVmodel *b = withstarts(d, {s1, none, s2});
  ASSERT_EQ(run(b), 0);
  EXPECT_EQ(found(), 3);
  EXPECT_EQ(wc.work, worka);

  workctrinit(&wc, 0);
  ZLVmodel *c = withstarts(d, {tie});
  ASSERT_EQ(run(c), 0);
  EXPECT_EQ(found(), 1);
  EXPECT_EQ(poolcount(c), 1);
  EXPECT_EQ(poolobj(c, 0), -1.0);
}

// z + 3 w = 7 (z integer in [0, 10], w binary) and y >= z - 5 (y in [0, 10], cost 1): no bound
// point, lock point or last-resort flip meets the equality, so without a start nothing is found;
// the partial start z = 7 is completed by the lock point and the shift to (7, 0, 2), without a
// sub-MIP.
TEST_F(HeurMipStart, PartialStartIsCompleted) {
  mipdef d;
  d.addcol(0, 0, 10, 'I');
  d.addcol(0, 0, 1, 'B');
  d.addcol(1, 0, 10, 'C');
  d.rows.push_back({{{0, 1.0}, {1, 3.0}}, '=', 7.0});
  d.rows.push_back({{{2, 1.0}, {0, -1.0}}, '>', -5.0});
  ZLVmodel *plain = withstarts(d, {});
  ASSERT_EQ(run(plain), 0);
  EXPECT_EQ(poolcount(plain), 0);
  ZLVmodel *m = withstarts(d, {{7, UNDEF, UNDEF}});
  ASSERT_EQ(run(m), 0);
  ASSERT_EQ(poolcount(m), 1);
  EXPECT_EQ(std::vector<double>(poolsol(m, 0), poolsol(m, 0) + 3), (std::vector<double>{7, 0, 2}));
  EXPECT_EQ(poolobj(m, 0), 2.0);
  EXPECT_EQ(found(), 1);
  ASSERT_NO_FATAL_FAILURE(expectpoolfeasible(m, d));
}

// A semi-integer column in [2.3, 2.7] rounds to [3, 2] and is prepared to [0, 0]; a model whose
// every point violates a row pools nothing and logs nothing.
TEST_F(HeurMipStart, SemiIntegerPreparationAndInfeasibleTrials) {
  mipdef d;
  d.addcol(-1, 2.3, 2.7, 'N');
  d.addcol(1, 0, 1, 'B');
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 5.0});
  ZLVmodel *m = withstarts(d, {});
  ASSERT_EQ(run(m), 0);
  ASSERT_EQ(poolcount(m), 1);
  EXPECT_EQ(poolsol(m, 0)[0], 0.0);
  EXPECT_EQ(poolobj(m, 0), 0.0);

  mipdef e;
  e.addcol(1, 0, 5, 'I');
  e.addcol(1, 0, 5, 'I');
  e.rows.push_back({{{0, 2.0}, {1, 2.0}}, '=', 3.0});
  ZLVmodel *f = withstarts(e, {});
  ASSERT_EQ(run(f), 0);
  EXPECT_EQ(poolcount(f), 0);
  EXPECT_EQ(found(), 0);
}

// The lock point column by column: all entries positive in inequalities (a '>' row counts with
// its sign turned) -> lower bound, all non-positive -> upper bound, an equality, mixed signs or
// no entries -> the bound nearest zero; clamped to 1e8 and rounded; SOS members 0.
TEST_F(HeurMipStart, LockPointRules) {
  mipdef d;
  d.addcol(0, 1, 4, 'I');     // 0: +1 in '<'                    -> 1
  d.addcol(0, 1, 4, 'I');     // 1: +1 in '>' (stored -1)         -> 4
  d.addcol(0, -3, -1, 'C');   // 2: in the equality              -> -1
  d.addcol(0, 2, 6, 'C');     // 3: mixed signs                  -> 2
  d.addcol(0, -5, 1e9, 'C');  // 4: -1 in '<', upper clamped     -> 1e8
  d.addcol(0, -3, -1, 'I');   // 5: no entries (box [-3.6, -1.2] below) -> -1.2 rounded
  d.addcol(0, 0, 3, 'I');     // 6: SOS member                   -> 0
  d.addcol(0, 0, 3, 'I');     // 7: SOS member                   -> 0
  d.rows.push_back({{{0, 1.0}, {3, 1.0}, {4, -1.0}}, '<', 10.0});
  d.rows.push_back({{{1, 1.0}, {3, -1.0}}, '>', 0.0});
  d.rows.push_back({{{2, 1.0}, {6, 1.0}}, '=', 0.0});
  ZLVmodel *m = build(d);
  const int type = 1, beg = 0;
  const int members[2] = {6, 7};
  const double weights[2] = {1, 2};
  ASSERT_EQ(ZLVaddsos(m, 1, 2, &type, &beg, members, weights), 0);
  ASSERT_EQ(ZLVupdatemodel(m), 0);
  ASSERT_EQ(statrowmatrix(m), 0);
  // The bounds handed in, not the model's, are the box.
  std::vector<double> lo = d.lb, hi = d.ub;
  lo[5] = -3.6;
  hi[5] = -1.2;
  std::vector<double> x(8, -7.0);
  heurlockpoint(m, x.data(), lo.data(), hi.data(), &wc);
  EXPECT_EQ(x, (std::vector<double>{1, 4, -1, 2, 1e8, -1, 0, 0}));
  EXPECT_EQ(wc.work, 7.0 * 8);
  // Without a counter nothing is counted.
  heurlockpoint(m, x.data(), lo.data(), hi.data(), nullptr);
  EXPECT_EQ(wc.work, 7.0 * 8);
}

class HeurViolRepair : public HeurMipStart {
 protected:
  int repair(ZLVmodel *m, std::vector<double> &x, int32_t *viol) {
    const mdldata &md = *m->data;
    std::vector<double> ref = x;
    uint64_t rng = 5;
    return heurviolrepair(m, &rng, x.data(), ref.data(), md.vtype, md.lb, md.ub, 1e9, viol, &wc);
  }
};

// A violated row without entries ends the repair at once with the count it had.
TEST_F(HeurViolRepair, ViolatedEmptyRowStopsAtOnce) {
  mipdef d;
  d.addcol(1, 0, 5, 'I');
  d.addcol(1, 0, 5, 'I');
  d.rows.push_back({{}, '<', -1.0});
  d.rows.push_back({{{0, 1.0}, {1, 1.0}}, '>', 3.0});
  ZLVmodel *m = build(d);
  std::vector<double> x = {0, 0};
  int32_t viol = -1;
  ASSERT_EQ(repair(m, x, &viol), 0);
  EXPECT_EQ(viol, 2);
  EXPECT_EQ(x, (std::vector<double>{0, 0}));
}

// Integer columns move to whole targets inside their box, also from fractional values or with
// fractional bounds: 0.3 in [0, 1] with x >= 1 goes to 1, not 1.3; 0.4 in [0, 2.5] with
// x >= 2.2 goes to 2.5's integer part 2 and the row stays violated; -0.5 in [-1.5, 3] with
// x <= -1.2 goes to -1.
TEST_F(HeurViolRepair, IntegerTargetsStayInTheBox) {
  struct repaircase {
    double lo, hi, start;
    char sense;
    double rhs;
    double expect;
    int32_t viol;
  };
  const std::vector<repaircase> cases = {
      {0, 1, 0.3, '>', 1.0, 1, 0},
      {0, 2.5, 0.4, '>', 2.2, 2, 1},
      {-1.5, 3, -0.5, '<', -1.2, -1, 1},
      {0, 7, 2, '>', 4.5, 5, 0},
  };
  for (const repaircase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.lo << " " << c.hi << " " << c.start);
    mipdef d;
    d.addcol(0, c.lo, c.hi, 'I');
    d.rows.push_back({{{0, 1.0}}, c.sense, c.rhs});
    ZLVmodel *m = build(d);
    std::vector<double> x = {c.start};
    int32_t viol = -1;
    ASSERT_EQ(repair(m, x, &viol), 0);
    EXPECT_EQ(x[0], c.expect);
    EXPECT_EQ(viol, c.viol);
  }
}

// Seeded models from their lock points: the repaired point stays in its box and integral, and
// a reported count 0 means every row holds.
TEST_F(HeurViolRepair, SeededRepairsStayInTheBox) {
  int repaired = 0;
  for (unsigned seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    mipdef d = miptest::randommip(g, 14, 6, 3);
    for (size_t j = 0; j < d.obj.size(); j += 4) {
      d.vtype[j] = 'C';
      d.ub[j] = 2.5;
    }
    ZLVmodel *m = build(d);
    ASSERT_EQ(statrowmatrix(m), 0);
    const mdldata &md = *m->data;
    std::vector<double> x(d.obj.size());
    heurlockpoint(m, x.data(), md.lb, md.ub, &wc);
    int32_t viol = -1;
    ASSERT_EQ(repair(m, x, &viol), 0);
    for (size_t j = 0; j < x.size(); ++j) {
      EXPECT_GE(x[j], d.lb[j]);
      EXPECT_LE(x[j], d.ub[j]);
      if (d.vtype[j] != 'C') {
        EXPECT_EQ(x[j], std::round(x[j]));
      }
    }
    double intvio = 0.0;
    if (viol == 0) {
      ++repaired;
      EXPECT_LE(miptest::violation(m, x, &intvio), 1e-6);
    }
  }
  EXPECT_GT(repaired, 0);
}

// Seeded optimizations with the start heuristic on: the pooled points it found are feasible and
// the optimum is the enumerated one.
TEST_F(HeurMipStart, SeededOptimizationsKeepTheOptimum) {
  int logged = 0;
  for (unsigned seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 g(seed);
    const mipdef d = miptest::randommip(g, 8, 4, 2);
    ZLVmodel *m = withstarts(d, {});
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_PREPREHEUR", 1), 0);
    ASSERT_NO_FATAL_FAILURE(miptest::expectenumeratedanswer(m, d, miptest::feasiblepoints(d)));
    logged += found();
    ASSERT_NO_FATAL_FAILURE(expectpoolfeasible(m, d));
  }
  EXPECT_GT(logged, 0);
}

// The optimize path runs the heuristic only while the starts left the pool empty: a complete
// feasible start (objective 2 of optimum 1) keeps it off, so it logs nothing.
TEST_F(HeurMipStart, OptimizeRunsItOnlyWithAnEmptyPool) {
  const mipdef d = cover2();
  ZLVmodel *off = withstarts(d, {{1, 1}});
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(off), "ZELV_PAR_PREPREHEUR", 1), 0);
  ASSERT_EQ(ZLVoptimize(off), 0);
  EXPECT_EQ(found(), 0);
  miptest::expectoptimal(off, 1.0);
  ZLVmodel *on = withstarts(d, {});
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(on), "ZELV_PAR_PREPREHEUR", 1), 0);
  log.lines.clear();
  ASSERT_EQ(ZLVoptimize(on), 0);
  EXPECT_EQ(found(), 1);
  miptest::expectoptimal(on, 1.0);
}

}  // namespace
