// The primal phase loop and iteration, and the policies around them: refactorization test,
// pricing-rule switch, optimality test, numerical-trouble escalation and the progress line.
#include "lp/primal/spxprimalloop.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/lusolveutil.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/dual/spxprecision.h"
#include "lp/primal/spxprimaldual.h"
#include "lp/primal/spxprimalpartial.h"
#include "lp/primal/spxprimalprice.h"
#include "lp/primal/spxprimalratio.h"
#include "lp/primal/spxprimalsol.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxstartbasis.h"
#include "model/callbacks/callback.h"
#include "runtime/logwriter.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Status lowering that hides a candidate rejected for a small pivot during one iteration.
constexpr int32_t kRejectShift = 6;
// Step that stands for "not yet limited" before the ratio test.
constexpr double kNoStep = 1e101;
// Markowitz tolerances of the small-pivot and trouble escalation.
constexpr double kMarkowitzFirst = 0.125;
// Both the small-pivot step in spxprimaliter and spxprimaltrouble raise the tolerance to at least
// this value. spxprimaltrouble also reads it as the top of the ladder: a factor without updates at
// this threshold has nothing left to gain from refactorizing.
constexpr double kMarkowitzTight = 0.5;
// Ratio-test pivot tolerance cap and the lowered phase-1 tolerance scale.
constexpr double kTauCap = 1e-9;
// Progress-line interval under the automatic display setting.
constexpr double kAutoDisplay = 100;
// Infeasibility below which the progress test watches the objective.
constexpr double kStallInfeas = 1e-7;
// Progress lines without progress before the composite objective goes, and before a switch.
constexpr int32_t kStallDrop = 11;
// The count alone is not enough for a switch: spxprimallog also asks that more than one line in
// twenty was stalled. With 51 stalled lines the switch is possible up to 1019 lines in total,
// since 20 * 51 = 1020 must exceed the total.
constexpr int32_t kStallSwitch = 51;
// Basic reduced costs beyond this make a trouble on the caller's basis final.
constexpr double kHugeBasicDj = 1e12;

// Callers compare the result with -1, so a work area without an environment, which yields 0, falls
// on the "not -1" side of those tests.
int32_t quadparam(const spxwork *work) {
  return work->env != nullptr ? work->env->par[P_Quad].i : 0;
}
// Status with a rejection undone.
int32_t basestat(int32_t st) { return st < -kRejectShift ? st + kRejectShift : st; }
// A rejected variable fails this test because its status was lowered by kRejectShift: -1 becomes
// -7. Code that wants to see through a rejection must pass the status through basestat first,
// which turns -7 back into -1.
bool pricedstat(int32_t st) { return st == VSTAT_LOWER || st == VSTAT_UPPER || st == VSTAT_FREE; }
double tauof(const spxwork *work) { return std::min(kTauCap, work->pivottol); }

// For an entering free column q (both bounds infinite) held solved in col: whether all its
// entries at positions of basics with a finite lower bound are below the round-off bar of the
// column (spxfreeroundoffbar); those entries are then set to zero. Such a column lies, up to
// round-off, in the span of the free columns already basic: it moves only free basics, and
// pivoting on one of its noise entries would make the basis nearly singular and its step huge.
// A column with one entry above the bar is left as it is.
template <typename T>
bool droproundoff(spxwork *work, luvec<T> *col, int32_t m) {
  const int32_t q = work->entervar;
  // Only a variable unbounded on both sides qualifies. For a variable with a bound, dropping
  // entries could hide a row that really limits its step.
  if (work->lb[q] > -work->infbound || work->ub[q] < work->infbound) return false;
  // A negative count marks a dense column whose entry k belongs to row k; otherwise idx lists the
  // rows and only the first count values are valid. The same convention holds wherever the held
  // column is walked below.
  const int32_t cnt = col->count < 0 ? m : col->count;
  T colmax = 0, boundedmax = 0;
  for (int32_t k = 0; k < cnt; k++) {
    const int32_t i = col->count < 0 ? k : col->idx[k];
    const T a = luabs(col->val[k]);
    colmax = std::max(colmax, a);
    if (work->rowflag[i] != 'F') boundedmax = std::max(boundedmax, a);
  }
  // A column whose bounded entries are exactly zero also returns false, so a true result means
  // that at least one entry was changed here.
  if (boundedmax == 0 || boundedmax >= spxfreeroundoffbar(colmax)) return false;
  for (int32_t k = 0; k < cnt; k++) {
    const int32_t i = col->count < 0 ? k : col->idx[k];
    // In a sparse column the zeroed entries keep their place in idx and the count stays the same,
    // so positions within the list remain valid.
    if (work->rowflag[i] != 'F') col->val[k] = 0;
  }
  return true;
}

// Undoes the rejections of the current iteration; returns the work units.
double restorerejects(spxwork *work) {
  // The counter is negative while the best rejected candidate is retried, so the test is for
  // non-zero and not for positive. Rejected variables are recorded nowhere but in their status,
  // hence the scan over all n + m of them.
  if (work->nreject == 0) return 0;
  const int32_t nm = work->n + work->m;
  for (int32_t j = 0; j < nm; j++) {
    if (work->vstat[j] < -kRejectShift) work->vstat[j] += kRejectShift;
  }
  work->nreject = 0;
  return nm;
}

// The polls within one iteration; a stop clears the entering choice.
int pollmidstep(spxwork *work, workctr *wc) {
  // A limit is reported through work->status while the return code stays 0, so both have to be
  // looked at. Without clearing the choice here, the end of the iteration could act on a
  // half-finished candidate.
  const int rc = spxprimalpolls(work, wc);
  if (rc == 0 && work->status != SPX_RUNNING) {
    work->entervar = -1;
    work->leaverow = -2;
  }
  return rc;
}

// Every structural cost set to 0 (the solve only needs a feasible basis).
void dropobjective(spxwork *work) {
  for (int32_t j = 0; j < work->n; j++) work->cost[j] = 0;
}

// Gives up the composite phase-1 objective: penalties alone from now on.
void dropcomposite(spxwork *work) {
  // Request 5 makes the loop refactorize and compute a new solution before the next pricing, and
  // dualstate 0 makes the duals be recomputed, since y from the old basis costs is no use once the
  // costs are off.
  spxprimalrec *p = work->primalrec;
  p->pivflag = 1;
  work->request = 5;
  p->costson = 0;
  p->scanstart = 0;
  p->dualstate = 0;
  work->entervar = -1;
}

// Reference-weight reset of weighted pricing.
void resetrefweights(spxwork *work) {
  // A negative status means nonbasic. The current nonbasic set becomes the new reference
  // framework: its members get weight 1 and flag 1, the basics 0.
  spxprimalrec *p = work->primalrec;
  const int32_t nm = work->n + work->m;
  for (int32_t j = 0; j < nm; j++) {
    const bool nb = work->vstat[j] < 0;
    if (p->weights != nullptr) p->weights[j] = nb ? 1.0 : 0.0;
    if (work->varflag != nullptr) work->varflag[j] = nb ? 1 : 0;
  }
}

