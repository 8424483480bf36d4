// The dispatch of a model to the solver route that fits its class: the refusals of local
// optimization, the summary, the parameter adjustments of each route, the continuous routes, the
// discrete route with its presets and status mapping, and the final report of a MIP-type solve.
// Every parameter the dispatch touches is saved first and restored on every exit path.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "barrier/barsolve.h"
#include "env/attrs/attrresults.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "features/multiobj/multiobj.h"
#include "lp/driver/lpsolve.h"
#include "lp/services/lpsolution.h"
#include "mip/mip.h"
#include "mip/search/miprestart.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "model/callbacks/callback.h"
#include "model/model.h"
#include "model/optimize/optimize.h"
#include "model/optimize/optroutes.h"
#include "model/stats/coefstats.h"
#include "model/stats/statquality.h"
#include "model/stats/stats.h"
#include "nonlinear/genconstr/gcstore.h"
#include "nonlinear/nlbarsolve.h"
#include "nonlinear/nllocal.h"
#include "nonlinear/expr/nlstore.h"
#include "presolve/presolve.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Nonzero count from which an automatic LP choice is concurrent rather than dual simplex.
constexpr int64_t DISPATCH_CONCURRENTNNZ = 30000;
// Thresholds of the method-statistics record.
constexpr double DISPATCH_STATBIG = 9.5e7;
// Compared with stats[0] / stats[1] in lpmethod, as an alternative to the absolute bound
// DISPATCH_STATBIG on stats[0].
constexpr double DISPATCH_STATRATIO = 9.5e9;
// A value the MIP route may leave in the presolved model's status field. presolvedsolve takes it
// as a request to run ROUTE_MIPIMPROVE before it maps any status.
constexpr int32_t MIP_IMPROVEMARK = -9234;

// The parameters the dispatch may change; all are saved on entry and restored on exit.
constexpr parid SNAPSHOT[] = {
    P_Method,
    P_Crossover,
    P_Heuristics,
    P_MarkowitzTol,
    P_ObjScale,
    P_Quad,
    P_Presolve,
    P_DualReductions,
    P_PreCrush,
    P_CutPasses,
    P_GomoryPasses,
    P_CutAggPasses,
    P_BranchDir,
    P_VarBranch,
    P_Cuts,
    P_RINS,
    P_NoRelTreeHeur,
    P_DegenMoves,
    P_Seed,
    P_OutputFlag,
    P_NonConvex,
    P_LPWarmStart,
    P_SolutionTarget,
    P_ConcurrentMethod,
    P_MIQCPMethod,
    P_UpdateMode,
    P_ObjNumber,
    P_ObjPassNumber,
    P_ScenarioNumber,
    P_SolutionNumber,
    P_StartNumber,
    P_ZELV_PAR_ASPIRE,
    P_ZELV_PAR_CUTORTHTOL,
    P_ZELV_PAR_ROOTQCCUTTHR,
    P_ZELV_PAR_AGGMULTLIMIT,
    P_ZELV_PAR_MLALGSELECTION,
    P_ZELV_PAR_FEASJUMP,
    P_ZELV_PAR_SIMPLEXENDFAC,
    P_ZELV_PAR_ROOTPROBE,
    P_ZELV_PAR_NODEPROBE,
    P_ZELV_PAR_PRESYMMPASSES,
    P_ZELV_PAR_DUMP,
    P_ZELV_PAR_CROSSOVERDETERMINISTIC,
    P_ZELV_PAR_FORCESTART,
    P_ZELV_PAR_NLBARLS,
    P_ZELV_PAR_SCALINGSTATS,
    P_ZELV_PAR_LPDISCONNECTED,
};

// What the stages of one dispatch share.
struct dispatch {
  ZLVmodel *model;
  ZLVenv *env;
  workctr *limits;
  // Held by reference: the saver belongs to optdispatch, so changes made through seti and setd
  // outlast each stage and are undone there after the final report.
  parsaver &saver;
  // Passed through from the caller. The value 1 enables the model summary and the "Solving ..."
  // banner.
  int first;
  // The route choice of the dispatch, kept apart from P_Method: the stages may settle on a method
  // here while the parameter still reads -1. lpdriverroute writes it into P_Method just around the
  // solver call.
  int method = -1;
  bool discrete = false;
  bool localnlp = false;
  // Set for both kinds of concurrency. On the discrete route it means concurrent MIP, local or
  // distributed; on the continuous route only distributed concurrent, since local concurrent LP is
  // method 3 or 4.
  bool concmip = false;
  // Zero for QP, QCP and local NLP whatever the user set, otherwise the entry value of the
  // Crossover parameter.
  int crossover = 0;
  // Only the value -2.0 carries meaning: qpmethod sets it to postpone the convexity check, and
  // deferredcheck acts on it after a solve that ended numerically.
  double psddiag = 0.0;
  // The method lpmethod picked by itself, or -1 if the user fixed one or the choice was
  // concurrent. lpdriverroute records it as the winning method after a decided solve.
  int autochoice = -1;
  bool hadsearch = false;
  bool multiobj = false;
  bool pdhgfrom7 = false;  // the LP driver runs for a Method 7 request
  // The caller's original Lazy array, owned by the dispatch from lazysetting until optdispatch
  // hands it back to the model. It is null when no entry was replaced.
  int32_t *savedlazy = nullptr;
  // The address of the model's array whose entries were overwritten. optdispatch compares it with
  // model->lazy to know whether that array is still the one to free.
  int32_t *lazyinplace = nullptr;
  int routeerror = 0;  // the solver route's own error code

  // Reads the live value, which earlier stages may have changed already. Code that needs what the
  // user set asks saver.entryint instead.
  int32_t i(parid id) const { return env->par[id].i; }
  double d(parid id) const { return env->par[id].d; }
  void seti(parid id, int32_t v) { saver.setint(id, v); }
  void setd(parid id, double v) { saver.setdbl(id, v); }
  // Sets an int parameter only when it still has the value shown.
  void preset(parid id, int32_t from, int32_t to) {
    if (i(id) == from) seti(id, to);
  }
  void presetd(parid id, double from, double to) {
    if (d(id) == from) setd(id, to);
  }
};

int fail(ZLVmodel *model, int code, const char *message) {
  setmodelerror(model, code, 1, "%s", message);
  return code;
}

bool haspwl(const mdldata &d) { return d.numpwlobjvars > 0 || d.npwlcols != 0; }

int modelstatus(const ZLVmodel *model) { return model->status; }

// Relies on the status codes being consecutive: the test is a range from ZLV_OPTIMAL to
// ZLV_CUTOFF, so renumbering them would change which results count as decided.
bool statusdecided(int status) { return status >= ZLV_OPTIMAL && status <= ZLV_CUTOFF; }

// Stage 2: what local optimization cannot do.
int localrefusals(dispatch &s) {
  ZLVmodel *model = s.model;
  const mdldata &d = *model->data;
  if (modelismultiscen(model)) {
    return fail(model, ZLV_ERROR_NOT_SUPPORTED,
                "Local optimization cannot be used on multi-scenario models");
  }
  if (d.numintvars > 0 || d.numsos > 0) {
    return fail(model, ZLV_ERROR_NOT_FOR_MIP,
                "Local optimization cannot be used for discrete problems or SOS constraints");
  }
  if (haspwl(d)) {
    return fail(model, ZLV_ERROR_NOT_FOR_MIP,
                "Local optimization cannot be used with piecewise linear objective");
  }
  if (d.numobj >= 2) {
    return fail(model, ZLV_ERROR_NOT_SUPPORTED,
                "Local optimization cannot be used with multiple objectives");
  }
  // General constraints pass only when CONTOPT is not positive and nlgcallsupported accepts the
  // ones in the model.
  if (d.numgenconstrs > 0 && (s.i(P_ZELV_PAR_CONTOPT) > 0 || !nlgcallsupported(model))) {
    return fail(model, ZLV_ERROR_NOT_SUPPORTED,
                "Local optimization cannot be used with general constraints");
  }
  // The null test sits in the loop condition, so a model without a Lazy array skips the loop. Any
  // nonzero entry is refused, negative ones included.
  for (int32_t k = 0; model->lazy != nullptr && k < d.numconstrs; ++k) {
    if (model->lazy[k] != 0) {
      return fail(model, ZLV_ERROR_NOT_SUPPORTED,
                  "Local optimization cannot be used with lazy constraints");
    }
  }
  int entrymethod = s.i(P_Method);
  if (nluselocalnlp(model) && entrymethod != -1 && entrymethod != 7) {
    logmsg(s.env,
           "Warning: Only the NL barrier method is currently available for local "
           "optimization\n");
  }
  // Solutions pooled earlier are dropped only at the top level, so a nested solve leaves the pool
  // alone.
  if (s.env->submiplevel == 0) poolclear(model);
  // The comparison supplies the value: an unset -1 becomes 1 for a top-level solve and 0 for a
  // nested one.
  if (s.i(P_ZELV_PAR_NLBARLS) == -1) s.seti(P_ZELV_PAR_NLBARLS, s.env->submiplevel == 0);
  return 0;
}

// Stage 3: the route flags.
void routeflags(dispatch &s) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  // A kept presolved model is usable only for the OptimalityTarget it was built under, which
  // discreteroute notes in presolvedtarget. Dropping it here makes the discrete route presolve
  // again.
  if (model->presolved != nullptr && model->presolvedtarget != s.i(P_OptimalityTarget)) {
    mdlfree(&model->presolved);
  }
  s.localnlp = nluselocalnlp(model) != 0;
  if (s.localnlp) {
    int m = s.i(P_Method);
    if (m != -1 && m != 7) {
      logmsg(env, "Warning: Using NL barrier for local optimization.\n");
      s.seti(P_Method, 7);
    }
    // Only the dispatch's method is set when the parameter was -1, so P_Method still reads -1 in
    // that case.
    s.method = 7;
    // CONTOPT decides which half of the dispatch serves local optimization: positive goes to
    // continuousroutes, otherwise discreteroute handles it, even for a model without integer
    // variables.
    if (s.i(P_ZELV_PAR_CONTOPT) > 0) {
      parsetinternalint(env, P_ZELV_PAR_TRIGGERRESTART, 0);
      s.discrete = false;
    } else {
      s.discrete = true;
    }
  } else {
    s.discrete = modelismip(model) != 0;
    s.method = s.i(P_Method);
  }
  // The kept search would be flagged for a restart here; no search keeps a restart state yet.
  parsetinternalint(env, P_ZELV_PAR_TRIGGERRESTART, 0);
  if (s.discrete) {
    // Any one of three requests is enough. ConcurrentMIP needs more than one thread to count:
    // ConcurrentMIP=2 with Threads=1 stays a plain solve, while Threads=0 or 4 makes it
    // concurrent.
    s.concmip = model->numconcurrentenvs > 0 ||
                (s.i(P_ConcurrentMIP) >= 2 && s.i(P_Threads) != 1) || s.i(P_ConcurrentJobs) > 0;
    return;
  }
  s.concmip = false;
  // Distributed jobs are honoured here only for linear models. For the others a note is logged and
  // the solve goes on locally instead of failing.
  if (s.i(P_ConcurrentJobs) > 0) {
    if (modelisqp(model) || modelhasqcornl(model)) {
      logmsg(env, "NOTE: distributed concurrent not available for QP, QCP, or NLP.\n");
    } else if (s.localnlp) {
      logmsg(env, "NOTE: distributed concurrent not available for local optimization.\n");
    } else {
      s.concmip = true;
    }
  }
}

