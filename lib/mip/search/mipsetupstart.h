// Start vectors at the search set-up: a vector that may give the search its first incumbent (a
// start of the model, a solution or the guide point of the search a new search continues) is
// mapped into the search's columns, projected and rounded into the current bounds, checked,
// repaired by a sub-MIP when it is clearly infeasible, and submitted; a nearly complete one
// becomes the guide point while the search has no incumbent.
#pragma once

#include <cstdint>

struct ZLVmodel;

namespace zelvon {

struct mipsearch;
struct workctr;

// x is a vector of model's columns (1e101: not given), or, with model NULL, of the columns the
// search's transform maps from (the search it continues). direct 1: x is one of the model's
// starts and enters the store even when it passes through changed. kind: the source tag of
// the submission (SOL_START and its flags). flags: initial submission flags (0 from the
// set-up). out (may be NULL): 1 when the vector made the incumbent, else 0. A vector that
// cannot be crushed, checked or repaired is dropped. 0, 10001 or an error of a called routine.
int mipsetupstart(ZLVmodel *model, mipsearch *s, const double *x, int direct, int32_t kind,
                  int32_t flags, int32_t *out, workctr *work);

}  // namespace zelvon
