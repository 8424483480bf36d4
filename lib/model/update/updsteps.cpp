// The change, matrix and capacity steps of the model update: right-hand sides, senses, the
// objective sense, objective coefficients and constant, the quadratic objective, types, bounds
// (also under a kept simplex basis), matrix coefficients, range columns and the growth of every
// per-column and per-row array.
#include "model/update/updsteps.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "lp/dual/spxmodel.h"
#include "lp/dual/spxwork.h"
#include "model/store/deactview.h"
#include "model/store/mdladd.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/arena.h"
#include "runtime/dfltab.h"
#include "runtime/memory.h"
#include "runtime/sort.h"

namespace zelvon {

namespace {

constexpr double NOTGIVEN = 1e101;  // start and hint entries without a value
constexpr double BIGBOUND = 1e20;   // caller bounds at or beyond this are infinite
constexpr double STOREDINF = 1e30;  // infinite bound in the stored form
constexpr uint64_t NAMECHUNK = 4096;

// The entries are not initialized. With n 0 the result may be null, so callers test for failure
// only together with a count above 0 where the count can be 0.
template <typename T>
T *allocn(ZLVenv *env, size_t n) {
  return static_cast<T *>(envmalloc(env, n * sizeof(T)));
}

// Reallocates *p to n entries, filling entries from..n-1 with fill. n 0 frees the array.
template <typename T>
int resize(ZLVenv *env, T **p, size_t from, size_t n, const T *fill) {
  if (n == 0) {
    envfree(env, *p);
    *p = nullptr;
    return 0;
  }
  // The result goes to a separate pointer so that *p still refers to the old array when the
  // reallocation fails.
  auto *grown = static_cast<T *>(envrealloc(env, *p, n * sizeof(T)));
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // An array that did not exist has no old entries to preserve, so the fill must cover it from 0.
  if (*p == nullptr) from = 0;
  if (fill != nullptr) {
    for (size_t i = from; i < n; ++i) grown[i] = *fill;
  }
  *p = grown;
  return 0;
}

// The same, only for an array that exists.
template <typename T>
int resizeif(ZLVenv *env, T **p, size_t from, size_t n, const T *fill) {
  // Optional arrays stay absent: a null pointer means that the data was never given, and growing
  // must not change that.
  return *p == nullptr ? 0 : resize(env, p, from, n, fill);
}

// The end of the last column, which can lie beyond numnzs when columns have gaps behind them. New
// entries are appended from here, so it relies on columns being stored in index order.
int64_t matrixend(const mdldata *d) {
  return d->numvars > 0 ? d->vbeg[d->numvars - 1] + d->vlen[d->numvars - 1] : 0;
}

// A free column gets both bits. Code below recognizes a column with only an infinite lower bound
// by the flag being exactly BND_LOINF.
uint8_t boundflag(double lb, double ub, double inf) {
  return static_cast<uint8_t>((lb <= -inf ? BND_LOINF : 0) | (ub >= inf ? BND_UPINF : 0));
}

// Together with flipbounds this replaces a column x by -x: objective and matrix entries here,
// bounds there. Doing one without the other would change the model.
void negatecolumn(mdldata *d, int32_t j) {
  d->obj[j] = -d->obj[j];
  for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) d->vval[p] = -d->vval[p];
}

// Exchanges and negates the stored bounds of a column.
void flipbounds(mdldata *d, int32_t j) {
  // A column with bounds -1e30 and 5 becomes one with -5 and 1e30, so its finite bound ends up as
  // the lower one. Applying it twice restores the column.
  const double lo = d->lb[j];
  d->lb[j] = -d->ub[j];
  d->ub[j] = -lo;
}

// Packs the columns to the front in column order.
void packcolumns(mdldata *d) {
  int64_t at = 0;
  for (int32_t j = 0; j < d->numvars; ++j) {
    const int64_t from = d->vbeg[j];
    const int32_t len = d->vlen[j];
    // Moves only when a gap has opened before this column; source and target may overlap.
    if (from != at && len > 0) {
      std::memmove(d->vind + at, d->vind + from, static_cast<size_t>(len) * sizeof(int32_t));
      std::memmove(d->vval + at, d->vval + from, static_cast<size_t>(len) * sizeof(double));
    }
    d->vbeg[j] = at;
    at += len;
  }
  d->vbeg[d->numvars] = at;
}

}  // namespace

// ---- Right-hand sides, senses, objective ----

void mdlupdrhs(ZLVmodel *model) {
  mdldata *d = model->data;
  const mdlpending *pend = model->pending;
  for (int32_t r = 0; r < d->numconstrs; ++r) {
    if ((pend->constrflags[r] & CCHG_RHS) == 0) continue;
    // Rows of sense '>' are stored negated, so x >= 4 is held as -x <= -4. The result is the same
    // whether this runs before or after mdlupdsense, because that step negates the stored value
    // when a row enters or leaves '>'.
    d->rhs[r] = d->sense[r] == '>' ? -pend->rhs[r] : pend->rhs[r];
  }
  model->updwork += d->numconstrs;
  mdldeactstale(d);
}

int mdlupdsense(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const mdlpending *pend = model->pending;
  const size_t m = static_cast<size_t>(d->numconstrs);
  auto *mark = static_cast<int32_t *>(envcalloc(env, m, sizeof(int32_t)));
  if (m > 0 && mark == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  bool flips = false;
  for (int32_t r = 0; r < d->numconstrs; ++r) {
    if ((pend->constrflags[r] & CCHG_SENSE) == 0) continue;
    const char now = pend->sense[r];
    // Only a change into or out of '>' alters the stored sign. Going from '<' to '=' changes the
    // sense alone.
    if ((d->sense[r] == '>') != (now == '>')) {
      mark[r] = 1;
      flips = true;
    }
    d->sense[r] = now;
  }
  model->updwork += d->numconstrs;
  // All marked rows are negated in one walk over the columns, since the matrix has no row access
  // here; without a flip the walk is skipped.
  if (flips) {
    for (int32_t j = 0; j < d->numvars; ++j) {
      for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) {
        if (mark[d->vind[p]] != 0) d->vval[p] = -d->vval[p];
      }
    }
    for (int32_t r = 0; r < d->numconstrs; ++r) {
      if (mark[r] != 0) d->rhs[r] = -d->rhs[r];
    }
    model->updwork += static_cast<double>(d->numnzs);
  }
  d->greaterrows = -1;
  for (int32_t r = 0; r < d->numconstrs; ++r) {
    if (d->sense[r] == '>') {
      d->greaterrows = 1;
      break;
    }
  }
  envfree(env, mark);
  mdldeactstale(d);
  return 0;
}

