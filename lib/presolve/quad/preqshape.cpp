// How the quadratic part of one constraint (or of the objective) can be written as a
// second-order cone: the split of the term list into a coupled part, private squares and one
// special term, and the completion of squares that absorbs linear terms into shifted heads.
#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "env/params/partable.h"
#include "presolve/quad/prequad.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

constexpr double TINY = 1e-10;
constexpr double INF = 1e30;

void swapterm(int32_t *rows, int32_t *cols, double *vals, int32_t a, int32_t b) {
  std::swap(rows[a], rows[b]);
  std::swap(cols[a], cols[b]);
  std::swap(vals[a], vals[b]);
}

void ordered(int32_t *rows, int32_t *cols, int32_t n) {
  for (int32_t k = 0; k < n; ++k) {
    if (rows[k] > cols[k]) std::swap(rows[k], cols[k]);
  }
}

double shifted(double bound, double shift, bool upper) {
  if (upper ? bound >= INF : bound <= -INF) return upper ? INF : -INF;
  return bound - shift;
}

// The product sign test on the intervals of U and V for a product with coefficient a: a > 0
// needs opposite signs, a <= 0 equal signs. A sign-definite side clips the other at 0.
bool productsign(double a, double b, double &loU, double &hiU, double &loV, double &hiV) {
  auto clip = [&](double lo, double hi, double &olo, double &ohi) {
    const bool positive = lo >= b;
    if (!positive && !(hi <= -b)) return false;
    // The other side's needed sign.
    const bool wantpositive = a > 0 ? !positive : positive;
    if (wantpositive) {
      olo = std::max(olo, 0.0);
    } else {
      ohi = std::min(ohi, 0.0);
    }
    return true;
  };
  if (clip(loU, hiU, loV, hiV)) return true;
  if (clip(loV, hiV, loU, hiU)) return true;
  if (a > 0) return !(loV < hiU && loU < hiV);
  return !(loU + loV < 0 && hiU + hiV > 0);
}


// The interval of f1 X + f2 Y: coefficients below 1e-13 in magnitude are ignored, infinite ends
// stay infinite.
void interval2(double f1, double lo1, double hi1, double f2, double lo2, double hi2, double *lo,
               double *hi) {
  double a = 0.0, b = 0.0;
  for (auto [f, l, h] : {std::tuple{f1, lo1, hi1}, std::tuple{f2, lo2, hi2}}) {
    if (std::fabs(f) < 1e-13) continue;
    const double x = f > 0 ? l : h, y = f > 0 ? h : l;
    const bool xinf = x <= -INF || x >= INF, yinf = y <= -INF || y >= INF;
    a = a <= -INF || xinf ? -INF : a + f * x;
    b = b >= INF || yinf ? INF : b + f * y;
  }
  *lo = a;
  *hi = b;
}

}  // namespace