// Stage 5: the lazy-constraint setting replaces positive Lazy entries for this solve.
int lazysetting(dispatch &s) {
  ZLVmodel *model = s.model;
  int value = s.i(P_ZELV_PAR_LAZYATTR);
  // The value -1 means the user's entries stand as they are.
  if (value == -1) return 0;
  // A kept presolved model was built under one value of this setting, noted in presolvedlazyattr.
  // The same value needs no rewrite of the entries, and a different one is refused because the
  // presolved model would not reflect it.
  if (model->presolved != nullptr) {
    if (model->presolvedlazyattr == value) return 0;
    logmsg(s.env, "Error: Lazy attribute parameter cannot be changed for re-optimization\n");
    return fail(model, ZLV_ERROR_INVALID_ARGUMENT,
                "Lazy attribute parameter cannot be changed for re-optimization");
  }
  if (model->lazy == nullptr) return 0;
  const int32_t m = model->data->numconstrs;
  // At least one element is requested, so a model without rows does not make a zero-size request
  // whose null result would read as out of memory.
  auto *copy = static_cast<int32_t *>(envmalloc(s.env, sizeof(int32_t) * std::max(m, 1)));
  if (copy == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  std::memcpy(copy, model->lazy, sizeof(int32_t) * m);
  for (int32_t k = 0; k < m; ++k) {
    // Only positive entries change. With value 2 the entries 0, 1, 3, -1 become 0, 2, 2, -1.
    if (model->lazy[k] > 0) model->lazy[k] = value;
  }
  // From here the copy holds the original entries and the model's own array the modified ones.
  // Storing both pointers only now means a failed allocation leaves nothing to undo.
  s.savedlazy = copy;
  s.lazyinplace = model->lazy;
  return 0;
}

// Stage 7: settings common to every single-objective solve.
void commonsettings(dispatch &s) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  s.seti(P_ZELV_PAR_DUMP, 0);
  // The rest of the solve sees -1 rather than 0. The user's 0 is still found through
  // entryint(P_NonConvex), which qpmethod and dispatchbody use to demand a convexity check.
  if (s.i(P_NonConvex) == 0) s.seti(P_NonConvex, -1);
  if (s.method == 5) {
    logmsg(env,
           "Warning: Method ZLV_METHOD_DETERMINISTIC_CONCURRENT_SIMPLEX (5) has been "
           "deprecated.\n");
    // Method 5 is expressed as method 3 with ConcurrentMethod 3. The parameter and s.method must
    // change together, because later stages read one or the other.
    s.seti(P_Method, 3);
    // This must come before ConcurrentMethod is overwritten below, since the message prints the
    // user's value.
    if (s.i(P_ConcurrentMethod) != -1) {
      logmsg(env, "Warning: Ignoring non-default concurrent method %d.\n", s.i(P_ConcurrentMethod));
    }
    s.seti(P_ConcurrentMethod, 3);
    s.method = 3;
  }
  if (s.discrete || modelisqp(model) || modelhasqcornl(model) || s.localnlp) {
    s.seti(P_LPWarmStart, 1);
  }
  // The entry value is tested so that an explicit user setting survives. The automatic selection
  // is switched off only when a method has been fixed already.
  if (s.saver.entryint(P_ZELV_PAR_MLALGSELECTION) == -1 && s.method != -1) {
    s.seti(P_ZELV_PAR_MLALGSELECTION, 0);
  }
}

// The convexity checks of a QP objective: the plain one, and the one that measures the diagonal
// adjustment that would make Q PSD.
int measureq(dispatch &s, double *diag) {
  // Returns the check's own code and leaves the required shift in *diag. Callers need both:
  // ZLV_ERROR_Q_NOT_PSD with a tiny positive shift can still be acceptable.
  return barobjqpsd(s.model, 0, diag, nullptr, nullptr, nullptr, nullptr, nullptr, s.limits);
}

// The strict variant, used for barrier without presolve: the code from measureq is returned
// unchanged. A message is added only when the shift exceeds PSDTol.
int plaincheck(dispatch &s) {
  double diag = 0.0;
  int rc = measureq(s, &diag);
  if (rc == ZLV_ERROR_Q_NOT_PSD && diag > s.d(P_PSDTol)) {
    setmodelerror(s.model, ZLV_ERROR_Q_NOT_PSD, 0,
                  "Objective Q not PSD (diagonal adjustment of %.1e would be required). Set "
                  "NonConvex parameter to -1 or 2 to solve model.",
                  diag);
  }
  return rc;
}

// The tolerant variant: a shift up to PSDTol is accepted with a warning. With PSDTol 1e-6, a shift
// of 3e-7 returns 0 and one of 2e-5 returns ZLV_ERROR_Q_NOT_PSD.
int adjustcheck(dispatch &s) {
  double diag = 0.0;
  int rc = measureq(s, &diag);
  // A "not PSD" code that comes with a positive shift is judged below by its size. Every other
  // error, such as a failed allocation, is passed on at once.
  if (rc != 0 && !(rc == ZLV_ERROR_Q_NOT_PSD && diag > 0)) return rc;
  if (diag > s.d(P_PSDTol)) {
    setmodelerror(s.model, ZLV_ERROR_Q_NOT_PSD, 1,
                  "Objective Q not PSD (diagonal adjustment of %.1e would be required). Set "
                  "NonConvex parameter to -1 or 2 to solve model.",
                  diag);
    return ZLV_ERROR_Q_NOT_PSD;
  }
  if (diag > 0 && s.i(P_Method) != 7) {
    logmsg(s.env, "Warning: diagonal adjustment of %.1e needed to make Q PSD\n", diag);
  }
  return 0;
}

// Settles the method for a continuous QP, then decides whether convexity is checked now, after the
// solve, or not at all. A nonzero return ends the dispatch before any solver runs.
int qpmethod(dispatch &s) {
  ZLVenv *env = s.env;
  const bool pwl = haspwl(*s.model->data);
  if (s.i(P_SolutionTarget) == 0) s.seti(P_SolutionTarget, 1);
  if (s.method == 3 || s.method == 4) {
    logmsg(env, "Warning: Concurrent optimizer not supported for QP models\n");
    logmsg(env, "         Using dual simplex\n");
    if (pwl) logmsg(env, "Warning: Only barrier available for QP models with PWL obj.\n");
    // A piecewise linear objective leaves only barrier (2). Without one the concurrent request
    // falls back to dual simplex (1), as the message says.
    s.method = pwl ? 2 : 1;
  } else if (s.method == -1) {
    s.method = 2;
  } else if (pwl && s.method != 2) {
    logmsg(env, "Warning: Only barrier available for QP models with PWL obj.\n");
    s.method = 2;
  } else if (!pwl && s.method == 6) {
    logmsg(env, "Warning: PDHG not available for quadratic models.\n");
    s.method = 2;
  }
  const int q = s.i(P_ZELV_PAR_QPSDCHECK);
  // The live NonConvex was already turned from 0 into -1 by commonsettings, so only the entry
  // value shows that the user asked for a convex model.
  const int nc = s.saver.entryint(P_NonConvex);
  const int presolve = s.i(P_Presolve);
  // A check up front is forced by QPSDCHECK > 0, or by the automatic setting with a user NonConvex
  // of 0. Local optimization skips the tolerant check, as it does not depend on a convex
  // objective.
  if (q > 0 || (q == -1 && nc == 0)) {
    if (s.method == 2 && presolve == 0) return plaincheck(s);
    return s.localnlp ? 0 : adjustcheck(s);
  }
  // Automatic setting with presolve off: barrier gets the strict check and method 7 the tolerant
  // one. A simplex run with a warm basis postpones the check so that a cheap re-solve does not pay
  // for it first.
  if (q == -1 && presolve == 0) {
    if (s.method == 2) return plaincheck(s);
    if (s.method == 7) return s.localnlp ? 0 : adjustcheck(s);
    if (lphaswarmbasis(s.model)) {
      s.psddiag = -2.0;
      return 0;
    }
    return s.localnlp ? 0 : adjustcheck(s);
  }
  // Presolve is on, so the check waits for a numeric failure. For example, method 2 with default
  // parameters is only examined by deferredcheck if the barrier ends with ZLV_NUMERIC. With
  // QPSDCHECK=0 no check is made or postponed.
  if (q == -1 && s.method != 7) s.psddiag = -2.0;
  return 0;
}

// Methods other than barrier (2) and NL barrier (7) are replaced, with a warning only when the
// user chose one explicitly.
void qcpmethod(dispatch &s) {
  if (s.i(P_SolutionTarget) == 0) s.seti(P_SolutionTarget, 1);
  if (s.method == -1) {
    s.method = 2;
  } else if (s.method != 2 && s.method != 7) {
    logmsg(s.env, "Warning: Only barrier or NL barrier available for SOCP models\n");
    s.method = 2;
  }
}

