// Scenario services of the branch-and-cut search of a combined scenario model.
#include "features/multiobj/scensearch.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>
#include <cstdio>

#include "env/params/params.h"
#include "features/multiobj/scenslots.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodefile.h"
#include "mip/node/nodequeue.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/stats/statquality.h"
#include "presolve/transform/pretrans.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A search without a main pointer counts as its own main. The const is cast away so that read-only
// queries can still reach the one shared scenario record.
inline mipsearch *mainof(const mipsearch *s) {
  return s->main != nullptr ? s->main : const_cast<mipsearch *>(s);
}

// Scenario k is in force at x / open within the bounds / fixed in force by the bounds.
inline bool inforce(const scensearch *r, int32_t k, const double *x) {
  // The 0.5 threshold absorbs the small errors of an LP point. With SCEN_COLUMN a value of
  // 0.999999 is in force; with SCEN_COMPLEMENT the same value is out and 0.000001 is in.
  if (r->val[k] == SCEN_ALWAYS) return true;
  if (r->col[k] < 0) return false;
  const double v = x[r->col[k]];
  return r->val[k] == SCEN_COLUMN ? v > 0.5 : v < 0.5;
}
// closed is tested first because a scenario can be closed while its column is still free in the
// given bounds. For a complement scenario the lower bound decides: 0 leaves it open, 1 takes it
// out.
inline bool openin(const scensearch *r, int32_t k, const double *lb, const double *ub) {
  if (r->closed[k] != 0) return false;
  if (r->val[k] == SCEN_ALWAYS) return true;
  const int32_t c = r->col[k];
  if (c < 0) return false;
  return r->val[k] == SCEN_COLUMN ? ub[c] > 0.5 : lb[c] < 0.5;
}
// closed matters only for SCEN_ALWAYS here. For a scenario told by a column the bounds alone
// decide: SCEN_COLUMN needs a lower bound of 1, the complement an upper bound of 0.
inline bool fixedin(const scensearch *r, int32_t k, const double *lb, const double *ub) {
  if (r->val[k] == SCEN_ALWAYS) return r->closed[k] == 0;
  const int32_t c = r->col[k];
  if (c < 0) return false;
  return r->val[k] == SCEN_COLUMN ? lb[c] > 0.5 : ub[c] < 0.5;
}
// The bound change that takes scenario k out (only for a scenario told by a column).
inline void closing(const scensearch *r, int32_t k, char *sense, double *value) {
  *sense = r->val[k] == SCEN_COLUMN ? '<' : '>';
  *value = r->val[k] == SCEN_COLUMN ? 0.0 : 1.0;
}
// Guards each use of closing: a scenario fixed in force, or one removed at 0, has no column that a
// bound change could be put on.
inline bool bycolumn(const scensearch *r, int32_t k) {
  return r->col[k] >= 0 && r->val[k] != SCEN_ALWAYS;
}

// 1 when the header chain of the node takes scenario k out (as far as the chain tells: the
// global bounds come on top).
bool chainout(const mipnode *node, const scensearch *r, int32_t k) {
  // Walks from the node up through its parents and stops at the first change that excludes the
  // scenario. A sense that is neither '<' nor '>' counts for both directions, so an equality at 0
  // takes out a SCEN_COLUMN scenario and an equality at 1 its complement.
  if (!bycolumn(r, k)) return false;
  const int32_t c = r->col[k];
  const bool one = r->val[k] == SCEN_COLUMN;
  for (const mipnode *p = node; p != nullptr; p = p->parent) {
    for (int32_t i = 0; i < p->nbdchg; ++i) {
      const nodebdchg &b = p->bdchg[i];
      if (b.col != c) continue;
      if (one && b.sense != '>' && b.value < 0.5) return true;
      if (!one && b.sense != '<' && b.value > 0.5) return true;
    }
  }
  return false;
}

// The node's bound as a bound of scenario k: the node's bound when the scenario is open in it,
// MIP_INF otherwise.
double nodebound(const mipnode *node, const scensearch *r, int32_t k) {
  // Callers take a minimum over many nodes, so MIP_INF makes a missing node, or one that excludes
  // the scenario, drop out of the result.
  if (node == nullptr || node->data == nullptr) return MIP_INF;
  return chainout(node, r, k) ? MIP_INF : node->data->bound;
}

