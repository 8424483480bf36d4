// Candidate parameter sets: the set primitives on a small list, and the generator's sequences
// from a fixed seed checked against its rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/params/partable.h"
#include "features/tune/tunegen.h"
#include "features/tune/tuneparams.h"
#include "env/envlife/envrec.h"
#include "features/tune/tunestate.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

class TuneSetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    ASSERT_EQ(tuneparamlistbuild(env, &list), 0);
    ASSERT_EQ(tuneimplbuild(env, list), 0);
  }
  void TearDown() override {
    for (tuneparamset *&s : sets) tunesetfree(env, &s);
    tuneparamlistfree(env, &list);
    ZLVfreeenv(env);
  }
  tuneparamset *newset(int nruns = 1) {
    tuneparamset *s = nullptr;
    EXPECT_EQ(tunesetnew(env, &s, list, nruns), 0);
    sets.push_back(s);
    return s;
  }
  int pos(const char *name) {
    int k = tuneparamfind(list, name);
    EXPECT_GE(k, 0) << name;
    return k;
  }
  void setvalue(tuneparamset *s, const char *name, double value) {
    const int k = pos(name);
    tunesetvalue(s, k, value, list->entries[k].base);
  }

  ZLVenv *env = nullptr;
  tuneparamlist *list = nullptr;
  std::vector<tuneparamset *> sets;
};

TEST_F(TuneSetTest, NewSetHoldsTheBaseValues) {
  tuneparamset *s = newset(6);
  EXPECT_EQ(s->index, -1);
  EXPECT_EQ(s->nruns, 6);
  EXPECT_EQ(s->numchanged, 0);
  for (int k = 0; k < list->count; ++k) EXPECT_EQ(s->values[k], list->entries[k].base);
  for (double score : s->scores) EXPECT_EQ(score, 1e101);
  for (int c : s->counters) EXPECT_EQ(c, 0);
  EXPECT_EQ(s->totalruntime, 0);
  for (int r = 0; r < 6; ++r) {
    EXPECT_EQ(s->runs[r], nullptr);
    EXPECT_EQ(s->logs[r], nullptr);
  }
  tunesetdiscard(s);
  for (double score : s->scores) EXPECT_EQ(score, 1e100);
}

// The hash of a three-entry list, by hand: sum of (i + 1) / (i + 0.1 + value_i - lower_i).
TEST_F(TuneSetTest, HashByHand) {
  tuneparamlist small{};
  tuneparam entries[3]{};
  entries[0].lower = -1;
  entries[1].lower = 0;
  entries[2].lower = -1;
  small.entries = entries;
  small.count = 3;
  double values[3] = {-1, 2, 5};
  tuneparamset s{};
  s.values = values;
  const double want = 1 / 0.1 + 2 / 3.1 + 3 / 8.1;
  EXPECT_DOUBLE_EQ(tunesethash(&s, &small), want);
  values[1] = 1;
  EXPECT_DOUBLE_EQ(tunesethash(&s, &small), 1 / 0.1 + 2 / 2.1 + 3 / 8.1);
}

TEST_F(TuneSetTest, ChangedCountFollowsEveryValue) {
  tuneparamset *s = newset();
  setvalue(s, "Method", 2);
  setvalue(s, "Presolve", 0);
  EXPECT_EQ(s->numchanged, 2);
  setvalue(s, "Method", 1);  // changed to changed
  EXPECT_EQ(s->numchanged, 2);
  setvalue(s, "Method", -1);  // back to the base
  EXPECT_EQ(s->numchanged, 1);
  EXPECT_EQ(tunesetcountchanged(s, list), 1);

  // Entries fixed by the user (weight -1) do not count.
  setvalue(s, "Cuts", 2);
  EXPECT_EQ(tunesetcountchanged(s, list), 2);
  list->entries[pos("Cuts")].weight = -1;
  EXPECT_EQ(tunesetcountchanged(s, list), 1);

  EXPECT_EQ(tunesetnthchanged(s, list->entries, list->count, 0), pos("Presolve"));
  EXPECT_EQ(tunesetnthchanged(s, list->entries, list->count, 1), list->count);
  list->entries[pos("Cuts")].weight = 80;
  EXPECT_EQ(tunesetnthchanged(s, list->entries, list->count, 1), pos("Cuts"));
}

