// The recorders: each turns one interface call into call records of the recording file.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "env/params.h"
#include "env/partable.h"
#include "features/record/recstream.h"
#include "io/filetype.h"
#include "model/pending.h"
#include "runtime/checks.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sysinfo.h"

namespace zelvon {

namespace {

int32_t busyswap(ZLVmodel *model, int32_t value) {
  return std::atomic_ref<int32_t>(model->busy).exchange(value, std::memory_order_acq_rel);
}

uint64_t handleof(const void *p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

// Writes a command whose only argument is one handle.
int writehandle(ZLVenv *env, int32_t command, const void *object) {
  const uint64_t h = handleof(object);
  rmtargs a{};
  rmtaddhandle(&a, &h);
  return recwrite(env, command, &a);
}

// The recording of a model, or nullptr when the model is not recorded.
recstream *modelstream(ZLVmodel *model) {
  return model != nullptr && model->recording != 0 ? recstreamof(model->env) : nullptr;
}

int recsetparam(ZLVenv *env, const char *name, const char *value) {
  int flags = 0;
  if (ZLVgetparamflags(env, name, &flags) != 0) return 0;
  char stored[PAR_STRBUFLEN];
  const char *text = value != nullptr ? value : "";
  if ((flags & PF_HIDDENVAL) != 0) {
    logmsg(env, "Change of opaque parameter %s not recorded\n", name);
    text = "dummy";
  } else if (text[0] != '\0' && ZLVgetparamtype(env, name) == PT_STR) {
    const char *replaced = nullptr;
    if (strcasecmp(name, "ResultFile") == 0) {
      int count = 0;
      char **parts = nullptr;
      if (splitcommalist(env, text, &count, &parts) != 0) return ZLV_ERROR_OUT_OF_MEMORY;
      size_t used = 0;
      stored[0] = '\0';
      for (int k = 0; k < count; ++k) {
        char one[PAR_STRBUFLEN];
        recresultname(parts[k] != nullptr ? parts[k] : "", one, sizeof one);
        used += static_cast<size_t>(std::snprintf(stored + used, sizeof stored - used, "%s%s",
                                                  k > 0 ? "," : "", one));
        if (used >= sizeof stored) used = sizeof stored - 1;
        envfree(env, parts[k]);
      }
      envfree(env, parts);
      replaced = stored;
    } else if (strcasecmp(name, "SolFiles") == 0) {
      replaced = "solfiles";
    } else if (strcasecmp(name, "LogFile") == 0) {
      replaced = "replay.log";
    } else if (strcasecmp(name, "NodefileDir") == 0) {
      replaced = ".";
    }
    if (replaced != nullptr) {
      if (replaced != stored) std::snprintf(stored, sizeof stored, "%s", replaced);
      if (std::strcmp(stored, text) != 0) {
        logmsg(env, "Recording stores parameter %s \"%s\"\n", name, stored);
      }
      text = stored;
    }
  }
  const uint64_t h = handleof(env);
  const int32_t zero = 0;
  rmtargs a{};
  rmtaddhandle(&a, &h);
  rmtaddstr(&a, name);
  rmtaddstr(&a, text);
  rmtaddint(&a, &zero);
  return recwrite(env, REC_SETPARAM, &a);
}

// Records every parameter that differs from its default.
int recparamsall(ZLVenv *env) {
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    const parentry &row = parinit[r];
    if (row.type == PT_MARK || r == P_Record) continue;
    char text[PAR_STRBUFLEN];
    const char *value = nullptr;
    if (row.type == PT_INT) {
      if (env->par[r].i == static_cast<int32_t>(row.dflt)) continue;
      std::snprintf(text, sizeof text, "%d", env->par[r].i);
      value = text;
    } else if (row.type == PT_DBL) {
      const double v = env->par[r].d;
      if (v == row.dflt && !std::isnan(v)) continue;
      std::snprintf(text, sizeof text, "%.16e", v);
      value = text;
    } else if (row.type == PT_STR) {
      const char *s = env->par[r].s != nullptr ? env->par[r].s : "";
      const char *d = row.dflttext != nullptr ? row.dflttext : "";
      if (std::strcmp(s, d) == 0) continue;
      value = s;
    } else {
      continue;
    }
    const int rc = recsetparam(env, row.name, value);
    if (rc != 0) return rc;
  }
  return 0;
}

// Gives a newly recorded model's environment the master's recording and writes 40 and the
// environment's non-default parameters.
int recmodelenv(ZLVmodel *model, ZLVenv *from) {
  model->recording = 1;
  ZLVenv *menv = model->env;
  if (menv != from) {
    menv->recfile = from->recfile;
    menv->par[P_Record].i = 1;
  }
  const uint64_t hm = handleof(model), he = handleof(menv);
  rmtargs a{};
  rmtaddhandle(&a, &hm);
  rmtaddhandle(&a, &he);
  int rc = recwrite(menv, REC_MODELENV, &a);
  if (rc == 0) rc = recparamsall(menv);
  return rc;
}

// The entries whose flag word holds bit, as (count, indices[, values]).
struct flaggedlist {
  int32_t count = 0;
  int32_t *ind = nullptr;
};

int collectflagged(ZLVenv *env, const int32_t *flags, int32_t n, int32_t bit, flaggedlist *out) {
  out->count = 0;
  if (flags == nullptr) return 0;
  for (int32_t k = 0; k < n; ++k) out->count += (flags[k] & bit) != 0;
  if (out->count == 0) return 0;
  out->ind = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * out->count));
  if (out->ind == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t c = 0;
  for (int32_t k = 0; k < n; ++k) {
    if ((flags[k] & bit) != 0) out->ind[c++] = k;
  }
  return 0;
}

// Writes command with the flagged indices and, when values is given, their values of the
// element width (1 char, 4 int, 8 double) and wire type.
int writeflagged(ZLVenv *env, recstream *rs, int32_t command, const int32_t *flags, int32_t n,
                 int32_t bit, const void *values, int width, int32_t type) {
  flaggedlist fl;
  int rc = collectflagged(env, flags, n, bit, &fl);
  if (rc != 0 || fl.count == 0) return rc;
  void *vals = nullptr;
  if (values != nullptr) {
    vals = envmalloc(env, static_cast<size_t>(width) * fl.count);
    if (vals == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t k = 0; rc == 0 && k < fl.count; ++k) {
      std::memcpy(static_cast<char *>(vals) + static_cast<size_t>(k) * width,
                  static_cast<const char *>(values) + static_cast<size_t>(fl.ind[k]) * width,
                  width);
    }
  }
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &fl.count);
    rmtadd(&a, RMT_INTARRAY, fl.count, fl.ind);
    if (values != nullptr) rmtadd(&a, type, fl.count, vals);
    rc = recwriteheld(env, rs, command, &a);
  }
  envfree(env, vals);
  envfree(env, fl.ind);
  return rc;
}

