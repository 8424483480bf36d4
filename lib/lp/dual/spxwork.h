// The simplex work area of a model: the problem copy the simplex methods work on, the basis and
// its LU factors (one per arithmetic width), the solve vectors, tolerances copied from the
// parameters when the area is built, and the counters of repair, refactorization and logging.
//
// Basis positions are renumbered into pivot order after every refactorization: basishead, vstat,
// xb, the dual weights and the per-position copies move with them.
//
// Variables are numbered with the n columns first and the m row slacks after them (the slack of
// row i is variable n + i, column +e_i). The problem arrays (colbeg ... ub, cost, rhs, rowsense)
// are views of the model data; every other array is owned by a work area that spxbuildwork made
// (ownsarrays) and freed with it. The width-dependent vectors exist for the current precision
// only; the row-wise copies of the matrix stay double in both widths.
#pragma once

#include <cstdint>
#include <limits>

#include "env/envlife/envrec.h"
#include "lp/factor/lufactor.h"
#include "model/store/mdlrec.h"

namespace zelvon {

// Share of the largest entry of a solved free column below which its other entries count as
// round-off, for double; wider arithmetic scales it by its smaller unit round-off. A free column
// that lies, up to round-off, in the span of the free columns already basic shows entries of
// about 1e-10 of its largest one (and less) at the positions of bounded basics: pivoting on one
// makes the basis nearly singular.
constexpr double SPX_FREEROUNDOFF = 1e-9;

// The round-off bar of a solved free column whose largest entry has magnitude colmax.
template <typename T>
T spxfreeroundoffbar(T colmax) {
  const T width = std::numeric_limits<T>::epsilon() / std::numeric_limits<double>::epsilon();
  return static_cast<T>(SPX_FREEROUNDOFF) * width * colmax;
}

struct workctr;
struct spxrowcopy;    // row-wise copy of the nonbasic columns (simplex)
struct pwlseg;        // piecewise-linear segment state
struct spxblocklist;  // parallel pricing blocks
struct spxtaskset;    // parallel pricing tasks

// Nonbasic status codes of vstat (a basic variable holds its basis position).
inline constexpr int32_t VSTAT_LOWER = -1;
inline constexpr int32_t VSTAT_UPPER = -2;
inline constexpr int32_t VSTAT_FREE = -3;
inline constexpr int32_t VSTAT_FIXED = -4;
inline constexpr int32_t VSTAT_UPPERFIXED = -5;  // at upper bound, temporarily fixed
inline constexpr int32_t VSTAT_TEMPFIXED = -6;   // free, empty column, negligible cost: parked at 0

// Stop requests in spxstatus.
inline constexpr int32_t SPX_RUNNING = 1;
inline constexpr int32_t SPX_STOPREFACTOR = -1000;
inline constexpr int32_t SPX_STARTDISCARDED = -1002;
inline constexpr int32_t SPX_CYCLING = -1004;
inline constexpr int32_t SPX_TOEXTENDED = -1005;

// Progress flags of wflags (flagword).
inline constexpr int32_t SPX_WSTARTED = 0x01;   // a method's start is finished
inline constexpr int32_t SPX_WBASICSOL = 0x02;  // a basic solution has been computed
inline constexpr int32_t SPX_WDJFRESH = 0x04;   // reduced costs refreshed / full optimality test

// Ranks of the fallback basis (savedkind).
inline constexpr int32_t SPX_SAVEDNONE = 0;
inline constexpr int32_t SPX_SAVEDINFEAS = 1;
inline constexpr int32_t SPX_SAVEDFEAS = 2;
inline constexpr int32_t SPX_SAVEDCALLER = 3;

// Statistics records of the work area (numstats): the first three have their own fields.
inline constexpr int SPX_NUMSTATS = 11;

// A running statistic of the LP log: minimum, maximum, sum and last value of count values.
struct lpstatrec {
  double min;
  double max;
  double sum;
  double last;
  int32_t count;
};
void lpstatadd(lpstatrec *rec, double v);
using spxnumstat = lpstatrec;

// The engine's vector record: count >= 0 entries packed in idx/val, or a negative count for a
// dense vector by position.
template <typename T>
using spxsvec = luvec<T>;

// The arrays of one arithmetic width: basic values, the four sparse solve vectors (m + 1
// entries each: entering column input and result, second input and result), the pivot element
// and the second result's norm, reduced costs and the n + m scratch vectors.
template <typename T>
struct spxwidth {
  T *xb;             // per basis position (m + 1)
  luvec<T> colin;    // svec1: entering column, input
  luvec<T> colout;   // svec2: entering column, result (read by the factor update)
  luvec<T> col2in;   // svec3: second right-hand side, input
  luvec<T> col2out;  // svec4: second right-hand side, result
  T *workvec;        // m, all zero between uses
  T pivotelem;       // written by the two-vector FTRAN
  T col2normsq;      // squared norm of the second result
  T *dj;             // reduced costs (n + m)
  T *sentinelbuf;    // n + m, 1e-200 between uses (sparse accumulator)
  T *zerobuf;        // n + m, zeroed at allocation
  T *sbval;          // n + m scratch values
  luvec<T> pivrow;   // pivot-row vector (n + m + 1 entries)
};

// Dual pricing record of a work area (dualrec), one for both widths since its arrays are double:
// the pricing of either width and the factor layer share it. The factor layer reads and
// permutes weights/weights2 and keeps density (the per-row estimate rowest) up to date; the
// anonymous unions give the pricing's names to the fields the factor layer knows by others.
struct spxdualrec {
  double *weights;   // per basis position: pricing weight, 1.0 under unit weights
  double *weights2;  // second buffer, swapped with weights on renumbering (allocate with weights)
  union {
    double *density;  // BTRAN density estimates per pivot, NULL when not kept
    double *rowest;   // the same: per-row divisor of the scores (scaling kinds 1 and 2)
  };
  double *density2;  // companion array of the estimates
  union {
    int32_t densitymode;  // 2 = saturated
    int32_t scaletype;    // 0 plain, 1 rowest and varfactor, 2 rowest only, -1 to be computed
  };
  double densityinc;  // increment of the bump after an update
  union {
    double densityeffort;
    double normnnzsum;  // nonzeros of the steepest-edge update solves
  };
  int32_t *infeaslist;  // primal-infeasible basic positions, NULL when not kept
  int32_t ninfeas;
  int32_t *ratiocand;  // 2n + m, zeroed at allocation: ratio-test candidates and bound flips