// Scenarios whose binary presolve removed at a fixed value: fixed at 0 they are closed from the
// start (no point holds them), fixed at 1 they are always in force. *removed drops by the
// scenarios so told; *fixed1 counts those in force. 0 or an error code.
int classifyremoved(mipsearch *search, scensearch *r, int32_t *removed, int32_t *fixed1) {
  *fixed1 = 0;
  ZLVenv *env = mipenv(search);
  const pretrans *t = search->trans;
  const int32_t n = search->prob.n;
  const int32_t nw = t->workcols;
  // Leaving here keeps *removed as it was, so scensearchnew goes on to treat those scenarios as
  // untold rather than failing.
  if (r->first + r->count > nw) return 0;
  const double *lb = mipcurlb(search);
  const double *ub = mipcurub(search);
  std::vector<double> lo(static_cast<size_t>(std::max(n, 1))), hi(lo.size());
  std::vector<double> ulo(static_cast<size_t>(std::max(nw, 1))), uhi(ulo.size());
  for (int32_t j = 0; j < n; ++j) {
    const bool flb = !mipinflb(lb[j]);
    const bool fub = !mipinfub(ub[j]);
    // Infinite bounds are replaced by finite values near zero. A column with lower bound 2 and no
    // upper bound gives 2 and 3, a free column 0 and 1.
    lo[j] = flb ? lb[j] : (fub ? std::min(ub[j], 0.0) : 0.0);
    hi[j] = fub ? ub[j] : (flb ? std::max(lb[j], 0.0) + 1.0 : 1.0);
  }
  int rc = preuncrushx(env, t, n > 0 ? lo.data() : nullptr, ulo.data(), nw);
  if (rc == 0) rc = preuncrushx(env, t, n > 0 ? hi.data() : nullptr, uhi.data(), nw);
  // Missing data for the back-transformation is not an error: nothing gets classified and the
  // removed count stands. Other codes are passed on.
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0) return rc;
  for (int32_t k = 0; k < r->count; ++k) {
    if (r->col[k] >= 0) continue;
    const double a = ulo[r->first + k];
    const double b = uhi[r->first + k];
    // A value that differs between the two points depends on the remaining columns, so the
    // scenario stays counted in *removed.
    if (std::fabs(a - b) > 1e-9) continue;
    if (std::fabs(a) <= 1e-9) {
      // col stays -1, so besides being closed this scenario fails the in-force, open and fixed
      // tests at any bounds. Its MIP_INF bound says that no point can be found for it.
      r->closed[k] = 1;
      r->bound[k] = MIP_INF;
      r->val[k] = SCEN_COMPLEMENT;
    } else if (std::fabs(a - 1.0) <= 1e-9) {
      r->val[k] = SCEN_ALWAYS;
      ++*fixed1;
    } else {
      // Fixed at something other than 0 or 1, which says nothing about the scenario; skipping the
      // decrement below keeps it counted as removed.
      continue;
    }
    --*removed;
  }
  return 0;
}

}  // namespace

// The owner model is preferred because the search may run on a presolved model. The scenario
// binaries are taken to be the last numscenarios2 columns, hence the check that the model has at
// least that many.
const ZLVmodel *scenmodelofsearch(const mipsearch *search) {
  if (search == nullptr || search->model == nullptr) return nullptr;
  const ZLVmodel *owner = search->model->ownermodel;
  if (owner == nullptr) owner = search->model;
  if (owner->data == nullptr || owner->data->numscenarios2 <= 0) return nullptr;
  if (owner->data->numvars < owner->data->numscenarios2) return nullptr;
  return owner;
}

