// A snapshot of a simplex work area: the state a later solve of the same model starts from
// (statuses, basis factor with its update file, pricing weights, basic values and reduced
// costs, the answer's status and objective, and the counters a pass reads), so that trial solves
// from one optimal basis (strong branching) can each start from it again without installing and
// refactoring the basis. The snapshot owns copies of everything; taking it leaves the work area
// as it is, only marked so that its next dual solve starts hot as after a restore.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

struct spxsnap;

// A new, empty snapshot for the model's work area. 0, 10001, or 10005 when the model has no work
// area or one the snapshot does not cover (quadratic or piecewise-linear terms).
int spxsnapnew(ZLVmodel *model, spxsnap **snap);
// Takes the work area's state into the snapshot (any earlier content replaced). 0, 10001, or
// 10005 as spxsnapnew.
int spxsnapsave(ZLVmodel *model, spxsnap *snap);
// Puts the state back into the model's work area without refactoring; the work area must be of
// the same size and number width as when it was saved. Iteration counts are not restored. The
// next plain dual solve (no basis or start given) starts hot from the restored factor, basic
// values recomputed for the caller's new bounds, unless a status no longer fits its bounds or
// a column changed sign since.
// Bounds the caller changed for a trial are the caller's to put back. 0, 10001, or 10005 when
// the snapshot holds nothing or no longer fits the work area (another size or number width, or
// a model that a solve left scaled otherwise than at the save).
int spxsnaprestore(ZLVmodel *model, spxsnap *snap);
// Marks the model's work area so that its next plain dual solve starts hot from what its last
// solve left (statuses, factor with its updates, reduced costs and weights), as after a restore:
// for a solve of the same LP with other column bounds only. 1 when marked, 0 when the work area
// holds no such state (the solve then factors its start as usual).
int spxsnapcontinue(ZLVmodel *model);
// Frees the snapshot with everything it holds and clears the pointer; NULL is ignored.
void spxsnapfree(ZLVenv *env, spxsnap **snap);

}  // namespace zelvon
