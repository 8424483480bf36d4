// y = pwl(x) in the presolve working model. Over the current x interval [lx, ux], the relation
// is written as a combination of end points and breakpoints with weight columns: the x row and
// the y row express x and y through the weights, the convexity row makes the point weights sum
// to 1, and one SOS2 set lets at most two neighbouring weights be non-zero. An infinite end is a
// ray along the outermost segment whose weight is the distance travelled beyond the outermost
// breakpoint used. Vertical jumps (consecutive points with the same x) get an SOS1 set over
// their columns so that y takes one of the ordinates and never a value between them.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/params/partable.h"
#include "model/store/mdladd.h"
#include "nonlinear/genconstr/gcpwl.h"
#include "nonlinear/genconstr/gcpwlint.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

template <class T>
using envvec = std::vector<T, envallocator<T>>;

// One end of the encoded interval: a point (x, y), or a ray with its slope through the outermost
// breakpoint (x, y).
struct pwlend {
  bool ray = false;
  double x = 0.0;
  double y = 0.0;
  double slope = 0.0;
};

// Slope of the segment from point i to point k; a vertical segment (which the add checks keep
// away from any end that needs extending) counts as flat.
double segslope(const double *xs, const double *ys, int32_t i, int32_t k) {
  const double dx = xs[k] - xs[i];
  if (dx <= GCPWL_SAMEX) return 0.0;
  return (ys[k] - ys[i]) / dx;
}

double online(const double *xs, const double *ys, int32_t i, int32_t k, double t) {
  return ys[i] + (t - xs[i]) * segslope(xs, ys, i, k);
}

// The left end for lx and the index of the first breakpoint strictly inside the interval.
pwlend leftend(int32_t n, const double *xs, const double *ys, double lx, double inf,
               int32_t *first) {
  pwlend e;
  if (lx <= -inf) {
    e.ray = true;
    e.slope = segslope(xs, ys, 0, 1);
    e.x = xs[0];
    e.y = ys[0];
    *first = 1;
    return e;
  }
  e.x = lx;
  int32_t f = 0;
  while (f < n && xs[f] < lx - GCPWL_SAMEX) ++f;
  if (f == n) {
    e.y = online(xs, ys, n - 2, n - 1, lx);
    *first = n;
  } else if (std::fabs(lx - xs[f]) <= GCPWL_SAMEX) {
    e.y = ys[f];
    *first = f + 1;
  } else if (f == 0) {
    if (xs[1] - xs[0] > GCPWL_SAMEX) {
      e.y = online(xs, ys, 0, 1, lx);
      *first = 0;
    } else {
      e.x = xs[0];
      e.y = ys[0];
      *first = 1;
    }
  } else {
    e.y = online(xs, ys, f - 1, f, lx);
    *first = f;
  }
  return e;
}

// The right end for ux and the index of the last breakpoint strictly inside the interval.
pwlend rightend(int32_t n, const double *xs, const double *ys, double ux, double inf,
                int32_t *last) {
  pwlend e;
  if (ux >= inf) {
    e.ray = true;
    e.slope = segslope(xs, ys, n - 2, n - 1);
    e.x = xs[n - 1];
    e.y = ys[n - 1];
    *last = n - 2;
    return e;
  }
  e.x = ux;
  int32_t g = n - 1;
  while (g >= 0 && xs[g] > ux + GCPWL_SAMEX) --g;
  if (g < 0) {
    e.y = online(xs, ys, 0, 1, ux);
    *last = -1;
  } else if (std::fabs(ux - xs[g]) <= GCPWL_SAMEX) {
    e.y = ys[g];
    *last = g - 1;
  } else if (g == n - 1) {
    if (xs[n - 1] - xs[n - 2] > GCPWL_SAMEX) {
      e.y = online(xs, ys, n - 2, n - 1, ux);
      *last = n - 1;
    } else {
      e.x = xs[n - 1];
      e.y = ys[n - 1];
      *last = n - 2;
    }
  } else {
    e.y = online(xs, ys, g, g + 1, ux);
    *last = g;
  }
  return e;
}

