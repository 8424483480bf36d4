// Repair of a start point by a sub-MIP over the columns of its violated constraints.
#include "mip/heuristics/heurstartrepair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "features/copy/copy.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/submip/submipenv.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A row counts as violated beyond ROWTOL; the repaired point must meet bounds, rows and lazy
// constraints within ACCEPTTOL and integrality within INTTOL; a bound side counts as away from
// zero beyond ZEROTOL.
constexpr double ROWTOL = 1e-6;
constexpr double ACCEPTTOL = 1e-6;
constexpr double INTTOL = 1e-5;
constexpr double ZEROTOL = 1e-10;
// Work budget of the sub-MIP: WORKPERNZ ticks per non-zero of the problem, at most WORKCAP.
constexpr double WORKPERNZ = 1e4;
constexpr double WORKCAP = 1e8;

// Residual rhs - activity of row i at x.
double residual(const mipprob &p, int32_t i, const double *x) {
  return p.rhs[i] - mipprobrowact(p, i, x);
}

// Whether the repaired point y passes the check.
bool accepted(const mipsearch *s, const double *y) {
  const mipprob &p = s->prob;
  double vio = 0.0;
  double intvio = 0.0;
  mipprobviol(p, y, &vio, &intvio);
  if (p.nsos > 0) vio = std::max(vio, mipprobsosmax(p, y));
  if (!(vio <= ACCEPTTOL) || !(intvio <= INTTOL)) return false;
  const cutpool *pool = s->main != nullptr ? s->main->pool : s->pool;
  if (pool != nullptr) {
    for (int32_t k = 0; k < pool->lazy.count; ++k) {
      if (!(cutviolation(pool->lazy.cuts[k], y) <= ACCEPTTOL)) return false;
    }
  }
  return true;
}

int startrepair(mipsearch *s, double *x, double *objout, workctr *work) {
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  ZLVenv *env = mipenv(s);
  const double *slb = mipcurlb(s);
  const double *sub = mipcurub(s);
  const double inttol = env->par[P_IntFeasTol].d;
  // The box: every column fixed at its value, then the sides that can reduce a violation freed
  // to the search's bounds.
  std::vector<double> lb(x, x + n);
  std::vector<double> ub(x, x + n);
  bool any = false;
  for (int32_t i = 0; i < p.m; ++i) {
    const double r = residual(p, i, x);
    const double v = p.sense[i] == '=' ? std::fabs(r) : std::max(-r, 0.0);
    if (!(v > ROWTOL)) continue;
    any = true;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
      const int32_t j = p.rind[k];
      if (p.sense[i] == '=' || p.rval[k] > 0.0) lb[j] = slb[j];
      if (p.sense[i] == '=' || p.rval[k] < 0.0) ub[j] = sub[j];
    }
  }
  for (int32_t k = 0; k < p.nsos; ++k) {
    if (!(mipprobsosviol(p, k, x, nullptr, nullptr) > inttol)) continue;
    any = true;
    // Every non-zero member may reach zero.
    for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) {
      const int32_t j = p.sosind[q];
      if (x[j] == 0.0) continue;
      if (lb[j] > ZEROTOL && slb[j] <= ZEROTOL) lb[j] = slb[j];
      if (ub[j] < -ZEROTOL && sub[j] >= -ZEROTOL) ub[j] = sub[j];
    }
  }
  workadd(work, (static_cast<double>(p.nnz) + 2.0 * n + p.m) * work->rate);
  if (!any) return 0;

  ZLVmodel *copy = nullptr;
  int rc = dercopynonames(s->model, nullptr, &copy);
  if (rc != 0) return rc;
  for (int32_t j = 0; j < n; ++j) {
    if (mipinflb(lb[j])) lb[j] = -1e100;
    if (mipinfub(ub[j])) ub[j] = 1e100;
  }
  rc = ZLVsetdblattrarray(copy, "LB", 0, n, lb.data());
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "UB", 0, n, ub.data());
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc == 0) {
    ZLVenv *ce = copy->env;
    envdropcallbacks(ce);
    envfollowstop(ce, env);
    const double budget = std::min(WORKCAP, WORKPERNZ * static_cast<double>(p.nnz));
    submipenvinit(ce, env, 0, work, static_cast<double>(env->par[P_SubMIPNodes].i), budget, 1e100);
    rc = envrelaycallback(s->model, copy);
  }
  if (rc == 0) rc = optsolve(copy, work);
  int sols = 0;
  if (rc == 0) rc = ZLVgetintattr(copy, "SolCount", &sols);
  std::vector<double> y;
  if (rc == 0 && sols > 0) {
    y.assign(static_cast<size_t>(n), 0.0);
    rc = ZLVgetdblattrarray(copy, "X", 0, n, y.data());
  }
  mdlfree(&copy);
  if (rc != 0 || sols <= 0) return rc;
  if (!accepted(s, y.data())) return 0;
  std::memcpy(x, y.data(), sizeof(double) * static_cast<size_t>(n));
  *objout = mipprobobj(p, x);
  return 0;
}

}  // namespace

int heurstartrepair(mipsearch *s, double *x, double *objout, workctr *work) {
  *objout = MIP_UNDEF;
  if (s->prob.n <= 0) return 0;
  try {
    return startrepair(s, x, objout, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