// Largest |c_j| over the basic structural columns, at least bigm in phase 1.
double basiccostmax(spxwork *work, const int32_t *head) {
  // Slacks in the basis are skipped. In phase 1 the penalty enters the basis costs as well, so the
  // scale against which basic reduced costs are judged must not fall below it.
  double mx = 0;
  for (int32_t i = 0; i < work->m; i++) {
    if (head[i] < work->n) mx = std::max(mx, std::fabs(work->cost[head[i]]));
  }
  if (work->phase1 != 0) mx = std::max(mx, work->primalrec->bigm);
  return mx;
}

// c_j - a_j^T y for variable j (a slack of row i: c_j - y_i); adds 3 units per column entry.
template <typename T>
T reducedcost(const spxwork *work, int32_t j, const T *y, double *tally) {
  if (j >= work->n) return static_cast<T>(work->cost[j]) - y[j - work->n];
  T d = static_cast<T>(work->cost[j]);
  const int64_t b = work->colbeg[j];
  const int32_t len = work->colcnt[j];
  for (int32_t t = 0; t < len; t++)
    d -= static_cast<T>(work->colval[b + t]) * y[work->colind[b + t]];
  *tally += 3.0 * len;
  return d;
}

// First arrival in phase 2: parked free columns that matter again come back, and the
// temporary-fix list keeps only the variables still held.
void enterphase2(spxwork *work) {
  spxprimalrec *p = work->primalrec;
  // The loop calls this only while pivflag is 1, so setting 2 keeps later refactorizations in
  // phase 2 from repeating it, until dropcomposite puts the flag back to 1.
  p->pivflag = 2;
  p->dualstate = 0;
  p->liststate = 0;
  if (work->fixcount > 0) {
    work->fixcount = 0;
    for (int32_t j = 0; j < work->n; j++) {
      if (work->vstat[j] != VSTAT_TEMPFIXED) continue;
      // An empty column with a negligible cost can change neither the rows nor the objective
      // noticeably, so it stays parked instead of being priced again.
      if (work->colcnt[j] == 0 && std::fabs(work->cost[j]) <= work->opttol) continue;
      work->vstat[j] = VSTAT_FREE;
      spxrowcopyaddcol(work->rowcopy, work, j, 1);
    }
    // This must follow the loop above, because the variables just made free have to drop out of
    // the list. The write position never passes the read position, so compacting in place loses
    // nothing: with the second of three entries released, the third moves to index 1.
    int32_t keep = 0;
    for (int32_t t = 0; t < work->ntmpfix; t++) {
      const int32_t v = work->tmpfixlist[t];
      if (work->vstat[v] < VSTAT_FREE) work->tmpfixlist[keep++] = v;
    }
    work->ntmpfix = keep;
  }
}

// The progress line is due after interval iterations since the last one.
bool logdue(const spxwork *work, double interval) {
  return work->sdispiters - work->sdisplast >= interval;
}

}  // namespace

// The return value carries only a callback error. A limit that was hit shows up in work->status
// with a return of 0, so callers have to test the status as well.
int spxprimalpolls(spxwork *work, workctr *wc) {
  ZLVenv *env = work->env;
  if (env != nullptr && env->log.usercb != nullptr && env->internalcb.fn == nullptr) {
    const int rc = cbinvoke(env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, wc);
    if (rc != 0) return rc;
  }
  // The limits of the environment come first and those of the work area are asked only when the
  // first gave 0, so the first reason to stop is the one recorded.
  int s = env != nullptr ? limitcheck(env, wc) : 0;
  if (s == 0) s = spxchecklimits(work, wc);
  if (s != 0) work->status = s;
  return 0;
}

// The basic value moves as x - theta * p, with 0 as lower and R as upper bound, so a positive p
// lowers it. For code 'B' with x = -3 and p = -1.5, a step of 2 reaches 0 and gives VSTAT_LOWER;
// with R = 3 a step of 4 reaches 3 and gives VSTAT_UPPER.
template <typename T>
int32_t spxprimalleavestat(const spxwork *work, int32_t j, char code, T p, T x, double R, T theta,
                           bool bulk) {
  // This comes before the code is looked at: when both bounds coincide within fixtol, which of
  // them was reached does not matter, and the variable should not be priced again.
  if (work->ub[j] - work->lb[j] <= work->fixtol) return VSTAT_FIXED;
  const T eps2 = static_cast<T>(2 * work->feastol);
  const bool pos = p >= 0;
  switch (code) {
    case 'A':
      if (!pos) return VSTAT_LOWER;
      // The variable starts above its range and may stop at R or run on down to 0. It counts as
      // stopped at R only if the step to R agrees with theta, with a tolerance that grows with the
      // step itself.
      return luabs((x - static_cast<T>(R)) / p - theta) < eps2 * (theta + 1) ? VSTAT_UPPER
                                                                            : VSTAT_LOWER;
    case 'B':
      if (pos) return VSTAT_LOWER;
      return luabs(x / p - theta) < eps2 * (theta + 1) ? VSTAT_LOWER : VSTAT_UPPER;
    case 'L':
      if (pos) return VSTAT_LOWER;
      // Rising from the lower bound normally ends at the upper one. A move too short to leave the
      // lower bound keeps it there, unless the range is so narrow that the two bounds cannot be
      // told apart.
      return (-p * theta >= eps2 || R <= 2 * work->feastol) ? VSTAT_UPPER : VSTAT_LOWER;
    case 'N':
      return pos ? VSTAT_LOWER : VSTAT_UPPER;
    case 'U':
      if (!pos) return VSTAT_UPPER;
      // The mirror case: falling from the upper bound ends at the lower one unless the move was
      // negligible. With a narrow range a negligible move still gives the lower bound, except when
      // bulk is set.
      return (p * theta < eps2 && (bulk || R > 2 * work->feastol)) ? VSTAT_UPPER : VSTAT_LOWER;
    case 'X':
      return VSTAT_FIXED;
    default:
      return VSTAT_LOWER;
  }
}

// ---- phase loop -------------------------------------------------------------------------------