// Appends one row to the pending rows; coefficients below ZELV_PAR_ZERO are counted so that the
// block drops them.
int pendrow(ZLVenv *env, mdlpendrows *rows, const envvec<int32_t> &ind, const envvec<double> &val,
            char sense, double rhs) {
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  int64_t small = 0;
  for (double v : val) small += std::fabs(v) < zero ? 1 : 0;
  const int64_t beg[2] = {0, static_cast<int64_t>(ind.size())};
  return mdlpendaddrows(env, nullptr, rows, 1, static_cast<int64_t>(ind.size()), small, beg,
                        ind.data(), val.data(), &sense, nullptr, &rhs);
}

int pendcols(ZLVenv *env, mdlpendcols *cols, int32_t k) {
  return mdlpendaddcols(env, cols, k, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, 'C');
}

int pendsos(ZLVenv *env, mdlpendsos *sos, int32_t type, int32_t count, const int32_t *members) {
  const int32_t beg = 0;
  return mdlpendaddsos(env, sos, 1, count, &type, &beg, members, nullptr);
}

// The encoding once the ends are known; returns an error code.
int encode(ZLVenv *env, prewmodel *w, int32_t xcol, int32_t ycol, const double *xs,
           const double *ys, const pwlend &left, const pwlend &right, int32_t first, int32_t last,
           mdlpendcols *cols, mdlpendrows *rows, mdlpendsos *sos, int32_t *infeasible) {
  const double zero = env->par[P_ZELV_PAR_ZERO].d;
  const double feastol = env->par[P_FeasibilityTol].d;
  const int32_t base = w->ncols + cols->count;
  const int32_t m = last - first + 1;
  envvec<int32_t> ind{envallocator<int32_t>(env)};
  envvec<double> val{envallocator<double>(env)};
  int rc = 0;

  if (m <= 0) {
    const double width = right.x - left.x;
    if (left.ray || right.ray || width > GCPWL_SAMEX) {
      // One line over the whole interval: y - s x = c.
      double s = left.slope;
      double c = left.y - s * left.x;
      if (!left.ray) {
        s = right.ray ? right.slope : (right.y - left.y) / width;
        c = right.y - s * right.x;
      }
      if (xcol == ycol) {
        if (std::fabs(1.0 - s) > zero) {
          ind.push_back(xcol);
          val.push_back(1.0 - s);
        }
      } else {
        ind.push_back(ycol);
        val.push_back(1.0);
        if (std::fabs(s) > zero) {
          ind.push_back(xcol);
          val.push_back(-s);
        }
      }
      if (ind.empty()) {
        // x = y on a line of slope 1: only the constant decides; a non-zero one has no solution.
        if (std::fabs(c) > feastol) {
          *infeasible = 1;
          w->infcol = ycol;
        }
        return 0;
      }
      return pendrow(env, rows, ind, val, '=', c);
    }
    if (std::fabs(left.y - right.y) < GCPWL_SAMEX) {
      if (pwlraiselb(env, w, ycol, std::min(left.y, right.y), infeasible)) {
        pwllowerub(env, w, ycol, std::max(left.y, right.y), infeasible);
      }
      return 0;
    }
    // x fixed on a vertical jump: y is one of the two ordinates.
    const int32_t l1 = base;
    const int32_t l2 = base + 1;
    if ((rc = pendcols(env, cols, 2)) != 0) return rc;
    ind = {ycol, l1, l2};
    val = {1.0, -left.y, -right.y};
    if ((rc = pendrow(env, rows, ind, val, '=', 0.0)) != 0) return rc;
    ind = {l1, l2};
    val = {1.0, 1.0};
    if ((rc = pendrow(env, rows, ind, val, '=', 1.0)) != 0) return rc;
    const int32_t members[2] = {l1, l2};
    return pendsos(env, sos, 1, 2, members);
  }

  if (m == 1 && left.ray && right.ray) {
    // One breakpoint with rays on both sides: x = x_f - lL + lR, y = y_f - sL lL + sR lR.
    const int32_t ll = base;
    const int32_t lr = base + 1;
    if ((rc = pendcols(env, cols, 2)) != 0) return rc;
    ind = {xcol, ll, lr};
    val = {1.0, 1.0, -1.0};
    if ((rc = pendrow(env, rows, ind, val, '=', xs[first])) != 0) return rc;
    ind = {ycol, ll, lr};
    val = {1.0, left.slope, -right.slope};
    if ((rc = pendrow(env, rows, ind, val, '=', ys[first])) != 0) return rc;
    const int32_t members[2] = {ll, lr};
    return pendsos(env, sos, 1, 2, members);
  }

  // General case: columns base (left end), base + 1 .. base + m (breakpoints), base + m + 1
  // (right end).
  const int32_t ncol = m + 2;
  if ((rc = pendcols(env, cols, ncol)) != 0) return rc;
  ind.assign(1, xcol);
  val.assign(1, 1.0);
  ind.push_back(base);
  val.push_back(left.ray ? 1.0 : -left.x);
  for (int32_t i = 0; i < m; ++i) {
    ind.push_back(base + 1 + i);
    val.push_back(-xs[first + i]);
  }
  ind.push_back(base + m + 1);
  val.push_back(right.ray ? -1.0 : -right.x);
  if ((rc = pendrow(env, rows, ind, val, '=', 0.0)) != 0) return rc;

  ind.assign(1, ycol);
  val.assign(1, 1.0);
  ind.push_back(base);
  val.push_back(left.ray ? left.slope : -left.y);
  for (int32_t i = 0; i < m; ++i) {
    ind.push_back(base + 1 + i);
    val.push_back(-ys[first + i]);
  }
  ind.push_back(base + m + 1);
  val.push_back(right.ray ? -right.slope : -right.y);
  if ((rc = pendrow(env, rows, ind, val, '=', 0.0)) != 0) return rc;

  ind.clear();
  val.clear();
  for (int32_t k = left.ray ? 1 : 0; k < (right.ray ? ncol - 1 : ncol); ++k) {
    ind.push_back(base + k);
    val.push_back(1.0);
  }
  if ((rc = pendrow(env, rows, ind, val, '=', 1.0)) != 0) return rc;

  envvec<int32_t> members{envallocator<int32_t>(env)};
  for (int32_t k = 0; k < ncol; ++k) members.push_back(base + k);
  if ((rc = pendsos(env, sos, 2, ncol, members.data())) != 0) return rc;

  // Runs of columns with the same x: one SOS1 set each, so a jump takes one ordinate.
  const auto colx = [&](int32_t k) {
    if (k == 0) return left.ray ? -GCPWL_HUGE : left.x;
    if (k == ncol - 1) return right.ray ? GCPWL_HUGE : right.x;
    return xs[first + k - 1];
  };
  int32_t k = 0;
  while (k < ncol) {
    int32_t e = k;
    while (e + 1 < ncol && std::fabs(colx(e + 1) - colx(e)) <= GCPWL_SAMEX) ++e;
    if (e > k && (rc = pendsos(env, sos, 1, e - k + 1, members.data() + k)) != 0) return rc;
    k = e + 1;
  }
  return 0;
}

}  // namespace

