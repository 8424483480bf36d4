// The ratio test of the primal passes on piecewise-linear terms. Along the edge the objective
// is piecewise linear: basic columns with segments, and the entering column itself, cross
// breakpoints, each crossing raising the objective's rate by |alpha| times the slope jump; plain
// basic variables reaching a bound make the infeasibility rate rise. The step ends where the
// composite rate (the infeasibility rate times the phase-1 weight plus the cost rate) stops
// being negative, found by a bracket search over the breakpoints and bound ratios; then the
// variable that leaves at that step is picked, the largest pivot among those that reach a bound
// or breakpoint there.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "lp/primal/spxprimalratio.h"
#include "lp/pwl/pwlbreak.h"
#include "lp/pwl/pwlpass.h"
#include "lp/pwl/pwlpassint.h"
#include "lp/pwl/pwlseg.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

constexpr double kFar = 1e100;
// An infeasibility rate below this counts as not rising.
constexpr double kFlat = 1e-10;

// A column whose breakpoints lie ahead along the edge: a basic column (storage entry k, basis
// position pos) or the entering column (k = pos = -1). Its value changes by -a * theta; its
// breakpoints are numbered 0, 1, ... in the order the step meets them.
struct pwlcand {
  int32_t k, pos, j;
  double a;        // rate of the value (falls for a > 0)
  double v;        // value at step 0
  int32_t s;       // segment at step 0
  int32_t lowest;  // lowest segment a falling value may reach
  int32_t done;    // breakpoints passed for good
  int32_t left;    // breakpoints done .. left-1 still inside the bracket
};

// A plain event: a variable reaching a bound, or a column with segments reaching the outer end
// of its range (its last breakpoint is then a bound). Passing it adds |a| to the infeasibility
// rate.
struct plainev {
  double step;
  double a;     // |alpha|
  int32_t k;    // storage entry, -1 for the entering column
  bool live;    // still inside the bracket
};

const double *segendof(const pwlseg *rec, int32_t j) { return rec->segend + rec->segstart[j]; }

