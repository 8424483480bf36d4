// Candidate parameter sets: the set primitives on a small list, and the generator's sequences
// from a fixed seed checked against its rules.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "env/params/partable.h"
#include "features/tune/tunegen.h"
#include "features/tune/tuneparams.h"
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

}  // namespace
}  // namespace zelvon
