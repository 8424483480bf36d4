// The linear mixed-integer problem a search works on, taken once from its presolved model: the
// objective in minimisation form, the column bounds and types, and the rows in a single stored
// form, "activity <= rhs" or "activity = rhs" (rows of sense '>' are kept negated as the model
// data stores them), with both a row-wise and a column-wise copy of the matrix. Everything in the
// search (propagation, cuts, solution checks, the LP relaxation) reads the problem from here.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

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

struct nlrow;
struct workctr;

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
  // Quadratic constraints that are convex, each read as a.x + sum q_k x_r x_c <= rhs (a '>'
  // constraint of the model negated): their outer approximation is valid everywhere. Linear part
  // qclind/qclval[qclbeg[i] .. qclbeg[i+1]), terms qcqrow/qcqcol/qcqval[qcqbeg[i] ..
  // qcqbeg[i+1]) (q_k as given: a square term contributes q_k x_r^2); qcsrc[i] the constraint's
  // index in the model.
  int32_t nqc;
  int32_t *qclbeg;
  int32_t *qclind;
  double *qclval;
  int32_t *qcqbeg;
  int32_t *qcqrow;
  int32_t *qcqcol;
  double *qcqval;
  double *qcrhs;
  int32_t *qcsrc;
  // Bilinear rows: a.x + bilcoef * x_billeft * x_bilright (bilsense '<', '>' or '=') bilrhs: the
  // model's quadratic constraints of one product term that are not convex (in '<' or '=' form),
  // followed by the model's bilinear rows. Linear part bilind/bilval[bilbeg[t] .. bilbeg[t+1]). Rows bilaux[t] .. bilaux[t+1]-1
  // of the problem are the four auxiliary rows of bilinear row t (its envelopes over the bounds
  // the problem was built with); the problem's rows from auxrow0 on are all such rows (auxrow0
  // is the row count of a problem without bilinear rows).
  int32_t nbil;
  int32_t *bilbeg;
  int32_t *bilind;
  double *bilval;
  int32_t *billeft;
  int32_t *bilright;
  double *bilcoef;
  char *bilsense;
  double *bilrhs;
  int32_t *bilaux;
  int32_t auxrow0;
  // Function rows y (sense) f(x) of the model, f univariate (the model's own records, borrowed:
  // they live as long as the presolved model the search works on; x is the argument, y the
  // result column). Rows fraux[t] .. fraux[t+1]-1 of the problem are the approximation rows of
  // function row t over the bounds the problem was built with, each read as
  // ax x + ay y <= rhs (a slot that does not bind, or cannot be formed, is the empty row
  // 0 <= 0); they follow the bilinear rows' blocks. Their number per row never changes, their
  // coefficients follow a node's bounds (mipfrapprox).
  int32_t nfr;
  nlrow *const *frrows;
  int32_t *fraux;
  // Per column the function rows it is the result of (frresrows[frresbeg[j] .. frresbeg[j+1]))
  // and those it is the argument of (frargbeg, frargrows), built once with the rows.
  int32_t *frresbeg;
  int32_t *frresrows;
  int32_t *frargbeg;
  int32_t *frargrows;
};

// Builds the problem from the presolved model's data. 10024 when the model holds structure the
// search does not handle (semi-continuous columns, quadratic constraints of several terms that
// are not convex, nonlinear terms, general constraints), 10020 when the quadratic objective is
// not convex; 10001 on allocation failure, with nothing left allocated.
int mipprobbuild(ZLVmodel *model, mipprob *prob);
void mipprobfree(ZLVenv *env, mipprob *prob);

inline bool mipisint(const mipprob &p, int32_t j) { return p.vtype[j] != 'C'; }
// 1 when the problem has quadratic constraints, bilinear rows or function rows (rows the LP
// relaxation holds only through cuts, envelopes and approximation rows: no argument over the
// linear rows alone is valid then).
inline bool mipprobhasq(const mipprob &p) { return p.nqc > 0 || p.nbil > 0 || p.nfr > 0; }

// The objective of x (with the constant and the quadratic terms), in minimisation form, summed
// in column order.
double mipprobobj(const mipprob &p, const double *x);
// Largest bound or row violation of x (quadratic constraints and bilinear rows included), and
// largest integrality violation.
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
// The four envelope rows of bilinear row t for the envelope e, appended row-wise (entries
// ascending by column, one rhs per row, each read as <=): a slot that is not formed gives the
// empty row 0 <= 0.
struct bilenvelope;
void mipauxrows(const mipprob &p, int32_t t, const bilenvelope &e, std::vector<int64_t> *beg,
                std::vector<int32_t> *ind, std::vector<double> *val, std::vector<double> *rhs);
// The approximation rows of function row t for the bounds [lb, ub] (their number fixed by the
// problem's own bounds): row k reads ax[k] x + ay[k] y <= rhs[k] over the row's argument x and
// result y (x == y: ax alone); a slot that does not bind gives three zeros. The arrays hold
// MIP_FRMAXROWS entries; returns the number of rows.
inline constexpr int32_t MIP_FRMAXROWS = 8;
int32_t mipfrapprox(ZLVenv *env, const mipprob &p, int32_t t, const double *lb, const double *ub,
                    double *ax, double *ay, double *rhs, workctr *work);
// Largest SOS violation of x over all sets (0 without sets).
double mipprobsosmax(const mipprob &p, const double *x);

}  // namespace zelvon
