// The crossover driver: checks the interior point, builds the work area, adjusts the point,
// chooses the start basis, runs the two pushes in the order the settings give, restarts once
// from a more careful basis when a push gives up, falls back to the slack basis after that, and
// lets the simplex finish. Every path ends with the timing line and the status settled.
#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "lp/concurrent/concjob.h"
#include "lp/concurrent/concxover.h"
#include "lp/crossover/crossover.h"
#include "lp/crossover/xowork.h"
#include "lp/dual/spxsolve.h"
#include "lp/factor/scaling.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Turns an interior solution, or warm-start vectors, into a basis from which the simplex finishes.
// xosolve makes one xorun per call; its run() saves parameters, calls body() and settles the
// model's status. Inside body() the point travels as P_ and D_ while the basis takes shape in the
// work area's vstat. Order matters: the vectors are copied before the work area is built, and the
// start statuses are saved before the first attempt so a restart can rewind to them. A limit ends
// the run with a stored status and return value 0, while an error code is returned.
bool statuscode(int r) { return (r >= ZLV_OPTIMAL && r <= ZLV_MEM_LIMIT) || r == CONC_NOANSWER; }

// Gives 0 without a counter or when its start time is negative, so callers need no check of their
// own.
double elapsed(const workctr *wc) {
  return wc != nullptr && wc->starttime >= 0 ? walltime() - wc->starttime : 0.0;
}

// The per-call state of xosolve; owns every array of the run.
class xorun {
 public:
  xorun(ZLVmodel *model, int source, workctr *wc)
      : model_(model), env_(model->env), source_(source), wc_(wc), saver_(model->env) {}
  // Frees whatever was allocated by the time of leaving, which is why the early returns in body()
  // need no cleanup. A pointer freed earlier must be set to null, as body() does with mark_.
  ~xorun() {
    for (double *p : {P_, D_, savedP_}) envfree(env_, p);
    for (int32_t *p : {mark_, list_, savedstat_}) envfree(env_, p);
  }
  // A copy would free the same arrays a second time.
  xorun(const xorun &) = delete;
  xorun &operator=(const xorun &) = delete;

  int run();

 private:
  ZLVmodel *model_;
  ZLVenv *env_;
  // 0 reads the interior solution of the model; otherwise the vectors come from its warm start.
  int source_;
  // Taken at entry because model_->status is overwritten during the run; the pushes receive it
  // through xopushstate.
  int startstatus_ = 0;
  workctr *wc_;
  parsaver saver_;
  xotiming timing_{};
  bool built_ = false;  // the work area was built by this call
  // Set to 1 when the objective gap is acceptable but not tight; it becomes the initial trouble
  // count in body().
  int gapflag_ = 0;
  double *P_ = nullptr;
  double *D_ = nullptr;
  double *savedP_ = nullptr;
  int32_t *mark_ = nullptr;
  int32_t *list_ = nullptr;
  int32_t *savedstat_ = nullptr;
  xobasisreq req_{};

  int body();
  int checkinterior(bool *discard);
  int discard();
  int vectors();
  int buildwork();
  void nearbound();
  void recordlp(int iters);
  int finalsimplex(const xopushstate &st, bool fellback, int trouble);
};

