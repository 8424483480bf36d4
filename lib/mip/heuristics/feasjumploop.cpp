// The feasibility-jump search loop.
#include "mip/heuristics/feasjumploop.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "mip/search/mipprob.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// A row is violated below this slack; smaller moves, targets and value differences than this
// count as none.
constexpr double VIOLTOL = 1e-6;
// Objective changes smaller than this are no improvement.
constexpr double OBJTOL = 1e-4;
// Values at or beyond this magnitude are infinite.
constexpr double BIGVALUE = 1e30;
// Column values smaller than this count as zero when a random move picks its range.
constexpr double ZEROTOL = 1e-10;

inline bool isviolated(double slack) { return slack < -VIOLTOL; }

// Takes row r out of the violated list in constant time by moving the last entry into its place.
// The list order therefore changes, and r must be listed, or vpos[r] would be a bad index.
void removeviolated(feasjumpstate *st, int32_t r) {
  const int32_t at = st->vpos[r];
  const int32_t last = st->vlist[st->nviol - 1];
  st->vlist[at] = last;
  st->vpos[last] = at;
  // Must come after the write to vpos[last]: when r is itself the last entry, both writes hit the
  // same element and -1 has to win.
  st->vpos[r] = -1;
  --st->nviol;
}

// Appends row r. The caller makes sure it is not listed yet, so the list never needs more than
// nrows entries.
void addviolated(feasjumpstate *st, int32_t r) {
  st->vlist[st->nviol] = r;
  st->vpos[r] = st->nviol;
  ++st->nviol;
}

// The value a targeted pass proposes for column j so that the row with slack s and coefficient
// a of j becomes tight.
double targetvalue(char type, double xj, double s, double a, double lo, double up) {
  // Moving the column by t changes the slack by -a * t, which brings it to exactly zero.
  const double t = s / a;
  if (std::fabs(t) >= BIGVALUE) return 0.0;
  if (type == 'C') return t > 0 ? std::min(xj + t, up) : std::max(xj + t, lo);
  // Integer columns round towards the side that keeps the row satisfied, then stay within the
  // integral part of their bounds. With x = 2, a = 3 and s = -4, t is -1.33 and the floor of 0.67
  // gives 0, so the slack becomes -4 + 6 = 2. Rounding up to 1 would leave it at -1.
  if (s < 0 && a < 0) return std::min(std::ceil(xj + t), std::floor(up));
  if (s < 0 && a > 0) return std::max(std::floor(xj + t), std::ceil(lo));
  if (s > 0 && a < 0) return std::max(std::ceil(xj + t), std::ceil(lo));
  if (s > 0 && a > 0) return std::min(std::floor(xj + t), std::floor(up));
  return xj;
}

// The value a random pass proposes for column j, clamped into its bounds.
double randomvalue(char type, double xj, double lo, double up, uint64_t *rng) {
  double v;
  if (type == 'B') {
    v = xj > 0.5 ? 0.0 : 1.0;
  } else if (type == 'I') {
    const double ax = std::fabs(xj);
    // The step is a tenth of the magnitude, rounded, and at least 1, so an integer column always
    // gets a real move before clamping. From x = 37 the step is 4 and the proposal is 33 or 41.
    const double r = std::max(1.0, std::floor((ax < 1.0 ? 0.6 : 0.1 * ax) + 0.5));
    v = rngdbl(rng) < 0.5 ? xj - r : xj + r;
    v = std::floor(v + 0.5);
  } else {
    const double u = rngdbl(rng);
    // A value away from zero, or an infinite bound, gives a local shift of up to a tenth of the
    // magnitude, and at least up to 0.1. Only a zero value between finite bounds is drawn from the
    // whole range, since that formula needs a finite width.
    if (std::fabs(xj) > ZEROTOL || lo <= -BIGVALUE || up >= BIGVALUE) {
      v = xj + (2.0 * u - 1.0) * 0.1 * std::max(1.0, std::fabs(xj));
    } else {
      v = lo + u * (up - lo);
    }
  }
  return std::min(std::max(v, lo), up);
}

}  // namespace

