// The passes of a multi-objective optimize: one solve per priority level on a private copy of
// the model, each level's achieved value held while the lower levels are optimized, and the
// final result written to the user's model.
#pragma once

#include "features/multiobj/mobjwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// The work record for numobj objectives and levels passes: 0 or 10001 (*workP NULL).
int mobjworknew(ZLVenv *env, mobjwork **workP, int32_t numobj, int32_t levels);
// Frees every array and the record and clears the pointer; NULL is ignored.
void mobjworkfree(ZLVenv *env, mobjwork **workP);

// The pass drivers on the copy held in model->mobjmodel. mobjhier holds a finished level by an
// objective row (MIP and quadratically constrained copies); mobjhierlp by fixing columns at
// their bounds and making tight rows equalities where the level's reduced costs and duals say
// so, which keeps the basis for the next pass. Both leave the final status in the model's MIP
// result record and in the model. 0 or an error code.
int mobjhier(ZLVmodel *model, mobjwork *work, workctr *limits);
// Test hook of the final solve of the copy after passes on a presolved model: force runs it
// whatever the uncrushed solution's violation, cold starts it without the uncrushed basis; while
// force is set the counters add up the final solves, their iterations and those started from a
// basis. Set only by tests, before their solves.
struct mobjfinalhook {
  int force = 0;
  int cold = 0;
  int solves = 0;
  int warm = 0;
  double iterations = 0;
  int fixedcols = 0;  // fixings of the presolved passes carried to the copy
  int fixedrows = 0;
};
extern mobjfinalhook mobjtestfinal;
int mobjhierlp(ZLVmodel *model, mobjwork *work, workctr *limits);

}  // namespace zelvon
