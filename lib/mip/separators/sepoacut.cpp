// The cut builders of the outer approximation: the cut of one quadratic constraint at a point
// (oaquadcut) and the cuts of the constraint shapes the search classifies (oastructcut).
#include <algorithm>
#include <cmath>

#include "mip/separators/sepoa.h"
#include "mip/separators/sepoagrad.h"

namespace zelvon {

namespace {

constexpr double TINY = 1e-10;

// The leading term's columns at a zero bound they cannot leave: x_j <= 0 with lb_j >= 0, or
// x_j >= 0 with ub_j <= 0.
bool stuckatzero(const double *z, const double *lb, const double *ub, int32_t j) {
  return (z[j] <= 0.0 && lb[j] >= 0.0) || (z[j] >= 0.0 && ub[j] <= 0.0);
}

// Positive when x violates the cut. 8z <= 16 at z = 4 gives (32 - 16) / 8 = 2.
double cutefficacy(int32_t count, const int32_t *ind, const double *val, double rhs,
                   const double *x) {
  double act = 0.0, big = 0.0;
  for (int32_t k = 0; k < count; ++k) {
    act += val[k] * x[ind[k]];
    big = std::max(big, std::fabs(val[k]));
  }
  return (act - rhs) / std::max(TINY, big);
}

double sumsq(int32_t count, const double *val) {
  double s = 0.0;
  for (int32_t k = 0; k < count; ++k) s += val[k] * val[k];
  return s;
}

// Squared Euclidean distance from x to the cut's hyperplane. Unlike cutefficacy it divides by the
// norm of all coefficients, which makes tangents with different normals comparable in the
// refinement.
double cutdistance(int32_t count, const int32_t *ind, const double *val, double rhs,
                   const double *x) {
  double act = 0.0;
  for (int32_t k = 0; k < count; ++k) act += val[k] * x[ind[k]];
  const double norm = count > 0 ? sumsq(count, val) : TINY;
  return (act - rhs) * (act - rhs) / std::max(norm, TINY);
}

}  // namespace

void oaquadcut(double rhs, double tol1, double feastol, const double *lb, const double *ub,
               int32_t nlin, const int32_t *lind, const double *lval, int32_t nterm,
               const int32_t *qrow, const int32_t *qcol, const double *qval, const double *x,
               const oawork &w, int32_t *count, double *cutrhs, int32_t *cutind, double *cutval,
               double *efficacy) {
  *count = 0;
  *cutrhs = 0.0;
  *efficacy = 0.0;
  const oacon con{rhs, nlin, lind, lval, nterm, qrow, qcol, qval};
  const double s = oaslack(con, x);
  if (s > -tol1) return;
  // The leading term: a square with a non-negative coefficient (or none at all) leaves the
  // constraint's gradient as it is; a negative square or a product is linearised at a point
  // moved onto the constraint.
  const bool plain = nterm == 0 || (qrow[0] == qcol[0] && qval[0] >= 0.0);
  int32_t len = 0;
  double r = 0.0;
  if (plain) {
    // The tangent grad.z <= grad.x + s; oagradcut returns grad.x, and the negative slack s pulls
    // the right-hand side in.
    r = oagradcut(con, 0, x, w, &len, cutind, cutval) + s;
    if (nlin == 0 && rhs >= TINY) {
      // A form without linear part: the tangent of its square root, which lies closer.
      const double g = rhs - s;
      // Here r - s is grad.x = 2g, so the result equals 2 sqrt(g rhs) with the normal unchanged.
      // For z^2 <= 4 at z = 4: g = 16, the gradient cut 8z <= 20 becomes 8z <= 16, that is z <= 2.
      r = r - s + 2.0 * std::sqrt(g) * (std::sqrt(rhs) - std::sqrt(g));
    }
  } else {
    // Term 0 is left out, so r0 and the entries cover only the rest; the leading term is added
    // below at its moved point.
    const double r0 = oagradcut(con, 1, x, w, &len, cutind, cutval);
    const double q0 = qval[0];
    if (qrow[0] == qcol[0]) {
      const int32_t y = qrow[0];
      double t2 = 0.0;
      if (x[y] >= 0.0) {
        // The square at which the constraint is tight with the other columns fixed. For z^2 - y^2
        // <= 0 at z = 3, y = 1: s = -8, t2 = 8 + 1 = 9, t = 3, and the cut is 6z - 6y <= 0.
        t2 = s / q0 + x[y] * x[y];
      } else {
        if (s - q0 * x[y] * x[y] > -TINY) {
          len = 0;
          return;
        }
        t2 = (s - q0 * x[y] * x[y]) / q0;
      }
      const double t = std::sqrt(std::max(t2, 0.0));
      r = r0;
      if (std::fabs(2.0 * q0 * t) > TINY) {
        oacutadd(y, 2.0 * q0 * t, &len, cutind, cutval);
        r = r0 + 2.0 * q0 * t2;
      }
    } else {
      const int32_t u = qcol[0], v = qrow[0];
      // Each factor is mirrored to be non-negative, judged by its lower bound alone, and clamped
      // at 0; qp is the product's coefficient in the mirrored columns.
      const double su = lb[u] >= -TINY ? 1.0 : -1.0;
      const double sv = lb[v] >= -TINY ? 1.0 : -1.0;
      const double up = std::max(su * x[u], 0.0);
      const double vp = std::max(sv * x[v], 0.0);
      const double qp = su * sv * q0;
      const double p0 = up * vp;
      // The slack with the clamped factors in place of the original ones. When clamping alone
      // meets the constraint there is nothing to linearise.
      const double sp = s + q0 * x[u] * x[v] - qp * p0;
      if (sp > -TINY) {
        *count = 0;
        return;
      }
      // The product value that makes the constraint tight. The cases below pick u2 and v2 with u2
      // * v2 = p; for z^2 <= uv at z = 4, u = 1, v = 4: p = 12 + 4 = 16, f = 2, and the point is
      // (2, 8).
      const double p = sp / qp + p0;
      if (p < 0.0) return;
      double u2 = 0.0, v2 = 0.0;
      if (up >= 0.001 && vp >= 0.001) {
        const double f = std::sqrt(p / p0);
        u2 = up * f;
        v2 = vp * f;
      } else if (up < 0.001 && vp < 0.001) {
        // Scaling would divide by a p0 at or near zero, so small factors get a point of their own.
        u2 = v2 = std::sqrt(p);
      } else if (vp <= up) {
        // Solves u2 - v2 = up with u2 * v2 = p, raising both factors by the same amount from (up,
        // 0): up = 3, p = 4 gives u2 = 4, v2 = 1.
        u2 = up / 2.0 + std::sqrt(up * up / 4.0 + p);
        v2 = p / u2;
      } else {
        v2 = vp / 2.0 + std::sqrt(vp * vp / 4.0 + p);
        u2 = p / v2;
      }
      oacutadd(u, su * qp * v2, &len, cutind, cutval);
      oacutadd(v, sv * qp * u2, &len, cutind, cutval);
      r = r0 + 2.0 * qp * u2 * v2;
      // Adding the product's gradient can cancel a linear entry of the same column, so the entries
      // are filtered again.
      int32_t kept = 0;
      for (int32_t k = 0; k < len; ++k) {
        if (std::fabs(cutval[k]) <= TINY) continue;
        cutind[kept] = cutind[k];
        cutval[kept++] = cutval[k];
      }
      len = kept;
    }
  }
  // Refinement: a line search from x against the cut's normal back onto the constraint, where
  // the tangent may lie further from x.
  double dist = cutdistance(len, cutind, cutval, r, x);
  double *y = w.point;
  for (int32_t round = 0; round < 5 && len > 0; ++round) {
    // The normal is scattered into dwork by column. Columns outside the cut must read 0 in dir, so
    // dwork has to be all zero on entry and after each round.
    for (int32_t k = 0; k < len; ++k) w.dwork[cutind[k]] = cutval[k];
    auto dir = [&](int32_t j) { return w.dwork[j]; };
    double b = 0.0, a = 0.0;
    for (int32_t k = 0; k < nlin; ++k) b += lval[k] * dir(lind[k]);
    for (int32_t k = 0; k < nterm; ++k) {
      b += qval[k] * (x[qrow[k]] * dir(qcol[k]) + x[qcol[k]] * dir(qrow[k]));
      a += qval[k] * dir(qrow[k]) * dir(qcol[k]);
    }
    // Along x + t dir the constraint is tight where a t^2 + b t + c = 0, with c the violation at
    // x.
    const double c = -s;
    const double d = b * b - 4.0 * a * c;
    bool stop = d < 0.0 || std::fabs(a) < TINY || std::fabs(c * a) < TINY * b * b;
    double t = 0.0;
    if (!stop) {
      // With a and b positive both roots are negative and this one is nearer x: a = 1, b = 6, c =
      // 8 gives -2, not -4. A step t >= 0 would not go against the normal and ends the search.
      t = a > 0.0 ? (std::sqrt(d) - b) / (2.0 * a) : -(std::sqrt(d) + b) / (2.0 * a);
      stop = t >= 0.0;
    }
    // A tangent taken on the wrong side of zero can cut off feasible points: for z^2 <= y^2 with y
    // >= 0, the one at (3, -3) is 6z + 6y <= 0, which loses (1, 1).
    auto stuck = [&](const double *z) {
      if (plain) return false;
      if (qrow[0] == qcol[0]) return stuckatzero(z, lb, ub, qrow[0]);
      return stuckatzero(z, lb, ub, qcol[0]) || stuckatzero(z, lb, ub, qrow[0]);
    };
    if (!stop) stop = stuck(x);
    if (!stop) {
      // Only the constraint's own columns of y are set; the others are stale. Assigning from x
      // keeps repeated columns harmless.
      oaconcols(con, [&](int32_t j) { y[j] = x[j] + t * dir(j); });
      stop = stuck(y) || std::fabs(oaslack(con, y)) > 0.1 * feastol;
    }
    for (int32_t k = 0; k < len; ++k) w.dwork[cutind[k]] = 0.0;
    if (stop) break;
    int32_t len2 = 0;
    // From here dwork holds packed values instead of a dense direction. The small slack left at y
    // is added so that the cut is the exact tangent there.
    const double r2 = oagradcut(con, 0, y, w, &len2, w.iwork, w.dwork) + oaslack(con, y);
    const double norm2 = sumsq(len2, w.dwork);
    if (len2 == 0 || norm2 < TINY) {
      for (int32_t k = 0; k < len2; ++k) w.dwork[k] = 0.0;
      break;
    }
    const double dist2 = cutdistance(len2, w.iwork, w.dwork, r2, x);
    // The distances are squared, so 1.05 asks for about 2.5 percent more distance; a smaller gain
    // keeps the old cut and ends the rounds.
    const bool take = dist2 >= 1.05 * dist;
    if (take) {
      for (int32_t k = 0; k < len2; ++k) {
        cutind[k] = w.iwork[k];
        cutval[k] = w.dwork[k];
      }
      len = len2;
      r = r2;
      dist = dist2;
    }
    // dwork doubles as a dense direction: it is all zero again before the next round.
    for (int32_t k = 0; k < len2; ++k) w.dwork[k] = 0.0;
    if (!take) break;
  }
  *count = len;
  *cutrhs = len > 0 ? r : 0.0;
  *efficacy = len > 0 ? cutefficacy(len, cutind, cutval, r, x) : 0.0;
}

void oastructcut(double rhs, const double *lb, const char *vtype, const int32_t *switchbin,
                 const int32_t *lind, const double *lval, const int32_t *qrow, const int32_t *qcol,
                 const double *qval, const double *x, int32_t code, int32_t ray, int32_t *count,
                 double *cutrhs, int32_t *cutind, double *cutval, double *efficacy) {
  *count = 0;
  *cutrhs = 0.0;
  *efficacy = 0.0;
  int32_t len = 0;
  double r = 0.0;
  auto put = [&](int32_t j, double v) {
    cutind[len] = j;
    cutval[len++] = v;
  };
  auto switchof = [&](int32_t j) { return switchbin != nullptr ? switchbin[j] : -1; };
  switch (code) {
    case OASTRUCT_FRACTION:
    case OASTRUCT_FRACTIONSW: {
      const int32_t y = lind[0], z = lind[1];
      const double c = lval[1];
      double e = 0.0, bound = 0.0;
      if (vtype[z] == 'C') {
        const double wz = -c * x[z];
        const double l = 1.0 + wz;
        // Tangent of w / (1 + w) at x_z. With c = -1 and x_z = 1: w = 1, l = 2, giving y <= z/4 +
        // 1/4.
        e = c / (l * l);
        bound = (wz / l) * (wz / l);
      } else {
        const double k = std::max(std::floor(x[z]), 0.0);
        const double fk = -c * k / (1.0 - c * k);
        const double fk1 = -c * (k + 1.0) / (1.0 - c * (k + 1.0));
        // Secant through k and k + 1, exact at both integers. With c = -1 and x_z = 1.5: fk = 1/2,
        // fk1 = 2/3, giving y <= z/6 + 1/3.
        e = fk - fk1;
        bound = k * e + fk;
      }
      put(y, 1.0);
      put(z, e);
      const int32_t sw = switchof(y);
      if (sw >= 0) {
        // The constant becomes bound times the binary: at 1 the plain cut returns, and a
        // fractional value tightens it.
        put(sw, -bound);
      } else {
        r = bound;
      }
      break;
    }
    case OASTRUCT_PRODUCT: {
      int32_t u = qrow[0], v = qcol[0];
      if (vtype[u] == 'C') std::swap(u, v);
      if (x[u] >= 1.0) {
        const double k = std::floor(x[u]);
        put(v, -1.0);
        // Secant of -rhs / x_u between k and k + 1, which takes the product's coefficient as -1.
        // With rhs = -6 and x_u = 2.5 the cut is x_u + x_v >= 5, met exactly by (2, 3) and (3, 2).
        put(u, (1.0 / k - 1.0 / (k + 1.0)) * rhs);
        r = (1.0 / k + 1.0 - k / (k + 1.0)) * rhs;
      } else {
        // Below 1 the secant would divide by k = 0; a positive lower bound on the product rules
        // out x_u = 0, so x_u >= 1 is the cut.
        put(u, -1.0);
        r = -1.0;
      }
      break;
    }
    case OASTRUCT_SQUARE:
    case OASTRUCT_SQUARESW: {
      const int32_t xc = qrow[0], y = lind[0];
      const double q = qval[0];
      double v = x[xc];
      if (ray != 0) {
        if (x[xc] < 1e-6 || x[y] < 1e-6) return;
        // Where the ray from the origin meets q x^2 = y. For direction x = 1, y = 3 and q = 1, v =
        // 3 and the cut 6x - y <= 9 is violated further along the ray. Tiny or negative components
        // give no usable crossing.
        v = x[y] / (q * x[xc]);
      }
      double slope = 0.0, bound = 0.0;
      if (vtype[xc] == 'C') {
        slope = 2.0 * v;
        bound = q * v * v;
      } else {
        const double k = std::floor(v);
        // The secant simplifies to slope 2k + 1 and bound q k (k + 1): q = 1 and v = 2.5 give 5x -
        // y <= 6, tight at (2, 4) and (3, 9).
        slope = (k + 1.0) * (k + 1.0) - k * k;
        bound = (slope - k) * q * k;
      }
      put(y, -1.0);
      put(xc, slope * q);
      const int32_t sw = code == OASTRUCT_SQUARESW ? switchof(xc) : -1;
      if (sw >= 0) {
        put(sw, -bound);
      } else {
        r = bound;
      }
      break;
    }
    case OASTRUCT_BINPRODUCT: {
      const int32_t u = qrow[0], v = qcol[0], z = qrow[1];
      const double d = qval[1];
      const double lou = std::max(lb[u], 0.0), lov = std::max(lb[v], 0.0);
      const double pu0 = std::max(x[u], lou), pv0 = std::max(x[v], lov);
      double pu = 0.0, pv = 0.0;
      // The tangent point must satisfy pu * pv = d. The larger factor is kept when the other is
      // near zero or it already reaches d; otherwise both are scaled equally.
      if (pu0 < 0.001 || pv0 < 0.001 || d <= std::max(pu0, pv0)) {
        if (pu0 < pv0) {
          pu = d / pv0;
          pv = pv0;
        } else {
          // Here pu0 >= pv0, so a zero pu0 means both are zero and d / pu0 is undefined.
          if (pu0 <= 0.0) return;
          pu = pu0;
          pv = d / pu0;
        }
      } else {
        const double f = std::sqrt(d / (pu0 * pv0));
        pu = pu0 * f;
        pv = pv0 * f;
      }
      // With z = 1 the cut is the tangent pv x_u + pu x_v >= 2d; with z = 0 it only restates the
      // lower bounds through val. For d = 4, zero bounds and x_u = x_v = 1 it reads 2 x_u + 2 x_v
      // >= 8z.
      const double val = lou * pv + lov * pu;
      put(u, -pv);
      put(v, -pu);
      put(z, 2.0 * d - val);
      r = -val;
      break;
    }
    default:
      return;
  }
  // Entries can vanish, such as the switching binary's when k = 0 makes bound 0; dropping them
  // leaves the right-hand side as it is.
  int32_t kept = 0;
  for (int32_t k = 0; k < len; ++k) {
    if (std::fabs(cutval[k]) <= TINY) continue;
    cutind[kept] = cutind[k];
    cutval[kept++] = cutval[k];
  }
  *count = kept;
  *cutrhs = r;
  *efficacy = cutefficacy(kept, cutind, cutval, r, x);
}

}  // namespace zelvon
