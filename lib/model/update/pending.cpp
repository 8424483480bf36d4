#include "model/update/pending.h"

#include <atomic>
#include <cstring>
#include <tuple>
#include <type_traits>

#include "env/params/params.h"
#include "features/multiobj/multiobj.h"
#include "lp/pwl/pwlpend.h"
#include "model/store/mipstarts.h"
#include "nonlinear/genconstr/gcpend.h"
#include "nonlinear/expr/nlpend.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr int32_t CAP_LIMIT = 2000000000;

// Capacity after growing c to hold n items: 20% plus 10, at least n, at most 2e9.
int32_t grownitemcap(int32_t c, int32_t n) {
  double next = c * 1.2 + 10;
  if (next >= 2e9) return CAP_LIMIT;
  int32_t cap = static_cast<int32_t>(next);
  return cap > n ? cap : n;
}

template <typename T>
int growtyped(ZLVenv *env, T **arrayP, size_t oldn, size_t newn, bool zero = false) {
  return pendgrowarray(env, reinterpret_cast<void **>(arrayP), oldn, newn, sizeof(T), zero);
}

// Grows an array only when it exists.
template <typename T>
int growexisting(ZLVenv *env, T **arrayP, size_t oldn, size_t newn, bool zero = false) {
  if (*arrayP == nullptr) return 0;
  return growtyped(env, arrayP, oldn, newn, zero);
}

template <typename T>
T *allocarray(ZLVenv *env, size_t n) {
  if (n == 0) return nullptr;
  return static_cast<T *>(envmalloc(env, n * sizeof(T)));
}

// A start array of cap + 1 entries with the first 0; NULL for cap 0.
template <typename T>
T *allocstarts(ZLVenv *env, size_t cap) {
  if (cap == 0) return nullptr;
  T *beg = static_cast<T *>(envmalloc(env, (cap + 1) * sizeof(T)));
  if (beg != nullptr) beg[0] = 0;
  return beg;
}

template <typename T>
void freearray(ZLVenv *env, T *&array) {
  envfree(env, array);
  array = nullptr;
}

void fillmarkers(double *array, size_t from, size_t to, double marker) {
  for (size_t i = from; i < to; ++i) array[i] = marker;
}

// Grows one side of the bound block from o to n entries, the new part holding the side's
// unchanged marker; 0 or 10001.
int growmarked(ZLVenv *env, double **side, size_t o, size_t n, double marker) {
  if (growtyped(env, side, o, n) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  fillmarkers(*side, o, n, marker);
  return 0;
}

// Calls f on every element of a tuple (of references to array pointers, mostly).
template <class Tuple, class F>
void each(Tuple &&t, F f) {
  std::apply([&](auto &&...x) { (f(x), ...); }, t);
}

// The record's per-constraint and per-variable arrays. Those whose grown part must read zero
// (change flags, scratch marks, tags) are listed apart from the others.
auto zeroedconstrarrays(mdlpending &p) { return std::tie(p.constrflags, p.constrmark, p.ctag); }
auto constrarrays(mdlpending &p) {
  return std::tie(p.rhs, p.sense, p.lazy, p.iisconstrforce, p.constrname);
}
auto zeroedvararrays(mdlpending &p) { return std::tie(p.varflags, p.varmark, p.vtag); }
auto vararrays(mdlpending &p) {
  return std::tie(p.obj, p.vtype, p.branchpriority, p.varhintval, p.varhintpri, p.partition,
                  p.poolignore, p.iislbforce, p.iisubforce, p.varname);
}

// Reallocates every array of the lists that exists to newcap; nonzero when one failed.
template <class Zeroed, class Plain>
int growexistingarrays(ZLVenv *env, Zeroed zeroed, Plain plain, size_t oldcap, size_t newcap) {
  int rc = 0;
  each(zeroed, [&](auto *&a) { rc |= growexisting(env, &a, oldcap, newcap, true); });
  each(plain, [&](auto *&a) { rc |= growexisting(env, &a, oldcap, newcap); });
  return rc;
}

// Reallocates every per-constraint array that exists to newcap.
int growconstrarrays(ZLVenv *env, mdlpending *pend, size_t oldcap, size_t newcap) {
  const int rc =
      growexistingarrays(env, zeroedconstrarrays(*pend), constrarrays(*pend), oldcap, newcap);
  return rc != 0 ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

int growvararrays(ZLVenv *env, mdlpending *pend, size_t oldcap, size_t newcap) {
  int rc = growexistingarrays(env, zeroedvararrays(*pend), vararrays(*pend), oldcap, newcap);
  if (pend->bounds != nullptr) {
    mdlpendbnds *b = pend->bounds;
    if (b->lo != nullptr) rc |= growmarked(env, &b->lo, oldcap, newcap, PEND_LOUNCHANGED);
    if (b->up != nullptr) rc |= growmarked(env, &b->up, oldcap, newcap, PEND_UPUNCHANGED);
  }
  if (pend->pwlobj != nullptr && pend->pwlobj->colcap < static_cast<int32_t>(newcap)) {
    rc |= pwlpendroom(env, pend->pwlobj, 0, static_cast<int32_t>(newcap)) != 0 ? 1 : 0;
  }
  return rc != 0 ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

int useflags(ZLVenv *env, mdlpending *pend, int32_t bit, int32_t **flagsP, int32_t cap) {
  if ((pend->flags & bit) != 0) return 0;
  if (*flagsP == nullptr) {
    if (cap > 0) {
      *flagsP = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cap), sizeof(int32_t)));
      if (*flagsP == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
  } else if (cap > 0) {
    std::memset(*flagsP, 0, static_cast<size_t>(cap) * sizeof(int32_t));
  }
  pend->flags |= bit;
  return 0;
}

int usemark(ZLVenv *env, int32_t **markP, int32_t cap) {
  if (*markP != nullptr || cap <= 0) return 0;
  *markP = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(cap), sizeof(int32_t)));
  return *markP == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

}  // namespace

