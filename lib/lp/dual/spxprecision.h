// The two arithmetic widths of the simplex engine: moving a work area between double and 80-bit
// extended precision, the recovery from numerical trouble that may make that move, the objective
// rescaling of huge basic costs, the bounds check before a solve, and the dispatch layer that
// sends an entry to the instance of the work area's width.
#pragma once

#include <cstdint>
#include <utility>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Sets the width of an existing work area (0 double, 1 extended). A change rebuilds the width
// vectors and the factor, keeps the basis and every counter, and logs the switch: 0 or 10001.
int spxsetwidth(spxwork *work, int32_t quad);
// Moves a running solve of a double work area to extended precision: 0 or an error code.
int spxtoquad(spxwork *work, workctr *wc);
// Recovery after a pass reported numerical trouble; *algo is the algorithm of the next pass
// (-1 none passed). 0, 100001 (warm basis rejected) or an error code of spxtoquad.
int spxnumrecover(spxwork *work, int *algo, workctr *wc);
// Rescales the objective when the largest basic cost exceeds 1e8: 1 when it did, else 0.
int spxcostrescale(spxwork *work);
// Checks the column bounds for crossed bounds or an infinite bound on the wrong side: the status
// it set (3 or 5), or 0.
int spxbadbounds(ZLVmodel *model);

// Calls the instance of the work area's width: Entry<double>::run(args...) or
// Entry<long double>::run(args...).
template <template <typename> class Entry, typename... Args>
auto spxbywidth(const spxwork *work, Args &&...args) {
  if (work->quad == 1) return Entry<long double>::run(std::forward<Args>(args)...);
  return Entry<double>::run(std::forward<Args>(args)...);
}

// Factor readers of the width's factor (the double one when present, else the extended one).
// Updates since the last refactorization; -1 without a work area or factor.
int32_t luupdatecount(const spxwork *work);
// The factor's state word (2: the factorization gave up); 0 without a work area or factor.
int32_t lustateword(const spxwork *work);
// The slack-start flag; -1 without a work area or factor.
int32_t luslackflag(const spxwork *work);

}  // namespace zelvon
