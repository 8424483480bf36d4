/*
 * Manages the storage for changes queued on a model: one pending record with per-variable and
 * per-constraint arrays, plus separate blocks for new rows, columns, coefficients, bounds and
 * special constraints. A cycle begins with mdlpendget, which activates a record sized to the
 * model; the grow functions then follow the rising counts, and optional arrays are created on
 * first use. A null array means that nothing of its kind is stored, and varcap and constrcap give
 * the length of the record's own arrays. mdlpenddiscard ends a cycle but keeps much of the memory
 * for the next one, while mdlpendfree releases everything.
 */
#include "model/pending.h"

#include <atomic>
#include <cstring>

#include "env/params.h"
#include "features/mobjpend.h"
#include "lp/pwl/pwlpend.h"
#include "model/mipstarts.h"
#include "nonlinear/gcpend.h"
#include "nonlinear/nlpend.h"
#include "nonlinear/nlstore.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Upper end of the growth rule, chosen below the int32_t maximum so that the cast of the computed
// capacity cannot overflow.
constexpr int32_t CAP_LIMIT = 2000000000;

// Capacity after growing c to hold n items: 20% plus 10, at least n, at most 2e9.
int32_t grownitemcap(int32_t c, int32_t n) {
  // Worked out in double, so a large c cannot overflow before the limit is tested. From c = 100
  // the formula gives 130: a request for 105 gets 130, and a request for 500 gets 500.
  double next = c * 1.2 + 10;
  if (next >= 2e9) return CAP_LIMIT;
  int32_t cap = static_cast<int32_t>(next);
  return cap > n ? cap : n;
}

// Takes the element size from the pointer type, so callers count in elements and cannot pass a
// size that disagrees with the array.
template <typename T>
int growtyped(ZLVenv *env, T **arrayP, size_t oldn, size_t newn, bool zero = false) {
  return pendgrowarray(env, reinterpret_cast<void **>(arrayP), oldn, newn, sizeof(T), zero);
}

// Grows an array only when it exists.
template <typename T>
int growexisting(ZLVenv *env, T **arrayP, size_t oldn, size_t newn, bool zero = false) {
  // An absent array stays absent and costs nothing; useflags and usemark later create theirs at
  // the capacity of that moment.
  if (*arrayP == nullptr) return 0;
  return growtyped(env, arrayP, oldn, newn, zero);
}

// A size of 0 gives null without an allocation, so callers must read null as a failure only when n
// is positive. The contents are not set here.
template <typename T>
T *allocarray(ZLVenv *env, size_t n) {
  if (n == 0) return nullptr;
  return static_cast<T *>(envmalloc(env, n * sizeof(T)));
}

// A start array of cap + 1 entries with the first 0; NULL for cap 0.
template <typename T>
T *allocstarts(ZLVenv *env, size_t cap) {
  // The extra entry holds the end of the last item: item k occupies positions beg[k] up to beg[k +
  // 1]. The leading 0 lets the first item be appended without a special case.
  if (cap == 0) return nullptr;
  T *beg = static_cast<T *>(envmalloc(env, (cap + 1) * sizeof(T)));
  if (beg != nullptr) beg[0] = 0;
  return beg;
}

// Takes the pointer by reference and clears it, so a later growth sees the array as absent and a
// second release has nothing left to free.
template <typename T>
void freearray(ZLVenv *env, T *&array) {
  envfree(env, array);
  array = nullptr;
}

// Fills the half-open range [from, to), which lets growth mark just the new tail.
void fillmarkers(double *array, size_t from, size_t to, double marker) {
  for (size_t i = from; i < to; ++i) array[i] = marker;
}

