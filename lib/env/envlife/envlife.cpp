// Environment creation, start, copies, release and destruction.
#include "env/envlife/envlife.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "env/attrs/attrindex.h"
#include "env/params/partable.h"
#include "env/envlife/subenv.h"
#include "features/record/record.h"
#include "features/tune/tune.h"
#include "model/callbacks/callback.h"
#include "remote/remote.h"
#include "remote/serve/serve.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/nametab.h"
#include "runtime/sysinfo.h"
#include "runtime/threads.h"

namespace zelvon {

namespace {

constexpr const char *ENV_FILENAME = "zelvon.env";

constexpr const char *APINAMES[] = {"Python", "C++",       "Java",    ".NET",        "Matlab",
                                    "R",      "zelvon_cl", "zlvtune", "batch worker"};
constexpr int NUMAPINAMES = static_cast<int>(sizeof APINAMES / sizeof APINAMES[0]);

constexpr int APITYPE_PYTHON = 0;
constexpr int APITYPE_CLTOOL = 6;
constexpr int APITYPE_TUNETOOL = 7;

constexpr int REMOTE_RADADAR = 3;
constexpr int REMOTE_CLOUD = 4;
constexpr int REMOTE_MANAGER = 5;
constexpr int REMOTE_WORKER = 12;

void storeabortstart(ZLVenv *env, int32_t value) {
  std::atomic_ref<int32_t>(env->abortstart).store(value, std::memory_order_relaxed);
}

// A zeroed record that carries only the memory callbacks: the allocator of the record itself.
void tempenvinit(ZLVenv *tmp, const memcallbacks &callbacks) {
  std::memset(static_cast<void *>(tmp), 0, sizeof(ZLVenv));
  tmp->memcb = callbacks;
  tmp->master = tmp;
}

// Decimal value of an environment variable; false when it is unset or not a number.
bool envvarlong(const char *name, long *value) {
  const char *text = std::getenv(name);
  if (text == nullptr) return false;
  char *end = nullptr;
  errno = 0;
  long v = std::strtol(text, &end, 10);
  if (end == text || errno != 0) return false;
  *value = v;
  return true;
}

bool envvardouble(const char *name, double *value) {
  const char *text = std::getenv(name);
  if (text == nullptr) return false;
  char *end = nullptr;
  double v = std::strtod(text, &end);
  if (end == text) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0' || std::isnan(v)) return false;
  *value = v;
  return true;
}

// The log-file name the caller gave before the start (log writer first, then the parameter).
const char *snaplogname(const ZLVenv *snap) {
  if (snap->log.filename != nullptr && snap->log.filename[0] != '\0') return snap->log.filename;
  const char *name = snap->par[P_LogFile].s;
  return name != nullptr && name[0] != '\0' ? name : nullptr;
}

void closelogfile(ZLVenv *env) {
  logworkerdrop(env);
  if (env->log.file != nullptr) std::fclose(env->log.file);
  env->log.file = nullptr;
  envfree(env, env->log.filename);
  env->log.filename = nullptr;
}

// Re-applies on the starting environment every setting the caller made before the start.
int reapplysettings(ZLVenv *env, const ZLVenv *snap) {
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    int32_t type = parinit[r].type;
    if (type == PT_MARK) continue;
    int32_t sflags = snap->parflags != nullptr ? snap->parflags[r] : 0;
    if ((sflags & PF_CHANGED) != 0) {
      int quiet = (sflags & PF_QUIETSET) != 0 ? 1 : 0;
      const char *name = parinit[r].name;
      int rc = 0;
      if (r == P_LogFile) {
        // The file was opened at the start of the start; only its set line is written.
        const char *logname = snaplogname(snap);
        if (logname != nullptr && quiet == 0) {
          logmsg(env, "Set parameter %s to value \"%s\"\n", name, logname);
        }
      } else if (type == PT_INT) {
        rc = parsetint(env, name, snap->par[r].i, quiet, 0);
      } else if (type == PT_DBL) {
        rc = parsetdbl(env, name, quiet, 0, snap->par[r].d);
      } else if (type == PT_STR) {
        const char *text = snap->par[r].s != nullptr ? snap->par[r].s : "";
        rc = parsetstr(env, name, text, quiet, 0);
      }
      if (rc != 0) return rc;
    }
    env->parflags[r] |= sflags;
  }
  return 0;
}

// Steps of the start after the snapshot; any non-zero result makes the caller restore it.
int startsteps(ZLVenv *env, ZLVenv *snap, ZLVenv *parent, int readenvfile, int quiet) {
  char apiname[ENV_APINAMELEN];
  envapiname(env->apitype, apiname);

  const char *logname = snaplogname(snap);
  if (logname != nullptr) {
    int rc = logfileopen(env, logname, apiname, 1);
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) return rc;
    if (rc == 0 && envstrset(env, &env->par[P_LogFile].s, logname) != 0) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Any other failure to open the file leaves the environment without a log file.
    if (rc != 0) errdefaulttext(env, 0);
  }

