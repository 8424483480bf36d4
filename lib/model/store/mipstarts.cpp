// MIP starts: staging, the NumStart and Start setters and the update step; the update steps of
// the per-element user arrays.
#include "model/store/mipstarts.h"

#include "env/params/params.h"
#include "model/update/pending.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

inline constexpr double START_NOVALUE = ZLV_UNDEFINED;  // a start without a value for a variable

void fill(double *v, int32_t from, int32_t to, double value) {
  for (int32_t j = from; j < to; ++j) v[j] = value;
}

// Grows *vP from oldn to n entries, the new part filled with value. 0 or 10001.
int growvector(ZLVenv *env, double **vP, int32_t oldn, int32_t n, double value) {
  if (n <= 0) return 0;
  if (*vP == nullptr) oldn = 0;
  auto *grown =
      static_cast<double *>(envrealloc(env, *vP, static_cast<size_t>(n) * sizeof(double)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  fill(grown, oldn, n, value);
  *vP = grown;
  return 0;
}

// Grows an array of vector pointers from oldn to n entries, the new part NULL. 0 or 10001.
int growpointers(ZLVenv *env, double ***arrayP, int32_t oldn, int32_t n) {
  auto *grown =
      static_cast<double **>(envrealloc(env, *arrayP, static_cast<size_t>(n) * sizeof(double *)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = oldn; i < n; ++i) grown[i] = nullptr;
  *arrayP = grown;
  return 0;
}

int stagestarts(ZLVmodel *model, int number) {
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  const int32_t n = pend->numvars;
  if (pend->starts == nullptr) {
    pend->starts = static_cast<mdlpendstarts *>(envcalloc(env, 1, sizeof(mdlpendstarts)));
    if (pend->starts == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    pend->starts->length = START_MAXCOUNT;
  }
  mdlpendstarts *blk = pend->starts;
  int32_t want = model->numstart > blk->count ? model->numstart : blk->count;
  const int32_t asked = number == -1 ? 1 : number;
  if (asked > want) want = asked;
  const int32_t before = blk->count;
  if (before < want) {
    if (growpointers(env, &blk->vectors, before, want) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t i = before; i < want; ++i) {
      // Count each vector as soon as it exists, so that a failure frees it with the block.
      blk->count = i + 1;
      if (growvector(env, &blk->vectors[i], 0, n, START_UNCHANGED) != 0) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
  }
  // The vectors of a block that held none are sized now; a block created unsized (no vectors)
  // must not claim a length its later vectors do not have.
  if (before == 0) {
    blk->length = n;
    return 0;
  }
  if (blk->length < n) {
    int32_t extend = before;
    if (number != -1 && number < extend) extend = number;
    for (int32_t i = 0; i < extend; ++i) {
      if (growvector(env, &blk->vectors[i], blk->length, n, START_UNCHANGED) != 0) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
    blk->length = n;
  }
  return 0;
}

// Start values are clamped to +-1e100; exactly 1e101 (no value) passes unchanged.
double startvalue(double v) {
  if (v == START_NOVALUE) return v;
  if (v <= -ZLV_INFINITY) return -ZLV_INFINITY;
  if (v >= ZLV_INFINITY) return ZLV_INFINITY;
  return v;
}

int writestart(ZLVmodel *model, int e, int first, int count, const int *list,
               const double *values) {
  mdlpending *pend = model->pending;
  mdlpendstarts *blk = pend->starts;
  if (blk == nullptr || e >= blk->count) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "StartNumber is larger than NumStart");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const int32_t n = pend->numvars;
  double *v = blk->vectors[e];
  if (count < 0) {
    count = n;
    first = 0;
    list = nullptr;
  }
  for (int k = 0; k < count; ++k) {
    const int j = list != nullptr ? list[k] : first + k;
    if (j < 0 || j >= n || v == nullptr) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    v[j] = startvalue(values[k]);
  }
  return 0;
}

// The handle's user array: created with cap entries of the default when absent, then the
// queued values of the flagged items below count.
template <typename T>
int applyuserarray(ZLVmodel *model, T **arrayP, int32_t cap, T dflt, const int32_t *flags,
                   int32_t bit, const T *queued, int count) {
  ZLVenv *env = model->env;
  if (*arrayP == nullptr && cap > 0) {
    auto *a = static_cast<T *>(envmalloc(env, static_cast<size_t>(cap) * sizeof(T)));
    if (a == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t i = 0; i < cap; ++i) a[i] = dflt;
    *arrayP = a;
  }
  T *a = *arrayP;
  if (a != nullptr && flags != nullptr && queued != nullptr) {
    for (int i = 0; i < count; ++i) {
      if ((flags[i] & bit) != 0) a[i] = queued[i];
    }
  }
  model->updwork += count;
  return 0;
}

template <typename T>
int updvararray(ZLVmodel *model, T *ZLVmodel::*field, T dflt, int32_t bit, T *mdlpending::*queued,
                int count) {
  const mdlpending *pend = model->pending;
  return applyuserarray(model, &(model->*field), model->data->colcap, dflt,
                        pend != nullptr ? pend->varflags : nullptr, bit,
                        pend != nullptr ? pend->*queued : nullptr, count);
}

template <typename T>
int updconstrarray(ZLVmodel *model, T *ZLVmodel::*field, T dflt, int32_t bit,
                   T *mdlpending::*queued, int count) {
  const mdlpending *pend = model->pending;
  return applyuserarray(model, &(model->*field), model->data->rowcap, dflt,
                        pend != nullptr ? pend->constrflags : nullptr, bit,
                        pend != nullptr ? pend->*queued : nullptr, count);
}

}  // namespace

int mdlpendstartsget(ZLVmodel *model, int number) {
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  rc = stagestarts(model, number);
  if (rc != 0) mdlpendstartsfree(model->env, &model->pending->starts);
  return rc;
}

void mdlpendstartsfree(ZLVenv *env, mdlpendstarts **startsP) {
  if (startsP == nullptr || *startsP == nullptr) return;
  mdlpendstarts *blk = *startsP;
  if (blk->vectors != nullptr) {
    for (int32_t i = 0; i < blk->count; ++i) envfree(env, blk->vectors[i]);
    envfree(env, blk->vectors);
  }
  envfree(env, blk);
  *startsP = nullptr;
}

int mdlsetnumstart(ZLVmodel *model, int number) {
  if (number < 0) {
    logmsg(model->env, "Setting attribute NumStart to a negative number, ignored\n");
    return 0;
  }
  if (number > START_MAXCOUNT) {
    logmsg(model->env, "Setting attribute NumStart to a too big number %d, ignore\n", number);
    return 0;
  }
  int rc = mdlpendstartsget(model, number);
  if (rc != 0) return rc;
  mdlpendstarts *blk = model->pending->starts;
  if (number < blk->count) {
    for (int32_t i = number; i < blk->count; ++i) {
      envfree(model->env, blk->vectors[i]);
      blk->vectors[i] = nullptr;
    }
    blk->count = number;
  }
  return 0;
}

int mdlsetstart(ZLVmodel *model, int first, int count, const int *list, const double *values) {
  int32_t &startnumber = model->env->par[P_StartNumber].i;
  const int32_t s = startnumber;
  int e = s;
  int rc;
  if (s == -1) {
    const mdlpendstarts *blk = model->pending != nullptr ? model->pending->starts : nullptr;
    e = model->numstart > 0 ? model->numstart : 0;
    if (blk != nullptr && blk->count > e) e = blk->count;
    rc = mdlsetnumstart(model, e + 1);
    if (rc == 0) startnumber = e;
  } else {
    rc = mdlpendstartsget(model, -1);
  }
  if (rc == 0) rc = writestart(model, e, first, count, list, values);
  if (s == -1) startnumber = -1;
  if (rc != 0) mdlpenddiscard(model->env, model->pending);
  return rc;
}

int mdlupdstarts(ZLVmodel *model, int c) {
  ZLVenv *env = model->env;
  mdlpendstarts *blk = model->pending != nullptr ? model->pending->starts : nullptr;
  if (blk == nullptr) return 0;
  const int32_t colcap = model->data->colcap;
  int rc = 0;
  if (blk->length < c) {
    for (int32_t i = 0; rc == 0 && i < blk->count; ++i) {
      rc = growvector(env, &blk->vectors[i], blk->length, c, START_UNCHANGED);
    }
    if (rc != 0) return rc;
    blk->length = c;
  }
  const int32_t k = blk->count;
  const int32_t s = model->numstart;
  if (s < k) {
    if (growpointers(env, &model->starts, s, k) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t i = s; i < k; ++i) {
      // Counted at once, so that a failure leaves every vector reachable for the free.
      model->numstart = i + 1;
      if (growvector(env, &model->starts[i], 0, colcap, START_NOVALUE) != 0) {
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
  } else if (k < s) {
    for (int32_t i = k; i < s; ++i) {
      envfree(env, model->starts[i]);
      model->starts[i] = nullptr;
    }
  }
  model->numstart = k;
  const int32_t n = c < colcap ? c : colcap;
  for (int32_t i = 0; i < k; ++i) {
    const double *v = blk->vectors[i];
    double *dest = model->starts[i];
    if (v == nullptr || dest == nullptr) continue;
    for (int32_t j = 0; j < n; ++j) {
      if (v[j] != START_UNCHANGED) dest[j] = v[j];
    }
    model->updwork += colcap;
  }
  mdlpendstartsfree(env, &model->pending->starts);
  return 0;
}

int mdlupdbranchprio(ZLVmodel *model, int count) {
  return updvararray<int32_t>(model, &ZLVmodel::branchpriority, 0, VCHG_BRANCHPRIORITY,
                              &mdlpending::branchpriority, count);
}

int mdlupdlazy(ZLVmodel *model, int count) {
  return updconstrarray<int32_t>(model, &ZLVmodel::lazy, 0, CCHG_LAZY, &mdlpending::lazy, count);
}

int mdlupdhintval(ZLVmodel *model, int count) {
  return updvararray<double>(model, &ZLVmodel::varhintval, ZLV_UNDEFINED, VCHG_HINTVAL,
                             &mdlpending::varhintval, count);
}

int mdlupdhintpri(ZLVmodel *model, int count) {
  return updvararray<int32_t>(model, &ZLVmodel::varhintpri, 0, VCHG_HINTPRI,
                              &mdlpending::varhintpri, count);
}

int mdlupdpartition(ZLVmodel *model, int count) {
  return updvararray<int32_t>(model, &ZLVmodel::partition, -1, VCHG_PARTITION,
                              &mdlpending::partition, count);
}

int mdlupdpoolignore(ZLVmodel *model, int count) {
  return updvararray<int32_t>(model, &ZLVmodel::poolignore, 0, VCHG_POOLIGNORE,
                              &mdlpending::poolignore, count);
}

int mdlupdiislbforce(ZLVmodel *model, int count) {
  return updvararray<int32_t>(model, &ZLVmodel::iislbforce, -1, VCHG_IISLBFORCE,
                              &mdlpending::iislbforce, count);
}

int mdlupdiisubforce(ZLVmodel *model, int count) {
  return updvararray<int32_t>(model, &ZLVmodel::iisubforce, -1, VCHG_IISUBFORCE,
                              &mdlpending::iisubforce, count);
}

int mdlupdiisconstrforce(ZLVmodel *model, int count) {
  return updconstrarray<int32_t>(model, &ZLVmodel::iisconstrforce, -1, CCHG_IISFORCE,
                                 &mdlpending::iisconstrforce, count);
}

}  // namespace zelvon
