// Basis column services, written once for both widths.
#include "lp/dual/spxbasiscol.h"

#include "lp/factor/lusolve.h"
#include "lp/dual/spxrefactor.h"
#include "lp/services/spxsolget.h"
#include "runtime/logwriter.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

// Loads column var into vec as a list, each value times sign (a slack: its unit column).
template <typename T>
void loadcolumn(const spxwork *w, int32_t var, T sign, luvec<T> *vec) {
  // Columns from n on are slacks: variable n + i has its single entry in row i, so with n = 5
  // variable 7 loads row 2.
  if (var >= w->n) {
    vec->idx[0] = var - w->n;
    vec->val[0] = sign;
    vec->count = 1;
    return;
  }
  const int64_t b = w->colbeg[var];
  const int32_t len = w->colcnt[var];
  for (int32_t t = 0; t < len; t++) {
    vec->idx[t] = w->colind[b + t];
    vec->val[t] = sign * static_cast<T>(w->colval[b + t]);
  }
  vec->count = len;
}

// Empties a solve vector (m + 1 values).
template <typename T>
void clearvec(luvec<T> *vec, int32_t m) {
  // Every value is zeroed, not just the listed ones, because a solve can leave a dense result
  // whose index list does not name the nonzeros.
  for (int32_t i = 0; i <= m; i++) vec->val[i] = 0;
  vec->count = 0;
}

}  // namespace

template <typename T>
void spxftranentering(spxwork *work, int dir, workctr *wc) {
  if (dir == 0 || dir == 1) work->enterdir = dir;
  spxwidth<T> &v = spxwidthof<T>(work);
  // colout therefore carries the sign of the move: it is B^-1 a for an increasing variable and
  // -B^-1 a for a decreasing one.
  const bool down = work->enterdir == 1;
  loadcolumn<T>(work, work->entervar, down ? T(-1) : T(1), &v.col2in);
  // The spike kept for the update is that of the column itself: sign -1 undoes the negation.
  luftran(spxfactorof<T>(work), &v.col2in, &v.colout, down ? -1 : 1, wc);
}

template <typename T>
const int32_t *spxbasismul(spxwork *work, const T *x, T *y) {
  const int32_t *head = spxbasishead(work);
  // Without a factor y is left untouched, so a caller has to test the result before using y.
  if (head == nullptr) return nullptr;
  const int32_t n = work->n;
  for (int32_t k = 0; k < work->m; k++) {
    const int32_t j = head[k];
    const T xk = x[k];
    if (j >= n) {
      y[j - n] += xk;
      continue;
    }
    const int64_t b = work->colbeg[j], e = b + work->colcnt[j];
    for (int64_t t = b; t < e; t++) y[work->colind[t]] += xk * static_cast<T>(work->colval[t]);
  }
  return head;
}

template <typename T>
int spxcheckbasiccol(spxwork *work, int32_t j, int32_t *interval, workctr *wc) {
  *interval = 50;
  // A negative vstat means nonbasic: there is no basis position to compare with, and the interval
  // stays at 50.
  if (j < 0 || j >= work->n + work->m || work->vstat[j] < 0) return 0;
  lufactor<T> *f = spxfactorof<T>(work);
  if (f == nullptr) return 0;
  spxwidth<T> &v = spxwidthof<T>(work);
  const int32_t m = work->m;
  // For a basic variable vstat is its position in the basis, so an exact solve gives 1 there and 0
  // elsewhere.
  const int32_t p = work->vstat[j];
  luvec<T> *in = &v.col2in, *out = &v.col2out;
  loadcolumn<T>(work, j, T(1), in);
  luftran(f, in, out, 0, wc);
  // Deviation of B^-1 a_j from the unit vector of position p.
  T dev = 0;
  // A negative count marks a dense result with all m positions in val; otherwise idx names the
  // position of each value.
  if (out->count < 0) {
    for (int32_t k = 0; k < m; k++) {
      const T x = k == p ? out->val[k] - 1 : out->val[k];
      if (tabs(x) > dev) dev = tabs(x);
    }
  } else {
    for (int32_t t = 0; t < out->count; t++) {
      const T x = out->idx[t] == p ? out->val[t] - 1 : out->val[t];
      if (tabs(x) > dev) dev = tabs(x);
    }
  }
  clearvec(in, m);
  clearvec(out, m);
  const double c = static_cast<double>(dev);
  // Up to bigtol the error only shortens the interval: 3e-7 gives 10, while 5e-9 leaves 50.
  if (c > work->bigtol) {
    // Refactorizing is tried while updates have piled up, the tolerance is below 0.5 or endfac is
    // set. With none of these, the solve ends with a numeric status.
    if (f->updcount > 0 || work->markowitztol < 0.5 || work->endfac != 0) {
      work->numtrouble++;
      // The status stays running; the dual loop sees the nonzero request and calls lurefactor.
      work->request = 6;
      spxshrinkluint<T>(work);
      // The tolerance is only ever raised: 0.1 becomes 0.5, 0.9 stays.
      if (work->markowitztol < 0.5) {
        work->markowitztol = 0.5;
        logdebug(work->env, "Markowitz tolerance tightened to 0.5.\n");
      }
    } else {
      work->status = ZLV_NUMERIC;
    }
  } else if (c > 1e-6) {
    *interval = 5;
  } else if (c > 1e-7) {
    *interval = 10;
  } else if (c > 1e-8) {
    *interval = 20;
  }
  // The outcome is read from *interval, request and status, not from the return value.
  return 0;
}

void spxftranenteringsel(spxwork *work, int dir, workctr *wc) {
  if (work->quad == 1) {
    spxftranentering<long double>(work, dir, wc);
  } else {
    spxftranentering<double>(work, dir, wc);
  }
}

int spxcheckbasiccolsel(spxwork *work, int32_t j, int32_t *interval, workctr *wc) {
  if (work->quad == 1) return spxcheckbasiccol<long double>(work, j, interval, wc);
  return spxcheckbasiccol<double>(work, j, interval, wc);
}

// The templates are defined in this source file, so other sources can link only to the widths
// instantiated here.
#define ZLV_INSTANTIATE_BASISCOL(T)                                                        \
  template void spxftranentering<T>(spxwork * work, int dir, workctr * wc);                \
  template const int32_t *spxbasismul<T>(spxwork * work, const T *x, T *y);                \
  template int spxcheckbasiccol<T>(spxwork * work, int32_t j, int32_t * interval, workctr * wc);
ZLV_INSTANTIATE_BASISCOL(double)
ZLV_INSTANTIATE_BASISCOL(long double)
#undef ZLV_INSTANTIATE_BASISCOL

}  // namespace zelvon
