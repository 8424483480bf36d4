// The staged scenario store, its application by the model update, the readers of the applied
// scenario data and the release of the scenario block.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "env/params/params.h"
#include "features/multiobj/multiobj.h"
#include "features/multiobj/scenresult.h"
#include "features/multiobj/scensearch.h"
#include "features/multiobj/storeutil.h"
#include "model/update/pending.h"
#include "runtime/dfltab.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double NOTSTAGED = 2e101;
constexpr double MASTER = 1e101;

dfltab **tables(scenstore *s, int k) {
  dfltab **all[] = {&s->lb, &s->ub, &s->obj, &s->rhs};
  return all[k];
}

int growarrays(ZLVenv *env, scenstore *s, int32_t n) {
  if (n <= s->capacity) return 0;
  int rc = regrowarray(env, &s->touched, n);
  if (rc == 0) rc = regrowarray(env, &s->name, n);
  if (rc != 0) return rc;
  for (int32_t k = s->capacity; k < n; ++k) {
    s->touched[k] = 0;
    s->name[k] = nullptr;
  }
  s->capacity = n;
  return 0;
}

int failed(ZLVmodel *model, int rc) {
  if (rc != 0 && model->pending != nullptr) mdlpenddiscard(model->env, model->pending);
  return rc;
}

// Stages values into table which (0 LB, 1 UB, 2 Obj, 3 RHS) of scenario ScenarioNumber.
int stage(ZLVmodel *model, int which, int start, int length, const int *list,
          const double *values) {
  int rc = scenstorenew(model, -1);
  if (rc != 0) return failed(model, rc);
  ZLVenv *env = model->env;
  scenstore *s = model->pending->scenarios;
  const int32_t k = env->par[P_ScenarioNumber].i;
  if (k >= s->capacity) return 0;
  dfltab *t = *tables(s, which);
  if (k >= t->nrows && (rc = dfltabsetnrows(env, t, k + 1)) != 0) return failed(model, rc);
  s->touched[k] = 1;
  double *row = nullptr;
  if ((rc = dfltabopenrow(env, t, k, 1, &row)) != 0) return failed(model, rc);
  const int32_t size = t->ncols;
  const int count = length < 0 ? size : length;
  for (int p = 0; p < count; ++p) {
    const int i = length < 0 ? p : (list != nullptr ? list[p] : start + p);
    if (i < 0 || i >= size) continue;
    double v = values[p];
    if (v != MASTER) {
      if (which <= 1) {
        if (v >= 1e20) v = 1e30;
        if (v <= -1e20) v = -1e30;
      } else {
        v = std::clamp(v, -1e100, 1e100);
      }
    }
    row[i] = v;
  }
  dfltabcloserow(t, &row);
  return 0;
}

// Reads table which of scenario ScenarioNumber; a missing table keeps every master value.
int scenread(ZLVmodel *model, dfltab *table, int32_t n, int start, int length, const int *list,
             double *values) {
  const int count = length < 0 ? n : length;
  auto item = [&](int k) { return length < 0 ? k : (list != nullptr ? list[k] : start + k); };
  const int32_t scenario = model->env->par[P_ScenarioNumber].i;
  if (table == nullptr || scenario >= table->nrows) {
    for (int k = 0; k < count; ++k) values[k] = MASTER;
    return 0;
  }
  double *dense = nullptr;
  int rc = dfltabopenrow(model->env, table, scenario, 0, &dense);
  if (rc != 0) return rc;
  for (int k = 0; k < count; ++k) {
    const int i = item(k);
    values[k] = i >= 0 && i < table->ncols ? dense[i] : MASTER;
  }
  dfltabcloserow(table, &dense);
  return 0;
}

}  // namespace

