// The pending-change record of a model: every addition, deletion and change made through the
// building interface is queued here and applied in one pass by the model update. The record, its
// blocks and its per-item arrays survive updates so that a build-update loop allocates only when
// the model outgrows the capacities.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct gcpending;
struct mdlpendstarts;
struct mobjstore;
struct nlpending;
struct nlrowlist;
struct pwlpend;
struct scenstore;

// Bits of mdlpending::flags.
inline constexpr int32_t PEND_ACTIVE = 0x1;       // activated since the last discard
inline constexpr int32_t PEND_CONSTRFLAGS = 0x2;  // constrflags cleared for this cycle
inline constexpr int32_t PEND_VARFLAGS = 0x4;     // varflags cleared for this cycle

// Change bits of varflags.
inline constexpr int32_t VCHG_DELETE = 0x1;
inline constexpr int32_t VCHG_VTYPE = 0x2;
inline constexpr int32_t VCHG_OBJ = 0x4;
inline constexpr int32_t VCHG_BRANCHPRIORITY = 0x8;
inline constexpr int32_t VCHG_NAME = 0x10;
inline constexpr int32_t VCHG_PARTITION = 0x20;
inline constexpr int32_t VCHG_PWLOBJ = 0x40;  // excludes VCHG_OBJ: the later of the two wins
inline constexpr int32_t VCHG_HINTVAL = 0x80;
inline constexpr int32_t VCHG_HINTPRI = 0x100;
inline constexpr int32_t VCHG_TAG = 0x200;
inline constexpr int32_t VCHG_POOLIGNORE = 0x400;
inline constexpr int32_t VCHG_IISLBFORCE = 0x800;
inline constexpr int32_t VCHG_IISUBFORCE = 0x1000;

// Change bits of constrflags.
inline constexpr int32_t CCHG_DELETE = 0x1;
inline constexpr int32_t CCHG_SENSE = 0x2;
inline constexpr int32_t CCHG_RHS = 0x4;
inline constexpr int32_t CCHG_NAME = 0x8;
inline constexpr int32_t CCHG_LAZY = 0x10;
inline constexpr int32_t CCHG_TAG = 0x20;
inline constexpr int32_t CCHG_IISFORCE = 0x800;

// Change bits of the existing quadratic constraints (mdlpendqc::chg) and SOS (mdlpendsos::chg).
inline constexpr int32_t QCHG_DELETE = 0x1;
inline constexpr int32_t QCHG_SENSE = 0x2;
inline constexpr int32_t QCHG_RHS = 0x4;
inline constexpr int32_t QCHG_NAME = 0x8;
inline constexpr int32_t QCHG_TAG = 0x20;
inline constexpr int32_t QCHG_IISFORCE = 0x800;

// Markers of the bound block: the side of the variable is unchanged.
inline constexpr double PEND_LOUNCHANGED = -1e101;
inline constexpr double PEND_UPUNCHANGED = 1e101;
// mdlpending::objcon when no ObjCon is queued.
inline constexpr double PEND_NOOBJCON = 1e100;

// Added linear constraints. A range lo <= a'x <= up is held as sense '=', rhs up, rangelo lo.
struct mdlpendrows {
  int32_t warned;  // the small-coefficient warning was printed for this block
  int32_t count;
  int32_t nranges;
  int32_t cap;
  int64_t nnz;
  int64_t nnzcap;
  int64_t *beg;  // cap + 1; beg[count] == nnz
  int32_t *ind;
  double *val;
  char *sense;
  double *rhs;
  double *rangelo;  // -1e100 for an ordinary constraint
  char **name;      // into the model's name storage, NULL = none
};

// Added variables.
struct mdlpendcols {
  int32_t warned;
  int32_t count;
  int32_t cap;
  int64_t nnz;
  int64_t nnzcap;
  int64_t *beg;  // cap + 1
  int32_t *ind;  // constraint indices
  double *val;
  char *vtype;  // upper case
  double *lb;
  double *ub;
  double *obj;
  char **name;
};

// Matrix coefficient changes in call order; also the layout of the queued quadratic objective
// terms (var the larger, constr the smaller variable index).
struct mdlpendcoefs {
  int64_t count;
  int64_t cap;
  int32_t *var;
  int32_t *constr;
  double *val;
};

