// Preparation of the bounds of a barrier work area: bounds implied by the rows for free
// columns, upper bounds the rows already imply, the bound codes and ranges, and the shift of
// finite lower bounds into the right-hand side and the objective constant.
#include <algorithm>
#include <cmath>
#include <vector>

#include "barrier/baralloc.h"
#include "barrier/ipm/ipm.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Prepares a barrier model's bounds before the iterations. barimpliedbounds first changes the
// bounds themselves, giving free columns an implied bound and dropping redundant upper ones, then
// derives the flags and index ranges from the result, and last turns the upper bounds of boxed
// columns into widths. barshiftbounds then moves finite lower bounds into the right-hand side and
// objective. All results live in the shared barwork, and bounds of magnitude 1e30 or more count as
// infinite.
constexpr double INF = 1e30;

// Free columns get a bound the rows imply.
int boundfree(ZLVmodel *model, barwork *w, workctr *counter) {
  // Tightens private copies L and U over two passes, so that a bound found in one row can feed
  // another. Only the chosen bound of a free column is written back to the work area.
  ZLVenv *env = model->env;
  const mdldata *d = model->data;
  const int32_t m = w->nrows;
  const int32_t n = w->ncols;
  try {
    std::vector<double, envallocator<double>> L(d->lb, d->lb + n, envallocator<double>(env));
    std::vector<double, envallocator<double>> U(d->ub, d->ub + n, envallocator<double>(env));
    std::vector<double, envallocator<double>> vals{envallocator<double>(env)};
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t i = 0; i < m; ++i) {
        const int64_t b = w->arowbeg[i];
        const int32_t len = static_cast<int32_t>(w->arowbeg[i + 1] - b);
        const int32_t *cols = w->acolind + b;
        const double *a = w->arowval + b;
        const int uses = w->rowsense[i] == '=' ? 2 : 1;
        for (int use = 0; use < uses; ++use) {
          // An equality is used as two <= rows, first negated and then as it stands; other rows
          // are used once, as <=.
          const double s = uses == 2 && use == 0 ? -1.0 : 1.0;
          int32_t k = 0;
          const double act = actfinitecount(len, cols, a, L.data(), U.data(), &k, s, counter);
          const double slack = s * w->rhs[i] - act;
          if (slack < -1e-6) continue;
          if (k == 0) {
            // With no infinite term, each column may use up the whole slack from its bound in act.
            // With L = 1, sa = 2 and slack 6, U becomes at most 1 + 6/2 = 4.
            for (int32_t t = 0; t < len; ++t) {
              const int32_t c = cols[t];
              const double sa = s * a[t];
              if (sa > 1e-6) U[c] = std::min(U[c], L[c] + slack / sa);
              if (sa < -1e-6) L[c] = std::max(L[c], U[c] + slack / sa);
            }
          } else if (k == 1) {
            // With one infinite term, act covers the other columns, so only the column causing it
            // can be bounded, by slack / sa.
            int32_t at = len - 1;
            for (int32_t t = 0; t < len; ++t) {
              const double sa = s * a[t];
              const int32_t c = cols[t];
              if ((sa > 0 && L[c] <= -INF) || (sa < 0 && U[c] >= INF)) {
                at = t;
                break;
              }
            }
            const int32_t c = cols[at];
            const double sa = s * a[at];
            if (sa > 1e-6) U[c] = slack / sa;
            if (sa < -1e-6) L[c] = slack / sa;
          }
        }
      }
    }
    w->nfree = 0;
    for (int32_t j = w->nconevars; j < n; ++j) {
      if (!(d->lb[j] <= -INF && d->ub[j] >= INF)) continue;
      // A column with a quadratic diagonal entry stays free and is only counted.
      if (w->qdiag != nullptr && std::fabs(w->qdiag[j]) > 1e-10) {
        ++w->nfree;
        continue;
      }
      const double a = std::fabs(L[j]);
      const double b = std::fabs(U[j]);
      // Only the implied bound nearer zero is installed, loosened by 0.01, and only below 1e6. L =
      // -50 and U = 3 give ub = 3.01 and leave lb infinite.
      if (b <= a) {
        if (b < 1e6) {
          w->ub[j] = U[j] + 0.01;
        } else {
          ++w->nfree;
        }
      } else if (a < 1e6) {
        w->lb[j] = L[j] - 0.01;
      } else {
        ++w->nfree;
      }
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Upper bounds that the rows already imply are dropped.
void dropimplied(barwork *w) {
  // lo and up are the least and greatest row activity. They are recomputed per row from the
  // current bounds, so a bound dropped earlier cannot help to justify dropping another.
  for (int32_t i = 0; i < w->nrows; ++i) {
    double lo = 0, up = 0;
    int32_t pos = 0, nonpos = 0;
    for (int64_t p = w->arowbeg[i]; p < w->arowbeg[i + 1]; ++p) {
      const int32_t c = w->acolind[p];
      const double a = w->arowval[p];
      lo += a * (a > 0 ? w->lb[c] : w->ub[c]);
      up += a * (a > 0 ? w->ub[c] : w->lb[c]);
      if (a > 0) {
        ++pos;
      } else {
        ++nonpos;
      }
    }
    double slack = w->rhs[i] - lo;
    double surplus = w->rowsense[i] == '=' ? up - w->rhs[i] : 1e100;
    for (int64_t p = w->arowbeg[i]; p < w->arowbeg[i + 1]; ++p) {
      const int32_t c = w->acolind[p];
      const double a = w->arowval[p];
      if (!(w->lb[c] > -INF && w->ub[c] < INF)) continue;
      const double range = w->ub[c] - w->lb[c];
      if (a > 1e-4) {
        // The row gives x <= lb + slack / a. With a = 2, range 10 and slack 12 the column can rise
        // by only 6, so its bound of 10 is redundant. An exact tie is accepted only when the row
        // has no nonpositive coefficients.
        if (slack < 0.9999 * a * range || (nonpos == 0 && a * range > slack - 1e-10)) {
          w->ub[c] = 1e100;
          // up was computed with the bound just dropped, so surplus no longer holds for the rest
          // of this row. slack stays valid, because lo used the lower bound here.
          surplus = 1e100;
        }
      } else if (a < -1e-4) {
        if (surplus < 0.9999 * -a * range || (pos == 0 && -a * range > surplus - 1e-10)) {
          w->ub[c] = 1e100;
          slack = 1e100;
        }
      }
    }
  }
}

}  // namespace