// Makes two separate decisions: s.method selects the route, and P_Method is then filled in, under
// conditions on SolutionTarget, for code that reads the parameter. lpdriverroute later overrides
// P_Method with s.method for its call.
void lpmethod(dispatch &s) {
  ZLVmodel *model = s.model;
  const mdldata &d = *model->data;
  const bool pwl = haspwl(d);
  // A network solve starts without any warm start and fixes method 0, so the automatic choice
  // below is skipped.
  if (s.i(P_NetworkAlg) == 1) {
    mdlfreewarmstart(model);
    s.method = 0;
  }
  // Warm information is considered first and size last: a warm basis, then both start vectors,
  // then the nonzero count. An LP with 12000 nonzeros and no start gets dual simplex, one with
  // 500000 gets concurrent.
  if (s.method == -1) {
    const int warm = s.i(P_LPWarmStart);
    if (lphaswarmbasis(model) && warm != 0) {
      // A warm basis normally leads to dual simplex. LPWarmStart=2 allows barrier instead, but
      // only with presolve and crossover on and no piecewise linear objective.
      s.method = (!pwl && warm == 2 && s.i(P_Presolve) != 0 && s.i(P_Crossover) != 0) ? 2 : 1;
      s.autochoice = s.method;
    } else if (lphasbothstarts(model) && warm != 0) {
      s.method = (!pwl && s.i(P_Crossover) != 0) ? 2 : 1;
      s.autochoice = s.method;
    } else if (d.numnzs < DISPATCH_CONCURRENTNNZ) {
      s.method = 1;
      s.autochoice = 1;
    } else {
      s.method = 3;
      // Both arrays and at least one column are required, because the next statement reads the
      // last column's entries.
      if (pwl && d.numvars > 0 && d.ptcount != nullptr && d.ptstart != nullptr) {
        // Start plus count of the last column gives the total number of breakpoints.
        double points = static_cast<double>(d.ptstart[d.numvars - 1]) + d.ptcount[d.numvars - 1];
        // Many breakpoints per column raise the size from which concurrent is used. With 1000
        // columns and 4000 points the limit is 4 * 30000 + 30000 = 150000, so 100000 nonzeros get
        // dual simplex and 200000 stay concurrent.
        if (points * 30000.0 / d.numvars + 30000.0 > static_cast<double>(d.numnzs)) {
          s.method = 1;
          s.autochoice = 1;
        }
      }
    }
    // Clears the winner of an earlier solve. lpdriverroute stores the new one only if this solve
    // reaches a decided status, so a stopped run does not leave a stale value.
    if (s.autochoice >= 0 && model->lpinfo != nullptr) model->lpinfo->concurrentwinmethod = -1;
  }
  // May be null. The first branch below then falls back to method 2, and the second leaves
  // ConcurrentMethod alone.
  const double *stats = lpmethodstats(model);
  const int entrytarget = s.saver.entryint(P_SolutionTarget);
  const int entryconc = s.saver.entryint(P_ConcurrentMethod);
  if (entrytarget == 0 && s.i(P_Method) == -1 && s.i(P_Crossover) != 0) {
    if (stats == nullptr) {
      s.seti(P_Method, 2);
    } else {
      // Counts how many of four statistics look extreme. Up to one still gives method 2, two or
      // more give method 3: stats[2] and stats[4] both at 1e8 make hold 2.
      int hold = 0;
      // The absolute and the ratio test share one count, so stats[0] adds at most 1. The 1e-10
      // keeps a zero stats[1] from dividing by zero.
      hold += stats[0] >= DISPATCH_STATBIG || stats[0] / (stats[1] + 1e-10) >= DISPATCH_STATRATIO;
      hold += stats[2] >= DISPATCH_STATBIG;
      hold += stats[3] >= DISPATCH_STATBIG;
      hold += stats[4] >= DISPATCH_STATBIG;
      if (hold < 2) {
        s.seti(P_Method, 2);
      } else {
        s.seti(P_Method, 3);
        // Only an unset ConcurrentMethod is replaced; a value chosen by the user stays.
        if (entryconc == -1) s.seti(P_ConcurrentMethod, 1);
      }
    }
  } else if (entrytarget == 1 && s.i(P_Method) == -1) {
    s.seti(P_Method, 3);
    if (entryconc == -1 && threadcount(s.env) <= 8 && stats != nullptr &&
        std::fabs(stats[0] - stats[1]) > 1e-10) {
      s.seti(P_ConcurrentMethod, 1);
    }
  }
}

// Stage 9, item 2: with entry NonConvex 0 a presolve of the model must prove it convex.
int convexityprecheck(dispatch &s) {
  ZLVmodel *model = s.model;
  workctr copy;
  // The trial presolve runs on its own copy of the counters, so its work is not booked on the
  // counters of the real solve.
  workctrcopy(&copy, s.limits);
  int status = 0;
  int rc;
  {
    // The saver lives only in this block, which confines the trial settings to the presolve call.
    // NonConvex is set again after the block for that reason.
    parsaver quiet(s.env);
    quiet.setint(P_Presolve, 0);
    quiet.setint(P_OutputFlag, -1);
    quiet.setint(P_NonConvex, 0);
    rc = s.discrete ? prepresolve(model, s.i(P_ZELV_PAR_PREPROBE), nullptr, &copy, &status)
                    : prelp(model, &copy, &status, 0);
  }
  s.seti(P_NonConvex, -1);
  // The trial result must not survive: discreteroute presolves only when model->presolved is null
  // and would otherwise continue with a model built with presolve off.
  mdlfree(&model->presolved);
  pretransfree(s.env, &model->pretrans);
  // Only the error code counts. A trial that ends with a status such as infeasible is not reported
  // from here; the real solve finds it again.
  return rc;
}

// Stage 9, item 5: parameter adjustments of every solve.
void adjustments(dispatch &s) {
  ZLVmodel *model = s.model;
  // The two distributed cases leave before any adjustment, so those routes start from the
  // parameters as they are at this point.
  if (s.concmip && s.i(P_ConcurrentJobs) != 0) return;
  if (s.discrete && s.i(P_DistributedMIPJobs) != 0) return;
  // May drop the Lazy array altogether, which is why the pointer kept by lazysetting is checked
  // right after.
  miplazyarrtrim(model);
  if (model->lazy == nullptr && s.lazyinplace != nullptr) {
    // The trimmed array was the modified copy in place: the saved one goes back at the end.
    s.lazyinplace = nullptr;
  }
  s.seti(P_UpdateMode, 0);
  if (s.i(P_ZELV_PAR_FORCESOCP) != 0) s.seti(P_MIQCPMethod, 0);
  // Dual reductions may remove feasible or even optimal points as long as one optimum remains. A
  // pool search that must find the n best solutions cannot accept that.
  if (s.i(P_Presolve) == 0 || s.i(P_PoolSearchMode) >= 2) s.seti(P_DualReductions, 0);
  // Presolve does not know the constraints a callback will add, so a point it discards by a dual
  // argument may turn out to be the one needed. PreCrush keeps added constraints translatable to
  // the presolved model, and a higher user value is kept.
  if (s.i(P_LazyConstraints) != 0) {
    s.seti(P_DualReductions, 0);
    s.seti(P_PreCrush, std::max(1, s.i(P_PreCrush)));
  }
  if (s.discrete && s.d(P_ObjScale) == 0 && s.i(P_NumericFocus) == 0 && !s.localnlp) {
    s.setd(P_ObjScale, -3.0);
  }
  // A negative value means automatic. It becomes 0 when symmetry is off and -3 for a discrete
  // model under automatic symmetry; otherwise it stays negative.
  if (s.i(P_ZELV_PAR_PRESYMMPASSES) < 0) {
    if (s.i(P_Symmetry) == 0) {
      s.seti(P_ZELV_PAR_PRESYMMPASSES, 0);
    } else if (s.i(P_Symmetry) == -1 && s.discrete) {
      s.seti(P_ZELV_PAR_PRESYMMPASSES, -3);
    }
  }
  const int focus = s.i(P_NumericFocus);
  if (focus <= 0) return;
  // The preset calls below act only on values still at their defaults, so an explicit user choice
  // wins over NumericFocus.
  s.preset(P_ZELV_PAR_SIMPLEXENDFAC, 1, 2);
  if (focus == 1) {
    // The tolerance is only ever raised. A user value of 0.7 stays at focus 1 but becomes 0.9 at
    // focus 2 or 3.
    s.setd(P_MarkowitzTol, std::max(0.5, s.d(P_MarkowitzTol)));
    // Higher focus tightens this limit: 1e10 at level 1, 1e6 from level 2 on.
    s.setd(P_ZELV_PAR_AGGMULTLIMIT, 1e10);
    return;
  }
  s.setd(P_MarkowitzTol, std::max(0.9, s.d(P_MarkowitzTol)));
  s.setd(P_ZELV_PAR_AGGMULTLIMIT, 1e6);
  if (focus == 2) {
    s.preset(P_CutPasses, -1, 3);
    s.preset(P_CutAggPasses, -1, 1);
    s.preset(P_GomoryPasses, -1, 0);
  } else {
    if (s.i(P_Quad) < 0) s.seti(P_Quad, 1);
    s.preset(P_CutPasses, -1, 0);
    s.preset(P_CutAggPasses, -1, 0);
    s.preset(P_GomoryPasses, -1, 0);
  }
}

// The LP driver with the dispatch's method; results bound afterwards (stage 10, last item).
int lpdriverroute(dispatch &s) {
  ZLVmodel *model = s.model;
  // The driver reads its method from the parameter, so the value is placed there for the call and
  // taken back right after, on failure too.
  s.saver.setint(P_Method, s.method);
  int rc = optroutecall(ROUTE_LP, model, s.limits);
  s.saver.restore(P_Method);
  if (rc != 0) return rc;
  // The results can come from two places. With lpwork present the LP results are bound; without it
  // a continuous solution is bound if the solve was meant to end with one, that is SolutionTarget
  // 1 or a method 7 request.
  if (model->lpwork != nullptr) {
    attrbindlpres(model);
    if (s.autochoice >= 0 && statusdecided(modelstatus(model)) && model->lpinfo != nullptr) {
      model->lpinfo->concurrentwinmethod = s.autochoice;
    }
  } else if (model->solution != nullptr && (s.i(P_SolutionTarget) == 1 || s.pdhgfrom7)) {
    if (model->lpinfo != nullptr) model->lpinfo->itercount = model->solution->itercount;
    attrbindcontres(model);
  } else {
    attrbindlpres(model);
  }
  return 0;
}

