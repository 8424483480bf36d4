// Piecewise-linear objectives queued in the pending-change record until the model update moves
// them into the model data. Points are appended in call order; a second term for one column
// appends again and takes its place, the earlier points staying unreferenced until the record
// is freed. The entries of a column count only while its pending change flag carries
// VCHG_PWLOBJ.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct pwlpend {
  int32_t used;    // points stored in x and y
  int32_t cap;     // capacity of x and y in points
  int32_t colcap;  // entries of start and count
  int32_t *start;  // per column: index of its first point
  int32_t *count;  // per column: number of points
  double *x;
  double *y;  // clamped to [-1e30, 1e30]
};

// A new record with room for the given points and columns (no point arrays for a capacity of 0
// or less), or NULL when out of memory.
pwlpend *pwlpending(ZLVenv *env, int32_t pointcap, int32_t colcap);
// Frees the record with its arrays and clears the slot; a NULL address or slot is ignored.
void pwlpendfree(ZLVenv *env, pwlpend **pwlP);
// Room for npts more points and for colcap columns: 0, 10001 or 10025 (more than 2147483647
// points).
int pwlpendroom(ZLVenv *env, pwlpend *pwl, int32_t npts, int32_t colcap);

// Moves the queued terms into the model data's point form and rebuilds the segment form; changed
// counts bound changes of piecewise-linear columns plus 1 for a change of the model's sense.
// 0, 10001 or 10026; the pending record is freed in every case.
int pwlapply(ZLVmodel *model, int changed);

}  // namespace zelvon
