// General constraints staged in the pending-change record: additions and deletions. Least
// version of the staging side of the general-constraint store: a staged constraint is checked
// for what every kind shares (kind, name, counts, arrays, values, variable indices, indicator
// sense); the checks particular to each kind come with the general-constraint subsystem.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"

namespace zelvon {

struct gcpending {
  int32_t count;  // staged additions
  int32_t cap;
  gcentry **added;  // owned records, in call order
  int32_t nexist;   // existing constraints that del covers
  int32_t *del;     // per existing constraint: 1 = delete
};

// Builds one record of the given kind from args (whose arrays are the caller's) and appends it
// to the model's staged additions; the name (NULL for the default "GC%d") is dropped under
// IgnoreNames. 0 or an error code with the model's error message set.
int gcaddargs(ZLVmodel *model, const char *name, int kind, const gcentry &args);
// Stages the deletion of existing general constraints; numdel -1 deletes all. 0, 10001 or 10006.
int gcdelete(ZLVmodel *model, int numdel, const int32_t *ind);
// Frees the staged record with every staged constraint and clears the pointer; NULL is a no-op.
void gcpendfree(ZLVenv *env, gcpending **pendP);

// *structural = 1 when the staged record holds additions or deletions, *names = 1 when it holds
// name changes (none can be staged in this build); both 0 for NULL.
void gcpendcounts(const gcpending *pend, int *structural, int *names);
// Moves staged names into the store's records; nothing to do in this build.
void gcapplynames(ZLVmodel *model, gcpending *pend);
// Applies the staged deletions and appends the staged constraints to the store, which takes the
// records over. The extension of piecewise-linear constraints to their variables' bounds comes
// with the general-constraint subsystem. 0 or 10001 (what was applied stays).
int gcpwlextend(ZLVmodel *model, gcpending *pend);
// Renumbers the variables of every general constraint by the map (new index or -1). Operands
// that were removed are dropped; a constraint that loses its result, argument or indicator
// variable, or an expression constraint that would need renumbering, refuses: 10029 with
// "General constraint %d became invalid after removal of variable", nothing changed.
int gcremapvars(ZLVmodel *model, const int32_t *map);

}  // namespace zelvon