TEST_F(TuneSetTest, RandomChangedIsUniformOverTheChangedEntries) {
  tuneparamset *s = newset();
  EXPECT_EQ(tunesetrandomchanged(s, list, nullptr), -1);
  setvalue(s, "Presolve", 0);
  setvalue(s, "Method", 2);
  setvalue(s, "MIPFocus", 1);
  uint64_t rng = 99;
  std::vector<int> hits(list->count, 0);
  for (int d = 0; d < 3000; ++d) hits[tunesetrandomchanged(s, list, &rng)] += 1;
  for (const char *name : {"Presolve", "Method", "MIPFocus"}) {
    EXPECT_NEAR(hits[pos(name)], 1000, 5 * std::sqrt(1000.0)) << name;
  }
}

TEST_F(TuneSetTest, CopyTakesValuesCountAndHash) {
  tuneparamset *a = newset();
  tuneparamset *b = newset();
  setvalue(a, "Method", 2);
  a->hash = tunesethash(a, list);
  tunesetcopy(a, b, list->count);
  EXPECT_EQ(b->numchanged, 1);
  EXPECT_EQ(b->hash, a->hash);
  EXPECT_EQ(b->values[pos("Method")], 2);
  EXPECT_TRUE(tunesetequal(a, b, list->count));
  setvalue(b, "Method", 1);
  b->hash = tunesethash(b, list);
  EXPECT_FALSE(tunesetequal(a, b, list->count));
}

// Implications: Cuts 0 puts the nine cut entries back to -1; Presolve 0 sets Aggregate to 1.
TEST_F(TuneSetTest, ImplicationsSetTheImpliedValues) {
  tuneparamset *s = newset();
  setvalue(s, "Cuts", 0);
  setvalue(s, "CutPasses", 5);
  setvalue(s, "MIRCuts", 2);
  setvalue(s, "RLTCuts", 1);
  setvalue(s, "Presolve", 0);
  setvalue(s, "Aggregate", 2);
  setvalue(s, "PrePasses", 3);
  EXPECT_EQ(s->numchanged, 7);
  EXPECT_EQ(tunesetredundant(env, s, list), 1);
  tunesetapplyimpl(s, list);
  EXPECT_EQ(s->values[pos("CutPasses")], -1);
  EXPECT_EQ(s->values[pos("MIRCuts")], -1);
  EXPECT_EQ(s->values[pos("RLTCuts")], -1);
  EXPECT_EQ(s->values[pos("PrePasses")], -1);
  EXPECT_EQ(s->values[pos("Aggregate")], 1);  // the default, so no longer changed
  EXPECT_EQ(s->numchanged, 2);
  EXPECT_EQ(tunesetcountchanged(s, list), 2);
  EXPECT_EQ(tunesetredundant(env, s, list), 0);
}

// Presolve 0 with PrePasses 3 is redundant when PrePasses cannot be put back (it is not drawn),
// and so is any trigger value with a fixed implied entry at another value.
TEST_F(TuneSetTest, RedundantSettings) {
  struct redundantcase {
    std::vector<std::pair<const char *, double>> values;
    std::vector<std::pair<const char *, double>> weights;
    int redundant;
  };
  const std::vector<redundantcase> cases = {
      {{{"Presolve", 0}, {"PrePasses", 3}}, {}, 1},
      {{{"Presolve", 0}, {"PrePasses", 3}}, {{"PrePasses", 0}}, 1},
      {{{"Presolve", 0}, {"PrePasses", 3}}, {{"PrePasses", -1}}, 1},
      // Neither side may be drawn: the implication is not tested.
      {{{"Presolve", 0}, {"PrePasses", 3}}, {{"PrePasses", 0}, {"Presolve", -1}}, 0},
      {{{"Presolve", 1}, {"PrePasses", 3}}, {}, 0},
      {{{"Presolve", 0}, {"PrePasses", -1}}, {}, 0},
      {{{"Method", 6}, {"SimplexPricing", 2}}, {}, 1},
      {{{"Method", 0}, {"SimplexPricing", 2}}, {}, 0},  // Method 0 implies NormAdjust only
      {{{"Method", 0}, {"NormAdjust", 1}}, {}, 1},
      {{{"Heuristics", 0}, {"RINS", 500}}, {}, 1},
  };
  for (const redundantcase &c : cases) {
    tuneparamlistfree(env, &list);
    ASSERT_EQ(tuneparamlistbuild(env, &list), 0);
    ASSERT_EQ(tuneimplbuild(env, list), 0);
    for (const auto &[name, weight] : c.weights) list->entries[pos(name)].weight = weight;
    tuneparamset *s = newset();
    for (const auto &[name, value] : c.values) setvalue(s, name, value);
    EXPECT_EQ(tunesetredundant(env, s, list), c.redundant) << c.values[0].first << " "
                                                           << c.values[1].first;
    // Putting the implied values in place only where the implied entry may be drawn.
    tunesetapplyimpl(s, list);
    const int implied = pos(c.values[1].first);
    if (list->entries[implied].weight > 0 && c.redundant == 1) {
      EXPECT_EQ(tunesetredundant(env, s, list), 0);
    }
  }
}

