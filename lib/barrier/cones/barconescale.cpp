// Extended-precision cone kernels (dot products, half determinants, the interior safeguard) and
// the Nesterov-Todd scaling of second-order cones: its start and update, products with W and the
// cone block, the block's Sherman-Morrison inverse, the rank-one data of the normal equations and
// the cone part of the complementarity right-hand sides.
#include <algorithm>
#include <cmath>

#include "barrier/cones/barcone.h"
#include "barrier/ipm/barwork.h"

namespace zelvon {

namespace {

using ld = long double;

// The push factors overshoot the computed boundary distance, so that the new head still passes the
// 1e-30 test after rounding. The larger one serves barconepush, whose result is rounded to double,
// and barconeinterior.
constexpr ld PUSHFACTOR_LD = 1.00001L;
constexpr ld PUSHFACTOR_D = 1.00101001L;

// Returns minus the sum of squares of v[1..size), so adding the squared head gives the cone
// determinant. Blocks of eight are summed on their own before they are subtracted; v = (5, 3, 4)
// gives -25.
ld sumsqtail(int32_t size, const ld *v) {
  ld d = 0;
  int32_t i = 1;
  for (; i + 8 <= size; i += 8) {
    ld block = 0;
    for (int32_t k = 0; k < 8; ++k) block += v[i + k] * v[i + k];
    d -= block;
  }
  for (; i < size; ++i) d -= v[i] * v[i];
  return d;
}

ld sumsqtaild(int32_t size, const double *v) {
  ld d = 0;
  int32_t i = 1;
  for (; i + 8 <= size; i += 8) {
    ld block = 0;
    for (int32_t k = 0; k < 8; ++k) {
      const ld x = v[i + k];
      block += x * x;
    }
    d -= block;
  }
  for (; i < size; ++i) {
    const ld x = v[i];
    d -= x * x;
  }
  return d;
}

// Half of v0^2 - |tail|^2, positive in the interior of the cone: v = (5, 3) gives (25 - 9) / 2 =
// 8. A cone of size 1 has no tail and reduces to v0^2 / 2.
ld halfdet(int32_t size, const ld *v) {
  if (size < 2) return v[0] * v[0] * 0.5L;
  return (sumsqtail(size, v) + v[0] * v[0]) * 0.5L;
}

struct cone {
  int32_t a, size;
};

// Cones lie one after another, and conestart holds one entry more than there are cones, so the
// last size can be read the same way.
cone coneof(const barwork *w, int32_t k) {
  return {w->conestart[k], w->conestart[k + 1] - w->conestart[k]};
}

}  // namespace

ld bardotext(int64_t n, const double *a, const double *b) {
  ld s = 0;
  // The factors are widened before they are multiplied; otherwise the product would already be
  // rounded to double.
  for (int64_t i = 0; i < n; ++i) s += static_cast<ld>(a[i]) * static_cast<ld>(b[i]);
  return s;
}

ld bardotld(int64_t n, const ld *a, const ld *b) {
  ld s = 0;
  for (int64_t i = 0; i < n; ++i) s += a[i] * b[i];
  return s;
}

ld barhalfdet(int32_t size, const double *v) {
  if (size < 2) return static_cast<ld>(v[0]) * v[0] * 0.5L;
  return (sumsqtaild(size, v) + static_cast<ld>(v[0]) * v[0]) * 0.5L;
}

ld barhalfdetld(int32_t size, const ld *v) { return halfdet(size, v); }

// Raises the head until v0^2 - |tail|^2 exceeds 1e-30 and leaves the tail alone. For v = (3, 4)
// the gap to the boundary is 4 - 3 = 1, so the head becomes about 4.00101 and the next round
// accepts it. The test is repeated because rounding to double can undo a tiny push; three pushes
// are the limit.
void barconepush(int32_t size, double *v) {
  for (int round = 0; round < 3; ++round) {
    const ld d = sumsqtaild(size, v);
    const ld head = v[0];
    if (d + head * head > 1e-30L) return;
    const ld f = (std::sqrt(1e-30L - d) - head) * PUSHFACTOR_D;
    // A relative floor for the step: when the gap is near zero, the head still moves by far more
    // than one double rounding unit.
    const double g = v[0] * 1e-13;
    v[0] = static_cast<double>(head + std::max(f, static_cast<ld>(g)));
  }
}

void barconepushld(int32_t size, ld *v) {
  for (int round = 0; round < 3; ++round) {
    const ld d = sumsqtail(size, v);
    if (d + v[0] * v[0] > 1e-30L) return;
    v[0] += std::max(PUSHFACTOR_LD * (std::sqrt(1e-30L - d) - v[0]), 1e-13L * v[0]);
  }
}

// Same push as barconepushld but with the larger factor. Returns value unchanged if v is already
// interior, otherwise 1e-13 times the head as it stood before the last push, which is not the
// distance moved.
double barconeinterior(int32_t size, ld *v, double value) {
  double last = value;
  for (int round = 0; round < 3; ++round) {
    const ld d = sumsqtail(size, v);
    if (d + v[0] * v[0] > 1e-30L) break;
    last = static_cast<double>(1e-13L * v[0]);
    v[0] += std::max(PUSHFACTOR_D * (std::sqrt(1e-30L - d) - v[0]), 1e-13L * v[0]);
  }
  return last;
}

// Computes eta and w so that W maps x to the same point lambda to which W^-1 maps z. Both x and z
// must be strictly interior, since hx is a divisor and the roots need positive determinants. With
// size 1, x = 4 and z = 1: eta = (0.5 / 8)^(1/4) = 0.5, w = 1 and lambda = 0.5 * 4 = 2 = sqrt(x
// z).
void barconescaleinit(barwork *w) {
  for (int32_t k = 0; k < w->ncones; ++k) {
    const cone c = coneof(w, k);
    const double *x = w->x + c.a;
    const double *z = w->zl + c.a;
    const ld hx = barhalfdet(c.size, x);
    const ld hz = barhalfdet(c.size, z);
    const ld s = bardotext(c.size, x, z);
    const ld eta = std::sqrt(std::sqrt(hz / hx));
    w->coneeta[k] = eta;
    const ld u = 1.0L / (std::sqrt(s + 2.0L * std::sqrt(hx * hz)) * std::sqrt(2.0L));
    ld *wv = w->conew + c.a;
    wv[0] = u * (z[0] / eta + eta * x[0]);
    // The tail of x enters with the opposite sign to its head; this reflection, with the factor u,
    // gives w the determinant w0^2 - |w1|^2 = 1 on which the inverse formulas in barconewmul rely.
    for (int32_t i = 1; i < c.size; ++i) wv[i] = u * (z[i] / eta - eta * x[i]);
    barconepushld(c.size, wv);
  }
  for (int32_t k = 0; k < w->ncones; ++k) {
    const cone c = coneof(w, k);
    const ld *wv = w->conew + c.a;
    const double *x = w->x + c.a;
    ld *lam = w->conelam + c.a;
    if (c.size == 0) continue;
    ld a = 0;
    for (int32_t i = 0; i < c.size; ++i) a += wv[i] * x[i];
    lam[0] = a;
    // This quotient equals x0 + (w1'x1) / (w0 + 1), the multiplier of w in the tail of W x, so the
    // head product a is reused instead of forming a second dot product.
    const ld f = (a + x[0]) / (wv[0] + 1.0L);
    for (int32_t i = 1; i < c.size; ++i) lam[i] = x[i] + f * wv[i];
    const ld eta = w->coneeta[k];
    for (int32_t i = 0; i < c.size; ++i) lam[i] *= eta;
    barconepushld(c.size, lam);
  }
  for (int32_t j = 0; j < w->nconevars; ++j) {
    // At the scaling point the scaled x and z coincide, so both start as lambda. barconescaleupd
    // later reads these two arrays as the points to rescale.
    w->conexs[j] = static_cast<double>(w->conelam[j]);
    w->conezs[j] = static_cast<double>(w->conelam[j]);
  }
}

// Moves the scaling on from the points in conexs and conezs, which are expressed in the old
// scaling, without going back to x and z. With size 1, old eta = w = 1, a = 4 and b = 1: rho =
// 0.5, so eta becomes 0.5, w stays 1 and lambda = gamma / sqrt(2) = 2. Both points must be
// strictly interior; conexs and conezs are left as they are.
void barconescaleupd(barwork *w) {
  const ld sq2 = std::sqrt(2.0L);
  for (int32_t k = 0; k < w->ncones; ++k) {
    const cone c = coneof(w, k);
    const double *a = w->conexs + c.a;
    const double *b = w->conezs + c.a;
    ld *wv = w->conew + c.a;
    ld *v = w->conesv + c.a;
    ld *p = w->conesp + c.a;
    ld *p2 = w->conesp2 + c.a;
    ld *r = w->conesr + c.a;
    ld *s = w->coness + c.a;
    ld *lam = w->conelam + c.a;
    const ld eta = w->coneeta[k];
    const ld ha = barhalfdet(c.size, a);
    const ld hb = barhalfdet(c.size, b);
    const ld phi = std::sqrt(ha * hb);
    const ld gamma = std::sqrt(bardotext(c.size, a, b) + 2.0L * phi);
    const ld rho = std::sqrt(std::sqrt(hb / ha));
    const ld cc = phi / hb;
    // v keeps the old w and eta in reflected form. It must be formed before both are overwritten
    // below, because beta and the new lambda still need the old scaling.
    v[0] = sq2 * wv[0] / eta;
    for (int32_t i = 1; i < c.size; ++i) v[i] = -sq2 * wv[i] / eta;
    barconepushld(c.size, v);
    p[0] = (a[0] + cc * b[0]) / gamma;
    p2[0] = a[0] - cc * b[0];
    for (int32_t i = 1; i < c.size; ++i) {
      p[i] = (a[i] - cc * b[i]) / gamma;
      p2[i] = a[i] + cc * b[i];
    }
    // r = W^-1 p with the old scaling.
    r[0] = p[0];
    // The tail is negated before and after the product with w because the inverse of W is its
    // reflected form divided by eta.
    for (int32_t i = 1; i < c.size; ++i) r[i] = -p[i];
    ld sigma = 0;
    for (int32_t i = 0; i < c.size; ++i) sigma += wv[i] * r[i];
    const ld f = (sigma + p[0]) / (wv[0] + 1.0L);
    r[0] = sigma;
    for (int32_t i = 1; i < c.size; ++i) r[i] += f * wv[i];
    r[0] = r[0] / eta;
    for (int32_t i = 1; i < c.size; ++i) r[i] = -r[i] / eta;
    barconepushld(c.size, r);
    const ld eta2 = eta * rho;
    w->coneeta[k] = eta2;
    wv[0] = eta2 * r[0] / sq2;
    for (int32_t i = 1; i < c.size; ++i) wv[i] = -eta2 * r[i] / sq2;
    barconepushld(c.size, wv);
    ld vp2 = 0;
    for (int32_t i = 0; i < c.size; ++i) vp2 += v[i] * p2[i];
    // The determinant is clamped at zero since rounding could make it slightly negative, and the
    // root would then turn beta into NaN. The same holds for g below.
    const ld beta = vp2 / (sq2 * r[0] + 2.0L * std::sqrt(std::max(halfdet(c.size, r), 0.0L)));
    const ld scc = 2.0L * std::sqrt(cc);
    for (int32_t i = 0; i < c.size; ++i) s[i] = (p2[i] - beta * p[i]) / scc;
    lam[0] = gamma / sq2;
    const ld g =
        (beta + sq2 * s[0]) / (sq2 * v[0] + 2.0L * std::sqrt(std::max(halfdet(c.size, v), 0.0L)));
    for (int32_t i = 1; i < c.size; ++i) lam[i] = s[i] + g * v[i];
    barconepushld(c.size, lam);
  }
}

// Splits the inverse of each cone block into the diagonal conetheta and a rank-one term conerank *
// u u', u = conetheta * w, by Sherman-Morrison. conevec receives A u on the rows listed in
// groupadj. With eta = 1 and S = 1.5, conerank = 2 / (-1 - 3) = -0.5.
void barconelowrank(ZLVmodel *, barwork *w) {
  for (int32_t k = 0; k < w->ncones; ++k) {
    const cone c = coneof(w, k);
    ld S = 0;
    for (int32_t j = c.a; j < c.a + c.size; ++j) S += w->conew[j] * w->conew[j] * w->conetheta[j];
    const ld e = w->coneeta[k];
    w->conerank[k] = static_cast<double>(2.0L * e * e / (-1.0L - 2.0L * e * e * S));
    const int32_t pb = w->groupadjstart[k], pe = w->groupadjstart[k + 1];
    // conerow is a dense accumulator shared by the cones. Its listed rows are cleared here and
    // again after copying, so groupadj must cover the rows of the cone's columns, or sums would
    // leak into a later cone.
    for (int32_t t = pb; t < pe; ++t) w->conerow[w->groupadj[t]] = 0;
    for (int32_t j = c.a; j < c.a + c.size; ++j) {
      const double wt = static_cast<double>(w->conew[j] * w->conetheta[j]);
      for (int64_t q = w->acolbeg[j]; q < w->acolbeg[j + 1]; ++q) {
        w->conerow[w->arowind[q]] += w->aval[q] * wt;
      }
    }
    for (int32_t t = pb; t < pe; ++t) {
      w->conevec[t] = w->conerow[w->groupadj[t]];
      w->conerow[w->groupadj[t]] = 0;
    }
  }
}

// Overwrites v with W v for type 1, W^-1 v for -1, W^2 v for 2 and W^-2 v for other values. With w
// = (1, 0), eta = 2 and v = (3, 5), type 2 gives a = 6 and the result (4 * (6 - 3), 4 * 5) = (12,
// 20).
void barconewmul(const barwork *w, int type, double *v) {
  for (int32_t k = 0; k < w->ncones; ++k) {
    const cone c = coneof(w, k);
    if (c.size == 0) continue;
    const ld *wv = w->conew + c.a;
    double *x = v + c.a;
    const ld eta = w->coneeta[k];
    if (type == 1 || type == -1) {
      if (type == -1) {
        for (int32_t i = 1; i < c.size; ++i) x[i] = -x[i];
      }
      ld a = 0;
      for (int32_t i = 0; i < c.size; ++i) a += wv[i] * x[i];
      const ld f = (a + x[0]) / (wv[0] + 1.0L);
      ld out0 = a;
      if (type == 1) {
        x[0] = static_cast<double>(eta * out0);
        for (int32_t i = 1; i < c.size; ++i) x[i] = static_cast<double>(eta * (x[i] + f * wv[i]));
      } else {
        x[0] = static_cast<double>(out0 / eta);
        for (int32_t i = 1; i < c.size; ++i) x[i] = static_cast<double>(-(x[i] + f * wv[i]) / eta);
      }
    } else if (type == 2) {
      ld a = 0;
      for (int32_t i = 0; i < c.size; ++i) a += wv[i] * x[i];
      a *= 2;
      const ld e2 = eta * eta;
      x[0] = static_cast<double>(e2 * (a * wv[0] - x[0]));
      for (int32_t i = 1; i < c.size; ++i) x[i] = static_cast<double>(e2 * (a * wv[i] + x[i]));
    } else {
      // The squared inverse uses the reflected w, hence the minus signs on the tail here and in
      // the update.
      ld a = wv[0] * x[0];
      for (int32_t i = 1; i < c.size; ++i) a -= wv[i] * x[i];
      a *= 2;
      const ld e2 = eta * eta;
      x[0] = static_cast<double>((a * wv[0] - x[0]) / e2);
      for (int32_t i = 1; i < c.size; ++i) x[i] = static_cast<double>((x[i] - a * wv[i]) / e2);
    }
  }
}

// Multiplies by the block diag(conediag) + 2 eta^2 w w'. The dot product is completed before v is
// overwritten.
void barconehmul(const barwork *w, double *v) {
  for (int32_t k = 0; k < w->ncones; ++k) {
    const cone c = coneof(w, k);
    ld a = 0;
    for (int32_t j = c.a; j < c.a + c.size; ++j) a += w->conew[j] * v[j];
    const ld eta = w->coneeta[k];
    const ld g = 2.0L * eta * eta * a;
    for (int32_t j = c.a; j < c.a + c.size; ++j) {
      v[j] = static_cast<double>(w->conediag[j] * v[j] + g * w->conew[j]);
    }
  }
}

// Solves in place with the blocks on the index range [a, b). A run of equal conemember values is
// one block, cut at b, so a range that holds part of a cone inverts just that part of the block.
void barconehsolve(const barwork *w, int32_t a, int32_t b, double *v) {
  for (int32_t j = a; j < b;) {
    const int32_t k = w->conemember[j];
    int32_t e = j;
    while (e < b && w->conemember[e] == k) ++e;
    const ld eta = w->coneeta[k];
    ld S = 0, T = 0;
    for (int32_t t = j; t < e; ++t) {
      S += w->conew[t] * w->conew[t] * w->conetheta[t];
      T += w->conew[t] * w->conetheta[t] * v[t];
    }
    const ld f = 2.0L * eta * eta;
    const ld den = f * S + 1.0L;
    // A vanishing denominator is replaced as if it were -1e-30, which keeps the multiplier finite.
    // Otherwise f = 2 and S = 1.5 give den = 4 and a multiplier of -0.5.
    const ld mult = std::fabs(den) < 1e-30L ? f * 1e30L : -f / den;
    const ld tt = T * mult;
    for (int32_t t = j; t < e; ++t) {
      v[t] = static_cast<double>((v[t] + tt * w->conew[t]) * w->conetheta[t]);
    }
    j = e;
  }
}

// Solves the arrow system with head row (u0, u1') and tail rows u1 y0 + u0 y1, in place. u must be
// strictly interior so that delta and u0 are nonzero. For u = (2, 1) and v = (4, 5): delta = 3,
// sigma = 5, and the solution is (1, 2).
void barconearwsolve(const barwork *w, const ld *u, double *v) {
  for (int32_t k = 0; k < w->ncones; ++k) {
    const cone c = coneof(w, k);
    if (c.size == 0) continue;
    const ld *uk = u + c.a;
    double *x = v + c.a;
    ld delta = uk[0] * uk[0];
    ld sigma = 0;
    for (int32_t i = 1; i < c.size; ++i) {
      delta -= uk[i] * uk[i];
      sigma += uk[i] * x[i];
    }
    const ld sd = sigma / delta;
    const ld v0 = x[0];
    for (int32_t i = 1; i < c.size; ++i) {
      x[i] = static_cast<double>(x[i] / uk[0] + (sd / uk[0] - v0 / delta) * uk[i]);
    }
    x[0] = static_cast<double>(uk[0] * v0 / delta - sd);
  }
}

// For k >= 1 the right-hand side is t times the cone identity minus the Jordan product of dz and
// dx; otherwise it is minus lambda times itself and t is ignored. The final arrow solve divides by
// lambda, so the second case ends as -lambda up to rounding.
void barconecomprhs(barwork *w, int k, double *r, double t) {
  for (int32_t c = 0; c < w->ncones; ++c) {
    const cone cn = coneof(w, c);
    if (cn.size == 0) continue;
    double *rk = r + cn.a;
    if (k >= 1) {
      const double *dx = w->conedx + cn.a;
      const double *dz = w->conedz + cn.a;
      ld s = 0;
      for (int32_t i = 0; i < cn.size; ++i) s += static_cast<ld>(dz[i]) * dx[i];
      rk[0] = static_cast<double>(t - s);
      for (int32_t i = 1; i < cn.size; ++i) rk[i] = -(dz[0] * dx[i] + dz[i] * dx[0]);
    } else {
      const ld *lam = w->conelam + cn.a;
      ld s = 0;
      for (int32_t i = 0; i < cn.size; ++i) s += lam[i] * lam[i];
      rk[0] = static_cast<double>(-s);
      for (int32_t i = 1; i < cn.size; ++i) rk[i] = static_cast<double>(-2.0L * lam[0] * lam[i]);
    }
  }
  barconearwsolve(w, w->conelam, r);
}

}  // namespace zelvon
