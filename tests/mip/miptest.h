// Shared helpers of the MIP tests: an environment fixture, small models built through the C
// interface, the shared MIPLIB models, and an independent feasibility check of a solution that
// reads the model back through the C interface (bounds, rows and integrality).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace miptest {

inline std::string miplibpath(const std::string &name) {
  return std::string(ZELVON_SHARED_MODELS_DIR) + "/miplib/" + name + ".mps.gz";
}

inline bool haveshared(const std::string &name) {
  return std::filesystem::exists(miplibpath(name));
}

// A row of a hand-made model: coefficients by column, sense and right-hand side.
struct row {
  std::vector<std::pair<int, double>> terms;
  char sense;
  double rhs;
};

struct mipdef {
  std::vector<double> obj;
  std::vector<double> lb;
  std::vector<double> ub;
  std::string vtype;
  std::vector<row> rows;
  int sense = 1;

  // Appends a column with its cost, bounds and type.
  void addcol(double c, double lo, double up, char type) {
    obj.push_back(c);
    lb.push_back(lo);
    ub.push_back(up);
    vtype.push_back(type);
  }
};

// Six binaries with costs 1, 2, 3, 1, 2, 3 and one covering row over the first three: the small
// model the node-list tests hang their hand-made trees below.
inline mipdef smallbinaries() {
  mipdef d;
  d.obj = {1, 2, 3, 1, 2, 3};
  d.lb.assign(6, 0.0);
  d.ub.assign(6, 1.0);
  d.vtype = "BBBBBB";
  d.rows.push_back(row{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '>', 1.0});
  return d;
}

// A product term c x_i x_j (a square when i = j) and a quadratic constraint of a test model:
// linear part, terms, sense, right-hand side.
struct qterm {
  int i;
  int j;
  double c;
};
struct qrow {
  std::vector<std::pair<int, double>> lin;
  std::vector<qterm> q;
  char sense;
  double rhs;
};

// Adds the quadratic constraints to the model (pending until its next update).
inline void addqrows(ZLVmodel *m, const std::vector<qrow> &qs) {
  for (const qrow &r : qs) {
    std::vector<int> li, qi, qj;
    std::vector<double> lv, qv;
    for (const auto &[j, a] : r.lin) {
      li.push_back(j);
      lv.push_back(a);
    }
    for (const qterm &t : r.q) {
      qi.push_back(t.i);
      qj.push_back(t.j);
      qv.push_back(t.c);
    }
    EXPECT_EQ(ZLVaddqconstr(m, static_cast<int>(li.size()), li.data(), lv.data(),
                            static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data(), r.sense,
                            r.rhs, nullptr),
              0);
  }
}

class MipEnv : public ::testing::Test {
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

  ZLVmodel *build(const mipdef &s) {
    const int n = static_cast<int>(s.obj.size());
    ZLVmodel *m = nullptr;
    std::vector<double> obj = s.obj;
    std::vector<double> lb = s.lb.empty() ? std::vector<double>(n, 0.0) : s.lb;
    std::vector<double> ub = s.ub.empty() ? std::vector<double>(n, 1.0) : s.ub;
    std::string vtype = s.vtype.empty() ? std::string(n, 'B') : s.vtype;
    EXPECT_EQ(ZLVnewmodel(env, &m, "t", n, obj.data(), lb.data(), ub.data(), vtype.data(), nullptr), 0);
    for (const row &r : s.rows) {
      std::vector<int> ind;
      std::vector<double> val;
      for (const auto &t : r.terms) {
        ind.push_back(t.first);
        val.push_back(t.second);
      }
      EXPECT_EQ(ZLVaddconstr(m, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense, r.rhs,
                             nullptr),
                0);
    }
    EXPECT_EQ(ZLVsetintattr(m, "ModelSense", s.sense), 0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    models.push_back(m);
    return m;
  }

  // The model of def with the quadratic constraints qs added.
  ZLVmodel *withq(const mipdef &def, const std::vector<qrow> &qs) {
    ZLVmodel *m = build(def);
    addqrows(m, qs);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    return m;
  }

  ZLVmodel *read(const std::string &name) {
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVreadmodel(env, miplibpath(name).c_str(), &m), 0);
    if (m != nullptr) models.push_back(m);
    return m;
  }

  ZLVenv *env = nullptr;
  std::vector<ZLVmodel *> models;
};

