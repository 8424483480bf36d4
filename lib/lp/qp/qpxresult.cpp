// The solution of a finished QP simplex run in the caller's terms: x and the row slacks from the
// primal members of the KKT system, Pi from the row multipliers y and RC from the reduced costs
// d, unscaled and with the signs of '>' rows, negated columns and ModelSense applied; VBasis from
// the statuses of the x_j.
#include <cmath>

#include "lp/dual/spxwork.h"
#include "lp/qp/qpx.h"
#include "lp/qp/qpxint.h"
#include "runtime/errors.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The KKT work area of the model when it holds the run's basis for the model's own data.
const spxwork *kktwork(const ZLVmodel *model) {
  const spxwork *w = model->lpwork;
  if (w == nullptr || w->qprec == nullptr || w->vstat == nullptr || !qpxiskkt(model->derived2) ||
      model->data == nullptr) {
    return nullptr;
  }
  const mdldata *d = qpxbasedata(model);
  if (d->numvars != model->data->numvars || d->numconstrs != model->data->numconstrs ||
      w->n != d->numvars + d->numconstrs) {
    return nullptr;
  }
  return w;
}

template <typename T>
double valueat(const spxwork *w, int32_t v) {
  const int32_t s = w->vstat[v];
  if (s >= 0) return static_cast<double>(spxwidthof<T>(const_cast<spxwork *>(w)).xb[s]);
  double x = 0;
  if (s == VSTAT_LOWER || s == VSTAT_FIXED) x = w->lb[v];
  if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) x = w->ub[v];
  return std::fabs(x) < w->infbound ? x : 0.0;
}

template <typename T>
void readout(const ZLVmodel *model, const spxwork *w, double *x, double *slack, double *pi,
             double *rc) {
  const mdldata *d = qpxbasedata(model);
  const int32_t n = d->numvars, m = d->numconstrs, N = w->n;
  const double sense = d->objsense < 0 ? -1.0 : 1.0;
  const double objscale = w->objscale != 0 ? w->objscale : 1.0;
  auto greater = [&](int32_t i) { return d->sense != nullptr && d->sense[i] == '>'; };
  for (int32_t j = 0; j < n; ++j) {
    const double cs = d->colscale != nullptr ? d->colscale[j] : 1.0;
    const bool neg = mdlcolnegated(d, j);
    if (x != nullptr) {
      const double v = valueat<T>(w, j) * cs;
      x[j] = neg ? -v : v;
    }
    if (rc != nullptr) {
      const double v = valueat<T>(w, N + j) / objscale / cs;
      rc[j] = sense * (neg ? -v : v);
    }
  }
  for (int32_t i = 0; i < m; ++i) {
    const double rs = d->rowscale != nullptr ? d->rowscale[i] : 1.0;
    if (slack != nullptr) {
      // A right-hand side at or beyond the infinite bound is not scaled, nor is its slack.
      const bool infrhs = !(std::fabs(d->rhs[i]) < w->infbound);
      const double v = valueat<T>(w, N + n + i) / (infrhs ? 1.0 : rs);
      slack[i] = greater(i) ? -v : v;
    }
    if (pi != nullptr) {
      const double v = valueat<T>(w, n + i) * rs / objscale;
      pi[i] = sense * (greater(i) ? -v : v);
    }
  }
}

}  // namespace

bool qpxholdssol(const ZLVmodel *model) {
  const spxwork *w = kktwork(model);
  if (w == nullptr || (w->wflags & SPX_WBASICSOL) == 0) return false;
  const int s = model->status;
  return s == ZLV_OPTIMAL || s == ZLV_ITERATION_LIMIT || s == ZLV_TIME_LIMIT ||
         s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT || s == ZLV_MEM_LIMIT;
}

bool qpxholdsbasis(const ZLVmodel *model) { return kktwork(model) != nullptr; }

int qpxsolvecs(const ZLVmodel *model, double *x, double *slack, double *pi, double *rc) {
  if (!qpxholdssol(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const spxwork *w = kktwork(model);
  if (w->quad != 0) {
    readout<long double>(model, w, x, slack, pi, rc);
  } else {
    readout<double>(model, w, x, slack, pi, rc);
  }
  return 0;
}

int32_t qpxvbasis(const ZLVmodel *model, int32_t j) {
  const spxwork *w = kktwork(model);
  const int32_t s = w->vstat[j];
  if (s >= 0) return 0;
  const bool neg = mdlcolnegated(qpxbasedata(model), j);
  if (s == VSTAT_LOWER || s == VSTAT_FIXED) return neg ? VSTAT_UPPER : VSTAT_LOWER;
  if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) return neg ? VSTAT_LOWER : VSTAT_UPPER;
  return VSTAT_FREE;
}

}  // namespace zelvon
