// The building interface: adding and deleting variables, linear and range constraints, SOS,
// general, quadratic and bilinear constraints and cones. Every function validates its arguments
// and queues the change in the model's pending-change record; the model update applies it. A
// failing call discards the whole queue of the model.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "model/update/pending.h"
#include "zelvon_c.h"

namespace zelvon {

// Options of a function constraint, in this order, with their defaults.
inline constexpr int GC_NUMFUNCOPTS = 5;
inline constexpr double GC_FUNCOPTDEFAULTS[GC_NUMFUNCOPTS] = {0, 0.01, 0.001, -1, -1};

// ---- Value checks ----

// 10003 with "Name too long (maximum name length is %d characters)" for a name of 256 or more
// characters; NULL passes.
int mdlchknamelen(ZLVmodel *model, const char *name);
// A count argument must not be negative: 10003 with "Invalid argument: %s is negative (%lld)"
// (forced), naming the argument.
int mdlchkcount(ZLVmodel *model, int64_t count, const char *what);
// The failure path's discard of the whole pending queue (the building functions leave no change
// queued when they fail); when the queue held changes, the error message says that they went.
void mdldiscardqueue(ZLVmodel *model, int rc);
// Warns once per call when objective coefficients lie beyond 1e100 in magnitude (infinite ones
// included): they are stored clamped to +-1e100. index (may be NULL) gives the variables the
// values belong to; without it the message names the position in the array.
void mdlwarnobjclamp(ZLVenv *env, int64_t count, const double *obj, const int32_t *index);
// The first type other than C, B, I, S, N (either case) gives 10003 "Invalid variable type '%c'".
int mdlchkvtypes(ZLVmodel *model, int count, const char *types);
// Canonical sense of c ('<', '=', '>'; L, E, G in either case) in *out; false when invalid.
bool mdlnormsense(char c, char *out);

// ---- Names ----

// 1 when the model keeps the names of its elements (its data holds a name store).
int mdlkeepsnames(const ZLVmodel *model);
// Copies n names into the model's name storage in one piece and points out[k] at them; a NULL
// or empty name becomes prefix followed by base + k. Every given name is checked first
// (mdlchknamelen). 0, 10001 or 10003.
int mdlcopynames(ZLVmodel *model, int n, const char *const *names, const char *prefix, int64_t base,
                 char **out);

// ---- Variables and linear constraints ----

// The body behind the six constraint functions; lower NULL for ordinary constraints, rhs the
// right-hand sides or the upper bounds of ranges.
int mdladdconstrscore(ZLVmodel *model, int numconstrs, int64_t numnz, const int64_t *cbeg,
                      const int32_t *cind, const double *cval, const char *sense,
                      const double *lower, const double *rhs, const char *const *names);
// The same with 32-bit starts.
int mdladdconstrs32(ZLVmodel *model, int numconstrs, int numnz, const int32_t *cbeg,
                    const int32_t *cind, const double *cval, const char *sense, const double *lower,
                    const double *rhs, const char *const *names);
// Append to the blocks; small is the number of coefficients below ZELV_PAR_ZERO among those the
// call covers. 0, 10001 or 10003 (invalid sense, with the model's error when a model is given).
int mdlpendaddrows(ZLVenv *env, ZLVmodel *model, mdlpendrows *blk, int numconstrs, int64_t numnz,
                   int64_t small, const int64_t *cbeg, const int32_t *cind, const double *cval,
                   const char *sense, const double *lower, const double *rhs);
int mdlpendaddcols(ZLVenv *env, mdlpendcols *blk, int numvars, int64_t numnz, int64_t small,
                   const int64_t *vbeg, const int32_t *vind, const double *vval, const double *obj,
                   const double *lb, const double *ub, const char *vtype, char deftype);

// ---- SOS, general, quadratic and bilinear constraints ----

int mdlpendaddsos(ZLVenv *env, mdlpendsos *blk, int numsos, int nummembers, const int32_t *types,
                  const int32_t *beg, const int32_t *ind, const double *weight);
// Marks SOS constraints of the model for deletion; numdel -1 marks all. 0, 10001 or 10006.
int mdlpenddelsos(ZLVmodel *model, int numdel, const int32_t *ind);
// Frees the SOS arrays of the model data and clears its SOS counts.
void mdlfreesos(ZLVenv *env, mdldata *data);

// Queues one general constraint of the given kind; args holds its arguments (the caller's
// arrays, which the store copies), funcopts the five options of a function constraint (NULL for
// the other kinds). The body of the exported family. A refused constraint leaves the changes
// queued before it in place.
struct gcentry;
int mdlgcaddcore(ZLVmodel *model, const char *name, int kind, const gcentry &args,
                 const double *funcopts);
int mdladdgcnl(ZLVmodel *model, const char *name, int resvar, int nnodes, const int32_t *opcode,
               const double *data, const int32_t *parent);
// A function constraint (kinds 9 to 18) with its options given as values.
int mdladdgcfunc(ZLVmodel *model, const char *name, int xvar, int yvar, int kind, int plen,
                 double a, const double *p, int funcpieces, double funcpiecelength,
                 double funcpieceerror, double funcpieceratio, int funcnonlinear);
// A function constraint with its options given as a "KEY=value ..." string.
int mdlfuncopts(ZLVmodel *model, const char *name, int xvar, int yvar, int kind, int plen, double a,
                const double *p, const char *options);

// Appends one quadratic constraint (linear and quadratic parts cleaned). 0, 10001, 10003 or
// 10025.
int mdlpendaddqc(ZLVenv *env, ZLVmodel *model, mdlpendqc *blk, int numlnz, const int32_t *lind,
                 const double *lval, double rhs, int numqnz, const int32_t *qrow,
                 const int32_t *qcol, const double *qval, char sense);
// Appends lval'x + coef * x_i * x_j (sense) rhs without checks; with flip a '>' row is stored
// as '<' with every value negated.
int mdlpendaddbilin(ZLVenv *env, ZLVmodel *model, int numlnz, const int32_t *lind,
                    const double *lval, int i, double coef, double rhs, int j, char sense,
                    const char *name, int flip);

}  // namespace zelvon
