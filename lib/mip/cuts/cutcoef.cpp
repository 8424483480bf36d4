// Coefficient tightening of one linear inequality. The steps work on the row in place and keep
// its minimum and maximum activity cached between them; every step that changes a coefficient or
// the right-hand side forgets the cache. Every rewrite keeps each point of the box (integer
// columns at integer values) that satisfied the row given.
#include "mip/cuts/cutcoef.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "env/params/params.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

bool iscont(const rowtightstate *st, int32_t j) { return st->types[j] == 'C'; }

void charge(rowtightstate *st, double entries, double factor) {
  if (st->work != nullptr) workadd(st->work, entries * factor * st->work->rate);
}

void forget(rowtightstate *st) {
  st->minact = ROWTIGHT_UNKNOWN;
  st->maxact = ROWTIGHT_UNKNOWN;
}

bool integral(double v) { return v - std::floor(v + 1e-10) <= 1e-10; }

// Removes entries whose coefficient is at most tol in magnitude, keeping the order.
void compact(rowtightstate *st, double tol) {
  int32_t q = 0;
  for (int32_t k = 0; k < st->count; ++k) {
    if (std::fabs(st->val[k]) <= tol) continue;
    st->ind[q] = st->ind[k];
    st->val[q] = st->val[k];
    ++q;
  }
  st->count = q;
}

// Moves entry k's bound of least activity into the right-hand side (a x >= a lb for a > 0).
void leastintorhs(rowtightstate *st, int32_t k) {
  const double a = st->val[k];
  const int32_t j = st->ind[k];
  st->rhs -= a > 0 ? a * st->lb[j] : a * st->ub[j];
}

// Raises |a_k| by delta keeping the minimum activity minus rhs.
void raisecoef(rowtightstate *st, int32_t k, double delta) {
  const int32_t j = st->ind[k];
  if (st->val[k] > 0) {
    st->val[k] += delta;
    st->rhs += delta * st->lb[j];
  } else {
    st->val[k] -= delta;
    st->rhs -= delta * st->ub[j];
  }
}

// Lowers |a_k| by delta keeping the maximum activity minus rhs.
void lowercoef(rowtightstate *st, int32_t k, double delta) {
  const int32_t j = st->ind[k];
  if (st->val[k] > 0) {
    st->val[k] -= delta;
    st->rhs -= delta * st->ub[j];
  } else {
    st->val[k] += delta;
    st->rhs += delta * st->lb[j];
  }
}

// Settles the continuous flag with one scan.
void settlecont(rowtightstate *st) {
  if (st->contflag != -1) return;
  st->contflag = 0;
  for (int32_t k = 0; k < st->count; ++k) {
    if (iscont(st, st->ind[k])) {
      st->contflag = 1;
      break;
    }
  }
  charge(st, st->count, 2.0);
}

// The smallest coefficient magnitude of a row without continuous entries; 0 when the row has
// one (the scan stops there and sets the continuous flag) or is empty. A complete scan clears
// the flag.
double smallestabs(rowtightstate *st) {
  if (st->contflag == 1 || st->count == 0) return 0.0;
  double m = 1e100;
  for (int32_t k = 0; k < st->count; ++k) {
    if (iscont(st, st->ind[k])) {
      st->contflag = 1;
      return 0.0;
    }
    m = std::min(m, std::fabs(st->val[k]));
  }
  st->contflag = 0;
  return m;
}

bool redundant(rowtightstate *st) { return st->rhs - rowtightmax(st) >= -1e-13; }

// True when the row is already its tightest uniform form: equal magnitudes dividing the rhs.
bool cutisuniform(rowtightstate *st) {
  if (st->contflag == 1) return false;
  charge(st, st->count, 2.0);
  if (st->count == 0) return false;
  const double c = std::fabs(st->val[0]);
  for (int32_t k = 0; k < st->count; ++k) {
    if (iscont(st, st->ind[k])) {
      st->contflag = 1;
      return false;
    }
    if (std::fabs(std::fabs(st->val[k]) - c) > c * st->ft) return false;
  }
  st->contflag = 0;
  const double q = st->rhs / c;
  return q - std::floor(q + 1e-10) <= 1e-10;
}

