#include "nonlinear/genconstr/gcpend.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "model/store/mdladd.h"
#include "model/store/mdlchecks.h"
#include "model/update/pending.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr int32_t GC_FIRSTCAP = 128;
constexpr int MAX_NAMELEN = 255;

bool isfunckind(int kind) { return kind >= GC_POLY && kind <= GC_LOGISTIC; }

// Counts must not be negative and a positive count needs its arrays.
int checkarrays(int32_t count, bool present) {
  if (count < 0) return ZLV_ERROR_INVALID_ARGUMENT;
  if (count > 0 && !present) return ZLV_ERROR_NULL_ARGUMENT;
  return 0;
}

int checkvar(int32_t index, int32_t limit) {
  return index < 0 || index >= limit ? ZLV_ERROR_INDEX_OUT_OF_RANGE : 0;
}

// The checks shared by every kind, in the order of the building interface: arrays, values,
// indices. rec is the record to stage; its sense is normalised in place.
int checkrecord(ZLVmodel *model, gcentry &rec, int32_t numvars) {
  ZLVenv *env = model->env;
  int rc = 0;
  switch (rec.type) {
    case GC_MAX:
    case GC_MIN:
    case GC_AND:
    case GC_OR:
    case GC_NORM:
      if ((rc = checkarrays(rec.nvars, rec.vars != nullptr)) != 0) return rc;
      if ((rc = mdlchknanval(env, rec.constant)) != 0) return rc;
      if ((rc = checkvar(rec.resvar, numvars)) != 0) return rc;
      for (int32_t k = 0; k < rec.nvars; ++k) {
        if ((rc = checkvar(rec.vars[k], numvars)) != 0) return rc;
      }
      return 0;
    case GC_ABS:
      if ((rc = checkvar(rec.resvar, numvars)) != 0) return rc;
      return checkvar(rec.argvar, numvars);
    case GC_NL:
      if ((rc = checkarrays(rec.nnodes, rec.opcode != nullptr && rec.data != nullptr &&
                                            rec.parent != nullptr)) != 0) {
        return rc;
      }
      if ((rc = mdlchknan(env, rec.nnodes, rec.data)) != 0) return rc;
      return checkvar(rec.resvar, numvars);
    case GC_INDICATOR: {
      // The switching variable is binary: only 0 and 1 can turn the constraint on.
      if (rec.binval != 0 && rec.binval != 1) return ZLV_ERROR_VALUE_OUT_OF_RANGE;
      if ((rc = checkarrays(rec.nvars, rec.ind != nullptr && rec.val != nullptr)) != 0) {
        return rc;
      }
      if ((rc = mdlchknaninf(env, rec.nvars, rec.val)) != 0) return rc;
      if ((rc = mdlchknanval(env, rec.rhs)) != 0) return rc;
      char sense;
      if (!mdlnormsense(rec.sense, &sense)) {
        setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1, "Invalid constraint sense: '%c'",
                      rec.sense);
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      rec.sense = sense;
      if ((rc = checkvar(rec.binvar, numvars)) != 0) return rc;
      for (int32_t k = 0; k < rec.nvars; ++k) {
        if ((rc = checkvar(rec.ind[k], numvars)) != 0) return rc;
      }
      return 0;
    }
    case GC_PWL:
      if ((rc = checkarrays(rec.npts, rec.xpts != nullptr && rec.ypts != nullptr)) != 0) {
        return rc;
      }
      if ((rc = mdlchknaninf(env, rec.npts, rec.xpts)) != 0) return rc;
      if ((rc = mdlchknaninf(env, rec.npts, rec.ypts)) != 0) return rc;
      if ((rc = checkvar(rec.xvar, numvars)) != 0) return rc;
      return checkvar(rec.yvar, numvars);
    default:
      if ((rc = checkarrays(rec.plen, rec.p != nullptr)) != 0) return rc;
      if ((rc = mdlchknaninf(env, rec.plen, rec.p)) != 0) return rc;
      if ((rc = mdlchknanval(env, rec.a)) != 0) return rc;
      if ((rc = checkvar(rec.xvar, numvars)) != 0) return rc;
      return checkvar(rec.yvar, numvars);
  }
}

int appendstaged(ZLVenv *env, gcpending *pend, gcentry *rec) {
  if (pend->count >= pend->cap) {
    const int32_t cap =
        pend->added == nullptr ? GC_FIRSTCAP : static_cast<int32_t>(pend->cap * 1.2 + 1);
    auto *grown = static_cast<gcentry **>(
        envrealloc(env, pend->added, static_cast<size_t>(cap) * sizeof(gcentry *)));
    if (grown == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    pend->added = grown;
    pend->cap = cap;
  }
  pend->added[pend->count++] = rec;
  return 0;
}

}  // namespace

