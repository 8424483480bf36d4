// The progress line of the solve that builds a crossover basis: once per DisplayInterval, at the
// output setting of the model whose basis is built, while the solve's own log stays silent; no
// line outside such a solve.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "barrier/ipm/ipm.h"
#include "env/envlife/envrec.h"
#include "env/params/partable.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace {

using namespace zelvon;

std::string readfile(const std::string &path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

int countlines(const std::string &text, const std::string &what) {
  int count = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(BarrierProgress, CrossoverBasisLineOncePerDisplayInterval) {
  const std::string logfile = ::testing::TempDir() + "barxbprogress.log";
  struct progresscase {
    const char *what;
    int xbrun;
    double elapsed, ref;  // seconds since the counter started; time of the previous line
    int lines;
  };
  const progresscase cases[] = {
      {"a new interval", 1, 7.5, 4.0, 1},
      {"the same interval", 1, 9.0, 6.0, 0},
      {"not a crossover-basis solve", 0, 7.5, 4.0, 0},
  };
  for (const progresscase &c : cases) {
    SCOPED_TRACE(c.what);
    std::remove(logfile.c_str());
    ZLVenv *env = nullptr;
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    ASSERT_EQ(ZLVsetstrparam(env, "LogFile", logfile.c_str()), 0);
    ASSERT_EQ(ZLVsetintparam(env, "DisplayInterval", 5), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
    parsetinternalint(env, P_OutputFlag, -1);
    env->xbrun = c.xbrun;
    env->xbsavedout = 1;
    workctr counter{};
    workctrinit(&counter, 1);
    counter.starttime = walltime() - c.elapsed;
    double ref = c.ref;
    barxbprogress(env, &ref, &counter);
    // The solve's own log is silent again afterwards.
    EXPECT_EQ(env->par[P_OutputFlag].i, -1);
    if (c.lines > 0) {
      EXPECT_GE(ref, c.elapsed);
    } else {
      EXPECT_EQ(ref, c.ref);
    }
    ZLVfreeenv(env);
    EXPECT_EQ(countlines(readfile(logfile), "  Building initial crossover basis "), c.lines);
  }
  std::remove(logfile.c_str());
}

}  // namespace
