// The static parameter table, the shared parameter set with its name index, the binding of
// every row to its slot, and the internal setters with their property checks and log lines.
#include "env/params/partable.h"

#include <strings.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "features/record/record.h"
#include "remote/remote.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "runtime/numeric.h"
#include "runtime/sysinfo.h"

namespace zelvon {

const parentry parinit[P_NUMROWS + 1] = {
#define PAR(id, type, lo, hi, dflt, dflttext, flags) \
  {#id, static_cast<int32_t>(flags), (type), (lo), (hi), (dflt), (dflttext)},
#define PAR_MARK(id) {#id, 0, PT_MARK, 0.0, 0.0, 0.0, ""},
#include "env/params/parrows.inc"
#undef PAR
#undef PAR_MARK
    {"End", static_cast<int32_t>(0xFFFFFFFFu), PT_MARK, 0.0, 0.0, 0.0, ""},
};

namespace {

inline constexpr int PAR_NAMEBUCKETS = 1000;
inline constexpr int PAR_INTCLAMP = 2000000000;
inline constexpr double PAR_DBLCLAMP = 1e100;
inline constexpr int PAR_DUMMYNAMELEN = 104;
inline constexpr int PAR_NUMTEXTLEN = 64;
inline constexpr int PAR_CANONLEN = 513;

// Runs a scope in the C numeric locale unless it is already in force.
class clocalescope {
 public:
  explicit clocalescope(ZLVenv *env) { rc_ = clocalepushenv(env, &saved_); }
  ~clocalescope() { clocalepop(&saved_); }
  clocalescope(const clocalescope &) = delete;
  clocalescope &operator=(const clocalescope &) = delete;
  int rc() const { return rc_; }

 private:
  savedlocale saved_{};
  int rc_ = 0;
};

bool iscopy(const ZLVenv *env) { return env->master != nullptr && env->master != env; }

bool isremoteclient(const ZLVenv *env) {
  const ZLVenv *master = env->master != nullptr ? env->master : env;
  return master->remoterole > 0;
}

int32_t masterrefs(ZLVenv *env) {
  return std::atomic_ref<int32_t>(env->refcount).load(std::memory_order_relaxed);
}

const char *strorempty(const char *text) { return text != nullptr ? text : ""; }

// Text shown for a value in log lines and recordings.
const char *shownvalue(int32_t flags, const char *text) {
  return (flags & PF_HIDDENVAL) != 0 ? PAR_HIDDENTEXT : text;
}

// Replaces an owned text by a copy of value; the old buffer is wiped. A failure keeps the old
// text.
int parreplacestr(ZLVenv *env, char **field, const char *value) {
  char *old = *field;
  *field = nullptr;
  int rc = envstrset(env, field, value);
  if (rc != 0) {
    *field = old;
    return rc;
  }
  parwipestr(env, &old);
  return 0;
}

// Steps shared by every setter once the value is settled: the log line, forwarding to a remote
// server, the recording and the changed flags.
int parfinishset(ZLVenv *env, const parinfo *info, int quiet, int forcelog, bool logline,
                 const char *text) {
  int32_t &flags = env->parflags[info->index];
  if (!quiet && logline) parlogset(env, info, 1);
  if (isremoteclient(env)) {
    int rc = rmtsetparam(env, info->name, text, quiet, forcelog);
    if (rc != 0) return rc;
  }
  if (!quiet) {
    if (env->recfile != nullptr) recparam(env, info->name, shownvalue(flags, text));
    flags |= PF_CHANGED;
    flags &= ~PF_QUIETSET;
  } else {
    flags |= PF_CHANGED | PF_QUIETSET;
  }
  return 0;
}

// The master and copy rules of a change. Returns true when the change may be stored.
bool parmasterrule(ZLVenv *env, const parinfo *info) {
  int32_t flags = env->parflags[info->index];
  if (iscopy(env)) {
    if ((flags & PF_MASTERONLY) != 0 && env->par[P_OutputFlag].i > 0) {
      logmsg(env,
             "Warning: changing parameter %s has only an effect if set in the master "
             "environment.\n",
             info->name);
      return false;
    }
    return true;
  }
  if ((flags & PF_MASTERONLY) == 0 && masterrefs(env) > 1 && env->warnedcopies == 0 &&
      env->apitype != 0 && env->par[P_OutputFlag].i > 0) {
    logmsg(env,
           "Warning: parameter changes on this environment will not affect existing models.\n");
    env->warnedcopies = 1;
  }
  return true;
}

int parsetlocked(ZLVenv *env, const parinfo *info) {
  seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1,
           "Unable to modify parameter %s after environment started", info->name);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

int parsetreadonly(ZLVenv *env, const parinfo *info) {
  seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "Unable to modify fixed parameter %s", info->name);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

bool islockednow(const ZLVenv *env, int32_t flags) {
  return (flags & PF_LOCKED) != 0 && env->state == 2;
}

// Looks a name up without writing a message; NULL when unknown or unbound.
parinfo *parlookup(ZLVenv *env, const char *name) {
  int row = parindex(env, name);
  if (row < 0) return nullptr;
  parinfo *info = &env->pars->info[row];
  return info->slot != 0 ? info : nullptr;
}

// The Dummy parameter carries "<name> <number>" and sets that numeric parameter.
int parsetdummy(ZLVenv *env, const char *value, int quiet, int forcelog) {
  char target[PAR_DUMMYNAMELEN];
  double number = 0.0;
  if (value == nullptr || std::sscanf(value, "%103s %le", target, &number) != 2) {
    return ZLV_ERROR_UNKNOWN_PARAMETER;
  }
  parinfo *info = nullptr;
  int rc = parfind(env, target, -1, &info);
  if (rc != 0) return rc;
  if (info->type == PT_INT) {
    if (!(std::fabs(number) <= PAR_INTCLAMP)) number = number > 0 ? PAR_INTCLAMP : -PAR_INTCLAMP;
    return parsetint(env, info->name, static_cast<int>(number), quiet, forcelog);
  }
  if (info->type == PT_DBL) return parsetdbl(env, info->name, quiet, forcelog, number);
  seterror(env, ZLV_ERROR_UNKNOWN_PARAMETER, 1, "Wrong type for parameter: %s", target);
  return ZLV_ERROR_UNKNOWN_PARAMETER;
}

}  // namespace

// ---- Parameter set and binding ----

int parsetbuild(ZLVenv *env, const parset *settemplate) {
  if (env->pars != nullptr) return 0;
  auto *set = static_cast<parset *>(envcalloc(env, 1, sizeof(parset)));
  if (set == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  set->info = static_cast<parinfo *>(envcalloc(env, P_NUMROWS, sizeof(parinfo)));
  int rc = set->info == nullptr ? ZLV_ERROR_OUT_OF_MEMORY
                                : nametabcreate(env, nextprime(PAR_NAMEBUCKETS), 0, 0, &set->names);
  char canon[PAR_CANONLEN];
  for (int r = 0; rc == 0 && r < P_NUMROWS; ++r) {
    const parentry &row = parinit[r];
    parinfo &info = set->info[r];
    info.index = r;
    info.name = row.name;
    info.minimum = row.minimum;
    info.maximum = row.maximum;
    info.limit = settemplate != nullptr ? settemplate->info[r].limit : row.maximum;
    info.dflt = row.dflt;
    info.dflttext = row.dflttext;
    info.type = row.type;
    info.slot = 0;
    canonname(row.name, canon);
    rc = nametabadd(env, set->names, canon, r);
  }
  if (rc != 0) {
    parsetfree(env, &set);
    return rc;
  }
  set->count = P_NUMROWS;
  set->publiccount = P_MARK_EndPublic;
  env->pars = set;
  return 0;
}

void parsetfree(ZLVenv *env, parset **setP) {
  if (setP == nullptr || *setP == nullptr) return;
  parset *set = *setP;
  nametabfree(env, &set->names);
  envfree(env, set->info);
  envfree(env, set);
  *setP = nullptr;
}

int parbindall(ZLVenv *env) {
  if (env->pars == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  if (env->parflags == nullptr) {
    auto *flags = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * P_NUMROWS));
    if (flags == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    for (int r = 0; r < P_NUMROWS; ++r) flags[r] = parinit[r].flags;
    env->parflags = flags;
  }
  char canon[PAR_CANONLEN];
  for (int r = 0; r < P_NUMROWS; ++r) {
    if (parinit[r].type == PT_MARK) continue;
    canonname(parinit[r].name, canon);
    int row = nametabfind(env->pars->names, canon);
    if (row < 0) return ZLV_ERROR_INVALID_ARGUMENT;
    parinfo &info = env->pars->info[row];
    info.slot = row + 1;
    parslot &slot = env->par[row];
    if (info.type == PT_INT) {
      slot.i = static_cast<int32_t>(info.dflt);
    } else if (info.type == PT_DBL) {
      slot.d = info.dflt;
    } else if (row != P_LogFile) {
      int rc = parreplacestr(env, &slot.s, info.dflttext);
      if (rc != 0) return rc;
    }
  }
  return 0;
}

void parwipestr(ZLVenv *env, char **field) {
  if (field == nullptr || *field == nullptr) return;
  explicit_bzero(*field, std::strlen(*field));
  envfree(env, *field);
  *field = nullptr;
}

void parfreestrings(ZLVenv *env) {
  for (int r = 0; r < P_NUMROWS; ++r) {
    if (parinit[r].type == PT_STR) parwipestr(env, &env->par[r].s);
  }
}

// ---- Lookup ----

int parindex(ZLVenv *env, const char *name) {
  if (env == nullptr || env->pars == nullptr || name == nullptr) return -1;
  char canon[PAR_CANONLEN];
  canonname(name, canon);
  return nametabfind(env->pars->names, canon);
}

int parfind(ZLVenv *env, const char *name, int type, parinfo **infoP) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (name == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  int row = parindex(env, name);
  if (row < 0) {
    seterror(env, ZLV_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: %s", name);
    return ZLV_ERROR_UNKNOWN_PARAMETER;
  }
  parinfo *info = &env->pars->info[row];
  if (info->slot == 0) {
    seterror(env, ZLV_ERROR_UNKNOWN_PARAMETER, 0, "Unknown parameter: %s", name);
    return ZLV_ERROR_UNKNOWN_PARAMETER;
  }
  if (type != -1 && info->type != type) {
    seterror(env, ZLV_ERROR_UNKNOWN_PARAMETER, 1, "Wrong type for parameter: %s", name);
    return ZLV_ERROR_UNKNOWN_PARAMETER;
  }
  *infoP = info;
  return 0;
}

int parname(ZLVenv *env, int index, char **nameP) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (nameP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (env->pars == nullptr || index < 0 || index >= env->pars->count) {
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  *nameP = const_cast<char *>(env->pars->info[index].name);
  return 0;
}

parslot *parslotof(ZLVenv *env, const parinfo *info) { return &env->par[info->slot - 1]; }

// ---- Setters ----

int parsetint(ZLVenv *env, const char *name, int value, int quiet, int forcelog) {
  parinfo *info = nullptr;
  int rc = parfind(env, name, PT_INT, &info);
  if (rc != 0) return rc;
  const int row = info->index;
  parslot *slot = parslotof(env, info);
  int32_t &flags = env->parflags[row];
  if (row == P_LogToConsole && value == 0 && (env->apitype == 4 || env->apitype == 5)) quiet = 1;

  if (value == slot->i) {
    char text[PAR_NUMTEXTLEN];
    std::snprintf(text, sizeof text, "%d", value);
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, text);
  }
  if (islockednow(env, flags)) return parsetlocked(env, info);
  if ((flags & PF_READONLY) != 0) return parsetreadonly(env, info);
  if ((flags & PF_FIXED) != 0) {
    logmsg(env,
           "Warning: changing parameter %s on this environment is not allowed, keeping value %d\n",
           info->name, slot->i);
    char text[PAR_NUMTEXTLEN];
    std::snprintf(text, sizeof text, "%d", slot->i);
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, text);
  }

  int clamped =
      value < -PAR_INTCLAMP ? -PAR_INTCLAMP : (value > PAR_INTCLAMP ? PAR_INTCLAMP : value);
  char text[PAR_NUMTEXTLEN];
  std::snprintf(text, sizeof text, "%d", clamped);
  if (clamped < info->minimum) {
    seterror(env, ZLV_ERROR_VALUE_OUT_OF_RANGE, 1,
             "Unable to set parameter %s to value %d (minimum is %.0f)", info->name, clamped,
             info->minimum);
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  }
  if (clamped > info->maximum) {
    seterror(env, ZLV_ERROR_VALUE_OUT_OF_RANGE, 1,
             "Unable to set parameter %s to value %d (maximum is %.0f)", info->name, clamped,
             info->maximum);
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  }
  if (clamped > info->limit) {
    if (!quiet) {
      logmsg(env, "Warning: Unable to set parameter %s to value %d (limit is %.0f)\n", info->name,
             clamped, info->limit);
      if (forcelog) parlogset(env, info, 1);
    }
    return parfinishset(env, info, quiet, forcelog, false, text);
  }
  if (!parmasterrule(env, info))
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, text);

  if (row == P_Record) {
    if (iscopy(env) || masterrefs(env) > 1) {
      logmsg(env,
             "Warning: recording must be requested immediately after environment is created\n");
    } else if (env->remoterole < 0) {
      logmsg(env, "Warning: recording not supported on Worker\n");
    } else {
      slot->i = 1;
      flags |= PF_FIXED;
    }
  } else if (row == P_ZELV_PAR_DUMP && clamped != 0 && env->remotekind == 3) {
    logmsg(env, "Error: ZELV_PAR_DUMP not supported with Radadar Adured\n");
    return ZLV_ERROR_INVALID_ARGUMENT;
  } else if (row == P_ZELV_PAR_DUMP && clamped != 0 && env->remotekind == 4) {
    logmsg(env, "Error: ZELV_PAR_DUMP not supported with Zelvon Cloud\n");
    return ZLV_ERROR_INVALID_ARGUMENT;
  } else {
    slot->i = clamped;
  }
  return parfinishset(env, info, quiet, forcelog, true, text);
}

int parsetdbl(ZLVenv *env, const char *name, int quiet, int forcelog, double value) {
  parinfo *info = nullptr;
  int rc = parfind(env, name, PT_DBL, &info);
  if (rc != 0) return rc;
  parslot *slot = parslotof(env, info);
  int32_t flags = env->parflags[info->index];
  char text[PAR_NUMTEXTLEN];

  if (value == slot->d) {
    clocalescope locale(env);
    fmtnumber(text, value);
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, text);
  }
  clocalescope locale(env);
  if (locale.rc() != 0) return locale.rc();
  if ((flags & PF_READONLY) != 0) return parsetreadonly(env, info);
  if ((flags & PF_FIXED) != 0) {
    logmsg(env,
           "Warning: changing parameter %s on this environment is not allowed, keeping value %g\n",
           info->name, slot->d);
    fmtnumber(text, slot->d);
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, text);
  }
  if (islockednow(env, flags)) return parsetlocked(env, info);

