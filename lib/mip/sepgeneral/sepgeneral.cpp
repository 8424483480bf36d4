// The general-purpose separators (least version: nothing is found).
#include "mip/sepgeneral/sepgeneral.h"

namespace zelvon {

int sepgeneralsweep(mipsearch *, mipnode *, nodelpctx *, int32_t, int32_t *, workctr *) {
  return 0;
}

}  // namespace zelvon
