// Manipulation of whole nonlinear equations of the expression DAG (a root together with its owner
// columns). A root reads y e s + c M for each owner (y, e). When y is fixed:
//   - M = f(x) with f invertible on x's interval gives x against f^-1((Y - s) / c) directly;
//   - M a product with a strictly signed factor, or a quotient with a strictly signed
//     denominator, and Y = s, leaves a sign condition on the other factors or the numerator;
// and a sum whose terms share a denominator factor (or a common factor) is multiplied (divided)
// by it. Each new constraint is a root owned by the DAG's zero column: 0 e' expression.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "nonlinear/dag/nlexprcurv.h"
#include "nonlinear/dag/nlpasskit.h"
#include "nonlinear/dag/nlsimplify.h"
#include "nonlinear/expr/nlfunc.h"

namespace zelvon {

namespace {

constexpr double PI = 3.14159265358979323846;

enum ownerstatus : int {
  ST_NONE = 0,
  ST_TARGET = 2,
  ST_INVERTED = 3,
  ST_COMMONDEN = 4,
  ST_COMMONFAC = 5,
  ST_QUOTZERO = 6,
  ST_PRODZERO = 7,
};

char flipsense(char s) { return s == '<' ? '>' : (s == '>' ? '<' : s); }

bool fixedcol(const prewmodel *w, int32_t col, double *val) {
  if (w->ub[col] - w->lb[col] > 1e-10) return false;
  *val = 0.5 * (w->lb[col] + w->ub[col]);
  return true;
}

// Direction of f on [l, u], where f is known to be one-to-one: the sign of f' at the inverse
// when it lies inside, else at the midpoint; 0 when it cannot be told (a stationary point).
int monotonicity(int32_t gctype, double l, double u, double m, double v, double p) {
  double at = (v >= l && v <= u) ? v : m;
  double d = nlfuncderiv(gctype, 0, nullptr, at, p);
  if (!(std::fabs(d) > 0) || !std::isfinite(d)) return 0;
  return d > 0 ? 1 : -1;
}

struct manip {
  ZLVenv *env;
  prewmodel *w;
  nldag *dag;
  workctr *wc;
  nlpassorder order;
  int64_t count = 0;
  double units = 0;
  nlpassvec<int> status;
  nlpassvec<double> value;
  nlpassvec<char> sense;  // sense of the new constraint 0 e' x - v of an inverted owner
  // Factor counting over the terms of a sum: per-term marks and their list, counts per slot
  // (node n at n, column j at offset + j) and the slots in order of first appearance.
  int32_t offset = 0;
  nlpassvec<uint8_t> marks;
  nlpassvec<int32_t> termlist;
  nlpassvec<int32_t> counts;
  nlpassvec<int32_t> seen;
  int32_t factor = -1;  // chosen factor of the sum (a node or a column reference)
  double kexp = 1;      // its smallest exponent
  int mode = 0;         // ST_COMMONDEN or ST_COMMONFAC

  manip(ZLVenv *e, prewmodel *wm, workctr *c)
      : env(e), w(wm), dag(nlpassdag(wm)), wc(c), order(e), status(envallocator<int>(e)),
        value(envallocator<double>(e)), sense(envallocator<char>(e)), marks(envallocator<uint8_t>(e)),
        termlist(envallocator<int32_t>(e)), counts(envallocator<int32_t>(e)), seen(envallocator<int32_t>(e)) {}

  int32_t slotref(int32_t slot) const { return slot < offset ? slot : nldagvarref(slot - offset); }
  int32_t refslot(int32_t ref) const { return ref >= 0 ? ref : offset + nldagrefcol(ref); }

