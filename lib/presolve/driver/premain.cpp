// The main presolve driver: set-up, cheap rounds (queue level 2), full passes (level 1), round
// tails (level 0), late probing and the final steps, each under its gate and budget. Every
// reduction call counts one step; the step limit, a spent work budget, a limit status or an
// error leaves the loops at once.
#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "env/params/partable.h"
#include "mip/separators/sepmkpresolve.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "nonlinear/dag/nldag.h"
#include "nonlinear/dag/nlrecognize.h"
#include "nonlinear/expr/nlpresolve.h"
#include "nonlinear/genconstr/gcpresolve.h"
#include "presolve/clique/preclique.h"
#include "presolve/cliquecover/precliquerows.h"
#include "presolve/cliquecover/pretransred.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/predeplines.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/presearch.h"
#include "presolve/core/prewmodel.h"
#include "presolve/dominance/predominance.h"
#include "presolve/dominance/predomred.h"
#include "presolve/dualred/predualred.h"
#include "presolve/driver/predriver.h"
#include "presolve/driver/predrvsteps.h"
#include "presolve/gubprobe/gubdriver.h"
#include "presolve/intarith/preintarith.h"
#include "presolve/intarith/premodsubst.h"
#include "presolve/mainred/premainred.h"
#include "presolve/mipred/premipred.h"
#include "presolve/mipsparsify/premipsparsify.h"
#include "presolve/probe/preprobe.h"
#include "presolve/qobj/preqobj.h"
#include "presolve/quad/prequad.h"
#include "presolve/sos/presos.h"
#include "presolve/sparsify/precancel.h"
#include "presolve/sparsify/presparsify.h"
#include "presolve/submodel/presubmodel.h"
#include "presolve/subst/presubstcore.h"
#include "presolve/transform/pretrans.h"
#include "presolve/vub/prevub.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// What the quadratic-constraint pass hands to its aggregation: the search's count of restarts
// without improvement (0 outside a search).
int32_t qcpassval(const presearch *s) { return s != nullptr ? s->restartsnoimprove : 0; }

// Holds the state of one driver run on top of the shared predriver record. Two flags end it: rc
// carries the code that predriverloops returns, while wrap stops further reductions but still
// counts as success. Since run, budgeted, upkeep, limits and progress do nothing once halt()
// holds, the long step lists below need no check after every call. Code that touches w directly
// gets no such protection and has to test halt() itself.
class drvrun {
 public:
  drvrun(predriver &drv) : d(drv), w(drv.w), env(drv.env), par(drv.env->par) {}

  predriver &d;
  prewmodel *w;
  ZLVenv *env;
  const parslot *par;
  int rc = 0;
  bool wrap = false;  // the step limit sends the driver to the wrap-up
  presnap snapa{};    // A: the start of the last cheap round
  presnap snapb{};    // B: the start of the last full pass
  presnap snapc{};    // C: the start of the last round tail

  bool halt() const { return rc != 0 || wrap; }
  int i(parid id) const { return par[id].i; }
  bool on(parid id) const { return par[id].i != 0; }
  bool positive(parid id) const { return par[id].i > 0; }
  bool dualred() const { return on(P_DualReductions); }
  bool submip0() const { return env->submiplevel == 0; }
  // Null when the driver has no work counter. The helpers then leave the stopwatches alone, so no
  // work is booked on them.
  const double *reading() const { return d.work != nullptr ? &d.work->work : nullptr; }

  // One counted reduction call, timed on its stopwatch (-1 for none).
  template <typename F>
  void run(int watch, F f) {
    // A skipped call never evaluates f, so outputs that the lambda captures keep the values the
    // caller gave them. That is why removed, code and doubtful are set to 0 before each call.
    if (halt()) return;
    const double *r = reading();
    if (watch >= 0 && r != nullptr) swresume(&d.budget[watch], r);
    rc = f();
    if (watch >= 0 && r != nullptr) swstopat(&d.budget[watch], r);
    ++d.steps;
    // Tested after the call, so the step that reaches the limit still counts: with prelimit 3 the
    // third call runs and then sets wrap. A negative prelimit ends the run after the current step,
    // whatever the count.
    if (w->prelimit < 0 || d.steps >= w->prelimit) wrap = true;
  }
  // The same, only while the stopwatch has used less than half its budget.
  template <typename F>
  void budgeted(int watch, F f) {
    // The budget is tested only before the call. Steps sharing a stopwatch therefore compete: work
    // booked by an earlier one can keep a later one from starting.
    if (halt() || !prebudgetleft(&d.budget[watch], d.work)) return;
    run(watch, f);
  }
  // Maintenance on a stopwatch, not counted as a step.
  template <typename F>
  void upkeep(int watch, F f) {
    // The result of f is dropped, so a maintenance call that can fail has to store its code in rc
    // inside the lambda, as the node pool repack in fullpass does.
    if (halt()) return;
    const double *r = reading();
    if (r != nullptr) swresume(&d.budget[watch], r);
    f();
    if (r != nullptr) swstopat(&d.budget[watch], r);
  }
  void limits(int32_t *restart = nullptr) {
    if (halt()) return;
    rc = prechecklimits(env, w, restart);
    // prelimit is read again after the check, so a value that is negative by then ends the run
    // through wrap, with rc still 0.
    if (rc == 0 && w->prelimit < 0) wrap = true;
  }
  void progress() {
    if (halt()) return;
    rc = preprogress(env, w);
  }
  void level(int l) { preqsetlevel(w->chgq, l); }
  void compact() { preqcompact(w->chgq, w); }
  bool hasqobj() const { return w->qdiag != nullptr; }
  bool hasqc() const { return w->nqc > 0; }
  // Nonlinear rows or the expression DAG that holds them.
  bool hasnl() const { return w->nnlcons > 0 || w->nldag != nullptr; }
  bool sosleft() const { return w->nsos > w->ndelsos; }

