// The staged multi-objective store, its application by the model update, the queries of the
// applied objectives and the release of the objective block.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "env/params/params.h"
#include "features/multiobj/multiobj.h"
#include "features/multiobj/storeutil.h"
#include "mip/solutions/solcopy.h"
#include "model/update/pending.h"
#include "model/stats/stats.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Lies outside the range that clampvalue lets through (-1e100 to 1e100), so no clamped value can
// be mistaken for "nothing staged".
constexpr double NOTSET = 1e101;
// One above MAXPRIORITY, the cap in mobjsetpriority, so a staged priority never equals it.
// mobjnumlevels also uses it as a start above every priority that the setter lets through.
constexpr int32_t NOPRIORITY = 2000000001;
constexpr int32_t MAXPRIORITY = 2000000000;

// Makes entry k untouched with the default settings. installobjectives skips untouched entries, so
// these defaults never overwrite applied settings. The name pointer is dropped without being
// freed, so a caller must free an existing name first.
void freshentry(mobjstore *s, int32_t k) {
  s->touched[k] = 0;
  s->constant[k] = 0.0;
  s->weight[k] = 1.0;
  s->priority[k] = 0;
  s->reltol[k] = 0.0;
  s->abstol[k] = 1e-6;
  s->name[k] = nullptr;
}

// Grows every per-objective array to n entries, new entries fresh.
int growarrays(ZLVenv *env, mobjstore *s, int32_t n) {
  // Arrays only grow. A smaller n is no error and leaves the entries beyond it alone.
  if (n <= s->capacity) return 0;
  int rc = 0;
  rc = rc != 0 ? rc : regrowarray(env, &s->touched, n);
  rc = rc != 0 ? rc : regrowarray(env, &s->constant, n);
  rc = rc != 0 ? rc : regrowarray(env, &s->weight, n);
  rc = rc != 0 ? rc : regrowarray(env, &s->priority, n);
  rc = rc != 0 ? rc : regrowarray(env, &s->reltol, n);
  rc = rc != 0 ? rc : regrowarray(env, &s->abstol, n);
  rc = rc != 0 ? rc : regrowarray(env, &s->name, n);
  if (rc != 0) return rc;
  // The new entries are set up before capacity moves, because mobjstorefree frees name[k] for
  // every k below capacity and must not meet an uninitialised pointer.
  for (int32_t k = s->capacity; k < n; ++k) freshentry(s, k);
  s->capacity = n;
  return 0;
}

// The pending store, created on first use with as many entries as the model has applied
// objectives. The -1 can never exceed the capacity, so an existing store keeps its count.
int storeof(ZLVmodel *model, mobjstore **storeP) {
  *storeP = nullptr;
  int rc = mobjstorenew(model, -1);
  if (rc != 0) return rc;
  *storeP = model->pending->multiobj;
  return 0;
}

// The first staging of any value of objective r marks it touched with every value not set.
void touch(mobjstore *s, int32_t r) {
  // Later calls must leave the entry alone, or staging a weight after a constant would wipe the
  // constant.
  if (s->touched[r] != 0) return;
  s->touched[r] = 1;
  s->constant[r] = s->weight[r] = s->reltol[r] = s->abstol[r] = NOTSET;
  s->priority[r] = NOPRIORITY;
}

// Discards the pending changes after a failure that reached the store.
int failed(ZLVmodel *model, int rc) {
  // Drops the whole pending record and not just the objective at hand, so other changes staged
  // since the last update go too. Pointers into the store are invalid afterwards.
  if (rc != 0 && model->pending != nullptr) mdlpenddiscard(model->env, model->pending);
  return rc;
}

// A caller's 1e101 becomes 1e100 and so counts as a staged value instead of reading as NOTSET.
double clampvalue(double v) { return std::clamp(v, -1e100, 1e100); }

