// Shared pieces of the expression tests: a started environment whose log lines are captured and
// whose memory is counted, and a builder that writes nested expressions in array form.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon::test {

// An expression tree written as nested nodes.
struct tree {
  int32_t op;
  double data;
  std::vector<tree> kids;
};

inline tree C(double v) { return {NLOP_CONSTANT, v, {}}; }
inline tree V(int32_t col) { return {NLOP_VARIABLE, static_cast<double>(col), {}}; }
inline tree N(int32_t op, std::initializer_list<tree> kids) { return {op, 0.0, kids}; }

// The array form of a tree (pre-order, node 0 the root).
struct arrays {
  std::vector<int32_t> opcode;
  std::vector<double> data;
  std::vector<int32_t> parent;
  int32_t n() const { return static_cast<int32_t>(opcode.size()); }
};

inline void flatten(const tree &t, int32_t parent, arrays &out) {
  const int32_t me = out.n();
  out.opcode.push_back(t.op);
  out.data.push_back(t.data);
  out.parent.push_back(parent);
  for (const tree &k : t.kids) flatten(k, me, out);
}

inline arrays flat(const tree &t) {
  arrays a;
  flatten(t, -1, a);
  return a;
}

inline void capturelines(const char *line, void *data) {
  static_cast<std::string *>(data)->append(line);
}

class exprfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    env->log.logcb = capturelines;
    env->log.logcbdata = &log;
    ASSERT_EQ(ZLVstartenv(env), 0);
    log.clear();
    baseline = inuse();
  }
  void TearDown() override {
    EXPECT_EQ(inuse(), baseline) << "expression memory not returned";
    ZLVfreeenv(env);
  }

  int64_t inuse() {
    memusageflush(env, threadmemrec(env));
    return env->mem.inuse;
  }
  std::string message() const { return ZLVgeterrormsg(env); }
  // The log so far, including a line not yet ended by a newline.
  std::string logged() const { return log + std::string(env->log.pending, env->log.pendinglen); }

  ZLVenv *env = nullptr;
  std::string log;
  int64_t baseline = 0;
};

// The expression fixture with models of n continuous columns in [-10, 10] (updated, without
// element names), freed before the memory check.
class modelfixture : public exprfixture {
 protected:
  void TearDown() override {
    for (ZLVmodel *m : models) ZLVfreemodel(m);
    models.clear();
    exprfixture::TearDown();
  }
  ZLVmodel *newmodel(int n) {
    std::vector<double> lb(static_cast<size_t>(n), -10.0), ub(static_cast<size_t>(n), 10.0);
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVnewmodel(env, &m, "nl", n, nullptr, lb.data(), ub.data(), nullptr, nullptr), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    models.push_back(m);
    return m;
  }
  std::vector<ZLVmodel *> models;
};

}  // namespace zelvon::test
