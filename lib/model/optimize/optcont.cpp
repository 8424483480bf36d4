// The continuous-model driver (warm-start policy, the shortcut of a stored result, the settings
// record) and the recursive presolve-solve-postsolve chain under it: dual form, LP presolve,
// nonlinear presolve for local NLP and the symmetry-reduced LP, each solved through the chain and
// mapped back, with QCP duals and crossover after the innermost solve.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "barrier/barsolve.h"
#include "barrier/pdhg.h"
#include "env/attrs/attrresults.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "lp/services/lpsolution.h"
#include "lp/driver/lpsolve.h"
#include "lp/factor/scaling.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "mip/mip.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/optimize/optroutes.h"
#include "model/stats/stats.h"
#include "model/update/warmstart.h"
#include "nonlinear/nlbarsolve.h"
#include "nonlinear/nllocal.h"
#include "nonlinear/expr/nlstore.h"
#include "presolve/presolve.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Presolve removed every row and column of an optimal LP: the transform alone gives the solution.
int emptiedsolution(ZLVmodel *model, int status, workctr *limits) {
  // Mapping back needs a transform, no remaining model and status Optimal. optresultmsg runs first
  // and may have set Cutoff instead, in which case no point is produced.
  if (status != 0 || model->presolved != nullptr || model->pretrans == nullptr ||
      model->status != ZLV_OPTIMAL) {
    return 0;
  }
  return preuncrushlp(model, 0, limits);
}

// Numerical trouble inside the chain that ends as status Numeric.
constexpr int OPT_NOSTABLEFACTOR = 10034;

// Marks of the transforms already applied on the way down to a level. They are kept in
// optroutestack and tested by onstack, which stops a transform from being applied again to its own
// result. They are separate from the codes handed to optroutecall.
constexpr int ROUTE_DUALDATA = 0;
constexpr int ROUTE_LPPRESOLVED = 1;
constexpr int ROUTE_NLPRESOLVED = 2;
constexpr int ROUTE_SYMREDUCED = 3;

// The twelve parameters of the settings record.
constexpr parid SETTINGS[] = {P_Symmetry,
                              P_Presolve,
                              P_DualReductions,
                              P_Method,
                              P_PreDual,
                              P_PreCrush,
                              P_ZELV_PAR_PRESYMMPASSES,
                              P_QCPDual,
                              P_Crossover,
                              P_LPWarmStart,
                              P_Cutoff,
                              P_NonConvex};

// Gives up at the first parameter that cannot be saved; callers must not change any settings after
// a failure.
int savesettings(parsaver &saver) {
  for (parid id : SETTINGS) {
    int rc = saver.save(id);
    if (rc != 0) return rc;
  }
  return 0;
}

bool onstack(const optroutestack *stack, int code) {
  for (int32_t k = 0; k < stack->count; ++k) {
    if (stack->codes[k] == code) return true;
  }
  return false;
}

// The stack of a nested level: this level's codes plus one.
optroutestack pushed(const optroutestack *stack, int code) {
  // Works on a copy, so the mark is visible to the nested level but not to the routes that this
  // level tries afterwards.
  optroutestack next = *stack;
  if (next.count < static_cast<int32_t>(sizeof next.codes / sizeof next.codes[0])) {
    next.codes[next.count++] = code;
  }
  return next;
}

// A missing counter or a negative start time means that time is not measured, and 0 is reported.
double elapsed(const workctr *limits) {
  return limits != nullptr && limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
}

// The counter runs in billionths of a work unit: 2.5e9 is shown as 2.5.
double workunits(const workctr *limits) { return limits != nullptr ? limits->work * 1e-9 : 0.0; }

// Looks at quadratic parts only. Cones and nonlinear constraints have to be tested separately, as
// contbody does.
bool plainlp(ZLVmodel *model) { return !modelhasqobj(model) && !modelhasqcons(model); }

bool haspwl(const mdldata &d) { return d.numpwlobjvars > 0 || d.npwlcols != 0; }

int solutionstatus(const ZLVmodel *model) {
  return model->solution != nullptr ? model->solution->status : model->status;
}

// The status is held twice. storedresult accepts a stored result only while both copies agree, so
// they are written together.
void storestatus(ZLVmodel *model, int status) {
  model->status = status;
  if (model->solution != nullptr) model->solution->status = status;
}

void markfinal(ZLVmodel *model) {
  if (model->lpinfo != nullptr) model->lpinfo->finalmark = 1;
  if (model->solution != nullptr) model->solution->finalmark = 1;
  if (model->mipinfo != nullptr) model->mipinfo->finalmark = 1;
}

int newsolution(ZLVmodel *model) {
  mdlfreesolution(model);
  model->solution = static_cast<mdlsolution *>(envcalloc(model->env, 1, sizeof(mdlsolution)));
  if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Zeros are not the cleared state, since objective and bound have to start as undefined.
  mdlclearsolution(model->env, model->solution);
  return 0;
}

double *newvector(ZLVenv *env, int64_t n) {
  // At least one entry is requested, so that a model without rows or columns does not ask for an
  // empty block and NULL can be read as out of memory. The contents are uninitialized.
  return static_cast<double *>(
      envmalloc(env, sizeof(double) * static_cast<size_t>(std::max<int64_t>(n, 1))));
}

// Moves the solution record of a model into a new MIP result record.
int mdlsoltomipinfo(ZLVmodel *model) {
  int rc = mdlnewmipinfo(model);
  if (rc != 0) return rc;
  mdlmipinfo *mip = model->mipinfo;
  mdlsolution *sol = model->solution;
  if (sol == nullptr) return 0;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  mip->status = sol->status;
  // The undefined mark of the solution record is turned into the worst objective for the sense: a
  // maximization without a value gets -1e100.
  mip->objval = sol->objval != 1e101 ? sol->objval : sense * 1e100;
  mip->objbound = mip->objboundc = mip->poolobjbound = sol->objbound;
  mip->nlbaritercount = sol->itercount;
  // The point changes owner without being copied. Clearing the source pointer keeps the release of
  // the solution record from freeing it a second time.
  mip->x = sol->x;
  sol->x = nullptr;
  mip->solcount = mip->x != nullptr ? 1 : 0;
  mip->finalmark = sol->finalmark;
  return 0;
}

