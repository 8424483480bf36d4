// The nonlinear objective and constraints inside presolve: the working model's private copy of
// the model's nonlinear store, its accessors, the domain pass over its constraints and, at the
// end of presolve, the conversion of the copy into nonlinear rows with auxiliary columns.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// The copy (the working model's nlcopy). A constraint reads expression (sense) rhs; a deleted
// constraint has the sense ' '. Names point into the model's name storage (not owned).
struct nlprestore {
  nlexpr *obj;  // null without a nonlinear objective term
  int32_t ncons;
  nlexpr **cons;
  char *sense;
  double *rhs;
  const char **names;
};

// Sense mark of a constraint deleted by the nonlinear presolve.
inline constexpr char NLPRE_DELETED = ' ';

// Copies the objective term (at least one node) and the constraints, given as arrays of
// ncons expressions, senses, right-hand sides and names, into the working model and marks
// their columns (PRE_FNLOBJ, PRE_FNLCON). 0 or 10001 (nothing left behind).
int nlprecopy(ZLVenv *env, prewmodel *w, const nlexpr *obj, int32_t ncons,
              const nlexpr *const *cons, const char *sense, const double *rhs,
              const char *const *names);
// Frees the working model's copy and nulls the slot.
void nlprefree(ZLVenv *env, prewmodel *w);
// Constraint count of the copy, 0 without one.
int32_t nlprenumconstrs(const prewmodel *w);
// Marks constraint i deleted.
void nlpredelcon(prewmodel *w, int32_t i);
// Constraint i of the copy: its expression, sense and right-hand side.
void nlpreconrec(const prewmodel *w, int32_t i, nlexpr **expr, char *sense, double *rhs);
// Domain fixes of every constraint against the bounds lb/ub: 0, 3 (a domain is empty; presolve
// stops infeasible) or 10001.
int nlpredomains(prewmodel *w, double *lb, double *ub);
// Turns the copy into nonlinear rows with auxiliary columns (called once, at the end of
// presolve); the copy is freed whatever the result. 0, 3 or an error code.
int nlpretorows(ZLVenv *env, prewmodel *w, workctr *work);

}  // namespace zelvon
