// Shared fixture of the nonlinear-store tests: a started environment whose log is captured, and
// models with a few continuous columns, with or without element names.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "expr/exprtest.h"
#include "model/model.h"
#include "model/store/mdldata.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlpend.h"
#include "nonlinear/expr/nlstore.h"
#include "zelvon_c.h"

namespace zelvon::test {

// Gives a test an environment with a captured log, builds models in it and checks at the end that
// freeing them returns the memory count to its starting value. Models from newmodel are owned by
// the fixture and freed in TearDown, so a test must not free them itself. add and setobj pass
// expression trees to the C interface, and the static readers fetch one value back through it. The
// members are public so that free helper functions can take the fixture as an argument.
class storefixture : public ::testing::Test {
 public:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    // The callback is in place before the environment starts, so lines written during the start
    // land in log too; they are not cleared here.
    env->log.logcb = capturelines;
    env->log.logcbdata = &log;
    ASSERT_EQ(ZLVstartenv(env), 0);
    // Taken after the start, so what the running environment itself holds is part of the baseline.
    baseline = inuse();
  }
  void TearDown() override {
    for (ZLVmodel *m : models) ZLVfreemodel(m);
    // The models must be gone before this comparison, and the environment must still exist, since
    // inuse reads its counter.
    EXPECT_EQ(inuse(), baseline) << "model memory not returned";
    ZLVfreeenv(env);
  }
  int64_t inuse() {
    // Hands this thread's own record to the environment first; the total is read after that.
    memusageflush(env, threadmemrec(env));
    return env->mem.inuse;
  }

  // An updated model of n continuous columns in [-10, 10], named x0, x1, ... When named is
  // not set the model keeps no element names at all (its data has no name storage).
  ZLVmodel *newmodel(int n, bool named = true) {
    std::vector<double> lb(static_cast<size_t>(n), -10.0), ub(static_cast<size_t>(n), 10.0);
    std::vector<std::string> names;
    std::vector<char *> namep;
    for (int j = 0; j < n; ++j) names.push_back("x" + std::to_string(j));
    // Pointers are taken in a second loop, once names has stopped growing: a reallocation moves
    // the strings, and the characters of short ones with them.
    for (std::string &s : names) namep.push_back(s.data());
    ZLVmodel *m = nullptr;
    if (named) {
      EXPECT_EQ(ZLVnewmodel(env, &m, "nl", n, nullptr, lb.data(), ub.data(), nullptr, namep.data()),
                0);
    } else {
      // Zero starts and lengths describe columns without any matrix entries.
      std::vector<int64_t> beg(static_cast<size_t>(n), 0);
      std::vector<int32_t> len(static_cast<size_t>(n), 0);
      EXPECT_EQ(mdlloadcsc(env, &m, 0, 1, "nl", n, 0.0, 0, 1, nullptr, nullptr, nullptr, beg.data(),
                           len.data(), nullptr, nullptr, lb.data(), ub.data(), nullptr, 0, nullptr,
                           nullptr, nullptr, nullptr, nullptr, 0),
                0);
    }
    // EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    models.push_back(m);
    return m;
  }

  static int add(ZLVmodel *m, const tree &t, char sense, double rhs, const char *name = nullptr) {
    arrays a = flat(t);
    return ZLVaddnlconstr(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), sense, rhs,
                          name);
  }
  static int setobj(ZLVmodel *m, const tree &t) {
    arrays a = flat(t);
    return ZLVsetnlobj(m, a.n(), a.opcode.data(), a.data.data(), a.parent.data());
  }
  // The stored expression of constraint i (index -1: the objective) in array form.
  static arrays stored(ZLVmodel *m, int i) {
    int n = 0;
    arrays a;
    // Asks for the length with null arrays first, then fills arrays of that size in a second call.
    int rc = i < 0 ? ZLVgetnlobj(m, &n, nullptr, nullptr, nullptr)
                   : ZLVgetnlconstr(m, i, &n, nullptr, nullptr, nullptr);
    EXPECT_EQ(rc, 0);
    a.opcode.resize(static_cast<size_t>(n));
    a.data.resize(static_cast<size_t>(n));
    a.parent.resize(static_cast<size_t>(n));
    // Without an expression the caller gets empty arrays, so n() is 0.
    if (n == 0) return a;
    rc = i < 0 ? ZLVgetnlobj(m, &n, a.opcode.data(), a.data.data(), a.parent.data())
               : ZLVgetnlconstr(m, i, &n, a.opcode.data(), a.data.data(), a.parent.data());
    EXPECT_EQ(rc, 0);
    return a;
  }
  static int numnl(ZLVmodel *m) {
    // Starts at -1 so that a failed read cannot pass for a count.
    int v = -1;
    EXPECT_EQ(ZLVgetintattr(m, "NumNLConstrs", &v), 0);
    return v;
  }
  static int numvars(ZLVmodel *m) {
    int v = -1;
    EXPECT_EQ(ZLVgetintattr(m, "NumVars", &v), 0);
    return v;
  }
  static char sense(ZLVmodel *m, int i) {
    char c = 0;
    EXPECT_EQ(ZLVgetcharattrelement(m, "NLCSense", i, &c), 0);
    return c;
  }
  static double rhs(ZLVmodel *m, int i) {
    double v = 0;
    EXPECT_EQ(ZLVgetdblattrelement(m, "NLCRHS", i, &v), 0);
    return v;
  }
  static std::string name(ZLVmodel *m, int i) {
    char *s = nullptr;
    EXPECT_EQ(ZLVgetstrattrelement(m, "NLCName", i, &s), 0);
    return s != nullptr ? s : "(null)";
  }
  static std::string msg(ZLVmodel *m) { return ZLVgetmerrormsg(m); }

  ZLVenv *env = nullptr;
  std::string log;
  std::vector<ZLVmodel *> models;
  int64_t baseline = 0;
};

}  // namespace zelvon::test
