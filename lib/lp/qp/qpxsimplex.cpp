// The QP simplex iteration on the KKT work area: complementary pivoting in two modes. In the
// primal-feasible mode the primal basics (x, s) are kept within their bounds and the dual basics
// (d, y) are priced; in the dual-feasible mode the roles are swapped. A priced variable that
// violates its condition opens a sequence: its complement enters and moves until the violating
// variable (the pair) reaches its target and leaves, or a maintained variable blocks and leaves,
// whose complement then enters next. Violations of the maintained class are absorbed by shifting
// bounds (primal) or costs (dual); the shifts are taken back at the end of a phase, which hands
// the point to the other mode. Nonbasic variables left away from their bound by that hand-over
// sit in the pending list and are driven to their bound before pricing resumes.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/qp/qpx.h"
#include "lp/qp/qpxint.h"
#include "model/callbacks/callback.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Values closer than this to a target count as at it; rates below it as zero.
constexpr double kTiny = 1e-10;
// Refactor request that asks for fresh basic values on the current factor.
constexpr int32_t kRecomputeOnly = 12;
// Phase switches after which the run gives up with numerical trouble.
constexpr int32_t kMaxSwitches = 50;
// History codes: a change's previous status, raised by kClosedCode when the basis reached is
// complementary (no sequence open, nothing pending) and by kCleanCode more when no bound or cost
// shift is outstanding either. The factor repair decodes them (it prefers to cut the history
// just after a clean entry and undoes the later ones).
constexpr int32_t kClosedCode = 20;
constexpr int32_t kCleanCode = 2000;
// Entries of the history kept at least; beyond the cap the older half is dropped.
constexpr int32_t kMinHistory = 1024;
// Sequences of a run that may be dropped because fresh values satisfied their pair.
constexpr int32_t kMaxDrops = 5;
// Relative residual of the final basic values above which they are refined once (the residual at
// which the recomputation starts to raise the Markowitz tolerance).
constexpr double kRefineResidual = 1e-10;

// What the reduced cost of a primal variable must satisfy, by the primal's status.
enum class cond { none, atlower, atupper, zero };

template <typename T>
struct qpxrun {
  ZLVmodel *model;
  spxwork *w;
  spxqprec *q;
  workctr *wc;
  lufactor<T> *f = nullptr;
  T *xb = nullptr;
  int32_t n, m, N;
  double tol, inf;
  bool dualmode = false;

  // The open sequence: the variable that must reach its target (-1 none), the target, and the
  // variable that left last, whose complement enters next.
  int32_t pair = -1;
  double target = 0;
  bool pairlow = false;  // a primal pair is driven to its lower bound
  int32_t lastleft = -1;
  int32_t seqpivots = 0;
  int32_t switches = 0;
  bool fresh = false;  // basic values recomputed from scratch since the last pivot
  // Of the last recomputation: the relative residual and the accuracy estimate of the point,
  // and the residual vector it is computed in.
  double relres = 1e-12, accest = 0;
  std::vector<double> resid;

  // The entering variable of the current pivot.
  int32_t enter = -1;
  double enterfrom = 0;  // its value before the step
  double sigma = 1;      // +1 up, -1 down
  bool driven = false;   // taken from the pending list
  bool nodir = false;    // free to move either way: the other side is tried when one fails
  bool pairdriven = false;  // the open pair is a pending variable that pivoted in on its way
  double drivebound = 0;  // the bound a driven variable moves to

  // Stall watch: perturbations made and their size, the best objective since the last reset,
  // the degenerate and total iteration counts at the last check and the refactorization count
  // it ran at; the cycle watch on the entering variables.
  int32_t perturbs = 0;
  double psize = 0;
  bool havebest = false;
  double best = 0;
  int32_t lastdegen = 0, lastcheck = -1;
  double lastiters = 0;
  int32_t watchvar = -2, cycles = 0;
  double watchiter = 0, period = 0;

  qpxrun(ZLVmodel *mod, workctr *work) : model(mod), w(mod->lpwork), q(w->qprec), wc(work) {
    n = q->n;
    m = q->m;
    N = w->n;
    tol = w->feastol;
    inf = w->infbound;
  }

  int32_t comp(int32_t v) const { return v < N ? v + N : v - N; }
  // Column index k of a pair (x_j or y_i) and its members.
  int32_t pairof(int32_t v) const { return v < N ? v : v - N; }
  int32_t primalof(int32_t k) const { return k < n ? k : N + k; }
  int32_t dualof(int32_t k) const { return k < n ? N + k : k; }
  bool isprimal(int32_t v) const { return v < n || v >= N + n; }
  // A reduced cost is d_j for x_j and -y_i for s_i.
  double rcsign(int32_t k) const { return k < n ? 1.0 : -1.0; }
  bool maintained(int32_t v) const { return isprimal(v) != dualmode; }

