// The parallel rows and columns pass on the linked lists of the main presolve: the pattern
// key, the scaled value key and the exact comparison of rows and of columns, and the two pair
// reductions (one row of a parallel pair removed, merged into an equality or the pair found
// infeasible; one column of a parallel pair fixed by dominance, merged into the other, or the
// model found unbounded).
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/preconst.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/preparlist.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

template <typename F>
int64_t rowvisit(const prewmodel *w, int32_t i, F f) {
  int64_t n = 0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    ++n;
    if (e->col >= 0) f(e->col, e->coef);
  }
  return n;
}

template <typename F>
int64_t colvisit(const prewmodel *w, int32_t j, F f) {
  int64_t n = 0;
  for (const prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    ++n;
    if (e->col >= 0) f(e->row, e->coef);
  }
  return n;
}

template <typename F>
int64_t visit(const prewmodel *w, bool rows, int32_t k, F f) {
  return rows ? rowvisit(w, k, f) : colvisit(w, k, f);
}

double hashof(const prewmodel *w, bool rows, int32_t k) {
  if ((rows ? w->rowcnt[k] : w->colcnt[k]) <= 0) return 0.0;
  double h = 0.0;
  const int64_t units = visit(w, rows, k, [&](int32_t i, double) { h += 1.0 / (i + 1.0); });
  prework(w, 2.0 * static_cast<double>(units));
  return h;
}

// Rows are normalised by their smallest magnitude, columns by their largest; the sign is that
// of the entry with the smallest index.
double keyof(prewmodel *w, bool rows, int32_t k, double *scale) {
  double norm = rows ? HUGE_VAL : 0.0;
  double sum = 0.0;
  int32_t first = -1;
  double firstsign = 1.0;
  const int64_t units = visit(w, rows, k, [&](int32_t i, double a) {
    norm = rows ? std::min(norm, std::fabs(a)) : std::max(norm, std::fabs(a));
    sum += std::fabs(a) / (i + 1.0);
    if (first < 0 || i < first) {
      first = i;
      firstsign = a < 0 ? -1.0 : 1.0;
    }
  });
  prework(w, (rows ? 4.0 : 3.0) * static_cast<double>(units));
  if (first < 0 || !(norm > 0.0)) {
    *scale = 1e100;
    return 0.0;
  }
  *scale = firstsign * norm;
  return sum / norm;
}

// The difference tolerance of two proportional columns: relative to their ranges in the units
// of the larger one.
double coltolerance(const prewmodel *w, int32_t p, int32_t q, double sp, double sq) {
  double f = w->ub[p] - w->lb[p];
  double g = w->ub[q] - w->lb[q];
  if (std::fabs(sp) <= std::fabs(sq)) {
    f *= sp / sq;
  } else {
    g *= sq / sp;
  }
  const double t = 1e-6 * std::fabs(f + g);
  if (!std::isfinite(t)) return 1e-10;
  return std::clamp(t, 1e-13, 1e-10);
}

int orderof(prewmodel *w, bool rows, int32_t p, int32_t q, double sp, double sq) {
  const int32_t np = rows ? w->rowcnt[p] : w->colcnt[p];
  const int32_t nq = rows ? w->rowcnt[q] : w->colcnt[q];
  if (np > nq) return 1;
  if (np < nq) return -1;
  const double tol = rows ? PRE_ZERO : coltolerance(w, p, q, sp, sq);
  const double top = std::max(std::fabs(sp), std::fabs(sq));
  const double e = top > 1000.0 ? 1000.0 / top : 1.0;
  double *v = w->scratchd;
  visit(w, rows, p, [&](int32_t i, double a) { v[i] += a / (sp * e); });
  visit(w, rows, q, [&](int32_t i, double a) { v[i] -= a / (sq * e); });
  int32_t plarger = -1;  // largest index where p exceeds q
  int32_t qlarger = -1;
  auto judge = [&](int32_t i, double) {
    if (v[i] > tol) plarger = std::max(plarger, i);
    if (v[i] < -tol) qlarger = std::max(qlarger, i);
  };
  visit(w, rows, p, judge);
  visit(w, rows, q, judge);
  const auto clear = [&](int32_t i, double) { v[i] = 0.0; };
  const int64_t units = visit(w, rows, p, clear) + visit(w, rows, q, clear);
  prework(w, 4.0 * static_cast<double>(units));
  if (plarger < 0 && qlarger < 0) return 0;
  return plarger > qlarger ? 1 : -1;
}

