// Rows of the model a restart rebuilds: the strengthenings a restart applies to the copy of the
// search's model before it is presolved again. Every change keeps each solution the search still
// looks for (those within the current global bounds): rows whose slack cannot be positive
// become equalities, an objective cutoff row may be added, and rows in which one binary's
// switch uses up all slack of several other columns are split into one row per other column.
#pragma once

#include <cstdint>
#include <vector>

#include "model/store/mdlrec.h"

namespace zelvon {

struct mipsearch;

// Rows in "activity <= rhs" form.
struct rebuildrows {
  std::vector<int64_t> beg{0};
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<double> rhs;
  std::vector<char> sense;  // empty: every row "<="
  int32_t count() const { return static_cast<int32_t>(rhs.size()); }
};

// The split of one "activity <= rhs" row over the bounds lb/ub (column types vtype): with m the
// row's slack at its minimum activity, the binaries whose coefficient is at least m and the
// other unfixed columns whose ranges together fit into m, a row with at least one such binary
// and two other columns is replaced by one row per other column (its scaled distance from the
// minimum-activity position plus the binaries' switches at most 1). Mode 0 only counts, mode 1
// splits rows with at most four other columns, mode 2 every one. Returns the number of rows the
// row is replaced by (0: kept); they are appended to out (not in mode 0).
int32_t mipdisaggrow(int32_t len, const int32_t *ind, const double *val, double rhs, const double *lb,
                     const double *ub, const char *vtype, double feastol, int mode, rebuildrows *out);

// The splits over the rows of the search's model in its copy (rows in the model's order, then
// rows added after them), under the search's current global bounds: the new rows are added and
// the split ones deleted; *split rows were (or, in mode 0, would be) split into *added rows.
// 0 or an error code.
int mipdisaggimpl(mipsearch *s, ZLVmodel *copy, int mode, int32_t *split, int32_t *added);

// Rows of the search's model that the copy (rows in the model's order first) takes as lazy
// constraints (Lazy 3) by ZELV_PAR_INACTIVETOLAZY: 2 every inequality row, 0 none; otherwise,
// when the inequality rows number at least twice the columns and at least ten times the columns
// or 50000, the inequality rows whose least root slack (mipsearch rowminslack) lies strictly
// between 1e-6 and 1e30, in row order, until as many inequality rows as there are columns stay
// in the model. *marked (may be NULL) counts the rows made lazy; the copy is updated when there
// are any. 0 or an error code.
int mipinactivetolazy(mipsearch *s, ZLVmodel *copy, int32_t *marked);

// The rebuild of a restart: every inequality row of the search's model whose slack cannot be
// positive under the current global bounds becomes an equality; with ZELV_PAR_OBJCUT on and an
// incumbent below 1e7 an objective cutoff row keeps the points at most as good as the incumbent;
// without symmetry generators the single rows are strengthened (miponerowlp) by
// ZELV_PAR_ONEROWLP (1: every restart; -1: once more than 10 x max(10, rows) x threads nodes
// were explored since the last time); rows are split by ZELV_PAR_DISAGGMULTIMPL (-1: on a root restart when a counting pass finds
// rows, every row when the rows stay within 5 times plus 10000, else those with at most four
// other columns; 1: every row). The copy is updated. 0 or an error code.
int miprebuildrestart(mipsearch *s, ZLVmodel *copy);

}  // namespace zelvon