  double clamped =
      value < -PAR_DBLCLAMP ? -PAR_DBLCLAMP : (value > PAR_DBLCLAMP ? PAR_DBLCLAMP : value);
  // NaN fails the minimum test, so it is never stored.
  if (!(clamped >= info->minimum)) {
    seterror(env, ZLV_ERROR_VALUE_OUT_OF_RANGE, 1,
             "Unable to set parameter %s to value %g (minimum is %g)", info->name, clamped,
             info->minimum);
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  }
  if (clamped > info->maximum) {
    seterror(env, ZLV_ERROR_VALUE_OUT_OF_RANGE, 1,
             "Unable to set parameter %s to value %g (maximum is %g)", info->name, clamped,
             info->maximum);
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  }
  fmtnumber(text, clamped);
  if (clamped > info->limit) {
    if (!quiet) {
      logmsg(env, "Warning: Unable to set parameter %s to value %g (limit is %g)\n", info->name,
             clamped, info->limit);
      if (forcelog) parlogset(env, info, 1);
    }
    return parfinishset(env, info, quiet, forcelog, false, text);
  }
  if (!parmasterrule(env, info))
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, text);
  slot->d = clamped;
  return parfinishset(env, info, quiet, forcelog, true, text);
}

int parsetstr(ZLVenv *env, const char *name, const char *value, int quiet, int forcelog) {
  parinfo *info = nullptr;
  int rc = parfind(env, name, PT_STR, &info);
  if (rc != 0) return rc;
  const int row = info->index;
  parslot *slot = parslotof(env, info);
  int32_t flags = env->parflags[row];
  const char *newtext = strorempty(value);

  if (std::strcmp(strorempty(slot->s), newtext) == 0) {
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, newtext);
  }
  if ((flags & PF_READONLY) != 0) return parsetreadonly(env, info);
  if ((flags & PF_FIXED) != 0) {
    const char *current = slot->s != nullptr ? slot->s : "(null)";
    logmsg(
        env,
        "Warning: changing parameter %s on this environment is not allowed, keeping value %s\n",
        info->name,
        paraddressparam(info->name) ? parmaskaddress(current).c_str() : shownvalue(flags, current));
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, strorempty(slot->s));
  }
  if (islockednow(env, flags)) return parsetlocked(env, info);
  if (!parmasterrule(env, info)) {
    return parfinishset(env, info, quiet, forcelog, forcelog != 0, newtext);
  }

  if (row == P_Dummy) return parsetdummy(env, value, quiet, forcelog);
  if (row == P_LogFile) {
    rc = logfileopen(env, newtext, nullptr, 1);
    if (rc != 0) return rc;
  }
  rc = parreplacestr(env, &slot->s, newtext);
  if (rc != 0) return rc;
  if ((flags & PF_REMOTEKIND_MASK) != 0) {
    env->remotekind = newtext[0] != '\0' ? (flags & PF_REMOTEKIND_MASK) : 0;
  }
  return parfinishset(env, info, quiet, forcelog, true, newtext);
}

