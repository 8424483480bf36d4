// Concurrent crossover during a PDHG run. While PDHG iterates towards a hundredfold tighter
// solution, thread 0 may start crossovers early, each on its own copy of the LP (the caller's
// form, one thread, silent) from the PDHG output of one check, on pooled workers. The first copy
// to reach an optimal basis stops PDHG and the other copies (its terminate flag is a terminate
// flag of every environment involved). After the run the hand-off stops what still runs, waits
// for every task and chooses the copy whose result the model takes.
//
// The choice is taken over only after the driver has put the model data back as it found it:
// the model keeps its own data, work area and attribute table, and the chosen copy's basis
// starts a simplex re-solve on the model itself. Nothing the driver restores afterwards can
// overwrite the adopted result, and a basis that the re-solve refuses leaves crossover after the
// run to the caller, as if no copy had finished.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "barrier/barsolve.h"
#include "barrier/pdhg/pdhgwork.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxwork.h"
#include "lp/services/lpsolget.h"
#include "model/store/mdlrec.h"
#include "model/model.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// A copy's result can be taken over: its crossover ran without error to an optimal basis.
bool candidate(const pdhgxslot &x) {
  return x.xmodel != nullptr && x.xresult == 0 && x.xstatus == ZLV_OPTIMAL &&
         x.xmodel->lpwork != nullptr;
}

}  // namespace

int pdhgxsetup(pdhgwork *w, ZLVmodel *model, int haveunscaled, zmutex *mutex) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  w->savedvtime = par[P_ZELV_PAR_VTIMELIMIT].d;
  w->xfactor = std::pow(10.0, par[P_PDHGCrossover].d);
  w->xstarted = 0;
  w->xdone.store(0, std::memory_order_relaxed);
  w->xwinner = -1;
  w->xchoice = -1;
  w->haveunscaled = haveunscaled;
  w->xcopy = nullptr;
  w->xmax = 0;
  const int threads = threadcount(env);
  w->xdeterministic = par[P_ZELV_PAR_CROSSOVERDETERMINISTIC].i > 0 ? 1 : 0;
  // The copies' shared deadline starts at the caller's own work deadline (a job environment's).
  w->xcap = env->workdeadline != nullptr
                ? std::atomic_ref<double>(*env->workdeadline).load(std::memory_order_relaxed)
                : 1e100;
  if (threads < 2 || par[P_SolutionTarget].i > 0 || !(par[P_PDHGCrossover].d > 0) ||
      par[P_ZELV_PAR_CROSSOVERTHREADS].i == 0 || barxoverfollows(model) == 0) {
    return 0;
  }
  const int C = par[P_ZELV_PAR_CROSSOVERTHREADS].i;
  int slots = 0;
  if (C > 0) {
    slots = std::min(C, threads - 1);
  } else {
    if (threads < 4) return 0;
    slots = threads > 8 ? 4 : 2;
  }
  slots = std::min(slots, PDHG_MAXSLOTS);
  if (slots <= 0) return 0;
  ZLVmodel *copy = nullptr;
  const int rc = dercopynonames(model, nullptr, &copy);
  if (rc != 0) return rc;
  for (int32_t s = 0; s < PDHG_MAXSLOTS; ++s) {
    pdhgxslot &x = w->xslots[s];
    std::memset(static_cast<void *>(&x), 0, sizeof x);
    x.xmutex = mutex;
    x.slotno = s;
  }
  w->xcopy = copy;
  w->xmax = slots;
  w->nthreads = std::max(1, std::min(w->nthreads, threads - slots));
  return 0;
}

