// Trigonometric passes: a canonical sign for SIN and COS arguments (so that sin(-u) and sin(u)
// meet after duplicate merging), and a sin^2 u + b cos^2 u inside one sum reduced by the identity
// sin^2 + cos^2 = 1.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nonlinear/dag/nlpasskit.h"
#include "nonlinear/dag/nlsimplify.h"

namespace zelvon {

namespace {

// The argument's leading sign is negative: -c u, u - k, or a sum whose leading term (smallest
// child reference after splitting off a coefficient) has a negative coefficient.
bool negativeleading(nldag *dag, int32_t t, double *units) {
  nldagnode *tn = nlpassnode(dag, t);
  if (tn == nullptr) return false;
  // One-child nodes carry their constant in value, so -3 u and u - 2 both count as negative.
  if (tn->nchildren == 1 && (tn->type == NLDAG_MULTIPLY || tn->type == NLDAG_PLUS)) return tn->value < 0;
  if (tn->type != NLDAG_PLUS || tn->nchildren < 2) return false;
  int32_t best = 0;
  double bestc = 1;
  bool have = false;
  for (int32_t j = 0; j < tn->nchildren; ++j) {
    *units += 1;
    int32_t r = tn->children[j];
    double c = 1;
    // Splits c * r into its parts, so that terms are compared by the reference below the
    // coefficient; an unscaled term keeps c = 1.
    if (nldagnode *m = nlpassscaled(dag, r)) {
      c = m->value;
      r = m->children[0];
    }
    // The smallest reference decides, not the position in the child list; on a tie the first one
    // is kept. For -2 [4] + [7] the leading term is [4] with c = -2, so the answer is true; for 2
    // [4] - [7] it is false.
    if (!have || r < best) {
      best = r;
      bestc = c;
      have = true;
    }
  }
  return bestc < 0;
}

}  // namespace

// Cosine is even, so cos(t) just gets the argument -t. Sine is odd and also needs an outer factor
// -1, which takes over the users of the old node.
int nlstandsincos(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  int32_t ns = dag->typecount[NLDAG_SIN], nc = dag->typecount[NLDAG_COS];
  if (ns + nc == 0) return 0;
  // Room for the present nodes plus the new ones: two for a sine (the argument and the outer
  // factor), one for a cosine.
  double size = 2.0 * ns + nc + dag->nodecount;
  if (nldagtoobig(size)) return 0;
  nlpassorder order(env);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  try {
    // The loop runs over a copy of the order, so nodes added on the way are not visited.
    ord.assign(dag->order, dag->order + dag->ordercount);
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  if (!order.reserve(static_cast<size_t>(size))) return 10001;
  int64_t count = 0;
  int rc = 0;
  double units = 3.0 * static_cast<double>(ord.size());
  for (int32_t n : ord) {
    nldagnode *nd = dag->nodes[n];
    bool trig = nd->type == NLDAG_SIN || nd->type == NLDAG_COS;
    // A column as argument has no sign to move and is left alone.
    if (!trig || nd->children[0] < 0 || !negativeleading(dag, nd->children[0], &units)) {
      order.push(n);
      continue;
    }
    ++count;
    units += 4;
    nldaghashfree(env, dag);
    int32_t t = nd->children[0];
    int32_t a = -1;
    if ((rc = nldagscale(env, w, dag, t, &a, wc, -1.0)) != 0) break;
    nldagnode *an = dag->nodes[a];
    // Negation mirrors the interval: t in [-3, 1] gives -t in [-1, 3].
    an->lb = -nldagub(w, dag, t);
    an->ub = -nldaglb(w, dag, t);
    // The node pointer is fetched again after a call that can add a node, here and further down.
    nd = dag->nodes[n];
    nldagunlinkchild(dag, nd, t, 0, wc);
    if ((rc = nldagsetchild(env, dag, n, a, 0)) != 0) break;
    // Children come first in the new order: the argument a, then n, and for a sine the factor b
    // after n.
    order.push(a);
    order.push(n);
    if (dag->nodes[n]->type == NLDAG_COS) continue;
    // sin(t) = -sin(-t): the old parents and owners move to B = -1 x N.
    int32_t b = -1;
    if ((rc = nldagscale(env, w, dag, n, &b, wc, -1.0)) != 0) break;
    nd = dag->nodes[n];
    nldagnode *bn = dag->nodes[b];
    // b now has the value that n had before, so it takes the old bounds and n gets their mirror
    // image. With old bounds [-0.2, 1], b keeps them and n becomes [-1, 0.2]. The copies in bn are
    // needed because nd->lb is overwritten first.
    bn->lb = nd->lb;
    bn->ub = nd->ub;
    nd->lb = -bn->ub;
    nd->ub = -bn->lb;
    // B is N's newest parent: bring its entry to the front, so the move keeps it.
    nldagswapparents(dag, nd, 0, nd->nparents - 1, wc);
    if ((rc = nldagmoveparents(env, dag, n, b, wc)) != 0) break;
    if ((rc = nldagmoveowners(env, dag, dag->nodes[n], b, wc)) != 0) break;
    order.push(b);
  }
  nldagwork(wc, units);
  // The result of each push is not checked in the loop; a failed one shows up here through ok().
  if (rc == 0 && !order.ok()) rc = 10001;
  if (rc == 0) rc = nldagfinishpass(env, dag, order.data(), order.size(), count, "COS/SIN standardized", wc);
  *changes += count;
  return rc;
}

namespace {

// One squared term of a sum: its position among the children, the reference of the sine's or
// cosine's argument, and its coefficient.
struct sqterm {
  int32_t pos;
  int32_t arg;
  double coef;
};

}  // namespace

// Finds one sine and one cosine square with the same argument in a sum and rewrites a sin^2 + b
// cos^2 as d + na sin^2 + nb cos^2, where na or nb is zero. At most one pair per sum is handled in
// a run, since the rebuilt sum is not visited again.
int nlsin2cos2(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  const int32_t *tc = dag->typecount;
  if (tc[NLDAG_SIN] == 0 || tc[NLDAG_COS] == 0 || tc[NLDAG_PLUS] == 0 ||
      (tc[NLDAG_MULTIPLY] == 0 && tc[NLDAG_POW] == 0))
    return 0;
  int32_t m = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    nldagnode *n = dag->nodes[dag->order[i]];
    // The widest sum sets the capacity of the three scratch lists, as each of them takes at most
    // one entry per child.
    if (n->type == NLDAG_PLUS && n->nchildren >= 2) m = std::max(m, n->nchildren);
  }
  double size = tc[NLDAG_SIN] + tc[NLDAG_COS] + dag->nodecount + 2.0 * std::max(tc[NLDAG_SIN], tc[NLDAG_COS]);
  if (nldagtoobig(std::max(size, static_cast<double>(m)))) return 0;
  nlpassorder order(env);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  nlpassvec<sqterm> sins{envallocator<sqterm>(env)}, coss{envallocator<sqterm>(env)};
  nlpassvec<int32_t> kids{envallocator<int32_t>(env)};
  try {
    ord.assign(dag->order, dag->order + dag->ordercount);
    sins.reserve(static_cast<size_t>(m));
    coss.reserve(static_cast<size_t>(m));
    kids.reserve(static_cast<size_t>(m));
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  if (!order.reserve(static_cast<size_t>(size))) return 10001;
  int64_t count = 0;
  int rc = 0;
  double units = 2.0 * static_cast<double>(ord.size());
  for (int32_t n : ord) {
    order.push(n);
    nldagnode *nd = dag->nodes[n];
    if (nd->type != NLDAG_PLUS || nd->nchildren < 2) continue;
    sins.clear();
    coss.clear();
    for (int32_t j = 0; j < nd->nchildren; ++j) {
      units += 1;
      int32_t t = nd->children[j];
      double c = 1;
      if (nldagnode *mm = nlpassscaled(dag, t)) {
        c = mm->value;
        t = mm->children[0];
      }
      nldagnode *tn = nlpassnode(dag, t);
      if (tn == nullptr) continue;
      int32_t s = -1;
      // A square appears either as a product of the same reference twice or as a power with
      // exponent 2; other terms leave s at -1 and are skipped.
      if (tn->type == NLDAG_MULTIPLY && tn->nchildren == 2 && tn->children[0] == tn->children[1]) {
        s = tn->children[0];
      } else if (tn->type == NLDAG_POW && std::fabs(tn->value - 2) < 1e-10) {
        s = tn->children[0];
      }
      nldagnode *sn = nlpassnode(dag, s);
      if (sn == nullptr) continue;
      if (sn->type == NLDAG_COS) {
        coss.push_back({j, sn->children[0], c});
        units += 3;
      } else if (sn->type == NLDAG_SIN) {
        sins.push_back({j, sn->children[0], c});
        units += 3;
      }
    }
    // Caps the pair search below 1000 comparisons; a sum with more candidates is left unchanged.
    if (sins.empty() || sins.size() * coss.size() >= 1000) continue;
    const sqterm *ps = nullptr, *pc = nullptr;
    for (const sqterm &s : sins) {
      for (const sqterm &c : coss) {
        units += 4;
        // The arguments must be the same reference, not just equal expressions, and terms with a
        // vanishing coefficient do not count.
        if (c.arg == s.arg && std::fabs(s.coef) > 1e-13 && std::fabs(c.coef) > 1e-13) {
          ps = &s;
          pc = &c;
          break;
        }
      }
      if (ps != nullptr) break;
    }
    if (ps == nullptr) continue;
    // With equal signs d is the coefficient nearer to zero: a = 5, b = 3 gives 3 + 2 sin^2, and a
    // = -5, b = -3 gives -3 - 2 sin^2. With mixed signs d is the positive one: a = -2, b = 3 gives
    // 3 - 5 sin^2, and a = 2, b = -3 gives 2 - 5 cos^2.
    double a = ps->coef, b = pc->coef, d, na, nb;
    if (a > 0 && b > 0) {
      d = std::min(a, b);
      na = a - d;
      nb = b - d;
    } else if (a < 0 && b < 0) {
      d = std::max(a, b);
      na = a - d;
      nb = b - d;
    } else if (a < 0) {
      d = b;
      na = a - b;
      nb = 0;
    } else {
      d = a;
      na = 0;
      nb = b - a;
    }
    int32_t spos = ps->pos, cpos = pc->pos, arg = ps->arg;
    // When both squares cancel, the argument leaves the sum: only where it is defined
    // everywhere, else the sum would gain points where the argument is undefined.
    if (std::fabs(na) <= 1e-13 && std::fabs(nb) <= 1e-13 && !nlpasstotal(dag, arg)) continue;
    ++count;
    units += 4;
    nldaghashfree(env, dag);
    kids.clear();
    int32_t nk = dag->nodes[n]->nchildren;
    for (int32_t j = 0; j < nk && rc == 0; ++j) {
      units += 4;
      // The child is read through dag->nodes in each round, since nldagscale can add nodes between
      // rounds.
      int32_t ch = dag->nodes[n]->children[j];
      if (j != spos && j != cpos) {
        kids.push_back(ch);
        continue;
      }
      double nc = j == spos ? na : nb;
      if (std::fabs(nc) <= 1e-13) continue;
      int32_t t = ch;
      // nc is the full new coefficient, not a factor on the old one, so the old scaling is
      // stripped before the square is scaled again.
      if (nldagnode *mm = nlpassscaled(dag, t)) t = mm->children[0];
      int32_t sc = -1;
      if ((rc = nldagscale(env, w, dag, t, &sc, wc, nc)) != 0) break;
      order.push(sc);
      kids.push_back(sc);
    }
    if (rc != 0) break;
    int32_t r = -1;
    // The sum held just the two squares and both cancelled, so the value is the constant d. It is
    // expressed as d * arg^0: 4 sin^2 + 4 cos^2 becomes 4 arg^0, and the factor is omitted when d
    // is 1.
    if (kids.empty()) {
      if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, 0.0, arg, 1, 0, &r, wc)) != 0) break;
      if (std::fabs(d - 1) > 1e-10) {
        order.push(r);
        int32_t rs = -1;
        if ((rc = nldagscale(env, w, dag, r, &rs, wc, d)) != 0) break;
        r = rs;
      }
    } else {
      // A single remaining term needs no sum of its own. 5 sin^2 + 3 cos^2 + z becomes (2 sin^2 +
      // z) + 3, with the constant in a one-child sum on top.
      int32_t rest = kids[0];
      if (kids.size() > 1) {
        if ((rc = nldagaddnode(env, dag, NLDAG_PLUS, '=', -1, kids.data(), static_cast<int32_t>(kids.size()),
                               &rest, wc)) != 0)
          break;
        order.push(rest);
      }
      if ((rc = nldagaddunary(env, w, dag, NLDAG_PLUS, '=', -1, d, rest, 1, 0, &r, wc)) != 0) break;
    }
    order.push(r);
    if ((rc = nldagreplace(env, dag, dag->nodes[n], r, wc)) != 0) break;
  }
  nldagwork(wc, units);
  if (rc == 0 && !order.ok()) rc = 10001;
  if (rc == 0) rc = nldagfinishpass(env, dag, order.data(), order.size(), count, "sin^2 + cos^2 found", wc);
  *changes += count;
  return rc;
}

}  // namespace zelvon
