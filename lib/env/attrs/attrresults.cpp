// Result binders and the getters of the result scalars that look at whichever record exists.
#include "env/attrs/attrresults.h"

#include "env/attrs/attrhandlers.h"
#include "env/attrs/attrtable.h"
#include "env/attrs/attrutil.h"
#include "env/params/params.h"
#include "lp/services/spxsolget.h"
#include "model/stats/statquality.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"

namespace zelvon {

namespace {

// Bound to the iteration counts of methods that did not run; never written.
int32_t intzero = 0;

// For scalars, which need no length; vectors go through attrbind directly with the address of
// their count.
void bind(ZLVmodel *model, const char *name, void *storage) { attrbind(model, name, storage); }
// A null storage pointer withdraws the binding an earlier result may have left under this name.
void unbind(ZLVmodel *model, const char *name) { attrbind(model, name, nullptr); }

// Statuses that leave no objective value: loaded, infeasible, infeasible or unbounded,
// unbounded.
bool noobjective(int32_t status) {
  // ZLV_CUTOFF is not in the list: attrbindcontres gives it a case of its own. The MIP binder does
  // not use this test, because a MIP record may hold a solution even with some of these statuses.
  return status == ZLV_LOADED || status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD ||
         status == ZLV_UNBOUNDED;
}

// PoolObjBound and MIPGap are left out, as only attrbindmipres deals with them.
void unbindobjective(ZLVmodel *model) {
  unbind(model, "ObjVal");
  unbind(model, "ObjBound");
  unbind(model, "ObjBoundC");
}

// The objective value of the work area's last primal point, in the model's sense, into the LP
// result record; false when the point cannot be had.
bool lastpointobjective(ZLVmodel *model) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  auto *x = static_cast<double *>(envmalloc(env, sizeof(double) * (n > 0 ? n : 1)));
  auto *slack = static_cast<double *>(envmalloc(env, sizeof(double) * (m > 0 ? m : 1)));
  // The order of the tests matters: the work area is asked for its values only once both buffers
  // exist, and a return of 0 counts as success.
  bool ok = x != nullptr && slack != nullptr && spxprimalvalssel(model->lpwork, x, slack) == 0;
  // Only objval is written, and only on success; objbound stays as it was.
  if (ok) model->lpinfo->objval = statobjval(model, x) * model->data->objsense;
  envfree(env, slack);
  envfree(env, x);
  return ok;
}

// Primal vectors of a record: X, Slack, QCSlack (with quadratic constraints) and NLCSlack (with
// nonlinear-constraint slacks).
void bindvectors(ZLVmodel *model, double **x, double **slack, double **qcslack, double **nlslack,
                 int32_t *numnl) {
  // The addresses of the pointer fields and of the counts are passed, not their present values.
  // QCSlack and NLCSlack are left untouched when their count is zero.
  mdldata *d = model->data;
  attrbind(model, "X", x, &d->numvars);
  attrbind(model, "Slack", slack, &d->numconstrs);
  if (d->numqconstrs > 0) attrbind(model, "QCSlack", qcslack, &d->numqconstrs);
  if (*numnl != 0) attrbind(model, "NLCSlack", nlslack, numnl);
}

}  // namespace