// Log lines of a model's environment, collected through its log callback (console off).
struct logrec {
  std::vector<std::string> lines;
  bool contains(const std::string &text) const {
    for (const std::string &l : lines) {
      if (l.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

inline void logcollect(const char *msg, void *data) {
  static_cast<logrec *>(data)->lines.push_back(msg);
}

inline void capturelog(ZLVmodel *m, logrec *log) {
  ZLVenv *e = ZLVgetenv(m);
  EXPECT_EQ(ZLVsetintparam(e, "OutputFlag", 1), 0);
  EXPECT_EQ(ZLVsetintparam(e, "LogToConsole", 0), 0);
  EXPECT_EQ(ZLVsetlogcallbackfuncenv(e, logcollect, log), 0);
}

inline int intattr(ZLVmodel *m, const char *name) {
  int v = -1;
  EXPECT_EQ(ZLVgetintattr(m, name, &v), 0) << name;
  return v;
}

inline double dblattr(ZLVmodel *m, const char *name) {
  double v = NAN;
  EXPECT_EQ(ZLVgetdblattr(m, name, &v), 0) << name;
  return v;
}

// Largest violation of x in the model read back through the interface: bounds, rows (each in
// its sense) and integrality.
inline double violation(ZLVmodel *m, const std::vector<double> &x, double *intvio) {
  const int n = intattr(m, "NumVars");
  const int rows = intattr(m, "NumConstrs");
  std::vector<double> lb(n), ub(n), rhs(rows);
  std::vector<char> vtype(n), sense(rows);
  EXPECT_EQ(ZLVgetdblattrarray(m, "LB", 0, n, lb.data()), 0);
  EXPECT_EQ(ZLVgetdblattrarray(m, "UB", 0, n, ub.data()), 0);
  EXPECT_EQ(ZLVgetcharattrarray(m, "VType", 0, n, vtype.data()), 0);
  double vio = 0.0;
  *intvio = 0.0;
  for (int j = 0; j < n; ++j) {
    vio = std::max({vio, lb[j] - x[j], x[j] - ub[j]});
    if (vtype[j] != 'C') *intvio = std::max(*intvio, std::fabs(x[j] - std::round(x[j])));
  }
  if (rows == 0) return vio;
  EXPECT_EQ(ZLVgetdblattrarray(m, "RHS", 0, rows, rhs.data()), 0);
  EXPECT_EQ(ZLVgetcharattrarray(m, "Sense", 0, rows, sense.data()), 0);
  int nnz = 0;
  EXPECT_EQ(ZLVgetconstrs(m, &nnz, nullptr, nullptr, nullptr, 0, rows), 0);
  std::vector<int> beg(rows + 1), ind(std::max(nnz, 1));
  std::vector<double> val(std::max(nnz, 1));
  EXPECT_EQ(ZLVgetconstrs(m, &nnz, beg.data(), ind.data(), val.data(), 0, rows), 0);
  beg[rows] = nnz;
  for (int i = 0; i < rows; ++i) {
    double a = 0.0;
    for (int k = beg[i]; k < beg[i + 1]; ++k) a += val[k] * x[ind[k]];
    if (sense[i] != '>') vio = std::max(vio, a - rhs[i]);
    if (sense[i] != '<') vio = std::max(vio, rhs[i] - a);
  }
  return vio;
}

inline std::vector<double> solution(ZLVmodel *m) {
  const int n = intattr(m, "NumVars");
  std::vector<double> x(n);
  EXPECT_EQ(ZLVgetdblattrarray(m, "X", 0, n, x.data()), 0);
  return x;
}

// Status, objective, bound and feasibility of a finished MIP solve against a known optimum.
inline void expectoptimal(ZLVmodel *m, double optimum) {
  ASSERT_EQ(intattr(m, "Status"), ZLV_OPTIMAL);
  const double obj = dblattr(m, "ObjVal");
  EXPECT_NEAR(obj, optimum, 1e-6 * std::max(1.0, std::fabs(optimum)));
  const double bound = dblattr(m, "ObjBound");
  double gap = 0.0;
  EXPECT_EQ(ZLVgetdblparam(ZLVgetenv(m), "MIPGap", &gap), 0);
  const int sense = intattr(m, "ModelSense");
  // The bound is on the right side of the objective, within the gap. A finished tree may keep
  // the bound of nodes it pruned against the cutoff, which lies 1e-10 (|objective| + 1) below
  // the incumbent.
  EXPECT_LE(sense * (bound - obj), 1e-6 * std::max(1.0, std::fabs(obj)));
  EXPECT_LE(std::fabs(obj - bound),
            gap * std::max(1.0, std::fabs(obj)) + 1e-6 + 1e-10 * (std::fabs(obj) + 1.0));
  EXPECT_GE(intattr(m, "SolCount"), 1);
  double intvio = 0.0;
  const std::vector<double> x = solution(m);
  double feastol = 0.0;
  EXPECT_EQ(ZLVgetdblparam(ZLVgetenv(m), "FeasibilityTol", &feastol), 0);
  EXPECT_LE(violation(m, x, &intvio), feastol);
  EXPECT_LE(intvio, 1e-5);
}

}  // namespace miptest
