// The model data record and the creation of models from arrays. The loaders store the caller's
// arrays in the internal form described with mdldata.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

// Values at or beyond these magnitudes are infinite: bounds in the caller's form, and the
// clamp of objective coefficients and right-hand sides.
inline constexpr double MDL_BOUNDINF = 1e20;
inline constexpr double MDL_STOREDINF = 1e30;
inline constexpr double MDL_VALUEINF = 1e100;
// Integer bounds are rounded inwards unless they lie this close to an integer.
inline constexpr double MDL_INTBOUNDTOL = 1e-5;

// A zeroed record with objective scale 1, ModelSense 1, both index words -1 and the
// objective-bounds cache not known. 0 or 10001.
int mdldatanew(ZLVenv *env, mdldata **dataP);
// Frees a data record with everything it owns and clears the pointer; NULL is a no-op.
void mdlfreedata(ZLVenv *env, mdldata **dataP);

// The load core behind every loader. Optional arrays may be NULL: obj (all 0), lb (all 0), ub
// (all 1e30), vtype (all 'C'), the names. Q terms arrive in stored form (doubled). With
// copynames the names (and defaults "C%d", "R%d" for missing ones) are copied into an arena;
// without it the caller's pointers are kept. warn logs the small-coefficient warnings. On
// failure *modelP stays NULL.
int mdlloadcore(ZLVenv *env, ZLVmodel **modelP, int privateenv, int copystrings, const char *name,
                int numvars, double objcon, int numconstrs, int objsense, const double *obj,
                const char *sense, const double *rhs, const int64_t *vbeg, const int32_t *vlen,
                const int32_t *vind, const double *vval, const double *lb, const double *ub,
                const char *vtype, int numqnz, const int32_t *qrow, const int32_t *qcol,
                const double *qval, const char *const *varnames, const char *const *constrnames,
                int copynames, int warn);
// mdlloadcore without (csc) and with (cscf) the small-coefficient warnings.
int mdlloadcsc(ZLVenv *env, ZLVmodel **modelP, int privateenv, int copystrings, const char *name,
               int numvars, double objcon, int numconstrs, int objsense, const double *obj,
               const char *sense, const double *rhs, const int64_t *vbeg, const int32_t *vlen,
               const int32_t *vind, const double *vval, const double *lb, const double *ub,
               const char *vtype, int numqnz, const int32_t *qrow, const int32_t *qcol,
               const double *qval, const char *const *varnames, const char *const *constrnames,
               int copynames);
int mdlloadcscf(ZLVenv *env, ZLVmodel **modelP, int privateenv, int copystrings, const char *name,
                int numvars, double objcon, int numconstrs, int objsense, const double *obj,
                const char *sense, const double *rhs, const int64_t *vbeg, const int32_t *vlen,
                const int32_t *vind, const double *vval, const double *lb, const double *ub,
                const char *vtype, int numqnz, const int32_t *qrow, const int32_t *qcol,
                const double *qval, const char *const *varnames, const char *const *constrnames,
                int copynames);
// A model with numvars empty columns and no rows, on a private environment.
int mdlnewwithvars(ZLVenv *env, ZLVmodel **modelP, int copystrings, const char *name, int numvars,
                   const double *obj, const double *lb, const double *ub, const char *vtype,
                   const char *const *varnames);
// A model with an empty data record and its attribute table, on a private environment.
int mdlnewempty(ZLVenv *env, ZLVmodel **modelP);

}  // namespace zelvon