// Returns without binding unless the attribute table, the LP record and the model data all exist.
void attrbindlpres(ZLVmodel *model) {
  mdllpinfo *lp = model->lpinfo;
  if (model->attrs == nullptr || lp == nullptr || model->data == nullptr) return;
  bind(model, "IterCount", &lp->itercount);
  bind(model, "BarIterCount", &lp->baritercount);
  bind(model, "NLBarIterCount", &intzero);
  bind(model, "PDHGIterCount", &lp->pdhgitercount);
  bind(model, "NodeCount", &model->zeroslot);
  bind(model, "OpenNodeCount", &model->zeroslot);
  bind(model, "TOpen", &model->zeroslot);
  // No storage is bound for these two: attrgetsolcount and attrgetfirstsolnode work out the values
  // from the records at read time.
  unbind(model, "SolCount");
  unbind(model, "FirstSolNode");
  const int32_t status = model->status;
  if (!noobjective(status)) {
    bind(model, "ObjVal", &lp->objval);
    bind(model, "ObjBound", &lp->objbound);
    // The LP record has no separate objboundc, so both bound attributes share one field.
    bind(model, "ObjBoundC", &lp->objbound);
  } else {
    // Starts from no objective; the test below can bind it again for ZLV_INFEASIBLE and
    // ZLV_UNBOUNDED, but not for ZLV_LOADED or ZLV_INF_OR_UNBD.
    unbindobjective(model);
    // The last point of an infeasible or unbounded simplex solve still has an objective value
    // when the work area kept its certificate.
    if (model->env->par[P_InfUnbdInfo].i != 0 && modelisqp(model) == 0 &&
        model->altdata == nullptr && model->lpwork != nullptr &&
        spxhasinfinfo(model->lpwork) != 0 &&
        (status == ZLV_INFEASIBLE || status == ZLV_UNBOUNDED) && lastpointobjective(model)) {
      // lastpointobjective is the last operand of the test because it overwrites lp->objval, which
      // must not happen unless all the other conditions hold.
      bind(model, "ObjVal", &lp->objval);
      bind(model, "ObjBound", &lp->objbound);
      bind(model, "ObjBoundC", &lp->objbound);
    }
  }
  bind(model, "IsConvex", &lp->isconvex);
}

void attrbindcontres(ZLVmodel *model) {
  mdlsolution *sol = model->solution;
  if (model->attrs == nullptr || sol == nullptr || model->data == nullptr) return;
  // The kind of solution decides which counter shows the iterations: 6 the PDHG count, 7 the
  // nonlinear barrier count, any other the barrier count. The other two are bound to a zero, so
  // counts from an earlier solve by another method do not linger.
  if (sol->kind == 6) {
    bind(model, "PDHGIterCount", &sol->pdhgitercount);
    bind(model, "BarIterCount", &intzero);
    bind(model, "NLBarIterCount", &intzero);
  } else if (sol->kind == 7) {
    bind(model, "NLBarIterCount", &sol->itercount);
    bind(model, "BarIterCount", &intzero);
    bind(model, "PDHGIterCount", &model->zeroslot);
  } else {
    bind(model, "BarIterCount", &sol->itercount);
    bind(model, "NLBarIterCount", &intzero);
    bind(model, "PDHGIterCount", &model->zeroslot);
  }
  bind(model, "IterCount", &model->zeroslot);
  bind(model, "NodeCount", &model->zeroslot);
  bind(model, "OpenNodeCount", &model->zeroslot);
  bind(model, "TOpen", &model->zeroslot);
  unbind(model, "SolCount");
  unbind(model, "FirstSolNode");
  bindvectors(model, &sol->x, &sol->slack, &sol->qcslack, &sol->nlslack, &sol->numnl);
  const int32_t status = model->status;
  if (noobjective(status)) {
    unbindobjective(model);
  } else if (status == ZLV_CUTOFF) {
    // After a cutoff the bound also serves as the objective value, so sol->objval is not shown.
    bind(model, "ObjVal", &sol->objbound);
    bind(model, "ObjBound", &sol->objbound);
    bind(model, "ObjBoundC", &sol->objbound);
  } else {
    bind(model, "ObjVal", &sol->objval);
    bind(model, "ObjBound", &sol->objbound);
    bind(model, "ObjBoundC", &sol->objbound);
  }
  bind(model, "IsConvex", &sol->isconvex);
}

