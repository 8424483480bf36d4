// The MIP solve driver on a model's presolved model: creates or resumes the search, runs the
// root and the tree, maps the search state to the final status and fills the presolved model's
// MIP result record. The tree runs in the calling thread whatever Threads says; the search stays
// on the presolved model, so a later call resumes it.
#pragma once

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;
struct mipsearch;
struct mipworker;

int mipsolve(ZLVmodel *model, workctr *limits);
// The improvement phase after the driver left the improve marker -9234.
int mipsolveimprove(ZLVmodel *model, workctr *limits);
// The incumbent value of the model's MIP search (internal form), 1e100 when none.
double mipincumbentobj(ZLVmodel *model);
// The driver's finish, after a round of the parallel tree, of the nodes worker w processed in
// it (its finished list), in their order. An error ends it; the nodes not finished stay listed.
int nodeworkerfinish(mipsearch *s, mipworker *w, workctr *work);

}  // namespace zelvon
