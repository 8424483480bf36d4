// Parallel quadratic constraints for the parallel pass: keys and comparisons of whole
// constraints and of their quadratic parts, the pair reduction of parallel constraints and the
// factoring of a shared quadratic form out of a group.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;

// Sorts the terms of every constraint with a quadratic part (quadratic terms by (first, second)
// column, linear terms by column) and marks the ones without as not taking part (quadratic end
// 0); preparqcrestore gives every constraint whose quadratic end is not positive its start back
// (also the ones the pass deleted). Work: the terms sorted. *terms receives the number of
// quadratic terms.
void preparqcprepare(prewmodel *w, int64_t *terms);
void preparqcrestore(prewmodel *w);
bool preparqclive(const prewmodel *w, int32_t k);

// Whole constraints: pattern key, value key (scale: the smallest magnitude over both parts with
// the sign of the last quadratic coefficient) and the exact comparison.
double preparqchash(const prewmodel *w, int32_t k);
double preparqckey(prewmodel *w, int32_t k, double *scale);
int preparqcorder(prewmodel *w, int32_t p, int32_t q, double sp, double sq);
// Quadratic parts alone.
double preparqqhash(const prewmodel *w, int32_t k);
double preparqqkey(prewmodel *w, int32_t k, double *scale);
int preparqqorder(prewmodel *w, int32_t p, int32_t q, double sp, double sq);

// Constraints a = sa n and b = sb n: one deleted, the pair made an equality, or 3 (infeasible;
// nothing stored).
int preparqcs(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb);
// The groups of constraints with parallel quadratic parts (group ends over the candidate list,
// scales per constraint): the shared form is moved into one new column per group, defined by
// one new constraint, or substituted through an equality of the group with few linear terms.
// *changed receives the number of constraints rewritten. 0 or 10001.
int preparqqmerge(ZLVenv *env, prewmodel *w, const int32_t *ends, const int32_t *cand,
                  const double *scale, int32_t ngroups, int32_t *changed);

}  // namespace zelvon
