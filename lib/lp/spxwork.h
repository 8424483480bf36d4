// The simplex work area of a model: the problem copy the simplex methods work on, the basis and
// its LU factors (one per arithmetic width), the solve vectors, tolerances copied from the
// parameters when the area is built, and the counters of repair, refactorization and logging.
//
// Basis positions are renumbered into pivot order after every refactorization: basishead, vstat,
// xbasic, the dual weights and the per-position copies move with them.
#pragma once

#include <cstdint>

#include "env/envrec.h"
#include "lp/lufactor.h"
#include "model/mdlrec.h"

namespace zelvon {

struct workctr;
struct spxrowcopy;  // row-wise copy of the nonbasic columns (simplex)

// Nonbasic status codes of vstat (a basic variable holds its basis position).
inline constexpr int32_t VSTAT_LOWER = -1;
inline constexpr int32_t VSTAT_UPPER = -2;
inline constexpr int32_t VSTAT_FREE = -3;
inline constexpr int32_t VSTAT_FIXED = -4;
inline constexpr int32_t VSTAT_TEMPFIXED = -6;

// Stop requests in spxstatus.
inline constexpr int32_t SPX_RUNNING = 1;
inline constexpr int32_t SPX_STOPREFACTOR = -1000;
inline constexpr int32_t SPX_STARTDISCARDED = -1002;
inline constexpr int32_t SPX_CYCLING = -1004;
inline constexpr int32_t SPX_TOEXTENDED = -1005;

// A running statistic of the LP log: minimum, maximum, sum and last value of count values.
struct lpstatrec {
  double min;
  double max;
  double sum;
  double last;
  int32_t count;
};
void lpstatadd(lpstatrec *rec, double v);

// The arrays of one arithmetic width: basic values, the four solve vectors (entering column
// input and result, second input and result), the pivot element and the second result's norm.
template <typename T>
struct spxwidth {
  T *xbasic;         // per basis position
  luvec<T> colin;    // entering column, input
  luvec<T> colout;   // entering column, result (read by the factor update)
  luvec<T> col2in;   // second right-hand side, input
  luvec<T> col2out;  // second right-hand side, result
  T *workvec;        // m, all zero between uses
  T pivotelem;       // written by the two-vector FTRAN
  T col2normsq;      // squared norm of the second result
};

// Dual pricing record (the part that the factor layer reads and permutes).
struct spxdualrec {
  double *weights;      // per basis position
  double *weights2;     // second buffer, swapped with weights on renumbering
  double *density;      // BTRAN density estimates per pivot, NULL when not kept
  double *density2;     // companion array of the estimates
  int32_t densitymode;  // 2 = saturated
  double densityinc;    // increment of the bump after an update
  double densityeffort;
  int32_t *infeaslist;  // primal-infeasible basic positions, NULL when not kept
  int32_t ninfeas;
};

// Primal pricing record (the part that the factor layer reads and permutes).
struct spxprimalrec {
  int32_t candcount[2];  // candidate counters, cleared at refactorization
  int32_t candlistlen;   // length of the candidate list
  int32_t troublectr;    // cleared when the factor gets into numerical trouble
  int32_t refweights;    // keeps reference weights
  double *posbound;      // per basis position: bound copy
  double *posbound2;     // second buffer
  int32_t normrefresh;   // norm-refresh counter
  double *posnorms;      // saved per-position norms, NULL when not kept
  double *posnorms2;
  double *varflags;  // per variable: 1.0 nonbasic, 0.0 basic
};

// QP simplex record (the part that the factor layer reads).
struct spxqprec {
  int32_t countdown;  // moves towards -1 at refactorization, else restarts
  int32_t countdownstart;
  int32_t pendingcount;
  int32_t nhist;  // history of basis changes
  int32_t *histvar;
  int32_t *histpartner;  // -1 none
  int32_t *histcode;
  int32_t nextrarows;
  int32_t ncols;  // Q: the QP's own columns
  double restart[2];
  int32_t pendingvar;
  int32_t pendingidx;
  int32_t *mark;  // per variable
};

struct spxwork {
  ZLVenv *env;  // the environment the work area was allocated from
  ZLVmodel *model;

  // Problem copy.
  int32_t m;
  int32_t n;
  int64_t nnz;
  int64_t *colbeg;
  int32_t *collen;
  int32_t *rowind;
  double *colval;
  double *lower;  // n + m
  double *upper;
  double *obj;
  // Piecewise-linear objective (NULL without one): per column start, count, current piece.
  int32_t *pwlstart;
  int32_t *pwlcount;
  int32_t *pwlcur;
  double *pwlslope;

  // Basis.
  int32_t *vstat;       // n + m: basis position, or a VSTAT_ code
  int32_t *savedvstat;  // n + m
  int32_t *basishead2;  // second header buffer, swapped with the factor's on renumbering
  char *posmark;        // per basis position
  char *markedvars;     // per variable

