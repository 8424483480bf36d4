// The removal steps of the model update (linear constraints and variables marked for deletion,
// with every store that refers to them renumbered), the compaction of the name and tag storage
// after many strings became unreachable, and the uniqueness check of tags.
#include <algorithm>
#include <cstring>

#include "lp/pwl/pwlobj.h"
#include "model/store/deactview.h"
#include "model/update/updsteps.h"
#include "nonlinear/genconstr/gccols.h"
#include "nonlinear/genconstr/gcpend.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/arena.h"
#include "runtime/checks.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/hashtab.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"

namespace zelvon {

namespace {

// Stays below 2147483647 because mdlupddelcols packs the points with an int32_t position; the
// total of the kept points is compared with this limit before any of them moves.
constexpr int64_t PWL_POINTLIMIT = 2000000000;

// Map of n items: -1 for an item whose flag has bit, else its new index; *kept gets the count.
int32_t *buildmap(ZLVenv *env, const int32_t *flags, int32_t n, int32_t bit, int32_t *kept) {
  auto *map = static_cast<int32_t *>(envmalloc(env, static_cast<size_t>(n) * sizeof(int32_t)));
  *kept = 0;
  // With n 0 the allocation may give null without having failed, so mdlupddelrows reads null as
  // out of memory only when it has rows, and mdlupddelcols leaves before the call when it has no
  // columns.
  if (map == nullptr) return nullptr;
  // Flags keep, delete, keep give the map 0, -1, 1 and a count of 2. Kept items retain their order
  // and map[i] never exceeds i, which lets the callers compact arrays in place with one ascending
  // pass.
  for (int32_t i = 0; i < n; ++i) map[i] = (flags[i] & bit) != 0 ? -1 : (*kept)++;
  return map;
}

// Compacts the first n values of a default-valued row by the map.
int compactrow(ZLVenv *env, dfltab *table, int32_t row, const int32_t *map, int32_t n,
               int32_t kept) {
  double *dense = nullptr;
  int rc = dfltabopenrow(env, table, row, 1, &dense);
  if (rc != 0) return rc;
  for (int32_t i = 0; i < n; ++i) {
    if (map[i] >= 0) dense[map[i]] = dense[i];
  }
  // Positions kept to n - 1 still hold values from before the move. They go back to the default
  // here so that an item added at such an index later does not inherit them.
  dfltabfilldefault(table, dense, kept, n);
  dfltabcloserow(table, &dense);
  return 0;
}

// Renumbers members through the map, dropping removed ones, and rebuilds count begins.
void compactlists(int32_t count, int32_t *beg, int32_t *ind, double *val, const int32_t *map) {
  // The old begin of the next list is saved in last and first before beg is overwritten. With beg
  // 0, 2, 3, members 0, 1, 2 and map 0, -1, 1, the result is beg 0, 1, 2 and members 0, 1. A list
  // that loses all members stays as an empty list, so count does not change. With count 0 no array
  // is touched.
  int32_t at = 0;
  int32_t first = count > 0 ? beg[0] : 0;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t last = beg[k + 1];
    beg[k] = at;
    for (int32_t p = first; p < last; ++p) {
      if (map[ind[p]] < 0) continue;
      ind[at] = map[ind[p]];
      if (val != nullptr) val[at] = val[p];
      ++at;
    }
    first = last;
  }
  if (count > 0) beg[count] = at;
}

// The length excludes the terminator, so callers add 1. A missing array and null entries count as
// length 0.
int64_t longest(char *const *names, int32_t n) {
  int64_t len = 0;
  for (int32_t i = 0; names != nullptr && i < n; ++i) {
    if (names[i] != nullptr)
      len = std::max<int64_t>(len, static_cast<int64_t>(std::strlen(names[i])));
  }
  return len;
}

// Copies the live strings of old (n of cap entries) into the arena; *out gets the new array.
int copystrings(ZLVenv *env, arena *a, char *const *old, int32_t n, int32_t cap, char ***out) {
  *out = nullptr;
  // The new array gets cap entries rather than n, because the stores are indexed up to their
  // capacity as the model grows; entries without a string stay null from the zeroed allocation.
  if (old == nullptr || cap <= 0) return 0;
  *out = static_cast<char **>(envcalloc(env, static_cast<size_t>(cap), sizeof(char *)));
  if (*out == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 0; i < n; ++i) {
    if (old[i] == nullptr) continue;
    const size_t len = std::strlen(old[i]) + 1;
    auto *copy = static_cast<char *>(arenaalloc(env, a, len));
    // The partly filled array stays in *out on this path, and the caller frees it. The strings
    // already copied belong to the arena and go with it.
    if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    std::memcpy(copy, old[i], len);
    (*out)[i] = copy;
  }
  return 0;
}

// The hash table in mdlchktagsunique stores positions in the tag array, not strings; this carries
// the array to the callbacks so they can turn a position into its tag.
struct tagprobe {
  char *const *tags;
};

int32_t taghash(void *cbdata, int32_t key, const void *) {
  const char *tag = static_cast<tagprobe *>(cbdata)->tags[key];
  return tag == nullptr ? 0 : strhash(tag, 2147483647);
}

// Returns 0 for equal tags. Neither position may refer to a null tag, which holds because
// mdlchktagsunique skips those before it looks up or inserts.
int32_t tagcmp(void *cbdata, int32_t stored, int32_t key, const void *) {
  char *const *tags = static_cast<tagprobe *>(cbdata)->tags;
  return std::strcmp(tags[stored], tags[key]) == 0 ? 0 : 1;
}

}  // namespace

