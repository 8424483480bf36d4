// Counting-sort transposes of sparse matrices: a column-wise matrix (or any index list keyed by
// one index) becomes a row-wise one. Within each output row the entries keep increasing input
// column order. Every transpose charges deterministic work to the counter (which may be NULL).
#pragma once

#include <cstdint>

#include "runtime/workctr.h"

namespace zelvon {

// Keeps the entries of rows 0..m-1 (others are skipped) of n columns; column j holds entries
// beg[j] .. beg[j] + len[j] - 1, or beg[j] .. beg[j+1] - 1 when len is NULL. outbeg (m+1) gets
// the row starts, count (m) the row counts; each row is followed by extra free slots. val and
// outval may both be NULL.
void scltranspose(int32_t m, int32_t n, const int64_t *beg, const int32_t *len, const int32_t *ind,
                  const double *val, int64_t *outbeg, int32_t *count, int32_t *outind,
                  double *outval, int32_t extra, workctr *wc);

// Charges exactly the work scltranspose charges for m rows and n columns holding visited
// entries (payload: values moved too), in the same steps, for a caller that already holds the
// transpose it would compute.
void scltransposecharge(int32_t m, int32_t n, int64_t visited, bool payload, workctr *wc);

// The same for 32-bit starts with lengths, every row index below m, no spare room.
void scltransposei32(int32_t m, int32_t n, const int32_t *beg, const int32_t *len,
                     const int32_t *ind, const double *val, int32_t *outbeg, int32_t *count,
                     int32_t *outind, double *outval, workctr *wc);

// Starts-only input (n+1) with 8-byte payload words (val and outval may both be NULL); start
// (m+1) is the count array and ends holding the row starts.
void scltransposew32(int32_t m, int32_t n, const int32_t *beg, const int32_t *ind, const void *val,
                     int32_t *start, int32_t *outind, void *outval, workctr *wc);
void scltransposew64(int32_t m, int32_t n, const int64_t *beg, const int32_t *ind, const void *val,
                     int64_t *start, int32_t *outind, void *outval, workctr *wc);

}  // namespace zelvon