int scensearchnew(mipsearch *search, workctr *work) {
  search->scen = nullptr;
  // Only a main search outside a job gets a record. Other searches of the same tree reach it
  // through mainof.
  if (search->main != search || search->job != nullptr) return 0;
  const ZLVmodel *owner = scenmodelofsearch(search);
  if (owner == nullptr) return 0;
  ZLVenv *env = mipenv(search);
  const int32_t S = owner->data->numscenarios2;
  // With 12 columns and 3 scenarios, first is 9 and the scenario binaries are columns 9, 10 and
  // 11.
  const int32_t first = owner->data->numvars - S;
  auto *r = static_cast<scensearch *>(envcalloc(env, 1, sizeof(scensearch)));
  if (r == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The atomic member needs a properly constructed object, so the raw memory is initialised in
  // place. All pointers start null, which lets scensearchfree clean up after a partial setup.
  new (r) scensearch{};
  r->count = S;
  r->first = first;
  r->col = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * S));
  r->val = static_cast<int8_t *>(envmalloc(env, sizeof(int8_t) * S));
  r->orig = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * S));
  r->bound = static_cast<double *>(envmalloc(env, sizeof(double) * S));
  r->closed = static_cast<int32_t *>(envcalloc(env, S, sizeof(int32_t)));
  r->slotbound = static_cast<double *>(envmalloc(env, sizeof(double) * S));
  r->startwork = work != nullptr ? work->work : 0.0;
  // 0 is a valid scenario number, so -1 marks that livex holds no point yet.
  r->livescen = -1;
  // solstorescennew stands last in the chain, so it runs only when the arrays were all allocated.
  // Any failure it reports is returned as out of memory.
  if (r->col == nullptr || r->val == nullptr || r->orig == nullptr || r->bound == nullptr ||
      r->closed == nullptr || r->slotbound == nullptr || solstorescennew(search, S) != 0) {
    scensearchfree(env, &r);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  r->store = search->store;
  const pretrans *t = search->trans;
  const int32_t n = search->prob.n;
  int32_t removed = 0;
  for (int32_t k = 0; k < S; ++k) {
    r->orig[k] = k;
    r->bound[k] = -MIP_INF;
    r->slotbound[k] = -MIP_INF;
    r->val[k] = SCEN_COLUMN;
    int32_t c = first + k;
    // With presolve, the scenario model's column is looked up in the column map; a column outside
    // the map counts as removed.
    if (t != nullptr) c = c < t->workcols && t->colmap != nullptr ? t->colmap[c] : -1;
    // A continuous column is rejected as well, since the tests around 0.5 need a column that takes
    // the values 0 and 1.
    if (c < 0 || c >= n || search->prob.vtype[c] == 'C') {
      r->col[k] = -1;
      ++removed;
    } else {
      r->col[k] = c;
    }
  }
  // A binary that presolve removed holds the same value at every point when presolve fixed it:
  // read it off two points at opposite bounds of the search's columns.
  int rc = 0;
  if (removed > 0 && t != nullptr) {
    int32_t fixed1 = 0;
    rc = classifyremoved(search, r, &removed, &fixed1);
    // Setting the count to 1 forces the unsupported exit below, although both scenarios were
    // classified and no longer counted.
    if (rc == 0 && fixed1 > 1) removed = 1;  // two scenarios in force at once: not ours to tell
  }
  if (rc != 0) {
    scensearchfree(env, &r);
    return rc;
  }
  // Two scenarios whose binaries sum to 1: presolve may keep one of them, and the other is in
  // force exactly when the kept one is 0.
  if (S == 2 && removed == 1) {
    // If col is {7, -1}, scenario 0 is kept and scenario 1 also gets column 7, but at value 0:
    // x[7] = 1 means scenario 0 and x[7] = 0 means scenario 1.
    const int32_t kept = r->col[0] >= 0 ? 0 : 1;
    // When the count was forced to 1 above, both columns are gone: kept is then 1 but has no
    // column, and the pairing must not happen.
    if (r->col[kept] >= 0 && r->val[kept] == SCEN_COLUMN) {
      r->col[1 - kept] = r->col[kept];
      r->val[1 - kept] = SCEN_COMPLEMENT;
      removed = 0;
    }
  }
  // Must come before scenclosefixed, which finds the record through the search.
  search->scen = r;
  if (removed > 0) {
    // The search cannot tell the scenarios apart: the caller solves them one by one.
    r->unsupported = 1;
    search->status.store(ZLV_INTERRUPTED, std::memory_order_relaxed);
    return 0;
  }
  scenclosefixed(search);
  return 0;
}

void scensearchfree(ZLVenv *env, scensearch **recP) {
  if (recP == nullptr || *recP == nullptr) return;
  scensearch *r = *recP;
  scenslotsfree(env, &r->slots);
  envfree(env, r->col);
  envfree(env, r->val);
  envfree(env, r->orig);
  envfree(env, r->bound);
  envfree(env, r->closed);
  envfree(env, r->slotbound);
  envfree(env, r->livex);
  // The record was constructed in place, so its destructor is called by hand before the memory
  // goes back. The solution store is only borrowed from the search and is not freed here.
  r->~scensearch();
  envfree(env, r);
  *recP = nullptr;
}

scensearch *scenrecof(const mipsearch *search) {
  if (search == nullptr) return nullptr;
  scensearch *r = mainof(search)->scen;
  // Hiding an unsupported record here is what keeps the services idle: those that look it up this
  // way see a search without scenarios.
  return r != nullptr && r->unsupported == 0 ? r : nullptr;
}

