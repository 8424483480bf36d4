// Encoding of y = norm_p(x_1, ..., x_n) for p = 0, 1, 2 and infinity, and of the indicator
// constraints z = v -> a x (sense) b, into the working model. Norms use slack columns with SOS1
// sets, binaries, or the rows of one side with a postsolve record, chosen from y's lock flags
// as for MAX; an indicator becomes a slack column tied to its literal by an SOS1 set.
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "model/store/mdladd.h"
#include "nonlinear/genconstr/gctranslate.h"
#include "presolve/core/prerec.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr double STRICT = 1e-6;    // a bound strictly beyond the norm's range
constexpr double SIGNTOL = 1e-10;  // an operand bound that is 0
// Functions of the postsolve records.
constexpr int32_t REC0NORM = 2;
constexpr int32_t REC1NORM = 3;
constexpr int32_t REC2NORM = 4;
constexpr int32_t RECINFNORM = 5;

template <typename T>
using envvec = std::vector<T, envallocator<T>>;

// Bounds of |x| for x in [l, u].
void absbounds(double l, double u, double *al, double *au) {
  if (l >= 0) {
    *al = l;
    *au = u;
  } else if (u <= 0) {
    *al = -u;
    *au = -l;
  } else {
    *al = 0.0;
    *au = std::max(-l, u);
  }
}

struct normenc {
  gcxlate &t;
  int32_t y;
  envvec<int32_t> cols;
  envvec<double> weights;

  normenc(gcxlate &x, int32_t res)
      : t(x), y(res), cols(envallocator<int32_t>(x.env)), weights(envallocator<double>(x.env)) {}

  int32_t n() const { return static_cast<int32_t>(cols.size()); }
  int record(int32_t func, int mode) {
    return prerec18a(t.env, t.w, y, n(), cols.data(), weights.data(), 0.0, func, mode);
  }
  int32_t selfpos() const {
    for (int32_t k = 0; k < n(); ++k) {
      if (cols[k] == y) return k;
    }
    return -1;
  }
  // Rows of two or three entries with a repeated column merged and cancelled entries left out
  // (a row whose entries all cancel is trivially 0 (sense) rhs with rhs 0 here).
  int row2(int32_t c1, double v1, int32_t c2, double v2, char sense, double rhs) {
    if (c1 == c2) {
      const double v = v1 + v2;
      return std::fabs(v) < 1e-13 ? 0 : gcpendrow(t, 1, &c1, &v, sense, rhs);
    }
    if (std::fabs(v1) < 1e-13) return gcpendrow(t, 1, &c2, &v2, sense, rhs);
    if (std::fabs(v2) < 1e-13) return gcpendrow(t, 1, &c1, &v1, sense, rhs);
    const int32_t ind[2] = {c1, c2};
    const double val[2] = {v1, v2};
    return gcpendrow(t, 2, ind, val, sense, rhs);
  }
  int row3(int32_t c1, double v1, int32_t c2, double v2, int32_t c3, double v3, char sense,
           double rhs) {
    if (c1 == c2) return row2(c1, v1 + v2, c3, v3, sense, rhs);
    const int32_t ind[3] = {c1, c2, c3};
    const double val[3] = {v1, v2, v3};
    return gcpendrow(t, 3, ind, val, sense, rhs);
  }
  int sos2(int32_t a, int32_t b) {
    const int32_t set[2] = {a, b};
    return gcpendsos(t, 1, 2, set);
  }
  // y = y * w + others: every other operand is 0, and y too when w exceeds 1.
  int selfnorm(int32_t self) {
    for (int32_t k = 0; k < n(); ++k) {
      if (k == self) continue;
      if (!gcforcenonneg(t, cols[k]) || !gcforcenonpos(t, cols[k])) return 0;
    }
    if (weights[self] > 1.0) gcforcenonpos(t, y);
    return 0;
  }

  int infnorm();
  int onenorm();
  int zeronorm();
};

