// The presolve working model: the mutable copy of a model on which every reduction works, its
// linked matrix of prenode entries with the node pool, and the storage operations (growth,
// purge, repack, free). Rows are '<' or '='; the objective is minimised; a removed row or
// column keeps its slot and is marked by its count (preconst.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "presolve/core/preconst.h"
#include "runtime/workctr.h"

namespace zelvon {

// Copies n elements; a null source is fine when n is 0 (the arrays of an empty model).
template <class T>
inline void precopy(T *dst, const T *src, int64_t n) {
  if (n > 0) std::memcpy(dst, src, sizeof(T) * static_cast<size_t>(n));
}

struct arena;
struct prechgq;
struct prerec;
struct nlrow;
struct preconflicts;
struct presearch;
struct nldag;

// One matrix entry. A deleted entry has col -1 and stays linked until a purge unlinks it.
struct prenode {
  double coef;
  int32_t row;
  int32_t col;
  prenode *nextinrow;
  prenode *nextincol;  // also the link of the free and pending lists
};

// A chunk of pool nodes added after construction.
struct prechunk {
  prenode *nodes;
  int64_t count;
  prechunk *next;
};

// Side record of the MIP presolve reductions; they own its contents.
struct prextra {
  int32_t position;
  int64_t **records;
  void *owned;
};

struct prewmodel {
  ZLVmodel *model;  // the model it was built from
  ZLVenv *env;      // that model's environment
  int32_t structclass;
  int32_t ncols;  // removed ones included
  int32_t nrows;
  int32_t colcap;
  int32_t rowcap;
  // Compressed copies (LP mode); a negative index marks a deleted entry.
  int64_t *crowbeg;  // rowcap + 1
  int32_t *crowlen;
  int32_t *crowind;
  double *crowval;
  int64_t crowcap;   // entries allocated in crowind/crowval
  int64_t *ccolbeg;  // colcap + 1
  int32_t *ccollen;
  int32_t *ccolind;
  double *ccolval;
  int64_t ccolcap;
  int32_t *rowcnt;  // live entries; a negative mark for a removed row
  int32_t *colcnt;  // live entries; a negative mark for a removed column
  int32_t *rowmaxinf;
  int32_t *rowmininf;
  double *colminmult;
  double *colmaxmult;
  double *rowmaxact;  // finite part of the maximum activity minus rhs
  double *rowminact;
  double *lb;
  double *ub;
  double *wlb;  // working bound copies of the LP bound propagation (NULL until used)
  double *wub;
  double *obj;
  double *rhs;
  char *sense;  // '<' or '='
  double objcon;
  int64_t crownnz;  // entries of the compressed row copy, 0 without one
  int64_t nnz;      // live entries of the linked matrix
  int32_t compressed;
  int32_t listmode;  // the linked lists hold the matrix (else the compressed copies do)
  int32_t nrows0;
  int32_t ncols0;
  int32_t probecount;  // counter of the probing step
  int32_t nbin;
  int32_t nint;
  int32_t probeemphasis;  // the driver's probing-emphasis flag
  int32_t mipmode;        // 1 built by premain, 0 by the LP presolve
  int32_t fullmode;       // records carry the dual data (LP presolve without QC)
  int32_t solkind;
  int32_t sparsifymode;
  stopwatch timer;
  double lastprogress;
  char *coltype;  // MIP mode only
  int64_t poolsize;
  prenode *pool;
  uint8_t *colmark;
  int32_t *colflags;
  prenode **rowhead;
  prenode **colhead;
  int64_t npending;
  prenode *pending;
  int64_t nfree;
  prenode *freelist;
  int64_t lastrepackfree;
  double *scratchd;  // max(colcap + 1, rowcap), zero between uses
  prechunk *chunks;
  int32_t *colscratch1;
  int32_t *rowscratch1;  // rowcap + 2
  // Scratch sized by the largest dimension dimcap: int (D+2), int (D+1), double (D+2),
  // double (D), int (D, zero between uses), double (D, zero), int (D).
  int32_t dimcap;
  int32_t *dimscratch1;
  int32_t *dimscratch2;
  double *dimscratch3;
  double *dimscratch4;
  int32_t *dimscratch5;
  double *dimscratch6;
  int32_t *dimscratch7;
  int32_t lpflag;  // a large LP: the dependent-line search then runs under a work budget
  int32_t prelimit;  // step limit; -1 once the work budget is spent
  int32_t precrush;
  int32_t notlocal;
  double intfeastol;
  double workbudget;
  // SOS sets; member positions sosbeg[s] .. sosend[s]-1 of sosmem, free space from sosbeg[nsos].
  int32_t nsos;
  int32_t soscap;
  int32_t nsosmem;
  int32_t *sostype;
  int32_t *sosbeg;  // soscap + 1
  int32_t *sosend;
  int32_t *sosmem;
  // Semi-continuous and semi-integer columns.
  int32_t nsemi;
  int32_t *semilist;
  double *semival;
  int32_t ngencons;
  int32_t auxcols;
  int32_t auxfirst;
  int32_t insearch;
  // Quadratic objective 1/2 x'Qx: diagonal, and the off-diagonal part column-wise with both
  // (i, j) and (j, i) stored.
  double *qdiag;  // NULL without quadratic objective
  int32_t *qbeg;
  int32_t *qcnt;
  int32_t *qind;
  double *qval;
  int64_t qnnz;  // positions of qind/qval in use (the end of the last column)
  // Quadratic constraints (both kinds of the model) in '<' or '=' form.
  int32_t hasqc;
  int32_t ncones;  // second-order cones of the model (their members carry PRE_FCONE)
  int32_t nqc;
  int32_t qccap;
  int32_t *qcorig;
  int32_t *qclbeg;  // qccap + 1
  int32_t *qclend;
  int32_t *qclind;
  double *qclval;
  int32_t *qcqbeg;  // qccap + 1
  int32_t *qcqend;
  int32_t *qcqrow;
  int32_t *qcqcol;
  double *qcqval;
  char *qcsense;
  double *qcrhs;
  // The dual-reduction mode of the build: 0 when a basic solution is needed (the only one set
  // today), 1 or 2 when not.
  int32_t dualmode;
  // Direction (1 only downwards, 2 only upwards) and bound that a caller of the dual fixing
  // leaves for a column of quadratic constraints.
  int32_t dualfixmode;
  double dualfixbound;
  int32_t dropimplied;  // implied bounds may be dropped (0 today)
  // Nonlinear data. The nonlinear rows (nlrow records) are owned by the working model; the NL
  // flag is set once a row of type NL is present.
  void *nlcopy;
  int32_t nnlcons;
  int32_t nlconscap;
  nlrow **nlcons;
  int32_t nlhastype6;
  struct nldag *nldag;  // the expression DAG of the nonlinear presolve (nonlinear/dag/nldag.h)
  // Bounds of the DAG's nodes by order position, left by its write-back for the reformulation
  // (the data of an NL row's operator entry is such a position).
  int32_t ndagids;
  double *dagidlb;
  double *dagidub;
  // Piecewise-linear objectives: segments pwlbeg[j] .. pwlbeg[j] + pwlcnt[j] - 1.
  int32_t npwl;
  int32_t *pwlbeg;
  int32_t *pwlcnt;
  double *pwlslope;
  double *pwlicpt;
  double *pwlend;
  int64_t arenasize;
  arena *recarena;
  prerec *records;
  int32_t *rowscratch2;
  int32_t *colscratch2;
  int32_t maxrecpts;
  int32_t *mipcolinfo;
  double *mipcolval1;
  double *mipcolval2;
  prechgq *chgq;
  int32_t *rangedrow;
  double *rangedwidth;
  int32_t nranged;
  int32_t rangedcap;
  prextra *extra;
  preconflicts *conflicts;  // conflict pairs between binary events; NULL before prextranew
  // Statistics.
  int32_t nbndtight;
  int32_t ncoefmod;
  int32_t nineqtoeq;
  int32_t ndelrows;
  int32_t ndelcols;
  int32_t nint2bin;
  int32_t ndelsos;
  int32_t nsosred;
  int32_t ndelqc;
  int32_t nqcred;
  int32_t nsemired;
  int32_t ndelgencons;
  int32_t ndelnlcons;
  int64_t ndelnz;  // matrix entries dropped as negligible
  int32_t nsubst;  // substitutions made by the variable aggregator
  int32_t nqbinlin;  // square objective terms of binaries moved into the linear objective
  // Flags set by individual steps.
  int32_t objtermsflag;    // a kind-18 record defines a column with objective terms
  int32_t rowsnorecord;    // rows removed or rescaled without a record
  int32_t reformflag;      // rows rewritten by preorderrows
  int32_t qsubstflag[2];   // a substitution reached quadratic terms
  int32_t symmcount;       // reported by the symmetry reduction
  int32_t symmtransdone;   // the symmetric transformation was recorded
  int32_t gcmode;          // 1 while general constraints are translated
  double fixrange;         // last bound range of the LP presolve's fixing by tolerance
  double workstart;
  workctr *work;
  int32_t infcol;
  int32_t infcol2;
  int32_t infrow;
  int32_t infrow2;
  int32_t infidx;
  int32_t infidx2;
  int32_t aggword;
  int32_t tinymode;  // aggregator: 0 not decided, -1 no tiny-coefficient pattern, >0 found
  double cutoff;
  double objgcd;
  double objoffset;
  double infbound;  // ZELV_PAR_INFBOUND at construction
  presearch *search;
};

// Work charged to the working model's record: units times its rate.
inline void prework(const prewmodel *w, double units) {
  if (w->work != nullptr) w->work->work += units * w->work->rate;
}

// True when the matrix is read from the compressed copies rather than the linked lists.
inline bool precsrmatrix(const prewmodel *w) { return w->listmode == 0 && w->crowbeg != nullptr; }

// Live length of a row or column: its count with marks taken as 0.
inline int32_t prelen(int32_t count) { return count > 0 ? count : 0; }

int preaddcols(ZLVenv *env, prewmodel *w, int32_t k);
int preaddrows(ZLVenv *env, prewmodel *w, int32_t k);
// Inserts an entry at the front of both lists; activities and the change queue are the
// caller's.
int preaddnz(ZLVenv *env, prewmodel *w, int32_t row, int32_t col, prenode **out, double coef);
int prenodepoolgrow(ZLVenv *env, prewmodel *w, int64_t k);
void prenodepoolfree(ZLVenv *env, prewmodel *w);
void prepurgenodes(prewmodel *w, int full);
int prenodepoolrepack(ZLVenv *env, prewmodel *w);
// Frees both compressed copies (crownnz becomes 0).
void precompressfree(ZLVenv *env, prewmodel *w);
// Grows the largest-dimension scratch arrays to n entries.
int predimscratchgrow(ZLVenv *env, prewmodel *w, int32_t n);
void premodelfree(ZLVenv *env, prewmodel **wP);
// Creates the side record and the working model's empty conflict store; premodelfree frees
// both.
int prextranew(ZLVenv *env, prewmodel *w);
void prextrafree(ZLVenv *env, prextra **xP);

// A zero-filled working model with its arrays for n columns, m rows and dimension d; used by
// construction. 0 or 10001 (nothing left behind).
int prewmodelalloc(ZLVenv *env, prewmodel *w, int32_t n, int32_t m, int32_t d, int mipmode);

}  // namespace zelvon
