// Index-list cleaning for the interface and general-constraint kind helpers.
#include "model/stats/statlists.h"

#include <cmath>

#include "model/store/cleanpairs.h"
#include "model/store/mdlnames.h"
#include "model/stats/statgc.h"
#include "runtime/sort.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

bool hasnan(int n, const double *val) {
  for (int k = 0; k < n; ++k) {
    if (std::isnan(val[k])) return true;
  }
  return false;
}

// A list the cleaners can work on: a count, and arrays for a positive count. The arrays are not
// read for a count of 0 or less, so callers may pass NULL for an empty list.
bool listgiven(const int *lenP, const void *a, const void *b, const void *c) {
  if (lenP == nullptr) return false;
  return *lenP <= 0 || (a != nullptr && b != nullptr && c != nullptr);
}

}  // namespace

int32_t statdeduppairs(int32_t n, int32_t *keys, int32_t *seconds, int64_t *payload,
                       int32_t *map) {
  if (n <= 0) return 0;
  if (payload != nullptr) {
    sortintascil(n, keys, seconds, payload);
  } else {
    sortintasci(n, keys, seconds);
  }
  for (int32_t i = 0; i < n;) {
    int32_t e = i + 1;
    while (e < n && keys[e] == keys[i]) ++e;
    if (payload != nullptr) {
      sortintascl(e - i, seconds + i, payload + i);
    } else {
      sortintasc(e - i, seconds + i);
    }
    i = e;
  }
  int32_t kept = 0;
  for (int32_t j = 0; j < n; ++j) {
    if (kept == 0 || keys[j] != keys[kept - 1] || seconds[j] != seconds[kept - 1]) {
      keys[kept] = keys[j];
      seconds[kept] = seconds[j];
      ++kept;
    }
    if (payload != nullptr && map != nullptr) map[payload[j]] = kept;
  }
  return kept;
}

int statgcfunc2(int kind) { return statgcfunc(kind); }

int statgcisnl2(int kind) { return kind == 6 ? 1 : 0; }

const char *statfuncname(int kind) {
  if (kind >= 0 && kind <= 18) return genconsnames[kind];
  if (kind == 19) return "TANH";
  if (kind == 20) return "SIGNPOW";
  return nullptr;
}

}  // namespace zelvon

using namespace zelvon;

extern "C" {

// Without a count or arrays there is nothing to clean: 0 entries removed, nothing changed.
ZLV_EXPORT int ZLVclean2(int *lenP, int *ind, double *val) {
  if (!listgiven(lenP, ind, val, val)) return 0;
  return statcleanpairs(lenP, ind, val, nullptr, 0, 0.0);
}

ZLV_EXPORT int ZLVclean2checknan(int *lenP, int *ind, double *val) {
  if (!listgiven(lenP, ind, val, val)) return ZLV_ERROR_NULL_ARGUMENT;
  if (hasnan(*lenP, val)) return ZLV_ERROR_INVALID_ARGUMENT;
  ZLVclean2(lenP, ind, val);
  return 0;
}

ZLV_EXPORT void ZLVclean3(int *lenP, int *ind0, int *ind1, double *val) {
  if (!listgiven(lenP, ind0, ind1, val)) return;
  // (i, j) and (j, i) meet as one entry of the symmetric form.
  for (int k = 0; k < *lenP; ++k) {
    if (ind0[k] > ind1[k]) {
      const int t = ind0[k];
      ind0[k] = ind1[k];
      ind1[k] = t;
    }
  }
  statcleantriples(lenP, ind0, ind1, val, nullptr, 0.0);
}

ZLV_EXPORT int ZLVclean3checknan(int *lenP, int *ind0, int *ind1, double *val) {
  if (!listgiven(lenP, ind0, ind1, val)) return ZLV_ERROR_NULL_ARGUMENT;
  if (hasnan(*lenP, val)) return ZLV_ERROR_INVALID_ARGUMENT;
  ZLVclean3(lenP, ind0, ind1, val);
  return 0;
}

}  // extern "C"