// Rebuilds everything feasjumpapply otherwise updates step by step, which also removes the
// rounding error those updates gather. The weights learned so far are lost.
int32_t feasjumprecompute(const mipprob &p, feasjumpstate *st, const double *x, int *feasible,
                          int keepbest, workctr *work) {
  st->curobj = mipprobobj(p, x);
  st->nviol = 0;
  st->violsum = 0.0;
  double entries = 0.0;
  for (int32_t r = 0; r < st->nrows; ++r) {
    double act = 0.0;
    for (int64_t k = st->rowbeg[r]; k < st->rowend[r]; ++k) act += st->rowval[k] * x[st->rowind[k]];
    entries += static_cast<double>(st->rowend[r] - st->rowbeg[r]);
    st->slack[r] = st->rhs[r] - act;
    st->weight[r] = 1;
    // Cleared before the row may be listed again, because addviolated sets the position anew.
    st->vpos[r] = -1;
    if (isviolated(st->slack[r])) {
      addviolated(st, r);
      st->violsum -= st->slack[r];
    }
  }
  *feasible = st->nviol == 0 ? 1 : 0;
  if (keepbest == 0) {
    st->bestnviol = st->nviol;
    st->bestviolsum = st->violsum;
  }
  workcharge(work, 4.0 * entries + 5.0 * st->nrows + 3.0 * (st->nrows + st->nviol));
  return st->nviol;
}

// Only the rows of the moved column are visited, so slack, list and sum must be right on entry.
// The candidate is read through st->chosen, which has to be a valid index.
void feasjumpapply(const double *obj, uint64_t *rng, feasjumpstate *st, double *x, int *feasible,
                   int32_t iter, workctr *work) {
  const int32_t q = st->chosen;
  const int32_t j = st->candcol[q];
  const double d = st->canddelta[q];
  x[j] += d;
  st->curobj += obj[j] * d;
  int32_t appended = 0, removed = 0;
  for (int64_t k = st->colbeg[j]; k < st->colend[j]; ++k) {
    const int32_t r = st->colind[k];
    const double sold = st->slack[r];
    const double snew = sold - st->colval[k] * d;
    st->slack[r] = snew;
    // A row changes its list membership only when it crosses the tolerance. The test on vpos keeps
    // a row from being removed or added twice.
    if (isviolated(sold) && !isviolated(snew) && st->vpos[r] >= 0) {
      removeviolated(st, r);
      ++removed;
    } else if (!isviolated(sold) && isviolated(snew) && st->vpos[r] < 0) {
      addviolated(st, r);
      ++appended;
    }
    st->violsum += std::max(0.0, -snew) - std::max(0.0, -sold);
  }
  // The move may not be undone for a few iterations: a decrease blocks increases and the reverse.
  // The loop tests with l < tabu, so a draw of 4 at iteration 100 gives 107 and blocks 101 to 106.
  const int32_t tabu = iter + rngint(rng) % 10 + 3;
  if (d < 0) {
    st->incforbid[j] = tabu;
  } else {
    st->decforbid[j] = tabu;
  }
  *feasible = st->nviol == 0 ? 1 : st->candsat[q];
  workcharge(work, 5.0 * static_cast<double>(st->colend[j] - st->colbeg[j]) + 3.0 * appended +
                       6.0 * removed);
}

void feasjumpstrategy(feasjumpstate *st, int32_t *scanmode, int32_t *passcount, int force,
                      workctr *work) {
  const int32_t s = st->strategy;
  const int32_t V = st->nviol;
  const double S = st->violsum;
  const int32_t N = st->nomove;
  const double w = work->work;
  // Stores the baseline of work, violation sum and count against which the next evaluation
  // measures its change.
  auto save = [&]() {
    st->savedwork = w;
    st->savedsum = S;
    st->savedcount = V;
    st->sinceeval = 0;
  };
  // The random pass is opened after 100 iterations without a move, provided the violated count is
  // no higher than at the baseline, or at once when forced.
  if ((N >= 100 && st->savedcount >= V) || force != 0) {
    *passcount = 2;
    *scanmode = s;
    save();
  } else {
    *passcount = 1;
  }
  if (N < 50) return;
  const double dw = w - st->savedwork;
  const double rho = dw > 0 ? 0.9 * (0.1 * (S - st->savedsum) + (V - st->savedcount)) / dw : 0.0;
  // The old rate keeps a tenth of its weight, so the latest stretch dominates.
  st->rate[s] = 0.1 * st->rate[s] + rho;
  st->nevals[s] += 1;
  if (st->allbinary != 0) return;
  const int32_t o = 1 - s;
  int32_t e = -1;
  // Each strategy is meant to be evaluated five times before the rates alone decide, the current
  // one first.
  if (st->nevals[s] < 5) {
    e = s;
  } else if (st->nevals[o] < 5) {
    e = o;
  } else if (st->rate[o] > std::max(st->rate[s], -1e100)) {
    e = o;
  } else if (st->rate[s] > -1e100) {
    e = s;
  }
  // An untried strategy is taken whatever the rates say. One with some evaluations also needs a
  // rate no lower than the current one's.
  if (e >= 0 && e != s && (st->nevals[e] == 0 || st->rate[e] >= st->rate[s])) {
    st->strategy = e;
    *scanmode = e;
    save();
  }
}

