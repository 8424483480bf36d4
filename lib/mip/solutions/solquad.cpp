// Quadratic steps of candidate processing: violations, outer-approximation cuts at candidates
// and the repair of a candidate on the fixed continuous copy.
#include "mip/solutions/solquad.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/derived/derived.h"
#include "mip/cuts/cutlist.h"
#include "mip/cuts/cutpool.h"
#include "mip/propagate/bndaux.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/separators/sepnlrow.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The cutoff a repaired point must beat: a quarter objective step above the cutoff when the
// objective moves on a grid.
double acceptbound(const mipsearch *s) {
  const mipsearch *main = s->main;
  const double g = main->objstep;
  return mipcutoffval(main) + (g > 0.0 ? 0.25 * g : 0.0);
}

}  // namespace

double solqcviol(const mipprob &p, const double *x) {
  double v = 0.0;
  for (int32_t i = 0; i < p.nqc; ++i) v = std::max(v, mipqcviol(p, i, x));
  return v;
}

double solbilviol(const mipprob &p, const double *x) {
  double v = 0.0;
  for (int32_t t = 0; t < p.nbil; ++t) v = std::max(v, bndbilinviol(p, t, x));
  return v;
}

int solqpolish(mipsearch *s, const double *x, double *out, int *done, workctr *work) {
  *done = 0;
  ZLVmodel *model = s->model;
  const mipprob &p = s->prob;
  if (model->data->numbilinear > 0 || model->data->numvars != p.n) return 0;
  ZLVmodel *copy = nullptr;
  const int32_t busy = model->busy;
  model->busy = 0;
  int rc = dercopyfix(model, x, 0, &copy);
  model->busy = busy;
  if (rc == ZLV_ERROR_NOT_SUPPORTED || rc == ZLV_ERROR_DATA_NOT_AVAILABLE) return 0;
  if (rc != 0 || copy == nullptr) return rc;
  ++s->qpolishtries;
  const double before = work != nullptr ? work->work : 0.0;
  ZLVenv *cenv = copy->env;
  parsetinternalint(cenv, P_OutputFlag, -1);
  parsetinternalint(cenv, P_Method, 2);
  parsetinternalint(cenv, P_Threads, 1);
  parsetinternalint(cenv, P_MIQCPMethod, 0);
  parsetinternalint(cenv, P_NonConvex, 1);
  const ZLVenv *env = mipenv(s);
  const double ft = s->feastol;
  const cutpool *pool = s->main->pool;
  for (int attempt = 0; attempt < 3 && rc == 0 && *done == 0; ++attempt) {
    if (attempt == 1) {
      // A numeric failure is solved again with the homogeneous form switched, then with careful
      // numerics.
      const int32_t h = cenv->par[P_BarHomogeneous].i;
      if (env->par[P_BarHomogeneous].i != -1) continue;
      parsetinternalint(cenv, P_BarHomogeneous, h == 1 ? 0 : 1);
    } else if (attempt == 2) {
      parsetinternalint(cenv, P_NumericFocus, 2);
    }
    rc = optsolve(copy, work);
    if (rc != 0) break;
    const int32_t status = copy->status;
    if (status != ZLV_OPTIMAL && status != ZLV_NUMERIC) break;
    if (status == ZLV_NUMERIC) continue;
    if (ZLVgetdblattrarray(copy, "X", 0, p.n, out) != 0) break;
    for (int32_t j = 0; j < p.n; ++j) {
      if (p.vtype[j] != 'C') out[j] = std::floor(out[j] + 0.5);
    }
    double vio = 0.0, intvio = 0.0;
    mipprobviol(p, out, &vio, &intvio);
    const bool lazyok = pool == nullptr || pool->lazy.count == 0 ||
                        cutlistviolated(&pool->lazy, 0, out, ft) == 0;
    if (vio <= ft && intvio == 0.0 && lazyok) *done = 1;
  }
  mdlfree(&copy);
  if (work != nullptr) s->qpolishwork += work->work - before;
  if (*done == 0) ++s->qpolishfails;
  // A solve that fails leaves the candidate as it was.
  return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
}

int solquadstep(mipsearch *s, mipnode *node, const double *x, double obj, double checktol,
                double *out, int *repaired, int *refused, workctr *work) {
  (void)obj;
  *repaired = 0;
  *refused = 0;
  const mipprob &p = s->prob;
  const ZLVenv *env = mipenv(s);
  const double ft = s->feastol;
  const double q = solqcviol(p, x);
  const double qall = std::max(q, solbilviol(p, x));
  int32_t added = 0;
  if (p.nqc > 0 && q > std::min(1e-6, ft)) {
    const double tol = std::min(std::max(ft, 0.01 * q), 1e-3);
    int rc = sepoa(nullptr, s, x, 2, 1, &added, tol, ft, 0.0, 0, work);
    if (rc != 0) return rc;
  }
  if (added == 0 && !(qall > checktol)) return 0;
  const bool allowed = env->par[P_DualReductions].i != 0 && env->par[P_Heuristics].d != 0.0 &&
                       static_cast<double>(p.m) < 100.0 * p.n &&
                       !(s->qpolishwork > 0.2 * s->main->totalwork + 1e8);
  if (!allowed) {
    *refused = added > 0 ? 1 : 0;
    return 0;
  }
  // A fixing tried before is not solved again.
  agreeprint print{};
  if (solagreehash(node, s, x, x, 1, &print) == 0) {
    *refused = added > 0 ? 1 : 0;
    return 0;
  }
  int done = 0;
  int rc = solqpolish(s, x, out, &done, work);
  if (rc == 0) rc = solagreenote(node, s, 1, print);
  if (rc != 0) return rc;
  if (done != 0 && mipprobobj(p, out) < acceptbound(s) && mipprobqviol(p, out) < qall) {
    *repaired = 1;
    return 0;
  }
  *refused = added > 0 ? 1 : 0;
  return 0;
}

int solquadaccepted(mipsearch *s, const double *x, double obj, double bestbefore,
                    workctr *work) {
  const mipprob &p = s->prob;
  const ZLVenv *env = mipenv(s);
  if (env->par[P_ZELV_PAR_CONVEXCUTSATINC].i == 0 || env->par[P_OACuts].i == 0) return 0;
  if (p.nqc == 0 && p.nbil == 0 && p.nfr == 0) return 0;
  if (!(bestbefore >= MIP_INF ||
        std::fabs(obj - bestbefore) / std::max(std::fabs(bestbefore), 1e-6) > 0.01)) {
    return 0;
  }
  int32_t count = 0;
  if (p.nqc > 0 && solqcviol(p, x) < 1e-9) {
    int rc = sepoa(nullptr, s, x, 4, 0, &count, 1e-9, 0.0, 0.0, 1, work);
    if (rc != 0) return rc;
  }
  if (p.nbil > 0 && solbilviol(p, x) < 1e-9) {
    int rc = sepoa2(nullptr, s, x, &count, 1, work);
    if (rc != 0) return rc;
  }
  // The tangents of the function rows at a point that meets them, forced into the pool.
  if (p.nfr > 0 && sepnlrowsmaxviol(s, x) < 1e-9) {
    return sepnlrows(nullptr, s, x, 1, &count, 0.0, work);
  }
  return 0;
}

}  // namespace zelvon
