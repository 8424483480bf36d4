// Implied-bound cuts: an implication "binary at value v forces x >= g" (or x <= h) written as a
// variable bound on x over the literal of the binary, added when the LP point violates it.
#include <algorithm>
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double VIOLTOL = 1e-3;

}  // namespace

int sepimplbd(mipsearch *s, const double *x, int32_t *count, workctr *work) {
  const mipimpliclist *l = s->impl;
  if (l == nullptr || l->count == 0) return 0;
  const mipprob &p = s->prob;
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  int rc = 0;
  for (int32_t j = 0; j < p.n && rc == 0; ++j) {
    if (l->colbeg[j + 1] == l->colbeg[j]) continue;
    // The most violated implication of each side.
    int32_t bestlo = -1;
    int32_t bestup = -1;
    double violo = VIOLTOL;
    double vioup = VIOLTOL;
    for (int32_t k = l->colbeg[j]; k < l->colbeg[j + 1]; ++k) {
      const mipimplic &im = l->list[k];
      const int32_t z = im.binary;
      if (lb[z] != 0.0 || ub[z] != 1.0) continue;
      const double lit = im.value == 1 ? x[z] : 1.0 - x[z];
      if (im.sense == '>') {
        if (mipinflb(lb[j])) continue;
        const double v = lb[j] + (im.bound - lb[j]) * lit - x[j];
        if (v > violo) {
          violo = v;
          bestlo = k;
        }
      } else {
        if (mipinfub(ub[j])) continue;
        const double v = x[j] - (ub[j] - (ub[j] - im.bound) * lit);
        if (v > vioup) {
          vioup = v;
          bestup = k;
        }
      }
    }
    for (int32_t k : {bestlo, bestup}) {
      if (k < 0 || rc != 0) continue;
      const mipimplic &im = l->list[k];
      const int32_t z = im.binary;
      int32_t ind[2] = {j, z};
      double val[2];
      double rhs;
      if (im.sense == '>') {
        // x >= lb + (g - lb) * lit, as -x + (g - lb) * lit <= -lb.
        const double d = im.bound - lb[j];
        val[0] = -1.0;
        val[1] = im.value == 1 ? d : -d;
        rhs = im.value == 1 ? -lb[j] : -lb[j] - d;
      } else {
        // x <= ub - (ub - h) * lit, as x + (ub - h) * lit <= ub.
        const double d = ub[j] - im.bound;
        val[0] = 1.0;
        val[1] = im.value == 1 ? d : -d;
        rhs = im.value == 1 ? ub[j] : ub[j] - d;
      }
      int added = 0;
      rc = cutaddpool(s, 2, ind, val, '<', CUT_IMPLIED, rhs, 0, &added, work);
      if (added != 0) ++*count;
    }
    if (work != nullptr) workadd(work, 4.0 * (l->colbeg[j + 1] - l->colbeg[j]) * work->rate);
  }
  return rc;
}

}  // namespace zelvon
