// Per-constraint attributes of nonlinear constraints and their measures at a point.
#include "nonlinear/expr/nlattr.h"

#include <cmath>
#include <cstring>

#include "env/params/params.h"
#include "model/store/mdladd.h"
#include "model/store/mdlchange.h"
#include "model/store/mdlchecks.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlpend.h"
#include "runtime/arena.h"
#include "runtime/errors.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The addressed constraints: the list, the range from start, or every constraint (length -1).
struct items {
  // First index of a contiguous range; at() ignores it when list is set.
  int start;
  int count;
  const int *list;
  int at(int k) const { return list != nullptr ? list[k] : start + k; }
};

// Any negative length selects every constraint and drops both start and list. Otherwise the
// caller's range or list is taken as it stands, with no bounds check here.
items address(const ZLVmodel *model, int start, int length, const int *list) {
  if (length < 0) return {0, nlnumconstrs(model), nullptr};
  return {start, length, list};
}

// Readers copy out of the applied store.
template <typename Fn>
int foreachcon(ZLVmodel *model, int start, int length, const int *list, Fn fn) {
  // The addressing is settled once, then fn gets the output position k and the constraint index i
  // separately. With list {4, 1}, the value of constraint 4 lands in values[0] and that of
  // constraint 1 in values[1].
  const items it = address(model, start, length, list);
  const nlstore *s = model->data != nullptr ? model->data->nl : nullptr;
  // Without a store this still reports success and leaves the caller's output array untouched.
  if (s == nullptr) return 0;
  for (int k = 0; k < it.count; ++k) fn(k, it.at(k), *s);
  return 0;
}

// The failure exit of every setter: the whole queue goes.
int setfail(ZLVmodel *model, int rc) {
  // This drops changes queued by earlier calls too, not just those of the failing setter.
  // Returning rc unchanged lets callers leave with it in one statement.
  mdldiscardqueue(model, rc);
  return rc;
}

// The common start of the setters: the pending records with the change flags, 10029 without
// nonlinear constraints.
int setstart(ZLVmodel *model, nlpending **out) {
  // The pending records come first, so a failure there is reported ahead of the missing
  // constraints. The setters may use *out only when the result is 0.
  int rc = nlpendconflags(model, out);
  if (rc == 0 && nlnumconstrs(model) == 0) rc = ZLV_ERROR_MODEL_MODIFICATION;
  return rc;
}

// The per-constraint array of a setter, made at first use.
template <typename T>
int usearray(ZLVenv *env, const nlpending *p, T **array, bool zero) {
  // An array from an earlier setter call is kept, because it may already hold queued values.
  if (*array != nullptr) return 0;
  // Sized by nflags, so it is indexed by constraint just like flags; at least one element is
  // requested, so a null result can only mean that memory ran out. With zero false the entries are
  // indeterminate until a setter writes them and sets the matching flag bit.
  const size_t n = p->nflags > 0 ? static_cast<size_t>(p->nflags) : 1;
  void *a = zero ? envcalloc(env, n, sizeof(T)) : envmalloc(env, n * sizeof(T));
  if (a == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *array = static_cast<T *>(a);
  return 0;
}

// An empty string counts as no tag, the same as null.
bool given(const char *s) { return s != nullptr && s[0] != '\0'; }

// Violation of a value v against sense and rhs.
double violation(double v, char sense, double rhs) {
  // Both special values must be handled before the subtraction. A NaN would make d > 0 and d < 0
  // false, so an inequality would appear to hold.
  if (v == NLEVAL_UNDEF) return NLEVAL_UNDEF;
  if (std::isnan(v)) return 1e100;
  const double d = v - rhs;
  // With value 5 and right-hand side 3, '<' gives 2, '=' gives 2 and the remaining case gives 0.
  if (sense == '<') return d > 0 ? d : 0.0;
  if (sense == '=') return std::fabs(d);
  return d < 0 ? -d : 0.0;
}

}  // namespace

int nlgetrhs(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return foreachcon(model, start, length, list,
                    [&](int k, int i, const nlstore &s) { values[k] = s.rhs[i]; });
}

int nlgetsense(ZLVmodel *model, int start, int length, const int *list, char *values) {
  return foreachcon(model, start, length, list,
                    [&](int k, int i, const nlstore &s) { values[k] = s.senses[i]; });
}

