// The greedy heuristic.
#include "mip/heuristics/heurgreedy.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "mip/heuristics/heurnodedom.h"
#include "mip/heuristics/heursetvalue.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/propagate/propdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/modelclass.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr int32_t GREEDYID = 16;
// The largest double below 1e-5: the excess a row must exceed to be worth a move.
constexpr double EXCESSMIN = 9.999999999999999e-06;

// What the call works on.
struct greedyrun {
  mipsearch *s;
  const mipprob &p;
  propdomain *dom;
  const double *x;  // the node's LP values
  workctr *work;
  double swstart;  // the work reading when the domain work began
  double swspent;  // the domain work of the call so far
  double swlimit;
  // Runs f, charging its work to the call's domain work.
  template <class F>
  int timed(F &&f) {
    const double w0 = work->work;
    const int r = f();
    swspent += work->work - w0;
    return r;
  }
  bool swreached() const { return swspent >= swlimit; }
  bool enoughfixed() const { return propdomnfixed(dom) >= 0.95 * p.n; }
  bool domdead() const { return propdominfeas(dom) != 0 || propdomstopped(dom) != 0; }
  // The test before candidate k of a step (every stride-th one asks the termination test): true
  // to go on.
  bool goon(int32_t k, int32_t stride) {
    if (enoughfixed() || swreached()) return false;
    if (k % stride == 0 && mipcheckstop(s, work) != MIP_RUNNING) return false;
    return true;
  }
};

// One orientation of a row: the row, its side s (+1 up, -1 down) and its key.
struct rowcand {
  int32_t row;
  int32_t side;
};

bool rowhasinf(const propdomain *dom, int32_t i) {
  return dom->mininf[i] != 0 || dom->maxinf[i] != 0;
}

// Every column of row i that the domain leaves free is non-continuous and passes the
// coefficient test ok(|a|).
template <class T>
bool rowqualifies(const greedyrun &g, int32_t i, T &&ok) {
  const mipprob &p = g.p;
  for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
    const int32_t j = p.rind[k];
    if (g.dom->ub[j] == g.dom->lb[j]) continue;
    if (!mipisint(p, j)) return false;
    if (!ok(std::fabs(p.rval[k]))) return false;
  }
  return true;
}

// The row steps. tight selects the rows tight at the LP point (and their move direction);
// otherwise the rows a unit move makes unviolable. 0 or an error code.
int rowstep(greedyrun &g, const double *y, bool tight) {
  const mipprob &p = g.p;
  propdomain *dom = g.dom;
  std::vector<rowcand> cands;
  std::vector<double> keys;
  for (int32_t i = 0; i < p.m; ++i) {
    if (i % 1000 == 0 && mipcheckstop(g.s, g.work) != MIP_RUNNING) return 0;
    if (rowhasinf(dom, i)) continue;
    const double L = dom->minact[i], U = dom->maxact[i];
    if (tight) {
      double act = 0.0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act += p.rval[k] * g.x[p.rind[k]];
      if (!(act > p.rhs[i] - 1e-6) || !(L < U - 1e-6)) continue;
    }
    const double key = std::max(1e-6, std::fabs(y[i]));
    // An equality enters first in the down orientation, then in the up one.
    for (const int32_t side : {-1, 1}) {
      if (side < 0 && p.sense[i] != '=') continue;
      bool cand;
      if (!tight) {
        const double E = side > 0 ? U : -L;
        cand = side > 0 ? U > EXCESSMIN && L < 1e-6 : -L > EXCESSMIN && -U < 1e-6;
        cand = cand && rowqualifies(g, i, [&](double a) { return a >= E - 1e-6; });
      } else {
        const double F = side > 0 ? L : -U;
        cand = F < -1e-6 && rowqualifies(g, i, [&](double a) { return a + F >= -1e-6; });
      }
      if (!cand) continue;
      cands.push_back({i, side});
      keys.push_back(key);
    }
  }
  workadd(g.work, 4.0 * static_cast<double>(p.nnz) * g.work->rate);
  std::vector<int32_t> order(cands.size());
  for (size_t q = 0; q < order.size(); ++q) order[q] = static_cast<int32_t>(q);
  sortdbldesci(static_cast<int64_t>(order.size()), keys.data(), order.data());
  for (size_t q = 0; q < order.size(); ++q) {
    if (!g.goon(static_cast<int32_t>(q), 5)) return 0;
    const rowcand &c = cands[order[q]];
    const int32_t i = c.row;
    const int32_t s = c.side;
    auto rowdone = [&]() {
      const double L = dom->minact[i], U = dom->maxact[i];
      return (s > 0 && U < 1e-6) || (s < 0 && L > -1e-6);
    };
    for (int32_t moves = 0; moves < 100; ++moves) {
      if (rowdone()) break;
      int32_t best = -1;
      double bestscore = -1e100, bestv = 0.0;
      for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) {
        const int32_t j = p.rind[k];
        const double lo = dom->lb[j], up = dom->ub[j];
        if (!(lo < up - 1e-10)) continue;
        const double sa = s * p.rval[k];
        // A row made unviolable moves its columns against the excess (an entry pushing the
        // activity up comes down from its upper bound); a tight row the other way.
        const bool fromlower = tight ? sa >= 0.0 : !(sa > 0.0);
        const double score = fromlower ? g.x[j] - lo : up - g.x[j];
        const double v = fromlower ? lo + 1.0 : up - 1.0;
        if (score > bestscore) {
          bestscore = score;
          best = j;
          bestv = v;
        }
      }
      if (best < 0) break;
      const int bad = g.timed([&]() { return heursetvalue(dom, best, g.work, bestv); });
      if (bad != 0) return 0;  // a failed move ends the step
      if (propdomstopped(dom) != 0 || dom->ub[best] != dom->lb[best]) break;
      const double L = dom->minact[i], U = dom->maxact[i];
      if (rowdone() || U - L < 1e-10) break;
    }
  }
  return 0;
}

