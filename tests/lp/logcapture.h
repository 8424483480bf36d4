// Log lines of an environment collected through its log callback, and a started environment
// that writes nothing to the console.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

struct logrec {
  std::vector<std::string> lines;
  bool has(const std::string &line) const {
    for (const std::string &l : lines) {
      if (l == line) return true;
    }
    return false;
  }
  bool startswith(const std::string &prefix) const {
    for (const std::string &l : lines) {
      if (l.compare(0, prefix.size(), prefix) == 0) return true;
    }
    return false;
  }
};

inline void logcollect(const char *msg, void *data) {
  static_cast<logrec *>(data)->lines.push_back(msg);
}

// A started environment without console output, freed by the destructor.
class quietenv {
 public:
  quietenv() {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    EXPECT_EQ(ZLVsetintparam(env_, "LogToConsole", 0), 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
  }
  ~quietenv() { ZLVfreeenv(env_); }
  quietenv(const quietenv &) = delete;
  quietenv &operator=(const quietenv &) = delete;
  ZLVenv *get() const { return env_; }

 private:
  ZLVenv *env_ = nullptr;
};

}  // namespace zelvon::test
