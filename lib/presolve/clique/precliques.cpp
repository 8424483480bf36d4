// Clique-based row strengthening.
#include "presolve/clique/preclique.h"

namespace zelvon {

int precliques(prewmodel *, ZLVenv *, stopwatch *) { return 0; }

}  // namespace zelvon
