// Partial pricing of the primal simplex (no weights): Dantzig's rule on the sign-adjusted reduced
// costs, scaled by the column length for the structural columns of wide models, recomputing per
// iteration only a part of the reduced costs: a moving window over a pricing list sorted by
// attractiveness (mode 1) or 101 linked buckets by attractiveness class (mode 2).
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// Scans by partmode and sets entervar (-1 none; enterdir for a free or superbasic choice); *dsel
// receives the stored sign-adjusted reduced cost of the choice, or -tol when none was found.
template <typename T>
void spxpartprice(spxwork *work, T *dsel, workctr *wc);
// Recomputes every reduced cost, counts the dual infeasibilities (dinfcount, dualinf, dinfmax)
// and rebuilds the list (mode 1) or the buckets (mode 2).
template <typename T>
void spxpartrebuild(spxwork *work, workctr *wc);
// Bucket class (1 .. 99) of the magnitude v with the sign of s (s >= 0: not attractive), v first
// divided by colcnt[j] + 0.01 when j < normcols.
// Appends the variable j at the end of bucket b of the mode-2 bucket lists.
void spxpartappend(spxprimalrec *p, int32_t b, int32_t j);
template <typename T>
int32_t spxpartbucket(int32_t j, int32_t normcols, const int32_t *colcnt, T v, T s);

}  // namespace zelvon
