// Bilinear rows of the search and their auxiliary rows. A bilinear row is a linear part plus one
// product c*x*y (a square when x and y are one column) with a sense and a right-hand side. The
// search appends to its problem, for every bilinear row, a block of four linear auxiliary rows:
// the McCormick envelopes of the product over the column bounds (the two over- and the two
// underestimators) together with the row's linear part, or, for a square, the secant and the
// tangents. A slot that cannot be formed (an infinite bound, a side the sense does not need)
// is written as the empty row 0 <= 0, so that every block keeps its four rows while bounds
// change and the rows are rewritten.
#pragma once

#include <cstdint>

namespace zelvon {

struct mipprob;
struct workctr;

// The four slots of an envelope: slots 0 and 1 serve the '>' side of the row, slots 2 and 3 its
// '<' side. A produced slot reads cx*x + cy*y (+ the row's other linear terms, negated for
// slots 0 and 1 except the tangent of slot 1, plain for slots 2 and 3 except the tangent of
// slot 3) + caux*aux <= rhs; the search has no auxiliary objective column, so a slot with
// caux != 0 stands for the empty row.
struct bilenvelope {
  int32_t flag[4];
  double cx[4];
  double cy[4];
  double caux[4];
  double rhs[4];
  // 1 when the slot's other linear terms enter negated.
  int32_t negate[4];
};

// The envelope of bilinear row t of the problem over the bounds lb, ub. a1 and a2 are the
// coefficients of x and y in the row's linear part; *xcol and *ycol (optional) receive the
// product columns. flip exchanges '<' and '>'.
void bndbilinenv(double a1, double a2, const mipprob &prob, const double *lb, const double *ub,
                 int32_t t, int32_t *xcol, int32_t *ycol, bilenvelope *env, int flip);

// The coefficients of the product columns of bilinear row t in its linear part.
void bndbilinlincoefs(const mipprob &prob, int32_t t, double *a1, double *a2);

// 1 when every point within the bounds satisfies bilinear row t within feastol.
int bndbilinsat(const mipprob &prob, int32_t t, const double *lb, const double *ub, double feastol,
                workctr *work);
// 1 when one of the product columns of bilinear row t is fixed (ub - lb <= 1e-10).
int bndbilinfixed(const mipprob &prob, int32_t t, const double *lb, const double *ub);

// Activity of bilinear row t at x (linear part plus the product term).
double bndbilinact(const mipprob &prob, int32_t t, const double *x);
// Violation of bilinear row t at x: how far the activity lies on the wrong side of the
// right-hand side (0 when satisfied).
double bndbilinviol(const mipprob &prob, int32_t t, const double *x);
// Violation of quadratic constraint i of the problem at x (read as <= rhs; 0 when satisfied).
double mipqcviol(const mipprob &prob, int32_t i, const double *x);
// Largest violation of the quadratic constraints, bilinear rows and function rows at x (0
// without any).
double mipprobqviol(const mipprob &prob, const double *x);

// 1 when row i of the problem is one of the auxiliary rows of its bilinear or function rows
// (the envelope and approximation blocks from auxrow0 on); 0 for every row of a problem without
// either.
int bndauxrow(const mipprob &prob, int32_t row);
// Marks with 1 the problem's auxiliary rows in mark (one entry per problem row), 0 all others.
void bndauxrowmark(const mipprob &prob, char *mark);

// Marks with 1 in mark (one entry per column) the columns of the quadratic constraints,
// bilinear rows and function rows, 0 all others: the problem's linear rows alone say nothing of what a move of a
// marked column does to those rows (no dual argument over the rows holds for them).
void bndauxnlcols(const mipprob &prob, char *mark);

// The test of a row of one entry on the column of interest: 0 unless the row has exactly one
// entry; 1 when the sense is '=' or the entry is on another column; otherwise, with v the
// entry's coefficient (negated unless the sense is '<'), 0 when v >= 0, and for v < 0 1 when
// flag is positive, else 1 exactly when x[col] is negative.
int bndsingrowtest(int flag, int32_t count, const int32_t *ind, int32_t col, const double *val,
                   const double *x, char sense);

}  // namespace zelvon