  double *costshift;  // n + m: accumulated cost shift per variable
  int32_t *cand;      // m: candidate list of rows
  double *score;      // m: score per row (full pricing), per list place (partial pricing)
  double *ratios;     // n + m: ratios of the ratio-test candidates
  uint64_t *ratiokeys;  // n + m + 1: sort keys that put ratio candidates and rows in column order
  double *varfactor;  // n + m: per-variable score factor (scaling kind 1)
  // Scratch of the partial-list merge (m each), allocated by the pricing on first use.
  double *densescore;
  int32_t *keptrow;
  double *keptscore;
  int32_t ncand;       // full: rows in cand; partial: new infeasibilities left before a merge
  double threshold;    // score threshold of the full-pricing list
  int32_t mergesleft;  // partial: merges left before a new pricing pass; 40 after a recompute
  int32_t ninf;        // primal-infeasible rows of the last recompute
  int32_t fullmode;    // 0 partial, 1 full, -1 switch to full at the next recompute
  double avgcolnnz;    // running average of twice the entering column's nonzeros
  double rownnzsum;    // nonzeros of the pivot rows
  double lastrownnz;   // nonzeros of the last BTRAN row
  int32_t parready;    // 1: the parallel pivot-row pass already made the first ratio pass
  int32_t forcedflag;  // forced pivot of this iteration
  // The parallel first ratio pass: candidate count, best candidate, Harris bound, slope drop of
  // the best candidate, largest pivot magnitude and smallest rejected pivot-row value.
  int32_t parncand;
  int32_t parbest;
  double parbound;
  double parminstep;
  double paralphamax;
  double parrejalpha;
};

// Values of the primal pricing record that take the arithmetic width of the work area; only the
// form of the current width is allocated (spxprimalvalsof).
template <typename T>
struct spxprimalvals {
  T *duals;     // m + 1: dual values y by row; exchanged with svec4's values on a recomputation
  T *rowcorr;   // m + 1: right-hand-side shifts absorbed by the primal loop
  T *ratioval;  // 2m: ratio-test workspace
};

// Primal pricing record (primalrec), one for both widths: the values that need the width live
// in vd / vx, the weights, bound ranges and norms are double in both (the factor layer permutes
// them as double arrays). The anonymous unions give the pricing's names to the fields the factor
// layer knows by others: it clears pivcount (candcount) at a refactorization, sets listcount
// (candlistlen), and renumbers brange (posbound, into posbound2 when that buffer exists) and,
// while the work area's norm-refresh counter normcount[0] is positive, dualweights (posnorms,
// into posnorms2).
struct spxprimalrec {
  double bigm;  // phase-1 penalty weight (ZELV_PAR_BIGM)
  union {
    int32_t pivcount;      // pivots since the last factorization
    int32_t candcount[2];  // the factor layer's name: both cleared at refactorization
  };
  int32_t pivflag;     // 1 until the loop first runs in phase 2, then 2
  int32_t dualstate;   // 0 invalid, 1 current, 2 one pivot behind (update vector in svec2)
  int32_t liststate;   // 0 invalid, 1 fresh, 2 repaired after the last pivot
  int32_t costson;     // phase 1: 1 true costs priced with the penalties, 0 penalties alone
  int32_t normcols;    // partial pricing scales d_j by colcnt_j + 0.01 for j < normcols
  int32_t ratioparam;  // handed to the ratio test
  union {
    double *weights;   // n + m: nonbasic pricing weight; basic: reference-framework mark
    double *varflags;  // the factor layer's name (1.0 nonbasic, 0.0 basic after a reset)
  };
  spxprimalvals<double> vd;
  spxprimalvals<long double> vx;
  int32_t *plist;  // n + m: candidate list, pricing order list or bucket links
  union {
    double *brange;    // m + 1: bound range u - l of the basic variable by basis position
    double *posbound;  // the factor layer's name
  };
  double *posbound2;  // m + 1 or NULL: second buffer of brange for the factor's renumbering
  union {
    int32_t listcount;    // weighted: entries in plist; partial: stopping count / period
    int32_t candlistlen;  // the factor layer's name (set at refactorization)
  };
  int32_t scanstart;  // partial mode 1: start position of the next scan
  int32_t scanlen;    // partial mode 1: list entries to scan
  double *bandthr;    // 60 score band thresholds
  int32_t chosen;     // last candidate of spxfindcbarmax, -1 none
  int32_t bandlevel;  // band of the candidate list, 0 .. 58
  double dq;          // reduced cost of the entering variable
  int32_t densityhint;
  int32_t rebuilds;  // partial mode 1: consecutive partial rebuilds
  int32_t partmode;  // 1 moving window, 2 bucket lists
  int32_t bstop;     // 0: ends the downward search for a non-empty bucket
  int32_t bhead[101];  // partial mode 2: first variable per bucket, -1 empty; bhead[0] -2 stale
  int32_t btail[101];  // partial mode 2: last variable per bucket, -1 empty
  double sizehint;     // 0.05 m (m^2/n)^0.35, 1 when n = 0
  union {
    double *dualweights;  // m or NULL: dual steepest-edge weights by basis position
    double *posnorms;     // the factor layer's name
  };
  double *posnorms2;    // m: second buffer of dualweights
  double p1scale;       // phase-1 pricing tolerance is bigm * p1scale
  int32_t examined;     // partial mode 2: bucket entries examined since the last rebuild
  int32_t *ratioidx;    // 2m: ratio-test workspace
  int32_t troublectr;   // cleared by the factor layer on numerical trouble
  int32_t refweights;   // the factor layer keeps the entering column and xb in pivot order
};

// The width-dependent values of a primal pricing record.
template <typename T>
spxprimalvals<T> &spxprimalvalsof(spxprimalrec *p);
template <>
inline spxprimalvals<double> &spxprimalvalsof<double>(spxprimalrec *p) {
  return p->vd;
}
template <>
inline spxprimalvals<long double> &spxprimalvalsof<long double>(spxprimalrec *p) {
  return p->vx;
}

// QP simplex record (the part that the factor layer reads).
struct spxqprec {
  int32_t countdown;  // moves towards -1 at refactorization, else restarts
  int32_t countdownstart;
  int32_t pendingcount;
  int32_t nhist;  // history of basis changes
  int32_t histcap;  // entries allocated in the three history arrays
  int32_t *histvar;
  int32_t *histpartner;  // -1 none
  int32_t *histcode;
  int32_t nextrarows;
  int32_t ncols;  // Q: the QP's own columns
  double restart[2];
  int32_t pendingvar;
  int32_t pendingidx;
  int32_t *mark;  // per variable

