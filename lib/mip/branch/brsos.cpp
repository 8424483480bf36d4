// The two children of an SOS constraint: each fixes one side of the set's members to zero.
#include <algorithm>
#include <cmath>

#include "mip/branch/branch.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodebdchg.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Fixes member j to zero in the child: its upper bound falls to 0 when it is above, its lower
// bound rises to 0 when it is below.
int fixzero(mipnode *child, nodebdchglist **list, int32_t j, double lb, double ub, workctr *work) {
  const double zero = 0.0;
  int rc = 0;
  if (ub > 0.0) rc = nodebufbdchgs(child, nullptr, list, 1, &j, &zero, "<", 1, work);
  if (rc == 0 && lb < 0.0) rc = nodebufbdchgs(child, nullptr, list, 1, &j, &zero, ">", 1, work);
  return rc;
}

// Requires the non-continuous member j, whose domain lies on one side of zero, to be non-zero.
int nonzero(mipnode *child, nodebdchglist **list, int32_t j, double lb, double ub, workctr *work) {
  const double value = lb >= 0.0 ? std::max(lb, 1.0) : std::min(ub, -1.0);
  return nodebufbdchgs(child, nullptr, list, 1, &j, &value, lb >= 0.0 ? ">" : "<", 1, work);
}

}  // namespace

int brsossplit(const mipprob &p, int32_t set, const double *x, const double *lb, const double *ub,
               double inttol, brsossides *out) {
  const int32_t beg = p.sosbeg[set];
  const int32_t len = p.sosbeg[set + 1] - beg;
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t q = 0; q < len; ++q) {
    const int32_t j = p.sosind[beg + q];
    const bool counts = x != nullptr ? std::fabs(x[j]) > inttol : (lb[j] < -inttol || ub[j] > inttol);
    if (!counts) continue;
    if (first < 0) first = q;
    last = q;
  }
  const int32_t o = first >= 0 ? first + last + 1 : 2 * len;
  const int32_t k = o / 2;
  out->downend = std::min(k, len);
  out->upstart = std::min(p.sostype[set] == 2 ? k + 1 : k, len);
  out->downnonzero = -1;
  out->upnonzero = -1;
  // One member may be required non-zero in the child where only it (or it and its neighbour)
  // may still be non-zero: the all-zero pattern of the set stays in the other child.
  auto onesided = [&](int32_t j) {
    return p.vtype[j] != 'C' && (lb[j] >= 0.0 || ub[j] <= 0.0) && lb[j] < ub[j];
  };
  const int32_t m0 = p.sosind[beg];
  const bool a = len > 0 && (o == 2 || o == 3) && onesided(m0) && out->upstart > 0;
  const int32_t mi = out->upstart < len ? p.sosind[beg + out->upstart] : -1;
  const bool b = mi >= 0 && out->upstart == len - 1 && onesided(mi) && out->downend <= out->upstart;
  if (a && b) {
    if (ub[mi] - lb[mi] < ub[m0] - lb[m0]) {
      out->downnonzero = mi;
    } else {
      out->upnonzero = m0;
    }
  } else if (a) {
    out->upnonzero = m0;
  } else if (b) {
    out->downnonzero = mi;
  }
  return first >= 0 ? 1 : 0;
}

void brsospcsplit(const mipworker *w, const mipprob &p, int32_t set, const double *x,
                  const brpctable *table, const brpctable *second, double inttol, double *left,
                  double *right) {
  const int32_t beg = p.sosbeg[set];
  const int32_t len = p.sosbeg[set + 1] - beg;
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t q = 0; q < len; ++q) {
    if (!(std::fabs(x[p.sosind[beg + q]]) > inttol)) continue;
    if (first < 0) first = q;
    last = q;
  }
  *left = 0.0;
  *right = 0.0;
  if (first < 0) return;
  const int32_t mid = (first + last + 1) / 2;
  const int32_t skip = p.sostype[set] == 2 ? 1 : 0;
  auto add = [&](int32_t q, double *sum) {
    const int32_t j = p.sosind[beg + q];
    if (!(std::fabs(x[j]) > inttol)) return;
    double down = 0.0;
    double up = 0.0;
    if (table != nullptr) brpcscore(w, table, second, j, &down, &up, 0.5);
    *sum += 1e-5 + std::fabs(x[j]) * down;
  };
  for (int32_t q = first; q < mid; ++q) add(q, left);
  for (int32_t q = mid + skip; q <= last; ++q) add(q, right);
}

