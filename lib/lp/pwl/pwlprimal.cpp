// The piecewise-linear primal simplex: the set-up of the segment state for a solve, the placing
// of nonbasic columns on segments by their status, and the width dispatch.
#include "lp/pwl/pwlprimal.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "lp/factor/lusolve.h"
#include "lp/primal/spxprimal.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool haspieces(const pwlseg *rec, int32_t j) {
  return rec->segcount != nullptr && j < rec->n && rec->segcount[j] > 0;
}

}  // namespace

int pwlsegready(ZLVmodel *model, pwlseg **rec) {
  spxwork *work = model->lpwork;
  int rc = 0;
  if (work->pwl == nullptr && (rc = pwlsegstate(model)) != 0) return rc;
  *rec = work->pwl;
  // Reload the working arrays, keeping the segments.
  if ((*rec)->state == 0) pwlsegapply(work, mdlsolvedata(model));
  return 0;
}

void pwlplacenonbasic(spxwork *work, pwlseg *rec) {
  // Start values (superbasic candidates, status free) place their column on the segment that
  // holds the value, clamped into the column's range; the column stays free at that value.
  std::vector<double> start;
  for (int32_t k = 0; k < work->nsuperbasic; ++k) {
    const int32_t j = work->sbcand[k];
    if (j >= rec->n || !haspieces(rec, j) || work->vstat[j] != VSTAT_FREE) continue;
    if (start.empty()) start.assign(static_cast<size_t>(rec->n), std::nan(""));
    start[j] = work->sbcandval[k];
  }
  for (int32_t j = 0; j < rec->n; ++j) {
    if (!haspieces(rec, j) || rec->curseg[j] >= 0 || work->vstat[j] >= 0) continue;
    const int32_t c = rec->segcount[j], b = rec->segstart[j];
    const int32_t st = work->vstat[j];
    if (!start.empty() && !std::isnan(start[j])) {
      const double v = std::clamp(start[j], rec->collb[j], rec->segend[b + c - 1]);
      rec->curseg[j] = pwlsegof(rec, j, v);
    } else if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) {
      rec->curseg[j] = c - 1;
    } else if (st == VSTAT_FREE || st == VSTAT_TEMPFIXED) {
      int32_t best = 0;
      for (int32_t s = 1; s < c - 1; ++s) {
        if (std::fabs(rec->segend[b + s]) < std::fabs(rec->segend[b + best])) best = s;
      }
      rec->curseg[j] = best + 1;
      work->vstat[j] = VSTAT_LOWER;
    } else {
      rec->curseg[j] = 0;
    }
  }
}

void pwlloadplaced(spxwork *work, pwlseg *rec, const mdldata *d) {
  std::vector<int32_t> unplaced;
  for (int32_t j = 0; j < rec->n; ++j) {
    if (haspieces(rec, j) && rec->curseg[j] < 0) unplaced.push_back(j);
  }
  rec->state = -1;
  pwlsegapply(work, d);
  for (const int32_t j : unplaced) {
    rec->objoffset -= rec->segicpt[rec->segstart[j] + rec->curseg[j]] * rec->costmul;
    rec->curseg[j] = -1;
    rec->lb[j] = d->lb[j];
    rec->ub[j] = d->ub[j];
    rec->cost[j] = d->obj[j] * rec->costmul;
  }
  rec->state = unplaced.empty() ? 1 : -2;
}

int pwlprimalsel(ZLVmodel *model, workctr *wc) {
  const spxwork *w = model->lpwork;
  if (w != nullptr && w->quad == 1) return pwlprimal<long double>(model, wc);
  return pwlprimal<double>(model, wc);
}


}  // namespace zelvon
