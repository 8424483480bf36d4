// What the two probes of a binary prove beyond the bounds they share: implied bounds of other
// columns (and of row slacks at the higher cut levels), conflicts between binaries (a conflict
// with a binary row slack is kept as an implication on the slack) and columns that follow the
// binary exactly. Both probe domains start from the search's global bounds, so every fact holds
// for the whole search; it goes to the search through the probed node's pending record, which
// holds it while nodes run in parallel.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodeprobe.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// Calls f(implication) for every implication the list holds for binary z at value v: the
// indexed ones through the literal's index, the ones added since the last clean from the tail.
template <class F>
double eachimplic(const mipimpliclist *l, int32_t n, int32_t z, int32_t v, F f) {
  double visited = 0.0;
  if (l == nullptr) return visited;
  if (l->binbeg != nullptr && l->binidx != nullptr) {
    const int32_t slot = v != 0 ? z : n + z;
    for (int32_t q = l->binbeg[slot]; q < l->binbeg[slot + 1]; ++q) {
      const int32_t e = l->binidx[q];
      if (e >= 0 && e < l->indexed) {
        f(l->list[e]);
        visited += 1.0;
      }
    }
  }
  for (int32_t e = l->binbeg != nullptr ? l->indexed : 0; e < l->count; ++e) {
    const mipimplic &im = l->list[e];
    if (im.binary == z && im.value == v) {
      f(im);
      visited += 1.0;
    }
  }
  return visited;
}

}  // namespace

int nodeprobeimplics(int32_t j, mipnode *node, propdomain *const dom[2], double *storedlo,
                     double *storedup, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  // From cut level 2 on the slacks of the problem rows (n + i) get implied bounds as well; the
  // slacks of cut rows that the domains may hold beyond them do not.
  const int32_t nv = mipenv(s)->par[P_Cuts].i >= 2 ? n + p.m : n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  double units = 0.0;
  int rc = 0;
  // A slack between 0 and 1 of integral value is a binary: what fixes it is a conflict, not an
  // implied bound.
  auto binaryvar = [&](int32_t y) {
    if (y < n) return p.vtype[y] == 'B';
    return s->slacktypes != nullptr && s->slacktypes[y - n] == 'B';
  };
  for (int v = 0; v < 2 && rc == 0; ++v) {
    const propdomain *D = dom[v];
    // The bounds already stored for the literal, one per implied variable and side.
    units += 3.0 * eachimplic(s->impl, n, j, v, [&](const mipimplic &im) {
      if (im.col < 0 || im.col >= nv) return;
      if (im.sense == '>') {
        storedlo[im.col] = std::max(storedlo[im.col], im.bound);
      } else {
        storedup[im.col] = std::min(storedup[im.col], im.bound);
      }
    });
    // The columns whose lower bound the probe raised, then those whose upper bound it lowered.
    for (int side = 0; side < 2 && rc == 0; ++side) {
      const bool lower = side == 0;
      const int32_t count = lower ? D->nchglb : D->nchgub;
      const int32_t *changed = lower ? D->chglb : D->chgub;
      for (int32_t q = 0; q < count && rc == 0; ++q) {
        const int32_t y = changed[q];
        units += 2.0;
        if (y >= nv || y == j || binaryvar(y)) continue;
        units += 6.0;
        const double now = lower ? D->lb[y] : D->ub[y];
        const double known = lower ? std::max(lb[y], storedlo[y]) : std::min(ub[y], storedup[y]);
        if (lower ? known + 1e-6 < now : known - 1e-6 > now) {
          rc = mipaddimplicbuf(s, &d->pend, j, v, y, lower ? '>' : '<', now);
        }
      }
    }
    eachimplic(s->impl, n, j, v, [&](const mipimplic &im) {
      if (im.col < 0 || im.col >= nv) return;
      storedlo[im.col] = -MIP_INF;
      storedup[im.col] = MIP_INF;
    });
  }
  charge(work, units);
  return rc;
}

