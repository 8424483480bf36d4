// The single-element and grouped deletion strategies of the general IIS algorithm and their
// shared services: candidate order, bound pruning, the violated-first test, the work ring and
// the guess of the final count.
#include "features/iis/iisdelete.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numeric>

#include "env/params/params.h"
#include "features/iis/iisfilter.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

// Shrinks a candidate set towards an irreducible infeasible one by solving restricted copies of
// the model with elements left out. An infeasible test proves the left-out elements unnecessary
// and they leave the members; a feasible test of a single element confirms it. The sequential and
// grouped drivers share one iiscontext: members, confirmed, inconclusive counts, work limits and
// the size guess, with the model's random state beside it. In the constraint pass (0) both split
// into components first and prune bounds after each drop, since a lost constraint can make bounds
// useless; pass 1 then deals with bounds alone.
bool iisismember(const iiscontext &c, const int32_t *set, int64_t e) {
  if (e >= c.n) return set[e] != 0;
  if (e >= 0) return (set[e] & 1) != 0;
  return (set[~e] & 2) != 0;
}

void iissetin(const iiscontext &c, int32_t *set, int64_t e) {
  if (e >= c.n) {
    set[e] = 1;
  } else if (e >= 0) {
    set[e] |= 1;
  } else {
    set[~e] |= 2;
  }
}

// Clears only the bit that e names, so the variable's other bound stays. With e = ~2 an entry of 3
// at position 2 becomes 1: the upper bound goes, the lower remains.
void iisclear(const iiscontext &c, int32_t *set, int64_t e) {
  if (e >= c.n) {
    set[e] = 0;
  } else if (e >= 0) {
    set[e] &= ~1;
  } else {
    set[~e] &= ~2;
  }
}

namespace {

// Both bounds of a variable map to one slot, so they share one count of inconclusive tests.
int64_t position(int64_t e) { return e >= 0 ? e : ~e; }

}  // namespace

void iiscontextcounts(const iiscontext &c, int counts[4]) {
  iiscounts(c.model, c.members, c.confirmed, counts);
}

// The work of a test is the growth of the shared limits counter across the solve, so the same
// solve also counts against the limits of the whole computation.
int iistest(iiscontext &c, const int32_t *set, double nodelimit, int relay, int32_t *outcome,
            double *nodecount, std::vector<double> *x, double *work) {
  iissubsetopts opts;
  opts.relayto = relay != 0 ? c.model : nullptr;
  opts.x = x;
  opts.nodecount = nodecount;
  opts.rows = c.rows;
  const double before = c.limits->work;
  const int rc = iissubsetsolve(c.model, set, nodelimit, 0, outcome, c.limits, &opts);
  if (work != nullptr) *work = c.limits->work - before;
  return rc;
}

// Call it only once the members equal a set that has just tested infeasible, and before pruning:
// the snapshot must stay a verified set.
void iissavesnapshot(iiscontext &c) {
  if (c.snapshot != nullptr) std::copy(c.members, c.members + c.total, c.snapshot);
}

void iiscontextprogress(iiscontext &c, int force) {
  iisprogresscore(c.model, c.members, c.confirmed, c.guess, force, &c.mark, c.limits);
}

// Keeps moving means without summing the ring again: each mean times the number of entries held
// gives back its sum, which is then corrected per entry. Three entries with mean 4 give 12; adding
// 8 gives 20 / 4 = 5.
void iiswindowavg(iisworkring &ring, const double *work, const int32_t *constrs,
                  const int32_t *bounds, int32_t count, iismeasure &measure) {
  if (ring.work.size() < static_cast<size_t>(ring.cap)) {
    ring.work.assign(static_cast<size_t>(ring.cap), 0.0);
    ring.constrs.assign(static_cast<size_t>(ring.cap), 0);
    ring.bounds.assign(static_cast<size_t>(ring.cap), 0);
  }
  // Before the first wrap the ring holds pos + 1 entries, which is 0 for the initial pos of -1.
  auto held = [&]() { return ring.wrapped != 0 ? ring.cap : ring.pos + 1; };
  double sum[3];
  const int32_t before = held();
  for (int k = 0; k < 3; ++k) sum[k] = measure.mean[k] * before;
  for (int32_t k = 0; k < count; ++k) {
    int32_t at = ring.pos + 1;
    if (at >= ring.cap) {
      at = 0;
      ring.wrapped = 1;
    }
    // After a wrap the slot holds the oldest entry, which must leave the sums before it is
    // overwritten. The step that wraps sets the flag first, so slot 0 is subtracted as well.
    if (ring.wrapped != 0) {
      sum[0] -= ring.work[at];
      sum[1] -= ring.constrs[at];
      sum[2] -= ring.bounds[at];
    }
    ring.work[at] = work[k];
    ring.constrs[at] = constrs[k];
    ring.bounds[at] = bounds[k];
    sum[0] += work[k];
    sum[1] += constrs[k];
    sum[2] += bounds[k];
    ring.pos = at;
  }
  const int32_t after = held();
  for (int k = 0; k < 3; ++k) measure.mean[k] = after > 0 ? sum[k] / after : 0.0;
}