template <typename T>
int spxprimalloop(spxwork *work, workctr *wc) {
  ZLVenv *env = work->env;
  spxprimalrec *p = work->primalrec;
  work->wflags |= SPX_WSTARTED;
  // With -3 here the first turn falls into the refactorization branch below, since only -1 and -2
  // are exempt from it. The loop thus never starts an iteration without a factor and a basic
  // solution.
  work->leaverow = -3;
  work->entervar = -1;
  int32_t stallruns = 0;
  double stalliters = -1;
  work->endfacmark = 0;
  while (work->status == SPX_RUNNING) {
    // What the last iteration left to do: a refactorization, a new basic solution, or only the
    // next iteration (where repeated turns without a new iteration mean cycling).
    bool factor = false, solution = true;
    // A bound flip leaves the basis as it was, so the factor still holds and only the basic values
    // have to be computed again.
    if (work->leaverow == -1 && work->request == 0) {
      factor = false;
    } else if (work->leaverow != -2 || work->request != 0) {
      factor = true;
    } else {
      solution = false;
      if (work->entervar == -1 && work->pricerule == 0) {
        // The first idle turn at an iteration count only records it. Each further one raises
        // stallruns, and the check comes before the increment, so the sixth idle turn in a row at
        // the same count ends the solve as cycling.
        if (work->iters == stalliters) {
          if (stallruns > 3) work->status = SPX_CYCLING;
          stallruns++;
        } else {
          stallruns = 0;
          stalliters = work->iters;
        }
      }
    }
    if (solution) {
      // Refactorize; when a request is left, the pricing mode is chosen again.
      if (factor) {
        int rc = spxprimalrefactor<T>(work, wc);
        if (rc != 0) return rc;
        if (work->status <= SPX_STOPREFACTOR) break;
        // The request has to be still set here, because spxprimalpricemode reads its value to
        // decide whether this is a suitable moment to change the rule.
        if (work->request != 0) {
          rc = spxprimalpricemode<T>(env, work, wc);
          if (rc != 0) return rc;
        }
      }
      // Basic solution.
      const int rc =
          work->pricerule == 0 ? spxprimalcrush<T>(work, wc) : spxprimalcrushw<T>(work, wc);
      if (rc != 0) return rc;
      work->wflags |= SPX_WBASICSOL;
      // A request that is still pending means the solution just computed is not to be priced on;
      // the next turn refactorizes first.
      if (work->request != 0) continue;
      // First arrival in phase 2; a solve that only needs a feasible basis drops the objective.
      if (p->pivflag == 1 && work->phase1 == 0) {
        enterphase2(work);
        if (work->datakind2 != 0) {
          dropobjective(work);
          work->request = 4;
          continue;
        }
      }
      // On a fresh factor, the full optimality test; then the progress line when due.
      const bool fresh = p->pivcount == 0 && p->densityhint < 1;
      // spxprimalpricemode leaves a positive densityhint between its periodic tests, and that
      // suppresses the full test even on a fresh factor. A zero or negative hint lets it run.
      if (fresh) {
        const int r = spxprimalcheck<T>(work, wc);
        work->wflags |= SPX_WDJFRESH;
        if (r != 0) break;
      }
      if (work->sdispinterval != 0) {
        if (logdue(work, work->sdispinterval)) spxprimallog<T>(work, wc);
      } else if (fresh && logdue(work, kAutoDisplay)) {
        spxprimallog<T>(work, wc);
      }
      if (work->status != SPX_RUNNING) break;
    }
    // Callback and limits.
    const int rc = spxprimalpolls(work, wc);
    if (rc != 0) return rc;
    // The iteration.
    if (work->request == 0) {
      if (work->status != SPX_RUNNING) break;
      const int r = spxprimaliter<T>(work, wc);
      // Codes of 2 and above are errors handed to the caller, 1 means that the solve has ended
      // with its status set, and 0 goes on to the next turn.
      if (r >= 2) return r;
      if (r == 1) break;
    }
  }
  return 0;
}

// ---- one iteration ----------------------------------------------------------------------------

