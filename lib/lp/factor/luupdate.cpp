// Forrest-Tomlin update of the LU factor: the column of the leaving index r is replaced by the
// spike L^-1 a (after the update file) that FTRAN kept. Row r of U is eliminated with the saved
// BTRAN row U^-T e_r, which becomes one row eta of the update file (x_r <- saved . x), and r is
// moved behind the last position its new column reaches. U is kept in permuted triangular form:
// positions below ntri form the triangular part (columns without off-diagonals), every column
// keeps its nucleus rows in [ucolstart, ucolmid) and its triangular rows in [ucolmid, ucolend).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "lp/factor/lusolve.h"
#include "lp/factor/lusolveutil.h"
#include "lp/dual/spxwork.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

int32_t lupermshift(const int64_t *ucolstart, const int64_t *ucolend, const int32_t *ucolrow,
                    int32_t *uidx, int32_t *upos, int32_t s, int32_t e, double *cost, workctr *wc) {
  double c = 0;
  int32_t p = e;
  for (;;) {
    const int32_t i = uidx[p];
    const int64_t len = i >= 0 ? ucolend[i] - ucolstart[i] : 0;
    if (len >= p - s) break;
    int32_t np = s;
    for (int64_t k = ucolstart[i]; k < ucolend[i]; k++) {
      const int32_t q = upos[ucolrow[k]];
      if (q > s && q < p && q > np) np = q;
    }
    const int32_t a = uidx[s];
    uidx[s] = i;
    uidx[p] = a;
    upos[i] = s;
    if (a >= 0) upos[a] = p;
    c += 5.0 + 2.0 * static_cast<double>(len);
    p = np;
  }
  wc->work += c * wc->rate;
  *cost = c;
  return p;
}

