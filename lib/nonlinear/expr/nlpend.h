// Queued changes of the nonlinear store. Every change to the nonlinear objective term and to the
// nonlinear constraints collects in one record hanging on the model's pending-change record;
// model update applies it in one step (nlpendapply) after the general constraints and the
// nonlinear rows, and the later deletion of variables renumbers the stored expressions.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlstore.h"

namespace zelvon {

// Change bits of existing constraints.
inline constexpr int32_t NLCHG_DELETE = 0x1;
inline constexpr int32_t NLCHG_SENSE = 0x2;
inline constexpr int32_t NLCHG_RHS = 0x4;
inline constexpr int32_t NLCHG_NAME = 0x8;
inline constexpr int32_t NLCHG_TAG = 0x20;
inline constexpr int32_t NLCHG_IISFORCE = 0x800;
// The bits that change more than names and tags.
inline constexpr int32_t NLCHG_STRUCTURAL = NLCHG_DELETE | NLCHG_SENSE | NLCHG_RHS | NLCHG_IISFORCE;

// Buffer size of a new record.
inline constexpr int32_t NLPEND_INITCAP = 128;

struct nlpending {
  nlexpr *objective;   // queued objective, or null
  int32_t objdeleted;  // 1: the nonlinear objective term is to be removed
  int32_t firstnew;    // index of the next queued constraint (stored count + queued so far)
  int32_t cap;         // size of the buffers of queued constraints
  int32_t count;       // queued constraints
  nlexpr **exprs;      // cap entries
  char *senses;
  double *rhs;
  char **names;       // into the name arena, zeroed at creation; null: no name
  int32_t *iisforce;  // queued IISNLConstrForce values, one per existing constraint, or null
  int32_t nflags;     // length of flags (stored constraints when the array was made)
  int32_t *flags;     // NLCHG_* bits per existing constraint, null until the first change
  char *newsenses;    // per existing constraint, made at first use
  double *newrhs;
  char **newnames;  // into the name arena
  char **newtags;   // into the tag arena
};

// Frees any record in *slot, then creates one whose first new index is the store's count (0
// without a store), with buffers for 128 constraints. 0 or 10001 (nothing left allocated).
int nlpendnew(ZLVenv *env, const nlstore *store, nlpending **slot);
// Frees every queued expression, the queued objective and every array; zeroes the capacity, the
// queued count, the objective-deleted flag and the flag count. The first new index stays.
void nlpendclear(ZLVenv *env, nlpending *pend);
// Clears and frees the record and nulls the slot; NULL is a no-op.
void nlpendfree(ZLVenv *env, nlpending **slot);

// The model's pending-change record and, in it, the pending nonlinear record, created when
// missing or cleared. 0 or 10001; *out may be null.
int nlpendgetmodel(ZLVmodel *model, nlpending **out);
// The model's pending nonlinear record with its flag array (one zeroed int per stored
// constraint). 0 or 10001.
int nlpendconflags(ZLVmodel *model, nlpending **out);

// Appends one constraint: limit test (10025), buffer growth (10001), validation against ncols
// columns, copy of the expression, sense, rhs (clamped to +-1e100) and name. A failure leaves the
// queued constraints as they were.
int nlpendaddcon(ZLVenv *env, nlpending *pend, int32_t ncols, int32_t nnodes, const int32_t *opcode,
                 const double *data, const int32_t *parent, double rhs, char sense, char *name);
// The queued count, 0 without a record.
int32_t nlpendnewcount(const nlpending *pend);
// Queues deletions of stored constraints (num -1: all). On failure sets "Problem deleting
// nonlinear constraint" and discards the model's whole pending-change record.
int nldelconstrs(ZLVmodel *model, int num, const int *indices);
// Queues the objective (nnodes <= 0: its deletion), after validation against ncols columns.
int nlpendsetobj(ZLVenv *env, nlpending *pend, int32_t ncols, int32_t nnodes, const int32_t *opcode,
                 const double *data, const int32_t *parent);
// Puts the record in *slot in place of the model's pending nonlinear record (which is freed);
// the model's pending-change record must exist. The slot becomes null.
void nlpendinstall(ZLVenv *env, nlpending **slot, ZLVmodel *model);

// Three yes/no answers, all 0 without a record: structural changes (queued constraints or
// objective, objective deletion, delete/sense/rhs/force bits), name changes, tag changes.
void nlpendsummary(const nlpending *pend, int *structural, int *names, int *tags);
// Applies the record to the model's store at update: 0 or 10001.
int nlpendapply(ZLVenv *env, nlpending *pend, ZLVmodel *model);
// The short paths of an update that changes only names or tags of nonlinear constraints.
int nlpendapplynames(ZLVenv *env, nlpending *pend, mdldata *data);
int nlpendapplytags(ZLVenv *env, nlpending *pend, ZLVmodel *model);

}  // namespace zelvon
