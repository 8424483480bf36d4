// The tunable-parameter tables, the list one tuning call builds from them, the selection
// probabilities and the weighted draw.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "env/params/partable.h"
#include "features/tune/tune.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunemetrics.h"
#include "features/tune/tuneparams.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// The tests check the static table of tunable parameters against the parameter table, then the
// list that one tuning call builds from it or from the user's ranges. On that list they follow the
// path to a draw: tuneweightsinit turns weights into probabilities for a kind of model,
// tuneparampick chooses an entry and a value, and tuneweightsbystats shifts the weights after the
// baseline runs. The fixture owns one environment and one list, and a test calls build() before it
// touches the list. Settings that shape the list must be made before that call.
class TuneParamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Starting from an empty environment lets OutputFlag 0 take effect before ZLVstartenv runs, so
    // the start itself is silent.
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    // The list goes first because freeing it still needs the environment.
    tuneparamlistfree(env, &list);
    ZLVfreeenv(env);
  }
  // Builds the list and captures what the build logs.
  std::string build() {
    // Logging is switched on before the capture starts and off after it ends, so the returned text
    // holds what the build itself writes. Tests compare it with the empty string to show that no
    // parameter was ignored.
    ZLVsetintparam(env, "OutputFlag", 1);
    ZLVsetintparam(env, "LogToConsole", 1);
    testing::internal::CaptureStdout();
    // EXPECT and not ASSERT, since a fatal assertion needs a function returning void.
    EXPECT_EQ(tuneparamlistbuild(env, &list), 0);
    std::string out = testing::internal::GetCapturedStdout();
    ZLVsetintparam(env, "OutputFlag", 0);
    return out;
  }
  const tuneparam &entry(const char *name) {
    int k = tuneparamfind(list, name);
    EXPECT_GE(k, 0) << name;
    // A missing name has already been recorded as a failure; falling back to entry 0 avoids an
    // index of -1.
    return list->entries[k < 0 ? 0 : k];
  }

  ZLVenv *env = nullptr;
  tuneparamlist *list = nullptr;
};

// Rows 0 to 42 are public, 43 is a marker, 44 to 155 are the 112 hidden rows and 156 is the
// closing marker. A row added or removed shifts these positions and the counts in the tests below.
TEST(TuneParamTable, RowsMarkersCodesAndWeights) {
  const tuneparamrow *rows = tuneparaminfo();
  EXPECT_STREQ(rows[0].name, "Presolve");
  EXPECT_STREQ(rows[42].name, "MultiObjPre");
  EXPECT_STREQ(rows[43].name, "EndPublic");
  EXPECT_STREQ(rows[44].name, "Quad");
  EXPECT_STREQ(rows[155].name, "ZELV_PAR_PRESYMMPASSES");
  EXPECT_STREQ(rows[156].name, "End");
  for (int marker : {43, 156}) {
    EXPECT_EQ(rows[marker].modelcode, 0);
    EXPECT_EQ(rows[marker].type, 0);
    EXPECT_EQ(rows[marker].weight, 0.0);
  }

  std::map<int, int> hiddencodes;
  std::vector<std::string> neverdrawn;
  // Hidden rows weigh either 30 or 0. The names with weight 0 are gathered in table order, so the
  // comparison below also fixes their order.
  for (int r = 44; r < 156; ++r) {
    hiddencodes[rows[r].modelcode] += 1;
    if (rows[r].weight == 0.0) {
      neverdrawn.push_back(rows[r].name);
    } else {
      EXPECT_EQ(rows[r].weight, 30.0) << rows[r].name;
    }
  }
  // The counts add up to the 112 hidden rows: 1 + 33 + 1 + 75 + 1 + 1.
  EXPECT_EQ(hiddencodes, (std::map<int, int>{{-1, 1}, {1, 33}, {2, 1}, {4, 75}, {5, 1}, {6, 1}}));
  EXPECT_EQ(neverdrawn,
            (std::vector<std::string>{"ZELV_PAR_EXACTNORM", "ZELV_PAR_OBJCUT", "ZELV_PAR_INTBASIS",
                                      "ZELV_PAR_FORCEQP", "ZELV_PAR_PARPRE", "ZELV_PAR_CUTLIFT"}));
}

