// The exported parameter interface: queries, setters, information and flags, enumeration of the
// public parameters, and the reset of all parameters to their defaults.
#include <cstring>

#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "features/record/record.h"
#include "model/callbacks/callback.h"
#include "remote/remote.h"
#include "runtime/checks.h"
#include "runtime/errors.h"

namespace zelvon {

namespace {

inline constexpr int PAR_MAXBUFLEN = 2000000000;

// Runs an exported query or setter: empties the message on entry, adds the generic text of the
// result on the way out.
template <typename Body>
int parexported(ZLVenv *env, Body body) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  errdefaulttext(env, 0);
  rc = body();
  errdefaulttext(env, rc);
  return rc;
}

int parcallbackcheck(ZLVenv *env) {
  if (cbisinstalled(env)) {
    seterror(env, ZLV_ERROR_CALLBACK, 1, "Method cannot be called within a callback");
    return ZLV_ERROR_CALLBACK;
  }
  return 0;
}

void parcopytext(char *buffer, const char *text, size_t maxchars) {
  if (buffer == nullptr) return;
  size_t len = text != nullptr ? strnlen(text, maxchars) : 0;
  if (len > 0) std::memcpy(buffer, text, len);
  buffer[len] = '\0';
}

bool parskipsreset(const ZLVenv *env, int32_t flags) {
  return ((flags & PF_LOCKED) != 0 && env->state == 2) || (flags & (PF_READONLY | PF_FIXED)) != 0;
}

// Sets the row to its reset target (the default, for numbers at most the limit) quietly.
int parresettotarget(ZLVenv *env, const parinfo *info) {
  const parslot *slot = parslotof(env, info);
  if (info->type == PT_INT) {
    int32_t target = static_cast<int32_t>(info->dflt < info->limit ? info->dflt : info->limit);
    return slot->i == target ? 0 : parsetint(env, info->name, target, 1, 0);
  }
  if (info->type == PT_DBL) {
    double target = info->dflt < info->limit ? info->dflt : info->limit;
    return slot->d == target ? 0 : parsetdbl(env, info->name, 1, 0, target);
  }
  const char *current = slot->s != nullptr ? slot->s : "";
  const char *target = info->dflttext != nullptr ? info->dflttext : "";
  return std::strcmp(current, target) == 0 ? 0 : parsetstr(env, info->name, target, 1, 0);
}

int parresetall(ZLVenv *env) {
  if (envremotekind(env) > 0) {
    int rc = rmtresetparams(env);
    if (rc != 0) return rc;
  }
  if (env->pars == nullptr) return 0;
  const int32_t savedoutput = env->par[P_OutputFlag].i;
  env->par[P_OutputFlag].i = 0;
  int rc = 0;
  for (int r = 0; rc == 0 && r < env->pars->count; ++r) {
    const parinfo *info = &env->pars->info[r];
    if (info->slot == 0) continue;
    int32_t &flags = env->parflags[r];
    flags &= ~PF_CHANGED;
    if (r == P_OutputFlag || parskipsreset(env, flags)) continue;
    rc = parresettotarget(env, info);
    flags &= ~PF_CHANGED;
  }
  if (rc == 0) {
    int32_t &flags = env->parflags[P_OutputFlag];
    if (parskipsreset(env, flags)) {
      env->par[P_OutputFlag].i = savedoutput;
    } else {
      const parinfo *info = &env->pars->info[P_OutputFlag];
      int32_t target = static_cast<int32_t>(info->dflt < info->limit ? info->dflt : info->limit);
      rc = parsetint(env, info->name, target, 1, 0);
      flags &= ~PF_CHANGED;
    }
  }
  if (rc != 0) {
    env->par[P_OutputFlag].i = savedoutput;
    return rc;
  }
  if (env->recfile != nullptr) recresetparams(env);
  return 0;
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVgetintparam(ZLVenv *env, const char *paramname, int *valueP) {
  return parexported(env, [&] {
    parinfo *info = nullptr;
    int rc = parfind(env, paramname, PT_INT, &info);
    if (rc != 0) return rc;
    if (valueP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
    *valueP = parslotof(env, info)->i;
    return 0;
  });
}

ZLV_EXPORT int ZLVgetdblparam(ZLVenv *env, const char *paramname, double *valueP) {
  return parexported(env, [&] {
    parinfo *info = nullptr;
    int rc = parfind(env, paramname, PT_DBL, &info);
    if (rc != 0) return rc;
    if (valueP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
    *valueP = parslotof(env, info)->d;
    return 0;
  });
}

ZLV_EXPORT int ZLVgetlongstrparam(ZLVenv *env, const char *paramname, char *buffer, int length,
                                  int *lengthP) {
  return parexported(env, [&] {
    parinfo *info = nullptr;
    int rc = parfind(env, paramname, PT_STR, &info);
    if (rc != 0) return rc;
    if (length > PAR_MAXBUFLEN) return ZLV_ERROR_VALUE_OUT_OF_RANGE;
    const char *value = parslotof(env, info)->s;
    size_t full = value != nullptr ? std::strlen(value) : 0;
    if (lengthP != nullptr) *lengthP = static_cast<int>(full);
    if (buffer != nullptr && length >= 1)
      parcopytext(buffer, value, static_cast<size_t>(length - 1));
    return 0;
  });
}

ZLV_EXPORT int ZLVgetstrparam(ZLVenv *env, const char *paramname, char *value) {
  return ZLVgetlongstrparam(env, paramname, value, PAR_STRBUFLEN, nullptr);
}

ZLV_EXPORT int ZLVgetparamtype(ZLVenv *env, const char *paramname) {
  if (envcheck(env) != 0) return -1;
  errdefaulttext(env, 0);
  parinfo *info = nullptr;
  int rc = parfind(env, paramname, -1, &info);
  errdefaulttext(env, rc);
  return rc == 0 ? info->type : -1;
}

ZLV_EXPORT int ZLVgetintparaminfo(ZLVenv *env, const char *paramname, int *valueP, int *minP,
                                  int *maxP, int *defaultP) {
  return parexported(env, [&] {
    parinfo *info = nullptr;
    int rc = parfind(env, paramname, PT_INT, &info);
    if (rc != 0) return rc;
    if (valueP != nullptr) *valueP = parslotof(env, info)->i;
    if (minP != nullptr) *minP = static_cast<int>(info->minimum);
    if (maxP != nullptr) *maxP = static_cast<int>(info->maximum);
    if (defaultP != nullptr) *defaultP = static_cast<int>(info->dflt);
    return 0;
  });
}

ZLV_EXPORT int ZLVgetdblparaminfo(ZLVenv *env, const char *paramname, double *valueP, double *minP,
                                  double *maxP, double *defaultP) {
  return parexported(env, [&] {
    parinfo *info = nullptr;
    int rc = parfind(env, paramname, PT_DBL, &info);
    if (rc != 0) return rc;
    if (valueP != nullptr) *valueP = parslotof(env, info)->d;
    if (minP != nullptr) *minP = info->minimum;
    if (maxP != nullptr) *maxP = info->maximum;
    if (defaultP != nullptr) *defaultP = info->dflt;
    return 0;
  });
}

ZLV_EXPORT int ZLVgetstrparaminfo(ZLVenv *env, const char *paramname, char *valueP,
                                  char *defaultP) {
  return parexported(env, [&] {
    parinfo *info = nullptr;
    int rc = parfind(env, paramname, PT_STR, &info);
    if (rc != 0) return rc;
    parcopytext(valueP, parslotof(env, info)->s, PAR_STRBUFLEN);
    parcopytext(defaultP, info->dflttext, PAR_STRBUFLEN);
    return 0;
  });
}

ZLV_EXPORT int ZLVgetparamflags(ZLVenv *env, const char *paramname, int *flagsP) {
  return parexported(env, [&] {
    if (flagsP == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
    parinfo *info = nullptr;
    int rc = parfind(env, paramname, -1, &info);
    if (rc != 0) return rc;
    *flagsP = env->parflags[info->index];
    return 0;
  });
}

ZLV_EXPORT int ZLVgetnumparams(ZLVenv *env) {
  if (envcheck(env) != 0 || env->pars == nullptr) return 0;
  return env->pars->publiccount;
}

ZLV_EXPORT int ZLVgetparamname(ZLVenv *env, int index, char **paramnameP) {
  return parexported(env, [&] {
    if (paramnameP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
    if (env->pars == nullptr || index < 0 || index >= env->pars->publiccount) {
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
    *paramnameP = const_cast<char *>(env->pars->info[index].name);
    return 0;
  });
}

ZLV_EXPORT int ZLVsetintparam(ZLVenv *env, const char *paramname, int value) {
  return parexported(env, [&] {
    int rc = parcallbackcheck(env);
    return rc != 0 ? rc : parsetint(env, paramname, value, 0, 1);
  });
}

ZLV_EXPORT int ZLVsetdblparam(ZLVenv *env, const char *paramname, double value) {
  return parexported(env, [&] {
    int rc = parcallbackcheck(env);
    return rc != 0 ? rc : parsetdbl(env, paramname, 0, 1, value);
  });
}

ZLV_EXPORT int ZLVsetstrparam(ZLVenv *env, const char *paramname, const char *value) {
  return parexported(env, [&] {
    int rc = parcallbackcheck(env);
    return rc != 0 ? rc : parsetstr(env, paramname, value, 0, 1);
  });
}

ZLV_EXPORT int ZLVsetparam(ZLVenv *env, const char *paramname, const char *value) {
  return parexported(env, [&] {
    int rc = parcallbackcheck(env);
    return rc != 0 ? rc : parsetfromstr(env, paramname, value, 0, 1);
  });
}

ZLV_EXPORT int ZLVresetparams(ZLVenv *env) {
  return parexported(env, [&] { return parresetall(env); });
}

}  // extern "C"

}  // namespace zelvon
