// Combining component results: the full-space record, its submissions and the fixing of groups
// solved to optimality.
#include "mip/components/compfull.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "env/params/params.h"
#include "mip/components/compsolve.h"
#include "mip/cuts/mipdomain.h"
#include "mip/node/mipnode.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace zelvon {

int compfullnew(mipsearch *s, compfull **out, workctr *work) {
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  *out = nullptr;
  void *mem = envcalloc(env, 1, sizeof(compfull));
  if (mem == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  compfull *f = new (mem) compfull(env);
  try {
    f->x.assign(static_cast<size_t>(std::max(n, 1)), 0.0);
    // Values of an earlier call survive in the vector kept on the search.
    if (s->comp.keptx != nullptr) {
      std::copy(s->comp.keptx, s->comp.keptx + n, f->x.begin());
      envfree(env, s->comp.keptx);
      s->comp.keptx = nullptr;
    }
    f->lb.assign(mipcurlb(s), mipcurlb(s) + n);
    f->ub.assign(mipcurub(s), mipcurub(s) + n);
    f->fixed.reserve(static_cast<size_t>(n));
  } catch (const std::bad_alloc &) {
    compfullfree(&f);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  f->workread = work->work;
  workadd(work, 3.0 * n);
  *out = f;
  return 0;
}

void compfullfree(compfull **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  compfull *f = *slot;
  *slot = nullptr;
  ZLVenv *env = f->x.get_allocator().env;
  f->~compfull();
  envfree(env, f);
}

void compfixfree(mipsearch *s, const int32_t *label, compfull *full, workctr *work) {
  const mipprob &p = s->prob;
  for (int32_t j = 0; j < p.n; ++j) {
    if (label[j] != 0) continue;
    const double v = compbestbound(full->lb[j], full->ub[j], p.obj[j]);
    // An infinite best bound cannot occur under a bounded root relaxation; such a column stays
    // to the search.
    if (std::fabs(v) >= MIP_BNDINFTEST) continue;
    full->lb[j] = full->ub[j] = v;
    full->x[j] = v;
  }
  workadd(work, 3.0 * p.n);
}

void compincumbent(mipsearch *s, compfull *full, int32_t groups, const int32_t *label,
                   int32_t *marks, int32_t *marked, workctr *work) {
  const double *inc = mipincumbentx(s);
  std::fill(marks, marks + groups + 1, 0);
  *marked = 0;
  if (inc == nullptr) return;
  std::fill(marks + 1, marks + groups + 1, 1);
  *marked = groups;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double tol = s->feastol;
  for (int32_t j = 0; j < s->prob.n; ++j) {
    const int32_t g = label[j];
    if (g <= 0) continue;
    const double x = inc[j];
    if (lb[j] - tol <= x && x <= ub[j] + tol) {
      full->x[j] = x;
    } else if (marks[g] != 0) {
      marks[g] = 0;
      --*marked;
    }
  }
  workadd(work, 3.0 * s->prob.n);
}

int compfeasible(const mipsearch *s, const compfull *full) {
  double vio = 0.0, intvio = 0.0;
  mipprobviol(s->prob, full->x.data(), &vio, &intvio);
  return vio <= s->feastol && intvio <= s->inttol ? 1 : 0;
}

int compsubmit(mipsearch *s, const compinfo *comp, compfull *full, workctr *work, double v) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  ZLVenv *env = mipenv(s);
  if (comp != nullptr) {
    if (comp->status == ZLV_INFEASIBLE || comp->status == ZLV_INF_OR_UNBD) {
      // A group without a point in the global bounds leaves the whole domain without one: the
      // search ends infeasible, or optimal at its incumbent (the bounds may hold only points
      // better than it).
      main->domain->dom->infeasible = 1;
      main->domain->version++;
      mipcheckstop(s, work);
      return 0;
    }
    if (comp->status == ZLV_NUMERIC || comp->status == ZLV_MEM_LIMIT) {
      main->status.store(comp->status, std::memory_order_relaxed);
      return 0;
    }
  }
  bool submit = full->complete != 0;
  if (submit && comp != nullptr && miphassol(s) != 0) {
    // While groups are still being solved, a combined point goes to the search only when it
    // is worth the submission: long since the last one, closing the gap, or a clear step.
    const double inc = mipbestsolobj(s);
    const double bd = mipobjbounds(s, 2);
    submit = (work->work - full->workread) * 1e-9 > 10.0 || mipgapreached(env, v, bd) != 0 ||
             inc - v > 0.01 * std::fabs(inc) ||
             (inc - bd) / std::max(std::fabs(inc), 1e-6) >
                 2.0 * (v - bd) / std::max(std::fabs(v), 1e-6) ||
             inc - bd > 2.0 * (v - bd);
  }
  if (submit && full->changed != 0 && v < env->par[P_Cutoff].d) {
    int improved = 0;
    const int rc = solsubmit(s, nullptr, full->x.data(), SOL_HEURISTIC, &improved, work);
    if (rc != 0) return rc;
    full->changed = 0;
    full->workread = work->work;
  }
  mipcheckstop(s, work);
  return 0;
}

int compfixopt(mipsearch *s, const compinfo *comp, compfull *full, workctr *work) {
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  const double tol = s->feastol;
  // A group built before the search's bounds moved may hold its optimum outside them.
  for (int32_t i = 0; i < comp->ncols; ++i) {
    const int32_t g = comp->map[i];
    const double v = full->x[g];
    if (v < lb[g] - tol || v > ub[g] + tol) return 0;
  }
  for (int32_t i = 0; i < comp->ncols; ++i) {
    const int32_t g = comp->map[i];
    full->lb[g] = full->ub[g] = full->x[g];
    full->fixed.push_back(g);
  }
  // A row whose columns are all fixed now must hold at their values exactly: its right-hand side
  // follows the activity where the values exceed it (or miss an equation's) by more than
  // roundoff, so that the fixed domain is not found violated by amounts within the tolerances.
  mipprob &p = s->prob;
  double visited = 0.0;
  for (int32_t k = 0; k < comp->nrows; ++k) {
    const int32_t i = comp->map[comp->ncols + k];
    double act = 0.0;
    bool allfixed = true;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1] && allfixed; ++q) {
      const int32_t j = p.rind[q];
      allfixed = full->lb[j] == full->ub[j];
      act += p.rval[q] * full->x[j];
    }
    visited += static_cast<double>(p.rbeg[i + 1] - p.rbeg[i]);
    if (allfixed && (act - p.rhs[i] > 1e-10 || (p.sense[i] == '=' && p.rhs[i] - act > 1e-10))) {
      p.rhs[i] = act;
    }
  }
  workadd(work, 4.0 * comp->ncols + 2.0 * visited);
  return 1;
}

