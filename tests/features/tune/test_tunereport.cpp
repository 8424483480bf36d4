// The value and outcome texts of tuning runs and the growable run-log text.
#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/partable.h"
#include "features/tune/tunegen.h"
#include "features/tune/tunejob.h"
#include "features/tune/tunereport.h"
#include "features/tune/tunestate.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

// Table-driven cases fix the exact wording of tuning output, from a single value with its mark,
// through the outcome of a run and the summary of a parameter set, to the result table and the
// report on a candidate. These texts build on each other, so a change in value formatting shows up
// in the later expectations too. The growable text that holds run logs is tested as well. Tests
// that write to an environment's log use a fixture which gathers the lines in a string through a
// log callback.
struct valuecase {
  // 1e100 stands for a missing value and is written as a dash.
  double x;
  // 0 is the run time in seconds, 1 the gap in percent, 2 the objective and 3 the bound. The same
  // numbers index the scores of a parameter set.
  int criterion;
  int error;
  int status;
  const char *text;
};

class TuneValueText : public ::testing::TestWithParam<valuecase> {};

TEST_P(TuneValueText, FormatsValueWithMark) {
  const valuecase &c = GetParam();
  char out[TUNE_VALUELEN];
  // An error takes the place of a status mark and is kept even without a value, as in "-m".
  // Objective and bound have no mark: a network error with status 3 still gives the bare number.
  tunevaluetext(c.x, c.criterion, c.error, c.status, out);
  EXPECT_STREQ(out, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuneValueText,
    ::testing::Values(
        // Gaps in percent: two decimals below 9.95, one below 99.5, whole percents up to 10000.
        valuecase{5.0, 1, 0, 2, "5.00%"}, valuecase{12.345, 1, 0, 2, "12.3%"},
        valuecase{150.0, 1, 0, 2, "150%"}, valuecase{20000.0, 1, 0, 2, "-"},
        valuecase{9.949, 1, 0, 2, "9.95%"}, valuecase{10.0, 1, 0, 2, "10.0%"},
        valuecase{99.0, 1, 0, 2, "99.0%"}, valuecase{100.0, 1, 0, 2, "100%"},
        valuecase{1e100, 1, 0, 2, "-"}, valuecase{1e100, 1, ZLV_ERROR_OUT_OF_MEMORY, 2, "-m"},
        // Run times: the limit mark, the memory and error marks, numeric and infeasible marks.
        valuecase{3.5, 0, 0, ZLV_TIME_LIMIT, "3.50s*"},
        valuecase{3.5, 0, 0, ZLV_INTERRUPTED, "3.50s*"},
        valuecase{3.5, 0, 0, ZLV_WORK_LIMIT, "3.50s*"},
        valuecase{3.5, 0, 0, ZLV_MEM_LIMIT, "3.50s*"},
        valuecase{1.25, 0, ZLV_ERROR_OUT_OF_MEMORY, 2,
                  "1.25s"
                  "m"},
        valuecase{1.25, 0, ZLV_ERROR_NETWORK, 2, "1.25se"}, valuecase{0.5, 0, 0, 12, "0.50s+"},
        valuecase{0.5, 0, 0, 3, "0.50s#"}, valuecase{1e100, 0, 0, 2, "-"},
        // Objective and bound: exponent form, no mark.
        valuecase{12.0, 2, 0, 2, "1.200000e+01"},
        valuecase{-12.0, 3, ZLV_ERROR_NETWORK, 3, "-1.200000e+01"},
        valuecase{-1e100, 3, 0, 2, "-"}));

struct runcase {
  int criterion;
  // Multiplying by the sense restores the model's own value: a recorded 12.0 with sense -1 is
  // shown as -1.200000e+01.
  int sense;
  int error;
  int status;
  // 0 means that the run is numerically sound; 1 to 4 name the reason why it is not: status,
  // inf/unbd, violation, bounds.
  int runstate;
  // The number of open objective passes follows the value without brackets.
  int passes;
  double x;
  const char *text;
};

class TuneRunText : public ::testing::TestWithParam<runcase> {};

TEST_P(TuneRunText, NamesCriterionValueAndOutcome) {
  const runcase &c = GetParam();
  char out[TUNE_TEXTLEN];
  // An error is named ahead of a numeric state: a network error with state 1 reads "(error)". A
  // missing run time drops the outcome, so a time limit leaves just "runtime -".
  tuneruntext(c.criterion, c.sense, c.error, c.status, c.runstate, c.passes, c.x, out);
  EXPECT_STREQ(out, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuneRunText,
    ::testing::Values(
        // A run record holds the objective times the sense: the run line shows the model's own.
        runcase{2, -1, 0, 2, 0, 0, 12.0, "obj value -1.200000e+01"},
        runcase{3, 1, 0, 2, 0, 0, 7.0, "obj bound 7.000000e+00"},
        runcase{0, 1, 0, ZLV_TIME_LIMIT, 0, 0, 3.5, "runtime 3.50s (limit)"},
        runcase{0, 1, 0, ZLV_TIME_LIMIT, 0, 0, 1e100, "runtime -"},
        runcase{1, 1, 0, ZLV_TIME_LIMIT, 0, 0, 5.0, "MIP gap 5.00%"},
        runcase{0, 1, ZLV_ERROR_OUT_OF_MEMORY, 2, 0, 0, 2.0, "runtime 2.00s (memory)"},
        runcase{0, 1, ZLV_ERROR_NETWORK, 2, 1, 0, 2.0, "runtime 2.00s (error)"},
        runcase{0, 1, 0, 12, 1, 0, 2.0, "runtime 2.00s (numeric: status)"},
        runcase{0, 1, 0, 3, 2, 0, 2.0, "runtime 2.00s (numeric: inf/unbd)"},
        runcase{0, 1, 0, 2, 3, 0, 2.0, "runtime 2.00s (numeric: violation)"},
        runcase{0, 1, 0, 2, 4, 0, 2.0, "runtime 2.00s (numeric: bounds)"},
        runcase{0, 1, 0, 3, 0, 0, 2.0, "runtime 2.00s (infeasible)"},
        runcase{1, 1, 0, 13, 0, 0, 2.0, "MIP gap 2.00% (sub-optimal)"},
        runcase{1, 1, 0, 9, 0, 2, 1.0, "MIP gap 1.00% 2 open objpass"}));

TEST(TuneText, GrowsPastItsFirstBufferAndKeepsEveryByte) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  tunetext *text = nullptr;
  ASSERT_EQ(tunetextnew(env, &text), 0);
  // A new text owns no buffer; the first append allocates it. Readers have to allow for a null
  // buf.
  EXPECT_EQ(text->buf, nullptr);
  std::string expect;
  // The 500 lines come to 11890 characters, well past the first buffer of 4096, so the buffer has
  // to grow and carry its contents along.
  for (int k = 0; k < 500; ++k) {
    const std::string line = "line " + std::to_string(k) + " of the run log\n";
    ASSERT_EQ(tunetextappend(text, line.c_str()), 0);
    expect += line;
  }
  EXPECT_EQ(text->len, static_cast<int>(expect.size()));
  // The capacity must exceed the length, which does not count the closing zero byte.
  EXPECT_GT(text->cap, text->len);
  EXPECT_EQ(std::string(text->buf), expect);
  tunetextclear(text);
  // Clearing gives up the buffer and not just the length, so a pointer to the old text is no
  // longer usable. The next append starts again at 4096.
  EXPECT_EQ(text->buf, nullptr);
  EXPECT_EQ(text->len, 0);
  ASSERT_EQ(tunetextappend(text, "again"), 0);
  EXPECT_STREQ(text->buf, "again");
  EXPECT_EQ(text->cap, 4096);
  tunetextfree(env, &text);
  EXPECT_EQ(text, nullptr);
  ZLVfreeenv(env);
}

// A set record with its scores and failure counters, as scoring leaves them.
tuneparamset scoredset(double runtime, std::initializer_list<std::pair<int, int>> counters) {
  tuneparamset set{};
  // After zeroing, a score of 0 would read as a real result; 1e100 marks the criteria without one.
  for (double &score : set.scores) score = 1e100;
  set.scores[0] = runtime;
  for (const auto &[index, count] : counters) set.counters[index] = count;
  return set;
}

struct summarycase {
  const char *what;
  // -1 is the automatic choice, 0 the mean and 1 the maximum. Automatic means the mean for run
  // times but the maximum for gaps.
  int metric;
  int nmodels;
  int trials;
  int criterion;
  tuneparamset set;
  const char *text;
};

class TuneSetSummary : public ::testing::TestWithParam<summarycase> {};

TEST_P(TuneSetSummary, SaysScoreAggregateAndFirstFailure) {
  const summarycase &c = GetParam();
  char out[TUNE_TEXTLEN];
  // The text starts with the first counter that is not zero, in a fixed order; the total in
  // TUNE_CNT_FAILED is not printed. Then come the aggregate word, left out for one model with one
  // trial, and the value. If the score is missing, the counter stands alone, as in "3 error(s)".
  tunesetsummary(c.metric, c.nmodels, c.trials, c.criterion, &c.set, out);
  EXPECT_STREQ(out, c.text) << c.what;
}

tuneparamset boundset() {
  tuneparamset set = scoredset(1e100, {});
  // Since the score is negated, the maximum over scores is the minimum over bounds. That is why
  // TuneMetric 1 is worded "minimum" for this criterion.
  set.scores[3] = -12.0;  // the bound 12, stored negated
  return set;
}

tuneparamset gapset() {
  tuneparamset set = scoredset(1e100, {});
  set.scores[1] = 5.0;
  return set;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TuneSetSummary,
    ::testing::Values(
        summarycase{"all three runs failed with errors", -1, 1, 3, 0,
                    scoredset(1e100, {{TUNE_CNT_ERROR, 3}, {TUNE_CNT_FAILED, 3}}), "3 error(s)"},
        summarycase{"one of three runs hit a limit", -1, 1, 3, 0,
                    scoredset(2.5, {{TUNE_CNT_LIMIT, 1}, {TUNE_CNT_FAILED, 1}}),
                    "1 limit, mean runtime 2.50s"},
        summarycase{
            "only the first non-zero counter is named", -1, 2, 2, 0,
            scoredset(1.0, {{TUNE_CNT_NUMERIC, 1}, {TUNE_CNT_LIMIT, 2}, {TUNE_CNT_FAILED, 3}}),
            "1 numeric, mean runtime 1.00s"},
        summarycase{"open objective passes come first", -1, 1, 2, 0,
                    scoredset(1.0, {{TUNE_CNT_OPENPASSES, 1}, {TUNE_CNT_FAILED, 1}}),
                    "1 open_objpass, mean runtime 1.00s"},
        summarycase{"one run: no aggregate word", -1, 1, 1, 0, scoredset(0.25, {}),
                    "runtime 0.25s"},
        summarycase{"largest run time with TuneMetric 1", 1, 2, 3, 0, scoredset(4.0, {}),
                    "maximum runtime 4.00s"},
        summarycase{"gap is the maximum under the automatic metric", -1, 1, 3, 1, gapset(),
                    "maximum MIP gap 5.00%"},
        summarycase{"gap mean with TuneMetric 0", 0, 1, 3, 1, gapset(), "mean MIP gap 5.00%"},
        summarycase{"bound negated back, minimum", 1, 1, 3, 3, boundset(),
                    "minimum obj bound 1.200000e+01"}));

// Collects the lines an environment logs.
void collectlog(const char *line, void *usrdata) { *static_cast<std::string *>(usrdata) += line; }

class TuneReportLog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    // Console output is turned off before OutputFlag goes back to 1, so that the log reaches the
    // callback without filling the test output.
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 1), 0);
    ASSERT_EQ(ZLVsetlogcallbackfuncenv(env, collectlog, &log), 0);
    // Whatever the setup itself logged is dropped here, so tests compare with their own lines
    // alone.
    log.clear();
  }
  void TearDown() override {
    // The callback is removed first so that freeing the environment cannot write into the string.
    ZLVsetlogcallbackfuncenv(env, nullptr, nullptr);
    ZLVfreeenv(env);
  }
  ZLVenv *env = nullptr;
  std::string log;
};

