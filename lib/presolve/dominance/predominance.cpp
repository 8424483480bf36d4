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
int precliques(prewmodel *, ZLVenv *, stopwatch *) { return 0; }
int precliquemerge(prewmodel *, ZLVenv *, stopwatch *, int) { return 0; }
int precliqsub(prewmodel *, ZLVenv *, stopwatch *) { return 0; }
int presubsume(prewmodel *, ZLVenv *, stopwatch *) { return 0; }
int precovers(prewmodel *, ZLVenv *, stopwatch *) { return 0; }
int predominated(prewmodel *, ZLVenv *, stopwatch *) { return 0; }
int precancel(prewmodel *, ZLVenv *, int, stopwatch *) { return 0; }
int precancelcol(prewmodel *, ZLVenv *, int, stopwatch *) { return 0; }
int predualslack(prewmodel *, ZLVenv *, stopwatch *) { return 0; }
int preaggrstep(prewmodel *, ZLVenv *, stopwatch *) { return 0; }
int presparsify(prewmodel *, ZLVenv *, stopwatch *, int32_t, int32_t) { return 0; }
int preqobjfixcol(prewmodel *, ZLVenv *) { return 0; }
int preqobjdualfix(prewmodel *, ZLVenv *) { return 0; }
int preqobjprobe(prewmodel *, ZLVenv *, int32_t *removed) {
  *removed = 0;
  return 0;
}
int preqbinsym(ZLVmodel *, pretrans *, workctr *) { return 0; }
int preqcpass(ZLVenv *env, prewmodel *w, void *, void *, int, int32_t *) {
  return preqcaggregate(env, w);
}
int preqcfoldfixed(ZLVenv *, prewmodel *, int) { return 0; }

}  // namespace zelvon