  // Marks the factors of term X in the mode's sense (collect) and lists their slots in
  // termlist[0 .. ntl). False when a factor lies beyond the slots (a node made after the set-up).
  int32_t ntl = 0;
  bool termfactors(int32_t X, int md) {
    ntl = 0;
    bool ok = true;
    int32_t found = -1;
    double ex = 1;
    auto inrange = [&](int32_t r) { return r < 0 || r < offset; };
    auto scanref = [&](int32_t r) {
      // The scan visits r, its children and, below a power, the children of its base.
      nldagnode *rn = nlpassnode(dag, r);
      if (!inrange(r)) {
        ok = false;
        return;
      }
      if (rn != nullptr) {
        for (int32_t j = 0; j < rn->nchildren; ++j) {
          int32_t c = rn->children[j];
          if (!inrange(c)) ok = false;
          if (nldagnode *cn = nlpassnode(dag, c))
            for (int32_t i = 0; i < cn->nchildren; ++i) ok = ok && inrange(cn->children[i]);
        }
      }
      if (ok) nlfactorscan(w, dag, r, marks.data(), termlist.data(), &ntl, 1, &found, &ex, offset, wc);
    };
    auto mark = [&](int32_t r) {
      if (!inrange(r)) {
        ok = false;
        return;
      }
      int32_t k = refslot(r);
      if (marks[k] == 0) {
        marks[k] = 1;
        termlist[ntl++] = k;
      }
    };
    nldagnode *xn = nlpassnode(dag, X);
    if (xn != nullptr && inrange(X)) {
      if (md == ST_COMMONDEN) {
        if (xn->type == NLDAG_POW && xn->value < 0 && nlpassintegral(xn->value)) {
          // The factors of X^-p: the base, or the children of a product base.
          nldagnode *b = nlpassnary(dag, xn->children[0], NLDAG_MULTIPLY);
          if (b != nullptr) {
            for (int32_t j = 0; j < b->nchildren; ++j) mark(b->children[j]);
          } else {
            mark(xn->children[0]);
          }
        } else if (xn->type == NLDAG_DIVIDE) {
          int32_t d = -1;
          double c = 1;
          nldagsplitcoef(dag, xn->children[1], &d, &c, 0);
          scanref(d);
        }
      } else {
        if ((xn->type == NLDAG_MULTIPLY && xn->nchildren >= 2) ||
            (xn->type == NLDAG_POW && xn->value > 0 && nlpassintegral(xn->value))) {
          scanref(X);
        } else if (xn->type == NLDAG_DIVIDE) {
          scanref(xn->children[0]);
        }
      }
    } else if (xn != nullptr) {
      ok = false;
    }
    units += 4.0 * ntl;
    return ok;
  }

  void clearterm() {
    for (int32_t i = 0; i < ntl; ++i) marks[termlist[i]] = 0;
    ntl = 0;
  }

  // The exponent of factor f in term X (10 when X does not have it).
  double termexponent(int32_t X, int32_t f, int md) {
    bool ok = termfactors(X, md);
    bool has = ok && marks[refslot(f)] != 0;
    clearterm();
    if (!has) return 10;
    nldagnode *xn = nlpassnode(dag, X);
    if (md == ST_COMMONDEN && xn != nullptr && xn->type == NLDAG_POW) return -xn->value;
    int32_t found = f;
    double ex = 1;
    int32_t r = X;
    if (xn != nullptr && xn->type == NLDAG_DIVIDE) {
      if (md == ST_COMMONDEN) {
        double c = 1;
        nldagsplitcoef(dag, xn->children[1], &r, &c, 0);
      } else {
        r = xn->children[0];
      }
    }
    int32_t dummy = 0;
    nlfactorscan(w, dag, r, marks.data(), termlist.data(), &dummy, -1, &found, &ex, offset, wc);
    return ex;
  }

