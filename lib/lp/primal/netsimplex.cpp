// The network simplex: a primal simplex on a spanning tree rooted at an artificial node, started
// from the all-penalty tree (every node joined to the root by its penalty arc), with partial
// block pricing, cycle search by subtree sizes and re-hanging of the moved subtree.
#include "lp/primal/netsimplex.h"

#include <algorithm>
#include <cmath>

#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "runtime/idxheap.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double NET_UNBOUNDED = 1e100;  // a step this large means an unbounded cycle
constexpr double NET_FAR = 1e100;        // distance of a node not reached by the path search

void charge(netrec *net, double units) { workadd(net->wc, units * net->wc->rate); }

template <typename U>
bool alloc(ZLVenv *env, U **slot, size_t count) {
  *slot = static_cast<U *>(envcalloc(env, count > 0 ? count : 1, sizeof(U)));
  return *slot != nullptr;
}

bool usercallback(const ZLVenv *env) {
  return env->log.usercb != nullptr && env->internalcb.fn == nullptr;
}

double reducedcost(const netrec *net, int32_t a) {
  return net->cost[a] + net->pot[net->tail[a]] - net->pot[net->head[a]];
}

void unlinkchild(netrec *net, int32_t v) {
  const int32_t prev = net->prevsib[v], next = net->nextsib[v];
  if (prev >= 0) {
    net->nextsib[prev] = next;
  } else {
    net->firstchild[net->parent[v]] = next;
  }
  if (next >= 0) net->prevsib[next] = prev;
}

void linkfirstchild(netrec *net, int32_t v, int32_t p) {
  const int32_t first = net->firstchild[p];
  net->prevsib[v] = -1;
  net->nextsib[v] = first;
  if (first >= 0) net->prevsib[first] = v;
  net->firstchild[p] = v;
  net->parent[v] = p;
}

// Progress values the view shows to the log and to callbacks.
void updateview(netrec *net) {
  spxwork *v = net->view;
  v->iters = net->iters;
  v->objval = net->obj;
  v->priminf = std::max(0.0, net->penflow);
  v->dualinf = std::max(0.0, net->dinfest);
}

void logline(netrec *net, int force) {
  updateview(net);
  spxlogline(net->view, 0, force, net->wc, net->view->iterbase + net->iters,
             net->objsense * net->obj, net->view->priminf, net->view->dualinf);
}

// Callback, then the limit tests; a limit becomes the status. 0 or the callback's error.
int checkpoint(netrec *net) {
  if (usercallback(net->env)) {
    const int rc = cbinvoke(net->env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, net->wc);
    if (rc != 0) return rc;
  }
  int r = limitcheck(net->env, net->wc);
  if (r == 0) r = spxchecklimits(net->view, net->wc);
  if (r != 0) net->status = r;
  return 0;
}

int allocrecord(netrec *net) {
  ZLVenv *env = net->env;
  const size_t arcs = static_cast<size_t>(net->n) + static_cast<size_t>(net->m);
  const size_t nodes = static_cast<size_t>(net->m) + 1;
  const bool ok = alloc(env, &net->tail, arcs) && alloc(env, &net->head, arcs) &&
                  alloc(env, &net->cap, arcs) && alloc(env, &net->cost, arcs) &&
                  alloc(env, &net->supply, nodes) && alloc(env, &net->parent, nodes) &&
                  alloc(env, &net->firstchild, nodes) && alloc(env, &net->prevsib, nodes) &&
                  alloc(env, &net->nextsib, nodes) && alloc(env, &net->size, nodes) &&
                  alloc(env, &net->predarc, nodes) && alloc(env, &net->orient, nodes) &&
                  alloc(env, &net->state, arcs) && alloc(env, &net->flow, arcs) &&
                  alloc(env, &net->pot, nodes) && alloc(env, &net->outbeg, nodes) &&
                  alloc(env, &net->inbeg, nodes) &&
                  alloc(env, &net->arcsbynode, 2 * static_cast<size_t>(net->n)) &&
                  alloc(env, &net->cand, arcs) && alloc(env, &net->candkey, arcs) &&
                  alloc(env, &net->cycarc, nodes) && alloc(env, &net->cycdir, nodes) &&
                  alloc(env, &net->stack, nodes) && alloc(env, &net->view, 1);
  return ok ? 0 : ZLV_ERROR_OUT_OF_MEMORY;
}

