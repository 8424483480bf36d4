// Stand-ins of the integer basis tracking: it does not exist yet, so every count refuses.
#include "lp/primal/xointbasis.h"

#include "zelvon_c.h"

namespace zelvon {

int32_t xointbasisbefore(spxwork* /*work*/) { return 0; }

int xointbasisafter(spxwork* /*work*/, int32_t /*before*/) { return ZLV_ERROR_NOT_SUPPORTED; }

int xointbasis(spxwork* /*work*/) { return ZLV_ERROR_NOT_SUPPORTED; }

}  // namespace zelvon