// The basic solution of a warm basis without iterating, as start vectors for PDHG.
int startsfrombasis(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  // One buffer serves first for the primal values, one per column, and then for the dual values,
  // one per row, hence the larger of the two counts.
  double *values = newvector(env, std::max(n, m));
  if (values == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The current solution is set aside, so the simplex call writes to a record of its own. That
  // record is discarded below and the original put back, on failure too.
  mdlsolution *detached = model->solution;
  model->solution = nullptr;
  int rc;
  {
    parsaver quiet(env);
    // With no iterations allowed, the simplex only evaluates the basis it is given.
    quiet.setdbl(P_IterationLimit, 0);
    quiet.setint(P_OutputFlag, -1);
    rc = spxsolve(model, limits);
    if (rc == 0) rc = lpcopyprimal(model, values);
    if (rc == 0) rc = mdlsetpdstart(model, WARM_PSTART, 0, -1, nullptr, values);
    if (rc == 0) rc = spxgetpisel(model, values);
    if (rc == 0) rc = mdlsetpdstart(model, WARM_DSTART, 0, -1, nullptr, values);
    // The start vectors are queued as changes and take effect through the update. The status then
    // returns to Loaded, so the auxiliary run does not look like a result.
    if (rc == 0) rc = mdlupdate(model);
    if (rc == 0) model->status = ZLV_LOADED;
    mdlfreelpwork(&model->lpwork);
  }
  mdlfreesolution(model);
  model->solution = detached;
  envfree(env, values);
  return rc;
}

// Which warm start the solve uses, discards or converts (a basis into start vectors for PDHG),
// with the presolve settings a warm start needs.
int warmstartpolicy(ZLVmodel *model, parsaver &saver, bool localnlp, workctr *limits) {
  // Expects LPWarmStart to be resolved already: contbody replaces -1 before the call, and only 0,
  // 1 and 2 are told apart here.
  ZLVenv *env = model->env;
  const int method = env->par[P_Method].i;
  const int warm = env->par[P_LPWarmStart].i;
  // Zero means that no warm start may be used. Simplex state and warm-start record are both
  // released, so no later step can pick them up.
  if (warm == 0) {
    const bool basis = lphaswarmbasis(model) != 0;
    const bool starts = lphasstartvecs(model) != 0 || lphasrawstart(model) != 0;
    if (basis && starts) {
      logmsg(env, "LP warm-start: discard basis and start vectors\n");
    } else if (basis) {
      logmsg(env, "LP warm-start: discard basis\n");
    } else if (starts) {
      logmsg(env, "LP warm-start: discard start vectors\n");
    }
    mdlfreelpwork(&model->lpwork);
    mdlfreewarmstart(model);
    return 0;
  }
  // A full start for the NL barrier is taken as start vectors directly, without asking
  // mdlwarmstartmode.
  const bool nlfull = method == 7 && nlstartfull(model);
  if (lphasrawstart(model) && !nlfull) {
    logmsg(env, "Warning, invalid warm-start solution discarded\n");
  }
  const int mode = nlfull ? 2 : mdlwarmstartmode(env, model);
  if (mode == 0) return 0;
  // Setting 1 uses the warm start on the model as it stands, so presolve is switched off. A local
  // NLP keeps presolve, and its start is mapped by optcrushnlpstart.
  if (warm == 1 && !localnlp) saver.setint(P_Presolve, 0);
  if (env->par[P_Presolve].i != 0) {
    // With presolve still active, the start has to be carried into the presolved model. PreDual 0
    // makes dualform return at once, so the start is not offered to a dual model.
    saver.setint(P_PreCrush, 1);
    saver.setint(P_PreDual, 0);
  }
  // For Method 6, mode 1 means that a basis is present but no qualifying start vectors. Since PDHG
  // starts from vectors, the basis is converted.
  if (method == 6 && mode == 1) {
    logmsg(env, "LP warm-start: get start vectors from basis\n");
    return startsfrombasis(model, limits);
  }
  if (!barxoverfollows(model) && env->par[P_SolutionTarget].i < 1) {
    logmsg(env, "LP warm-start: use start vectors\n");
  }
  return 0;
}

// A stored result that already answers the solve: it is kept and reported again without a
// new solve.
bool storedresult(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  mdlsolution *sol = model->solution;
  // A status that differs between model and solution record means that the record does not
  // describe the model's current state, so it cannot answer the solve.
  if (sol == nullptr || sol->status != model->status) return false;
  const int status = sol->status;
  const bool local = env->par[P_OptimalityTarget].i == 1;
  // The range covers Optimal, Infeasible, Infeasible or unbounded, and Unbounded. Locally optimal
  // and locally infeasible results count only when OptimalityTarget is 1, because a global solve
  // still has work to do after them.
  if (!(status >= ZLV_OPTIMAL && status <= ZLV_UNBOUNDED) &&
      !(local && (status == ZLV_LOCALLY_OPTIMAL || status == ZLV_LOCALLY_INFEASIBLE))) {
    return false;
  }
  const char *word = optmethodword(env->par[P_Method].i);
  mdlfreewarmstart(model);
  // The counters describe the current call, which iterates no more, and they have to agree with
  // the zero iterations logged below.
  sol->itercount = 0;
  sol->pdhgitercount = 0;
  if (model->lpinfo != nullptr) {
    model->lpinfo->itercount = 0;
    model->lpinfo->baritercount = 0;
  }
  const double t = elapsed(limits);
  const double w = workunits(limits);
  if (status == ZLV_OPTIMAL || status == ZLV_LOCALLY_OPTIMAL) {
    logmsg(env, "%s solved model in 0 iterations and %.2f seconds (%.2f work units)\n", word, t, w);
  } else {
    logmsg(env, "%s performed 0 iterations in %.2f seconds (%.2f work units)\n", word, t, w);
  }
  switch (status) {
    case ZLV_OPTIMAL:
      logmsg(env, "Optimal objective %.8e\n", sol->objval);
      break;
    case ZLV_INFEASIBLE:
      logmsg(env, "Model is infeasible\n");
      break;
    case ZLV_INF_OR_UNBD:
      logmsg(env, "Model is infeasible or unbounded\n");
      break;
    case ZLV_UNBOUNDED:
      logmsg(env, "Model is unbounded\n");
      break;
    case ZLV_LOCALLY_OPTIMAL:
      logmsg(env, "First-order optimal objective %.8e\n", sol->objval);
      break;
    default:
      logmsg(env, "Model is first-order infeasible\n");
      break;
  }
  return true;
}

// Settles the parameters, then the warm start, and only then enters the presolve chain. The order
// matters because the warm-start policy reads Crossover, LPWarmStart and SolutionTarget as
// adjusted here.
int contbody(ZLVmodel *model, workctr *limits, parsaver &saver, const optsettings &settings) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const bool localnlp = nluselocalnlp(model) != 0;
  if (localnlp) {
    // A locally optimal point comes without a basis, so crossover is off and SolutionTarget
    // becomes 2. An explicit 0, a request for a basic solution, is overridden with a warning; a
    // negative value is replaced silently.
    saver.setint(P_Crossover, 0);
    if (env->par[P_SolutionTarget].i == 0) {
      logmsg(env, "Warning: No basic solution available for local optimal solutions.\n");
    }
    if (env->par[P_SolutionTarget].i < 1) saver.setint(P_SolutionTarget, 2);
  }
  const int method = env->par[P_Method].i;
  // A model with nonlinear parts is no LP however few rows it has: the LP driver cannot take it.
  if (plainlp(model) && d.numcones == 0 && modelhasnonlin(model) == 0 &&
      (d.numconstrs == 0 || d.numvars == 0 || (method == 6 && d.numnzs == 0))) {
    // An LP without rows or columns, or one without nonzeros under Method 6, leaves the chain
    // nothing to do. It goes to the LP driver with Method 1, and the previous method is put back
    // afterwards.
    saver.setint(P_Method, 1);
    int rc = optroutecall(ROUTE_LP, model, limits);
    saver.restore(P_Method);
    return rc;
  }
  // Crossover is also switched off for quadratic objectives and constraints, whatever the user's
  // setting.
  if (!barxoverfollows(model) || modelisqp(model) || modelisqcp(model)) {
    saver.setint(P_Crossover, 0);
  }
  if (env->par[P_LPWarmStart].i == -1) {
    // The automatic value becomes 2 for PDHG and the NL barrier and 1 otherwise. With 1, the
    // policy below switches presolve off when a warm start is used on a model that is not a local
    // NLP.
    saver.setint(P_LPWarmStart, method == 6 || method == 7 ? 2 : 1);
  }
  int rc = warmstartpolicy(model, saver, localnlp, limits);
  if (rc != 0) return rc;
  if (storedresult(model, limits)) return 0;
  // The outermost level starts with an empty stack, so every transform is still open to it.
  optroutestack stack{};
  int32_t done = 0;
  double work = 0.0;
  rc = optpresolvesolve(model, &settings, &stack, &done, &work, limits);
  if (rc != 0) return rc;
  rc = barqcpunbounded(model, limits);
  if (rc != 0) return rc;
  // work holds the largest count seen by any level. Only the excess over the current count is
  // added, scaled by the rate: with 100 counted, 160 reported and rate 0.5, the counter moves to
  // 130.
  if (work > limits->work) limits->work += (work - limits->work) * limits->rate;
  if (model->lpinfo != nullptr && model->solution != nullptr) {
    model->lpinfo->itercount = model->solution->itercount;
  }
  if (env->par[P_ZELV_PAR_QCPCLEAN].i != 0 && model->solution != nullptr &&
      model->solution->status == ZLV_OPTIMAL && modelisqcp(model)) {
    rc = lpqcpcleanup(model);
  }
  return rc;
}