// Returns 0 once a status is settled, and otherwise the code from body(). Parameters and the work
// phase are put back on the error path of body() too.
int xorun::run() {
  parslot *par = env_->par;
  startstatus_ = model_->status;
  int rc = saver_.save(P_MarkowitzTol);
  if (rc == 0) rc = saver_.save(P_PerturbValue);
  if (rc == 0) rc = saver_.save(P_ZELV_PAR_WARMBASIS);
  // Leaves before workphasepush, so the push and the pop below stay paired.
  if (rc != 0) return rc;
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  workphasepush(wc_, WORK_CROSSOVER, &savedkind, &savedfactor,
                spxsetworkfactor(env_, model_, nullptr));
  if (par[P_ZELV_PAR_WARMBASIS].i >= 1) parsetinternalint(env_, P_ZELV_PAR_WARMBASIS, 0);
  for (stopwatch *s : {&timing_.startbasis, &timing_.startfactor, &timing_.dualpush,
                       &timing_.primalpush, &timing_.pushrefactor, &timing_.finalsimplex}) {
    swinit(s, 0);
  }
  swstart(&timing_.total, &wc_->work, 1);

  int r = body();

  const double secs = swsnapshot(&timing_.total, wc_);
  logmsg(env_, "Crossover time: %.2f seconds (%.2f work units)\n", secs,
         timing_.total.worksnap * 1e-9);
  // Internal requests and errors go up unchanged; a status code becomes the model's status.
  spxwork *w = built_ ? model_->lpwork : nullptr;
  if (r >= ZLV_ERROR_OUT_OF_MEMORY) {
    // passed up
  } else {
    // A solver status returned by body() is moved into the model and the work area, and the caller
    // sees 0. CONC_NOANSWER is not stored here; body() and discard() write it to the model
    // themselves.
    if (statuscode(r) && r >= ZLV_OPTIMAL) {
      if (w != nullptr) w->status = r;
      model_->status = r;
      r = 0;
    }
    // The work area has the last word because limit checks store their code there. A model already
    // marked CONC_NOANSWER keeps that mark.
    if (w != nullptr && model_->status != CONC_NOANSWER && w->status >= ZLV_OPTIMAL &&
        w->status <= ZLV_MEM_LIMIT) {
      model_->status = w->status;
    }
  }
  saver_.restore();
  workphasepop(wc_, &savedkind, &savedfactor);
  return r;
}

// Returns 1 when crossover should end with the status as it stands. With 0, *discard tells whether
// to drop the point and solve by simplex instead of going on.
int xorun::checkinterior(bool *discard) {
  *discard = false;
  const int s = model_->status;
  if (s == ZLV_CUTOFF || s == ZLV_TIME_LIMIT || s == ZLV_INTERRUPTED || s == ZLV_WORK_LIMIT ||
      s == ZLV_MEM_LIMIT) {
    return 1;
  }
  const mdlsolution *sol = model_->solution;
  if (sol == nullptr || sol->x == nullptr || sol->slack == nullptr || sol->pi == nullptr ||
      sol->rc == nullptr) {
    // After numerical trouble, missing vectors are no obstacle, since the simplex run in discard()
    // doesn't need them.
    if (s == ZLV_NUMERIC) {
      *discard = true;
      return 0;
    }
    logmsg(env_, "Barrier solution isn't available for crossover\n");
    return 1;
  }
  const double p = sol->primalobj, q = mdlsoldualobj(sol);
  const double gap = std::fabs(p - q);
  // With a primal objective of 100, a gap above 50.5 discards the point. The NaN tests are needed
  // because a comparison with NaN is false and would let the point through.
  if (gap > 0.5 * std::fabs(p) + 0.5 || s == ZLV_NUMERIC || sol->primalinf > 1000 ||
      sol->dualinf > 1000 || std::isnan(gap) || std::isnan(sol->primalinf) ||
      std::isnan(sol->dualinf)) {
    *discard = true;
    return 0;
  }
  // With p = 100 the limit is 0.1000001: q = 99.8 sets the flag, q = 99.95 does not.
  gapflag_ = gap > 0.001 * std::fabs(p) + 1e-7 ? 1 : 0;
  return 0;
}

// Does nothing without an lpinfo record. Barrier and PDHG counts are reported only for source 0
// and are zeroed otherwise.
void xorun::recordlp(int iters) {
  mdllpinfo *lp = model_->lpinfo;
  if (lp == nullptr) return;
  if (env_->par[P_OutputFlag].i >= 0) model_->runtime = elapsed(wc_);
  lp->itercount = iters;
  const mdlsolution *sol = model_->solution;
  if (source_ == 0 && sol != nullptr) {
    lp->baritercount = sol->itercount;
    lp->pdhgitercount = sol->pdhgitercount;
    lp->isconvex = sol->isconvex;
  } else {
    lp->baritercount = 0;
    lp->pdhgitercount = 0;
    if (sol != nullptr) lp->isconvex = sol->isconvex;
  }
}

