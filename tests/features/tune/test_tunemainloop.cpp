// The tuning main loop: its bookkeeping of finished runs, and the loop seen through the tuning
// log (its start lines, the sets it runs and the way it ends).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../featuretest.h"
#include "features/tune/tunemainloop.h"
#include "features/tune/tunemetrics.h"
#include "features/tune/tunestate.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

TEST(TuneRunTotals, FailedRunsAddNoTimeAndGapsCountBelowHundredPercent) {
  tunemodelstats stats[2] = {};
  tunestate st{};
  st.nummodels = 2;
  st.modelstats = stats;
  const tunerun runs[4] = {
      {0, ZLV_OPTIMAL, 1.5, 0.0, 1.0, 1.0, 0},
      {0, ZLV_TIME_LIMIT, 2.0, 150.0, 1.0, 1.0, 0},
      // A failed run: its metrics keep the start values, run time and gap 1e100.
      {ZLV_ERROR_OUT_OF_MEMORY, 1, 1e100, 1e100, 1e100, -1e100, 0},
      {0, ZLV_OPTIMAL, 0.25, 4.0, 1.0, 1.0, 0}};
  tuneruntotals(&st, 0, &runs[0]);
  tuneruntotals(&st, 0, &runs[1]);
  tuneruntotals(&st, 1, &runs[2]);
  tuneruntotals(&st, 1, &runs[3]);
  EXPECT_EQ(st.totalruntime, 3.75);
  EXPECT_EQ(stats[0].runcount, 2);
  EXPECT_EQ(stats[0].runtimesum, 3.5);
  EXPECT_EQ(stats[0].gapcount, 1);
  EXPECT_EQ(stats[0].gapsum, 0.0);
  EXPECT_EQ(stats[1].runcount, 2);
  EXPECT_EQ(stats[1].runtimesum, 0.25);
  EXPECT_EQ(stats[1].gapcount, 1);
  EXPECT_EQ(stats[1].gapsum, 4.0);
}

}  // namespace
}  // namespace zelvon
