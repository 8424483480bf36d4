// The model handle and its records: the problem data (`mdldata`) in its internal form, the LP and
// MIP result records, the solution record, the warm-start record, the deactivated-rows view, and
// the handle itself. Every record is zero-initialised when created; every pointer is NULL and
// every counter 0 until set.
//
// Internal form of the problem data, which every reader turns back:
//  - Obj, ObjCon and the quadratic objective carry the sign of ModelSense (minimisation form);
//    a stored Q value is twice the caller's coefficient;
//  - rows of sense '>' are stored negated (coefficients and right-hand side), the sense kept;
//  - bounds at or beyond +-1e20 are stored as +-1e30; objective and right-hand sides are clamped
//    to +-1e100;
//  - matrix and Q coefficients below ZELV_PAR_ZERO in magnitude are not stored;
//  - with scale arrays present, stored coefficient = coefficient * rowscale * colscale and stored
//    bound = bound / colscale;
//  - while negcols is 1, the columns whose bound flag is 1 are stored negated (the bound flags
//    double as the negation marks of the scaling code).
#pragma once

#include <csignal>
#include <cstdint>

#include "zelvon_c.h"

namespace zelvon {

struct arena;
struct attrtable;
struct cutrec;
struct dfltab;
struct gcentry;
struct iisresult;
struct mdlpending;
struct mipsearch;
struct nametab;
struct nlrowlist;
struct nlrow;
struct nlstore;
struct pretrans;
struct concjob;
struct scenresults;
struct solpool;
struct spxwork;
struct threadrec;
struct tuneresult;

inline constexpr int32_t MODEL_MAGIC = 0x231d8a78;

// Bound-flag bits of a column.
inline constexpr uint8_t BND_LOINF = 1;  // LB <= -ZELV_PAR_INFBOUND
inline constexpr uint8_t BND_UPINF = 2;  // UB >= ZELV_PAR_INFBOUND

// The linear constraints switched off by the MIP code and the hidden form of the matrix that the
// LP code swaps in.
struct mdldeactview {
  int32_t count;  // deactivated rows
  int32_t *list;  // the deactivated rows, row capacity
  int32_t *pos;   // position of each row in list, -1 for an active row
  int32_t valid;  // the hidden form is up to date
  int32_t nesting;
  double *rhs;         // right-hand sides of the hidden form
  int32_t *lens;       // column lengths of the hidden form
  int64_t nnz;         // nonzeros of the hidden form
  double *savedrhs;    // the model's RHS array at the last hide (not owned)
  int32_t *savedlens;  // the model's column lengths at the last hide (not owned)
};

// mdldata::state of the dual model that the barrier solves for a cone model (PreDual).
inline constexpr int32_t MDL_STATE_CONEDUAL = 21;

// The problem arrays of a model, in internal form.
struct mdldata {
  int32_t state;     // kind of the data; 0 ordinary, other values set by derived-data builders
  int32_t objsense;  // ModelSense: 1 minimise, -1 maximise, as the caller gave it
  int32_t numconstrs;
  int32_t numvars;
  int64_t numnzs;  // nonzeros of the column-wise matrix
  int32_t numsos;
  int32_t numqconstrs;
  int32_t barwords[2];  // barrier and ordering code
  int32_t numintvars;   // columns whose type is not 'C'
  int32_t numbinvars;   // columns of type 'B'
  int32_t indexword;    // -1 at creation
  int32_t negcols;      // 1 columns with bound flag 1 stored negated; 0 undecided; -1 none
  int32_t greaterrows;  // 1: some row has sense '>' (stored negated); -1: none has
  int32_t state2;       // 0 after reset
  double *obj;
  double *objextra;  // NULL after loading; released with the data
  double objcon;
  int32_t state3;  // 0 after reset

  // Multi-objective block: per objective a default-valued coefficient row and its settings.
  int32_t numobj;
  dfltab *objn;
  double *objncon;
  double *objnweight;
  int32_t *objnpriority;
  double *objnreltol;
  double *objnabstol;
  char **objnname;       // owned strings
  int32_t numobjlevels;  // distinct objective priorities after the last update

