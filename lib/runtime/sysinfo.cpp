// Version and build identification, machine queries (processor, cores, sockets, host, user,
// distribution), the dense-kernel processor setting and the accelerator entries of a build
// without accelerator support.
#include "runtime/sysinfo.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "runtime/logwriter.h"

namespace zelvon {

namespace {

inline constexpr const char *GIT_REVISION = "v14.0.0beta1";
inline constexpr int BUILD_DATE = 20251202;
inline constexpr const char *BLAS_CPU_VAR = "MKL_DEBUG_CPU_TYPE";
inline constexpr const char *BLAS_SKIP_VAR = "ZLV_BLAS_WORKAROUND_SKIP";

struct cpuidregs {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// Maximum standard leaf and the registers of leaves 0, 1 and 7 (all zero off x86).
struct cpuidinfo {
  unsigned maxleaf = 0;
  cpuidregs leaf0, leaf1, leaf7;
};

cpuidinfo readcpuid() {
  cpuidinfo info;
#if defined(__x86_64__) || defined(__i386__)
  cpuidregs &r0 = info.leaf0;
  if (__get_cpuid(0, &r0.eax, &r0.ebx, &r0.ecx, &r0.edx) == 0) return info;
  info.maxleaf = r0.eax;
  cpuidregs &r1 = info.leaf1;
  if (info.maxleaf >= 1) __get_cpuid(1, &r1.eax, &r1.ebx, &r1.ecx, &r1.edx);
  cpuidregs &r7 = info.leaf7;
  if (info.maxleaf >= 7) __get_cpuid_count(7, 0, &r7.eax, &r7.ebx, &r7.ecx, &r7.edx);
#endif
  return info;
}

bool bit(unsigned word, int b) { return ((word >> b) & 1u) != 0; }
bool hassse2(const cpuidinfo &c) { return bit(c.leaf1.edx, 26); }
bool hasavx(const cpuidinfo &c) { return bit(c.leaf1.ecx, 28); }
bool hasavx2(const cpuidinfo &c) { return c.maxleaf >= 7 && bit(c.leaf7.ebx, 5); }
bool hasavx512f(const cpuidinfo &c) { return c.maxleaf >= 7 && bit(c.leaf7.ebx, 16); }
bool hasavx512dq(const cpuidinfo &c) { return c.maxleaf >= 7 && bit(c.leaf7.ebx, 17); }

bool isamd(const cpuidinfo &c) {
  char vendor[13];
  std::memcpy(vendor, &c.leaf0.ebx, 4);
  std::memcpy(vendor + 4, &c.leaf0.edx, 4);
  std::memcpy(vendor + 8, &c.leaf0.ecx, 4);
  vendor[12] = '\0';
  return std::strcmp(vendor, "AuthenticAMD") == 0;
}

// The dense-kernel work-around. The processor variable is set at most once per process, by the
// first environment start, before any worker thread exists: changing the process environment
// while other threads run is undefined behaviour. It is never removed again, for the same
// reason; the reference count only records how many environments rely on it.
struct blasstate {
  std::mutex mutex;
  int32_t refcount = 0;
  bool decided = false;
  bool applies = false;
};

blasstate &blas() {
  static blasstate state;
  return state;
}

const char userlocalemsg[] =
    "Error: invalid user locale; possible fix is to set the system environment\n"
    "       variable 'LC_ALL' to a valid locale (e.g., to 'C')\n";

bool isblankchar(char c) { return c == ' ' || c == '\t'; }

// Copies the value that starts at text (after leading blanks), cut at the newline and at
// SYSINFO_BUFLEN - 1 characters.
void copyvalue(const char *text, char *buffer) {
  while (isblankchar(*text)) ++text;
  int len = 0;
  while (len < SYSINFO_BUFLEN - 1 && text[len] != '\0' && text[len] != '\n') {
    buffer[len] = text[len];
    ++len;
  }
  buffer[len] = '\0';
}

bool startswith(const char *line, const char *prefix) {
  return std::strncmp(line, prefix, std::strlen(prefix)) == 0;
}

// The number after the colon of a "key : value" line.
int colonnumber(const char *line) {
  const char *colon = std::strchr(line, ':');
  return colon != nullptr ? std::atoi(colon + 1) : 0;
}

// Reads a text file line by line; closes it when done.
class linereader {
 public:
  explicit linereader(const char *path) : file_(std::fopen(path, "r")) {}
  ~linereader() {
    std::free(line_);
    if (file_ != nullptr) std::fclose(file_);
  }
  linereader(const linereader &) = delete;
  linereader &operator=(const linereader &) = delete;
  bool isopen() const { return file_ != nullptr; }
  const char *next() {
    if (file_ == nullptr || getline(&line_, &cap_, file_) < 0) return nullptr;
    return line_;
  }

