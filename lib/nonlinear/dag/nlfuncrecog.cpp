// Recognition of POW, LOGISTIC and SIGNPOW patterns in the expression DAG. Three families, each
// a pass of its own over the order list behind its own switch:
//   POW       exp(c log x) and a^(c log_a x) -> x^c; a SIGNPOW over a one-signed argument -> POW
//   LOGISTIC  1 / (k + m e^w) and its powers -> scaled logistic functions
//   SIGNPOW   x |x| and x^u |x| (u odd) -> signed powers, |x| read as (x^q)^(1/q) with q even
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "nonlinear/dag/nlpasskit.h"
#include "nonlinear/dag/nlsimplify.h"

namespace zelvon {

// Returns 1 when ref reads factor * |base|, peeling coefficients off from the outside in. For (4
// (-3y)^2)^0.5 the outer coefficient gives 4^0.5 = 2 and the inner one |-3| = 3, so base is y and
// factor 6. On a return of 0, base is untouched and factor is 1, so a caller may try another
// operand with the same variables.
int nlabsform(nldag *dag, int32_t ref, int32_t *base, double *factor) {
  *factor = 1.0;
  nldagnode *r = nlpassnodeof(dag, ref, NLDAG_POW);
  if (r == nullptr) return 0;
  double p = r->value;
  // The outer exponent must be 1/q with q even, which is never an integer.
  if (nlpassintegral(p)) return 0;
  int32_t c = r->children[0];
  if (c < 0) return 0;
  double f = 1.0;
  if (nldagnode *m = nlpassscaled(dag, c)) {
    // The coefficient leaves the root as m^p with p fractional, which needs m > 0.
    if (!(m->value > 0)) return 0;
    f = std::pow(m->value, p);
    c = m->children[0];
    if (c < 0) return 0;
  }
  nldagnode *cn = nlpassnodeof(dag, c, NLDAG_POW);
  if (cn == nullptr) return 0;
  double q = cn->value;
  if (!nlpassintegral(q) || std::fabs(q - 1.0 / p) > 1e-10) return 0;
  // Only an even q drops the sign of x: (x^2)^0.5 is |x|, while an odd q such as 3 would not give
  // an absolute value.
  if (static_cast<int64_t>(std::floor(q + 0.5)) % 2 != 0) return 0;
  int32_t x = cn->children[0];
  if (nldagnode *mx = nlpassscaled(dag, x)) {
    f *= std::fabs(mx->value);
    x = mx->children[0];
  }
  *base = x;
  *factor = f;
  return 1;
}

namespace {

// Working state of one pass. The creation helpers append their node to order and leave it in last,
// so a rewrite is a chain of calls that feed last into the next step. When a helper fails, order
// and last keep their former values.
struct family {
  ZLVenv *env;
  prewmodel *w;
  nldag *dag;
  workctr *wc;
  nlpassorder order;
  int64_t count = 0;
  int32_t last = -1;  // last node created for the current candidate

  family(ZLVenv *e, prewmodel *wm, workctr *c) : env(e), w(wm), dag(nlpassdag(wm)), wc(c), order(e) {}

