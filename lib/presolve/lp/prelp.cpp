// The LP presolve driver: set-up, passes of sweeps over the change queue under a step limit and
// a work budget, the closing steps, the build of the presolved model and transform, the finish
// (convexity of a quadratic objective) and the exit with its status mapping.
#include "presolve/lp/prelp.h"

#include <algorithm>
#include <cstring>

#include "barrier/barsolve.h"
#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "features/derived/derived.h"
#include "model/callbacks/callback.h"
#include "model/store/deactview.h"
#include "model/model.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/predeplines.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "presolve/dualred/predualred.h"
#include "presolve/lp/prelpcore.h"
#include "presolve/lp/prelpsteps.h"
#include "presolve/mipred/premipred.h"
#include "presolve/quad/prequad.h"
#include "presolve/sparsify/presparsify.h"
#include "presolve/transform/precrush.h"
#include "presolve/transform/pretrans.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/modelclass.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// The presolved model's quadratic parts: quadratic constraints are rewritten into second-order
// cones (only checked when the method is 7); a quadratic objective alone gets the convexity
// test.
int prelpfinish(ZLVmodel *model, ZLVmodel *presolved, pretrans *trans, workctr *work) {
  if (presolved == nullptr) return 0;
  if (presolved->data->numbilinear > 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Presolve of quadratically constrained models not available");
    return ZLV_ERROR_NOT_SUPPORTED;
  }
  if (presolved->data->numqconstrs > 0) {
    const int action = model->env->par[P_Method].i == 7 ? 0 : 1;
    return preqfactorxformon(model, presolved, trans, 0, action, work);
  }
  if (modelisqp(presolved) != 0) {
    // Adjust mode (an adjustment up to PSDTol is applied) unless the method is 7, which only
    // measures it.
    double diag = 0.0;
    const bool measure = model->env->par[P_Method].i == 7;
    return barobjqpsd(presolved, 0, measure ? &diag : nullptr, nullptr, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
  }
  return 0;
}

// A presolved model with piecewise-linear objective terms that goes to the barrier, PDHG or
// the NL barrier (none of which reads the terms), or that has quadratic parts besides, or any
// presolved model under ZELV_PAR_PWLMETHOD 1, is replaced by its copy in which the terms are
// columns and rows: the kept columns and rows first, the pieces and their rows appended; the
// transform counts the appended columns. Without this the barrier solved the rows with the
// terms left out (a model with an optimum ended "unbounded").
int convertpwlterms(ZLVmodel *model, ZLVmodel **presolved, pretrans *trans) {
  ZLVmodel *p = *presolved;
  if (p == nullptr || trans == nullptr || p->data->npwlcols == 0) return 0;
  mdldata *pd = p->data;
  const mdldata *d = model->data;
  const parslot *par = model->env->par;
  const int method = par[P_Method].i;
  const bool wanted = par[P_ZELV_PAR_PWLMETHOD].i == 1 || d->numqnzs > 0 ||
                      d->numqconstrs > 0 || pd->numqnzs > 0 || pd->numqconstrs > 0 ||
                      method == 2 || method == 6 || method == 7;
  if (!wanted) return 0;
  // The presolved data keep the terms only in segment form, which the conversion reads.
  const int32_t terms = pd->numpwlobjvars;
  if (terms == 0) pd->numpwlobjvars = pd->npwlcols;
  ZLVmodel *copy = nullptr;
  int rc = dercopyconvpwl(p, &copy);
  pd->numpwlobjvars = terms;
  if (rc != 0 || copy == nullptr) return rc;
  trans->added3 = copy->data->numvars - pd->numvars;
  copy->ownermodel = p->ownermodel;
  copy->presolvedlazyattr = p->presolvedlazyattr;
  copy->presolvedtarget = p->presolvedtarget;
  mdlfree(presolved);
  *presolved = copy;
  return 0;
}

// The status of a proof found by presolve, from the kind of input and DualReductions. An
// unboundedness proof never reads as infeasible.
int mapstatus(ZLVmodel *model, int code, bool aggregated) {
  ZLVenv *env = model->env;
  const double bound = std::min(env->par[P_ZELV_PAR_PREINFBND].d, env->par[P_ZELV_PAR_INFBOUND].d);
  auto testb = [&] { return objbndsfinite(model, bound) != 0 ? PRE_INFEASIBLE : PRE_INFORUNBD; };
  auto testa = [&] { return modelisboundonly(model) != 0 ? PRE_UNBOUNDED : testb(); };
  const bool dualred = env->par[P_DualReductions].i != 0;
  if (aggregated) {
    if (code == PRE_INFEASIBLE || code == PRE_UNBOUNDED) return testa();
    if (code == PRE_INFORUNBD) return testb();
    return code;
  }
  if ((code == PRE_INFEASIBLE && dualred) || code == PRE_INFORUNBD) return testb();
  if (code == PRE_UNBOUNDED) return testa();
  return code;
}

// One run of the reductions on the working model.
class lprun {
 public:
  lprun(ZLVenv *e, prewmodel *wm, workctr *wk) : env(e), w(wm), work(wk), par(e->par) {}

  ZLVenv *env;
  prewmodel *w;
  workctr *work;
  const parslot *par;
  int rc = 0;
  int32_t steps = 0;
  bool closing = false;  // the step limit or a spent budget sends the driver to the closing
  bool light = false;
  int depmode = 0;  // bit 1: dependent equality rows, bit 2: dependent free columns
  stopwatch parallel{};
  presnap lastsweep{};  // the start of the last sweep

  int i(parid id) const { return par[id].i; }
  bool dualred() const { return par[P_DualReductions].i != 0; }
  bool primalonly() const { return w->fullmode == 0; }
  bool hasqc() const { return w->hasqc != 0; }
  bool hasqobj() const { return w->qdiag != nullptr; }
  bool halt() const { return rc != 0 || closing; }
  bool limited() const { return w->prelimit < 0 || steps >= w->prelimit; }

  // One counted step.
  template <typename F>
  void run(F f, int32_t count = 1) {
    if (halt()) return;
    rc = f();
    steps += count;
    if (rc == 0 && limited()) closing = true;
  }
  // A step that is not counted.
  template <typename F>
  void uncounted(F f) {
    if (halt()) return;
    f();
  }
  // The limit checks; with lifted set only termination is tested.
  void limits(bool lifted) {
    if (halt()) return;
    rc = preprogress(env, w);
    if (rc != 0) return;
    const double budget = w->workbudget;
    if (lifted) w->workbudget = PRE_NOVALUE;
    rc = prechecklimits(env, w, nullptr);
    if (lifted) w->workbudget = budget;
    if (rc == 0 && w->prelimit < 0) closing = true;
  }
  void level(int l) { preqsetlevel(w->chgq, l); }
  void compact() { preqcompact(w->chgq, w); }
  bool parallelbudget() const {
    return work == nullptr || swfraction(&parallel, &work->work) < 0.8;
  }
  int32_t livecols() const {
    int32_t k = 0;
    for (int32_t j = 0; j < w->ncols; ++j) k += w->colcnt[j] >= 0 ? 1 : 0;
    return k;
  }
  int32_t liverows() const {
    int32_t k = 0;
    for (int32_t r = 0; r < w->nrows; ++r) k += w->rowcnt[r] >= 0 ? 1 : 0;
    return k;
  }
  void boundpass() {
    if (hasqc() && i(P_Presolve) != 2) {
      run([&] { return preqcpass(env, w, w->wlb, w->wub, 0, 0); });
    } else {
      run([&] { return prelpbndpre(w, env); });
    }
  }

  void entry();
  void sweeps(int32_t p);
  void pass(int32_t p);
  void passes();
  void closingsteps();
};

void lprun::entry() {
  const int presolve = i(P_Presolve);
  light = (presolve == -1 || presolve == 1) && w->structclass == 4;
  if (!light) {
    run([&] { return prelpemptyrows(w, env); });
    if (halt()) return;
    if (!primalonly() && w->npwl == 0 && !hasqobj()) run([&] { return prelpfixtol(w, env); });
    if (halt()) return;
  }
  prerowactc(w, env, 0, nullptr);
  if (!light && i(P_ZELV_PAR_PREBOUND) != 0) run([&] { return prelpbnd2(w, env); });
  if (hasqobj() && dualred()) run([&] { return preqobjfixcol(w, env); });
  if (hasqc() && !halt()) {
    rc = prelpbndcopies(env, w);
    if (rc == 0) {
      precopy(w->wlb, w->lb, w->ncols);
      precopy(w->wub, w->ub, w->ncols);
      run([&] { return preqcpass(env, w, w->wlb, w->wub, 0, 0); });
    }
  }
}

void lprun::sweeps(int32_t p) {
  for (int32_t r = 0; !halt(); ++r) {
    presnap &a = lastsweep;
    prepasssnap(w, &a);
    level(2);
    limits(true);
    if (halt()) return;
    compact();
    if (i(P_ZELV_PAR_PREBOUND) > 1 && p == 0 && r < 2) run([&] { return prelpbndpre(w, env); });
    run([&] { return prelpsinglecol(w, env); });
    run([&] { return prelprowsing(w, env); });
    if (!primalonly()) run([&] { return prelprow8(w, env); });
    run([&] { return prelprowredund(w, env, 0); });
    if (light || prepassprogress(w, &a) <= std::max(r - 5, 0) * 1e-11) return;
  }
}

void lprun::pass(int32_t p) {
  const int presolve = i(P_Presolve);
  if (dualred()) {
    run([&] { return prelpdualfix(w, env); });
    run([&] { return prelptrivialpt(w, env, work); });
  }
  if (!light && dualred() && (p < 5 || presolve == 2)) {
    boundpass();
    run([&] { return prelpdualprop(w, env); });
    if (hasqc() || presolve == 2) run([&] { return prelpsinglecol(w, env); });
    run([&] { return prelprowsing(w, env); });
    if (!primalonly()) run([&] { return prelprow8(w, env); });
  } else {
    boundpass();
    if (presolve == 2 || hasqc()) run([&] { return prelpsinglecol(w, env); });
  }
  limits(true);
  if (!light) {
    if (dualred() && presolve == 2) run([&] { return prelpdual2(env, w); });
    if (i(P_ZELV_PAR_PREPARALLEL) != 0) {
      if (dualred() && parallelbudget()) {
        run([&] { return preparallel(w, env, &parallel, 1, 0, nullptr); });
      }
      if (parallelbudget()) run([&] { return preparallel(w, env, &parallel, 0, 0, nullptr); });
    }
  }
  if (dualred()) {
    if (w->npwl > 0) run([&] { return prelppwldualfix(w, env); });
    uncounted([&] { prelpineqtoeq(w, env); });
  }
  const int aggregate = i(P_Aggregate);
  if (aggregate != 0 && (p == 0 || aggregate > 1) &&
      (!light || livecols() < 20 * static_cast<int64_t>(liverows()))) {
    if (primalonly() && env->submiplevel == 0 && i(P_AggFill) > 0) {
      run([&] { return prelpaggrprep(w, env); }, 2);
    }
    run([&] { return prelpaggregate(w, env); });
  }
  if (i(P_ZELV_PAR_PREDERIVED) != 0 && dualred() && i(P_PreCrush) == 0) {
    run([&] { return prelpderived(w, env); });
  }
  if (!halt()) {
    int32_t count = 0;
    const int32_t *list = nullptr;
    preqrows1(w->chgq, w, &count, &list);
    prerowactc(w, env, count, list);
  }
  if (hasqobj() && dualred()) run([&] { return preqobjfixcol(w, env); });
  const int tworows = i(P_ZELV_PAR_PRETWOROWS);
  if (tworows > 0 || (tworows == -1 && presolve == 2)) {
    run([&] { return prelptworows(w, env, std::max(tworows, 1)); });
  }
  if (p == 0 && !light && i(P_ZELV_PAR_PRESYMMPASSES) < 0 && !halt()) {
    // Symmetric copies of a large LP folded into one; once any are folded, the automatic
    // dependent-row mode turns to 0.
    int32_t count = 0;
    const int32_t livec = livecols();
    const int32_t liver = liverows();
    if (livec >= 500 && liver >= 100 && w->npwl == 0 && !hasqobj() && !hasqc() &&
        w->ncones == 0) {
      const double limit = 0.2 * w->workbudget + 1e7;
      rc = presymmetry(env, w, i(P_Symmetry) < 2 ? 5 : 5000, 0, &count, livec, 1.1,
                       i(P_Symmetry) >= 2 ? 10 * limit : limit);
    }
    if (count > 0 && i(P_PreDepRow) == -1) depmode = 0;
  }
  // Dependent equality rows, then dependent free columns (fixed at 0; needs dual reductions).
  if (p == 0 && (depmode & 1) != 0) {
    run([&] { return lpindepbasis(w, nullptr, env, nullptr, 1, work); });
  }
  if (p == 0 && (depmode & 2) != 0 && dualred()) {
    run([&] { return lpindepbasis(w, nullptr, env, nullptr, 2, work); });
  }
}

void lprun::passes() {
  int32_t npass = i(P_PrePasses);
  if (npass < 0) npass = i(P_Presolve) == 1 ? 5 : light ? 10 : 100;
  presnap b{};
  for (int32_t p = 0; p < npass && !halt(); ++p) {
    sweeps(p);
    if (halt()) return;
    level(1);
    if (livecols() == 0 || liverows() == 0) return;
    if (p > 0 && prepassprogress(w, &b) <= std::max(p - 2, 0) * 1e-4) return;
    prepasssnap(w, &b);
    compact();
    run([&] { return prelprowredund(w, env, 1); });
    pass(p);
    limits(false);
    if (halt()) return;
    if (prepassprogress(w, &lastsweep) <= 1e-6) return;
  }
}

void lprun::closingsteps() {
  if (rc != 0) return;
  if (preqlevel(w->chgq) != 0) {
    level(0);
    compact();
  }
  if (w->prelimit == -1) {
    w->prelimit = i(P_ZELV_PAR_PRELIMIT);
    w->workbudget = PRE_NOVALUE;
    closing = false;
  } else if (limited()) {
    return;
  }
  closing = false;
  if (hasqobj() && dualred()) run([&] { return preqobjfixcol(w, env); });
  if (hasqc()) {
    run([&] { return preqcpass(env, w, nullptr, nullptr, 0, 0); });
    run([&] { return prelpsinglecol(w, env); });
    run([&] { return preqcpass(env, w, nullptr, nullptr, 0, 0); });
    run([&] { return prelpsinglecol(w, env); });
  }
  if (env->submiplevel == 0 && i(P_Presolve) != 0 && i(P_PreSparsify) == 2) {
    run([&] { return presparsify(w, env, nullptr, 0, 0); });
  }
  for (int guard = 0; guard < 1000000 && !halt(); ++guard) {
    run([&] { return prelprowredund(w, env, 1); });
    if (!dualred()) break;
    const int32_t before = w->ndelcols;
    run([&] { return prelpdualfix(w, env); });
    if (w->ndelcols == before) break;
  }
  if (i(P_ZELV_PAR_PREBOUND) != 0) {
    const int32_t before = w->ndelrows;
    run([&] { return prelpbndtight(w, env); });
    if (w->ndelrows > before && dualred()) run([&] { return prelpdualfix(w, env); });
  }
  if (w->npwl > 0) uncounted([&] { prelppwltrim(w); });
}

// The reductions: entry by presolve level, passes, closing.
// Which dependent-line steps pass 0 runs: PreDepRow when set, else by the settings and the
// model's shape.
int deplinemode(ZLVenv *env, const prewmodel *w) {
  const parslot *par = env->par;
  const int deprow = par[P_PreDepRow].i;
  if (deprow != -1) return deprow;
  const int method = par[P_Method].i;
  if (par[P_ZELV_PAR_PRESYMMPASSES].i >= 1) return 0;
  if (par[P_Presolve].i == 2) return 3;
  if (par[P_Presolve].i == 1) return 0;
  if (method == 2 || method == 7 || w->dualmode != 0) return 3;
  if (method == 6) return 0;
  if (w->structclass == 1) return 3;
  if (par[P_ZELV_PAR_INTBASIS].i > 0) return 0;
  const double nnz = static_cast<double>(std::max<int64_t>(w->nnz, w->crownnz));
  return nnz > 2.5 * static_cast<double>(w->ncols) ? 3 : 0;
}

int reduce(ZLVenv *env, prewmodel *w, workctr *work, int32_t *steps) {
  lprun run(env, w, work);
  const parslot *par = env->par;
  swinit(&run.parallel, work != nullptr && work->starttime >= 0 ? 1 : 0);
  if (work != nullptr) {
    swstart(&run.parallel, &work->work, 0);
    swstopat(&run.parallel, &work->work);
    swsetlimit(&run.parallel, 0.5 * w->workbudget);
  }
  run.depmode = deplinemode(env, w);
  if (par[P_Presolve].i != 0) {
    run.entry();
    if (!run.halt()) {
      run.passes();
      if (!run.halt()) {
        run.level(0);
        run.compact();
        if (!run.light && par[P_ZELV_PAR_PREBOUND].i != 0) {
          run.run([&] { return prelpbnd2(w, env); });
        }
      }
    }
    run.closingsteps();
  }
  *steps = run.steps;
  return run.rc;
}

}  // namespace

