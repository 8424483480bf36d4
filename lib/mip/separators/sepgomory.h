// Gomory mixed-integer cuts from the rows of the optimal simplex tableau of a node LP.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipnode;
struct nodelpctx;
struct workctr;

// Gomory mixed-integer cuts of the tableau rows of the candidate columns cand[0 .. ncand) (the
// node's fractional integer columns) in the LP of ctx, solved at x (over the columns). The rows
// are those of the search (model rows, then the pool's active cuts, as the LP holds them);
// tableau rows that combine rows of rank K or more are not used. Candidates are ranked by the
// objective degradations of rounding them down and up; at the root (node given, depth 0) a
// candidate whose rounding in one direction exceeds the cutoff (usecutoff: the search's cutoff,
// else 5e99) has that direction's bound moved instead. Each row may eliminate integer columns
// through tight integral model rows and complement columns against variable upper bounds; the
// multiplier k = 1..7 and the coefficient form (plain, strengthened, negated strengthened) of
// the most efficacious cut are searched. A tableau row that combines model rows only is also
// propagated as a globally valid row. Cuts are filed with type 2 and rank one more than the rows
// they combine; *cutcount grows by one per cut. With list, every source column tried is
// appended and removed again when its row gave a cut or combined model rows only.
// The instance of the LP work area's width does the work; node may be null (no bound changes).
// 0 or an error code.
int sepgomorydisp(mipnode *node, nodelpctx *ctx, const double *x, int32_t ncand,
                  const int32_t *cand, int32_t K, int usecutoff, std::vector<int32_t> *list,
                  int32_t *cutcount, workctr *work);

// The body of sepgomorydisp in the arithmetic width T of the work area's solves.
template <typename T>
int sepgomory(mipnode *node, nodelpctx *ctx, const double *x, int32_t ncand, const int32_t *cand,
              int32_t K, int usecutoff, std::vector<int32_t> *list, int32_t *cutcount,
              workctr *work);

}  // namespace zelvon
