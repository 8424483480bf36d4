// A started silent environment and a small loaded model for the attribute-handler tests, with
// helpers that fill the result records by hand as a solver would.
//   min  x + 2y - z + 1
//   c0:  x +  y      <= 4
//   c1:       y + 2z >= 1
//   c2:  x       - z  = 0
//   0.5 <= x <= 10, 0 <= y <= 2, z free; y integer
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "env/attrs/attrresults.h"
#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon::test {

class attrfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ASSERT_EQ(ZLVsetintparam(env_, "OutputFlag", 0), 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
    loadmodel(1);
  }

  void TearDown() override {
    ZLVfreemodel(model_);
    ZLVfreeenv(env_);
  }

  void loadmodel(int sense) {
    ZLVfreemodel(model_);
    model_ = nullptr;
    double obj[] = {1, 2, -1};
    char senses[] = {'<', '>', '='};
    double rhs[] = {4, 1, 0};
    int vbeg[] = {0, 2, 4};
    int vlen[] = {2, 2, 2};
    int vind[] = {0, 2, 0, 1, 1, 2};
    double vval[] = {1, 1, 1, 1, 2, -1};
    double lb[] = {0.5, 0, -1e100};
    double ub[] = {10, 2, 1e100};
    char vtype[] = {'C', 'I', 'C'};
    char x[] = "x", y[] = "y", z[] = "z", c0[] = "c0", c1[] = "c1", c2[] = "c2";
    char *varnames[] = {x, y, z};
    char *constrnames[] = {c0, c1, c2};
    ASSERT_EQ(ZLVloadmodel(env_, &model_, "small", 3, 3, sense, 1.0, obj, senses, rhs, vbeg, vlen,
                           vind, vval, lb, ub, vtype, varnames, constrnames),
              0);
  }

  ZLVenv *menv() const { return model_->env; }

  template <typename T>
  T *block(size_t count) {
    return static_cast<T *>(envcalloc(menv(), count, sizeof(T)));
  }

  double *vector(std::vector<double> values) {
    double *v = block<double>(values.size());
    std::memcpy(v, values.data(), values.size() * sizeof(double));
    return v;
  }

  // A continuous solution record of the given kind with primal values x and, when given, duals.
  mdlsolution *solution(int kind, std::vector<double> x, std::vector<double> slack,
                        std::vector<double> pi = {}, std::vector<double> rc = {}) {
    if (model_->solution == nullptr) model_->solution = block<mdlsolution>(1);
    mdlsolution *sol = model_->solution;
    sol->kind = kind;
    sol->x = vector(x);
    sol->slack = vector(slack);
    if (!pi.empty()) sol->pi = vector(pi);
    if (!rc.empty()) sol->rc = vector(rc);
    return sol;
  }

  // A MIP result record in its reset state, holding one solution x when given.
  mdlmipinfo *mipinfo(int status, std::vector<double> x = {}) {
    if (model_->mipinfo == nullptr) model_->mipinfo = block<mdlmipinfo>(1);
    mdlresetmipinfo(model_);
    mdlmipinfo *mip = model_->mipinfo;
    mip->status = status;
    if (!x.empty()) {
      mip->x = vector(x);
      mip->solcount = 1;
    }
    return mip;
  }

  int dbl(const char *name, double *v) { return ZLVgetdblattr(model_, name, v); }
  int intattr(const char *name, int *v) { return ZLVgetintattr(model_, name, v); }
  std::string message() const { return ZLVgetmerrormsg(model_); }

  // The value of a double attribute, or -12345 when it cannot be read.
  double dblor(const char *name) {
    double v = -12345;
    return dbl(name, &v) == 0 ? v : -12345;
  }

  ZLVenv *env_ = nullptr;
  ZLVmodel *model_ = nullptr;
};

}  // namespace zelvon::test
