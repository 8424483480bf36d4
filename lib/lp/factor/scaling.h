// Scaling of the model data. Before a continuous solver works on a model, its active data is
// scaled in place: row i by r_i, column j by c_j and the objective by s, so that the stored
// matrix entry is r_i * a_ij * c_j, the stored variable x_j / c_j, the stored objective
// s * c_j * obj_j and the stored right-hand side r_i * rhs_i. Factors are powers of two (except
// for equilibration, method 4), so scaling and unscaling are exact. The same entry point stores
// marked columns negated and adopts factors saved by an earlier temporary unscaling.
//
// The factors live in the model data: colscale (n doubles) and rowscale (m doubles) are one
// block, colscale at its start; objscale is 1.0 while the data is unscaled. Saved factors
// (scalework, columns then rows) are kept by a temporary unscaling and adopted by the next
// scaling when their count (scalevalid) still equals n + m.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Range of the factors computed by the passes.
inline constexpr double SCL_FACTORMIN = 0x1p-47;
inline constexpr double SCL_FACTORMAX = 0x1p47;
// Bound magnitude from which the bound rule of the column sweep ignores a bound; fixed, not the
// infinity parameter.
inline constexpr double SCL_BOUNDCUT = 1e30;

// Scaling methods (the values of ScaleFlag, plus the two equilibration methods).
inline constexpr int SCL_AUTO = -1;
inline constexpr int SCL_NONE = 0;  // column negation and the statistics report only
inline constexpr int SCL_ONEPASS = 1;
inline constexpr int SCL_GEOMEAN = 2;
inline constexpr int SCL_ITERATIVE = 3;
inline constexpr int SCL_EQUILIBRATE = 4;
inline constexpr int SCL_EQUILPOW2 = 5;

// Unscaling modes.
inline constexpr int SCL_UNSCALEFULL = 0;     // drop the factors (unless the data keeps them)
inline constexpr int SCL_UNSCALESAVE = 1;     // keep the factors as saved factors
inline constexpr int SCL_UNSCALEKEEPNEG = 2;  // as 1, negated columns stay negated

// The largest power of two not above x (x positive and finite).
double sclpow2floor(double x);
// x limited to [SCL_FACTORMIN, SCL_FACTORMAX].
double sclclamp(double x);

// The data the scaling works on: the alternate model data when present, else the model data.
mdldata *sclactivedata(ZLVmodel *model);
// Stores column j negated, or restores it: objective and matrix values negated, bounds swapped
// and negated.
void sclnegatecolumn(mdldata *data, int32_t j);
// The deactivated-rows view's copy of the right-hand sides while it holds values, else NULL.
double *sclviewrhs(mdldata *data);

// Scales the active model data in place by the method (-1 to 5; other values act as 0). A
// nonzero method adopts fitting saved factors instead of computing new ones. 0 or 10001; on
// 10001 the data holds no factors and its values are unscaled. Data that is already scaled is
// left as it is.
int sclscalemodel(ZLVmodel *model, int method);

// Row factors for rows first..m-1 appended to data whose factors are held as saved factors (the
// saved block already has n + m entries); minout (optional) receives the smallest new factor,
// 1e100 when nothing was computed.
void sclscalenewrows(mdldata *data, int first, double *minout);
// The name under which the model update and the MIP code call sclscalenewrows.
inline void sclscalenewcols(mdldata *data, int first, double *minout) {
  sclscalenewrows(data, first, minout);
}

// Returns the active model data to the user's numbers (modes above).
void sclunscalemodel(ZLVmodel *model, int how);

// Factor passes. rowf and colf are the row and column factors; on entry a negative column
// factor marks a free column (its magnitude is the current factor), a positive one a column
// fixed by the caller.

// Row maxima (and, with rowmin, minima) of |a_ij| * |c_j|. A row maximum raised by an entry
// v > theta of a column without finite upper bound becomes max(sqrt(v), theta).
void sclrowextremes(const mdldata *data, const double *colf, double inf, double theta,
                    double *rowmin, double *rowmax);
// New factors of the free columns from their largest |r_i * a_ij| (and, with usebounds, their
// bounds), rounded to powers of two and kept within a factor limit of their old values; sets
// *changed to 1 when the limit cut a factor.
void sclcolsweep(const mdldata *data, const double *rowf, double *colf, double limit, int usebounds,
                 int *changed);
// Makes every factor positive and clamped, and multiplies the matrix by them.
void sclfinalize(mdldata *data, double *rowf, double *colf);
// One-pass row and column factors (method 1, before sclfinalize); rowwork holds m doubles.
void sclonepass(const mdldata *data, double *rowf, double *colf, double *rowwork, double inf);
// Iterative power-of-two factors (method 3, before sclfinalize).
void scliterative(const mdldata *data, double *rowf, double *colf, double *rowwork, double inf);
// Geometric-mean scaling (method 2), matrix included. With fallback, a first round that does
// not reduce the worst column ratio sets *fallback to 1 and restores the factors as on entry,
// matrix untouched. 0 or 10001 (matrix untouched).
int sclgeomean(ZLVenv *env, mdldata *data, double *rowf, double *colf, double *rowwork, double inf,
               int *fallback);
// Ten rounds of max-equilibration (first stage of methods 4 and 5). 0 or 10001.
int sclequilibrate(ZLVenv *env, const mdldata *data, double *rowf, double *colf);
// One round of sum-equilibration on top of the factors (second stage of methods 4 and 5).
int sclsumsweep(ZLVenv *env, const mdldata *data, double *rowf, double *colf);
// Rounds every factor down to a power of two (method 5).
void sclroundpow2(const mdldata *data, double *rowf, double *colf);

// Largest and smallest nonzero magnitude of a vector of n values and of the values of an
// n-column matrix (smallest 1e100 and largest 0 when there is none).
void sclcoefranges(int n, const double *vec, const int64_t *beg, const int32_t *len,
                   const double *val, double *vecmax, double *vecmin, double *matmax,
                   double *matmin);

// Vectors between the scaled and the user form of the model's main data (any vector may be
// NULL): x per column (primal), t per row (slack), d per column (reduced cost), y per row (dual).
// Nothing happens while the data is unscaled.
void sclvecstoscaled(ZLVmodel *model, double *x, double *t, double *d, double *y);
void sclvecstoorig(ZLVmodel *model, double *x, double *t, double *d, double *y);
// Negates the m entries of y.
void sclnegrowvec(ZLVmodel *model, double *y);
// Sign rules of the internal form: x and d of negated columns (while negcols is 1), t and y of
// rows with sense '>'.
void sclflipnegcols(const mdldata *data, double *x, double *t, double *d, double *y);
// The model's solution record from the internal to the user form, and back.
void sclsoltoorig(ZLVmodel *model);
void sclsoltoscaled(ZLVmodel *model);

}  // namespace zelvon
