// Bound propagation over the expression DAG.

#include "nonlinear/dag/nldagprop.h"

#include <algorithm>
#include <cmath>

#include "env/params/partable.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlfunc.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double INF = NLDAG_INF;
constexpr double EPS = 2.220446049250313e-16;  // 2^-52
constexpr double FIXWIDTH = 1e-10;
constexpr double PROGRESS = 1e-7;
constexpr int MAXROUNDS = 100;

// Outward rounding of a lower and an upper bound.
inline double down(double v) { return v < 0 ? v * (1 + EPS) : v * (1 - EPS); }
// Multiplying by 1 - EPS moves a negative value towards 0, which is upward; 0 itself stays 0.
inline double up(double v) { return v > 0 ? v * (1 + EPS) : v * (1 - EPS); }

// a + b rounded so that a lower (dir < 0) or upper (dir > 0) bound only moves outward.
inline double addout(double a, double b, int dir) {
  // Subtracting the larger operand from the sum shows whether rounding lost part of the smaller
  // one. For 1 + 1e-20 the sum is 1 and s - a is 0 instead of 1e-20, so an upper bound is moved up
  // to 1 + 2^-52, while exact sums stay unwidened.
  const double s = a + b;
  bool exact;
  if (std::fabs(a) >= std::fabs(b)) {
    exact = b == s - a;
  } else {
    exact = a == s - b;
  }
  if (exact && !std::isnan(s)) return s;
  return dir < 0 ? down(s) : up(s);
}

inline double clamp(double v) { return std::max(-INF, std::min(INF, v)); }
// Anything at or below -1e99 counts as no lower bound.
inline double lofin(double v) { return v <= -1e99 ? -INF : v; }

// Bilinear bounds of entries i and j of the arrays, rounded outward.
void bilin(const double *lower, const double *upper, int32_t i, int32_t j, double *lo, double *hi) {
  const double l = bilintermbound(i, j, lower, upper, 1.0, INF);
  // The factor -1 gives a lower bound of the negated product, whose negation is the upper bound
  // wanted. For [1, 2] times [3, 4] this is -8, hence 8.
  const double h = bilintermbound(i, j, lower, upper, -1.0, INF);
  *lo = l <= -1e99 ? -INF : down(l);
  *hi = h <= -1e99 ? INF : up(-h);
}

// With a gap of 1e-10 the interval [1e-12, 1] does not qualify, although it lies above 0; this
// keeps later divisions away from tiny divisors.
inline bool excludes0(double lo, double hi, double gap) { return lo > gap || hi < -gap; }

}  // namespace

void nldagpropsum(prewmodel *w, int32_t n, const double *lower, const double *upper, double *lo,
                  double *hi, double c) {
  (void)w;
  double sl, sh;
  if (n == 1) {
    sl = lower[0] <= -INF ? -INF : lower[0] + c;
    sh = upper[0] >= INF ? INF : upper[0] + c;
  } else {
    sl = 0.0;
    sh = 0.0;
    bool linf = false, uinf = false;
    for (int32_t j = 0; j < n; ++j) {
      if (lower[j] <= -INF) linf = true;
      if (upper[j] >= INF) uinf = true;
      // Once an infinite end was met the running sum is left alone, and its value is replaced by
      // the infinite bound after the loop.
      if (!linf) sl = addout(sl, lower[j], -1);
      if (!uinf) sh = addout(sh, upper[j], 1);
    }
    if (linf) sl = -INF;
    if (uinf) sh = INF;
  }
  *lo = std::max(*lo, sl);
  *hi = std::min(*hi, sh);
}

void nldagpropprod(prewmodel *w, int32_t n, double *lower, double *upper, double *lo, double *hi,
                   double c) {
  double pl, ph;
  if (n == 1) {
    pl = lofin(termbound(0, lower, upper, c, INF));
    const double t = termbound(0, lower, upper, -c, INF);
    ph = t <= -1e99 ? INF : -t;
  } else {
    pl = lower[0];
    ph = upper[0];
    // Folds the children in one at a time, with the running product parked in entry n, which is
    // overwritten. Apart from rounding, [1, 2], [-1, 3] and [2, 2] give [-2, 6] and then [-4, 12].
    for (int32_t j = 1; j < n; ++j) {
      lower[n] = pl;
      upper[n] = ph;
      bilin(lower, upper, j, n, &pl, &ph);
    }
    prework(w, 3.0 * n);
  }
  *lo = std::max(*lo, pl);
  *hi = std::min(*hi, ph);
}