int nlgetname(ZLVmodel *model, int start, int length, const int *list, char **values) {
  return foreachcon(model, start, length, list, [&](int k, int i, const nlstore &s) {
    // The names array may be absent altogether, in which case each addressed constraint reads as
    // null. The pointers handed out are the store's own, not copies.
    values[k] = s.names != nullptr ? s.names[i] : nullptr;
  });
}

int nlgettag(ZLVmodel *model, int start, int length, const int *list, char **values) {
  return foreachcon(model, start, length, list, [&](int k, int i, const nlstore &s) {
    values[k] = s.tags != nullptr ? s.tags[i] : nullptr;
  });
}

int nlgetiisforce(ZLVmodel *model, int start, int length, const int *list, int32_t *values) {
  // These values live on the model rather than in the store, and -1 is reported while the model
  // has no such array. The store must still exist for anything to be written.
  const int32_t *force = model->iisnlconstrforce;
  return foreachcon(model, start, length, list, [&](int k, int i, const nlstore &) {
    values[k] = force != nullptr ? force[i] : -1;
  });
}

int nlsetsense(ZLVmodel *model, int start, int length, const int *list, const char *values) {
  nlpending *p = nullptr;
  int rc = setstart(model, &p);
  const items it = address(model, start, length, list);
  // Senses are normalised as at add: a letter the add path reads as '<' must not turn into '>'.
  for (int k = 0; rc == 0 && k < it.count; ++k) {
    // The first pass only validates, so a bad sense anywhere in the input is found before any flag
    // or value is changed.
    char c = 0;
    if (!mdlnormsense(values[k], &c)) {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'",
                    values[k]);
      rc = ZLV_ERROR_INVALID_ARGUMENT;
    }
  }
  if (rc == 0) rc = usearray(model->env, p, &p->newsenses, false);
  if (rc != 0) return setfail(model, rc);
  for (int k = 0; k < it.count; ++k) {
    const int i = it.at(k);
    char c = 0;
    // The result can be ignored here because the first pass accepted this same character.
    mdlnormsense(values[k], &c);
    p->flags[i] |= NLCHG_SENSE;
    p->newsenses[i] = c;
  }
  return 0;
}

int nlsetrhs(ZLVmodel *model, int start, int length, const int *list, const double *values) {
  nlpending *p = nullptr;
  int rc = setstart(model, &p);
  const items it = address(model, start, length, list);
  // A NaN right-hand side is no value at all: refused as at add.
  for (int k = 0; rc == 0 && k < it.count; ++k) rc = mdlchknanval(model->env, values[k]);
  if (rc == 0) rc = usearray(model->env, p, &p->newrhs, false);
  if (rc != 0) return setfail(model, rc);
  // The value and its flag bit are set together. If a list names a constraint twice, the later
  // entry wins.
  for (int k = 0; k < it.count; ++k) {
    const int i = it.at(k);
    p->flags[i] |= NLCHG_RHS;
    p->newrhs[i] = values[k];
  }
  return 0;
}

int nlsetname(ZLVmodel *model, int start, int length, const int *list, const char *const *names) {
  // Leaves before setstart, so ignored names or an empty request create no pending record and
  // succeed even on a model without nonlinear constraints.
  if (model->env->par[P_IgnoreNames].i != 0 || length == 0) return 0;
  nlpending *p = nullptr;
  int rc = setstart(model, &p);
  if (rc == 0) rc = usearray(model->env, p, &p->newnames, true);
  const items it = address(model, start, length, list);
  for (int k = 0; rc == 0 && k < it.count; ++k) {
    const int i = it.at(k);
    char *stored = nullptr;
    // The flag is set only once the name has been made. A failure partway through ends the loop,
    // and setfail then discards the names queued so far along with everything else.
    rc = nlconnamenew(model->env, model, &stored, names != nullptr ? names[k] : nullptr, i);
    if (rc == 0) {
      p->flags[i] |= NLCHG_NAME;
      p->newnames[i] = stored;
    }
  }
  return rc != 0 ? setfail(model, rc) : 0;
}

