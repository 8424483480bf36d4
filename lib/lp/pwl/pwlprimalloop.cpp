// The loop of the piecewise-linear primal simplex. Basic values are absolute (not measured
// from a lower bound), so a column whose first segment starts at minus infinity needs no finite
// stand-in: it is an ordinary basic variable with mark 'N' or 'U'. The objective lowered is
// composite: the working costs plus M times the infeasibility of the basic variables. Along an
// edge that objective is piecewise linear; the ratio test stops where the slope of the composite
// objective turns non-negative (or where a feasible variable would become infeasible). When
// columns with breakpoints ahead take part (basic ones or the entering one), a randomised bracket
// search over their breakpoints and the bounds of the plain basic variables finds that step
// (pwlstep.h); otherwise the points are walked in the order the step meets them.
//
// Pricing follows the work area's pricing rule (SimplexPricing, or the automatic switch of the
// primal engine after a refactorization):
//  - partial pricing (rule 0): the duals of the composite costs are recomputed after every change,
//    and the engine's moving window or bucket lists price a part of the variables;
//  - Devex (rule 2) and steepest edge (rules 1 and 3): reduced costs are kept up to date along the
//    pivot row, with the engine's weights and candidate bands. A step that moves basic columns
//    across breakpoints, or changes which basic variables are infeasible, changes the composite
//    costs of their positions; those changes reach the reduced costs through one more BTRAN on
//    the updated factor.
// After every refactorization, and whenever pricing offers nothing, the optimality test
// recomputes all reduced costs from fresh duals and moves nonbasic columns resting on a
// breakpoint to the neighbouring segment when it prices better. After many degenerate steps in a
// row pricing takes the smallest index, which rules out cycling. The factor is the work area's,
// updated after every pivot and rebuilt on the usual rules; after every rebuild the basic values
// are recomputed and checked.
#include <algorithm>
#include <cmath>
#include <new>
#include <type_traits>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/dual/spxbasiscol.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/factor/lusolve.h"
#include "lp/primal/spxprimal.h"
#include "lp/primal/spxprimalloop.h"
#include "lp/primal/spxprimalpartial.h"
#include "lp/primal/spxprimalprice.h"
#include "lp/primal/spxprimalsol.h"
#include "lp/pwl/pwlprimal.h"
#include "lp/pwl/pwlstep.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Infeasibility weight once the infeasibility must win over every cost.
constexpr double kHugeWeight = 1e20;
// A rise of the infeasibility slope below this counts as none.
constexpr double kFlat = 1e-10;
// Entries of the entering column at or below this take no part in the ratio test.
constexpr double kAlphaTol = 1e-9;
// Degenerate steps in a row after which pricing takes the smallest index.
constexpr int32_t kDegenerateRun = 50;
// Status shift of an entering candidate rejected for a small pivot.
constexpr int32_t kRejectShift = 6;

bool pieces(const pwlseg *rec, int32_t j) {
  return j < rec->n && rec->segcount != nullptr && rec->segcount[j] > 0 && rec->curseg[j] >= 0;
}

// An event of the ratio test: the step at which a variable reaches a bound or breakpoint, and the
// change of the composite slope (cost part dD, infeasibility part dP) when it passes it.
// Moves the result of a solve (dense, or sparse with its index list) into dst[0..m) and leaves
// both work vectors empty and zeroed for the next solve.
template <typename T>
void takesolve(luvec<T> *in, luvec<T> *out, T *dst, int32_t m) {
  if (out->count < 0) {
    for (int32_t i = 0; i < m; ++i) dst[i] = out->val[i];
  } else {
    for (int32_t i = 0; i < m; ++i) dst[i] = 0;
    for (int32_t t = 0; t < out->count; ++t) dst[out->idx[t]] = out->val[t];
  }
  for (int32_t i = 0; i <= m; ++i) {
    in->val[i] = 0;
    out->val[i] = 0;
  }
  in->count = 0;
  out->count = 0;
}

template <typename T>
struct event {
  T step;
  T dD;
  T dP;
  T mag;        // |alpha|: the pivot if this variable leaves here (1 for the entering column)
  int32_t pos;  // basis position, -1 for the entering column
  int32_t kind; // 0 passes only, 1 may leave here (a bound or a breakpoint), 2 flip (entering)
  int32_t seg;  // segment after the point in the direction of motion (-1 plain)
  T target;     // value at the point
  int32_t ord = 0;  // place in the column (the entering variable after every basis position)
};


// A variable whose value moves along the edge, with the points it meets in the order of the
// step: first the bound it returns to when it is infeasible, then the breakpoints of its
// segments ahead, then the far end of its range. The entering variable (pos -1) moves at rate 1
// and ends with a flip at its far end.
template <typename T>
struct mover {
  T x;          // value at step 0
  T mag;        // rate of the value, |alpha|
  int32_t pos;  // basis position, -1 for the entering variable
  int32_t j;
  bool rise;
  bool pieces;
  int32_t k;     // next point: 0 the return bound, 1 .. nb the breakpoints, nb + 1 the far end
  int32_t nb;    // breakpoints ahead
  int32_t s0;    // segment at step 0
  char mark;
};

template <typename T>
class pwlloop {
 public:
  pwlloop(ZLVmodel *model, workctr *wc)
      : model_(model),
        w_(model->lpwork),
        wc_(wc),
        rec_(w_->pwl),
        p_(w_->primalrec),
        n_(w_->n),
        m_(w_->m) {}
  int run();

 private:
  ZLVmodel *model_;
  spxwork *w_;
  workctr *wc_;
  pwlseg *rec_;
  spxprimalrec *p_;
  int32_t n_, m_;
  std::vector<T> y_, d_;
  std::vector<event<T>> ev_;
  int32_t degrun_ = 0;
  // Weighted pricing: the reduced costs in the work area's dj are current (up to the pending
  // cost changes).
  bool djvalid_ = false;
  // Changes of the composite costs of basis positions that the reduced costs do not hold yet.
  std::vector<std::pair<int32_t, T>> dc_;
  // Composite costs of the positions of the entering column before the step.
  std::vector<T> before_;
  // Entering candidates rejected for a small pivot in this iteration (status shifted by -6).
  std::vector<int32_t> rejected_;
  // Start values still waiting to enter (the work area's superbasic list): a mark and the value
  // by variable.
  std::vector<char> sb_;
  std::vector<T> sbv_;
  // Bound flips and breakpoint moves of entering variables since the last refactorization.
  int32_t flips_ = 0;
  // Perturbation: its level (rises by 2 per shift or spread), and the degenerate and total
  // iteration counts at the last look at spreading.
  int32_t perturblevel_ = 0;
  double lastdegen_ = 0, lastiters_ = 0;
  // Progress of the log steps: their count, the count without progress, the last figures.
  int32_t logged_ = 0, noprogress_ = 0;
  double lastobj_ = 0, lastinf_ = 0;
  // Stall watch: the iteration count last seen when pricing offered nothing, and the repeats.
  double stalliter_ = -1;
  int32_t stallrep_ = 0;

  lufactor<T> *fac() { return spxfactorof<T>(w_); }
  bool weighted() const { return w_->pricerule != 0; }
  double bigm() const { return p_->bigm; }
  // Pricing tolerance: in phase 1 the reduced costs carry M times the infeasibility rates, so the
  // tolerance grows with M and the round-off of a large M never passes for a gain.
  double pricetol() const { return w_->phase1 != 0 ? p_->bigm * p_->p1scale : w_->opttol; }
  // Cost of basis position i in the composite objective.
  T compcost(int32_t i) {
    T c = static_cast<T>(w_->cost[head()[i]]);
    if (w_->rowflag[i] == 'A') c += static_cast<T>(bigm());
    if (w_->rowflag[i] == 'B') c -= static_cast<T>(bigm());
    return c;
  }
  T *xb() { return spxwidthof<T>(w_).xb; }
  const int32_t *head() { return fac()->basishead; }
  double inf() const { return w_->infbound; }

  T nonbasicvalue(int32_t j) const {
    const int32_t s = w_->vstat[j];
    if (s == VSTAT_LOWER || s == VSTAT_FIXED) return static_cast<T>(w_->lb[j]);
    if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) return static_cast<T>(w_->ub[j]);
    if (s == VSTAT_FREE && sb_[j] != 0) return sbv_[j];
    return 0;
  }
  char markof(int32_t j, T x) const {
    const double lo = w_->lb[j], up = w_->ub[j], t = w_->feastol;
    if (lo <= -inf() && up >= inf()) return 'F';
    if (lo > -inf() && x < lo - t) return 'B';
    if (up < inf() && x > up + t) return 'A';
    if (lo > -inf() && x < lo + t) return up - lo <= w_->fixtol ? 'X' : 'L';
    if (up < inf() && x >= up - t) return 'U';
    return 'N';
  }
  void classify() {
    int32_t k = 0;
    for (int32_t i = 0; i < m_; ++i) {
      const char c = markof(head()[i], xb()[i]);
      w_->rowflag[i] = c;
      if (c == 'A' || c == 'B') ++k;
    }
    w_->phase1 = k;
  }
  // Puts basic column j (at position i) on the segment that holds its value when it left its
  // segment by more than tol.
  void replace(int32_t i, double tol) {
    const int32_t j = head()[i];
    if (!pieces(rec_, j)) return;
    const double v = static_cast<double>(xb()[i]);
    if (v > w_->lb[j] - tol && v < w_->ub[j] + tol) return;
    const int32_t s = pwlsegof(rec_, j, v);
    if (s != rec_->curseg[j]) pwlsegcost(w_, j, s);
  }
  void nonbasicfixup();
  int32_t lastsuperbasic();
  void dropsuperbasic(int32_t j);
  bool pwlprimalsetup();
  void discardstart();
  void duals();
  int32_t pwlprimalrc(double *sum);
  int pwlprimalcheck(bool fresh);
  int decide(bool fresh);
  int32_t pick(T *dq);
  int32_t smallestindex(T *dq);
  void applycostchange();
  void resetweights();
  void raiseweight();
  int pwlprimaliter();
  void pwlprimallog();
  int step();
  bool residualtrouble();
  void shiftbasic(int32_t i, double to);
  void pwlperturbshift();
  void pwlperturbspread();
  bool perturbremove();
  bool recoverable() const;
  size_t ratio(int32_t q, int dir, T dq, const luvec<T> &col, double alphatol);
  void choose(size_t stop, const event<T> **chosen);
  bool freepivot(int32_t q, luvec<T> &col, int *dir, T *dq);
  int phase1guard(int32_t q, T dq);
  bool nextevent(mover<T> &c, event<T> &e);
  int32_t firstahead(const mover<T> &c, T from);
  bool longstep(T M, T P, T D, size_t *stop, double *work);
  std::vector<mover<T>> movers_;
  std::vector<pwlstepcol<T>> stepcols_;
  std::vector<pwlstepplain<T>> stepplain_;
  // Basis positions whose columns the step moved.
  std::vector<int32_t> listed_;
  std::vector<event<T>> pending_;
  std::vector<std::pair<T, int32_t>> heap_;
  double objective();
};

