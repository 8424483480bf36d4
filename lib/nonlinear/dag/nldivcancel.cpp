// Division cancellation: a factor that numerator and denominator share and that is bounded away
// from zero is cancelled (x^2 y / (x z) = x y / z for x > 0), and the coefficients of scaled sides
// move in front of the quotient ((3 x) / (2 y) = 1.5 (x / y)).
#include <algorithm>
#include <cmath>

#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

// The sign test turns down 0 and negative exponents, so a side like x^-1 is not taken as holding
// x.
bool posint(double p) { return p > 0.0 && nlsimpintegral(p); }

}  // namespace

// Takes B^g out of one side of a quotient. What remains is (product of factors[t]^exps[t])^outer *
// B^leftover; *count = 0 without leftover means nothing remains, *count = -1 that B was not found
// as a factor. No node is made or changed here, so the caller can still drop the attempt. g may be
// lowered to the exponent found here, and what an earlier call derived from a larger g is not
// revisited, so g should come in no greater than B's exponent on either side.
void nldivcancel(const nldag *dag, int32_t side, int32_t B, double *g, int32_t *factors,
                 double *exps, int32_t *count, double *outer, double *leftover, workctr *work) {
  *count = 0;
  *outer = 1.0;
  *leftover = 0.0;
  if (side == B) {
    *g = 1.0;
    return;
  }
  const nldagnode *S = nlsimplive(dag, side);
  if (S != nullptr && S->type == NLDAG_POW && S->nchildren == 1 && posint(S->value)) {
    const double f = S->value;
    const int32_t base = S->children[0];
    // x^3 with g = 1 leaves the factor x with exponent 2. With f equal to g the count stays 0 and
    // the side is used up.
    if (base == B) {
      if (f > *g) {
        factors[0] = B;
        exps[0] = f - *g;
        *count = 1;
      } else if (f < *g) {
        *g = f;
      }
      return;
    }
    // In a power of a product the exponent belongs to all factors, so it is kept once in outer and
    // B's share is set apart in leftover: (x y)^3 with B = x and g = 1 gives factors {y}, outer =
    // 3, leftover = 2, that is y^3 x^2.
    const nldagnode *X = nlsimplivetype(dag, base, NLDAG_MULTIPLY);
    if (X != nullptr && X->nchildren >= 2) {
      *outer = f;
      bool seen = false;
      for (int32_t j = 0; j < X->nchildren; ++j) {
        const int32_t c = X->children[j];
        // Just the first occurrence of B is taken out; a second one goes into factors like any
        // other child.
        if (!seen && c == B) {
          seen = true;
          if (f > *g) {
            *leftover = f - *g;
          } else if (f < *g) {
            *g = f;
          }
          continue;
        }
        factors[*count] = c;
        exps[(*count)++] = 1.0;
      }
      nldagwork(work, 3.0 * X->nchildren);
      if (!seen) *count = -1;
      return;
    }
    *count = -1;
    return;
  }
  if (S != nullptr && S->type == NLDAG_MULTIPLY && S->nchildren >= 2) {
    bool seen = false;
    for (int32_t j = 0; j < S->nchildren; ++j) {
      const int32_t c = S->children[j];
      if (!seen) {
        if (c == B) {
          seen = true;
          *g = 1.0;
          continue;
        }
        const nldagnode *C = nlsimplivetype(dag, c, NLDAG_POW);
        // x^3 y with B = x and g = 1: q = 3 stores x with exponent 2, then y follows with exponent
        // 1. A child adds at most one entry, so the arrays need no more than nchildren places.
        if (C != nullptr && C->nchildren == 1 && C->children[0] == B && posint(C->value)) {
          seen = true;
          const double q = C->value;
          if (q > *g) {
            factors[*count] = B;
            exps[(*count)++] = q - *g;
          } else if (q < *g) {
            *g = q;
          }
          continue;
        }
      }
      factors[*count] = c;
      exps[(*count)++] = 1.0;
    }
    nldagwork(work, 3.0 * S->nchildren);
    if (!seen) *count = -1;
    return;
  }
  // The side does not hold the base as a factor.
  *count = -1;
}

