// Proof rows of optimization-based bound tightening. Every bound OBBT derives comes from a valid
// inequality sum a_i x_i <= beta (the dual-weighted sum of the LP rows) in which the tightened
// column has a large coefficient. The search keeps these inequalities, strengthened over the
// global bounds, and every propagation domain that borrows the set propagates them beside the
// model's rows, so that at a node the local bounds tighten the column again.
//
// A proof that used the objective cutoff row holds only for points whose objective is at most
// the cutoff it was derived at; such a row is flagged with that cutoff and is propagated only
// by domains that honour the search's cutoff at or below it. Its raw form (rhs beta - gamma*c0,
// gamma the multiplier of the cutoff row) is kept as well, so that the row can be derived again
// for a better cutoff.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct obbtproofset {
  int32_t ncols = 0;
  // The proof rows, read sum val x <= rhs: row k holds the entries [beg[k], beg[k+1]).
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<double> rhs;
  std::vector<int32_t> col;      // the column the row was derived for
  std::vector<double> cutoff;    // 1e100 for a row that needs no cutoff, else the cutoff it needs
  std::vector<uint8_t> removed;  // rows replaced by a derivation for a better cutoff
  // Column-to-row incidence of the live rows: column j's rows are [colbeg[j], colbeg[j+1]) of
  // collist; rebuilt by obbtproofsync.
  std::vector<int64_t> colbeg;
  std::vector<int32_t> collist;
  // Raw cutoff-dependent proofs: rhs beta0 = beta - gamma * c0, the multiplier gamma > 0 of the
  // cutoff row, and the cutoff at which the rows were last derived.
  std::vector<int64_t> rawbeg{0};
  std::vector<int32_t> rawind;
  std::vector<double> rawval;
  std::vector<double> rawrhs;
  std::vector<double> rawgamma;
  std::vector<int32_t> rawcol;
  double derived = 1e100;
};

// Number of rows of the set (removed rows included), 0 without a set.
inline int32_t obbtproofcount(const obbtproofset *set) {
  return set != nullptr ? static_cast<int32_t>(set->rhs.size()) : 0;
}

void obbtproofsetfree(ZLVenv *env, obbtproofset **setP);

// Rebuilds the column incidence of the live rows. 0 or 10001.
int obbtproofsync(obbtproofset *set, workctr *work);

// Keeps the proof sum val x <= rhs that OBBT derived for column col at cutoff c0, gamma its
// multiplier of the cutoff row (0 when the proof did not use it), in the search's set (created
// on demand): nothing for an empty or dense proof (more than a quarter of the columns below
// level 3), one without an entry above 0.001 in magnitude or with one above 1e8. A
// cutoff-dependent proof is kept raw as well. ind and val are changed. 0 or an error code.
int obbtproofkeep(mipsearch *search, int32_t len, int32_t *ind, double *val, double rhs,
                  int32_t col, double c0, double gamma, int32_t level, workctr *work);

// Strengthens the row over the search's global bounds and types, scales it and drops entries
// below 1e-4 at the bound that keeps it valid, orders the binary columns last and adds it to the
// set unless fewer than two entries remain or col is no longer among them; cutoff is the cutoff
// the row needs (1e100 none); sync rebuilds the incidence. ind and val are changed (room for len
// entries). 0 or an error code.
int obbtproofderive(ZLVenv *env, mipsearch *search, int32_t len, int32_t *ind, double *val,
                    double cutoff, double rhs, int sync, int32_t col, workctr *work);

// After the cutoff fell below the one the flagged rows were derived at: every flagged row is
// replaced by one derived from its raw form at the new cutoff. 0 or an error code.
int obbtproofrefresh(ZLVenv *env, mipsearch *search, workctr *work);

// Divides the row by max(1, its Euclidean norm) and drops each coefficient of magnitude below
// tol, moving its term to the right-hand side at the bound that keeps the row valid (lower bound
// for a positive, upper bound for a negative coefficient); a bound of magnitude 1e30 or more
// there empties the row (*len 0).
void bndrowscaledrop(int32_t *ind, double *val, int32_t *len, double *rhs, const double *lb,
                     const double *ub, double tol, workctr *work);

}  // namespace zelvon
