// The fix-and-propagate trial and the sub-MIP step that solves what it leaves open.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "env/envlife/subenv.h"
#include "features/copy/copy.h"
#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipguide.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

void setint(ZLVenv *e, int32_t row, int32_t v) { e->par[row].i = v; }
void setdbl(ZLVenv *e, int32_t row, double v) { e->par[row].d = v; }

// The settings of a sub-MIP copy: quiet, one thread, no restarts, jobs, helpers or pool search,
// the search's cutoff, the sub-MIP node limit and the default stop values; the caller's time and
// work limits stay, since the sub-MIP runs on the caller's work counter and clock. The copy is a
// search of its own, not the nested solve of a restart: it starts with no restarts behind it,
// whatever restarts the search it comes from continues.
void submipsettings(ZLVenv *env, ZLVenv *ce, const mipsearch *s, const mipworker *worker) {
  envdropcallbacks(ce);
  envfollowstop(ce, env);
  ce->submiplevel = env->submiplevel + 1;
  ce->miptreerestarts = 0;
  setint(ce, P_OutputFlag, 0);
  setint(ce, P_Threads, 1);
  setdbl(ce, P_ZELV_PAR_MIPLIM, 1e100);
  setint(ce, P_ZELV_PAR_ROOTHELPER, 0);
  setint(ce, P_ZELV_PAR_PARPRE, 0);
  setint(ce, P_ZELV_PAR_FEASHELPER, 0);
  setint(ce, P_PoolSearchMode, 0);
  setint(ce, P_StartNumber, 0);
  setint(ce, P_SolFiles, 0);
  // A neighbourhood's root is not worth the degenerate moves' face LPs.
  setint(ce, P_DegenMoves, 0);
  setdbl(ce, P_NodeLimit, static_cast<double>(env->par[P_SubMIPNodes].i));
  setdbl(ce, P_IterationLimit, 1e100);
  setint(ce, P_SolutionLimit, MIP_NOLIMIT);
  setdbl(ce, P_MIPGap, 1e-4);
  setdbl(ce, P_MIPGapAbs, 1e-10);
  setdbl(ce, P_BestObjStop, -1e100);
  setdbl(ce, P_BestBdStop, 1e100);
  // The stop values are in minimisation form while the search runs, as the sub-MIP reads them.
  setdbl(ce, P_Cutoff, std::min(env->par[P_Cutoff].d, nodeworkercutoff(worker, s)));
}

}  // namespace

int submipsolve(int32_t id, mipnode *node, mipworker *worker, const double *lb, const double *ub,
                double budget, double *objout, int *statusout, double *nodesout, workctr *work) {
  (void)id;
  if (objout != nullptr) *objout = MIP_INF;
  if (statusout != nullptr) *statusout = 0;
  if (nodesout != nullptr) *nodesout = -1.0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const int32_t n = s->prob.n;
  if (n <= 0) return 0;
  if (nodesout != nullptr) *nodesout = 0.0;
  // A box with the fixings of one this search's sub-MIPs solved before holds nothing new.
  int isnew = 1;
  int rc = solagreecheck(node, s, lb, ub, 0, &isnew);
  if (rc != 0 || isnew == 0) return rc;
  ZLVmodel *copy = nullptr;
  rc = dercopynonames(s->model, nullptr, &copy);
  if (rc != 0) return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  std::vector<double> clb(static_cast<size_t>(n)), cub(static_cast<size_t>(n));
  for (int32_t j = 0; j < n; ++j) {
    clb[j] = mipinflb(lb[j]) ? -1e100 : lb[j];
    cub[j] = mipinfub(ub[j]) ? 1e100 : std::max(ub[j], clb[j]);
  }
  rc = ZLVsetdblattrarray(copy, "LB", 0, n, clb.data());
  if (rc == 0) rc = ZLVsetdblattrarray(copy, "UB", 0, n, cub.data());
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    mdlfree(&copy);
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  ZLVenv *ce = copy->env;
  submipsettings(env, ce, s, worker);
  // The budget is a work deadline on the shared counter (never beyond one the caller has).
  double deadline = work->work + budget;
  if (env->workdeadline != nullptr) {
    deadline = std::min(deadline, std::atomic_ref<double>(*env->workdeadline).load(std::memory_order_relaxed));
  }
  ce->workdeadline = &deadline;
  ce->workpublish = env->workpublish;
  rc = optsolve(copy, work);
  int status = 0, sols = 0;
  double nodes = 0.0;
  if (rc == 0) rc = ZLVgetintattr(copy, "Status", &status);
  if (rc == 0) ZLVgetintattr(copy, "SolCount", &sols);
  if (rc == 0) ZLVgetdblattr(copy, "NodeCount", &nodes);
  if (rc == 0 && sols > 0) {
    std::vector<double> x(static_cast<size_t>(n));
    double val = 0.0;
    if (ZLVgetdblattrarray(copy, "X", 0, n, x.data()) == 0 && ZLVgetdblattr(copy, "ObjVal", &val) == 0) {
      int improved = 0;
      rc = solsubmitnode(s, node, x.data(), SOL_HEURISTIC, &improved, work);
      if (rc == 0 && objout != nullptr) *objout = (copy->data->objsense < 0 ? -1.0 : 1.0) * val;
    }
  }
  // A guide point the sub-MIP kept is handed up while the search has no incumbent; only a
  // failed allocation there is the caller's business.
  if (rc == 0 && mipguidefromsub(s, worker, copy) == ZLV_ERROR_OUT_OF_MEMORY) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlfree(&copy);
  if (statusout != nullptr) *statusout = status;
  if (nodesout != nullptr) *nodesout = nodes;
  // A sub-MIP that failed finds nothing; only memory and callback failures go on up.
  if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) return rc;
  return 0;
}