template <typename T>
int spxprimaliter(spxwork *work, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  spxprimalvals<T> &pv = spxprimalvalsof<T>(p);
  spxwidth<T> &vw = spxwidthof<T>(work);
  lufactor<T> *f = spxfactorof<T>(work);
  luvec<T> &col = vw.colout;
  const int32_t n = work->n, m = work->m;
  const int depth = spxsubmiplevel(work);
  const double inf = work->infbound;
  const T tinf = static_cast<T>(inf);
  // While shiftstate exceeds 2 the ratio-test tolerance follows the perturbation, with 1% of
  // feastol as floor. With feastol 1e-6, a perturbvalue of 3e-6 gives 1e-7, and one of 3e-8 would
  // give 1e-9 but is lifted to 1e-8.
  const double g =
      work->shiftstate > 2 ? std::min(work->feastol, work->perturbvalue / 30) : work->feastol;
  const T delta = static_cast<T>(std::max(0.01 * work->feastol, g));
  double tally = 0;
  int result = 0;

  // Leaves the iteration early: rejections undone and the work counted.
  auto leave = [&](int r) {
    // Every exit has to pass through here or through the same restore in step E; otherwise
    // rejected variables would keep their lowered status and stay invisible to pricing in later
    // iterations.
    tally += restorerejects(work);
    workadd(wc, tally * wc->rate);
    return r;
  };

  T theta = static_cast<T>(kNoStep);
  T pivmag = 0;
  T e = tinf;
  T dq = 0;
  int32_t q = -1;
  int32_t ratio = -1;
  bool fromsb = false;  // q is the superbasic candidate at the end of the list
  bool spanned = false;  // q is free and moves only free basics (droproundoff)
  bool pivot = false;   // D ends with an accepted pivot or bound flip

  // Each pass judges one candidate. A continue comes from a rejection, a parked variable or the
  // start of the retry, so everything a former candidate left behind is reset at the top.
  for (;;) {
    // A. The entering variable.
    const T tau = static_cast<T>(tauof(work));
    theta = static_cast<T>(kNoStep);
    pivmag = 0;
    e = tinf;
    fromsb = false;
    spanned = false;
    work->entervar = -1;
    // The row of the last pivot (-2 after a rejection in this iteration): partial pricing checks
    // the reduced cost of the variable that entered there, which the updated duals must keep
    // at zero.
    const int32_t lastpivot = work->leaverow;
    work->leaverow = -2;
    T dqa = 0;
    // The retry takes the rejected candidate with the largest pivot. It is still hidden at this
    // point, so its status is read through basestat.
    if (work->nreject < 0) {
      work->basicdjmax = 0;
      const int32_t b = work->bestrejectvar;
      if (b >= 0 && pricedstat(basestat(work->vstat[b]))) {
        work->entervar = b;
        dqa = vw.dj[b];
      }
    } else {
      bool found = false;
      // The list is used as a stack: only its top is looked at, and entries that can no longer be
      // priced are popped for good.
      while (work->nsuperbasic > 0) {
        const int32_t j = work->sbcand[work->nsuperbasic - 1];
        if (pricedstat(work->vstat[j])) {
          found = true;
          work->entervar = j;
          break;
        }
        work->nsuperbasic--;
      }
      if (found) {
        fromsb = true;
        work->basicdjmax = 0;
        // The mark -2 makes the first partial pricing after the superbasics run spxprimalcheck
        // beforehand, since no pricing lists were kept up during this time.
        if (work->pricerule == 0 && p->partmode == 2) p->bhead[0] = -2;
        if (p->dualstate != 1) spxpiupdate<T>(work, wc);
        dqa = reducedcost<T>(work, work->entervar, pv.duals, &tally);
        // Direction 0 raises the variable and 1 lowers it: a positive reduced cost improves the
        // objective on the way down.
        work->enterdir = dqa > 0 ? 1 : 0;
      } else if (work->pricerule == 0) {
        if (p->partmode == 2 && p->bhead[0] == -2) {
          if (spxprimalcheck<T>(work, wc) == 1) return leave(1);
        }
        work->leaverow = lastpivot;
        spxpartprice<T>(work, &dqa, wc);
        work->leaverow = -2;
        // The first comparison uses the remembered maxcb and costs nothing. Only when it fails is
        // the largest basis cost determined anew, and trouble is declared only if the error is
        // still too large against the current value.
        if (work->basicdjmax > work->bigtol && work->basicdjmax > work->maxcb * work->bigtol) {
          work->maxcb = basiccostmax(work, f->basishead);
          tally += 3.0 * m;
          if (work->basicdjmax > work->maxcb * work->bigtol) {
            return leave(spxprimaltrouble(work, 0));
          }
        }
      } else {
        if (p->dualstate == 0 || p->liststate != 1) {
          if (spxprimalcheck<T>(work, wc) == 1) return leave(1);
        }
        spxpricechoose<T>(work, wc);
        if (p->listcount != 0) work->entervar = p->chosen;
        // Both values describe the same pivot element, computed once from the column and once from
        // the row, so a gap between them measures the error of the factor. Values 2 and 2.3 give
        // 0.3 / 3 = 0.1, which is compared with bigtol.
        if (work->colpivot != 0 && work->rowpivot != 0) {
          const double a = std::fabs(work->colpivot), b = std::fabs(work->rowpivot);
          if (a < work->zerotol || std::fabs(b - a) / (a + 1) > work->bigtol) {
            work->colpivot = 0;
            work->rowpivot = 0;
            return leave(spxprimaltrouble(work, 0));
          }
        }
      }
    }

    // B. Column and ratio test.
    q = work->entervar;
    if (q >= 0) {
      work->leaverow = -2;
      const int32_t st = basestat(work->vstat[q]);
      spxftranentering<T>(work, st == VSTAT_LOWER ? 0 : st == VSTAT_UPPER ? 1 : -1, wc);
      if (work->pricerule != 0) {
        dq = vw.dj[q];
      } else if (work->nsuperbasic == 0) {
        dq = work->enterdir == 1 ? -dqa : dqa;
      } else {
        dq = dqa;
      }
      p->dq = static_cast<double>(dq);
      if (st == VSTAT_FREE && q < n) spanned = droproundoff<T>(work, &col, m);
      // Phase 1 is not closed at the first sign of nothing to gain. The composite costs go first,
      // then the tolerance is tightened to low, then shifts are removed, then the factor is
      // renewed, each through request 5. Only with none of these left does status 3 stand. Inside
      // deeper sub-MIPs the tightening is left out.
      if (work->nsuperbasic == 0 && work->phase1 != 0 && st != VSTAT_FREE &&
          luabs(dq) < static_cast<T>(p->p1scale)) {
        // Phase 1 has nothing worth entering at this tolerance.
        const double low = tauof(work);
        if (p->costson == 0) {
          if (depth < 2 && low < p->p1scale) {
            work->request = 5;
            p->dualstate = 0;
            p->scanstart = 0;
            p->p1scale = low;
          } else if (work->shiftstate == 0) {
            if (p->pivcount == 0) {
              work->status = 3;
            } else {
              work->request = 5;
            }
          } else {
            work->request = 5;
            for (int32_t i = 0; i < m; i++) pv.rowcorr[i] = 0;
            work->shiftstate = 0;
          }
        } else {
          p->costson = 0;
          work->request = 5;
          p->dualstate = 0;
          p->scanstart = 0;
          if (depth < 2) p->p1scale = low;
        }
        work->entervar = -1;
      } else {
        // Flip distance.
        if ((st == VSTAT_LOWER || st == VSTAT_UPPER) && work->ub[q] < inf) {
          e = static_cast<T>(work->ub[q] - work->lb[q]);
        } else if (st == VSTAT_FREE && fromsb) {
          const T v = static_cast<T>(work->sbcandval[work->nsuperbasic - 1]);
          if (work->enterdir == 0 && work->ub[q] < inf) {
            e = static_cast<T>(work->ub[q]) - v;
          } else if (work->enterdir == 1 && work->lb[q] > -inf) {
            e = v - static_cast<T>(work->lb[q]);
          }
        }
        // Ratio test.
        if (work->phase1 == 0) {
          ratio = spxprimalratiofeas<T>(work, m, p->ratioparam, work->colcnt, f->basishead, &col,
                                        delta, tau, tinf, e, vw.xb, p->brange, work->rowflag,
                                        p->ratioidx, pv.ratioval, &theta, &pivmag, wc);
          // The judgement in step D recognizes an unblocked column by theta equal to infinity, so
          // any step left behind by a ratio test without a row has to be replaced.
          if (ratio == -1) theta = tinf;
        } else if (work->pwratio == 0) {
          ratio =
              spxprimalratioharris<T>(work, m, &col, vw.xb, p->brange, work->rowflag, delta, tau,
                                      tinf, e, p->ratioidx, pv.ratioval, &theta, &pivmag, wc);
        } else {
          ratio = spxprimalratio<T>(work, m, &col, vw.xb, p->brange, work->rowflag, delta, tau,
                                    tinf, e, &theta, &pivmag, p->ratioidx, pv.ratioval, wc);
        }
        work->leaverow = ratio;
      }
    }

    // C. No candidate: retry the best rejected one, or close.
    if (work->entervar < 0) {
      // Turning the counter negative marks the retry, in which a small pivot is accepted. A second
      // failure finds the counter below 1 and leaves the loop, so there is one retry at most.
      if (work->nreject >= 1) {
        work->nreject = -work->nreject;
        continue;
      }
      break;
    }

    // D. Judging the ratio test.
    if (e < tinf && e <= theta) {
      work->leaverow = -1;
      pivot = true;
      break;
    }
    const int32_t st = basestat(work->vstat[q]);
    if (theta != tinf) {
      if (ratio == -1) break;
      if (pivmag > static_cast<T>(work->pivottol)) {
        pivot = true;
        break;
      }
      // Small pivot.
      if (work->markowitztol < kMarkowitzFirst) {
        work->markowitztol = kMarkowitzFirst;
        work->entervar = -1;
        work->request = 6;
        break;
      }
      if (p->pivcount != 0) {
        work->markowitztol = std::max(kMarkowitzTight, work->markowitztol);
        work->entervar = -1;
        work->request = 6;
        break;
      }
      if (work->nreject < 0) {
        pivot = true;
        break;
      }
      if (work->nreject == 0 || static_cast<double>(pivmag) > work->bestrejectpiv) {
        work->bestrejectpiv = static_cast<double>(pivmag);
        work->bestrejectvar = q;
      }
      work->vstat[q] -= kRejectShift;
      work->nreject++;
      // A long run of rejections stays within one iteration and never returns to the loop, so
      // callbacks and limits are polled here at every tenth one.
      if (work->nreject % 10 == 0) {
        const int rc = pollmidstep(work, wc);
        if (rc != 0) return leave(rc);
        if (work->status != SPX_RUNNING) break;
      }
      continue;
    }
    // No blocking row.
    const bool hascol = q >= n || work->colcnt[q] > 0;
    // A bounded variable that no row blocks would mean an unbounded ray. Causes that can be
    // removed are excluded first: an objective nobody needs, the composite costs, and a factor
    // with pivots since it was built. What remains sets status 5 in phase 2 and 12 in phase 1.
    if (st != VSTAT_FREE && hascol) {
      if (work->datakind2 != 0) {
        dropobjective(work);
        work->request = 2;
      } else if (p->costson != 0 && (p->pivflag == 1 || work->phase1 > 0)) {
        dropcomposite(work);
      } else if (p->pivcount != 0) {
        work->request = 7;
      } else {
        work->status = work->phase1 == 0 ? 5 : 12;
        return leave(0);
      }
      break;
    }
    // A free, superbasic or empty column: pivot it in at its largest usable entry anyway.
    work->leaverow = -1;
    {
      const int32_t cnt = col.count < 0 ? m : col.count;
      int32_t best = -1;
      T bestabs = static_cast<T>(work->pivottol);
      for (int32_t k = 0; k < cnt; k++) {
        const int32_t i = col.count < 0 ? k : col.idx[k];
        const T a = luabs(col.val[k]);
        // Positions of free basics are passed over, as pivoting there would only exchange one free
        // variable for another. Slacks of rows with an infinite right-hand side are skipped too.
        if (!(a > bestabs) || work->rowflag[i] == 'F') continue;
        const int32_t h = f->basishead[i];
        if (h >= n && !(work->rhs[h - n] < inf)) continue;
        best = k;
        bestabs = a;
      }
      if (best >= 0) {
        // This is the position within the column's list and not yet the row, just as the ratio
        // tests return it. The pivot code below translates it through idx when the column is
        // sparse.
        work->leaverow = best;
        work->enterdir = 1 - work->enterdir;
        // Only the held column turns; the spike kept for the factor update stays that of the
        // column itself.
        for (int32_t k = 0; k < cnt; k++) col.val[k] = -col.val[k];
        pivot = true;
        break;
      }
    }
    // A free variable can be set aside without loss when the objective is not needed, when its
    // reduced cost is negligible, or before phase 2, where enterphase2 brings back those that
    // matter.
    if (st == VSTAT_FREE && (work->datakind2 != 0 || luabs(dq) <= static_cast<T>(work->opttol) ||
                             p->pivflag == 1 || (spanned && work->phase1 != 0))) {
      // Nothing to gain from it: park it at 0.
      work->vstat[q] = VSTAT_TEMPFIXED;
      if (q < n) spxrowcopydelcol(work->rowcopy, work, q);
      work->fixcount++;
      if (work->nsuperbasic > 0) work->nsuperbasic--;
      const int rc = pollmidstep(work, wc);
      if (rc != 0) return leave(rc);
      if (work->status != SPX_RUNNING) break;
      continue;
    }
    work->leaverow = -2;
    if (p->costson != 0 && (p->pivflag == 1 || work->phase1 > 0)) {
      dropcomposite(work);
      break;
    }
    // Basic variables should have reduced cost zero, so their largest value shows the error level.
    // A dq below it cannot be told from noise even on a fresh factor, and the solve asks for more
    // precision.
    if (p->pivcount == 0 && depth < 2 && luabs(dq) < spxbasicrcmax<T>(work, wc)) {
      work->status = SPX_TOEXTENDED;
    } else if (p->pivcount != 0 && depth < 2) {
      work->request = 7;
      break;
    } else {
      work->status = work->phase1 == 0 ? 5 : 12;
    }
    return leave(0);
  }

  // E. Closing the iteration.
  tally += restorerejects(work);
  // Cleared so that an iteration without a pivot does not leave an old value behind for the
  // comparison with rowpivot in the next one.
  work->colpivot = 0;
  if (work->request != 0) return leave(result);
  if (!pivot || work->leaverow == -2) {
    if (work->status == SPX_RUNNING) {
      // Once more than 80% of the permitted updates are used, a refactorization comes before any
      // verdict: with a limit of 100, 81 updates give 405 > 400. Otherwise the optimality test
      // decides right away.
      if (5 * f->updcount > 4 * f->updlimit) {
        work->request = 9;
      } else {
        result = spxprimalcheck<T>(work, wc);
      }
    }
    return leave(result);
  }
  const int32_t before = p->pivcount;
  p->pivcount++;
  work->iters += 1;
  work->sdispiters += 1;
  // The first return of the watched variable fixes the period, and later returns at a multiple of
  // it count as hits. Watched from iteration 100, back at 104, the period is 4; a return at 112
  // gives 12 % 4 = 0, a hit. As iters has just grown, the period is at least 1 and the division is
  // defined.
  if (work->cyclevar == -2) {
    work->cyclevar = q;
    work->cyclestart = work->iters;
    work->cycleperiod = 0;
  } else if (q == work->cyclevar) {
    const int32_t k = static_cast<int32_t>(std::trunc(work->iters - work->cyclestart));
    if (work->cycleperiod == 0) {
      work->cycleperiod = k;
    } else if (k % work->cycleperiod == 0) {
      work->cyclehits++;
    }
  }

  if (work->leaverow == -1) {
    // Bound flip.
    if (before >= 2 * f->updlimit) work->request = 6;
    if (work->nsuperbasic == 0) {
      work->enterstat = -1;
      if (work->ub[q] >= inf) return leave(spxprimaltrouble(work, 1));
    } else {
      // For a superbasic, enterstat holds its index in the candidate list instead of a status. The
      // count must be lowered first, so that the index names the entry just taken.
      work->nsuperbasic--;
      work->enterstat = work->nsuperbasic;
    }
    work->vstat[q] = work->enterdir == 0 ? VSTAT_UPPER : VSTAT_LOWER;
    if (q < n) spxrowcopynegcol(work->rowcopy, work, q);
    return leave(result);
  }

  // Pivot: the pivot entry leaves the held column.
  int32_t r = work->leaverow;
  T piv;
  if (col.count < 0) {
    piv = col.val[r];
    col.val[r] = 0;
  } else {
    // The pivot entry is removed by moving the last one into its place, so the order of the list
    // changes. Rows {2, 5, 9} with the pivot at position 0 become {9, 5} with count 2, and r is
    // row 2.
    const int32_t k = r;
    r = col.idx[k];
    piv = col.val[k];
    const int32_t last = col.count - 1;
    col.idx[k] = col.idx[last];
    col.val[k] = col.val[last];
    col.count = last;
    work->leaverow = r;
  }
  work->colpivot = static_cast<double>(piv);
  const char code = work->rowflag[r];
  if (theta >= -static_cast<T>(work->feastol) && theta <= static_cast<T>(work->feastol) &&
      work->vstat[q] != VSTAT_FREE && code != 'X') {
    work->degenpivots++;
  }
  // The old status has to be saved before it is overwritten with the row position a few statements
  // below.
  if (work->nsuperbasic == 0) {
    work->enterstat = work->vstat[q];
  } else {
    work->nsuperbasic--;
    work->enterstat = work->nsuperbasic;
  }
  const int32_t j = f->basishead[r];
  work->vstat[q] = r;
  work->leavevar = j;
  const T x = vw.xb[r];
  const double R = p->brange[r];
  int32_t sj = spxprimalleavestat<T>(work, j, code, piv, x, R, theta, false);
  if (spxrowcopyactive(work->rowcopy)) {
    if (q < n) spxrowcopydelcol(work->rowcopy, work, q);
    if (j < n && (sj == VSTAT_LOWER || sj == VSTAT_UPPER)) {
      spxrowcopyaddcol(work->rowcopy, work, j, sj == VSTAT_LOWER ? 1 : -1);
    }
  }
  // A variable cannot rest at an infinite bound, so it is moved to the lower one. The row copy has
  // just taken its column with the sign for the upper bound, which must be turned as well.
  if (sj == VSTAT_UPPER && work->ub[j] >= inf) {
    sj = VSTAT_LOWER;
    if (j < n) spxrowcopynegcol(work->rowcopy, work, j);
  }
  work->vstat[j] = sj;
  // With x = -2e-7 and a leaving status at the lower bound, the value becomes 0 and w = 2e-7. The
  // column times w goes into rowcorr to keep the rows balanced, and shiftobj takes the matching
  // cost. Raising shiftstate ensures that spxprimalcheck does not accept the result before dealing
  // with the shift.
  if (theta < 0 && work->phase1 == 0) {
    // The leaving variable overshot its bound: snap it and absorb the gap in the right-hand side.
    T w;
    if (sj == VSTAT_LOWER || sj == VSTAT_FIXED) {
      w = -x;
      vw.xb[r] = 0;
    } else {
      w = static_cast<T>(R) - x;
      vw.xb[r] = static_cast<T>(R);
    }
    if (j < n) {
      work->shiftobj -= static_cast<double>(static_cast<T>(work->cost[j]) * w);
      const int64_t b = work->colbeg[j];
      for (int32_t t = 0; t < work->colcnt[j]; t++) {
        pv.rowcorr[work->colind[b + t]] += static_cast<T>(work->colval[b + t]) * w;
      }
    } else {
      pv.rowcorr[j - n] += w;
    }
    if (work->shiftstate == 0) work->shiftstate = 1;
  }
  // From here on the position belongs to the entering variable. The range of the leaving one was
  // read into R above, before this overwrites it.
  p->brange[r] = work->ub[q] < inf ? work->ub[q] - work->lb[q] : inf;
  // The held column is turned when the variable moves down. Turning the pivot back makes colpivot
  // an element of the column itself, comparable with rowpivot.
  if (work->enterdir == 1) work->colpivot = -work->colpivot;
  // The leaving variable joins the end of the second list, linked through plist with -1 as
  // terminator. With tail 7 and j = 4, plist[7] becomes 4 and 4 the new tail. Fixed variables are
  // left out, as they cannot enter again.
  if (work->pricerule == 0 && p->partmode == 2 && (sj == VSTAT_LOWER || sj == VSTAT_UPPER)) {
    p->plist[j] = -1;
    if (p->btail[1] == -1) {
      p->bhead[1] = j;
    } else {
      p->plist[p->btail[1]] = j;
    }
    p->btail[1] = j;
  }
  f->basishead[r] = q;
  work->pivotflag = 0;
  if (work->pricerule != 0) {
    spxprimalprice<T>(work, wc);
    // Reduced costs are only updated when the whole list was valid before the pivot. Otherwise
    // state 0 makes the next weighted pricing run the full test.
    if (p->liststate == 1) {
      spxpriceupdate<T>(work, wc, static_cast<T>(p->dq) / static_cast<T>(work->colpivot));
    } else {
      p->liststate = 0;
    }
  }
  return leave(result);
}