TEST_F(TuneReportLog, TableOfSevenTrialsShowsFiveAndCountsAll) {
  char name[] = "verylongmodelname";
  char *names[1] = {name};
  tunestate st{};
  st.nummodels = 1;
  st.trials = 7;
  st.criterion = 0;
  st.modelnames = names;
  tunerun runs[7] = {};
  tunerun *ptrs[7];
  for (int t = 0; t < 7; ++t) {
    // The squared deviations from 4 sum to 28, and 28 / 7 = 4 has the root 2; dividing by 6 would
    // give 2.16.
    runs[t].runtime = t + 1.0;  // 1 .. 7 s: mean 4, population deviation 2
    runs[t].status = ZLV_OPTIMAL;
    ptrs[t] = &runs[t];
  }
  // The limit shows as a star in the model's own row, while the Max row repeats the value without
  // it.
  runs[2].status = ZLV_TIME_LIMIT;
  // Average, deviation and maximum cover all seven trials although five columns are shown. The
  // name is cut to nine characters, and with one model there is no Avg row.
  tunereporttable(env, &st, ptrs);
  EXPECT_EQ(log,
            " # Name              0        1        2        3        4  ...      Avg  Std Dev"
            "      Max\n"
            " 0 verylongm     1.00s    2.00s   3.00s*    4.00s    5.00s  ...    4.00s     2.00"
            "    7.00s\n"
            "   Max           1.00s    2.00s    3.00s    4.00s    5.00s  ...        -        -"
            "    7.00s\n");
}

