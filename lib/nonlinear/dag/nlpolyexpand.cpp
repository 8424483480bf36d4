// Polynomial expansion: a power of a base multiplied into a sum of powers of the same base inside
// a product, x^a (c1 x^e1 + c2 x^e2 + k) ... -> (c1 x^(e1+a) + c2 x^(e2+a) + k x^a) ....
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "nonlinear/dag/nlpasskit.h"
#include "nonlinear/dag/nlsimplify.h"

namespace zelvon {

// Merges, in each n-ary product, at most one integral power of a base into one sibling sum in
// powers of that base. nltermpower gives the shared reading of a term as coef base^exponent:
// commonbase uses it to accept a sum, nlpolyterms to list coefficients and exponents, and
// nlpolybuild turns that list, exponents shifted, into a new sum. nlexpandpoly puts the new sum in
// the old one's slot and lets nldagdelchild close the factor's slot. Created nodes enter the order
// list ahead of the product that uses them, and nldagfinishpass receives that list after the walk.
void nltermpower(nldag *dag, int32_t t, int32_t *base, double *exponent, double *coef) {
  *base = t;
  *exponent = 1;
  *coef = 1;
  nldagnode *p = nlpassnodeof(dag, t, NLDAG_POW);
  if (p == nullptr) return;
  double e = p->value;
  *base = p->children[0];
  *exponent = e;
  nldagnode *m = nlpassscaled(dag, p->children[0]);
  if (m == nullptr) return;
  double c = m->value;
  // A scaled base gives its constant to coef: (2 y)^3 reads as base y, exponent 3, coef 8. When
  // neither branch applies, as in (-2 y)^0.5, the scaled node itself stays the base with coef 1.
  if (nlpassintegral(e)) {
    *coef = std::pow(c, static_cast<double>(static_cast<int64_t>(std::floor(e + 0.5))));
    *base = m->children[0];
  } else if (e > 0 && c > 0) {
    // (c w)^e = c^e w^e needs c > 0 for a fractional e.
    *coef = std::pow(c, e);
    *base = m->children[0];
  }
}

namespace {

// Appends at *n instead of restarting, so nlpolyterms can put a constant in front. A term 3 (2
// x)^2 yields coefficient 3 * 4 = 12 and exponent 2.
void sumterms(nldag *dag, nldagnode *s, int32_t *n, double *coefs, double *exps, workctr *wc) {
  for (int32_t j = 0; j < s->nchildren; ++j) {
    int32_t t = s->children[j];
    double m = 1;
    if (nldagnode *mm = nlpassscaled(dag, t)) {
      m = mm->value;
      t = mm->children[0];
    }
    int32_t b;
    double e, f;
    nltermpower(dag, t, &b, &e, &f);
    coefs[*n] = m * f;
    exps[*n] = e;
    ++*n;
  }
  nldagwork(wc, 3.0 * s->nchildren);
}

// Common base of the terms of an n-ary sum (after splitting off coefficients), or -1 - 0 when
// the terms differ (found = false).
bool commonbase(nldag *dag, nldagnode *s, int32_t *base, double *units) {
  for (int32_t j = 0; j < s->nchildren; ++j) {
    int32_t t = s->children[j];
    if (nldagnode *mm = nlpassscaled(dag, t)) t = mm->children[0];
    int32_t b;
    double e, f;
    nltermpower(dag, t, &b, &e, &f);
    *units += 1;
    if (j == 0) {
      *base = b;
    } else if (b != *base) {
      return false;
    }
  }
  return true;
}

}  // namespace

// coefs and exps need room for one entry per term plus one for the constant. The one-child PLUS 2
// x^2 + 5 gives coefs (5, 2) and exps (0, 2).
void nlpolyterms(nldag *dag, int32_t s, int32_t *n, double *coefs, double *exps, workctr *wc) {
  nldagnode *sn = dag->nodes[s];
  *n = 0;
  if (sn->nchildren != 1) {
    sumterms(dag, sn, n, coefs, exps, wc);
    return;
  }
  // The constant k is listed as k x^0, so the later shift by a turns it into k x^a like the other
  // terms.
  coefs[0] = sn->value;
  exps[0] = 0;
  *n = 1;
  int32_t y = sn->children[0];
  if (y < 0) {
    coefs[1] = 1;
    exps[1] = 1;
    *n = 2;
    return;
  }
  nldagnode *yn = dag->nodes[y];
  if (yn->type == NLDAG_PLUS && yn->nchildren >= 2) {
    sumterms(dag, yn, n, coefs, exps, wc);
    return;
  }
  int32_t b;
  double e, f, c = 1;
  int32_t t = y;
  if (nldagnode *mm = nlpassscaled(dag, y)) {
    c = mm->value;
    t = mm->children[0];
  }
  nltermpower(dag, t, &b, &e, &f);
  coefs[1] = c * f;
  exps[1] = e;
  *n = 2;
}

// created must hold 2 n entries, a power and a scaled node per term; the sum itself goes only to
// *out. With shift 2, coefs (5, 2) and exps (0, 2) give 5 x^2 + 2 x^4.
int nlpolybuild(ZLVenv *env, prewmodel *w, nldag *dag, int32_t base, int32_t shift, int32_t n,
                const double *coefs, const double *exps, int32_t *out, int32_t *created,
                int32_t *ncreated, workctr *wc) {
  nlpassvec<int32_t> terms{envallocator<int32_t>(env)};
  try {
    terms.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  int rc = 0;
  for (int32_t i = 0; i < n; ++i) {
    double e = exps[i] + shift;
    int32_t node = base;
    bool pow = std::fabs(e - 1) > 1e-10;
    if (pow) {
      if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, e, base, 1, 0, &node, wc)) != 0) return rc;
      created[(*ncreated)++] = node;
    }
    if (std::fabs(coefs[i] - 1) > 1e-10 || !pow) {
      if ((rc = nldagscale(env, w, dag, node, &node, wc, coefs[i])) != 0) return rc;
      created[(*ncreated)++] = node;
    }
    terms.push_back(node);
  }
  nldagwork(wc, 3.0 * n);
  return nldagaddnode(env, dag, NLDAG_PLUS, '=', -1, terms.data(), n, out, wc);
}