// The store and the entry of the objective that ObjNumber selects, the arrays grown to hold it
// (with coefs also the coefficient table's rows); the entry is not marked as touched yet.
int openentry(ZLVmodel *model, bool coefs, mobjstore **storeP, int32_t *rowP) {
  mobjstore *s = nullptr;
  int rc = storeof(model, &s);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  const int32_t r = env->par[P_ObjNumber].i;
  // Only the capacity grows here, not numobj. With numobj 2 and ObjNumber 4 the capacity becomes 5
  // and entry 4 is staged, but installobjectives stops at numobj and uses the entry only if NumObj
  // is raised to 5 or more before the update.
  if (r >= s->capacity && (rc = growarrays(env, s, r + 1)) != 0) return rc;
  // The coefficient table grows separately, only for callers that write coefficients. It can
  // therefore have fewer rows than the arrays have entries, and code that walks the entries has to
  // check nrows.
  if (coefs && r >= s->coefs->nrows && (rc = dfltabsetnrows(env, s->coefs, r + 1)) != 0) {
    return rc;
  }
  *storeP = s;
  *rowP = r;
  return 0;
}

// Stages one scalar in the array that the member pointer names. The member is resolved after
// openentry, since growing the store may move the array. The value must already be limited by the
// setter, because a marker value would read as not staged.
template <typename T>
int stagevalue(ZLVmodel *model, T *mobjstore::*array, T value) {
  mobjstore *s = nullptr;
  int32_t r = 0;
  const int rc = openentry(model, false, &s, &r);
  if (rc != 0) return failed(model, rc);
  touch(s, r);
  (s->*array)[r] = value;
  return 0;
}

}  // namespace

