// Multi-scenario optimize. All scenarios are solved in one branch-and-cut tree over the combined
// scenario model, whose search keeps one incumbent and one bound per scenario; every scenario
// keeps its own solution, objective value and bound for ScenNX, ScenNObjVal and ScenNObjBound,
// and the best scenario gives the model's solution. When the search cannot follow the
// scenarios (presolve merged their binaries), each scenario is solved as its own model.
#include <algorithm>
#include <cstring>

#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/derived/derived.h"
#include "features/multiobj/multiobj.h"
#include "features/multiobj/runresult.h"
#include "features/multiobj/scenresult.h"
#include "features/multiobj/scensearch.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solpool.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/stats/stats.h"
#include "nonlinear/nlbarsolve.h"
#include "nonlinear/expr/nlstore.h"
#include "presolve/transform/preuncrush.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

double attrof(ZLVmodel *m, const char *name, double fallback) {
  double v = fallback;
  if (ZLVgetdblattr(m, name, &v) != 0) v = fallback;
  return v;
}

bool stopstatus(int s) {
  return s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT || s == ZLV_MEM_LIMIT;
}

struct scenrun {
  ZLVmodel *model;
  workctr *limits;
  scenresults *res = nullptr;
  int32_t best = -1;
  int firststop = 0;  // first status that stopped the run
  int undecided = 0;  // first status other than optimal or infeasible
  bool allinfeasible = true;
  double iters = 0.0;
  double nodes = 0.0;
  double bound = 1e100;         // smallest scenario bound, minimisation form
  double *bestslack = nullptr;  // linear-row slacks of the best scenario's solution
  const ZLVmodel *combined = nullptr;  // the scenario model whose search gave the results
};

