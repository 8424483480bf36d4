// Per-constraint attributes of general constraints: types, names, the function-constraint
// options and the IIS forcing values, read from the model's applied constraints by range or list
// (a negative length means every general constraint). The setters stage changes in the
// pending-change record (gcpend.h); the update applies them.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

// Selectors of the function-constraint options.
inline constexpr int GCFUNC_PIECES = 0;       // FuncPieces (int)
inline constexpr int GCFUNC_PIECEERROR = 1;   // FuncPieceError (double)
inline constexpr int GCFUNC_PIECELENGTH = 2;  // FuncPieceLength (double)
inline constexpr int GCFUNC_PIECERATIO = 3;   // FuncPieceRatio (double)
inline constexpr int GCFUNC_NONLINEAR = 4;    // FuncNonlinear (int)

int gcgettype(ZLVmodel *model, int start, int length, const int *list, int32_t *values);
// The current name pointers (not copies); NULL while names are switched off.
int gcgetname(ZLVmodel *model, int start, int length, const int *list, char **values);

// values holds int32 for GCFUNC_PIECES and GCFUNC_NONLINEAR, doubles otherwise; a constraint
// that is not a function constraint gives 10005 "Not a general function constraint".
int gcgetfuncattr(ZLVmodel *model, int start, int length, const int *list, void *values,
                  int selector);

// IISGenConstrForce (attribute code 0x800): the model's values, -1 where none was set; any other
// code yields 0.
int gcgetiisforce(ZLVmodel *model, int32_t code, int start, int length, const int *list,
                  int32_t *values);

}  // namespace zelvon
