// The callback services of a remote client model: progress values received from the server
// during a long call, and the solutions, lazy constraints, proceed and stop requests that a
// callback sends there. The progress copy of an asynchronous optimization is rmtasync.cpp's.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

struct cbdata;

// The value of a what code from the model's remote progress record.
int rmtcbget(ZLVmodel *model, int where, int what, void *result);
int rmtcbsolution(ZLVmodel *model, const double *solution);
int rmtcblazy(ZLVmodel *model, int len, const int *ind, const double *val, char sense, double rhs);
int rmtcbproceed(ZLVmodel *model);
int rmtstoponemultiobj(ZLVmodel *model, int objnum);
// Copies the where's progress values into the model's asynchronous job record (under its lock).
int asyncprogress(ZLVmodel *model, cbdata *cb, int where);

}  // namespace zelvon