int brsoscolsplit(mipnode *node, mipworker *w, int bonly, int32_t set, double *cache,
                  double *left, double *right, workctr *work) {
  const mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const double *x = node->data->lp != nullptr ? node->data->lp->x : nullptr;
  *left = 0.0;
  *right = 0.0;
  if (x == nullptr) return 0;
  const int32_t beg = p.sosbeg[set];
  const int32_t len = p.sosbeg[set + 1] - beg;
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t q = 0; q < len; ++q) {
    if (!(std::fabs(x[p.sosind[beg + q]]) > s->inttol)) continue;
    if (first < 0) first = q;
    last = q;
  }
  if (first < 0) return 0;
  const int32_t mid = (first + last + 1) / 2;
  const int32_t skip = p.sostype[set] == 2 ? 1 : 0;
  auto add = [&](int32_t q, double *sum) {
    const int32_t j = p.sosind[beg + q];
    if (!(std::fabs(x[j]) > s->inttol)) return 0;
    double down = 0.0;
    double up = 0.0;
    const int rc = brcolscore(node, w, bonly, j, cache, &down, std::max(x[j], 0.0),
                              std::max(-x[j], 0.0), &up, work);
    *sum += 1e-5 + down + up;
    return rc;
  };
  int rc = 0;
  for (int32_t q = first; q < mid && rc == 0; ++q) rc = add(q, left);
  for (int32_t q = mid + skip; q <= last && rc == 0; ++q) rc = add(q, right);
  return rc;
}

int brsos(mipnode *node, mipworker *w, int32_t set, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  const double *x = d->status == NODE_BRANCH && d->lp != nullptr && d->lp->status == ZLV_OPTIMAL
                        ? d->lp->x
                        : nullptr;
  brsossides sides{};
  brsossplit(p, set, x, lb, ub, s->inttol, &sides);
  const int32_t beg = p.sosbeg[set];
  const int32_t len = p.sosbeg[set + 1] - beg;
  mipnode *child[2] = {nullptr, nullptr};
  double mass[2] = {0.0, 0.0};
  // Each child's changes are the branching itself: none may be filtered away.
  nodebdchgbuf buf(env);
  int rc = 0;
  for (int side = 0; side < 2 && rc == 0; ++side) {
    rc = nodecreate(node, s, &child[side]);
    if (rc != 0) break;
    const int32_t from = side == 0 ? 0 : sides.upstart;
    const int32_t to = side == 0 ? sides.downend : len;
    for (int32_t q = from; q < to && rc == 0; ++q) {
      const int32_t j = p.sosind[beg + q];
      rc = fixzero(child[side], &buf.list, j, lb[j], ub[j], work);
      if (x != nullptr) mass[side] += std::fabs(x[j]);
    }
    const int32_t req = side == 0 ? sides.downnonzero : sides.upnonzero;
    if (rc == 0 && req >= 0) rc = nonzero(child[side], &buf.list, req, lb[req], ub[req], work);
    if (rc == 0) rc = nodeflushbdchgs(child[side], nullptr, nullptr, buf.list, work);
    if (rc != 0) break;
    mipnodedata *cd = child[side]->data;
    cd->bound = d->bound;
    cd->estimate = d->bound;
    // A child fixes a side of the set, not one side of a column: no fixing over orbits below it.
    cd->symphase = 0;
    cd->brdir = side == 0 ? '<' : '>';
    cd->key = s->main->objstep == -MIP_INF ? std::max(d->lp != nullptr ? d->lp->ncand[0] : 0, 0) : d->bound;
  }
  if (work != nullptr) workadd(work, 4.0 * len * work->rate);
  if (rc != 0) {
    for (mipnode *c : child) {
      if (c != nullptr) noderelease(env, c, nullptr, NODE_GONE);
    }
    return rc;
  }
  // The child that moves the LP point least goes first: among equal scores the dive takes it.
  const int first = mass[1] < mass[0] ? 1 : 0;
  mipnode *order[2] = {child[first], child[1 - first]};
  return nodehandover(env, w, order, 2);
}

}  // namespace zelvon
