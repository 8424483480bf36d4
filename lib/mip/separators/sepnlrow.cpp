// Linearisation cuts of function rows into the search's pool.
#include "mip/separators/sepnlrow.h"

#include <algorithm>

#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "nonlinear/funcapprox/nlapproxrows.h"
#include "nonlinear/funcapprox/nlrowserv.h"

namespace zelvon {

namespace {

// The sink of the cuts: each goes into the search's pool; taken counts the cuts the pool took
// (a repeat of a held cut, or a refusal of a full pool, is no error and no cut).
struct poolsink {
  mipsearch *search;
  int32_t force;
  workctr *work;
  int32_t taken = 0;
  static int file(void *self, int32_t x, double a, int32_t y, double b, double c) {
    auto *s = static_cast<poolsink *>(self);
    int32_t ind[2] = {x, y};
    double val[2] = {a, b};
    int took = 0;
    const int rc = cutaddpool(s->search, 2, ind, val, '<', CUT_NLLIN, c, 0, &took, s->work, 0, 0,
                              0, s->force, 1, 1);
    if (rc == 0 && took != 0) ++s->taken;
    return rc;
  }
};

}  // namespace

int sepnlrows(mipnode *node, mipsearch *search, const double *x, int force, int32_t *counter,
              double tolerance, workctr *work) {
  (void)node;
  const mipprob &p = search->prob;
  if (p.nfr <= 0 || x == nullptr) return 0;
  poolsink sink{search, force != 0 ? 1 : 0, work};
  int handed = 0;
  // The global bounds: a cut resting on them holds at every node of the tree.
  const int rc = nlrowsepcuts(mipenv(search), p.nfr, p.frrows, mipcurlb(search),
                              mipcurub(search), x, force != 0 ? 1 : 0, tolerance,
                              &poolsink::file, &sink, &handed, work);
  *counter += sink.taken;
  return rc;
}

double sepnlrowsmaxviol(const mipsearch *search, const double *x) {
  const mipprob &p = search->prob;
  double v = 0.0;
  for (int32_t t = 0; t < p.nfr; ++t) v = std::max(v, nlrowviol(p.frrows[t], x));
  return v;
}

}  // namespace zelvon
