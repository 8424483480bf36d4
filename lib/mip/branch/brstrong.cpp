// Exported strong branching: objective bounds of the down and up branch of listed columns of a
// model's LP relaxation. The branch LPs are solved on a private copy of the model, each from the
// simplex state of the model's optimal LP (saved once on the copy and put back before every
// branch), so the model keeps its bounds, basis and solution.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "lp/dual/spxsnap.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/qp/qpx.h"
#include "lp/services/lpsolget.h"
#include "lp/services/spxsolget.h"
#include "mip/branch/brscalemark.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double UNSET = -1e100;
constexpr double EMPTY = 1e100;

double sbscore(double d, double u) {
  return std::sqrt((std::max(d, 1e-10) + 1e-5) * (std::max(u, 1e-10) + 1e-5)) - 1e-5;
}

int relaxsolve(ZLVmodel *lp, const int32_t *vb, const int32_t *cb, workctr *work) {
  if (lp->data->numqnzs > 0) return qpxsolve(lp, 1, vb, cb, work);
  return spxsolve(lp, 1, vb, cb, nullptr, nullptr, nullptr, nullptr, work);
}

double lpiters(const ZLVmodel *lp) {
  return lp->lpinfo != nullptr && lp->lpinfo->itercount > 0 ? lp->lpinfo->itercount : 0.0;
}

