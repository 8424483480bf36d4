// Like terms of sums and products (x + 2x = 3x, y y^2 = y^3) and the distribution of a constant
// factor over a sum (c (y1 + y2 + k) = c y1 + c y2 + c k): two sub-passes of the main pass.
#include <algorithm>
#include <cmath>

#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

// Merges equal bases in sums and products and moves constant factors into sums. For like terms,
// nlsimplplusmult sizes the buffers and passes them in likestate to likenode, one candidate node
// at a time; likenode gathers base and weight pairs through a map and rebuilds the node if
// something merged. The map is shared by all candidates, so each call must leave it filled with
// -1. nldistmultconst works separately and needs no map. Both passes collect an order list in
// which new nodes stand ahead of the node that uses them, and give it to nldagfinishpass.
struct likestate {
  ZLVenv *env;
  prewmodel *w;
  nldag *dag;
  workctr *work;
  nlsimporder *order;
  nlsimpbuf<int32_t> *map;  // slot of a base -> term position, -1 when none
  int64_t mapnodes;         // node slots of the map; columns follow
  int64_t mapsize;
  nlsimpbuf<int32_t> *base;
  nlsimpbuf<double> *weight;
  nlsimpbuf<uint8_t> *priv;
  int64_t count = 0;
};

int64_t mapslot(const likestate &s, int32_t ref) {
  const int64_t k = ref >= 0 ? ref : s.mapnodes + nldagrefcol(ref);
  // Node slots come first and columns follow: with mapnodes = 50, node 7 has slot 7 and column 3
  // has slot 53. A node id of 50 or more yields -1, as it would otherwise share a slot with a
  // column.
  return k < s.mapsize && (ref < 0 || ref < s.mapnodes) ? k : -1;
}

// The weight w of a term of a product may merge with the weight a already collected for base u
// only when both powers and their merged power are defined on all of u's bounds.
bool mergeok(const likestate &s, bool mult, int32_t u, double a, double wv) {
  // Adding coefficients of a sum holds for every value of u, so only products need the test. With
  // u in [-1, 1], u^-1 u^2 must not become u, which is defined at 0 while the product is not.
  if (!mult) return true;
  return nlsimppowdefined(s.w, s.dag, u, a) && nlsimppowdefined(s.w, s.dag, u, wv) &&
         nlsimppowdefined(s.w, s.dag, u, a + wv);
}

