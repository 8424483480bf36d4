// PSD cuts over a small set of columns whose pairwise products are all related.
//
// M = [[1, x^T], [x, X]] with X_jk = x_j x_k is positive semidefinite at every point. At the LP
// point each X_jk is read from its relation (a product row's linear side, or the identity a
// clique gives two binaries) and each diagonal entry from the secant of x^2 over the column's
// bounds. When that matrix is indefinite, the eigenvector v of its smallest eigenvalue gives
// v^T M v >= 0, made linear by replacing every product and square by an upper estimate that
// holds at every feasible point: the secant for squares, the relation's side that bounds the
// term from above (or the largest value of the term over the bounds) for products.
#include <algorithm>
#include <cmath>
#include <vector>

#include "mip/cuts/cutrowstore.h"
#include "mip/separators/sepbqp.h"
#include "runtime/numeric.h"

namespace zelvon {

namespace {

constexpr double INF = 1e30;
constexpr int32_t TYPE_PSD = 26;

// Value at x of the relation of pair (j, k) of the columns cj, ck.
double pairvalue(const cutrowstore *st, const double *x, const bqppair &pr, int32_t cj,
                 int32_t ck) {
  switch (pr.code) {
    case -1: return 0.0;
    case -2: return x[cj];
    case -3: return x[ck];
    case -4: return x[cj] + x[ck] - 1.0;
    default: break;
  }
  return st->cK[pr.row] * x[st->K[pr.row]] + st->cI[pr.row] * x[st->I[pr.row]] +
         st->cJ[pr.row] * x[st->J[pr.row]] + st->d[pr.row];
}

// The largest value of w a b over a in [la, ua], b in [lb, ub] (finite bounds).
double bilinmax(double w, double la, double ua, double lb, double ub) {
  return std::max(std::max(w * la * lb, w * la * ub), std::max(w * ua * lb, w * ua * ub));
}

double norm2(const std::vector<double> &v) {
  double s = 0.0;
  for (double a : v) s += a * a;
  return std::sqrt(s);
}

// Power iteration on M - sigma I from a random start; returns the eigenvalue estimate of M and
// leaves the vector in v. With ortho given, every iterate is kept orthogonal to it.
double poweriterate(const std::vector<double> &M, int32_t N, double sigma, uint64_t *rng,
                    const std::vector<double> *ortho, std::vector<double> &v, double *units) {
  v.assign(static_cast<size_t>(N), 0.0);
  for (int32_t r = 0; r < N; ++r) v[r] = 2.0 * rngdbl(rng) - 1.0;
  auto orthogonalise = [&](std::vector<double> &w) {
    if (ortho == nullptr) return;
    double d = 0.0;
    for (int32_t r = 0; r < N; ++r) d += w[r] * (*ortho)[r];
    for (int32_t r = 0; r < N; ++r) w[r] -= d * (*ortho)[r];
  };
  orthogonalise(v);
  double nv = norm2(v);
  if (nv < 1e-10) return 0.0;
  for (double &a : v) a /= nv;
  std::vector<double> y(static_cast<size_t>(N));
  double mu = 0.0;
  double prev = 0.0;
  for (int32_t it = 1; it <= 100; ++it) {
    *units += 3.0 * N * N;
    for (int32_t r = 0; r < N; ++r) {
      double t = -sigma * v[r];
      for (int32_t c = 0; c < N; ++c) t += M[static_cast<size_t>(r) * N + c] * v[c];
      y[r] = t;
    }
    mu = 0.0;
    for (int32_t r = 0; r < N; ++r) mu += v[r] * y[r];
    orthogonalise(y);
    const double ny = norm2(y);
    if (ny < 1e-10) break;
    for (int32_t r = 0; r < N; ++r) v[r] = y[r] / ny;
    if (it > 5 && std::fabs(mu - prev) < 1e-6) break;
    prev = mu;
  }
  return mu + sigma;
}

}  // namespace

int seppsdcut(const cutrowstore *st, const double *x, const double *lb, const double *ub,
              int32_t n, const int32_t *cols, const bqppair *pairs, bqpacc *acc,
              std::vector<bqpcut> *out, double *units) {
  if (n < 2) return 0;
  for (int32_t k = 1; k < n; ++k) {
    for (int32_t j = 0; j < k; ++j) {
      if (pairs[bqppairat(j, k)].code == -5) return 0;
    }
  }
  const int32_t N = n + 1;
  std::vector<double> M(static_cast<size_t>(N) * N, 0.0);
  auto at = [&](int32_t r, int32_t c) -> double & { return M[static_cast<size_t>(r) * N + c]; };
  at(0, 0) = 1.0;
  for (int32_t k = 0; k < n; ++k) {
    const int32_t c = cols[k];
    const double l = lb[c], u = ub[c];
    if (l <= -INF || u >= INF || u <= l + 1e-6) return 0;
    at(0, k + 1) = at(k + 1, 0) = x[c];
    at(k + 1, k + 1) = (x[c] - l) * (u + l) + l * l;
  }
  bool violated = false;
  for (int32_t k = 1; k < n; ++k) {
    for (int32_t j = 0; j < k; ++j) {
      const bqppair &pr = pairs[bqppairat(j, k)];
      const double v = pairvalue(st, x, pr, cols[j], cols[k]);
      at(j + 1, k + 1) = at(k + 1, j + 1) = v;
      const double d = x[cols[j]] * x[cols[k]] - v;
      const char dir = pr.code >= 0 ? pr.dir : '=';
      if ((dir == '<' && d > 1e-6) || (dir == '>' && d < -1e-6) || (dir == '=' && std::fabs(d) > 1e-6)) {
        violated = true;
      }
    }
  }
  *units += 3.0 * N * N;
  if (!violated) return 0;
  std::vector<double> v;
  double lambda = 0.0;
  double F = 0.0;
  for (int32_t r = 1; r < N; ++r) {
    for (int32_t c = 1; c < N; ++c) F += at(r, c) * at(r, c);
  }
  if (F == 0.0) {
    // [[1, x^T], [x, 0]]: smallest eigenvalue 0.5 - sqrt(0.25 + |x|^2) in closed form.
    double sx = 0.0;
    for (int32_t k = 0; k < n; ++k) sx += x[cols[k]] * x[cols[k]];
    const double lambda0 = 0.5 - std::sqrt(0.25 + sx);
    if (lambda0 == 0.0) return 0;
    v.assign(static_cast<size_t>(N), 0.0);
    v[0] = 1.0;
    for (int32_t k = 0; k < n; ++k) v[k + 1] = x[cols[k]] / lambda0;
    for (double &a : v) {
      if (std::fabs(a) < 0.01) a = 0.0;
    }
    const double nv = norm2(v);
    if (!(nv > 0.0)) return 0;
    for (double &a : v) a /= nv;
    lambda = lambda0;
  } else {
    // Semidefiniteness by symmetric elimination without pivoting.
    std::vector<double> A = M;
    bool indefinite = false;
    for (int32_t c = 0; c < N && !indefinite; ++c) {
      const double piv = A[static_cast<size_t>(c) * N + c];
      *units += static_cast<double>((N - c) * (N - c));
      if (piv < -1e-10) {
        indefinite = true;
      } else if (piv >= 1e-10) {
        for (int32_t r = c + 1; r < N; ++r) {
          const double f = A[static_cast<size_t>(r) * N + c] / piv;
          if (f == 0.0) continue;
          for (int32_t s = c + 1; s < N; ++s) {
            A[static_cast<size_t>(r) * N + s] -= f * A[static_cast<size_t>(c) * N + s];
          }
        }
      } else {
        for (int32_t r = c + 1; r < N; ++r) {
          if (std::fabs(A[static_cast<size_t>(r) * N + c]) > 1e-10) indefinite = true;
        }
      }
    }
    if (!indefinite) return 0;
    // The same start on every call, so a set and a point always give the same cut.
    uint64_t rng = 43123;
    lambda = poweriterate(M, N, 0.0, &rng, nullptr, v, units);
    if (!(lambda < 0.001)) {
      const std::vector<double> first = v;
      lambda = poweriterate(M, N, 2.0 / 3.0 * lambda, &rng, &first, v, units);
    }
  }
  if (!(lambda <= -0.001)) return 0;
  for (double &a : v) {
    if (std::fabs(a) < 0.01) a = 0.0;
  }
  const double nv = norm2(v);
  if (!(nv > 0.0)) return 0;
  for (double &a : v) a /= nv;
  double q = 0.0;
  for (int32_t r = 0; r < N; ++r) {
    for (int32_t c = 0; c < N; ++c) q += v[r] * at(r, c) * v[c];
  }
  int32_t moving = 0;
  for (int32_t k = 1; k < N; ++k) moving += std::fabs(v[k]) > 1e-10 ? 1 : 0;
  if (!(q <= -0.001) || moving < 2) return 0;
  // v^T M v >= 0 with upper estimates of the quadratic terms, written as -(linear part) <= K.
  double K = v[0] * v[0];
  for (int32_t k = 0; k < n; ++k) {
    const int32_t c = cols[k];
    const double vk = v[k + 1];
    const double l = lb[c], u = ub[c];
    acc->add(c, -2.0 * v[0] * vk);
    // Secant of x^2 over [l, u]: (l + u) x - l u.
    acc->add(c, -vk * vk * (l + u));
    K -= vk * vk * l * u;
  }
  for (int32_t k = 1; k < n; ++k) {
    for (int32_t j = 0; j < k; ++j) {
      const double w = 2.0 * v[j + 1] * v[k + 1];
      if (std::fabs(w) <= 1e-13) continue;
      const bqppair &pr = pairs[bqppairat(j, k)];
      const int32_t cj = cols[j], ck = cols[k];
      *units += 5.0;
      switch (pr.code) {
        case -1: continue;
        case -2: acc->add(cj, -w); continue;
        case -3: acc->add(ck, -w); continue;
        case -4:
          acc->add(cj, -w);
          acc->add(ck, -w);
          K -= w;
          continue;
        default: break;
      }
      if (pr.dir == '=' || (pr.dir == '<' && w > 0) || (pr.dir == '>' && w < 0)) {
        acc->product(st, pr.row, -w);
      } else {
        K += bilinmax(w, lb[cj], ub[cj], lb[ck], ub[ck]);
      }
    }
  }
  return acc->emit(x, lb, ub, K, TYPE_PSD, 0.001, out);
}

}  // namespace zelvon