  bool ispending(int32_t v) const { return q->mark[v] >= 0; }
  double nbvalue(int32_t v) const {
    if (q->mark[v] >= 0) return q->pendval[q->mark[v]];
    const int32_t s = w->vstat[v];
    if (s == VSTAT_LOWER || s == VSTAT_FIXED) return w->lb[v];
    if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) return w->ub[v];
    return 0.0;
  }
  double value(int32_t v) const {
    const int32_t s = w->vstat[v];
    return s >= 0 ? static_cast<double>(xb[s]) : nbvalue(v);
  }
  // Records a status change of v (partner: the variable it replaced in the basis, -1 for a move
  // between bounds) for the factor repair, which rolls a singular basis back to an earlier one.
  // false when the history cannot grow.
  bool record(int32_t v, int32_t partner, int32_t oldstatus) {
    if (q->nhist >= q->histcap && !growhistory()) return false;
    int32_t code = oldstatus;
    if (pair < 0 && q->npend == 0) {
      code += kClosedCode;
      if (q->boundshifts == 0 && q->costshifts == 0) code += kCleanCode;
    }
    const int32_t h = q->nhist++;
    q->histvar[h] = v;
    q->histpartner[h] = partner;
    q->histcode[h] = code;
    return true;
  }
  bool growhistory() {
    const int32_t cap = std::max(kMinHistory, 4 * N);
    if (q->histcap >= cap) {
      // Full: the older half goes (a rollback that far back would undo most of the run).
      const int32_t keep = q->nhist / 2, drop = q->nhist - keep;
      std::copy(q->histvar + drop, q->histvar + q->nhist, q->histvar);
      std::copy(q->histpartner + drop, q->histpartner + q->nhist, q->histpartner);
      std::copy(q->histcode + drop, q->histcode + q->nhist, q->histcode);
      q->nhist = keep;
      return true;
    }
    const int32_t grown = std::min(cap, std::max(64, 2 * q->histcap));
    const size_t bytes = static_cast<size_t>(grown) * sizeof(int32_t);
    for (int32_t **a : {&q->histvar, &q->histpartner, &q->histcode}) {
      auto *p = static_cast<int32_t *>(envrealloc(w->env, *a, bytes));
      if (p == nullptr) return false;
      *a = p;
    }
    q->histcap = grown;
    return true;
  }
  // After the factor repair rolled the statuses back: the bounds and costs of the QP itself
  // return (the shifts and the pending values belong to the later basis), and no sequence is
  // open. The basic values follow from a recomputation. The repair keeps the change it cuts the
  // history at but drops it from the history, so a later repair that cuts further back leaves
  // that change in place on a basis it was not made on: the basis can then hold a pair with
  // both members basic and another with both nonbasic, on which pricing would enter a basic
  // variable and an optimum would not satisfy complementarity. Such a basis ends the run in
  // numerical trouble (the driver then starts afresh).
  void rolledback() {
    q->boundshifts = std::max(q->boundshifts, 1.0);
    q->costshifts = std::max(q->costshifts, 1.0);
    restoreshifts();
    q->boundshifts = q->costshifts = 0;
    pair = -1;
    lastleft = -1;
    fresh = false;
    for (int32_t k = 0; k < N; ++k) {
      if ((w->vstat[k] >= 0) == (w->vstat[comp(k)] >= 0)) {
        w->status = ZLV_NUMERIC;
        return;
      }
    }
  }

  void addpending(int32_t v, double val) {
    q->mark[v] = q->npend;
    q->pendind[q->npend] = v;
    q->pendval[q->npend++] = val;
  }
  void droppending(int32_t v) {
    const int32_t at = q->mark[v];
    if (at < 0) return;
    const int32_t last = --q->npend;
    if (at != last) {
      q->pendind[at] = q->pendind[last];
      q->pendval[at] = q->pendval[last];
      q->mark[q->pendind[at]] = at;
    }
    q->mark[v] = -1;
  }

  // The condition on the reduced cost of pair k: by the status of its primal member, or, for
  // the open pair's primal member, by the bound it is driven to.
  cond condof(int32_t k) const {
    const int32_t p = primalof(k);
    if (w->vstat[p] >= 0) {
      if (p != pair) return cond::none;
      // The side of the bound it is driven to, also for a fixed range.
      return pairlow ? cond::atlower : cond::atupper;
    }
    switch (w->vstat[p]) {
      case VSTAT_LOWER:
        return cond::atlower;
      case VSTAT_UPPER:
        return cond::atupper;
      case VSTAT_FREE:
        return cond::zero;
      default:
        return cond::none;
    }
  }

  // Violation (> 0) of the condition of basic variable v with value x; 0 when satisfied.
  double violation(int32_t v, double x) const {
    if (isprimal(v)) {
      if (w->lb[v] > -inf && x < w->lb[v] - tol) return w->lb[v] - x;
      if (w->ub[v] < inf && x > w->ub[v] + tol) return x - w->ub[v];
      return 0;
    }
    const int32_t k = pairof(v);
    const double rc = rcsign(k) * x;
    switch (condof(k)) {
      case cond::atlower:
        return rc < -tol ? -rc : 0;
      case cond::atupper:
        return rc > tol ? rc : 0;
      case cond::zero:
        return std::fabs(rc) > tol ? std::fabs(rc) : 0;
      default:
        return 0;
    }
  }

  double jitter() { return 1.0 + 0.001 * rngdbl(&model->randstate); }

  // Shifts the bound or cost of maintained basic variable v (position r) so that it satisfies
  // its condition again.
  void shift(int32_t v, int32_t r) {
    const double x = static_cast<double>(xb[r]);
    if (isprimal(v)) {
      if (w->lb[v] > -inf && x < w->lb[v] - tol) {
        w->lb[v] -= (w->lb[v] - x + tol) * jitter();
      } else if (w->ub[v] < inf && x > w->ub[v] + tol) {
        w->ub[v] += (x - w->ub[v] + tol) * jitter();
      } else {
        return;
      }
      q->boundshifts += 1;
      return;
    }
    const int32_t k = pairof(v);
    const double rs = rcsign(k), rc = rs * x;
    double delta;  // change of the reduced cost
    switch (condof(k)) {
      case cond::atlower:
        if (rc >= -tol) return;
        delta = (-rc + tol) * jitter();
        break;
      case cond::atupper:
        if (rc <= tol) return;
        delta = -(rc + tol) * jitter();
        break;
      case cond::zero:
        if (std::fabs(rc) <= tol) return;
        delta = -rc;
        break;
      default:
        return;
    }
    const double dv = rs * delta;  // change of the variable itself
    if (k < n) {
      // d_j is the slack of stationarity row j: its cost moves it alone.
      w->rhs[k] += dv;
      q->shiftcorr -= nbvalue(primalof(k)) * dv;
    } else {
      // y_i: the stationarity rows move by its column, which moves y_i alone.
      const int64_t b = w->colbeg[k], e = b + w->colcnt[k];
      for (int64_t t = b; t < e; ++t) {
        if (w->colind[t] < n) w->rhs[w->colind[t]] += w->colval[t] * dv;
      }
    }
    xb[r] += static_cast<T>(dv);
    q->costshifts += 1;
  }

  // Basic values from scratch: B xb = rhs - sum of the nonbasic columns times their values.
  void recompute() {
    spxwidth<T> &vw = spxwidthof<T>(w);
    luvec<T> &in = vw.col2in, &out = vw.col2out;
    for (int32_t r = 0; r < N; ++r) in.val[r] = static_cast<T>(w->rhs[r]);
    for (int32_t v = 0; v < 2 * N; ++v) {
      if (w->vstat[v] >= 0) continue;
      const double val = nbvalue(v);
      if (val == 0) continue;
      if (v >= N) {
        in.val[v - N] -= static_cast<T>(val);
        continue;
      }
      const int64_t b = w->colbeg[v], e = b + w->colcnt[v];
      for (int64_t t = b; t < e; ++t) {
        in.val[w->colind[t]] -= static_cast<T>(w->colval[t] * val);
      }
    }
    in.count = -1;
    resid.assign(N, 0.0);
    for (int32_t r = 0; r < N; ++r) resid[r] = static_cast<double>(in.val[r]);
    for (int32_t r = 0; r <= N; ++r) out.val[r] = 0;
    out.count = 0;
    luftran(f, &in, &out, 0, wc);
    if (out.count < 0) {
      for (int32_t r = 0; r < N; ++r) xb[r] = out.val[r];
    } else {
      for (int32_t r = 0; r < N; ++r) xb[r] = 0;
      for (int32_t t = 0; t < out.count; ++t) xb[out.idx[t]] = out.val[t];
    }
    for (int32_t r = 0; r <= N; ++r) in.val[r] = out.val[r] = 0;
    in.count = out.count = 0;
    workadd(wc, 6.0 * static_cast<double>(w->nnz + N) * wc->rate);
    fresh = true;
    rhs0 = resid;
    residualstats();
    if (q->pricemode == 2) std::fill(q->weights, q->weights + N, 1.0);
  }

  // One step of iterative refinement of fresh basic values whose residual (in resid) is loose:
  // the correction solves the basis against the residual. The factor of a badly scaled KKT basis
  // can leave a residual far above what its values' size explains, and the dual values of such a
  // point then miss stationarity by as much. The refined values stand when their residual is
  // smaller.
  void refine() {
    spxwidth<T> &vw = spxwidthof<T>(w);
    luvec<T> &in = vw.col2in, &out = vw.col2out;
    const double before = relres;
    keep.assign(xb, xb + N);
    for (int32_t r = 0; r < N; ++r) in.val[r] = static_cast<T>(resid[r]);
    in.count = -1;
    for (int32_t r = 0; r <= N; ++r) out.val[r] = 0;
    out.count = 0;
    luftran(f, &in, &out, 0, wc);
    if (out.count < 0) {
      for (int32_t r = 0; r < N; ++r) xb[r] += out.val[r];
    } else {
      for (int32_t t = 0; t < out.count; ++t) xb[out.idx[t]] += out.val[t];
    }
    for (int32_t r = 0; r <= N; ++r) in.val[r] = out.val[r] = 0;
    in.count = out.count = 0;
    workadd(wc, 4.0 * static_cast<double>(w->nnz + N) * wc->rate);
    double S = 0, X = 0;
    resid = rhs0;
    measure(&S, &X);
    if (relres >= before) {
      std::copy(keep.begin(), keep.end(), xb);
      resid = rhs0;
      measure(&S, &X);
    }
  }
  std::vector<double> rhs0;  // the right-hand side of the last recomputation
  std::vector<T> keep;       // basic values before a refinement

  // The residual of the basic values against the right-hand side they were solved from, which
  // resid holds on entry and the residual vector on return: the relative residual (also stored
  // with the accuracy estimate of the point), the largest right-hand side entry (at least 1e-9)
  // and the largest basic value.
  double measure(double *rhsmax, double *valmax) {
    double S = 1e-9, X = 0;
    for (int32_t r = 0; r < N; ++r) S = std::max(S, std::fabs(resid[r]));
    const int32_t *head = f->basishead;
    for (int32_t r = 0; r < N; ++r) {
      const double v = static_cast<double>(xb[r]);
      X = std::max(X, std::fabs(v));
      if (v == 0) continue;
      const int32_t k = head[r];
      if (k >= N) {
        resid[k - N] -= v;
        continue;
      }
      const int64_t b = w->colbeg[k], e = b + w->colcnt[k];
      for (int64_t t = b; t < e; ++t) resid[w->colind[t]] -= w->colval[t] * v;
    }
    double R = 0;
    for (int32_t r = 0; r < N; ++r) R = std::max(R, std::fabs(resid[r]));
    R /= S;
    relres = std::max(1e-12, R);
    accest = std::min(0.1 * tol, relres * X);
    *rhsmax = S;
    *valmax = X;
    return R;
  }

  // The residual of fresh basic values against the right-hand side they were solved from (held
  // in resid): the relative residual and the accuracy estimate of the point, a trouble score for
  // a hopeless basis, and a Markowitz tolerance raised for the next factorization when the
  // values are large against the right-hand side or the residual is.
  void residualstats() {
    double S = 0, X = 0;
    const double R = measure(&S, &X);
    if (X > 1e20 * S || R > 1.0) w->numtrouble += 50;
    const double M = w->markowitztol;
    double raised = M;
    if (X > 1e10 * S || R > 1e-8) {
      raised = std::max(M, 0.5);
    } else if (X > 1e9 * S || R > 4e-9) {
      raised = std::max(M, 0.25);
    } else if (X > 1e8 * S || R > 1e-9) {
      raised = std::max(M, 0.125);
    } else if (X > 1e7 * S || R > 4e-10) {
      raised = std::max(M, 0.0625);
    } else if (X > 1e6 * S || R > 1e-10) {
      raised = std::max(M, 0.03125);
    }
    if (raised > M) {
      w->markowitztol = raised;
      logmsg(model->env, "Warning: Markowitz tolerance tightened to %g\n", raised);
    }
  }

  // Pricing weights after a pivot at position r of the entering column col: the weight of a
  // position grows with its rate relative to the pivot, the leaving position's becomes its old
  // weight over the pivot (at least 0.01).
  void updateweights(const luvec<T> &col, int32_t r) {
    double *wt = q->weights;
    const double piv = std::fabs(rate(col, r));
    if (piv <= 0) return;
    const double g = std::max(0.01, wt[r] / piv);
    if (col.count < 0) {
      for (int32_t i = 0; i < N; ++i) {
        if (col.val[i] != 0) wt[i] = std::max(wt[i], std::fabs(static_cast<double>(col.val[i])) * g);
      }
    } else {
      for (int32_t t = 0; t < col.count; ++t) {
        const int32_t i = col.idx[t];
        wt[i] = std::max(wt[i], std::fabs(static_cast<double>(col.val[t])) * g);
      }
    }
    wt[r] = g;
  }

  // Classification of basis positions (the state byte of each position): maintained (4),
  // priced and violated off the candidate list (0) or on it (1), priced and satisfied or without
  // a condition (2), satisfied but still on the list (3). Bit 1 always means "on the list"; the
  // list holds each position at most once and is cleaned when pricing reads it.
  static constexpr uint8_t kListed = 1;
  static constexpr uint8_t kOk = 2;
  static constexpr uint8_t kKept = 4;
  // Nonzeros of the last pivot column, -1 before the first pivot of the run.
  int32_t lastcolcount = -1;

  // State of position r from its basic variable's value: a violated maintained variable is
  // shifted, a violated priced one gets its ratio (violation over weight). Returns that ratio
  // (0 when the position cannot be picked).
  double rate0(int32_t r, uint8_t *st) {
    const int32_t v = f->basishead[r];
    const uint8_t listed = q->state[r] & kListed;
    q->candratio[r] = 0;
    if (pair >= 0 && (v == pair || v == comp(pair))) {
      // The open sequence's own variables are not priced while it runs.
      if (v != pair && maintained(v)) shift(v, r);
      *st = static_cast<uint8_t>(kOk | listed);
      return 0;
    }
    if (maintained(v)) {
      shift(v, r);
      *st = static_cast<uint8_t>(kKept | listed);
      return 0;
    }
    const double viol = violation(v, static_cast<double>(xb[r]));
    if (viol <= 0) {
      *st = static_cast<uint8_t>(kOk | listed);
      return 0;
    }
    // The violation relative to the position's pricing weight (1 unless weights are kept).
    const double ratio = viol / q->weights[r];
    q->candratio[r] = ratio;
    *st = listed;
    return ratio;
  }

  // Reclassifies position r after its value or condition changed within an update: a violated
  // position already listed stays listed; another joins the list when its ratio reaches the
  // threshold (the position that just received the entering variable likewise).
  void classifyat(int32_t r) {
    if (r < 0) return;
    uint8_t st;
    const double ratio = rate0(r, &st);
    if (ratio > 0 && !(st & kListed) && ratio >= q->candthreshold) {
      st = kListed;
      q->cand[q->ncand++] = r;
    }
    q->state[r] = st;
  }
  // The positions an update touched: the nonzeros of the pivot column and the positions of the
  // given variables' complements (their conditions follow their partners' statuses).
  void classifycol(const luvec<T> &col) {
    if (col.count < 0) {
      for (int32_t i = 0; i < N; ++i) {
        if (col.val[i] != 0) classifyat(i);
      }
    } else {
      for (int32_t t = 0; t < col.count; ++t) classifyat(col.idx[t]);
    }
  }
  void classifyvar(int32_t v) {
    if (v >= 0 && w->vstat[v] >= 0) classifyat(w->vstat[v]);
  }

  // Full classification on fresh basic values: every violated maintained basic is shifted and
  // the candidate list is formed anew from the violated priced positions whose ratio is at least
  // a fraction f of the largest (1e-5 when the last pivot column was denser than the violations
  // found last time, else 0.001); the threshold keeps its value when that lies between f times
  // the largest and the largest. Returns the number of violated priced positions.
  int32_t classifyall() {
    double largest = 0;
    int32_t found = 0;
    for (int32_t r = 0; r < N; ++r) {
      uint8_t st;
      const double ratio = rate0(r, &st);
      q->state[r] = static_cast<uint8_t>(st & ~kListed);
      if (ratio > 0) {
        found++;
        largest = std::max(largest, ratio);
      }
    }
    const double frac = lastcolcount > q->nviolations ? 1e-5 : 0.001;
    q->nviolations = found;
    q->ncand = 0;
    const double cut = frac * largest;
    const double thr = q->candthreshold;
    if (!(thr != 0 && thr < largest && thr >= cut)) q->candthreshold = cut;
    if (found == 0) return 0;
    for (int32_t r = 0; r < N; ++r) {
      if (q->state[r] == 0 && q->candratio[r] >= cut) {
        q->state[r] = kListed;
        q->cand[q->ncand++] = r;
      }
    }
    return found;
  }

  // The priced position to open the next sequence at (-1 none): the largest ratio on the list
  // above half the threshold, after the list has dropped the positions that no longer qualify;
  // when none, the threshold falls tenfold and the positions off the list are scanned, those
  // reaching it joining the list; when still none, the largest ratio alone becomes the
  // threshold. Ties go to the first basis position.
  int32_t price() {
    int32_t best = -1;
    double bestratio = 0;
    double thr = q->candthreshold;
    if (q->ncand > 0) {
      int32_t keep = 0;
      for (int32_t t = 0; t < q->ncand; ++t) {
        const int32_t r = q->cand[t];
        const uint8_t st = q->state[r];
        if (st >= kKept) {
          q->state[r] = static_cast<uint8_t>(st & ~3);
          continue;
        }
        if (st == kOk || st == (kOk | kListed)) {
          q->state[r] = kOk;
          continue;
        }
        if (q->candratio[r] < thr) {
          q->state[r] = 0;
          continue;
        }
        q->cand[keep++] = r;
        const double ratio = q->candratio[r];
        if (ratio > 0.5 * thr && (ratio > bestratio || (ratio == bestratio && r < best))) {
          bestratio = ratio;
          best = r;
        }
      }
      q->ncand = keep;
      workadd(wc, static_cast<double>(q->ncand) * wc->rate);
    }
    if (best < 0) {
      thr /= 10;
      int32_t alone = -1;
      double aloneratio = 0;
      for (int32_t r = 0; r < N; ++r) {
        if (q->state[r] != 0) continue;
        const double ratio = q->candratio[r];
        if (ratio >= thr) {
          q->state[r] = kListed;
          q->cand[q->ncand++] = r;
          if (ratio > bestratio) {
            bestratio = ratio;
            best = r;
          }
        } else if (ratio > aloneratio) {
          aloneratio = ratio;
          alone = r;
        }
      }
      workadd(wc, static_cast<double>(N) * wc->rate);
      if (best < 0) {
        if (alone >= 0) {
          best = alone;
          thr = aloneratio;
        } else {
          thr = 1e-13;
        }
      }
    }
    q->candthreshold = thr;
    return best;
  }

  double rate(const luvec<T> &col, int32_t r) const {
    if (r < 0) return 0;
    if (col.count < 0) return static_cast<double>(col.val[r]);
    for (int32_t t = 0; t < col.count; ++t) {
      if (col.idx[t] == r) return static_cast<double>(col.val[t]);
    }
    return 0;
  }

  // Distance that maintained basic variable v may travel when its value falls at rate a (> 0
  // falls, < 0 rises); -1 when nothing limits it.
  double room(int32_t v, double x, double a) const {
    if (isprimal(v)) {
      if (a > 0) return w->lb[v] > -inf ? std::max(0.0, x - w->lb[v]) : -1;
      return w->ub[v] < inf ? std::max(0.0, w->ub[v] - x) : -1;
    }
    const int32_t k = pairof(v);
    const double rc = rcsign(k) * x, ra = rcsign(k) * a;
    switch (condof(k)) {
      case cond::atlower:
        return ra > 0 ? std::max(0.0, rc) : -1;
      case cond::atupper:
        return ra < 0 ? std::max(0.0, -rc) : -1;
      case cond::zero:
        return ra > 0 ? std::max(0.0, rc) : std::max(0.0, -rc);
      default:
        return -1;
    }
  }

  // Preferred direction of entering variable v: into its range for a primal at a bound, the side
  // its reduced cost must keep for a dual; 0 without one.
  double prefer(int32_t v) const {
    if (isprimal(v)) {
      const int32_t s = w->vstat[v];
      if (s == VSTAT_LOWER) return 1;
      if (s == VSTAT_UPPER) return -1;
      return 0;
    }
    const int32_t k = pairof(v);
    switch (condof(k)) {
      case cond::atlower:
        return rcsign(k);
      case cond::atupper:
        return -rcsign(k);
      default:
        return 0;
    }
  }

  // Nonbasic status of variable v leaving at value x (at lower when low is set).
  int32_t leavestatus(int32_t v, bool low) const {
    if (!isprimal(v)) {
      // d_j is free; y_i sits at its upper bound 0 unless its row is an equality.
      return v >= N || w->ub[v] >= inf ? VSTAT_FREE : VSTAT_UPPER;
    }
    if (w->ub[v] - w->lb[v] <= w->fixtol) return VSTAT_FIXED;
    if (low) return w->lb[v] > -inf ? VSTAT_LOWER : VSTAT_FREE;
    return w->ub[v] < inf ? VSTAT_UPPER : VSTAT_FREE;
  }

  // The variables that the factor repair took out of the basis: while one stays nonbasic, the
  // position of its basic complement is not priced (the pair is broken there); the others leave
  // the list.
  void excluderepaired() {
    int32_t keep = 0;
    for (int32_t t = 0; t < w->ntmpfix; ++t) {
      const int32_t v = w->tmpfixlist[t];
      if (v < 0 || v >= 2 * N || w->vstat[v] >= 0) continue;
      w->tmpfixlist[keep++] = v;
      const int32_t at = w->vstat[comp(v)];
      if (at >= 0) {
        q->state[at] = static_cast<uint8_t>(kOk | (q->state[at] & kListed));
        q->candratio[at] = 0;
      }
    }
    w->ntmpfix = keep;
  }

  // Whether every entry of column j lies in a model row whose slack is basic: moving x_j then
  // changes those slacks alone, which the next recomputation derives, so x_j returns to its own
  // bound at once instead of being driven there.
  bool onlybasicslackrows(int32_t j) const {
    const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
    for (int64_t t = b; t < e; ++t) {
      const int32_t row = w->colind[t];
      if (row < n || w->vstat[N + row] < 0) return false;
    }
    return true;
  }

  // Takes the shifts of the phase back and hands the point to the other mode, unless the run is
  // asked to stop at its next refactorization (status -1000: it ends with this phase).
  void removeshifts() {
    if (spxrefactorquit(w)) {
      w->status = SPX_STOPREFACTOR;
      return;
    }
    const mdldata *d = qpxbasedata(model);
    for (int32_t t = 0; t < q->npend; ++t) q->mark[q->pendind[t]] = -1;
    q->npend = 0;
    if (q->boundshifts > 0) {
      for (int32_t j = 0; j < n; ++j) {
        const int32_t s = w->vstat[j];
        const double lo = d->lb[j], up = d->ub[j];
        if (s < 0) {
          const double at = nbvalue(j);
          w->lb[j] = lo;
          w->ub[j] = up;
          const double now = nbvalue(j);
          if (up - lo <= w->fixtol) w->vstat[j] = VSTAT_FIXED;
          if (std::fabs(at - now) > kTiny && !onlybasicslackrows(j)) addpending(j, at);
        } else {
          w->lb[j] = lo;
          w->ub[j] = up;
        }
      }
      for (int32_t i = 0; i < m; ++i) {
        const int32_t v = N + n + i;
        const double at = w->vstat[v] < 0 ? nbvalue(v) : 0;
        w->lb[v] = 0;
        if (w->ub[v] < inf) w->ub[v] = 0;
        if (w->vstat[v] < 0 && std::fabs(at) > kTiny) addpending(v, at);
      }
    }
    if (q->costshifts > 0) {
      for (int32_t j = 0; j < n; ++j) {
        const double c = d->obj[j], shifted = w->rhs[j];
        if (std::fabs(shifted - c) <= kTiny) {
          w->rhs[j] = c;
          continue;
        }
        // The point stays where it is: d_j = c_j - shifted cost more than before.
        const int32_t dj = N + j;
        if (w->vstat[dj] < 0) addpending(dj, c - shifted);
        w->rhs[j] = c;
      }
    }
    q->phase = q->phase == 1 ? 2 : 1;
    dualmode = !dualmode;
    if (psize > 1e-7) psize = std::max(1e-7, 0.05 * psize);
    q->boundshifts = q->costshifts = 0;
    q->shiftcorr = 0;
    w->objbound = -1e100;
    if (++switches > kMaxSwitches) w->status = ZLV_NUMERIC;
    // A tolerance that perturbation widened is brought back before the next phase, from the
    // first switch on, so that the phase that declares an optimum runs with at most (switches)
    // times the feasibility tolerance.
    w->feastol = std::min(w->feastol, std::max(1, switches) * origtol);
    tol = w->feastol;
    pair = -1;
    lastleft = -1;
    fresh = false;
    // The basis stays: on a factor made for it with no pivot since, the values are recomputed
    // with that factor (counted as a refactorization); otherwise the basis is refactored.
    if (w->leaverow < 0 && w->entervar < 0 && f->updcount == 0) {
      w->request = kRecomputeOnly;
      w->refactors++;
    } else {
      w->request = 8;
    }
  }
  double origtol = 0;

  // Random widening of the maintained class in steps of 0.002 times the perturbation size: the
  // bounds of basic columns and the lower ends of basic inequality slacks in the primal-feasible
  // mode, the costs behind basic duals in the dual-feasible mode. Counted as shifts of the mode,
  // so the phase ends only after they are taken back.
  void perturb() {
    const double a = 0.002 * psize;
    auto amount = [&] {
      return a * (1 + static_cast<uint32_t>(rngint(&model->randstate)) % 500);
    };
    const int32_t *head = f->basishead;
    for (int32_t r = 0; r < N; ++r) {
      const int32_t v = head[r];
      if (!maintained(v)) continue;
      if (!dualmode) {
        if (v < n) {
          const double ka = amount();
          if (w->lb[v] > -inf) w->lb[v] -= ka;
          if (w->ub[v] < inf) w->ub[v] += ka;
        } else if (v >= N + n && w->ub[v] != 0) {
          w->lb[v] -= amount();
        }
        continue;
      }
      const int32_t k = pairof(v);
      const cond c = condof(k);
      if (c != cond::atlower && c != cond::atupper) continue;
      if (v < N) {
        // y_i lowered: the stationarity rows move by its column.
        const double dv = -amount();
        const int64_t b = w->colbeg[k], e = b + w->colcnt[k];
        for (int64_t t = b; t < e; ++t) {
          if (w->colind[t] < n) w->rhs[w->colind[t]] += w->colval[t] * dv;
        }
        xb[r] += static_cast<T>(dv);
      } else if (k < n) {
        // d_j away from zero on the side its primal's bound allows.
        const double dv = c == cond::atupper ? -amount() : amount();
        w->rhs[k] += dv;
        q->shiftcorr -= nbvalue(primalof(k)) * dv;
        xb[r] += static_cast<T>(dv);
      }
    }
    if (dualmode) {
      q->costshifts += N;
    } else {
      q->boundshifts += N;
    }
    if (psize < 0.01 || psize < 0.001 * w->feastol) {
      psize *= 3;
    } else {
      w->feastol *= 10;
      tol = w->feastol;
    }
    havebest = false;
  }

  // In the dual-feasible mode a complementary point (no open sequence, no pending moves) whose
  // costs and bounds carry no shifts satisfies stationarity with dual signs within tolerance:
  // its objective (the one kept along the steps) is a lower bound on the QP's optimum. A rise
  // raises the objective bound; a bound above the cutoff ends the run with status cutoff,
  // decided on fresh basic values (a verdict on updated values asks for a recomputation first). The iteration works on the
  // minimisation form of the QP and the cutoff of a solve arrives in that form too (a
  // maximisation's cutoff is negated with its objective), so one test serves both senses.
  // True when the run ends.
  bool cutoffreached() {
    if (!dualmode || pair >= 0 || q->npend > 0 || q->boundshifts > 0 || q->costshifts > 0 ||
        w->cutoff >= 1e99) {
      return false;
    }
    if (w->objvalid != 1) return false;
    const double obj = w->objval;
    if (obj <= w->cutoff) {
      w->objbound = std::max(w->objbound, obj);
      return false;
    }
    if (!fresh) {
      w->request = 4;
      return false;
    }
    w->objbound = obj;
    w->objval = obj;
    w->status = ZLV_CUTOFF;
    return true;
  }

  // Once per refactorization, on fresh values outside a sequence: a run whose iterations since
  // the last check were nearly all degenerate, whose objective did not improve, or whose
  // entering variables cycle is perturbed. False when the run must end (too many).
  // A check that fell on a sequence or a pending move, done when the next sequence opens
  // (otherwise a run whose refactorizations always fall inside a sequence is never checked).
  bool stalldue = false;
  bool stalltest() {
    if (q->npend > 0 || pair >= 0) stalldue = true;
    if (w->iters <= N || psize <= 0 || q->npend > 0 || pair >= 0) return true;
    stalldue = false;
    const double obj = qpxobjective(w, n, q->shiftcorr);
    if (!havebest) {
      // The first objective after a reset is the one later ones must improve on.
      best = obj;
      havebest = true;
      lastdegen = w->degenpivots;
      lastiters = w->iters;
      return true;
    }
    const double bar = (std::fabs(obj) + 1) * w->zerotol;
    const bool improved = dualmode ? obj > best + bar : obj < best - bar;
    const int32_t every = perturbs < 3 && switches < 3 ? 5 : 5 * (perturbs + switches);
    if (w->refactors % every != 1 || w->refactors == lastcheck) {
      if (dualmode ? obj > best : obj < best) best = obj;
      return true;
    }
    lastcheck = w->refactors;
    const double its = w->iters - lastiters;
    const int32_t degen = w->degenpivots - lastdegen;
    if ((its > 0 && degen > 0.9 * its) || !improved || cycles > 30) {
      cycles = 0;
      if (perturbs >= std::max(30, m)) return false;
      perturbs++;
      perturb();
    } else {
      best = obj;
    }
    lastdegen = w->degenpivots;
    lastiters = w->iters;
    return true;
  }

  // The cycle watch: the first entering variable is watched; its first return sets the period,
  // every later return at a multiple of it counts one cycle.
  void watch(int32_t e) {
    if (watchvar == -2) {
      watchvar = e;
      watchiter = w->iters;
    } else if (e == watchvar) {
      const double d = w->iters - watchiter;
      if (period == 0) {
        period = d;
      } else if (period > 0 && std::fmod(d, period) == 0) {
        cycles++;
      }
    }
  }

  // The objective of the current point, kept between recomputations. Along a step that keeps
  // every other pair complementary and the KKT rows satisfied, c'x + x'Hx/2 changes only through
  // the open pair: by the integral of d_j dx_j for a column pair and of -y_i ds_i for a row pair,
  // which for members linear in the step is exact in the end values. The objective counts as
  // valid (w->objvalid 1) only without shifts and pending moves; in the dual-feasible mode an
  // open pair whose members push each other further out marks it -1 (no bound).
  struct pairvalues {
    int32_t k = -1;  // the pair's column (x_j or y_i), -1 none
    double primal = 0, dual = 0;
  };
  pairvalues pairnow(int32_t k) const {
    pairvalues v;
    if (k < 0) return v;
    v.k = k;
    v.primal = value(primalof(k));
    v.dual = value(dualof(k));
    return v;
  }
  pairvalues pairnow() const { return pairnow(pair >= 0 ? pairof(pair) : -1); }
  // After a recomputation: the objective from scratch.
  void objectivefresh() {
    w->objval = qpxobjective(w, n, q->shiftcorr);
    objectivemark(false);
  }
  // After a step: the change through the pair that was open during it (before: its members'
  // values before the step).
  void objectivestep(const pairvalues &before) {
    if (before.k >= 0) {
      const pairvalues after = pairnow(before.k);
      const double sign = before.k < n ? 1.0 : -1.0;
      const double change =
          sign * 0.5 * (before.dual + after.dual) * (after.primal - before.primal);
      w->objval += change / (w->objscale != 0 ? w->objscale : 1.0);
    }
    objectivemark(true);
  }
  // The valid mark; an objective that becomes valid is taken from scratch (fromscratch) since
  // the increments made while it was not counted need not add up to it.
  void objectivemark(bool fromscratch) {
    if (q->boundshifts > 0 || q->costshifts > 0 || q->npend > 0) {
      w->objvalid = 0;
    } else if (w->objvalid != 1) {
      if (dualmode && pair >= 0 && qpxpaircheck(w, n, pair) == 0) {
        w->objvalid = -1;
      } else {
        w->objvalid = 1;
        if (fromscratch) w->objval = qpxobjective(w, n, q->shiftcorr);
      }
    }
  }

  // Puts the QP's own bounds and costs back after a run that ended with shifts outstanding.
  void restoreshifts() {
    const mdldata *d = qpxbasedata(model);
    q->shiftcorr = 0;
    if (q->boundshifts > 0) {
      std::copy(d->lb, d->lb + n, w->lb);
      std::copy(d->ub, d->ub + n, w->ub);
      for (int32_t i = 0; i < m; ++i) {
        w->lb[N + n + i] = 0;
        if (w->ub[N + n + i] < inf) w->ub[N + n + i] = 0;
      }
    }
    if (q->costshifts > 0) std::copy(d->obj, d->obj + n, w->rhs);
    for (int32_t t = 0; t < q->npend; ++t) q->mark[q->pendind[t]] = -1;
    q->npend = 0;
  }
};

