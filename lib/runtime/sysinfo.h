// What the library reports about itself and the machine: version and build identification,
// processor name, features and core counts, host, user and distribution names, the dense-kernel
// processor setting and the accelerator queries of a build without accelerator support.
#pragma once

#include <cwchar>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

inline constexpr int SYSINFO_BUFLEN = 512;

inline constexpr const char *CPUINFO_PATH = "/proc/cpuinfo";
inline constexpr const char *OSRELEASE_PATH = "/etc/os-release";

// Readers of the system files behind the machine queries; the path is an argument so that
// other files of the same format can be read.
void cpuinfomodelname(const char *path, char *buffer);
int cpuinfophysical(const char *path, int logical);
int cpuinfosockets(const char *path);
void osreleasedistro(const char *path, char *buffer);
// Copies a host name (at most 511 characters), blanks replaced by '_'.
void copyhostname(const char *name, char *buffer);

// Online processors and physical cores (physical = logical when the topology is unclear).
void cpucorecounts(int *logicalP, int *physicalP);
// Login name of the real user, normalised; buffer of SYSINFO_BUFLEN wide characters.
void usernamecore(wchar_t *buffer);
// "SSE2|AVX|AVX2|AVX512" restricted to the extensions present.
void cpufeatures(char *buffer);
// 0 without AVX, 1 with AVX, 2 with AVX2, 512 with AVX2 and AVX-512DQ.
int simdlevel();
int cpusupported();

// Processor-specific setting of the dense kernels; reference counted per master environment.
int blasworkaround();
void blasworkaroundend();

// Shortest text that reads back to x exactly; returns the characters written.
int fmtnumber(char *buffer, double x);

// Accelerator hooks of a build without accelerator support.
int gpunotbuilt(ZLVenv *env, const char *text);
int gpucheckstub(ZLVenv *env, const char *text);
void gpustubnoop();
void *gpustubpass(void *first, void *second, void *third);
void gpustubreset(ZLVenv *env);

}  // namespace zelvon
