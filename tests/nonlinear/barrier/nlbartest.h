// Shared pieces of the NL barrier tests: a started environment whose log is captured and whose
// memory is counted, small models built through the public interface plus nonlinear rows, and
// a run of the barrier that collects everything it reports.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "env/envlife/envrec.h"
#include "expr/exprtest.h"
#include "model/store/mdlrec.h"
#include "nonlinear/barrier/nlbar.h"
#include "nonlinear/barrier/nlbarterms.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon::test {

// What one barrier solve reported.
struct nlbarrun {
  int rc = -1;
  int status = 0;
  int iterations = -1;
  double obj = 0.0;
  double pres = 0.0;
  double dres = 0.0;
  std::vector<double> x, slack, rowdual, redcost;
};

// Adds an expression row result (sense) expression to a model.
inline void addexprrow(ZLVmodel *m, int32_t resvar, char sense, const tree &t) {
  const arrays a = flat(t);
  ASSERT_EQ(nlrowaddv(m, nullptr, NLROW_NL, sense, resvar, -1, a.n(), a.opcode.data(),
                      a.data.data(), a.parent.data()),
            0);
}

class nlbarfixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env), 0);
    ASSERT_EQ(ZLVsetintparam(env, "LogToConsole", 0), 0);
    env->log.logcb = capturelines;
    env->log.logcbdata = &log;
    ASSERT_EQ(ZLVstartenv(env), 0);
    baseline = inuse();
  }
  void TearDown() override {
    for (ZLVmodel *m : models) ZLVfreemodel(m);
    EXPECT_EQ(inuse(), baseline) << "memory not returned";
    ZLVfreeenv(env);
  }
  int64_t inuse() {
    memusageflush(env, threadmemrec(env));
    return env->mem.inuse;
  }

  // An empty model; the caller adds columns and rows and then calls update().
  ZLVmodel *newmodel() {
    ZLVmodel *m = nullptr;
    EXPECT_EQ(ZLVnewmodel(env, &m, "nlbar", 0, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    models.push_back(m);
    return m;
  }
  static void update(ZLVmodel *m) { ASSERT_EQ(ZLVupdatemodel(m), 0); }

  // Runs the barrier with every output requested.
  static nlbarrun solve(ZLVmodel *m) {
    nlbarrun r;
    const mdldata *d = m->data;
    const int64_t rows = nlbarmodelrows(d);
    r.x.assign(d->numvars, 1e101);
    r.redcost.assign(d->numvars, 1e101);
    r.slack.assign(rows, 1e101);
    r.rowdual.assign(rows, 1e101);
    r.rc = nlbarmain(m, &r.status, r.x.data(), r.slack.data(), r.rowdual.data(), r.redcost.data(),
                     &r.iterations, &r.obj, &r.pres, &r.dres, nullptr);
    return r;
  }

  ZLVenv *env = nullptr;
  std::string log;
  std::vector<ZLVmodel *> models;
  int64_t baseline = 0;
};

}  // namespace zelvon::test