int partextnumber(const char *text, double *value) {
  size_t len = std::strlen(text);
  while (len > 0 && (text[len - 1] == ' ' || text[len - 1] == '\t')) --len;
  const size_t start = std::strspn(text, " \t");
  if (start >= len || len - start >= 512) return 0;
  char buf[512];
  std::memcpy(buf, text + start, len - start);
  buf[len - start] = '\0';
  if (std::strcmp(buf, "1.#INF") == 0) {
    *value = PAR_DBLCLAMP;
    return 1;
  }
  if (std::strcmp(buf, "-1.#INF") == 0) {
    *value = -PAR_DBLCLAMP;
    return 1;
  }
  const char *digits = buf[0] == '+' || buf[0] == '-' ? buf + 1 : buf;
  if (digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) return 0;
  char *end = nullptr;
  double v = std::strtod(buf, &end);
  if (end == buf || *end != '\0' || std::isnan(v)) return 0;
  if (v >= PAR_DBLCLAMP) v = PAR_DBLCLAMP;
  if (v <= -PAR_DBLCLAMP) v = -PAR_DBLCLAMP;
  *value = v;
  return 1;
}

int parsetfromstr(ZLVenv *env, const char *name, const char *text, int quiet, int forcelog) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  parinfo *info = parlookup(env, name);
  if (info == nullptr) {
    seterror(env, ZLV_ERROR_UNKNOWN_PARAMETER, 1, "Unknown parameter: '%s'",
             name != nullptr ? name : "");
    return ZLV_ERROR_UNKNOWN_PARAMETER;
  }
  if (text == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  if (info->type == PT_STR) return parsetstr(env, info->name, text, quiet, forcelog);

  double value = 0.0;
  bool readable = false;
  {
    clocalescope locale(env);
    if (locale.rc() != 0) return locale.rc();
    readable = partextnumber(text, &value) != 0;
  }
  if (!readable) {
    seterror(env, ZLV_ERROR_VALUE_OUT_OF_RANGE, 1, "Invalid value '%s' for parameter '%s'", text,
             name);
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  }
  if (info->type == PT_DBL) return parsetdbl(env, info->name, quiet, forcelog, value);

  int intvalue = 0;
  if (value >= PAR_DBLCLAMP) {
    intvalue = PAR_INTCLAMP;
  } else if (value <= -PAR_DBLCLAMP) {
    intvalue = -PAR_INTCLAMP;
  } else if (std::fabs(value - std::trunc(value)) > 1e-10) {
    seterror(env, ZLV_ERROR_VALUE_OUT_OF_RANGE, 1, "Invalid value '%s' for parameter '%s'", text,
             name);
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  } else if (std::fabs(value) > PAR_INTCLAMP) {
    // A whole number beyond what an integer parameter holds: the range it misses.
    const bool high = value > 0;
    seterror(env, ZLV_ERROR_VALUE_OUT_OF_RANGE, 1,
             high ? "Unable to set parameter %s to value %s (maximum is %.0f)"
                  : "Unable to set parameter %s to value %s (minimum is %.0f)",
             info->name, text, high ? info->maximum : info->minimum);
    return ZLV_ERROR_VALUE_OUT_OF_RANGE;
  } else {
    intvalue = static_cast<int>(std::trunc(value));
  }
  return parsetint(env, info->name, intvalue, quiet, forcelog);
}

