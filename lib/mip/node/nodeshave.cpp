// Bound shaving: the global bounds of non-binary columns moved inward where bound propagation
// alone proves that a column cannot sit near one of its bounds. For each candidate side the
// column is first put at its bound; when propagation finds that infeasible, a bisection of at
// most five trials looks for the furthest value still provably infeasible. Everything is
// proven on a domain over the search's global bounds, so what it finds holds globally.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/envlife/subenv.h"
#include "env/params/params.h"
#include "mip/branch/branch.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodeshave.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/checks.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

inline void charge(workctr *w, double units) {
  if (w != nullptr) workadd(w, units * w->rate);
}

// A bound change followed by propagation; 1 when the domain became infeasible.
int changeprop(propdomain *dom, int32_t j, char sense, double v, workctr *work) {
  if (propchgboundk(dom, j, sense, v, work) != 0) return 1;
  return proppropagatek(dom, work);
}

}  // namespace

void nodeshavetrack(const propdomain *dom, int32_t lo, int32_t hi, double *L, double *U, workctr *work) {
  for (int32_t k = 0; k < dom->nchglb; ++k) {
    const int32_t j = dom->chglb[k];
    if (j >= lo && j <= hi) L[j] = std::max(L[j], dom->lb[j]);
  }
  for (int32_t k = 0; k < dom->nchgub; ++k) {
    const int32_t j = dom->chgub[k];
    if (j >= lo && j <= hi) U[j] = std::min(U[j], dom->ub[j]);
  }
  charge(work, 3.0 * (dom->nchglb + dom->nchgub));
}