// Re-estimates the final count from a confirmed and b candidate elements after e tests of groups
// of g, f of them feasible. The share of tests that were not feasible, to the power 1/g, estimates
// the chance that one element can go. For a = 10, b = 110, e = 20, f = 5, g = 1 that is 0.75, so
// 0.25 * 100 + 10 = 35 elements are expected, and a first guess is rounded to 40.
void iisblocksizeadapt(int32_t *guess, int64_t a, int64_t b, int64_t r, int64_t e, int64_t f,
                       int64_t g) {
  // The last two conditions also keep the divisions in q defined.
  if (b < 20 || 2 * b < r || e <= 0 || g <= 0) return;
  auto q = [&](int64_t k) {
    return std::pow(static_cast<double>(k) / static_cast<double>(e), 1.0 / static_cast<double>(g));
  };
  const double q1 = q(std::min(e - f + 1, e)), q0 = q(e - f), q2 = q(std::max<int64_t>(e - f - 1, 0));
  const double t = 1 - q1, v = 1 - q0, u = 1 - q2;
  // t and u are the needed share with one feasible test fewer and one more. The guess moves only
  // when they lie close enough together; with no feasible test yet t is 0 and the guess stays.
  if (!(2 * t > u || (v == 1 && u < 3 * t))) return;
  const double est = v * static_cast<double>(b - a) + static_cast<double>(a);
  const int64_t fl = static_cast<int64_t>(std::floor(est));
  // An earlier guess is averaged with the new estimate, which damps jumps between updates.
  int64_t w = *guess < 1 ? fl : (fl + *guess) / 2;
  if (fl < b) w = (w + 5) / 10 * 10;
  *guess = static_cast<int32_t>(std::min<int64_t>(w, 2000000000));
}

// An inconclusive test brings count 0 and leaves the guess alone. The counts are read afresh here,
// so they already include what the test changed.
void iisguessupdate(iiscontext &c, int pass, const iistestrec *records, int32_t count,
                    int64_t reference, int64_t tests, int64_t feasibles, int64_t group) {
  if (count <= 0) return;
  int k[4];
  iiscontextcounts(c, k);
  const int64_t conf = pass == 0 ? k[0] : k[1], cand = pass == 0 ? k[2] : k[3];
  int64_t est = 0;
  int32_t evals = 0, status = 0;
  iisestimate(c.history, records, count, c.estimate, conf, cand, 100, &est, &evals, &status);
  if (c.history.held() >= 46) {
    c.guess[pass] = static_cast<int32_t>(std::min<int64_t>(est, 2000000000));
  } else {
    iisblocksizeadapt(&c.guess[pass], conf, cand, reference, tests, feasibles, group);
  }
}