// Statuses the loop can work with: nonbasic columns without a finite lower bound rest at their
// upper bound or, free, at 0. Start values (superbasic candidates) stay between the bounds of
// their column's segment, clamped into them; one that lies on a bound becomes nonbasic there.
template <typename T>
void pwlloop<T>::nonbasicfixup() {
  sb_.assign(static_cast<size_t>(n_ + m_), 0);
  sbv_.assign(static_cast<size_t>(n_ + m_), 0);
  int32_t keep = 0;
  for (int32_t k = 0; k < w_->nsuperbasic; ++k) {
    const int32_t j = w_->sbcand[k];
    if (w_->vstat[j] != VSTAT_FREE || sb_[j] != 0) continue;
    double v = w_->sbcandval[k];
    if (j < n_ && rec_->segcount != nullptr && rec_->segcount[j] > 0) {
      const int32_t c = rec_->segcount[j], k0 = rec_->segstart[j];
      v = std::clamp(v, rec_->collb[j], rec_->segend[k0 + c - 1]);
      const int32_t s = pwlsegof(rec_, j, v);
      if (s != rec_->curseg[j]) pwlsegcost(w_, j, s);
    }
    const double lo = w_->lb[j], up = w_->ub[j];
    if (lo > -inf()) v = std::max(v, lo);
    if (up < inf()) v = std::min(v, up);
    if (lo > -inf() && up < inf() && up - lo <= w_->fixtol) {
      w_->vstat[j] = VSTAT_FIXED;
    } else if (lo > -inf() && v <= lo) {
      w_->vstat[j] = VSTAT_LOWER;
    } else if (up < inf() && v >= up) {
      w_->vstat[j] = VSTAT_UPPER;
    } else {
      w_->sbcand[keep] = j;
      w_->sbcandval[keep++] = v;
      sb_[j] = 1;
      sbv_[j] = static_cast<T>(v);
    }
  }
  w_->nsuperbasic = keep;
  for (int32_t j = 0; j < n_ + m_; ++j) {
    if (sb_[j] != 0) continue;
    const int32_t s = w_->vstat[j];
    const bool haslo = w_->lb[j] > -inf(), hasup = w_->ub[j] < inf();
    if (s == VSTAT_LOWER && !haslo) w_->vstat[j] = hasup ? VSTAT_UPPER : VSTAT_FREE;
    if (s == VSTAT_UPPER && !hasup) w_->vstat[j] = haslo ? VSTAT_LOWER : VSTAT_FREE;
    // A parked or free status needs both bounds infinite (a column on a segment never has).
    if ((s == VSTAT_FREE || s == VSTAT_TEMPFIXED) && haslo) w_->vstat[j] = VSTAT_LOWER;
    if ((s == VSTAT_FREE || s == VSTAT_TEMPFIXED) && !haslo && hasup) w_->vstat[j] = VSTAT_UPPER;
  }
}

// The last start value still waiting (-1 none): the list drops the entries that entered,
// flipped or were parked meanwhile.
template <typename T>
int32_t pwlloop<T>::lastsuperbasic() {
  while (w_->nsuperbasic > 0) {
    const int32_t j = w_->sbcand[w_->nsuperbasic - 1];
    // A candidate rejected for a small pivot in this iteration waits (pricing runs instead).
    if (sb_[j] != 0 && w_->vstat[j] < VSTAT_TEMPFIXED) return -1;
    if (sb_[j] != 0 && w_->vstat[j] == VSTAT_FREE) return j;
    sb_[j] = 0;
    w_->nsuperbasic--;
  }
  return -1;
}

// Start value j leaves the list (it entered the basis or went to a bound).
template <typename T>
void pwlloop<T>::dropsuperbasic(int32_t j) {
  if (sb_[j] == 0) return;
  sb_[j] = 0;
  sbv_[j] = 0;
  lastsuperbasic();
}

// The slack basis in place of a start basis that gives no usable values.
template <typename T>
void pwlloop<T>::discardstart() {
  spxprimalslackbasis<T>(w_);
  // The slack basis sets every status afresh: no start value waits any more.
  w_->nsuperbasic = 0;
  std::fill(sb_.begin(), sb_.end(), 0);
  fac()->refactorneeded = 1;
  w_->request = 1;
  w_->iters += 1;
  w_->markowitztol = std::max(w_->markowitztol, 0.5);
  logmsg(w_->env, "Warning: Primal crushed basis discarded.\n");
}

// Basic values from scratch, B^-1 (b - N x_N), then the segments of the basic columns, the marks
// and the checks of the factor. False when the start basis was discarded or the status set.
template <typename T>
bool pwlloop<T>::pwlprimalsetup() {
  spxwidth<T> &vw = spxwidthof<T>(w_);
  luvec<T> *in = &vw.col2in, *out = &vw.colin;
  T *rv = in->val;
  const T *corr = spxprimalvalsof<T>(p_).rowcorr;
  for (int32_t i = 0; i < m_; ++i) {
    rv[i] = static_cast<T>(w_->rhs[i]);
    if (w_->shiftstate != 0) rv[i] += corr[i];
  }
  rv[m_] = 0;
  for (int32_t j = 0; j < n_ + m_; ++j) {
    if (w_->vstat[j] >= 0) continue;
    const T v = nonbasicvalue(j);
    if (v == 0) continue;
    if (j >= n_) {
      rv[j - n_] -= v;
      continue;
    }
    for (int64_t t = w_->colbeg[j]; t < w_->colbeg[j] + w_->colcnt[j]; ++t)
      rv[w_->colind[t]] -= v * static_cast<T>(w_->colval[t]);
  }
  T W = static_cast<T>(1e-9);
  for (int32_t i = 0; i < m_; ++i) W = std::max(W, static_cast<T>(std::fabs(rv[i])));
  // The right-hand side is kept for the residual check.
  std::vector<T> b(rv, rv + m_);
  in->count = -1;
  out->count = 0;
  luftran<T>(fac(), in, out, 0, wc_);
  T *x = xb();
  takesolve(in, out, x, m_);
  T X = 0;
  bool finite = true;
  for (int32_t i = 0; i < m_; ++i) {
    if (!std::isfinite(static_cast<double>(x[i]))) finite = false;
    X = std::max(X, static_cast<T>(std::fabs(x[i])));
  }
  workadd(wc_, (4.0 * m_ + 2.0 * static_cast<double>(w_->nnz)) * wc_->rate);
  if (!finite) {
    if (w_->iters > 0 || w_->slackstart != 0) {
      w_->status = ZLV_NUMERIC;
    } else {
      discardstart();
    }
    return false;
  }
  // Residual of the solve, on every fifth refactorization: growth of the factor raises the
  // Markowitz threshold, repeated failures loosen the feasibility tolerance and then ask the
  // driver for a recovery from the stored basis.
  const bool residcheck = w_->refactors % 5 == 4;
  std::vector<T> bx(static_cast<size_t>(residcheck ? m_ : 0), 0);
  T res = 0;
  if (residcheck) {
    for (int32_t i = 0; i < m_; ++i) {
      const int32_t j = head()[i];
      if (j >= n_) {
        bx[j - n_] += x[i];
        continue;
      }
      for (int64_t t = w_->colbeg[j]; t < w_->colbeg[j] + w_->colcnt[j]; ++t)
        bx[w_->colind[t]] += x[i] * static_cast<T>(w_->colval[t]);
    }
    for (int32_t i = 0; i < m_; ++i) res = std::max(res, static_cast<T>(std::fabs(b[i] - bx[i])));
    if (static_cast<double>(res) > w_->feastol) w_->residfails++;
    if (w_->residfails > 5) {
      if (w_->feastol < 0.001) {
        w_->feastol *= 10;
        w_->residfails = 0;
      } else if (recoverable()) {
        w_->status = SPX_STARTDISCARDED;
        return false;
      }
    }
  }
  // Basic columns go onto the segment of their value: those without a segment yet (basic in the
  // start basis) and those whose value left their segment.
  if (rec_->state != 1) {
    std::vector<double> xa(static_cast<size_t>(m_));
    for (int32_t i = 0; i < m_; ++i) xa[i] = static_cast<double>(x[i]);
    pwlsegbasic(w_, xa.data(), head());
  } else {
    for (int32_t i = 0; i < m_; ++i) replace(i, 0.1 * w_->feastol);
  }
  const int32_t wasphase1 = w_->phase1;
  classify();
  w_->wflags |= SPX_WBASICSOL;
  // Markowitz threshold: in phase 2 an infeasibility that the recomputation reveals (there should
  // be none) asks for a tighter one, and so do growth of the values and the residual.
  double S = 0;
  for (int32_t i = 0; i < m_; ++i) {
    const int32_t j = head()[i];
    const double v = static_cast<double>(x[i]);
    if (w_->rowflag[i] == 'B') S += w_->lb[j] - v;
    if (w_->rowflag[i] == 'A') S += v - w_->ub[j];
  }
  double R = 1e-4;
  if (wasphase1 == 0 && S > 1e-4) {
    R = S > 1 ? 0.5 : S > 0.1 ? 0.25 : S > 0.01 ? 0.125 : S > 0.001 ? 0.0625 : 0.03125;
  }
  const double E = static_cast<double>(res / W), Xd = static_cast<double>(X),
               Wd = static_cast<double>(W);
  if (Xd > 1e20 * Wd || E > 1) w_->numtrouble += 50;
  if (Xd > 1e10 * Wd || E > 1e-8) {
    R = 0.5;
  } else if (Xd > 1e9 * Wd || E > 4e-9) {
    R = std::max(R, 0.25);
  } else if (Xd > 1e8 * Wd || E > 1e-9) {
    R = std::max(R, 0.125);
  } else if (Xd > 1e7 * Wd || E > 4e-10) {
    R = std::max(R, 0.0625);
  } else if (Xd > 1e6 * Wd || E > 1e-10) {
    R = std::max(R, 0.03125);
  }
  if (R > w_->markowitztol) {
    w_->markowitztol = R;
    logmsg(w_->env, "Warning: Markowitz tolerance tightened to %g\n", R);
  }
  // Perturbation: infeasible basic variables move into their range after the restore of a
  // stored feasible basis; degenerate ones spread away from their bounds when most recent
  // iterations made no progress.
  if (w_->shiftstart != 0) {
    w_->shiftstart = 0;
    pwlperturbshift();
    classify();
  } else if (w_->refactors % (perturblevel_ + 2) == 1 &&
             (w_->switchcount < 3 || perturblevel_ <= 1)) {
    const double degen = w_->degenpivots - lastdegen_, iters = w_->iters - lastiters_;
    if (degen > 0.9 * iters && iters > 0 && w_->perturbvalue > 0) {
      pwlperturbspread();
      classify();
    }
    lastdegen_ = w_->degenpivots;
    lastiters_ = w_->iters;
  }
  if (wasphase1 != 0 && w_->phase1 == 0) p_->dualstate = 0;
  // The recomputed values may have moved basic variables across a segment end or a bound, so
  // partial pricing takes fresh duals.
  if (!weighted()) p_->dualstate = 0;
  return true;
}