// Added SOS constraints, then deletions and changes of the model's existing ones.
struct mdlpendsos {
  int32_t cap;
  int32_t count;
  int32_t nnz;
  int32_t nnzcap;
  int32_t *type;
  int32_t *beg;  // cap + 1
  int32_t *ind;
  double *weight;
  int32_t *del;       // per existing SOS, 1 = delete
  int32_t *chg;       // per existing SOS, QCHG_IISFORCE
  int32_t *iisforce;  // per existing SOS
};

// Added quadratic constraints (each quadratic term with row <= column), then changes of the
// model's existing ones.
struct mdlpendqc {
  int32_t count;
  int32_t cap;
  int32_t lnnz;
  int32_t lnnzcap;
  int32_t qnnz;
  int32_t qnnzcap;
  int32_t warned;
  int32_t *lbeg;  // cap + 1
  int32_t *lind;
  double *lval;
  int32_t *qbeg;  // cap + 1
  int32_t *qrow;
  int32_t *qcol;
  double *qval;
  char *sense;
  double *rhs;
  char **name;     // NULL = unnamed
  int32_t nexist;  // existing constraints the arrays below cover
  int32_t *chg;    // QCHG_* bits
  char *chgsense;
  double *chgrhs;
  char **chgname;
  char **chgtag;
  int32_t *chgiisforce;
};

// Added bilinear constraints: a linear part plus coef * x_left * x_right.
struct mdlpendbilin {
  int32_t count;
  int32_t cap;
  int32_t nnzcap;
  int32_t *beg;  // cap + 1; beg[count] is the number of stored entries
  int32_t *ind;
  double *val;
  int32_t *left;   // the smaller variable index
  int32_t *right;  // the larger
  double *coef;
  char *sense;
  double *rhs;
  char **name;
};

// Added second-order cones, members in the order given.
struct mdlpendcones {
  int32_t cap;
  int32_t count;
  int32_t nnz;
  int32_t nnzcap;
  int32_t *beg;  // cap + 1
  int32_t *ind;
  int32_t *extra;  // a further per-cone array, only released here
};

// Bound changes: each changed variable is listed once per side, in order of first change; the
// dense arrays hold PEND_LOUNCHANGED / PEND_UPUNCHANGED elsewhere.
struct mdlpendbnds {
  int32_t cap;  // capacity of the two lists
  int32_t nlo;
  int32_t nup;
  int32_t *lolist;
  int32_t *uplist;
  double *lo;  // varcap
  double *up;  // varcap
};

struct mdlpending {
  int32_t flags;       // PEND_* bits
  int32_t updatemode;  // UpdateMode at the last activation
  int32_t numvars;     // variables queued changes may address
  int32_t numconstrs;  // constraints queued changes may address
  int32_t constrcap;   // elements of every per-constraint array
  int32_t varcap;      // elements of every per-variable array
  int32_t modelsense;  // queued ModelSense: 0 none, -1 maximise, +1 minimise
  double objcon;       // queued ObjCon; PEND_NOOBJCON = none
  int32_t delq;        // the whole quadratic objective is to be deleted
  char *modelname;     // queued ModelName, owned; NULL = none
  mdlpendrows *rows;
  mdlpendcols *cols;
  mdlpendcoefs *coefs;
  mdlpendcoefs *qterms;
  mdlpendsos *sos;
  gcpending *genconstrs;
  nlrowlist *nlrows;
  nlpending *nl;
  mdlpendqc *qcs;
  mdlpendbilin *bilins;
  mdlpendcones *cones;
  mdlpendbnds *bounds;
  pwlpend *pwlobj;
  mobjstore *multiobj;
  scenstore *scenarios;
  mdlpendstarts *starts;
  // Per-item arrays, allocated on first use; a value counts only where its change bit is set.
  int32_t *constrflags;  // meaningful while PEND_CONSTRFLAGS is set
  int32_t *varflags;     // meaningful while PEND_VARFLAGS is set
  int32_t *constrmark;   // scratch, all 0 between calls
  int32_t *varmark;      // scratch, all 0 between calls
  double *obj;
  char *vtype;
  double *rhs;
  char *sense;
  int32_t *branchpriority;
  int32_t *lazy;
  double *varhintval;
  int32_t *varhintpri;
  int32_t *partition;
  int32_t *poolignore;
  int32_t *iislbforce;
  int32_t *iisubforce;
  int32_t *iisconstrforce;
  char **varname;     // into the model's name storage
  char **constrname;  // into the model's name storage
  char **vtag;        // into the model's tag storage, NULL = no tag
  char **ctag;
};

