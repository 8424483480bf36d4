// Placeholder so the skeleton links; the system-information unit replaces it.
#include "runtime/runtime.h"

extern "C" ZLV_EXPORT void ZLVversion(int *majorP, int *minorP, int *technicalP) {
  if (majorP) *majorP = ZLV_VERSION_MAJOR;
  if (minorP) *minorP = ZLV_VERSION_MINOR;
  if (technicalP) *technicalP = ZLV_VERSION_TECHNICAL;
}

extern "C" ZLV_EXPORT void _zelvon_finishup(void) {}
