// The stall rule of the automatic root cut loop: the pass at which a trajectory of root bounds
// and LP sizes ends the loop. A bound that creeps up by small steps, or an LP that grows faster
// than the bound moves, must end the loop within a few passes; a bound that keeps moving well
// must not.
#include <gtest/gtest.h>

#include <cmath>

#include "mip/branch/branch.h"
#include "mip/search/miproot.h"
#include "mip/symmetry/symmetry.h"

namespace {

using zelvon::cutpassinfo;
using zelvon::cutstall;

struct trajectory {
  const char *name;
  double first;      // first root LP bound
  double step;       // bound gain of every pass
  double decay;      // the gain shrinks by this factor per pass
  double rowgrowth;  // cut rows added per pass, as a share of the model's rows
  int cutgain;
  int restarts;
  int endsby;    // the loop must end at this pass at the latest (0: never within 100)
  int endsfrom;  // and not before this pass
  double modelrows = 5000.0;
};

// Runs the rule over the trajectory; returns the pass that ends the loop, 0 when none of 100
// passes does.
int endpass(const trajectory &t) {
  const double modelrows = t.modelrows;
  const double modelnz = 80.0 * modelrows;
  cutstall st;
  double obj = t.first;
  double step = t.step;
  for (int pass = 1; pass <= 100; ++pass) {
    const double prev = obj;
    obj += step;
    step *= t.decay;
    const double cutrows = t.rowgrowth * modelrows * pass;
    const double growth = zelvon::miprootgrowth(modelnz, modelrows, cutrows * 80.0, cutrows);
    const cutpassinfo in{pass, obj, prev, t.first, growth, modelrows + cutrows, t.cutgain, t.restarts};
    if (zelvon::miprootstalls(&st, in)) return pass;
  }
  return 0;
}

TEST(RootCutLoop, StallRuleEndsCreepingBounds) {
  const trajectory cases[] = {
      // No gain at all, no LP growth: after the two minimum passes, five passes in a row.
      {"flat bound", -2900.0, 0.0, 1.0, 0.0, 0, 0, 6, 6},
      // Gains far below the bound's size end the loop the same way.
      {"creeping bound", -2900.0, 1e-4, 1.0, 0.0, 0, 0, 6, 6},
      // A steady gain that the small LP pays for keeps the loop going.
      {"steady gain, small LP", -2900.0, 0.3, 1.0, 0.0, 0, 0, 0, 0},
      // The same gain with an LP that grows by a quarter of the rows per pass: the growing LP
      // must pay more for its passes, and its size itself ends the loop early.
      {"steady gain, growing LP", -2900.0, 0.3, 1.0, 0.25, 0, 0, 12, 8},
      // Gains that fade away geometrically.
      {"fading gain", -100.0, 5.0, 0.5, 0.0, 0, 0, 16, 8},
      // After a quick solve whose cuts moved the bound, any positive gain counts.
      {"creeping bound after cut gain", -2900.0, 1e-4, 1.0, 0.0, 1, 0, 0, 0},
      {"flat bound after cut gain", -2900.0, 0.0, 1.0, 0.0, 1, 0, 6, 6},
      // After a tree restart the loop waits longer.
      {"flat bound after a restart", -2900.0, 0.0, 1.0, 0.0, 0, 1, 12, 7},
      // A small model (12 rows, 80 entries each) whose LP grows by 3 cut rows a pass follows
      // the same rule: g = 0.1224 p + 0.0268 p at pass p. A steady gain of 0.3 stays progress
      // while 0.3 > 0.3 p x 0.01 x (g + 0.1), up to pass 25; pass 26 ends the loop at once
      // (one stall weighs 2 + 1 + 10 g > 5).
      {"steady gain, small model's growing LP", -2900.0, 0.3, 1.0, 0.25, 0, 0, 26, 26, 12.0},
      // A gain of 0.2 first fails the share of the bound's size: 2896.6 x 2e-5 x (g + 0.1) =
      // 0.2046 > 0.2 at pass 23.
      {"creeping bound, small model", -2900.0, 0.2, 1.0, 0.25, 0, 0, 23, 23, 12.0},
      // Halving gains from 400: at pass 7 the gain 6.25 is below 793.75 x 0.01 x (1.0446 + 0.1).
      {"fading gain, small model", 39000.0, 400.0, 0.5, 0.25, 0, 0, 7, 7, 12.0},
  };
  for (const trajectory &t : cases) {
    SCOPED_TRACE(t.name);
    const int end = endpass(t);
    if (t.endsby == 0) {
      EXPECT_EQ(end, 0);
    } else {
      EXPECT_GT(end, 0);
      EXPECT_LE(end, t.endsby);
      EXPECT_GE(end, t.endsfrom);
    }
  }
}

// Cuts taken out of the LP (it lost more than a tenth of its rows) are no stall: the smaller LP
// is measured afresh.
TEST(RootCutLoop, StallRuleMeasuresAShrunkLpAfresh) {
  cutstall st;
  double rows = 9000.0;
  int ended = 0;
  for (int pass = 1; pass <= 40 && ended == 0; ++pass) {
    rows *= 0.85;
    const cutpassinfo in{pass, -10.0, -10.0, -10.0, 0.0, rows, 0, 0};
    if (zelvon::miprootstalls(&st, in)) ended = pass;
  }
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(st.count, 0);
}

// A loop without progress from the first pass still runs the minimum passes
// (ZELV_PAR_MINROOTCUTPASSES + 1) before the stall count may end it: five passes without
// progress end it, and from pass 10 on each such pass weighs twice, from pass 20 three times.
TEST(RootCutLoop, StallRuleRunsTheMinimumPasses) {
  struct minimum {
    int32_t passes;
    int endsat;
  };
  for (const minimum m : {minimum{2, 6}, minimum{6, 10}, minimum{21, 22}}) {
    cutstall st;
    st.refrows = 9000.0;
    int ended = 0;
    for (int pass = 1; pass <= 100 && ended == 0; ++pass) {
      cutpassinfo in{pass, -10.0, -10.0, -10.0, 0.0, 9000.0, 0, 0};
      in.minpasses = m.passes;
      if (zelvon::miprootstalls(&st, in)) ended = pass;
    }
    EXPECT_EQ(ended, m.endsat) << "minimum " << m.passes;
  }
}

}  // namespace

