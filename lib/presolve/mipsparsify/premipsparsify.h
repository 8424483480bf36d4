// Nonzero reductions of the MIP presolve that keep every column's value: an equality row
// subtracted from a row where it cancels a whole sign group (presparsifymip), and repeated
// coefficient patterns replaced by one new continuous column defined by a new equality row
// (presparsifyaggr for patterns up to a scale, press2mip for signed sub-sums of one magnitude).
// The new columns and rows exist only in the working model; the pattern replacements therefore
// run only on working models whose records need no dual data.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Equality cancellation; the stopwatch may be NULL. On a full-record model each combination
// pushes a kind-22 record so that duals come back. 0 or an error code.
int presparsifymip(ZLVenv *env, prewmodel *w, stopwatch *watch);
// Scaled patterns of at least 20 entries shared by rows of at least 20 entries. 0, 3 (the
// closing substitution proved the model infeasible) or an error code.
int presparsifyaggr(ZLVenv *env, prewmodel *w, stopwatch *watch);
// Signed sub-sums of at least three columns with one coefficient magnitude. 0, 3 or an error
// code.
int press2mip(ZLVenv *env, prewmodel *w, stopwatch *watch);

}  // namespace zelvon