// Sets numobj only when it creates the store or grows the arrays. For a wanted count within the
// capacity numobj stays as it is, and mobjsetnumobj does the change itself.
int mobjstorenew(ZLVmodel *model, int32_t wanted) {
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  const int32_t columns = pend->numvars;
  mobjstore *s = pend->multiobj;
  if (s == nullptr) {
    s = static_cast<mobjstore *>(envcalloc(env, 1, sizeof(mobjstore)));
    if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    const int32_t n = wanted < 0 ? model->data->numobj : wanted;
    // The default NOTSET separates coefficients nobody staged from staged zeros, which must
    // replace applied values.
    rc = dfltabcreate(env, &s->coefs, columns, n, NOTSET);
    if (rc == 0) rc = growarrays(env, s, n);
    if (rc != 0) {
      // The store is not yet attached to the pending record, so it has to be freed here. It is
      // attached only once it is complete.
      mobjstorefree(env, &s);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    s->numobj = n;
    s->columns = columns;
    pend->multiobj = s;
  } else if (wanted > s->capacity) {
    rc = dfltabsetnrows(env, s->coefs, wanted);
    if (rc == 0) rc = growarrays(env, s, wanted);
    if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    s->numobj = wanted;
  }
  // The pending variable count may have risen since the store was made, so the staged rows are
  // widened to accept the new columns.
  if (s->numobj > 0 && s->columns < columns) {
    rc = dfltabsetncols(env, s->coefs, columns);
    if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    s->columns = columns;
  }
  return 0;
}

void mobjstorefree(ZLVenv *env, mobjstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  mobjstore *s = *storeP;
  dfltabfree(env, &s->coefs);
  if (s->name != nullptr) {
    // Runs to capacity, not numobj, since names can be staged for objectives beyond the count.
    // Names that installobjectives moved to the model are NULL here and are not freed twice.
    for (int32_t k = 0; k < s->capacity; ++k) envfree(env, s->name[k]);
  }
  for (void *p : {static_cast<void *>(s->touched), static_cast<void *>(s->constant),
                  static_cast<void *>(s->weight), static_cast<void *>(s->priority),
                  static_cast<void *>(s->reltol), static_cast<void *>(s->abstol),
                  static_cast<void *>(s->name)}) {
    envfree(env, p);
  }
  envfree(env, s);
  *storeP = nullptr;
}

// Stages coefficients of objective ObjNumber. A negative length takes all columns from 0 and
// ignores start and list; otherwise list gives the columns, or without a list the range from
// start. Columns not mentioned keep what was staged or applied before.
int mobjsetobjn(ZLVmodel *model, int start, int length, const int *list, const double *values) {
  mobjstore *s = nullptr;
  int32_t r = 0;
  int rc = openentry(model, true, &s, &r);
  if (rc != 0) return failed(model, rc);
  ZLVenv *env = model->env;
  touch(s, r);
  double *row = nullptr;
  rc = dfltabopenrow(env, s->coefs, r, 1, &row);
  if (rc != 0) return failed(model, rc);
  const bool exists = r < model->data->numobj;
  const int count = length < 0 ? s->columns : length;
  for (int k = 0; k < count; ++k) {
    const int j = length < 0 ? k : (list != nullptr ? list[k] : start + k);
    // A column out of range is skipped without an error. Its value is still consumed, so later
    // values stay matched to their columns.
    if (j < 0 || j >= s->columns) continue;
    const double v = clampvalue(values[k]);
    // A zero for an objective the model does not have yet is the default anyway and need not be
    // stored, unless it replaces an earlier staged value. Objective 0 is the exception:
    // installobjectives may seed it from the model's own objective, so with a model coefficient of
    // 3 a skipped zero would leave the 3 in place.
    if (v == 0.0 && !exists && row[j] == NOTSET && !(r == 0 && s->numobj > 0)) continue;
    row[j] = v;
  }
  dfltabcloserow(s->coefs, &row);
  return 0;
}

int mobjsetobjncon(ZLVmodel *model, double value) {
  return stagevalue(model, &mobjstore::constant, clampvalue(value));
}
int mobjsetweight(ZLVmodel *model, double value) {
  return stagevalue(model, &mobjstore::weight, clampvalue(value));
}
int mobjsetreltol(ZLVmodel *model, double value) {
  return stagevalue(model, &mobjstore::reltol, clampvalue(value));
}
int mobjsetabstol(ZLVmodel *model, double value) {
  return stagevalue(model, &mobjstore::abstol, clampvalue(value));
}
int mobjsetpriority(ZLVmodel *model, int value) {
  // Only the upper end is limited; negative priorities are staged as given.
  return stagevalue(model, &mobjstore::priority, std::min<int32_t>(value, MAXPRIORITY));
}

int mobjsetname(ZLVmodel *model, const char *value) {
  const char *text = value != nullptr ? value : "";
  const size_t len = std::strlen(text);
  // Checked before the store is opened, so a name that is too long leaves the pending changes
  // intact. 255 characters are the most accepted.
  if (len >= 256) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                  "Name too long (maximum name length is %d characters)", 255);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  mobjstore *s = nullptr;
  int32_t r = 0;
  const int rc = openentry(model, false, &s, &r);
  if (rc != 0) return failed(model, rc);
  ZLVenv *env = model->env;
  char *copy = storestrdup(env, text);
  if (copy == nullptr) return failed(model, ZLV_ERROR_OUT_OF_MEMORY);
  touch(s, r);
  envfree(env, s->name[r]);
  // The store owns the copy until the update hands it to the model data or the store is freed.
  s->name[r] = copy;
  return 0;
}

int mobjsetnumobj(ZLVmodel *model, int count) {
  ZLVenv *env = model->env;
  // Counts out of range are logged and reported as success; nothing is staged and no store is
  // created.
  if (count < 0) {
    logmsg(env, "Setting attribute NumObj to a negative number, ignored\n");
    return 0;
  }
  if (count > MAXPRIORITY) {
    logmsg(env, "Setting attribute NumObj to a too big number %d, ignore\n", count);
    return 0;
  }
  int rc = mobjstorenew(model, count);
  if (rc != 0) return failed(model, rc);
  mobjstore *s = model->pending->multiobj;
  // True when the count is unchanged, or when mobjstorenew has just created or grown the store for
  // it.
  if (s->numobj == count) return 0;
  // The table may lag behind the arrays, so it is brought up to count. The maximum keeps it from
  // shrinking, since the loop below still clears rows past the new count.
  if ((rc = dfltabsetnrows(env, s->coefs, std::max(count, s->coefs->nrows))) != 0) {
    return failed(model, rc);
  }
  // Objectives beyond the new count forget what was staged for them.
  for (int32_t k = count; k < s->numobj && k < s->capacity; ++k) {
    envfree(env, s->name[k]);
    // The name is freed just before, as freshentry only overwrites the pointer. Going from 5 to 2
    // and back to 5 leaves objectives 2 to 4 untouched, with nothing staged.
    freshentry(s, k);
    if (k < s->coefs->nrows) dfltabsetrow(env, s->coefs, k, 0, nullptr, nullptr);
  }
  s->numobj = count;
  return 0;
}

