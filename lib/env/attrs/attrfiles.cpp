// Attribute values from name lists.
#include "env/attrs/attrfiles.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/attrs/attrtable.h"
#include "env/envlife/envrec.h"
#include "runtime/checks.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// given must not be null, because its length is measured here and passed as the compare limit.
bool sameattr(const char *given, const char *name) {
  return ZLVissamestring(given, name, static_cast<int>(std::strlen(given))) != 0;
}

// The working arrays of one load, freed on every path.
template <typename T>
class pairlist {
 public:
  // Any of the four allocations may fail while the others succeed, so callers must check ok()
  // before touching an array. No element constructors run on the raw memory, which suits the plain
  // int, double and char * used for T.
  pairlist(ZLVenv *env, int n) : env_(env) {
    const size_t count = static_cast<size_t>(n);
    names = static_cast<char **>(envmalloc(env, count * sizeof(char *)));
    texts = static_cast<char **>(envmalloc(env, count * sizeof(char *)));
    index = static_cast<int *>(envmalloc(env, count * sizeof(int)));
    values = static_cast<T *>(envmalloc(env, count * sizeof(T)));
  }
  ~pairlist() {
    envfree(env_, values);
    envfree(env_, index);
    envfree(env_, texts);
    envfree(env_, names);
  }
  // A copy would hold the same four pointers and free them a second time in its destructor.
  pairlist(const pairlist &) = delete;
  pairlist &operator=(const pairlist &) = delete;
  bool ok() const {
    return names != nullptr && texts != nullptr && index != nullptr && values != nullptr;
  }

  // names and texts are filled by input position k, while index and values are filled by count.
  // After skipped pairs the two halves no longer line up.
  char **names = nullptr;
  char **texts = nullptr;
  int *index = nullptr;
  T *values = nullptr;
  // Number of accepted pairs, at most the n the arrays were sized for, and also the next free slot
  // in index and values.
  int count = 0;

 private:
  ZLVenv *env_;
};

// Keeps null out of the %s log arguments and the name lookup.
const char *text(const char *s) { return s != nullptr ? s : ""; }

// Resolves the name of pair k: 1 when it names an object (index set), 0 when it was logged as
// unknown, or a negative code negated.
int resolve(ZLVmodel *model, const char *attr, int32_t kind, const char *name, int *index,
            int *rc) {
  *index = -1;
  *rc = attrnametoindex(model, kind, text(name), index);
  // The lookup's error code stays in *rc; the -1 only tells the caller to stop and return that
  // code.
  if (*rc != 0) return -1;
  // The index preset to -1 also catches a kind that attrnametoindex does not handle: it returns 0
  // without writing index, so the name is logged as unknown.
  if (*index < 0) {
    logmsg(model->env, "Unknown name '%s' for %s - ignored\n", text(name), attr);
    return 0;
  }
  return 1;
}

// Drops a per-object setting array of the model handle.
void clearsetting(ZLVmodel *model, int32_t **array) {
  // Takes the address of the model's field so that the field itself becomes null and cannot dangle
  // when the load ends early.
  envfree(model->env, *array);
  *array = nullptr;
}

}  // namespace