int preqtermshape(int flag, int32_t count, int32_t *rows, int32_t *cols, double *vals,
                  int32_t *deg, int32_t *sqcount, int32_t *nc, int32_t *special, int32_t *shape) {
  *nc = count;
  *special = -1;
  *shape = 0;
  for (int32_t k = 0; k < count; ++k) {
    ++deg[rows[k]];
    if (cols[k] != rows[k]) ++deg[cols[k]];
  }
  int32_t end = count;
  int32_t spterm = -1;
  bool fail = false;
  int32_t negshared = 0, halfprivate = 0;
  int32_t k = 0;
  while (k < end) {
    const int32_t i = rows[k], j = cols[k];
    const bool square = i == j;
    if (deg[i] == 1 && deg[j] == 1) {
      --end;
      swapterm(rows, cols, vals, k, end);
      if (!square || vals[end] < 0) {
        if (spterm >= 0) {
          fail = true;
          break;
        }
        spterm = end;
      }
      if (square && sqcount != nullptr) ++sqcount[i];
      continue;
    }
    if (square && vals[k] < 0) ++negshared;
    if (!square && ((deg[i] == 1) != (deg[j] == 1))) ++halfprivate;
    ++k;
  }
  const int32_t front = end;
  if (!fail) {
    const int tally =
        ((negshared != 0 || halfprivate != 0) ? 1 : 0) + (flag != 0 ? 1 : 0) + (spterm >= 0 ? 1 : 0);
    if (tally > 1) fail = true;
  }
  int32_t found = -1;
  if (!fail) {
    auto alltwice = [&] {
      for (int32_t t = 0; t < 3; ++t) {
        if (deg[rows[t]] != 2 || deg[cols[t]] != 2) return false;
      }
      return true;
    };
    if (front == 3 && alltwice()) {
      int32_t products = 0, first = -1;
      for (int32_t t = 0; t < 3; ++t) {
        if (rows[t] != cols[t]) {
          ++products;
          if (first < 0) first = t;
        }
      }
      if (products == 1) {
        swapterm(rows, cols, vals, 0, first);
        if (vals[2] < vals[1]) swapterm(rows, cols, vals, 1, 2);
        if (vals[0] * vals[0] > 4.0000000001 * vals[1] * vals[2]) found = 3;
      } else if (products == 3 && count == 3) {
        if (vals[0] * vals[1] * vals[2] < 0) found = 5;
      }
    }
    if (found < 0 && front == 2) {
      if (rows[1] == cols[1]) {
        found = 3;
      } else if (rows[0] == cols[0]) {
        swapterm(rows, cols, vals, 0, 1);
        found = 3;
      }
    }
    if (found < 0 && spterm < 0 && front >= 2 && rows[0] != cols[0]) {
      int32_t hub = -1;
      for (int32_t c : {rows[0], cols[0]}) {
        const int32_t other = c == rows[0] ? cols[0] : rows[0];
        if (deg[c] == front && deg[other] == 1) hub = c;
      }
      bool ok = hub >= 0;
      for (int32_t t = 0; ok && t < front; ++t) {
        if (rows[t] == cols[t]) {
          ok = false;
          break;
        }
        const int32_t other = rows[t] == hub ? cols[t] : (cols[t] == hub ? rows[t] : -1);
        if (other < 0 || deg[other] != 1) {
          ok = false;
          break;
        }
        rows[t] = hub;
        cols[t] = other;
      }
      if (ok) found = 4;
    }
    if (found < 0) {
      if ((negshared == 0 && halfprivate == 0) || front <= 2) {
        found = 0;
      } else {
        fail = true;
      }
    }
  }
  for (int32_t t = 0; t < count; ++t) deg[rows[t]] = deg[cols[t]] = 0;
  if (fail) {
    ordered(rows, cols, front);
    return 1;
  }
  if (spterm >= 0) {
    swapterm(rows, cols, vals, front, spterm);
    found = rows[front] == cols[front] ? 1 : 2;
    *special = front;
  }
  *nc = front;
  *shape = found;
  return 0;
}

void preqshapefree(ZLVenv *env, preqshaperec *rec) {
  if (rec == nullptr) return;
  envfree(env, rec->shifts);
  envfree(env, rec);
}