void mdlupdmodelsense(ZLVmodel *model) {
  mdldata *d = model->data;
  // The objective is stored multiplied by objsense. Reversing the sense therefore negates the
  // constant, the linear and the quadratic coefficients, so that each still stands for the same
  // caller value.
  d->objsense = -d->objsense;
  // The test keeps a zero constant from turning into -0.0.
  if (d->objcon != 0.0) d->objcon = -d->objcon;
  for (int32_t j = 0; j < d->numvars; ++j) d->obj[j] = -d->obj[j];
  for (int32_t k = 0; k < d->numqnzs; ++k) d->qval[k] = -d->qval[k];
  model->updwork += d->numvars + d->numqnzs;
}

int mdlupdobj(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const mdlpending *pend = model->pending;
  const double s = d->objsense;
  for (int32_t j = 0; j < d->numvars; ++j) {
    if ((pend->varflags[j] & VCHG_OBJ) != 0) d->obj[j] = pend->obj[j] * s;
  }
  model->updwork += d->numvars;
  if (d->numobj >= 1 && d->objn != nullptr) {
    double *dense = nullptr;
    int rc = dfltabopenrow(env, d->objn, 0, 1, &dense);
    if (rc != 0) return rc;
    // Row 0 of objn holds caller-side values, so the factor is applied again: with s -1 a
    // coefficient 3 is stored as -3 in obj and written here as 3. All columns are written, not
    // only the changed ones.
    for (int32_t j = 0; j < d->numvars; ++j) dense[j] = d->obj[j] * s;
    dfltabcloserow(d->objn, &dense);
    model->updwork += d->numvars;
  }
  return 0;
}

void mdlupdobjcon(ZLVmodel *model) {
  mdldata *d = model->data;
  const double c = model->pending->objcon;
  // pwlobjcon is added without the factor. A constant 5 with objsense -1 and pwlobjcon 2 gives -3.
  const double value = c * d->objsense + d->pwlobjcon;
  d->objcon = value;
  const int32_t which = model->env->par[P_ObjNumber].i;
  // objncon keeps the caller's value without sign change, while the working copies below take the
  // stored one.
  if (d->numobj >= 1 && d->objncon != nullptr && which < d->numobj) d->objncon[which] = c;
  if (model->lpwork != nullptr) model->lpwork->objcon = value;
  if (model->derived2 != nullptr) model->derived2->objcon = value;
}

void mdlupddelq(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  envfree(env, d->qrow);
  envfree(env, d->qcol);
  envfree(env, d->qval);
  // The pointers must be cleared, because mdlupdqterms may run later, frees these arrays itself
  // and reads numqnzs terms from them.
  d->qrow = d->qcol = nullptr;
  d->qval = nullptr;
  d->numqnzs = 0;
  d->qcap = 0;
  d->qobjstate = 0;
}