// Arcs from the model's columns (the -1 entry is the tail) and the adjacency lists. false when a
// column is no arc (a model marked as a network that is none).
bool buildarcs(netrec *net, const mdldata *d) {
  const int32_t m = net->m, n = net->n;
  for (int32_t j = 0; j < n; j++) {
    if (d->vlen[j] != 2) return false;
    const int64_t k = d->vbeg[j];
    const double v0 = d->vval[k], v1 = d->vval[k + 1];
    if ((v0 != 1.0 && v0 != -1.0) || v0 + v1 != 0.0) return false;
    net->tail[j] = v0 < 0 ? d->vind[k] : d->vind[k + 1];
    net->head[j] = v0 < 0 ? d->vind[k + 1] : d->vind[k];
  }
  // Counts: leaving arcs in outbeg, entering arcs in inbeg; then the starts.
  for (int32_t j = 0; j < n; j++) {
    net->outbeg[net->tail[j]]++;
    net->inbeg[net->head[j]]++;
  }
  charge(net, 8.0 * n);
  int32_t pos = 0;
  for (int32_t i = 0; i < m; i++) {
    const int32_t out = net->outbeg[i], in = net->inbeg[i];
    net->outbeg[i] = pos;
    net->inbeg[i] = pos + out;
    pos += out + in;
  }
  net->outbeg[m] = pos;
  charge(net, 2.0 * m);
  for (int32_t j = 0; j < n; j++) {
    net->arcsbynode[net->outbeg[net->tail[j]]++] = j;
    net->arcsbynode[net->inbeg[net->head[j]]++] = j;
  }
  charge(net, 6.0 * n);
  // The fill moved every start to the next one: outbeg[i] now reads inbeg[i], inbeg[i] reads
  // outbeg[i+1].
  for (int32_t i = m - 1; i >= 0; i--) {
    const int32_t nextout = net->inbeg[i];
    net->inbeg[i] = net->outbeg[i];
    net->outbeg[i + 1] = nextout;
  }
  net->outbeg[0] = 0;
  charge(net, 2.0 * m);
  return true;
}

// The all-penalty tree: every node a child of the root through its penalty arc.
void penaltytree(netrec *net) {
  const int32_t m = net->m, n = net->n;
  const int32_t root = m;
  net->obj = net->objcon;
  for (int32_t i = 0; i < m; i++) {
    const int32_t a = n + i;
    const double b = net->supply[i];
    net->parent[i] = root;
    net->predarc[i] = a;
    net->size[i] = 1;
    net->firstchild[i] = -1;
    net->prevsib[i] = i - 1;
    net->nextsib[i] = i + 1 < m ? i + 1 : -1;
    net->state[a] = 0;
    // An uncapacitated penalty arc where flow must pass, like every arc at the library's infinity.
    net->cap[a] = b != 0 ? NETINF : 0.0;
    if (b > 0) {
      net->tail[a] = root;
      net->head[a] = i;
      net->cost[a] = net->bigM;
      net->flow[a] = b;
      net->pot[i] = net->bigM;
      net->orient[i] = -1;
      net->penflow += b;
      net->obj += b * net->bigM;
      net->npenalty++;
    } else {
      net->tail[a] = i;
      net->head[a] = root;
      net->cost[a] = 0.0;
      net->flow[a] = -b;
      net->pot[i] = 0.0;
      net->orient[i] = 1;
    }
  }
  net->parent[root] = -1;
  net->predarc[root] = -1;
  net->size[root] = m + 1;
  net->firstchild[root] = m > 0 ? 0 : -1;
  net->prevsib[root] = net->nextsib[root] = -1;
  net->pot[root] = 0.0;
  net->supply[root] = 0.0;
  net->dinfest = net->bigM * net->npenalty;
  net->lastwork = net->wc->work;
  net->lastiter = 0;
  charge(net, 10.0 * m);
}

