// Shared fixture of the file tests: a private working directory (and PATH, restored after).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace zelvon::test {

// Moves the whole process into a fresh directory for one test, so that plain file names given to
// the helpers land there. The working directory and PATH belong to the process, so two such tests
// cannot overlap in threads.
class scratchdir : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the directory's real name over the X characters.
    char tmpl[] = "/tmp/zlviotestXXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    oldcwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
    const char *path = std::getenv("PATH");
    oldpath_ = path != nullptr ? path : "";
  }
  void TearDown() override {
    setenv("PATH", oldpath_.c_str(), 1);
    std::filesystem::current_path(oldcwd_);
    std::filesystem::remove_all(dir_);
  }
  static void writefile(const std::string &name, const std::string &text) {
    // Binary mode keeps CR and NUL bytes exactly as the test gives them.
    std::ofstream out(name, std::ios::binary);
    out << text;
  }
  static std::string readfile(const std::string &name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static bool exists(const std::string &name) { return std::filesystem::exists(name); }

  std::string dir_;
  std::filesystem::path oldcwd_;
  std::string oldpath_;
};

}  // namespace zelvon::test
