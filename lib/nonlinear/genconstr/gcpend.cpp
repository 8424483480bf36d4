// The general-constraint block of the pending-change record and its application at update.
#include "nonlinear/genconstr/gcpend.h"

#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "model/stats/statgc.h"
#include "model/store/mdladd.h"
#include "model/update/pending.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/genconstr/gcadd.h"
#include "nonlinear/genconstr/gcattr.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Gathers edits to a model's general constraints and carries them out together. The setters go
// through flaggedblock, mark bits per applied constraint and park the new values in parallel
// arrays, leaving the store in model->data untouched. New entries wait in a separate owned list,
// so the indices given to setters refer to applied constraints and cannot reach a queued one.
// gcpendapply compacts the store, installs the values and appends the additions; gcpendapplynames
// handles names alone. gcpendclear empties the block, which can then be filled again.
constexpr int32_t GC_FIRSTCAP = 128;

// The model's block, created on first use; nullptr when out of memory.
gcpending *pendblock(ZLVmodel *model) {
  mdlpending *pend = model->pending;
  if (pend->genconstrs == nullptr) {
    pend->genconstrs = static_cast<gcpending *>(envcalloc(model->env, 1, sizeof(gcpending)));
  }
  return pend->genconstrs;
}

template <typename T>
int usearray(ZLVenv *env, T **array, int32_t count) {
  // An existing array is kept, so values staged by earlier calls survive. A count of 0 succeeds
  // with the pointer still null, which callers must allow for.
  if (*array != nullptr || count <= 0) return 0;
  *array = static_cast<T *>(envcalloc(env, static_cast<size_t>(count), sizeof(T)));
  return *array == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

// The block with its flag array covering the applied constraints; 10001 when out of memory.
int flaggedblock(ZLVmodel *model, gcpending **out) {
  // The pending record has to exist first, because pendblock dereferences model->pending without a
  // test.
  if (int rc = mdlpendget(model); rc != 0) return rc;
  gcpending *g = pendblock(model);
  if (g == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int32_t count = model->data->numgenconstrs;
  // The array is sized once, to the applied count at that moment. With no applied constraints
  // flags stays null and nflags 0; forselected then rejects an index before the callback could
  // touch the arrays.
  if (g->flags == nullptr && count > 0) {
    if (usearray(model->env, &g->flags, count) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    g->nflags = count;
  }
  *out = g;
  return 0;
}

// Calls fn(i, k) for the k-th selected applied constraint i; 10006 at an index outside the
// applied range. The selection is the list when given, else count constraints from first (a
// negative count: all of them).
template <typename Fn>
int forselected(const ZLVmodel *model, int first, int count, const int *indices, Fn fn) {
  const int32_t n = model->data->numgenconstrs;
  // A negative count overrides both first and the list.
  if (count < 0) {
    first = 0;
    count = n;
    indices = nullptr;
  }
  for (int k = 0; k < count; ++k) {
    // i addresses the constraint and k the caller's value array. With first 2 and count 3 and no
    // list, fn sees (2,0), (3,1), (4,2).
    const int i = indices != nullptr ? indices[k] : first + k;
    if (i < 0 || i >= n) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    // The walk ends at the first failure, and what fn did for earlier positions is not undone
    // here.
    if (int rc = fn(i, k); rc != 0) return rc;
  }
  return 0;
}

// Installs the staged name of applied entry e.
void installname(ZLVenv *env, gcentry *e, char **staged) {
  // e->name, when set, is an alias of savedname, so whether it was set is noted before the old
  // string is freed, and the alias is then pointed at the new one. The staged slot is emptied
  // because the entry now owns the string.
  const bool on = e->name != nullptr;
  envfree(env, e->savedname);
  e->savedname = *staged;
  *staged = nullptr;
  if (on) e->name = e->savedname;
}

// The derived counters of the model data for entry e: +1 when it enters, -1 when it leaves.
// 10001 when the term count of an NL entry runs out of memory (nothing is counted then).
int countentry(ZLVenv *env, mdldata *d, const gcentry *e, int32_t delta) {
  if (e->type == GC_NL) {
    int32_t terms = 0;
    // The term count can fail, so it comes before the counters change; a caller that gets an error
    // has nothing to reverse.
    if (int rc = nlexprtermcount(env, e->nnodes, e->opcode, e->parent, &terms); rc != 0) {
      return rc;
    }
    d->numnlgc += delta;
    d->numnlterms += delta * terms;
  }
  if (e->type == GC_NORM && e->which == 2.0) d->numnorm2gc += delta;
  // An option of -1 counts as automatic and 1 as nonlinear; other values raise just numfuncgc.
  if (statgcfunc(e->type)) {
    d->numfuncgc += delta;
    if (e->funcnonlinear == -1) d->numfuncnlauto += delta;
    if (e->funcnonlinear == 1) d->numfuncnl += delta;
  }
  return 0;
}

// The current bounds of column j of the model data.
void columnbounds(const mdldata *d, int32_t j, double *lb, double *ub) {
  // A negated column stores its bounds with sign and order reversed: stored [-5, 2] is reported as
  // [-2, 5].
  if (mdlcolnegated(d, j)) {
    *lb = -d->ub[j];
    *ub = -d->lb[j];
  } else {
    *lb = d->lb[j];
    *ub = d->ub[j];
  }
}

}  // namespace

int gcpendpush(ZLVmodel *model, gcentry **entry) {
  if (int rc = mdlpendget(model); rc != 0) return rc;
  ZLVenv *env = model->env;
  gcpending *g = pendblock(model);
  if (g == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Capacity starts at 128 and then grows by about a fifth: a full list of 128 becomes 154. The +
  // 1 guarantees growth for small lists too.
  if (g->added == nullptr || g->nadded >= g->capacity) {
    const int32_t cap =
        g->added == nullptr ? GC_FIRSTCAP : static_cast<int32_t>(1.2 * g->nadded + 1);
    auto *grown = static_cast<gcentry **>(
        envrealloc(env, g->added, static_cast<size_t>(cap) * sizeof(gcentry *)));
    // The old list stays in place on failure and *entry is not cleared, so the caller still owns
    // the entry.
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    g->added = grown;
    g->capacity = cap;
  }
  g->added[g->nadded++] = *entry;
  *entry = nullptr;
  return 0;
}

int gcdelete(ZLVmodel *model, int count, const int32_t *indices) {
  if (count == 0) return 0;
  gcpending *g = nullptr;
  if (int rc = flaggedblock(model, &g); rc != 0) return rc;
  // With -1 the delete bit is added to whatever is staged. The loop runs over nflags, so it does
  // nothing when there are no applied constraints.
  if (count == -1) {
    for (int32_t i = 0; i < g->nflags; ++i) g->flags[i] |= GCP_DELETE;
    return 0;
  }
  // Other negative counts are ignored here, since forselected would take them to mean all
  // constraints.
  if (count < 0) return 0;
  return forselected(model, 0, count, indices, [&](int i, int) {
    // Assignment drops the other staged bits of this constraint. Listing an index twice has the
    // same effect as listing it once.
    g->flags[i] = GCP_DELETE;
    return 0;
  });
}

int gcsetname(ZLVmodel *model, int first, int count, const int *indices, const char *const *names) {
  // Under IgnoreNames the call succeeds without staging anything or creating the block.
  if (model->env->par[P_IgnoreNames].i != 0 || count == 0) return 0;
  ZLVenv *env = model->env;
  gcpending *g = nullptr;
  int rc = flaggedblock(model, &g);
  if (rc == 0 && g->nflags > 0) rc = usearray(env, &g->names, g->nflags);
  if (rc == 0) {
    rc = forselected(model, first, count, indices, [&](int i, int k) {
      const char *name = names[k];
      char dflt[32];
      // A null or empty name falls back to the applied index, so constraint 7 becomes "GC7". The
      // buffer is local to the callback, which is fine because the name is copied below.
      if (name == nullptr || name[0] == '\0') {
        std::snprintf(dflt, sizeof dflt, "GC%d", i);
        name = dflt;
      }
      if (std::strlen(name) > static_cast<size_t>(GC_MAXNAMELEN)) {
        setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                      "Name too long (maximum name length is %d characters)", GC_MAXNAMELEN);
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      char *copy = gccopystring(env, name);
      if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      // Naming the same constraint twice before an update replaces the staged copy, so the earlier
      // one is freed.
      envfree(env, g->names[i]);
      g->names[i] = copy;
      g->flags[i] |= GCP_NAME;
      return 0;
    });
  }
  if (rc != 0) mdldiscardqueue(model, rc);
  return rc;
}

int gcsetfuncattr(ZLVmodel *model, int first, int count, const int *indices, const void *values,
                  int selector) {
  if (count == 0) return 0;
  if (selector < GCFUNC_PIECES || selector > GCFUNC_NONLINEAR) return ZLV_ERROR_INVALID_ARGUMENT;
  ZLVenv *env = model->env;
  gcpending *g = nullptr;
  if (int rc = flaggedblock(model, &g); rc != 0) return rc;
  const int32_t n = g->nflags;
  int rc = 0;
  // Just the array of the chosen option is created; the others may stay null, and the bit in flags
  // tells the apply which arrays it may read.
  switch (selector) {
    case GCFUNC_PIECES:
      rc = usearray(env, &g->funcpieces, n);
      break;
    case GCFUNC_PIECEERROR:
      rc = usearray(env, &g->funcpieceerror, n);
      break;
    case GCFUNC_PIECELENGTH:
      rc = usearray(env, &g->funcpiecelength, n);
      break;
    case GCFUNC_PIECERATIO:
      rc = usearray(env, &g->funcpieceratio, n);
      break;
    default:
      rc = usearray(env, &g->funcnonlinear, n);
      break;
  }
  if (rc != 0) return rc;
  // Indexed by selector, so the order must follow the GCFUNC_ values.
  static constexpr int32_t BITS[] = {GCP_FUNCPIECES, GCP_FUNCPIECEERROR, GCP_FUNCPIECELENGTH,
                                     GCP_FUNCPIECERATIO, GCP_FUNCNONLINEAR};
  // Two typed views of the same pointer; the selector decides which one is read.
  const auto *ints = static_cast<const int32_t *>(values);
  const auto *dbls = static_cast<const double *>(values);
  const mdldata *d = model->data;
  // Unlike gcsetname, a failure here leaves the queue alone, so values set for earlier positions
  // remain staged.
  return forselected(model, first, count, indices, [&](int i, int k) {
    if (!statgcfunc(d->genconstrs[i]->type)) {
      setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 1, "Not a general function constraint");
      return ZLV_ERROR_DATA_NOT_AVAILABLE;
    }
    switch (selector) {
      case GCFUNC_PIECES:
        g->funcpieces[i] = ints[k];
        break;
      case GCFUNC_PIECEERROR:
        g->funcpieceerror[i] = dbls[k];
        break;
      case GCFUNC_PIECELENGTH:
        g->funcpiecelength[i] = dbls[k];
        break;
      case GCFUNC_PIECERATIO:
        g->funcpieceratio[i] = dbls[k];
        break;
      default:
        g->funcnonlinear[i] = ints[k];
        break;
    }
    g->flags[i] |= BITS[selector];
    return 0;
  });
}

int gcsetiisforce(ZLVmodel *model, int32_t code, int first, int count, const int *indices,
                  const int32_t *values) {
  if (code != GCP_IISFORCE) return ZLV_ERROR_INVALID_ARGUMENT;
  if (count == 0) return 0;
  gcpending *g = nullptr;
  int rc = flaggedblock(model, &g);
  // Created with the flag array's length, so flags[i] and iisforce[i] refer to the same
  // constraint.
  if (rc == 0) rc = usearray(model->env, &g->iisforce, g->nflags);
  if (rc == 0) {
    rc = forselected(model, first, count, indices, [&](int i, int k) {
      g->iisforce[i] = values[k];
      g->flags[i] |= GCP_IISFORCE;
      return 0;
    });
  }
  if (rc != 0) mdldiscardqueue(model, rc);
  return rc;
}

void gcpendkinds(const gcpending *pend, int *structural, int *names) {
  *structural = 0;
  *names = 0;
  if (pend == nullptr) return;
  if (pend->nadded > 0) *structural = 1;
  for (int32_t i = 0; pend->flags != nullptr && i < pend->nflags; ++i) {
    // Flags of 0x48 hold a name and a piece count and so set both outputs, while 0x8 sets just
    // names.
    if ((pend->flags[i] & ~GCP_NAME) != 0) *structural = 1;
    if ((pend->flags[i] & GCP_NAME) != 0) *names = 1;
  }
}

void gcpendapplynames(ZLVmodel *model, gcpending *pend) {
  if (pend == nullptr || pend->flags == nullptr) return;
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  bool left = false;
  // Bounded by both counts, so neither the flag array nor the store is overrun.
  for (int32_t i = 0; i < pend->nflags && i < d->numgenconstrs; ++i) {
    if ((pend->flags[i] & GCP_NAME) != 0 && pend->names != nullptr) {
      installname(env, d->genconstrs[i], &pend->names[i]);
      // Clearing the bit keeps a later gcpendapply from installing the now empty slot over the
      // name.
      pend->flags[i] &= ~GCP_NAME;
    }
    if (pend->flags[i] != 0) left = true;
  }
  if (!left) gcpendclear(env, pend);
}

int gcpendapply(ZLVmodel *model, gcpending *pend) {
  if (pend == nullptr) return 0;
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  bool deleted = false;
  bool forced = false;
  int rc = 0;
  if (pend->flags != nullptr) {
    const int32_t covered = pend->nflags < d->numgenconstrs ? pend->nflags : d->numgenconstrs;
    // Compacts the store in place, keeping the order: deleting constraint 1 of 4 moves entries 2
    // and 3 to slots 1 and 2.
    int32_t kept = 0;
    for (int32_t i = 0; i < d->numgenconstrs; ++i) {
      gcentry *e = d->genconstrs[i];
      const int32_t bits = i < covered ? pend->flags[i] : 0;
      if ((bits & GCP_DELETE) != 0) {
        // When the term count fails the entry stays (not counted down) and the apply goes on
        // with the others, so the store never refers to a freed entry.
        if (rc == 0) rc = countentry(env, d, e, -1);
        // After one failed count rc stays set, so later entries marked for deletion are kept as
        // well and the additions below are skipped.
        if (rc == 0) {
          mdlgcfree(env, &d->genconstrs[i]);
          deleted = true;
          continue;
        }
      }
      if ((bits & GCP_NAME) != 0 && pend->names != nullptr) installname(env, e, &pend->names[i]);
      if ((bits & GCP_FUNCPIECES) != 0) e->funcpieces = pend->funcpieces[i];
      if ((bits & GCP_FUNCPIECELENGTH) != 0) e->funcpiecelength = pend->funcpiecelength[i];
      if ((bits & GCP_FUNCPIECEERROR) != 0) e->funcpieceerror = pend->funcpieceerror[i];
      if ((bits & GCP_FUNCPIECERATIO) != 0) e->funcpieceratio = pend->funcpieceratio[i];
      if ((bits & GCP_FUNCNONLINEAR) != 0) {
        // The entry is counted out under its old option and in under the new one. Going from -1 to
        // 1 lowers numfuncnlauto, raises numfuncnl and leaves numfuncgc as it was. The results can
        // be ignored because gcsetfuncattr accepts function constraints only, and the failing term
        // count concerns NL entries.
        countentry(env, d, e, -1);
        e->funcnonlinear = pend->funcnonlinear[i];
        countentry(env, d, e, 1);
      }
      if ((bits & GCP_IISFORCE) != 0) forced = true;
      // The flag arrays move with the kept entries so that the IIS values below find them.
      if (kept < covered) {
        pend->flags[kept] = bits;
        if (pend->iisforce != nullptr) pend->iisforce[kept] = pend->iisforce[i];
      }
      d->genconstrs[kept++] = e;
    }
    // Needs the old count, so it precedes the update of numgenconstrs. It blanks the tail, whose
    // pointers were moved down or freed.
    for (int32_t i = kept; i < d->numgenconstrs; ++i) d->genconstrs[i] = nullptr;
    model->updwork += d->numgenconstrs;
    d->numgenconstrs = kept;
  }
  if (deleted) {
    // The array is indexed by position, and a deletion shifts positions, so it is dropped whole
    // and staged forcing values are not applied.
    envfree(env, model->iisgenconstrforce);
    model->iisgenconstrforce = nullptr;
  } else if (forced) {
    const int32_t n = d->numgenconstrs;
    if (model->iisgenconstrforce == nullptr && n > 0) {
      model->iisgenconstrforce =
          static_cast<int32_t *>(envmalloc(env, static_cast<size_t>(n) * sizeof(int32_t)));
      if (model->iisgenconstrforce == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      // Constraints without a staged value get -1.
      for (int32_t i = 0; i < n; ++i) model->iisgenconstrforce[i] = -1;
    }
    for (int32_t i = 0; i < n && i < pend->nflags; ++i) {
      if ((pend->flags[i] & GCP_IISFORCE) != 0) model->iisgenconstrforce[i] = pend->iisforce[i];
    }
    model->updwork += n;
  }
  if (rc == 0 && pend->nadded > 0) {
    const int32_t n = d->numgenconstrs;
    const size_t total = static_cast<size_t>(n) + static_cast<size_t>(pend->nadded);
    // Room for the whole batch is made before the first addition, so the loop below can store
    // entries without reallocating.
    auto *grown =
        static_cast<gcentry **>(envrealloc(env, d->genconstrs, total * sizeof(gcentry *)));
    if (grown == nullptr) {
      rc = ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      d->genconstrs = grown;
      for (size_t i = static_cast<size_t>(n); i < total; ++i) d->genconstrs[i] = nullptr;
      if (model->iisgenconstrforce != nullptr) {
        auto *force = static_cast<int32_t *>(
            envrealloc(env, model->iisgenconstrforce, total * sizeof(int32_t)));
        if (force == nullptr) {
          rc = ZLV_ERROR_OUT_OF_MEMORY;
        } else {
          model->iisgenconstrforce = force;
          // The forcing array must stay as long as the store, so new positions start at -1.
          for (size_t i = static_cast<size_t>(n); i < total; ++i) force[i] = -1;
        }
      }
    }
    for (int32_t k = 0; rc == 0 && k < pend->nadded; ++k) {
      gcentry *e = pend->added[k];
      if (e == nullptr) continue;
      // Just an empty saved name is replaced; a null one is left. The number is the position the
      // entry is about to take: with 3 constraints in the store the next becomes "GC3".
      if (e->savedname != nullptr && e->savedname[0] == '\0') {
        char dflt[32];
        std::snprintf(dflt, sizeof dflt, "GC%d", d->numgenconstrs);
        char *copy = gccopystring(env, dflt);
        if (copy == nullptr) {
          rc = ZLV_ERROR_OUT_OF_MEMORY;
          break;
        }
        const bool on = e->name != nullptr;
        envfree(env, e->savedname);
        e->savedname = copy;
        if (on) e->name = copy;
      }
      if (e->type == GC_PWL) {
        double lb;
        double ub;
        // Bounds may have changed since the entry was validated on adding, so the points are
        // checked again against the current ones.
        columnbounds(d, e->xvar, &lb, &ub);
        if (int c = gcpwlcheck(e->npts, e->xpts, e->ypts, lb, ub); c != 0) {
          setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "%s", gcpwlchecktext(c));
          rc = ZLV_ERROR_INVALID_ARGUMENT;
          break;
        }
      }
      // Counting comes before storing, so an entry whose term count fails stays in the queue and
      // is freed with it.
      if ((rc = countentry(env, d, e, 1)) != 0) break;
      d->genconstrs[d->numgenconstrs++] = e;
      // The store owns the entry from here; an empty slot keeps gcpendclear from freeing it.
      pend->added[k] = nullptr;
    }
  }
  // An empty store is represented by a null array, and its derived counters are reset.
  if (d->numgenconstrs == 0) {
    envfree(env, d->genconstrs);
    d->genconstrs = nullptr;
    gcstorecountsclear(d);
  }
  // Also reached when an addition failed: entries already moved stay in the store, and the rest
  // are freed here.
  gcpendclear(env, pend);
  return rc;
}

void gcpendclear(ZLVenv *env, gcpending *pend) {
  if (pend == nullptr) return;
  for (int32_t i = 0; pend->added != nullptr && i < pend->nadded; ++i) {
    mdlgcfree(env, &pend->added[i]);
  }
  envfree(env, pend->added);
  pend->added = nullptr;
  pend->capacity = 0;
  pend->nadded = 0;
  // Uses nflags as the length of names, which is why nflags is zeroed last. Names already
  // installed have null slots.
  for (int32_t i = 0; pend->names != nullptr && i < pend->nflags; ++i) envfree(env, pend->names[i]);
  envfree(env, pend->names);
  envfree(env, pend->flags);
  envfree(env, pend->funcpieces);
  envfree(env, pend->funcpieceerror);
  envfree(env, pend->funcpiecelength);
  envfree(env, pend->funcpieceratio);
  envfree(env, pend->funcnonlinear);
  envfree(env, pend->iisforce);
  pend->names = nullptr;
  pend->flags = nullptr;
  pend->funcpieces = nullptr;
  pend->funcpieceerror = nullptr;
  pend->funcpiecelength = nullptr;
  pend->funcpieceratio = nullptr;
  pend->funcnonlinear = nullptr;
  pend->iisforce = nullptr;
  pend->nflags = 0;
}

void gcpendfree(ZLVenv *env, gcpending **pendP) {
  if (pendP == nullptr || *pendP == nullptr) return;
  gcpendclear(env, *pendP);
  envfree(env, *pendP);
  *pendP = nullptr;
}

}  // namespace zelvon
