// The point state of the local-search heuristics and the moves they share. A local search works
// on one point of the search's problem and changes it one column at a time; the state keeps, next
// to the point, every row's slack (right-hand side minus activity) and, per SOS constraint, the
// number of members away from zero with the position of one of them, all updated incrementally by
// each shift, so that a move costs only the entries of the shifted column. Next to its linear
// rows ('<' or '=') and SOS constraints the search's problem holds quadratic constraints (all
// '<'), bilinear rows (sense '<', '>' or '=') and function rows y (sense) f(x); the state keeps
// the slack of each quadratic and bilinear constraint and the residual f(x) - y of each function
// row.
//
// The constraints of the problem are numbered in one range for the repair lists: the rows first
// (0 .. m-1), then the quadratic constraints and the bilinear rows (m .. m + nqb - 1, quadratic
// first), then the SOS constraints, then the function rows (lssosid, lsfrid).
//
// None of the moves allocates or fails; each charges its work to the caller's counter.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "mip/search/mipprob.h"
#include "runtime/memory.h"

namespace zelvon {

struct mipprob;
struct mipsearch;
struct workctr;

template <typename T>
using lsvec = std::vector<T, envallocator<T>>;

// Fixed margins of the local-search moves: a row counts as satisfied while its slack stays above
// -LS_ROWTOL (and, for an equation, below LS_ROWTOL); a bound while the value stays within
// LS_BNDTOL of it; a chain of shifts counts as an improvement only when it lowers the objective
// by more than LS_OBJTOL. LS_ZEROTOL is the magnitude below which a shift is no shift.
inline constexpr double LS_ROWTOL = 1e-6;
inline constexpr double LS_BNDTOL = 1e-6;
inline constexpr double LS_OBJTOL = 1e-6;
inline constexpr double LS_ZEROTOL = 1e-10;
// The objective reference that switches the objective condition of heurlstest off.
inline constexpr double LS_NOOBJ = -1e100;

// The problem as the moves read it, column by column: the search's problem (matrix by columns
// and rows, senses, objective), the quadratic objective split into a diagonal and off-diagonal
// entries by column, the SOS constraints of each column, the number of equality rows of each
// column, and the search's current bounds. Read-only once built; freed with lsmodelfree.
struct lsmodel {
  const mipprob *p = nullptr;
  const double *lb = nullptr;  // the search's current bounds (columns first)
  const double *ub = nullptr;
  double inttol = 1e-5;   // IntFeasTol
  double feastol = 1e-6;  // FeasibilityTol
  // Quadratic objective c.x + 1/2 sum_j qdiag_j x_j^2 + 1/2 sum_{j != k} q_jk x_j x_k, each
  // off-diagonal pair listed under both columns: column j's entries are qind/qval[qbeg[j] ..
  // qbeg[j+1]). Both parts are empty for a linear objective (hasqdiag, hasqoff 0).
  int hasqdiag = 0;
  int hasqoff = 0;
  lsvec<double> qdiag;
  lsvec<int64_t> qbeg;
  lsvec<int32_t> qind;
  lsvec<double> qval;
  // SOS constraints of column j: sosof[sosbeg[j] .. sosbeg[j+1]), in index order.
  lsvec<int32_t> sosbeg;
  lsvec<int32_t> sosof;
  // Number of '=' rows each column has an entry in.
  lsvec<int32_t> eqcount;
  // Quadratic constraints (0 .. nqc-1) and bilinear rows (nqc .. nqb-1) by column: column j's
  // entries are qbcon/qbother/qbcoef[qbbeg[j] .. qbbeg[j+1]), those of one constraint
  // consecutive; qbother is -1 for a linear term, j itself for a square term, the partner column
  // of a product. qbsense and qbrhs per constraint; the slack is rhs minus activity.
  int32_t nqb = 0;
  lsvec<int64_t> qbbeg;
  lsvec<int32_t> qbcon;
  lsvec<int32_t> qbother;
  lsvec<double> qbcoef;
  lsvec<char> qbsense;
  lsvec<double> qbrhs;