void parsetinternalint(ZLVenv *env, parid id, int32_t value) { env->par[id].i = value; }

void parsetinternaldbl(ZLVenv *env, parid id, double value) { env->par[id].d = value; }

// ---- Limits ----

int parlimitint(ZLVenv *env, const char *name, int value, int quiet) {
  parinfo *info = nullptr;
  int rc = parfind(env, name, PT_INT, &info);
  if (rc != 0) return rc;
  if (info->limit <= value) return 0;
  info->limit = value;
  if (value < info->maximum) {
    if (!quiet) logmsg(env, "Limit parameter %s to value %d\n", info->name, value);
    if (parslotof(env, info)->i > value) return parsetint(env, info->name, value, quiet, 0);
  }
  return 0;
}

int parlimitdbl(ZLVenv *env, const char *name, double value, int quiet) {
  parinfo *info = nullptr;
  int rc = parfind(env, name, PT_DBL, &info);
  if (rc != 0) return rc;
  if (info->limit <= value) return 0;
  info->limit = value;
  if (value < info->maximum) {
    if (!quiet) {
      clocalescope locale(env);
      logmsg(env, "Limit parameter %s to value %g\n", info->name, value);
    }
    if (parslotof(env, info)->d > value) return parsetdbl(env, info->name, quiet, 0, value);
  }
  return 0;
}

