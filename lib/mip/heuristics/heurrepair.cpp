// Point repair by single-column moves.
#include "mip/heuristics/heurrepair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "mip/search/mipprob.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A row counts as violated when its slack lies below -ROWTOL (above ROWTOL too for an
// equality); a step shorter than MINSTEP is no move; integer targets round away from the
// current value unless within ROUNDTOL of an integer; integer columns stay within +-INTCAP.
constexpr double ROWTOL = 1e-6;
constexpr double MINSTEP = 1e-5;
constexpr double ROUNDTOL = 1e-6;
constexpr double INTCAP = 2e9;
// Work (ticks) after which the solve's limits are looked at again.
constexpr double POLLWORK = 1e7;

inline void charge(workctr *work, double units) {
  if (work != nullptr) workadd(work, units * work->rate);
}

inline bool violated(const mipprob &p, int32_t i, double s) {
  return s < -ROWTOL || (p.sense[i] == '=' && s > ROWTOL);
}

// Compensated sum of terms added one by one.
struct ksum {
  double sum = 0.0;
  double comp = 0.0;
  void add(double v) {
    const double t = sum + v;
    if (std::fabs(sum) >= std::fabs(v)) {
      comp += (sum - t) + v;
    } else {
      comp += (v - t) + sum;
    }
    sum = t;
  }
  double value() const { return sum + comp; }
};

// The move of column j that brings a row's slack s (coefficient a) to zero, limited to the
// column's bounds. An integer column moves to an integer value within [ceil(lb), floor(ub)]
// (and within +-2e9 with cap): the target is rounded away from the current value, so a
// fractional value or bound never takes the column out of its box. A move that the box turns
// round, or that is shorter than MINSTEP, is 0.
double movestep(double s, double a, double x, double lo, double up, bool integral, bool cap) {
  double step = s / a;
  step = std::min(step, up - x);
  step = std::max(step, lo - x);
  if (integral) {
    const double want = step;
    double target = x + step;
    target = step > 0 ? std::ceil(target - ROUNDTOL) : std::floor(target + ROUNDTOL);
    double tlo = std::ceil(lo);
    double tup = std::floor(up);
    if (cap) {
      tlo = std::max(tlo, -INTCAP);
      tup = std::min(tup, INTCAP);
    }
    if (tlo > tup) return 0.0;
    target = std::min(std::max(target, tlo), tup);
    step = target - x;
    if (step * want <= 0.0) return 0.0;
  }
  if (!(std::fabs(step) >= MINSTEP)) return 0.0;
  return step;
}

