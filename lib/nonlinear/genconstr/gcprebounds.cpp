// Norm intervals and the range bounds of nonlinearly handled function constraints.
#include "nonlinear/genconstr/gcprebounds.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/genconstr/gcstore.h"
#include "presolve/core/preconst.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Computes intervals implied by column bounds. The four norm functions turn weighted or plain
// columns into a lower and an upper end, three of them through absrange, which gives the range of
// |x| for one column. gcnldomainfix walks the model's general constraints and narrows lb and ub in
// place, so a bound tightened by one constraint is seen by the next; it stops once some lower
// bound exceeds its upper bound.
constexpr double BIG = 1e30;

// Three cases by sign: [2, 5] stays, [-5, -2] becomes [2, 5], and [-3, 2] straddles zero and
// becomes [0, 3].
void absrange(double l, double u, double *al, double *au) {
  if (l >= 0) {
    *al = l;
    *au = u;
  } else if (u <= 0) {
    *al = -u;
    *au = -l;
  } else {
    *al = 0.0;
    *au = std::max(-l, u);
  }
}

}  // namespace

void gcnorm0bounds(ZLVenv *env, const double *lb, const double *ub, int32_t count,
                   const int32_t *cols, const double *weights, double *lower, double *upper) {
  const double t = env->par[P_IntFeasTol].d;
  double sure = 0.0;
  double maybe = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    const double l = lb[cols[k]];
    const double u = ub[cols[k]];
    // The column cannot be zero within the tolerance. With unit weights and tolerance 1e-5, bounds
    // [1, 4], [0, 1] and [0, 0] give the interval [1, 2]: the first is sure, the second possible,
    // the third neither.
    if (l > t || u < -t) {
      sure += weights[k];
    } else if (l < -t || u > t) {
      maybe += weights[k];
    }
  }
  *lower = std::max(sure, -BIG);
  *upper = std::min(sure + maybe, BIG);
}

void gcnorm1bounds(const double *lb, const double *ub, int32_t count, const int32_t *cols,
                   const double *weights, double *lower, double *upper) {
  double lo = 0.0;
  double hi = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    double al = 0.0;
    double au = 0.0;
    absrange(lb[cols[k]], ub[cols[k]], &al, &au);
    lo += weights[k] * al;
    // An infinite end adds 1e30 whatever the weight, so a small weight cannot make it look finite.
    // Bounds [-3, 2] and [1, 4] with weights 2 and 1 give [1, 10].
    hi += au >= BIG ? BIG : weights[k] * au;
  }
  *lower = std::max(lo, -BIG);
  *upper = std::min(hi, BIG);
}

void gcnorm2bounds(const double *lb, const double *ub, int32_t count, const int32_t *cols,
                   const double *weights, double *lower, double *upper) {
  double lo = 0.0;
  double hi = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    double al = 0.0;
    double au = 0.0;
    absrange(lb[cols[k]], ub[cols[k]], &al, &au);
    lo += weights[k] * al * al;
    // 1e15 is the point where the square reaches 1e30. The weight multiplies the square, so unit
    // weights with [3, 6] and [4, 8] give [5, 10].
    hi += au >= 1e15 ? BIG : weights[k] * au * au;
  }
  *lower = std::sqrt(lo);
  *upper = hi >= BIG ? BIG : std::sqrt(hi);
}

void gcnorminfbounds(const double *lb, const double *ub, int32_t count, const int32_t *cols,
                     double *lower, double *upper) {
  double lo = 0.0;
  double hi = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    double al = 0.0;
    double au = 0.0;
    absrange(lb[cols[k]], ub[cols[k]], &al, &au);
    // The maximum is at least as large as each term's smallest absolute value, so the largest of
    // those is the lower end: [-3, 2] and [1, 4] give [1, 4].
    lo = std::max(lo, al);
    hi = std::max(hi, au);
  }
  *lower = lo;
  *upper = std::min(hi, BIG);
}

