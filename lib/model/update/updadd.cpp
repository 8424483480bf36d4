// The addition steps of the model update: queued variables and linear constraints appended to
// the column-wise matrix, the growth of the change-bit arrays, SOS, quadratic and bilinear
// constraints, cones, the hand-over of staged general constraints and nonlinear data to their
// owners, and the test whether anything is pending at all.
#include <algorithm>
#include <cstring>

#include "env/params/params.h"
#include "model/store/deactview.h"
#include "model/store/mdladd.h"
#include "model/update/mdlupdate.h"
#include "model/update/updsteps.h"
#include "nonlinear/genconstr/gcpend.h"
#include "nonlinear/expr/nlpend.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"

namespace zelvon {

namespace {

// No value is written to the new entries here; both callers fill them with -1 straight away.
template <typename T>
T *allocn(ZLVenv *env, size_t n) {
  return static_cast<T *>(envmalloc(env, n * sizeof(T)));
}

// Reallocates *p to n entries (n > 0), filling entries from..n-1 with fill when given.
template <typename T>
int growto(ZLVenv *env, T **p, size_t from, size_t n, const T *fill = nullptr) {
  auto *grown = static_cast<T *>(envrealloc(env, *p, n * sizeof(T)));
  // *p has not been touched yet, so after a failure the owner does not lose its pointer to the
  // present array.
  if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // An absent array has no old entries to keep, so the fill must start at 0. With from 8 and n 12,
  // an existing array gets entries 8..11 filled, a new one 0..11.
  if (*p == nullptr) from = 0;
  if (fill != nullptr) {
    for (size_t i = from; i < n; ++i) grown[i] = *fill;
  }
  *p = grown;
  return 0;
}

// For optional arrays: one that was never allocated stays absent, and its absence goes on meaning
// that no item has a value. Present ones must follow the capacity, or the next write past the old
// end would overrun them.
template <typename T>
int growif(ZLVenv *env, T **p, size_t from, size_t n, const T *fill = nullptr) {
  return *p == nullptr ? 0 : growto(env, p, from, n, fill);
}

// First position behind the last column's entries. It is taken from the last column rather than
// from the entry count because columns may have gaps between them; a last column starting at 10
// with 3 entries gives 13.
int64_t matrixend(const mdldata *d) {
  return d->numvars > 0 ? d->vbeg[d->numvars - 1] + d->vlen[d->numvars - 1] : 0;
}

// Lets the callers put off a name array until a first real name arrives; a missing list counts as
// no names.
bool anyname(char *const *names, int32_t n) {
  if (names == nullptr) return false;
  for (int32_t i = 0; i < n; ++i) {
    if (names[i] != nullptr) return true;
  }
  return false;
}

// Writes the queued columns' bounds, objective, types, names and bound flags at n..n+k-1.
void fillnewcolumns(mdldata *d, const mdlpendcols *cols, double inf) {
  // Taken as the index of the first new column, so the callers must raise numvars only after this
  // call.
  const int32_t n = d->numvars;
  for (int32_t j = 0; j < cols->count; ++j) {
    const double lb = cols->lb[j];
    const double ub = cols->ub[j];
    d->lb[n + j] = lb;
    d->ub[n + j] = ub;
    // The objective is held in minimisation form: under maximisation a queued coefficient of 3 is
    // stored as -3.
    d->obj[n + j] = d->objsense < 0 ? -cols->obj[j] : cols->obj[j];
    d->bndflags[n + j] =
        static_cast<uint8_t>((lb <= -inf ? BND_LOINF : 0) | (ub >= inf ? BND_UPINF : 0));
    d->vtype[n + j] = cols->vtype != nullptr ? cols->vtype[j] : 'C';
    d->varname[n + j] = cols->name != nullptr ? cols->name[j] : nullptr;
  }
}

// The right-hand sides, senses and slack entries of the queued rows; the names go to
// ConstrName, which must exist when any is given. ncols is the column count after the append.
void fillnewrows(mdldata *d, const mdlpendrows *rows, int32_t ncols, double inf) {
  const int32_t m = d->numconstrs;
  for (int32_t i = 0; i < rows->count; ++i) {
    // Slack entries lie behind all columns in the same arrays. With 5 columns after the append and
    // 2 old rows, the second new row (i = 1) has its slack at 5 + 2 + 1 = 8.
    const int32_t slack = ncols + m + i;
    d->obj[slack] = 0.0;
    d->lb[slack] = 0.0;
    // An equality leaves its slack no room, hence the fixed 0. A '>' row needs no case of its own,
    // since its coefficients and right-hand side were negated and it now reads as '<'.
    d->ub[slack] = rows->sense[i] == '=' ? 0.0 : inf;
    d->rhs[m + i] = rows->rhs[i];
    // The sense stays '>' although the row is stored negated; it is the record by which later
    // column entries get their sign.
    d->sense[m + i] = rows->sense[i];
    if (d->constrname != nullptr) d->constrname[m + i] = rows->name[i];
    if (rows->sense[i] == '>') d->greaterrows = 1;
  }
}

// Negates the coefficients and right-hand sides of the queued '>' rows and adds each row's
// entries per column to count[c + 1].
void countrowentries(mdlpendrows *rows, int64_t *count) {
  for (int32_t i = 0; i < rows->count; ++i) {
    // The queued block itself is changed: 2x + 3y >= 6 becomes -2x - 3y <= -6. This must run
    // exactly once per block, since a second pass would flip the signs back, and before the values
    // and right-hand sides are copied to the model.
    const bool greater = rows->sense[i] == '>';
    if (greater) rows->rhs[i] = -rows->rhs[i];
    for (int64_t p = rows->beg[i]; p < rows->beg[i + 1]; ++p) {
      // Shifted by one so that the running sum over the counters turns them into column starts in
      // place.
      ++count[rows->ind[p] + 1];
      if (greater) rows->val[p] = -rows->val[p];
    }
  }
}

// Moves the existing entries of the first n columns to their new starts want[j] (packing the
// columns first when a new start lies before the old one) and leaves in want[j] the end of the
// moved entries.
void makeroom(mdldata *d, int32_t n, int64_t *want) {
  bool pack = false;
  // A start that would move left means the columns have gaps. Moving left and right in one sweep
  // could overwrite entries not yet moved, so the gaps are closed first; after that no start lies
  // left of its column's present one.
  for (int32_t j = 0; j < n && !pack; ++j) pack = want[j] < d->vbeg[j];
  if (pack) {
    int64_t at = 0;
    for (int32_t j = 0; j < n; ++j) {
      const int32_t len = d->vlen[j];
      if (d->vbeg[j] != at && len > 0) {
        std::memmove(d->vind + at, d->vind + d->vbeg[j], static_cast<size_t>(len) * 4);
        std::memmove(d->vval + at, d->vval + d->vbeg[j], static_cast<size_t>(len) * 8);
      }
      d->vbeg[j] = at;
      at += len;
    }
  }
  // Columns now only move right, so the last goes first and no column lands on one still waiting.
  // With lengths 2 and 1 and one new entry in column 0, want is 0, 3: column 1 moves from 2 to 3,
  // column 0 stays, and want ends as 2, 4.
  for (int32_t j = n - 1; j >= 0; --j) {
    const int32_t len = d->vlen[j];
    if (want[j] != d->vbeg[j] && len > 0) {
      std::memmove(d->vind + want[j], d->vind + d->vbeg[j], static_cast<size_t>(len) * 4);
      std::memmove(d->vval + want[j], d->vval + d->vbeg[j], static_cast<size_t>(len) * 8);
    }
    // vbeg is not adjusted here and does not match the moved entries until setpacked rewrites it.
    want[j] += len;
  }
}

// Inserts the queued rows' entries behind each column's entries (end[c] is the insertion point
// of column c and moves along).
void insertrowentries(mdldata *d, const mdlpendrows *rows, int64_t *end) {
  // Index of the first new row, so numconstrs must still hold the old count.
  const int32_t m = d->numconstrs;
  for (int32_t i = 0; i < rows->count; ++i) {
    for (int64_t p = rows->beg[i]; p < rows->beg[i + 1]; ++p) {
      // Rows are walked in ascending order, so the new entries of a column come in ascending row
      // order too.
      const int64_t at = end[rows->ind[p]]++;
      d->vind[at] = m + i;
      d->vval[at] = rows->val[p];
    }
  }
}

// Sets the packed starts and lengths of ncols columns from their ends.
void setpacked(mdldata *d, int32_t ncols, const int64_t *end) {
  int64_t at = 0;
  for (int32_t j = 0; j < ncols; ++j) {
    d->vbeg[j] = at;
    // Works only because the columns lie without gaps, each end being the next start: ends 3, 4
    // give starts 0, 3, lengths 3, 1 and a closing start of 4.
    d->vlen[j] = static_cast<int32_t>(end[j] - at);
    at = end[j];
  }
  d->vbeg[ncols] = at;
}

// Only the counters go back to 0. The arrays and capacities stay, so the next cycle can queue rows
// without allocating.
void emptyrows(mdlpendrows *rows) {
  rows->count = 0;
  rows->nranges = 0;
  rows->nnz = 0;
}

void emptycols(mdlpendcols *cols) {
  cols->count = 0;
  cols->nnz = 0;
}

// Everything the row append needs that can fail: the work array of n + 1 counters, ConstrName
// when names come, the names of the range columns.
int prepareappend(ZLVmodel *model, const mdlpendrows *rows, int32_t n, int64_t **countP,
                  char ***rangenamesP) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  *countP = static_cast<int64_t *>(envcalloc(env, static_cast<size_t>(n) + 1, sizeof(int64_t)));
  *rangenamesP = nullptr;
  if (*countP == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = 0;
  // Sized by rowcap rather than by the present rows, so that rows appended later within the
  // capacity have an entry. The zeroed entries leave the existing rows unnamed.
  if (d->constrname == nullptr && anyname(rows->name, rows->count) && d->rowcap > 0) {
    d->constrname =
        static_cast<char **>(envcalloc(env, static_cast<size_t>(d->rowcap), sizeof(char *)));
    if (d->constrname == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0 && rows->nranges > 0) {
    rc = mdlupdrangenames(model, rows->name, rows->count, rows->rangelo, rangenamesP);
  }
  // The counters are released here, so a caller that sees an error has none to free. A ConstrName
  // array allocated above stays with the model.
  if (rc != 0) {
    envfree(env, *countP);
    *countP = nullptr;
  }
  return rc;
}

}  // namespace

// Appends the queued columns behind the last one without moving existing entries, so gaps between
// old columns remain. Nothing is allocated and no capacity is checked: the matrix and column
// arrays must already have room for the queued entries and columns. Every queued constraint index
// must name a row the model already has, as its sense is looked up there.
void mdlupdaddcols(ZLVmodel *model) {
  mdlpending *pend = model->pending;
  if (pend == nullptr || pend->cols == nullptr || pend->cols->count == 0) return;
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpendcols *cols = pend->cols;
  const int32_t n = d->numvars;
  const int32_t k = cols->count;
  // The lookup was built without the new names, so it is dropped instead of being extended.
  nametabfree(env, &d->varindex);
  // Must be read before numvars grows, as it depends on the last old column.
  const int64_t base = matrixend(d);
  for (int64_t p = 0; p < cols->nnz; ++p) {
    const int32_t r = cols->ind[p];
    d->vind[base + p] = r;
    // Rows of sense '>' are stored negated, so a coefficient 4 entering such a row is stored as
    // -4.
    d->vval[base + p] = d->sense[r] == '>' ? -cols->val[p] : cols->val[p];
  }
  fillnewcolumns(d, cols, env->par[P_ZELV_PAR_INFBOUND].d);
  for (int32_t j = 0; j < k; ++j) {
    // Queued starts count from 0 and are shifted by the base: with base 13 and queued starts 0, 2
    // the new columns begin at 13 and 15.
    d->vbeg[n + j] = base + cols->beg[j];
    d->vlen[n + j] = static_cast<int32_t>(cols->beg[j + 1] - cols->beg[j]);
  }
  d->numvars = n + k;
  d->vbeg[n + k] = base + cols->nnz;
  d->numnzs += cols->nnz;
  mdldeactstale(d);
}

// Merges the queued rows into the column-wise matrix. All that can fail is done in prepareappend;
// from then on the matrix is rewritten in place with no way back. The arrays must already have
// room for the old and queued entries together and for the new rows. The result is always packed.
int mdlupdaddrows(ZLVmodel *model) {
  mdlpending *pend = model->pending;
  if (pend == nullptr || pend->rows == nullptr || pend->rows->count == 0) return 0;
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpendrows *rows = pend->rows;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const int32_t k = rows->count;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  mdldeactstale(d);
  nametabfree(env, &d->constrindex);
  int64_t *w = nullptr;
  char **rangenames = nullptr;
  int rc = prepareappend(model, rows, n, &w, &rangenames);
  if (rc != 0) {
    // The queued rows are dropped on failure as well, so they are not applied by a later update.
    // The matrix and the row count are still as they were.
    emptyrows(rows);
    return rc;
  }
  for (int32_t j = 0; j < n; ++j) w[j + 1] = d->vlen[j];
  countrowentries(rows, w);
  w[0] = 0;
  // Turns the sizes into starts. With old lengths 2, 1 and one queued entry in column 0, w goes
  // from 0, 3, 1 to 0, 3, 4: column 1 begins at 3, leaving a free place at 2 for the new entry.
  for (int32_t j = 0; j < n; ++j) w[j + 1] += w[j];
  fillnewrows(d, rows, n, inf);
  makeroom(d, n, w);
  insertrowentries(d, rows, w);
  setpacked(d, n, w);
  d->numconstrs = m + k;
  d->numnzs += rows->nnz;
  model->updwork += static_cast<double>(d->numnzs) + 2.0 * (n + m + k);
  // Runs after the row count was raised, with names built in prepareappend while an error could
  // still be returned. The queued arrays are read here, so the block is emptied only afterwards.
  if (rows->nranges > 0) mdlupdrangecols(model, k, rows->rhs, rows->rangelo, rangenames);
  envfree(env, rangenames);
  envfree(env, w);
  emptyrows(rows);
  return 0;
}

// Appends rows and columns together, so that old entries are moved once and a new row and a new
// column may refer to each other. Both blocks must exist. The work array spans old and new
// columns: makeroom shifts the old ones, then the new columns' own entries are written, then the
// entries of the queued rows.
int mdlupdappendboth(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpending *pend = model->pending;
  mdlpendrows *rows = pend->rows;
  mdlpendcols *cols = pend->cols;
  const int32_t n = d->numvars;
  const int32_t m = d->numconstrs;
  const int32_t kc = cols->count;
  const int32_t kr = rows->count;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  nametabfree(env, &d->varindex);
  nametabfree(env, &d->constrindex);
  nametabfree(env, &d->qcindex);
  mdldeactstale(d);
  int64_t *w = nullptr;
  char **rangenames = nullptr;
  int rc = prepareappend(model, rows, n + kc, &w, &rangenames);
  if (rc != 0) {
    emptyrows(rows);
    emptycols(cols);
    return rc;
  }
  fillnewcolumns(d, cols, inf);
  for (int32_t j = 0; j < n; ++j) w[j + 1] = d->vlen[j];
  // Each new column starts with its own entry count; countrowentries adds what the queued rows put
  // into it.
  for (int32_t j = 0; j < kc; ++j) w[n + j + 1] = cols->beg[j + 1] - cols->beg[j];
  countrowentries(rows, w);
  w[0] = 0;
  for (int32_t j = 0; j < n + kc; ++j) w[j + 1] += w[j];
  // Only old columns have entries to move. This comes before any new entry is written, since the
  // target places may still hold old ones.
  makeroom(d, n, w);
  // The new columns' own entries, their signs by the sense of their rows (old or new).
  for (int32_t j = 0; j < kc; ++j) {
    int64_t at = w[n + j];
    for (int64_t p = cols->beg[j]; p < cols->beg[j + 1]; ++p) {
      const int32_t r = cols->ind[p];
      // Indices from m on mean queued rows: with m = 4, index 5 is the second queued row. Its
      // sense still reads '>' although countrowentries has negated its values, so the test holds
      // for both kinds.
      const char s = r < m ? d->sense[r] : rows->sense[r - m];
      d->vind[at] = r;
      d->vval[at] = s == '>' ? -cols->val[p] : cols->val[p];
      ++at;
    }
    // Now the end of the column's own entries, which is where insertrowentries goes on.
    w[n + j] = at;
  }
  insertrowentries(d, rows, w);
  setpacked(d, n + kc, w);
  d->numvars = n + kc;
  // Needs the new column count for the slack positions but the old numconstrs for the first new
  // row, hence its place before the next line.
  fillnewrows(d, rows, n + kc, inf);
  d->numconstrs = m + kr;
  d->numnzs += cols->nnz + rows->nnz;
  model->updwork += static_cast<double>(d->numnzs) + 2.0 * (d->numconstrs + d->numvars);
  if (rows->nranges > 0) mdlupdrangecols(model, kr, rows->rhs, rows->rangelo, rangenames);
  envfree(env, rangenames);
  envfree(env, w);
  emptyrows(rows);
  emptycols(cols);
  return 0;
}

// After an append the model may have more items than the flag arrays hold, while scans such as the
// one in mdlhaspending run up to the model's counts. New entries become 0, no change: with varcap
// 8 and 11 variables, 8..10 are cleared. The capacities in the record are left alone, as they
// speak for all the per-item arrays and only the flags grow.
int mdlupdgrowflags(ZLVenv *env, mdlpending *pend, const mdldata *d) {
  auto grow = [&](int32_t bit, int32_t **flags, int32_t cap, int32_t count) {
    // Without the cycle bit the flags have no meaning, so there is nothing to carry over.
    if ((pend->flags & bit) == 0 || *flags == nullptr || cap >= count) return 0;
    if (count == 0) {
      envfree(env, *flags);
      *flags = nullptr;
      return 0;
    }
    const int32_t zero = 0;
    return growto(env, flags, static_cast<size_t>(cap), static_cast<size_t>(count), &zero);
  };
  int rc = grow(PEND_VARFLAGS, &pend->varflags, pend->varcap, d->numvars);
  if (rc == 0) rc = grow(PEND_CONSTRFLAGS, &pend->constrflags, pend->constrcap, d->numconstrs);
  return rc;
}

// Applies the queued SOS work in a fixed order: IIS force values, deletions, then additions.
// Deleting first lets the new sets take the freed places. The queued block is released whatever
// the outcome, so nothing in it is applied twice.
int mdlupdsos(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpendsos *sos = model->pending->sos;
  const int32_t s = d->numsos;
  const int32_t minus1 = -1;
  int rc = 0;
  // Force values are skipped when deletions are queued, because the deletion step discards the
  // whole force array anyway.
  if (sos->chg != nullptr && sos->del == nullptr) {
    if (sos->iisforce != nullptr && model->iissosforce == nullptr && d->soscap > 0) {
      model->iissosforce = allocn<int32_t>(env, static_cast<size_t>(d->soscap));
      if (model->iissosforce == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
      // -1 marks a set without a force value; the loop below overwrites only the sets whose change
      // bit is on.
      for (int32_t i = 0; rc == 0 && i < d->soscap; ++i) model->iissosforce[i] = -1;
    }
    if (rc == 0 && model->iissosforce != nullptr && sos->iisforce != nullptr) {
      for (int32_t i = 0; i < s; ++i) {
        if ((sos->chg[i] & QCHG_IISFORCE) != 0) model->iissosforce[i] = sos->iisforce[i];
      }
    }
    model->updwork += s;
  }
  if (rc == 0 && sos->del != nullptr) {
    d->sosvalid = 0;
    d->updword = 0;
    int32_t kept = 0;
    int32_t at = 0;
    for (int32_t i = 0; i < s; ++i) {
      // Both ends are read before any start is written. The compaction writes at or before the
      // place it reads, so it can run in place: starts 0, 2, 5, 6 with the middle set deleted
      // become 0, 2, 3.
      const int32_t first = d->sosbeg[i];
      const int32_t last = d->sosbeg[i + 1];
      d->sosbeg[i] = at;
      if (sos->del[i] != 0) continue;
      d->sostype[kept] = d->sostype[i];
      d->sosbeg[kept] = at;
      for (int32_t p = first; p < last; ++p) {
        d->sosind[at] = d->sosind[p];
        d->sosweight[at] = d->sosweight[p];
        ++at;
      }
      ++kept;
    }
    // Without any set the start array may not exist.
    if (s > 0) d->sosbeg[kept] = at;
    d->numsos = kept;
    model->updwork += at;
    // The force values are indexed by the old positions, which no longer match after a deletion;
    // they are dropped, not compacted.
    envfree(env, model->iissosforce);
    model->iissosforce = nullptr;
  }
  if (rc == 0 && sos->count > 0) {
    d->sosvalid = 0;
    d->updword = 0;
    const int32_t old = d->numsos;
    const int32_t total = old + sos->count;
    if (d->soscap < total) {
      const size_t from = static_cast<size_t>(std::max(d->soscap, 0));
      const size_t n = static_cast<size_t>(total);
      const bool fresh = d->sosbeg == nullptr;
      rc = growto(env, &d->sostype, from, n);
      // Start arrays hold one entry more than the capacity, so both the old and the new size are
      // shifted by one.
      if (rc == 0) rc = growto(env, &d->sosbeg, from + 1, n + 1);
      if (rc == 0 && fresh) d->sosbeg[0] = 0;
      if (rc == 0) rc = growif(env, &model->iissosforce, from, n, &minus1);
      // Raised only once every array has grown. After a failure part way some arrays are larger
      // than recorded, which does no harm, and the next attempt grows them again.
      if (rc == 0) d->soscap = total;
    }
    const int32_t end = old > 0 ? d->sosbeg[old] : 0;
    if (rc == 0 && d->sosnnzcap < end + sos->nnz) {
      const size_t n = static_cast<size_t>(end + sos->nnz);
      rc = growto(env, &d->sosind, 0, n);
      if (rc == 0) rc = growto(env, &d->sosweight, 0, n);
      if (rc == 0) d->sosnnzcap = end + sos->nnz;
    }
    if (rc == 0) {
      for (int32_t i = 0; i < sos->count; ++i) {
        d->sostype[old + i] = sos->type[i];
        // Queued starts are moved behind the existing members: with end 3 and queued starts 0, 2,
        // 5 the new sets end at 5 and 8.
        d->sosbeg[old + i + 1] = end + sos->beg[i + 1];
      }
      d->sosbeg[old] = end;
      if (sos->nnz > 0) {
        std::memcpy(d->sosind + end, sos->ind, static_cast<size_t>(sos->nnz) * sizeof(int32_t));
        std::memcpy(d->sosweight + end, sos->weight,
                    static_cast<size_t>(sos->nnz) * sizeof(double));
      }
      d->numsos = total;
    }
  }
  // The weights of the changed SOS are checked at the start of the next update.
  if (rc == 0 && d->numsos == 0) {
    mdlfreesos(env, d);
    envfree(env, model->iissosforce);
    model->iissosforce = nullptr;
  }
  mdlpendsosfree(env, &model->pending->sos);
  return rc;
}

// The staged constraints are released even when applying them fails; the caller gets the error of
// the apply step.
int mdlupdgenconstrs(ZLVmodel *model) {
  int rc = gcpendapply(model, model->pending->genconstrs);
  gcpendfree(model->env, &model->pending->genconstrs);
  return rc;
}

int mdlupdnlrows(ZLVmodel *model) {
  int rc = nlrowsappend(model->env, model->pending->nlrows, model->data);
  nlrowlistfree(model->env, &model->pending->nlrows);
  return rc;
}

// The staged data is released only on success; after an error it stays in the record.
int mdlupdnl(ZLVmodel *model) {
  int rc = nlpendapply(model->env, model->pending->nl, model);
  if (rc == 0) nlpendfree(model->env, &model->pending->nl);
  return rc;
}

// Changes of existing constraints come first, while indices still match the queued arrays; then
// deleted ones are squeezed out, and last the new ones are appended. Linear and quadratic parts
// have separate starts and capacities but share the constraint index. The block is released on
// every path.
int mdlupdqconstrs(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpendqc *qc = model->pending->qcs;
  const int32_t q = d->numqconstrs;
  const int32_t minus1 = -1;
  char *nullstr = nullptr;
  int rc = 0;
  if (qc->chg != nullptr) {
    nametabfree(env, &d->qcindex);
    if (qc->chgiisforce != nullptr && model->iisqconstrforce == nullptr && d->qccap > 0) {
      model->iisqconstrforce = allocn<int32_t>(env, static_cast<size_t>(d->qccap));
      if (model->iisqconstrforce == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
      for (int32_t i = 0; rc == 0 && i < d->qccap; ++i) model->iisqconstrforce[i] = -1;
    }
    // The change arrays cover only the constraints that existed when they were sized. With 6
    // constraints and nexist 4, the last two are neither changed nor deleted.
    const int32_t covered = std::min(q, qc->nexist);
    for (int32_t i = 0; rc == 0 && i < covered; ++i) {
      const int32_t bits = qc->chg[i];
      if ((bits & QCHG_SENSE) != 0) d->qcsense[i] = qc->chgsense[i];
      if ((bits & QCHG_RHS) != 0) d->qcrhs[i] = qc->chgrhs[i];
      if ((bits & QCHG_IISFORCE) != 0 && model->iisqconstrforce != nullptr) {
        model->iisqconstrforce[i] = qc->chgiisforce[i];
      }
    }
    model->updwork += d->numqcnzs + q;
    int32_t kept = 0;
    int32_t lat = 0;
    int32_t qat = 0;
    for (int32_t i = 0; rc == 0 && i < q; ++i) {
      const bool del = i < covered && (qc->chg[i] & QCHG_DELETE) != 0;
      // Read before the starts below are overwritten. Since kept never passes i, the start of
      // constraint i + 1 is still the old one when its turn comes. Without deletions every item is
      // copied onto itself.
      const int32_t l0 = d->qclbeg[i], l1 = d->qclbeg[i + 1];
      const int32_t q0 = d->qcqbeg[i], q1 = d->qcqbeg[i + 1];
      d->qclbeg[i] = lat;
      d->qcqbeg[i] = qat;
      if (del) {
        if (d->qcname != nullptr) ++model->delnames;
        if (d->qctag != nullptr && d->qctag[i] != nullptr) ++model->deltags;
        continue;
      }
      d->qcsense[kept] = d->qcsense[i];
      d->qcrhs[kept] = d->qcrhs[i];
      if (d->qcname != nullptr) d->qcname[kept] = d->qcname[i];
      if (d->qctag != nullptr) d->qctag[kept] = d->qctag[i];
      if (model->iisqconstrforce != nullptr) {
        model->iisqconstrforce[kept] = model->iisqconstrforce[i];
      }
      d->qclbeg[kept] = lat;
      d->qcqbeg[kept] = qat;
      for (int32_t p = l0; p < l1; ++p, ++lat) {
        d->qclind[lat] = d->qclind[p];
        d->qclval[lat] = d->qclval[p];
      }
      for (int32_t p = q0; p < q1; ++p, ++qat) {
        d->qcqrow[qat] = d->qcqrow[p];
        d->qcqcol[qat] = d->qcqcol[p];
        d->qcqval[qat] = d->qcqval[p];
      }
      ++kept;
    }
    if (rc == 0 && q > 0) {
      d->qclbeg[kept] = lat;
      d->qcqbeg[kept] = qat;
      // Any deletion resets the force values of all constraints, including those just moved along;
      // without one they stay.
      if (kept < q) {
        envfree(env, model->iisqconstrforce);
        model->iisqconstrforce = nullptr;
      }
      // The count and the entry total change only after the compaction is complete.
      d->numqconstrs = kept;
      d->numqcnzs = lat + qat;
      d->qcstate = 0;
    }
  }
  if (rc == 0 && qc->count > 0) {
    nametabfree(env, &d->qcindex);
    const int32_t old = d->numqconstrs;
    const int32_t g = old > 0 ? d->qclbeg[old] : 0;
    const int32_t h = old > 0 ? d->qcqbeg[old] : 0;
    const int32_t total = old + qc->count;
    if (d->qccap < total) {
      const size_t from = static_cast<size_t>(std::max(d->qccap, 0));
      const size_t n = static_cast<size_t>(total);
      const bool fresh = d->qclbeg == nullptr;
      // Tags, names and force values are optional and grow only where present; the other arrays
      // are needed for every constraint and are created here when absent.
      rc = growif(env, &d->qctag, from, n, &nullstr);
      if (rc == 0) rc = growto(env, &d->qclbeg, from + 1, n + 1);
      if (rc == 0) rc = growto(env, &d->qcqbeg, from + 1, n + 1);
      if (rc == 0 && fresh) d->qclbeg[0] = d->qcqbeg[0] = 0;
      if (rc == 0) rc = growto(env, &d->qcsense, from, n);
      if (rc == 0) rc = growto(env, &d->qcrhs, from, n);
      if (rc == 0) rc = growif(env, &d->qcname, from, n, &nullstr);
      if (rc == 0) rc = growif(env, &model->iisqconstrforce, from, n, &minus1);
      if (rc == 0) d->qccap = total;
    }
    if (rc == 0 && d->qclnnzcap < g + qc->lnnz) {
      const size_t n = static_cast<size_t>(g + qc->lnnz);
      rc = growto(env, &d->qclind, 0, n);
      if (rc == 0) rc = growto(env, &d->qclval, 0, n);
      if (rc == 0) d->qclnnzcap = g + qc->lnnz;
    }
    if (rc == 0 && d->qcqnnzcap < h + qc->qnnz) {
      const size_t n = static_cast<size_t>(h + qc->qnnz);
      rc = growto(env, &d->qcqrow, 0, n);
      if (rc == 0) rc = growto(env, &d->qcqcol, 0, n);
      if (rc == 0) rc = growto(env, &d->qcqval, 0, n);
      if (rc == 0) d->qcqnnzcap = h + qc->qnnz;
    }
    if (rc == 0 && d->qcname == nullptr && anyname(qc->name, qc->count)) {
      // Allocated after the growth above, so qccap already covers the new constraints; the zeroed
      // entries leave the older ones unnamed.
      d->qcname = static_cast<char **>(envcalloc(env, static_cast<size_t>(d->qccap), 8));
      if (d->qcname == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    if (rc == 0) {
      for (int32_t i = 0; i < qc->count; ++i) {
        d->qclbeg[old + i + 1] = g + qc->lbeg[i + 1];
        d->qcqbeg[old + i + 1] = h + qc->qbeg[i + 1];
        d->qcsense[old + i] = qc->sense[i];
        d->qcrhs[old + i] = qc->rhs[i];
        if (d->qcname != nullptr) d->qcname[old + i] = qc->name[i];
      }
      if (qc->lnnz > 0) {
        std::memcpy(d->qclind + g, qc->lind, static_cast<size_t>(qc->lnnz) * 4);
        std::memcpy(d->qclval + g, qc->lval, static_cast<size_t>(qc->lnnz) * 8);
      }
      if (qc->qnnz > 0) {
        std::memcpy(d->qcqrow + h, qc->qrow, static_cast<size_t>(qc->qnnz) * 4);
        std::memcpy(d->qcqcol + h, qc->qcol, static_cast<size_t>(qc->qnnz) * 4);
        std::memcpy(d->qcqval + h, qc->qval, static_cast<size_t>(qc->qnnz) * 8);
      }
      d->numqconstrs = total;
      // The closing starts are the totals of the two parts, so their sum counts linear and
      // quadratic entries together.
      d->numqcnzs = d->qclbeg[total] + d->qcqbeg[total];
      d->qcstate = 0;
    }
  }
  mdlpendqcfree(env, &model->pending->qcs);
  return rc;
}

// Additions are the only work queued for bilinear constraints. The arrays are grown first and the
// count is raised last, so after a failed growth the model still shows its old constraints. An
// empty block is merely released.
int mdlupdbilins(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpendbilin *bl = model->pending->bilins;
  const int32_t k = bl->count;
  char *nullstr = nullptr;
  int rc = 0;
  if (k > 0) {
    const int32_t a = d->numbilinear;
    const int32_t b = a > 0 ? d->bilinbeg[a] : 0;
    const int32_t total = a + k;
    if (d->bilincap < total) {
      const size_t from = static_cast<size_t>(std::max(d->bilincap, 0));
      const size_t n = static_cast<size_t>(total);
      const bool fresh = d->bilinbeg == nullptr;
      rc = growto(env, &d->bilinbeg, from + 1, n + 1);
      if (rc == 0 && fresh) d->bilinbeg[0] = 0;
      if (rc == 0) rc = growto(env, &d->bilinleft, from, n);
      if (rc == 0) rc = growto(env, &d->bilinright, from, n);
      if (rc == 0) rc = growto(env, &d->bilincoef, from, n);
      if (rc == 0) rc = growto(env, &d->bilinsense, from, n);
      if (rc == 0) rc = growto(env, &d->bilinrhs, from, n);
      if (rc == 0) rc = growif(env, &d->bilinname, from, n, &nullstr);
      if (rc == 0) d->bilincap = total;
    }
    // The block keeps no separate entry count; the closing start serves as one.
    const int32_t nnz = bl->beg[k];
    if (rc == 0 && d->bilinnnzcap < b + nnz) {
      const size_t n = static_cast<size_t>(b + nnz);
      rc = growto(env, &d->bilinind, 0, n);
      if (rc == 0) rc = growto(env, &d->bilinval, 0, n);
      if (rc == 0) d->bilinnnzcap = b + nnz;
    }
    if (rc == 0 && d->bilinname == nullptr && anyname(bl->name, k)) {
      d->bilinname = static_cast<char **>(envcalloc(env, static_cast<size_t>(d->bilincap), 8));
      if (d->bilinname == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    }
    if (rc == 0) {
      for (int32_t i = 0; i < k; ++i) {
        d->bilinbeg[a + i + 1] = b + bl->beg[i + 1];
        d->bilinleft[a + i] = bl->left[i];
        d->bilinright[a + i] = bl->right[i];
        d->bilincoef[a + i] = bl->coef[i];
        d->bilinsense[a + i] = bl->sense[i];
        d->bilinrhs[a + i] = bl->rhs[i];
        if (d->bilinname != nullptr) d->bilinname[a + i] = bl->name[i];
      }
      if (nnz > 0) {
        std::memcpy(d->bilinind + b, bl->ind, static_cast<size_t>(nnz) * 4);
        std::memcpy(d->bilinval + b, bl->val, static_cast<size_t>(nnz) * 8);
      }
      d->numbilinear = total;
    }
  }
  mdlpendbilinfree(env, &model->pending->bilins);
  return rc;
}

// Removes the existing cones marked in extra, then appends the queued ones behind the rest,
// members in their given order. The removal cannot fail, so it stands even when growing the arrays
// for the new cones does.
int mdlupdcones(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  mdlpendcones *cb = model->pending->cones;
  int rc = 0;
  if (cb->extra != nullptr && d->numcones > 0) {
    // Cones beyond the block's capacity have no mark to read and are kept.
    const int32_t covered = std::min(d->numcones, cb->cap);
    int32_t kept = 0;
    int32_t at = 0;
    for (int32_t i = 0; i < d->numcones; ++i) {
      const int32_t first = d->conebeg[i];
      const int32_t last = d->conebeg[i + 1];
      if (i < covered && cb->extra[i] != 0) continue;
      d->conebeg[kept] = at;
      // Reading stays at or ahead of writing, so members shift left in place: sizes 3, 2, 4 with
      // the second removed leave starts 0, 3, 7.
      for (int32_t p = first; p < last; ++p) d->coneind[at++] = d->coneind[p];
      ++kept;
    }
    d->conebeg[kept] = at;
    d->numcones = kept;
  }
  if (cb->count > 0) {
    const int32_t old = d->numcones;
    const int32_t total = old + cb->count;
    const int32_t end = old > 0 ? d->conebeg[old] : 0;
    if (d->conecap < total) {
      const bool fresh = d->conebeg == nullptr;
      rc = growto(env, &d->conebeg, static_cast<size_t>(std::max(d->conecap, 0)) + 1,
                  static_cast<size_t>(total) + 1);
      if (rc == 0 && fresh) d->conebeg[0] = 0;
      if (rc == 0) d->conecap = total;
    }
    if (rc == 0 && d->conennzcap < end + cb->nnz) {
      rc = growto(env, &d->coneind, 0, static_cast<size_t>(end + cb->nnz));
      if (rc == 0) d->conennzcap = end + cb->nnz;
    }
    if (rc == 0) {
      for (int32_t i = 0; i < cb->count; ++i) d->conebeg[old + i + 1] = end + cb->beg[i + 1];
      d->conebeg[old] = end;
      if (cb->nnz > 0) {
        std::memcpy(d->coneind + end, cb->ind, static_cast<size_t>(cb->nnz) * sizeof(int32_t));
      }
      d->numcones = total;
    }
  }
  mdlpendconesfree(env, &model->pending->cones);
  return rc;
}

// Stops at the first real change found. Activating the record alone does not count, and requests
// that would leave the model as it is, such as setting the present sense, are passed over.
int mdlhaspending(const ZLVmodel *model) {
  const mdlpending *pend = model->pending;
  if (pend == nullptr) return 0;
  const mdldata *d = model->data;
  // Flags left from an earlier cycle may still be in the array, so they are looked at only while
  // the cycle bit is set.
  if ((pend->flags & PEND_CONSTRFLAGS) != 0 && pend->constrflags != nullptr) {
    for (int32_t r = 0; r < d->numconstrs; ++r) {
      // The mask joins all the constraint change bits: 0x1 to 0x20 give 0x3f, and the IIS force
      // bit adds 0x800.
      if ((pend->constrflags[r] & 0x83f) != 0) return 1;
    }
  }
  if ((pend->flags & PEND_VARFLAGS) != 0) {
    if (pend->pwlobj != nullptr) return 1;
    if (pend->varflags != nullptr) {
      for (int32_t j = 0; j < d->numvars; ++j) {
        // All variable change bits together are 0x1fff; VCHG_PWLOBJ (0x40) is left out, giving
        // 0x1fbf, because the test for the piecewise-linear block above stands in for it.
        if ((pend->varflags[j] & 0x1fbf) != 0) return 1;
      }
    }
  }
  if (pend->rows != nullptr && (pend->rows->count != 0 || pend->rows->nranges != 0)) return 1;
  if (pend->cols != nullptr && pend->cols->count != 0) return 1;
  if (pend->coefs != nullptr && pend->coefs->count != 0) return 1;
  if (pend->qterms != nullptr && pend->qterms->count != 0) return 1;
  if (pend->bounds != nullptr && pend->bounds->nlo + pend->bounds->nup != 0) return 1;
  // The mere presence of the deletion or change array counts, even if every entry in it is 0.
  if (pend->sos != nullptr &&
      (pend->sos->count != 0 || pend->sos->del != nullptr || pend->sos->chg != nullptr)) {
    return 1;
  }
  if (pend->qcs != nullptr && (pend->qcs->count != 0 || pend->qcs->chg != nullptr)) return 1;
  if (pend->bilins != nullptr && pend->bilins->count != 0) return 1;
  if (pend->cones != nullptr && (pend->cones->count != 0 || pend->cones->extra != nullptr)) {
    return 1;
  }
  int structural = 0;
  int names = 0;
  int tags = 0;
  gcpendkinds(pend->genconstrs, &structural, &names);
  if (structural != 0 || names != 0) return 1;
  int rows = 0;
  nlrowspending(pend->nlrows, &rows);
  if (rows != 0) return 1;
  nlpendsummary(pend->nl, &structural, &names, &tags);
  if (structural != 0 || names != 0 || tags != 0 || pend->multiobj != nullptr) return 1;
  if (pend->modelsense != 0 && pend->modelsense != d->objsense) return 1;
  // PEND_NOOBJCON itself means nothing queued, so it must fail the first test; a queued constant
  // equal to the present one is no change.
  if (pend->objcon < PEND_NOOBJCON && !(pend->objcon == d->objcon)) return 1;
  // Deleting the quadratic objective changes something only if the model has quadratic terms.
  if (pend->delq != 0 && d->numqnzs > 0) return 1;
  return 0;
}

}  // namespace zelvon
