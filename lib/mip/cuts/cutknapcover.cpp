// The lifted cover cut of a knapsack given as items over columns: the lifting works on the
// items (cutliftcover); the cut it returns is written over the columns and kept only when the
// point violates it.
#include "mip/cuts/cutknapcover.h"

#include <new>

#include "mip/cuts/cutlift.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

int cutknapcover(ZLVenv *env, int32_t n, int32_t k, const int32_t *col, const double *w,
                 const char *comp, double cap, double feastol, double inttol, const double *xt,
                 const double *key, int32_t *outcount, double *outrhs, int32_t *outcol,
                 double *outval, cutknapcoverscratch &sc, workctr *work) {
  *outcount = 0;
  *outrhs = 0.0;
  if (k <= 0) return 0;
  for (int32_t i = 0; i < k; ++i) {
    if (col[i] < 0 || col[i] >= n || !(w[i] >= 0.0)) return 0;
  }
  try {
    sc.items.resize(static_cast<size_t>(k));
    sc.alpha.resize(static_cast<size_t>(k));
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t len = 0;
  double rhs = 0.0;
  const int rc = cutliftcover(env, k, w, comp, cap, feastol, inttol, xt, &len, &rhs,
                              sc.items.data(), sc.alpha.data(), work, key);
  if (rc != 0 || len == 0) return rc;
  // The cut over the columns, with its violation at the point (item values turned back).
  double act = 0.0;
  for (int32_t p = 0; p < len; ++p) {
    const int32_t i = sc.items[p];
    const double a = static_cast<double>(sc.alpha[i]);
    outcol[p] = col[i];
    outval[p] = a;
    act += a * (comp[i] != 0 ? 1.0 - xt[i] : xt[i]);
  }
  workcharge(work, 2.0 * len);
  if (!(act > rhs + feastol)) return 0;
  *outcount = len;
  *outrhs = rhs;
  return 0;
}

}  // namespace zelvon