void nldagpropquot(prewmodel *w, double *lower, double *upper, double *lo, double *hi) {
  prework(w, 4);
  // A divisor interval that only touches 0, such as [0, 5], is refused too, so with ordered ends
  // neither reciprocal below divides by 0.
  if (lower[1] <= 0.0 && upper[1] >= 0.0) {
    *lo = std::max(*lo, -INF);
    *hi = std::min(*hi, INF);
    return;
  }
  // The quotient is computed as a product with the reciprocal. On one side of 0 the reciprocal is
  // decreasing, so the ends swap: [2, 4] becomes [0.25, 0.5], and an infinite end becomes 0.
  lower[2] = upper[1] >= INF ? 0.0 : 1.0 / upper[1];
  upper[2] = lower[1] <= -INF ? 0.0 : 1.0 / lower[1];
  double ql, qh;
  bilin(lower, upper, 0, 2, &ql, &qh);
  *lo = std::max(*lo, ql);
  *hi = std::min(*hi, qh);
}

int nldagpropcol(ZLVenv *env, prewmodel *w, int32_t j, char sense, double *lo, double *hi,
                 workctr *work) {
  const double ft = env->par[P_FeasibilityTol].d;
  nldagwork(work, 3);
  if (w->coltype != nullptr && w->coltype[j] != 'C') {
    const double it = env->par[P_IntFeasTol].d;
    *lo = std::ceil(*lo - it);
    *hi = std::floor(*hi + it);
  }
  // Ends that cross by no more than the feasibility tolerance are tolerated, here and in the test
  // at the end.
  if (*hi - *lo < -ft) {
    w->infcol = j;
    return 3;
  }
  const double inf = w->infbound;
  if (sense == '<' || sense == '=') {
    const double u = w->ub[j], l = w->lb[j];
    // Gains of 1e-7 or less are not stored, which keeps the sweeps from creeping on. A bound of
    // 1e20 or more is not given to a column that has no upper bound yet.
    if ((*hi < 1e20 || u < INF) && *hi < u - PROGRESS) {
      // A new bound that passes the opposite one by no more than ft is set equal to it. A larger
      // crossing is stored as it is, and the last test of the function then returns 3.
      const double nu = *hi < l - ft ? *hi : std::max(*hi, l);
      if (w->chgq != nullptr) premarkcol(w->chgq, j);
      // The activity update is handed the old and the new pair of bounds, so it is called with the
      // values read before the change.
      preactbndupd(w, j, l, u, l, nu, inf);
      w->ub[j] = nu;
      ++w->nbndtight;
    }
  }
  if (sense == '>' || sense == '=') {
    // Read again because the block above may just have lowered the upper bound of an '=' column.
    const double u = w->ub[j], l = w->lb[j];
    if ((*lo > -1e20 || l > -INF) && *lo > l + PROGRESS) {
      const double nl = *lo > u + ft ? *lo : std::min(*lo, u);
      if (w->chgq != nullptr) premarkcol(w->chgq, j);
      preactbndupd(w, j, l, u, nl, u, inf);
      w->lb[j] = nl;
      ++w->nbndtight;
    }
  }
  // The way back depends on the sense. With column <= node, a column that is at least 2 forces the
  // node to at least 2, but its upper bound says nothing about the node.
  if (sense == '>' || sense == '=') *hi = std::min(*hi, w->ub[j]);
  if (sense == '<' || sense == '=') *lo = std::max(*lo, w->lb[j]);
  if (*hi - *lo < -ft) {
    w->infcol = j;
    return 3;
  }
  return 0;
}

