// The propagation dives: no LP is solved on the way down. From the search's current bounds a
// dive walks a list of integer columns, pushes each to a value (its LP value when that is
// integral, else the bound on the side with fewer locks), propagates after every step and
// solves what is left as a sub-MIP. Five orderings of the list are tried in turn, all within
// one work limit.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heursetvalue.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "model/store/mdlrec.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A bound of larger magnitude is no value to push a column to.
constexpr double HUGEBOUND = 2e9;

// The dive's limit: the work it may spend from its start on.
struct divelimit {
  double start;
  double limit;
  double left(const workctr *work) const { return limit - (work->work - start); }
  bool reached(const workctr *work) const { return left(work) <= 0.0; }
};

// The domain's propagation limit (work units) is what is left of the dive's limit.
void setdomwork(propdomain *dom, const divelimit &lim, const workctr *work) {
  dom->worklimit = std::max(0.0, lim.left(work)) / WORK_TICKSPERUNIT;
}

bool domfree(const propdomain *dom, int32_t j) { return dom->ub[j] - dom->lb[j] > 1e-10; }

int32_t entries(const mipprob &p, int32_t j) {
  return static_cast<int32_t>(p.cbeg[j + 1] - p.cbeg[j]);
}

// Sorts the columns by descending key, ties by ascending index.
void sortbykey(std::vector<int32_t> &cols, const std::vector<double> &key) {
  std::stable_sort(cols.begin(), cols.end(), [&](int32_t a, int32_t b) { return key[a] > key[b]; });
}

}  // namespace

int heurdiveorder(const mipprob &p, const double *lb, const double *ub, int ordering,
                  std::vector<int32_t> &out, workctr *work) {
  out.clear();
  const int32_t n = p.n;
  auto isfree = [&](int32_t j) { return ub[j] - lb[j] > 1e-10; };
  std::vector<int32_t> eligible;
  for (int32_t j = 0; j < n; ++j) {
    if (mipisint(p, j) && entries(p, j) > 1 && isfree(j)) eligible.push_back(j);
  }
  if (work != nullptr) workadd(work, static_cast<double>(n) * work->rate);
  std::vector<double> key;
  switch (ordering) {
    case 0:
      out = eligible;
      break;
    case 1:
      out.assign(eligible.rbegin(), eligible.rend());
      break;
    case 2: {
      // Columns whose coefficients stand out most against the smallest integer coefficient of
      // their rows first; a model without such a column has no use for this order.
      std::vector<double> rowmin(static_cast<size_t>(p.m), MIP_INF);
      for (int32_t j = 0; j < n; ++j) {
        if (!mipisint(p, j)) continue;
        for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
          const double a = std::fabs(p.cval[k]);
          if (a > 0.0) rowmin[p.cind[k]] = std::min(rowmin[p.cind[k]], a);
        }
      }
      key.assign(static_cast<size_t>(n), 0.0);
      double most = 0.0;
      for (int32_t j = 0; j < n; ++j) {
        if (!mipisint(p, j)) continue;
        double v = 1.0;
        for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
          const double m = rowmin[p.cind[k]];
          if (m < MIP_INF) v = std::max(v, std::fabs(p.cval[k]) / m);
        }
        key[j] = v + 1e-10 * entries(p, j);
        most = std::max(most, key[j]);
      }
      if (work != nullptr) workadd(work, 2.0 * static_cast<double>(p.nnz) * work->rate);
      if (most < 2.0) return 0;
      std::vector<int32_t> all(static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j) all[j] = j;
      sortbykey(all, key);
      for (int32_t j : all) {
        if (mipisint(p, j) && isfree(j)) out.push_back(j);
      }
      break;
    }
    case 3:
      key.assign(static_cast<size_t>(n), 0.0);
      for (int32_t j : eligible) key[j] = entries(p, j) + 1e-12 * p.obj[j];
      out = eligible;
      sortbykey(out, key);
      break;
    case 4: {
      // The narrowest ranges first; without a range of 1.5 or more (a pure binary model) this
      // order is the same as the others.
      bool wide = false;
      key.assign(static_cast<size_t>(n), 0.0);
      for (int32_t j : eligible) {
        key[j] = lb[j] - ub[j] + 1e-12 * p.obj[j];
        wide = wide || ub[j] - lb[j] >= 1.5;
      }
      if (!wide) return 0;
      out = eligible;
      sortbykey(out, key);
      break;
    }
    default:
      return 0;
  }
  std::vector<char> listed(static_cast<size_t>(n), 0);
  for (int32_t j : out) listed[j] = 1;
  // The continuous members of SOS constraints, most entries first.
  if (p.nsos > 0) {
    std::vector<int32_t> sos;
    key.assign(static_cast<size_t>(n), 0.0);
    for (int32_t k = 0; k < p.sosbeg[p.nsos]; ++k) {
      const int32_t j = p.sosind[k];
      if (mipisint(p, j) || listed[j] != 0) continue;
      listed[j] = 1;
      key[j] = entries(p, j) - 1e-12 * p.obj[j];
      sos.push_back(j);
    }
    sortbykey(sos, key);
    out.insert(out.end(), sos.begin(), sos.end());
  }
  for (int32_t j = 0; j < n; ++j) {
    if (listed[j] == 0 && mipisint(p, j) && isfree(j)) out.push_back(j);
  }
  if (work != nullptr) workadd(work, static_cast<double>(out.size()) * work->rate);
  return 0;
}