// Moves basic position i to the value to, within its current segment; the shift enters the
// right-hand-side perturbation and the objective shift.
template <typename T>
void pwlloop<T>::shiftbasic(int32_t i, double to) {
  T *x = xb();
  const T s = static_cast<T>(to) - x[i];
  x[i] = static_cast<T>(to);
  if (s != 0) spxprimalrecordshift<T>(w_, head()[i], s);
  if (w_->shiftstate == 0) w_->shiftstate = 1;
}

// The model's generator seeded with the iteration count for the life of the object, its earlier
// state restored after.
class pwlseeded {
 public:
  explicit pwlseeded(ZLVmodel *model, double iters) : model_(model) {
    mdlsetseed(model_, static_cast<int64_t>(iters), &old_);
  }
  ~pwlseeded() { mdlsetseed(model_, old_, nullptr); }
  pwlseeded(const pwlseeded &) = delete;
  pwlseeded &operator=(const pwlseeded &) = delete;
  int32_t draw(int32_t m) {
    return static_cast<int32_t>(static_cast<uint32_t>(rngint(&model_->randstate)) %
                                static_cast<uint32_t>(m));
  }

 private:
  ZLVmodel *model_;
  int64_t old_ = 0;
};

// Infeasible basic variables move into their range, to a random point within
// min(size, range / 2) of the bound they violated.
template <typename T>
void pwlloop<T>::pwlperturbshift() {
  if (m_ <= 0) return;
  perturblevel_ += 2;
  pwlseeded rng(model_, w_->iters);
  const double size = w_->perturbvalue;
  for (int32_t i = 0; i < m_; ++i) {
    const char c = w_->rowflag[i];
    if (c != 'A' && c != 'B') continue;
    const int32_t j = head()[i];
    const double lo = w_->lb[j], up = w_->ub[j];
    const double range = lo > -inf() && up < inf() ? up - lo : inf();
    const double into = static_cast<double>(rng.draw(m_)) / m_ * std::min(size, range / 2);
    shiftbasic(i, c == 'B' ? lo + into : up - into);
  }
}

// Degenerate basic variables move away from their bounds by (m + k) size / m, k random: those
// at a bound into the range, those inside it towards their farther bound while they stay size
// away from both. The perturbation size then triples while below 0.01.
template <typename T>
void pwlloop<T>::pwlperturbspread() {
  if (m_ <= 0) return;
  perturblevel_ += 2;
  {
    pwlseeded rng(model_, w_->iters);
    const double tol = w_->feastol;
    const double size = std::max(w_->perturbvalue, tol), stepsize = size / m_;
    for (int32_t i = 0; i < m_; ++i) {
      const double d = (m_ + rng.draw(m_)) * stepsize;
      const char c = w_->rowflag[i];
      const int32_t j = head()[i];
      const double lo = w_->lb[j], up = w_->ub[j], x = static_cast<double>(xb()[i]);
      if (c == 'L') {
        if (up < inf() && x + d > up - tol) continue;
        shiftbasic(i, x + d);
      } else if (c == 'U') {
        if (lo > -inf() && x - d < lo + tol) continue;
        shiftbasic(i, x - d);
      } else if (c == 'N') {
        const bool down = lo > -inf() && up < inf() && lo + up < 2 * x;
        const double to = down ? x - d : x + d;
        if ((lo > -inf() && to < lo + size) || (up < inf() && to > up - size)) continue;
        shiftbasic(i, to);
      }
    }
  }
  if (w_->perturbvalue < 0.01) w_->perturbvalue *= 3;
}

// Removes the perturbation before the final decision: the right-hand side and the objective
// lose their shifts, and the factor is rebuilt so that the basic values follow. False when none
// was active.
template <typename T>
bool pwlloop<T>::perturbremove() {
  if (w_->shiftstate == 0) return false;
  w_->shiftstate = 0;
  T *corr = spxprimalvalsof<T>(p_).rowcorr;
  for (int32_t i = 0; i <= m_; ++i) corr[i] = 0;
  w_->shiftobj = 0;
  w_->perturbvalue = std::max(0.1 * w_->perturbvalue, 1e-6);
  w_->request = 9;
  djvalid_ = false;
  p_->dualstate = 0;
  return true;
}

// Duals of the composite costs of the basic variables.
template <typename T>
void pwlloop<T>::duals() {
  spxwidth<T> &vw = spxwidthof<T>(w_);
  luvec<T> *in = &vw.colin, *out = &vw.col2out;
  for (int32_t i = 0; i < m_; ++i) in->val[i] = compcost(i);
  in->count = -1;
  lubtran(fac(), in, out, wc_);
  y_.assign(static_cast<size_t>(m_), 0);
  takesolve(in, out, y_.data(), m_);
}

// Reduced costs of the nonbasic variables from the duals y_ into d_, with the breakpoint moves;
// returns the number of dual infeasibilities (and their sum in *sum).
template <typename T>
int32_t pwlloop<T>::pwlprimalrc(double *sum) {
  const double tol = pricetol();
  d_.assign(static_cast<size_t>(n_ + m_), 0);
  int32_t count = 0;
  *sum = 0;
  for (int32_t j = 0; j < n_ + m_; ++j) {
    int32_t st = w_->vstat[j];
    // A free column parked out of pricing (its ray gained nothing, or phase 1 had no use for
    // it) is priced again in phase 2: one that now prices out comes back as free, so that no
    // optimum is declared past it. An empty column of negligible cost never does.
    const bool parked = st == VSTAT_TEMPFIXED && j < n_ && w_->phase1 == 0;
    if (st != VSTAT_LOWER && st != VSTAT_UPPER && st != VSTAT_FREE && !parked) continue;
    T d;
    if (j >= n_) {
      d = -y_[j - n_];
    } else {
      d = static_cast<T>(w_->cost[j]);
      for (int64_t t = w_->colbeg[j]; t < w_->colbeg[j] + w_->colcnt[j]; ++t)
        d -= static_cast<T>(w_->colval[t]) * y_[w_->colind[t]];
    }
    if (parked) {
      if (!(std::fabs(static_cast<double>(d)) > tol)) continue;
      w_->vstat[j] = VSTAT_FREE;
      p_->liststate = 0;
    }
    // A column on a breakpoint takes the neighbouring segment where it prices better.
    d = pwlpricemove<T>(w_, j, d, tol);
    st = w_->vstat[j];
    d_[j] = d;
    T gain = 0;
    if (st == VSTAT_LOWER && d < -static_cast<T>(tol)) gain = -d;
    if (st == VSTAT_UPPER && d > static_cast<T>(tol)) gain = d;
    if (st == VSTAT_FREE && std::fabs(static_cast<double>(d)) > tol) gain = std::fabs(d);
    if (gain <= 0) continue;
    count++;
    *sum += static_cast<double>(gain);
  }
  workadd(wc_, (2.0 * static_cast<double>(w_->nnz) + 2.0 * (n_ + m_)) * wc_->rate);
  return count;
}

// Reference framework of the weights: every nonbasic variable weight 1.
template <typename T>
void pwlloop<T>::resetweights() {
  for (int32_t j = 0; j < n_ + m_; ++j) {
    const bool nb = w_->vstat[j] < 0;
    if (p_->weights != nullptr) p_->weights[j] = nb ? 1.0 : 0.0;
    if (w_->varflag != nullptr) w_->varflag[j] = nb ? 1 : 0;
  }
  p_->listcount = 0;
  p_->liststate = 0;
}

// M rises to where the infeasibility alone prices; every reduced cost changes with it, so the
// factor is rebuilt and the test after it prices afresh.
template <typename T>
void pwlloop<T>::raiseweight() {
  p_->bigm = kHugeWeight;
  p_->dualstate = 0;
  djvalid_ = false;
  w_->request = 5;
}

