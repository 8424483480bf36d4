// Evaluation of expressions in array form at a point, their nonlinear term count, operator
// lookup by name, and the bound repairs that keep columns inside the domains of logarithms,
// powers and divisions.
//
// A point is a double array by column; the value 1e101 marks a column without a value, and an
// expression that reads one evaluates to 1e101. Evaluation never fails: undefined operations give
// NaN or infinities.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "runtime/workctr.h"

namespace zelvon {

// Value of a column without one, and of an expression that reads such a column.
inline constexpr double NLEVAL_UNDEF = 1e101;
// Negative values at most this far below 0 are read as 0 under a root or fractional power.
inline constexpr double NLEVAL_NEGZERO = 1e-13;
// Integrality tolerance of exponents.
inline constexpr double NLEVAL_INTTOL = 1e-10;
// Where the domain repairs put a bound that must stay clear of 0 (continuous columns).
inline constexpr double NLEVAL_DOMAINGAP = 1e-10;

// True when the exponent b counts as integral (the test of the univariate function library).
inline bool nlevalisintegral(double b) { return nlisintegral(b) != 0; }

// Operator op over the values of its k children, first child first. SQRT and POW may set a
// slightly negative base in vals to 0.
double nlopapply(int32_t op, int32_t k, double *vals);

// Evaluates at x into *value. stack holds n doubles, counters n ints that are zero on entry and
// zero again on exit; nodevals (n doubles, NaN written as 1e101) and work may be null. Charges
// 6.2 work units per node.
void nlevalnodes(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                 const double *x, double *value, double *stack, int32_t *counters, double *nodevals,
                 workctr *work);
// The same with buffers of its own: 0, or 10001 with *value untouched.
int nlevalarrays(ZLVenv *env, int32_t n, const int32_t *opcode, const double *data,
                 const int32_t *parent, const double *x, double *value, double *nodevals);
// Evaluates a record: 0 or 10001.
int nlexpreval(ZLVenv *env, const nlexpr *rec, const double *x, double *value);
// The same with the caller's buffers of n entries (counters need not be zero).
void nlevalbuf(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
               const double *x, double *value, double *stack, int32_t *counters);
// The name the presolve transform uses for nlevalbuf.
inline void nlevalarraysbuf(int32_t n, const int32_t *opcode, const double *data,
                            const int32_t *parent, const double *x, double *value, double *stack,
                            int32_t *counters) {
  nlevalbuf(n, opcode, data, parent, x, value, stack, counters);
}

// Nonlinear terms: a function or power of a non-constant argument counts one, a product or
// quotient of v non-constant factors v - 1. 0 or 10001.
int nlexprtermcount(ZLVenv *env, int32_t n, const int32_t *opcode, const int32_t *parent,
                    int32_t *count);

int nlopcodecount();
// First opcode of that name ("POW" is 12), -1 when none.
int nlopcodebyname(const char *name);
// Name of op, null outside 0..21.
const char *nlopcodename(int32_t op);

// Domain repairs of column j. types holds the column type chars: continuous columns ('C') move
// to +-1e-10, others to +-1. Each warning flag prints its warning once and is then set; fatal is
// set when the domain is empty (a logarithm of a non-positive column, division by zero, a
// fractional power of a negative column). Bounds change in place even when lb passes ub.
void nldomainlog(ZLVenv *env, double *lb, double *ub, const char *types, int *warnlog, int *fatal,
                 int32_t j);
void nldomainpow(ZLVenv *env, double *lb, double *ub, const char *types, int *warnlow, int *warnup,
                 double a, int *fatal, int32_t j);
// All repairs of one expression: columns that are the direct argument of a logarithm or square
// root, the variable base of a power with a constant exponent, or a denominator. scratch holds n
// ints; work may be null.
void nldomaindiv(ZLVenv *env, const int32_t *opcode, const double *data, const int32_t *parent,
                 int32_t n, double *lb, double *ub, const char *types, int *warnlog,
                 int *warnpowlow, int *warnpowup, int *warndivlow, int *warndivup, int *fatal,
                 int32_t *scratch, workctr *work);

}  // namespace zelvon
