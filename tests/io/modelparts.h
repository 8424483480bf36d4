// The parts of a model that the file formats' extension sections carry, as one text: objective
// sense and constant, linear objective, piecewise-linear points, the objectives of a
// multi-objective model and the changes of every scenario. Comparing the texts of a model and
// of its written and re-read copy shows what a write or a read lost.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "zelvon_c.h"

namespace zelvon::test {

inline std::string modelparts(ZLVmodel *m) {
  std::string t;
  auto ints = [m](const char *a) {
    int v = -999;
    EXPECT_EQ(ZLVgetintattr(m, a, &v), 0) << a;
    return v;
  };
  auto dbl = [m](const char *a) {
    double v = -999;
    EXPECT_EQ(ZLVgetdblattr(m, a, &v), 0) << a;
    return v;
  };
  auto arr = [m](const char *a, int n) {
    std::vector<double> v(n);
    if (n > 0) {
      EXPECT_EQ(ZLVgetdblattrarray(m, a, 0, n, v.data()), 0) << a;
    }
    return v;
  };
  auto add = [&t](const std::vector<double> &v) {
    for (double x : v) t += std::to_string(x) + " ";
    t += "\n";
  };
  auto str = [m](const char *a) {
    char *s = nullptr;
    EXPECT_EQ(ZLVgetstrattr(m, a, &s), 0) << a;
    return std::string(s != nullptr ? s : "");
  };
  const int n = ints("NumVars"), c = ints("NumConstrs");
  ZLVenv *e = ZLVgetenv(m);
  t += "vars " + std::to_string(n) + " rows " + std::to_string(c) + " sense " +
       std::to_string(ints("ModelSense")) + " con " + std::to_string(dbl("ObjCon")) + "\n";
  add(arr("Obj", n));
  for (int j = 0; j < n; ++j) {
    int np = 0;
    EXPECT_EQ(ZLVgetpwlobj(m, j, &np, nullptr, nullptr), 0);
    std::vector<double> xs(np), ys(np);
    if (np > 0) {
      EXPECT_EQ(ZLVgetpwlobj(m, j, &np, xs.data(), ys.data()), 0);
    }
    add(xs);
    add(ys);
  }
  const int nobj = ints("NumObj");
  for (int k = 0; k < nobj && nobj > 1; ++k) {
    EXPECT_EQ(ZLVsetintparam(e, "ObjNumber", k), 0);
    add(arr("ObjN", n));
    t += str("ObjNName") + " " + std::to_string(ints("ObjNPriority")) + "\n";
    add({dbl("ObjNCon"), dbl("ObjNWeight"), dbl("ObjNAbsTol"), dbl("ObjNRelTol")});
  }
  const int nscen = ints("NumScenarios");
  for (int k = 0; k < nscen; ++k) {
    EXPECT_EQ(ZLVsetintparam(e, "ScenarioNumber", k), 0);
    for (const char *a : {"ScenNObj", "ScenNLB", "ScenNUB"}) add(arr(a, n));
    add(arr("ScenNRHS", c));
    t += str("ScenNName") + "\n";
  }
  ZLVsetintparam(e, "ObjNumber", 0);
  ZLVsetintparam(e, "ScenarioNumber", 0);
  return t;
}

}  // namespace zelvon::test
