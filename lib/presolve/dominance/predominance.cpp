// The reductions of this family not built yet: no changes.
#include "presolve/dominance/predominance.h"

namespace zelvon {

int preqbinsym(ZLVmodel *, pretrans *, workctr *) { return 0; }

}  // namespace zelvon
