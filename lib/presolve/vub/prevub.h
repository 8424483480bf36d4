// Reductions of the main presolve on variable-bound structure: two-entry rows that tie a column
// to a binary. VUB merging combines the implications of one binary and folds them into the
// larger rows they all make tight; VUB lifting merges variable-bound rows on one column whose
// binaries form a clique; smart disaggregation takes a column out of aggregated indicator rows
// whose indicators form a clique and links it to their sum in one new row.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Pending substitutions x_v = mult[v] x_(map[v]) + cnst[v] collected by VUB merging and applied
// at its end. The arrays are allocated on first use for ncols columns; map holds -1 for a column
// without a substitution.
struct prevubsubst {
  int32_t ncols = 0;
  int32_t count = 0;
  int32_t *list = nullptr;
  int32_t *map = nullptr;
  double *mult = nullptr;
  double *cnst = nullptr;
};

// Records x_v = mult x_e + cnst unless v already has a substitution (the first one wins).
// 0 or 10001.
int prevubsubstrec(ZLVenv *env, int32_t ncols, prevubsubst *s, double mult, double cnst, int32_t v,
                   int32_t e);
void prevubsubstfree(ZLVenv *env, prevubsubst *s);

// VUB merging over the columns near the changed rows, while the stopwatch has budget left.
// 0, 10001, 3 (infeasible, from the elimination of the substituted columns) or the error of a
// fixing, the node pool or the limit checks.
int premergevubs(ZLVenv *env, prewmodel *w, stopwatch *watch);

// Marks the clique rows: +1 when the row's binaries form a clique on its '<' side, -1 when they
// form one on the '>' side of an equality, 0 otherwise (marks zeroed by the caller, one per row).
// *count receives the number of clique rows.
void prevubcliquerows(prewmodel *w, int32_t *marks, int32_t *count, workctr *work);

// Variable-upper-bound lifting: weaker duplicate variable-bound rows are deleted, opposite pairs
// become a bound, and variable-bound rows on one column whose binaries lie in one clique are
// merged into one row. 0, 10001, or the error of an entry insertion or of the limit checks.
int prevublift(prewmodel *w, ZLVenv *env, workctr *work);

// Smart disaggregation with K = ZELV_PAR_PRESMARTDISAGG. 0, 10001, or the error of a row or
// entry insertion.
int presmartdisagg(ZLVenv *env, prewmodel *w, stopwatch *watch);

}  // namespace zelvon
