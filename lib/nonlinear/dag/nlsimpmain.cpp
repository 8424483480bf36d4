// The main simplification pass over the expression DAG: its fixed sequence of sub-passes, and the
// first two of them, which remove neutral operations (1 x, x + 0, x^1, inverse function pairs)
// and chains (nested sums and products, powers of powers, nested divisions).
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "presolve/core/prewmodel.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

// Every rewrite of the pass keeps the set of points where the expression is defined; see the
// domain tests below.

// The reference that the one-child node N reduces to, or INT32_MIN when none.
int32_t neutraltarget(const prewmodel *w, const nldag *dag, const nldagnode *N) {
  // References are signed: a negative one names a column and the others index dag->nodes, so a
  // plain -1 could not stand for "none" here.
  if (N->nchildren != 1) return INT32_MIN;
  const int32_t C = N->children[0];
  const double v = N->value;
  switch (N->type) {
    case NLDAG_MULTIPLY:
      // A one-child product is value times child and a one-child sum is value plus child, so the
      // neutral values are 1 and 0.
      if (std::fabs(v - 1.0) <= 1e-13) return C;
      break;
    case NLDAG_PLUS:
      if (std::fabs(v) <= 1e-13) return C;
      break;
    case NLDAG_POW:
    case NLDAG_SIGNPOW:
      // Exponents are compared with the wider tolerance 1e-10, where coefficients use 1e-13. With
      // exponent 1 the signed power sign(x)|x|^1 is x as well, so both types share the test.
      if (std::fabs(v - 1.0) <= 1e-10) return C;
      break;
    default:
      break;
  }
  // From here on the pattern is a function applied to its inverse, so the child must itself be a
  // live node with one child; y is what remains when both layers go.
  const nldagnode *D = nlsimplive(dag, C);
  if (D != nullptr && D->nchildren == 1) {
    const int32_t y = D->children[0];
    const double wv = D->value;
    // exp(log y) is y only where y > 0; log(exp y) is y everywhere.
    if (N->type == NLDAG_EXP && D->type == NLDAG_LOG && nldaglb(w, dag, y) > 0.0) return y;
    if (N->type == NLDAG_LOG && D->type == NLDAG_EXP) return y;
    // Both bases must agree, be positive and differ from 1, since a logarithm to base 1 does not
    // exist. With v = wv = 2, log2(2^y) is y everywhere, while 2^(log2 y) also needs y > 0.
    if (std::fabs(v - wv) <= 1e-10 && v > 0.0 && std::fabs(v - 1.0) > 1e-10) {
      if (N->type == NLDAG_EXPA && D->type == NLDAG_LOGA && nldaglb(w, dag, y) > 0.0) return y;
      if (N->type == NLDAG_LOGA && D->type == NLDAG_EXPA) return y;
    }
    // (y^w)^(1/w) is y where y >= 0 (y > 0 for negative w), and on all of y's bounds only then.
    if (N->type == NLDAG_POW && D->type == NLDAG_POW && wv != 0.0 &&
        std::fabs(v - 1.0 / wv) <= 1e-10) {
      // For (y^2)^0.5 we have wv = 2, v = 0.5 and 1 / wv = 0.5, so the exponents match. With y in
      // [0, 4] the result is y; with y in [-1, 4] the expression is |y|, l = -1 fails the test and
      // the node stays.
      const double l = nldaglb(w, dag, y);
      if (wv > 0.0 ? l >= 0.0 : l > 0.0) return y;
    }
  }
  // A positive power of a binary column is the column (x^0 is left to the folding, it is 1).
  if (N->type == NLDAG_POW && C < 0 && v > 1e-10 && w->coltype != nullptr &&
      w->coltype[nldagrefcol(C)] == 'B') {
    // Both values of such a column survive a positive power, 0^p = 0 and 1^p = 1, so b^0.5 and b^3
    // both become b.
    return C;
  }
  return INT32_MIN;
}

// The merge of (y^b)^a into y^(a b) keeps values and domain on the bounds of y.
bool powmergeok(const prewmodel *w, const nldag *dag, int32_t y, double a, double b) {
  // a is the outer and b the inner exponent. For integers the merge holds for either sign of y, as
  // in (y^3)^2 = y^6; the one trap is (y^-2)^-1, which would become y^2 and gain the point y = 0.
  if (nlsimpintegral(a) && nlsimpintegral(b)) {
    // Both negative: the original excludes y = 0, the merged positive power does not.
    return !(a < 0.0 && b < 0.0) || nlsimpstrict(w, dag, y);
  }
  // With a fractional exponent the sign of y matters: (y^2)^0.5 is |y|, not y^1, so y must be
  // nonnegative. The point y = 0 is accepted only when both exponents are positive.
  const double l = nldaglb(w, dag, y);
  return l > 0.0 || (l >= 0.0 && a > 0.0 && b > 0.0);
}

}  // namespace

