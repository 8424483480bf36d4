// Encoding of y = sign * max(sign * w_k x_k, sign * c) into the working model: MAX and MIN, and
// through them ABS, AND and OR. The work happens on z = sign * y, the operands t_k = sign * w_k
// x_k and the constant d = sign * c, where the relation always reads z = max(t_k, d): rows,
// slack columns with SOS1 sets and binaries, or, when the rest of the model pushes z one way
// only, the rows of one side with a postsolve record that recomputes y.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "nonlinear/genconstr/gctranslate.h"
#include "presolve/core/prerec.h"
#include "runtime/errors.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

constexpr double NOCONSTANT = -1e30;  // z-space constant "absent"
constexpr double SAMEVAL = 1e-10;     // an operand bound or constant that is not exceeded
constexpr double STRICT = 1e-6;       // a bound strictly beyond the values of the operands
constexpr double FIXWIDTH = 3e-10;    // an operand of this width is a constant

struct operand {
  int32_t col;
  double a;  // coefficient in z-space: sign * weight
  double lo;
  double hi;
};

struct maxenc {
  gcxlate &t;
  int32_t y;
  int sign;
  const char *name;
  operand *ops;
  int32_t n = 0;
  double d = NOCONSTANT;
  bool selfref = false;

  double inf() const { return t.infbound; }
  double zlb() const {
    return sign > 0 ? gclb(t, y) : (gcub(t, y) >= inf() ? -inf() : -gcub(t, y));
  }
  double zub() const {
    return sign > 0 ? gcub(t, y) : (gclb(t, y) <= -inf() ? inf() : -gclb(t, y));
  }
  bool zraise(double v) { return sign > 0 ? gcraiselb(t, y, v) : gclowerub(t, y, -v); }
  bool zlower(double v) { return sign > 0 ? gclowerub(t, y, v) : gcraiselb(t, y, -v); }
  uint8_t zlock() const {
    const uint8_t l = gclock(t, y);
    if (sign > 0) return l;
    return static_cast<uint8_t>(((l & GC_LOCKUP) != 0 ? GC_LOCKDOWN : 0) |
                                ((l & GC_LOCKDOWN) != 0 ? GC_LOCKUP : 0));
  }
  void bounds(operand &o) const {
    const double l = gclb(t, o.col);
    const double u = gcub(t, o.col);
    if (o.a > 0) {
      o.lo = l <= -inf() ? -inf() : o.a * l;
      o.hi = u >= inf() ? inf() : o.a * u;
    } else {
      o.lo = u >= inf() ? -inf() : o.a * u;
      o.hi = l <= -inf() ? inf() : o.a * l;
    }
  }
  void refresh() {
    for (int32_t k = 0; k < n; ++k) bounds(ops[k]);
  }
  void drop(int32_t k) {
    ops[k] = ops[n - 1];
    --n;
  }
  bool hasconst() const { return d > NOCONSTANT; }
  // Largest lower and upper value over the operands (not the constant).
  double maxlo() const {
    double g = -inf();
    for (int32_t k = 0; k < n; ++k) g = std::max(g, ops[k].lo);
    return g;
  }
  double maxhi() const {
    double h = -inf();
    for (int32_t k = 0; k < n; ++k) h = std::max(h, ops[k].hi);
    return h;
  }
  // The constant in y-space for records: absent is the neutral bound of the kind.
  double yconstant() const { return hasconst() ? sign * d : (sign > 0 ? -1e30 : 1e30); }

  int record(int mode) {
    int32_t *cols = t.iwork;
    double *w = t.dwork;
    for (int32_t k = 0; k < n; ++k) {
      cols[k] = ops[k].col;
      w[k] = ops[k].a * sign;
    }
    return prerec18a(t.env, t.w, y, n, cols, w, yconstant(), sign > 0 ? 1 : 0, mode);
  }
  // -z + t_k + extra (sense) rhs, written on y and x_k.
  int oprow(const operand &o, int32_t extra, double extracoef, char sense) {
    int32_t ind[3] = {y, o.col, extra};
    double val[3] = {-static_cast<double>(sign), o.a, extracoef};
    return gcpendrow(t, extra >= 0 ? 3 : 2, ind, val, sense, 0.0);
  }
  double slackub(double v) const { return t.presolve != 0 && v < inf() ? std::max(0.0, v) : 1e100; }
};

