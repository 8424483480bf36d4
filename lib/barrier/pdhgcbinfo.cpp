/*
 * Refuses every query with ZLV_ERROR_CALLBACK and writes nothing to the output pointer.
 */
#include "barrier/barcbinfo.h"
#include "zelvon_c.h"

namespace zelvon {

int pdhgcbinfo(const void *, int, void *) { return ZLV_ERROR_CALLBACK; }

}  // namespace zelvon
