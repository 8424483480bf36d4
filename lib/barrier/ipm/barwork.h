// The barrier work area: the problem copies the interior-point method works on (bounds,
// objective, right-hand sides and the constraint matrix in factor row order), counts, norms and
// convergence targets, the iterate and the best iterate, two direction sets, residuals and
// Newton right-hand sides, histories, corrector and restart controls, phase stopwatches, and the
// dense-column, cone and diagonal-quadratic data. The symmetric factorization service and the
// convexity checks use an almost empty one (barworknew).
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct barfactor;

// Phase stopwatches of a work area, in this order.
enum bartimer : int32_t {
  BT_FACTOR,
  BT_PREDICTOR,
  BT_CORRECTOR1,
  BT_CORRECTORS,
  BT_STEP,
  BT_RESIDUAL,
  BT_SETUP,
  BT_ORDERING,
  BT_SYMBOLIC,
  BT_CROSSOVER,
  BT_GPUSYMBOLIC,
  BT_COUNT
};

// Bound codes of a column or row slack (varflags).
inline constexpr uint8_t VF_LOWER = 1;
inline constexpr uint8_t VF_UPPER = 2;

// One direction set: primal (m+n), row duals (m + ndense + ncones), lower-bound dual slacks
// (m+n), upper-bound slacks (n), upper-bound dual slacks (n), cone-slack part and its dual (k),
// scratch of 2(m+n); plus the tau and kappa directions and the two refinement norms.
struct bardirset {
  double *dx;
  double *dy;
  double *dzl;
  double *dxu;
  double *dzu;
  double *dconex;
  double *dconez;
  double *scratch;
  double dtaup;
  double dtaud;
  double dkappap;
  double dkappad;
  double normy;  // row-space residual norm of the direction
  double normx;  // x-space residual norm of the direction
};

struct barwork {
  int32_t *symidx;  // compact position -> input index (factorization service)
  int32_t *sympos;  // input index -> compact position
  int32_t *symmap;  // factor position -> input index
  int32_t nrows;
  int32_t nsys;
  int32_t ncols;
  int32_t ncones;
  int32_t nconevars;
  int32_t homogeneous;
  double safety;
  double safebase;
  int32_t iter;
  int32_t histcap;
  double *histpobj, *histpres, *histpresu, *histdobj, *histdres, *histdresu, *histmu, *histmuu;
  int32_t bestiter;
  double bestpres, bestdres, bestmu;
  int32_t bestiteru;
  double bestpresu, bestdresu, bestmuu;
  double *bestx, *besty, *bestzl, *bestzu;
  int32_t densesep;
  int32_t lastgood;
  int32_t restartiter;
  int32_t pfeasseen;  // some iterate was primal feasible (x / tau within the targets)
  int64_t patnnz;
  int64_t aatnnz;  // entries of the last normal-equations pattern, both triangles
  int32_t patdim;
  int64_t *patstart;
  int32_t *patadj;
  double cutoffval;
  double pobj, pobju, dobj, dobju;
  double sense;
  double dispsign;
  double bnorm2, bnorminf, cnorm2, cnorminf;
  double pres0, pres0u, pres, presu, dres, dresu, pres1, pres1u, pres2, pres2u;
  double presmax, dresmax;
  double bestdobj;
  double muu, mu;
  int32_t nub, nlb, nfree;
  int64_t npairs;
  int32_t ndense;
  int32_t ndensegroups;
  double xnormsq, ynormsq, gapnormsq;
  double xmax, zmax;
  double pscale, dscale;
  double regval;
  double regref;
  double convtol;
  double ptarget, dtarget, prtarget, drtarget;
  double regbound;
  int32_t careful;
  int32_t itersolve;
  int64_t itercount;
  int32_t xcorr;
  int32_t maxcorr;
  int32_t autocorr;  // corrector count suggested by the factor's work estimates
  int32_t corrlimit;
  int32_t xoverfollows;
  int32_t itstatus;
  stopwatch timers[BT_COUNT];
  stopwatch factimer;
  double matvecwork;
  double workfcst;
  double alphap, alphaptry, alphad, alphadtry;
  int32_t qdiagstep;
  double stepprod1, stepprod2, stepprod3;
  double refinetol;
  int32_t extradamp;  // extra step damping (careful numerics)
  int32_t freepert;   // ZELV_PAR_BARFREEPERT: regularization of free columns

