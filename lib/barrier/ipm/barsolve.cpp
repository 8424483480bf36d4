// The barrier's optimize entry with its own presolve chain (or the continuous-model driver), the
// run on a prepared model, and the crossover hand-off after an interior solve.
#include "barrier/barsolve.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/ipm/ipm.h"
#include "env/attrs/attrresults.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "lp/crossover/crossover.h"
#include "lp/driver/lpsolve.h"
#include "lp/driver/lpdual.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/scaling.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "presolve/presolve.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

double barseconds(const workctr *c) {
  return c != nullptr && c->starttime >= 0 ? walltime() - c->starttime : 0.0;
}

double barworkunits(const workctr *c) { return c != nullptr ? c->work * 1e-9 : 0.0; }

void barzerolog(ZLVenv *env, const char *method, int status, const workctr *c) {
  if (status == ZLV_OPTIMAL) {
    logmsg(env, "%s solved model in 0 iterations and %.2f seconds (%.2f work units)\n", method,
           barseconds(c), barworkunits(c));
  } else {
    logmsg(env, "%s performed 0 iterations in %.2f seconds (%.2f work units)\n", method,
           barseconds(c), barworkunits(c));
  }
}

void barstatusline(ZLVenv *env, int status, double objective) {
  switch (status) {
    case ZLV_OPTIMAL:
      logmsg(env, "Optimal objective %.8e\n", objective);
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
    default:
      break;
  }
}