// The generator on a tuning state of one model and one trial, with no runs: completing a set is
// simulated by marking it completed and best.
class TuneGenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    for (int k = 0; k < ts.numsets; ++k) tunesetfree(env, &ts.sets[k]);
    envfree(env, ts.sets);
    tuneparamlistfree(env, &ts.list);
    ZLVfreeenv(env);
  }
  // The list as the driver builds it, for the model type, then an empty state.
  void start(int modeltype, uint64_t seed = 1) {
    ASSERT_EQ(tuneparamlistbuild(env, &ts.list), 0);
    for (int b = 0; b < env->numtuneenvs; ++b) {
      ASSERT_EQ(tuneparamaddbase(env, ts.list, env->tuneenvs[b]), 0);
    }
    ASSERT_EQ(tuneimplbuild(env, ts.list), 0);
    ASSERT_EQ(tuneweightsinit(env, ts.list, 0, modeltype), 0);
    ts.nummodels = 1;
    ts.trials = 1;
    ts.modeltype = modeltype;
    ts.criterion = 0;
    ts.baseline = -1;
    ts.bestindex = -1;
    ts.bestscore = ts.bestpenalised = ts.bestmaxtime = ts.bestmintime = 1e100;
    ts.bestfailed = 2000000000;
    ts.cleanupbase = -1;
    ts.rngstate = seed;
    ts.setcap = 10;
    ts.sets = static_cast<tuneparamset **>(envcalloc(env, 10, sizeof(tuneparamset *)));
    ts.starttime = walltime();  // only the target can start the cleanup
  }
  // Generates one set: its index, or -1.
  int generate() {
    int index = -2;
    EXPECT_EQ(tunesetgenerate(env, &ts, &index), 0);
    return index;
  }
  // The baseline (set 0) completes and becomes the best set without failures.
  void completebest(int index, double score) {
    ts.sets[index]->completed = 1;
    ts.numcompleted += 1;
    ts.genstopped = 0;
    ts.bestindex = index;
    ts.bestscore = ts.bestpenalised = score;
    ts.bestfailed = 0;
    for (int32_t &c : ts.bestfailcounts) c = 0;
  }
  int pos(const char *name) { return tuneparamfind(ts.list, name); }
  double value(int set, const char *name) { return ts.sets[set]->values[pos(name)]; }
  // Positions where set a differs from set b.
  std::vector<std::string> differences(int a, int b) {
    std::vector<std::string> names;
    for (int k = 0; k < ts.list->count; ++k) {
      if (ts.sets[a]->values[k] != ts.sets[b]->values[k]) names.push_back(ts.list->entries[k].name);
    }
    return names;
  }
  std::string capturegenerate(int *index) {
    ZLVsetintparam(env, "OutputFlag", 1);
    ZLVsetintparam(env, "LogToConsole", 1);
    testing::internal::CaptureStdout();
    *index = generate();
    std::string out = testing::internal::GetCapturedStdout();
    ZLVsetintparam(env, "OutputFlag", 0);
    return out;
  }

  ZLVenv *env = nullptr;
  tunestate ts{};
};

