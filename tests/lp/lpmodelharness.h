// Small LPs built through the C interface from dense data, solved by ZLVoptimize and kept for
// reading their attributes.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

struct denselp {
  int sense = 1;  // ModelSense
  std::vector<double> obj, lb, ub;
  std::vector<std::vector<double>> rows;
  std::vector<char> senses;
  std::vector<double> rhs;
};

// An environment with output off and a model of the LP built on it.
class solvedlp {
 public:
  explicit solvedlp(const denselp &lp, bool scale = true) {
    EXPECT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    if (!scale) ZLVsetintparam(env_, "ScaleFlag", 0);
    EXPECT_EQ(ZLVstartenv(env_), 0);
    const int n = static_cast<int>(lp.obj.size());
    std::vector<double> obj = lp.obj, lb = lp.lb, ub = lp.ub;
    EXPECT_EQ(ZLVnewmodel(env_, &model_, "lp", n, obj.data(), lb.data(), ub.data(), nullptr,
                          nullptr),
              0);
    std::vector<int> beg, ind;
    std::vector<double> val;
    for (const auto &r : lp.rows) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int j = 0; j < n; ++j) {
        if (r[j] != 0) ind.push_back(j), val.push_back(r[j]);
      }
    }
    std::vector<char> senses = lp.senses;
    std::vector<double> rhs = lp.rhs;
    const int m = static_cast<int>(lp.rows.size());
    EXPECT_EQ(ZLVaddconstrs(model_, m, static_cast<int>(ind.size()), beg.data(), ind.data(),
                            val.data(), senses.data(), rhs.data(), nullptr),
              0);
    ZLVsetintattr(model_, "ModelSense", lp.sense);
    EXPECT_EQ(ZLVoptimize(model_), 0);
    ZLVgetintattr(model_, "Status", &status_);
  }
  ~solvedlp() {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }
  solvedlp(const solvedlp &) = delete;
  solvedlp &operator=(const solvedlp &) = delete;

  ZLVmodel *model() const { return model_; }
  int status() const { return status_; }
  std::vector<double> dbls(const char *name, int count) const {
    std::vector<double> v(count, -7.0);
    EXPECT_EQ(ZLVgetdblattrarray(model_, name, 0, count, v.data()), 0) << name;
    return v;
  }
  std::vector<int> ints(const char *name, int count) const {
    std::vector<int> v(count, -7);
    EXPECT_EQ(ZLVgetintattrarray(model_, name, 0, count, v.data()), 0) << name;
    return v;
  }
  // VBasis followed by CBasis.
  std::vector<int> basis(int n, int m) const {
    std::vector<int> b = ints("VBasis", n), c = ints("CBasis", m);
    b.insert(b.end(), c.begin(), c.end());
    return b;
  }

 private:
  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
  int status_ = 0;
};

// max 3x + 2y + z s.t. x + y + z <= 10, x + 3y <= 12, 2x + y + 3z <= 15, x - y >= -2,
// 0 <= x <= 6, 0 <= y, 0 <= z <= 4: a nondegenerate optimum.
inline denselp samplelp() {
  denselp lp;
  lp.sense = -1;
  lp.obj = {3, 2, 1};
  lp.lb = {0, 0, 0};
  lp.ub = {6, ZLV_INFINITY, 4};
  lp.rows = {{1, 1, 1}, {1, 3, 0}, {2, 1, 3}, {1, -1, 0}};
  lp.senses = {'<', '<', '<', '>'};
  lp.rhs = {10, 12, 15, -2};
  return lp;
}

}  // namespace zelvon::test