int nlremneutral(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int64_t count = 0;
  int rc = 0;
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    nldagnode *N = dag->nodes[id];
    // Substitutions made earlier in this loop can remove nodes that are still listed in the order,
    // so the state is tested again at each step.
    if (N->state != NLDAG_LIVE || N->nchildren > 1) continue;
    const int32_t R = neutraltarget(w, dag, N);
    if (R == INT32_MIN) continue;
    // N gives up its child before its users are redirected, so that N does not stay behind as a
    // parent inside the subtree that replaces it. R was computed beforehand because it is found
    // through this child.
    nldagunlinkchild(dag, N, N->children[0], 0, work);
    N->nchildren = 0;
    // The hash goes before the structure changes; the other rewrites here do the same before they
    // touch a node.
    nldaghashfree(env, dag);
    rc = nldagsubst(env, dag, id, R, work);
    ++count;
  }
  nldagwork(work, 2.0 * n);
  // The pass builds no order list of its own, hence the null list. The call is made even after a
  // failed substitution, and the earlier error then takes precedence in the return value.
  const int rc2 = nldagfinishpass(env, dag, nullptr, 0, count, "neutral operations removed", work);
  *changes += count;
  return rc != 0 ? rc : rc2;
}

namespace {

// What the rewrites of one nlremchains run share. The order list and the buffer belong to that
// function's frame, so the struct must not outlive the call; bufcap is the buffer's element count,
// and divrewrites feeds the work charge at the end.
struct chainstate {
  ZLVenv *env;
  prewmodel *w;
  nldag *dag;
  workctr *work;
  nlsimporder *order;
  nlsimpbuf<int32_t> *buf;
  int64_t bufcap;
  int64_t count = 0;
  int64_t divrewrites = 0;
};

// Flattens the n-ary sum or product N: 0, 10001.
int flatten(chainstate &s, nldagnode *N) {
  // The loop below only reads the DAG and fills the buffer, so each early return 0 leaves N as it
  // was. Example: x + (y + z) + (u + 2) collects {x, y, z, u} with acc = 2, and is rebuilt as (x +
  // y + z + u) + 2.
  nldag *dag = s.dag;
  const int32_t type = N->type;
  const bool mult = type == NLDAG_MULTIPLY;
  // The accumulator starts at the neutral element of the operation, so it stays neutral when no
  // nested constant turns up.
  double acc = mult ? 1.0 : 0.0;
  int64_t m = 0;
  bool same = false;
  for (int32_t j = 0; j < N->nchildren; ++j) {
    const int32_t c = N->children[j];
    const nldagnode *C = nlsimplivetype(dag, c, type);
    if (C == nullptr) {
      // A full buffer means that this node is left nested; it is not an error.
      if (m >= s.bufcap) return 0;
      (*s.buf)[m++] = c;
      continue;
    }
    same = true;
    // A one-child node of the same type carries a constant in value: its child joins the list and
    // the constant goes into acc. Nodes with several children contribute just their children.
    if (C->nchildren == 1) {
      if (m >= s.bufcap) return 0;
      (*s.buf)[m++] = C->children[0];
      acc = mult ? acc * C->value : acc + C->value;
    } else {
      if (m + C->nchildren > s.bufcap) return 0;
      for (int32_t t = 0; t < C->nchildren; ++t) (*s.buf)[m++] = C->children[t];
      nldagwork(s.work, 0.25 * C->nchildren);
    }
  }
  nldagwork(s.work, 3.0 * N->nchildren);
  // Without a nested child of the same type the list equals N's own children, and rebuilding would
  // gain nothing.
  if (!same) return 0;
  nldaghashfree(s.env, dag);
  ++s.count;
  int32_t out = -1;
  int rc = nldagaddnode(s.env, dag, type, '=', -1, s.buf->p, static_cast<int32_t>(m), &out, s.work);
  if (rc != 0) return rc;
  // New nodes enter the order list children first, so the flat node must be pushed before the
  // wrapper that reads it.
  if ((rc = s.order->push(out)) != 0) return rc;
  // Constants that cancel need no wrapper: (y + 2) + (z - 2) gives acc = 0 and stays y + z. A NaN
  // in acc counts as not neutral and is therefore kept.
  if (mult ? nlsimpnotnear(acc, 1.0, 1e-10) : nlsimpnotnear(acc, 0.0, 1e-10)) {
    int32_t wrap = -1;
    rc = nldagaddunary(s.env, s.w, dag, type, '=', -1, acc, out, 1, 0, &wrap, s.work);
    if (rc != 0) return rc;
    if ((rc = s.order->push(wrap)) != 0) return rc;
    out = wrap;
  }
  return nldagreplace(s.env, dag, N, out, s.work);
}

// Nested divisions of N = n / d: 0 or 10001.
int divchain(chainstate &s, nldagnode *N) {
  nldag *dag = s.dag;
  prewmodel *w = s.w;
  // Three shapes are handled: n / (a / b) becomes (n b) / a, (a / b) / d becomes a / (b d), and (a
  // / b) / (c / e) becomes (a e) / (b c). All tests that reject a rewrite come before the hash is
  // dropped and the counters move.
  if (N->nchildren != 2) return 0;
  const int32_t n = N->children[0];
  const int32_t d = N->children[1];
  const nldagnode *ND = nlsimplivetype(dag, n, NLDAG_DIVIDE);
  const nldagnode *DD = nlsimplivetype(dag, d, NLDAG_DIVIDE);
  int rc = 0;
  int32_t r = -1;
  if (ND == nullptr && DD != nullptr) {
    // n / (a / b) = (n b) / a drops the condition b != 0: only when b is bounded away from 0.
    const int32_t a = DD->children[0];
    const int32_t b = DD->children[1];
    // With n = 6, a = 3, b = 2 both forms give 4. At b = 0 the original is undefined while (n b) /
    // a would be 0, so a b that can reach 0 blocks the rewrite.
    if (!nlsimpstrict(w, dag, b)) return 0;
    nldaghashfree(s.env, dag);
    ++s.count;
    ++s.divrewrites;
    const int32_t kids[2] = {n, b};
    int32_t nb = -1;
    if ((rc = nldagaddnode(s.env, dag, NLDAG_MULTIPLY, '=', -1, kids, 2, &nb, s.work)) != 0) {
      return rc;
    }
    if ((rc = s.order->push(nb)) != 0) return rc;
    if ((rc = nldagaddbinary(s.env, dag, NLDAG_DIVIDE, '=', -1, nb, a, &r, s.work)) != 0) {
      return rc;
    }
    if ((rc = s.order->push(r)) != 0) return rc;
    return nldagreplace(s.env, dag, N, r, s.work);
  }
  if (ND == nullptr) return 0;
  const int32_t a = ND->children[0];
  const int32_t b = ND->children[1];
  // x is the factor that joins b in the new denominator: the numerator of d when d is itself a
  // division, otherwise d as a whole.
  const int32_t x = DD != nullptr ? DD->children[0] : d;
  auto isfree = [&](int32_t ref) {
    return nldaglb(w, dag, ref) <= -NLDAG_INF && nldagub(w, dag, ref) >= NLDAG_INF;
  };
  // b and x must each have a finite bound on at least one side, or the division stays nested.
  if (isfree(b) || isfree(x)) return 0;
  const double bl[2] = {nldaglb(w, dag, b), nldaglb(w, dag, x)};
  const double bu[2] = {nldagub(w, dag, b), nldagub(w, dag, x)};
  // plo and phi serve as the two ends of the range of b x; the upper end is the negated lower
  // bound of -b x.
  const double plo = bilintermbound(0, 1, bl, bu, 1.0, NLDAG_INF);
  const double phi = -bilintermbound(0, 1, bl, bu, -1.0, NLDAG_INF);
  // Rejects a denominator whose whole range lies beyond 1e6 in magnitude. For b in [2000, 3000]
  // and x in [1000, 2000] the product starts at 2e6 and the chain stays; for b in [1, 3000] it
  // starts at 1000 and the rewrite goes on.
  if (plo > 1e6 || phi < -1e6) return 0;
  // (a / b) / (c / e) = (a e) / (b c) drops e != 0: only when e is bounded away from 0.
  if (DD != nullptr && !nlsimpstrict(w, dag, DD->children[1])) return 0;
  nldaghashfree(s.env, dag);
  ++s.count;
  ++s.divrewrites;
  const int32_t bx[2] = {b, x};
  int32_t den = -1;
  if ((rc = nldagaddnode(s.env, dag, NLDAG_MULTIPLY, '=', -1, bx, 2, &den, s.work)) != 0) return rc;
  if ((rc = s.order->push(den)) != 0) return rc;
  // Without a division in the denominator the numerator is a itself and no product node is made
  // for it.
  int32_t num = a;
  if (DD != nullptr) {
    const int32_t ae[2] = {a, DD->children[1]};
    if ((rc = nldagaddnode(s.env, dag, NLDAG_MULTIPLY, '=', -1, ae, 2, &num, s.work)) != 0) {
      return rc;
    }
    if ((rc = s.order->push(num)) != 0) return rc;
  }
  if ((rc = nldagaddbinary(s.env, dag, NLDAG_DIVIDE, '=', -1, num, den, &r, s.work)) != 0) {
    return rc;
  }
  if ((rc = s.order->push(r)) != 0) return rc;
  return nldagreplace(s.env, dag, N, r, s.work);
}

// Tries the one rewrite that fits the type of node id. A return of 0 covers both "rewritten" and
// "nothing to do"; s.count tells them apart. Sums and products with one child and nested powers
// are changed in place, while the other cases build new nodes and replace N.
int chainnode(chainstate &s, int32_t id) {
  nldag *dag = s.dag;
  nldagnode *N = dag->nodes[id];
  if (N->state != NLDAG_LIVE) return 0;
  const int32_t type = N->type;
  if (type == NLDAG_PLUS || type == NLDAG_MULTIPLY) {
    if (N->nchildren == 1) {
      const int32_t c = N->children[0];
      const nldagnode *C = nlsimplivetype(dag, c, type);
      if (C == nullptr || C->nchildren != 1) return 0;
      nldaghashfree(s.env, dag);
      // y and wv are read before the unlink, since C may lose its last parent there. For 3 (2 y)
      // this gives y with value 3 * 2 = 6, and for 3 + (2 + y) it gives y with value 5.
      const int32_t y = C->children[0];
      const double wv = C->value;
      nldagunlinkchild(dag, N, c, 0, s.work);
      const int rc = nldagsetchild(s.env, dag, id, y, 0);
      N->value = type == NLDAG_MULTIPLY ? N->value * wv : N->value + wv;
      ++s.count;
      return rc;
    }
    if (N->nchildren == 0) return 0;
    return flatten(s, N);
  }
  if (type == NLDAG_POW && N->nchildren == 1) {
    const int32_t c = N->children[0];
    const nldagnode *C = nlsimplivetype(dag, c, NLDAG_POW);
    if (C == nullptr || C->nchildren != 1) return 0;
    const int32_t y = C->children[0];
    // N is (y^b)^a, so (y^3)^2 has a = 2 and b = 3 and becomes y^6.
    const double a = N->value;
    const double b = C->value;
    if (!powmergeok(s.w, dag, y, a, b)) return 0;
    nldaghashfree(s.env, dag);
    ++s.count;
    nldagunlinkchild(dag, N, c, 0, s.work);
    const int rc = nldagsetchild(s.env, dag, id, y, 0);
    const double ab = a * b;
    N->value = ab;
    // y^(ab) with ab < 0 is positive when y >= 0 or ab is an even integer.
    const bool even = nlsimpintegral(ab) && std::fmod(std::floor(ab + 0.5), 2.0) == 0.0;
    // N keeps its bounds because its value is unchanged; the maximum leaves a lower bound that is
    // already above 1e-10 alone.
    if (ab < 0.0 && (nldaglb(s.w, dag, y) >= 0.0 || even)) N->lb = std::max(N->lb, 1e-10);
    return rc;
  }
  if (type == NLDAG_DIVIDE) return divchain(s, N);
  return 0;
}

}  // namespace