// An LP without base settings: the default set first (generation then waits for it), and after
// it Method 2, 1, 0, 6 and 7, all else as in the best set.
TEST_F(TuneGenTest, LpMethodSweepAfterTheBaseline) {
  start(1);
  ASSERT_EQ(generate(), 0);
  EXPECT_EQ(ts.sets[0]->numchanged, 0);
  EXPECT_EQ(ts.genstopped, 1);
  for (int k = 0; k < ts.list->count; ++k) EXPECT_EQ(ts.sets[0]->values[k], ts.list->entries[k].base);
  completebest(0, 10);
  const double sweep[] = {2, 1, 0, 6, 7};
  for (int s = 1; s <= 5; ++s) {
    ASSERT_EQ(generate(), s);
    EXPECT_EQ(value(s, "Method"), sweep[s - 1]) << s;
    EXPECT_EQ(differences(s, 0), std::vector<std::string>{"Method"}) << s;
    EXPECT_EQ(ts.sets[s]->numchanged, 1);
    EXPECT_EQ(ts.sets[s]->index, s);
  }
  // Then drawn sets, which may change anything.
  ASSERT_EQ(generate(), 6);
  EXPECT_GE(ts.sets[6]->numchanged, 1);
}

TEST_F(TuneGenTest, NoSweepWhenTheUserFixedMethod) {
  ASSERT_EQ(ZLVsetintparam(env, "Method", 1), 0);
  start(1);
  EXPECT_EQ(ts.list->entries[pos("Method")].weight, -1);
  EXPECT_EQ(ts.list->entries[pos("Method")].base, 1);
  ASSERT_EQ(generate(), 0);
  completebest(0, 10);
  for (int s = 1; s <= 30; ++s) {
    int index = generate();
    if (index < 0) break;
    EXPECT_EQ(value(index, "Method"), 1);
  }
}

// The user's Cuts 0 fixes Cuts and the nine cut parameters it implies: none is ever drawn.
TEST_F(TuneGenTest, CutsZeroFixesTheImpliedParameters) {
  ASSERT_EQ(ZLVsetintparam(env, "Cuts", 0), 0);
  start(4, 77);
  const char *implied[] = {"CutPasses", "GomoryPasses", "ZeroHalfCuts", "CoverCuts", "FlowCoverCuts",
                           "MIRCuts",   "StrongCGCuts", "LiftProjectCuts", "RLTCuts"};
  EXPECT_EQ(ts.list->entries[pos("Cuts")].weight, -1);
  for (const char *name : implied) {
    EXPECT_EQ(ts.list->entries[pos(name)].weight, -1) << name;
    EXPECT_EQ(ts.list->probs[pos(name)], 0.0) << name;
  }
  ASSERT_EQ(generate(), 0);
  completebest(0, 10);
  int made = 0;
  for (int s = 1; s <= 200; ++s) {
    int index = generate();
    if (index < 0) break;
    made += 1;
    EXPECT_EQ(value(index, "Cuts"), 0);
    for (const char *name : implied) EXPECT_EQ(value(index, name), -1) << name;
    if (s % 7 == 0) completebest(index, 10 - 0.01 * s);  // later sets start from newer bests
  }
  EXPECT_GT(made, 50);
}

// Every stored set: distinct from every other, not redundant, its changed count right, and with
// a limit of one changed parameter never more.
TEST_F(TuneGenTest, DrawnSetsAreNewAndSound) {
  for (int limit : {2000000000, 1}) {
    TearDown();
    ts = tunestate{};
    SetUp();
    ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_TUNEMAXNONDEFAULT", limit), 0);
    start(4, 2024);
    ASSERT_EQ(generate(), 0);
    completebest(0, 100);
    for (int s = 1; s < 120; ++s) {
      const int index = generate();
      if (index < 0) break;
      if (s % 5 == 0) completebest(index, 100 - s);
    }
    ASSERT_GT(ts.numsets, 60);
    for (int a = 0; a < ts.numsets; ++a) {
      const tuneparamset *set = ts.sets[a];
      EXPECT_EQ(set->numchanged, tunesetcountchanged(set, ts.list));
      EXPECT_LE(set->numchanged, limit);
      EXPECT_EQ(tunesetredundant(env, set, ts.list), 0) << a;
      EXPECT_DOUBLE_EQ(set->hash, tunesethash(set, ts.list));
      for (int k = 0; k < ts.list->count; ++k) {
        const tuneparam &e = ts.list->entries[k];
        EXPECT_GE(set->values[k], e.lower);
        EXPECT_LE(set->values[k], e.upper);
        if (ts.list->probs[k] == 0.0) {
          EXPECT_EQ(set->values[k], e.base) << e.name;
        }
      }
      for (int b = 0; b < a; ++b) EXPECT_FALSE(differences(a, b).empty()) << a << " " << b;
    }
  }
}