int mdlupdvtype(ZLVmodel *model) {
  mdldata *d = model->data;
  const mdlpending *pend = model->pending;
  if (d->vtype == nullptr) {
    // Allocated for the full column capacity, not only numvars, because later steps write the
    // types of added columns into it. With no capacity there are no columns either, and the loops
    // below do not run.
    if (d->colcap > 0) {
      d->vtype = allocn<char>(model->env, static_cast<size_t>(d->colcap));
      if (d->vtype == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    for (int32_t j = 0; j < d->numvars; ++j) d->vtype[j] = 'C';
  }
  for (int32_t j = 0; j < d->numvars; ++j) {
    if ((pend->varflags[j] & VCHG_VTYPE) != 0) d->vtype[j] = pend->vtype[j];
  }
  model->updwork += d->numvars;
  return 0;
}

// ---- Bounds ----

void mdlupdbounds(ZLVmodel *model) {
  mdldata *d = model->data;
  mdlpendbnds *b = model->pending->bounds;
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  const bool neg = d->negcols > 0;
  // Matrix entries are multiplied by the column factor, so bounds are divided by it. Infinite
  // values stay as they are, or they would no longer be recognized as infinite.
  auto stored = [&](int32_t j, double w) {
    return d->colscale != nullptr && std::fabs(w) < STOREDINF ? w / d->colscale[j] : w;
  };
  // With negcols set, a column whose only infinite bound is the lower one is held negated. It is
  // turned back first, changed in the caller's form, and negated again if it still qualifies. For
  // x <= 5, held as bounds -5 and infinity, a new upper bound 7 gives -7 and leaves the matrix
  // alone; a new lower bound 0 ends the negated form and negates the column.
  auto apply = [&](int32_t j, double w, bool lower) {
    const double v = stored(j, w);
    bool negchange = false;
    if (neg && d->bndflags[j] == BND_LOINF) {
      flipbounds(d, j);
      negchange = true;
    }
    if (lower) {
      d->bndflags[j] =
          static_cast<uint8_t>((d->bndflags[j] & BND_UPINF) | (w <= -inf ? BND_LOINF : 0));
      d->lb[j] = v;
    } else {
      d->bndflags[j] =
          static_cast<uint8_t>((d->bndflags[j] & BND_LOINF) | (w >= inf ? BND_UPINF : 0));
      d->ub[j] = v;
    }
    if (neg && d->bndflags[j] == BND_LOINF) {
      flipbounds(d, j);
      // Two flips cancel, so the column entries are negated only when the form before and after
      // the change differs.
      negchange = !negchange;
    }
    if (negchange) {
      d->negcols = 1;
      negatecolumn(d, j);
    }
  };
  // lolist names the changed columns, while lo is indexed by column. Each entry goes back to its
  // unchanged marker once applied, so the queue can be reused without clearing it over all
  // columns.
  for (int32_t k = 0; k < b->nlo; ++k) {
    const int32_t j = b->lolist[k];
    apply(j, b->lo[j], true);
    b->lo[j] = PEND_LOUNCHANGED;
  }
  for (int32_t k = 0; k < b->nup; ++k) {
    const int32_t j = b->uplist[k];
    apply(j, b->up[j], false);
    b->up[j] = PEND_UPUNCHANGED;
  }
  // The lists are walked a second time to carry the new values into the derived model and the
  // working bounds, which is why their counts are reset only at the end.
  if (model->derived2 != nullptr) {
    mdldata *d2 = model->derived2;
    spxwork *work = model->lpwork;
    for (int32_t k = 0; k < b->nlo; ++k) {
      const int32_t j = b->lolist[k];
      d2->lb[j] = d->lb[j];
      if (work != nullptr && work->lb != nullptr) work->lb[j] = d->lb[j];
    }
    for (int32_t k = 0; k < b->nup; ++k) {
      const int32_t j = b->uplist[k];
      d2->ub[j] = d->ub[j];
      if (work != nullptr && work->ub != nullptr) work->ub[j] = d->ub[j];
    }
  }
  model->updwork += b->nlo + b->nup;
  b->nlo = 0;
  b->nup = 0;
}

// Applies queued bounds while a simplex basis is kept. Where a nonbasic column sits on a changed
// bound its value moves with it, and the effect on each row is summed in rec->shift instead of
// being recomputed from the whole matrix.
int mdlupdbndbasis(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpendbnds *b = model->pending->bounds;
  spxwork *work = model->lpwork;
  mdlwarmstart *ws = model->warmstart;
  const int32_t m = d->numconstrs;
  // Used when memory runs out: the queue is emptied and its entries are set back to the unchanged
  // markers, so no bound is left half queued.
  auto emptylists = [&]() {
    for (int32_t k = 0; k < b->nlo; ++k) b->lo[b->lolist[k]] = PEND_LOUNCHANGED;
    for (int32_t k = 0; k < b->nup; ++k) b->up[b->uplist[k]] = PEND_UPUNCHANGED;
    b->nlo = 0;
    b->nup = 0;
  };
  mdldualnorms *rec = ws->keptnorms;
  // An existing record is reused when it covers at least m rows; abs is needed because normrows is
  // also stored negative, as below. Reused shifts keep accumulating.
  if (rec == nullptr || std::abs(ws->normrows) < m || (m > 0 && rec->shift == nullptr)) {
    mdlfreedualnorms(env, &ws->keptnorms);
    rec = static_cast<mdldualnorms *>(envcalloc(env, 1, sizeof(mdldualnorms)));
    if (rec != nullptr && m > 0) {
      // Both arrays must start at zero, since the shifts are added with += and a row without mark
      // has not been touched.
      rec->shiftmark = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(m), 4));
      rec->shift = static_cast<double *>(envcalloc(env, static_cast<size_t>(m), sizeof(double)));
      if (rec->shiftmark == nullptr || rec->shift == nullptr) mdlfreedualnorms(env, &rec);
    }
    if (rec == nullptr) {
      emptylists();
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    ws->keptnorms = rec;
    ws->normrows = -m;
  }
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  int32_t *vstat = work->vstat;
  auto resetrowcopy = [&]() { spxrowcopyreset(work->rowcopy); };
  // The three tests group the nonbasic statuses: -1 and -4 at the lower bound, -2 and -5 at the
  // upper, -3 and -6 free.
  auto isfree = [](int32_t st) { return st == -3 || st == -6; };
  auto atlower = [](int32_t st) { return st == -1 || st == -4; };
  auto atupper = [](int32_t st) { return st == -2 || st == -5; };

  // One caller-side change of column j: lower (or upper) bound F.
  auto change = [&](int32_t j, double F, bool lowerside) {
    // A negated column exchanges sides as well as sign: a caller's upper bound 5 becomes the
    // stored lower bound -5. From here on vstat, lb and ub are handled in the stored form, while
    // the flags stay in the caller's form.
    const bool negated = d->negcols > 0 && d->bndflags[j] == BND_LOINF;
    double v = negated ? -F : F;
    if (d->colscale != nullptr && std::fabs(F) < inf) v /= d->colscale[j];
    const bool storedlower = negated ? !lowerside : lowerside;
    const bool infinite = storedlower ? v <= -inf : v >= inf;
    double move = 0.0;
    int32_t &st = vstat[j];
    if (storedlower) {
      if (isfree(st) && !infinite) {
        st = -1;
        move = v;
        resetrowcopy();
      } else if (atlower(st)) {
        if (infinite) {
          // The column loses the bound it sat on: it stays where it is, as a free nonbasic.
          st = -3;
          resetrowcopy();
        } else {
          // The old stored bound is still in lb here; it is overwritten only after the distance
          // has been taken.
          move = v - d->lb[j];
        }
      }
      d->lb[j] = v;
    } else {
      if (atupper(st)) {
        if (infinite) {
          st = -3;
          resetrowcopy();
        } else {
          move = v - d->ub[j];
        }
      }
      d->ub[j] = v;
    }
    if (!negated) {
      // The flag from both caller-side bounds; a side still queued counts with its new value.
      bool loinf = (d->bndflags[j] & BND_LOINF) != 0;
      bool upinf = (d->bndflags[j] & BND_UPINF) != 0;
      if (lowerside) {
        loinf = F <= -inf;
        // Lower bounds are applied first, so a queued upper bound is still pending at this point.
        // In the upper pass no such look at lo is needed, because its entries have already been
        // applied and reset.
        if (b->up[j] != PEND_UPUNCHANGED) upinf = b->up[j] >= inf;
      } else {
        upinf = F >= inf;
      }
      d->bndflags[j] = static_cast<uint8_t>((loinf ? BND_LOINF : 0) | (upinf ? BND_UPINF : 0));
    }
    if ((st == -4 || st == -5 || st == -6) && d->ub[j] - d->lb[j] > work->boundrange) {
      resetrowcopy();
    }
    // Moves within the zero tolerance are ignored. Raising a lower bound from 1 to 3 for a column
    // sitting on it, with coefficient 4 in a row, adds 8 to the shift of that row and marks it.
    if (std::fabs(move) > zero) {
      for (int64_t p = d->vbeg[j]; p < d->vbeg[j] + d->vlen[j]; ++p) {
        rec->shift[d->vind[p]] += d->vval[p] * move;
        rec->shiftmark[d->vind[p]] = 1;
      }
    }
  };
  for (int32_t k = 0; k < b->nlo; ++k) {
    const int32_t j = b->lolist[k];
    const double F = b->lo[j];
    b->lo[j] = PEND_LOUNCHANGED;
    change(j, F, true);
  }
  for (int32_t k = 0; k < b->nup; ++k) {
    const int32_t j = b->uplist[k];
    const double F = b->up[j];
    b->up[j] = PEND_UPUNCHANGED;
    change(j, F, false);
  }
  model->updwork += b->nlo + b->nup;
  b->nlo = 0;
  b->nup = 0;
  rec->shiftword = -1;
  model->status = ZLV_LOADED;
  ws->normrows = m;
  return 0;
}

// ---- Matrix coefficients ----

int mdlcoefpositions(const mdldata *data, ZLVenv *env, const mdlpendcoefs *coefs, int64_t *pos) {
  // Sorts the changes by column with a counting sort, then spreads each touched column over rowpos
  // to look up its rows. With entries for rows 2 and 5 at positions 10 and 11, changes in rows 5
  // and 7 get 11 and -1.
  const int64_t count = coefs->count;
  const int32_t n = data->numvars;
  auto *start = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(n) + 1, 8));
  auto *order = allocn<int64_t>(env, static_cast<size_t>(count));
  auto *rowpos = allocn<int64_t>(env, static_cast<size_t>(data->numconstrs));
  if (start == nullptr || (count > 0 && order == nullptr) ||
      (data->numconstrs > 0 && rowpos == nullptr)) {
    envfree(env, start);
    envfree(env, order);
    envfree(env, rowpos);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int64_t k = 0; k < count; ++k) {
    // A negative row marks a change dropped by mdlupdcoefdedup. Its pos entry is never written, so
    // callers must test constr before they read pos.
    if (coefs->constr[k] >= 0) ++start[coefs->var[k] + 1];
  }
  for (int32_t j = 0; j < n; ++j) start[j + 1] += start[j];
  for (int64_t k = 0; k < count; ++k) {
    if (coefs->constr[k] >= 0) order[start[coefs->var[k]]++] = k;
  }
  // start[j] is now the end of column j's changes in order.
  int64_t first = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t last = start[j];
    if (last > first) {
      // Only rows named by a change are preset to -1, which avoids clearing rowpos for every
      // column. Other rows may hold leftovers from an earlier column, but those are not read.
      for (int64_t t = first; t < last; ++t) rowpos[coefs->constr[order[t]]] = -1;
      for (int64_t p = data->vbeg[j]; p < data->vbeg[j] + data->vlen[j]; ++p) {
        rowpos[data->vind[p]] = p;
      }
      for (int64_t t = first; t < last; ++t) pos[order[t]] = rowpos[coefs->constr[order[t]]];
    }
    first = last;
  }
  envfree(env, start);
  envfree(env, order);
  envfree(env, rowpos);
  return 0;
}