int nodeprobecliques(int32_t j, mipnode *node, propdomain *const dom[2], workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const nodelpinfo *info = d->lp;
  if (info == nullptr || info->x == nullptr || s->cliques == nullptr) return 0;
  if (s->cliquecuts <= 1 && d->depth > 0) return 0;
  const int full = mipcliquetabfull(s->cliques);
  if (full == 2) return 0;
  const double *x = info->x;
  // The binary slacks of the problem rows take part with their LP values.
  const bool slacks = info->rowval != nullptr && s->slacktypes != nullptr;
  auto binaryvar = [&](int32_t t) {
    if (t < n) return p.vtype[t] == 'B';
    return slacks && t < n + p.m && s->slacktypes[t - n] == 'B';
  };
  auto value = [&](int32_t t) { return t < n ? x[t] : info->rowval[t - n]; };
  struct edge {
    double viol;
    int32_t lits[2];
    int32_t slack;  // n + i for an edge with the slack of row i, else -1
    bool toone;     // the probe fixed the slack at 1
  };
  double units = 0.0;
  int rc = 0;
  for (int v = 0; v < 2 && rc == 0; ++v) {
    const propdomain *D = dom[v];
    // The probe's side of j holds with value xj at the LP point: j = v rules out the literal
    // of each binary t that the probe moved away from.
    const double xj = v == 0 ? 1.0 - x[j] : x[j];
    const int32_t litj = v == 0 ? ~j : j;
    std::vector<edge, envallocator<edge>> edges{envallocator<edge>(mipenv(s))};
    auto consider = [&](int32_t t, bool toone) {
      units += 2.0;
      if (t == j || !binaryvar(t)) return;
      const double xt = value(t);
      const double viol = toone ? xj - xt : xj - 1.0 + xt;
      if (!(viol > 0.01)) return;
      edge e{viol, {0, 0}, -1, toone};
      if (t < n) {
        const int32_t litt = toone ? ~t : t;
        e.lits[0] = litj;
        e.lits[1] = litt;
        if (t < j) std::swap(e.lits[0], e.lits[1]);
      } else {
        e.slack = t;
      }
      try {
        edges.push_back(e);
      } catch (const std::bad_alloc &) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      }
    };
    for (int32_t q = 0; q < D->nchglb && rc == 0; ++q) {
      const int32_t t = D->chglb[q];
      if (t < n + p.m && D->lb[t] > 0.5) consider(t, true);
    }
    for (int32_t q = 0; q < D->nchgub && rc == 0; ++q) {
      const int32_t t = D->chgub[q];
      if (t < n + p.m && D->ub[t] < 0.5) consider(t, false);
    }
    if (rc != 0) break;
    std::stable_sort(edges.begin(), edges.end(),
                     [](const edge &a, const edge &b) { return a.viol > b.viol; });
    for (const edge &e : edges) {
      if (e.slack < 0) {
        rc = cutcliquerecord(s, &d->pend, 2, e.lits, work);
      } else {
        // The clique table holds column literals only. The edge of j = v with a binary slack
        // is the statement that j = v forces the slack to the value the probe gave it, kept as
        // that implication: propagation applies it when j takes the value and its
        // contrapositive (j the other way) when the slack takes the other value.
        rc = mipaddimplicbuf(s, &d->pend, j, v, e.slack, e.toone ? '>' : '<', e.toone ? 1.0 : 0.0);
      }
      if (rc != 0 || full == 1) break;
    }
  }
  charge(work, units);
  return rc;
}

int nodeprobesubst(mipnode *node, int32_t j, propdomain *const dom[2], int32_t *count) {
  *count = 0;
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const int32_t n = s->prob.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const propdomain *D0 = dom[0];
  const propdomain *D1 = dom[1];
  int rc = 0;
  auto record = [&](int32_t y, double scale, double offset) {
    if (scale == 0.0 || !std::isfinite(scale) || !std::isfinite(offset)) return;
    int32_t added = 0;
    rc = mipaddcolsubstbuf(s, &d->pend, j, y, &added, scale, offset);
    *count += added;
  };
  // y at its lower bound when j = 0 and at its upper bound when j = 1: y = (ub - lb) j + lb.
  for (int32_t q = 0; q < D0->nchgub && rc == 0; ++q) {
    const int32_t y = D0->chgub[q];
    if (y >= n || y == j || !(D0->ub[y] < lb[y] + 1e-10) || D1->poslb[y] < 0) continue;
    if (!(D1->lb[y] > ub[y] - 1e-10) || !(std::fabs(lb[y]) < 1e30) || !(std::fabs(ub[y]) < 1e30)) {
      continue;
    }
    record(y, ub[y] - lb[y], lb[y]);
  }
  // y at its upper bound when j = 0 and at its lower bound when j = 1: y = (lb - ub) j + ub.
  for (int32_t q = 0; q < D0->nchglb && rc == 0; ++q) {
    const int32_t y = D0->chglb[q];
    if (y >= n || y == j || !(D0->lb[y] > ub[y] - 1e-10) || D1->posub[y] < 0) continue;
    if (!(D1->ub[y] < lb[y] + 1e-10) || !(std::fabs(lb[y]) < 1e30) || !(std::fabs(ub[y]) < 1e30)) {
      continue;
    }
    record(y, lb[y] - ub[y], ub[y]);
  }
  return rc;
}

}  // namespace zelvon