  // The QP simplex's own state (set at every start of the QP simplex).
  int32_t m, n;         // rows and columns of the QP itself
  int32_t pair;         // basic variable that opened the current complementary sequence, -1 none
  int32_t pairatloop;   // pair when the current pivot loop started
  int32_t direction;    // of the last pivot: -1 none, 0 or 1
  int32_t checkevery;   // factor updates between accuracy checks of the entering column
  int32_t driven;       // pending-list variable being moved to its bound, -1 none
  double boundshifts;   // shifts made in this phase: removed before optimality is declared
  double costshifts;
  double shiftcorr;     // objective correction of the cost shifts
  int32_t phase;        // 1 or 2
  int32_t pricemode;    // max(0, SimplexPricing)
  double *weights;      // per basis position
  int32_t *cand;        // candidate positions
  double *candratio;    // violation / weight per position
  int32_t ncand;
  double candthreshold;
  int32_t nviolations;
  int32_t infclaim;  // 1 when the iteration itself ended infeasible (no blocking variable)
  // Pending list: nonbasic variables away from their bound, to be driven there.
  int32_t *pendind;
  double *pendval;
  int32_t npend;
  uint8_t *state;  // per basis position: the classification of its basic variable
};

// m and n are the row and column counts; leaverow (basis position, -1 none) and entervar are the
// pending pivot that the factor update applies; colbeg/colcnt/colind/colval is the column-wise
// matrix and rowbeg/rowcnt/rowind/rowval the row-wise copy of the whole matrix.
struct spxwork {
  ZLVenv *env;  // the environment the work area was allocated from
  ZLVmodel *model;

