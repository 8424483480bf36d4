// Cut-pool tests over a box of column bounds.
#include "mip/cuts/cutpoolbox.h"

#include "mip/cuts/cutpool.h"
#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Smallest activity of the cut over the box; -1e100 once an entry is unbounded below.
double minactivity(const mipcut *cut, const double *lb, const double *ub) {
  double act = 0.0;
  for (int32_t k = 0; k < cut->nnz; ++k) {
    const int32_t j = cut->ind[k];
    const double a = cut->val[k];
    if (a > 0.0) {
      if (mipinflb(lb[j])) return -MIP_INF;
      act += a * lb[j];
    } else if (a < 0.0) {
      if (mipinfub(ub[j])) return -MIP_INF;
      act += a * ub[j];
    }
  }
  return act;
}

bool listinfeas(const cutlist &list, const double *lb, const double *ub, workctr *work) {
  for (int32_t c = 0; c < list.count; ++c) {
    const mipcut *cut = list.cuts[c];
    if (cut == nullptr) continue;
    workadd(work, static_cast<double>(cut->nnz) * work->rate);
    if (minactivity(cut, lb, ub) > cut->rhs + 1e-6) return true;
  }
  return false;
}

}  // namespace

int cutpoolboxinfeas(const mipsearch *search, const double *lb, const double *ub, workctr *work) {
  const cutpool *pool = search->pool;
  if (pool == nullptr) return 0;
  for (const cutlist *list : {&pool->stored, &pool->keep, &pool->lazy}) {
    if (listinfeas(*list, lb, ub, work)) return 1;
  }
  return 0;
}

}  // namespace zelvon
