// Three analyses of one expression in array form, each one pass from the last node to the first:
// an interval for every node (interval arithmetic with outward rounding), the monotonicity of
// every node in its operands, and the curvature of every node by composition rules. All work on
// caller-owned arrays and allocate nothing.
//
// Node intervals: lower and upper per node, owned by the caller; the bounds pass only tightens
// what it finds there, so the caller initialises them (to +-1e30, say). Ends at or beyond +-1e30
// are infinite.
//
// Monotonicity codes: +1 nondecreasing, -1 nonincreasing, 0 neither.
// Curvature codes: 0 convex, 1 concave, 2 neither, 4 a negative power across its pole, 10 linear,
// 11 constant, -1 undefined. Codes other than 0, 1, 10, 11 and -1 count as 2.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "runtime/workctr.h"

namespace zelvon {

inline constexpr int NLCURV_CONVEX = 0;
inline constexpr int NLCURV_CONCAVE = 1;
inline constexpr int NLCURV_NEITHER = 2;
inline constexpr int NLCURV_POLE = 4;
inline constexpr int NLCURV_LINEAR = 10;
inline constexpr int NLCURV_CONSTANT = 11;
inline constexpr int NLCURV_UNDEF = -1;

// The univariate function type of a one-argument operator (SQRT and SQUARE are powers, LOG2 and
// LOG10 logarithms to a base), or -1.
int opcodetogc(int32_t op);

// Intervals of every node of expr; the root's interval is intersected into [*rootlo, *roothi].
// childstack and childcount hold n ints; operand scratch lower/upper hold n + 1 doubles. A
// function whose intervals contradict sets *infeasible and ends the walk with 0. 10024 (with
// the message) for a power of two non-constant operands.
int nlexprbounds(ZLVenv *env, const nlexpr *expr, const double *collb, const double *colub,
                 int32_t *childstack, int32_t *childcount, double *nodelb, double *nodeub,
                 double *oplb, double *opub, double *rootlo, double *roothi, int *infeasible,
                 workctr *work);
// Interval of the product of n operands into [*lo, *hi] (intersected); oplb/opub hold n + 1
// entries, slot n is scratch.
void nlprodbounds(int32_t n, double *oplb, double *opub, double *lo, double *hi, workctr *work);

// Monotonicity of a node of opcode op in its nchild operands (children: their node indices).
// posmode 0 reads an operator child's interval at its node index, 1 at the order position held
// in its data entry.
int nlexprmono(int32_t op, const double *collb, const double *colub, const double *nodelb,
               const double *nodeub, int32_t nchild, const int32_t *children,
               const int32_t *opcode, const double *data, int posmode, workctr *work);
// nlexprmono for every node (node mode) into codes.
void nlexprmonoall(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                   const double *collb, const double *colub, int32_t *childstack,
                   int32_t *childcount, const double *nodelb, const double *nodeub,
                   int32_t *codes, workctr *work);
// Monotonicity of cos over [lo, hi].
int nlcosmono(double lo, double hi);

// Curvature of every node into curv (and curv2 when not null); the root's code into *rootcode.
// mono holds the monotonicity codes of nlexprmonoall, nodelb/nodeub the node intervals.
void nlexprcurv(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                const double *collb, const double *colub, int32_t *curv, int32_t *childstack,
                int32_t *childcount, const double *nodelb, const double *nodeub, int32_t *curv2,
                const int32_t *mono, int32_t *rootcode, workctr *work);

}  // namespace zelvon