double bpvalue(const pwlseg *rec, const pwlcand &c, int32_t t) {
  return c.a < 0 ? pwlupperof(rec, c.j, c.s + t) : pwllowerof(rec, c.j, c.s - t);
}
double bpstep(const pwlseg *rec, const pwlcand &c, int32_t t) {
  return (c.v - bpvalue(rec, c, t)) / c.a;
}
int32_t segafter(const pwlcand &c, int32_t passed) { return c.a < 0 ? c.s + passed : c.s - passed; }
int32_t bpcount(const pwlseg *rec, const pwlcand &c) {
  return c.a < 0 ? rec->segcount[c.j] - 1 - c.s : c.s - c.lowest;
}
// Breakpoints numbered at least from with a step below x (bisection: steps rise with the
// number).
int32_t countbelow(const pwlseg *rec, const pwlcand &c, int32_t from, int32_t to, double x) {
  int32_t lo = from, hi = to;
  while (lo < hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (bpstep(rec, c, mid) < x) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// The bracket search: the smallest step at which the composite rate, starting at
// weight * p0 + d0 and raised by the events passed, stops being negative. Each pass tries the
// step a candidate offers (a plain event its ratio, a column the middle breakpoint of its range
// left in the bracket), drawn at random among the candidates or, after a pass that did not move
// the bracket, the one nearest the bracket's middle; the bracket's lower end moves up while the
// rate after the trial step is still negative, its upper end down otherwise.
double bracketsearch(const spxwork *work, const pwlseg *rec, std::vector<pwlcand> &cands,
                     std::vector<plainev> &evs, double p0, double d0, double weight, double wcost,
                     double cap, workctr *wc) {
  double lo = -kFar, hi = kFar;
  double basep = p0, based = d0;
  uint64_t rng = static_cast<uint64_t>(cands.size());
  for (pwlcand &c : cands) {
    c.done = 0;
    c.left = bpcount(rec, c);
  }
  const double ftol = work->feastol;
  bool lastmoved = true;
  int32_t still = 0;  // consecutive passes that did not move the bracket
  double lastmeasure = -1;
  double units = 0;
  double result = -1;
  // The rate contribution of a column once it has passed `passed` breakpoints.
  auto rise = [&](const pwlcand &c, int32_t passed) {
    return -c.a * wcost * (pwlslopeof(rec, c.j, segafter(c, passed)) - pwlslopeof(rec, c.j, c.s));
  };
  auto negative = [&](double p, double d) { return p < kFlat && weight * p + d < 0; };
  for (int32_t pass = 0; pass < 1000000; ++pass) {
    // The candidates still inside the bracket.
    int32_t ncand = 0, lastc = -1, lastev = -1;
    double measure = 0;
    for (size_t t = 0; t < cands.size(); ++t) {
      const pwlcand &c = cands[t];
      if (c.left > c.done) {
        ncand++;
        lastc = static_cast<int32_t>(t);
        measure += c.left - c.done;
      }
    }
    for (size_t t = 0; t < evs.size(); ++t) {
      if (evs[t].live) {
        ncand++;
        lastev = static_cast<int32_t>(t);
        measure += 1;
      }
    }
    units += 10.0 * static_cast<double>(cands.size()) + 3.0 * static_cast<double>(evs.size());
    if (ncand == 0) break;
    if (still >= 2 && measure == lastmeasure) break;
    if (hi - lo < 1e-13) break;
    if (ncand == 1) {
      if (lastev >= 0) {
        result = evs[lastev].step;
        break;
      }
      const pwlcand &c = cands[lastc];
      if (c.left - c.done == 1) {
        result = bpstep(rec, c, c.done);
        break;
      }
    }
    // The offer of each candidate, and the trial step.
    auto offer = [&](int32_t t) {
      if (t < static_cast<int32_t>(cands.size())) {
        const pwlcand &c = cands[t];
        return bpstep(rec, c, c.done + (c.left - c.done - 1) / 2);
      }
      return evs[t - cands.size()].step;
    };
    auto alive = [&](int32_t t) {
      if (t < static_cast<int32_t>(cands.size())) return cands[t].left > cands[t].done;
      return evs[t - cands.size()].live;
    };
    const int32_t total = static_cast<int32_t>(cands.size() + evs.size());
    double trial;
    if (ncand > 1 && lastmoved) {
      int32_t pick = static_cast<int32_t>(static_cast<uint32_t>(rngint(&rng)) %
                                          static_cast<uint32_t>(ncand));
      int32_t t = 0;
      for (;; ++t) {
        if (!alive(t)) continue;
        if (pick-- == 0) break;
      }
      trial = offer(t);
    } else {
      double mid;
      const bool lofin = std::fabs(lo) < 1e10, hifin = std::fabs(hi) < 1e10;
      if (lofin && hifin) {
        mid = 0.5 * (lo + hi);
      } else if (lofin) {
        mid = std::max(lo, 0.0) + 0.5;
      } else if (hifin) {
        mid = std::min(hi, 0.0) - 0.5;
      } else {
        mid = 0;
      }
      double best = kFar;
      trial = 0;
      for (int32_t t = 0; t < total; ++t) {
        if (!alive(t)) continue;
        const double o = offer(t);
        if (std::fabs(o - mid) < best) {
          best = std::fabs(o - mid);
          trial = o;
        }
      }
    }
    // The rates just before the trial step and with the events at it.
    const double eps = std::max(1e-4 * ftol, 1e-15 * std::fabs(trial) + 1e-15);
    double pb = basep, db = based, pa = 0, da = 0;
    for (const pwlcand &c : cands) {
      if (c.left <= c.done) continue;
      const int32_t below = countbelow(rec, c, c.done, c.left, trial - eps);
      const int32_t at = countbelow(rec, c, below, c.left, trial + eps);
      db += rise(c, below) - rise(c, c.done);
      da += rise(c, at) - rise(c, below);
    }
    for (const plainev &ev : evs) {
      if (!ev.live) continue;
      if (ev.step < trial - eps) {
        pb += ev.a;
      } else if (ev.step <= trial + eps) {
        pa += ev.a;
      }
    }
    const double oldlo = lo, oldhi = hi;
    if (negative(pb, db)) {
      if (!negative(pb + pa, db + da)) {
        result = trial;
        break;
      }
      // Everything up to the trial step is passed for good.
      basep = pb + pa;
      based = db + da;
      for (pwlcand &c : cands) {
        if (c.left <= c.done) continue;
        c.done = countbelow(rec, c, c.done, c.left, trial + eps);
      }
      for (plainev &ev : evs) {
        if (ev.live && ev.step <= trial + eps) ev.live = false;
      }
      lo = std::max(lo, trial);
    } else {
      for (pwlcand &c : cands) {
        if (c.left <= c.done) continue;
        c.left = countbelow(rec, c, c.done, c.left, trial - eps);
      }
      for (plainev &ev : evs) {
        if (ev.live && ev.step >= trial - eps) ev.live = false;
      }
      hi = std::min(hi, trial);
    }
    lastmoved = lo != oldlo || hi != oldhi;
    still = lastmoved ? 0 : still + 1;
    lastmeasure = measure;
  }
  workadd(wc, units * wc->rate);
  // Without a candidate left the rate stays negative past the last event (the cap then
  // decides), or turned at the bracket's lower end.
  if (result < 0) result = hi < kFar ? std::max(lo, 0.0) : cap;
  return std::max(0.0, std::min(cap, result));
}

}  // namespace

template <typename T>
int32_t pwlpassratio(spxwork *work, int32_t m, const int32_t *basishead, const luvec<T> *alpha,
                     T dq, T delta, T tau, T inf, T *e, T *xb, double *brange,
                     const char *rowflag, int32_t *candidx, T *candval, T *theta, T *pivot,
                     workctr *wc) {
  pwlseg *rec = work->pwlpass;
  rec->leavepos = -1;
  const bool dense = alpha->count < 0;
  const int32_t size = dense ? m : alpha->count;
  auto posof = [&](int32_t k) { return dense ? k : alpha->idx[k]; };
  const double dinf = work->infbound;
  const double bigm = work->primalrec->bigm;
  const double wcost = pwlwithcost(work) ? 1.0 : 0.0;
  const double ptol = work->nsuperbasic > 0 ? work->pivottol : 1e-9;
  const int32_t q = work->entervar;
  const double range = static_cast<double>(*e);  // the entering variable's own range

  // Classification of the column's entries.
  std::vector<pwlcand> cands;
  std::vector<plainev> evs;
  std::vector<int32_t> candof(static_cast<size_t>(size), -1);
  double p0 = 0, pa = 0;  // infeasibility rate at step 0, its part from infeasible positions
  int32_t fixed = -1;
  double fixedabs = 0;
  auto addcand = [&](int32_t k, int32_t pos, int32_t j, double a, double v) {
    pwlcand c{};
    c.k = k;
    c.pos = pos;
    c.j = j;
    c.a = a;
    c.v = v;
    c.s = rec->curseg[j];
    c.lowest = rec->collb[j] > -dinf ? 0 : 1;
    if (bpcount(rec, c) <= 0) return false;
    if (k >= 0) candof[k] = static_cast<int32_t>(cands.size());
    cands.push_back(c);
    // Its outer end is a bound.
    const double end = a < 0 ? pwlupperof(rec, j, rec->segcount[j] - 1) : pwllowerof(rec, j, c.lowest);
    if (std::fabs(end) < dinf) evs.push_back({std::max(0.0, (v - end) / a), std::fabs(a), k, true});
    return true;
  };
  // The entering column with breakpoints ahead takes part as a column of rate -1 (rising) or 1.
  const int32_t qst = q >= 0 ? pwlstatusof(work, q) : 0;
  if (pwlhaspieces(rec, q) && work->nsuperbasic == 0 &&
      (qst == VSTAT_LOWER || qst == VSTAT_UPPER)) {
    const bool up = qst == VSTAT_LOWER;
    addcand(-1, -1, q, up ? -1.0 : 1.0, up ? work->lb[q] : work->ub[q]);
  }
  for (int32_t k = 0; k < size; ++k) {
    const double a = static_cast<double>(alpha->val[k]);
    if (!(std::fabs(a) > ptol)) continue;
    const int32_t i = posof(k);
    const char fl = rowflag[i];
    if (fl == POS_FREE) continue;
    if (fl == POS_FIXED) {
      if (std::fabs(a) > fixedabs) {
        fixedabs = std::fabs(a);
        fixed = k;
      }
      continue;
    }
    const int32_t j = basishead[i];
    const double x = static_cast<double>(xb[i]), r = brange[i];
    const bool rfin = r < dinf;
    // A column with segments inside its range goes on over its breakpoints.
    if ((fl == POS_LOWER || fl == POS_INSIDE || fl == POS_UPPER) && pwlhaspieces(rec, j) &&
        addcand(k, i, j, a, x + work->lb[j])) {
      continue;
    }
    if (a > 0) {
      switch (fl) {
        case POS_ABOVE:
          evs.push_back({(x - r) / a, a, k, true});
          evs.push_back({x / a, a, k, true});
          p0 -= a;
          pa -= a;
          break;
        case POS_BELOW:
          p0 += a;
          pa += a;
          break;
        case POS_LOWER:
          p0 += a;
          break;
        default:
          evs.push_back({std::max(0.0, x / a), a, k, true});
      }
    } else {
      const double b = -a;
      switch (fl) {
        case POS_ABOVE:
          p0 += b;
          pa -= a;
          break;
        case POS_BELOW:
          evs.push_back({x / a, b, k, true});
          if (rfin) evs.push_back({(x - r) / a, b, k, true});
          p0 -= b;
          pa += a;
          break;
        case POS_UPPER:
          p0 += b;
          break;
        default:
          if (rfin) evs.push_back({std::max(0.0, (x - r) / a), b, k, true});
      }
    }
  }
  workadd(wc, 4.0 * size * wc->rate);
  work->pwlstep = 0;
  work->pwlenter = 0;

  auto pickleaving = [&](int32_t k, double at) {
    *theta = static_cast<T>(at);
    *pivot = static_cast<T>(std::fabs(static_cast<double>(alpha->val[k])));
    return k;
  };
  // A fixed basic variable in the column leaves at once.
  if (fixed >= 0) return pickleaving(fixed, 0.0);

  // The step.
  const double d = -std::fabs(static_cast<double>(dq));
  const double d0 = d - bigm * pa;
  const double c0 = d0 + bigm * p0;
  double step = kFar;
  bool plain = false;
  if (!cands.empty()) {
    if (p0 < kFlat && c0 < 0) {
      double cap = kFar;
      bool allinfinite = true;
      for (const pwlcand &c : cands) {
        const double end = c.a < 0 ? pwlupperof(rec, c.j, rec->segcount[c.j] - 1) : -dinf;
        if (std::fabs(end) < dinf || c.a > 0) allinfinite = false;
      }
      bool plainleft = false;
      for (const plainev &ev : evs) plainleft = plainleft || ev.live;
      if (allinfinite && !plainleft) {
        cap = 0;
        for (const pwlcand &c : cands) cap = std::max(cap, bpstep(rec, c, bpcount(rec, c) - 1));
      }
      step = bracketsearch(work, rec, cands, evs, p0, d0, bigm, wcost, cap, wc);
    } else {
      plain = true;
    }
  } else if (!evs.empty() || (c0 >= 0 && qst != VSTAT_FREE)) {
    if (p0 < 0) {
      // The long step over the bounds while the infeasibility keeps falling.
      std::sort(evs.begin(), evs.end(),
                [](const plainev &x, const plainev &y) { return x.step < y.step; });
      double p = p0;
      for (const plainev &ev : evs) {
        p += ev.a;
        if (p >= 0) {
          step = ev.step;
          break;
        }
      }
      if (step >= kFar && !evs.empty()) step = evs.back().step;
    } else if (p0 == 0) {
      for (const plainev &ev : evs) step = std::min(step, ev.step);
    } else {
      plain = true;
    }
  }
  if (plain) {
    // The plain minimum-ratio test on the working bounds (a column's current segment).
    for (int32_t k = 0; k < size; ++k) {
      const double a = static_cast<double>(alpha->val[k]);
      if (!(std::fabs(a) > ptol)) continue;
      const int32_t i = posof(k);
      const char fl = rowflag[i];
      if (fl == POS_FREE) continue;
      const double x = static_cast<double>(xb[i]), r = brange[i];
      double t = kFar;
      if (a > 0) {
        if (fl == POS_ABOVE) {
          t = (x - r) / a;
        } else if (fl != POS_BELOW) {
          t = x / a;
        }
      } else {
        if (fl == POS_BELOW) {
          t = x / a;
        } else if (fl != POS_ABOVE && r < dinf) {
          t = (x - r) / a;
        }
      }
      step = std::min(step, std::max(0.0, t));
    }
  }

  // The entering column stops on one of its own breakpoints when the step reaches past its
  // segment; its pivot then counts as 1, so a basic variable at the same step leaves only with a
  // larger entry.
  const pwlcand *own = !cands.empty() && cands.front().k == -1 ? &cands.front() : nullptr;
  int32_t stopat = -1;  // the entering column's breakpoint number, or its outer end (count)
  double stopstep = 0;
  auto enterstop = [&](double tol) {
    if (own == nullptr || !(step < kFar)) return;
    const double seglen = bpstep(rec, *own, 0);
    if (!(step > seglen - work->feastol)) return;
    // Its inner breakpoints ahead (its outer end is a bound, taken below).
    const int32_t nb = bpcount(rec, *own), s = own->s;
    const bool up = own->a < 0;
    const int32_t at = pwlbreaklocate(up ? s : s - 1, up ? s + nb - 1 : s - nb, segendof(rec, q),
                                      nullptr, step, own->v, own->a, rec->collb[q], tol);
    if (at < 0) return;
    stopat = up ? at - s : s - 1 - at;
    stopstep = bpstep(rec, *own, stopat);
  };

  // The leaving variable: the largest entry among the positions that reach a bound (or a
  // breakpoint beyond their segment) at the step, the earlier on ties.
  int32_t leave = -1, leaveseg = -1;
  double leavestep = 0;
  auto leavingpass = [&](double t1mul, double tau2) {
    double best = stopat >= 0 ? 1.0 : 0.0;
    const double t1 = std::max(0.01 * work->feastol, 1e-13 * std::fabs(step) + 1e-13);
    for (int32_t k = 0; k < size; ++k) {
      const double a = static_cast<double>(alpha->val[k]);
      if (!(std::fabs(a) > ptol) || !(std::fabs(a) > best)) continue;
      const int32_t i = posof(k);
      const char fl = rowflag[i];
      if (fl == POS_FREE) continue;
      const double x = static_cast<double>(xb[i]), r = brange[i];
      const double tol = t1mul > 0 ? ((std::fabs(a * step) + std::fabs(x)) * 1e-4 + 1) * t1 : t1;
      const double xn = x - a * step;
      const int32_t j = basishead[i];
      // A column with segments that moves on over its breakpoints: the breakpoints next to
      // its value at the step, or the outer end of its range (number nb).
      if (candof[k] >= 0) {
        const pwlcand *c = &cands[candof[k]];
        // Its breakpoints from the end of its segment to the outer end of its range (the lower
        // bound, or the first breakpoint when the first segment has no lower end), with the
        // value tolerance as the least tolerance.
        const int32_t nb = bpcount(rec, *c), s = c->s;
        const bool up = c->a < 0;
        const double scale = std::fabs(a * step) + std::fabs(c->v) + 1;
        const double tau = std::max(tau2, tol / scale);
        const double *bp = segendof(rec, j);
        const int32_t at = pwlbreaklocate(up ? s : s - 1, up ? rec->segcount[j] - 1 : 0, bp,
                                          nullptr, step, c->v, c->a, rec->collb[j], tau);
        if (at == -1 ? c->lowest == 0 && std::fabs(rec->collb[j]) < dinf
                     : at >= 0 && std::fabs(bp[at]) < dinf) {
          const int32_t t = at == -1 ? nb : (up ? at - s : s - 1 - at);
          const double bv = at == -1 ? rec->collb[j] : bp[at];
          best = std::fabs(a);
          leave = k;
          leavestep = std::max(0.0, (c->v - bv) / c->a);
          leaveseg = up ? s + t : s - t;
        }
        continue;
      }
      bool hit = false;
      double to = 0;
      if (a > 0) {
        if (fl == POS_ABOVE && std::fabs(xn - r) <= tol) {
          hit = true;
          to = r;
        } else if (fl != POS_BELOW && std::fabs(xn) <= tol) {
          hit = true;
          to = 0;
        }
      } else {
        if (fl == POS_BELOW && std::fabs(xn) <= tol) {
          hit = true;
          to = 0;
        } else if (fl != POS_ABOVE && r < dinf && std::fabs(xn - r) <= tol) {
          hit = true;
          to = r;
        }
      }
      if (!hit) continue;
      best = std::fabs(a);
      leave = k;
      leavestep = std::max(0.0, (x - to) / a);
      leaveseg = pwlhaspieces(rec, j) ? rec->curseg[j] : -1;
    }
  };

  if (step < kFar) {
    enterstop(1e-13);
    leavingpass(0, 1e-13);
    if (leave < 0 && stopat < 0) {
      enterstop(1e-10);
      leavingpass(1, 1e-10);
    }
  }
  if (leave >= 0) {
    const int32_t i = posof(leave);
    if (pwlhaspieces(rec, basishead[i])) {
      rec->leavepos = i;
      rec->leaveseg = leaveseg;
    }
    // A plain variable or a column on its own segment leaves in the ordinary way: the flip of
    // the entering column's range is taken instead when that is not longer.
    if (own != nullptr) {
      *e = inf;  // the entering column stays basic: no flip
      return pickleaving(leave, leavestep);
    }
    if (!(range < dinf && range <= leavestep)) return pickleaving(leave, leavestep);
    rec->leavepos = -1;
  }
  *pivot = 0;
  if (stopat >= 0) {
    // The entering column stops on breakpoint stopat: the segment that ends there.
    const int32_t s = own->s;
    const int32_t seg = own->a < 0 ? s + stopat : s - stopat;
    *e = static_cast<T>(stopstep);
    *theta = static_cast<T>(stopstep);
    if (seg != s) {
      rec->stopseg = seg;
      rec->stopdist = stopstep;
      work->pwlstep = stopstep;
    }
    return -1;
  }
  if (own != nullptr && step < kFar) {
    // It reaches the outer end of its range.
    const int32_t nb = bpcount(rec, *own);
    const double end = own->a < 0 ? pwlupperof(rec, q, rec->segcount[q] - 1)
                                  : pwllowerof(rec, q, own->lowest);
    const double dist = std::fabs(end - own->v);
    if (std::fabs(end) < dinf && dist <= step + work->feastol) {
      const int32_t seg = own->a < 0 ? own->s + nb : own->s - nb;
      *e = static_cast<T>(dist);
      *theta = static_cast<T>(dist);
      if (seg != own->s) {
        rec->stopseg = seg;
        rec->stopdist = dist;
        work->pwlstep = dist;
      }
      return -1;
    }
  }
  if (range < dinf && (own == nullptr || pwlhaspieces(rec, q) == false) && range <= step) {
    *theta = static_cast<T>(range);
    return -1;
  }
  if (step < kFar) {
    // Nothing found at the step within the tolerances: the ordinary two-pass test decides.
    if (work->phase1 == 0) {
      return spxprimalratiofeas<T>(work, m, work->primalrec->ratioparam, work->colcnt, basishead,
                                   alpha, delta, tau, inf, *e, xb, brange, rowflag, candidx,
                                   candval, theta, pivot, wc);
    }
    return spxprimalratioharris<T>(work, m, alpha, xb, brange, rowflag, delta, tau, inf, *e,
                                   candidx, candval, theta, pivot, wc);
  }
  // Nothing limits the step: the entering column's own range, or an unbounded ray.
  *e = own != nullptr ? static_cast<T>(inf) : *e;
  *theta = *e;
  return -1;
}

#define ZELVON_PWLRATIO(T)                                                                      \
  template int32_t pwlpassratio<T>(spxwork *, int32_t, const int32_t *, const luvec<T> *, T, T, T, \
                                   T, T *, T *, double *, const char *, int32_t *, T *, T *, T *, \
                                   workctr *);
ZELVON_PWLRATIO(double)
ZELVON_PWLRATIO(long double)
#undef ZELVON_PWLRATIO

}  // namespace zelvon