// Set-up from the model data up to the start tree. *ok false when the data is no network the
// method can take (the caller then leaves the LP to the simplex).
int setup(netrec *net, const mdldata *d, int lbflag, bool *ok) {
  ZLVenv *env = net->env;
  const int32_t m = net->m, n = net->n;
  *ok = true;
  int rc = allocrecord(net);
  if (rc != 0) return rc;
  net->view->env = env;
  for (int32_t i = 0; i < m; i++) net->supply[i] = d->rhs[i];
  for (int32_t j = 0; j < n; j++) net->cost[j] = d->obj[j];
  charge(net, 0.5 * (n + m));
  if (!buildarcs(net, d)) {
    *ok = false;
    return 0;
  }
  if (lbflag < 0) {
    lbflag = 0;
    for (int32_t j = 0; j < n && lbflag == 0; j++) {
      if (d->lb[j] != 0) lbflag = 1;
    }
    charge(net, 0.5 * n);
  }
  net->lbshift = lbflag;
  // Upper bounds at or above the library's infinity are no capacity: such an arc can carry any
  // flow, so that a negative cycle of them is found unbounded instead of being filled to 1e30.
  const double inf = net->infbound;
  for (int32_t j = 0; j < n; j++) {
    const double ub = d->ub[j];
    if (lbflag != 0 && d->lb[j] != 0) {
      const double lb = d->lb[j];
      net->cap[j] = ub >= inf ? NETINF : ub - lb;
      net->objcon += net->cost[j] * lb;
      net->supply[net->tail[j]] += lb;
      net->supply[net->head[j]] -= lb;
      charge(net, 4.0);
    } else {
      net->cap[j] = ub >= inf ? NETINF : ub;
    }
    // Crossed bounds are for the simplex to report.
    if (net->cap[j] < 0) {
      *ok = false;
      return 0;
    }
  }
  charge(net, lbflag != 0 ? 2.0 * n : 0.5 * n);
  // The penalty must exceed the cost of any path of at most m-1 arcs, negative costs included,
  // or a penalty cycle through the root could look profitable; hence the largest |c_j|.
  double cmax = 0.0;
  for (int32_t j = 0; j < n; j++) cmax = std::max(cmax, std::fabs(net->cost[j]));
  net->bigM = (cmax + 1.0) * m;
  charge(net, n);
  for (int32_t j = 0; j < n; j++) {
    net->state[j] = 1;
    net->flow[j] = 0.0;
  }
  penaltytree(net);
  return 0;
}

// Fills the view and, with a user callback, installs it as the model's work area.
void setupview(netrec *net) {
  ZLVenv *env = net->env;
  ZLVmodel *model = net->model;
  spxwork *v = net->view;
  const parslot *par = env->par;
  v->model = model;
  v->objsense = net->objsense;
  v->objscale = 1.0;
  v->dispinterval = par[P_DisplayInterval].i;
  v->iterlimit = par[P_IterationLimit].d;
  v->logflag = par[P_OutputFlag].i;
  v->rootlog = env->rootlogmark;
  v->lastlogiter = -1.0;
  mdllpinfo *lp = model->lpinfo;
  if (lp != nullptr && lp->carryover != 0) {
    lp->carryover = 0;
    v->lastlogtime = model->runtime;
    v->iterbase = std::trunc(lp->itercount);
    v->loghead = lp->loghead;
  }
  if (usercallback(env) && env->cb != nullptr) {
    mdlfreelpwork(&model->lpwork);
    model->lpwork = v;
    net->savedsolvemodel = env->cb->solvemodel;
    env->cb->solvemodel = model;
    net->cbinstalled = 1;
  }
}

