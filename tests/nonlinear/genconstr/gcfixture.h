// Shared fixture of the general-constraint tests: a started environment whose log lines are
// captured, and a model whose columns have given types and bounds.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "model/model.h"
#include "model/update/pending.h"
#include "nonlinear/genconstr/gcpend.h"
#include "nonlinear/genconstr/gcstore.h"
#include "zelvon_c.h"

namespace zelvon::test {

inline void gccapturelog(const char *line, void *data) {
  static_cast<std::string *>(data)->append(line);
}

// One column of a fixture model.
struct gccol {
  char type;
  double lb;
  double ub;
};

class gcfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    env->log.logcb = gccapturelog;
    env->log.logcbdata = &log;
    ASSERT_EQ(ZLVstartenv(env), 0);
  }

  void TearDown() override {
    for (ZLVmodel *m : models) ZLVfreemodel(m);
    ZLVfreeenv(env);
  }

  // An updated model with the given columns, named x0, x1, ...
  ZLVmodel *newmodel(const std::vector<gccol> &cols) {
    const int n = static_cast<int>(cols.size());
    std::vector<double> lb, ub;
    std::vector<char> vtype;
    std::vector<std::string> names;
    for (int j = 0; j < n; ++j) {
      lb.push_back(cols[j].lb);
      ub.push_back(cols[j].ub);
      vtype.push_back(cols[j].type);
      names.push_back("x" + std::to_string(j));
    }
    std::vector<char *> namep;
    for (std::string &s : names) namep.push_back(s.data());
    ZLVmodel *m = nullptr;
    EXPECT_EQ(
        ZLVnewmodel(env, &m, "gc", n, nullptr, lb.data(), ub.data(), vtype.data(), namep.data()),
        0);
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    models.push_back(m);
    return m;
  }
  // n continuous columns in [-10, 10] and n binary ones after them.
  ZLVmodel *mixedmodel(int n) {
    std::vector<gccol> cols;
    for (int j = 0; j < n; ++j) cols.push_back({'C', -10, 10});
    for (int j = 0; j < n; ++j) cols.push_back({'B', 0, 1});
    return newmodel(cols);
  }

  static std::string msg(ZLVmodel *m) { return ZLVgetmerrormsg(m); }
  static const gcpending *queue(ZLVmodel *m) {
    return m->pending != nullptr ? m->pending->genconstrs : nullptr;
  }
  static int queuedvars(ZLVmodel *m) {
    const mdlpending *p = m->pending;
    return p != nullptr && p->cols != nullptr && (p->flags & PEND_ACTIVE) != 0 ? p->cols->count : 0;
  }
  static const gcentry *applied(ZLVmodel *m, int i) { return m->data->genconstrs[i]; }

  ZLVenv *env = nullptr;
  std::string log;
  std::vector<ZLVmodel *> models;
};

}  // namespace zelvon::test
