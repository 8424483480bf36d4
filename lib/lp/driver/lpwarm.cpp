// Warm start of an LP solve: the choice between a given basis and given start vectors, its log
// lines, and the carrying of the chosen data through presolve.
#include "lp/driver/lpwarm.h"

#include <algorithm>
#include <cmath>

#include "barrier/pdhg.h"
#include "env/attrs/attrtable.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "lp/crossover/crossover.h"
#include "lp/services/lpsolution.h"
#include "lp/factor/scaling.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "presolve/presolve.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"

namespace zelvon {

namespace {

// Magnitude from which a right-hand side counts as infinite for a nonbasic slack.
constexpr double INFRHS = 1e20;

// Raw vectors count too, so their removal is also logged.
bool startsgiven(const ZLVmodel *model) {
  return lphasstartvecs(model) != 0 || lphasrawstart(model) != 0;
}

// A buffer of the environment's allocator, freed on every exit.
class dblbuf {
 public:
  // Asks for at least one element, so a null get() means out of memory and not an empty model. The
  // constructor cannot report the failure, so users test get() first.
  dblbuf(ZLVenv *env, int32_t n)
      : env_(env),
        p_(static_cast<double *>(envmalloc(env, std::max<int32_t>(n, 1) * sizeof(double)))) {}
  ~dblbuf() { envfree(env_, p_); }
  dblbuf(const dblbuf &) = delete;
  dblbuf &operator=(const dblbuf &) = delete;
  double *get() const { return p_; }

