// The basis-inverse interface: FSolve, BSolve, columns and rows of B^-1 and of B^-1 A with the
// basis of the model's work area, converted between the caller's terms and the work area's.
#include "lp/services/lpbinv.h"

#include <cmath>
#include <type_traits>

#include "lp/factor/lusolve.h"
#include "lp/services/spxsolget.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Entries of a dense result at most this large are left out of the caller's sparse result.
constexpr double BINVDROP = 1e-13;

// Conversion factors between the caller's terms and the work area of width T.
template <typename T>
struct binvconv {
  spxwork *w;
  const mdldata *d;
  lufactor<T> *f;
  int32_t m;
  int32_t n;

  double rowfactor(int32_t k) const { return w->rowscale != nullptr ? w->rowscale[k] : 1.0; }
  double colfactor(int32_t j) const { return w->colscale != nullptr ? w->colscale[j] : 1.0; }
  bool greater(int32_t k) const { return w->rowsense != nullptr && w->rowsense[k] == '>'; }
  bool negated(int32_t j) const { return d != nullptr && mdlcolnegated(d, j); }
  // Row-space entry k, caller to work area and back (FSolve input, BSolve result).
  T rowconv(int32_t k) const {
    const double r = rowfactor(k);
    return static_cast<T>(greater(k) ? -r : r);
  }
  // Basis-position entry of basic variable v (BSolve input, FSolve result).
  T posconv(int32_t v) const {
    if (v >= n) return T(1) / static_cast<T>(rowfactor(v - n));
    const double c = colfactor(v);
    return static_cast<T>(negated(v) ? -c : c);
  }
  // Structural column j of the work area's matrix to the caller's.
  T colconv(int32_t j) const {
    const double c = colfactor(j);
    return T(1) / static_cast<T>(negated(j) ? -c : c);
  }
};

// The conversion record of the model's work area; false without a factor of width T.
template <typename T>
bool makeconv(ZLVmodel *model, binvconv<T> *cv) {
  spxwork *w = model->lpwork;
  if (w == nullptr) return false;
  lufactor<T> *f = spxfactorof<T>(w);
  // A factor waiting for a refactorization (one that stopped early) does not hold the basis.
  if (f == nullptr || f->basishead == nullptr || f->refactorneeded != 0) return false;
  *cv = {w, mdlsolvedata(model), f, w->m, w->n};
  return true;
}

template <typename T>
void clearvec(luvec<T> *v, int32_t m) {
  for (int32_t i = 0; i <= m; ++i) v->val[i] = 0;
  v->count = 0;
}

// A temporary block from the environment's allocator, freed on every exit.
template <typename T>
struct tempblock {
  ZLVenv *env;
  T *p = nullptr;
  tempblock(ZLVenv *e, int64_t count, bool zero) : env(e) {
    const size_t cells = static_cast<size_t>(count > 0 ? count : 1);
    p = static_cast<T *>(zero ? envcalloc(env, cells, sizeof(T)) : envmalloc(env, cells * sizeof(T)));
  }
  ~tempblock() { envfree(env, p); }
  tempblock(const tempblock &) = delete;
  tempblock &operator=(const tempblock &) = delete;
};

// Checks the indices of a sparse input against its space of size: a bad index would address
// memory outside the solve vectors.
template <typename T>
bool indicesvalid(const binvvec<T> *b, int32_t size) {
  if (b->count < 0) return true;
  if (b->count > size) return false;
  for (int32_t t = 0; t < b->count; ++t) {
    if (b->ind[t] < 0 || b->ind[t] >= size) return false;
  }
  return true;
}

// Moves the result of a solve by basis position (fromrow false) or in row space (true) into x,
// converted to the caller's terms, and leaves both solve vectors cleared.
template <typename T>
void takeresult(const binvconv<T> &cv, luvec<T> *in, luvec<T> *out, bool fromrow, binvvec<T> *x) {
  const int32_t *head = cv.f->basishead;
  auto conv = [&](int32_t i) { return fromrow ? cv.rowconv(i) : cv.posconv(head[i]); };
  if (out->count < 0) {
    x->count = -1;
    for (int32_t i = 0; i < cv.m; ++i) x->val[i] = conv(i) * out->val[i];
  } else {
    x->count = out->count;
    for (int32_t t = 0; t < out->count; ++t) {
      const int32_t i = out->idx[t];
      x->ind[t] = i;
      x->val[t] = conv(i) * out->val[t];
    }
  }
  clearvec(in, cv.m);
  clearvec(out, cv.m);
}