// Every row names a parameter of the parameter table, with the same type, and its tuning range
// lies inside the parameter's range; a hidden row without a narrower range has exactly the
// parameter's range and default.
TEST(TuneParamTable, RowsMatchTheParameterTable) {
  const tuneparamrow *rows = tuneparaminfo();
  // Each triple is minimum, maximum and default of a hidden row that may differ from the parameter
  // table. A hidden row whose range is narrowed on purpose has to be entered here, or the exact
  // comparison below fails.
  const std::map<std::string, std::vector<double>> narrower = {
      {"BarCorrectors", {-1, 100, -1}},          {"NodeMethod", {-1, 2, -1}},
      {"SubMIPNodes", {0, 10000, 500}},          {"CutAggPasses", {-1, 100, -1}},
      {"NLPHeur", {0, 1, 1}},                    {"ZELV_PAR_MIPLIM", {0, 100000, 510}},
      {"ZELV_PAR_NETIMPLIED", {0, 1, 0}},        {"ZELV_PAR_STMPFIXES", {0, 1000, 100}},
      {"ZELV_PAR_GREEDYHEUR", {0, 1000, 0}},     {"ZELV_PAR_ROOTHELPER", {-1, 3, -1}},
      {"ZELV_PAR_RCFIX", {0, 1, 1}},             {"ZELV_PAR_LUINTERVAL", {0, 100000, 0}},
      {"ZELV_PAR_INFPROOF", {-1, 1, -1}},        {"ZELV_PAR_PRETRANSRED", {0, 1, 1}},
      {"ZELV_PAR_PRESYMMPASSES", {-2, 2e9, -1}},
  };
  for (int r = 0; r < TUNE_NUMROWS; ++r) {
    // The two markers name no parameter and would fail the lookup.
    if (r == 43 || r == 156) continue;
    const tuneparamrow &row = rows[r];
    const parentry *par = nullptr;
    for (int p = 0; p < P_NUMROWS; ++p) {
      // The names are compared with their case, stricter than tuneparamfind, so the spelling in
      // both tables must be identical.
      if (std::strcmp(parinit[p].name, row.name) == 0) par = &parinit[p];
    }
    ASSERT_NE(par, nullptr) << row.name;
    EXPECT_EQ(row.type, par->type) << row.name;
    EXPECT_GE(row.minimum, par->minimum) << row.name;
    EXPECT_LE(row.maximum, par->maximum) << row.name;
    // Public rows need only lie inside the parameter's range. PrePasses, for one, is tuned from -1
    // to 8.
    if (r < 43) continue;
    auto it = narrower.find(row.name);
    if (it != narrower.end()) {
      EXPECT_EQ((std::vector<double>{row.minimum, row.maximum, row.dflt}), it->second) << row.name;
    } else {
      EXPECT_EQ(row.minimum, par->minimum) << row.name;
      EXPECT_EQ(row.maximum, par->maximum) << row.name;
      EXPECT_EQ(row.dflt, par->dflt) << row.name;
    }
  }
}

TEST(TuneParamTable, PrintListsThePublicRows) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(ZLVtuneparamsPrint(), 0);
  std::istringstream out(testing::internal::GetCapturedStdout());
  std::vector<std::string> lines;
  for (std::string line; std::getline(out, line);) lines.push_back(line);
  // Four heading lines precede the rows, so table row r is at lines[4 + r]. The size is asserted
  // because the indexing below relies on it.
  ASSERT_EQ(lines.size(), 4u + 43u);
  EXPECT_EQ(lines[0], "Model type order");
  EXPECT_EQ(lines[1], "\tLP, QP, QCP, MILP, MIQP, MIQCP");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Name                           Model   Typ      Min      Max  Default");
  EXPECT_EQ(lines[4], "Presolve                       LOCALNLP   Int       -1        2       -1");
  EXPECT_EQ(lines[4 + 24], "Heuristics                     MILP*   Dbl        0        1     0.05");
  // The bounds are printed in short general form, so two billion appears as 2e+09.
  EXPECT_EQ(lines[4 + 13], "CutPasses                      MILP*   Int       -1    2e+09       -1");
  EXPECT_EQ(lines[4 + 7], "PreMIQCPForm                   MIQCP   Int       -1        2       -1");
  EXPECT_EQ(lines.back(), "MultiObjPre                    LP*     Int       -1        2       -1");
}