// Stage 10: the continuous routes.
int continuousroutes(dispatch &s) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  if (s.concmip) {
    // Only the WorkerPool form of distributed solving is accepted, so a model with remotenum set
    // is refused before the route starts.
    if (model->remotenum > 0) {
      return fail(model, ZLV_ERROR_INVALID_ARGUMENT,
                  "Distributed concurrent optimization requires a WorkerPool");
    }
    int rc = optroutecall(ROUTE_DISTCONCURRENT, model, s.limits);
    if (rc == 0) attrbindlpres(model);
    return rc;
  }
  if (s.method == 3 || s.method == 4) {
    s.saver.setint(P_Method, s.method);
    // The LP driver runs its own concurrent mode only for a plain cold start: no piecewise
    // objective, no user-supplied concurrent environments, no warm basis and no start vectors.
    // Anything else goes to the general concurrent route.
    const bool own = s.i(P_ZELV_PAR_PLPCONCURRENT) > 0 && !haspwl(*model->data) &&
                     model->numconcurrentenvs == 0 && !lphaswarmbasis(model) &&
                     !lphasstartvecs(model);
    int rc = optroutecall(own ? ROUTE_LP : ROUTE_CONCURRENT, model, s.limits);
    s.saver.restore(P_Method);
    if (rc != 0) return rc;
    if (s.i(P_SolutionTarget) > 0 && model->solution != nullptr) {
      attrbindcontres(model);
    } else {
      attrbindlpres(model);
      // When the route recorded no winner, dual simplex (1) is noted for a decided solve.
      if (model->lpinfo != nullptr && model->lpinfo->concurrentwinmethod == -1 &&
          statusdecided(modelstatus(model))) {
        model->lpinfo->concurrentwinmethod = 1;
      }
    }
    return 0;
  }
  // Without crossover, barrier and PDHG are called directly and their interior solution is the
  // result. SolutionTarget 1 is excluded here and reaches the LP driver instead.
  if ((s.method == 2 || s.method == 6) && s.crossover == 0 && s.i(P_SolutionTarget) != 1) {
    if (s.i(P_SolutionTarget) == 0)
      logmsg(env, "Warning: Crossover=0 overrides SolutionTarget=0.\n");
    const bool barrier = s.method == 2;
    int rc = optroutecall(barrier ? ROUTE_BARRIER : ROUTE_PDHG, model, s.limits);
    // The results are bound even when the route failed, so the attributes do not keep pointing at
    // an earlier solve.
    attrbindcontres(model);
    // The cleanup applies only to an optimal barrier result of a QCP, and its code then becomes
    // the result of the route.
    if (rc == 0 && barrier && s.i(P_ZELV_PAR_QCPCLEAN) != 0 && s.i(P_ZELV_PAR_CONTOPT) == 0 &&
        model->solution != nullptr && model->solution->status == ZLV_OPTIMAL && modelisqcp(model)) {
      rc = lpqcpcleanup(model);
    }
    return rc;
  }
  if (s.method == 7) {
    // Method 7 ends here if no basis is wanted: for local NLP, with crossover off, or with
    // automatic crossover and a positive SolutionTarget. Otherwise it continues to the LP driver,
    // and pdhgfrom7 tells lpdriverroute that a continuous solution may come back.
    if (s.localnlp || s.crossover == 0 || (s.crossover == -1 && s.i(P_SolutionTarget) > 0)) {
      if ((s.localnlp || s.crossover == 0) && s.i(P_SolutionTarget) == 0) {
        logmsg(env, "Warning: Crossover=0 overrides SolutionTarget=0.\n\n");
      }
      int rc = optcontsolve(model, 7, s.limits);
      attrbindcontres(model);
      return rc;
    }
    s.pdhgfrom7 = true;
  }
  return lpdriverroute(s);
}

// Stage 11: a convexity check deferred until the solve ended with a numeric status.
int deferredcheck(dispatch &s) {
  // Runs only if qpmethod postponed the check and the solver gave up numerically, the case where a
  // non-convex objective is a likely cause. A solve that ended otherwise is not questioned.
  if (s.psddiag != -2.0 || modelstatus(s.model) != ZLV_NUMERIC) return 0;
  double diag = 0.0;
  int rc = measureq(s, &diag);
  // The check may set the status back to loaded. The numeric status is put back so the caller
  // still sees how the solve ended.
  if (modelstatus(s.model) == ZLV_LOADED) s.model->status = ZLV_NUMERIC;
  if (rc != 0 && !(rc == ZLV_ERROR_Q_NOT_PSD && diag > 0)) return rc;
  if (diag > s.d(P_PSDTol)) {
    setmodelerror(s.model, ZLV_ERROR_Q_NOT_PSD, 1,
                  "Objective Q not PSD (diagonal adjustment of %.1e would be required). Set "
                  "NonConvex parameter to -1 or 2 to solve model.",
                  diag);
    return ZLV_ERROR_Q_NOT_PSD;
  }
  if (diag > 0) logmsg(s.env, "Warning: diagonal adjustment of %.1e needed to make Q PSD\n", diag);
  return 0;
}

// ---- Discrete route ----

void discretenotes(dispatch &s) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  const int32_t n = model->data->numvars;
  // The value 1e101 marks a variable without a hint, so an array holding nothing else prints no
  // message.
  if (model->varhintval != nullptr &&
      std::any_of(model->varhintval, model->varhintval + n, [](double v) { return v != 1e101; })) {
    logmsg(env, s.i(P_ZELV_PAR_IGNOREHINTS) != 0 ? "Ignoring variable hints.\n"
                                                 : "Using variable hints.\n");
  }
  if (model->branchpriority != nullptr) {
    if (s.i(P_ZELV_PAR_IGNOREPRIORITIES) != 0) {
      logmsg(env, "Ignoring branch priorities.\n");
    } else if (std::any_of(model->branchpriority, model->branchpriority + n,
                           [](int32_t p) { return p != 0; })) {
      logmsg(env, "Using branch priorities.\n");
    } else {
      logmsg(env, "Using branch priorities (all 0).\n");
    }
  }
  if (model->partition != nullptr &&
      std::any_of(model->partition, model->partition + n, [](int32_t p) { return p > 0; })) {
    logmsg(env, s.i(P_PartitionPlace) != 0 ? "Using partitions.\n" : "Ignoring partitions.\n");
  }
}

// Applies the MIPFocus settings to parameters still at their defaults. With focus 1, Heuristics
// goes from 0.05 to 0.2, but a user value of 0.1 stays.
void mipfocuspresets(dispatch &s) {
  switch (s.i(P_MIPFocus)) {
    case 1:
      s.preset(P_Cuts, -1, 1);
      s.preset(P_CutPasses, -1, 5);
      s.preset(P_VarBranch, -1, 1);
      s.presetd(P_Heuristics, 0.05, 0.2);
      s.presetd(P_ZELV_PAR_DYNAMICHEURFAC, 1.0, 2.0);
      s.preset(P_RINS, -1, 100);
      s.preset(P_NoRelTreeHeur, -1, 3);
      s.presetd(P_ZELV_PAR_CUTORTHTOL, 0, 0.6);
      s.presetd(P_ZELV_PAR_ROOTQCCUTTHR, 0.01, 1e100);
      s.preset(P_ZELV_PAR_FEASJUMP, -1, 1);
      break;
    case 2:
      s.preset(P_Cuts, -1, 2);
      s.preset(P_Presolve, -1, 2);
      s.presetd(P_ZELV_PAR_CUTORTHTOL, 0, 0.99);
      break;
    case 3:
      s.preset(P_Cuts, -1, 3);
      s.preset(P_CutAggPasses, -1, 8);
      s.preset(P_Presolve, -1, 2);
      s.presetd(P_ZELV_PAR_ASPIRE, 1.0, 0.2);
      s.presetd(P_ZELV_PAR_CUTORTHTOL, 0, 0.99);
      break;
    case 4:
      // Unlike the other cases, this one overwrites both values unconditionally, whatever the user
      // set.
      s.setd(P_Heuristics, 0.5);
      s.seti(P_RINS, 10);
      break;
    default:
      if (s.i(P_Cuts) >= 2) s.presetd(P_ZELV_PAR_CUTORTHTOL, 0, 0.99);
      break;
  }
}

double *newvector(ZLVenv *env, int32_t n) {
  // Allocates at least one element, so null always means out of memory, even for n = 0. The caller
  // owns the vector and releases it with envfree.
  return static_cast<double *>(
      envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n, 1))));
}

// The presolved solution mapped back into the model's record (with a warning when the mapping
// changes its objective), and into the solution pool.
int uncrushsolution(dispatch &s, mdlmipinfo *mip, const mdlmipinfo *pmip) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  const int32_t n = model->data->numvars;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  double *x = newvector(env, n);
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // x is full length for the original model. Until it is stored in mip further down, each error
  // path must free it.
  int rc = preuncrushx(env, model->pretrans, pmip->x, x, n);
  double value = 0.0;
  if (rc == 0) rc = statobjvalacc(model, x, &value);
  if (rc != 0) {
    envfree(env, x);
    return rc;
  }
  const double p = pmip->objval;
  // statobjvalacc gives the value in minimization sense. Multiplying by sense turns it into the
  // caller's sense, in which pmip->objval is already stored.
  const double now = sense * value;
  // The tolerance is relative plus absolute. For p = 1000 it is 0.1001, so 1000.05 passes
  // silently, while 1000.2 warns: "degraded" when minimizing, "improved" when maximizing.
  if (std::fabs(now - p) > 1e-4 * std::fabs(p) + 1e-4) {
    char from[32];
    char to[32];
    mipfmtnum(from, 12, p);
    mipfmtnum(to, 12, now);
    logmsg(env, "Warning: uncrushing solution %s objective value from %s to %s\n",
           sense * now > sense * p ? "degraded" : "improved", from, to);
  }
  // The record takes ownership of x. The objective measured on the original model replaces the
  // presolved one, so the reported value fits the reported point.
  envfree(env, mip->x);
  mip->x = x;
  mip->objval = now;
  // The pool is filled here only if no search object exists on the presolved model.
  if (model->presolved->search == nullptr) {
    int index = -1;
    rc = pooladdsol(model, x, &index);
  }
  return rc;
}

