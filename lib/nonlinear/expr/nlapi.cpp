// The exported interface of nonlinear constraints and the nonlinear objective term, and the
// internal add path behind it. Every change is queued in the model's pending nonlinear record
// and becomes visible at the next model update; the getters read the applied store.
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "model/store/mdladd.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nlpend.h"
#include "nonlinear/expr/nlstore.h"
#include "remote/rmtmodel.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/nametab.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Model check and busy test of the functions that change the model.
int checkchange(ZLVmodel *model) {
  // The model must pass its own check before the busy test reads it.
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  return mdlcheckbusy(model);
}

// Columns a queued expression may reference: the pending-change record's count.
int32_t usablecolumns(const ZLVmodel *model) {
  // Variables that are queued but not yet applied can thus already be used in an expression;
  // without an active record the applied count holds.
  const mdlpending *pend = model->pending;
  if (pend != nullptr && (pend->flags & PEND_ACTIVE) != 0) return pend->numvars;
  return model->data->numvars;
}

// Remote models keep their data on the server, which answers their nonlinear getters; a
// failure ends with the getter's summary.
int remotequery(ZLVmodel *model, int rc, const char *summary) {
  if (rc == 0) return 0;
  // Adds the summary text for the failed query and then reports the code through modelerrfail;
  // success leaves the model's error state alone.
  setmodelerror(model, rc, 0, "%s", summary);
  return modelerrfail(model, rc);
}

}  // namespace

// Queues one constraint. Each step runs only while rc is 0, so all failures meet in the single
// exit at the bottom. The model and busy checks are left to the caller; nladdconstrentry makes
// them.
int nladdconstr(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                const int *parent, char sense, double rhs, const char *name) {
  ZLVenv *env = model->env;
  nlpending *p = nullptr;
  int rc = nlpendgetmodel(model, &p);
  // The sense is normalized in place, so the value queued below is the normalized one.
  if (rc == 0) rc = mdlnormsense(sense, &sense) ? 0 : ZLV_ERROR_INVALID_ARGUMENT;
  if (rc == ZLV_ERROR_INVALID_ARGUMENT) {
    setmodelerror(model, rc, 1, "Invalid constraint sense: '%c'", sense);
  }
  char *stored = nullptr;
  if (rc == 0 && mdlkeepsnames(model)) {
    // The last argument is the index the constraint will have: with 5 applied and 2 queued it is
    // 7.
    rc = nlconnamenew(env, model, &stored, name, model->data->numnlconstrs + p->count);
  }
  if (rc == 0) {
    rc = nlpendaddcon(env, p, usablecolumns(model), nnodes, opcode, data, parent, rhs, sense,
                      stored);
  }
  if (rc == 0) {
    // The update mode has to match the one recorded with the pending changes, unless it is 0. The
    // test comes after the constraint was queued, so a mismatch relies on the discard below to
    // take it out again.
    const int32_t mode = env->par[P_UpdateMode].i;
    if (mode != 0 && mode != model->pending->updatemode) {
      logmsg(env, "Model update mode is changed between the update calls\n");
      seterror(env, ZLV_ERROR_UPDATEMODE_CHANGE, 1,
               "Model update mode change between the update calls");
      rc = ZLV_ERROR_UPDATEMODE_CHANGE;
    }
  }
  if (rc == 0) {
    modelerrdefault(model, 0);
    return 0;
  }
  setmodelerror(model, rc, 0, "Problem adding constraints");
  modelerrdefault(model, rc);
  // A failed addition goes on to discard the queue, which the objective functions below do not do
  // after an error.
  mdldiscardqueue(model, rc);
  return rc;
}

int nladdconstrentry(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                     const int *parent, char sense, double rhs, const char *name) {
  int rc = checkchange(model);
  if (rc != 0) return rc;
  // Dropping the name here covers both callers, the exported function and nlcopyconstrs.
  if (model->env->par[P_IgnoreNames].i != 0) name = nullptr;
  return nladdconstr(model, nnodes, opcode, data, parent, sense, rhs, name);
}