// A level solves the dual form of the model when PreDual asks for it. Sets *handled when the
// level's result came from it.
int dualform(ZLVmodel *model, const optsettings *settings, optroutestack *stack, int32_t *done,
             double *work, workctr *limits, bool *handled) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  *handled = false;
  int p = env->par[P_PreDual].i;
  const int method = env->par[P_Method].i;
  // The dual form exists only for the barrier, PDHG and NL barrier methods. A PreDual of 0 or any
  // bilinear term also leaves the level to the later routes.
  if (p == 0 || (method != 2 && method != 6 && method != 7) || d.numbilinear > 0) return 0;
  const bool qc = modelhasqcons(model) != 0;
  const bool nlbarnc2 = method == 7 && env->par[P_NonConvex].i == 2;
  // Without presolve, with crossover to follow or with a positive SolutionTarget the dual form is
  // passed over. Quadratic constraints outside the NonConvex 2 case, or piecewise-linear terms,
  // lift this exclusion.
  const bool nouse =
      (env->par[P_Presolve].i == 0 || barxoverfollows(model) || env->par[P_SolutionTarget].i > 0) &&
      (!qc || nlbarnc2) && !haspwl(d);
  // The stack tests keep the model built here, or an already presolved one, from being dualized
  // again at a nested level.
  if (nouse || d.numgenconstrs > 0 || d.numnlrows > 0 || d.solveasmip != 0 ||
      modelhasnlcons(model) != 0 || modelhasnlobj(model) != 0 || onstack(stack, ROUTE_DUALDATA) ||
      onstack(stack, ROUTE_LPPRESOLVED)) {
    return 0;
  }
  if (d.numvars == 0 || haspwl(d)) {
    if (p > 0 && haspwl(d)) {
      logmsg(env, "Warning: PreDual = %d isn't supported for PW Linear objective.\n", p);
    }
    // optresultmsg negates the objective constant whenever altdata is present, so data left from
    // an earlier dual solve must not stay behind.
    mdlfreedata(env, &model->altdata);
    return 0;
  }
  const bool qp = modelisqp(model) != 0;
  const bool qcp = modelisqcp(model) != 0;
  // PreDual 2 is for pure LPs. With more than one thread lppredualsolve carries out the presolve;
  // with one thread barpredualauto replaces p, and the new value selects a branch below.
  if (p == 2) {
    if (qp) {
      logmsg(env, "Warning: PreDual = 2 isn't supported for quadratic objective.\n");
      return 0;
    }
    if (qcp) {
      logmsg(env, "Warning: PreDual = 2 isn't supported for quadratic constraints.\n");
      return 0;
    }
    if (threadcount(env) > 1) {
      sclunscalemodel(model, 0);
      int status = 0;
      int rc = lppredualsolve(model, limits, &status);
      if (rc != 0) return rc;
      *handled = true;
      optroutestack next = pushed(stack, ROUTE_LPPRESOLVED);
      if (optresultmsg(model, status, limits)) {
        *done = 1;
        return emptiedsolution(model, status, limits);
      }
      rc = optcrushlpstart(model);
      if (rc != 0) return rc;
      // The model is already presolved, so the nested level must not presolve it once more.
      parsetinternalint(env, P_Presolve, 0);
      int32_t subdone = 0;
      rc = optpresolvesolve(model->presolved, settings, &next, &subdone, work, limits);
      if (rc == 0) rc = preuncrushlp(model, 0, limits);
      *done = 1;
      return rc;
    }
    int rc = barpredualauto(model, &p);
    if (rc != 0) return rc;
  } else if (p == -1) {
    // The automatic setting does not consider the dual form for quadratic models or for PDHG.
    if (qp || qcp || method == 6) return 0;
    int rc = barpredualauto(model, &p);
    if (rc != 0) return rc;
  }
  if (p == 1 && !qp && !qcp) {
    sclunscalemodel(model, 0);
    const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
    // The second bound limit is capped by the first: limits of 1e20 and 1e30 are passed as 1e20
    // and 1e20.
    int rc = lpdualbuilddata(model, inf, std::min(env->par[P_ZELV_PAR_PREINFBND].d, inf));
    if (rc != 0) return rc;
    *handled = true;
    optroutestack next = pushed(stack, ROUTE_DUALDATA);
    parsaver cutoff(env);
    // The cutoff refers to the objective of the original form. It is lifted so that it cannot stop
    // the solve of the dual form.
    cutoff.setdbl(P_Cutoff, 1e100);
    return optpresolvesolve(model, settings, &next, done, work, limits);
  }
  // Reached with PreDual 3, or with 1 on a quadratic model, which the LP branch above does not
  // take. The model is presolved first and the dual is formed from the presolved model.
  if (p == 3 || p == 1) {
    sclunscalemodel(model, 0);
    int status = 0;
    int rc = prelp(model, limits, &status, 0);
    if (rc != 0) return rc;
    *handled = true;
    optroutestack next = pushed(stack, ROUTE_LPPRESOLVED);
    if (optresultmsg(model, status, limits)) {
      *done = 1;
      return emptiedsolution(model, status, limits);
    }
    rc = optcrushlpstart(model);
    if (rc != 0) return rc;
    parsetinternalint(env, P_Presolve, 0);
    ZLVmodel *presolved = model->presolved;
    ZLVmodel *dual = nullptr;
    // Cones take precedence over a quadratic objective. If neither is left after presolve, dual
    // stays NULL and the presolved model is solved directly.
    if (presolved->data->numcones > 0) {
      rc = bardualconemodel(presolved, &dual);
    } else if (modelhasqobj(presolved)) {
      rc = bardualqpmodel(presolved, &dual);
    }
    if (rc == 0) {
      int32_t subdone = 0;
      parsaver cutoff(dual != nullptr ? dual->env : presolved->env);
      if (dual != nullptr) cutoff.setdbl(P_Cutoff, 1e100);
      rc = optpresolvesolve(dual != nullptr ? dual : presolved, settings, &next, &subdone, work,
                            limits);
      // The dual model's result becomes the presolved model's.
      if (rc == 0 && dual != nullptr) {
        rc = presolved->data->numcones > 0 ? barconedualmap(dual, presolved)
                                           : predualsolmap(dual, presolved);
      }
    }
    // Runs on success and failure alike; mdlfree ignores a dual that was not built. The mapping to
    // the presolved model has to be finished by then, since it reads the dual's result.
    mdlfree(&dual);
    if (rc == 0) rc = preuncrushlp(model, 0, limits);
    *done = 1;
    return rc;
  }
  // The automatic choice may have settled on no dual form. handled is still false then, and the
  // level goes on with the LP presolve.
  return 0;
}