TEST_F(TuneParamsTest, PublicListWithValueLists) {
  EXPECT_EQ(build(), "");
  ASSERT_EQ(list->count, 43);
  EXPECT_EQ(list->userlist, 0);
  EXPECT_STREQ(list->entries[0].name, "Presolve");
  EXPECT_STREQ(list->entries[42].name, "MultiObjPre");

  // The list takes the tuning range of the row and the default of the parameter.
  const tuneparam &prepasses = entry("PrePasses");
  EXPECT_EQ(prepasses.lower, -1);
  EXPECT_EQ(prepasses.upper, 8);
  EXPECT_EQ(prepasses.base, -1);
  EXPECT_EQ(prepasses.weight, 50);
  EXPECT_EQ(prepasses.type, 1);
  EXPECT_EQ(prepasses.parindex, parindex(env, "PrePasses"));

  const tuneparam &method = entry("Method");
  ASSERT_EQ(method.numvalues, 6);
  const double methodvalues[] = {-1, 0, 1, 2, 6, 7};
  // Four usual values share 0.9 and the two rarer ones 0.1, so the list sums to 1.
  const double methodprobs[] = {0.225, 0.225, 0.225, 0.225, 0.05, 0.05};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(method.values[k], methodvalues[k]);
    EXPECT_DOUBLE_EQ(method.valueprobs[k], methodprobs[k]);
  }
  const tuneparam &cutpasses = entry("CutPasses");
  ASSERT_EQ(cutpasses.numvalues, 5);
  for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(cutpasses.valueprobs[k], 0.2);
  // No value list means that values are drawn from the range between lower and upper.
  EXPECT_EQ(entry("Presolve").numvalues, 0);

  // The implications are resolved to positions in the list, so they can be built only once the
  // list exists. The last one reads: Aggregate at 0 implies AggFill at -1.
  ASSERT_EQ(tuneimplbuild(env, list), 0);
  EXPECT_EQ(list->numimpls, 27);
  const tuneimpl &last = list->impls[26];
  EXPECT_EQ(last.trigger, tuneparamfind(list, "Aggregate"));
  EXPECT_EQ(last.implied, tuneparamfind(list, "AggFill"));
  EXPECT_EQ(last.triggervalue, 0);
  EXPECT_EQ(last.impliedvalue, -1);
}

TEST_F(TuneParamsTest, AllParametersAddTheFurtherRows) {
  // The switch is read while the list is built, so it has to be set first.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_TUNEALLPARAMS", 1), 0);
  EXPECT_EQ(build(), "");
  // 43 public rows and 112 hidden ones. The marker between them is skipped, so table row 44, Quad,
  // becomes entry 43.
  ASSERT_EQ(list->count, 155);
  EXPECT_STREQ(list->entries[43].name, "Quad");
  EXPECT_STREQ(list->entries[154].name, "ZELV_PAR_PRESYMMPASSES");
  EXPECT_EQ(entry("ZELV_PAR_MIPLIM").type, 2);
  EXPECT_EQ(entry("ZELV_PAR_MIPLIM").upper, 100000);
  EXPECT_EQ(entry("ZELV_PAR_PRESYMMPASSES").lower, -2);
}

TEST_F(TuneParamsTest, FindIsCaseInsensitiveOnTheWholeName) {
  build();
  EXPECT_EQ(tuneparamfind(list, "presolve"), 0);
  EXPECT_EQ(tuneparamfind(list, "PRESOLVE"), 0);
  // A prefix, a longer name and a name with an extra underscore all miss; the match covers the
  // whole name and drops no characters.
  EXPECT_EQ(tuneparamfind(list, "Presolv"), -1);
  EXPECT_EQ(tuneparamfind(list, "PresolveX"), -1);
  EXPECT_EQ(tuneparamfind(list, "Pre_solve"), -1);
}