int compfinish(mipsearch *s, compfull *full, workctr *work) {
  mipsearch *main = s->main != nullptr ? s->main : s;
  const int32_t before = main->status.load(std::memory_order_relaxed);
  const double v = full->complete != 0 ? mipprobobj(s->prob, full->x.data()) : MIP_INF;
  int rc = compsubmit(s, nullptr, full, work, v);
  if (rc != 0 || full->fixed.empty()) return rc;
  if (before == ZLV_OPTIMAL || before == ZLV_INFEASIBLE || before == ZLV_CUTOFF ||
      before == ZLV_NUMERIC) {
    return 0;
  }
  // The groups solved to optimality, and with them the columns in no group, take their values
  // in the global domain, whose activities are recomputed over the right-hand sides the fixing
  // corrected. The groups' optima were proven by their sub-MIPs: the load does not make the
  // domain infeasible. A fixing holds for the column alone: the orbits keep their bounds.
  propdomain *dom = s->domain->dom;
  const int32_t infeasible = dom->infeasible;
  const int32_t n = s->prob.n;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  try {
    compvec<double> newlb(lb, lb + n, envallocator<double>(mipenv(s)));
    compvec<double> newub(ub, ub + n, envallocator<double>(mipenv(s)));
    for (int32_t j = 0; j < n; ++j) {
      if (full->lb[j] != full->ub[j]) continue;
      newlb[j] = newub[j] = full->lb[j];
    }
    propdomload(dom, newlb.data(), newub.data(), work);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  dom->infeasible = infeasible;
  s->domain->version++;
  // The root node's stored bounds take a fixing that lies outside them.
  mipnodedata *rootdata = s->root != nullptr ? s->root->data : nullptr;
  if (rc == 0 && rootdata != nullptr && rootdata->localbds != nullptr) {
    double *rootlb = rootdata->localbds;
    double *rootub = rootdata->localub;
    for (const int32_t j : full->fixed) {
      const double v = full->lb[j];
      if (j < rootdata->nlocal && (rootlb[j] > v || v > rootub[j])) rootlb[j] = rootub[j] = v;
    }
  }
  workadd(work, 4.0 * n + static_cast<double>(full->fixed.size()));
  full->fixed.clear();
  return rc;
}

}  // namespace zelvon