// Slot j must already be unlinked from its child, whose parent list is not touched here. The last
// child fills the gap, so the order of the children changes.
void nldagdelchild(nldag *dag, int32_t node, int32_t j, workctr *wc) {
  nldagnode *p = dag->nodes[node];
  int32_t last = p->nchildren - 1;
  if (j != last) {
    int32_t c = p->children[last];
    p->children[j] = c;
    // parentpos tells a child node which slot of its parent holds it, so the moved link must learn
    // its new slot j.
    if (c >= 0) {
      int32_t k = p->childpos[last];
      p->childpos[j] = k;
      dag->nodes[c]->parentpos[k] = j;
    }
    nldagwork(wc, 7);
  }
  p->nchildren = last;
}

namespace {

// One child of a product. Entries for sums hold the common base of their terms and leave expo at
// 0, which is not read.
struct factor {
  int32_t pos;
  int32_t base;
  double expo;
};

}  // namespace

int nlexpandpoly(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  int32_t mmax = 0, lmax = 0;
  double units = 0;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    nldagnode *n = dag->nodes[dag->order[i]];
    units += 2;
    if (n->nchildren < 2) continue;
    if (n->type == NLDAG_MULTIPLY) mmax = std::max(mmax, n->nchildren);
    if (n->type == NLDAG_PLUS) lmax = std::max(lmax, n->nchildren);
  }
  if (mmax <= 1) {
    nldagwork(wc, units);
    return 0;
  }
  int32_t e = std::max(mmax, lmax);
  double v = 2.0 * (dag->typecount[NLDAG_PLUS] + dag->typecount[NLDAG_MULTIPLY]) + dag->nodecount;
  if (nldagtoobig(std::max(v, e + 1.0))) return 0;
  nlpassorder order(env);
  nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
  nlpassvec<factor> plain{envallocator<factor>(env)}, polys{envallocator<factor>(env)};
  nlpassvec<double> coefs{envallocator<double>(env)}, exps{envallocator<double>(env)};
  nlpassvec<int32_t> created{envallocator<int32_t>(env)};
  try {
    ord.assign(dag->order, dag->order + dag->ordercount);
    plain.reserve(static_cast<size_t>(mmax));
    polys.reserve(static_cast<size_t>(mmax));
    coefs.resize(static_cast<size_t>(e) + 1);
    exps.resize(static_cast<size_t>(e) + 1);
    created.resize(2 * (static_cast<size_t>(e) + 1));
  } catch (const std::bad_alloc &) {
    return 10001;
  }
  if (!order.reserve(static_cast<size_t>(v))) return 10001;
  int64_t count = 0;
  int rc = 0;
  for (int32_t pn : ord) {
    nldagnode *p = dag->nodes[pn];
    if (p->type != NLDAG_MULTIPLY || p->nchildren < 2) {
      order.push(pn);
      continue;
    }
    plain.clear();
    polys.clear();
    for (int32_t j = 0; j < p->nchildren; ++j) {
      units += 4;
      int32_t ch = p->children[j];
      nldagnode *cn = nlpassnode(dag, ch);
      if (cn != nullptr && cn->type == NLDAG_PLUS) {
        int32_t b = -1;
        bool ok = true;
        if (cn->nchildren == 1) {
          int32_t y = cn->children[0];
          nldagnode *yn = nlpassnode(dag, y);
          if (yn != nullptr && yn->type == NLDAG_PLUS) {
            ok = yn->nchildren >= 2 && commonbase(dag, yn, &b, &units);
          } else {
            int32_t t = y;
            if (nldagnode *mm = nlpassscaled(dag, y)) t = mm->children[0];
            double ee, ff;
            nltermpower(dag, t, &b, &ee, &ff);
          }
        } else {
          ok = commonbase(dag, cn, &b, &units);
        }
        if (ok) {
          polys.push_back({j, b, 0});
          continue;
        }
      }
      if (cn != nullptr && cn->type == NLDAG_POW) {
        // The scale is not split off, as a factor has no place for a coefficient: (2 x)^2 keeps
        // the node 2 x as base and does not match a sum in x.
        plain.push_back({j, cn->children[0], cn->value});
      } else {
        // A sum with mixed bases also lands here as its own base, so x + y can match in (x + y)
        // ((x + y)^2 + 3).
        plain.push_back({j, ch, 1});
      }
    }
    // The first sum with a matching factor is taken; if that pair proves unsound below, no other
    // pair of this product is tried.
    const factor *pf = nullptr, *ff = nullptr;
    for (const factor &q : polys) {
      for (const factor &f : plain) {
        units += 1;
        if (f.base == q.base) {
          ff = &f;
          break;
        }
      }
      if (ff != nullptr) {
        pf = &q;
        break;
      }
    }
    if (pf == nullptr) {
      order.push(pn);
      continue;
    }
    int32_t n = 0;
    nlpolyterms(dag, p->children[pf->pos], &n, coefs.data(), exps.data(), wc);
    // Only an integral factor exponent moves exactly, and the base's powers must keep their
    // domain: with a base that may be zero, no negative exponent on either side.
    bool sound = nlpassintegral(ff->expo) && n <= e + 1;
    // The tolerance makes truncation hit the nearby integer: 2.99999999995 becomes 3 and
    // -1.99999999995 becomes -2.
    int32_t a = static_cast<int32_t>(std::trunc(ff->expo + (ff->expo >= 0 ? 1e-10 : -1e-10)));
    if (sound && !nlpassstrict(w, dag, ff->base)) {
      if (a < 0) sound = false;
      // For example, x^2 (x^-1 + 3) would become x + 3 x^2, which is defined at x = 0 where the
      // product was not.
      for (int32_t i = 0; i < n && sound; ++i)
        if (exps[i] < 0) sound = false;
    }
    if (!sound) {
      order.push(pn);
      continue;
    }
    int32_t ppos = pf->pos, fpos = ff->pos, base = ff->base;
    ++count;
    nldaghashfree(env, dag);
    int32_t q = -1, nc = 0;
    if ((rc = nlpolybuild(env, w, dag, base, a, n, coefs.data(), exps.data(), &q, created.data(), &nc, wc)) != 0)
      break;
    for (int32_t i = 0; i < nc; ++i) order.push(created[i]);
    order.push(q);
    p = dag->nodes[pn];
    nldagunlinkchild(dag, p, p->children[ppos], ppos, wc);
    nldagunlinkchild(dag, p, p->children[fpos], fpos, wc);
    // Set before the factor's slot is closed: when ppos is the last slot, nldagdelchild moves the
    // new sum into fpos with its back link.
    if ((rc = nldagsetchild(env, dag, pn, q, ppos)) != 0) break;
    nldagdelchild(dag, pn, fpos, wc);
    p = dag->nodes[pn];
    // A one-child MULTIPLY is read as value times child, so a product shrunk from two children to
    // one must carry the factor 1.
    if (p->nchildren == 1) p->value = 1;
    order.push(pn);
  }
  units += 4.0 * static_cast<double>(count);
  nldagwork(wc, units);
  // A failed push is silent, so an incomplete order list is caught here, before nldagfinishpass
  // would use it.
  if (rc == 0 && !order.ok()) rc = 10001;
  if (rc == 0) rc = nldagfinishpass(env, dag, order.data(), order.size(), count, "Poly expanded", wc);
  *changes += count;
  return rc;
}

}  // namespace zelvon