int normenc::infnorm() {
  double top = 0.0;
  for (int32_t k = 0; k < n(); ++k) {
    double al = 0.0;
    double au = 0.0;
    absbounds(gclb(t, cols[k]), gcub(t, cols[k]), &al, &au);
    top = std::max(top, au);
  }
  if (n() == 0) {
    gclowerub(t, y, 0.0);
    return 0;
  }
  const uint8_t lock = gclock(t, y);
  if (t.precrush == 0 && (lock & GC_LOCKUP) == 0 && gclb(t, y) <= STRICT) {
    if ((lock & GC_LOCKDOWN) != 0 || std::min(top, 1e30) - STRICT > gcub(t, y)) {
      for (int32_t k = 0; k < n(); ++k) {
        const int32_t x = cols[k];
        if (x == y) continue;
        int rc = 0;
        if (gcub(t, x) > SIGNTOL) rc = row2(x, 1.0, y, -1.0, '<', 0.0);
        if (rc == 0 && gclb(t, x) < -SIGNTOL) rc = row2(x, -1.0, y, -1.0, '<', 0.0);
        if (rc != 0) return rc;
      }
      return record(RECINFNORM, 0);
    }
    return record(RECINFNORM, 2);
  }
  // Exact: y - x_i = u_i, y + x_i = v_i, one of all u and v is 0.
  const int32_t m = n();
  envvec<int32_t> us(static_cast<size_t>(2 * m), 0, envallocator<int32_t>(t.env));
  envvec<int32_t> bs(static_cast<size_t>(2 * m + 2), 0, envallocator<int32_t>(t.env));
  int rc = 0;
  for (int32_t k = 0; k < 2 * m && rc == 0; ++k) rc = gcnewcol(t, 'C', 0.0, 1e100, &us[k]);
  for (int32_t k = 0; k < 2 * m + 2 && rc == 0; ++k) rc = gcnewcol(t, 'B', 0.0, 1.0, &bs[k]);
  for (int32_t k = 0; k < m && rc == 0; ++k) {
    rc = row3(y, 1.0, cols[k], -1.0, us[2 * k], -1.0, '=', 0.0);
    if (rc == 0) rc = row3(y, 1.0, cols[k], 1.0, us[2 * k + 1], -1.0, '=', 0.0);
    if (rc == 0) rc = sos2(us[2 * k], bs[k]);
    if (rc == 0) rc = sos2(us[2 * k + 1], bs[m + k]);
  }
  if (rc != 0) return rc;
  const int32_t z1 = bs[2 * m];
  const int32_t z2 = bs[2 * m + 1];
  envvec<int32_t> ind(static_cast<size_t>(m + 1), 0, envallocator<int32_t>(t.env));
  envvec<double> val(static_cast<size_t>(m + 1), 1.0, envallocator<double>(t.env));
  for (int side = 0; side < 2 && rc == 0; ++side) {
    for (int32_t k = 0; k < m; ++k) ind[k] = bs[side * m + k];
    ind[m] = side == 0 ? z1 : z2;
    val[m] = -1.0;
    rc = gcpendrow(t, m + 1, ind.data(), val.data(), '=', 0.0);
  }
  return rc != 0 ? rc : row2(z1, 1.0, z2, 1.0, '=', 1.0);
}

int normenc::onenorm() {
  const int32_t self = selfpos();
  if (self >= 0) return selfnorm(self);
  double l1 = 0.0;
  double u1 = 0.0;
  for (int32_t k = 0; k < n(); ++k) {
    double al = 0.0;
    double au = 0.0;
    absbounds(gclb(t, cols[k]), gcub(t, cols[k]), &al, &au);
    l1 += weights[k] * al;
    u1 += weights[k] * au;
  }
  const uint8_t lock = gclock(t, y);
  int rc = 0;
  if (t.precrush == 0 && (lock & GC_LOCKUP) == 0 && gclb(t, y) <= std::max(l1, -1e30) + STRICT) {
    if ((lock & GC_LOCKDOWN) == 0 && !(std::min(u1, 1e30) - STRICT > gcub(t, y))) {
      return record(REC1NORM, 2);
    }
    // One side: y >= sum of w |x_i|, each |x_i| by x_i itself when its sign is known.
    envvec<int32_t> ind(envallocator<int32_t>(t.env));
    envvec<double> val(envallocator<double>(t.env));
    for (int32_t k = 0; k < n() && rc == 0; ++k) {
      const int32_t x = cols[k];
      if (gclb(t, x) >= -SIGNTOL) {
        ind.push_back(x);
        val.push_back(weights[k]);
      } else if (gcub(t, x) <= SIGNTOL) {
        ind.push_back(x);
        val.push_back(-weights[k]);
      } else {
        int32_t a = -1;
        rc = gcnewcol(t, 'C', 0.0, 1e100, &a);
        if (rc == 0) rc = row2(x, 1.0, a, -1.0, '<', 0.0);
        if (rc == 0) rc = row2(x, -1.0, a, -1.0, '<', 0.0);
        ind.push_back(a);
        val.push_back(weights[k]);
      }
    }
    if (rc != 0) return rc;
    ind.push_back(y);
    val.push_back(-1.0);
    rc = gcpendrow(t, static_cast<int32_t>(ind.size()), ind.data(), val.data(), '<', 0.0);
    return rc != 0 ? rc : record(REC1NORM, 0);
  }
  // Exact: z_i = x_i + u_i = -x_i + v_i with u_i v_i = 0, so z_i = |x_i|; y = sum w z.
  envvec<int32_t> ind(static_cast<size_t>(n() + 1), 0, envallocator<int32_t>(t.env));
  envvec<double> val(static_cast<size_t>(n() + 1), 0.0, envallocator<double>(t.env));
  for (int32_t k = 0; k < n() && rc == 0; ++k) {
    int32_t u = -1;
    int32_t v = -1;
    int32_t z = -1;
    rc = gcnewcol(t, 'C', 0.0, 1e100, &u);
    if (rc == 0) rc = gcnewcol(t, 'C', 0.0, 1e100, &v);
    if (rc == 0) rc = gcnewcol(t, 'C', 0.0, 1e100, &z);
    if (rc == 0) rc = row3(cols[k], 1.0, u, 1.0, z, -1.0, '=', 0.0);
    if (rc == 0) rc = row3(cols[k], -1.0, v, 1.0, z, -1.0, '=', 0.0);
    if (rc == 0) rc = sos2(u, v);
    ind[k] = z;
    val[k] = weights[k];
  }
  if (rc != 0) return rc;
  ind[n()] = y;
  val[n()] = -1.0;
  return gcpendrow(t, n() + 1, ind.data(), val.data(), '=', 0.0);
}