bool hiddensense(char s) { return s == PRE_SENSEHIDEQ || s == PRE_SENSEHIDLE; }

// The row's sense without its hidden entries.
char plainsense(char s) {
  return s == PRE_SENSEHIDEQ ? '=' : s == PRE_SENSEHIDLE ? '<' : s;
}

// The hidden entry of row i when it has exactly one (*count receives how many it has).
prenode *hiddenof(const prewmodel *w, int32_t i, int32_t *count) {
  prenode *found = nullptr;
  *count = 0;
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col > -2) continue;
    ++*count;
    found = e;
  }
  return *count == 1 ? found : nullptr;
}

// Gives the hidden entry e of its row back its column (the row counts it again).
int32_t showentry(prewmodel *w, prenode *e) {
  e->col = -2 - e->col;
  ++w->rowcnt[e->row];
  return e->col;
}

// Deletes row i: its columns are marked changed and lose the entry; hidden entries go too.
void droprow(prewmodel *w, int32_t i) {
  w->sense[i] = plainsense(w->sense[i]);
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col <= -2) e->col = -2 - e->col;
    if (e->col < 0) continue;
    premarkcol(w->chgq, e->col);
    --w->colcnt[e->col];
    e->col = -1;
  }
  w->rowcnt[i] = PRE_ROWDROP;
  ++w->ndelrows;
}

// Deletes column j after a merge: its rows are marked changed and lose the entry.
void dropcol(prewmodel *w, int32_t j) {
  for (prenode *e = w->colhead[j]; e != nullptr; e = e->nextincol) {
    if (e->col < 0) continue;
    premarkrow(w->chgq, e->row);
    --w->rowcnt[e->row];
    e->col = -1;
  }
  w->obj[j] = 0.0;
  w->colcnt[j] = PRE_COLEMPTY;
}

int infeasible(prewmodel *w, int32_t a, int32_t b) {
  w->infrow = a;
  w->infrow2 = b;
  return PRE_INFEASIBLE;
}

bool integral(const prewmodel *w, int32_t j) {
  return w->coltype != nullptr && w->coltype[j] != 'C';
}

}  // namespace

double preparrowhash(const prewmodel *w, int32_t i) { return hashof(w, true, i); }
double preparcolhash(const prewmodel *w, int32_t j) { return hashof(w, false, j); }
double preparrowkey(prewmodel *w, int32_t i, double *scale) { return keyof(w, true, i, scale); }
double preparcolkey(prewmodel *w, int32_t j, double *scale) { return keyof(w, false, j, scale); }
int preparroworder(prewmodel *w, int32_t p, int32_t q, double sp, double sq) {
  return orderof(w, true, p, q, sp, sq);
}
int preparcolorder(prewmodel *w, int32_t p, int32_t q, double sp, double sq) {
  return orderof(w, false, p, q, sp, sq);
}

bool preparhide(prewmodel *w, ZLVenv *env, int32_t i, bool several) {
  int32_t singles = 0;
  bool integer = false;
  int64_t units = 0;
  for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    ++units;
    if (e->col < 0 || w->colcnt[e->col] != 1) continue;
    if (w->colflags != nullptr && w->colflags[e->col] != 0) return false;
    integer = integer || integral(w, e->col);
    if (++singles > 1 && !several) return false;
  }
  prework(w, static_cast<double>(units));
  if (singles == 0) return true;
  if (singles > 1 && integer) return false;
  if (env->par[P_DualReductions].i == 0 && w->sense[i] != '=') return false;
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col < 0 || w->colcnt[e->col] != 1) continue;
    e->col = -2 - e->col;
    --w->rowcnt[i];
  }
  w->sense[i] = w->sense[i] == '=' ? PRE_SENSEHIDEQ : PRE_SENSEHIDLE;
  return true;
}

void preparunhide(prewmodel *w, int32_t i) {
  if (!hiddensense(w->sense[i])) return;
  w->sense[i] = plainsense(w->sense[i]);
  for (prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
    if (e->col <= -2) showentry(w, e);
  }
}