// S1: coefficients larger than the deficit of the maximum activity come down to it.
bool tightenmax(rowtightstate *st) {
  const double ft = st->ft;
  const double d = st->rhs - rowtightmax(st);
  if (d >= -1e-10) return false;
  if (d >= -1e-4 && std::fabs(st->rhs / -d) > 1e10) return false;
  const double D = -d;
  const double minabs = smallestabs(st);
  bool changed = false;
  for (int32_t k = 0; k < st->count; ++k) {
    if (iscont(st, st->ind[k])) continue;
    const double A = std::fabs(st->val[k]);
    double delta = 0.0;
    if (A > D) {
      delta = A - D;
    } else if (A < D - 100.0 * ft && A + minabs > D) {
      delta = std::min(A + minabs - D, A - D / 2.0);
    }
    if (delta > 1e-10) {
      lowercoef(st, k, delta);
      changed = true;
    }
  }
  charge(st, st->count, 3.0);
  if (changed) forget(st);
  return changed;
}

// S2: coefficients raised against the slack of the minimum activity, and rows whose big entries
// dominate rewritten over the range sum of the others.
bool tightenmin(rowtightstate *st) {
  if (st->count < 3) return false;
  const double ft = st->ft;
  const double m = rowtightmin(st);
  if (m < -1e10) return false;
  const double S = st->rhs - m;
  if (S < 1000.0 * ft || S > 1e10) return false;
  const double m1 = smallestabs(st);
  double m2 = 0.0;
  if (st->contflag == 0) {
    if (m1 > 0.0 && m1 < 1000.0 * ft) return false;
    m2 = 2.0 * m1;
    for (int32_t k = 0; k < st->count; ++k) {
      const double A = std::fabs(st->val[k]);
      if (A > m1 + ft) m2 = std::min(m2, A);
    }
  }
  double R = 0.0;
  bool close = false;
  bool changed = false;
  for (int32_t k = 0; k < st->count; ++k) {
    const int32_t j = st->ind[k];
    const double A = std::fabs(st->val[k]);
    const double w = st->ub[j] - st->lb[j];
    if (iscont(st, j)) {
      R += w * A;
    } else if (A > S - ft) {
      if (S + ft < A && A < S + 1000.0 * ft) close = true;
    } else if (A + m1 > S + 100.0 * ft) {
      raisecoef(st, k, S - A);
      changed = true;
    } else {
      if (A + m2 > S + 100.0 * ft && A + m1 < S - 100.0 * ft && A > m2 + ft) {
        raisecoef(st, k, S - (A + m1));
        changed = true;
      }
      R += w * std::fabs(st->val[k]);
    }
  }
  charge(st, st->count, 5.0);
  if (!close && 1e4 * ft < R && R < S - 10.0 * ft) {
    double r = R;
    for (int32_t k = 0; k < st->count; ++k) {
      const int32_t j = st->ind[k];
      double &a = st->val[k];
      if (!iscont(st, j)) {
        const double A = std::fabs(a);
        if (A > S + 10.0 * ft) {
          a = a > 0 ? 2.0 * R : -2.0 * R;
        } else if (A > S - ft) {
          a = a > 0 ? R : -R;
        }
      }
      r += a > 0 ? a * st->lb[j] : a * st->ub[j];
    }
    st->rhs = r;
    changed = true;
    charge(st, st->count, 3.0);
  }
  if (changed) forget(st);
  return changed;
}

// S4: the rhs of a row without continuous entries comes down to a multiple of the coefficients'
// common divisor.
bool divisorround(rowtightstate *st) {
  if (st->count == 0) return false;
  double g = realgcdarray(st->count, st->val);
  charge(st, st->count, 3.0);
  if (g < 0.001) return false;
  if (g > 1e4) {
    for (int32_t k = 0; k < st->count; ++k) {
      if (!integral(std::fabs(st->val[k]))) return false;
    }
    g = 1.0;
  }
  const double q = st->rhs / g;
  const double f = std::floor(q + 100.0 * st->ft);
  if (!(f < q - st->ft)) return false;
  st->rhs = f * g;
  forget(st);
  return true;
}

