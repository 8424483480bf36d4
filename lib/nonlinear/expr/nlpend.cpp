// Queued changes of the nonlinear store and their application at model update.
#include "nonlinear/expr/nlpend.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "model/store/mdladd.h"
#include "model/store/mdlchecks.h"
#include "model/update/pending.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Changes to the nonlinear objective and constraints gather in one nlpending record on the model's
// pending-change record and move into the nlstore when the model is updated. Callers reach the
// record through nlpendgetmodel, or through nlpendconflags when they change stored constraints.
// nlpendapply then handles the objective, the flagged changes and the additions in that order,
// because the flags address stored constraints by their old positions. Expressions move by pointer
// and the source is nulled, so nlpendclear cannot free what the store now owns. The node and
// constraint totals in mdldata are adjusted along the way, and a store left without nodes is
// freed.
template <typename T>
T *allocarray(ZLVenv *env, size_t n, bool zero) {
  // At least one entry is requested, so a count of 0 still yields an array. nlpendconflags needs
  // this: with no stored constraints it must tell an existing flag array from a missing one by the
  // null test.
  const size_t count = std::max<size_t>(n, 1);
  void *p = zero ? envcalloc(env, count, sizeof(T)) : envmalloc(env, count * sizeof(T));
  return static_cast<T *>(p);
}

// Resizes *arrayP to n entries (at least one), zeroing entries from oldn on when zero is set.
template <typename T>
int resizearray(ZLVenv *env, T **arrayP, size_t oldn, size_t n, bool zero) {
  const size_t count = std::max<size_t>(n, 1);
  auto *p = static_cast<T *>(envrealloc(env, *arrayP, count * sizeof(T)));
  // On failure *arrayP is left as it was and the caller keeps its array.
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Only the new tail is cleared: growing from 128 to 256 entries zeroes entries 128 to 255.
  if (zero && n > oldn) std::memset(static_cast<void *>(p + oldn), 0, (n - oldn) * sizeof(T));
  *arrayP = p;
  return 0;
}

// Nulls the caller's own pointer through the reference, since a null array stands for one not made
// yet; nlpendgetmodel rebuilds a record whose exprs is null.
template <typename T>
void release(ZLVenv *env, T *&array) {
  envfree(env, array);
  array = nullptr;
}

// Tells the short name and tag paths whether the record still holds work; a single bit left on one
// constraint keeps it.
bool anyflags(const nlpending *pend) {
  if (pend->flags == nullptr) return false;
  for (int32_t j = 0; j < pend->nflags; ++j) {
    if (pend->flags[j] != 0) return true;
  }
  return false;
}

// A missing expression counts as 0 nodes, so the totals can be adjusted without a null test at
// each place.
int64_t exprnodes(const nlexpr *e) { return e != nullptr && e->nnodes > 0 ? e->nnodes : 0; }

// The objective step of the update.
void applyobjective(ZLVenv *env, nlpending *pend, nlstore *s, mdldata *d) {
  // The stored term goes when its deletion is queued or a new one takes its place. Its nodes leave
  // the total before the free, while the length can still be read: replacing 7 nodes by 4 takes a
  // total of 20 to 13 and then to 17.
  if (pend->objdeleted != 0 || (pend->objective != nullptr && s->objective != nullptr)) {
    d->numnlnodes -= exprnodes(s->objective);
    nlexprfree(env, &s->objective);
  }
  if (pend->objective != nullptr) {
    s->objective = pend->objective;
    // The store owns the expression from here on; without the null, the free at the end of
    // nlpendapply would destroy it.
    pend->objective = nullptr;
    d->numnlnodes += exprnodes(s->objective);
  }
}

