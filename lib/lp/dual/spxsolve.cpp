// The simplex driver: prologue, start, pass loop with its status handling, results and
// epilogue, and the services the simplex methods share with it.
#include "lp/dual/spxsolve.h"

#include <algorithm>
#include <cmath>

#include "env/attrs/attrresults.h"
#include "env/params/params.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/scaling.h"
#include "lp/dual/spxdual.h"
#include "lp/dual/spxfinalcheck.h"
#include "lp/dual/spxprecision.h"
#include "lp/primal/spxprimal.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/services/spxsolget.h"
#include "lp/dual/spxstartbasis.h"
#include "model/store/deactview.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Internal status requests and return codes of the methods.
constexpr int SPX_OVERFLOW = 10034;
constexpr int SPX_WARMREJECTED = 100001;
constexpr int SPX_SLACKRESTART = 100002;

// Where the driver goes after its main part: the results, the factor mark or the epilogue.
enum class solveend { results, factormark, epilogue };

// The LP data the work area views, aggregated or not.
bool aggregated(const ZLVmodel *model) {
  return model->derived1 != nullptr && model->derived2 == nullptr;
}

bool haspwlterms(const mdldata *d) { return d != nullptr && d->npwlcols > 0; }

// A status that ends a pass because a limit or the cutoff was reached.
bool pwllimitstatus(int32_t st) {
  return st == ZLV_CUTOFF || st == ZLV_ITERATION_LIMIT || st == ZLV_TIME_LIMIT ||
         st == ZLV_INTERRUPTED || st == ZLV_NODE_LIMIT || st == ZLV_SOLUTION_LIMIT ||
         st == ZLV_WORK_LIMIT || st == ZLV_MEM_LIMIT;
}

// Status, iteration count, objective value and bound into the LP result record and the
// model's status word.
void writeresult(ZLVmodel *model, spxwork *w, bool status) {
  mdllpinfo *lp = model->lpinfo;
  if (status) model->status = w->status;
  if (lp == nullptr) return;
  lp->itercount = w->iterbase + w->iters;
  const mdldata *d = mdlsolvedata(model);
  const double s = d != nullptr && d->objsense < 0 ? -1.0 : 1.0;
  if (aggregated(model)) {
    lp->objval = w->objval * (model->derived1->objsense < 0 ? -1.0 : 1.0);
    lp->objbound = -s * 1e100;
  } else {
    lp->objval = s * w->objval;
    lp->objbound = s * w->objbound;
  }
}

// The counters of a fresh pass sequence (clean-up pass and the pass after re-scaling).
void resetpasses(spxwork *w, int32_t shiftstart) {
  w->shiftstart = shiftstart;
  w->recoveries = 5;
  w->residfails = w->dresfails = 0;
  w->degenpivots = w->shifttestdegen = w->negdjpivots = 0;
  w->loglines = w->stalllines = 0;
  w->cutoffiter = 0;
  w->iterbase += w->iters;
  w->iters = 0;
  w->status = SPX_RUNNING;
  w->badvar = -1;
  w->unbdvar = -1;
  w->recompute = 0;
  w->pivotflag = 0;
  if (w->rowcopy != nullptr) spxrowcopyreset(w->rowcopy);
}

// Multiplies (dir 1) or divides (dir -1) the row-wise matrix by its column and row factors.
void scalerowmatrix(spxwork *w, int dir) {
  if (w->rowbeg == nullptr || w->colscale == nullptr || w->rowscale == nullptr) return;
  w->rowserial = 0;  // no longer the transpose of the columns the build read
  for (int32_t i = 0; i < w->m; ++i) {
    const int64_t b = w->rowbeg[i], e = b + w->rowcnt[i];
    for (int64_t k = b; k < e; ++k) {
      const double f = w->colscale[w->rowind[k]] * w->rowscale[i];
      w->rowval[k] = dir > 0 ? w->rowval[k] * f : w->rowval[k] / f;
    }
  }
}

