// Coefficient adjustment of power, exponential and logarithm terms. A function node F between an
// outer constant (b x F for powers and exponentials, F + b for logarithms) and an inner one (a x z
// inside powers and logarithms, z + a inside exponentials) can carry its constants on either
// side; the pass picks the side whose constants are closest to 1 in decimal magnitude. The
// preparation step first moves a constant factor of a product onto a power inside it.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nonlinear/dag/nlpasskit.h"
#include "nonlinear/dag/nlsimplify.h"
#include "nonlinear/expr/nlfunc.h"

namespace zelvon {

// Computes both ways of merging the constants: *newinner takes b inside, *newouter takes a
// outside. For 3 * (2z)^2 they are 2 * sqrt(3), about 3.46, and 3 * 4 = 12. Magnitudes are used
// where a sign cannot pass through the function, so the caller has to keep that sign on the other
// side. The preset 1e101 stands for "no such form" and fails finite().
void nlcoefalt(nldag *dag, double *newinner, double *newouter, int32_t f, double a, double b) {
  *newinner = 1e101;
  *newouter = 1e101;
  nldagnode *fn = nlpassnode(dag, f);
  if (fn == nullptr) return;
  double p = fn->value;
  switch (fn->type) {
    case NLDAG_POW:
    case NLDAG_SIGNPOW:
      if (p == 0) return;
      *newinner = a * nlfuncval(NLF_POW, 0, nullptr, std::fabs(b), 1.0 / p);
      *newouter = b * nlfuncval(NLF_POW, 0, nullptr, std::fabs(a), p);
      return;
    case NLDAG_EXP:
    case NLDAG_EXPA:
      // 1e100 is just outside what finite() accepts, so neither form can be adopted for such a
      // shift.
      if (a < -21) {
        *newinner = 1e100;
        *newouter = 1e100;
        return;
      }
      if (fn->type == NLDAG_EXP) {
        *newinner = std::log(std::fabs(b)) + a;
        *newouter = b * std::exp(a);
      } else {
        *newinner = nlfuncval(NLF_LOGA, 0, nullptr, std::fabs(b), p) + a;
        *newouter = b * nlfuncval(NLF_EXPA, 0, nullptr, a, p);
      }
      return;
    case NLDAG_LOG:
      *newinner = a * std::exp(b);
      *newouter = std::log(std::fabs(a)) + b;
      return;
    case NLDAG_LOGA:
      *newinner = a * nlfuncval(NLF_EXPA, 0, nullptr, b, p);
      *newouter = nlfuncval(NLF_LOGA, 0, nullptr, std::fabs(a), p) + b;
      return;
    default:
      return;
  }
}

namespace {

// Higher is better: 200 has a decimal logarithm of 2.3 and scores 8, while 0.5 and 5 both score
// 10. Zero gets 9, close to the best.
double score(double v) {
  if (v == 0) return 9;
  double m = std::fabs(v);
  // The negated comparison also sends NaN to -5.
  if (!(m <= 1e10) || m < 1e-10) return -5;
  return 10 - std::floor(std::fabs(std::log10(m)));
}

bool finite(double v) { return std::isfinite(v) && std::fabs(v) < 1e100; }

}  // namespace

// Returns 0 to keep the constants, 1 to move everything inside and 2 to move everything outside.
// For 160000 * z^4, a = 1 scores 10, b scores 5, a1 = 20 scores 9 and b2 = 160000 scores 5, so the
// result is 1 and the term can become (20z)^4.
int nlcoefchoose(workctr *wc, double a, double b, double a1, double b2) {
  nldagwork(wc, 8);
  double sa = score(a), sb = score(b), sa1 = score(a1), sb2 = score(b2);
  // The better new form has to beat the worse present constant by at least two points, which stops
  // rewrites with little gain.
  if (std::max(sa1, sb2) < std::min(sa, sb) + 2) return 0;
  // The inner form has to lead by more than two points; otherwise only the outer one is
  // considered. The change must also exceed a fifth of the larger magnitude plus 0.2, so a form
  // that reproduces the present constant yields 0.
  if (sa1 > sb2 + 2) return std::fabs(a1 - a) > 0.2 * std::max(std::fabs(a1), std::fabs(a)) + 0.2 ? 1 : 0;
  return std::fabs(b2 - b) > 0.2 * std::max(std::fabs(b2), std::fabs(b)) + 0.2 ? 2 : 0;
}

// Turns c * (y * F) into y * (c * F) for a power F, which creates the outer-constant shape that
// nlcoefadjust matches. The value of the expression does not change.
int nlcoefprep(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  if (dag->typecount[NLDAG_POW] == 0 || dag->typecount[NLDAG_MULTIPLY] == 0) return 0;
  int32_t m = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    nldagnode *n = dag->nodes[dag->order[i]];
    if (n->type == NLDAG_MULTIPLY) m = std::max(m, n->nchildren);
  }
  // Room for the existing nodes and for two new ones, the scaled power and the new product, per
  // POW node.
  double size = 2.0 * dag->typecount[NLDAG_POW] + dag->nodecount;
  if (nldagtoobig(std::max(size, static_cast<double>(m)))) return 0;
  nlpassorder order(env);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  nlpassvec<int32_t> factors{envallocator<int32_t>(env)};
  try {
    // The loop walks this copy, so nodes added on the way are not examined themselves.
    ord.assign(dag->order, dag->order + dag->ordercount);
    factors.reserve(static_cast<size_t>(m) + 1);
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  if (!order.reserve(static_cast<size_t>(size))) return 10001;
  int64_t count = 0;
  int rc = 0;
  double units = 3.0 * static_cast<double>(ord.size());
  for (int32_t n : ord) {
    order.push(n);
    nldagnode *nd = dag->nodes[n];
    // A MULTIPLY with one child is that child times the node's value, here c times a product.
    if (nd->type != NLDAG_MULTIPLY || nd->nchildren != 1) continue;
    nldagnode *wn = nlpassnary(dag, nd->children[0], NLDAG_MULTIPLY);
    if (wn == nullptr) continue;
    double c = nd->value;
    factors.clear();
    int32_t accepted = -1;
    int32_t j = 0;
    for (; j < wn->nchildren; ++j) {
      units += 4;
      int32_t fr = wn->children[j];
      nldagnode *fn = nlpassnode(dag, fr);
      if (accepted < 0 && fn != nullptr && (fn->type == NLDAG_POW || fn->type == NLDAG_SIGNPOW)) {
        double l = 1.0;
        int32_t z = fn->children[0];
        if (nldagnode *ln = nlpassscaled(dag, z)) {
          l = ln->value;
          z = ln->children[0];
        }
        double a1, b2;
        nlcoefalt(dag, &a1, &b2, fr, l, c);
        double lz = nldaglb(w, dag, z), uz = nldagub(w, dag, z);
        double p = fn->value;
        // The move is made only if nlcoefchoose would change the constants and the rescaled power
        // stays moderate on the bounds of z. With c = 160000, p = 4 and a1 = 20, z in [0, 3] gives
        // 60^4, about 1.3e7, and passes; z in [0, 10] gives 1.6e9 and is refused.
        if (finite(a1) && finite(b2) && nlcoefchoose(wc, l, c, a1, b2) != 0 && std::fabs(lz) < 1e30 &&
            std::fabs(uz) < 1e30 &&
            std::max(std::pow(std::fabs(lz) * a1, p), std::pow(std::fabs(uz) * a1, p)) < 1e8) {
          accepted = fr;
          break;
        }
      }
      factors.push_back(fr);
    }
    if (accepted < 0) continue;
    // The remaining factors follow unchanged.
    for (int32_t k = j + 1; k < wn->nchildren; ++k) factors.push_back(wn->children[k]);
    ++count;
    units += 7;
    nldaghashfree(env, dag);
    int32_t scaled = -1, prod = -1;
    if ((rc = nldagscale(env, w, dag, accepted, &scaled, wc, c)) != 0) break;
    order.push(scaled);
    // The scaled power goes last, so the factor order of the product can change.
    factors.push_back(scaled);
    if ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, factors.data(),
                           static_cast<int32_t>(factors.size()), &prod, wc)) != 0)
      break;
    order.push(prod);
    if ((rc = nldagreplace(env, dag, dag->nodes[n], prod, wc)) != 0) break;
  }
  nldagwork(wc, units);
  // Pushes are not checked one by one; a failure among them surfaces here as 10001.
  if (rc == 0 && !order.ok()) rc = 10001;
  if (rc == 0) rc = nldagfinishpass(env, dag, order.data(), order.size(), count, "coefs adjusted prep", wc);
  *changes += count;
  return rc;
}

