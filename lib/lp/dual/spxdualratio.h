// The dual step for a chosen leaving row: the pivot row rho' [A I], the bound-flipping ratio
// test with Harris tolerances (or the plain two-pass test, or the forced-pivot test of a warm
// start), cost shifting where reduced costs have drifted to the wrong sign, rejection of rows
// whose pivots are too small, and the bookkeeping of the basis change (objective, bound flips,
// statuses, the row copy). Also the plain pivot-row product used by the LP solution services.
//
// Orientation: the reduced cost of a variable at its upper bound is stored negated, and so is
// its pivot-row entry; the whole row is negated when the leaving variable leaves upward. The
// eligible candidates are then the entries with alpha below -1e-10, and a larger (less
// negative) ratio d/alpha is a nearer breakpoint.
//
// Vectors of the work area's width (spxwidthof): the BTRAN puts e_r into colin and rho lands in
// col2out; the entering column is solved into colout (luftranenter); the bound flips' column sum
// is formed in colin and its FTRAN lands in col2in; the reference-framework row of devex and
// steepest edge with unit start weights is gathered into col2out. pivrow holds the pivot row
// (structural entries first, then the slack entries n + i); sbval the slope drops.
#pragma once

#include <cstdint>

#include "lp/factor/lufactor.h"

namespace zelvon {

struct spxwork;
struct workctr;

// One dual step. *releasecount: rows already rejected when the caller's loop started; they are
// released once the candidate rows run dry, and the count is zeroed. 0 (also after a pivot, a
// rejection, a request or a status change) or a positive status code (12, or spxnumerics').
template <typename T>
int spxdualratio(spxwork *work, int32_t *releasecount, workctr *wc);
// The same step for piecewise-linear objectives (ratio test by pwldualratio): 0, 1 (the
// piecewise-linear ratio test failed) or 2 (nothing left to do in this loop).
template <typename T>
int spxdualratiopwl(spxwork *work, workctr *wc);
// Re-tests the listed rows after their basic values moved (pricing lists and marks).
template <typename T>
void spxretestrows(spxwork *work, int32_t count, const int32_t *rows);
// Pivot row of the leaving row (up: it leaves to its upper bound): 0 built (*structcount = its
// structural entries), 2 when the BTRAN row is empty (request 6 or status 12 set).
template <typename T>
int spxdualpivotrow(spxwork *work, int up, int32_t *structcount, workctr *wc);
// Pivot row rho' [A I] from a row-wise matrix; dense: n + m output by position (count -1),
// else listed entries. *outwork receives the work units (not charged).
template <typename T>
void spxpivotrowmat(int dense, spxwork *work, const int64_t *rowbeg, const int32_t *rowcnt,
                    const int32_t *rowind, const double *rowval, double droptol,
                    const luvec<T> *rho, luvec<T> *out, double *outwork);
// Shifts the cost of var so that its reduced cost is no longer negative: 1 when a cost was
// shifted or a free variable's reduced cost zeroed, else 0.
template <typename T>
int spxcostshift(spxwork *work, int32_t var, T pivot);
// Harris pass over count pivot-row positions: kept positions into kept, *harris and *bound
// raised as candidates are kept, *smallratio the largest ratio among pivots below minpiv.
// Returns the number kept.
template <typename T>
int32_t spxharrisfilter(spxwork *work, int32_t count, const int32_t *positions, int32_t *kept,
                        T *harris, T *bound, double minpiv, T *smallratio, workctr *wc);
// Rejects the leaving row (full pricing: into the reject list; partial: the list cursor rule).
// The outcome of a ratio test that found no entering candidate for the leaving row, whose
// infeasibility is rowinf and basic value ax at row tolerance tol: refactorize, loosen the
// tolerance, end Numeric, recompute under artificial bounds, or end Infeasible; no pivot.
void spxdualnocandidate(spxwork *work, double rowinf, double ax, double tol);

void spxrejectrow(spxwork *work);
// Releases the first count rejected rows; count <= 0 releases all.
template <typename T>
void spxrejectrelease(spxwork *work, int32_t count);
// Applies nflips bound flips at the pivot-row positions flippos: statuses, reduced costs, row
// copy and the basic values through one FTRAN of the flipped columns' sum.
template <typename T>
void spxapplyflips(spxwork *work, int32_t nflips, const int32_t *flippos, workctr *wc, T enterdj);
// Compacts the pivot row into one plain list (structural entries first): the structural count.
template <typename T>
int32_t spxpivotrowcompact(spxwork *work, workctr *wc);
// Gathers the oriented pivot-row entries of variables whose framework flag is 0 into out
// (indexed by variable): each negated at the upper bound and once more when up is set. The
// segmented form reads the segments of a parallel pivot row.
template <typename T>
void spxgatherrowseg(const int32_t *vstat, const luvec<T> *row, int32_t nseg,
                     const int32_t *segstart, const int32_t *seglength, const char *varflag, int up,
                     luvec<T> *out);
template <typename T>
void spxgatherrow(const int32_t *vstat, const luvec<T> *row, const char *varflag, int up,
                  luvec<T> *out);

}  // namespace zelvon