  // Problem copies in the internal form (lower bounds shifted to 0 after column preparation).
  double *lb, *ub, *obj, *rhs;
  char *rowsense;  // per row, '=' or '<' (the internal rows read as <= or =)
  double objconst;
  double objscale;
  double dataobjcon;  // the model data's objective constant
  int32_t clsfree, clslo, clsup, clsend;
  double *qdiag;
  uint8_t *varflags;
  double *unifcoef;
  double *wkvec;

  // The constraint matrix, rows in factor order: by columns (rows sorted) and by rows, with the
  // position of every row-wise nonzero in the column-wise storage.
  int64_t nnz;
  int64_t *acolbeg;  // n + 1
  int32_t *arowind;
  double *aval;
  int64_t *arowbeg;  // m + 1
  int32_t *acolind;
  double *arowval;
  int64_t *rowcolmap;
  int32_t *rowperm;  // current row order: position -> model row (null = identity)
  // Row scale factors of the model data by model row (not owned; null = unscaled): the row
  // residuals in the units of the caller's model are the work area's divided by them.
  const double *rowscale;
  const double *colscale;  // column scale factors likewise: a column's value is x times its factor
  double feastol;    // FeasibilityTol: largest row violation of an optimum in the caller's units
  double bestuviol;  // that violation of the saved best iterate (1e100 before one is saved)
  double bestuvrel;  // its violation relative to the size of the rows' terms (1e100 likewise)
  // 1 when the saved best iterate passed the near-optimality test of a Sub-optimal end (residuals
  // small against the iterate's size, objectives and complementarity close, a dual objective
  // that bounds, rows within the feasibility tolerance), else 0.
  int32_t bestnear;
  // The last rows of the model define the new columns of the separable form of a quadratic
  // objective (none otherwise); the caller's own rows come first.
  int32_t ndefrows;

  // Iterate.
  double *x, *y, *zl, *xu, *zu, *conex, *conez;
  double tau, kappa;
  bardirset dir[2];
  double *dx2, *dy2;  // second solve of the homogeneous form
  double normx2, normy2;
  double dpres, ddres;
  double *rp, *rd, *rub, *rlb;
  double gapest;
  double *rxz, *rtw, *rcl, *rhsd;
  double rtk;

  // Dense columns.
  int32_t *colmark;
  int32_t *denselist;
  int32_t *groupmark;
  double *bdiag, *btheta;

  // Second-order cones.
  int32_t *conemember;
  int32_t *conestart;
  long double *coneeta, *conew, *conediag, *conetheta, *conelam;
  long double *conesv, *conesp, *conesp2, *conesr, *coness;  // update scratch
  double *conexs, *conezs;
  double *conedx, *conedz, *conedx2, *conedz2;
  double *conerank, *conevec;
  int32_t *groupadjstart, *groupadj;
  int32_t *conetstart;  // per row: start of its (cone, position) list
  int32_t *conetcone, *conetpos;
  int32_t *largestmap;          // per row: the largest cone's index for its rows, else -1
  int32_t *redstart, *redrows;  // reduced patterns around the largest cone
  double *conerow;              // m doubles of scratch, zero outside the rows being gathered
  int32_t *conemark;            // per cone: the stamp of the last pattern call that saw it
  int32_t conestamp;
  int32_t gpuon;

  // Solve scratch: an x-space vector and a vector of the factor's dimension.
  double *svec;
  double *sfac;
};

// Builds the work area of a barrier solve from the model's data (scaled on the way).
int barbuildwork(ZLVmodel *model, barwork **out);
// An almost empty work area for n columns (environment of the model, or none).
int barworknew(ZLVmodel *model, int32_t n, barwork **out);
void barworkfree(ZLVenv *env, barwork *work);

// Sorts the matrix copy's columns by row and rebuilds its row-wise form with the position of
// every row-wise nonzero in the column-wise storage.
int barrowcolmap(ZLVmodel *model, barwork *work);

// The free rows of the model data, one flag per row: an inequality whose right-hand side, in the
// caller's units and in the less-or-equal orientation of the data, is at or beyond 1e20
// (infinite), or beyond 1e10 and out of reach of every point of the column bounds. The work
// area holds such a row without entries (0 <= 1) and its dual is 0.
std::vector<char> barfreerows(const mdldata *d);
// Renumbers the rows of the work area's matrix and every row-indexed array by perm (row i
// becomes perm[i]); the dense items follow the permutation of the positions after nsys.
int barpermuterows(ZLVmodel *model, barwork *work, const int32_t *perm);

}  // namespace zelvon
