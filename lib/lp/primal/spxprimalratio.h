// The primal ratio tests: given the entering column alpha = B^-1 a_q (oriented by the caller so
// that the entering variable increases by theta >= 0 and basic position i changes by
// -theta * alpha_i), they decide how far the entering variable moves and which basic variable
// leaves. Used by the primal iteration, the bulk pivot pass and crossover's dual push.
//
// Basic values xb are measured from the basic variable's lower bound; brange holds u - l per
// basis position (at or above inf: no upper bound); rowflag the position codes below. A sparse
// alpha lists basis positions; a dense one (negative count) is indexed by basis position over m.
// Every test returns a storage position (entry number of a sparse column, basis position of a
// dense one) or -1: theta = e (< inf) for a bound flip of the entering variable, theta = inf
// when nothing blocks. *pivot receives |alpha| of the chosen entry (0 for -1).
//
// The candidate buffers are the caller's scratch: one entry per column entry for the two-pass
// tests, two for spxprimalratio. The tests touch the work area only when a rerun with a raised
// pivot tolerance finds nothing and the factor carries many updates (request 2, leaverow -1).
#pragma once

#include <cstdint>

#include "lp/factor/lufactor.h"

namespace zelvon {

struct spxwork;
struct workctr;

// Position codes of basic variables (rowflag).
inline constexpr char POS_ABOVE = 'A';   // above its upper bound
inline constexpr char POS_BELOW = 'B';   // below its lower bound
inline constexpr char POS_LOWER = 'L';   // at its lower bound
inline constexpr char POS_UPPER = 'U';   // at its upper bound
inline constexpr char POS_FIXED = 'X';   // fixed, at its bound
inline constexpr char POS_INSIDE = 'N';  // strictly between its bounds
inline constexpr char POS_FREE = 'F';    // no finite lower bound, never reclassified

// Position code of a basic value x with bound range r (tolerance eps, infinity inf); the caller
// keeps 'F' as it is.
template <typename T>
inline char poscode(T x, double r, double eps, double inf) {
  if (x < -eps) return POS_BELOW;
  if (x <= eps) return r != 0 ? POS_LOWER : POS_FIXED;
  if (x < r - eps || r >= inf) return POS_INSIDE;
  if (x <= r + eps) return POS_UPPER;
  return POS_ABOVE;
}

// Two-pass test of a feasible basis (phase 2), preferring leaving structural columns with more
// nonzeros (colcnt below nstruct; nstruct 0 switches the preference off). basishead gives the
// variable at each basis position.
template <typename T>
int32_t spxprimalratiofeas(spxwork *work, int32_t m, int32_t nstruct, const int32_t *colcnt,
                           const int32_t *basishead, const luvec<T> *alpha, T delta, T tau, T inf,
                           T e, const T *xb, const double *brange, const char *rowflag,
                           int32_t *candidx, T *candval, T *theta, T *pivot, workctr *wc);
// Two-pass Harris test that also handles infeasible basic variables ('A', 'B').
template <typename T>
int32_t spxprimalratioharris(spxwork *work, int32_t m, const luvec<T> *alpha, const T *xb,
                             const double *brange, const char *rowflag, T delta, T tau, T inf, T e,
                             int32_t *candidx, T *candval, T *theta, T *pivot, workctr *wc);
// Long-step test of phase 1: passes the breakpoints of the sum of infeasibilities while its
// slope stays negative, then chooses a large pivot near that step.
template <typename T>
int32_t spxprimalratio(spxwork *work, int32_t m, const luvec<T> *alpha, const T *xb,
                       const double *brange, const char *rowflag, T delta, T tau, T inf, T e,
                       T *theta, T *pivot, int32_t *candidx, T *candval, workctr *wc);
// Relative pivot size: 1 when |pivot| is tiny against the column's largest entry, after raising
// *tau and clearing *once (rerun the test), else 0.
template <typename T>
int spxratiopivcheck(const luvec<T> *alpha, int32_t m, T *pivot, T *tau, int *once);

}  // namespace zelvon