// Names of the flagged elements: (count, indices, names of all n elements joined, unflagged
// ones empty).
int writenames(ZLVenv *env, recstream *rs, int32_t command, const int32_t *flags, int32_t n,
               int32_t bit, char *const *names) {
  if (names == nullptr) return 0;
  flaggedlist fl;
  int rc = collectflagged(env, flags, n, bit, &fl);
  if (rc != 0 || fl.count == 0) return rc;
  const char **shown = static_cast<const char **>(envcalloc(env, n > 0 ? n : 1, sizeof(char *)));
  int64_t bytes = 0;
  char *joined = nullptr;
  if (shown == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  if (rc == 0) {
    for (int32_t k = 0; k < fl.count; ++k) shown[fl.ind[k]] = names[fl.ind[k]];
    rc = rmtjoinstrs(env, n, shown, &bytes, &joined);
  }
  if (rc == 0) {
    rmtargs a{};
    rmtaddint(&a, &fl.count);
    rmtadd(&a, RMT_INTARRAY, fl.count, fl.ind);
    rmtadd(&a, RMT_BYTES, bytes, joined);
    rc = recwriteheld(env, rs, command, &a);
  }
  envfree(env, joined);
  envfree(env, shown);
  envfree(env, fl.ind);
  return rc;
}

int writecols(ZLVenv *env, recstream *rs, const mdlpendcols *c) {
  if (c == nullptr || c->count <= 0) return 0;
  int64_t bytes = 0;
  char *joined = nullptr;
  int rc = c->name != nullptr ? rmtjoinstrs(env, c->count, c->name, &bytes, &joined) : 0;
  if (rc != 0) return rc;
  rmtargs a{};
  rmtaddint(&a, &c->count);
  rmtadd(&a, RMT_SIZE, 1, &c->nnz);
  rmtadd(&a, RMT_SIZEARRAY, c->count + 1, c->beg);
  rmtadd(&a, RMT_INTARRAY, c->nnz, c->ind);
  rmtadd(&a, RMT_DBLARRAY, c->nnz, c->val);
  rmtadd(&a, RMT_BYTES, c->count, c->vtype);
  rmtadd(&a, RMT_DBLARRAY, c->count, c->obj);
  rmtadd(&a, RMT_DBLARRAY, c->count, c->lb);
  rmtadd(&a, RMT_DBLARRAY, c->count, c->ub);
  rmtadd(&a, RMT_BYTES, bytes, joined);
  rc = recwriteheld(env, rs, 101, &a);
  envfree(env, joined);
  return rc;
}

int writerows(ZLVenv *env, recstream *rs, const mdlpendrows *r) {
  if (r == nullptr || r->count <= 0) return 0;
  int64_t bytes = 0;
  char *joined = nullptr;
  int rc = r->name != nullptr ? rmtjoinstrs(env, r->count, r->name, &bytes, &joined) : 0;
  if (rc != 0) return rc;
  rmtargs a{};
  rmtaddint(&a, &r->count);
  rmtaddint(&a, &r->nranges);
  rmtadd(&a, RMT_SIZE, 1, &r->nnz);
  rmtadd(&a, RMT_SIZEARRAY, r->count + 1, r->beg);
  rmtadd(&a, RMT_INTARRAY, r->nnz, r->ind);
  rmtadd(&a, RMT_DBLARRAY, r->nnz, r->val);
  rmtadd(&a, RMT_BYTES, r->count, r->sense);
  rmtadd(&a, RMT_DBLARRAY, r->count, r->rhs);
  rmtadd(&a, RMT_DBLARRAY, r->count, r->rangelo);
  rmtadd(&a, RMT_BYTES, bytes, joined);
  rc = recwriteheld(env, rs, 102, &a);
  envfree(env, joined);
  return rc;
}

int writebounds(ZLVenv *env, recstream *rs, const mdlpendbnds *b) {
  if (b == nullptr || (b->nlo == 0 && b->nup == 0)) return 0;
  double *lo = static_cast<double *>(envmalloc(env, sizeof(double) * (b->nlo + b->nup + 1)));
  if (lo == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  double *up = lo + b->nlo;
  for (int32_t k = 0; k < b->nlo; ++k) lo[k] = b->lo[b->lolist[k]];
  for (int32_t k = 0; k < b->nup; ++k) up[k] = b->up[b->uplist[k]];
  rmtargs a{};
  rmtaddint(&a, &b->nlo);
  rmtaddint(&a, &b->nup);
  rmtadd(&a, RMT_INTARRAY, b->nlo, b->lolist);
  rmtadd(&a, RMT_INTARRAY, b->nup, b->uplist);
  rmtadd(&a, RMT_DBLARRAY, b->nlo, lo);
  rmtadd(&a, RMT_DBLARRAY, b->nup, up);
  const int rc = recwriteheld(env, rs, 106, &a);
  envfree(env, lo);
  return rc;
}

// Parts of the pending record this recorder cannot write yet: a recording that left them out
// would replay to a different model, so such an update is refused.
bool hasunrecordable(const mdlpending *p) {
  return (p->qterms != nullptr && p->qterms->count > 0) ||
         (p->sos != nullptr && p->sos->count > 0) || p->genconstrs != nullptr ||
         p->nlrows != nullptr || p->nl != nullptr || (p->qcs != nullptr && p->qcs->count > 0) ||
         (p->bilins != nullptr && p->bilins->count > 0) ||
         (p->cones != nullptr && p->cones->count > 0) || p->pwlobj != nullptr ||
         p->multiobj != nullptr || p->scenarios != nullptr || p->starts != nullptr ||
         p->delq != 0;
}

int writepending(ZLVmodel *model, recstream *rs) {
  ZLVenv *env = model->env;
  const mdlpending *p = model->pending;
  if (hasunrecordable(p)) {
    logmsg(env, "Recording of this kind of model change is not supported\n");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  const int32_t nv = p->updatemode == 1 ? p->numvars : model->data->numvars;
  const int32_t nc = p->updatemode == 1 ? p->numconstrs : model->data->numconstrs;
  const int32_t *vf = (p->flags & PEND_VARFLAGS) != 0 ? p->varflags : nullptr;
  const int32_t *cf = (p->flags & PEND_CONSTRFLAGS) != 0 ? p->constrflags : nullptr;
  int rc = 0;
  if (p->modelsense != 0) {
    rmtargs a{};
    rmtaddint(&a, &p->modelsense);
    rc = recwriteheld(env, rs, 100, &a);
  }
  if (rc == 0) rc = writecols(env, rs, p->cols);
  if (rc == 0) rc = writerows(env, rs, p->rows);
  if (rc == 0 && p->coefs != nullptr && p->coefs->count > 0) {
    rmtargs a{};
    rmtadd(&a, RMT_SIZE, 1, &p->coefs->count);
    rmtadd(&a, RMT_INTARRAY, p->coefs->count, p->coefs->constr);
    rmtadd(&a, RMT_INTARRAY, p->coefs->count, p->coefs->var);
    rmtadd(&a, RMT_DBLARRAY, p->coefs->count, p->coefs->val);
    rc = recwriteheld(env, rs, 104, &a);
  }
  if (rc == 0) rc = writeflagged(env, rs, 120, cf, nc, CCHG_DELETE, nullptr, 0, 0);
  if (rc == 0) rc = writeflagged(env, rs, 121, vf, nv, VCHG_DELETE, nullptr, 0, 0);
  if (rc == 0) rc = writebounds(env, rs, p->bounds);
  if (rc == 0) rc = writeflagged(env, rs, 107, cf, nc, CCHG_RHS, p->rhs, 8, RMT_DBLARRAY);
  if (rc == 0) rc = writeflagged(env, rs, 108, vf, nv, VCHG_OBJ, p->obj, 8, RMT_DBLARRAY);
  if (rc == 0 && p->objcon != PEND_NOOBJCON) {
    rmtargs a{};
    rmtadddbl(&a, &p->objcon);
    rc = recwriteheld(env, rs, 111, &a);
  }
  if (rc == 0 && p->modelname != nullptr) {
    rmtargs a{};
    rmtaddstr(&a, p->modelname);
    rc = recwriteheld(env, rs, 117, &a);
  }
  if (rc == 0) rc = writeflagged(env, rs, 112, vf, nv, VCHG_VTYPE, p->vtype, 1, RMT_BYTES);
  if (rc == 0) rc = writeflagged(env, rs, 113, cf, nc, CCHG_SENSE, p->sense, 1, RMT_BYTES);
  if (rc == 0) rc = writenames(env, rs, 118, vf, nv, VCHG_NAME, p->varname);
  if (rc == 0) rc = writenames(env, rs, 119, cf, nc, CCHG_NAME, p->constrname);
  return rc;
}

// Flags of the per-item changes that the recorder writes; any other bit set is refused.
constexpr int32_t VCHG_RECORDED = VCHG_DELETE | VCHG_VTYPE | VCHG_OBJ | VCHG_NAME;
constexpr int32_t CCHG_RECORDED = CCHG_DELETE | CCHG_SENSE | CCHG_RHS | CCHG_NAME;

bool hasunrecordedflags(const ZLVmodel *model, const mdlpending *p) {
  const int32_t nv = p->updatemode == 1 ? p->numvars : model->data->numvars;
  const int32_t nc = p->updatemode == 1 ? p->numconstrs : model->data->numconstrs;
  if ((p->flags & PEND_VARFLAGS) != 0 && p->varflags != nullptr) {
    for (int32_t k = 0; k < nv; ++k) {
      if ((p->varflags[k] & ~VCHG_RECORDED) != 0) return true;
    }
  }
  if ((p->flags & PEND_CONSTRFLAGS) != 0 && p->constrflags != nullptr) {
    for (int32_t k = 0; k < nc; ++k) {
      if ((p->constrflags[k] & ~CCHG_RECORDED) != 0) return true;
    }
  }
  return false;
}

}  // namespace

void recresultname(const char *name, char *out, size_t outsize) {
  const char *dot = std::strrchr(name, '.');
  const int comp = filecompsuffix(name);
  if (dot != nullptr && comp != 0) {
    // The suffix before the compression suffix, when there is one.
    const char *prev = nullptr;
    for (const char *q = name; q < dot; ++q) {
      if (*q == '.') prev = q;
    }
    if (prev != nullptr) dot = prev;
  }
  // A dot inside a directory part is no suffix.
  if (dot != nullptr && (std::strchr(dot, '/') != nullptr || std::strchr(dot, '\\') != nullptr)) {
    dot = nullptr;
  }
  std::snprintf(out, outsize, "result%s", dot != nullptr ? dot : "");
}

int recloadenv(ZLVenv *env) {
  int rc = writehandle(env, REC_NEWENV, env);
  if (rc != 0) return rc;
  const uint64_t h = handleof(env);
  rmtargs a{};
  rmtaddhandle(&a, &h);
  rmtaddint(&a, &env->logicalcores);
  rmtaddint(&a, &env->physicalcores);
  rc = recwrite(env, REC_CORES, &a);
  if (rc == 0) rc = recparamsall(env);
  return rc;
}

int recfreeenv(ZLVenv *env) { return writehandle(env, REC_FREEENV, env); }

int recparam(ZLVenv *env, const char *name, const char *value) {
  if (recstreamof(env) == nullptr) return 0;
  return recsetparam(env, name, value);
}

int recresetparams(ZLVenv *env) { return writehandle(env, REC_RESETPARAMS, env); }

int recloadmodel(double objcon, ZLVmodel *model, ZLVenv *env, const char *name, int numvars,
                 int numconstrs, int objsense, const double *obj, const char *sense,
                 const double *rhs, const int64_t *vbeg, const int32_t *vlen, const int32_t *vind,
                 const double *vval, const double *lb, const double *ub, const char *vtype,
                 int numqnz, const int32_t *qrow, const int32_t *qcol, const double *qval,
                 const char *const *varnames, const char *const *constrnames) {
  if (recstreamof(env) == nullptr) return 0;
  int64_t nz = 0;
  if (vbeg != nullptr && vlen != nullptr && numvars > 0) nz = vbeg[numvars - 1] + vlen[numvars - 1];
  int64_t vbytes = 0, cbytes = 0;
  char *vnames = nullptr, *cnames = nullptr;
  int rc = varnames != nullptr ? rmtjoinstrs(env, numvars, varnames, &vbytes, &vnames) : 0;
  if (rc == 0 && constrnames != nullptr) {
    rc = rmtjoinstrs(env, numconstrs, constrnames, &cbytes, &cnames);
  }
  if (rc == 0) {
    const uint64_t he = handleof(env), hm = handleof(model);
    const int32_t n = numvars, m = numconstrs, s = objsense, q = numqnz;
    const int64_t nv = n, nm = m, nq = q;
    rmtargs a{};
    rmtaddhandle(&a, &he);
    rmtaddhandle(&a, &hm);
    rmtaddstr(&a, name);
    rmtaddint(&a, &n);
    rmtaddint(&a, &m);
    rmtaddint(&a, &s);
    rmtadddbl(&a, &objcon);
    rmtadd(&a, RMT_DBLARRAY, nv, obj);
    rmtadd(&a, RMT_BYTES, nm, sense);
    rmtadd(&a, RMT_DBLARRAY, nm, rhs);
    rmtadd(&a, RMT_SIZEARRAY, nv, vbeg);
    rmtadd(&a, RMT_INTARRAY, nv, vlen);
    rmtadd(&a, RMT_INTARRAY, nz, vind);
    rmtadd(&a, RMT_DBLARRAY, nz, vval);
    rmtadd(&a, RMT_DBLARRAY, nv, lb);
    rmtadd(&a, RMT_DBLARRAY, nv, ub);
    rmtadd(&a, RMT_BYTES, nv, vtype);
    rmtaddint(&a, &q);
    rmtadd(&a, RMT_INTARRAY, nq, qrow);
    rmtadd(&a, RMT_INTARRAY, nq, qcol);
    rmtadd(&a, RMT_DBLARRAY, nq, qval);
    rmtadd(&a, RMT_BYTES, vbytes, vnames);
    rmtadd(&a, RMT_BYTES, cbytes, cnames);
    rc = recwrite(env, REC_LOADMODEL, &a);
  }
  envfree(env, vnames);
  envfree(env, cnames);
  if (rc == 0) rc = recmodelenv(model, env);
  return rc;
}

int recfreemodel(ZLVmodel *model) {
  if (modelstream(model) == nullptr) return 0;
  return writehandle(model->env, REC_FREEMODEL, model);
}

int recresetmodel(ZLVmodel *model, int clearall) {
  if (modelstream(model) == nullptr) return 0;
  const uint64_t h = handleof(model);
  const int32_t c = clearall;
  rmtargs a{};
  rmtaddhandle(&a, &h);
  rmtaddint(&a, &c);
  return recwrite(model->env, REC_RESETMODEL, &a);
}

int recmodelupdate(ZLVmodel *model) {
  recstream *rs = modelstream(model);
  if (rs == nullptr || model->pending == nullptr) return 0;
  ZLVenv *env = model->env;
  if ((model->pending->flags & PEND_ACTIVE) != 0 && hasunrecordedflags(model, model->pending)) {
    logmsg(env, "Recording of this kind of model change is not supported\n");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  const uint64_t h = handleof(model);
  rmtargs a{};
  rmtaddhandle(&a, &h);
  // The whole update is one piece under the lock: its change records carry no model handle, so
  // records of another thread between 7 and 8 would be replayed onto this model.
  mutexlock(rs->lock);
  int rc = recwriteheld(env, rs, REC_UPDATEBEGIN, &a);
  if (rc == 0 && (model->pending->flags & PEND_ACTIVE) != 0) rc = writepending(model, rs);
  if (rc == 0) rc = recwriteheld(env, rs, REC_UPDATEEND, &a);
  mutexunlock(rs->lock);
  return rc;
}

int recoptimize(ZLVmodel *model) {
  if (modelstream(model) == nullptr) return 0;
  return writehandle(model->env, REC_OPTIMIZE, model);
}

int recmodelcounts(ZLVmodel *model) {
  if (modelstream(model) == nullptr) return 0;
  static const char *const names[7] = {"NumConstrs",    "NumVars",         "NumSOS",
                                       "NumQConstrs",   "NumBilinConstrs", "NumGenConstrs",
                                       "NumNLConstrs"};
  int32_t v[7];
  const int32_t busy = busyswap(model, 0);
  for (int k = 0; k < 7; ++k) {
    int x = 0;
    v[k] = ZLVgetintattr(model, names[k], &x) == 0 ? x : 0;
  }
  busyswap(model, busy);
  const uint64_t h = handleof(model);
  rmtargs a{};
  rmtaddhandle(&a, &h);
  for (int k = 0; k < 7; ++k) rmtaddint(&a, &v[k]);
  return recwrite(model->env, REC_MODELCOUNTS, &a);
}

int recsolveresult(ZLVmodel *model) {
  if (modelstream(model) == nullptr) return 0;
  const int32_t busy = busyswap(model, 0);
  int status = 1;
  double objval = 1e100, runvtime = 0.0;
  if (ZLVgetintattr(model, "Status", &status) != 0) status = 1;
  if (ZLVgetdblattr(model, "ObjVal", &objval) != 0) objval = 1e100;
  if (ZLVgetdblattr(model, "RunVTime", &runvtime) != 0) runvtime = 0.0;
  busyswap(model, busy);
  const uint64_t h = handleof(model);
  const int32_t s = status;
  rmtargs a{};
  rmtaddhandle(&a, &h);
  rmtaddint(&a, &s);
  rmtadddbl(&a, &objval);
  rmtadddbl(&a, &runvtime);
  return recwrite(model->env, REC_SOLVERESULT, &a);
}

}  // namespace zelvon