// The cycle of the entering arc, its ratio test and the flow change, then the pivot or the
// bound flip.
void iterate(netrec *net) {
  const int32_t e = net->enter;
  const int8_t se = net->state[e];
  int32_t *size = net->size;
  const int32_t m = net->m;
  const int32_t starta = se == 1 ? net->head[e] : net->tail[e];
  const int32_t startb = se == 1 ? net->tail[e] : net->head[e];
  int32_t a = starta, b = startb;
  double step = net->cap[e];
  int32_t leave = -1, leaveside = 0;  // 1 side A, 2 side B
  int32_t na = 0, nb = 0, lasta = -1, lastb = -1;
  while (a != b) {
    if (size[a] > size[b]) {
      const int32_t arc = net->predarc[b];
      const int8_t dir = net->orient[b] == -1 ? 1 : -1;
      const double res = dir > 0 ? net->cap[arc] - net->flow[arc] : net->flow[arc];
      if (res < step) {
        step = res;
        leave = b;
        leaveside = 2;
      }
      net->cycarc[m - nb] = arc;
      net->cycdir[m - nb] = dir;
      nb++;
      lastb = arc;
      b = net->parent[b];
    } else {
      const int32_t arc = net->predarc[a];
      const int8_t dir = net->orient[a] == 1 ? 1 : -1;
      const double res = dir > 0 ? net->cap[arc] - net->flow[arc] : net->flow[arc];
      if (res <= step) {
        step = res;
        leave = a;
        leaveside = 1;
      }
      net->cycarc[na] = arc;
      net->cycdir[na] = dir;
      na++;
      lasta = arc;
      a = net->parent[a];
    }
  }
  const int32_t apex = a;
  const int32_t cyclen = na + nb;
  charge(net, 7.0 * cyclen + 2.0);
  net->step = step;
  net->leavenode = leave;

  const int32_t n = net->n;
  auto ispenalty = [&](int32_t arc) { return arc >= n && net->cost[arc] >= net->bigM; };
  if (lasta >= 0 && ispenalty(lasta)) {
    if (!(lastb >= 0 && ispenalty(lastb))) net->penflow -= step;
    if (leave >= 0 && net->predarc[leave] == lasta) {
      net->npenalty--;
      if (net->npenalty == 0) {
        net->penflow = 0.0;
        net->phaseflag = 2;
      }
    }
  }
  if (step >= NET_UNBOUNDED) {
    net->status = ZLV_UNBOUNDED;
    return;
  }
  net->obj += net->entercost * step;
  net->iters += 1;
  if (step > 0) {
    net->flow[e] += se * step;
    for (int32_t k = 0; k < na; k++) net->flow[net->cycarc[k]] += net->cycdir[k] * step;
    for (int32_t k = m - nb + 1; k <= m; k++) net->flow[net->cycarc[k]] += net->cycdir[k] * step;
    charge(net, 3.0 * cyclen);
  }

  if (leave < 0) {
    // The entering arc blocks itself: a bound flip.
    net->state[e] = static_cast<int8_t>(-se);
    net->flow[e] = net->state[e] == -1 ? net->cap[e] : 0.0;
    return;
  }
  net->state[e] = 0;
  const int32_t la = net->predarc[leave];
  if (net->flow[la] < net->cap[la] / 2) {
    net->flow[la] = 0.0;
    net->state[la] = 1;
  } else {
    net->flow[la] = net->cap[la];
    net->state[la] = -1;
  }
  const int32_t q = leaveside == 1 ? starta : startb;  // inside the moved subtree
  const int32_t p = leaveside == 1 ? startb : starta;  // its new parent
  const int32_t moved = size[leave];
  for (int32_t v = net->parent[leave]; v != apex; v = net->parent[v]) size[v] -= moved;
  // Re-hang the stem q .. leave in reverse order below p.
  int32_t prevnode = p, prevarc = e, prevold = 0, v = q, stem = 0;
  for (;;) {
    const int32_t up = net->parent[v], uparc = net->predarc[v], old = size[v];
    unlinkchild(net, v);
    linkfirstchild(net, v, prevnode);
    net->predarc[v] = prevarc;
    net->orient[v] = net->tail[prevarc] == v ? 1 : -1;
    size[v] = moved - prevold;
    prevold = old;
    stem++;
    if (v == leave) break;
    prevnode = v;
    prevarc = uparc;
    v = up;
  }
  charge(net, 12.0 * stem);
  for (int32_t w = p; w != apex; w = net->parent[w]) size[w] += moved;
  charge(net, 3.0 * cyclen);
  // Shift the potentials of the moved subtree so that e has reduced cost 0.
  const double delta = net->pot[p] - (net->orient[q] * net->cost[e] + net->pot[q]);
  int32_t top = 0, touched = 0;
  net->stack[top++] = q;
  while (top > 0) {
    const int32_t u = net->stack[--top];
    net->pot[u] += delta;
    touched++;
    for (int32_t c = net->firstchild[u]; c >= 0; c = net->nextsib[c]) net->stack[top++] = c;
  }
  charge(net, 3.0 * touched);
}

bool penaltyflow(const netrec *net) {
  for (int32_t i = 0; i < net->m; i++) {
    if (net->flow[net->n + i] > net->feastol) return true;
  }
  return false;
}

// Pivots until a status stands: 0 or a callback's error.
int mainloop(netrec *net) {
  const int32_t n = net->n;
  while (net->status == 1) {
    if (netprice(net) == 0) {
      for (int32_t j = 0; j < n; j++) net->cand[j] = j;
      net->candbeg = 0;
      net->candend = n;
      net->blocksize = net->baseblock;
      charge(net, 0.5 * n);
      if (net->phaseflag != 0) net->dinfest = 0.0;
      if (netprice(net) == 0) {
        net->status = penaltyflow(net) ? ZLV_INFEASIBLE : ZLV_OPTIMAL;
        break;
      }
      if (net->phaseflag != 0) {
        net->dinfest = n * net->dinfest / (net->candbeg + 1);
        net->phaseflag = 0;
      }
    }
    iterate(net);
    if (net->status != 1) break;
    if (net->iters - net->lastiter > 100) {
      net->lastiter = net->iters;
      if (net->wc->work - net->lastwork > 1e7) {
        net->lastwork = net->wc->work;
        logline(net, 0);
        const int rc = checkpoint(net);
        if (rc != 0) return rc;
      }
    }
  }
  return 0;
}

