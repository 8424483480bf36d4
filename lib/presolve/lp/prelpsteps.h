// The reductions of the LP presolve on the compressed arrays of the working model: column
// steps (singleton, empty and fixed columns, dual fixing, fixing by tolerance), row steps
// (empty, free, singleton, forcing and redundant rows), bound and dual bound propagation,
// parallel rows and columns, the objective-driven steps and the second group (homogeneous
// systems, aggregation rounds, competing singletons, row pairs, dual row removal).
//
// Rows are '<' or '='; the objective is minimised. Each returns 0, a status (3 infeasible, 5
// unbounded, with the witness in the working model), 10001, or a code of a called step.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// ---- Columns ----
// Over the columns to revisit: tiny ranges fixed, empty columns fixed, free and implied-free
// singletons substituted out, cost-free singletons of equalities turned into inequalities, dual
// fixing.
int prelpsinglecol(prewmodel *w, ZLVenv *env);
// Dual fixing of one column: 0, 5 or 10001.
int prelpcoldualfix(ZLVenv *env, prewmodel *w, int32_t j, double inf, double otol);
// Empty columns and columns with crossed or equal bounds.
int prelpdualfix(prewmodel *w, ZLVenv *env);
// Many columns of tiny range fixed at once.
int prelpfixtol(prewmodel *w, ZLVenv *env);

// ---- Rows ----
int prelpemptyrows(prewmodel *w, ZLVenv *env);
int prelprowsing(prewmodel *w, ZLVenv *env);
int prelprow8(prewmodel *w, ZLVenv *env);
// Mode 0 removes redundant rows; mode 1 also drops negligible entries.
int prelprowredund(prewmodel *w, ZLVenv *env, int mode);

// ---- Bound propagation ----
// One sweep over the listed rows on the working bound copies; *tightened counts the bounds
// taken.
int prelpbndprop(prewmodel *w, ZLVenv *env, const int32_t *rows, int32_t count, double *lower,
                 double *upper, int32_t *tightened);
int prelpbndpre(prewmodel *w, ZLVenv *env);
int prelpbndtight(prewmodel *w, ZLVenv *env);
// The working bound copies, allocated on first use: 0 or 10001.
int prelpbndcopies(ZLVenv *env, prewmodel *w);

// ---- Dual bound propagation ----
int prelpdualprop(prewmodel *w, ZLVenv *env);

// ---- Parallel rows and columns: the four operations of each candidate kind ----
double prelprowhash(const prewmodel *w, int32_t i);
double prelprowkey(prewmodel *w, int32_t i, double *scale);
int prelproworder(prewmodel *w, int32_t p, int32_t q, double sp, double sq);
int prelpparrows(prewmodel *w, ZLVenv *env, int32_t p, int32_t q, double sp, double sq);
int prelpparrange(prewmodel *w, ZLVenv *env, int32_t p, int32_t q, double sp, double sq);
double prelpcolhash(const prewmodel *w, int32_t j);
double prelpcolkey(prewmodel *w, int32_t j, double *scale);
int prelpcolorder(prewmodel *w, int32_t p, int32_t q, double sp, double sq);
int prelpparcols(prewmodel *w, ZLVenv *env, int32_t p, int32_t q, double sp, double sq);

// ---- Objective-driven steps ----
int prelptrivialpt(prewmodel *w, ZLVenv *env, workctr *work);
void prelpineqtoeq(prewmodel *w, ZLVenv *env);
int prelppwldualfix(prewmodel *w, ZLVenv *env);
void prelppwltrim(prewmodel *w);

// ---- Second group ----
int prelpaggrprep(prewmodel *w, ZLVenv *env);
int prelpaggregate(prewmodel *w, ZLVenv *env);
int prelpbnd2(prewmodel *w, ZLVenv *env);
int prelptworows(prewmodel *w, ZLVenv *env, int level);
int prelpdual2(ZLVenv *env, prewmodel *w);

}  // namespace zelvon
