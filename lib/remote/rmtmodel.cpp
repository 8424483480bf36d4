// The remote side of models (least version).
#include "remote/rmtmodel.h"

namespace zelvon {

void rmtfreemodel(ZLVmodel *model) {
  if (model != nullptr) model->remotenum = 0;
}

int rmtresetmodel(ZLVmodel *, int) { return ZLV_ERROR_NOT_SUPPORTED; }

int rmtmdlupdate(ZLVmodel *model) { return rmtsendupdate(model); }

void rmtfreeattrcache(ZLVmodel *) {}

}  // namespace zelvon
