// Signomial reformulation: a product of two or more fractional powers of positive expressions,
// y1^p1 y2^p2 ..., becomes exp(p1 log y1 + p2 log y2 + ...), a univariate function of a
// separable sum. Other factors of the product stay where they are.
#include <algorithm>
#include <cstdint>

#include "nonlinear/dag/nlpasskit.h"
#include "nonlinear/dag/nlsimplify.h"

namespace zelvon {

// Works on a copy of the order list and writes a new one, in which every created node is pushed
// ahead of the product that uses it. For each product it first collects the child slots that
// qualify, and with fewer than two the product passes through unchanged. Otherwise logs, scaled
// logs, their sum and the exponential are built bottom-up, and the exponential takes the place of
// the qualifying factors. The first nonzero return code ends the loop, and the finishing step runs
// only when none occurred.
int nlsignomial(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  if (dag->typecount[NLDAG_MULTIPLY] == 0 || dag->typecount[NLDAG_POW] < 2) return 0;
  double s = 0;
  int32_t m = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    nldagnode *n = dag->nodes[dag->order[i]];
    if (n->type == NLDAG_MULTIPLY && n->nchildren >= 2) {
      // Upper bound on new nodes: a log and a scaled log per factor, plus one sum and one
      // exponential, so three factors count 8.
      s += 2.0 * n->nchildren + 2;
      m = std::max(m, n->nchildren);
    }
  }
  if (s == 0 || nldagtoobig(dag->nodecount + s)) return 0;
  nlpassorder order(env);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  nlpassvec<int32_t> qual{envallocator<int32_t>(env)}, terms{envallocator<int32_t>(env)};
  try {
    ord.assign(dag->order, dag->order + dag->ordercount);
    qual.reserve(static_cast<size_t>(m));
    terms.reserve(static_cast<size_t>(m));
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  if (!order.reserve(static_cast<size_t>(dag->nodecount + s))) return 10001;
  int64_t count = 0;
  int rc = 0;
  double units = 3.0 * static_cast<double>(ord.size());
  for (int32_t n : ord) {
    nldagnode *nd = dag->nodes[n];
    if (nd->type != NLDAG_MULTIPLY || nd->nchildren < 2) {
      order.push(n);
      continue;
    }
    qual.clear();
    for (int32_t j = 0; j < nd->nchildren; ++j) {
      units += 2;
      nldagnode *p = nlpassnodeof(dag, nd->children[j], NLDAG_POW);
      // The lower bound of 1e-10 keeps the base strictly positive, so its log is defined; integral
      // exponents are left alone.
      if (p != nullptr && !nlpassintegral(p->value) && nldaglb(w, dag, p->children[0]) >= 1e-10) qual.push_back(j);
    }
    if (qual.size() < 2) {
      order.push(n);
      continue;
    }
    ++count;
    nldaghashfree(env, dag);
    terms.clear();
    for (int32_t j : qual) {
      units += 7;
      nldagnode *p = dag->nodes[dag->nodes[n]->children[j]];
      double expo = p->value;
      int32_t y = p->children[0];
      int32_t l = -1, t = -1;
      if ((rc = nldagaddunary(env, w, dag, NLDAG_LOG, '=', -1, 0.0, y, 0, 0, &l, wc)) != 0) break;
      order.push(l);
      if ((rc = nldagscale(env, w, dag, l, &t, wc, expo)) != 0) break;
      order.push(t);
      terms.push_back(t);
    }
    if (rc != 0) break;
    int32_t sum = -1, e = -1;
    if ((rc = nldagaddnode(env, dag, NLDAG_PLUS, '=', -1, terms.data(), static_cast<int32_t>(terms.size()), &sum,
                           wc)) != 0)
      break;
    order.push(sum);
    if ((rc = nldagaddunary(env, w, dag, NLDAG_EXP, '=', -1, 0.0, sum, 0, 0, &e, wc)) != 0) break;
    order.push(e);
    units += 3.0 * static_cast<double>(qual.size());
    if (static_cast<int32_t>(qual.size()) == dag->nodes[n]->nchildren) {
      if ((rc = nldagreplace(env, dag, dag->nodes[n], e, wc)) != 0) break;
    } else {
      // Slots are deleted from the highest down so that the smaller ones stay valid. With
      // qualifying slots 0, 2 and 3, slot 3 goes first, then 2, and slot 0 is kept to receive the
      // exponential.
      for (size_t q = qual.size(); q-- > 1;) {
        int32_t j = qual[q];
        nldagunlinkchild(dag, dag->nodes[n], dag->nodes[n]->children[j], j, wc);
        nldagdelchild(dag, n, j, wc);
      }
      int32_t j0 = qual[0];
      nldagunlinkchild(dag, dag->nodes[n], dag->nodes[n]->children[j0], j0, wc);
      if ((rc = nldagsetchild(env, dag, n, e, j0)) != 0) break;
    }
    order.push(n);
  }
  nldagwork(wc, units);
  // Pushes are not checked one by one; a failed one surfaces here.
  if (rc == 0 && !order.ok()) rc = 10001;
  if (rc == 0) rc = nldagfinishpass(env, dag, order.data(), order.size(), count, "Signomials reformulated", wc);
  *changes += count;
  return rc;
}

}  // namespace zelvon
