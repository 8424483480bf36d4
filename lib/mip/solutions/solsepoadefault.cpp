// Weak defaults of the outer-approximation separators that candidate processing calls: they add
// no cut. The separators' own definitions (lib/mip/separators) take their place at link time;
// this file goes once they are built.
#include <cstdint>

#include "mip/solutions/solquad.h"

namespace zelvon {

__attribute__((weak)) int sepoa(mipnode *, mipsearch *, const double *, int, int, int32_t *,
                                double, double, double, int, workctr *) {
  return 0;
}

__attribute__((weak)) int sepoa2(mipnode *, mipsearch *, const double *, int32_t *, int,
                                 workctr *) {
  return 0;
}

}  // namespace zelvon
