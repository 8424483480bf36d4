// The concurrent LP optimizer of the LP driver and of sifting, and the hand-over of a winning
// copy's results that the concurrent runs share.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Sifting's start: a basis (columns, then rows), the two dual-norm arrays (both or none) and
// the primal and dual start vectors (columns, then rows; either may be NULL).
struct concsiftstart {
  const int32_t *basis;
  const double *colnorms;
  const double *rownorms;
  double *x;
  double *y;
};

// Solves model (owner's presolved model, or owner itself) by the methods of a concurrent run:
// method is the simplex method the caller would use; sift (NULL outside sifting) runs sifting's
// dual and primal pair instead. *outmethod (when given) receives the winning method, -1 without
// a winner. 0 or an error code; the status and results are the model's.
int conclpsolve(ZLVmodel *owner, ZLVmodel *model, int method, int concurrentmethod,
                const concsiftstart *sift, int *outmethod, workctr *work);

// The winning copy's solution record, work area with its model data, and LP result record move
// into the model (the copy takes the model's old ones to its release); the model takes the
// copy's status.
void conctakeover(ZLVmodel *model, ZLVmodel *copy);

// Seconds since the work record's start (0 for an untimed record).
double concelapsed(const workctr *work);

}  // namespace zelvon
