// Bilinear rows of the search: their envelopes, feasibility over a box and violations.
#include "mip/propagate/bndaux.h"

#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"

#include <algorithm>
#include <cmath>

#include "mip/search/mipprob.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Bounds of this magnitude or more count as infinite throughout; sums and products are tested
// against it before such a bound enters the arithmetic.
constexpr double kInf = 1e30;

// Turns slot s into the empty row. The nonzero caux is the marker that later steps test; flag and
// negate stay as they were, so a slot can be requested (flag 1) and still be empty.
void neutral(bilenvelope *e, int s) {
  e->cx[s] = 0.0;
  e->cy[s] = 0.0;
  e->caux[s] = -1.0;
  e->rhs[s] = 0.0;
}

void setslot(bilenvelope *e, int s, double cx, double cy, double rhs, int negate) {
  e->flag[s] = 1;
  e->cx[s] = cx;
  e->cy[s] = cy;
  e->caux[s] = 0.0;
  e->rhs[s] = rhs;
  e->negate[s] = negate;
}

// Cleans one coefficient of a produced slot: tiny values vanish, small ones (or any, on a box
// that is a point) move into the rhs at the column's bound; an infinite bound then leaves the
// slot neutral unless the box is a point.
void cleancoef(bilenvelope *e, int s, double *coef, double l, double u, bool pointbox, bool tinybox) {
  const double c = *coef;
  if (e->caux[s] != 0.0) return;
  if (std::fabs(c) <= 1e-13) {
    *coef = 0.0;
    return;
  }
  // Replacing c*x by its least value over the box only loosens a <= row, so the shifted slot stays
  // valid. That least value is at l for c > 0 and at u otherwise: c = 1e-10 with l = -5 raises the
  // rhs by 5e-10.
  if (std::fabs(c) <= 1e-9 || pointbox) {
    if (c > 0.0) {
      if (l > -kInf) {
        e->rhs[s] -= c * l;
      } else if (!tinybox) {
        neutral(e, s);
        return;
      }
    } else {
      if (u < kInf) {
        e->rhs[s] -= c * u;
      } else if (!tinybox) {
        neutral(e, s);
        return;
      }
    }
    *coef = 0.0;
  }
}

// Smallest and largest value of c*x*y (c*x^2 for a square) over the box; +-1e30 when unbounded.
void prodbounds(double c, int32_t x, int32_t y, const double *lb, const double *ub, double *lo,
                double *hi) {
  // A square needs its own rule because both factors move together. For x in [-2, 3] and c = 1 the
  // range is [0, 9], while the corner products below would give -6 as the least value.
  if (x == y) {
    const double l = lb[x], u = ub[x];
    double sqlo = 0.0;
    if (l > 0.0) sqlo = l * l;
    if (u < 0.0) sqlo = u * u;
    const double sqhi = (l <= -kInf || u >= kInf) ? kInf : std::max(l * l, u * u);
    if (c >= 0.0) {
      *lo = c * sqlo;
      *hi = sqhi >= kInf ? (c == 0.0 ? 0.0 : kInf) : c * sqhi;
    } else {
      *hi = c * sqlo;
      *lo = sqhi >= kInf ? -kInf : c * sqhi;
    }
    return;
  }
  // With two distinct columns the product is linear in each of them, so its extremes over the box
  // lie at the four corners.
  const double xs[2] = {lb[x], ub[x]};
  const double ys[2] = {lb[y], ub[y]};
  double l = kInf, h = -kInf;
  for (double a : xs) {
    for (double b : ys) {
      double v;
      if (std::fabs(a) >= kInf || std::fabs(b) >= kInf) {
        // An infinite corner: the sign of the product decides, 0 times infinity counts as 0.
        if (a == 0.0 || b == 0.0) {
          v = 0.0;
        } else {
          // For c = -2, a = 1e30 and b = 3 the factors agree in sign but c is negative, which
          // gives -1e30.
          v = ((a > 0) == (b > 0)) == (c > 0) ? kInf : -kInf;
        }
        if (c == 0.0) v = 0.0;
      } else {
        v = c * a * b;
      }
      l = std::min(l, v);
      h = std::max(h, v);
    }
  }
  *lo = std::max(l, -kInf);
  *hi = std::min(h, kInf);
}

}  // namespace

