// How the quadratic part of one constraint (or of the objective) can be written as a
// second-order cone: the split of the term list into a coupled part, private squares and one
// special term, and the completion of squares that absorbs linear terms into shifted heads.
#include <algorithm>
#include <cmath>
#include <utility>

#include "env/partable.h"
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
  // The indefinite blocks (two-column blocks, hubs, triangles) are left to the factorization,
  // which accepts them only when they are positive semi-definite after all.
  if (*shape >= 3) {
    *shape = 0;
    return 0;
  }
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
  rec->shape = *shape;
  double rhs1 = rhs;
  int32_t completed = 0;
  int32_t covered = 0;  // linear terms on coupled columns folded into the augmented list
  const int32_t p = *special;
  int result = 0;
  if (*shape == 1) {
    const int32_t t = rows[p];
    const double q = vals[p];
    const double ct = dense[t];
    double w = 0.0;
    if (ct != 0.0) {
      w = -0.5 * ct / q;
      rec->shifts[p] = w;
      rhs1 = rhs - (ct * w + q * w * w);
      if (sqcount != nullptr) --sqcount[t];
      completed = 1;
    }
    rec->head1 = t;
    rec->shift1 = w;
    const double lo = lb[t] - w + TINY, hi = ub[t] - w - TINY;
    if (hi > lo && lo * hi < 0) result = ZLV_ERROR_Q_NOT_PSD;
    rec->lo1 = shifted(lb[t], w, false);
    rec->hi1 = shifted(ub[t], w, true);
  } else if (*shape == 2) {
    const int32_t u = rows[p], v = cols[p];
    const double q = vals[p];
    const double cu = dense[u], cv = dense[v];
    double wu = 0.0, wv = 0.0;
    if (cu != 0.0 || cv != 0.0) {
      wu = -cv / q;
      wv = -cu / q;
      rhs1 = rhs + cu * cv / q;
      completed = (cu != 0.0 ? 1 : 0) + (cv != 0.0 ? 1 : 0);
    }
    rec->head1 = u;
    rec->head2 = v;
    rec->shift1 = wu;
    rec->shift2 = wv;
    rec->lo1 = shifted(lb[u], wu, false);
    rec->hi1 = shifted(ub[u], wu, true);
    rec->lo2 = shifted(lb[v], wv, false);
    rec->hi2 = shifted(ub[v], wv, true);
  }
  if (result == 0) {
    // Private squares behind the coupled part (and behind the special term) absorb the linear
    // term of their column into a shift.
    const int32_t from = p >= 0 ? p + 1 : *nc;
    for (int32_t k = from; k < n; ++k) {
      if (rows[k] != cols[k] || vals[k] <= 0) continue;
      const int32_t x = rows[k];
      const double cx = dense[x];
      if (cx == 0.0) continue;
      const double w = -0.5 * cx / vals[k];
      rec->shifts[k] = w;
      rhs1 += vals[k] * w * w;
      ++completed;
      if (sqcount != nullptr) --sqcount[x];
    }
    // Linear terms on coupled columns are folded, with the right-hand side, into an augmented
    // term list that the factorization takes with a placeholder column for the constant 1.
    if ((*shape == 1 || *shape == 2) && completed < nl && coltype == nullptr && rhs1 <= -TINY &&
        aug != nullptr) {
      int32_t m = 0;
      for (int32_t t = 0; t < nl; ++t) {
        bool coupled = false;
        for (int32_t k = 0; k < *nc && !coupled; ++k) {
          coupled = rows[k] == linind[t] || cols[k] == linind[t];
        }
        if (coupled) ++m;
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
          bool coupled = false;
          for (int32_t k = 0; k < *nc && !coupled; ++k) {
            coupled = rows[k] == linind[t] || cols[k] == linind[t];
          }
          if (!coupled) continue;
          aug->rows[at] = linind[t];
          aug->cols[at] = aug->placeholder;
          aug->vals[at++] = linval[t];
        }
        aug->rows[at] = aug->cols[at] = aug->placeholder;
        aug->vals[at++] = -rhs1;
        aug->count = at;
        rec->augmented = 1;
        covered = m;
      }
    }
    const bool augmented = rec->augmented != 0;
    if (completed + covered < nl || rhs1 > TINY || (augmented && rhs1 > -TINY)) {
      result = ZLV_ERROR_Q_NOT_PSD;
    }
    if (augmented) rhs1 = 0.0;
  }
  if (result == 0) {
    rec->rhs = rhs1;
    rec->completed = completed;
    if (*shape == 2) {
      const double a = vals[p];
      const double b = rhs1 < -1e-6 ? 0.0 : 1e-6;
      if (!productsign(a, b, rec->lo1, rec->hi1, rec->lo2, rec->hi2)) {
        result = ZLV_ERROR_Q_NOT_PSD;
      }
    }
  }
  if (result == 0) {
    if (p >= 0 && *nc > 0) {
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
    const int32_t toconvex = par[P_ZELV_PAR_PREQTOCONVEX].i;
    const bool keep =
        (toconvex != 0 && (par[P_Presolve].i != 0 || toconvex > 0)) ||
        (completed == 0 && *shape <= 2 && rec->augmented == 0 &&
         (*shape == 2 ? *nc == 0 : (coltype == nullptr || *nc == 0)));
    if (!keep) result = ZLV_ERROR_Q_NOT_PSD;
  }
  cleardense();
  if (result != 0) {
    preqshapefree(env, rec);
    ordered(rows, cols, *nc);
    return result;
  }
  *out = rec;
  return 0;
}

}  // namespace zelvon