int pendgrowarray(ZLVenv *env, void **arrayP, size_t oldn, size_t newn, size_t elemsize,
                  bool zero) {
  if (newn <= oldn && *arrayP != nullptr) return 0;
  if (newn == 0) return 0;
  void *grown = envrealloc(env, *arrayP, newn * elemsize);
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (*arrayP == nullptr) oldn = 0;
  if (zero && newn > oldn) {
    std::memset(static_cast<char *>(grown) + oldn * elemsize, 0, (newn - oldn) * elemsize);
  }
  *arrayP = grown;
  return 0;
}

int mdlcheckbusy(ZLVmodel *model) {
  int32_t busy = std::atomic_ref<int32_t>(model->busy).load(std::memory_order_relaxed);
  return busy != 0 ? ZLV_ERROR_OPTIMIZATION_IN_PROGRESS : 0;
}

int mdlpendget(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  if (pend != nullptr && (pend->flags & PEND_ACTIVE) != 0) return 0;
  const int32_t rows = model->data->numconstrs;
  const int32_t cols = model->data->numvars;
  const int32_t mode = env->par[P_UpdateMode].i;
  if (pend != nullptr && pend->constrcap >= rows && pend->varcap >= cols) {
    pend->numvars = cols;
    pend->numconstrs = rows;
    pend->flags |= PEND_ACTIVE;
    pend->updatemode = mode;
    return 0;
  }
  mdlpendfree(env, &model->pending);
  pend = static_cast<mdlpending *>(envcalloc(env, 1, sizeof(mdlpending)));
  if (pend == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  pend->objcon = PEND_NOOBJCON;
  pend->delq = 0;
  pend->numvars = pend->varcap = cols;
  pend->numconstrs = pend->constrcap = rows;
  pend->flags = PEND_ACTIVE;
  pend->updatemode = mode;
  model->pending = pend;
  return 0;
}

namespace {

// Sets the addressable count to n; when the capacity is short, grows it and the arrays it
// sizes (grow(oldcap, newcap)), leaving the capacity as it was when that fails.
template <class Grow>
int growcount(int32_t &count, int32_t &cap, int32_t n, Grow grow) {
  count = n;
  if (cap >= n) return 0;
  const int32_t newcap = grownitemcap(cap, n);
  const int rc = grow(static_cast<size_t>(cap), static_cast<size_t>(newcap));
  if (rc != 0) return rc;
  cap = newcap;
  return 0;
}

}  // namespace

int mdlpendgrowrows(ZLVenv *env, mdlpending *pend, int32_t n) {
  return growcount(pend->numconstrs, pend->constrcap, n,
                   [&](size_t o, size_t c) { return growconstrarrays(env, pend, o, c); });
}

int mdlpendgrowcols(ZLVenv *env, mdlpending *pend, int32_t n) {
  return growcount(pend->numvars, pend->varcap, n,
                   [&](size_t o, size_t c) { return growvararrays(env, pend, o, c); });
}

int mdlpenduseconstrflags(ZLVenv *env, mdlpending *pend) {
  return useflags(env, pend, PEND_CONSTRFLAGS, &pend->constrflags, pend->constrcap);
}

int mdlpendusevarflags(ZLVenv *env, mdlpending *pend) {
  return useflags(env, pend, PEND_VARFLAGS, &pend->varflags, pend->varcap);
}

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

void mdlpenddiscard(ZLVenv *env, mdlpending *pend) {
  if (pend == nullptr) return;
  pend->flags = 0;
  pend->numvars = 0;
  pend->numconstrs = 0;
  pend->modelsense = 0;
  pend->objcon = PEND_NOOBJCON;
  pend->delq = 0;
  freearray(env, pend->modelname);
  if (mdlpendbnds *b = pend->bounds; b != nullptr) {
    for (int32_t k = 0; k < b->nlo; ++k) b->lo[b->lolist[k]] = PEND_LOUNCHANGED;
    for (int32_t k = 0; k < b->nup; ++k) b->up[b->uplist[k]] = PEND_UPUNCHANGED;
    b->nlo = 0;
    b->nup = 0;
  }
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
  gcpendfree(env, &pend->genconstrs);
  nlrowlistfree(env, &pend->nlrows);
  nlpendfree(env, &pend->nl);
  mobjstorefree(env, &pend->multiobj);
}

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
  auto release = [&](auto *&a) { freearray(env, a); };
  each(zeroedconstrarrays(*pend), release);
  each(constrarrays(*pend), release);
  each(zeroedvararrays(*pend), release);
  each(vararrays(*pend), release);
  freearray(env, pend->modelname);
  envfree(env, pend);
  *pendP = nullptr;
}

