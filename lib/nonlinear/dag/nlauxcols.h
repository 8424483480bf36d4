// Completion of the columns that presolve's nonlinear handling introduced (result columns of
// nonlinear rows, auxiliary columns of the reformulation) in solution vectors, and small
// services over expressions: a column that occurs once in a linear position, the isolation of
// such a column, and the coefficient range of an expression.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "runtime/workctr.h"

namespace zelvon {

struct nlrow;

// The largest node count among the NL rows (0 when none).
int32_t nlrowmaxnodes(int32_t count, nlrow *const *rows, workctr *work);
// Sets the result column of every NL row of the model, in list order, to its expression's value
// at x (later rows see the earlier values). 0 or 10001.
int nlrowsetresvals(ZLVmodel *model, double *x);
// Fills the auxiliary columns of x that have no value (1e101): the columns that the position map
// gives for the operator nodes of the NL rows of the model linked to model (its copy before the
// reformulation), then the single-term linear columns of its quadratic equalities. 0 or 10001.
int nlrowfillaux(ZLVenv *env, ZLVmodel *model, double *x, const int32_t *map);

// For every CONSTANT node that is the root or a direct operand of PLUS, MINUS, MULTIPLY, DIVIDE
// or UMINUS: raises *largest and lowers *smallest to its magnitude.
void nlexprcoefrange(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                     double *largest, double *smallest);
// The first column that occurs exactly once in the expression, in a linear position (under
// PLUS, MINUS and UMINUS from the root, or under nodes whose curvature code is 10 or 11 when
// curv is given), or -1. nodeflags holds n ints; states one int per column, zero on entry and on
// return.
int32_t nlexprlinonce(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                      int32_t *nodeflags, int32_t *states, const int32_t *curv, workctr *work);
// For a MINUS root whose first child (node 1) or last node is a VARIABLE: removes the root and
// that node, leaving the root's other operand as the expression (parents renumbered). 1 when
// done, 0 when the shape does not fit (the expression is unchanged).
int nlexprisolate(nlexpr *expr, int32_t node);
// The column of a VARIABLE node k.
int32_t nlexprnodecol(const nlexpr *expr, int32_t k);

}  // namespace zelvon
