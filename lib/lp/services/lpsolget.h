// Reading the solution of the last continuous solve: which parts a model holds, and the values
// of its solution record by range or list (a negative length means every object of the kind),
// in the caller's sign. The simplex work area answers first when it holds the parts asked for;
// the solution record and the warm-start record answer otherwise.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// Parts of an LP solution asked of lphassol.
inline constexpr int LPSOL_BASIS = 1;
inline constexpr int LPSOL_PRIMAL = 2;
inline constexpr int LPSOL_DUAL = 4;
inline constexpr int LPSOL_ALL = 7;

// 1 when the model holds the parts of kind (0 any values) in its simplex work area or solution
// record; 0 without model data or while the model status is 1 (loaded).
int lphassol(ZLVmodel *model, int kind);

// Primal values; 10005 without a solution record or its primal array.
int lpgetx(ZLVmodel *model, int start, int length, const int *list, double *values);
// Slacks of the linear constraints, then (indices from NumConstrs on) of the quadratic ones.
int lpgetslack(ZLVmodel *model, int start, int length, const int *list, double *values);
// Dual values of the linear constraints; quadratic-constraint duals (indices from NumConstrs on)
// are not kept, so asking for them gives 10005.
int lpgetpi(ZLVmodel *model, int start, int length, const int *list, double *values);
// Reduced costs in the caller's sense.
int lpgetrc(ZLVmodel *model, int start, int length, const int *list, double *values);

// The full basis (VBasis codes 0 basic, -1 lower, -2 upper, -3 superbasic; CBasis 0 basic, -1
// nonbasic) from the simplex work area, else from the warm-start record; either output may be
// NULL. 10005 when neither holds a basis.
int lpgetbasis(ZLVmodel *model, int *vbasis, int *cbasis);
// The VBasis codes of the count columns in list (vbasis[k] for list[k]), the same codes and the
// same answer as lpgetbasis gives for them; a column the simplex fixed costs its reduced cost,
// so asking only for the columns needed saves that work.
int lpgetbasislist(ZLVmodel *model, int count, const int *list, int *vbasis);

// 1 when the last LP solution's largest primal violation (bounds and rows) exceeds
// FeasibilityTol or its largest dual violation exceeds OptimalityTol, else 0. A model without an
// LP solution, or one whose quality cannot be measured, gives 0.
int lpsolviolated(ZLVmodel *model);

}  // namespace zelvon