int mobjclearobjn(ZLVmodel *model) {
  mobjstore *s = nullptr;
  int32_t r = 0;
  int rc = openentry(model, true, &s, &r);
  if (rc != 0) return failed(model, rc);
  ZLVenv *env = model->env;
  touch(s, r);
  // First forgets the coefficients staged so far. The zeros staged below then cancel the applied
  // ones, which would otherwise survive the update: with 2x + 5y applied, clearing and then
  // staging 7 for y gives 7y and not 2x + 7y.
  if ((rc = dfltabsetrow(env, s->coefs, r, 0, nullptr, nullptr)) != 0) return failed(model, rc);
  mdldata *d = model->data;
  // An objective that is not applied yet has no coefficients to cancel.
  if (r >= d->numobj || d->objn == nullptr) return 0;
  int32_t count = 0;
  int32_t *idx = nullptr;
  double *val = nullptr;
  if ((rc = dfltabgetrow(env, d->objn, r, &count, &idx, &val)) != 0) return failed(model, rc);
  double *row = nullptr;
  if ((rc = dfltabopenrow(env, s->coefs, r, 1, &row)) != 0) return failed(model, rc);
  for (int32_t k = 0; k < count; ++k) {
    if (idx[k] < s->columns) row[idx[k]] = 0.0;
  }
  dfltabcloserow(s->coefs, &row);
  return 0;
}