int xorun::discard() {
  const mdlsolution *sol = model_->solution;
  recordlp(0);
  if (sol != nullptr && sol->itercount > 0) {
    logmsg(env_, "Barrier solution is discarded due to poor numerical quality\n");
  } else if (sol != nullptr && sol->pdhgitercount > 0) {
    logmsg(env_, "PDHG solution is discarded due to poor numerical quality\n");
  } else {
    logmsg(env_, "Solution is discarded due to poor numerical quality\n");
  }
  const mdldata *d = model_->data;
  int method = 1;
  // One distinct objective value with at least two distinct right-hand sides selects the primal
  // simplex, and that solve runs even under ZELV_PAR_EARLYQUIT. In other cases that parameter ends
  // the run without an answer, or the dual simplex runs.
  if (spxdistinctvals(d->numvars, d->obj) == 1 && spxdistinctvals(d->numconstrs, d->rhs) >= 2) {
    method = 0;
  } else if (env_->par[P_ZELV_PAR_EARLYQUIT].i != 0) {
    model_->status = CONC_NOANSWER;
    return 0;
  }
  // Under automatic scaling with sclmethod 2 the model is unscaled and scaled again while P_Method
  // names the simplex about to run.
  if (env_->par[P_ScaleFlag].i < 0 && d->sclmethod == 2) {
    sclunscalemodel(model_, SCL_UNSCALEFULL);
    parsaver methodsaver(env_);
    int rc = methodsaver.setint(P_Method, method);
    if (rc == 0) rc = sclscalemodel(model_, env_->par[P_ScaleFlag].i);
    if (rc != 0) return rc;
  }
  return spxsolve(model_, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, wc_);
}

