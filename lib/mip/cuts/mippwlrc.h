// Piecewise-linear reduced-cost tightening. A row a_L x_L + sum a_k x_k (<= or =) b whose other
// columns appear in no other row (singleton columns, and the slack of an inequality) writes
// x_L = b / a_L + sum r_k x_k. At an optimal node LP, moving x_L away from its LP value costs at
// least the convex piecewise-linear function that moves the terms in the order of their reduced
// cost per unit of x_L; where that cost passes the gap between the cutoff and the node's LP
// value, x_L cannot go, and its node bound is tightened.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct mipnode;
struct mipworker;
struct workctr;

// The table: per row the linking column L with the constant b / a_L, then its terms (column,
// or -1 for the slack) with r_k = -a_k / a_L, in the order of the objective cost per unit of
// x_L. Built for the search's problem over its global bounds of the time.
struct mippwlrc {
  int32_t m = 0;  // the problem's size when built
  int32_t n = 0;
  int64_t nnz = 0;
  std::vector<int64_t> beg;  // rows + 1
  std::vector<double> val;   // constant, then r_k
  std::vector<int32_t> col;  // L, then the term columns (-1 the slack)
  std::vector<int32_t> src;  // the problem row
  int32_t maxrow = 0;
  // Columns that appear in the LP's cut rows, for the active count they were taken at.
  std::vector<char> incut;
  int32_t cutcount = -1;
};

// Builds the table of the search's problem (no table with a quadratic objective or when no row
// qualifies). *table is null without one. 0 or 10001.
int mippwlrcbuild(const mipsearch *search, mippwlrc **table, workctr *work);
void mippwlrcfree(mippwlrc **table);

// Tightens the bounds of the linking columns at a node whose LP (with reduced costs and duals)
// is solved: node bound changes on the node and in the worker's domain. Nothing without a
// cutoff. The table is built at the first call outside the parallel phase (ZELV_PAR_PWLRC on,
// not inside a sub-MIP); in a round the workers only read it, and one that finds the table's
// cut marks older than the LP's cut rows marks them in scratch of its own. *count the bounds
// changed. 0 or an error code.
int mippwlrctighten(mipnode *node, mipworker *worker, int32_t *count, workctr *work);
// Before a round of the parallel tree: the table's cut marks follow the LP's cut rows.
void mippwlrcroundstart(mipsearch *search);

}  // namespace zelvon