TEST_F(TuneReportLog, TableOfTwoModelsWithAMissingValue) {
  char a[] = "a";
  char b[] = "b";
  char *names[2] = {a, b};
  tunestate st{};
  st.nummodels = 2;
  st.trials = 2;
  st.criterion = 2;
  st.modelnames = names;
  tunerun runs[4] = {};
  tunerun *ptrs[4];
  // Runs are ordered by model, then by trial: model a has 1 and 3, with mean 2 and deviation 1,
  // and model b has 2 and a missing value.
  const double objs[4] = {1.0, 3.0, 2.0, 1e100};
  for (int r = 0; r < 4; ++r) {
    runs[r].objval = objs[r];
    ptrs[r] = &runs[r];
  }
  tunereporttable(env, &st, ptrs);
  const std::string dash = std::string(13, ' ') + "-";
  // One missing value turns each aggregate that includes it into a dash instead of being left out.
  // Column 0 is complete and gives (1 + 2) / 2 = 1.5 and maximum 2.
  EXPECT_EQ(log, " # Name      " + std::string(13, ' ') + "0" + std::string(13, ' ') + "1" +
                     "           Avg       Std Dev           Max\n" +
                     " 0 a           1.000000e+00  3.000000e+00  2.000000e+00          1.00"
                     "  3.000000e+00\n" +
                     " 1 b           2.000000e+00" + dash + dash + dash + dash + "\n" +
                     "   Avg         1.500000e+00" + dash + dash + dash + dash + "\n" +
                     "   Max         2.000000e+00" + dash + dash + dash + dash + "\n");
}

