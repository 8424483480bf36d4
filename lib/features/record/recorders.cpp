// The recorders: each turns one interface call into call records of the recording file.
#include <strings.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "features/record/recstream.h"
#include "io/core/filetype.h"
#include "model/update/pending.h"
#include "runtime/checks.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/sysinfo.h"

namespace zelvon {

namespace {

int32_t busyswap(ZLVmodel *model, int32_t value) {
  return std::atomic_ref<int32_t>(model->busy).exchange(value, std::memory_order_acq_rel);
}

uint64_t handleof(const void *p) { return rechandle(p); }

// Writes a command whose only argument is one handle.
int writehandle(ZLVenv *env, int32_t command, const void *object) {
  const uint64_t h = handleof(object);
  rmtargs a{};
  rmtaddhandle(&a, &h);
  return recwrite(env, command, &a);
}

// The recording of a model, or nullptr when the model is not recorded.
recstream *modelstream(ZLVmodel *model) { return recmodelstream(model); }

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
        used += static_cast<size_t>(
            std::snprintf(stored + used, sizeof stored - used, "%s%s", k > 0 ? "," : "", one));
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
    } else if (paraddressparam(name)) {
      // Server addresses are replaced by the replaying process's own; a credential inside one
      // is not written to the recording.
      std::snprintf(stored, sizeof stored, "%s", recmaskurl(text).c_str());
      replaced = stored;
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

}  // namespace

std::string recmaskurl(const char *text) { return parmaskaddress(text); }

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

int recoptimize(ZLVmodel *model) {
  if (modelstream(model) == nullptr) return 0;
  return writehandle(model->env, REC_OPTIMIZE, model);
}

int recmodelcounts(ZLVmodel *model) {
  if (modelstream(model) == nullptr) return 0;
  static const char *const names[7] = {"NumConstrs",  "NumVars",         "NumSOS",
                                       "NumQConstrs", "NumBilinConstrs", "NumGenConstrs",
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

int recderivedmodel(ZLVmodel *source, ZLVenv *target, ZLVmodel *derived, int kind) {
  // A copy made on a recording master was recorded as a new model already.
  if (modelstream(source) == nullptr || derived == nullptr || derived->recording != 0) return 0;
  const uint64_t hs = handleof(source), hd = handleof(derived);
  const int32_t k = kind;
  rmtargs a{};
  rmtaddhandle(&a, &hs);
  rmtaddhandle(&a, &hd);
  rmtaddint(&a, &k);
  int rc = recwrite(source->env, REC_DERIVED, &a);
  if (rc != 0) return rc;
  ZLVenv *from = target != nullptr ? target : source->env;
  // Only a master that records, or the environment of a recorded model, passes the recording on.
  if (from->par[P_Record].i == 0 || recstreamof(from) == nullptr) return 0;
  return recmodelenv(derived, from);
}

int recwritefile(ZLVmodel *model, const char *name) {
  if (modelstream(model) == nullptr || name == nullptr) return 0;
  char stored[PAR_STRBUFLEN];
  recresultname(name, stored, sizeof stored);
  if (std::strcmp(stored, name) != 0) {
    logmsg(model->env, "Recording stores filename \"%s\" instead of \"%s\"\n", stored, name);
  }
  const uint64_t h = handleof(model);
  rmtargs a{};
  rmtaddhandle(&a, &h);
  rmtaddstr(&a, stored);
  return recwrite(model->env, REC_WRITE, &a);
}

int reccomputeiis(ZLVmodel *model) {
  if (modelstream(model) == nullptr) return 0;
  return writehandle(model->env, REC_IIS, model);
}

int recfeasrelax(ZLVmodel *model, int relaxobjtype, int minrelax, const double *lbpen,
                 const double *ubpen, const double *rhspen) {
  if (modelstream(model) == nullptr) return 0;
  const uint64_t h = handleof(model);
  const int32_t type = relaxobjtype, mr = minrelax;
  const int64_t nv = model->data->numvars, nc = model->data->numconstrs;
  rmtargs a{};
  rmtaddhandle(&a, &h);
  rmtaddint(&a, &type);
  rmtaddint(&a, &mr);
  rmtadd(&a, RMT_DBLARRAY, nv, lbpen);
  rmtadd(&a, RMT_DBLARRAY, nv, ubpen);
  rmtadd(&a, RMT_DBLARRAY, nc, rhspen);
  return recwrite(model->env, REC_FEASRELAX, &a);
}

int rectune(ZLVenv *env, int count, ZLVmodel *const *models) {
  if (env == nullptr || env->par[P_Record].i == 0 || recstreamof(env) == nullptr) return 0;
  const int32_t k = count > 0 ? count : 0;
  uint64_t *handles = nullptr;
  if (k > 0) {
    handles = static_cast<uint64_t *>(envmalloc(env, sizeof(uint64_t) * k));
    if (handles == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int32_t i = 0; i < k; ++i) handles[i] = handleof(models != nullptr ? models[i] : nullptr);
  }
  const uint64_t h = handleof(env);
  rmtargs a{};
  rmtaddhandle(&a, &h);
  rmtaddint(&a, &k);
  rmtadd(&a, RMT_HANDLEARRAY, k, handles);
  const int rc = recwrite(env, REC_TUNE, &a);
  envfree(env, handles);
  return rc;
}

}  // namespace zelvon