// Loads b into the solve vector, each entry converted by conv(index).
template <typename T, typename Conv>
void loadinput(const binvvec<T> *b, int32_t m, luvec<T> *in, Conv conv) {
  if (b->count < 0) {
    for (int32_t i = 0; i < m; ++i) in->val[i] = conv(i) * b->val[i];
    in->count = -1;
    return;
  }
  for (int32_t t = 0; t < b->count; ++t) {
    in->idx[t] = b->ind[t];
    in->val[t] = conv(b->ind[t]) * b->val[t];
  }
  in->count = b->count;
}

}  // namespace

template <typename T>
int spxfsolve(ZLVmodel *model, const binvvec<T> *b, binvvec<T> *x, workctr *wc) {
  binvconv<T> cv;
  if (!makeconv(model, &cv)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (!indicesvalid(b, cv.m)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  spxwidth<T> &vw = spxwidthof<T>(cv.w);
  luvec<T> *in = &vw.col2in, *out = &vw.col2out;
  clearvec(in, cv.m);
  clearvec(out, cv.m);
  loadinput(b, cv.m, in, [&](int32_t k) { return cv.rowconv(k); });
  if (in->count != 0 && cv.m > 0) luftran(cv.f, in, out, 0, wc);
  takeresult(cv, in, out, false, x);
  return 0;
}

template <typename T>
int spxbsolve(ZLVmodel *model, const binvvec<T> *b, binvvec<T> *y, workctr *wc) {
  binvconv<T> cv;
  if (!makeconv(model, &cv)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (!indicesvalid(b, cv.m)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  spxwidth<T> &vw = spxwidthof<T>(cv.w);
  luvec<T> *in = &vw.col2in, *out = &vw.col2out;
  clearvec(in, cv.m);
  clearvec(out, cv.m);
  const int32_t *head = cv.f->basishead;
  loadinput(b, cv.m, in, [&](int32_t i) { return cv.posconv(head[i]); });
  if (in->count != 0 && cv.m > 0) lubtran(cv.f, in, out, wc);
  takeresult(cv, in, out, true, y);
  return 0;
}

template <typename T>
int spxbinvcolj(ZLVmodel *model, int32_t j, binvvec<T> *x, workctr *wc) {
  binvconv<T> cv;
  if (!makeconv(model, &cv)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (j < 0 || j >= cv.n + cv.m) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  tempblock<T> val(cv.w->env, cv.m, false);
  tempblock<int32_t> ind(cv.w->env, cv.m, false);
  if (val.p == nullptr || ind.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  binvvec<T> col{0, ind.p, val.p};
  if (j >= cv.n) {
    col.count = 1;
    ind.p[0] = j - cv.n;
    val.p[0] = cv.greater(j - cv.n) ? T(-1) : T(1);
  } else {
    const T c = cv.colconv(j);
    const int64_t beg = cv.w->colbeg[j], end = beg + cv.w->colcnt[j];
    for (int64_t t = beg; t < end; ++t) {
      const int32_t k = cv.w->colind[t];
      T v = static_cast<T>(cv.w->colval[t]) * c / static_cast<T>(cv.rowfactor(k));
      ind.p[col.count] = k;
      val.p[col.count++] = cv.greater(k) ? -v : v;
    }
    if (col.count == 0) {
      x->count = 0;
      return 0;
    }
  }
  return spxfsolve<T>(model, &col, x, wc);
}

namespace {

// The solve with unit vector k (0 <= k < m): by B when transposed is false, else by B^T.
template <typename T>
int unitsolve(ZLVmodel *model, int32_t k, bool transposed, binvvec<T> *x, workctr *wc) {
  spxwork *w = model->lpwork;
  if (w == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (k < 0 || k >= w->m) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  int32_t at = k;
  T one = 1;
  const binvvec<T> unit{1, &at, &one};
  return transposed ? spxbsolve<T>(model, &unit, x, wc) : spxfsolve<T>(model, &unit, x, wc);
}

}  // namespace

template <typename T>
int spxbinvj(ZLVmodel *model, int32_t j, binvvec<T> *x, workctr *wc) {
  return unitsolve<T>(model, j, false, x, wc);
}

template <typename T>
int spxbinvi(ZLVmodel *model, int32_t i, binvvec<T> *x, workctr *wc) {
  return unitsolve<T>(model, i, true, x, wc);
}

template <typename T>
int spxbinvrowi(ZLVmodel *model, int32_t i, binvvec<T> *x, int32_t *nstruct, workctr *wc) {
  binvconv<T> cv;
  if (!makeconv(model, &cv)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t m = cv.m, n = cv.n;
  if (i < 0 || i >= m) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  spxwork *w = cv.w;
  spxwidth<T> &vw = spxwidthof<T>(w);
  luvec<T> *in = &vw.col2in, *out = &vw.col2out;
  clearvec(in, m);
  clearvec(out, m);
  in->count = 1;
  in->idx[0] = i;
  in->val[0] = 1;
  lubtran(cv.f, in, out, wc);

  // y in the work area's terms, row by row; the row-wise copy forms y A' by rows.
  const bool dense = out->count < 0 || w->rowbeg == nullptr || 3.0 * out->count * static_cast<double>(w->nnz) >=
                                           static_cast<double>(m) * n;
  const T e = cv.posconv(cv.f->basishead[i]);
  const double zero = w->zerotol;
  double ops = 0.0;
  int rc = 0;
  if (dense) {
    x->count = -1;
    T *row = x->val;
    for (int32_t j = 0; j < n + m; ++j) row[j] = 0;
    auto addrow = [&](int32_t k, T yk) {
      row[n + k] = yk;
      if (w->rowbeg != nullptr) {
        const int64_t b = w->rowbeg[k], end = b + w->rowcnt[k];
        for (int64_t t = b; t < end; ++t) row[w->rowind[t]] += yk * static_cast<T>(w->rowval[t]);
        ops += static_cast<double>(end - b);
      }
    };
    if (out->count < 0) {
      for (int32_t k = 0; k < m; ++k) {
        if (std::fabs(out->val[k]) > zero) addrow(k, out->val[k]);
      }
    } else {
      for (int32_t t = 0; t < out->count; ++t) addrow(out->idx[t], out->val[t]);
    }
    if (w->rowbeg == nullptr) {
      // No row-wise copy: the structural part column by column.
      for (int32_t j = 0; j < n; ++j) {
        T s = 0;
        const int64_t b = w->colbeg[j], end = b + w->colcnt[j];
        for (int64_t t = b; t < end; ++t) s += row[n + w->colind[t]] * static_cast<T>(w->colval[t]);
        row[j] = s;
        ops += static_cast<double>(end - b);
      }
    }
    for (int32_t j = 0; j < n; ++j) row[j] *= e * cv.colconv(j);
    for (int32_t k = 0; k < m; ++k) row[n + k] *= e * static_cast<T>(cv.rowfactor(k));
    if (nstruct != nullptr) *nstruct = n;
  } else {
    // Sparse accumulation: a zeroed accumulator and a mark per column, the touched columns
    // listed in x->ind.
    tempblock<T> acc(w->env, n, true);
    tempblock<char> mark(w->env, n, true);
    if (acc.p == nullptr || mark.p == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      int32_t cnt = 0;
      for (int32_t t = 0; t < out->count; ++t) {
        const int32_t k = out->idx[t];
        const T yk = out->val[t];
        const int64_t b = w->rowbeg[k], end = b + w->rowcnt[k];
        for (int64_t s = b; s < end; ++s) {
          const int32_t j = w->rowind[s];
          if (mark.p[j] == 0) {
            mark.p[j] = 1;
            x->ind[cnt++] = j;
          }
          acc.p[j] += yk * static_cast<T>(w->rowval[s]);
        }
        ops += static_cast<double>(end - b);
      }
      for (int32_t t = 0; t < cnt; ++t) {
        const int32_t j = x->ind[t];
        x->val[t] = e * cv.colconv(j) * acc.p[j];
      }
      if (nstruct != nullptr) *nstruct = cnt;
      for (int32_t t = 0; t < out->count; ++t) {
        const int32_t k = out->idx[t];
        x->ind[cnt] = n + k;
        x->val[cnt++] = e * static_cast<T>(cv.rowfactor(k)) * out->val[t];
      }
      x->count = cnt;
    }
  }
  if (wc != nullptr) workadd(wc, ops * wc->rate);
  clearvec(in, m);
  clearvec(out, m);
  return rc;
}

namespace {

// Runs core(in, out) in the work area's width on the caller's vectors: in double width on the
// caller's arrays, in extended width on temporary copies. A dense result of densesize entries
// is compressed into the caller's sparse form.
template <typename T, typename Core>
int runwidth(ZLVmodel *model, const ZLVsparsevec *b, int32_t insize, ZLVsparsevec *x,
             int32_t densesize, Core core) {
  ZLVenv *env = model->env;
  binvvec<T> tin{0, nullptr, nullptr}, tout{0, x->ind, nullptr};
  tempblock<T> inval(env, 0, false), outval(env, 0, false);
  if constexpr (std::is_same_v<T, double>) {
    if (b != nullptr) tin = {b->len, b->ind, b->val};
    tout.val = x->val;
  } else {
    if (b != nullptr) {
      const int32_t count = b->len < 0 ? insize : b->len;
      tempblock<T> tmp(env, count, false);
      if (tmp.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      std::swap(tmp.p, inval.p);
      for (int32_t t = 0; t < count; ++t) inval.p[t] = static_cast<T>(b->val[t]);
      tin = {b->len, b->ind, inval.p};
    }
    tempblock<T> tmp(env, densesize, false);
    if (tmp.p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::swap(tmp.p, outval.p);
    tout.val = outval.p;
  }
  const int rc = core(b != nullptr ? &tin : nullptr, &tout);
  if (rc != 0) return rc;
  if (tout.count < 0) {
    int32_t k = 0;
    for (int32_t i = 0; i < densesize; ++i) {
      const T v = tout.val[i];
      if (std::fabs(v) <= BINVDROP) continue;
      x->ind[k] = i;
      x->val[k++] = static_cast<double>(v);
    }
    x->len = k;
  } else {
    for (int32_t t = 0; t < tout.count; ++t) x->val[t] = static_cast<double>(tout.val[t]);
    x->len = tout.count;
  }
  return 0;
}

// The dispatch by the work area's width flag.
template <typename Core>
int dispatch(ZLVmodel *model, const ZLVsparsevec *b, ZLVsparsevec *x, int32_t densesize,
             Core core) {
  spxwork *w = model->lpwork;
  if (w == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (w->quad != 0) {
    return runwidth<long double>(model, b, w->m, x, densesize,
                                 [&](binvvec<long double> *in, binvvec<long double> *out) {
                                   return core(in, out);
                                 });
  }
  return runwidth<double>(model, b, w->m, x, densesize,
                          [&](binvvec<double> *in, binvvec<double> *out) { return core(in, out); });
}

}  // namespace

int spxfsolvesel(ZLVmodel *model, const ZLVsparsevec *b, ZLVsparsevec *x, workctr *wc) {
  if (model->lpwork == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return dispatch(model, b, x, model->lpwork->m, [&](auto *in, auto *out) {
    using T = std::remove_pointer_t<decltype(out->val)>;
    return spxfsolve<T>(model, in, out, wc);
  });
}

int spxbsolvesel(ZLVmodel *model, const ZLVsparsevec *b, ZLVsparsevec *y, workctr *wc) {
  if (model->lpwork == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return dispatch(model, b, y, model->lpwork->m, [&](auto *in, auto *out) {
    using T = std::remove_pointer_t<decltype(out->val)>;
    return spxbsolve<T>(model, in, out, wc);
  });
}

int spxbinvcoljsel(ZLVmodel *model, int32_t j, ZLVsparsevec *x, workctr *wc) {
  if (model->lpwork == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return dispatch(model, nullptr, x, model->lpwork->m, [&](auto *, auto *out) {
    using T = std::remove_pointer_t<decltype(out->val)>;
    return spxbinvcolj<T>(model, j, out, wc);
  });
}

int spxbinvjsel(ZLVmodel *model, int32_t j, ZLVsparsevec *x, workctr *wc) {
  if (model->lpwork == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return dispatch(model, nullptr, x, model->lpwork->m, [&](auto *, auto *out) {
    using T = std::remove_pointer_t<decltype(out->val)>;
    return spxbinvj<T>(model, j, out, wc);
  });
}

int spxbinvisel(ZLVmodel *model, int32_t i, ZLVsparsevec *x, workctr *wc) {
  if (model->lpwork == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return dispatch(model, nullptr, x, model->lpwork->m, [&](auto *, auto *out) {
    using T = std::remove_pointer_t<decltype(out->val)>;
    return spxbinvi<T>(model, i, out, wc);
  });
}

int spxbinvrowisel(ZLVmodel *model, int32_t i, ZLVsparsevec *x, workctr *wc) {
  spxwork *w = model->lpwork;
  if (w == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  return dispatch(model, nullptr, x, w->n + w->m, [&](auto *, auto *out) {
    using T = std::remove_pointer_t<decltype(out->val)>;
    return spxbinvrowi<T>(model, i, out, nullptr, wc);
  });
}

#define ZLV_BINV_INSTANCES(T)                                                               \
  template int spxfsolve<T>(ZLVmodel *, const binvvec<T> *, binvvec<T> *, workctr *);       \
  template int spxbsolve<T>(ZLVmodel *, const binvvec<T> *, binvvec<T> *, workctr *);       \
  template int spxbinvcolj<T>(ZLVmodel *, int32_t, binvvec<T> *, workctr *);                \
  template int spxbinvj<T>(ZLVmodel *, int32_t, binvvec<T> *, workctr *);                   \
  template int spxbinvi<T>(ZLVmodel *, int32_t, binvvec<T> *, workctr *);                   \
  template int spxbinvrowi<T>(ZLVmodel *, int32_t, binvvec<T> *, int32_t *, workctr *);
ZLV_BINV_INSTANCES(double)
ZLV_BINV_INSTANCES(long double)
#undef ZLV_BINV_INSTANCES

}  // namespace zelvon

// ---- Exported functions ----------------------------------------------------------------------

namespace {

using zelvon::workctr;

// No basis: no work area with a factor for the model's own data, a model changed since the
// solve (status Loaded), or a QP.
bool nobasis(ZLVmodel *model) {
  const zelvon::spxwork *w = model->lpwork;
  if (w == nullptr || model->status == ZLV_LOADED || zelvon::modelisqp(model) != 0) return true;
  if (model->data == nullptr || w->m != model->data->numconstrs ||
      w->n != model->data->numvars) {
    return true;
  }
  return zelvon::spxbasishead(w) == nullptr;
}

bool remote(const ZLVmodel *model) { return model->remotenum > 0; }

// Leaves the default text of a failure in the model's environment.
int fail(ZLVmodel *model, int code) {
  if (code != 0) zelvon::errdefaulttext(model->env, code);
  return code;
}

// Runs one call between the run bookkeeping calls with a timed work counter.
template <typename Fn>
int timedrun(ZLVmodel *model, Fn fn) {
  workctr wc;
  zelvon::workctrinit(&wc, 1);
  zelvon::runbegin(model, &wc);
  const int rc = fn(&wc);
  zelvon::runend(model, &wc);
  return fail(model, rc);
}

// The result vector needs both arrays: the result may have an entry in every position.
int outputchecks(ZLVmodel *model, const ZLVsparsevec *x) {
  if (x->ind != nullptr && x->val != nullptr) return 0;
  zelvon::setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1,
                        "Result vector without its index or value array");
  return fail(model, ZLV_ERROR_NULL_ARGUMENT);
}

// The input vector: len -1 (dense, val holds every entry) or the count of its entries (ind and
// val hold them). Any other negative length is refused rather than read as dense.
int inputchecks(ZLVmodel *model, const ZLVsparsevec *b) {
  if (b->len < -1) {
    zelvon::setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                          "Invalid length %d of the input vector (-1 for a dense vector, 0 or "
                          "more for a sparse one)",
                          b->len);
    return fail(model, ZLV_ERROR_INVALID_ARGUMENT);
  }
  if ((b->len != 0 && b->val == nullptr) || (b->len > 0 && b->ind == nullptr)) {
    zelvon::setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1,
                          "Input vector of length %d without its index or value array", b->len);
    return fail(model, ZLV_ERROR_NULL_ARGUMENT);
  }
  return 0;
}

// The checks of FSolve and BSolve; 0 when the call may go on.
int solvechecks(ZLVmodel *model, const ZLVsparsevec *b, const ZLVsparsevec *x) {
  const bool both = b != nullptr && x != nullptr;
  if (model == nullptr) return both ? ZLV_ERROR_DATA_NOT_AVAILABLE : ZLV_ERROR_NULL_ARGUMENT;
  if (nobasis(model)) {
    if (remote(model)) return fail(model, ZLV_ERROR_NOT_SUPPORTED);
    return fail(model, both ? ZLV_ERROR_DATA_NOT_AVAILABLE : ZLV_ERROR_NULL_ARGUMENT);
  }
  if (!both) return fail(model, remote(model) ? ZLV_ERROR_NOT_SUPPORTED : ZLV_ERROR_NULL_ARGUMENT);
  if (remote(model)) return fail(model, ZLV_ERROR_NOT_SUPPORTED);
  if (int rc = inputchecks(model, b); rc != 0) return rc;
  return outputchecks(model, x);
}

// The checks of the column and row functions; 0 when the call may go on.
int vecchecks(ZLVmodel *model, const ZLVsparsevec *x) {
  if (model == nullptr) {
    return x != nullptr ? ZLV_ERROR_DATA_NOT_AVAILABLE : ZLV_ERROR_NULL_ARGUMENT;
  }
  if (nobasis(model) || x == nullptr) {
    if (remote(model)) return fail(model, ZLV_ERROR_NOT_SUPPORTED);
    return fail(model, x != nullptr ? ZLV_ERROR_DATA_NOT_AVAILABLE : ZLV_ERROR_NULL_ARGUMENT);
  }
  if (remote(model)) return fail(model, ZLV_ERROR_NOT_SUPPORTED);
  return outputchecks(model, x);
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVFSolve(ZLVmodel *model, ZLVsparsevec *b, ZLVsparsevec *x) {
  if (int rc = solvechecks(model, b, x); rc != 0) return rc;
  return timedrun(model, [&](workctr *wc) { return zelvon::spxfsolvesel(model, b, x, wc); });
}

ZLV_EXPORT int ZLVBSolve(ZLVmodel *model, ZLVsparsevec *b, ZLVsparsevec *x) {
  if (int rc = solvechecks(model, b, x); rc != 0) return rc;
  return timedrun(model, [&](workctr *wc) { return zelvon::spxbsolvesel(model, b, x, wc); });
}

// The index arguments below are range-checked by the cores (10006), never used unchecked.
ZLV_EXPORT int ZLVBinvColj(ZLVmodel *model, int j, ZLVsparsevec *x) {
  if (int rc = vecchecks(model, x); rc != 0) return rc;
  return timedrun(model, [&](workctr *wc) { return zelvon::spxbinvcoljsel(model, j, x, wc); });
}

ZLV_EXPORT int ZLVBinvj(ZLVmodel *model, int j, ZLVsparsevec *x) {
  if (int rc = vecchecks(model, x); rc != 0) return rc;
  return timedrun(model, [&](workctr *wc) { return zelvon::spxbinvjsel(model, j, x, wc); });
}

ZLV_EXPORT int ZLVBinvi(ZLVmodel *model, int i, ZLVsparsevec *x) {
  if (int rc = vecchecks(model, x); rc != 0) return rc;
  return timedrun(model, [&](workctr *wc) { return zelvon::spxbinvisel(model, i, x, wc); });
}

ZLV_EXPORT int ZLVBinvRowi(ZLVmodel *model, int i, ZLVsparsevec *x) {
  if (int rc = vecchecks(model, x); rc != 0) return rc;
  return timedrun(model, [&](workctr *wc) { return zelvon::spxbinvrowisel(model, i, x, wc); });
}

ZLV_EXPORT int ZLVgetBasisHead(ZLVmodel *model, int *bhead) {
  if (model == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (nobasis(model)) return fail(model, ZLV_ERROR_DATA_NOT_AVAILABLE);
  if (bhead == nullptr) return fail(model, ZLV_ERROR_NULL_ARGUMENT);
  if (remote(model)) return fail(model, ZLV_ERROR_NOT_SUPPORTED);
  const int32_t *head = zelvon::spxbasishead(model->lpwork);
  for (int32_t i = 0; i < model->lpwork->m; ++i) bhead[i] = head[i];
  return 0;
}

}  // extern "C"
