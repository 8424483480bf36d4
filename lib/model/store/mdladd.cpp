// Adding and deleting variables and linear constraints, and the value and name checks that the
// other building functions share.
#include "model/store/mdladd.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "model/store/mdlchecks.h"
#include "runtime/arena.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Counts characters without the terminating zero: a name of 255 passes, one of 256 is refused.
constexpr int MAX_NAMELEN = 255;
// Objective coefficients and right-hand sides are clamped to this magnitude; its negative in
// rangelo marks a row without a range.
constexpr double VALUE_INF = 1e100;
// A bound at or beyond this magnitude counts as infinite.
constexpr double BOUND_INF = 1e20;
// Infinite column bounds are stored as exactly this value, whatever large number the caller gave.
constexpr double STORED_INF = 1e30;
// Slack for rounding the bounds of integer columns, so that 2.000001 as a lower bound counts as 2
// and not as 3.
constexpr double INT_BOUNDTOL = 1e-5;
// The size limits are compared in double arithmetic, where the sums cannot wrap around as they
// could in integers.
constexpr double TWO_POW_63 = 9223372036854775808.0;
constexpr double INT32_LIMIT = 2147483647.0;
// First chunk of the name storage of names given after loading.
constexpr uint64_t NAMESTORE_CHUNK = 16384;

// The add functions test for NaN beforehand, since clamping would not turn a NaN into a usable
// number.
double clampvalue(double v) { return std::clamp(v, -VALUE_INF, VALUE_INF); }

// Queued additions may be addressed under UpdateMode 1: raise the addressable count. A mode
// that differs from the one of the activation fails the call.
int pendupdatemode(ZLVmodel *model, bool rows) {
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  const int32_t mode = env->par[P_UpdateMode].i;
  // Under mode 0 queued items stay unaddressable until the update, so the count is not raised.
  if (mode == 0) return 0;
  // With 10 stored and 3 queued rows the count becomes 13, so the next call may refer to indices 0
  // to 12.
  if (mode == pend->updatemode) {
    return rows ? mdlpendgrowrows(env, pend, model->data->numconstrs + pend->rows->count)
                : mdlpendgrowcols(env, pend, model->data->numvars + pend->cols->count);
  }
  logmsg(env, "Model update mode is changed between the update calls\n");
  seterror(env, ZLV_ERROR_UPDATEMODE_CHANGE, 1,
           "Model update mode change between the update calls");
  return ZLV_ERROR_UPDATEMODE_CHANGE;
}

// Checks the entries of items numitems-1 down to 0 against [0, limit), with each index at most
// once per item, and counts the coefficients below the zero tolerance. marks are left clear.
int walkitems(int numitems, int64_t numnz, const int64_t *beg, const int32_t *ind,
              const double *val, int32_t limit, int32_t *marks, double zero, int64_t *small) {
  int64_t count = 0;
  // The items are walked from the last to the first, so with several bad items the error comes
  // from the highest-numbered one.
  for (int k = numitems - 1; k >= 0; --k) {
    const int64_t start = beg[k];
    // The starts array has one entry per item and no closing one; the last item ends at numnz.
    const int64_t end = k + 1 < numitems ? beg[k + 1] : numnz;
    int rc = 0;
    int64_t j = start;
    for (; j < end; ++j) {
      const int32_t i = ind[j];
      if (i < 0 || i >= limit) {
        rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
        break;
      }
      if (marks[i] != 0) {
        rc = ZLV_ERROR_DUPLICATES;
        break;
      }
      marks[i] = 1;
      // The comparison is strict, so a coefficient exactly at the tolerance is kept, in line with
      // the >= test in copyitems.
      if (zero > std::fabs(val[j])) ++count;
    }
    // Clears just the entries marked in this item, at a cost that follows its length and not
    // limit. The entry at j is left out: an index out of range must not be used, and a duplicate
    // was marked by its earlier occurrence.
    for (int64_t t = start; t < j; ++t) marks[ind[t]] = 0;
    if (rc != 0) return rc;
  }
  *small = count;
  return 0;
}