  int setup();
  void cheapround();
  bool beforepass(int32_t p);
  void fullpass(int32_t i, int32_t j, int32_t p);
  bool roundtail(int32_t i, int outer);
  bool lateprobing(bool ranonce, presnap *snapd);
  void afterloops();
};

// Prepares the working model once before the loops. A zero return does not mean that the loops
// should start: wrap may be set as well, and predriverloops tests both.
int drvrun::setup() {
  presearch *s = d.search;
  progress();
  limits();
  if (halt()) return rc;
  if (s != nullptr) {
    rc = premipinfo(w, s);
    if (rc == 0) rc = premipvec(w, w->ncols, env, s);
    if (rc != 0) return rc;
    // With a search, its data has been loaded into w by this point; without one, the branch below
    // stops at once. Either way no reduction runs and the driver reports success.
    if (i(P_ZELV_PAR_DISTRIBUTED) > 1) {
      wrap = true;
      return 0;
    }
    if (s->symcols > s->symorbits && s->symcols >= 0 && on(P_Aggregate)) {
      run(-1, [&] { return premipaggr(w, env, s, 0, &d.mipaggr); });
      progress();
    }
    if (s->nelim > 0 && s->elimcols != nullptr) {
      // The search lists the columns; it records no targets for them yet, so the map it
      // would pass is empty and nothing is eliminated.
      run(-1, [&] {
        return preelimcols(w, env, s->nelim, s->elimcols, nullptr, nullptr, nullptr, 0,
                           &s->elimcount);
      });
      progress();
      limits();
    }
  } else if (i(P_ZELV_PAR_DISTRIBUTED) > 1) {
    wrap = true;
    return 0;
  }
  if (halt()) return rc;
  // Code 3 goes straight out through predriverloops, which leaves *wrapup false.
  rc = preintround(w, w->ncols, w->lb, w->ub, w->coltype);
  if (rc != 0) return rc;
  const int presolve = i(P_Presolve);
  if (presolve != 0 && submip0() && s != nullptr && s->solreduction != 0 &&
      d.restartsimproved == 1) {
    rc = preorderrows(env, w);
    if (rc != 0) return rc;
  }
  // These three counts are taken once and not refreshed, so the tests further down that use n and
  // m see the sizes from before the reductions of this set-up.
  const int32_t n = w->ncols;
  const int32_t m = w->nrows;
  const int32_t b = w->nbin;
  if (presolve != 0 && submip0()) {
    // Example: n = 1000, b = 990, m = 1201 and two equality rows pass, since 1201 > 1200 and 1201
    // < 2000. With no equality row the last test is m < 0, so at least one is needed.
    if (b >= 0.99 * n && m > 1.2 * n && s == nullptr) {
      int32_t eq = 0;
      for (int32_t r = 0; r < m; ++r) eq += w->sense[r] == '=' ? 1 : 0;
      if (m < 1000.0 * eq) w->probeemphasis = 1;
    }
    // With n = 20000 the integer divisions give 401 < b < 4000, so 402 to 3999 binaries qualify.
    if (n >= 10001 && n / 50 + 1 < b && b < n / 5 && d.level == 1 &&
        i(P_ZELV_PAR_PREPROBE) == 1) {
      int64_t total = 0;
      int32_t c1 = 0;
      int32_t c2 = 0;
      bool end = true;
      for (int32_t j = 0; j < n; ++j) {
        const bool objterm = std::fabs(w->obj[j]) > PRE_ZERO;
        if (w->coltype[j] != 'B') {
          // One non-binary column with an objective term settles the question and ends the scan.
          // Non-binary columns without such a term are skipped and add nothing to total.
          if (objterm) {
            end = false;
            break;
          }
          continue;
        }
        total += prelen(w->colcnt[j]);
        if (objterm) ++c1;
        if (objterm && prelen(w->colcnt[j]) > 20) ++c2;
      }
      if (end && c2 <= 19 && c1 <= 49) {
        // The binaries must hold more than a share of the nonzeros that grows with their number.
        // With n = 20000 and b = 3000 the share is 5 * 3000 / 20000 = 0.75; up to b = 2000 the
        // floor of 0.5 applies. Level 3 later makes late probing unconditional and keeps the lower
        // progress threshold in the round tails.
        d.level = total > w->nnz * std::max(0.5, 5.0 * b / n) ? 3 : 1;
      }
    }
  }
  // Has to follow the choice of d.level above, which is one of its inputs.
  presetbudgets(env, d.model->altdata != nullptr ? d.model->altdata : d.model->data, s, w,
                d.budget, d.level);
  run(-1, [&] { return preemptyrows(w, env); });
  if (halt()) return rc;
  if (w->ngencons > 0) run(-1, [&] { return gcnldomainfix(w, w->lb, w->ub); });
  if (nlprenumconstrs(w) > 0) run(-1, [&] { return nlpredomains(w, w->lb, w->ub); });
  // prerowact is called directly and not through run(), so the halt test has to stand here.
  if (halt()) return rc;
  prerowact(w, env, 0, nullptr);
  progress();
  if (halt()) return rc;
  // With presolve switched off, the empty-row and domain steps above have still been done;
  // everything after this point is left out.
  if (presolve == 0) {
    wrap = true;
    return 0;
  }
  // mipaggr was filled by premipaggr above and stays as it was when that step did not run. With n
  // = 1000 it takes 200 to start the parallel step this early.
  if (d.mipaggr >= 0.2 * n && on(P_ZELV_PAR_PREPARALLEL)) {
    budgeted(6, [&] { return preparallel(w, env, &d.budget[6], 0, 0, nullptr); });
  }
  limits();
  if (halt()) return rc;
  if (w->structclass == 11) {
    w->structclass = 0;
    // The solution pool's record that presubsolve's gate reads is not built yet: the gate
    // never opens (presubsolve itself is built, lib/presolve/submodel/).
  }
  // positive() is stricter than dualred(): a negative parameter value counts as on for dualred()
  // but does not pass here.
  if (positive(P_DualReductions) && w->auxcols == 0 && s != nullptr && s->solreduction != 0) {
    if (m == 1) {
      run(-1, [&] {
        return presolreduction(env, w, 5e8, std::min(par[P_ZELV_PAR_VTIMELIMIT].d, 5e9));
      });
    }
    // One row is handled above and three to seven rows here; a model with two rows gets neither
    // step.
    if (d.restartsimproved > 0 && m >= 3 && m <= 7) {
      run(-1, [&] { return pretinyenum(s, w, d.work); });
    }
  }
  if (on(P_ZELV_PAR_PREBOUND) && dualred()) {
    run(-1, [&] { return predualbnd(env, w, d.work); });
    limits();
  }
  if (hasqobj() && dualred()) {
    run(-1, [&] { return preqobjfixcol(w, env); });
    // The objective is tested again because the step before may have left w without qdiag.
    if (hasqobj() && presolve != 0) run(-1, [&] { return preqobjdualfix(w, env); });
  }
  // The mode argument is 0 here and 1 in the full passes and after the loops. The same holds for
  // the last argument of prenlcons below.
  if (hasqc()) run(-1, [&] { return preqcpass(env, w, nullptr, nullptr, 0, qcpassval(s)); });
  if (w->nlhastype6 != 0) run(-1, [&] { return nlrowrecognize(env, w, 0, d.work); });
  if (hasnl()) run(-1, [&] { return prenlcons(env, w, d.restartsnoimprove, d.restartsimproved, 0); });
  limits();
  return rc;
}