namespace {

// Installs the staged objectives of s into the model data; the caller frees the store.
int installobjectives(ZLVmodel *model, mobjstore *s) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  const int32_t n = s->numobj;
  if (n == 0) {
    // No objective left: the model's linear objective and its constant go with the data. The
    // constant keeps the part that the piecewise-linear terms own, since their release
    // subtracts it again.
    mobjfreedata(env, d);
    for (int32_t j = 0; j < d->numvars; ++j) d->obj[j] = 0.0;
    d->objcon = d->pwlobjcon;
    return 0;
  }
  const int32_t old = d->numobj;
  // Wide enough for both the model's variables and the staged rows, so every staged column index
  // fits the applied row.
  const int32_t columns = std::max(d->numvars, s->columns);
  int rc = 0;
  if (d->objn == nullptr) {
    rc = dfltabcreate(env, &d->objn, columns, n, 0.0);
  } else {
    rc = dfltabsetnrows(env, d->objn, n);
    if (rc == 0 && d->objn->ncols < columns) rc = dfltabsetncols(env, d->objn, columns);
  }
  if (rc != 0) return rc;
  // Objectives added beyond old get the defaults: weight 1, priority 0, tolerances 0 and 1e-6.
  if (resizearray(env, &d->objncon, old, n, 0.0) != 0 ||
      resizearray(env, &d->objnweight, old, n, 1.0) != 0 ||
      resizearray(env, &d->objnpriority, old, n, int32_t{0}) != 0 ||
      resizearray(env, &d->objnreltol, old, n, 0.0) != 0 ||
      resizearray(env, &d->objnabstol, old, n, 1e-6) != 0) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // Names of dropped objectives must be freed while the array still has its old length; after the
  // resize their pointers are gone.
  for (int32_t k = n; k < old && d->objnname != nullptr; ++k) {
    envfree(env, d->objnname[k]);
    d->objnname[k] = nullptr;
  }
  if (resizearray(env, &d->objnname, old, n, static_cast<char *>(nullptr)) != 0) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  d->numobj = n;
  // Objective rows are kept without the sense factor, while d->obj and d->objcon include it. The
  // same factor converts both ways, as it must for a sense of 1 or -1: with sense -1, an obj entry
  // of -3 gives row value 3, and a staged 4 is written back as -4.
  const double sense = d->objsense;
  // A model that becomes multi-objective keeps its own objective as objective 0 where the caller
  // stages nothing for it: objective 0 and the model objective stay one and the same.
  if (old == 0) {
    double *row = nullptr;
    rc = dfltabopenrow(env, d->objn, 0, 1, &row);
    if (rc != 0) return rc;
    for (int32_t j = 0; j < d->numvars; ++j) row[j] = sense * d->obj[j];
    dfltabcloserow(d->objn, &row);
    // The piecewise-linear part is left out here and added again when a staged constant is written
    // back. With sense -1, objcon -5 and pwlobjcon 2, the objective constant is 7, and -1 * 7 + 2
    // returns -5.
    d->objncon[0] = sense * (d->objcon - d->pwlobjcon);
  }
  for (int32_t k = 0; k < n && k < s->capacity && rc == 0; ++k) {
    // An untouched entry holds defaults, not markers. Without this test its weight of 1 and
    // priority of 0 would overwrite the applied settings.
    if (s->touched[k] == 0) continue;
    if (k < s->coefs->nrows) {
      int32_t count = 0;
      int32_t *idx = nullptr;
      double *val = nullptr;
      rc = dfltabgetrow(env, s->coefs, k, &count, &idx, &val);
      double *row = nullptr;
      if (rc == 0 && count > 0) rc = dfltabopenrow(env, d->objn, k, 1, &row);
      for (int32_t p = 0; rc == 0 && p < count; ++p) {
        row[idx[p]] = val[p];
        // Objective 0 is the model's own objective.
        if (k == 0 && idx[p] < d->numvars) d->obj[idx[p]] = sense * val[p];
      }
      if (row != nullptr) dfltabcloserow(d->objn, &row);
      if (rc != 0) return rc;
    }
    if (s->constant[k] != NOTSET) {
      d->objncon[k] = s->constant[k];
      if (k == 0) d->objcon = sense * s->constant[k] + d->pwlobjcon;
    }
    if (s->weight[k] != NOTSET) d->objnweight[k] = s->weight[k];
    // The marker NOPRIORITY is above MAXPRIORITY, so this one comparison also skips a priority
    // that was not staged.
    if (s->priority[k] <= MAXPRIORITY) d->objnpriority[k] = s->priority[k];
    if (s->reltol[k] != NOTSET) d->objnreltol[k] = s->reltol[k];
    if (s->abstol[k] != NOTSET) d->objnabstol[k] = s->abstol[k];
    if (s->name[k] != nullptr) {
      envfree(env, d->objnname[k]);
      d->objnname[k] = s->name[k];
      // Ownership has passed to the model data; the pointer is cleared so that mobjstorefree does
      // not free the name.
      s->name[k] = nullptr;
    }
  }
  return rc;
}

}  // namespace

int mobjapply(ZLVmodel *model) {
  mdlpending *pend = model->pending;
  mobjstore *s = pend != nullptr ? pend->multiobj : nullptr;
  if (s == nullptr) return 0;
  const int32_t count = s->numobj;
  const int rc = installobjectives(model, s);
  if (rc == 0) {
    // Adds the update's work estimate: 1000 variables and 2 objectives count 1000 * 3 + 30 = 3030.
    model->updwork += static_cast<double>(model->data->numvars) * (count + 1.0) + 30.0;
  }
  // The staged changes are dropped on failure too: a failed update does not leave them behind
  // for the next one.
  mobjstorefree(model->env, &pend->multiobj);
  return rc;
}

void mobjfreedata(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  dfltabfree(env, &data->objn);
  for (double **p : {&data->objncon, &data->objnweight, &data->objnreltol, &data->objnabstol}) {
    envfree(env, *p);
    *p = nullptr;
  }
  envfree(env, data->objnpriority);
  data->objnpriority = nullptr;
  // numobj is the length of the name array, so it is reset only after the names are freed. At 0
  // the model no longer counts as multi-objective.
  freestrings(env, &data->objnname, data->numobj);
  data->numobj = 0;
}

