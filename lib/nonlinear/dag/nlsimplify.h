// Simplification of the expression DAG of a presolve work model: the driver that runs the passes
// behind their hidden parameters, the rewriting passes beyond the main pass (coefficient
// adjustment, flattening of logarithms and exponentials, signomials, trigonometric terms,
// polynomial expansion, recognition of POW, LOGISTIC and SIGNPOW), the manipulation of whole
// nonlinear equations, and the removal of duplicate function rows.
//
// Every pass has one form: (environment, work model, change counter, work counter) -> 0, 10001 or
// 3 (infeasible); it adds its number of rewrites to the change counter, charges its work to the
// counter, frees the DAG's sharing tables before its first change and ends with the DAG's
// end-of-pass clean-up.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;
struct workctr;
struct nldag;
struct hashtab;

// Runs the simplification passes over the work model's DAG (which must exist): 0, or the first
// non-zero status of a pass.
int nlsimplify(ZLVenv *env, prewmodel *w, workctr *wc);

// Coefficients around power, exponential and logarithm terms.
int nlcoefprep(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);
int nlcoefadjust(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);
// The two alternative constants of the term (outer b around F, inner a inside it): *newinner
// (b moved in) and *newouter (a moved out); 1e101 when a form does not exist, 1e100 for both
// when the exponential's shift is too negative to move.
void nlcoefalt(nldag *dag, double *newinner, double *newouter, int32_t f, double a, double b);
// 0 keep the term, 1 take the new inner constant a1, 2 take the new outer constant b2.
int nlcoefchoose(workctr *wc, double a, double b, double a1, double b2);

// Logarithms of products, quotients and powers become sums of logarithms; products, quotients
// and powers of exponentials become one exponential.
int nlflattenlog(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);
int nlflattenexp(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);

// Products of fractional powers of positive expressions become exp of a sum of logarithms.
int nlsignomial(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);

// Canonical signs of SIN and COS arguments; a sin^2 u + b cos^2 u of one sum to a constant part.
int nlstandsincos(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);
int nlsin2cos2(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);

// Powers of a base multiplied into sums of powers of the same base.
int nlexpandpoly(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);
// Splits a term into base^exponent with a coefficient (see the expansion).
void nltermpower(nldag *dag, int32_t t, int32_t *base, double *exponent, double *coef);
// Lists a PLUS node as sum of coefficient_i x base^exponent_i.
void nlpolyterms(nldag *dag, int32_t s, int32_t *n, double *coefs, double *exps, workctr *wc);
// Builds the sum of coefficient_i x base^(exponent_i + shift); created nodes are appended to
// created (room for 2n + 1 entries).
int nlpolybuild(ZLVenv *env, prewmodel *w, nldag *dag, int32_t base, int32_t shift, int32_t n,
                const double *coefs, const double *exps, int32_t *out, int32_t *created,
                int32_t *ncreated, workctr *wc);
// Removes child slot j of the node (the caller unlinked that child first).
void nldagdelchild(nldag *dag, int32_t node, int32_t j, workctr *wc);

// Recognition of POW, LOGISTIC and SIGNPOW patterns, each family behind its own switch.
int nlrecognize(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);
// |x| in the form (k x^q)^p: 1 with *base and *factor (ref = factor |base|), else 0.
int nlabsform(nldag *dag, int32_t ref, int32_t *base, double *factor);

// Manipulation of whole nonlinear equations, and the round that runs it with the follow-up
// propagation and simplification.
int nlmanipeqrun(ZLVenv *env, prewmodel *w, workctr *wc);
int nlmanipeq(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *wc);

// Duplicate function rows of the work model are merged and their result columns linked.
int nldupfuncs(ZLVenv *env, prewmodel *w, workctr *wc);

// The search state of nldupfuncs: one entry per function (type, result, argument, parameter,
// sense), the polynomials, the equations x_a - x_b (s) 0 found, and three sharing tables.
struct nldupset {
  int32_t cap;
  int32_t count;
  int32_t *type;
  int32_t *res;
  int32_t *arg;
  double *param;  // a of EXPA, LOGA, POW, SIGNPOW; the polynomial index of POLY
  char *sense;
  int32_t npoly;
  int32_t coefused;
  int32_t coefcap;
  double *coefs;
  int32_t *polylen;
  int32_t *polystart;
  int32_t neq;
  int32_t eqcap;
  int32_t *eq1;
  int32_t *eq2;
  char *eqsense;
  hashtab *plain;
  hashtab *valued;
  hashtab *poly;
};

// A set with room for max(128, rows) entries; 0 or 10001.
int nldupnew(ZLVenv *env, nldupset **out, int32_t rows);
// One function row against the set: *keep 0 when the row is a duplicate to delete; else 1 with
// *entry its entry (-1 when it stays without one). 0 or 10001.
int nldupadd(ZLVenv *env, nldupset *set, int32_t type, char sense, int32_t result, int32_t arg, double a,
             int32_t ncoef, const double *coef, int *keep, int32_t *entry);
// Regrows the per-entry arrays and rebuilds the tables; resizes the coefficient store.
int nldupgrow(ZLVenv *env, nldupset *set, int32_t newcap);
int nldupcoefgrow(ZLVenv *env, nldupset *set, int32_t newcap);
void nldupfree(ZLVenv *env, nldupset **slot);

}  // namespace zelvon