// Repeated entries of a column are summed. For a square the whole coefficient goes to a1 and a2
// stays 0, since bndbilinenv adds the two slot coefficients together and would otherwise count it
// twice.
void bndbilinlincoefs(const mipprob &p, int32_t t, double *a1, double *a2) {
  const int32_t x = p.billeft[t], y = p.bilright[t];
  *a1 = 0.0;
  *a2 = 0.0;
  for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) {
    if (p.bilind[k] == x) *a1 += p.bilval[k];
    if (p.bilind[k] == y && y != x) *a2 += p.bilval[k];
  }
}

void bndbilinenv(double a1, double a2, const mipprob &p, const double *lb, const double *ub,
                 int32_t t, int32_t *xcol, int32_t *ycol, bilenvelope *e, int flip) {
  const int32_t x = p.billeft[t], y = p.bilright[t];
  const double c = p.bilcoef[t], r = p.bilrhs[t];
  char s = p.bilsense[t];
  // Only the sense is exchanged; the coefficients and right-hand side keep their signs, and an
  // equality is unaffected.
  if (flip != 0 && s != '=') s = s == '<' ? '>' : '<';
  for (int k = 0; k < 4; ++k) {
    e->flag[k] = 0;
    e->negate[k] = 0;
    neutral(e, k);
  }
  const double lx = lb[x], ux = ub[x], ly = lb[y], uy = ub[y];
  // Picking the x bound by the sign of c makes slots 0 and 1 overestimate c*x*y and slots 2 and 3
  // underestimate it for either sign. With c = 1, x in [0, 2] and y in [1, 3], slot 0 uses x*y <=
  // x + 2y - 2, so x*y >= r becomes -x - 2y <= -(r + 2).
  const double X1 = c < 0.0 ? lx : ux;
  const double X2 = c < 0.0 ? ux : lx;
  const bool square = x == y;
  const double m = 0.5 * (ly + uy);
  // The midpoint tangent of a square, when the range is wide enough and keeps away from zero.
  const bool tangentok = std::fabs(m) < kInf && uy - ly > 9.999999999999999e-05 &&
                         (uy < -1e-6 || ly > 1e-6) && std::fabs(c * m * m) <= 1e5;
  bool stop = false;
  if (s != '<') {
    e->flag[0] = 1;
    if (std::fabs(X1) < kInf && std::fabs(ly) < kInf) {
      setslot(e, 0, -(a1 + c * ly), -(a2 + c * X1), -(r + c * X1 * ly), 1);
    }
    // For a square with c > 0 slot 0 is already the secant and this formula would repeat it. With
    // c <= 0 the two slots are the tangents at the two bounds, so both are wanted.
    if (!square || c <= 0.0) {
      e->flag[1] = 1;
      if (std::fabs(X2) < kInf && std::fabs(uy) < kInf) {
        setslot(e, 1, -(a1 + c * uy), -(a2 + c * X2), -(r + c * X2 * uy), 1);
      }
    } else if (s == '=') {
      e->flag[1] = 1;
      // The spare slot of an equality serves the opposite side with a tangent at the midpoint. For
      // x^2 with x in [1, 3], m = 2 and the merged slot reads 4x <= r + 4, plus the linear part.
      // This is a '<' row, hence negate 0.
      if (tangentok) setslot(e, 1, a1 + c * m, a2 + c * m, r + c * m * m, 0);
    } else {
      stop = true;
    }
    if (s == '>') stop = true;
  }
  if (!stop && s != '>') {
    e->flag[2] = 1;
    if (std::fabs(X2) < kInf && std::fabs(ly) < kInf) {
      setslot(e, 2, a1 + c * ly, a2 + c * X2, r + c * X2 * ly, 0);
    }
    // Mirror image of the '>' side: here a negative c makes the second slot repeat the secant, and
    // an equality fills it with the negated midpoint tangent.
    if (!square || c >= 0.0) {
      e->flag[3] = 1;
      if (std::fabs(X1) < kInf && std::fabs(uy) < kInf) {
        setslot(e, 3, a1 + c * uy, a2 + c * X1, r + c * X1 * uy, 0);
      }
    } else if (s == '=') {
      e->flag[3] = 1;
      if (tangentok) setslot(e, 3, -(a1 + c * m), -(a2 + c * m), -(r + c * m * m), 1);
    }
  }
  const double wx = ux - lx, wy = uy - ly;
  const bool pointbox = wx <= 1e-9 && (square || wy <= 1e-9);
  const bool tinybox = wx <= 1e-10 && (square || wy <= 1e-10);
  for (int k = 0; k < 4; ++k) {
    if (e->flag[k] == 0 || e->caux[k] != 0.0) continue;
    // Both coefficients belong to one column, so they are merged before cleaning; the size of
    // their sum decides whether the term is dropped.
    if (square) {
      e->cx[k] += e->cy[k];
      e->cy[k] = 0.0;
    }
    cleancoef(e, k, &e->cx[k], lx, ux, pointbox, tinybox);
    if (!square && e->caux[k] == 0.0) cleancoef(e, k, &e->cy[k], ly, uy, pointbox, tinybox);
    // Giving up a slot with a huge right-hand side only weakens the envelope; it cuts off no
    // point.
    if (e->caux[k] == 0.0 && std::fabs(e->rhs[k]) > 1e20 && !tinybox) neutral(e, k);
  }
  if (xcol != nullptr) *xcol = x;
  if (ycol != nullptr) *ycol = y;
}