int scenisindcol(const ZLVmodel *model, int32_t column) {
  if (model == nullptr || model->data == nullptr) return 0;
  const int32_t S = model->data->numscenarios2;
  if (S <= 0 || model->data->numvars < S) return 0;
  const int32_t f = model->data->numvars - S;
  return column >= f && column < f + S ? 1 : 0;
}

int scennodeundecided(const mipnode *node, const mipworker *w) {
  const scensearch *r = scenrecof(node->data->search);
  if (r == nullptr) return 0;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  int32_t open = 0;
  // For a complement pair on one column, local bounds 0 and 1 leave both scenarios open and the
  // answer is 1. Once the lower bound is 1, the first scenario is fixed and the answer is 0.
  for (int32_t k = 0; k < r->count; ++k) {
    if (fixedin(r, k, lb, ub)) return 0;
    if (openin(r, k, lb, ub)) ++open;
  }
  return open > 0 ? 1 : 0;
}

int scenbranchpick(const mipnode *node, const mipworker *w) {
  const scensearch *r = scenrecof(node->data->search);
  if (r == nullptr) return -1;
  const double *lb = w->dom->lb;
  const double *ub = w->dom->ub;
  int best = -1;
  for (int32_t k = 0; k < r->count; ++k) {
    if (fixedin(r, k, lb, ub)) return -1;
    // A scenario without a point has objective MIP_INF and so wins over those that have one. The
    // strict comparison keeps the lowest index on ties.
    if (openin(r, k, lb, ub) && (best < 0 || scenbestobj(r, k) > scenbestobj(r, best))) best = k;
  }
  return best;
}

int scenofsol(const mipsearch *search, const double *x) {
  const scensearch *r = scenrecof(search);
  if (r == nullptr || x == nullptr) return -1;
  for (int32_t k = 0; k < r->count; ++k) {
    if (inforce(r, k, x)) return k;
  }
  return -1;
}

void scenbestchanged(mipsearch *search) {
  scensearch *r = scenrecof(search);
  // Lifts the throttle in scenprogress, so the next call scans the bounds even if few nodes were
  // processed since the last one.
  if (r != nullptr) r->fresh = 1;
}

double scenbestobj(const scensearch *r, int32_t k) { return solstorescenobj(r->store, k); }

const double *scenbestx(const scensearch *r, int32_t k) { return solstorescenx(r->store, k); }

double scencutoff(mipsearch *main) {
  ZLVenv *env = mipenv(main);
  const double user = env->par[P_Cutoff].d;
  const scensearch *r = scenrecof(main);
  if (r == nullptr) return user;
  double cut = -MIP_INF;
  for (int32_t k = 0; k < r->count; ++k) {
    if (r->closed[k] != 0) continue;
    // One open scenario without a point is enough to rule out a cutoff from incumbents, because
    // any feasible point could still be its first. Only the user's cutoff then applies.
    if (!(scenbestobj(r, k) < MIP_INF)) return std::min(user, MIP_INF);
    cut = std::max(cut, solstorescencutoff(r->store, k));
  }
  // Scenario cutoffs of 10 and 25 give 25, since a node worth 20 can still improve the second one;
  // a user cutoff of 20 lowers that to 20. With all scenarios closed cut is still -MIP_INF, so
  // nothing is worth keeping.
  return std::min(user, cut);
}

int scenallsolved(const mipsearch *search) {
  const scensearch *r = scenrecof(search);
  return r != nullptr && r->allsolved.load(std::memory_order_relaxed) != 0 ? 1 : 0;
}

int scennodeprune(mipnode *node, mipworker *w, int *cut, int32_t *count, workctr *work) {
  *cut = 0;
  if (count != nullptr) *count = 0;
  mipnodedata *d = node->data;
  scensearch *r = scenrecof(d->search);
  if (r == nullptr) return 0;
  const int32_t st = d->status;
  if (st != NODE_OPEN && st != NODE_LEAF && st != NODE_BRANCH && st != NODE_POSTPONED &&
      st != NODE_OWNSOLUTION) {
    return 0;
  }
  mipsearch *main = mainof(d->search);
  if (main->store == nullptr || main->store->count == 0) return 0;
  if (mipincside(main) > d->bound) return 0;
  ZLVenv *env = mipenv(main);
  propdomain *dom = w->dom;
  const double *x = d->lp != nullptr ? d->lp->x : nullptr;
  int32_t pruned = 0;
  for (int32_t k = 0; k < r->count; ++k) {
    // Example: at a node bound of 12, a scenario with best objective 10 cannot improve and is
    // taken out, while one at 15 stays open.
    if (!bycolumn(r, k) || !(scenbestobj(r, k) <= d->bound) || !openin(r, k, dom->lb, dom->ub)) {
      continue;
    }
    char sense = '<';
    double value = 0.0;
    closing(r, k, &sense, &value);
    const int32_t c = r->col[k];
    // The change goes into the node, where chainout and the node's children see it, and then into
    // the worker's domain, so that the bounds in use agree with the chain.
    int rc = nodeaddbdchg(env, node, sense, c, value);
    if (rc != 0) return rc;
    propchgbound(dom, c, sense, value, work);
    // If the LP point already has the column at the new value, within the integrality tolerance,
    // the point stays valid and no new solve is asked for.
    if (x != nullptr && std::fabs(x[c] - value) > main->inttol) *cut = 1;
    ++pruned;
  }
  if (count != nullptr) *count = pruned;
  if (work != nullptr) workadd(work, 2.0 * r->count * work->rate);
  return 0;
}