// ---- Log lines ----

bool paraddressparam(const char *name) {
  for (const char *p : {"ComputeServer", "CSManager", "CSRouter", "CloudHost", "WorkerPool"}) {
    if (strcasecmp(name, p) == 0) return true;
  }
  return false;
}

std::string parmaskaddress(const char *text) {
  std::string s = text != nullptr ? text : "";
  const size_t scheme = s.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = s.find_first_of("/?#", from);
  const size_t at = s.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= from) s.replace(from, at - from, "***");
  return s;
}

void parlogset(ZLVenv *env, const parinfo *info, int force) {
  int32_t flags = env->parflags[info->index];
  if ((flags & PF_NEVERLOG) != 0) return;
  const parslot *slot = parslotof(env, info);
  if (info->type == PT_INT) {
    if (!force && slot->i == static_cast<int32_t>(info->dflt)) return;
    if ((flags & PF_HIDDENVAL) != 0) {
      logmsg(env, "Set parameter %s\n", info->name);
    } else {
      logmsg(env, "Set parameter %s to value %d\n", info->name, slot->i);
    }
  } else if (info->type == PT_DBL) {
    if (!force && slot->d == info->dflt) return;
    if ((flags & PF_HIDDENVAL) != 0) {
      logmsg(env, "Set parameter %s\n", info->name);
    } else {
      char text[PAR_NUMTEXTLEN];
      fmtnumber(text, slot->d);
      logmsg(env, "Set parameter %s to value %s\n", info->name, text);
    }
  } else if (info->type == PT_STR) {
    if (!force && std::strcmp(strorempty(slot->s), strorempty(info->dflttext)) == 0) return;
    if ((flags & PF_HIDDENVAL) != 0) {
      logmsg(env, "Set parameter %s\n", info->name);
    } else if (paraddressparam(info->name)) {
      logmsg(env, "Set parameter %s to value \"%s\"\n", info->name,
             parmaskaddress(slot->s).c_str());
    } else {
      logmsg(env, "Set parameter %s to value \"%s\"\n", info->name, strorempty(slot->s));
    }
  }
}