  // Common denominator or common factor of the sum M (c = 1, constant s): sets mode, factor and
  // kexp; false when neither applies.
  bool commonfactor(nldagnode *mn, double s) {
    int b = 0, un = 0, nl = 0, np = 0, dv = 0, o = 0;
    for (int32_t j = 0; j < mn->nchildren; ++j) {
      units += 3;
      int32_t t = mn->children[j];
      if (nldagnode *m = nlpassscaled(dag, t)) t = m->children[0];
      if (t < 0) {
        bool bounded = nldaglb(w, dag, t) >= -1e8 && nldagub(w, dag, t) <= 1e8;
        (bounded ? b : un) += 1;
        continue;
      }
      nldagnode *tn = dag->nodes[t];
      if (tn->type == NLDAG_POW) {
        if (nlpassintegral(tn->value)) {
          (tn->value < 0 ? np : nl) += 1;
        } else {
          ++o;
        }
      } else if (tn->type == NLDAG_DIVIDE) {
        ++dv;
      } else if (tn->type == NLDAG_MULTIPLY && tn->nchildren >= 2) {
        ++nl;
      } else {
        ++o;
      }
    }
    int target;
    if (0.6 * (b + 1) + 3.0 * un + 2.0 * (nl + o) <= np + dv) {
      mode = ST_COMMONDEN;
      target = np + dv;
    } else if (1.5 * (b + un + (s != 0 ? 1 : 0)) + 2.0 * (o + np) <= nl + dv && nl + dv > 3) {
      mode = ST_COMMONFAC;
      target = nl + dv;
    } else {
      return false;
    }
    seen.clear();
    for (int32_t j = 0; j < mn->nchildren; ++j) {
      int32_t X = -1;
      double c = 1;
      nldagsplitcoef(dag, mn->children[j], &X, &c, 0);
      if (!termfactors(X, mode)) {
        clearterm();
        for (int32_t k : seen) counts[k] = 0;
        seen.clear();
        return false;
      }
      for (int32_t i = 0; i < ntl; ++i) {
        int32_t k = termlist[i];
        units += 2;
        if (counts[k] == 0) seen.push_back(k);
        ++counts[k];
      }
      clearterm();
    }
    bool have = false;
    for (int32_t k : seen) {
      units += 5;
      int32_t r = slotref(k);
      double lb = nldaglb(w, dag, r), ub = nldagub(w, dag, r);
      if (!have && (lb > 0 || ub < 0) && lb > -1e8 && ub < 1e8 && counts[k] == target) {
        factor = r;
        have = true;
      }
      counts[k] = 0;
    }
    seen.clear();
    if (!have) return false;
    kexp = 1e300;
    for (int32_t j = 0; j < mn->nchildren; ++j) {
      units += 2;
      int32_t X = -1;
      double c = 1;
      nldagsplitcoef(dag, mn->children[j], &X, &c, 0);
      if (X == factor && X < 0) {
        kexp = 1;
        break;
      }
      kexp = std::min(kexp, termexponent(X, factor, mode));
    }
    return true;
  }

  // Owners of a one-child function root: inversion where the function is one-to-one on the
  // argument's interval.
  void inversion(nldagnode *root, nldagnode *mn, double s, double c) {
    int32_t x = mn->children[0];
    double l = nldaglb(w, dag, x), u = nldagub(w, dag, x);
    double m = 0.5 * (l + u);
    double p = mn->value;
    int32_t gct = nldagtypetogc(mn->type);
    for (int32_t k = 0; k < root->nowners; ++k) {
      units += 6;
      double yv;
      status[k] = ST_NONE;
      if (!fixedcol(w, root->owners[k], &yv) || c == 0) continue;
      double t = (yv - s) / c;
      status[k] = ST_TARGET;
      bool inv;
      switch (mn->type) {
        case NLDAG_POW:
          if (nlpassintegral(p)) {
            bool odd = (static_cast<int64_t>(std::floor(p + 0.5)) % 2) != 0;
            inv = (odd || l >= 0 || u <= 0) && (p > 0 || l >= 1e-10 || u <= 1e-10);
          } else {
            inv = (p > 0 && l >= 0 && t >= 0) || (p < 0 && l >= 1e-10 && t >= 1e-10);
          }
          break;
        case NLDAG_SIN:
          inv = u - l <= PI && nlcosmono(l - PI / 2, u - PI / 2) != 0;
          break;
        case NLDAG_COS:
          inv = u - l <= PI && nlcosmono(l, u) != 0;
          break;
        case NLDAG_TAN:
          inv = !(u - l >= PI);
          break;
        default:
          inv = gct >= 0;
          break;
      }
      if (!inv || gct < 0) continue;
      double pv = (mn->type == NLDAG_SIN || mn->type == NLDAG_COS) ? 0.0 : p;
      double v = nlfuncinverse(gct, m, t, pv);
      if (v == NLF_UNDEF || !std::isfinite(v)) continue;
      // y <= s + c f(x) with y fixed bounds x from the side that the sign of c and the
      // direction of f on [l, u] give; an equation stays an equation.
      char e = root->ownersense[k];
      if (e != '=') {
        int mono = monotonicity(gct, l, u, m, v, pv);
        if (mono == 0) continue;
        if ((c < 0) != (mono < 0)) e = flipsense(e);
      }
      status[k] = ST_INVERTED;
      value[k] = v;
      sense[k] = e;
    }
  }