// A continuous model comes to the discrete route when it proved non-convex before presolve.
// Presolve may leave it a continuous model with quadratic constraints or cones (an aggregated
// equality quadratic constraint leaves the inequality its column's bound asks), which the tree
// search does not take: when that model is convex the barrier solves it on its own.
// General constraints do not count: presolve translates them, so the presolved model decides
// whether anything discrete is left.
bool barrierfits(ZLVmodel *model, ZLVmodel *presolved) {
  const mdldata &pd = *presolved->data;
  // The original must have nothing discrete besides general constraints, and the presolved model
  // must be purely continuous with a quadratic constraint or cone. A single bilinear term,
  // nonlinear row, piecewise column or second objective sends it to the search.
  return modelhasdiscretebeyondgc(model) == 0 && modelhasdiscrete(presolved) == 0 &&
         (pd.numqconstrs > 0 || pd.numcones > 0) && pd.numbilinear == 0 && pd.numnlrows == 0 &&
         pd.numnlobjterms == 0 && pd.numgenconstrs == 0 && !haspwl(pd) && pd.numobj <= 1;
}

// The barrier solve of such a presolved model, its result stored as the search's would be. A
// model that is still non-convex is left to the search (*solved stays false).
int barrierrest(dispatch &s, ZLVmodel *presolved, mdlmipinfo *pmip, bool *solved) {
  *solved = false;
  int rc;
  // The continuous solve frees the MIP result record of the model it solves: the one the
  // discrete route reads is kept aside meanwhile.
  presolved->mipinfo = nullptr;
  {
    parsaver saver(presolved->env);
    // Method and Crossover are set on the presolved model's own environment, inside a block so
    // they last only for this call.
    rc = saver.setint(P_Method, 2);
    if (rc == 0) rc = saver.setint(P_Crossover, 0);
    if (rc == 0) rc = optroutecall(ROUTE_BARRIER, presolved, s.limits);
  }
  // The barrier's own record goes first, then the kept one returns. This precedes every return
  // below, so the presolved model never stays without its record.
  mdlfreemipinfo(presolved);
  presolved->mipinfo = pmip;
  if (rc == ZLV_ERROR_Q_NOT_PSD || rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT) {
    // The search takes over: the barrier's refusal is not the answer, so its message goes.
    mdlfreesolution(presolved);
    errorclear(presolved->env);
    if (s.env != presolved->env) errorclear(s.env);
    return 0;
  }
  mdlsolution *sol = presolved->solution;
  // With code 0 but no solution record, *solved is still false and the caller goes on to the
  // search.
  if (rc != 0 || sol == nullptr) return rc;
  const double sense = presolved->data->objsense < 0 ? -1.0 : 1.0;
  pmip->status = sol->status;
  pmip->nodecount = 0;
  pmip->itercount = 0;
  pmip->threads = threadcount(presolved->env);
  envfree(presolved->env, pmip->x);
  pmip->x = nullptr;
  // The value 1e101 marks an objective that was never set. An optimal status alone is therefore
  // not enough to count a solution.
  const bool found = (sol->status == ZLV_OPTIMAL || sol->status == ZLV_SUBOPTIMAL) &&
                     sol->x != nullptr && sol->objval != 1e101;
  if (found) {
    // The vector moves instead of being copied. Clearing sol->x keeps the solution record from
    // freeing it a second time.
    pmip->x = sol->x;
    sol->x = nullptr;
    pmip->solcount = 1;
    pmip->objval = sol->objval;
    const double bound = sol->objbound != 1e101 ? sol->objbound : sol->objval;
    // The dual objective bounds the optimum; it never passes the point found.
    pmip->objbound = sense > 0 ? std::min(bound, pmip->objval) : std::max(bound, pmip->objval);
  } else {
    // Without a point the objective is the worst value for the sense. The bound equals it when
    // infeasible and is the opposite infinity otherwise: minimizing gives 1e100 and 1e100, or
    // 1e100 and -1e100.
    pmip->solcount = 0;
    pmip->objval = sense * 1e100;
    pmip->objbound = sol->status == ZLV_INFEASIBLE ? sense * 1e100 : -sense * 1e100;
  }
  pmip->objboundc = pmip->poolobjbound = pmip->objbound;
  *solved = true;
  return 0;
}