TEST_F(TuneParamsTest, EmptyRangeIsIgnoredWithItsGivenBounds) {
  build();
  const int before = list->count;
  ZLVsetintparam(env, "OutputFlag", 1);
  ZLVsetintparam(env, "LogToConsole", 1);
  testing::internal::CaptureStdout();
  // 5 to 3 is empty; 5 to 1e9 meets Presolve's range [-1,2] in nothing either; 1 to 1 is a point.
  EXPECT_EQ(tuneparamadd(env, list, 1, parindex(env, "Method"), 0, nullptr, 5, 3, 10, nullptr), 0);
  EXPECT_EQ(tuneparamadd(env, list, 1, parindex(env, "Presolve"), 0, nullptr, 5, 1e9, 10, nullptr),
            0);
  EXPECT_EQ(tuneparamadd(env, list, 1, parindex(env, "Cuts"), 0, nullptr, 1, 1, 10, nullptr), 0);
  // The messages repeat the bounds as given. For Presolve that is [5,1e+09], not the empty [5,2]
  // left after cutting to the parameter's range.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Ignore parameter Method for tuning with parameter range [5,3]\n"
            "Ignore parameter Presolve for tuning with parameter range [5,1e+09]\n"
            "Ignore parameter Cuts for tuning with parameter range [1,1]\n");
  EXPECT_EQ(list->count, before);

  // A range wider than the parameter's is cut to it.
  ASSERT_EQ(tuneparamadd(env, list, 1, parindex(env, "Method"), 0, nullptr, -10, 100, 10, nullptr),
            0);
  ASSERT_EQ(list->count, before + 1);
  EXPECT_EQ(list->entries[before].lower, -1);
  EXPECT_EQ(list->entries[before].upper, 7);
}

TEST_F(TuneParamsTest, ValueListsAreClampedAndNormalised) {
  build();
  // One entry serves all cases, so each call also has to replace the values and probabilities of
  // the one before.
  tuneparam &presolve = list->entries[tuneparamfind(list, "Presolve")];
  struct valuecase {
    std::vector<double> values;
    std::vector<double> weights;  // empty: none given
    std::vector<double> wantvalues;
    std::vector<double> wantprobs;
  };
  // Values outside the range move to its nearest end, and repeated values stay separate entries.
  // Negative weights count as 0: {2, 2, 0, -1} sums to 4 and gives {0.5, 0.5, 0, 0}.
  const std::vector<valuecase> cases = {
      {{-5, 0, 1, 9}, {}, {-1, 0, 1, 2}, {0.25, 0.25, 0.25, 0.25}},
      {{0, 1, 2, 2}, {2, 2, 0, -1}, {0, 1, 2, 2}, {0.5, 0.5, 0, 0}},
      {{0, 1}, {0, -3}, {0, 1}, {0.5, 0.5}},                  // no positive weight: equal
      {{0, 1, 2}, {0.2, 0.3, 0.5}, {0, 1, 2}, {0.2, 0.3, 0.5}},  // already summing to 1
      {{0, 1}, {1, 3}, {0, 1}, {0.25, 0.75}},
  };
  for (const valuecase &c : cases) {
    ASSERT_EQ(tuneparamvalues(env, &presolve, static_cast<int>(c.values.size()), c.values.data(),
                              c.weights.empty() ? nullptr : c.weights.data()),
              0);
    ASSERT_EQ(presolve.numvalues, static_cast<int>(c.values.size()));
    for (size_t k = 0; k < c.values.size(); ++k) {
      EXPECT_EQ(presolve.values[k], c.wantvalues[k]);
      EXPECT_DOUBLE_EQ(presolve.valueprobs[k], c.wantprobs[k]);
    }
  }
  // By name: a name not in the list changes nothing.
  const double one[] = {1};
  // An unknown name is not an error, so the return value does not tell whether a list was set.
  EXPECT_EQ(tuneparamvaluesbyname(env, list, "NoSuchParameter", 1, one, nullptr), 0);
  EXPECT_EQ(tuneparamvaluesbyname(env, list, "presolve", 1, one, nullptr), 0);
  EXPECT_EQ(presolve.numvalues, 1);
}

TEST_F(TuneParamsTest, WeightByNameKeepsFixedEntries) {
  build();
  tuneparam &cuts = list->entries[tuneparamfind(list, "Cuts")];
  tuneparamweightbyname(list->entries, list->count, "cuts", 7);
  EXPECT_EQ(cuts.weight, 7);
  // A weight of -1 marks the entry as fixed; a later weight of 200 must not bring it back into the
  // draw.
  cuts.weight = -1;
  tuneparamweightbyname(list->entries, list->count, "Cuts", 200);
  EXPECT_EQ(cuts.weight, -1);
}

