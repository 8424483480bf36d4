// The remote side of models (least version).
#include "remote/rmtmodel.h"

namespace zelvon {

int rmtmdlupdate(ZLVmodel *model) { return rmtsendupdate(model); }

}  // namespace zelvon
