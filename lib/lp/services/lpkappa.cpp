// Condition numbers of the simplex basis: Hager's 1-norm estimate, the exact infinity-norm value
// by one backward solve per basis position, and the 2-norm estimate from the dual weights.
#include "lp/services/lpkappa.h"

#include <algorithm>
#include <cmath>

#include "lp/factor/lusolve.h"
#include "lp/services/spxsolget.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Calls fn(row, value) for every entry of basic variable v's column (a slack: 1 in its row).
template <typename Fn>
void forbasiccol(const spxwork *w, int32_t v, Fn fn) {
  if (v >= w->n) {
    fn(v - w->n, 1.0);
    return;
  }
  const int64_t b = w->colbeg[v], e = b + w->colcnt[v];
  for (int64_t t = b; t < e; ++t) fn(w->colind[t], w->colval[t]);
}

// The largest per-row accumulation of g(|a|) over the basic columns (a row-sum norm of B).
template <typename G>
double rownormmax(ZLVenv *env, const spxwork *w, const int32_t *head, G g, int *code) {
  const int32_t m = w->m;
  double *acc = static_cast<double *>(envcalloc(env, static_cast<size_t>(m) + 1, sizeof(double)));
  if (acc == nullptr) {
    *code = ZLV_ERROR_OUT_OF_MEMORY;
    return 0.0;
  }
  for (int32_t k = 0; k < m; ++k) {
    forbasiccol(w, head[k], [&](int32_t i, double a) { acc[i] += g(std::fabs(a)); });
  }
  double best = 0.0;
  for (int32_t i = 0; i < m; ++i) best = std::max(best, acc[i]);
  envfree(env, acc);
  *code = 0;
  return best;
}

// Sum of magnitudes of a solve result.
template <typename T>
double abssum(const luvec<T> &v, int32_t m) {
  double s = 0.0;
  const int32_t cnt = v.count < 0 ? m : v.count;
  for (int32_t t = 0; t < cnt; ++t) s += std::fabs(static_cast<double>(v.val[t]));
  return s;
}

// Common checks: 0 for an empty basis, 1.0 for a factor waiting for a refactorization.
template <typename T>
bool trivial(spxwork *w, double *out) {
  if (w->m == 0) {
    *out = 0.0;
    return true;
  }
  if (spxfactorof<T>(w)->refactorneeded != 0) {
    *out = 1.0;
    return true;
  }
  return false;
}

}  // namespace