int scenbranchleaf(mipnode *node, mipworker *w, workctr *) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const scensearch *r = scenrecof(s);
  if (r == nullptr || d->lp == nullptr || d->lp->x == nullptr) return 0;
  const int k = scenofsol(s, d->lp->x);
  // If the node is already fixed to one scenario, its leaf point settles it completely and no
  // child is needed.
  if (k < 0 || !bycolumn(r, k) || scennodeundecided(node, w) == 0) return 0;
  ZLVenv *env = mipenv(s);
  const int32_t c = r->col[k];
  char sense = '<';
  double value = 0.0;
  closing(r, k, &sense, &value);
  mipnode *child = nullptr;
  // One child is enough: the leaf has settled scenario k, so only the part of the node without k
  // is left. With k told by column 7 at value 1, the child gets x[7] <= 0.
  int rc = nodecreate(node, s, &child);
  if (rc == 0) rc = nodeaddbdchg(env, child, sense, c, value);
  if (rc != 0) {
    if (child != nullptr) noderelease(env, child, nullptr, NODE_GONE);
    return rc;
  }
  child->brcol = c;
  child->brdir = sense;
  child->data->brcol = c;
  child->data->brval = d->lp->x[c];
  child->data->brdir = sense;
  d->status = NODE_BRANCH;
  // A worker of a parallel round hands the child to its local list for the driver (see below).
  rc = w != nullptr && mipinparallel(s->main) != 0 ? nodelocalpush(w, child)
                                                    : nodequeuepush(s, child);
  // A failed push leaves the child with this function, which has to release it.
  if (rc != 0) noderelease(env, child, nullptr, NODE_GONE);
  return rc;
}

int scenbranchnode(mipnode *node, mipworker *w, int *branched, workctr *) {
  *branched = 0;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const scensearch *r = scenrecof(s);
  if (r == nullptr || d->status != NODE_BRANCH) return 0;
  const int k = scenbranchpick(node, w);
  if (k < 0 || !bycolumn(r, k)) return 0;
  ZLVenv *env = mipenv(s);
  const int32_t c = r->col[k];
  char out = '<';
  double outv = 0.0;
  closing(r, k, &out, &outv);
  // Taking the scenario in is the exact opposite of closing it. Out as '<' 0 gives in as '>' 1;
  // for a complement, out as '>' 1 gives in as '<' 0.
  const char in = out == '<' ? '>' : '<';
  const double inv = 1.0 - outv;
  mipnode *child[2] = {nullptr, nullptr};
  for (int dir = 0; dir < 2; ++dir) {
    int rc = nodecreate(node, s, &child[dir]);
    if (rc == 0) rc = nodeaddbdchg(env, child[dir], dir == 0 ? in : out, c, dir == 0 ? inv : outv);
    if (rc != 0) {
      // Either child may exist when a step fails, and neither has been handed on yet, so both are
      // released.
      for (mipnode *ch : child) {
        if (ch != nullptr) noderelease(env, ch, nullptr, NODE_GONE);
      }
      return rc;
    }
    child[dir]->brcol = c;
    child[dir]->brdir = dir == 0 ? in : out;
    child[dir]->data->brcol = c;
    child[dir]->data->brval = d->lp != nullptr && d->lp->x != nullptr ? d->lp->x[c] : 0.0;
    child[dir]->data->brdir = dir == 0 ? in : out;
  }
  // The dive follows the scenario picked; the rest of the scenarios wait in the queue. A worker
  // of a parallel round does not write the queue: such a child waits in the worker's local list,
  // which the driver moves into the queue after the round.
  int rc = w != nullptr && mipinparallel(s->main) != 0 ? nodelocalpush(w, child[1])
                                                        : nodequeuepush(s, child[1]);
  // The out child is handed over first: if that fails, both children still belong to this function
  // and can be released together.
  if (rc != 0) {
    noderelease(env, child[0], nullptr, NODE_GONE);
    noderelease(env, child[1], nullptr, NODE_GONE);
    return rc;
  }
  rc = nodequeueadd(env, w, child[0]);
  if (rc != 0) return rc;
  *branched = 1;
  return 0;
}