  int rc = mutexcreate(env, &env->genmutex);
  if (rc != 0) return rc;

  if (!cpusupported()) {
    seterror(env, ZLV_ERROR_NO_LICENSE, 1, "Processor does not support SSE2 instructions");
    return ZLV_ERROR_NO_LICENSE;
  }

  env->blasworkaround = blasworkaround();

  int logical = 1, physical = 1;
  cpucorecounts(&logical, &physical);
  if (logical > ENV_MAXCORES) logical = ENV_MAXCORES;
  env->logicalcores = logical;
  env->physicalcores = physical;
  int mapcount = logical, topoa = 0, topob = 0;
  if (cputopology(&mapcount, env->coremap, &topoa, &topob) != 0) {
    for (int p = 0; p < logical; ++p) env->coremap[p] = -1;
  }

  long cores = 0;
  if (envvarlong("ZLV_CORES", &cores) && cores > 0) {
    env->logicalcores = static_cast<int32_t>(cores > INT_MAX ? INT_MAX : cores);
  }
  if (envvarlong("ZLV_PHYSICALCORES", &cores) && cores > 0) {
    env->physicalcores = static_cast<int32_t>(cores > INT_MAX ? INT_MAX : cores);
  }

  rc = parsetbuild(env, snap->pars);
  if (rc != 0) return rc;
  rc = parbindall(env);
  if (rc != 0) return rc;

  long maxcores = 0;
  if (envvarlong("ZLV_MAXCORES", &maxcores)) {
    if (maxcores > INT_MAX) maxcores = INT_MAX;
    rc = envlimitthreads(env, static_cast<int>(maxcores < 0 ? 0 : maxcores), 0);
    if (rc != 0) return rc;
  }

  rc = attrnameindex(env);
  if (rc != 0) return rc;
  rc = batchattrindex(env);
  if (rc != 0) return rc;

  rc = parcopyquiet(env, snap, 0);
  if (rc != 0) return rc;

  if (snap->par[P_ZELV_PAR_NOLOCALDISK].i != 0) {
    int32_t sflags = snap->parflags != nullptr ? snap->parflags[P_ZELV_PAR_NOLOCALDISK] : 0;
    rc = parsetint(env, parinit[P_ZELV_PAR_NOLOCALDISK].name, 1,
                   (sflags & PF_QUIETSET) != 0 ? 1 : 0, 0);
    if (rc != 0) return rc;
    for (int32_t r = 0; r < P_NUMROWS; ++r) {
      if (parinit[r].type == PT_MARK || (env->parflags[r] & PF_LOCALDISK) == 0) continue;
      rc = parfix(env, parinit[r].name);
      if (rc != 0) return rc;
    }
  }

  if (readenvfile != 0) {
    env->envfileread = 1;
    rc = ZLVreadparams(env, ENV_FILENAME);
    if (rc == ZLV_ERROR_INVALID_ARGUMENT) {
      // No readable file in the working directory: nothing to apply.
      env->envfileread = 0;
      errdefaulttext(env, 0);
    } else if (rc != 0) {
      return rc;
    }
  }

  rc = parcopyquiet(env, snap, 0);
  if (rc != 0) return rc;

  rc = reapplysettings(env, snap);
  if (rc != 0) return rc;
  // The settings applied again above set the remote kind from the server setting alone; a
  // distributed-worker environment keeps its own kind, so that it starts as a worker of its
  // parent.
  if (snap->remotekind == REMOTE_WORKER && env->remotekind != 0) env->remotekind = REMOTE_WORKER;

  if (env->par[P_ThreadLimit].i >= 1) {
    rc = parlimitint(env, parinit[P_Threads].name, env->par[P_ThreadLimit].i, 0);
    if (rc != 0) return rc;
  }

  if ((env->apitype == APITYPE_CLTOOL || env->apitype == APITYPE_TUNETOOL) &&
      env->envfileread != 0) {
    logmsg(env, "Using zelvon.env file\n");
  }

