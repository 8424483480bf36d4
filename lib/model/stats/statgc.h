// Kind helpers of general constraints used by the statistics and the file readers.
#pragma once

namespace zelvon {

// 19 for "TANH", 20 for "SIGNPOW", -1 for any other name.
int statgcextrakind(const char *name);
// 1 when the kind is a function constraint (kind greater than 8), else 0.
int statgcfunc(int kind);

}  // namespace zelvon
