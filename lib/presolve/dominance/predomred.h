// Dual and redundancy reductions of the dominance family on the linked working model:
// dominated columns, clique-row and proportional-row subsumption, dual fixing of columns in one
// equality row, aggregation through switch rows, and subsumption and strengthening of set-cover
// rows.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Fixes columns that another column dominates (a dual reduction: one optimal solution stays).
// 0 or an error code.
int predominated(prewmodel *w, ZLVenv *env, stopwatch *watch);

// A column-wise copy of some columns: column j holds entries beg[j] .. beg[j] + cnt[j] - 1 of
// ind (rows) and val; cnt is 0 for columns outside the copy.
struct predomcopy {
  const int32_t *beg;
  const int32_t *cnt;
  const int32_t *ind;
  const double *val;
};
// Whether column j moved in direction s (+1 up, -1 down) dominates column k moved in direction
// t: at least as cheap and as light on every '<' row, equal on every '=' row. sig holds three
// row-signature words per column (equality rows, '<' rows with positive coefficient, '<' rows
// with non-positive coefficient); scratch is one double per row, read only where written.
bool predomtest(const prewmodel *w, const predomcopy *copy, const uint32_t *sig, int s, int t,
                int32_t j, int32_t k, double *scratch);

// Deletes clique rows that other rows make redundant. 0 or an error code.
int precliqsub(prewmodel *w, ZLVenv *env, stopwatch *watch);
// Deletes one of two rows proportional on the shorter one's support when one implies the other.
// 0 or an error code.
int presubsume(prewmodel *w, ZLVenv *env, stopwatch *watch);

// Fixes non-continuous columns of a single equality row that continuous columns can balance.
// 0 or an error code.
int predualslack(prewmodel *w, ZLVenv *env);
// Replaces columns of switch rows by x = alpha y + beta with the switch column y. 0 or an error
// code.
int preaggrstep(prewmodel *w, ZLVenv *env);

// Subsumption and strengthening of set-cover rows read as clauses. 0, 3 (infeasible, with the
// witness column and rows recorded) or an error code.
int precovers(prewmodel *w, ZLVenv *env, stopwatch *watch);

}  // namespace zelvon