  if (env->remotekind == 0) env->parflags[P_Username] |= PF_NEVERLOG;

  switch (env->remotekind) {
    case REMOTE_RADADAR:
    case REMOTE_CLOUD:
    case REMOTE_MANAGER:
      rc = rmtconnect(env, nullptr, 0);
      break;
    case REMOTE_WORKER:
      rc = rmtconnect(env, parent, quiet);
      break;
    default:
      break;
  }
  if (rc != 0) return rc;

  if (env->par[P_CSBatchMode].i != 0 && env->remotekind != REMOTE_MANAGER) {
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 0,
             "CSBatchMode is only supported with a Cluster Manager");
    return ZLV_ERROR_INVALID_ARGUMENT;
  }

  if (env->versioncode != ENV_VERSIONCODE && apiname[0] != '\0') {
    uint32_t code = static_cast<uint32_t>(env->versioncode);
    logmsg(env, "Warning: Zelvon version mismatch between %s %d.%d.%d and C library %d.%d.%d\n",
           apiname, static_cast<int>((code >> 10) & 31), static_cast<int>((code >> 5) & 31),
           static_cast<int>(code & 31), ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
           ZLV_VERSION_TECHNICAL);
  }

  if (env->par[P_CSBatchMode].i != 0 && env->par[P_Record].i != 0) {
    logmsg(env,
           "Warning: Recording currently not supported with Batch Optimization, disabling "
           "recording\n");
    env->par[P_Record].i = 0;
  } else if (env->par[P_Record].i != 0) {
    rc = recstart(env);
    if (rc != 0) return rc;
    if (env->recfile != nullptr) {
      rc = recloadenv(env);
      if (rc != 0) return rc;
    }
  }

  double memlimit = 0.0;
  if (envvardouble("ZLV_MEMLIMIT", &memlimit)) {
    if (memlimit >= 0.0 && memlimit < 1e100) {
      env->par[P_MemLimit].d = std::fmin(env->par[P_MemLimit].d, memlimit);
    } else if (memlimit < 0.0 && memlimit > -1e100) {
      env->par[P_SoftMemLimit].d = std::fmin(env->par[P_SoftMemLimit].d, -memlimit);
    }
  }

  env->mem.nomemcount = env->par[P_ZELV_PAR_NOMEMCOUNT].i;
  if (env->par[P_ZELV_PAR_NOMEMCOUNT].i != 1) {
    rc = mutexcreate(env, &env->mem.mutex);
    if (rc != 0) return rc;
  }
  return 0;
}

// Frees the parameter set, flags and strings held by a record (live or snapshot).
void freeparamstate(ZLVenv *owner, ZLVenv *holder) {
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    if (parinit[r].type == PT_STR) parwipestr(owner, &holder->par[r].s);
  }
  envfree(owner, holder->parflags);
  holder->parflags = nullptr;
  parsetfree(owner, &holder->pars);
}

// Undoes what a failed start built and puts the snapshot back.
void startrollback(ZLVenv *env, ZLVenv *snap, int rc) {
  storeabortstart(env, 0);
  errdefaulttext(env, rc);
  if (env->rmt != nullptr && env->rmt != snap->rmt) rmtdisconnect(env);
  if (env->recfile != nullptr && env->recfile != snap->recfile) recfinish(env);
  if (env->mem.mutex != nullptr && env->mem.mutex != snap->mem.mutex) {
    mutexfree(env, env->mem.mutex);
    env->mem.mutex = nullptr;
  }
  mutexfree(env, env->genmutex);
  env->genmutex = nullptr;
  nametabfree(env, &env->attrindex);
  nametabfree(env, &env->batchattrindex);
  closelogfile(env);
  if (env->blasworkaround != 0 && snap->blasworkaround == 0) blasworkaroundend();
  freeparamstate(env, env);
  std::memcpy(static_cast<void *>(env), snap, sizeof(ZLVenv));
  env->state = 0;
  storeabortstart(env, 0);
}

// Changes the master's reference count under its mutex (absent only while the record is
// being built); returns the new count.
// The parts of the record that other threads write while it may be copied, in record order.
// What a copy starts afresh anyway (pool and memory counters, termination and memory-limit
// flags, the requests and the run mark of a run, reference counts, the log writer's guard) is
// not read at all and left zero; the words a copy keeps (the abort-start flag, the error code and
// lock) are read atomically.
enum sharedmode { SHARED_SKIP, SHARED_ATOMIC32 };

