#include "presolve/precbinfo.h"

#include "zelvon_c.h"

namespace zelvon {

int precbinfo(const void *, int, int *) { return ZLV_ERROR_CALLBACK; }

}  // namespace zelvon