// The column steps: fractional selects the fractional integer columns (nearest to an integer
// first), otherwise the integral ones (largest |reduced cost|, then largest |objective|).
int colstep(greedyrun &g, const double *d, double t, bool fractional) {
  const mipprob &p = g.p;
  propdomain *dom = g.dom;
  std::vector<int32_t> cols;
  std::vector<double> keys;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!mipisint(p, j) || dom->ub[j] == dom->lb[j]) continue;
    const double xj = g.x[j];
    const bool integral = xj - std::floor(xj + t) <= t;
    if (integral == fractional) continue;
    cols.push_back(j);
    if (fractional) {
      const double f = xj - std::floor(xj);
      keys.push_back(-std::min(f, 1.0 - f));
    } else {
      keys.push_back(std::max(1e-6, std::fabs(d[j])));
    }
  }
  workadd(g.work, 3.0 * p.n * g.work->rate);
  sortdbldesci(static_cast<int64_t>(cols.size()), keys.data(), cols.data());
  if (!fractional) {
    // The columns without reduced cost go by their objective coefficients.
    size_t from = 0;
    while (from < keys.size() && keys[from] > 1e-6) ++from;
    for (size_t q = from; q < cols.size(); ++q) keys[q] = std::fabs(p.obj[cols[q]]);
    sortdbldesci(static_cast<int64_t>(cols.size() - from), keys.data() + from, cols.data() + from);
  }
  for (size_t q = 0; q < cols.size(); ++q) {
    if (!g.goon(static_cast<int32_t>(q), 100)) return 0;
    const int32_t j = cols[q];
    if (dom->ub[j] == dom->lb[j]) continue;
    const double v = std::min(dom->ub[j], std::max(dom->lb[j], std::floor(g.x[j] + 0.5)));
    const int bad = g.timed([&]() { return heursetvalue(dom, j, g.work, v); });
    if (bad != 0 || propdomstopped(dom) != 0) return 0;
  }
  return 0;
}

}  // namespace

int heurgreedy(mipnode *node, mipworker *worker, int count, double *objout, workctr *work,
               double budget) {
  (void)count;
  if (objout != nullptr) *objout = 1e100;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->x == nullptr || info->pi == nullptr || info->rc == nullptr) return 0;
  mipsearch *s = node->data->search;
  ZLVenv *env = mipenv(s);
  const mipprob &p = s->prob;
  if (p.n == 0) return 0;
  budget = std::min(budget, mipsumtimer(s, -1, work) + (static_cast<double>(p.n) + p.m) * 1e4);
  std::vector<double> lb, ub;
  heurnodebounds(node, worker, lb, ub);
  greedyrun g{s,    p,          nullptr, info->x,
              work, work->work, 0.0,     static_cast<double>(p.nnz) * 1000.0 + 1e8};
  propdomain *dom = nullptr;
  g.timed([&]() {
    dom = heurdomnew(env, s, lb.data(), ub.data(), budget, work);
    return 0;
  });
  if (dom == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  heurdomfreer freer{env, &dom};
  g.dom = dom;
  lb.clear();
  ub.clear();
  if (g.domdead()) return 0;
  const bool rows = p.m <= 1000000000;
  int rc = 0;
  if (rows) rc = rowstep(g, info->pi, false);
  if (rc == 0 && rows && !g.domdead()) rc = rowstep(g, info->pi, true);
  const double t = env->par[P_IntFeasTol].d;
  if (rc == 0 && !g.domdead()) rc = colstep(g, info->rc, t, false);
  if (rc == 0 && !g.domdead()) rc = colstep(g, info->rc, t, true);
  if (rc != 0 || propdominfeas(dom) != 0) return rc;
  if (modelhasqcornl(s->model) != 0 && propdomnfixed(dom) < 0.8 * p.n) return 0;
  std::vector<double> sublb(dom->lb, dom->lb + p.n), subub(dom->ub, dom->ub + p.n);
  propdomfree(env, &dom);
  return submipsolve(GREEDYID, node, worker, sublb.data(), subub.data(), -1, budget, 1, nullptr,
                     objout, nullptr, nullptr, nullptr, work);
}

int heurgreedyentry(heurargs &args) {
  return heurgreedy(args.node, args.worker, 0, args.objout, args.work, args.budget);
}

}  // namespace zelvon
