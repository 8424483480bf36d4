// The mark that the cancellation sets on a binary column whose coefficients it changed, so that
// the conflict pairs recorded for the column are dropped at their next merge.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;

// Marks binary column j as changed by a line combination. 0 or 10001.
int precancelmarkbin(ZLVenv *env, prewmodel *w, int32_t j);

}  // namespace zelvon