void parlognondefault(ZLVenv *env) {
  if (env->pars == nullptr) return;
  clocalescope locale(env);
  for (int r = 0; r < env->pars->count; ++r) {
    const parinfo *info = &env->pars->info[r];
    if (info->slot != 0) parlogset(env, info, 0);
  }
}

// ---- Reset and fixing ----

int parresetone(ZLVenv *env, const parinfo *info) {
  const parslot *slot = parslotof(env, info);
  switch (info->type) {
    case PT_INT:
      if (slot->i == static_cast<int32_t>(info->dflt)) return 0;
      logmsg(env, "Reset param %s to default value\n", info->name);
      return parsetint(env, info->name, static_cast<int32_t>(info->dflt), 1, 0);
    case PT_DBL:
      if (slot->d == info->dflt) return 0;
      logmsg(env, "Reset param %s to default value\n", info->name);
      return parsetdbl(env, info->name, 1, 0, info->dflt);
    case PT_STR:
      if (std::strcmp(strorempty(slot->s), strorempty(info->dflttext)) == 0) return 0;
      logmsg(env, "Reset param %s to default value\n", info->name);
      return parsetstr(env, info->name, info->dflttext, 1, 0);
    default:
      return ZLV_ERROR_INVALID_ARGUMENT;
  }
}