// The solve on the presolved model and the mapping of its result.
int presolvedsolve(dispatch &s, mdlmipinfo *mip) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  ZLVmodel *presolved = model->presolved;
  mdldata &pd = *presolved->data;
  if (presolved->mipinfo == nullptr) {
    presolved->mipinfo = static_cast<mdlmipinfo *>(envcalloc(env, 1, sizeof(mdlmipinfo)));
    if (presolved->mipinfo == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    mdlresetmipinfo(presolved);
    // The value -1 means no concurrent or distributed jobs took part; finalreport then prints the
    // thread count instead.
    presolved->mipinfo->concjobs = presolved->mipinfo->distjobs = -1;
  }
  // Results of an earlier continuous solve go now, so they cannot be read beside the new MIP
  // record.
  mdlfreelpinfo(model);
  mdlfreesolution(model);
  mdlmipinfo *pmip = presolved->mipinfo;
  int rc = 0;
  if (pd.numvars > 0) {
    if (s.i(P_Presolve) != 0) mippresolvedsummary(env, presolved);
    const int nc = s.saver.entryint(P_NonConvex);
    const bool global = pd.numbilinear > 0 || pd.numnlrows > 0;
    if ((modelisqp(model) || modelhasqcornl(model)) && (nc == 2 || nc == -1) && global) {
      rc = statbigbndwarn(model);
      if (rc != 0) return rc;
    }
    if (s.first == 1) {
      if (s.localnlp) {
        logmsg(env, "\n");
        logmsg(env, "Solving NLP to local optimality\n");
        logmsg(env, "\n");
      } else if (global) {
        const bool integer = model->data->numintvars > 0 || model->data->numsos > 0;
        const char *what =
            modelhasqcons(model) ? (integer ? "MIQCP" : "QCP") : (integer ? "MINLP" : "NLP");
        logmsg(env, "\n");
        logmsg(env, "Solving non-convex %s to global optimality\n", what);
        logmsg(env, "\n");
      }
    }
    if (s.i(P_OptimalityTarget) == 1) {
      rc = optroutecall(ROUTE_NLLOCAL, model, s.limits);
    } else {
      bool solved = false;
      // The barrier gets the first try. The shape presets and the search follow only if it did not
      // fit or declined the model, and a real error from it skips both.
      if (barrierfits(model, presolved)) rc = barrierrest(s, presolved, pmip, &solved);
      if (rc == 0 && !solved) {
        optmipshapepresets(env, &pd, presolved->env);
        rc = optroutecall(ROUTE_MIP, model, s.limits);
      }
    }
    // Kept before the steps below can overwrite rc, because finalreport prints this code for an
    // interrupted solve.
    s.routeerror = rc;
    // The partition heuristic after the search, at a root-like node of the search.
    if (rc == 0 && (s.i(P_PartitionPlace) & 1) != 0 && presolved->search != nullptr &&
        presolved->search->partition != nullptr) {
      mipsearch *search = presolved->search;
      mipnode *root = nullptr;
      rc = nodecreate(nullptr, search, &root);
      if (rc == 0) {
        root->data->isroot = 1;
        rc = heurpartition(root, 1, nullptr, s.limits);
        // The node is released even if the heuristic failed, and the heuristic's error takes
        // precedence over one from the release.
        const int released = noderelease(mipenv(search), root, nullptr, NODE_GONE);
        if (rc == 0) rc = released;
      }
    }
    if (rc == 0 && pmip->status == MIP_IMPROVEMARK) {
      rc = optroutecall(ROUTE_MIPIMPROVE, model, s.limits);
    }
    if (rc != 0) return rc;
  } else {
    // Nothing left to solve: the objective constant is the only point.
    const double sense = pd.objsense < 0 ? -1.0 : 1.0;
    const double constant = sense * pd.objcon;
    // objcon is in minimization sense, like Cutoff, so the two compare directly; only the reported
    // value is multiplied by sense. For a maximization with objcon -5 the objective reported is 5.
    if (pd.objcon < presolved->env->par[P_Cutoff].d) {
      pmip->status = ZLV_OPTIMAL;
      pmip->solcount = 1;
      pmip->objval = pmip->objbound = pmip->objboundc = pmip->poolobjbound = constant;
      envfree(env, pmip->x);
      // A vector for zero columns still has one element. Its being non-null is what makes the code
      // below map the point back to the original variables.
      pmip->x = newvector(env, 0);
      if (pmip->x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    } else {
      pmip->status = ZLV_INFEASIBLE;
    }
  }
  // Status: an infeasible end after solutions were found means the best one is optimal. With
  // presolve's dual reductions an infeasible or unbounded end is reported as infeasible only when
  // the objective's bounds are finite, else as infeasible or unbounded.
  int status = pmip->status;
  // Counts solutions from both stages: starts recorded on the original model and those the search
  // found on the presolved one.
  const bool solutions = pmip->solcount > 0 || mip->solcount > 0;
  if (status == ZLV_INFEASIBLE && pmip->solcount > 0) {
    status = ZLV_OPTIMAL;
  } else if ((status == ZLV_INFEASIBLE || status == ZLV_UNBOUNDED) && s.i(P_Presolve) != 0 &&
             s.i(P_DualReductions) != 0) {
    // Finite means within the smaller of the two limits, so tightening either parameter makes the
    // ambiguous status more likely.
    double limit = std::min(s.d(P_ZELV_PAR_PREINFBND), s.d(P_ZELV_PAR_INFBOUND));
    if (objbndsfinite(model, limit)) {
      status = solutions ? ZLV_SUBOPTIMAL : ZLV_INFEASIBLE;
    } else {
      status = ZLV_INF_OR_UNBD;
    }
  }
  // From here the search's results are copied up to the original model's record. Bounds and
  // objective need no conversion, as both records hold them in the caller's sense.
  mip->status = status;
  mip->nodecount = pmip->nodecount;
  mip->opennodecount = pmip->opennodecount;
  mip->topen = pmip->topen;
  mip->itercount = pmip->itercount;
  mip->threads = pmip->threads;
  mip->concjobs = pmip->concjobs;
  mip->distjobs = pmip->distjobs;
  mip->objbound = pmip->objbound;
  mip->objboundc = pmip->objboundc;
  mip->poolobjbound = pmip->poolobjbound;
  mip->objval = pmip->objval;
  mip->solcount = pmip->solcount;
  mip->finalmark = pmip->finalmark;
  mip->nlbaritercount = pmip->nlbaritercount;
  mip->baritercount = pmip->baritercount;
  mip->pdhgitercount = pmip->pdhgitercount;
  // The solution.
  if (pmip->x != nullptr) {
    // Must follow the copies above, because it replaces objval by the value measured on the
    // original model.
    rc = uncrushsolution(s, mip, pmip);
    if (rc != 0) return rc;
  }
  // A suboptimal status promises a point. Without one the end is reported as numeric.
  if (mip->status == ZLV_SUBOPTIMAL && mip->x == nullptr) mip->status = ZLV_NUMERIC;
  return 0;
}

// The best pool solution (a start, before any search) as the model's result record.
int bestpooledresult(ZLVmodel *model, mdlmipinfo *mip) {
  const double *best = poolsol(model, 0);
  // Does nothing if the pool is empty or a solution is already in place, so an existing result is
  // not overwritten.
  if (best == nullptr || mip->x != nullptr) return 0;
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars;
  double *x = newvector(env, n);
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Copied because the pool keeps its own vector and the record frees the one it holds.
  std::memcpy(x, best, sizeof(double) * static_cast<size_t>(n));
  double value = 0.0;
  const int rc = statobjvalacc(model, x, &value);
  if (rc != 0) {
    envfree(env, x);
    return rc;
  }
  mip->x = x;
  mip->objval = (model->data->objsense < 0 ? -1.0 : 1.0) * value;
  return 0;
}

// No status and no presolved model: presolve removed everything, and its mapping alone gives
// the solution.
int allremoved(dispatch &s, mdlmipinfo *mip) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  const int32_t n = model->data->numvars;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  logmsg(env, "Presolve: All rows and columns removed\n");
  double *x = newvector(env, n);
  if (x == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // No presolved vector exists, so null is passed and every value comes from the recorded
  // reductions.
  int rc = preuncrushx(env, model->pretrans, nullptr, x, n);
  double value = 0.0;
  if (rc == 0) rc = statobjvalacc(model, x, &value);
  if (rc != 0) {
    envfree(env, x);
    return rc;
  }
  const double cutoff = s.d(P_Cutoff);
  // Both sides are in minimization sense. A point that only equals the cutoff is rejected as well.
  if (value >= cutoff) {
    mip->status = ZLV_CUTOFF;
    mip->objbound = mip->objboundc = mip->poolobjbound = cutoff;
    envfree(env, x);
  } else if (value >= sense * mip->objval) {
    // A start already in the record is at least as good, so it stays and the new point is
    // discarded. Since presolve left nothing to decide, the start's value is also the bound.
    mip->status = ZLV_OPTIMAL;
    mip->objbound = mip->objboundc = mip->poolobjbound = mip->objval;
    envfree(env, x);
  } else {
    mip->status = ZLV_OPTIMAL;
    envfree(env, mip->x);
    mip->x = x;
    mip->objval = sense * value;
    mip->solcount = 1;
    // The callback sees the point before it is pooled, and an error from it keeps the point out of
    // the pool.
    rc = cbinvokemipsol(env, nullptr, nullptr, x, 0, s.limits);
    int index = -1;
    if (rc == 0) rc = pooladdsol(model, x, &index);
    if (rc == ZLV_ERROR_OUT_OF_MEMORY) {
      logmsg(env, "Warning: Out of memory, could not store solution.\n");
    }
    // With a single remaining point the bounds close on its value, so the reported gap is zero.
    mip->objbound = mip->objboundc = mip->poolobjbound = sense * value;
  }
  return rc;
}

int discreteroute(dispatch &s) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  discretenotes(s);
  // Concurrent and distributed routes return before the MIP record is created and before the
  // presolve steps below; only optmipfinish follows them.
  if (s.concmip) {
    int rc;
    if (s.i(P_ConcurrentJobs) > 0) {
      if (model->remotenum > 0) {
        return fail(model, ZLV_ERROR_INVALID_ARGUMENT,
                    "Distributed concurrent optimization requires a WorkerPool");
      }
      rc = optroutecall(ROUTE_DISTCONCMIP, model, s.limits);
    } else {
      rc = optroutecall(ROUTE_CONCMIP, model, s.limits);
    }
    s.routeerror = rc;
    return rc != 0 ? rc : optmipfinish(model, s.limits);
  }
  if (s.i(P_DistributedMIPJobs) > 0) {
    int rc = optroutecall(ROUTE_DISTMIP, model, s.limits);
    s.routeerror = rc;
    return rc != 0 ? rc : optmipfinish(model, s.limits);
  }
  s.seti(P_ZELV_PAR_CROSSOVERDETERMINISTIC, 1);
  s.seti(P_ZELV_PAR_LPDISCONNECTED, 0);
  const int probe = s.i(P_ZELV_PAR_PREPROBE);
  // Aggressive presolve lifts a probing level of 1 to 3. Other levels pass through unchanged.
  const int level = (s.i(P_Presolve) == 2 && probe == 1) ? 3 : probe;
  mipfocuspresets(s);
  // Fresh result records.
  mdlfreelpinfo(model);
  mdlfreesolution(model);
  auto *mip = static_cast<mdlmipinfo *>(envcalloc(env, 1, sizeof(mdlmipinfo)));
  if (mip == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The record belongs to the model from this point, so the early returns below need no cleanup of
  // their own.
  model->mipinfo = mip;
  mdlresetmipinfo(model);
  mip->solcount = 0;
  mip->threads = threadcount(env);
  mip->concjobs = -1;
  mip->distjobs = -1;
  int rc = 0;
  // Zero means the solve may go on. A nonzero status from a limit, the starts or presolve makes
  // each later step skip itself and ends up in the record.
  int status = limitcheck(env, s.limits);
  const bool skipstarts = s.i(P_OptimalityTarget) == 1 && env->submiplevel == 0;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  if (status == 0 && !skipstarts) {
    // A kept search already has its solutions, so the user's starts are processed only when a new
    // search will be set up.
    if (model->presolved == nullptr || model->presolved->search == nullptr) {
      // optdispatch zeroed FORCESTART on entry, so the user's value can only be read as the entry
      // value.
      rc = solstartsprocess(model, s.saver.entryint(P_ZELV_PAR_FORCESTART), s.limits);
      if (rc != 0) return rc;
      status = limitcheck(env, s.limits);
    }
    // The start heuristic runs while the starts left the pool empty.
    const int preheur = s.i(P_ZELV_PAR_PREPREHEUR);
    // Level 1 runs the heuristic in nested solves too, other nonzero levels only at the top level.
    // Any pooled start suppresses it.
    if (status == 0 && poolcount(model) == 0 &&
        (preheur == 1 || (preheur != 0 && env->submiplevel == 0))) {
      rc = heurmipstart(model, s.limits);
      if (rc != 0) return rc;
    }
    if (status == 0 && mip->solcount >= s.i(P_SolutionLimit)) {
      status = ZLV_SOLUTION_LIMIT;
      // No search runs: the best pooled start is the result.
      rc = bestpooledresult(model, mip);
      if (rc != 0) return rc;
    } else if (status == 0 && sense * mip->objval < 1e100 && !modelhasqobj(model) &&
               !modelhasnlobj(model) && !haspwl(*model->data)) {
      const mdldata &d = *model->data;
      // The lowest objective the variable bounds alone allow. If a start already lies within the
      // gap of it, the solve ends as optimal without presolve: minimizing x + y with both bounds
      // at 0, a start with value 0 is enough. Quadratic, nonlinear and piecewise objectives are
      // excluded because this bound covers linear terms only.
      double lowest = propobjactivity(model, d.lb, d.ub, d.vtype, 1.0);
      if (mipgapreached(env, mipincumbentobj(model), lowest)) {
        mip->objbound = mip->objboundc = mip->poolobjbound = sense * lowest;
        status = ZLV_OPTIMAL;
      }
    }
  }
  // Presolve.
  if (status == 0 && model->presolved == nullptr) {
    // A restart's nested solve presolves the rebuilt model with what the restarted search knows.
    presearch *search = miprestartpresearch(env);
    const double presolvestart = walltime();
    const double presolvework = s.limits != nullptr ? s.limits->work : 0.0;
    rc = prepresolve(model, level, search, s.limits, &status);
    // Dual reductions may discard everything except better solutions than exist, so "infeasible"
    // beside a known solution is not conclusive. Presolve is repeated once without them.
    if (rc == 0 && status == ZLV_INFEASIBLE && mip->solcount > 0 && s.i(P_DualReductions) != 0) {
      parsaver once(env);
      once.setint(P_DualReductions, 0);
      rc = prepresolve(model, level, search, s.limits, &status);
    }
    // Presolve that removes everything leaves one point, which a callback may reject by adding
    // lazy constraints; only a search can act on them, so with lazy constraints the model is
    // solved whole instead.
    if (rc == 0 && status == 0 && model->presolved == nullptr && s.i(P_LazyConstraints) != 0) {
      // The mapping that removed everything is discarded before the second presolve builds a new
      // one.
      pretransfree(env, &model->pretrans);
      parsaver whole(env);
      rc = whole.setint(P_Presolve, 0);
      if (rc == 0) rc = prepresolve(model, level, search, s.limits, &status);
    }
    if (rc != 0) return rc;
    // The search set up on the presolved model books what its presolve spent.
    if (model->presolved != nullptr) {
      model->presolved->presolvesecs = walltime() - presolvestart;
      model->presolved->presolvework = s.limits != nullptr ? s.limits->work - presolvework : 0.0;
    }
    // These two notes are the key of the kept presolved model: routeflags compares the target and
    // lazysetting the lazy setting on the next solve.
    model->presolvedtarget = s.i(P_OptimalityTarget);
    model->presolvedlazyattr = s.i(P_ZELV_PAR_LAZYATTR);
    if (model->presolved == nullptr && statusdecided(status)) mip->finalmark = 1;
  }
  // A known solution rules out infeasibility, so only unbounded remains.
  if (status == ZLV_INF_OR_UNBD && mip->solcount > 0) status = ZLV_UNBOUNDED;
  // Three ends are possible: a presolved model to solve or a kept search to continue, a status
  // already decided, or nothing left because presolve removed all rows and columns. A kept search
  // is entered even with a status set.
  if (model->presolved != nullptr && (status == 0 || model->presolved->search != nullptr)) {
    rc = presolvedsolve(s, mip);
  } else if (status != 0) {
    mip->status = status;
  } else {
    rc = allremoved(s, mip);
  }
  if (rc != 0) return rc;
  rc = optmipfinish(model, s.limits);
  // Repeated after the solve, because presolvedsolve may have produced the ambiguous status itself
  // while solutions were counted.
  if (mip->status == ZLV_INF_OR_UNBD && mip->solcount > 0) mip->status = ZLV_UNBOUNDED;
  model->status = mip->status;
  return rc;
}

// ---- Final report ----

std::string numbertext(double value, const char *format) {
  // Magnitudes from 1e100 stand for "no value" and print as a dash, which covers an unset
  // objective or bound in either sense.
  if (std::fabs(value) >= 1e100) return "-";
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

const char *statusline(int status, bool localnlp) {
  switch (status) {
    case ZLV_INFEASIBLE:
      return "Model is infeasible\n";
    case ZLV_INF_OR_UNBD:
      return "Model is infeasible or unbounded\n";
    case ZLV_UNBOUNDED:
      return "Model is unbounded\n";
    case ZLV_CUTOFF:
      return "Model objective exceeds cutoff\n";
    case ZLV_ITERATION_LIMIT:
      return "Iteration limit reached\n";
    case ZLV_NODE_LIMIT:
      return "Node limit reached\n";
    case ZLV_TIME_LIMIT:
      return "Time limit reached\n";
    case ZLV_SOLUTION_LIMIT:
      return "Solution limit reached\n";
    case ZLV_NUMERIC:
      return "Numeric error\n";
    case ZLV_SUBOPTIMAL:
      return localnlp ? "Sub-optimal termination (unable to satisfy NL barrier tolerances)\n"
                      : "Sub-optimal termination (unable to solve some node relaxations)\n";
    case ZLV_USER_OBJ_LIMIT:
      return "Optimization achieved user objective limit\n";
    case ZLV_WORK_LIMIT:
      return "Work limit reached\n";
    case ZLV_MEM_LIMIT:
      return "Memory limit reached\n";
    default:
      // Other statuses yield null and the caller prints no line; optimal and interrupted are
      // handled there with their own texts.
      return nullptr;
  }
}

// The objective values of the solution line, in the caller's sense and in pool order: the
// reported objective first, then the further solutions of the presolved model's search, or
// else those the model's pool carries. One value per solution counted (at least one).
std::vector<double> solutionvalues(ZLVmodel *model, const mdlmipinfo *mip) {
  std::vector<double> values{mip->objval};
  const int32_t count = mip->solcount;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  const ZLVmodel *presolved = model->presolved;
  const solstore *store =
      presolved != nullptr && presolved->search != nullptr ? presolved->search->store : nullptr;
  if (store != nullptr && store->count > 0) {
    // Starts at 1 because entry 0 is the reported objective already in the vector. The stored
    // values are in minimization sense and are turned into the caller's.
    for (int32_t k = 1; k < std::min(count, store->count); ++k) {
      values.push_back(sense * store->entries[k].obj);
    }
  } else if (mip->pool != nullptr) {
    for (int32_t k = 1; k < std::min(count, mip->pool->count); ++k) {
      values.push_back(sense * mip->pool->objs[k]);
    }
  }
  return values;
}

int finalreport(dispatch &s, int result) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  mdlmipinfo *mip = model->mipinfo;
  // No report without a MIP record, for an environment in concurrent role 1, or when output is not
  // wanted. Continuous solves end here because dispatchbody freed their MIP record.
  if (mip == nullptr || env->concrole == 1 || !optoutputwanted(env)) return 0;
  const double sense = model->data->objsense < 0 ? -1.0 : 1.0;
  if (s.localnlp) {
    nlbarresult(model, result == ZLV_ERROR_NOT_FOR_MIP ? nullptr : "NL barrier", mip->status,
                mip->nlbaritercount, mip->objval);
    if (mip->x != nullptr && mip->solcount > 0) {
      return statmipquality(model, mip->x, &mip->quality, 1);
    }
    return 0;
  }
  logmsg(env, "\n");
  const char *explored =
      "Explored %.0f nodes (%.0f simplex iterations) in %.2f seconds (%.2f work units)\n";
  mipsearch *search = model->presolved != nullptr ? model->presolved->search : nullptr;
  // A continued search shows its accumulated time and work first, then those of this run.
  // hadsearch was taken on entry, so a search created during this solve does not count as
  // continued.
  if (s.hadsearch && search != nullptr) {
    double seconds = swsnapshot(&search->runwatch, s.limits);
    double work = swwork(&search->runwatch, &s.limits->work) * 1e-9;
    logmsg(env, explored, mip->nodecount, mip->itercount, seconds, work);
    logmsg(env, "Most recent optimization runtime was %.2f seconds (%.2f work units)\n",
           model->runtime, model->work);
  } else {
    logmsg(env, explored, mip->nodecount, mip->itercount, model->runtime, model->work);
  }
  if (mip->distjobs >= 0) {
    logmsg(env, "Distributed MIP job count: %d\n", mip->distjobs);
  } else if (mip->concjobs >= 0) {
    logmsg(env, "Concurrent MIP job count: %d\n", mip->concjobs);
  } else {
    logmsg(env, "Thread count was %d (of %d available processors)\n", mip->threads,
           logicalcores(env));
  }
  std::string line;
  // Ends up as the last value listed, which the pool message below uses as the limit that no
  // missing solution beats.
  double worst = mip->objval;
  if (mip->solcount > 0 && mip->x != nullptr) {
    const std::vector<double> values = solutionvalues(model, mip);
    const int32_t count = static_cast<int32_t>(values.size());
    char text[64];
    std::snprintf(text, sizeof text, "Solution count %d: ", mip->solcount);
    line = text;
    // Five or more: the best three and the last one.
    for (int32_t k = 0; k < (count >= 5 ? 3 : count); ++k) {
      std::snprintf(text, sizeof text, "%g ", values[k]);
      line += text;
    }
    if (count >= 5) {
      // Seven solutions valued 10 to 16 print as "Solution count 7: 10 11 12 ... 16".
      std::snprintf(text, sizeof text, "... %g", values[count - 1]);
      line += text;
    }
    worst = values[count - 1];
  } else {
    line = "Solution count 0";
  }
  logmsg(env, "\n");
  logmsg(env, "%s\n", line.c_str());
  const double bound = mip->poolobjbound;
  const double o = mip->objval;
  // A completed search for the best solutions with room left in the pool has found them all, so
  // the worst one listed is the limit. Otherwise poolobjbound is printed only if it lies beyond
  // the objective by more than about 1e-10: minimizing with objective 100 and bound 105 prints
  // 105.
  if (s.i(P_PoolSearchMode) == 2 && mip->status == ZLV_OPTIMAL &&
      s.i(P_PoolSolutions) >= mip->solcount) {
    logmsg(env, "No other solutions better than %g\n", worst);
  } else if (sense * bound > sense * ((sense * 1e-10 + 1) * o + 1e-10)) {
    logmsg(env, "No other solutions better than %g\n", bound);
  }
  logmsg(env, "\n");
  if (mip->status == ZLV_OPTIMAL) {
    logmsg(env, "Optimal solution found (tolerance %.2e)\n", s.d(P_MIPGap));
  } else if (mip->status == ZLV_INTERRUPTED) {
    if (s.routeerror != 0) {
      logmsg(env, "Solve interrupted (error code %d)\n", s.routeerror);
    } else {
      logmsg(env, "Solve interrupted\n");
    }
  } else if (const char *text = statusline(mip->status, s.localnlp)) {
    logmsg(env, "%s", text);
  }
  int rc = 0;
  // Quality is measured on the original model, and its error becomes the return value only after
  // the remaining lines are printed.
  if (mip->x != nullptr) rc = statmipquality(model, mip->x, &mip->quality, 1);
  double gap = statmipgap(sense, mip->objbound, mip->objval);
  std::string gaptext = "-";
  // An infinite gap prints as a dash. A gap of 0.01234 prints as 1.2340%.
  if (gap < 1e100) {
    char text[64];
    std::snprintf(text, sizeof text, "%.4f%%", 100.0 * gap);
    gaptext = text;
  }
  logmsg(env, "Best objective %s, best bound %s, gap %s\n",
         numbertext(mip->objval, "%.12e").c_str(), numbertext(mip->objbound, "%.12e").c_str(),
         gaptext.c_str());
  return rc;
}

int dispatchbody(dispatch &s) {
  ZLVmodel *model = s.model;
  ZLVenv *env = s.env;
  int rc = 0;
  if (s.i(P_OptimalityTarget) == 1) {
    rc = localrefusals(s);
    if (rc != 0) return rc;
  }
  routeflags(s);
  // A nonzero rootlogmark suppresses the summary and the coefficient statistics together.
  if (env->rootlogmark == 0) {
    if (s.first == 1) {
      rc = optsummary(model, "Optimize");
      if (rc != 0) return rc;
    }
    rc = statcoefstats(model, s.first);
    if (rc != 0) return rc;
    logmsg(env, "\n");
  }
  // Comes after the statistics, so those still show the user's Lazy entries.
  rc = lazysetting(s);
  if (rc != 0) return rc;
  // Multi-objective models leave before the single-objective settings are made. The flag also
  // keeps optdispatch from printing a MIP report for them.
  if (mobjismulti(model)) {
    s.multiobj = true;
    return optroutecall(ROUTE_MULTIOBJ, model, s.limits);
  }
  commonsettings(s);
  const bool qp = modelisqp(model) != 0;
  const bool qcp = modelisqcp(model) != 0;
  // Must be set before the routes run, since continuousroutes chooses between a direct barrier
  // call and the LP driver by it. The entry value is used because the live one may have changed.
  s.crossover = (qp || qcp || s.localnlp) ? 0 : s.saver.entryint(P_Crossover);
  if (!s.discrete) {
    if (qp) {
      rc = qpmethod(s);
      if (rc != 0) return rc;
    } else if (qcp) {
      qcpmethod(s);
    } else if (!modelhasnonlin(model)) {
      lpmethod(s);
    }
  }
  if (s.i(P_ZELV_PAR_CONTOPT) == 0 && s.i(P_LPWarmStart) == -1) {
    s.seti(P_LPWarmStart, s.method == 6 ? 2 : 1);
  }
  // Stage 9.
  const bool qcornl = modelhasqcornl(model) != 0;
  // Overrides the target that qpmethod or qcpmethod may have set, so the "Crossover=0" warning,
  // which tests for 0, stays silent for these models.
  if (s.discrete || qp || qcornl || s.localnlp) s.seti(P_SolutionTarget, -1);
  if (s.saver.entryint(P_NonConvex) == 0 && !s.localnlp && (qp || qcornl)) {
    rc = convexityprecheck(s);
    if (rc != 0) return rc;
  }
  // Old MIP results are freed only after all early refusals, just before a route writes new ones.
  // The presolved model's record stays for a top-level local solve.
  mdlfreemipinfo(model);
  if (model->presolved != nullptr && !(s.i(P_OptimalityTarget) == 1 && env->submiplevel == 0)) {
    mdlfreemipinfo(model->presolved);
  }
  adjustments(s);
  if (s.discrete) return discreteroute(s);
  rc = continuousroutes(s);
  if (rc != 0) return rc;
  return deferredcheck(s);
}

}  // namespace