  // Problem copy.
  int32_t m;
  int32_t n;
  int64_t nnz;
  int64_t *colbeg;
  int32_t *colcnt;
  int32_t *colind;
  double *colval;
  double *lb;  // n + m
  double *ub;
  double *cost;
  // Piecewise-linear objective (NULL without one): per column start, count, current piece.
  int32_t *pwlstart;
  int32_t *pwlcount;
  int32_t *pwlcur;
  double *pwlslope;

  // Basis.
  int32_t *vstat;       // n + m: basis position, or a VSTAT_ code
  int32_t *vstatsave;  // n + m
  int32_t *basishead2;  // second header buffer, swapped with the factor's on renumbering
  char *rowflag;        // per basis position
  char *varflag;     // per variable

  // Tolerances and settings copied when the area is built.
  double zerotol;         // ZELV_PAR_ZERO
  double markowitztol;    // MarkowitzTol
  double infbound;        // ZELV_PAR_INFBOUND
  double fixtol;          // ZELV_PAR_FIXTOL
  int32_t warmbasis;  // ZELV_PAR_WARMBASIS
  int32_t allocs;    // ZELV_PAR_SIMPLEXALLOCS
  int32_t tempfixlimit;   // ZELV_PAR_STMPFIXES
  int32_t reducedstorage;
  int32_t luinterval;
  int32_t border;
  int32_t quad;  // 0 double, else extended
  int32_t dualmode;   // 1 dual simplex, 0 primal
  int32_t pricerule;
  int32_t pricing;  // SimplexPricing
  int32_t pricingmode;     // 0, 2: one FTRAN; 1, 3: two-vector FTRAN

