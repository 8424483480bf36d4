// Implications of one valid row: what a binary of the row at one value forces on the row's
// other columns, through the least activity of the rest of the row.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct nodepending;
struct workctr;

// For the valid row sum val[t] x_ind[t] (sense '<', '>' or '=') rhs whose binary entries stand
// last, from position nonbin on (an index ~c there is the complemented literal 1 - x_c): for
// each binary that is free in lb/ub and each of the first nonbin entries, the bound the row
// gives that column when the binary takes the value that raises the row's activity, with every
// other term at its least activity over lb/ub (a term with an infinite least activity leaves
// room only for its own column). A bound on an integral column is rounded inwards. Each bound
// goes to the search's implications through mipaddimplicbuf (the strength test, buffered in
// *pendP in the parallel phase); a bound outside the column's range is left to propagation.
// Rows whose binaries times non-binaries exceed 2000 pairs give nothing. 0 or 10001.
int miprowimplics(ZLVenv *env, nodepending **pendP, mipsearch *search, const double *lb,
                  const double *ub, const char *types, double rhs, int32_t len, int32_t nonbin,
                  const int32_t *ind, const double *val, char sense, workctr *work);

}  // namespace zelvon
