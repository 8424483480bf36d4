// Solution submission: the check of a candidate point and its way into the store.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "env/params.h"
#include "mip/cuts/cutpool.h"
#include "mip/node/mipnode.h"
#include "mip/search/miplog.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solstore.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Largest bound or row violation, each row measured against its own size.
double scaledviol(const mipprob &p, const double *x, double *intvio) {
  double v = 0.0;
  double iv = 0.0;
  for (int32_t j = 0; j < p.n; ++j) {
    v = std::max(v, p.lb[j] - x[j]);
    v = std::max(v, x[j] - p.ub[j]);
    if (p.vtype[j] != 'C') iv = std::max(iv, std::fabs(x[j] - std::floor(x[j] + 0.5)));
  }
  for (int32_t i = 0; i < p.m; ++i) {
    const double a = mipprobrowact(p, i, x);
    double e = a - p.rhs[i];
    if (p.sense[i] == '=') e = std::fabs(e);
    v = std::max(v, e);
  }
  *intvio = iv;
  return v;
}

}  // namespace

int solcheck(mipsearch *s, const double *x, double *obj) {
  const mipprob &p = s->prob;
  for (int32_t j = 0; j < p.n; ++j) {
    if (!std::isfinite(x[j])) return 0;
  }
  double intvio = 0.0;
  const double vio = scaledviol(p, x, &intvio);
  if (vio > 10.0 * s->feastol || intvio > 10.0 * s->inttol) return 0;
  const cutpool *pool = s->main->pool;
  if (pool != nullptr && pool->nlazy > 0 &&
      cutlistviolated(pool->lazy, pool->nlazy, 0, x, s->feastol) != 0) {
    return 0;
  }
  *obj = mipprobobj(p, x);
  return 1;
}

int solsubmit(mipsearch *s, mipnode *node, const double *x, int32_t source, int *improved,
              workctr *work) {
  *improved = 0;
  mipsearch *main = s->main;
  const mipprob &p = s->prob;
  double *y = s->work1;
  std::memcpy(y, x, sizeof(double) * static_cast<size_t>(p.n));
  // Integer columns take their rounded values when the point stays as feasible as before.
  for (int32_t j = 0; j < p.n; ++j) {
    if (p.vtype[j] != 'C') y[j] = std::floor(y[j] + 0.5);
  }
  double iv0 = 0.0;
  double iv1 = 0.0;
  const double v0 = scaledviol(p, x, &iv0);
  const double v1 = scaledviol(p, y, &iv1);
  if (work != nullptr) workadd(work, 4.0 * static_cast<double>(p.nnz + p.n) * work->rate);
  const double *point = v1 <= std::max(v0, s->feastol) ? y : x;
  double obj = 0.0;
  if (solcheck(s, point, &obj) == 0) return 0;
  const double before = mipbestsolobj(main);
  int stored = 0;
  int rc = solstoreinsert(main, point, source, work, obj, &stored);
  if (rc != 0) return rc;
  if (stored != 0 && obj < before) {
    *improved = 1;
    if (source == SOL_NODELP && node != nullptr && node->data != nullptr &&
        node->data->lp != nullptr) {
      node->data->lp->newinc = 1;
    } else if (source != SOL_START) {
      // Starts were reported when they were loaded.
      mipheurlogline(main, work);
    }
  }
  return 0;
}

}  // namespace zelvon
