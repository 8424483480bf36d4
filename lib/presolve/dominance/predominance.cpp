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
int preprobe(prewmodel *, ZLVenv *, stopwatch *, int) { return 0; }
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
int pretworows(prewmodel *, ZLVenv *, stopwatch *, int) { return 0; }
int presparsify(prewmodel *, ZLVenv *, stopwatch *, int32_t, int32_t) { return 0; }

// Gives the range of sum coefs[k] * x[cols[k]] over the box lb..ub alone. The unnamed arguments
// are not read, so the range also holds, perhaps loosely, under any further row.
void pretworowrange(char, double inf, const prewmodel *, int32_t n, const int32_t *cols,
                    const double *coefs, const double *, char, double, const double *lb,
                    const double *ub, double *upper, double *lower) {
  // These starts are also the results when n is 0 or every coefficient is zero.
  double lo = 0.0;
  double hi = 0.0;
  bool loinf = false;
  bool hiinf = false;
  for (int32_t k = 0; k < n; ++k) {
    const double a = coefs[k];
    // Without this skip, an absent column with an infinite bound would make a side infinite.
    if (a == 0.0) continue;
    const int32_t j = cols[k];
    // With coefficients 2 and -3 over [0,4] and [1,5], the minimum takes 0 and -15, the maximum 8
    // and -3.
    const double forlo = a > 0 ? lb[j] : ub[j];
    const double forhi = a > 0 ? ub[j] : lb[j];
    // Both signs are tested because a negative coefficient reads ub here. One infinite term
    // settles the side, whatever the finite ones add.
    if (forlo <= -inf || forlo >= inf) {
      loinf = true;
    } else {
      lo = preaddmin(lo, a * forlo);
    }
    if (forhi <= -inf || forhi >= inf) {
      hiinf = true;
    } else {
      hi = preaddmax(hi, a * forhi);
    }
  }
  *lower = loinf ? -PRE_NOVALUE : lo;
  *upper = hiinf ? PRE_NOVALUE : hi;
}

}  // namespace zelvon
