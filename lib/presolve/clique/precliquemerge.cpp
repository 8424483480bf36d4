// Merging and extension of clique rows.
#include "presolve/clique/preclique.h"

namespace zelvon {

int precliquemerge(prewmodel *, ZLVenv *, stopwatch *, int) { return 0; }

void preaddnztail(ZLVenv *, prewmodel *, int32_t, int32_t, prenode *, prenode *, double,
                  int *status) {
  *status = 1;
}

}  // namespace zelvon
