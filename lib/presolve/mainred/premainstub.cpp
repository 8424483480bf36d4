// The main presolve's bound, singleton and aggregation reductions until they are built.
#include "presolve/mainred/premainred.h"

namespace zelvon {

int pretinyenum(presearch *, prewmodel *, workctr *) { return 0; }

}  // namespace zelvon