// Basis and primal values in the simplex's numbering, the status and the LP result record.
int results(netrec *net, int *statusP, int32_t **basisP, double **xP) {
  ZLVenv *env = net->env;
  ZLVmodel *model = net->model;
  const int32_t m = net->m, n = net->n;
  const size_t total = static_cast<size_t>(n) + static_cast<size_t>(m);
  if (basisP != nullptr) {
    auto *basis = static_cast<int32_t *>(envmalloc(env, total * sizeof(int32_t)));
    if (basis == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    int32_t pos = 0;
    for (int32_t j = 0; j < n; j++) {
      basis[j] = net->state[j] == 0 ? pos++ : (net->state[j] == 1 ? -1 : -2);
    }
    for (int32_t i = 0; i < m; i++) basis[n + i] = net->state[n + i] == 0 ? pos++ : -1;
    *basisP = basis;
    charge(net, m + 2.0 * n);
  }
  if (xP != nullptr) {
    auto *x = static_cast<double *>(envmalloc(env, total * sizeof(double)));
    if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    const mdldata *d = model->data;
    for (int32_t j = 0; j < n; j++) x[j] = net->flow[j] + (net->lbshift != 0 ? d->lb[j] : 0.0);
    for (int32_t i = 0; i < m; i++) x[n + i] = net->flow[n + i];
    *xP = x;
    charge(net, m + 2.0 * n);
  }
  *statusP = net->status;
  if (model->lpinfo == nullptr) {
    model->lpinfo = static_cast<mdllpinfo *>(envcalloc(env, 1, sizeof(mdllpinfo)));
    if (model->lpinfo == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    mdlresetlpinfo(env, model->lpinfo);
  }
  mdllpinfo *lp = model->lpinfo;
  lp->carryover = 1;
  model->runtime = net->wc->starttime >= 0 ? walltime() - net->wc->starttime : 0.0;
  lp->itercount += net->iters;
  if (net->view->loghead != 0) lp->loghead = 1;
  return 0;
}

int solvenetwork(ZLVmodel *model, workctr *wc, int *statusP, int32_t **basisP, double **xP,
                 netrec **netP) {
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  int lbflag = -1;  // still to be determined
  if (d->state != 8) {
    const int r = netdetect(model);
    if (r == 2) {
      *statusP = ZLV_INFEASIBLE;
      return 0;
    }
    if (r > 1) return 0;
    lbflag = r;
  }
  if (env->rootlogmark == 0) logmsg(env, "Starting network simplex...\n");
  auto *net = static_cast<netrec *>(envcalloc(env, 1, sizeof(netrec)));
  if (net == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *netP = net;
  net->env = env;
  net->model = model;
  net->wc = wc;
  net->m = d->numconstrs;
  net->n = d->numvars;
  net->feastol = env->par[P_FeasibilityTol].d;
  net->opttol = env->par[P_OptimalityTol].d;
  net->infbound = env->par[P_ZELV_PAR_INFBOUND].d;
  net->objsense = d->objsense < 0 ? -1 : 1;
  net->objcon = d->objcon;
  net->status = 1;
  bool ok = true;
  int rc = setup(net, d, lbflag, &ok);
  if (rc != 0 || !ok) return rc;

  setupview(net);
  logline(net, 1);
  rc = checkpoint(net);
  if (rc != 0) return rc;
  if (net->status == 1) {
    rc = netinittree(net);
    if (rc != 0) return rc;
    const double sn = std::sqrt(static_cast<double>(net->n));
    const double block =
        net->singlepair != 0 ? std::min(sn, 3.0 * std::sqrt(static_cast<double>(net->m))) : sn;
    net->blocksize = net->baseblock = std::max(10, static_cast<int32_t>(block));
    net->dinffac1 = 0.1 * net->baseblock / net->n;
    net->dinffac2 = 1.0 / net->n;
    charge(net, 200.0);
  }
  rc = mainloop(net);
  if (rc != 0) return rc;
  return results(net, statusP, basisP, xP);
}

// Single source-sink start: the cheapest path from s to t of arcs that can carry the whole
// demand F, found by a backward search from t. The settled arcs are recorded in cand; false when
// s was not reached. path receives the nodes from t (position 0) to s, patharc the arc from
// position P to P-1; *length the number of arcs.
int pathsearch(netrec *net, int32_t s, int32_t t, double F, int32_t *path, int32_t *patharc,
               int32_t *length, bool *found) {
  ZLVenv *env = net->env;
  const int32_t m = net->m;
  *found = false;
  double *dist = nullptr;
  int32_t *reach = nullptr;
  int8_t *settled = nullptr;
  idxheap *heap = nullptr;
  int rc = 0;
  if (!alloc(env, &dist, m) || !alloc(env, &reach, m) || !alloc(env, &settled, m) ||
      dheapcreate(env, m, &heap) != 0) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  } else {
    for (int32_t i = 0; i < m; i++) {
      dist[i] = NET_FAR;
      reach[i] = -1;
    }
    charge(net, m);
    int32_t ncand = 0;
    dist[t] = 0.0;
    settled[t] = 1;
    int32_t v = t;
    for (;;) {
      for (int32_t k = net->inbeg[v]; k < net->outbeg[v + 1]; k++) {
        const int32_t arc = net->arcsbynode[k];
        const int32_t u = net->tail[arc];
        if (net->cap[arc] < F || settled[u] != 0) continue;
        const double nd = dist[v] + net->cost[arc];
        if (reach[u] < 0) {
          dist[u] = nd;
          reach[u] = arc;
          dheappush(heap, u, -nd);
        } else if (nd < dist[u]) {
          dist[u] = nd;
          reach[u] = arc;
          dheapupdate(heap, u, -nd);
        }
      }
      if (dheapsize(heap) == 0) break;
      double key = 0.0;
      v = dheappop(heap, &key);
      settled[v] = 1;
      net->cand[ncand++] = reach[v];
      charge(net, 10.0);
      if (v == s) break;
    }
    net->candbeg = 0;
    net->candend = ncand;
    if (settled[s] != 0) {
      *found = true;
      int32_t len = 0;
      for (int32_t u = s; u != t; u = net->head[reach[u]]) len++;
      int32_t pos = len;
      for (int32_t u = s; u != t; u = net->head[reach[u]]) {
        path[pos] = u;
        patharc[pos] = reach[u];
        pos--;
      }
      path[0] = t;
      patharc[0] = -1;
      *length = len;
    }
  }
  dheapfree(env, &heap);
  envfree(env, dist);
  envfree(env, reach);
  envfree(env, settled);
  return rc;
}

// Installs the path found by pathsearch with flow F and saturates the profitable shortcuts.
int installpath(netrec *net, double F, const int32_t *path, const int32_t *patharc, int32_t len) {
  ZLVenv *env = net->env;
  const int32_t m = net->m, n = net->n;
  const int32_t t = path[0];
  net->cost[n + t] = 0.0;
  net->flow[n + t] = 0.0;
  net->pot[t] = 0.0;
  net->size[t] = len + 1;
  for (int32_t P = 1; P <= len; P++) {
    const int32_t v = path[P], arc = patharc[P], succ = path[P - 1];
    unlinkchild(net, v);
    linkfirstchild(net, v, succ);
    net->state[n + v] = 1;
    net->flow[n + v] = 0.0;
    net->predarc[v] = arc;
    net->orient[v] = 1;
    net->pot[v] = net->pot[succ] - net->cost[arc];
    net->size[v] = len - P + 1;
    net->state[arc] = 0;
    net->flow[arc] = F;
  }
  net->npenalty = 0;
  net->penflow = 0.0;
  charge(net, m + 10.0 * len);

  // Shortcuts: arcs from a path node back to an earlier position, cheap enough to saturate.
  int32_t *posof = nullptr;
  if (!alloc(env, &posof, m)) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < m; i++) posof[i] = -1;
  for (int32_t P = 0; P <= len; P++) posof[path[P]] = P;
  double pathcost = 0.0;
  for (int32_t P = 1; P <= len; P++) pathcost += std::fabs(net->cost[patharc[P]]);
  int32_t ncand = 0;
  double examined = 0;
  for (int32_t P = 1; P <= len; P++) {
    const int32_t v = path[P];
    for (int32_t k = net->outbeg[v]; k < net->inbeg[v]; k++) {
      const int32_t arc = net->arcsbynode[k];
      const int32_t q = posof[net->head[arc]];
      examined++;
      if (q < 0 || q >= P || net->cap[arc] > 0.2 * F) continue;
      const double r = reducedcost(net, arc);
      if (r + 0.2 * pathcost * (P - q) / (len + 1) < 0) {
        net->cand[ncand] = arc;
        net->candkey[ncand] = r / (P - q);
        ncand++;
      }
    }
  }
  sortdblasci(ncand, net->candkey, net->cand);
  double compared = 0;
  int32_t saturated = 0;
  for (int32_t c = 0; c < ncand; c++) {
    const int32_t arc = net->cand[c];
    const int32_t P = posof[net->tail[arc]], q = posof[net->head[arc]];
    bool fits = true;
    for (int32_t k = q + 1; k <= P && fits; k++) {
      compared++;
      fits = net->cap[arc] <= net->flow[patharc[k]];
    }
    if (!fits) continue;
    net->state[arc] = -1;
    net->flow[arc] = net->cap[arc];
    for (int32_t k = q + 1; k <= P; k++) net->flow[patharc[k]] -= net->cap[arc];
    saturated++;
  }
  envfree(env, posof);
  charge(net, 4.0 * examined + 10.0 * ncand + 0.5 * compared + 3.0 * saturated + 2.0 * len);

  net->obj = net->objcon;
  const int32_t arcs = n + m;
  for (int32_t a = 0; a < arcs; a++) {
    if (net->flow[a] != 0) net->obj += net->cost[a] * net->flow[a];
  }
  net->iters += len + saturated;
  net->phaseflag = 1;
  net->candbeg = net->candend = 0;
  return 0;
}

}  // namespace