struct sharedrange {
  size_t offset;
  size_t size;
  sharedmode mode;
};

constexpr sharedrange SHAREDRANGES[] = {
    {offsetof(ZLVenv, pool), sizeof(poolstate), SHARED_SKIP},
    {offsetof(ZLVenv, mem), sizeof(memacct), SHARED_SKIP},
    {offsetof(ZLVenv, memlimitflag), sizeof(int32_t), SHARED_SKIP},
    {offsetof(ZLVenv, terminate), sizeof(int32_t), SHARED_SKIP},
    {offsetof(ZLVenv, abortstart), sizeof(int32_t), SHARED_ATOMIC32},
    {offsetof(ZLVenv, proceedreq), sizeof(int32_t), SHARED_SKIP},
    {offsetof(ZLVenv, concstop), sizeof(int32_t), SHARED_SKIP},
    {offsetof(ZLVenv, inrun), sizeof(int32_t), SHARED_SKIP},
    {offsetof(ZLVenv, refcount), sizeof(int32_t), SHARED_SKIP},
    {offsetof(ZLVenv, warnedcopies), sizeof(int32_t), SHARED_SKIP},
    {offsetof(ZLVenv, err.lastcode), sizeof(int32_t), SHARED_ATOMIC32},
    {offsetof(ZLVenv, err.lock), sizeof(int32_t), SHARED_ATOMIC32},
    {offsetof(ZLVenv, log.inside), sizeof(int32_t), SHARED_SKIP},
};

constexpr bool sharedrangesordered() {
  size_t end = 0;
  for (const sharedrange &r : SHAREDRANGES) {
    if (r.offset < end) return false;
    if (r.mode == SHARED_ATOMIC32 && (r.size != sizeof(int32_t) || r.offset % 4 != 0)) {
      return false;
    }
    end = r.offset + r.size;
  }
  return end <= sizeof(ZLVenv);
}
static_assert(sharedrangesordered(), "shared ranges in record order, not overlapping");

// The record copied byte for byte except for the shared ranges (see above).
void envrecordcopy(ZLVenv *dst, const ZLVenv *src) {
  auto *to = reinterpret_cast<unsigned char *>(dst);
  const auto *from = reinterpret_cast<const unsigned char *>(src);
  size_t at = 0;
  for (const sharedrange &r : SHAREDRANGES) {
    std::memcpy(to + at, from + at, r.offset - at);
    if (r.mode == SHARED_ATOMIC32) {
      auto &word = *reinterpret_cast<int32_t *>(const_cast<unsigned char *>(from + r.offset));
      const int32_t value = std::atomic_ref<int32_t>(word).load(std::memory_order_relaxed);
      std::memcpy(to + r.offset, &value, sizeof value);
    } else {
      std::memset(to + r.offset, 0, r.size);
    }
    at = r.offset + r.size;
  }
  std::memcpy(to + at, from + at, sizeof(ZLVenv) - at);
}

int32_t refchange(ZLVenv *master, int32_t delta) {
  if (master->mastermutex != nullptr) mutexlock(master->mastermutex);
  int32_t n = master->refcount += delta;
  if (master->mastermutex != nullptr) mutexunlock(master->mastermutex);
  return n;
}

// Waits until the remote job of the environment no longer runs.
void waitremotejob(ZLVenv *env) {
  for (long round = 0; rmtinprogress(env) != 0;) {
    if (round > 200000) {
      sleepusec(1000.0);
    } else {
      spinpause(round >= 9999 ? 1 : 0);
      ++round;
    }
  }
}

}  // namespace

int envversioncheck(int major, int minor) {
  if ((major == ZLV_VERSION_MAJOR || major == -1) && (minor == ZLV_VERSION_MINOR || minor == -1)) {
    return 0;
  }
  std::fputs("Invalid Zelvon major or minor version (incompatible Zelvon header vs library)\n",
             stderr);
  std::fflush(stderr);
  return ZLV_ERROR_INVALID_ARGUMENT;
}

int32_t envversioncode(int major, int minor, int technical) {
  return major * 1024 + minor * 32 + technical;
}

void envapiname(int apitype, char *buffer) {
  if (buffer == nullptr) return;
  const char *name = apitype >= 0 && apitype < NUMAPINAMES ? APINAMES[apitype] : "";
  std::snprintf(buffer, ENV_APINAMELEN, "%s", name);
}

