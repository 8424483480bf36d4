// The parallel rows and columns pass on the linked lists: keys, comparisons and the two pair
// reductions.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;

// Temporary senses of the parallel-rows pass on the lists: an equality ('T') or a
// less-or-equal row ('P') whose singleton column is hidden (its entry's column index stored as
// -2 - j and not counted in the row's length), so that rows differing only in such a column
// are found parallel. Gone again when the pass returns.
constexpr char PRE_SENSEHIDEQ = 'T';
constexpr char PRE_SENSEHIDLE = 'P';

// Hides the singleton columns of candidate row i for the parallel-rows pass: true when the row
// stays a candidate (with its singletons hidden, or having none), false when its singleton
// columns keep it out (a flagged one; two of them unless several may hide, and then any integer
// one among them; one in an inequality while dual reductions are off).
bool preparhide(prewmodel *w, ZLVenv *env, int32_t i, bool several = false);
// Gives row i its hidden entries back and its own sense.
void preparunhide(prewmodel *w, int32_t i);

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
// nranged. A row with a hidden singleton column y reads sa n + h y (= or <=) rhs: against an
// equality the column is fixed or bounded and one row leaves; two such equalities tie their
// columns (one substituted by the other); two such inequalities with the same data merge their
// columns.
int preparrows(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb);
// Opposite inequalities a = sa n and b = sb n with room between them: the one bounding n from
// above becomes an equality whose lower side is listed for a range column (kind-14 record), the
// other row leaves.
int preparrowsplit(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb);
// The groups of rows left by the pair reductions that are parallel once their hidden singleton
// columns are ignored (group ends over the candidate list, scales per row): each group's rows
// and singleton columns are replaced by one row in the common columns and one new column per
// piece of the summed cheapest cost of the singletons, a convex piecewise-linear function of the
// common expression; each removed row leaves a record that fills its singletons again. 0, 3
// (infeasible) or an error code.
int preparpwlrows(ZLVenv *env, prewmodel *w, int32_t ngroups, const int32_t *ends,
                  const int32_t *cand, const double *scale);
// The groups of parallel columns left by the pair reductions (group ends over the candidate
// list, scales per column): a group of three or more columns whose entries outweigh the fill
// limit gives them to one new column z = sum (s_i / X) x_i, X the unit of the group, linked to
// the members by one new equality row; the members keep their bounds, types and costs. 0 or an
// error code.
int preparaggcols(ZLVenv *env, prewmodel *w, int32_t ngroups, const int32_t *ends,
                  const int32_t *cand, const double *scale);
// Columns a = sa v and b = sb v: one fixed by dominance, merged into the other, or 5 (unbounded;
// the pair in infcol and infcol2). mode 3 also merges two integer columns of integral ratio.
int preparcols(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, int mode, double sa, double sb);

}  // namespace zelvon
