// Primal heuristics run by the optimize path around the MIP driver: the start heuristic before
// presolve and the final partition heuristic. Least version: they are not built yet and find
// nothing.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;
struct mipsearch;

int heurmipstart(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
