// Conditional rows: a linear row that must hold only when a binary column z takes the value v,
// added in the cheapest valid linear form (nothing, a fixing of z, a plain row, big-M rows, or
// a slack column tied to z by a two-member SOS1 set). A dry run reports the form only.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;
struct workctr;

// Form codes of a conditional row.
inline constexpr int PRE_CONDFAILED = -1;  // the row preparation failed
inline constexpr int PRE_CONDNEVER = 0;    // never holds: z is fixed at 1 - v
inline constexpr int PRE_CONDNONE = 1;     // nothing is needed
inline constexpr int PRE_CONDPLAIN = 2;    // z is fixed at v: the row is added as it is
inline constexpr int PRE_CONDBIGMT = 3;    // big-M with a range tightened through L or U
inline constexpr int PRE_CONDBIGM = 4;     // big-M with the row's own activity range
inline constexpr int PRE_CONDSOS = 5;      // slack column with an SOS1 set

// Folds fixed columns out of the row and scales an all-integer inequality to integers. L and U
// may be NULL. 0 or an error code.
int precondrowprep(ZLVenv *env, int32_t *n, int32_t *cols, double *coefs, char sense, double *b,
                   double *lo, double *hi, const double *lb, const double *ub, const char *coltype,
                   workctr *work);
// Fixes z at 1 - v: 0, or 3 when that empties z's domain.
int precondfix(prewmodel *w, int32_t z, int v, double inf);
// Adds the conditional row z = v => a x (sense) b, or with form given only reports the form.
int precondrowadd(ZLVenv *env, prewmodel *w, int32_t z, int v, int32_t n, const int32_t *cols,
                  const double *coefs, char sense, double b, double lo, double hi, double bigm,
                  int *form, workctr *work);
// Row A for z = 0 and row B for z = 1 over their union pattern, by the mode. coefa, coefb,
// cols, lbw and ubw are scratch of the union's length.
struct precondrow {
  int32_t n;
  int32_t *cols;
  double *coefs;
  char sense;
  double b;
};
int precondrowpair(ZLVenv *env, prewmodel *w, int32_t z, precondrow *rowa, precondrow *rowb,
                   double *coefa, double *coefb, int32_t *cols, double *lbw, double *ubw, int mode,
                   double bigm, int *added, workctr *work);

// Scratch of a conditional-row pair, each array one entry per column of the working model.
struct precondwork {
  int32_t *cols;
  double *coefa;
  double *coefb;
  double *lbw;
  double *ubw;
};
// The constraint that row0 holds when the binary z is 0 and row1 when it is 1, as linear rows
// (with the big-M bound of PreSOS1BigM). The effort level picks the forms that may be added:
// 1 only rows that need no big-M term, 2 tightened big-M rows on both sides, 3 on one side,
// 4 any big-M rows, 0 or 5 and above also a slack column with an SOS1 set. *replaced is set when
// the rows were added and so take the place of the constraint. The rows' lists are scratch the
// call may rewrite. 0, 3 (z has no value left), 10001 or a primitive's code; it may add columns.
int prebincondrows(ZLVenv *env, prewmodel *w, int32_t z, precondrow *row0, precondrow *row1,
                   const precondwork *scratch, int32_t effort, int *replaced, workctr *work);

}  // namespace zelvon