// Activates the model's record for a change cycle, creating or replacing it when absent or too
// small for the model's counts; 0 or 10001 (the slot then stays NULL).
int mdlpendget(ZLVmodel *model);

// Set the addressable count to n and grow every existing per-constraint (per-variable) array to
// hold it; 0 or 10001 (capacity unchanged).
int mdlpendgrowrows(ZLVenv *env, mdlpending *pend, int32_t n);
int mdlpendgrowcols(ZLVenv *env, mdlpending *pend, int32_t n);

// First use of the change flags in a cycle: allocates or clears them; 0 or 10001.
int mdlpenduseconstrflags(ZLVenv *env, mdlpending *pend);
int mdlpendusevarflags(ZLVenv *env, mdlpending *pend);
// Allocates the zeroed scratch marks when absent; 0 or 10001.
int mdlpendusevarmark(ZLVenv *env, mdlpending *pend);
int mdlpenduseconstrmark(ZLVenv *env, mdlpending *pend);
// Frees the scratch marks (they may hold marks after a failed check).
void mdlpendfreevarmark(ZLVenv *env, mdlpending *pend);
void mdlpendfreeconstrmark(ZLVenv *env, mdlpending *pend);

// Drops every queued change and keeps the allocations for reuse; NULL is ignored.
void mdlpenddiscard(ZLVenv *env, mdlpending *pend);
// Frees the record with all its blocks and clears the slot; NULL and an empty slot are ignored.
void mdlpendfree(ZLVenv *env, mdlpending **pendP);

// 10017 while the model is busy, else 0.
int mdlcheckbusy(ZLVmodel *model);

// Block constructors: the zeroed block with counts 0, or NULL (nothing left allocated). Start
// arrays get capacity + 1 entries, the first 0; a capacity of 0 leaves its arrays NULL.
mdlpendrows *mdlpendrowsnew(ZLVenv *env, int32_t cap, int64_t nnzcap);
mdlpendcols *mdlpendcolsnew(ZLVenv *env, int32_t cap, int64_t nnzcap);
mdlpendcoefs *mdlpendcoefnew(ZLVenv *env, int64_t cap);
mdlpendsos *mdlpendsosnew(ZLVenv *env, int32_t cap, int32_t nnzcap);
mdlpendqc *mdlpendqcnew(ZLVenv *env, int32_t cap, int32_t lnnzcap, int32_t qnnzcap);
mdlpendbilin *mdlpendbilinnew(ZLVenv *env, int32_t cap, int32_t nnzcap);
mdlpendcones *mdlpendconesnew(ZLVenv *env, int32_t cap, int32_t nnzcap);
// lo and up get varcount entries holding the unchanged markers.
mdlpendbnds *mdlpendbndnew(ZLVenv *env, int32_t varcount, int32_t listcap);

// Reallocate to larger capacities; a request not above the present one changes nothing.
// 0 or 10001 (the block as it was).
int mdlpendrowsgrow(ZLVenv *env, mdlpendrows *blk, int32_t cap, int64_t nnzcap);
int mdlpendcolsgrow(ZLVenv *env, mdlpendcols *blk, int32_t cap, int64_t nnzcap);
// Lists to listcap; lo and up from oldvarcount to varcount entries, new part unchanged markers.
int mdlpendbndgrow(ZLVenv *env, mdlpendbnds *blk, int32_t oldvarcount, int32_t varcount,
                   int32_t listcap);

// Block release: every array, then the block; the owner's pointer is cleared. NULL is ignored.
void mdlpendrowsfree(ZLVenv *env, mdlpendrows **blkP);
void mdlpendcolsfree(ZLVenv *env, mdlpendcols **blkP);
void mdlpendcoefsfree(ZLVenv *env, mdlpendcoefs **blkP);
void mdlpendsosfree(ZLVenv *env, mdlpendsos **blkP);
void mdlpendqcfree(ZLVenv *env, mdlpendqc **blkP);
void mdlpendbilinfree(ZLVenv *env, mdlpendbilin **blkP);
void mdlpendconesfree(ZLVenv *env, mdlpendcones **blkP);
void mdlpendbndfree(ZLVenv *env, mdlpendbnds **blkP);

// Grows *arrayP from oldn to newn elements of elemsize bytes (zeroing the new part when zero is
// set); 0 or 10001 with the array as it was. A request not above oldn changes nothing.
int pendgrowarray(ZLVenv *env, void **arrayP, size_t oldn, size_t newn, size_t elemsize, bool zero);

}  // namespace zelvon
