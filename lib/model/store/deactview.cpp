// The deactivated-rows view of the model data and the direct bound writes.
#include "model/store/deactview.h"

#include <cmath>
#include <cstring>
#include <utility>

#include "env/attrs/attrtable.h"
#include "env/params/params.h"
#include "features/tune/tune.h"
#include "lp/dual/spxmodel.h"
#include "lp/dual/spxwork.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "model/update/pending.h"
#include "presolve/presolve.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

template <typename T>
int reallocto(ZLVenv *env, T **arrayP, size_t n) {
  // On failure *arrayP keeps its previous pointer, because it is assigned only after the NULL
  // test.
  void *grown = envrealloc(env, *arrayP, n * sizeof(T));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *arrayP = static_cast<T *>(grown);
  return 0;
}

// A zeroed view with room for rows rows and cols columns, every position -1; NULL when out of
// memory.
mdldeactview *newview(ZLVenv *env, int32_t rows, int32_t cols) {
  auto *view = static_cast<mdldeactview *>(envcalloc(env, 1, sizeof(mdldeactview)));
  if (view == nullptr) return nullptr;
  const size_t r = rows > 0 ? static_cast<size_t>(rows) : 0;
  const size_t c = cols > 0 ? static_cast<size_t>(cols) : 0;
  view->list = static_cast<int32_t *>(envmalloc(env, r * sizeof(int32_t)));
  view->pos = static_cast<int32_t *>(envmalloc(env, r * sizeof(int32_t)));
  view->rhs = static_cast<double *>(envmalloc(env, r * sizeof(double)));
  view->lens = static_cast<int32_t *>(envmalloc(env, c * sizeof(int32_t)));
  // A NULL for a zero-length array is no failure, so a model without rows or columns can still
  // have a view.
  if ((r > 0 && (view->list == nullptr || view->pos == nullptr || view->rhs == nullptr)) ||
      (c > 0 && view->lens == nullptr)) {
    envfree(env, view->list);
    envfree(env, view->pos);
    envfree(env, view->rhs);
    envfree(env, view->lens);
    envfree(env, view);
    return nullptr;
  }
  // Only pos needs starting values: list is read up to count, which is 0, and buildhidden fills
  // rhs and lens.
  for (size_t i = 0; i < r; ++i) view->pos[i] = -1;
  return view;
}

// Builds the hidden form: in every column the entries of active rows first (their number in
// lens), the right-hand sides of deactivated rows 0.
void buildhidden(mdldata *data, mdldeactview *view) {
  int64_t nnz = 0;
  for (int32_t j = 0; j < data->numvars; ++j) {
    int64_t lo = data->vbeg[j];
    int64_t hi = lo + data->vlen[j] - 1;
    // Partition from both ends. A column with rows 4, 7, 2 where 7 is deactivated becomes 4, 2, 7:
    // lo passes 4, 7 is exchanged with 2, lo passes 2, and lens is 2.
    while (lo <= hi) {
      if (view->pos[data->vind[lo]] < 0) {
        ++lo;
        continue;
      }
      // The entry swapped in has not been examined yet, so lo stays where it is. Index and value
      // must move together. The new order within the column remains after the hidden form is left.
      std::swap(data->vind[lo], data->vind[hi]);
      std::swap(data->vval[lo], data->vval[hi]);
      --hi;
    }
    view->lens[j] = static_cast<int32_t>(lo - data->vbeg[j]);
    nnz += view->lens[j];
  }
  view->nnz = nnz;
  if (data->numconstrs > 0) {
    // This is a copy as of now, so a later change of data->rhs calls for mdldeactstale or a
    // matching mdldeactscale.
    std::memcpy(view->rhs, data->rhs, static_cast<size_t>(data->numconstrs) * sizeof(double));
  }
  for (int32_t k = 0; k < view->count; ++k) view->rhs[view->list[k]] = 0.0;
  view->valid = 1;
}

// Exchanges two pointers and the nonzero count without copying an array, so a second call undoes
// the first. While the view is hidden, its own fields hold the full form.
void exchangeform(mdldata *data, mdldeactview *view) {
  std::swap(data->vlen, view->lens);
  std::swap(data->rhs, view->rhs);
  std::swap(data->numnzs, view->nnz);
}

}  // namespace

