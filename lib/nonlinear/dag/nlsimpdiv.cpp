// Division rewrites of the main pass: a quotient whose numerator holds a term equal to the
// denominator is split ((c z + rest) / (e z) = c / e + rest / (e z)), and divisions are pulled out
// of scaled nodes, powers and products so that one DIVIDE node stands at the top.
#include <algorithm>
#include <cmath>

#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "presolve/core/prewmodel.h"
#include "runtime/numeric.h"

namespace zelvon {

// Splits and lifts quotients in the expression DAG. Both passes walk dag->order as it stood at
// entry, match a local pattern, build substitute nodes and hand the old node and its substitute to
// nldagreplace. Old and new ids go into a fresh order list, which nldagfinishpass receives with
// the rewrite count when no step has failed. nlsumbuild serves the first pass: it makes the sum of
// coefs[i] terms[i] plus k and appends each node it made to created, which needs room for n + 2
// entries. The caller must push those ids, since nlsumbuild does not see the order list.
int nlsumbuild(ZLVenv *env, prewmodel *w, nldag *dag, int32_t n, const int32_t *terms,
               const double *coefs, double k, int32_t *out, int32_t *created, int32_t *ncreated,
               workctr *work) {
  int rc = 0;
  int32_t r = -1;
  nldagwork(work, 4.0 * n);
  // A single term gets no PLUS node of its own: with coefficient 1 and k = 0 the result is
  // terms[0] itself and created stays untouched.
  if (n == 1) {
    r = terms[0];
    if (nlsimpnotnear(coefs[0], 1.0, 1e-13)) {
      if ((rc = nldagscale(env, w, dag, terms[0], &r, work, coefs[0])) != 0) return rc;
      created[(*ncreated)++] = r;
    }
  } else {
    // The children are collected in a copy, because scaling replaces entries and terms belongs to
    // the caller.
    nlsimpbuf<int32_t> t(env);
    if (!t.alloc(n)) return 10001;
    for (int32_t i = 0; i < n; ++i) {
      t[i] = terms[i];
      if (nlsimpnotnear(coefs[i], 1.0, 1e-13)) {
        if ((rc = nldagscale(env, w, dag, terms[i], &t[i], work, coefs[i])) != 0) return rc;
        created[(*ncreated)++] = t[i];
      }
    }
    if ((rc = nldagaddnode(env, dag, NLDAG_PLUS, '=', -1, t.p, n, &r, work)) != 0) return rc;
    created[(*ncreated)++] = r;
  }
  // The constant goes into a one-child PLUS above the sum, whose value field is the addend; a k
  // within 1e-13 of zero is dropped.
  if (nlsimpnotnear(k, 0.0, 1e-13)) {
    int32_t p = -1;
    if ((rc = nldagaddunary(env, w, dag, NLDAG_PLUS, '=', -1, k, r, 1, 0, &p, work)) != 0) {
      return rc;
    }
    created[(*ncreated)++] = p;
    r = p;
  }
  *out = r;
  return 0;
}

namespace {

// Splits a one-child MULTIPLY c x into (x, c); anything else is (ref, 1).
void splitscaled(const nldag *dag, int32_t ref, int32_t *x, double *c) {
  const nldagnode *N = nlsimplivetype(dag, ref, NLDAG_MULTIPLY);
  // With one child, value is the constant factor. A MULTIPLY of two or more children is a real
  // product and comes back whole with factor 1.
  if (N != nullptr && N->nchildren == 1) {
    *x = N->children[0];
    *c = N->value;
  } else {
    *x = ref;
    *c = 1.0;
  }
}

}  // namespace

int nlsimpldivsum(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int64_t t = 0;
  int32_t m = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    const nldagnode *N = dag->nodes[dag->order[i]];
    if (N->type == NLDAG_PLUS) {
      t += 2 * static_cast<int64_t>(N->nchildren);
      m = std::max(m, N->nchildren);
    }
  }
  const double est = 2.0 * dag->typecount[NLDAG_DIVIDE] + dag->nodecount + static_cast<double>(t);
  // A DAG over the size limit is left as it is and reported as success, not as an error.
  if (nldagtoobig(std::max(est, static_cast<double>(m)))) return 0;
  nlsimporder order(env);
  nlsimpbuf<int32_t> terms(env);
  nlsimpbuf<double> coefs(env);
  // Nodes made for one rewrite: the scaled terms, the sum, its constant, the quotient and the
  // result.
  nlsimpbuf<int32_t> made(env);
  if (!order.reserve(static_cast<int64_t>(est) + 1) || !terms.alloc(m + 1) ||
      !coefs.alloc(m + 1) || !made.alloc(2 * static_cast<size_t>(m) + 8)) {
    return 10001;
  }
  int64_t count = 0;
  int rc = 0;
  // The bound is taken before any rewrite, so the loop covers just the nodes listed at entry.
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    if ((rc = order.push(id)) != 0) break;
    nldagnode *N = dag->nodes[id];
    if (N->state != NLDAG_LIVE || N->type != NLDAG_DIVIDE || N->nchildren != 2) continue;
    const int32_t num = N->children[0];
    const int32_t d = N->children[1];
    // Negative references are columns, not nodes, so such a numerator has no sum to split.
    if (num < 0) continue;
    double k = 0.0;
    int32_t y = num;
    // The numerator is peeled from outside in: first the added constant k, then the factor c. For
    // (3x + 6) / (2x) this gives k = 6, c = 3, z1 = x, and below e = 2, z2 = x.
    const nldagnode *NP = nlsimplivetype(dag, num, NLDAG_PLUS);
    if (NP != nullptr && NP->nchildren == 1) {
      k = NP->value;
      y = NP->children[0];
    }
    int32_t z1 = y;
    double c = 1.0;
    splitscaled(dag, y, &z1, &c);
    int32_t z2 = d;
    double e = 1.0;
    splitscaled(dag, d, &z2, &e);
    // The test compares references, so equal expressions held in two different nodes do not match.
    // With k = 0 the result would be the bare constant c / e, defined even at z = 0 where the
    // quotient is not, and the branch is not taken.
    if (k != 0.0 && z1 == z2) {
      // (c z + k) / (e z) = c / e + k (e z)^-1: both undefined exactly where e z = 0.
      ++count;
      nldaghashfree(env, dag);
      int32_t p = -1;
      int32_t q = -1;
      int32_t r = -1;
      // The nodes are built from the inside out: p = d^-1, q = k p, r = q + c / e. For (3x + 6) /
      // (2x) that is (2x)^-1, then 6 (2x)^-1, then 1.5 + 6 (2x)^-1. Each one is pushed as soon as
      // it exists.
      if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, -1.0, d, 1, 0, &p, work)) != 0 ||
          (rc = order.push(p)) != 0 || (rc = nldagscale(env, w, dag, p, &q, work, k)) != 0 ||
          (rc = order.push(q)) != 0 ||
          (rc = nldagaddunary(env, w, dag, NLDAG_PLUS, '=', -1, c / e, q, 1, 0, &r, work)) != 0 ||
          (rc = order.push(r)) != 0) {
        break;
      }
      rc = nldagreplace(env, dag, dag->nodes[id], r, work);
      nldagwork(work, 5.0);
      continue;
    }
    const nldagnode *S = nlsimplivetype(dag, z1, NLDAG_PLUS);
    // The remaining case needs a sum of at least two terms without an outer factor; c (y1 + y2) is
    // not multiplied out here.
    if (S == nullptr || S->nchildren < 2 || c != 1.0) continue;
    int32_t nrest = 0;
    int32_t match = -1;
    double wm = 1.0;
    for (int32_t j = 0; j < S->nchildren; ++j) {
      int32_t tj = -1;
      double wj = 1.0;
      splitscaled(dag, S->children[j], &tj, &wj);
      // Only the first term over z2 is taken out. A later one over the same z2 stays in the rest
      // and remains under the division.
      if (match < 0 && tj == z2) {
        match = j;
        wm = wj;
      } else {
        terms[nrest] = S->children[j];
        // Each remaining term keeps its own factor node, so its coefficient here is 1 and
        // nlsumbuild makes no scaled nodes for it.
        coefs[nrest] = 1.0;
        ++nrest;
      }
    }
    nldagwork(work, 4.0 * S->nchildren);
    if (match < 0 || nrest == 0) continue;
    ++count;
    nldaghashfree(env, dag);
    int32_t sref = -1;
    int32_t nmade = 0;
    // The peeled constant k rejoins the remaining terms. For (2x + y + 5) / (4x) the match is 2x
    // with wm = 2, sref becomes y + 5, and the result is 0.5 + (y + 5) / (4x).
    rc = nlsumbuild(env, w, dag, nrest, terms.p, coefs.p, k, &sref, made.p, &nmade, work);
    for (int32_t t2 = 0; t2 < nmade && rc == 0; ++t2) rc = order.push(made[t2]);
    if (rc != 0) break;
    int32_t dv = -1;
    int32_t r = -1;
    if ((rc = nldagaddbinary(env, dag, NLDAG_DIVIDE, '=', -1, sref, d, &dv, work)) != 0 ||
        (rc = order.push(dv)) != 0 ||
        (rc = nldagaddunary(env, w, dag, NLDAG_PLUS, '=', -1, wm / e, dv, 1, 0, &r, work)) != 0 ||
        (rc = order.push(r)) != 0) {
      break;
    }
    rc = nldagreplace(env, dag, dag->nodes[id], r, work);
    nldagwork(work, 5.0);
  }
  nldagwork(work, 3.0 * n);
  int rc2 = 0;
  // After a failure the closing step is skipped; the count is still added to *changes and the
  // first error is returned.
  if (rc == 0) {
    rc2 = nldagfinishpass(env, dag, order.a, order.n, count, "DIVIDE simplified (sum)", work);
  }
  *changes += count;
  return rc != 0 ? rc : rc2;
}

