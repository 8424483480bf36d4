// The NL barrier: a primal-dual interior-point method for smooth nonlinear programs over a
// model's linear, cone, quadratic, bilinear and nonlinear rows.
//
// The model is turned into the barrier problem (nlbarprob): variables ordered lower-only,
// two-sided, free (upper-only columns negated, fixed columns removed) and rows g(x) + s = b with
// the equality rows first and a slack s >= 0 on the inequality rows. The evaluation record
// (nlbareval) holds values, gradient, Jacobian and Hessian of the Lagrangian in barrier
// numbering. The work area (nlbarwork) holds the iterates laid out by nlbarlayout, the KKT
// record (nlbarkktrec) the augmented Newton system and its factor.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct barfactor;
struct nlevalstate;
struct nlrow;

// Result columns computed from their nonlinear rows, level by level: the columns and rows
// (indexes into the model data's nonlinear rows) of level l are [levelstart[l], levelstart[l+1]).
struct nlbarplan {
  int32_t count;
  int32_t nlevels;
  const int32_t *levelstart;
  const int32_t *vars;
  const int32_t *rows;
};

// Model-space summary of the problem (sizes, bounds, start point).
struct nlbarsrc {
  int32_t ncols;
  int32_t nrows;
  int64_t jaccount;
  int64_t hesscount;
  double *collb;
  double *colub;
  double *rowlb;
  double *rowub;
  double *start;
  int32_t ndefined;
  int32_t nlevels;
  int32_t *levelstart;
  int32_t *defcols;
  int32_t *defrows;
  double objsense;
};

// The barrier problem.
struct nlbarprob {
  int32_t ncols;  // model columns
  int32_t nx;     // barrier variables; -1 until set up
  int32_t nlo;    // lower bound only (negated upper-only ones included)
  int32_t ntwo;   // two-sided
  int32_t nfree;  // free, the defined variables last
  int32_t nfixed;
  int32_t nlower;  // nlo + ntwo
  int32_t nd;      // defined variables = defining rows (the first nd rows, the last nd variables)
  int32_t nlevels;
  int32_t *levelstart;  // nlevels + 1
  int32_t *defrow;      // barrier row of each defining row
  int32_t m;
  int32_t neq;  // equality rows, defining rows included
  int32_t nineq;
  int32_t npairs;     // nlo + 2 ntwo + nineq
  int32_t nrows;      // model rows
  int64_t jaccount;   // model-space Jacobian triplets
  int64_t hesscount;  // model-space Hessian triplets
  double *lb;
  double *ub;
  double *x0;
  double *fixval;
  int32_t *fixcol;
  double *b;
  int32_t *col2var;  // ~k for the k-th fixed column
  int32_t *var2col;
  int32_t *row2bar;
  int32_t *bar2row;
  double *colsign;
  double *rowsign;
  int64_t *jacmap;
  int64_t *hessmap;
  double objscale;
  double *rowscale;  // null when rows are not scaled
  double objsense;
  nlevalstate *nleval;  // evaluator of the expression rows (not owned), null without them
  int32_t *colpos;      // ncols, -1 outside use: position of a column in the row being built
  int32_t *defnlrow;    // nd: the nonlinear row (model data index) of each defined variable
  double *nlweights;    // one multiplier per expression row
};

// The evaluation record.
struct nlbareval {
  int32_t ncols;
  int32_t nrows;
  double *point;  // model-space point
  double *vec;    // model-space gradient or row values
  double *mult;   // model-row multipliers
  double obj;
  double *grad;  // ncols; barrier gradient in the first nx
  double *rowval;
  double trialobj;
  double *trialrowval;
  double *tripwork;
  int64_t jnz;
  int32_t *jrow;
  int32_t *jcol;
  double *jval;
  int64_t hnz;
  int32_t *hrow;
  int32_t *hcol;
  double *hval;
};

// Offsets of the primal, dual and residual vectors.
struct nlbarlayout {
  int64_t plen, px, pxlo, pxtwo, pxfree, ps, pp, pn;
  int64_t dlen, dy, dzl, dzu;
  int64_t rlen, rd, rc, rs, rzl, rzu, rp, rn;
};