// The optimality test on fresh duals: all reduced costs with the breakpoint moves, the pricing
// lists rebuilt, then the decision when nothing prices out. 1 when the solve ended.
template <typename T>
int pwlloop<T>::pwlprimalcheck(bool fresh) {
  duals();
  spxprimalvals<T> &pv = spxprimalvalsof<T>(p_);
  for (int32_t i = 0; i < m_; ++i) pv.duals[i] = y_[i];
  p_->dualstate = 1;
  const bool ph2 = w_->phase1 == 0;
  if (ph2 && w_->dresfails > 2) {
    // Repeated dual residual failures: a looser optimality tolerance, then the recovery of the
    // driver from the stored basis.
    if (w_->opttol < 0.001) {
      w_->opttol *= 10;
      w_->dresfails = 0;
    } else if (recoverable()) {
      w_->status = SPX_STARTDISCARDED;
      return 1;
    }
  }
  double sum = 0;
  const int32_t count = pwlprimalrc(&sum);
  T *dj = spxwidthof<T>(w_).dj;
  if (weighted()) {
    for (int32_t j = 0; j < n_ + m_; ++j) dj[j] = d_[j];
    djvalid_ = true;
    p_->liststate = 0;
    p_->listcount = 0;
  } else {
    spxpartrebuild<T>(w_, wc_);
  }
  dc_.clear();
  w_->wflags |= SPX_WDJFRESH;
  w_->dinfcount = count;
  w_->dualinf = sum;
  w_->dinfmax = sum;
  if (ph2 && (w_->refactors % 5 == 4 || w_->request == 4 || w_->dresfails != 0)) {
    // Dual residual of the basic columns: c_j - a_j^T y should vanish.
    double e = 0;
    for (int32_t i = 0; i < m_; ++i) {
      const int32_t j = head()[i];
      if (j >= n_) continue;
      T r = static_cast<T>(w_->cost[j]);
      for (int64_t t = w_->colbeg[j]; t < w_->colbeg[j] + w_->colcnt[j]; ++t)
        r -= static_cast<T>(w_->colval[t]) * y_[w_->colind[t]];
      e = std::max(e, std::fabs(static_cast<double>(r)));
    }
    if (e > 1e-4 * w_->dualinf && e > w_->opttol) w_->dresfails++;
  }
  // Start values still waiting enter first; the decision comes after them.
  if (count > 0 || lastsuperbasic() >= 0) return 0;
  return decide(fresh);
}

// The decision when no variable prices out: optimal in phase 2, infeasible in phase 1 once M has
// reached its top and the phase-1 tolerance its floor; both only on a fresh factor.
template <typename T>
int pwlloop<T>::decide(bool fresh) {
  if (perturbremove()) return 0;
  // In partial pricing the bound flips since the last refactorization also ask for a fresh
  // recomputation before the decision.
  if (!fresh || (!weighted() && flips_ > 0)) {
    // Decide on a fresh factor.
    if (w_->phase1 != 0) {
      raiseweight();
    } else {
      w_->request = 4;
    }
    return 0;
  }
  if (w_->phase1 != 0) {
    const double floor = std::min(1e-9, w_->pivottol);
    if (bigm() >= kHugeWeight && p_->p1scale <= floor) {
      w_->status = ZLV_INFEASIBLE;
      return 1;
    }
    raiseweight();
    p_->p1scale = floor;
    return 0;
  }
  w_->status = ZLV_OPTIMAL;
  return 1;
}

// The first variable that prices out (by index); its slope along its direction in *dq.
template <typename T>
int32_t pwlloop<T>::smallestindex(T *dq) {
  duals();
  double sum = 0;
  pwlprimalrc(&sum);
  const double tol = pricetol();
  if (weighted()) {
    T *dj = spxwidthof<T>(w_).dj;
    for (int32_t j = 0; j < n_ + m_; ++j) dj[j] = d_[j];
    djvalid_ = true;
    dc_.clear();
    p_->liststate = 0;
  }
  p_->dualstate = 0;
  for (int32_t j = 0; j < n_ + m_; ++j) {
    const int32_t st = w_->vstat[j];
    const T d = d_[j];
    if (st == VSTAT_LOWER && d < -static_cast<T>(tol)) {
      w_->enterdir = 0;
      *dq = d;
      return j;
    }
    if ((st == VSTAT_UPPER && d > static_cast<T>(tol)) ||
        (st == VSTAT_FREE && std::fabs(static_cast<double>(d)) > tol)) {
      w_->enterdir = st == VSTAT_UPPER || d > 0 ? 1 : 0;
      *dq = w_->enterdir == 1 ? -d : d;
      return j;
    }
  }
  return -1;
}

// The entering variable of the pricing rule (-1 none); its direction in enterdir (0 up, 1 down)
// and the slope of the composite objective along it in *dq.
template <typename T>
int32_t pwlloop<T>::pick(T *dq) {
  if (degrun_ >= kDegenerateRun) return smallestindex(dq);
  if (weighted()) {
    spxpricechoose<T>(w_, wc_);
    const int32_t q = p_->listcount != 0 ? p_->chosen : -1;
    if (q < 0) return -1;
    const T d = spxwidthof<T>(w_).dj[q];
    const int32_t st = w_->vstat[q];
    if (st == VSTAT_LOWER) w_->enterdir = 0;
    if (st == VSTAT_UPPER) w_->enterdir = 1;
    *dq = w_->enterdir == 1 ? -d : d;
    return q;
  }
  T dsel = 0;
  spxpartprice<T>(w_, &dsel, wc_);
  const int32_t q = w_->entervar;
  if (q < 0) return -1;
  const int32_t st = w_->vstat[q];
  if (st == VSTAT_LOWER) w_->enterdir = 0;
  if (st == VSTAT_UPPER) w_->enterdir = 1;
  *dq = dsel;
  return q;
}

// The pending changes of composite basis costs reach the reduced costs: their BTRAN on the
// current factor, its row along the nonbasic columns.
template <typename T>
void pwlloop<T>::applycostchange() {
  if (dc_.empty()) return;
  if (!weighted() || !djvalid_) {
    dc_.clear();
    return;
  }
  spxwidth<T> &vw = spxwidthof<T>(w_);
  luvec<T> *in = &vw.colin, *out = &vw.col2out;
  in->count = static_cast<int32_t>(dc_.size());
  for (size_t t = 0; t < dc_.size(); ++t) {
    in->idx[t] = dc_[t].first;
    in->val[t] = dc_[t].second;
  }
  out->count = 0;
  lubtran(fac(), in, out, wc_);
  spxpivotrowfull<T>(w_, 1, wc_);
  const luvec<T> &row = vw.pivrow;
  T *dj = vw.dj;
  for (int32_t t = 0; t < row.count; ++t) {
    const int32_t j = row.idx[t];
    if (w_->vstat[j] < 0) dj[j] -= row.val[t];
  }
  for (int32_t i = 0; i <= m_; ++i) {
    in->val[i] = 0;
    out->val[i] = 0;
  }
  in->count = 0;
  out->count = 0;
  dc_.clear();
  p_->liststate = 0;
}

// The next point of mover c as an event; false when it meets none.
template <typename T>
bool pwlloop<T>::nextevent(mover<T> &c, event<T> &e) {
  const double lo = w_->lb[c.j], up = w_->ub[c.j];
  const bool entering = c.pos < 0;
  auto make = [&](T target, T dD, T dP, int32_t kind, int32_t seg) {
    const T dist = c.rise ? target - c.x : c.x - target;
    e = {std::max(dist / c.mag, T(0)), dD, dP, c.mag, c.pos, kind, seg, target};
    return true;
  };
  while (c.k <= c.nb + 1) {
    const int32_t k = c.k++;
    if (k == 0) {
      // An infeasible basic variable moving towards its range regains it here.
      if (!entering && c.rise && c.mark == 'B') return make(static_cast<T>(lo), 0, c.mag, 1, -1);
      if (!entering && !c.rise && c.mark == 'A') return make(static_cast<T>(up), 0, c.mag, 1, -1);
      continue;
    }
    if (k <= c.nb) {
      const int32_t k0 = rec_->segstart[c.j];
      const double mul = rec_->costmul;
      if (c.rise) {
        const int32_t s = c.s0 + k - 1;
        const T jump =
            static_cast<T>((rec_->segslope[k0 + s + 1] - rec_->segslope[k0 + s]) * mul) * c.mag;
        return make(static_cast<T>(rec_->segend[k0 + s]), jump, 0, 1, s + 1);
      }
      const int32_t s = c.s0 - k + 1;
      const T jump =
          static_cast<T>((rec_->segslope[k0 + s] - rec_->segslope[k0 + s - 1]) * mul) * c.mag;
      return make(static_cast<T>(rec_->segend[k0 + s - 1]), jump, 0, 1, s - 1);
    }
    // The far end: a basic variable turns infeasible beyond it, the entering one flips.
    const int32_t kind = entering ? 2 : 1;
    const T dP = entering ? T(0) : c.mag;
    if (c.pieces) {
      const int32_t cnt = rec_->segcount[c.j], k0 = rec_->segstart[c.j];
      if (c.rise) {
        const double end = rec_->segend[k0 + cnt - 1];
        if (end < inf()) return make(static_cast<T>(end), 0, dP, kind, cnt - 1);
      } else {
        const double start = rec_->collb[c.j];
        if (start > -inf()) return make(static_cast<T>(start), 0, dP, kind, 0);
      }
    } else if (c.rise && up < inf()) {
      return make(static_cast<T>(up), 0, dP, kind, -1);
    } else if (!c.rise && lo > -inf()) {
      return make(static_cast<T>(lo), 0, dP, kind, -1);
    }
  }
  return false;
}