  // Refactorization control and state.
  int32_t request;
  int32_t holdflag;
  int32_t factorfresh;
  // 1 from a snapshot save or restore until the next solve: statuses, factor (with its
  // updates), basic values and reduced costs describe one basis, so the dual starts from them
  // as they are.
  int32_t snaphot;
  int32_t wflags;
  int32_t status;
  double iters;
  int32_t refactors;
  int32_t factorcount;
  int32_t lu2x2mode;  // -1 never, LU_2X2ALWAYS always, else the learning count
  int32_t lu2x2runs;
  // Work counter at the start of the last factorization, moved by what the pivot rows charged
  // beyond (or below) a copy of one block on one thread: the refactorization rule reads the work
  // since then, which so stays the same at every thread count.
  double facstart;
  double facwork;

  // Pending pivot.
  int32_t leaverow;  // -1 none
  int32_t leavingstatus;
  int32_t pendingexch;
  int32_t entervar;  // q >= n: slack of row q - n
  // The variable whose artificial bound proved unboundedness in the dual's optimality test (-1
  // none); the proof leaves entervar empty, so this is what names the unbounded variable then.
  int32_t unbdvar;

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
  int32_t numtrouble;
  // Iteration count + 1 at which the primal asked for a refactorization of a fresh, tightest
  // factor only because end factorizations are on (0: none since the loop began).
  double endfacmark;
  int32_t freedropcount;
  int32_t ntmpfix;
  int32_t *tmpfixlist;  // tempfixlimit entries
  int32_t *shiftvars;
  double *shiftvals;
  int32_t nshift;
  int32_t candcount;
  // Norm-refresh counters: [0] positive while the primal keeps the dual steepest-edge weights it
  // took over in step with the basis positions (a basis repair clears both).
  int32_t normcount[2];

  // Cycling watch.
  double cyclestart;
  int32_t cyclevar;
  int32_t cycleperiod;
  int32_t cyclehits;

  // Restart snapshots.
  double restartiter;
  int32_t restartcounters[2];
  double restartobjbound;

  double *colscale;  // the model's column scale factors, NULL when unscaled
  spxdualrec *dualrec;
  spxprimalrec *primalrec;
  spxqprec *qprec;
  int32_t qpdualstart;  // 1: the QP simplex starts in its dual-feasible mode (re-solve of an optimum)
  spxrowcopy *rowcopy;

  lpstatrec lpstatkappa;
  lpstatrec lpstatdropped;
  lpstatrec lpstatprecision;

  // Simplex log and callback values.
  double objval;
  double objscale;
  double priminf;
  int32_t perturbstate;
  int32_t perturbflags[2];

  // Kept in step with the model data by the model update and the direct bound writes.
  int32_t solvestate;  // state of the last solve; 3 and 5 leave a factor that is not reused
  int32_t boundsflip;  // set to -1 when bound changes made columns free or bounded
  double objcon;       // objective constant of the problem copy
  double boundrange;   // bound-range limit of fixed nonbasic columns in the row copy
  char *signmark;      // per column, owned: the column changed sign since the row copy was built

  lufactor<double> *factor;          // lu: NULL when none
  lufactor<long double> *factorext;  // luq: NULL when none