// The blocks of a primal vector (x, s, p, n), a dual vector (y, zL, zU) and a residual vector
// (dual, constraint, slack, lower, upper, p and n parts) under a layout; T is double or const
// double.
template <typename T>
struct nlbarprimalview {
  T *x, *s, *p, *n;
};
template <typename T>
struct nlbardualview {
  T *y, *zl, *zu;
};
template <typename T>
struct nlbarresidview {
  T *d, *c, *s, *zl, *zu, *p, *n;
};
template <typename T>
nlbarprimalview<T> nlbarprimalof(const nlbarlayout *lay, T *v) {
  return {v + lay->px, v + lay->ps, v + lay->pp, v + lay->pn};
}
template <typename T>
nlbardualview<T> nlbardualof(const nlbarlayout *lay, T *v) {
  return {v + lay->dy, v + lay->dzl, v + lay->dzu};
}
template <typename T>
nlbarresidview<T> nlbarresidof(const nlbarlayout *lay, T *v) {
  return {v + lay->rd, v + lay->rc, v + lay->rs, v + lay->rzl, v + lay->rzu, v + lay->rp,
          v + lay->rn};
}

inline constexpr int32_t NLBAR_NOMARK = 2000000000;

enum nlbarwatch : int32_t {
  NLBW_TOTAL,
  NLBW_DERIV,
  NLBW_ANALYSE,
  NLBW_FACTOR,
  NLBW_DIRECTION,
  NLBW_SPARE,
  NLBW_LINESEARCH,
  NLBW_FILL,
  NLBW_COUNT
};

// The work area of one solve.
struct nlbarwork {
  int32_t phase;
  int32_t relaxrequest;
  double rho;
  int32_t iteration;
  double mu;
  double damping;
  double xnorm;
  double pnnorm;
  double ynorm;
  double znorm;
  double avgcompl;
  double maxcompl;
  double mincompl;
  double presmax;
  double pres2;
  double dresmax;
  double dres2;
  double complerr;
  double meritslope;
  double rowinf;
  double violation;
  double prevpres;
  double steps[4];
  double minstep;
  double maxstep;
  stopwatch watch[NLBW_COUNT];
  double *cvec1;
  double *cvec2;
  double *jty;
  double *primal;
  double *trial;
  double *dual;
  double *resid;
  double *dprimal;
  double *ddual;
  double *corrp1;
  double *corrp2;
  double *corrd1;
  double *corrd2;
  double bestobj;
  double *bestprimal;
  double *bestdual;
  double bestviol;
  double bestpres2;
  double bestdres2;
  double logobj;
  double *xref;
  double *proxw;
  double zeta;
  double proxval;
  double trialproxval;
  double *proxgrad;
  double savedmu;
  double savedinf;
  double infhist[10];
  double *residcopy;
  double *crhs;
  double *csol;
  double *cres;
  int32_t struggle;
  int32_t tolmark;
  int32_t mucount;
  double lastheurtime;
};

// The KKT system of the Newton step.
struct nlbarkktrec {
  int32_t nx;
  int32_t m;
  int32_t nd;
  int64_t capacity;
  int64_t *colstart;
  int32_t *rowidx;
  double *vals;
  double *hdiag;
  double *diag;  // nx + m; the fill's cursors (int64) while the pattern is built
  barfactor *factor;
  double deltaw;
  double deltac;
  int32_t alwaysdeltac;
  int32_t naccepted;
  int32_t nacceptedc;
  double firstdeltaw;
  double dualregfactor;
  double mindeltaw;
  double maxdeltaw;
  double decfactor;
  double incfactor;
  double lastdeltaw;
};

// A line-search filter of (violation, objective) pairs.
struct nlfilter {
  double gammaphi;
  double gammatheta;
  double thetamin;
  double thetamax;
  int32_t capacity;
  int32_t count;
  double *theta;
  double *phi;
  int32_t resets;
};

