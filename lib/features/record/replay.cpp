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

#include "env/params.h"
#include "env/parflags.h"
#include "features/record/record.h"
#include "io/compress.h"
#include "model/mdladd.h"
#include "model/mdlchecks.h"
#include "model/mipstarts.h"
#include "model/pending.h"
#include "model/warmstart.h"
#include "nonlinear/gcpend.h"
#include "runtime/checks.h"
#include "runtime/sysinfo.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Header texts longer than this are refused (no recorder writes one).
constexpr int32_t REPLAY_MAXHEADERTEXT = 112;
constexpr int REPLAY_MAXARGS = RMT_MAXARGS;
// MIP starts without any recorded value that a replay accepts beyond the starts that have one.
constexpr int64_t REPLAY_MAXEMPTYSTARTS = 10000;
// An index out of range whose mismatch line was printed already.
constexpr int ZLV_ERROR_INDEX_OUT_OF_RANGE_QUIET = -ZLV_ERROR_INDEX_OUT_OF_RANGE;

// One decoded call record; data[k] is a malloc block (nullptr for count 0).
struct replaycall {
  int32_t command = 0;
  int32_t nargs = 0;
  int32_t type[REPLAY_MAXARGS] = {};
  int32_t count[REPLAY_MAXARGS] = {};
  void *data[REPLAY_MAXARGS] = {};

  void clear() {
    for (int k = 0; k < nargs; ++k) {
      std::free(data[k]);
      data[k] = nullptr;
    }
    nargs = 0;
  }
  ~replaycall() { clear(); }
  int32_t i(int k) const { return data[k] != nullptr ? *static_cast<int32_t *>(data[k]) : 0; }
  double d(int k) const { return data[k] != nullptr ? *static_cast<double *>(data[k]) : 0.0; }
  uint64_t h(int k) const { return data[k] != nullptr ? *static_cast<uint64_t *>(data[k]) : 0; }
  template <class T>
  T *a(int k) const {
    return static_cast<T *>(data[k]);
  }
  const char *s(int k) const { return static_cast<const char *>(data[k]); }
};

template <class T>
struct handletable {
  std::vector<T *> live;
  std::vector<uint64_t> recorded;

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
      if (live[k] != nullptr && recorded[k] == handle) return static_cast<int>(k);
    }
    return -1;
  }
};

int readints(FILE *f, int n, int32_t *out) {
  for (int k = 0; k < n; ++k) {
    uint8_t b[4];
    if (std::fread(b, 1, 4, f) != 4) return ZLV_ERROR_FILE_READ;
    out[k] = static_cast<int32_t>(rmtgetbe32(b));
  }
  return 0;
}

// Element width in the file of a type (the payload is count times this).
int64_t elemwidth(int32_t type) {
  switch (type) {
    case RMT_CHAR:
    case RMT_STRING:
    case RMT_BYTES:
      return 1;
    case RMT_INT:
    case RMT_INTARRAY:
      return 4;
    default:
      return 8;
  }
}