TEST_F(TuneReportLog, SetPrintListsFixedParametersFirstThenChangedOnes) {
  const int npars = env->pars->count;
  // The map goes from a parameter's index to its position in set.values, with -1 for a parameter
  // that is not tuned. It needs one slot for each parameter of the environment.
  std::vector<int32_t> map(npars, -1);
  tuneparamset set{};
  double values[2] = {-1.0, 0.0};
  set.values = values;
  tunetext *text = nullptr;
  ASSERT_EQ(tunetextnew(env, &text), 0);
  ASSERT_EQ(tunesetprint(env, &set, map.data(), text), 0);
  EXPECT_STREQ(text->buf, "\n\tDefault parameters\n\n");

  // Presolve 2 tuned at position 0, Heuristics at its default at position 1, Method fixed by
  // the caller outside the list.
  map[parindex(env, "Presolve")] = 0;
  map[parindex(env, "Heuristics")] = 1;
  values[0] = 2.0;
  // 0.05 is the default of Heuristics, so the tuned value is left out of the text although it has
  // a position.
  values[1] = 0.05;
  // Method has no position in the map and differs from its default, so it is printed as fixed by
  // the caller, ahead of the tuned parameters.
  ASSERT_EQ(ZLVsetintparam(env, "Method", 1), 0);
  tunetextclear(text);
  ASSERT_EQ(tunesetprint(env, &set, map.data(), text), 0);
  EXPECT_STREQ(text->buf, "\n\tMethod 1 (fixed)\n\tPresolve 2\n\n");
  tunetextfree(env, &text);

  log.clear();
  // Without a text object the same lines go to the environment's log.
  ASSERT_EQ(tunesetprint(env, &set, map.data(), nullptr), 0);
  EXPECT_EQ(log, "\n\tMethod 1 (fixed)\n\tPresolve 2\n\n");
}

TEST_F(TuneReportLog, VerboseRunLineLogsTheWholeRunLogInPieces) {
  std::string runlog;
  // Ten lines of 97 characters and two of 98 make 1166. The assertion below keeps the log above
  // 1000 should the lines be changed.
  for (int k = 0; k < 12; ++k) runlog += "line " + std::to_string(k) + std::string(90, 'x') + "\n";
  ASSERT_GT(runlog.size(), 1000u);
  char name[] = "m";
  char *names[1] = {name};
  int32_t senses[1] = {-1};
  tunestate st{};
  st.nummodels = 1;
  st.trials = 1;
  st.criterion = 0;
  st.modelnames = names;
  st.senses = senses;
  tuneparamset set{};
  char *logs[1] = {runlog.data()};
  set.logs = logs;
  set.nruns = 1;
  // The initialiser is positional, so its values follow the field order of tunerun; 0.5 is the run
  // time and 1e100 the missing gap.
  tunerun run{0, ZLV_OPTIMAL, 0.5, 1e100, 3.0, 3.0, 0};
  // The last argument selects the form: 0 gives one line with the result, 1 the run's whole log
  // under its heading. Trial 0 is shown as seed #1.
  tunerunline(env, &st, &run, 0, &set, 0, 0, 0);
  EXPECT_EQ(log, "Solving m (Max) with random seed #1 ... runtime 0.50s\n");
  log.clear();
  tunerunline(env, &st, &run, 0, &set, 0, 0, 1);
  EXPECT_EQ(log,
            std::string(TUNE_SPACEDLINE) + "Solving m (Max) with random seed #1 ...\n" + runlog);
}