// Repeats the cheap reductions until a round gains too little. On return snapa marks the start of
// the last round, not of the first, and predriverloops and roundtail measure their progress from
// there.
void drvrun::cheapround() {
  for (int k = 0; !halt(); ++k) {
    prepasssnap(w, &snapa);
    level(2);
    compact();
    progress();
    limits();
    progress();
    int32_t removed = 0;
    run(0, [&] { return presinglecol(w, env, &removed); });
    run(0, [&] { return prerowredund(w, env); });
    if (on(P_ZELV_PAR_PREBOUND)) {
      run(2, [&] { return prebndtighten(w, env); });
      limits();
    }
    int64_t deleted = 0;
    run(0, [&] { return prerowsingleton(w, env, -1, nullptr, &deleted); });
    // After more than a million deletions the nodes are purged at once with flag 1, and row
    // redundancy is run again, rather than waiting for the purge with flag 0 at the end of the
    // round.
    if (deleted > 1000000) {
      upkeep(27, [&] { prepurgenodes(w, 1); });
      run(0, [&] { return prerowredund(w, env); });
      limits();
    }
    // preint2bin returns the work it charged, not a status, so the lambda drops that value and
    // reports 0. Passing it on would turn work into an error code.
    run(-1, [&] {
      preint2bin(w);
      return 0;
    });
    if (on(P_ZELV_PAR_PRECOEFFICIENT)) run(3, [&] { return precoeftight(env, w, d.work); });
    limits();
    if (on(P_Aggregate)) {
      int code = 0;
      run(5, [&] { return presubstchanged(w, env, 0, &code); });
      // presubstchanged reports through two channels. Its own return value takes precedence, and
      // code becomes the status only when that value is 0.
      if (rc == 0 && code != 0) rc = code;
    }
    upkeep(27, [&] { prepurgenodes(w, 0); });
    // Rounds 0 to 5 repeat on any progress at all; after that the bar rises by 0.001 per round, to
    // 0.005 at k = 10. This keeps a long run of tiny gains from holding the loop.
    if (halt() || prepassprogress(w, &snapa) <= std::max(0, k - 5) * 0.001) return;
  }
}

