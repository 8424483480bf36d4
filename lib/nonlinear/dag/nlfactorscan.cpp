// The multiplicative factors of an expression reference, with their exponents: collected into a
// mark array, or searched for the first marked factor that is bounded away from zero.
#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/dag/nlsimputil.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

namespace {

// State of one scan, fed factor by factor through visit. Mode 1 marks each factor's slot and lists
// it once; mode 0 stops at the first marked factor that passes nlsimpstrict and reports it with
// its exponent; any other mode looks up the exponent of the factor the caller put in *found.
struct scan {
  const prewmodel *w;
  const nldag *dag;
  uint8_t *marks;
  int32_t *list;
  int32_t *nlist;
  int mode;
  int32_t *found;
  double *exponent;
  int32_t offset;
  bool done = false;

  // Node references index the marks directly and column references follow from offset on, so marks
  // must cover both ranges.
  int64_t slot(int32_t ref) const {
    return ref >= 0 ? ref : static_cast<int64_t>(offset) + nldagrefcol(ref);
  }
  // One factor f with exponent e; true ends the scan.
  void visit(int32_t f, double e) {
    if (done) return;
    const int64_t k = slot(f);
    if (mode == 1) {
      if (marks[k] == 0) {
        marks[k] = 1;
        list[(*nlist)++] = static_cast<int32_t>(k);
      }
    } else if (mode == 0) {
      if (marks[k] != 0 && nlsimpstrict(w, dag, f)) {
        *found = f;
        *exponent = e;
        done = true;
      }
    } else if (f == *found) {
      *exponent = e;
      done = true;
    }
  }
};

// A positive integral exponent.
bool posint(double p) { return p > 0.0 && nlsimpintegral(p); }

}  // namespace

void nlfactorscan(const prewmodel *w, const nldag *dag, int32_t r, uint8_t *marks, int32_t *list,
                  int32_t *nlist, int mode, int32_t *found, double *exponent, int32_t offset,
                  workctr *work) {
  scan s{w, dag, marks, list, nlist, mode, found, exponent, offset};
  // Only mode 0 clears *found, since the lookup mode takes it as input.
  if (mode == 0) *found = -1;
  *exponent = 1.0;
  const nldagnode *N = nlsimplive(dag, r);
  if (N == nullptr) {
    s.visit(r, 1.0);
    return;
  }
  // The exponent passes to each factor of a product below: (x y)^3 gives x and y with exponent 3
  // each.
  if (N->type == NLDAG_POW && N->nchildren == 1 && posint(N->value)) {
    const int32_t x = N->children[0];
    const nldagnode *X = nlsimplivetype(dag, x, NLDAG_MULTIPLY);
    if (X != nullptr && X->nchildren >= 2) {
      for (int32_t j = 0; j < X->nchildren; ++j) s.visit(X->children[j], N->value);
      nldagwork(work, 2.0 * X->nchildren);
    } else {
      s.visit(x, N->value);
    }
    return;
  }
  if (N->type == NLDAG_MULTIPLY && N->nchildren >= 2) {
    for (int32_t j = 0; j < N->nchildren; ++j) {
      const int32_t c = N->children[j];
      const nldagnode *C = nlsimplivetype(dag, c, NLDAG_POW);
      if (C != nullptr && C->nchildren == 1 && posint(C->value)) {
        // A power inside a product counts twice, as its base and as itself: x^2 y yields x with 2,
        // x^2 with 1 and y with 1. The base goes first, so mode 0 prefers it.
        s.visit(C->children[0], C->value);
        s.visit(c, 1.0);
      } else {
        s.visit(c, 1.0);
      }
    }
    nldagwork(work, 2.0 * N->nchildren);
    return;
  }
  s.visit(r, 1.0);
}

}  // namespace zelvon
