// Default-valued sparse rows: m rows of n doubles where most entries equal one default value.
// Each row stores only its non-default entries (ascending column indices with their values). A
// caller opens a row to work on it as a dense array; one dense array serves all rows, and a row
// opened for writing is packed back into sparse form when another row is opened.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct dfltab {
  int32_t ncols;
  int32_t nrows;
  int32_t openrow;     // row expanded in the dense array, -1 for none
  int32_t dirty;       // the open row was opened for writing
  int32_t checkedout;  // a caller holds the dense array
  double dflt;
  double *dense;        // ncols values of the open row
  int32_t *scratchidx;  // ncols, used while packing
  double *scratchval;   // ncols, used while packing
  int32_t *rowcnt;      // stored entries per row
  int32_t **rowidx;     // per row: ascending column indices, NULL for an empty row
  double **rowval;      // per row: values parallel to rowidx
};

int dfltabcreate(ZLVenv *env, dfltab **out, int32_t n, int32_t m, double dflt);
void dfltabfree(ZLVenv *env, dfltab **table);
int dfltabsetncols(ZLVenv *env, dfltab *table, int32_t n);
int dfltabsetnrows(ZLVenv *env, dfltab *table, int32_t m);
int dfltabopenrow(ZLVenv *env, dfltab *table, int32_t row, int32_t write, double **dense);
int dfltabpackrow(ZLVenv *env, dfltab *table);
void dfltabcloserow(dfltab *table, double **dense);
int dfltabgetrow(ZLVenv *env, dfltab *table, int32_t row, int32_t *count, int32_t **indices,
                 double **values);
int dfltabsetrow(ZLVenv *env, dfltab *table, int32_t row, int32_t count, const int32_t *indices,
                 const double *values);
double dfltabdefault(const dfltab *table);
int dfltabrowtodense(ZLVenv *env, dfltab *table, int32_t row, double *dense);
void dfltabfilldefault(const dfltab *table, double *dense, int32_t from, int32_t to);
// Mixes the stored entries of the row into a running hash (model fingerprint).
int dfltabhashrow(ZLVenv *env, dfltab *table, int32_t row, uint64_t *hash);

}  // namespace zelvon