// The first breakpoint (1 .. nb) of mover c that it reaches at a step of at least from; nb + 1
// when there is none.
template <typename T>
int32_t pwlloop<T>::firstahead(const mover<T> &c, T from) {
  const int32_t k0 = rec_->segstart[c.j];
  auto stepof = [&](int32_t k) {
    const T target =
        static_cast<T>(c.rise ? rec_->segend[k0 + c.s0 + k - 1] : rec_->segend[k0 + c.s0 - k]);
    const T dist = c.rise ? target - c.x : c.x - target;
    return std::max(dist / c.mag, T(0));
  };
  int32_t a = 1, b = c.nb + 1;
  while (a < b) {
    const int32_t mid = a + (b - a) / 2;
    if (stepof(mid) < from) {
      a = mid + 1;
    } else {
      b = mid;
    }
  }
  return a;
}

// The ratio test when columns with breakpoints ahead take part and the infeasibility does not
// rise at step 0 (slope M P + D): the bracket search over those columns and the bound crossings of
// the others gives the step; the entering variable flips when its range is not longer. The
// events within the tolerance of the step are left in ev_ in the order of the step, all of them
// candidates to leave (*stop 0). False when no column has breakpoints ahead or the search gives
// no step; the walk over the points decides then.
template <typename T>
bool pwlloop<T>::longstep(T M, T P, T D, size_t *stop, double *work) {
  if (!(M * P + D < 0)) return false;
  stepcols_.clear();
  stepplain_.clear();
  auto addcol = [&](const mover<T> &c) {
    const int32_t k0 = rec_->segstart[c.j], cnt = rec_->segcount[c.j];
    const bool finite = c.rise ? rec_->segend[k0 + cnt - 1] < inf() : rec_->collb[c.j] > -inf();
    stepcols_.push_back({c.x, c.mag, c.rise, c.s0, cnt, c.nb + (finite ? 1 : 0), rec_->segend + k0,
                         rec_->segslope + k0, rec_->collb[c.j]});
  };
  // The entering variable is the search's first column when it has breakpoints ahead.
  const mover<T> &enter = movers_.back();
  if (enter.pieces && enter.nb > 0) addcol(enter);
  T flip = -1;  // the entering variable's range when it is not a column of the search
  for (size_t c = 0; c < movers_.size(); ++c) {
    mover<T> mv = movers_[c];
    const bool entering = mv.pos < 0;
    event<T> e;
    if (mv.pieces && mv.nb > 0) {
      // Only the return of an infeasible column into its range is a crossing of its own.
      if (!entering && ((mv.rise && mv.mark == 'B') || (!mv.rise && mv.mark == 'A')) &&
          nextevent(mv, e))
        stepplain_.push_back({e.step, e.mag});
      if (!entering) addcol(mv);
      continue;
    }
    while (nextevent(mv, e)) {
      if (entering) {
        flip = e.step;
      } else {
        stepplain_.push_back({e.step, e.mag});
      }
    }
  }
  if (stepcols_.empty()) return false;
  T theta = 0;
  if (!pwlstepsearch<T>(&stepcols_, &stepplain_, D, P, M, rec_->costmul, w_->feastol, &theta, work))
    return false;
  if (flip >= 0 && flip <= theta) theta = flip;
  // The events that may end the step: from the search's tolerance below it to the leaving
  // choice's tolerance above it.
  const double th = static_cast<double>(theta);
  const T from = theta - static_cast<T>(pwlstepeps(th, w_->feastol));
  const T t1 = static_cast<T>(std::max(0.01 * w_->feastol, 1e-13 * th + 1e-13));
  const T upto = theta + 1e3 * t1;
  ev_.clear();
  for (size_t c = 0; c < movers_.size(); ++c) {
    mover<T> mv = movers_[c];
    event<T> e;
    const bool back = mv.pos >= 0 && ((mv.rise && mv.mark == 'B') || (!mv.rise && mv.mark == 'A'));
    const int32_t ord = static_cast<int32_t>(c);
    if (back && nextevent(mv, e) && e.step >= from && e.step <= upto) {
      e.ord = ord;
      ev_.push_back(e);
    }
    mv.k = std::max(mv.k, 1);
    if (mv.pieces && mv.nb > 0) mv.k = std::max(mv.k, firstahead(mv, from));
    while (nextevent(mv, e) && e.step <= upto) {
      if (e.step < from) continue;
      e.ord = ord;
      ev_.push_back(e);
    }
  }
  if (ev_.empty()) return false;
  std::stable_sort(ev_.begin(), ev_.end(),
                   [](const event<T> &a, const event<T> &b) { return a.step < b.step; });
  *stop = 0;
  return true;
}

// The ratio test along the column col (the entering variable q moves by theta >= 0 in its
// direction dir, basic position i by -col_i theta), with dq the slope of the composite objective
// at step 0. With columns whose breakpoints lie ahead, the bracket search gives the step
// (longstep). Otherwise the points the movers meet are taken in the order of the step (a heap
// holds the next point of each), each passing one changing the slope, until the slope is no
// longer negative or a feasible variable would turn infeasible; the events met are left in ev_,
// the ones within the tolerance of the final step after them. Returns the index in ev_ of the
// first event of the group where the step ends (ev_.size() when nothing limits it).
template <typename T>
size_t pwlloop<T>::ratio(int32_t q, int dir, T dq, const luvec<T> &col, double alphatol) {
  ev_.clear();
  movers_.clear();
  const T M = static_cast<T>(bigm());
  T P = 0;
  const int32_t cnt = col.count < 0 ? m_ : col.count;
  for (int32_t k = 0; k < cnt; ++k) {
    const int32_t i = col.count < 0 ? k : col.idx[k];
    const T a = col.val[k];
    if (!(std::fabs(static_cast<double>(a)) > alphatol)) continue;
    const char mk = w_->rowflag[i];
    if (mk == 'F') continue;
    const int32_t j = head()[i];
    const T mag = static_cast<T>(std::fabs(static_cast<double>(a)));
    const bool rise = a < 0;
    // Infeasible positions: the part of the slope that their penalty contributes.
    if (mk == 'A') P += rise ? mag : -mag;
    if (mk == 'B') P += rise ? -mag : mag;
    // An infeasible variable moving away from its range meets nothing.
    if ((mk == 'A' && rise) || (mk == 'B' && !rise)) continue;
    const bool pc = pieces(rec_, j);
    int32_t nb = 0;
    if (pc) nb = rise ? rec_->segcount[j] - 1 - rec_->curseg[j] : rec_->curseg[j];
    movers_.push_back({xb()[i], mag, i, j, rise, pc, 0, nb, pc ? rec_->curseg[j] : -1, mk});
  }
  {
    const bool pc = q < n_ && pieces(rec_, q);
    int32_t nb = 0;
    if (pc) nb = dir > 0 ? rec_->segcount[q] - 1 - rec_->curseg[q] : rec_->curseg[q];
    movers_.push_back({nonbasicvalue(q), T(1), -1, q, dir > 0, pc, 0, nb,
                       pc ? rec_->curseg[q] : -1, 'N'});
  }
  T D = dq - M * P;  // dq holds the penalty part already
  if (P < static_cast<T>(kFlat)) {
    // Columns with breakpoints ahead: the bracket search finds where the slope turns.
    size_t stop = 0;
    double work = 0;
    if (longstep(M, P, D, &stop, &work)) {
      workadd(wc_, (work + 4.0 * cnt) * wc_->rate);
      return stop;
    }
  }
  // Min-heap of (step, mover) on the next point of every mover.
  heap_.clear();
  auto later = [](const std::pair<T, int32_t> &a, const std::pair<T, int32_t> &b) {
    if (a.first != b.first) return a.first > b.first;
    return a.second > b.second;
  };
  pending_.resize(movers_.size());
  for (size_t c = 0; c < movers_.size(); ++c) {
    if (nextevent(movers_[c], pending_[c])) heap_.push_back({pending_[c].step, static_cast<int32_t>(c)});
  }
  std::make_heap(heap_.begin(), heap_.end(), later);
  auto pop = [&]() {
    std::pop_heap(heap_.begin(), heap_.end(), later);
    const int32_t c = heap_.back().second;
    heap_.pop_back();
    ev_.push_back(pending_[c]);
    ev_.back().ord = c;
    if (nextevent(movers_[c], pending_[c])) {
      heap_.push_back({pending_[c].step, c});
      std::push_heap(heap_.begin(), heap_.end(), later);
    }
  };
  size_t stop = static_cast<size_t>(-1);
  if (!(P < static_cast<T>(kFlat))) {
    // The infeasibility already rises: the first point met ends the step.
    if (!heap_.empty()) stop = 0;
  } else {
    while (!heap_.empty()) {
      // All events at this step pass together.
      const size_t e = ev_.size();
      const T step = heap_.front().first;
      while (!heap_.empty() && heap_.front().first == step) pop();
      T dD = 0, dP = 0;
      bool flip = false;
      for (size_t f = e; f < ev_.size(); ++f) {
        dD += ev_[f].dD;
        dP += ev_[f].dP;
        flip = flip || ev_[f].kind == 2;
      }
      D += dD;
      P += dP;
      if (flip || !(P < static_cast<T>(kFlat)) || !(D + M * P < 0)) {
        stop = e;
        break;
      }
    }
  }
  size_t work = ev_.size();
  if (stop == static_cast<size_t>(-1)) {
    stop = ev_.size();
  } else {
    // The points within the tolerance of the step join the choice of the leaving variable.
    if (stop == ev_.size() && !heap_.empty()) pop();
    const T theta = ev_[stop].step;
    const T t1 = static_cast<T>(
        std::max(0.01 * w_->feastol, 1e-13 * static_cast<double>(theta) + 1e-13));
    while (!heap_.empty() && heap_.front().first <= theta + 1e3 * t1) pop();
  }
  workadd(wc_, (10.0 * static_cast<double>(work + movers_.size()) + 4.0 * cnt) * wc_->rate);
  return stop;
}

