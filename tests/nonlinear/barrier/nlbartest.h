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
#include "nonlinear/expr/nlevalstate.h"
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

// The barrier problem and evaluation record of a model, built unscaled.
class nlbarprobfixture : public nlbarfixture {
 protected:
  void build(ZLVmodel *m, const nlbarplan *plan = nullptr) {
    const mdldata *d = m->data;
    if (d->numnlrows > 0) {
      ASSERT_EQ(nlevalnew(env, d->numvars, d->numnlrows, d->nlrows, 1, &state), 0);
    }
    ASSERT_EQ(nlbarsrcnew(m, state, plan, &src), 0);
    ASSERT_EQ(nlbarprobnew(env, src->ncols, src->nrows, 0, 0, src->jaccount, src->hesscount, &prob),
              0);
    ASSERT_EQ(nlbarevalnew(env, src->ncols, src->nrows, src->jaccount, src->hesscount, &eval), 0);
    prob->nleval = state;
    m->status = ZLV_LOADED;
    ASSERT_EQ(ZLVsetintparam(m->env, "ZELV_PAR_NLBARSCALING", 0), 0);
    ASSERT_EQ(nlbarprobsetup(m, src, prob, eval, nullptr), 0);
  }
  void TearDown() override {
    nlbarsrcfree(env, &src);
    nlbarprobfree(env, &prob);
    nlbarevalfree(env, &eval);
    nlevalfree(env, &state);
    nlbarfixture::TearDown();
  }
  nlevalstate *state = nullptr;
  nlbarsrc *src = nullptr;
  nlbarprob *prob = nullptr;
  nlbareval *eval = nullptr;
};

}  // namespace zelvon::test