int iisorder(iiscontext &c, int pass, std::vector<int64_t> &list) {
  list.clear();
  std::vector<double> score;
  uint64_t *rng = &c.model->randstate;
  try {
    if (pass == 1) {
      for (int32_t i = 0; i < c.n; ++i) {
        // The two bounds share the inconclusive count but draw separately, so they need not end up
        // next to each other.
        for (int64_t e : {static_cast<int64_t>(i), static_cast<int64_t>(~i)}) {
          if (!iisismember(c, c.members, e) || iisismember(c, c.confirmed, e)) continue;
          list.push_back(e);
          score.push_back(c.scratch[i] + 0.5 * rngdbl(rng));
        }
      }
    } else {
      for (int64_t k = c.n; k < c.total; ++k) {
        if (c.members[k] == 0 || c.confirmed[k] != 0) continue;
        list.push_back(k);
        score.push_back(c.scratch[k] + 0.5 * rngdbl(rng));
      }
    }
    std::vector<int64_t> idx(list.size());
    std::iota(idx.begin(), idx.end(), 0);
    // Positions are sorted instead of the list itself, because score is indexed by the original
    // position.
    std::stable_sort(idx.begin(), idx.end(), [&](int64_t a, int64_t b) { return score[a] < score[b]; });
    std::vector<int64_t> sorted(list.size());
    for (size_t k = 0; k < idx.size(); ++k) sorted[k] = list[idx[k]];
    list.swap(sorted);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  return 0;
}

// Drops member bounds that no member constraint can use in a conflict. The mask collects per
// variable the bounds to keep, 1 for lower and 2 for upper; members change only in the last loop,
// so the early return leaves them untouched.
void iisprunebounds(iiscontext &c) {
  const mdldata &d = *c.model->data;
  const int32_t n = c.n;
  std::vector<int32_t> mask(static_cast<size_t>(n), 0);
  const iisrows &r = *c.rows;
  for (int32_t i = 0; i < d.numconstrs; ++i) {
    if (c.members[n + i] == 0) continue;
    for (int64_t p = r.beg[i]; p < r.beg[i + 1]; ++p) {
      const int32_t j = r.ind[p];
      // A row in activity <= rhs form conflicts through its smallest activity, which positive
      // coefficients reach at lower bounds and negative ones at upper bounds. For x - y <= 1 the
      // lower bound of x and the upper bound of y matter; an equality needs both sides.
      if (r.sense[i] == '=') {
        mask[j] = 3;
      } else if (r.val[p] > 0) {
        mask[j] |= 1;
      } else if (r.val[p] < 0) {
        mask[j] |= 2;
      }
    }
  }
  const int32_t *sos = c.members + n + d.numconstrs;
  for (int32_t s = 0; s < d.numsos; ++s) {
    if (sos[s] == 0) continue;
    for (int32_t p = d.sosbeg[s]; p < d.sosbeg[s + 1]; ++p) {
      const int32_t j = d.sosind[p];
      // An SOS forces variables to zero, so of the bounds only one that excludes zero can clash
      // with it.
      if (r.form.lb[j] > 1e-10) mask[j] |= 1;
      if (r.form.ub[j] < -1e-10) mask[j] |= 2;
    }
  }
  const int32_t *qc = sos + d.numsos;
  for (int32_t k = 0; k < d.numqconstrs; ++k) {
    if (qc[k] == 0) continue;
    // Signs are not examined for quadratic constraints, so each variable in a linear or quadratic
    // term keeps both bounds.
    for (int32_t p = d.qclbeg[k]; p < d.qclbeg[k + 1]; ++p) mask[d.qclind[p]] = 3;
    for (int32_t p = d.qcqbeg[k]; p < d.qcqbeg[k + 1]; ++p) {
      mask[d.qcqrow[p]] = 3;
      mask[d.qcqcol[p]] = 3;
    }
  }
  // The columns of a general constraint are not listed here: any member general constraint
  // keeps every bound.
  const int32_t *gc = qc + d.numqconstrs;
  for (int32_t g = 0; g < d.numgenconstrs; ++g) {
    if (gc[g] != 0) return;
  }
  const int32_t *lbforce = c.model->iislbforce, *ubforce = c.model->iisubforce;
  for (int32_t j = 0; j < n; ++j) {
    const char t = d.vtype != nullptr ? d.vtype[j] : 'C';
    if (t == 'S' || t == 'N') continue;
    int32_t keep = mask[j];
    if (lbforce != nullptr && lbforce[j] == 1) keep |= 1;
    if (ubforce != nullptr && ubforce[j] == 1) keep |= 2;
    // A bound survives if the mask, a force setting of 1 or an earlier confirmation asks for it.
    // The mask can only remove bits, so a bound already dropped does not come back.
    c.members[j] &= keep | c.confirmed[j];
  }
}

// Uses the point of a feasible group test to choose rows worth testing singly: member rows that x
// violates must be among those the group left out, up to the tolerance. Without a point, or with
// none or more than limit violated, it does nothing.
int iisviolfirst(iiscontext &c, double nodelimit, const std::vector<double> &x, int limit) {
  const mdldata &d = *c.model->data;
  const int32_t n = c.n;
  if (x.size() < static_cast<size_t>(n)) return 0;
  const double tol = 0.1 * c.model->env->par[P_FeasibilityTol].d;
  const iisrows &r = *c.rows;
  std::vector<int64_t> violated;
  for (int32_t i = 0; i < d.numconstrs; ++i) {
    if (c.members[n + i] == 0) continue;
    double act = 0;
    for (int64_t p = r.beg[i]; p < r.beg[i + 1]; ++p) act += r.val[p] * x[r.ind[p]];
    const double v = r.sense[i] == '=' ? std::fabs(act - r.rhs[i]) : act - r.rhs[i];
    if (v > tol) violated.push_back(n + i);
  }
  if (violated.empty() || static_cast<int>(violated.size()) > limit) return 0;
  // Only linear rows are measured here, so the shortcut that one violated row must belong to
  // the IIS holds only while no other kind of constraint is a member.
  bool onlyrows = true;
  for (int64_t e = n + d.numconstrs; e < c.total; ++e) onlyrows = onlyrows && c.members[e] == 0;
  // All other member rows hold at x, so leaving out this one restores feasibility and it is
  // confirmed without a solve.
  if (violated.size() == 1 && onlyrows && d.numgenconstrs == 0) {
    iissetin(c, c.confirmed, violated[0]);
    return iiscompkeep(c, violated[0]);
  }
  std::vector<int32_t> trial(static_cast<size_t>(c.total));
  for (int64_t e : violated) {
    // An earlier turn of this loop may have dropped constraints or confirmed them, so each is
    // checked again.
    if (c.confirmed[e] != 0 || c.members[e] == 0) continue;
    std::copy(c.members, c.members + c.total, trial.begin());
    trial[e] = 0;
    int32_t outcome = 0;
    double nodes = 0;
    int rc = iistest(c, trial.data(), nodelimit, 1, &outcome, &nodes, nullptr, nullptr);
    if (rc != 0) return rc;
    // The first confirmed row ends the search; after an infeasible test the row is dropped and the
    // next violated one is tried.
    if (outcome == IIS_FEASIBLE) {
      c.confirmed[e] = 1;
      rc = iiscompkeep(c, e);
      iiscontextprogress(c, 0);
      return rc;
    }
    if (outcome == IIS_INFEASIBLE) {
      c.members[e] = 0;
      c.sharednodes = nodes;
      iissavesnapshot(c);
      iisprunebounds(c);
    }
    iiscontextprogress(c, 0);
    if (limitcheck(c.model->env, c.limits) != 0) return 0;
  }
  return 0;
}

// Tests one element at a time, in the order of iisorder. Elements with inconclusive tests stay
// open, neither dropped nor confirmed, for a later call.
int iisseqdelete(iiscontext &c, double nodelimit, int pass, int64_t grouplimit, int *trouble,
                 int64_t *listlength, int64_t *tests, int64_t *inconclusive) {
  *trouble = 0;
  *listlength = *tests = *inconclusive = 0;
  int rc = 0;
  if (pass == 0 && (rc = iiscompsplit(c, nodelimit)) != 0) return rc;
  std::vector<int64_t> list;
  std::vector<int32_t> trial;
  try {
    trial.assign(static_cast<size_t>(c.total), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  if ((rc = iisorder(c, pass, list)) != 0) return rc;
  *listlength = static_cast<int64_t>(list.size());
  int k[4];
  iiscontextcounts(c, k);
  int64_t reference = pass == 0 ? k[2] : k[3];
  int64_t series = 0, feasibles = 0, conclusive = 0, numeric = 0;
  for (int64_t e : list) {
    // The list is fixed before the loop, while splits, pruning and iiscompkeep change the sets, so
    // an entry may be settled by now.
    if (!iisismember(c, c.members, e) || iisismember(c, c.confirmed, e)) continue;
    iiscontextcounts(c, k);
    const int64_t cand = pass == 0 ? k[2] : k[3], conf = pass == 0 ? k[0] : k[1];
    // Statistics from a much larger candidate set would mislead the guess. With reference 100 the
    // series restarts at 49 candidates, not at 50.
    if (2 * cand < reference) {
      series = feasibles = 0;
      reference = cand;
    }
    std::copy(c.members, c.members + c.total, trial.begin());
    iisclear(c, trial.data(), e);
    int32_t outcome = 0;
    double nodes = 0, work = 0;
    if ((rc = iistest(c, trial.data(), nodelimit, 1, &outcome, &nodes, nullptr, &work)) != 0) {
      return rc;
    }
    ++*tests;
    if (outcome == IIS_FEASIBLE) {
      iissetin(c, c.confirmed, e);
      if (pass == 0 && (rc = iiscompkeep(c, e)) != 0) return rc;
    } else if (outcome == IIS_INFEASIBLE) {
      iisclear(c, c.members, e);
      c.sharednodes = nodes;
      iissavesnapshot(c);
      if (pass == 0) {
        iisprunebounds(c);
        if ((rc = iiscompsplit(c, nodelimit)) != 0) return rc;
      }
    } else {
      // The higher count moves the element back when a later call orders its candidates.
      ++c.scratch[position(e)];
      ++*inconclusive;
      // A test cut off by the node limit understates its true cost, so it enters the averages
      // doubled.
      if (outcome == IIS_NODELIMIT) work *= 2;
    }
    // Only numeric trouble is exempt from grouplimit; a test stopped by the node limit uses it up
    // like a decided one.
    if (outcome == IIS_NUMERIC) {
      ++numeric;
    } else {
      ++conclusive;
    }
    // The record holds the counts from before the test, the situation in which its outcome arose.
    iistestrec rec{static_cast<int32_t>(cand), 1, static_cast<int32_t>(cand - conf), outcome};
    const int32_t nrec = outcome == IIS_FEASIBLE || outcome == IIS_INFEASIBLE ? 1 : 0;
    if (nrec != 0) {
      ++series;
      if (outcome == IIS_FEASIBLE) ++feasibles;
    }
    iiscontextcounts(c, k);
    iiswindowavg(c.ring20, &work, &k[2], &k[3], 1, c.seqmeasure);
    iisguessupdate(c, pass, &rec, nrec, reference, series, feasibles, 1);
    iiscontextprogress(c, 0);
    if (limitcheck(c.model->env, c.limits) != 0) break;
    if (conclusive >= grouplimit) break;
  }
  if (*tests > 0 && numeric == *tests) {
    logmsg(c.model->env, "Numerical troubles encountered during IIS computation\n");
    *trouble = 1;
  }
  return 0;
}

// Leaves out a random group per test. An infeasible result drops the whole group at once; a
// feasible one shows only that something in the group is needed, so in the constraint pass
// iisviolfirst looks closer. The group size follows the success rate, and the loop ends when
// groups of five no longer pay.
int iisgroupdelete(iiscontext &c, double nodelimit, int pass, int64_t grouplimit,
                   int64_t *rounds) {
  *rounds = 0;
  const double initiallimit = nodelimit;
  int rc = 0;
  if (pass == 0 && (rc = iiscompsplit(c, nodelimit)) != 0) return rc;
  std::vector<int32_t> trial;
  std::vector<double> x;
  try {
    trial.assign(static_cast<size_t>(c.total), 0);
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  uint64_t *rng = &c.model->randstate;
  int k[4];
  iiscontextcounts(c, k);
  int64_t splitcount = k[2];
  int64_t sepcount = -1, sincesep = 0;
  int64_t size = 0, series = 0, successes = 0, failures = 0, resetcount = 0, sincesuccess = 0;
  for (bool first = true; *rounds < grouplimit; first = false) {
    iiscontextcounts(c, k);
    if (pass == 0) {
      // A new split is worth its cost only if constraints have gone since the last one.
      if (k[2] < splitcount) {
        if ((rc = iiscompsplit(c, nodelimit)) != 0) return rc;
        iiscontextcounts(c, k);
        splitcount = k[2];
      }
      // Needs a confirmed constraint to start from and a guess well below the members: 40 against
      // 200 qualifies, 50 does not.
      if (k[0] > 0 && c.guess[0] > 0 && c.guess[0] < k[2] / 4.0) {
        if ((rc = iisneighbourhood(c, nodelimit)) != 0) return rc;
        iiscontextcounts(c, k);
      }
      // The separator runs in the first round, then after a 10% drop in constraints, or after more
      // than 100 rounds with a drop above 1%.
      if (first || k[2] < 0.9 * sepcount || (sincesep > 100 && k[2] < 0.99 * sepcount)) {
        if ((rc = iisseparator(c, nodelimit)) != 0) return rc;
        iiscontextcounts(c, k);
        sepcount = k[2];
        sincesep = 0;
      }
      if (limitcheck(c.model->env, c.limits) != 0) break;
    }
    const int64_t cand = pass == 0 ? k[2] : k[3], conf = pass == 0 ? k[0] : k[1];
    const int64_t open = cand - conf;
    if (first) {
      const int64_t guess = c.guess[pass];
      // z is the share of open elements expected to be removable, clamped to 0..1.
      const double z = std::min(
          1.0, std::max(0.0, static_cast<double>(cand - guess) / static_cast<double>(std::max<int64_t>(open, 1))));
      if (open <= 0 || z <= 0) {
        size = 0;
      } else if (z < 1) {
        // Picks the size at which a group is wholly removable with chance about 1/e. With 1000
        // candidates, none confirmed and a guess of 100, z is 0.9 and the size 9.
        size = static_cast<int64_t>(std::floor(-1.0 / std::log(z)));
      } else if (guess < 0) {
        size = open / 10;
      } else {
        // The guess is no more than what is already confirmed, so all open elements are tried at
        // once.
        size = open;
      }
      resetcount = cand;
    } else {
      if (2 * cand < resetcount) {
        series = successes = failures = 0;
        resetcount = cand;
      }
      bool doubled = false;
      if (series >= 20) {
        // After 20 tests, 11 successes double the size. At size 5, 4 successes or fewer end the
        // loop.
        if (2 * successes > series + 1) {
          size *= 2;
          series = successes = failures = 0;
          resetcount = cand;
          doubled = true;
        } else if (size == 5 && !(5 * successes > series)) {
          break;
        }
      }
      // Eleven rounds in a row without an infeasible result halve the size, but never below 5: 12
      // becomes 6, 11 becomes 5.
      if (!doubled && size != 5 && sincesuccess >= 11) {
        size /= 2;
        if (size < 6) size = 5;
        series = successes = failures = 0;
        resetcount = cand;
        sincesuccess = 0;
      }
    }
    const int64_t group = std::min(size, open);
    if (group < 5) break;
    // Selection sampling of the group among the open candidates in index order.
    std::copy(c.members, c.members + c.total, trial.begin());
    int64_t taken = 0, visited = 0;
    // Each open element is taken with chance (still wanted) / (still unseen), 5/20 for the first
    // when 5 of 20 are wanted. The chance reaches 1 when all the rest are needed, so open must
    // match the current sets exactly.
    auto consider = [&](int64_t e) {
      if (!iisismember(c, c.members, e) || iisismember(c, c.confirmed, e)) return;
      const double p = static_cast<double>(group - taken) / static_cast<double>(open - visited);
      ++visited;
      if (taken < group && rngdbl(rng) < p) {
        iisclear(c, trial.data(), e);
        ++taken;
      }
    };
    if (pass == 0) {
      for (int64_t e = c.n; e < c.total; ++e) consider(e);
    } else {
      for (int32_t j = 0; j < c.n; ++j) {
        consider(j);
        consider(~static_cast<int64_t>(j));
      }
    }
    int32_t outcome = 0;
    double nodes = 0, work = 0;
    if ((rc = iistest(c, trial.data(), nodelimit, 1, &outcome, &nodes, &x, &work)) != 0) return rc;
    ++*rounds;
    // Inconclusive tests count in the series too, as neither success nor failure, and so lower the
    // success rate.
    ++series;
    ++sincesep;
    if (outcome == IIS_INFEASIBLE) {
      std::copy(trial.begin(), trial.end(), c.members);
      c.sharednodes = nodes;
      iissavesnapshot(c);
      if (pass == 0) iisprunebounds(c);
      ++successes;
      sincesuccess = 0;
    } else {
      ++sincesuccess;
      if (outcome == IIS_FEASIBLE) {
        ++failures;
        if (pass == 0 && (rc = iisviolfirst(c, nodelimit, x, 10)) != 0) return rc;
      } else if (outcome == IIS_NODELIMIT) {
        // The limit grows by half after each cut-off test, up to ten times the initial limit or
        // 20000, whichever is larger.
        nodelimit = std::min(nodelimit * 1.5, std::max(10 * initiallimit, 20000.0));
        work *= 2;
      }
    }
    iistestrec rec{static_cast<int32_t>(cand), static_cast<int32_t>(group),
                   static_cast<int32_t>(open), outcome};
    const int32_t nrec = outcome == IIS_FEASIBLE || outcome == IIS_INFEASIBLE ? 1 : 0;
    iiscontextcounts(c, k);
    iiswindowavg(c.ring20, &work, &k[2], &k[3], 1, c.seqmeasure);
    iisguessupdate(c, pass, &rec, nrec, resetcount, series, failures, group);
    iiscontextprogress(c, 0);
    if (limitcheck(c.model->env, c.limits) != 0) break;
    // Fewer than five open elements cannot form a group; they remain open on return.
    const int64_t leftopen = pass == 0 ? k[2] - k[0] : k[3] - k[1];
    if (leftopen < 5) break;
  }
  return 0;
}

}  // namespace zelvon