int failconstant(gcxlate &t, const char *format, const char *name) {
  setmodelerror(t.model, ZLV_ERROR_INVALID_ARGUMENT, 0, format, gcshownname(name));
  return ZLV_ERROR_INVALID_ARGUMENT;
}

}  // namespace

int gcencodemax(gcxlate &t, int32_t y, int32_t n, const int32_t *cols, double c, int sign,
                const double *weights, const char *name) {
  if (n == 0 && std::fabs(c) >= 1e30) {
    return failconstant(t, "Empty general constraint \"%s\" with infinite constant", name);
  }
  // A constant beyond the infinity of presolve is an input the translation cannot represent:
  // refused here, before any bound test could read it as a contradiction.
  if (c * sign >= 1e30) {
    return failconstant(t, "General constraint \"%s\" with infinite constant", name);
  }
  maxenc e{t, y, sign, name, nullptr};
  e.d = c * sign <= -1e30 ? NOCONSTANT : c * sign;
  // Operand list with duplicates removed (one positive and one negative occurrence each).
  std::vector<operand, envallocator<operand>> list(static_cast<size_t>(std::max(n, 1)), operand{},
                                                   envallocator<operand>(t.env));
  operand *ops = list.data();
  e.ops = ops;
  for (int32_t k = 0; k < n; ++k) {
    const double wk = weights != nullptr ? weights[k] : 1.0;
    if (cols[k] == y) {
      if (wk == 1.0) {
        e.selfref = true;
      } else {
        // z >= w z with w < 1: z >= 0.
        if (!e.zraise(0.0)) return 0;
        e.d = std::max(e.d, 0.0);
      }
      continue;
    }
    const double a = sign * wk;
    bool dup = false;
    for (int32_t q = 0; q < e.n && !dup; ++q) {
      dup = ops[q].col == cols[k] && (ops[q].a > 0) == (a > 0);
    }
    if (dup || a == 0.0) continue;
    ops[e.n++] = operand{cols[k], a, 0.0, 0.0};
  }
  e.refresh();
  if (t.presolve != 0) {
    for (int32_t k = 0; k < e.n;) {
      const double l = gclb(t, ops[k].col);
      const double u = gcub(t, ops[k].col);
      if (u - l <= FIXWIDTH && l > -e.inf() && u < e.inf()) {
        e.d = std::max(e.d, ops[k].a * l);
        e.drop(k);
      } else {
        ++k;
      }
    }
    double g = e.maxlo();
    if (e.selfref) g = std::max(g, e.zlb());
    double h = e.maxhi();
    if (e.hasconst()) {
      if (g + SAMEVAL >= e.d) {
        e.d = NOCONSTANT;
      } else {
        g = e.d;
        h = std::max(h, e.d);
      }
    }
    if (g > e.zub() + t.feastol) {
      t.infeasible = 1;
      t.w->infcol = y;
      return 0;
    }
    if (!e.selfref && (e.n > 0 || e.hasconst()) && h < e.inf() && !e.zlower(h)) return 0;
    for (int32_t k = 0; k < e.n;) {
      if (ops[k].hi <= g + SAMEVAL && g > -e.inf()) {
        e.drop(k);
      } else {
        ++k;
      }
    }
  }
  if (e.n == 0) {
    // Beside itself z only has to reach the constant, which its lower bound now does.
    if (e.selfref || !e.hasconst()) {
      if (e.hasconst()) e.zraise(e.d);
      return 0;
    }
    if (e.d < e.zlb() - t.feastol || e.d > e.zub() + t.feastol) {
      t.infeasible = 1;
      t.w->infcol = y;
      return 0;
    }
    if (e.zraise(e.d)) e.zlower(e.d);
    return 0;
  }
  // Bound exchange: no operand exceeds z; z is at least every operand's lower value.
  const double zu = e.zub();
  if (zu < e.inf()) {
    for (int32_t k = 0; k < e.n; ++k) {
      const operand &o = ops[k];
      const bool ok = o.a > 0 ? gclowerub(t, o.col, zu / o.a) : gcraiselb(t, o.col, zu / o.a);
      if (!ok) return 0;
    }
    e.refresh();
  }
  const double glo = e.maxlo();
  if (!e.zraise(std::max(e.hasconst() ? e.d : -e.inf(), glo))) return 0;
  if (e.hasconst() && e.d <= glo + STRICT) e.d = NOCONSTANT;
  if (t.presolve != 0 && e.hasconst()) {
    for (int32_t k = 0; k < e.n;) {
      if (ops[k].hi <= e.d + SAMEVAL) {
        e.drop(k);
      } else {
        ++k;
      }
    }
  }
  if (e.n == 0) {
    // Only the constant is left: z equals it.
    if (e.zraise(e.d)) e.zlower(e.d);
    return 0;
  }
  // Directions: up = z not above the maximum, low = z not below any operand.
  const uint8_t lock = e.zlock();
  const double top = std::max(e.maxlo(), e.hasconst() ? e.d : -e.inf());
  bool up = (lock & GC_LOCKUP) != 0 || e.zlb() > top + STRICT;
  bool low = (lock & GC_LOCKDOWN) != 0;
  if (t.precrush != 0) up = low = true;
  bool allint = true;
  for (int32_t k = 0; k < e.n; ++k) allint = allint && gcisdiscrete(t, ops[k].col);
  const bool intconst = !e.hasconst() || std::fabs(e.d - std::round(e.d)) <= t.intfeastol;
  if (gcisdiscrete(t, y) && (!allint || !intconst)) up = low = true;
  if (t.presolve != 0 && allint && !gcisdiscrete(t, y) && y < t.w->ncols &&
      (!e.hasconst() || std::fabs(e.d - std::round(e.d)) <= SAMEVAL) && t.w->coltype != nullptr) {
    t.w->coltype[y] = 'I';
    ++t.w->nint;
    if (!gcraiselb(t, y, gclb(t, y)) || !gclowerub(t, y, gcub(t, y))) return 0;
  }
  int rc = 0;
  // One operand, no constant: z = t (or z >= t beside itself).
  if (e.n == 1 && !e.hasconst()) {
    return e.oprow(ops[0], -1, 0.0, e.selfref ? '<' : '=');
  }
  if (t.precrush == 0 && !up && !low && !e.selfref) return e.record(2);
  if (e.selfref || !up) {
    for (int32_t k = 0; k < e.n && rc == 0; ++k) rc = e.oprow(ops[k], -1, 0.0, '<');
    if (rc == 0 && !e.selfref) rc = e.record(0);
    return rc;
  }
  bool binary = gcisbinary(t, y);
  for (int32_t k = 0; k < e.n && binary; ++k) {
    binary = gcisbinary(t, ops[k].col) && std::fabs(ops[k].a * sign - 1.0) == 0.0;
  }
  const bool constpast = !e.hasconst() || e.d < e.zlb() - STRICT;
  if (binary && constpast) {
    if (!low) {
      rc = e.record(1);
    } else {
      for (int32_t k = 0; k < e.n && rc == 0; ++k) rc = e.oprow(ops[k], -1, 0.0, '<');
    }
    if (rc != 0) return rc;
    int32_t *ind = t.iwork;
    double *val = t.dwork;
    ind[0] = y;
    val[0] = sign > 0 ? 1.0 : -1.0;
    for (int32_t k = 0; k < e.n; ++k) {
      ind[k + 1] = ops[k].col;
      val[k + 1] = sign > 0 ? -1.0 : 1.0;
    }
    return gcpendrow(t, e.n + 1, ind, val, '<', sign > 0 ? 0.0 : e.n - 1.0);
  }
  const double bigm = t.sos1bigm;
  auto small = [&](const operand &o) { return std::fabs(o.lo) <= bigm && std::fabs(o.hi) <= bigm; };
  if (e.n == 2 && !e.hasconst() && small(ops[0]) && small(ops[1])) {
    const double h = std::max(ops[0].hi, ops[1].hi);
    const char type = allint ? 'I' : 'C';
    int32_t s[2];
    for (int k = 0; k < 2 && rc == 0; ++k) {
      rc = gcnewcol(t, t.presolve != 0 ? type : 'C', 0.0, e.slackub(h - ops[k].lo), &s[k]);
      if (rc == 0) rc = e.oprow(ops[k], s[k], 1.0, '=');
    }
    return rc != 0 ? rc : gcpendsos(t, 1, 2, s);
  }
  if (e.n == 1 && e.hasconst() && small(ops[0])) {
    const operand &o = ops[0];
    const bool integral = gcisdiscrete(t, o.col) && std::fabs(e.d - std::round(e.d)) <= SAMEVAL;
    int32_t s = -1;
    rc = gcnewcol(t, integral ? 'I' : 'C', 0.0, e.slackub(e.d - o.lo), &s);
    if (rc == 0) rc = e.oprow(o, s, 1.0, '=');
    if (rc != 0) return rc;
    if (std::fabs(e.d) <= 1e-13) {
      if (!e.zraise(0.0)) return 0;
      const int32_t set[2] = {s, y};
      return gcpendsos(t, 1, 2, set);
    }
    int32_t u = -1;
    rc = gcnewcol(t, 'C', 0.0, 1e100, &u);
    if (rc != 0) return rc;
    const int32_t ind[2] = {y, u};
    const double val[2] = {-static_cast<double>(sign), 1.0};
    rc = gcpendrow(t, 2, ind, val, '=', -e.d);
    const int32_t set[2] = {s, u};
    return rc != 0 ? rc : gcpendsos(t, 1, 2, set);
  }
  // General form: one slack and one binary per candidate for the maximum; the chosen one has
  // slack 0.
  const bool constrow = e.hasconst() && e.d >= e.zlb() - STRICT;
  const int32_t m = e.n + (constrow ? 1 : 0);
  std::vector<int32_t, envallocator<int32_t>> bins(static_cast<size_t>(m), 0,
                                                   envallocator<int32_t>(t.env));
  for (int32_t k = 0; k < m && rc == 0; ++k) {
    double others = constrow && k < e.n ? e.d : -e.inf();
    for (int32_t q = 0; q < e.n; ++q) {
      if (q != k) others = std::max(others, ops[q].hi);
    }
    const double lo = k < e.n ? ops[k].lo : e.d;
    const double ub = others >= e.inf() || lo <= -e.inf() ? 1e100 : e.slackub(others - lo);
    int32_t s = -1;
    rc = gcnewcol(t, 'C', 0.0, ub, &s);
    if (rc == 0) rc = gcnewcol(t, 'B', 0.0, 1.0, &bins[k]);
    if (rc != 0) break;
    if (k < e.n) {
      rc = e.oprow(ops[k], s, 1.0, '=');
    } else {
      const int32_t ind[2] = {y, s};
      const double val[2] = {-static_cast<double>(sign), 1.0};
      rc = gcpendrow(t, 2, ind, val, '=', -e.d);
    }
    const int32_t set[2] = {s, bins[k]};
    if (rc == 0) rc = gcpendsos(t, 1, 2, set);
  }
  if (rc != 0) return rc;
  std::vector<double, envallocator<double>> ones(static_cast<size_t>(m), 1.0,
                                                 envallocator<double>(t.env));
  return gcpendrow(t, m, bins.data(), ones.data(), '=', 1.0);
}

}  // namespace zelvon
