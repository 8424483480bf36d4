// The fix-and-propagate trial: fixings in list order inside a propagation domain, the rest
// solved through the sub-MIP framework.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/heuristics/heur.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/model.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

// Works in three stages: entries that agree with the incumbent go straight into the bound arrays,
// the remaining ones are applied and propagated one at a time on dom, and the resulting box goes
// to submipsolve. An undo inside the loop returns to the last commit, while base keeps the state
// before the loop for a full restart. A conflict reorders cols, targets and senses in place, so
// the caller may get its lists back permuted. Running out of work or budget skips the sub-MIP and
// leaves the status at 0; an infeasible domain or an unresolved conflict gives 3.
int heurfixprop(int32_t id, mipnode *node, mipworker *worker, int32_t count, int32_t *cols,
                char *senses, double fraction, double budget, double *targets, int32_t leading,
                int32_t minfixed, int keep, double *objout, int *statusout, double *nodesout,
                workctr *work, double *stats) {
  if (objout != nullptr) *objout = MIP_INF;
  if (statusout != nullptr) *statusout = 0;
  if (nodesout != nullptr) *nodesout = -1.0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t cols0 = p.n;
  // The node's bounds: the worker's domain holds them (with its clique table, implications and
  // objective limit) while it processes the node; without a worker the node's own arrays.
  const propdomain *nodedom = worker != nullptr ? worker->dom : nullptr;
  const double *nodelb = nodedom != nullptr ? nodedom->lb : nodelbarr(node);
  const double *nodeub = nodedom != nullptr ? nodedom->ub : nodeubarr(node);
  const double start = work->work;
  const auto spent = [&]() { return work->work - start; };
  // The node's column bounds.
  std::vector<double> lb(nodelb, nodelb + cols0);
  std::vector<double> ub(nodeub, nodeub + cols0);
  int32_t k0 = 0;
  for (int32_t j = 0; j < cols0; ++j) k0 += ub[j] - lb[j] < 1e-10 ? 1 : 0;
  const double share = std::trunc(k0 + fraction * (cols0 - k0));
  // The loop may stop once more than g columns are fixed. With 100 columns, 20 of them fixed, a
  // fraction of 0.5 gives 20 + 0.5 * 80 = 60; a fraction of 0.95 would give 96 but is capped at
  // 100 - 10 = 90. minfixed is applied last, so it can lift g above that cap.
  const double g = std::max<double>(minfixed, std::min<double>(std::max(k0 + 5, cols0 - 10), share));
  // Pre-pass: the leading entries that agree with the incumbent are applied without
  // propagation.
  int32_t m = 0;
  const double *inc = miphassol(s) != 0 ? mipincumbentx(s) : nullptr;
  auto prepass = [&]() {
    m = 0;
    if (inc == nullptr) return;
    // With g = 50 the pre-pass looks at no more than 45 entries when keep is set and 15 otherwise.
    const int32_t len = std::min<int32_t>(count, static_cast<int32_t>(std::trunc(g * (keep != 0 ? 0.9 : 0.3))));
    for (; m < len; ++m) {
      const int32_t j = cols[m];
      const double t = targets[m];
      const char sense = senses != nullptr ? senses[m] : '=';
      // A huge target sets no bound, yet the entry still counts in m, so the main loop, which
      // starts at m, does not come back to it.
      if (std::fabs(t) >= 1e8) continue;
      const double x = inc[j];
      if ((sense == '<' && t < x - 1e-10) || (sense == '>' && t > x + 1e-10) ||
          (sense == '=' && std::fabs(t - x) > 1e-10)) {
        // Entries behind the first disagreement are left to the propagating loop, even those that
        // match the incumbent.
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
    if (nodedom != nullptr && nodedom->cliques != nullptr) {
      propdomsetcliques(dom, nodedom->cliques, work);
    }
    if (nodedom != nullptr && nodedom->impl != nullptr) propdomsetimpl(dom, nodedom->impl, work);
    if (nodedom != nullptr && nodedom->obj != nullptr) propdomsetobj(dom, s);
    propqueueall(dom);
    proppropagatek(dom, work);
    // The commit makes the propagated state the one a later undo returns to. An infeasible domain
    // still makes build return true, so it has to be tested separately.
    propdomcommit(dom);
    return propdomstopped(dom) == 0;
  };
  bool go = build();
  if (go && m > 0 && keep == 0 && (propdominfeas(dom) != 0 || propdomnfixed(dom) > g)) {
    // The pre-pass fixed too much (or made the node infeasible): it is dropped.
    lb.assign(nodelb, nodelb + cols0);
    ub.assign(nodeub, nodeub + cols0);
    // With m back at 0 the dropped entries pass through the main loop instead, where each can be
    // undone on its own.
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
    // Taken after the full propagation, so a restart does not have to repeat it.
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
            // For an integer column in [0, 5] with target 3, the lower bound 3 is tried first; if
            // that fails, the undo restores [0, 5] and the opposite side, upper bound 2, is tried.
            // Only when both sides fail is the entry in conflict. A continuous column has no unit
            // step, so its opposite side starts at v itself.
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
            // Propagating the lower bound may have pushed it past t, so the target is clamped
            // again to the current domain. For '=' both blocks together close the column at one
            // value.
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
          // An equality entry can stay open after its target was refused: the column left at [0,
          // 2] above still has width, and a further pass would clamp the target 3 to 2 and try to
          // fix it there.
          if (!conflict && sense == '=' && dom->ub[j] - dom->lb[j] > 1e-10) ++openeq;
        }
        if (propdomstopped(dom) != 0) {
          stop = true;
          break;
        }
        if (conflict) {
          // A conflict at position m means the column fails even as the first one tried, so moving
          // it forward cannot help. The conflict count survives the restart, which allows a single
          // reordering per call.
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
          // With m = 2 and a conflict at 5, entries 2 to 4 shift to 3 to 5 and entry 5 lands at 2;
          // the three arrays must move together.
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
        // The first leading entries are tried even when enough columns are already fixed.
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
        // Repeated passes need the whole list to be leading, and pass < 3 limits them to three in
        // total.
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
      // Fixing nothing would hand over the node's own problem, so that is refused unless minfixed
      // is -1. Missing this test, the minfixed count or the budget leaves the status at 0.
      status = 3;
    } else if ((m + fixings != 0 || minfixed == -1) && propdomnfixed(dom) >= minfixed && spent() < budget) {
      std::vector<double> sublb(dom->lb, dom->lb + cols0), subub(dom->ub, dom->ub + cols0);
      // The bounds were copied just above because dom owns the arrays they came from; both domains
      // are released before the solve so they do not occupy memory during it.
      propdomfree(env, &dom);
      propdomfree(env, &base);
      double nodes = -1.0;
      result = submipsolve(id, node, worker, sublb.data(), subub.data(), -1, budget, 1, stats,
                           objout, &status, &nodes, nullptr, work);
      if (nodesout != nullptr) *nodesout = nodes;
    }
  }
  propdomfree(env, &dom);
  propdomfree(env, &base);
  if (statusout != nullptr) *statusout = status;
  return result;
}

}  // namespace zelvon
