// Constant folding on the expression DAG. Phase one turns nodes over constant children into
// constant nodes (and a few absorbing cases: x^0, 1^x, a zero factor, x / x) and moves the
// constant of a constraint expression into the bounds of its owner columns; phase two folds the
// constant children of sums, products and quotients into one constant.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlfunc.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

// Column bounds at or beyond this magnitude are infinite.
constexpr double NLFIX_INFBOUND = 1e100;

// The value of a constant child: a column fixed within 1e-10, or a constant node.
bool constval(const prewmodel *w, const nldag *dag, int32_t ref, double *v) {
  if (ref < 0) {
    const int32_t j = nldagrefcol(ref);
    if (w->ub[j] - w->lb[j] <= 1e-10) {
      *v = 0.5 * (w->lb[j] + w->ub[j]);
      return true;
    }
    return false;
  }
  const nldagnode *n = dag->nodes[ref];
  if (n->state != NLDAG_CONST) return false;
  *v = n->value;
  return true;
}

// The zero test of the absorbing rules: a constant that is exactly 0, or a column whose bounds
// are both 0. A tiny non-zero factor is no zero: 1e-14 x / (1e-14 x) is 1, and a product of it
// with large factors need not be negligible.
bool widezero(const prewmodel *w, const nldag *dag, int32_t ref) {
  double v = 0.0;
  if (constval(w, dag, ref, &v)) return v == 0.0;
  if (ref < 0) {
    const int32_t j = nldagrefcol(ref);
    return w->lb[j] == 0.0 && w->ub[j] == 0.0;
  }
  return false;
}

// The value of node N over the operand values vals[0 .. k-1] (room for one more).
double evalnode(const nldagnode *N, double *vals) {
  int32_t k = N->nchildren;
  const int32_t t = N->type;
  if (t == NLDAG_LOGA) return nlfuncval(NLF_LOGA, 0, nullptr, vals[0], N->value);
  if (t == NLDAG_EXPA) {
    vals[1] = vals[0];
    vals[0] = N->value;
    k = 2;
  } else if (((t == NLDAG_PLUS || t == NLDAG_MULTIPLY) && k == 1) || t == NLDAG_POW ||
             (t == NLDAG_SIGNPOW && k == 1)) {
    vals[k++] = N->value;
  }
  return nlopapply(nldagtoopcodeall(t, N->value), k, vals);
}

struct fixstate {
  ZLVenv *env;
  prewmodel *w;
  nldag *dag;
  workctr *work;
  int64_t fixings = 0;
  int64_t subfixings = 0;
};

void setbounds(prewmodel *w, int32_t c, double nl, double nu) {
  const double l = w->lb[c];
  const double u = w->ub[c];
  if (nl == l && nu == u) return;
  if (w->chgq != nullptr) premarkcol(w->chgq, c);
  w->lb[c] = nl;
  w->ub[c] = nu;
  preactbndupd(w, c, l, u, nl, nu, NLFIX_INFBOUND);
}

// Owner columns of the constant node N take its value M as bounds. 0, or 3 when an owner's bounds
// exclude M (the column is recorded). A value of any size is fine as long as the owner's bounds
// admit it.
int fixowners(fixstate &s, nldagnode *N, double M) {
  prewmodel *w = s.w;
  ZLVenv *env = s.env;
  for (int32_t o = 0; o < N->nowners; ++o) {
    const int32_t c = N->owners[o];
    const char sense = N->ownersense[o];
    const bool cont = w->coltype == nullptr || w->coltype[c] == 'C';
    const double t = cont ? env->par[P_FeasibilityTol].d : env->par[P_IntFeasTol].d;
    const double l = w->lb[c];
    const double u = w->ub[c];
    nldagwork(s.work, 4.0);
    bool infeasible = std::isnan(M);
    if ((sense == '>' || sense == '=') && u < M - t) infeasible = true;
    if ((sense == '<' || sense == '=') && l > M + t) infeasible = true;
    if (sense == '=' && std::fabs(M) >= NLFIX_INFBOUND) infeasible = true;
    if (infeasible) {
      w->infcol = c;
      return 3;
    }
    // Bounds only tighten: a constant beyond the column's own bound leaves that bound.
    if (sense == '>') {
      setbounds(w, c, std::max(l, std::min(M, u)), u);
    } else if (sense == '<') {
      setbounds(w, c, l, std::min(u, std::max(M, l)));
    } else {
      const double nu = std::min(u, std::max(M, l));
      setbounds(w, c, l, nu);
      setbounds(w, c, std::max(l, std::min(M, nu)), nu);
    }
  }
  nldagunroot(s.dag, N);
  N->nowners = 0;
  return 0;
}