int nlcoefadjust(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  const int32_t *tc = dag->typecount;
  if (tc[NLDAG_POW] + tc[NLDAG_EXP] + tc[NLDAG_EXPA] + tc[NLDAG_LOG] + tc[NLDAG_LOGA] == 0) return 0;
  double s = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    nldagnode *n = dag->nodes[dag->order[i]];
    int t = n->type;
    // A rewrite adds three nodes, and a function node can be rewritten once for each parent that
    // carries an outer constant.
    if (t == NLDAG_POW || t == NLDAG_EXP || t == NLDAG_EXPA || t == NLDAG_LOG || t == NLDAG_LOGA)
      s += 3.0 * n->nparents + 2;
  }
  if (nldagtoobig(dag->nodecount + s)) return 0;
  nlpassorder order(env);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  nlpassvec<char> visited{envallocator<char>(env)};
  try {
    ord.assign(dag->order, dag->order + dag->ordercount);
    visited.assign(static_cast<size_t>(dag->nodecount), 0);
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  if (!order.reserve(static_cast<size_t>(dag->nodecount + s))) return 10001;
  int64_t count = 0;
  int rc = 0;
  double units = 0;
  // Children stand before parents in the order, so walking backwards meets an outer constant node
  // before the F below it, and the pair is handled as a whole.
  for (size_t pos = ord.size(); pos-- > 0;) {
    int32_t n = ord[pos];
    // Pushed before any test, so that old nodes stay in the new order whether they are rewritten
    // or not.
    order.push(n);
    units += 5;
    if (visited[n]) continue;
    visited[n] = 1;
    nldagnode *nd = dag->nodes[n];
    // A negative child is a column. Then there is either no F under the constant, or an F without
    // an inner constant.
    if (nd->nchildren != 1 || nd->children[0] < 0) continue;
    // Identify F, the outer constant b (and whether there is an outer node), the inner node,
    // the inner constant a and the argument z.
    int32_t f = -1;
    double b;
    bool outer = true;
    if (nd->type == NLDAG_MULTIPLY || nd->type == NLDAG_PLUS) {
      f = nd->children[0];
      b = nd->value;
    } else {
      f = n;
      outer = false;
      b = 0;
    }
    nldagnode *fn = nlpassnode(dag, f);
    if (fn == nullptr || fn->nchildren != 1) continue;
    int ft = fn->type;
    bool ispow = ft == NLDAG_POW || ft == NLDAG_SIGNPOW;
    bool isexp = ft == NLDAG_EXP || ft == NLDAG_EXPA;
    bool islog = ft == NLDAG_LOG || ft == NLDAG_LOGA;
    if (outer) {
      // A factor merges only with powers and exponentials, a shift only with logarithms; other
      // pairs have no form in nlcoefalt.
      if (nd->type == NLDAG_MULTIPLY && !(ispow || isexp)) continue;
      if (nd->type == NLDAG_PLUS && !islog) continue;
    } else {
      if (!(ispow || isexp || islog)) continue;
      // Without an outer node, b is the neutral constant: 0 for a shift, 1 for a factor.
      b = islog ? 0.0 : 1.0;
    }
    // A zero factor is folding's business; its moved forms would change the domain.
    if (!islog && b == 0) continue;
    int32_t inner = -1;
    int32_t z = fn->children[0];
    double a = isexp ? 0.0 : 1.0;
    nldagnode *in = isexp ? nlpassshifted(dag, z) : nlpassscaled(dag, z);
    if (in != nullptr) {
      inner = z;
      a = in->value;
      z = in->children[0];
    } else if (!outer) {
      // With neither an outer nor an inner constant there is nothing to move.
      continue;
    }
    // An inner factor of 0 has no usable logarithm and no sign to keep.
    if (!isexp && a == 0) continue;
    double a1, b2;
    nlcoefalt(dag, &a1, &b2, f, a, b);
    int choice = nlcoefchoose(wc, a, b, a1, b2);
    if (choice == 0) continue;
    double na, nb;
    // The side that gives up its constant keeps only the sign, as nlcoefalt worked with
    // magnitudes. -160000 * z^4 becomes -1 * (20z)^4, and 0.0001 * (-100z)^2 becomes 1 * (-1 *
    // z)^2.
    if (choice == 1) {
      na = a1;
      nb = islog ? 0.0 : (b < 0 ? -1.0 : 1.0);
    } else {
      nb = b2;
      na = isexp ? 0.0 : (a < 0 ? -1.0 : 1.0);
    }
    // As score() rates 0 highly, a factor that underflowed to 0 could be chosen; it is stopped
    // here, since it would wipe out the term.
    if (!finite(na) || !finite(nb) || (!isexp && na == 0) || (!islog && nb == 0)) continue;
    ++count;
    units += 9;
    nldaghashfree(env, dag);
    int32_t ir = -1, fr = -1, orr = -1;
    int fvalued = (ft == NLDAG_POW || ft == NLDAG_SIGNPOW || ft == NLDAG_EXPA || ft == NLDAG_LOGA) ? 1 : 0;
    double fval = fn->value;
    // The chain is built from the inside out as new nodes. F is not edited in place because other
    // parents may still use it with its old constants.
    if ((rc = nldagaddunary(env, w, dag, isexp ? NLDAG_PLUS : NLDAG_MULTIPLY, '=', -1, na, z, 1, 0, &ir, wc)) != 0)
      break;
    if ((rc = nldagaddunary(env, w, dag, ft, '=', -1, fval, ir, fvalued, 0, &fr, wc)) != 0) break;
    if ((rc = nldagaddunary(env, w, dag, islog ? NLDAG_PLUS : NLDAG_MULTIPLY, '=', -1, nb, fr, 1, 0, &orr, wc)) != 0)
      break;
    // Outer node first, because the list is reversed at the end; there the inner node precedes F
    // and F precedes the outer node.
    order.push(orr);
    order.push(fr);
    order.push(ir);
    // Both the parents and the owner columns have to move, or some users would stay on the old
    // node n.
    if ((rc = nldagmoveparents(env, dag, n, orr, wc)) != 0) break;
    if ((rc = nldagmoveowners(env, dag, dag->nodes[n], orr, wc)) != 0) break;
    // Keeps the old F from being rewritten on its own later in the walk. The array covers only
    // node numbers that existed at the start, hence the size test.
    if (f < static_cast<int32_t>(visited.size())) visited[f] = 1;
    int32_t old = inner >= 0 ? inner : f;
    if (old < static_cast<int32_t>(visited.size())) visited[old] = 1;
  }
  if (rc == 0 && !order.ok()) rc = 10001;
  if (rc == 0) {
    // The walk collected parents first; reversing restores the children-first order before it is
    // handed to nldagfinishpass.
    std::reverse(order.list.begin(), order.list.end());
    units += static_cast<double>(order.size());
  }
  nldagwork(wc, units);
  if (rc == 0) rc = nldagfinishpass(env, dag, order.data(), order.size(), count, "coefs adjusted", wc);
  *changes += count;
  return rc;
}

}  // namespace zelvon
