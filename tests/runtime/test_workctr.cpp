// Work counters, phase factors, stopwatches, status names and the limit check.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "barrier/pdhg.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "testenv.h"

namespace zelvon::test {
namespace {

// Codes 0 to 19 have their own names. The last three rows show that a code past the table, a
// negative one and an error code all fall back to the same text.
TEST(StatusNameTest, Table) {
  const struct {
    int code;
    const char *name;
  } cases[] = {{0, "Unset"},
               {1, "Loaded"},
               {2, "Optimal"},
               {3, "Infeasible"},
               {4, "Infeasible or Unbounded"},
               {5, "Unbounded"},
               {6, "Cutoff"},
               {7, "Iteration Limit"},
               {8, "Node Limit"},
               {9, "Time Limit"},
               {10, "Solution Limit"},
               {11, "Interrupted"},
               {12, "Numeric"},
               {13, "Sub-Optimal"},
               {14, "In Progress"},
               {15, "User Objective Limit"},
               {16, "Work Limit"},
               {17, "Memory Limit"},
               {18, "First-order Optimal"},
               {19, "First-order Infeasible"},
               {20, "Internal"},
               {-1, "Internal"},
               {10001, "Internal"}};
  for (const auto &c : cases) {
    const char *name = nullptr;
    statusname(c.code, &name);
    EXPECT_STREQ(name, c.name) << c.code;
  }
}

TEST(WorkCtrTest, InitCopyAndMax) {
  workctr wc;
  workctrinit(&wc, 0);
  EXPECT_EQ(wc.work, 0);
  EXPECT_EQ(wc.rate, 1.0);
  EXPECT_EQ(wc.phasefactor, 1.0);
  EXPECT_EQ(wc.scale, 1.0);
  // An untimed counter carries -1 as its start time, while a timed one holds a positive clock
  // reading.
  EXPECT_EQ(wc.starttime, -1.0);
  workctr timed;
  workctrinit(&timed, 1);
  EXPECT_GT(timed.starttime, 0);
  wc.counters[3] = 4.5;
  wc.intcounters[2] = 7;
  workadd(&wc, 10);
  workctr copy;
  workctrcopy(&copy, &wc);
  EXPECT_EQ(copy.work, 10);
  EXPECT_EQ(copy.counters[3], 4.5);
  EXPECT_EQ(copy.intcounters[2], 7);
  // The maximum can raise the work but not lower it: 10 stays against 5 and becomes 50 against 50.
  workctrmax(&copy, 5);
  EXPECT_EQ(copy.work, 10);
  workctrmax(&copy, 50);
  EXPECT_EQ(copy.work, 50);
}

// The rate is the product of scale and phase factor. Push saves the previous phase and factor in
// the caller's variables, and pop puts them back without undoing a scale change made in between.
// Here 2 * 1.5 = 3, then 4 * 1.5 = 6, and after the pop 4 * 1 = 4.
TEST(WorkCtrTest, ScaleAndPhaseFactorMakeTheRate) {
  workctr wc;
  workctrinit(&wc, 0);
  double oldscale = 0;
  workscalerate(&wc, &oldscale, 2.0);
  EXPECT_EQ(oldscale, 1.0);
  EXPECT_EQ(workrate(&wc), 2.0);
  // WORK_NOFACTOR passed as a scale means leave the scale as it is.
  worksetscale(&wc, WORK_NOFACTOR);
  EXPECT_EQ(wc.scale, 2.0);
  int32_t savedkind = 0;
  double savedfactor = 0;
  workphasepush(&wc, WORK_SIMPLEXEXT, &savedkind, &savedfactor, 1.5);
  EXPECT_EQ(wc.phaseid, WORK_SIMPLEXEXT);
  EXPECT_EQ(workrate(&wc), 3.0);
  worksetscale(&wc, 4.0);
  EXPECT_EQ(workrate(&wc), 6.0);
  workphasepop(&wc, &savedkind, &savedfactor);
  EXPECT_EQ(wc.phaseid, 0);
  EXPECT_EQ(workrate(&wc), 4.0);
  // Pop marks the save as used, which is what makes a repeated pop with the same variables
  // harmless.
  EXPECT_EQ(savedkind, -1);
  EXPECT_EQ(savedfactor, WORK_NOFACTOR);
  // A second pop with the same save restores nothing.
  int32_t otherkind = 0;
  double otherfactor = 0;
  workphasepush(&wc, WORK_BARRIER, &otherkind, &otherfactor, 0.5);
  workphasepop(&wc, &savedkind, &savedfactor);
  EXPECT_EQ(wc.phaseid, WORK_BARRIER);
  // The barrier phase is still in force, so the rate is 4 * 0.5.
  EXPECT_EQ(workrate(&wc), 2.0);
}

class FactorTest : public ::testing::Test {
 protected:
  void SetUp() override { env = maketestenv(); }
  void TearDown() override { freetestenv(env); }
  ZLVenv *env = nullptr;
};

// The factor blends lo and hi with the weights 2 - s and s - 1, which add up to one: s = 1 gives
// lo and s = 2 gives hi. Small models stay at lo and large ones at hi. For WORK_PRESOLVE at s =
// 1.414 the result is about 1.5 * 0.414 + 0.8 * 0.586 = 1.09.
TEST_F(FactorTest, AlgorithmFactorsAtBothEndsOfTheSizeScale) {
  const struct {
    int32_t kind;
    double lo, hi;
  } cases[] = {{WORK_SIMPLEXEXT, 1.2000000000000002, 2.25},
               {WORK_BARRIER, 0.6000000000000001, 1.125},
               {WORK_PRESOLVE, 0.8, 1.5},
               {WORK_SIMPLEX, 0.8, 1.5},
               {WORK_MIP, 0.8, 1.5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.kind);
    EXPECT_DOUBLE_EQ(workalgfactor(env, c.kind, 10, 10, 10), c.lo);
    EXPECT_DOUBLE_EQ(workalgfactor(env, c.kind, 0, 0, 100000), c.lo);
    EXPECT_DOUBLE_EQ(workalgfactor(env, c.kind, 0, 0, 100000000), c.hi);
    EXPECT_DOUBLE_EQ(workalgfactor(env, c.kind, 1000000, 1000000, 1000000000), c.hi);
    // e = 10^6: s = sqrt(2).
    double s = std::sqrt(2.0);
    EXPECT_DOUBLE_EQ(workalgfactor(env, c.kind, 100000, 80000, 0), c.hi * (s - 1) + c.lo * (2 - s));
  }
  EXPECT_EQ(workalgfactor(env, WORK_PDHGDEVICE, 1, 1, 1), 0.8);
  EXPECT_EQ(workalgfactor(env, WORK_SCALED, 1, 1, 1), 0.8 * 0.350507);
}

TEST_F(FactorTest, PhasePushTakesTheFactorOfTheModelSize) {
  mdldata data{};
  data.numvars = 10;
  data.numconstrs = 10;
  data.numnzs = 100000000;
  workctr wc;
  workctrinit(&wc, 0);
  int32_t kind = 0;
  double factor = 0;
  workphasepushalg(env, &wc, WORK_SIMPLEXEXT, &data, &kind, &factor);
  EXPECT_EQ(wc.phaseid, WORK_SIMPLEXEXT);
  // The 100000000 nonzeros put the model at the upper end, so the pushed factor is the hi value of
  // this kind. The saved factor is the 1.0 that was in force before.
  EXPECT_DOUBLE_EQ(workrate(&wc), 2.25);
  EXPECT_EQ(factor, 1.0);
}

// A positive scale parameter replaces the computed factor whatever the size, and 0 selects the
// formula. The formula has two branches: below a base size the factor falls as the size grows, and
// for large sizes it rises with the size.
TEST_F(FactorTest, PdhgWorkFactor) {
  double out = 0;
  env->par[P_ZELV_PAR_PDHGWORKSCALE].d = 2.5;
  pdhgworkfactor(env, 1000, &out);
  EXPECT_EQ(out, 2.5);
  EXPECT_EQ(workalgfactor(env, WORK_PDHG, 1, 1, 1000), 2.5);
  env->par[P_ZELV_PAR_PDHGWORKSCALE].d = 0;
  // At most 8 threads: s = 1, so base = c.
  pdhgworkfactor(env, 1000, &out);
  EXPECT_DOUBLE_EQ(out, 0.1359 * std::pow(3840 / 1000.0, 0.184));
  pdhgworkfactor(env, 0, &out);
  // Size 0 is treated as 1, which avoids a division by zero.
  EXPECT_DOUBLE_EQ(out, 0.1359 * std::pow(3840.0, 0.184));
  pdhgworkfactor(env, 1000000, &out);
  EXPECT_DOUBLE_EQ(out, 0.2904 * std::pow(1000000 / 397600.0, 0.2943));
  // 16 threads: s = 2.
  env->par[P_Threads].i = 16;
  pdhgworkfactor(env, 1000, &out);
  // Doubling s lowers the base from 3840 to about 3107, while the leading coefficient grows by
  // 2^0.4677, about 1.38.
  double base = 3840 * std::pow(2.0, -0.3055);
  EXPECT_DOUBLE_EQ(out, 0.1359 * std::pow(2.0, 0.4677) * std::pow(base / 1000, 0.184));
}

// Starting stores the accumulated work plus one minus the current reading, and stopping adds the
// reading at that time. In the third interval 2 + 1 - 10 = -7 is stored, and a reading of 25 turns
// it into 18. The work of a running watch is therefore not meaningful until a reading is added.
TEST(StopwatchTest, EachIntervalAddsItsLengthPlusOne) {
  stopwatch s;
  double r = 10;
  swstart(&s, &r, 0);
  EXPECT_EQ(swrunning(&s), 1);
  swstopat(&s, &r);
  EXPECT_EQ(s.work, 1);
  swresume(&s, &r);
  swstopat(&s, &r);
  EXPECT_EQ(s.work, 2);
  swresume(&s, &r);
  r = 25;
  // Reading the work of a running watch does not stop it, so the later stop arrives at the same
  // 18.
  EXPECT_EQ(swwork(&s, &r), 2 + 1 + 15);
  workctr wc;
  workctrinit(&wc, 0);
  wc.work = 25;
  swstop(&s, &wc);
  EXPECT_EQ(s.work, 18);
  swstop(&s, &wc);  // not running: no change
  EXPECT_EQ(s.work, 18);
}

// A push stops the watch on top before starting the new one, and a pop resumes the one below.
// Watch a collects 10 + 1 up to the push of b and 10 + 1 after b is popped, 22 in all, while b
// gets 20 + 1.
TEST(StopwatchTest, NestingRunsOnlyTheTop) {
  stopwatch a, b, c;
  swinit(&a, 0);
  swinit(&b, 0);
  swinit(&c, 0);
  stopwatch *stack[2] = {};
  int depth = 0;
  double r = 0;
  swpush(&a, stack, &depth, 2, &r);
  r = 10;
  swpush(&b, stack, &depth, 2, &r);
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(a.running, 0);
  EXPECT_EQ(b.running, 1);
  EXPECT_EQ(a.work, 11);
  swpush(&c, stack, &depth, 2, &r);  // full: ignored
  EXPECT_EQ(depth, 2);
  EXPECT_EQ(c.running, 0);
  r = 30;
  swpop(stack, &depth, &r);
  EXPECT_EQ(b.work, 21);
  EXPECT_EQ(a.running, 1);
  r = 40;
  swpop(stack, &depth, &r);
  EXPECT_EQ(a.work, 22);
  EXPECT_EQ(depth, 0);
  // Popping an empty stack leaves the depth at 0.
  swpop(stack, &depth, &r);
  EXPECT_EQ(depth, 0);
}

TEST(StopwatchTest, AddsSnapshotsAndCopies) {
  stopwatch s, other;
  swinit(&s, 0);
  swinit(&other, 0);
  swaddtime(&s, 5, 10);
  EXPECT_EQ(s.work, 10);
  EXPECT_EQ(s.seconds, 0);  // untimed: seconds untouched
  swaddtime(&s, 0, -4);
  // A negative amount ends one above the plain sum: 10 - 4 gives 7 here, not 6.
  EXPECT_EQ(s.work, 7);
  workctr wc;
  workctrinit(&wc, 0);
  double r = 100;
  swresume(&other, &r);  // work 1 - 100
  wc.work = 150;
  swaddfrom(&s, &other, &wc);
  // The source is still running with -99 stored, so its snapshot at 150 is 51. Adding it to 7
  // gives 58, and the source keeps running.
  EXPECT_EQ(other.worksnap, 51);
  EXPECT_EQ(s.work, 58);
  EXPECT_EQ(swsnapshot(&other, &wc), 0);
  EXPECT_EQ(other.worksnap, 51);
  stopwatch ahead{}, behind{};
  ahead.work = 5;
  ahead.seconds = 1;
  behind.work = 3;
  behind.seconds = 4;
  // The differences are clipped at zero separately per field: 5 - 3 counts in full, while 1 - 4
  // adds nothing.
  swaddpositive(&s, &ahead, &behind);  // work +2, seconds +0
  EXPECT_EQ(s.work, 60);
  EXPECT_EQ(s.seconds, 0);
  stopwatch copy;
  swcopy(&copy, &s);
  EXPECT_EQ(copy.work, 60);
}

// Without a limit the fraction is 0. A negative limit counts as used up from the start, and a
// positive one is reached as soon as the work equals it.
TEST(StopwatchTest, LimitFraction) {
  stopwatch s;
  swinit(&s, 0);
  double r = 0;
  EXPECT_EQ(swhaslimit(&s), 0);
  EXPECT_EQ(swfraction(&s, &r), 0);
  swsetlimit(&s, -1);
  EXPECT_EQ(swfraction(&s, &r), 1);
  EXPECT_EQ(swlimitreached(&s, &r), 1);
  swsetlimit(&s, 100);
  swset(&s, 0, 50);
  EXPECT_EQ(swfraction(&s, &r), 0.5);
  EXPECT_EQ(swlimitreached(&s, &r), 0);
  swset(&s, 0, 100);
  EXPECT_EQ(swlimitreached(&s, &r), 1);
}

// The seconds are cached together with the work at which they were read. At work 2 the cached 5 is
// returned although 7 is set, and 10000000 ticks after the first reading the value is refreshed.
// Resetting drops the cache, so the 9 is seen with no further work.
TEST(StopwatchTest, LazySecondsReadEveryTenMillionTicks) {
  stopwatch s;
  swinit(&s, 1);
  double r = 0;
  swset(&s, 5, 1);
  EXPECT_EQ(swsecondslazy(&s, &r), 5);
  swset(&s, 7, 2);
  EXPECT_EQ(swsecondslazy(&s, &r), 5);
  swset(&s, 7, 1 + 1e7);
  EXPECT_EQ(swsecondslazy(&s, &r), 7);
  swset(&s, 9, 1 + 1e7);
  swresetlazy(&s);
  EXPECT_EQ(swsecondslazy(&s, &r), 9);
}

class LimitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    env = maketestenv(true);
    workctrinit(&wc, 1);
    // One work unit is 1e9 ticks, so this counter stands at 5 units, past the work limit of 1 that
    // the tests set.
    wc.work = 5e9;
  }
  void TearDown() override {
    // The block goes back through the environment that allocated it, so this must precede freeing
    // the environment.
    envfree(env, held);
    freetestenv(env);
  }
  ZLVenv *env = nullptr;
  workctr wc{};
  void *held = nullptr;
};

