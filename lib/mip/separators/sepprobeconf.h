// Probing conflict cuts: fractional binaries are fixed tentatively to 0 and to 1 on the rows of
// the search's model; when propagation over the rows' activity bounds runs into a
// contradiction, the chain of implications is analysed and gives a cut over the columns that
// sit at a bound with a significant reduced cost (and the probed binary, when only one of its
// values fails).
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// Cut type of the probing conflict cuts (the cut summary has no line for them).
inline constexpr int32_t CUT_PROBECONF = 11;

// Probing conflict cuts at the LP point x of lp (the node LP, whose simplex work area gives the
// objective degradations of the candidates; nothing without one), with rc the reduced costs of
// its columns (null: none counts as significant). Candidates are the free binaries whose value
// lies in [0.01, 0.99], the best 100 by the product of their degradations in early sweeps
// (early set), else the best 30. The rows are read over the search's current bounds; rows with
// a term beyond 1e8 in magnitude are not used. Cuts are '<' rows of type CUT_PROBECONF and
// rank 1, filed when x violates them by more than 0.001; *count grows by their number once the
// separator ends without a stop of the search. 0, 10001 or an error of filing.
int sepprobeconf(mipsearch *search, ZLVmodel *lp, const double *x, const double *rc, bool early,
                 int32_t *count, workctr *work);

}  // namespace zelvon
