// ZLVreplay: re-executes a recording through the exported interface, maps recorded handles to
// live environments and models, and compares counts and solve results with the recorded ones.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <string>
#include <vector>

#include "env/params/params.h"
#include "env/params/parflags.h"
#include "features/record/record.h"
#include "features/record/replay.h"
#include "io/core/compress.h"
#include "runtime/checks.h"
#include "runtime/sysinfo.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Header texts longer than this are refused (no recorder writes one).
constexpr int32_t REPLAY_MAXHEADERTEXT = 112;

// Maps recorded handles to live objects through two parallel vectors that share an index. A null
// entry in live marks a free slot, and its old recorded value is left behind unused. The recorded
// handles are plain numbers from another process: they are compared, never dereferenced. The table
// does not own the objects, so whoever clears a slot must also see that the object is freed.
template <class T>
struct handletable {
  std::vector<T *> live;
  std::vector<uint64_t> recorded;

  // Reuses the first free slot before growing. With A under 16 and B under 32 in slots 0 and 1,
  // clearing slot 0 and adding C under 48 puts C in slot 0, while B stays in slot 1. A duplicate
  // handle is not refused; find then returns the lower slot.
  void add(T *object, uint64_t handle) {
    for (size_t k = 0; k < live.size(); ++k) {
      if (live[k] == nullptr) {
        live[k] = object;
        recorded[k] = handle;
        return;
      }
    }
    live.push_back(object);
    recorded.push_back(handle);
  }
  int find(uint64_t handle) const {
    for (size_t k = 0; k < live.size(); ++k) {
      // The null test keeps a freed object's handle from matching, so a recording that reuses a
      // handle value finds the newer object.
      if (live[k] != nullptr && recorded[k] == handle) return static_cast<int>(k);
    }
    return -1;
  }
};
// A recorded header text: length (with terminator) and bytes.
int readtext(FILE *f, char *out) {
  int32_t len = 0;
  int rc = replayreadints(f, 1, &len);
  if (rc != 0) return rc;
  if (len < 1 || len > REPLAY_MAXHEADERTEXT) return ZLV_ERROR_FILE_READ;
  if (std::fread(out, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len)) {
    return ZLV_ERROR_FILE_READ;
  }
  // The last byte is overwritten whatever the file holds, so the text is terminated even if the
  // recorded terminator is not zero. A length of 6 leaves at most 5 characters.
  out[len - 1] = '\0';
  return 0;
}
// The part of a path after its last '/' and then its last '\\'.
const char *basenameof(const char *path) {
  const char *p = std::strrchr(path, '/');
  p = p != nullptr ? p + 1 : path;
  const char *q = std::strrchr(p, '\\');
  return q != nullptr ? q + 1 : p;
}

// The compute server a recorded ComputeServer is replaced by when ZLV_COMPUTESERVER is not set.
constexpr const char *REPLAY_LOCALSERVER = "localhost:61000";

// A server address as printed, its user part masked (recmaskurl).
std::string shownurl(const char *text) { return recmaskurl(text); }

// Indexed by the fourth header integer. The range test 0 to 8 in ZLVreplay matches these nine
// entries and must change with them.
const char *const apinames[] = {"Python", "C++", "Java",      ".NET",        "Matlab",
                                "R",      "zelvon_cl", "zlvtune", "batch worker"};

// State of one replay. The main loop in ZLVreplay hands each record to dispatch, which resolves
// handles through the two tables and calls the library; a nonzero result ends the loop. Objects
// still in the tables at that point are freed by ZLVreplay, so an object must leave its table when
// a record frees it.
struct replayer {
  FILE *file = nullptr;
  handletable<ZLVenv> envs;
  handletable<ZLVmodel> models;
  // Both times are sums of wall-clock seconds spent in dispatch, split by record kind in the main
  // loop.
  double apitime = 0.0;
  double solvetime = 0.0;
  // Set when the recording ends or its version does not match, and cleared again on an error; it
  // selects the closing report.
  bool complete = false;