// ---- policies ---------------------------------------------------------------------------------

int spxprimaltrouble(spxwork *work, int flag) {
  spxprimalrec *p = work->primalrec;
  // A basis supplied by the caller is given up at once when the trouble is a forced one, when
  // weighted pricing is on, or when the basic reduced costs are enormous, instead of being
  // repaired by refactorizing.
  if (work->savedkind >= SPX_SAVEDCALLER &&
      (flag == 1 || work->pricerule != 0 || work->basicdjmax > kHugeBasicDj)) {
    work->status = SPX_STARTDISCARDED;
    return 1;
  }
  // A fresh factor at the tightest threshold comes out the same when refactorized: end
  // factorizations ask for that once per iteration, and trouble again before the next iteration
  // is final (otherwise the loop refactorizes forever without pivoting).
  const bool fresh = luupdatecount(work) <= 0 && work->markowitztol >= kMarkowitzTight;
  const bool endfacretry = work->endfac != 0 && work->endfacmark != work->iters + 1;
  if (!fresh || endfacretry) {
    // The mark is the iteration count plus one, so that iteration 0 differs from the cleared mark
    // 0 which spxprimalloop sets at its start.
    if (fresh) work->endfacmark = work->iters + 1;
    work->numtrouble++;
    if (p != nullptr) p->ratioparam = 0;
    work->leaverow = -1;
    work->entervar = -1;
    work->request = 6;
    spxshrinkluintsel(work);
    if (work->markowitztol < kMarkowitzTight) work->markowitztol = kMarkowitzTight;
    return 0;
  }
  work->status = (work->quad != 0 || quadparam(work) != -1) ? 12 : SPX_STARTDISCARDED;
  return 1;
}