int nlpulloutdiv(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int32_t m = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    const nldagnode *N = dag->nodes[dag->order[i]];
    if (N->type == NLDAG_MULTIPLY && N->nchildren >= 2) m = std::max(m, N->nchildren);
  }
  nldagwork(work, 2.0 * m);
  // A rewrite makes at most three nodes: a new numerator, a new denominator and the quotient.
  // Hence the factor 3 for each POW and MULTIPLY.
  const double est = 3.0 * (dag->typecount[NLDAG_POW] + dag->typecount[NLDAG_MULTIPLY]) +
                     static_cast<double>(dag->nodecount);
  if (nldagtoobig(std::max(est, 2.0 * m + 1))) return 0;
  nlsimporder order(env);
  nlsimpbuf<int32_t> nums(env);
  nlsimpbuf<int32_t> dens(env);
  if (!order.reserve(static_cast<int64_t>(est) + 1) || !nums.alloc(m + 1) || !dens.alloc(m + 1)) {
    return 10001;
  }
  int64_t count = 0;
  int rc = 0;
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    if ((rc = order.push(id)) != 0) break;
    nldagnode *N = dag->nodes[id];
    if (N->state != NLDAG_LIVE) continue;
    const bool one = N->nchildren == 1;
    if (one && (N->type == NLDAG_MULTIPLY || N->type == NLDAG_POW)) {
      const nldagnode *D = nlsimplivetype(dag, N->children[0], NLDAG_DIVIDE);
      if (D == nullptr || D->nchildren != 2) continue;
      // Both operands and the value are copied out before the DAG changes, since the rewrite below
      // works from them alone.
      const int32_t a = D->children[0];
      const int32_t b = D->children[1];
      const double p = N->value;
      // (a / b)^p = a^p / b^p holds wherever the left side is defined only for integral p; for a
      // fractional p only while a >= 0 and b > 0 on their bounds (otherwise the right side is
      // undefined where the left side is not, or the other way round).
      if (N->type == NLDAG_POW && !nlsimpintegral(p) &&
          !(nldaglb(w, dag, a) >= 0.0 && nldaglb(w, dag, b) > 0.0)) {
        // For example, with a = -4, b = -1 and p = 0.5 the left side is 4^0.5 = 2, while (-4)^0.5
        // on the right has no real value.
        continue;
      }
      ++count;
      nldaghashfree(env, dag);
      int32_t na = -1;
      int32_t nb = b;
      int32_t r = -1;
      // A factor touches the numerator only, so nb stays b: 3 (x / y) becomes (3x) / y. A power
      // must be applied to both operands.
      if (N->type == NLDAG_MULTIPLY) {
        if ((rc = nldagscale(env, w, dag, a, &na, work, p)) != 0 || (rc = order.push(na)) != 0) {
          break;
        }
      } else {
        if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, p, a, 1, 0, &na, work)) != 0 ||
            (rc = order.push(na)) != 0 ||
            (rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, p, b, 1, 0, &nb, work)) != 0 ||
            (rc = order.push(nb)) != 0) {
          break;
        }
      }
      if ((rc = nldagaddbinary(env, dag, NLDAG_DIVIDE, '=', -1, na, nb, &r, work)) != 0 ||
          (rc = order.push(r)) != 0) {
        break;
      }
      rc = nldagreplace(env, dag, dag->nodes[id], r, work);
      nldagwork(work, 3.0);
      continue;
    }
    if (N->type != NLDAG_MULTIPLY || N->nchildren < 2) continue;
    int32_t nn = 0;
    int32_t nd = 0;
    // Each child adds one entry to nums, and a quotient adds one to dens as well. x (a / b) (c /
    // d) gives nums = {x, a, c} and dens = {b, d}, so m entries are enough for either list.
    for (int32_t j = 0; j < N->nchildren; ++j) {
      const int32_t c = N->children[j];
      const nldagnode *D = nlsimplivetype(dag, c, NLDAG_DIVIDE);
      if (D != nullptr && D->nchildren == 2) {
        nums[nn++] = D->children[0];
        dens[nd++] = D->children[1];
      } else {
        nums[nn++] = c;
      }
    }
    nldagwork(work, 3.0 * (nn + nd));
    if (nd == 0) continue;
    // One denominator is reused as it stands; only two or more create a new product whose range
    // has to be checked.
    if (nd >= 2) {
      // Bounds of the product of the denominators, multiplied left to right.
      double lo = nldaglb(w, dag, dens[0]);
      double hi = nldagub(w, dag, dens[0]);
      for (int32_t t = 1; t < nd; ++t) {
        const double bl[2] = {lo, nldaglb(w, dag, dens[t])};
        const double bu[2] = {hi, nldagub(w, dag, dens[t])};
        const double l2 = bilintermbound(0, 1, bl, bu, 1.0, NLDAG_INF);
        // The upper bound is the negated lower bound of the negated product. Results at or beyond
        // 1e100 are then widened to infinity, so the next round starts from a proper infinite
        // bound.
        const double h2 = -bilintermbound(0, 1, bl, bu, -1.0, NLDAG_INF);
        lo = l2 <= -1e100 ? -NLDAG_INF : std::max(l2, -NLDAG_INF);
        hi = h2 >= 1e100 ? NLDAG_INF : std::min(h2, NLDAG_INF);
      }
      nldagwork(work, 4.0 * nd);
      // The rewrite is refused only when the whole range lies beyond 1e6 in magnitude.
      // Denominators with lower bounds 2000 and 1000 and no upper bounds give lo = 2e6 and are
      // skipped; a range such as [1, 1e9] passes.
      if (lo > 1e6 || hi < -1e6) continue;
    }
    ++count;
    nldaghashfree(env, dag);
    int32_t pn = -1;
    // With a single denominator pd keeps this value, and the product below is built only for nd >=
    // 2.
    int32_t pd = dens[0];
    int32_t r = -1;
    if ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, nums.p, nn, &pn, work)) != 0 ||
        (rc = order.push(pn)) != 0) {
      break;
    }
    if (nd >= 2 && ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, dens.p, nd, &pd,
                                       work)) != 0 ||
                    (rc = order.push(pd)) != 0)) {
      break;
    }
    if ((rc = nldagaddbinary(env, dag, NLDAG_DIVIDE, '=', -1, pn, pd, &r, work)) != 0 ||
        (rc = order.push(r)) != 0) {
      break;
    }
    rc = nldagreplace(env, dag, dag->nodes[id], r, work);
    nldagwork(work, 3.0);
  }
  nldagwork(work, 3.0 * n);
  int rc2 = 0;
  if (rc == 0) rc2 = nldagfinishpass(env, dag, order.a, order.n, count, "DIVIDE pulled out", work);
  *changes += count;
  return rc != 0 ? rc : rc2;
}

}  // namespace zelvon
