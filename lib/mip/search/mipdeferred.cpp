// The nodes set aside under outer approximation of quadratic constraints, the deferred-node end
// that switches the search to relaxations holding the quadratic constraints, and the ways the
// root leaves or helps outer approximation.
#include "mip/search/mipdeferred.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipqrowkinds.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/statviolation.h"
#include "model/update/mdlupdate.h"
#include "runtime/memory.h"

namespace zelvon {

// Once mipqswitch(s, 0) has run, qmethod is 0 and this answers 0, so later rejected leaves are no
// longer set aside.
int mipqdeferable(const mipsearch *s) {
  return mipqroutepossible(s->prob) && s->qmethod != 0 && mipenv(s)->par[P_MIQCPMethod].i == -1
             ? 1
             : 0;
}

int mipqdeferpush(mipsearch *s, mipnode *node) {
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(main);
  // Count and capacity change only after the reallocation succeeded, so on failure they still
  // describe the old array and the caller keeps the node. Capacity runs 0, 16, 32, 64.
  if (main->qdefn == main->qdefcap) {
    const int32_t cap = std::max(16, 2 * main->qdefcap);
    auto *grown = static_cast<mipnode **>(
        envrealloc(env, main->qdefnodes, sizeof(mipnode *) * static_cast<size_t>(cap)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    main->qdefnodes = grown;
    main->qdefcap = cap;
  }
  main->qdefnodes[main->qdefn++] = node;
  return 0;
}

double mipqdeferbd(const mipsearch *s) {
  const mipsearch *main = s->main != nullptr ? s->main : s;
  double b = MIP_INF;
  for (int32_t k = 0; k < main->qdefn; ++k) b = std::min(b, main->qdefnodes[k]->data->bound);
  return b;
}

void mipqdeferdrop(ZLVenv *env, mipsearch *s) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  // The list alone holds these nodes, since a set-aside node is in no queue. Resetting all three
  // fields below lets a second call release nothing and a later push start from an empty list.
  for (int32_t k = 0; k < main->qdefn; ++k) {
    noderelease(env, main->qdefnodes[k], main->queue, NODE_GONE);
  }
  envfree(env, main->qdefnodes);
  main->qdefnodes = nullptr;
  main->qdefn = 0;
  main->qdefcap = 0;
}

int mipdeferredend(ZLVenv *env, mipsearch *s, workctr *work) {
  mipsearch *main = s->main;
  if (main->qdefn == 0) return 0;
  const double inc = mipbestsolobj(main);
  // The lowest bound stands for the whole list: if it closes the gap, no set-aside node can matter
  // any more. An empty queue forces the decision even with the gap open.
  if (mipgapreached(env, inc, mipqdeferbd(main)) == 0 && mipqueuednodes(main) > 0) return 0;
  if (!mipqroutepossible(s->prob) || s->qmethod == 0) {
    mipstopsearch(s, ZLV_SUBOPTIMAL);
    return 0;
  }
  // The nodes that may still hold a better point go back; the others stay set aside (their
  // bound stays part of the search's).
  int32_t kept = 0;
  // Compacts the list in place. kept never exceeds k, so no unread entry is overwritten: with
  // three nodes of which only the second goes back, entries 0 and 2 end up in slots 0 and 1 and
  // qdefn becomes 2.
  for (int32_t k = 0; k < main->qdefn; ++k) {
    mipnode *node = main->qdefnodes[k];
    if (inc < MIP_INF && mipgapreached(env, inc, node->data->bound) != 0) {
      main->qdefnodes[kept++] = node;
      continue;
    }
    node->data->status = NODE_OPEN;
    const int rc = nodequeuepush(main, node);
    if (rc != 0) {
      // The nodes not yet pushed stay set aside.
      for (int32_t q = k; q < main->qdefn; ++q) main->qdefnodes[kept++] = main->qdefnodes[q];
      main->qdefn = kept;
      return rc;
    }
  }
  main->qdefn = kept;
  nodequeueprune(main, mipcutoffval(main));
  // From now on the node relaxations hold the quadratic constraints.
  int rc = cutpoolrefresh(s, work);
  // s may be a copy below the main search, so both are refreshed, and before mipqswitch rebuilds
  // the worker contexts. qdeferflag is set only when all of these steps succeeded.
  if (rc == 0 && main != s) rc = cutpoolrefresh(main, work);
  if (rc == 0) rc = mipqswitch(s, 0);
  if (rc != 0) return rc;
  main->qdeferflag = 1;
  return 0;
}

// The method is stored on s, but the contexts belong to the main search's workers. An error ends
// the loop at that worker; qmethod then already holds the new value.
int mipqswitch(mipsearch *s, int32_t method) {
  mipsearch *main = s->main;
  s->qmethod = method;
  for (int32_t w = 0; w < main->workerrecs; ++w) {
    mipworker *wk = main->workers[w];
    if (wk == nullptr || wk->ctx == nullptr) continue;
    const int rc = nodelpctxrebuild(wk->ctx);
    if (rc != 0) return rc;
    // Outer approximation solves its relaxations by the dual simplex.
    if (method != 0) {
      // Set after the rebuild, so these choices stand whatever the rebuild put there.
      wk->ctx->firstmethod = wk->ctx->latermethod = 1;
      wk->ctx->firstconc = wk->ctx->laterconc = -1;
    }
  }
  return 0;
}

int mipoaleave(mipsearch *s, int *rc) {
  *rc = 0;
  if (mipqdeferable(s) == 0 || s->oaleft != 0) return 0;
  *rc = cutpoolrefresh(s, nullptr);
  if (*rc == 0) *rc = mipqswitch(s, 0);
  // Marked even when the switch failed, so leaving is tried at most once. A return of 0 therefore
  // needs a look at *rc to tell a refusal from an error.
  s->oaleft = 1;
  return *rc == 0 ? 1 : 0;
}

int mipqcprootbarrier(mipnode *node, mipsearch *s, workctr *work) {
  ZLVmodel *qcp = nullptr;
  int rc = mipbuildlprelax(s, mipcurlb(s), mipcurub(s), true, false, &qcp);
  if (rc != 0 || qcp == nullptr) return rc;
  // Frees the relaxation model on every return path below.
  struct owned {
    ZLVmodel *model;
    ~owned() { mdlfree(&model); }
  } hold{qcp};
  rc = mdlupdate(qcp);
  if (rc != 0) return rc;
  parslot *par = qcp->env->par;
  par[P_OutputFlag].i = 0;
  par[P_Method].i = 2;
  par[P_Threads].i = 1;
  rc = optsolve(qcp, work);
  if (rc != 0) return rc;
  int status = 0;
  rc = ZLVgetintattr(qcp, "Status", &status);
  if (rc != 0) return rc;
  mipnodedata *d = node->data;
  const int32_t n = s->prob.n;
  if (status == ZLV_OPTIMAL || status == ZLV_SUBOPTIMAL) {
    std::vector<double> x(static_cast<size_t>(std::max(n, 1)));
    if (n > 0 && ZLVgetdblattrarray(qcp, "X", 0, n, x.data()) != 0) return 0;
    int feasible = 0;
    // The point solves only a relaxation, so it is checked against the model itself before being
    // submitted.
    rc = statisfeasible(s->model, x.data(), &feasible);
    if (rc != 0) return rc;
    if (feasible != 0) {
      int improved = 0;
      rc = solsubmit(s, node, x.data(), SOL_HEURISTIC, &improved, work);
      if (rc != 0) return rc;
    }
    double value = -MIP_INF;
    // Only a proven optimum gives the node its LP value; a sub-optimal stop may still have
    // supplied a point above.
    if (status == ZLV_OPTIMAL && ZLVgetdblattr(qcp, "ObjVal", &value) == 0) {
      if (d->lp != nullptr) d->lp->objval = value;
      d->lpval = value;
    }
  } else if (status == ZLV_INFEASIBLE || status == ZLV_CUTOFF) {
    if (d->lp != nullptr) d->lp->status = status;
    const double c = mipcutoffval(s);
    // Lifts the value just past the cutoff: 100 becomes about 100.0000000101. The relative term
    // keeps the step visible for large cutoffs, and an infinite cutoff is kept as it is.
    d->lpval = c >= MIP_INF ? c : c + 1e-10 + 1e-10 * std::fabs(c);
    d->bound = d->lpval;
    d->status = status == ZLV_INFEASIBLE ? NODE_INFEASIBLE : NODE_CUTOFF;
  }
  // Any other status leaves the node as it was, without an error.
  return 0;
}

}  // namespace zelvon
