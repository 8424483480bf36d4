// The scaling an LP model had when a simplex state of it was saved. A solve's clean-up pass may
// unscale the model; a state saved in the scaled form no longer fits it then, and put back it
// makes the next solve end "optimal" above the LP's optimum. Trials and probes compare the mark
// before they put a saved state back.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct brscalemark {
  const double *colscale = nullptr;
  double objscale = 1.0;
  int32_t scalestate = 0;
};

inline brscalemark brscaleof(const ZLVmodel *lp) {
  return brscalemark{lp->data->colscale, lp->data->objscale, lp->data->scalestate};
}

inline bool brsamescale(const brscalemark &a, const ZLVmodel *lp) {
  return a.colscale == lp->data->colscale && a.objscale == lp->data->objscale &&
         a.scalestate == lp->data->scalestate;
}

}  // namespace zelvon
