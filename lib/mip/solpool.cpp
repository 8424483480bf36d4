// The solution pool of a model (least version).
#include "mip/solpool.h"

namespace zelvon {

void poolclear(ZLVmodel *) {}

}  // namespace zelvon