int pdhgxlaunch(ZLVmodel *model, pdhgwork *w, workctr *counter) {
  ZLVenv *env = model->env;
  const parslot *par = env->par;
  pdhgxslot *x = &w->xslots[w->xstarted];
  x->xiters = w->iters;
  x->xprel = w->prel;
  x->xdrel = w->drel;
  x->xgaprel = w->gaprel;
  x->xpresinf = w->presinf;
  x->xdresinf = w->dresinf;
  x->xdoneptr = &w->xdone;
  x->xwinnerptr = &w->xwinner;
  x->xcapptr = w->xdeterministic != 0 ? &w->xcap : nullptr;
  int rc = dercopynonames(w->xcopy, nullptr, &x->xmodel);
  if (rc != 0) return rc;
  ZLVmodel *copy = x->xmodel;
  ZLVenv *cenv = copy->env;
  parsetinternalint(cenv, P_Threads, 1);
  logfileopen(cenv, "", nullptr, 0);
  parsetinternalint(cenv, P_OutputFlag, -1);
  cenv->terminate = 0;
  cenv->concstop = 0;
  // In deterministic mode a copy stops once its work passes the least work of a finished one.
  cenv->workdeadline = w->xdeterministic != 0 ? &w->xcap : env->workdeadline;
  cenv->memlimitflag = 0;
  cenv->memlimitflagp = &cenv->memlimitflag;
  termflagpush(cenv, &x->xterm, reinterpret_cast<int32_t *>(&w->xdone));
  // The output of this check, in the caller's form, as the copy's interior solution.
  const int32_t n = model->data->numvars, m = model->data->numconstrs;
  rc = pdhgsaveresult(model, w);
  if (rc == 0) rc = mdlensurelpinfo(copy);
  if (rc == 0) rc = dercopysolution(cenv, model->solution, n, m, &copy->solution);
  if (rc != 0) return rc;
  if (copy->solution == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  copy->status = ZLV_SUBOPTIMAL;
  copy->solution->status = ZLV_SUBOPTIMAL;
  x->xfirstslot = &w->xslots[0];
  x->xcount = w->xmax;
  x->xmain = model;
  if (counter != nullptr) {
    workctrcopy(&x->xworkctr, counter);
  } else {
    workctrinit(&x->xworkctr, 1);
  }
  mutexlock(x->xmutex);
  parsetinternaldbl(cenv, P_ZELV_PAR_VTIMELIMIT, par[P_ZELV_PAR_VTIMELIMIT].d);
  x->xtask = taskrun(env, pdhgxtask, x);
  const bool started = x->xtask != nullptr;
  if (started) ++w->xstarted;
  mutexunlock(x->xmutex);
  if (!started) return ZLV_ERROR_OUT_OF_MEMORY;
  // The next launch waits for a tenfold better output.
  const double abstol = par[P_PDHGAbsTol].d, reltol = par[P_PDHGRelTol].d;
  const double convtol = par[P_PDHGConvTol].d;
  const double gapu = convtol > 0 ? w->gaprel / convtol : 0.0;
  double u = std::max({w->presinf / abstol, w->dresinf / abstol, gapu});
  if (reltol > 0) u = std::min(u, std::max({w->prel / reltol, w->drel / reltol, gapu}));
  w->xfactor = 0.1 * std::max(w->xfactor, u);
  return 0;
}

int32_t pdhgxleastwork(int32_t count, const double *work, const bool *optimal, double cap) {
  // Every copy's work depends only on the PDHG output it started from, so the choice is the same
  // on every run; equal work goes to the lower slot.
  int32_t choice = -1;
  for (int32_t s = 0; s < count; ++s) {
    if (!optimal[s] || work[s] > cap) continue;
    if (choice < 0 || work[s] < work[choice]) choice = s;
  }
  return choice;
}

double pdhgxcap(const pdhgwork *w) {
  return std::atomic_ref<double>(const_cast<pdhgwork *>(w)->xcap).load(std::memory_order_acquire);
}

void pdhgxtask(void *arg) {
  auto *x = static_cast<pdhgxslot *>(arg);
  ZLVmodel *copy = x->xmodel;
  const double vtime = copy->env->par[P_ZELV_PAR_VTIMELIMIT].d;
  const double *deadline = copy->env->workdeadline;
  const double cap =
      deadline != nullptr
          ? std::atomic_ref<double>(*const_cast<double *>(deadline)).load(std::memory_order_acquire)
          : 1e100;
  int rc = 0;
  if (x->xdoneptr->load(std::memory_order_acquire) == 0 &&
      !(vtime < 1e100 && x->xworkctr.work > vtime) && !(cap < 1e100 && x->xworkctr.work > cap)) {
    rc = barrunxover(copy, &x->xworkctr);
    if (rc == 0) x->xstatus = copy->status;
  }
  x->xresult = rc;
  // Only an optimal basis ends the run early; a failed or stopped copy never does.
  if (candidate(*x)) pdhgxfinish(x->xfirstslot, x->slotno);
}

void pdhgxfinish(pdhgxslot *slots, int32_t number) {
  mutexlock(slots[0].xmutex);
  const pdhgxslot &own = slots[number];
  if (own.xcapptr != nullptr) {
    // Deterministic: the work of this finish caps every other run; the first finisher in time
    // means nothing.
    std::atomic_ref<double> cap(*own.xcapptr);
    if (own.xworkctr.work < cap.load(std::memory_order_relaxed)) {
      cap.store(own.xworkctr.work, std::memory_order_release);
    }
  } else {
    if (slots[0].xwinnerptr != nullptr && *slots[0].xwinnerptr == -1) {
      *slots[0].xwinnerptr = number;
    }
    slots[0].xdoneptr->store(1, std::memory_order_release);
  }
  mutexunlock(slots[0].xmutex);
}

int pdhgxover(pdhgwork *w, ZLVmodel *model, int code, workctr *counter) {
  if (w->xcopy == nullptr) return code;
  ZLVenv *env = model->env;
  const bool bywork = w->xdeterministic != 0 && code == 0 && model->status != ZLV_INTERRUPTED;
  if (bywork && w->xstarted > 0) {
    // Deterministic: crossover of the final output starts at PDHG's own work, so no copy that
    // needs more work can be the choice; copies below it run on to their end or to the cap.
    mutexlock(w->xslots[0].xmutex);
    std::atomic_ref<double> cap(w->xcap);
    const double own = counter != nullptr ? counter->work : 0.0;
    if (own < cap.load(std::memory_order_relaxed)) cap.store(own, std::memory_order_release);
    mutexunlock(w->xslots[0].xmutex);
  } else if (w->xstarted > 0) {
    // What still runs stops: a copy started from an earlier, looser output is no better than
    // crossover from the final one.
    mutexlock(w->xslots[0].xmutex);
    w->xdone.store(1, std::memory_order_release);
    mutexunlock(w->xslots[0].xmutex);
  }
  for (int32_t s = 0; s < w->xstarted; ++s) {
    taskwait(env, w->xslots[s].xtask);
    w->xslots[s].xtask = nullptr;
  }
  w->xchoice = -1;
  if (code != 0 || w->xstarted == 0) return code;
  if (bywork) {
    double work[PDHG_MAXSLOTS];
    bool optimal[PDHG_MAXSLOTS];
    for (int32_t s = 0; s < w->xstarted; ++s) {
      work[s] = w->xslots[s].xworkctr.work;
      optimal[s] = candidate(w->xslots[s]);
    }
    w->xchoice = pdhgxleastwork(w->xstarted, work, optimal, pdhgxcap(w));
    return code;
  }
  mutexlock(w->xslots[0].xmutex);
  const int32_t winner = w->xwinner;
  mutexunlock(w->xslots[0].xmutex);
  if (winner >= 0 && winner < w->xstarted && candidate(w->xslots[winner])) {
    w->xchoice = winner;
  } else {
    for (int32_t s = 0; s < w->xstarted; ++s) {
      if (candidate(w->xslots[s])) {
        w->xchoice = s;
        break;
      }
    }
  }
  return code;
}

int pdhgxadopt(pdhgwork *w, ZLVmodel *model, workctr *counter) {
  if (w->xchoice < 0) return 0;
  pdhgxslot &x = w->xslots[w->xchoice];
  ZLVmodel *copy = x.xmodel;
  ZLVenv *env = model->env;
  const int32_t n = model->data->numvars, m = model->data->numconstrs;
  std::vector<int> basis(static_cast<size_t>(n) + m);
  int rc = lpgetbasis(copy, basis.data(), basis.data() + n);
  if (rc == 0) rc = mdlensurelpinfo(model);
  if (counter != nullptr) workctrmax(counter, x.xworkctr.work);
  int solved = 0;
  if (rc == 0) {
    parsaver saver(env);
    rc = saver.setint(P_OutputFlag, -1);
    if (rc == 0) rc = saver.setdbl(P_MarkowitzTol, copy->lpwork->markowitztol);
    if (rc == 0) {
      // The re-solve continues the copy's iteration count.
      model->lpinfo->itercount = copy->lpinfo != nullptr ? copy->lpinfo->itercount : 0.0;
      model->lpinfo->loghead = 0;
      model->lpinfo->carryover = 1;
      rc = spxsolve(model, 1, basis.data(), basis.data() + n, nullptr, nullptr, nullptr, nullptr,
                    counter);
      model->lpinfo->carryover = 0;
    }
    saver.restore();
    solved = rc == 0 ? 1 : 0;
  }
  if (solved == 0) {
    // The basis was not taken: the model goes on as if no copy had finished, so that crossover
    // follows from the PDHG output it holds.
    errorclear(env);
    mdlfreelpwork(&model->lpwork);
    model->status = ZLV_SUBOPTIMAL;
    if (model->solution != nullptr) model->solution->status = ZLV_SUBOPTIMAL;
    w->xchoice = -1;
    return rc == ZLV_ERROR_OUT_OF_MEMORY ? rc : 0;
  }
  mdllpinfo *info = model->lpinfo;
  if (info != nullptr) {
    info->pdhgitercount = static_cast<double>(x.xiters);
  }
  logmsg(env, "Crossover completed on thread %d after %lld PDHG iterations\n", x.slotno,
         static_cast<long long>(x.xiters));
  logmsg(env, "\n");
  logmsg(env,
         "PDHG with crossover solved model in %.0f iterations and %.2f seconds (%.2f work "
         "units)\n",
         static_cast<double>(x.xiters), barseconds(counter),
         counter != nullptr ? counter->work * 1e-9 : 0.0);
  if (model->status == ZLV_OPTIMAL && info != nullptr) {
    logmsg(env, "Optimal objective %.8e\n", info->objval);
  }
  return 0;
}

void pdhgxfreecopy(pdhgwork *w) {
  for (pdhgxslot &x : w->xslots) mdlfree(&x.xmodel);
  mdlfree(&w->xcopy);
}

}  // namespace zelvon
