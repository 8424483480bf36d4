// Canonical forms of index lists for the interface (ZLVclean2, ZLVclean3 and their NaN-checking
// forms), de-duplication of key pairs, and small predicates and names of general-constraint
// kinds. The pair and triple cleaning itself lives in cleanpairs.h; the kind of a function name
// ("TANH", "SIGNPOW") is statgcextrakind in statgc.h.
#pragma once

#include <cstdint>

namespace zelvon {

// Sorts the pairs (key, second) with the payload moving along, keeps the first entry of each
// distinct pair (keys and seconds compacted, the payload not), and when payload and map are
// given sets map[payload[j]] = 1 + the new position of entry j's pair. Returns the new count.
int32_t statdeduppairs(int32_t n, int32_t *keys, int32_t *seconds, int64_t *payload,
                       int32_t *map);

// 1 for the function kinds (above 8: POLY on, TANH 19, SIGNPOW 20), else 0.
int statgcfunc2(int kind);
// 1 for the NL kind (6), else 0.
int statgcisnl2(int kind);
// The name of a general-constraint kind; NULL above 20.
const char *statfuncname(int kind);

}  // namespace zelvon