double heurdivetarget(const mipprob &p, const propdomain *dom, int32_t j, const double *x,
                      double inttol, int32_t *downlocks, const int32_t *soscount) {
  const double lo = dom->lb[j], hi = dom->ub[j];
  if (downlocks != nullptr) *downlocks = 0;
  if (x != nullptr && mipisint(p, j)) {
    const double v = x[j];
    if (v - std::floor(v + inttol) <= inttol) return std::min(hi, std::max(lo, std::round(v)));
  }
  // Locks over the rows that can still be violated by a move of the column.
  int32_t up = 0, down = 0;
  if (soscount != nullptr) {
    up = soscount[j];
  } else {
    for (int32_t k = 0; k < p.nsos; ++k) {
      for (int32_t q = p.sosbeg[k]; q < p.sosbeg[k + 1]; ++q) up += p.sosind[q] == j ? 1 : 0;
    }
  }
  const double feastol = dom->feastol;
  for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
    const int32_t i = p.cind[k];
    const double a = p.cval[k];
    if (dom->maxinf[i] > 0 || dom->maxact[i] > feastol) (a > 0.0 ? up : down) += 1;
    if (p.sense[i] == '=' && (dom->mininf[i] > 0 || dom->minact[i] < -feastol))
      (a < 0.0 ? up : down) += 1;
  }
  if (downlocks != nullptr) *downlocks = down;
  bool upper;
  if (up != down) {
    upper = up < down;
  } else {
    upper = p.obj[j] < 0.0;
  }
  double t = upper ? hi : lo;
  if (std::fabs(t) > HUGEBOUND) {
    const double other = upper ? lo : hi;
    t = std::fabs(other) <= HUGEBOUND ? other : 0.0;
  }
  return t;
}