// The result of a ratio test: a basis position, kBoundMove, kNone, kStop (the column cannot be
// trusted: refactor and price again) or kFail (numerical trouble ends the run).
constexpr int32_t kNone = -1;
constexpr int32_t kBoundMove = -2;
constexpr int32_t kStop = -3;
constexpr int32_t kFail = -4;
// A pair rate this many pivot tolerances large is no rounding of zero.
constexpr double kForceRate = 1000;

// The outcome of a ratio test besides the leaving position: the step, whether the pair leaves
// (at its target) and whether a maintained primal leaves at its lower bound, the magnitude of the
// chosen pivot element (1e100 for a bound move) and the largest rate of a maintained basic above
// the pivot tolerance (at least 1).
struct ratioresult {
  double step = 0;
  bool pairleaves = false;
  bool atlow = false;
  double pivot = 1e100;
  double largest = 1;
  // The pair is forced out (whatever its pivot's size against the column; the step may be
  // negative), at the bound pairbound names when that is set (0 lower, 1 upper).
  bool forced = false;
  int32_t pairbound = -1;
};

// Ratio test of the entering column col with pivot tolerance piv: rates at most piv in
// magnitude cannot block (the pair's own row is considered above a hundredth of it, and below
// that too when smallpair is set, which marks the first test of a pivot).
template <typename T>
int32_t ratiotest(qpxrun<T> &s, const luvec<T> &col, double piv, bool smallpair,
                  ratioresult *out) {
  spxwork *w = s.w;
  const int32_t *head = s.f->basishead;
  const double tol = s.tol, sg = s.sigma;
  *out = ratioresult{};
  double *step = &out->step;
  bool *pairleaves = &out->pairleaves;
  bool *atlow = &out->atlow;
  const int32_t prow = s.pair >= 0 ? w->vstat[s.pair] : -1;
  // Calls fn(position, rate, room) for each maintained basic that the step moves towards a limit.
  // The first walk also finds the largest rate of a maintained basic with a condition.
  bool first = true;
  auto eachcandidate = [&](auto fn) {
    auto visit = [&](int32_t i, double a) {
      if (i == prow || std::fabs(a) <= piv || !s.maintained(head[i])) return;
      const double x = static_cast<double>(s.xb[i]);
      const double d = s.room(head[i], x, a);
      if (first && (d >= 0 || s.room(head[i], x, -a) >= 0)) {
        out->largest = std::max(out->largest, std::fabs(a));
      }
      if (d >= 0) fn(i, a, d);
    };
    if (col.count < 0) {
      for (int32_t i = 0; i < s.N; ++i) {
        if (col.val[i] != 0) visit(i, sg * static_cast<double>(col.val[i]));
      }
    } else {
      for (int32_t t = 0; t < col.count; ++t) {
        visit(col.idx[t], sg * static_cast<double>(col.val[t]));
      }
    }
  };
  // Pass 1: the Harris bound over the maintained basics.
  double bound = 1e100;
  eachcandidate([&](int32_t, double a, double d) {
    bound = std::min(bound, (d + tol) / std::fabs(a));
  });
  first = false;
  // The pair reaching its target.
  double pairstep = 1e100;
  const double pa = prow >= 0 ? std::fabs(s.rate(col, prow)) : 0;
  if (prow >= 0) {
    const double a = sg * s.rate(col, prow), v = static_cast<double>(s.xb[prow]);
    const double lo = w->lb[s.pair], up = w->ub[s.pair];
    const bool inside = s.dualmode && s.isprimal(s.pair) && w->vstat[s.comp(s.pair)] >= 0 &&
                        (lo > -s.inf || up < s.inf) && v >= lo + kTiny && v <= up - kTiny;
    if (std::fabs(a) > std::max(kTiny, 0.01 * piv) && smallpair && !s.pairdriven && inside) {
      // The pair lies strictly within its bounds after the sequence stepped: fresh values show
      // that it already meets its condition while its complement is basic. The sequence is closed by taking the pair out
      // at its nearer bound (the step may be negative), counted as trouble; an updated factor
      // is refactored first, and a solve nested deeper than one sub-model gives up instead.
      if (s.f->updcount > 0) return kStop;
      if (w->numtrouble > 49) return kFail;
      w->numtrouble += 1;
      if (s.model->env != nullptr && s.model->env->submiplevel > 1) return kFail;
      spxshrinkluintsel(w);
      const bool low = up >= s.inf || (lo > -s.inf && 2 * v < lo + up);
      *step = (v - (low ? lo : up)) / a;
      *pairleaves = true;
      out->forced = true;
      out->pairbound = low ? 0 : 1;
      out->pivot = pa;
      return prow;
    }
    // A driven primal that fresh values put strictly within its bounds violates none of them:
    // its row does not block (the sequence closes when its complement leaves).
    const bool drivenwithin = s.pairdriven && s.isprimal(s.pair) && v > lo + kTiny &&
                              v < up - kTiny;
    if (std::fabs(a) > std::max(kTiny, 0.01 * piv) && !drivenwithin) {
      const double r = (v - s.target) / a;
      if (r >= -kTiny / std::fabs(a)) {
        pairstep = std::max(0.0, r);
      } else if (smallpair && std::fabs(a) > kForceRate * piv && std::fabs(v - s.target) > kTiny) {
        // A large rate that carries the pair away from its target: the complement of a pair
        // moves it towards its target on a convex QP, so the column is in error. An entering
        // variable free to move either way tries the other side instead. On an updated factor
        // the column is refactored and priced again; on a fresh one the pair is taken out at its
        // target all the same (a negative step, whose violations the shifts absorb), counted as
        // trouble in the dual-feasible mode. A driven variable that the step carries away from
        // its bound is taken out at that bound the same way.
        if (s.nodir) return kNone;
        if (s.pairdriven) {
          // Not a sign of error: the driven variable is no complement of the entering one.
        } else if (s.dualmode) {
          if (s.f->updcount > 0) return kStop;
          if (w->numtrouble > 49) return kFail;
          w->numtrouble += 1;
          spxshrinkluintsel(w);
        } else {
          spxshrinkluintsel(w);
          if (s.f->updcount > 0) return kStop;
        }
        *step = r;
        *pairleaves = true;
        out->forced = true;
        out->pivot = pa;
        return prow;
      }
    } else if (smallpair && a != 0 && !drivenwithin) {
      // A rate below the pivot tolerance can be small and exact: a column whose rows tie it to
      // columns of large curvature responds to its own reduced cost only slightly, and the
      // long step that takes the pair to its target is then the right one (without it a
      // maintained variable blocks farther on, which carries the pair past its target, or
      // nothing blocks and the run claims an infeasibility). Taken only while the pair still
      // lies on the side it must leave, never for a step of zero on such a pivot, and not in
      // the test repeated with a tolerance raised to the column's scale, which is there to
      // pass over entries that small against the column.
      const double r = (v - s.target) / a;
      if (r > 0 && r < 0.001 * s.inf) pairstep = r;
    }
  }
  // The entering variable reaching the bound it moves to.
  double travel = 1e100;
  if (s.driven) {
    travel = std::fabs(s.drivebound - s.enterfrom);
  } else if (s.isprimal(s.enter)) {
    const double lo = w->lb[s.enter], up = w->ub[s.enter];
    if (sg > 0 && up < s.inf) travel = std::max(0.0, up - s.enterfrom);
    if (sg < 0 && lo > -s.inf) travel = std::max(0.0, s.enterfrom - lo);
  }
  // The pair reaching its target within the tolerance beyond the entering variable's bound
  // closes the sequence: the entering variable then ends at most tol past that bound, which the
  // tolerances allow, where the bound move would leave the pair open just short of its target.
  const bool pairfirst = pairstep <= bound && pairstep - travel <= tol;
  if (travel < 1e99 && travel <= std::min(bound, pairstep) && !pairfirst) {
    *step = travel;
    return kBoundMove;
  }
  if (pairstep < 1e99 && pairstep <= bound) {
    *step = pairstep;
    *pairleaves = true;
    out->pivot = pa;
    return prow;
  }
  // Pass 2: the largest rate among the candidates within the bound.
  int32_t best = kNone;
  double bestrate = 0, beststep = 0;
  eachcandidate([&](int32_t i, double a, double d) {
    const double r = d / std::fabs(a);
    if (r <= bound && std::fabs(a) > bestrate) {
      bestrate = std::fabs(a);
      best = i;
      beststep = r;
      *atlow = a > 0;
    }
  });
  *step = beststep;
  if (best != kNone) out->pivot = bestrate;
  return best;
}

