// MIP starts and the per-element user arrays of the model handle (BranchPriority, Lazy, hints,
// Partition, PoolIgnore, IIS forces). Starts are staged in the pending-change record until the
// model update moves them into the handle; the user arrays are staged as per-item change values
// of the record and applied by the update steps below.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// An entry of a staged vector that leaves the start's value unchanged.
inline constexpr double START_UNCHANGED = 1.11e101;
// Length of a new staged block until it is sized; also the largest NumStart accepted.
inline constexpr int32_t START_MAXCOUNT = 2000000000;

struct mdlpendstarts {
  double **vectors;  // count staged vectors of length entries
  int32_t count;     // becomes NumStart at the update
  int32_t length;    // variables every vector covers; START_MAXCOUNT until sized
};

// Activates the pending record and makes its staged block cover max(NumStart, staged count,
// number) starts (number -1 counts as 1) over the record's numvars variables. 0, the
// activation's code or 10001 (the staged block is then dropped).
int mdlpendstartsget(ZLVmodel *model, int number);

// Frees the vectors, the array and the block and clears the pointer; NULL is a no-op.
void mdlpendstartsfree(ZLVenv *env, mdlpendstarts **startsP);

// Setter of NumStart: a negative or too big number is logged and ignored (0); otherwise the
// staged count becomes number. 0 or an error code.
int mdlsetnumstart(ZLVmodel *model, int number);

// Setter of Start for the start selected by StartNumber (-1 appends a new start). Addressing as
// for the attribute setters; count < 0 sets every variable from index 0. Values are clamped to
// +-1e100 except the no-value marker 1e101. 0, 10005 ("StartNumber is larger than NumStart"),
// 10006 or 10001; on failure the whole queue is discarded.
int mdlsetstart(ZLVmodel *model, int first, int count, const int *list, const double *values);

// Update step: moves the staged starts into the handle (NumStart becomes the staged count) and
// frees the staged block; c is the variable count. 0 or 10001.
int mdlupdstarts(ZLVmodel *model, int c);

// Update steps of the user arrays: create the handle's array (capacity of its kind, filled
// with the default) when absent, then copy the queued value of each of the first count items
// whose change bit is set. 0 or 10001.
int mdlupdbranchprio(ZLVmodel *model, int count);
int mdlupdlazy(ZLVmodel *model, int count);
int mdlupdhintval(ZLVmodel *model, int count);
int mdlupdhintpri(ZLVmodel *model, int count);
int mdlupdpartition(ZLVmodel *model, int count);
int mdlupdpoolignore(ZLVmodel *model, int count);
int mdlupdiislbforce(ZLVmodel *model, int count);
int mdlupdiisubforce(ZLVmodel *model, int count);
int mdlupdiisconstrforce(ZLVmodel *model, int count);

}  // namespace zelvon