// Writes a dual start into the reduced costs of width T and lists the basic variables that
// carry a nonzero dual start value (dualstartmap, forcedleft). 0 or 10001.
template <typename T>
int loaddualstart(spxwork *w, const double *rcstart, const double *pistart) {
  const int32_t n = w->n, m = w->m;
  if (w->dualstartmap == nullptr) {
    w->dualstartmap =
        static_cast<int32_t *>(envmalloc(w->env, sizeof(int32_t) * std::max<int32_t>(m, 1)));
    if (w->dualstartmap == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }
  T *dj = spxwidthof<T>(w).dj;
  const bool scaled = w->colscale != nullptr && w->rowscale != nullptr;
  for (int32_t j = 0; j < n; ++j) {
    double v = rcstart[j];
    if (scaled) v *= w->colscale[j] * w->objscale;
    dj[j] = static_cast<T>(v);
  }
  for (int32_t i = 0; i < m; ++i) {
    double v = pistart[i];
    if (scaled) v *= w->objscale / w->rowscale[i];
    dj[n + i] = static_cast<T>(v);
  }
  int32_t count = 0;
  for (int32_t j = 0; j < n && count < m; ++j) {
    if (w->vstat[j] >= 0 && std::fabs(rcstart[j]) > 1e-10) w->dualstartmap[count++] = j;
  }
  for (int32_t i = 0; i < m && count < m; ++i) {
    if (w->vstat[n + i] >= 0 && std::fabs(pistart[i]) > 1e-10) w->dualstartmap[count++] = n + i;
  }
  w->forcedleft = count;
  return 0;
}

// The state of one driver call.
struct solvecall {
  ZLVmodel *model;
  ZLVenv *env;
  workctr *wc;
  int reqalgo;  // as requested, before -1 is resolved
  int algo;     // 0 primal, 1 dual
  const int32_t *vbasis;
  const int32_t *cbasis;
  double *xstart;
  double *slackstart;
  const double *rcstart;
  const double *pistart;
  stopwatch watch;
};

// Loads the start of the solve: the caller's basis (with start vectors, crashed into
// superbasic values), or the basis and norms of the model's warm start, then the caller's dual
// start. Returns 0 or an error; *done says the solve ends here, at *end.
int loadstart(solvecall &c, spxwork *w, int32_t remembered, bool normskept, solveend *end,
              bool *done) {
  ZLVmodel *model = c.model;
  ZLVenv *env = c.env;
  const mdldata *d = mdlsolvedata(model);
  const bool pwl = haspwlterms(d);
  const int32_t n = w->n;
  bool loaded = false;
  *done = false;
  auto loadfailed = [&]() {
    model->status = ZLV_ERROR_OUT_OF_MEMORY;
    *end = solveend::factormark;
    *done = true;
    return 0;
  };
  if (c.vbasis != nullptr && c.cbasis != nullptr) {
    if (model->warmstart != nullptr) mdlinvalwarmstart(env, model->warmstart);
    if (pwl) {
      const double *rows = c.rcstart != nullptr ? c.rcstart + n : c.pistart;
      int rc = pwlseginit(model, c.vbasis, c.cbasis, c.xstart, rows);
      if (rc != 0) {
        *end = solveend::epilogue;
        *done = true;
        return rc;
      }
    } else {
      if (spxloadbasis(w, c.vbasis, c.cbasis, c.xstart, c.slackstart) != 0) return loadfailed();
      // The LP result record keeps no basis take-over mark, so a caller's basis is never kept
      // as the fallback basis here.
      loaded = true;
      if (c.xstart != nullptr && w->startstate == 0) {
        w->exactnorm = 0;
        // The crash fills the m places after the columns with the row residuals.
        double *x = static_cast<double *>(
            envmalloc(env, sizeof(double) * static_cast<size_t>(std::max(n + w->m, 1))));
        if (x == nullptr) return loadfailed();
        std::copy(c.xstart, c.xstart + n, x);
        const int rc = spxcrashsuperbasic(w, x);
        envfree(env, x);
        if (rc != 0) return loadfailed();
        logdebug(env, "Superbasic variables: %d.\n", w->nsuperbasic);
      }
      if (c.xstart != nullptr || c.slackstart != nullptr) c.algo = c.reqalgo == 1 ? 1 : 0;
    }
  } else {
    mdlwarmstart *ws = model->warmstart;
    if (ws == nullptr || mdlhaswarmbasis(model) == 0) {
      if (w->exactnorm > 0 && remembered != 0) w->normtaken = normskept ? 1 : 0;
    } else {
      if (ws->lpword != 0 && w->warmbasis == -1) w->warmbasis = 2;
      w->normstate = 2;
      if (!pwl) {
        if (spxloadbasis(w, ws->basis, ws->basis + n, nullptr, nullptr) != 0) {
          return loadfailed();
        }
        loaded = true;
        const bool nonorms = ws->norms == nullptr || ws->normrows <= 0;
        if ((w->exactnorm < 1 || nonorms) && env->par[P_ZELV_PAR_SPXSTARTUSE].i < 2) {
          mdlinvalwarmstart(env, ws);
        }
      } else {
        const double *x = nullptr, *y = nullptr;
        if (ws->starts != nullptr && ws->startstate == 3) x = ws->starts;
        if (ws->starts != nullptr && ws->startstate == 2) {
          x = ws->starts;
          y = ws->starts + n;
        }
        int rc = pwlseginit(model, ws->basis, ws->basis + n, x, y);
        if (rc != 0) {
          *end = solveend::epilogue;
          *done = true;
          return rc;
        }
      }
      ws->lpword = 0;
      if (remembered != ZLV_OPTIMAL && ws->size > 0) ws->size = -ws->size;
    }
  }
  if (c.rcstart != nullptr && c.pistart != nullptr && loaded && !pwl) {
    int rc = w->quad == 1 ? loaddualstart<long double>(w, c.rcstart, c.pistart)
                          : loaddualstart<double>(w, c.rcstart, c.pistart);
    if (rc != 0) {
      *end = solveend::epilogue;
      *done = true;
      return rc;
    }
  }
  return 0;
}

// Basis repairs fix dependent variables for a while; before the next pass they return to their
// bound statuses (and to the row copy), and the pass pivots with a safer Markowitz tolerance.
void releasefixes(spxwork *w) {
  for (int32_t k = 0; k < w->ntmpfix; ++k) {
    const int32_t j = w->tmpfixlist[k];
    if (w->vstat[j] >= VSTAT_FREE) continue;
    w->vstat[j] += 3;
    if (w->rowcopy != nullptr) {
      spxrowcopyaddcol(w->rowcopy, w, j, w->vstat[j] == VSTAT_UPPER ? -1 : 1);
    }
  }
  w->ntmpfix = 0;
  w->markowitztol = std::max(w->markowitztol, 0.5);
  w->bigtol = 1e-7;
}

// Set while the final check asks for the unscaled clean-up whatever ZELV_PAR_UNSCALEDVIO says.
thread_local bool forcedunscale = false;

// A point that meets the tolerances but whose reduced costs (or violations) use more than this
// share of them gets one more pass at that share of the tolerance: on models whose columns can
// move far, reduced costs just inside OptimalityTol still cost objective (Netlib pilot ends
// 1e-5 off its optimum with a dual violation of 8.5e-7 against 1e-6).
constexpr double POLISHSHARE = 0.1;

// Unbounded verdicts without a ray of the caller's model that hand over to the other method
// before the solve ends Numeric.
constexpr int MAXRAYREJECTS = 2;

// The check of the answer of an optimal pass on the caller's model; aggregated data, which the
// caller's model does not describe, passes. 0 or an error code.
int finalcheck(ZLVmodel *model, spxfinalvio *vio, bool *optimal) {
  *vio = spxfinalvio{};
  *optimal = true;
  if (aggregated(model) || model->lpinfo == nullptr) return 0;
  int ok = 0;
  const int rc = spxfinalcheck(model, vio, &ok);
  *optimal = ok != 0;
  return rc;
}

// Restores a tolerance of the work area (optimality or feasibility) that a polishing pass had
// tightened.
class tolguard {
 public:
  explicit tolguard(double *tol) : tol_(tol) {}
  ~tolguard() {
    if (saved_ >= 0) *tol_ = saved_;
  }
  tolguard(const tolguard &) = delete;
  tolguard &operator=(const tolguard &) = delete;
  void tighten(double tol) {
    if (saved_ < 0) saved_ = *tol_;
    *tol_ = std::min(*tol_, tol);
  }

 private:
  double *tol_;
  double saved_ = -1;
};

// Keeps the work area's warm-basis mode for the length of a pass loop: a restart from the slack
// basis leaves the given start behind, and the next solve on the same work area has its own.
class warmbasisguard {
 public:
  explicit warmbasisguard(spxwork *w) : w_(w), saved_(w->warmbasis) {}
  ~warmbasisguard() { w_->warmbasis = saved_; }
  warmbasisguard(const warmbasisguard &) = delete;
  warmbasisguard &operator=(const warmbasisguard &) = delete;
  // The start is now the slack basis: the checks of a given basis at its first iteration (the
  // growth limit of the basic solution among them) no longer apply.
  void slackrestart() {
    if (w_->warmbasis == 1 || w_->warmbasis == 2) w_->warmbasis = 0;
  }

 private:
  spxwork *w_;
  int32_t saved_;
};

// Sifting when chosen, then passes of the dual and the primal simplex until a final status:
// restarts after overflow, the unscaled check of an optimal pass, recovery and extended precision,
// release of temporary fixes, switches between the methods. Returns the result and sets *end.
int passloop(solvecall &c, spxwork *w, solveend *end) {
  ZLVmodel *model = c.model;
  ZLVenv *env = c.env;
  const parslot *par = env->par;
  const mdldata *d = mdlsolvedata(model);
  const bool pwl = haspwlterms(d);
  bool carried = false;
  int r = 0;
  if (w->siftmode > 0) {
    r = siftsolvesel(model, &c.algo, c.wc);
    if (!(r == 0 && w->status != SPX_RUNNING)) {
      if (w->nsuperbasic > 0) c.algo = 0;
      carried = r != 0;
    } else {
      carried = true;  // sifting ended the solve: its status is handled as after a pass
    }
  }
  double savedfeas = w->feastol, savedopt = w->opttol;
  double keptfeas = w->feastol, keptopt = w->opttol;
  int releases = 0, stage = 0, rayrejects = 0;
  bool triedtols = false, triedunscaled = false, triedtighter = false, triedquad = false;
  bool polished = false;
  bool primalproof = false;
  tolguard polish(&w->opttol), feaspolish(&w->feastol);
  warmbasisguard warmmode(w);
  for (;;) {
    double f = w->switchcount <= 5 ? 1.0 : (w->switchcount <= 7 ? 0.5 : 0.2);
    if (model->lpinfo != nullptr) {
      model->lpinfo->word3 = 0;  // the per-pass word
      // A quality measured on the previous pass's answer no longer describes the solution.
      lpqualclear(&model->lpinfo->quality);
    }
    if (!carried) {
      if (pwl) {
        // Piecewise-linear terms: the dual simplex moves columns across breakpoints in its
        // ratio test; its end point is handed to the primal simplex of the terms, which
        // confirms it (no iteration when the point is optimal) or goes on from it. The primal
        // alone runs when it was chosen and after a dual pass that hit no limit.
        if (c.algo != 0) {
          if (par[P_FeasibilityTol].d < w->feastol) f = 1.0;
          w->feastol = savedfeas * f;
          r = spxdualsel(model, c.wc);
          savedfeas = w->feastol / f;
          if (r == 0 && !pwllimitstatus(w->status)) {
            w->status = SPX_RUNNING;
            r = pwlprimalsel(model, c.wc);
          }
        } else {
          r = pwlprimalsel(model, c.wc);
        }
      } else if (c.algo != 0) {
        if (par[P_FeasibilityTol].d < w->feastol) f = 1.0;
        w->feastol = savedfeas * f;
        r = spxdualsel(model, c.wc);
        savedfeas = w->feastol / f;
      } else {
        if (par[P_OptimalityTol].d < w->opttol) f = 1.0;
        w->opttol = savedopt * f;
        r = spxprimalsel(model, c.wc);
        savedopt = w->opttol / f;
      }
    }
    carried = false;
    if (r == SPX_OVERFLOW || r == SPX_SLACKRESTART) {
      if (r == SPX_OVERFLOW) {
        const bool again = w->ovfrestarts++ != 0;
        if (env->submiplevel > 1 || again) {
          w->status = ZLV_NUMERIC;
          *end = solveend::results;
          return 0;
        }
        if (par[P_OutputFlag].i > 2) {
          logdebug(env, "Restarting from slack basis due to floating point overflow\n");
        }
        // A basic solution that overflowed the limit of a given basis (rows with right-hand
        // sides near the infinite value) is judged again on the slack basis with the limits of
        // a cold start; with the given basis's limits it would overflow once more.
        warmmode.slackrestart();
      }
      w->slackstart = 1;
      w->recompute = 0;
      w->nsuperbasic = 0;
      continue;
    }
    if (r == SPX_WARMREJECTED) {
      *end = solveend::epilogue;
      return r;
    }
    if (r >= ZLV_ERROR_OUT_OF_MEMORY) {
      // Every other error code ends the solve (codes above the overflow code included).
      if (model->lpinfo != nullptr) model->lpinfo->itercount = w->iterbase + w->iters;
      *end = solveend::epilogue;
      return r;
    }
    if (r > 1) {
      model->status = w->status = r;
      if (model->lpinfo != nullptr) model->lpinfo->itercount = w->iterbase + w->iters;
      *end = solveend::factormark;
      return 0;
    }
    // Unbounded is answered only with a ray of the caller's model: a pass that ends unbounded
    // without one (an artificial bound that no real ray backs, drift in the basic solution)
    // hands its basis over to the other method, and a verdict that still fails the check ends
    // the solve Numeric, never Unbounded.
    if (w->status == ZLV_UNBOUNDED && !pwl && !aggregated(model) && w->badvar < 0 &&
        (d == nullptr || d->numqnzs == 0)) {
      int isray = 0;
      const int rc = spxraycheck(model, c.wc, &isray);
      if (rc != 0 && rc != ZLV_ERROR_DATA_NOT_AVAILABLE) {
        *end = solveend::epilogue;
        return rc;
      }
      if (isray == 0) {
        logdebug(env, "Unbounded ray fails on the model data\n");
        if (++rayrejects > MAXRAYREJECTS) {
          w->status = ZLV_NUMERIC;
          *end = solveend::results;
          return 0;
        }
        spxdualleaveartificial(w);
        w->status = SPX_CYCLING;
      } else if (c.algo == 1 && !primalproof) {
        // A ray proves unboundedness only together with a feasible point. The dual's point sits
        // at artificial bounds near the infinite values, where rows of an infeasible model can
        // look met in floating point; the primal simplex decides feasibility first.
        primalproof = true;
        logdebug(env, "Unbounded ray of the dual handed to the primal for a feasible point\n");
        spxdualleaveartificial(w);
        w->status = SPX_CYCLING;
      }
    }
    const int32_t st = w->status;
    if (st == ZLV_OPTIMAL && w->ntmpfix == 0 && stage == 0) {
      keptfeas = w->feastol;
      keptopt = w->opttol;
      writeresult(model, w, false);
      int a = 0, s = 0;
      const int rc = spxunscaledcheck(model, &a, &s);
      if (rc != 0) {
        *end = solveend::epilogue;
        return rc;
      }
      if (s == 1) {
        stage = 1;
        c.algo = a;
        continue;
      }
    } else if (st == SPX_STARTDISCARDED || st == SPX_TOEXTENDED) {
      lpstatadd(spxnumstatrec(w, 4), 1.0);
      const int rc =
          st == SPX_STARTDISCARDED ? spxnumrecover(w, &c.algo, c.wc) : spxtoquad(w, c.wc);
      if (rc == 0) continue;
      *end = solveend::epilogue;
      return rc;
    } else if (stage == 1 && st != ZLV_OPTIMAL && st != SPX_CYCLING) {
      stage = 2;
      w->feastol = keptfeas;
      w->opttol = keptopt;
      const int rc = spxrescale(model);
      if (rc != 0) {
        *end = solveend::epilogue;
        return rc;
      }
      c.algo = 1;
      continue;
    }
    // Final handling.
    if (st == SPX_CYCLING) {
      if (w->switchcount > 20) {
        w->status = ZLV_NUMERIC;
        *end = solveend::results;
        return 0;
      }
    } else if (w->ntmpfix > 0) {
      const bool quit = (par[P_ZELV_PAR_REFACTORQUIT].i != 0 && w->iterbase + w->iters > 0) ||
                        lustateword(w) != 0;
      if (quit) {
        w->status = SPX_STOPREFACTOR;
        *end = solveend::results;
        return 0;
      }
      releasefixes(w);
      if (releases == 10) {
        w->status = ZLV_NUMERIC;
        *end = solveend::results;
        return 0;
      }
      ++releases;
      if (releases <= 2) {
        if (par[P_OutputFlag].i >= 3) logdebug(env, "Release temp fixing\n");
        c.algo = 1;
      } else if (w->logflag >= 3) {
        logmsg(env, "Numeric for %d cols\n", 0);
      }
    } else {
      if (st == ZLV_OPTIMAL) {
        // The passes may have loosened feastol and opttol, the scaled model can meet them where
        // the caller's model does not, and the work area's vectors may have drifted from its
        // basis. Optimal is reported only when the answer meets the caller's tolerances on the
        // caller's model, with row activities and reduced costs recomputed from the model
        // data. Otherwise the solve goes on, each remedy once: a pass with the caller's
        // tolerances, the unscaled clean-up of a scaled model, extended precision; a solution
        // that still misses them is Sub-Optimal.
        spxfinalvio vio;
        bool optimal = true;
        int rc = finalcheck(model, &vio, &optimal);
        if (rc != 0) {
          *end = solveend::epilogue;
          return rc;
        }
        const double ft = par[P_FeasibilityTol].d, ot = par[P_OptimalityTol].d;
        if (!optimal) {
          if (!triedtols && (w->feastol > ft || w->opttol > ot)) {
            triedtols = true;
            w->feastol = std::min(w->feastol, ft);
            w->opttol = std::min(w->opttol, ot);
            savedfeas = std::min(savedfeas, ft);  // the next pass starts from these
            savedopt = std::min(savedopt, ot);
            w->status = SPX_RUNNING;
            c.algo = 1;
            continue;
          }
          if (!triedunscaled && stage == 0 && w->colscale != nullptr) {
            triedunscaled = true;
            forcedunscale = true;
            int a = 0, s = 0;
            rc = spxunscaledcheck(model, &a, &s);
            forcedunscale = false;
            if (rc != 0) {
              *end = solveend::epilogue;
              return rc;
            }
            if (s == 1) {
              stage = 1;
              c.algo = a;
              continue;
            }
          }
          // The passes stop once every violation is within the tolerances as they measure
          // them; the check on the caller's model may still find one just above (a basic
          // slack of an equality at the tolerance, a coefficient of 1e-3 that turns a bound's
          // slack into a row's). One more pass at a tenth of the violated tolerance moves the
          // point off that edge: the dual simplex for a row or bound, the primal for a
          // reduced cost.
          if (!triedtighter && (vio.primal > ft || vio.dual > ot)) {
            triedtighter = true;
            if (vio.primal > ft) {
              feaspolish.tighten(POLISHSHARE * ft);
              savedfeas = std::min(savedfeas, POLISHSHARE * ft);
            }
            if (vio.dual > ot) {
              polished = true;
              polish.tighten(POLISHSHARE * ot);
              savedopt = std::min(savedopt, POLISHSHARE * ot);
            }
            w->status = SPX_RUNNING;
            c.algo = vio.primal > ft ? 1 : 0;
            continue;
          }
          if (!triedquad && w->quad == 0 && par[P_Quad].i != 0 && env->submiplevel <= 1) {
            triedquad = true;
            rc = spxtoquad(w, c.wc);
            if (rc != 0) {
              *end = solveend::epilogue;
              return rc;
            }
            w->status = SPX_RUNNING;
            c.algo = 1;
            continue;
          }
          w->status = ZLV_SUBOPTIMAL;
        } else if (!polished && vio.dual > POLISHSHARE * ot) {
          polished = true;
          polish.tighten(POLISHSHARE * ot);
          savedopt = std::min(savedopt, POLISHSHARE * ot);
          w->status = SPX_RUNNING;
          c.algo = 0;
          continue;
        }
      }
      *end = solveend::results;
      return 0;
    }
    // Switch between the methods.
    w->status = SPX_RUNNING;
    c.algo = c.algo == 0 ? 1 : 0;
    lpstatadd(spxnumstatrec(w, 3), 1.0);
  }
}

// The final status into the model's record: cutoff, condition warning of an infeasible or
// unbounded end, the numeric check of a troubled optimal solve and the last log line. 0, or the
// error of the quality gathering (then the epilogue follows).
int results(solvecall &c, spxwork *w) {
  ZLVmodel *model = c.model;
  ZLVenv *env = c.env;
  writeresult(model, w, true);
  w->answerfeastol = env->par[P_FeasibilityTol].d;
  w->answeropttol = env->par[P_OptimalityTol].d;
  w->answercutoff = env->par[P_Cutoff].d;
  mdllpinfo *lp = model->lpinfo;
  const mdldata *d = mdlsolvedata(model);
  const double s = d != nullptr && d->objsense < 0 ? -1.0 : 1.0;
  if (w->status == ZLV_OPTIMAL && lp != nullptr && s * lp->objval > env->par[P_Cutoff].d) {
    model->status = w->status = ZLV_CUTOFF;
    lp->objbound = lp->objval;
  }
  const int32_t outflag = env->par[P_OutputFlag].i;
  if (outflag >= 0) model->runtime = swsnapshot(&c.watch, c.wc);
  if (w->loghead != 0 && lp != nullptr) lp->loghead = 1;
  const int32_t st = w->status;
  if ((outflag >= 1 || (outflag == 0 && env->callback != nullptr)) && env->submiplevel == 0 &&
      w->badvar < 0 && (st == ZLV_INFEASIBLE || st == ZLV_INF_OR_UNBD || st == ZLV_UNBOUNDED)) {
    workctr copy;
    workctrcopy(&copy, c.wc);
    double kappa = 0.0;
    if (spxkappasel(model, &kappa, &copy) == 0) {
      if (kappa <= 1e12) {
        lpstatadd(spxnumstatrec(w, 0), kappa);
      } else {
        logmsg(env, "Warning: very big Kappa = %g, try parameter NumericFocus\n", kappa);
      }
    }
  }
  bool checked = false;
  if (w->status == ZLV_OPTIMAL && !aggregated(model) && w->numtrouble > 49 && lp != nullptr) {
    checked = true;
    double maxp = 0.0, maxd = 0.0;
    const int rc = spxsolquality(model, &maxp, &maxd);
    if (rc != 0) return rc;
    const lpqualblock &q = lp->quality;
    if (maxp > 1e20 && std::max(q.vio[QUAL_BOUNDVIO], q.vio[QUAL_CONSTRVIO]) > 1.0) {
      logmsg(env,
             "Numeric error: very large primal solution due to numerically bad basis matrix\n");
      model->status = w->status = ZLV_NUMERIC;
    }
    if (maxd > 1e20 && q.vio[QUAL_DUALVIO] > 1.0) {
      logmsg(env, "Numeric error: very large dual solution due to numerically bad basis matrix\n");
      model->status = w->status = ZLV_NUMERIC;
    }
  }
  if ((w->status == ZLV_OPTIMAL || !checked) && env->rootlogmark != 0 && d != nullptr &&
      d->state < 2 && lp != nullptr) {
    spxlogline(w, 0, 1, c.wc, w->iterbase + w->iters, lp->objval, 0.0, 0.0);
  }
  return 0;
}

}  // namespace