  // Ownership and the factor's start flag.
  int32_t ownsarrays;  // 1: the arrays and views below were set up by spxbuildwork
  int32_t slackstart;  // 1: the next factorization installs the slack basis

  // Model data views besides the matrix and bounds.
  int32_t objsense;  // ModelSense of the model data
  char *rowsense;    // '<', '>', '='
  double *rhs;
  char *vtype;  // only with ZELV_PAR_INTBASIS > 0
  double *rowscale;
  int32_t datakind2;    // the model data's kind word is 2
  int32_t firstcutrow;  // 2000000000 when no row counts as a cut
  char *adaptflags;     // per row adaptfirst .. adaptend - 1
  int32_t adaptfirst;
  int32_t adaptend;

  // Row-wise copy of the whole matrix (double in both widths).
  int64_t *rowbeg;     // m + 1
  int32_t *rowcnt;     // m
  int32_t *rowind;     // column index per entry (nnz)
  double *rowval;      // nnz
  // Nonzero: the row-wise copy is the transpose the build with this serial number made, not
  // changed since (scaling and sign changes of the copy clear it).
  uint64_t rowserial;

  // Logging.
  double dispinterval;
  double lastlogtime;
  double lastlogiter;
  double sdisplast;
  double sdispinterval;
  double sdispiters;
  int32_t logflag;
  int32_t rootlog;
  int32_t loghead;
  int32_t xolastkind;
  uint32_t skipfactormark;
  int32_t loglines;
  int32_t stalllines;

  // Limits, tolerances and settings copied at every build.
  double iterlimit;
  double iterbase;  // iterations before the current pass sequence
  double feastol;
  double opttol;
  double pivottol;
  double bigtol;
  double cutoff;
  double cutoffmax;
  double perturbvalue;
  double perturb;
  double costscale;
  int32_t algo;  // -1 automatic, 0 primal, 1 dual, 2 crossover
  int32_t switchcount;
  int32_t ovfrestarts;
  int32_t shiftcountdown;
  int32_t perturbiter;
  int32_t pwratio;
  int32_t endfac;
  int32_t nondegenflip;
  int32_t exactnorm;
  int32_t normtaken;
  int32_t siftmode;  // 0 none, 1 sifting, 2 sifting by the second rule, -1 never
  int32_t chkbounds;

  // Objective and progress.
  int32_t objnnz;
  int32_t objnzcol;  // the only nonzero-cost column; -2 all equal and nonzero; -1 otherwise
  double objminabs;
  double shiftobj;
  double objbound;
  double bestobj;
  double objprogress;
  double objjump;
  int32_t objvalid;
  double tiny;
  double dualinf;  // dual infeasibility sum (also shown to callbacks)
  double dinfmax;
  double maxcb;
  double basicdjmax;

  // Status and requests.
  int32_t badvar;
  int32_t residfails;
  int32_t dresfails;
  int32_t recoveries;
  int32_t shiftstart;
  int32_t recompute;
  // Pricing weights: 1 a basis to check, 2 a warm basis with free columns, 3 weights carried in
  // (the first factorization renumbers them with the basis, the first pricing computes only the
  // entries at 1e100 or more).
  int32_t normstate;
  int32_t pivotflag;
  int32_t startstate;
  int32_t guarded;
  int32_t artbound;
  int32_t dinfcount;
  int32_t phase1;
  int32_t nfree;
  int32_t fixcount;
  int32_t pricecursor;
  int32_t sqrtish;  // m^0.45 truncated

  // Fallback basis.
  int32_t savedalgo;  // 1 dual, 0 primal
  int32_t savedkind;  // SPX_SAVED*

  // Current pivot.
  double colpivot;
  double rowpivot;
  double leaveweight;
  double enterval;
  int32_t enterstat;
  int32_t rowlen;
  int32_t enterdir;
  int32_t negdjpivots;
  int32_t degenpivots;
  int32_t shifttestdegen;
  int32_t shiftstate;
  double shifttestiter;
  double cutoffiter;

