// One model with one set of parameter values gives one search, whichever way the caller built
// its environment: the environment type, whether the settings went on the environment before
// its start or on the model's copy after the read, whether the log is on, and what the
// environment solved before. Only the log may differ.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "envtestutil.h"
#include "zelvon_c.h"

namespace zelvon {
namespace {

using test::scratchdir;

// The environment type of the command-line tool.
constexpr int APITYPE_COMMANDLINE = 6;

std::string miplibmodel(const std::string &name) {
  return std::string(ZELVON_SHARED_MODELS_DIR) + "/miplib/" + name + ".mps.gz";
}

// How a caller sets up the run.
struct callerstyle {
  const char *name;
  bool commandline;      // ZLVemptyenvadvinternal with the command-line type, else ZLVemptyenv
  bool settingsonmodel;  // settings on the model's environment after the read, else before start
  bool logged;           // log on (to a file in the working directory), else OutputFlag 0
  const char *before;    // a model solved first in the same started environment, or null
};

// What a caller sees of a search.
struct searchresult {
  int rc = -1;
  int status = 0;
  double nodes = -1, iters = -1, work = -1, obj = 0, bound = 0;
};

// Runs model with the settings in the caller's way.
searchresult solveas(const callerstyle &style, const std::string &model,
                     const std::vector<std::pair<const char *, const char *>> &settings) {
  searchresult r;
  ZLVenv *env = nullptr;
  int rc = style.commandline
               ? ZLVemptyenvadvinternal(&env, APITYPE_COMMANDLINE, ZLV_VERSION_MAJOR,
                                        ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL, nullptr, nullptr,
                                        nullptr, nullptr, nullptr, nullptr, nullptr)
               : ZLVemptyenv(&env);
  if (rc == 0 && style.logged) {
    rc = ZLVsetintparam(env, "LogToConsole", 0);
    if (rc == 0) rc = ZLVsetstrparam(env, "LogFile", "run.log");
  } else if (rc == 0) {
    rc = ZLVsetintparam(env, "OutputFlag", 0);
  }
  for (const auto &[key, value] : settings) {
    if (rc == 0 && !style.settingsonmodel) rc = ZLVsetparam(env, key, value);
  }
  if (rc == 0) rc = ZLVstartenv(env);
  if (rc == 0 && style.before != nullptr) {
    ZLVmodel *first = nullptr;
    rc = ZLVreadmodel(env, miplibmodel(style.before).c_str(), &first);
    if (rc == 0) rc = ZLVoptimize(first);
    ZLVfreemodel(first);
  }
  ZLVmodel *m = nullptr;
  if (rc == 0) rc = ZLVreadmodel(env, model.c_str(), &m);
  for (const auto &[key, value] : settings) {
    if (rc == 0 && style.settingsonmodel) rc = ZLVsetparam(ZLVgetenv(m), key, value);
  }
  if (rc == 0) rc = ZLVoptimize(m);
  if (rc == 0) {
    ZLVgetintattr(m, "Status", &r.status);
    ZLVgetdblattr(m, "NodeCount", &r.nodes);
    ZLVgetdblattr(m, "IterCount", &r.iters);
    ZLVgetdblattr(m, "Work", &r.work);
    ZLVgetdblattr(m, "ObjVal", &r.obj);
    ZLVgetdblattr(m, "ObjBound", &r.bound);
  }
  r.rc = rc;
  ZLVfreemodel(m);
  ZLVfreeenv(env);
  return r;
}

struct searchcase {
  const char *model;
  double optimum;
  const char *threads;
};

class EnvCallersTest : public ::testing::TestWithParam<searchcase> {
 protected:
  scratchdir dir_;
};

TEST_P(EnvCallersTest, SameSearchWhateverTheCaller) {
  const searchcase &c = GetParam();
  const std::string path = miplibmodel(c.model);
  if (!std::filesystem::exists(path)) GTEST_SKIP() << "shared model set absent";
  static const callerstyle styles[] = {
      {"library env, quiet, settings on the model", false, true, false, nullptr},
      {"command-line env, logged, settings before start", true, false, true, nullptr},
      {"library env, logged, settings on the model", false, true, true, nullptr},
      {"command-line env, quiet, settings on the model", true, true, false, nullptr},
      {"library env, quiet, another model solved first", false, true, false, "egout"},
  };
  const std::vector<std::pair<const char *, const char *>> settings = {{"Threads", c.threads},
                                                                       {"TimeLimit", "1000"}};
  const searchresult first = solveas(styles[0], path, settings);
  ASSERT_EQ(first.rc, 0);
  ASSERT_EQ(first.status, ZLV_OPTIMAL);
  EXPECT_NEAR(first.obj, c.optimum, 1e-6 * std::max(1.0, std::abs(c.optimum)));
  EXPECT_GT(first.nodes, 1) << "the fixture should branch";
  for (size_t k = 1; k < std::size(styles); ++k) {
    SCOPED_TRACE(styles[k].name);
    const searchresult r = solveas(styles[k], path, settings);
    ASSERT_EQ(r.rc, 0);
    EXPECT_EQ(r.status, first.status);
    EXPECT_EQ(r.nodes, first.nodes);
    EXPECT_EQ(r.iters, first.iters);
    EXPECT_EQ(r.work, first.work);
    EXPECT_EQ(r.obj, first.obj);
    EXPECT_EQ(r.bound, first.bound);
  }
}

INSTANTIATE_TEST_SUITE_P(SmallMiplib, EnvCallersTest,
                         ::testing::Values(searchcase{"p0201", 7615, "1"},
                                           searchcase{"misc03", 3360, "1"},
                                           searchcase{"bell5", 8966406.4915, "0"},
                                           searchcase{"stein27", 18, "0"}),
                         [](const auto &info) {
                           return std::string(info.param.model) + "_threads" + info.param.threads;
                         });

}  // namespace
}  // namespace zelvon
