// MIP start processing: adjustment, completion of partial starts by a sub-MIP, checks and the
// way of the result into the solution pool.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipsetupstart.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/stats/stats.h"
#include "model/stats/statviolation.h"
#include "model/store/mdlnames.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/genconstr/gcviol.h"
#include "presolve/transform/precrush.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double UNDEF = 1e101;

using dvec = std::vector<double, envallocator<double>>;

void startlabel(char *buf, size_t size, int index, bool capital) {
  if (index == -2) {
    std::snprintf(buf, size, "MIP start from previous solve");
  } else if (index < 0) {
    std::snprintf(buf, size, "user MIP start");
  } else {
    std::snprintf(buf, size, "user MIP start %d", index);
  }
  if (capital) buf[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(buf[0])));
}

// Rounds integer values, moves semi-continuous values to 0 or into their range and, with
// dropcont, forgets continuous values. Returns whether any value is unspecified afterwards.
bool solstartadjust(double *x, const double *lb, const double *ub, const char *vtype, int32_t n,
                    bool dropcont) {
  bool unspecified = false;
  for (int32_t j = 0; j < n; ++j) {
    if (x[j] == UNDEF) {
      unspecified = true;
      continue;
    }
    const char t = vtype != nullptr ? vtype[j] : 'C';
    if (t == 'B' || t == 'I' || t == 'N') x[j] = std::floor(x[j] + 0.5);
    if (t == 'S' || t == 'N') {
      const double l = lb[j];
      const double u = ub[j];
      if (u - l < -1e-10) {
        x[j] = 0.0;
      } else if (l > 1e-10) {
        x[j] = x[j] < l / 2 ? 0.0 : std::max(x[j], l);
      } else if (u < -1e-10) {
        x[j] = x[j] > u / 2 ? 0.0 : std::min(x[j], u);
      }
    }
    if (t == 'C' && dropcont) {
      x[j] = UNDEF;
      unspecified = true;
    }
  }
  return unspecified;
}

// The largest violation of x in every constraint class of the model (bounds, rows, integrality
// and whatever else the model holds), or 1e101 when a check cannot be made.
double startviolation(ZLVmodel *model, const double *x, double *intvio) {
  double vio = UNDEF;
  *intvio = UNDEF;
  if (statsolvio(model, x, 1, &vio, intvio, 0) != 0) return UNDEF;
  return vio;
}

double sensef(const ZLVmodel *m) { return m->data->objsense < 0 ? -1.0 : 1.0; }

