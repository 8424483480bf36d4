/*
 * Takes environments through their whole life, from creation and settings through the start to
 * copying and release, and checks fields of the record as well as return codes. Settings go onto a
 * record in state 0; a successful start moves it to state 2, while a failed one leaves it at 0. A
 * copy made by envcopy counts as a reference on its master, so the master's memory stays until the
 * last copy is released. Tests about memory create the environment with test::countedenv, whose
 * allocstats follows live blocks and chosen pointers. Overrides from environment variables are in
 * place before the environment is created and stay until it is freed.
 */
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/envlife/envlife.h"
#include "env/params/partable.h"
#include "envtestutil.h"
#include "runtime/checks.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

using test::allocstats;
using test::scopedenvvar;
using test::scratchdir;

// Compared with the whole of stderr, so a refused load may print this line and nothing more.
constexpr const char *VERSIONLINE =
    "Invalid Zelvon major or minor version (incompatible Zelvon header vs library)\n";

// Every test runs in its own working directory, so no stray "zelvon.env" is read.
class EnvLifeTest : public ::testing::Test {
 protected:
  // Gtest builds a new fixture object for each test, so a "zelvon.env" or log file left by one
  // test is not seen by the next.
  scratchdir dir_;
};

// An empty, silent environment.
ZLVenv *quietenv() {
  ZLVenv *env = nullptr;
  // ASSERT macros return without a value, which a function returning a handle cannot do. A failure
  // here is recorded and the test carries on.
  EXPECT_EQ(ZLVemptyenv(&env), 0);
  EXPECT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  return env;
}

// The handle is in state 2 when the start succeeds. The caller owns it and has to pass it to
// ZLVfreeenv.
ZLVenv *startedenv() {
  ZLVenv *env = quietenv();
  EXPECT_EQ(ZLVstartenv(env), 0);
  return env;
}

struct versioncase {
  int major, minor, technical;
  int expected;
};

TEST_F(EnvLifeTest, LoadChecksMajorAndMinorVersionOnly) {
  const versioncase cases[] = {
      {14, 1, 0, ZLV_ERROR_INVALID_ARGUMENT},
      {15, 0, 0, ZLV_ERROR_INVALID_ARGUMENT},
      {13, 0, 0, ZLV_ERROR_INVALID_ARGUMENT},
      {14, 0, 0, 0},
      {14, 0, 7, 0},
      {14, 0, 31, 0},
      {-1, -1, 3, 0},
      {14, -1, 0, 0},
  };
  for (const versioncase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << "." << c.technical);
    ZLVenv *env = reinterpret_cast<ZLVenv *>(&dir_);  // any non-NULL value: must become NULL
    testing::internal::CaptureStderr();
    // Nothing silences this environment before it starts, so whatever the load prints to stdout is
    // caught and dropped. Only stderr is compared.
    testing::internal::CaptureStdout();
    int rc = ZLVloadenvinternal(&env, nullptr, c.major, c.minor, c.technical);
    testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, c.expected);
    if (c.expected != 0) {
      EXPECT_EQ(env, nullptr);
      EXPECT_EQ(err, VERSIONLINE);
    } else {
      ASSERT_NE(env, nullptr);
      EXPECT_EQ(env->state, 2);
      // The record keeps the code of the version the caller passed, not the library's own, even
      // where a part is -1.
      EXPECT_EQ(env->versioncode, envversioncode(c.major, c.minor, c.technical));
      EXPECT_EQ(err, "");
    }
    // In the refused cases env is null here, so the loop also relies on ZLVfreeenv accepting null.
    ZLVfreeenv(env);
  }
}

