// Builders shared by the cut separators: the tableau row of a basis-inverse row and the
// coefficient functions of Gomory mixed-integer cuts; complemented mixed-integer rounding of one
// aggregated row with its divisor search; the hand-off that writes slack columns back through
// their rows, cleans the cut and files it; and the signature callbacks that group the rows of a
// row table by support and sign pattern.
//
// Column space of the row builders: columns 0 .. n-1 are the structural columns, n + r the slack
// of model row r (continuous, nonnegative, row + slack = right-hand side). A row under
// construction is a dense array over that space in which 1e-200 marks an absent entry, with a
// list of the present indices; every routine hands such arrays back at 1e-200 everywhere except
// at the cut it returns, and resets only the entries it touched.
#pragma once

#include <cstdint>

#include "lp/services/lpbinv.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

// The value that marks an absent entry of a dense row accumulator.
inline constexpr double SEPABSENT = 1e-200;

// Coefficient of an integer term a (complemented and scaled) in the Gomory mixed-integer cut of
// a row whose right-hand side has fractional part f0 (0 < f0 < 1): with f = a - floor(a),
// f / f0 when f < f0, else (1 - f) / (1 - f0).
template <typename T>
T sepgmicoef(T a, T f0);
// The strengthened coefficient: f / f0 while f is at most f0 + 2^-52, else a coefficient that
// splits the range above f0 into trunc(1 / f0) + 1 parts and keeps the cut valid for integer
// points.
template <typename T>
T sepgmicoefk(T a, T f0);
// The two coefficient functions by variant: 0 plain, 1 strengthened.
template <typename T>
using sepgmicoeffn = T (*)(T, T);
template <typename T>
inline constexpr sepgmicoeffn<T> sepgmicoeffns[2] = {&sepgmicoef<T>, &sepgmicoefk<T>};

// The tableau row binv * [A I] over the n + m augmented variables of an LP whose augmented rows
// (every non-'=' row carrying its slack n + i with coefficient 1) are given row-wise by rowbeg,
// rowlen, rowind and rowval.
// Dense mode (dense 1): out->val holds n + m values, out->count becomes -1. Sparse mode (only
// for a sparse binv): the rows are accumulated in scratch (n + m, no clearing needed) with the
// int marks (n + m, zero on entry and left zero) and the entries above tol in magnitude go to
// out in the order they were met.
// With nsub > 0, every column c < n of coefficient g (|g| >= tol) whose submap entry names a row
// (i >= 0: coefficient +1 in row i; -i-3: coefficient -1) is eliminated by adding that row times
// -g (or +g). With a vubmap (over the columns), every column j with binary b = vubmap[j] >= 0
// and coefficient g is complemented against x_j <= ub[j] x_b: g ub[j] joins the coefficient of
// b and j's coefficient changes sign.
// minmult / maxmult (may be null) receive the smallest and largest magnitude of the multipliers
// applied (basis-inverse entries and substitution multipliers): 1e100 and 0 when none was.
template <typename T>
void septabrow(int dense, int32_t m, int32_t n, T *scratch, int32_t *mark, const int64_t *rowbeg,
               T tol, const int32_t *rowlen, const int32_t *rowind, const double *rowval,
               const binvvec<T> *binv, binvvec<T> *out, const int32_t *submap, int32_t nsub,
               const int32_t *vubmap, const double *ub, T *minmult, T *maxmult, workctr *work);

// Complemented mixed-integer rounding of the aggregated row sum dense[idx[k]] x_idx[k] (sense)
// rhs, sense '<' or '=', over structural columns (< nstruct) and slacks. Columns with a variable
// upper bound x_j <= ub[j] x_y (y = vbmap[j] >= 0) may be replaced by ub[j] y - t_j; every term
// is measured from its lower bound or complemented against its upper bound (markers, when given:
// -1 lower, -2 upper or substitute); continuous terms that cannot hurt are dropped; the divisor
// that gives the most efficacious cut above mineff is searched among the integer coefficients,
// their common divisors and fractions of them; integer terms away from their bounds are flipped
// to the other bound while that helps; the rounded cut goes back to the model's columns in
// outidx / outdense (outdense all 1e-200 on entry), its right-hand side into *outrhs.
// *outcount: the number of cut entries, or -1 the row is unusable (a free column, no integer
// column strictly inside its bounds, a coefficient range beyond 1e8 or below 1e-10 of the
// largest), -2 a right-hand side within 1e-10 of 0, -3 no divisor gives the efficacy, -4 the
// final cut falls short of it. A bound of magnitude infinity or more is infinite. dist, kind,
// tidx and tcoef hold at least nnz plus the binaries the substitution may bring in; cand holds
// capacity doubles. vbmap is modified during the call and handed back with its values, except
// that a binary brought in under markers ends with -1.
void sepcmir(int32_t nnz, char sense, const int32_t *idx, const double *dense, int32_t nstruct,
             const double *lb, double rhs, double infinity, double inttol, double mineff,
             const double *ub, int32_t *vbmap, const double *x, double *dist, const char *coltype,
             const int32_t *markers, int32_t *kind, int32_t capacity, double *cand, int32_t *tidx,
             double *tcoef, int32_t *outcount, double *outrhs, int32_t *outidx, double *outdense,
             workctr *work);