// The step group between the cheap rounds and a full pass; false leaves the passes.
bool drvrun::beforepass(int32_t p) {
  if (halt()) return false;
  level(1);
  // The nonlinear objective and constraints become nonlinear rows once, before the first pass.
  if (w->nlcopy != nullptr) {
    run(-1, [&] { return nlpretorows(env, w, d.work); });
    if (halt()) return false;
  }
  if (w->ngencons > 0) {
    run(-1, [&] { return gcpwltranslate(env, d.model, w); });
    if (halt()) return false;
    // The budgets were first set for the model before the translation, so they are set again from
    // w as it now stands.
    presetbudgets(env, d.model->altdata != nullptr ? d.model->altdata : d.model->data, d.search,
                  w, d.budget, d.level);
    // The clean-up after the translation works at queue level 0. Level 1 has to be restored
    // afterwards because the full pass relies on it.
    level(0);
    int32_t removed = 0;
    run(0, [&] { return presinglecol(w, env, &removed); });
    run(0, [&] { return prerowredund(w, env); });
    level(1);
  }
  if (w->nlhastype6 != 0) {
    level(0);
    run(0, [&] { return nlrowrecognize(env, w, 0, d.work); });
    // The DAG is built only if recognition left nonlinear rows and none exists yet, so later
    // passes keep the one already there.
    if (w->nnlcons > 0 && w->nldag == nullptr) run(0, [&] { return nldagbuild(env, w, d.work); });
    level(1);
  }
  if (w->ncols == 0 || w->nrows == 0) return false;
  // A nonzero restart unwinds the driver step by step: the passes, the round tail and late probing
  // each test it, and afterloops then runs a shortened list.
  limits(&d.restart);
  if (halt() || d.restart != 0) return false;
  // At p = 0 there may be no earlier full pass for snapb to describe, so the test is left out. For
  // p = 1 and 2 any progress is enough; at p = 5 it has to exceed 0.003.
  if (p > 0 && prepassprogress(w, &snapb) <= std::max(0, p - 2) * 0.001) return false;
  return true;
}