int readcall(FILE *f, replaycall *call) {
  call->clear();
  int32_t head[2];
  int rc = readints(f, 2, head);
  if (rc != 0) return rc;
  if (head[1] < 0 || head[1] > REPLAY_MAXARGS) return ZLV_ERROR_FILE_READ;
  call->command = head[0];
  for (int k = 0; k < head[1]; ++k) {
    int32_t tc[2];
    rc = readints(f, 2, tc);
    if (rc != 0) return rc;
    const int32_t type = tc[0], count = tc[1];
    if (type < 0 || type > RMT_MAXTYPE || count < 0 || (rmtisscalar(type) && count > 1)) {
      return ZLV_ERROR_FILE_READ;
    }
    call->type[k] = type;
    call->count[k] = count;
    call->nargs = k + 1;
    if (count == 0) continue;
    const int64_t bytes = static_cast<int64_t>(count) * elemwidth(type);
    // One spare byte so that every string argument is terminated whatever the file holds.
    uint8_t *buf = static_cast<uint8_t *>(std::malloc(static_cast<size_t>(bytes) + 1));
    if (buf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    call->data[k] = buf;
    if (std::fread(buf, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) {
      return ZLV_ERROR_FILE_READ;
    }
    buf[bytes] = 0;
    if (type == RMT_STRING && buf[bytes - 1] != 0) return ZLV_ERROR_FILE_READ;
    const int width = rmtswapwidth(type, true);
    for (int64_t e = 0; width != 0 && e < count; ++e) {
      if (width == 8) {
        rmtbswap64(buf + e * 8);
      } else {
        rmtbswap32(buf + e * 4);
      }
    }
  }
  return 0;
}

// A recorded header text: length (with terminator) and bytes.
int readtext(FILE *f, char *out) {
  int32_t len = 0;
  int rc = readints(f, 1, &len);
  if (rc != 0) return rc;
  if (len < 1 || len > REPLAY_MAXHEADERTEXT) return ZLV_ERROR_FILE_READ;
  if (std::fread(out, 1, static_cast<size_t>(len), f) != static_cast<size_t>(len)) {
    return ZLV_ERROR_FILE_READ;
  }
  out[len - 1] = '\0';
  return 0;
}

// The names of a joined list as an array of n entries (empty names become no name).
std::vector<char *> unpacknames(const replaycall &c, int k, int n) {
  std::vector<char *> names;
  if (c.data[k] == nullptr || n <= 0) return names;
  // A list that does not hold n terminated names is read as no names.
  int found = 0;
  for (int32_t b = 0; b < c.count[k]; ++b) found += c.a<char>(k)[b] == '\0';
  if (found < n) return names;
  names.resize(static_cast<size_t>(n));
  strlistunpack(n, c.a<char>(k), names.data());
  return names;
}

// The argument types each replayed command must carry, as recorders write them. A record of
// another shape is refused before any argument is read, so no data is taken for a wider type
// than the file holds.
struct signature {
  int32_t command;
  const char *types;  // type codes as letters: 'a' + code
};

constexpr signature signatures[] = {
    {REC_NEWENV, "m"},
    {REC_FREEENV, "m"},
    {REC_LOADMODEL, "mmdbbbcigilhhiiigbhhigg"},
    {REC_RESETMODEL, "mb"},
    {REC_FREEMODEL, "m"},
    {REC_UPDATEBEGIN, "m"},
    {REC_UPDATEEND, "m"},
    {REC_OPTIMIZE, "m"},
    {REC_DERIVED, "mmb"},
    {REC_IIS, "m"},
    {REC_FEASRELAX, "mbbiii"},
    {REC_TUNE, "mbn"},
    {REC_WRITE, "md"},
    {REC_SETPARAM, "mddb"},
    {REC_RESETPARAMS, "m"},
    {REC_MODELENV, "mm"},
    {REC_CORES, "mbb"},
    {REC_MODELCOUNTS, "mbbbbbbb"},
    {REC_SOLVERESULT, "mbcc"},
    {100, "b"},
    {101, "bflhigiiig"},
    {102, "bbflhigiig"},
    {103, "bbbhhgihihhig"},
    {104, "fhhi"},
    {105, "bbhhhi"},
    {106, "bbhhii"},
    {107, "bhi"},
    {108, "bhi"},
    {109, "bbb"},
    {110, "bhh"},
    {111, "c"},
    {112, "bhg"},
    {113, "bhg"},
    {114, "bhi"},
    {115, "bhg"},
    {116, "bhg"},
    {117, "d"},
    {118, "bhg"},
    {119, "bhg"},
    {120, "bh"},
    {121, "bh"},
    {122, "bh"},
    {123, "bh"},
    {125, "bhhi"},
    {126, "bhhii"},
    {127, "bhh"},
    {128, "bhi"},
    {129, "bh"},
    {130, "bi"},
    {131, "bb"},
    {132, "gb"},
    {133, "bh"},
    {135, "bhh"},
    {136, "b"},
    {137, "bhh"},
    {138, "bbhhihhigig"},
    {139, "bhg"},
    {140, "bhg"},
    {141, "bhg"},
    {144, "bhh"},
    {145, "bhh"},
    {146, "bhh"},
    {147, "bhh"},
    {148, "bhh"},
    {149, "bhh"},
};

// True when the record has the arguments its command needs (commands without a signature are
// not read by the replay).
bool shapeok(const replaycall &c) {
  for (const signature &s : signatures) {
    if (s.command != c.command) continue;
    const int n = static_cast<int>(std::strlen(s.types));
    if (c.nargs < n) return false;
    for (int k = 0; k < n; ++k) {
      if (c.type[k] != s.types[k] - 'a') return false;
    }
    return true;
  }
  return true;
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

// A server address as printed: the user part of "scheme://user:password@host" is masked, so
// that no credential given inside an address reaches the output.
std::string shownurl(const char *text) {
  std::string s = text != nullptr ? text : "";
  const size_t scheme = s.find("://");
  const size_t from = scheme == std::string::npos ? 0 : scheme + 3;
  const size_t end = s.find_first_of("/?#", from);
  const size_t at = s.rfind('@', end == std::string::npos ? std::string::npos : end);
  if (at != std::string::npos && at >= from) s.replace(from, at - from, "***");
  return s;
}

const char *const apinames[] = {"Python", "C++", "Java",      ".NET",        "Matlab",
                                "R",      "zelvon_cl", "zlvtune", "batch worker"};

struct replayer {
  FILE *file = nullptr;
  handletable<ZLVenv> envs;
  handletable<ZLVmodel> models;
  double apitime = 0.0;
  double solvetime = 0.0;
  bool complete = false;

  ZLVenv *env(const replaycall &c) {
    const int k = c.nargs > 0 && c.type[0] == RMT_HANDLE ? envs.find(c.h(0)) : -1;
    if (k < 0) {
      std::printf("*Replay* Unable to find Zelvon environment\n");
      return nullptr;
    }
    return envs.live[static_cast<size_t>(k)];
  }
  int modelslot(const replaycall &c) {
    const int k = c.nargs > 0 && c.type[0] == RMT_HANDLE ? models.find(c.h(0)) : -1;
    if (k < 0) std::printf("*Replay* Unable to find Zelvon model\n");
    return k;
  }

  int setparam(ZLVenv *e, const char *name, const char *value);
  // Prints the line of a parameter change and makes it (a hidden value is not shown).
  int setchecked(ZLVenv *e, const char *name, const char *value, bool hidden);
  int loadmodel(ZLVenv *e, const replaycall &c);
  int update(ZLVmodel *m);
  int derived(ZLVmodel *m, const replaycall &c);
  int change(ZLVmodel *m, const replaycall &c);
  int dispatch(const replaycall &c);
};

int replayer::setparam(ZLVenv *e, const char *name, const char *value) {
  if (strcasecmp(name, "Record") == 0) return 0;
  int flags = 0;
  if (ZLVgetparamflags(e, name, &flags) != 0) return 0;
  const bool hidden = (flags & PF_HIDDENVAL) != 0;
  // The value set in place of the recorded one, owned here when it is taken from the process.
  std::string set = value;
  if (hidden) {
    // Credentials are never in a recording; the replaying process supplies its own or none, and
    // their values are never printed.
    if (strcasecmp(name, "CloudAccessID") == 0 && value[0] != '\0') {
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
  if (value[0] != '\0') {
    // Server settings of the recording process are replaced by the replaying process's own.
    auto fromenv = [](const char *var, const char *fallback) {
      const char *v = std::getenv(var);
      return std::string(v != nullptr ? v : fallback);
    };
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
      redirect("*Replay* Set Outputflag to %s instead of %s\n",
               fromenv("ZLV_OUTPUTFLAG", value));
    } else if (strcasecmp(name, "LogToConsole") == 0) {
      redirect("*Replay* Set Logtoconsole to %s instead of %s\n",
               fromenv("ZLV_LOGTOCONSOLE", value));
    }
  }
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
    std::printf("*Replay* Use current directory for parameter %s (original value was %s)\n", name,
                value);
    local_set = ".";
  }
  return setchecked(e, name, local_set, false);
}

int replayer::setchecked(ZLVenv *e, const char *name, const char *value, bool hidden) {
  std::printf("*Replay* Set parameter '%s' to value '%s'\n", name,
              hidden ? "<hidden>" : shownurl(value).c_str());
  const int rc = ZLVsetparam(e, name, value);
  // A parameter that is fixed once the environment has started keeps its value.
  if (rc == ZLV_ERROR_INVALID_ARGUMENT && e->state == 2) return 0;
  return rc;
}

int replayer::loadmodel(ZLVenv *e, const replaycall &c) {
  if (c.nargs < 23) return ZLV_ERROR_FILE_READ;
  const int n = c.i(3), m = c.i(4);
  std::printf("*Replay* Create new Zelvon model (%d rows, %d cols)\n", m, n);
  if (n < 0 || m < 0) return ZLV_ERROR_FILE_READ;
  // Every array must be absent or of the length the counts give.
  const int64_t nz = c.data[12] != nullptr ? c.count[12] : 0;
  const int q = c.i(17);
  const int lens[][2] = {{7, n}, {8, m}, {9, m}, {10, n}, {11, n}, {14, n}, {15, n}, {16, n}};
  for (const auto &l : lens) {
    if (c.data[l[0]] != nullptr && c.count[l[0]] != l[1]) return ZLV_ERROR_FILE_READ;
  }
  if (c.count[13] != (c.data[13] != nullptr ? nz : 0) || q < 0 ||
      (q > 0 && (c.count[18] != q || c.count[19] != q || c.count[20] != q))) {
    return ZLV_ERROR_FILE_READ;
  }
  if (c.data[10] != nullptr) {
    const int64_t *beg = c.a<int64_t>(10);
    const int32_t *len = c.a<int32_t>(11);
    for (int j = 0; j < n; ++j) {
      if (beg[j] < 0 || len == nullptr || len[j] < 0 || beg[j] + len[j] > nz) {
        return ZLV_ERROR_FILE_READ;
      }
    }
  }
  ZLVenv *started = e;
  int rc = 0;
  if (e->state != 2) rc = ZLVstartenv(e);
  if (rc != 0) return rc;
  std::vector<char *> vn = unpacknames(c, 21, n), cn = unpacknames(c, 22, m);
  // Absent column arrays are empty columns (the loader wants arrays whenever there are
  // variables).
  std::vector<size_t> beg(static_cast<size_t>(n) + 1, 0);
  std::vector<int> len(static_cast<size_t>(n) + 1, 0);
  if (c.data[10] != nullptr) std::copy(c.a<int64_t>(10), c.a<int64_t>(10) + n, beg.begin());
  if (c.data[11] != nullptr) std::copy(c.a<int>(11), c.a<int>(11) + n, len.begin());
  int noind = 0;
  double noval = 0.0;
  int *ind = c.data[12] != nullptr ? c.a<int>(12) : &noind;
  double *val = c.data[13] != nullptr ? c.a<double>(13) : &noval;
  ZLVmodel *model = nullptr;
  rc = ZLVXloadmodel(started, &model, c.s(2), n, m, c.i(5), c.d(6), c.a<double>(7), c.a<char>(8),
                     c.a<double>(9), beg.data(), len.data(), ind, val, c.a<double>(14),
                     c.a<double>(15), c.a<char>(16), vn.empty() ? nullptr : vn.data(),
                     cn.empty() ? nullptr : cn.data());
  if (rc == 0 && q > 0) {
    rc = ZLVaddqpterms(model, q, c.a<int>(18), c.a<int>(19), c.a<double>(20));
    if (rc == 0) rc = ZLVupdatemodel(model);
  }
  if (rc != 0) {
    ZLVfreemodel(model);
    return rc;
  }
  models.add(model, c.h(1));
  return 0;
}

// The texts of a joined name list picked for the listed indices (absent names as ""); the list
// covers the elements the record was made for, pending ones included. 10006 for an index the
// list does not cover.
int picknames(const replaycall &c, int k, int n, const int *ind, std::vector<char *> *all,
              std::vector<const char *> *picked) {
  int found = 0;
  for (int32_t b = 0; b < c.count[k]; ++b) found += c.a<char>(k)[b] == '\0';
  *all = unpacknames(c, k, found);
  picked->assign(static_cast<size_t>(n), "");
  for (int e = 0; e < n; ++e) {
    if (ind[e] < 0 || ind[e] >= found) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
    const char *name = (*all)[static_cast<size_t>(ind[e])];
    (*picked)[static_cast<size_t>(e)] = name != nullptr ? name : "";
  }
  return 0;
}

// Per-entry change records (count, indices, values) set through the attribute of their kind.
struct entrychange {
  int32_t command;
  const char *line;  // printed with the count
  const char *attr;
  char type;  // 'd' double, 'i' int, 'c' char, 's' names
};

constexpr entrychange entrychanges[] = {
    {107, "*Replay* Change %d RHS values\n", "RHS", 'd'},
    {108, "*Replay* Change %d objective coefficients\n", "Obj", 'd'},
    {110, "*Replay* Change %d branch priorities\n", "BranchPriority", 'i'},
    {112, "*Replay* Change %d variable types\n", "VType", 'c'},
    {113, "*Replay* Change %d constraint senses\n", "Sense", 'c'},
    {114, "*Replay* Change %d QC RHS values\n", "QCRHS", 'd'},
    {115, "*Replay* Change %d QC sense values\n", "QCSense", 'c'},
    {116, "*Replay* Change %d QC names\n", "QCName", 's'},
    {118, "*Replay* Change %d variable names\n", "VarName", 's'},
    {119, "*Replay* Change %d constraint names\n", "ConstrName", 's'},
    {127, "*Replay* Change %d variable hint priorities\n", "VarHintPri", 'i'},
    {128, "*Replay* Change %d variable hint values\n", "VarHintVal", 'd'},
    {135, "*Replay* Change %d lazy attributes\n", "Lazy", 'i'},
    {137, "*Replay* Change %d variable partitions\n", "Partition", 'i'},
    {139, "*Replay* Change %d variable tag names\n", "VTag", 's'},
    {140, "*Replay* Change %d linear constrain tag names\n", "CTag", 's'},
    {141, "*Replay* Change %d quadratic constrain tag names\n", "QCTag", 's'},
    {144, "*Replay* Change %d pool ignore flags\n", "PoolIgnore", 'i'},
    {145, "*Replay* Change %d IIS LB force flags\n", "IISLBForce", 'i'},
    {146, "*Replay* Change %d IIS UB force flags\n", "IISUBForce", 'i'},
    {147, "*Replay* Change %d IIS constraint force flags\n", "IISConstrForce", 'i'},
    {148, "*Replay* Change %d IIS SOS constraint force flags\n", "IISSOSForce", 'i'},
    {149, "*Replay* Change %d IIS quadratic constraint force flags\n", "IISQConstrForce", 'i'},
};

// The kind named in the mismatch line of an index out of range.
const char *indexkind(int32_t command) {
  switch (command) {
    case 102:
    case 107:
    case 113:
    case 119:
    case 120:
    case 135:
    case 140:
    case 147:
      return "row";
    case 114:
    case 115:
    case 116:
    case 123:
      return "quadratic constraint";
    case 141:
      return "quadratic row";
    case 149:
      return "QC";
    case 122:
      return "sos";
    case 148:
      return "SOS";
    default:
      return "column";
  }
}

// True when every index lies in [0, n).
bool inrange(const int32_t *ind, int64_t count, int32_t n) {
  for (int64_t k = 0; k < count; ++k) {
    if (ind[k] < 0 || ind[k] >= n) return false;
  }
  return true;
}

// The variables (constraints) that changes of the current update may address: with the
// additions queued so far when the pending record counts them.
int32_t pendingvars(ZLVmodel *m) {
  return m->pending != nullptr && (m->pending->flags & PEND_ACTIVE) != 0 ? m->pending->numvars
                                                                        : m->data->numvars;
}

// True when the record's arguments from first on have the types given as letters 'a' + code.
bool argsare(const replaycall &c, int first, const char *types) {
  const int n = static_cast<int>(std::strlen(types));
  if (c.nargs != first + n) return false;
  for (int k = 0; k < n; ++k) {
    if (c.type[first + k] != types[k] - 'a') return false;
  }
  return true;
}

// Sets per-entry values of the present objectives (scenarios) through the attribute setters,
// with the parameter that selects the entry pointed at each in turn; the parameter keeps its
// value.
struct selected {
  int32_t &number;
  int32_t saved;
  explicit selected(int32_t &n) : number(n), saved(n) {}
  ~selected() { number = saved; }
};

// The staged rows of a table: per entry k its count, and the concatenated indices and values;
// checks that the counts add up and that each index lies below limit.
bool rowsok(const replaycall &c, int at, int n, int32_t limit) {
  if (c.count[at] != n || c.count[at + 1] != c.count[at + 2]) return false;
  int64_t sum = 0;
  for (int k = 0; k < n; ++k) {
    const int32_t cnt = c.a<int32_t>(at)[k];
    if (cnt < 0) return false;
    sum += cnt;
  }
  return sum == c.count[at + 1] && inrange(c.a<int32_t>(at + 1), sum, limit);
}

// Multiple objectives: the objective count, then what was staged for each present objective.
int setmultiobj(ZLVmodel *m, const replaycall &c) {
  const int n = c.i(0);
  std::printf("*Replay* Set %d multi-objectives\n", n);
  if (n <= 0) return ZLVsetintattr(m, "NumObj", n < 0 ? 0 : n);
  if (!argsare(c, 2, "hiihiihhig")) return ZLV_ERROR_FILE_READ;
  for (int k = 2; k <= 7; ++k) {
    if (c.count[k] != n) return ZLV_ERROR_FILE_READ;
  }
  const int32_t cols = std::min(c.i(1), pendingvars(m));
  if (!rowsok(c, 8, n, cols)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  int rc = ZLVsetintattr(m, "NumObj", n);
  std::vector<char *> names = unpacknames(c, 11, n);
  selected pick(m->env->par[P_ObjNumber].i);
  int64_t at = 0;
  for (int k = 0; rc == 0 && k < n; ++k) {
    const int cnt = c.a<int32_t>(8)[k];
    if (c.a<int32_t>(2)[k] == 0) {
      at += cnt;
      continue;
    }
    pick.number = k;
    if (cnt > 0) rc = ZLVsetdblattrlist(m, "ObjN", cnt, c.a<int>(9) + at, c.a<double>(10) + at);
    at += cnt;
    const struct {
      const char *attr;
      int arg;
    } dbls[] = {{"ObjNCon", 3}, {"ObjNWeight", 4}, {"ObjNRelTol", 6}, {"ObjNAbsTol", 7}};
    for (const auto &d : dbls) {
      const double v = c.a<double>(d.arg)[k];
      if (rc == 0 && v != 1e101) rc = ZLVsetdblattr(m, d.attr, v);
    }
    const int32_t prio = c.a<int32_t>(5)[k];
    if (rc == 0 && prio != 2000000001) rc = ZLVsetintattr(m, "ObjNPriority", prio);
    if (rc == 0 && !names.empty() && names[static_cast<size_t>(k)] != nullptr) {
      rc = ZLVsetstrattr(m, "ObjNName", names[static_cast<size_t>(k)]);
    }
  }
  return rc;
}

// Scenarios: the scenario count, then the staged changes of each present scenario.
int setscenarios(ZLVmodel *m, const replaycall &c) {
  const int n = c.i(0);
  std::printf("*Replay* Set %d scenarios\n", n);
  if (n <= 0) return ZLVsetintattr(m, "NumScenarios", n < 0 ? 0 : n);
  if (!argsare(c, 3, "hhhihhihhihhig") || c.count[3] != n) return ZLV_ERROR_FILE_READ;
  const int32_t nv = std::min(c.i(1), pendingvars(m));
  const int32_t nc = std::min(c.i(2), m->pending != nullptr && (m->pending->flags & PEND_ACTIVE) != 0
                                          ? m->pending->numconstrs
                                          : m->data->numconstrs);
  for (int t = 0; t < 4; ++t) {
    if (!rowsok(c, 4 + 3 * t, n, t < 3 ? nv : nc)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
  }
  int rc = ZLVsetintattr(m, "NumScenarios", n);
  std::vector<char *> names = unpacknames(c, 16, n);
  selected pick(m->env->par[P_ScenarioNumber].i);
  static const char *const attrs[4] = {"ScenNLB", "ScenNUB", "ScenNObj", "ScenNRHS"};
  int64_t at[4] = {0, 0, 0, 0};
  for (int k = 0; rc == 0 && k < n; ++k) {
    const bool present = c.a<int32_t>(3)[k] != 0;
    pick.number = k;
    for (int t = 0; rc == 0 && t < 4; ++t) {
      const int base = 4 + 3 * t;
      const int cnt = c.a<int32_t>(base)[k];
      if (present && cnt > 0) {
        rc = ZLVsetdblattrlist(m, attrs[t], cnt, c.a<int>(base + 1) + at[t],
                               c.a<double>(base + 2) + at[t]);
      }
      at[t] += cnt;
    }
    if (rc == 0 && present && !names.empty() && names[static_cast<size_t>(k)] != nullptr) {
      rc = ZLVsetstrattr(m, "ScenNName", names[static_cast<size_t>(k)]);
    }
  }
  return rc;
}

// A general constraint from its record: name and kind, then the fields of the kind.
int addgenconstr(ZLVmodel *m, const replaycall &c) {
  std::printf("*Replay* Add general constraint\n");
  const char *name = c.data[0] != nullptr ? c.s(0) : nullptr;
  if (name != nullptr && c.a<char>(0)[c.count[0] - 1] != '\0') return ZLV_ERROR_FILE_READ;
  const int kind = c.i(1);
  // Argument types of each kind after name and kind, as letters 'a' + type code.
  const char *shape = nullptr;
  switch (kind) {
    case GC_MAX:
    case GC_MIN:
    case GC_NORM:
      shape = "bbhc";
      break;
    case GC_ABS:
      shape = "bb";
      break;
    case GC_AND:
    case GC_OR:
      shape = "bbh";
      break;
    case GC_NL:
      shape = "bbhih";
      break;
    case GC_INDICATOR:
      shape = "bbbhiac";
      break;
    case GC_PWL:
      shape = "bbbii";
      break;
    default:
      if (kind < GC_POLY || kind >= GC_NUMKINDS) return ZLV_ERROR_INVALID_ARGUMENT;
      shape = "bbcbibcccb";
      break;
  }
  const int n = static_cast<int>(std::strlen(shape));
  if (c.nargs != n + 2) return ZLV_ERROR_FILE_READ;
  for (int k = 0; k < n; ++k) {
    if (c.type[k + 2] != shape[k] - 'a') return ZLV_ERROR_FILE_READ;
  }
  gcrecord r{};
  r.resvar = c.i(2);
  switch (kind) {
    case GC_MAX:
    case GC_MIN:
    case GC_NORM:
    case GC_AND:
    case GC_OR:
      r.nvars = c.i(3);
      if (r.nvars < 0 || c.count[4] != r.nvars) return ZLV_ERROR_FILE_READ;
      r.vars = c.a<int32_t>(4);
      if (kind == GC_MAX || kind == GC_MIN) r.constant = c.d(5);
      if (kind == GC_NORM) r.normtype = c.d(5);
      break;
    case GC_ABS:
      r.argvar = c.i(3);
      break;
    case GC_NL:
      r.nnodes = c.i(3);
      if (r.nnodes < 0 || c.count[4] != r.nnodes || c.count[5] != r.nnodes ||
          c.count[6] != r.nnodes) {
        return ZLV_ERROR_FILE_READ;
      }
      r.opcode = c.a<int32_t>(4);
      r.nodedata = c.a<double>(5);
      r.parent = c.a<int32_t>(6);
      break;
    case GC_INDICATOR:
      r.binval = c.i(3);
      r.nvars = c.i(4);
      if (r.nvars < 0 || c.count[5] != r.nvars || c.count[6] != r.nvars || c.count[7] != 1) {
        return ZLV_ERROR_FILE_READ;
      }
      r.vars = c.a<int32_t>(5);
      r.coefs = c.a<double>(6);
      r.sense = *c.a<char>(7);
      r.rhs = c.d(8);
      break;
    case GC_PWL:
      r.argvar = c.i(3);
      r.npts = c.i(4);
      if (r.npts < 0 || c.count[5] != r.npts || c.count[6] != r.npts) return ZLV_ERROR_FILE_READ;
      r.xpts = c.a<double>(5);
      r.ypts = c.a<double>(6);
      break;
    default:
      r.argvar = c.i(3);
      r.a = c.d(4);
      r.ncoefs = c.i(5);
      if (r.ncoefs < 0 || c.count[6] != r.ncoefs) return ZLV_ERROR_FILE_READ;
      r.polycoefs = c.a<double>(6);
      r.funcpieces = c.i(7);
      r.funcpiecelength = c.d(8);
      r.funcpieceerror = c.d(9);
      r.funcpieceratio = c.d(10);
      r.funcnonlinear = c.i(11);
      break;
  }
  return mdlgcaddcore(m, name, kind, r);
}

// The model-change records between 7 and 8, repeated through the building interface so that
// the closing update applies them as the recorded one did.
int replayer::change(ZLVmodel *m, const replaycall &c) {
  auto need = [&](int nargs) { return c.nargs >= nargs; };
  int rc = 0;
  for (const entrychange &e : entrychanges) {
    if (e.command != c.command) continue;
    if (!need(3)) return ZLV_ERROR_FILE_READ;
    const int n = c.i(0);
    if (n < 0 || c.count[1] != n || (e.type != 's' && c.count[2] != n)) return ZLV_ERROR_FILE_READ;
    std::printf(e.line, n);
    if (n == 0) return 0;
    const int *ind = c.a<int>(1);
    switch (e.type) {
      case 'd':
        return ZLVsetdblattrlist(m, e.attr, n, ind, c.a<double>(2));
      case 'i':
        return ZLVsetintattrlist(m, e.attr, n, ind, c.a<int>(2));
      case 'c':
        return ZLVsetcharattrlist(m, e.attr, n, ind, c.a<char>(2));
      default: {
        std::vector<char *> all;
        std::vector<const char *> picked;
        if ((rc = picknames(c, 2, n, ind, &all, &picked)) != 0) return rc;
        return ZLVsetstrattrlist(m, e.attr, n, ind, const_cast<char **>(picked.data()));
      }
    }
  }
  switch (c.command) {
    case 100:
      if (!need(1)) return ZLV_ERROR_FILE_READ;
      std::printf("*Replay* Change objective sense to %d\n", c.i(0));
      return ZLVsetintattr(m, "ModelSense", c.i(0));
    case 101: {
      if (!need(10)) return ZLV_ERROR_FILE_READ;
      const int n = c.i(0);
      const int64_t nz = c.data[1] != nullptr ? *c.a<int64_t>(1) : 0;
      std::printf("*Replay* Add %d new variables\n", n);
      if (n < 0 || c.count[2] != n + 1 || c.count[3] != nz || c.count[4] != nz) {
        return ZLV_ERROR_FILE_READ;
      }
      for (int k = 5; k <= 8; ++k) {
        if (c.data[k] != nullptr && c.count[k] != n) return ZLV_ERROR_FILE_READ;
      }
      std::vector<size_t> beg(c.a<int64_t>(2), c.a<int64_t>(2) + n + 1);
      for (int j = 0; j < n; ++j) {
        if (beg[j] > beg[j + 1] || beg[j + 1] > static_cast<size_t>(nz)) return ZLV_ERROR_FILE_READ;
      }
      std::vector<char *> names = unpacknames(c, 9, n);
      return ZLVXaddvars(m, n, static_cast<size_t>(nz), beg.data(), c.a<int>(3),
                         c.a<double>(4), c.a<double>(6), c.a<double>(7), c.a<double>(8),
                         c.a<char>(5), names.empty() ? nullptr : names.data());
    }
    case 102: {
      if (!need(10)) return ZLV_ERROR_FILE_READ;
      const int n = c.i(0);
      const int64_t nz = c.data[2] != nullptr ? *c.a<int64_t>(2) : 0;
      std::printf("*Replay* Add %d new constraints\n", n);
      if (n < 0 || c.count[3] != n + 1 || c.count[4] != nz || c.count[5] != nz ||
          c.count[6] != n || c.count[7] != n || c.count[8] != n) {
        return ZLV_ERROR_FILE_READ;
      }
      const int64_t *beg = c.a<int64_t>(3);
      for (int r = 0; r < n; ++r) {
        if (beg[r] < 0 || beg[r] > beg[r + 1] || beg[r + 1] > nz) return ZLV_ERROR_FILE_READ;
      }
      std::vector<char *> names = unpacknames(c, 9, n);
      for (int r = 0; rc == 0 && r < n; ++r) {
        const int len = static_cast<int>(beg[r + 1] - beg[r]);
        const int *ind = nz > 0 ? c.a<int>(4) + beg[r] : nullptr;
        const double *val = nz > 0 ? c.a<double>(5) + beg[r] : nullptr;
        const char *name = names.empty() ? nullptr : names[static_cast<size_t>(r)];
        const double lo = c.a<double>(8)[r];
        if (lo > -1e100) {
          rc = ZLVaddrangeconstr(m, len, ind, val, lo, c.a<double>(7)[r], name);
        } else {
          rc = ZLVaddconstr(m, len, ind, val, c.a<char>(6)[r], c.a<double>(7)[r], name);
        }
      }
      return rc;
    }
    case 103: {
      const int n = c.i(0), lnz = c.i(1), qnz = c.i(2);
      std::printf("*Replay* Add %d new quadratic constraints\n", n);
      if (n < 0 || lnz < 0 || qnz < 0 || c.count[3] != n + 1 || c.count[4] != n + 1 ||
          c.count[5] != n || c.count[6] != n || c.count[7] != lnz || c.count[8] != lnz ||
          c.count[9] != qnz || c.count[10] != qnz || c.count[11] != qnz) {
        return ZLV_ERROR_FILE_READ;
      }
      const int32_t *lbeg = c.a<int32_t>(3), *qbeg = c.a<int32_t>(4);
      for (int r = 0; r < n; ++r) {
        if (lbeg[r] < 0 || lbeg[r] > lbeg[r + 1] || lbeg[r + 1] > lnz || qbeg[r] < 0 ||
            qbeg[r] > qbeg[r + 1] || qbeg[r + 1] > qnz) {
          return ZLV_ERROR_FILE_READ;
        }
      }
      std::vector<char *> names = unpacknames(c, 12, n);
      for (int r = 0; rc == 0 && r < n; ++r) {
        const int l0 = lbeg[r], q0 = qbeg[r];
        rc = ZLVaddqconstr(m, lbeg[r + 1] - l0, lnz > 0 ? c.a<int>(7) + l0 : nullptr,
                           lnz > 0 ? c.a<double>(8) + l0 : nullptr, qbeg[r + 1] - q0,
                           qnz > 0 ? c.a<int>(9) + q0 : nullptr,
                           qnz > 0 ? c.a<int>(10) + q0 : nullptr,
                           qnz > 0 ? c.a<double>(11) + q0 : nullptr, c.a<char>(5)[r],
                           c.a<double>(6)[r], names.empty() ? nullptr : names[static_cast<size_t>(r)]);
      }
      return rc;
    }
    case 104: {
      if (!need(4)) return ZLV_ERROR_FILE_READ;
      const int64_t n = c.data[0] != nullptr ? *c.a<int64_t>(0) : 0;
      std::printf("*Replay* Change %d coefficients\n", static_cast<int>(n));
      if (n < 0 || n > REC_MAXCOUNT || c.count[1] != n || c.count[2] != n || c.count[3] != n) {
        return ZLV_ERROR_FILE_READ;
      }
      return ZLVchgcoeffs(m, static_cast<int>(n), c.a<int>(1), c.a<int>(2), c.a<double>(3));
    }
    case 105: {
      const int n = c.i(0), nnz = c.i(1);
      std::printf("*Replay* Add %d SOS constraints\n", n);
      if (n < 0 || nnz < 0 || c.count[2] != n || c.count[3] != n + 1 || c.count[4] != nnz ||
          c.count[5] != nnz) {
        return ZLV_ERROR_FILE_READ;
      }
      const int32_t *beg = c.a<int32_t>(3);
      for (int r = 0; r < n; ++r) {
        if (beg[r] < 0 || beg[r] > beg[r + 1] || beg[r + 1] > nnz) return ZLV_ERROR_FILE_READ;
      }
      if (n == 0) return 0;
      return ZLVaddsos(m, n, nnz, c.a<int>(2), c.a<int>(3), c.a<int>(4), c.a<double>(5));
    }
    case 106: {
      if (!need(6)) return ZLV_ERROR_FILE_READ;
      const int nlo = c.i(0), nup = c.i(1);
      std::printf("*Replay* Change %d variable bounds\n", nlo + nup);
      if (nlo < 0 || nup < 0 || c.count[2] != nlo || c.count[3] != nup || c.count[4] != nlo ||
          c.count[5] != nup) {
        return ZLV_ERROR_FILE_READ;
      }
      if (nlo > 0) rc = ZLVsetdblattrlist(m, "LB", nlo, c.a<int>(2), c.a<double>(4));
      if (rc == 0 && nup > 0) rc = ZLVsetdblattrlist(m, "UB", nup, c.a<int>(3), c.a<double>(5));
      return rc;
    }
    case 120:
    case 121:
    case 122:
    case 123:
    case 133: {
      if (!need(2)) return ZLV_ERROR_FILE_READ;
      const int n = c.i(0);
      if (n < 0 || c.count[1] != n) return ZLV_ERROR_FILE_READ;
      const int *ind = c.a<int>(1);
      switch (c.command) {
        case 120:
          std::printf("*Replay* Delete %d rows\n", n);
          return n > 0 ? ZLVdelconstrs(m, n, ind) : 0;
        case 121:
          std::printf("*Replay* Delete %d colums\n", n);
          return n > 0 ? ZLVdelvars(m, n, ind) : 0;
        case 122:
          std::printf("*Replay* Delete %d SOS constraints\n", n);
          if (!inrange(ind, n, m->data->numsos)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
          return n > 0 ? ZLVdelsos(m, n, ind) : 0;
        case 123:
          std::printf("*Replay* Delete %d quadratic constraints\n", n);
          return n > 0 ? ZLVdelqconstrs(m, n, ind) : 0;
        default:
          std::printf("*Replay* Delete %d general constraints\n", n);
          return n > 0 ? ZLVdelgenconstrs(m, n, ind) : 0;
      }
    }
    case 111:
      if (!need(1)) return ZLV_ERROR_FILE_READ;
      std::printf("*Replay* Change objective constant to %g\n", c.d(0));
      return ZLVsetdblattr(m, "ObjCon", c.d(0));
    case 117:
      if (!need(1) || c.data[0] == nullptr) return ZLV_ERROR_FILE_READ;
      std::printf("*Replay* Change model name to %s\n", c.s(0));
      return ZLVsetstrattr(m, "ModelName", c.s(0));
    case 124:
      std::printf("*Replay* Discard Q matrix\n");
      return ZLVdelq(m);
    case 125: {
      const int n = c.i(0);
      std::printf("*Replay* Add %d Q matrix coefficients\n", n);
      if (n < 0 || c.count[1] != n || c.count[2] != n || c.count[3] != n) {
        return ZLV_ERROR_FILE_READ;
      }
      return n > 0 ? ZLVaddqpterms(m, n, c.a<int>(1), c.a<int>(2), c.a<double>(3)) : 0;
    }
    case 126: {
      const int total = c.i(0);
      const int32_t nv = pendingvars(m);
      std::printf("*Replay* Set PWL objective\n");
      if (total < 0 || c.count[1] != c.count[2] || c.count[1] > nv || c.count[3] != total ||
          c.count[4] != total) {
        return ZLV_ERROR_FILE_READ;
      }
      const int32_t *start = c.a<int32_t>(1), *count = c.a<int32_t>(2);
      for (int32_t j = 0; rc == 0 && j < c.count[1]; ++j) {
        if (count[j] == 0) continue;
        if (count[j] < 0 || start[j] < 0 || start[j] > total - count[j]) return ZLV_ERROR_FILE_READ;
        rc = ZLVsetpwlobj(m, j, count[j], c.a<double>(3) + start[j], c.a<double>(4) + start[j]);
      }
      return rc;
    }
    case 129:
    case 130: {
      const bool basis = c.command == 129;
      std::printf(basis ? "*Replay* Load basis\n" : "*Replay* Load PStart/DStart\n");
      const int32_t nv = m->data->numvars, nc = m->data->numconstrs;
      if (c.i(0) == 0) return 0;
      if (c.count[1] != nv + nc) return ZLV_ERROR_FILE_READ;
      if (basis) return mdlsetbasis(m, c.a<int32_t>(1), c.a<int32_t>(1) + nv);
      rc = mdlsetpdstart(m, WARM_PSTART, 0, nv, nullptr, c.a<double>(1));
      if (rc == 0) rc = mdlsetpdstart(m, WARM_DSTART, 0, nc, nullptr, c.a<double>(1) + nv);
      return rc;
    }
    case 131:
      return setmultiobj(m, c);
    case 109:
      return setscenarios(m, c);
    case 132:
      return addgenconstr(m, c);
    case 136: {
      const int k = c.i(0);
      const bool entries = k > 0;
      const int64_t n = entries && need(4) ? c.count[1] : 0;
      std::printf("*Replay* Change %d MIP start values\n", k);
      if (entries && (!need(4) || c.type[1] != RMT_INTARRAY || c.type[2] != RMT_INTARRAY ||
                      c.type[3] != RMT_DBLARRAY || c.count[2] != n || c.count[3] != n)) {
        return ZLV_ERROR_FILE_READ;
      }
      // Each start costs a vector over all variables while the file need not hold anything for
      // it: more starts than the recorded values plus a margin of empty ones mark a damaged
      // file, not a session.
      if (k > n + REPLAY_MAXEMPTYSTARTS) return ZLV_ERROR_FILE_READ;
      if ((rc = mdlsetnumstart(m, k < 0 ? 0 : k)) != 0) return rc;
      if (!entries) return 0;
      const int32_t nv = pendingvars(m);
      const int32_t *which = c.a<int32_t>(1), *var = c.a<int32_t>(2);
      const mdlpendstarts *blk = m->pending != nullptr ? m->pending->starts : nullptr;
      if (blk == nullptr || blk->count != k) return ZLV_ERROR_OUT_OF_MEMORY;
      for (int64_t e = 0; e < n; ++e) {
        if (which[e] < 0 || which[e] >= k) {
          std::printf("\n*Replay* Internal solver state mismatch (invalid MIP start id)\n");
          return ZLV_ERROR_INDEX_OUT_OF_RANGE_QUIET;
        }
        if (var[e] < 0 || var[e] >= nv || var[e] >= blk->length ||
            blk->vectors[which[e]] == nullptr) {
          return ZLV_ERROR_INDEX_OUT_OF_RANGE;
        }
        blk->vectors[which[e]][var[e]] = c.a<double>(3)[e];
      }
      return 0;
    }
    case 138: {
      const int n = c.i(0), total = c.i(1);
      std::printf("*Replay* Add %d new bilinear constraints\n", n);
      if (n < 0 || total < 0 || c.count[2] != n + 1 || c.count[3] != total ||
          c.count[4] != total || c.count[5] != n || c.count[6] != n || c.count[7] != n ||
          c.count[8] != n || c.count[9] != n) {
        return ZLV_ERROR_FILE_READ;
      }
      const int32_t *beg = c.a<int32_t>(2);
      const int32_t nv = pendingvars(m);
      if (total > 0 && !inrange(c.a<int32_t>(3), total, nv)) return ZLV_ERROR_INDEX_OUT_OF_RANGE;
      if (n > 0 && (!inrange(c.a<int32_t>(5), n, nv) || !inrange(c.a<int32_t>(6), n, nv))) {
        return ZLV_ERROR_INDEX_OUT_OF_RANGE;
      }
      std::vector<char *> names = unpacknames(c, 10, n);
      for (int r = 0; rc == 0 && r < n; ++r) {
        if (beg[r] < 0 || beg[r] > beg[r + 1] || beg[r + 1] > total) return ZLV_ERROR_FILE_READ;
        char sense = c.a<char>(8)[r];
        if (!mdlnormsense(sense, &sense)) return ZLV_ERROR_INVALID_ARGUMENT;
        rc = mdlpendaddbilin(m->env, m, beg[r + 1] - beg[r],
                             total > 0 ? c.a<int32_t>(3) + beg[r] : nullptr,
                             total > 0 ? c.a<double>(4) + beg[r] : nullptr, c.a<int32_t>(5)[r],
                             c.a<double>(7)[r], c.a<double>(9)[r], c.a<int32_t>(6)[r], sense,
                             names.empty() ? nullptr : names[static_cast<size_t>(r)], 0);
      }
      return rc;
    }
    default:
      std::printf("\n*Replay* Unknown routine call (possible version mismatch)\n");
      return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
}

int replayer::update(ZLVmodel *m) {
  std::printf("*Replay* Update Zelvon model\n");
  replaycall c;
  for (;;) {
    int rc = readcall(file, &c);
    if (rc == 0 && !shapeok(c)) rc = ZLV_ERROR_FILE_READ;
    if (rc == 0 && c.command == REC_UPDATEEND) return ZLVupdatemodel(m);
    if (rc == 0) rc = change(m, c);
    if (rc == ZLV_ERROR_INDEX_OUT_OF_RANGE) {
      std::printf("\n*Replay* Internal solver state mismatch (invalid %s id)\n",
                  indexkind(c.command));
    }
    if (rc == ZLV_ERROR_INDEX_OUT_OF_RANGE_QUIET) rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
    if (rc != 0) {
      ZLVreset(m, 0);  // drops the changes queued so far
      return rc;
    }
  }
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

int replayer::dispatch(const replaycall &c) {
  ZLVenv *e = nullptr;
  int slot = -1;
  auto needenv = [&]() { return (e = env(c)) != nullptr; };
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
      return update(model());
    case REC_OPTIMIZE:
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Optimize\n");
      return ZLVoptimize(model());
    case REC_WRITE: {
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      if (c.nargs < 2 || c.data[1] == nullptr) return ZLV_ERROR_FILE_READ;
      const char *name = basenameof(c.s(1));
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
      return setparam(e, c.s(1), c.data[2] != nullptr ? c.s(2) : "");
    case REC_RESETPARAMS:
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Reset parameters\n");
      return ZLVresetparams(e);
    case REC_MODELENV:
      if (!needmodel()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      if (c.nargs < 2) return ZLV_ERROR_FILE_READ;
      envs.add(ZLVgetenv(model()), c.h(1));
      return 0;
    case REC_CORES: {
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      const int logical = c.i(1), physical = c.i(2);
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
      int status = 1;
      double obj = 1e100, vtime = 0.0;
      if (ZLVgetintattr(model(), "Status", &status) != 0) status = 1;
      if (ZLVgetdblattr(model(), "ObjVal", &obj) != 0) obj = 1e100;
      if (ZLVgetdblattr(model(), "RunVTime", &vtime) != 0) vtime = 0.0;
      if (status != c.i(1)) std::printf("\n*Replay* Status mismatch (%d vs %d)\n", status, c.i(1));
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
      double feasobj = 0.0;
      return ZLVfeasrelax(m, c.i(1), c.i(2), c.a<double>(3), c.a<double>(4), c.a<double>(5),
                          &feasobj);
    }
    case REC_TUNE: {
      if (!needenv()) return ZLV_ERROR_DATA_NOT_AVAILABLE;
      std::printf("*Replay* Tune\n");
      const int k = c.i(1);
      if (k > 0 && c.count[2] != k) return ZLV_ERROR_FILE_READ;
      std::vector<ZLVmodel *> live;
      for (int i = 0; i < k; ++i) {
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
  int32_t hdr[5] = {};
  if (rc == 0) rc = readtext(r.file, date);
  if (rc == 0) rc = readtext(r.file, platform);
  if (rc == 0) rc = readints(r.file, 5, hdr);
  if (rc == 0) {
    std::printf("\n\n*Replay* Replay of file '%s'\n", filename);
    std::printf("*Replay* Recording captured %s\n", date);
    std::printf("*Replay* Recording captured with Zelvon version %d.%d.%d (%s)\n", hdr[0], hdr[1],
                hdr[2], platform);
    if (hdr[3] >= 0 && hdr[3] <= 8) {
      const uint32_t code = static_cast<uint32_t>(hdr[4]);
      std::printf("*Replay* Recording captured with Zelvon %s version %u.%u.%u\n", apinames[hdr[3]],
                  code / 1024, (code % 1024) / 32, code % 32);
    }
    std::printf("\n\n");
    if (hdr[0] != ZLV_VERSION_MAJOR || hdr[1] != ZLV_VERSION_MINOR) {
      std::printf("\n*Replay* Version mismatch (current version is %d.%d)\n", ZLV_VERSION_MAJOR,
                  ZLV_VERSION_MINOR);
      r.complete = true;
    }
  }
  replaycall call;
  while (rc == 0 && !r.complete) {
    const int ch = std::fgetc(r.file);
    if (ch == EOF) {
      std::printf("*Replay* Reached end of replay file\n");
      r.complete = true;
      break;
    }
    std::ungetc(ch, r.file);
    rc = readcall(r.file, &call);
    if (rc == 0 && !shapeok(call)) rc = ZLV_ERROR_FILE_READ;
    if (rc != 0) break;
    if (call.command == REC_END) {
      r.complete = true;
      break;
    }
    const double start = walltime();
    rc = r.dispatch(call);
    const double spent = walltime() - start;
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
    if (!modelenv) ZLVfreeenv(e);
    e = nullptr;
  }
  if (leakedmodels > 0 || leakedenvs > 0) {
    std::printf("\n");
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
  if (r.file != nullptr) fileclose(r.file, kind);
  return rc;
}
