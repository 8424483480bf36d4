// The main simplification pass over the expression DAG and the folding passes it runs: constant
// folding, neutral operations, chains, like terms, distribution of constant factors, division
// rewrites, negative powers as divisions and the cancellation of common factors; the clean-up
// passes (compaction, duplicate merging) and the final passes before the write-back.
//
// Every pass has the form (environment, working model, change counter, work counter) -> 0, 10001
// or 3 (nldagpass in nldag.h): it adds its rewrites to the change counter, charges its work,
// skips itself when a size estimate reaches 2e9, frees the sharing tables before its first change
// and ends with nldagfinishpass.
//
// No rewrite changes the set of points where an expression is defined: a rule whose result would
// be defined where the original is not (exp(log g) -> g, x / x -> 1, ...), or the other way
// round ((a / b)^p -> a^p / b^p), is applied only when the current bounds show that both agree.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "nonlinear/dag/nldag.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// --- Clean-up.

// Frees removed and constant nodes and renumbers the live ones densely, when the DAG has at
// least 10000 node slots of which at least half are removed. 0 or 10001.
int nldagcompact(ZLVenv *env, nldag *dag, workctr *work);
// Rebuilds the sharing tables and merges every duplicate into its first occurrence along the
// order list. 0 or 10001.
int nldagmergedup(ZLVenv *env, nldag *dag, workctr *work);

// --- The main pass and its sub-passes.

// The sub-passes in their fixed order, each behind its hidden parameter (all of them with force
// 1). 0, 10001 or 3.
int nlsimplifypass(ZLVenv *env, prewmodel *w, int64_t *changes, int force, workctr *work);
// Neutral operations: 1 x, x + 0, x^1, exp(log x), log(exp x), (x^a)^(1/a), x^v of a binary x.
int nlremneutral(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);
// Chains: nested sums and products flattened, powers of powers merged, nested divisions.
int nlremchains(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);
// Like terms of sums (x + 2x = 3x) and like factors of products (y y^2 = y^3).
int nlsimplplusmult(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);
// Constant factors pulled into sums: c (y1 + y2) = c y1 + c y2.
int nldistmultconst(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);
// A quotient whose numerator has a term equal to the denominator is split.
int nlsimpldivsum(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);
// Divisions pulled out of scaled nodes, powers and products.
int nlpulloutdiv(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);
// The node sum_i c_i t_i + k (n >= 1) in *out; created nodes are appended to created.
int nlsumbuild(ZLVenv *env, prewmodel *w, nldag *dag, int32_t n, const int32_t *terms,
               const double *coefs, double k, int32_t *out, int32_t *created,
               int32_t *ncreated, workctr *work);

// --- Constant folding.

// Nodes over constant children become constants (fixing the bounds of owner columns), and
// constant children of sums, products and quotients are folded. 0, 10001 or 3 (infeasible: the
// offending node or column is recorded in the working model).
int nlfixings(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);

// --- Negative powers and division cancellation.

// Products and quotients with negative integer powers become one division.
int nlnegpowdiv(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);
// The node cn num / (cd den) in *result (num or den -1 when absent); cn and cd are applied only
// where a side is absent. Created nodes are appended to order.
int nldivassemble(ZLVenv *env, prewmodel *w, nldag *dag, int32_t num, int32_t den,
                  int32_t *result, double cn, double cd, int32_t *order, int32_t *norder,
                  workctr *work);
// Cancels the first common non-zero factor of numerator and denominator.
int nldivprod(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);
// (c a) / (d b) becomes (c / d) (a / b).
int nldivpullconst(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);

// Factor scan of a reference r. Slots: node n at n, column j at offset + j. mode 1 marks and
// lists the unmarked factors; mode 0 finds the first marked non-zero factor (found, exponent;
// -1 and 1 when none); mode -1 gives the exponent of the factor named by found (1 when absent).
void nlfactorscan(const prewmodel *w, const nldag *dag, int32_t r, uint8_t *marks, int32_t *list,
                  int32_t *nlist, int mode, int32_t *found, double *exponent, int32_t offset,
                  workctr *work);
// What is left of one side after the common base B is cancelled with the running exponent g.
void nldivcancel(const nldag *dag, int32_t side, int32_t B, double *g, int32_t *factors,
                 double *exps, int32_t *count, double *outer, double *leftover, workctr *work);
// Builds one side from its remaining factors (already raised to their exponents); *result is
// -1 when the side is empty. *count is updated.
int nldivside(ZLVenv *env, prewmodel *w, nldag *dag, int32_t *count, const int32_t *factors,
              int32_t B, double outer, double leftover, double coef, int32_t *result,
              int32_t *order, int32_t *norder, workctr *work);

// --- Final passes before the write-back.

// nldivpullconst and nlartificial behind their parameters, then compaction and merging when
// either changed something.
int nlfinalpasses(ZLVenv *env, prewmodel *w, workctr *work);
// Squares, square roots, negations and differences become SQUARE, SQRT, UMINUS and MINUS.
int nlartificial(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);

}  // namespace zelvon