// Works in place with the row map: first the per-row arrays, then the deactivation view, the
// matrix, the queued new columns and the scenario right-hand sides. Each of these refers to rows
// by old index, so the same map must reach all of them before it is freed.
int mdlupddelrows(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpending *pend = model->pending;
  const int32_t m = d->numconstrs;
  int32_t kept = 0;
  // The map has to be complete before the loop below, which overwrites constrflags by new index
  // and so destroys the delete marks it was built from.
  int32_t *map = buildmap(env, pend->constrflags, m, CCHG_DELETE, &kept);
  if (m > 0 && map == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mdldeactstale(d);
  nametabfree(env, &d->constrindex);
  for (int32_t i = 0; i < m; ++i) {
    const int32_t to = map[i];
    if (to < 0) {
      // The string itself stays in the tag arena, only unreachable; deltags counts such strings
      // until mdlcompacttags rebuilds the storage and sets it back to 0.
      if (d->ctag != nullptr && d->ctag[i] != nullptr) ++model->deltags;
      continue;
    }
    d->rhs[to] = d->rhs[i];
    d->sense[to] = d->sense[i];
    // Data kept in scaled form (under a kept simplex basis) keeps its row factors aligned.
    if (d->rowscale != nullptr) d->rowscale[to] = d->rowscale[i];
    if (d->constrname != nullptr) d->constrname[to] = d->constrname[i];
    if (d->ctag != nullptr) d->ctag[to] = d->ctag[i];
    // Later steps of this update (the deactivation requests) read the flags by new index.
    pend->constrflags[to] = pend->constrflags[i];
  }
  d->numconstrs = kept;
  // Holds 1 when at least one '>' row exists and -1 otherwise. It is recomputed because the last
  // '>' row may have been removed.
  d->greaterrows = -1;
  for (int32_t i = 0; i < kept; ++i) {
    if (d->sense[i] == '>') {
      d->greaterrows = 1;
      break;
    }
  }
  if (mdldeactview *view = d->deact; view != nullptr) {
    int32_t count = 0;
    for (int32_t k = 0; k < view->count; ++k) {
      const int32_t to = map[view->list[k]];
      if (to >= 0) view->list[count++] = to;
    }
    view->count = count;
    // pos is the inverse of list. It is cleared over the old row count m, not kept, so no position
    // survives beyond the new end.
    for (int32_t i = 0; i < m; ++i) view->pos[i] = -1;
    for (int32_t k = 0; k < count; ++k) view->pos[view->list[k]] = k;
  }
  int64_t at = 0;
  // Start and length are read before vbeg[j] is replaced. Gaps behind a column vanish in the same
  // pass; a column with entries in rows 0, 1 and 2 has length 2 after row 1 is removed.
  for (int32_t j = 0; j < d->numvars; ++j) {
    const int64_t first = d->vbeg[j];
    const int64_t last = first + d->vlen[j];
    d->vbeg[j] = at;
    for (int64_t p = first; p < last; ++p) {
      const int32_t to = map[d->vind[p]];
      if (to < 0) continue;
      d->vind[at] = to;
      d->vval[at] = d->vval[p];
      ++at;
    }
    d->vlen[j] = static_cast<int32_t>(at - d->vbeg[j]);
  }
  d->vbeg[d->numvars] = at;
  model->updwork += static_cast<double>(d->numnzs);
  d->numnzs = at;
  // Columns queued for this update were given with the old row indices, so their entries need the
  // same renumbering before they are added.
  if (mdlpendcols *cols = pend->cols; cols != nullptr && cols->count > 0) {
    int64_t to = 0;
    int64_t first = cols->beg[0];
    for (int32_t j = 0; j < cols->count; ++j) {
      const int64_t last = cols->beg[j + 1];
      cols->beg[j] = to;
      for (int64_t p = first; p < last; ++p) {
        if (map[cols->ind[p]] < 0) continue;
        cols->ind[to] = map[cols->ind[p]];
        cols->val[to] = cols->val[p];
        ++to;
      }
      first = last;
    }
    cols->beg[cols->count] = to;
    cols->nnz = to;
  }
  int rc = 0;
  for (int32_t s = 0; rc == 0 && s < d->numscenarios && d->scenrhs != nullptr; ++s) {
    rc = compactrow(env, d->scenrhs, s, map, m, kept);
  }
  envfree(env, map);
  return rc;
}

// Runs in two phases: checks that can refuse the removal, then the renumbering of every store that
// names a column. The map is indexed by old column throughout, so loops over per-column data run
// to n, the old count, even after numvars has changed.
int mdlupddelcols(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const mdlpending *pend = model->pending;
  const int32_t n = d->numvars;
  if (n == 0) return 0;
  int32_t kept = 0;
  int32_t *map = buildmap(env, pend->varflags, n, VCHG_DELETE, &kept);
  if (map == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;

  // Everything that can refuse the removal is checked before anything moves.
  for (int32_t b = 0; b < d->numbilinear; ++b) {
    // A bilinear term cannot lose one of its factors. The renumbering near the end maps both
    // factors without testing for -1 and relies on this check.
    if (map[d->bilinleft[b]] < 0 || map[d->bilinright[b]] < 0) {
      envfree(env, map);
      return ZLV_ERROR_MODEL_MODIFICATION;
    }
  }
  // A nonlinear row that reads a removed column refuses before general constraints or stored
  // expressions are renumbered.
  if (d->numnlrows > 0 && nlrowscheckvars(model, map) != 0) {
    envfree(env, map);
    return ZLV_ERROR_MODEL_MODIFICATION;
  }
  // Summed in 64 bits so that the total can be compared with the limit before it is narrowed to
  // the int32_t positions used in the packing below.
  int64_t points = 0;
  if (d->ptcount != nullptr && d->numpwlobjvars > 0) {
    for (int32_t j = 0; j < n; ++j) {
      if (map[j] >= 0) points += d->ptcount[j];
    }
    if (points > PWL_POINTLIMIT) {
      envfree(env, map);
      return ZLV_ERROR_EXCEED_2B_NONZEROS;
    }
  }
  int rc = 0;
  // These three run before the core column arrays are touched, and an error in one of them skips
  // the others and returns.
  if (d->numgenconstrs > 0) rc = gcremapcols(model, map);
  if (rc == 0 && d->nl != nullptr) rc = nlremapvars(model, map);
  if (rc == 0 && d->numnlrows > 0) rc = nlrowsremapvars(model, map);
  if (rc != 0) {
    envfree(env, map);
    return rc;
  }

  nametabfree(env, &d->varindex);
  int64_t at = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int32_t to = map[j];
    const int64_t first = d->vbeg[j];
    const int32_t len = d->vlen[j];
    if (to < 0) {
      if (d->vtag != nullptr && d->vtag[j] != nullptr) ++model->deltags;
      continue;
    }
    d->lb[to] = d->lb[j];
    d->ub[to] = d->ub[j];
    d->obj[to] = d->obj[j];
    if (d->colscale != nullptr) d->colscale[to] = d->colscale[j];
    d->bndflags[to] = d->bndflags[j];
    if (d->varname != nullptr) d->varname[to] = d->varname[j];
    if (d->vtype != nullptr) d->vtype[to] = d->vtype[j];
    if (d->vtag != nullptr) d->vtag[to] = d->vtag[j];
    // memmove, because source and target overlap whenever the shift is shorter than the column.
    // Nothing is copied until the first gap or removed column has opened a distance.
    if (first != at && len > 0) {
      std::memmove(d->vind + at, d->vind + first, static_cast<size_t>(len) * sizeof(int32_t));
      std::memmove(d->vval + at, d->vval + first, static_cast<size_t>(len) * sizeof(double));
    }
    d->vbeg[to] = at;
    d->vlen[to] = len;
    at += len;
  }
  d->numvars = kept;
  d->vbeg[kept] = at;
  d->numnzs = at;
  // The test needs the old count n. With 5 old columns and 3 kept, the row factors slide from
  // offset 5 to offset 3 of the block, and rowscale must follow. Row factors stored elsewhere are
  // left alone.
  if (d->colscale != nullptr && d->rowscale == d->colscale + n) {
    // The row factors follow the column factors in one block.
    std::memmove(d->colscale + kept, d->rowscale,
                 static_cast<size_t>(d->numconstrs) * sizeof(double));
    d->rowscale = d->colscale + kept;
  }
  mdldeactstale(d);

  for (int32_t k = 0; rc == 0 && k < d->numobj && d->objn != nullptr; ++k) {
    rc = compactrow(env, d->objn, k, map, n, kept);
  }
  for (int32_t s = 0; rc == 0 && s < d->numscenarios; ++s) {
    for (dfltab *t : {d->scenobj, d->scenlb, d->scenub}) {
      if (t == nullptr) continue;
      // The remaining tables of this scenario are still compacted after an error; the first error
      // code is the one returned.
      const int trc = compactrow(env, t, s, map, n, kept);
      if (rc == 0) rc = trc;
    }
  }
  for (int32_t s = 0; s < model->numstart; ++s) {
    double *v = model->starts[s];
    if (v == nullptr) continue;
    for (int32_t j = 0; j < n; ++j) {
      if (map[j] >= 0) v[map[j]] = v[j];
    }
  }

  // Points are packed in the order of the kept columns. Point counts 2, 3, 4 with the middle
  // column removed give starts 0 and 2, 6 points and 2 columns with points. When no point is left
  // the whole store is freed.
  if (rc == 0 && d->ptcount != nullptr && d->numpwlobjvars > 0) {
    int32_t np = 0;
    int32_t vars = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t to = map[j];
      if (to < 0) continue;
      const int32_t cnt = d->ptcount[j];
      const int32_t from = d->ptstart[j];
      for (int32_t p = 0; p < cnt; ++p) {
        d->ptx[np + p] = d->ptx[from + p];
        d->pty[np + p] = d->pty[from + p];
      }
      d->ptcount[to] = cnt;
      d->ptstart[to] = np;
      np += cnt;
      vars += cnt > 0 ? 1 : 0;
    }
    d->numpwlpoints = np;
    d->numpwlobjvars = vars;
    if (np == 0) {
      pwlfreedata(env, d);
    } else {
      rc = pwlchecks(model);
    }
  }

  int32_t qkept = 0;
  for (int32_t k = 0; k < d->numqnzs; ++k) {
    const int32_t r = map[d->qrow[k]];
    const int32_t c = map[d->qcol[k]];
    // A product term disappears when either of its columns is removed.
    if (r < 0 || c < 0) continue;
    d->qrow[qkept] = r;
    d->qcol[qkept] = c;
    d->qval[qkept] = d->qval[k];
    ++qkept;
  }
  model->updwork += d->numqnzs;
  // Renumbering alone leaves both states as they are; they are reset only when a term was dropped.
  if (qkept != d->numqnzs) {
    d->qobjstate = 0;
    d->qcstate = 0;
  }
  d->numqnzs = qkept;

  compactlists(d->numsos, d->sosbeg, d->sosind, d->sosweight, map);

  if (d->numqconstrs > 0) {
    model->updwork += d->numqcnzs;
    compactlists(d->numqconstrs, d->qclbeg, d->qclind, d->qclval, map);
    // The quadratic parts have two column indices per term that must survive together, so
    // compactlists, which handles one index array, cannot be used for them.
    int32_t qat = 0;
    int32_t first = d->qcqbeg[0];
    for (int32_t i = 0; i < d->numqconstrs; ++i) {
      const int32_t last = d->qcqbeg[i + 1];
      d->qcqbeg[i] = qat;
      for (int32_t p = first; p < last; ++p) {
        const int32_t r = map[d->qcqrow[p]];
        const int32_t c = map[d->qcqcol[p]];
        if (r < 0 || c < 0) continue;
        d->qcqrow[qat] = r;
        d->qcqcol[qat] = c;
        d->qcqval[qat] = d->qcqval[p];
        ++qat;
      }
      first = last;
    }
    d->qcqbeg[d->numqconstrs] = qat;
    // Counts linear and quadratic entries together: 4 linear and 3 quadratic ones left give 7.
    d->numqcnzs = d->qclbeg[d->numqconstrs] + qat;
    d->qcstate = 0;
  }

  if (d->numbilinear > 0) {
    // Added before compactlists shortens the lists, so the work reflects the entries read.
    model->updwork += 2.0 * d->numbilinear + d->bilinbeg[d->numbilinear];
    compactlists(d->numbilinear, d->bilinbeg, d->bilinind, d->bilinval, map);
    for (int32_t b = 0; b < d->numbilinear; ++b) {
      d->bilinleft[b] = map[d->bilinleft[b]];
      d->bilinright[b] = map[d->bilinright[b]];
    }
  }

  compactlists(d->numcones, d->conebeg, d->coneind, nullptr, map);
  envfree(env, map);
  return rc;
}