int nlremchains(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int64_t tmult = 0;
  int64_t tplus = 0;
  // The child totals over all products and all sums size the buffer. They are an estimate: a sum
  // that holds the same ten-term sum twice needs 20 slots although the total is 12, which is why
  // flatten checks the capacity.
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    const nldagnode *N = dag->nodes[dag->order[i]];
    if (N->type == NLDAG_MULTIPLY) tmult += N->nchildren;
    if (N->type == NLDAG_PLUS) tplus += N->nchildren;
  }
  const double ndiv = dag->typecount[NLDAG_DIVIDE];
  const double est = std::max(static_cast<double>(std::max(tmult, tplus)),
                              2.0 * (dag->nodecount + ndiv));
  // Too large an estimate skips the pass and returns 0, so the caller goes on with the next one.
  if (nldagtoobig(est)) return 0;
  nlsimporder order(env);
  nlsimpbuf<int32_t> buf(env);
  const int64_t bufcap = std::max<int64_t>(std::max(tmult, tplus), dag->nodecount) + 1;
  if (!order.reserve(static_cast<int64_t>(2.0 * (dag->nodecount + ndiv)) + 1) ||
      !buf.alloc(static_cast<size_t>(bufcap))) {
    return 10001;
  }
  chainstate s{env, w, dag, work, &order, &buf, bufcap};
  int rc = 0;
  // The bound is read once, so nodes created by the rewrites are not visited in this run.
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    // The node is listed first and its replacements behind it, which puts them after the children
    // they read and before the parents handled later in the loop.
    rc = order.push(id);
    if (rc == 0) rc = chainnode(s, id);
  }
  nldagwork(work, 12.0 * s.divrewrites + 2.0 * n);
  int rc2 = 0;
  // The new order is handed over only after a complete loop, because after an error it covers just
  // part of the nodes.
  if (rc == 0) rc2 = nldagfinishpass(env, dag, order.a, order.n, s.count, "chains removed", work);
  *changes += s.count;
  return rc != 0 ? rc : rc2;
}