// S5: k-rounding of a row over non-negative integers.
bool kround(rowtightstate *st) {
  const double ft = st->ft;
  for (int32_t k = 0; k < st->count; ++k) {
    const int32_t j = st->ind[k];
    if (iscont(st, j)) {
      st->contflag = 1;
      return false;
    }
    if (st->lb[j] < 0.0) return false;
  }
  st->contflag = 0;
  const double d0 = st->rhs - rowtightmax(st);
  if (d0 >= 0.0) return false;
  for (int32_t kk = 2; kk <= 10; ++kk) {
    if (st->count < 2) continue;
    const double t = std::min(0.01, 1000.0 * ft);
    const double f = (t + kk - 1) / d0;
    if (f > -1e-4 || f < -1000.0) continue;
    const double s = d0 * f;
    if (s < ft || s > 1e8) continue;
    const double c = std::ceil(s);
    const double q = s / c;
    bool fail = false;
    bool better = false;
    for (int32_t k = 0; k < st->count && !fail; ++k) {
      const double v = std::fabs(st->val[k] * f);
      const double r = std::ceil(v - 1e-10);
      if (r * q > v + ft) fail = true;
      if (r * q < v - ft) better = true;
    }
    charge(st, st->count, 3.0);
    if (fail || !better) continue;
    double rhs = 0.0;
    for (int32_t k = 0; k < st->count; ++k) {
      const double r = std::ceil(std::fabs(st->val[k] * f) - 1e-10);
      st->val[k] = st->val[k] > 0 ? r : -r;
      const int32_t j = st->ind[k];
      rhs += st->val[k] > 0 ? st->val[k] * st->ub[j] : st->val[k] * st->lb[j];
    }
    st->rhs = rhs - c;
    compact(st, 1e-10);
    forget(st);
    (void)rowtightmin(st);
    return true;
  }
  return false;
}

// S6: integer rounding of the row scaled by a few factors.
bool scaledround(rowtightstate *st) {
  const double m = rowtightmin(st);
  if (std::fabs(m) >= 1e6) return false;
  double cs = 0.0;
  double amin = 1e100;
  double amax = 0.0;
  for (int32_t k = 0; k < st->count; ++k) {
    const int32_t j = st->ind[k];
    const double A = std::fabs(st->val[k]);
    if (iscont(st, j)) cs += std::fabs((st->ub[j] - st->lb[j]) * st->val[k]);
    amin = std::min(amin, A);
    amax = std::max(amax, A);
  }
  charge(st, st->count, 3.0);
  if (cutintround(st, 1.0, cs) != 0) return true;
  if (amax > 0) {
    for (int32_t i = 1; i <= 5; ++i) {
      if (cutintround(st, i / amax, cs) != 0) return true;
    }
  }
  if (amin > 0 && amin < 1e100) {
    for (int32_t i = 1; i <= 10; ++i) {
      if (cutintround(st, 0.5 * i / amin, cs) != 0) return true;
    }
  }
  return false;
}

// Rounding with the divisor of all coefficients but one.
int cutgcdround(ZLVenv *env, rowtightstate *st, int32_t *changed) {
  *changed = 0;
  if (st->count <= 2 || st->contflag == 1) return 0;
  const double first = std::fabs(st->val[0]);
  bool alleq = true;
  for (int32_t k = 0; k < st->count; ++k) {
    if (iscont(st, st->ind[k])) {
      st->contflag = 1;
      return 0;
    }
    const double A = std::fabs(st->val[k]);
    if (!integral(A) || A > 2e7) return 0;
    if (std::fabs(A - first) > 1e-10) alleq = false;
  }
  charge(st, st->count, 3.0);
  if (alleq) return 0;
  st->contflag = 0;
  auto *g = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(st->count)));
  if (g == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  const int rc = gcdtree(env, st->count, st->val, g, st->work);
  if (rc == 0) {
    for (int32_t k = 0; k < st->count; ++k) {
      if (g[k] > 1.0) {
        *changed = cutintround(st, 1.0 / g[k], 0.0);
        break;
      }
    }
  }
  envfree(env, g);
  return rc;
}

