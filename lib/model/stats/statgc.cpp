// Kind helpers of general constraints.
#include "model/stats/statgc.h"

#include <cstring>

namespace zelvon {

int statgcextrakind(const char *name) {
  if (name == nullptr) return -1;
  if (std::strcmp(name, "TANH") == 0) return 19;
  if (std::strcmp(name, "SIGNPOW") == 0) return 20;
  return -1;
}

int statgcfunc(int kind) { return kind > 8 ? 1 : 0; }

}  // namespace zelvon
