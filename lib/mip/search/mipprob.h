// The linear mixed-integer problem a search works on, taken once from its presolved model: the
// objective in minimisation form, the column bounds and types, and the rows in a single stored
// form, "activity <= rhs" or "activity = rhs" (rows of sense '>' are kept negated as the model
// data stores them), with both a row-wise and a column-wise copy of the matrix. Everything in the
// search (propagation, cuts, solution checks, the LP relaxation) reads the problem from here.
#pragma once

#include <cmath>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Sentinels of the search: no incumbent / infinite bound, unknown bound, undefined vector entry,
// unlimited count, and the magnitude from which a column bound is infinite.
inline constexpr double MIP_INF = 1e100;
inline constexpr double MIP_UNDEF = 1e101;
inline constexpr int32_t MIP_NOLIMIT = 2000000000;
inline constexpr double MIP_BNDINF = 1e30;
inline constexpr double MIP_BNDINFTEST = 1e20;
// The status word of a running search, and the internal request for the improve phase.
inline constexpr int32_t MIP_RUNNING = 1;
inline constexpr int32_t MIP_IMPROVE = -9234;

inline bool mipinfub(double v) { return v >= MIP_BNDINFTEST; }
inline bool mipinflb(double v) { return v <= -MIP_BNDINFTEST; }

struct mipprob {
  int32_t n;  // columns
  int32_t m;  // rows
  int64_t nnz;
  double objcon;  // objective constant, minimisation form
  double *obj;    // n, minimisation form
  double *lb;     // n, bounds at or beyond 1e20 stored as +-1e30
  double *ub;
  char *vtype;  // n: 'C', 'B' or 'I'
  char *sense;  // m: '<' or '='
  double *rhs;  // m
  int64_t *rbeg;  // m + 1: row i holds rind/rval[rbeg[i] .. rbeg[i+1])
  int32_t *rind;
  double *rval;
  int64_t *cbeg;  // n + 1: column j holds cind/cval[cbeg[j] .. cbeg[j+1])
  int32_t *cind;
  double *cval;
  int32_t nint;  // columns that are not continuous
  // SOS constraints: the members of set k are sosind[sosbeg[k] .. sosbeg[k+1]) in the model's
  // weight order; sostype[k] is 1 or 2.
  int32_t nsos;
  int32_t *sostype;
  int32_t *sosbeg;
  int32_t *sosind;
  // Quadratic objective terms (convex), minimisation form: the objective adds
  // qval[k] / 2 * x[qrow[k]] * x[qcol[k]] for each of the nq terms.
  int32_t nq;
  int32_t *qrow;
  int32_t *qcol;
  double *qval;
};

// Builds the problem from the presolved model's data. 10024 when the model holds structure the
// search does not handle (semi-continuous columns, quadratic constraints, nonlinear terms,
// general constraints), 10020 when the quadratic objective is not convex; 10001 on allocation
// failure, with nothing left allocated.
int mipprobbuild(ZLVmodel *model, mipprob *prob);
void mipprobfree(ZLVenv *env, mipprob *prob);

inline bool mipisint(const mipprob &p, int32_t j) { return p.vtype[j] != 'C'; }

// The objective of x (with the constant and the quadratic terms), in minimisation form, summed
// in column order.
double mipprobobj(const mipprob &p, const double *x);
// Largest bound or row violation of x, and largest integrality violation.
void mipprobviol(const mipprob &p, const double *x, double *vio, double *intvio);
// Activity of row i at x.
double mipprobrowact(const mipprob &p, int32_t i, const double *x);
// The first SOS constraint that the bounds leave open (more members may be non-zero than the
// set allows), or -1. The relaxation drops SOS constraints, so an unbounded relaxation proves
// nothing while one is open.
int32_t mipprobsosopen(const mipprob &p, const double *lb, const double *ub, double inttol);
// Violation of SOS constraint k at x, with x first clamped into [lb, ub] when they are given:
// the largest magnitude of a member outside the best allowed pattern (one member for type 1,
// two adjacent members for type 2).
double mipprobsosviol(const mipprob &p, int32_t k, const double *x, const double *lb,
                      const double *ub);
// Largest SOS violation of x over all sets (0 without sets).
double mipprobsosmax(const mipprob &p, const double *x);

}  // namespace zelvon