// Runs the expensive reductions once, at queue level 1. round and j restrict some steps to the
// first pass of a round or of the first round, while p counts the productive passes over the whole
// run. Errors are left in rc for the caller to see.
void drvrun::fullpass(int32_t round, int32_t j, int32_t p) {
  presearch *s = d.search;
  auto restartleave = [&] { return d.restart != 0; };
  prepasssnap(w, &snapb);
  compact();
  if (sosleft()) run(-1, [&] { return presosdual(env, w, w->infbound); });
  if (w->nsemi > 0) run(-1, [&] { return preintbnds(env, w, w->infbound); });
  if (w->npwl > 0) run(-1, [&] { return precoldualfixall(w, env); });
  if (hasqobj() && dualred()) run(-1, [&] { return preqobjfixcol(w, env); });
  if (hasqc()) {
    run(-1, [&] { return preqcpass(env, w, nullptr, nullptr, 1, qcpassval(s)); });
    if (on(P_ZELV_PAR_PREBOUND)) run(2, [&] { return prebndtighten(w, env); });
  }
  if (hasnl()) {
    run(-1, [&] { return prenlcons(env, w, d.restartsnoimprove, d.restartsimproved, 1); });
    if (on(P_ZELV_PAR_PREBOUND)) run(2, [&] { return prebndtighten(w, env); });
  }
  // preretry sets P_ZELV_PAR_PREQSUBST to 0 for its second attempt, which turns this block off
  // there.
  if (on(P_Aggregate) && on(P_ZELV_PAR_PREQSUBST) && (hasqobj() || hasqc())) {
    int code = 0;
    run(5, [&] { return presubstcols(w, env, 1, w->nrows, nullptr, &code); });
    if (rc == 0 && code != 0) rc = code;
    run(-1, [&] { return preemptyrows(w, env); });
  }
  // precrush blocks only the xor step and parallel mode 3; modes 1, 0, 4 and 5 below run
  // regardless.
  const bool crush = w->precrush != 0;
  if (on(P_ZELV_PAR_PREXORRED) && !crush) run(26, [&] { return prexorred(w, env); });
  if (on(P_ZELV_PAR_PREPARALLEL) && !crush && dualred()) {
    budgeted(6, [&] { return preparallel(w, env, &d.budget[6], 3, 0, nullptr); });
  }
  if (on(P_ZELV_PAR_PRECOEFFICIENT)) {
    run(3, [&] { return precoefint(env, w, d.work); });
    run(3, [&] { return prepower(env, w, d.work); });
  }
  if (on(P_ZELV_PAR_PREPARTOBJ)) {
    run(3, [&] {
      prepartobj(w, env);
      return 0;
    });
  }
  if (dualred() && p <= 2) budgeted(4, [&] { return prefirstpassred(w, env); });
  if (on(P_ZELV_PAR_PREDUALSLACK) && dualred()) {
    run(4, [&] { return predualslack(w, env); });
  }
  // The parallel modes share stopwatch 6, so their order is also their priority: the later ones
  // are the first to be dropped when the budget runs low. Only mode 1 needs dual reductions, and
  // modes 4 and 5 need quadratic constraints.
  if (on(P_ZELV_PAR_PREPARALLEL)) {
    if (dualred()) budgeted(6, [&] { return preparallel(w, env, &d.budget[6], 1, 1, nullptr); });
    budgeted(6, [&] { return preparallel(w, env, &d.budget[6], 0, 1, nullptr); });
    if (hasqc()) {
      budgeted(6, [&] { return preparallel(w, env, &d.budget[6], 4, 0, nullptr); });
      budgeted(6, [&] { return preparallel(w, env, &d.budget[6], 5, 0, nullptr); });
    }
  }
  // j is 0 only in the first pass of a round, so this runs at most once per outer iteration.
  if (round == 0 && j == 0 && submip0() && on(P_ZELV_PAR_PRETRANSRED)) {
    run(25, [&] { return pretransred(w, env); });
  }
  if (restartleave()) return;
  if (dualred() && on(P_ZELV_PAR_PREDOMINATE)) {
    budgeted(17, [&] { return predominated(w, env, &d.budget[17]); });
  }
  if (on(P_ZELV_PAR_PRECANCEL)) {
    // -1 selects the mode automatically: 3 after a restart that improved the solution, otherwise
    // 2. An explicit value is shifted down by one, so 1 gives mode 0 and 3 gives mode 2.
    // precancelcol below uses the same mapping.
    const int mode = i(P_ZELV_PAR_PRECANCEL) == -1 ? (d.restartsimproved > 0 ? 3 : 2)
                                                   : i(P_ZELV_PAR_PRECANCEL) - 1;
    budgeted(15, [&] { return precancel(w, env, mode, &d.budget[15]); });
  }
  if (j == 0 && on(P_ZELV_PAR_PRESUBSUME)) {
    budgeted(18, [&] { return presubsume(w, env, &d.budget[18]); });
  }
  if (on(P_ZELV_PAR_PRECLIQSUB)) budgeted(18, [&] { return precliqsub(w, env, &d.budget[18]); });
  upkeep(27, [&] { prepurgenodes(w, 1); });
  upkeep(27, [&] {
    if (rc == 0) rc = prenodepoolrepack(env, w);
  });
  if (dualred()) run(4, [&] { return prebndrows(w, env); });
  // The aggregator's budget is tested before the bound tightening, so that tightening is not spent
  // on an aggregation that would not start.
  if (on(P_Aggregate) && prebudgetleft(&d.budget[1], d.work)) {
    if (on(P_ZELV_PAR_PREBOUND)) run(2, [&] { return prebndtighten(w, env); });
    run(1, [&] { return preaggregator(w, env, s); });
  }
  upkeep(27, [&] { prerowact(w, env, 0, nullptr); });
  if (on(P_ZELV_PAR_PRECANCELCOL)) {
    const int mode = i(P_ZELV_PAR_PRECANCELCOL) == -1 ? (d.restartsimproved > 0 ? 3 : 2)
                                                      : i(P_ZELV_PAR_PRECANCELCOL) - 1;
    budgeted(16, [&] { return precancelcol(w, env, mode, &d.budget[16]); });
  }
  // Needs a positive value, so an automatic -1 leaves this step off. preretry sets the parameter
  // to 0 for its second attempt. A doubtful result is remembered in d.numissues, which nothing in
  // these loops resets.
  if (positive(P_ZELV_PAR_AGEQ) && submip0() && on(P_Aggregate)) {
    int32_t doubtful = 0;
    budgeted(1, [&] { return preeqaggr(w, env, &doubtful); });
    if (doubtful != 0) d.numissues = 1;
    upkeep(27, [&] { prerowact(w, env, 0, nullptr); });
  }
  if (on(P_ZELV_PAR_PREBOUND) && dualred()) {
    // The count of tightened bounds is not a status, so it is dropped and 0 reported.
    run(4, [&] {
      preimplbnds(w, w->infbound, par[P_FeasibilityTol].d);
      return 0;
    });
  }
  if (on(P_Aggregate)) {
    if (dualred()) run(4, [&] { return preaggrstep(w, env); });
    if (dualred() && w->notlocal != 0) run(4, [&] { return predualconvbin(w, env, d.work); });
  }
  if (on(P_ZELV_PAR_PRECLIQUE)) {
    budgeted(14, [&] { return precliques(w, env, &d.budget[14]); });
    progress();
    // The checks between the clique steps let a limit end the pass here; otherwise the driver's
    // own next check comes only after the whole pass.
    limits();
    budgeted(11, [&] { return precliquerows(w, env, &d.budget[11]); });
    progress();
    limits();
    // A search or P_Presolve above 1 forces mode 2. Otherwise the clique parameter decides: -1 and
    // 1 give mode 1, and 2 gives mode 2.
    const int mode = s != nullptr || i(P_Presolve) > 1 ? 2 : i(P_ZELV_PAR_PRECLIQUE) < 2 ? 1 : 2;
    budgeted(12, [&] { return precliquemerge(w, env, &d.budget[12], mode); });
    progress();
    limits();
  }
  if (on(P_ZELV_PAR_PREMERGEVUBS)) {
    budgeted(13, [&] { return premergevubs(env, w, &d.budget[13]); });
  }
  if (on(P_ZELV_PAR_PRETWOROWS) && i(P_Presolve) != 1) {
    // The sign is dropped, so the automatic -1 runs as mode 1, the same as an explicit 1.
    const int mode = std::abs(i(P_ZELV_PAR_PRETWOROWS));
    budgeted(7, [&] { return pretworows(w, env, &d.budget[7], mode); });
  }
  if (j == 0 && on(P_PreDepRow) && dualred()) {
    budgeted(19, [&] { return lpindepbasis(w, nullptr, env, &d.budget[19], 2, d.work); });
  }
}

