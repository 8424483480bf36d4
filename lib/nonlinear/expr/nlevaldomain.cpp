// Bound repairs that keep the direct column arguments of logarithms, roots, powers and
// divisions inside the domain where the expression is defined.
#include <algorithm>

#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlfunc.h"
#include "runtime/logwriter.h"

namespace zelvon {

namespace {

// Work units per node of the expression repairs, and the charge of an expression too short to
// hold an operator with an argument.
constexpr double DOMAINSCANWORK = 0.5;
constexpr double DOMAINNODEWORK = 4.0;
constexpr double DOMAINSHORTWORK = 4.0;

inline bool iscontinuous(const char *types, int32_t j) {
  return types == nullptr || types[j] == 'C';
}

// The bound nearest 0 that a column can take on the positive (negative) side of a gap at 0.
inline double positivebound(const char *types, int32_t j) {
  return iscontinuous(types, j) ? NLEVAL_DOMAINGAP : 1.0;
}

// Raises lb[j] above 0 for x^a with a < 0.
void powraiselower(ZLVenv *env, double *lb, const char *types, int *warnlow, double a, int32_t j) {
  if (lb[j] < NLEVAL_DOMAINGAP && *warnlow == 0) {
    logmsg(env, "Warning: 0 <= x < 1e-10 in domain of pow(x,a) with a=%.3f.\n", a);
    logmsg(env, "         Setting lower bound to 1e-10.\n");
    *warnlow = 1;
  }
  lb[j] = std::max(lb[j], positivebound(types, j));
}

void fractionalnegative(ZLVenv *env, int *fatal) {
  if (*fatal != 0) return;
  logmsg(env, "Warning: pow(x,a) with fractional a and negative argument.\n");
  *fatal = 1;
}

void divisionbyzero(ZLVenv *env, int *fatal) {
  if (*fatal != 0) return;
  logmsg(env, "Warning: Division by zero.\n");
  *fatal = 1;
}

// Column j as a denominator.
void domaindenominator(ZLVenv *env, double *lb, double *ub, const char *types, int *warndivlow,
                       int *warndivup, int *fatal, int32_t j) {
  if (lb[j] == 0.0 && ub[j] == 0.0 && *fatal == 0) {
    divisionbyzero(env, fatal);
  } else if (lb[j] >= 0.0) {
    if (lb[j] < NLEVAL_DOMAINGAP && *warndivlow == 0) {
      logmsg(env, "Warning: 0 <= x < 1e-10 in domain of division.\n");
      logmsg(env, "         Setting lower bound to 1e-10.\n");
      *warndivlow = 1;
    }
    lb[j] = std::max(lb[j], positivebound(types, j));
  } else if (ub[j] <= 0.0) {
    if (ub[j] > -NLEVAL_DOMAINGAP && *warndivup == 0) {
      logmsg(env, "Warning: -1e10 < x <= 0 in domain of division.\n");
      logmsg(env, "         Setting upper bound to -1e-10.\n");
      *warndivup = 1;
    }
    ub[j] = std::min(ub[j], -positivebound(types, j));
  }
}

}  // namespace

void nldomainlog(ZLVenv *env, double *lb, double *ub, const char *types, int *warnlog, int *fatal,
                 int32_t j) {
  if (ub[j] <= 0.0 && *fatal == 0) {
    logmsg(env, "Warning: log of zero.\n");
    *fatal = 1;
    return;
  }
  if (lb[j] < NLEVAL_DOMAINGAP && *warnlog == 0) {
    logmsg(env, "Warning: x < 1e-10 in domain of log(x).\n");
    logmsg(env, "         Setting lower bound to 1e-10.\n");
    *warnlog = 1;
  }
  lb[j] = std::max(lb[j], positivebound(types, j));
}

void nldomainpow(ZLVenv *env, double *lb, double *ub, const char *types, int *warnlow, int *warnup,
                 double a, int *fatal, int32_t j) {
  const bool fractional = !nlisintegral(a);
  if (fractional && a > 0.0) {
    lb[j] = std::max(lb[j], 0.0);
    if (ub[j] < 0.0) fractionalnegative(env, fatal);
    return;
  }
  if (a >= 0.0) return;
  if (lb[j] == 0.0 && ub[j] == 0.0 && *fatal == 0) {
    divisionbyzero(env, fatal);
    return;
  }
  if (fractional) {
    // A fractional negative power is defined only for positive x, whatever side of 0 the
    // bounds start on.
    powraiselower(env, lb, types, warnlow, a, j);
    if (ub[j] < lb[j]) {
      if (ub[j] < 0.0) {
        fractionalnegative(env, fatal);
      } else {
        divisionbyzero(env, fatal);
      }
    }
    return;
  }
  if (lb[j] >= 0.0) {
    powraiselower(env, lb, types, warnlow, a, j);
  } else if (ub[j] <= 0.0) {
    if (ub[j] > -NLEVAL_DOMAINGAP && *warnup == 0) {
      logmsg(env, "Warning: -1e-10 < x <= 0 in domain of pow(x,a) with a=%.3f.\n", a);
      logmsg(env, "         Setting upper bound to -1e-10.\n");
      *warnup = 1;
    }
    ub[j] = std::min(ub[j], -positivebound(types, j));
  }
}

void nldomaindiv(ZLVenv *env, const int32_t *opcode, const double *data, const int32_t *parent,
                 int32_t n, double *lb, double *ub, const char *types, int *warnlog,
                 int *warnpowlow, int *warnpowup, int *warndivlow, int *warndivup, int *fatal,
                 int32_t *scratch, workctr *work) {
  const auto charge = [work](double units) {
    if (work != nullptr) work->work += units * work->rate;
  };
  std::fill(scratch, scratch + std::max(n, 0), 0);
  charge(DOMAINSCANWORK * n);
  if (n < 2) {
    charge(DOMAINSHORTWORK);
    return;
  }
  // scratch[P]: for a DIVIDE, 1 once its numerator has passed; for a power, its variable base
  // column plus 1.
  for (int32_t i = 1; i < n; ++i) {
    const int32_t p = parent[i];
    const int32_t op = opcode[p];
    if (op == NLOP_DIVIDE && scratch[p] == 0) {
      scratch[p] = 1;
      continue;
    }
    if (op == NLOP_POW || op == NLOP_POWCONSTEXP) {
      if (opcode[i] == NLOP_VARIABLE && scratch[p] == 0) {
        scratch[p] = nlexprcol(data[i]) + 1;
      } else if (opcode[i] == NLOP_CONSTANT && scratch[p] >= 1) {
        nldomainpow(env, lb, ub, types, warnpowlow, warnpowup, data[i], fatal, scratch[p] - 1);
      }
      continue;
    }
    if (opcode[i] != NLOP_VARIABLE) continue;
    const int32_t j = nlexprcol(data[i]);
    switch (op) {
      case NLOP_SQRT:
        nldomainpow(env, lb, ub, types, warnpowlow, warnpowup, 0.5, fatal, j);
        break;
      case NLOP_LOG:
      case NLOP_LOG2:
      case NLOP_LOG10:
        nldomainlog(env, lb, ub, types, warnlog, fatal, j);
        break;
      case NLOP_DIVIDE:
        domaindenominator(env, lb, ub, types, warndivlow, warndivup, fatal, j);
        break;
      default:
        break;
    }
  }
  charge(DOMAINNODEWORK * n);
}

}  // namespace zelvon