  // P = f^k (common denominator, k > 1), f (k <= 1), or f^-k (common factor), and Q = sum of
  // t P over the terms t of M, plus s P.
  int multiplied(int32_t mref, double s, int32_t *q, int32_t *pmul) {
    int rc = 0;
    if (mode == ST_COMMONDEN && kexp <= 1) {
      *pmul = factor;
    } else {
      double p = mode == ST_COMMONDEN ? kexp : -kexp;
      if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, p, factor, 1, 0, pmul, wc)) != 0) return rc;
      order.push(*pmul);
    }
    nlpassvec<int32_t> terms{envallocator<int32_t>(env)};
    int32_t nt = dag->nodes[mref]->nchildren;
    try {
      terms.reserve(static_cast<size_t>(nt) + 1);
    } catch (const std::bad_alloc &) {
      return 10001;
    }
    for (int32_t j = 0; j < nt; ++j) {
      units += 5;
      int32_t kids[2] = {dag->nodes[mref]->children[j], *pmul};
      int32_t tp = -1;
      if ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, kids, 2, &tp, wc)) != 0) return rc;
      order.push(tp);
      terms.push_back(tp);
    }
    if (std::fabs(s) > 1e-13) {
      int32_t sp = -1;
      if ((rc = nldagscale(env, w, dag, *pmul, &sp, wc, s)) != 0) return rc;
      order.push(sp);
      terms.push_back(sp);
    }
    if ((rc = nldagaddnode(env, dag, NLDAG_PLUS, '=', -1, terms.data(), static_cast<int32_t>(terms.size()), q, wc)) !=
        0)
      return rc;
    order.push(*q);
    return 0;
  }

  int rewrite(int32_t r, double s, double c, int32_t mref) {
    int rc = 0;
    int32_t z = -1;
    if ((rc = nldagzerocol(env, w, dag, &z)) != 0) return rc;
    int32_t nown = dag->nodes[r]->nowners;
    int32_t q = -1, pmul = -1;  // the multiplied sum and the multiplier, built once
    for (int32_t k = nown - 1; k >= 0; --k) {
      int st = status[k];
      if (st < ST_INVERTED) continue;
      nldagnode *root = dag->nodes[r];
      char e = root->ownersense[k];
      nldagnode *mn = dag->nodes[mref];
      int32_t out = -1;
      units += 3;
      if (st == ST_INVERTED) {
        if ((rc = nldagaddunary(env, w, dag, NLDAG_PLUS, sense[k], z, -value[k], mn->children[0], 1, 0, &out, wc)) != 0)
          return rc;
        order.push(out);
      } else if (st == ST_QUOTZERO) {
        char ns = c < 0 ? flipsense(e) : e;
        if (nldagub(w, dag, mn->children[1]) < 0) ns = flipsense(ns);
        if ((rc = nldagaddunary(env, w, dag, NLDAG_MULTIPLY, ns, z, 1.0, mn->children[0], 1, 0, &out, wc)) != 0)
          return rc;
        order.push(out);
      } else if (st == ST_PRODZERO) {
        char ns = c < 0 ? flipsense(e) : e;
        nlpassvec<int32_t> kids{envallocator<int32_t>(env)};
        try {
          for (int32_t j = 0; j < mn->nchildren; ++j) {
            units += 3;
            int32_t ch = mn->children[j];
            if (nldaglb(w, dag, ch) > 0) continue;
            if (nldagub(w, dag, ch) < 0) {
              ns = flipsense(ns);
              continue;
            }
            kids.push_back(ch);
          }
        } catch (const std::bad_alloc &) {
          return 10001;
        }
        if (kids.size() == 1) {
          rc = nldagaddunary(env, w, dag, NLDAG_MULTIPLY, ns, z, 1.0, kids[0], 1, 0, &out, wc);
        } else {
          rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, ns, z, kids.data(), static_cast<int32_t>(kids.size()), &out, wc);
        }
        if (rc != 0) return rc;
        order.push(out);
      } else if (st == ST_COMMONDEN || st == ST_COMMONFAC) {
        if (q < 0 && (rc = multiplied(mref, s, &q, &pmul)) != 0) return rc;
        int32_t yp = -1, ny = -1;
        int32_t kids[2] = {nldagvarref(dag->nodes[r]->owners[k]), pmul};
        if ((rc = nldagaddnode(env, dag, NLDAG_MULTIPLY, '=', -1, kids, 2, &yp, wc)) != 0) return rc;
        order.push(yp);
        if ((rc = nldagscale(env, w, dag, yp, &ny, wc, -1.0)) != 0) return rc;
        order.push(ny);
        char ns = e;
        if (nldagub(w, dag, factor) < 0 && (static_cast<int64_t>(std::floor(kexp + 0.5)) % 2) != 0) ns = flipsense(ns);
        int32_t pk[2] = {q, ny};
        if ((rc = nldagaddnode(env, dag, NLDAG_PLUS, ns, z, pk, 2, &out, wc)) != 0) return rc;
        order.push(out);
      } else {
        continue;
      }
      ++count;
      nldagdelowner(dag, r, k, wc);
    }
    return 0;
  }

  int run() {
    int rc = 0;
    nlpassvec<int32_t> ord{envallocator<int32_t>(env)};
    int32_t maxown = 0;
    try {
      ord.assign(dag->order, dag->order + dag->ordercount);
      for (int32_t i = 0; i < dag->rootcount; ++i) maxown = std::max(maxown, dag->nodes[dag->roots[i]]->nowners);
      status.assign(static_cast<size_t>(maxown) + 1, 0);
      value.assign(static_cast<size_t>(maxown) + 1, 0.0);
      sense.assign(static_cast<size_t>(maxown) + 1, '=');
      // Node slots up to the pass's size bound (which covers the nodes it creates), then columns.
      size_t slots = static_cast<size_t>(offset) + static_cast<size_t>(w->ncols) + 8;
      marks.assign(slots, 0);
      counts.assign(slots, 0);
      termlist.assign(slots, 0);
      seen.reserve(64);
      for (int32_t n : ord) order.push(n);
    } catch (const std::bad_alloc &) {
      return 10001;
    }
    if (!order.ok()) return 10001;
    units += 2.0 * static_cast<double>(ord.size());
    bool freed = false;
    int32_t nroots = dag->rootcount;
    for (int32_t i = 0; i < nroots && i < dag->rootcount; ++i) {
      int32_t r = dag->roots[i];
      nldagnode *root = dag->nodes[r];
      double s = 0, c = 1;
      int32_t mref = r;
      if (nldagnode *pn = nlpassshifted(dag, mref)) {
        s = pn->value;
        mref = pn->children[0];
        if (mref < 0) continue;
      }
      if (nldagnode *mm = nlpassscaled(dag, mref)) {
        c = mm->value;
        mref = mm->children[0];
        if (mref < 0) continue;
      }
      nldagnode *mn = dag->nodes[mref];
      if (root->nowners > static_cast<int32_t>(status.size())) continue;
      for (int32_t k = 0; k < root->nowners; ++k) status[k] = ST_NONE;
      bool any = false;
      if (mn->nchildren == 1 && mn->type != NLDAG_PLUS && mn->type != NLDAG_MULTIPLY) {
        inversion(root, mn, s, c);
        for (int32_t k = 0; k < root->nowners; ++k) any = any || status[k] == ST_INVERTED;
      } else if ((mn->type == NLDAG_MULTIPLY && mn->nchildren >= 2) || mn->type == NLDAG_DIVIDE) {
        bool signedf = false;
        bool allsigned = true;
        if (mn->type == NLDAG_DIVIDE) {
          signedf = nlpassstrict(w, dag, mn->children[1]);
        } else {
          for (int32_t j = 0; j < mn->nchildren; ++j) {
            units += 2;
            bool sg = nlpassstrict(w, dag, mn->children[j]);
            signedf = signedf || sg;
            allsigned = allsigned && sg;
          }
          // With every factor strictly signed there is nothing left to vanish.
          if (allsigned) signedf = false;
        }
        if (!signedf) continue;
        for (int32_t k = 0; k < root->nowners; ++k) {
          units += 3;
          double yv;
          if (fixedcol(w, root->owners[k], &yv) && std::fabs(yv - s) <= 1e-10) {
            status[k] = mn->type == NLDAG_DIVIDE ? ST_QUOTZERO : ST_PRODZERO;
            any = true;
          }
        }
      }
      else if (mn->type == NLDAG_PLUS && mn->nchildren >= 2 && std::fabs(c - 1) <= 1e-10) {
        bool found = false;
        try {
          found = commonfactor(dag->nodes[mref], s);
        } catch (const std::bad_alloc &) {
          return 10001;
        }
        if (found) {
          root = dag->nodes[r];
          for (int32_t k = 0; k < root->nowners; ++k) {
            units += 3;
            status[k] = mode;
          }
          any = root->nowners > 0;
        }
      }
      if (!any) continue;
      if (!freed) {
        nldaghashfree(env, dag);
        freed = true;
      }
      if ((rc = rewrite(r, s, c, mref)) != 0) return rc;
    }
    return order.ok() ? 0 : 10001;
  }
};

}  // namespace