// ---- Blocks ----

namespace {

// The arrays of a block that follow one of its capacity fields: start arrays hold cap + 1
// entries (the first 0), item arrays cap entries.
template <class C, class Starts, class Items>
struct capgroup {
  C &cap;
  Starts starts;  // std::tuple of references to the start-array pointers
  Items items;    // std::tuple of references to the other array pointers
};
template <class C, class Starts, class Items>
capgroup<C, Starts, Items> group(C &cap, Starts starts, Items items) {
  return {cap, starts, items};
}

// Each block's arrays: the groups by capacity field, in the order the constructor takes the
// capacities, and the arrays that are only released with the block.
auto groups(mdlpendrows &b) {
  return std::make_tuple(group(b.cap, std::tie(b.beg), std::tie(b.sense, b.rhs, b.rangelo, b.name)),
                         group(b.nnzcap, std::tie(), std::tie(b.ind, b.val)));
}
auto released(mdlpendrows &) { return std::tie(); }

auto groups(mdlpendcols &b) {
  return std::make_tuple(
      group(b.cap, std::tie(b.beg), std::tie(b.vtype, b.lb, b.ub, b.obj, b.name)),
      group(b.nnzcap, std::tie(), std::tie(b.ind, b.val)));
}
auto released(mdlpendcols &) { return std::tie(); }

auto groups(mdlpendcoefs &b) {
  return std::make_tuple(group(b.cap, std::tie(), std::tie(b.var, b.constr, b.val)));
}
auto released(mdlpendcoefs &) { return std::tie(); }

auto groups(mdlpendsos &b) {
  return std::make_tuple(group(b.cap, std::tie(b.beg), std::tie(b.type)),
                         group(b.nnzcap, std::tie(), std::tie(b.ind, b.weight)));
}
auto released(mdlpendsos &b) { return std::tie(b.del, b.chg, b.iisforce); }

auto groups(mdlpendqc &b) {
  return std::make_tuple(group(b.cap, std::tie(b.lbeg, b.qbeg), std::tie(b.sense, b.rhs, b.name)),
                         group(b.lnnzcap, std::tie(), std::tie(b.lind, b.lval)),
                         group(b.qnnzcap, std::tie(), std::tie(b.qrow, b.qcol, b.qval)));
}
auto released(mdlpendqc &b) {
  return std::tie(b.chg, b.chgsense, b.chgrhs, b.chgname, b.chgtag, b.chgiisforce);
}

auto groups(mdlpendbilin &b) {
  return std::make_tuple(
      group(b.cap, std::tie(b.beg), std::tie(b.left, b.right, b.coef, b.sense, b.rhs, b.name)),
      group(b.nnzcap, std::tie(), std::tie(b.ind, b.val)));
}
auto released(mdlpendbilin &) { return std::tie(); }

auto groups(mdlpendcones &b) {
  return std::make_tuple(group(b.cap, std::tie(b.beg), std::tie()),
                         group(b.nnzcap, std::tie(), std::tie(b.ind)));
}
auto released(mdlpendcones &b) { return std::tie(b.extra); }

// lo and up follow the model's variable count, which the block does not keep.
auto groups(mdlpendbnds &b) {
  return std::make_tuple(group(b.cap, std::tie(), std::tie(b.lolist, b.uplist)));
}
auto released(mdlpendbnds &b) { return std::tie(b.lo, b.up); }

template <class B>
void freeblock(ZLVenv *env, B **blkP) {
  if (blkP == nullptr || *blkP == nullptr) return;
  B *blk = *blkP;
  each(groups(*blk), [&](auto &g) {
    each(g.starts, [&](auto *&a) { freearray(env, a); });
    each(g.items, [&](auto *&a) { freearray(env, a); });
  });
  each(released(*blk), [&](auto *&a) { freearray(env, a); });
  envfree(env, blk);
  *blkP = nullptr;
}

// The zeroed block with the given capacities (one per group, in order) and all their arrays;
// NULL when an allocation fails (nothing left allocated). A capacity of 0 leaves its arrays NULL.
template <class B, class... Cap>
B *newblock(ZLVenv *env, Cap... caps) {
  auto *blk = static_cast<B *>(envcalloc(env, 1, sizeof(B)));
  if (blk == nullptr) return nullptr;
  bool ok = true;
  auto gs = groups(*blk);
  std::apply(
      [&](auto &...g) {
        (
            [&](auto &grp, auto cap) {
              grp.cap = cap;
              const size_t c = static_cast<size_t>(cap);
              each(grp.starts, [&](auto *&a) {
                a = allocstarts<std::remove_reference_t<decltype(*a)>>(env, c);
                ok = ok && (c == 0 || a != nullptr);
              });
              each(grp.items, [&](auto *&a) {
                a = allocarray<std::remove_reference_t<decltype(*a)>>(env, c);
                ok = ok && (c == 0 || a != nullptr);
              });
            }(g, caps),
            ...);
      },
      gs);
  if (!ok) freeblock(env, &blk);
  return blk;
}

// Grows every group whose requested capacity (one per group, in order) is above the present
// one; 0 or 10001 at the first group that fails, the groups before it grown.
template <class B, class... Cap>
int growblock(ZLVenv *env, B *blk, Cap... caps) {
  int rc = 0;
  auto gs = groups(*blk);
  std::apply(
      [&](auto &...g) {
        (
            [&](auto &grp, auto cap) {
              if (rc != 0 || cap <= grp.cap) return;
              const size_t o = static_cast<size_t>(grp.cap);
              const size_t c = static_cast<size_t>(cap);
              bool fresh[std::tuple_size_v<decltype(grp.starts)> + 1] = {};
              size_t k = 0;
              int r = 0;
              each(grp.starts, [&](auto *&a) {
                fresh[k++] = a == nullptr;
                r |= growtyped(env, &a, o + 1, c + 1);
              });
              each(grp.items, [&](auto *&a) { r |= growtyped(env, &a, o, c); });
              if (r != 0) {
                rc = ZLV_ERROR_OUT_OF_MEMORY;
                return;
              }
              k = 0;
              each(grp.starts, [&](auto *&a) {
                if (fresh[k++]) a[0] = 0;
              });
              grp.cap = cap;
            }(g, caps),
            ...);
      },
      gs);
  return rc;
}

}  // namespace

