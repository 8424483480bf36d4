// The value and outcome texts of tuning runs and the growable run-log text.
#include <gtest/gtest.h>

#include <string>

#include "features/tune/tunereport.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

struct valuecase {
  double x;
  int criterion;
  int error;
  int status;
  const char *text;
};

class TuneValueText : public ::testing::TestWithParam<valuecase> {};

TEST_P(TuneValueText, FormatsValueWithMark) {
  const valuecase &c = GetParam();
  char out[TUNE_VALUELEN];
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
        valuecase{99.0, 1, 0, 2, "99.0%"}, valuecase{100.0, 1, 0, 2, "100%"}, valuecase{1e100, 1, 0, 2, "-"},
        valuecase{1e100, 1, ZLV_ERROR_OUT_OF_MEMORY, 2, "-m"},
        // Run times: the limit mark, the memory and error marks, numeric and infeasible marks.
        valuecase{3.5, 0, 0, ZLV_TIME_LIMIT, "3.50s*"}, valuecase{3.5, 0, 0, ZLV_INTERRUPTED, "3.50s*"},
        valuecase{3.5, 0, 0, ZLV_WORK_LIMIT, "3.50s*"}, valuecase{3.5, 0, 0, ZLV_MEM_LIMIT, "3.50s*"},
        valuecase{1.25, 0, ZLV_ERROR_OUT_OF_MEMORY, 2, "1.25s" "m"},
        valuecase{1.25, 0, ZLV_ERROR_NETWORK, 2, "1.25se"}, valuecase{0.5, 0, 0, 12, "0.50s+"},
        valuecase{0.5, 0, 0, 3, "0.50s#"}, valuecase{1e100, 0, 0, 2, "-"},
        // Objective and bound: exponent form, no mark.
        valuecase{12.0, 2, 0, 2, "1.200000e+01"}, valuecase{-12.0, 3, ZLV_ERROR_NETWORK, 3,
                                                             "-1.200000e+01"},
        valuecase{-1e100, 3, 0, 2, "-"}));

struct runcase {
  int criterion;
  int sense;
  int error;
  int status;
  int runstate;
  int passes;
  double x;
  const char *text;
};

class TuneRunText : public ::testing::TestWithParam<runcase> {};

TEST_P(TuneRunText, NamesCriterionValueAndOutcome) {
  const runcase &c = GetParam();
  char out[TUNE_TEXTLEN];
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
  EXPECT_EQ(text->buf, nullptr);
  std::string expect;
  for (int k = 0; k < 500; ++k) {
    const std::string line = "line " + std::to_string(k) + " of the run log\n";
    ASSERT_EQ(tunetextappend(text, line.c_str()), 0);
    expect += line;
  }
  EXPECT_EQ(text->len, static_cast<int>(expect.size()));
  EXPECT_GT(text->cap, text->len);
  EXPECT_EQ(std::string(text->buf), expect);
  tunetextclear(text);
  EXPECT_EQ(text->buf, nullptr);
  EXPECT_EQ(text->len, 0);
  ASSERT_EQ(tunetextappend(text, "again"), 0);
  EXPECT_STREQ(text->buf, "again");
  EXPECT_EQ(text->cap, 4096);
  tunetextfree(env, &text);
  EXPECT_EQ(text, nullptr);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon
