// The cut-generating LP of the aggregation separator.
#include "mip/separators/sepcglp.h"

#include "mip/separators/sepaggr.h"

namespace zelvon {

int sepcglp(sepaggrctx *ctx, int32_t count, const int32_t *list, int32_t *idx, double *dense,
            int32_t flowflag, double *stats, int32_t *out, workctr *work) {
  (void)ctx;
  (void)count;
  (void)list;
  (void)idx;
  (void)dense;
  (void)flowflag;
  (void)stats;
  (void)work;
  *out = 0;
  return 0;
}

}  // namespace zelvon
