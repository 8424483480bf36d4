// Products and quotients with negative integer powers become one division
// (x y^-2 z = (x z) / y^2), and the assembly of a numerator and a denominator into one node that
// the division cancellation shares.
#include <algorithm>
#include <cmath>

#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

// The base and the positive exponent of a negative integer power whose bounds keep one sign.
bool negintpow(const nldag *dag, int32_t ref, int32_t *base, double *e) {
  const nldagnode *P = nlsimplivetype(dag, ref, NLDAG_POW);
  if (P == nullptr || P->nchildren != 1) return false;
  const double v = P->value;
  if (!(v < 0.0) || !nlsimpintegral(v)) return false;
  if (P->lb < 0.0 && P->ub > 0.0) return false;
  *base = P->children[0];
  *e = -v;
  return true;
}

// The side built from factor entries (base, exponent): raised where the exponent is not 1, then
// their product (or the single entry), scaled by c. -1 when empty.
int buildside(ZLVenv *env, prewmodel *w, nldag *dag, int32_t n, int32_t *bases, const double *exps,
              double c, int32_t *out, nlsimporder *order, workctr *work) {
  int rc = 0;
  for (int32_t t = 0; t < n; ++t) {
    if (exps[t] == 1.0) continue;
    int32_t p = -1;
    if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, exps[t], bases[t], 1, 0, &p,
                            work)) != 0 ||
        (rc = order->push(p)) != 0) {
      return rc;
    }
    bases[t] = p;
  }
  int32_t r = -1;
  if (n == 1) {
    r = bases[0];
  } else if (n > 1) {
    if ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, bases, n, &r, work)) != 0 ||
        (rc = order->push(r)) != 0) {
      return rc;
    }
  }
  if (r != -1 && nlsimpnotnear(c, 1.0, 1e-13)) {
    int32_t s = -1;
    if ((rc = nldagscale(env, w, dag, r, &s, work, c)) != 0 || (rc = order->push(s)) != 0) {
      return rc;
    }
    r = s;
  }
  *out = r;
  return 0;
}

}  // namespace

int nldivassemble(ZLVenv *env, prewmodel *w, nldag *dag, int32_t num, int32_t den,
                  int32_t *result, double cn, double cd, int32_t *order, int32_t *norder,
                  workctr *work) {
  const bool cdone = std::fabs(cd - 1.0) <= 1e-13;
  const bool cnone = std::fabs(cn - 1.0) <= 1e-13;
  int rc = 0;
  int32_t r = -1;
  *result = -1;
  auto add = [&](int32_t node) { order[(*norder)++] = node; };
  if (num == -1 && den == -1) {
    // The constant 1 as a power 0 of the first node of the order list, which the folding
    // reduces. A column child of that node stands in for it: a column is defined everywhere, so
    // the power is 1 wherever the quotient it replaces was defined.
    int32_t base = dag->order[0];
    const nldagnode *F = dag->nodes[base];
    for (int32_t j = 0; j < F->nchildren; ++j) {
      if (F->children[j] < -1) {
        base = F->children[j];
        break;
      }
    }
    if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, 0.0, base, 1, 0, &r, work)) != 0) {
      return rc;
    }
    add(r);
    if (!cnone || !cdone) {
      int32_t s = -1;
      if ((rc = nldagscale(env, w, dag, r, &s, work, cn / (cdone ? 1.0 : cd))) != 0) return rc;
      add(s);
      r = s;
    }
  } else if (num == -1) {
    if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, -1.0, den, 1, 0, &r, work)) != 0) {
      return rc;
    }
    add(r);
    if (!cnone) {
      int32_t s = -1;
      if ((rc = nldagscale(env, w, dag, r, &s, work, cn)) != 0) return rc;
      add(s);
      r = s;
    }
  } else if (den != -1) {
    if ((rc = nldagaddbinary(env, dag, NLDAG_DIVIDE, '=', -1, num, den, &r, work)) != 0) {
      return rc;
    }
    add(r);
  } else if (cdone) {
    r = num;
  } else {
    if ((rc = nldagscale(env, w, dag, num, &r, work, 1.0 / cd)) != 0) return rc;
    add(r);
  }
  if (r < 0) {
    int32_t p = -1;
    if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, 1.0, r, 1, 0, &p, work)) != 0) {
      return rc;
    }
    add(p);
    r = p;
  }
  *result = r;
  return 0;
}

