// The dual ratio test for objectives with piecewise-linear terms. A column with segments is, for
// this test, the chain of its segments as separate bounded pieces: a nonbasic column sitting on
// breakpoint b has the pieces above b at their lower ends and those below at their upper ends,
// and each piece is a breakpoint of the dual objective along the step (ratio: the piece's reduced
// cost over the rate, gain: its length times the rate). The leaving column's own segments between
// its current one and its value are breakpoints too (ratio: the slope difference, gain: the
// segment's length); when the step stops at one of those, the column changes segment and no
// variable enters. The step is where the slope of the dual objective, starting at the leaving
// row's infeasibility, turns non-negative; it is found by repeated partition of the breakpoints.
// Passed pieces move their columns across breakpoints (one solve with the factor for all of
// them), and the entering variable is chosen among the first pieces not passed within a Harris
// bound, by the largest rate against the column's size.
#include "lp/pwl/pwldual.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "env/envlife/envrec.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxdualratio.h"
#include "lp/dual/spxnumerics.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxratioshared.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/luftranenter.h"
#include "lp/factor/lusolve.h"
#include "lp/pwl/pwlseg.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double kZeroRate = 1e-10;  // pivot-row entries this small take no part
constexpr double kTie = 1e-10;       // breakpoints this close count as one
constexpr double kMinColPivot = 1e-13;
constexpr int32_t kInplaceLimit = 500;
constexpr int32_t kInplaceStallLimit = 5;

template <typename T>
T tabs(T v) {
  return v < 0 ? -v : v;
}

void charge(workctr *wc, double units) {
  if (wc != nullptr) wc->work += units * wc->rate;
}

int submip(const spxwork *w) { return w->env != nullptr ? w->env->submiplevel : 0; }

// Kinds of candidates.
enum : int32_t { kLinear = 0, kUp = 1, kDown = 2, kOwn = 3 };

struct cand {
  int32_t pos;     // pivot-row position (-1 for the leaving column's own segments)
  int32_t var;
  int32_t kind;
  int32_t b;       // pieces: starting breakpoint (own: current segment)
  int32_t pieces;  // number of pieces in the direction of motion
  int32_t passed = 0;
  double a;      // rate magnitude
  double dtrue;  // reduced cost of the current segment, not oriented
};

struct brk {
  double ratio;
  double gain;
  int32_t c;
};

struct pwlview {
  const pwlseg *rec;
  double cm;
  bool pieces(int32_t j) const { return rec->segcount != nullptr && j < rec->n && rec->segcount[j] > 0; }
  double slope(int32_t j, int32_t k) const { return rec->segslope[rec->segstart[j] + k] * cm; }
  // Value of breakpoint i of column j: 0 is the column's lower bound, k > 0 the right end of
  // segment k - 1.
  double point(int32_t j, int32_t i) const {
    return i == 0 ? rec->collb[j] : rec->segend[rec->segstart[j] + i - 1];
  }
  double length(int32_t j, int32_t k) const { return point(j, k + 1) - point(j, k); }
};

