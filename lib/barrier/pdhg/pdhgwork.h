// The first-order LP method (PDHG in reflected Halpern form): the work record shared by the
// threads of one run, the per-thread record, the step record, the matrix partition of the
// threads and the concurrent-crossover slots, and the routines of the run: the parallel linear
// algebra (pdhglinalg.cpp), the iteration step with residuals and the termination test
// (pdhgstep.cpp), the iteration loop with restarts, primal weight, step size and log
// (pdhgiterate.cpp), concurrent crossover and the hand-off (pdhgxover.cpp), the driver
// (pdhgdriver.cpp) and the optimize entry with start vectors (pdhgsolve.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

struct pdhgwork;

// Halpern counter k, its weights, and the step sizes.
struct pdhgstepctl {
  int64_t hcount;
  double hwcur;     // (k + 1) / (k + 2), weight of the reflected point
  double hwanchor;  // 1 / (k + 2), weight of the anchor
  double tau;       // primal step eta / omega
  double sigma;     // dual step eta * omega
};

// Thread ranges of the matrix products.
struct pdhgpartition {
  ZLVmodel *model;
  zbarrier *barrier;
  int32_t *rowbound;  // T + 1
  int32_t *colbound;  // T + 1
  double workper;     // work charged per product: 3 * nonzeros / T
  int64_t rowcalls, colcalls;
  int64_t *rowprefix;  // m + 1
  int64_t *colprefix;  // n + 1
  double *costw;       // max(m, n): cost per nonzero of each item
  double *threadsec;   // T
  int32_t count;
};

// One concurrent crossover: a copy of the LP in the caller's form, started from the PDHG output
// of one check, crossed over on a pooled worker with one thread.
struct pdhgxslot {
  ZLVmodel *xmodel;
  taskrec *xtask;
  int32_t slotno;
  int64_t xiters;
  double xprel, xdrel, xgaprel;
  double xpresinf, xdresinf;
  workctr xworkctr;
  zmutex *xmutex;
  std::atomic<int32_t> *xdoneptr;
  int32_t *xwinnerptr;
  double *xcapptr;  // the work cap of deterministic mode, null otherwise
  int32_t xcount;
  pdhgxslot *xfirstslot;
  ZLVmodel *xmain;
  int32_t xresult;
  termnode xterm;   // xdone as a terminate flag of the copy's environment
  int32_t xstatus;  // status of the copy after its crossover (0 before)
};

inline constexpr int PDHG_NTIMERS = 11;
inline constexpr int PDHG_MAXSLOTS = 8;

struct pdhgwork {
  int64_t iters;       // PDHG iterations plus power-iteration steps
  int64_t pdhgiters;   // PDHG iterations
  int64_t poweriters;  // power-iteration steps
  pdhgstepctl *stepctl;
  uint64_t rngstate;
  int32_t startused;
  double *x, *y;
  double pobj, dobj;
  double compl_;
  double presinf, dresinf;
  double pres2, dres2;
  double prel, drel;
  double gaprel;
  double relmax;
  double repsign;
  double *xout, *yout;
  double *lambda;
  double *xrefl, *yrefl;
  double eta;
  double omega;
  double omegabest;
  double balbest;
  double pidint, piderr;
  double fpres, fpresprev, fpresstart;
  double *xanchor, *yanchor;
  double *ax;
  double *aty;
  double *lb, *ub;
  double *colunscale, *rowunscale;
  int32_t nbounded;
  double bnorm, cnorm;
  double *powvec;
  double powres;
  double powtol;
  double *scratch;
  int32_t nthreads;
  std::atomic<int32_t> startflag;  // 0 wait, 1 run, -1 give up
  stopwatch *timers;
  double looptime;
  double lastlog;
  int32_t restartkind;
  int64_t *devsizes;
  pdhgpartition *partition;
  pdhgxslot xslots[PDHG_MAXSLOTS];
  ZLVmodel *xcopy;
  double savedvtime;
  int32_t xstarted, xmax;
  int32_t xwinner;
  std::atomic<int32_t> xdone;  // registered as an extra terminate flag of the environment
  int32_t haveunscaled;
  double xfactor;
  int32_t xchoice;  // slot whose crossover result the model takes after the run, or -1
  // Deterministic concurrent crossover: the copies race by work instead of time. xcap is the
  // least work at which a copy's crossover reached an optimal basis (1e100 while none has); it
  // is the copies' shared work deadline and stops PDHG itself. Written under the slot mutex,
  // read without it (atomic_ref).
  int32_t xdeterministic;
  double xcap;
  int32_t device;
  void *devhandle;
  // Detection of infeasibility and unboundedness (not in the record of the method's
  // description): the iterate differences between restarts and the certificate measures.
  double *xlast, *ylast;    // the PDHG output at the previous restart
  double stallbest;         // smallest relmax seen
  int64_t stalliter;        // iteration at which stallbest was last improved by 1 %
  // Set while the working bounds are tighter than the model's own: the duals of an optimum
  // under the tightened bounds need not be feasible for the model (a tightened bound can carry a
  // multiplier that the model's bound does not allow).
  int32_t tightened;
};