  // Devex and rejection.
  double dvxwork;
  double dvxratios;
  int32_t dvxcount;
  int32_t dvxshrinks;
  int32_t nreject;
  int32_t *rejectlist;  // m
  int32_t bestreject;
  int32_t bestrejectvar;
  double bestrejectpiv;
  int32_t flipretries;

  // Start data.
  double *startx;
  int32_t *sbcand;  // superbasic variables of the start
  double *sbcandval;
  int32_t nsuperbasic;
  int32_t *sblist;  // n + m scratch marks, zero between uses
  int32_t forcedleft;
  int32_t *dualstartmap;  // m

  // Integer basis tracking and reduced-cost fixing.
  int32_t intbasis;
  int32_t intfrac;
  int32_t intfracbest;
  double intfraciter;
  int32_t *intbasisarr;
  void *intpoints;     // integral basic solutions seen, newest first (lp/cleanup/spxintwatch.h)
  int32_t nintpoints;
  int32_t rcfixcount;
  int32_t rcfixstate;
  double *rcfixa;
  double *rcfixb;

  lpstatrec numstats[SPX_NUMSTATS];  // records 3 .. 10; 0 .. 2 live in lpstatkappa .. precision

  // Width-free sub-records.
  pwlseg *pwl;
  spxblocklist *blocklist;
  spxtaskset *taskset;
  void *extrablocks;  // singly linked list of blocks (next pointer first), freed with the area

  // -- driver and main loop --
  // FeasibilityTol, OptimalityTol and Cutoff of the solve that left the status: a later solve
  // returns the kept answer at once only when they are unchanged.
  double answerfeastol;
  double answeropttol;
  double answercutoff;

  // -- set-up and crashes --

  // -- refactorization policy --

  // -- reduced-cost refresh --

  // -- row copy and basis columns --
  // Segment table of the pivot row (pivrow of the current width): nseg 0 for a plain vector,
  // else the segments of the parallel pivot row, block segments first and the slack one last.
  int32_t pivnseg;
  int32_t pivsegstart[33];
  int32_t pivseglength[33];

  // -- parallel pricing --

  // -- dual pricing --
  int32_t leavevar;  // variable that left the basis at the last pivot

  // -- ratio test and numerics --

  // -- primal main and start --

  // -- primal loop --

  // -- primal basic solution and ratio --

  // -- primal pricing and duals --

  // -- sifting --

  // -- network simplex --