int scenopencount(const mipsearch *search) {
  const scensearch *r = scenrecof(search);
  if (r == nullptr) return 0;
  const mipsearch *main = mainof(search);
  const int32_t st = main->status.load(std::memory_order_relaxed);
  // These results settle the whole search, so no scenario counts as open whatever the global
  // bounds say.
  if (st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD || st == ZLV_UNBOUNDED) return 0;
  if (r->allsolved.load(std::memory_order_relaxed) != 0) return 0;
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  int open = 0;
  for (int32_t k = 0; k < r->count; ++k) open += openin(r, k, lb, ub) ? 1 : 0;
  return open;
}

double scenbound(mipsearch *search, int32_t k) {
  const scensearch *r = scenrecof(search);
  if (r == nullptr || k < 0 || k >= r->count) return -MIP_INF;
  mipsearch *main = mainof(search);
  if (!openin(r, k, mipcurlb(main), mipcurub(main))) return MIP_INF;
  // Takes the lowest bound among the places where unexplored work for k may sit, then raises it by
  // what else is proved. Open nodes at 10 and 14 plus one at 8 that excludes k give 10; a
  // sub-model bound of 11 lifts this to 11.
  double b = MIP_INF;
  const nodequeue *q = main->queue;
  if (q != nullptr) {
    for (int32_t i = 0; i < q->count; ++i) b = std::min(b, nodebound(q->heap[i], r, k));
    // Nodes kept in files are not looked into: their best bound stands for every scenario.
    b = std::min(b, nodefilebestbound(q, nullptr));
  }
  // This bound is not tied to a scenario, so it limits each of them.
  b = std::min(b, main->unresolvedbd);
  for (int32_t i = 0; i < main->workerrecs; ++i) {
    const mipworker *wk = main->workers[i];
    if (wk == nullptr) continue;
    // Nodes held by workers, current or stacked, must count too: leaving one out could make the
    // bound too high and close the scenario too early.
    b = std::min(b, nodebound(wk->current, r, k));
    for (int32_t e = 0; e < wk->stackn; ++e) b = std::min(b, nodebound(wk->stack[e], r, k));
  }
  if (main->root != nullptr && main->root->data != nullptr) {
    b = std::min(b, nodebound(main->root, r, k));
  } else if (main->rootdone == 0) {
    // With the root gone but not finished, nothing has been proved yet; without this exit an empty
    // tree would read as MIP_INF, that is, as solved.
    return -MIP_INF;
  }
  // MIP_INF means that no node is left for the scenario and must survive; only a finite bound is
  // combined with the global one.
  if (b < MIP_INF && q != nullptr) b = std::max(b, q->bestbound);
  // What the scenario's own sub-models proved holds as well.
  if (b < MIP_INF) b = std::max(b, scenslotbound(r, k));
  return b;
}

void scenclosefixed(mipsearch *search) {
  scensearch *r = scenrecof(search);
  if (r == nullptr) return;
  const mipsearch *main = mainof(search);
  const double *lb = mipcurlb(main);
  const double *ub = mipcurub(main);
  if (lb == nullptr || ub == nullptr) return;
  for (int32_t k = 0; k < r->count; ++k) {
    // The closed test is needed because openin also answers false for closed scenarios. Without
    // it, the bound that scenprogress stored at closing would be overwritten by MIP_INF.
    if (r->closed[k] == 0 && !openin(r, k, lb, ub)) {
      r->closed[k] = 1;
      r->bound[k] = MIP_INF;
    }
  }
}

