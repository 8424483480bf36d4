// Second-order cones in the barrier: the cone arrays of the work area, each cone's row pattern
// and its transpose, the cone couplings of the normal-equations pattern and assembly, the step
// lengths that keep cone points inside their cones, the extended-precision dot products and
// interior safeguard, and the Nesterov-Todd scaling with its products and right-hand sides.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct barwork;
struct barfactor;

// ---- structure (barcone.cpp) ----
// The cone arrays of the work area for the model's cones (members lead the columns).
int barconesetup(ZLVmodel *model, barwork *work);
int barconepatterns(ZLVmodel *model, barwork *work);
// Appends to list the normal-equations rows that the cones couple with model row `row` (or
// rowmap[row] when a row map is given): each target t (a row of a cone's pattern, or the
// augmented row nsys + groupmark of a cone carried as a dense item) is mapped through targetmap
// when given and appended when (both triangles, or the mapped target exceeds `self`) and
// marker[mapped] != self; appended targets are marked with self.
void barconeaddpattern(ZLVmodel *model, barwork *work, int32_t row, const int32_t *targetmap,
                       int32_t *rowmap, int32_t bothtri, int32_t *marker, int32_t self,
                       int32_t *list, int32_t *count);
// Adds the cone terms of normal-equations column `col` (factor order) into values (by row).
void barconeassemble(const barwork *work, const barfactor *factor, int32_t col, double *values);
void barconestep(barwork *work, double *alphap, double *alphad, double sigma);
double barconemaxstep(int32_t size, const long double *point, const double *d1, const double *d2,
                      double sigma);

// ---- column order (barconeorder.cpp) ----
// 1 when the cone members are the leading columns, cone by cone.
int barconeslead(const ZLVmodel *model);
// A copy of the model with the cone members moved to the front (order: copy column -> model
// column), and the copy's result mapped back onto the model.
int barconelead(ZLVmodel *model, ZLVmodel **out, int32_t **orderP);
int barconeleadresult(ZLVmodel *model, ZLVmodel *sub, const int32_t *order);

// ---- extended-precision kernels (barconescale.cpp) ----
long double bardotext(int64_t n, const double *a, const double *b);
long double bardotld(int64_t n, const long double *a, const long double *b);
long double barhalfdet(int32_t size, const double *v);
long double barhalfdetld(int32_t size, const long double *v);
void barconepush(int32_t size, double *v);
void barconepushld(int32_t size, long double *v);
// The interior safeguard as the step update uses it: returns 1e-13 times the last head before a
// correction, or value when nothing was corrected.
double barconeinterior(int32_t size, long double *v, double value);

// ---- Nesterov-Todd scaling (barconescale.cpp) ----
void barconescaleinit(barwork *work);
void barconescaleupd(barwork *work);
void barconelowrank(ZLVmodel *model, barwork *work);
void barconewmul(const barwork *work, int type, double *v);
void barconehmul(const barwork *work, double *v);
void barconehsolve(const barwork *work, int32_t a, int32_t b, double *v);
void barconearwsolve(const barwork *work, const long double *u, double *v);
void barconecomprhs(barwork *work, int k, double *r, double t);
inline void barconescale(const barwork *work, int32_t a, int32_t b, double *v) {
  barconehsolve(work, a, b, v);
}
inline void barntscale(const barwork *work, int kind, double *v) { barconewmul(work, kind, v); }

}  // namespace zelvon