int nlnegpowdiv(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  const int32_t *tc = dag->typecount;
  if (tc[NLDAG_POW] == 0 || (tc[NLDAG_DIVIDE] == 0 && tc[NLDAG_MULTIPLY] == 0)) return 0;
  int32_t maxk = 2;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    const nldagnode *N = dag->nodes[dag->order[i]];
    if (N->type == NLDAG_MULTIPLY) maxk = std::max(maxk, N->nchildren);
  }
  const double est =
      5.0 * (tc[NLDAG_DIVIDE] + tc[NLDAG_MULTIPLY]) + tc[NLDAG_POW] + double(dag->nodecount);
  if (nldagtoobig(std::max(est, static_cast<double>(maxk)))) return 0;
  nlsimporder order(env);
  nlsimpbuf<int32_t> nb(env);
  nlsimpbuf<double> ne(env);
  nlsimpbuf<int32_t> db(env);
  nlsimpbuf<double> de(env);
  int32_t made[8];
  if (!order.reserve(static_cast<int64_t>(est) + 1) || !nb.alloc(maxk) || !ne.alloc(maxk) ||
      !db.alloc(maxk) || !de.alloc(maxk)) {
    return 10001;
  }
  nldagwork(work, 2.0 * dag->ordercount);
  int64_t count = 0;
  int rc = 0;
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    if ((rc = order.push(id)) != 0) break;
    nldagnode *N = dag->nodes[id];
    if (N->state != NLDAG_LIVE) continue;
    int32_t nn = 0;
    int32_t nd = 0;
    double cn = 1.0;
    double cd = 1.0;
    int32_t base = -1;
    double e = 1.0;
    if (N->type == NLDAG_MULTIPLY && N->nchildren >= 2) {
      for (int32_t j = 0; j < N->nchildren; ++j) {
        const int32_t c = N->children[j];
        if (negintpow(dag, c, &base, &e)) {
          db[nd] = base;
          de[nd++] = e;
        } else {
          nb[nn] = c;
          ne[nn++] = 1.0;
        }
      }
      nldagwork(work, 4.0 * N->nchildren);
      if (nd == 0) continue;
    } else if (N->type == NLDAG_DIVIDE && N->nchildren == 2) {
      int32_t a = -1;
      int32_t b = -1;
      nldagsplitcoef(dag, N->children[0], &a, &cn, 0);
      nldagsplitcoef(dag, N->children[1], &b, &cd, 0);
      bool moved = false;
      if (negintpow(dag, a, &base, &e)) {
        db[nd] = base;
        de[nd++] = e;
        moved = true;
      } else {
        nb[nn] = a;
        ne[nn++] = 1.0;
      }
      if (negintpow(dag, b, &base, &e)) {
        // A power moved from the denominator up loses the condition base != 0 of the original
        // quotient: only when the base is bounded away from 0.
        if (!nlsimpstrict(w, dag, base)) continue;
        nb[nn] = base;
        ne[nn++] = e;
        moved = true;
      } else {
        db[nd] = b;
        de[nd++] = 1.0;
      }
      if (!moved) continue;
    } else {
      continue;
    }
    ++count;
    nldaghashfree(env, dag);
    nldagwork(work, static_cast<double>(nn + nd));
    int32_t num = -1;
    int32_t den = -1;
    if ((rc = buildside(env, w, dag, nn, nb.p, ne.p, cn, &num, &order, work)) != 0 ||
        (rc = buildside(env, w, dag, nd, db.p, de.p, cd, &den, &order, work)) != 0) {
      break;
    }
    int32_t nmade = 0;
    int32_t r = -1;
    rc = nldivassemble(env, w, dag, num, den, &r, cn, cd, made, &nmade, work);
    for (int32_t t = 0; t < nmade && rc == 0; ++t) rc = order.push(made[t]);
    if (rc != 0) break;
    rc = nldagreplace(env, dag, dag->nodes[id], r, work);
  }
  nldagwork(work, 3.0 * n + static_cast<double>(count));
  int rc2 = 0;
  if (rc == 0) {
    rc2 = nldagfinishpass(env, dag, order.a, order.n, count, "Neg Pows handled via DIVIDE", work);
  }
  *changes += count;
  return rc != 0 ? rc : rc2;
}

}  // namespace zelvon