int scenprogress(mipsearch *search, int32_t *solved, int force, workctr *work) {
  if (solved != nullptr) *solved = 0;
  scensearch *r = scenrecof(search);
  if (r == nullptr) return 0;
  mipsearch *main = mainof(search);
  if (mipdominfeas(main) != 0) return 0;
  // The bounds are read off every open node: between a few nodes that costs more than it
  // gives, unless a scenario has a new best point.
  const double queued = mipqueuednodes(main);
  // With 5000 queued nodes, a scan waits until 50 more nodes are done: 49 * 100 is below 5000, 50
  // * 100 is not.
  if (force == 0 && r->fresh == 0 && (main->nodes - r->lastnodes) * 100.0 < queued) return 0;
  r->lastnodes = main->nodes;
  r->fresh = 0;
  ZLVenv *env = mipenv(main);
  int32_t openbefore = 0;
  int32_t closednow = 0;
  double scanned = 0.0;
  for (int32_t k = 0; k < r->count; ++k) {
    // The global bounds are fetched anew for each scenario, since closing an earlier one in this
    // loop may have changed them.
    if (!openin(r, k, mipcurlb(main), mipcurub(main))) continue;
    ++openbefore;
    const double b = scenbound(main, k);
    scanned += queued + 1.0;
    const double v = scenbestobj(r, k);
    bool done = b >= v || mipgapreached(env, v, b) != 0;
    // When the pool search mode is on, a closed gap is not enough: the bound must also reach
    // mipincside.
    if (done && main->poolsearchmode > 0) done = b >= mipincside(main);
    if (!done) continue;
    char sense = '<';
    double value = 0.0;
    closing(r, k, &sense, &value);
    r->closed[k] = 1;
    // An exhausted scenario has bound MIP_INF, so the stored value is capped at its objective:
    // MIP_INF with a best point of 10 is kept as 10.
    r->bound[k] = std::min(b, v);
    ++closednow;
    if (bycolumn(r, k)) {
      // The bound closes this scenario alone: a symmetric scenario is not done with it.
      int rc = mipchgboundone(main, r->col[k], sense, work, value);
      if (rc != 0) return rc;
    }
    int32_t left = 0;
    for (int32_t i = 0; i < r->count; ++i) left += r->closed[i] == 0 ? 1 : 0;
    char gap[64] = "";
    if (v < MIP_INF && v - b > 1e-10) {
      // Values are held in minimisation form. For a maximisation model, a bound of -105 and an
      // objective of -100 go into the gap as 105 and 100.
      const double sense1 = main->model->data->objsense < 0 ? -1.0 : 1.0;
      snprintf(gap, sizeof gap, " (gap %.4f%%)", 100.0 * statmipgap(sense1, sense1 * b, sense1 * v));
    }
    logmsg(env, "Scenario %d has been solved%s. %d/%d scenarios left.\n", r->orig[k], gap, left,
           r->count);
  }
  if (work != nullptr) workadd(work, scanned * work->rate);
  // Set only when each scenario counted as open in this pass was also closed in it; scenallsolved
  // reads this flag.
  if (openbefore > 0 && closednow == openbefore) r->allsolved.store(1, std::memory_order_relaxed);
  if (closednow > 0) {
    // Fixing a column can also exclude other scenarios, so these are closed first. The cutoff
    // comes last: scencutoff skips closed scenarios, so with cutoffs 10 and 25, closing the second
    // one allows it to drop to 10.
    scenclosefixed(main);
    int rc = mippropagate(main, work);
    if (rc != 0) return rc;
    mipcutoffupdate(main, work);
  }
  if (solved != nullptr) *solved = closednow;
  return 0;
}

mipsearch *scenlivesearch(ZLVmodel *model, ZLVmodel **combined) {
  *combined = nullptr;
  if (model == nullptr || model->data == nullptr) return nullptr;
  // The model may itself be the combined scenario model; otherwise the one attached to it is used.
  ZLVmodel *c = model->data->numscenarios2 > 0 ? model : model->scenmodel;
  if (c == nullptr || c->presolved == nullptr || c->presolved->search == nullptr) return nullptr;
  // Once the optimize call returns, the results it mapped are read instead.
  if (std::atomic_ref<int32_t>(model->busy).load(std::memory_order_acquire) == 0) return nullptr;
  mipsearch *s = c->presolved->search;
  if (scenrecof(s) == nullptr) return nullptr;
  *combined = c;
  return s;
}

