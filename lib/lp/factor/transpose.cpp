// Counting-sort transposes with deterministic work charges.
#include "lp/factor/transpose.h"

#include <cstring>

namespace zelvon {

namespace {

void charge(workctr *wc, double units) {
  if (wc != nullptr && units > 0.0) workadd(wc, units * workrate(wc));
}

// Transpose with row filter and spare room, for both start widths. Charges per entry visited:
// 2 to count, 5 to fill (3 without payload); per column 3 for each sweep; per row 2.
template <typename Beg, typename Out>
void transposefiltered(int32_t m, int32_t n, const Beg *beg, const int32_t *len, const int32_t *ind,
                       const double *val, Out *outbeg, int32_t *count, int32_t *outind,
                       double *outval, int32_t extra, workctr *wc) {
  auto colend = [&](int32_t j) -> int64_t {
    return len != nullptr ? static_cast<int64_t>(beg[j]) + len[j]
                          : static_cast<int64_t>(beg[j + 1]);
  };
  for (int32_t i = 0; i < m; ++i) count[i] = 0;
  int64_t visited = 0;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t end = colend(j);
    for (int64_t k = beg[j]; k < end; ++k) {
      const int32_t r = ind[k];
      if (r < m) ++count[r];
    }
    visited += end - static_cast<int64_t>(beg[j]);
  }
  charge(wc, 2.0 * static_cast<double>(visited) + 3.0 * n);
  outbeg[0] = 0;
  if (m <= 0) return;  // no row to fill; outbeg holds only its first entry

  // Starts shifted by one: the fill advances outbeg[r+1] from the start of row r.
  outbeg[1] = extra;
  for (int32_t k = 0; k + 2 <= m; ++k) outbeg[k + 2] = outbeg[k + 1] + count[k] + extra;
  charge(wc, 2.0 * m);

  const bool payload = val != nullptr && outval != nullptr;
  for (int32_t j = 0; j < n; ++j) {
    const int64_t end = colend(j);
    for (int64_t k = beg[j]; k < end; ++k) {
      const int32_t r = ind[k];
      if (r >= m) continue;
      const Out p = outbeg[r + 1];
      outind[p - extra] = j;
      if (payload) outval[p - extra] = val[k];
      outbeg[r + 1] = p + 1;
    }
  }
  charge(wc, (payload ? 5.0 : 3.0) * static_cast<double>(visited) + 3.0 * n);
}

// Starts-only transpose whose count array becomes the start array; payload of 8-byte words.
template <typename Beg>
void transposewords(int32_t m, int32_t n, const Beg *beg, const int32_t *ind, const void *val,
                    Beg *start, int32_t *outind, void *outval, workctr *wc) {
  const int64_t nnz = static_cast<int64_t>(beg[n]) - static_cast<int64_t>(beg[0]);
  for (int32_t i = 0; i <= m; ++i) start[i] = 0;
  if (m <= 0) {
    charge(wc, 2.0 * static_cast<double>(nnz) + n);
    return;
  }
  for (Beg k = beg[0]; k < beg[n]; ++k) ++start[ind[k] + 1];
  charge(wc, 2.0 * static_cast<double>(nnz) + n);
  // start[k] becomes the start of row k-1: everything minus the rows from k-1 on.
  Beg suffix = 0;
  for (int32_t k = m; k >= 1; --k) {
    suffix += start[k];
    start[k] = static_cast<Beg>(nnz) - suffix;
  }
  const auto *in = static_cast<const unsigned char *>(val);
  auto *out = static_cast<unsigned char *>(outval);
  const bool payload = in != nullptr && out != nullptr;
  for (int32_t j = 0; j < n; ++j) {
    for (Beg k = beg[j]; k < beg[j + 1]; ++k) {
      const int32_t r = ind[k];
      const Beg p = start[r + 1];
      outind[p] = j;
      if (payload)
        std::memcpy(out + 8 * static_cast<size_t>(p), in + 8 * static_cast<size_t>(k), 8);
      start[r + 1] = p + 1;
    }
  }
  charge(wc, 5.0 * static_cast<double>(nnz) + 3.0 * n);
}

}  // namespace

void scltranspose(int32_t m, int32_t n, const int64_t *beg, const int32_t *len, const int32_t *ind,
                  const double *val, int64_t *outbeg, int32_t *count, int32_t *outind,
                  double *outval, int32_t extra, workctr *wc) {
  transposefiltered(m, n, beg, len, ind, val, outbeg, count, outind, outval, extra, wc);
}

void scltransposecharge(int32_t m, int32_t n, int64_t visited, bool payload, workctr *wc) {
  charge(wc, 2.0 * static_cast<double>(visited) + 3.0 * n);
  if (m <= 0) return;
  charge(wc, 2.0 * m);
  charge(wc, (payload ? 5.0 : 3.0) * static_cast<double>(visited) + 3.0 * n);
}

void scltransposei32(int32_t m, int32_t n, const int32_t *beg, const int32_t *len,
                     const int32_t *ind, const double *val, int32_t *outbeg, int32_t *count,
                     int32_t *outind, double *outval, workctr *wc) {
  transposefiltered(m, n, beg, len, ind, val, outbeg, count, outind, outval, 0, wc);
}

void scltransposew32(int32_t m, int32_t n, const int32_t *beg, const int32_t *ind, const void *val,
                     int32_t *start, int32_t *outind, void *outval, workctr *wc) {
  transposewords(m, n, beg, ind, val, start, outind, outval, wc);
}

void scltransposew64(int32_t m, int32_t n, const int64_t *beg, const int32_t *ind, const void *val,
                     int64_t *start, int32_t *outind, void *outval, workctr *wc) {
  transposewords(m, n, beg, ind, val, start, outind, outval, wc);
}

}  // namespace zelvon