 private:
  ZLVenv *env_;
  double *p_;
};

// Crushes n given column values (kind PStart) or m row values (DStart) into the presolved model.
int crushinto(ZLVmodel *model, ZLVmodel *presolved, const double *values, bool primal) {
  ZLVenv *env = model->env;
  const int32_t size = primal ? presolved->data->numvars : presolved->data->numconstrs;
  dblbuf out(env, size);
  if (out.get() == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // The crush writes the presolved model's own columns and rows; those that a conversion of
  // piecewise-linear terms appended after the build start at 0.
  std::fill(out.get(), out.get() + size, 0.0);
  int rc = primal ? precrushpstart(env, model->pretrans, values, out.get())
                  : precrushdstart(env, model->pretrans, values, out.get());
  if (rc != 0) return rc;
  // The values stay pending on the presolved model: the caller builds its attribute table
  // beforehand and runs mdlupdate once after the last crush.
  return ZLVsetdblattrarray(presolved, primal ? "PStart" : "DStart", 0, size, out.get());
}

// True when a nonbasic slack of the warm basis sits on a row with an infinite right-hand side.
bool slackoninfrhs(const ZLVmodel *model) {
  const mdlwarmstart *ws = model->warmstart;
  const mdldata *d = model->data;
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    // The basis lists the columns first and then one slack per row, negative meaning nonbasic:
    // with 3 columns, row 1 is entry 4. The model must have a warm basis when this is called.
    if (ws->basis[d->numvars + i] < 0 && std::fabs(d->rhs[i]) >= INFRHS) return true;
  }
  return false;
}

// True when a basic slack of the warm basis sits on a row with an infinite right-hand side: its
// value in the basic solution is that right-hand side, which the simplex's own infinite bound
// (ZELV_PAR_INFBOUND) cannot hold, and a solve from that basis answers differently from the
// presolved cold solve (rows of such right-hand sides are free rows there).
bool basicslackoninfrhs(const ZLVmodel *model) {
  const mdlwarmstart *ws = model->warmstart;
  const mdldata *d = model->data;
  for (int32_t i = 0; i < d->numconstrs; ++i) {
    if (ws->basis[d->numvars + i] >= 0 && std::fabs(d->rhs[i]) >= INFRHS) return true;
  }
  return false;
}

}  // namespace

// Writes the log line and frees nothing. It has to run before the warm-start data is dropped,
// since it looks at that data.
void lpwarmdiscardlog(ZLVmodel *model) {
  ZLVenv *env = model->env;
  const bool starts = startsgiven(model);
  if (lphaswarmbasis(model) != 0) {
    logmsg(env, starts ? "LP warm-start: discard basis and start vectors\n"
                       : "LP warm-start: discard basis\n");
  } else if (starts) {
    logmsg(env, "LP warm-start: discard start vectors\n");
  }
}

// Settles which warm-start data survives and fills the plan that lpwarmsolve follows. The mode
// works as bits, 1 for the basis and 2 for start vectors. Data that loses is marked unused through
// its state or freed, so later queries on the model agree with the plan.
int lpwarmstart(ZLVmodel *model, int method, lpwarmplan *plan) {
  ZLVenv *env = model->env;
  *plan = lpwarmplan{0, 0, 0, 0};
  const int warm = env->par[P_LPWarmStart].i;
  // The plan stays all zero here, and warm-start data on the model is left in place.
  if (warm == 0) return 0;
  int mode = mdlwarmstartmode(env, model);
  mdlwarmstart *ws = model->warmstart;
  const int startuse = env->par[P_ZELV_PAR_SPXSTARTUSE].i;

  if (mode == 1) {
    if (lphasstartvecs(model) != 0) {
      ws->startstate = 0;
      logmsg(env, "LP warm-start: discard start vectors, use basis\n");
    } else if (lphaswarmbasis(model) != 0) {
      logmsg(env, "LP warm-start: use basis\n");
    }
  } else if (mode == 0) {
    lpwarmdiscardlog(model);
    mdlfreewarmstart(model);
    // The record has just been freed; the null keeps the start-state step below from touching it.
    ws = nullptr;
  } else if (mode == 2) {
    if (lphaswarmbasis(model) != 0) {
      ws->basisstate = 0;
      logmsg(env, "LP warm-start: discard basis, use start vectors\n");
    } else if (lphasstartvecs(model) != 0) {
      logmsg(env, "LP warm-start: use start vectors\n");
    } else if (lphasrawstart(model) != 0) {
      logmsg(env, "Warning, invalid warm-start solution discarded\n");
    }
    mdlfreelpwork(&model->lpwork);
  }
  // A startstate of 2 means both vectors, 3 primal alone and 4 dual alone. This comes before the
  // crossover choice, which asks whether both are still there: a primal or dual simplex that drops
  // one here goes on without crossover.
  if ((mode == 2 || mode == 3) && startuse > 0 && ws != nullptr) {
    if (method == 0) {
      if (ws->startstate == 2) {
        logmsg(env, "Primal warm-start: use primal start, discard dual start\n");
        ws->startstate = 3;
      }
    } else if (method == 1) {
      if (ws->startstate == 2) {
        logmsg(env, "Dual warm-start: use dual start, discard primal start\n");
        ws->startstate = 4;
      }
    }
  }
  // At 2 presolve runs despite the warm start, so the presolve must be one through which start
  // vectors can be crushed.
  if (mode != 0 && warm == 2) {
    parsetinternalint(env, P_PreCrush, 1);
    plan->nodualize = 1;
  }
  if (mode == 2) {
    if (warm < 2) plan->skippresolve = 1;
    // Crossover needs a primal and a dual vector. Method 6 is left out because lpwarmsolve passes
    // its vectors to pdhgsolve.
    plan->crossover = lphasbothstarts(model) != 0 && method != 6 ? 1 : 0;
  } else if (method > 1) {
    // Methods 6 and 7 with a basis, and LPWarmStart below 2, keep lpwork and skip presolve; the
    // other cases above method 1 drop lpwork.
    if ((method == 6 || method == 7) && mode == 1 && warm < 2) {
      plan->skippresolve = 1;
    } else {
      mdlfreelpwork(&model->lpwork);
    }
  } else {
    // The tests below compare right-hand sides with 1e20, which needs unscaled data: 1e20 scaled
    // by 0.5 would read 5e19 and be missed.
    if (model->lpwork == nullptr) sclunscalemodel(model, 0);
    if ((mode & 1) != 0 && warm <= 1) {
      if (model->lpwork == nullptr && env->submiplevel < 2 && mdlhaswarmbasis(model) != 0 &&
          slackoninfrhs(model)) {
        logmsg(env, "\n");
        logmsg(env, "Warning: nonbasic slack with infinite rhs, warm-start basis discarded\n");
        logmsg(env, "\n");
        // The state and the mode bit are cleared together, turning mode 1 into 0 and 3 into 2.
        // Since skippresolve stays 0, the solve goes through presolve.
        model->warmstart->basisstate = 0;
        mode &= ~1;
      } else if (model->lpwork == nullptr && env->submiplevel < 2 && mdlhaswarmbasis(model) != 0 &&
                 basicslackoninfrhs(model)) {
        model->warmstart->basisstate = 0;
        mode &= ~1;
      } else {
        plan->skippresolve = 1;
      }
    }
  }
  plan->mode = mode;
  return 0;
}

// Without start vectors this does nothing and returns 0. Otherwise the vectors that startstate
// marks as in use are carried over, and the presolved model takes them at the closing update.
int lpwarmcrush(ZLVmodel *model, ZLVmodel *presolved) {
  if (lphasstartvecs(model) == 0) return 0;
  ZLVenv *env = model->env;
  logmsg(env, "LP warm-start: crush start vectors\n");
  int rc = attrbuildtable(presolved);
  if (rc != 0) return rc;
  const mdlwarmstart *ws = model->warmstart;
  const int state = ws->startstate;
  if (state == 2 || state == 3) {
    rc = crushinto(model, presolved, ws->starts, true);
    if (rc != 0) return rc;
  }
  if (state == 2 || state == 4) {
    // The dual values follow the primal ones in the same array: with 3 columns they begin at
    // starts[3].
    rc = crushinto(model, presolved, ws->starts + model->data->numvars, false);
    if (rc != 0) return rc;
  }
  return mdlupdate(presolved);
}

// Solves the unpresolved model with an iteration limit of 0, so that its basis yields primal and
// dual values, and crushes those. *solved becomes 1 when the basis proves optimal as it stands.
int lpwarmfrombasis(ZLVmodel *model, ZLVmodel *presolved, int method, int *solved,
                    workctr *work) {
  ZLVenv *env = model->env;
  logmsg(env, "LP warm-start: get start vectors from basis, then crush them\n");
  *solved = 0;
  {
    // The block limits the changed parameters to this one solve; output is back on for the log
    // line after it.
    parsaver saver(env);
    int rc = saver.setdbl(P_IterationLimit, 0.0);
    if (rc == 0) rc = saver.setint(P_OutputFlag, -1);
    if (rc != 0) return rc;
    ZLVmodel *keptmodel = model->presolved;
    pretrans *kepttrans = model->pretrans;
    // The presolved model and its transformation are set aside so that the solve can neither use
    // nor free them. They are put back before rc is tested, so an error return leaves them
    // attached too.
    model->presolved = nullptr;
    model->pretrans = nullptr;
    rc = spxsolve(model, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
    if (model->presolved != nullptr) mdlfree(&model->presolved);
    if (model->pretrans != nullptr) pretransfree(env, &model->pretrans);
    model->presolved = keptmodel;
    model->pretrans = kepttrans;
    if (rc != 0) return rc;
  }
  // An optimal basis makes the presolved model needless, so it is freed and the caller must not go
  // on with it. Method 6 continues to its own solve even then.
  if (model->status == ZLV_OPTIMAL && method != 6) {
    mdlfree(&model->presolved);
    pretransfree(env, &model->pretrans);
    spxwork *w = model->lpwork;
    if (w != nullptr) spxlogline(w, 0, 1, work, w->iterbase + w->iters, w->objval, 0.0, 0.0);
    *solved = 1;
    return 0;
  }
  int rc = attrbuildtable(presolved);
  if (rc != 0) return rc;
  const int s = env->par[P_ZELV_PAR_SPXSTARTUSE].i;
  // Methods 2, 6 and 7, or a parameter of 0, take both vectors. With 1, method 0 takes x alone and
  // method 1 pi alone; with -1, methods 0 and 1 take neither.
  const bool anymethod = s == 0 || method == 2 || method == 6 || method == 7;
  if (anymethod || (s > 0 && method == 0)) {
    dblbuf x(env, model->data->numvars);
    if (x.get() == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    rc = lpcopyprimal(model, x.get());
    if (rc == 0) rc = crushinto(model, presolved, x.get(), true);
    if (rc != 0) return rc;
  }
  if (anymethod || (s > 0 && method == 1)) {
    dblbuf pi(env, model->data->numconstrs);
    if (pi.get() == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    rc = spxgetpisel(model, pi.get());
    if (rc == 0) rc = crushinto(model, presolved, pi.get(), false);
    if (rc != 0) return rc;
  }
  return mdlupdate(presolved);
}

// Runs the solve the plan asks for on the presolved model. With mode 0 and no crossover nothing is
// solved and 0 comes back, so *solved 0 alone does not tell that a solve took place.
int lpwarmsolve(ZLVmodel *model, ZLVmodel *presolved, int method, const lpwarmplan *plan,
                int *solved, workctr *work) {
  ZLVenv *env = model->env;
  *solved = 0;
  // Tested before the mode, because a crossover plan has mode 2 as well and would otherwise end in
  // the plain start-vector branch.
  if (plan->crossover != 0) {
    logmsg(env, "LP warm-start: perform crossover with primal and dual start vectors\n");
    const int rc = lpwarmcrush(model, presolved);
    if (rc != 0) return rc;
    return xosolve(presolved, 1, work);
  }
  if (plan->mode == 1 || plan->mode == 3) {
    const int rc = lpwarmfrombasis(model, presolved, method, solved, work);
    if (rc != 0 || *solved != 0) return rc;
    // Crossover needs both vectors. When lpwarmfrombasis crushed one or none, the simplex takes
    // over with the requested method and whatever start is there.
    if (lphasbothstarts(presolved) == 0) {
      return spxsolve(presolved, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                      work);
    }
    return method == 6 ? pdhgsolve(presolved, work) : xosolve(presolved, 1, work);
  }
  if (plan->mode == 2) {
    const int rc = lpwarmcrush(model, presolved);
    if (rc != 0) return rc;
    if (method == 6) return pdhgsolve(presolved, work);
    return spxsolve(presolved, method, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, work);
  }
  return 0;
}

}  // namespace zelvon
