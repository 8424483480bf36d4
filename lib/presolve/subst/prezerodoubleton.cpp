// Substitution through homogeneous doubleton equalities a x_o + b x_l = 0: one column becomes
// a multiple of the other when the row implies its bounds. The substitution is a pure scaling,
// so quadratic terms stay quadratic.
#include <cmath>

#include "presolve/core/prewmodel.h"
#include "presolve/subst/presubstcore.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The right-hand side only has to be this close to zero; what remains of it is not dropped but
// carried as the constant d.
constexpr double ZERORHS = 1e-10;
constexpr double SLOPEMIN = 0.001;
constexpr double SLOPEMAX = 1000.0;
constexpr double INTTOL = 1e-10;
constexpr double BNDTOL = 1e-6;

bool nearint(double x) { return std::fabs(x - std::round(x)) <= INTTOL; }

}  // namespace

int prezerodoubleton(ZLVenv *env, prewmodel *w) {
  const int32_t n = w->ncols;
  int32_t *list = nullptr;
  int32_t *partner = nullptr;
  double *slope = nullptr;
  double *constant = nullptr;
  auto release = [&]() {
    envfree(env, list);
    envfree(env, partner);
    envfree(env, slope);
    envfree(env, constant);
  };
  bool allocated = false;
  int32_t count = 0;
  auto type = [&](int32_t j) { return w->coltype != nullptr ? w->coltype[j] : 'C'; };
  for (int32_t r = 0; r < w->nrows; ++r) {
    if (w->rowcnt[r] != 2 || w->sense[r] != '=' || !(std::fabs(w->rhs[r]) < ZERORHS)) continue;
    const prenode *first = nullptr;
    const prenode *second = nullptr;
    for (const prenode *e = w->rowhead[r]; e != nullptr; e = e->nextinrow) {
      if (e->col < 0) continue;
      if (first == nullptr) {
        first = e;
      } else if (second == nullptr) {
        second = e;
      }
    }
    if (first == nullptr || second == nullptr) continue;
    const int32_t o = first->col;
    const int32_t l = second->col;
    const double a = first->coef;
    const double b = second->coef;
    // Solving for o gives x_o = d + s x_l: for 2 x_o - 4 x_l = 0, s is 2 and d is 0, and the other
    // orientation uses 1/s = 0.5.
    const double s = -b / a;
    if (!(std::fabs(s) >= SLOPEMIN && std::fabs(s) <= SLOPEMAX)) continue;
    const double d = w->rhs[r] / a;
    // Orientation 1 eliminates o (x_o = d + s x_l), orientation 2 eliminates l.
    for (int orient = 0; orient < 2; ++orient) {
      const int32_t x = orient == 0 ? o : l;
      const int32_t y = orient == 0 ? l : o;
      const double sx = orient == 0 ? s : 1.0 / s;
      const double dx = orient == 0 ? d : -d / s;
      // A column gets at most one target, and two columns may not point at each other. The second
      // test also stops orientation 2 once orientation 1 is taken, so a row eliminates at most one
      // column.
      if (allocated && (partner[x] >= 0 || partner[y] == x)) continue;
      // A column that is not continuous may only follow another such column, with integral
      // multiplier and constant: x = 0.5 y is refused because y = 1 would make x fractional.
      if (type(x) != 'C') {
        if (type(y) == 'C' || !nearint(sx) || !nearint(dx)) continue;
      }
      // Range that y's bounds imply for x before the constant; a negative slope swaps the ends.
      // With sx = -2 and y in [1, 3], lower is -6 and upper is -2.
      double lower = -PRE_INF;
      double upper = PRE_INF;
      if (sx > 0) {
        if (w->lb[y] > -PRE_INF) lower = sx * w->lb[y];
        if (w->ub[y] < PRE_INF) upper = sx * w->ub[y];
      } else {
        if (w->ub[y] < PRE_INF) lower = sx * w->ub[y];
        if (w->lb[y] > -PRE_INF) upper = sx * w->lb[y];
      }
      // x's own bounds must follow from y's, as they vanish with x. An infinite end takes no
      // constant and passes only when x is unbounded on that side too.
      const bool lok = w->lb[x] <= lower + BNDTOL + (lower > -PRE_INF ? dx : 0.0);
      const bool uok = w->ub[x] >= upper - BNDTOL + (upper < PRE_INF ? dx : 0.0);
      if (!lok || !uok) continue;
      if (!allocated) {
        const size_t k = static_cast<size_t>(n > 0 ? n : 1);
        list = static_cast<int32_t *>(envmalloc(env, k * sizeof(int32_t)));
        partner = static_cast<int32_t *>(envmalloc(env, k * sizeof(int32_t)));
        slope = static_cast<double *>(envmalloc(env, k * sizeof(double)));
        constant = static_cast<double *>(envmalloc(env, k * sizeof(double)));
        if (list == nullptr || partner == nullptr || slope == nullptr || constant == nullptr) {
          release();
          return ZLV_ERROR_OUT_OF_MEMORY;
        }
        for (int32_t j = 0; j < n; ++j) {
          partner[j] = -1;
          slope[j] = 1.0;
          constant[j] = 0.0;
        }
        allocated = true;
      }
      partner[x] = y;
      slope[x] = sx;
      constant[x] = dx;
      // The test on partner[x] lets x enter only once, so count stays within the n slots.
      list[count++] = x;
    }
  }
  if (count == 0) {
    release();
    return 0;
  }
  int32_t out = 0;
  const int rc = preelimcols(w, env, count, list, partner, slope, constant, 1, &out);
  release();
  return rc;
}

}  // namespace zelvon