// Copies every reachable name into a new arena and then drops the old arenas whole, since single
// strings are not released. All copies are made before the model is changed, so running out of
// memory leaves the old names in place.
int mdlcompactnames(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  if (d->namestore == nullptr && d->loadnames == nullptr) return 0;
  nlstore *nl = d->nl;
  char **nlnames = nlstorenamesget(nl);
  const int32_t nlcount = nlnumconstrs(model);
  int64_t len = longest(d->constrname, d->numconstrs);
  len = std::max(len, longest(d->varname, d->numvars));
  len = std::max(len, longest(d->qcname, d->numqconstrs));
  len = std::max(len, longest(d->bilinname, d->numbilinear));
  len = std::max(len, longest(nlnames, nlcount));
  // Sized for 64 strings of the longest length with terminator; a longest name of 9 characters
  // gives 640.
  arena *fresh = arenacreate(env, static_cast<uint64_t>(64 * (len + 1)));
  if (fresh == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  char **constrs = nullptr;
  char **vars = nullptr;
  char **qcs = nullptr;
  char **bilins = nullptr;
  char **nls = nullptr;
  int rc = copystrings(env, fresh, d->constrname, d->numconstrs, d->rowcap, &constrs);
  if (rc == 0) rc = copystrings(env, fresh, d->varname, d->numvars, d->colcap, &vars);
  if (rc == 0) rc = copystrings(env, fresh, d->qcname, d->numqconstrs, d->qccap, &qcs);
  if (rc == 0) rc = copystrings(env, fresh, d->bilinname, d->numbilinear, d->bilincap, &bilins);
  if (rc == 0) rc = copystrings(env, fresh, nlnames, nlcount, nlcount, &nls);
  if (rc != 0) {
    // Only the pointer arrays are freed one by one; the strings they point to belong to the new
    // arena.
    for (char **p : {constrs, vars, qcs, bilins, nls}) envfree(env, p);
    arenafree(env, &fresh);
    return rc;
  }
  envfree(env, d->constrname);
  envfree(env, d->varname);
  envfree(env, d->qcname);
  envfree(env, d->bilinname);
  d->constrname = constrs;
  d->varname = vars;
  d->qcname = qcs;
  d->bilinname = bilins;
  if (nls != nullptr) {
    envfree(env, nlnames);
    nlstorenamesset(nl, nls);
  }
  // The compacted names are held like loaded names when the model keeps names (names set later
  // go to a new arena again), else in the arena of names set after loading.
  const bool kept = d->loadnames != nullptr;
  // The old arenas may go only now, when no array points into them any more.
  arenafree(env, &d->namestore);
  arenafree(env, &d->loadnames);
  (kept ? d->loadnames : d->namestore) = fresh;
  model->delnames = 0;
  return 0;
}

// Follows the same copy, swap, free order as mdlcompactnames, but there is one arena for tags, so
// nothing has to be decided about where the new one is kept.
int mdlcompacttags(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  if (d->tagstore == nullptr) return 0;
  nlstore *nl = d->nl;
  char **nltags = nlstoretags(nl);
  const int32_t nlcount = nlnumconstrs(model);
  int64_t len = longest(d->ctag, d->numconstrs);
  len = std::max(len, longest(d->vtag, d->numvars));
  len = std::max(len, longest(d->qctag, d->numqconstrs));
  len = std::max(len, longest(nltags, nlcount));
  arena *fresh = arenacreate(env, static_cast<uint64_t>(64 * (len + 1)));
  if (fresh == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  char **ctags = nullptr;
  char **vtags = nullptr;
  char **qctags = nullptr;
  char **nls = nullptr;
  int rc = copystrings(env, fresh, d->ctag, d->numconstrs, d->rowcap, &ctags);
  if (rc == 0) rc = copystrings(env, fresh, d->vtag, d->numvars, d->colcap, &vtags);
  if (rc == 0) rc = copystrings(env, fresh, d->qctag, d->numqconstrs, d->qccap, &qctags);
  if (rc == 0) rc = copystrings(env, fresh, nltags, nlcount, nlcount, &nls);
  if (rc != 0) {
    for (char **p : {ctags, vtags, qctags, nls}) envfree(env, p);
    arenafree(env, &fresh);
    return rc;
  }
  envfree(env, d->ctag);
  envfree(env, d->vtag);
  envfree(env, d->qctag);
  d->ctag = ctags;
  d->vtag = vtags;
  d->qctag = qctags;
  if (nls != nullptr) {
    nlstoretagsfree(env, nl);
    nlstoretagsset(nl, nls);
  }
  arenafree(env, &d->tagstore);
  d->tagstore = fresh;
  model->deltags = 0;
  return 0;
}

// Inserts tags one at a time and looks each up first, so a hit means an earlier position holds the
// same string. Tags "a", "", "b", "a" raise *counter by 2 and fail at position 3. The counter is
// added to, not reset, and keeps what was counted before an error.
int mdlchktagsunique(ZLVenv *env, char *const *tags, int32_t n, const char *kind,
                     int64_t *counter) {
  if (tags == nullptr || n <= 0) return 0;
  // Half as many buckets again as tags, computed in double and capped: 100 tags give 150 buckets.
  const double buckets = 1.5 * n;
  const uint32_t nbuckets = buckets >= 2e9 ? 2000000000u : static_cast<uint32_t>(buckets);
  tagprobe probe{tags};
  hashtab *table = nullptr;
  int rc = hashtabcreate(env, &table, n, nbuckets, &probe, taghash, tagcmp);
  if (rc != 0) return rc;
  for (int32_t i = 0; rc == 0 && i < n; ++i) {
    // Null and empty mean no tag, so they may occur any number of times.
    if (tags[i] == nullptr || tags[i][0] == '\0') continue;
    if (hashtabfind(table, i, nullptr) != HASHTAB_NOTFOUND) {
      seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "%s tags need to be unique.", kind);
      rc = ZLV_ERROR_INVALID_ARGUMENT;
      break;
    }
    ++*counter;
    rc = hashtabinsert(env, table, i);
  }
  hashtabfree(env, &table);
  return rc;
}

}  // namespace zelvon
