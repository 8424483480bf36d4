// The set-value step of the fixing heuristics.
#include "mip/heuristics/heursetvalue.h"

#include <cmath>

#include "mip/propagate/propdomain.h"

namespace zelvon {

namespace {

// Targets beyond this magnitude are no values a column can be fixed at.
constexpr double HUGETARGET = 1e10;

// Commits what the domain holds and passes the result on.
int done(propdomain *dom, int result) {
  propdomcommit(dom);
  return result;
}

}  // namespace

int heursetvalue(propdomain *dom, int32_t col, workctr *work, double value) {
  const double v = value;
  if (std::fabs(v) > HUGETARGET) return done(dom, 0);
  double l = propdomlb(dom)[col];
  double u = propdomub(dom)[col];
  // A wide range is narrowed first, so that the final fixing and its fallback are neighbours.
  if (u - l > 1.0) {
    const double t = v == l ? v : v - 1.0;
    if (t > l) {
      const int r = propchgbndprop(dom, col, '>', t, work);
      if (r != 0) return done(dom, r);
    }
    l = propdomlb(dom)[col];
    u = propdomub(dom)[col];
    if (u > l + 1.0) {
      const int r = propchgbndprop(dom, col, '<', l + 1.0, work);
      if (r != 0) return done(dom, r);
    }
  }
  propdomcommit(dom);
  l = propdomlb(dom)[col];
  u = propdomub(dom)[col];
  if (l == u) return done(dom, 0);
  const int first =
      v >= u ? propchgbndprop(dom, col, '>', v, work) : propchgbndprop(dom, col, '<', v, work);
  if (first == 0) return done(dom, 0);
  // The target's side is infeasible: the other end of the narrowed range instead.
  propdomundo(dom, work);
  const int other =
      v < u ? propchgbndprop(dom, col, '>', u, work) : propchgbndprop(dom, col, '<', l, work);
  return done(dom, other);
}

}  // namespace zelvon