int mdldeactmark(ZLVmodel *model, int count, const int32_t *rows, int32_t clearbit,
                 int32_t setbit) {
  // The limit is the number of stored rows, so a constraint that is itself still queued is out of
  // range here.
  const int32_t nrows = model->data->numconstrs;
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  rc = mdlpenduseconstrflags(model->env, pend);
  if (rc != 0) return rc;
  for (int k = 0; k < count; ++k) {
    const int32_t row = rows[k];
    if (row < 0 || row >= nrows) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    // The last request wins: deactivating and then reactivating a row before the update leaves
    // 0x2000 set and 0x1000 clear.
    pend->constrflags[row] = (pend->constrflags[row] | setbit) & ~clearbit;
  }
  pend->flags |= PEND_ACTIVE;
  return 0;
}

int mdldeactrows(ZLVmodel *model, int count, const int32_t *rows) {
  return mdldeactmark(model, count, rows, CCHG_REACT, CCHG_DEACT);
}

int mdlreactrows(ZLVmodel *model) {
  const mdldeactview *view = model->data->deact;
  if (view == nullptr || view->count == 0) return 0;
  int rc = mdlupdate(model);
  if (rc != 0) return rc;
  // The update may have replaced the data or changed the view, so the pointer is fetched again.
  view = model->data->deact;
  if (view == nullptr) return 0;
  return mdldeactmark(model, view->count, view->list, CCHG_DEACT, CCHG_REACT);
}

void mdlupddeact(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *data = model->data;
  const mdlpending *pend = model->pending;
  if (pend == nullptr || pend->constrflags == nullptr || (pend->flags & PEND_CONSTRFLAGS) == 0) {
    return;
  }
  if (data->deact == nullptr) {
    // The arrays are sized by capacity rather than by the current counts, so rows and columns
    // added within it need no resize.
    data->deact = newview(env, data->rowcap, data->colcap);
    if (data->deact == nullptr) return;
  }
  mdldeactview *view = data->deact;
  for (int32_t j = 0; j < data->numconstrs; ++j) {
    const int32_t bits = pend->constrflags[j];
    // The tests on pos make repeated requests harmless: a row enters the list only when absent and
    // leaves it only when present.
    if ((bits & CCHG_DEACT) != 0 && view->pos[j] < 0) {
      view->pos[j] = view->count;
      view->list[view->count++] = j;
    } else if ((bits & CCHG_REACT) != 0 && view->pos[j] >= 0) {
      // Removal fills the gap with the last entry, keeping list[pos[j]] == j for the others.
      // Taking row 3 out of {3, 8, 5} gives {5, 8} with pos[5] = 0, so the list is not sorted.
      const int32_t at = view->pos[j];
      const int32_t last = view->list[--view->count];
      view->list[at] = last;
      view->pos[last] = at;
      // This assignment must come last: when j is itself the final list entry, last equals j and
      // the line before has just written pos[j].
      view->pos[j] = -1;
    }
  }
  // The hidden form still reflects the former list; the next outermost mdlhidedeactrows rebuilds
  // it.
  view->valid = 0;
}

void mdlhidedeactrows(mdldata *data) {
  mdldeactview *view = data != nullptr ? data->deact : nullptr;
  if (view == nullptr) return;
  if (view->nesting++ != 0) return;
  if (view->valid == 0) buildhidden(data, view);
  // Taken before the exchange, these two pointers name the full right-hand sides and column
  // lengths.
  view->savedrhs = data->rhs;
  view->savedlens = data->vlen;
  exchangeform(data, view);
}

void mdlunhidedeactrows(mdldata *data) {
  mdldeactview *view = data != nullptr ? data->deact : nullptr;
  // An unhide without a matching hide is ignored, which keeps the nesting count from going
  // negative.
  if (view == nullptr || view->nesting <= 0) return;
  if (--view->nesting == 0) exchangeform(data, view);
}

