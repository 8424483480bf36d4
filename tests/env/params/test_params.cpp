// The parameter table and the parameter interface: the public rows against the expected table,
// the hidden names, the setters' range and property checks, log lines, limits, resets, copies
// and the wiping of secret values.
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "model/callbacks/callback.h"
#include "partestutil.h"

namespace zelvon::test {
namespace {

std::vector<std::vector<std::string>> readtsv(const std::string &path) {
  std::ifstream in(path);
  EXPECT_TRUE(in.good()) << path;
  std::vector<std::vector<std::string>> rows;
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::stringstream fieldstream(line);
    std::string field;
    while (std::getline(fieldstream, field, '\t')) fields.push_back(field);
    rows.push_back(fields);
  }
  return rows;
}

int lettersflags(const std::string &letters) {
  if (letters == "-") return 0;
  int flags = 0;
  for (size_t i = 0; i < letters.size(); ++i) {
    switch (letters[i]) {
      case 'N':
        flags |= PF_NEVERLOG;
        break;
      case 'H':
        flags |= PF_HIDDENVAL;
        break;
      case 'L':
        flags |= PF_LOCKED;
        break;
      case 'R':
        flags |= PF_READONLY;
        break;
      case 'S':
        flags |= PF_STAYLOCAL;
        break;
      case 'C':
        flags |= PF_LIMITCOPY;
        break;
      case 'D':
        flags |= PF_LOCALDISK;
        break;
      case 'M':
        flags |= PF_MASTERONLY;
        break;
      case 'K':
        flags |= letters[++i] - '0';
        break;
      default:
        ADD_FAILURE() << "unknown property letter in " << letters;
    }
  }
  return flags;
}

std::string unquote(const std::string &text) { return text == "\"\"" ? "" : text; }

class ParamTableTest : public parenvtest {
 protected:
  void SetUp() override { makeenv(false); }
};

TEST_F(ParamTableTest, EveryPublicRowMatchesTheExpectedTable) {
  auto rows = readtsv(std::string(ZELVON_TEST_AREA_DIR) + "/data/params_expected.tsv");
  ASSERT_FALSE(rows.empty());
  ASSERT_EQ(ZLVgetnumparams(env_), static_cast<int>(rows.size()));
  for (size_t i = 0; i < rows.size(); ++i) {
    const auto &row = rows[i];
    ASSERT_EQ(row.size(), 6u) << "row " << i;
    char *name = nullptr;
    ASSERT_EQ(ZLVgetparamname(env_, static_cast<int>(i), &name), 0);
    EXPECT_EQ(std::string(name), row[0]) << "order at row " << i;
    SCOPED_TRACE(row[0]);
    EXPECT_EQ(flags(name), lettersflags(row[5]));
    if (row[1] == "int") {
      EXPECT_EQ(ZLVgetparamtype(env_, name), PT_INT);
      int value, minimum, maximum, dflt;
      ASSERT_EQ(ZLVgetintparaminfo(env_, name, &value, &minimum, &maximum, &dflt), 0);
      EXPECT_EQ(minimum, std::atoi(row[2].c_str()));
      EXPECT_EQ(maximum, std::atoi(row[3].c_str()));
      EXPECT_EQ(dflt, std::atoi(row[4].c_str()));
      EXPECT_EQ(value, dflt);
    } else if (row[1] == "double") {
      EXPECT_EQ(ZLVgetparamtype(env_, name), PT_DBL);
      double value, minimum, maximum, dflt;
      ASSERT_EQ(ZLVgetdblparaminfo(env_, name, &value, &minimum, &maximum, &dflt), 0);
      EXPECT_EQ(minimum, std::strtod(row[2].c_str(), nullptr));
      EXPECT_EQ(maximum, std::strtod(row[3].c_str(), nullptr));
      EXPECT_EQ(dflt, std::strtod(row[4].c_str(), nullptr));
      EXPECT_EQ(value, dflt);
    } else {
      ASSERT_EQ(row[1], "string");
      EXPECT_EQ(ZLVgetparamtype(env_, name), PT_STR);
      char value[PAR_STRBUFLEN + 1], dflt[PAR_STRBUFLEN + 1];
      ASSERT_EQ(ZLVgetstrparaminfo(env_, name, value, dflt), 0);
      EXPECT_EQ(std::string(dflt), unquote(row[4]));
      if (row[0] != "LogFile") {
        EXPECT_EQ(std::string(value), unquote(row[4]));
      }
    }
  }
  char *name = nullptr;
  EXPECT_EQ(ZLVgetparamname(env_, static_cast<int>(rows.size()), &name), 10003);
  EXPECT_EQ(ZLVgetparamname(env_, -1, &name), 10003);
  EXPECT_EQ(ZLVgetparamname(env_, 0, nullptr), 10002);
}

TEST_F(ParamTableTest, HiddenNamesAreAcceptedInTableOrder) {
  std::ifstream in(std::string(ZELVON_TEST_AREA_DIR) + "/data/params_hidden.txt");
  ASSERT_TRUE(in.good());
  int publiccount = ZLVgetnumparams(env_);
  int row = publiccount + 1;  // after the "EndPublic" marker
  std::string name;
  int count = 0;
  while (std::getline(in, name)) {
    if (name.empty()) continue;
    EXPECT_NE(ZLVgetparamtype(env_, name.c_str()), -1) << name;
    char *rowname = nullptr;
    ASSERT_EQ(parname(env_, row, &rowname), 0);
    EXPECT_EQ(std::string(rowname), name);
    ++row;
    ++count;
  }
  EXPECT_GT(count, 0);
  EXPECT_EQ(row, P_NUMROWS);
  char *rowname = nullptr;
  EXPECT_EQ(parname(env_, P_NUMROWS, &rowname), 10003);
}

TEST_F(ParamTableTest, MarkerRowsAreUnknown) {
  EXPECT_EQ(ZLVgetparamtype(env_, "EndPublic"), -1);
  EXPECT_EQ(ZLVsetintparam(env_, "EndPublic", 1), 10007);
  EXPECT_EQ(ZLVgetparamtype(env_, "End"), -1);
}

// One setter call of the table below.
enum class setkind { integer, dbl, str, text };

struct setcase {
  const char *what;
  setkind kind;
  const char *name;
  int ivalue;
  double dvalue;
  const char *svalue;
  int rc;
  const char *message;  // expected error message after a failure
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

const setcase SETCASES[] = {
    {"int above maximum", setkind::integer, "Threads", 2000, 0, nullptr, 10008,
     "Unable to set parameter Threads to value 2000 (maximum is 1024)"},
    {"int below minimum", setkind::integer, "SolutionLimit", 0, 0, nullptr, 10008,
     "Unable to set parameter SolutionLimit to value 0 (minimum is 1)"},
    {"double above maximum", setkind::dbl, "FeasibilityTol", 0, 0.5, nullptr, 10008,
     "Unable to set parameter FeasibilityTol to value 0.5 (maximum is 0.01)"},
    {"double NaN", setkind::dbl, "MIPGap", 0, NaN, nullptr, 10008,
     "Unable to set parameter MIPGap to value nan (minimum is 0)"},
    {"text infinity", setkind::text, "TimeLimit", 0, 0, "infinity", 0, ""},
    {"text -inf", setkind::text, "TimeLimit", 0, 0, "-inf", 10008,
     "Unable to set parameter TimeLimit to value -1e+100 (minimum is 0)"},
    {"text 2.5 for an int", setkind::text, "Threads", 0, 0, "2.5", 10008,
     "Invalid value '2.5' for parameter 'Threads'"},
    {"text -2.5 for an int", setkind::text, "Threads", 0, 0, "-2.5", 10008,
     "Invalid value '-2.5' for parameter 'Threads'"},
    {"text inf for an int", setkind::text, "Threads", 0, 0, "inf", 10008,
     "Unable to set parameter Threads to value 2000000000 (maximum is 1024)"},
    {"text not a number", setkind::text, "Seed", 0, 0, "abc", 10008,
     "Invalid value 'abc' for parameter 'Seed'"},
    {"text 3e9 for an int", setkind::text, "Seed", 0, 0, "3e9", 10008,
     "Unable to set parameter Seed to value 3e9 (maximum is 2000000000)"},
    {"locked after start", setkind::integer, "ServerTimeout", 30, 0, nullptr, 10003,
     "Unable to modify parameter ServerTimeout after environment started"},
    {"locked string after start", setkind::str, "CSRouter", 0, 0, "router", 10003,
     "Unable to modify parameter CSRouter after environment started"},
    {"read-only", setkind::str, "JobID", 0, 0, "job", 10003,
     "Unable to modify fixed parameter JobID"},
    {"unknown name", setkind::integer, "NoSuchParameter", 1, 0, nullptr, 10007,
     "Unknown parameter: NoSuchParameter"},
    {"unknown name as text", setkind::text, "NoSuchParameter", 0, 0, "1", 10007,
     "Unknown parameter: 'NoSuchParameter'"},
    {"wrong type", setkind::integer, "TimeLimit", 1, 0, nullptr, 10007,
     "Wrong type for parameter: TimeLimit"},
    {"NULL text", setkind::text, "Seed", 0, 0, nullptr, 10002,
     "NULL argument for required parameter"},
    {"Dummy with an unknown target", setkind::str, "Dummy", 0, 0, "NoSuch 3", 10007,
     "Unknown parameter: NoSuch"},
    {"Dummy with a string target", setkind::str, "Dummy", 0, 0, "LogFile 3", 10007,
     "Wrong type for parameter: LogFile"},
    {"Dummy without a number", setkind::str, "Dummy", 0, 0, "Threads", 10007,
     "Unknown parameter requested"},
};

class ParamSetTest : public parenvtest, public ::testing::WithParamInterface<setcase> {};

int callsetter(ZLVenv *env, const setcase &c) {
  switch (c.kind) {
    case setkind::integer:
      return ZLVsetintparam(env, c.name, c.ivalue);
    case setkind::dbl:
      return ZLVsetdblparam(env, c.name, c.dvalue);
    case setkind::str:
      return ZLVsetstrparam(env, c.name, c.svalue);
    case setkind::text:
      return ZLVsetparam(env, c.name, c.svalue);
  }
  return -1;
}

TEST_P(ParamSetTest, RefusedSetsChangeNothing) {
  const setcase &c = GetParam();
  ZLVenv *before = static_cast<ZLVenv *>(std::malloc(sizeof(ZLVenv)));
  std::memcpy(before, env_, sizeof(ZLVenv));
  std::vector<int32_t> flagsbefore(env_->parflags, env_->parflags + P_NUMROWS);

  EXPECT_EQ(callsetter(env_, c), c.rc);
  EXPECT_EQ(errormsg(), c.message);
  if (c.rc != 0) {
    EXPECT_EQ(std::memcmp(before->par, env_->par, sizeof env_->par), 0);
    EXPECT_EQ(flagsbefore, std::vector<int32_t>(env_->parflags, env_->parflags + P_NUMROWS));
    EXPECT_EQ(log_.text.find("Set parameter"), std::string::npos);
  }
  std::free(before);
}

INSTANTIATE_TEST_SUITE_P(Setters, ParamSetTest, ::testing::ValuesIn(SETCASES),
                         [](const auto &info) {
                           std::string name = info.param.what;
                           for (char &ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

using ParamTest = parenvtest;

TEST_F(ParamTest, NamesIgnoreCaseAndInnerUnderscores) {
  for (const char *name : {"time_limit", "TIMELIMIT", "timelimit", "Time_Limit"}) {
    EXPECT_EQ(ZLVsetdblparam(env_, name, 7.5), 0) << name;
    EXPECT_EQ(dblvalue("TimeLimit"), 7.5);
    EXPECT_EQ(ZLVsetdblparam(env_, "TimeLimit", 1e100), 0);
  }
  EXPECT_EQ(ZLVgetparamtype(env_, "_TimeLimit"), -1);  // a leading underscore is kept
  EXPECT_EQ(ZLVsetparam(env_, "time_limit", "infinity"), 0);
  EXPECT_EQ(dblvalue("TimeLimit"), 1e100);
}

TEST_F(ParamTest, SetsLogTheirLineAndMarkTheParameterChanged) {
  ASSERT_EQ(ZLVsetintparam(env_, "Threads", 2), 0);
  ASSERT_EQ(ZLVsetdblparam(env_, "MIPGap", 0.01), 0);
  ASSERT_EQ(ZLVsetstrparam(env_, "SolFiles", "sol"), 0);
  // The same value again is logged again (forced log line).
  ASSERT_EQ(ZLVsetintparam(env_, "Threads", 2), 0);
  EXPECT_EQ(log_.text,
            "Set parameter Threads to value 2\n"
            "Set parameter MIPGap to value 0.01\n"
            "Set parameter SolFiles to value \"sol\"\n"
            "Set parameter Threads to value 2\n");
  EXPECT_EQ(intvalue("Threads"), 2);
  EXPECT_NE(flags("Threads") & PF_CHANGED, 0);
  EXPECT_EQ(flags("Threads") & PF_QUIETSET, 0);
  EXPECT_EQ(flags("Seed") & PF_CHANGED, 0);

  log_.text.clear();
  ASSERT_EQ(parsetint(env_, "Seed", 5, 1, 1), 0);
  EXPECT_EQ(log_.text, "");
  EXPECT_EQ(flags("Seed") & (PF_CHANGED | PF_QUIETSET), PF_CHANGED | PF_QUIETSET);
}

TEST_F(ParamTest, NeverLoggedParametersWriteNoLine) {
  ASSERT_EQ(ZLVsetintparam(env_, "SolutionNumber", 3), 0);
  EXPECT_EQ(intvalue("SolutionNumber"), 3);
  EXPECT_EQ(log_.text, "");
}

TEST_F(ParamTest, HiddenValuesNeverReachTheLog) {
  ASSERT_EQ(ZLVsetstrparam(env_, "WorkerPassword", "pw-one-7781"), 0);
  EXPECT_EQ(log_.text, "Set parameter WorkerPassword\n");
  // Refused changes on a sub-environment name the parameter but not the value kept.
  ZLVenv *sub = nullptr;
  ASSERT_EQ(envcopy(env_, &sub, 1), 0);
  logcapture sublog;
  sublog.attach(sub);
  sub->parflags[P_WorkerPassword] |= PF_FIXED;
  EXPECT_EQ(ZLVsetstrparam(sub, "WorkerPassword", "pw-two-5532"), 0);
  EXPECT_NE(sublog.text.find("keeping value <hidden>"), std::string::npos) << sublog.text;
  EXPECT_EQ(sublog.text.find("pw-"), std::string::npos);
  EXPECT_EQ(log_.text.find("pw-"), std::string::npos);
  envrelease(&sub);
}

TEST_F(ParamTest, CredentialsInsideServerAddressesNeverReachTheLog) {
  struct addrcase {
    const char *param, *value, *shown;
  };
  for (const addrcase &c : {
           addrcase{"ComputeServer", "https://ann:pw-five-1@solver.example:61000",
                    "https://***@solver.example:61000"},
           addrcase{"CSManager", "http://bob:pw-six-2@manager.example/api",
                    "http://***@manager.example/api"},
           addrcase{"CSRouter", "carl:pw-seven-3@router.example", "***@router.example"},
           addrcase{"CloudHost", "cloud.example:443", "cloud.example:443"},
           addrcase{"WorkerPool", "dana:pw-eight-4@pool.example,other.example",
                    "***@pool.example,other.example"},
       }) {
    ZLVfreeenv(env_);
    log_.text.clear();
    makeenv(false);
    ASSERT_EQ(ZLVsetstrparam(env_, c.param, c.value), 0) << c.param;
    // Without a remote layer a start with a server address is refused (10024) after the set
    // lines of the settings are logged.
    ZLVstartenv(env_);
    const std::string line =
        std::string("Set parameter ") + c.param + " to value \"" + c.shown + "\"\n";
    EXPECT_NE(log_.text.find(line), std::string::npos) << log_.text;
    EXPECT_EQ(log_.text.find("pw-"), std::string::npos) << log_.text;
    // The parameter itself keeps the address as given.
    char value[PAR_STRBUFLEN + 1] = "";
    ASSERT_EQ(ZLVgetstrparam(env_, c.param, value), 0);
    EXPECT_STREQ(value, c.value);
  }
}

TEST_F(ParamTest, HiddenValuesSetBeforeStartStayOutOfTheLog) {
  ZLVfreeenv(env_);
  makeenv(false);
  ASSERT_EQ(ZLVsetstrparam(env_, "ServerPassword", "pw-three-9001"), 0);
  ASSERT_EQ(ZLVsetstrparam(env_, "CloudSecretKey", "pw-four-1234"), 0);
  ASSERT_EQ(ZLVstartenv(env_), 0);
  EXPECT_NE(log_.text.find("Set parameter ServerPassword\n"), std::string::npos) << log_.text;
  EXPECT_EQ(log_.text.find("pw-"), std::string::npos) << log_.text;
}

TEST_F(ParamTest, ReplacedSecretBuffersAreWiped) {
  ZLVfreeenv(env_);
  env_ = nullptr;
  allocstats stats;
  ZLVenv *env = nullptr;
  ASSERT_EQ(countedenv(&env, &stats), 0);
  ASSERT_EQ(ZLVsetstrparam(env, "WorkerPassword", "pw-five-4242"), 0);
  stats.watchedtext = env->par[P_WorkerPassword].s;
  stats.watchedlen = std::strlen(stats.watchedtext);
  ASSERT_EQ(ZLVsetstrparam(env, "WorkerPassword", "pw-six-1111"), 0);
  EXPECT_TRUE(stats.sawwatchedtext);
  EXPECT_TRUE(stats.watchedtextwiped);

  stats.watchedtext = env->par[P_WorkerPassword].s;
  stats.watchedlen = std::strlen(stats.watchedtext);
  stats.sawwatchedtext = false;
  parfreestrings(env);
  EXPECT_TRUE(stats.sawwatchedtext);
  EXPECT_TRUE(stats.watchedtextwiped);
  EXPECT_EQ(env->par[P_WorkerPassword].s, nullptr);
  ZLVfreeenv(env);
  EXPECT_EQ(stats.live, 0);
}

TEST_F(ParamTest, LimitsHoldForLaterSets) {
  ASSERT_EQ(ZLVsetintparam(env_, "Threads", 8), 0);
  log_.text.clear();
  ASSERT_EQ(parlimitint(env_, "Threads", 4, 0), 0);
  EXPECT_EQ(intvalue("Threads"), 4);
  EXPECT_EQ(log_.text, "Limit parameter Threads to value 4\nSet parameter Threads to value 4\n");
  log_.text.clear();
  EXPECT_EQ(ZLVsetintparam(env_, "Threads", 8), 0);
  EXPECT_EQ(intvalue("Threads"), 4);
  EXPECT_EQ(log_.text,
            "Warning: Unable to set parameter Threads to value 8 (limit is 4)\n"
            "Set parameter Threads to value 4\n");
  // The table maximum is still reported, not the lowered limit.
  int maximum = 0;
  ASSERT_EQ(ZLVgetintparaminfo(env_, "Threads", nullptr, nullptr, &maximum, nullptr), 0);
  EXPECT_EQ(maximum, 1024);
  // A higher limit changes nothing.
  log_.text.clear();
  ASSERT_EQ(parlimitdbl(env_, "TimeLimit", 100, 0), 0);
  ASSERT_EQ(ZLVsetdblparam(env_, "TimeLimit", 200), 0);
  EXPECT_EQ(dblvalue("TimeLimit"), 100);
}

TEST_F(ParamTest, ResetRestoresDefaultsQuietlyAndKeepsLockedValues) {
  ASSERT_EQ(ZLVsetintparam(env_, "Threads", 3), 0);
  ASSERT_EQ(ZLVsetdblparam(env_, "MIPGap", 0.5), 0);
  ASSERT_EQ(ZLVsetstrparam(env_, "SolFiles", "x"), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
  log_.text.clear();
  ASSERT_EQ(ZLVresetparams(env_), 0);
  EXPECT_EQ(log_.text, "");
  EXPECT_EQ(intvalue("Threads"), 0);
  EXPECT_EQ(dblvalue("MIPGap"), 1e-4);
  EXPECT_EQ(intvalue("OutputFlag"), 1);
  char text[PAR_STRBUFLEN + 1];
  ASSERT_EQ(ZLVgetstrparam(env_, "SolFiles", text), 0);
  EXPECT_STREQ(text, "");
  EXPECT_EQ(flags("Threads") & PF_CHANGED, 0);
  EXPECT_EQ(flags("OutputFlag") & PF_CHANGED, 0);
}

TEST_F(ParamTest, LongStringQueries) {
  int length = -1;
  char buffer[8] = "junk";
  ASSERT_EQ(ZLVgetlongstrparam(env_, "SolFiles", buffer, sizeof buffer, &length), 0);
  EXPECT_EQ(length, 0);
  EXPECT_STREQ(buffer, "");
  ASSERT_EQ(ZLVsetstrparam(env_, "SolFiles", "abcdefghij"), 0);
  ASSERT_EQ(ZLVgetlongstrparam(env_, "SolFiles", buffer, 4, &length), 0);
  EXPECT_EQ(length, 10);
  EXPECT_STREQ(buffer, "abc");
  EXPECT_EQ(ZLVgetlongstrparam(env_, "SolFiles", buffer, 2000000001, &length), 10008);
  char full[PAR_STRBUFLEN + 1];
  ASSERT_EQ(ZLVgetstrparam(env_, "SolFiles", full), 0);
  EXPECT_STREQ(full, "abcdefghij");
  char value[PAR_STRBUFLEN + 1], dflt[PAR_STRBUFLEN + 1];
  ASSERT_EQ(ZLVgetstrparaminfo(env_, "NodefileDir", value, dflt), 0);
  EXPECT_STREQ(value, ".");
  EXPECT_STREQ(dflt, ".");
}

TEST_F(ParamTest, DummySetsTheNamedNumericParameter) {
  ASSERT_EQ(ZLVsetstrparam(env_, "Dummy", "Threads 3"), 0);
  ASSERT_EQ(ZLVsetstrparam(env_, "Dummy", "mip_gap 0.25"), 0);
  EXPECT_EQ(intvalue("Threads"), 3);
  EXPECT_EQ(dblvalue("MIPGap"), 0.25);
  EXPECT_EQ(env_->par[P_Dummy].s, nullptr);
}

TEST_F(ParamTest, RecordIsFixedOnceRequested) {
  ZLVfreeenv(env_);
  makeenv(false);
  ASSERT_EQ(ZLVsetintparam(env_, "Record", 1), 0);
  EXPECT_NE(flags("Record") & PF_FIXED, 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Record", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Record", 0), 0);  // kept, with a warning
  EXPECT_EQ(intvalue("Record"), 1);
}

TEST_F(ParamTest, CopiesWarnAboutMasterOnlyAndSharedChanges) {
  ZLVenv *copy = nullptr;
  ASSERT_EQ(envcopy(env_, &copy, 0), 0);
  logcapture copylog;
  copylog.attach(copy);
  EXPECT_EQ(ZLVsetintparam(copy, "ZELV_PAR_BUFFERRPC", 1), 0);
  EXPECT_EQ(copy->par[P_ZELV_PAR_BUFFERRPC].i, -1);
  EXPECT_NE(copylog.text.find("Warning: changing parameter ZELV_PAR_BUFFERRPC has only an effect "
                              "if set in the master environment.\n"),
            std::string::npos)
      << copylog.text;

  ASSERT_EQ(ZLVsetintparam(env_, "Seed", 1), 0);
  ASSERT_EQ(ZLVsetintparam(env_, "Seed", 2), 0);
  const std::string warning =
      "Warning: parameter changes on this environment will not affect existing models.\n";
  size_t first = log_.text.find(warning);
  EXPECT_NE(first, std::string::npos);
  EXPECT_EQ(log_.text.find(warning, first + 1), std::string::npos);  // once per environment
  envrelease(&copy);
}

TEST_F(ParamTest, CopyChangedCarriesOnlyExplicitNumericSettings) {
  ZLVenv *src = nullptr, *dst = nullptr;
  ASSERT_EQ(envcopy(env_, &src, 0), 0);
  ASSERT_EQ(envcopy(env_, &dst, 0), 0);
  ASSERT_EQ(ZLVsetdblparam(src, "MIPGap", 0.2), 0);
  ASSERT_EQ(ZLVsetstrparam(src, "SolFiles", "s"), 0);
  src->par[P_Seed].i = 9;  // written without a setter: not an explicit setting
  ASSERT_EQ(parcopychanged(src, dst), 0);
  EXPECT_EQ(dst->par[P_MIPGap].d, 0.2);
  EXPECT_EQ(dst->par[P_SolFiles].s, nullptr);
  EXPECT_EQ(dst->par[P_Seed].i, 0);
  EXPECT_EQ(dst->parflags[P_MIPGap] & (PF_CHANGED | PF_QUIETSET), PF_CHANGED | PF_QUIETSET);
  envrelease(&src);
  envrelease(&dst);
}

TEST_F(ParamTest, FixedParametersKeepTheirValue) {
  ASSERT_EQ(ZLVsetintparam(env_, "Seed", 4), 0);
  log_.text.clear();
  ASSERT_EQ(parfix(env_, "Seed"), 0);
  EXPECT_EQ(intvalue("Seed"), 0);
  EXPECT_EQ(log_.text, "Reset param Seed to default value\n");
  log_.text.clear();
  EXPECT_EQ(ZLVsetintparam(env_, "Seed", 6), 0);
  EXPECT_EQ(intvalue("Seed"), 0);
  EXPECT_EQ(log_.text,
            "Warning: changing parameter Seed on this environment is not allowed, keeping value "
            "0\nSet parameter Seed to value 0\n");
}

int nocallback(ZLVmodel *, void *, int, void *) { return 0; }

TEST_F(ParamTest, SettersRefuseWhileACallbackIsInstalled) {
  // An internal callback whose model is inside its callback.
  ZLVmodel served{};
  served.incallback = 1;
  ASSERT_EQ(cbinstall(env_, &served, nullptr, nocallback, nullptr, 1, 0xfff), 0);
  EXPECT_EQ(ZLVsetintparam(env_, "Threads", 1), 10011);
  EXPECT_EQ(errormsg(), "Method cannot be called within a callback");
  EXPECT_EQ(ZLVsetparam(env_, "Threads", "1"), 10011);
  EXPECT_EQ(intvalue("Threads"), 0);
  ASSERT_EQ(cbinstall(env_, nullptr, nullptr, nullptr, nullptr, 0, 0), 0);
  EXPECT_EQ(ZLVsetintparam(env_, "Threads", 1), 0);
}

TEST_F(ParamTest, QueriesCheckHandlesAndOutputs) {
  EXPECT_EQ(ZLVsetintparam(nullptr, "Threads", 1), 10002);
  int value = 0;
  EXPECT_EQ(ZLVgetintparam(env_, "Threads", nullptr), 10002);
  EXPECT_EQ(ZLVgetintparam(env_, "NoSuch", &value), 10007);
  EXPECT_EQ(errormsg(), "Unknown parameter: NoSuch");
  EXPECT_EQ(ZLVgetintparam(env_, "Threads", &value), 0);
  EXPECT_EQ(errormsg(), "");
  EXPECT_EQ(ZLVgetparamflags(env_, "Threads", nullptr), 10003);
  EXPECT_EQ(ZLVgetnumparams(nullptr), 0);
}

}  // namespace
}  // namespace zelvon::test
