// Link-row state of a GUB link row.
#include "presolve/gubprobe/gublink.h"

namespace zelvon {

int32_t pregublinkstate(const pregubctx *ctx, int32_t row, const double *, const double *,
                        int32_t *, double *, double *, int32_t *, int32_t *, workctr *,
                        double *constant) {
  if (constant != nullptr) *constant = 0.0;
  return 2 * (row - ctx->nlin);
}

}  // namespace zelvon