// One fixed factor is enough, because the product is then linear in the other column.
int bndbilinfixed(const mipprob &p, int32_t t, const double *lb, const double *ub) {
  const int32_t x = p.billeft[t], y = p.bilright[t];
  return ub[x] - lb[x] <= 1e-10 || ub[y] - lb[y] <= 1e-10 ? 1 : 0;
}

// Bounds the linear terms and the product separately, so 1 is conclusive but 0 is not. For x - x^2
// <= 0.5 with x in [0, 1] the upper sum is 1 and the result is 0, although the true maximum is
// 0.25.
int bndbilinsat(const mipprob &p, int32_t t, const double *lb, const double *ub, double feastol,
                workctr *work) {
  double mn = 0.0, mx = 0.0;
  // Infinite contributions are kept as flags, since adding 1e30 to the sums would swallow their
  // finite terms.
  bool mninf = false, mxinf = false;
  for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) {
    const double a = p.bilval[k];
    const int32_t j = p.bilind[k];
    const double l = lb[j], u = ub[j];
    if (a > 0.0) {
      if (l <= -kInf) mninf = true; else mn += a * l;
      if (u >= kInf) mxinf = true; else mx += a * u;
    } else if (a < 0.0) {
      if (u >= kInf) mninf = true; else mn += a * u;
      if (l <= -kInf) mxinf = true; else mx += a * l;
    }
  }
  double plo = 0.0, phi = 0.0;
  prodbounds(p.bilcoef[t], p.billeft[t], p.bilright[t], lb, ub, &plo, &phi);
  if (plo <= -kInf) mninf = true; else mn += plo;
  if (phi >= kInf) mxinf = true; else mx += phi;
  if (work != nullptr) workadd(work, 2.0 * (p.bilbeg[t + 1] - p.bilbeg[t] + 2) * work->rate);
  const char s = p.bilsense[t];
  const double r = p.bilrhs[t];
  if (s == '<' || s == '=') {
    if (mxinf || mx - r > feastol) return 0;
    // An equality goes on to the lower test too, so it passes only if the whole activity range
    // lies within feastol of r.
    if (s == '<') return 1;
  }
  return !mninf && r - mn <= feastol ? 1 : 0;
}

double bndbilinact(const mipprob &p, int32_t t, const double *x) {
  double a = 0.0;
  for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) a += p.bilval[k] * x[p.bilind[k]];
  return a + p.bilcoef[t] * x[p.billeft[t]] * x[p.bilright[t]];
}