int heurdive(mipnode *node, mipworker *worker, int ordering, double *objout, double budgetstart,
             double budget, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t blind = env->par[P_ZELV_PAR_BLINDHEUR].i;
  const nodelpinfo *info = node->data->lp;
  const double *x = info != nullptr && info->x != nullptr &&
                            (node->data->status == NODE_BRANCH || node->data->status == NODE_LEAF)
                        ? info->x
                        : nullptr;
  // The dives push linear rows only.
  if (modelhasqcornl(s->model) != 0) return 0;
  if (blind == 0 || (blind == 1 && x == nullptr)) return 0;
  if (blind == -1 && x == nullptr && (s->job != nullptr || env->submiplevel != 0)) return 0;
  if (p.n == 0 || s->domain == nullptr || s->domain->dom == nullptr) return 0;
  const divelimit lim{budgetstart, budget};
  if (lim.reached(work)) return 0;
  const double domlimit = blind == -1 ? static_cast<double>(p.nnz) * 100.0 + 1e6
                                      : static_cast<double>(p.nnz) * 1000.0 + 1e7;
  propdomain *dom = propdomfromsearch(env, s, domlimit / WORK_TICKSPERUNIT, work);
  if (dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  heurdomfreer freer{env, &dom};
  if (propdominfeas(dom) != 0 || propdomstopped(dom) != 0 || lim.reached(work)) return 0;
  std::vector<int32_t> list;
  int rc = heurdiveorder(p, dom->lb, dom->ub, ordering, list, work);
  if (rc != 0 || list.empty()) return rc;
  const double feastol = env->par[P_FeasibilityTol].d;
  const double inttol = env->par[P_IntFeasTol].d;
  // The SOS memberships per column, counted once for the targets of the whole dive.
  std::vector<int32_t> soscount(p.nsos > 0 ? static_cast<size_t>(p.n) : 0, 0);
  for (int32_t q = 0; p.nsos > 0 && q < p.sosbeg[p.nsos]; ++q) ++soscount[p.sosind[q]];
  // The search's bounds that every pass starts from.
  std::vector<double> lb0(dom->lb, dom->lb + p.n), ub0(dom->ub, dom->ub + p.n);
  for (int pass = 0; pass < 2; ++pass) {
    bool infeasible = false;
    int32_t conflict = -1;
    int32_t fixed = 0;
    const int32_t len = static_cast<int32_t>(list.size());
    for (int32_t pos = 0; pos < len; ++pos) {
      const int32_t j = list[pos];
      if (pos % 100 == 99) {
        if (mipcheckstop(s, work) != MIP_RUNNING) return 0;
      }
      if (!domfree(dom, j)) continue;
      setdomwork(dom, lim, work);
      int32_t downlocks = 0;
      const double t =
          heurdivetarget(p, dom, j, x, inttol, &downlocks, p.nsos > 0 ? soscount.data() : nullptr);
      int bad = 0;
      if (!mipisint(p, j)) {
        if (downlocks == 0 && dom->lb[j] <= feastol && dom->ub[j] >= -feastol) {
          bad = propchgbndprop(dom, j, '<', 0.0, work);
          if (bad == 0) bad = propchgbndprop(dom, j, '>', 0.0, work);
        } else if (dom->ub[j] >= 1e-10) {
          bad = propchgbndprop(dom, j, '>', t, work);
        } else {
          bad = propchgbndprop(dom, j, '<', t, work);
        }
      } else {
        // Onto the target, or onto its neighbour in the column's range when propagation finds
        // the target itself infeasible.
        bad = heursetvalue(dom, j, work, t);
        if (bad == 0 && !domfree(dom, j)) ++fixed;
      }
      if (propdomstopped(dom) != 0 || lim.reached(work)) return 0;
      if (bad != 0 || propdominfeas(dom) != 0) {
        infeasible = true;
        conflict = pos;
        break;
      }
    }
    if (!infeasible && propdominfeas(dom) == 0 && fixed > 0) {
      std::vector<double> sublb(dom->lb, dom->lb + p.n), subub(dom->ub, dom->ub + p.n);
      propdomfree(env, &dom);
      int status = 0;
      double nodes = -1.0;
      return submipsolve(HEUR_DIVE, node, worker, sublb.data(), subub.data(), -1, lim.left(work), 0,
                         nullptr, objout, &status, &nodes, nullptr, work);
    }
    if (pass == 1 || conflict < 0) break;
    // The column the pass failed on goes first; the second pass starts from the search's
    // bounds again.
    std::rotate(list.begin(), list.begin() + conflict, list.begin() + conflict + 1);
    propdomload(dom, lb0.data(), ub0.data(), work);
    propqueueall(dom);
    setdomwork(dom, lim, work);
    proppropagatek(dom, work);
    if (propdominfeas(dom) != 0 || propdomstopped(dom) != 0 || lim.reached(work)) return 0;
  }
  return 0;
}

int heurdivecall(mipnode *node, mipworker *worker, int full, int jump, workctr *work) {
  mipsearch *s = node->data->search;
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  // The dives' common limit: a share by the model's size on top of the search's work so far.
  const double T = mipswphasesum(mipctrs(s).watch, work);
  double budget = 1e4 * (static_cast<double>(p.m) + p.n + static_cast<double>(p.nnz)) + T;
  if (full == 0) budget *= 0.25;
  const double start = work->work;
  if (env->par[P_Heuristics].d == 0.0) return 0;
  // A sub-MIP runs no dives of its own: each heuristic's sub-MIP is one level deep.
  if (env->submiplevel != 0 || p.nint == 0 || main->pool->lazy.count > 0 ||
      env->par[P_LazyConstraints].i != 0)
    return 0;
  // Once a cutoff exists the dives, which look for a first point, are done.
  if (nodeworkercutoff(worker, s) < 5e99) return 0;
  heurstats &hs = mipheurstats(main);
  // The binary assignment heuristic; when it exhausts the root's assignments the search ends.
  if (env->par[P_ZELV_PAR_BINHEUR].i != 0 && full != 0) {
    if (const heurrow *row = heurlookup(HEUR_BIN); row != nullptr) {
      double obj = MIP_INF;
      heurargs a;
      a.node = node;
      a.worker = worker;
      a.id = HEUR_BIN;
      a.mode = env->par[P_ZELV_PAR_BINHEUR].i;
      a.objout = &obj;
      a.work = work;
      stopwatch *binslot = &mipctrs(main).watch[MIPSW_HEURSLOT + HEUR_BIN];
      swresume(binslot, &work->work);
      const int rc = row->entry(a);
      swstopat(binslot, &work->work);
      hs.calls[HEUR_BIN] += 1.0;
      if (obj < MIP_INF) hs.found[HEUR_BIN] += 1.0;
      if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) return rc;
      // Its search ran over the root's bounds: without a point there is none; with the point
      // this run found, the point's cutoff left nothing better.
      if (node->data->status == NODE_INFEASIBLE && node->data->isroot != 0) {
        mipstopsearch(main, miphassol(main) != 0 ? ZLV_OPTIMAL : ZLV_INFEASIBLE);
        return 0;
      }
    }
  }
  stopwatch *slot = &mipctrs(main).watch[MIPSW_HEURSLOT + HEUR_DIVE];
  static const int orderings[5] = {4, 3, 2, 1, 0};
  for (int ordering : orderings) {
    if (mipcheckstop(s, work) != MIP_RUNNING || work->work - start >= budget) return 0;
    double obj = MIP_INF;
    swresume(slot, &work->work);
    const int rc = heurdive(node, worker, ordering, &obj, start, budget, work);
    swstopat(slot, &work->work);
    hs.calls[HEUR_DIVE] += 1.0;
    if (obj < MIP_INF) hs.found[HEUR_DIVE] += 1.0;
    if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) return rc;
  }
  // The feasibility jump when the dives found no point (the search still has no incumbent),
  // under its own slot stopwatch.
  if (full != 0 && jump != 0 && env->par[P_ZELV_PAR_FEASJUMP].i == 1 && miphassol(main) == 0 &&
      s->job == nullptr && env->par[P_ZELV_PAR_FEASHELPER].i >= -1) {
    if (const heurrow *row = heurlookup(HEUR_FEASJUMP)) {
      double obj = MIP_INF;
      heurargs a;
      a.node = node;
      a.worker = worker;
      a.rng = &hs.rng;
      a.id = HEUR_FEASJUMP;
      a.stats = &hs;
      a.objout = &obj;
      a.work = work;
      a.budget = 1e4 * (static_cast<double>(p.m) + p.n + static_cast<double>(p.nnz)) +
                 mipsumtimer(s, -1, work);
      stopwatch *jw = &mipctrs(main).watch[MIPSW_HEURSLOT + HEUR_FEASJUMP];
      swresume(jw, &work->work);
      const int rc = row->entry(a);
      swstopat(jw, &work->work);
      if (rc == ZLV_ERROR_OUT_OF_MEMORY || rc == ZLV_ERROR_CALLBACK) return rc;
    }
  }
  return 0;
}

