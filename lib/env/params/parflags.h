// Parameter row types and per-parameter flag bits. The static rows (parrows.inc) start each
// environment's flags word from these bits; the setters, the log writer, the file reader and
// writer and the remote push test them.
//
// Letters used for the flags of a row:
//   N  PF_NEVERLOG    H  PF_HIDDENVAL   L  PF_LOCKED      R  PF_READONLY
//   S  PF_STAYLOCAL   C  PF_LIMITCOPY   D  PF_LOCALDISK   M  PF_MASTERONLY
//   K3 PF_RK_COMPUTESERVER, K4 PF_RK_CLOUD, K5 PF_RK_CSMANAGER (remote kind in the low bits)
#pragma once

#include <cstdint>

namespace zelvon {

// Row types.
inline constexpr int32_t PT_INT = 1;
inline constexpr int32_t PT_DBL = 2;
inline constexpr int32_t PT_STR = 3;
inline constexpr int32_t PT_MARK = -1;  // "EndPublic" and "End" marker rows

// Remote kind of a string parameter: setting it to a non-empty value makes the environment a
// client of that kind of service.
inline constexpr int32_t PF_REMOTEKIND_MASK = 0x0F;
inline constexpr int32_t PF_RK_COMPUTESERVER = 3;
inline constexpr int32_t PF_RK_CLOUD = 4;
inline constexpr int32_t PF_RK_CSMANAGER = 5;

// No "Set parameter" line; not written to parameter files.
inline constexpr int32_t PF_NEVERLOG = 0x10;
// The log line names the parameter only; not written to parameter files.
inline constexpr int32_t PF_HIDDENVAL = 0x20;
// Cannot be changed once the environment has started.
inline constexpr int32_t PF_LOCKED = 0x40;
// Read-only: setters, reset and the file reader refuse it.
inline constexpr int32_t PF_READONLY = 0x80;
// Fixed on this environment at run time (parfix, a set of Record, sub-environments).
inline constexpr int32_t PF_FIXED = 0x100;
// Never sent to a remote server.
inline constexpr int32_t PF_STAYLOCAL = 0x200;
// Changed explicitly on this environment.
inline constexpr int32_t PF_CHANGED = 0x400;
// Limit copied into sub-models; also the parameters that a callback may set.
inline constexpr int32_t PF_LIMITCOPY = 0x800;
// Refers to the local disk: fixed at its default when ZELV_PAR_NOLOCALDISK is 1.
inline constexpr int32_t PF_LOCALDISK = 0x2000;
// Has an effect only when set in the master environment.
inline constexpr int32_t PF_MASTERONLY = 0x4000;
// Changed quietly (set together with PF_CHANGED; not carried into copies).
inline constexpr int32_t PF_QUIETSET = 0x8000;

}  // namespace zelvon