int nlmanipeq(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc) {
  nldag *dag = nlpassdag(w);
  double s = 3.0 * dag->rootcount + dag->nodecount;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    nldagnode *n = dag->nodes[dag->order[i]];
    s += 5.0 * n->nowners;
    if (n->type == NLDAG_MULTIPLY) s += n->nchildren - 1;
    if (n->type == NLDAG_PLUS) s += n->nchildren;
  }
  if (nldagtoobig(s + w->ncols + 1)) return 0;
  nldagunmarkcols(dag, w->colflags, wc);
  manip mp(env, w, wc);
  mp.offset = static_cast<int32_t>(s);
  int rc = mp.run();
  dag = nlpassdag(w);
  mp.units += 3.0 * static_cast<double>(mp.count) + 2.0 * dag->rootcount;
  nldagwork(wc, mp.units);
  if (rc == 0) rc = nldagfinishpass(env, dag, mp.order.data(), mp.order.size(), mp.count, "NL equations manipulated", wc);
  nldagmarkcols(dag, w->colflags, wc);
  *changes += mp.count;
  return rc;
}

int nlmanipeqrun(ZLVenv *env, prewmodel *w, workctr *wc) {
  if (env->par[P_ZELV_PAR_PRENL].i < 2 || env->par[P_ZELV_PAR_NLDAGMANIPEQ].i == 0) return 0;
  int64_t count = 0;
  int rc = nlmanipeq(env, w, &count, wc);
  if (rc != 0 || count == 0) return rc;
  if ((rc = nldagprop(env, w, wc)) != 0) return rc;
  for (int round = 0; round < 3; ++round) {
    int64_t ch = 0;
    if ((rc = nlsimplifypass(env, w, &ch, 1, wc)) != 0) return rc;
    if (ch == 0) break;
  }
  nldag *dag = nlpassdag(w);
  if ((rc = nldagcompact(env, dag, wc)) != 0) return rc;
  return nldagmergedup(env, dag, wc);
}

}  // namespace zelvon