TEST_F(TuneReportLog, CandidateReportMakesTheFirstCompletedSetTheBaseline) {
  ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 2), 0);
  log.clear();
  char name[] = "m";
  char *names[1] = {name};
  int32_t senses[1] = {1};
  int32_t order[1] = {0};
  std::vector<int32_t> map(env->pars->count, -1);
  tuneparamset first{};
  // Sets count from 0 in memory and from 1 in the log, so index 0 is reported as parameter set 1.
  first.index = 0;
  first.scores[0] = 1.0;
  tuneparamset second{};
  second.index = 1;
  second.numchanged = 2;
  second.scores[0] = 0.5;
  tuneparamset *sets[2] = {&first, &second};
  tunestate st{};
  st.nummodels = 1;
  st.trials = 1;
  st.criterion = 0;
  st.modelnames = names;
  st.senses = senses;
  st.modelorder = order;
  st.listpos = map.data();
  st.sets = sets;
  st.numsets = 2;
  st.numcompleted = 1;
  // -1 means that there is no baseline yet. The report then makes this set the baseline, keeps its
  // summary text in the state and writes the "Begin tuning" line.
  st.baseline = -1;
  st.bestindex = 0;
  st.starttime = 0.0;
  int32_t completed[1] = {1};
  int32_t states[1] = {0};
  tunerun run{0, ZLV_OPTIMAL, 1.0, 1e100, 3.0, 3.0, 0};
  tunerun *runs[1] = {&run};
  tunebatch batch{1, 1, completed, states, runs, nullptr, nullptr};
  ASSERT_EQ(tunereportcand(env, &st, &batch, &first, 1, 1, 0), 0);
  EXPECT_EQ(st.baseline, 0);
  EXPECT_STREQ(st.baselinesummary, "runtime 1.00s");
  EXPECT_EQ(log, std::string(TUNE_HYPHENLINE) + "\n" +
                     "Testing candidate parameter set 1...\n\n\tDefault parameters\n\n" +
                     "Solving m (Min) with random seed #1 ... runtime 1.00s\n\n" +
                     "Summary candidate parameter set 1 \n" +
                     " # Name              0      Avg  Std Dev      Max\n" +
                     " 0 m             1.00s    1.00s     0.00    1.00s\n" +
                     "   Max           1.00s        -        -    1.00s\n" + "\n" +
                     TUNE_HYPHENLINE + "Begin tuning (baseline runtime 1.00s)...\n");

  // The next set improves on it: no header while the runs went on (not collected).
  log.clear();
  // The report does not work out the best set itself; the completed count and the best index must
  // be up to date before the call.
  st.numcompleted = 2;
  st.bestindex = 1;
  // The batch points to this record, so changing it here changes what the next report reads.
  run.runtime = 0.5;
  ASSERT_EQ(tunereportcand(env, &st, &batch, &second, 0, 1, 0), 0);
  // An improvement updates the best summary and leaves the baseline alone, so later gains are
  // still measured against set 1.
  EXPECT_EQ(st.baseline, 0);
  EXPECT_STREQ(st.bestsummary, "runtime 0.50s");
  EXPECT_EQ(log.find("Testing candidate"), std::string::npos);
  // The text ends before the elapsed time, which differs from run to run; hence a search instead
  // of a full comparison.
  const std::string improved =
      "\nImprovement found:\n"
      "  baseline: runtime 1.00s (parameter set 1, 0 non-defaults)\n"
      "  improved: runtime 0.50s (parameter set 2, 2 non-defaults)\n"
      "Total elapsed tuning time ";
  EXPECT_NE(log.find("Summary candidate parameter set 2 \n"), std::string::npos) << log;
  EXPECT_NE(log.find(improved), std::string::npos) << log;

  // Not improved under TuneOutput 1: nothing after the summary is written.
  ASSERT_EQ(ZLVsetintparam(env, "TuneOutput", 1), 0);
  log.clear();
  ASSERT_EQ(tunereportcand(env, &st, &batch, &second, 1, 0, 1), 0);
  EXPECT_EQ(log, "");
}

}  // namespace
}  // namespace zelvon
