// General-constraint changes queued in the pending-change record: additions (validated when they
// are made), deletions, names, the five function-constraint options and the IIS forcing values
// of applied constraints. Model update applies the block in one pass.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"

namespace zelvon {

// Bits of gcpending::flags, per applied constraint.
inline constexpr int32_t GCP_DELETE = 0x1;
inline constexpr int32_t GCP_NAME = 0x8;
inline constexpr int32_t GCP_FUNCPIECES = 0x40;
inline constexpr int32_t GCP_FUNCPIECEERROR = 0x80;
inline constexpr int32_t GCP_FUNCPIECELENGTH = 0x100;
inline constexpr int32_t GCP_FUNCPIECERATIO = 0x200;
inline constexpr int32_t GCP_FUNCNONLINEAR = 0x400;
inline constexpr int32_t GCP_IISFORCE = 0x800;

struct gcpending {
  int32_t capacity;  // room of added
  int32_t nadded;    // queued additions
  gcentry **added;   // owned entries, in the order of the add calls
  int32_t nflags;    // applied constraints the per-constraint arrays cover
  int32_t *flags;    // GCP_* bits per applied constraint
  char **names;      // owned staged names (NULL where none)
  int32_t *funcpieces;
  double *funcpieceerror;
  double *funcpiecelength;
  double *funcpieceratio;
  int32_t *funcnonlinear;
  int32_t *iisforce;
};

// Appends a validated entry to the model's queued additions and clears the slot (the block takes
// the entry over). 0, 10001, or the error of getting the pending-change record.
int gcpendpush(ZLVmodel *model, gcentry **entry);

// Stages deletions: count -1 deletes every applied constraint, a positive count the listed ones
// (10006 at an index outside the applied range; the indices before it stay marked).
int gcdelete(ZLVmodel *model, int count, const int32_t *indices);
// The GenConstrName setter (list form when indices is given, else the range from first; a
// negative count means all). A failure discards every queued change of the model.
int gcsetname(ZLVmodel *model, int first, int count, const int *indices, const char *const *names);
// The setter of the five function options (selector GCFUNC_*; int values for FuncPieces and
// FuncNonlinear, doubles otherwise); 10005 for a constraint that is not a function constraint.
int gcsetfuncattr(ZLVmodel *model, int first, int count, const int *indices, const void *values,
                  int selector);
// The IISGenConstrForce setter; the attribute code must be GCP_IISFORCE. A failure discards every
// queued change of the model.
int gcsetiisforce(ZLVmodel *model, int32_t code, int first, int count, const int *indices,
                  const int32_t *values);

// structural = 1 when additions or changes other than names are staged; names = 1 when names
// are; both 0 for NULL.
void gcpendkinds(const gcpending *pend, int *structural, int *names);
// Installs the staged names only.
void gcpendapplynames(ZLVmodel *model, gcpending *pend);
// Applies the whole block: deletions, staged values, IIS forcing values, then the additions
// (each PWL entry re-checked against its x column's bounds: 10003 with the check's text).
int gcpendapply(ZLVmodel *model, gcpending *pend);
// Releases everything the block holds; gcpendfree also frees the block and clears the slot.
void gcpendclear(ZLVenv *env, gcpending *pend);
void gcpendfree(ZLVenv *env, gcpending **pendP);

}  // namespace zelvon
