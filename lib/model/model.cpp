// The model handle: creation, the recursive release, the reset to the loaded state, the result
// records and the warm-start decision.
#include "model/model.h"

#include <cstring>
#include <initializer_list>

#include "env/attrs/attrtable.h"
#include "env/envlife/envlife.h"
#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/iis/iis.h"
#include "features/multiobj/scenresult.h"
#include "features/record/record.h"
#include "features/tune/tune.h"
#include "lp/services/lpsolution.h"
#include "lp/factor/scaling.h"
#include "lp/dual/spxwork.h"
#include "mip/mip.h"
#include "model/callbacks/callback.h"
#include "presolve/presolve.h"
#include "remote/rmtasync.h"
#include "remote/rmtmodel.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

inline constexpr double MDL_INFINITY = 1e100;
// Marks an objective or bound that has no value yet, kept distinct from the 1e100 that stands for
// infinity. mdlsoltomipinfo tests for the same 1e101 as a literal, so the two must change
// together.
inline constexpr double MDL_UNDEFINED = 1e101;

// Takes the pointer by reference so that the owner's field itself becomes NULL. Records that are
// reset and used again depend on this, because a later release would otherwise free the same block
// twice.
template <typename T>
void freeclear(ZLVenv *env, T *&p) {
  envfree(env, p);
  p = nullptr;
}

void freestarts(ZLVmodel *model) {
  if (model->starts != nullptr) {
    // The vectors go before the array that holds their addresses, and numstart must still be the
    // count they were stored with. It drops to 0 afterwards, even when no array was present.
    for (int32_t i = 0; i < model->numstart; ++i) envfree(model->env, model->starts[i]);
    freeclear(model->env, model->starts);
  }
  model->numstart = 0;
}

// The thirteen per-element user arrays, BranchPriority to IISNLConstrForce.
void freeuserarrays(ZLVmodel *model) {
  ZLVenv *env = model->env;
  for (int32_t **p : {&model->branchpriority, &model->lazy, &model->varhintpri, &model->partition,
                      &model->poolignore, &model->iislbforce, &model->iisubforce,
                      &model->iisconstrforce, &model->iissosforce, &model->iisqconstrforce,
                      &model->iisgenconstrforce, &model->iisnlconstrforce}) {
    freeclear(env, *p);
  }
  // Handled outside the loop because this is the one array of doubles; the twelve in the loop are
  // int32_t arrays.
  freeclear(env, model->varhintval);
}

// Releases the arrays but keeps the record, so a reset can go on using it. The solution pool is
// not touched here; callers clear it with poolclear while the record is still attached to the
// model.
void freemipinfoarrays(ZLVenv *env, mdlmipinfo *mip) {
  freeclear(env, mip->x);
  freeclear(env, mip->slack);
  freeclear(env, mip->qcslack);
  freeclear(env, mip->nlslack);
  for (void *&a : mip->runarrays) freeclear(env, a);
  scenresultsfree(env, &mip->scenres);
}

void dropsubenvs(ZLVmodel *model) {
  envdropconcurrent(model);
  envdropmultiobj(model);
  envdroptuneenvs(model->env);
}

// Joins the background thread first: it may still read its arguments until it ends.
void joinbackground(ZLVmodel *model) {
  if (model->bgthread != nullptr) threadjoin(model->env, &model->bgthread, 0);
  freeclear(model->env, model->bgargs);
  asyncjobfree(model);
}

}  // namespace