// The bits follow the order in which the limit check looks at the conditions. Neighbours that give
// the same status, such as SHARED, OWN and LISTED, can't be told apart by the result.
enum condition : unsigned {
  MEMFLAG = 1,
  SHARED = 2,
  OWN = 4,
  LISTED = 8,
  VTIME = 16,
  DEADLINE = 32,
  WORK = 64,
  TIME = 128,
  SOFTMEM = 256,
};

TEST_F(LimitTest, FirstConditionInOrderDecides) {
  // Each row mixes a deciding condition with later ones, which shows that the earliest wins. In
  // the row with WORK, TIME and SOFTMEM the work limit is reported though all three hold.
  const struct {
    unsigned conditions;
    int status;
  } cases[] = {
      {0, 0},
      {~0u, ZLV_MEM_LIMIT},
      {~0u & ~MEMFLAG, ZLV_INTERRUPTED},
      {OWN | VTIME | WORK | TIME | SOFTMEM, ZLV_INTERRUPTED},
      {LISTED | DEADLINE | SOFTMEM, ZLV_INTERRUPTED},
      {VTIME | DEADLINE | WORK | TIME | SOFTMEM, ZLV_TIME_LIMIT},
      {DEADLINE | WORK | SOFTMEM, ZLV_TIME_LIMIT},
      {WORK | TIME | SOFTMEM, ZLV_WORK_LIMIT},
      {TIME | SOFTMEM, ZLV_TIME_LIMIT},
      {SOFTMEM, ZLV_MEM_LIMIT},
  };
  // With memory counting on, these bytes put the usage above the soft limit of 0 used by the
  // SOFTMEM rows.
  held = envmalloc(env, 100);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.conditions);
    int32_t shared = (c.conditions & SHARED) ? 1 : 0;
    int32_t listed = (c.conditions & LISTED) ? 1 : 0;
    int32_t unset = 0;
    double deadline = (c.conditions & DEADLINE) ? 1e9 : 1e100;
    termnode first{}, second{};
    env->memlimitflag = (c.conditions & MEMFLAG) ? 1 : 0;
    env->sharedterminatep = &shared;
    env->terminate = (c.conditions & OWN) ? 1 : 0;
    termflagpush(env, &first, &listed);
    // The second node holds a flag that is not raised, so LISTED is found just when the check
    // looks through the whole list.
    termflagpush(env, &second, &unset);
    env->par[P_ZELV_PAR_VTIMELIMIT].d = (c.conditions & VTIME) ? 1e9 : 1e100;
    env->workdeadline = &deadline;
    env->par[P_WorkLimit].d = (c.conditions & WORK) ? 1 : 1e100;
    env->par[P_TimeLimit].d = (c.conditions & TIME) ? 0 : 1e100;
    env->par[P_SoftMemLimit].d = (c.conditions & SOFTMEM) ? 0 : 1e100;
    // The work is the same in all rows, so without this the cached clock reading of an earlier row
    // would be used again.
    workclockreset(&wc);
    EXPECT_EQ(limitcheck(env, &wc), c.status);
    // Memory, work and time limits don't count as a termination request.
    EXPECT_EQ(termrequested(env), (c.conditions & (SHARED | OWN | LISTED)) ? 1 : 0);
    if (c.conditions == SOFTMEM) {
      // Reaching the soft limit also raises the flag, which the next row sets afresh at its start.
      EXPECT_EQ(env->memlimitflag, 1);
    }
    // The nodes, flags and deadline are locals of this iteration, so the environment must let go
    // of them before it ends.
    termflagpop(env);
    termflagpop(env);
    EXPECT_EQ(env->termlist, nullptr);
    env->sharedterminatep = nullptr;
    env->workdeadline = nullptr;
  }
}

