// Changes of existing model data: matrix coefficients, bounds, and the back ends behind the
// settable attributes of the model, its variables, linear, quadratic and SOS constraints. Every
// back end writes into the model's pending-change record; the model update applies it.
//
// The array back ends take (model, start, len, ind or NULL, values) and address ind[k] for
// k < len when ind is given, otherwise start + k; a negative len addresses every item of the
// kind, from 0. Indices are checked by the caller. On an error the whole queue is discarded
// unless stated otherwise.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "model/update/pending.h"
#include "zelvon_c.h"

namespace zelvon {

// Longest tag accepted, in characters.
inline constexpr size_t MDL_MAXTAGLEN = 10240;

// ---- Variables ----

// Obj, clamped to +-1e100; replaces a piecewise-linear objective queued before it.
int mdlpendobj(ZLVmodel *model, int start, int len, const int *ind, const double *values);
// VType: every type is checked first, then stored upper case.
int mdlpendvtypes(ZLVmodel *model, int start, int len, const int *ind, const char *values);
// VarName; NULL or empty gives "C<index>". Ignored when the model keeps no names.
int mdlpendvarnames(ZLVmodel *model, int start, int len, const int *ind, const char *const *names);
// VTag; NULL or empty removes the tag.
int mdlpendvtags(ZLVmodel *model, int start, int len, const int *ind, const char *const *tags);
// BranchPriority, Partition, VarHintPri, PoolIgnore, IISLBForce, IISUBForce by change bit;
// another bit gives 10003.
int mdlpendvarintattr(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                      const int32_t *values);
// VarHintVal (bit VCHG_HINTVAL only).
int mdlpendvarhintval(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                      const double *values);

// Bound changes of n variables: kind '>' (or 0) the lower, '<' (or 1) the upper bound, any other
// kind both. Values at or beyond 1e20 in magnitude become +-ZELV_PAR_INFBOUND. No index or NaN
// checks. 0, 10001 or the activation's code (the queue is kept).
int mdlpendbounds(ZLVmodel *model, int n, const int32_t *ind, const double *values,
                  const char *kinds);

// Reallocates the three arrays of a coefficient (or quadratic-term) block to cap entries; a
// cap not above the present one changes nothing. 0 or 10001 (the block as it was).
int mdlpendcoefresize(ZLVenv *env, mdlpendcoefs *blk, int64_t cap);

// ---- Linear constraints ----

// RHS, clamped to +-1e100.
int mdlpendrhs(ZLVmodel *model, int start, int len, const int *ind, const double *values);
// Sense, normalised; an invalid sense gives 10003 "Invalid constraint sense: '%c'".
int mdlpendsense(ZLVmodel *model, int start, int len, const int *ind, const char *values);
// ConstrName; NULL or empty gives "R<index>".
int mdlpendconstrnames(ZLVmodel *model, int start, int len, const int *ind,
                       const char *const *names);
int mdlpendctags(ZLVmodel *model, int start, int len, const int *ind, const char *const *tags);
int mdlpendlazy(ZLVmodel *model, int start, int len, const int *ind, const int32_t *values);
// IISConstrForce (bit CCHG_IISFORCE only).
int mdlpendconstriisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                          const int32_t *values);

// ---- Quadratic and SOS constraints ----

// QCRHS, not clamped.
int mdlpendqcrhs(ZLVmodel *model, int start, int len, const int *ind, const double *values);
int mdlpendqcsense(ZLVmodel *model, int start, int len, const int *ind, const char *values);
// QCName; NULL or empty gives "QC<index>".
int mdlpendqcnames(ZLVmodel *model, int start, int len, const int *ind, const char *const *names);
int mdlpendqctags(ZLVmodel *model, int start, int len, const int *ind, const char *const *tags);
// IISQConstrForce and IISSOSForce (bit QCHG_IISFORCE only).
int mdlpendqciisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                      const int32_t *values);
int mdlpendsosiisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                       const int32_t *values);

// ---- Model attributes (the queue is kept on an error) ----

// ModelName; NULL is the empty name; 10003 for a name of 256 or more characters.
int mdlpendmodelname(ZLVmodel *model, const char *name);
// ModelSense: 1 (minimise) or -1 (maximise); any other value gives 10003.
int mdlpendmodelsense(ZLVmodel *model, int value);
// ObjCon; NaN or infinity gives 10003 "Double value is Nan or Inf.".
int mdlpendobjcon(ZLVmodel *model, double value);

// ---- Stored values ----

// Read the model's applied values (queued ones are not visible), or the attribute's default
// when none was applied: 0 for BranchPriority, VarHintPri and PoolIgnore, -1 for Partition and
// the IIS forces, 1e101 for VarHintVal. The bit selects the attribute; an unknown bit gives
// 10003.
int mdlgetvarintattr(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                     int32_t *out);
int mdlgetvarhintval(ZLVmodel *model, int32_t bit, int start, int len, const int *ind, double *out);
int mdlgetconstriisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                         int32_t *out);
int mdlgetsosiisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                      int32_t *out);
int mdlgetqciisforce(ZLVmodel *model, int32_t bit, int start, int len, const int *ind,
                     int32_t *out);

// 1 when the tag is NULL or valid (printable ASCII, at most MDL_MAXTAGLEN characters), else 0.
int mdlchktag(const char *tag);

}  // namespace zelvon
