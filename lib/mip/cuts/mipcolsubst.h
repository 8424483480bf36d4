// Column substitutions of a search: relations x_j = a x_k + b between two columns that hold at
// every point the search still has to consider, found at the root and during the search (two-term
// equalities between product rows, probing). The search keeps at most one partner per column;
// a restart's presolve can substitute the recorded columns out.
#pragma once

#include <cstdint>

#include "zelvon_c.h"

namespace zelvon {

struct mipsearch;

// Records x_j = a x_k + b in the search's partner map (created on first use with every partner
// -1). When j already has a partner other than k, a binary j whose binary partner-less k can take
// the relation the other way round gives k the partner j instead; otherwise, or when the slot
// that would take the relation is filled, nothing is recorded. A relation that would close a
// cycle of partners is not recorded either. *recorded is 1 when the relation was recorded; the
// search's count of removable substitutions rises when neither column is the column of an SOS set
// the substitution would break. 0 or 10001.
int mipaddcolsubst(mipsearch *s, int32_t k, int32_t j, int *recorded, double a, double b);

// Partner of column j (-1 none) with its scale and offset (may be NULL).
int32_t mipcolsubstof(const mipsearch *s, int32_t j, double *a, double *b);

// Frees the partner map.
void mipcolsubstfree(ZLVenv *env, mipsearch *s);

}  // namespace zelvon