struct pdhgthread {
  ZLVmodel *model;
  pdhgwork *work;
  taskrec *task;
  zbarrier *barrier;
  double *slots;  // nthreads reduction slots shared by the threads
  workctr *workcnt;
  int32_t index;
  int32_t count;
  std::atomic<int32_t> *result;
  int32_t rowfirst, rowcount;
  int32_t colfirst, colcount;
};

// ---- parallel linear algebra (pdhglinalg.cpp) ----
int pdhgmatpart(pdhgpartition *part, ZLVmodel *model, zbarrier *barrier, int32_t threads);
void pdhgmatpartfree(ZLVenv *env, pdhgpartition *part);
void pdhgmatvec(pdhgpartition *part, pdhgthread *th, const double *x, double *out, workctr *work);
void pdhgmattvec(pdhgpartition *part, pdhgthread *th, const double *y, double *out, workctr *work);
double pdhgdot(pdhgthread *th, int64_t len, const double *p, const double *q);
double pdhgdistsq(pdhgthread *th, int64_t len, const double *p, const double *q);
double pdhgthreadsum(pdhgthread *th, double value);
double pdhgthreadmax(pdhgthread *th, double value);
// The balancing rule: ranges of items 0..count-1 with costs cost(i), for T threads.
void pdhgbalance(int32_t count, int32_t threads, const int64_t *prefix, const double *costw,
                 int32_t *bounds);

// ---- iteration step, residuals and termination (pdhgstep.cpp) ----
void pdhgstep(pdhgthread *th, int evaluate, int restarted);
void pdhghalpernset(pdhgwork *work, int reset);
void pdhgresiduals(pdhgthread *th, int exact);
int pdhgstatus(ZLVmodel *model, const pdhgwork *work, workctr *counter, double factor);
int32_t pdhgcountbounded(ZLVmodel *model, const pdhgwork *work);
int pdhgcbget(const pdhgwork *work, int what, void *out);

// ---- iteration loop (pdhgiterate.cpp) ----
int pdhgiterate(pdhgthread *th);
void pdhgiteratetask(void *arg);
int pdhgrestartkind(const pdhgwork *work, int32_t n, int32_t m);

// ---- concurrent crossover and the hand-off (pdhgxover.cpp) ----
int pdhgxsetup(pdhgwork *work, ZLVmodel *model, int haveunscaled, zmutex *mutex);
int pdhgxlaunch(ZLVmodel *model, pdhgwork *work, workctr *counter);
int pdhgxover(pdhgwork *work, ZLVmodel *model, int code, workctr *counter);
void pdhgxtask(void *slot);
void pdhgxfinish(pdhgxslot *slots, int32_t number);
int pdhgxadopt(pdhgwork *work, ZLVmodel *model, workctr *counter);
void pdhgxfreecopy(pdhgwork *work);
// The work cap of deterministic concurrent crossover (1e100 while no copy has finished).
double pdhgxcap(const pdhgwork *work);
// The choice of deterministic mode: the copy with the least work among those that reached an
// optimal basis with work at most cap (-1 none).
int32_t pdhgxleastwork(int32_t count, const double *work, const bool *optimal, double cap);

// ---- driver (pdhgdriver.cpp) ----
int pdhgdriver(ZLVmodel *model, workctr *counter);
int pdhgsaveresult(ZLVmodel *model, pdhgwork *work);

// ---- entry and start vectors (pdhgsolve.cpp) ----
int pdhgsetstarts(ZLVmodel *model, const double *x, const double *y);
int pdhgresulttostarts(ZLVmodel *model);
int pdhgbasisstarts(ZLVmodel *model, workctr *counter);

}  // namespace zelvon