int barimpliedbounds(ZLVmodel *model, barwork *w, workctr *counter) {
  // The free columns of a cone model's dual are the duals of its equality rows, and their
  // reduced costs are that model's row residuals: an artificial bound would leave its
  // multiplier as a row violation of the point mapped back, so they stay free.
  if (w->nfree != 0 && model->data->state != MDL_STATE_CONEDUAL) {
    const int rc = boundfree(model, w, counter);
    if (rc != 0) return rc;
  }
  if (model->env->par[P_ZELV_PAR_BARLOOSE].i != 0) dropimplied(w);
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  for (int32_t j = 0; j < n; ++j) {
    // The flags must follow both bound changes above and precede the subtraction below, which
    // replaces ub by a width.
    w->varflags[j] =
        static_cast<uint8_t>((w->lb[j] > -INF ? VF_LOWER : 0) | (w->ub[j] < INF ? VF_UPPER : 0));
  }
  for (int32_t i = 0; i < m; ++i) w->varflags[n + i] = w->rowsense[i] != '=' ? VF_LOWER : 0;
  const int32_t q = w->nconevars;
  // [clsfree, clslo) spans the cone columns with a bound of their own; for a cone's first column
  // only a positive one counts. The span may have gaps: hits at 1 and 3 give [1, 4), so users must
  // test each column again. With no hits both ends are q.
  w->clsfree = w->clslo = q;
  for (int32_t j = 0; j < q; ++j) {
    const int32_t cone = w->conemember[j];
    const bool pass = w->conestart[cone] == j ? w->lb[j] > 0 : w->lb[j] > -INF;
    if (!pass) continue;
    if (w->clsfree == q) w->clsfree = j;
    w->clslo = j + 1;
  }
  if (w->clsfree == q) w->clslo = q;
  w->clsup = w->clsend = n;
  for (int32_t j = 0; j < n; ++j) {
    if (w->ub[j] < INF) {
      if (w->clsup == n) w->clsup = j;
      w->clsend = j + 1;
    }
  }
  if (w->clsup == n) w->clsend = n;
  for (int32_t j = 0; j < n; ++j) {
    if (w->varflags[j] == (VF_LOWER | VF_UPPER)) w->ub[j] -= w->lb[j];
  }
  return 0;
}

void barshiftbounds(ZLVmodel *, barwork *w) {
  // Substitutes x = l + x'. lb itself is kept, so a second call would shift again. Cone columns
  // are not shifted.
  for (int32_t j = w->nconevars; j < w->ncols; ++j) {
    const double l = w->lb[j];
    if (!(l > -INF) || l == 0.0) continue;
    for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q) {
      w->rhs[w->arowind[q]] -= w->aval[q] * l;
    }
    // The constant must use obj before the quadratic term changes it. With obj 3, qdiag 2 and l =
    // 4 it grows by 12 + 16 = 28, and obj becomes 11.
    w->objconst += w->obj[j] * l;
    if (w->qdiag != nullptr) {
      w->objconst += 0.5 * l * l * w->qdiag[j];
      w->obj[j] += w->qdiag[j] * l;
    }
  }
}

}  // namespace zelvon