int netdetect(ZLVmodel *model) {
  const mdldata *d = model != nullptr ? model->data : nullptr;
  if (d == nullptr) return 8;
  const int32_t m = d->numconstrs, n = d->numvars;
  if (n < 1 || n > 1000000000 || m < 1) return 8;
  int64_t total = 0;
  for (int32_t j = 0; j < n; j++) total += d->vlen[j];
  if (total != 2 * static_cast<int64_t>(n)) return 5;
  int32_t positive = 0;
  double sum = 0.0;
  for (int32_t i = 0; i < m; i++) {
    if (d->sense[i] != '=') return 3;
    if (d->rhs[i] > 1e-10) positive++;
    sum += d->rhs[i];
  }
  const parslot *par = model->env->par;
  const double inf = par[P_ZELV_PAR_INFBOUND].d;
  bool lbnonzero = false;
  for (int32_t j = 0; j < n; j++) {
    if (d->lb[j] <= -inf) return 4;
    if (d->lb[j] != 0) lbnonzero = true;
    if (d->vlen[j] != 2) return 5;
    const double *v = d->vval + d->vbeg[j];
    if ((v[0] != 1.0 && v[0] != -1.0) || v[0] + v[1] != 0.0) return 6;
  }
  if (std::fabs(sum) > par[P_FeasibilityTol].d) return 2;
  if (positive == 0) return 7;
  return lbnonzero ? 1 : 0;
}