int nlsettag(ZLVmodel *model, int start, int length, const int *list, const char *const *tags) {
  if (length == 0) return 0;
  nlpending *p = nullptr;
  int rc = setstart(model, &p);
  mdldata *d = model->data;
  // The arena for tag text belongs to the model data and is created by the first call that needs
  // it.
  if (rc == 0 && d->tagstore == nullptr) {
    d->tagstore = arenacreate(model->env, 1);
    if (d->tagstore == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) rc = usearray(model->env, p, &p->newtags, true);
  const items it = address(model, start, length, list);
  // Tags are checked and measured first so that one allocation holds them all. For "ab", null and
  // "c" the total is 3 + 2 = 5 bytes, terminators included.
  uint64_t total = 0;
  for (int k = 0; rc == 0 && k < it.count; ++k) {
    const char *tag = tags != nullptr ? tags[k] : nullptr;
    if (!mdlchktag(tag)) {
      rc = ZLV_ERROR_INVALID_ARGUMENT;
    } else if (given(tag)) {
      total += std::strlen(tag) + 1;
    }
  }
  char *piece = nullptr;
  // When no tag has text, piece stays null; the copy loop never touches it because each entry then
  // takes the branch that stores null.
  if (rc == 0 && total > 0) {
    piece = static_cast<char *>(arenaalloc(model->env, d->tagstore, total));
    if (piece == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc != 0) return setfail(model, rc);
  for (int k = 0; k < it.count; ++k) {
    const int i = it.at(k);
    const char *tag = tags != nullptr ? tags[k] : nullptr;
    // The flag is set for a missing tag as well, so that clearing a tag is queued as a change of
    // its own.
    p->flags[i] |= NLCHG_TAG;
    if (!given(tag)) {
      p->newtags[i] = nullptr;
      continue;
    }
    const size_t len = std::strlen(tag);
    std::memcpy(piece, tag, len + 1);
    p->newtags[i] = piece;
    // Moves past the terminator to where the next tag starts; the sum of these steps is exactly
    // total.
    piece += len + 1;
  }
  return 0;
}

int nlsetiisforce(ZLVmodel *model, int start, int length, const int *list, const int32_t *values) {
  nlpending *p = nullptr;
  int rc = setstart(model, &p);
  if (rc == 0) rc = usearray(model->env, p, &p->iisforce, false);
  const items it = address(model, start, length, list);
  for (int k = 0; rc == 0 && k < it.count; ++k) {
    const int i = it.at(k);
    // The index is checked against the length of flags before either array is written. Entries
    // accepted before a bad one are discarded by setfail.
    if (i < 0 || i >= p->nflags) {
      rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
      break;
    }
    p->flags[i] |= NLCHG_IISFORCE;
    p->iisforce[i] = values[k];
  }
  return rc != 0 ? setfail(model, rc) : 0;
}

int nlconresid(ZLVmodel *model, const double *x, double *resid) {
  const nlstore *s = model->data != nullptr ? model->data->nl : nullptr;
  if (s == nullptr) return 0;
  for (int32_t i = 0; i < s->count; ++i) {
    double v = 0;
    if (int rc = nlexpreval(model->env, s->exprs[i], x, &v); rc != 0) return rc;
    // An undefined value is not singled out here, so it enters the difference as 1e101. If a later
    // evaluation fails, the residuals already written remain.
    resid[i] = s->rhs[i] - v;
  }
  return 0;
}

int nlconviol(ZLVenv *env, const nlstore *store, int32_t i, const double *x, double *viol) {
  double v = 0;
  // On failure *viol is left as it was.
  if (int rc = nlexpreval(env, store->exprs[i], x, &v); rc != 0) return rc;
  *viol = violation(v, store->senses[i], store->rhs[i]);
  return 0;
}

int nlmaxviol(ZLVmodel *model, const double *x, double *maxviol, int32_t *index) {
  double best = 0;
  int32_t at = -1;
  const nlstore *s = model->data != nullptr ? model->data->nl : nullptr;
  for (int32_t i = 0; s != nullptr && i < s->count; ++i) {
    double viol = 0;
    if (int rc = nlconviol(model->env, s, i, x, &viol); rc != 0) return rc;
    // Must come before the comparison, since 1e101 would otherwise beat every real violation. A
    // NaN value, measured as 1e100, does take part.
    if (viol == NLEVAL_UNDEF) continue;
    // The strict comparison keeps the first of equal violations and ignores zeros: 0, 2, 2 gives
    // index 1.
    if (viol > best) {
      best = viol;
      at = i;
    }
  }
  *maxviol = best;
  if (index != nullptr) *index = at;
  return 0;
}

int nlobjval(ZLVenv *env, const nlstore *store, const double *x, double *value) {
  *value = 0;
  // The zero stored just before stands as the result when there is no store or no objective term.
  if (store == nullptr || nlexprlen(store->objective) < 1) return 0;
  return nlexpreval(env, store->objective, x, value);
}

}  // namespace zelvon
