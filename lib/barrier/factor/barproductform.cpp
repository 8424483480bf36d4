// The product form of dense columns: after the sparse factorization the dense items are folded
// into the pivots one rank-one modification at a time, and the solves apply the stored
// modifications.
#include <cmath>
#include <cstring>

#include "barrier/baralloc.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

// Works on a copy of the pivots, one dense item at a time, and writes it back after the last item.
// If the limit check stops the loop, pivots and invpivots keep their old values, model->status
// holds the reason and the return value is still 0.
int barpfdense(ZLVmodel *model, barwork *w, barfactor *f, workctr *counter) {
  ZLVenv *env = model != nullptr ? model->env : nullptr;
  const int32_t m = w->nsys;
  double *d = baralloc<double>(env, m);
  double *b = barcalloc<double>(env, m);
  double *v = barcalloc<double>(env, m);
  if (m > 0 && (d == nullptr || b == nullptr || v == nullptr)) {
    envfree(env, d);
    envfree(env, b);
    envfree(env, v);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t i = 0; i < m; ++i) d[i] = f->pivots[i];
  f->pfcount = 0;
  bool stopped = false;
  for (int32_t k = 0; k < w->ndense && !stopped; ++k) {
    // v: the dense item's row of L scaled by the pivots.
    for (int64_t e = f->itemstart[k]; e < f->itemstart[k + 1]; ++e) {
      const int32_t p = f->itempanel[e];
      const int32_t pw = f->panel[p];
      const int64_t at = barpanelrowoffset(f->itemoffset[e], pw);
      for (int32_t j = 0; j < pw; ++j) {
        const double l = f->singleprec != 0 ? static_cast<const float *>(f->colvals[p])[at + j]
                                            : static_cast<const double *>(f->colvals[p])[at + j];
        // A zero pivot is replaced by 1 so that the entry of L still reaches v and the zero-pivot
        // branch below can use it.
        const double piv = f->pivots[p + j] != 0.0 ? f->pivots[p + j] : 1.0;
        v[p + j] = piv * l;
      }
    }
    // pfcount equals k here, so this applies the modifications of the items before k.
    barpfforward(f, v);
    const int32_t item = w->denselist[k];
    const double theta =
        item < w->ncols ? w->btheta[item] : w->btheta[w->conestart[item - w->ncols]];
    // t is the running 1 + theta * sum(v*v/d). With d = 2, v = 2, theta = 3 and t = 1, tn is 7, b
    // is 6/14 and d becomes 14, which is 2 + 3*2*2.
    double t = 1.0;
    for (int64_t e = f->pfstart[k]; e < f->pfstart[k + 1]; ++e) {
      const int32_t r = f->pfrows[e];
      const double vr = v[r];
      if (d[r] != 0.0) {
        const double tn = vr * vr * theta / d[r] + t;
        if (std::fabs(tn) <= 1e-16) {
          d[r] = 0.0;
          b[r] = 0.0;
        } else {
          b[r] = vr * theta / (d[r] * tn);
          d[r] = d[r] * tn / t;
          t = tn;
        }
      } else if (theta != 0.0 && std::fabs(vr * vr / theta) > 1e-24) {
        // A zero pivot takes the rest of the modification: v = 2, theta = 3 and t = 1 give d = 12
        // and b = 0.5. The later rows keep their d and get a zero b.
        b[r] = 1.0 / vr;
        d[r] = vr * vr * theta / t;
        for (int64_t q = e + 1; q < f->pfstart[k + 1]; ++q) b[f->pfrows[q]] = 0.0;
        break;
      } else {
        d[r] = 0.0;
        b[r] = 0.0;
      }
    }
    for (int64_t e = f->pfstart[k]; e < f->pfstart[k + 1]; ++e) {
      const int32_t r = f->pfrows[e];
      f->pfbeta[e] = b[r];
      f->pfvals[e] = v[r];
      // b and v are reused by the next item, which expects zeros outside its own entries.
      b[r] = 0.0;
      v[r] = 0.0;
    }
    f->pfcount = k + 1;
    if (model != nullptr && counter != nullptr) {
      const int s = limitcheck(env, counter);
      if (s != 0) {
        model->status = s;
        stopped = true;
      }
    }
  }
  if (!stopped) {
    for (int32_t i = 0; i < m; ++i) {
      f->pivots[i] = d[i];
      f->invpivots[i] = d[i] != 0.0 ? 1.0 / d[i] : 0.0;
    }
  }
  envfree(env, d);
  envfree(env, b);
  envfree(env, v);
  return 0;
}

// Solves with unit lower triangles whose entry (i, j) is pfvals[i]*pfbeta[j], in one sweep per
// item. With vals (2, 4), beta (0.5, 0.25) and x = (1, 5), t becomes 0.5 and x ends as (1, 3).
void barpfforward(const barfactor *f, double *x) {
  for (int32_t k = 0; k < f->pfcount; ++k) {
    double t = 0.0;
    for (int64_t e = f->pfstart[k]; e < f->pfstart[k + 1]; ++e) {
      const int32_t r = f->pfrows[e];
      x[r] -= f->pfvals[e] * t;
      t += x[r] * f->pfbeta[e];
    }
  }
}

// The transposed solve: items and rows run in reverse, and pfbeta and pfvals swap roles. With the
// same vals and beta, x = (1, 3) gives t = 12 and ends as (-5, 3).
void barpfbackward(const barfactor *f, double *x) {
  for (int32_t k = f->pfcount - 1; k >= 0; --k) {
    double t = 0.0;
    for (int64_t e = f->pfstart[k + 1] - 1; e >= f->pfstart[k]; --e) {
      const int32_t r = f->pfrows[e];
      x[r] -= f->pfbeta[e] * t;
      t += x[r] * f->pfvals[e];
    }
  }
}

}  // namespace zelvon
