// The lurking-bound heuristic: conditional bounds applied by decreasing threshold, the restricted
// box solved as a sub-MIP, and the bound the restriction proves.
#include "mip/heuristics/heurlurkbd.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodequeue.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Columns whose bounds lie no further apart than this count as fixed, both when counting the
// node's fixed columns and when skipping candidates.
constexpr double FIXEDTOL = 1e-10;
// Work between two polls of the user callback and the limits.
constexpr double POLLWORK = 1e7;
// Conditional bounds whose threshold lies at or below this are absent.
constexpr double NOTHRESHOLD = -1e97;

// One conditional bound of the search domain: column col takes bound in direction sense ('>'
// lower, '<' upper, '=' both) for points whose objective lies below thresh.
struct candidate {
  int32_t col;
  double thresh;
  double bound;
  char sense;
};

}  // namespace

// A point outside the restricted box costs at least F, the lowest threshold applied, and one
// inside costs at least obj or bound, so the smaller of the two holds everywhere. An empty box
// (status 3) leaves F alone. The result never exceeds cap: F = 12, obj = 10 and cap = 11 give 10,
// while status 3 gives 11. Any other status proves nothing and yields -MIP_INF.
double heurlurkbdproof(int status, double F, double obj, double bound, double cap) {
  double v = -MIP_INF;
  if (status == 3) {
    v = F;
  } else if (status == 2) {
    v = std::min(F, obj);
  } else if (status == 8 || status == 9 || status == 16) {
    v = std::min(F, bound);
  } else {
    return -MIP_INF;
  }
  return std::min(v, cap);
}

