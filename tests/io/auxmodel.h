// The small LP the auxiliary-file tests write and read: model "ex",
//   max x + 2 y - z  subject to  c0: x + y + z <= 4,  x in [0,10], y in [0,3], z in [0,5],
// optimum 7 at x = 1, y = 3, z = 0 (x basic, y at its upper bound, z and c0's slack at lower).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "badinput.h"
#include "zelvon_c.h"

namespace zelvon::test {

class auxfiles : public badinput {
 protected:
  // A new copy of "ex"; solved by the dual simplex when asked.
  ZLVmodel *makeex(bool solve) {
    const double obj[] = {1, 2, -1};
    const double lb[] = {0, 0, 0};
    const double ub[] = {10, 3, 5};
    const char *names[] = {"x", "y", "z"};
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVnewmodel(env_, &m, "ex", 3, const_cast<double *>(obj), const_cast<double *>(lb),
                          const_cast<double *>(ub), nullptr, const_cast<char **>(names)),
              0);
    if (m == nullptr) return nullptr;
    const int ind[] = {0, 1, 2};
    const double val[] = {1, 1, 1};
    EXPECT_EQ(ZLVaddconstr(m, 3, ind, val, '<', 4, "c0"), 0);
    EXPECT_EQ(ZLVsetintattr(m, "ModelSense", -1), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    if (solve) {
      EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Method", 1), 0);
      EXPECT_EQ(ZLVoptimize(m), 0);
      int status = 0;
      EXPECT_EQ(ZLVgetintattr(m, "Status", &status), 0);
      EXPECT_EQ(status, 2);
    }
    return m;
  }

  // The lines of a text file, without their newlines.
  static std::vector<std::string> lines(const std::string &name) {
    std::vector<std::string> out;
    std::string text = readfile(name);
    size_t at = 0;
    while (at < text.size()) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      out.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return out;
  }

  static std::vector<double> dblarray(ZLVmodel *m, const char *attr, int n) {
    std::vector<double> v(static_cast<size_t>(n), -99);
    EXPECT_EQ(ZLVgetdblattrarray(m, attr, 0, n, v.data()), 0) << attr;
    return v;
  }
  static std::vector<int> intarray(ZLVmodel *m, const char *attr, int n) {
    std::vector<int> v(static_cast<size_t>(n), -99);
    EXPECT_EQ(ZLVgetintattrarray(m, attr, 0, n, v.data()), 0) << attr;
    return v;
  }
};

}  // namespace zelvon::test