int parresetbyname(ZLVenv *env, const char *name) {
  parinfo *info = nullptr;
  int rc = parfind(env, name, -1, &info);
  if (rc != 0) return rc;
  return parresetone(env, info);
}

int parfix(ZLVenv *env, const char *name) {
  parinfo *info = nullptr;
  int rc = parfind(env, name, -1, &info);
  if (rc != 0) return rc;
  rc = parresetone(env, info);
  if (rc != 0) return rc;
  env->parflags[info->index] |= PF_FIXED;
  return 0;
}

// ---- Remote push and copies ----

int parpushremote(ZLVenv *env, int skipbuffer) {
  if (!isremoteclient(env) || env->pars == nullptr) return 0;
  clocalescope locale(env);
  if (locale.rc() != 0) return locale.rc();
  char text[PAR_STRBUFLEN + 1];
  for (int r = 0; r < env->pars->count; ++r) {
    const parinfo *info = &env->pars->info[r];
    if (info->slot == 0) continue;
    int32_t flags = env->parflags[r];
    if ((flags & PF_STAYLOCAL) != 0 || islockednow(env, flags)) continue;
    // The push runs while the environment starts: settings that lock at the start (the
    // connection's own addresses and credentials among them) are refused by the server's
    // started environment, and secrets never travel as parameter values.
    if ((flags & (PF_LOCKED | PF_HIDDENVAL)) != 0) continue;
    if (skipbuffer && r == P_ZELV_PAR_BUFFERRPC) continue;
    const parslot *slot = parslotof(env, info);
    if (info->type == PT_INT) {
      if (slot->i == static_cast<int32_t>(info->dflt)) continue;
      std::snprintf(text, sizeof text, "%d", slot->i);
    } else if (info->type == PT_DBL) {
      if (slot->d == info->dflt) continue;
      fmtnumber(text, slot->d);
    } else {
      if (slot->s == nullptr || std::strcmp(slot->s, strorempty(info->dflttext)) == 0) continue;
      std::snprintf(text, sizeof text, "%.*s", PAR_STRBUFLEN, slot->s);
    }
    int rc = rmtsetparam(env, info->name, text, 1, 0);
    if (rc != 0) return rc;
  }
  return 0;
}

int parcopychanged(ZLVenv *src, ZLVenv *dst) {
  if (src->pars == nullptr) return 0;
  for (int r = 0; r < src->pars->count; ++r) {
    const parinfo *info = &src->pars->info[r];
    if (info->slot == 0 || (info->type != PT_INT && info->type != PT_DBL)) continue;
    int32_t flags = src->parflags[r];
    if ((flags & PF_CHANGED) == 0 || (flags & (PF_MASTERONLY | PF_LOCKED)) != 0) continue;
    if ((dst->parflags[r] & (PF_READONLY | PF_FIXED)) != 0) continue;
    const parslot *slot = parslotof(src, info);
    int rc = info->type == PT_INT ? parsetint(dst, info->name, slot->i, 1, 0)
                                  : parsetdbl(dst, info->name, 1, 0, slot->d);
    if (rc != 0) return rc;
  }
  return 0;
}

int parcopyquiet(ZLVenv *dst, ZLVenv *src, int quiet) {
  if (src->par[P_OutputFlag].i == 0) {
    int rc = parsetint(dst, "OutputFlag", 0, quiet, 0);
    if (rc != 0) return rc;
  }
  if (src->par[P_LogToConsole].i == 0) {
    int rc = parsetint(dst, "LogToConsole", 0, quiet, 0);
    if (rc != 0) return rc;
  }
  return 0;
}

}  // namespace zelvon