// The probabilities of an LP, worked by hand: the public rows of model codes 0 and 1 with a
// positive weight (the objective rows of several objectives lose theirs for one objective).
TEST_F(TuneParamsTest, ProbabilitiesOfAnLp) {
  build();
  ASSERT_EQ(tuneimplbuild(env, list), 0);
  // The arguments after the list say that there is one objective (0) and give the model code, 1
  // for an LP.
  ASSERT_EQ(tuneweightsinit(env, list, 0, 1), 0);
  EXPECT_EQ(list->numselectable, 13);
  // The 13 selectable weights sum to 520. Method has 60 of them and Presolve 100, so their shares
  // are about 0.115 and 0.192.
  EXPECT_DOUBLE_EQ(list->probs[tuneparamfind(list, "Method")], 60.0 / 520.0);
  EXPECT_DOUBLE_EQ(list->probs[tuneparamfind(list, "Presolve")], 100.0 / 520.0);
  EXPECT_EQ(list->probs[tuneparamfind(list, "MultiObjMethod")], 0.0);
  EXPECT_EQ(list->probs[tuneparamfind(list, "MultiObjPre")], 0.0);
  EXPECT_EQ(list->probs[tuneparamfind(list, "Cuts")], 0.0);
  // The weight itself is cleared, not just the probability, so a later recalculation cannot bring
  // the entry back.
  EXPECT_EQ(entry("MultiObjMethod").weight, 0.0);
  double sum = 0;
  for (int k = 0; k < list->count; ++k) sum += list->probs[k];
  EXPECT_NEAR(sum, 1.0, 1e-15);
}

TEST_F(TuneParamsTest, ProbabilitiesOfASeveralObjectiveMilp) {
  build();
  // With several objectives the MultiObj rows keep their weight, unlike in the LP test above.
  ASSERT_EQ(tuneweightsinit(env, list, 1, 4), 0);
  // Every public row but the four of codes 5 and 6 (PreMIQCPForm, RLTCuts, PreQLinearize,
  // MIQCPMethod) and NoRelHeurTime (weight 0).
  EXPECT_EQ(list->numselectable, 43 - 4 - 1);
  EXPECT_GT(list->probs[tuneparamfind(list, "MultiObjPre")], 0.0);
  EXPECT_EQ(list->probs[tuneparamfind(list, "RLTCuts")], 0.0);
}

TEST(TuneParamWalk, ZeroProbabilitiesAreNeverChosen) {
  const double probs[] = {0.0, 0.25, 0.0, 0.75, 0.0};
  // A draw of 0 equals the running sum at index 0 already, so entries of probability 0 have to be
  // passed over explicitly.
  EXPECT_EQ(tunewalkprobs(probs, 5, 0.0), 1);
  // The upper edge belongs to the entry: 0.25 still gives index 1, and anything above it moves on
  // to index 3.
  EXPECT_EQ(tunewalkprobs(probs, 5, 0.25), 1);
  EXPECT_EQ(tunewalkprobs(probs, 5, 0.2500001), 3);
  EXPECT_EQ(tunewalkprobs(probs, 5, 0.999999), 3);
  const double shortsum[] = {0.5, 0.4999995, 0.0};  // sums to slightly less than 1
  // Rounding can leave the sum a little short of 1. The draw 0.9999999 lies beyond 0.9999995 and
  // falls back to the last entry with a positive probability, index 1 and not index 2.
  EXPECT_EQ(tunewalkprobs(shortsum, 3, 0.9999999), 1);
  const double none[] = {0.0, 0.0};
  // With nothing to choose the result is -1, which a caller must not use as an index.
  EXPECT_EQ(tunewalkprobs(none, 2, 0.5), -1);
}