int nlsimplifypass(ZLVenv *env, prewmodel *w, int64_t *changes, int force, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  // tc points into the DAG, so each test below reads the type counts as the earlier passes left
  // them, not as they were on entry.
  const int32_t *tc = dag->typecount;
  int rc = 0;
  // The assignment to rc sits behind the gate in the && chain: a closed gate skips the call and
  // leaves rc at 0. The first failing pass ends the sequence.
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGFIXINGS, force) &&
      (rc = nlfixings(env, w, changes, work)) != 0) {
    return rc;
  }
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGREMNEUTRAL, force) &&
      (rc = nlremneutral(env, w, changes, work)) != 0) {
    return rc;
  }
  // A chain needs an outer and an inner node of the same type, so a single node of each type
  // cannot form one.
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGREMCHAINS, force) &&
      (tc[NLDAG_PLUS] > 1 || tc[NLDAG_MULTIPLY] > 1 || tc[NLDAG_POW] > 1 ||
       tc[NLDAG_DIVIDE] >= 2) &&
      (rc = nlremchains(env, w, changes, work)) != 0) {
    return rc;
  }
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGSIMPLPLUSMULT, force) &&
      (tc[NLDAG_PLUS] > 0 || tc[NLDAG_MULTIPLY] > 0) &&
      (rc = nlsimplplusmult(env, w, changes, work)) != 0) {
    return rc;
  }
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGDISTMULTCONST, force) && tc[NLDAG_MULTIPLY] > 0 &&
      tc[NLDAG_PLUS] > 0 && (rc = nldistmultconst(env, w, changes, work)) != 0) {
    return rc;
  }
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGSIMPLDIVIDESUM, force) && tc[NLDAG_DIVIDE] > 0 &&
      tc[NLDAG_PLUS] > 0 && (rc = nlsimpldivsum(env, w, changes, work)) != 0) {
    return rc;
  }
  // Counted apart from the running total, because the last pass of the sequence depends on whether
  // this one changed anything.
  int64_t pulled = 0;
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGPULLOUTDIVIDE, force) && tc[NLDAG_DIVIDE] > 0 &&
      (tc[NLDAG_MULTIPLY] > 0 || tc[NLDAG_POW] > 0)) {
    rc = nlpulloutdiv(env, w, &pulled, work);
    *changes += pulled;
    if (rc != 0) return rc;
  }
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGNPOWDIVIDE, force) &&
      (rc = nlnegpowdiv(env, w, changes, work)) != 0) {
    return rc;
  }
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGSIMPLDIVIDEPROD, force)) {
    // nlfixings runs a second time after nldivprod, under this gate alone, even when its own gate
    // at the top is closed.
    if ((rc = nldivprod(env, w, changes, work)) != 0) return rc;
    if ((rc = nlfixings(env, w, changes, work)) != 0) return rc;
  }
  // Runs only when nlpulloutdiv made no change in this call, either because it found nothing or
  // because it was skipped.
  if (nlsimpgate(env, P_ZELV_PAR_NLDAGPULLOUTCONSTDIV, force) && pulled == 0) {
    return nldivpullconst(env, w, changes, work);
  }
  return 0;
}

}  // namespace zelvon
