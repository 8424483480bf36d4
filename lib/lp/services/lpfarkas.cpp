// Farkas dual and proof of an infeasible LP and the unbounded ray of an unbounded one.
//
// A Farkas dual y (row space) comes from one row of B^-1: the row of a basic variable that the
// dual simplex could not bring to its bound, or the phase-1 costs of the primal simplex. In the
// caller's terms it satisfies y_k >= 0 on '<' rows and y_k <= 0 on '>' rows, and the least value
// of y A x over the column bounds exceeds y b by the proof value.
#include "lp/services/lpfarkas.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

#include "lp/factor/lusolve.h"
#include "lp/services/spxsolget.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename T>
struct tempblock {
  ZLVenv *env;
  T *p = nullptr;
  tempblock(ZLVenv *e, int64_t count) : env(e) {
    p = static_cast<T *>(envmalloc(env, sizeof(T) * static_cast<size_t>(count > 0 ? count : 1)));
  }
  ~tempblock() { envfree(env, p); }
  tempblock(const tempblock &) = delete;
  tempblock &operator=(const tempblock &) = delete;
};

// Switches the model data's column negation off while the Farkas dual is solved: the proof is
// formed from the work area's own bounds, so basis positions take unsigned column factors.
struct negationoff {
  mdldata *d;
  int32_t saved;
  explicit negationoff(mdldata *data) : d(data), saved(data != nullptr ? data->negcols : 0) {
    if (d != nullptr) d->negcols = 0;
  }
  ~negationoff() {
    if (d != nullptr) d->negcols = saved;
  }
  negationoff(const negationoff &) = delete;
  negationoff &operator=(const negationoff &) = delete;
};

double colfactor(const spxwork *w, int32_t j) {
  return w->colscale != nullptr ? w->colscale[j] : 1.0;
}
double rowfactor(const spxwork *w, int32_t k) {
  return w->rowscale != nullptr ? w->rowscale[k] : 1.0;
}
// The factor from the work area's value of variable v to the caller's (unsigned).
double unscaled(const spxwork *w, int32_t v) {
  return v < w->n ? colfactor(w, v) : 1.0 / rowfactor(w, v - w->n);
}

// The basis position of the dual simplex row that proved infeasibility, -1 when none is held
// for the work area's current state.
int32_t proofposition(const spxwork *w) {
  if (w->dualrec == nullptr || w->proofvar1 <= 0) return -1;
  if (w->proofiter != w->iterbase + w->iters) return -1;
  const int32_t v = w->proofvar1 - 1;
  if (v >= w->n + w->m) return -1;
  return w->vstat[v];
}

// Number of basis positions the primal phase 1 marks above ('A') or below ('B') their bounds.
int32_t phase1infeasible(const spxwork *w) {
  if (w->primalrec == nullptr || w->phase1 == 0 || w->rowflag == nullptr) return 0;
  int32_t count = 0;
  for (int32_t i = 0; i < w->m; ++i) count += w->rowflag[i] == 'A' || w->rowflag[i] == 'B';
  return count;
}

// The structural values of the work area in the caller's terms, a nonbasic column at an
// infinite bound taken at the infinity value: along an unbounded ray the method pushed it there.
template <typename T>
void copyprimal(ZLVmodel *model, double *x) {
  const spxwork *w = model->lpwork;
  const mdldata *d = mdlsolvedata(model);
  const T *xb = spxwidthof<T>(const_cast<spxwork *>(w)).xb;
  // The dual simplex keeps absolute basic values, the others offsets from a finite lower bound.
  const bool fromlower = w->dualrec == nullptr && w->pwl == nullptr;
  for (int32_t j = 0; j < w->n; ++j) {
    const int32_t st = w->vstat[j];
    double v = 0.0;
    if (st >= 0) {
      v = static_cast<double>(xb[st]);
      if (fromlower && w->lb[j] > -w->infbound) v += w->lb[j];
    } else if (st == VSTAT_LOWER || st == VSTAT_FIXED) {
      v = w->lb[j];
    } else if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) {
      v = w->ub[j];
    }
    v *= colfactor(w, j);
    x[j] = d != nullptr && mdlcolnegated(d, j) ? -v : v;
  }
}

}  // namespace

void spxnoteproofrow(spxwork *work) {
  if (work->status != ZLV_INFEASIBLE || work->leaverow < 0) return;
  const int32_t *head = spxbasishead(work);
  if (head == nullptr) return;
  work->proofvar1 = head[work->leaverow] + 1;
  work->proofiter = work->iterbase + work->iters;
}