template <typename T>
int spxprimalrefactor(spxwork *work, workctr *wc) {
  lufactor<T> *f = spxfactorof<T>(work);
  spxprimalrec *p = work->primalrec;
  if (work->request == 0) {
    // Without a request, three tests in turn decide: the update limit, the growth of the update
    // entries against the size of L and U, and at every tenth update the work spent since the last
    // factorization. With m = 100, sqrtish = 10 and 450 entries in L and U, the second bound is
    // the smaller of 400000 and 300² = 90000.
    const int32_t u = f->updcount;
    const double md = work->m;
    if (u >= f->updlimit) {
      work->request = 2;
    } else if (u >= work->sqrtish &&
               (2.0 * f->netanz + 1.5 * static_cast<double>(f->spikennz)) * md >
                   std::min(4.0 * work->sqrtish * md * md,
                            std::pow(static_cast<double>(f->lnz) + static_cast<double>(f->unz) -
                                         1.5 * md,
                                     2.0))) {
      work->request = 10;
    } else if (u % 10 == 9 && work->facwork > 0 &&
               wc->work - work->facstart >
                   100.0 * static_cast<double>(work->nnz) + 8.0 * work->facwork) {
      work->request = 10;
    }
  }
  int r;
  do {
    r = lurefactor<T>(work, wc);
  } while (r == 1);
  if (r > 1) return r;
  // The duals belong to the basis before the pivot, so they are marked as needing their update. A
  // list in state 2 is carried over as valid; any other state falls to 0 and leads to a full
  // recomputation.
  if (p->dualstate == 1) p->dualstate = 2;
  p->liststate = p->liststate == 2 ? 1 : 0;
  return 0;
}