void feasjumploop(ZLVenv *env, const mipprob &p, uint64_t *rng, stopwatch *sw, feasjumpstate *st,
                  const double *lb, double violsum, const double *ub, const char *vtype,
                  double *best, double *x, workctr *work) {
  const double feastol = env->par[P_FeasibilityTol].d;
  const double inttol = env->par[P_IntFeasTol].d;
  const int32_t n = p.n;
  st->violsum = violsum;
  int32_t passcount = 1;
  int32_t scanmode = st->strategy;
  double k = 1.0;
  int feasible = 0;
  for (int32_t l = 0; l < st->iterlimit; ++l) {
    // Checkpoint.
    if (l > 0 && l % 50 == 0) {
      // Incremental mean with k as the number of checkpoints so far. At the first one k is 1, so
      // the reading replaces whatever ratemean held.
      st->ratemean += (0.02 * swwork(sw, &work->work) - st->ratemean) / k;
      if (l % 20000 == 0) feasjumprecompute(p, st, x, &feasible, 0, work);
      if (swlimitreached(sw, &work->work) != 0 || st->npoints >= st->pointlimit || st->nburst >= 10)
        return;
      // Without a rate measured yet the ratio has no bound: that stop does not apply.
      if (l >= 100 && st->ratemean > 0.0 &&
          st->nviol >= 10.0 * std::trunc(st->budget / st->ratemean))
        return;
      // Gives up early when no record was set and the violated count has not dropped by at least
      // 10 from the best one.
      if (l >= 100 && st->lastbest == -1 && st->nviol > st->bestnviol - 10) return;
      if (l >= 10000 && st->lastbest >= 1 && st->nomove >= 1 && st->nomove % 1000 == 0) return;
      if (limitcheck(env, work) != 0) return;
      k += 1.0;
    }
    // Improvement: a verified feasible point becomes the best one.
    if (feasible != 0 && st->bestobj - OBJTOL > st->curobj) {
      double vio = 0.0, intvio = 0.0;
      mipprobviol(p, x, &vio, &intvio);
      workcharge(work, 0.5 * n);
      if (!(intvio < inttol && vio < feastol)) return;
      st->bestobj = st->curobj;
      st->found = 1;
      st->npoints += 1;
      std::copy(x, x + n, best);
      // Without an objective row there is nothing to tighten, so the first point ends the search.
      if (st->noobjrow != 0) return;
      // Demands an improvement of 1 percent, and at least 0.01. With bestobj = 500 and objcon = 20
      // the step is 5 and the right-hand side becomes 475.
      st->rhs[0] = st->bestobj - p.objcon - std::max(0.01, 0.01 * st->bestobj);
      if (st->npoints >= st->pointlimit) return;
      // The new right-hand side makes the stored slack of row 0 stale, so the state has to be
      // rebuilt before rows are sampled.
      feasjumprecompute(p, st, x, &feasible, 0, work);
    }
    // Reset of the columns the last iteration touched.
    for (int32_t q = 0; q < st->ntouched; ++q) {
      const int32_t j = st->tlist[q];
      st->evaldelta[j] = FJ_NOTEVAL;
      st->tpos[j] = -1;
      st->evalcount[j] = 0;
    }
    workcharge(work, 4.0 * st->ntouched);
    st->ntouched = 0;
    st->ncand = 0;
    st->chosen = -1;
    // Passes: 0 targeted, 1 random.
    int32_t passesrun = 0;
    // The random pass runs only when passcount allows it and the targeted pass chose nothing.
    for (int32_t pass = 0; pass < passcount && st->chosen < 0; ++pass) {
      passesrun = pass + 1;
      const bool random = pass == 1;
      // With no violated row K is 0, which also keeps the modulo by nviol below from dividing by
      // zero.
      const int32_t K = std::min(st->nviol, FJ_SAMPLEROWS);
      bool stop = false;
      for (int32_t sample = 0; sample < K && !stop; ++sample) {
        // Rows are drawn with replacement, so the same row can come up again within a pass.
        const int32_t r = st->vlist[rngint(rng) % st->nviol];
        const int64_t beg = st->rowbeg[r];
        const int64_t len = st->rowend[r] - beg;
        if (len == 0) continue;
        int64_t first = 0, count = len;
        if (scanmode == 1) {
          // Mode 1 scans a window of at most 25 entries from a random start, wrapping at the row's
          // end. With 40 entries and start 30 it reads 30 to 39, then 0 to 14.
          count = std::min<int64_t>(len, FJ_SAMPLEROWS);
          first = rngint(rng) % len;
        }
        workcharge(work, 16.0 * static_cast<double>(count));
        const double s = st->slack[r];
        for (int64_t e = 0; e < count && !stop; ++e) {
          const int64_t at = beg + (first + e) % len;
          const int32_t j = st->rowind[at];
          const double a = st->rowval[at];
          const double lo = lb[j], up = ub[j];
          if (std::fabs(up - lo) < VIOLTOL) continue;
          const double t = s / a;
          if (std::fabs(t) < VIOLTOL) continue;
          const double v = random ? randomvalue(vtype[j], x[j], lo, up, rng)
                                  : targetvalue(vtype[j], x[j], s, a, lo, up);
          const double d = v - x[j];
          if (d > 0 && l < st->incforbid[j]) continue;
          if (d < 0 && l < st->decforbid[j]) continue;
          if (std::fabs(d) < VIOLTOL) continue;
          if (vtype[j] == 'B') {
            // A binary column has only one other value, so one evaluation per iteration is enough.
            if (st->evaldelta[j] > FJ_NOTEVAL) continue;
          } else if (std::fabs(st->evaldelta[j] - d) < VIOLTOL || st->evalcount[j] >= st->evalcap) {
            continue;
          }
          // Evaluation of the move over the column's rows.
          st->evaldelta[j] = d;
          // Crossing the tolerance counts twice the row's weight, a mere change of a remaining
          // violation once. Repairing a row of weight 3, breaking one of weight 1 and easing one
          // of weight 2 gives 6 - 2 + 2 = 6.
          double rowsum = 0.0;
          int32_t after = st->nviol;
          for (int64_t q = st->colbeg[j]; q < st->colend[j]; ++q) {
            const int32_t rr = st->colind[q];
            const double sold = st->slack[rr];
            const double snew = sold - st->colval[q] * d;
            const double w = st->weight[rr];
            const bool vold = isviolated(sold), vnew = isviolated(snew);
            if (vold && !vnew) {
              rowsum += 2.0 * w;
              --after;
            } else if (!vold && vnew) {
              rowsum -= 2.0 * w;
              ++after;
            } else if (vold && vnew) {
              const double eold = std::max(0.0, -sold), enew = std::max(0.0, -snew);
              if (enew < eold - VIOLTOL) {
                rowsum += w;
              } else if (enew > eold + VIOLTOL) {
                rowsum -= w;
              }
            }
          }
          workcharge(work, 7.0 * static_cast<double>(st->colend[j] - st->colbeg[j]));
          const double dobj = p.obj[j] * d;
          const double W = st->objweight;
          // The objective adds its weight only for a real decrease, so an unchanged objective
          // costs W too. Landing below the best objective earns W once more.
          double score = std::trunc(rowsum + (dobj < -OBJTOL ? W : -W));
          if (st->curobj + dobj < st->bestobj - OBJTOL) score = std::trunc(score + W);
          if (st->tpos[j] < 0) {
            st->tpos[j] = st->ntouched;
            st->tlist[st->ntouched++] = j;
          }
          st->evalcount[j] += 1;
          // During a burst, moves that do not improve the score are accepted with probability 0.2,
          // which lets the search leave a local minimum.
          const bool take = score > 0 || (st->burst != 0 && rngdbl(rng) < 0.2);
          if (take) {
            // Tested before the write, so the candidate arrays are never filled beyond candcap.
            if (st->ncand >= st->candcap) {
              stop = true;
              break;
            }
            const int32_t c = st->ncand++;
            st->canddelta[c] = d;
            st->candscore[c] = static_cast<int32_t>(score);
            st->candcol[c] = j;
            st->candsat[c] = after == 0 ? 1 : 0;
          }
          // A move that would leave no row violated ends the sampling, whether or not it was taken
          // as a candidate.
          if (after == 0) stop = true;
        }
      }
      workcharge(work, 5.0 * K);
      if (st->ncand > 0) {
        // Tournament choice: a random candidate is compared with up to 24 further random draws and
        // the best score wins. About once in a thousand times the first draw is kept unseen.
        int32_t E = rngint(rng) % st->ncand;
        const double u = rngdbl(rng);
        if (u >= 0.001) {
          const int32_t m = std::min(st->ncand, FJ_SAMPLEROWS);
          if (st->ncand >= 2) {
            for (int32_t q = 1; q < m; ++q) {
              const int32_t t = rngint(rng) % st->ncand;
              if (st->candscore[t] > st->candscore[E]) E = t;
            }
          }
          workcharge(work, st->ncand == 1 ? 2.0 : 2.0 * m);
        }
        st->chosen = E;
      }
    }
    workcharge(work, st->chosen >= 0 ? passesrun - 1 : passesrun);
    if (st->chosen >= 0) {
      feasjumpapply(p.obj, rng, st, x, &feasible, l, work);
      // A burst applies the remaining candidates as well, until one leaves the point feasible.
      if (st->burst != 0) {
        for (int32_t q = 0; q < st->ncand; ++q) {
          const int32_t j = st->candcol[q];
          const double v = x[j] + st->canddelta[q];
          workcharge(work, 4.0);
          // The deltas were computed before x changed, so the bounds are tested again. A binary
          // just moved from 0 to 1 by this list would reach 2 and is skipped.
          if (v < lb[j] - VIOLTOL || v > ub[j] + VIOLTOL) continue;
          // feasjumpapply reads its candidate from here.
          st->chosen = q;
          feasjumpapply(p.obj, rng, st, x, &feasible, l, work);
          if (feasible != 0) break;
        }
        st->burst = 0;
        passcount = 1;
        st->nburst += 1;
      }
      st->nomove = 0;
      // Records compare the violated count first and the violation sum only on a tie.
      if (st->nviol < st->bestnviol ||
          (st->nviol == st->bestnviol && st->violsum < st->bestviolsum)) {
        st->bestnviol = st->nviol;
        st->bestviolsum = st->violsum;
        st->lastbest = l;
      }
    } else {
      // Nothing helps: the weights of the violated rows grow.
      const int32_t cap = std::max(st->nrows, 1000);
      bool changed = false;
      for (int32_t q = 0; q < st->nviol; ++q) {
        const int32_t r = st->vlist[q];
        // Tested before the step of 2, so a weight can end one above the cap: from 1 the weights
        // stay odd, and with a cap of 1000 the last step goes from 999 to 1001.
        if (isviolated(st->slack[r]) && st->weight[r] < cap) {
          st->weight[r] += 2;
          changed = true;
        } else if (!isviolated(st->slack[r]) && st->weight[r] >= 3) {
          st->weight[r] -= 2;
          changed = true;
        }
      }
      workcharge(work, (changed ? 5.0 : 4.0) * st->nviol);
      // The objective gains weight only when no row weight could change, as when no row is
      // violated.
      if (!changed && st->objweight < cap) st->objweight += 1;
      st->nomove += 1;
      if (st->sinceeval >= 100) feasjumpstrategy(st, &scanmode, &passcount, 0, work);
    }
    // Perturbation after a long stretch without a new best record.
    if (l >= 10000 && l - st->lastbest > 0 && (l - st->lastbest) % 10000 == 0) {
      st->burst = 1;
      feasjumpstrategy(st, &scanmode, &passcount, 1, work);
    }
    st->sinceeval += 1;
  }
}

}  // namespace zelvon