// Names the first linear row that the specified values already violate whatever the free
// columns do.
void diagnose(ZLVmodel *model, const double *y, const char *label) {
  ZLVenv *env = model->env;
  mdldata &d = *model->data;
  const double tol = 10.0 * env->par[P_FeasibilityTol].d;
  dvec lo(static_cast<size_t>(d.numconstrs), 0.0, envallocator<double>(env));
  dvec hi(static_cast<size_t>(d.numconstrs), 0.0, envallocator<double>(env));
  for (int32_t j = 0; j < d.numvars; ++j) {
    const double v = y[j];
    for (int64_t k = d.vbeg[j]; k < d.vbeg[j] + d.vlen[j]; ++k) {
      const double a = d.vval[k];
      const int32_t i = d.vind[k];
      if (v != UNDEF) {
        lo[i] += a * v;
        hi[i] += a * v;
      } else {
        const double l = d.lb[j] <= -1e30 ? -1e300 : d.lb[j];
        const double u = d.ub[j] >= 1e30 ? 1e300 : d.ub[j];
        lo[i] += std::min(a * l, a * u);
        hi[i] += std::max(a * l, a * u);
      }
    }
  }
  for (int32_t i = 0; i < d.numconstrs; ++i) {
    // Stored rows read "activity <= rhs" (a '>' row negated), or "=".
    double by = 0.0;
    if (lo[i] > d.rhs[i] + tol) by = lo[i] - d.rhs[i];
    if (d.sense[i] == '=' && hi[i] < d.rhs[i] - tol) by = d.rhs[i] - hi[i];
    if (by > 0) {
      char fallback[32];
      const char *name = d.constrname != nullptr ? d.constrname[i] : nullptr;
      if (name == nullptr) {
        std::snprintf(fallback, sizeof fallback, "R%d", i);
        name = fallback;
      }
      logmsg(env, "%s violates constraint %s by %.9f\n", label, name, by);
      return;
    }
  }
  // No linear row rules the values out: the quadratic constraints, then the general
  // constraints, which the specified values alone decide (a constraint that reads an
  // unspecified value is not measured).
  const double feastol = env->par[P_FeasibilityTol].d;
  double qvio = 0.0;
  int32_t q = -1;
  if (d.numqconstrs > 0) statqcmaxvio(model, y, &qvio, &q);
  if (q >= 0 && qvio > feastol) {
    char name[MDL_NAMEBUFSIZE];
    if (mdlqcname(model, q, name) != 0) std::snprintf(name, sizeof name, "qc%d", q);
    logmsg(env, "%s violates quadratic constraint %s by %.9f\n", label, name, qvio);
    return;
  }
  double gvio = 0.0;
  int32_t g = -1;
  if (d.numgenconstrs > 0 && gcviolation(model, y, &gvio, &g) == 0 && g >= 0 && gvio > feastol) {
    char fallback[32];
    const char *name = d.genconstrs[g]->name;
    if (name == nullptr) {
      std::snprintf(fallback, sizeof fallback, "gen%d", g);
      name = fallback;
    }
    logmsg(env, "%s violates general constraint %s by %.9f\n", label, name, gvio);
  }
}

// The user's MIPSOL callback for a start's point z (model columns) before it is pooled. There
// is no search yet: the callback rejects z by giving lazy constraints (the pool keeps them for
// the search to come), and a point that breaks one an earlier call gave is not offered at all.
// *keep 0 when z is rejected. 0 or the callback's error.
int startcbmipsol(ZLVmodel *model, const double *z, int *keep, workctr *limits) {
  *keep = 1;
  ZLVenv *env = model->env;
  if (poollazyviolated(model, z, env->par[P_FeasibilityTol].d) != 0) {
    *keep = 0;
    return 0;
  }
  if (mipcbwanted(env) == 0) return 0;
  const int32_t lazies = poollazycount(model);
  const int32_t rejects = poollazyrejects(model);
  const int rc = cbinvokemipsol(env, nullptr, nullptr, z, SOL_START, limits);
  if (rc != 0) return rc;
  if (poollazycount(model) != lazies || poollazyrejects(model) != rejects) *keep = 0;
  return 0;
}