namespace {

// One solve from the given start, the work area's basis or the model's warm start.
int solvefrom(ZLVmodel *model, int algo, const int32_t *vbasis, const int32_t *cbasis,
              double *xstart, double *slackstart, const double *rcstart, const double *pistart,
              workctr *wc) {
  ZLVenv *env = model->env;
  workctr local;
  if (wc == nullptr) {
    workctrinit(&local, 0);
    wc = &local;
  }
  solvecall c{model, env, wc, algo, algo, vbasis, cbasis, xstart, slackstart, rcstart, pistart, {}};

  // The work phase of the simplex (extended when the work area runs in long double), the timer,
  // the seed of the simplex's random choices and the deactivated rows hidden for the solve; the
  // epilogue undoes each.
  int32_t savedkind = 0;
  double savedfactor = 0.0;
  {
    const spxwork *old = model->lpwork;
    const bool ext = old != nullptr ? old->quad == 1 : env->par[P_Quad].i == 1;
    workphasepush(wc, ext ? WORK_SIMPLEXEXT : WORK_SIMPLEX, &savedkind, &savedfactor,
                  spxsetworkfactor(env, model, model->lpwork));
  }
  swinit(&c.watch, env->par[P_OutputFlag].i >= 0);
  swstart(&c.watch, &wc->work, env->par[P_OutputFlag].i >= 0);
  int64_t oldseed = 0;
  mdlsetseed(model, 101, &oldseed);
  mdldata *hidden = model->data;
  mdlhidedeactrows(hidden);

  int rc = 0;
  solveend end = solveend::epilogue;
  spxwork *w = nullptr;
  do {
    rc = mdlensurelpinfo(model);
    if (rc != 0) break;
    if (c.algo == -1) c.algo = env->par[P_Method].i == 0 ? 0 : 1;
    c.algo = c.algo == 0 ? 0 : 1;
    mdlfreesolution(model);

    // Nothing to do: the work area already holds the answer for this request (same method,
    // tolerances and cutoff, no basis given, no factor update pending to clean away).
    w = model->lpwork;
    const parslot *par = env->par;
    if (vbasis == nullptr && w != nullptr && w->status == model->status && w->algo == algo &&
        w->status >= ZLV_OPTIMAL && w->status <= ZLV_UNBOUNDED &&
        w->answerfeastol == par[P_FeasibilityTol].d && w->answeropttol == par[P_OptimalityTol].d &&
        w->answercutoff == par[P_Cutoff].d) {
      if (env->par[P_ZELV_PAR_SIMPLEXENDFAC].i == 0 || luupdatecount(w) == 0) {
        model->lpinfo->itercount = 0;
        model->runtime = 0;
        break;
      }
    }

    // What the previous solve leaves: the build below may replace the work area, so whether its
    // exact pricing norms can be kept and its status are read first.
    bool normskept = false;
    int32_t remembered = 0;
    if (w != nullptr) {
      normskept = w->exactnorm > 0 && (w->dualrec != nullptr || w->primalrec != nullptr);
      remembered = w->status;
    }

    // Build or refresh the work area; its number width may have changed, and the work phase
    // follows it.
    rc = spxbuildwork(model, algo, wc);
    if (rc != 0) break;
    w = model->lpwork;
    workphasepop(wc, &savedkind, &savedfactor);
    workphasepush(wc, w->quad == 1 ? WORK_SIMPLEXEXT : WORK_SIMPLEX, &savedkind, &savedfactor,
                  spxsetworkfactor(env, model, w));

    // Crossed or missing bounds found by the build decided the status: no pass runs.
    if (w->status != SPX_RUNNING) {
      end = solveend::results;
      break;
    }

    bool done = false;
    rc = loadstart(c, w, remembered, normskept, &end, &done);
    if (done) break;

    // Sifting runs only in the dual; in automatic mode a given basis or warm start turns it off.
    // A requested sifting that the build found not worth it is reported.
    const int32_t sift = env->par[P_Sifting].i;
    const mdldata *d = mdlsolvedata(model);
    const bool warmrecord = model->warmstart != nullptr && mdlhaswarmbasis(model) != 0;
    if (c.algo == 0) {
      w->siftmode = 0;
    } else if (sift == -1 && (vbasis != nullptr || warmrecord)) {
      w->siftmode = 0;
    }
    // The hot start of a restored snapshot is for a plain dual solve with no start of its own.
    if (c.algo != 1 || vbasis != nullptr || warmrecord || w->siftmode > 0 || haspwlterms(d)) {
      w->snaphot = 0;
    }
    if (sift > 0 && w->siftmode == 0 && w->startstate == 0 && algo == 1 && vbasis == nullptr &&
        !haspwlterms(d) && !warmrecord && w->logflag > 0) {
      logmsg(env, "Warning: sifting step skipped - too few columns\n");
      logmsg(env, "\n");
    }

    rc = passloop(c, w, &end);
  } while (false);

  if (end == solveend::results && w != nullptr) {
    const int r = results(c, w);
    if (r != 0) {
      rc = r;
    } else {
      end = solveend::factormark;
    }
  }
  if (end == solveend::factormark && w != nullptr) {
    // The model data keeps the most storage growths any factor of its solves needed, so that
    // later factors start large enough.
    mdldata *d = mdlsolvedata(model);
    if (w->factor != nullptr && w->skipfactormark == 0 && !aggregated(model) && d != nullptr) {
      d->lugrowcount = std::max(d->lugrowcount, w->factor->growcount);
    }
  }

  // Epilogue: seed, attributes of the LP result, hidden rows and work phase.
  mdlsetseed(model, oldseed, nullptr);
  attrbindlpres(model);
  mdlunhidedeactrows(hidden);
  workphasepop(wc, &savedkind, &savedfactor);
  return rc;
}

// Whether an Infeasible answer of a solve carries a Farkas proof that can be tested on the
// caller's model: a plain LP (no piecewise-linear or quadratic terms, not an aggregated view)
// proven infeasible by a row of the method, not by the crossed bounds of a column.
bool provable(const ZLVmodel *model) {
  const mdldata *d = model->data;
  const spxwork *w = model->lpwork;
  return model->status == ZLV_INFEASIBLE && w != nullptr && w->badvar < 0 && d != nullptr &&
         !aggregated(model) && model->derived2 == nullptr && !haspwlterms(d) &&
         d->numqnzs == 0;
}

}  // namespace

