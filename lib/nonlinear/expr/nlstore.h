// The nonlinear store of a model: its nonlinear objective term and its nonlinear constraints
// (expression, sense, right-hand side), with names and tags that live in the model data's
// arenas. Callers change it only through the pending nonlinear record (nlpend.h), which model
// update applies; the store exists exactly while the model data's node total is above 0.
//
// This header also declares the internal forms of the exported nonlinear functions and the read
// accessors that writers, copies, statistics and presolve use.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlexpr.h"

namespace zelvon {

struct nametab;

struct nlstore {
  nlexpr *objective;   // null without a nonlinear objective term
  int32_t count;       // nonlinear constraints
  nlexpr **exprs;      // count records, never null for a stored constraint
  char *senses;        // '<', '=' or '>'
  double *rhs;         // clamped to [-1e100, 1e100] at add; later NLCRHS values as given
  char **names;        // count entries into the name arena, or null when none has a name
  char **tags;         // count entries into the tag arena, or null; null entries: no tag
  nametab *nameindex;  // name -> index, built on demand and dropped at every change
};

// Largest number of nonlinear constraints, stored and queued together.
inline constexpr int32_t NLSTORE_MAXCONSTRS = 1999999999;
// Right-hand sides beyond this magnitude are stored as +-1e100 at add.
inline constexpr double NLSTORE_INFRHS = 1e100;
// Flag bits nlmarkmodelcols sets: columns of the objective, columns of constraints.
inline constexpr int32_t NLMARK_OBJ = 2048;
inline constexpr int32_t NLMARK_CON = 1024;

// A zeroed store in *out: 0 or 10001.
int nlstorenew(ZLVenv *env, nlstore **out);
// Frees every expression and array of the store (not the name and tag strings, which belong to
// the arenas), the name index and the objective, then the store; nulls the slot. NULL is a no-op.
void nlstorefree(ZLVenv *env, nlstore **slot);

// The objective's arrays, or 0 and nulls without a store or objective; out-pointers may be null.
void nlstoreobjget(const nlstore *store, int32_t *nnodes, int32_t **opcode, double **data,
                   int32_t **parent);
// Constraint i's arrays, sense, rhs and name (null without a name array); out-pointers may be
// null. i must lie in [0, count).
void nlstoreconget(const nlstore *store, int32_t i, int32_t *nnodes, int32_t **opcode,
                   double **data, int32_t **parent, char *sense, double *rhs, char **name);
// The same with the expression record itself.
void nlstoreconrec(const nlstore *store, int32_t i, nlexpr **expr, char *sense, double *rhs,
                   char **name);
// Nonlinear constraints of the model (0 without a model or model data).
int nlnumconstrs(const ZLVmodel *model);
// 1 when the model's store has an objective of at least one node.
int nlhasobj(const ZLVmodel *model);
// Exchanges the objective pointer of the store with newobj; the old one goes to *oldobj.
void nlstoreswapobj(nlstore *store, nlexpr *newobj, nlexpr **oldobj);

// Name and tag arrays, for the arena compaction of the model store.
char **nlstorenamesget(const nlstore *store);
void nlstorenamesset(nlstore *store, char **names);
char **nlstoretags(const nlstore *store);
void nlstoretagsset(nlstore *store, char **tags);
int nlstorehastags(const nlstore *store);
// Frees the tag array (not the strings) and nulls it.
void nlstoretagsfree(ZLVenv *env, nlstore *store);

// The name writers use: a stored non-empty name with every ':' and ' ' replaced by '_', else
// "NLC%d" with the index. buffer holds at least 256 chars. 10002 for a null buffer, 10006 for an
// index outside the store.
int nlconname(const ZLVmodel *model, int32_t index, char *buffer);
// The stored form of a name given at add or through NLCName: a null or empty name becomes
// "NLC%d" with index; a name of 256 or more characters gives 10003. The text goes to the model
// data's name arena (10001 when it cannot grow).
int nlconnamenew(ZLVenv *env, ZLVmodel *model, char **out, const char *name, int32_t index);

// Column marking: the objective's columns get NLMARK_OBJ (when it has a node), every
// constraint's NLMARK_CON.
void nlmarkmodelcols(const ZLVmodel *model, int32_t *flags);
void nlmarkconcols(const nlstore *store, int32_t *flags);
// NLMARK_CON for the constraints whose mask entry is non-zero (all without a mask).
void nlmarkselcols(const ZLVmodel *model, const int32_t *mask, int32_t *flags);
// The distinct columns of constraint index in order of first occurrence; scratch holds one flag
// per column, zero on entry and again on return.
void nlconcolumns(const ZLVmodel *model, int32_t *scratch, int32_t index, int32_t *count,
                  int32_t *list);

// Renumbers the columns of every stored expression after variables were deleted (map: new index,
// negative for a deleted column). 10029 when an expression used a deleted column.
int nlremapvars(ZLVmodel *model, const int32_t *map);

// Copies out an expression with the size-query protocol: null nnodes 10002; no expression
// nnodes 0; any null array: only the node count; else *nnodes must equal the count (10003,
// nothing written) and the arrays are filled.
int nlexprcopyout(const nlexpr *expr, int *nnodes, int *opcode, double *data, int *parent);

// The common add path of nonlinear constraints (exported adder, model copies, replay): queues
// one constraint; on failure discards the whole pending-change record of the model.
int nladdconstr(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                const int *parent, char sense, double rhs, const char *name);
// The behaviour of the exported adder: model check, busy check, IgnoreNames, nladdconstr.
int nladdconstrentry(ZLVmodel *model, int nnodes, const int *opcode, const double *data,
                     const int *parent, char sense, double rhs, const char *name);
// Adds every non-empty constraint of source to target as nladdconstrentry does, with the names
// only when withnames is set. The first failure is returned.
int nlcopyconstrs(ZLVmodel *target, const nlstore *source, int withnames);

}  // namespace zelvon