int solstarttry(ZLVmodel *model, const double *x0, int keep, int index, workctr *limits) {
  ZLVenv *env = model->env;
  mdldata &d = *model->data;
  const int32_t n = d.numvars;
  dvec y(x0, x0 + n, envallocator<double>(env));
  dvec z(static_cast<size_t>(std::max(n, 1)), 0.0, envallocator<double>(env));
  // Continuous values of the previous solve are dropped unless the model is mostly continuous
  // (a lower share counts for models with quadratic or nonlinear parts) or has no integer
  // columns but nonlinear parts.
  bool dropcont = false;
  if (index == -2) {
    const int32_t snl = env->par[P_StartNodeLimit].i;
    const double ncont = n - d.numintvars;
    const bool nonlin = modelhasnonlin(model) != 0;
    const bool mostlycont = ncont >= 0.9 * n + 1000 ||
                            (modelhasquad(model) != 0 && ncont >= 0.5 * n + 1000) ||
                            (nonlin && ncont >= 0.2 * n + 40);
    dropcont = !(snl == -2 || (snl == -1 && mostlycont) || (d.numintvars == 0 && nonlin));
  }
  const bool unspecified = solstartadjust(y.data(), d.lb, d.ub, d.vtype, n, dropcont);
  const double poolbest = poolcount(model) > 0 ? sensef(model) * poolobj(model, 0) : 1e100;
  const double cutoff = std::min(env->par[P_Cutoff].d, poolbest);
  double o = UNDEF;
  int status = 0;
  int rc = solcompletepartial(model, y.data(), z.data(), keep, &o, &status, cutoff, index, limits);
  if (rc != 0) return rc;
  if (o == UNDEF && (keep == 0 || unspecified) && !std::equal(y.begin(), y.end(), x0)) {
    rc = solcompletepartial(model, x0, z.data(), 1, &o, &status, cutoff, index, limits);
    if (rc != 0) return rc;
  }
  // The callback sees the point once: a completion's point that its sub-MIP reported was
  // offered (and pooled) then.
  if (o < UNDEF && o <= cutoff) {
    const int32_t k = poolfind(model, z.data());
    if (k < 0 || poolwasoffered(model, k) == 0) {
      int kept = 1;
      rc = startcbmipsol(model, z.data(), &kept, limits);
      if (rc != 0) return rc;
      if (kept == 0) o = UNDEF;
    }
  }
  char label[64];
  if (o < UNDEF && o <= cutoff) {
    int added = 0;
    rc = pooladdoffered(model, z.data(), &added);
    if (rc != 0) return rc;
    if (poolcount(model) > 0) {
      startlabel(label, sizeof label, index, false);
      logmsg(env, "Loaded %s with objective %g\n", label, poolobj(model, 0));
    }
  } else {
    startlabel(label, sizeof label, index, true);
    logmsg(env, "%s did not produce a new incumbent solution\n", label);
    diagnose(model, y.data(), label);
  }
  startlabel(label, sizeof label, index, true);
  if (status == ZLV_WORK_LIMIT && env->par[P_StartWorkLimit].d < 1e100) {
    logmsg(env, "%s processing hit work limit of %.2f work units\n", label,
           env->par[P_StartWorkLimit].d);
  } else if (status == ZLV_TIME_LIMIT && env->par[P_StartTimeLimit].d < 1e100) {
    logmsg(env, "%s processing hit time limit of %.2f seconds\n", label,
           env->par[P_StartTimeLimit].d);
    logmsg(env,
           "Warning! Hitting the StartTimeLimit can cause non-deterministic solver behavior.\n");
  }
  return 0;
}

// What the completion sub-MIP of a user start (or of the previous solve's start) reports to the
// model that is being optimized: the solutions it finds, which the user's MIPSOL callback sees
// and, when it keeps them, go into the model's pool at once (the search checks every pool entry
// again before it counts), and a progress line every DisplayInterval seconds.
struct submipwatch {
  ZLVmodel *model;
  int index;                   // start index as the labels take it
  workctr *limits;             // the solve's start time
  double last;                 // elapsed seconds at the last progress line
  double nodes;                // nodes explored in the sub-MIP
  std::vector<dvec> rejected;  // points the MIPSOL callback rejected
};

double elapsedof(const workctr *limits) {
  return limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
}

