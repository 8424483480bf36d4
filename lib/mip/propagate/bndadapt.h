// The adaptive-constraint map of a search: the rows of the LP relaxation whose coefficients are
// recomputed from the current local bounds (switch rows of a binary and a continuous column,
// blocks of auxiliary rows of bilinear and function rows), with per-entry flags that tell their
// readers whether a row currently rests on bounds that are only locally valid.
//
// The map is not built yet (the setting AdaptCons, default 0, builds none): a search holds no
// map, and every query answers 0, as a query without a map does. Readers call these queries so
// that rows adapted to local bounds are handled once the map exists.
#pragma once

#include <cstdint>

namespace zelvon {

struct bndadaptmap;
struct nodelpctx;

// Number of entries of the map (0 without a map).
inline int32_t bndadaptcount(const bndadaptmap *map) {
  static_cast<void>(map);
  return 0;
}

// 1 when the LP row belongs to an entry of the map.
inline int bndadaptisrow(const bndadaptmap *map, int32_t row) {
  static_cast<void>(map);
  static_cast<void>(row);
  return 0;
}

// 1 when the row's entry rests, in the LP of the context, on bounds tighter than the search's
// current local bounds; 0 for rows without an entry.
inline int bndadaptflaglocal(const bndadaptmap *map, const nodelpctx *ctx, int32_t row) {
  static_cast<void>(map);
  static_cast<void>(ctx);
  static_cast<void>(row);
  return 0;
}

// 1 when the row's entry in the LP of the context differs from the row as written (switch
// rows) or rests on bounds tighter than the model's own (auxiliary blocks); 0 without an entry.
inline int bndadaptflagchg(const bndadaptmap *map, const nodelpctx *ctx, int32_t row) {
  static_cast<void>(map);
  static_cast<void>(ctx);
  static_cast<void>(row);
  return 0;
}

}  // namespace zelvon