// The branch LPs of every listed column, from the optimal basis of the model (z0 its value, x
// its point). Results follow the rules of the exported call: -1e100 not evaluated, 1e100 an
// infeasible or cut-off branch.
int evaluate(ZLVmodel *model, int count, const int *cand, double z0, const double *x,
             double *down, double *up, workctr *work) {
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  const int32_t m = model->data->numconstrs;
  for (int k = 0; k < count; ++k) down[k] = up[k] = UNSET;
  if (m == 0 && model->data->numqnzs == 0) return 0;
  std::vector<int32_t, envallocator<int32_t>> basis(static_cast<size_t>(n + m) + 1, 0,
                                                    envallocator<int32_t>(env));
  const bool havebasis = lpgetbasis(model, basis.data(), basis.data() + n) == 0;
  const int32_t *vb = havebasis ? basis.data() : nullptr;
  const int32_t *cb = havebasis ? basis.data() + n : nullptr;
  ZLVmodel *copy = nullptr;
  int rc = dercopynonames(model, nullptr, &copy);
  if (rc != 0) return rc;
  ZLVenv *ce = copy->env;
  envfollowstop(ce, model->env);
  ce->par[P_OutputFlag].i = 0;
  ce->par[P_LogToConsole].i = 0;
  ce->par[P_Threads].i = 1;
  ce->par[P_Presolve].i = 0;
  ce->par[P_ZELV_PAR_SIMPLEXENDFAC].i = 1;
  std::vector<double, envallocator<double>> lb(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
  std::vector<double, envallocator<double>> ub(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
  std::vector<double, envallocator<double>> bx(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
  std::vector<double, envallocator<double>> bestdown(static_cast<size_t>(count) + 1, EMPTY,
                                                     envallocator<double>(env));
  std::vector<double, envallocator<double>> bestup(static_cast<size_t>(count) + 1, EMPTY,
                                                   envallocator<double>(env));
  rc = mdlupdate(copy);
  if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(copy, "LB", 0, n, lb.data());
  if (rc == 0 && n > 0) rc = ZLVgetdblattrarray(copy, "UB", 0, n, ub.data());
  const double inttol = env->par[P_IntFeasTol].d;
  const double eps = std::fabs(z0) * 1e-15 + 1e-15;
  double best = 0.0;
  // The copy is brought to the model's optimum once and its simplex state saved; every branch
  // starts from that state put back. Without a snapshot (a quadratic objective, a base solve
  // that did not end optimal) every branch installs the base basis instead.
  spxsnap *snap = nullptr;
  bool saved = false;
  bool dirty = false;
  brscalemark scale;
  if (rc == 0 && havebasis && copy->data->numqnzs == 0) {
    rc = relaxsolve(copy, vb, cb, work);
    if (rc == 100001) rc = 0;
    if (rc == 0 && copy->status == ZLV_OPTIMAL && spxsnapnew(copy, &snap) == 0) {
      rc = spxsnapsave(copy, snap);
      if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
        spxsnapfree(copy->env, &snap);
        mdlfree(&copy);
        return rc;
      }
      saved = rc == 0;
      scale = brscaleof(copy);
      rc = 0;
    }
  }
  // One branch: the bound of column j moved, the LP solved from the base state, the bound put
  // back. Later candidates whose column lies on a branch side in the branch solution learn a
  // bound for that side.
  auto branch = [&](int k, bool upside, double value, double *result) -> int {
    const int32_t j = cand[k];
    if (saved && dirty && !brsamescale(scale, copy)) saved = false;
    if (saved && dirty) {
      const int r = spxsnaprestore(copy, snap);
      if (r == ZLV_ERROR_OUT_OF_MEMORY) return r;
      if (r != 0) saved = false;
    }
    const double kept = upside ? lb[j] : ub[j];
    (upside ? lb[j] : ub[j]) = value;
    mdlsetbndsdirect(copy, lb.data(), ub.data());
    (upside ? lb[j] : ub[j]) = kept;
    dirty = true;
    // Without the saved state the base basis goes into a fresh work area: installed over the
    // previous branch's work area it could end "optimal" above the branch's optimum.
    if (!saved && vb != nullptr) mdlfreelpwork(&copy->lpwork);
    int r = saved ? relaxsolve(copy, nullptr, nullptr, work) : relaxsolve(copy, vb, cb, work);
    if (r == 100001) r = relaxsolve(copy, nullptr, nullptr, work);
    if (r != 0) return r;
    const int st = copy->status;
    if (st == ZLV_OPTIMAL) {
      const double v = std::max(copy->lpinfo->objval, z0);
      *result = v;
      if (n > 0 && spxgetxsel(copy, 0, n, nullptr, bx.data()) == 0) {
        for (int h = k + 1; h < count; ++h) {
          const double xk = x[cand[h]];
          const double fk = std::floor(xk + inttol);
          const double val = bx[cand[h]];
          if (val <= fk + 1e-10) {
            if (v - z0 < eps) down[h] = z0;
            bestdown[h] = std::min(bestdown[h], v);
          }
          if (val >= fk + 1 - 1e-10) {
            if (v - z0 < eps) up[h] = z0;
            bestup[h] = std::min(bestup[h], v);
          }
        }
      }
    } else if (st == ZLV_INFEASIBLE || st == ZLV_CUTOFF) {
      *result = EMPTY;
    } else if (st != ZLV_ITERATION_LIMIT && st != ZLV_INTERRUPTED) {
      logmsg(env, "Strong branch result: %d\n", st);
    }
    return 0;
  };
  for (int k = 0; k < count && rc == 0; ++k) {
    envpollcallback(env, work);
    const int32_t j = cand[k];
    const double f = std::floor(x[j] + inttol);
    if (up[k] == UNSET) {
      if (bestdown[k] < EMPTY && bestup[k] < EMPTY &&
          sbscore(bestdown[k] - z0, bestup[k] - z0) <= best) {
        continue;
      }
      up[k] = z0;
      rc = branch(k, true, f + 1, &up[k]);
      if (rc != 0 || up[k] >= EMPTY) continue;
    }
    if (down[k] == UNSET) {
      if (bestdown[k] < EMPTY && sbscore(bestdown[k] - z0, up[k] - z0) <= best) continue;
      down[k] = z0;
      rc = branch(k, false, f, &down[k]);
      if (rc != 0) break;
    }
    if (down[k] >= EMPTY && up[k] >= EMPTY) break;
    if (down[k] < EMPTY && up[k] < EMPTY) best = std::max(best, sbscore(down[k] - z0, up[k] - z0));
  }
  spxsnapfree(copy->env, &snap);
  mdlfree(&copy);
  return rc;
}

int strongbranch(ZLVmodel *model, int count, const int *cand, double *down, double *up,
                 int *status, workctr *work) {
  ZLVenv *env = model->env;
  if (model->data->objsense < 0) {
    *status = -1;
    return 0;
  }
  int rc = mdlupdate(model);
  if (rc != 0) return rc;
  // The LP of the model, solved unless its optimal state is current.
  const bool current = model->status == ZLV_OPTIMAL && model->lpwork != nullptr &&
                       spxholdssol(model, LPSOL_BASIS) != 0;
  bool fresh = current;
  if (!current) {
    const int32_t endfac = env->par[P_ZELV_PAR_SIMPLEXENDFAC].i;
    const int32_t threads = env->par[P_Threads].i;
    env->par[P_ZELV_PAR_SIMPLEXENDFAC].i = 1;
    env->par[P_Threads].i = 1;
    rc = relaxsolve(model, nullptr, nullptr, work);
    env->par[P_ZELV_PAR_SIMPLEXENDFAC].i = endfac;
    env->par[P_Threads].i = threads;
    if (rc != 0) return rc;
    // A solve that needed iterations ends the call; the next call evaluates from its result.
    fresh = model->status == ZLV_OPTIMAL && lpiters(model) == 0;
  }
  const int st = model->status;
  if (st == ZLV_INFEASIBLE || st == ZLV_CUTOFF) {
    logmsg(env, "Warning: relaxation becomes infeasible in strong branch.\n");
    *status = 1;
    return 0;
  }
  if (st == ZLV_UNBOUNDED || st == ZLV_NUMERIC) {
    logmsg(env, "Warning: numeric error in strong branch.\n");
    *status = 1;
    return 0;
  }
  if (st != ZLV_OPTIMAL || !fresh) {
    *status = 1;
    return 0;
  }
  const int32_t n = model->data->numvars;
  const double h = model->lpinfo != nullptr ? model->lpinfo->objval : 0.0;
  std::vector<double, envallocator<double>> x(static_cast<size_t>(n) + 1, 0.0, envallocator<double>(env));
  if (n > 0 && (rc = spxgetxsel(model, 0, n, nullptr, x.data())) != 0) return rc;
  rc = evaluate(model, count, cand, h, x.data(), down, up, work);
  if (rc != 0) return rc;
  for (int k = 0; k < count; ++k) {
    down[k] = std::max(down[k], h);
    up[k] = std::max(up[k], h);
  }
  *status = 0;
  return 0;
}

}  // namespace

}  // namespace zelvon