// A level's LP presolve: the presolved model solved through the route chain. Sets *nonconvex
// when the presolve proved the model non-convex and the level goes on with the NL barrier.
int lppresolve(ZLVmodel *model, const optsettings *settings, optroutestack *stack, int32_t *done,
               double *work, workctr *limits) {
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const int method = env->par[P_Method].i;
  const bool qc = modelhasqcons(model) != 0;
  const bool nlbarnc2 = method == 7 && env->par[P_NonConvex].i == 2;
  // Presolve runs when it is enabled and no basic solution is asked for. Quadratic constraints and
  // piecewise-linear terms require it even with Presolve 0, except quadratic constraints under
  // Method 7 with NonConvex 2.
  const bool wanted = (method == 2 || method == 6 || method == 7) &&
                      ((env->par[P_Presolve].i != 0 && !barxoverfollows(model) &&
                        env->par[P_SolutionTarget].i < 1) ||
                       (qc && !nlbarnc2) || haspwl(d));
  if (!wanted || onstack(stack, ROUTE_LPPRESOLVED)) {
    // Leftovers of an earlier solve are removed, since later routes take an existing presolved
    // model as the current one.
    pretransfree(env, &model->pretrans);
    mdlfree(&model->presolved);
    return 0;
  }
  parsaver kept(env);
  // Read before the internal value is set below, because the fallback at the end depends on what
  // the level was given.
  const int keptnonconvex = env->par[P_NonConvex].i;
  kept.save(P_Presolve);
  kept.save(P_NonConvex);
  kept.setint(P_Crossover, 0);
  sclunscalemodel(model, 0);
  int status = 0;
  int rc = prelp(model, limits, &status, 0);
  kept.setint(P_NonConvex, -2);
  if (rc == 0) {
    // The presolve may have run despite Presolve 0 because the model needed it. For Method 7 its
    // result is dropped, and the level goes on with the unpresolved model.
    if (method == 7 && env->par[P_Presolve].i == 0) {
      pretransfree(env, &model->pretrans);
      mdlfree(&model->presolved);
      return 0;
    }
    logmsg(env, "Presolve time: %.2fs\n", elapsed(limits));
    // A nonzero answer means that presolve decided the model or hit a limit. The status is already
    // stored, and only an emptied optimal model still needs its solution.
    if (optresultmsg(model, status, limits)) {
      *done = 1;
      return emptiedsolution(model, status, limits);
    }
    if (model->presolved == nullptr) return 0;
    rc = optcrushlpstart(model);
    if (rc != 0) return rc;
    kept.setint(P_Presolve, 0);
    // The presolved model can have an environment of its own, so presolve is switched off there as
    // well as in this level's environment.
    parsetinternalint(model->presolved->env, P_Presolve, 0);
    optroutestack next = pushed(stack, ROUTE_LPPRESOLVED);
    int32_t subdone = 0;
    rc = optpresolvesolve(model->presolved, settings, &next, &subdone, work, limits);
    if (rc == 0) rc = preuncrushlp(model, 0, limits);
    // The mapped point of an unfinished interior solve carries the objective at that point.
    if (rc == 0) barpointobjective(model);
    if (rc == 0) *done = 1;
    return rc;
  }
  // These two errors mean that the quadratic part is not convex. With OptimalityTarget 1 and
  // NonConvex 2 the level continues as a local NLP: 0 is returned with done unset. In other cases
  // the error goes to the caller.
  if ((rc == ZLV_ERROR_Q_NOT_PSD || rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT) &&
      env->par[P_OptimalityTarget].i == 1 && keptnonconvex == 2) {
    if (method != -1 && method != 7) {
      logmsg(env, "Continuous model is non-convex -- solving with NL barrier\n");
    }
    model->data->solveasmip = 1;
    // The NL barrier takes over this level with the internal NonConvex value.
    env->par[P_Method].i = 7;
    return 0;
  }
  return rc;
}