// Sampling: entries come with their probabilities, integer values are uniform over the whole
// range, double values have two decimals, listed values come with their probabilities.
TEST_F(TuneParamsTest, PickFollowsTheProbabilities) {
  build();
  ASSERT_EQ(tuneweightsinit(env, list, 0, 1), 0);
  // The fixed seed makes the draws the same in every run, so the statistical limits below cannot
  // fail by chance now and then.
  uint64_t rng = 12345;
  // A hundred draws for each of the 520 weight units: Presolve is expected 10000 times and Method
  // 6000 times.
  const int draws = 52000;
  std::vector<int> hits(list->count, 0);
  std::map<double, int> methodvalues;
  std::map<double, int> presolvevalues;
  const int method = tuneparamfind(list, "Method");
  const int presolve = tuneparamfind(list, "Presolve");
  const int objscale = tuneparamfind(list, "ObjScale");
  for (int d = 0; d < draws; ++d) {
    int k = -1;
    double value = 0;
    tuneparampick(list, &rng, &k, &value);
    ASSERT_GE(k, 0);
    ASSERT_GT(list->probs[k], 0.0);
    hits[k] += 1;
    if (k == method) methodvalues[value] += 1;
    if (k == presolve) presolvevalues[value] += 1;
    if (k == objscale) {
      EXPECT_TRUE(value == -1 || value == -0.5 || value == 0) << value;
    }
  }
  for (int k = 0; k < list->count; ++k) {
    const double expect = list->probs[k] * draws;
    // The limit is at least five standard deviations, since the square root of the expected count
    // bounds the deviation from above. The added 1 keeps the limit positive for entries with
    // probability 0.
    EXPECT_NEAR(hits[k], expect, 5 * std::sqrt(expect + 1)) << list->entries[k].name;
  }
  const int methoddraws = hits[method];
  const std::map<double, double> wantmethod = {{-1, 0.225}, {0, 0.225}, {1, 0.225},
                                               {2, 0.225},  {6, 0.05},  {7, 0.05}};
  for (const auto &[value, p] : wantmethod) {
    // The value shares are measured against the draws that chose Method, not against all draws.
    EXPECT_NEAR(methodvalues[value], p * methoddraws, 5 * std::sqrt(p * methoddraws)) << value;
  }
  EXPECT_EQ(methodvalues.size(), 6u);
  // Presolve has no value list: -1, 0, 1 and 2 equally often.
  ASSERT_EQ(presolvevalues.size(), 4u);
  for (const auto &[value, n] : presolvevalues) {
    EXPECT_NEAR(n, hits[presolve] / 4.0, 5 * std::sqrt(hits[presolve] / 4.0)) << value;
  }
}

TEST_F(TuneParamsTest, PickOfADoubleRangeHasTwoDecimals) {
  build();
  tuneparam &heur = list->entries[tuneparamfind(list, "Heuristics")];
  // A count of 0 removes the value list, so Heuristics is drawn from its range 0 to 1.
  ASSERT_EQ(tuneparamvalues(env, &heur, 0, nullptr, nullptr), 0);
  // Overwriting the probabilities directly leaves one possible entry, and every draw tests the
  // value.
  for (int k = 0; k < list->count; ++k) list->probs[k] = 0.0;
  list->probs[tuneparamfind(list, "Heuristics")] = 1.0;
  uint64_t rng = 7;
  double smallest = 1, largest = 0;
  for (int d = 0; d < 2000; ++d) {
    int k = -1;
    double value = -1;
    tuneparampick(list, &rng, &k, &value);
    ASSERT_EQ(k, tuneparamfind(list, "Heuristics"));
    ASSERT_GE(value, 0.0);
    // The upper end is excluded, so the largest value is 0.99.
    ASSERT_LT(value, 1.0);
    EXPECT_NEAR(value * 100, std::round(value * 100), 1e-9) << value;
    smallest = std::min(smallest, value);
    largest = std::max(largest, value);
  }
  // Of the hundred possible values, 2000 draws should reach 0.00 or 0.01 and 0.98 or 0.99, which
  // shows that the whole range is covered.
  EXPECT_LT(smallest, 0.02);
  EXPECT_GT(largest, 0.97);
}

// The user's ranges replace the table: one entry each, in order, with model code 1; an empty
// range is left out with its message.
TEST_F(TuneParamsTest, UserRangesMakeTheList) {
  const double values[] = {0, 2, 9};
  const double weights[] = {1, 3, 0};
  // The range is -1 to 3 and the entry weight 5. The value 9 is cut to 3, and the weights 1, 3, 0
  // become 0.25, 0.75, 0.
  ASSERT_EQ(tunerangeset(env, "ScaleFlag", 3, values, weights, -1, 3, 5), 0);
  ASSERT_EQ(tunerangeset(env, "Presolve", 0, nullptr, nullptr, 5, 3, 1), 0);
  ASSERT_EQ(tunerangeset(env, "Heuristics", 0, nullptr, nullptr, 0.1, 0.3, 2), 0);
  EXPECT_EQ(build(), "Ignore parameter Presolve for tuning with parameter range [5,3]\n");
  // Three ranges were given, but the empty one for Presolve is dropped when the list is built, so
  // Heuristics moves up to entry 1.
  ASSERT_EQ(list->count, 2);
  EXPECT_EQ(list->userlist, 1);
  EXPECT_STREQ(list->entries[0].name, "ScaleFlag");
  EXPECT_EQ(list->entries[0].modelcode, 1);
  EXPECT_EQ(list->entries[0].weight, 5);
  ASSERT_EQ(list->entries[0].numvalues, 3);
  EXPECT_EQ(list->entries[0].values[2], 3);  // clamped into the range
  EXPECT_DOUBLE_EQ(list->entries[0].valueprobs[1], 0.75);
  EXPECT_STREQ(list->entries[1].name, "Heuristics");
  EXPECT_EQ(list->entries[1].lower, 0.1);
  EXPECT_EQ(list->entries[1].upper, 0.3);
  EXPECT_EQ(tuneparamfind(list, "Presolve"), -1);
}

