// Quadratic objective terms queued by the building interface, and the sense-character check of
// the constraint interfaces.
#pragma once

#include "model/store/mdlrec.h"

namespace zelvon {

// Canonical sense of *sense in place: '<', '=', '>' stay; letters compare in lower case
// ('e' '=', 'l' '<', 'g' '>'). Anything else: 10003 "Invalid constraint sense: '%c'" on the
// model (when given).
int mdlchksense(ZLVmodel *model, char *sense);

}  // namespace zelvon