// Small coefficients of rows over binaries (and large general integers) lowered or dropped
// where they cannot decide the row.
int32_t cutsmallreduce(rowtightstate *st) {
  if (st->contflag == 1) return 0;
  const double ft = st->ft;
  const double D = rowtightmax(st) - st->rhs;
  int32_t nsmall = 0;
  double sum = 0.0;
  double mn = 1e100;
  double mx = 0.0;
  for (int32_t k = 0; k < st->count; ++k) {
    const int32_t j = st->ind[k];
    const double A = std::fabs(st->val[k]);
    if (iscont(st, j)) {
      st->contflag = 1;
      return 0;
    }
    const double w = st->ub[j] - st->lb[j];
    if (w != 1.0 && !(st->types[j] == 'I' && 2.0 * A > D - ft)) return 0;
    if (A < D - ft) {
      ++nsmall;
      sum += A;
      mn = std::min(mn, A);
      mx = std::max(mx, A);
    }
  }
  charge(st, st->count, 3.0);
  st->contflag = 0;
  if (nsmall == 0) return 0;
  int32_t changed = 0;
  if (sum < D - 10.0 * ft) {
    for (int32_t k = 0; k < st->count; ++k) {
      const int32_t j = st->ind[k];
      const double A = std::fabs(st->val[k]);
      if (st->ub[j] - st->lb[j] != 1.0 || !(A < D - ft)) continue;
      if (st->val[k] > 0) {
        st->rhs -= A * st->ub[j];
      } else {
        st->rhs += A * st->lb[j];
      }
      st->val[k] = 0.0;
      changed = 1;
    }
  } else if (nsmall <= 10 && sum > D + ft && mx - mn > ft) {
    // Small entries to the front, in order.
    int32_t q = 0;
    for (int32_t k = 0; k < st->count; ++k) {
      if (std::fabs(st->val[k]) < D - ft) {
        std::rotate(st->ind + q, st->ind + k, st->ind + k + 1);
        std::rotate(st->val + q, st->val + k, st->val + k + 1);
        ++q;
      }
    }
    double others[10];
    for (int32_t i = 0; i < q; ++i) {
      std::swap(st->ind[0], st->ind[i]);
      std::swap(st->val[0], st->val[i]);
      for (int32_t k = 1; k < q; ++k) others[k - 1] = std::fabs(st->val[k]);
      const double A = std::fabs(st->val[0]);
      double r = cutminovershoot(D - A, q - 1, others);
      // Never past zero: a large entry alone makes up the deficit, so an entry lowered beyond
      // its own size would cut off the points where it and a large entry leave their bounds.
      r = std::min(r, A);
      if (r > ft) {
        const int32_t j = st->ind[0];
        if (st->ub[j] - st->lb[j] > 1.0) r = std::min(r, A - D / 2.0);
        lowercoef(st, 0, r);
        changed = 1;
      }
    }
  }
  if (changed != 0) forget(st);
  return changed;
}

}  // namespace

double rowtightmax(rowtightstate *st) {
  if (st->maxact == ROWTIGHT_UNKNOWN) {
    st->maxact = -minactivity(st->count, st->ind, st->val, st->lb, st->ub, st->work, -1.0);
  }
  return st->maxact;
}

double rowtightmin(rowtightstate *st) {
  if (st->minact == ROWTIGHT_UNKNOWN) {
    st->minact = minactivity(st->count, st->ind, st->val, st->lb, st->ub, st->work, 1.0);
  }
  return st->minact;
}

int32_t cutdropfixed(rowtightstate *st) {
  const int32_t n = st->count;
  const double ft = st->ft;
  int32_t q = 0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t j = st->ind[k];
    const double a = st->val[k];
    const double w = st->ub[j] - st->lb[j];
    if (w < 1e-10 || 0.01 * ft > w * n * std::fabs(a)) {
      leastintorhs(st, k);
      continue;
    }
    if (std::fabs(a) < 1e-10) continue;
    st->ind[q] = j;
    st->val[q] = a;
    ++q;
  }
  charge(st, n, 4.0);
  if (q == n) return 0;
  st->count = q;
  if (st->contflag == 1) st->contflag = -1;
  forget(st);
  return 1;
}