mdlpendrows *mdlpendrowsnew(ZLVenv *env, int32_t cap, int64_t nnzcap) {
  return newblock<mdlpendrows>(env, cap, nnzcap);
}
mdlpendcols *mdlpendcolsnew(ZLVenv *env, int32_t cap, int64_t nnzcap) {
  return newblock<mdlpendcols>(env, cap, nnzcap);
}
mdlpendcoefs *mdlpendcoefnew(ZLVenv *env, int64_t cap) { return newblock<mdlpendcoefs>(env, cap); }
mdlpendsos *mdlpendsosnew(ZLVenv *env, int32_t cap, int32_t nnzcap) {
  return newblock<mdlpendsos>(env, cap, nnzcap);
}
mdlpendqc *mdlpendqcnew(ZLVenv *env, int32_t cap, int32_t lnnzcap, int32_t qnnzcap) {
  return newblock<mdlpendqc>(env, cap, lnnzcap, qnnzcap);
}
mdlpendbilin *mdlpendbilinnew(ZLVenv *env, int32_t cap, int32_t nnzcap) {
  return newblock<mdlpendbilin>(env, cap, nnzcap);
}
mdlpendcones *mdlpendconesnew(ZLVenv *env, int32_t cap, int32_t nnzcap) {
  return newblock<mdlpendcones>(env, cap, nnzcap);
}