int normenc::zeronorm() {
  const double tol = t.intfeastol;
  double sure = 0.0;
  double maybe = 0.0;
  for (int32_t k = 0; k < n(); ++k) {
    const double l = gclb(t, cols[k]);
    const double u = gcub(t, cols[k]);
    if (l > tol || u < -tol) sure += weights[k];
    if (l < -tol || u > tol) maybe += weights[k];
  }
  const uint8_t lock = gclock(t, y);
  bool upper =
      t.precrush != 0 || (lock & GC_LOCKUP) != 0 || gclb(t, y) > std::max(sure, -1e30) + STRICT;
  if (!upper && t.precrush == 0 && (lock & GC_LOCKDOWN) == 0 &&
      !(std::min(maybe, 1e30) - STRICT > gcub(t, y))) {
    return record(REC0NORM, 2);
  }
  // b_i = 1 forces x_i to 0; y = sum of the weights of the others.
  const int32_t m = n();
  envvec<int32_t> bs(static_cast<size_t>(m + 1), 0, envallocator<int32_t>(t.env));
  envvec<double> val(static_cast<size_t>(m + 1), 0.0, envallocator<double>(t.env));
  double total = 0.0;
  int rc = 0;
  for (int32_t k = 0; k < m && rc == 0; ++k) {
    rc = gcnewcol(t, 'B', 0.0, 1.0, &bs[k]);
    if (rc == 0) rc = sos2(bs[k], cols[k]);
    val[k] = weights[k];
    total += weights[k];
  }
  if (rc != 0) return rc;
  bs[m] = y;
  val[m] = 1.0;
  rc = gcpendrow(t, m + 1, bs.data(), val.data(), '=', total);
  if (rc != 0) return rc;
  if (!upper) return record(REC0NORM, 0);
  // b_i = 0 needs |x_i| = p_i + q_i beyond the threshold at which the violation of the
  // constraint counts a value as non-zero. The margin covers what the search accepts as
  // satisfied: p_i and q_i both up to IntFeasTol beside each other in their SOS1 set, and the
  // row itself within FeasibilityTol; so a counted operand is non-zero in the returned point.
  const double eps = GC_NORM0TOL + 2.0 * (t.intfeastol + t.feastol);
  for (int32_t k = 0; k < m && rc == 0; ++k) {
    const int32_t x = cols[k];
    const double pu = std::max(gcub(t, x), 0.0);
    const double qu = std::max(-gclb(t, x), 0.0);
    int32_t p = -1;
    int32_t q = -1;
    if (pu > 0) rc = gcnewcol(t, 'C', 0.0, pu, &p);
    if (rc == 0 && qu > 0) rc = gcnewcol(t, 'C', 0.0, qu, &q);
    if (rc != 0) break;
    int32_t ind[3] = {x, 0, 0};
    double v[3] = {1.0, 0.0, 0.0};
    int32_t cnt = 1;
    if (p >= 0) {
      ind[cnt] = p;
      v[cnt++] = -1.0;
    }
    if (q >= 0) {
      ind[cnt] = q;
      v[cnt++] = 1.0;
    }
    if (cnt > 1) rc = gcpendrow(t, cnt, ind, v, '=', 0.0);
    if (rc == 0 && p >= 0 && q >= 0) rc = sos2(p, q);
    if (rc != 0) break;
    int32_t ind2[3] = {bs[k], 0, 0};
    double v2[3] = {-eps, 0.0, 0.0};
    cnt = 1;
    if (p >= 0) {
      ind2[cnt] = p;
      v2[cnt++] = -1.0;
    }
    if (q >= 0) {
      ind2[cnt] = q;
      v2[cnt++] = -1.0;
    }
    rc = gcpendrow(t, cnt, ind2, v2, '<', -eps);
  }
  t.zeronormwarn = 1;
  return rc;
}

}  // namespace

