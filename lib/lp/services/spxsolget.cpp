// Work-area reads of the LP solution services: the basic solution of the work area's basis in
// the user's space (unscaled, negated columns restored, signs of '>' rows and of ModelSense
// applied), its basis statuses and its quality values.
#include "lp/services/spxsolget.h"

#include <algorithm>
#include <cmath>

#include "lp/services/lpsolget.h"
#include "lp/factor/lusolve.h"
#include "lp/qp/qpx.h"
#include "lp/pwl/pwlseg.h"
#include "model/update/mdlupdate.h"
#include "model/stats/statquality.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Statuses after which the basic solution of the work area is a solution of the model.
bool solutionstatus(int32_t status) {
  return status == ZLV_OPTIMAL || status == ZLV_ITERATION_LIMIT || status == ZLV_TIME_LIMIT ||
         status == ZLV_INTERRUPTED || status == ZLV_SUBOPTIMAL || status == ZLV_WORK_LIMIT ||
         status == ZLV_MEM_LIMIT;
}

// The work area of the model when it belongs to the model's own data and holds a basis.
spxwork *basiswork(const ZLVmodel *model) {
  spxwork *w = model->lpwork;
  const mdldata *d = model->data;
  if (w == nullptr || d == nullptr || (w->vstat == nullptr && w->n + w->m > 0) ||
      w->qprec != nullptr ||
      w->n != d->numvars || w->m != d->numconstrs) {
    return nullptr;
  }
  // Without rows there is no basis to factor, and none is needed.
  if (w->m > 0 && spxbasishead(w) == nullptr) return nullptr;
  return w;
}

// Calls fn(k, j) for the k-th addressed object j of n objects.
template <typename Fn>
void foreachitem(int32_t n, int start, int length, const int *list, Fn fn) {
  if (length < 0) {
    for (int32_t j = 0; j < n; ++j) fn(j, j);
    return;
  }
  for (int k = 0; k < length; ++k) fn(k, list != nullptr ? list[k] : start + k);
}

// A dense vector of doubles owned for one read.
struct dblbuf {
  ZLVenv *env;
  double *p = nullptr;
  dblbuf(ZLVenv *e, int64_t count) : env(e) {
    p = static_cast<double *>(
        envmalloc(env, sizeof(double) * static_cast<size_t>(std::max<int64_t>(count, 1))));
  }
  ~dblbuf() { envfree(env, p); }
  dblbuf(const dblbuf &) = delete;
  dblbuf &operator=(const dblbuf &) = delete;
};

// The internal value of variable j (column or slack) in the work area's scale.
template <typename T>
double internalvalue(const spxwork *w, int32_t j, bool fromlower) {
  const int32_t st = w->vstat[j];
  const double inf = w->infbound;
  if (st >= 0) {
    double v = static_cast<double>(spxwidthof<T>(const_cast<spxwork *>(w)).xb[st]);
    if (fromlower && w->lb[j] > -inf) v += w->lb[j];
    return v;
  }
  double v = 0.0;
  if (st == VSTAT_LOWER || st == VSTAT_FIXED) v = w->lb[j];
  if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) v = w->ub[j];
  return std::fabs(v) < inf ? v : 0.0;
}

