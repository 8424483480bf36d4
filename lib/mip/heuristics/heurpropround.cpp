// Propagation rounding.
#include "mip/heuristics/heurpropround.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/idxheap.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// What one call owns besides its vectors: the domain and the row heap.
struct proproundrecs {
  ZLVenv *env;
  propdomain *dom = nullptr;
  idxheap *heap = nullptr;
  ~proproundrecs() {
    iheapfree(env, &heap);
    propdomfree(env, &dom);
  }
};

bool isfixed(const propdomain *dom, int32_t j) { return dom->ub[j] - dom->lb[j] < 1e-10; }

// The row can no longer be violated over the domain's bounds.
bool rowsafe(const propdomain *dom, int32_t r) {
  // maxact is measured relative to the right-hand side: x + y <= 5 with both columns at most 2
  // gives -1. It proves nothing while maxinf counts an unbounded contribution.
  return dom->maxact[r] < 1e-6 && dom->maxinf[r] == 0;
}

// Marks the newly fixed columns and commits the domain's changes.
void updcommit(const mipprob &p, propdomain *dom, idxheap *heap, int32_t *fixed, int32_t *free) {
  // The change lists must be read before the commit; a later propdomundo then goes back only to
  // this point.
  heurproproundupd(p, dom, heap, fixed, free);
  propdomcommit(dom);
}

// Fixes column j at (near) its target v in the domain. Returns true when the row's treatment
// must end (a failed fixing).
bool fixcolumn(const mipprob &p, propdomain *dom, idxheap *heap, int32_t j, double v,
               int32_t *fixed, int32_t *free, workctr *work) {
  double *lb = dom->lb, *ub = dom->ub;
  if (!mipisint(p, j)) {
    // Commits what is pending first, so that an undo below takes back this column's change alone.
    updcommit(p, dom, heap, fixed, free);
    if (!isfixed(dom, j)) {
      if (propchgbndprop(dom, j, '>', v, work) != 0 && propdomstopped(dom) == 0) {
        propdomundo(dom, work);
      }
      // Raising the lower bound may have propagated onto this column, so the target is brought
      // back into the current bounds.
      const double w = std::max(lb[j], std::min(ub[j], v));
      if (propchgbndprop(dom, j, '<', w, work) != 0) propdomundo(dom, work);
      updcommit(p, dom, heap, fixed, free);
    }
    return propdominfeas(dom) != 0;
  }
  if (ub[j] - lb[j] > 1.0) {
    // Narrow the column to two neighbouring values around the target first.
    const double u = v == lb[j] ? v : v - 1.0;
    // With bounds [0, 10], a target of 4 leaves [3, 4] and a target of 0 leaves [0, 1]; the target
    // is thus one end of the pair, unless propagation moves the bounds further.
    if (u > lb[j] && propchgbndprop(dom, j, '>', u, work) != 0) return true;
    if (ub[j] > lb[j] + 1.0 && propchgbndprop(dom, j, '<', lb[j] + 1.0, work) != 0) return true;
  }
  updcommit(p, dom, heap, fixed, free);
  if (!isfixed(dom, j)) {
    const double oldlb = lb[j], oldub = ub[j];
    // With the target at one end, a single bound change fixes the column, and if that fails the
    // column is fixed at the other end. For [3, 4] and target 4 the lower bound goes to 4, else
    // the upper bound goes to 3.
    const bool up = v >= ub[j];
    if (propchgbndprop(dom, j, up ? '>' : '<', v, work) != 0) {
      propdomundo(dom, work);
      if (propchgbndprop(dom, j, up ? '<' : '>', up ? oldlb : oldub, work) != 0) return true;
    }
    updcommit(p, dom, heap, fixed, free);
  }
  return propdominfeas(dom) != 0;
}

}  // namespace

int32_t heurproproundtarget(int32_t n, int32_t m) {
  // For n = 1000 the target is 950 with 50 rows but 980 with 2 rows: with few rows, at most ten
  // open columns per row are accepted.
  const double a = std::trunc(0.95 * n), b = static_cast<double>(n) - 10.0 * m;
  return static_cast<int32_t>(std::max(a, b));
}

// Sets up the invariant the row treatment relies on: free[i] is the number of entries of row i
// whose column has a fixed mark of 0.
void heurproproundinit(const mipprob &p, const propdomain *dom, int32_t *fixed, int32_t *free) {
  for (int32_t j = 0; j < p.n; ++j) fixed[j] = isfixed(dom, j) ? 1 : 0;
  for (int32_t i = 0; i < p.m; ++i) {
    int32_t c = 0;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) c += fixed[p.rind[k]] == 0 ? 1 : 0;
    free[i] = c;
  }
}

