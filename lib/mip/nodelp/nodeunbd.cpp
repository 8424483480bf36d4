// Unbounded node LPs. The ray of the LP is kept in the node-LP record, where the MIPNODE callback
// and the lazy constraints read it. The relaxation drops the SOS constraints and holds function
// rows only through approximation rows, so the ray proves the model unbounded only when every
// point of the node meets them and the integrality (every integer column fixed, every set closed
// by the bounds, every function row holding over the whole box), or when the ray leads from the
// incumbent through points that keep every set and leaves every function row's columns where
// they are. The LP answer itself is checked first on a fresh copy of the node's relaxation.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/node/mipnode.h"
#include "mip/nodelp/nodelp.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/model.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

int miplpunbdray(ZLVmodel *lp, nodelpinfo *info) {
  if (lp->status != ZLV_UNBOUNDED || modelisqp(lp) != 0 || modelisqcp(lp) != 0) return 0;
  const int32_t n = lp->data->numvars;
  const int32_t cap = std::max(n + lp->data->numconstrs, 1);
  ZLVenv *env = lp->env;
  if (info->raycap < cap) {
    envfree(env, info->ray);
    info->ray = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(cap)));
    info->raycap = info->ray != nullptr ? cap : 0;
  }
  info->hasray = 0;
  if (info->ray == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::fill(info->ray, info->ray + cap, 0.0);
  if (n == 0) return 0;
  const int rc = ZLVgetdblattrarray(lp, "UnbdRay", 0, n, info->ray);
  if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) {
    std::fill(info->ray, info->ray + n, 0.0);
    return 0;
  }
  if (rc != 0) {
    envfree(env, info->ray);
    info->ray = nullptr;
    info->raycap = 0;
    return rc;
  }
  info->hasray = 1;
  return 0;
}

int nodeunbdray(mipsearch *s, ZLVmodel *copy, int *flag, workctr *work) {
  *flag = 0;
  const mipprob &p = s->prob;
  const double *x = mipincumbentx(s);
  if (x == nullptr || p.nq > 0 || copy->data->numvars != p.n) return 0;
  ZLVenv *env = mipenv(s);
  const size_t n = static_cast<size_t>(std::max(p.n, 1));
  std::vector<double, envallocator<double>> ray(n, 0.0, envallocator<double>(env));
  if (p.n > 0 && ZLVgetdblattrarray(copy, "UnbdRay", 0, p.n, ray.data()) != 0) return 0;
  // Function rows: the incumbent meets them, and so does every point along the ray only when
  // the ray moves neither the result nor the argument of any of them.
  for (int32_t t = 0; t < p.nfr; ++t) {
    const int32_t cols[] = {nlrowresvar(p.frrows[t]), nlrowargvar(p.frrows[t])};
    for (const int32_t j : cols) {
      if (j >= 0 && j < p.n && std::fabs(ray[j]) > 1e-10) return 0;
    }
  }
  // The members the ray and the incumbent move: each set must allow them all at once.
  for (int32_t j = 0; j < p.n; ++j) ray[j] = std::fabs(ray[j]) + std::fabs(x[j]);
  for (int32_t k = 0; k < p.nsos; ++k) {
    if (mipprobsosviol(p, k, ray.data(), nullptr, nullptr) > s->inttol) return 0;
  }
  if (work != nullptr) workadd(work, (2.0 * p.n + 3.0 * p.nsos + 2.0 * p.nfr) * work->rate);
  *flag = 1;
  return 0;
}

int nodeunbdresolve(mipnode *node, const double *lb, const double *ub, int *outcome,
                    workctr *work) {
  *outcome = NODE_INFORUNBD;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  ZLVmodel *copy = nullptr;
  int rc = mipquietrelax(s, lb, ub, &copy);
  if (rc != 0) return rc;
  // The primal simplex from scratch, for a ray of the copy.
  copy->env->par[P_InfUnbdInfo].i = 1;
  rc = miprelaxsolve(copy, 0, nullptr, nullptr, work);
  const int status = copy->status;
  int ray = 0;
  nodelpinfo *info = node->data->lp;
  if (info != nullptr) info->hasray = 0;
  if (rc == 0 && status == ZLV_UNBOUNDED && info != nullptr && copy->data->numvars == p.n && p.n > 0) {
    // The ray stays with the node: a split follows it.
    ZLVenv *env = mipenv(s);
    if (info->raycap < p.n) {
      envfree(env, info->ray);
      info->ray = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(p.n)));
      info->raycap = info->ray != nullptr ? p.n : 0;
    }
    if (info->ray == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    if (rc == 0 && ZLVgetdblattrarray(copy, "UnbdRay", 0, p.n, info->ray) == 0) info->hasray = 1;
  }
  if (rc == 0 && status == ZLV_UNBOUNDED) {
    bool decided = mipprobsosopen(p, lb, ub, s->inttol) < 0;
    for (int32_t j = 0; j < p.n && decided; ++j) decided = p.vtype[j] == 'C' || ub[j] - lb[j] <= 1e-10;
    if (work != nullptr) workadd(work, static_cast<double>(p.n) * work->rate);
    ZLVenv *env = mipenv(s);
    for (int32_t t = 0; t < p.nfr && decided; ++t) {
      decided = nlrowimplied(env, p.frrows[t], lb, ub, work) != 0;
    }
    if (decided) {
      ray = 1;
    } else {
      rc = nodeunbdray(s, copy, &ray, work);
    }
  }
  mdlfree(&copy);
  if (rc != 0) return rc;
  switch (status) {
    case ZLV_INFEASIBLE:
      *outcome = NODE_INFEASIBLE;
      break;
    case ZLV_CUTOFF:
      *outcome = NODE_CUTOFF;
      break;
    case ZLV_UNBOUNDED:
      // Without a proof the node is split on its bounds: the children close the sets and fix
      // the integer columns until the ray proves the model unbounded or meets a bound.
      *outcome = ray != 0 ? NODE_UNBOUNDED : NODE_BRANCH;
      break;
    default:
      // A bounded copy contradicts the node's answer, and infeasible-or-unbounded may still be
      // unbounded: the node is left undecided, to be solved again.
      *outcome = NODE_INFORUNBD;
      break;
  }
  return 0;
}

}  // namespace zelvon