template <typename T>
int solvecs(ZLVmodel *model, spxwork *w, double *x, double *slack, double *pi, double *rc) {
  const mdldata *sd = mdlsolvedata(model);
  const int32_t n = w->n, m = w->m;
  const bool dual = w->dualrec != nullptr;
  // The dual simplex keeps absolute basic values; otherwise they are measured from a finite
  // lower bound.
  const bool fromlower = !dual && w->pwl == nullptr;
  const double sense = w->objsense < 0 ? -1.0 : 1.0;
  const double objscale = w->objscale != 0.0 ? w->objscale : 1.0;
  auto negated = [&](int32_t j) { return sd != nullptr && mdlcolnegated(sd, j); };
  auto greater = [&](int32_t i) { return w->rowsense != nullptr && w->rowsense[i] == '>'; };
  if (x != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      double v = internalvalue<T>(w, j, fromlower);
      if (w->colscale != nullptr) v *= w->colscale[j];
      x[j] = negated(j) ? -v : v;
    }
  }
  if (slack != nullptr) {
    for (int32_t i = 0; i < m; ++i) {
      double v = internalvalue<T>(w, n + i, fromlower);
      // The slack of a row whose right-hand side is at or beyond the infinite bound is measured
      // from that unscaled value, which dwarfs the row's activity: it is not unscaled.
      const bool infrhs = w->rhs != nullptr && !(std::fabs(w->rhs[i]) < w->infbound);
      if (w->rowscale != nullptr && !infrhs) v /= w->rowscale[i];
      slack[i] = greater(i) ? -v : v;
    }
  }
  if (pi == nullptr && rc == nullptr) return 0;

  // Duals y = B^-T c_B from the factor, independent of the sign conventions the methods keep
  // for their reduced costs (the primal simplex's own dual vector is not consulted, so reading
  // duals after it writes nothing).
  dblbuf ybuf(w->env, m);
  if (ybuf.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double *y = ybuf.p;
  {
    workctr wc;
    workctrinit(&wc, 0);
    if (wc.rate == 0) wc.rate = 1.0;
    spxreadlock lock;
    const int code = spxbasisduals<T>(w, y, &wc);
    if (code != 0) return code;
  }
  if (pi != nullptr) {
    for (int32_t i = 0; i < m; ++i) {
      double v = y[i] / objscale;
      if (w->rowscale != nullptr) v *= w->rowscale[i];
      pi[i] = sense * (greater(i) ? -v : v);
    }
  }
  if (rc != nullptr) {
    for (int32_t j = 0; j < n; ++j) {
      if (w->vstat[j] >= 0) {
        rc[j] = 0.0;
        continue;
      }
      double d = spxinternaldj(w, y, j) / objscale;
      if (w->colscale != nullptr) d /= w->colscale[j];
      rc[j] = sense * (negated(j) ? -d : d);
    }
  }
  return 0;
}