int preqcompletesq(ZLVenv *env, int32_t *shape, int32_t *special, double *lb, double *ub,
                   const char *coltype, double rhs, int32_t *count, int32_t *nc,
                   int32_t *sqcount, int32_t *rows, int32_t *cols, double *vals, int32_t *nlin,
                   int32_t *linind, double *linval, double *dense, preqshaperec **out,
                   preqauglist *aug) {
  *out = nullptr;
  const parslot *par = env->par;
  auto *rec = static_cast<preqshaperec *>(envcalloc(env, 1, sizeof(preqshaperec)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  rec->head1 = rec->head2 = rec->head3 = -1;
  const int32_t n = *count;
  const int32_t nl = *nlin;
  if (nl > 0) {
    rec->shifts = static_cast<double *>(envcalloc(env, static_cast<size_t>(n), sizeof(double)));
    if (rec->shifts == nullptr) {
      preqshapefree(env, rec);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    rec->nshifts = n;
    for (int32_t t = 0; t < nl; ++t) dense[linind[t]] += linval[t];
  }
  auto cleardense = [&] {
    for (int32_t t = 0; t < nl; ++t) dense[linind[t]] = 0.0;
  };
  // The linear coefficient of a column, taken out of the work array once it is absorbed.
  int32_t completed = 0;
  auto take = [&](int32_t j) {
    const double c = dense[j];
    if (c != 0.0) ++completed;
    dense[j] = 0.0;
    return c;
  };
  auto setshift = [&](int32_t k, double w) {
    if (rec->shifts != nullptr) rec->shifts[k] = w;
  };
  // The shape falls back to the generic one: the coupled terms go to the factorization.
  auto generic = [&] {
    cleardense();
    preqshapefree(env, rec);
    *shape = 0;
    *special = -1;
    ordered(rows, cols, *nc);
    return 0;
  };
  auto reject = [&] {
    cleardense();
    preqshapefree(env, rec);
    ordered(rows, cols, *nc);
    return ZLV_ERROR_Q_NOT_PSD;
  };
  double rhs1 = rhs;
  const int32_t p = *special;
  bool signtest = false;  // the product sign test of the heads is still to be made
  double signcoef = 1.0;
  bool fromblock = false;  // a three-term block turned into a product
  if (*shape == 1) {
    const int32_t t = rows[p];
    const double q = vals[p];
    const double ct = take(t);
    double w = 0.0;
    if (ct != 0.0) {
      w = -0.5 * ct / q;
      setshift(p, w);
      rhs1 = rhs - (ct * w + q * w * w);
      if (sqcount != nullptr) --sqcount[t];
    }
    rec->head1 = t;
    rec->shift1 = w;
    const double lo = lb[t] - w + TINY, hi = ub[t] - w - TINY;
    if (hi > lo && lo * hi < 0) return reject();
    rec->lo1 = shifted(lb[t], w, false);
    rec->hi1 = shifted(ub[t], w, true);
  } else if (*shape == 2) {
    const int32_t u = rows[p], v = cols[p];
    const double q = vals[p];
    const double cu = take(u), cv = take(v);
    const double wu = -cv / q, wv = -cu / q;
    rhs1 = rhs + cu * cv / q;
    rec->head1 = u;
    rec->head2 = v;
    rec->shift1 = wu;
    rec->shift2 = wv;
    signtest = true;
    signcoef = q;
  } else if (*shape == 3) {
    // Product q0 h1 h2 first, then the square q1 h1^2 and, with three terms, q2 h2^2.
    const bool three = *nc == 3;
    const int32_t h1 = rows[1];
    const int32_t h2 = rows[0] == h1 ? cols[0] : rows[0];
    const double q0 = vals[0], q1 = vals[1], q2 = three ? vals[2] : 0.0;
    rec->head1 = h1;
    rec->head2 = h2;
    const double c1 = dense[h1], c2 = dense[h2];
    double w1 = 0.0, w2 = 0.0;
    if (c1 != 0.0 || c2 != 0.0) {
      if (three && std::fabs(q0 * q0 - 4 * q1 * q2) <= 0.001 * q0 * q0) return generic();
      const double e = 1.0 / (4 * q1 * q2 - q0 * q0);
      w1 = e * (q0 * c2 - 2 * c1 * q2);
      w2 = e * (q0 * c1 - 2 * c2 * q1);
      rhs1 = rhs - (c2 * w2 + c1 * w1 + q1 * w1 * w1 + (q2 * w2 + q0 * w1) * w2);
      take(h1);
      take(h2);
    }
    rec->shift1 = w1;
    rec->shift2 = w2;
    const double lo1 = shifted(lb[h1], w1, false), hi1 = shifted(ub[h1], w1, true);
    const double lo2 = shifted(lb[h2], w2, false), hi2 = shifted(ub[h2], w2, true);
    if (q1 > 0 && q2 >= 0) {
      // The product of the two shifted heads with private squares of both.
      *shape = 2;
      *special = 0;
      *nc = 0;
      setshift(1, w1);
      if (three) setshift(2, w2);
      signtest = true;
      signcoef = q0;
      fromblock = three;
    } else {
      // -w0^2 + w1^2 with w0, w1 linear forms of the shifted heads, from L1 L2.
      const double d = q0 * q0 - 4 * q1 * q2;
      const double g1 = three ? (q0 + std::sqrt(d)) / (2 * q1) : 0.0;
      const double g2 = three ? (q0 - std::sqrt(d)) / (2 * q1) : 0.0;
      double l1lo, l1hi, l2lo, l2hi;
      if (three) {
        interval2(1.0, lo1, hi1, g1, lo2, hi2, &l1lo, &l1hi);
        interval2(1.0, lo1, hi1, g2, lo2, hi2, &l2lo, &l2hi);
      } else {
        l1lo = lo1;
        l1hi = hi1;
        interval2(q1, lo1, hi1, q0, lo2, hi2, &l2lo, &l2hi);
      }
      if (!productsign(three ? q1 : 1.0, 1e-6, l1lo, l1hi, l2lo, l2hi)) {
        return three ? generic() : reject();
      }
      const double s = l1lo + l1hi >= 0 ? 1.0 : -1.0;
      if (three) {
        const double r = std::sqrt(-q1);
        rec->form1[0] = s * r;
        rec->form1[1] = -0.5 * s * q0 / r;
        rec->form2[0] = 0.0;
        rec->form2[1] = 0.5 * std::sqrt(d) / r;
      } else {
        rec->form1[0] = (0.5 - 0.5 * q1) * s;
        rec->form1[1] = -0.5 * q0 * s;
        rec->form2[0] = 0.5 * q1 + 0.5;
        rec->form2[1] = 0.5 * q0;
      }
      rec->lo1 = 0.0;
      rec->lo2 = -INF;
      rec->hi1 = rec->hi2 = INF;
    }
  } else if (*shape == 4) {
    // Hub u times private columns: sum a_i u y_i + c_u u + sum c_i y_i
    // = (u + rho)(sum a_i y_i + c_u) - rho c_u when every c_i = a_i rho.
    const int32_t u = rows[0];
    const double rho = dense[cols[0]] / vals[0];
    double vlo = 0.0, vhi = 0.0;
    for (int32_t k = 0; k < *nc; ++k) {
      const int32_t y = cols[k];
      if (std::fabs(dense[y] - vals[k] * rho) > TINY) return reject();
      take(y);
      double tlo, thi;
      interval2(vals[k], lb[y], ub[y], 0.0, 0.0, 0.0, &tlo, &thi);
      vlo = vlo <= -INF || tlo <= -INF ? -INF : vlo + tlo;
      vhi = vhi >= INF || thi >= INF ? INF : vhi + thi;
    }
    const double cu = take(u);
    ++completed;
    rec->head1 = u;
    rec->shift1 = -rho;
    rec->shift2 = -cu;
    rhs1 = rhs + cu * rho;
    rec->lo1 = shifted(lb[u], -rho, false);
    rec->hi1 = shifted(ub[u], -rho, true);
    rec->lo2 = vlo <= -INF ? -INF : cu + vlo;
    rec->hi2 = vhi >= INF ? INF : cu + vhi;
    signtest = true;
    signcoef = 1.0;
  } else if (*shape == 5) {
    if (nl > 0 || rhs >= TINY) return reject();
    // The one negative product (when there is exactly one) goes second.
    int32_t negs = 0, neg = -1;
    for (int32_t k = 0; k < 3; ++k) {
      if (vals[k] < 0) {
        ++negs;
        neg = k;
      }
    }
    if (negs == 1 && neg != 1) swapterm(rows, cols, vals, 1, neg);
    // With the column types known, a product with a binary column goes last when the last one
    // has none.
    if (coltype != nullptr) {
      auto binary = [&](int32_t k) { return coltype[rows[k]] == 'B' || coltype[cols[k]] == 'B'; };
      if (binary(0) && !binary(2)) swapterm(rows, cols, vals, 0, 2);
    }
    // a is shared by the first two products, b is the first's other column, c the second's.
    int32_t a = rows[0];
    if (a != rows[1] && a != cols[1]) a = cols[0];
    const int32_t b = rows[0] == a ? cols[0] : rows[0];
    const int32_t c = rows[1] == a ? cols[1] : rows[1];
    const double q0 = vals[0], q1 = vals[1], q2 = vals[2];
    const double r1 = q2 / q0, r2 = q1 / q0;
    // Where A = a + r1 c may reach 0 and A - B may be negative, the cone holds only for the
    // absolute value of A - B; that split needs the column types of the caller.
    bool variant = false;
    if (q0 * q1 < 0 && lb[a] + r1 * lb[c] < 9.999999999999999e-06 &&
        lb[a] + (r1 - r2) * lb[c] - ub[b] < -TINY) {
      if (coltype == nullptr || q0 <= 0) return generic();
      variant = true;
    }
    if (lb[a] <= -TINY || lb[b] <= -TINY || lb[c] <= -TINY) return generic();
    lb[a] = std::max(lb[a], 0.0);
    lb[b] = std::max(lb[b], 0.0);
    lb[c] = std::max(lb[c], 0.0);
    if (sqcount != nullptr) ++sqcount[c];
    rec->head1 = a;
    rec->head2 = b;
    rec->head3 = c;
    rec->shift1 = r1;
    rec->shift2 = r2;
    if (variant) {
      // q0 A B = (s (A + B))^2 - (s (A - B))^2 with s = sqrt(q0) / 2: the record's first form is
      // s (A - B) = s a - s b + s (r1 - r2) c, the second s (A + B) = s a + s b + s (r1 + r2) c.
      // Their intervals take the c term whatever its sign: a bound left without it would cut
      // points off.
      const double s = 0.5 * std::sqrt(q0);
      rec->variant = 1;
      rec->form1[0] = s;
      rec->form1[1] = -s;
      rec->form2[0] = s;
      rec->form2[1] = s;
      double lo = 0.0, hi = 0.0;
      interval2(s, lb[a], ub[a], -s, lb[b], ub[b], &lo, &hi);
      double clo = 0.0, chi = 0.0;
      interval2(s * (r1 - r2), lb[c], ub[c], 0.0, 0.0, 0.0, &clo, &chi);
      rec->lo1 = lo <= -INF || clo <= -INF ? -INF : lo + clo;
      rec->hi1 = hi >= INF || chi >= INF ? INF : hi + chi;
      interval2(s, lb[a], ub[a], s, lb[b], ub[b], &lo, &hi);
      interval2(s * (r1 + r2), lb[c], ub[c], 0.0, 0.0, 0.0, &clo, &chi);
      rec->lo2 = lo <= -INF || clo <= -INF ? -INF : lo + clo;
      rec->hi2 = hi >= INF || chi >= INF ? INF : hi + chi;
    } else {
      rec->lo1 = lb[a] + r1 * lb[c];
      rec->hi1 = ub[a] >= INF || ub[c] >= INF ? INF : ub[a] + r1 * ub[c];
      interval2(1.0, lb[b], ub[b], r2, lb[c], ub[c], &rec->lo2, &rec->hi2);
      if (rec->lo1 > 9.999999999999999e-06) {
        if (q0 < 0) {
          rec->lo2 = std::max(rec->lo2, 0.0);
        } else {
          rec->hi2 = std::min(rec->hi2, 0.0);
        }
      }
    }
  }
  if (*shape == 1 || *shape == 2) {
    const int32_t h1 = rec->head1, h2 = rec->head2;
    if (*shape == 2) {
      rec->lo1 = shifted(lb[h1], rec->shift1, false);
      rec->hi1 = shifted(ub[h1], rec->shift1, true);
      rec->lo2 = shifted(lb[h2], rec->shift2, false);
      rec->hi2 = shifted(ub[h2], rec->shift2, true);
    }
  }
  // Private squares behind the coupled part (and behind the special term) absorb the linear
  // term of their column into a shift.
  const int32_t from = *special >= 0 ? *special + 1 : *nc;
  for (int32_t k = from; k < n; ++k) {
    if (rows[k] != cols[k] || vals[k] <= 0) continue;
    const int32_t x = rows[k];
    if (dense[x] == 0.0) continue;
    const double w = -0.5 * take(x) / vals[k];
    setshift(k, w);
    rhs1 += vals[k] * w * w;
    if (sqcount != nullptr) --sqcount[x];
  }
  // Linear terms on coupled columns are folded, with the right-hand side, into an augmented
  // term list that the factorization takes with a placeholder column for the constant 1.
  bool left = false;
  for (int32_t t = 0; t < nl; ++t) left = left || dense[linind[t]] != 0.0;
  if ((*shape == 1 || *shape == 2) && left && coltype == nullptr && rhs1 <= -TINY &&
      aug != nullptr && *nc > 0) {
    int32_t m = 0;
    for (int32_t t = 0; t < nl; ++t) {
      bool coupled = false;
      for (int32_t k = 0; k < *nc && !coupled; ++k) {
        coupled = rows[k] == linind[t] || cols[k] == linind[t];
      }
      if (coupled && dense[linind[t]] != 0.0) ++m;
    }
    if (m > 0) {
      const int32_t need = *nc + m + 1;
      if (aug->cap < need) {
        const int32_t cap = std::max(need, 2 * aug->cap);
        auto *r = static_cast<int32_t *>(envrealloc(env, aug->rows, sizeof(int32_t) * cap));
        if (r != nullptr) aug->rows = r;
        auto *c = static_cast<int32_t *>(envrealloc(env, aug->cols, sizeof(int32_t) * cap));
        if (c != nullptr) aug->cols = c;
        auto *v = static_cast<double *>(envrealloc(env, aug->vals, sizeof(double) * cap));
        if (v != nullptr) aug->vals = v;
        if (r == nullptr || c == nullptr || v == nullptr) {
          cleardense();
          preqshapefree(env, rec);
          return ZLV_ERROR_OUT_OF_MEMORY;
        }
        aug->cap = cap;
      }
      int32_t at = 0;
      for (int32_t k = 0; k < *nc; ++k) {
        aug->rows[at] = rows[k];
        aug->cols[at] = cols[k];
        aug->vals[at++] = vals[k];
      }
      for (int32_t t = 0; t < nl; ++t) {
        const int32_t j = linind[t];
        bool coupled = false;
        for (int32_t k = 0; k < *nc && !coupled; ++k) coupled = rows[k] == j || cols[k] == j;
        if (!coupled || dense[j] == 0.0) continue;
        aug->rows[at] = j;
        aug->cols[at] = aug->placeholder;
        aug->vals[at++] = dense[j];
        dense[j] = 0.0;
      }
      aug->rows[at] = aug->cols[at] = aug->placeholder;
      aug->vals[at++] = -rhs1;
      aug->count = at;
      rec->augmented = 1;
      rhs1 = 0.0;
      left = false;
    }
  }
  if (left || rhs1 > TINY) {
    if (fromblock) {
      // A three-term block that cannot absorb its linear terms goes back to the factorization.
      *nc = 3;
      *special = -1;
      return generic();
    }
    return reject();
  }
  rec->rhs = rhs1;
  rec->completed = completed;
  rec->shape = *shape;
  if (signtest) {
    const double b = rhs1 < -1e-6 ? 0.0 : 1e-6;
    if (!productsign(signcoef, b, rec->lo1, rec->hi1, rec->lo2, rec->hi2)) return reject();
  }
  if (*shape == 1 || *shape == 2 || *shape == 4) {
    if (*special >= 0 && *nc > 0) {
      rec->boundspending = 1;
    } else {
      auto tighten = [&](int32_t h, double shift, double lo, double hi) {
        if (h < 0) return;
        if (lo > -INF) lb[h] = std::max(lb[h], shift + lo);
        if (hi < INF) ub[h] = std::min(ub[h], shift + hi);
        if (coltype != nullptr && coltype[h] != 'C') {
          const double tol = par[P_IntFeasTol].d;
          lb[h] = std::ceil(lb[h] - tol);
          ub[h] = std::floor(ub[h] + tol);
        }
      };
      tighten(rec->head1, rec->shift1, rec->lo1, rec->hi1);
      tighten(rec->head2, rec->shift2, rec->lo2, rec->hi2);
    }
  }
  const int32_t toconvex = par[P_ZELV_PAR_PREQTOCONVEX].i;
  const bool keep =
      (toconvex != 0 && (par[P_Presolve].i != 0 || toconvex > 0)) ||
      (completed == 0 && *shape <= 2 && rec->augmented == 0 &&
       (*shape == 2 ? *nc == 0 : (coltype == nullptr || *nc == 0)));
  cleardense();
  if (!keep) {
    preqshapefree(env, rec);
    ordered(rows, cols, *nc);
    return ZLV_ERROR_Q_NOT_PSD;
  }
  *out = rec;
  return 0;
}

}  // namespace zelvon
