// Parameter files, settings files and the tuning range file: line forms, refused and unknown
// settings, the written form with its round trip, blocks of settings files, and the JSON reader.
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "partestutil.h"

namespace zelvon::test {
namespace {

// Checks the parameter-file readers and writers through small texts that the tests write into the
// fixture's scratch directory. A typical test writes a file, hands its bare name to a ZLV call on
// env_, then compares the return code, the stored values and the captured log or error text. Log
// comparisons are often exact, so line order and spelling are part of what is checked. The
// tuning-range cases run from a table instead, one test per row.
std::string readfile(const std::string &name) {
  std::ifstream in(name);
  std::stringstream text;
  // A file that cannot be opened gives an empty string, just like an empty file, so the tests
  // assert the write's return code before reading it back.
  text << in.rdbuf();
  return text.str();
}

using ParFileTest = parenvtest;

// The log shows names in their public spelling even when the file differs: "timelimit" is reported
// as TimeLimit. The comment and the empty line leave no trace in the log.
TEST_F(ParFileTest, ReadsSettingsCommentsAndEmptyLines) {
  dir_.write("a.prm", "Threads 2\n# a comment\n\ntimelimit=10\n");
  ASSERT_EQ(ZLVreadparams(env_, "a.prm"), 0);
  EXPECT_EQ(intvalue("Threads"), 2);
  EXPECT_EQ(dblvalue("TimeLimit"), 10);
  EXPECT_EQ(log_.text,
            "Set parameter Threads to value 2\n"
            "Set parameter TimeLimit to value 10\n"
            "Read parameters from file a.prm\n");
}

struct lineform {
  const char *line;
  // Public spelling used to fetch the value; the line itself may spell it differently.
  const char *name;
  double value;
};

// Between them the rows cover blank, tab and "=" as separators, leading blanks, ignored case and
// underscores, words after the value, and a carriage return. The finite values are powers of two,
// so the exact comparison involves no rounding, and the four MIPGap values differ, so a line
// without effect would show.
const lineform LINEFORMS[] = {
    {"MIPGap 0.5\n", "MIPGap", 0.5},
    {"MIPGap=0.25\n", "MIPGap", 0.25},
    {"  \tmip_gap = 0.125   trailing words\n", "MIPGap", 0.125},
    {"MIPGAP\t0.0625\r\n", "MIPGap", 0.0625},
    {"TimeLimit infinity\n", "TimeLimit", 1e100},
    {"Cutoff -inf", "Cutoff", -1e100},  // no line end at the end of the text
};

TEST_F(ParFileTest, LineFormsGiveTheSameSetting) {
  // Starting both at 5 means an infinity line that was silently skipped would leave 5 and fail.
  ASSERT_EQ(ZLVsetdblparam(env_, "TimeLimit", 5), 0);
  ASSERT_EQ(ZLVsetdblparam(env_, "Cutoff", 5), 0);
  for (const lineform &form : LINEFORMS) {
    dir_.write("f.prm", form.line);
    ASSERT_EQ(ZLVreadparams(env_, "f.prm"), 0) << form.line;
    EXPECT_EQ(dblvalue(form.name), form.value) << form.line;
  }
}

// An unknown name does not fail the read: it returns 0, later lines still apply, and the warning
// count is logged just before the closing line.
TEST_F(ParFileTest, UnknownNamesWarnAndAreCounted) {
  dir_.write("u.prm", "NoSuchParameter 1\nSeed 3\n");
  ASSERT_EQ(ZLVreadparams(env_, "u.prm"), 0);
  EXPECT_EQ(intvalue("Seed"), 3);
  EXPECT_EQ(log_.text,
            "Warning: unknown parameter NoSuchParameter in u.prm\n"
            "Set parameter Seed to value 3\n"
            "1 warnings while reading parameter file u.prm\n"
            "Read parameters from file u.prm\n");
}

// Three kinds of refusal: too late after start, fixed, and out of range. None of them changes the
// return code or adds to the warning count. The messages quote abc and 5000 but not the secret
// key's value, which the exact comparison pins down.
TEST_F(ParFileTest, RefusedSettingsAreReportedAndTheReadGoesOn) {
  dir_.write("r.prm",
             "ServerTimeout 30\nJobID abc\nThreads 5000\nCloudSecretKey pw-seven-0042\n"
             "Seed 4\n");
  ASSERT_EQ(ZLVreadparams(env_, "r.prm"), 0);
  EXPECT_EQ(intvalue("Seed"), 4);
  EXPECT_EQ(intvalue("Threads"), 0);
  EXPECT_EQ(log_.text,
            "Error 10003: Parameter ServerTimeout should be set before start (ignored)\n"
            "Error 10003: Parameter JobID is fixed, cannot be set to abc (ignored)\n"
            "Error 10008: Failed to set parameter Threads to value 5000 (ignored)\n"
            "Error 10003: Parameter CloudSecretKey should be set before start (ignored)\n"
            "Set parameter Seed to value 4\n"
            "Read parameters from file r.prm\n");
}

TEST_F(ParFileTest, FixedHiddenValuesOnASubEnvironmentStayHidden) {
  ZLVenv *sub = nullptr;
  ASSERT_EQ(envnewsubenv(env_, &sub), 0);
  logcapture sublog;
  sublog.attach(sub);
  dir_.write("s.prm", "WorkerPassword pw-eight-7\nSeed 2\n");
  ASSERT_EQ(ZLVreadparams(sub, "s.prm"), 0);
  EXPECT_EQ(sub->par[P_Seed].i, 2);
  EXPECT_EQ(sub->par[P_WorkerPassword].s, nullptr);
  // Searching for the prefix alone also catches a value printed only in part.
  EXPECT_EQ(sublog.text.find("pw-"), std::string::npos) << sublog.text;
  EXPECT_NE(sublog.text.find("keeping value"), std::string::npos) << sublog.text;
  // The sub environment holds a bare pointer to sublog, so it is released while sublog still
  // exists.
  envrelease(&sub);
}

// The separator is not an error here: the read returns 0, keeps Threads 2 and never applies Seed
// 5.
TEST_F(ParFileTest, AParameterSetLineEndsAPlainRead) {
  dir_.write("p.prm", "Threads 2\nparameterset\nSeed 5\n");
  ASSERT_EQ(ZLVreadparams(env_, "p.prm"), 0);
  EXPECT_EQ(intvalue("Threads"), 2);
  EXPECT_EQ(intvalue("Seed"), 0);
}

// A null name gives 10002, a file that cannot be opened 10003. The message belongs to the latest
// failure, so each text is checked right after its call.
TEST_F(ParFileTest, MissingFileAndMissingName) {
  EXPECT_EQ(ZLVreadparams(env_, "missing.prm"), 10003);
  EXPECT_EQ(errormsg(), "Unable to read parameter file missing.prm");
  EXPECT_EQ(ZLVreadparams(env_, nullptr), 10002);
  EXPECT_EQ(errormsg(), "No 'filename' argument supplied");
  EXPECT_EQ(ZLVwriteparams(env_, nullptr), 10002);
  EXPECT_EQ(ZLVwriteparams(env_, "no/such/dir/out.prm"), 10003);
  EXPECT_EQ(errormsg(), "Unable to write to parameter file no/such/dir/out.prm");
}

TEST_F(ParFileTest, WrittenFileHoldsExactlyTheNonDefaultSettings) {
  ASSERT_EQ(ZLVwriteparams(env_, "fresh.prm"), 0);
  EXPECT_EQ(readfile("fresh.prm"), "");
  ASSERT_EQ(ZLVsetdblparam(env_, "MIPGap", 0.01), 0);
  ASSERT_EQ(ZLVwriteparams(env_, "gap.prm"), 0);
  EXPECT_EQ(readfile("gap.prm"), "MIPGap  0.01\n");
}

TEST_F(ParFileTest, NonDefaultValuesReadBackBitExact) {
  struct dblsetting {
    const char *name;
    double value;
  };
  // Values that expose short printing: 0.1 + 0.2 is 0.30000000000000004 and would come back as 0.3
  // from six digits, and the Heuristics value is the double just below 0.1.
  const dblsetting dbls[] = {{"MIPGap", 1.0 / 3.0},    {"TimeLimit", 0.1 + 0.2},
                             {"FeasibilityTol", 1e-7}, {"Cutoff", -123456789.125},
                             {"NodeLimit", 3e15 + 1},  {"Heuristics", 0.0999999999999999917}};
  for (const auto &s : dbls) ASSERT_EQ(ZLVsetdblparam(env_, s.name, s.value), 0) << s.name;
  ASSERT_EQ(ZLVsetintparam(env_, "Seed", 123456), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Method", -1), 0);  // the default: not written
  ASSERT_EQ(ZLVwriteparams(env_, "all.prm"), 0);

  // A second environment is used so that the values can only have come from the file.
  ZLVenv *other = nullptr;
  ASSERT_EQ(ZLVemptyenv(&other), 0);
  ASSERT_EQ(ZLVstartenv(other), 0);
  ASSERT_EQ(ZLVreadparams(other, "all.prm"), 0);
  for (const auto &s : dbls) {
    double back = 0;
    ASSERT_EQ(ZLVgetdblparam(other, s.name, &back), 0);
    // Compares the bytes, so a difference in the last bit counts.
    EXPECT_EQ(std::memcmp(&back, &s.value, sizeof back), 0) << s.name << " " << back;
  }
  int seed = 0;
  ASSERT_EQ(ZLVgetintparam(other, "Seed", &seed), 0);
  EXPECT_EQ(seed, 123456);
  EXPECT_EQ(readfile("all.prm").find("Method"), std::string::npos);
  ZLVfreeenv(other);
}

TEST_F(ParFileTest, HiddenAndStringValuesAreNeverWritten) {
  // Some settings are refused after start, so the test needs an unstarted environment. The old one
  // is freed first because makeenv overwrites env_; TearDown frees the new one.
  ZLVfreeenv(env_);
  makeenv(false);
  ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", "pw-nine-31"), 0);
  ASSERT_EQ(ZLVsetstrparam(env_, "CSAPISecret", "pw-ten-77"), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "ZELV_PAR_NOLOCALDISK", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "SolutionNumber", 2), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Seed", 1), 0);
  ASSERT_EQ(ZLVwriteparams(env_, "h.prm"), 0);
  // Only Seed remains, although the other four were also set successfully.
  EXPECT_EQ(readfile("h.prm"), "Seed  1\n");
}

TEST_F(ParFileTest, NonDefaultListInTheLog) {
  ASSERT_EQ(ZLVsetdblparam(env_, "MIPGap", 0.01), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Threads", 2), 0);
  // Drops anything logged by the two calls above, leaving just the list to compare.
  log_.text.clear();
  parlogtoenv(env_, env_);
  EXPECT_EQ(log_.text, "Non-default parameters:\nMIPGap  0.01\nThreads  2\n\n");
}

// The separator is accepted in any case and with a number after it. Blocks do not inherit from
// each other: Seed 7 appears only in the second, and env_ itself keeps Method -1. A separator with
// only a comment before it opens no extra empty block, hence three environments and not four.
TEST_F(ParFileTest, SettingsBlocksFillOneSubEnvironmentEach) {
  dir_.write("t.prm",
             "# tuning base settings\nPARAMETERSET\nMethod 0\nPARAMETERSET 2\nMethod 1\nSeed 7\n"
             "parameterSet\nMethod 2\n");
  ASSERT_EQ(ZLVreadtunebasesettings(env_, "t.prm"), 0);
  ASSERT_EQ(env_->numtuneenvs, 3);
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(env_->tuneenvs[k]->par[P_Method].i, k);
    EXPECT_EQ(env_->tuneenvs[k]->par[P_Seed].i, k == 1 ? 7 : 0);
  }
  EXPECT_EQ(intvalue("Method"), -1);
  EXPECT_NE(log_.text.find("Read tune base setting 1: t.prm\n"), std::string::npos);
  EXPECT_NE(log_.text.find("Read tune base setting 3: t.prm\n"), std::string::npos);

  // Lines before the first separator form the first block.
  dir_.write("i.prm", "Seed 1\nPARAMETERSET\nSeed 2\n");
  ASSERT_EQ(ZLVreadtuneignoresettings(env_, "i.prm"), 0);
  ASSERT_EQ(env_->numtuneignoreenvs, 2);
  EXPECT_EQ(env_->tuneignoreenvs[0]->par[P_Seed].i, 1);
  EXPECT_EQ(env_->tuneignoreenvs[1]->par[P_Seed].i, 2);
  EXPECT_EQ(ZLVreadtunebasesettings(env_, "missing.prm"), 10003);
}

TEST_F(ParFileTest, ConcurrentSettingsOfAModel) {
  // Built by hand with only the magic and the environment set; the braces zero the rest, so the
  // list of concurrent environments starts empty.
  ZLVmodel model{};
  model.magic = MODEL_MAGIC;
  model.env = env_;
  dir_.write("c.prm", "PARAMETERSET\nMethod 0\nPARAMETERSET\nMethod 1\nPARAMETERSET\nMethod 2\n");
  ASSERT_EQ(ZLVreadconcurrentsettings(&model, "c.prm"), 0);
  ASSERT_EQ(model.numconcurrentenvs, 3);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(model.concurrentenvs[k]->par[P_Method].i, k);
  EXPECT_NE(log_.text.find("Read concurrent setting 1: c.prm\n"), std::string::npos);
  EXPECT_NE(log_.text.find("Read concurrent setting 3: c.prm\n"), std::string::npos);
  // No call frees this local model, so its concurrent environments are dropped here, before
  // TearDown frees env_.
  envdropconcurrent(&model);
}

struct tunefilecase {
  const char *what;
  const char *text;
  int rc;
  // Null when only the return code is checked.
  const char *message;
};

// A repeated key is refused rather than letting the last one win. A name that does not exist gives
// 10007, while TimeLimit, which exists but has no tuning, gives 10003.
const tunefilecase TUNEFILES[] = {
    {"weights mismatch", R"({"MIPFocus": {"values": [0, 1, 2], "valueweights": [1, 2]}})", 10012,
     "Mismatch in number of values and value weights"},
    {"repeated key", R"({"MIPFocus": {"values": [0, 1], "values": [2]}})", 10012,
     "Error reading JSON format for parameter 'MIPFocus'"},
    {"malformed text", R"({"MIPFocus": {"min": 0 "max"}})", 10012, nullptr},
    {"member not an object", R"({"MIPFocus": 3})", 10012, nullptr},
    {"values not numbers", R"({"MIPFocus": {"values": [0, "one"]}})", 10012, nullptr},
    {"unknown parameter", R"({"NoSuch": {"min": 0, "max": 1}})", 10007,
     "Unknown parameter: 'NoSuch'"},
    {"range stored", R"({"MIPFocus": {"values": [0, 1], "valueweights": [1, 2], "weight": 1}})",
     0, nullptr},
    {"untunable parameter", R"({"TimeLimit": {"min": 0, "max": 1}})", 10003,
     "Parameter cannot be tuned: 'TimeLimit'"},
};

class TuneFileTest : public parenvtest, public ::testing::WithParamInterface<tunefilecase> {};

TEST_P(TuneFileTest, ReadsOrRefusesTheRanges) {
  const tunefilecase &c = GetParam();
  dir_.write("tune.json", c.text);
  EXPECT_EQ(ZLVreadtuneparams(env_, "tune.json"), c.rc);
  if (c.message != nullptr) {
    EXPECT_EQ(errormsg(), c.message);
  }
}

INSTANTIATE_TEST_SUITE_P(TuneFiles, TuneFileTest, ::testing::ValuesIn(TUNEFILES),
                         [](const auto &info) {
                           // Test names cannot contain spaces, so "weights mismatch" becomes
                           // "weights_mismatch"; the texts must stay distinct after that.
                           std::string name = info.param.what;
                           for (char &ch : name) {
                             if (ch == ' ') ch = '_';
                           }
                           return name;
                         });

TEST_F(ParFileTest, TuneFileMissing) {
  EXPECT_EQ(ZLVreadtuneparams(env_, "none.json"), 10003);
  EXPECT_EQ(errormsg(), "Unable to read tune parameter file none.json");
  EXPECT_EQ(ZLVreadtuneparams(env_, nullptr), 10002);
}

}  // namespace
}  // namespace zelvon::test
