// The repair-and-complete heuristic of rotation slot 15.
#include "mip/heuristics/heurslot15.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurrepair.h"
#include "mip/heuristics/heurtable.h"
#include "mip/heuristics/submip/submip.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The heuristic's identifier (its statistics slot and the source of its solutions), and the
// repair iterations of a scheduler run.
constexpr int32_t SLOT15ID = 15;
constexpr int32_t SLOT15ITERS = 100;

int slot15(mipnode *node, mipworker *worker, uint64_t *rng, const double *x, double *best,
           int32_t iterlimit, double budget, double *objout, workctr *work) {
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  // The repair moves over linear rows only: SOS constraints would go unseen. (The search's
  // problem holds no quadratic or nonlinear constraints.)
  if (x == nullptr || p.nsos > 0 || p.n <= 0) return 0;
  const int32_t n = p.n;
  stopwatch watch;
  swstart(&watch, &work->work, 0);
  // A budget of nothing is a limit already reached (a zero limit would mean none).
  swsetlimit(&watch, budget > 0.0 ? budget : -1.0);
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  std::vector<double> y(x, x + n);
  for (int32_t j = 0; j < n; ++j) {
    y[j] = std::min(std::max(y[j], lb[j]), ub[j]);
    if (mipisint(p, j)) y[j] = std::floor(y[j] + 0.5);
  }
  workadd(work, 5.0 * n * work->rate);
  int32_t count = MIP_NOLIMIT;
  int rc = heurrepair(mipenv(s), p, rng, y.data(), p.vtype, lb, ub, nodeworkercutoff(worker, s),
                      best, &count, iterlimit, &watch, work);
  swstop(&watch, work);
  if (rc != 0 || count > 0) return rc;
  // The integer columns fixed at the repaired point; the continuous ones keep their range.
  std::vector<double> boxlb(lb, lb + n);
  std::vector<double> boxub(ub, ub + n);
  for (int32_t j = 0; j < n; ++j) {
    if (mipisint(p, j)) boxlb[j] = boxub[j] = y[j];
  }
  workadd(work, 4.0 * n * work->rate);
  return submipsolve(SLOT15ID, node, worker, boxlb.data(), boxub.data(), -1, MIP_INF, 1, nullptr,
                     objout, nullptr, nullptr, nullptr, work);
}

}  // namespace

int heurslot15(mipnode *node, mipworker *worker, uint64_t *rng, const double *x, double *best,
               int32_t iterlimit, double budget, double *objout, workctr *work) {
  if (objout != nullptr) *objout = MIP_INF;
  try {
    return slot15(node, worker, rng, x, best, iterlimit, budget, objout, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

int heurslot15entry(heurargs &a) {
  const nodelpinfo *lp = a.node != nullptr ? a.node->data->lp : nullptr;
  const double *x = lp != nullptr ? lp->x : nullptr;
  return heurslot15(a.node, a.worker, a.rng, x, nullptr, SLOT15ITERS, a.budget, a.objout, a.work);
}

}  // namespace zelvon