// ---- Problem and evaluation (nlbarprob.cpp, nlbareval.cpp) ----

int nlbarsrcnew(ZLVmodel *model, nlevalstate *state, const nlbarplan *plan, nlbarsrc **out);
void nlbarsrcfree(ZLVenv *env, nlbarsrc **holder);
int nlbarprobnew(ZLVenv *env, int32_t ncols, int32_t nrows, int32_t ndefined, int32_t nlevels,
                 int64_t jaccount, int64_t hesscount, nlbarprob **out);
void nlbarprobfree(ZLVenv *env, nlbarprob **holder);
int nlbarevalnew(ZLVenv *env, int32_t ncols, int32_t nrows, int64_t jaccount, int64_t hesscount,
                 nlbareval **out);
void nlbarevalfree(ZLVenv *env, nlbareval **holder);
int nlbarprobsetup(ZLVmodel *model, const nlbarsrc *src, nlbarprob *prob, nlbareval *eval,
                   workctr *work);
void nlbarevalcur(ZLVmodel *model, const nlbarprob *prob, double *primal, nlbareval *eval,
                  workctr *work);
void nlbarevaltrial(ZLVmodel *model, const nlbarprob *prob, double *primal, nlbareval *eval,
                    workctr *work);
void nlbaraccepttrial(const nlbarprob *prob, nlbareval *eval);
int64_t nlbarlagderiv(ZLVmodel *model, const nlbarprob *prob, const double *primal, double *y,
                      nlbareval *eval, workctr *work, double sigma);
void nlbarcoomv(int64_t outlen, int64_t count, const int32_t *in, const int32_t *outidx,
                const double *vals, const double *x, double *out, workctr *work);
void nlbarcoosymv(int64_t outlen, int64_t count, const int32_t *rows, const int32_t *cols,
                  const double *vals, const double *x, double *out, workctr *work);
double nlbarnorm(int64_t len, const double *x, double p);
void nlbarxout(const nlbarprob *prob, const double *x, double *out);
void nlbarxin(const nlbarprob *prob, const double *point, double *x);
void nlbarslackout(const nlbarprob *prob, const double *s, double *out);
int nlbardualout(ZLVmodel *model, const nlbarprob *prob, const nlbarlayout *layout, nlbareval *eval,
                 const double *primal, const double *dual, double *rowdual, double *redcost,
                 workctr *work);
// The largest amount by which a model-space point leaves its row and column bounds.
int nlbarviol(ZLVmodel *model, const double *point, double *rowviol, double *boundviol);
// The default start value of a column with bounds [lb, ub] from the model's random state.
double nlrandstart(uint64_t *state, double lb, double ub);

// ---- Main and work area (nlbarmain.cpp) ----

int nlbarmain(ZLVmodel *model, int *status, double *x, double *slack, double *rowdual,
              double *redcost, int *itercount, double *objval, double *pres, double *dres,
              workctr *work);
// The same with result columns computed from their rows (plan may be null).
int nlbarmainplan(ZLVmodel *model, const nlbarplan *plan, int *status, double *x, double *slack,
                  double *rowdual, double *redcost, int *itercount, double *objval, double *pres,
                  double *dres, workctr *work);
void nlbarlayoutinit(const nlbarprob *prob, nlbarlayout *layout);
void nlbarinitpoint(ZLVmodel *model, const nlbarprob *prob, nlbareval *eval,
                    const nlbarlayout *layout, nlbarwork *w, double *primal, double *dual,
                    workctr *work);
void nlbarevalderivs(ZLVmodel *model, const nlbarprob *prob, nlbarwork *w, const double *primal,
                     double *dual, nlbareval *eval, workctr *work);
void nlbarworkfree(ZLVenv *env, nlbarwork **holder);

// ---- Iteration loop (nlbariterate.cpp) ----

int nlbariterate(ZLVmodel *model, const nlbarprob *prob, nlbareval *eval, const nlbarlayout *layout,
                 nlbarwork *w, nlbarkktrec *kkt, workctr *work);