// Copies the coefficients of n items into the block arrays behind the entries already stored,
// dropping those below zero when small > 0, and writes the starts of the new items.
template <typename Block>
int64_t copyitems(ZLVenv *env, Block *blk, int n, int64_t numnz, int64_t small, const int64_t *beg,
                  const int32_t *ind, const double *val, double zero, const char *warning) {
  // The place of the new items follows from blk->count, so the caller must raise count only after
  // this call.
  int64_t *dst = blk->beg + blk->count;
  int64_t pos = blk->nnz;
  if (n == 0) return 0;
  // In the add functions small is positive only after walkitems has run, which requires beg, so
  // beg can be read here without a test.
  if (small > 0) {
    // The warning appears once per block, however many calls drop coefficients.
    if (blk->warned == 0) {
      logmsg(env, "%s", warning);
      blk->warned = 1;
    }
    for (int k = 0; k < n; ++k) {
      // With tolerance 1e-13, 10 entries stored before, starts {0, 2} and values {1, 1e-15, 2},
      // the new starts are 10 and 11 and the closing one is 12.
      dst[k] = pos;
      const int64_t end = k + 1 < n ? beg[k + 1] : numnz;
      for (int64_t j = beg[k]; j < end; ++j) {
        if (std::fabs(val[j]) >= zero) {
          blk->ind[pos] = ind[j];
          blk->val[pos] = val[j];
          ++pos;
        }
      }
    }
  } else {
    // The first start need not be 0. Starts {5, 8} with 10 entries stored before become 10 and 13,
    // and the five leading input entries are skipped.
    const int64_t first = beg == nullptr ? 0 : beg[0];
    const int64_t len = numnz - first;
    if (len > 0) {
      std::memcpy(blk->ind + pos, ind + first, static_cast<size_t>(len) * sizeof(int32_t));
      std::memcpy(blk->val + pos, val + first, static_cast<size_t>(len) * sizeof(double));
    }
    for (int k = 0; k < n; ++k) dst[k] = (beg == nullptr ? 0 : beg[k]) - first + blk->nnz;
    pos += len > 0 ? len : 0;
  }
  // The closing start gives the end of the last item; the next append overwrites it with the same
  // value as its own first start.
  dst[n] = pos;
  const int64_t stored = pos - blk->nnz;
  blk->nnz = pos;
  return stored;
}

// Widens 32-bit starts; NULL in, NULL out. 10001 when out of memory.
int widenstarts(ZLVenv *env, int n, const int32_t *beg, int64_t **out) {
  *out = nullptr;
  // The result then stays NULL with return code 0, which the callers pass on as no starts given.
  if (beg == nullptr || n <= 0) return 0;
  // The copy belongs to the caller, who frees it with envfree. It holds n starts and no closing
  // one, as walkitems and copyitems expect.
  auto *wide = static_cast<int64_t *>(envmalloc(env, static_cast<size_t>(n) * sizeof(int64_t)));
  if (wide == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < n; ++k) wide[k] = beg[k];
  *out = wide;
  return 0;
}

// Whether the pending record holds queued changes.
bool pendingholds(const mdlpending *p) {
  if (p == nullptr) return false;
  auto some = [](const auto *blk) { return blk != nullptr && blk->count > 0; };
  // Bounds have two separate counters, one for each side, so either one makes the record count as
  // filled.
  const bool bounds = p->bounds != nullptr && (p->bounds->nlo > 0 || p->bounds->nup > 0);
  if (some(p->rows) || some(p->cols) || some(p->coefs) || some(p->qterms) || some(p->sos) ||
      some(p->qcs) || some(p->bilins) || some(p->cones) || bounds || p->modelsense != 0 ||
      p->objcon != PEND_NOOBJCON || p->delq != 0 || p->modelname != nullptr) {
    return true;
  }
  // Per-item changes (objective, types, senses, names, deletions, ...) show as change bits.
  auto anybit = [](const int32_t *flags, int32_t count, bool active) {
    // The array is consulted only when the record's flag word declares it in use; its mere
    // existence does not prove a change.
    if (!active || flags == nullptr) return false;
    for (int32_t k = 0; k < count; ++k) {
      if (flags[k] != 0) return true;
    }
    return false;
  };
  return anybit(p->varflags, p->numvars, (p->flags & PEND_VARFLAGS) != 0) ||
         anybit(p->constrflags, p->numconstrs, (p->flags & PEND_CONSTRFLAGS) != 0);
}

// The failure path of the add functions: summary message, default text, scratch marks, queue.
int addfailed(ZLVmodel *model, int rc, const char *summary, bool rowsmarks) {
  // A model that fails the check cannot carry an error text or a queue, so the code is returned
  // untouched.
  if (modelcheck(model, 0) != 0) return rc;
  setmodelerror(model, rc, 0, "%s", summary);
  modelerrdefault(model, rc);
  // A busy model's queue belongs to the running optimization: it is left alone.
  if (rc == ZLV_ERROR_OPTIMIZATION_IN_PROGRESS) return rc;
  // New rows refer to variables, so adding rows uses the variable marks; new columns refer to
  // constraints and use the constraint marks.
  if (rowsmarks) {
    mdlpendfreevarmark(model->env, model->pending);
  } else {
    mdlpendfreeconstrmark(model->env, model->pending);
  }
  // The whole queue goes, not only this call's items. A failure while copying names comes after
  // the block's count was raised, so half-finished items may already be in it.
  mdldiscardqueue(model, rc);
  return rc;
}

// Model check and busy test of every building function.
int checkbuild(ZLVmodel *model) {
  // The model is validated first, because the busy test already has to read it.
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  return mdlcheckbusy(model);
}