// Pseudocost sharing over symmetry orbits: a hand-made record with the orbits {0, 2, 4} and
// {1, 3} (column 5 alone) and hand-set pseudocosts. Every member of an orbit must end with the
// count and sum of the member whose average is largest (the first in orbit order on a tie,
// members without an observation left out), in each direction on its own; without generators
// nothing moves.
namespace {

struct pcshare {
  const char *name;
  int32_t ngens;
  int32_t cnt[2][6];
  double sum[2][6];
  int32_t wantcnt[2][6];
  double wantsum[2][6];
};

}  // namespace

TEST(RootPseudocostShare, OrbitTakesTheBestMember) {
  const pcshare cases[] = {
      {"largest average wins; a prior without count is overwritten",
       1,
       {{2, 1, 0, 0, 3, 4}, {1, 0, 2, 0, 0, 1}},
       {{4.0, 7.0, 100.0, 0.0, 9.0, 8.0}, {2.0, 5.0, 4.0, 6.0, 50.0, 3.0}},
       // Down: orbit {0,2,4} takes column 4 (average 3 over 2); {1,3} takes column 1. Up: the
       // tie between columns 0 and 2 (average 2) goes to column 0, the first in orbit order;
       // {1,3} has no observation and keeps its priors; column 5 alone stays.
       {{3, 1, 3, 1, 3, 4}, {1, 0, 1, 0, 1, 1}},
       {{9.0, 7.0, 9.0, 7.0, 9.0, 8.0}, {2.0, 5.0, 2.0, 6.0, 2.0, 3.0}}},
      {"tie goes to the first member in orbit order, not the lowest count",
       1,
       {{0, 0, 4, 0, 2, 0}, {0, 0, 0, 0, 0, 0}},
       {{0.0, 0.0, 8.0, 0.0, 4.0, 0.0}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
       {{4, 0, 4, 0, 4, 0}, {0, 0, 0, 0, 0, 0}},
       {{8.0, 0.0, 8.0, 0.0, 8.0, 0.0}, {0.0, 0.0, 0.0, 0.0, 0.0, 0.0}}},
      {"no generators: unchanged",
       0,
       {{2, 1, 0, 0, 3, 4}, {1, 0, 2, 0, 0, 1}},
       {{4.0, 7.0, 100.0, 0.0, 9.0, 8.0}, {2.0, 5.0, 4.0, 6.0, 50.0, 3.0}},
       {{2, 1, 0, 0, 3, 4}, {1, 0, 2, 0, 0, 1}},
       {{4.0, 7.0, 100.0, 0.0, 9.0, 8.0}, {2.0, 5.0, 4.0, 6.0, 50.0, 3.0}}},
  };
  int32_t orbitorder[6] = {0, 2, 4, 1, 3, 5};
  int32_t orbitstart[6] = {0, 3, 0, 3, 0, 5};
  int32_t orbit[6] = {0, 1, 0, 1, 0, 5};
  for (const pcshare &c : cases) {
    SCOPED_TRACE(c.name);
    zelvon::symrec rec{};
    rec.n = 6;
    rec.ngens = c.ngens;
    rec.orbit = orbit;
    rec.norbits = 2;
    rec.orbitstart = orbitstart;
    rec.orbitorder = orbitorder;
    int32_t cnt[2][6];
    double sum[2][6];
    zelvon::brpctable table{};
    table.n = 6;
    table.ncols = 6;
    for (int d = 0; d < 2; ++d) {
      for (int j = 0; j < 6; ++j) {
        cnt[d][j] = c.cnt[d][j];
        sum[d][j] = c.sum[d][j];
      }
      table.cnt[d] = cnt[d];
      table.sum[d] = sum[d];
    }
    zelvon::mipsympcshare(&rec, &table);
    for (int d = 0; d < 2; ++d) {
      for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(cnt[d][j], c.wantcnt[d][j]) << "direction " << d << " column " << j;
        EXPECT_DOUBLE_EQ(sum[d][j], c.wantsum[d][j]) << "direction " << d << " column " << j;
      }
    }
  }
  // No record at all leaves the table alone.
  int32_t cnt[2][6] = {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}};
  double sum[2][6] = {{1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1}};
  zelvon::brpctable table{};
  table.n = 6;
  table.ncols = 6;
  table.cnt[0] = cnt[0];
  table.cnt[1] = cnt[1];
  table.sum[0] = sum[0];
  table.sum[1] = sum[1];
  zelvon::mipsympcshare(nullptr, &table);
  EXPECT_EQ(cnt[0][2], 3);
  EXPECT_EQ(sum[1][0], 6.0);
}