// The adaptation of the weights to a MIP baseline of two runs, rule by rule.
TEST_F(TuneParamsTest, WeightsAfterAMipBaseline) {
  build();
  ASSERT_EQ(tuneimplbuild(env, list), 0);
  ASSERT_EQ(tuneweightsinit(env, list, 0, 4), 0);
  tunerun runs[2]{};
  tunerundetail details[2]{};
  for (int r = 0; r < 2; ++r) {
    runs[r].status = ZLV_INFEASIBLE;
    // Run times of 8 and 12 seconds give the mean 10 on which the NoRelHeurTime values below are
    // based.
    runs[r].runtime = 8 + 4 * r;  // mean 10
    details[r].nodes = 5;          // mean below 10
    details[r].firstsolnode = 100;
    details[r].rootpasses = 10;
  }
  // One of the two runs reports symmetry generators, so their mean is 2.
  details[1].symgens = 4;
  tunerun *runp[2] = {&runs[0], &runs[1]};
  tunerundetail *detailp[2] = {&details[0], &details[1]};
  ASSERT_EQ(tuneweightsbystats(env, list, 2, runp, detailp, 1, 4), 0);

  EXPECT_EQ(entry("Symmetry").weight, 110);
  ASSERT_EQ(entry("Symmetry").numvalues, 2);
  EXPECT_EQ(entry("Symmetry").values[1], 2);
  for (const char *name : {"MinRelNodes", "PumpPasses", "ZeroObjNodes", "NoRelTreeHeur"}) {
    EXPECT_EQ(entry(name).weight, 0) << name;
  }
  EXPECT_EQ(entry("Method").weight, 300);
  EXPECT_EQ(entry("NormAdjust").weight, 100);
  // The probabilities were 0.2 each before; the second value now has 0.5 and the last three 0.1,
  // which still sums to 1.
  const double cutprobs[] = {0.2, 0.5, 0.1, 0.1, 0.1};
  for (int k = 0; k < 5; ++k) EXPECT_DOUBLE_EQ(entry("CutPasses").valueprobs[k], cutprobs[k]);
  EXPECT_EQ(entry("MIPFocus").weight, 100);  // 10 root passes: unchanged
  EXPECT_EQ(entry("Heuristics").weight, 100);
  ASSERT_EQ(entry("Heuristics").numvalues, 1);
  // With a single listed value a draw of Heuristics can give nothing but 0.
  EXPECT_EQ(entry("Heuristics").values[0], 0);
  ASSERT_EQ(entry("RINS").numvalues, 1);
  EXPECT_EQ(entry("RINS").weight, 100);
  EXPECT_EQ(entry("NumericFocus").weight, 300);
  EXPECT_EQ(entry("ScaleFlag").weight, 300);
  EXPECT_EQ(entry("IntegralityFocus").weight, 100);
  // Run-time shares of the mean run time 10, halves away from zero: 0, 2.5 -> 3, 5, 9.
  EXPECT_EQ(entry("NoRelHeurTime").weight, 80);
  ASSERT_EQ(entry("NoRelHeurTime").numvalues, 4);
  const double times[] = {0, 3, 5, 9};
  for (int k = 0; k < 4; ++k) EXPECT_EQ(entry("NoRelHeurTime").values[k], times[k]);
  // The probabilities have to be worked out again after the weights change: this entry gains one,
  // and MinRelNodes loses its own.
  EXPECT_GT(list->probs[tuneparamfind(list, "NoRelHeurTime")], 0.0);
  EXPECT_EQ(list->probs[tuneparamfind(list, "MinRelNodes")], 0.0);
}

}  // namespace
}  // namespace zelvon