// A level's local NLP solve through the NL-presolved model.
int localnlplevel(ZLVmodel *model, const optsettings *settings, optroutestack *stack, int32_t *done,
                  double *work, workctr *limits, parsaver &level) {
  ZLVenv *env = model->env;
  // With presolve turned off by the user, reductions based on dual arguments are turned off too.
  if (env->par[P_Presolve].i == 0) level.setint(P_DualReductions, 0);
  level.setint(P_ZELV_PAR_PRESYMMPASSES, 0);
  stopwatch watch;
  swinit(&watch, limits->starttime >= 0);
  swstart(&watch, &limits->work, limits->starttime >= 0);
  int rc = mdlnewmipinfo(model);
  if (rc != 0) return rc;
  int status = 0;
  // An existing presolved model is used as it is. Otherwise presolve runs with the settings
  // recorded before the solve, not with the values this level has changed, so those are saved
  // first.
  if (model->presolved == nullptr) {
    parsaver levelview(env);
    rc = savesettings(levelview);
    if (rc == 0) {
      optparamsrestore(env, settings);
      rc = prepresolvec(model, 1, nullptr, limits, &status);
    }
  }
  swstopat(&watch, &limits->work);
  if (rc != 0) return rc;
  logmsg(env, "Presolve time: %.2fs\n", watch.seconds);
  ZLVmodel *presolved = model->presolved;
  mdlmipinfo *mip = model->mipinfo;
  if (optresultmsg(model, status, limits)) {
    *done = 1;
  } else if (presolved != nullptr) {
    // The start is mapped before Method and Presolve are changed for the nested solve.
    rc = optcrushnlpstart(model, limits);
    if (rc != 0) return rc;
    level.setint(P_Presolve, 0);
    level.setint(P_Method, 7);
    parsetinternalint(presolved->env, P_Presolve, 0);
    parsetinternalint(presolved->env, P_Method, 7);
    optroutestack next = pushed(stack, ROUTE_NLPRESOLVED);
    if (modelhasnonlin(presolved)) {
      // Unless NonConvex is 2, the NL barrier needs the presolved model prepared with its bounds.
      // With 2 the model inherits the solveasmip mark instead and must not be dualized.
      if (env->par[P_NonConvex].i != 2) {
        rc = nlbarprepare(presolved, presolved->data->lb, presolved->data->ub, limits);
        if (rc != 0) return rc;
      } else {
        presolved->data->solveasmip = model->data->solveasmip;
        parsetinternalint(presolved->env, P_PreDual, 0);
      }
    }
    int32_t subdone = 0;
    rc = optpresolvesolve(presolved, settings, &next, &subdone, work, limits);
    // The nested level leaves its answer in the solution record. Moving it to a MIP result record
    // lets the fields below be read in one place.
    if (rc == 0) rc = mdlsoltomipinfo(presolved);
    if (rc != 0) return rc;
    const mdlmipinfo *pmip = presolved->mipinfo;
    mip->status = pmip->status;
    mip->objval = pmip->objval;
    mip->objbound = pmip->objbound;
    mip->nlbaritercount = pmip->nlbaritercount;
    mip->solcount = pmip->solcount;
    model->status = pmip->status;
    *done = 1;
  }
  // The solution, mapped back through the transform.
  const int32_t n = model->data->numvars;
  const double *px =
      presolved != nullptr && presolved->mipinfo != nullptr ? presolved->mipinfo->x : nullptr;
  if (px != nullptr || mip->status == 0 || mip->status == ZLV_OPTIMAL ||
      mip->status == ZLV_LOCALLY_OPTIMAL) {
    double *x = newvector(env, n);
    if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    rc = preuncrushx(env, model->pretrans, px, x, n);
    if (rc != 0) {
      envfree(env, x);
      return rc;
    }
    envfree(env, mip->x);
    mip->x = x;
    if (mip->status == 0) mip->status = ZLV_OPTIMAL;
  }
  if (*done && mip->x != nullptr) {
    double value = 0.0;
    // The objective is computed again from the mapped point on this level's model, so it does not
    // rely on the value found in presolved space.
    rc = statobjvalacc(model, mip->x, &value);
    if (rc != 0) return rc;
    const double cutoff = env->par[P_Cutoff].d;
    if (value >= cutoff) {
      mip->status = ZLV_CUTOFF;
      mip->objval = mip->objbound = mip->objboundc = cutoff;
      envfree(env, mip->x);
      mip->x = nullptr;
    } else {
      // The computed value is in minimization form: a maximization with value -12 is stored as 12.
      mip->objval = value * (model->data->objsense < 0 ? -1.0 : 1.0);
    }
  }
  return optnlfinish(model);
}