TEST_F(EnvLifeTest, VersionCodesOfTheCreators) {
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  EXPECT_EQ(env->versioncode, 14336);
  EXPECT_EQ(env->apitype, -1);
  EXPECT_EQ(env->state, 0);
  ZLVfreeenv(env);
  // This creator is given no version numbers, and it leaves a different code in the record from
  // the one ZLVemptyenv leaves.
  ASSERT_EQ(
      ZLVemptyenvadvnocheck(&env, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
      0);
  EXPECT_EQ(env->versioncode, -1057);
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, ClientVersionMismatchIsLoggedAtStart) {
  ZLVenv *env = nullptr;
  // Type 1 gives the "C++" in the warning. 14.0.3 differs from the library in the technical number
  // alone, so creation succeeds and the start reports the difference as a warning instead of
  // failing. Output stays on because the test reads the warning from stdout.
  ASSERT_EQ(ZLVemptyenvadvinternal(&env, 1, 14, 0, 3, nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr, nullptr),
            0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(ZLVstartenv(env), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Warning: Zelvon version mismatch between C++ 14.0.3 and C library 14.0.0\n"),
            std::string::npos)
      << out;
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, EnvironmentFileAppliesAndCodeSettingsWin) {
  // Threads appears only in the file and becomes 3. TimeLimit is 5 in the file but 10 in code
  // before the start, and 10 remains. The unknown name gives a warning, yet the start still
  // returns 0 and leaves no error text.
  dir_.write("zelvon.env", "Threads 3\n# comment\nTimeLimit 5\nNoSuchParameter 1\n");
  ZLVenv *env = nullptr;
  ASSERT_EQ(ZLVemptyenv(&env), 0);
  ASSERT_EQ(ZLVsetdblparam(env, "TimeLimit", 10.0), 0);
  testing::internal::CaptureStdout();
  ASSERT_EQ(ZLVstartenv(env), 0);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(env->par[P_Threads].i, 3);
  EXPECT_EQ(env->par[P_TimeLimit].d, 10.0);
  EXPECT_EQ(env->envfileread, 1);
  EXPECT_NE(out.find("Warning: unknown parameter NoSuchParameter in zelvon.env\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(std::string(ZLVgeterrormsg(env)), "");
  // The setting made in code is still marked as made explicitly.
  EXPECT_NE(env->parflags[P_TimeLimit] & PF_CHANGED, 0);
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, MissingEnvironmentFileIsNoError) {
  ZLVenv *env = startedenv();
  EXPECT_EQ(env->envfileread, 0);
  EXPECT_EQ(std::string(ZLVgeterrormsg(env)), "");
  ZLVfreeenv(env);
}

// The parameter values and flags of a record, for before/after comparisons.
struct paramimage {
  // Raw bytes of the values, so text parameters are compared as pointers: a restored record has to
  // hold the same string blocks, not equal copies of them.
  std::vector<unsigned char> values;
  std::vector<int32_t> flags;
  // Holds the characters too, because an unchanged pointer does not show that the text behind it
  // was left alone.
  std::vector<std::string> texts;
  bool operator==(const paramimage &) const = default;
};

paramimage imageof(const ZLVenv *env) {
  paramimage image;
  const auto *bytes = reinterpret_cast<const unsigned char *>(env->par);
  image.values.assign(bytes, bytes + sizeof env->par);
  image.flags.assign(env->parflags, env->parflags + P_NUMROWS);
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    // Only PT_STR rows have a text to read. Null and empty both become "" here, but the pointer
    // bytes in values still tell them apart.
    if (parinit[r].type == PT_STR) image.texts.push_back(env->par[r].s ? env->par[r].s : "");
  }
  return image;
}

TEST_F(EnvLifeTest, FailedStartRestoresTheRecordAndASecondStartWorks) {
  ZLVenv *env = quietenv();
  ASSERT_EQ(ZLVsetdblparam(env, "TimeLimit", 10.0), 0);
  ASSERT_EQ(ZLVsetstrparam(env, "LogFile", "start.log"), 0);
  ASSERT_EQ(ZLVsetstrparam(env, "ServerPassword", "secret"), 0);
  // Batch mode needs a cluster manager, so this start fails late, after the file was read.
  ASSERT_EQ(ZLVsetintparam(env, "CSBatchMode", 1), 0);
  // Taken after the last setting, so it includes CSBatchMode 1. The failed start has to leave even
  // the setting that made it fail.
  const paramimage before = imageof(env);
  const parset *setbefore = env->pars;
  char *lognamebefore = env->log.filename;

  EXPECT_EQ(ZLVstartenv(env), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_NE(std::string(ZLVgeterrormsg(env)).find("CSBatchMode"), std::string::npos);
  EXPECT_EQ(env->state, 0);
  EXPECT_EQ(env->abortstart, 0);
  EXPECT_TRUE(imageof(env) == before);
  // These two compare addresses: the parameter set and the file name block must be the very ones
  // from before the start.
  EXPECT_EQ(env->pars, setbefore);
  EXPECT_EQ(env->log.filename, lognamebefore);
  // What a start creates must be gone again: the open log file, the mutex and the attribute index.
  EXPECT_EQ(env->log.file, nullptr);
  EXPECT_EQ(env->genmutex, nullptr);
  EXPECT_EQ(env->attrindex, nullptr);

  // The same handle can be started again once the offending setting is taken back, and the
  // settings made before the failed attempt still apply.
  ASSERT_EQ(ZLVsetintparam(env, "CSBatchMode", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  EXPECT_EQ(env->state, 2);
  EXPECT_EQ(env->par[P_TimeLimit].d, 10.0);
  EXPECT_STREQ(env->par[P_ServerPassword].s, "secret");
  ASSERT_NE(env->log.file, nullptr);
  EXPECT_STREQ(env->log.filename, "start.log");
  char logfile[512] = "";
  ASSERT_EQ(ZLVgetstrparam(env, "LogFile", logfile), 0);
  EXPECT_STREQ(logfile, "start.log");
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, StartOfAStartedEnvironment) {
  ZLVenv *env = startedenv();
  // The public call treats a second start as success, while envstart called directly with these
  // arguments refuses it. The error line reaches stdout although OutputFlag is 0.
  EXPECT_EQ(ZLVstartenv(env), 0);
  testing::internal::CaptureStdout();
  EXPECT_EQ(envstart(env, nullptr, 1, 0), ZLV_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: Environment already started\n");
  EXPECT_EQ(env->state, 2);
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, AbortFlagIsClearedWhenTheStartEnds) {
  ZLVenv *env = quietenv();
  // A request made before the start does not stop it: the flag is 1 here, the start still returns
  // 0, and the flag is 0 afterwards.
  ASSERT_EQ(ZLVabortstartenv(env), 0);
  EXPECT_EQ(env->abortstart, 1);
  ASSERT_EQ(ZLVstartenv(env), 0);
  EXPECT_EQ(env->abortstart, 0);
  EXPECT_EQ(ZLVabortstartenv(nullptr), ZLV_ERROR_NULL_ARGUMENT);
  ZLVfreeenv(env);
}

// Logical and physical core counts of a start without overrides.
void detectedcores(int *logical, int *physical) {
  // The two guards keep the overrides out of the way until the environment is freed, so the counts
  // come from the machine even if the variables were set for the test run.
  scopedenvvar a("ZLV_CORES", nullptr), b("ZLV_PHYSICALCORES", nullptr);
  ZLVenv *env = startedenv();
  *logical = env->logicalcores;
  *physical = env->physicalcores;
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, CoreCountOverrides) {
  int logical = 0, physical = 0;
  // The counts differ between machines, so the expected values are built from a measurement.
  detectedcores(&logical, &physical);
  ASSERT_GE(logical, 1);
  ASSERT_LE(logical, ENV_MAXCORES);
  // Each variable changes its own count and leaves the other. 2000 is taken as given however few
  // processors the machine has, while 0, -4 and text that is no number fall back to the detected
  // count.
  struct corecase {
    const char *name;
    const char *value;
    int logical, physical;
  } cases[] = {
      {"ZLV_CORES", "2000", 2000, physical},   {"ZLV_CORES", "0", logical, physical},
      {"ZLV_CORES", "abc", logical, physical}, {"ZLV_CORES", "-4", logical, physical},
      {"ZLV_PHYSICALCORES", "7", logical, 7},  {"ZLV_PHYSICALCORES", "x", logical, physical},
  };
  for (const corecase &c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << "=" << c.value);
    scopedenvvar var(c.name, c.value);
    ZLVenv *env = startedenv();
    EXPECT_EQ(env->logicalcores, c.logical);
    EXPECT_EQ(env->physicalcores, c.physical);
    ZLVfreeenv(env);
  }
}

TEST_F(EnvLifeTest, MemoryLimitOverride) {
  // The sign chooses the limit: 8 sets MemLimit to 8, and -8 sets SoftMemLimit to 8 and leaves
  // MemLimit at 1e100. 0 is a real limit of zero, unlike "abc", which changes nothing.
  struct memcase {
    const char *value;
    double memlimit, softmemlimit;
  } cases[] = {
      {"8", 8.0, 1e100},     {"-8", 1e100, 8.0},      {"0", 0.0, 1e100},
      {"abc", 1e100, 1e100}, {"1e100", 1e100, 1e100},
  };
  for (const memcase &c : cases) {
    SCOPED_TRACE(c.value);
    scopedenvvar var("ZLV_MEMLIMIT", c.value);
    ZLVenv *env = startedenv();
    EXPECT_EQ(env->par[P_MemLimit].d, c.memlimit);
    EXPECT_EQ(env->par[P_SoftMemLimit].d, c.softmemlimit);
    ZLVfreeenv(env);
  }
  // A lower limit set in code stays.
  scopedenvvar var("ZLV_MEMLIMIT", "8");
  ZLVenv *env = quietenv();
  // The code says 2 and the variable says 8, so the smaller value, 2, is in force after the start.
  ASSERT_EQ(ZLVsetdblparam(env, "MemLimit", 2.0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  EXPECT_EQ(env->par[P_MemLimit].d, 2.0);
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, MaxCoresLimitsThreads) {
  int logical = 0, physical = 0;
  detectedcores(&logical, &physical);
  // With a single processor the machine itself could hold Threads to 1, so the test would not show
  // what the variable does.
  if (logical < 2) GTEST_SKIP() << "needs two logical processors";
  scopedenvvar var("ZLV_MAXCORES", "1");
  ZLVenv *env = startedenv();
  // A value above the limit still returns 0 but is not stored: Threads stays at 0. The return code
  // alone does not tell a caller that the setting was dropped.
  EXPECT_EQ(ZLVsetintparam(env, "Threads", 2), 0);
  EXPECT_EQ(env->par[P_Threads].i, 0);
  EXPECT_EQ(ZLVsetintparam(env, "Threads", 1), 0);
  EXPECT_EQ(env->par[P_Threads].i, 1);
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, ApiNames) {
  const struct {
    int type;
    const char *name;
  } cases[] = {{0, "Python"},       {1, "C++"}, {2, "Java"},      {3, ".NET"},
               {4, "Matlab"},       {5, "R"},   {6, "zelvon_cl"}, {7, "zlvtune"},
               {8, "batch worker"}, {9, ""},    {-1, ""}};
  for (const auto &c : cases) {
    // Left uninitialised, so envapiname has to write a terminated string for unknown types too, as
    // 9 and -1 check.
    char buffer[ENV_APINAMELEN];
    envapiname(c.type, buffer);
    EXPECT_STREQ(buffer, c.name) << c.type;
  }
}

TEST_F(EnvLifeTest, CopySharesTheMasterAndKeepsItsOwnState) {
  ZLVenv *env = quietenv();
  ASSERT_EQ(ZLVsetstrparam(env, "ResultFile", "out.sol"), 0);
  ASSERT_EQ(ZLVsetdblparam(env, "TimeLimit", 20.0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ZLVenv *withstrings = nullptr, *without = nullptr;
  // The last argument decides about texts. With 1 the copy gets its own duplicate of each one
  // checked here; with 0 the text is null and its PF_CHANGED mark is cleared, while numeric
  // settings are carried over either way.
  ASSERT_EQ(envcopy(env, &withstrings, 1), 0);
  ASSERT_EQ(envcopy(env, &without, 0), 0);
  // One for the master itself and one for each of the two copies.
  EXPECT_EQ(env->refcount, 3);
  for (ZLVenv *copy : {withstrings, without}) {
    EXPECT_EQ(copy->master, env);
    EXPECT_EQ(copy->pars, env->pars);
    // Master and copies use one message buffer, so an error text written through a copy is also
    // what the master shows.
    EXPECT_EQ(copy->err.msg, env->err.msg);
    EXPECT_NE(copy->parflags, env->parflags);
    // Must point into the copy itself. A plain byte copy of the master would leave it aimed at the
    // master's flag.
    EXPECT_EQ(copy->terminatep, &copy->terminate);
    EXPECT_EQ(copy->par[P_TimeLimit].d, 20.0);
    EXPECT_NE(copy->parflags[P_TimeLimit] & PF_CHANGED, 0);
    EXPECT_EQ(copy->mastermutex, nullptr);
  }
  ASSERT_NE(withstrings->par[P_ResultFile].s, nullptr);
  EXPECT_STREQ(withstrings->par[P_ResultFile].s, "out.sol");
  EXPECT_NE(withstrings->par[P_ResultFile].s, env->par[P_ResultFile].s);
  EXPECT_EQ(without->par[P_ResultFile].s, nullptr);
  EXPECT_EQ(without->parflags[P_ResultFile] & PF_CHANGED, 0);
  // A parameter change on a copy does not reach the master.
  ASSERT_EQ(ZLVsetdblparam(without, "TimeLimit", 5.0), 0);
  EXPECT_EQ(env->par[P_TimeLimit].d, 20.0);
  envrelease(&withstrings);
  EXPECT_EQ(withstrings, nullptr);
  envrelease(&without);
  EXPECT_EQ(env->refcount, 1);
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, FreeingAMasterWithCopiesWaitsForTheLastCopy) {
  allocstats stats;
  ZLVenv *env = nullptr;
  ASSERT_EQ(test::countedenv(&env, &stats), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ASSERT_NE(env->mem.mutex, nullptr);
  ZLVenv *first = nullptr, *second = nullptr;
  ASSERT_EQ(envcopy(env, &first, 1), 0);
  ASSERT_EQ(envcopy(env, &second, 0), 0);
  // Changes in usage gather in the pool before they reach mem.inuse, so they are flushed before
  // the total is read.
  memusageflush(env, &env->pool.outside);
  EXPECT_GT(env->mem.inuse, 0);

  const long live = stats.live;
  ZLVfreeenv(env);
  // Freeing the master releases no block while copies exist, which is why env can still be read
  // below.
  EXPECT_EQ(stats.live, live);
  EXPECT_EQ(env->magic, ENV_MAGIC);
  EXPECT_EQ(envcheck(first), 0);

  envrelease(&first);
  EXPECT_EQ(env->magic, ENV_MAGIC);
  EXPECT_LT(stats.live, live);

  // Set before the last release, because env itself goes in that call and cannot be looked at
  // afterwards.
  stats.watchedenv = env;
  envrelease(&second);
  EXPECT_EQ(stats.live, 0);
  EXPECT_TRUE(stats.sawwatchedenv);
  EXPECT_EQ(stats.inuseatlastfree, 0);
}

TEST_F(EnvLifeTest, CountedMemoryReturnsToZeroAfterStartAndFree) {
  dir_.write("zelvon.env", "TimeLimit 3\n");
  allocstats stats;
  ZLVenv *env = nullptr;
  ASSERT_EQ(test::countedenv(&env, &stats), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVsetstrparam(env, "LogFile", "counted.log"), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  ASSERT_EQ(ZLVsetstrparam(env, "ResultFile", "x.sol"), 0);
  stats.watchedenv = env;
  ZLVfreeenv(env);
  EXPECT_EQ(stats.live, 0);
  EXPECT_TRUE(stats.sawwatchedenv);
  EXPECT_EQ(stats.inuseatlastfree, 0);
}

// The start frees the caller's parameter records, made before counting began, without
// counting their release: the first counted block after the start shows in full.
TEST_F(EnvLifeTest, StartLeavesNoReleaseOfUncountedBlocksBehind) {
  ZLVenv *env = quietenv();
  ASSERT_EQ(ZLVsetstrparam(env, "ResultFile", "x.sol"), 0);
  ASSERT_EQ(ZLVstartenv(env), 0);
  memusageflush(env, &env->pool.outside);
  EXPECT_EQ(env->pool.outside.memdelta, 0);
  const int64_t before = env->mem.inuse;
  void *block = envmalloc(env, 1000);
  ASSERT_NE(block, nullptr);
  memusageflush(env, &env->pool.outside);
  // Usage is counted by the size malloc really gave, which may exceed 1000. A leftover release of
  // 64 bytes, say, would make the growth 64 too small.
  EXPECT_EQ(env->mem.inuse - before, static_cast<int64_t>(malloc_usable_size(block)));
  envfree(env, block);
  ZLVfreeenv(env);
}

TEST_F(EnvLifeTest, SecretTextsAreWipedBeforeTheyAreFreed) {
  allocstats stats;
  ZLVenv *env = nullptr;
  ASSERT_EQ(test::countedenv(&env, &stats), 0);
  ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
  ASSERT_EQ(ZLVsetstrparam(env, "CloudSecretKey", "topsecretkey"), 0);
  // The text set before the start belongs to the start's snapshot, which frees it.
  stats.watchedtext = env->par[P_CloudSecretKey].s;
  // Twelve characters, without the terminating null.
  stats.watchedlen = std::strlen("topsecretkey");
  ASSERT_EQ(ZLVstartenv(env), 0);
  EXPECT_TRUE(stats.sawwatchedtext);
  EXPECT_TRUE(stats.watchedtextwiped);
  // The started environment's own copy goes at destroy.
  stats.sawwatchedtext = stats.watchedtextwiped = false;
  // Read again, because the start freed the block watched first and the record now holds another
  // one.
  stats.watchedtext = env->par[P_CloudSecretKey].s;
  ASSERT_NE(stats.watchedtext, nullptr);
  ZLVfreeenv(env);
  EXPECT_TRUE(stats.sawwatchedtext);
  EXPECT_TRUE(stats.watchedtextwiped);
}

TEST_F(EnvLifeTest, FreeOfNullOrFreedHandlesDoesNothing) {
  ZLVfreeenv(nullptr);
  ZLVenv *env = nullptr;
  // Two different nulls: here the handle is null, in the next call the address of the handle is.
  envrelease(&env);
  envrelease(nullptr);
  envdestroy(nullptr);
  EXPECT_EQ(ZLVgetenv(nullptr), nullptr);
}

TEST_F(EnvLifeTest, LoadEnvOpensTheLogFileWithItsBanner) {
  ZLVenv *env = nullptr;
  testing::internal::CaptureStdout();
  ASSERT_EQ(ZLVloadenv(&env, "banner.log"), 0);
  testing::internal::GetCapturedStdout();
  ASSERT_NE(env->log.file, nullptr);
  EXPECT_STREQ(env->par[P_LogFile].s, "banner.log");
  // Freed before the file is read, so that the log is closed and its text is on disk.
  ZLVfreeenv(env);
  std::ifstream in("banner.log");
  std::string empty, banner;
  std::getline(in, empty);
  std::getline(in, banner);
  EXPECT_EQ(empty, "");
  // A search from position 0 that must match at 0 is a prefix test; the rest of the line is left
  // open.
  EXPECT_EQ(banner.rfind("Zelvon 14.0.0 (linux64) logging started ", 0), 0u) << banner;
}

TEST_F(EnvLifeTest, LoadEnvAdvAppliesTheRemoteSettingsBeforeTheStart) {
  ZLVenv *env = nullptr;
  testing::internal::CaptureStdout();
  // A compute server makes the start connect; nothing listens at that loopback port.
  int rc = ZLVloadenvadv(&env, nullptr, 1, 14, 0, 0, "127.0.0.1:1", nullptr, "pw", nullptr, 5, -1,
                         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(rc, ZLV_ERROR_NETWORK);
  // Unlike a version refusal, a failed connection leaves the caller a handle in state 0. It
  // carries the error text and still has to be freed.
  ASSERT_NE(env, nullptr);
  EXPECT_EQ(env->state, 0);
  EXPECT_EQ(env->remotekind, 3);
  EXPECT_EQ(env->par[P_CSPriority].i, 5);
  EXPECT_NE(std::string(ZLVgeterrormsg(env)).find("127.0.0.1:1"), std::string::npos);
  EXPECT_EQ(env->rmt, nullptr);
  ZLVfreeenv(env);
}

}  // namespace
}  // namespace zelvon
