// Services over single nonlinear rows for the model fingerprint, the convexity test of a
// continuous nonlinear model and the nonlinear heuristics: the hash fold, the curvature class of
// a row over a box, whether a set of rows is convex, values, a column a row can be solved for,
// the sign of a column's occurrence, and two violation measures.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct nlrow;
struct workctr;

// Folds every nonlinear row of the model into the running 64-bit hash *h.
void nlrowfingerprint(ZLVmodel *model, uint64_t *h);

// Per-node scratch of the expression analysis (each array at least the node count of the
// largest expression; oplb and opub one more).
struct nlcurvscratch {
  int32_t *childstack = nullptr;
  int32_t *childcount = nullptr;
  double *nodelb = nullptr;
  double *nodeub = nullptr;
  double *oplb = nullptr;
  double *opub = nullptr;
  int32_t *mono = nullptr;
  int32_t *curv = nullptr;
};

// Allocates the scratch for expressions of up to nodes nodes (10001 with nothing held), and
// frees it (every pointer cleared).
int nlcurvscratchnew(ZLVenv *env, int32_t nodes, nlcurvscratch *scratch);
void nlcurvscratchfree(ZLVenv *env, nlcurvscratch *scratch);

// The curvature class of the row's function (function rows) or expression (NL rows) over the
// box [lb, ub] (indexed by column). 0 or the error of the expression analysis (*cls unchanged).
int nlrowcurvature(ZLVenv *env, const nlrow *row, const double *lb, const double *ub,
                   nlcurvscratch *scratch, int *cls, workctr *work);
// *convex = 1 when every row is acceptable in a convex model over the box: linear or constant,
// y >= convex or y <= concave; '=' rows only when linear or constant. The scan stops at the first
// row that is not. Polynomials are analysed first. 0, 10001, or an analysis error (then
// *convex = 0).
int nlrowsconvex(ZLVenv *env, int32_t count, nlrow *const *rows, const double *lb,
                 const double *ub, int *convex, workctr *work);

// f(point[x]) of a function row, the expression value of an NL row. 0 or an evaluation error.
int nlrowvalue(ZLVenv *env, const nlrow *row, const double *point, double *value);
// A column the row can be solved for: the result column of a function row; for an NL row the
// first column that occurs once and linearly (nodeflags: node count ints; states: one int per
// column, zero on entry and on return), -1 when none.
int32_t nlrowsolvecol(const nlrow *row, int32_t *nodeflags, int32_t *states, workctr *work);
// The sign of the column's first occurrence as seen from y - expression: 1 under UMINUS or as
// the second operand of MINUS, -1 under PLUS, as the first operand of MINUS or as the whole
// expression, 0 under other operators; 1 for function rows and for columns that do not occur.
int nlrowcolsign(const nlrow *row, int32_t column, workctr *work);
// Violation of any nonlinear row: function rows as nlrowviol; NL rows with the result column
// read as 0 (point is restored before return).
int nlrowviolany(ZLVenv *env, const nlrow *row, double *point, double *viol);
// Violation of the row read in body form: the expression (sense) 0 for NL rows, y - f(x)
// (sense) 0 for function rows.
int nlrowbodyviol(ZLVenv *env, const nlrow *row, const double *point, double *viol);

}  // namespace zelvon
