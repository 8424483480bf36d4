// Per-constraint attributes of general constraints: types, names, the function-constraint
// options and the IIS forcing flags, read from the model's store by range or list (a negative
// length means every general constraint). Least version of the setters: staging changes of
// existing general constraints comes with the general-constraint subsystem, so they answer
// 10024.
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
int gcgetname(ZLVmodel *model, int start, int length, const int *list, char **values);
int gcsetname(ZLVmodel *model, int start, int length, const int *list, const char *const *names);

// values holds int32 for GCFUNC_PIECES and GCFUNC_NONLINEAR, doubles otherwise; a constraint
// that is not a function constraint gives 10003 "Not a general function constraint".
int gcgetfuncattr(ZLVmodel *model, int start, int length, const int *list, void *values,
                  int selector);
int gcsetfuncattr(ZLVmodel *model, int start, int length, const int *list, const void *values,
                  int selector);

int gcgetiisforce(ZLVmodel *model, int32_t flag, int start, int length, const int *list,
                  int32_t *values);
int gcsetiisforce(ZLVmodel *model, int32_t flag, int start, int length, const int *list,
                  const int32_t *values);

}  // namespace zelvon