void heurproproundupd(const mipprob &p, const propdomain *dom, idxheap *heap, int32_t *fixed,
                      int32_t *free) {
  auto mark = [&](int32_t j) {
    // A column can be in both change lists, and its mark keeps it from being subtracted twice.
    // Indices from n on are not columns of the problem.
    if (j >= p.n || fixed[j] != 0 || !isfixed(dom, j)) return;
    fixed[j] = 1;
    for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
      const int32_t i = p.cind[k];
      if (free[i] > 1999999999) continue;
      free[i] -= 1;
      // Rows already popped only have their count kept up to date; those still in the heap are
      // re-keyed with the negated count.
      if (iheaphas(heap, i) != 0) iheapupdate(heap, i, -free[i]);
    }
  };
  for (int32_t q = 0; q < dom->nchglb; ++q) mark(dom->chglb[q]);
  for (int32_t q = 0; q < dom->nchgub; ++q) mark(dom->chgub[q]);
}

void heurproproundrow(const mipprob &p, propdomain *dom, idxheap *heap, int32_t r, const double *x,
                      const double *d, proproundscratch &sc, int32_t *fixed, int32_t *free,
                      workctr *work) {
  const double *lb = dom->lb, *ub = dom->ub;
  double *a = sc.coef, *v = sc.v, *score = sc.score;
  int32_t *list = sc.list;
  const char s = p.sense[r];
  double E = p.rhs[r];
  int32_t cnt = 0;
  for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
    const int32_t j = p.rind[k];
    a[j] = p.rval[k];
    list[cnt++] = j;
    v[j] = mipisint(p, j) ? std::floor(x[j] + 0.5) : x[j];
    v[j] = std::max(std::min(v[j], ub[j]), lb[j]);
  }
  workadd(work, 4.0 * cnt * work->rate);
  for (int32_t pass = 0; pass < 3 && propdominfeas(dom) == 0; ++pass) {
    if (rowsafe(dom, r)) break;
    // The fixed columns leave the list, their values the right-hand side.
    int32_t kept = 0;
    for (int32_t q = 0; q < cnt; ++q) {
      const int32_t j = list[q];
      if (ub[j] - lb[j] >= 1e-10) {
        list[kept++] = j;
      } else {
        // A fixed column leaves the list here, so its share is subtracted once over all passes: 2x
        // + 3y <= 10 with x fixed at 2 leaves E = 6 for y.
        E -= lb[j] * a[j];
      }
    }
    cnt = kept;
    if (cnt == 0 || cnt > 10000) break;
    double sum = 0.0;
    for (int32_t q = 0; q < cnt; ++q) sum += a[list[q]] * v[list[q]];
    // Repair by the cheapest single-column moves, each column at most once.
    int32_t moved = 0;
    while (E - sum < -1e-6 || (s == '=' && E - sum > 1e-6)) {
      int32_t best = -1;
      double bestcost = 0.0, bestmove = 0.0;
      for (int32_t q = moved; q < cnt; ++q) {
        const int32_t j = list[q];
        double t = (E - sum) / a[j];
        // Rounding away from zero lets an integer move close the whole gap if the bounds allow it:
        // -0.5 becomes -1. The 1e-5 keeps 2.000001 from becoming 3.
        if (mipisint(p, j)) t = t > 0.0 ? std::ceil(t - 1e-5) : std::floor(t + 1e-5);
        const double mv = std::max(std::min(t, ub[j] - v[j]), lb[j] - v[j]);
        if (mv == 0.0) continue;
        const double dj = d != nullptr ? std::fabs(d[j]) : 0.0;
        // The cost is the distance from the LP point after the move, times the coefficient: at x =
        // 1.6, v = 2 and a = 2, a move of -1 costs 1.2. The reduced cost enters with a factor of
        // 1e-6 and so decides only between nearly equal moves.
        const double cost = std::fabs((v[j] - x[j] + mv) * a[j]) + (dj > 1e-6 ? dj * 1e-6 : 0.0);
        if (best < 0 || cost < bestcost) {
          best = q;
          bestcost = cost;
          bestmove = mv;
        }
      }
      workadd(work, 3.0 * (cnt - moved) * work->rate);
      if (best < 0) break;
      const int32_t j = list[best];
      // Moved columns gather at the front and the search starts behind them, which bounds the loop
      // by cnt rounds.
      std::swap(list[best], list[moved]);
      ++moved;
      v[j] += bestmove;
      sum += bestmove * a[j];
      if (moved == cnt) break;
    }
    // Scores: how much of the row's room the column's target uses.
    const double Lmin = dom->minact[r], Lmax = dom->maxact[r];
    for (int32_t q = 0; q < cnt; ++q) {
      const int32_t j = list[q];
      double sc0 = 0.0;
      if (s == '=') {
        const double M = a[j] > 0.0 ? a[j] * (v[j] - lb[j]) : a[j] * (ub[j] - v[j]);
        if (Lmin < -1e-6) sc0 = std::max(0.0, -M / Lmin);
        if (Lmax > 1e-6) sc0 = std::max(sc0, M / Lmax);
      } else if (Lmin < -1e-6) {
        // For x + 2y <= 4 with lower bounds 0, Lmin is -4; targets x = 1 and y = 1 score 0.25 and
        // 0.5, so y is fixed first.
        const double M = a[j] > 0.0 ? a[j] * (lb[j] - v[j]) : a[j] * (v[j] - ub[j]);
        sc0 = std::max(0.0, M / Lmin);
      }
      score[j] = sc0;
    }
    std::stable_sort(list, list + cnt, [&](int32_t i, int32_t j) { return score[i] > score[j]; });
    // Fix the columns in score order.
    bool end = false;
    for (int32_t q = 0; q < cnt && !end; ++q) {
      const int32_t j = list[q];
      if (isfixed(dom, j) || sc.done[j] != 0) continue;
      // Earlier fixings of this pass may have tightened the bounds through propagation.
      v[j] = std::max(std::min(v[j], ub[j]), lb[j]);
      if (std::fabs(v[j]) > 1e10) {
        sc.done[j] = 1;
        continue;
      }
      const bool failed = fixcolumn(p, dom, heap, j, v[j], fixed, free, work);
      if (failed || propdomstopped(dom) != 0) {
        end = true;
        break;
      }
      // A column left open by its attempt is not tried again, in this row or a later one, because
      // done lasts for the whole call.
      if (!isfixed(dom, j)) sc.done[j] = 1;
      if (rowsafe(dom, r)) end = true;
    }
    if (end) break;
  }
  // Restores the all-zero state of the shared coefficient vector by touching only this row's
  // entries.
  for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) a[p.rind[k]] = 0.0;
}