int gcencodepwl(ZLVenv *env, prewmodel *w, int32_t xcol, int32_t ycol, int32_t npts,
                const double *xpts, double lx, double ux, const double *ypts, mdlpendcols *cols,
                mdlpendrows *rows, mdlpendsos *sos, int32_t *, double *, int32_t *infeasible) {
  if (w->notlocal == 0) {
    pwlerror(env, w, ZLV_ERROR_NOT_FOR_MIP,
             "PWL functions cannot be handled in local optimization");
    return ZLV_ERROR_NOT_FOR_MIP;
  }
  if (npts < 2) return ZLV_ERROR_INVALID_ARGUMENT;
  const int32_t warned = rows->warned;
  rows->warned = 1;
  const double inf = pwlinfbound(env, w);
  int32_t first = 0;
  int32_t last = 0;
  const pwlend left = leftend(npts, xpts, ypts, lx, inf, &first);
  const pwlend right = rightend(npts, xpts, ypts, ux, inf, &last);
  int rc;
  try {
    rc = encode(env, w, xcol, ycol, xpts, ypts, left, right, first, last, cols, rows, sos,
                infeasible);
  } catch (const std::bad_alloc &) {
    rc = ZLV_ERROR_OUT_OF_MEMORY;
  }
  rows->warned = warned;
  return rc;
}

}  // namespace zelvon