template <typename T>
int spxkappa(spxwork *w, double *estimate, workctr *wc) {
  if (trivial<T>(w, estimate)) return 0;
  lufactor<T> *f = spxfactorof<T>(w);
  const int32_t m = w->m;
  double norm1 = 0.0;
  for (int32_t k = 0; k < m; ++k) {
    double s = 0.0;
    forbasiccol(w, f->basishead[k], [&](int32_t, double a) { s += std::fabs(a); });
    norm1 = std::max(norm1, s);
  }
  spxreadvec<T> x(w->env, m), y(w->env, m), sg(w->env, m), z(w->env, m);
  if (!x.ok() || !y.ok() || !sg.ok() || !z.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  spxreadlock lock;
  // Iteration 1 starts from the dense vector of 1/m.
  for (int32_t i = 0; i < m; ++i) x.v.val[i] = static_cast<T>(1.0 / m);
  x.v.count = -1;
  double est = 0.0;
  int32_t previdx = -1;
  for (int iter = 1; iter <= 5; ++iter) {
    if (iter > 1) {
      // The largest |z_j| picks the next unit vector (first one on ties).
      int32_t j = -1;
      double big = -1.0;
      const int32_t cnt = z.v.count < 0 ? m : z.v.count;
      for (int32_t t = 0; t < cnt; ++t) {
        const double a = std::fabs(static_cast<double>(z.v.val[t]));
        if (a > big) {
          big = a;
          j = z.v.count < 0 ? t : z.v.idx[t];
        }
      }
      if (j == previdx) break;
      x.unit(m, j);
      y.clear(m);
      luftran(f, &x.v, &y.v, 0, wc);
      const double next = abssum(y.v, m);
      x.clear(m);
      if (est >= next) {
        est = next;
        break;
      }
      est = next;
      previdx = j;
    } else {
      y.clear(m);
      luftran(f, &x.v, &y.v, 0, wc);
      est = abssum(y.v, m);
      x.clear(m);
    }
    // Sign vector of y by basis position, then z = B^-T sign.
    sg.clear(m);
    for (int32_t i = 0; i < m; ++i) sg.v.val[i] = 1;
    if (y.v.count < 0) {
      for (int32_t i = 0; i < m; ++i) {
        if (y.v.val[i] < 0) sg.v.val[i] = -1;
      }
    } else {
      for (int32_t t = 0; t < y.v.count; ++t) {
        if (y.v.val[t] < 0) sg.v.val[y.v.idx[t]] = -1;
      }
    }
    sg.v.count = -1;
    z.clear(m);
    lubtran(f, &sg.v, &z.v, wc);
  }
  *estimate = est * norm1;
  return 0;
}

template <typename T>
int spxkappaexact(spxwork *w, double *value, workctr *wc) {
  if (trivial<T>(w, value)) return 0;
  lufactor<T> *f = spxfactorof<T>(w);
  const int32_t m = w->m;
  int code = 0;
  const double norminf = rownormmax(w->env, w, f->basishead, [](double a) { return a; }, &code);
  if (code != 0) return code;
  spxreadvec<T> e(w->env, m), row(w->env, m);
  if (!e.ok() || !row.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  spxreadlock lock;
  double invnorm = 0.0;
  for (int32_t k = 0; k < m; ++k) {
    e.unit(m, k);
    row.clear(m);
    lubtran(f, &e.v, &row.v, wc);
    invnorm = std::max(invnorm, abssum(row.v, m));
  }
  *value = norminf * invnorm;
  return 0;
}

template <typename T>
int spxn2kappa(spxwork *w, double *estimate) {
  if (trivial<T>(w, estimate)) return 0;
  int code = 0;
  const double rowsq =
      rownormmax(w->env, w, spxfactorof<T>(w)->basishead, [](double a) { return a * a; }, &code);
  if (code != 0) return code;
  double weight = 0.0;
  for (int32_t k = 0; k < w->m; ++k) weight = std::max(weight, w->dualrec->weights[k]);
  *estimate = std::sqrt(rowsq * weight);
  return 0;
}

template int spxkappa<double>(spxwork *, double *, workctr *);
template int spxkappa<long double>(spxwork *, double *, workctr *);
template int spxkappaexact<double>(spxwork *, double *, workctr *);
template int spxkappaexact<long double>(spxwork *, double *, workctr *);
template int spxn2kappa<double>(spxwork *, double *);
template int spxn2kappa<long double>(spxwork *, double *);

namespace {

// The work area of a model with model data and a basis factor; extended when its width flag is
// set and that factor exists.
spxwork *kappawork(ZLVmodel *model, bool *ext) {
  spxwork *w = model->lpwork;
  if (model->data == nullptr || w == nullptr) return nullptr;
  const bool hasd = w->factor != nullptr && w->factor->basishead != nullptr;
  const bool hasx = w->factorext != nullptr && w->factorext->basishead != nullptr;
  if (!hasd && !hasx) return nullptr;
  *ext = hasx && (w->quad != 0 || !hasd);
  return w;
}

}  // namespace

int spxkappasel(ZLVmodel *model, double *kappa, workctr *wc) {
  bool ext = false;
  spxwork *w = kappawork(model, &ext);
  if (w == nullptr || w->badvar >= 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return ext ? spxkappa<long double>(w, kappa, wc) : spxkappa<double>(w, kappa, wc);
}

int spxkappaexactsel(ZLVmodel *model, double *kappa, workctr *wc) {
  bool ext = false;
  spxwork *w = kappawork(model, &ext);
  if (w == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return ext ? spxkappaexact<long double>(w, kappa, wc) : spxkappaexact<double>(w, kappa, wc);
}

int spxn2kappasel(ZLVmodel *model, double *kappa) {
  bool ext = false;
  spxwork *w = kappawork(model, &ext);
  if (w == nullptr || w->dualrec == nullptr || w->dualrec->weights == nullptr ||
      w->pricerule != 1) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  return ext ? spxn2kappa<long double>(w, kappa) : spxn2kappa<double>(w, kappa);
}

}  // namespace zelvon