template <typename T>
int spxprimalpricemode(ZLVenv *env, spxwork *work, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  const lufactor<T> *f = spxfactorof<T>(work);
  const int32_t P = work->pricing, R = work->pricerule;
  const int32_t req = work->request;
  const bool midreq = req >= 3 && req <= 8;
  // A rule fixed by the parameter is taken over at once, but not while superbasics are still being
  // worked off.
  if (P >= 0 && P != R && work->nsuperbasic == 0) {
    work->pricerule = P;
    work->pwratio = 0;
    resetrefweights(work);
  } else {
    // The sign of the hint tells spxprimalloop whether to run the full test: negative yes,
    // positive no. With period 5 it runs at refactorizations 6, 11 and so on, and in addition
    // after request 1 and requests 3 to 8.
    if (p->densityhint != 0) {
      const int32_t period = std::abs(p->densityhint);
      p->densityhint = period;
      if (req == 1 || midreq || work->refactors % period == 1) p->densityhint = -period;
    }
    // The automatic choice needs at least one iteration since shifttestiter, since the difference
    // is a divisor below. Rule 1 is never left again by this branch.
    if (P < 0 && work->iters != 0 && work->nsuperbasic == 0 && !midreq &&
        work->iters != work->shifttestiter && R != 1 && p->densityhint == 0) {
      const double m = work->m, n = work->n, nm = n + m;
      const double cbar = f != nullptr ? f->avgspikennz : 0;
      double a =
          1.2 * cbar / m +
          0.6 * (std::floor(work->shiftstate / 2) +
                 (work->degenpivots - work->shifttestdegen) / (work->iters - work->shifttestiter)) +
          0.3 + work->iters / nm;
      if (p->pivflag == 1 && work->pwratio != 0) a *= 0.5;
      double o = f != nullptr ? static_cast<double>(f->unz) - 2 * m + 3.0 * f->lnz : 0;
      if (o < 1) o = 1;
      int32_t rule = R;
      if (work->numtrouble > 0 || 2 * a > p->sizehint / (cbar + 1) + 1 + 9 * n / o) {
        rule = 1;
      } else if (R == 0 && 1.2 * a > 6 * n / o + 1) {
        rule = 2;
      }
      if (rule != R) {
        work->pricerule = rule;
        work->pwratio = 0;
        resetrefweights(work);
        workadd(wc, 3.0 * nm * wc->rate);
      }
    }
  }
  // R still holds the rule from before the change. Partial and weighted pricing differ in their
  // need of the row copy, so it is looked after only when the switch crosses between the two.
  if ((R == 0) != (work->pricerule == 0)) return spxrowcopyensure(env, work, wc);
  return 0;
}

template <typename T>
int spxprimalcheck(spxwork *work, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  spxprimalvals<T> &pv = spxprimalvalsof<T>(p);
  const bool ph1 = work->phase1 != 0;
  const int32_t m = work->m;
  const int depth = spxsubmiplevel(work);

  // This discards a pending update, so that the verdict rests on duals computed from the basis
  // costs and not on accumulated ones.
  p->dualstate = 0;
  if (work->pricerule == 0) {
    spxpiupdate<T>(work, wc);
  } else {
    spxpiupdatevec<T>(work, wc);
  }
  // More than two failed residual tests show that the reduced costs are less accurate than the
  // tolerance asks for. The tolerance is relaxed tenfold and the count restarts, for example from
  // 1e-6 to 1e-5; once it has reached 0.001 the solve gives up instead.
  if (!ph1 && work->dresfails > 2) {
    if (work->opttol < 0.001) {
      work->opttol *= 10;
      work->dresfails = 0;
    } else if (work->quad == 0 && quadparam(work) == -1) {
      work->status = SPX_STARTDISCARDED;
    }
  }
  if (work->pricerule == 0) {
    spxpartrebuild<T>(work, wc);
  } else {
    // Phase-1 reduced costs scale with the penalty, so the tolerance does too: bigm = 100 and
    // p1scale = 1e-6 give 1e-4.
    const double tol = ph1 ? p->bigm * p->p1scale : work->opttol;
    const int withcost = !ph1 || p->costson != 0 ? 1 : 0;
    spxcomputedj<T>(work, withcost, work->vstat, spxwidthof<T>(work).dj, pv.duals, &work->dinfcount,
                    tol, &work->dualinf, &work->dinfmax, wc);
    p->liststate = 1;
    p->listcount = 0;
  }
  // After many switches a small remaining infeasibility is accepted by moving the tolerance just
  // above it. With the parameter at 1e-6 and 15 switches the limit is 1e-5; a dinfmax of 4e-6
  // passes and opttol becomes 4.0001e-6.
  if (work->switchcount > 10 && work->shiftstate == 0 && work->env != nullptr) {
    const double f = work->env->par[P_OptimalityTol].d * (work->switchcount > 20 ? 100.0 : 10.0);
    if (work->dinfmax < std::min(1e-4, f)) {
      work->opttol = work->dinfmax + 1e-10;
      work->dinfcount = 0;
      work->dualinf = 0;
      work->dinfmax = 0;
    }
  }
  if (!ph1 && (work->refactors % 5 == 4 || work->request == 4 || work->request == 5 ||
               work->request == 7 || work->dresfails != 0)) {
    const double e = static_cast<double>(spxbasicrcmax<T>(work, wc));
    if (e > 1e-4 * work->dualinf && e > work->opttol) work->dresfails++;
  }
  if (work->dinfcount != 0 || work->nsuperbasic != 0) return 0;

  // Right-hand-side shifts: tiny ones are accepted late in a switching solve.
  bool shifted = work->shiftstate != 0;
  if (work->switchcount >= 11 && work->shiftstate == 1) {
    const T gap = static_cast<T>(work->switchcount > 20 ? 1e-9 : 1e-10);
    int32_t i = 0;
    while (i < m && !(luabs(pv.rowcorr[i]) > gap)) i++;
    workadd(wc, static_cast<double>(i) * wc->rate);
    if (i == m) {
      for (int32_t k = 0; k < m; k++) pv.rowcorr[k] = 0;
      work->shiftstate = 0;
      workadd(wc, static_cast<double>(m) * wc->rate);
      shifted = false;
    }
  }
  // The solution belongs to the shifted right-hand side, so it cannot be accepted yet. The shifts
  // are removed and request 9 has the basic values computed for the true one, which may bring
  // further iterations.
  if (shifted) {
    work->shiftstate = 0;
    work->request = 9;
    if (work->switchcount != 0) {
      work->status = SPX_CYCLING;
      return 1;
    }
    for (int32_t k = 0; k < m; k++) pv.rowcorr[k] = 0;
    workadd(wc, static_cast<double>(m) * wc->rate);
    return 0;
  }

  // A verdict reached with updates in the factor is only provisional. The requested
  // refactorization leads back here, and the result has to hold again on the fresh factor.
  const bool updated = luupdatecount(work) > 0 || (work->pricerule == 0 && p->pivcount != 0);
  if (updated) {
    if (!ph1) {
      work->request = 4;
    } else {
      work->request = 5;
      p->costson = 0;
      p->scanstart = 0;
    }
    return 0;
  }
  // Status 2 is reached only with no dual infeasibility, no superbasics, no shift and no update
  // left; each of these has returned earlier.
  if (!ph1) {
    work->status = 2;
    return 1;
  }
  // The same ladder as in spxprimaliter, which must agree with it: first drop the composite costs,
  // then tighten p1scale, and only then set status 3.
  const double low = tauof(work);
  if (p->costson == 0) {
    if (depth < 2 && low < p->p1scale) {
      p->scanstart = 0;
      work->request = 5;
      p->p1scale = low;
      return 0;
    }
    work->status = 3;
    return 1;
  }
  p->costson = 0;
  p->scanstart = 0;
  work->request = 5;
  if (depth < 2) p->p1scale = low;
  return 0;
}