int repair(ZLVenv *env, const mipprob &p, uint64_t *rng, double *x, const char *vtype,
           const double *lb, const double *ub, double cutoff, double *best, int32_t *violout,
           int32_t iterlimit, stopwatch *watch, workctr *work) {
  const int32_t n = p.n;
  const int32_t m = p.m;
  const bool havebest = best != nullptr && best != x;
  std::vector<double> slack(static_cast<size_t>(m));
  std::vector<double> weight(static_cast<size_t>(m), 1.0);
  std::vector<int32_t> listedin(static_cast<size_t>(m), -1);
  std::vector<int32_t> triedin(static_cast<size_t>(n), -1);
  std::vector<int32_t> list;
  std::vector<int32_t> cand;
  std::vector<std::pair<int32_t, double>> moves;  // accepted moves: column, new value
  std::vector<double> startx(havebest ? static_cast<size_t>(n) : 0);
  int64_t longest = 0;
  for (int32_t i = 0; i < m; ++i) longest = std::max(longest, p.rbeg[i + 1] - p.rbeg[i]);
  // Every buffer gets its full room before the point changes: a row is listed at most once per
  // iteration, a column moves at most once per iteration from the rows and once from the
  // objective pass.
  cand.reserve(static_cast<size_t>(longest));
  list.reserve(static_cast<size_t>(m));
  moves.reserve(2 * static_cast<size_t>(n));

  // Slacks and objective of the point.
  for (int32_t i = 0; i < m; ++i) {
    ksum act;
    for (int64_t k = p.rbeg[i]; k < p.rbeg[i + 1]; ++k) act.add(p.rval[k] * x[p.rind[k]]);
    slack[i] = p.rhs[i] - act.value();
  }
  const auto objective = [&](bool compensated) {
    if (compensated) {
      ksum o;
      o.add(p.objcon);
      for (int32_t j = 0; j < n; ++j) o.add(p.obj[j] * x[j]);
      return o.value();
    }
    double o = p.objcon;
    for (int32_t j = 0; j < n; ++j) o += p.obj[j] * x[j];
    return o;
  };
  double obj = objective(true);
  charge(work, static_cast<double>(p.nnz) + n + m);
  const auto countnow = [&]() {
    int32_t c = obj > cutoff ? 1 : 0;
    for (int32_t i = 0; i < m; ++i) c += violated(p, i, slack[i]) ? 1 : 0;
    charge(work, 3.0 * m);
    return c;
  };
  int32_t count = countnow();
  int32_t bestcount = count;
  double objw = 1.0;
  if (havebest) std::memcpy(best, x, sizeof(double) * static_cast<size_t>(n));
  charge(work, static_cast<double>(n) + m + (havebest ? n : 0));

  double lastpoll = work != nullptr ? work->work : 0.0;
  bool stop = false;
  for (int32_t it = 0; it < iterlimit && !stop; ++it) {
    if (watch != nullptr && work != nullptr && swlimitreached(watch, &work->work) != 0) break;
    if (havebest) std::memcpy(startx.data(), x, sizeof(double) * static_cast<size_t>(n));
    moves.clear();
    int32_t bestat = -1;
    int32_t running = count;
    list.clear();
    for (int32_t i = 0; i < m; ++i) {
      if (violated(p, i, slack[i])) {
        list.push_back(i);
        listedin[i] = it;
      }
    }
    charge(work, 4.0 * m);

    // Evaluates the move of column j by step and applies it when it lowers the count, or, when
    // it leaves the count as it is (or in every third iteration), when it lowers the weighted
    // violation.
    const auto trymove = [&](int32_t j, double step) {
      int32_t dc = 0;
      double dw = 0.0;
      heurrepairdelta(p, j, slack.data(), weight.data(), &dc, &dw, step, obj, cutoff, objw, work);
      triedin[j] = it;
      charge(work, 7.0);
      if (!(dc < 0 || ((dc == 0 || it % 3 == 2) && dw < 0.0))) return;
      // The new value is set exactly: an integer column lands on its integer target, a
      // continuous one inside its bounds, whatever the last bit of x + step.
      double v = x[j] + step;
      v = vtype[j] != 'C' ? std::round(v) : std::min(std::max(v, lb[j]), ub[j]);
      step = v - x[j];
      x[j] = v;
      obj += p.obj[j] * step;
      moves.emplace_back(j, v);
      for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
        const int32_t i = p.cind[k];
        slack[i] -= p.cval[k] * step;
        if (listedin[i] != it && violated(p, i, slack[i])) {
          list.push_back(i);
          listedin[i] = it;
        }
      }
      charge(work, 5.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
      running += dc;
      if (running < bestcount) {
        bestcount = running;
        bestat = static_cast<int32_t>(moves.size());
      }
    };

    for (size_t q = 0; q < list.size() && !stop; ++q) {
      const int32_t r = list[q];
      charge(work, 5.0);
      if (!violated(p, r, slack[r])) continue;
      cand.clear();
      for (int64_t k = p.rbeg[r]; k < p.rbeg[r + 1]; ++k) {
        const int32_t j = p.rind[k];
        if (triedin[j] == it) continue;
        const double step =
            movestep(slack[r], p.rval[k], x[j], lb[j], ub[j], vtype[j] != 'C', false);
        if (step != 0.0) cand.push_back(static_cast<int32_t>(k - p.rbeg[r]));
      }
      charge(work, 8.0 * static_cast<double>(p.rbeg[r + 1] - p.rbeg[r]));
      const int32_t nc = static_cast<int32_t>(cand.size());
      if (nc >= 2 && rng != nullptr) {
        for (int32_t k = nc; k >= 2; --k) std::swap(cand[k - 1], cand[rngint(rng) % k]);
        charge(work, nc);
      }
      for (int32_t c = 0; c < nc && violated(p, r, slack[r]); ++c) {
        const int64_t k = p.rbeg[r] + cand[c];
        const int32_t j = p.rind[k];
        const double step =
            movestep(slack[r], p.rval[k], x[j], lb[j], ub[j], vtype[j] != 'C', true);
        if (step == 0.0) continue;
        trymove(j, step);
      }
      if (env != nullptr && work != nullptr && work->work - lastpoll > POLLWORK) {
        lastpoll = work->work;
        if (limitcheck(env, work) != 0) stop = true;
      }
    }

    // Nothing moved and only the objective stands above the cutoff: walk the columns from a
    // random one, moving each towards the cutoff while the objective is above it.
    if (moves.empty() && !stop && obj > cutoff && n > 0) {
      const int32_t start = rng != nullptr ? rngint(rng) % n : 0;
      for (int32_t w = 0; w < n && obj > cutoff; ++w) {
        const int32_t j = (start + w) % n;
        charge(work, 7.0);
        const double c = p.obj[j];
        const double gap = cutoff - obj;
        const double step =
            c != 0.0 ? movestep(gap, c, x[j], lb[j], ub[j], vtype[j] != 'C', true)
                     : movestep(gap * 1e13, 1.0, x[j], lb[j], ub[j], vtype[j] != 'C', true);
        if (step == 0.0) continue;
        trymove(j, step);
      }
    }

    for (int32_t i = 0; i < m; ++i) {
      if (violated(p, i, slack[i])) weight[i] *= 2.0;
    }
    obj = objective(false);
    charge(work, n);
    count = countnow();
    if (count == 0) {
      bestcount = 0;
      if (havebest) std::memcpy(best, x, sizeof(double) * static_cast<size_t>(n));
      break;
    }
    if (bestat >= 0 && havebest) {
      std::memcpy(best, startx.data(), sizeof(double) * static_cast<size_t>(n));
      for (int32_t k = 0; k < bestat; ++k) best[moves[k].first] = moves[k].second;
      charge(work, 3.0 * bestat);
    }
    if (obj > cutoff) objw *= 2.0;
  }
  if (violout != nullptr) *violout = bestcount;
  return 0;
}

}  // namespace