int scenstorenew(ZLVmodel *model, int32_t wanted) {
  int rc = mdlpendget(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  scenstore *s = pend->scenarios;
  const int32_t widths[] = {pend->numvars, pend->numvars, pend->numvars, pend->numconstrs};
  if (s == nullptr) {
    s = static_cast<scenstore *>(envcalloc(env, 1, sizeof(scenstore)));
    if (s == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    const int32_t n = wanted < 0 ? model->data->numscenarios : wanted;
    for (int k = 0; k < 4 && rc == 0; ++k)
      rc = dfltabcreate(env, tables(s, k), widths[k], n, NOTSTAGED);
    if (rc == 0) rc = growarrays(env, s, n);
    if (rc != 0) {
      scenstoreclear(env, &s);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    s->numscenarios = n;
    s->columns = pend->numvars;
    s->rows = pend->numconstrs;
    pend->scenarios = s;
  } else if (wanted > s->capacity) {
    for (int k = 0; k < 4 && rc == 0; ++k) rc = dfltabsetnrows(env, *tables(s, k), wanted);
    if (rc == 0) rc = growarrays(env, s, wanted);
    if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
    s->numscenarios = wanted;
  }
  for (int k = 0; k < 4 && rc == 0; ++k) {
    if ((*tables(s, k))->ncols < widths[k]) rc = dfltabsetncols(env, *tables(s, k), widths[k]);
  }
  if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  s->columns = std::max(s->columns, pend->numvars);
  s->rows = std::max(s->rows, pend->numconstrs);
  return 0;
}

void scenstoreclear(ZLVenv *env, scenstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  scenstore *s = *storeP;
  for (int k = 0; k < 4; ++k) dfltabfree(env, tables(s, k));
  if (s->name != nullptr) {
    for (int32_t k = 0; k < s->capacity; ++k) envfree(env, s->name[k]);
  }
  envfree(env, s->name);
  envfree(env, s->touched);
  envfree(env, s);
  *storeP = nullptr;
}

int scenstoreresize(ZLVmodel *model) {
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  scenstore *s = pend != nullptr ? pend->scenarios : nullptr;
  if (s == nullptr) return 0;
  mdldata *d = model->data;
  const int32_t n = s->numscenarios;
  if (n == 0) {
    scenstorefree(env, d);
    scenstoreclear(env, &pend->scenarios);
    return 0;
  }
  dfltab **applied[] = {&d->scenlb, &d->scenub, &d->scenobj, &d->scenrhs};
  const int32_t widths[] = {std::max(d->numvars, s->columns), std::max(d->numvars, s->columns),
                            std::max(d->numvars, s->columns), std::max(d->numconstrs, s->rows)};
  int rc = 0;
  for (int k = 0; k < 4 && rc == 0; ++k) {
    if (*applied[k] == nullptr) {
      rc = dfltabcreate(env, applied[k], widths[k], n, MASTER);
    } else {
      rc = dfltabsetnrows(env, *applied[k], n);
      if (rc == 0 && (*applied[k])->ncols < widths[k]) {
        rc = dfltabsetncols(env, *applied[k], widths[k]);
      }
    }
  }
  const int32_t old = d->numscenarios;
  if (rc == 0 && n < old) {
    for (int32_t k = n; k < old; ++k) envfree(env, d->scenname[k]);
  }
  if (rc == 0) rc = resizearray(env, &d->scenname, old, n, static_cast<char *>(nullptr));
  if (rc != 0) return ZLV_ERROR_OUT_OF_MEMORY;
  d->numscenarios = n;
  for (int32_t sc = 0; sc < n && sc < s->capacity && rc == 0; ++sc) {
    if (s->touched[sc] == 0) continue;
    for (int k = 0; k < 4 && rc == 0; ++k) {
      dfltab *t = *tables(s, k);
      if (sc >= t->nrows) continue;
      int32_t count = 0;
      int32_t *idx = nullptr;
      double *val = nullptr;
      rc = dfltabgetrow(env, t, sc, &count, &idx, &val);
      if (rc != 0 || count == 0) continue;
      double *row = nullptr;
      rc = dfltabopenrow(env, *applied[k], sc, 1, &row);
      for (int32_t p = 0; rc == 0 && p < count; ++p) {
        if (idx[p] < (*applied[k])->ncols) row[idx[p]] = val[p];
      }
      if (row != nullptr) dfltabcloserow(*applied[k], &row);
    }
    if (s->name[sc] != nullptr) {
      envfree(env, d->scenname[sc]);
      d->scenname[sc] = s->name[sc];
      s->name[sc] = nullptr;
    }
  }
  if (rc != 0) return rc;
  scenstoreclear(env, &pend->scenarios);
  return 0;
}

void scenstorefree(ZLVenv *env, mdldata *data) {
  if (data == nullptr) return;
  for (dfltab **t : {&data->scenlb, &data->scenub, &data->scenobj, &data->scenrhs}) {
    dfltabfree(env, t);
  }
  freestrings(env, &data->scenname, data->numscenarios);
  data->numscenarios = 0;
}

int scensetlb(ZLVmodel *model, int start, int length, const int *list, const double *values) {
  return stage(model, 0, start, length, list, values);
}
int scensetub(ZLVmodel *model, int start, int length, const int *list, const double *values) {
  return stage(model, 1, start, length, list, values);
}
int scensetobj(ZLVmodel *model, int start, int length, const int *list, const double *values) {
  return stage(model, 2, start, length, list, values);
}
int scensetrhs(ZLVmodel *model, int start, int length, const int *list, const double *values) {
  return stage(model, 3, start, length, list, values);
}

int scensetname(ZLVmodel *model, const char *name) {
  const char *text = name != nullptr ? name : "";
  if (std::strlen(text) >= 256) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 0,
                  "Name too long (maximum name length is %d characters)", 255);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  int rc = scenstorenew(model, -1);
  if (rc != 0) return failed(model, rc);
  ZLVenv *env = model->env;
  scenstore *s = model->pending->scenarios;
  const int32_t k = env->par[P_ScenarioNumber].i;
  if (k >= s->capacity) return 0;
  char *copy = storestrdup(env, text);
  if (copy == nullptr) return failed(model, ZLV_ERROR_OUT_OF_MEMORY);
  envfree(env, s->name[k]);
  s->name[k] = copy;
  s->touched[k] = 1;
  return 0;
}

int scensetnum(ZLVmodel *model, int count) {
  ZLVenv *env = model->env;
  if (count < 0) {
    logmsg(env, "Warning: Setting attribute NumScenarios to a negative number, ignored\n");
    return 0;
  }
  if (count > 2000000000) {
    logmsg(env, "Warning: Setting attribute NumScenarios to a too big number %d, ignore\n", count);
    return 0;
  }
  int rc = scenstorenew(model, count);
  if (rc != 0) return failed(model, rc);
  scenstore *s = model->pending->scenarios;
  if (s->numscenarios == count) return 0;
  for (int k = 0; k < 4 && rc == 0; ++k) {
    dfltab *t = *tables(s, k);
    rc = dfltabsetnrows(env, t, std::max(count, t->nrows));
    for (int32_t sc = count; rc == 0 && sc < s->numscenarios && sc < t->nrows; ++sc) {
      rc = dfltabsetrow(env, t, sc, 0, nullptr, nullptr);
    }
  }
  if (rc != 0) return failed(model, rc);
  for (int32_t sc = count; sc < s->numscenarios && sc < s->capacity; ++sc) {
    s->touched[sc] = 0;
    envfree(env, s->name[sc]);
    s->name[sc] = nullptr;
  }
  s->numscenarios = count;
  return 0;
}

int scengetlb(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return scenread(model, model->data->scenlb, model->data->numvars, start, length, list, values);
}
int scengetub(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return scenread(model, model->data->scenub, model->data->numvars, start, length, list, values);
}
int scengetobj(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return scenread(model, model->data->scenobj, model->data->numvars, start, length, list, values);
}
int scengetrhs(ZLVmodel *model, int start, int length, const int *list, double *values) {
  return scenread(model, model->data->scenrhs, model->data->numconstrs, start, length, list,
                  values);
}

namespace {

// The per-scenario results, with the 10005 and 10008 answers of the result queries.
int resultsof(ZLVmodel *model, int scenario, const scenresults **resP) {
  *resP = nullptr;
  const scenresults *res = scenresultsof(model);
  if (model->data == nullptr || model->data->numscenarios <= 0 || res == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No solution available");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  if (scenario < 0 || scenario >= res->count) {
    setmodelerror(model, ZLV_ERROR_VALUE_OUT_OF_RANGE, 0,
                  "Value of parameter ScenarioNumber is larger than the number of scenarios");
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  }
  *resP = res;
  return 0;
}

// 10008 for a scenario outside the running search's scenarios.
int liverange(ZLVmodel *model, ZLVmodel *combined, int scenario) {
  if (scenario >= 0 && scenario < combined->data->numscenarios2) return 0;
  setmodelerror(model, ZLV_ERROR_VALUE_OUT_OF_RANGE, 0,
                "Value of parameter ScenarioNumber is larger than the number of scenarios");
  return ZLV_ERROR_VALUE_OUT_OF_RANGE;
}

}  // namespace

int scengetx(ZLVmodel *model, int scenario, int start, int length, const int *list,
             double *values) {
  // While the search of the scenario model runs, its own best points are read.
  ZLVmodel *combined = nullptr;
  if (mipsearch *live = scenlivesearch(model, &combined); live != nullptr) {
    int rc = liverange(model, combined, scenario);
    const double *x = nullptr;
    if (rc == 0) rc = scenlivex(combined, live, scenario, &x);
    if (rc != 0) return rc;
    if (x == nullptr) {
      setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No solution available");
      return ZLV_ERROR_DATA_NOT_AVAILABLE;
    }
    const int n = combined->data->numvars - combined->data->numscenarios2;
    const int count = length < 0 ? n : length;
    for (int k = 0; k < count; ++k) {
      const int j = length < 0 ? k : (list != nullptr ? list[k] : start + k);
      values[k] = j >= 0 && j < n ? x[j] : ZLV_UNDEFINED;
    }
    return 0;
  }
  const scenresults *res = nullptr;
  int rc = resultsof(model, scenario, &res);
  if (rc != 0) return rc;
  const double *x = res->x[scenario];
  if (x == nullptr) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No solution available");
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  const int count = length < 0 ? res->numvars : length;
  for (int k = 0; k < count; ++k) {
    const int j = length < 0 ? k : (list != nullptr ? list[k] : start + k);
    values[k] = j >= 0 && j < res->numvars ? x[j] : ZLV_UNDEFINED;
  }
  return 0;
}

int scengetobjval(ZLVmodel *model, int scenario, double *value) {
  *value = ZLV_UNDEFINED;
  ZLVmodel *combined = nullptr;
  if (mipsearch *live = scenlivesearch(model, &combined); live != nullptr) {
    int rc = liverange(model, combined, scenario);
    if (rc == 0) *value = scenliveobj(live, scenario);
    return rc;
  }
  const scenresults *res = nullptr;
  int rc = resultsof(model, scenario, &res);
  if (rc != 0) return rc;
  *value = res->x[scenario] != nullptr ? res->objval[scenario] : ZLV_INFINITY;
  return 0;
}

int scengetobjbound(ZLVmodel *model, int scenario, double *value) {
  *value = ZLV_UNDEFINED;
  ZLVmodel *combined = nullptr;
  if (mipsearch *live = scenlivesearch(model, &combined); live != nullptr) {
    int rc = liverange(model, combined, scenario);
    if (rc == 0) *value = scenlivebound(live, scenario);
    return rc;
  }
  const scenresults *res = nullptr;
  int rc = resultsof(model, scenario, &res);
  if (rc != 0) return rc;
  const double v = res->x[scenario] != nullptr ? res->objval[scenario] : ZLV_INFINITY;
  *value = std::min(res->objbound[scenario], v);
  return 0;
}

}  // namespace zelvon