// Efficacy of the rounding cut of divisor delta on the transformed row of sepcmir: tcoef and
// dist hold the integer entries away from their bounds (n1), at their bounds with negative (n2)
// and with non-negative coefficient (n3), in that order; the continuous terms enter through
// their sums (sumpos2: squares of the positive coefficients; sumneg2 and sumnegcd: squares and
// coefficient times distance of the others). 0 when the cut cannot beat best. *flag 1 when the
// difference form (the cut minus the row divided by delta, only for '=') is the better one.
double sepcmireval(int32_t n1, int32_t n2, int32_t n3, char sense, const double *tcoef,
                   const double *dist, double rhs, double sumpos2, double sumneg2, double sumnegcd,
                   double delta, double best, int *flag, workctr *work);

// The core of sepbuildcut, without the violation test and the filing: the slacks among the first
// n entries of idx (columns >= nstruct, |value| > 1e-10) are replaced by their rows' right-hand
// side minus their rows (rowrhs[r], the row table's entries of row r without the slack, which is
// its last entry); entries above 1e-10 in magnitude are compacted into idx / outval and dense is
// reset to 1e-200; coefficients below largest / R move to the right-hand side at their bounds
// (cutdropsmall; R = ratio when >= 0, else 1e8 below rank 2 and 1e6 from it). Returns the cut's
// length; idx needs room for the columns the substitution adds.
int32_t sepbuildrow(int32_t n, int32_t nstruct, int32_t *idx, double *dense, double *rhs,
                    double ratio, int32_t rank, double *outval, const double *rowrhs,
                    const int64_t *rowstart, const int32_t *rowlen, const int32_t *rowidx,
                    const double *rowval, const double *lb, const double *ub);

// Turns the accumulated cut sum dense[j] x_j <= rhs (its n present columns listed in idx) into a
// cut over the search's columns (sepbuildrow at the search's current bounds), tests its
// violation at x when violabs > 0 or violrel > 0 (cutviolcheck with those factors) and files it
// with the cut type and rank; *counter grows by one per cut filed. lb/ub (may be null: the
// search's current bounds) are the bounds the small-coefficient drop and the violation test read;
// a builder that formed the cut over working bounds of its own hands them in, so that the cut is
// finished over the same bounds it was formed over. 0 or 10001.
int sepbuildcut(mipnode *node, mipsearch *search, const double *x, int32_t n, int32_t *idx,
                double *dense, double rhs, double violabs, double violrel, double ratio,
                double *outval, const double *rowrhs, const int64_t *rowstart,
                const int32_t *rowlen, const int32_t *rowidx, const double *rowval, int32_t cuttype,
                int32_t rank, int32_t *counter, workctr *work, const double *lb = nullptr,
                const double *ub = nullptr);

// A row table of the aggregation family: per row its right-hand side, start, length and entries;
// offset spreads the hash of entries whose sign differs from the row's first entry.
struct seprowtable {
  const double *rhs;
  const int64_t *start;
  const int32_t *len;
  const int32_t *idx;
  const double *val;
  int32_t offset;
};
// Hash of row r's support and sign pattern (0 for an empty row); a row and its negation hash
// alike.
uint32_t seprowsighash(const seprowtable *table, int32_t r);
// 0 when rows r and q have the same columns in the same order and the same sign pattern up to an
// overall sign, 1 otherwise; magnitudes are not compared.
int seprowsigequal(const seprowtable *table, int32_t r, int32_t q);

}  // namespace zelvon
