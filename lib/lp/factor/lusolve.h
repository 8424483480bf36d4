// The solves of the LU factor of the simplex basis (FTRAN, BTRAN and the two-vector FTRAN of the
// entering column), their kernels, the Forrest-Tomlin position shift, the solve-density estimates,
// the update-file replay and the simplex memory estimate.
//
// FTRAN takes its right-hand side in constraint-row space and returns the result in pivot-index
// space (the basis positions after a refactorization); BTRAN takes pivot-index space and returns
// rows. The solves allocate nothing: input vectors are destroyed and exchange their arrays with
// the output, and every work array (value, mark, list) is all zero again when a solve returns.
// Every routine is instantiated for double and long double.
#pragma once

#include <cstdint>

#include "lp/factor/lufactor.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct spxwork;
struct workctr;
struct mdldata;

// Smallest magnitude of a new diagonal that an update accepts.
inline constexpr double LU_TINYDIAG = 1e-13;

// Spike modes of luftranfull.
inline constexpr int LU_SPIKENONE = 0;
inline constexpr int LU_SPIKEKEEP = 1;
inline constexpr int LU_SPIKEONLY = 2;  // keep the spike and stop before the U pass

// ---- FTRAN ---------------------------------------------------------------------------------

// Full solve of B x = in; with keepspike 1 the factor's spike holder receives L^-1 in after the
// update file, with keepspike -1 its negation (in holds the negated entering column).
template <typename T>
void luftran(lufactor<T> *f, luvec<T> *in, luvec<T> *out, int keepspike, workctr *wc);
// Full solve with the caller's work arrays: wval and wmark of m entries (all zero), wlist of
// m + nllevel + 1 entries; spike (may be NULL) is cleared first and receives the spike.
template <typename T>
void luftranbuf(lufactor<T> *f, luvec<T> *in, luvec<T> *out, luscvec<T> *spike, T *wval,
                int32_t *wmark, int32_t *wlist, workctr *wc);
// Only the w listed components: component of list[i] goes to out->val[i].
template <typename T>
void luftranpart(lufactor<T> *f, luvec<T> *in, luvec<T> *out, int32_t w, const int32_t *list,
                 workctr *wc);
// Mapping, L and update-file passes only: the spike, in out and in the factor's spike holder.
template <typename T>
void luftranspike(lufactor<T> *f, luvec<T> *in, luvec<T> *out, workctr *wc);
// The pipeline. spike NULL: the factor's holder (when the mode keeps one); list NULL: full solve;
// work arrays NULL: the factor's. Returns 1 when it stopped early with an empty result (out has
// count 0), else 0 (the result is in out, or in in for LU_SPIKEONLY).
template <typename T>
int luftranfull(lufactor<T> *f, luvec<T> *in, luvec<T> *out, int spikemode, luscvec<T> *spike,
                int32_t w, const int32_t *list, T *wval, int32_t *wlist, int32_t *wmark,
                workctr *wc);

// ---- FTRAN kernels (ops receives the operation count) ----------------------------------------

template <typename T>
void lulsolvedense(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, double *ops);
template <typename T>
void lulsolvesparse(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, T *wval, int32_t *wmark,
                    int32_t *wlist, double *ops);
template <typename T>
void luetadense(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, double *ops);
template <typename T>
void luetasparse(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, T *wval, int32_t *wmark,
                 double *ops);
template <typename T>
void luusolvedense(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, double *ops);
template <typename T>
void luusolvesparse(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, T *wval, int32_t *wmark,
                    int32_t *wlist, double *ops);
// Partial U solves: the component of list[i] goes to out->val[i] for i < w.
template <typename T>
void luusolvepartdense(const lufactor<T> *f, luvec<T> *in, luvec<T> *out, int32_t w,
                       const int32_t *list, double *ops);
// Returns the effort count. Recodes and restores utype of the listed indices.
template <typename T>
double luusolvepart(lufactor<T> *f, luvec<T> *in, luvec<T> *out, int32_t w, const int32_t *list,
                    T *wval, int32_t *wmark, int32_t *wlist, double *ops);
