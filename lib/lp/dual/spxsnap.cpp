// Snapshots of a simplex work area for trial solves from one basis.
#include "lp/dual/spxsnap.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/scaling.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

struct spxsnap {
  int32_t filled = 0;
  int32_t n = 0, m = 0, quad = 0;
  int32_t *vstat = nullptr;       // n + m
  double *weights = nullptr;      // m, when the work area had a dual pricing record
  int32_t hasweights = 0;
  double *xb = nullptr;           // (m + 1) values of the work area's width, as bytes
  double *dj = nullptr;           // (n + m) values of the width, as bytes
  lufactor<double> *factor = nullptr;
  lufactor<long double> *factorext = nullptr;
  int32_t hasfactor = 0;
  // Scalars a pass reads or the answer reports.
  int32_t status = 0, factorfresh = 0, slackstart = 0, nfree = 0, pricerule = 0, normstate = 0,
          artbound = 0, pivotflag = 0, wflags = 0, switchcount = 0, shiftcountdown = 0,
          exactnorm = 0, normtaken = 0, nsuperbasic = 0, ntmpfix = 0, refactors = 0;
  double objval = 0, objbound = 0, perturb = 0, feastol = 0, opttol = 0;
  // The factor's own work (the refactorization rule) and the devex state of the weights.
  double facwork = 0, dvxwork = 0, dvxratios = 0;
  int32_t dvxcount = 0, dvxshrinks = 0;
  // The model's scaling at the save: the work area holds values in that scaling, so a model
  // that a solve left scaled otherwise (an unscaled clean-up pass) cannot take them back.
  int32_t scaled = 0, scalecols = 0, scalerows = 0;
  double objscale = 1;
  double *scales = nullptr;  // column factors, then row factors
};

namespace {

// Allocates *slot (count entries, at least one) when it is still null; false when out of memory.
template <typename U>
bool allocmissing(ZLVenv *env, U **slot, int64_t count) {
  if (*slot != nullptr) return true;
  *slot = static_cast<U *>(
      envmalloc(env, static_cast<size_t>(std::max<int64_t>(count, 1)) * sizeof(U)));
  return *slot != nullptr;
}

bool covered(const ZLVmodel *model) {
  const spxwork *w = model != nullptr ? model->lpwork : nullptr;
  return w != nullptr && w->qprec == nullptr && w->pwl == nullptr && w->vstat != nullptr &&
         w->ownsarrays != 0;
}

void release(ZLVenv *env, spxsnap *s) {
  envfree(env, s->vstat);
  envfree(env, s->weights);
  envfree(env, s->xb);
  envfree(env, s->dj);
  envfree(env, s->scales);
  s->scales = nullptr;
  s->vstat = nullptr;
  s->weights = nullptr;
  s->xb = nullptr;
  s->dj = nullptr;
  lufreefactor(env, &s->factor);
  lufreefactor(env, &s->factorext);
  s->filled = 0;
}

template <typename T>
bool copyvalues(ZLVenv *env, double **slot, const T *src, int64_t count) {
  envfree(env, *slot);
  *slot = nullptr;
  if (src == nullptr) return true;
  *slot = static_cast<double *>(envmalloc(env, sizeof(T) * static_cast<size_t>(count)));
  if (*slot == nullptr) return false;
  std::memcpy(*slot, src, sizeof(T) * static_cast<size_t>(count));
  return true;
}

template <typename T>
int savewidth(ZLVenv *env, spxsnap *s, spxwork *w) {
  const int64_t n = w->n, m = w->m;
  const spxwidth<T> &v = spxwidthof<T>(w);
  if (!copyvalues(env, &s->xb, v.xb, m + 1) || !copyvalues(env, &s->dj, v.dj, n + m)) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  lufactor<T> *f = spxfactorof<T>(w);
  s->hasfactor = f != nullptr && f->arraystate == 0 ? 1 : 0;
  if (s->hasfactor != 0) {
    lufactor<T> **dst = nullptr;
    if constexpr (sizeof(T) == sizeof(double)) {
      dst = &s->factor;
    } else {
      dst = &s->factorext;
    }
    const int rc = lucopyfactor(env, f, dst);
    if (rc != 0) return rc;
  }
  return 0;
}

template <typename T>
int restorewidth(ZLVenv *env, const spxsnap *s, spxwork *w) {
  const int64_t n = w->n, m = w->m;
  spxwidth<T> &v = spxwidthof<T>(w);
  if (s->xb != nullptr && v.xb != nullptr) std::memcpy(v.xb, s->xb, sizeof(T) * (m + 1));
  if (s->dj != nullptr && v.dj != nullptr) std::memcpy(v.dj, s->dj, sizeof(T) * (n + m));
  if (s->hasfactor == 0) return 0;
  const lufactor<T> *src = nullptr;
  if constexpr (sizeof(T) == sizeof(double)) {
    src = s->factor;
  } else {
    src = s->factorext;
  }
  return lucopyfactor(env, src, &spxfactorof<T>(w));
}

// The model's scaling into the snapshot: false when out of memory.
bool savescaling(ZLVenv *env, spxsnap *s, const mdldata *d) {
  s->scaled = d != nullptr && d->colscale != nullptr ? 1 : 0;
  s->objscale = d != nullptr ? d->objscale : 1.0;
  s->scalecols = s->scaled != 0 ? d->numvars : 0;
  s->scalerows = s->scaled != 0 && d->rowscale != nullptr ? d->numconstrs : 0;
  const int64_t count = static_cast<int64_t>(s->scalecols) + s->scalerows;
  if (count == 0) return true;
  s->scales = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(count)));
  if (s->scales == nullptr) return false;
  std::memcpy(s->scales, d->colscale, sizeof(double) * static_cast<size_t>(s->scalecols));
  if (s->scalerows > 0) {
    std::memcpy(s->scales + s->scalecols, d->rowscale,
                sizeof(double) * static_cast<size_t>(s->scalerows));
  }
  return true;
}