void mdldeactswap(mdldata *data) {
  mdldeactview *view = data != nullptr ? data->deact : nullptr;
  if (view == nullptr || view->nesting <= 0) return;
  // The right-hand sides are left out on purpose: data->rhs goes on pointing to the array with
  // zeros for the deactivated rows.
  std::swap(data->vlen, view->lens);
  std::swap(data->numnzs, view->nnz);
}

void mdldeactscale(mdldata *data, double a, double f) {
  mdldeactview *view = data != nullptr ? data->deact : nullptr;
  if (view == nullptr || view->valid == 0 || view->rhs == nullptr) return;
  for (int32_t i = 0; i < data->numconstrs; ++i) {
    const double v = view->rhs[i];
    // Entries of magnitude a or more are left alone. With a = 1e30 and f = 0.5, a 4 becomes 2
    // while 1e30 stays 1e30. Scaling in place spares a rebuild of the hidden form.
    if (-a < v && v < a) view->rhs[i] = v * f;
  }
}

void mdldeactstale(mdldata *data) {
  if (data != nullptr && data->deact != nullptr) data->deact->valid = 0;
}

int mdldeactviewresize(ZLVenv *env, mdldata *data, int32_t r, int32_t c) {
  mdldeactview *view = data->deact;
  if (view == nullptr) return 0;
  view->valid = 0;
  if (r > 0) {
    const size_t n = static_cast<size_t>(r);
    const bool haspos = view->pos != nullptr;
    // The old length is read from data->rowcap, so the caller must store the new capacity only
    // after this call. Otherwise the added positions would not be set to -1 and would read as
    // deactivated rows or garbage.
    const size_t old = haspos && data->rowcap > 0 ? static_cast<size_t>(data->rowcap) : 0;
    if (reallocto(env, &view->list, n) != 0 || reallocto(env, &view->rhs, n) != 0 ||
        reallocto(env, &view->pos, n) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (size_t i = old; i < n; ++i) view->pos[i] = -1;
  }
  if (c > 0 && reallocto(env, &view->lens, static_cast<size_t>(c)) != 0) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

int mdlrowisdeact(const ZLVmodel *model, int row) {
  const mdldeactview *view = model->data != nullptr ? model->data->deact : nullptr;
  if (view == nullptr || row < 0 || row >= model->data->numconstrs) return 0;
  return view->pos[row] >= 0 ? 1 : 0;
}

const int32_t *mdldeactlist(const ZLVmodel *model, int *countP) {
  const mdldeactview *view = model->data != nullptr ? model->data->deact : nullptr;
  if (countP != nullptr) *countP = view != nullptr ? view->count : 0;
  // The pointer is the view's own array, not a copy: it must not be freed, and a later update or
  // resize can change or move it.
  return view != nullptr ? view->list : nullptr;
}

void mdldeactfree(ZLVenv *env, mdldata *data) {
  if (data == nullptr || data->deact == nullptr) return;
  mdldeactview *view = data->deact;
  data->deact = nullptr;
  envfree(env, view->list);
  envfree(env, view->pos);
  envfree(env, view->rhs);
  envfree(env, view->lens);
  envfree(env, view);
}

void mdlsetbndsdirect(ZLVmodel *model, const double *lb, const double *ub) {
  ZLVenv *env = model->env;
  mdldata *data = model->data;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  spxwork *work = model->lpwork;
  // The sign marks are kept up only for a work area that runs without a derived2 model.
  const bool marksigns = work != nullptr && model->derived2 == nullptr && work->signmark != nullptr;
  bool changed = false;
  bool flipped = false;
  // Data decided to hold no negated column (negcols -1) gets a column with only a finite upper
  // bound: the simplex needs every such column stored negated, so negation is switched on, and
  // a column the flags already give as upper-bounded only is negated first.
  if (data->negcols < 0 && data->bndflags != nullptr) {
    bool becomes = false;
    for (int32_t i = 0; i < data->numvars && !becomes; ++i) {
      becomes = lb[i] <= -inf && ub[i] < inf;
    }
    if (becomes) {
      for (int32_t i = 0; i < data->numvars; ++i) {
        if (data->bndflags[i] != BND_LOINF) continue;
        const double lo = data->lb[i];
        // Substituting x = -y turns (-inf, 5] into [-5, inf). The objective and the column's
        // coefficients change sign with it, so the model keeps its meaning.
        data->lb[i] = -data->ub[i];
        data->ub[i] = -lo;
        data->obj[i] = -data->obj[i];
        for (int64_t p = data->vbeg[i]; p < data->vbeg[i] + data->vlen[i]; ++p) {
          data->vval[p] = -data->vval[p];
        }
        if (work != nullptr && model->derived2 == nullptr) spxcolsignchanged(work, i);
        changed = true;
      }
      // bndflags still says BND_LOINF for the columns just negated, which under negcols > 0 means
      // stored negated. The main loop therefore does not flip them a second time.
      data->negcols = 1;
    }
  }
  for (int32_t i = 0; i < data->numvars; ++i) {
    const double s = data->colscale != nullptr ? data->colscale[i] : 1.0;
    // Finite bounds are divided by the column scale, so 6 with scale 2 is stored as 3, while
    // infinite ones are set to exactly the infinity value.
    double lo = lb[i] <= -inf ? -inf : lb[i] / s;
    double up = ub[i] >= inf ? inf : ub[i] / s;
    // The flags describe the caller's bounds, not the stored ones: a negated column keeps
    // BND_LOINF although its stored lower bound is finite.
    const uint8_t kind =
        static_cast<uint8_t>((lb[i] <= -inf ? BND_LOINF : 0) | (ub[i] >= inf ? BND_UPINF : 0));
    bool thisflip = false;
    if (data->negcols > 0) {
      if (kind == BND_LOINF) {
        lo = -up;
        up = inf;
      }
      // The stored sign changes only when the column enters or leaves the upper-bounded-only kind.
      // Going from (-inf, 5] to [0, 5] negates the objective and coefficients back and stores the
      // bounds as given.
      if ((data->bndflags[i] == BND_LOINF) != (kind == BND_LOINF)) {
        data->obj[i] = -data->obj[i];
        for (int64_t p = data->vbeg[i]; p < data->vbeg[i] + data->vlen[i]; ++p) {
          data->vval[p] = -data->vval[p];
        }
        if (marksigns) work->signmark[i] = static_cast<char>(work->signmark[i] ^ 1);
        thisflip = true;
        flipped = true;
        changed = true;
      }
    }
    if (data->lb[i] != lo || data->ub[i] != up) changed = true;
    data->lb[i] = lo;
    data->ub[i] = up;
    data->bndflags[i] = kind;
    // A kept work area's own row-wise matrix and statuses follow the column's new sign.
    if (thisflip && work != nullptr && model->derived2 == nullptr) spxcolsignchanged(work, i);
  }
  // Writing bounds equal to the stored ones keeps the last solution and the derived models alive.
  if (!changed) return;

  attrunbindall(model);
  // From here on, everything computed from the former bounds is dropped and the status returns to
  // loaded, so no stale result can be queried.
  mdlfree(&model->presolved);
  mdlfree(&model->scenmodel);
  mdlfreedata(env, &model->derived1);
  mdlresetlpinfo(env, model->lpinfo);
  mdlresetmipinfo(model);
  mdlfreeiisinfo(model);
  tunefreeresult(env, &model->tune);
  pretransfree(env, &model->pretrans);
  model->status = ZLV_LOADED;

  const size_t n = static_cast<size_t>(data->numvars);
  if (model->derived2 != nullptr && n > 0) {
    // derived2 is kept rather than rebuilt; it and the work area behind it receive the new bounds
    // by copy.
    std::memcpy(model->derived2->lb, data->lb, n * sizeof(double));
    std::memcpy(model->derived2->ub, data->ub, n * sizeof(double));
    if (work != nullptr && work->lb != nullptr && work->ub != nullptr) {
      std::memcpy(work->lb, data->lb, n * sizeof(double));
      std::memcpy(work->ub, data->ub, n * sizeof(double));
    }
  }
  if (work != nullptr) {
    // The row copy is rebuilt from the columns, so columns that changed sign need no further
    // fixing once it is marked empty.
    spxrowcopyreset(work->rowcopy);
    if (flipped && marksigns) std::memset(work->signmark, 0, n);
  }
}

}  // namespace zelvon