// Tries the routes in a fixed order: dual form, LP presolve, local NLP, symmetry reduction and
// last the direct solve. Each is skipped once done is set. The transforming routes call
// optpresolvesolve again on a smaller or different model.
int levelbody(ZLVmodel *model, const optsettings *settings, optroutestack *stack, int32_t *done,
              double *work, workctr *limits, parsaver &level) {
  ZLVenv *env = model->env;
  if (mdlensurelpinfo(model) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  // Each level starts with empty records, so results of an earlier solve cannot mix with the new
  // ones.
  mdlfreemipinfo(model);
  mdlfreelpwork(&model->lpwork);
  int rc = newsolution(model);
  if (rc != 0) return rc;
  *done = 0;
  bool handled = false;
  rc = dualform(model, settings, stack, done, work, limits, &handled);
  if (rc != 0 || handled) return rc;
  const bool localnlp = nluselocalnlp(model) != 0;
  if (!localnlp) {
    rc = lppresolve(model, settings, stack, done, work, limits);
    if (rc != 0 || *done) return rc;
  }
  // Asked again rather than taken from localnlp, because lppresolve may just have turned a
  // non-convex model into a local NLP.
  if (nluselocalnlp(model) && !onstack(stack, ROUTE_NLPRESOLVED)) {
    rc = localnlplevel(model, settings, stack, done, work, limits, level);
    if (rc != 0) return rc;
  }
  if (!*done) {
    rc = optsymlpsolve(model, settings, stack, done, work, limits);
    if (rc != 0) return rc;
  }
  if (!*done) {
    const int method = env->par[P_Method].i;
    // The outer approximation takes precedence over the method, but only for a model with cones.
    if (env->par[P_ZELV_PAR_SOCPOUTER].i != 0 && model->data->numcones > 0) {
      rc = optroutecall(ROUTE_OUTERAPPROX, model, limits);
    } else if (method == 7) {
      rc = optroutecall(ROUTE_NLBARRIER, model, limits);
    } else if (method == 6) {
      rc = optroutecall(ROUTE_PDHGPREPARED, model, limits);
    } else if (method == 2) {
      rc = optroutecall(ROUTE_BARPREPARED, model, limits);
    }
    if (rc != 0) return rc;
    *done = 1;
    // markfinal is skipped for a model that was a local NLP from the start of the level.
    if (!localnlp) markfinal(model);
  }
  return 0;
}

}  // namespace

const char *optmethodword(int method) {
  switch (method) {
    case 2:
      return "Barrier";
    case 6:
      return "PDHG";
    case 7:
      return "NL barrier";
    default:
      return "Zelvon";
  }
}

// The fields here, the list SETTINGS and the writes in optparamsrestore cover the same twelve
// parameters. A new parameter has to go into all three; otherwise it would be restored without
// being saved, or saved without being restored.
void optsettingsfill(ZLVenv *env, optsettings *s) {
  s->symmetry = env->par[P_Symmetry].i;
  s->presolve = env->par[P_Presolve].i;
  s->dualreductions = env->par[P_DualReductions].i;
  s->method = env->par[P_Method].i;
  s->predual = env->par[P_PreDual].i;
  s->precrush = env->par[P_PreCrush].i;
  s->presymmpasses = env->par[P_ZELV_PAR_PRESYMMPASSES].i;
  s->qcpdual = env->par[P_QCPDual].i;
  s->crossover = env->par[P_Crossover].i;
  s->lpwarmstart = env->par[P_LPWarmStart].i;
  s->cutoff = env->par[P_Cutoff].d;
  s->nonconvex = env->par[P_NonConvex].i;
}

// Overwrites current values without keeping them, so callers run savesettings first.
void optparamsrestore(ZLVenv *env, const optsettings *s) {
  parsetinternalint(env, P_Symmetry, s->symmetry);
  parsetinternalint(env, P_Presolve, s->presolve);
  parsetinternalint(env, P_DualReductions, s->dualreductions);
  parsetinternalint(env, P_Method, s->method);
  parsetinternalint(env, P_PreDual, s->predual);
  parsetinternalint(env, P_PreCrush, s->precrush);
  parsetinternalint(env, P_ZELV_PAR_PRESYMMPASSES, s->presymmpasses);
  parsetinternalint(env, P_QCPDual, s->qcpdual);
  parsetinternalint(env, P_Crossover, s->crossover);
  parsetinternalint(env, P_LPWarmStart, s->lpwarmstart);
  parsetinternaldbl(env, P_Cutoff, s->cutoff);
  parsetinternalint(env, P_NonConvex, s->nonconvex);
}

int optcontsolve(ZLVmodel *model, int method, workctr *limits) {
  ZLVenv *env = model->env;
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  workphasepushalg(env, limits, 0, model->data, &savedkind, &savedfactor);
  optsettings settings;
  // Taken before any override, so the record holds the user's Method even when the method argument
  // selects another one.
  optsettingsfill(env, &settings);
  int rc;
  {
    parsaver saver(env);
    rc = savesettings(saver);
    // contbody changes SolutionTarget, which is not among the twelve recorded settings, so it is
    // saved separately.
    if (rc == 0) rc = saver.save(P_SolutionTarget);
    if (rc == 0 && method != -1) saver.setint(P_Method, method);
    if (rc == 0) rc = contbody(model, limits, saver, settings);
    // This failure is reported as a result: the status becomes Numeric and the call itself
    // succeeds.
    if (rc == OPT_NOSTABLEFACTOR) {
      storestatus(model, ZLV_NUMERIC);
      rc = 0;
    }
  }
  // Runs for success and failure alike, so the counter gets back the phase that was pushed at the
  // start.
  workphasepop(limits, &savedkind, &savedfactor);
  return rc;
}