// Whether the model is scaled as it was at the save (the same factors, bit for bit).
bool samescaling(const spxsnap *s, const mdldata *d) {
  const int32_t scaled = d != nullptr && d->colscale != nullptr ? 1 : 0;
  if (scaled != s->scaled || (d != nullptr ? d->objscale : 1.0) != s->objscale) return false;
  if (scaled == 0) return true;
  const int32_t rows = d->rowscale != nullptr ? d->numconstrs : 0;
  if (d->numvars != s->scalecols || rows != s->scalerows) return false;
  return std::memcmp(s->scales, d->colscale, sizeof(double) * static_cast<size_t>(s->scalecols)) ==
             0 &&
         (rows == 0 || std::memcmp(s->scales + s->scalecols, d->rowscale,
                                   sizeof(double) * static_cast<size_t>(rows)) == 0);
}

}  // namespace

int spxsnapnew(ZLVmodel *model, spxsnap **snap) {
  *snap = nullptr;
  if (!covered(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  void *p = envcalloc(model->env, 1, sizeof(spxsnap));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *snap = new (p) spxsnap();
  return 0;
}

int spxsnapsave(ZLVmodel *model, spxsnap *s) {
  if (s == nullptr || !covered(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  spxwork *w = model->lpwork;
  ZLVenv *env = model->env;
  release(env, s);
  s->n = w->n;
  s->m = w->m;
  s->quad = w->quad;
  const int64_t nm = static_cast<int64_t>(w->n) + w->m;
  s->vstat = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * static_cast<size_t>(nm + 1)));
  if (s->vstat == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(s->vstat, w->vstat, sizeof(int32_t) * static_cast<size_t>(nm));
  const spxdualrec *d = w->dualrec;
  s->hasweights = d != nullptr && d->weights != nullptr ? 1 : 0;
  if (s->hasweights != 0 && !copyvalues(env, &s->weights, d->weights, w->m)) {
    release(env, s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int rc = w->quad == 1 ? savewidth<long double>(env, s, w) : savewidth<double>(env, s, w);
  if (rc != 0) {
    release(env, s);
    return rc;
  }
  if (!savescaling(env, s, sclactivedata(model))) {
    release(env, s);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  s->status = w->status;
  s->factorfresh = w->factorfresh;
  s->slackstart = w->slackstart;
  s->nfree = w->nfree;
  s->pricerule = w->pricerule;
  s->normstate = w->normstate;
  s->artbound = w->artbound;
  s->pivotflag = w->pivotflag;
  s->wflags = w->wflags;
  s->switchcount = w->switchcount;
  s->shiftcountdown = w->shiftcountdown;
  s->exactnorm = w->exactnorm;
  s->normtaken = w->normtaken;
  s->nsuperbasic = w->nsuperbasic;
  s->ntmpfix = w->ntmpfix;
  s->refactors = w->refactors;
  s->objval = w->objval;
  s->objbound = w->objbound;
  s->perturb = w->perturb;
  s->feastol = w->feastol;
  s->opttol = w->opttol;
  s->facwork = w->facwork;
  s->dvxwork = w->dvxwork;
  s->dvxratios = w->dvxratios;
  s->dvxcount = w->dvxcount;
  s->dvxshrinks = w->dvxshrinks;
  s->filled = 1;
  // The work area is what the snapshot holds: its next dual solve may start hot as after a
  // restore.
  w->snaphot = s->hasfactor != 0 && s->hasweights != 0 ? 1 : 0;
  return 0;
}

int spxsnaprestore(ZLVmodel *model, spxsnap *s) {
  if (s == nullptr || s->filled == 0 || !covered(model)) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  spxwork *w = model->lpwork;
  if (w->n != s->n || w->m != s->m || w->quad != s->quad) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  if (!samescaling(s, sclactivedata(model))) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  ZLVenv *env = model->env;
  // A trial may have dropped the pricing record (the primal simplex or a bad-bounds end frees
  // it): a new one takes the saved weights.
  if (s->hasweights != 0 && w->dualrec == nullptr) {
    const int rc = spxallocdualrec(w);
    if (rc != 0) return rc;
  }
  spxdualrec *d = w->dualrec;
  if (s->hasweights != 0 && (!allocmissing(env, &d->weights, w->m) ||
                              !allocmissing(env, &d->weights2, w->m))) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  const int rc = w->quad == 1 ? restorewidth<long double>(env, s, w) : restorewidth<double>(env, s, w);
  if (rc != 0) return rc;
  const int64_t nm = static_cast<int64_t>(w->n) + w->m;
  std::memcpy(w->vstat, s->vstat, sizeof(int32_t) * static_cast<size_t>(nm));
  if (s->hasweights != 0) {
    std::memcpy(d->weights, s->weights, sizeof(double) * static_cast<size_t>(w->m));
  }
  w->status = s->status;
  w->factorfresh = s->factorfresh;
  w->slackstart = s->slackstart;
  w->nfree = s->nfree;
  w->pricerule = s->pricerule;
  w->normstate = s->normstate;
  w->artbound = s->artbound;
  w->pivotflag = s->pivotflag;
  w->wflags = s->wflags;
  w->switchcount = s->switchcount;
  w->shiftcountdown = s->shiftcountdown;
  w->exactnorm = s->exactnorm;
  w->normtaken = s->normtaken;
  w->nsuperbasic = s->nsuperbasic;
  w->ntmpfix = s->ntmpfix;
  w->refactors = s->refactors;
  w->objval = s->objval;
  w->objbound = s->objbound;
  w->perturb = s->perturb;
  w->feastol = s->feastol;
  w->opttol = s->opttol;
  w->facwork = s->facwork;
  w->dvxwork = s->dvxwork;
  w->dvxratios = s->dvxratios;
  w->dvxcount = s->dvxcount;
  w->dvxshrinks = s->dvxshrinks;
  w->leaverow = -1;
  w->entervar = -1;
  // The statuses changed behind the row copy.
  spxrowcopyreset(w->rowcopy);
  // A saved factor with the statuses it was saved with lets the next dual solve start hot.
  w->snaphot = s->hasfactor != 0 && s->hasweights != 0 ? 1 : 0;
  return 0;
}

int spxsnapcontinue(ZLVmodel *model) {
  if (!covered(model)) return 0;
  spxwork *w = model->lpwork;
  const spxdualrec *d = w->dualrec;
  const bool factored = w->quad == 1
                            ? w->factorext != nullptr && w->factorext->arraystate == 0
                            : w->factor != nullptr && w->factor->arraystate == 0;
  if (d == nullptr || d->weights == nullptr || !factored) return 0;
  w->snaphot = 1;
  return 1;
}

void spxsnapfree(ZLVenv *env, spxsnap **snap) {
  if (snap == nullptr || *snap == nullptr) return;
  release(env, *snap);
  (*snap)->~spxsnap();
  envfree(env, *snap);
  *snap = nullptr;
}

}  // namespace zelvon
