// Shared fixture of the recording tests: a private working directory (recordings are written
// to the working directory), file helpers, a recording environment and a replay that captures
// what it prints.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "zelvon_c.h"

namespace zelvon::test {

class recordingdir : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zlvrectestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    oldcwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  void TearDown() override {
    std::filesystem::current_path(oldcwd_);
    std::filesystem::remove_all(dir_);
  }
  static std::string readfile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static void writefile(const std::string &name, const std::string &text) {
    std::ofstream out(name, std::ios::binary);
    out << text;
  }
  // A started environment that records (quiet log).
  static ZLVenv *recordingenv() {
    ZLVenv *env = nullptr;
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    EXPECT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    EXPECT_EQ(ZLVsetintparam(env, "Record", 1), 0);
    EXPECT_EQ(ZLVstartenv(env), 0);
    return env;
  }
  // Replays a file, returning the code and the printed text.
  static int replay(const std::string &name, std::string *out) {
    ::testing::internal::CaptureStdout();
    const int rc = ZLVreplay(name.c_str());
    *out = ::testing::internal::GetCapturedStdout();
    return rc;
  }

  std::string dir_;
  std::filesystem::path oldcwd_;
};

}  // namespace zelvon::test