namespace {

// Rounds an integer column's bounds inward.
void roundinward(double itol, double *l, double *u) {
  *l = std::ceil(*l - itol);
  *u = std::floor(*u + itol);
}

bool wholeval(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

// Column j of the hidden entry e takes the bounds [nl, nu] (already met by its old bounds
// within FeasibilityTol; a crossing within it is closed at the old bound): the entry is shown
// for the activity update and hidden again.
void setbounds(prewmodel *w, prenode *e, int32_t j, double nl, double nu, double inf) {
  const double l = w->lb[j];
  const double u = w->ub[j];
  if (nl > u) nl = u;
  if (nu < l) nu = l;
  if (nl > nu) nu = nl;
  if (nl == l && nu == u) return;
  e->col = j;
  preactbndupd(w, j, l, u, nl, nu, inf);
  e->col = -2 - j;
  w->lb[j] = nl;
  w->ub[j] = nu;
  premarkcol(w->chgq, j);
}

// Pair reductions of rows with a hidden singleton column: X = sx n (+ hx x) and Y = sy n
// (+ hy y), rho = sx / sy. -1 when the pair is not one of them.
int hiddenpair(prewmodel *w, ZLVenv *env, int32_t X, int32_t Y, double sx, double sy) {
  const char kx = w->sense[X];
  const char ky = w->sense[Y];
  const double ftol = env->par[P_FeasibilityTol].d;
  const double itol = w->intfeastol > 0 ? w->intfeastol : env->par[P_IntFeasTol].d;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double rho = sx / sy;
  const double rx = w->rhs[X];
  const double ry = w->rhs[Y];
  int32_t count = 0;
  prenode *ex = nullptr;
  prenode *ey = nullptr;
  if (hiddensense(kx)) {
    ex = hiddenof(w, X, &count);
    if (ex == nullptr) return 0;
  }
  if (hiddensense(ky)) {
    ey = hiddenof(w, Y, &count);
    if (ey == nullptr) return 0;
  }
  const int32_t x = ex != nullptr ? -2 - ex->col : -1;
  const int32_t y = ey != nullptr ? -2 - ey->col : -1;
  const double hx = ex != nullptr ? ex->coef : 0.0;
  const double hy = ey != nullptr ? ey->coef : 0.0;
  if (kx == '=' && ky == PRE_SENSEHIDLE) {
    // n is fixed by X: Y bounds its column.
    const double v = (ry * rho - rx) / (hy * rho);
    double nl = w->lb[y];
    double nu = w->ub[y];
    if (hy > 0) {
      nu = std::min(nu, v);
    } else {
      nl = std::max(nl, v);
    }
    if (integral(w, y)) roundinward(itol, &nl, &nu);
    if (nl > w->ub[y] + ftol || nu < w->lb[y] - ftol) return infeasible(w, X, Y);
    setbounds(w, ey, y, nl, nu, inf);
    droprow(w, Y);
    return 0;
  }
  if (kx == PRE_SENSEHIDEQ && ky == '=') {
    // n is fixed by Y: X fixes its column.
    const double v = (rx - ry * rho) / hx;
    if (v < w->lb[x] - ftol || v > w->ub[x] + ftol) return infeasible(w, X, Y);
    if (integral(w, x) && v - std::floor(v + itol) > itol) return infeasible(w, X, Y);
    showentry(w, ex);
    w->sense[X] = '=';
    const int rc = prefixcol(env, w, x, 1, v, inf);
    if (rc != 0) return rc;
    premarkrow(w->chgq, X);
    droprow(w, Y);
    return 0;
  }
  if (kx == PRE_SENSEHIDEQ && ky == '<') {
    // Y bounds X's column from one side.
    const double v = (rx - ry * rho) / hx;
    const bool lower = rho * hx > 0;
    double nl = w->lb[x];
    double nu = w->ub[x];
    if (lower) {
      nl = std::max(nl, v);
    } else {
      nu = std::min(nu, v);
    }
    bool keep = false;
    if (integral(w, x)) {
      const double bl = nl;
      const double bu = nu;
      roundinward(itol, &nl, &nu);
      const double slack = ftol / std::fabs(hx);
      keep = lower ? nl < bl - slack : nu > bu + slack;
    }
    if (nl > w->ub[x] + ftol || nu < w->lb[x] - ftol) return infeasible(w, X, Y);
    setbounds(w, ex, x, nl, nu, inf);
    if (!keep) droprow(w, Y);
    return 0;
  }
  if (kx == PRE_SENSEHIDEQ && ky == PRE_SENSEHIDEQ) {
    // x = lambda y + kappa: the continuous one (or the one whose integrality carries over) goes.
    const double lambda = rho * hy / hx;
    const double kappa = (rx - ry * rho) / hx;
    const bool ix = integral(w, x);
    const bool iy = integral(w, y);
    int32_t gone = -1;
    double f = 0.0;  // gone = f keep + g
    double g = 0.0;
    if (!ix || (iy && wholeval(lambda) && wholeval(kappa))) {
      gone = x;
      f = lambda;
      g = kappa;
    } else if (!iy || (ix && wholeval(1.0 / lambda) && wholeval(kappa / lambda))) {
      gone = y;
      f = 1.0 / lambda;
      g = -kappa / lambda;
    } else {
      return 0;
    }
    const int32_t keep = gone == x ? y : x;
    prenode *ekeep = gone == x ? ey : ex;
    const int32_t rgone = gone == x ? X : Y;
    // The kept column's range is met with the image of the other's finite bounds.
    double nl = w->lb[keep];
    double nu = w->ub[keep];
    const double gl = w->lb[gone];
    const double gu = w->ub[gone];
    double il = -inf;
    double iu = inf;
    if (gl > -inf) (f > 0 ? il : iu) = (gl - g) / f;
    if (gu < inf) (f > 0 ? iu : il) = (gu - g) / f;
    nl = std::max(nl, il);
    nu = std::min(nu, iu);
    if (integral(w, keep)) {
      if (nl > -inf) nl = std::ceil(nl - itol);
      if (nu < inf) nu = std::floor(nu + itol);
    }
    if (nl > w->ub[keep] + ftol || nu < w->lb[keep] - ftol || nl > nu + ftol) {
      return infeasible(w, X, Y);
    }
    const int rc = prerec02d(env, w, gone, keep, f, g);
    if (rc != 0) return rc;
    setbounds(w, ekeep, keep, nl, nu, inf);
    w->obj[keep] += f * w->obj[gone];
    w->objcon += g * w->obj[gone];
    w->obj[gone] = 0.0;
    premarkcol(w->chgq, keep);
    droprow(w, rgone);
    w->colcnt[gone] = PRE_COLSUBST;
    return 0;
  }
  if (kx == PRE_SENSEHIDLE && ky == PRE_SENSEHIDLE) {
    // The same row over two columns of the same data: one column serves both.
    if (std::fabs(rho - 1.0) > 1e-10 || std::fabs(hx - hy) > 1e-10) return 0;
    if (integral(w, x) != integral(w, y) || w->obj[x] * w->obj[y] < 0) return 0;
    if (std::fabs(rx - ry) > 1e-10) return 0;
    if (!(std::fabs(w->lb[x] - w->lb[y]) <= 1e-10 || w->lb[x] == w->lb[y])) return 0;
    if (!(std::fabs(w->ub[x] - w->ub[y]) <= 1e-10 || w->ub[x] == w->ub[y])) return 0;
    const int rc = prerec02d(env, w, y, x, 1.0, 0.0);
    if (rc != 0) return rc;
    w->obj[x] += w->obj[y];
    w->obj[y] = 0.0;
    premarkcol(w->chgq, x);
    droprow(w, Y);
    w->colcnt[y] = PRE_COLSUBST;
    return 0;
  }
  return -1;
}

}  // namespace

int preparrows(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb) {
  if (std::fabs(sa) > 1e13 || std::fabs(sb) > 1e13) return 0;
  const double ratio = std::fabs(sa / sb);
  if (ratio < 1e-6 || ratio > 1e6) return 0;
  const double ftol = env->par[P_FeasibilityTol].d;
  // X is the equality of an equality and an inequality, and the row with a hidden column of
  // two rows one of which hides one.
  int32_t x = a;
  int32_t y = b;
  double sx = sa;
  double sy = sb;
  const char ka = w->sense[a];
  const char kb = w->sense[b];
  const bool swap = (kb == '=' && (ka == '<' || ka == PRE_SENSEHIDLE)) ||
                    (kb == PRE_SENSEHIDEQ && ka != PRE_SENSEHIDEQ);
  if (swap) {
    std::swap(x, y);
    std::swap(sx, sy);
  }
  if (hiddensense(w->sense[x]) || hiddensense(w->sense[y])) {
    const int rc = hiddenpair(w, env, x, y, sx, sy);
    return rc < 0 ? 0 : rc;
  }
  const double qx = w->rhs[x] / sx;
  const double qy = w->rhs[y] / sy;
  if (w->sense[x] == '=') {
    if (w->sense[y] == '=') {
      if (std::fabs(qx - qy) > ftol) return infeasible(w, x, y);
    } else if ((sy > 0 && qy < qx - ftol) || (sy < 0 && qy - qx > ftol)) {
      return infeasible(w, x, y);
    }
    droprow(w, y);
    return 0;
  }
  if (w->sense[x] != '<' || w->sense[y] != '<') return 0;
  if ((sx > 0) == (sy > 0)) {
    // The looser bound on the common row goes.
    const bool xloose = sx > 0 ? qx >= qy : qx <= qy;
    droprow(w, xloose ? x : y);
    return 0;
  }
  const double big = std::max(std::fabs(sx), std::fabs(sy));
  const double small = std::min(std::fabs(sx), std::fabs(sy));
  const int focus = env->par[P_NumericFocus].i;
  const double ta = focus <= 0 ? std::max(big, 1.0)
                    : focus == 1 ? std::max(big, 10.0)
                                 : std::max(10.0 * big, 100.0);
  const double tb = focus <= 0 ? std::min(small, 0.1)
                    : focus == 1 ? std::min(small, 0.01)
                                 : std::min(small / 10.0, 0.001);
  const double tight = std::min(1e-6, ftol) / ta;
  const double loose = std::max(1e-6, ftol) / tb;
  // d: the lower limit on the common row minus the upper one.
  const double d = sx <= 0 ? qx - qy : qy - qx;
  if (d > loose) return infeasible(w, x, y);
  if (d > ftol) return 0;
  if (d <= -tight) {
    ++w->nranged;
    return 0;
  }
  if (w->fullmode != 0) {
    const int rc = prerec05a(env, w, x, y, sx / sy);
    if (rc != 0) return rc;
  }
  const double old = w->rhs[x];
  const double now = (w->rhs[y] * sx / sy + w->rhs[x]) / 2.0;
  w->sense[x] = '=';
  w->rhs[x] = now;
  const double shift = old - now;
  w->rowmaxact[x] = preaddmax(w->rowmaxact[x], shift);
  w->rowminact[x] = preaddmin(w->rowminact[x], shift);
  premarkrow(w->chgq, x);
  droprow(w, y);
  return 0;
}

int preparcols(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, int mode, double sa, double sb) {
  if (std::fabs(sa) > 1e13 || std::fabs(sb) > 1e13) return 0;
  // Column J = lambda column K, |lambda| <= 1.
  int32_t kk = a;
  int32_t jj = b;
  double sk = sa;
  double sj = sb;
  if (std::fabs(sb) > std::fabs(sa)) {
    std::swap(kk, jj);
    std::swap(sk, sj);
  }
  const double lambda = sj / sk;
  const double inf = env->par[P_ZELV_PAR_INFBOUND].d;
  const double otol = env->par[P_OptimalityTol].d;
  const double itol = env->par[P_IntFeasTol].d;
  const double lk = w->lb[kk], uk = w->ub[kk], lj = w->lb[jj], uj = w->ub[jj];
  const double ck = w->obj[kk], cj = w->obj[jj];
  // Binding bounds: finite and not implied by the rows.
  auto binding = [&](int32_t c, double scale, bool *lower, bool *upper) {
    const double l = w->lb[c], u = w->ub[c];
    const double tol = 1e-9 / std::max(std::fabs(scale), 1.0);
    double il = -inf, iu = inf;
    if (w->dualmode == 0 && (l > -inf || u < inf) && u - l > tol) {
      precolimplbnd(w, c, 1, 0, -1, &il, inf, 0.0, &iu);
    }
    *lower = l > -inf && il < l - tol;
    *upper = u < inf && iu > u + tol;
  };
  bool kl = false, ku = false, jl = false, ju = false;
  binding(kk, sk, &kl, &ku);
  binding(jj, sj, &jl, &ju);
  const bool ikk = integral(w, kk), ijj = integral(w, jj);
  const bool unitratio = std::fabs(std::fabs(lambda) - 1.0) <= 1e-10;
  const bool kblocked = ikk && (!ijj || !unitratio);
  const bool jblocked = ijj && (!ikk || !unitratio);
  auto fix = [&](int32_t c, double v) { return prefixcol(env, w, c, 1, v, inf); };
  auto unbounded = [&](double scale) {
    if (std::fabs(scale) <= 1e-9) return 0;
    w->infcol = kk;
    w->infcol2 = jj;
    return PRE_UNBOUNDED;
  };
  const double fk = cj / lambda;  // K's cost against J's per unit of x_K
  const double fj = ck * lambda;  // J's cost against K's per unit of x_J
  bool merge = false;
  bool intmerge = false;
  if (!kl && !kblocked && ck > fk - 1e-10) {
    if (lambda > 0 && uj < inf) return fix(jj, uj);
    if (lambda < 0 && lj > -inf) return fix(jj, lj);
    if (ck >= fk + 1e-10) return ck <= fk + 100.0 * otol ? 0 : unbounded(sj);
    merge = true;
  } else if (!ku && !kblocked && ck < fk + 1e-10) {
    if (lambda < 0 && uj < inf) return fix(jj, uj);
    if (lambda > 0 && lj > -inf) return fix(jj, lj);
    if (ck <= fk - 1e-10) return ck >= fk - 100.0 * otol ? 0 : unbounded(sj);
    merge = true;
  } else if (!jl && !jblocked && cj > fj - 1e-10) {
    if (lambda > 0 && uk < inf) return fix(kk, uk);
    if (lambda < 0 && lk > -inf) return fix(kk, lk);
    if (cj >= fj + 1e-10) return cj <= fj + 100.0 * otol ? 0 : unbounded(sk);
    merge = true;
  } else if (!ju && cj < fj + 1e-10 && !jblocked) {
    if (lambda < 0 && uk < inf) return fix(kk, uk);
    if (lambda > 0 && lk > -inf) return fix(kk, lk);
    if (cj <= fj - 1e-10) return cj >= fj - 100.0 * otol ? 0 : unbounded(sk);
    merge = true;
  } else {
    merge = true;
    intmerge = mode == 3 && ikk && ijj && w->precrush == 0;
  }
  if (!merge) return 0;
  // Two integer columns merged into one general integer would take away the binaries through
  // which the products of the quadratic constraints are to be rewritten.
  if (ikk && ijj && (w->nqc > 0 || w->hasqc != 0) && env->par[P_PreQLinearize].i > 0) return 0;
  if (intmerge) {
    // x_P + m x_R over two integer boxes, P the column with the smaller scale.
    const double m = sk / sj;
    const bool intratio = std::fabs(std::fabs(m) - std::floor(std::fabs(m) + 1e-10)) <= 1e-10;
    const bool finite = lk > -inf && uk < inf && lj > -inf && uj < inf;
    if (intratio && std::fabs(ck / sk - cj / sj) <= 1e-10 && finite && lk + 0.5 < uk &&
        lj + 0.5 < uj) {
      const bool equal = std::fabs(std::fabs(sk) - std::fabs(sj)) <= 1e-10;
      const double lo = sj > 0 ? lj : -uj;
      const double hi = sj > 0 ? uj : -lj;
      const int32_t p = equal ? kk : jj;
      const int32_t r = equal ? jj : kk;
      const double f = p == jj ? sk / sj : sj / sk;
      const double lp = w->lb[p], up = w->ub[p], lr = w->lb[r], ur = w->ub[r];
      const double nl = lp + std::min(f * lr, f * ur);
      const double nu = up + std::max(f * lr, f * ur);
      if ((equal || std::fabs(m) <= hi - lo + 1.0) && nu < inf) {
        const int rc = prerec04a(env, w, p, r, 1, lp, lr, up, ur, f);
        if (rc != 0) return rc;
        premarkcol(w->chgq, p);
        preactbndupd(w, r, lr, ur, 0.0, 0.0, inf);
        preactbndupd(w, p, lp, up, nl, nu, inf);
        w->lb[p] = nl;
        w->ub[p] = nu;
        w->coltype[p] = 'I';
        dropcol(w, r);
        return 0;
      }
    }
  }
  // The merge of two columns with the same cost per unit of the common column.
  const double d = ck - cj / lambda;
  if (std::fabs(d) >= 1e-10 || w->precrush != 0) return 0;
  if (((uj - lj) / std::fabs(lambda) + (uk - lk)) * std::fabs(d) > 1e-6) return 0;
  auto sumbounds = [&](double l1, double u1, double l2, double u2, double f, double *nl,
                       double *nu) {
    const double a1 = f > 0 ? l2 : u2;
    const double b1 = f > 0 ? u2 : l2;
    *nl = l1 <= -inf || std::fabs(a1) >= inf ? -inf : l1 + f * a1;
    *nu = u1 >= inf || std::fabs(b1) >= inf ? inf : u1 + f * b1;
  };
  if (ikk == ijj && (!ikk || unitratio)) {
    double nl = 0.0, nu = 0.0;
    sumbounds(lk, uk, lj, uj, lambda, &nl, &nu);
    if (ikk) {
      nl = nl > -inf ? std::ceil(nl - itol) : nl;
      nu = nu < inf ? std::floor(nu + itol) : nu;
    }
    const int rc = prerec04a(env, w, kk, jj, 0, lk, lj, uk, uj, lambda);
    if (rc != 0) return rc;
    premarkcol(w->chgq, kk);
    preactbndupd(w, jj, lj, uj, 0.0, 0.0, inf);
    preactbndupd(w, kk, lk, uk, nl, nu, inf);
    w->lb[kk] = nl;
    w->ub[kk] = nu;
    if (ikk) w->coltype[kk] = nl >= 0 && nu <= 1 ? 'B' : 'I';
    dropcol(w, jj);
    return 0;
  }
  if (env->par[P_ZELV_PAR_PREPARALLEL].i != 2) return 0;
  // One integer and one continuous column: the continuous one stays when it covers a unit of
  // the other.
  int32_t p = -1;
  if (!ikk && std::fabs((uk - lk) / lambda) >= 0.9999999999) p = kk;
  if (p < 0 && !ijj && std::fabs((uj - lj) * lambda) >= 0.9999999999) p = jj;
  if (p < 0) return 0;
  const int32_t r = p == kk ? jj : kk;
  const double mu = p == kk ? lambda : 1.0 / lambda;
  const double lp = w->lb[p], up = w->ub[p], lr = w->lb[r], ur = w->ub[r];
  double nl = 0.0, nu = 0.0;
  sumbounds(lp, up, lr, ur, mu, &nl, &nu);
  const int rc = prerec04a(env, w, p, r, 2, lp, lr, up, ur, mu);
  if (rc != 0) return rc;
  premarkcol(w->chgq, p);
  preactbndupd(w, r, lr, ur, 0.0, 0.0, inf);
  preactbndupd(w, p, lp, up, nl, nu, inf);
  w->lb[p] = nl;
  w->ub[p] = nu;
  dropcol(w, r);
  return 0;
}

int preparrowsplit(prewmodel *w, ZLVenv *env, int32_t a, int32_t b, double sa, double sb) {
  if (w->sense[a] != '<' || w->sense[b] != '<' || !(sa * sb < 0)) return 0;
  // u bounds the common row from above, l from below.
  const int32_t u = sa > 0 ? a : b;
  const int32_t l = sa > 0 ? b : a;
  const double su = sa > 0 ? sa : sb;
  const double sl = sa > 0 ? sb : sa;
  if (!(w->rhs[l] / sl <= w->rhs[u] / su - env->par[P_FeasibilityTol].d)) return 0;
  // In a MIP presolve that keeps no duals, only long rows over continuous columns are split
  // unless the split is asked for.
  if (w->coltype != nullptr && env->par[P_ZELV_PAR_PRESPLITROWS].i < 0 && w->fullmode == 0) {
    if (w->rowcnt[u] < 100) return 0;
    for (const prenode *e = w->rowhead[u]; e != nullptr; e = e->nextinrow) {
      if (e->col >= 0 && w->coltype[e->col] != 'C') return 0;
    }
  }
  const int32_t pos = w->nranged;
  if (pos >= w->rangedcap) return 0;
  const int rc = prerec14a(env, w, u, l, pos, su, sl);
  if (rc != 0) return rc;
  w->rangedrow[pos] = u;
  w->rangedwidth[pos] = w->rhs[l] * su / sl;
  ++w->nranged;
  premarkrow(w->chgq, u);
  w->sense[u] = '=';
  droprow(w, l);
  return 0;
}

}  // namespace zelvon