int32_t cutintround(rowtightstate *st, double delta, double contrange) {
  const double ft = st->ft;
  if (st->count < 2 || delta < 1e-4 || delta > 1000.0 || !(contrange * delta < 1.0)) return 0;
  const double m = rowtightmin(st);
  const double beta = (st->rhs - m) * delta;
  if (!(ft <= beta && beta <= 1e8)) return 0;
  const double F = std::floor(beta + 1e-10);
  const double f0 = beta - F;
  // Test pass: entries whose fraction reaches the running threshold round up and pay for it.
  double phi = f0;
  double loss = 0.0;
  for (int32_t k = 0; k < st->count && loss < 1.0; ++k) {
    const int32_t j = st->ind[k];
    const double v = std::fabs(st->val[k]) * delta;
    const double fl = std::floor(v + 1e-10);
    const double w = st->ub[j] - st->lb[j];
    if (iscont(st, j)) {
      loss += w * v;
      continue;
    }
    const double fj = std::max(v - fl, 0.0);
    if (fj >= phi + 1e-10) {
      const double t = w * (1.0 - fj);
      phi += t;
      loss += t;
    } else {
      loss += w * fj;
    }
  }
  charge(st, st->count, 5.0);
  if (!(0.001 < phi && phi < 0.999 && phi - loss > -ft * std::min(1.0, delta))) return 0;
  double rhs = F;
  phi = f0;
  for (int32_t k = 0; k < st->count; ++k) {
    const int32_t j = st->ind[k];
    const double a = st->val[k];
    double nv = 0.0;
    if (!iscont(st, j)) {
      const double v = std::fabs(a) * delta;
      const double fl = std::floor(v + 1e-10);
      const double fj = std::max(v - fl, 0.0);
      if (fj >= phi + 1e-10) {
        phi += (st->ub[j] - st->lb[j]) * (1.0 - fj);
        nv = fl + 1.0;
      } else {
        nv = fl;
      }
    }
    st->val[k] = a > 0 ? nv : -nv;
    rhs += st->val[k] > 0 ? st->val[k] * st->lb[j] : st->val[k] * st->ub[j];
  }
  st->rhs = rhs;
  compact(st, 1e-10);
  st->contflag = 0;
  forget(st);
  charge(st, st->count, 3.0);
  return 1;
}

double cutminovershoot(double t, int32_t n, const double *v) {
  if (std::fabs(t) < 1e-6) return 0.0;
  if (t < 0) return -t;
  if (n == 0) return 1e100;
  const double r1 = cutminovershoot(t - std::fabs(v[0]), n - 1, v + 1);
  if (r1 == 0.0) return 0.0;
  return std::min(r1, cutminovershoot(t, n - 1, v + 1));
}

int cutcoeftighten(ZLVenv *env, int32_t *count, int32_t *ind, double *val, double *rhs,
                   const double *lb, const double *ub, const char *types, int32_t powerflag,
                   int32_t mode, int32_t *changed, workctr *work) {
  rowtightstate st{*count, ind, val, *rhs, lb, ub, types, ROWTIGHT_UNKNOWN, ROWTIGHT_UNKNOWN, -1,
                   env->par[P_FeasibilityTol].d, work};
  int32_t ch = 0;
  int rc = 0;
  auto finish = [&]() {
    *count = st.count;
    *rhs = st.rhs;
    *changed = ch;
    return rc;
  };
  auto dropredundant = [&]() {
    if (!redundant(&st)) return false;
    ch = 1;
    st.count = 0;
    st.rhs = 0.0;
    return true;
  };
  if (dropredundant() || mode == -2) return finish();
  if (cutdropfixed(&st) != 0) ch = 1;
  if (dropredundant() || mode == -1) return finish();
  // A row of continuous entries only has nothing more to gain.
  int32_t first = 0;
  while (first < st.count && iscont(&st, st.ind[first])) ++first;
  charge(&st, first + 1, 2.0);
  if (first == st.count) return finish();
  if (first > 0) st.contflag = 1;
  if (integral(st.rhs) && cutisuniform(&st)) return finish();
  if (mode >= 1) {
    int32_t kch = 0;
    int32_t done = 0;
    rc = cutknaplift(env, &st, mode, &kch, &done);
    if (rc != 0) return finish();
    if (kch != 0) ch = 1;
    if (done != 0) return finish();
  }
  bool swept = false;
  for (int32_t sweep = 0; sweep < 10 && st.count > 0; ++sweep) {
    if (sweep > 0 && !swept) break;
    swept = false;
    if (tightenmax(&st)) swept = true;
    if (tightenmin(&st)) swept = true;
    settlecont(&st);
    if (st.contflag != 1) {
      if (divisorround(&st)) swept = true;
      if (mode >= 1 && kround(&st)) swept = true;
    }
    if (mode >= 1 && scaledround(&st)) swept = true;
    if (swept) ch = 1;
    if (mode <= 0) break;
  }
  if (mode >= 1) {
    int32_t gch = 0;
    rc = cutgcdround(env, &st, &gch);
    if (rc != 0) return finish();
    if (gch != 0) ch = 1;
    if (powerflag != 0 && cutsmallreduce(&st) != 0) ch = 1;
    if (ch != 0) cutdropfixed(&st);
  }
  const double D = rowtightmax(&st) - st.rhs;
  if (D > st.ft && D < 1e10 && cutintround(&st, 1.0 / D, 0.0) != 0) ch = 1;
  return finish();
}

}  // namespace zelvon