int gcencodenorm2(gcxlate &t, int32_t y, int32_t n, const int32_t *cols, const double *weights) {
  for (int32_t k = 0; k < n; ++k) {
    if (cols[k] != y) continue;
    for (int32_t q = 0; q < n; ++q) {
      if (q == k) continue;
      if (!gcforcenonneg(t, cols[q]) || !gcforcenonpos(t, cols[q])) return 0;
    }
    if (weights[k] > 1.0) gcforcenonpos(t, y);
    return 0;
  }
  double h = 0.0;
  double g = 0.0;
  for (int32_t k = 0; k < n; ++k) {
    double al = 0.0;
    double au = 0.0;
    absbounds(gclb(t, cols[k]), gcub(t, cols[k]), &al, &au);
    h += weights[k] * al * al;
    g += au >= 1e15 ? 1e30 : weights[k] * au * au;
  }
  h = std::sqrt(h);
  g = g >= 1e30 ? 1e30 : std::sqrt(g) - STRICT;
  const uint8_t lock = gclock(t, y);
  const bool upper = t.precrush != 0 || (lock & GC_LOCKUP) != 0 || gclb(t, y) > h + STRICT;
  const bool lower = t.precrush != 0 || (lock & GC_LOCKDOWN) != 0 || g > gcub(t, y);
  if (!upper && !lower) return prerec18a(t.env, t.w, y, n, cols, weights, 0.0, REC2NORM, 2);
  // One diagonal quadratic constraint with right-hand side 0: sum w_i x_i^2 - y^2 = 0 for both
  // sides, sum w_i x_i^2 - y^2 <= 0 for y >= norm alone and its negation for y <= norm alone
  // (y is non-negative here, so each side is the norm inequality itself). With one side kept a
  // record recomputes y from the operands at uncrush.
  const bool both = upper && lower;
  if (!both) {
    const int rc = prerec18a(t.env, t.w, y, n, cols, weights, 0.0, REC2NORM, upper ? 1 : 0);
    if (rc != 0) return rc;
  }
  const double sign = both || lower ? 1.0 : -1.0;
  envvec<int32_t> ind(envallocator<int32_t>(t.env));
  envvec<double> val(envallocator<double>(t.env));
  for (int32_t k = 0; k < n; ++k) {
    ind.push_back(cols[k]);
    val.push_back(sign * weights[k]);
  }
  ind.push_back(y);
  val.push_back(-sign);
  return mdlpendaddqc(t.env, t.model, t.qc, 0, nullptr, nullptr, 0.0, n + 1, ind.data(), ind.data(),
                      val.data(), both ? '=' : '<');
}

int gcencodenorm(gcxlate &t, const gcentry &g) {
  const int32_t y = g.resvar;
  const bool zero = g.which == 0.0;
  if (zero && gctype(t, y) == 'C' && y < t.w->ncols && t.w->coltype != nullptr) {
    t.w->coltype[y] = 'I';
    ++t.w->nint;
    if (!gclowerub(t, y, gcub(t, y))) return 0;
  }
  if (!gcforcenonneg(t, y)) return 0;
  normenc e(t, y);
  envvec<int32_t> sorted(g.vars, g.vars + g.nvars, envallocator<int32_t>(t.env));
  std::sort(sorted.begin(), sorted.end());
  for (int32_t k = 0; k < g.nvars; ++k) {
    if (k > 0 && sorted[k] == sorted[k - 1]) {
      e.weights.back() += 1.0;
    } else {
      e.cols.push_back(sorted[k]);
      e.weights.push_back(1.0);
    }
  }
  if (g.which >= 1e100) return e.infnorm();
  if (g.which == 1.0) return e.onenorm();
  if (g.which == 2.0) return gcencodenorm2(t, y, e.n(), e.cols.data(), e.weights.data());
  if (zero) return e.zeronorm();
  setmodelerror(t.model, ZLV_ERROR_VALUE_OUT_OF_RANGE, 0, "Only 0, 1, 2, and INF norms supported");
  return ZLV_ERROR_VALUE_OUT_OF_RANGE;
}