// Every factor other than position skip is defined on its bounds.
bool othersdefined(const fixstate &s, const nldagnode *N, int32_t skip) {
  for (int32_t j = 0; j < N->nchildren; ++j) {
    if (j != skip && !nlsimpdefined(s.w, s.dag, N->children[j])) return false;
  }
  return true;
}

int phase1(fixstate &s, uint8_t *mark, double *vals) {
  nldag *dag = s.dag;
  prewmodel *w = s.w;
  const int32_t n = dag->ordercount;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t id = dag->order[i];
    nldagnode *N = dag->nodes[id];
    if (N->state != NLDAG_LIVE) continue;
    const int32_t k = N->nchildren;
    const int32_t type = N->type;
    bool allconst = false;
    bool zero = false;
    int32_t lastzero = -1;
    int32_t stop = 0;
    if (mark[id] == 0) {
      int32_t j = 0;
      for (; j < k; ++j) {
        double v = 0.0;
        if (!constval(w, dag, N->children[j], &v)) break;
        vals[j] = v;
        if (v == 0.0) {
          zero = true;
          lastzero = j;
        }
      }
      nldagwork(s.work, 3.0 * (j < k ? j + 1 : k));
      allconst = j == k;
      stop = j;
    }
    if ((type == NLDAG_MULTIPLY || type == NLDAG_DIVIDE) && !zero) {
      for (int32_t j = k - 1; j >= stop; --j) {
        nldagwork(s.work, 3.0);
        if (widezero(w, dag, N->children[j])) {
          zero = true;
          lastzero = j;
          break;
        }
      }
    }
    // Each absorbing rule applies only where it keeps the set of points where N is defined.
    double M = 0.0;
    bool fold = true;
    if (type == NLDAG_POW && k == 1 && std::fabs(N->value) <= 1e-10 &&
        nlsimpdefined(w, dag, N->children[0])) {
      M = 1.0;
    } else if (type == NLDAG_DIVIDE && k == 2 && N->children[0] == N->children[1] &&
               nlsimpstrict(w, dag, N->children[1]) && nlsimpdefined(w, dag, N->children[1])) {
      M = 1.0;
    } else if (type == NLDAG_DIVIDE && k == 2 && zero && lastzero == 1) {
      // A denominator that is exactly 0 makes the quotient undefined everywhere.
      w->infidx = id;
      return 3;
    } else if (type == NLDAG_DIVIDE && k == 2 && zero && !allconst &&
               nlsimpstrict(w, dag, N->children[1]) && nlsimpdefined(w, dag, N->children[1])) {
      M = 0.0;
    } else if (type == NLDAG_MULTIPLY && zero && !allconst && othersdefined(s, N, lastzero)) {
      M = 0.0;
    } else if (type == NLDAG_MULTIPLY && k == 1 && N->value == 0.0 && !allconst &&
               nlsimpdefined(w, dag, N->children[0])) {
      M = 0.0;
    } else if (type == NLDAG_EXPA && k == 1 && !allconst && std::fabs(N->value - 1.0) <= 1e-10 &&
               nlsimpdefined(w, dag, N->children[0])) {
      M = 1.0;
    } else if (type == NLDAG_EXPA && k == 1 && !allconst && std::fabs(N->value) <= 1e-10 &&
               nldaglb(w, dag, N->children[0]) >= 1.0 && nlsimpdefined(w, dag, N->children[0])) {
      M = 0.0;  // a^x <= 1e-10 for x >= 1
    } else if (allconst && k > 0) {
      // An undefined value (a logarithm of 0, a root of a negative constant) is not a constant:
      // the node stays and stays undefined, as do the expressions above it.
      M = evalnode(N, vals);
      fold = std::isfinite(M) && std::fabs(M) < NLFIX_INFBOUND;
    } else {
      fold = false;
    }
    if (!fold) {
      mark[id] = 1;
      for (int32_t p = 0; p < N->nparents; ++p) mark[N->parents[p]] = 1;
      nldagwork(s.work, 2.0 * N->nparents);
      continue;
    }
    nldaghashfree(s.env, dag);
    N->state = NLDAG_CONST;
    N->value = M;
    N->lb = M;
    N->ub = M;
    ++dag->removedcount;
    for (int32_t j = 0; j < k; ++j) nldagunlinkchild(dag, N, N->children[j], j, s.work);
    nldagwork(s.work, k);
    ++s.fixings;
    if (nldaghasowner(N)) {
      const int rc = fixowners(s, N, M);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

int phase2(fixstate &s, nlsimporder &order, int32_t *pos, double *vals) {
  nldag *dag = s.dag;
  prewmodel *w = s.w;
  ZLVenv *env = s.env;
  const int32_t n = dag->ordercount;
  int rc = 0;
  for (int32_t i = 0; i < n && rc == 0; ++i) {
    const int32_t id = dag->order[i];
    nldagnode *H = dag->nodes[id];
    const int32_t type = H->type;
    const int32_t k = H->nchildren;
    if (H->state != NLDAG_LIVE || k < 2 ||
        (type != NLDAG_PLUS && type != NLDAG_MULTIPLY && type != NLDAG_DIVIDE)) {
      rc = order.push(id);
      continue;
    }
    const bool mult = type == NLDAG_MULTIPLY;
    int32_t nc = 0;
    for (int32_t j = 0; j < k; ++j) {
      double v = 0.0;
      if (constval(w, dag, H->children[j], &v)) {
        pos[nc] = j;
        vals[nc++] = v;
      }
    }
    nldagwork(s.work, 3.0 * k);
    if (nc == k) {
      // Only constant nodes fold; fixed columns stay as children.
      int32_t m = 0;
      for (int32_t t = 0; t < nc; ++t) {
        if (H->children[pos[t]] >= 0) {
          pos[m] = pos[t];
          vals[m++] = vals[t];
        }
      }
      nc = m;
      nldagwork(s.work, 2.0 * k);
    }
    if (nc == 0 || nc == k) {
      rc = order.push(id);
      continue;
    }
    double J = mult ? 1.0 : 0.0;
    for (int32_t t = 0; t < nc; ++t) J = mult ? J * vals[t] : J + vals[t];
    nldaghashfree(env, dag);
    if ((rc = order.push(id)) != 0) break;
    ++s.subfixings;
    int32_t R = -1;
    if (type == NLDAG_DIVIDE) {
      const bool numconst = pos[0] == 0;
      const int32_t x = H->children[numconst ? 1 : 0];
      const double c = vals[0];
      nldagunlinkchild(dag, H, H->children[0], 0, s.work);
      nldagunlinkchild(dag, H, H->children[1], 1, s.work);
      H->nchildren = 0;
      nldagwork(s.work, 3.0 * 2);
      if (numconst) {
        int32_t p = -1;
        if ((rc = nldagaddunary(env, w, dag, NLDAG_POW, '=', -1, -1.0, x, 1, 0, &p, s.work)) !=
                0 ||
            (rc = order.push(p)) != 0 ||
            (rc = nldagaddunary(env, w, dag, NLDAG_MULTIPLY, '=', -1, c, p, 1, 0, &R, s.work)) !=
                0) {
          break;
        }
      } else if ((rc = nldagaddunary(env, w, dag, NLDAG_MULTIPLY, '=', -1, 1.0 / c, x, 1, 0, &R,
                                     s.work)) != 0) {
        break;
      }
      if ((rc = order.push(R)) != 0) break;
    } else {
      // Drop the folded children, keeping the back positions of the others right.
      int32_t t = 0;
      for (int32_t j = 0; j < k; ++j) {
        if (t < nc && pos[t] == j) {
          nldagunlinkchild(dag, H, H->children[j], j, s.work);
          ++t;
        }
      }
      int32_t m = 0;
      t = 0;
      for (int32_t j = 0; j < k; ++j) {
        if (t < nc && pos[t] == j) {
          ++t;
          continue;
        }
        const int32_t c = H->children[j];
        H->children[m] = c;
        H->childpos[m] = H->childpos[j];
        if (c >= 0) dag->nodes[c]->parentpos[H->childpos[j]] = m;
        ++m;
      }
      H->nchildren = m;
      nldagwork(s.work, nc + 1.0);
      if (m == 1) {
        H->value = J;
        continue;
      }
      if (mult ? std::fabs(J - 1.0) <= 1e-13 : std::fabs(J) <= 1e-13) continue;
      if ((rc = nldagaddunary(env, w, dag, type, '=', -1, J, id, 1, 0, &R, s.work)) != 0) break;
      if ((rc = order.push(R)) != 0) break;
      H = dag->nodes[id];
      nldagswapparents(dag, H, 0, H->nparents - 1, s.work);
    }
    if ((rc = nldagmoveparents(env, dag, id, R, s.work)) != 0) break;
    H = dag->nodes[id];
    nldagnode *RN = dag->nodes[R];
    RN->lb = H->lb;
    RN->ub = H->ub;
    H->lb = -NLDAG_INF;
    H->ub = NLDAG_INF;
    rc = nldagmoveowners(env, dag, H, R, s.work);
  }
  return rc;
}

}  // namespace

int nlfixings(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int32_t maxk = 2;
  for (int32_t i = 0; i < dag->ordercount; ++i) {
    maxk = std::max(maxk, dag->nodes[dag->order[i]]->nchildren);
  }
  if (nldagtoobig(dag->typecount[NLDAG_DIVIDE] + 2.0 * (dag->nodecount + maxk))) return 0;
  nlsimpbuf<uint8_t> mark(env);
  nlsimpbuf<int32_t> pos(env);
  nlsimpbuf<double> vals(env);
  nlsimporder order(env);
  if (!mark.alloc(dag->nodecount) || !pos.alloc(maxk + 1) || !vals.alloc(maxk + 2) ||
      !order.reserve(2 * (static_cast<int64_t>(dag->nodecount) + maxk) +
                     dag->typecount[NLDAG_DIVIDE] + 1)) {
    return 10001;
  }
  fixstate s{env, w, dag, work};
  nldagwork(work, 2.0 * dag->ordercount);
  int rc = phase1(s, mark.p, vals.p);
  nldagwork(work, 2.0 * dag->ordercount);
  int rc2 = nldagfinishpass(env, dag, nullptr, 0, s.fixings, "number of fixings", work);
  if (rc == 0) rc = rc2;
  if (rc == 0 && (dag->typecount[NLDAG_PLUS] > 0 || dag->typecount[NLDAG_MULTIPLY] > 0 ||
                  dag->typecount[NLDAG_DIVIDE] > 0)) {
    rc = phase2(s, order, pos.p, vals.p);
    nldagwork(work, 2.0 * dag->ordercount);
    if (rc == 0) {
      rc = nldagfinishpass(env, dag, order.a, order.n, s.subfixings, "number of subfixings", work);
    }
  }
  *changes += s.fixings + s.subfixings;
  return rc;
}

}  // namespace zelvon