namespace {

inline constexpr int32_t LU_REQNUMERIC = 6;
inline constexpr int32_t LU_REQCAPACITY = 11;

// Free room a U row gets when it is moved to the end of the storage.
template <typename T>
int64_t lurowroom(const lufactor<T> *f, int64_t len) {
  const int64_t g = len / 2 < 5 ? 4 : len / 2;
  const int64_t left = static_cast<int64_t>(f->updlimit) - f->updcount;
  return std::max<int64_t>(1, std::min(left, g));
}

// Storage offsets of the U regions (their index arrays point into the shared storage).
template <typename T>
int64_t lucolbase(const lufactor<T> *f) {
  return f->ucolrow - f->storidx;
}
template <typename T>
int64_t lurowbase(const lufactor<T> *f) {
  return f->urowcol - f->storidx;
}

template <typename T>
void luswapucol(lufactor<T> *f, int64_t a, int64_t b) {
  std::swap(f->ucolrow[a], f->ucolrow[b]);
  std::swap(f->ucolval[a], f->ucolval[b]);
}

// Index of the entry of row i in column k within [b, e), or -1.
template <typename T>
int64_t lufindincol(const lufactor<T> *f, int32_t i, int64_t b, int64_t e, double *scanned) {
  for (int64_t t = b; t < e; t++) {
    if (f->ucolrow[t] == i) {
      *scanned += static_cast<double>(t - b + 1);
      return t;
    }
  }
  *scanned += static_cast<double>(e - b);
  return -1;
}

template <typename T>
void lutrilistremove(lufactor<T> *f, int32_t i) {
  const int32_t k = f->utype[i];
  if (k < 0) return;
  const int32_t last = f->trirowlist[--f->ntrirow];
  f->trirowlist[k] = last;
  f->utype[last] = k;
  f->utype[i] = -2;
}

template <typename T>
void lutrilistadd(lufactor<T> *f, int32_t i) {
  f->trirowlist[f->ntrirow] = i;
  f->utype[i] = f->ntrirow++;
}

// Moves row i behind the used storage with free room; the caller has checked the space.
template <typename T>
void lumoverow(lufactor<T> *f, int32_t i) {
  const int64_t b = f->urowstart[i], e = f->urowend[i];
  const int64_t len = e - b;
  const int64_t room = lurowroom(f, len);
  const int64_t nb = f->storused - lurowbase(f);
  for (int64_t t = 0; t < len; t++) {
    f->urowcol[nb + t] = f->urowcol[b + t];
    f->urowval[nb + t] = f->urowval[b + t];
  }
  f->urowstart[i] = nb;
  f->urowend[i] = nb + len;
  f->urowmid[i] = nb + len + room;
  f->storused += len + room;
}

// Removes the entry of column k from U row i (its last entry fills the hole).
template <typename T>
void luremovefromrow(lufactor<T> *f, int32_t i, int32_t k, double *scanned) {
  const int64_t b = f->urowstart[i], e = f->urowend[i];
  for (int64_t t = b; t < e; t++) {
    if (f->urowcol[t] != k) continue;
    *scanned += static_cast<double>(t - b + 1);
    f->urowcol[t] = f->urowcol[e - 1];
    f->urowval[t] = f->urowval[e - 1];
    f->urowend[i] = e - 1;
    return;
  }
  *scanned += static_cast<double>(e - b);
}

// Enlarges the shared storage by half; the refactorization that follows rebuilds the factor.
template <typename T>
int lugrowstorage(spxwork *work, lufactor<T> *f) {
  ZLVenv *env = work->env;
  if (f->arraystate != 0) {
    const int rc = lureallocarrays(env, f->m, f, 0);
    if (rc != 0) return rc;
  }
  envfree(env, f->storidx);
  envfree(env, f->storval);
  f->storidx = nullptr;
  f->storval = nullptr;
  // The factor's entries went with the storage: the refactorization that follows must factor the
  // basis again even when no update had been applied yet (a fresh factor is otherwise kept).
  work->factorfresh = 0;
  constexpr int64_t kmax = std::numeric_limits<int64_t>::max();
  if (f->storcap >= kmax) return ZLV_ERROR_OUT_OF_MEMORY;
  const double grown = std::floor(1.5 * static_cast<double>(f->storcap));
  f->storcap = grown >= 9.2e18 ? kmax : static_cast<int64_t>(grown);
  f->growcount++;
  const auto cap = static_cast<size_t>(f->storcap);
  if (cap > std::numeric_limits<size_t>::max() / sizeof(T)) return ZLV_ERROR_OUT_OF_MEMORY;
  f->storidx = static_cast<int32_t *>(envmalloc(env, cap * sizeof(int32_t)));
  if (f->storidx == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  f->storval = static_cast<T *>(envmalloc(env, cap * sizeof(T)));
  if (f->storval == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  f->stortop = f->storcap - 1;
  f->storused = 0;
  return 0;
}

}  // namespace

template <typename T>
int luupdate(spxwork *work, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(work);
  const spxwidth<T> &vw = spxwidthof<T>(work);
  const int32_t m = f->m;
  const double rate = wc->rate;
  const double tol = f->droptol;
  const int32_t r = work->leaverow;
  luscvec<T> &sp = f->spike;

  // Spike statistics from the entering column.
  const luvec<T> &ent = vw.colout;
  int64_t entnnz = 0;
  if (ent.count < 0) {
    for (int32_t i = 0; i < m; i++) entnnz += luabove(ent.val[i], tol) ? 1 : 0;
  } else {
    entnnz = ent.count;
  }
  f->spikennz += 1 + entnnz;

  if (f->poscap > m && f->unpos >= f->poscap) {
    work->request = LU_REQCAPACITY;
    return LU_REFACTOR;
  }

  // Bump: the positions from r's (or the last triangular one) to the last the spike reaches.
  const int32_t h = f->upos[r];
  const int32_t u1 = f->ntri - 1;
  const int32_t p0 = std::max(h, u1);
  int32_t pe = p0;
  int32_t spikeother = 0;  // spike entries besides r
  for (int32_t k = 0; k < sp.count; k++) {
    const int32_t i = sp.idx[k];
    if (i == r) continue;
    spikeother++;
    pe = std::max(pe, f->upos[i]);
  }
  const bool elim = pe > p0;
  const bool spikeempty = spikeother == 0;

  // New diagonal.
  luvec<T> &saved = f->savedrow;
  T delta = sp.val[r];
  bool reject = false;
  if (elim) {
    if (f->savedidx != r) {
      int32_t one = 0;
      T oneval = 0;
      luvec<T> scratch{0, &one, &oneval};
      lubtranunit(f, &scratch, r, wc);
    }
    const bool rowfilled = f->urowend[r] > f->urowstart[r];
    if (saved.count == 0) {
      reject = rowfilled;
    } else {
      T sum = 0;
      for (int32_t k = 0; k < saved.count; k++) sum += saved.val[k] * sp.val[saved.idx[k]];
      wc->work += 3.0 * saved.count * rate;
      delta = sum;
    }
  } else {
    saved.count = 0;
  }
  if (reject || luabs(delta) < static_cast<T>(LU_TINYDIAG)) {
    if (f->updcount == 0) {
      if (work->numtrouble > 99) return LU_NUMTROUBLE;
      work->numtrouble += 10;
      if (work->primalrec != nullptr) work->primalrec->troublectr = 0;
    }
    work->request = LU_REQNUMERIC;
    return LU_REFACTOR;
  }
  const int32_t etalen = elim ? saved.count : 0;
  if (etalen > 0 && f->netas >= f->updlimit) {
    // The eta records hold updlimit etas.
    work->request = LU_REQCAPACITY;
    return LU_REFACTOR;
  }

  // Target position t and the new triangular limit.
  int32_t t;
  int32_t newntri = f->ntri;
  int32_t found = -1;  // position of an index with an empty column that becomes triangular
  if (elim) {
    if (h < u1) {
      int32_t q = p0;
      for (int32_t pos = f->ulastcol; pos > p0; pos--) {
        const int32_t j = f->uidx[pos];
        if (j >= 0 && f->ucolend[j] == f->ucolstart[j]) {
          q = pos;
          found = pos;
          break;
        }
      }
      wc->work += 3.0 * std::max(0, f->ulastcol - q) * rate;
      f->ulastcol = q;
    }
    if (found >= 0) {
      t = found;
    } else if (h < u1 || (h == u1 && !spikeempty)) {
      t = p0;
      newntri--;
    } else {
      t = h;
    }
  } else if (h < u1) {
    if (!spikeempty) {
      t = p0;
      newntri--;
    } else {
      t = u1;
    }
  } else {
    t = h;
    if (h == u1 && !spikeempty) newntri--;
  }

  // Storage need.
  const int64_t oldcollen = f->ucolend[r] - f->ucolstart[r];
  int64_t need = etalen;
  if (spikeother > oldcollen) need += spikeother;
  for (int32_t k = 0; k < sp.count; k++) {
    const int32_t i = sp.idx[k];
    if (i == r || f->urowend[i] != f->urowmid[i]) continue;
    const int64_t len = f->urowend[i] - f->urowstart[i];
    need += len + lurowroom(f, len);
  }
  if (f->stortop - f->storused < need) {
    if (f->updcount > 30 || f->netas > f->updlimit) {
      work->request = LU_REQCAPACITY;
      return LU_REFACTOR;
    }
    if (spxrefactorquit(work) && (work->dualrec != nullptr || work->qprec != nullptr)) {
      work->status = SPX_STOPREFACTOR;
      return 0;
    }
    const int rc = lugrowstorage(work, f);
    if (rc != 0) return rc;
    f->refactorneeded = 0;
    work->request = LU_REQCAPACITY;
    return LU_REFACTOR;
  }

  // From here on the update is carried out. The index at the found position becomes triangular.
  if (found >= 0) {
    const int32_t y = f->uidx[found];
    if (f->urowend[y] > f->urowstart[y]) {
      lutrilistadd(f, y);
      double ignored = 0;
      for (int64_t k = f->urowstart[y]; k < f->urowend[y]; k++) {
        const int32_t col = f->urowcol[k];
        const int64_t at = lufindincol(f, y, f->ucolstart[col], f->ucolmid[col], &ignored);
        if (at < 0) continue;
        luswapucol(f, at, f->ucolmid[col] - 1);
        f->ucolmid[col]--;
      }
    } else {
      f->utype[y] = -1;
    }
  }

  // Row eta.
  if (etalen > 0) {
    const int32_t e = f->netas;
    lueta<T> &E = f->etas[e];
    E.pos = r;
    E.len = etalen;
    E.idx = f->storidx + f->storused;
    E.val = f->storval + f->storused;
    for (int32_t k = 0; k < etalen; k++) {
      const int32_t i = saved.idx[k];
      E.idx[k] = i;
      E.val[k] = saved.val[k];
      f->firsteta[i] = std::min(f->firsteta[i], e);
    }
    f->storused += etalen;
    f->netas++;
    f->netanz += etalen;
  }

  // Row r leaves U (elimination), or its entries join the nucleus parts of their columns.
  const bool htri = h < f->ntri;
  if (elim) {
    double scanned = 0;
    const int64_t rb = f->urowstart[r], re = f->urowend[r];
    for (int64_t k = rb; k < re; k++) {
      const int32_t col = f->urowcol[k];
      const int64_t cs = f->ucolstart[col];
      const int64_t cm = f->ucolmid[col];
      const int64_t ce = f->ucolend[col];
      const int64_t at =
          htri ? lufindincol(f, r, cm, ce, &scanned) : lufindincol(f, r, cs, cm, &scanned);
      if (at < 0) continue;
      if (htri) {
        luswapucol(f, at, ce - 1);
      } else {
        luswapucol(f, at, cm - 1);
        luswapucol(f, cm - 1, ce - 1);
        f->ucolmid[col] = cm - 1;
      }
      f->ucolend[col] = ce - 1;
      if (ce - 1 == cs) f->ulastcol = std::max(f->ulastcol, f->upos[col]);
    }
    wc->work += (scanned + 3.0 * static_cast<double>(re - rb)) * rate;
    f->urowend[r] = rb;
  } else if (!spikeempty && pe == t && htri) {
    double ignored = 0;
    for (int64_t k = f->urowstart[r]; k < f->urowend[r]; k++) {
      const int32_t col = f->urowcol[k];
      const int64_t cm = f->ucolmid[col];
      const int64_t at = lufindincol(f, r, cm, f->ucolend[col], &ignored);
      if (at < 0) continue;
      luswapucol(f, at, cm);
      f->ucolmid[col] = cm + 1;
    }
  }

  // The old column r leaves the rows of U.
  {
    double scanned = 0;
    for (int64_t k = f->ucolstart[r]; k < f->ucolend[r]; k++) {
      luremovefromrow(f, f->ucolrow[k], r, &scanned);
    }
    wc->work += scanned * rate;
  }

  // Positions.
  auto swappos = [&](int32_t a, int32_t b) {
    const int32_t ia = f->uidx[a], ib = f->uidx[b];
    f->uidx[a] = ib;
    f->uidx[b] = ia;
    if (ia >= 0) f->upos[ia] = b;
    if (ib >= 0) f->upos[ib] = a;
  };
  if (!(pe == t && t == u1 && spikeempty)) {
    lutrilistremove(f, r);
    f->utype[r] = -2;
  }
  if (pe < t) {
    swappos(h, t);
  } else if (pe == t) {
    if (h < t) swappos(h, t);
  } else {
    if (h < t) swappos(h, t);
    if (f->shiftmode != 0 || m >= f->poscap) {
      double cost = 0;
      const int32_t fp =
          lupermshift(f->ucolstart, f->ucolend, f->ucolrow, f->uidx, f->upos, t, pe, &cost, wc);
      f->shiftcost = 0.9 * f->shiftcost + 0.1 * (cost + 2.0 * (fp - t));
      if (f->shiftcost > 2.0 * f->shiftlimit) f->shiftmode = 0;
      const int32_t x = f->uidx[t];
      for (int32_t pos = t; pos < fp; pos++) {
        const int32_t j = f->uidx[pos + 1];
        f->uidx[pos] = j;
        if (j >= 0) f->upos[j] = pos;
      }
      f->uidx[fp] = x;
      if (x >= 0) f->upos[x] = fp;
      wc->work += 2.0 * (fp - t) * rate;
    } else {
      const int32_t x = f->uidx[t];
      f->uidx[t] = -1;
      f->uidx[f->unpos] = x;
      f->upos[x] = f->unpos;
      f->unpos++;
    }
  }
  f->ntri = newntri;
  f->pivval[r] = delta;
  sp.val[r] = 0;

  // The spike becomes column r: nucleus rows from the front, triangular rows from the back.
  const int32_t cnt = spikeother;
  int64_t cstart = f->ucolstart[r];
  if (cnt > oldcollen) {
    cstart = f->storused - lucolbase(f);
    f->storused += cnt;
  }
  int64_t front = cstart;
  int64_t back = cstart + cnt;
  for (int32_t k = 0; k < sp.count; k++) {
    const int32_t i = sp.idx[k];
    if (i == r) continue;
    const T v = sp.val[i];
    sp.val[i] = 0;
    if (f->upos[i] >= newntri) {
      f->ucolrow[front] = i;
      f->ucolval[front] = v;
      front++;
    } else {
      back--;
      f->ucolrow[back] = i;
      f->ucolval[back] = v;
      if (f->utype[i] < 0) lutrilistadd(f, i);
    }
    if (f->urowend[i] == f->urowmid[i]) lumoverow(f, i);
    const int64_t at = f->urowend[i]++;
    f->urowcol[at] = r;
    f->urowval[at] = v;
  }
  f->ucolstart[r] = cstart;
  f->ucolmid[r] = front;
  f->ucolend[r] = cstart + cnt;
  wc->work += 5.0 * cnt * rate;
  if (cnt == 0) f->ulastcol = std::max(f->ulastcol, f->upos[r]);

  // The spike's pattern raises the density estimates of the dual pricing.
  spxdualrec *dual = work->dualrec;
  if (dual != nullptr && dual->density != nullptr) {
    int32_t kept = 0;
    for (int32_t k = 0; k < sp.count; k++) {
      if (sp.idx[k] != r) sp.idx[kept++] = sp.idx[k];
    }
    luvec<T> pattern{kept, sp.idx, nullptr};
    lubumpdensity(m, &pattern, r, dual->density, dual->densityinc);
  }
  sp.count = 0;
  f->updcount++;
  return 0;
}

template int luupdate<double>(spxwork *, workctr *);
template int luupdate<long double>(spxwork *, workctr *);

}  // namespace zelvon