// Returns 0 also when the heuristic does not apply or stops early; nonzero is an error code. The
// objective stays MIP_INF unless the sub-MIP is run and sets it.
int heurlurkbd(mipnode *node, double *objout, workctr *work) {
  double own = MIP_INF;
  // The sub-MIP result is read back through out below, so a null objout needs local storage.
  double *out = objout != nullptr ? objout : &own;
  *out = MIP_INF;
  mipsearch *s = node->data->search;
  mipsearch *main = s->main != nullptr ? s->main : s;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  const double B = 0.05 * mipsumtimer(s, -1, work) + 1e6;
  stopwatch watch;
  swstart(&watch, &work->work, 0);
  swsetlimit(&watch, B);
  const int32_t setting = env->par[P_ZELV_PAR_LURKBDHEUR].i;
  // Setting 0 turns the heuristic off; -1 skips it only when the search has a job.
  if (setting == 0 || (setting == -1 && s->job != nullptr) || n == 0) return 0;
  const mipdomain *sd = s->domain;
  if (sd == nullptr || sd->condthresh == nullptr) return 0;
  try {
    std::vector<double> nlb(static_cast<size_t>(n)), nub(static_cast<size_t>(n));
    heurnodecolbounds(s, node, nullptr, n, nlb.data(), nub.data());
    int32_t k = 0;
    for (int32_t j = 0; j < n; ++j) k += nub[j] - nlb[j] > FIXEDTOL ? 0 : 1;
    const double bestbd = mipobjbounds(s, 1);
    std::vector<candidate> cands;
    for (int32_t j = 0; j < n && j < sd->nvars; ++j) {
      const double t = sd->condthresh[j];
      // A threshold below the current best bound would pull F under it, so nothing could be
      // gained. The negated tests also drop NaN.
      if (!(t > NOTHRESHOLD) || !(nub[j] - nlb[j] > FIXEDTOL) || !(t >= bestbd - FIXEDTOL)) {
        continue;
      }
      cands.push_back({j, t, sd->condbound[j], sd->condsense[j]});
    }
    if (cands.empty()) return 0;
    // Descending order makes the latest threshold applied the smallest, which is why F can simply
    // be overwritten in the loop.
    std::stable_sort(cands.begin(), cands.end(),
                     [](const candidate &a, const candidate &b) { return a.thresh > b.thresh; });
    const int32_t half = static_cast<int32_t>(std::floor(n * 0.5));
    // Fixing stops above M columns. With n = 100 and k = 20 the terms are half = 50, max(25, 90) =
    // 90 and floor(92) = 92, so M = 90.
    const int32_t M = std::max(half, std::min(std::max(k + 5, n - 10),
                                              static_cast<int32_t>(std::floor((n - k) * 0.9 + k))));

    propdomain *dom = propdomfromsearch(env, s, B / WORK_TICKSPERUNIT, work);
    if (dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    heurdomfreer freer{env, &dom};
    if (propdominfeas(dom) != 0 || propdomstopped(dom) != 0) return 0;
    double F = MIP_INF;
    int32_t changes = 0;
    double lastpoll = swwork(&watch, &work->work);
    for (const candidate &c : cands) {
      const int32_t j = c.col;
      // Propagation of earlier candidates may have fixed the column already; F then stays as it
      // is.
      if (dom->ub[j] - dom->lb[j] <= FIXEDTOL) continue;
      bool conflict = false;
      if ((c.sense == '>' || c.sense == '=') && c.bound > dom->lb[j] + FIXEDTOL) {
        conflict = propchgbndprop(dom, j, '>', std::min(c.bound, dom->ub[j]), work) != 0;
        if (!conflict && propdomstopped(dom) != 0) return 0;
        ++changes;
      }
      if (!conflict && (c.sense == '<' || c.sense == '=') && c.bound < dom->ub[j] - FIXEDTOL) {
        conflict = propchgbndprop(dom, j, '<', std::max(c.bound, dom->lb[j]), work) != 0;
        if (!conflict && propdomstopped(dom) != 0) return 0;
        ++changes;
      }
      // Set before the conflict test, because a conflicting bound also takes part in the proof
      // that the box is empty.
      F = c.thresh;
      if (conflict || propdomnfixed(dom) > M) break;
      if (swwork(&watch, &work->work) - lastpoll > POLLWORK) {
        lastpoll = swwork(&watch, &work->work);
        envpollcallback(env, work);
        if (swlimitreached(&watch, &work->work) != 0 || limitcheck(env, work) != 0) return 0;
      }
    }
    const bool budgetleft = swlimitreached(&watch, &work->work) == 0;
    swstopat(&watch, &work->work);
    // Stays in force when no sub-MIP runs, so the proof below yields -MIP_INF.
    int status = 1;
    double bound = -MIP_INF;
    // The cutoff the restriction is judged against: no point at or above a known solution (or
    // the search's cutoff) is looked for.
    double cap = std::min(mipbestsolobj(s), mipcutoffval(s));
    if (propdominfeas(dom) != 0) {
      // Propagation alone emptied the box, so no sub-MIP is needed.
      status = 3;
    } else if (changes > 0 && propdomnfixed(dom) >= half && budgetleft) {
      std::vector<double> lb(dom->lb, dom->lb + n), ub(dom->ub, dom->ub + n);
      int sub = 0;
      const int rc = submipsolve(HEUR_LURKBD, node, nullptr, lb.data(), ub.data(), -1, B, 0,
                                 nullptr, out, &sub, nullptr, &bound, work);
      if (rc != 0) return rc;
      // Without an objective in out, status 2 would prove F unjustifiably; 1 proves nothing.
      status = sub == 2 && !(*out < MIP_INF) ? 1 : sub;
      // The sub-MIP ran below the best objective known when it started (its points now in the
      // store); an empty restriction proves nothing beyond that.
      cap = std::min(cap, mipbestsolobj(s));
    }
    const double v = heurlurkbdproof(status, F, *out, bound, cap);
    // Compared with the main search's queue, so only a real improvement is passed on.
    const double global = main->queue != nullptr ? main->queue->bestbound : -MIP_INF;
    if (v > global && v > -MIP_INF) mipraisebestbd(s, v);
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int heurlurkbdentry(heurargs &a) { return heurlurkbd(a.node, a.objout, a.work); }

}  // namespace zelvon