int spxsolve(ZLVmodel *model, int algo, const int32_t *vbasis, const int32_t *cbasis,
             double *xstart, double *slackstart, const double *rcstart, const double *pistart,
             workctr *wc) {
  if (model == nullptr || model->data == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // A solve that goes on from a basis (the caller's, the work area's or the warm start's) can
  // end at a basis whose row looks infeasible in the scaled work area while the caller's model
  // has points within the tolerances: a node LP of a model with coefficients from 1e-7 to 4e8
  // answered Infeasible from its parent's basis, solved from scratch it was optimal, and the
  // search pruned the subtree of the optimum. Infeasible from a start stands only with a
  // Farkas proof of the caller's model; without one the LP is solved again from scratch, and
  // that answer stands.
  const bool started = vbasis != nullptr || cbasis != nullptr || xstart != nullptr ||
                       slackstart != nullptr || model->lpwork != nullptr ||
                       (model->warmstart != nullptr && mdlhaswarmbasis(model) != 0);
  int rc = solvefrom(model, algo, vbasis, cbasis, xstart, slackstart, rcstart, pistart, wc);
  if (rc != 0 || !started || !provable(model)) return rc;
  workctr local;
  if (wc == nullptr) {
    workctrinit(&local, 0);
    wc = &local;
  }
  int isproof = 0;
  const int check = spxproofcheck(model, wc, &isproof);
  if (check == ZLV_ERROR_DATA_NOT_AVAILABLE || (check == 0 && isproof != 0)) return 0;
  if (check != 0) return check;
  logdebug(model->env, "Infeasibility proof fails on the model data: solving from scratch\n");
  mdlfreelpwork(&model->lpwork);
  mdlwarmstart *ws = model->warmstart;
  model->warmstart = nullptr;
  rc = solvefrom(model, algo, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, wc);
  model->warmstart = ws;
  return rc;
}

int spxchecklimits(spxwork *work, workctr *wc) {
  const double k = work->iterbase + work->iters;
  if (k >= work->iterlimit) return ZLV_ITERATION_LIMIT;
  if (wc == nullptr || work->env == nullptr) return 0;
  const parslot *par = work->env->par;
  double miniter = par[P_ZELV_PAR_SOFTLIMITMINITER].d;
  if (miniter < 0) miniter = 5;
  if (k < miniter) return 0;
  const double soft = par[P_ZELV_PAR_TIMESOFTLIMIT].d;
  if (soft < 1e100) {
    const double secs = wc->starttime >= 0 ? walltime() - wc->starttime : 0.0;
    if (secs >= soft) return ZLV_TIME_LIMIT;
  }
  const double vsoft = par[P_ZELV_PAR_VTIMESOFTLIMIT].d;
  if (vsoft < 1e100 && vsoft <= wc->work) return ZLV_TIME_LIMIT;
  return 0;
}

int spxloglinedue(const spxwork *work, int force, const workctr *wc, double iter) {
  if (work == nullptr || work->logflag < 0) return 0;
  const double e = wc != nullptr && wc->starttime >= 0 ? walltime() - wc->starttime : 0.0;
  if (work->lastlogiter >= iter) return 0;
  if (work->rootlog != 0 && e < work->dispinterval) return 0;
  if (force == 0 && iter != 0 && work->logflag <= 2 && work->dispinterval > 0) {
    const double inv = 1.0 / work->dispinterval;
    if (std::floor(e * inv) == std::floor(inv * work->lastlogtime)) return 0;
  }
  return 1;
}

void spxlogline(spxwork *work, int kind, int force, workctr *wc, double iter, double obj,
                double pinf, double dinf) {
  if (spxloglinedue(work, force, wc, iter) == 0) return;
  if (obj == 0) obj = 0.0;  // no "-0" for a maximisation at objective 0
  ZLVenv *env = work->env;
  const double e = wc != nullptr && wc->starttime >= 0 ? walltime() - wc->starttime : 0.0;
  if (work->loghead == 0) {
    work->loghead = 1;
    if (kind <= 1) {
      if (work->rootlog != 0) {
        logmsg(env, "\n");
        logmsg(env, "Root simplex log...\n");
        logmsg(env, "\n");
      }
      logmsg(env, "Iteration    Objective       Primal Inf.    Dual Inf.      Time\n");
    } else {
      if (work->rootlog != 0) {
        logmsg(env, "\n");
        logmsg(env, "Root crossover log...\n");
      } else {
        logmsg(env, "Crossover log...\n");
      }
      logmsg(env, "\n");
      return;
    }
  }
  if (kind >= 3 && kind <= 5 && work->xolastkind >= 2 && work->xolastkind != kind) {
    logmsg(env, "\n");
  }
  switch (kind) {
    case 2:
      logmsg(env, " %7.0f variables added to crossover basis                   %6.0fs\n",
             work->iters, e);
      break;
    case 3:
      logmsg(env, " %7d PPushes remaining with PInf %12.7e            %6.0fs\n",
             static_cast<int>(dinf), pinf, e);
      break;
    case 4:
      logmsg(env, " %7d DPushes remaining with DInf %12.7e            %6.0fs\n",
             static_cast<int>(pinf), dinf, e);
      break;
    case 5:
      logmsg(env, "  Push phase complete: Pinf %12.7e, Dinf %12.7e %6.0fs\n", pinf, dinf, e);
      logmsg(env, "\n");
      break;
    default:
      break;
  }
  if (kind >= 2) work->xolastkind = kind;
  work->lastlogtime = e;
  work->lastlogiter = iter;
  if (kind == 0) {
    logmsg(env, " %7.0f   %14.7e  %13.6e  %13.6e %6.0fs\n", iter, work->rootlog < 0 ? -obj : obj,
           pinf, dinf, e);
  } else if (kind == 1) {
    logmsg(env, " %7.0f      handle free variables                     %6.0fs\n", iter, e);
  }
}

int spxunscaledcheck(ZLVmodel *model, int *algo, int *stage) {
  *algo = 0;
  *stage = 0;
  spxwork *w = model->lpwork;
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  const int32_t u = forcedunscale ? 1 : par[P_ZELV_PAR_UNSCALEDVIO].i;
  if ((u != -1 && u != 1) || aggregated(model) || w == nullptr || w->colscale == nullptr) {
    return 0;
  }
  int rc = spxsolquality(model, nullptr, nullptr);
  if (rc != 0) return rc;
  const lpqualblock &q = model->lpinfo->quality;
  const double ft = par[P_FeasibilityTol].d, ot = par[P_OptimalityTol].d;
  const double pvio = std::max(q.vio[QUAL_BOUNDVIO], q.vio[QUAL_CONSTRVIO]);
  const bool violated = pvio > ft || q.vio[QUAL_DUALVIO] >= ot;
  const bool trusted =
      u == 1 || (q.vio[QUAL_CONSTRRESIDUAL] <= 10 * ft && q.vio[QUAL_DUALRESIDUAL] <= 10 * ot);
  if (!violated || !trusted) return 0;
  *stage = 1;
  *algo = pvio > ft ? 1 : 0;
  const int32_t nm = w->n + w->m;
  std::copy(w->vstat, w->vstat + nm, w->vstatsave);
  resetpasses(w, 1);
  if (u == -1) {
    const double g = w->iterbase;
    const double more = 0.2 * std::max(g, static_cast<double>(w->m + w->n / 3));
    w->iterlimit = std::min(par[P_IterationLimit].d, g + more);
  }
  scalerowmatrix(w, -1);
  w->factorfresh = 0;  // the factor was computed on the scaled matrix
  sclunscalemodel(model, SCL_UNSCALEKEEPNEG);
  w->colscale = nullptr;
  w->rowscale = nullptr;
  w->objscale = 1.0;
  return 0;
}

int spxrescale(ZLVmodel *model) {
  spxwork *w = model->lpwork;
  int rc = sclscalemodel(model, SCL_ONEPASS);
  if (rc != 0) return rc;
  if (w == nullptr) return 0;
  const mdldata *d = mdlsolvedata(model);
  if (d != nullptr && d->rowscale != nullptr && d->colscale != nullptr) {
    w->rowscale = d->rowscale;
    w->colscale = d->colscale;
    w->objscale = d->objscale;
  }
  scalerowmatrix(w, 1);
  w->factorfresh = 0;  // the factor was computed on the unscaled matrix
  std::copy(w->vstatsave, w->vstatsave + (w->n + w->m), w->vstat);
  resetpasses(w, 0);
  w->iterlimit = model->env->par[P_IterationLimit].d;
  w->tiny = 1e-13;
  return 0;
}

double spxsetworkfactor(ZLVenv *env, ZLVmodel *model, spxwork *work) {
  if (work != nullptr) {
    return workalgfactor(env, work->quad == 1 ? WORK_SIMPLEXEXT : WORK_SIMPLEX, work->n, work->m,
                         work->nnz);
  }
  const mdldata *d = model != nullptr ? mdlsolvedata(model) : nullptr;
  const int32_t kind = env->par[P_Quad].i == 1 ? WORK_SIMPLEXEXT : WORK_SIMPLEX;
  if (d == nullptr) return workalgfactor(env, kind, 0, 0, 0);
  return workalgfactor(env, kind, d->numvars, d->numconstrs, d->numnzs);
}

int spxdualsel(ZLVmodel *model, workctr *wc) {
  const spxwork *w = model->lpwork;
  if (w != nullptr && w->quad == 1) return spxdual<long double>(model, wc);
  return spxdual<double>(model, wc);
}

int spxgetpisel(ZLVmodel *model, double *pi) { return spxgetpisel(model, 0, -1, nullptr, pi); }

}  // namespace zelvon