// The leaving point of the ratio test that ended at event group stop: among the variables that
// reach a bound or breakpoint within the tolerance of the step, the largest pivot (the entering
// column counts 1); a flip wins when it is reached. None when nothing limits the step.
template <typename T>
void pwlloop<T>::choose(size_t stop, const event<T> **chosen) {
  *chosen = nullptr;
  if (stop >= ev_.size()) return;
  const T theta = ev_[stop].step;
  const T t1 =
      static_cast<T>(std::max(0.01 * w_->feastol, 1e-13 * static_cast<double>(theta) + 1e-13));
  for (size_t e = 0; e < ev_.size(); ++e) {
    const event<T> &ev = ev_[e];
    if (ev.step > theta + t1 / ev.mag) break;
    if (ev.kind == 0) continue;
    if (ev.kind == 2) {
      *chosen = &ev;
      break;
    }
    if (e < stop) continue;  // passed for good
    // Equal pivots: the entering variable's own breakpoint before a basic variable, else the
    // earlier place in the column.
    const bool better =
        *chosen == nullptr || ev.mag > (*chosen)->mag ||
        (ev.mag == (*chosen)->mag &&
         ((ev.pos < 0) != ((*chosen)->pos < 0) ? ev.pos < 0 : ev.ord < (*chosen)->ord));
    if (better) *chosen = &ev;
  }
  if (*chosen == nullptr) *chosen = &ev_[stop];
}

// A free entering variable (or one without entries) whose ray nothing blocks pivots on the basis
// position, not free itself, with the largest entry above the pivot tolerance, the direction and
// the column turned round: that position's variable then moves towards the bound ahead of it and
// leaves there. Positions without a finite bound on that side cannot leave and are passed over.
// True with the pivot appended to ev_ (the column, *dir and *dq turned).
template <typename T>
bool pwlloop<T>::freepivot(int32_t q, luvec<T> &col, int *dir, T *dq) {
  const bool freecol = w_->vstat[q] == VSTAT_FREE;
  const bool empty = q < n_ && w_->colcnt[q] == 0;
  if (!freecol && !empty) return false;
  const int32_t cnt = col.count < 0 ? m_ : col.count;
  int32_t best = -1;
  T bestabs = static_cast<T>(w_->pivottol);
  for (int32_t k = 0; k < cnt; ++k) {
    const int32_t i = col.count < 0 ? k : col.idx[k];
    const T a = static_cast<T>(std::fabs(static_cast<double>(col.val[k])));
    if (!(a > bestabs) || w_->rowflag[i] == 'F') continue;
    // Turned round, the value at i rises when its entry is positive now.
    const int32_t j = head()[i];
    const bool rise = col.val[k] > 0;
    if (rise ? !(w_->ub[j] < inf()) : !(w_->lb[j] > -inf())) continue;
    best = k;
    bestabs = a;
  }
  if (best < 0) return false;
  for (int32_t k = 0; k < cnt; ++k) col.val[k] = -col.val[k];
  *dir = -*dir;
  *dq = -*dq;
  w_->enterdir = 1 - w_->enterdir;
  const int32_t i = col.count < 0 ? best : col.idx[best];
  const int32_t j = head()[i];
  const T a = col.val[best];
  const T target = static_cast<T>(a < 0 ? w_->ub[j] : w_->lb[j]);
  const T step = std::max((xb()[i] - target) / a, T(0));
  ev_.push_back({step, 0, 0, bestabs, i, 1, pieces(rec_, j) ? rec_->curseg[j] : -1, target, best});
  return true;
}

// Phase 1: an entering candidate at a bound whose composite reduced cost is below the phase-1
// tolerance (M times the phase-1 scale) is of no use. M first rises to its top and the scale to
// its floor; then the perturbation goes; then the factor is rebuilt; on a fresh factor without
// perturbation the model is infeasible. -1 when the candidate is usable, else the iteration's
// result (0 go on with the request set, 1 the solve ended).
template <typename T>
int pwlloop<T>::phase1guard(int32_t q, T dq) {
  if (w_->phase1 == 0) return -1;
  const int32_t st = w_->vstat[q];
  if (st != VSTAT_LOWER && st != VSTAT_UPPER) return -1;
  if (!(bigm() * p_->p1scale > std::fabs(static_cast<double>(dq)))) return -1;
  const double floor = std::min(1e-9, w_->pivottol);
  w_->entervar = -1;
  if (bigm() < kHugeWeight || p_->p1scale > floor) {
    raiseweight();
    p_->p1scale = floor;
  } else if (w_->shiftstate != 0) {
    w_->request = 5;
    T *corr = spxprimalvalsof<T>(p_).rowcorr;
    for (int32_t i = 0; i <= m_; ++i) corr[i] = 0;
    w_->shiftstate = 0;
    w_->shiftobj = 0;
    djvalid_ = false;
    p_->dualstate = 0;
  } else if (fac()->updcount > 0) {
    w_->request = 5;
  } else {
    w_->status = ZLV_INFEASIBLE;
    return 1;
  }
  return 0;
}

// One iteration: 0 go on, 1 the solve ended (status set).
template <typename T>
int pwlloop<T>::pwlprimaliter() {
  w_->nreject = 0;
  w_->bestrejectvar = -1;
  w_->bestrejectpiv = 0;
  int rc;
  do {
    rc = step();
  } while (rc == 2);
  // Rejected candidates take part in pricing again.
  for (const int32_t j : rejected_) {
    if (w_->vstat[j] < VSTAT_TEMPFIXED) w_->vstat[j] += kRejectShift;
  }
  if (!rejected_.empty()) p_->liststate = 0;
  rejected_.clear();
  w_->nreject = 0;
  return rc;
}

// Reduced cost of nonbasic variable j under the pricing rule's duals.
template <typename T>
T pwlreducedcost(spxwork *w, int32_t j) {
  if (w->pricerule != 0) return spxwidthof<T>(w).dj[j];
  spxprimalrec *p = w->primalrec;
  const T *y = spxprimalvalsof<T>(p).duals;
  if (j >= w->n) return -y[j - w->n];
  T d = static_cast<T>(w->cost[j]);
  for (int64_t t = w->colbeg[j]; t < w->colbeg[j] + w->colcnt[j]; ++t)
    d -= static_cast<T>(w->colval[t]) * y[w->colind[t]];
  return d;
}

// The guard on the reduced costs kept along the pivot rows: those of basic variables should stay
// 0. A residual above the dual-residual tolerance (relative to the largest basic cost, at least
// M in phase 1) rebuilds the factor at the tightest threshold; on a fresh factor that is already
// that tight the solve ends (a recovery request in the double instance with automatic
// precision, else numeric trouble). True when the iteration ends here.
template <typename T>
bool pwlloop<T>::residualtrouble() {
  const double e = w_->basicdjmax;
  w_->basicdjmax = 0;
  if (!(e > w_->bigtol && e > w_->maxcb * w_->bigtol)) return false;
  double mx = 0;
  for (int32_t i = 0; i < m_; ++i) {
    if (head()[i] < n_) mx = std::max(mx, std::fabs(w_->cost[head()[i]]));
  }
  if (w_->phase1 != 0) mx = std::max(mx, bigm());
  w_->maxcb = mx;
  if (!(e > mx * w_->bigtol)) return false;
  if (fac()->updcount == 0 && w_->markowitztol >= 0.5 && w_->endfac == 0) {
    w_->status = recoverable() ? SPX_STARTDISCARDED : ZLV_NUMERIC;
    return true;
  }
  w_->numtrouble++;
  w_->leaverow = -1;
  w_->entervar = -1;
  w_->request = 6;
  spxshrinkluintsel(w_);
  w_->markowitztol = std::max(w_->markowitztol, 0.5);
  djvalid_ = false;
  return true;
}

