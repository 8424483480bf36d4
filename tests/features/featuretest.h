// Shared helpers of the feature tests: a quiet environment, small models built through the
// public calls, attribute readers and the shared benchmark model folders.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

class featurefixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env), 0);
  }
  void TearDown() override {
    for (ZLVmodel *m : models) ZLVfreemodel(m);
    ZLVfreeenv(env);
  }

  // A model of the given columns (objective, bounds) whose rows are added afterwards.
  ZLVmodel *newmodel(const std::vector<double> &obj, const std::vector<double> &lb,
                     const std::vector<double> &ub, int sense = 1) {
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVnewmodel(env, &m, "t", static_cast<int>(obj.size()),
                          const_cast<double *>(obj.data()), const_cast<double *>(lb.data()),
                          const_cast<double *>(ub.data()), nullptr, nullptr),
              0);
    if (m != nullptr) {
      models.push_back(m);
      EXPECT_EQ(ZLVsetintattr(m, "ModelSense", sense), 0);
    }
    return m;
  }
  // Adds the row sum(val[k] x[ind[k]]) sense rhs.
  static void row(ZLVmodel *m, const std::vector<int> &ind, const std::vector<double> &val,
                  char sense, double rhs) {
    EXPECT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), sense, rhs,
                           nullptr),
              0);
  }
  ZLVmodel *read(const std::string &path) {
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVreadmodel(env, path.c_str(), &m), 0) << path;
    if (m != nullptr) models.push_back(m);
    return m;
  }

  static int intattr(ZLVmodel *m, const char *name) {
    int v = -12345;
    EXPECT_EQ(ZLVgetintattr(m, name, &v), 0) << name;
    return v;
  }
  static double dblattr(ZLVmodel *m, const char *name) {
    double v = -12345;
    EXPECT_EQ(ZLVgetdblattr(m, name, &v), 0) << name;
    return v;
  }
  static std::vector<int> intarray(ZLVmodel *m, const char *name, int n) {
    std::vector<int> v(n > 0 ? n : 1, -1);
    if (n > 0) {
      EXPECT_EQ(ZLVgetintattrarray(m, name, 0, n, v.data()), 0) << name;
    }
    v.resize(n);
    return v;
  }
  static std::vector<double> dblarray(ZLVmodel *m, const char *name, int n) {
    std::vector<double> v(n > 0 ? n : 1, -12345);
    if (n > 0) {
      EXPECT_EQ(ZLVgetdblattrarray(m, name, 0, n, v.data()), 0) << name;
    }
    v.resize(n);
    return v;
  }
  // Optimizes and returns the status (-1 when the call itself fails).
  static int solve(ZLVmodel *m) {
    if (ZLVoptimize(m) != 0) return -1;
    int st = -1;
    ZLVgetintattr(m, "Status", &st);
    return st;
  }

  // The shared model folder of the given set, empty when the sets are absent.
  static std::string modelset(const char *name) {
    return std::string(ZELVON_SHARED_MODELS_DIR) + "/" + name;
  }

  ZLVenv *env = nullptr;
  std::vector<ZLVmodel *> models;
};

}  // namespace zelvon::test
