// The dominance, probing and clique reductions until they are built: no changes.
#include "presolve/dominance/predominance.h"

#include "presolve/core/preactivity.h"
#include "presolve/core/preconst.h"
#include "presolve/quad/prequad.h"

namespace zelvon {

int pregubprobe(ZLVmodel *, presearch *, prewmodel *, ZLVenv *, stopwatch *, int, int, int, int,
                int, int) {
  return 0;
}
int preqbinsym(ZLVmodel *, pretrans *, workctr *) { return 0; }

}  // namespace zelvon
