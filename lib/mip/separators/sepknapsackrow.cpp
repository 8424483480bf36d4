// The master knapsack cut of one row handed in by another separator. Row slacks (the indices at
// and above the column count) are continuous and leave at the bound that bounds their term from
// below; the rest goes to the knapsack core as it is.
#include "mip/separators/sepknapsackrow.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "mip/search/mipprob.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

void knaprow(const mipsearch *s, const double *x, const int32_t *vblo, const int32_t *vbup,
             int32_t len, const int32_t *idx, const double *val, double rhs, const char *coltype,
             const double *lb, const double *ub, knapscratch &sc, int32_t *outcount, double *outrhs,
             int32_t *outidx, double *outval, workctr *work) {
  const int32_t n = s->prob.n;
  std::vector<int32_t> ind;
  std::vector<double> coef;
  ind.reserve(static_cast<size_t>(len));
  coef.reserve(static_cast<size_t>(len));
  for (int32_t t = 0; t < len; ++t) {
    const int32_t j = idx[t];
    const double a = val[t];
    if (j < n) {
      ind.push_back(j);
      coef.push_back(a);
      continue;
    }
    if (a == 0.0) continue;
    const double bd = a > 0.0 ? lb[j] : ub[j];
    if (std::fabs(bd) >= MIP_BNDINFTEST) return;
    rhs -= a * bd;
  }
  int32_t count = 0;
  std::vector<int32_t> cutind;
  std::vector<double> cutval;
  double cutrhs = 0.0;
  sepknapmaster(s, x, vblo, vbup, static_cast<int32_t>(ind.size()), ind.data(), coef.data(), rhs,
                coltype, lb, ub, sc, &count, &cutind, &cutval, &cutrhs, work);
  if (count <= 0) return;
  for (int32_t p = 0; p < count; ++p) {
    outidx[p] = cutind[p];
    outval[p] = cutval[p];
  }
  *outcount = count;
  *outrhs = cutrhs;
}

}  // namespace

void sepknapsackrow(const mipsearch *s, const double *x, const int32_t *vblo, const int32_t *vbup,
                    int32_t len, const int32_t *idx, const double *val, double rhs,
                    const char *coltype, const double *lb, const double *ub, knapscratch &sc,
                    int32_t *outcount, double *outrhs, int32_t *outidx, double *outval,
                    workctr *work) {
  *outcount = 0;
  *outrhs = 0.0;
  // Memory that runs out leaves the row without a cut, as any other limit does.
  try {
    knaprow(s, x, vblo, vbup, len, idx, val, rhs, coltype, lb, ub, sc, outcount, outrhs, outidx,
            outval, work);
  } catch (const std::bad_alloc &) {
    // The core's column positions must read -1 again for the next call.
    std::fill(sc.pos.begin(), sc.pos.end(), -1);
    *outcount = 0;
    *outrhs = 0.0;
  }
}

}  // namespace zelvon
