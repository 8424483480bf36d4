// Coefficient statistics (least version).
#include "model/coefstats.h"

#include "zelvon_c.h"

namespace zelvon {

// Nothing is computed or printed yet; the optimize path goes on as if the block were empty.
int statcoefstats(ZLVmodel *, int) { return 0; }

}  // namespace zelvon
