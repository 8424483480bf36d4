#include "features/record.h"

namespace zelvon {

int recstart(ZLVenv *) { return ZLV_ERROR_NOT_SUPPORTED; }

// Without an open recording there is nothing to write.
int recparam(ZLVenv *, const char *, const char *) { return 0; }
int recloadenv(ZLVenv *) { return 0; }
int recfreeenv(ZLVenv *) { return 0; }
int recfinish(ZLVenv *) { return 0; }
int recresetparams(ZLVenv *) { return 0; }

}  // namespace zelvon