template <typename T>
int ratiotest(spxwork *w, int up, workctr *wc) {
  pwlseg *rec = w->pwl;
  spxwidth<T> &vw = spxwidthof<T>(w);
  luvec<T> &pr = vw.pivrow;
  T *dj = vw.dj;
  const int32_t n = w->n, m = w->m;
  const int32_t r = w->leaverow;
  lufactor<T> *f = spxfactorof<T>(w);
  const int32_t p = f->basishead[r];
  const double inf = w->infbound;
  const double ot = w->opttol;
  const double tol = spxrowtol(w);
  const pwlview pv{rec, rec->costmul};
  const T xr = vw.xb[r];
  const double delta =
      static_cast<double>(up ? static_cast<T>(w->ub[p]) - xr : xr - static_cast<T>(w->lb[p]));
  const double cap = -2.0 * delta;
  const bool retry = w->nreject < 0;
  if (!(delta < 0)) {
    // A forced leaving row of a start with duals (its variable lies within its bounds): the
    // breakpoint step needs an infeasible row, so the primal simplex of the terms goes on from
    // this basis.
    w->forcedleft = 0;
    w->status = SPX_CYCLING;
    spxendnopivot(w);
    return 0;
  }

  // Candidates and their breakpoints.
  std::vector<cand> cs;
  std::vector<brk> bs;
  double amax = 0;
  auto addgain = [&](double len, double a) {
    const double g = len >= inf ? cap : len * a;
    return std::min(g, cap);
  };

  // Short step: when the candidates whose first piece prices within the tolerance already make
  // up the row's infeasibility, the step stops at the first breakpoints. Wrong-signed reduced
  // costs of the candidates' first pieces are then shifted away before the choice, so that the
  // Harris bound counts every candidate from zero rather than letting a dual infeasibility grow
  // by the step: on a linear column or a term column's current segment by the column's cost, on
  // the segment next to a term column's current one by moving all its segments' reduced costs
  // together (no further than keeps the current segment dual feasible). Otherwise the step is a
  // long one.
  bool longstep = false;
  {
    double sigma = delta;
    // Pivot-row entries with a wrong-signed first piece, by how it is shifted.
    enum : int32_t { kOnCost = 0, kNextUp = 1, kPrevDown = 2 };
    struct wrongpiece {
      int32_t k, how;
      double d1;
    };
    std::vector<wrongpiece> wrong;
    for (int32_t k = 0; k < pr.count; ++k) {
      const T alpha = pr.val[k];
      if (tabs(alpha) <= static_cast<T>(kZeroRate)) continue;
      const int32_t j = pr.idx[k];
      const int32_t st = w->vstat[j];
      if (st >= 0 || st <= VSTAT_FIXED) continue;
      if (j >= n && st == VSTAT_FREE) continue;
      double d1 = 0, g = 0;
      int32_t how = kOnCost;
      if (pv.pieces(j) && st != VSTAT_FREE) {
        const double sgn = st == VSTAT_UPPER ? -1.0 : 1.0;
        const double a = sgn * static_cast<double>(alpha);
        const double base = sgn * static_cast<double>(dj[j]) - w->cost[j];
        const int32_t sg = rec->curseg[j], c = rec->segcount[j];
        const int32_t b = st == VSTAT_UPPER ? sg + 1 : sg;
        if (a < 0 && b < c) {
          d1 = base + pv.slope(j, b);
          g = addgain(pv.length(j, b), -a);
          if (st == VSTAT_UPPER) how = kNextUp;
        } else if (a > 0 && b >= 1) {
          d1 = -(base + pv.slope(j, b - 1));
          g = addgain(pv.length(j, b - 1), a);
          if (st == VSTAT_LOWER) how = kPrevDown;
        } else {
          continue;
        }
      } else {
        if (alpha >= 0) continue;
        d1 = static_cast<double>(dj[j]);
        g = j >= n ? cap : addgain(w->ub[j] - w->lb[j], -static_cast<double>(alpha));
      }
      if (d1 < ot) sigma += g;
      if (d1 < -ot) wrong.push_back({k, how, d1});
    }
    charge(wc, 4.0 * pr.count);
    longstep = sigma < 0;
    if (sigma >= 0) {
      for (const wrongpiece &x : wrong) {
        const int32_t j = pr.idx[x.k];
        if (x.how != kOnCost) {
          // The stored reduced cost is the current segment's, negated at the upper end: the
          // room that keeps that segment dual feasible.
          pwlsegshift<T>(w, j, x.how == kNextUp, x.d1, static_cast<double>(dj[j]));
        } else if (pv.pieces(j) && w->vstat[j] != VSTAT_FREE) {
          pwlcostshift<T>(w, j, 0, static_cast<double>(dj[j]));
        } else {
          spxcostshift<T>(w, j, pr.val[x.k]);
        }
      }
    }
  }
  for (int32_t k = 0; k < pr.count; ++k) {
    const T alpha = pr.val[k];
    if (tabs(alpha) <= static_cast<T>(kZeroRate)) continue;
    const int32_t j = pr.idx[k];
    const int32_t st = w->vstat[j];
    if (st >= 0 || st <= VSTAT_FIXED) continue;
    if (j >= n && st == VSTAT_FREE) continue;
    if (pv.pieces(j) && st != VSTAT_FREE) {
      const double sgn = st == VSTAT_UPPER ? -1.0 : 1.0;
      const double a = sgn * static_cast<double>(alpha);
      const double d = sgn * static_cast<double>(dj[j]);
      const int32_t s = rec->curseg[j], c = rec->segcount[j];
      const int32_t b = st == VSTAT_UPPER ? s + 1 : s;
      const double base = d - w->cost[j];
      cand x{k, j, a < 0 ? kUp : kDown, b, 0, 0, std::fabs(a), d};
      const int32_t ci = static_cast<int32_t>(cs.size());
      if (a < 0) {
        for (int32_t q = b; q < c; ++q) {
          const double g = addgain(pv.length(j, q), -a);
          bs.push_back({(base + pv.slope(j, q)) / -a, g, ci});
          x.pieces++;
          if (g >= cap) break;
        }
      } else {
        for (int32_t q = b - 1; q >= 0; --q) {
          const double g = addgain(pv.length(j, q), a);
          bs.push_back({-(base + pv.slope(j, q)) / a, g, ci});
          x.pieces++;
          if (g >= cap) break;
        }
      }
      if (x.pieces == 0) continue;
      amax = std::max(amax, x.a);
      cs.push_back(x);
      continue;
    }
    if (alpha >= 0) continue;
    const double a = -static_cast<double>(alpha);
    const double g = j >= n ? cap : addgain(w->ub[j] - w->lb[j], a);
    const int32_t ci = static_cast<int32_t>(cs.size());
    cs.push_back({k, j, kLinear, 0, 1, 0, a, static_cast<double>(dj[j])});
    bs.push_back({static_cast<double>(dj[j]) / a, g, ci});
    amax = std::max(amax, a);
  }
  int32_t own = -1;
  if (pv.pieces(p)) {
    const int32_t s = rec->curseg[p];
    const int32_t t = pwlsegof(rec, p, static_cast<double>(xr));
    const double cp = w->cost[p];
    const int32_t ci = static_cast<int32_t>(cs.size());
    cand x{-1, p, kOwn, s, 0, 0, 1.0, 0.0};
    if (!up) {
      for (int32_t q = s - 1; q >= t; --q) {
        bs.push_back({cp - pv.slope(p, q), addgain(pv.length(p, q), 1.0), ci});
        x.pieces++;
      }
    } else {
      for (int32_t q = s + 1; q <= t; ++q) {
        bs.push_back({pv.slope(p, q) - cp, addgain(pv.length(p, q), 1.0), ci});
        x.pieces++;
      }
    }
    if (x.pieces > 0) {
      own = ci;
      cs.push_back(x);
    }
  }
  const int32_t nb = static_cast<int32_t>(bs.size());
  charge(wc, 4.0 * pr.count + 2.0 * nb);

  // No candidate: the row cannot be made feasible by this step.
  if (cs.empty()) {
    spxdualnocandidate(w, -delta, std::fabs(static_cast<double>(xr)), tol);
    return 0;
  }

  // The breakpoint where the slope turns non-negative, by repeated partition.
  double total = delta;
  for (const brk &x : bs) total += x.gain;
  // All breakpoints together leave the slope negative beyond the tolerance (within it, the step
  // passes them all and the row ends feasible within the tolerance).
  bool runout = total < -tol;
  if (runout) {
    if (w->nfree > 0) {
      int32_t fpos = -1;
      T best = static_cast<T>(kZeroRate);
      for (int32_t k = 0; k < pr.count; ++k) {
        if (w->vstat[pr.idx[k]] == VSTAT_FREE && pr.idx[k] < n && tabs(pr.val[k]) >= best) {
          best = tabs(pr.val[k]);
          fpos = k;
        }
      }
      if (fpos >= 0) {
        w->status = SPX_CYCLING;  // a free column must enter: the primal simplex goes on
        spxendnopivot(w);
        return 0;
      }
    }
    const bool markowitzroom = w->markowitztol > 1.0 / 128;
    if (spxhasupdates(w) &&
        (w->endfac != 0 || markowitzroom || (submip(w) <= 1 && total >= -100 * tol))) {
      w->request = 5;
    } else if (w->artbound != 0) {
      w->recompute = 1;
    } else if (total <= 1e-16 * delta * static_cast<double>(cs.size()) || cs.size() < 2) {
      w->status = 3;
    } else {
      runout = false;  // the step goes on over all the breakpoints found
    }
    if (runout) {
      spxendnopivot(w);
      return 0;
    }
  }
  int32_t lo = 0, hi = nb, gs = -1;
  double acc = delta, thetastar = 0;
  double units = 0;
  while (lo < hi) {
    units += 3.0 * (hi - lo);
    const double piv = bs[lo + (hi - lo) / 2].ratio;
    auto b0 = bs.begin();
    auto m1 = std::partition(b0 + lo, b0 + hi, [&](const brk &x) { return x.ratio < piv - kTie; });
    auto m2 = std::partition(m1, b0 + hi, [&](const brk &x) { return x.ratio <= piv + kTie; });
    const int32_t i1 = static_cast<int32_t>(m1 - b0), i2 = static_cast<int32_t>(m2 - b0);
    double sl = 0, se = 0;
    for (int32_t i = lo; i < i1; ++i) sl += bs[i].gain;
    for (int32_t i = i1; i < i2; ++i) se += bs[i].gain;
    if (i1 > lo && acc + sl >= 0) {
      hi = i1;
      continue;
    }
    acc += sl;
    if (acc + se >= 0 || i2 >= hi) {
      gs = i1;
      thetastar = piv;
      break;
    }
    acc += se;
    lo = i2;
  }
  if (gs < 0) {  // cannot happen: the total reaches 0
    gs = lo;
    thetastar = lo < nb ? bs[lo].ratio : 0;
  }
  charge(wc, units + 5.0 * static_cast<double>(cs.size()));
  double passedgain = 0, passedwork = 0;
  for (int32_t i = 0; i < gs; ++i) {
    cs[bs[i].c].passed++;
    passedgain += bs[i].gain;
    passedwork += bs[i].gain * bs[i].ratio;
  }

  // The ratio of the first piece not passed of candidate x.
  auto nextratio = [&](const cand &x) {
    const int32_t q = x.kind == kUp ? x.b + x.passed : x.b - 1 - x.passed;
    switch (x.kind) {
      case kUp:
        return (x.dtrue - w->cost[x.var] + pv.slope(x.var, q)) / x.a;
      case kDown:
        return -(x.dtrue - w->cost[x.var] + pv.slope(x.var, q)) / x.a;
      case kOwn:
        return up ? pv.slope(p, x.b + 1 + x.passed) - w->cost[p]
                  : w->cost[p] - pv.slope(p, x.b - 1 - x.passed);
      default:
        return x.dtrue / x.a;
    }
  };
  double harris = 1e100;
  for (const cand &x : cs) {
    if (x.passed >= x.pieces) continue;
    harris = std::min(harris, std::max(nextratio(x), 0.0) + ot / x.a);
  }
  int32_t qc = -1;
  double qscore = -1, qratio = 0;
  bool inplace = false;
  if (own >= 0 && cs[own].passed < cs[own].pieces && nextratio(cs[own]) <= thetastar + kTie) {
    inplace = true;
    qc = own;
    qratio = std::max(nextratio(cs[own]), 0.0);
  } else {
    for (int32_t i = 0; i < static_cast<int32_t>(cs.size()); ++i) {
      const cand &x = cs[i];
      if (x.passed >= x.pieces || x.kind == kOwn) continue;
      const double rt = nextratio(x);
      if (rt > harris) continue;
      const double size = x.var < n ? static_cast<double>(w->colcnt[x.var]) : 0.5;
      const double sc = x.a / std::max(size, 0.5);
      if (sc > qscore) {
        qscore = sc;
        qc = i;
        qratio = std::max(rt, 0.0);
      }
    }
  }
  charge(wc, 5.0 * static_cast<double>(cs.size()) + 20);
  if (qc < 0) {
    // Only the leaving column's own segments remain within the bound: move it.
    if (own >= 0 && cs[own].passed < cs[own].pieces) {
      inplace = true;
      qc = own;
      qratio = std::max(nextratio(cs[own]), 0.0);
    } else {
      if (spxhasupdates(w)) {
        w->request = 5;
      } else {
        w->status = 12;
      }
      spxendnopivot(w);
      return 0;
    }
  }

  // Small pivots.
  if (!inplace) {
    const double aq = cs[qc].a;
    const double pt = w->pivottol;
    // While rows may be rejected, a pivot below the tolerance rejects this row for now.
    if (aq < pt && !retry && submip(w) <= 1) {
      w->rowpivot = -aq;
      spxrejectrow(w);
      w->entervar = -1;
      return 0;
    }
    // The retry of a rejected row finds small pivots only: a fresh factor is tried first, then
    // the primal simplex takes over.
    if (aq < 10 * pt && amax < 10 * pt && retry) {
      if (spxhasupdates(w)) {
        w->status = SPX_CYCLING;
      } else {
        w->request = 5;
      }
      spxendnopivot(w);
      return 0;
    }
    // On the retry, a long step whose chosen pivot alone is small and whose leaving column has
    // no segment of its own to cross takes, among the candidates within the Harris bound, the
    // one with the largest rate above ten times the chosen one (the first of equal ones): the
    // step then stops at that candidate's breakpoint, which the bound allows.
    if (aq < 10 * pt && retry && longstep && own < 0) {
      double best = 10 * aq;
      for (int32_t i = 0; i < static_cast<int32_t>(cs.size()); ++i) {
        const cand &x = cs[i];
        if (x.passed >= x.pieces || x.kind == kOwn || x.a <= best) continue;
        const double rt = nextratio(x);
        if (rt > harris) continue;
        best = x.a;
        qc = i;
        qratio = std::max(rt, 0.0);
      }
    }
  }

  // Dual objective and the cutoff test.
  const double theta = qratio;
  const double raw = -(delta + passedgain) * theta + passedwork;
  const double change = raw / w->objscale;
  if ((!inplace && cs[qc].a < 1e-6) || delta < -1e8) w->objvalid = 0;
  spxcutofftest(w, w->objval + change);
  if (w->status == 6) {
    w->objval += change;
    spxendnopivot(w);
    return 0;
  }

  // The factor side of a pivot comes before any change, so that a refused pivot leaves the
  // work area as it was.
  const int32_t q = inplace ? -1 : cs[qc].var;
  const int32_t qpos = inplace ? -1 : cs[qc].pos;
  const int32_t prcount0 = pr.count;
  if (!inplace) {
    if (p < n) {
      pr.idx[pr.count] = p;
      pr.val[pr.count] = up ? T(-1) : T(1);
      pr.count++;
    }
    if (w->pricerule == 2 || w->pricerule == 3) {
      spxgatherrow<T>(w->vstat, &pr, w->varflag, up, &vw.col2out);
    }
    w->rowpivot = static_cast<double>(pr.val[qpos]);
    w->entervar = q;
    luftranenter<T>(w, wc, change);
    if (submip(w) <= 1) {
      const int rc = spxnumerics(w, up);
      if (rc != 0) {
        w->status = 12;
        spxendnopivot(w);
        return 0;
      }
      if (w->entervar < 0) {
        spxendnopivot(w);
        return 0;
      }
    }
    const double bq = up ? -w->rowpivot : w->rowpivot;
    const double fq = w->vstat[q] == VSTAT_UPPER ? -w->colpivot : w->colpivot;
    if (std::fabs(w->colpivot) < kMinColPivot || !(bq * fq > 0)) {
      w->rowpivot *= 0.001;
      spxrejectrow(w);
      w->entervar = -1;
      return 0;
    }
  }

  // Pass the breakpoints: statuses, segments, reduced costs and the orientation of the pivot
  // row; the primal changes go into one vector solved with the factor.
  const double drop = w->zerotol;
  luvec<T> &sum = vw.colin;
  T *acc2 = sum.val;
  for (int32_t i = 0; i <= m; ++i) acc2[i] = 0;
  bool moved = false;
  int32_t nmoved = 0;
  auto addcol = [&](int32_t j, double dx) {
    if (dx == 0) return;
    moved = true;
    if (j >= n) {
      acc2[j - n] += static_cast<T>(dx);
      return;
    }
    const int64_t b = w->colbeg[j];
    for (int32_t k = 0; k < w->colcnt[j]; ++k) {
      acc2[w->colind[b + k]] += static_cast<T>(dx * w->colval[b + k]);
    }
  };
  auto setstatus = [&](int32_t j, int32_t pos, int32_t st, double dnew, double arate) {
    const int32_t old = w->vstat[j];
    const bool wasupper = old == VSTAT_UPPER;
    const bool isupper = st == VSTAT_UPPER;
    w->vstat[j] = st;
    dj[j] = static_cast<T>(isupper ? -dnew : dnew);
    if (pos >= 0) pr.val[pos] = static_cast<T>(isupper ? -arate : arate);
    if (wasupper != isupper && j < n) spxrowcopynegcol(w->rowcopy, w, j);
  };
  for (int32_t i = 0; i < static_cast<int32_t>(cs.size()); ++i) {
    const cand &x = cs[i];
    if (x.kind == kOwn) continue;
    const bool entering = i == qc && !inplace;
    if (x.passed == 0 && !entering) continue;
    const int32_t j = x.var;
    if (x.kind == kLinear) {
      if (x.passed == 0) continue;
      const bool toupper = w->vstat[j] == VSTAT_LOWER;
      const double dx = toupper ? w->ub[j] - w->lb[j] : w->lb[j] - w->ub[j];
      pr.val[x.pos] = -pr.val[x.pos];
      dj[j] = -dj[j];
      w->vstat[j] = toupper ? VSTAT_UPPER : VSTAT_LOWER;
      if (j < n) spxrowcopynegcol(w->rowcopy, w, j);
      addcol(j, dx);
      nmoved++;
      continue;
    }
    const int32_t c = rec->segcount[j];
    const double atrue = x.kind == kUp ? -x.a : x.a;
    const int32_t b2 = x.kind == kUp ? x.b + x.passed : x.b - x.passed;
    const double dx = pv.point(j, b2) - pv.point(j, x.b);
    const double base = x.dtrue - w->cost[j];
    int32_t seg, st;
    if (entering && x.kind == kDown) {
      seg = b2 - 1;
      st = VSTAT_UPPER;
    } else if (b2 >= c) {
      seg = c - 1;
      st = VSTAT_UPPER;
    } else {
      seg = b2;
      st = VSTAT_LOWER;
    }
    const double dnew = base + pv.slope(j, seg);
    setstatus(j, x.pos, st, dnew, atrue);
    pwlsegcost(w, j, seg);
    addcol(j, dx);
    if (x.passed > 0) nmoved++;
  }
  if (moved) {
    int32_t len = 0;
    for (int32_t i = 0; i < m; ++i) {
      if (tabs(acc2[i]) > static_cast<T>(drop)) {
        sum.idx[len] = i;
        sum.val[len] = acc2[i];
        len++;
      }
    }
    // The packed values sit at the front; the rest of the dense image is cleared.
    for (int32_t t = len; t <= m; ++t) sum.val[t] = 0;
    sum.count = len;
    luvec<T> &res = vw.col2in;
    luftran(f, &sum, &res, LU_SPIKENONE, wc);
    std::vector<int32_t> rows;
    auto visit = [&](int32_t i, T v) {
      if (tabs(v) <= static_cast<T>(drop)) return;
      vw.xb[i] -= v;
      rows.push_back(i);
    };
    if (res.count < 0) {
      for (int32_t i = 0; i < m; ++i) visit(i, res.val[i]);
    } else {
      for (int32_t t = 0; t < res.count; ++t) visit(res.idx[t], res.val[t]);
    }
    spxretestrows<T>(w, static_cast<int32_t>(rows.size()), rows.data());
    charge(wc, 9.0 * static_cast<double>(rows.size()) + 2.0 * m);
    w->sdispiters += nmoved;
  } else {
    for (int32_t i = 0; i <= m; ++i) acc2[i] = 0;
    sum.count = 0;
  }

  if (inplace) {
    // The leaving column changes segment; the duals move by the step, the basis stays.
    const cand &x = cs[own];
    const int32_t seg = up ? x.b + 1 + x.passed : x.b - 1 - x.passed;
    if (theta != 0) {
      const T th = static_cast<T>(theta);
      for (int32_t k = 0; k < prcount0; ++k) {
        const int32_t j = pr.idx[k];
        if (w->vstat[j] < 0) dj[j] += th * pr.val[k];
      }
      charge(wc, 3.0 * prcount0);
    }
    pwlsegcost(w, p, seg);
    spxretestrows<T>(w, 1, &r);
    w->objval += change;
    const double after = static_cast<double>(
        up ? static_cast<T>(w->ub[p]) - vw.xb[r] : vw.xb[r] - static_cast<T>(w->lb[p]));
    rec->inplacemoves++;
    if (after < 0 && -after > -delta * (1 + 1e-7 * -delta)) rec->inplacestall++;
    if (rec->inplacemoves <= kInplaceLimit && rec->inplacestall <= kInplaceStallLimit) {
      w->iters += 1;
      w->sdispiters += 1;
    } else {
      if (!spxhasupdates(w) && rec->inplacestall > kInplaceStallLimit) {
        w->status = 12;
      } else {
        w->request = 6;
      }
      rec->inplacemoves = 0;
      rec->inplacestall = 0;
    }
    w->leaverow = -1;
    w->entervar = -1;
    return 0;
  }

  // The entering variable's reduced cost on the segment it enters from; a wrong sign is
  // shifted away.
  if (dj[q] < 0) {
    if (pv.pieces(q) && w->vstat[q] != VSTAT_FREE) {
      pwlcostshift<T>(w, q, 0, static_cast<double>(dj[q]));
    } else if (w->vstat[q] != VSTAT_FREE) {
      spxcostshift<T>(w, q, pr.val[qpos]);
    }
  }
  w->rowpivot = static_cast<double>(pr.val[qpos]);

  // The leaving variable: onto the end of the segment it reached, its reduced cost there ready
  // for the update by the step.
  const double cold = w->cost[p];
  if (pv.pieces(p)) {
    const int32_t s = rec->curseg[p], c = rec->segcount[p];
    const int32_t passed = own >= 0 ? cs[own].passed : 0;
    int32_t seg = up ? s + passed : s - passed;
    int32_t st = up ? VSTAT_UPPER : VSTAT_LOWER;
    if (up && seg < c - 1) {
      seg++;
      st = VSTAT_LOWER;
    }
    pwlsegcost(w, p, seg);
    dj[p] = static_cast<T>(w->cost[p] - cold);
    w->vstat[p] = st;
    spxrowcopyaddcol(w->rowcopy, w, p, st == VSTAT_UPPER ? -1 : 1);
  } else {
    dj[p] = std::max(dj[p], static_cast<T>(-ot));
    if (w->ub[p] - w->lb[p] <= w->fixtol) {
      w->vstat[p] = VSTAT_FIXED;
    } else {
      w->vstat[p] = up ? VSTAT_UPPER : VSTAT_LOWER;
      if (p < n) spxrowcopyaddcol(w->rowcopy, w, p, up ? -1 : 1);
    }
  }

  // The entering variable and the basis header.
  const int32_t st = w->vstat[q];
  w->enterstat = st;
  if (st == VSTAT_UPPER) {
    w->enterval = w->ub[q];
  } else if (st == VSTAT_LOWER) {
    w->enterval = w->lb[q];
  } else {
    w->enterval = 0;
    if (st == VSTAT_FREE) w->nfree -= 1;
  }
  w->vstat[q] = r;
  if (q < n) spxrowcopydelcol(w->rowcopy, w, q);
  f->basishead[r] = q;
  w->leavevar = p;
  w->pivotflag = 0;
  w->iters += 1;
  w->sdispiters += 1;
  if (dj[q] <= static_cast<T>(ot)) w->degenpivots += 1;
  w->objval += change;
  if (w->objvalid != 0 && w->shiftstate <= 1 && w->ntmpfix == 0) {
    w->objbound = std::max(w->objbound, w->objval);
  }
  rec->inplacemoves = 0;
  rec->inplacestall = 0;
  w->rowlen = spxpivotrowcompact<T>(w, wc);
  return 0;
}

}  // namespace

// The candidate and breakpoint lists are vectors: running out of memory for them hands the
// out-of-memory error to the dual driver through the segment state (result 1).
template <typename T>
int pwldualratio(spxwork *w, int up, workctr *wc) {
  try {
    return ratiotest<T>(w, up, wc);
  } catch (const std::bad_alloc &) {
    w->pwl->errcode = ZLV_ERROR_OUT_OF_MEMORY;
    return 1;
  }
}

template int pwldualratio<double>(spxwork *, int, workctr *);
template int pwldualratio<long double>(spxwork *, int, workctr *);

}  // namespace zelvon
