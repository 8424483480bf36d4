// The environment lifecycle: creation, start (with snapshot and restore on failure), copies that
// share their master, reference-counted release and destruction, and the check of the caller's
// interface version.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct parset;

// Client names of the API types, written into log-file banners and version warnings.
inline constexpr int ENV_APINAMELEN = 32;

// Major and minor number of the caller's header: 14 or -1, and 0 or -1. On a mismatch writes
// the incompatibility line to standard error and returns 10003.
int envversioncheck(int major, int minor);

// Interface version code of major.minor.technical.
int32_t envversioncode(int major, int minor, int technical);

// Creates an empty master environment with the parameter defaults; the record itself is
// allocated through the given memory callbacks. The set template (may be NULL) keeps lowered
// parameter limits. On failure *envP is NULL.
int envcreate(ZLVenv **envP, int apitype, int32_t versioncode, parset *settemplate,
              usermallocfn malloccb, usercallocfn calloccb, userreallocfn realloccb,
              userfreefn freecb, usercreatethreadfn threadcreatecb, userjointhreadfn threadjoincb,
              void *userdata);

// Starts an environment. A failure leaves the record exactly as it was before the call.
int envstart(ZLVenv *env, ZLVenv *parent, int readenvfile, int quiet);

// A copy sharing the master's parameter set, error buffer and memory accounting; with
// withstrings it also duplicates the string values and reopens the log file.
int envcopy(ZLVenv *env, ZLVenv **copyP, int withstrings);

// Drops one reference; destroys what is no longer referenced. Sets *envP to NULL.
void envrelease(ZLVenv **envP);

// Frees one record and what it owns. Sets *envP to NULL.
void envdestroy(ZLVenv **envP);

// Writes the client name of an API type (empty for an unknown type); buffer of ENV_APINAMELEN.
void envapiname(int apitype, char *buffer);

// Limits Threads to n when 0 < n < the logical core count.
int envlimitthreads(ZLVenv *env, int n, int quiet);

}  // namespace zelvon