template <typename T>
void spxprimallog(spxwork *work, workctr *wc) {
  spxprimalrec *p = work->primalrec;
  const spxwidth<T> &vw = spxwidthof<T>(work);
  const double inf = work->infbound;
  work->sdisplast = work->sdispiters;

  T sigma = 0;
  for (int32_t j = 0; j < work->n; j++) {
    const int32_t st = work->vstat[j];
    const T c = static_cast<T>(work->cost[j]);
    if (st == VSTAT_LOWER || st == VSTAT_FIXED) {
      sigma += c * static_cast<T>(work->lb[j]);
    } else if (st == VSTAT_UPPER || st == VSTAT_UPPERFIXED) {
      sigma += c * static_cast<T>(work->ub[j]);
    } else if (st >= 0) {
      // Basic values are stored relative to a finite lower bound: with lb = 2 and a stored 3 the
      // variable stands at 5. Without a finite lower bound the stored value is the variable
      // itself.
      sigma += work->lb[j] > -inf ? c * (vw.xb[st] + static_cast<T>(work->lb[j])) : c * vw.xb[st];
    }
  }
  for (int32_t t = 0; t < work->nsuperbasic; t++) {
    const int32_t j = work->sbcand[t];
    sigma += static_cast<T>(work->cost[j]) * static_cast<T>(work->sbcandval[t]);
  }
  const double s = work->objscale != 0 ? work->objscale : 1.0;
  const double prevobj = work->objval, previnf = work->priminf;
  const double obj = (static_cast<double>(sigma) + work->shiftobj) / s + work->objcon;

  T pinf = 0;
  const T eps = static_cast<T>(work->feastol);
  for (int32_t i = 0; i < work->m; i++) {
    if (work->rowflag[i] == 'F') continue;
    const T x = vw.xb[i];
    const double R = p->brange[i];
    if (x < -eps) {
      pinf -= x;
    } else if (R < inf && x > static_cast<T>(R) + eps) {
      pinf += x - static_cast<T>(R);
    }
  }
  work->objval = obj;
  work->priminf = static_cast<double>(pinf);

  work->loglines++;
  // While there was infeasibility it has to shrink; below the threshold the objective has to fall,
  // and lines with superbasics left are exempt. The negated comparisons make a line with a NaN
  // count as stalled.
  const bool stalled = previnf > kStallInfeas
                           ? !(work->priminf < previnf - work->zerotol)
                           : work->nsuperbasic == 0 && !(obj < prevobj - work->zerotol);
  if (stalled) work->stalllines++;
  if (work->stalllines >= kStallDrop) {
    if (p->pivflag == 1 && p->costson != 0) {
      p->costson = 0;
      p->scanstart = 0;
      p->dualstate = 0;
      p->liststate = 0;
      work->request = 5;
    } else if (work->stalllines >= kStallSwitch && 20 * work->stalllines > work->loglines) {
      work->status = work->switchcount >= 11 && work->quad == 0 && quadparam(work) == -1
                         ? SPX_TOEXTENDED
                         : SPX_CYCLING;
    }
  }
  double dinf = work->dualinf;
  // In phase 1 the reduced costs carry the penalty weight ZELV_PAR_BIGM; the line shows them per
  // unit of penalty, so that the weight does not leak into the figure.
  if (work->phase1 != 0 && p->bigm > 1) dinf /= p->bigm;
  // While superbasics remain the line must not look dual feasible, so a figure within the
  // tolerance is replaced: 3 of them at 1e-6 show as 4e-6.
  if (work->nsuperbasic > 0 && dinf <= work->opttol) dinf = (work->nsuperbasic + 1) * work->opttol;
  spxlogline(work, 0, 0, wc, work->iters + work->iterbase, work->objval * work->objsense,
             work->priminf, dinf);
  spxsavebasis(work, 0);
}

namespace {

// Largest |c_h - a_h^T y| over the basis positions (slacks only with withslacks); *units
// receives the entries touched.
template <typename T>
T basicresidual(spxwork *work, const T *y, bool withslacks, double *units) {
  const int32_t *head = spxfactorof<T>(work)->basishead;
  const int32_t n = work->n;
  T mx = 0;
  double touched = work->m;
  for (int32_t i = 0; i < work->m; i++) {
    const int32_t h = head[i];
    T r;
    if (h >= n) {
      if (!withslacks) continue;
      r = static_cast<T>(work->cost[h]) - y[h - n];
    } else {
      const int64_t b = work->colbeg[h];
      const int32_t len = work->colcnt[h];
      T s0 = 0, s1 = 0;
      int32_t t = 0;
      // Two partial sums run side by side over pairs of entries. With 5 entries the pairs start at
      // 0 and 2, and the last entry goes into the first sum. Another grouping could change the
      // rounding of the result.
      for (; t + 1 < len; t += 2) {
        s0 += static_cast<T>(work->colval[b + t]) * y[work->colind[b + t]];
        s1 += static_cast<T>(work->colval[b + t + 1]) * y[work->colind[b + t + 1]];
      }
      if (t < len) s0 += static_cast<T>(work->colval[b + t]) * y[work->colind[b + t]];
      r = static_cast<T>(work->cost[h]) - (s0 + s1);
      touched += 2.0 * (len + 1);
    }
    mx = std::max(mx, luabs(r));
  }
  *units = touched;
  return mx;
}

}  // namespace

// A measure of the accuracy of the record's duals, which therefore have to be up to date when it
// is called. It uses the costs in the work area and not the phase-1 penalties, and charges its
// work when a counter is given.
template <typename T>
T spxbasicrcmax(spxwork *work, workctr *wc) {
  double units = 0;
  const T r = basicresidual<T>(work, spxprimalvalsof<T>(work->primalrec).duals, false, &units);
  if (wc != nullptr) workadd(wc, units * wc->rate);
  return r;
}

// Unlike spxbasicrcmax this takes the duals from the caller, includes the basic slacks, leaves the
// result in work->tiny as well and charges no work.
template <typename T>
T spxdualresid(spxwork *work, const T *y) {
  double units = 0;
  const T r = basicresidual<T>(work, y, true, &units);
  work->tiny = static_cast<double>(r);
  return r;
}

// The template bodies are in this source file, so other units can link only to the widths
// instantiated here. A new template or a changed signature that others use must be carried into
// this list.
#define SPX_PRIMALLOOP_INST(T)                                        \
  template int spxprimalloop<T>(spxwork *, workctr *);                \
  template int spxprimaliter<T>(spxwork *, workctr *);                \
  template int spxprimalrefactor<T>(spxwork *, workctr *);            \
  template int spxprimalpricemode<T>(ZLVenv *, spxwork *, workctr *); \
  template int spxprimalcheck<T>(spxwork *, workctr *);               \
  template void spxprimallog<T>(spxwork *, workctr *);                \
  template T spxbasicrcmax<T>(spxwork *, workctr *);                  \
  template T spxdualresid<T>(spxwork *, const T *);                  \
  template int32_t spxprimalleavestat<T>(const spxwork *, int32_t, char, T, T, double, T, bool);
SPX_PRIMALLOOP_INST(double)
SPX_PRIMALLOOP_INST(long double)
#undef SPX_PRIMALLOOP_INST

}  // namespace zelvon