  // Tolerances and settings copied when the area is built.
  double droptol;         // ZELV_PAR_ZERO
  double markowitztol;    // MarkowitzTol
  double infbound;        // ZELV_PAR_INFBOUND
  double fixtol;          // ZELV_PAR_FIXTOL
  int32_t warmbasiskind;  // ZELV_PAR_WARMBASIS
  int32_t allocfactor;    // ZELV_PAR_SIMPLEXALLOCS
  int32_t tempfixlimit;   // ZELV_PAR_STMPFIXES
  int32_t reducedstorage;
  int32_t refactorinterval;
  int32_t border;
  int32_t precision;  // 0 double, else extended
  int32_t dualmode;   // 1 dual simplex, 0 primal
  int32_t pricingrule;
  int32_t pricephase;
  int32_t simplexpricing;  // SimplexPricing
  int32_t pricingmode;     // 0, 2: one FTRAN; 1, 3: two-vector FTRAN

  // Refactorization control and state.
  int32_t refactorreq;
  int32_t holdflag;
  int32_t factorfresh;
  int32_t flagword;
  int32_t spxstatus;
  double itercount;
  double prioriters;
  int32_t refactorcount;
  int32_t factorcount;
  int32_t lu2x2mode;  // -1 never, LU_2X2ALWAYS always, else the learning count
  int32_t lu2x2runs;
  double factorworkstart;
  double factorworkavg;

  // Pending pivot.
  int32_t pivotpos;  // -1 none
  int32_t leavingvar;
  int32_t leavingstatus;
  int32_t pendingexch;
  int32_t enteringvar;  // q >= n: slack of row q - n
  int32_t leavingidx;   // r

  // Solve vectors by width, with their drop tolerance and an int mark array (m, all zero).
  spxwidth<double> vd;
  spxwidth<long double> vx;
  double vecdroptol;
  int32_t *markvec;
  int32_t ftran2count;

  // Repair.
  int32_t repairmode;
  int32_t repaircount;
  int32_t discardstart;
  int32_t troublecount;
  int32_t freedropcount;
  int32_t tempfixcount;
  int32_t *tempfixlist;  // tempfixlimit entries
  int32_t *shiftvars;
  double *shiftvals;
  int32_t nshift;
  int32_t candcount;
  int32_t normcount[2];

  // Cycling watch.
  double watchiter;
  int32_t watchvar;
  int32_t watchperiod;
  int32_t watchrepeats;

  // Restart snapshots.
  double restartiter;
  int32_t restartcounters[2];
  double restartobjbound;

  double *colscale;  // the model's column scale factors, NULL when unscaled
  spxdualrec *dualrec;
  spxprimalrec *primalrec;
  spxqprec *qprec;
  spxrowcopy *rowcopy;

  lpstatrec lpstatkappa;
  lpstatrec lpstatdropped;
  lpstatrec lpstatprecision;

  // Simplex log and callback values.
  double logiters[2];
  double objval;
  double objscale;
  double priminf;
  double dualinfsum;
  int32_t perturbstate;
  int32_t perturbflags[2];

  // Kept in step with the model data by the model update and the direct bound writes.
  int32_t solvestate;  // state of the last solve; 3 and 5 leave a factor that is not reused
  int32_t boundsflip;  // set to -1 when bound changes made columns free or bounded
  double objcon;       // objective constant of the problem copy
  double boundrange;   // bound-range limit of fixed nonbasic columns in the row copy
  char *signmark;      // per column, owned: the column changed sign since the row copy was built

  lufactor<double> *factor;          // NULL when none
  lufactor<long double> *factorext;  // NULL when none
};

// The arrays of width T of a work area.
template <typename T>
spxwidth<T> &spxwidthof(spxwork *work);
template <>
inline spxwidth<double> &spxwidthof<double>(spxwork *work) {
  return work->vd;
}
template <>
inline spxwidth<long double> &spxwidthof<long double>(spxwork *work) {
  return work->vx;
}
// The factor slot of width T.
template <typename T>
lufactor<T> *&spxfactorof(spxwork *work);
template <>
inline lufactor<double> *&spxfactorof<double>(spxwork *work) {
  return work->factor;
}
template <>
inline lufactor<long double> *&spxfactorof<long double>(spxwork *work) {
  return work->factorext;
}

// Frees the work area with everything it owns and clears the pointer; NULL is a no-op.
void mdlfreelpwork(spxwork **workP);

// Attaches a new zeroed factor record in the slot of the work area's precision: 0 or 10001.
int luallocfactor(spxwork *work);
// Sizes the factor of the work area's precision.
int lusizefactorsel(spxwork *work);
// True when the solve should stop at this refactorization.
bool spxrefactorquit(spxwork *work);
// Shortens the refactorization interval and the factor's update limit.
void spxshrinkluintsel(spxwork *work);
// Rebuilds the dual pricing's list of primal-infeasible positions (when it keeps one).
void spxdualinfrefresh(spxwork *work, int flag);
// Dual weight updates of the pending pivot (rule 2, and steepest edge).
double spxdualweightupd(spxwork *work, workctr *wc);
void spxdseupdate(spxwork *work, workctr *wc);
// Condition estimate of the current basis: 0 or an error code.
int spxkappasel(ZLVmodel *model, double *kappa, workctr *wc);
// Enters a column that leaves the basis into the row-wise nonbasic copy.
void spxrowcopyaddcol(spxrowcopy *rowcopy, spxwork *work, int32_t var, int sign);

}  // namespace zelvon
