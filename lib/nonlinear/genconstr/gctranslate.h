// Translation of the general constraints of a model into the presolve working model: every
// constraint becomes new columns, rows, SOS sets, bound changes and postsolve records that the
// MIP machinery understands. The driver computes the per-column lock flags, runs one encoder
// per constraint into pending blocks and appends the blocks to the working model at the end.
// This header also holds the state and the steps all encoders share.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/update/pending.h"
#include "nonlinear/genconstr/gcpwl.h"
#include "nonlinear/genconstr/gcstore.h"
#include "presolve/core/prewmodel.h"
#include "zelvon_c.h"

namespace zelvon {

struct nlrowlist;

// Lock flag bits of a column: something rewards increasing it, something rewards decreasing it;
// both (3) also stands for "not analysed".
inline constexpr uint8_t GC_LOCKUP = 1;
inline constexpr uint8_t GC_LOCKDOWN = 2;
inline constexpr uint8_t GC_LOCKBOTH = 3;

// A 0-norm operand counts as non-zero from this magnitude on, in the encoding as in the
// violation of the constraint, so that the encoding never cuts off a point that satisfies it.
inline constexpr double GC_NORM0TOL = 1e-5;

// The state of one translation, handed to every encoder. New columns are numbered after the
// working model's columns in the order they enter the pending columns block.
struct gcxlate {
  ZLVenv *env;
  ZLVmodel *model;
  prewmodel *w;
  uint8_t *locks;  // one per working-model column
  mdlpendcols *cols;
  mdlpendrows *rows;
  mdlpendsos *sos;
  mdlpendqc *qc;
  nlrowlist *nlrows;  // the nonlinear rows made of NL and nonlinearly handled constraints
  // Per working-model column: how often it is the result of, or a variable of, a nonlinear
  // expression (NL constraints and the nonlinear rows already in the working model).
  int32_t *usecount;
  int32_t *iwork;  // row and point lists, sized by the driver
  double *dwork;
  int32_t *iwork2;  // operand lists
  double *dwork2;
  int32_t worksize;
  int32_t worksize2;
  int infeasible;    // set by an encoder that proved the model infeasible
  int zeronormwarn;  // a 0-norm needed its upper side
  // Parameters read once.
  double feastol;
  double intfeastol;
  double infbound;
  double zero;
  double sos1bigm;
  int presolve;
  int precrush;
  gcpwlshared pwl;  // piece settings of the function approximations
};

// Lock flags of every working-model column (all 3 when Presolve or DualReductions is 0).
void gclockflags(const gcxlate &t, uint8_t *locks);

// Bounds, type and lock flags of a column, the pending new ones included.
double gclb(const gcxlate &t, int32_t j);
double gcub(const gcxlate &t, int32_t j);
char gctype(const gcxlate &t, int32_t j);
uint8_t gclock(const gcxlate &t, int32_t j);
// True for a column that can take only the values 0 and 1.
bool gcisbinary(const gcxlate &t, int32_t j);
// True for a column of type other than 'C'.
inline bool gcisdiscrete(const gcxlate &t, int32_t j) { return gctype(t, j) != 'C'; }

// Appends a new column (type 'C', 'B' or 'I'); *index receives its column index. 0 or 10001.
int gcnewcol(gcxlate &t, char type, double lb, double ub, int32_t *index);
// Sets the upper bound of a column that is still pending.
void gcsetpendub(gcxlate &t, int32_t j, double ub);
// Appends one row; coefficients below ZELV_PAR_ZERO are dropped with the block's warning.
int gcpendrow(gcxlate &t, int32_t n, const int32_t *ind, const double *val, char sense, double rhs);
// Appends one SOS set of type 1 or 2 with the weights 0, 1, 2, ...
int gcpendsos(gcxlate &t, int32_t type, int32_t n, const int32_t *members);

// Bound steps shared by the encoders; each returns false (with the infeasible flag and the
// working model's infeasible column set) when the new bound contradicts the other one.
bool gcraiselb(gcxlate &t, int32_t j, double v);
bool gclowerub(gcxlate &t, int32_t j, double v);
bool gcforcenonneg(gcxlate &t, int32_t j);
bool gcforcenonpos(gcxlate &t, int32_t j);
// Requires a binary column: type 'B', or an integer column within [0, 1] (which becomes 'B');
// any other column is refused with 10003 naming it, for the constraint named. Bounds are then
// cut to [0, 1]. 0, 10003, or 0 with the infeasible flag set.
int gcmakebinary(gcxlate &t, int32_t j, const char *gcname);

// Encoders (one per family of kinds); each returns 0, an error code, or 0 with the infeasible
// flag set.
int gcencodemax(gcxlate &t, int32_t y, int32_t n, const int32_t *cols, double c, int sign,
                const double *weights, const char *name);
int gcencodenorm(gcxlate &t, const gcentry &g);
int gcencodenorm2(gcxlate &t, int32_t y, int32_t n, const int32_t *cols, const double *weights);
int gcencodeindicator(gcxlate &t, const gcentry &g);
// One general constraint by kind.
int gcencode(gcxlate &t, const gcentry &g);
// An NL constraint or a nonlinearly handled function constraint as a nonlinear row of the
// list. The result of an NL constraint that the rest of the model pushes one way only gets a
// one-sided row (with a postsolve record that gives it back the expression's value); every
// other row is an equality. 0, 10003 for another kind, or 10001.
int gcnlrowadd(gcxlate &t, const gcentry &g);
// The sense of the nonlinear row of an NL constraint with result column y: '=', '>' (y at least
// the expression) or '<' (y at most the expression).
char gcnlsense(const gcxlate &t, int32_t y);
// Appends the pending blocks to the working model, the nonlinear rows last. 0 or 10001.
int gcpendtowork(gcxlate &t);

// Translates every general constraint of the model into the working model: 0 (the working
// model's count of constraints to translate becomes 0), an error code, or 3 when the model was
// proven infeasible.
int gcpwltranslate(ZLVenv *env, ZLVmodel *model, prewmodel *w);

}  // namespace zelvon
