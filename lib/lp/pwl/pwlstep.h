// The long step of the piecewise-linear primal ratio test: along an edge the composite objective
// (costs plus M times the infeasibility) is piecewise linear in the step, and the step ends where
// its slope stops being negative. The columns whose breakpoints lie ahead and the plain bound
// crossings are searched by a randomised bracket, so that a step over many breakpoints costs a
// few passes over the candidates instead of a walk over every breakpoint.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

// A column with breakpoints ahead along the edge. Its value is x - alpha * step, falling when
// alpha > 0; mag = |alpha| (1 for the entering column). The points ahead, in the order of motion,
// are the ends of its segments from its current one and, when finite, the end of its range
// (rising: end[count - 1]; falling: lb, the left end of the first segment). Passing a breakpoint
// changes the cost slope by mag times the slope jump; reaching the end of the range adds mag to
// the infeasibility slope.
template <typename T>
struct pwlstepcol {
  T x;
  T mag;
  bool rise;
  int32_t seg;          // segment the value is on, relative to the column's first
  int32_t count;        // segments of the column
  int32_t left;         // points ahead still in the search
  const double *end;    // right ends of the column's segments
  const double *slope;  // slopes of the column's segments
  double lb;
};

// A bound crossing of a basic variable at a step: the infeasibility slope rises by mag there.
template <typename T>
struct pwlstepplain {
  T step;
  T mag;
};

// The step at which the composite slope M * P + D (cost part D, infeasibility part P, negative
// at step 0 with P below the flat limit) turns non-negative, with the columns in cols (the
// entering column first when it is one) and the crossings in plain; both lists are consumed.
// The candidate whose offer is tried in a pass is drawn from a generator seeded with the number
// of columns, so that equal data give equal steps. Returns false when the search ends without a
// step it can stand by (the caller then walks the points in order); *work receives the work units
// of the passes.
template <typename T>
bool pwlstepsearch(std::vector<pwlstepcol<T>> *cols, std::vector<pwlstepplain<T>> *plain, T D, T P,
                   T M, double costmul, double feastol, T *theta, double *work);

// The search's tolerance for treating a crossing as reached at step t.
double pwlstepeps(double t, double feastol);

}  // namespace zelvon