int optdispatch(ZLVmodel *model, int first, workctr *limits) {
  ZLVenv *env = model->env;
  parsaver saver(env);
  // All values are saved before the first one is changed, so a failure in this loop returns with
  // the parameters untouched.
  for (parid id : SNAPSHOT) {
    int rc = saver.save(id);
    if (rc != 0) return rc;
  }
  dispatch s{model, env, limits, saver, first};
  // Taken before the dispatch starts, because the stages may free or rebuild the presolved model.
  s.hadsearch = model->presolved != nullptr && model->presolved->search != nullptr;
  // The selector parameters are reset so that the solve does not work on a scenario, objective or
  // start the user had selected for attribute access.
  for (parid id : {P_ObjNumber, P_ObjPassNumber, P_ScenarioNumber, P_SolutionNumber, P_StartNumber,
                   P_ZELV_PAR_FORCESTART}) {
    s.seti(id, 0);
  }
  int rc = dispatchbody(s);
  // Stage 12, on every path.
  model->runtime = limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
  // Work is counted in units of 1e-9, while ticks keeps the raw count.
  model->work = limits->work * 1e-9;
  model->ticks = limits->work;
  // Read from the saver because the live NonConvex may have been changed by the dispatch.
  const int entrync = saver.entryint(P_NonConvex);
  if (s.discrete && (rc == ZLV_ERROR_Q_NOT_PSD || rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT) &&
      (entrync == 2 || entrync == -1)) {
    // The MIP route solves node relaxations that must be convex; it does not branch on
    // continuous variables, so a part that is not convex stays unsolved whatever PSDTol is.
    logmsg(env, "\n");
    if (rc == ZLV_ERROR_QCP_EQUALITY_CONSTRAINT || modelhasqcons(model)) {
      logmsg(env,
             "Numeric error: the model is not convex, and non-convex quadratic models are not "
             "solved.\n");
    } else {
      logmsg(env,
             "Numeric error: the quadratic objective is not convex, and non-convex quadratic "
             "objectives are not solved.\n");
    }
    // The failure is turned into a result: the caller gets code 0 and status ZLV_NUMERIC. An entry
    // NonConvex of 0 or 1 keeps the error code instead.
    if (model->mipinfo != nullptr) model->mipinfo->status = ZLV_NUMERIC;
    model->status = ZLV_NUMERIC;
    rc = 0;
  }
  // Must run before the parameters are restored, as the report reads the live values.
  if (!s.multiobj) {
    int report = finalreport(s, rc);
    if (rc == 0) rc = report;
  }
  saver.restore();
  parsetinternalint(env, P_ZELV_PAR_TRIGGERRESTART, 0);
  if (s.savedlazy != nullptr) {
    // The modified array is freed only if the model still holds that very array; the saved
    // original then takes its place. Without a saved copy the model's array was never touched.
    if (model->lazy == s.lazyinplace) envfree(env, model->lazy);
    model->lazy = s.savedlazy;
  }
  if (!modelhasnonlin(model)) {
    if (model->lpinfo != nullptr) model->lpinfo->finalmark = 1;
    if (model->solution != nullptr) model->solution->finalmark = 1;
    if (model->mipinfo != nullptr) model->mipinfo->finalmark = 1;
  }
  return rc;
}