mdlpendbnds *mdlpendbndnew(ZLVenv *env, int32_t varcount, int32_t listcap) {
  mdlpendbnds *blk = newblock<mdlpendbnds>(env, listcap);
  if (blk == nullptr) return nullptr;
  const size_t n = static_cast<size_t>(varcount);
  blk->lo = allocarray<double>(env, n);
  blk->up = allocarray<double>(env, n);
  if (n > 0 && (blk->lo == nullptr || blk->up == nullptr)) {
    mdlpendbndfree(env, &blk);
    return nullptr;
  }
  fillmarkers(blk->lo, 0, n, PEND_LOUNCHANGED);
  fillmarkers(blk->up, 0, n, PEND_UPUNCHANGED);
  return blk;
}

int mdlpendrowsgrow(ZLVenv *env, mdlpendrows *blk, int32_t cap, int64_t nnzcap) {
  return growblock(env, blk, cap, nnzcap);
}
int mdlpendcolsgrow(ZLVenv *env, mdlpendcols *blk, int32_t cap, int64_t nnzcap) {
  return growblock(env, blk, cap, nnzcap);
}

int mdlpendbndgrow(ZLVenv *env, mdlpendbnds *blk, int32_t oldvarcount, int32_t varcount,
                   int32_t listcap) {
  if (varcount > oldvarcount) {
    const size_t o = static_cast<size_t>(oldvarcount);
    const size_t n = static_cast<size_t>(varcount);
    if (growmarked(env, &blk->lo, o, n, PEND_LOUNCHANGED) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    if (growmarked(env, &blk->up, o, n, PEND_UPUNCHANGED) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return growblock(env, blk, listcap);
}

void mdlpendrowsfree(ZLVenv *env, mdlpendrows **blkP) { freeblock(env, blkP); }
void mdlpendcolsfree(ZLVenv *env, mdlpendcols **blkP) { freeblock(env, blkP); }
void mdlpendcoefsfree(ZLVenv *env, mdlpendcoefs **blkP) { freeblock(env, blkP); }
void mdlpendsosfree(ZLVenv *env, mdlpendsos **blkP) { freeblock(env, blkP); }
void mdlpendqcfree(ZLVenv *env, mdlpendqc **blkP) { freeblock(env, blkP); }
void mdlpendbilinfree(ZLVenv *env, mdlpendbilin **blkP) { freeblock(env, blkP); }
void mdlpendconesfree(ZLVenv *env, mdlpendcones **blkP) { freeblock(env, blkP); }
void mdlpendbndfree(ZLVenv *env, mdlpendbnds **blkP) { freeblock(env, blkP); }

}  // namespace zelvon