// The handle is tied to an environment before anything else can fail, so each later failure can
// hand the half-built model to mdlfree, which works with NULL members.
ZLVmodel *mdlcreate(ZLVenv *env, int privateenv, int copystrings) {
  auto *model = static_cast<ZLVmodel *>(envcalloc(env, 1, sizeof(ZLVmodel)));
  if (model == nullptr) return nullptr;
  model->magic = MODEL_MAGIC;
  model->zeroslot = 0.0;
  model->infslot = MDL_INFINITY;
  model->env = env;
  if (privateenv != 0) {
    ZLVenv *copy = nullptr;
    if (envcopy(env, &copy, copystrings) != 0) {
      // ownsenv is still 0 here, so mdlfree releases the handle and leaves the caller's
      // environment alone.
      mdlfree(&model);
      return nullptr;
    }
    model->env = copy;
    // Set together with the switch to the copy: from here on mdlfree also releases the private
    // environment, including when linking it to the run fails.
    model->ownsenv = 1;
    // A model derived from a running one (the presolved model first) reports to the run's user
    // callback and stops with the run.
    if (envlinkrun(copy, env) != 0) {
      mdlfree(&model);
      return nullptr;
    }
  }
  model->lpinfo = static_cast<mdllpinfo *>(envcalloc(model->env, 1, sizeof(mdllpinfo)));
  if (model->lpinfo == nullptr) {
    mdlfree(&model);
    return nullptr;
  }
  // A zeroed record is not yet in its reset state, since the reset state has concurrentwinmethod
  // at -1.
  mdlresetlpinfo(model->env, model->lpinfo);
  mdlsetseed(model, 0, nullptr);
  return model;
}

// The caller's pointer is cleared before the release starts, and sub-models go through the same
// function. An absent sub-model costs nothing because a NULL handle returns at once.
int mdlfree(ZLVmodel **modelP) {
  if (modelP == nullptr || *modelP == nullptr) return 0;
  ZLVmodel *model = *modelP;
  *modelP = nullptr;
  ZLVenv *env = model->env;
  if (model->recording != 0) recfreemodel(model);
  if (model->remotenum > 0) rmtfreemodel(model);
  for (ZLVmodel **sub : {&model->presolved, &model->linkedcopy, &model->barmodel, &model->submodel3,
                         &model->mobjmodel, &model->scenmodel, &model->symmodel}) {
    mdlfree(sub);
  }
  freeclear(env, model->symxstart);
  freeclear(env, model->symystart);
  freeclear(env, model->symcolmap);
  freeclear(env, model->symrowmap);
  mipfree(env, &model->search);
  freestarts(model);
  freeuserarrays(model);
  freeclear(env, model->prevsol);
  rmtfreeattrcache(model);
  attrfreetable(model);
  mdlfreelpwork(&model->lpwork);
  mdlfreedata(env, &model->data);
  mdlfreedata(env, &model->derived1);
  mdlfreedata(env, &model->derived2);
  mdlfreedata(env, &model->altdata);
  mdlpendfree(env, &model->pending);
  cutrecfree(env, &model->cuts);
  mdlfreelpinfo(model);
  mdlfreesolution(model);
  mdlfreemipinfo(model);
  mdlfreeiisinfo(model);
  tunefreeresult(env, &model->tune);
  pretransfree(env, &model->pretrans);
  mdlfreewarmstart(model);
  freeclear(env, model->stats);
  dropsubenvs(model);
  joinbackground(model);
  cutimportfree(model);
  freeclear(env, model->solverarray);
  model->magic = 0;
  // The callback state may outlive this model when the environment is shared. A reference to this
  // model as the one being solved is dropped, and the state itself is freed only if it was set up
  // for this model.
  if (env != nullptr && env->cb != nullptr) {
    if (env->cb->solvemodel == model) env->cb->solvemodel = nullptr;
    if (env->cb->model == model) cbfreestate(env, &env->cb);
  }
  // The flag is read before the handle is freed, and the environment is released last because
  // freeing the handle still needs it.
  const bool ownsenv = model->ownsenv != 0;
  envfree(env, model);
  if (ownsenv) envrelease(&env);
  return 0;
}