template <typename T>
int spxfarkas(ZLVmodel *model, int32_t *kind, binvvec<T> *dual, double *proof, workctr *wc) {
  spxwork *w = model->lpwork;
  if (w == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t m = w->m;
  const T *xb = spxwidthof<T>(w).xb;
  const int32_t *head = spxbasishead(w);

  // Impossible bounds of one column.
  if (w->badvar >= 0) {
    const int32_t a = w->badvar;
    *kind = a;
    if (dual != nullptr) dual->count = 0;
    *proof = (w->lb[a] - w->ub[a]) * colfactor(w, a);
    return 0;
  }

  // The input of the transposed solve, by basis position, in the caller's terms: the unit
  // vector of the proof row, or the phase-1 costs. With the negation switched off the BSolve
  // multiplies position i by unscaled(v), so 1/unscaled(v) gives 1 in the work area's terms.
  int32_t unitpos = 0;
  T unitval = 0;
  binvvec<T> input{1, &unitpos, &unitval};
  tempblock<T> densein(w->env, m);
  if (const int32_t r = head != nullptr ? proofposition(w) : -1; r >= 0) {
    const int32_t v = head[r];
    const double x = static_cast<double>(xb[r]);
    const double f = unscaled(w, v);
    // Below its lower bound: no nonbasic move raises the row enough, and vice versa.
    const bool below = x < w->lb[v];
    *proof = below ? -(x - w->lb[v]) * f : -(w->ub[v] - x) * f;
    unitpos = r;
    unitval = below ? T(1) : T(-1);
    *kind = -1;
  } else if (head != nullptr && phase1infeasible(w) > 0) {
    if (densein.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    const double *range = w->primalrec->brange;
    double sum = 0.0;
    for (int32_t i = 0; i < m; ++i) {
      const char code = w->rowflag[i];
      const double g = 1.0 / unscaled(w, head[i]);
      densein.p[i] = 0;
      if (code == 'A') {
        sum += static_cast<double>(xb[i]) - range[i];
        densein.p[i] = static_cast<T>(-g);
      } else if (code == 'B') {
        sum -= static_cast<double>(xb[i]);
        densein.p[i] = static_cast<T>(g);
      }
    }
    *proof = sum;
    input = {-1, nullptr, densein.p};
    *kind = -2;
  } else {
    *proof = 0.0;
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  if (dual == nullptr) return 0;
  negationoff off(mdlsolvedata(model));
  return spxbsolve<T>(model, &input, dual, wc);
}

template <typename T>
int spxunbdray(ZLVmodel *model, binvvec<T> *ray, workctr *wc) {
  spxwork *w = model->lpwork;
  if (w == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t n = w->n, m = w->m;
  const double zero = w->zerotol;
  const int32_t e = w->entervar;
  ray->count = 0;
  if (e < 0 || e >= n + m) {
    // No entering variable: the solution pushed to the infinity value along the ray.
    tempblock<double> x(w->env, n);
    if (x.p == nullptr) return 0;
    copyprimal<T>(model, x.p);
    for (int32_t j = 0; j < n; ++j) {
      if (std::fabs(x.p[j]) <= zero) continue;
      ray->ind[ray->count] = j;
      ray->val[ray->count++] = static_cast<T>(x.p[j] / w->infbound);
    }
    return 0;
  }

  // Whether the entering variable increases along the ray.
  bool up;
  const int32_t st = w->vstat[e];
  if (w->primalrec != nullptr) {
    up = st == VSTAT_LOWER ||
         (st == VSTAT_FREE &&
          (w->enterdir == 0 || (e < n && w->colcnt[e] == 0 && w->cost[e] < 0)));
  } else {
    up = spxwidthof<T>(w).dj[e] < 0;
  }
  const mdldata *d = mdlsolvedata(model);
  if (e < n && d != nullptr && mdlcolnegated(d, e)) up = !up;

  // Without rows no basic variable moves: the ray is the entering column alone.
  tempblock<T> val(w->env, std::max(m, 1));
  tempblock<int32_t> ind(w->env, std::max(m, 1));
  if (val.p == nullptr || ind.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  binvvec<T> col{0, ind.p, val.p};
  if (m > 0) {
    if (int rc = spxbinvcolj<T>(model, e, &col, wc); rc != 0) return rc;
  }
  const int32_t *head = spxbasishead(w);
  // The basic variables move by -B^-1 A_e per unit increase of the entering one.
  const T sign = up ? T(-1) : T(1);
  auto put = [&](int32_t pos, T v) {
    const int32_t var = head[pos];
    if (var >= n) return;
    ray->ind[ray->count] = var;
    ray->val[ray->count++] = sign * v;
  };
  if (col.count < 0) {
    for (int32_t i = 0; i < m; ++i) {
      if (std::fabs(col.val[i]) > zero) put(i, col.val[i]);
    }
  } else {
    for (int32_t t = 0; t < col.count; ++t) put(col.ind[t], col.val[t]);
  }
  if (e < n) {
    ray->ind[ray->count] = e;
    ray->val[ray->count++] = up ? T(1) : T(-1);
  }
  return 0;
}

template int spxfarkas<double>(ZLVmodel *, int32_t *, binvvec<double> *, double *, workctr *);
template int spxfarkas<long double>(ZLVmodel *, int32_t *, binvvec<long double> *, double *,
                                    workctr *);
template int spxunbdray<double>(ZLVmodel *, binvvec<double> *, workctr *);
template int spxunbdray<long double>(ZLVmodel *, binvvec<long double> *, workctr *);

namespace {

template <typename T>
int farkaswidth(ZLVmodel *model, int *count, int32_t *ind, double *val, double *proof,
                workctr *wc) {
  const int32_t m = model->lpwork->m;
  int32_t kind = 0;
  binvvec<T> dual{0, ind, nullptr};
  tempblock<T> tmp(model->env, std::is_same_v<T, double> ? 0 : m);
  if constexpr (std::is_same_v<T, double>) {
    dual.val = val;
  } else {
    if (tmp.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    dual.val = tmp.p;
  }
  const int rc = spxfarkas<T>(model, &kind, &dual, proof, wc);
  if (rc != 0) return rc;
  if constexpr (!std::is_same_v<T, double>) {
    const int32_t cells = dual.count < 0 ? m : dual.count;
    for (int32_t t = 0; t < cells; ++t) val[t] = static_cast<double>(dual.val[t]);
  }
  *count = dual.count;
  return 0;
}

template <typename T>
int raywidth(ZLVmodel *model, double *ray, workctr *wc) {
  const int32_t n = model->lpwork->n;
  tempblock<T> val(model->env, n);
  tempblock<int32_t> ind(model->env, n);
  if (val.p == nullptr || ind.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  binvvec<T> r{0, ind.p, val.p};
  const int rc = spxunbdray<T>(model, &r, wc);
  if (rc != 0) return rc;
  for (int32_t t = 0; t < r.count; ++t) ray[r.ind[t]] = static_cast<double>(r.val[t]);
  return 0;
}

}  // namespace

int spxfarkassel(ZLVmodel *model, int *count, int32_t *ind, double *val, double *proof,
                 workctr *wc) {
  const spxwork *w = model->lpwork;
  if (w == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (w->quad != 0) return farkaswidth<long double>(model, count, ind, val, proof, wc);
  return farkaswidth<double>(model, count, ind, val, proof, wc);
}

int spxunbdraysel(ZLVmodel *model, double *ray, workctr *wc) {
  const spxwork *w = model->lpwork;
  if (w == nullptr || w->status != ZLV_UNBOUNDED) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (w->quad != 0) return raywidth<long double>(model, ray, wc);
  return raywidth<double>(model, ray, wc);
}

int spxhasunbdray(const spxwork *work) {
  return work != nullptr && work->status == ZLV_UNBOUNDED && work->badvar < 0 ? 1 : 0;
}

int32_t spxinfeasrow(const spxwork *work) {
  if (work == nullptr || work->status != ZLV_INFEASIBLE || spxbasishead(work) == nullptr) {
    return -1;
  }
  return proofposition(work);
}

int32_t spxinfeasvar(const spxwork *work) {
  if (work == nullptr || work->status != ZLV_INFEASIBLE) return -1;
  if (work->badvar >= 0) return work->badvar;  // a column with crossed bounds
  const int32_t r = spxinfeasrow(work);
  return r >= 0 ? spxbasishead(work)[r] : -1;
}

int32_t spxunbdvar(const spxwork *work) {
  if (spxhasunbdray(work) == 0) return -1;
  const int32_t nm = work->n + work->m;
  const int32_t e = work->entervar;
  if (e >= 0 && e < nm) return e;
  const int32_t u = work->unbdvar;
  return u >= 0 && u < nm ? u : -1;
}

int spxhasinfinfo(const spxwork *work) {
  if (work == nullptr) return 0;
  if (work->status == ZLV_UNBOUNDED) return spxhasunbdray(work);
  if (work->status != ZLV_INFEASIBLE) return 0;
  return work->badvar >= 0 || spxinfeasrow(work) >= 0 || phase1infeasible(work) > 0 ? 1 : 0;
}

}  // namespace zelvon