int envlimitthreads(ZLVenv *env, int n, int quiet) {
  if (n > 0 && n < env->logicalcores) return parlimitint(env, parinit[P_Threads].name, n, quiet);
  return 0;
}

int envcreate(ZLVenv **envP, int apitype, int32_t versioncode, parset *settemplate,
              usermallocfn malloccb, usercallocfn calloccb, userreallocfn realloccb,
              userfreefn freecb, usercreatethreadfn threadcreatecb, userjointhreadfn threadjoincb,
              void *userdata) {
  if (envP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  *envP = nullptr;
  const memcallbacks callbacks{malloccb,       calloccb,     realloccb, freecb,
                               threadcreatecb, threadjoincb, userdata};
  ZLVenv tmp;
  tempenvinit(&tmp, callbacks);
  auto *env = static_cast<ZLVenv *>(envcalloc(&tmp, 1, sizeof(ZLVenv)));
  if (env == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;

  env->memcb = callbacks;
  env->magic = ENV_MAGIC;
  env->terminatep = &env->terminate;
  env->memlimitflagp = &env->memlimitflag;
  env->internaldbl = 1e100;
  env->apitype = apitype;
  env->versioncode = versioncode;
  // The record allocates through itself from here on.
  env->master = env;
  env->refcount = 1;

  int rc = mutexcreate(env, &env->mastermutex);
  if (rc == 0) {
    env->origin = env;
    env->err.msg = static_cast<char *>(envcalloc(env, 1, ERR_BUFSIZE));
    if (env->err.msg == nullptr) rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  if (rc == 0) {
    ZLVgetcpu(env->sys.cpuname);
    cpufeatures(env->sys.cpufeatures);
    ZLVgetdistro(env->sys.distro);
    rc = parsetbuild(env, settemplate);
  }
  if (rc == 0) rc = parbindall(env);
  if (rc == 0) rc = poolinit(env);
  if (rc != 0) {
    envrelease(&env);
    return rc;
  }
  gpustubreset(env);
  *envP = env;
  return 0;
}

int envstart(ZLVenv *env, ZLVenv *parent, int readenvfile, int quiet) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (env->state != 0) {
    std::printf("ERROR: Environment already started\n");
    std::fflush(stdout);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }
  auto *snap = static_cast<ZLVenv *>(envmalloc(env, sizeof(ZLVenv)));
  if (snap == nullptr) {
    errdefaulttext(env, ZLV_ERROR_OUT_OF_MEMORY);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  std::memcpy(static_cast<void *>(snap), env, sizeof(ZLVenv));

  // The snapshot keeps the caller's parameter set, flags and strings (the log-file name
  // included); the live record gets its own from here on, so a failed start frees only what
  // the start built.
  env->pars = nullptr;
  env->parflags = nullptr;
  env->state = 1;
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    if (parinit[r].type == PT_STR) env->par[r].s = nullptr;
  }
  env->log.filename = nullptr;
  env->log.file = nullptr;

  rc = startsteps(env, snap, parent, readenvfile, quiet);
  if (rc != 0) {
    startrollback(env, snap, rc);
    envfree(env, snap);
    return rc;
  }

  // The snapshot of a master that began counting in this start holds only blocks allocated
  // before counting began: their release is not counted either.
  zmutex *counting = env->mem.mutex;
  const bool uncounted = env->master == env && snap->mem.mutex == nullptr;
  if (uncounted) env->mem.mutex = nullptr;
  freeparamstate(env, snap);
  envfree(env, snap->log.filename);
  envfree(env, snap);
  env->mem.mutex = counting;
  env->state = 2;
  storeabortstart(env, 0);
  errdefaulttext(env, 0);
  return 0;
}

int envcopy(ZLVenv *env, ZLVenv **copyP, int withstrings) {
  if (copyP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  *copyP = nullptr;
  auto *copy = static_cast<ZLVenv *>(envmalloc(env, sizeof(ZLVenv)));
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  envrecordcopy(copy, env);

  refchange(env->master, 1);

  // What a copy must not share with its source.
  copy->mastermutex = nullptr;
  copy->refcount = 0;
  copy->warnedcopies = 0;
  copy->remoterole = 0;
  copy->rmt = nullptr;
  copy->par[P_Record].i = 0;
  copy->recfile = nullptr;
  copy->recstate = 0;
  copy->tuneenvs = nullptr;
  copy->numtuneenvs = 0;
  copy->tuneignoreenvs = nullptr;
  copy->numtuneignoreenvs = 0;
  copy->tuneranges = nullptr;
  copy->genmutex = nullptr;
  std::memset(static_cast<void *>(&copy->mem), 0, sizeof copy->mem);
  std::memset(static_cast<void *>(&copy->pool), 0, sizeof copy->pool);
  copy->callback = nullptr;
  copy->callbackdata = nullptr;
  copy->cb = nullptr;
  copy->cbsnap = cbsnapshot{};
  copy->internalcb = internalcbrec{};
  copy->log.usercb = nullptr;
  copy->log.usercbdata = nullptr;
  copy->log.inside = 0;
  copy->log.pendinglen = 0;
  copy->log.pending[0] = '\0';
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    if (parinit[r].type == PT_STR) copy->par[r].s = nullptr;
  }
  copy->log.file = nullptr;
  copy->log.filename = nullptr;
  copy->par[P_ZELV_PAR_NOMEMCOUNT].i = 0;
  copy->parflags = nullptr;
  copy->envfileread = 0;
  copy->termlist = nullptr;
  copy->startsiginstalled = 0;
  copy->terminate = 0;
  copy->terminatep = &copy->terminate;
  copy->inrun = 0;
  copy->runlinked = 0;
  copy->proceedreq = 0;
  copy->concstop = 0;
  copy->memlimitflag = 0;
  copy->memlimitflagp = &copy->memlimitflag;
  copy->par[P_ZELV_PAR_TIMESOFTLIMIT].d = 1e100;
  copy->par[P_ZELV_PAR_VTIMESOFTLIMIT].d = 1e100;
  copy->par[P_ZELV_PAR_SOFTLIMITMINITER].d = -1.0;

  copy->parflags = static_cast<int32_t *>(envcalloc(env, P_NUMROWS, sizeof(int32_t)));
  if (copy->parflags == nullptr) {
    envrelease(&copy);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  for (int32_t r = 0; r < P_NUMROWS; ++r) {
    int32_t srcflags = env->parflags != nullptr ? env->parflags[r] : 0;
    int32_t flags = parinit[r].flags | (srcflags & PF_FIXED);
    if (withstrings != 0 || parinit[r].type != PT_STR) flags |= srcflags & PF_CHANGED;
    copy->parflags[r] = flags;
  }

  if (withstrings != 0) {
    for (int32_t r = 0; r < P_NUMROWS; ++r) {
      if (parinit[r].type != PT_STR || env->par[r].s == nullptr) continue;
      if (envstrset(copy, &copy->par[r].s, env->par[r].s) != 0) {
        envrelease(&copy);
        return ZLV_ERROR_OUT_OF_MEMORY;
      }
    }
    if (env->log.file != nullptr && env->log.filename != nullptr) {
      int rc = logfileopen(copy, env->log.filename, nullptr, 0);
      if (rc != 0) {
        envrelease(&copy);
        return rc;
      }
    }
  }
  *copyP = copy;
  return 0;
}

void envrelease(ZLVenv **envP) {
  if (envP == nullptr || *envP == nullptr) return;
  ZLVenv *env = *envP;
  *envP = nullptr;
  ZLVenv *master = env->master;
  if (master == nullptr) {
    envdestroy(&env);
    return;
  }
  // Tuning environments belong to the released handle; they go first, so that the references
  // they hold do not keep the master alive.
  envdroptuneenvs(env);

  int32_t n = refchange(master, -1);

  if (env != master) {
    envdestroy(&env);
    if (n == 0) envdestroy(&master);
    return;
  }
  if (n == 0) {
    envdestroy(&env);
    return;
  }
  // Copies still alive: the master stays until the last of them goes.
  if (envremotekind(env) > 0) {
    logmsg(env, "Warning: environment still referenced so free is deferred\n");
  }
  rmtconn *conn = env->rmt;
  if (conn != nullptr && conn->jobid[0] != '\0' && conn->server[0] != '\0' &&
      rmtinprogress(env) != 0) {
    std::atomic_ref<int32_t>(*env->terminatep).store(1, std::memory_order_relaxed);
    waitremotejob(env);
    logmsg(env, "Warning: remote job %s on server %s killed because environment was freed\n",
           conn->jobid, conn->server);
    rmtkilljob(1, conn->jobid, conn, nullptr);
    rmtclose(env, conn);
    env->rmt = nullptr;
  }
}

void envdestroy(ZLVenv **envP) {
  if (envP == nullptr || *envP == nullptr) return;
  ZLVenv *env = *envP;
  *envP = nullptr;
  ZLVenv *master = env->master;
  const bool ismaster = master == nullptr || master == env;

  if (ismaster && env->rmt != nullptr && env->remoterole >= 0) {
    rmtfreeenv(env);
    rmtdisconnect(env);
  }
  if (ismaster && env->recfile != nullptr) {
    recfreeenv(env);
    recfinish(env);
  }
  envdroptuneenvs(env);
  tunerangesfree(env);
  if (ismaster && env->pool.mutex != nullptr) poolshutdown(env);
  parfreestrings(env);
  cbfreestate(env, &env->cb);
  rmtcleanup(env);
  mutexfree(env, env->genmutex);
  env->genmutex = nullptr;
  if (ismaster) {
    if (env->blasworkaround != 0) blasworkaroundend();
    env->blasworkaround = 0;
    parsetfree(env, &env->pars);
    envfree(env, env->err.msg);
    env->err.msg = nullptr;
    nametabfree(env, &env->attrindex);
    nametabfree(env, &env->batchattrindex);
  }
  envfree(env, env->parflags);
  env->parflags = nullptr;
  if (ismaster) {
    // Publish what this thread still holds back before counting ends with the mutex.
    if (env->mem.mutex != nullptr) memusageflush(env, threadmemrec(env));
    mutexfree(env, env->mem.mutex);
    env->mem.mutex = nullptr;
    mutexfree(env, env->mastermutex);
    env->mastermutex = nullptr;
  }
  env->magic = 0;
  closelogfile(env);
  if (!ismaster) {
    envfree(master, env);
    return;
  }
  ZLVenv tmp;
  tempenvinit(&tmp, env->memcb);
  envfree(&tmp, env);
}

}  // namespace zelvon

namespace {

using zelvon::envcheck;
using zelvon::envcreate;
using zelvon::envstart;
using zelvon::envversioncheck;
using zelvon::envversioncode;
using zelvon::errdefaulttext;

// Creation for the exported entry points: version check first, then the record.
int emptyenvchecked(ZLVenv **envP, int checkversion, int apitype, int major, int minor,
                    int technical, const zelvon::memcallbacks &cbs) {
  if (envP == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  *envP = nullptr;
  if (checkversion != 0) {
    int rc = envversioncheck(major, minor);
    if (rc != 0) return rc;
  }
  int rc = envcreate(envP, apitype, envversioncode(major, minor, technical), nullptr, cbs.malloccb,
                     cbs.calloccb, cbs.realloccb, cbs.freecb, cbs.threadcreatecb, cbs.threadjoincb,
                     cbs.userdata);
  if (*envP != nullptr) errdefaulttext(*envP, rc);
  return rc;
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVemptyenv(ZLVenv **envP) {
  return emptyenvchecked(envP, 0, -1, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL,
                         zelvon::memcallbacks{});
}

ZLV_EXPORT int ZLVemptyenvinternal(ZLVenv **envP, int major, int minor, int technical) {
  return emptyenvchecked(envP, 1, -1, major, minor, technical, zelvon::memcallbacks{});
}

ZLV_EXPORT int ZLVemptyenvadvinternal(ZLVenv **envP, int apitype, int major, int minor,
                                      int technical, zelvon::usermallocfn malloccb,
                                      zelvon::usercallocfn calloccb,
                                      zelvon::userreallocfn realloccb, zelvon::userfreefn freecb,
                                      zelvon::usercreatethreadfn threadcreatecb,
                                      zelvon::userjointhreadfn threadjoincb, void *userdata) {
  return emptyenvchecked(envP, 1, apitype, major, minor, technical,
                         zelvon::memcallbacks{malloccb, calloccb, realloccb, freecb, threadcreatecb,
                                              threadjoincb, userdata});
}

ZLV_EXPORT int ZLVemptyenvadvnocheck(ZLVenv **envP, zelvon::usermallocfn malloccb,
                                     zelvon::usercallocfn calloccb, zelvon::userreallocfn realloccb,
                                     zelvon::userfreefn freecb,
                                     zelvon::usercreatethreadfn threadcreatecb,
                                     zelvon::userjointhreadfn threadjoincb, void *userdata) {
  return emptyenvchecked(envP, 0, -1, -1, -1, -1,
                         zelvon::memcallbacks{malloccb, calloccb, realloccb, freecb, threadcreatecb,
                                              threadjoincb, userdata});
}

ZLV_EXPORT int ZLVloadenvinternal(ZLVenv **envP, const char *logfilename, int major, int minor,
                                  int technical) {
  int rc = emptyenvchecked(envP, 1, -1, major, minor, technical, zelvon::memcallbacks{});
  if (rc != 0) return rc;
  ZLVenv *env = *envP;
  rc = zelvon::logfileopen(env, logfilename, nullptr, 1);
  if (rc == 0) rc = envstart(env, nullptr, 1, 0);
  errdefaulttext(env, rc);
  return rc;
}

ZLV_EXPORT int ZLVloadenv(ZLVenv **envP, const char *logfilename) {
  return ZLVloadenvinternal(envP, logfilename, ZLV_VERSION_MAJOR, ZLV_VERSION_MINOR,
                            ZLV_VERSION_TECHNICAL);
}

ZLV_EXPORT int ZLVloadenvadv(ZLVenv **envP, const char *logfilename, int apitype, int major,
                             int minor, int technical, const char *computeserver,
                             const char *router, const char *password, const char *group,
                             int priority, int idletimeout, const char *cloudaccessid,
                             const char *cloudsecretkey, zelvon::usercallbackfn callback,
                             void *usrdata, zelvon::logcallbackfn logcallback, void *logdata) {
  using namespace zelvon;
  int rc = emptyenvchecked(envP, 1, apitype, major, minor, technical, memcallbacks{});
  if (rc != 0) return rc;
  ZLVenv *env = *envP;
  env->log.logcb = logcallback;
  env->log.logcbdata = logdata;
  rc = cbinstall(env, nullptr, callback, nullptr, usrdata, 0, CB_WHEREALL);
  if (rc == 0) rc = logfileopen(env, logfilename, nullptr, 1);
  // Remote-service settings, each only when given, in this order.
  const struct {
    parid id;
    const char *value;
  } texts[] = {{P_ComputeServer, computeserver},
               {P_CSRouter, router},
               {P_ServerPassword, password},
               {P_CSGroup, group}};
  for (const auto &t : texts) {
    if (rc == 0 && t.value != nullptr) rc = parsetstr(env, parinit[t.id].name, t.value, 0, 0);
  }
  if (rc == 0 && priority != 0 && priority >= -100 && priority <= 100) {
    rc = parsetint(env, parinit[P_CSPriority].name, priority, 0, 0);
  }
  if (rc == 0 && idletimeout != -1) {
    rc = parsetint(env, parinit[P_CSIdleTimeout].name, idletimeout, 0, 0);
  }
  if (rc == 0 && cloudaccessid != nullptr) {
    rc = parsetstr(env, parinit[P_CloudAccessID].name, cloudaccessid, 0, 0);
  }
  if (rc == 0 && cloudsecretkey != nullptr) {
    rc = parsetstr(env, parinit[P_CloudSecretKey].name, cloudsecretkey, 0, 0);
  }
  if (rc == 0) rc = envstart(env, nullptr, 1, 0);
  cbinstall(env, nullptr, nullptr, nullptr, nullptr, 0, 0);
  errdefaulttext(env, rc);
  return rc;
}

ZLV_EXPORT int ZLVstartenv(ZLVenv *env) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  if (env->state != 0) return 0;
  errdefaulttext(env, 0);
  const bool interactive = env->apitype == 0 || env->apitype == 6 || env->apitype == 7;
  if (interactive) zelvon::sigintstartinstall(env);
  rc = envstart(env, nullptr, 1, 0);
  if (interactive) zelvon::sigintstartrestore(env);
  errdefaulttext(env, rc);
  return rc;
}

ZLV_EXPORT int ZLVabortstartenv(ZLVenv *env) {
  int rc = envcheck(env);
  if (rc != 0) return rc;
  std::atomic_ref<int32_t>(env->abortstart).store(1, std::memory_order_relaxed);
  return 0;
}

ZLV_EXPORT void ZLVfreeenv(ZLVenv *env) {
  if (env == nullptr || env->magic != zelvon::ENV_MAGIC) return;
  zelvon::envrelease(&env);
}

// The handle check only: fetching the environment must leave its last error in place, since
// callers fetch it to read the message of a call that just failed.
ZLV_EXPORT ZLVenv *ZLVgetenv(ZLVmodel *model) {
  if (zelvon::modelcheck(model, 1) != 0) return nullptr;
  return model->env;
}

}  // extern "C"