// The round tail at level 0; false leaves the rounds.
bool drvrun::roundtail(int32_t round, int outer) {
  presearch *s = d.search;
  level(0);
  limits(&d.restart);
  if (halt() || d.restart != 0) return false;
  // The very first tail has no earlier one to compare with, since snapc is still unset, so it runs
  // without a progress test.
  if (!(round == 0 && outer == 0)) {
    double threshold = 0.05;
    if (outer == 0) {
      // In the first outer iteration round 1 needs more than 0.01 progress since the last tail,
      // and later rounds need 0.05 unless the level or P_Presolve asks for more effort. In the
      // second outer iteration it is 0.05 throughout.
      threshold = round < 2 || d.level > 1 || i(P_Presolve) >= 2 ? 0.01 : 0.05;
    }
    if (prepassprogress(w, &snapc) <= threshold) return false;
  }
  // Repeats the shape test of setup on what is left of the model, because reductions can bring a
  // model into this class. The probeemphasis test keeps the limits from being doubled again in
  // every tail.
  if (d.level <= 2 && w->probeemphasis == 0 && submip0() && i(P_Presolve) != 0 &&
      s == nullptr) {
    int32_t livecols = 0;
    int32_t liverows = 0;
    int32_t livebin = 0;
    int32_t liveeq = 0;
    for (int32_t j = 0; j < w->ncols; ++j) {
      // A negative count marks a removed column or row. A live column without entries counts in
      // livecols but not in livebin.
      if (w->colcnt[j] < 0) continue;
      ++livecols;
      if (w->coltype != nullptr && w->coltype[j] == 'B' && w->colcnt[j] > 0) ++livebin;
    }
    for (int32_t r = 0; r < w->nrows; ++r) {
      if (w->rowcnt[r] < 0) continue;
      ++liverows;
      if (w->sense[r] == '=' && w->rowcnt[r] > 0) ++liveeq;
    }
    if (liverows > 1.2 * livecols && livebin >= 0.99 * livecols && liverows < 1000.0 * liveeq) {
      w->probeemphasis = 1;
      // These stopwatches belong to late probing, the probing in this tail and preprobe. Since
      // such steps start only below half the limit, doubling it lets them start until the whole
      // former limit is used.
      for (int k : {8, 9, 10}) swsetlimit(&d.budget[k], 2 * swlimit(&d.budget[k]));
    }
  }
  prepasssnap(w, &snapc);
  compact();
  if (on(P_Aggregate) && dualred() && w->notlocal != 0) {
    run(4, [&] { return preqobjbnd(env, w, d.work); });
  }
  if (sosleft() && (par[P_PreSOS1BigM].d != 0 || par[P_PreSOS2BigM].d != 0)) {
    run(-1, [&] { return presosdual(env, w, w->infbound); });
    run(-1, [&] { return presosbigmenc(env, w, d.restartsimproved > 0, d.work); });
  }
  if (round == 0 && on(P_Symmetry) && dualred() && submip0()) {
    const stopwatch &sw = d.budget[24];
    double limit = 1e100;
    if (swhaslimit(&sw) && reading() != nullptr) {
      // Passes on what the stopwatch has left: a limit of 100 with 30 used gives 70, or 700 when
      // P_Symmetry is 2 or more. Without a limit or a work counter it stays at 1e100.
      limit = swlimit(&sw) - swwork(&sw, reading());
      if (i(P_Symmetry) >= 2) limit *= 10;
    }
    run(24, [&] {
      return presymmetry(env, w, i(P_Symmetry) < 2 ? 20000 : 50000, 1, &d.symcount, 0, 1.01,
                         limit);
    });
  }
  if (on(P_ZELV_PAR_PREBOUND) && dualred()) {
    run(-1, [&] { return predualbnd(env, w, d.work); });
    run(-1, [&] { return predualbnd2(env, w, d.work); });
  }
  if (on(P_ZELV_PAR_PREVUBLIFT)) run(13, [&] { return prevublift(w, env, d.work); });
  if (on(P_PreSparsify)) {
    run(20, [&] { return presparsifymip(env, w, &d.budget[20]); });
    // The aggregating variant is kept for the first round of a run that has seen no restart, while
    // presparsifymip above runs in every tail that gets this far.
    if (round == 0 && submip0() && d.restartsnoimprove == 0 && d.restartsimproved == 0) {
      run(20, [&] { return presparsifyaggr(env, w, &d.budget[20]); });
    }
  }
  if (on(P_ZELV_PAR_PRESS2MIP) && round == 0 && submip0() && d.restartsnoimprove == 0 &&
      d.restartsimproved == 0) {
    run(20, [&] { return press2mip(env, w, &d.budget[20]); });
  }
  if (on(P_ZELV_PAR_PREPROBE0)) {
    budgeted(10, [&] { return preprobe(w, env, &d.budget[10], d.level); });
  }
  if (submip0() && on(P_ZELV_PAR_PRECOVERS)) {
    budgeted(23, [&] { return precovers(w, env, &d.budget[23]); });
  }
  if (dualred()) {
    const bool crush = w->precrush != 0;
    if (on(P_ZELV_PAR_PREDUALREDUNDANT) && !crush) {
      run(4, [&] { return predualredund(env, w, &d.budget[4]); });
    }
    if (on(P_ZELV_PAR_PREDERIVED) && !crush) {
      run(-1, [&] { return prederived(env, w, &d.budget[4]); });
      run(-1, [&] { return prederived2(env, w, &d.budget[4]); });
    }
    if (on(P_ZELV_PAR_PREDUALREDUNDANT)) {
      run(-1, [&] { return predualredund2(env, w, &d.budget[4]); });
    }
  }
  // Modular reasoning on the integer equality rows, modulo 2, 3 and 5.
  for (int32_t k : {2, 3, 5}) {
    run(-1, [&] { return sepmkpresolve(env, w, s == nullptr ? 1 : 0, k, d.work); });
  }
  // Residue-class substitution of the columns of the integer equality rows.
  run(-1, [&] { return premodsubst(w, env); });
  if (d.level > 0) {
    // Level 1 is raised to 2 for this call, and higher levels go through unchanged.
    const int lp = std::max(d.level, 2);
    budgeted(9, [&] { return pregubprobe(d.model, s, w, env, &d.budget[9], lp, 0, 0, 0, 0); });
  }
  if (on(P_ZELV_PAR_PRECLIQSUB)) budgeted(18, [&] { return precliqsub(w, env, &d.budget[18]); });
  if (i(P_ZELV_PAR_PRESMARTDISAGG) > 1) run(-1, [&] { return presmartdisagg(env, w, nullptr); });
  if (on(P_ZELV_PAR_PREDOMINATE) && d.restartsimproved > 0) {
    run(-1, [&] { return predominated2(env, w, nullptr); });
  }
  const int tr = i(P_ZELV_PAR_PRETWOROWS);
  // The value 2 always asks for this second run. The automatic -1 does so only after an improving
  // restart and not with P_Presolve at 1, and an explicit 1 keeps the step to the full passes.
  if (tr == 2 || (tr == -1 && d.restartsimproved >= 1 && i(P_Presolve) != 1)) {
    budgeted(7, [&] { return pretworows(w, env, &d.budget[7], 2); });
  }
  if (halt()) return false;
  // Measured from snapa, so the gain covers the last cheap round, any full pass after it and this
  // tail together.
  return !(prepassprogress(w, &snapa) <= 1e-4 || round == 4);
}

