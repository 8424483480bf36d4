#include "nonlinear/nlbarcbinfo.h"

#include "zelvon_c.h"

namespace zelvon {

int nlbarcbinfo(const void *, int, void *) { return ZLV_ERROR_CALLBACK; }

}  // namespace zelvon