template <typename T>
int refactorloop(spxwork *w, workctr *wc) {
  int rc;
  do {
    rc = lurefactor<T>(w, wc);
  } while (rc == 1);
  return rc;
}

bool usercallback(const ZLVenv *env) {
  return env != nullptr && env->log.usercb != nullptr && env->internalcb.fn == nullptr;
}

template <typename T>
int qpxsimplex(ZLVmodel *model, workctr *wc) {
  spxwork *w = model->lpwork;
  ZLVenv *env = model->env;
  const bool given = w->slackstart == 0;
  int rc = qpxstartup(model, given, wc);
  if (rc != 0) return rc;
  w = model->lpwork;
  if (w->status != SPX_RUNNING) return 0;
  qpxrun<T> s(model, wc);
  s.origtol = w->feastol;
  s.psize = w->perturbvalue;
  s.f = spxfactorof<T>(w);
  s.xb = spxwidthof<T>(w).xb;
  spxqprec *q = s.q;
  q->nhist = 0;  // the history runs from this run's start basis
  s.dualmode = (w->algo != 0) != (q->phase == 1);
  w->objvalid = 0;  // the first recomputation takes the objective from scratch
  const double sense = w->objsense < 0 ? -1.0 : 1.0;
  int32_t retries = 0;  // refactorizations asked for by a pivot that found nothing
  int32_t closedretries = 0;  // re-entries of a sequence's last leaving variable in a row
  int32_t drops = 0;  // sequences dropped because fresh values satisfied their pair
  bool stale = true;    // basic values to be computed from scratch
  int32_t checkat = 50;  // factor updates at which the entering column's accuracy is checked

  while (w->status == SPX_RUNNING) {
    if (w->request == kRecomputeOnly) {
      w->request = 0;
      stale = true;
    } else if (w->request != 0) {
      const int32_t histbefore = q->nhist;
      rc = refactorloop<T>(w, wc);
      if (rc != 0) return rc;
      if (q->nhist < histbefore) s.rolledback();
      s.f = spxfactorof<T>(w);
      if (w->status != SPX_RUNNING) break;
      w->leaverow = -1;
      w->entervar = -1;
      stale = true;
    }
    if (stale) {
      stale = false;
      s.recompute();
      if (!s.stalltest()) {
        w->status = ZLV_NUMERIC;
        break;
      }
      s.classifyall();
      s.objectivefresh();
      if (spxloglinedue(w, 0, wc, w->iterbase + w->iters) != 0) {
        spxlogline(w, 0, 0, wc, w->iterbase + w->iters,
                   sense * qpxobjective(w, s.n, q->shiftcorr), 0, 0);
      }
    }
    const int32_t asked = w->request;
    if (s.cutoffreached()) break;
    if (w->request != asked) continue;
    if (usercallback(env)) {
      rc = cbinvoke(env, nullptr, CB_WHERE_SIMPLEX, nullptr, 0, wc);
      if (rc != 0) return rc;
    }
    int lim = limitcheck(env, wc);
    if (lim == 0) lim = spxchecklimits(w, wc);
    if (lim != 0) {
      w->status = lim;
      break;
    }

    luvec<T> &col = spxwidthof<T>(w).colout;
    // Whether this step opens a sequence (or drives a pending variable).
    const bool opened = s.pair < 0;
    const bool repairs = w->ntmpfix > 0;
    if (opened && q->npend == 0) s.excluderepaired();
    if (opened && q->npend == 0 && s.stalldue) {
      // The stall check that a refactorization inside a sequence put off, on the updated
      // values; a perturbation changes bounds or costs, so the positions are classified again.
      const int32_t before = s.perturbs;
      if (!s.stalltest()) {
        w->status = ZLV_NUMERIC;
        break;
      }
      if (s.perturbs != before) {
        s.classifyall();
        s.objectivemark(false);
      }
    }
    const int32_t worst = opened && q->npend == 0 ? s.price() : -1;

    // The entering variable.
    s.driven = false;
    if (s.pair < 0) {
      s.seqpivots = 0;
      if (q->npend > 0) {
        s.enter = q->pendind[q->npend - 1];
        s.driven = true;
      } else if (worst >= 0) {
        const int32_t p = s.f->basishead[worst];
        const double x = static_cast<double>(s.xb[worst]);
        if (s.f->updcount > 0 && 0.1 * s.accest > s.violation(p, x)) {
          // The violation is within the error that the updates may have put into the basic
          // values: it is priced again on values from a fresh factor.
          w->request = 2;
          continue;
        }
        s.pair = p;
        s.pairdriven = false;
        if (s.isprimal(p)) {
          s.pairlow = x < w->lb[p];
          s.target = s.pairlow ? w->lb[p] : w->ub[p];
        } else {
          s.target = 0;
        }
        s.enter = s.comp(p);
      } else {
        if (repairs) {
          // The positions that the factor repair excluded may hold the remaining violations.
          w->ntmpfix = 0;
          w->request = 4;
          continue;
        }
        if (!s.fresh) {
          w->request = 4;  // confirm on fresh values
          continue;
        }
        if (q->boundshifts > 0 || q->costshifts > 0) {
          s.removeshifts();
          continue;
        }
        w->status = ZLV_OPTIMAL;
        q->phase = 2;
        break;
      }
    } else {
      // The complement of the variable that left last; on the sequence's first step (also
      // when it is tried again after a refactorization) that of the pair.
      s.enter = s.comp(s.lastleft >= 0 ? s.lastleft : s.pair);
    }
    const int32_t e = s.enter;
    s.enterfrom = s.nbvalue(e);
    s.watch(e);

    w->entervar = e;
    spxftranentering<T>(w, 0, wc);

    // Direction: a driven variable towards its bound; a maintained or bounded one the side its
    // condition allows; otherwise the side that moves the pair towards its target. A free
    // entering variable without a preferred side is tried both ways.
    bool guessed = false;
    if (s.driven) {
      s.drivebound =
          s.isprimal(e) ? (w->vstat[e] == VSTAT_UPPER ? w->ub[e] : w->lb[e]) : 0.0;
      s.sigma = s.drivebound >= s.enterfrom ? 1 : -1;
    } else {
      double dir = s.prefer(e);
      if (dir == 0 || (!s.maintained(e) && !s.isprimal(e))) {
        const int32_t prow = s.pair >= 0 ? w->vstat[s.pair] : -1;
        const double a = s.rate(col, prow);
        if (prow >= 0 && std::fabs(a) > kTiny) {
          const double gap = static_cast<double>(s.xb[prow]) - s.target;
          dir = (gap >= 0) == (a >= 0) ? 1 : -1;
        } else if (dir == 0) {
          // Free, and the pair does not move: the side that lowers the objective.
          const int32_t k = s.pairof(e);
          dir = s.pair >= 0 && s.rcsign(k) * s.value(s.dualof(k)) > 0 ? -1 : 1;
        }
      }
      guessed = s.prefer(e) == 0;
      s.sigma = dir;
    }
    w->enterdir = s.sigma > 0 ? 0 : 1;

    ratioresult res;
    int32_t r = kNone;
    for (int tries = guessed ? 2 : 1; tries > 0; --tries) {
      s.nodir = guessed && tries == 2;
      if (tries == 1 && guessed) {
        // Nothing blocks a free entering variable on the side chosen first: the other side is
        // tried.
        s.sigma = -s.sigma;
        w->enterdir = 1 - w->enterdir;
      }
      r = ratiotest(s, col, w->pivottol, true, &res);
      if (r != kNone) break;
    }
    s.nodir = false;
    {
      // A tiny pivot against the largest rate of the column is taken again with a tolerance
      // raised to that rate's scale; when nothing passes the raised tolerance the first choice
      // stands. The pair's own row counts a hundredfold. The repeated test no longer sees a
      // small pair entry: when the pair left first and the repeated test finds a bound move of
      // the entering variable beyond the pair's step, the pair's step stands (a bound move
      // needs no pivot, and it would carry the pair past its target, from where the sequence
      // can cycle). A tolerance that the column's scale does not raise repeats nothing.
      const double raised = std::max(w->pivottol, 1e-12 * res.largest);
      const double chosen = res.pairleaves ? 100 * res.pivot : res.pivot;
      if (r >= 0 && !res.forced && res.largest > 1.0 && chosen < raised &&
          raised > w->pivottol) {
        ratioresult again;
        const int32_t r2 = ratiotest(s, col, raised, false, &again);
        const bool pastpair = res.pairleaves && r2 == kBoundMove && again.step > res.step;
        if (r2 != kNone && !pastpair) {
          r = r2;
          res = again;
        }
      }
    }
    const double step = res.step;
    const bool pairleaves = res.pairleaves, atlow = res.atlow;

    if (r == kFail) {
      w->entervar = -1;
      w->status = ZLV_NUMERIC;
      break;
    }
    if (r == kStop) {
      // The column is refactored and priced again; a sequence that has not stepped yet closes.
      // A plain refactorization: one that also tightens the Markowitz tolerance (the request
      // of numerical trouble) makes badly scaled QPs end in trouble from both starts.
      w->entervar = -1;
      w->request = 2;
      if (s.pair >= 0 && w->vstat[s.comp(s.pair)] < 0) {
        s.pair = -1;
        s.lastleft = -1;
      }
      continue;
    }
    if (r >= 0 && opened && s.f->updcount > 0 && std::fabs(s.rate(col, r)) < 1e-6) {
      // A tiny pivot on the first step of a sequence through an updated factor: the sequence is
      // given up for now and priced again on a fresh factor.
      if (s.pair >= 0 && w->vstat[s.pair] >= 0) q->state[w->vstat[s.pair]] = s.kOk;
      s.pair = -1;
      s.lastleft = -1;
      w->entervar = -1;
      w->request = 2;
      continue;
    }

    if (r == kNone) {
      if (s.f->updcount > 0 && retries < 3) {
        retries++;
        w->entervar = -1;
        w->request = 5;
        continue;
      }
      w->entervar = -1;
      if (s.fresh && s.pair >= 0 && s.lastleft < 0 && w->vstat[s.pair] >= 0 &&
          drops < kMaxDrops) {
        const int32_t at = w->vstat[s.pair];
        if (s.violation(s.pair, static_cast<double>(s.xb[at])) <= 0) {
          // A sequence that has not stepped yet whose pair meets its condition on the values
          // of a fresh factor (the updated ones that opened it were off): nothing is left to
          // move it for, and the column that cannot move it proves nothing. It is dropped
          // and pricing goes on, a few times in a run: updates that keep going that far off
          // can lead back to the same sequence, and then the verdict below stands (the driver
          // checks it).
          drops++;
          q->state[at] = s.kOk;
          s.pair = -1;
          continue;
        }
      }
      if (s.dualmode && !opened && s.lastleft >= 0 && q->npend == 0 && s.pair >= 0 &&
          s.isprimal(s.pair) && w->vstat[s.pair] >= 0) {
        // The sequence's step moves nothing that blocks, and its pair no longer moves while
        // it already lies within its bounds: the variable that left last enters again instead
        // (its complement is the one that just failed), at most ten times in a row.
        const int32_t prow = w->vstat[s.pair];
        const double pv = static_cast<double>(s.xb[prow]);
        const bool within = (w->lb[s.pair] <= -s.inf || pv >= w->lb[s.pair] - s.tol) &&
                            (w->ub[s.pair] >= s.inf || pv <= w->ub[s.pair] + s.tol);
        if (std::fabs(s.rate(col, prow)) < kTiny && within) {
          if (++closedretries >= 10) {
            w->status = ZLV_NUMERIC;
            break;
          }
          s.lastleft = e;
          continue;
        }
      }
      if (!s.dualmode) {
        if (q->boundshifts > 0) {
          // The shifted problem is unbounded; the true one may be infeasible.
          s.removeshifts();
          continue;
        }
        w->status = ZLV_UNBOUNDED;
      } else {
        w->status = ZLV_INFEASIBLE;
        q->infclaim = 1;
      }
      break;
    }
    retries = 0;
    // A bound move of the variable that re-entered does not end the run of re-entries: a pair
    // that such moves push back and forth between the same two values would never count up.
    if (r != kBoundMove || s.pair < 0) closedretries = 0;

    // The basic values move by the step.
    const auto pairbefore = s.pairnow();
    const T theta = static_cast<T>(step);
    const T sg = static_cast<T>(s.sigma);
    if (col.count < 0) {
      for (int32_t i = 0; i < s.N; ++i) s.xb[i] -= sg * col.val[i] * theta;
    } else {
      for (int32_t t = 0; t < col.count; ++t) s.xb[col.idx[t]] -= sg * col.val[t] * theta;
    }
    s.fresh = false;
    w->iters += 1;
    if (step < 0.1 * s.tol) w->degenpivots++;
    // The error of updated basic values grows with the size of the step's changes.
    if (r != kBoundMove) s.accest += std::fabs(step * res.largest) * s.relres;
    s.lastcolcount = col.count < 0 ? s.N : col.count;

    if (r == kBoundMove) {
      w->entervar = -1;
      const int32_t was = w->vstat[e];
      if (s.driven) {
        s.droppending(e);
        if (!s.record(e, -1, was)) return ZLV_ERROR_OUT_OF_MEMORY;
        s.classifycol(col);
        s.objectivestep(pairbefore);
        continue;
      }
      s.droppending(e);
      w->vstat[e] = s.sigma > 0 ? s.leavestatus(e, false) : s.leavestatus(e, true);
      const int32_t closed = s.pair;
      if (s.pair >= 0 && e == s.comp(s.pair)) {
        s.pair = -1;
      } else if (s.pair >= 0) {
        s.lastleft = e;
      }
      if (!s.record(e, -1, was)) return ZLV_ERROR_OUT_OF_MEMORY;
      s.classifycol(col);
      s.classifyvar(s.comp(e));
      if (s.pair < 0 && closed >= 0) {
        s.classifyvar(closed);
        s.classifyvar(s.comp(closed));
      }
      s.objectivestep(pairbefore);
      continue;
    }

    // A pivot at position r.
    if (q->pricemode == 2) s.updateweights(col, r);
    const int32_t leaving = s.f->basishead[r];
    const double entered = s.enterfrom + s.sigma * step;
    const int32_t was = w->vstat[e];
    s.droppending(e);
    int32_t st;
    if (pairleaves && res.pairbound >= 0) s.pairlow = res.pairbound == 0;
    if (pairleaves) {
      st = s.isprimal(leaving) ? s.leavestatus(leaving, s.pairlow)
                               : s.leavestatus(leaving, true);
    } else {
      st = s.isprimal(leaving) ? s.leavestatus(leaving, atlow) : s.leavestatus(leaving, true);
    }
    w->vstat[leaving] = st;
    w->vstat[e] = r;
    s.f->basishead[r] = e;
    s.xb[r] = static_cast<T>(entered);
    w->leaverow = r;
    w->leavevar = leaving;
    w->request = 0;
    if (s.driven) {
      // The driven variable is basic away from its bound: it becomes the pair of a sequence.
      s.pair = e;
      s.pairdriven = true;
      s.target = s.drivebound;
      s.pairlow = w->vstat[e] != VSTAT_UPPER;
    }
    const int32_t closed = s.pair;
    if (pairleaves || (s.pair >= 0 && leaving == s.comp(s.pair))) {
      s.pair = -1;
      s.lastleft = -1;
    } else if (s.pair >= 0) {
      s.lastleft = leaving;
      if (++s.seqpivots > 10 * s.N + 100) {
        w->status = ZLV_NUMERIC;
        break;
      }
    }
    if (!s.record(e, leaving, was)) return ZLV_ERROR_OUT_OF_MEMORY;
    // The positions whose values or conditions the pivot changed.
    s.classifycol(col);
    s.classifyat(r);
    s.classifyvar(s.comp(leaving));
    s.classifyvar(s.comp(e));
    if (s.pair < 0 && closed >= 0) {
      s.classifyvar(closed);
      s.classifyvar(s.comp(closed));
    }
    s.objectivestep(pairbefore);
    const int32_t histbefore = q->nhist;
    rc = refactorloop<T>(w, wc);
    if (rc != 0) return rc;
    if (q->nhist < histbefore) {
      s.rolledback();
      stale = true;
    }
    s.f = spxfactorof<T>(w);
    w->leaverow = -1;
    w->entervar = -1;
    if (w->status != SPX_RUNNING) break;
    if (s.f->updcount > 0 && s.f->updcount >= checkat) {
      // The updated factor against the entering column: a large error asks for a
      // refactorization (with a tighter Markowitz tolerance); it never ends the run here.
      int32_t more = 50;
      const int32_t before = w->request;
      rc = spxcheckbasiccol<T>(w, e, &more, wc);
      if (rc != 0) return rc;
      if (w->status == ZLV_NUMERIC) w->status = SPX_RUNNING;
      checkat = w->request != before ? 20 : checkat + more;
    }
    if (s.f->updcount == 0) stale = true;
    if (w->request == 0) {
      // The simplex's own rule: the update limit, the fill of the updates and their work.
      spxrefactortest(s.f->updcount, s.f->updlimit, s.f->lnz, s.f->unz, w->m, s.f->spikennz,
                      s.f->netanz, w->sqrtish, w, wc);
    }
  }

  if (w->status == ZLV_OPTIMAL) {
    // The values the answer reports come from the last recomputation; a loose residual there
    // is refined once (the decision stands: it was made within the tolerances on those values).
    if (s.fresh && s.relres > kRefineResidual) s.refine();
    w->objval = qpxpointobjective(w, s.n);
    w->wflags |= SPX_WBASICSOL;
  } else {
    s.restoreshifts();
    if (w->status == ZLV_ITERATION_LIMIT || w->status == ZLV_TIME_LIMIT) {
      w->wflags |= SPX_WBASICSOL;
    }
  }
  return 0;
}

}  // namespace

int qpxsimplexsel(ZLVmodel *model, int, workctr *work) {
  if (model->lpwork->quad != 0) return qpxsimplex<long double>(model, work);
  return qpxsimplex<double>(model, work);
}

}  // namespace zelvon