int submipprogress(ZLVmodel *, void *cbdata, int where, void *usrdata) {
  auto *w = static_cast<submipwatch *>(usrdata);
  ZLVmodel *model = w->model;
  ZLVenv *env = model->env;
  const double elapsed = elapsedof(w->limits);
  char label[64];
  if (where == ZLV_CB_MIP) {
    double nodes = 0.0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIP_NODCNT, &nodes) == 0) w->nodes = nodes;
  } else if (where == ZLV_CB_MIPSOL) {
    const int32_t n = model->data->numvars;
    dvec x(static_cast<size_t>(std::max(n, 1)), 0.0, envallocator<double>(env));
    double obj = 0.0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data()) == 0 &&
        ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &obj) == 0) {
      double intvio = 0.0;
      if (startviolation(model, x.data(), &intvio) < 100.0 * env->par[P_FeasibilityTol].d &&
          intvio <= env->par[P_IntFeasTol].d) {
        int kept = 1;
        int rc = startcbmipsol(model, x.data(), &kept, w->limits);
        if (rc != 0) return rc;
        if (kept == 0) w->rejected.push_back(x);
        int added = 0;
        if (kept != 0) rc = pooladdoffered(model, x.data(), &added);
        if (rc != 0) return rc;
        if (added != 0) {
          // The copy lost the objective's piecewise-linear and nonlinear parts: the model's.
          if (env->par[P_ZELV_PAR_ZEROOBJSTART].i != 0) {
            rc = statobjvalacc(model, x.data(), &obj);
            if (rc != 0) return rc;
            obj *= sensef(model);
          }
          startlabel(label, sizeof label, w->index, true);
          logmsg(env, "%s produced solution with objective %g (%.2fs)\n", label, obj, elapsed);
        }
      }
    }
  }
  const double interval = std::max(1, env->par[P_DisplayInterval].i);
  if (std::floor(elapsed / interval) > std::floor(w->last / interval)) {
    startlabel(label, sizeof label, w->index, false);
    if (w->index >= 0 && model->numstart > 1) {
      logmsg(env,
             "Processing %s (of %d): %.0f nodes explored in subMIP, total elapsed time %.0fs\n",
             label, model->numstart, w->nodes, elapsed);
    } else {
      logmsg(env, "Processing %s: %.0f nodes explored in subMIP, total elapsed time %.0fs\n", label,
             w->nodes, elapsed);
    }
    w->last = elapsed;
  }
  // The user's callback keeps being called while the completion runs (it may ask to stop).
  return envpollcallback(env, nullptr);
}