// Pending changes come first. If they cannot be applied, the reset stops with the error and no
// result has been dropped yet.
int mdlreset(ZLVmodel *model, int clearall) {
  int rc = mdlupdate(model);
  if (rc != 0) {
    setmodelerror(model, rc, 0, "Problem resetting model");
    return rc;
  }
  ZLVenv *env = model->env;
  // The reset of a remote model is passed on through rmtresetmodel; of the local records only the
  // sub-environments are dropped, whatever the result code.
  if (model->remotenum > 0) {
    rc = rmtresetmodel(model, clearall);
    dropsubenvs(model);
    return rc;
  }
  if (model->data != nullptr) {
    model->data->scalestate = 0;
    sclunscalemodel(model, 0);
    model->data->state = 0;
    model->data->state2 = 0;
    model->data->state3 = 0;
    model->data->state4 = 0;
  }
  model->lpstate = 0;
  // Starts and per-element arrays are user input rather than results, so an ordinary reset keeps
  // them.
  if (clearall != 0) {
    freestarts(model);
    freeuserarrays(model);
    freeclear(env, model->solverarray);
    model->importwords2[0] = 0;
    model->importwords2[1] = 0;
    model->fingerprint = 0;
  }
  cutimportfree(model);
  mipfree(env, &model->search);
  // Presolved, symmetry-reduced and other derived models describe an earlier solve. They go
  // together with the start vectors and the column and row maps that belong to the symmetry
  // reduction, so that none is left without its counterpart.
  for (ZLVmodel **sub : {&model->presolved, &model->barmodel, &model->symmodel, &model->scenmodel,
                         &model->mobjmodel}) {
    mdlfree(sub);
  }
  freeclear(env, model->symxstart);
  freeclear(env, model->symystart);
  freeclear(env, model->symcolmap);
  freeclear(env, model->symrowmap);
  mdlfreedata(env, &model->derived1);
  mdlfreedata(env, &model->derived2);
  mdlfreewarmstart(model);
  pretransfree(env, &model->pretrans);
  mdlfreelpwork(&model->lpwork);
  mdlfreelpinfo(model);
  mdlfreesolution(model);
  mdlfreemipinfo(model);
  mdlfreeiisinfo(model);
  tunefreeresult(env, &model->tune);
  dropsubenvs(model);
  joinbackground(model);
  freeclear(env, model->prevsol);
  model->status = ZLV_LOADED;
  // The random state returns to exactly Seed, so a solve after the reset starts from the same
  // state as one on a newly created model.
  mdlsetseed(model, 0, nullptr);
  cbresetidle(env->cb);
  return 0;
}

// The state is stored with Seed added in. With Seed 5, value 0 gives state 5; a following call
// with value 10 reports 0 as the old value and sets 15. Passing the reported value back restores
// the earlier state as long as Seed has not changed.
void mdlsetseed(ZLVmodel *model, int64_t value, int64_t *oldP) {
  int64_t seed = model->env->par[P_Seed].i;
  if (oldP != nullptr) *oldP = static_cast<int64_t>(model->randstate) - seed;
  model->randstate = static_cast<uint64_t>(value + seed);
}

