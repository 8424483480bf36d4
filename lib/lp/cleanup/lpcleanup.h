// The cleanup of a MIP solution after the mixed-integer path: values near simple fractions
// snapped, the integers rounded and the continuous part re-solved, bound and integrality
// violations repaired, rows of models with huge numbers repaired in extended precision. A change
// is kept only when it does not worsen the objective or the violation; a kept change goes into
// the model's MIP result record and is submitted again as a new solution.
#pragma once

#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

// Cleans the incumbent of the model's MIP result record; work is the optimize call's counter,
// whose work so far bounds the re-solves. 0 or an error code.
int lpcleanup(ZLVmodel *model, workctr *work);
// 1 when a candidate of objective o1 (minimisation form) and violation vc may replace the last
// accepted point of violation va, else 0.
int lpcleanupaccept(ZLVmodel *model, double o1, double va, double vc);
// Submits the record's incumbent: into the presolved model's MIP search when it has one (the
// MIPSOL callback, its solution store, the records' objective, bound and count), else to the
// MIPSOL callback and the model's solution pool. 0 or an error code.
int lpcleanupsubmit(ZLVmodel *model, workctr *work);

}  // namespace zelvon