 private:
  FILE *file_;
  char *line_ = nullptr;
  size_t cap_ = 0;
};

}  // namespace

void cpuinfomodelname(const char *path, char *buffer) {
  buffer[0] = '\0';
  linereader in(path);
  while (const char *line = in.next()) {
    if (!startswith(line, "model name")) continue;
    const char *colon = std::strchr(line, ':');
    if (colon != nullptr) copyvalue(colon + 1, buffer);
    return;
  }
}

int cpuinfophysical(const char *path, int logical) {
  int cores = 0;
  int siblings = 0;
  bool havecores = false;
  bool havesiblings = false;
  linereader in(path);
  while (const char *line = in.next()) {
    if (!havecores && startswith(line, "cpu cores")) {
      cores = colonnumber(line);
      havecores = true;
    } else if (!havesiblings && startswith(line, "siblings")) {
      siblings = colonnumber(line);
      havesiblings = true;
    }
    if (havecores && havesiblings) break;
  }
  if (cores > 0 && siblings > 0 && siblings % cores == 0) return logical / (siblings / cores);
  return logical;
}

int cpuinfosockets(const char *path) {
  constexpr int maxsockets = 100;
  int seen[maxsockets];
  int count = 0;
  linereader in(path);
  while (const char *line = in.next()) {
    if (!startswith(line, "physical id")) continue;
    int id = colonnumber(line);
    bool known = false;
    for (int k = 0; k < count && !known; ++k) known = seen[k] == id;
    if (known) continue;
    seen[count++] = id;
    if (count == maxsockets) return maxsockets;
  }
  return count > 0 ? count : 1;
}

void osreleasedistro(const char *path, char *buffer) {
  buffer[0] = '\0';
  linereader in(path);
  while (const char *line = in.next()) {
    bool pretty = startswith(line, "PRETTY_NAME");
    if (!pretty && !startswith(line, "NAME")) continue;
    const char *equals = std::strchr(line, '=');
    if (equals != nullptr) {
      copyvalue(equals + 1, buffer);
    } else {
      buffer[0] = '\0';
    }
    if (pretty) return;
  }
}

void copyhostname(const char *name, char *buffer) {
  int len = 0;
  while (len < SYSINFO_BUFLEN - 1 && name[len] != '\0') {
    buffer[len] = isblankchar(name[len]) ? '_' : name[len];
    ++len;
  }
  buffer[len] = '\0';
}

void cpucorecounts(int *logicalP, int *physicalP) {
  long online = sysconf(_SC_NPROCESSORS_ONLN);
  int logical = online > 0 ? static_cast<int>(online) : 1;
  *logicalP = logical;
  *physicalP = cpuinfophysical(CPUINFO_PATH, logical);
}

void usernamecore(wchar_t *buffer) {
  buffer[0] = L'\0';
  locale_t userlocale = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
  if (userlocale == static_cast<locale_t>(0) && errno == ENOENT) std::printf("%s", userlocalemsg);
  locale_t previous = userlocale != static_cast<locale_t>(0) ? uselocale(userlocale)
                                                             : uselocale(static_cast<locale_t>(0));

  passwd entry;
  passwd *found = nullptr;
  size_t size = 1024;
  char *scratch = nullptr;
  for (;;) {
    char *grown = static_cast<char *>(std::realloc(scratch, size));
    if (grown == nullptr) break;
    scratch = grown;
    int rc = getpwuid_r(getuid(), &entry, scratch, size, &found);
    if (rc != ERANGE) break;
    found = nullptr;
    size *= 2;
  }
  if (found != nullptr && found->pw_name != nullptr) {
    size_t n = std::mbstowcs(buffer, found->pw_name, SYSINFO_BUFLEN);
    if (n == static_cast<size_t>(-1) || n >= static_cast<size_t>(SYSINFO_BUFLEN)) n = 0;
    buffer[n] = L'\0';
  }
  std::free(scratch);

  locale_t clocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
  if (clocale == static_cast<locale_t>(0) && errno == ENOENT) std::printf("%s", userlocalemsg);
  if (clocale != static_cast<locale_t>(0)) uselocale(clocale);
  for (wchar_t *p = buffer; *p != L'\0'; ++p) {
    wchar_t c = *p;
    if (c == L' ') {
      *p = L'_';
    } else if (c >= 128) {
      *p = static_cast<wchar_t>(L'a' + (c & 15));
    } else if (c >= L'A' && c <= L'Z') {
      *p = static_cast<wchar_t>(c - L'A' + L'a');
    }
  }
  uselocale(previous);
  if (clocale != static_cast<locale_t>(0)) freelocale(clocale);
  if (userlocale != static_cast<locale_t>(0)) freelocale(userlocale);
}

void cpufeatures(char *buffer) {
  cpuidinfo c = readcpuid();
  buffer[0] = '\0';
  auto add = [buffer](const char *name) {
    if (buffer[0] != '\0') std::strcat(buffer, "|");
    std::strcat(buffer, name);
  };
  if (hassse2(c)) add("SSE2");
  if (hasavx(c)) add("AVX");
  if (hasavx2(c)) add("AVX2");
  if (hasavx512f(c)) add("AVX512");
}

int simdlevel() {
  cpuidinfo c = readcpuid();
  if (!hasavx(c)) return 0;
  if (hasavx2(c) && hasavx512dq(c)) return 512;
  if (hasavx2(c)) return 2;
  return 1;
}

int cpusupported() { return 1; }

int blasworkaround() {
  blasstate &state = blas();
  std::lock_guard<std::mutex> lock(state.mutex);
  if (state.refcount > 0) {
    ++state.refcount;
    return 1;
  }
  if (std::getenv(BLAS_SKIP_VAR) != nullptr) return 0;
  if (!state.decided) {
    state.decided = true;
    cpuidinfo c = readcpuid();
    if (hasavx(c) && hasavx2(c) && isamd(c) && std::getenv(BLAS_CPU_VAR) == nullptr) {
      setenv(BLAS_CPU_VAR, hasavx512dq(c) ? "6" : "5", 0);
      state.applies = true;
    }
  }
  if (!state.applies) return 0;
  ++state.refcount;
  return 1;
}

void blasworkaroundend() {
  blasstate &state = blas();
  std::lock_guard<std::mutex> lock(state.mutex);
  // The variable stays set: other threads may be running (see blasstate).
  if (state.refcount > 0) --state.refcount;
}

int fmtnumber(char *buffer, double x) {
  constexpr size_t size = 32;
  if (std::fabs(x) < 2e9 && x == static_cast<double>(static_cast<long long>(x))) {
    return std::snprintf(buffer, size, "%d", static_cast<int>(x));
  }
  int n = std::snprintf(buffer, size, "%.15g", x);
  if (std::strtod(buffer, nullptr) != x) n = std::snprintf(buffer, size, "%.16e", x);
  return n;
}

int gpunotbuilt(ZLVenv *env, const char *text) {
  if (env != nullptr && text != nullptr) logmsg(env, "Not a GPU build - %s\n", text);
  return 0;
}

int gpucheckstub(ZLVenv *, const char *) { return 0; }

void gpustubnoop() {}

void *gpustubpass(void *, void *, void *third) { return third; }

void gpustubreset(ZLVenv *env) {
  env->sys.gpuname[0] = '\0';
  env->sys.gpucomputemajor = 0;
  env->sys.gpucomputeminor = 0;
  env->sys.gpudriver = 0;
}

}  // namespace zelvon

extern "C" {

ZLV_EXPORT void ZLVversion(int *majorP, int *minorP, int *technicalP) {
  if (majorP != nullptr) *majorP = ZLV_VERSION_MAJOR;
  if (minorP != nullptr) *minorP = ZLV_VERSION_MINOR;
  if (technicalP != nullptr) *technicalP = ZLV_VERSION_TECHNICAL;
}

ZLV_EXPORT const char *ZLVgitrevision(void) { return zelvon::GIT_REVISION; }

ZLV_EXPORT int ZLVgetBuildDate(void) { return zelvon::BUILD_DATE; }

ZLV_EXPORT const char *ZLVplatform(void) { return "linux64"; }

ZLV_EXPORT const char *ZLVplatformext(void) { return ""; }

// The machine queries below write into the caller's buffer; without a buffer there is nowhere
// to write, and nothing happens (ZLVgetusername then reports length 0).
ZLV_EXPORT void ZLVgetcpu(char *buffer) {
  if (buffer != nullptr) zelvon::cpuinfomodelname(zelvon::CPUINFO_PATH, buffer);
}

ZLV_EXPORT int ZLVgetcores(void) {
  int logical = 0;
  int physical = 0;
  zelvon::cpucorecounts(&logical, &physical);
  return physical > 0 ? physical : 1;
}

ZLV_EXPORT int ZLVgetsockets(void) { return zelvon::cpuinfosockets(zelvon::CPUINFO_PATH); }

ZLV_EXPORT void ZLVgetdistro(char *buffer) {
  if (buffer == nullptr) return;
  zelvon::osreleasedistro(zelvon::OSRELEASE_PATH, buffer);
}

ZLV_EXPORT void ZLVgethostname(char *buffer) {
  if (buffer == nullptr) return;
  buffer[0] = '\0';
  utsname names;
  if (uname(&names) != 0) return;
  zelvon::copyhostname(names.nodename, buffer);
}

ZLV_EXPORT int ZLVgetusername(char *buffer) {
  if (buffer == nullptr) return 0;
  wchar_t wide[zelvon::SYSINFO_BUFLEN];
  zelvon::usernamecore(wide);
  int len = 0;
  while (len < zelvon::SYSINFO_BUFLEN - 1 && wide[len] != L'\0') {
    buffer[len] = static_cast<char>(wide[len]);
    ++len;
  }
  buffer[len] = '\0';
  return len;
}

ZLV_EXPORT int ZLVisgpubuild(void) { return 0; }

ZLV_EXPORT int ZLVisgpusupported(ZLVenv *) { return 0; }

ZLV_EXPORT const char *ZLVgetgpuext(void) { return ""; }

// Runs when the library is unloaded. The dense kernels (OpenBLAS) release their global resources
// themselves, so nothing is left to release here.
ZLV_EXPORT void _zelvon_finishup(void) {}

}  // extern "C"
