// The general constraints of a model: one entry per constraint with its kind (in the order of
// `genconsnames`), its name and its own copies of the arguments, held in the model data; lookups,
// readers, names for files and the copy into another model.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "nonlinear/expr/nlfunc.h"
#include "zelvon_c.h"

namespace zelvon {

enum gckind : int32_t {
  GC_MAX = 0,
  GC_MIN = 1,
  GC_ABS = 2,
  GC_AND = 3,
  GC_OR = 4,
  GC_NORM = 5,
  GC_NL = 6,
  GC_INDICATOR = 7,
  GC_PWL = 8,
  // The function kinds are the univariate function types of the same codes.
  GC_POLY = NLF_POLY,
  GC_EXP = NLF_EXP,
  GC_EXPA = NLF_EXPA,
  GC_LOG = NLF_LOG,
  GC_LOGA = NLF_LOGA,
  GC_POW = NLF_POW,
  GC_SIN = NLF_SIN,
  GC_COS = NLF_COS,
  GC_TAN = NLF_TAN,
  GC_LOGISTIC = NLF_LOGISTIC,
};
inline constexpr int32_t GC_NUMKINDS = 19;
// Longest name a general constraint may have.
inline constexpr int GC_MAXNAMELEN = 255;

// The name a message shows for a general constraint: its name, or "[no name]" without one.
inline const char *gcshownname(const char *name) { return name != nullptr ? name : "[no name]"; }

// An own copy of a NUL-terminated text; NULL when out of memory.
char *gccopystring(ZLVenv *env, const char *text);

// One general constraint. Every kind uses its own fields (the others stay zero):
//   MAX, MIN        resvar, nvars, vars, constant
//   ABS             resvar, argvar
//   AND, OR         resvar, nvars, vars
//   NORM            resvar, nvars, vars, which (0, 1, 2 or 1e100)
//   NL              resvar, nnodes, opcode, data, parent (pre-order; variable nodes hold their
//                   column in data)
//   INDICATOR       binvar, binval, nvars, sense, ind, val, rhs
//   PWL             xvar, yvar, npts, xpts, ypts
//   POLY..LOGISTIC  xvar, yvar, a, p, plen and the five function options
// The arrays and savedname are owned by the entry.
struct gcentry {
  int32_t type;
  char *name;       // current name: savedname, or NULL while names are switched off
  char *savedname;  // owned
  int32_t resvar;
  int32_t nvars;
  int32_t *vars;
  double constant;
  int32_t argvar;
  double which;
  int32_t nnodes;
  int32_t *opcode;
  double *data;
  int32_t *parent;
  int32_t binvar;
  int32_t binval;
  char sense;
  int32_t *ind;
  double *val;
  double rhs;
  int32_t xvar;
  int32_t yvar;
  int32_t npts;
  double *xpts;
  double *ypts;
  double a;
  double *p;
  int32_t plen;
  int32_t funcpieces;
  double funcpiecelength;
  double funcpieceerror;
  double funcpieceratio;
  int32_t funcnonlinear;
};

// Output slots of the general-constraint getters; NULL slots are skipped and arrays are copied
// only when their count is positive.
struct gcoutputs {
  int *resvar = nullptr;
  int *nvars = nullptr;
  int *vars = nullptr;
  double *constant = nullptr;
  int *argvar = nullptr;
  double *which = nullptr;
  int *nnodes = nullptr;
  int *opcode = nullptr;
  double *data = nullptr;
  int *parent = nullptr;
  int *binvar = nullptr;
  int *binval = nullptr;
  int *ind = nullptr;
  double *val = nullptr;
  char *sense = nullptr;
  double *rhs = nullptr;
  int *xvar = nullptr;
  int *yvar = nullptr;
  int *npts = nullptr;
  double *xpts = nullptr;
  double *ypts = nullptr;
  double *a = nullptr;
  int *plen = nullptr;
  double *p = nullptr;
};

// A record holding copies of the arrays and the name of src (whose arrays are the caller's).
// 10001 when out of memory, 10003 for a kind outside 0..18.
int gcreccopy(ZLVenv *env, const gcentry &src, gcentry **out);
// Frees an entry (its saved name, its arrays, itself) and clears the holder slot; NULL is a
// no-op.
void mdlgcfree(ZLVenv *env, gcentry **recP);

// Appends a record to the store of the model data, which takes it over; an unnamed record gets
// the default name "GC%d" with its index. 10001 when out of memory (the record stays the
// caller's).
int gcstoreappend(ZLVenv *env, mdldata *data, gcentry *rec);

// Frees every entry and the entry array of the model data; NumGenConstrs and the derived counters
// become 0.
void gcstorefree(ZLVenv *env, mdldata *data);
// The counts the store keeps of function, 2-norm and nonlinear entries and terms, back to zero.
void gcstorecountsclear(mdldata *data);

// Adds copies of count entries, in order, to the target model as queued additions through the
// public adders (so every copy passes the validation against the target), under their current
// names. 0 or the first error code; 10003 for an entry of a kind outside 0..18.
int gccopyto(ZLVmodel *target, int count, gcentry *const *entries);
// The applied entry of an index; 10006 with NULL outside [0, NumGenConstrs).
int gcentryat(const ZLVmodel *model, int index, gcentry **entry);
// 1 for the kinds handled as nonlinear expressions (NL, the function kinds and the internal
// univariate functions 19 and 20), else 0.
int gcisnlkind(int kind);

// 10006 for an index outside [0, NumGenConstrs), else gcgetbytype on that entry.
int gcgetbyindex(ZLVmodel *model, int index, int kind, const gcoutputs &out);
// Writes the outputs of the record when its kind is the requested one; otherwise 10003 with
// "General constraint has type %d, but called get method for type %d".
int gcgetbytype(ZLVmodel *model, const gcentry *rec, int kind, const gcoutputs &out);

// Fills names with the current names of count general constraints from first (count -1: all);
// NULL for an unnamed one.
void gcgetname(ZLVmodel *model, int first, int count, char **names);
// Switches the current names off so that writers use default names (the entry array, NULL when
// there is none, is handed back), and back on.
gcentry **gcnamesoff(ZLVmodel *model);
void gcnamesrestore(ZLVmodel *model);

// Readers of one applied entry without copies (the results stay valid until the next update):
// 10005 unless the index is an applied entry of the kind (gcgetnl answers 0 for an empty
// store). NULL outputs are skipped except for gcgetpwl.
int gcgetnl(const ZLVmodel *model, int index, int *resvar, int *nnodes, const int32_t **opcode,
            const double **data, const int32_t **parent);
int gcgetpwl(const ZLVmodel *model, int index, int *xvar, int *yvar, int *npts, const double **xpts,
             const double **ypts);
int gcgetfunc(const ZLVmodel *model, int index, int *xvar, int *yvar, double *a, int *plen,
              const double **p, int *funcpieces, double *funcpiecelength, double *funcpieceerror,
              double *funcpieceratio, int *funcnonlinear);

// Size of the buffer gcname writes.
inline constexpr int GC_NAMEBUFSIZE = 256;
// The name of general constraint index for files and messages: the current name with ':' and ' '
// replaced by '_', or "gen%d" while names are switched off. 10002 for a NULL buffer and 10006
// for an index out of range, with "Failed to retrieve name for general constraint %d".
int gcname(ZLVmodel *model, int index, char *buffer);

// Column flag words of the callers: 0x100 marks a column seen, 0x200 one seen more than once;
// the other bits are the caller's.
inline constexpr int32_t GC_COLSEEN = 0x100;
inline constexpr int32_t GC_COLREPEAT = 0x200;
// Visits the columns of one record (its first column field, then by kind the listed columns,
// the variable nodes of an expression or the second column field): a word already marked seen
// gets GC_COLREPEAT; otherwise the column is appended to list (when given, *count counting) and
// marked seen. The list thus holds each distinct column once, in first-visit order.
void gccolumns(const gcentry &rec, int32_t *flags, int32_t *count, int32_t *list);
// Lists the distinct columns of general constraint index into list (*count of them) and clears
// the whole flag word of every listed column.
void gccolumnsclr(const ZLVmodel *model, int32_t *flags, int32_t index, int32_t *count,
                  int32_t *list);

}  // namespace zelvon