// The sub-MIP over the unfixed columns: a copy of the model with the fixings as bounds.
int completebysubmip(ZLVmodel *model, const dvec &lb, const dvec &ub, double *out, double *obj,
                     int *status, double cutoff, int mode, workctr *limits) {
  ZLVenv *env = model->env;
  ZLVmodel *copy = nullptr;
  // With ZELV_PAR_ZEROOBJSTART the completion looks for any feasible point: the copy drops the
  // piecewise-linear and nonlinear objective parts and has no cutoff.
  const bool zeroobj = env->par[P_ZELV_PAR_ZEROOBJSTART].i != 0;
  int rc = zeroobj ? dercopynopwlobj(model, &copy) : dercopy(model, nullptr, &copy);
  if (rc != 0) return rc;
  ZLVenv *ce = copy->env;
  // The completion stops on the run's termination request as the solve it serves does.
  envfollowstop(ce, env);
  const int32_t n = model->data->numvars;
  rc = ZLVresetparams(ce);
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "LB", 0, n, const_cast<double *>(lb.data()));
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "UB", 0, n, const_cast<double *>(ub.data()));
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0) {
    const double sense = sensef(model);
    const int32_t snl = env->par[P_StartNodeLimit].i;
    ce->par[P_OutputFlag].i = -1;
    ce->par[P_NodeLimit].d = snl >= 0 && mode >= -2 ? snl : env->par[P_SubMIPNodes].i;
    // A completion for the search itself (callback points, crushed or mapped points) or on a
    // presolved model runs in the calling thread alone; a user start's may use the threads.
    const bool inner = mode < -2 || model->pretrans == nullptr || model->search != nullptr;
    ce->par[P_Threads].i = inner ? 1 : env->par[P_Threads].i;
    for (const int32_t row :
         {P_NonConvex, P_FuncNonlinear, P_OptimalityTarget, P_Disconnected, P_ZELV_PAR_NLPALG,
          P_ZELV_PAR_NLBARDISAGG, P_ZELV_PAR_RCFIX, P_ZELV_PAR_CONTOPT}) {
      ce->par[row].i = env->par[row].i;
    }
    ce->par[P_FeasibilityTol].d = env->par[P_FeasibilityTol].d;
    ce->par[P_ZELV_PAR_VTIMELIMIT].d = env->par[P_ZELV_PAR_VTIMELIMIT].d;
    ce->submiplevel = 2;
    // The completion is an optimization of its own: whatever restarts the search of the model
    // continues (the nested solve of a restart), it starts with none behind it.
    ce->miptreerestarts = 0;
    // Time and work limits: what remains of the solve's, and the start's own; none for the
    // search's own completions.
    const double elapsed = limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
    ce->par[P_TimeLimit].d =
        std::max(0.0, std::min(env->par[P_TimeLimit].d - elapsed, env->par[P_StartTimeLimit].d));
    ce->par[P_WorkLimit].d = std::max(
        0.0, std::min(env->par[P_WorkLimit].d - limits->work * 1e-9, env->par[P_StartWorkLimit].d));
    if (mode < -2) ce->par[P_TimeLimit].d = ce->par[P_WorkLimit].d = 1e100;
    // The cutoff is handed over in the copy's own sense.
    ce->par[P_Cutoff].d = cutoff < 1e100 ? sense * cutoff : (sense < 0 ? -1e100 : 1e100);
    if (sense < 0 && cutoff >= 1e100) ce->par[P_Cutoff].d = 1e100;
    if (zeroobj) ce->par[P_Cutoff].d = 1e100;
    if (env->par[P_OptimalityTarget].i == 1) ce->par[P_NLBarIterLimit].i = 0;
    // Points mapped from the model before its nonlinear parts were reformulated are completed
    // with loose tolerances.
    if (mode == -5) ce->par[P_FeasibilityTol].d = ce->par[P_IntFeasTol].d = 0.01;
    if (modelhasqobj(model) != 0 && ce->par[P_Method].i == -1) ce->par[P_Method].i = 1;
    ce->par[P_BestObjStop].d = sense < 0 ? 1e100 : -1e100;
    ce->par[P_BestBdStop].d = sense < 0 ? -1e100 : 1e100;
    // No starts of its own: the copy must not complete itself again.
    copy->numstart = 0;
  }
  // A user start's or the previous solve's completion reports its solutions and progress.
  submipwatch watch{model, mode, limits, elapsedof(limits), 0.0, {}};
  if (rc == 0 && mode >= -2) rc = ZLVsetcallbackfunc(copy, submipprogress, &watch);
  if (rc == 0) rc = ZLVoptimize(copy);
  int sols = 0;
  if (rc == 0) rc = ZLVgetintattr(copy, "SolCount", &sols);
  if (rc == 0) rc = ZLVgetintattr(copy, "Status", status);
  // An unbounded copy's point is no completion.
  const bool unbounded = copy->mipinfo != nullptr && copy->mipinfo->status == ZLV_UNBOUNDED;
  if (rc == 0 && sols > 0 && !unbounded) {
    rc = ZLVgetdblattrarray(copy, "X", 0, n, out);
    double intvio = 0.0;
    // A point the MIPSOL callback rejected while the sub-MIP ran is no completion.
    bool rejected = false;
    for (const dvec &r : watch.rejected) rejected = rejected || std::equal(r.begin(), r.end(), out);
    if (rc == 0 && !rejected &&
        startviolation(model, out, &intvio) < 100.0 * env->par[P_FeasibilityTol].d &&
        intvio <= env->par[P_IntFeasTol].d) {
      double v = 0.0;
      rc = statobjvalacc(model, out, &v);
      if (rc == 0 && v < cutoff) *obj = v;
    }
  }
  mdlfree(&copy);
  return rc;
}