namespace {

// Collects the largest relative and absolute tightening of a sweep in two numbers owned by the
// caller, which nldagprop uses to decide when to stop.
struct progress {
  double *rel;
  double *abs;
  // Going from [0, 10] to [0, 5] notes 0.5 relative and 5 absolute. It has to be called before the
  // old interval is overwritten.
  void note(double ol, double oh, double nl, double nh) const {
    const double width = oh - ol;
    if (!(width > FIXWIDTH)) return;
    // A new end outside the old interval is no gain, so it is cut back to the old end first.
    nl = std::max(nl, ol);
    nh = std::min(nh, oh);
    if (nl <= ol && nh >= oh) return;
    *rel = std::max(*rel, 1.0 - (nh - nl) / width);
    *abs = std::max(*abs, std::max(nl - ol, oh - nh));
  }
};

// The sign rules of a quotient x / d with d in [*dl, *du] and the node in [*L, *U].
bool divsign(double xl, double xu, double *dl, double *du, double *L, double *U, double ft) {
  // A divisor that may touch 0 from one side is moved 1e-10 away from it. With x in [2, 6] and d
  // in [0, 3], d becomes [1e-10, 3] and the node is at least 0. A divisor with both signs changes
  // nothing.
  if (*dl >= 0.0) {
    *dl = std::max(*dl, FIXWIDTH);
    if (xl >= 0.0) *L = std::max(*L, 0.0);
    if (xu <= 0.0) *U = std::min(*U, 0.0);
  } else if (*du <= 0.0) {
    *du = std::min(*du, -FIXWIDTH);
    if (xl >= 0.0) *U = std::min(*U, 0.0);
    if (xu <= 0.0) *L = std::max(*L, 0.0);
  }
  return *du - *dl >= -ft && *U - *L >= -ft;
}

// Backward rules of MULTIPLY, DIVIDE and PLUS; false when an interval became empty.
bool backward(prewmodel *w, const nldagnode *N, nldagpropscratch *s, double L, double U, double ft) {
  const int32_t n = N->nchildren;
  double *nl = s->nlb, *nu = s->nub;
  const int32_t *fx = s->fixed;
  const int32_t x0 = n;  // first extra slot
  if (N->type == NLDAG_DIVIDE) {
    // For node = x / d the numerator is node * d and the divisor is x / node. A node in [2, 4]
    // with d in [1, 3] puts x into [2, 12].
    if (excludes0(nl[1], nu[1], 0.0)) {
      if (!fx[0]) {
        nl[x0] = L;
        nu[x0] = U;
        double a, b;
        bilin(nl, nu, x0, 1, &a, &b);
        nl[0] = std::max(nl[0], a);
        nu[0] = std::min(nu[0], b);
      }
      // Solving for the divisor divides by the node, so the node must stay clear of 0. The
      // numerator used is the one just tightened.
      if (!fx[1] && excludes0(L, U, FIXWIDTH)) {
        double ql[3] = {nl[0], L, 0}, qu[3] = {nu[0], U, 0};
        nldagpropquot(w, ql, qu, &nl[1], &nu[1]);
      }
    }
    prework(w, 10);
  } else if (N->type == NLDAG_MULTIPLY && n == 1) {
    const double v = N->value;
    // The child is the node divided by its constant: with v = -2 and the node in [2, 6] the child
    // lies in [-3, -1]. A constant close to 0 would blow the interval up and is passed over.
    if (std::fabs(v) > FIXWIDTH) {
      double tl[1] = {L}, tu[1] = {U};
      const double a = lofin(termbound(0, tl, tu, 1.0 / v, INF));
      const double b = termbound(0, tl, tu, -1.0 / v, INF);
      nl[0] = std::max(nl[0], a);
      nu[0] = std::min(nu[0], b <= -1e99 ? INF : -b);
    }
  } else if (N->type == NLDAG_MULTIPLY && n == 2) {
    // Child 1 is solved first, so child 0 is divided by an interval that may already be tighter.
    for (int i = 1; i >= 0; --i) {
      const int o = 1 - i;  // the divisor
      if (fx[i] || !excludes0(nl[o], nu[o], FIXWIDTH)) continue;
      double ql[3] = {L, nl[o], 0}, qu[3] = {U, nu[o], 0};
      nldagpropquot(w, ql, qu, &nl[i], &nu[i]);
      if (nu[i] - nl[i] < -ft) return false;
    }
  } else if (N->type == NLDAG_MULTIPLY) {
    for (int32_t i = 0; i < n; ++i) {
      if (fx[i]) continue;
      // Product of the other children, child i counted as [1, 1].
      const double sl = nl[i], su = nu[i];
      nl[i] = 1.0;
      nu[i] = 1.0;
      double pl = -INF, ph = INF;
      nldagpropprod(w, n, nl, nu, &pl, &ph, 1.0);
      // The child's own interval has to be back before the quotient is met into it, otherwise it
      // would be narrowed from [1, 1].
      nl[i] = sl;
      nu[i] = su;
      prework(w, 9);
      if (!excludes0(pl, ph, FIXWIDTH)) continue;
      double ql[3] = {L, pl, 0}, qu[3] = {U, ph, 0};
      nldagpropquot(w, ql, qu, &nl[i], &nu[i]);
      if (nu[i] - nl[i] < -ft) return false;
    }
  } else if (N->type == NLDAG_PLUS && n == 1) {
    const double c = N->value;
    if (L > -INF) nl[0] = std::max(nl[0], L - c);
    if (U < INF) nu[0] = std::min(nu[0], U - c);
  } else if (N->type == NLDAG_PLUS) {
    double sl = 0, su = 0;
    int32_t linf = 0, uinf = 0, kl = -1, ku = -1;
    for (int32_t j = 0; j < n; ++j) {
      if (nl[j] <= -INF) {
        ++linf;
        kl = j;
      } else {
        sl += nl[j];
      }
      if (nu[j] >= INF) {
        ++uinf;
        ku = j;
      } else {
        su += nu[j];
      }
    }
    // If the node's interval is just the sum of its children's, within 1e-7, it holds no news for
    // them and the loops below are skipped.
    const double Sl = linf > 0 ? -INF : sl, Su = uinf > 0 ? INF : su;
    if (std::fabs(Sl - L) > PROGRESS || std::fabs(Su - U) > PROGRESS) {
      // The bound of each child from the others' opposite ends (the sums of the finite ends are
      // the same for every child; a child's own end is taken out again).
      if (L > -INF && uinf <= 1) {
        for (int32_t i = 0; i < n; ++i) {
          if (fx[i]) continue;
          // With one infinite upper end only that child can gain, because every other child has it
          // among its siblings. For a node of at least 10 and upper ends 4 and infinity, the
          // second child becomes at least 6.
          if (uinf == 1 && i != ku) continue;
          const double rest = uinf == 1 ? su : su - nu[i];
          nl[i] = std::max(nl[i], down(L - rest));
        }
      }
      if (U < INF && linf <= 1) {
        for (int32_t i = 0; i < n; ++i) {
          if (fx[i]) continue;
          if (linf == 1 && i != kl) continue;
          const double rest = linf == 1 ? sl : sl - nl[i];
          nu[i] = std::min(nu[i], up(U - rest));
        }
      }
    }
  }
  return true;
}

}  // namespace