// One attempt at an iteration: 0 go on, 1 the solve ended (status set), 2 the entering candidate
// was rejected for a small pivot and pricing runs again.
template <typename T>
int pwlloop<T>::step() {
  bool checked = false;
  if (weighted() && !djvalid_) {
    if (pwlprimalcheck(fac()->updcount == 0) == 1) return 1;
    if (w_->request != 0) return 0;
    checked = true;
  }
  T dq = 0;  // slope of the composite objective along the edge
  int32_t q = -1;
  bool fromsb = false;  // q is a start value waiting to enter
  if (w_->nreject < 0) {
    // The retry of the best rejected candidate: its pivot is accepted.
    q = w_->bestrejectvar;
    w_->vstat[q] += kRejectShift;
    rejected_.erase(std::find(rejected_.begin(), rejected_.end(), q));
    if (!weighted() && p_->dualstate != 1) spxpiupdate<T>(w_, wc_);
    const T d = pwlreducedcost<T>(w_, q);
    const int32_t st = w_->vstat[q];
    w_->enterdir = st == VSTAT_UPPER || (st == VSTAT_FREE && d > 0) ? 1 : 0;
    dq = w_->enterdir == 1 ? -d : d;
  } else if ((q = lastsuperbasic()) >= 0) {
    // Start values enter first, the last of the list first: it decreases when its reduced cost
    // is positive, else it increases.
    fromsb = true;
    if (!weighted() && p_->dualstate != 1) spxpiupdate<T>(w_, wc_);
    const T d = pwlreducedcost<T>(w_, q);
    w_->enterdir = d > 0 ? 1 : 0;
    dq = w_->enterdir == 1 ? -d : d;
  } else {
    q = pick(&dq);
    if (weighted() && residualtrouble()) return w_->status == SPX_RUNNING ? 0 : 1;
  }
  if (q < 0 && w_->nreject > 0) {
    w_->nreject = -w_->nreject;
    return 2;
  }
  if (q < 0 && !checked) {
    // Nothing prices out in the current reduced costs: the test on fresh duals decides.
    if (pwlprimalcheck(fac()->updcount == 0) == 1) return 1;
    if (w_->request != 0) return 0;
    q = pick(&dq);
  }
  if (q < 0) {
    // The test found a dual infeasibility that pricing does not offer: refactor and test again;
    // five such passes without an iteration in between end the solve as stalled.
    if (w_->iters != stalliter_) {
      stalliter_ = w_->iters;
      stallrep_ = 0;
    } else if (stallrep_++ >= 4) {
      w_->status = SPX_CYCLING;
      return 1;
    }
    w_->request = 4;
    return 0;
  }
  {
    const int g = phase1guard(q, dq);
    if (g >= 0) return g;
  }
  int dir = w_->enterdir == 1 ? -1 : 1;
  const T draw = dir > 0 ? dq : -dq;  // its reduced cost
  w_->entervar = q;
  spxftranentering<T>(w_, dir > 0 ? 0 : 1, wc_);
  luvec<T> &col = spxwidthof<T>(w_).colout;
  const int32_t cnt = col.count < 0 ? m_ : col.count;
  // A start value takes part in the pivot only with entries above the pivot tolerance.
  const double alphatol = fromsb ? w_->pivottol : kAlphaTol;
  const event<T> *chosen = nullptr;
  choose(ratio(q, dir, dq, col, alphatol), &chosen);
  bool parkfree = false;
  if (chosen == nullptr) {
    // Nothing limits the step along this ray. A free column (or one without entries) pivots
    // on its largest usable entry instead, moving the other way.
    if (freepivot(q, col, &dir, &dq)) {
      chosen = &ev_.back();
    } else if (w_->vstat[q] == VSTAT_FREE &&
               (std::fabs(static_cast<double>(dq)) <= w_->opttol || p_->pivflag == 1)) {
      parkfree = true;
      if (fromsb && (w_->lb[q] > -inf() || w_->ub[q] < inf())) {
        // A start value with a bound on the other side moves towards it instead: parking would
        // put it at 0, away from the value the basic solution was computed with.
        for (int32_t k = 0; k < cnt; ++k) col.val[k] = -col.val[k];
        dir = -dir;
        dq = -dq;
        w_->enterdir = 1 - w_->enterdir;
        choose(ratio(q, dir, dq, col, alphatol), &chosen);
        parkfree = chosen == nullptr;
      }
    }
  }
  if (parkfree) {
    // A free variable that gains nothing along its ray is parked out of pricing.
    const bool moved = fromsb && sbv_[q] != 0;
    w_->vstat[q] = VSTAT_TEMPFIXED;
    dropsuperbasic(q);
    w_->iters += 1;
    p_->liststate = 0;
    // A start value parked at 0: the basic values follow from a fresh solve.
    if (moved) w_->request = 6;
    return 0;
  }
  if (chosen == nullptr) {
    // Along this ray the composite objective falls without end and no infeasibility grows.
    // While no feasible basis has been seen, the weight M first rises to where the
    // infeasibility alone prices.
    if (p_->pivflag == 1 && bigm() < 1e10) {
      raiseweight();
      return 0;
    }
    if (fac()->updcount > 0) {
      w_->request = 7;
      return 0;
    }
    // In phase 1 the ray shows that the objective has no lower bound on the region of the
    // bounds, but the rows may still have no feasible point.
    w_->status = w_->phase1 == 0 ? ZLV_UNBOUNDED : ZLV_INF_OR_UNBD;
    return 1;
  }
  T theta = chosen->step;
  const int32_t r = chosen->pos;  // basis position that leaves, -1 none

  // Small pivot: a tighter factor first (the tightest after bound flips since the last
  // refactorization), else the candidate is rejected and pricing looks for another; the best
  // rejected one is accepted when nothing else is left.
  if (r >= 0 && chosen->mag < static_cast<T>(w_->pivottol)) {
    if (w_->markowitztol < 0.125) {
      w_->markowitztol = 0.125;
      w_->entervar = -1;
      w_->request = 6;
      return 0;
    }
    if (flips_ > 0) {
      w_->markowitztol = std::max(w_->markowitztol, 0.5);
      w_->entervar = -1;
      w_->request = 6;
      return 0;
    }
    if (w_->nreject >= 0) {
      const double piv = static_cast<double>(chosen->mag);
      if (w_->bestrejectvar < 0 || piv > w_->bestrejectpiv) {
        w_->bestrejectvar = q;
        w_->bestrejectpiv = piv;
      }
      w_->vstat[q] -= kRejectShift;
      rejected_.push_back(q);
      w_->nreject++;
      w_->entervar = -1;
      return 2;
    }
  }

  // Composite costs before the step, for the cost changes that the step causes.
  // Partial pricing follows the step with an update of the duals when they were current.
  const bool track = weighted() ? djvalid_ : p_->dualstate == 1;
  const T costq = static_cast<T>(w_->cost[q]);
  T costr = 0;
  if (track) {
    before_.resize(static_cast<size_t>(cnt));
    for (int32_t k = 0; k < cnt; ++k) before_[k] = compcost(col.count < 0 ? k : col.idx[k]);
    if (r >= 0) costr = compcost(r);
  }

  // The move: basic values along the column, the entering variable by theta.
  T *x = xb();
  const T vq = nonbasicvalue(q) + static_cast<T>(dir) * theta;
  for (int32_t k = 0; k < cnt; ++k) {
    const int32_t i = col.count < 0 ? k : col.idx[k];
    x[i] -= col.val[k] * theta;
  }
  if (theta <= static_cast<T>(w_->feastol)) {
    degrun_++;
    // A free variable entering, or a fixed one leaving, makes no degenerate pivot.
    if (w_->vstat[q] != VSTAT_FREE && (r < 0 || w_->rowflag[r] != 'X')) w_->degenpivots++;
  } else {
    degrun_ = 0;
  }
  w_->iters += 1;
  w_->sdispiters += 1;

  if (r < 0) {
    // Many flips without a refactorization: the next turn rebuilds the factor.
    if (++flips_ >= 2 * fac()->updlimit) w_->request = 6;
    // The entering variable moves to its far end or to one of its own breakpoints.
    if (chosen->kind == 2) {
      if (q < n_ && pieces(rec_, q) && chosen->seg != rec_->curseg[q]) pwlsegcost(w_, q, chosen->seg);
      w_->vstat[q] = dir > 0 ? VSTAT_UPPER : VSTAT_LOWER;
      if (w_->ub[q] - w_->lb[q] <= w_->fixtol) w_->vstat[q] = VSTAT_FIXED;
    } else {
      // At a breakpoint: the lower end of the segment after it when rising, the upper end of
      // the segment below it when falling.
      pwlsegcost(w_, q, chosen->seg);
      w_->vstat[q] = dir > 0 ? VSTAT_LOWER : VSTAT_UPPER;
    }
  } else {
    // Pivot at r: the leaving variable goes to the bound or breakpoint it reached.
    const int32_t j = head()[r];
    int32_t sj;
    if (pieces(rec_, j)) {
      // A column that rises onto a breakpoint rests at the lower end of the segment above it, one
      // that falls onto one at the upper end of the segment below it; at the ends of its range
      // it rests at that bound.
      const int32_t c = rec_->segcount[j], k0 = rec_->segstart[j];
      int32_t s = chosen->seg;
      if (s < 0) s = pwlsegof(rec_, j, static_cast<double>(chosen->target));
      const double tv = static_cast<double>(chosen->target);
      if (tv == rec_->segend[k0 + c - 1]) {
        s = c - 1;
        sj = VSTAT_UPPER;
      } else if (tv == rec_->collb[j]) {
        s = 0;
        sj = VSTAT_LOWER;
      } else {
        sj = tv == rec_->segend[k0 + s] ? VSTAT_UPPER : VSTAT_LOWER;
      }
      if (s != rec_->curseg[j]) pwlsegcost(w_, j, s);
    } else {
      sj = static_cast<double>(chosen->target) == w_->ub[j] && w_->ub[j] < inf() ? VSTAT_UPPER
                                                                                 : VSTAT_LOWER;
    }
    if (w_->ub[j] - w_->lb[j] <= w_->fixtol) sj = VSTAT_FIXED;
    if (sj == VSTAT_UPPER && !(w_->ub[j] < inf())) sj = VSTAT_LOWER;
    if (sj == VSTAT_LOWER && !(w_->lb[j] > -inf())) sj = VSTAT_UPPER;
    // Bound shift: a leaving variable that was already past the point it leaves at (a step
    // that would have been negative) rests exactly there; in phase 2 the difference enters the
    // right-hand-side perturbation, so the basic values stay consistent.
    if (w_->phase1 == 0 && theta == 0 && x[r] != chosen->target) {
      const T delta = chosen->target - x[r];
      spxprimalrecordshift<T>(w_, j, delta);
      if (w_->shiftstate == 0) w_->shiftstate = 1;
    }
    w_->vstat[j] = sj;
    w_->vstat[q] = r;
    w_->leavevar = j;
    fac()->basishead[r] = q;
    x[r] = vq;
    w_->leaverow = r;
    // The factor is updated at the start of the next turn of the loop.
  }
  if (fromsb) dropsuperbasic(q);
  // Basic columns along the column go onto the segment that holds their new value; the entering
  // column, basic at r, keeps its segment while within 0.3 times the tolerance of it.
  listed_.clear();
  for (int32_t k = 0; k < cnt; ++k) {
    const int32_t i = col.count < 0 ? k : col.idx[k];
    if (i != r) listed_.push_back(i);
  }
  pwlseglist<T>(w_, static_cast<int32_t>(listed_.size()), listed_.data(), x, head());
  if (r >= 0) replace(r, 0.3 * w_->feastol);
  classify();
  if (!weighted()) {
    // Partial pricing: the duals y of the old basis follow by y + B^-T dc on the updated factor,
    // dc holding the change of the composite basis costs (at the pivot position the entering
    // variable's reduced cost, which makes its new reduced cost 0). Without current duals they
    // are recomputed. A leaving variable joins the lowest bucket of the bucket lists.
    if (track) {
      luvec<T> *upd = &spxwidthof<T>(w_).col2out;
      upd->count = 0;
      auto add = [upd](int32_t i, T v) {
        if (v == 0) return;
        upd->idx[upd->count] = i;
        upd->val[upd->count] = v;
        ++upd->count;
      };
      if (r >= 0) add(r, compcost(r) - costq + draw);
      for (int32_t k = 0; k < cnt; ++k) {
        const int32_t i = col.count < 0 ? k : col.idx[k];
        if (i != r) add(i, compcost(i) - before_[k]);
      }
      if (upd->count > 0) p_->dualstate = 2;
    } else {
      p_->dualstate = 0;
    }
    if (r >= 0 && p_->partmode == 2) {
      const int32_t j = w_->leavevar, sj = w_->vstat[j];
      if (sj == VSTAT_LOWER || sj == VSTAT_UPPER) spxpartappend(p_, 1, j);
    }
    return 0;
  }
  if (!track) return 0;
  // Weighted pricing: the positions whose composite cost the step changed (a breakpoint passed,
  // an infeasibility gained or lost) wait for the updated factor; the pivot updates the weights
  // and the reduced costs along the pivot row.
  T *dj = spxwidthof<T>(w_).dj;
  dc_.clear();
  for (int32_t k = 0; k < cnt; ++k) {
    const int32_t i = col.count < 0 ? k : col.idx[k];
    if (i == r) continue;
    const T delta = compcost(i) - before_[k];
    if (delta != 0) dc_.push_back({i, delta});
  }
  if (r < 0) {
    dj[q] += static_cast<T>(w_->cost[q]) - costq;
    return 0;
  }
  // A cost change at the pivot position itself travels with the pivot row: the entering
  // variable enters as if its reduced cost carried the change.
  const T dr = compcost(r) - costq;
  // The pivot entry leaves the held column.
  T piv = 0;
  if (col.count < 0) {
    piv = col.val[r];
    col.val[r] = 0;
  } else {
    for (int32_t k = 0; k < col.count; ++k) {
      if (col.idx[k] != r) continue;
      piv = col.val[k];
      const int32_t last = col.count - 1;
      col.idx[k] = col.idx[last];
      col.val[k] = col.val[last];
      col.count = last;
      break;
    }
  }
  w_->colpivot = static_cast<double>(static_cast<T>(dir) * piv);
  const int32_t j = w_->leavevar;
  // The leaving variable's reduced cost is that of its new cost.
  dj[j] = static_cast<T>(w_->cost[j]) - costr;
  // The entering variable's reduced cost carries the change too, so that it becomes 0 with the
  // update (the update measures the residual of the basic reduced costs).
  dj[q] = draw + dr;
  spxprimalprice<T>(w_, wc_);
  spxpriceupdate<T>(w_, wc_, (draw + dr) / static_cast<T>(w_->colpivot));
  dj[q] = 0;
  return 0;
}