  int unary(int32_t type, double value, int32_t child, int valued) {
    int32_t out = -1;
    int rc = nldagaddunary(env, w, dag, type, '=', -1, value, child, valued, 0, &out, wc);
    if (rc != 0) return rc;
    order.push(out);
    last = out;
    return 0;
  }
  int scale(int32_t x, double c) {
    int32_t out = -1;
    int rc = nldagscale(env, w, dag, x, &out, wc, c);
    if (rc != 0) return rc;
    order.push(out);
    last = out;
    return 0;
  }
  int product(int32_t a, int32_t b) {
    int32_t kids[2] = {a, b};
    int32_t out = -1;
    int rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, kids, 2, &out, wc);
    if (rc != 0) return rc;
    order.push(out);
    last = out;
    return 0;
  }
  // Puts last in the place of n, so the final node of the chain must be the one created most
  // recently.
  int replace(int32_t n) {
    ++count;
    return nldagreplace(env, dag, dag->nodes[n], last, wc);
  }
  int finish(const char *label) {
    if (!order.ok()) return 10001;
    return nldagfinishpass(env, dag, order.data(), order.size(), count, label, wc);
  }
};

// Copy of the order list: creations may regrow the DAG's own.
int copyorder(nldag *dag, nlpassvec<int32_t> *out) {
  try {
    out->assign(dag->order, dag->order + dag->ordercount);
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  return 0;
}

int powfamily(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  // Points into the DAG's own counters, so the values read through it follow later changes of the
  // node types.
  const int32_t *tc = dag->typecount;
  bool logs = tc[NLDAG_MULTIPLY] > 0 && (tc[NLDAG_EXP] > 0 || tc[NLDAG_EXPA] > 0) &&
              (tc[NLDAG_LOG] > 0 || tc[NLDAG_LOGA] > 0);
  if (!logs && tc[NLDAG_SIGNPOW] == 0) return 0;
  double size = 3.0 * tc[NLDAG_SIGNPOW] + std::max(tc[NLDAG_EXP], tc[NLDAG_EXPA]) + dag->nodecount;
  if (nldagtoobig(size)) return 0;
  family f(env, w, wc);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  if (copyorder(dag, &ord) != 0 || !f.order.reserve(static_cast<size_t>(size))) return 10001;
  int rc = 0;
  // The loop runs over the copy, so nodes created by this pass are not themselves matched in it.
  // They enter f.order right after the node they replace and ahead of the rest of the copy.
  for (int32_t n : ord) {
    f.order.push(n);
    nldagnode *nd = dag->nodes[n];
    if (nd->type == NLDAG_EXP || nd->type == NLDAG_EXPA) {
      nldagnode *m = nlpassscaled(dag, nd->children[0]);
      // Without a coefficient node below the exponential there is no c to read, so a bare exp(log
      // x) stays as it is.
      if (m == nullptr) continue;
      // exp pairs with log, a^x with the logarithm of the same base a.
      nldagnode *l = nlpassnode(dag, m->children[0]);
      if (l == nullptr) continue;
      bool same = nd->type == NLDAG_EXP ? l->type == NLDAG_LOG
                                         : (l->type == NLDAG_LOGA && std::fabs(nd->value - l->value) <= 1e-10);
      if (!same) continue;
      int32_t x = l->children[0];
      // The logarithm implies x > 0 but the power does not, so the rewrite is made only where the
      // known lower bound of x is already positive.
      if (nldaglb(w, dag, x) < 1e-10) continue;
      double c = m->value;
      nldaghashfree(env, dag);
      if ((rc = f.unary(NLDAG_POW, c, x, 1)) != 0) break;
      // A negative reference is a column, which carries its bounds itself; only a DAG node needs
      // the extra owner.
      if (x >= 0) {
        // x^c is defined for x <= 0 as well (integral c): keep x > 0 enforced by the positive
        // column, poscol <= x.
        int32_t pos = -1;
        if ((rc = nldagposcol(env, w, dag, &pos)) != 0) break;
        if ((rc = nldagaddowner(env, dag, dag->nodes[x], pos, '<')) != 0) break;
      }
      if ((rc = f.replace(n)) != 0) break;
    } else if (nd->type == NLDAG_SIGNPOW && nd->nchildren == 1) {
      int32_t x = nd->children[0];
      double p = nd->value;
      // On x >= 0 the signed power equals x^p. The node is retyped in place and keeps its child
      // and exponent, so nothing is created or replaced and the type counts are adjusted by hand.
      if (nldaglb(w, dag, x) >= 0) {
        nldaghashfree(env, dag);
        nd->type = NLDAG_POW;
        dag->typecount[NLDAG_SIGNPOW]--;
        dag->typecount[NLDAG_POW]++;
        f.count++;
      } else if (nldagub(w, dag, x) <= 0) {
        nldaghashfree(env, dag);
        // For x <= 0 the signed power is -((-x)^p): with x = -2 and p = 2 it is -(2^2) = -4. The
        // three steps negate, raise and negate again.
        if ((rc = f.scale(x, -1.0)) != 0) break;
        if ((rc = f.unary(NLDAG_POW, p, f.last, 1)) != 0) break;
        if ((rc = f.scale(f.last, -1.0)) != 0) break;
        if ((rc = f.replace(n)) != 0) break;
      }
    }
  }
  nldagwork(wc, 4.0 * static_cast<double>(ord.size()) + 5.0 * f.count);
  // After an error the closing step is skipped, but the rewrites counted so far are still added to
  // changes.
  if (rc == 0) rc = f.finish("POWs recognized");
  *changes += f.count;
  return rc;
}

int logisticfamily(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  const int32_t *tc = dag->typecount;
  if (tc[NLDAG_EXP] == 0 || tc[NLDAG_PLUS] == 0 || (tc[NLDAG_DIVIDE] == 0 && tc[NLDAG_POW] == 0)) return 0;
  // One rewrite creates at most six nodes: shift, negation, logistic, scaling by 1/k, power s, and
  // the product or outer power.
  double size = 6.0 * tc[NLDAG_EXP] + dag->nodecount;
  if (nldagtoobig(size)) return 0;
  family f(env, w, wc);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  if (copyorder(dag, &ord) != 0 || !f.order.reserve(static_cast<size_t>(size))) return 10001;
  int rc = 0;
  for (int32_t n : ord) {
    f.order.push(n);
    nldagnode *nd = dag->nodes[n];
    int32_t d = -1;
    int32_t u = -1;
    double e = 0;
    bool isdiv = false;
    // Both shapes are brought to a denominator d: a power with negative exponent e, or a quotient
    // with numerator u.
    if (nd->type == NLDAG_POW && nd->value < -1e-10) {
      d = nd->children[0];
      e = nd->value;
    } else if (nd->type == NLDAG_DIVIDE) {
      u = nd->children[0];
      d = nd->children[1];
      isdiv = true;
    } else {
      continue;
    }
    if (d < 0) continue;
    double s = 1.0;
    int32_t b = d;
    // The denominator may itself be a power b^s; s stays 1 otherwise. A negative s would put the
    // sum back into the numerator, so it is skipped.
    if (nldagnode *dp = nlpassnodeof(dag, d, NLDAG_POW)) {
      s = dp->value;
      if (s < 0 || dp->children[0] < 0) continue;
      b = dp->children[0];
    }
    nldagnode *bn = nlpassshifted(dag, b);
    if (bn == nullptr || bn->children[0] < 0) continue;
    double k = bn->value;
    int32_t ex = bn->children[0];
    // With t = m / k the sum k + m e^w becomes k (1 + e^(w + log t)), and its reciprocal is (1/k)
    // logistic(-(w + log t)). For 2 + 6 e^w, t is 3; at w = 0 this gives 0.5 * 0.25 = 1/8, as it
    // should.
    double t;
    nldagnode *mn = nlpassscaled(dag, ex);
    if (mn != nullptr && mn->children[0] >= 0) {
      t = mn->value / k;
      ex = mn->children[0];
    } else {
      t = 1.0 / k;
    }
    // log t needs t > 0, that is k and m of the same sign, which also keeps the sum away from
    // zero.
    if (!(t > 1e-10)) continue;
    nldagnode *en = nlpassnodeof(dag, ex, NLDAG_EXP);
    if (en == nullptr) continue;
    int32_t wref = en->children[0];
    nldaghashfree(env, dag);
    int32_t g = wref;
    // At t = 1 the shift log t is zero and w is used directly.
    if (std::fabs(t - 1.0) > 1e-13) {
      if ((rc = f.unary(NLDAG_PLUS, std::log(t), wref, 1)) != 0) break;
      g = f.last;
    }
    if ((rc = f.scale(g, -1.0)) != 0) break;
    if ((rc = f.unary(NLDAG_LOGISTIC, 0.0, f.last, 0)) != 0) break;
    // Scaling comes before the power, since b^-s is (L / k)^s for the logistic L. For k = 2 and s
    // = 3 the result is L^3 / 8; the reverse order would give L^3 / 2.
    if (std::fabs(k - 1.0) > 1e-13 && (rc = f.scale(f.last, 1.0 / k)) != 0) break;
    if (std::fabs(s - 1.0) > 1e-13 && (rc = f.unary(NLDAG_POW, s, f.last, 1)) != 0) break;
    if (isdiv) {
      if ((rc = f.product(u, f.last)) != 0) break;
    } else {
      // The reciprocal is already contained in the logistic, so the outer exponent enters with its
      // absolute value.
      if ((rc = f.unary(NLDAG_POW, std::fabs(e), f.last, 1)) != 0) break;
    }
    if ((rc = f.replace(n)) != 0) break;
  }
  nldagwork(wc, 3.0 * static_cast<double>(ord.size()) + 12.0 * f.count);
  if (rc == 0) rc = f.finish("LOGISTICs recognized");
  *changes += f.count;
  return rc;
}

int signpowfamily(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  const int32_t *tc = dag->typecount;
  if (tc[NLDAG_POW] == 0 || tc[NLDAG_MULTIPLY] == 0) return 0;
  double size = 2.0 * tc[NLDAG_POW] + dag->nodecount;
  if (nldagtoobig(size)) return 0;
  family f(env, w, wc);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  if (copyorder(dag, &ord) != 0 || !f.order.reserve(static_cast<size_t>(size))) return 10001;
  int rc = 0;
  for (int32_t n : ord) {
    f.order.push(n);
    nldagnode *nd = dag->nodes[n];
    if (nd->type != NLDAG_MULTIPLY || nd->nchildren != 2) continue;
    int32_t x = -1;
    double a = 1.0;
    int32_t other;
    // Either operand may be the absolute value; the other one must then be x itself or an odd
    // power of x.
    if (nlabsform(dag, nd->children[0], &x, &a)) {
      other = nd->children[1];
    } else if (nlabsform(dag, nd->children[1], &x, &a)) {
      other = nd->children[0];
    } else {
      continue;
    }
    double expo;
    double factor;
    // References are compared, not expressions: x |x| is the signed power of exponent 2.
    if (other == x) {
      expo = 2.0;
      factor = a;
    } else {
      nldagnode *fp = nlpassnodeof(dag, other, NLDAG_POW);
      if (fp == nullptr) continue;
      double u = fp->value;
      double o = 1.0;
      int32_t base = fp->children[0];
      // The base may also be a multiple o x of the same x, whose coefficient is pulled out below.
      if (base != x) {
        nldagnode *m = nlpassscaled(dag, base);
        if (m == nullptr || m->children[0] != x) continue;
        o = m->value;
      }
      // Accepts u + 1 within about 1e-10 of an integer on either side; the next test wants that
      // integer even, hence u odd. u = 3 gives 4 and passes, u = 2 gives 3 and is skipped, because
      // x^2 |x| does not change sign with x.
      if (u + 1.0 - std::floor(u + 1.0000000001) > 1e-10) continue;
      if (static_cast<int64_t>(std::floor(u + 1.5)) % 2 != 0) continue;
      // x^u |x| with u < 0 is undefined at x = 0, the signed power of exponent u + 1 <= 0
      // is not: rewrite only where both agree on their domain.
      if (u < 0 && !nlpassstrict(w, dag, x)) continue;
      expo = u + 1.0;
      // For (2x)^3 (4x^2)^0.5, u = 3, o = 2 and a = 2, so the exponent is 4 and the factor 2^3 * 2
      // = 16. At x = -1 both sides are -16.
      factor = std::pow(o, u) * a;
    }
    nldaghashfree(env, dag);
    if ((rc = f.unary(NLDAG_SIGNPOW, expo, x, 1)) != 0) break;
    if (std::fabs(factor - 1.0) > 1e-13 && (rc = f.scale(f.last, factor)) != 0) break;
    if ((rc = f.replace(n)) != 0) break;
  }
  nldagwork(wc, 3.0 * static_cast<double>(ord.size()) + 9.0 * f.count);
  if (rc == 0) rc = f.finish("SIGNPOWs recognized");
  *changes += f.count;
  return rc;
}

}  // namespace

// Runs the enabled passes in the order POW, LOGISTIC, SIGNPOW and stops at the first error. Counts
// are added to changes, which is not reset here, so the caller must initialize it.
int nlrecognize(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  int rc = 0;
  if (env->par[P_ZELV_PAR_NLDAGRECOGNIZEPOW].i != 0 && (rc = powfamily(env, w, changes, wc)) != 0) return rc;
  if (env->par[P_ZELV_PAR_NLDAGRECOGNIZELOGIST].i != 0 && (rc = logisticfamily(env, w, changes, wc)) != 0)
    return rc;
  if (env->par[P_ZELV_PAR_NLDAGRECOGNIZESIGNP].i != 0 && (rc = signpowfamily(env, w, changes, wc)) != 0)
    return rc;
  return 0;
}

}  // namespace zelvon