int mdlupdcoefdedup(ZLVenv *env, mdlpendcoefs *coefs) {
  const int64_t count = coefs->count;
  if (count < 2) return 0;
  auto *key = allocn<int64_t>(env, static_cast<size_t>(count));
  auto *at = allocn<int64_t>(env, static_cast<size_t>(count));
  if (key == nullptr || at == nullptr) {
    envfree(env, key);
    envfree(env, at);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int64_t k = 0; k < count; ++k) {
    // Row in the upper and column in the lower 32 bits, so equal keys mean the same coefficient.
    key[k] = static_cast<int64_t>(coefs->constr[k]) * 4294967296LL + coefs->var[k];
    at[k] = k;
  }
  sortlongascl(count, key, at);
  for (int64_t lo = 0; lo < count;) {
    int64_t hi = lo + 1;
    // The last change given wins. The highest original position is searched within the equal keys,
    // so the result does not depend on how the sort orders ties: changes 0 and 4 to one
    // coefficient leave 4 and mark 0 as dropped.
    int64_t latest = at[lo];
    while (hi < count && key[hi] == key[lo]) latest = std::max(latest, at[hi++]);
    for (int64_t t = lo; t < hi; ++t) {
      if (at[t] != latest) coefs->constr[at[t]] = -1;
    }
    lo = hi;
  }
  envfree(env, key);
  envfree(env, at);
  return 0;
}