int gcnldomainfix(prewmodel *w, double *lb, double *ub) {
  ZLVenv *env = w->env;
  const mdldata *d = w->model->data;
  const int32_t n = d->numgenconstrs;
  prework(w, n);
  int32_t scratchsize = 0;
  for (int32_t g = 0; g < n; ++g) {
    const gcentry *e = d->genconstrs[g];
    // One buffer, sized for the largest NL constraint, serves them all.
    if (e != nullptr && e->type == GC_NL) scratchsize = std::max(scratchsize, e->nnodes);
  }
  int32_t *scratch = nullptr;
  if (scratchsize > 0) {
    scratch =
        static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(scratchsize), sizeof(int32_t)));
    if (scratch == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int nonlinear = env->par[P_FuncNonlinear].i;
  const char *types = w->coltype;
  // One set of warning flags and one conflict flag for all constraints.
  int warnlog = 0;
  int warnpowlow = 0;
  int warnpowup = 0;
  int warndivlow = 0;
  int warndivup = 0;
  int fatal = 0;
  // raise and lower only ever tighten, and flag a conflict as soon as the two bounds cross.
  auto raise = [&](int32_t j, double v) {
    if (v > lb[j]) lb[j] = v;
    if (lb[j] > ub[j]) fatal = 1;
  };
  auto lower = [&](int32_t j, double v) {
    if (v < ub[j]) ub[j] = v;
    if (lb[j] > ub[j]) fatal = 1;
  };
  int32_t visited = 0;
  for (int32_t g = 0; g < n && fatal == 0; ++g) {
    const gcentry *e = d->genconstrs[g];
    ++visited;
    if (e == nullptr) continue;
    if (e->type == GC_NL) {
      nldomaindiv(env, e->opcode, e->data, e->parent, e->nnodes, lb, ub, types, &warnlog,
                  &warnpowlow, &warnpowup, &warndivlow, &warndivup, &fatal, scratch, w->work);
      continue;
    }
    if (e->type < GC_POLY || e->type > GC_LOGISTIC) continue;
    // The constraint's own option decides first; -1 defers to the FuncNonlinear parameter.
    if (!(e->funcnonlinear == 1 || (e->funcnonlinear == -1 && nonlinear != 0))) continue;
    const int32_t y = e->yvar;
    switch (e->type) {
      case GC_EXP:
      case GC_EXPA:
        // An exponential is not negative, so y is bounded below; x needs no restriction.
        raise(y, 0.0);
        break;
      case GC_LOG:
      case GC_LOGA:
        // A logarithm restricts its argument, while its result can take either sign, so y is left
        // alone.
        nldomainlog(env, lb, ub, types, &warnlog, &fatal, e->xvar);
        break;
      case GC_POW: {
        const double a = e->a;
        // Integrality is tested with a tolerance of 1e-10. Exponents 2 and -2 count as even and
        // 2.5 as fractional and positive, so y >= 0 follows; for 3 it does not, as x may be
        // negative.
        const bool integer = a - std::floor(a + 1e-10) <= 1e-10;
        const bool even = integer && static_cast<int64_t>(std::floor(a + 0.5)) % 2 == 0;
        if (even || (!integer && a > 0)) raise(y, 0.0);
        nldomainpow(env, lb, ub, types, &warnpowlow, &warnpowup, a, &fatal, e->xvar);
        break;
      }
      case GC_SIN:
      case GC_COS:
        lower(y, 1.0);
        raise(y, -1.0);
        break;
      case GC_LOGISTIC:
        lower(y, 1.0);
        raise(y, 0.0);
        break;
      default:
        break;
    }
  }
  // Charges work for the constraints actually visited, since a conflict can end the loop early.
  prework(w, 3.0 * visited);
  envfree(env, scratch);
  return fatal != 0 ? PRE_INFEASIBLE : 0;
}

}  // namespace zelvon
