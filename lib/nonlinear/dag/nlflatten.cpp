// Flattening of logarithms and exponentials. The logarithm of a positive product, quotient or
// power becomes a sum of logarithms of single (sign-corrected) factors; a product, quotient or
// power of exponentials becomes one exponential of a sum.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nonlinear/dag/nlpasskit.h"
#include "nonlinear/dag/nlsimplify.h"
#include "nonlinear/expr/nlfunc.h"

namespace zelvon {

namespace {

// Coefficient that makes c x t positive wherever the product is: +1 for a term that is never
// negative, -1 for one that is never positive; 0 when the term may take both signs.
double signof(prewmodel *w, nldag *dag, int32_t t) {
  double lb = nldaglb(w, dag, t), ub = nldagub(w, dag, t);
  // A term that is identically 0 satisfies both tests and gets +1.
  if (lb >= 0) return 1;
  if (ub <= 0) return -1;
  return 0;
}

}  // namespace

int nlflattenlog(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  const int32_t *tc = dag->typecount;
  if (tc[NLDAG_LOG] + tc[NLDAG_LOGA] == 0) return 0;
  if (tc[NLDAG_MULTIPLY] + tc[NLDAG_DIVIDE] + tc[NLDAG_POW] == 0) return 0;
  // This first walk changes nothing. It estimates how many nodes the rewrite may add and finds the
  // longest product, so that the size limit and the memory are settled before the graph is
  // touched.
  double total = 0;
  int32_t m = 2;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    nldagnode *l = dag->nodes[dag->order[i]];
    if ((l->type != NLDAG_LOG && l->type != NLDAG_LOGA) || l->children[0] < 0) continue;
    int32_t c = l->children[0];
    if (nldagnode *k = nlpassscaled(dag, c)) {
      if (k->children[0] < 0) continue;
      total += 2;
      c = k->children[0];
    }
    nldagnode *cn = dag->nodes[c];
    if (cn->type == NLDAG_MULTIPLY && cn->nchildren >= 2) {
      total += 2.0 * cn->nchildren;
      m = std::max(m, cn->nchildren);
    } else if (cn->type == NLDAG_DIVIDE) {
      total += 8;
    } else if (cn->type == NLDAG_POW) {
      total += 4;
    }
  }
  if (nldagtoobig(dag->nodecount + total)) return 0;
  nlpassorder order(env);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  nlpassvec<int32_t> terms{envallocator<int32_t>(env)}, logs{envallocator<int32_t>(env)};
  nlpassvec<double> coefs{envallocator<double>(env)};
  try {
    // The main loop walks a copy of the order, so only nodes present at the start are considered
    // and not the logarithms created on the way.
    ord.assign(dag->order, dag->order + dag->ordercount);
    terms.reserve(static_cast<size_t>(m));
    logs.reserve(static_cast<size_t>(m));
    coefs.reserve(static_cast<size_t>(m));
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  if (!order.reserve(static_cast<size_t>(dag->nodecount + total))) return 10001;
  int64_t count = 0;
  int rc = 0;
  double units = 4.0 * static_cast<double>(ord.size());
  for (int32_t n : ord) {
    // Each old node keeps its place in the new order, and the nodes built for it follow directly,
    // each one after the nodes it refers to. New code that creates a node here has to push it in
    // the same manner.
    order.push(n);
    nldagnode *nd = dag->nodes[n];
    if (nd->type != NLDAG_LOG && nd->type != NLDAG_LOGA) continue;
    int32_t c = nd->children[0];
    // The whole argument, constant included, must be bounded away from 0 before its logarithm may
    // be split. A plain column has nothing to split.
    if (c < 0 || nldaglb(w, dag, c) < 1e-13) continue;
    bool hask = false;
    double k = 1;
    // Looks through a constant multiple: for log(k c) the constant goes to k and the analysis
    // continues with c.
    if (nldagnode *kn = nlpassscaled(dag, c)) {
      if (kn->children[0] < 0) continue;
      hask = true;
      k = kn->value;
      c = kn->children[0];
    }
    nldagnode *cn = dag->nodes[c];
    terms.clear();
    coefs.clear();
    enum { PROD, QUOT, POWER } kind;
    double p = 0;
    if (cn->type == NLDAG_POW) {
      int32_t y = cn->children[0];
      if (!nlpassstrict(w, dag, y)) continue;
      kind = POWER;
      p = cn->value;
      // The signs must let k y^p be positive at all: y^p < 0 only for y < 0 and an odd p.
      double ps = 1;
      if (nldaglb(w, dag, y) < 0) {
        // A base that can be negative admits only an integral exponent, whose parity then fixes
        // the sign of y^p.
        if (!nlpassintegral(p)) continue;
        ps = (static_cast<int64_t>(std::floor(p + 0.5)) % 2 != 0) ? -1 : 1;
      }
      if ((hask && k < 0 ? -ps : ps) < 0) continue;
      terms.push_back(y);
      // The new logarithm gets -y for a negative base. For log(-2 y^3) with y < 0 the result is 3
      // log(-y) + log 2: ps is -1, k is negative, and the two signs cancel.
      coefs.push_back(nldaglb(w, dag, y) < 0 ? -1.0 : 1.0);
    } else if (cn->type == NLDAG_DIVIDE || (cn->type == NLDAG_MULTIPLY && cn->nchildren >= 2)) {
      kind = cn->type == NLDAG_DIVIDE ? QUOT : PROD;
      bool skip = false;
      for (int32_t j = 0; j < cn->nchildren && !skip; ++j) {
        int32_t t = cn->children[j];
        double sg = signof(w, dag, t);
        // A factor that may take both signs has no logarithm of its own, so the node is left
        // alone.
        if (sg == 0) skip = true;
        // The constant rides on the first factor with the sign that keeps it positive.
        double cf = (j == 0 && hask) ? sg * std::fabs(k) : sg;
        terms.push_back(t);
        coefs.push_back(cf);
      }
      // The product of the signs and k must be positive where the logarithm is defined.
      double sgn = hask && k < 0 ? -1 : 1;
      // For log(-2 x y) with x >= 0 and y <= 0 the coefficients are 2 and -1. The sign of k and
      // that of y cancel, and the result is log(2 x) + log(-y).
      for (double cf : coefs) sgn *= cf < 0 ? -1 : 1;
      if (skip || sgn < 0) continue;
    } else {
      continue;
    }
    ++count;
    units += 4 + 4.0 * static_cast<double>(terms.size());
    nldaghashfree(env, dag);
    // Type and base are copied out because nodes are added below; from here on node n is reached
    // by its index again, not through nd or cn.
    int32_t ltype = dag->nodes[n]->type;
    double base = dag->nodes[n]->value;
    logs.clear();
    for (size_t j = 0; j < terms.size() && rc == 0; ++j) {
      int32_t arg = terms[j];
      // A coefficient of 1 needs no scaling node, and the term itself becomes the argument.
      if (std::fabs(coefs[j] - 1) > 1e-10) {
        if ((rc = nldagscale(env, w, dag, arg, &arg, wc, coefs[j])) != 0) break;
        order.push(arg);
      }
      int32_t g = -1;
      if ((rc = nldagaddunary(env, w, dag, ltype, '=', -1, ltype == NLDAG_LOGA ? base : 0.0, arg,
                              ltype == NLDAG_LOGA ? 1 : 0, 0, &g, wc)) != 0)
        break;
      order.push(g);
      logs.push_back(g);
    }
    // The breaks above leave only the inner loop, so the error has to be passed on here.
    if (rc != 0) break;
    int32_t r = -1;
    if (kind == QUOT) {
      int32_t neg = -1;
      // log(a / b) is log a - log b, so the second logarithm is negated before the sum is built.
      if ((rc = nldagscale(env, w, dag, logs[1], &neg, wc, -1.0)) != 0) break;
      order.push(neg);
      logs[1] = neg;
    }
    if (kind == POWER) {
      // For a power the logarithm is multiplied by p. The constant cannot ride on y here, since it
      // would be raised to the power as well, so log |k| is added afterwards in the same base.
      if ((rc = nldagscale(env, w, dag, logs[0], &r, wc, p)) != 0) break;
      if (hask) {
        order.push(r);
        double shift =
            ltype == NLDAG_LOGA ? nlfuncval(NLF_LOGA, 0, nullptr, std::fabs(k), base) : std::log(std::fabs(k));
        if ((rc = nldagaddunary(env, w, dag, NLDAG_PLUS, '=', -1, shift, r, 1, 0, &r, wc)) != 0) break;
      }
    } else {
      if ((rc = nldagaddnode(env, dag, NLDAG_PLUS, '=', -1, logs.data(), static_cast<int32_t>(logs.size()), &r, wc)) !=
          0)
        break;
    }
    order.push(r);
    if ((rc = nldagreplace(env, dag, dag->nodes[n], r, wc)) != 0) break;
  }
  nldagwork(wc, units);
  // Pushes report no error themselves; a failure among them shows up only in ok() and must be
  // checked before the order is handed on.
  if (rc == 0 && !order.ok()) rc = 10001;
  if (rc == 0) rc = nldagfinishpass(env, dag, order.data(), order.size(), count, "Logs flattened", wc);
  *changes += count;
  return rc;
}

namespace {

// exp(m z) for an exponential node: m = 1 for EXP, ln(base) for EXPA.
double expfactor(nldagnode *e) { return e->type == NLDAG_EXP ? 1.0 : std::log(e->value); }

// Accepts null, so the result of nlpassnode can be tested without a separate check.
bool isexpnode(nldagnode *n) { return n != nullptr && (n->type == NLDAG_EXP || n->type == NLDAG_EXPA); }

}  // namespace

int nlflattenexp(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  const int32_t *tc = dag->typecount;
  if (tc[NLDAG_EXP] + tc[NLDAG_EXPA] == 0) return 0;
  if (tc[NLDAG_MULTIPLY] + tc[NLDAG_DIVIDE] + tc[NLDAG_POW] == 0) return 0;
  int32_t m = 2;
  double units = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    nldagnode *n = dag->nodes[dag->order[i]];
    if (n->type == NLDAG_MULTIPLY && n->nchildren >= 2) m = std::max(m, n->nchildren);
    units += 2;
  }
  // Estimate of the node count after the rewrite, used both for the size limit and to reserve the
  // new order. EXPA nodes weigh double those of EXP, as their exponents need a factor ln(base).
  double size = dag->nodecount + tc[NLDAG_MULTIPLY] + tc[NLDAG_DIVIDE] + 2.0 * (tc[NLDAG_EXP] + 2.0 * tc[NLDAG_EXPA]);
  if (nldagtoobig(std::max(size, static_cast<double>(m)))) return 0;
  nlpassorder order(env);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  nlpassvec<int32_t> args{envallocator<int32_t>(env)}, rest{envallocator<int32_t>(env)};
  nlpassvec<int32_t> created{envallocator<int32_t>(env)};
  nlpassvec<double> facs{envallocator<double>(env)};
  try {
    ord.assign(dag->order, dag->order + dag->ordercount);
    args.reserve(static_cast<size_t>(m));
    rest.reserve(static_cast<size_t>(m));
    facs.reserve(static_cast<size_t>(m));
    created.resize(2 * static_cast<size_t>(m) + 2);
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  if (!order.reserve(static_cast<size_t>(size))) return 10001;
  int64_t count = 0;
  int rc = 0;
  for (int32_t n : ord) {
    order.push(n);
    nldagnode *nd = dag->nodes[n];
    int32_t r = -1;
    if (nd->type == NLDAG_MULTIPLY && nd->nchildren >= 2) {
      args.clear();
      rest.clear();
      facs.clear();
      for (int32_t j = 0; j < nd->nchildren; ++j) {
        units += 2;
        int32_t ch = nd->children[j];
        nldagnode *e = nlpassnode(dag, ch);
        // An exponential is merged only if this product is its sole parent. One that is used
        // elsewhere would have to remain beside the merged copy, so it stays among the other
        // factors.
        bool priv = isexpnode(e);
        if (priv) {
          for (int32_t k = 0; k < e->nparents; ++k) {
            units += 1;
            if (e->parents[k] != n) {
              priv = false;
              break;
            }
          }
        }
        if (priv) {
          units += 4;
          // Exponents and their factors are collected in parallel: exp(x) * 2^y * z gives args {x,
          // y}, facs {1, 0.693} and rest {z}, and ends up as z * exp(x + 0.693 y).
          args.push_back(e->children[0]);
          facs.push_back(expfactor(e));
        } else {
          rest.push_back(ch);
        }
      }
      // A single exponential leaves nothing to combine; r is still -1 and the node stays.
      if (args.size() < 2) continue;
      nldaghashfree(env, dag);
      int32_t sum = -1, ncreated = 0;
      if ((rc = nlsumbuild(env, w, dag, static_cast<int32_t>(args.size()), args.data(), facs.data(), 0.0, &sum,
                           created.data(), &ncreated, wc)) != 0)
        break;
      // The nodes created for the sum must enter the order before the exponential that uses them.
      for (int32_t q = 0; q < ncreated; ++q) order.push(created[q]);
      int32_t x = -1;
      if ((rc = nldagaddunary(env, w, dag, NLDAG_EXP, '=', -1, 0.0, sum, 0, 0, &x, wc)) != 0) break;
      order.push(x);
      // If every factor was an exponential, the new one replaces the product outright; otherwise
      // it joins the remaining factors in a new product.
      if (rest.empty()) {
        r = x;
      } else {
        rest.push_back(x);
        if ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, rest.data(), static_cast<int32_t>(rest.size()), &r,
                               wc)) != 0)
          break;
        order.push(r);
      }
    } else if (nd->type == NLDAG_POW && isexpnode(nlpassnode(dag, nd->children[0]))) {
      nldagnode *e = dag->nodes[nd->children[0]];
      // Powers of exponentials multiply exponents: (2^z)^3 becomes exp(f z) with f = 3 ln 2, about
      // 2.079.
      double f = nd->value * expfactor(e);
      int32_t z = e->children[0];
      nldaghashfree(env, dag);
      int32_t s = -1;
      if ((rc = nldagscale(env, w, dag, z, &s, wc, f)) != 0) break;
      order.push(s);
      if ((rc = nldagaddunary(env, w, dag, NLDAG_EXP, '=', -1, 0.0, s, 0, 0, &r, wc)) != 0) break;
      order.push(r);
    } else if (nd->type == NLDAG_DIVIDE && isexpnode(nlpassnode(dag, nd->children[0])) &&
               isexpnode(nlpassnode(dag, nd->children[1]))) {
      nldagnode *e1 = dag->nodes[nd->children[0]];
      nldagnode *e2 = dag->nodes[nd->children[1]];
      double m1 = expfactor(e1), m2 = expfactor(e2);
      int32_t z1 = e1->children[0], z2 = e2->children[0];
      nldaghashfree(env, dag);
      int32_t kids[2] = {z1, -1};
      // The numerator's exponent is used directly when its factor is 1. The denominator's always
      // needs scaling because of the minus sign: exp(a) / exp(b) becomes exp(a - b).
      if (std::fabs(m1 - 1) > 1e-13) {
        if ((rc = nldagscale(env, w, dag, z1, &kids[0], wc, m1)) != 0) break;
        order.push(kids[0]);
      }
      if ((rc = nldagscale(env, w, dag, z2, &kids[1], wc, -m2)) != 0) break;
      order.push(kids[1]);
      int32_t s = -1;
      if ((rc = nldagaddnode(env, dag, NLDAG_PLUS, '=', -1, kids, 2, &s, wc)) != 0) break;
      order.push(s);
      if ((rc = nldagaddunary(env, w, dag, NLDAG_EXP, '=', -1, 0.0, s, 0, 0, &r, wc)) != 0) break;
      order.push(r);
    }
    // r is set only when one of the three rewrites was completed, so untouched nodes are neither
    // counted nor replaced.
    if (r < 0) continue;
    ++count;
    if ((rc = nldagreplace(env, dag, dag->nodes[n], r, wc)) != 0) break;
  }
  units += 3.0 * (static_cast<double>(ord.size()) + count);
  nldagwork(wc, units);
  if (rc == 0 && !order.ok()) rc = 10001;
  // The pass is finished with the new order only after a run without errors, while the work and
  // the change count are recorded in either case.
  if (rc == 0) rc = nldagfinishpass(env, dag, order.data(), order.size(), count, "Exp flattened", wc);
  *changes += count;
  return rc;
}

}  // namespace zelvon