int nodeshave(mipnode *node, mipworker *w, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  const mipprob &p = s->prob;
  const int32_t n = p.n;
  if (d->lp == nullptr || d->lp->x == nullptr || n >= 500000000) return 0;
  const double *x = d->lp->x;
  bool allbinary = true;
  for (int32_t j = 0; j < n && allbinary; ++j) allbinary = p.vtype[j] == 'B';
  if (allbinary) return 0;
  brpctable *table = brpcof(s->main, BRPC_INF);
  if (table == nullptr) return 0;
  ZLVenv *env = mipenv(s);
  const double *llb = w->dom->lb;
  const double *lub = w->dom->ub;
  try {
    // Which sides of a continuous column can move: its upper bound when it has a positive
    // coefficient in some row, its lower bound when it has a negative one.
    std::vector<char> pos(static_cast<size_t>(n), 0);
    std::vector<char> neg(static_cast<size_t>(n), 0);
    for (int32_t j = 0; j < n; ++j) {
      for (int64_t q = p.cbeg[j]; q < p.cbeg[j + 1]; ++q) {
        if (p.cval[q] > 0) {
          pos[j] = 1;
        } else {
          neg[j] = 1;
        }
      }
    }
    charge(work, static_cast<double>(p.cbeg[n]));
    // Candidates: j + n g, g 0 side 0 only (raise the lower bound), 1 side 1 only (lower the
    // upper bound), 2 both.
    std::vector<int64_t> cand;
    for (int32_t j = 0; j < n; ++j) {
      if (p.vtype[j] == 'B') continue;
      int u = 1;
      int dn = 1;
      if (p.vtype[j] == 'C') {
        dn = pos[j];
        u = neg[j];
        if (u == 0 && dn == 0) continue;
      }
      if (!(x[j] > llb[j] + 1e-4 && x[j] < lub[j] - 1e-4)) continue;
      if (brpcunreliable(w, node, table, j) == 0) continue;
      const int g = u + 2 * dn - 1;
      cand.push_back(static_cast<int64_t>(j) + static_cast<int64_t>(n) * g);
    }
    if (cand.empty()) return 0;
    propdomain *dom = propdomcreate(env, &p, mipcurlb(s), mipcurub(s), work);
    if (dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    dom->thresh = 0.03;
    if (propdominfeas(dom) != 0) {
      propdomfree(env, &dom);
      d->status = NODE_INFEASIBLE;
      return 0;
    }
    std::vector<double> L(dom->lb, dom->lb + n);
    std::vector<double> U(dom->ub, dom->ub + n);
    const int32_t lo = static_cast<int32_t>(cand.front() % n);
    int32_t hi = lo;
    for (int64_t c : cand) hi = std::max(hi, static_cast<int32_t>(c % n));
    // Work ticks: a tenth of the root's work and one work unit.
    const double budget = 0.1 * std::max(0.0, s->main->rootwork) + 1e9;
    bool success = false;
    bool dead = false;
    for (int64_t c : cand) {
      const int32_t j = static_cast<int32_t>(c % n);
      const int g = static_cast<int>(c / n);
      if (!(x[j] > dom->lb[j] + 1e-4 && x[j] < dom->ub[j] - 1e-4)) continue;
      const double factor = std::min(100.0, std::max(0.01, (w->shavehits + 100.0) / (w->shaveprobes + 100.0)));
      if (w->shavework > factor * budget) break;
      const double w0 = work->work;
      brpcupdate(table, j, 1.0, 0.0);
      brpcupdate(table, j, -1.0, 0.0);
      const double s1 = p.vtype[j] == 'C' ? 0.0 : 1.0;
      for (int side = 0; side < 2 && !dead; ++side) {
        if ((side == 0 && g == 1) || (side == 1 && g == 0)) continue;
        const double width0 = dom->ub[j] - dom->lb[j];
        double N;
        if (side == 0) {
          N = std::max(dom->lb[j], -1e6);
          if (!(N < U[j] - 1e-6 && N < w->seenlo[j] - 1e-6)) continue;
        } else {
          N = std::min(dom->ub[j], 1e6);
          if (!(N > L[j] + 1e-6 && N > w->seenhi[j] + 1e-6)) continue;
        }
        // Can the column sit at its bound?
        const char at = side == 0 ? '<' : '>';
        const char away = side == 0 ? '>' : '<';
        if (changeprop(dom, j, at, N, work) == 0) {
          nodeshavetrack(dom, lo, hi, L.data(), U.data(), work);
          propdomundo(dom, work);
          continue;
        }
        propdomundo(dom, work);
        double V = side == 0 ? N + s1 : N - s1;
        if (changeprop(dom, j, away, V, work) != 0) {
          dead = true;
          break;
        }
        propdomcommit(dom);
        V = side == 0 ? std::max(V, dom->lb[j]) : std::min(V, dom->ub[j]);
        double W = side == 0 ? std::max(V, std::min({dom->ub[j], U[j], 1e6}))
                             : std::min(V, std::max({dom->lb[j], L[j], -1e6}));
        for (int trial = 0; trial < 5 && std::fabs(W - V) > 1e-6; ++trial) {
          const double a = std::min(V, W);
          const double b = std::max(V, W);
          double t = x[j] > a + 1e-4 && x[j] < b - 1e-4 ? x[j] : (2.0 * V + W) / 3.0;
          if (s1 > 0) t = side == 0 ? std::floor(t + 1e-5) : std::ceil(t - 1e-5);
          if (changeprop(dom, j, at, t, work) == 0) {
            nodeshavetrack(dom, lo, hi, L.data(), U.data(), work);
            W = t;
            V = side == 0 ? std::max(V, dom->lb[j]) : std::min(V, dom->ub[j]);
            continue;
          }
          propdomundo(dom, work);
          const double nb = side == 0 ? t + s1 : t - s1;
          if (changeprop(dom, j, away, nb, work) != 0) break;
          propdomcommit(dom);
          V = side == 0 ? std::max(nb, dom->lb[j]) : std::min(nb, dom->ub[j]);
          if ((side == 0 && W < V) || (side == 1 && W > V)) W = V;
        }
        propdomundo(dom, work);
        if (changeprop(dom, j, away, V, work) != 0) {
          dead = true;
          break;
        }
        propdomcommit(dom);
        if (dom->ub[j] - dom->lb[j] < width0 - 1e-6) {
          success = true;
          w->shavehits += 1.0;
        }
      }
      w->shavework += work->work - w0;
      (void)envpollcallback(env, work);
      if (dead || propdominfeas(dom) != 0) {
        dead = true;
        break;
      }
      if (mipcheckstop(s, work) != MIP_RUNNING) {
        propdomfree(env, &dom);
        return 0;
      }
      w->shaveprobes += 1.0;
    }
    int rc = 0;
    if (dead) {
      d->status = NODE_INFEASIBLE;
    } else if (success) {
      const double *glb = mipcurlb(s);
      const double *gub = mipcurub(s);
      std::vector<double> nl(dom->lb, dom->lb + n);
      std::vector<double> nu(dom->ub, dom->ub + n);
      for (int32_t j = 0; j < n && rc == 0; ++j) {
        if (nl[j] > glb[j] + 1e-10) rc = mipaddbdchg(s, &d->pend, j, '>', work, nl[j]);
        if (rc == 0 && nu[j] < gub[j] - 1e-10) rc = mipaddbdchg(s, &d->pend, j, '<', work, nu[j]);
      }
      // Changes that wait in the node's record are propagated when the node is flushed.
      if (rc == 0 && mipinparallel(s) == 0) rc = mippropagate(s, work);
    }
    propdomfree(env, &dom);
    return rc;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