  // Scenario block: per scenario the changes of LB, UB, Obj and RHS, and its name.
  int32_t numscenarios;
  int32_t numscenarios2;  // second scenario count
  dfltab *scenlb;
  dfltab *scenub;
  dfltab *scenobj;
  dfltab *scenrhs;
  char **scenname;  // owned strings

  // Column-wise matrix: column j holds vind/vval[vbeg[j] .. vbeg[j] + vlen[j]).
  int64_t *vbeg;  // column capacity + 1
  int32_t *vlen;
  int32_t *vind;
  double *vval;
  // Row-wise copy of the stored values, built on demand and dropped when the matrix changes.
  int64_t *rowbeg;
  int64_t *rowend;
  int64_t *rowendcopy;  // a second copy of the row ends, equal to rowend after a build
  int32_t *rowind;
  double *rowval;
  // Further derived indexes, built with the row-wise copy: the SOS constraints of each column,
  // the quadratic and bilinear constraints touching each column (constraint q, or NumQConstrs + b
  // for bilinear constraint b; partner -1 for a linear term), and the single product terms of
  // each column sorted by partner.
  int32_t *colsosbeg;  // NumVars + 1
  int32_t *colsos;
  int32_t *qadjbeg;  // NumVars + 1
  int32_t *qadjcons;
  int32_t *qadjpartner;
  double *qadjcoef;
  int32_t *bilidxbeg;  // NumVars + 1
  int32_t *bilidxcons;
  int32_t *bilidxpartner;
  double *bilidxcoef;
  mdldeactview *deact;
  int32_t updword;  // SOS weights checked since SOS constraints last changed

  // SOS constraints: members of SOS s are sosind/sosweight[sosbeg[s] .. sosbeg[s+1]).
  int32_t *sostype;
  int32_t *sosbeg;
  int32_t *sosind;
  double *sosweight;
  int32_t *sosextra1;
  double *sosextra2;

  int32_t numgenconstrs;
  gcentry **genconstrs;   // one record per general constraint
  nlstore *nl;            // nonlinear constraints and objective
  int32_t numnlconstrs;   // mirrors the store's constraint count
  int64_t numnlnodes;     // nodes of all stored nonlinear expressions; the store exists while > 0
  int32_t numnlrows;      // nonlinear rows of the model, owned by the model data
  nlrow **nlrows;

  // Structure counts that classify a model (MIP, QP, QCP, nonlinear, ...).
  int32_t numpwlobjvars;  // variables with a piecewise-linear objective
  int32_t numnlconstrs2;  // second nonlinear-constraint count
  // Counters over the general constraints, kept by the update.
  int32_t numfuncgc;      // function constraints
  int32_t numnorm2gc;     // NORM constraints of norm type 2
  int32_t numfuncnl;      // function constraints with FuncNonlinear 1
  int32_t numfuncnlauto;  // function constraints with FuncNonlinear -1 (the parameter decides)
  int32_t numnlgc;        // NL constraints
  int32_t numnlterms;     // nonlinear terms of the NL constraints
  int32_t numnlobjterms;
  int32_t solveasmip;     // a continuous model is being solved with the MIP machinery
  int32_t nlconvex;       // 1 once the NL barrier's preparation found the model convex
  int32_t forcedmip;      // the optimize path forces the MIP machinery
  int32_t extraquad;      // further quadratic structure (> 0 present)
  int32_t extradiscrete;  // further discrete structure (non-zero present)
  int32_t objbndscache;   // objective bounds finite: 0 no, 1 yes, other values not known

  // Quadratic objective, numqnzs terms; stored values are twice the coefficients (internal sign).
  int32_t numqnzs;
  int32_t *qrow;
  int32_t *qcol;
  double *qval;