int heurpropround(mipnode *node, mipworker *worker, double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr) return 0;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  if (modelhasqcornl(s->model) != 0 || p.m == 0) return 0;
  ZLVenv *env = mipenv(s);
  const int32_t n = p.n, m = p.m;
  const double W = mipsumtimer(s, -1, work) + 10000.0 * (static_cast<double>(m) + n);
  proproundrecs own{env};
  {
    std::vector<double> lb, ub;
    heurnodebounds(node, worker, lb, ub);
    own.dom = heurdomnew(env, s, lb.data(), ub.data(), W, work);
  }
  if (own.dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  propdomain *dom = own.dom;
  if (propdominfeas(dom) != 0 || propdomstopped(dom) != 0) return 0;
  std::vector<int32_t> fixed(static_cast<size_t>(n)), free(static_cast<size_t>(m));
  heurproproundinit(p, dom, fixed.data(), free.data());
  int rc = iheapcreate(env, m, &own.heap);
  if (rc != 0) return rc;
  idxheap *heap = own.heap;
  for (int32_t i = 0; i < m; ++i) iheappush(heap, i, -free[i]);
  workadd(work, 2.0 * (static_cast<double>(n) + m + static_cast<double>(p.nnz)) * work->rate);
  std::vector<double> coef(static_cast<size_t>(n), 0.0), score(coef.size()), v(coef.size());
  std::vector<int32_t> list(coef.size()), done(coef.size(), 0);
  proproundscratch sc{coef.data(), list.data(), score.data(), v.data(), done.data()};
  const int32_t T = heurproproundtarget(n, m);
  while (propdomnfixed(dom) < T) {
    // A popped row is never pushed back, so each row is treated at most once; a negative index
    // means the heap is empty.
    const int32_t r = iheappop(heap, nullptr);
    if (r < 0) break;
    heurproproundrow(p, dom, heap, r, info->x, info->rc, sc, fixed.data(), free.data(), work);
    if (propdomstopped(dom) != 0 || propdominfeas(dom) != 0) return 0;
    envpollcallback(env, work);
    if (limitcheck(env, work) != 0) return 0;
  }
  if (propdomnfixed(dom) < T) return 0;
  // The sub-MIP gets the domain's bounds, in which the open columns keep their propagated ranges;
  // the copies hold just the problem's n columns.
  std::vector<double> sublb(dom->lb, dom->lb + n), subub(dom->ub, dom->ub + n);
  return submipsolve(HEUR_PROPROUND, node, worker, sublb.data(), subub.data(), -1, W, 1, nullptr,
                     objout, nullptr, nullptr, nullptr, work);
}

int heurproproundentry(heurargs &args) {
  return heurpropround(args.node, args.worker, args.objout, args.work);
}

}  // namespace zelvon