// The full vector of one kind (0 x, 1 slack, 2 pi, 3 rc), then the addressed items of it.
int readitems(ZLVmodel *model, int which, int start, int length, const int *list, double *values) {
  if (spxholdssol(model, which >= 2 ? LPSOL_DUAL : LPSOL_PRIMAL) == 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const int32_t count = which == 0 || which == 3 ? model->data->numvars : model->data->numconstrs;
  if (length < 0) {
    double *out[4] = {nullptr, nullptr, nullptr, nullptr};
    out[which] = values;
    return spxsolvecs(model, out[0], out[1], out[2], out[3]);
  }
  dblbuf full(model->env, count);
  if (full.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double *out[4] = {nullptr, nullptr, nullptr, nullptr};
  out[which] = full.p;
  int rc = spxsolvecs(model, out[0], out[1], out[2], out[3]);
  if (rc != 0) return rc;
  bool bad = false;
  foreachitem(count, start, length, list, [&](int k, int j) {
    if (j < 0 || j >= count) {
      bad = true;
      return;
    }
    values[k] = full.p[j];
  });
  return bad ? ZLV_ERROR_DATA_NOT_AVAILABLE : 0;
}

// VBasis code of variable j of the work area; y (internal duals, may be NULL) decides the side
// of a variable the simplex fixed.
int32_t vbasiscode(const ZLVmodel *model, const spxwork *w, int32_t j, const double *y) {
  const int32_t st = w->vstat[j];
  if (st >= 0) return 0;
  const mdldata *sd = mdlsolvedata(const_cast<ZLVmodel *>(model));
  const bool neg = j < w->n && sd != nullptr && mdlcolnegated(sd, j);
  int32_t code;
  if (st == VSTAT_LOWER || st == VSTAT_UPPER) {
    // A negated column at its internal lower bound sits at the caller's upper bound.
    code = neg ? (st == VSTAT_LOWER ? VSTAT_UPPER : VSTAT_LOWER) : st;
  } else if (st == VSTAT_FREE || st == VSTAT_TEMPFIXED) {
    code = VSTAT_FREE;
  } else if (y != nullptr) {
    // Fixed by the simplex: the side its reduced cost points to.
    double d = spxinternaldj(w, y, j);
    if (neg) d = -d;
    code = d >= 0 ? VSTAT_LOWER : VSTAT_UPPER;
  } else if (st == VSTAT_FIXED) {
    code = neg ? VSTAT_UPPER : VSTAT_LOWER;
  } else {
    code = neg ? VSTAT_LOWER : VSTAT_UPPER;
  }
  // A column whose piecewise-linear objective sits at an inner breakpoint is superbasic.
  if (pwlseginner(w, j)) code = VSTAT_FREE;
  return code;
}

}  // namespace

namespace {
zmutex readmutex{PTHREAD_MUTEX_INITIALIZER};
}  // namespace

spxreadlock::spxreadlock() { mutexlock(&readmutex); }
spxreadlock::~spxreadlock() { mutexunlock(&readmutex); }

template <typename T>
spxreadvec<T>::spxreadvec(ZLVenv *e, int32_t m) : env(e) {
  const size_t cells = static_cast<size_t>(m) + 1;
  v.idx = static_cast<int32_t *>(envcalloc(env, cells, sizeof(int32_t)));
  v.val = static_cast<T *>(envcalloc(env, cells, sizeof(T)));
  v.count = 0;
}
template <typename T>
spxreadvec<T>::~spxreadvec() {
  envfree(env, v.idx);
  envfree(env, v.val);
}
template <typename T>
void spxreadvec<T>::clear(int32_t m) {
  for (int32_t i = 0; i <= m; ++i) v.val[i] = 0;
  v.count = 0;
}
template <typename T>
void spxreadvec<T>::unit(int32_t m, int32_t k) {
  clear(m);
  v.idx[0] = k;
  v.val[0] = 1;
  v.count = 1;
}
template <typename T>
void spxreadvec<T>::todense(int32_t m, double *dense) {
  if (v.count < 0) {
    for (int32_t i = 0; i < m; ++i) dense[i] = static_cast<double>(v.val[i]);
  } else {
    for (int32_t i = 0; i < m; ++i) dense[i] = 0.0;
    for (int32_t t = 0; t < v.count; ++t) dense[v.idx[t]] = static_cast<double>(v.val[t]);
  }
  clear(m);
}
template struct spxreadvec<double>;
template struct spxreadvec<long double>;

template <typename T>
int spxbasisduals(spxwork *w, double *y, workctr *wc) {
  const int32_t m = w->m;
  if (m == 0) return 0;
  lufactor<T> *f = spxfactorof<T>(w);
  // A factor waiting for a refactorization (one that stopped early, or whose header changed)
  // does not hold the basis: solving with it would read entries that are not there.
  if (f == nullptr || f->basishead == nullptr || f->refactorneeded != 0) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  spxreadvec<T> in(w->env, m), out(w->env, m);
  if (!in.ok() || !out.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t k = 0; k < m; ++k) in.v.val[k] = static_cast<T>(w->cost[f->basishead[k]]);
  in.v.count = -1;
  lubtran(f, &in.v, &out.v, wc);
  out.todense(m, y);
  return 0;
}
template int spxbasisduals<double>(spxwork *, double *, workctr *);
template int spxbasisduals<long double>(spxwork *, double *, workctr *);

double spxinternaldj(const spxwork *w, const double *y, int32_t j) {
  if (j >= w->n) return -y[j - w->n];
  double d = w->cost[j];
  const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
  for (int64_t t = b; t < e; ++t) d -= y[w->colind[t]] * w->colval[t];
  return d;
}

int spxholdssol(const ZLVmodel *model, int kind) {
  if (qpxholdsbasis(model)) return kind == LPSOL_BASIS || qpxholdssol(model) ? 1 : 0;
  const spxwork *w = basiswork(model);
  if (w == nullptr) return 0;
  if (kind == LPSOL_BASIS) return 1;
  if ((w->wflags & SPX_WBASICSOL) == 0 || !solutionstatus(model->status)) return 0;
  return 1;
}

int spxsolvecs(ZLVmodel *model, double *x, double *slack, double *pi, double *rc) {
  if (qpxholdsbasis(model)) return qpxsolvecs(model, x, slack, pi, rc);
  spxwork *w = basiswork(model);
  if (w == nullptr || (w->wflags & SPX_WBASICSOL) == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (w->quad != 0) return solvecs<long double>(model, w, x, slack, pi, rc);
  return solvecs<double>(model, w, x, slack, pi, rc);
}

int spxgetxsel(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return readitems(model, 0, start, length, list, values);
}
int spxgetslacksel(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return readitems(model, 1, start, length, list, values);
}
int spxgetrcsel(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return readitems(model, 3, start, length, list, values);
}
int spxgetpisel(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return readitems(model, 2, start, length, list, values);
}
// The statuses of the work area's basis; without one, a warm-start basis maps its stored codes
// (basic 0; -4, -5, -6 to -1, -2, -3).
int spxgetbasissel(ZLVmodel *model, int start, int length, const int *list, int *values) {
  if (model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t n = model->data->numvars;
  if (qpxholdsbasis(model)) {
    if (model->status == ZLV_LOADED) return ZLV_ERROR_DATA_NOT_AVAILABLE;
    bool bad = false;
    foreachitem(n, start, length, list, [&](int k, int j) {
      if (j < 0 || j >= n) {
        bad = true;
        return;
      }
      values[k] = qpxvbasis(model, j);
    });
    return bad ? ZLV_ERROR_DATA_NOT_AVAILABLE : 0;
  }
  if (spxwork *w = basiswork(model); w != nullptr) {
    if (model->status == ZLV_LOADED) return ZLV_ERROR_DATA_NOT_AVAILABLE;
    bool fixed = false;
    foreachitem(n, start, length, list, [&](int, int j) {
      if (j >= 0 && j < n && (w->vstat[j] == VSTAT_FIXED || w->vstat[j] == VSTAT_UPPERFIXED)) {
        fixed = true;
      }
    });
    dblbuf ybuf(model->env, fixed ? w->m : 0);
    const double *y = nullptr;
    if (fixed && ybuf.p != nullptr && spxholdssol(model, LPSOL_DUAL) != 0) {
      workctr wc;
      workctrinit(&wc, 0);
      if (wc.rate == 0) wc.rate = 1.0;
      spxreadlock lock;
      const int code = w->quad != 0 ? spxbasisduals<long double>(w, ybuf.p, &wc)
                                    : spxbasisduals<double>(w, ybuf.p, &wc);
      if (code == 0) y = ybuf.p;
    }
    bool bad = false;
    foreachitem(n, start, length, list, [&](int k, int j) {
      if (j < 0 || j >= n) {
        bad = true;
        return;
      }
      values[k] = vbasiscode(model, w, j, y);
    });
    return bad ? ZLV_ERROR_DATA_NOT_AVAILABLE : 0;
  }
  if (mdlhaswarmbasis(model) == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t *basis = model->warmstart->basis;
  foreachitem(n, start, length, list, [&](int k, int j) {
    const int32_t b = basis[j];
    values[k] = b >= 0 ? 0 : (b <= -4 && b >= -6 ? b + 3 : b);
  });
  return 0;
}

int spxgetbasisnow(const ZLVmodel *model, int *vbasis, int *cbasis) {
  const spxwork *w = basiswork(model);
  if (w == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  for (int32_t j = 0; j < w->n; ++j) vbasis[j] = vbasiscode(model, w, j, nullptr);
  for (int32_t i = 0; i < w->m; ++i) cbasis[i] = w->vstat[w->n + i] >= 0 ? 0 : -1;
  return 0;
}
namespace {

// The squared norm of row k of B^-1, the exact dual steepest-edge weight of basis position k.
template <typename T>
int rownormsq(spxwork *w, int32_t k, spxreadvec<T> &e, spxreadvec<T> &row, double *norm,
              workctr *wc) {
  const int32_t m = w->m;
  e.unit(m, k);
  row.clear(m);
  {
    spxreadlock lock;
    lubtran(spxfactorof<T>(w), &e.v, &row.v, wc);
  }
  double sum = 0.0;
  if (row.v.count < 0) {
    for (int32_t i = 0; i < m; ++i) sum += static_cast<double>(row.v.val[i] * row.v.val[i]);
  } else {
    for (int32_t t = 0; t < row.v.count; ++t) {
      sum += static_cast<double>(row.v.val[t] * row.v.val[t]);
    }
  }
  *norm = sum;
  return 0;
}

// Norms of the addressed variables (columns, or slacks when constrs is set): 0 for a nonbasic
// variable; for a basic one the stored weight of its position (kind 2) or the squared norm of
// its row of B^-1 solved now (kind 1, or kind 2 when no weights are stored).
template <typename T>
int dualnorms(spxwork *w, int start, int length, const int *list, double *values, int constrs,
              int kind, workctr *wc) {
  const int32_t n = w->n, m = w->m;
  const int32_t count = constrs != 0 ? m : n;
  bool bad = false;
  foreachitem(count, start, length, list, [&](int, int j) { bad = bad || j < 0 || j >= count; });
  if (bad) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const double *weights = nullptr;
  if (kind == 2) {
    if (w->dualrec != nullptr) {
      weights = w->dualrec->weights;
    } else if (w->primalrec != nullptr) {
      weights = w->primalrec->dualweights;
    }
  }
  spxreadvec<T> e(w->env, weights == nullptr ? m : 0), row(w->env, weights == nullptr ? m : 0);
  if (weights == nullptr && (!e.ok() || !row.ok())) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  foreachitem(count, start, length, list, [&](int k, int j) {
    const int32_t st = w->vstat[constrs != 0 ? n + j : j];
    if (rc != 0) return;
    if (st < 0) {
      values[k] = 0.0;
    } else if (weights != nullptr) {
      values[k] = weights[st];
    } else {
      rc = rownormsq<T>(w, st, e, row, &values[k], wc);
    }
  });
  return rc;
}

}  // namespace

int spxgetdualnormsel(ZLVmodel *model, int start, int length, const int *list, double *values,
                      int constrs, int kind, workctr *wc) {
  if (model == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  spxwork *w = basiswork(model);
  if (w == nullptr || (kind != 1 && kind != 2)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (w->quad != 0) {
    return dualnorms<long double>(w, start, length, list, values, constrs, kind, wc);
  }
  return dualnorms<double>(w, start, length, list, values, constrs, kind, wc);
}

const int32_t *spxbasishead(const spxwork *work) {
  if (work == nullptr) return nullptr;
  if (work->quad == 0 && work->factor != nullptr) return work->factor->basishead;
  if (work->factorext != nullptr) return work->factorext->basishead;
  if (work->factor != nullptr) return work->factor->basishead;
  return nullptr;
}

int spxprimalvalssel(spxwork *work, double *x, double *slack) {
  if (work == nullptr || work->model == nullptr || work->model->lpwork != work) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  return spxsolvecs(work->model, x, slack, nullptr, nullptr);
}

int spxsolquality(ZLVmodel *model, double *maxprimal, double *maxdual) {
  mdllpinfo *lp = model->lpinfo;
  if (lp == nullptr || model->data == nullptr ||
      (model->lpwork == nullptr && model->solution == nullptr)) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  ZLVenv *env = model->env;
  if (statqualvalid(env, lp) != 0 && maxprimal == nullptr && maxdual == nullptr) return 0;
  const int32_t n = model->data->numvars, m = model->data->numconstrs;
  dblbuf x(env, n), slack(env, m), pi(env, m), rc(env, n);
  if (x.p == nullptr || slack.p == nullptr || pi.p == nullptr || rc.p == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int code;
  bool duals = true;
  if (model->lpwork != nullptr) {
    code = spxsolvecs(model, x.p, slack.p, pi.p, rc.p);
    if (code != 0) {
      duals = false;
      code = spxsolvecs(model, x.p, slack.p, nullptr, nullptr);
    }
  } else {
    code = lpgetx(model, 0, -1, nullptr, x.p);
    if (code == 0) code = lpgetslack(model, 0, m, nullptr, slack.p);
    if (code == 0 &&
        (lpgetpi(model, 0, m, nullptr, pi.p) != 0 || lpgetrc(model, 0, -1, nullptr, rc.p) != 0)) {
      duals = false;
    }
  }
  if (code != 0) return code;
  if (duals) {
    // The quality measures take duals in the minimisation form of the solution record
    // (rc = sense c + A^T y), the read-outs above give the caller's Pi and RC.
    const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
    for (int32_t i = 0; i < m; ++i) pi.p[i] *= -sense;
    for (int32_t j = 0; j < n; ++j) rc.p[j] *= sense;
  }
  code = statsolquality(model, x.p, duals ? pi.p : nullptr, slack.p, duals ? rc.p : nullptr, lp);
  if (code != 0) return code;
  if (maxprimal != nullptr) {
    double v = 0.0;
    for (int32_t j = 0; j < n; ++j) v = std::max(v, std::fabs(x.p[j]));
    for (int32_t i = 0; i < m; ++i) v = std::max(v, std::fabs(slack.p[i]));
    *maxprimal = v;
  }
  if (maxdual != nullptr) {
    double v = 0.0;
    if (duals) {
      for (int32_t j = 0; j < n; ++j) v = std::max(v, std::fabs(rc.p[j]));
      for (int32_t i = 0; i < m; ++i) v = std::max(v, std::fabs(pi.p[i]));
    }
    *maxdual = v;
  }
  return 0;
}

int spxnormkind(const spxwork *work) {
  if (work == nullptr || spxbasishead(work) == nullptr) return 0;
  // The dual simplex's steepest-edge weights are kept exact by its updates.
  if (work->dualrec != nullptr && work->pricerule == 1) return 2;
  if (work->dualrec == nullptr && work->primalrec == nullptr) return 0;
  // Other weights are exact only when exact norms were asked for; else they are computed.
  return work->exactnorm == 1 ? 2 : 1;
}

}  // namespace zelvon
