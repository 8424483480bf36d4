// The records one crossover run shares between its steps: the timing record, the basis request
// of the independence test, the run's scalars handed to the pushes, and the small factor and
// dual services the steps have in common. Internal to the crossover unit.
//
// Every vector of a run holds n + m entries, the n columns first and the m row slacks after
// them, in the scaled internal space of the work area: P = (x, s) with s = b - A x, D = (d, y)
// with d_j = c_j - a_j^T y for a column and d_(n+i) = -y_i for a slack.
#pragma once

#include <cstdint>
#include <vector>

#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "model/store/mdlrec.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"

namespace zelvon {

// The stopwatches of a run: start basis, start factorization, dual push, primal push, the
// refactorizations inside the pushes, the final simplex; the total is the one reported.
struct xotiming {
  stopwatch startbasis;
  stopwatch startfactor;
  stopwatch dualpush;
  stopwatch primalpush;
  stopwatch pushrefactor;
  stopwatch finalsimplex;
  stopwatch total;
};

// The request with which crossover (and the dual simplex set-up) asks for an independent start
// basis among candidate variables.
struct xobasisreq {
  const mdldata *mdata;
  spxwork *swork;
  int32_t ncands;
  int32_t *cands;
  int32_t numericflag;  // non-zero allows the LAPACK variant of the dense phase
  int32_t lumethod;     // -1 automatic, 0 own elimination only, 1 or 2 kernel sparse LU
};

// What the two pushes share with the driver.
struct xopushstate {
  int startstatus;    // the model's status when crossover started (2 weighs the infeasibility)
  int lastattempt;    // no restart may follow
  int abandon;        // the push gave up on this basis
  int remaining;      // the primal push's remaining-candidate result (-1 until written)
  double kappa;       // condition estimate of the basis
  double dualthresh;  // the level from which an interior dual counts as nonzero
  int crossover;      // Crossover of the run
  xotiming *timing;
};

// The candidate statuses, list and thresholds of a run.
struct xocandresult {
  int32_t ncands = 0;
  double dualthresh = 0.0;
  int densefl = 0;
  int sparsefl = 0;
};

// Writes the start statuses into the work area and the candidates into list (n + m entries):
// x, d are the P and D vectors, mark the near-bound mark of the columns (may be NULL).
void xocandidates(spxwork *work, const double *x, const double *d, const int32_t *mark,
                  int32_t *list, xocandresult *out);
// The start basis of one attempt from the candidate list: 0 or an error code; a limit leaves
// its status in the work area.
int xostartbasis(ZLVmodel *model, spxwork *work, xobasisreq *req, int32_t *list, int32_t ncands,
                 int first, int lumethod, int sparsefl, double pivotthresh, xotiming *timing,
                 workctr *wc);
// Installs the chosen basis: candidates with candresult < 0 become basic in list order, then
// the slack of every row whose rowresult is not negative.
void xoinstallbasis(xobasisreq *req, const int32_t *rowresult, const int32_t *candresult);
// The slack basis: slack of row i basic at position i, columns by their x.
void xoslackbasis(spxwork *work, const double *x, bool fallback);

// The independent subset of the request's candidates (mode 0): 0, 10001, 10025, or the code of
// a callback; a limit leaves its status in the work area.
int lpindepbasis(xobasisreq *req, ZLVenv *env, workctr *wc);

// The periodic checks of the independence test: callback, limits and the virtual time limit
// (*stopped with the status in the work area), then the progress line.
int lpindepchecks(spxwork *work, ZLVenv *env, workctr *wc, bool *stopped);

template <typename T>
using envvec = std::vector<T, envallocator<T>>;

// The kernel the singleton phase leaves, in column form with kc <= kr: transposed when its
// columns are rows of the active matrix; the line of the active matrix behind each kernel
// column and row; the entries of each kernel row; the columns in elimination order.
struct xokernel {
  explicit xokernel(ZLVenv *env)
      : beg(envallocator<int64_t>(env)), ind(envallocator<int32_t>(env)),
        val(envallocator<double>(env)), colline(envallocator<int32_t>(env)),
        rowline(envallocator<int32_t>(env)), rowcount(envallocator<int32_t>(env)),
        order(envallocator<int32_t>(env)) {}
  int32_t kc = 0, kr = 0;
  bool transposed = false;
  envvec<int64_t> beg;
  envvec<int32_t> ind;
  envvec<double> val;
  envvec<int32_t> colline, rowline, rowcount, order;
};
// The kernel's column order: minimum degree of its column intersection graph. 0 or 10001.
int lpindepkernelorder(ZLVenv *env, xokernel *kernel, workctr *wc);
// Left-looking LU of the kernel in its column order with threshold partial pivoting: the pivots
// as kernel columns and rows. 0 (also after a limit, *stopped), 10001 or a callback's code.
int lpindepkernellu(spxwork *work, ZLVenv *env, const xokernel &kernel, envvec<int32_t> *pivcols,
                    envvec<int32_t> *pivrows, bool *stopped, workctr *wc);

// The general limit test and then the simplex limit checks; a code is stored as the status.
int xochecklimits(spxwork *work, workctr *wc);
// The callback at the simplex point when a user callback and no internal one is installed.
int xocallback(spxwork *work, workctr *wc);

// Reduced costs of the current basis into d (n + m): the listed variables (list[0 .. k) and
// list[from .. to)) keep their given duals (dcols for columns, drows for slacks) at their basis
// positions, every other basic variable gets 0; columns of status -2 are stored negated.
template <typename T>
int xodualrecompute(spxwork *work, double *d, int32_t k, int32_t from, int32_t to,
                    const int32_t *list, const double *dcols, const double *drows, workctr *wc);
// Sums and maxima of |d| over basic and superbasic variables and of the dual infeasibility
// max(0, -d) (at least tol) over variables at a bound, among the first count variables.
void xodualstats(int32_t count, const double *d, const int32_t *status, double *maxinf,
                 double *maxbasic, double *maxsuper, double tol, double *suminf,
                 double *sumbasic, double *sumsuper);

// The two pushes (width of the work area).
template <typename T>
int xoprimalpush(spxwork *work, xopushstate *st, double *x, double *s, int runsfirst,
                 double feastol, workctr *wc);
template <typename T>
int xodualpush(spxwork *work, xopushstate *st, const double *d, const double *y, const double *x,
               const double *s, int runsfirst, workctr *wc);

// Moves the interior point towards a vertex (ZELV_PAR_CROSSOVERADJ mode).
void xoadjust(ZLVmodel *model, spxwork *work, double *x, double *s, double *d, double *y,
              int mode);

// Factor services of the pushes.
template <typename T>
int xorefactor(spxwork *work, workctr *wc);
// Loads variable var's column (a slack: its unit column) into vec as a list.
template <typename T>
void xoloadcolumn(const spxwork *work, int32_t var, luvec<T> *vec);
// Empties a solve vector of m + 1 entries.
template <typename T>
void xoclearvec(luvec<T> *vec, int32_t m);
// The variable of each basis position.
template <typename T>
int32_t *xobasishead(spxwork *work);

}  // namespace zelvon