// Reallocates every per-constraint array that exists to newcap.
int growconstrarrays(ZLVenv *env, mdlpending *pend, size_t oldcap, size_t newcap) {
  // Every array is attempted even after one has failed, and the codes are ORed, so only zero or
  // nonzero has meaning before the return. On failure the caller keeps the old capacity; arrays
  // that did grow are merely longer than recorded, and a retry treats the same tail as new.
  int rc = 0;
  // Flags, marks and tags need a cleared tail because zero is their idle state. The arrays grown
  // without the zero argument have unset tails, so an entry must be written before it is read.
  rc |= growexisting(env, &pend->constrflags, oldcap, newcap, true);
  rc |= growexisting(env, &pend->constrmark, oldcap, newcap, true);
  rc |= growexisting(env, &pend->rhs, oldcap, newcap);
  rc |= growexisting(env, &pend->sense, oldcap, newcap);
  rc |= growexisting(env, &pend->lazy, oldcap, newcap);
  rc |= growexisting(env, &pend->iisconstrforce, oldcap, newcap);
  rc |= growexisting(env, &pend->constrname, oldcap, newcap);
  rc |= growexisting(env, &pend->ctag, oldcap, newcap, true);
  return rc != 0 ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

// Works like growconstrarrays for the per-variable arrays, and also covers the dense bound arrays
// and the piecewise-linear index, which live in blocks of their own.
int growvararrays(ZLVenv *env, mdlpending *pend, size_t oldcap, size_t newcap) {
  int rc = 0;
  rc |= growexisting(env, &pend->varflags, oldcap, newcap, true);
  rc |= growexisting(env, &pend->varmark, oldcap, newcap, true);
  rc |= growexisting(env, &pend->obj, oldcap, newcap);
  rc |= growexisting(env, &pend->vtype, oldcap, newcap);
  rc |= growexisting(env, &pend->branchpriority, oldcap, newcap);
  rc |= growexisting(env, &pend->varhintval, oldcap, newcap);
  rc |= growexisting(env, &pend->varhintpri, oldcap, newcap);
  rc |= growexisting(env, &pend->partition, oldcap, newcap);
  rc |= growexisting(env, &pend->poolignore, oldcap, newcap);
  rc |= growexisting(env, &pend->iislbforce, oldcap, newcap);
  rc |= growexisting(env, &pend->iisubforce, oldcap, newcap);
  rc |= growexisting(env, &pend->varname, oldcap, newcap);
  rc |= growexisting(env, &pend->vtag, oldcap, newcap, true);
  if (pend->bounds != nullptr) {
    mdlpendbnds *b = pend->bounds;
    // New entries must carry the marker, or their arbitrary contents would pass for queued bounds.
    // A failed growth leaves the pointer non-null, which is how the second branch recognises it.
    if (b->lo != nullptr && growtyped(env, &b->lo, oldcap, newcap) == 0) {
      fillmarkers(b->lo, oldcap, newcap, PEND_LOUNCHANGED);
    } else if (b->lo != nullptr) {
      rc = 1;
    }
    if (b->up != nullptr && growtyped(env, &b->up, oldcap, newcap) == 0) {
      fillmarkers(b->up, oldcap, newcap, PEND_UPUNCHANGED);
    } else if (b->up != nullptr) {
      rc = 1;
    }
  }
  // This block keeps its own capacity, which can differ from the record's, so the old length is
  // taken from the block. Using the record's length could leave part of the new tail uncleared.
  if (pend->pwlobj != nullptr && pend->pwlobj->varcap < static_cast<int32_t>(newcap)) {
    pwlqueued *pwl = pend->pwlobj;
    size_t old = pwl->varcap > 0 ? static_cast<size_t>(pwl->varcap) : 0;
    int prc = growtyped(env, &pwl->varcnt, old, newcap, true);
    prc |= growtyped(env, &pwl->varpos, old, newcap, true);
    // The capacity advances only when both arrays have grown, since it vouches for the length of
    // each.
    if (prc == 0) {
      pwl->varcap = static_cast<int32_t>(newcap);
    } else {
      rc = 1;
    }
  }
  return rc != 0 ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

// Makes a flag array ready once per cycle, with the bit recording that this is done.
// mdlpenddiscard drops the bit but keeps the array, so the first use in the next cycle clears what
// the last one left.
int useflags(ZLVenv *env, mdlpending *pend, int32_t bit, int32_t **flagsP, int32_t cap) {
  if ((pend->flags & bit) != 0) return 0;
  if (*flagsP == nullptr) {
    if (cap > 0) {
      *flagsP = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cap), sizeof(int32_t)));
      if (*flagsP == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
  } else if (cap > 0) {
    // Clears the full capacity rather than the current count, because later growth within the
    // capacity hands out these entries without touching them.
    std::memset(*flagsP, 0, static_cast<size_t>(cap) * sizeof(int32_t));
  }
  pend->flags |= bit;
  return 0;
}

// Creates a zeroed mark array. An existing one is returned with its contents, and a capacity of 0
// succeeds with the pointer still null, so callers must allow for that.
int usemark(ZLVenv *env, int32_t **markP, int32_t cap) {
  if (*markP != nullptr || cap <= 0) return 0;
  *markP = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cap), sizeof(int32_t)));
  return *markP == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

}  // namespace

// Grows an array from oldn to newn elements and, on request, zeroes the added part. With 4-byte
// elements, going from 10 to 22 clears 48 bytes starting at offset 40.
int pendgrowarray(ZLVenv *env, void **arrayP, size_t oldn, size_t newn, size_t elemsize,
                  bool zero) {
  // An array that is long enough is left alone; a null one is allocated whatever oldn says.
  if (newn <= oldn && *arrayP != nullptr) return 0;
  if (newn == 0) return 0;
  // The result goes to a local first, so on failure the caller's pointer is not overwritten with
  // null.
  void *grown = envrealloc(env, *arrayP, newn * elemsize);
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // A null array had no contents to keep, so clearing has to start at element 0 even if the caller
  // passed a larger old length.
  if (*arrayP == nullptr) oldn = 0;
  if (zero && newn > oldn) {
    std::memset(static_cast<char *>(grown) + oldn * elemsize, 0, (newn - oldn) * elemsize);
  }
  *arrayP = grown;
  return 0;
}