// Base settings come first, then the default set; a base setting with more changes than allowed
// is skipped with a message.
TEST_F(TuneGenTest, BaseSettingsThenTheDefaultSet) {
  ZLVenv *base0 = ZLVgettuneenv(env, 0);
  ZLVenv *base1 = ZLVgettuneenv(env, 1);
  ASSERT_NE(base0, nullptr);
  ASSERT_NE(base1, nullptr);
  ASSERT_EQ(ZLVsetintparam(base0, "Presolve", 2), 0);
  ASSERT_EQ(ZLVsetintparam(base0, "ScaleFlag", 2), 0);
  ASSERT_EQ(ZLVsetintparam(base1, "ScaleFlag", 1), 0);
  ASSERT_EQ(ZLVsetintparam(base1, "SiftMethod", 1), 0);  // not a public row: added by the base
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_TUNEMAXNONDEFAULT", 1), 0);
  start(1);
  ASSERT_GE(pos("SiftMethod"), 0);
  EXPECT_EQ(ts.list->entries[pos("SiftMethod")].weight, 0);

  int index = -2;
  std::string out = capturegenerate(&index);
  EXPECT_EQ(out, std::string(79, '-') + "\n" +
                     "Ignore base setting 0 with more non-default parameters (2) than allowed (1)\n" +
                     std::string(79, '-') + "\n" +
                     "Ignore base setting 1 with more non-default parameters (2) than allowed (1)\n");
  ASSERT_EQ(index, 0);
  EXPECT_EQ(ts.sets[0]->numchanged, 0);  // the default set
  EXPECT_EQ(ts.nextbase, 3);

  // Without the limit both base settings are sets of their own, before the default set.
  TearDown();
  ts = tunestate{};
  SetUp();
  base0 = ZLVgettuneenv(env, 0);
  ASSERT_EQ(ZLVsetintparam(base0, "Presolve", 2), 0);
  ASSERT_EQ(ZLVsetintparam(base0, "ScaleFlag", 2), 0);
  start(1);
  ASSERT_EQ(generate(), 0);
  EXPECT_EQ(value(0, "Presolve"), 2);
  EXPECT_EQ(value(0, "ScaleFlag"), 2);
  EXPECT_EQ(ts.sets[0]->numchanged, 2);
  ts.genstopped = 0;
  ASSERT_EQ(generate(), 1);
  EXPECT_EQ(ts.sets[1]->numchanged, 0);
}

// Once the target is met, the cleanup tries the subsets of the best set's changes put back to
// their base values, and stops when they are used up.
TEST_F(TuneGenTest, CleanupTriesTheSubsetsOfTheBestChanges) {
  start(4);
  ASSERT_EQ(generate(), 0);
  completebest(0, 10);
  ASSERT_EQ(generate(), 1);
  // Make set 1 the best with two changes: Method 1 and ScaleFlag 2.
  tuneparamset *best = ts.sets[1];
  for (int k = 0; k < ts.list->count; ++k) best->values[k] = ts.list->entries[k].base;
  best->numchanged = 0;
  tunesetvalue(best, pos("Method"), 1, ts.list->entries[pos("Method")].base);
  tunesetvalue(best, pos("ScaleFlag"), 2, ts.list->entries[pos("ScaleFlag")].base);
  best->hash = tunesethash(best, ts.list);
  completebest(1, 0.001);  // below the default target of 0.005 s

  int index = -2;
  EXPECT_EQ(capturegenerate(&index), "Tuner cleanup start\n");
  ASSERT_EQ(index, 2);
  EXPECT_EQ(differences(2, 0), std::vector<std::string>{"ScaleFlag"});  // Method put back
  ASSERT_EQ(generate(), 3);
  EXPECT_EQ(differences(3, 0), std::vector<std::string>{"Method"});  // ScaleFlag put back
  EXPECT_EQ(generate(), -1);  // both put back is the stored default set; then none is left
  EXPECT_EQ(generate(), -1);
  EXPECT_EQ(ts.cleanupbase, 1);
  EXPECT_EQ(ts.numsets, 4);
}

}  // namespace
}  // namespace zelvon
