// Writing a cut to the log: a debugging aid for reading the cuts a separator or the pool holds.
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "runtime/logwriter.h"

namespace zelvon {

int cutprint(ZLVenv *env, const mipcut *cut) {
  int rc = 0;
  for (int32_t k = 0; k < cut->nnz; ++k) rc = logmsg(env, " %+gx%d", cut->val[k], cut->ind[k]);
  rc = logmsg(env, " %s %g\n", cut->sense == '=' ? "==" : "<=", cut->rhs);
  return rc;
}

int cutprintdetail(ZLVenv *env, const double *lb, const double *ub, const char *types,
                   const double *x, int32_t type, double rhs, int32_t rank, int32_t n,
                   const int32_t *idx, const double *a, char sense, int collapse) {
  int rc = 0;
  if (type >= 0) rc = logmsg(env, "(cuttype %d) ", type);
  if (rank >= 0) rc = logmsg(env, "(rank = %d) ", rank);
  rc = logmsg(env, "(len = %d) ", n);
  const bool grouping = lb != nullptr && ub != nullptr && x != nullptr && collapse != 0;
  // Group A: terms at the bound where they are smallest (their smallest and largest terms and
  // their activity); group B: the other terms at zero (their smallest and largest terms).
  double alo = 0.0, ahi = 0.0, aact = 0.0, blo = 0.0, bhi = 0.0;
  bool ina = false, inb = false;
  double act = -rhs;  // over the terms printed one by one
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = idx[k];
    const double c = a[k];
    if (grouping) {
      const double low = c > 0 ? lb[j] : ub[j];
      const double high = c > 0 ? ub[j] : lb[j];
      if ((c > 0 && x[j] - lb[j] <= 1e-6) || (c < 0 && ub[j] - x[j] <= 1e-6)) {
        ina = true;
        alo += c * low;
        ahi += c * high;
        aact += c * x[j];
        continue;
      }
      if (std::fabs(x[j]) <= 1e-10) {
        inb = true;
        blo += c * low;
        bhi += c * high;
        continue;
      }
    }
    rc = logmsg(env, " %+g %c%d", c, types != nullptr ? types[j] : 'x', j);
    if (lb != nullptr && ub != nullptr) rc = logmsg(env, "[%g,%g]", lb[j], ub[j]);
    if (x != nullptr) {
      rc = logmsg(env, "[%g]", x[j]);
      act += c * x[j];
    }
  }
  if (ina) rc = logmsg(env, " + ...[%g,%g][%g]...", alo, ahi, aact);
  if (inb) rc = logmsg(env, " + ...[%g,%g]...", blo, bhi);
  rc = logmsg(env, " %c= %g", sense, rhs);
  if (x != nullptr) rc = logmsg(env, " (viol: %g)", act);
  rc = logmsg(env, "\n");
  return rc;
}

}  // namespace zelvon