  // Quadratic constraints: linear part lind/lval[qclbeg[k] .. qclbeg[k+1]), quadratic part
  // qrow/qcol/qval[qcqbeg[k] .. qcqbeg[k+1]).
  int32_t numqcnzs;
  int32_t *qclbeg;
  int32_t *qclind;
  double *qclval;
  int32_t *qcqbeg;
  int32_t *qcqrow;
  int32_t *qcqcol;
  double *qcqval;
  char *qcsense;
  double *qcrhs;

  // Bilinear rows derived from quadratic constraints: a linear part plus one product term.
  int32_t numbilinear;
  int32_t *bilinbeg;
  int32_t *bilinind;
  double *bilinval;
  int32_t *bilinleft;
  int32_t *bilinright;
  double *bilincoef;
  char *bilinsense;
  double *bilinrhs;
  char **bilinname;

  int32_t indexword2;  // -1 at creation
  // The epigraph column: the plain column (lower bound 0, no objective) that auxiliary rows carry
  // with coefficient -1, so that a row that cannot be formed still holds; -1 when the model has
  // none. A crushed point gives it the least value its rows allow.
  int32_t epicol;
  int32_t *colbeg2;    // a second per-column start array (column capacity + 1), or NULL
  int32_t state4;      // 0 after reset
  double *barextra;    // barrier and nonlinear code
  double *nlbarextra;

  // Piecewise-linear objectives: ptcount[j] points of column j from position ptstart[j], as the
  // caller gave them (the point form), and the segments built from them (lp/pwl/pwlobj.h).
  double pwlobjcon;       // the part of objcon contributed by terms reduced to one linear piece
  int32_t npwlcols;       // columns in the segment form (at least two segments)
  int32_t npwlnonconvex;  // of those, the non-convex ones
  int32_t numpwlpoints;
  // The segment form: segcount[j] segments of column j from position segstart[j].
  int32_t *segstart;
  int32_t *segcount;  // per column (n + m): 0, or at least 2 segments
  int32_t *segkind;   // per column (n + m): 0 no segments, 1 non-convex, 2 convex
  double *segslope;
  double *segicpt;  // per segment
  double *segend;   // the right end of each segment
  // The point form.
  int32_t *ptstart;
  int32_t *ptcount;
  double *ptx;
  double *pty;

  double *rhs;  // per row
  char *sense;  // per row: '<', '=' or '>'
  double *lb;   // per column
  double *ub;
  int32_t colcap;  // entries of every per-column array (NumVars + NumConstrs at load)
  int32_t rowcap;
  int64_t nnzcap;
  int32_t soscap;
  int32_t sosnnzcap;
  int32_t qcap;  // quadratic objective terms allocated
  int32_t lugrowcount;  // most storage growths an LU factor of an earlier simplex solve needed
  // Capacities and change words of the stores that the model update grows and rebuilds.
  int32_t qccap;         // quadratic constraints allocated
  int32_t qclnnzcap;     // linear entries of quadratic constraints allocated
  int32_t qcqnnzcap;     // quadratic entries of quadratic constraints allocated
  int32_t bilincap;      // bilinear constraints allocated
  int32_t bilinnnzcap;   // linear entries of bilinear constraints allocated
  int32_t conecap;       // cones allocated
  int32_t conennzcap;    // cone members allocated
  int32_t sosvalid;      // cleared when SOS constraints change
  int32_t qcstate;       // cleared when quadratic constraints change
  int32_t qobjstate;     // cleared when the quadratic objective changes
  int32_t dualnormword;  // > 0 while the LP code keeps dual norms of its basis

  // Scaling: rowscale shares the allocation of colscale and is not freed by itself.
  double *rowscale;
  double *colscale;
  double objscale;     // 1.0 = unscaled
  // Saved factors (columns, then rows) kept by an unscaling and adopted by the next scaling.
  double *scalework;
  int32_t scalestate;  // a full unscaling keeps the factors (saved) and the derived copies
  int32_t scalevalid;  // NumVars + NumConstrs when the saved factors were stored
  double savedobjscale;
  int32_t sclmethod;  // scaling method applied last (0 none, 1 to 5)

