// The sparse symmetric L*D*L' factor of the barrier and of every other user of the barrier
// factorization (convexity checks, separable QP form, KKT systems): the factor record with its
// per-thread records and scratch blocks, the symbolic analysis and the schedule of the numeric
// factorization, the numeric factorization itself (panel tasks, dense kernels, the parallel
// worker loop with suspend and resume of panels), the triangular solves, the product form of
// dense columns, the column groups of the normal equations, the factorization service for
// explicit matrices and the KKT factor interface.
//
// One factor serves three kinds of matrix (`source`): 0 the normal equations A*Theta*A' of a
// barrier work area (bordered by the dense columns, or with them in product form), 1 an explicit
// symmetric matrix in factor order, 2 a KKT matrix that the caller keeps in input order.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/threads.h"

namespace zelvon {

struct barwork;
struct barfactor;
struct workctr;

// Panel status words (colstate): finished, claimed, not started; k >= 0 waits for panel k.
inline constexpr int32_t PANEL_DONE = -1;
inline constexpr int32_t PANEL_CLAIMED = -2;
inline constexpr int32_t PANEL_FRESH = -3;

// Factor sources.
inline constexpr int32_t FACTOR_NORMAL = 0;
inline constexpr int32_t FACTOR_EXPLICIT = 1;
inline constexpr int32_t FACTOR_KKT = 2;

// Dense workspace of a thread: two 240 x 240 blocks (diagonal block and scaled source rows).
inline constexpr int64_t FACTOR_DENSEWORK = 115200;
inline constexpr int32_t FACTOR_MAXPANEL = 240;
inline constexpr int64_t FACTOR_ACCMIN = 57600;

// One worker of a parallel factorization or solve.
struct barthreadrec {
  ZLVmodel *model;
  barwork *work;
  barfactor *factor;
  taskrec *task;     // null for thread 0
  double *workvec;   // dim doubles; the panel code uses it as 2 * dim int32 entries
  void *scratchraw;  // allocation of the scratch block
  double *scratch;   // its first 64-byte boundary
  double *vector;    // the vector a solve worker works on
  int32_t index;     // thread number, 0 = the calling thread
  workctr *counter;  // the caller's work counter
  double minpivot;   // smallest relative pivot of this thread
  int32_t nreg;      // pivots replaced by a regularization value
  int32_t n2x2;      // 2x2 pivot blocks
  double solvemax;   // largest right-hand-side entry dropped at a zero pivot
  int32_t status;    // 0 or an error code
};

struct barfactor {
  int32_t dim;
  int32_t posblock;  // leading block whose tiny pivots are replaced by positive values
  barfactor *kktfactor;
  barthreadrec *threadrecs;
  int32_t nthreadrecs;  // records allocated in threadrecs
  int32_t nthreads;
  zmutex *schedlock;
  int32_t *invperm;  // factor position -> input index
  int32_t *perm;     // input index -> factor position
  int64_t nnz;
  int64_t nsubs;
  double formops;
  double groupshare;
  double denseops;
  double ops;
  double smallops;
  int32_t *snwidth;
  int32_t *panel;
  int64_t scratchlen;  // zeroed doubles at the start of each thread's second scratch area
  int64_t *updstart;   // dim + 1
  int32_t *updsn;
  int32_t *updpos;
  int32_t *pivorder;  // present only for indefinite factors
  int32_t *collen;
  int32_t **colrows;
  void **colvals;  // float * with singleprec, else double *
  int32_t singleprec;
  int32_t *substore;
  int64_t substorecap;
  void *valstore;
  double *pivots;
  double *invpivots;
  double *asmdiag;
  double *diagadj;
  double minpivot;
  double solvemax;
  int32_t densemode;  // tiny pivots of the normal equations replaced by +-tau
  int32_t nregpiv;
  int32_t n2x2piv;
  // For each dense item (rows posblock ..), the panels that hold its row and the row's offset.
  int64_t *itemstart;
  int32_t *itempanel;
  int32_t *itemoffset;
  int32_t augmented;  // dense columns folded in by the product form
  int32_t pfcount;
  int64_t *pfstart;
  int32_t *pfrows;
  double *pfbeta;
  double *pfvals;
  double solvework;
  double factorwork;   // work charged per numeric factorization
  double estwork;      // single-thread work estimate
  int32_t refinemode;  // 0 none, 1 iterative refinement, 2 QMR
  int32_t ntasks;
  int32_t *taskfirst;
  int32_t *taskend;
  int32_t nexttask;  // guarded by schedlock
  std::atomic<int32_t> *colstate;
  // Column groups of the normal equations.
  int32_t ngroups;
  int32_t *groupfirstrow;  // per candidate column (then cone): first grouped row, or dim
  int32_t *groupmembers;
  int32_t *groupstart;
  int32_t *groupsize;
  int32_t maxgroupwidth;
  int32_t *panelgroupstart;  // dim + 1, indexed by a panel's first column
  int32_t *panelgroups;
  int32_t source;
  int64_t *mcolstart;
  int32_t *mrowidx;
  double *mvals;
  double *mdiag;
  int32_t npospiv;
  int32_t nnegpiv;
  int32_t nzeropiv;
};

// First column of the panel (or supernode, with snwidth) that holds column j.
inline int32_t barblockfirst(const int32_t *partition, int32_t j) {
  return j + (partition[j] < 0 ? partition[j] : 0);
}

// Offset of row i of a panel of width w inside its packed values.
inline int64_t barpanelrowoffset(int64_t i, int64_t w) {
  return i < w ? i * (i + 1) / 2 : w * (2 * i - w + 1) / 2;
}

// ---- record (barfactor.cpp) ----
int barfactornew(ZLVenv *env, int indefinite, int32_t n, barfactor **out);
void barfactorfree(ZLVenv *env, barfactor *factor);
int barthreadsetup(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter);
void barthreadrelease(ZLVenv *env, barfactor *factor);
// Allocates the value storage of every column from the structure.
int barfactoralloc(ZLVenv *env, barfactor *factor);

// ---- symbolic analysis and schedule (barsymbolic.cpp, barschedule.cpp) ----
int barsymbolic(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter);
int barpanels(ZLVenv *env, barfactor *factor, int32_t threads);
int barupdatelists(ZLVenv *env, barfactor *factor);
int bartasklist(ZLVenv *env, barfactor *factor, int32_t threads);
int bardensecolsym(ZLVmodel *model, int32_t m, int32_t ndense, barfactor *factor, workctr *counter);
void barfactorwork(ZLVmodel *model, barwork *work, barfactor *factor);
// The name the main loop and the statistics use for the work estimates.
inline void barfactorestimatework(ZLVmodel *model, barwork *work, barfactor *factor) {
  barfactorwork(model, work, factor);
}

// ---- numeric factorization (barfactornum.cpp, barpanel.cpp, barkernels.cpp) ----
int barfactornum(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter);
int barfactorsuper(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter);
int barfactortasks(ZLVmodel *model, barfactor *factor);
inline int barfactorthreads(ZLVmodel *model, barfactor *factor) {
  return barfactortasks(model, factor);
}
void barpanelfactor(ZLVmodel *model, barwork *work, barfactor *factor, int32_t p, int32_t resume,
                    barthreadrec *thread);
void barinertia(barfactor *factor);
int barfactorcolumn(const barfactor *factor, int32_t j, int32_t *count, int32_t *rows,
                    double *vals);

// Test hook: a panel task waits (spinning) until this many microseconds have passed before it
// factors the panel whose first column equals the hook's column. -1 = off.
struct barpaneldelay {
  std::atomic<int32_t> column;
  std::atomic<int32_t> micros;
};
extern barpaneldelay barpaneldelayhook;
// Test hook: the assembly route of the normal-equations panels. -1 automatic, 0 always through
// the accumulator column, 1 always straight into the block.
extern std::atomic<int32_t> barassemblyroute;

// ---- solves (barsolves.cpp) ----
void barsolvefwd(ZLVmodel *model, barfactor *factor, double *x);
void barsolvebwd(ZLVmodel *model, barfactor *factor, double *x);
inline void barfwdsolve(ZLVmodel *model, barfactor *factor, double *x) {
  barsolvefwd(model, factor, x);
}
inline void barbwdsolve(ZLVmodel *model, barfactor *factor, double *x) {
  barsolvebwd(model, factor, x);
}
void barpanelfwd(barfactor *factor, int32_t a, int32_t b, double *solvemax, double *x);
void barpanelbwd(barfactor *factor, int32_t a, int32_t b, double *x);
// x = L^-T D^-1 L^-1 b in factor order (b and x may be one array).
void barldlsolve(ZLVmodel *model, barfactor *factor, const double *b, double *x);
inline void barsolveinplace(ZLVmodel *model, barfactor *factor, const double *b, double *x) {
  barldlsolve(model, factor, b, x);
}

// ---- product form of dense columns (barproductform.cpp) ----
int barpfdense(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter);
void barpfforward(const barfactor *factor, double *x);
void barpfbackward(const barfactor *factor, double *x);
inline void barpfsolve(const barfactor *factor, double *x) { barpfforward(factor, x); }
inline void barpfsolvet(const barfactor *factor, double *x) { barpfbackward(factor, x); }

// ---- KKT factor interface (barkkt.cpp) ----
int barkktnew(ZLVenv *env, int32_t n, barfactor **out);
void barkktfree(barfactor *factor, ZLVenv *env);
int barkktanalyze(barfactor *factor, ZLVmodel *model, int64_t *colstart, int32_t *rowidx,
                  double *diag, double *vals, workctr *counter);
int barkktfactor(barfactor *factor, ZLVmodel *model, int64_t *colstart, int32_t *rowidx,
                 double *diag, double *vals, workctr *counter);
int barkktfactorlog(barfactor **handle, ZLVmodel *model, int32_t n, int64_t *colstart,
                    int32_t *rowidx, double *diag, double *vals, workctr *counter);
void barkktstats(const barfactor *factor, double *nnz, double *ops, int32_t *npos, int32_t *nneg,
                 int32_t *nzero, int32_t *nreg, int32_t *nthreads);
int barkktsolve(barfactor *factor, ZLVmodel *model, const double *rhs, double *result);
// The augmented-system route of the barrier: builds the KKT matrix of the Newton system in the
// factor's nested KKT factor and factors it; the solve returns dx (n + m) and dy (m).
int barkktbuild(ZLVmodel *model, barwork *work, barfactor *factor, workctr *counter);
int barkktsolvenorm(ZLVmodel *model, barfactor *factor, double *dx, double *dy, const double *r1,
                    const double *r2, int32_t n, int32_t m);
// The symbolic neighbour gather of an explicit matrix: appends to out the factor positions
// perm[i] > j of column orig[j] not yet marked with j.
void barsymbadj(const barfactor *factor, int32_t j, const int32_t *perm, const int32_t *orig,
                int32_t *mark, int32_t *out, int32_t *count);

// ---- column groups of the normal equations (barcolgroups.cpp) ----
int barcolgroups(ZLVmodel *model, barwork *work, barfactor *factor);
// Adds the group products of panel p into its dense block and rows below (after assembly).
void bargroupupdate(const barwork *work, barfactor *factor, int32_t p, const int32_t *map,
                    void *block, double *scratch);

// ---- factorization service for explicit matrices (barfactorsym.cpp) ----
int barfactorsym(ZLVmodel *model, barwork **workout, barfactor **factorout, int adjustments,
                 int64_t count, const int32_t *rowidx, const int32_t *colidx, const double *values,
                 workctr *counter);
int barfactorpermute(ZLVenv *env, barwork *work, barfactor *factor);
inline int barsympermute(ZLVenv *env, barwork *work, barfactor *factor) {
  return barfactorpermute(env, work, factor);
}

}  // namespace zelvon
