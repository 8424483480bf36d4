// The aggregation core: one aggregated row turned into cuts by the derived-cut families.
#include "mip/separators/sepaggr.h"

namespace zelvon {

int sepaggrcore(sepaggrctx *ctx, int32_t len, char sense, const int32_t *idx, const double *vals,
                int32_t rank, double rhs, int32_t p, int32_t flowflag, int32_t mixing,
                int32_t *counter, workctr *work) {
  (void)ctx, (void)len, (void)sense, (void)idx, (void)vals, (void)rank, (void)rhs, (void)p;
  (void)flowflag, (void)mixing, (void)work;
  *counter = 0;
  return 0;
}

int sepaggrknapsack(mipsearch *search, mipworker *worker, const char *coltype, const double *lb,
                    const double *ub, const double *x, double rhs, const int32_t *const *vbpair,
                    int32_t count, const int32_t *idx, const double *dense, double *scratch,
                    int32_t *outcount, double *outrhs, int32_t *outidx, double *outval,
                    workctr *work) {
  (void)search, (void)worker, (void)coltype, (void)lb, (void)ub, (void)x, (void)rhs;
  (void)vbpair, (void)count, (void)idx, (void)dense, (void)scratch, (void)outrhs, (void)outidx;
  (void)outval, (void)work;
  *outcount = 0;
  return 0;
}

}  // namespace zelvon