// Late probing; false leaves the outer loop.
bool drvrun::lateprobing(bool ranonce, presnap *snapd) {
  presearch *s = d.search;
  level(0);
  limits(&d.restart);
  // ranonce limits late probing to one attempt, which also bounds the outer loop at two
  // iterations.
  if (halt() || d.restart != 0 || ranonce) return false;
  prepasssnap(w, snapd);
  int lg = d.level;
  int forced = 0;
  bool probe = d.level != 0;
  // Level 0 never probes and levels above 1 always may. Level 1 qualifies only outside a sub-MIP,
  // with enough live continuous columns: of 1000 columns with 100 deleted, more than 45 must be
  // continuous. It then probes as level 2 with forced set.
  if (d.level == 1) {
    probe = false;
    if (submip0() && w->nint < w->ncols) {
      int32_t cont = 0;
      for (int32_t j = 0; j < w->ncols; ++j) {
        // Without a type array every live column counts as continuous.
        if (w->colcnt[j] >= 0 && (w->coltype == nullptr || w->coltype[j] == 'C')) ++cont;
      }
      if (cont > 0.05 * (w->ncols - w->ndelcols)) {
        forced = 1;
        lg = 2;
        probe = true;
      }
    }
  }
  if (probe && prebudgetleft(&d.budget[8], d.work)) {
    const int x = pregubprobedecide(env, w, s, lg, forced);
    // Above level 1 the decision does not stop the call but is still handed to it as x. At level 1
    // only a decision of 1 starts it.
    if (d.level > 1 || x == 1) {
      run(8, [&] { return pregubprobe(d.model, s, w, env, &d.budget[8], lg, 1, 1, x, 1); });
    }
  }
  // True even when no probing ran. The caller's progress test against snapd then decides whether
  // another outer iteration is worthwhile.
  return !halt();
}