void optmipshapepresets(ZLVenv *env, mdldata *presolved, ZLVenv *presolvedenv) {
  const mdldata &d = *presolved;
  const int32_t m = d.numconstrs;
  const int32_t n = d.numvars;
  const int32_t b = d.numbinvars;
  // Only presolved models whose integer variables are all binary and that have no bilinear or
  // nonlinear rows are classified by shape.
  if (m < 2 || n < 2 || d.numintvars > b || d.numbilinear > 0 || d.numnlrows > 0 ||
      d.numnzs > 1999999999) {
    return;
  }
  // Writes directly into both environments without the saver. The caller's values come back only
  // because the parameters changed here are listed in SNAPSHOT, so a new one must be added there.
  // A from value of INT32_MIN means "set regardless of the current value".
  auto both = [env, presolvedenv](parid id, int32_t from, int32_t to) {
    for (ZLVenv *e : {env, presolvedenv}) {
      if (e != nullptr && (from == INT32_MIN || e->par[id].i == from)) e->par[id].i = to;
    }
  };
  auto bothd = [env, presolvedenv](parid id, double from, double to) {
    for (ZLVenv *e : {env, presolvedenv}) {
      if (e != nullptr && e->par[id].d == from) e->par[id].d = to;
    }
  };
  // Large and almost continuous, such as 8000 columns with 5 binaries: cuts, heuristics and
  // degenerate moves are turned off where still at their defaults.
  if (n >= 5000 && b <= 10) {
    both(P_Cuts, -1, 0);
    bothd(P_Heuristics, 0.05, 0);
    both(P_DegenMoves, -1, 0);
    both(P_VarBranch, -1, 1);
    return;
  }
  // With 11 to 199 binaries only cuts are considered, and they go only if the objective is zero
  // throughout.
  if (n >= 5000 && b <= 199 && env->par[P_Cuts].i == -1) {
    if (std::all_of(d.obj, d.obj + n, [](double c) { return c == 0.0; })) both(P_Cuts, -1, 0);
    return;
  }
  // From here the model must be purely binary with fewer than a tenth as many rows as columns. The
  // division is integral: 1005 columns allow at most 99 rows.
  if (b != n || !(m < n / 10)) return;
  int32_t onerows = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (std::fabs(d.rhs[i] - 1.0) <= 1e-10) ++onerows;
  }
  // At least 95 percent of the rows need a right-hand side of 1. With 40 rows, 38 are enough and
  // 37 are not. Testing this first avoids the pass over all nonzeros.
  if (onerows < 0.95 * m) return;
  // Rows of that kind whose coefficients are all 1, counted over the columns.
  std::string allones(static_cast<size_t>(m), '\1');
  for (int32_t j = 0; j < n; ++j) {
    for (int64_t p = d.vbeg[j]; p < d.vbeg[j] + d.vlen[j]; ++p) {
      // The matrix is stored by column, so one entry different from 1 clears the flag of its row
      // in a single pass.
      if (std::fabs(d.vval[p] - 1.0) > 1e-10) allones[d.vind[p]] = '\0';
    }
  }
  int32_t partition = 0;
  for (int32_t i = 0; i < m; ++i) {
    if (std::fabs(d.rhs[i] - 1.0) <= 1e-10 && allones[i] != '\0') ++partition;
  }
  if (partition < 0.95 * m) return;
  presolved->state = 9;
  // Requires every row to qualify and very few of them: 3000 columns allow at most 29 rows, and
  // from 4000 columns on the limit stays at 39.
  if (partition == m && m < std::min(n / 100, 40)) {
    both(P_Cuts, -1, 0);
    both(P_ZELV_PAR_ROOTPROBE, INT32_MIN, 0);
    both(P_RINS, -1, 0);
  }
}

int optmipfinish(ZLVmodel *model, workctr *work) {
  mdlmipinfo *mip = model->mipinfo;
  if (mip == nullptr) return 0;
  ZLVenv *env = model->env;
  const mdldata &d = *model->data;
  if (mip->x != nullptr) {
    // A model owned by another one is a parallel copy. It skips the cleanup and the stored
    // previous solution but still computes slacks.
    const bool parallelcopy = model->ownermodel != nullptr && model->ownermodel != model;
    if (!parallelcopy) {
      ZLVmodel *presolved = model->presolved;
      if (presolved != nullptr && presolved->search != nullptr &&
          (presolved->data->numbilinear > 0 || presolved->data->numnlrows > 0)) {
        // With nonlinear rows in the presolved model an extra pass in mode 1 precedes the usual
        // one, so both work on the final mip->x before it is copied.
        int rc = lpmipsolclean(model, 1, work);
        if (rc != 0) return rc;
      }
      int rc = lpmipsolclean(model, 0, work);
      if (rc != 0) return rc;
      // The copy covers the column capacity, not just the current columns. Those added later find
      // 1e101, the mark for an undefined value.
      const int32_t cols = std::max(d.colcap, d.numvars);
      double *keep = newvector(env, cols);
      if (keep == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      std::memcpy(keep, mip->x, sizeof(double) * static_cast<size_t>(d.numvars));
      std::fill(keep + d.numvars, keep + cols, 1e101);
      envfree(env, model->prevsol);
      model->prevsol = keep;
    }
    const int32_t qc = d.numqconstrs;
    const int32_t bil = d.numbilinear;
    const int32_t nl = nlnumconstrs(model);
    // One vector holds all slacks in the order linear, quadratic, bilinear, nonlinear. With 10, 2,
    // 3 and 1 rows the parts start at 0, 10, 12 and 15, for a total of 16.
    const int32_t total = d.numconstrs + qc + bil + nl;
    if (total > 0) {
      double *slack = newvector(env, total);
      if (slack == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
      int rc = statrowslack(model, mip->x, slack, 1);
      if (rc == 0) rc = statqcslack(model, mip->x, slack + d.numconstrs);
      if (rc == 0) rc = statbilslack(model, mip->x, slack + d.numconstrs + qc);
      if (rc == 0) rc = nlconresid(model, mip->x, slack + d.numconstrs + qc + bil);
      if (rc != 0) {
        envfree(env, slack);
        return rc;
      }
      // The old slacks are replaced only after all four parts succeeded, so an error leaves the
      // record as it was.
      envfree(env, mip->slack);
      mip->slack = slack;
    }
  }
  // Comes last because the attributes are bound to the record after its solution and slacks have
  // reached their final place.
  attrbindmipres(model);
  return 0;
}

}  // namespace zelvon