void heurrepairdelta(const mipprob &p, int32_t j, const double *slack, const double *rowweight,
                     int32_t *countchange, double *weightchange, double step, double obj,
                     double cutoff, double objw, workctr *work) {
  int32_t dc = 0;
  double dw = 0.0;
  for (int64_t k = p.cbeg[j]; k < p.cbeg[j + 1]; ++k) {
    const int32_t i = p.cind[k];
    const double s = slack[i];
    if (violated(p, i, s)) {
      --dc;
      dw -= std::fabs(s) * rowweight[i];
    }
    const double t = s - p.cval[k] * step;
    if (violated(p, i, t)) {
      ++dc;
      dw += std::fabs(t) * rowweight[i];
    }
  }
  if (obj > cutoff) {
    --dc;
    dw += (cutoff - obj) * objw;
  }
  const double after = obj + p.obj[j] * step;
  if (after > cutoff) {
    ++dc;
    dw += (after - cutoff) * objw;
  }
  charge(work, 4.0 * static_cast<double>(p.cbeg[j + 1] - p.cbeg[j]));
  *countchange = dc;
  *weightchange = dw;
}

int heurrepair(ZLVenv *env, const mipprob &p, uint64_t *rng, double *x, const char *vtype,
               const double *lb, const double *ub, double cutoff, double *best, int32_t *violout,
               int32_t iterlimit, stopwatch *watch, workctr *work) {
  if (violout != nullptr) *violout = MIP_NOLIMIT;
  try {
    return repair(env, p, rng, x, vtype, lb, ub, cutoff, best, violout, iterlimit, watch, work);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
}

}  // namespace zelvon