// Builds coef * (product of factors)^outer * B^leftover from the inside out and appends new nodes
// to order after their operands. The factors must already be raised to their exponents. If nothing
// is left of the side, *count is 0, *result is -1 and coef has not been applied; otherwise *result
// is the top node. One call makes at most five nodes.
int nldivside(ZLVenv *env, prewmodel *w, nldag *dag, int32_t *count, const int32_t *factors,
              int32_t B, double outer, double leftover, double coef, int32_t *result,
              int32_t *order, int32_t *norder, workctr *work) {
  int rc = 0;
  int32_t k = *count;
  int32_t r = -1;
  if (k == 1) {
    r = factors[0];
  } else if (k > 1) {
    if ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, factors, k, &r, work)) != 0) {
      return rc;
    }
    order[(*norder)++] = r;
  }
  // outer belongs to the listed factors alone; B's part is already complete in leftover.
  if (k > 0 && nlsimpnotnear(outer, 1.0, 1e-10)) {
    int32_t p = -1;
    if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, outer, r, 1, 0, &p, work)) != 0) {
      return rc;
    }
    order[(*norder)++] = p;
    r = p;
  }
  if (leftover > 0.0) {
    // B^1 is B itself.
    int32_t p = B;
    if (leftover != 1.0) {
      if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, leftover, B, 1, 0, &p, work)) !=
          0) {
        return rc;
      }
      order[(*norder)++] = p;
    }
    // With factors {y}, outer = 3 and leftover = 2, r is y^3 and p is x^2, and a product joins
    // them. Without factors the power of B is the whole side.
    if (k > 0) {
      const int32_t two[2] = {r, p};
      if ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, two, 2, &r, work)) != 0) {
        return rc;
      }
      order[(*norder)++] = r;
      k = 2;
    } else {
      r = p;
      k = 1;
    }
  }
  if (k > 0 && nlsimpnotnear(coef, 1.0, 1e-13)) {
    int32_t s = -1;
    if ((rc = nldagscale(env, w, dag, r, &s, work, coef)) != 0) return rc;
    order[(*norder)++] = s;
    r = s;
  }
  *count = k;
  *result = r;
  return 0;
}

// Visits the quotients in DAG order, looks for a factor B common to both sides and replaces the
// quotient by one built without it. The tests come before the first change, so a quotient that
// fails one stays as it was. *changes grows even when the pass ends with an error, and an error
// from the loop takes precedence over one from the finishing step.
int nldivprod(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr || dag->typecount[NLDAG_DIVIDE] == 0) return 0;
  const int32_t *tc = dag->typecount;
  int32_t maxk = 2;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    maxk = std::max(maxk, dag->nodes[dag->order[i]]->nchildren);
  }
  // Bound on the node count during the pass: 100 nodes, 2 quotients, 3 products and 4 powers give
  // 129. It also splits marks, with nodes below offset and columns from offset on.
  const double E = static_cast<double>(dag->nodecount) +
                   5.0 * (tc[NLDAG_DIVIDE] + tc[NLDAG_MULTIPLY]) + tc[NLDAG_POW];
  const double ncols = std::max(w->ncols, dag->numcols);
  if (nldagtoobig(std::max({E, E + ncols, 2.0 * maxk}))) return 0;
  const int32_t offset = static_cast<int32_t>(E);
  nlsimporder order(env);
  nlsimpbuf<uint8_t> marks(env);
  nlsimpbuf<int32_t> list(env);
  nlsimpbuf<int32_t> fa(env);
  nlsimpbuf<double> ea(env);
  nlsimpbuf<int32_t> fb(env);
  nlsimpbuf<double> eb(env);
  if (!order.reserve(offset + 1) || !marks.alloc(static_cast<size_t>(E + ncols)) ||
      !list.alloc(2 * static_cast<size_t>(maxk) + 2) || !fa.alloc(maxk + 2) ||
      !ea.alloc(maxk + 2) || !fb.alloc(maxk + 2) || !eb.alloc(maxk + 2)) {
    return 10001;
  }
  nldagwork(work, 2.0 * maxk);
  int64_t count = 0;
  int rc = 0;
  const int32_t n = dag->ordercount;
  // Two calls of nldivside fill at most ten slots, which leaves six for nldivassemble.
  int32_t made[16];
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    // The old node goes in first and the nodes made for it follow, so the old sequence is kept
    // with insertions.
    if ((rc = order.push(id)) != 0) break;
    nldagnode *N = dag->nodes[id];
    // Nodes made in this pass get indices past the mark array's node part.
    if (N->state != NLDAG_LIVE || N->type != NLDAG_DIVIDE || N->nchildren != 2 ||
        dag->nodecount > offset) {
      continue;
    }
    int32_t a = -1;
    int32_t b = -1;
    double cn = 1.0;
    double cd = 1.0;
    nldagsplitcoef(dag, N->children[0], &a, &cn, 0);
    nldagsplitcoef(dag, N->children[1], &b, &cd, 0);
    int32_t nlist = 0;
    int32_t B = -1;
    double g = 1.0;
    nlfactorscan(w, dag, a, marks.p, list.p, &nlist, 1, &B, &g, offset, work);
    nlfactorscan(w, dag, b, marks.p, list.p, &nlist, 0, &B, &g, offset, work);
    // Clearing by list resets the touched marks without a sweep over the whole array; the next
    // quotient needs them zero again.
    for (int32_t t = 0; t < nlist; ++t) marks[list[t]] = 0;
    nldagwork(work, 2.0 * nlist);
    // Cancelling B drops the conditions under which B itself is defined.
    if (B == -1 || !nlsimpdefined(w, dag, B)) continue;
    int32_t ka = 0;
    int32_t kb = 0;
    double oa = 1.0;
    double ob = 1.0;
    double la = 0.0;
    double lb = 0.0;
    nldivcancel(dag, a, B, &g, fa.p, ea.p, &ka, &oa, &la, work);
    nldivcancel(dag, b, B, &g, fb.p, eb.p, &kb, &ob, &lb, work);
    // The last point at which the attempt can be dropped: the hash is still there and no node has
    // been added.
    if (ka < 0 || kb < 0) continue;
    ++count;
    nldaghashfree(env, dag);
    nldagwork(work, static_cast<double>(ka + kb));
    int32_t nmade = 0;
    // Replaces f[t] by a node for f[t]^e[t] where the exponent is not 1, so that nldivside sees
    // plain factors. These powers are pushed at once and thus precede the products built on them.
    auto raise = [&](int32_t k, int32_t *f, const double *e) {
      for (int32_t t = 0; t < k; ++t) {
        if (e[t] == 1.0) continue;
        int32_t p = -1;
        const int r = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, e[t], f[t], 1, 0, &p, work);
        if (r != 0) return r;
        f[t] = p;
        const int r2 = order.push(p);
        if (r2 != 0) return r2;
      }
      return 0;
    };
    if ((rc = raise(ka, fa.p, ea.p)) != 0 || (rc = raise(kb, fb.p, eb.p)) != 0) break;
    int32_t num = -1;
    int32_t den = -1;
    // For x^2 y / (x z) with B = x and g = 1, the numerator factors x and y become a new product,
    // while z alone serves as the denominator without a new node.
    rc = nldivside(env, w, dag, &ka, fa.p, B, oa, la, cn, &num, made, &nmade, work);
    if (rc == 0) rc = nldivside(env, w, dag, &kb, fb.p, B, ob, lb, cd, &den, made, &nmade, work);
    int32_t r = -1;
    if (rc == 0) rc = nldivassemble(env, w, dag, num, den, &r, cn, cd, made, &nmade, work);
    for (int32_t t = 0; t < nmade && rc == 0; ++t) rc = order.push(made[t]);
    if (rc != 0) break;
    rc = nldagreplace(env, dag, dag->nodes[id], r, work);
  }
  nldagwork(work, 3.0 * n + 2.0 * count);
  int rc2 = 0;
  if (rc == 0) {
    rc2 = nldagfinishpass(env, dag, order.a, order.n, count, "DIVIDE simplified (prod)", work);
  }
  *changes += count;
  return rc != 0 ? rc : rc2;
}

