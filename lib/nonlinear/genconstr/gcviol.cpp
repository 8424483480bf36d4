// Violation of general constraints at a point.
#include "nonlinear/genconstr/gcviol.h"

#include <algorithm>
#include <cmath>

#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/genconstr/gcstore.h"

namespace zelvon {

namespace {

constexpr double UNDEF = 1e101;
constexpr double NANVIOL = 1e100;  // violation of an expression without a value
constexpr double INFNORM = 1e100;  // norm type of the infinity norm

// |r - max(constant, v...)| for MAX, |r - min(constant, v...)| for MIN.
double extremeviol(const gcentry &g, const double *x, bool wantmax) {
  const double r = x[g.resvar];
  if (r == UNDEF) return UNDEF;
  double m = g.constant;
  for (int32_t i = 0; i < g.nvars; ++i) {
    const double v = x[g.vars[i]];
    if (v == UNDEF) return UNDEF;
    m = wantmax ? std::max(m, v) : std::min(m, v);
  }
  return std::fabs(r - m);
}

double normviol(const gcentry &g, const double *x) {
  const double r = x[g.resvar];
  if (r == UNDEF) return UNDEF;
  double n = 0.0;
  for (int32_t i = 0; i < g.nvars; ++i) {
    const double v = x[g.vars[i]];
    if (v == UNDEF) return UNDEF;
    const double a = std::fabs(v);
    if (g.which == 0.0) {
      if (a > GC_NORM0_NONZERO) n += 1.0;
    } else if (g.which == 1.0) {
      n += a;
    } else if (g.which == 2.0) {
      n += v * v;
    } else {
      n = std::max(n, a);
    }
  }
  if (g.which == 2.0) n = std::sqrt(n);
  return std::fabs(r - n);
}

double indicatorviol(const gcentry &g, const double *x) {
  const int32_t on = x[g.binvar] > 0.5 ? 1 : 0;
  if (on != g.binval) return 0.0;
  double t = 0.0;
  for (int32_t i = 0; i < g.nvars; ++i) {
    const double v = x[g.ind[i]];
    if (v == UNDEF) return UNDEF;
    t += g.val[i] * v;
  }
  t -= g.rhs;
  if (t == UNDEF) return UNDEF;
  if (g.sense == '<') return std::max(0.0, t);
  if (g.sense == '>') return std::max(0.0, -t);
  return std::fabs(t);
}

// Distance of y from the piecewise-linear function at x, plus the distance of x from the
// column's bounds: the argument is clamped into its bounds, the function is extended linearly
// beyond its end points, and at an abscissa shared by up to three breakpoints y may match any of
// their ordinates.
double pwlviol(const gcentry &g, const double *x, const double *lb, const double *ub) {
  const double xv = x[g.xvar];
  const double y = x[g.yvar];
  if (xv == UNDEF || y == UNDEF) return UNDEF;
  const double *X = g.xpts;
  const double *Y = g.ypts;
  const int32_t n = g.npts;
  const double lo = lb[g.xvar];
  const double up = ub[g.xvar];
  double xc = xv;
  double d = 0.0;
  if (xv < lo) {
    xc = lo;
    d = lo - xv;
  } else {
    xc = std::min(xv, up);
    if (xv > up) d = xv - up;
  }
  if (n < 2) return n == 1 ? std::fabs(Y[0] - y) + d : d;
  int32_t k = 0;
  while (k < n && !(X[k] > xc)) ++k;
  auto proper = [&](int32_t j) { return X[j + 1] - X[j] > GC_PWL_JUMP; };
  auto value = [&](int32_t j) {
    return Y[j] + (xc - X[j]) * (Y[j + 1] - Y[j]) / (X[j + 1] - X[j]);
  };
  auto gap = [&](int32_t j) { return std::fabs(Y[j] - y); };
  double e = 0.0;
  if (k == 0 || k == n) {
    const int32_t j = k == 0 ? 0 : n - 2;
    e = proper(j) ? std::fabs(value(j) - y) : std::min(gap(j), gap(j + 1));
  } else if (proper(k - 1)) {
    e = std::fabs(value(k - 1) - y);
    if (k >= 2 && xc - X[k - 2] < GC_PWL_JUMP) {
      e = std::min(e, gap(k - 2));
      if (k >= 3 && xc - X[k - 3] < GC_PWL_JUMP) e = std::min(e, gap(k - 3));
    } else if (k + 1 < n && X[k + 1] - xc < GC_PWL_JUMP) {
      e = std::min(e, gap(k + 1));
      if (k + 2 < n && X[k + 2] - xc < GC_PWL_JUMP) e = std::min(e, gap(k + 2));
    }
  } else {
    e = std::min(gap(k - 1), gap(k));
    if (k >= 2 && xc - X[k - 2] < GC_PWL_JUMP) {
      e = std::min(e, gap(k - 2));
    } else if (k + 1 < n && X[k + 1] - xc < GC_PWL_JUMP) {
      e = std::min(e, gap(k + 1));
    }
  }
  return e + d;
}

int nlviol(ZLVenv *env, const gcentry &g, const double *x, double *viol) {
  double value = 0.0;
  const int rc = nlevalarrays(env, g.nnodes, g.opcode, g.data, g.parent, x, &value, nullptr);
  if (rc != 0) return rc;
  const double r = x[g.resvar];
  if (std::isnan(value)) {
    *viol = NANVIOL;
  } else if (r == UNDEF || value == UNDEF) {
    *viol = UNDEF;
  } else {
    *viol = std::fabs(r - value);
  }
  return 0;
}

// y = f(x) for the function kinds, measured by the univariate functions' own violation, which
// counts the smaller of the vertical and the horizontal distance to the curve.
double funcviol(const gcentry &g, const double *x) {
  const double xv = x[g.xvar];
  const double y = x[g.yvar];
  if (xv == UNDEF || y == UNDEF) return UNDEF;
  return nlfuncviol(g.type, '=', g.plen, g.p, xv, y, g.a);
}

}  // namespace

int gcevalviol(ZLVenv *env, const gcentry *entry, const double *x, const double *lb,
               const double *ub, double *viol) {
  const gcentry &g = *entry;
  *viol = 0.0;
  switch (g.type) {
    case GC_MAX:
      *viol = extremeviol(g, x, true);
      return 0;
    case GC_MIN:
      *viol = extremeviol(g, x, false);
      return 0;
    case GC_ABS: {
      const double r = x[g.resvar];
      const double v = x[g.argvar];
      *viol = r == UNDEF || v == UNDEF ? UNDEF : std::fabs(r - std::fabs(v));
      return 0;
    }
    case GC_AND:
    case GC_OR: {
      // AND is the minimum of 1 and the operands, OR the maximum of 0 and the operands.
      const double r = x[g.resvar];
      if (r == UNDEF) {
        *viol = UNDEF;
        return 0;
      }
      const bool isand = g.type == GC_AND;
      double m = isand ? 1.0 : 0.0;
      for (int32_t i = 0; i < g.nvars; ++i) {
        const double v = x[g.vars[i]];
        if (v == UNDEF) {
          *viol = UNDEF;
          return 0;
        }
        m = isand ? std::min(m, v) : std::max(m, v);
      }
      *viol = std::fabs(r - m);
      return 0;
    }
    case GC_NORM:
      *viol = normviol(g, x);
      return 0;
    case GC_NL:
      return nlviol(env, g, x, viol);
    case GC_INDICATOR:
      *viol = indicatorviol(g, x);
      return 0;
    case GC_PWL:
      *viol = pwlviol(g, x, lb, ub);
      return 0;
    default:
      if (g.type > GC_PWL && g.type <= GC_LOGISTIC) *viol = funcviol(g, x);
      return 0;
  }
}

int gcviolation(ZLVmodel *model, const double *x, double *maxviol, int32_t *index) {
  const mdldata &d = *model->data;
  double best = 0.0;
  int32_t at = -1;
  int rc = 0;
  for (int32_t k = 0; k < d.numgenconstrs; ++k) {
    double v = 0.0;
    rc = gcevalviol(model->env, d.genconstrs[k], x, d.lb, d.ub, &v);
    if (rc != 0) break;
    if (v > best && v != UNDEF) {
      best = v;
      at = k;
    }
  }
  *maxviol = best;
  if (index != nullptr) *index = at;
  return rc;
}

}  // namespace zelvon