double bndbilinviol(const mipprob &p, int32_t t, const double *x) {
  const double e = bndbilinact(p, t, x) - p.bilrhs[t];
  switch (p.bilsense[t]) {
    case '<':
      return std::max(e, 0.0);
    case '>':
      // For x*y >= 6 at (2, 2), e is -2 and the violation 2.
      return std::max(-e, 0.0);
    default:
      return std::fabs(e);
  }
}

double mipqcviol(const mipprob &p, int32_t i, const double *x) {
  double a = 0.0;
  for (int32_t k = p.qclbeg[i]; k < p.qclbeg[i + 1]; ++k) a += p.qclval[k] * x[p.qclind[k]];
  for (int32_t k = p.qcqbeg[i]; k < p.qcqbeg[i + 1]; ++k) {
    // Each stored entry counts once, with no doubling of off-diagonal ones, so the entries for a
    // pair of columns must add up to its full coefficient.
    a += p.qcqval[k] * x[p.qcqrow[k]] * x[p.qcqcol[k]];
  }
  return std::max(a - p.qcrhs[i], 0.0);
}

// Violations are absolute, not scaled by row size, so a row with large coefficients can dominate
// the maximum.
double mipprobqviol(const mipprob &p, const double *x) {
  double v = 0.0;
  for (int32_t i = 0; i < p.nqc; ++i) v = std::max(v, mipqcviol(p, i, x));
  for (int32_t t = 0; t < p.nbil; ++t) v = std::max(v, bndbilinviol(p, t, x));
  // A function row whose argument lies outside the function's domain counts as violated by
  // 1e101.
  for (int32_t t = 0; t < p.nfr; ++t) v = std::max(v, nlrowviol(p.frrows[t], x));
  return v;
}

int bndauxrow(const mipprob &p, int32_t row) {
  // Relies on the blocks lying one after another: only the first start and the end stored at index
  // nbil are compared, and the end itself is excluded.
  if (p.nbil > 0 && p.bilaux != nullptr && row >= p.bilaux[0] && row < p.bilaux[p.nbil]) return 1;
  if (p.nfr > 0 && p.fraux != nullptr && row >= p.fraux[0] && row < p.fraux[p.nfr]) return 1;
  return 0;
}

void bndauxrowmark(const mipprob &p, char *mark) {
  for (int32_t i = 0; i < p.m; ++i) mark[i] = static_cast<char>(bndauxrow(p, i));
}

void bndauxnlcols(const mipprob &p, char *mark) {
  std::fill(mark, mark + p.n, static_cast<char>(0));
  for (int32_t i = 0; i < p.nqc; ++i) {
    // Columns of the linear part are marked as well as those in products, because moving them also
    // changes the row's activity.
    for (int32_t k = p.qclbeg[i]; k < p.qclbeg[i + 1]; ++k) mark[p.qclind[k]] = 1;
    for (int32_t k = p.qcqbeg[i]; k < p.qcqbeg[i + 1]; ++k) {
      mark[p.qcqrow[k]] = 1;
      mark[p.qcqcol[k]] = 1;
    }
  }
  for (int32_t t = 0; t < p.nbil; ++t) {
    for (int32_t k = p.bilbeg[t]; k < p.bilbeg[t + 1]; ++k) mark[p.bilind[k]] = 1;
    mark[p.billeft[t]] = 1;
    mark[p.bilright[t]] = 1;
  }
  for (int32_t t = 0; t < p.nfr; ++t) {
    mark[nlrowargvar(p.frrows[t])] = 1;
    mark[nlrowresvar(p.frrows[t])] = 1;
  }
}

int bndsingrowtest(int flag, int32_t count, const int32_t *ind, int32_t col, const double *val,
                   const double *x, char sense) {
  // This test has to come first: an empty row has no ind[0] to read.
  if (count != 1) return 0;
  if (sense == '=' || ind[0] != col) return 1;
  // v is the coefficient once the row is written as <=. A row 2x >= b gives v = -2, so a negative
  // v means the row bounds the column from below; any sense other than '<' and '=' is treated as
  // '>'.
  const double v = sense == '<' ? val[0] : -val[0];
  if (v >= 0.0) return 0;
  if (flag > 0) return 1;
  return x[col] < 0.0 ? 1 : 0;
}

}  // namespace zelvon