int optpresolvesolve(ZLVmodel *model, const optsettings *settings, optroutestack *stack,
                     int32_t *done, double *work, workctr *limits) {
  ZLVenv *env = model->env;
  int rc;
  {
    parsaver level(env);
    // Read before it is set to 0: the duals are computed once the level's result is complete, not
    // inside its body.
    const int qcpdual = env->par[P_QCPDual].i;
    level.setint(P_QCPDual, 0);
    rc = levelbody(model, settings, stack, done, work, limits, level);
    level.restore(P_QCPDual);
    // QCP duals with the caller's settings in force.
    if (rc == 0 && qcpdual != 0 && (modelisqcp(model) || nluselocalnlp(model))) {
      parsaver levelview(env);
      rc = savesettings(levelview);
      if (rc == 0) {
        optparamsrestore(env, settings);
        rc = statqcpdual(model, limits);
      }
    }
    if (rc == 0) {
      // Crossover needs a point to start from, so it is skipped after infeasible or unbounded
      // results and after limits or interrupts. An optimal point is also left alone when
      // SolutionTarget is 1 or more.
      const int status = solutionstatus(model);
      const bool stopped = status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD ||
                           status == ZLV_UNBOUNDED || status == ZLV_TIME_LIMIT ||
                           status == ZLV_INTERRUPTED || status == ZLV_WORK_LIMIT ||
                           status == ZLV_MEM_LIMIT;
      if (!stopped && (status != ZLV_OPTIMAL || env->par[P_SolutionTarget].i < 1)) {
        // Simplex state with a status past Loaded shows that a simplex run has already finished on
        // this model, so crossover is not started.
        const bool simplexheld = model->lpwork != nullptr && status != ZLV_LOADED;
        if (!simplexheld && barxoverfollows(model)) {
          rc = optroutecall(ROUTE_CROSSOVER, model, limits);
        }
      }
    }
    if (*done) mdlfreewarmstart(model);
  }
  // The maximum is kept, not a sum, because the levels share one running counter. With 80 and then
  // 120 seen, 120 is reported.
  if (limits != nullptr && limits->work > *work) *work = limits->work;
  return rc;
}

// The return value directs the caller: 0 means that a presolved model is waiting to be solved, 1
// that the outcome is settled and stored.
int optresultmsg(ZLVmodel *model, int status, workctr *limits) {
  ZLVenv *env = model->env;
  const char *word = optmethodword(env->par[P_Method].i);
  const char *subject = env->rootlogmark != 0 ? "Root relaxation presolve" : "Presolve";
  const double t = elapsed(limits);
  const double w = workunits(limits);
  const char *zeroline = "%s solved model in 0 iterations and %.2f seconds (%.2f work units)\n";
  if (status == 0) {
    if (model->presolved != nullptr) {
      mippresolvedsummary(env, model->presolved);
      return 0;
    }
    const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
    logmsg(env, "%s: All rows and columns removed\n", subject);
    logmsg(env, "\n");
    logmsg(env, zeroline, word, t, w);
    // With no columns left, the objective is just the constant, in minimization form. It is
    // negated when dual data were presolved.
    double v = model->pretrans != nullptr ? model->pretrans->objcon : model->data->objcon;
    if (model->altdata != nullptr) {
      v = -v;
    } else if (model->pretrans != nullptr && model->data->numqnzs > 0) {
      // The constant holds no quadratic terms of the removed columns: the mapped point's value.
      preremovedobj(model, &v);
    }
    mdlsolution *sol = model->solution;
    if (v > env->par[P_Cutoff].d) {
      logmsg(env, "Objective cutoff exceeded\n");
      storestatus(model, ZLV_CUTOFF);
      if (sol != nullptr) sol->objval = sol->objbound = sense * v;
    } else {
      // For a maximization with constant -12 the shown and stored value is 12. A rootlogmark of -1
      // flips the printed number only.
      double shown = sense * v;
      if (env->rootlogmark == -1) shown = -shown;
      logmsg(env, "Optimal objective %.8e\n", shown);
      storestatus(model, ZLV_OPTIMAL);
      if (sol != nullptr) {
        sol->objval = sol->objbound = sense * v;
        sol->finalmark = 1;
      }
    }
    return 1;
  }
  if (status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT || status == ZLV_MEM_LIMIT) {
    storestatus(model, status);
    logmsg(env, "\n");
    logmsg(env, status == ZLV_TIME_LIMIT   ? "Time limit reached\n"
                : status == ZLV_WORK_LIMIT ? "Work limit reached\n"
                                           : "Memory limit reached\n");
    return 1;
  }
  // An interrupt is stored without any log line.
  if (status == ZLV_INTERRUPTED) {
    storestatus(model, status);
    return 1;
  }
  if (status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD || status == ZLV_UNBOUNDED) {
    if (model->solution != nullptr) model->solution->finalmark = 1;
    if (model->mipinfo != nullptr) model->mipinfo->finalmark = 1;
  }
  storestatus(model, status);
  logmsg(env, "\n");
  logmsg(env, zeroline, word, t, w);
  if (status == ZLV_INFEASIBLE) logmsg(env, "Model is infeasible\n");
  if (status == ZLV_INF_OR_UNBD) logmsg(env, "Model is infeasible or unbounded\n");
  if (status == ZLV_UNBOUNDED) logmsg(env, "Model is unbounded\n");
  return 1;
}