int scenlivex(ZLVmodel *combined, mipsearch *search, int32_t k, const double **x) {
  *x = nullptr;
  scensearch *r = scenrecof(search);
  if (r == nullptr || k < 0 || k >= r->count || scenbestx(r, k) == nullptr) return 0;
  // The point is taken back to the scenario model's columns once per new best point.
  if (r->livescen == k && r->liveobj == scenbestobj(r, k) && r->livex != nullptr) {
    *x = r->livex;
    return 0;
  }
  ZLVenv *env = combined->env;
  const int32_t nc = combined->data->numvars;
  if (r->livex == nullptr) {
    r->livex = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(nc, 1))));
    if (r->livex == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The buffer is about to be overwritten. Clearing the tag first means that a failed
  // back-transformation cannot leave a half-written point that a later call takes for valid.
  r->livescen = -1;
  int rc = 0;
  if (combined->pretrans != nullptr) {
    rc = preuncrushx(env, combined->pretrans, scenbestx(r, k), r->livex, nc);
  } else if (nc > 0) {
    // Without a presolve record the search's columns are the scenario model's columns, so a plain
    // copy does.
    std::memcpy(r->livex, scenbestx(r, k), sizeof(double) * static_cast<size_t>(nc));
  }
  if (rc != 0) return rc;
  r->livescen = k;
  r->liveobj = scenbestobj(r, k);
  *x = r->livex;
  return 0;
}

double scenliveobj(mipsearch *search, int32_t k) {
  const scensearch *r = scenrecof(search);
  if (r == nullptr || k < 0 || k >= r->count) return MIP_INF;
  return scenbestobj(r, k);
}

double scenlivebound(mipsearch *search, int32_t k) {
  const scensearch *r = scenrecof(search);
  if (r == nullptr || k < 0 || k >= r->count) return MIP_INF;
  // For a closed scenario scenbound would just answer MIP_INF, so the bound stored at closing is
  // used. A stored 9.99 with objective 10 gives 9.99.
  const double b = r->closed[k] != 0 ? r->bound[k] : scenbound(search, k);
  return std::min(b, scenbestobj(r, k));
}

int scenmapindex(const mipsearch *search, int32_t index, int32_t *out) {
  *out = index;
  if (search == nullptr || search->parent == nullptr) return 0;
  // The levels from the outermost search down to this one.
  int32_t depth = 0;
  for (const mipsearch *s = search; s != nullptr; s = s->parent) ++depth;
  ZLVenv *env = mipenv(search);
  auto *levels = static_cast<const mipsearch **>(envmalloc(env, sizeof(mipsearch *) * depth));
  if (levels == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t q = depth;
  // Filled from the back, so levels[0] is the outermost search and the last entry is this one.
  for (const mipsearch *s = search; s != nullptr; s = s->parent) levels[--q] = s;
  int32_t idx = index;
  // index counts in the outermost level and is carried inwards one presolve at a time. The walk
  // ends early once the column is gone.
  for (int32_t l = 0; l + 1 < depth && idx >= 0; ++l) {
    const ZLVmodel *outer = scenmodelofsearch(levels[l]);
    const ZLVmodel *inner = scenmodelofsearch(levels[l + 1]);
    const int32_t f = outer != nullptr ? outer->data->numvars - outer->data->numscenarios2 : 0;
    const int32_t g = inner != nullptr ? inner->data->numvars - inner->data->numscenarios2 : 0;
    const pretrans *t = levels[l + 1]->trans;
    // With f = 9 and idx = 1 the column is 10; if the map sends it to 6 and the inner scenarios
    // start at g = 5, the new index is 1.
    int32_t c = f + idx;
    if (t != nullptr) c = c < t->workcols && t->colmap != nullptr ? t->colmap[c] : -1;
    idx = c >= 0 ? c - g : -1;
  }
  envfree(env, levels);
  *out = idx;
  return 0;
}

int scenorigindex(const mipsearch *search, int32_t index, int32_t *out) {
  *out = -1;
  if (search == nullptr) return 0;
  if (search->parent == nullptr) {
    *out = index;
    return 0;
  }
  const mipsearch *outer = search->parent;
  const ZLVmodel *inner = scenmodelofsearch(search);
  const ZLVmodel *om = scenmodelofsearch(outer);
  // Goes the opposite way to scenmapindex and only one level up. If either level has no scenario
  // model there is nothing to count from, and the answer stays -1.
  if (inner == nullptr || om == nullptr) return 0;
  const int32_t f = inner->data->numvars - inner->data->numscenarios2;
  const int32_t g = om->data->numvars - om->data->numscenarios2;
  int col = -1;
  // With f = 5, index 1 is column 6; if that stands for outer column 10 and g is 9, the result is
  // 1. col starts at -1, so a column left unmapped gives -1.
  mipmapcolorig(const_cast<mipsearch *>(search), f + index, &col);
  *out = col >= 0 ? col - g : -1;
  return 0;
}

}  // namespace zelvon