int prelp(ZLVmodel *model, workctr *work, int *status, int largemodel) {
  *status = 0;
  ZLVenv *env = model->env;
  // A new run never reads a result left from an earlier one.
  mdlfree(&model->presolved);
  pretransfree(env, &model->pretrans);
  parsaver saver(env);
  int rc = saver.save(P_PreDepRow);
  if (rc == 0) rc = saver.save(P_DualReductions);
  if (rc == 0) rc = saver.save(P_AggFill);
  if (rc != 0) return rc;
  const bool aggregated = model->altdata != nullptr;
  if (env->par[P_AggFill].i == -1) parsetinternalint(env, P_AggFill, aggregated ? 20 : 10);
  mdldata *view = aggregated ? nullptr : model->data;
  if (view != nullptr) mdlhidedeactrows(view);
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  if (work != nullptr)
    workphasepushalg(env, work, WORK_PRESOLVE, model->data, &savedkind, &savedfactor);
  prewmodel *w = nullptr;
  ZLVmodel *presolved = nullptr;
  pretrans *trans = nullptr;
  rc = premodelcreate(model, nullptr, 0, work, &w);
  if (rc == 0) {
    w->lpflag = largemodel;
    w->workstart = work != nullptr ? work->work : 0.0;
    if (env->cb != nullptr) env->cb->presolvedata = w;
    const mdldata *d = aggregated ? model->altdata : model->data;
    double size = static_cast<double>(w->nnz) + static_cast<double>(d->numqnzs);
    if (d->numqconstrs > 0) size += 2.0 * (d->qclbeg[d->numqconstrs] + d->qcqbeg[d->numqconstrs]);
    const int presolve = env->par[P_Presolve].i;
    if (presolve == 0) parsetinternalint(env, P_DualReductions, 0);
    double budget = env->par[P_PrePasses].i > 1 || presolve == 2
                        ? PRE_NOVALUE
                        : size * (presolve == 1 ? 200.0 : 5000.0);
    budget += 1e7;
    const double rate = work != nullptr && work->rate > 0 ? work->rate : 1.0;
    w->workbudget = std::min(budget * rate, PRE_NOVALUE);
    int32_t steps = 0;
    rc = reduce(env, w, work, &steps);
    if (rc == 0) rc = prebuildpresolved(model, w, nullptr, steps, &presolved, &trans);
    if (rc == 0) rc = convertpwlterms(model, &presolved, trans);
  }
  if (work != nullptr) workphasepop(work, &savedkind, &savedfactor);
  if (rc == 0) rc = prelpfinish(model, presolved, trans, work);
  if (rc == 0) rc = preprogress(env, w);
  if (w != nullptr) {
    const int32_t dr = w->ndelrows - std::max(0, w->nrows - w->nrows0);
    const int32_t dc = w->ndelcols - std::max(0, w->ncols - w->ncols0);
    const char *label = env->rootlogmark != 0 ? "Root relaxation presolve" : "Presolve";
    if (dr > 0 || dc > 0) {
      logmsg(env, "%s removed %d rows and %d columns\n", label, std::max(dr, 0), std::max(dc, 0));
    }
    if (w->nineqtoeq > 0) {
      logdebug(env, "%s changed %d inequalities to equalities\n", label, w->nineqtoeq);
    }
    if (env->cb != nullptr && env->cb->presolvedata == w) env->cb->presolvedata = nullptr;
    premodelfree(env, &w);
  }
  if (trans != nullptr) trans->result = rc;
  if (rc == 0) rc = pretransprepare(env, trans);
  if (view != nullptr) mdlunhidedeactrows(view);
  if (rc != 0) {
    mdlfree(&presolved);
    pretransfree(env, &trans);
    rc = mapstatus(model, rc, aggregated);
    if (prestatus(rc) || rc == PRE_METHODHINT) {
      *status = rc;
      return 0;
    }
    return rc;
  }
  trans->complete = 1;
  model->presolved = presolved;
  model->pretrans = trans;
  return 0;
}

}  // namespace zelvon