  // Second-order cones: members of cone k are coneind[conebeg[k] .. conebeg[k+1]).
  int32_t numcones;
  int32_t *conebeg;
  int32_t *coneind;

  uint8_t *bndflags;  // per column: BND_LOINF | BND_UPINF
  char *vtype;        // per column: 'C', 'B', 'I', 'S' or 'N'
  char *modelname;    // owned
  char **constrname;  // per row, NULL or a name
  char **varname;     // per column, NULL or a name
  char **qcname;      // per quadratic constraint
  arena *tagstore;    // tags set after loading
  char **ctag;
  char **vtag;
  char **qctag;
  int64_t numtags;      // non-empty tags, counted by the update
  int32_t numrownames;  // ConstrName entries the load filled from its copy
  int32_t numcolnames;  // VarName entries the load filled from its copy
  int32_t nextrowname;  // next default "R%d" number given by the building functions
  int32_t nextcolname;  // next default "C%d" number given by the building functions
  arena *pendingstore;  // storage of the pending-change record
  arena *namestore;     // names set after loading
  arena *loadnames;     // names copied at load
  nametab *varindex;    // name indexes, built on first lookup
  nametab *constrindex;
  nametab *qcindex;
};

// True while column j is stored negated (x replaced by -x): only a column with an infinite lower
// and a finite upper bound is negated, and only while the data says its columns are.
inline bool mdlcolnegated(const mdldata *d, int32_t j) {
  return d->negcols == 1 && d->bndflags != nullptr && d->bndflags[j] == BND_LOINF;
}

// The two arrays of pricing norms that the LP code keeps.
struct mdldualnorms {
  double *colnorms;
  double *rownorms;
  // While a kept simplex basis absorbs bound changes: -1 when shifts are recorded, and per row
  // a mark (1 = shifted) and the amount the row's activity moved.
  int32_t shiftword;
  int32_t *shiftmark;
  double *shift;
};

// Bases, primal and dual starts and dual norms given by the caller.
struct mdlwarmstart {
  int32_t warned;
  int32_t size;      // NumVars + NumConstrs when sized; negated while invalid
  int32_t normrows;  // rows of the kept dual norms; negated while invalid
  int32_t basisstate;
  int32_t lpword;
  int32_t startstate;
  int32_t *basis;  // VBasis then CBasis; -10 = not given
  double *starts;  // PStart then DStart; 1e101 = not given
  double *norms;   // VDualNorm then CDualNorm; 0 = not given
  mdldualnorms *keptnorms;
};

// The solution of the last continuous solve (created by the LP code).
struct mdlsolution {
  int32_t type;  // 1 = cleared
  int32_t kind;  // 6 first-order PDHG, 7 nonlinear barrier, other values barrier and simplex
  int32_t status;
  double *x;      // per variable
  double *slack;  // per linear constraint
  double *pi;     // dual values, per linear constraint
  double *rc;     // reduced costs, per variable
  double *qcslack;
  int32_t numnl;
  double *nlslack;
  double *extra;
  double objval;    // 1e101 = not available
  double objbound;  // 1e101 = not available
  int32_t itercount;  // barrier (or nonlinear-barrier) iterations of the producer
  double pdhgitercount;
  int32_t isconvex;
  int32_t counter;
  int32_t index;  // -1 = none
  int32_t finalmark;  // set by the optimize path once the record holds the final result
  // What the interior methods leave for crossover: the primal objective of the method, the
  // primal and dual infeasibility of the stored point, and a mark that the primal objective
  // lies below the bound by more than the method's tolerance.
  double primalobj;
  // The dual objective of an interior solve, present when hasdualobj is 1 (otherwise the
  // producer left only one value, which objval holds). objval is the objective of the stored
  // point; crossover measures the gap of the two objectives.
  double dualobj;
  int32_t hasdualobj;
  double primalinf;
  double dualinf;
  int32_t doubtful;
  int32_t userform;  // 1 when the producer stored the values in the caller's orientation
  // QCP duals: the quadratic-constraint part of pi (pi + NumConstrs, not owned) once they were
  // computed; the mark that an attempt ended without them; the mark that the QCPDual hint was
  // logged for this record.
  double *qcpi;
  int32_t qcpdualtried;
  int32_t qcpdualhinted;
};

// The dual objective of a solution record: its own when the producer left one, else the value.
inline double mdlsoldualobj(const mdlsolution *s) {
  return s->hasdualobj != 0 ? s->dualobj : s->objval;
}

// Solution-quality measures of an LP solution, in this order; "S" measures are taken on the
// scaled model.
enum lpqualmeasure : int32_t {
  QUAL_MAXVIO,
  QUAL_BOUNDVIO,
  QUAL_BOUNDSVIO,
  QUAL_CONSTRVIO,
  QUAL_CONSTRSVIO,
  QUAL_CONSTRRESIDUAL,
  QUAL_CONSTRSRESIDUAL,
  QUAL_DUALVIO,
  QUAL_DUALSVIO,
  QUAL_DUALRESIDUAL,
  QUAL_DUALSRESIDUAL,
  QUAL_COMPLVIO,
  QUAL_NUMLP
};

// The LP quality block: largest violation, sum and first index reaching the largest of each
// measure (MaxVio has no sum or index); -1 until computed. DualVio at -1 or below marks the dual
// measures as absent.
struct lpqualblock {
  double vio[QUAL_NUMLP];
  double sum[QUAL_NUMLP];
  int32_t index[QUAL_NUMLP];
  int32_t current;  // the values describe the present solution
};

// The quality block of a MIP solution; -1 until computed.
struct mipqualblock {
  double maxvio;
  double boundvio;
  double constrvio;
  double intvio;
  double boundviosum;
  double constrviosum;
  double intviosum;
  int32_t boundvioindex;
  int32_t constrvioindex;
  int32_t intvioindex;
};

inline void lpqualclear(lpqualblock *q) {
  for (int k = 0; k < QUAL_NUMLP; ++k) {
    q->vio[k] = -1.0;
    q->sum[k] = -1.0;
    q->index[k] = -1;
  }
  q->current = 0;
}

inline void mipqualclear(mipqualblock *q) {
  q->maxvio = q->boundvio = q->constrvio = q->intvio = -1.0;
  q->boundviosum = q->constrviosum = q->intviosum = -1.0;
  q->boundvioindex = q->constrvioindex = q->intvioindex = -1;
}

// The per-run arrays of a MIP result record after a multi-objective solve: the pass that
// optimized each objective (int32 per objective), then per pass its iteration count, MIP gap,
// node count, objective bound, objective value, open node count, run time (doubles), status
// (int32) and work (double).
enum miprunarray : int32_t {
  MIPRUN_OBJPASS,
  MIPRUN_ITERCOUNT,
  MIPRUN_MIPGAP,
  MIPRUN_NODECOUNT,
  MIPRUN_OBJBOUND,
  MIPRUN_OBJVAL,
  MIPRUN_OPENNODECOUNT,
  MIPRUN_RUNTIME,
  MIPRUN_STATUS,
  MIPRUN_WORK
};

// LP result record; -1 marks a value not computed.
struct mdllpinfo {
  int64_t word;
  double *farkasdual;  // per constraint, computed on first query
  double farkasproof;  // 0 = not computed
  double *unbdray;     // per variable, computed on first query
  double objval;
  double objbound;
  double itercount;
  int32_t baritercount;
  double pdhgitercount;
  int32_t word2;
  int32_t concurrentwinmethod;  // -1 = none
  int32_t isconvex;
  int32_t barstatus;
  double *cache1;
  double *cache2;
  int32_t word3;
  lpqualblock quality;
  int32_t finalmark;  // set by the optimize path once the record holds the final result
  // While set, the next work-area build continues this record's log and counts (Runtime,
  // IterCount, loghead) and clears it; set by a solve that hands its basis on (network simplex).
  int32_t carryover;
  int32_t loghead;  // 1 once a simplex log heading was printed
};

// MIP result record; objective values and bounds not yet known hold +-1e100 * ModelSense.
struct mdlmipinfo {
  int32_t status;
  double *x;      // best solution, per variable
  double *slack;  // its constraint slacks
  double *qcslack;
  double *nlslack;
  int32_t numnlslack;
  double objval;
  double objbound;
  double objboundc;
  double poolobjbound;
  double mipgap;
  double nodecount;
  double opennodecount;
  double topen;
  double infslot;  // 1e100
  int32_t nodeword;
  double itercount;
  double itercount0;
  int32_t baritercount;
  int32_t nlbaritercount;
  double pdhgitercount;
  int32_t flagword;          // 1 after reset
  int32_t concurrentwinner;  // -1 after reset
  int32_t indexwords[2];     // -1 after reset
  int32_t word;
  void *runarrays[10];  // per-run arrays (MIPRUN_*), freed on reset
  int32_t solcount;     // solutions found
  double firstsolnode;  // node of the first solution
  int32_t isconvex;
  int32_t numpasses;    // optimization passes of a multi-objective solve
  int32_t numpassobjs;  // objectives the MIPRUN_OBJPASS array covers
  mipqualblock quality;      // of the incumbent
  int32_t poolqualsol;       // pool solution poolquality describes, -1 none
  mipqualblock poolquality;  // of pool solution poolqualsol
  // Bookkeeping of the optimize path: thread count of the solve, concurrent and distributed job
  // counts (-1 when not used), and the final mark.
  int32_t threads;
  int32_t concjobs;
  int32_t distjobs;
  int32_t finalmark;
  solpool *pool;  // the solution pool users read back (model columns), NULL while empty
  scenresults *scenres;  // per-scenario results of a multi-scenario optimize, NULL otherwise
};

}  // namespace zelvon