// Solves scenario k and records its results.
int solvescenario(scenrun &r, int32_t k) {
  ZLVmodel *model = r.model;
  const mdldata &d = *model->data;
  const double sense = d.objsense < 0 ? -1.0 : 1.0;
  ZLVmodel *sub = nullptr;
  int rc = dersinglescenario(model, k, &sub);
  if (rc != 0) return rc;
  rc = ZLVsetintparam(sub->env, "OutputFlag", 0);
  if (rc == 0) rc = envlinkrun(sub->env, model->env);
  if (rc == 0) rc = optsolve(sub, r.limits);
  if (rc != 0) {
    mdlfree(&sub);
    return rc;
  }
  const int s = sub->status;
  r.iters += attrof(sub, "IterCount", 0.0);
  r.nodes += attrof(sub, "NodeCount", 0.0);
  const int32_t n = d.numvars;
  double *x = static_cast<double *>(envmalloc(model->env, sizeof(double) * std::max(n, 1)));
  if (x == nullptr) {
    mdlfree(&sub);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int solcount = 0;
  if (ZLVgetintattr(sub, "SolCount", &solcount) != 0) solcount = 0;
  const bool found = solcount > 0 && (n == 0 || ZLVgetdblattrarray(sub, "X", 0, n, x) == 0);
  double objval = 1e100;
  if (found) {
    objval = sense * attrof(sub, "ObjVal", sense * 1e100);
    r.res->x[k] = x;
    r.res->objval[k] = objval;
  } else {
    envfree(model->env, x);
  }
  double bound = s == ZLV_INFEASIBLE ? 1e100 : -1e100;
  if (s == ZLV_OPTIMAL) bound = objval;
  if (modelismip(sub) != 0 && (s != ZLV_INFEASIBLE)) {
    const double b = attrof(sub, "ObjBound", 1e101);
    if (b != 1e101) bound = sense * b;
  }
  r.res->objbound[k] = bound;
  r.bound = std::min(r.bound, bound);
  if (found) {
    logmsg(model->env, "Scenario %d: status %d, objective %.10g\n", k, s, sense * objval);
  } else {
    logmsg(model->env, "Scenario %d: status %d, no solution\n", k, s);
  }
  if (found && (r.best < 0 || objval < r.res->objval[r.best])) {
    r.best = k;
    if (d.numconstrs > 0 && ZLVgetdblattrarray(sub, "Slack", 0, d.numconstrs, r.bestslack) != 0) {
      std::fill(r.bestslack, r.bestslack + d.numconstrs, 1e101);
    }
  }
  if (s != ZLV_INFEASIBLE) r.allinfeasible = false;
  if (s != ZLV_OPTIMAL && s != ZLV_INFEASIBLE && r.undecided == 0) r.undecided = s;
  if (stopstatus(s) && r.firststop == 0) r.firststop = s;
  mdlfree(&sub);
  return 0;
}

// The slacks of scenario k's rows at its solution: the model's slacks moved by the scenario's
// own right-hand sides.
int scenarioslacks(ZLVmodel *model, int32_t k, const double *x, double *slack) {
  const mdldata &d = *model->data;
  const int32_t m = d.numconstrs;
  if (m == 0) return 0;
  double *all = nullptr;
  int rc = runresultslacks(model, x, &all);
  if (rc != 0) return rc;
  std::copy(all, all + m, slack);
  envfree(model->env, all);
  if (d.scenrhs == nullptr || k >= d.scenrhs->nrows) return 0;
  int32_t count = 0;
  int32_t *idx = nullptr;
  double *val = nullptr;
  rc = dfltabgetrow(model->env, d.scenrhs, k, &count, &idx, &val);
  for (int32_t p = 0; rc == 0 && p < count; ++p) {
    if (val[p] == 1e101 || idx[p] < 0 || idx[p] >= m) continue;
    // The user's right-hand side: a '>' row is held negated.
    const double rhs = d.sense[idx[p]] == '>' ? -d.rhs[idx[p]] : d.rhs[idx[p]];
    slack[idx[p]] += val[p] - rhs;
  }
  return rc;
}

// Takes the per-scenario results of the combined model's search; 1 in *taken when the search
// followed the scenarios (otherwise nothing is recorded).
int treeresults(scenrun &r, ZLVmodel *combined, int *taken) {
  *taken = 0;
  ZLVmodel *model = r.model;
  ZLVenv *env = model->env;
  const ZLVmodel *pre = combined->presolved;
  mipsearch *s = pre != nullptr ? pre->search : nullptr;
  const scensearch *rec = scenrecof(s);
  if (rec == nullptr || rec->count != model->data->numscenarios) return 0;
  const int32_t n = model->data->numvars;
  const int32_t nc = combined->data->numvars;
  double *full = static_cast<double *>(envmalloc(env, sizeof(double) * std::max(nc, 1)));
  if (full == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int st = combined->status;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  int rc = 0;
  for (int32_t k = 0; rc == 0 && k < rec->count; ++k) {
    double bound = rec->closed[k] != 0 ? rec->bound[k] : scenbound(s, k);
    const double v = scenbestobj(rec, k);
    // A scenario closed within the gap keeps the bound it was closed with, which may lie below
    // its best point; the best point is no bound of a scenario the search did not prove.
    const bool provedbelow = rec->closed[k] != 0 && rec->bound[k] < v;
    if ((st == ZLV_OPTIMAL || st == ZLV_INFEASIBLE) && !provedbelow) bound = v;
    bound = std::min(bound, v);
    r.res->objbound[k] = bound;
    r.bound = std::min(r.bound, bound);
    if (scenbestx(rec, k) == nullptr) {
      logmsg(env, "Scenario %d: no solution\n", k);
      continue;
    }
    rc = preuncrushx(env, combined->pretrans, scenbestx(rec, k), full, nc);
    if (rc != 0) break;
    double *x = static_cast<double *>(envmalloc(env, sizeof(double) * std::max(n, 1)));
    if (x == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
      break;
    }
    std::copy(full, full + n, x);
    r.res->x[k] = x;
    r.res->objval[k] = v;
    logmsg(env, "Scenario %d: objective %.10g\n", k, sense * v);
    // Scenarios equal within round-off: the first one gives the model's solution.
    if (r.best < 0 || v < r.res->objval[r.best] - 1e-9 * (1.0 + std::fabs(v))) {
      r.best = k;
      rc = scenarioslacks(model, k, x, r.bestslack);
    }
  }
  envfree(env, full);
  if (rc != 0) return rc;
  r.iters = attrof(combined, "IterCount", 0.0);
  r.nodes = attrof(combined, "NodeCount", 0.0);
  if (st == ZLV_OPTIMAL || st == ZLV_INFEASIBLE) {
    r.allinfeasible = r.best < 0;
  } else {
    r.allinfeasible = false;
    if (stopstatus(st)) {
      r.firststop = st;
    } else {
      r.undecided = st;
    }
  }
  r.combined = combined;
  *taken = 1;
  return 0;
}

// Solves the combined scenario model in one tree. The search needs every scenario's points
// kept apart: reductions that keep only one optimum overall (dual reductions, symmetry,
// independent components) are off for it.
int solvetree(scenrun &r, int *taken) {
  *taken = 0;
  ZLVmodel *model = r.model;
  int rc = scenbuildmodel(model, &model->scenmodel, r.limits);
  if (rc != 0) return rc;
  ZLVmodel *combined = model->scenmodel;
  ZLVenv *ce = combined->env;
  ce->par[P_DualReductions].i = 0;
  ce->par[P_Symmetry].i = 0;
  ce->par[P_Disconnected].i = 0;
  rc = envlinkrun(ce, model->env);
  if (rc == 0) rc = optsolve(combined, r.limits);
  // A combined model the search cannot take (switched rows become indicator constraints) is
  // left for the scenario-by-scenario solves.
  if (rc == ZLV_ERROR_NOT_SUPPORTED) return 0;
  if (rc == 0) rc = treeresults(r, combined, taken);
  return rc;
}

// The scenario model's pool, every point cut to the model's columns with the objective value the
// scenario model gave it, becomes the model's pool (points of every scenario, best first).
int copypool(ZLVmodel *model, const ZLVmodel *combined) {
  const solpool *src = combined != nullptr && combined->mipinfo != nullptr ? combined->mipinfo->pool
                                                                          : nullptr;
  mdlmipinfo *mip = model->mipinfo;
  if (src == nullptr || src->count == 0 || mip == nullptr) return 0;
  ZLVenv *env = model->env;
  poolclear(model);
  auto *p = static_cast<solpool *>(envcalloc(env, 1, sizeof(solpool)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mip->pool = p;
  const int32_t count = src->count;
  const int32_t n = model->data->numvars;
  p->vectors = static_cast<double **>(envcalloc(env, count, sizeof(double *)));
  p->hashes = static_cast<double *>(envmalloc(env, sizeof(double) * count));
  p->objs = static_cast<double *>(envmalloc(env, sizeof(double) * count));
  if (p->vectors == nullptr || p->hashes == nullptr || p->objs == nullptr) {
    poolclear(model);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  p->cap = count;
  p->bestobj = src->bestobj;
  for (int32_t k = 0; k < count; ++k) {
    p->vectors[k] = static_cast<double *>(envmalloc(env, sizeof(double) * std::max(n, 1)));
    if (p->vectors[k] == nullptr) {
      poolclear(model);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::copy(src->vectors[k], src->vectors[k] + n, p->vectors[k]);
    p->objs[k] = src->objs[k];
    // A cut point's fingerprint is not that of its values: marked unknown.
    p->hashes[k] = 1e101;
    p->count = k + 1;
  }
  mip->solcount = p->count;
  return 0;
}

int finalstatus(const scenrun &r) {
  if (r.firststop != 0) return r.firststop;
  if (r.best >= 0) return r.undecided == 0 ? ZLV_OPTIMAL : r.undecided;
  if (r.allinfeasible) return ZLV_INFEASIBLE;
  return r.undecided;
}

int storeresults(scenrun &r) {
  ZLVmodel *model = r.model;
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  const double sense = d.objsense < 0 ? -1.0 : 1.0;
  mdlmipinfo *mip = nullptr;
  int rc = runresultnew(model, &mip);
  if (rc != 0) return rc;
  const int status = finalstatus(r);
  mip->status = status;
  mip->itercount = r.iters;
  mip->nodecount = r.nodes;
  mip->scenres = r.res;
  r.res = nullptr;
  const scenresults *res = mip->scenres;
  if (r.best >= 0) {
    const int32_t n = d.numvars;
    mip->x = static_cast<double *>(envmalloc(env, sizeof(double) * std::max(n, 1)));
    if (mip->x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::copy(res->x[r.best], res->x[r.best] + n, mip->x);
    // The linear rows' slacks are the best scenario's own, against its right-hand sides.
    rc = runresultslacks(model, mip->x, &mip->slack);
    if (rc != 0) return rc;
    std::copy(r.bestslack, r.bestslack + d.numconstrs, mip->slack);
    if (r.combined != nullptr) {
      rc = copypool(model, r.combined);
    } else {
      int added = 0;
      rc = pooladdsol(model, mip->x, &added);
    }
    if (rc != 0) return rc;
    mip->solcount = std::max(1, poolcount(model));
    mip->objval = sense * res->objval[r.best];
  }
  const double bound = std::min(r.bound, r.best >= 0 ? res->objval[r.best] : 1e100);
  mip->objbound = mip->objboundc = mip->poolobjbound = sense * bound;
  model->status = status;
  attrbindmipres(model);
  return 0;
}

}  // namespace

int scenoptimize(ZLVmodel *model, workctr *limits) {
  ZLVenv *env = model->env;
  if (mobjismulti(model) != 0) {
    logmsg(env, "Multi-scenario optimization with multi-objectives is not supported\n");
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1, "Multi-scenario with multi-objectives");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  const int32_t count = model->data->numscenarios;
  logmsg(env, "\n");
  logmsg(env, "Solving a multi-scenario model with %d scenarios...\n", count);
  logmsg(env, "\n");
  scenrun r{model, limits};
  const int32_t m = model->data->numconstrs;
  r.bestslack = static_cast<double *>(envmalloc(env, sizeof(double) * std::max(m, 1)));
  int rc = r.bestslack != nullptr ? scenresultsnew(env, count, model->data->numvars, &r.res)
                                  : ZLV_ERROR_OUT_OF_MEMORY;
  int taken = 0;
  if (rc == 0) rc = solvetree(r, &taken);
  if (rc == 0 && taken == 0) {
    logmsg(env, "Solving the scenarios one by one\n");
    mdlfree(&model->scenmodel);
  }
  for (int32_t k = 0; rc == 0 && taken == 0 && k < count; ++k) {
    rc = solvescenario(r, k);
    if (rc == 0 && r.firststop != 0) break;
  }
  if (rc == 0) rc = storeresults(r);
  scenresultsfree(env, &r.res);
  envfree(env, r.bestslack);
  return rc;
}

}  // namespace zelvon