// A counter without a start time has no elapsed time to compare, so even a limit of 0 is passed
// over. The work limit still applies.
TEST_F(LimitTest, UntimedCounterNeverReachesTheTimeLimit) {
  workctr untimed;
  workctrinit(&untimed, 0);
  untimed.work = 5e9;
  env->par[P_TimeLimit].d = 0;
  EXPECT_EQ(limitcheck(env, &untimed), 0);
  env->par[P_WorkLimit].d = 1;
  EXPECT_EQ(limitcheck(env, &untimed), ZLV_WORK_LIMIT);
}

TEST_F(LimitTest, ClockIsReadAtWorkIntervals) {
  env->par[P_TimeLimit].d = 1e6;
  EXPECT_EQ(limitcheck(env, &wc), 0);
  EXPECT_EQ(wc.clockwork, 5e9);
  double first = wc.clockelapsed;
  EXPECT_GE(first, 0);
  wc.work += 0.05e9;  // less than 0.1 work units: the cached reading stays
  EXPECT_EQ(limitcheck(env, &wc), 0);
  EXPECT_EQ(wc.clockwork, 5e9);
  wc.work += 0.05e9;
  EXPECT_EQ(limitcheck(env, &wc), 0);
  // The second step brings the distance from the cached reading to 0.1e9, which is enough for a
  // new one.
  EXPECT_EQ(wc.clockwork, 5.1e9);
  workclockreset(&wc);
  EXPECT_EQ(wc.clockwork, 0);
}

// The clamp sets the limit to current work plus allowance when that is lower: 100 + 50 = 150.
// Later 1000 + 50 is higher, so 150 stays.
TEST_F(LimitTest, VirtualTimeLimitClamp) {
  workctr c;
  workctrinit(&c, 0);
  c.work = 100;
  vtimelimitclamp(env, &c, 50);
  EXPECT_EQ(env->par[P_ZELV_PAR_VTIMELIMIT].d, 150);
  c.work = 1000;
  vtimelimitclamp(env, &c, 50);
  EXPECT_EQ(env->par[P_ZELV_PAR_VTIMELIMIT].d, 150);
}

TEST(WallTimeTest, SecondsSinceTheEpoch) {
  EXPECT_GT(walltime(), 1.6e9);  // after 2020
}

}  // namespace
}  // namespace zelvon::test