// Final steps after the loops, run once. When a restart was requested, most are left out and
// mainly the SOS, semi-continuous and clean-up steps remain. If the loops ended through halt(),
// the helpers skip all of the reductions.
void drvrun::afterloops() {
  presearch *s = d.search;
  if (positive(P_PreDepRow)) {
    budgeted(19, [&] { return lpindepbasis(w, nullptr, env, &d.budget[19], 1, d.work); });
  }
  if (halt()) return;
  if (d.restart == 0) {
    int32_t liverows = 0;
    // Counts live rows, unlike setup, which tests the row count it took at the start. A model
    // reduced to a single row therefore qualifies here.
    for (int32_t r = 0; r < w->nrows; ++r) liverows += w->rowcnt[r] >= 0 ? 1 : 0;
    if (positive(P_ZELV_PAR_SOLREDUCTION) && positive(P_DualReductions) && liverows == 1) {
      run(-1, [&] {
        return presolreduction(env, w, 1e6, std::min(par[P_ZELV_PAR_VTIMELIMIT].d, 1e6));
      });
    }
    if (w->npwl > 0) run(-1, [&] { return precoldualfixall(w, env); });
    if (w->notlocal != 0 && on(P_ZELV_PAR_PRECONNECTED) && dualred() &&
        (s == nullptr || s->componentsflag == 0)) {
      run(21, [&] { return precomponents(w, env, &d.budget[21], &d.components); });
    }
    if (on(P_ZELV_PAR_PREBICONNECTED) && dualred()) {
      run(22, [&] { return prebiconnected(env, w, &d.budget[22]); });
    }
    // When components were found, the cheap structure steps are run again on what is left of the
    // model.
    if (d.components > 0) {
      if (sosleft()) run(-1, [&] { return presosdual(env, w, w->infbound); });
      if (hasqc()) run(-1, [&] { return preqcpass(env, w, nullptr, nullptr, 1, qcpassval(s)); });
      if (hasnl()) {
        run(-1, [&] { return prenlcons(env, w, d.restartsnoimprove, d.restartsimproved, 1); });
      }
      int32_t removed = 0;
      run(0, [&] { return presinglecol(w, env, &removed); });
    }
    const int sp = i(P_PreSparsify);
    // The automatic -1 applies outside a search, or in one whose symcols is negative; a positive
    // value applies in either case.
    if (submip0() && i(P_Presolve) != 0 &&
        (sp > 0 || (sp == -1 && (s == nullptr || s->symcols < 0)))) {
      budgeted(20, [&] { return presparsify(w, env, &d.budget[20], 0, 0); });
    }
  }
  limits();
  if (sosleft() && d.restart == 0) run(-1, [&] { return presosdual(env, w, w->infbound); });
  if (sosleft() && (par[P_PreSOS1BigM].d != 0 || par[P_PreSOS2BigM].d != 0)) {
    run(-1, [&] { return presosbigmenc(env, w, d.restartsimproved > 0, d.work); });
  }
  if (w->nsemi > 0) run(-1, [&] { return preintbnds(env, w, w->infbound); });
  if (d.restart == 0) {
    if (w->npwl > 0) run(-1, [&] { return precoldualfixall(w, env); });
    if (hasqobj() && dualred() && i(P_Presolve) != 0) {
      run(-1, [&] { return preqobjfixcol(w, env); });
      // Dual fixing and probing alternate until probing removes nothing. If probing is off or the
      // objective has no qnnz entries, removed stays 0 and the loop ends after one turn.
      for (int guard = 0; guard < 1000 && !halt(); ++guard) {
        run(-1, [&] { return preqobjdualfix(w, env); });
        int32_t removed = 0;
        if (on(P_ZELV_PAR_PREQOBJPROBE) && w->qnnz > 0) {
          run(-1, [&] { return preqobjprobe(w, env, &removed); });
        }
        if (removed == 0) break;
      }
    }
    if (hasqc()) {
      run(-1, [&] { return preqcpass(env, w, nullptr, nullptr, 1, qcpassval(s)); });
      if (positive(P_PreQLinearize)) run(-1, [&] { return preqlinearize(w, env); });
    }
    if (hasnl()) {
      run(-1, [&] { return prenlcons(env, w, d.restartsnoimprove, d.restartsimproved, 1); });
    }
    if (par[P_ZELV_PAR_PREBIGMSOS1].d < 1e100) run(-1, [&] { return prebigmsos1(env, w, d.work); });
    if (sosleft()) run(-1, [&] { return presos1bigm(env, w, d.work); });
  }
  // Removing columns can make further rows redundant, so both steps repeat until no column goes.
  // Each call counts as a step, so the step limit can end the loop too.
  for (int guard = 0; guard < 1000000 && !halt(); ++guard) {
    run(0, [&] { return prerowredund(w, env); });
    int32_t removed = 0;
    run(0, [&] { return presinglecol(w, env, &removed); });
    if (removed == 0) break;
  }
  if (d.restart == 0 && submip0() && on(P_ZELV_PAR_IMPLIEDINT) && i(P_Presolve) != 0) {
    run(-1, [&] { return preimpliedint(w, env); });
  }
  limits();
  if (d.restart == 0 && on(P_Symmetry) && dualred() && submip0()) {
    const int st = i(P_ZELV_PAR_SYMMTRANS);
    // Automatic and on: only for a search restarted at least once that has not settled the
    // question yet.
    const bool go = st > 1 || ((st == 1 || st == -1) && s != nullptr &&
                               d.restartsimproved + d.restartsnoimprove > 0 &&
                               s->symtransstate >= 0);
    if (go) {
      run(-1, [&] { return presymmtrans(env, w); });
      // Storing -1 makes the test on symtransstate above fail in a later run with the same search,
      // so the automatic setting does not try again; 1 leaves it open.
      if (s != nullptr) s->symtransstate = w->symmtransdone != 0 ? 1 : -1;
    }
  }
}

}  // namespace

// The driver's loops; 0 with the working model ready for the wrap-up, or the code that ends the
// presolve (an error, a limit status, an infeasibility found).
int predriverloops(predriver &drv, bool *wrapup) {
  drvrun run(drv);
  *wrapup = false;
  int rc = run.setup();
  if (rc != 0) return rc;
  // wrap without an error skips the loops and the final steps but still ends in success with
  // *wrapup set.
  if (!run.wrap) {
    const int32_t passes = drv.passlimit;
    int32_t p = 0;
    bool probed = false;
    for (int outer = 0; !run.halt(); ++outer) {
      for (int32_t round = 0; round < 5 && !run.halt(); ++round) {
        const int32_t p0 = p;
        int32_t j = 0;
        // p runs on across rounds and outer iterations, so passlimit bounds the productive passes
        // of the whole run. Once it is used up, later rounds skip the cheap rounds and full passes
        // and go directly to their tails.
        while (p < passes && !run.halt()) {
          run.cheapround();
          if (!run.beforepass(p)) break;
          run.fullpass(round, j, p);
          run.progress();
          run.limits();
          if (run.halt() || drv.restart != 0) break;
          // Only a pass that gained something is counted; one without progress ends the round's
          // passes and uses up none of the limit.
          if (prepassprogress(drv.w, &run.snapa) > 1e-4) {
            ++j;
            ++p;
            // j and p rise together, so this holds exactly when the limit is reached: with passes
            // = 10 and p0 = 4, the sixth pass makes j = 6 and p = 10.
            if (j >= passes - p0) {
              p = std::max(p0 + 1, passes);
              break;
            }
          } else {
            break;
          }
        }
        // Leaves only the rounds. Late probing still follows and tests for a halt or restart
        // itself.
        if (!run.roundtail(round, outer)) break;
      }
      presnap snapd{};
      if (!run.lateprobing(probed, &snapd)) break;
      probed = true;
      if (prepassprogress(drv.w, &snapd) <= 1e-4) break;
    }
    run.afterloops();
  }
  // An error or limit code is returned with *wrapup still false, whereas the step limit arrives
  // here with rc at 0 and lets the wrap-up go ahead.
  if (run.rc != 0) return run.rc;
  *wrapup = true;
  return 0;
}

}  // namespace zelvon