void nlbarresiduals(const nlbarprob *prob, const nlbareval *eval, const nlbarlayout *layout,
                    nlbarwork *w, const double *jty, const double *primal, const double *dual,
                    double *resid, workctr *work);
double nlbarmeasures(const nlbarprob *prob, const nlbarlayout *layout, const double *primal,
                     const double *dual, const double *resid, const double *rowval, nlbarwork *w,
                     workctr *work);
int64_t nlbarcheckiterate(const nlbarprob *prob, const nlbarlayout *layout, int32_t phase,
                          const double *primal, const double *dual, const double *resid, double rho,
                          workctr *work);
int nlbarstatus(int status, ZLVenv *env, nlbarwork *w, const nlbareval *eval, workctr *work);
double nlbarproxvalue(const nlbarprob *prob, const nlbarwork *w, const double *primal,
                      workctr *work);
void nlbarworkreset(nlbarwork *w, nlbarkktrec *kkt);

// ---- KKT system (nlbarkkt.cpp) ----

int nlbarkktrecnew(ZLVmodel *model, int32_t nx, int32_t m, int32_t nd, int64_t capacity,
                   nlbarkktrec **out);
void nlbarkktrecfree(ZLVenv *env, nlbarkktrec **holder);
void nlbarkktreset(nlbarkktrec *kkt);
void nlbarkktfill(nlbarkktrec *kkt, int64_t jnz, const int32_t *jrow, const int32_t *jcol,
                  const double *jval, int64_t hnz, double shift, const int32_t *hrow,
                  const int32_t *hcol, const double *hval, const double *weights, workctr *work);
int nlbarinertia(ZLVmodel *model, const nlbarprob *prob, nlbarkktrec *kkt,
                 const nlbarlayout *layout, int32_t phase, int correction, double mu, double rho,
                 const double *primal, const double *dual, int *failed, workctr *work);
int nlbarkktrecsolve(ZLVmodel *model, nlbarkktrec *kkt, const double *rhs, double *sol, double *res,
                     workctr *work);
int nlbarnewton(ZLVmodel *model, const nlbarprob *prob, const nlbarlayout *layout, nlbarwork *w,
                nlbarkktrec *kkt, const double *primal, const double *dual, const double *resid,
                double *dprimal, double *ddual, workctr *work);
void nlbarnewtonresid(const nlbarprob *prob, const nlbareval *eval, const nlbarlayout *layout,
                      const nlbarwork *w, const nlbarkktrec *kkt, const double *primal,
                      const double *dual, const double *resid, const double *dprimal,
                      const double *ddual, double *out, double *absolute, double *relative,
                      double *linviol, workctr *work);
int nlbarkkt(ZLVmodel *model, const nlbarprob *prob, const nlbareval *eval,
             const nlbarlayout *layout, nlbarwork *w, nlbarkktrec *kkt, const double *primal,
             const double *dual, const double *resid, double *dprimal, double *ddual,
             int *inaccurate, workctr *work);

// ---- Line search (nlbarlinesearch.cpp) ----

int nlbarlinesearch(ZLVmodel *model, const nlbarprob *prob, nlbareval *eval,
                    const nlbarlayout *layout, nlbarwork *w, int backtrack, const double *primal,
                    const double *dual, const double *dprimal, const double *ddual, double *trial,
                    double *alphap, double *alphad, workctr *work);
double nlbarmerit(const nlbarprob *prob, const nlbarlayout *layout, int32_t phase,
                  const double *primal, workctr *work, double objval, double proxval, double mu);

// ---- Filter (nlfilter.cpp) ----

int nlfilternew(ZLVenv *env, int32_t capacity, double gammaphi, double gammatheta, nlfilter **out);
void nlfilterfree(ZLVenv *env, nlfilter **holder);
void nlfilterreset(nlfilter *filter, double theta0);
int nlfilteraccept(const nlfilter *filter, double theta, double phi);
int nlfiltersuffdec(const nlfilter *filter, double theta, double phi, double trialtheta,
                    double trialphi);
void nlfilteradd(nlfilter *filter, double theta, double phi);

}  // namespace zelvon