int mipsetupdive(mipsearch *s, workctr *work) {
  ZLVenv *env = mipenv(s);
  mipsearch *main = s->main;
  if (s->restartlevel != 1 && s->restartlevel != 4) return 0;
  if (s->job != nullptr || !(env->par[P_ZELV_PAR_MIPLIM].d < MIP_INF)) return 0;
  const double H = env->par[P_Heuristics].d;
  const bool covering =
      s->model != nullptr && s->model->data != nullptr && s->model->data->state == 5;
  if (!(H >= 0.025 || (covering && H >= 0.001))) return 0;
  // The dive's point goes through the node of the search that the root takes its place of.
  mipnode *node = nullptr;
  int rc = nodecreate(nullptr, s, &node);
  if (rc != 0) return rc;
  node->data->isroot = 1;
  mipworker *w = main->workercount > 0 && main->workers != nullptr ? main->workers[0] : nullptr;
  const int32_t had = main->store != nullptr ? main->store->count : 0;
  {
    mipswphase phase(mipctrs(s).watch, MIPSW_HEUR, work);
    rc = heurdivecall(node, w, 0, 0, work);
  }
  nodefreelevel(env, node, NODE_GONE);
  if (rc != 0) return rc;
  // A point found refreshes the search's total work, which tree workers read: only when no
  // round of a parallel tree runs, else the total stays as the driver's last merge left it.
  if (main->store != nullptr && main->store->count > had && mipinparallel(main) == 0) {
    mipsumtimers(s, work);
  }
  return 0;
}

}  // namespace zelvon