int gcencodeindicator(gcxlate &t, const gcentry &g) {
  const int32_t z = g.binvar;
  int rc = gcmakebinary(t, z, gcshownname(g.name));
  if (rc != 0 || t.infeasible != 0) return rc;
  const double b = g.rhs;
  const char sense = g.sense;
  int32_t slack = -1;
  if (g.nvars == 1 && g.val[0] >= 1e-4 && std::fabs(b) < SIGNTOL) {
    const int32_t x = g.ind[0];
    if (sense == '=' || (sense == '<' && std::fabs(gclb(t, x)) <= SIGNTOL) ||
        (sense == '>' && std::fabs(gcub(t, x)) <= SIGNTOL)) {
      slack = x;
    }
  }
  if (slack < 0) {
    // The linear part sorted by column with duplicates summed.
    envvec<std::pair<int32_t, double>> terms(envallocator<std::pair<int32_t, double>>(t.env));
    for (int32_t k = 0; k < g.nvars; ++k) terms.emplace_back(g.ind[k], g.val[k]);
    std::sort(terms.begin(), terms.end(),
              [](const auto &l, const auto &r) { return l.first < r.first; });
    envvec<int32_t> ind(envallocator<int32_t>(t.env));
    envvec<double> val(envallocator<double>(t.env));
    for (const auto &[c, v] : terms) {
      if (!ind.empty() && ind.back() == c) {
        val.back() += v;
      } else {
        ind.push_back(c);
        val.push_back(v);
      }
    }
    bool integral = std::fabs(b - std::round(b)) <= SIGNTOL;
    double minact = 0.0;
    double maxact = 0.0;
    bool mininf = false;
    bool maxinf = false;
    const double inf = t.infbound;
    for (size_t k = 0; k < ind.size(); ++k) {
      const double a = val[k];
      const double l = gclb(t, ind[k]);
      const double u = gcub(t, ind[k]);
      integral = integral && gcisdiscrete(t, ind[k]) && std::fabs(a - std::round(a)) <= SIGNTOL;
      if (a == 0.0) continue;
      const double lo = a > 0 ? l : u;
      const double hi = a > 0 ? u : l;
      if (std::fabs(lo) >= inf) {
        mininf = true;
      } else {
        minact += a * lo;
      }
      if (std::fabs(hi) >= inf) {
        maxinf = true;
      } else {
        maxact += a * hi;
      }
    }
    auto bounded = [](bool infinite, double v) { return !infinite && std::fabs(v) < 1e8; };
    double slb = 0.0;
    if (sense == '=') slb = bounded(mininf, minact - b) ? minact - b : -1e100;
    double sub = 1e100;
    if (sense == '>') {
      if (bounded(mininf, b - minact)) sub = std::max(slb, b - minact);
    } else if (bounded(maxinf, maxact - b)) {
      sub = std::max(slb, maxact - b);
    }
    rc = gcnewcol(t, integral ? 'I' : 'C', slb, sub, &slack);
    if (rc != 0) return rc;
    const double flip = sense == '>' ? -1.0 : 1.0;
    for (double &v : val) v *= flip;
    ind.push_back(slack);
    val.push_back(-1.0);
    rc = gcpendrow(t, static_cast<int32_t>(ind.size()), ind.data(), val.data(),
                   sense == '=' ? '=' : '<', flip * b);
    if (rc != 0) return rc;
  }
  int32_t literal = z;
  if (g.binval != 1) {
    rc = gcnewcol(t, 'B', 0.0, 1.0, &literal);
    const int32_t ind[2] = {z, literal};
    const double val[2] = {1.0, 1.0};
    if (rc == 0) rc = gcpendrow(t, 2, ind, val, '=', 1.0);
    if (rc != 0) return rc;
  }
  if (slack == literal) {
    if (gcraiselb(t, slack, 0.0)) gclowerub(t, slack, 0.0);
    return 0;
  }
  const int32_t set[2] = {literal, slack};
  return gcpendsos(t, 1, 2, set);
}

}  // namespace zelvon
