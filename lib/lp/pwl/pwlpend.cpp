// The pending record of piecewise-linear objectives and its application at model update.
#include "lp/pwl/pwlpend.h"

#include <algorithm>
#include <cstring>

#include "lp/pwl/pwlobj.h"
#include "model/update/pending.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Manages the growable record of queued terms and merges it into the model's point arrays.
// pwlpending and pwlpendroom only provide storage; neither writes points nor advances used.
// pwlapply sizes the merged result in one pass over the columns, fills fresh arrays in column
// order in a second, then has pwlchecks rebuild the segments. Both passes must sort columns into
// the same cases, since the first fixes the size the second fills.
constexpr double kMaxPoints = 2147483647.0;

template <typename T>
T *allocof(ZLVenv *env, int64_t count) {
  if (count <= 0) return nullptr;
  return static_cast<T *>(envmalloc(env, static_cast<size_t>(count) * sizeof(T)));
}

template <typename T>
bool resized(ZLVenv *env, T **p, int64_t count) {
  if (count <= 0) {
    envfree(env, *p);
    *p = nullptr;
    return true;
  }
  // The result goes to a temporary first: on failure *p still holds the old block, so the record
  // keeps owning it.
  T *q = static_cast<T *>(envrealloc(env, *p, static_cast<size_t>(count) * sizeof(T)));
  if (q == nullptr) return false;
  *p = q;
  return true;
}

}  // namespace

pwlpend *pwlpending(ZLVenv *env, int32_t pointcap, int32_t colcap) {
  auto *p = static_cast<pwlpend *>(envcalloc(env, 1, sizeof(pwlpend)));
  if (p == nullptr) return nullptr;
  p->start = allocof<int32_t>(env, colcap);
  p->count = allocof<int32_t>(env, colcap);
  p->x = allocof<double>(env, pointcap);
  p->y = allocof<double>(env, pointcap);
  // A null array is a failure only where its capacity is positive, since allocof also returns null
  // for a count of 0.
  if ((colcap > 0 && (p->start == nullptr || p->count == nullptr)) ||
      (pointcap > 0 && (p->x == nullptr || p->y == nullptr))) {
    pwlpendfree(env, &p);
    return nullptr;
  }
  p->colcap = std::max(colcap, 0);
  p->cap = std::max(pointcap, 0);
  return p;
}

void pwlpendfree(ZLVenv *env, pwlpend **pwlP) {
  if (pwlP == nullptr || *pwlP == nullptr) return;
  pwlpend *p = *pwlP;
  envfree(env, p->start);
  envfree(env, p->count);
  envfree(env, p->x);
  envfree(env, p->y);
  envfree(env, p);
  *pwlP = nullptr;
}

int pwlpendroom(ZLVenv *env, pwlpend *p, int32_t npts, int32_t colcap) {
  // Tested in double, so that the int32 sum in the next test cannot overflow.
  if (static_cast<double>(p->used) + npts > kMaxPoints) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  if (p->used + npts > p->cap) {
    // Covers used + npts as long as used stays within cap: cap 1000, used 995 and npts 10 give 10
    // + 1000 + 1100 = 2110.
    const double want = std::min(kMaxPoints, npts + 1000.0 + 1.1 * p->cap);
    const auto cap = static_cast<int32_t>(want);
    if (!resized(env, &p->x, cap) || !resized(env, &p->y, cap)) return ZLV_ERROR_OUT_OF_MEMORY;
    p->cap = cap;
  }
  if (p->colcap < colcap) {
    if (!resized(env, &p->start, colcap) || !resized(env, &p->count, colcap)) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    p->colcap = colcap;
  }
  return 0;
}

int pwlapply(ZLVmodel *model, int changed) {
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  mdldata *d = model->data;
  pwlpend *queued = pend != nullptr ? pend->pwlobj : nullptr;
  // Frees the record after its argument is evaluated, so pwlchecks(model) still runs with the
  // record in place; queued must not be read afterwards.
  auto finish = [&](int rc) {
    if (pend != nullptr) pwlpendfree(env, &pend->pwlobj);
    return rc;
  };
  if (pend == nullptr || (pend->flags & PEND_VARFLAGS) == 0 || pend->varflags == nullptr) {
    return finish(pwlchecks(model));
  }
  const int32_t n = d->numvars;
  const int32_t *flags = pend->varflags;
  auto queuedof = [&](int32_t j) {
    return queued != nullptr && j < queued->colcap && (flags[j] & VCHG_PWLOBJ) != 0;
  };
  int64_t changing = 0, total = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t old = d->ptcount != nullptr ? d->ptcount[j] : 0;
    // A plain objective change takes precedence over a queued term for the same column and drops
    // the column's old points.
    if ((flags[j] & VCHG_OBJ) != 0) {
      changing += old != 0 ? 1 : 0;
    } else if (queuedof(j)) {
      changing += 1;
      total += queued->count[j];
    } else {
      total += old;
    }
  }
  if (changing == 0 && changed == 0) return finish(0);
  if (total == 0) {
    pwlfreedata(env, d);
    return finish(0);
  }
  if (total > static_cast<int64_t>(kMaxPoints)) return finish(ZLV_ERROR_EXCEED_2B_NONZEROS);
  const int32_t colcap = std::max(d->colcap, n);
  if (d->ptcount == nullptr) {
    d->ptstart = allocof<int32_t>(env, colcap);
    // Zeroed counts make every column's old term empty, so the copy loop never reads ptx or pty
    // when no points existed before.
    d->ptcount =
        static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(colcap), sizeof(int32_t)));
    if (d->ptstart == nullptr || d->ptcount == nullptr) return finish(ZLV_ERROR_OUT_OF_MEMORY);
    std::fill(d->ptstart, d->ptstart + colcap, 0);
  }
  double *nx = allocof<double>(env, total), *ny = allocof<double>(env, total);
  if (nx == nullptr || ny == nullptr) {
    envfree(env, nx);
    envfree(env, ny);
    return finish(ZLV_ERROR_OUT_OF_MEMORY);
  }
  int32_t r = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t oldbeg = d->ptstart[j], old = d->ptcount[j];
    // oldbeg has to be read before this overwrites it. Columns without points get a start too:
    // counts 3, 0, 2 give starts 0, 3, 3.
    d->ptstart[j] = r;
    if ((flags[j] & VCHG_OBJ) != 0) {
      d->ptcount[j] = 0;
    } else if (queuedof(j)) {
      const int32_t c = queued->count[j], s = queued->start[j];
      d->obj[j] = 0;
      d->ptcount[j] = c;
      std::memcpy(nx + r, queued->x + s, sizeof(double) * static_cast<size_t>(c));
      std::memcpy(ny + r, queued->y + s, sizeof(double) * static_cast<size_t>(c));
      r += c;
    } else if (old > 0) {
      std::memcpy(nx + r, d->ptx + oldbeg, sizeof(double) * static_cast<size_t>(old));
      std::memcpy(ny + r, d->pty + oldbeg, sizeof(double) * static_cast<size_t>(old));
      r += old;
    }
  }
  envfree(env, d->ptx);
  envfree(env, d->pty);
  d->ptx = nx;
  d->pty = ny;
  d->numpwlpoints = r;
  return finish(pwlchecks(model));
}

}  // namespace zelvon