int heurfixprop(int32_t id, mipnode *node, mipworker *worker, int32_t count, int32_t *cols,
                char *senses, double fraction, double budget, double *targets, int32_t leading,
                int32_t minfixed, int keep, double *objout, int *statusout, double *nodesout,
                workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  if (statusout != nullptr) *statusout = 0;
  if (nodesout != nullptr) *nodesout = -1.0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t cols0 = p.n;
  const propdomain *nodedom = worker->dom;
  const double start = work->work;
  const auto spent = [&]() { return work->work - start; };
  // The node's column bounds.
  std::vector<double> lb(nodedom->lb, nodedom->lb + cols0);
  std::vector<double> ub(nodedom->ub, nodedom->ub + cols0);
  int32_t k0 = 0;
  for (int32_t j = 0; j < cols0; ++j) k0 += ub[j] - lb[j] < 1e-10 ? 1 : 0;
  const double share = std::trunc(k0 + fraction * (cols0 - k0));
  const double g = std::max<double>(minfixed, std::min<double>(std::max(k0 + 5, cols0 - 10), share));
  // Pre-pass: the leading entries that agree with the incumbent are applied without
  // propagation.
  int32_t m = 0;
  const double *inc = miphassol(s) != 0 ? mipincumbentx(s) : nullptr;
  auto prepass = [&]() {
    m = 0;
    if (inc == nullptr) return;
    const int32_t len = std::min<int32_t>(count, static_cast<int32_t>(std::trunc(g * (keep != 0 ? 0.9 : 0.3))));
    for (; m < len; ++m) {
      const int32_t j = cols[m];
      const double t = targets[m];
      const char sense = senses != nullptr ? senses[m] : '=';
      if (std::fabs(t) >= 1e8) continue;
      const double x = inc[j];
      if ((sense == '<' && t < x - 1e-10) || (sense == '>' && t > x + 1e-10) ||
          (sense == '=' && std::fabs(t - x) > 1e-10)) {
        break;
      }
      if (sense != '<' && t <= ub[j] + 1e-10) lb[j] = std::min(t, ub[j]);
      if (sense != '>' && t >= lb[j] - 1e-10) ub[j] = std::max(t, lb[j]);
    }
  };
  prepass();
  workadd(work, 2.0 * (cols0 + m) * work->rate);
  propdomain *dom = propdomcreate(env, &p, lb.data(), ub.data(), work);
  propdomain *base = dom != nullptr ? propdomcreate(env, &p, lb.data(), ub.data(), work) : nullptr;
  if (dom == nullptr || base == nullptr) {
    propdomfree(env, &dom);
    propdomfree(env, &base);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int result = 0;
  int status = 0;
  // Builds the domain over lb, ub with the node's clique table, implications and objective
  // limit, propagated in full. false when its propagation stopped on the work limit.
  auto build = [&]() {
    propdomload(dom, lb.data(), ub.data(), work);
    dom->worklimit = budget < MIP_INF ? budget / WORK_TICKSPERUNIT : MIP_INF;
    if (nodedom->cliques != nullptr) propdomsetcliques(dom, nodedom->cliques, work);
    if (nodedom->impl != nullptr) propdomsetimpl(dom, nodedom->impl, work);
    if (nodedom->obj != nullptr) propdomsetobj(dom, s);
    propqueueall(dom);
    proppropagatek(dom, work);
    propdomcommit(dom);
    return propdomstopped(dom) == 0;
  };
  bool go = build();
  if (go && m > 0 && keep == 0 && (propdominfeas(dom) != 0 || propdomnfixed(dom) > g)) {
    // The pre-pass fixed too much (or made the node infeasible): it is dropped.
    lb.assign(nodedom->lb, nodedom->lb + cols0);
    ub.assign(nodedom->ub, nodedom->ub + cols0);
    m = 0;
    go = build();
  }
  if (go && propdominfeas(dom) != 0) {
    status = 3;
    go = false;
  }
  bool runsub = false;
  int32_t fixings = 0;
  if (go) {
    propdomcopy(base, dom, work);
    int32_t conflicts = 0;
    double lastpoll = work->work;
    int32_t pass = 0;
    int32_t i = m;
    bool done = false;
    while (!done) {
      int32_t openeq = 0;
      bool restart = false;
      bool stop = false;
      for (; i < count; ++i) {
        const int32_t j = cols[i];
        const double t = targets[i];
        const char sense = senses != nullptr ? senses[i] : '=';
        const bool integral = mipisint(p, j);
        bool conflict = false;
        if (dom->ub[j] - dom->lb[j] > 1e-10 && std::fabs(t) < 1e8) {
          if (sense != '<' && t > dom->lb[j] + 1e-10) {
            const double v = std::min(t, dom->ub[j]);
            if (propchgbound(dom, j, '>', v, work) != 0 || proppropagatek(dom, work) != 0) {
              propdomundo(dom, work);
              const double w = integral ? v - 1.0 : v;
              if (propchgbound(dom, j, '<', w, work) != 0 || proppropagatek(dom, work) != 0) {
                propdomundo(dom, work);
                conflict = true;
              }
            }
            if (!conflict) {
              propdomcommit(dom);
              ++fixings;
            }
          }
          if (!conflict && sense != '>' && t < dom->ub[j] - 1e-10) {
            const double v = std::max(t, dom->lb[j]);
            if (propchgbound(dom, j, '<', v, work) != 0 || proppropagatek(dom, work) != 0) {
              propdomundo(dom, work);
              const double w = integral ? v + 1.0 : v;
              if (propchgbound(dom, j, '>', w, work) != 0 || proppropagatek(dom, work) != 0) {
                propdomundo(dom, work);
                conflict = true;
              }
            }
            if (!conflict) {
              propdomcommit(dom);
              ++fixings;
            }
          }
          if (!conflict && sense == '=' && dom->ub[j] - dom->lb[j] > 1e-10) ++openeq;
        }
        if (propdomstopped(dom) != 0) {
          stop = true;
          break;
        }
        if (conflict) {
          if (i == m || ++conflicts > 1) {
            status = 3;
            stop = true;
            break;
          }
          // The column in conflict moves to the front and the fixings start again from the
          // domain as it was before the loop.
          const int32_t cj = cols[i];
          const double ct = targets[i];
          const char cs = senses != nullptr ? senses[i] : '=';
          for (int32_t q = i; q > m; --q) {
            cols[q] = cols[q - 1];
            targets[q] = targets[q - 1];
            if (senses != nullptr) senses[q] = senses[q - 1];
          }
          cols[m] = cj;
          targets[m] = ct;
          if (senses != nullptr) senses[m] = cs;
          propdomcopy(dom, base, work);
          fixings = 0;
          i = m;
          restart = true;
          break;
        }
        if (i >= leading && propdomnfixed(dom) > g) {
          done = true;
          break;
        }
        if (work->work - lastpoll > 1e7) {
          lastpoll = work->work;
          envpollcallback(env, work);
          if (spent() >= budget || limitcheck(env, work) != 0) {
            stop = true;
            break;
          }
        }
      }
      if (stop) break;
      if (restart) continue;
      if (!done) {
        ++pass;
        if (openeq > 0 && leading >= count && pass < 3) {
          i = m;
        } else {
          done = true;
        }
      }
      if (done) runsub = true;
    }
  }
  if (runsub) {
    if (propdominfeas(dom) != 0) {
      status = 3;
    } else if ((m + fixings != 0 || minfixed == -1) && propdomnfixed(dom) >= minfixed && spent() < budget) {
      std::vector<double> sublb(dom->lb, dom->lb + cols0), subub(dom->ub, dom->ub + cols0);
      propdomfree(env, &dom);
      propdomfree(env, &base);
      double nodes = -1.0;
      result = submipsolve(id, node, worker, sublb.data(), subub.data(), budget, objout, &status, &nodes, work);
      if (nodesout != nullptr) *nodesout = nodes;
    }
  }
  propdomfree(env, &dom);
  propdomfree(env, &base);
  if (statusout != nullptr) *statusout = status;
  return result;
}

}  // namespace zelvon
