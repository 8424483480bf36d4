// Nonlinear rows: a result column tied by a sense either to an arbitrary expression (type NL) or
// to one univariate function of one argument column (the function types 9..20). Rows are the
// working form of the nonlinear parts in presolve, reformulation and the nonlinear barrier. A
// model holds its own rows in its model data; they are queued on the pending-change record and
// moved into the model data by model update.
//
// Ownership: a row lives in exactly one list or array and is freed by whoever holds it. Moving
// rows between holders moves pointers (nlrowlistappend, the update append); every other transfer
// copies (nlrowqueueadd, nlrowprecopy).
#pragma once

#include <cstdarg>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/nllocal.h"

namespace zelvon {

struct prewmodel;

// Row types: the general-constraint kind NL and the univariate function types.
inline constexpr int32_t NLROW_NL = 6;
inline constexpr int32_t NLROW_FIRSTFUNC = 9;   // POLY
inline constexpr int32_t NLROW_LASTFUNC = 20;   // SIGNPOW
// Column flag bit marking columns used by nonlinear rows.
inline constexpr int32_t NLROW_COLMARK = 1024;
// Longest row name.
inline constexpr int32_t NLROW_MAXNAME = 255;

// Polynomial payload of a POLY row: coefficients highest degree first, plus analysis data that
// the function approximation fills later (counts -1 until then).
struct nlpoly {
  int32_t count;      // number of coefficients, at least 1
  double *coefs;
  int32_t nstat;      // stationary points found by the analysis, -1 before it ran
  double *stat;       // the points, their values and kinds (-1 minimum, 1 maximum, 0 neither)
  double *statval;
  int32_t *statkind;
  int32_t ninfl;      // inflection points found by the analysis, -1 before it ran
  double *infl;       // ascending
  int32_t *curv;      // ninfl + 1 curvature codes of the pieces between them
  double *bitan;      // two touching points of the quartic's bitangent (1e101 where missing)
};

// One nonlinear row.
struct nlrow {
  int32_t type;
  char sense;    // '<', '=' or '>': the result is at most, equal to, or at least the right side
  char sense2;   // '=' when made, kept by copies; read by the row recognition
  int32_t resvar;
  int32_t argvar;  // -1 for NL rows made by the presolve conversion and by replay
  char *name;      // name in use, may be null (hidden from writers)
  char *ownname;   // the row's own copy of the name, freed with the row
  union {
    nlexpr *expr;  // NL
    nlpoly *poly;  // POLY
    double a;      // EXPA, LOGA, POW, SIGNPOW
  } u;
};

// A list of rows; the list owns its rows.
struct nlrowlist {
  int32_t capacity;
  int32_t count;
  nlrow **rows;
};

// ---- Polynomial payloads ----

// A new polynomial with a copy of the coefficients: 0, 10001, or 10003 "empty polynomial
// function" for count <= 0 or null coefficients.
int nlpolynew(ZLVenv *env, nlpoly **slot, int32_t count, const double *coefs);
// Deep copy (analysis data included): 0 or 10001; *slot is null on failure.
int nlpolycopy(ZLVenv *env, nlpoly **slot, const nlpoly *poly);
// Frees the polynomial and nulls the slot; null is a no-op.
void nlpolyfree(ZLVenv *env, nlpoly **slot);
// The coefficient count and array, each out-pointer optional.
void nlpolyget(const nlpoly *poly, int32_t *count, const double **coefs);

// ---- Construction and release ----

// Makes a row in *slot. Further arguments by type: NL: int32_t node count, const int32_t *opcode,
// const double *data, const int32_t *parent (copied, not validated); POLY: int32_t count, const
// double *coefs; EXPA, LOGA, POW, SIGNPOW: double a; other function types: none. 10003 for a bad
// type or a name of 256 characters or more, 10001 for memory, 10024 for a SIGNPOW exponent below
// 1: only then the row is handed back in *slot and the caller frees it. Otherwise a failure
// leaves *slot null.
int nlrownew(ZLVenv *env, nlrow **slot, const char *name, int32_t type, char sense,
             int32_t resvar, int32_t argvar, ...);
int nlrownewv(ZLVenv *env, nlrow **slot, const char *name, int32_t type, char sense,
              int32_t resvar, int32_t argvar, va_list ap);
// Deep copy; the owned name of the copy is taken from the name in use. 0, 10001 or 10003.
int nlrowcopy(ZLVenv *env, nlrow **slot, const nlrow *row);
// Frees the payload, the owned name and the record; nulls the slot.
void nlrowfree(ZLVenv *env, nlrow **slot);
// Frees every row and the array; sets *count to 0 and *array to null.
void nlrowarrayfree(ZLVenv *env, int32_t *count, nlrow ***array);
// The model data's rows, and a presolve working model's rows.
void nlrowmodelfree(ZLVenv *env, mdldata *data);
void nlrowprefree(ZLVenv *env, prewmodel *w);

// ---- Lists ----

// An empty list with room for capacity rows (none allocated for capacity <= 0).
int nlrowlistnew(ZLVenv *env, nlrowlist **slot, int32_t capacity);
// Frees all rows, the array and the list, and nulls the slot.
void nlrowlistfree(ZLVenv *env, nlrowlist **slot);
// Appends a copy of row; with a map (old to new column numbers) the copy's result column and its
// argument column (function rows) or expression columns (NL rows) are replaced by their images.
int nlrowlistaddcopy(ZLVenv *env, nlrowlist *list, const nlrow *row, const int32_t *map);
// Makes a row and appends it. Further arguments: NL: int32_t count, const int32_t *opcode, const
// double *data, const int32_t *parent; POLY: int32_t count, const double *coefs; every other
// function type: double a. 0 or the error of nlrownew.
int nlrowlistaddv(ZLVenv *env, nlrowlist *list, const char *name, int32_t type, char sense,
                  int32_t resvar, int32_t argvar, ...);
// Appends row itself (the list takes it over); grows to max(2 x capacity, count + 1).
int nlrowlistpush(ZLVenv *env, nlrowlist *list, nlrow *row);

// ---- Queueing on a model ----

// Queues copies of the rows on the model's pending-change record, renumbered through map when
// given. count <= 0 does nothing.
int nlrowqueueadd(ZLVmodel *model, int32_t count, nlrow *const *rows, const int32_t *map);
// Makes a row (further arguments as nlrownew), queues a copy and frees the row.
int nlrowaddv(ZLVmodel *model, const char *name, int32_t type, char sense, int32_t resvar,
              int32_t argvar, ...);

// ---- Presolve working model ----

// Moves all rows of the list to the end of the working model's rows, marks their columns with
// NLROW_COLMARK in its column flags and leaves the list empty.
int nlrowlistappend(ZLVenv *env, nlrowlist *list, prewmodel *w);
// Copies the model's rows into the working model and sets its NL flag when one has type NL.
int nlrowprecopy(ZLVenv *env, prewmodel *w, int32_t count, nlrow *const *rows);

// ---- Accessors and setters ----

int32_t nlrowtype(const nlrow *row);
char nlrowsense(const nlrow *row);
char nlrowsense2(const nlrow *row);
int32_t nlrowresvar(const nlrow *row);
int32_t nlrowargvar(const nlrow *row);
// The expression of an NL row, the polynomial of a POLY row; null otherwise.
nlexpr *nlrowexpr(const nlrow *row);
nlpoly *nlrowpoly(const nlrow *row);
int nlrowisnl(const nlrow *row);
// The name in use with ':' and ' ' replaced by '_' into buffer (at least NLROW_MAXNAME + 1
// characters); empty when the row has none.
void nlrowname(const nlrow *row, char *buffer);
// Every out-pointer optional; a, the count and the coefficients are zeroed first and filled for
// the types that carry them.
void nlrowget(const nlrow *row, int32_t *type, char *sense, int32_t *resvar, int32_t *argvar,
              double *a, int32_t *polycount, const double **polycoefs);
void nlrowsetsense(nlrow *row, char sense);
void nlrowsetresvar(nlrow *row, int32_t resvar);
void nlrowsetargvar(nlrow *row, int32_t argvar);
// Frees an expression payload, sets the type and the argument column and, for EXPA, LOGA, POW and
// SIGNPOW, the parameter a.
void nlrowsettype(ZLVenv *env, nlrow *row, int32_t type, int32_t argvar, double a);

// ---- Function rows ----

// Value (order 0), first (1) or second (any other order) derivative of a function row's
// univariate function at x; 0 for NL rows.
double nlrowfuncval(const nlrow *row, int order, double x);
// The same at point[argument column].
double nlrowfuncvalat(const nlrow *row, int order, const double *point);

// ---- Column marks ----

void nlrowmarkvars(int32_t count, nlrow *const *rows, int32_t *flags);
void nlrowunmarkvars(int32_t count, nlrow *const *rows, int32_t *flags);
void nlrowmarkmodel(ZLVmodel *model, int32_t *flags);
void nlrowunmarkmodel(ZLVmodel *model, int32_t *flags);

// ---- The model's rows ----

// The model data's rows: count 0 and null without rows.
nlrow *const *nlrowmodelrows(const ZLVmodel *model, int32_t *count);
// Writers that must not write names hide them; restoring takes the owned names again.
void nlrowhidenames(ZLVmodel *model);
void nlrowrestorenames(ZLVmodel *model);
// *flag = 1 when the staged row list holds a row.
void nlrowspending(const nlrowlist *list, int *flag);
// Moves the staged rows to the end of the model data's rows (the list is left empty). 0 or
// 10001 (then the model data is unchanged and the list keeps its rows).
int nlrowsappend(ZLVenv *env, nlrowlist *list, mdldata *data);
// 10029 (with the row named in the error) when a row of the model uses a column that map
// removes (map: new index or -1), else 0. Changes nothing.
int nlrowscheckvars(ZLVmodel *model, const int32_t *map);
// Renumbers the columns of the model's rows after removals. A row that uses a removed column
// gives 10029 and leaves every row unchanged.
int nlrowsremapvars(ZLVmodel *model, const int32_t *map);
// Each equation row of type NL or of a general-constraint function kind becomes a general
// constraint of that kind on the target model (FuncPieceLength 0.01, FuncPieceError 0.001,
// FuncPieceRatio -1, FuncPieces 0, FuncNonlinear 1); an inequality row, or one of the internal
// types TANH and SIGNPOW, is queued on the target as a copy of the row. The first failure is
// returned.
int nlrowcopytogc(ZLVmodel *target, int32_t count, nlrow *const *rows);

// ---- Model-level tests ----

// 1 when the model has nonlinear constraints and one of its rows has type NL.
int nlhasnlrow(ZLVmodel *model);
// Size measure of rows: 2 per function row of types 10..20, the coefficient count for POLY,
// node count + 1 for NL, 1 otherwise.
int64_t nlrowsize(int32_t count, nlrow *const *rows);
// 1 when every general constraint of the model is of kind NL or a function kind.
inline int nlonlyfuncgc(ZLVmodel *model) { return nlgcallsupported(model); }
// Whether the model goes to the local nonlinear path of the nonlinear barrier: nluselocalnlp of
// nonlinear/nllocal.h.

}  // namespace zelvon
