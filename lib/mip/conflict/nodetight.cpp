// Node bound tightening on the trail engine: a node's bounds propagate on a private pair before
// its LP, and what they give becomes part of the node.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/conflict/bndwork.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodebdchg.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// Frees the buffered list on every way out.
struct buflist {
  ZLVenv *env;
  nodebdchglist *list = nullptr;
  ~buflist() { nodefreebdchgs(env, &list); }
};

}  // namespace

int bndnodetighten(mipnode *node, mipworker *w, nodelpctx *ctx, int32_t *pchg, workctr *work) {
  mipnodedata *d = node->data;
  const mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  propdomain *dom = w->dom;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const int32_t m = p.m;
  const double itol = env->par[P_IntFeasTol].d;
  const double *glb = mipcurlb(s);
  const double *gub = mipcurub(s);
  const bool first = *pchg < 0;
  const mipnode *parent = node->parent;
  try {
    // The worker's conflict record: trail (which also holds the queues) and the store of rows.
    confstore *store = nullptr;
    int rc = bndnodeconfstore(&w->conf, s, &store);
    if (rc != 0) return rc;
    bndnodeconf *conf = w->conf;
    rc = bndworkget(env, &conf->trail, s, work);
    if (rc != 0) return rc;
    bndwork *trail = conf->trail;
    const bool record = n <= 1000000000;
    bndnodeconfbegin(conf, s, 0, work);
    struct done {
      bndnodeconf *conf;
      const mipsearch *s;
      ~done() { bndnodeconfdone(conf, s, 0); }
    } statistics{conf, s};
    // The private pair: the node's bounds within the search's.
    conf->tlb.resize(static_cast<size_t>(n));
    conf->tub.resize(static_cast<size_t>(n));
    double *lb = conf->tlb.data();
    double *ub = conf->tub.data();
    bool dead = false;
    for (int32_t j = 0; j < n; ++j) {
      lb[j] = std::max(dom->lb[j], glb[j]);
      ub[j] = std::min(dom->ub[j], gub[j]);
      if (lb[j] > ub[j] + 1e-6) dead = true;
    }
    charge(work, 6.0 * n);
    if (dead) {
      nodesetstatus(node, NODE_INFEASIBLE);
      return 0;
    }
    // Stored conflict rows, at the first call: those stored since the worker tightened the
    // parent (the parent propagated the older ones), else all of them.
    bool queued = false;
    if (first && store->count() > 0) {
      const int32_t count = store->count();
      const bool continues = parent != nullptr && conf->tightsearch == s && parent->number == conf->tightnode;
      for (int32_t k = 0; k < count; ++k) {
        if (!continues || store->stamp[k] > conf->tightmade) trail->confrows.add(k);
      }
      charge(work, (continues ? 3.0 : 2.0) * count);
      queued = !trail->confrows.empty();
    }
    // Replay from the start of the node's list when the parent keeps local bounds (its
    // bounds were tightened already); otherwise the whole node at the first call.
    int32_t from = *pchg;
    bool full = false;
    if (first) {
      if (parent != nullptr && parent->data != nullptr && parent->data->localbds != nullptr) {
        from = 0;
      } else {
        full = true;
      }
    }
    // Skip counts: kept while the bounds only tighten, so from a node to the child the worker
    // continues with; a node that starts elsewhere starts them at zero.
    const size_t sides = 2 * static_cast<size_t>(m);
    std::vector<int32_t> &skip = conf->tightskip;
    if (skip.size() < sides) {
      skip.assign(sides, 0);
      charge(work, static_cast<double>(sides));
    } else if (first && (parent == nullptr || conf->tightsearch != s || parent->number != conf->skipnode)) {
      std::fill(skip.begin(), skip.end(), 0);
      charge(work, static_cast<double>(sides));
    }
    conf->skipnode = node->number;
    bndctx bc{s, trail, record, store, lb, ub, work, 0};
    bc.skip = skip.data();
    bc.slacklo = dom->lb + n;
    bc.slackhi = dom->ub + n;
    if (full) {
      for (int32_t j = 0; j < n && bc.infeasible == 0; ++j) {
        if (dom->lb[j] > glb[j] + 1e-6) {
          rc = bndimplwalk(bc, j, '>', lb[j], 1.0, -1, 2, 0);
          if (rc != 0) return rc;
        }
        if (bc.infeasible == 0 && dom->ub[j] < gub[j] - 1e-6) {
          rc = bndimplwalk(bc, j, '<', ub[j], 1.0, -1, 2, 0);
          if (rc != 0) return rc;
        }
      }
      charge(work, 4.0 * n);
    } else {
      // At the start of a replay with new conflict rows queued, those rows propagate first over
      // the search's bounds on the node's own columns, so the node's changes come after what
      // they give on the trail.
      const bool restart = first && queued && record;
      if (restart) {
        for (int32_t k = 0; k < node->nbdchg; ++k) {
          const nodebdchg &c = node->bdchg[k];
          if (c.sense != '<') lb[c.col] = glb[c.col];
          if (c.sense != '>') ub[c.col] = gub[c.col];
        }
        charge(work, 6.0 * node->nbdchg);
        rc = bndimplpass(bc, nullptr);
        if (rc != 0) return rc;
      }
      bool branchseen = false;
      // Zero- and one-fixes are entries of the change list (in the order they were recorded),
      // so one walk replays them all.
      const int32_t replayed = node->nbdchg - std::max(from, 0);
      for (int32_t k = std::max(from, 0); k < node->nbdchg && bc.infeasible == 0; ++k) {
        const nodebdchg &c = node->bdchg[k];
        if (c.col == node->brcol && (c.sense == node->brdir || c.sense == '=')) branchseen = true;
        if (c.sense != '>') rc = bndimplwalk(bc, c.col, '<', c.value, 1.0, -1, 2, 0);
        if (rc == 0 && bc.infeasible == 0 && c.sense != '<') {
          rc = bndimplwalk(bc, c.col, '>', c.value, 1.0, -1, 2, 0);
        }
        if (rc != 0) return rc;
        charge(work, 3.0);
      }
      // The branching bound queues its rows again when the replayed entries did not include
      // it (a call with nothing new to replay queues nothing).
      const int32_t b = node->brcol;
      if (replayed > 0 && !branchseen && bc.infeasible == 0 && b >= 0 && b < n &&
          (node->brdir == '<' || node->brdir == '>')) {
        rc = bndimplwalk(bc, b, node->brdir, node->brdir == '<' ? ub[b] : lb[b], 1.0, -1, 2, 0);
        if (rc != 0) return rc;
      }
    }
    rc = bndimplpass(bc, nullptr);
    if (rc != 0) return rc;
    // The cut rows the node domain holds (cuts that were rows of the search's LP), while their
    // propagation has taken at most a hundredth of the worker's work plus 1e7 units: each
    // round propagates every cut row once, and what they move propagates through the model.
    const double rate = work != nullptr && work->rate > 0.0 ? work->rate : 1.0;
    const double total = work != nullptr ? work->work : 0.0;
    if (dom->cutrows != 0 && dom->ncut > 0 && bc.infeasible == 0 &&
        conf->cutwork <= 0.01 * total + 1e7 * rate) {
      const double c0 = total;
      for (int round = 0; round < 10 && bc.infeasible == 0; ++round) {
        bool moved = false;
        for (int32_t k = 0; k < dom->ncut && bc.infeasible == 0; ++k) {
          const int64_t b = dom->cutbeg[k];
          const int32_t len = static_cast<int32_t>(dom->cutbeg[k + 1] - b);
          bool changed = false;
          rc = bndrowprop(bc, len, dom->cutind + b, dom->cutval + b, dom->cutrhs[k], 1.0, -1, &changed);
          if (rc == 0 && bc.infeasible == 0 && dom->cutsense[k] == '=') {
            rc = bndrowprop(bc, len, dom->cutind + b, dom->cutval + b, dom->cutrhs[k], -1.0, -1, &changed);
          }
          if (rc != 0) return rc;
          moved = moved || changed;
        }
        if (!moved || bc.infeasible != 0) break;
        rc = bndimplpass(bc, nullptr);
        if (rc != 0) return rc;
      }
      if (work != nullptr) conf->cutwork += work->work - c0;
    }
    conf->tightsearch = s;
    conf->tightnode = node->number;
    conf->tightmade = store->made;
    if (bc.infeasible != 0) {
      nodesetstatus(node, NODE_INFEASIBLE);
      return 0;
    }
    // What improved on the node's bounds by more than IntFeasTol becomes changes of the node.
    std::vector<int32_t> cols;
    std::vector<double> vals;
    std::vector<char> senses;
    for (int32_t j = 0; j < n; ++j) {
      if (lb[j] > std::max(dom->lb[j], glb[j]) + itol) {
        cols.push_back(j);
        vals.push_back(lb[j]);
        senses.push_back('>');
      }
      if (ub[j] < std::min(dom->ub[j], gub[j]) - itol) {
        cols.push_back(j);
        vals.push_back(ub[j]);
        senses.push_back('<');
      }
    }
    charge(work, 6.0 * n);
    if (!cols.empty()) {
      buflist buf{env};
      rc = nodebufbdchgs(node, dom, &buf.list, static_cast<int32_t>(cols.size()), cols.data(),
                         vals.data(), senses.data(), 0, work);
      if (rc == 0) rc = nodeflushbdchgs(node, ctx, dom, buf.list, work);
      if (rc != 0) return rc;
    }
    *pchg = node->nbdchg;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

}  // namespace zelvon