  explicit lsmodel(ZLVenv *env)
      : qdiag(envallocator<double>(env)),
        qbeg(envallocator<int64_t>(env)),
        qind(envallocator<int32_t>(env)),
        qval(envallocator<double>(env)),
        sosbeg(envallocator<int32_t>(env)),
        sosof(envallocator<int32_t>(env)),
        eqcount(envallocator<int32_t>(env)),
        qbbeg(envallocator<int64_t>(env)),
        qbcon(envallocator<int32_t>(env)),
        qbother(envallocator<int32_t>(env)),
        qbcoef(envallocator<double>(env)),
        qbsense(envallocator<char>(env)),
        qbrhs(envallocator<double>(env)) {}
};

// The numbers of SOS constraint s and of function row t in the range of the repair lists.
inline int32_t lssosid(const lsmodel &model, const mipprob &p, int32_t s);
inline int32_t lsfrid(const lsmodel &model, const mipprob &p, int32_t t);

// Whether a slack s of a constraint of sense (rhs minus activity) or a function-row residual r
// (f(x) - y; y sense f(x)) is within tol: '<' needs at least -tol, '>' at most tol, '=' both. A
// residual of 1e100 or more (an argument outside the function's domain) never holds.
inline bool lssenseok(char sense, double v, double tol) {
  if (sense == '<') return v >= -tol;
  if (sense == '>') return v <= tol;
  return v >= -tol && v <= tol;
}
inline bool lsresidok(char sense, double r, double tol) {
  return r < 1e100 && lssenseok(sense, r, tol);
}

// Builds the view of problem p with the bounds lb, ub (columns first; NULL: the problem's) and
// the tolerances, allocating through the environment the view was made with. 0 or 10001.
int lsmodelbuild(const mipprob *p, const double *lb, const double *ub, double inttol,
                 double feastol, lsmodel *model, workctr *work);
// The view of the search's problem with its current global bounds and its tolerances.
int lsmodelofsearch(const mipsearch *s, lsmodel *model, workctr *work);

// The point state: the point and its derived arrays, all owned by the caller. rowslack (one per
// row), soscount and sosfirst (one per SOS constraint) may be NULL: they are then neither read
// nor updated. soscount holds the number of members whose magnitude exceeds IntFeasTol; sosfirst,
// for an SOS of type 2, the position (in the problem's member array) of a non-zero member, or -1
// when unset (always -1 for type 1). A sosfirst entry is -1 or names a non-zero member; when the
// count is 1 it names the only one. conslack (one per quadratic and bilinear constraint) and
// resid (one per function row: f(x) - y, 1e100 outside the domain of f) may be NULL too.
struct heurlspoint {
  double *x = nullptr;
  double *rowslack = nullptr;
  double *conslack = nullptr;
  double *resid = nullptr;
  int32_t *soscount = nullptr;
  int32_t *sosfirst = nullptr;
};

// The optional log of applied shifts: count entries of (column, delta), room for one per column.
struct heurlsmovelog {
  int32_t count = 0;
  int32_t *cols = nullptr;
  double *deltas = nullptr;
};

// The row slacks of x: right-hand side minus activity, per row.
void heurlsrowslacks(const lsmodel &model, const double *x, double *slack, workctr *work);
// The slacks of the quadratic constraints and bilinear rows at x (nqb entries).
void heurlsconsslacks(const lsmodel &model, const double *x, double *slack, workctr *work);
// The residuals f(x) - y of the function rows at x.
void heurlsresiduals(const lsmodel &model, const double *x, double *resid, workctr *work);
// The change of the activity of constraint con (quadratic or bilinear) when column j moves from
// xo to xn, over its entries qbcon/qbother/qbcoef[*e ..) under column j; *e is left past them.
double heurlsconschange(const lsmodel &model, const double *x, int32_t j, double xo, double xn,
                        int64_t *e);

// Counts the non-zero members of every SOS constraint at x into count and stores the first one's
// position of each type-2 set in first (-1 when none; -1 for type 1). With viol given, it is set
// to 1 when a set holds non-zero members too far apart (positions differing by the set's type or
// more); with stop set the census then ends at once, leaving the entries of that set and of all
// later ones unwritten.
void heurlssoscensus(const lsmodel &model, const double *x, int32_t *count, int32_t *first,
                     int stop, int *viol, workctr *work);

// The objective change of x_j += t.
double heurlsobjdelta(const lsmodel &model, const double *x, int32_t j, workctr *work, double t);

// Shifts column j by t and updates every array of the state that is given; the shift is appended
// to log and its objective change added to *objacc when those are given.
void heurlsapply(const lsmodel &model, double *objacc, heurlspoint &pt, heurlsmovelog *log,
                 int32_t j, double t, workctr *work);

// Whether shifting column j by t keeps the point acceptable: within the bounds lb, ub (when
// given), the chain's objective change v plus this shift's staying below -LS_OBJTOL (unless v is
// LS_NOOBJ or less), every row of the column within its margin, every quadratic and bilinear
// constraint of the column within FeasibilityTol, every function row of the column within
// LS_ROWTOL (an argument outside the function's domain never passes), and (for a column at zero that
// belongs to SOS constraints) every SOS of the column allowing one more non-zero member. Changes
// nothing but the sosfirst cache.
int heurlstest(const lsmodel &model, const double *lb, const double *ub, heurlspoint &pt, int32_t j,
               double v, double t, workctr *work);

// The SOS part of heurlstest: 1 when column j is not at zero (within IntFeasTol), belongs to no
// SOS constraint, or every set of it takes it as one more non-zero member (a set below its type's
// count, a type-2 set with one non-zero member only right beside that member); 0 otherwise.
int heurlssostest(const lsmodel &model, heurlspoint &pt, int32_t j, workctr *work);

// Whether SOS constraint s is violated at x (1) or satisfied (0), from the census counts; the
// first non-zero position of a type-2 set is looked up and cached in first when unset.
int heurlssosviol(const lsmodel &model, const double *x, const int32_t *count, int32_t *first,
                  int32_t s, workctr *work);

inline int32_t lssosid(const lsmodel &model, const mipprob &p, int32_t s) {
  return p.m + model.nqb + s;
}
inline int32_t lsfrid(const lsmodel &model, const mipprob &p, int32_t t) {
  return p.m + model.nqb + p.nsos + t;
}

}  // namespace zelvon