int queuevars(ZLVmodel *model, int numvars, int64_t numnz, const int64_t *vbeg, const int32_t *vind,
              const double *vval, const double *obj, const double *lb, const double *ub,
              const char *vtype, const char *const *varnames) {
  int rc = checkbuild(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  if (env->par[P_IgnoreNames].i != 0) varnames = nullptr;
  if ((rc = mdlchkcount(model, numnz, "numnz")) != 0) return rc;
  // With numnz 0 the three arrays may be NULL, which adds empty columns.
  if (numnz != 0 && (vbeg == nullptr || vind == nullptr || vval == nullptr)) {
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  if ((rc = mdlchkstarts64(env, numvars, vbeg, numnz)) != 0) return rc;
  // Objective and bounds are tested for NaN only, because infinite values are clamped or replaced
  // on storing. Matrix coefficients have no such treatment and must be finite.
  if ((rc = mdlchknan(env, numvars, obj)) != 0) return rc;
  mdlwarnobjclamp(env, numvars, obj, nullptr);
  if ((rc = mdlchknan(env, numvars, lb)) != 0) return rc;
  if ((rc = mdlchknan(env, numvars, ub)) != 0) return rc;
  if ((rc = mdlchknaninf64(env, numnz, vval)) != 0) return rc;
  if ((rc = mdlchkvtypes(model, numvars, vtype)) != 0) return rc;
  // The tests above look only at the arguments, so bad input is found before a pending record is
  // created for it.
  if ((rc = mdlpendget(model)) != 0) return rc;
  mdlpending *pend = model->pending;
  if ((rc = mdlpenduseconstrmark(env, pend)) != 0) return rc;
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  int64_t small = 0;
  if (vbeg != nullptr) {
    // Indices are checked against the record's constraint count, which can include queued rows
    // under UpdateMode 1.
    rc = walkitems(numvars, numnz, vbeg, vind, vval, pend->numconstrs, pend->constrmark, zero,
                   &small);
    if (rc != 0) return rc;
  }
  if (pend->cols == nullptr) {
    // Guards the capacity passed in the next line, computed as double so that the test itself
    // cannot overflow.
    if (static_cast<double>(numnz) + 1000 >= TWO_POW_63) return ZLV_ERROR_OUT_OF_MEMORY;
    pend->cols = mdlpendcolsnew(env, numvars + 50, numnz + 1000);
    if (pend->cols == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  mdlpendcols *cols = pend->cols;
  // Remembered before the append raises count; the names below belong to the slots from here on.
  const int32_t first = cols->count;
  rc = mdlpendaddcols(env, cols, numvars, numnz, small, vbeg, vind, vval, obj, lb, ub, vtype, 'C');
  if (rc != 0) return rc;
  if (mdlkeepsnames(model)) {
    mdldata *data = model->data;
    // Numbers for default names are not handed out again: with 5 stored variables and nextcolname
    // 8, the next unnamed one becomes C8. Named variables use up a number as well.
    const int64_t base = std::max<int64_t>(data->nextcolname, data->numvars);
    rc = mdlcopynames(model, numvars, varnames, "C", base, cols->name + first);
    if (rc != 0) return rc;
    data->nextcolname = static_cast<int32_t>(base + numvars);
  }
  // This runs last, so the addressable count grows only after the columns are completely queued.
  return pendupdatemode(model, false);
}

int queuedeletions(ZLVmodel *model, int numdel, const int32_t *ind, bool vars) {
  int rc = mdlcheckbusy(model);
  if (rc != 0) return rc;
  if ((rc = mdlchkcount(model, numdel, "numdel")) != 0) return rc;
  if (numdel >= 1 && ind == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if ((rc = mdlpendget(model)) != 0) return rc;
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  // The change flags are made ready even when numdel is 0; only the marking below is skipped.
  rc = vars ? mdlpendusevarflags(env, pend) : mdlpenduseconstrflags(env, pend);
  if (rc != 0) return rc;
  if (numdel < 1) return 0;
  int32_t *flags = vars ? pend->varflags : pend->constrflags;
  const int32_t limit = vars ? pend->numvars : pend->numconstrs;
  for (int i = 0; i < numdel; ++i) {
    // Earlier indices may already carry the delete bit when this fails; deleteitems then discards
    // the queue, so no partial deletion remains.
    if (ind[i] < 0 || ind[i] >= limit) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    // Setting a bit makes a repeated index harmless and keeps the other changes recorded for the
    // item.
    flags[ind[i]] |= vars ? VCHG_DELETE : CCHG_DELETE;
  }
  return 0;
}

int deletefailed(ZLVmodel *model, int rc, const char *summary) {
  if (model == nullptr) return rc;
  if (modelcheck(model, 0) != 0) return rc;
  setmodelerror(model, rc, 0, "%s", summary);
  // The deletion path uses no scratch marks, so unlike addfailed it has only the queue to drop. A
  // busy model keeps its queue.
  if (rc != ZLV_ERROR_OPTIMIZATION_IN_PROGRESS) mdldiscardqueue(model, rc);
  return rc;
}

int deleteitems(ZLVmodel *model, int numdel, const int32_t *ind, bool vars) {
  const char *summary = vars ? "Problem deleting variable" : "Problem deleting constraint";
  int rc = ZLVcheckmodel(model);
  if (rc == 0) rc = queuedeletions(model, numdel, ind, vars);
  return rc != 0 ? deletefailed(model, rc, summary) : 0;
}

}  // namespace

// ---- Value checks and names ----

int mdlchkcount(ZLVmodel *model, int64_t count, const char *what) {
  if (count >= 0) return 0;
  // The count goes into the message as a 64-bit number, because callers also pass nonzero counts
  // beyond 32 bits.
  setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid argument: %s is negative (%lld)",
                what, static_cast<long long>(count));
  return ZLV_ERROR_INVALID_ARGUMENT;
}

void mdldiscardqueue(ZLVmodel *model, int rc) {
  // This must be asked before the discard below. With nothing queued the present error text stays
  // as it is, since no earlier change was lost.
  if (pendingholds(model->pending)) {
    // The buffer is read under its lock: other models of the environment may write it.
    char text[512];
    // The text is copied out because it becomes part of the message that replaces it.
    errorsave(model->env, text, sizeof text);
    setmodelerror(model, rc, 1,
                  "%s (all model changes queued since the last update were discarded)", text);
  }
  mdlpenddiscard(model->env, model->pending);
}

void mdlwarnobjclamp(ZLVenv *env, int64_t count, const double *obj, const int32_t *index) {
  if (obj == nullptr) return;
  for (int64_t k = 0; k < count; ++k) {
    // Infinity is reported, exactly 1e100 is not, and a NaN is passed over because its comparison
    // is false.
    if (!(std::fabs(obj[k]) > VALUE_INF)) continue;
    logmsg(env,
           "Warning: objective coefficient %g of %s %lld is beyond %g in magnitude and is "
           "stored as %g\n",
           obj[k], index != nullptr ? "variable" : "element",
           static_cast<long long>(index != nullptr ? index[k] : k), VALUE_INF,
           obj[k] > 0 ? VALUE_INF : -VALUE_INF);
    // One warning per call is enough, so later oversized coefficients are clamped without a
    // message.
    return;
  }
}

int mdlchknamelen(ZLVmodel *model, const char *name) {
  if (name == nullptr || std::strlen(name) <= MAX_NAMELEN) return 0;
  setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                "Name too long (maximum name length is %d characters)", MAX_NAMELEN);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

int mdlchkvtypes(ZLVmodel *model, int count, const char *types) {
  // No types given means the default type of the append applies.
  if (types == nullptr) return 0;
  for (int k = 0; k < count; ++k) {
    switch (types[k]) {
      case 'C':
      case 'c':
      case 'B':
      case 'b':
      case 'I':
      case 'i':
      case 'S':
      case 's':
      case 'N':
      case 'n':
        // This continues the loop over the types. Both letter cases pass here; mdlpendaddcols
        // converts to upper case when storing.
        continue;
      default:
        setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid variable type '%c'", types[k]);
        return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  return 0;
}

bool mdlnormsense(char c, char *out) {
  switch (c) {
    case '<':
    case 'L':
    case 'l':
      *out = '<';
      return true;
    case '=':
    case 'E':
    case 'e':
      *out = '=';
      return true;
    case '>':
    case 'G':
    case 'g':
      *out = '>';
      return true;
    default:
      // *out is left as it was, so the result may be used only after a true return.
      return false;
  }
}

// The names of a remote model live on its server: the stub queues every name for the update.
int mdlkeepsnames(const ZLVmodel *model) {
  // When this is 0 the add functions skip the name copying, and the name slots stay NULL as the
  // append left them.
  return model->remotenum > 0 || model->data->loadnames != nullptr;
}

int mdlcopynames(ZLVmodel *model, int n, const char *const *names, const char *prefix, int64_t base,
                 char **out) {
  if (n <= 0) return 0;
  // Two passes: the first adds up the exact space, the second writes into a single piece. With
  // base 8, prefix C and names {"x", ""}, x takes 2 bytes and C9 takes 3, in total 5.
  uint64_t total = 0;
  for (int k = 0; k < n; ++k) {
    const char *name = names != nullptr ? names[k] : nullptr;
    if (name != nullptr && name[0] != '\0') {
      if (int rc = mdlchknamelen(model, name); rc != 0) return rc;
      total += std::strlen(name) + 1;
    } else {
      // With no buffer, snprintf returns the length without the terminating zero, hence the 1
      // added.
      total += static_cast<uint64_t>(
                   std::snprintf(nullptr, 0, "%s%lld", prefix, static_cast<long long>(base + k))) +
               1;
    }
  }
  ZLVenv *env = model->env;
  mdldata *data = model->data;
  // The name storage is created on first use and then shared by the later calls for rows and
  // columns.
  if (data->namestore == nullptr) {
    data->namestore = arenacreate(env, NAMESTORE_CHUNK);
    if (data->namestore == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The names live in the arena of the model data, so the pointers put into out must not be freed
  // one by one.
  auto *piece = static_cast<char *>(arenaalloc(env, data->namestore, total));
  if (piece == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int k = 0; k < n; ++k) {
    const char *name = names != nullptr ? names[k] : nullptr;
    size_t len;
    if (name != nullptr && name[0] != '\0') {
      len = std::strlen(name);
      std::memcpy(piece, name, len + 1);
    } else {
      // total is the space left in the piece. The first pass formatted the same strings, so
      // nothing is cut off.
      len = static_cast<size_t>(
          std::snprintf(piece, total, "%s%lld", prefix, static_cast<long long>(base + k)));
    }
    out[k] = piece;
    piece += len + 1;
    total -= len + 1;
  }
  return 0;
}

// ---- Appending to the blocks ----

int mdlpendaddrows(ZLVenv *env, ZLVmodel *model, mdlpendrows *blk, int numconstrs, int64_t numnz,
                   int64_t small, const int64_t *cbeg, const int32_t *cind, const double *cval,
                   const char *sense, const double *lower, const double *rhs) {
  const int n = numconstrs;
  // Tested in double before the integer sums below are formed, with the same margins and the
  // factor 1.5, so the new capacities fit their types.
  if ((static_cast<double>(blk->nnz) + static_cast<double>(numnz) + 1000) * 1.5 >= TWO_POW_63 ||
      (static_cast<double>(n) + 50 + blk->count) * 1.5 > INT32_LIMIT) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t cap = blk->cap;
  int64_t nnzcap = blk->nnzcap;
  // Growing by half as much again keeps repeated single additions cheap: an empty block with room
  // for 50 that receives 100 rows grows to (100 + 50) * 1.5 = 225.
  if (blk->cap < blk->count + n) cap = static_cast<int32_t>((blk->count + n + 50) * 1.5);
  if (blk->nnzcap < blk->nnz + numnz) {
    nnzcap = static_cast<int64_t>((static_cast<double>(blk->nnz + numnz) + 1000) * 1.5);
  }
  // Both arrays have their room before anything is written; without need for growth the present
  // capacities are passed unchanged.
  if (int rc = mdlpendrowsgrow(env, blk, cap, nnzcap); rc != 0) return rc;
  const int32_t at = blk->count;
  for (int k = 0; k < n; ++k) {
    char s = '<';
    // An invalid sense returns before count is raised, so the slots filled so far do not belong to
    // the block.
    if (sense != nullptr && !mdlnormsense(sense[k], &s)) {
      if (model != nullptr) {
        setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'",
                      sense[k]);
      }
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    blk->sense[at + k] = s;
    blk->rhs[at + k] = rhs != nullptr ? clampvalue(rhs[k]) : 0.0;
  }
  int32_t ranges = 0;
  // A second pass turns lower bounds into ranges and overrides the sense and right-hand side set
  // above. Bounds 2 and 8 give '=' with rhs 8 and rangelo 2.
  for (int k = 0; k < n; ++k) {
    blk->rangelo[at + k] = -VALUE_INF;
    if (lower == nullptr) continue;
    const double lo = lower[k];
    // Without a finite lower bound the row remains the plain row stored above, for range input '<'
    // with the upper bound.
    if (lo <= -BOUND_INF) continue;
    // With only the lower bound finite, the row becomes '>' with that bound as right-hand side and
    // needs no range.
    if (rhs != nullptr && rhs[k] >= BOUND_INF) {
      blk->sense[at + k] = '>';
      blk->rhs[at + k] = clampvalue(lo);
    } else {
      blk->sense[at + k] = '=';
      blk->rangelo[at + k] = lo;
      ++ranges;
    }
  }
  // New slots get NULL first, so a row whose name is not copied later holds no stray pointer.
  for (int k = 0; k < n; ++k) blk->name[at + k] = nullptr;
  copyitems(env, blk, n, numnz, small, cbeg, cind, cval, env->par[P_ZELV_PAR_ZERO].d,
            "Warning for adding constraints: zero or small (< 1e-13) coefficients, ignored\n");
  // The counts rise only now, when the rows are complete; copyitems above still needed the old
  // count to find its place.
  blk->count += n;
  blk->nranges += ranges;
  return 0;
}

int mdlpendaddcols(ZLVenv *env, mdlpendcols *blk, int numvars, int64_t numnz, int64_t small,
                   const int64_t *vbeg, const int32_t *vind, const double *vval, const double *obj,
                   const double *lb, const double *ub, const char *vtype, char deftype) {
  const int n = numvars;
  if ((static_cast<double>(blk->nnz) + static_cast<double>(numnz) + 1000) * 1.5 >= TWO_POW_63 ||
      (static_cast<double>(n) + 50 + blk->count) * 1.5 > INT32_LIMIT) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  int32_t cap = blk->cap;
  int64_t nnzcap = blk->nnzcap;
  if (blk->cap < blk->count + n) cap = static_cast<int32_t>((blk->count + n + 50) * 1.5);
  if (blk->nnzcap < blk->nnz + numnz) {
    nnzcap = static_cast<int64_t>((static_cast<double>(blk->nnz + numnz) + 1000) * 1.5);
  }
  if (int rc = mdlpendcolsgrow(env, blk, cap, nnzcap); rc != 0) return rc;
  const int32_t at = blk->count;
  // A binary default gives an upper bound of 1 only when neither types nor upper bounds are
  // passed; the lower default is 0 in each case.
  const double defub = (vtype == nullptr && deftype == 'B') ? 1.0 : STORED_INF;
  for (int k = 0; k < n; ++k) {
    blk->obj[at + k] = obj != nullptr ? clampvalue(obj[k]) : 0.0;
    double l = lb != nullptr ? lb[k] : 0.0;
    double u = ub != nullptr ? ub[k] : defub;
    // The bounds are brought to the stored infinity before the rounding below, which leaves 1e30
    // unchanged. An upper bound of 1e25 becomes 1e30.
    if (l <= -BOUND_INF) l = -STORED_INF;
    if (u >= BOUND_INF) u = STORED_INF;
    char t = deftype;
    // Rounding happens only for explicitly given types; a default type leaves the bounds as they
    // are.
    if (vtype != nullptr) {
      t = static_cast<char>(std::toupper(static_cast<unsigned char>(vtype[k])));
      // Bounds [0.3, 4.7] of an integer column become [1, 4], while an interval without an
      // integer, such as [0.3, 0.6], comes out as [1, 0]. A column with equal bounds keeps its
      // value unrounded.
      if (t != 'C' && t != 'S' && l != u) {
        // Adding 0.0 turns a rounded -0 into +0.
        l = std::ceil(l - INT_BOUNDTOL) + 0.0;
        u = std::floor(u + INT_BOUNDTOL) + 0.0;
        if (t == 'B') {
          // For a binary column the rounded bounds are clipped, so [-3, 7] becomes [0, 1].
          l = std::max(l, 0.0);
          u = std::min(u, 1.0);
        }
      }
    }
    blk->vtype[at + k] = t;
    blk->lb[at + k] = l;
    blk->ub[at + k] = u;
    blk->name[at + k] = nullptr;
  }
  copyitems(env, blk, n, numnz, small, vbeg, vind, vval, env->par[P_ZELV_PAR_ZERO].d,
            "Warning for adding variables: zero or small (< 1e-13) coefficients, ignored\n");
  blk->count += n;
  return 0;
}

// ---- Linear constraints ----

int mdladdconstrscore(ZLVmodel *model, int numconstrs, int64_t numnz, const int64_t *cbeg,
                      const int32_t *cind, const double *cval, const char *sense,
                      const double *lower, const double *rhs, const char *const *names) {
  // Adding nothing succeeds before the model is even checked.
  if (numconstrs == 0) {
    modelerrdefault(model, 0);
    return 0;
  }
  int rc = checkbuild(model);
  if (rc == 0) rc = mdlchkcount(model, numconstrs, "numconstrs");
  if (rc != 0) return addfailed(model, rc, "Problem adding constraints", true);
  ZLVenv *env = model->env;
  if (env->par[P_IgnoreNames].i != 0) names = nullptr;
  // The steps are gathered in a lambda so that any early return reaches the one call of addfailed
  // below.
  auto body = [&]() -> int {
    if (int err = mdlchkcount(model, numnz, "numnz"); err != 0) return err;
    // The starts array is required here even for a single row, because walkitems and copyitems
    // find the rows through it.
    if (numnz > 0 && (cbeg == nullptr || cind == nullptr || cval == nullptr)) {
      return ZLV_ERROR_NULL_ARGUMENT;
    }
    int err;
    if ((err = mdlchkstarts64(env, numconstrs, cbeg, numnz)) != 0) return err;
    // Coefficients must be finite, whereas lower and rhs may be infinite, since that is how an
    // open side is expressed.
    if ((err = mdlchknaninf64(env, numnz, cval)) != 0) return err;
    if (lower != nullptr && (err = mdlchknan(env, numconstrs, lower)) != 0) return err;
    if ((err = mdlchknan(env, numconstrs, rhs)) != 0) return err;
    if ((err = mdlpendget(model)) != 0) return err;
    mdlpending *pend = model->pending;
    if ((err = mdlpendusevarmark(env, pend)) != 0) return err;
    const double zero = env->par[P_ZELV_PAR_ZERO].d;
    int64_t small = 0;
    if (cbeg != nullptr) {
      // Row entries are checked against the record's variable count, which can include queued
      // columns under UpdateMode 1.
      err = walkitems(numconstrs, numnz, cbeg, cind, cval, pend->numvars, pend->varmark, zero,
                      &small);
      if (err != 0) return err;
    }
    if (pend->rows == nullptr) {
      pend->rows = mdlpendrowsnew(env, numconstrs + 50, numnz + 1000);
      if (pend->rows == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    mdlpendrows *rows = pend->rows;
    // The append moves count on, so the first new slot is kept for the names.
    const int32_t first = rows->count;
    err = mdlpendaddrows(env, model, rows, numconstrs, numnz, small, cbeg, cind, cval, sense, lower,
                         rhs);
    if (err != 0) return err;
    if (mdlkeepsnames(model)) {
      mdldata *data = model->data;
      // Taking the larger of the counter and the row count keeps default numbers rising even after
      // rows were deleted.
      const int64_t base = std::max<int64_t>(data->nextrowname, data->numconstrs);
      err = mdlcopynames(model, numconstrs, names, "R", base, rows->name + first);
      if (err != 0) return err;
      data->nextrowname = static_cast<int32_t>(base + numconstrs);
    }
    return pendupdatemode(model, true);
  };
  rc = body();
  if (rc != 0) return addfailed(model, rc, "Problem adding constraints", true);
  modelerrdefault(model, 0);
  return 0;
}

int mdladdconstrs32(ZLVmodel *model, int numconstrs, int numnz, const int32_t *cbeg,
                    const int32_t *cind, const double *cval, const char *sense, const double *lower,
                    const double *rhs, const char *const *names) {
  if (numconstrs == 0) return 0;
  // This return and the model check below bypass addfailed, so changes queued earlier survive
  // them.
  if (numnz > 0 && cbeg == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // Negative counts must not reach widenstarts. The core refuses them by name before it looks at
  // the starts, so NULL can stand in for them.
  if (numconstrs < 0 || numnz < 0) {
    return mdladdconstrscore(model, numconstrs, numnz, nullptr, cind, cval, sense, lower, rhs,
                             names);
  }
  int64_t *wide = nullptr;
  if (widenstarts(model->env, numconstrs, cbeg, &wide) != 0) {
    return modelerrdefault(model, ZLV_ERROR_OUT_OF_MEMORY), ZLV_ERROR_OUT_OF_MEMORY;
  }
  rc = mdladdconstrscore(model, numconstrs, numnz, wide, cind, cval, sense, lower, rhs, names);
  // The core has copied the starts into the block, so the widened array can go after success and
  // failure alike.
  envfree(model->env, wide);
  return rc;
}

}  // namespace zelvon

using namespace zelvon;

// ---- Exported functions ----

extern "C" ZLV_EXPORT int ZLVXaddvars(ZLVmodel *model, int numvars, size_t numnz,
                                      const size_t *vbeg, const int *vind, const double *vval,
                                      const double *obj, const double *lb, const double *ub,
                                      const char *vtype, const char *const *varnames) {
  if (numvars == 0) {
    modelerrdefault(model, 0);
    return 0;
  }
  // queuevars itself does not test numvars, so a negative count is caught here, after the model
  // check that an error message depends on.
  int rc = numvars < 0 ? checkbuild(model) : 0;
  if (rc == 0 && numvars < 0) rc = mdlchkcount(model, numvars, "numvars");
  if (rc == 0) {
    // A numnz above the signed 64-bit range turns negative in this cast and is refused by
    // mdlchkcount. The starts are reinterpreted in place, which relies on size_t having 64 bits.
    rc = queuevars(model, numvars, static_cast<int64_t>(numnz),
                   reinterpret_cast<const int64_t *>(vbeg), vind, vval, obj, lb, ub, vtype,
                   varnames);
  }
  if (rc != 0) return addfailed(model, rc, "Problem adding variables", false);
  modelerrdefault(model, 0);
  return 0;
}

extern "C" ZLV_EXPORT int ZLVaddvars(ZLVmodel *model, int numvars, int numnz, const int *vbeg,
                                     const int *vind, const double *vval, const double *obj,
                                     const double *lb, const double *ub, const char *vtype,
                                     const char *const *varnames) {
  if (numvars == 0) return 0;
  if (numvars < 0 || numnz < 0) {
    // The checks of the 64-bit form name the negative count.
    return ZLVXaddvars(model, numvars, static_cast<size_t>(static_cast<int64_t>(numnz)), nullptr,
                       vind, vval, obj, lb, ub, vtype, varnames);
  }
  // The preset code stands when there are nonzeros but no starts; otherwise the model check
  // replaces it.
  int rc = ZLV_ERROR_NULL_ARGUMENT;
  if (numnz <= 0 || vbeg != nullptr) rc = ZLVcheckmodel(model);
  if (rc != 0) {
    modelerrdefault(model, rc);
    return rc;
  }
  int64_t *wide = nullptr;
  rc = widenstarts(model->env, numvars, vbeg, &wide);
  if (rc == 0) {
    rc = ZLVXaddvars(model, numvars, static_cast<size_t>(static_cast<int64_t>(numnz)),
                     reinterpret_cast<const size_t *>(wide), vind, vval, obj, lb, ub, vtype,
                     varnames);
    // The pending block holds its own copy of the starts, so this is freed whatever the call
    // returned.
    envfree(model->env, wide);
  }
  modelerrdefault(model, rc);
  return rc;
}

extern "C" ZLV_EXPORT int ZLVaddvar(ZLVmodel *model, int numnz, const int *vind, const double *vval,
                                    double obj, double lb, double ub, char vtype,
                                    const char *varname) {
  int rc = ZLVcheckmodel(model);
  if (rc == 0) {
    // A single column needs only the start 0; its end is numnz. A NULL or empty name leads to a
    // default name.
    const size_t beg[1] = {0};
    const char *names[1] = {varname};
    // The scalars are passed as arrays of length one, so the given type also brings the bound
    // rounding into play. A negative numnz survives the two casts and comes back negative in the
    // check.
    rc = ZLVXaddvars(model, 1, static_cast<size_t>(static_cast<int64_t>(numnz)), beg, vind, vval,
                     &obj, &lb, &ub, &vtype, names);
  }
  modelerrdefault(model, rc);
  return rc;
}

extern "C" ZLV_EXPORT int ZLVaddconstr(ZLVmodel *model, int numnz, const int *cind,
                                       const double *cval, char sense, double rhs,
                                       const char *constrname) {
  const int64_t beg[1] = {0};
  const char *names[1] = {constrname};
  // With lower NULL the row has no range and takes its sense from the caller.
  return mdladdconstrscore(model, 1, numnz, beg, cind, cval, &sense, nullptr, &rhs, names);
}

extern "C" ZLV_EXPORT int ZLVaddconstrs(ZLVmodel *model, int numconstrs, int numnz, const int *cbeg,
                                        const int *cind, const double *cval, const char *sense,
                                        const double *rhs, const char *const *constrnames) {
  // NULL for lower makes these ordinary rows; the 32-bit starts are widened on the way to the
  // common core.
  return mdladdconstrs32(model, numconstrs, numnz, cbeg, cind, cval, sense, nullptr, rhs,
                         constrnames);
}

extern "C" ZLV_EXPORT int ZLVXaddconstrs(ZLVmodel *model, int numconstrs, size_t numnz,
                                         const size_t *cbeg, const int *cind, const double *cval,
                                         const char *sense, const double *rhs,
                                         const char *const *constrnames) {
  // The unsigned count and starts are read as signed 64-bit values, so a count beyond that range
  // is refused as negative.
  return mdladdconstrscore(model, numconstrs, static_cast<int64_t>(numnz),
                           reinterpret_cast<const int64_t *>(cbeg), cind, cval, sense, nullptr, rhs,
                           constrnames);
}

extern "C" ZLV_EXPORT int ZLVaddrangeconstr(ZLVmodel *model, int numnz, const int *cind,
                                            const double *cval, double lower, double upper,
                                            const char *constrname) {
  const int64_t beg[1] = {0};
  const char *names[1] = {constrname};
  // The sense is left NULL because the bounds decide it: lower -1e20 gives a '<' row, upper 1e20
  // with a finite lower bound a '>' row, and two finite bounds an '=' row with a range.
  return mdladdconstrscore(model, 1, numnz, beg, cind, cval, nullptr, &lower, &upper, names);
}

extern "C" ZLV_EXPORT int ZLVaddrangeconstrs(ZLVmodel *model, int numconstrs, int numnz,
                                             const int *cbeg, const int *cind, const double *cval,
                                             const double *lower, const double *upper,
                                             const char *const *constrnames) {
  // The upper bounds travel as right-hand sides, which is what mdlpendaddrows expects next to
  // lower.
  return mdladdconstrs32(model, numconstrs, numnz, cbeg, cind, cval, nullptr, lower, upper,
                         constrnames);
}

extern "C" ZLV_EXPORT int ZLVXaddrangeconstrs(ZLVmodel *model, int numconstrs, size_t numnz,
                                              const size_t *cbeg, const int *cind,
                                              const double *cval, const double *lower,
                                              const double *upper, const char *const *constrnames) {
  return mdladdconstrscore(model, numconstrs, static_cast<int64_t>(numnz),
                           reinterpret_cast<const int64_t *>(cbeg), cind, cval, nullptr, lower,
                           upper, constrnames);
}

extern "C" ZLV_EXPORT int ZLVdelvars(ZLVmodel *model, int numdel, const int *ind) {
  // The flag selects the variable change bits and their limit; the variables themselves are only
  // marked here.
  return deleteitems(model, numdel, ind, true);
}

extern "C" ZLV_EXPORT int ZLVdelconstrs(ZLVmodel *model, int numdel, const int *ind) {
  return deleteitems(model, numdel, ind, false);
}
