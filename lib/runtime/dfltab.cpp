/*
 * Keeps a table of rows in which entries equal to one default value need not be stored. Each row
 * is a pair of index and value arrays, and one row at a time can be open as a dense array shared
 * by the whole table. Opening a row first packs the row open before it, then spreads the stored
 * entries over the default; packing gathers the values that differ back into the sparse arrays
 * through scratch space. Reading the open row packs it first, while setting it discards the dense
 * copy. Row numbers are not checked, so callers must keep them within the table.
 */
#include "runtime/dfltab.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "runtime/memory.h"
#include "runtime/sort.h"

namespace zelvon {

namespace {

// Resizes *array to n elements; on failure *array stays as it was.
template <typename T>
bool regrow(ZLVenv *env, T **array, int32_t n) {
  // n must be positive. The block may move, so pointers taken from *array earlier are stale after
  // a success.
  auto *p = static_cast<T *>(envrealloc(env, *array, sizeof(T) * static_cast<size_t>(n)));
  if (p == nullptr) return false;
  *array = p;
  return true;
}

// Shrinks *array to n > 0 elements; a failed shrink keeps the larger block, which stays valid.
template <typename T>
void shrink(ZLVenv *env, T **array, int32_t n) {
  // The result is ignored on purpose, because a block larger than needed still serves.
  if (*array != nullptr) regrow(env, array, n);
}

template <typename T>
void release(ZLVenv *env, T **array) {
  envfree(env, *array);
  *array = nullptr;
}

// Leaves the row empty but usable: NULL arrays with count 0 are the normal form of a row in which
// everything has the default.
void releaserow(ZLVenv *env, dfltab *table, int32_t row) {
  release(env, &table->rowidx[row]);
  release(env, &table->rowval[row]);
  table->rowcnt[row] = 0;
}

// Replaces the stored entries of a row by k given ones. Arrays that are already the row's own
// are not copied. On failure the row keeps its previous entries and count.
int replacerow(ZLVenv *env, dfltab *table, int32_t row, int32_t k, const int32_t *indices,
               const double *values) {
  if (k <= 0) {
    releaserow(env, table, row);
    return 0;
  }
  int32_t **rowidx = &table->rowidx[row];
  double **rowval = &table->rowval[row];
  // Compared before any resize, since regrow may move the arrays and the given pointers would then
  // match nothing.
  bool ownidx = indices == *rowidx;
  bool ownval = values == *rowval;
  // Stored arrays always hold at least the row's count of elements.
  if (k <= table->rowcnt[row] && *rowidx != nullptr && *rowval != nullptr) {
    // memmove, because the given data may overlap the row's own array.
    if (!ownidx) std::memmove(*rowidx, indices, sizeof(int32_t) * static_cast<size_t>(k));
    if (!ownval) std::memmove(*rowval, values, sizeof(double) * static_cast<size_t>(k));
    shrink(env, rowidx, k);
    shrink(env, rowval, k);
  } else {
    // The count is raised only after both arrays have grown. If the second one fails, the first is
    // merely longer than the row needs. Data that are the row's own have been carried along by the
    // reallocation.
    if (!regrow(env, rowidx, k) || !regrow(env, rowval, k)) return ZLV_ERROR_OUT_OF_MEMORY;
    if (!ownidx) std::memcpy(*rowidx, indices, sizeof(int32_t) * static_cast<size_t>(k));
    if (!ownval) std::memcpy(*rowval, values, sizeof(double) * static_cast<size_t>(k));
  }
  table->rowcnt[row] = k;
  return 0;
}

}  // namespace

int dfltabcreate(ZLVenv *env, dfltab **out, int32_t n, int32_t m, double dflt) {
  *out = nullptr;
  auto *table = static_cast<dfltab *>(envcalloc(env, 1, sizeof(dfltab)));
  if (table == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Row 0 is a valid row, so -1 has to mark that none is open; the zeroed record alone would say
  // row 0.
  table->openrow = -1;
  table->dflt = dflt;
  bool ok = true;
  if (n > 0) {
    table->ncols = n;
    table->dense = static_cast<double *>(envmalloc(env, sizeof(double) * n));
    table->scratchidx = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * n));
    table->scratchval = static_cast<double *>(envmalloc(env, sizeof(double) * n));
    ok = table->dense != nullptr && table->scratchidx != nullptr && table->scratchval != nullptr;
  }
  if (ok && m > 0) {
    table->nrows = m;
    table->rowcnt = static_cast<int32_t *>(envcalloc(env, m, sizeof(int32_t)));
    table->rowidx = static_cast<int32_t **>(envcalloc(env, m, sizeof(int32_t *)));
    table->rowval = static_cast<double **>(envcalloc(env, m, sizeof(double *)));
    ok = table->rowcnt != nullptr && table->rowidx != nullptr && table->rowval != nullptr;
  }
  if (!ok) {
    table->nrows = 0;  // no row holds entries yet; only the arrays themselves are released
    dfltabfree(env, &table);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *out = table;
  return 0;
}

// Writes to an open row that have not been packed are lost with the table.
void dfltabfree(ZLVenv *env, dfltab **table) {
  if (table == nullptr || *table == nullptr) return;
  dfltab *t = *table;
  for (int32_t row = 0; row < t->nrows; ++row) releaserow(env, t, row);
  envfree(env, t->dense);
  envfree(env, t->scratchidx);
  envfree(env, t->scratchval);
  envfree(env, t->rowcnt);
  envfree(env, t->rowidx);
  envfree(env, t->rowval);
  envfree(env, t);
  *table = nullptr;
}

// The dense array may move here, so a pointer obtained from dfltabopenrow before this call must
// not be used after it.
int dfltabsetncols(ZLVenv *env, dfltab *table, int32_t n) {
  int32_t newn = std::max(n, 0);
  int32_t oldn = table->ncols;
  if (newn == 0) {
    release(env, &table->dense);
    release(env, &table->scratchidx);
    release(env, &table->scratchval);
  } else if (newn > oldn) {
    // When one of these fails the arrays before it stay longer, which does no harm because ncols
    // still has the old value.
    if (!regrow(env, &table->dense, newn) || !regrow(env, &table->scratchidx, newn) ||
        !regrow(env, &table->scratchval, newn)) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // An open row already has its dense values laid out, so the new columns need the default now.
    // Without it, packing would store whatever the fresh memory holds.
    if (table->openrow >= 0) std::fill(table->dense + oldn, table->dense + newn, table->dflt);
  } else if (newn < oldn) {
    shrink(env, &table->dense, newn);
    shrink(env, &table->scratchidx, newn);
    shrink(env, &table->scratchval, newn);
  }
  if (newn < oldn) {
    // Cut every row behind its last entry below the new column count.
    for (int32_t row = 0; row < table->nrows; ++row) {
      // Looking only at the end of the row is enough because indices are stored in ascending
      // order: 1, 4, 7 cut to 5 columns leaves 1, 4. The arrays keep their length and may exceed
      // the count.
      int32_t k = table->rowcnt[row];
      while (k > 0 && table->rowidx[row][k - 1] >= newn) --k;
      table->rowcnt[row] = k;
    }
  }
  table->ncols = newn;
  return 0;
}

int dfltabsetnrows(ZLVenv *env, dfltab *table, int32_t m) {
  int32_t newm = std::max(m, 0);
  int32_t oldm = table->nrows;
  if (table->openrow >= newm) {
    table->openrow = -1;  // dropped without packing
    table->dirty = 0;
  }
  if (newm < oldm) {
    // The arrays of the dropped rows are freed before the pointer arrays shrink, as their
    // addresses would be lost afterwards.
    for (int32_t row = newm; row < oldm; ++row) releaserow(env, table, row);
    if (newm == 0) {
      release(env, &table->rowcnt);
      release(env, &table->rowidx);
      release(env, &table->rowval);
    } else {
      shrink(env, &table->rowcnt, newm);
      shrink(env, &table->rowidx, newm);
      shrink(env, &table->rowval, newm);
    }
  } else if (newm > oldm) {
    if (!regrow(env, &table->rowcnt, newm) || !regrow(env, &table->rowidx, newm) ||
        !regrow(env, &table->rowval, newm)) {
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
    std::fill(table->rowcnt + oldm, table->rowcnt + newm, 0);
    // New rows need NULL pointers, since growing does not clear memory and later calls pass these
    // pointers on to be resized or freed.
    std::fill(table->rowidx + oldm, table->rowidx + newm, nullptr);
    std::fill(table->rowval + oldm, table->rowval + newm, nullptr);
  }
  table->nrows = newm;
  return 0;
}

// The caller gets the table's own dense array, which the next opening of another row overwrites.
// Values written through it are kept only if the row was opened with write set.
int dfltabopenrow(ZLVenv *env, dfltab *table, int32_t row, int32_t write, double **dense) {
  *dense = nullptr;
  if (row != table->openrow) {
    // If packing fails, the previous row stays open with its values intact, and *dense stays NULL.
    int rc = dfltabpackrow(env, table);
    if (rc != 0) return rc;
    double *values = table->dense;
    if (table->ncols > 0) std::fill(values, values + table->ncols, table->dflt);
    const int32_t *idx = table->rowidx[row];
    const double *val = table->rowval[row];
    for (int32_t k = 0; k < table->rowcnt[row]; ++k) {
      // dfltabsetrow does not compare indices with the column count, so a stored index may lie
      // outside the dense array.
      if (idx[k] >= 0 && idx[k] < table->ncols) values[idx[k]] = val[k];
    }
    table->openrow = row;
    table->dirty = write != 0 ? 1 : 0;
  } else if (write != 0) {
    // The flag is only ever raised here: opening the row again for reading must not discard
    // earlier writes.
    table->dirty = 1;
  }
  table->checkedout = 1;
  *dense = table->dense;
  return 0;
}

// The row stays open and marked as written, so later changes through the same dense pointer are
// caught by the next packing. With default 0, the dense values 0, 2, 0, 5 become indices 1, 3 with
// values 2, 5.
int dfltabpackrow(ZLVenv *env, dfltab *table) {
  if (!table->dirty || table->openrow < 0) return 0;
  int32_t k = 0;
  for (int32_t j = 0; j < table->ncols; ++j) {
    double v = table->dense[j];
    if (!(v == table->dflt)) {  // NaN counts as different
      table->scratchidx[k] = j;
      table->scratchval[k] = v;
      ++k;
    }
  }
  return replacerow(env, table, table->openrow, k, table->scratchidx, table->scratchval);
}

void dfltabcloserow(dfltab *table, double **dense) {
  // A pointer other than the current dense array is ignored and left as it is. Closing does not
  // pack; the row remains the open one until another is opened or it is replaced or dropped.
  if (dense == nullptr || *dense != table->dense) return;
  table->checkedout = 0;
  *dense = nullptr;
}

// The results point into the table and stay valid only until the row is next changed, resized or
// packed. Each output may be NULL if it is not wanted.
int dfltabgetrow(ZLVenv *env, dfltab *table, int32_t row, int32_t *count, int32_t **indices,
                 double **values) {
  if (count != nullptr) *count = 0;
  if (indices != nullptr) *indices = nullptr;
  if (values != nullptr) *values = nullptr;
  if (row == table->openrow) {
    int rc = dfltabpackrow(env, table);
    if (rc != 0) return rc;
  }
  if (count != nullptr) *count = table->rowcnt[row];
  if (indices != nullptr) *indices = table->rowidx[row];
  if (values != nullptr) *values = table->rowval[row];
  return 0;
}

int dfltabsetrow(ZLVenv *env, dfltab *table, int32_t row, int32_t count, const int32_t *indices,
                 const double *values) {
  if (row == table->openrow) {
    table->openrow = -1;  // closed without packing: the given data replace it
    table->dirty = 0;
  }
  int rc = replacerow(env, table, row, count, indices, values);
  if (rc != 0 || count <= 0) return rc;
  // Indices and values are sorted together. Ascending order is what lets dfltabsetncols cut rows
  // from the end.
  sortintascd(count, table->rowidx[row], table->rowval[row]);
  return 0;
}

double dfltabdefault(const dfltab *table) { return table->dflt; }

// Writes only the stored entries, so the caller lays down the default first, for instance with
// dfltabfilldefault. dense must reach the highest stored index.
int dfltabrowtodense(ZLVenv *env, dfltab *table, int32_t row, double *dense) {
  int32_t count = 0;
  int32_t *idx = nullptr;
  double *val = nullptr;
  int rc = dfltabgetrow(env, table, row, &count, &idx, &val);
  if (rc != 0) return rc;
  for (int32_t k = 0; k < count; ++k) dense[idx[k]] = val[k];
  return 0;
}

void dfltabfilldefault(const dfltab *table, double *dense, int32_t from, int32_t to) {
  if (from < to) std::fill(dense + from, dense + to, table->dflt);
}

// Continues from the value in *hash, so rows can be chained by passing the same variable on; the
// order of the calls then matters. Only stored entries count, not the default, and a failure
// leaves *hash unchanged.
int dfltabhashrow(ZLVenv *env, dfltab *table, int32_t row, uint64_t *hash) {
  int32_t count = 0;
  int32_t *idx = nullptr;
  double *val = nullptr;
  int rc = dfltabgetrow(env, table, row, &count, &idx, &val);
  if (rc != 0) return rc;
  uint64_t h = *hash;
  for (int32_t k = 0; k < count; ++k) {
    h = h * 31u + static_cast<uint64_t>(static_cast<int64_t>(idx[k]));
    // The two zeros compare equal but differ in their bits, which bit_cast would carry into the
    // hash.
    double v = val[k] == 0.0 ? 0.0 : val[k];  // -0.0 hashes as +0.0
    double x = v * 1.9554777523817772;
    h = h * 31u + (h >> 52) + std::bit_cast<uint64_t>(x);
  }
  *hash = h;
  return 0;
}

}  // namespace zelvon
