// The NLP driver of the NL barrier and the start-value services of the local solve.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "nonlinear/nlbarsolve.h"

namespace zelvon {

struct nlevalstate;

// The driver's record of one solve: the quadratic-constraint map and the substitution plan of
// result variables computed from their rows.
struct nlpdata {
  nlevalstate *eval;
  int64_t *qcmap;  // NumVars, -1 each; allocated only with quadratic constraints
  int32_t *qcwork;
  int32_t nsubst;
  int32_t nlevels;
  int32_t *levelstart;
  int32_t *substvars;
  int32_t *substrows;
};

// Runs the NL barrier on a continuous model; 11000 when it does not solve it (integer columns,
// SOS constraints, no algorithm). The objective is in minimisation form.
int nlpdriver(ZLVmodel *model, int *status, double *x, double *slack, double *rowdual,
              double *redcost, int *itercount, double *objval, double *pres, double *dres,
              workctr *work);
void nlpdatafree(ZLVenv *env, nlpdata **holder);
// The substitution plan of ZELV_PAR_NLBARVARSUBST: equation rows whose result column no other
// row defines and whose function range over the column bounds lies inside the result column's
// bounds, ordered in levels so that each row reads only result columns of earlier levels.
int nlpsubstplan(ZLVmodel *model, nlpdata *data);
// The warm-start vector when nlstartfull holds (0), else 10005 and null.
int nlstartget(ZLVmodel *model, const double **values);
// Fills missing start values that the model determines: fixed columns and the result columns
// of NL general constraints, in index order.
int nlstartcomplete(ZLVmodel *model, double *start, workctr *work);

}  // namespace zelvon
