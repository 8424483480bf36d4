// Clique-row merging: the two-literal set-packing rows of the working model whose pairs close
// triangles are merged into larger cliques by the clique cover of conflict pairs. The row that
// seeded a clique states the whole clique (a less-or-equal row is extended; an equality row
// fixes every other clique literal to false) and the two-literal less-or-equal rows absorbed
// into a clique, or repeated, are deleted.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Literals of row i when it is a clique row (at most one of its literals can be true): binary
// columns with coefficients +1 (literal j, x_j = 1) or -1 (literal ncols + j, x_j = 0), the
// minimum activity at most one unit below the right-hand side; fixed binaries are skipped.
// *count is 0 when the row is no clique row or has more than limit literals; lits (limit
// entries, or null) receives them.
void prerowclique(prewmodel *w, int32_t i, int32_t limit, int32_t *count, int32_t *lits,
                  double tol);

// Merges the clique rows among the rows to revisit. 0; 3 when an equality clique row forces a
// literal that is fixed the other way (the column in w->infcol); 10001; or the error of a
// fixing or of the limit checks.
int precliquerows(prewmodel *w, ZLVenv *env, stopwatch *watch);

}  // namespace zelvon