// Decides by mip->status, where the two binders above use model->status, and brings objsense down
// to a plain sign first: a negative value gives -1, anything else, zero included, gives 1.
void attrbindmipres(ZLVmodel *model) {
  mdlmipinfo *mip = model->mipinfo;
  if (model->attrs == nullptr || mip == nullptr || model->data == nullptr) return;
  bind(model, "IterCount", &mip->itercount);
  bind(model, "IterCount0", &mip->itercount0);
  bind(model, "BarIterCount", &mip->baritercount);
  bind(model, "NLBarIterCount", &mip->nlbaritercount);
  bind(model, "PDHGIterCount", &mip->pdhgitercount);
  bind(model, "NodeCount", &mip->nodecount);
  bind(model, "OpenNodeCount", &mip->opennodecount);
  bind(model, "TOpen", &mip->topen);
  unbind(model, "SolCount");
  unbind(model, "FirstSolNode");
  bindvectors(model, &mip->x, &mip->slack, &mip->qcslack, &mip->nlslack, &mip->numnlslack);
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  const int32_t status = mip->status;
  // These statuses prove no bound, so all three bounds read from infslot and the gap is withdrawn.
  // ObjVal depends on solcount alone: one solution found before the solve ended is enough to show
  // it.
  if (status == ZLV_LOADED || status == ZLV_INF_OR_UNBD || status == ZLV_UNBOUNDED) {
    if (mip->solcount >= 1) {
      bind(model, "ObjVal", &mip->objval);
    } else {
      unbind(model, "ObjVal");
    }
    bind(model, "ObjBound", &model->infslot);
    bind(model, "ObjBoundC", &model->infslot);
    bind(model, "PoolObjBound", &model->infslot);
    unbind(model, "MIPGap");
  } else if (status == ZLV_INFEASIBLE) {
    // An infeasible model has the worst possible bound in its own sense: plus ZLV_INFINITY with
    // sense 1, minus ZLV_INFINITY with sense -1. The values go into the record itself, replacing
    // the bounds the solve left there.
    mip->objbound = mip->objboundc = mip->poolobjbound = sense * ZLV_INFINITY;
    unbind(model, "ObjVal");
    bind(model, "ObjBound", &mip->objbound);
    bind(model, "ObjBoundC", &mip->objboundc);
    bind(model, "PoolObjBound", &mip->poolobjbound);
    bind(model, "MIPGap", &model->infslot);
  } else {
    // The gap is derived here from the final bound and objective, so both must be in the record
    // before this binder runs.
    mip->mipgap = statmipgap(sense, mip->objbound, mip->objval);
    bind(model, "ObjVal", &mip->objval);
    bind(model, "ObjBound", &mip->objbound);
    bind(model, "ObjBoundC", &mip->objboundc);
    bind(model, "PoolObjBound", &mip->poolobjbound);
    bind(model, "MIPGap", &mip->mipgap);
  }
  bind(model, "IsConvex", &mip->isconvex);
}

// The count lives in the environment, so neither model data nor a result record is required.
void attrbindtuneres(ZLVmodel *model) {
  if (model->attrs == nullptr) return;
  bind(model, "TuneResultCount", &model->env->numtuneresults);
}

// A MIP record decides alone, whatever the status. Without one the answer is 0 or 1: an optimal
// solve counts with either a simplex work area or a stored x, while other statuses need the stored
// x. ZLV_SUBOPTIMAL with only a work area therefore gives 0.
int attrgetsolcount(ZLVmodel *model, int, int, int, const int *, void *values) {
  int32_t count = 0;
  const mdlsolution *sol = model->solution;
  // Also guards the read of sol->kind below, which is reached only when sol is not null.
  const bool primal = sol != nullptr && sol->x != nullptr;
  if (model->data == nullptr) {
    count = 0;
  } else if (model->mipinfo != nullptr) {
    count = model->mipinfo->solcount;
  } else if (model->status == ZLV_OPTIMAL) {
    count = model->lpwork != nullptr || primal ? 1 : 0;
  } else {
    // A solution of kind 7 counts under any status that gets here, as long as its x is present.
    count = primal && (model->status == ZLV_SUBOPTIMAL || sol->kind == 7) ? 1 : 0;
  }
  attrputscalar<int32_t>(values, count);
  return 0;
}

int attrgetfirstsolnode(ZLVmodel *model, int, int, int, const int *, void *values) {
  const mdlmipinfo *mip = model->data != nullptr ? model->mipinfo : nullptr;
  // Without a MIP record there is no node to name, so the read succeeds with ZLV_INFINITY instead
  // of returning an error.
  attrputscalar<double>(values, mip != nullptr ? mip->firstsolnode : ZLV_INFINITY);
  return 0;
}

}  // namespace zelvon