  // The environment named by argument 0, or null after a message when that argument is missing, is
  // not a handle, or is not in the table.
  ZLVenv *env(const replaycall &c) {
    const int k = c.nargs > 0 && c.type[0] == RMT_HANDLE ? envs.find(c.h(0)) : -1;
    if (k < 0) {
      std::printf("*Replay* Unable to find Zelvon environment\n");
      return nullptr;
    }
    return envs.live[static_cast<size_t>(k)];
  }
  // Returns the slot rather than the model, because freeing a model also has to clear its entry.
  // The result is -1 after a message when the handle is unknown.
  int modelslot(const replaycall &c) {
    const int k = c.nargs > 0 && c.type[0] == RMT_HANDLE ? models.find(c.h(0)) : -1;
    if (k < 0) std::printf("*Replay* Unable to find Zelvon model\n");
    return k;
  }

  int setparam(ZLVenv *e, const char *name, const char *value);
  // Prints the line of a parameter change and makes it (a hidden value is not shown).
  int setchecked(ZLVenv *e, const char *name, const char *value, bool hidden);
  int loadmodel(ZLVenv *e, const replaycall &c);
  int derived(ZLVmodel *m, const replaycall &c);
  int dispatch(const replaycall &c);
};

// Decides what a recorded parameter becomes in this process: skipped, refused, redirected to a
// value from the environment, or set as recorded. Returning 0 without setting anything lets the
// replay go on; an error code ends it.
int replayer::setparam(ZLVenv *e, const char *name, const char *value) {
  if (strcasecmp(name, "Record") == 0) return 0;
  int flags = 0;
  // A name the library does not know is skipped, so it does not stop the replay.
  if (ZLVgetparamflags(e, name, &flags) != 0) return 0;
  const bool hidden = (flags & PF_HIDDENVAL) != 0;
  // The value set in place of the recorded one, owned here when it is taken from the process.
  std::string set = value;
  // Every path through this block returns, so the code below it handles only parameters whose
  // values may be printed.
  if (hidden) {
    // Credentials are never in a recording; the replaying process supplies its own or none, and
    // their values are never printed.
    if (strcasecmp(name, "CloudAccessID") == 0 && value[0] != '\0') {
      // A compute server named by the replaying process takes precedence over the cloud, in which
      // case no access ID is needed.
      const char *server = std::getenv("ZLV_COMPUTESERVER");
      if (server != nullptr) {
        std::printf("*Replay* Set Radadar Adured to %s instead of running on the cloud "
                    "(cloudaccessid not used)\n",
                    shownurl(server).c_str());
        return setchecked(e, "ComputeServer", server, false);
      }
      const char *id = std::getenv("ZLV_CLOUDACCESSID");
      if (id == nullptr) {
        std::printf("*Replay* This is a cloud recording, environment variable "
                    "'ZLV_CLOUDACCESSID' or 'ZLV_COMPUTESERVER' needs to be set for replay\n");
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      std::printf("*Replay* Set CloudAccessID from the environment\n");
      // The two server settings are cleared before the access ID is set, and only while the
      // environment has not started. These calls go straight to the library, so a failure here
      // ends the replay instead of being tolerated as in setchecked.
      if (e->state != 2) {
        for (const char *other : {"ComputeServer", "CSRouter"}) {
          std::printf("*Replay* Clear '%s' parameter\n", other);
          const int rc = ZLVsetstrparam(e, other, "");
          if (rc != 0) return rc;
        }
      }
      return setchecked(e, name, id, true);
    }
    if (strcasecmp(name, "CloudSecretKey") == 0 && value[0] != '\0') {
      const char *key = std::getenv("ZLV_CLOUDSECRETKEY");
      if (key == nullptr) {
        std::printf("*Replay* Ignore CloudSecretKey\n");
        return 0;
      }
      std::printf("*Replay* Set CloudSecretKey from the environment\n");
      return setchecked(e, name, key, true);
    }
    std::printf("*Replay* Ignore setting opaque parameter %s\n", name);
    return 0;
  }
  // An empty recorded value skips all redirection, so a recorded clearing of a server setting
  // stays a clearing.
  if (value[0] != '\0') {
    // Server settings of the recording process are replaced by the replaying process's own.
    auto fromenv = [](const char *var, const char *fallback) {
      const char *v = std::getenv(var);
      return std::string(v != nullptr ? v : fallback);
    };
    // The format must hold exactly two %s: the new value first, then the recorded one. Both are
    // masked before printing. The call only changes the pending value; the parameter is set
    // further down.
    auto redirect = [&](const char *line, const std::string &to) {
      std::printf(line, shownurl(to.c_str()).c_str(), shownurl(value).c_str());
      set = to;
    };
    if (strcasecmp(name, "ComputeServer") == 0) {
      redirect("*Replay* Set Radadar Adured to %s instead of %s\n",
               fromenv("ZLV_COMPUTESERVER", REPLAY_LOCALSERVER));
    } else if (strcasecmp(name, "CSGroup") == 0) {
      redirect("*Replay* Set CSGroup to %s instead of %s\n", fromenv("ZLV_CSGROUP", ""));
    } else if (strcasecmp(name, "CSManager") == 0) {
      // With a compute server given, the manager is bypassed and a different parameter,
      // ComputeServer, is set in its place.
      const char *server = std::getenv("ZLV_COMPUTESERVER");
      if (server != nullptr) {
        std::printf("*Replay* Set Radadar Adured to %s instead of running via Cluster Manager "
                    "%s\n",
                    shownurl(server).c_str(), shownurl(value).c_str());
        return setchecked(e, "ComputeServer", server, false);
      }
      redirect("*Replay* Set CSManager to %s instead of %s\n", fromenv("ZLV_CSMANAGER", ""));
    } else if (strcasecmp(name, "CSRouter") == 0) {
      redirect("*Replay* Set Router to %s instead of %s\n", fromenv("ZLV_CSROUTER", ""));
    } else if (strcasecmp(name, "WorkerPool") == 0) {
      const char *pool = std::getenv("ZLV_WORKERPOOL");
      // The pool has no fallback: without a non-empty variable the replay ends here with an error.
      if (pool == nullptr || pool[0] == '\0') {
        std::printf("*Replay* Ignore WorkerPool %s, environment 'ZLV_WORKERPOOL' needs to be set "
                    "for replay\n",
                    shownurl(value).c_str());
        return ZLV_ERROR_INVALID_ARGUMENT;
      }
      redirect("*Replay* Set WorkerPool to %s instead of %s\n", pool);
    } else if (strcasecmp(name, "CloudHost") == 0) {
      redirect("*Replay* Set CloudHost to %s instead of %s\n", fromenv("ZLV_CLOUDHOST", ""));
    } else if (strcasecmp(name, "CloudPool") == 0) {
      redirect("*Replay* Set CloudPool to %s instead of %s\n", fromenv("ZLV_CLOUDPOOL", ""));
    } else if (strcasecmp(name, "OutputFlag") == 0) {
      // The fallback here is the recorded value itself, so without the variable the pending value
      // stays equal to the recorded one and the parameter is set at the end of the function.
      redirect("*Replay* Set Outputflag to %s instead of %s\n",
               fromenv("ZLV_OUTPUTFLAG", value));
    } else if (strcasecmp(name, "LogToConsole") == 0) {
      redirect("*Replay* Set Logtoconsole to %s instead of %s\n",
               fromenv("ZLV_LOGTOCONSOLE", value));
    }
  }
  // Compares contents, not pointers. A replacement equal to the recorded text falls through and is
  // set below with the same result.
  if (set != value) return setchecked(e, name, set.c_str(), false);
  if (strcasecmp(name, "JobID") == 0 || strcasecmp(name, "CSAppName") == 0 ||
      strcasecmp(name, "CSBatchMode") == 0) {
    std::printf("*Replay* Ignore setting parameter %s to %s\n", name, value);
    return 0;
  }
  // File-valued parameters write into the working directory only, as recorded writes do.
  const char *local_set = value;
  char local[1024];
  if (strcasecmp(name, "LogFile") == 0 || strcasecmp(name, "ResultFile") == 0 ||
      strcasecmp(name, "SolFiles") == 0) {
    local[0] = '\0';
    size_t used = 0;
    const char *p = value;
    // Rebuilds the value from base names. ResultFile is split at commas, so
    // "/tmp/a.sol,out/b.json" becomes "a.sol,b.json"; the other two names are taken as one path
    // even if they contain a comma. snprintf returns the length it wanted to write, so after
    // truncation the count can pass the buffer size; the loop condition then stops before the
    // remaining size is computed from it and wraps around.
    while (used < sizeof local - 1) {
      const char *comma = strcasecmp(name, "ResultFile") == 0 ? std::strchr(p, ',') : nullptr;
      char part[1024];
      const size_t len = comma != nullptr ? static_cast<size_t>(comma - p) : std::strlen(p);
      std::snprintf(part, sizeof part, "%.*s", static_cast<int>(len), p);
      used += static_cast<size_t>(std::snprintf(local + used, sizeof local - used, "%s%s",
                                                used > 0 ? "," : "", basenameof(part)));
      if (comma == nullptr) break;
      p = comma + 1;
    }
    if (std::strcmp(local, value) != 0) {
      std::printf("*Replay* Use current directory for parameter %s '%s' (original value was %s)\n",
                  name, local, value);
    }
    local_set = local;
  } else if (strcasecmp(name, "NodefileDir") == 0 && value[0] != '\0' &&
             std::strcmp(value, ".") != 0) {
    // This value is a directory, so its base name would still name a directory that may not exist
    // here; the current directory replaces it whole.
    std::printf("*Replay* Use current directory for parameter %s (original value was %s)\n", name,
                value);
    local_set = ".";
  }
  return setchecked(e, name, local_set, false);
}

// Only the printed text is masked or hidden; the library receives the value unchanged. Callers
// must pass hidden as true for credentials, since nothing here looks at the parameter's flags.
int replayer::setchecked(ZLVenv *e, const char *name, const char *value, bool hidden) {
  std::printf("*Replay* Set parameter '%s' to value '%s'\n", name,
              hidden ? "<hidden>" : shownurl(value).c_str());
  const int rc = ZLVsetparam(e, name, value);
  // A parameter that is fixed once the environment has started keeps its value.
  if (rc == ZLV_ERROR_INVALID_ARGUMENT && e->state == 2) return 0;
  return rc;
}

// Rebuilds a model from one record and enters it under the handle in argument 1. The array shapes
// are checked before anything is created, because the loader gets bare pointers and takes the
// sizes from the counts.
int replayer::loadmodel(ZLVenv *e, const replaycall &c) {
  // The highest argument used below is 22, the constraint names.
  if (c.nargs < 23) return ZLV_ERROR_FILE_READ;
  const int n = c.i(3), m = c.i(4);
  std::printf("*Replay* Create new Zelvon model (%d rows, %d cols)\n", m, n);
  if (n < 0 || m < 0) return ZLV_ERROR_FILE_READ;
  // Every array must be absent or of the length the counts give.
  const int64_t nz = c.data[12] != nullptr ? c.count[12] : 0;
  const int q = c.i(17);
  // Pairs of argument position and required length: n for arrays over the variables, m for arrays
  // over the constraints.
  const int lens[][2] = {{7, n}, {8, m}, {9, m}, {10, n}, {11, n}, {14, n}, {15, n}, {16, n}};
  for (const auto &l : lens) {
    if (c.data[l[0]] != nullptr && c.count[l[0]] != l[1]) return ZLV_ERROR_FILE_READ;
  }
  // Values must match the indices one for one, and be empty when there are no indices. The three
  // arrays of quadratic terms must each hold q entries, but are looked at only when q is positive.
  if (c.count[13] != (c.data[13] != nullptr ? nz : 0) || q < 0 ||
      (q > 0 && (c.count[18] != q || c.count[19] != q || c.count[20] != q))) {
    return ZLV_ERROR_FILE_READ;
  }
  if (c.data[10] != nullptr) {
    const int64_t *beg = c.a<int64_t>(10);
    const int32_t *len = c.a<int32_t>(11);
    for (int j = 0; j < n; ++j) {
      // Each column must lie inside the index and value arrays. With 5 entries, starts 0 and 3
      // with lengths 3 and 2 end at 3 and 5 and pass; a second length of 3 would end at 6 and is
      // refused. Starts without lengths are refused as well.
      if (beg[j] < 0 || len == nullptr || len[j] < 0 || beg[j] + len[j] > nz) {
        return ZLV_ERROR_FILE_READ;
      }
    }
  }
  ZLVenv *started = e;
  int rc = 0;
  // A recording may load a model into an environment that has not started yet, so it is started on
  // demand.
  if (e->state != 2) rc = ZLVstartenv(e);
  if (rc != 0) return rc;
  std::vector<char *> vn = replaynames(c, 21, n), cn = replaynames(c, 22, m);
  // Absent column arrays are empty columns (the loader wants arrays whenever there are
  // variables).
  std::vector<size_t> beg(static_cast<size_t>(n) + 1, 0);
  std::vector<int> len(static_cast<size_t>(n) + 1, 0);
  if (c.data[10] != nullptr) std::copy(c.a<int64_t>(10), c.a<int64_t>(10) + n, beg.begin());
  if (c.data[11] != nullptr) std::copy(c.a<int>(11), c.a<int>(11) + n, len.begin());
  // With no entries recorded, the loader still gets pointers to real objects; all column lengths
  // that passed the check are then zero.
  int noind = 0;
  double noval = 0.0;
  int *ind = c.data[12] != nullptr ? c.a<int>(12) : &noind;
  double *val = c.data[13] != nullptr ? c.a<double>(13) : &noval;
  ZLVmodel *model = nullptr;
  rc = ZLVXloadmodel(started, &model, c.s(2), n, m, c.i(5), c.d(6), c.a<double>(7), c.a<char>(8),
                     c.a<double>(9), beg.data(), len.data(), ind, val, c.a<double>(14),
                     c.a<double>(15), c.a<char>(16), vn.empty() ? nullptr : vn.data(),
                     cn.empty() ? nullptr : cn.data());
  // The quadratic terms are added after loading and applied by an update at once, so the model is
  // whole before the next record uses it.
  if (rc == 0 && q > 0) {
    rc = ZLVaddqpterms(model, q, c.a<int>(18), c.a<int>(19), c.a<double>(20));
    if (rc == 0) rc = ZLVupdatemodel(model);
  }
  if (rc != 0) {
    // The model is not in the table yet, so the cleanup at the end of ZLVreplay would not reach
    // it.
    ZLVfreemodel(model);
    return rc;
  }
  models.add(model, c.h(1));
  return 0;
}

// A derived model of the recorded kind, entered under the recorded handle of the new model.
int replayer::derived(ZLVmodel *m, const replaycall &c) {
  const int kind = c.i(2);
  std::printf("*Replay* Create a derived Zelvon model (type = %d)\n", kind);
  ZLVmodel *made = nullptr;
  int rc = 0;
  switch (kind) {
    case REC_DERIVED_COPY:
      rc = ZLVcopymodeltoenv(m, nullptr, &made);
      break;
    case REC_DERIVED_FIXED:
      rc = ZLVfixmodel(m, &made);
      break;
    case REC_DERIVED_RELAXED:
      rc = ZLVrelaxmodel(m, &made);
      break;
    case REC_DERIVED_PRESOLVED:
      rc = ZLVpresolvemodel(m, &made);
      break;
    case REC_DERIVED_FEASIBILITY:
      rc = ZLVfeasibility(m, &made);
      break;
    case REC_DERIVED_LINEARIZED:
      rc = ZLVlinearizemodel(m, &made);
      break;
    case REC_DERIVED_IIS:
      rc = ZLViismodel(m, &made);
      break;
    case REC_DERIVED_SCENARIO:
      rc = ZLVsinglescenariomodel(m, &made);
      break;
    case REC_DERIVED_DUAL:
      rc = ZLVdualmodel(m, &made);
      break;
    default:
      return 0;
  }
  if (rc != 0) return rc;
  if (made != nullptr) models.add(made, c.h(1));
  return 0;
}

// Runs one record and returns the library's result, or an error of its own when the record or its
// handle does not fit. Differences from the recorded counts and results are printed but return 0,
// so they do not end the replay.
int replayer::dispatch(const replaycall &c) {
  ZLVenv *e = nullptr;
  int slot = -1;
  auto needenv = [&]() { return (e = env(c)) != nullptr; };
  // Must succeed before model() is used, since that indexes the table with the slot found here.
  auto needmodel = [&]() { return (slot = modelslot(c)) >= 0; };
  auto model = [&]() { return models.live[static_cast<size_t>(slot)]; };
  switch (c.command) {
    case REC_NEWENV: {
      std::printf("*Replay* Load new Zelvon environment\n");
      if (c.nargs < 1) return ZLV_ERROR_FILE_READ;
      ZLVenv *fresh = nullptr;
      const int rc = ZLVemptyenv(&fresh);
      if (rc != 0) return rc;
      envs.add(fresh, c.h(0));
      return 0;
    }
    case REC_FREEENV: {
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Free Zelvon environment\n");
      // The slot is looked up and cleared before the environment is freed, so the final cleanup
      // does not free it a second time.
      envs.live[static_cast<size_t>(envs.find(c.h(0)))] = nullptr;
      ZLVfreeenv(e);
      return 0;
    }
    case REC_LOADMODEL:
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      return loadmodel(e, c);
    case REC_RESETMODEL:
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Reset Zelvon model (clearall = %d)\n", c.i(1));
      return ZLVreset(model(), c.i(1));
    case REC_FREEMODEL: {
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      ZLVmodel *m = model();
      // The environment has to be asked for while the model still exists. It goes away with the
      // model, so its table entry is cleared too and not freed separately. This needs an earlier
      // REC_MODELENV record to have entered it; otherwise the record is refused.
      ZLVenv *menv = ZLVgetenv(m);
      int k = -1;
      for (size_t j = 0; j < envs.live.size(); ++j) {
        if (envs.live[j] != nullptr && envs.live[j] == menv) k = static_cast<int>(j);
      }
      if (k < 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      envs.live[static_cast<size_t>(k)] = nullptr;
      std::printf("*Replay* Free Zelvon model\n");
      ZLVfreemodel(m);
      models.live[static_cast<size_t>(slot)] = nullptr;
      return 0;
    }
    case REC_UPDATEBEGIN:
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      // The file is passed on because the changes that belong to an update are read from it there,
      // not by the main loop.
      return replayupdate(file, model());
    case REC_OPTIMIZE:
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Optimize\n");
      return ZLVoptimize(model());
    case REC_WRITE: {
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      if (c.nargs < 2 || c.data[1] == nullptr) return ZLV_ERROR_FILE_READ;
      const char *name = basenameof(c.s(1));
      // Comparing pointers is enough: basenameof returns its argument itself when there is nothing
      // to strip.
      if (name != c.s(1)) {
        std::printf("*Replay* Use current directory to write file '%s' (original value was %s)\n",
                    name, c.s(1));
      }
      std::printf("*Replay* Write to file '%s'\n", name);
      return ZLVwrite(model(), name);
    }
    case REC_SETPARAM:
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      if (c.nargs < 3 || c.data[1] == nullptr) return ZLV_ERROR_FILE_READ;
      // An absent value is treated as an empty string.
      return setparam(e, c.s(1), c.data[2] != nullptr ? c.s(2) : "");
    case REC_RESETPARAMS:
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Reset parameters\n");
      return ZLVresetparams(e);
    case REC_MODELENV:
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      if (c.nargs < 2) return ZLV_ERROR_FILE_READ;
      // Makes the model's own environment reachable under its recorded handle, so that later
      // parameter records can name it. The model still owns it, which both REC_FREEMODEL and the
      // final cleanup take into account.
      envs.add(ZLVgetenv(model()), c.h(1));
      return 0;
    case REC_CORES: {
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      const int logical = c.i(1), physical = c.i(2);
      // The record holds logical before physical, while the message prints physical first: a
      // recording from 4 physical and 8 logical cores, replayed on 8 and 16, prints "from 8/16 to
      // 4/8". Counts of zero or less leave the current value alone.
      if (logical != e->logicalcores || physical != e->physicalcores) {
        std::printf("*Replay* Change core count (from %d/%d to %d/%d)\n", e->physicalcores,
                    e->logicalcores, physical, logical);
      }
      if (logical > 0) e->logicalcores = logical;
      if (physical > 0) e->physicalcores = physical;
      return 0;
    }
    case REC_MODELCOUNTS: {
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      static const char *const names[7] = {"NumConstrs",      "NumVars",       "NumSOS",
                                           "NumQConstrs",     "NumBilinConstrs",
                                           "NumGenConstrs",   "NumNLConstrs"};
      static const char *const lines[7] = {"Row", "Col", "SOS", "QConstr", "bilinear",
                                           "GenConstr", "nonlinear"};
      // Count k is compared with argument k + 1, as argument 0 is the model. A shorter record is
      // allowed: with 4 arguments only the first three counts are compared. An attribute that
      // cannot be read counts as 0.
      for (int k = 0; k < 7 && k + 1 < c.nargs; ++k) {
        int v = 0;
        if (ZLVgetintattr(model(), names[k], &v) != 0) v = 0;
        if (v != c.i(k + 1)) {
          std::printf("\n*Replay* %s count mismatch (%d vs %d)\n", lines[k], v, c.i(k + 1));
        }
      }
      return 0;
    }
    case REC_SOLVERESULT: {
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      if (c.nargs < 4) return ZLV_ERROR_FILE_READ;
      // These defaults stand in for attributes that cannot be read, for instance an objective
      // value when there is no solution.
      int status = 1;
      double obj = 1e100, vtime = 0.0;
      if (ZLVgetintattr(model(), "Status", &status) != 0) status = 1;
      if (ZLVgetdblattr(model(), "ObjVal", &obj) != 0) obj = 1e100;
      if (ZLVgetdblattr(model(), "RunVTime", &vtime) != 0) vtime = 0.0;
      if (status != c.i(1)) std::printf("\n*Replay* Status mismatch (%d vs %d)\n", status, c.i(1));
      // The comparison is exact, without a tolerance, since a replay is meant to repeat the solve
      // and not just come close. Written as a negated equality, it also reports a NaN on either
      // side.
      if (!(obj == c.d(2))) {
        std::printf("\n*Replay* Objective value mismatch (%.16g vs %.16g)\n", obj, c.d(2));
      }
      if (!(vtime == c.d(3))) std::printf("\n*Replay* Internal solver state mismatch\n");
      return 0;
    }
    case REC_DERIVED:
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      return derived(model(), c);
    case REC_IIS:
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Compute IIS\n");
      return ZLVcomputeIIS(model());
    case REC_FEASRELAX: {
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      ZLVmodel *m = model();
      std::printf("*Replay* FeasRelax\n");
      // Each penalty array is absent or covers the variables (constraints) of the model.
      const int32_t nv = m->data->numvars, nc = m->data->numconstrs;
      if ((c.data[3] != nullptr && c.count[3] != nv) || (c.data[4] != nullptr && c.count[4] != nv) ||
          (c.data[5] != nullptr && c.count[5] != nc)) {
        return ZLV_ERROR_FILE_READ;
      }
      // Receives the objective of the relaxation, which is not compared with anything.
      double feasobj = 0.0;
      return ZLVfeasrelax(m, c.i(1), c.i(2), c.a<double>(3), c.a<double>(4), c.a<double>(5),
                          &feasobj);
    }
    case REC_TUNE: {
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Tune\n");
      const int k = c.i(1);
      // The handle list must have as many entries as the count says, as the loop reads that many.
      if (k > 0 && c.count[2] != k) return ZLV_ERROR_FILE_READ;
      std::vector<ZLVmodel *> live;
      for (int i = 0; i < k; ++i) {
        // All handles are resolved before the number of models is judged, so an unknown model is
        // reported ahead of an unsupported count.
        const int slot = models.find(c.a<uint64_t>(2)[i]);
        if (slot < 0) {
          std::printf("*Replay* Unable to find Zelvon model\n");
          return ZLV_ERROR_DATA_NOT_AVAILABLE;
        }
        live.push_back(models.live[static_cast<size_t>(slot)]);
      }
      // Only the tuning of one model has an entry point in this library.
      if (k != 1) {
        std::printf("*Replay* Tuning of %d models is not supported\n", k);
        return ZLV_ERROR_NOT_SUPPORTED;
      }
      return ZLVtunemodel(live[0]);
    }
    default:
      return 0;  // records that only serve other readers, or change records outside an update
  }
}

}  // namespace

}  // namespace zelvon

