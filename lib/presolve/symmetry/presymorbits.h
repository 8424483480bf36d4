// Symmetry of a linear model as a pair of partitions, one of the columns and one of the rows, in
// which every cell is a candidate orbit: the members of a column cell agree in objective,
// quadratic diagonal and bounds, the members of a row cell in sense and right-hand side, and
// every member of a cell has the same sum of coefficients into every cell of the other side (an
// equitable partition). Colour refinement with hash signatures and random 64-bit cell weights
// reaches it; a final exact check decides whether it is returned as exact, approximate or not at
// all. Removed or excluded columns and deleted rows are kept as cells of their own. Cells of
// integer columns are refined further until their members share no row and lie in different
// components of the rows and the integer columns examined so far, so that a cell of integer
// columns is a set of copies of one block of the model.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;
struct workctr;

// What the detection reads (the caller's arrays, read only).
struct presyminput {
  int32_t n = 0;                    // columns
  int32_t m = 0;                    // rows
  const int64_t *colbeg = nullptr;  // n + 1 column starts
  const int32_t *collen = nullptr;  // entries per column, or NULL: up to the next start
  const int32_t *rowind = nullptr;
  const double *val = nullptr;
  const double *obj = nullptr;    // n
  const double *qdiag = nullptr;  // n quadratic diagonal entries, or NULL
  const double *lb = nullptr;     // n
  const double *ub = nullptr;     // n
  const double *rhs = nullptr;    // m
  const char *sense = nullptr;    // m: '=' or any inequality character
  double ratio = 1.1;             // stop as soon as cells x ratio reach the items of a side
  double worklimit = 1e100;       // work of the refinement; 1e100 or more: none
  int roundflag = 0;              // 1: round inequality right-hand sides and objectives first
  int maxrounds = 5000;           // refinement rounds
  int checkround = 0;             // >= 1: an early exact check in round checkround - 1
  // Optional: the working model whose progress and limit checks apply (NULL: limitcheck), the
  // liveness of columns and rows (negative: removed or deleted), the column types ('C'
  // continuous, any other integer; NULL: all continuous) and exclusion flags (non-zero: a cell
  // of its own).
  prewmodel *w = nullptr;
  const int32_t *live = nullptr;     // n
  const int32_t *rowlive = nullptr;  // m
  const char *vtype = nullptr;       // n
  const int32_t *exclude = nullptr;  // n
};

// The cells found: cell of every item, members listed cell by cell (each cell ascending), cells
// numbered by their smallest member. Arrays allocated on the environment (envfree).
struct presymoutput {
  int32_t ncolcells = 0;
  int32_t *colcell = nullptr;
  int32_t *collist = nullptr;
  int32_t nrowcells = 0;
  int32_t *rowcell = nullptr;
  int32_t *rowlist = nullptr;
};

// The status of a detection.
inline constexpr int PRESYM_NONE = 0;     // partition too fine, discrete, or trivial model
inline constexpr int PRESYM_EXACT = 1;    // passed the exact check
inline constexpr int PRESYM_COARSE = 2;   // passed, with few cells on both sides
inline constexpr int PRESYM_APPROX = -1;  // rows passed, columns not, but coarse enough
inline constexpr int PRESYM_FAILED = -2;  // the exact check failed after all retries

// Runs the detection. The outputs are written only for status 1, 2 and -1. Returns 0, 10001,
// or the limit status of limitcheck (9, 11, 16, 17) with which it stopped (with a working
// model: the error of its progress or limit check; a spent step limit returns 0 quietly);
// *status is always written. passes is ZELV_PAR_PRESYMMPASSES of the caller (a positive value
// accepts an approximate partition whatever its size).
int presymorbits(ZLVenv *env, const presyminput &in, int passes, presymoutput *out, int *status,
                 workctr *work);

void presymfreeoutput(ZLVenv *env, presymoutput *out);

}  // namespace zelvon
