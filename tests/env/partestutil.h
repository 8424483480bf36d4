// Helpers of the parameter tests: a started environment in a scratch directory whose log lines
// are captured through the log callback.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "env/env.h"
#include "envtestutil.h"
#include "zelvon_c.h"

namespace zelvon::test {

struct logcapture {
  std::string text;
  static void receive(const char *line, void *data) {
    static_cast<logcapture *>(data)->text += line;
  }
  void attach(ZLVenv *env) {
    env->log.logcb = receive;
    env->log.logcbdata = this;
  }
};

// An environment created (and, unless asked otherwise, started) in a scratch directory, so
// that no "zelvon.env" of the working directory applies.
class parenvtest : public ::testing::Test {
 protected:
  void SetUp() override { makeenv(true); }
  void TearDown() override { ZLVfreeenv(env_); }

  void makeenv(bool start) {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    log_.attach(env_);
    if (start) {
      ASSERT_EQ(ZLVstartenv(env_), 0);
      log_.attach(env_);
    }
    log_.text.clear();
  }

  int intvalue(const char *name) {
    int value = 0;
    EXPECT_EQ(ZLVgetintparam(env_, name, &value), 0) << name;
    return value;
  }
  double dblvalue(const char *name) {
    double value = 0;
    EXPECT_EQ(ZLVgetdblparam(env_, name, &value), 0) << name;
    return value;
  }
  int flags(const char *name) {
    int value = 0;
    EXPECT_EQ(ZLVgetparamflags(env_, name, &value), 0) << name;
    return value;
  }
  std::string errormsg() const { return ZLVgeterrormsg(env_); }

  scratchdir dir_;
  ZLVenv *env_ = nullptr;
  logcapture log_;
};

}  // namespace zelvon::test
