// The GUB cover cut of one aggregated row.
//
// The row is rewritten over binary columns as the cover family of the aggregated rows does it
// (sepbinrewrite), given a little room (0.001 on the right-hand side) and handed to the GUB
// cover core when it is worth a try: at least two and at most 100000 binaries, one of them
// fractional at the point, and the point within the rewritten row.
#include "mip/separators/sepgubrow.h"

#include <new>

#include "mip/cuts/sepcoveragg.h"
#include "mip/search/mipsearch.h"
#include "runtime/errors.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr int32_t MAXGUBROW = 100000;
constexpr double RHSROOM = 0.001;

}  // namespace

int sepgubrow(const mipsearch *s, const char *coltype, const double *lb, const double *ub,
              const double *x, const gubtable *table, double rhs, double minviol, double tol,
              const int32_t *vblo, const int32_t *vbup, int32_t len, const int32_t *idx,
              const double *dense, sepgubrowscratch &sc, int32_t *outcount, double *outrhs,
              int32_t *outidx, double *outval, workctr *work) {
  *outcount = 0;
  *outrhs = 0.0;
  if (table == nullptr || !table->built || len <= 0) return 0;
  const int32_t n = s->prob.n;
  double units = 0.0;
  try {
    double brhs = 0.0;
    const bool ok = sepbinrewrite(s, n, coltype, lb, ub, rhs, vblo, vbup, len, idx, dense, sc.subst,
                                  sc.ind, sc.val, &sc.rowcol, &sc.rowval, &brhs, &units);
    const size_t d = sc.rowcol.size();
    if (!ok || d < 2 || d > static_cast<size_t>(MAXGUBROW)) {
      workcharge(work, units);
      return 0;
    }
    brhs += RHSROOM;
    int32_t frac = 0;
    double act = 0.0;
    for (size_t q = 0; q < d; ++q) {
      const double v = x[sc.rowcol[q]];
      if (v > tol && v < 1.0 - tol) ++frac;
      act += sc.rowval[q] * v;
    }
    units += 3.0 * static_cast<double>(d);
    if (frac == 0 || act > brhs) {
      workcharge(work, units);
      return 0;
    }
    if (sc.gub.dense.size() < static_cast<size_t>(n))
      sc.gub.dense.assign(static_cast<size_t>(n), 0.0);
    if (sc.gub.counter.size() < static_cast<size_t>(table->count)) {
      sc.gub.counter.assign(static_cast<size_t>(table->count), 0);
    }
    double crhs = 0.0;
    const int got = gubcovercore(*table, sc.rowcol, sc.rowval, brhs, minviol, tol, x, sc.gub,
                                 &sc.outcol, &sc.outval, &crhs, &units);
    workcharge(work, units);
    if (got == 0) return 0;
    const int32_t k = static_cast<int32_t>(sc.outcol.size());
    for (int32_t p = 0; p < k; ++p) {
      outidx[p] = sc.outcol[p];
      outval[p] = sc.outval[p];
    }
    *outcount = k;
    *outrhs = crhs;
    return 0;
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
