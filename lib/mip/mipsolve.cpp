// The MIP driver (least version).
#include "mip/mipsolve.h"

#include <cmath>
#include <cstdio>

#include "runtime/errors.h"

namespace zelvon {

int mipsolve(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "MIP solver not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

int mipsolveimprove(ZLVmodel *model, workctr *) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "MIP improvement phase not available");
  return ZLV_ERROR_NOT_SUPPORTED;
}

void mippresolvedsummary(ZLVenv *, ZLVmodel *) {}

int mipgapreached(ZLVenv *env, double incumbent, double bound) {
  // Written as negated comparisons so that NaN, for which every comparison is false, also answers
  // 0.
  if (!(std::fabs(incumbent) < 1e100) || !(std::fabs(bound) < 1e100)) return 0;
  double gap = incumbent - bound;
  if (gap <= env->par[P_MIPGapAbs].d) return 1;
  // Incumbent 200 and bound 198 give 2 / 200 = 0.01, reached once MIPGap is 0.01 or more. The test
  // for > 0 keeps a zero incumbent out of the division.
  return std::fabs(incumbent) > 0 && gap / std::fabs(incumbent) <= env->par[P_MIPGap].d ? 1 : 0;
}

double mipincumbentobj(ZLVmodel *) { return 1e100; }

void mipfmtnum(char *buffer, int digits, double value) {
  // The buffer must hold 32 bytes; longer text is cut there, terminator included.
  std::snprintf(buffer, 32, "%.*g", digits, value);
}

}  // namespace zelvon