// Returns 0 or an error code, and a return of 0 does not prove a match, so callers must preset
// *index to a negative value and test it afterwards.
int attrnametoindex(ZLVmodel *model, int32_t kind, const char *name, int *index) {
  switch (kind) {
    case OBJ_VAR:
      return ZLVgetvarbyname(model, name, index);
    case OBJ_CONSTR:
      return ZLVgetconstrbyname(model, name, index);
    case OBJ_QCONSTR:
      return ZLVgetqconstrbyname(model, name, index);
    case OBJ_NLCONSTR:
      return ZLVgetnlconstrbyname(model, name, index);
    case OBJ_SOS:
    case OBJ_GENCONSTR: {
      // These kinds are named by number: "7" gives index 7, and "-3" gives -3, which resolve then
      // treats as unknown. Text with no leading number, including an empty name, is an error and
      // ends the whole load instead of skipping one pair.
      int number = 0;
      if (name == nullptr || std::sscanf(name, "%d", &number) != 1) {
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      *index = number;
      return 0;
    }
    default:
      return 0;
  }
}

// A value text that is one number and nothing else ("1.2.3" or "4x" is not a number).
static bool wholenumber(const char *t, double *v) {
  if (t == nullptr) return false;
  char *end = nullptr;
  *v = std::strtod(t, &end);
  // end == t means nothing was parsed, as for empty text. For "1.2.3" parsing stops at the second
  // dot, so *end is not the terminator and the text is refused. *v is written even then, so use it
  // only on true.
  return end != t && *end == '\0';
}

int attrfileint(ZLVmodel *model, const char *attr, int32_t kind, int n, char *names, char *values) {
  struct setting {
    const char *name;
    // A pointer to member, so one table can name fields of whichever model is passed in.
    int32_t *ZLVmodel::*array;
  };
  static constexpr setting settings[] = {
      {"Partition", &ZLVmodel::partition},
      {"BranchPriority", &ZLVmodel::branchpriority},
      {"VarHintPri", &ZLVmodel::varhintpri},
      {"PoolIgnore", &ZLVmodel::poolignore},
      {"IISLBForce", &ZLVmodel::iislbforce},
      {"IISUBForce", &ZLVmodel::iisubforce},
      {"IISConstrForce", &ZLVmodel::iisconstrforce},
      {"IISSOSForce", &ZLVmodel::iissosforce},
      {"IISQConstrForce", &ZLVmodel::iisqconstrforce},
      {"IISGenConstrForce", &ZLVmodel::iisgenconstrforce},
      {"IISNLConstrForce", &ZLVmodel::iisnlconstrforce},
      {"Lazy", &ZLVmodel::lazy},
  };
  // The old array is dropped before the list is looked at, so loading an empty list clears the
  // setting. It also stays cleared if a later step fails.
  for (const setting &s : settings) {
    if (sameattr(attr, s.name)) {
      clearsetting(model, &(model->*s.array));
      break;
    }
  }
  // Leaving here also avoids zero-sized allocations, whose result could be null and pass for out
  // of memory.
  if (n == 0) return 0;
  pairlist<int> pairs(model->env, n);
  if (!pairs.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  strlistunpack(n, names, pairs.names);
  strlistunpack(n, values, pairs.texts);
  for (int k = 0; k < n; ++k) {
    double v = 0.0;
    const char *t = pairs.texts[k];
    // "3.0" and "1e3" pass as 3 and 1000; "2.5" differs from its floor and is logged and skipped,
    // leaving the other pairs in play.
    if (!wholenumber(t, &v) || v != std::floor(v)) {
      logmsg(model->env, "Warning: %s attribute must be integral - ignoring value '%s' for '%s'\n",
             attr, text(t), text(pairs.names[k]));
      continue;
    }
    int index = -1, rc = 0;
    const int found = resolve(model, attr, kind, pairs.names[k], &index, &rc);
    // Returning before the set call means that none of the pairs gathered so far is applied.
    if (found < 0) return rc;
    if (found == 0) continue;
    // Accepted pairs are packed without gaps: with n = 3 and a bad value at k = 1, pairs 0 and 2
    // land in slots 0 and 1 and count ends at 2.
    pairs.index[pairs.count] = index;
    pairs.values[pairs.count++] = static_cast<int>(v);
  }
  return ZLVsetintattrlist(model, attr, pairs.count, pairs.index, pairs.values);
}

int attrfiledbl(ZLVmodel *model, const char *attr, int32_t kind, int n, char *names, char *values) {
  mdlwarmstart *ws = model->warmstart;
  // The reset loops below write straight into starts, so they run only when the array exists and
  // startstate is 1.
  const bool rawstarts = ws != nullptr && ws->starts != nullptr && ws->startstate == 1;
  // Without model data both counts are 0 and the reset loops do nothing.
  const int32_t numvars = model->data != nullptr ? model->data->numvars : 0;
  const int32_t numconstrs = model->data != nullptr ? model->data->numconstrs : 0;
  if (sameattr(attr, "Start")) {
    // Start values clear nothing: they go to the selected MIP start.
  } else if (sameattr(attr, "VarHintVal")) {
    envfree(model->env, model->varhintval);
    model->varhintval = nullptr;
  } else if (sameattr(attr, "DStart")) {
    if (rawstarts) {
      // starts holds the variable entries first and the constraint entries after them. With 3
      // variables and 2 constraints, DStart resets entries 3 and 4 while PStart resets 0 to 2.
      for (int32_t i = 0; i < numconstrs; ++i) ws->starts[numvars + i] = ZLV_UNDEFINED;
    }
  } else if (sameattr(attr, "PStart")) {
    if (rawstarts) {
      for (int32_t j = 0; j < numvars; ++j) ws->starts[j] = ZLV_UNDEFINED;
    }
  }
  // As in attrfileint, the resets above have already happened, so an empty list still clears the
  // old values.
  if (n == 0) return 0;
  pairlist<double> pairs(model->env, n);
  if (!pairs.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  strlistunpack(n, names, pairs.names);
  strlistunpack(n, values, pairs.texts);
  for (int k = 0; k < n; ++k) {
    double v = 0.0;
    const char *t = pairs.texts[k];
    // Fractions are fine here, so there is no floor test: "2.5" is kept.
    if (!wholenumber(t, &v)) {
      logmsg(model->env,
             "Warning: %s attribute must be numerical value - ignoring value '%s' for '%s'\n", attr,
             text(t), text(pairs.names[k]));
      continue;
    }
    int index = -1, rc = 0;
    const int found = resolve(model, attr, kind, pairs.names[k], &index, &rc);
    if (found < 0) return rc;
    if (found == 0) continue;
    pairs.index[pairs.count] = index;
    pairs.values[pairs.count++] = v;
  }
  return ZLVsetdblattrlist(model, attr, pairs.count, pairs.index, pairs.values);
}

// Unlike the numeric loaders, this one clears nothing beforehand and accepts every text as it is,
// so only an unknown name drops a pair.
int attrfilestr(ZLVmodel *model, const char *attr, int32_t kind, int n, char *names, char *values) {
  if (n == 0) return 0;
  pairlist<char *> pairs(model->env, n);
  if (!pairs.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  strlistunpack(n, names, pairs.names);
  strlistunpack(n, values, pairs.texts);
  for (int k = 0; k < n; ++k) {
    int index = -1, rc = 0;
    const int found = resolve(model, attr, kind, pairs.names[k], &index, &rc);
    if (found < 0) return rc;
    if (found == 0) continue;
    pairs.index[pairs.count] = index;
    // Only the pointer is copied, so values shares its strings with texts. pairs must stay alive
    // until the set call below has returned.
    pairs.values[pairs.count++] = pairs.texts[k];
  }
  return ZLVsetstrattrlist(model, attr, pairs.count, pairs.index, pairs.values);
}

}  // namespace zelvon