// Queues the applied constraints of a store into another model, which sees them after its next
// update. The copy stops at the first error, and a null source copies nothing.
int nlcopyconstrs(ZLVmodel *target, const nlstore *source, int withnames) {
  if (source == nullptr) return 0;
  for (int32_t i = 0; i < source->count; ++i) {
    const nlexpr *e = source->exprs[i];
    // Empty expressions are skipped, so later constraints can get a smaller index in the target
    // than in the source.
    if (e == nullptr || e->nnodes <= 0) continue;
    // The store may have no name array at all, even when names are wanted.
    const char *name = withnames != 0 && source->names != nullptr ? source->names[i] : nullptr;
    int rc = nladdconstrentry(target, e->nnodes, e->opcode, e->data, e->parent, source->senses[i],
                              source->rhs[i], name);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon

using namespace zelvon;

extern "C" {

ZLV_EXPORT int ZLVsetnlobj(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                           const int *parent) {
  // A running optimization may apply the pending record: no change while it runs.
  int rc = checkchange(model);
  if (rc != 0) return rc;
  nlpending *p = nullptr;
  rc = nlpendgetmodel(model, &p);
  if (rc == 0) {
    // The expression is checked against the columns including queued ones, so an objective can use
    // variables added since the last update.
    rc = nlpendsetobj(model->env, p, usablecolumns(model), nnodes, opcode, data, parent);
  }
  modelerrdefault(model, rc);
  return rc;
}

ZLV_EXPORT int ZLVdelnlobj(ZLVmodel *model) {
  int rc = checkchange(model);
  if (rc != 0) return rc;
  nlpending *p = nullptr;
  rc = nlpendgetmodel(model, &p);
  if (rc == 0) {
    // Two steps are needed: freeing the pending expression cancels an objective set since the last
    // update, and the flag records the deletion of the applied one.
    nlexprfree(model->env, &p->objective);
    p->objdeleted = 1;
  }
  modelerrdefault(model, rc);
  return rc;
}

ZLV_EXPORT int ZLVgetnlobj(ZLVmodel *model, int *nnodesP, int *opcode, double *data, int *parent) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // The data pointer is tested before the remote branch, so a model without data fails here in
  // either case.
  if (model->data == nullptr) return modelerrfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  if (model->remotenum > 0) {
    return remotequery(model, rmtgetnlobj(model, nnodesP, opcode, data, parent),
                       "Failed to retrieve nonlinear objective");
  }
  const nlstore *s = model->data->nl;
  // A model without a nonlinear store passes a null expression, the same as a store without an
  // objective.
  rc = nlexprcopyout(s != nullptr ? s->objective : nullptr, nnodesP, opcode, data, parent);
  modelerrdefault(model, rc);
  return rc;
}

ZLV_EXPORT int ZLVaddnlconstr(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                              const int *parent, char sense, double rhs, const char *name) {
  return nladdconstrentry(model, nnodes, opcode, data, parent, sense, rhs, name);
}

ZLV_EXPORT int ZLVgetnlconstr(ZLVmodel *model, int nlconstr, int *nnodesP, int *opcode,
                              double *data, int *parent) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // Remote models branch off before the count is tested, because their local data would make each
  // index look invalid.
  if (model->data != nullptr && model->remotenum > 0) {
    return remotequery(model, rmtgetnlconstr(model, nlconstr, nnodesP, opcode, data, parent),
                       "Failed to retrieve nonlinear constraint");
  }
  // This test also protects the access to data->nl below, which is reached only with at least one
  // constraint.
  if (model->data == nullptr || nlnumconstrs(model) == 0) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                  "Invalid index (%d) for nonlinear constraint query", nlconstr);
    return modelerrfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  }
  // Valid indices run from 0 to the count minus one: with 3 constraints, -1 and 3 are both
  // rejected.
  if (nlconstr < 0 || nlconstr >= nlnumconstrs(model)) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                  "Invalid index (%d) for nonlinear constraint query", nlconstr);
    return modelerrfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  }
  rc = nlexprcopyout(model->data->nl->exprs[nlconstr], nnodesP, opcode, data, parent);
  modelerrdefault(model, rc);
  return rc;
}

// Looks a name up through a hash index that the first call builds and leaves on the store for
// later calls. A name that does not occur is no error: the function returns 0 with a negative
// index.
ZLV_EXPORT int ZLVgetnlconstrbyname(ZLVmodel *model, const char *name, int *indexP) {
  constexpr const char *failed = "Failed to retrieve nonlinear constraint";
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (indexP == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 0, "%s", failed);
    return modelerrfail(model, ZLV_ERROR_NULL_ARGUMENT);
  }
  *indexP = -1;
  auto nonames = [&]() {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0,
                  "No NL constraint names available to index");
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "%s", failed);
    return modelerrfail(model, ZLV_ERROR_DATA_NOT_AVAILABLE);
  };
  // A remote model's stub holds no nonlinear store: the server looks the name up.
  if (model->remotenum > 0) {
    return remotequery(model, rmtgetnlconstrbyname(model, name, indexP), failed);
  }
  if (nlnumconstrs(model) == 0) return nonames();
  nlstore *s = model->data->nl;
  if (s->nameindex == nullptr) {
    if (s->names == nullptr) return nonames();
    // About 1.4 slots per constraint, at least 1 and capped at 2e9 so that the cast fits 32 bits.
    // For 100 constraints that is 140, rounded up to the prime 149.
    const double want = std::fmin(2e9, 1.4 * s->count);
    const auto size = static_cast<int32_t>(std::fmax(1.0, want));
    ZLVenv *env = model->env;
    rc = nametabcreate(env, nextprime(size), 0, 1, &s->nameindex);
    for (int32_t i = 0; rc == 0 && i < s->count; ++i) {
      const char *n = s->names[i];
      // Unnamed constraints are left out, and of several with the same name the first index wins.
      if (n != nullptr && nametabfind(s->nameindex, n) < 0)
        rc = nametabadd(env, s->nameindex, n, i);
    }
    if (rc != 0) {
      // A partly filled index must not stay on the store, where later calls would take it for
      // complete.
      nametabfree(env, &s->nameindex);
      setmodelerror(model, rc, 0, "%s", failed);
      return modelerrfail(model, rc);
    }
  }
  // Tested after the cases without names, so a null name on such a model reports missing data
  // instead of a null argument.
  if (name == nullptr) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 0, "%s", failed);
    return modelerrfail(model, ZLV_ERROR_NULL_ARGUMENT);
  }
  *indexP = nametabfind(s->nameindex, name);
  modelerrdefault(model, 0);
  return 0;
}

ZLV_EXPORT int ZLVdelnlconstrs(ZLVmodel *model, int numdel, const int *ind) {
  int rc = checkchange(model);
  if (rc != 0) return rc;
  // The deletion itself, including the handling of the index list, is left to nldelconstrs; here
  // the model is only checked for being valid and not busy.
  rc = nldelconstrs(model, numdel, ind);
  modelerrdefault(model, rc);
  return rc;
}

}  // extern "C"