int nldagpropsweep(ZLVenv *env, prewmodel *w, nldagpropscratch *s, double *relative,
                   double *absolute, int32_t *fixed, int forward, int backwardflag, workctr *work) {
  nldag *dag = w->nldag;
  const double ft = env->par[P_FeasibilityTol].d;
  const progress pr{relative, absolute};
  const int32_t cnt = dag->ordercount;
  for (int32_t step = 0; step < cnt; ++step) {
    // One sweep carries a bound through the whole DAG only if the list has children before their
    // parents, which is why the backward sweep reads it from the end.
    const int32_t id = dag->order[forward ? step : cnt - 1 - step];
    nldagnode *N = dag->nodes[id];
    const int32_t n = N->nchildren;
    double *cl = s->clb, *cu = s->cub, *nl = s->nlb, *nu = s->nub;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t c = N->children[j];
      if (c >= 0 && dag->nodes[c]->state == NLDAG_CONST) {
        // A folded constant left as a child: its value.
        cl[j] = cu[j] = dag->nodes[c]->value;
      } else {
        cl[j] = nldaglb(w, dag, c);
        cu[j] = nldagub(w, dag, c);
      }
      nl[j] = cl[j];
      nu[j] = cu[j];
      fixed[j] = 0;
    }
    nldagwork(work, 6.0 * n);
    // L and U are working copies; the node's stored interval changes only in the write-back at the
    // end, after the owner columns have had their effect.
    double L = N->lb, U = N->ub;
    bool infeasible = false;
    bool skipback = false;
    bool writeback = true;

    if (nldagisunivariate(N->type)) {
      double a = N->value;
      int32_t gc = dagtogc[N->type];
      if (N->type == NLDAG_SIGNPOW && n == 2) {
        // The exponent is a node or column: only a fixed one gives a function.
        if (nu[1] - nl[1] > FIXWIDTH) writeback = false;
        a = 0.5 * (nl[1] + nu[1]);
      }
      // A non-positive base has no real exponential: nothing is learnt from such a node.
      if (N->type == NLDAG_EXPA && !(a > 0.0)) writeback = false;
      // Without write-back the node is passed over in this sweep: neither its owners nor its
      // children receive anything.
      if (gc < 0 || n < 1) writeback = false;
      if (writeback) {
        int inf = 0;
        nlfuncpropbnds(env, gc, 0, nullptr, &nl[0], &nu[0], a, &L, &U, &inf, forward, backwardflag);
        if (inf) infeasible = true;
      }
    } else {
      int32_t nfixed = 0;
      for (int32_t j = 0; j < n; ++j) {
        // A nearly fixed child keeps its interval: replacing it by its midpoint could cut off
        // the true value, and a steep parent (a root near 0, a large factor) magnifies that.
        if (nu[j] - nl[j] <= FIXWIDTH) {
          fixed[j] = 1;
          ++nfixed;
        }
      }
      nldagwork(work, 5.0 * n);
      const bool allfixed = n > 0 && nfixed == n;
      const bool isdiv = N->type == NLDAG_DIVIDE && n == 2;
      if (U - L <= FIXWIDTH) {
        // A nearly fixed node keeps its interval for the same reason; only the computation is
        // skipped.
        skipback = true;
        if (allfixed) {
          double vals[64];
          double v = 0;
          if (n <= 64) {
            for (int32_t j = 0; j < n; ++j) vals[j] = 0.5 * (nl[j] + nu[j]);
            const int32_t op = nldagtoopcode(N->type, N->value);
            v = nlopapply(op, n, vals);
            // vals holds only the child, so a node with one child gets its constant here: child 3
            // with value 2 gives 6 as a product and 5 as a sum.
            if (n == 1 && N->type == NLDAG_MULTIPLY) v *= N->value;
            if (n == 1 && N->type == NLDAG_PLUS) v += N->value;
            if (v < L - ft || v > U + ft) infeasible = true;
          }
        }
      } else {
        // This comes before the arithmetic because nldagpropquot learns nothing from a divisor in
        // [0, 4], but does from [1e-10, 4].
        if (isdiv && !divsign(nl[0], nu[0], &nl[1], &nu[1], &L, &U, ft)) infeasible = true;
        if (!infeasible && forward) {
          if (isdiv) {
            nldagpropquot(w, nl, nu, &L, &U);
          } else if (N->type == NLDAG_MULTIPLY && n > 0) {
            nldagpropprod(w, n, nl, nu, &L, &U, N->value);
          } else if (N->type == NLDAG_PLUS && n > 0) {
            nldagpropsum(w, n, nl, nu, &L, &U, N->value);
          }
          L = clamp(L);
          U = clamp(U);
          if (U - L < -ft) {
            infeasible = true;
          } else {
            // Ends that crossed within the tolerance collapse to their midpoint, so the interval
            // is ordered again.
            if (L > U) L = U = 0.5 * (L + U);
            bool wide = false;
            for (int32_t j = 0; j < n; ++j) wide = wide || nu[j] - nl[j] > ft;
            // A very narrow result from a child wider than ft gets 1e-10 of room on each side. The
            // sign rules then run again, since the widening may have carried an end across 0.
            if (U - L <= 2 * FIXWIDTH && wide) {
              L -= FIXWIDTH;
              U += FIXWIDTH;
              if (isdiv && !divsign(nl[0], nu[0], &nl[1], &nu[1], &L, &U, ft)) infeasible = true;
            }
          }
        }
      }
      // If all children are nearly fixed there is nothing to tighten, so the backward rules are
      // left out.
      if (!infeasible && backwardflag && !skipback && !allfixed) {
        if (!backward(w, N, s, L, U, ft)) {
          infeasible = true;
        } else {
          for (int32_t j = 0; j < n; ++j) {
            nl[j] = clamp(nl[j]);
            nu[j] = clamp(nu[j]);
          }
          nldagwork(work, 2.0 * n);
          for (int32_t j = 0; j < n && !infeasible; ++j) {
            const double width = nu[j] - nl[j];
            // A nearly fixed child keeps its interval (no midpoint); a narrow one under a wider
            // node gets room.
            if (U - L > 1e-6 && width <= 2 * FIXWIDTH) {
              nl[j] -= FIXWIDTH;
              nu[j] += FIXWIDTH;
            }
            if (nu[j] - nl[j] < -ft) infeasible = true;
          }
          // The room added above may have brought the divisor back to 0, so the sign rules are
          // applied once more; they can also change L and U, hence the test that follows.
          if (!infeasible && isdiv && !divsign(nl[0], nu[0], &nl[1], &nu[1], &L, &U, ft)) infeasible = true;
          if (U - L < -ft) infeasible = true;
        }
      }
    }

    if (!infeasible && writeback) {
      if (forward) {
        // Each owner may narrow L and U, so later owners and the node itself see the result of the
        // earlier ones.
        for (int32_t k = 0; k < N->nowners && !infeasible; ++k) {
          const int rc = nldagpropcol(env, w, N->owners[k], N->ownersense[k], &L, &U, work);
          if (rc != 0) return rc;
        }
        // The gain is measured against the old interval, so it is noted before the meet replaces
        // it.
        pr.note(N->lb, N->ub, L, U);
        int inf = 0;
        nlintervalmeet(&N->lb, &N->ub, &inf, L, U, ft);
        if (inf) infeasible = true;
      }
      if (backwardflag && !infeasible) {
        for (int32_t j = 0; j < n && !infeasible; ++j) {
          const int32_t c = N->children[j];
          if (c >= 0) {
            nldagnode *C = dag->nodes[c];
            if (C->state == NLDAG_CONST) continue;
            pr.note(C->lb, C->ub, nl[j], nu[j]);
            int inf = 0;
            nlintervalmeet(&C->lb, &C->ub, &inf, nl[j], nu[j], ft);
            if (inf) infeasible = true;
          } else {
            const int32_t col = nldagrefcol(c);
            pr.note(w->lb[col], w->ub[col], nl[j], nu[j]);
            // The child is the column itself, not a node related to it, hence the sense '='.
            const int rc = nldagpropcol(env, w, col, '=', &nl[j], &nu[j], work);
            if (rc != 0) return rc;
          }
        }
      }
    }
    if (infeasible) {
      w->infidx = id;
      return 3;
    }
  }
  return 0;
}

