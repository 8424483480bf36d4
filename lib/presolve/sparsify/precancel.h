// Nonzero cancellation: an equality row added with a multiplier to rows that hold all (or all
// but one) of its columns, or a free column combined into columns that share all (or all but
// one) of its rows, so that entries cancel. The row form keeps the feasible set; the column form
// stands for a substitution of the free column that a kind-10 record undoes.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prenode;
struct prewmodel;

// Row form (mode 0 of precancelcore) at the given level (0 .. 3); the stopwatch may be NULL.
int precancel(prewmodel *w, ZLVenv *env, int level, stopwatch *watch);
// Column form (mode 1).
int precancelcol(prewmodel *w, ZLVenv *env, int level, stopwatch *watch);
// The shared body: mode 0 rows, 1 columns. 0 or an error code.
int precancelcore(prewmodel *w, ZLVenv *env, int mode, int level, stopwatch *watch, workctr *work);
// Adds value to the entry's coefficient; in column mode the row's activities follow. An entry
// whose coefficient drops below 1e-10 in magnitude is deleted (*deleted = 1). Returns the new
// magnitude.
double precanceladd(prewmodel *w, ZLVenv *env, int colmode, prenode *node, double value,
                    int *deleted);
// Inserts the entry of value in the partner line at the crossing index (in column mode with the
// fill row's activities); nothing when |value| <= 1e-13. *inserted tells whether it was. 0 or
// 10001.
int precancelfill(prewmodel *w, ZLVenv *env, int colmode, int32_t partner, int32_t cross,
                  int *inserted, double value);

}  // namespace zelvon