// Deletions and changes of stored constraints, compacting the store's arrays in place.
int applychanges(ZLVenv *env, nlpending *pend, nlstore *s, ZLVmodel *model) {
  mdldata *d = model->data;
  // j indexes both the flag array and the store, so the loops stop at the shorter of the two.
  const int32_t nf = std::min(pend->nflags, s->count);
  if (model->iisnlconstrforce == nullptr && pend->iisforce != nullptr && s->count > 0) {
    model->iisnlconstrforce = allocarray<int32_t>(env, static_cast<size_t>(s->count), false);
    if (model->iisnlconstrforce == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    // Constraints without a queued value read -1.
    std::fill_n(model->iisnlconstrforce, s->count, -1);
  }
  // Arrays that a first changed name or tag brings into being.
  for (int32_t j = 0; j < nf; ++j) {
    // A name or tag queued for a constraint that is also deleted creates no array. Making both
    // arrays before the compaction starts means no allocation can fail halfway through the moves.
    if ((pend->flags[j] & NLCHG_DELETE) != 0) continue;
    if ((pend->flags[j] & NLCHG_NAME) != 0 && s->names == nullptr) {
      s->names = allocarray<char *>(env, static_cast<size_t>(s->count), true);
      if (s->names == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    if ((pend->flags[j] & NLCHG_TAG) != 0 && s->tags == nullptr) {
      s->tags = allocarray<char *>(env, static_cast<size_t>(s->count), true);
      if (s->tags == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  // j reads old positions and i writes new ones; i never passes j, so no unread entry is
  // overwritten. With 4 constraints and a deletion at 1, entry 0 stays, 2 moves to 1, 3 moves to
  // 2, and the count becomes 3.
  int32_t i = 0;
  for (int32_t j = 0; j < nf; ++j) {
    const int32_t bits = pend->flags[j];
    pend->flags[j] = 0;
    if ((bits & NLCHG_DELETE) != 0) {
      // The node count has to be taken before the expression is freed.
      d->numnlnodes -= exprnodes(s->exprs[j]);
      --d->numnlconstrs;
      nlexprfree(env, &s->exprs[j]);
      if (s->names != nullptr) ++model->delnames;
      if (s->tags != nullptr && s->tags[j] != nullptr) ++model->deltags;
      continue;
    }
    s->exprs[i] = s->exprs[j];
    // Nulled only after a real move; when i equals j this would wipe the entry just kept.
    if (i != j) s->exprs[j] = nullptr;
    // Queued values are looked up by the old index j but stored at the new index i.
    s->rhs[i] = (bits & NLCHG_RHS) != 0 ? pend->newrhs[j] : s->rhs[j];
    s->senses[i] = (bits & NLCHG_SENSE) != 0 ? pend->newsenses[j] : s->senses[j];
    if (s->names != nullptr) {
      if ((bits & NLCHG_NAME) != 0) {
        // The queued pointer is taken as it is, so a null one leaves the constraint without a
        // name.
        s->names[i] = pend->newnames[j];
        pend->newnames[j] = nullptr;
      } else {
        s->names[i] = s->names[j];
      }
    }
    if (s->tags != nullptr) {
      if ((bits & NLCHG_TAG) != 0) {
        s->tags[i] = pend->newtags[j];
        pend->newtags[j] = nullptr;
      } else {
        s->tags[i] = s->tags[j];
      }
    }
    if ((bits & NLCHG_IISFORCE) != 0 && model->iisnlconstrforce != nullptr) {
      model->iisnlconstrforce[i] = pend->iisforce[j];
    }
    ++i;
  }
  model->updwork += pend->nflags;
  // Constraints the flag array does not cover move down unchanged.
  for (int32_t j = nf; j < s->count; ++j, ++i) {
    s->exprs[i] = s->exprs[j];
    if (i != j) s->exprs[j] = nullptr;
    s->rhs[i] = s->rhs[j];
    s->senses[i] = s->senses[j];
    if (s->names != nullptr) s->names[i] = s->names[j];
    if (s->tags != nullptr) s->tags[i] = s->tags[j];
  }
  // The unchanged values in this array are not moved along with their constraints, so after a
  // deletion the positions no longer match and the whole array is dropped, including values stored
  // in the loop above. Without a deletion i equals the count and the array stays.
  if (i < s->count) release(env, model->iisnlconstrforce);
  s->count = i;
  return 0;
}

// Appends the queued constraints to the store.
int applyadditions(ZLVenv *env, nlpending *pend, nlstore *s, ZLVmodel *model) {
  mdldata *d = model->data;
  const int32_t old = s->count;
  const int32_t q = pend->count;
  const size_t total = static_cast<size_t>(old) + static_cast<size_t>(q);
  bool named = s->names != nullptr;
  // One named constraint in the queue is enough to give the store a name array.
  for (int32_t k = 0; k < q && !named; ++k) named = pend->names[k] != nullptr;
  // All arrays grow before the first constraint moves, and the count rises only at the end. A
  // failure in between leaves the stored constraints and the queue as they were, with some arrays
  // merely longer.
  int rc = resizearray(env, &s->exprs, static_cast<size_t>(old), total, true);
  if (rc == 0) rc = resizearray(env, &s->senses, static_cast<size_t>(old), total, false);
  if (rc == 0) rc = resizearray(env, &s->rhs, static_cast<size_t>(old), total, false);
  // Zeroing from old on gives the new entries a null name; when the array did not exist before,
  // the older entries need the same.
  if (rc == 0 && named) rc = resizearray(env, &s->names, static_cast<size_t>(old), total, true);
  if (rc == 0 && s->tags != nullptr) {
    rc = resizearray(env, &s->tags, static_cast<size_t>(old), total, true);
  }
  if (rc == 0 && model->iisnlconstrforce != nullptr) {
    rc = resizearray(env, &model->iisnlconstrforce, static_cast<size_t>(old), total, false);
    if (rc == 0) std::fill(model->iisnlconstrforce + old, model->iisnlconstrforce + total, -1);
  }
  if (rc != 0) return rc;
  for (int32_t k = 0; k < q; ++k) {
    const int32_t at = old + k;
    s->exprs[at] = pend->exprs[k];
    pend->exprs[k] = nullptr;
    s->senses[at] = pend->senses[k];
    s->rhs[at] = pend->rhs[k];
    if (s->names != nullptr) s->names[at] = pend->names[k];
    d->numnlnodes += exprnodes(s->exprs[at]);
  }
  d->numnlconstrs += q;
  s->count = old + q;
  // With the count at 0, applying or clearing the record again does not visit these entries.
  pend->count = 0;
  return 0;
}

}  // namespace

int nlpendnew(ZLVenv *env, const nlstore *store, nlpending **slot) {
  nlpendfree(env, slot);
  auto *p = static_cast<nlpending *>(envcalloc(env, 1, sizeof(nlpending)));
  if (p == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // New constraints are numbered after the stored ones: with 5 stored, the first queued one gets
  // index 5.
  p->firstnew = store != nullptr ? store->count : 0;
  p->cap = NLPEND_INITCAP;
  p->exprs = allocarray<nlexpr *>(env, NLPEND_INITCAP, true);
  p->senses = allocarray<char>(env, NLPEND_INITCAP, false);
  p->rhs = allocarray<double>(env, NLPEND_INITCAP, false);
  p->names = allocarray<char *>(env, NLPEND_INITCAP, true);
  // The four allocations are tested together. The zeroed record has a count of 0, so freeing it
  // after a partial failure visits no expression.
  if (p->exprs == nullptr || p->senses == nullptr || p->rhs == nullptr || p->names == nullptr) {
    nlpendfree(env, &p);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *slot = p;
  return 0;
}

void nlpendclear(ZLVenv *env, nlpending *pend) {
  if (pend == nullptr) return;
  if (pend->exprs != nullptr) {
    for (int32_t k = 0; k < pend->count; ++k) nlexprfree(env, &pend->exprs[k]);
  }
  nlexprfree(env, &pend->objective);
  release(env, pend->exprs);
  release(env, pend->senses);
  release(env, pend->rhs);
  // Only the pointer array goes; the name strings live in the arena and are not freed one by one.
  release(env, pend->names);
  release(env, pend->iisforce);
  release(env, pend->flags);
  release(env, pend->newsenses);
  release(env, pend->newrhs);
  release(env, pend->newnames);
  release(env, pend->newtags);
  pend->cap = 0;
  pend->count = 0;
  pend->objdeleted = 0;
  pend->nflags = 0;
}

void nlpendfree(ZLVenv *env, nlpending **slot) {
  if (slot == nullptr || *slot == nullptr) return;
  nlpendclear(env, *slot);
  envfree(env, *slot);
  *slot = nullptr;
}

int nlpendgetmodel(ZLVmodel *model, nlpending **out) {
  if (out != nullptr) *out = nullptr;
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  mdlpending *pend = model->pending;
  // A record that nlpendclear emptied still exists but has no buffers. nlpendnew frees that shell
  // and starts over with a fresh first index.
  if (pend->nl == nullptr || pend->nl->exprs == nullptr) {
    rc = nlpendnew(model->env, model->data->nl, &pend->nl);
    if (rc != 0) return rc;
  }
  if (out != nullptr) *out = pend->nl;
  return 0;
}

int nlpendconflags(ZLVmodel *model, nlpending **out) {
  if (out != nullptr) *out = nullptr;
  nlpending *p = nullptr;
  int rc = nlpendgetmodel(model, &p);
  if (rc != 0) return rc;
  if (p->flags == nullptr) {
    // The length is fixed at the first change. Constraints queued for addition lie outside it and
    // cannot be addressed through the flags.
    const int32_t n = model->data->numnlconstrs;
    p->flags = allocarray<int32_t>(model->env, static_cast<size_t>(n), true);
    if (p->flags == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    p->nflags = n;
  }
  if (out != nullptr) *out = p;
  return 0;
}

int nlpendaddcon(ZLVenv *env, nlpending *pend, int32_t ncols, int32_t nnodes, const int32_t *opcode,
                 const double *data, const int32_t *parent, double rhs, char sense, char *name) {
  // firstnew counts stored and queued constraints together, so the limit applies to their sum and
  // not to the queue alone.
  if (pend->firstnew > NLSTORE_MAXCONSTRS - 1) {
    logmsg(env, "Number of nonlinear constraints exceeds two billion\n");
    return ZLV_ERROR_EXCEED_2B_NONZEROS;
  }
  if (pend->count == pend->cap) {
    // Doubling in double arithmetic avoids integer overflow: 128 becomes 256, 1.5e9 is cut to 2e9,
    // and at 2e9 no growth is left, which is reported as out of memory.
    const double grown = std::min(2e9, 2.0 * pend->cap);
    if (!(grown > pend->cap)) return ZLV_ERROR_OUT_OF_MEMORY;
    const auto cap = static_cast<size_t>(grown);
    const auto old = static_cast<size_t>(pend->cap);
    int rc = resizearray(env, &pend->exprs, old, cap, true);
    if (rc == 0) rc = resizearray(env, &pend->senses, old, cap, false);
    if (rc == 0) rc = resizearray(env, &pend->rhs, old, cap, false);
    if (rc == 0) rc = resizearray(env, &pend->names, old, cap, true);
    if (rc != 0) return rc;
    // The capacity changes only after all four arrays have grown. If one fails, the others are
    // longer than recorded, and the next attempt resizes them again.
    pend->cap = static_cast<int32_t>(cap);
  }
  // A NaN right-hand side is no value at all: refuse it as the linear constraints do.
  if (int rc = mdlchknanval(env, rhs); rc != 0) return rc;
  int rc = nlexprcheck(env, ncols, nnodes, opcode, data, parent, "nonlinear constraint");
  if (rc != 0) return rc;
  // The copy goes into the slot just past the queue, and the count rises only after it succeeds,
  // so a failed call adds nothing.
  rc = nlexprnew(env, &pend->exprs[pend->count], nnodes, opcode, data, parent);
  if (rc != 0) return rc;
  pend->senses[pend->count] = sense;
  // A right-hand side of 1e120 is stored as 1e100. A NaN would pass through the clamp unchanged,
  // which is why it is tested earlier.
  pend->rhs[pend->count] = std::clamp(rhs, -NLSTORE_INFRHS, NLSTORE_INFRHS);
  pend->names[pend->count] = name;
  ++pend->count;
  ++pend->firstnew;
  return 0;
}

int32_t nlpendnewcount(const nlpending *pend) { return pend != nullptr ? pend->count : 0; }

int nldelconstrs(ZLVmodel *model, int num, const int *indices) {
  int rc = num > 0 && indices == nullptr ? ZLV_ERROR_NULL_ARGUMENT : 0;
  nlpending *p = nullptr;
  if (rc == 0) rc = nlpendconflags(model, &p);
  if (rc == 0) {
    if (num == -1) {
      // Setting the bit with OR keeps other changes queued for the constraint and makes repeated
      // indices harmless.
      for (int32_t j = 0; j < p->nflags; ++j) p->flags[j] |= NLCHG_DELETE;
    } else {
      for (int k = 0; k < num; ++k) {
        const int j = indices[k];
        if (j < 0 || j >= p->nflags) {
          rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
          break;
        }
        p->flags[j] |= NLCHG_DELETE;
      }
    }
  }
  if (rc != 0) {
    // Indices before the bad one are already flagged by now, so the queue is discarded rather than
    // left half marked. The local record pointer must not be used after this.
    setmodelerror(model, rc, 0, "Problem deleting nonlinear constraint");
    mdldiscardqueue(model, rc);
  }
  return rc;
}

int nlpendsetobj(ZLVenv *env, nlpending *pend, int32_t ncols, int32_t nnodes, const int32_t *opcode,
                 const double *data, const int32_t *parent) {
  if (nnodes <= 0) {
    // A queued objective is dropped as well, since the latest call decides.
    nlexprfree(env, &pend->objective);
    pend->objdeleted = 1;
    return 0;
  }
  int rc = nlexprcheck(env, ncols, nnodes, opcode, data, parent, "nonlinear objective");
  if (rc != 0) return rc;
  nlexpr *e = nullptr;
  rc = nlexprnew(env, &e, nnodes, opcode, data, parent);
  if (rc != 0) return rc;
  // The earlier queued objective is given up only once the new one has been checked and copied, so
  // a failing call leaves it in place.
  nlexprfree(env, &pend->objective);
  pend->objective = e;
  pend->objdeleted = 0;
  return 0;
}

void nlpendinstall(ZLVenv *env, nlpending **slot, ZLVmodel *model) {
  nlpendfree(env, &model->pending->nl);
  model->pending->nl = *slot;
  *slot = nullptr;
}

void nlpendsummary(const nlpending *pend, int *structural, int *names, int *tags) {
  *structural = 0;
  *names = 0;
  *tags = 0;
  if (pend == nullptr) return;
  if (pend->count > 0 || pend->objective != nullptr || pend->objdeleted != 0) *structural = 1;
  if (pend->flags == nullptr) return;
  for (int32_t j = 0; j < pend->nflags; ++j) {
    const int32_t bits = pend->flags[j];
    if ((bits & NLCHG_STRUCTURAL) != 0) *structural = 1;
    if ((bits & NLCHG_NAME) != 0) *names = 1;
    if ((bits & NLCHG_TAG) != 0) *tags = 1;
  }
}

int nlpendapply(ZLVenv *env, nlpending *pend, ZLVmodel *model) {
  if (pend == nullptr) return 0;
  mdldata *d = model->data;
  if (d->nl == nullptr) {
    // A store is created only if there is something to put into it.
    if (pend->objective == nullptr && pend->count == 0) {
      // Nothing can be stored; changes of stored constraints address none.
      pend->objdeleted = 0;
      return 0;
    }
    if (int rc = nlstorenew(env, &d->nl); rc != 0) return rc;
  }
  nlstore *s = d->nl;
  applyobjective(env, pend, s, d);
  if (pend->flags != nullptr) {
    if (int rc = applychanges(env, pend, s, model); rc != 0) return rc;
  }
  if (pend->count > 0) {
    if (int rc = applyadditions(env, pend, s, model); rc != 0) return rc;
  }
  pend->objdeleted = 0;
  nlexprfree(env, &pend->objective);
  // Names and positions may have changed, so the lookup index built from them is dropped.
  nametabfree(env, &s->nameindex);
  // The whole nonlinear objective counts as one term, however many nodes it has.
  d->numnlobjterms = nlexprlen(s->objective) >= 1 ? 1 : 0;
  // When the last expression has gone, the store goes too, and d->nl is null again.
  if (d->numnlnodes <= 0) {
    d->numnlnodes = 0;
    nlstorefree(env, &d->nl);
  }
  return 0;
}

int nlpendapplynames(ZLVenv *env, nlpending *pend, mdldata *data) {
  nlstore *s = data->nl;
  if (pend == nullptr || pend->flags == nullptr || s == nullptr) return 0;
  const int32_t nf = std::min(pend->nflags, s->count);
  for (int32_t j = 0; j < nf; ++j) {
    if ((pend->flags[j] & NLCHG_NAME) == 0) continue;
    if (s->names == nullptr) {
      s->names = allocarray<char *>(env, static_cast<size_t>(s->count), true);
      if (s->names == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    s->names[j] = pend->newnames[j];
    pend->newnames[j] = nullptr;
    // Only the name bit is cleared, so a tag change on the same constraint still waits for
    // nlpendapplytags.
    pend->flags[j] &= ~NLCHG_NAME;
  }
  // Clearing also drops queued constraints and the queued objective, so this path is only for
  // records in which nlpendsummary finds no structural change.
  if (!anyflags(pend)) nlpendclear(env, pend);
  nametabfree(env, &s->nameindex);
  return 0;
}

int nlpendapplytags(ZLVenv *env, nlpending *pend, ZLVmodel *model) {
  nlstore *s = model->data->nl;
  if (pend == nullptr || pend->flags == nullptr || s == nullptr) return 0;
  const int32_t nf = std::min(pend->nflags, s->count);
  for (int32_t j = 0; j < nf; ++j) {
    if ((pend->flags[j] & NLCHG_TAG) == 0) continue;
    if (s->tags == nullptr) {
      s->tags = allocarray<char *>(env, static_cast<size_t>(s->count), true);
      if (s->tags == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    s->tags[j] = pend->newtags[j];
    pend->newtags[j] = nullptr;
    pend->flags[j] &= ~NLCHG_TAG;
  }
  // The name and tag paths can run in either order; the one that removes the last bit clears the
  // record.
  if (!anyflags(pend)) nlpendclear(env, pend);
  return 0;
}

int nlremapvars(ZLVmodel *model, const int32_t *map) {
  mdldata *d = model->data;
  nlstore *s = d->nl;
  if (d->numnlnodes <= 0 || s == nullptr) return 0;
  int invalid = 0;
  if (nlexprlen(s->objective) >= 1) {
    nlexprremap(s->objective, map, &invalid);
    if (invalid != 0) {
      setmodelerror(model, ZLV_ERROR_MODEL_MODIFICATION, 0,
                    "Nonlinear objective became invalid after removal of variable");
      return ZLV_ERROR_MODEL_MODIFICATION;
    }
  }
  for (int32_t i = 0; i < s->count; ++i) {
    // The pass stops at the first constraint that cannot be renumbered and reports it by name, or
    // by index when it has none.
    nlexprremap(s->exprs[i], map, &invalid);
    if (invalid == 0) continue;
    const char *name = s->names != nullptr ? s->names[i] : nullptr;
    if (name != nullptr) {
      setmodelerror(model, ZLV_ERROR_MODEL_MODIFICATION, 0,
                    "Nonlinear constraint %s became invalid after removal of variable", name);
    } else {
      setmodelerror(model, ZLV_ERROR_MODEL_MODIFICATION, 0,
                    "Nonlinear constraint %d became invalid after removal of variable", i);
    }
    return ZLV_ERROR_MODEL_MODIFICATION;
  }
  return 0;
}

}  // namespace zelvon