using namespace zelvon;

ZLV_EXPORT int ZLVstrongbranch(ZLVmodel *model, int num, const int *cand, double *downobjbd,
                               double *upobjbd, int *statusP) {
  if (statusP != nullptr) *statusP = 0;
  int rc = modelcheck(model, 1);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  if (envremotekind(env) > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Strong branching not supported for remote models");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  // The list and the output arrays are checked before anything is read or written through them.
  if (num < 0) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0, "Negative candidate count");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  if (statusP == nullptr || (num > 0 && (cand == nullptr || downobjbd == nullptr || upobjbd == nullptr))) {
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 0, "NULL argument supplied");
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  const int32_t n = model->data->numvars;
  for (int k = 0; k < num; ++k) {
    if (cand[k] < 0 || cand[k] >= n) {
      setmodelerror(model, ZLV_ERROR_INDEX_OUT_OF_RANGE, 0, "Index out of range for candidate %d",
                    k);
      return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    }
  }
  savedlocale locale;
  rc = clocalepushenv(env, &locale);
  if (rc != 0) return rc;
  const int32_t incall = env->clocale;
  env->clocale = 1;
  workctr work;
  workctrinit(&work, 0);
  runbegin(model, &work);
  int status = 0;
  try {
    rc = strongbranch(model, num, cand, downobjbd, upobjbd, &status, &work);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  runend(model, &work);
  env->clocale = incall;
  clocalepop(&locale);
  *statusP = status;
  return rc;
}
