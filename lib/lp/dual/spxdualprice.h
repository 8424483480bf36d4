// Dual pricing of the dual simplex: the pricing pass that recomputes the basic solution and the
// list of candidate rows (partial or full pricing), the choice of the leaving row, the row weights
// after each pivot (steepest edge, devex or unit weights), the exact initial steepest-edge weights
// and the wrapper that turns a fresh basic solution into objective, infeasibility sums and bound.
//
// Vectors of the work area used here: the entering column is colout (packed, its pivot element
// removed; the pivot itself is colpivot), and the steepest-edge companion values tau = B^-1 rho
// are col2out, at colout's places (col2out.val[k] belongs to colout.idx[k]).
//
// Row score of an infeasible row i with basic variable v and violation e: e^2 / weight[i], divided
// by rowest[i] (scaling kinds 1 and 2) and multiplied by varfactor[v] (kind 1), times the kind
// factor of the basic variable (1.5 for a non-continuous structural, 0.9375 for the slack of an
// adaptive or cut row, 1.0 otherwise).
#pragma once

#include <cstdint>

#include "lp/factor/lufactor.h"
#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// Pricing states of rowflag.
inline constexpr char SPX_ROWINFEAS = 0;    // infeasible: in the partial list / below threshold
inline constexpr char SPX_ROWLISTED = 1;    // in the full list, or new infeasibility (partial)
inline constexpr char SPX_ROWFEAS = 2;      // feasible within the tolerance
inline constexpr char SPX_ROWLEAVING = 3;   // leaving row of the last pivot, being re-examined
inline constexpr char SPX_ROWREJECTED = 5;  // rejected by the ratio test until released

// The dual pricing record of the work area. Its arrays are double, so one record serves both
// widths: the factor layer reads and permutes the same weights the pricing writes.
inline spxdualrec *spxdualrecof(spxwork *work) { return work->dualrec; }

// Type and row-kind data that choose the kind factor of a row's score.
struct spxkindinfo {
  int32_t n;               // structural count: variables >= n are slacks of row v - n
  const char *vtype;       // structural types, NULL when the work area keeps none
  const char *adaptflags;  // adaptive-row flags of rows adaptfirst .. adaptend - 1, or NULL
  int32_t adaptfirst;
  int32_t adaptend;
  int32_t firstcutrow;  // rows from here on are cuts
};
// The kind data of a work area.
spxkindinfo spxkindof(const spxwork *work);
// Kind factor of basic variable v.
double spxdualkindfactor(const spxkindinfo *kind, int32_t v);

// One pricing pass with its follow-up (objective, infeasibility sums, bound, cutoff test): 0 or an
// error code (10034 floating-point overflow of the basic solution).
template <typename T>
int spxdualprice(spxwork *work, workctr *wc);
// The pricing pass: 0 or 10034; *recomputed is 1 when it recomputed the basic solution (or
// stopped in the exact weights), 0 after an incremental update.
template <typename T>
int spxdualpricepart(spxwork *work, int *recomputed, workctr *wc);
// Sets leaverow to the chosen leaving row, or -1.
template <typename T>
void spxdualselectrow(spxwork *work, workctr *wc);
// Builds the sorted partial list: infeasible rows in list[0 .. *count) with their scores in
// score[0 .. *count), descending; flags 0 for listed rows, 2 for feasible ones.
template <typename T>
void spxdualbuildcand(int32_t m, int32_t n, int32_t *list, char *rowflag, const T *xb,
                      const double *weight, double tol, double infbound, const double *rowest,
                      const double *varfactor, int32_t scaletype, const int32_t *basishead,
                      const double *lb, const double *ub, const spxkindinfo *kind, double *score,
                      int32_t *count, int guarded, workctr *wc);
// Merges the partial list list[0 .. *count) with the rows that became infeasible since (flag 1):
// densescore (m) receives every row's score, keptrow/keptscore (m each) hold the kept part; the
// merged list and its scores replace list and score, *count its length.
template <typename T>
void spxdualmergecand(int32_t m, int32_t n, int32_t *list, char *rowflag, const T *xb,
                      const double *weight, double tol, double infbound, const double *rowest,
                      const double *varfactor, int32_t scaletype, const int32_t *basishead,
                      const double *lb, const double *ub, const spxkindinfo *kind, double *score,
                      double *densescore, int32_t *keptrow, double *keptscore, int32_t *count,
                      int guarded, workctr *wc);
// Steepest-edge update of the weights for leaving row r: col the packed entering column without
// its pivot, tau the companion values at col's places, pivot the pivot element and leaveweight
// the leaving row's weight. Weights stay at least 1e-8.
template <typename T>
void spxdseupdate(int32_t r, const luvec<T> *col, const luvec<T> *tau, double *weight, workctr *wc,
                  T pivot, double leaveweight);
// Devex update of the weights for the pending pivot (leaverow, colout, colpivot, leaveweight).
template <typename T>
void spxdevexupdate(spxwork *work, workctr *wc);
// Exact steepest-edge weights ||e_i^T B^-1||^2 of rows 0 .. m-1 into weights (unit and result
// are scratch vectors of m entries): 1 when stopped by a limit (status set, remaining weights
// 1.0), else 0.
template <typename T>
int spxdseexact(spxwork *work, int32_t m, lufactor<T> *f, double *weights, luvec<T> *unit,
                luvec<T> *result, workctr *wc);
// As spxdseexact, for the rows whose weight is 1e100 or more only.
template <typename T>
int spxdseexactmissing(spxwork *work, int32_t m, lufactor<T> *f, double *weights, luvec<T> *unit,
                       luvec<T> *result, workctr *wc);

// The factor layer's entries for the pending pivot (declared in spxwork.h): spxdseupdate(work,
// wc) and spxdualweightupd(work, wc) update the weights by steepest edge and devex;
// spxdualinfrefresh(work, 0) refreshes the pricing state at a refactorization.

}  // namespace zelvon