// Fills P_ and D_ in the model's own space. For a warm start only x and y are known here; slacks
// and reduced costs stay 0 until buildwork() derives them.
int xorun::vectors() {
  const mdldata *d = model_->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  // At least one entry is requested, so an empty model can't have a zero-size allocation mistaken
  // for lack of memory.
  const size_t len = static_cast<size_t>(std::max(n + m, 1));
  P_ = static_cast<double *>(envcalloc(env_, len, sizeof(double)));
  D_ = static_cast<double *>(envcalloc(env_, len, sizeof(double)));
  if (P_ == nullptr || D_ == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  if (source_ == 0) {
    const mdlsolution *sol = model_->solution;
    std::copy(sol->x, sol->x + n, P_);
    std::copy(sol->slack, sol->slack + m, P_ + n);
    std::copy(sol->rc, sol->rc + n, D_);
    std::copy(sol->pi, sol->pi + m, D_ + n);
    return 0;
  }
  if (model_->lpinfo == nullptr) {
    int rc = mdlensurelpinfo(model_);
    if (rc != 0) return rc;
  }
  const mdlwarmstart *ws = model_->warmstart;
  // Entries not given count as 0.
  for (int32_t j = 0; j < n; j++) {
    const double v = ws->starts[j];
    // Both comparisons fail for NaN, so it becomes 0 just like a value of magnitude 1e100 or more.
    P_[j] = v < 1e100 && v > -1e100 ? v : 0.0;
  }
  for (int32_t i = 0; i < m; i++) {
    const double v = ws->starts[n + i];
    D_[n + i] = v < 1e100 && v > -1e100 ? v : 0.0;
  }
  return 0;
}

// The vectors in the work area's scaled internal space; the start vectors completed with the
// row slacks and reduced costs they imply.
int xorun::buildwork() {
  ZLVenv *env = env_;
  parslot *par = env->par;
  // vectors() has already copied what it needs from the warm start, so this must not move ahead of
  // it.
  mdlfreewarmstart(model_);
  mdlfreelpwork(&model_->lpwork);
  parsetinternaldbl(env, P_PerturbValue, std::min(par[P_PerturbValue].d, 1e-6));
  const double mtol = saver_.entrydbl(P_MarkowitzTol);
  const bool doubtful = source_ == 0 && model_->solution != nullptr && model_->solution->doubtful;
  // The entry value is only ever raised: 0.01 becomes 0.1, or 0.5 for a doubtful solution, while
  // 0.6 stays. It is set before spxbuildwork so that it is in force during the build.
  parsetinternaldbl(env, P_MarkowitzTol, std::max(doubtful ? 0.5 : 0.1, mtol));
  int rc = spxbuildwork(model_, 2, wc_);
  if (rc != 0) return rc;
  built_ = true;
  spxwork *w = model_->lpwork;
  if (w->status != SPX_RUNNING) {
    model_->status = w->status;
    // A negative result means stopped with a status already stored; body() turns it into 0.
    return -1;
  }
  const mdldata *d = model_->data;
  const int32_t n = d->numvars, m = d->numconstrs;
  double *x = P_, *s = P_ + n, *dj = D_, *y = D_ + n;
  if (source_ == 0) {
    sclvecstoscaled(model_, x, s, dj, y);
    sclnegrowvec(model_, y);
    sclflipnegcols(d, x, s, dj, y);
  } else {
    sclvecstoscaled(model_, x, nullptr, nullptr, y);
    sclflipnegcols(d, x, nullptr, nullptr, y);
    const double sense = d->objsense < 0 ? -1.0 : 1.0;
    for (int32_t i = 0; i < m; i++) y[i] *= sense;
    // Each slack starts at its right-hand side and loses the column contributions in the same pass
    // that forms the reduced costs. A right-hand side of 10 with a coefficient of 2 at x = 3
    // leaves 4.
    for (int32_t i = 0; i < m; i++) s[i] = w->rhs[i];
    double ops = 0;
    for (int32_t j = 0; j < n; j++) {
      double r = w->cost[j];
      const int64_t b = w->colbeg[j], e = b + w->colcnt[j];
      for (int64_t t = b; t < e; t++) {
        s[w->colind[t]] -= w->colval[t] * x[j];
        r -= w->colval[t] * y[w->colind[t]];
      }
      dj[j] = r;
      ops += static_cast<double>(e - b);
    }
    workadd(wc_, 4.0 * ops * wc_->rate);
  }
  w->slackstart = 1;
  w->iters = model_->lpinfo != nullptr ? std::trunc(model_->lpinfo->itercount) : 0.0;
  w->iterbase = 0;
  w->numtrouble = 0;
  w->repaircount = 0;
  w->ntmpfix = 0;
  if (source_ == 1) {
    double v = 0;
    for (int32_t j = 0; j < n; j++) v += w->cost[j] * x[j];
    // Undoes the objective scale and adds the constant, with a scale of 0 read as 1: v = 50, scale
    // 0.5 and constant 3 give 103.
    w->objval = v / (w->objscale != 0 ? w->objscale : 1.0) + w->objcon;
    w->priminf = 0;
    w->dualinf = 0;
  } else {
    const mdlsolution *sol = model_->solution;
    // The midpoint stands in for the objective of a point whose primal and dual values differ: 10
    // and 8 give 9, stored as -9 when maximizing.
    const double mid = 0.5 * (sol->primalobj + mdlsoldualobj(sol));
    w->objval = d->objsense < 0 ? -mid : mid;
    w->priminf = sol->primalinf;
    w->dualinf = sol->dualinf;
  }
  if (xochecklimits(w, wc_) != 0) return -1;
  return 0;
}

// Columns within FeasibilityTol of a bound with a zero interior dual are kept out of the
// candidates (crossover from an interior solution only, not from a mapped symmetric one).
void xorun::nearbound() {
  spxwork *w = model_->lpwork;
  const int32_t n = w->n;
  const mdlsolution *sol = model_->solution;
  if (source_ != 0 || n == 0 || sol == nullptr || sol->kind == 6 || model_->symxover != 0) {
    return;
  }
  mark_ = static_cast<int32_t *>(envcalloc(env_, static_cast<size_t>(n), sizeof(int32_t)));
  // Failing to get the marks is no error: xocandidates takes a null mark as no column held back.
  if (mark_ == nullptr) return;
  const double ftol = env_->par[P_FeasibilityTol].d;
  const double otol = env_->par[P_OptimalityTol].d;
  for (int32_t j = 0; j < n; j++) {
    if (std::fabs(D_[j]) >= otol) continue;
    if (std::fabs(P_[j] - w->lb[j]) < ftol || std::fabs(P_[j] - w->ub[j]) < ftol) mark_[j] = 1;
  }
}

// Picks primal (0) or dual (1) simplex from the Crossover setting and the push results, then hands
// over the iteration count and the point where one is needed.
int xorun::finalsimplex(const xopushstate &st, bool fellback, int trouble) {
  spxwork *w = model_->lpwork;
  const int32_t n = w->n, m = w->m;
  const int crossover = env_->par[P_Crossover].i;
  const double otol = env_->par[P_OptimalityTol].d;
  int method = 1;
  if (crossover == 1 || crossover == 3) {
    method = 0;
  } else if (crossover == -1) {
    // The automatic setting tests in order: a slack fallback goes primal, leftover primal
    // candidates go dual, and known dual infeasibility, a primal feasible point or a quadratic
    // term goes primal. What is left depends on fresh reduced costs.
    if (fellback) {
      method = 0;
    } else if (st.remaining > 0) {
      method = 1;
    } else if (w->dualinf != 0 || w->priminf <= 0 || w->quad != 0) {
      method = 0;
    } else {
      int rc = xodualrecompute<double>(w, D_, 0, 0, 0, nullptr, nullptr, nullptr, wc_);
      if (rc != 0) return rc;
      double maxinf = 0, maxbasic = 0;
      xodualstats(n + m, D_, w->vstat, &maxinf, &maxbasic, nullptr, st.dualthresh, nullptr,
                  nullptr, nullptr);
      // The dual simplex needs a dual feasible start, so the two maxima together must stay below
      // the tolerance: 4e-7 + 3e-7 passes at 1e-6, 6e-7 + 5e-7 does not.
      method = maxbasic + maxinf < otol ? 1 : 0;
    }
  } else {
    // remaining is still -1 if the primal push never wrote it, which selects the primal simplex.
    method = st.remaining >= 0 ? 1 : 0;
  }
  // trouble gets to 2 only when gapflag_ was set and the single restart also met a poor basis.
  if (trouble == 2) w->numtrouble += 10;
  // The final simplex continues the run's iteration count and log.
  if (model_->lpinfo != nullptr) {
    model_->lpinfo->itercount = w->iterbase + w->iters;
    model_->lpinfo->loghead = w->loghead;
    model_->lpinfo->carryover = 1;
  }
  swresume(&timing_.finalsimplex, &wc_->work);
  int rc = 0;
  if (method == 0 && st.remaining != 0) {
    // The primal simplex starts from the statuses with the point as start values, in the
    // model's scale: columns as the caller sees them, slacks in the internal orientation.
    std::vector<int32_t> basis(static_cast<size_t>(n + m));
    std::vector<double> xs(static_cast<size_t>(n)), ss(static_cast<size_t>(m));
    const mdldata *d = model_->data;
    for (int32_t v = 0; v < n + m; v++) {
      const int32_t s = w->vstat[v];
      // Basis positions collapse to 0 and fixed statuses become plain bounds; a superbasic
      // variable keeps its status, which is why its value has to be passed along.
      basis[v] = s >= 0 ? 0 : (s == VSTAT_FIXED || s == VSTAT_LOWER ? VSTAT_LOWER : s);
      if (s == VSTAT_UPPERFIXED) basis[v] = VSTAT_UPPER;
    }
    for (int32_t j = 0; j < n; j++) {
      double v = P_[j];
      if (w->colscale != nullptr) v *= w->colscale[j];
      xs[j] = mdlcolnegated(d, j) ? -v : v;
    }
    // Row scaling works opposite to column scaling: a scaled slack of 6 with row factor 2 is 3 in
    // the model, whereas a column value is multiplied by its factor.
    for (int32_t i = 0; i < m; i++) ss[i] = w->rowscale != nullptr ? P_[n + i] / w->rowscale[i] : P_[n + i];
    rc = spxsolve(model_, 0, basis.data(), basis.data() + n, xs.data(), ss.data(), nullptr,
                  nullptr, wc_);
  } else {
    rc = spxsolve(model_, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, wc_);
  }
  swstopat(&timing_.finalsimplex, &wc_->work);
  return rc;
}

int xorun::body() {
  parslot *par = env_->par;
  if (source_ == 0) {
    bool discardit = false;
    if (checkinterior(&discardit) != 0) return 0;
    if (discardit) return discard();
  } else if (model_->warmstart == nullptr || model_->warmstart->starts == nullptr) {
    return ZLV_ERROR_DATA_NOT_AVAILABLE;
  }
  int rc = vectors();
  if (rc != 0) return rc;
  rc = buildwork();
  if (rc != 0) return rc < 0 ? 0 : rc;
  spxwork *w = model_->lpwork;
  const int32_t n = w->n, m = w->m;
  // Needs the scaled bounds from buildwork(), and runs before xoadjust moves the point so that the
  // marks describe the original interior values.
  nearbound();

  if (source_ == 0 && par[P_ZELV_PAR_CROSSOVERADJ].i != 0) {
    xoadjust(model_, w, P_, P_ + n, D_, D_ + n, par[P_ZELV_PAR_CROSSOVERADJ].i);
  }
  list_ = static_cast<int32_t *>(envmalloc(env_, sizeof(int32_t) * std::max(n + m, 1)));
  if (list_ == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  xocandresult cands;
  xocandidates(w, P_, D_, mark_, list_, &cands);
  envfree(env_, mark_);
  mark_ = nullptr;

  const size_t len = static_cast<size_t>(std::max(n + m, 1));
  savedstat_ = static_cast<int32_t *>(envmalloc(env_, len * sizeof(int32_t)));
  savedP_ = static_cast<double *>(envmalloc(env_, len * sizeof(double)));
  if (savedstat_ == nullptr || savedP_ == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The snapshot holds the statuses from xocandidates before any basis is installed. D_ needs no
  // copy because the dual push takes it as const and the primal push doesn't receive it.
  std::copy(w->vstat, w->vstat + n + m, savedstat_);
  std::copy(P_, P_ + n + m, savedP_);

  xopushstate st{};
  st.startstatus = startstatus_;
  // With ZELV_PAR_RECROSSOVER at 0 the first attempt is already the last one.
  st.lastattempt = par[P_ZELV_PAR_RECROSSOVER].i == 0 ? 1 : 0;
  st.remaining = -1;
  st.dualthresh = cands.dualthresh;
  st.crossover = par[P_Crossover].i;
  st.timing = &timing_;
  int trouble = gapflag_;
  int lumethod = par[P_ZELV_PAR_CROSSOVERLU].i;
  double pivthresh = 0.1;
  bool first = true;
  bool lastabandoned = false;
  for (;;) {
    rc = xostartbasis(model_, w, &req_, list_, cands.ncands, first ? 1 : 0, lumethod,
                      cands.sparsefl, pivthresh, &timing_, wc_);
    if (rc != 0) return rc;
    if (w->status != SPX_RUNNING) return 0;
    if (cands.ncands > 0) {
      // Columns barely off a bound with a large reduced cost go to that bound; slacks likewise.
      const double ftol = par[P_FeasibilityTol].d;
      // With a tolerance of 1e-6 this is 1e-4. A nonbasic column 5e-5 above its lower bound then
      // moves there if its reduced cost exceeds 5e-3; the upper bound mirrors this with the sign
      // reversed.
      const double near = std::min(100 * ftol, 0.001);
      for (int32_t j = 0; j < n; j++) {
        if (w->vstat[j] != VSTAT_FREE) continue;
        const double a = P_[j] - w->lb[j];
        if (a < near && D_[j] > 100 * a) {
          w->vstat[j] = VSTAT_LOWER;
        } else if (P_[j] - w->ub[j] > -near && D_[j] < 100 * (P_[j] - w->ub[j])) {
          w->vstat[j] = VSTAT_UPPER;
        }
      }
      for (int32_t i = 0; i < m; i++) {
        const int32_t v = n + i;
        if (w->vstat[v] == VSTAT_FREE && P_[v] > ftol && P_[v] < near && 10 * P_[v] < D_[v]) {
          w->vstat[v] = VSTAT_LOWER;
        }
      }
    }
    w->iters = model_->lpinfo != nullptr ? std::trunc(model_->lpinfo->itercount) : 0.0;
    rc = xocallback(w, wc_);
    if (rc != 0) return rc;
    if (xochecklimits(w, wc_) != 0) return 0;
    // xostartbasis returns at once on an empty list, so the basis has to be set here before the
    // pushes.
    if (cands.ncands == 0) xoslackbasis(w, P_, false);

    // Push order.
    const int X = st.crossover;
    const bool A = X < 3 && (X >= 0 || cands.densefl < 2);
    const bool B = trouble >= 2 && X != 0;
    // Normally Crossover 0 to 2 runs the dual push first and 3 or more the primal push. A negative
    // setting goes dual first unless densefl is 2. trouble of 2 swaps the order, except for
    // Crossover 0: setting 1 then gives A and B both true, so primal comes first.
    const bool primalfirst = A == B;
    st.abandon = 0;
    bool restart = false;
    for (int k = 0; k < 2; k++) {
      const bool primal = (k == 0) == primalfirst;
      const int runsfirst = k == 0 ? 1 : 0;
      if (primal) {
        // A quadratic term switches the pushes to long double, matching the width of the work
        // area.
        rc = w->quad != 0
                 ? xoprimalpush<long double>(w, &st, P_, P_ + n, runsfirst, par[P_FeasibilityTol].d, wc_)
                 : xoprimalpush<double>(w, &st, P_, P_ + n, runsfirst, par[P_FeasibilityTol].d, wc_);
      } else {
        rc = w->quad != 0
                 ? xodualpush<long double>(w, &st, D_, D_ + n, P_, P_ + n, runsfirst, wc_)
                 : xodualpush<double>(w, &st, D_, D_ + n, P_, P_ + n, runsfirst, wc_);
      }
      if (rc != 0) return rc;
      if (w->status != SPX_RUNNING) return 0;
      if (st.abandon != 0) {
        if (st.lastattempt == 0) restart = true;
        break;
      }
    }
    lastabandoned = st.abandon != 0;
    if (!restart) break;
    // One restart from a more careful start basis.
    st.lastattempt = 1;
    w->markowitztol = std::max(w->markowitztol, 0.9);
    // Tested before trouble is raised below. A kappa of 1e15 with trouble 0 keeps the threshold at
    // 0.1 and only raises trouble to 1; with trouble 1 it moves to 0.3 and the push order is
    // swapped as well.
    if (w->ntmpfix > 0 || st.kappa > 1e17 || (st.kappa > 1e14 && trouble != 0)) pivthresh = 0.3;
    // Method 2 can take the first candidates without an independence test, so the retry uses the
    // automatic choice.
    if (lumethod == 2) lumethod = -1;
    if (w->ntmpfix > 0 || st.kappa > 1e14) {
      trouble++;
      spxshrinkluintsel(w);
    }
    std::copy(savedstat_, savedstat_ + n + m, w->vstat);
    std::copy(savedP_, savedP_ + n + m, P_);
    logmsg(env_, "\n");
    logmsg(env_, "Restart crossover...\n");
    logmsg(env_, "\n");
    first = false;
  }

  // Push summary.
  if (!lastabandoned && w->quad == 0) {
    rc = xodualrecompute<double>(w, D_, 0, 0, 0, nullptr, nullptr, nullptr, wc_);
    if (rc != 0) return rc;
    double sumbasic = 0, suminf = 0;
    xodualstats(n + m, D_, w->vstat, nullptr, nullptr, nullptr, w->feastol, &suminf, &sumbasic,
                nullptr);
    // Refreshed before the log line and before finalsimplex(), which reads it to choose the
    // method.
    w->dualinf = sumbasic + suminf;
  }
  w->iters += 1;
  spxlogline(w, 5, 1, wc_, w->iterbase + w->iters, 0.0, w->priminf, w->dualinf);
  recordlp(static_cast<int>(w->iterbase + w->iters));
  // Carries a tolerance raised by the restart into the final simplex; run() restores the entry
  // value afterwards.
  parsetinternaldbl(env_, P_MarkowitzTol, w->markowitztol);
  if (xochecklimits(w, wc_) != 0) return 0;

  bool fellback = false;
  if (lastabandoned) {
    if (par[P_ZELV_PAR_EARLYQUIT].i != 0) {
      model_->status = CONC_NOANSWER;
      return 0;
    }
    parsetinternaldbl(env_, P_PerturbValue, saver_.entrydbl(P_PerturbValue));
    w->ntmpfix = 0;
    xoslackbasis(w, P_, true);
    // Zero keeps finalsimplex() from passing the abandoned point as start values.
    st.remaining = 0;
    w->repaircount = 0;
    fellback = true;
  }
  w->slackstart = 0;
  return finalsimplex(st, fellback, trouble);
}

}  // namespace

// Without a caller's counter a local one is used, so the rest of the run can rely on wc_.
int xosolve(ZLVmodel *model, int source, workctr *work) {
  if (model == nullptr || model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  workctr local;
  if (work == nullptr) {
    workctrinit(&local, 0);
    work = &local;
  }
  xorun run(model, source, work);
  return run.run();
}

// Setting 5 goes to the concurrent crossover when more than one thread and
// ZELV_PAR_CROSSOVERTHREADS permit. Otherwise it is replaced by -1 before xosolve reads it, so the
// driver makes its automatic choices.
int xostart(ZLVmodel *model, int threads, workctr *work) {
  ZLVenv *env = model->env;
  if (env->par[P_Crossover].i != 5) return xosolve(model, 0, work);
  if (threads > 1 && env->par[P_ZELV_PAR_CROSSOVERTHREADS].i != 0) return concxover(model, work);
  parsaver saver(env);
  int rc = saver.setint(P_Crossover, -1);
  if (rc != 0) return rc;
  return xosolve(model, 0, work);
}

}  // namespace zelvon
