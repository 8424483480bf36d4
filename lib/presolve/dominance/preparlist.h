// The parallel rows and columns pass on the linked lists: keys, comparisons and the two pair
// reductions.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

struct prewmodel;

// Pattern key: the sum of 1/(index + 1) over the live entries (0 for a removed object).
double preparrowhash(const prewmodel *w, int32_t i);
double preparcolhash(const prewmodel *w, int32_t j);
// Scale-invariant value key; *scale is the smallest (rows) or largest (columns) magnitude with
// the sign of the entry of smallest index.
double preparrowkey(prewmodel *w, int32_t i, double *scale);
double preparcolkey(prewmodel *w, int32_t j, double *scale);
// -1, 0 (proportional) or 1: first by live count, then by the scaled entries.
int preparroworder(prewmodel *w, int32_t p, int32_t q, double sp, double sq);
int preparcolorder(prewmodel *w, int32_t p, int32_t q, double sp, double sq);
// Rows a = sa n and b = sb n: one removed, the pair merged into an equality, or 3 (infeasible;
// the rows in infrow and infrow2). Opposite inequalities with room between them are counted in
// nranged.
int preparrows(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb);
// Opposite inequalities a = sa n and b = sb n with room between them: the one bounding n from
// above becomes an equality whose lower side is listed for a range column (kind-14 record), the
// other row leaves.
int preparrowsplit(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb);
// Columns a = sa v and b = sb v: one fixed by dominance, merged into the other, or 5 (unbounded;
// the pair in infcol and infcol2). mode 3 also merges two integer columns of integral ratio.
int preparcols(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, int mode, double sa, double sb);

}  // namespace zelvon