namespace {

bool haspwl(const mdldata *d) { return d->numpwlobjvars > 0; }


// The barrier chain of its own: presolve (the identity so far on this route), the solve, the
// mapping back and crossover.
int ownchain(ZLVmodel *model, workctr *work, parsaver &saver, barwork **wout) {
  ZLVenv *env = model->env;
  int rc = mdlensurelpinfo(model);
  if (rc != 0) return rc;
  mdlsolution *sol = model->solution;
  if (sol != nullptr && model->status == sol->status && model->status >= ZLV_OPTIMAL &&
      model->status <= ZLV_UNBOUNDED) {
    sol->itercount = 0;
    model->lpinfo->itercount = 0;
    model->lpinfo->baritercount = 0;
    barzerolog(env, "Barrier", model->status, work);
    barstatusline(env, model->status, sol->objval);
    return 0;
  }
  const mdldata *d = model->data;
  // An empty LP goes to the simplex; cones keep a model without rows for the barrier.
  if (!modelisqp(model) && !modelisqcp(model) && d->numcones == 0 &&
      (d->numconstrs == 0 || d->numvars == 0)) {
    parsaver method(env);
    method.setint(P_Method, 1);
    return lpsolve(model, work);
  }
  mdlfreesolution(model);
  mdlfreemipinfo(model);
  mdlfreelpwork(&model->lpwork);
  model->solution = static_cast<mdlsolution *>(envcalloc(env, 1, sizeof(mdlsolution)));
  if (model->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdlclearsolution(env, model->solution);
  const bool lpxover =
      lpqobjkind(model) == 0 && !modelhasqcons(model) && env->par[P_Crossover].i != 0;
  if (!lpxover) saver.setint(P_Crossover, 0);
  const bool presolve =
      (!lpxover && env->par[P_Presolve].i != 0 && env->par[P_SolutionTarget].i <= 0) ||
      modelhasqcons(model) || haspwl(d);
  const bool cones = d->numcones > 0 && env->par[P_ZELV_PAR_SOCPOUTER].i != 0;
  if (!presolve) {
    if (env->par[P_Presolve].i == 0 && model->presolved != nullptr) {
      mdlfree(&model->presolved);
      pretransfree(env, &model->pretrans);
    }
    rc = cones ? oasolve(model, work) : barmainloop(model, wout, work);
    if (rc != 0) return rc;
    const int s = model->status;
    const bool stop = s == ZLV_INFEASIBLE || s == ZLV_INF_OR_UNBD || s == ZLV_UNBOUNDED ||
                      s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT ||
                      s == ZLV_MEM_LIMIT;
    if (!stop && lpxover && (s != ZLV_OPTIMAL || env->par[P_SolutionTarget].i <= 0)) {
      rc = barrunxover(model, work);
    }
    if (rc == 0) barpointobjective(model);
    mdlfreewarmstart(model);
    return rc;
  }
  const char *label = env->rootlogmark != 0 ? "Root relaxation presolve" : "Presolve";
  sclunscalemodel(model, SCL_UNSCALEFULL);
  int status = 0;
  rc = prelp(model, work, &status, 0);
  if (rc != 0) return rc;
  logmsg(env, "%s time: %.2fs\n", label, barseconds(work));
  if (status == ZLV_TIME_LIMIT || status == ZLV_WORK_LIMIT || status == ZLV_MEM_LIMIT ||
      status == ZLV_INTERRUPTED) {
    model->status = status;
    if (status != ZLV_INTERRUPTED) {
      logmsg(env, "\n");
      logmsg(env, status == ZLV_TIME_LIMIT   ? "Time limit reached\n"
                  : status == ZLV_WORK_LIMIT ? "Work limit reached\n"
                                             : "Memory limit reached\n");
    }
    return 0;
  }
  if (status != 0) {
    model->status = status;
    logmsg(env, "\n");
    barzerolog(env, "Barrier", ZLV_OPTIMAL, work);
    barstatusline(env, status, 0);
    return 0;
  }
  if (model->presolved == nullptr) {
    logmsg(env, "%s: All rows and columns removed\n", label);
    logmsg(env, "\n");
    barzerolog(env, "Barrier", ZLV_OPTIMAL, work);
    double v = model->pretrans != nullptr ? model->pretrans->objcon : 0.0;
    if (model->pretrans != nullptr && model->data->numqnzs > 0) {
      // The constant holds no quadratic terms of the removed columns: the mapped point's value.
      preremovedobj(model, &v);
    }
    const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
    if (v > env->par[P_Cutoff].d) {
      logmsg(env, "Objective cutoff exceeded\n");
      model->status = ZLV_CUTOFF;
      model->solution->objval = model->solution->objbound = v * sense;
      return 0;
    }
    logmsg(env, "Optimal objective %.8e\n", env->rootlogmark == -1 ? -v * sense : v * sense);
  } else {
    const mdldata *p = model->presolved->data;
    logmsg(env, "%sd: %d rows, %d columns, %lu nonzeros\n", label, p->numconstrs, p->numvars,
           static_cast<unsigned long>(p->numnzs));
    if (p->numqnzs > 0 && p->state != 7) {
      logmsg(env, "%sd model has %d quadratic objective terms\n", label, p->numqnzs);
    }
    if (p->numcones >= 2) {
      logmsg(env, "%sd model has %d second-order cone constraints\n", label, p->numcones);
    } else if (p->numcones == 1) {
      logmsg(env, "%sd model has 1 second-order cone constraint\n", label);
    }
    rc = (p->numcones > 0 && env->par[P_ZELV_PAR_SOCPOUTER].i != 0)
             ? oasolve(model->presolved, work)
             : barmainloop(model->presolved, wout, work);
    if (rc != 0) return rc;
  }
  rc = preuncrushlp(model, 0, work);
  // A quadratically constrained model whose solve ran away without an answer may be
  // unbounded along a path that no ray test sees.
  if (rc == 0) rc = barqcpunbounded(model, work);
  if (rc == 0) barpointobjective(model);
  mdlfreewarmstart(model);
  return rc;
}

}  // namespace

void barpointobjective(ZLVmodel *model) {
  mdlsolution *sol = model->solution;
  const int s = model->status;
  const bool unfinished = s == ZLV_ITERATION_LIMIT || s == ZLV_TIME_LIMIT ||
                          s == ZLV_INTERRUPTED || s == ZLV_NUMERIC || s == ZLV_SUBOPTIMAL ||
                          s == ZLV_WORK_LIMIT || s == ZLV_MEM_LIMIT;
  if (!unfinished || sol == nullptr || sol->x == nullptr || modelhasnlobj(model) != 0) return;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  sol->objval = sense * statobjval(model, sol->x);
  if (model->lpinfo != nullptr) model->lpinfo->objval = sol->objval;
}

// Concurrent LP runs give the barrier a job: crossover turns its answer into a basis.
int barsolvebuilt() { return 1; }

int barsolve(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  parsaver saver(env);
  int rc = saver.save(P_Crossover);
  if (rc == 0) rc = saver.save(P_Cutoff);
  if (rc != 0) return rc;
  int32_t savedkind = 0;
  double savedfactor = 0;
  workphasepushalg(env, work, 0, model->data, &savedkind, &savedfactor);
  barwork *w = nullptr;
  if (env->par[P_ZELV_PAR_CONTOPT].i > 0) {
    rc = optcontsolve(model, 2, work);
  } else {
    rc = ownchain(model, work, saver, &w);
  }
  if (w != nullptr && work != nullptr && w->workfcst > work->work) {
    work->work += (w->workfcst - work->work) * work->rate;
  }
  if (model->lpinfo != nullptr && model->solution != nullptr) {
    model->lpinfo->itercount = model->solution->itercount;
  }
  barworkfree(env, w);
  saver.restore();
  workphasepop(work, &savedkind, &savedfactor);
  return rc;
}

int barrunprepared(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  parsaver saver(env);
  int rc = saver.setint(P_ZELV_PAR_PRESYMMPASSES, 0);
  if (rc == 0) rc = saver.setint(P_QCPDual, 0);
  if (rc != 0) return rc;
  barwork *w = nullptr;
  rc = barmainloop(model, &w, work);
  if (rc == 0) barpointobjective(model);
  if (model->lpinfo != nullptr && model->solution != nullptr) {
    model->lpinfo->itercount = model->solution->itercount;
  }
  if (w != nullptr && work != nullptr && w->workfcst > work->work) {
    work->work += (w->workfcst - work->work) * work->rate;
  }
  barworkfree(env, w);
  return rc;
}

int barxoverfollows(ZLVmodel *model) {
  // Second-order cones of the model data count as the quadratic constraints they stand for.
  if (lpqobjkind(model) != 0 || modelhasqcons(model) || model->data->numcones > 0) return 0;
  return model->env->par[P_Crossover].i != 0 ? 1 : 0;
}

int barrunxover(ZLVmodel *model, workctr *work) {
  ZLVenv *env = model->env;
  const int s0 = model->status;
  int rc = barxoverbasis(model, work);
  if (rc != 0) return rc;
  // The start vectors of the LP result record: primal values then slacks, reduced costs then
  // duals.
  mdlsolution *sol = model->solution;
  mdllpinfo *lp = model->lpinfo;
  if (lp != nullptr && sol != nullptr && sol->x != nullptr) {
    const int32_t n = model->data->numvars;
    const int32_t m = model->data->numconstrs;
    const int64_t len = std::max<int64_t>(static_cast<int64_t>(m) + n, 1);
    auto *pstart = static_cast<double *>(envcalloc(env, len, sizeof(double)));
    auto *dstart = static_cast<double *>(envcalloc(env, len, sizeof(double)));
    if (pstart == nullptr || dstart == nullptr) {
      envfree(env, pstart);
      envfree(env, dstart);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::memcpy(pstart, sol->x, sizeof(double) * n);
    if (sol->slack != nullptr) std::memcpy(pstart + n, sol->slack, sizeof(double) * m);
    if (sol->rc != nullptr) std::memcpy(dstart, sol->rc, sizeof(double) * n);
    if (sol->pi != nullptr) std::memcpy(dstart + n, sol->pi, sizeof(double) * m);
    envfree(env, lp->cache1);
    envfree(env, lp->cache2);
    lp->cache1 = pstart;
    lp->cache2 = dstart;
    lp->barstatus = sol->status;
  }
  rc = xostart(model, threadcount(env), work);
  if (rc == ZLV_ERROR_NOT_SUPPORTED) {
    // Crossover is not built yet: the interior solution stands as the result.
    errorclear(env);
    model->status = s0;
    logmsg(env, "Crossover not available: the interior solution is the result\n");
    return 0;
  }
  if (model->status != s0 && model->status != -1006) {
    const char *from = nullptr, *to = nullptr;
    statusname(s0, &from);
    statusname(model->status, &to);
    logmsg(env, "Crossover changed status from %s to %s\n", from, to);
  }
  return rc;
}

int barsolcopy(ZLVmodel *model, mdlsolution **copyP) {
  *copyP = nullptr;
  const mdlsolution *from = model->solution;
  if (from == nullptr) return 0;
  ZLVenv *env = model->env;
  auto *to = static_cast<mdlsolution *>(envmalloc(env, sizeof(mdlsolution)));
  if (to == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *to = *from;
  to->x = to->slack = to->pi = to->rc = to->qcslack = to->nlslack = to->extra = nullptr;
  to->qcpi = nullptr;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  auto copy = [&](const double *src, double **dst, int32_t len) {
    if (src == nullptr || len <= 0) return true;
    *dst = baralloc<double>(env, len);
    if (*dst == nullptr) return false;
    std::memcpy(*dst, src, static_cast<size_t>(len) * sizeof(double));
    return true;
  };
  if (!copy(from->x, &to->x, n) || !copy(from->rc, &to->rc, n) ||
      !copy(from->slack, &to->slack, m) || !copy(from->pi, &to->pi, m)) {
    mdlclearsolution(env, to);
    envfree(env, to);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *copyP = to;
  return 0;
}

int barpredualauto(ZLVmodel *model, int *predualP) {
  *predualP = model->data != nullptr ? barpredualchoice(model->data) : 0;
  return 0;
}

namespace {

// A new model (status loaded, its own environment copy) over the given dual model data. The
// builders read the model data unscaled.
int dualmodel(ZLVmodel *model, mdldata *data, ZLVmodel **dualP) {
  *dualP = nullptr;
  if (data == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  ZLVenv *env = model->env;
  ZLVmodel *dual = mdlcreate(env, 1, 1);
  if (dual == nullptr) {
    mdlfreedata(env, &data);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  dual->data = data;
  dual->status = ZLV_LOADED;
  *dualP = dual;
  return 0;
}

}  // namespace

int barsocpdual(ZLVmodel *model, ZLVmodel **dualP) {
  ZLVenv *env = model->env;
  sclunscalemodel(model, SCL_UNSCALEFULL);
  return dualmodel(model, lpsocpdualdata(env, model->data, env->par[P_ZELV_PAR_INFBOUND].d),
                   dualP);
}

int barqpdual(ZLVmodel *model, ZLVmodel **dualP) {
  ZLVenv *env = model->env;
  sclunscalemodel(model, SCL_UNSCALEFULL);
  return dualmodel(model, lpqpdualdata(env, model->data, env->par[P_ZELV_PAR_INFBOUND].d),
                   dualP);
}

// The cone dual carries no quadratic terms, so only a cone model with a linear objective and
// no quadratic constraints is dualized; any other is solved as it stands.
int bardualconemodel(ZLVmodel *model, ZLVmodel **dualP) {
  *dualP = nullptr;
  const mdldata *d = model->data;
  if (d->numcones <= 0 || d->numqnzs > 0 || d->numqconstrs > 0) return 0;
  return barsocpdual(model, dualP);
}

int barconedualmap(ZLVmodel *dual, ZLVmodel *model) {
  mdlsolution *ds = dual->solution;
  if (ds != nullptr && ds->x != nullptr) {
    // The dual's columns as built: one per cone member, one per row of the model (its dual in
    // the model's stored orientation), one per finite upper bound (the bound's multiplier, which
    // lowers the reduced cost). The map-back reads the rows first, then the upper bounds, then
    // the cone members, adds the upper-bound entries to the reduced costs, and turns '>' rows
    // and negated columns twice (which leaves them as stored), so those enter here turned once.
    const mdldata *d = model->data;
    const int32_t n = d->numvars;
    const int32_t m = d->numconstrs;
    const int32_t N = d->numcones > 0 ? d->conebeg[d->numcones] : 0;
    const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
    int32_t K = 0;
    for (int32_t k = 0; k < n; ++k) K += d->ub[k] < inf ? 1 : 0;
    if (dual->data->numvars != N + m + K || dual->data->numconstrs != n) {
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    try {
      std::vector<double> x(static_cast<size_t>(N + m + K)), rc(static_cast<size_t>(N + m + K));
      for (int32_t i = 0; i < m; ++i) {
        const double turn = d->sense[i] == '>' ? -1.0 : 1.0;
        x[i] = turn * ds->x[N + i];
        rc[i] = d->sense[i] != '=' && ds->rc != nullptr ? turn * ds->rc[N + i] : 0.0;
      }
      for (int32_t u = 0; u < K; ++u) x[m + u] = -ds->x[N + m + u];
      for (int32_t t = 0; t < N; ++t) x[m + K + t] = ds->x[t];
      std::copy(x.begin(), x.end(), ds->x);
      if (ds->rc != nullptr) std::copy(rc.begin(), rc.end(), ds->rc);
      for (int32_t k = 0; k < n; ++k) {
        if (!mdlcolnegated(d, k)) continue;
        // value = row dual + lower bound and the reduced cost, both turned.
        if (ds->pi != nullptr) {
          ds->pi[k] = -ds->pi[k] - (d->lb[k] > -inf ? 2 * d->lb[k] : 0.0);
        }
        if (ds->slack != nullptr) ds->slack[k] = -ds->slack[k];
      }
    } catch (const std::bad_alloc &) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  return predualsolmap2(dual, model);
}

int bardualqpmodel(ZLVmodel *model, ZLVmodel **dualP) { return barqpdual(model, dualP); }

}  // namespace zelvon
