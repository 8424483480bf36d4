// The approximation rows of function rows in the LP relaxation, and the linearisation cuts
// separated from them at a point.
//
// Each function row y (sense) f(x) is represented by up to NLAPPROX_MAXROWS rows
// ax·x + ay·y + az·z <= rhs over its two columns and the model's auxiliary column z (lower
// bound 0, no upper bound). Their number is fixed once from the model's own bounds; their
// coefficients follow the bounds of a node (nlrowapproxrows with the node's bounds). A row that
// cannot be made valid is the neutral row x + y - z <= 0, which never binds.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct nlrow;
struct workctr;

// The approximation-row set of one nonlinear row: the count and the flags come from the first
// bound set [lb1, ub1] (the model's), the coefficients from the second [lb2, ub2] (the same, or a
// node's local bounds); both indexed by column. The arrays hold NLAPPROX_MAXROWS entries; rows
// 0..count-1 get flag 1. *argcol and *rescol receive the row's argument and result columns. NL
// rows get no rows.
void nlrowapproxrows(ZLVenv *env, const nlrow *row, const double *lb1, const double *ub1,
                     const double *lb2, const double *ub2, int32_t *argcol, int32_t *rescol,
                     int *flags, double *ax, double *ay, double *az, double *rhs, workctr *work);

// The same with the second bound set given as the bounds [lx, ux] of the argument and [ly, uy]
// of the result.
void nlrowapproxbox(ZLVenv *env, const nlrow *row, const double *lb1, const double *ub1,
                    double lx, double ux, double ly, double uy, int32_t *argcol, int32_t *rescol,
                    int *flags, double *ax, double *ay, double *az, double *rhs, workctr *work);

// Analyses the polynomial of every POLY row, in row order; the first failure is returned.
int nlpolyprepare(ZLVenv *env, int32_t count, nlrow *const *rows, workctr *work);

// Receives one kept cut a·x + b·y <= c (x the argument, y the result column); a non-zero result
// ends the separation and is returned.
using nlcutsink = int (*)(void *ctx, int32_t x, double a, int32_t y, double b, double c);

// Separates the linearisation cuts of the function rows at the point v under the bounds
// [lb, ub]: each cut is scaled so that its larger coefficient has magnitude 1, kept when it is
// violated by more than tolerance (always with force) and both its coefficients exceed 1e-6
// in magnitude after scaling, and handed to sink. *counter grows by the number of cuts handed
// on, also when the sink fails.
int nlrowsepcuts(ZLVenv *env, int32_t count, nlrow *const *rows, const double *lb,
                 const double *ub, const double *v, int force, double tolerance, nlcutsink sink,
                 void *ctx, int *counter, workctr *work);

// Result of nlapproxbuild: the auxiliary column and, for the n nonlinear rows, n + 1 offsets
// into the model's rows (the rows of nonlinear row i are offsets[i]..offsets[i+1]-1).
struct nlapproxlayout {
  int32_t auxcol = -1;
  int32_t *offsets = nullptr;  // envmalloc'ed; the caller frees it with envfree
};

// Adds the approximation rows of all function rows of the model (after the auxiliary column,
// when layout->auxcol is -1) through the public model interface and updates the model.
// Nothing for a model without nonlinear rows or one that goes to the local nonlinear path.
// 0, 10001, or the error of a model operation (rows added before it stay).
int nlapproxbuild(ZLVmodel *model, nlapproxlayout *layout, workctr *work);

}  // namespace zelvon
