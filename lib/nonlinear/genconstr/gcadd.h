// Adding one general constraint: the entry is built from the caller's arguments and validated
// kind by kind, in a fixed order with fixed messages, then queued in the pending-change record.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"

namespace zelvon {

// The five function options in the order they reach the add: FuncPieces, FuncPieceLength,
// FuncPieceError, FuncPieceRatio, FuncNonlinear (the first and last are truncated to int).
inline constexpr int GC_FUNCOPTS = 5;

// Builds and validates one entry of the given kind from the kind fields of args (whose arrays
// are the caller's; for the function kinds the options come in funcopts, which may be NULL only
// for the other kinds). On success *entry holds the new entry, owned by the caller; on failure it
// is NULL, nothing stays allocated and the model's error text is set.
int gcadd(ZLVmodel *model, gcentry **entry, const char *name, int kind, const gcentry &args,
          const double *funcopts);
// gcadd with the kind's arguments as a variable argument list, in the order of the exported
// adders: MAX and MIN (int resvar, int nvars, const int *vars, double constant), ABS (int
// resvar, int argvar), AND and OR (int resvar, int nvars, const int *vars), NORM (the same and
// double which), NL (int resvar, int nnodes, const int *opcode, const double *data, const int
// *parent), INDICATOR (int binvar, int binval, int nvars, const int *ind, const double *val,
// char sense, double rhs), PWL (int xvar, int yvar, int npts, const double *xpts, const double
// *ypts), function kinds (int xvar, int yvar, double a, int plen, const double *p, const double
// *funcopts).
int gcaddva(ZLVmodel *model, gcentry **entry, const char *name, int kind, ...);
// gcadd under IgnoreNames (the name dropped), then gcpendpush.
int gcaddqueue(ZLVmodel *model, const char *name, int kind, const gcentry &args,
               const double *funcopts);

// Codes of the breakpoint test of piecewise-linear constraints.
inline constexpr int GCPWL_UNSORTED = 1;
inline constexpr int GCPWL_NARROW = 2;
inline constexpr int GCPWL_TOOBIG = 3;
inline constexpr int GCPWL_SHORTFIRST = 4;
inline constexpr int GCPWL_SHORTLAST = 5;
inline constexpr int GCPWL_CROWDED = 6;
// The breakpoint test, with lb and ub the bounds the first and last pieces extend to: 0 or one of
// the codes above.
int gcpwlcheck(int npts, const double *x, const double *y, double lb, double ub);
// The message of a non-zero code of gcpwlcheck.
const char *gcpwlchecktext(int code);

}  // namespace zelvon
