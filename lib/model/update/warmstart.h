// The warm-start record of a model: bases (VBasis, CBasis), primal and dual start vectors
// (PStart, DStart) and dual norms (VDualNorm, CDualNorm) given by the caller, with their
// setters. Each array holds one entry per variable followed by one per linear constraint.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

inline constexpr int32_t WARM_NOBASIS = -10;   // basis entry not given
inline constexpr double WARM_NOSTART = 1e101;  // start entry not given

// Basis and start states of the record.
inline constexpr int32_t WARM_NONE = 0;
inline constexpr int32_t WARM_SETTING = 1;   // being set through the attributes
inline constexpr int32_t WARM_ACCEPTED = 2;  // basis complete and accepted by the update
inline constexpr int32_t WARM_EXTENDED = 3;  // basis carried over an update that added items

// Start-vector kinds of mdlsetpdstart and dual-norm kinds of mdlsetdualnorms.
inline constexpr int WARM_PSTART = 1;
inline constexpr int WARM_DSTART = 2;
inline constexpr int WARM_VNORMS = 0;
inline constexpr int WARM_CNORMS = 1;

// Makes sure the model has a record whose size covers NumVars + NumConstrs; a record that is
// too small drops its values and is marked invalid (negated size). 0 or 10001.
int mdlwarmget(ZLVmodel *model);

// 1 when stored warm-start values are current for C variables and R constraints: UpdateMode
// is 0, no pending record exists, or none of the queued additions goes beyond C and R.
int mdlwarmcurrent(const ZLVmodel *model, int32_t c, int32_t r);

// Whole-array basis setter: vb (C entries) and cb (R entries), either NULL; both NULL drop the
// basis. 0 or 10001.
int mdlsetbasis(ZLVmodel *model, const int32_t *vb, const int32_t *cb);
// Element basis setters for a range (first .. first + count - 1) or a list. 0 or 10001.
int mdlsetvbasis(ZLVmodel *model, int first, int count, const int *list, const int32_t *values);
int mdlsetcbasis(ZLVmodel *model, int first, int count, const int *list, const int32_t *values);

// PStart (kind 1) or DStart (kind 2); count < 0 sets the whole array, and with values NULL
// drops the start vectors. 0 or 10001.
int mdlsetpdstart(ZLVmodel *model, int kind, int first, int count, const int *list,
                  const double *values);

// VDualNorm (kind 0) or CDualNorm (kind 1); count < 0 sets the whole array. 10003 without a
// stored basis or with a record too small for the model; else 0 or 10001.
int mdlsetdualnorms(ZLVmodel *model, int first, int count, const int *list, const double *values,
                    int kind);

// 1 when the stored user dual norms fit an accepted basis; a basic entry without a positive
// norm makes them unusable: they are freed and 0 is returned.
int mdlchkwarmvals(ZLVmodel *model);

}  // namespace zelvon
