// Shared steps of the heuristics that fix columns of the current node in a propagation domain of
// their own: the node's bounds as those heuristics start from them, the domain over them, and
// the submission of a point found along the way.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace zelvon {

// What a dive on a node of its own owns: its node-LP context, its parentless node and its
// domain, all released on every path out.
struct heurdiverecs {
  ZLVenv *env;
  nodelpctx *ctx = nullptr;
  mipnode *dive = nullptr;
  propdomain *dom = nullptr;
  ~heurdiverecs() {
    nodelpctxfree(env, &ctx);
    if (dive != nullptr) noderelease(env, dive, nullptr, NODE_GONE);
    propdomfree(env, &dom);
  }
};

// Frees the domain *d on every path out of the scope that holds it.
struct heurdomfreer {
  ZLVenv *env;
  propdomain **d;
  ~heurdomfreer() { propdomfree(env, d); }
};

// The column bounds of node in the search s (n entries each into lb, ub): the node's own arrays
// when they cover every column, else the worker's domain, else the search's current bounds.
inline void heurnodecolbounds(const mipsearch *s, const mipnode *node, const mipworker *worker,
                              int32_t n, double *lb, double *ub) {
  const propdomain *wd = worker != nullptr ? worker->dom : nullptr;
  const mipnodedata *nd = node->data;
  const double *nlb = nd->nlocal >= n ? nd->localbds : wd != nullptr ? wd->lb : mipcurlb(s);
  const double *nub = nd->nlocal >= n ? nd->localub : wd != nullptr ? wd->ub : mipcurub(s);
  std::copy(nlb, nlb + n, lb);
  std::copy(nub, nub + n, ub);
}

// The bounds a heuristic starts from at node (n + m entries each): the columns are the node's
// local bounds (the worker's domain while it processes the node, else the node's own arrays,
// else the search's current bounds), the row slacks the search's current bounds.
inline void heurnodebounds(const mipnode *node, const mipworker *worker, std::vector<double> &lb,
                           std::vector<double> &ub) {
  const mipsearch *s = node->data->search;
  const int32_t n = s->prob.n, m = s->prob.m;
  const double *glb = mipcurlb(s), *gub = mipcurub(s);
  lb.assign(glb, glb + n + m);
  ub.assign(gub, gub + n + m);
  const double *clb = nullptr, *cub = nullptr;
  if (worker != nullptr && worker->dom != nullptr && worker->current == node) {
    clb = worker->dom->lb;
    cub = worker->dom->ub;
  } else if (node->data->localbds != nullptr && node->data->nlocal >= n) {
    clb = node->data->localbds;
    cub = node->data->localub;
  }
  if (clb != nullptr) {
    std::copy(clb, clb + n, lb.begin());
    std::copy(cub, cub + n, ub.begin());
  }
}

// A propagation domain over the search's problem with the bounds lb, ub (n + m entries), the
// search's clique table and implications, propagated in full under worklimit ticks and
// committed. NULL when memory runs out.
inline propdomain *heurdomnew(ZLVenv *env, const mipsearch *s, const double *lb, const double *ub,
                              double worklimit, workctr *work) {
  const mipprob &p = s->prob;
  propdomain *dom = propdomcreate(env, &p, lb, ub, work);
  if (dom == nullptr) return nullptr;
  dom->worklimit = worklimit < 1e100 ? std::max(0.0, worklimit) / WORK_TICKSPERUNIT : 1e100;
  // The row slacks as the search knows them (the domain starts them from the row senses).
  for (int32_t i = 0; i < p.m; ++i) {
    const int32_t e = p.n + i;
    if (lb[e] > dom->lb[e] + 1e-10) propchgboundk(dom, e, '>', lb[e], work);
    if (ub[e] < dom->ub[e] - 1e-10) propchgboundk(dom, e, '<', ub[e], work);
  }
  if (s->cliques != nullptr) propdomsetcliques(dom, s->cliques, work);
  if (s->impl != nullptr) propdomsetimpl(dom, s->impl, work);
  propqueueall(dom);
  proppropagatek(dom, work);
  propdomcommit(dom);
  return dom;
}

// Submits x (the search's columns, objective obj) found at node for the search: *objout (may be
// NULL) is lowered to obj when the point became the incumbent or, buffered in a round of the
// parallel tree, lowered the cutoff the worker looks for points below. 0 or an error code.
inline int heursubmitpoint(mipsearch *s, mipnode *node, mipworker *worker, const double *x,
                           double obj, double *objout, workctr *work) {
  const double before = nodeworkercutoff(worker, s);
  int improved = 0;
  const int rc = solsubmitnode(s, node, x, SOL_HEURISTIC, &improved, work);
  if (rc != 0) return rc;
  if (objout != nullptr && (improved != 0 || nodeworkercutoff(worker, s) < before)) {
    *objout = std::min(*objout, obj);
  }
  return 0;
}

}  // namespace zelvon