// The recovery request applies to the double instance with automatic precision only.
template <typename T>
bool pwlloop<T>::recoverable() const {
  return std::is_same_v<T, double> && w_->quad == 0 && w_->env != nullptr &&
         w_->env->par[P_Quad].i == -1;
}

template <typename T>
double pwlloop<T>::objective() {
  T sigma = 0;
  for (int32_t j = 0; j < n_; ++j) {
    const int32_t s = w_->vstat[j];
    const T v = s >= 0 ? xb()[s] : nonbasicvalue(j);
    sigma += static_cast<T>(w_->cost[j]) * v;
  }
  sigma += static_cast<T>(rec_->objoffset);
  const double scale = w_->objscale != 0 ? w_->objscale : 1.0;
  return static_cast<double>(sigma) / scale + w_->objcon;
}

// The progress step: objective and infeasibility, the log line, the store of the best basis and
// the progress count.
template <typename T>
void pwlloop<T>::pwlprimallog() {
  w_->sdisplast = w_->sdispiters;
  double pinf = 0;
  for (int32_t i = 0; i < m_; ++i) {
    const int32_t j = head()[i];
    const double v = static_cast<double>(xb()[i]);
    if (w_->rowflag[i] == 'B') pinf += w_->lb[j] - v;
    if (w_->rowflag[i] == 'A') pinf += v - w_->ub[j];
  }
  w_->objval = objective() + w_->shiftobj / (w_->objscale != 0 ? w_->objscale : 1.0);
  w_->priminf = pinf;
  spxlogline(w_, 0, 0, wc_, w_->iterbase + w_->iters, w_->objval * w_->objsense, pinf, w_->dualinf);
  // The best basis so far (a feasible one over an infeasible one, the later of equals), with
  // the segments of its columns, for the recovery of the driver.
  if (w_->numtrouble < 5 && w_->nsuperbasic == 0) spxsavebasis(w_, 0);
  // Progress: the objective once feasible, else the infeasibility. Phase 1 that keeps making no
  // progress lets the infeasibility alone price.
  if (logged_ > 0) {
    const double change = lastinf_ <= 1e-7 ? w_->objval - lastobj_ : pinf - lastinf_;
    if (!(change < -w_->zerotol)) noprogress_++;
  }
  logged_++;
  lastobj_ = w_->objval;
  lastinf_ = pinf;
  if (noprogress_ > 10 && p_->pivflag == 1 && bigm() < 1e10) raiseweight();
}

template <typename T>
int pwlloop<T>::run() {
  if (!(p_->bigm > 0)) p_->bigm = 1e6;
  // Phase 1 prices the costs together with the infeasibility.
  p_->costson = 1;
  // No perturbation at the start (the start cleared the perturbation vector).
  w_->shiftstate = 0;
  nonbasicfixup();
  if (weighted()) resetweights();
  w_->leaverow = -3;
  w_->entervar = -1;
  if (w_->request == 0) w_->request = 1;
  while (w_->status == SPX_RUNNING) {
    bool tested = false;  // the optimality test ran in this turn
    // Factor: the update after the last pivot, or a rebuild on request or by the update rules.
    if (w_->request != 0 || w_->leaverow >= 0) {
      const bool rebuild = w_->request != 0;
      int rc = spxprimalrefactor<T>(w_, wc_);
      if (rc != 0) return rc;
      if (w_->status <= SPX_STOPREFACTOR) break;
      const bool fresh = rebuild || fac()->updcount == 0;
      if (rebuild) {
        // The automatic choice of the pricing rule may switch it here.
        const int32_t rule = w_->pricerule;
        rc = spxprimalpricemode<T>(w_->env, w_, wc_);
        if (rc != 0) return rc;
        if (w_->pricerule != rule) djvalid_ = false;
      }
      w_->request = 0;
      w_->leaverow = -1;
      if (fresh) {
        dc_.clear();
        flips_ = 0;
        if (!pwlprimalsetup()) {
          if (weighted()) resetweights();
          djvalid_ = false;
          continue;
        }
        // The optimality test on every fresh factor.
        tested = true;
        if (pwlprimalcheck(true) == 1) break;
        if (w_->request != 0) continue;
      } else {
        applycostchange();
      }
    } else {
      applycostchange();
    }
    // The first feasible basis: the infeasibility weight goes back to its parameter value (it may
    // have been raised to where the infeasibility alone prices), for any later infeasibility.
    if (p_->pivflag == 1 && w_->phase1 == 0) {
      p_->pivflag = 2;
      if (w_->env != nullptr) p_->bigm = w_->env->par[P_ZELV_PAR_BIGM].d;
      p_->dualstate = 0;
    }
    // The log line at the display interval in iterations; without one, every 100 iterations
    // at an optimality test.
    const double since = w_->sdispiters - w_->sdisplast;
    if (w_->sdispinterval != 0 ? since >= w_->sdispinterval : tested && since >= 100) {
      pwlprimallog();
    }
    if (w_->request != 0) continue;
    const int rc = spxprimalpolls(w_, wc_);
    if (rc != 0) return rc;
    if (w_->status != SPX_RUNNING) break;
    w_->leaverow = -1;
    if (pwlprimaliter() == 1) break;
  }
  return 0;
}

}  // namespace

template <typename T>
int pwlprimal(ZLVmodel *model, workctr *wc) {
  spxwork *work = model->lpwork;
  const mdldata *d = mdlsolvedata(model);
  pwlseg *rec = nullptr;
  int rc = pwlsegready(model, &rec);
  if (rc != 0) return rc;
  rc = spxprimalwarm<T>(model, spxfactorof<T>(work)->refactorneeded == 0 && work->slackstart == 0
                                   ? work->vstat
                                   : nullptr,
                        wc);
  if (rc != 0) return rc;
  work->wflags |= SPX_WSTARTED;
  // The loop's work arrays (ratio-test points, cost changes, start values) are vectors: running
  // out of memory for them ends the solve with the out-of-memory error.
  try {
    pwlplacenonbasic(work, rec);
    pwlloadplaced(work, rec, d);
    if (work->status == SPX_RUNNING) {
      pwlloop<T> loop(model, wc);
      rc = loop.run();
      if (rc != 0) return rc;
    }
  } catch (const std::bad_alloc &) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  // A stalled pass is counted for the driver, which retries.
  if (work->status == SPX_CYCLING) work->switchcount += 1;
  if (work->status == ZLV_OPTIMAL) {
    const T *xb = spxwidthof<T>(work).xb;
    T sigma = 0;
    for (int32_t j = 0; j < work->n; ++j) {
      const int32_t s = work->vstat[j];
      T v = 0;
      if (s >= 0) {
        v = xb[s];
      } else if (s == VSTAT_LOWER || s == VSTAT_FIXED) {
        v = static_cast<T>(work->lb[j]);
      } else if (s == VSTAT_UPPER || s == VSTAT_UPPERFIXED) {
        v = static_cast<T>(work->ub[j]);
      }
      sigma += static_cast<T>(work->cost[j]) * v;
    }
    sigma += static_cast<T>(rec->objoffset);
    const double scale = work->objscale != 0 ? work->objscale : 1.0;
    work->objval = static_cast<double>(sigma) / scale + work->objcon;
    work->objbound = work->objval;
  }
  return 0;
}

template int pwlprimal<double>(ZLVmodel *, workctr *);
template int pwlprimal<long double>(ZLVmodel *, workctr *);

}  // namespace zelvon
