// PRIVATE STAND-IN for the shared set-value primitive heursetvalue, which is being built
// elsewhere; the dives and the greedy heuristic call this one until it lands, then their calls
// move over and this file goes. Same behaviour: moves column j of the domain onto value v with
// propagation after every bound change, falling back to the neighbouring end of the narrowed
// range when v itself is infeasible.
#pragma once

#include <cmath>
#include <cstdint>

#include "mip/propagate/propdomain.h"

namespace zelvon {

// A target of magnitude above 1e10 changes nothing (0). A range wider than one unit is first
// narrowed to within one unit of v (lower bound to v - 1, or kept when v is the lower bound; then
// the upper bound to lower + 1); then the column is fixed on v's side (upper bound to v when v is
// below the upper bound, else lower bound to v), and on a conflict that change is undone and the
// column fixed at the other end of the range instead. The domain's changes are committed on
// return. 0 on success, else the infeasible flag of the last change (the domain then stays
// infeasible).
inline int heursetvalpriv(propdomain *dom, int32_t j, workctr *work, double v) {
  if (std::fabs(v) > 1e10) {
    propdomcommit(dom);
    return 0;
  }
  double l = dom->lb[j], u = dom->ub[j];
  if (u - l > 1.0) {
    const double t = v == l ? v : v - 1.0;
    if (t > l) {
      const int bad = propchgbndprop(dom, j, '>', t, work);
      if (bad != 0) {
        propdomcommit(dom);
        return bad;
      }
    }
    l = dom->lb[j];
    u = dom->ub[j];
    if (u > l + 1.0) {
      const int bad = propchgbndprop(dom, j, '<', l + 1.0, work);
      if (bad != 0) {
        propdomcommit(dom);
        return bad;
      }
    }
  }
  propdomcommit(dom);
  l = dom->lb[j];
  u = dom->ub[j];
  if (l == u) return 0;
  const int first =
      v >= u ? propchgbndprop(dom, j, '>', v, work) : propchgbndprop(dom, j, '<', v, work);
  if (first == 0) {
    propdomcommit(dom);
    return 0;
  }
  propdomundo(dom, work);
  const int other =
      v < u ? propchgbndprop(dom, j, '>', u, work) : propchgbndprop(dom, j, '<', l, work);
  propdomcommit(dom);
  return other;
}

}  // namespace zelvon