int completepartial(ZLVmodel *model, const double *point, double *out, int keep, double *obj,
                    int *status, double cutoff, int mode, workctr *limits) {
  *obj = UNDEF;
  *status = 0;
  ZLVenv *env = model->env;
  const int32_t snl = env->par[P_StartNodeLimit].i;
  if (snl == -3 && mode >= -2) return 0;
  if (env->submiplevel != 0) keep = 0;
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  const double itol = env->par[P_IntFeasTol].d;
  const double ftol = env->par[P_FeasibilityTol].d;
  dvec lb(d.lb, d.lb + n, envallocator<double>(env));
  dvec ub(d.ub, d.ub + n, envallocator<double>(env));
  int32_t fixed = 0;
  int32_t unfixedint = 0;
  for (int32_t j = 0; j < n; ++j) {
    const double v = point[j];
    const char t = d.vtype != nullptr ? d.vtype[j] : 'C';
    bool fix = false;
    if (v != UNDEF && std::isfinite(v)) {
      const double l = d.lb[j];
      const double u = d.ub[j];
      const bool integral = t == 'B' || t == 'I' || t == 'N';
      if (keep != 0) {
        fix = true;
      } else if (integral && std::fabs(v - std::floor(v + 0.5)) > itol) {
        fix = false;
      } else if ((t == 'S' || t == 'N') && l > 1e-10) {
        // A semi-continuous column takes 0 or a value of its range.
        fix = v >= -itol && !(v > itol && v < l - itol) && v <= u + ftol;
      } else if ((t == 'S' || t == 'N') && u < -1e-10) {
        fix = v <= itol && !(v < -itol && v > u + itol) && v >= l - ftol;
      } else {
        fix = v >= l - ftol && v <= u + ftol;
      }
      if (fix && (mode == -2 || mode == -4 || mode == -5) && std::fabs(v) > 1e8) fix = false;
    }
    if (fix) {
      lb[j] = ub[j] = v;
      ++fixed;
    } else if (std::fabs(ub[j] - lb[j]) > 1e-13 && t != 'C') {
      ++unfixedint;
    }
  }
  if (fixed == 0) return 0;
  if (fixed == n) {
    // A complete point is checked in every constraint class before it counts.
    double intvio = 0.0;
    const double vio = startviolation(model, point, &intvio);
    double v = 0.0;
    int rc = statobjvalacc(model, point, &v);
    if (rc != 0) return rc;
    if (vio < 2.0 * ftol && intvio <= itol && v < cutoff) {
      std::copy(point, point + n, out);
      *obj = v;
      *status = ZLV_OPTIMAL;
    } else {
      *status = vio < 2.0 * ftol && intvio <= itol ? ZLV_CUTOFF : ZLV_INFEASIBLE;
    }
    return 0;
  }
  if (snl == -2) return 0;
  // Non-continuous columns: every type other than 'C' (semi-continuous ones too).
  int32_t nint = 0;
  for (int32_t j = 0; j < n; ++j) nint += d.vtype != nullptr && d.vtype[j] != 'C' ? 1 : 0;
  // At most five times per model, across solves.
  if (unfixedint > 0.9 * nint && unfixedint > 100 && mode >= -3 && model->startwarnings < 5) {
    model->startwarnings++;
    logmsg(
        env,
        "Warning: Completing partial solution with %d unfixed non-continuous variables out of %d\n",
        unfixedint, nint);
  }
  return completebysubmip(model, lb, ub, out, obj, status, cutoff, mode, limits);
}

int startsprocess(ZLVmodel *model, int keep, workctr *limits) {
  ZLVenv *env = model->env;
  const bool previous = model->prevsol != nullptr;
  if (model->numstart == 0 && !previous) return 0;
  if (env->par[P_StartNodeLimit].i == -3) {
    logmsg(env, "Skipped MIP start processing due to StartNodeLimit parameter\n");
    return 0;
  }
  const double t0 = walltime();
  const double w0 = limits->work;
  const int32_t n = model->data->numvars;
  int rc = 0;
  for (int32_t k = 0; k < model->numstart && rc == 0; ++k) {
    const double *x0 = model->starts != nullptr ? model->starts[k] : nullptr;
    bool any = false;
    for (int32_t j = 0; x0 != nullptr && j < n && !any; ++j) any = x0[j] != UNDEF;
    if (n > 0 && any) {
      rc = solstarttry(model, x0, keep, model->numstart == 1 ? -1 : k, limits);
    } else {
      logmsg(env, "No start values specified in MIP start\n");
    }
  }
  if (rc == 0 && previous) rc = solstarttry(model, model->prevsol, keep, -2, limits);
  // A start pooled before a later start's callback gave lazy constraints may break them.
  if (rc == 0) poollazyprune(model, env->par[P_FeasibilityTol].d);
  const double seconds = walltime() - t0;
  if (rc == 0 && env->par[P_OutputFlag].i > 0 && seconds > 1.0) {
    char what[32];
    if (model->numstart > 1) {
      std::snprintf(what, sizeof what, "%d MIP starts", model->numstart);
    } else {
      std::snprintf(what, sizeof what, "MIP start");
    }
    logmsg(env, "Processed %s in %.2f seconds (%.2f work units)\n", what, seconds,
           (limits->work - w0) * 1e-9);
  }
  logmsg(env, "\n");
  return rc;
}

}  // namespace

