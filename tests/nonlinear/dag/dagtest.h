// Shared helpers of the expression DAG tests: a small working model with a few columns, an empty
// DAG with its sharing tables, and a check of the link invariants.
#pragma once

#include <gtest/gtest.h>

#include "../expr/exprtest.h"
#include "nonlinear/dag/nldag.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"

namespace zelvon::test {

// Builds a working model of NCOLS continuous columns bounded to [-10, 10] and hangs an empty DAG
// with its hash tables on it. SetUp runs the base fixture first because the allocations need env,
// and TearDown releases the model before the base for the same reason. Tests build nodes through
// dag, then call checklinks to verify that the stored cross-indices agree.
class dagfixture : public exprfixture {
 protected:
  void SetUp() override {
    exprfixture::SetUp();
    w = static_cast<prewmodel *>(envcalloc(env, 1, sizeof(prewmodel)));
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(prewmodelalloc(env, w, NCOLS, 1, NCOLS, 1), 0);
    w->env = env;
    w->ncols = NCOLS;
    w->colcap = NCOLS;
    w->rowcap = 1;
    w->infbound = 1e30;
    w->infcol = -1;
    w->infidx = -1;
    for (int j = 0; j < NCOLS; ++j) {
      w->lb[j] = -10;
      w->ub[j] = 10;
      w->coltype[j] = 'C';
      w->colhead[j] = nullptr;
      w->colcnt[j] = 0;
      w->colflags[j] = 0;
    }
    ASSERT_EQ(nldagnew(env, &w->nldag, 1024, 1024, NCOLS), 0);
    ASSERT_EQ(nldaghashcreate(env, w->nldag, 1024, static_cast<uint32_t>(nextprime(1024))), 0);
    // Second pointer to the DAG the model holds, not a separate one.
    dag = w->nldag;
  }
  void TearDown() override {
    premodelfree(env, &w);
    exprfixture::TearDown();
  }

  static int32_t var(int32_t j) { return nldagvarref(j); }
  nldagnode *node(int32_t i) const { return dag->nodes[i]; }

  // Every child link has its back link and every parent entry its forward link.
  void checklinks() const {
    for (int32_t i = 0; i < dag->nodecount; ++i) {
      const nldagnode *p = dag->nodes[i];
      if (p == nullptr || p->state != NLDAG_LIVE) continue;
      for (int32_t j = 0; j < p->nchildren; ++j) {
        const int32_t c = p->children[j];
        // Negative references are columns, which have no node and so no back link.
        if (c < 0) continue;
        const nldagnode *cn = dag->nodes[c];
        // If node 7 holds node 3 in slot 1 with childpos[1] = 0, node 3 needs parents[0] = 7 and
        // parentpos[0] = 1. A child used twice therefore needs two parent entries.
        const int32_t k = p->childpos[j];
        ASSERT_LT(k, cn->nparents) << "node " << i << " child " << j;
        EXPECT_EQ(cn->parents[k], i);
        EXPECT_EQ(cn->parentpos[k], j);
      }
      for (int32_t k = 0; k < p->nparents; ++k) {
        const nldagnode *q = dag->nodes[p->parents[k]];
        const int32_t j = p->parentpos[k];
        ASSERT_LT(j, q->nchildren);
        EXPECT_EQ(q->children[j], i);
        EXPECT_EQ(q->childpos[j], k);
      }
      // One direction only: a roots entry whose node has no owner goes unnoticed.
      if (p->nowners > 0) {
        ASSERT_GE(p->rootpos, 0);
        ASSERT_LT(p->rootpos, dag->rootcount);
        EXPECT_EQ(dag->roots[p->rootpos], i);
      }
    }
  }

  static constexpr int NCOLS = 6;
  prewmodel *w = nullptr;
  nldag *dag = nullptr;
};

}  // namespace zelvon::test
