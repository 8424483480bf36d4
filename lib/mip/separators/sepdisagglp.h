// Disaggregated variable bounds tested in an LP. A row whose slack at its least activity is no
// larger than the coefficient of one of its binaries y implies that once y takes the value that
// raises the row's activity, every other column of the row stays at the bound that minimises
// its term. Each such implication is a two-entry row x <= l + r (1 - y) (or its mirror forms); all
// of them join a copy of the node's LP, and those binding in the new optimum become cuts
// (clique cuts when the implied column is binary, implied-bound cuts otherwise).
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipnode;
struct mipsearch;
struct nodelpctx;
struct workctr;

// The two-entry rows of the implications, shaped as a block of added rows: row k holds
// col[2k] (the implied column, coefficient +-1) and col[2k + 1] (the binary), sense '<'.
struct disaggpairs {
  std::vector<int32_t> col;
  std::vector<double> val;
  std::vector<double> rhs;
  int32_t count() const { return static_cast<int32_t>(rhs.size()); }
};

// The implications of the search's rows over its global bounds, in row order ('=' rows read
// as '>' first, then as '<'); clique and implied say whether implied binary and other columns
// are recorded. Charges its work.
void disaggcollect(const mipsearch *search, bool clique, bool implied, disaggpairs *pairs,
                   workctr *work);

// Adds the implications that bind in the node's LP with them as cuts; *count grows by the number
// filed. Runs while ZELV_PAR_DISAGGLPWORK is not 0 and the pool's disaggoff is clear; at the
// default setting (-1) it sets disaggoff, switching itself off for the rest of the search, when
// its LP gains too little. Outside the parallel phase only (it writes the search's switch): a
// build with assertions stops there, one without does nothing. 0 or an error code.
int sepdisagglp(mipnode *node, nodelpctx *ctx, int32_t *count, workctr *work);

}  // namespace zelvon