int optcrushlpstart(ZLVmodel *model) {
  // A start that is not complete on both sides, or a level without a presolved model, is no error;
  // the solve then simply starts without mapped vectors.
  if (!lphasbothstarts(model) || model->presolved == nullptr || model->pretrans == nullptr) {
    return 0;
  }
  ZLVenv *env = model->env;
  ZLVmodel *presolved = model->presolved;
  const int s = env->par[P_ZELV_PAR_SPXSTARTUSE].i;
  const int method = env->par[P_Method].i;
  const int32_t n = model->data->numvars;
  const double *starts = model->warmstart->starts;
  // The buffer is used for columns first and for rows afterwards, so it has the larger of the two
  // sizes.
  const int32_t size = std::max(presolved->data->numvars, presolved->data->numconstrs);
  double *values = newvector(env, size);
  if (values == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  // The crush writes the presolved model's own columns and rows; those that a conversion of
  // piecewise-linear terms appended after the build start at 0.
  if (s == 0 || method == 2 || method == 6 || method == 7 || (s > 0 && method == 0)) {
    std::fill(values, values + size, 0.0);
    rc = precrushpstart(env, model->pretrans, starts, values);
    if (rc == 0) rc = mdlsetpdstart(presolved, WARM_PSTART, 0, -1, nullptr, values);
  }
  if (rc == 0 && (s == 0 || method == 6 || (s > 0 && method == 1))) {
    std::fill(values, values + size, 0.0);
    // The dual part follows the primal part in one array: with 3 columns and 2 rows it is entries
    // 3 and 4.
    rc = precrushdstart(env, model->pretrans, starts + n, values);
    if (rc == 0) rc = mdlsetpdstart(presolved, WARM_DSTART, 0, -1, nullptr, values);
  }
  envfree(env, values);
  if (rc == 0 && presolved->warmstart != nullptr) {
    logmsg(env, "LP warm-start: crush start vectors\n");
    // The kind of start is handed on, so that mdlwarmstartmode judges the presolved model like the
    // original. The update then applies the queued vectors.
    presolved->warmstart->startstate = model->warmstart->startstate;
    rc = mdlupdate(presolved);
  }
  return rc;
}

int optcrushnlpstart(ZLVmodel *model, workctr *limits) {
  if (!nlstartfull(model) || model->presolved == nullptr) return 0;
  ZLVenv *env = model->env;
  ZLVmodel *presolved = model->presolved;
  double *values = newvector(env, presolved->data->numvars);
  if (values == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Only the primal point is carried over, so the buffer has one entry per presolved column.
  int rc = nlwarmstart(model, model->warmstart->starts, values, limits);
  if (rc == 0) rc = mdlsetpdstart(presolved, WARM_PSTART, 0, -1, nullptr, values);
  envfree(env, values);
  if (rc == 0 && presolved->warmstart != nullptr) {
    logmsg(env, "NLP warm-start: crush start vectors\n");
    presolved->warmstart->startstate = model->warmstart->startstate;
    rc = mdlupdate(presolved);
  }
  return rc;
}

int optsymlpsolve(ZLVmodel *model, const optsettings *settings, optroutestack *stack, int32_t *done,
                  double *work, workctr *limits) {
  ZLVenv *env = model->env;
  parsaver kept(env);
  kept.save(P_Symmetry);
  kept.save(P_ZELV_PAR_PRESYMMPASSES);
  const int presymm = env->par[P_ZELV_PAR_PRESYMMPASSES].i;
  const bool wanted = env->par[P_Symmetry].i != 0 || presymm > 0;
  const bool qobjgeneral = modelhasqobj(model) && !plainlp(model);
  // The last test keeps the reduced model from being reduced again when its own solve passes
  // through this route.
  if (!wanted || qobjgeneral || modelisqcp(model) || onstack(stack, ROUTE_SYMREDUCED)) return 0;
  sclunscalemodel(model, 0);
  int status = 0;
  int orbits = 0;
  int rc = lpsymredbuild(model, limits, &status, &orbits);
  if (rc != 0) return rc;
  if (status == ZLV_TIME_LIMIT || status == ZLV_INTERRUPTED || status == ZLV_WORK_LIMIT ||
      status == ZLV_MEM_LIMIT) {
    storestatus(model, status);
    return 0;
  }
  // These routes end without a basis step: a reduced LP that is not the model's own (orbits
  // with different data, or columns that failed the exact check) would be taken unchecked.
  if (orbits == 0 || lpsymrednonuniform(model)) {
    lpsymredfree(model);
    return 0;
  }
  optroutestack next = pushed(stack, ROUTE_SYMREDUCED);
  if (presymm > 0) kept.setint(P_ZELV_PAR_PRESYMMPASSES, 0);
  // The enclosing level may have switched Presolve and PreDual off. The reduced LP is a new model,
  // so it gets the recorded values back.
  kept.setint(P_Presolve, settings->presolve);
  kept.setint(P_PreDual, settings->predual);
  rc = lpsymredcrushstart(model);
  if (rc != 0) return rc;
  ZLVmodel *reduced = model->symmodel;
  int32_t subdone = 0;
  rc = optpresolvesolve(reduced, settings, &next, &subdone, work, limits);
  if (rc != 0) return rc;
  const mdlsolution *rsol = reduced->solution;
  // When the reduced solve gives no point, for example on an infeasible model, there is nothing to
  // expand over the orbits. Only status, counts and objective are copied.
  if (rsol == nullptr || rsol->x != nullptr) {
    rc = lpsymredmapback(model, limits);
  } else {
    mdlsolution *sol = model->solution;
    sol->status = rsol->status;
    sol->itercount = rsol->itercount;
    sol->objval = rsol->objval;
    sol->objbound = rsol->objbound;
    sol->finalmark = rsol->finalmark;
    sol->kind = 2;
    model->status = rsol->status;
    attrbindcontres(model);
  }
  *done = 1;
  return rc;
}

int optnlfinish(ZLVmodel *model) {
  ZLVenv *env = model->env;
  if (model->solution == nullptr) {
    model->solution = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
    if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlsolution *sol = model->solution;
  // Cleared before the new point is attached, since the clearing would free it.
  mdlclearsolution(env, sol);
  sol->kind = 7;
  mdlmipinfo *mip = model->mipinfo;
  if (mip != nullptr) {
    sol->status = mip->status;
    sol->itercount = mip->nlbaritercount;
    sol->finalmark = mip->finalmark;
    sol->objval = mip->objval;
    sol->objbound = mip->objbound;
    // The point moves over to the solution record. The MIP pointer has to be NULL before
    // mdlfreemipinfo below, which would otherwise free the point.
    sol->x = mip->x;
    mip->x = nullptr;
  }
  const mdldata &d = *model->data;
  if (sol->x != nullptr) {
    // One array holds the slacks of the linear, quadratic, bilinear and nonlinear constraints, in
    // this order. With 3, 2, 1 and 4 of them the blocks start at 0, 3, 5 and 6.
    const int32_t total = d.numconstrs + d.numqconstrs + d.numbilinear + nlnumconstrs(model);
    if (total > 0) {
      double *slack = newvector(env, total);
      if (slack == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      int rc = statrowslack(model, sol->x, slack, 1);
      if (rc == 0) rc = statqcslack(model, sol->x, slack + d.numconstrs);
      if (rc == 0) rc = statbilslack(model, sol->x, slack + d.numconstrs + d.numqconstrs);
      if (rc == 0) {
        rc = nlconresid(model, sol->x, slack + d.numconstrs + d.numqconstrs + d.numbilinear);
      }
      if (rc != 0) {
        envfree(env, slack);
        return rc;
      }
      sol->slack = slack;
    }
  }
  // Releasing the MIP record clears the attribute bindings, so the continuous results are bound
  // after it.
  mdlfreemipinfo(model);
  attrbindcontres(model);
  return 0;
}

}  // namespace zelvon