int gcaddargs(ZLVmodel *model, const char *name, int kind, const gcentry &args) {
  ZLVenv *env = model->env;
  if (env->par[P_IgnoreNames].i != 0) name = nullptr;
  if (kind < 0 || kind >= GC_NUMKINDS) return ZLV_ERROR_INVALID_ARGUMENT;
  if (name != nullptr && std::strlen(name) > MAX_NAMELEN) {
    setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                  "Name too long (maximum name length is %d characters)", MAX_NAMELEN);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  gcentry src = args;
  src.type = kind;
  if (!isfunckind(kind)) src.plen = 0;
  const mdlpending *pend = model->pending;
  const bool active = pend != nullptr && (pend->flags & PEND_ACTIVE) != 0;
  const int32_t numvars = active ? pend->numvars : model->data->numvars;
  if (int rc = checkrecord(model, src, numvars); rc != 0) return rc;
  const int32_t staged = active && pend->genconstrs != nullptr ? pend->genconstrs->count : 0;
  char dflt[24];
  if (name == nullptr || name[0] == '\0') {
    std::snprintf(dflt, sizeof dflt, "GC%d", model->data->numgenconstrs + staged);
    name = dflt;
  }
  src.savedname = const_cast<char *>(name);
  gcentry *rec = nullptr;
  if (int rc = gcreccopy(env, src, &rec); rc != 0) return rc;
  int rc = mdlpendget(model);
  if (rc == 0 && model->pending->genconstrs == nullptr) {
    model->pending->genconstrs = static_cast<gcpending *>(envcalloc(env, 1, sizeof(gcpending)));
    if (model->pending->genconstrs == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) rc = appendstaged(env, model->pending->genconstrs, rec);
  if (rc != 0) mdlgcfree(env, &rec);
  return rc;
}

int gcdelete(ZLVmodel *model, int numdel, const int32_t *ind) {
  if (numdel == 0) return 0;
  if (int rc = mdlpendget(model); rc != 0) return rc;
  ZLVenv *env = model->env;
  mdlpending *pend = model->pending;
  const int32_t count = model->data->numgenconstrs;
  if (pend->genconstrs == nullptr) {
    pend->genconstrs = static_cast<gcpending *>(envcalloc(env, 1, sizeof(gcpending)));
    if (pend->genconstrs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  gcpending *gc = pend->genconstrs;
  if (gc->del == nullptr && count > 0) {
    gc->del = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(count), sizeof(int32_t)));
    if (gc->del == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    gc->nexist = count;
  }
  if (numdel == -1) {
    for (int32_t i = 0; i < gc->nexist; ++i) gc->del[i] = 1;
    return 0;
  }
  for (int i = 0; i < numdel; ++i) {
    if (ind[i] < 0 || ind[i] >= count) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    gc->del[ind[i]] = 1;
  }
  return 0;
}

void gcpendfree(ZLVenv *env, gcpending **pendP) {
  if (pendP == nullptr || *pendP == nullptr) return;
  gcpending *pend = *pendP;
  for (int32_t i = 0; i < pend->count; ++i) mdlgcfree(env, &pend->added[i]);
  envfree(env, pend->added);
  envfree(env, pend->del);
  envfree(env, pend);
  *pendP = nullptr;
}

void gcpendcounts(const gcpending *pend, int *structural, int *names) {
  *structural = 0;
  *names = 0;
  if (pend == nullptr) return;
  if (pend->count > 0) *structural = 1;
  for (int32_t i = 0; pend->del != nullptr && i < pend->nexist; ++i) {
    if (pend->del[i] != 0) *structural = 1;
  }
}

void gcapplynames(ZLVmodel *, gcpending *) {}

int gcpwlextend(ZLVmodel *model, gcpending *pend) {
  if (pend == nullptr) return 0;
  ZLVenv *env = model->env;
  mdldata *data = model->data;
  if (pend->del != nullptr && data->genconstrs != nullptr) {
    const int32_t covered = std::min(pend->nexist, data->numgenconstrs);
    int32_t kept = 0;
    for (int32_t i = 0; i < data->numgenconstrs; ++i) {
      if (i < covered && pend->del[i] != 0) {
        mdlgcfree(env, &data->genconstrs[i]);
      } else {
        data->genconstrs[kept++] = data->genconstrs[i];
      }
    }
    data->numgenconstrs = kept;
  }
  for (int32_t i = 0; i < pend->count; ++i) {
    if (pend->added[i] == nullptr) continue;
    if (int rc = gcstoreappend(env, data, pend->added[i]); rc != 0) return rc;
    pend->added[i] = nullptr;
  }
  return 0;
}

int gcremapvars(ZLVmodel *model, const int32_t *map) {
  mdldata *data = model->data;
  bool identity = true;
  for (int32_t j = 0; j < data->numvars && identity; ++j) identity = map[j] == j;
  auto invalid = [&](int32_t index) {
    setmodelerror(model, ZLV_ERROR_MODEL_MODIFICATION, 0,
                  "General constraint %d became invalid after removal of variable", index);
    return ZLV_ERROR_MODEL_MODIFICATION;
  };
  // The first column field of an entry and, for ABS, PWL and the function kinds, the second.
  auto first = [](gcentry *rec) -> int32_t * {
    if (rec->type == GC_INDICATOR) return &rec->binvar;
    if (rec->type == GC_PWL || isfunckind(rec->type)) return &rec->xvar;
    return &rec->resvar;
  };
  auto second = [](gcentry *rec) -> int32_t * {
    if (rec->type == GC_ABS) return &rec->argvar;
    if (rec->type == GC_PWL || isfunckind(rec->type)) return &rec->yvar;
    return nullptr;
  };
  for (int32_t i = 0; i < data->numgenconstrs; ++i) {
    gcentry *rec = data->genconstrs[i];
    if (map[*first(rec)] < 0) return invalid(i);
    if (int32_t *y = second(rec); y != nullptr && map[*y] < 0) return invalid(i);
    if (rec->type == GC_NL && !identity) return invalid(i);
  }
  for (int32_t i = 0; i < data->numgenconstrs; ++i) {
    gcentry *rec = data->genconstrs[i];
    *first(rec) = map[*first(rec)];
    if (int32_t *y = second(rec); y != nullptr) *y = map[*y];
    int32_t *list = rec->type == GC_INDICATOR ? rec->ind : rec->vars;
    if (list == nullptr) continue;
    int32_t kept = 0;
    for (int32_t k = 0; k < rec->nvars; ++k) {
      if (map[list[k]] < 0) continue;
      list[kept] = map[list[k]];
      if (rec->val != nullptr) rec->val[kept] = rec->val[k];
      ++kept;
    }
    rec->nvars = kept;
  }
  return 0;
}

}  // namespace zelvon