int netsolve(ZLVmodel *model, workctr *wc, int *status, int32_t **basis, double **x) {
  int localstatus = 1;
  if (status == nullptr) status = &localstatus;
  *status = 1;
  if (basis != nullptr) *basis = nullptr;
  if (x != nullptr) *x = nullptr;
  if (model == nullptr || model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  workctr local;
  if (wc == nullptr) {
    workctrinit(&local, 0);
    wc = &local;
  }
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  workphasepushalg(env, wc, WORK_NETWORK, model->data, &savedkind, &savedfactor);
  netrec *net = nullptr;
  const int rc = solvenetwork(model, wc, status, basis, x, &net);
  netfree(env, &net);
  if (rc != 0) {
    *status = 1;
    if (basis != nullptr) {
      envfree(env, *basis);
      *basis = nullptr;
    }
    if (x != nullptr) {
      envfree(env, *x);
      *x = nullptr;
    }
  }
  workphasepop(wc, &savedkind, &savedfactor);
  return rc;
}

int netinittree(netrec *net) {
  ZLVenv *env = net->env;
  const int32_t m = net->m;
  // Demand nodes (integer part at least 1) into stack, their integer parts summed into F.
  int32_t ndemand = 0, nsupply = 0, s = -1;
  double F = 0.0;
  for (int32_t i = 0; i < m; i++) {
    const double ip = std::trunc(net->supply[i]);
    if (ip >= 1) {
      net->stack[ndemand++] = i;
      F += ip;
    } else if (ip <= -1) {
      nsupply++;
      s = i;
    }
  }
  charge(net, m);
  bool pair = ndemand == 1 && nsupply == 1;
  if (pair) {
    // The path start moves exactly F units and keeps no penalty flow: it applies only when the
    // two balances are -F and F and every other node is balanced, else flow would not be kept.
    const int32_t t = net->stack[0];
    for (int32_t i = 0; i < m && pair; i++) {
      const double b = net->supply[i];
      pair = i == t ? b == F : (i == s ? b == -F : b == 0);
    }
  }
  if (pair) {
    const int32_t t = net->stack[0];
    net->singlepair = 1;
    int32_t *path = nullptr, *patharc = nullptr;
    if (!alloc(env, &path, static_cast<size_t>(m) + 1) ||
        !alloc(env, &patharc, static_cast<size_t>(m) + 1)) {
      envfree(env, path);
      envfree(env, patharc);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    int32_t len = 0;
    bool found = false;
    int rc = pathsearch(net, s, t, F, path, patharc, &len, &found);
    if (rc == 0 && found) rc = installpath(net, F, path, patharc, len);
    envfree(env, path);
    envfree(env, patharc);
    return rc;
  }
  // The cheapest arc entering every demand node (the first on ties).
  int32_t ncand = 0;
  double scanned = 0;
  for (int32_t k = 0; k < ndemand; k++) {
    const int32_t v = net->stack[k];
    int32_t best = -1;
    for (int32_t p = net->inbeg[v]; p < net->outbeg[v + 1]; p++) {
      const int32_t arc = net->arcsbynode[p];
      if (best < 0 || net->cost[arc] < net->cost[best]) best = arc;
    }
    scanned += net->outbeg[v + 1] - net->inbeg[v];
    if (best >= 0) net->cand[ncand++] = best;
  }
  charge(net, 2.0 * scanned);
  net->candbeg = 0;
  net->candend = ncand;
  return 0;
}

int netprice(netrec *net) {
  const int32_t cb = net->candbeg, ce = net->candend;
  const double tol = -net->opttol;
  int32_t k = cb;
  double d = 0.0;
  for (; k < ce; k++) {
    const int32_t a = net->cand[k];
    d = reducedcost(net, a) * net->state[a];
    if (d < tol) break;
  }
  if (k == ce) {
    charge(net, 6.0 * (ce - cb));
    return 0;
  }
  const int32_t end = std::max(k + 1, std::min(cb + net->blocksize, ce));
  // The chain of improvements goes to the front of the window (swapped, so no arc is lost).
  int32_t nchain = 0;
  double best = d;
  std::swap(net->cand[cb], net->cand[k]);
  net->candkey[cb] = d;
  nchain = 1;
  for (int32_t j = k + 1; j < end; j++) {
    const int32_t a = net->cand[j];
    const double dj = reducedcost(net, a) * net->state[a];
    if (dj < best) {
      best = dj;
      std::swap(net->cand[cb + nchain], net->cand[j]);
      net->candkey[cb + nchain] = dj;
      nchain++;
    }
  }
  net->enter = net->cand[cb + nchain - 1];
  net->entercost = best;
  int32_t newcb = cb;
  if (end < ce) {
    // Near-best arcs move just before the unscanned rest and are priced first next time.
    int32_t pos = end;
    for (int32_t c = nchain - 1; c >= 0 && net->candkey[cb + c] < 0.85 * best; c--) {
      pos--;
      net->cand[pos] = net->cand[cb + c];
      net->candkey[pos] = net->candkey[cb + c];
    }
    newcb = pos;
  }
  net->dinfest = net->dinfest * (cb + ce - newcb) * net->dinffac2 - best * net->dinffac1;
  net->candbeg = newcb;
  charge(net, 6.0 * (end - cb));
  return 1;
}

void netfree(ZLVenv *env, netrec **netP) {
  if (netP == nullptr || *netP == nullptr) return;
  netrec *net = *netP;
  if (net->cbinstalled != 0) {
    if (net->model->lpwork == net->view) net->model->lpwork = nullptr;
    if (env->cb != nullptr) env->cb->solvemodel = net->savedsolvemodel;
  }
  // The view owns no arrays: it is freed as a plain block.
  envfree(env, net->view);
  for (void *p : {static_cast<void *>(net->tail),       static_cast<void *>(net->head),
                  static_cast<void *>(net->cap),        static_cast<void *>(net->cost),
                  static_cast<void *>(net->supply),     static_cast<void *>(net->parent),
                  static_cast<void *>(net->firstchild), static_cast<void *>(net->prevsib),
                  static_cast<void *>(net->nextsib),    static_cast<void *>(net->size),
                  static_cast<void *>(net->predarc),    static_cast<void *>(net->orient),
                  static_cast<void *>(net->state),      static_cast<void *>(net->flow),
                  static_cast<void *>(net->pot),        static_cast<void *>(net->outbeg),
                  static_cast<void *>(net->inbeg),      static_cast<void *>(net->arcsbynode),
                  static_cast<void *>(net->cand),       static_cast<void *>(net->candkey),
                  static_cast<void *>(net->cycarc),     static_cast<void *>(net->cycdir),
                  static_cast<void *>(net->stack)}) {
    envfree(env, p);
  }
  envfree(env, net);
  *netP = nullptr;
}

}  // namespace zelvon