  // -- certificates --
  // The dual simplex row that proved infeasibility: its basic variable plus 1 (0 none) and the
  // iteration total (iterbase + iters) when it was found; positions move with refactorizations,
  // the variable does not.
  int32_t proofvar1;
  double proofiter;
};

// Statistics record k (0 .. 10) of a work area.
inline lpstatrec *spxnumstatrec(spxwork *work, int k) {
  if (k == 0) return &work->lpstatkappa;
  if (k == 1) return &work->lpstatdropped;
  if (k == 2) return &work->lpstatprecision;
  return &work->numstats[k];
}

// The nested-solve depth of the work area's environment (0 without one).
inline int spxsubmiplevel(const spxwork *work) {
  return work->env != nullptr ? work->env->submiplevel : 0;
}

// Replaces the superbasic candidate arrays by arrays of count entries from env; on failure both
// are freed, nsuperbasic is 0 and the result ZLV_ERROR_OUT_OF_MEMORY.
int spxsbcandalloc(ZLVenv *env, spxwork *work, int32_t count);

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

// Builds the model's work area (algo: -1 automatic, 0 primal, 1 dual, 2 crossover) or refreshes
// the existing one, and charges the build's work: 0 or an error code.
int spxbuildwork(ZLVmodel *model, int algo, workctr *wc);
// Frees the work area with everything it owns and clears the pointer; NULL is a no-op.
void mdlfreelpwork(spxwork **workP);

// The row-wise matrix of a work area, carried to the next work area built on the same thread
// while the keep is in use (spxrowkeepscope): a caller that replaces its work area over and over
// on an unchanged matrix (the node LP, which installs stored bases into fresh work areas) saves
// the allocation of the row arrays, and their transpose when the column data is bit for bit the
// one they were made from. The build charges the transpose's work either way, so work counts,
// and every limit and choice made on them, stay those of a build from scratch.
struct spxrowkeep {
  ZLVenv *env;         // the environment whose work areas the keep serves (its arrays' own)
  uint64_t serial;     // the build whose column data the snapshot holds (0: none)
  int32_t held;        // 1: the row arrays hold the transpose of the snapshot
  int32_t m, n;        // shape of the snapshot
  int64_t nnz;
  int32_t *len;        // snapshot: column lengths (n) and the packed entries (nnz)
  int32_t *ind;
  double *val;
  int32_t lencap;
  int64_t entcap;
  int64_t *rowbeg;     // the row arrays, for up to rowcap rows and rownnzcap entries
  int32_t *rowcnt;
  int32_t *rowind;
  double *rowval;
  int32_t rowcap;
  int64_t rownnzcap;
};
// Frees what the keep holds and clears it.
void spxrowkeepfree(spxrowkeep *keep);
// Frees the model's work area like mdlfreelpwork, handing its row arrays to the keep (with the
// mark that they still match the snapshot when its build took one and nothing changed them).
void spxrowkeepretire(spxrowkeep *keep, ZLVmodel *model);
// The keep that builds on this thread use while the scope lives (NULL: none).
class spxrowkeepscope {
 public:
  explicit spxrowkeepscope(spxrowkeep *keep);
  ~spxrowkeepscope();
  spxrowkeepscope(const spxrowkeepscope &) = delete;
  spxrowkeepscope &operator=(const spxrowkeepscope &) = delete;

 private:
  spxrowkeep *saved_;
};
// The row-wise matrix of a new work area w: taken from the keep in use when it matches, else
// allocated and transposed from the column views. 0 or 10001.
int spxrowkeepbuild(spxwork *w, workctr *wc);

// Column j of the model data the work area views changed its sign (its stored entries, cost and
// bounds were negated: a column stored as -x because only its upper bound is finite, or back).
// The work area's own row-wise matrix follows, and a nonbasic status at one bound moves to the
// other, so that the statuses still name the same point of the caller's column.
void spxcolsignchanged(spxwork *work, int32_t j);
// Frees the pricing records (dual, primal), QP records and LU factors of both widths.
void mdlfreelpwkprice(spxwork *work);
void mdlfreelpwknorms(spxwork *work);
void mdlfreelpwkqp(spxwork *work);
void mdlfreelpwklu(spxwork *work);
// Frees the width vectors of the other width and allocates those of the named one: 0 or 10001.
int spxvecsdbl(spxwork *work);
int spxvecsext(spxwork *work);
// Allocates the zeroed sub-record of the work area's width: 0 or 10001.
int spxallocdualrec(spxwork *work);
int spxallocprimalrec(spxwork *work);
int spxallocqprec(spxwork *work);
// Number of distinct nonzero values among values[0 .. count-1]; counting stops at 8.
int32_t spxdistinctvals(int32_t count, const double *values);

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
// Row-wise copy of the nonbasic columns: whether it is in use, and the entry of a column that
// leaves the basis (sign -1 stores it negated), the negation of a column in it and its removal.
bool spxrowcopyactive(const spxrowcopy *rowcopy);
void spxrowcopyaddcol(spxrowcopy *rowcopy, spxwork *work, int32_t var, int sign);
void spxrowcopynegcol(spxrowcopy *rowcopy, spxwork *work, int32_t var);
void spxrowcopydelcol(spxrowcopy *rowcopy, spxwork *work, int32_t var);

}  // namespace zelvon