// Makes room for everything this update will add, so mdlupdcoefs and mdlupdrangecols can write
// into the arrays without growing them. It must run before them.
int mdlupdcoefprep(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpending *pend = model->pending;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  int64_t inserts = 0;
  int64_t removals = 0;
  mdlpendcoefs *coefs = pend->coefs;
  if (coefs != nullptr && coefs->count > 0) {
    auto *pos = allocn<int64_t>(env, static_cast<size_t>(coefs->count));
    if (pos == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    int rc = mdlcoefpositions(d, env, coefs, pos);
    if (rc != 0) {
      envfree(env, pos);
      return rc;
    }
    int64_t kept = 0;
    for (int64_t k = 0; k < coefs->count; ++k) {
      if (coefs->constr[k] < 0) continue;
      const double v = coefs->val[k];
      // Setting an absent coefficient to zero changes nothing, so the change leaves the list.
      // Other values below the tolerance stay listed, but are not counted as inserts.
      if (pos[k] < 0 && v == 0.0) continue;
      if (pos[k] < 0 && std::fabs(v) >= zero) ++inserts;
      if (pos[k] >= 0 && std::fabs(v) < zero) ++removals;
      // Compacts the list in place, which also removes the dropped changes; the position array
      // does not follow, and mdlupdcoefs computes its own.
      coefs->var[kept] = coefs->var[k];
      coefs->constr[kept] = coefs->constr[k];
      coefs->val[kept] = v;
      ++kept;
    }
    coefs->count = kept;
    envfree(env, pos);
  }
  const mdlpendrows *rows = pend->rows;
  const mdlpendcols *cols = pend->cols;
  const int32_t addrows = rows != nullptr ? rows->count : 0;
  const int32_t ranges = rows != nullptr ? rows->nranges : 0;
  const int32_t addcols = cols != nullptr ? cols->count : 0;
  // Starts from the end of the storage rather than numnzs, since gaps occupy space too. With end
  // 100, 5 inserts and 2 removals 103 entries are needed before queued rows and columns. Each
  // range row adds one entry for its range column.
  int64_t need = matrixend(d) + inserts - removals;
  if (addcols > 0) need += cols->nnz;
  if (addrows > 0) need += rows->nnz + ranges;
  if (d->nnzcap < need) {
    const size_t cap = static_cast<size_t>(need) + 1024;
    auto *ind = static_cast<int32_t *>(envrealloc(env, d->vind, cap * sizeof(int32_t)));
    if (ind == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // Each pointer is stored as soon as its reallocation succeeds, because the old block is gone
    // by then. nnzcap follows only when both arrays have the new size.
    d->vind = ind;
    auto *val = static_cast<double *>(envrealloc(env, d->vval, cap * sizeof(double)));
    if (val == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    d->vval = val;
    d->nnzcap = static_cast<int64_t>(cap);
  }
  const int64_t needcols =
      static_cast<int64_t>(d->numvars) + d->numconstrs + addrows + addcols + ranges;
  const int64_t needrows = static_cast<int64_t>(d->numconstrs) + addrows;
  if (d->colcap < needcols) {
    // The 256 extra entries let small later additions go without another reallocation of all
    // per-column arrays.
    int rc = mdlgrowcols(model, static_cast<int32_t>(needcols + 256));
    if (rc != 0) return rc;
  }
  if (d->rowcap < needrows) {
    int rc = mdlgrowrows(model, static_cast<int32_t>(needrows + 256));
    if (rc != 0) return rc;
  }
  return 0;
}

// Overwrites and removes existing entries in place during a first pass and gathers the inserts at
// the front of the change list. Inserts then force a rebuild into new arrays, while removals alone
// only need packing.
int mdlupdcoefs(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpendcoefs *coefs = model->pending->coefs;
  if (coefs == nullptr || coefs->count == 0) return 0;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  const int64_t count = coefs->count;
  auto *pos = allocn<int64_t>(env, static_cast<size_t>(count));
  if (pos == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = mdlcoefpositions(d, env, coefs, pos);
  if (rc != 0) {
    envfree(env, pos);
    return rc;
  }
  // The stored form of a new value: '>' rows negated, scaled data scaled, negated columns
  // negated.
  auto storedvalue = [&](int32_t r, int32_t j, double v) {
    // The two sign changes cancel for a negated column in a '>' row.
    if (d->sense[r] == '>') v = -v;
    if (d->colscale != nullptr && d->rowscale != nullptr) v *= d->rowscale[r] * d->colscale[j];
    if (d->negcols > 0 && d->bndflags[j] == BND_LOINF) v = -v;
    return v;
  };
  // Everything that can fail is allocated before the matrix changes.
  int64_t inserts = 0;
  for (int64_t k = 0; k < count; ++k) {
    if (coefs->constr[k] >= 0 && pos[k] < 0 && std::fabs(coefs->val[k]) >= zero) ++inserts;
  }
  int32_t *extra = nullptr;
  int32_t *newind = nullptr;
  double *newval = nullptr;
  if (inserts > 0) {
    extra = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(d->numvars), 4));
    // Sized to nnzcap, not to the entries needed now, because these arrays replace vind and vval
    // and the stored capacity must remain true.
    newind = allocn<int32_t>(env, static_cast<size_t>(d->nnzcap));
    newval = allocn<double>(env, static_cast<size_t>(d->nnzcap));
    if (extra == nullptr || newind == nullptr || newval == nullptr) {
      envfree(env, extra);
      envfree(env, newind);
      envfree(env, newval);
      envfree(env, pos);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  int64_t kept = 0;
  int64_t removed = 0;
  for (int64_t k = 0; k < count; ++k) {
    const int32_t r = coefs->constr[k];
    if (r < 0) continue;
    const int32_t j = coefs->var[k];
    const double v = coefs->val[k];
    if (pos[k] < 0) {
      if (std::fabs(v) >= zero) {
        coefs->var[kept] = j;
        coefs->constr[kept] = r;
        coefs->val[kept] = v;
        ++kept;
        ++extra[j];
      }
      continue;
    }
    // Earlier removals in this column may have moved the entry down.
    const int64_t begin = d->vbeg[j];
    // Removals only move entries down, so the search starts at the noted position, capped at the
    // last entry, and walks down. In a column at 10 with 3 entries, removing the first moves the
    // last from 12 to 11, where the search then begins.
    int64_t p = std::min(pos[k], begin + d->vlen[j] - 1);
    while (p >= begin && d->vind[p] != r) --p;
    if (p < begin) continue;
    if (std::fabs(v) < zero) {
      const int64_t end = begin + d->vlen[j];
      // Closes the hole inside the column, so the free place lies behind its last entry until the
      // columns are packed or rebuilt.
      std::memmove(d->vind + p, d->vind + p + 1, static_cast<size_t>(end - p - 1) * 4);
      std::memmove(d->vval + p, d->vval + p + 1, static_cast<size_t>(end - p - 1) * 8);
      --d->vlen[j];
      ++removed;
    } else {
      d->vval[p] = storedvalue(r, j, v);
    }
  }
  if (kept > 0) {
    int64_t at = 0;
    for (int32_t j = 0; j < d->numvars; ++j) {
      const int32_t len = d->vlen[j];
      if (len > 0) {
        std::memcpy(newind + at, d->vind + d->vbeg[j], static_cast<size_t>(len) * 4);
        std::memcpy(newval + at, d->vval + d->vbeg[j], static_cast<size_t>(len) * 8);
      }
      // The old start has been used by the copy above and may be replaced now. The next column
      // begins extra[j] places further on, which leaves room for the inserts of column j.
      d->vbeg[j] = at;
      at += len + extra[j];
    }
    d->vbeg[d->numvars] = at;
    for (int64_t k = 0; k < kept; ++k) {
      const int32_t j = coefs->var[k];
      const int32_t r = coefs->constr[k];
      // Appends behind the entries so far; vlen serves as the fill position and ends as the final
      // length.
      const int64_t p = d->vbeg[j] + d->vlen[j]++;
      newind[p] = r;
      newval[p] = storedvalue(r, j, coefs->val[k]);
    }
    envfree(env, d->vind);
    envfree(env, d->vval);
    d->vind = newind;
    d->vval = newval;
  } else if (removed > 0) {
    packcolumns(d);
  } else {
    envfree(env, newind);
    envfree(env, newval);
  }
  d->numnzs += kept - removed;
  model->updwork += static_cast<double>(count);
  envfree(env, extra);
  envfree(env, pos);
  mdldeactstale(d);
  return 0;
}

// Merges the queued terms into the stored ones row by row, adding up equal positions, and builds
// new arrays so that an allocation failure leaves the stored terms as they were.
int mdlupdqterms(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const mdlpendcoefs *q = model->pending->qterms;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  const int64_t n = q->count;
  const int64_t m = d->numqnzs;
  const int32_t nv = d->numvars;
  const size_t total = static_cast<size_t>(n + m);
  auto *orow = allocn<int32_t>(env, total);
  auto *ocol = allocn<int32_t>(env, total);
  auto *oval = allocn<double>(env, total);
  auto *qstart = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(nv) + 1, 8));
  auto *sstart = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(nv) + 1, 8));
  auto *qorder = allocn<int64_t>(env, static_cast<size_t>(n));
  auto *sorder = allocn<int64_t>(env, static_cast<size_t>(m));
  auto *acc = static_cast<double *>(envcalloc(env, static_cast<size_t>(nv), sizeof(double)));
  auto *seen = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(nv), 4));
  auto *cols = allocn<int32_t>(env, static_cast<size_t>(nv));
  // Frees only the work arrays; orow, ocol and oval either become the stored terms or are freed
  // separately.
  auto release = [&]() {
    for (void *p :
         {static_cast<void *>(qstart), static_cast<void *>(sstart), static_cast<void *>(qorder),
          static_cast<void *>(sorder), static_cast<void *>(acc), static_cast<void *>(seen),
          static_cast<void *>(cols)}) {
      envfree(env, p);
    }
  };
  if ((total > 0 && (orow == nullptr || ocol == nullptr || oval == nullptr)) || qstart == nullptr ||
      sstart == nullptr || (n > 0 && qorder == nullptr) || (m > 0 && sorder == nullptr) ||
      (nv > 0 && (acc == nullptr || seen == nullptr || cols == nullptr))) {
    envfree(env, orow);
    envfree(env, ocol);
    envfree(env, oval);
    release();
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  model->updwork += static_cast<double>(m);
  // Stable counting sorts by row: the queued terms by their smaller index, the stored ones by
  // their row.
  for (int64_t k = 0; k < n; ++k) ++qstart[q->constr[k] + 1];
  for (int64_t k = 0; k < m; ++k) ++sstart[d->qrow[k] + 1];
  for (int32_t i = 0; i < nv; ++i) {
    qstart[i + 1] += qstart[i];
    sstart[i + 1] += sstart[i];
  }
  // Placing the terms advances each start to the end of its row, which is why the loop below uses
  // qstart[i] and sstart[i] as ends.
  for (int64_t k = 0; k < n; ++k) qorder[qstart[q->constr[k]]++] = k;
  for (int64_t k = 0; k < m; ++k) sorder[sstart[d->qrow[k]]++] = k;
  // Queued coefficients are stored doubled and in the stored sign of the objective: 3 becomes 6
  // with objsense 1 and -6 with objsense -1. Stored terms already have this form and are added
  // unchanged.
  const double factor = 2.0 * d->objsense;
  int64_t t = 0;
  int64_t qfirst = 0;
  int64_t sfirst = 0;
  for (int32_t i = 0; i < nv; ++i) {
    int32_t ncols = 0;
    // cols lists each column met in this row once, in order of appearance, so output and reset
    // touch just those columns instead of all nv.
    auto add = [&](int32_t c, double v) {
      if (seen[c] == 0) {
        seen[c] = 1;
        cols[ncols++] = c;
      }
      acc[c] += v;
    };
    for (int64_t s = sfirst; s < sstart[i]; ++s) add(d->qcol[sorder[s]], d->qval[sorder[s]]);
    for (int64_t s = qfirst; s < qstart[i]; ++s) {
      add(q->var[qorder[s]], factor * q->val[qorder[s]]);
    }
    sfirst = sstart[i];
    qfirst = qstart[i];
    for (int32_t c = 0; c < ncols; ++c) {
      const int32_t col = cols[c];
      // Terms that cancel are left out: a stored 6 and a queued -3 with objsense 1 sum to 0.
      if (std::fabs(acc[col]) > zero) {
        orow[t] = i;
        ocol[t] = col;
        oval[t] = acc[col];
        ++t;
      }
      acc[col] = 0.0;
      seen[col] = 0;
    }
  }
  release();
  envfree(env, d->qrow);
  envfree(env, d->qcol);
  envfree(env, d->qval);
  int32_t cap = static_cast<int32_t>(total);
  if (t == 0) {
    envfree(env, orow);
    envfree(env, ocol);
    envfree(env, oval);
    orow = ocol = nullptr;
    oval = nullptr;
    cap = 0;
  } else if (static_cast<size_t>(t) < total) {
    // Trimming only gives memory back; the untrimmed arrays serve as well when it fails.
    auto *r = static_cast<int32_t *>(envrealloc(env, orow, static_cast<size_t>(t) * 4));
    auto *c = static_cast<int32_t *>(envrealloc(env, ocol, static_cast<size_t>(t) * 4));
    auto *v = static_cast<double *>(envrealloc(env, oval, static_cast<size_t>(t) * 8));
    // Each successful result must be taken even if another one failed, since its old block may
    // have been released. The capacity shrinks only when all three were trimmed.
    if (r != nullptr) orow = r;
    if (c != nullptr) ocol = c;
    if (v != nullptr) oval = v;
    if (r != nullptr && c != nullptr && v != nullptr) cap = static_cast<int32_t>(t);
  }
  d->qrow = orow;
  d->qcol = ocol;
  d->qval = oval;
  d->numqnzs = static_cast<int32_t>(t);
  d->qcap = cap;
  d->qobjstate = 0;
  return 0;
}

