// Root LP rounding.
#include "mip/heuristics/heurrootround.h"

#include <cmath>
#include <vector>

#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heur.h"
#include "mip/heuristics/heurtable.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t ROOTROUNDID = 13;

}  // namespace

int heurrootround(mipnode *node, mipworker *worker, double *objout, workctr *work,
                  double fraction) {
  if (objout != nullptr) *objout = 1e100;
  const nodelpinfo *info = node->data->lp;
  if (info == nullptr || info->rc == nullptr || info->x == nullptr) return 0;
  // The fix-and-propagate trial works on the worker's node domain.
  if (worker == nullptr || worker->dom == nullptr) return 0;
  mipsearch *s = node->data->search;
  const mipprob &p = s->prob;
  const double *l = mipcurlb(s);
  std::vector<int32_t> cols;
  std::vector<double> keys;
  for (int32_t j = 0; j < p.n; ++j) {
    // The test is one-sided and looks at neither type nor upper bound, so continuous and already
    // fixed columns count towards the share too.
    if (info->x[j] - l[j] < 1e-5) {
      cols.push_back(j);
      keys.push_back(std::fabs(info->rc[j]));
    }
  }
  // Charged before the share test, so a scan that ends in no trial still counts as work.
  workadd(work, 2.0 * p.n * work->rate);
  // With fraction 0.95 and 200 columns, 190 must qualify; at 189 the call returns 0 and objout
  // stays 1e100.
  if (static_cast<double>(cols.size()) < fraction * p.n) return 0;
  sortdbldesci(static_cast<int64_t>(cols.size()), keys.data(), cols.data());
  std::vector<double> targets(cols.size());
  // Filled only after the sort, which permutes cols along with the keys; earlier, targets[q] would
  // belong to another column.
  for (size_t q = 0; q < cols.size(); ++q) targets[q] = l[cols[q]];
  // The allowance sits on top of the total work so far: 100 rows and 200 columns add 3e6.
  const double budget = (static_cast<double>(p.m) + p.n) * 1e4 + mipsumtimer(s, -1, work);
  double obj = 1e100;
  const int rc =
      heurfixprop(ROOTROUNDID, node, worker, static_cast<int32_t>(cols.size()), cols.data(),
                  nullptr, 1.0, budget, targets.data(), 0, 0, 1, &obj, nullptr, nullptr, work);
  // Copied even when rc is nonzero; the local obj lets the trial run when objout is null.
  if (objout != nullptr) *objout = obj;
  return rc;
}

int heurrootroundentry(heurargs &args) {
  return heurrootround(args.node, args.worker, args.objout, args.work, args.fraction);
}

}  // namespace zelvon
