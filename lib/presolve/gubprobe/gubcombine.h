// Combination of the two probes of one binary column inside a GUB probing task: the bounds that
// hold in every feasible probe become the task's base bounds, columns that move between their
// bounds with the probed column are linked to it, and (in the collecting mode) the binary
// consequences that differ between the probes are kept as implication lists of the item.
#pragma once

#include <cstdint>

#include "runtime/workctr.h"

namespace zelvon {

struct pregubctx;

// a: the probed column; dlb/dub: the probe domains (domain 0 the probe x_a = 0 or the single
// feasible probe, domain 1 the probe x_a = 1); baselb/baseub: the task's base bounds; nfeas: 1 or
// 2; nchg/nbinchg: the task's change counters; chglist/chgcnt: the changed-column lists of the
// domains and their lengths; chgcollect: the lengths at the end of the collecting phase;
// rowmark/rowlist/rowcnt: the changed-row marks of the task (clear on entry and on return);
// wminact/wmaxact/wlinkstate: the working activities and link states. 0 or 10001.
int pregubcombine(pregubctx *ctx, int32_t a, double *const dlb[2], double *const dub[2],
                  double *baselb, double *baseub, int nfeas, int32_t *nchg, int32_t *nbinchg,
                  int32_t *const chglist[2], const int32_t chgcnt[2], const int32_t chgcollect[2],
                  uint8_t *rowmark, int32_t *rowlist, int32_t *rowcnt, double *wminact,
                  double *wmaxact, int32_t *wlinkstate, workctr *work);

}  // namespace zelvon