int likenode(likestate &s, int32_t id) {
  nldag *dag = s.dag;
  nldagnode *P = dag->nodes[id];
  const bool mult = P->type == NLDAG_MULTIPLY;
  const int32_t k = P->nchildren;
  nldagwork(s.work, 4.0 * P->type + 5.0 * k);
  int32_t nterms = 0;
  bool merged = false;
  bool anynode = false;
  bool overflow = false;
  for (int32_t j = 0; j < k; ++j) {
    const int32_t c = P->children[j];
    if (c >= 0) anynode = true;
    int32_t u = c;
    double wv = 1.0;
    const nldagnode *C = nlsimplive(dag, c);
    // The wrapper that carries a weight depends on the parent: in a product it is a one-child POW
    // (u^wv), in a sum a one-child MULTIPLY (wv u). A bare child counts with weight 1.
    if (C != nullptr && C->nchildren == 1 &&
        C->type == (mult ? NLDAG_POW : NLDAG_MULTIPLY)) {
      u = C->children[0];
      wv = C->value;
    }
    uint8_t pv = 1;
    // A factor node with a parent besides this one is marked not private and stays a separate
    // factor. Terms of sums and plain columns keep pv = 1.
    if (mult && c >= 0) {
      const nldagnode *CN = dag->nodes[c];
      for (int32_t t = 0; t < CN->nparents; ++t) {
        if (CN->parents[t] != id) {
          pv = 0;
          break;
        }
      }
      nldagwork(s.work, 2.0 * CN->nparents);
    }
    const int64_t slot = mapslot(s, u);
    if (slot < 0) overflow = true;
    const int32_t e = slot >= 0 ? (*s.map)[slot] : -1;
    // A merge needs a known position for the base, two private terms and defined powers. Otherwise
    // the child becomes a term of its own, even if its base was seen before.
    if (e >= 0 && pv != 0 && (*s.priv)[e] != 0 && mergeok(s, mult, u, (*s.weight)[e], wv)) {
      (*s.weight)[e] += wv;
      merged = true;
      continue;
    }
    (*s.base)[nterms] = u;
    (*s.weight)[nterms] = wv;
    (*s.priv)[nterms] = pv;
    // Only private terms enter the map, and an entry stays with the first of them when a later
    // merge is refused.
    if (slot >= 0 && pv != 0 && (e < 0 || (*s.priv)[e] == 0)) (*s.map)[slot] = nterms;
    ++nterms;
  }
  // Reset what this node set (the map entries of its bases).
  auto reset = [&](double units) {
    // Going through the kept terms clears the whole map, because a merged child shares its slot
    // with the term that absorbed it. Bases and weights stay intact for the rebuild.
    for (int32_t t = 0; t < nterms; ++t) {
      const int64_t slot = mapslot(s, (*s.base)[t]);
      if (slot >= 0) (*s.map)[slot] = -1;
      (*s.priv)[t] = 0;
    }
    nldagwork(s.work, units * nterms);
  };
  // Nothing has been changed up to here, so leaving is free of side effects. A product of bare
  // columns such as x x stays a product, while x times the node x^2 goes on to x^3.
  if (!merged || (mult && !anynode) || overflow) {
    reset(3.0);
    return 0;
  }
  reset(4.0);
  nldaghashfree(s.env, dag);
  ++s.count;
  // The children are unlinked while their slots still hold them; only then is the count set to
  // zero and the slots refilled.
  for (int32_t j = 0; j < k; ++j) nldagunlinkchild(dag, P, P->children[j], j, s.work);
  P->nchildren = 0;
  int rc = 0;
  for (int32_t t = 0; t < nterms && rc == 0; ++t) {
    int32_t ref = (*s.base)[t];
    const double wv = (*s.weight)[t];
    // Weight 1 uses the base directly. Any other weight gets a node, including 0, as from x + (-1)
    // x.
    if (wv != 1.0) {
      int32_t out = -1;
      rc = nldagaddunary(s.env, s.w, dag, mult ? NLDAG_POW : NLDAG_MULTIPLY, '=', -1, wv, ref, 1,
                         0, &out, s.work);
      if (rc == 0) rc = s.order->push(out);
      ref = out;
    }
    if (rc == 0) rc = nldagsetchild(s.env, dag, id, ref, t);
    // The count grows with each filled slot, so after an error it covers only children that were
    // really set.
    if (rc == 0) P->nchildren = t + 1;
  }
  if (rc != 0) return rc;
  // A one-child PLUS or MULTIPLY reads its value as addend or factor, so a lone term cannot stay
  // below this node. For x + 2x the node 3x takes its place.
  if (nterms == 1) {
    const int32_t only = P->children[0];
    nldagunlinkchild(dag, P, only, 0, s.work);
    P->nchildren = 0;
    return nldagsubst(s.env, dag, id, only, s.work);
  }
  return 0;
}

}  // namespace

int nlsimplplusmult(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int64_t sum = 0;
  int32_t maxk = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    const nldagnode *N = dag->nodes[dag->order[i]];
    if ((N->type == NLDAG_PLUS || N->type == NLDAG_MULTIPLY) && N->nchildren >= 2) {
      sum += N->nchildren - 1;
      maxk = std::max(maxk, N->nchildren);
    }
  }
  nldagwork(work, 2.0 * dag->ordercount);
  if (sum == 0) return 0;
  // Columns index the map too, so the larger of the two column counts is used.
  const int64_t ncols = std::max<int64_t>(w->ncols, dag->numcols);
  if (nldagtoobig(static_cast<double>(ncols) + dag->nodecount + sum)) return 0;
  nlsimporder order(env);
  nlsimpbuf<int32_t> map(env);
  nlsimpbuf<int32_t> base(env);
  nlsimpbuf<double> weight(env);
  nlsimpbuf<uint8_t> priv(env);
  // Room for the nodes made in this sub-pass: at most one per child of a candidate.
  const int64_t mapnodes = static_cast<int64_t>(dag->nodecount) + 2 * sum + maxk + 1;
  const int64_t mapsize = mapnodes + ncols;
  if (!order.reserve(ncols + dag->nodecount + 2 * sum + 1) ||
      !map.alloc(static_cast<size_t>(mapsize)) || !base.alloc(maxk) || !weight.alloc(maxk) ||
      !priv.alloc(maxk)) {
    return 10001;
  }
  std::fill(map.p, map.p + mapsize, -1);
  likestate s{env, w, dag, work, &order, &map, mapnodes, mapsize, &base, &weight, &priv};
  int rc = 0;
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    nldagnode *P = dag->nodes[id];
    if (P->state == NLDAG_LIVE && (P->type == NLDAG_PLUS || P->type == NLDAG_MULTIPLY) &&
        P->nchildren >= 2) {
      rc = likenode(s, id);
    }
    // The node is pushed whether or not it changed, and after likenode has pushed the new term
    // nodes.
    if (rc == 0) rc = order.push(id);
  }
  nldagwork(work, 2.0 * n);
  int rc2 = 0;
  if (rc == 0) {
    rc2 = nldagfinishpass(env, dag, order.a, order.n, s.count, "PLUS/MULTIPLY simplified", work);
  }
  *changes += s.count;
  return rc != 0 ? rc : rc2;
}