// ---- Range columns ----

int mdlupdrangenames(ZLVmodel *model, char *const *rownames, int32_t k, const double *rangelo,
                     char ***outP) {
  *outP = nullptr;
  if (!mdlkeepsnames(model)) return 0;
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const int32_t a = d->numconstrs;
  // Unnamed rows are numbered by position, from the larger of the row count and nextrowname. Rows
  // without a range use up a number too: with counter 10, row r 2 gets RgR12.
  int64_t counter = std::max<int64_t>(a, d->nextrowname);
  uint64_t total = 0;
  int32_t nranges = 0;
  for (int32_t r = 0; r < k; ++r) {
    // A lower value at or below -1e100 marks a row without a range. It gets no column and its
    // entry in the returned array stays null.
    if (rangelo[r] <= -1e100) continue;
    ++nranges;
    const char *name = rownames != nullptr ? rownames[r] : nullptr;
    if (name != nullptr && name[0] != '\0') {
      // The 3 covers the prefix "Rg" and the terminator. For an unnamed row the measured part
      // includes its own R, so "RgR7" needs 2 + 3 = 5 bytes.
      total += std::strlen(name) + 3;
    } else {
      total += static_cast<uint64_t>(
                   std::snprintf(nullptr, 0, "R%lld", static_cast<long long>(counter + r))) +
               3;
    }
  }
  if (nranges == 0) return 0;
  auto **names = static_cast<char **>(envcalloc(env, static_cast<size_t>(k), sizeof(char *)));
  if (names == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (d->namestore == nullptr) {
    d->namestore = arenacreate(env, std::max<uint64_t>(NAMECHUNK, total));
    if (d->namestore == nullptr) {
      envfree(env, names);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  // All names share one block, so there is one allocation to fail. The strings belong to
  // namestore, while the pointer array goes to the caller.
  auto *piece = static_cast<char *>(arenaalloc(env, d->namestore, total));
  if (piece == nullptr) {
    envfree(env, names);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  uint64_t left = total;
  for (int32_t r = 0; r < k; ++r) {
    if (rangelo[r] <= -1e100) continue;
    const char *name = rownames != nullptr ? rownames[r] : nullptr;
    int len;
    if (name != nullptr && name[0] != '\0') {
      len = std::snprintf(piece, left, "Rg%s", name);
    } else {
      const long long number = counter + r;
      len = std::snprintf(piece, left, "RgR%lld", number);
      d->nextrowname = static_cast<int32_t>(number);
    }
    names[r] = piece;
    piece += len + 1;
    left -= static_cast<uint64_t>(len) + 1;
  }
  *outP = names;
  return 0;
}

void mdlupdrangecols(ZLVmodel *model, int32_t k, const double *rhs, const double *rangelo,
                     char **colnames) {
  mdldata *d = model->data;
  const double inf = model->env->par[P_ZELV_PAR_INFBOUND].d;
  // The k new rows are already part of numconstrs here, so a is the index of the first of them.
  const int32_t a = d->numconstrs - k;
  int32_t i = d->numvars;
  int32_t ranges = 0;
  for (int32_t r = 0; r < k; ++r) ranges += rangelo[r] > -1e100 ? 1 : 0;
  int32_t *basis = mdlhaswarmbasis(model) != 0 ? model->warmstart->basis : nullptr;
  // In the basis array the rows follow the columns, so row entries need the column count after all
  // range columns are added. With 4 columns and 2 ranges, row 3 is found at 9.
  const int32_t colsafter = i + ranges;
  int64_t e = matrixend(d);
  for (int32_t r = 0; r < k; ++r) {
    if (rangelo[r] <= -1e100) continue;
    double lb = 0.0;
    double ub;
    if (rhs[r] >= BIGBOUND && rangelo[r] <= -BIGBOUND) {
      lb = -STOREDINF;
      ub = STOREDINF;
    } else {
      // The range column has coefficient 1 in its row. For 2 <= x <= 7, with rhs 7 and rangelo 2,
      // it gets bounds 0 and 5, so x + s = 7 keeps x between 2 and 7. With both sides infinite the
      // column is free.
      ub = rhs[r] - rangelo[r];
      if (ub >= BIGBOUND) ub = STOREDINF;
    }
    d->lb[i] = lb;
    d->ub[i] = ub;
    d->obj[i] = 0.0;
    d->vind[e] = a + r;
    d->vval[e] = 1.0;
    d->vbeg[i] = e;
    d->vlen[i] = 1;
    ++e;
    if (basis != nullptr) {
      basis[i] = 0;
      basis[colsafter + a + r] = -1;
    }
    if (d->vtype != nullptr) d->vtype[i] = 'C';
    d->bndflags[i] = boundflag(lb, ub, inf);
    // colnames is indexed by row like the result of mdlupdrangenames, not by range column. Just
    // the pointer is stored, so the string must live as long as the model's names.
    if (d->varname != nullptr) d->varname[i] = colnames != nullptr ? colnames[r] : nullptr;
    ++i;
  }
  d->numvars = i;
  d->vbeg[i] = e;
  d->numnzs += ranges;
  mdldeactstale(d);
}

// ---- Capacities ----

int mdlgrowcols(ZLVmodel *model, int32_t n) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const size_t old = d->colcap > 0 ? static_cast<size_t>(d->colcap) : 0;
  const size_t c = n > 0 ? static_cast<size_t>(n) : 0;
  char *nullstr = nullptr;
  char *const *nulls = &nullstr;
  const uint8_t noflag = 0;
  const char ctype = 'C';
  const int32_t zero = 0;
  const int32_t minus1 = -1;
  const double notgiven = NOTGIVEN;
  const int64_t nostart = 0;
  int rc = 0;
  rc = rc != 0 ? rc : resizeif(env, &d->vtag, old, c, nulls);
  // The new entries of obj, lb and ub are left unset; whoever adds a column has to write them.
  rc = rc != 0 ? rc : resize<double>(env, &d->obj, old, c, nullptr);
  rc = rc != 0 ? rc : resize<double>(env, &d->lb, old, c, nullptr);
  rc = rc != 0 ? rc : resize<double>(env, &d->ub, old, c, nullptr);
  // vbeg has one entry more than there are columns, for the end of the last one.
  rc = rc != 0 ? rc : resize(env, &d->vbeg, old + 1, c + 1, &nostart);
  rc = rc != 0 ? rc : resize<int32_t>(env, &d->vlen, old, c, &zero);
  rc = rc != 0 ? rc : resize(env, &d->varname, old, c, nulls);
  if (rc == 0) {
    const bool fresh = d->vtype == nullptr;
    // A newly created type array is filled from 0, so that existing columns become continuous as
    // well.
    rc = resize(env, &d->vtype, fresh ? 0 : old, c, &ctype);
  }
  rc = rc != 0 ? rc : resize(env, &d->bndflags, old, c, &noflag);
  rc = rc != 0 ? rc : resizeif(env, &model->branchpriority, old, c, &zero);
  rc = rc != 0 ? rc : resizeif(env, &model->varhintpri, old, c, &zero);
  rc = rc != 0 ? rc : resizeif(env, &model->poolignore, old, c, &zero);
  rc = rc != 0 ? rc : resizeif(env, &model->varhintval, old, c, &notgiven);
  rc = rc != 0 ? rc : resizeif(env, &model->partition, old, c, &minus1);
  rc = rc != 0 ? rc : resizeif(env, &model->iislbforce, old, c, &minus1);
  rc = rc != 0 ? rc : resizeif(env, &model->iisubforce, old, c, &minus1);
  for (int32_t s = 0; rc == 0 && s < model->numstart; ++s) {
    rc = resizeif(env, &model->starts[s], old, c, &notgiven);
  }
  rc = rc != 0 ? rc : resizeif(env, &model->prevsol, old, c, &notgiven);
  rc = rc != 0 ? rc : resizeif(env, &d->ptcount, old, c, &zero);
  rc = rc != 0 ? rc : resizeif(env, &d->ptstart, old, c, &zero);
  rc = rc != 0 ? rc : resizeif(env, &d->segcount, old, c, &zero);
  rc = rc != 0 ? rc : resizeif(env, &d->segstart, old, c, &zero);
  rc = rc != 0 ? rc : resizeif(env, &d->segkind, old, c, &zero);
  if (rc == 0 && d->numobj > 0 && d->objn != nullptr) rc = dfltabsetncols(env, d->objn, n);
  if (rc == 0 && d->numscenarios > 0) {
    for (dfltab *t : {d->scenlb, d->scenub, d->scenobj}) {
      if (rc == 0 && t != nullptr) rc = dfltabsetncols(env, t, n);
    }
  }
  rc = rc != 0 ? rc : mdldeactviewresize(env, d, -1, n);
  if (rc != 0) return rc;
  d->colcap = n;
  return 0;
}

// The row counterpart of mdlgrowcols, with the same rule that rowcap is raised last. rhs and sense
// get no fill, so each added row must set both; names, tags and the other optional arrays grow
// only if present.
int mdlgrowrows(ZLVmodel *model, int32_t n) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const size_t old = d->rowcap > 0 ? static_cast<size_t>(d->rowcap) : 0;
  const size_t r = n > 0 ? static_cast<size_t>(n) : 0;
  char *nullstr = nullptr;
  char *const *nulls = &nullstr;
  const int32_t zero = 0;
  const int32_t minus1 = -1;
  int rc = 0;
  rc = rc != 0 ? rc : resizeif(env, &d->ctag, old, r, nulls);
  rc = rc != 0 ? rc : resizeif(env, &d->constrname, old, r, nulls);
  rc = rc != 0 ? rc : resizeif(env, &model->lazy, old, r, &zero);
  rc = rc != 0 ? rc : resize<double>(env, &d->rhs, old, r, nullptr);
  rc = rc != 0 ? rc : resize<char>(env, &d->sense, old, r, nullptr);
  if (rc == 0 && d->numscenarios > 0 && d->scenrhs != nullptr) {
    rc = dfltabsetncols(env, d->scenrhs, n);
  }
  rc = rc != 0 ? rc : resizeif(env, &model->iisconstrforce, old, r, &minus1);
  rc = rc != 0 ? rc : mdldeactviewresize(env, d, n, -1);
  if (rc != 0) return rc;
  d->rowcap = n;
  return 0;
}

}  // namespace zelvon
