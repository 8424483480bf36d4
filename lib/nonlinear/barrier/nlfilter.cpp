// A line-search filter over (violation, objective) pairs: a trial point is acceptable when no
// stored pair dominates it and its violation is below the upper limit.
#include <algorithm>

#include "barrier/baralloc.h"
#include "nonlinear/barrier/nlbar.h"
#include "zelvon_c.h"

namespace zelvon {

// Stores pairs of violation theta and objective phi and rejects trial points that are no better
// than a stored pair in both. nlfilterreset must run before the first test, since it sets the
// violation limits. nlfilteradd builds the margins into the pairs it stores, so nlfilteraccept
// compares without any, while nlfiltersuffdec measures progress against the current point alone.
int nlfilternew(ZLVenv *env, int32_t capacity, double gammaphi, double gammatheta, nlfilter **out) {
  *out = nullptr;
  auto *f = barcalloc<nlfilter>(env, 1);
  if (f == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (capacity > 0) {
    f->theta = barcalloc<double>(env, capacity);
    f->phi = baralloc<double>(env, capacity);
    if (f->theta == nullptr || f->phi == nullptr) {
      nlfilterfree(env, &f);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  f->capacity = capacity;
  f->gammaphi = gammaphi;
  f->gammatheta = gammatheta;
  *out = f;
  return 0;
}

void nlfilterfree(ZLVenv *env, nlfilter **holder) {
  if (holder == nullptr || *holder == nullptr) return;
  envfree(env, (*holder)->theta);
  envfree(env, (*holder)->phi);
  envfree(env, *holder);
  *holder = nullptr;
}

// Emptying needs only the count; the arrays stay allocated. A theta0 of 20 gives limits 2e-3 and
// 2e5, and any value up to 1 gives 1e-4 and 1e4.
void nlfilterreset(nlfilter *f, double theta0) {
  f->count = 0;
  f->thetamin = 1e-4 * std::max(1.0, theta0);
  f->thetamax = 1e4 * std::max(1.0, theta0);
  ++f->resets;
}

int nlfilteraccept(const nlfilter *f, double theta, double phi) {
  if (theta >= f->thetamax) return 0;
  for (int32_t k = 0; k < f->count; ++k) {
    if (theta >= f->theta[k] && phi >= f->phi[k]) return 0;
  }
  return 1;
}

// Enough progress in either measure suffices. With gammatheta 0.01 and theta 2, a trial violation
// of 1.98 passes whatever its objective.
int nlfiltersuffdec(const nlfilter *f, double theta, double phi, double trialtheta,
                    double trialphi) {
  if (trialtheta <= (1.0 - f->gammatheta) * theta) return 1;
  return trialphi <= phi - f->gammaphi * theta ? 1 : 0;
}

void nlfilteradd(nlfilter *f, double theta, double phi) {
  if (f->capacity <= 0) return;
  const double t = (1.0 - f->gammatheta) * theta;
  const double p = phi - f->gammaphi * theta;
  int32_t worst = -1;
  // A pair dominated by the new one is overwritten by the last pair, so k stays put to test the
  // pair moved in.
  for (int32_t k = 0; k < f->count;) {
    if (f->theta[k] >= t && f->phi[k] >= p) {
      --f->count;
      f->theta[k] = f->theta[f->count];
      f->phi[k] = f->phi[f->count];
      continue;
    }
    if (worst < 0 || f->theta[k] > f->theta[worst]) worst = k;
    ++k;
  }
  // Reached only if nothing was removed. The pair with the largest violation gives way, and the
  // new one takes the last slot.
  if (f->count == f->capacity) {
    const int32_t last = f->count - 1;
    f->theta[worst] = f->theta[last];
    f->phi[worst] = f->phi[last];
    f->theta[last] = t;
    f->phi[last] = p;
    return;
  }
  f->theta[f->count] = t;
  f->phi[f->count] = p;
  ++f->count;
}

}  // namespace zelvon