int nldistmultconst(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int64_t e = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    const nldagnode *N = dag->nodes[dag->order[i]];
    if (N->type != NLDAG_MULTIPLY || N->nchildren != 1) continue;
    const nldagnode *P = nlsimplivetype(dag, N->children[0], NLDAG_PLUS);
    if (P != nullptr) e += P->nchildren + 1;
  }
  nldagwork(work, 2.0 * e);
  if (nldagtoobig(static_cast<double>(dag->nodecount) + e)) return 0;
  nlsimporder order(env);
  if (!order.reserve(dag->nodecount + e + 1)) return 10001;
  int64_t count = 0;
  int rc = 0;
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    nldagnode *N = dag->nodes[id];
    const double c = N->value;
    const int32_t pref = N->nchildren == 1 ? N->children[0] : -1;
    const nldagnode *P = N->state == NLDAG_LIVE && N->type == NLDAG_MULTIPLY &&
                                 N->nchildren == 1
                             ? nlsimplivetype(dag, pref, NLDAG_PLUS)
                             : nullptr;
    // Factors within 1e-13 of 1 have nothing to distribute, and those below 1e-6 or above 1e6 in
    // magnitude stay outside the sum. Written as a negated comparison, the first test also skips a
    // NaN.
    if (P == nullptr || !(std::fabs(c - 1.0) > 1e-13) || std::fabs(c) < 1e-6 ||
        std::fabs(c) > 1e6) {
      rc = order.push(id);
      continue;
    }
    ++count;
    nldaghashfree(env, dag);
    int32_t q = -1;
    // The new sum q leaves P itself unmodified. A one-child PLUS has its constant scaled at once:
    // 3 (x + 4) starts as q = x + 12, and the loop below turns x into 3x.
    if (P->nchildren == 1) {
      rc = nldagaddunary(env, w, dag, NLDAG_PLUS, '=', -1, c * P->value, P->children[0], 1, 0, &q,
                         work);
    } else {
      rc = nldagaddnode(env, dag, NLDAG_PLUS, '=', -1, P->children, P->nchildren, &q, work);
    }
    if (rc != 0) break;
    nldagunlinkchild(dag, N, pref, 0, work);
    if ((rc = nldagsetchild(env, dag, id, q, 0)) != 0) break;
    nldagnode *Q = dag->nodes[q];
    for (int32_t t = 0; t < Q->nchildren && rc == 0; ++t) {
      const int32_t ch = Q->children[t];
      // The child is unlinked from q before its product with c takes over slot t.
      nldagunlinkchild(dag, Q, ch, t, work);
      int32_t m = -1;
      rc = nldagaddunary(env, w, dag, NLDAG_MULTIPLY, '=', -1, c, ch, 1, 0, &m, work);
      if (rc == 0) rc = nldagsetchild(env, dag, q, m, t);
      if (rc == 0) rc = order.push(m);
      Q = dag->nodes[q];
      nldagwork(work, 2.0);
    }
    if (rc == 0) rc = order.push(q);
    if (rc == 0) rc = order.push(id);
    N = dag->nodes[id];
    // The factor now sits in the terms of q, so leaving c here would apply it twice: 2 (x + y)
    // ends as 1 (2x + 2y).
    N->value = 1.0;
  }
  nldagwork(work, 3.0 * n);
  int rc2 = 0;
  if (rc == 0) rc2 = nldagfinishpass(env, dag, order.a, order.n, count, "Mults pulled in", work);
  *changes += count;
  return rc != 0 ? rc : rc2;
}

}  // namespace zelvon
