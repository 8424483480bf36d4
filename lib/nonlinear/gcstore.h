// The general constraints of a model: one record per constraint with its kind (in the order of
// `genconsnames`), its name and its own copies of the arguments. Least version: a store that
// holds, hands back and frees records; the building and translation of general constraints come
// with the general-constraint subsystem.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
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
  GC_POLY = 9,
  GC_EXP = 10,
  GC_EXPA = 11,
  GC_LOG = 12,
  GC_LOGA = 13,
  GC_POW = 14,
  GC_SIN = 15,
  GC_COS = 16,
  GC_TAN = 17,
  GC_LOGISTIC = 18,
};
inline constexpr int32_t GC_NUMKINDS = 19;

struct gcrecord {
  int32_t kind;
  char *name;      // owned; NULL = unnamed
  char *curname;   // the name writers see: name, or NULL while names are switched off
  int32_t resvar;  // result (MAX to NL), binary variable (INDICATOR), x variable (PWL and up)
  int32_t argvar;  // argument (ABS), y variable (PWL and up)
  int32_t nvars;   // operands, or the linear part of an indicator
  int32_t *vars;
  double *coefs;    // coefficients of the indicator's linear part
  double constant;  // MAX, MIN
  double normtype;  // NORM
  int32_t binval;   // INDICATOR
  char sense;
  double rhs;
  int32_t npts;  // PWL points
  double *xpts;
  double *ypts;
  double a;        // base or exponent of the function kinds
  int32_t ncoefs;  // POLY
  double *polycoefs;
  int32_t nnodes;  // NL expression in pre-order
  int32_t *opcode;
  double *nodedata;
  int32_t *parent;
  // function-constraint options
  int32_t funcpieces;
  double funcpieceerror;
  double funcpiecelength;
  double funcpieceratio;
  int32_t funcnonlinear;
  int32_t iisforce;
};

// Output slots of the general-constraint getters; NULL slots are skipped and arrays are copied
// only when their count is positive.
struct gcoutputs {
  int *resvar = nullptr;
  int *argvar = nullptr;
  int *nvars = nullptr;
  int *vars = nullptr;
  double *coefs = nullptr;
  double *constant = nullptr;
  double *normtype = nullptr;
  int *binval = nullptr;
  char *sense = nullptr;
  double *rhs = nullptr;
  int *npts = nullptr;
  double *xpts = nullptr;
  double *ypts = nullptr;
  double *a = nullptr;
  int *ncoefs = nullptr;
  double *polycoefs = nullptr;
  int *nnodes = nullptr;
  int *opcode = nullptr;
  double *nodedata = nullptr;
  int *parent = nullptr;
};

// A record holding copies of the arrays and the name of src (whose arrays are the caller's).
// 10001 when out of memory, 10003 for a kind outside 0..18.
int gcreccopy(ZLVenv *env, const gcrecord &src, gcrecord **out);
// Frees a record and clears the pointer; NULL is a no-op.
void gcrecfree(ZLVenv *env, gcrecord **recP);

// Appends a record to the store of the model data, which takes it over; an unnamed record gets
// the default name "GC%d" with its index. 10001 when out of memory (the record stays the
// caller's).
int gcstoreappend(ZLVenv *env, mdldata *data, gcrecord *rec);

// Frees every record and the record array of the model data and sets NumGenConstrs to 0.
void gcstorefree(ZLVenv *env, mdldata *data);

// 10006 for an index outside [0, NumGenConstrs), else gcgetbytype on that record.
int gcget(ZLVmodel *model, int index, int kind, const gcoutputs &out);
// Writes the outputs of the record when its kind is the requested one; otherwise 10003 with
// "General constraint has type %d, but called get method for type %d".
int gcgetbytype(ZLVmodel *model, const gcrecord *rec, int kind, const gcoutputs &out);

// Fills names with the current names of count general constraints from first (count -1: all);
// NULL for an unnamed one.
void gcgetname(ZLVmodel *model, int first, int count, char **names);
// Switches the current names off so that writers use default names, and back on.
void gcnamesoff(ZLVmodel *model);
void gcnamesrestore(ZLVmodel *model);

// Column flag words of the callers: 0x100 marks a column seen, 0x200 one seen more than once;
// the other bits are the caller's.
inline constexpr int32_t GC_COLSEEN = 0x100;
inline constexpr int32_t GC_COLREPEAT = 0x200;
// Visits the columns of one record (its first column field, then by kind the listed columns,
// the variable nodes of an expression or the second column field): a word already marked seen
// gets GC_COLREPEAT; otherwise the column is appended to list (when given, *count counting) and
// marked seen. The list thus holds each distinct column once, in first-visit order.
void gccolumns(const gcrecord &rec, int32_t *flags, int32_t *count, int32_t *list);
// Lists the distinct columns of general constraint index into list (*count of them) and clears
// the whole flag word of every listed column.
void gccolumnsclr(const ZLVmodel *model, int32_t *flags, int32_t index, int32_t *count,
                  int32_t *list);

}  // namespace zelvon