int mdlensurelpinfo(ZLVmodel *model) {
  if (model->lpinfo != nullptr) return 0;
  model->lpinfo = static_cast<mdllpinfo *>(envcalloc(model->env, 1, sizeof(mdllpinfo)));
  if (model->lpinfo == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdlresetlpinfo(model->env, model->lpinfo);
  return 0;
}

// Empties the record without releasing it. The pointers must be either valid or NULL on entry,
// which a zeroed allocation satisfies.
void mdlresetlpinfo(ZLVenv *env, mdllpinfo *lpinfo) {
  if (lpinfo == nullptr) return;
  freeclear(env, lpinfo->farkasdual);
  freeclear(env, lpinfo->unbdray);
  freeclear(env, lpinfo->cache1);
  freeclear(env, lpinfo->cache2);
  lpinfo->word = 0;
  lpinfo->farkasproof = 0.0;
  lpinfo->word2 = 0;
  lpinfo->concurrentwinmethod = -1;
  lpinfo->word3 = 0;
  lpqualclear(&lpinfo->quality);
}

void mdlfreelpinfo(ZLVmodel *model) {
  mdllpinfo *lpinfo = model->lpinfo;
  if (lpinfo == nullptr) return;
  // Bound attributes can refer to memory inside the record, so the bindings are cleared while that
  // memory still exists. The other result releases keep the same order.
  attrunbindall(model);
  mdlresetlpinfo(model->env, lpinfo);
  freeclear(model->env, model->lpinfo);
}

// Status, iteration counts, kind and finalmark are not written here. A caller that reuses a record
// sets them itself, as optnlfinish does; newsolution gets them as zeros from its fresh allocation.
void mdlclearsolution(ZLVenv *env, mdlsolution *solution) {
  if (solution == nullptr) return;
  freeclear(env, solution->x);
  freeclear(env, solution->slack);
  freeclear(env, solution->pi);
  // Only the pointer is cleared, with no release of its own, unlike the arrays around it.
  solution->qcpi = nullptr;
  freeclear(env, solution->rc);
  freeclear(env, solution->qcslack);
  freeclear(env, solution->nlslack);
  freeclear(env, solution->extra);
  solution->type = 1;
  solution->primalobj = 0.0;
  solution->dualobj = 0.0;
  solution->hasdualobj = 0;
  solution->primalinf = 0.0;
  solution->dualinf = 0.0;
  solution->doubtful = 0;
  solution->objval = MDL_UNDEFINED;
  solution->objbound = MDL_UNDEFINED;
  solution->index = -1;
}

void mdlfreesolution(ZLVmodel *model) {
  if (model->solution == nullptr) return;
  attrunbindall(model);
  mdlclearsolution(model->env, model->solution);
  freeclear(model->env, model->solution);
}

int mdlnewmipinfo(ZLVmodel *model) {
  if (model->mipinfo == nullptr) {
    model->mipinfo = static_cast<mdlmipinfo *>(envcalloc(model->env, 1, sizeof(mdlmipinfo)));
    if (model->mipinfo == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlresetmipinfo(model);
  // The reset leaves the two job counts alone, so they are set after it; this holds for a reused
  // record as well as for a new one.
  model->mipinfo->concjobs = model->mipinfo->distjobs = -1;
  return 0;
}

void mdlresetmipinfo(ZLVmodel *model) {
  mdlmipinfo *mip = model->mipinfo;
  if (mip == nullptr) return;
  // The sense turns the starting values into the worst objective and the loosest bound. A
  // minimization starts at objective 1e100 and bound -1e100, a maximization at -1e100 and 1e100. A
  // model without data counts as a minimization.
  const double sense = model->data != nullptr && model->data->objsense < 0 ? -1.0 : 1.0;
  freemipinfoarrays(model->env, mip);
  mip->status = 1;
  mip->numnlslack = 0;
  mip->objval = sense * MDL_INFINITY;
  mip->objbound = -sense * MDL_INFINITY;
  mip->objboundc = -sense * MDL_INFINITY;
  mip->nodecount = 0.0;
  mip->opennodecount = 0.0;
  mip->topen = 0.0;
  mip->infslot = MDL_INFINITY;
  mip->nodeword = 0;
  mip->itercount = 0.0;
  mip->itercount0 = 0.0;
  mip->baritercount = 0;
  mip->nlbaritercount = 0;
  mip->pdhgitercount = 0.0;
  mip->flagword = 1;
  mip->concurrentwinner = -1;
  mip->indexwords[0] = -1;
  mip->indexwords[1] = -1;
  mip->word = 0;
  mip->solcount = 0;
  mip->numpasses = 0;
  mip->numpassobjs = 0;
  mipqualclear(&mip->quality);
  mip->poolqualsol = -1;
  mipqualclear(&mip->poolquality);
  poolclear(model);
}

int mdlsetmipinfo(ZLVmodel *model, const mdlmipinfo *src) {
  if (model->mipinfo == nullptr) {
    model->mipinfo = static_cast<mdlmipinfo *>(envcalloc(model->env, 1, sizeof(mdlmipinfo)));
    if (model->mipinfo == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The model's own arrays and pool are released before the structure copy below overwrites their
  // pointers; in the other order they would leak.
  mdlresetmipinfo(model);
  mdlmipinfo *mip = model->mipinfo;
  *mip = *src;
  // The arrays and run counters belong to src; only its objective values and bounds are kept.
  mip->x = mip->slack = mip->qcslack = mip->nlslack = nullptr;
  // The copied pointer refers to the pool of src, so keeping it would give one pool two owners.
  mip->pool = nullptr;
  mip->numnlslack = 0;
  mip->nodecount = mip->opennodecount = mip->topen = 0.0;
  mip->infslot = MDL_INFINITY;
  mip->nodeword = 0;
  mip->itercount = mip->itercount0 = mip->pdhgitercount = 0.0;
  mip->baritercount = mip->nlbaritercount = 0;
  for (void *&a : mip->runarrays) a = nullptr;
  mip->numpasses = mip->numpassobjs = 0;
  mip->poolqualsol = -1;
  return 0;
}

void mdlfreemipinfo(ZLVmodel *model) {
  mdlmipinfo *mip = model->mipinfo;
  if (mip == nullptr) return;
  attrunbindall(model);
  freemipinfoarrays(model->env, mip);
  mip->numnlslack = 0;
  poolclear(model);
  freeclear(model->env, model->mipinfo);
}

void mdlfreeiisinfo(ZLVmodel *model) {
  if (model->iis == nullptr) return;
  attrunbindall(model);
  freeclear(model->env, model->iis->flags);
  // The reference makes the loop clear the entries of the record itself and not a copy of each
  // pointer.
  for (int32_t *&f : model->iis->forces) freeclear(model->env, f);
  freeclear(model->env, model->iis);
}

// The owner's pointer is cleared before the arrays go, so it does not refer to a partly released
// record at any point.
void mdlfreedualnorms(ZLVenv *env, mdldualnorms **normsP) {
  if (normsP == nullptr || *normsP == nullptr) return;
  mdldualnorms *norms = *normsP;
  *normsP = nullptr;
  envfree(env, norms->colnorms);
  envfree(env, norms->rownorms);
  envfree(env, norms->shiftmark);
  envfree(env, norms->shift);
  envfree(env, norms);
}

void mdlfreedualnorms2(ZLVenv *env, mdldualnorms **normsP) { mdlfreedualnorms(env, normsP); }

void mdlfreewarmstart(ZLVmodel *model) {
  mdlwarmstart *ws = model->warmstart;
  if (ws == nullptr) return;
  ZLVenv *env = model->env;
  envfree(env, ws->basis);
  envfree(env, ws->starts);
  envfree(env, ws->norms);
  mdlfreedualnorms(env, &ws->keptnorms);
  freeclear(env, model->warmstart);
  // The fingerprint goes with the record, so it cannot outlast the warm start that was dropped.
  model->fingerprint = 0;
}

// Disables the record but keeps the basis and norm arrays allocated. The sizes are negated rather
// than zeroed: 50 becomes -50, which fails the size test in mdlhaswarmbasis while the length can
// still be recovered. Because only positive sizes are negated, a second call changes nothing.
void mdlinvalwarmstart(ZLVenv *env, mdlwarmstart *warmstart) {
  if (warmstart == nullptr) return;
  warmstart->basisstate = 0;
  warmstart->lpword = 0;
  warmstart->startstate = 0;
  freeclear(env, warmstart->starts);
  if (warmstart->size > 0) warmstart->size = -warmstart->size;
  if (warmstart->normrows > 0) warmstart->normrows = -warmstart->normrows;
}

// First decides whether a basis, or a kept simplex state, is usable, then whether start vectors
// take precedence. Example: LPWarmStart 1 and Method 0 with a basis and both start vectors gives 3
// when the start-use parameter is 2, else 1; without a usable basis it gives 2.
int mdlwarmstartmode(ZLVenv *env, ZLVmodel *model) {
  const int w = env->par[P_LPWarmStart].i;
  const int m = env->par[P_Method].i;
  const int u = env->par[P_ZELV_PAR_SPXSTARTUSE].i;
  if (w == 0) return 0;
  const bool haspwl = model->data != nullptr && model->data->npwlcols != 0;
  int basisusable = 0;
  if (mdlhaswarmbasis(model) != 0 || model->lpwork != nullptr) {
    // For Method 2 a basis counts only with LPWarmStart 2 on a model without quadratic objective
    // or piecewise-linear columns; other methods accept it as it is.
    basisusable = m != 2 || (modelisqp(model) == 0 && w == 2 && !haspwl) ? 1 : 0;
  }
  // With a quadratic objective or piecewise-linear columns the start vectors are not considered,
  // so the answer is 0 or 1.
  if (modelisqp(model) != 0 || haspwl) return basisusable;
  const int state = model->warmstart != nullptr ? model->warmstart->startstate : 0;
  // One start vector alone is enough only when the start-use parameter is positive and the
  // recorded state fits the method: state 3 with Method 0, state 4 with Method 1.
  const bool qualifies =
      lphasbothstarts(model) != 0 ||
      (lphasstartvecs(model) != 0 && u > 0 && ((m == 0 && state == 3) || (m == 1 && state == 4)));
  if (!qualifies) return basisusable;
  if (basisusable == 0 || w == 2 || m == 6) return 2;
  if (m == 2 || u == 2) return 3;
  return 1;
}

int mdlcopylpdata(ZLVmodel *dst, ZLVmodel *src, int flag) {
  // p is the side whose scaling gets changed and q the side it follows. Matrix values are copied
  // from src to dst in either case.
  ZLVmodel *p = flag != 0 ? dst : src;
  ZLVmodel *q = flag != 0 ? src : dst;
  // p is unscaled first, so that the factors of q act on original values. If q is unscaled, p
  // simply stays that way.
  sclunscalemodel(p, 0);
  mdldata *pd = p->data;
  const mdldata *qd = q->data;
  if (qd->colscale != nullptr && qd->scalework != nullptr) {
    // One factor per column and one per row, 30 for 20 columns and 10 rows. The count is taken
    // from q but sizes the buffer of p, which is valid because both models have the same
    // dimensions.
    const size_t n = static_cast<size_t>(qd->numvars) + static_cast<size_t>(qd->numconstrs);
    if (pd->scalework == nullptr) {
      pd->scalework = static_cast<double *>(envmalloc(p->env, n * sizeof(double)));
      if (pd->scalework == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(pd->scalework, qd->scalework, n * sizeof(double));
    int rc = sclscalemodel(p, q->env->par[P_ScaleFlag].i);
    if (rc != 0) return rc;
  }
  const mdldata *sd = src->data;
  mdldata *dd = dst->data;
  const int32_t last = sd->numvars - 1;
  // The end of the last column is taken as the length of the whole storage, so the last column
  // must also lie last in memory. A model without columns gives 0, and nothing is copied.
  const int64_t nnz = last >= 0 ? sd->vbeg[last] + sd->vlen[last] : 0;
  if (nnz > 0) {
    std::memcpy(dd->vind, sd->vind, static_cast<size_t>(nnz) * sizeof(int32_t));
    std::memcpy(dd->vval, sd->vval, static_cast<size_t>(nnz) * sizeof(double));
  }
  return 0;
}

}  // namespace zelvon

extern "C" {

// A failed check returns its code and leaves the model intact. The handle is passed by value, so
// the caller's own variable still holds the old address afterwards.
ZLV_EXPORT int ZLVfreemodel(ZLVmodel *model) {
  if (model == nullptr) return 0;
  int rc = ZLVcheckmodel(model);
  // A remote model's own long call is terminated and waited for by the free itself.
  if (rc == ZLV_ERROR_OPTIMIZATION_IN_PROGRESS && model->remotenum > 0) rc = 0;
  if (rc != 0) return rc;
  if (model->env->par[zelvon::P_ZELV_PAR_LOGMODELS].i != 0) {
    zelvon::logmsg(model->env, "MODEL LOG: ZLVfreemodel %p\n", static_cast<void *>(model));
  }
  zelvon::mdlfree(&model);
  return 0;
}

// With recording on, the pending update and the reset are recorded before the model is changed,
// and a failure there prevents the reset.
ZLV_EXPORT int ZLVreset(ZLVmodel *model, int clearall) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (model->recording != 0) {
    rc = zelvon::recmodelupdate(model);
    if (rc == 0) rc = zelvon::recresetmodel(model, clearall);
  }
  if (rc == 0) rc = zelvon::mdlreset(model, clearall);
  zelvon::errdefaulttext(model->env, rc);
  return rc;
}

}  // extern "C"