struct ZLVmodel {
  int32_t magic;       // MODEL_MAGIC while the handle is valid
  int32_t busy;        // an optimization is running
  int32_t incallback;  // a user callback of this model is running
  int32_t solverwords[4];
  int32_t remotenum;  // > 0: the model lives on a remote server
  int32_t recording;  // calls on this model are recorded
  int32_t solverwords2[4];
  void *solverlink;
  int32_t status;
  double zeroslot;  // 0.0, for result attributes without a value for the model class
  double infslot;   // 1e100
  // run bookkeeping
  int32_t runinprogress;
  double runtime;
  double work;
  double runvtime;  // virtual run time of the last optimization (attribute RunVTime)
  double ticks;
  double savedcutoff;
  uint64_t randstate;
  // asynchronous optimization
  int32_t bgstate;
  zelvon::threadrec *bgthread;
  void *bgargs;
  // SIGINT handling during optimize calls
  int32_t siginstalled;
  struct sigaction sigprevaction;  // SIGINT action before the optimize handler

  zelvon::cutrec *cuts;
  zelvon::spxwork *lpwork;
  zelvon::mdldata *data;
  zelvon::mdldata *derived1;  // kept by the LP driver and scaling
  zelvon::mdldata *derived2;
  zelvon::mdldata *altdata;  // dual form used instead of data while present
  ZLVenv *env;
  int32_t ownsenv;  // env is a private copy, released with the model
  // sub-environments of concurrent and multi-objective optimization (slots may be NULL)
  ZLVenv **concurrentenvs;
  int32_t numconcurrentenvs;
  ZLVenv **multiobjenvs;
  int32_t nummultiobjenvs;
  // model update bookkeeping
  double updwork;
  int32_t delnames;
  int32_t deltags;
  // imported cuts: count, begins, indices and values, and the four arrays of their block
  int32_t numimportcuts;
  int64_t *importbeg;
  int32_t *importind;
  double *importval;
  int32_t numimportblock;
  void *importblock[4];
  int32_t importword;
  int32_t importwords2[2];  // cleared by a full reset
  void *jobs;               // background jobs of the MIP solve
  // results
  zelvon::mdllpinfo *lpinfo;
  zelvon::mdlsolution *solution;
  zelvon::mdlmipinfo *mipinfo;
  zelvon::iisresult *iis;
  zelvon::tuneresult *tune;
  zelvon::pretrans *pretrans;
  // owned sub-models
  ZLVmodel *presolved;  // with its own MIP search
  // Of a presolved model with quadratic or nonlinear parts: its copy as built, before the
  // reformulations made on the presolved model itself (owned; NULL otherwise).
  ZLVmodel *linkedcopy;
  ZLVmodel *ownermodel;  // the model this one stands for during a solve (itself for the user's)
  // The job record of the concurrent run this model is a job copy of, while the job runs (not
  // owned; NULL otherwise): through it a concurrent MIP instance reaches the shared values.
  zelvon::concjob *concjoblink;
  // The model a job model belongs to (not owned; it outlives the job model): for a worker of
  // distributed MIP, the model whose search the worker runs, which the node and cut exchange
  // acts on. NULL otherwise.
  ZLVmodel *parentmodel;
  // How deep this model lies in a chain of sub-models built by the MIP heuristics (0 for a
  // model of the caller's; a sub-model gets one more than the model its search came from).
  int32_t nestdepth;
  double runstart;        // seconds since the limits' start when the current solve began
  double runstartwork;    // work of the limits when the current solve began
  // For a presolved model: the seconds and work of the presolve that built it, which the search
  // set up on it books as its presolve phase.
  double presolvesecs;
  double presolvework;
  int32_t presolvedtarget;    // OptimalityTarget the presolved model was built for
  int32_t presolvedlazyattr;  // ZELV_PAR_LAZYATTR the presolved model was built for
  ZLVmodel *barmodel;
  ZLVmodel *submodel3;
  int32_t presolvelink[2];
  ZLVmodel *symmodel;  // the LP reduced by symmetry aggregation
  int32_t *symcolmap;  // per column its column orbit (a column of symmodel)
  int32_t *symrowmap;  // per row its row orbit (a row of symmodel)
  double *symxstart;
  double *symystart;
  int32_t lpstate;
  int32_t symxover;  // 1 while crossover runs from the mapped symmetric solution
  int32_t symapprox;  // 1 when the orbits of symmodel passed the exact check on the rows only
  ZLVmodel *mobjmodel;
  ZLVmodel *scenmodel;
  ZLVmodel *extmodel;  // extended model solved in this one's place (not owned)
  zelvon::mdlpending *pending;
  zelvon::mdlwarmstart *warmstart;
  // MIP starts and per-element user arrays
  int32_t numstart;
  double **starts;
  int32_t *branchpriority;
  int32_t *lazy;
  double *varhintval;
  int32_t *varhintpri;
  int32_t *partition;
  int32_t *poolignore;
  int32_t *iislbforce;
  int32_t *iisubforce;
  int32_t *iisconstrforce;
  int32_t *iissosforce;
  int32_t *iisqconstrforce;
  int32_t *iisgenconstrforce;
  int32_t *iisnlconstrforce;
  double *prevsol;  // last MIP incumbent, padded with 1e101 to the column capacity
  int32_t startwarnings;  // completion warnings of partial MIP starts given so far
  zelvon::mipsearch *search;
  zelvon::attrtable *attrs;
  double *stats;  // sixteen model statistics, computed on first use
  int32_t submipword;
  uint32_t fingerprint;  // 0 = not computed
  void *nlbarwords[2];
  void *solverarray;  // dropped by free and full reset
  // callbacks
  int32_t solfilecount;  // number of the next SolFiles file
  int32_t mobjstop;      // multi-objective stop request: objective number + 1, 0 none
  void *asyncprog;       // progress record of an asynchronous optimize, NULL otherwise
};