int solcompletepartial(ZLVmodel *model, const double *point, double *out, int keep, double *obj,
                       int *status, double cutoff, int mode, workctr *limits) {
  try {
    return completepartial(model, point, out, keep, obj, status, cutoff, mode, limits);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int solstartsprocess(ZLVmodel *model, int keep, workctr *limits) {
  try {
    return startsprocess(model, keep, limits);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int32_t solstartproject(const mipprob &p, const double *lb, const double *ub, double *x) {
  int32_t changed = 0;
  for (int32_t j = 0; j < p.n; ++j) {
    const double l = lb[j];
    const double u = ub[j];
    double t = x[j];
    if (!(std::fabs(t) < UNDEF)) {
      // Not given: towards 0 within the bounds.
      x[j] = l <= 0.0 && 0.0 <= u ? 0.0 : (l > 0.0 ? l : u);
      ++changed;
      continue;
    }
    const bool integral = mipisint(p, j);
    const double tol = integral ? 1e-5 : 1e-6;
    bool moved = false;
    if (t < l - tol) {
      t = l;
      moved = true;
    } else if (t > u + tol) {
      t = u;
      moved = true;
    }
    if (integral && std::fabs(t - std::floor(t + 1e-5)) > 1e-5) {
      t = std::floor(t + 0.5);
      moved = true;
    }
    x[j] = t;
    changed += moved ? 1 : 0;
  }
  return changed;
}

int solstartguides(mipsearch *s, ZLVmodel *model, workctr *work) {
  if (model == nullptr || model->pretrans == nullptr || s->prob.n <= 0) return 0;
  const int32_t n = model->data->numvars;
  // Whether a vector of the model's columns gives any value.
  auto given = [n](const double *x0) {
    for (int32_t j = 0; j < n; ++j) {
      if (std::fabs(x0[j]) < UNDEF) return true;
    }
    return false;
  };
  int rc = 0;
  // The model's starts go straight to the store; its previous solution is a further vector.
  for (int32_t k = 0; k < model->numstart && rc == 0; ++k) {
    const double *x0 = model->starts != nullptr ? model->starts[k] : nullptr;
    if (x0 != nullptr && given(x0)) {
      rc = mipsetupstart(model, s, x0, 1, SOL_START, 0, nullptr, work);
    }
  }
  if (rc == 0 && model->prevsol != nullptr && given(model->prevsol)) {
    rc = mipsetupstart(model, s, model->prevsol, 0, SOL_START, 0, nullptr, work);
  }
  // The search a restart continues hands over a guide point of level 0 while neither search
  // has an incumbent; the rebuilt model has that search's columns.
  const mipsearch *from = s->restartfrom;
  if (rc == 0 && from != nullptr && miphassol(s) == 0 && miphassol(from) == 0 &&
      mipguideholds(from->guide) && from->guide.level == 0 && from->guide.n == n) {
    rc = mipsetupstart(model, s, from->guide.x, 0, SOL_START, 0, nullptr, work);
  }
  return rc;
}

int solstartretryset(mipsearch *s, ZLVmodel *model, workctr *work) {
  if (model->numstart <= 0 || model->starts == nullptr || model->starts[0] == nullptr ||
      model->pretrans == nullptr || s->prob.n <= 0) {
    return 0;
  }
  ZLVenv *env = mipenv(s);
  const mdldata &d = *model->data;
  const int32_t n = d.numvars;
  const double *x0 = model->starts[0];
  bool unspecified = false;
  bool any = false;
  dvec y(static_cast<size_t>(std::max(n, 1)), 0.0, envallocator<double>(env));
  for (int32_t j = 0; j < n; ++j) {
    double v = x0[j];
    if (v == UNDEF || !std::isfinite(v)) {
      unspecified = true;
      v = d.lb[j];
    } else {
      any = true;
    }
    y[j] = std::min(std::max(v, d.lb[j]), d.ub[j]);
  }
  if (!any) return 0;
  double fraction = 0.5;
  if (miphassol(s) != 0) {
    // The starts already gave a solution: only a complete start that is clearly better gets a
    // second try, with all its values fixed.
    if (unspecified) return 0;
    fraction = 1.0;
  }
  const size_t m = static_cast<size_t>(s->prob.n);
  auto *z = static_cast<double *>(envmalloc(env, sizeof(double) * m));
  if (z == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int incomplete = 0;
  const int crush =
      precrushsol(env, model->pretrans, nullptr, s->model, y.data(), z, &incomplete, -4, work);
  if (crush != 0) {
    envfree(env, z);
    return crush == ZLV_ERROR_OUT_OF_MEMORY ? crush : 0;
  }
  const mipprob &p = s->prob;
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C') z[j] = std::floor(z[j] + 0.5);
  }
  if (fraction == 1.0) {
    const double o = mipprobobj(p, z);
    const double best = mipbestsolobj(s);
    if (!(o < best - 1e-6 * std::fabs(o) - 1e-6)) {
      envfree(env, z);
      return 0;
    }
  }
  envfree(env, s->startretryx);
  s->startretryx = z;
  s->startretryfrac = fraction;
  return 0;
}

int solstartretry(mipsearch *s, mipnode *root, mipworker *worker, workctr *work) {
  double *y = s->startretryx;
  if (y == nullptr) return 0;
  // One try only.
  s->startretryx = nullptr;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const double *xlp =
      root->data != nullptr && root->data->lp != nullptr ? root->data->lp->x : nullptr;
  int rc = 0;
  if (xlp != nullptr) {
    // Integer columns whose start value agrees with the root LP point first (in index order),
    // then the others by their distance from it.
    std::vector<int32_t> cols;
    std::vector<double> dist;
    std::vector<int32_t> rest;
    for (int32_t j = 0; j < p.n; ++j) {
      if (p.vtype[j] == 'C') continue;
      const double d = std::fabs(y[j] - xlp[j]);
      if (d <= 1e-5) {
        cols.push_back(j);
      } else {
        dist.push_back(d);
        rest.push_back(j);
      }
    }
    const auto leading = static_cast<int32_t>(cols.size());
    // The library's sort, whose order of equal distances the trial's order then follows.
    sortdblasci(static_cast<int64_t>(rest.size()), dist.data(), rest.data());
    cols.insert(cols.end(), rest.begin(), rest.end());
    std::vector<double> targets(cols.size());
    for (size_t k = 0; k < cols.size(); ++k) targets[k] = y[cols[k]];
    if (!cols.empty()) {
      logmsg(env, "Another try with MIP start\n");
      double obj = MIP_INF;
      int status = 0;
      double nodes = -1.0;
      rc = heurfixprop(HEUR_STARTRETRY, root, worker, static_cast<int32_t>(cols.size()),
                       cols.data(), nullptr, s->startretryfrac, MIP_INF, targets.data(), leading, 0,
                       0, &obj, &status, &nodes, work);
    }
  }
  envfree(env, y);
  return rc;
}

}  // namespace zelvon
