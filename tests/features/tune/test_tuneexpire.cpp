// The release of idle dynamic workers in distributed tuning: the expiry rule on its own, and
// its application to the worker slots of a hand-built tuning state at a chosen time.
#include <gtest/gtest.h>

#include <vector>

#include "../featuretest.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunemainloop.h"
#include "features/tune/tunestate.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

struct expirycase {
  double lifetime;
  double elapsed;
  int runs;
  int expired;
};

TEST(TuneWorkerExpired, LifetimeOverOrTooFewRunsForIt) {
  const expirycase cases[] = {
      // A permanent worker never goes.
      {2e9, 3e9, 0, 0},
      {2e9, 3e9, 1000, 0},
      // The lifetime is over.
      {50, 51, 0, 1},
      {50, 51, 100, 1},
      {100, 110, 1, 1},
      {100, 101, 1000, 1},
      // Lifetime above 60: 1.25 x 100 = 125 against e + e / j.
      {100, 90, 0, 1},    // no run yet: the time per run is unbounded
      {100, 90, 9, 0},    // 90 + 10 = 100
      {100, 70, 1, 1},    // 70 + 70 = 140
      {100, 90, 2, 1},    // 90 + 45 = 135
      {100, 90, 3, 0},    // 90 + 30 = 120
      {100, 100, 4, 0},   // 100 + 25 = 125, not below it
      // Lifetime not above 60: only the end of the lifetime counts.
      {50, 45, 0, 0},
      {50, 45, 1, 0},
      {50, 45, 1000, 0},
      {60, 59, 0, 0},
      {60, 60, 1, 0},
  };
  for (const expirycase &c : cases) {
    EXPECT_EQ(tuneworkerexpired(c.lifetime, c.elapsed, c.runs), c.expired)
        << "lifetime " << c.lifetime << ", elapsed " << c.elapsed << ", runs " << c.runs;
  }
}

// Seven worker slots, six of them in use, with TuneJobs 2 and the clock at 1000 s.
class TuneExpireWorkers : public test::featurefixture {
 protected:
  static constexpr double kNow = 1000.0;
  static constexpr int kSlots = 7;

  void SetUp() override {
    featurefixture::SetUp();
    ASSERT_EQ(ZLVsetintparam(env, "TuneJobs", 2), 0);
    st.nummodels = 1;
    st.numworkers = kSlots;
    st.workersinuse = kSlots - 1;
    st.workers = pointers;
    for (int k = 0; k < kSlots; ++k) {
      slots[k].index = k;
      slots[k].copies = &copies[k];
      pointers[k] = &slots[k];
    }
  }
  void TearDown() override {
    for (tuneworker &slot : slots) ZLVfreeenv(slot.env);
    featurefixture::TearDown();
  }

  // An active, idle slot with its own (unstarted) worker environment.
  void worker(int k, double started, double lifetime, int runs) {
    tuneworker &slot = slots[k];
    ASSERT_EQ(ZLVemptyenv(&slot.env), 0);
    slot.active = 1;
    slot.starttime = started;
    slot.lifetime = lifetime;
    slot.runs = runs;
  }

  tunestate st{};
  tuneworker slots[kSlots]{};
  tuneworker *pointers[kSlots]{};
  ZLVmodel *copies[kSlots]{};
  tunejob job{};
};

TEST_F(TuneExpireWorkers, OnlyIdleActiveDynamicSlotsInUseWhoseTimeIsOverGo) {
  worker(0, 0.0, 2e9, 0);      // permanent
  worker(1, 0.0, 10.0, 0);     // below TuneJobs: never looked at, whatever its lifetime
  worker(2, 0.0, 10.0, 0);     // lifetime over but running a job
  slots[2].job = &job;
  slots[3].starttime = 0.0;    // inactive, without an environment
  slots[3].lifetime = 10.0;
  worker(4, 0.0, 10.0, 3);     // lifetime over: goes
  worker(5, 900.0, 200.0, 0);  // 100 s of 200: no run yet, 1.25 x 200 < 100 + unbounded: goes
  worker(6, 0.0, 10.0, 0);     // expired, but beyond the slots in use
  ZLVenv *before[kSlots];
  for (int k = 0; k < kSlots; ++k) before[k] = slots[k].env;

  tuneexpireworkers(env, &st, kNow);

  const int released[kSlots] = {0, 0, 0, 0, 1, 1, 0};
  for (int k = 0; k < kSlots; ++k) {
    SCOPED_TRACE(k);
    if (released[k] != 0) {
      EXPECT_EQ(slots[k].active, 0);
      EXPECT_EQ(slots[k].env, nullptr);
    } else {
      EXPECT_EQ(slots[k].active, k == 3 ? 0 : 1);
      EXPECT_EQ(slots[k].env, before[k]);
    }
    EXPECT_EQ(slots[k].copies, &copies[k]);
  }
  EXPECT_EQ(slots[2].job, &job);
}

TEST_F(TuneExpireWorkers, AWorkerWithEnoughRunsForItsTimeStays) {
  // 100 s of 200 after 4 runs: 100 + 25 < 250, and its lifetime is not over.
  worker(2, 900.0, 200.0, 4);
  // 100 s of 80 after many runs: the lifetime is over.
  worker(3, 900.0, 80.0, 1000);
  tuneexpireworkers(env, &st, kNow);
  EXPECT_EQ(slots[2].active, 1);
  EXPECT_NE(slots[2].env, nullptr);
  EXPECT_EQ(slots[3].active, 0);
  EXPECT_EQ(slots[3].env, nullptr);
}

}  // namespace
}  // namespace zelvon