int nldivpullconst(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  const int32_t *tc = dag->typecount;
  if (tc[NLDAG_MULTIPLY] == 0 || tc[NLDAG_DIVIDE] == 0) return 0;
  // At most two nodes are added per quotient, the bare quotient d and its scaled form m.
  if (nldagtoobig(2.0 * tc[NLDAG_DIVIDE] + dag->nodecount)) return 0;
  nlsimporder order(env);
  if (!order.reserve(2 * static_cast<int64_t>(tc[NLDAG_DIVIDE]) + dag->nodecount + 1)) {
    return 10001;
  }
  int64_t count = 0;
  int rc = 0;
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    if ((rc = order.push(id)) != 0) break;
    const nldagnode *N = dag->nodes[id];
    if (N->state != NLDAG_LIVE || N->type != NLDAG_DIVIDE || N->nchildren != 2) continue;
    int32_t a = -1;
    int32_t b = -1;
    double cn = 1.0;
    double cd = 1.0;
    nldagsplitcoef(dag, N->children[0], &a, &cn, 0);
    nldagsplitcoef(dag, N->children[1], &b, &cd, 0);
    // With both coefficients near 1 the rewrite would only rebuild the same quotient. A zero cd is
    // left alone because cn / cd would not be finite.
    if (!(nlsimpnotnear(cn, 1.0, 1e-10) || nlsimpnotnear(cd, 1.0, 1e-10)) || cd == 0.0) continue;
    ++count;
    nldaghashfree(env, dag);
    int32_t d = -1;
    int32_t m = -1;
    // (3 x) / (2 y) arrives as a = x, cn = 3, b = y, cd = 2: d is x / y and m is 1.5 d. d is
    // pushed before m because m is built on it.
    if ((rc = nldagaddbinary(env, dag, NLDAG_DIVIDE, '=', -1, a, b, &d, work)) != 0 ||
        (rc = order.push(d)) != 0 || (rc = nldagscale(env, w, dag, d, &m, work, cn / cd)) != 0 ||
        (rc = order.push(m)) != 0) {
      break;
    }
    rc = nldagreplace(env, dag, dag->nodes[id], m, work);
  }
  nldagwork(work, 3.0 * n + 4.0 * count);
  int rc2 = 0;
  if (rc == 0) {
    rc2 = nldagfinishpass(env, dag, order.a, order.n, count, "DIVIDE constants pulled out", work);
  }
  *changes += count;
  return rc != 0 ? rc : rc2;
}

}  // namespace zelvon