int mobjismulti(ZLVmodel *model) {
  return model != nullptr && model->data != nullptr && model->data->numobj > 0 ? 1 : 0;
}

int mobjnumlevels(const ZLVmodel *model) {
  const mdldata *data = model->data;
  if (data == nullptr || data->numobj <= 0 || data->objnpriority == nullptr) return 0;
  // Repeatedly the largest priority below the previous one, starting above every priority.
  int64_t below = NOPRIORITY;
  int levels = 0;
  for (;;) {
    // 64-bit values leave room for a marker below every 32-bit priority. Priorities 5, 2, 5, 0
    // yield 5, 2 and 0 in turn, hence 3 levels; the repeated 5 counts once because the next round
    // looks strictly below it.
    int64_t next = INT64_MIN;
    for (int32_t k = 0; k < data->numobj; ++k) {
      const int64_t p = data->objnpriority[k];
      if (p < below && p > next) next = p;
    }
    if (next == INT64_MIN) return levels;
    ++levels;
    below = next;
  }
}

namespace {

int nosolution(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No solution available");
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

// The solution selected by SolutionNumber into a scratch array of NumVars values.
int currentsolution(ZLVmodel *model, double **xP) {
  *xP = nullptr;
  const int32_t n = model->data->numvars;
  // At least one element is requested, so that a model without variables does not ask for zero
  // bytes and take a NULL result for lack of memory.
  auto *x = static_cast<double *>(envmalloc(model->env, sizeof(double) * (n > 0 ? n : 1)));
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int rc = solcopyout(model, 0, -1, nullptr, x);
  if (rc != 0) {
    envfree(model->env, x);
    return rc;
  }
  *xP = x;
  // The caller now owns the array and frees it with envfree. On an error *xP stays NULL and there
  // is nothing to free.
  return 0;
}

}  // namespace

int mobjobjnval(ZLVmodel *model, double *value) {
  *value = ZLV_UNDEFINED;
  mdldata *d = model->data;
  if (d == nullptr || model->mipinfo == nullptr) return nosolution(model);
  const int32_t obj = model->env->par[P_ObjNumber].i;
  // ObjNumber can be larger than the applied count, since the setters accept it for staging, so it
  // is checked before the row is opened.
  if (obj >= d->numobj || d->objn == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0,
                  "Out of range for parameter value of ObjNumber");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  double *x = nullptr;
  int rc = currentsolution(model, &x);
  if (rc != 0) return rc;
  double *row = nullptr;
  rc = dfltabopenrow(model->env, d->objn, obj, 0, &row);
  if (rc == 0) {
    // Constant plus row times solution, with no sense factor because the rows are kept without it.
    // Constant 2, row (3, 0, 1) and x = (1, 5, 4) give 2 + 3 + 0 + 4 = 9. Weight and priority play
    // no part.
    double v = d->objncon != nullptr ? d->objncon[obj] : 0.0;
    for (int32_t j = 0; j < d->numvars; ++j) v += row[j] * x[j];
    dfltabcloserow(d->objn, &row);
    *value = v;
  }
  envfree(model->env, x);
  return rc;
}

int mobjpoolobjval(ZLVmodel *model, double *value) {
  *value = ZLV_UNDEFINED;
  if (model->data == nullptr || model->mipinfo == nullptr) return nosolution(model);
  double *x = nullptr;
  int rc = currentsolution(model, &x);
  if (rc != 0) return rc;
  double v = 0.0;
  rc = statobjvalacc(model, x, &v);
  // Multiplying by the sense undoes the factor in the model's objective: with sense -1 a computed
  // -12 is reported as 12. On failure the value stays ZLV_UNDEFINED.
  if (rc == 0) *value = v * model->data->objsense;
  envfree(model->env, x);
  return rc;
}

}  // namespace zelvon