// Returns 0, 3 when some interval became empty, or an error code. The scratch is allocated once
// for the widest node and serves all rounds.
int nldagprop(ZLVenv *env, prewmodel *w, workctr *work) {
  nldag *dag = w->nldag;
  if (dag == nullptr) return 0;
  int32_t m = 1;
  for (int32_t i = 0; i < dag->ordercount; ++i) m = std::max(m, dag->nodes[dag->order[i]]->nchildren);
  nldagpropscratch s{};
  s.m = m;
  const size_t md = static_cast<size_t>(m), me = md + 3;
  s.clb = static_cast<double *>(envmalloc(env, sizeof(double) * md));
  s.cub = static_cast<double *>(envmalloc(env, sizeof(double) * md));
  s.nlb = static_cast<double *>(envmalloc(env, sizeof(double) * me));
  s.nub = static_cast<double *>(envmalloc(env, sizeof(double) * me));
  s.fixed = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * md));
  int rc = 0;
  if (!s.clb || !s.cub || !s.nlb || !s.nub || !s.fixed) rc = ZLV_ERROR_OUT_OF_MEMORY;
  for (int round = 0; rc == 0 && round < MAXROUNDS; ++round) {
    double rel = 0, abs = 0;
    rc = nldagpropsweep(env, w, &s, &rel, &abs, s.fixed, 1, 0, work);
    // The forward sweep ends the loop only when both measures are small. The backward sweep adds
    // to the same two numbers, and after it one small measure is enough to stop.
    if (rc != 0 || (rel < PROGRESS && abs < PROGRESS)) break;
    rc = nldagpropsweep(env, w, &s, &rel, &abs, s.fixed, 0, 1, work);
    if (rc != 0 || rel < PROGRESS || abs < PROGRESS) break;
  }
  envfree(env, s.clb);
  envfree(env, s.cub);
  envfree(env, s.nlb);
  envfree(env, s.nub);
  envfree(env, s.fixed);
  return rc;
}

}  // namespace zelvon