using namespace zelvon;

// Replays one recording and returns 0 or the first error. After the null check, every path runs on
// to the cleanup and the closing report, so failures are carried in rc and not returned early.
extern "C" ZLV_EXPORT int ZLVreplay(const char *filename) {
  replayer r;
  int rc = 0;
  int kind = 0;
  char msg[FILE_MSGBUFLEN] = "";
  if (filename == nullptr) return ZLV_ERROR_NULL_ARGUMENT;
  r.file = fileopen(filename, "rb", &kind, msg);
  if (r.file == nullptr) {
    if (msg[0] != '\0') {
      std::printf("Error: %s\n", msg);
    } else {
      std::printf("Error: Unable to open file %s\n", filename);
    }
    rc = ZLV_ERROR_FILE_READ;
  }
  char date[REPLAY_MAXHEADERTEXT], platform[REPLAY_MAXHEADERTEXT];
  // Major, minor and third version number, then the index of the recording interface and its
  // packed version.
  int32_t hdr[5] = {};
  if (rc == 0) rc = readtext(r.file, date);
  if (rc == 0) rc = readtext(r.file, platform);
  if (rc == 0) rc = replayreadints(r.file, 5, hdr);
  if (rc == 0) {
    std::printf("\n\n*Replay* Replay of file '%s'\n", filename);
    std::printf("*Replay* Recording captured %s\n", date);
    std::printf("*Replay* Recording captured with Zelvon version %d.%d.%d (%s)\n", hdr[0], hdr[1],
                hdr[2], platform);
    if (hdr[3] >= 0 && hdr[3] <= 8) {
      // The version is packed with 5 bits each for the last two parts: 3428 is 3 * 1024 + 11 * 32
      // + 4 and prints as 3.11.4. The unsigned type keeps the parts from coming out negative.
      const uint32_t code = static_cast<uint32_t>(hdr[4]);
      std::printf("*Replay* Recording captured with Zelvon %s version %u.%u.%u\n", apinames[hdr[3]],
                  code / 1024, (code % 1024) / 32, code % 32);
    }
    std::printf("\n\n");
    // Only major and minor must agree. On a mismatch the loop is skipped, so no record is
    // executed, yet rc stays 0 and the replay counts as complete.
    if (hdr[0] != ZLV_VERSION_MAJOR || hdr[1] != ZLV_VERSION_MINOR) {
      std::printf("\n*Replay* Version mismatch (current version is %d.%d)\n", ZLV_VERSION_MAJOR,
                  ZLV_VERSION_MINOR);
      r.complete = true;
    }
  }
  replaycall call;
  while (rc == 0 && !r.complete) {
    // Looks one byte ahead to tell a file that ends between two records, which is a normal end,
    // from one that breaks off inside a record, which is left to replayreadcall.
    const int ch = std::fgetc(r.file);
    if (ch == EOF) {
      std::printf("*Replay* Reached end of replay file\n");
      r.complete = true;
      break;
    }
    std::ungetc(ch, r.file);
    rc = replayreadcall(r.file, &call);
    // The shape is checked before dispatch, which reads arguments by fixed position.
    if (rc == 0 && !replayshapeok(call)) rc = ZLV_ERROR_FILE_READ;
    if (rc != 0) break;
    if (call.command == REC_END) {
      r.complete = true;
      break;
    }
    const double start = walltime();
    rc = r.dispatch(call);
    const double spent = walltime() - start;
    // Only optimization and IIS records count as solve time; tuning, for example, goes to the API
    // time. Reading a record is not timed, except for what replayupdate reads itself.
    if (call.command == REC_OPTIMIZE || call.command == REC_IIS) {
      r.solvetime += spent;
    } else {
      r.apitime += spent;
    }
  }
  if (rc != 0) {
    std::printf("*Replay* Error during replay\n");
    r.complete = false;
  }
  std::printf("\n\n");
  int leakedmodels = 0, leakedenvs = 0;
  std::vector<ZLVenv *> freedenvs;
  // Models go first, because their environments must be asked for while they are alive. The
  // collected pointers are only compared afterwards, not dereferenced.
  for (ZLVmodel *&m : r.models.live) {
    if (m == nullptr) continue;
    freedenvs.push_back(ZLVgetenv(m));
    ZLVfreemodel(m);
    m = nullptr;
    ++leakedmodels;
  }
  for (ZLVenv *&e : r.envs.live) {
    if (e == nullptr) continue;
    ++leakedenvs;
    bool modelenv = false;
    for (ZLVenv *f : freedenvs) modelenv = modelenv || f == e;
    // An environment that belonged to a model freed above is already gone, so only the others are
    // freed here. It is still counted as leaked.
    if (!modelenv) ZLVfreeenv(e);
    e = nullptr;
  }
  if (leakedmodels > 0 || leakedenvs > 0) {
    std::printf("\n");
    // Leaked models hide the environment count, since that may include the environments of those
    // models. One model left with its environment entered gives 1 and 1, and only the model is
    // reported.
    if (leakedmodels > 0) {
      std::printf("*Replay* Models leaked: %d\n", leakedmodels);
    } else {
      std::printf("*Replay* Environments leaked: %d\n", leakedenvs);
    }
  }
  if (r.complete) {
    std::printf("*Replay* Replay complete\n\n");
    std::printf("*Replay* Zelvon API routine runtime: %.2fs\n", r.apitime);
    std::printf("*Replay* Zelvon solve routine runtime: %.2fs\n\n\n", r.solvetime);
  } else {
    std::printf("*Replay* Replay terminated unexpectedly\n");
  }
  std::fflush(stdout);
  // The kind set by fileopen has to be handed back so the file is closed the way it was opened.
  if (r.file != nullptr) fileclose(r.file, kind);
  return rc;
}