// Arranges k values into a max-heap in place.
void luheapbuild(int32_t *heap, int32_t k);

// ---- BTRAN -----------------------------------------------------------------------------------

// Solves B^T y = in (in: pivot-index space; out: rows, sparse or dense).
template <typename T>
void lubtran(lufactor<T> *f, luvec<T> *in, luvec<T> *out, workctr *wc);
// As lubtran, and keeps U^-T in as the factor's saved row; the first index of in is the index
// whose row the next update eliminates.
template <typename T>
void lubtransave(lufactor<T> *f, luvec<T> *in, luvec<T> *out, workctr *wc);
// U^-T e_r into the saved row only (scratch needs room for one entry).
template <typename T>
void lubtranunit(lufactor<T> *f, luvec<T> *scratch, int32_t r, workctr *wc);
// The pipeline; target (may be NULL) receives U^-T in. Accumulates into the factor's opcount.
template <typename T>
void lubtranfull(lufactor<T> *f, luvec<T> *in, luvec<T> *out, luvec<T> *target);
// Sparse U^T pass, packed output; adds to the factor's opcount.
template <typename T>
void luutsolvesparse(lufactor<T> *f, luvec<T> *in, luvec<T> *out);

// ---- Two-vector FTRAN of the entering column -------------------------------------------------

// in1 (row space, sparse) and in2 (row space, sparse or dense). out1 receives the first result
// packed; out2->val the second result at out1's places. effort receives the work spent on the
// second vector (left unchanged when the solve stops early).
template <typename T>
void luftran2(lufactor<T> *f, luvec<T> *out1, luvec<T> *in1, luvec<T> *out2, luvec<T> *in2,
              double *effort, int32_t r, workctr *wc);
// Update-file pass of a sparse and a dense vector at once; adds to the factor's opcount.
template <typename T>
void luetasparse2(lufactor<T> *f, luvec<T> *sin, luvec<T> *sout, luvec<T> *din, luvec<T> *dout);
// Entering-column step of a simplex iteration: loads column q, solves by the pricing mode and
// takes the pivot element out.
template <typename T>
void spxftranenter2(spxwork *work, workctr *wc);
// Exchanges the count and both arrays of two records.
template <typename T>
void vecswap(luvec<T> *a, luvec<T> *b);

// ---- Forrest-Tomlin position shift ----------------------------------------------------------

// Exchanges positions from e towards s while a column allows it; returns the final position and
// reports the cost (also added to wc).
int32_t lupermshift(const int64_t *ucolstart, const int64_t *ucolend, const int32_t *ucolrow,
                    int32_t *uidx, int32_t *upos, int32_t s, int32_t e, double *cost, workctr *wc);

// ---- Density estimates and update-file replay ------------------------------------------------

// Estimates the BTRAN density of every pivot index into est (m entries); may set *mode to 2.
template <typename T>
void luestdensity(const lufactor<T> *f, int32_t *mode, int32_t m, double *est, workctr *wc);
// Raises the estimates of vec's indices by x (at most 0.5 m) and of r to at least x + 100.
template <typename T>
void lubumpdensity(int32_t m, const luvec<T> *vec, int32_t r, double *est, double x);
// Applies the etas from a on to vec; wc may be NULL.
template <typename T>
void luetareplay(const lufactor<T> *f, int32_t a, luscvec<T> *vec, workctr *wc);
template <typename T>
int32_t luetacount(const lufactor<T> *f);
// Packs the first n values of vec->val (those above tol) in place with their indices.
template <typename T>
void vecsparsify(luvec<T> *vec, int32_t n, double tol);

// ---- Simplex memory estimate -----------------------------------------------------------------

// Bytes a simplex solve of the model needs (work area, factor and its storage); 0 without data.
double spxmemestimate(ZLVmodel *model);
// The model data a solve works on: the second derived copy, else the first, else the model's own.
mdldata *mdlsolvedata(ZLVmodel *model);

}  // namespace zelvon
