// Maximum-likelihood estimate of the IIS size from the history of deletion tests.
#include "features/iis/iisestimate.h"

#include <algorithm>
#include <cmath>

namespace zelvon {

namespace {

// log k! is taken as (k + 1/2) log k - k; the -k terms cancel in the ratio. For k = 0 the
// argument 1/(2 pi) makes the form exact (log 0! = 0 with the constant term of the full formula).
constexpr double ZEROFACT = 0.159154943091895;
// Stands for the logarithm of a probability 0 (an outcome the counts rule out).
constexpr double LOGZERO = -1e30;

double logfree(int64_t s, int64_t b, int64_t u) {
  if (s >= u) return 0.0;
  if (b < s) return LOGZERO;
  const double us = static_cast<double>(u - s), bd = static_cast<double>(b),
               ud = static_cast<double>(u), bs = static_cast<double>(b - s);
  const double lbs = b > s ? std::log(bs) : std::log(ZEROFACT);
  return (us + 0.5) * std::log(us) + (bd + 0.5) * std::log(bd) - (ud + 0.5) * std::log(ud) -
         (bs + 0.5) * lbs;
}

// Derivative of log P with respect to the removable count b (s < b).
double dlogfree(int64_t s, int64_t b) {
  const double bd = static_cast<double>(b), bs = static_cast<double>(b - s);
  return std::log(bd) - std::log(bs) - static_cast<double>(s) / (2.0 * bd * bs);
}

// Value and slope of the log-likelihood at m, summed over a list of records.
void addterms(int64_t m, const iistestrec *r, int32_t count, double sign, double *f, double *g) {
  for (int32_t k = 0; k < count; ++k) {
    const int64_t b = static_cast<int64_t>(r[k].n) - m;
    *f += sign * iisloglikterm(r[k].s, b, r[k].u, r[k].outcome);
    *g += sign * iisloglikslopeterm(r[k].s, b, r[k].u, r[k].outcome);
  }
}

struct evaluator {
  const iishistory &ring;
  int32_t calls = 0;
  void at(int64_t m, double *f, double *g) {
    ++calls;
    *f = iisloglik(m, ring, -1, -1);
    *g = iisloglikslope(m, ring, -1, -1);
  }
};

}  // namespace

double iisblockfreeprob(int64_t s, int64_t b, int64_t u) {
  if (s == u) return 1.0;
  if (b < s) return 0.0;
  return std::exp(logfree(s, b, u));
}

double iisloglikterm(int64_t s, int64_t b, int64_t u, int32_t outcome) {
  if (outcome == 3) return s == u ? 0.0 : logfree(s, b, u);
  if (outcome != 2 || b < s) return 0.0;
  const double p = iisblockfreeprob(s, b, u);
  return p < 1.0 ? std::log1p(-p) : LOGZERO;
}

double iisloglikslopeterm(int64_t s, int64_t b, int64_t u, int32_t outcome) {
  if (outcome == 3) return s < b ? -dlogfree(s, b) : -std::log(static_cast<double>(b) + 1.0);
  if (outcome != 2 || b < s) return 0.0;
  const double l = s < b ? dlogfree(s, b) : std::log(static_cast<double>(b) + 1.0);
  const double p = iisblockfreeprob(s, b, u);
  return p < 1.0 ? l * p / (1.0 - p) : -LOGZERO;
}

namespace {

template <typename F>
double ringsum(int64_t m, const iishistory &ring, int32_t first, int32_t last, F term) {
  const int32_t held = ring.held();
  if (held <= 0) return 0.0;
  double sum = 0.0;
  auto one = [&](int32_t k) {
    const iistestrec &r = ring.recs[static_cast<size_t>(k)];
    sum += term(r.s, static_cast<int64_t>(r.n) - m, r.u, r.outcome);
  };
  if (first < 0 || last < 0) {
    for (int32_t k = 0; k < held; ++k) one(k);
  } else {
    for (int32_t k = first;; k = (k + 1) % ring.cap) {
      one(k);
      if (k == last) break;
    }
  }
  return sum;
}

}  // namespace

double iisloglik(int64_t m, const iishistory &ring, int32_t first, int32_t last) {
  return ringsum(m, ring, first, last, iisloglikterm);
}

double iisloglikslope(int64_t m, const iishistory &ring, int32_t first, int32_t last) {
  return ringsum(m, ring, first, last, iisloglikslopeterm);
}

void iisestimate(iishistory &ring, const iistestrec *records, int32_t count,
                 iisestimatestate &state, int64_t lo, int64_t hi, int32_t maxevaluations,
                 int64_t *estimate, int32_t *evaluations, int32_t *status) {
  *evaluations = 0;
  *status = 2;
  // 1. Bounds on the count from the new records.
  int64_t lower = state.lower < 0 ? 0 : state.lower;
  int64_t upper = state.upper < 0 ? 2000000000 : state.upper;
  for (int32_t k = 0; k < count; ++k) {
    const iistestrec &r = records[k];
    if (r.outcome == 3) {
      lower = std::max<int64_t>(lower, r.n - r.u);
      upper = std::min<int64_t>(upper, r.n - r.s);
    } else if (r.outcome == 2) {
      lower = std::max<int64_t>(lower, static_cast<int64_t>(r.n) - r.u + 1);
      upper = std::min<int64_t>(upper, r.n);
    }
  }
  lower = std::min(lower, upper);
  state.lower = lower;
  state.upper = upper;
  const int64_t lo2 = lo >= 0 ? std::max(lo, lower) : lower;
  int64_t hi2 = hi >= 0 ? std::min(hi, upper) : upper;
  hi2 = std::max(hi2, lo2);

  // 2. The ring takes the new records; the ones they overwrite are kept for the bracket update.
  if (ring.recs.size() < static_cast<size_t>(ring.cap)) ring.recs.resize(static_cast<size_t>(ring.cap));
  std::vector<iistestrec> lost;
  for (int32_t k = 0; k < count; ++k) {
    int32_t at = ring.pos + 1;
    if (at >= ring.cap) {
      at = 0;
      ring.wrapped = 1;
    }
    if (ring.wrapped != 0) {
      const iistestrec &old = ring.recs[static_cast<size_t>(at)];
      lost.push_back(old);
      if (old.outcome == 3) --state.removals;
    }
    ring.recs[static_cast<size_t>(at)] = records[k];
    if (records[k].outcome == 3) ++state.removals;
    ring.pos = at;
  }
  // Records overwritten by later records of the same call were never in the ring before it.
  const int32_t held = ring.held();

  // 3. Shortcuts.
  auto clearbracket = [&]() {
    state.bracketlo = state.brackethi = -1;
  };
  if (state.removals <= 0) {
    clearbracket();
    *estimate = hi2;
    return;
  }
  if (state.removals >= held) {
    clearbracket();
    *estimate = lo2;
    return;
  }
  if (lo2 == hi2) {
    clearbracket();
    *estimate = lo2;
    return;
  }

  // 4. The bracket, reusing a saved end that lies inside the interval: its value and slope move
  // by the terms of the records that entered and left.
  evaluator ev{ring};
  int64_t w = lo2, h = hi2;
  double fw = 0, gw = 0, fh = 0, gh = 0;
  const bool reusew = state.bracketlo >= lo2 && state.bracketlo <= hi2;
  const bool reuseh = state.brackethi >= lo2 && state.brackethi <= hi2;
  // A record both added and overwritten by this call must not enter the update twice: the
  // incremental form is exact only while the call adds fewer records than the ring holds.
  const bool incremental = count < ring.cap;
  if (reusew && incremental) {
    w = state.bracketlo;
    fw = state.valuelo;
    gw = state.slopelo;
    addterms(w, records, count, 1.0, &fw, &gw);
    addterms(w, lost.data(), static_cast<int32_t>(lost.size()), -1.0, &fw, &gw);
  } else {
    ev.at(w, &fw, &gw);
  }
  if (reuseh && incremental && state.brackethi >= w) {
    h = state.brackethi;
    fh = state.valuehi;
    gh = state.slopehi;
    addterms(h, records, count, 1.0, &fh, &gh);
    addterms(h, lost.data(), static_cast<int32_t>(lost.size()), -1.0, &fh, &gh);
  } else {
    ev.at(h, &fh, &gh);
  }
  int32_t iterations = 0;

  // 5. Outward search while both slopes have one sign.
  if (gw * gh > 0 && maxevaluations >= 1) {
    int64_t step = 1;
    int tries = 3;
    for (;;) {
      if ((w == lo2 && gw < 0) || (h == hi2 && gh > 0)) break;
      if (tries > 0 && h - w >= 1) {
        const double dd = static_cast<double>(h - w), wd = static_cast<double>(w),
                     hd = static_cast<double>(h);
        const double delta = fh - fw;
        const double alpha = (gw + gh - 2.0 * delta / dd) / (dd * dd);
        const double beta = -1.5 * (wd + hd) * alpha + (gh - gw) / (2.0 * dd);
        const double gamma = gw - 2.0 * beta * wd - 3.0 * alpha * wd * wd;
        const double base = gw < 0 ? wd : hd;
        const double disc = 4.0 * beta * beta - 12.0 * alpha * gamma;
        double x;
        if (6.0 * alpha * wd + 2.0 * beta > 0 || 6.0 * alpha * hd + 2.0 * beta > 0 || disc < 0) {
          const double r = gw > 0 ? gh * dd - delta : delta - gw * dd;
          const double lead = gw > 0 ? gh * dd : gw * dd;
          x = base + (r < 0 ? -0.5 * dd * lead / r : 0.0);
        } else if (std::fabs(12.0 * alpha * gamma) <= 1e-8 * 4.0 * beta * beta) {
          x = beta == 0 ? base : -gamma / (2.0 * beta);
        } else {
          x = -(std::sqrt(disc) + 2.0 * beta) / (6.0 * alpha);
        }
        if (!std::isfinite(x)) x = base;
        x = std::min(std::max(x, static_cast<double>(lo2)), static_cast<double>(hi2));
        const int64_t m = static_cast<int64_t>(std::llround(x));
        int64_t nw = std::max(m - step, lo2), nh = std::min(m + step, hi2);
        if (nw == hi2) nw = std::max(hi2 - step, lo2);
        if (nh == lo2) nh = std::min(lo2 + step, hi2);
        if (nw == w && nh == h) {
          tries = 0;
        } else {
          if (nw != w) ev.at(nw, &fw, &gw);
          if (nh != h) ev.at(nh, &fh, &gh);
          w = nw;
          h = nh;
          --tries;
        }
      } else {
        const bool movew = h == hi2 || gw < 0;
        const bool moveh = w == lo2 || gh > 0;
        int64_t nw = w, nh = h;
        if (movew) nw = std::max(w - 2 * step, lo2);
        if (moveh) nh = std::min(h + 2 * step, hi2);
        if (movew && !moveh) nh = w;
        if (moveh && !movew) nw = h;
        if (nw != w) ev.at(nw, &fw, &gw);
        if (nh != h) ev.at(nh, &fh, &gh);
        w = nw;
        h = nh;
        step *= 2;
      }
      ++iterations;
      if (gw * gh <= 0 || iterations >= maxevaluations) break;
    }
  }

  // 6. Bisection on the sign change of the slope.
  while (gw * gh < 0 && h - w > 1 && iterations < maxevaluations) {
    const int64_t mid = (w + h) / 2;
    double fm = 0, gm = 0;
    ev.at(mid, &fm, &gm);
    if (gm <= 0) {
      h = mid;
      fh = fm;
      gh = gm;
    } else {
      w = mid;
      fw = fm;
      gw = gm;
    }
    ++iterations;
  }

  // 7. The better end; the bracket is kept for the next call once the ring holds some records.
  *estimate = fh < fw ? w : h;
  if (held > 9) {
    state.bracketlo = w;
    state.brackethi = h;
    state.valuelo = fw;
    state.valuehi = fh;
    state.slopelo = gw;
    state.slopehi = gh;
  }
  *evaluations = iterations;
  *status = iterations >= maxevaluations ? 7 : 2;
}

}  // namespace zelvon