// The relaxed load makes the read of the mark itself free of data races but orders no other
// memory, so a zero result says nothing about the visibility of other model fields.
int mdlcheckbusy(ZLVmodel *model) {
  int32_t busy = std::atomic_ref<int32_t>(model->busy).load(std::memory_order_relaxed);
  return busy != 0 ? ZLV_ERROR_OPTIMIZATION_IN_PROGRESS : 0;
}

// Ensures that the model has an active pending record. Calling it before each queued change is
// cheap, as an active record is returned at once with its counts untouched.
int mdlpendget(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  if (pend != nullptr && (pend->flags & PEND_ACTIVE) != 0) return 0;
  const int32_t rows = model->data->numconstrs;
  const int32_t cols = model->data->numvars;
  // The mode is copied into the record when a cycle starts, so changing the parameter in mid-cycle
  // takes effect only with the next one.
  const int32_t mode = env->par[P_UpdateMode].i;
  // A record left by mdlpenddiscard is reused if both capacities cover the model's present size.
  // The counts restart from the model, as discarding set them to 0.
  if (pend != nullptr && pend->constrcap >= rows && pend->varcap >= cols) {
    pend->numvars = cols;
    pend->numconstrs = rows;
    pend->flags |= PEND_ACTIVE;
    pend->updatemode = mode;
    return 0;
  }
  // Reached with no record or with an inactive one that is too small; the latter holds no queued
  // changes, so it is replaced rather than grown.
  mdlpendfree(env, &model->pending);
  // Zeroed memory leaves every array and block pointer null, which is the state the on-demand
  // creators and the release functions expect.
  pend = static_cast<mdlpending *>(envcalloc(env, 1, sizeof(mdlpending)));
  if (pend == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // A marker stands for "no constant queued", since 0 is itself a valid objective constant.
  pend->objcon = PEND_NOOBJCON;
  pend->delq = 0;
  pend->numvars = pend->varcap = cols;
  pend->numconstrs = pend->constrcap = rows;
  pend->flags = PEND_ACTIVE;
  pend->updatemode = mode;
  model->pending = pend;
  return 0;
}

// Sets the constraint count to n, which is the new total and not an increment. Capacity follows
// only when exceeded: with constrcap 50, n = 51 raises it to 70, so the next 19 rows need no
// reallocation.
int mdlpendgrowrows(ZLVenv *env, mdlpending *pend, int32_t n) {
  pend->numconstrs = n;
  if (pend->constrcap >= n) return 0;
  int32_t newcap = grownitemcap(pend->constrcap, n);
  int rc = growconstrarrays(env, pend, static_cast<size_t>(pend->constrcap),
                            static_cast<size_t>(newcap));
  if (rc != 0) return rc;
  // Stored only after every array has grown, because the capacity describes all of them together.
  pend->constrcap = newcap;
  return 0;
}

// The column counterpart of mdlpendgrowrows; through growvararrays it also extends the bound
// markers and the piecewise-linear index.
int mdlpendgrowcols(ZLVenv *env, mdlpending *pend, int32_t n) {
  pend->numvars = n;
  if (pend->varcap >= n) return 0;
  int32_t newcap = grownitemcap(pend->varcap, n);
  int rc = growvararrays(env, pend, static_cast<size_t>(pend->varcap), static_cast<size_t>(newcap));
  if (rc != 0) return rc;
  pend->varcap = newcap;
  return 0;
}

// Must succeed before constrflags is read or written in a cycle, since until then the array may be
// absent or hold entries from an earlier cycle.
int mdlpenduseconstrflags(ZLVenv *env, mdlpending *pend) {
  return useflags(env, pend, PEND_CONSTRFLAGS, &pend->constrflags, pend->constrcap);
}

int mdlpendusevarflags(ZLVenv *env, mdlpending *pend) {
  return useflags(env, pend, PEND_VARFLAGS, &pend->varflags, pend->varcap);
}

// Marks have no flag bit, so unlike the flags they are not cleared at the first use in a cycle.
// Releasing them with mdlpendfreevarmark is what makes the next use start from zeros.
int mdlpendusevarmark(ZLVenv *env, mdlpending *pend) {
  return usemark(env, &pend->varmark, pend->varcap);
}

int mdlpenduseconstrmark(ZLVenv *env, mdlpending *pend) {
  return usemark(env, &pend->constrmark, pend->constrcap);
}

void mdlpendfreevarmark(ZLVenv *env, mdlpending *pend) {
  if (pend != nullptr) freearray(env, pend->varmark);
}

void mdlpendfreeconstrmark(ZLVenv *env, mdlpending *pend) {
  if (pend != nullptr) freearray(env, pend->constrmark);
}

// Drops all queued changes listed here and makes the record inactive, but keeps the record and
// most block arrays so that the next cycle can avoid allocating them again.
void mdlpenddiscard(ZLVenv *env, mdlpending *pend) {
  if (pend == nullptr) return;
  // Clears PEND_ACTIVE, so that mdlpendget starts a new cycle, and the flag-array bits, so that
  // useflags wipes those arrays before they are used again.
  pend->flags = 0;
  pend->numvars = 0;
  pend->numconstrs = 0;
  pend->modelsense = 0;
  pend->objcon = PEND_NOOBJCON;
  pend->delq = 0;
  freearray(env, pend->modelname);
  if (mdlpendbnds *b = pend->bounds; b != nullptr) {
    // Only the listed variables are reset, which costs time in proportion to the changes and not
    // to the model. It works only if every variable with a queued bound is on its list; an
    // unlisted one would keep its value into the next cycle.
    for (int32_t k = 0; k < b->nlo; ++k) b->lo[b->lolist[k]] = PEND_LOUNCHANGED;
    for (int32_t k = 0; k < b->nup; ++k) b->up[b->uplist[k]] = PEND_UPUNCHANGED;
    b->nlo = 0;
    b->nup = 0;
  }
  // Zero counts are enough to empty a block: its capacity stays, and appending starts over from
  // beg[0], which is still 0.
  if (pend->rows != nullptr) {
    pend->rows->count = 0;
    pend->rows->nranges = 0;
    pend->rows->nnz = 0;
  }
  if (pend->cols != nullptr) {
    pend->cols->count = 0;
    pend->cols->nnz = 0;
  }
  if (pend->coefs != nullptr) pend->coefs->count = 0;
  if (pend->qterms != nullptr) pend->qterms->count = 0;
  if (pend->bilins != nullptr) pend->bilins->count = 0;
  if (mdlpendqc *qc = pend->qcs; qc != nullptr) {
    qc->count = 0;
    qc->lnnz = 0;
    qc->qnnz = 0;
    qc->nexist = 0;
    // The change arrays are sized by the model's count when created; all of them go, so that
    // the next cycle sizes them afresh.
    freearray(env, qc->chg);
    freearray(env, qc->chgsense);
    freearray(env, qc->chgrhs);
    freearray(env, qc->chgname);
    freearray(env, qc->chgtag);
    freearray(env, qc->chgiisforce);
  }
  if (mdlpendsos *sos = pend->sos; sos != nullptr) {
    sos->count = 0;
    sos->nnz = 0;
    freearray(env, sos->del);
    freearray(env, sos->chg);
    freearray(env, sos->iisforce);
  }
  if (pend->cones != nullptr) {
    pend->cones->count = 0;
    pend->cones->nnz = 0;
    freearray(env, pend->cones->extra);
  }
  // These stores are released outright instead of being emptied, so the next cycle builds them
  // anew.
  gcpendfree(env, &pend->genconstrs);
  nlrowlistfree(env, &pend->nlrows);
  nlpendfree(env, &pend->nl);
  mobjstorefree(env, &pend->multiobj);
}

// Releases the record with all its blocks and clears the caller's pointer; a null record is
// accepted. The record itself goes last because the pointers to everything else are stored in it.
void mdlpendfree(ZLVenv *env, mdlpending **pendP) {
  if (pendP == nullptr || *pendP == nullptr) return;
  mdlpending *pend = *pendP;
  mdlpendrowsfree(env, &pend->rows);
  mdlpendbndfree(env, &pend->bounds);
  mdlpendcolsfree(env, &pend->cols);
  mdlpendcoefsfree(env, &pend->coefs);
  mdlpendcoefsfree(env, &pend->qterms);
  mdlpendsosfree(env, &pend->sos);
  gcpendfree(env, &pend->genconstrs);
  nlrowlistfree(env, &pend->nlrows);
  nlpendfree(env, &pend->nl);
  mdlpendqcfree(env, &pend->qcs);
  mdlpendbilinfree(env, &pend->bilins);
  mdlpendconesfree(env, &pend->cones);
  pwlpendfree(env, &pend->pwlobj);
  mobjstorefree(env, &pend->multiobj);
  mdlpendstartsfree(env, &pend->starts);
  scenstoreclear(env, &pend->scenarios);
  freearray(env, pend->constrflags);
  freearray(env, pend->varflags);
  freearray(env, pend->constrmark);
  freearray(env, pend->varmark);
  freearray(env, pend->obj);
  freearray(env, pend->vtype);
  freearray(env, pend->rhs);
  freearray(env, pend->sense);
  freearray(env, pend->branchpriority);
  freearray(env, pend->lazy);
  freearray(env, pend->varhintval);
  freearray(env, pend->varhintpri);
  freearray(env, pend->partition);
  freearray(env, pend->poolignore);
  freearray(env, pend->iislbforce);
  freearray(env, pend->iisubforce);
  freearray(env, pend->iisconstrforce);
  freearray(env, pend->varname);
  freearray(env, pend->constrname);
  freearray(env, pend->vtag);
  freearray(env, pend->ctag);
  freearray(env, pend->modelname);
  envfree(env, pend);
  *pendP = nullptr;
}

// ---- Block constructors ----

mdlpendrows *mdlpendrowsnew(ZLVenv *env, int32_t cap, int64_t nnzcap) {
  // The zeroed block lets a failed construction be handed to mdlpendrowsfree with some arrays
  // still null, which relies on envfree accepting null.
  auto *blk = static_cast<mdlpendrows *>(envcalloc(env, 1, sizeof(mdlpendrows)));
  if (blk == nullptr) return nullptr;
  blk->cap = cap;
  blk->nnzcap = nnzcap;
  const size_t c = static_cast<size_t>(cap);
  const size_t z = static_cast<size_t>(nnzcap);
  blk->beg = allocstarts<int64_t>(env, c);
  blk->sense = allocarray<char>(env, c);
  blk->rhs = allocarray<double>(env, c);
  blk->rangelo = allocarray<double>(env, c);
  blk->name = allocarray<char *>(env, c);
  blk->ind = allocarray<int32_t>(env, z);
  blk->val = allocarray<double>(env, z);
  // A null array counts as a failure only if its size is positive. The release call also clears
  // blk, so the return below yields null in that case.
  if ((c > 0 && (blk->beg == nullptr || blk->sense == nullptr || blk->rhs == nullptr ||
                 blk->rangelo == nullptr || blk->name == nullptr)) ||
      (z > 0 && (blk->ind == nullptr || blk->val == nullptr))) {
    mdlpendrowsfree(env, &blk);
  }
  return blk;
}

// Built like the row block, with bounds, objective and type per column. Zero capacities are
// allowed and leave the arrays null until mdlpendcolsgrow creates them.
mdlpendcols *mdlpendcolsnew(ZLVenv *env, int32_t cap, int64_t nnzcap) {
  auto *blk = static_cast<mdlpendcols *>(envcalloc(env, 1, sizeof(mdlpendcols)));
  if (blk == nullptr) return nullptr;
  blk->cap = cap;
  blk->nnzcap = nnzcap;
  const size_t c = static_cast<size_t>(cap);
  const size_t z = static_cast<size_t>(nnzcap);
  blk->beg = allocstarts<int64_t>(env, c);
  blk->vtype = allocarray<char>(env, c);
  blk->lb = allocarray<double>(env, c);
  blk->ub = allocarray<double>(env, c);
  blk->obj = allocarray<double>(env, c);
  blk->name = allocarray<char *>(env, c);
  blk->ind = allocarray<int32_t>(env, z);
  blk->val = allocarray<double>(env, z);
  if ((c > 0 && (blk->beg == nullptr || blk->vtype == nullptr || blk->lb == nullptr ||
                 blk->ub == nullptr || blk->obj == nullptr || blk->name == nullptr)) ||
      (z > 0 && (blk->ind == nullptr || blk->val == nullptr))) {
    mdlpendcolsfree(env, &blk);
  }
  return blk;
}

// Holds coefficients as three parallel arrays, entry k being one triplet. The quadratic objective
// terms are kept in a block of the same type.
mdlpendcoefs *mdlpendcoefnew(ZLVenv *env, int64_t cap) {
  auto *blk = static_cast<mdlpendcoefs *>(envcalloc(env, 1, sizeof(mdlpendcoefs)));
  if (blk == nullptr) return nullptr;
  blk->cap = cap;
  const size_t c = static_cast<size_t>(cap);
  blk->var = allocarray<int32_t>(env, c);
  blk->constr = allocarray<int32_t>(env, c);
  blk->val = allocarray<double>(env, c);
  if (c > 0 && (blk->var == nullptr || blk->constr == nullptr || blk->val == nullptr)) {
    mdlpendcoefsfree(env, &blk);
  }
  return blk;
}

// The del, chg and iisforce arrays stay null here, and mdlpenddiscard returns them to that state.
mdlpendsos *mdlpendsosnew(ZLVenv *env, int32_t cap, int32_t nnzcap) {
  auto *blk = static_cast<mdlpendsos *>(envcalloc(env, 1, sizeof(mdlpendsos)));
  if (blk == nullptr) return nullptr;
  blk->cap = cap;
  blk->nnzcap = nnzcap;
  const size_t c = static_cast<size_t>(cap);
  const size_t z = static_cast<size_t>(nnzcap);
  blk->type = allocarray<int32_t>(env, c);
  blk->beg = allocstarts<int32_t>(env, c);
  blk->ind = allocarray<int32_t>(env, z);
  blk->weight = allocarray<double>(env, z);
  if ((c > 0 && (blk->type == nullptr || blk->beg == nullptr)) ||
      (z > 0 && (blk->ind == nullptr || blk->weight == nullptr))) {
    mdlpendsosfree(env, &blk);
  }
  return blk;
}

// Each constraint has a linear part located by lbeg and a quadratic part located by qbeg. The two
// pools have separate capacities, so one can be empty while the other is not. The chg arrays are
// left null.
mdlpendqc *mdlpendqcnew(ZLVenv *env, int32_t cap, int32_t lnnzcap, int32_t qnnzcap) {
  auto *blk = static_cast<mdlpendqc *>(envcalloc(env, 1, sizeof(mdlpendqc)));
  if (blk == nullptr) return nullptr;
  blk->cap = cap;
  blk->lnnzcap = lnnzcap;
  blk->qnnzcap = qnnzcap;
  const size_t c = static_cast<size_t>(cap);
  const size_t l = static_cast<size_t>(lnnzcap);
  const size_t q = static_cast<size_t>(qnnzcap);
  blk->lbeg = allocstarts<int32_t>(env, c);
  blk->qbeg = allocstarts<int32_t>(env, c);
  blk->sense = allocarray<char>(env, c);
  blk->rhs = allocarray<double>(env, c);
  blk->name = allocarray<char *>(env, c);
  blk->lind = allocarray<int32_t>(env, l);
  blk->lval = allocarray<double>(env, l);
  blk->qrow = allocarray<int32_t>(env, q);
  blk->qcol = allocarray<int32_t>(env, q);
  blk->qval = allocarray<double>(env, q);
  if ((c > 0 && (blk->lbeg == nullptr || blk->qbeg == nullptr || blk->sense == nullptr ||
                 blk->rhs == nullptr || blk->name == nullptr)) ||
      (l > 0 && (blk->lind == nullptr || blk->lval == nullptr)) ||
      (q > 0 && (blk->qrow == nullptr || blk->qcol == nullptr || blk->qval == nullptr))) {
    mdlpendqcfree(env, &blk);
  }
  return blk;
}

// Stores one left, right and coef value per constraint, plus a linear part of variable length
// located by beg.
mdlpendbilin *mdlpendbilinnew(ZLVenv *env, int32_t cap, int32_t nnzcap) {
  auto *blk = static_cast<mdlpendbilin *>(envcalloc(env, 1, sizeof(mdlpendbilin)));
  if (blk == nullptr) return nullptr;
  blk->cap = cap;
  blk->nnzcap = nnzcap;
  const size_t c = static_cast<size_t>(cap);
  const size_t z = static_cast<size_t>(nnzcap);
  blk->beg = allocstarts<int32_t>(env, c);
  blk->left = allocarray<int32_t>(env, c);
  blk->right = allocarray<int32_t>(env, c);
  blk->coef = allocarray<double>(env, c);
  blk->sense = allocarray<char>(env, c);
  blk->rhs = allocarray<double>(env, c);
  blk->name = allocarray<char *>(env, c);
  blk->ind = allocarray<int32_t>(env, z);
  blk->val = allocarray<double>(env, z);
  if ((c > 0 && (blk->beg == nullptr || blk->left == nullptr || blk->right == nullptr ||
                 blk->coef == nullptr || blk->sense == nullptr || blk->rhs == nullptr ||
                 blk->name == nullptr)) ||
      (z > 0 && (blk->ind == nullptr || blk->val == nullptr))) {
    mdlpendbilinfree(env, &blk);
  }
  return blk;
}

// A cone is just a list of indices located by beg; the extra array is left null.
mdlpendcones *mdlpendconesnew(ZLVenv *env, int32_t cap, int32_t nnzcap) {
  auto *blk = static_cast<mdlpendcones *>(envcalloc(env, 1, sizeof(mdlpendcones)));
  if (blk == nullptr) return nullptr;
  blk->cap = cap;
  blk->nnzcap = nnzcap;
  const size_t c = static_cast<size_t>(cap);
  const size_t z = static_cast<size_t>(nnzcap);
  blk->beg = allocstarts<int32_t>(env, c);
  blk->ind = allocarray<int32_t>(env, z);
  if ((c > 0 && blk->beg == nullptr) || (z > 0 && blk->ind == nullptr)) {
    mdlpendconesfree(env, &blk);
  }
  return blk;
}

// Combines dense lo and up arrays, indexed by variable and holding a marker where nothing is
// queued, with lists of the variables that were changed. The dense part gives direct lookup, and
// the lists let a reset visit only the changes.
mdlpendbnds *mdlpendbndnew(ZLVenv *env, int32_t varcount, int32_t listcap) {
  auto *blk = static_cast<mdlpendbnds *>(envcalloc(env, 1, sizeof(mdlpendbnds)));
  if (blk == nullptr) return nullptr;
  blk->cap = listcap;
  const size_t n = static_cast<size_t>(varcount);
  const size_t c = static_cast<size_t>(listcap);
  blk->lolist = allocarray<int32_t>(env, c);
  blk->uplist = allocarray<int32_t>(env, c);
  blk->lo = allocarray<double>(env, n);
  blk->up = allocarray<double>(env, n);
  if ((c > 0 && (blk->lolist == nullptr || blk->uplist == nullptr)) ||
      (n > 0 && (blk->lo == nullptr || blk->up == nullptr))) {
    mdlpendbndfree(env, &blk);
    // Returns before the fills below, which would otherwise write through null pointers.
    return nullptr;
  }
  fillmarkers(blk->lo, 0, n, PEND_LOUNCHANGED);
  fillmarkers(blk->up, 0, n, PEND_UPUNCHANGED);
  return blk;
}

// ---- Block growth ----

int mdlpendrowsgrow(ZLVenv *env, mdlpendrows *blk, int32_t cap, int64_t nnzcap) {
  // Both arguments are absolute capacities, handled independently; one that is not above the
  // present value is ignored, so the block never shrinks.
  if (cap > blk->cap) {
    const size_t o = static_cast<size_t>(blk->cap);
    const size_t c = static_cast<size_t>(cap);
    // Has to be read before the growth, which makes beg non-null. A block created with cap 0 has
    // no start array, and its first entry must then be set by hand: growing to 4 allocates 5
    // starts and sets beg[0] to 0.
    const bool fresh = blk->beg == nullptr;
    int rc = growtyped(env, &blk->beg, o + 1, c + 1);
    rc |= growtyped(env, &blk->sense, o, c);
    rc |= growtyped(env, &blk->rhs, o, c);
    rc |= growtyped(env, &blk->rangelo, o, c);
    rc |= growtyped(env, &blk->name, o, c);
    if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    if (fresh) blk->beg[0] = 0;
    // Raised only after all five arrays have succeeded, so a failed call leaves a capacity that
    // each of them still meets.
    blk->cap = cap;
  }
  if (nnzcap > blk->nnzcap) {
    const size_t o = static_cast<size_t>(blk->nnzcap);
    const size_t z = static_cast<size_t>(nnzcap);
    int rc = growtyped(env, &blk->ind, o, z);
    rc |= growtyped(env, &blk->val, o, z);
    if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    blk->nnzcap = nnzcap;
  }
  return 0;
}

// Follows mdlpendrowsgrow step by step, including the first start entry for a block that began
// with capacity 0.
int mdlpendcolsgrow(ZLVenv *env, mdlpendcols *blk, int32_t cap, int64_t nnzcap) {
  if (cap > blk->cap) {
    const size_t o = static_cast<size_t>(blk->cap);
    const size_t c = static_cast<size_t>(cap);
    const bool fresh = blk->beg == nullptr;
    int rc = growtyped(env, &blk->beg, o + 1, c + 1);
    rc |= growtyped(env, &blk->vtype, o, c);
    rc |= growtyped(env, &blk->lb, o, c);
    rc |= growtyped(env, &blk->ub, o, c);
    rc |= growtyped(env, &blk->obj, o, c);
    rc |= growtyped(env, &blk->name, o, c);
    if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    if (fresh) blk->beg[0] = 0;
    blk->cap = cap;
  }
  if (nnzcap > blk->nnzcap) {
    const size_t o = static_cast<size_t>(blk->nnzcap);
    const size_t z = static_cast<size_t>(nnzcap);
    int rc = growtyped(env, &blk->ind, o, z);
    rc |= growtyped(env, &blk->val, o, z);
    if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    blk->nnzcap = nnzcap;
  }
  return 0;
}

// The block does not record how many variables its dense arrays cover, so the caller must pass the
// old count exactly. Too small a value would overwrite queued bounds with markers, and too large a
// value would leave new entries unmarked.
int mdlpendbndgrow(ZLVenv *env, mdlpendbnds *blk, int32_t oldvarcount, int32_t varcount,
                   int32_t listcap) {
  if (varcount > oldvarcount) {
    const size_t o = static_cast<size_t>(oldvarcount);
    const size_t n = static_cast<size_t>(varcount);
    if (growtyped(env, &blk->lo, o, n) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    // Marked right after its own growth, so that lo is fully initialised even if growing up then
    // fails.
    fillmarkers(blk->lo, o, n, PEND_LOUNCHANGED);
    if (growtyped(env, &blk->up, o, n) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    fillmarkers(blk->up, o, n, PEND_UPUNCHANGED);
  }
  if (listcap > blk->cap) {
    const size_t o = static_cast<size_t>(blk->cap);
    const size_t c = static_cast<size_t>(listcap);
    int rc = growtyped(env, &blk->lolist, o, c);
    rc |= growtyped(env, &blk->uplist, o, c);
    if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    blk->cap = listcap;
  }
  return 0;
}

// ---- Block release ----

void mdlpendrowsfree(ZLVenv *env, mdlpendrows **blkP) {
  // Like the other release functions below, accepts a null block and clears the caller's pointer.
  // Of the names, only the pointer array is freed here, not the strings.
  if (blkP == nullptr || *blkP == nullptr) return;
  mdlpendrows *blk = *blkP;
  envfree(env, blk->beg);
  envfree(env, blk->ind);
  envfree(env, blk->val);
  envfree(env, blk->sense);
  envfree(env, blk->rhs);
  envfree(env, blk->rangelo);
  envfree(env, blk->name);
  envfree(env, blk);
  *blkP = nullptr;
}

void mdlpendcolsfree(ZLVenv *env, mdlpendcols **blkP) {
  if (blkP == nullptr || *blkP == nullptr) return;
  mdlpendcols *blk = *blkP;
  envfree(env, blk->beg);
  envfree(env, blk->ind);
  envfree(env, blk->val);
  envfree(env, blk->vtype);
  envfree(env, blk->lb);
  envfree(env, blk->ub);
  envfree(env, blk->obj);
  envfree(env, blk->name);
  envfree(env, blk);
  *blkP = nullptr;
}

// Serves both the linear coefficient changes and the quadratic objective terms, which share this
// block type.
void mdlpendcoefsfree(ZLVenv *env, mdlpendcoefs **blkP) {
  if (blkP == nullptr || *blkP == nullptr) return;
  mdlpendcoefs *blk = *blkP;
  envfree(env, blk->var);
  envfree(env, blk->constr);
  envfree(env, blk->val);
  envfree(env, blk);
  *blkP = nullptr;
}

void mdlpendsosfree(ZLVenv *env, mdlpendsos **blkP) {
  if (blkP == nullptr || *blkP == nullptr) return;
  mdlpendsos *blk = *blkP;
  envfree(env, blk->type);
  envfree(env, blk->beg);
  envfree(env, blk->ind);
  envfree(env, blk->weight);
  // The last three arrays are not made by the constructor, so they may still be null here.
  envfree(env, blk->del);
  envfree(env, blk->chg);
  envfree(env, blk->iisforce);
  envfree(env, blk);
  *blkP = nullptr;
}

void mdlpendqcfree(ZLVenv *env, mdlpendqc **blkP) {
  if (blkP == nullptr || *blkP == nullptr) return;
  mdlpendqc *blk = *blkP;
  envfree(env, blk->lbeg);
  envfree(env, blk->lind);
  envfree(env, blk->lval);
  envfree(env, blk->qbeg);
  envfree(env, blk->qrow);
  envfree(env, blk->qcol);
  envfree(env, blk->qval);
  envfree(env, blk->sense);
  envfree(env, blk->rhs);
  envfree(env, blk->name);
  // The change arrays belong to the block as well, though mdlpenddiscard may already have freed
  // and cleared them.
  envfree(env, blk->chg);
  envfree(env, blk->chgsense);
  envfree(env, blk->chgrhs);
  envfree(env, blk->chgname);
  envfree(env, blk->chgtag);
  envfree(env, blk->chgiisforce);
  envfree(env, blk);
  *blkP = nullptr;
}

void mdlpendbilinfree(ZLVenv *env, mdlpendbilin **blkP) {
  if (blkP == nullptr || *blkP == nullptr) return;
  mdlpendbilin *blk = *blkP;
  envfree(env, blk->beg);
  envfree(env, blk->ind);
  envfree(env, blk->val);
  envfree(env, blk->left);
  envfree(env, blk->right);
  envfree(env, blk->coef);
  envfree(env, blk->sense);
  envfree(env, blk->rhs);
  envfree(env, blk->name);
  envfree(env, blk);
  *blkP = nullptr;
}

void mdlpendconesfree(ZLVenv *env, mdlpendcones **blkP) {
  if (blkP == nullptr || *blkP == nullptr) return;
  mdlpendcones *blk = *blkP;
  envfree(env, blk->beg);
  envfree(env, blk->ind);
  envfree(env, blk->extra);
  envfree(env, blk);
  *blkP = nullptr;
}

// Frees the change lists together with the dense arrays, as the lists have no use without the
// values they index.
void mdlpendbndfree(ZLVenv *env, mdlpendbnds **blkP) {
  if (blkP == nullptr || *blkP == nullptr) return;
  mdlpendbnds *blk = *blkP;
  envfree(env, blk->lolist);
  envfree(env, blk->uplist);
  envfree(env, blk->lo);
  envfree(env, blk->up);
  envfree(env, blk);
  *blkP = nullptr;
}

}  // namespace zelvon
