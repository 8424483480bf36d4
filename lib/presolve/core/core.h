// The presolve working model and everything the reductions change it through: storage and node
// pool, construction, activities and implied bounds, fixing and row deletion, substitution and
// storage additions, conditional rows, the change queue, the reduction records, limits and
// progress. The names other parts use for some of these are aliased here.
#pragma once

#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/precondrow.h"
#include "presolve/core/preconst.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prelimits.h"
#include "presolve/core/premodelcreate.h"
#include "presolve/core/prerec.h"
#include "presolve/core/presearch.h"
#include "presolve/core/presubst.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

inline int prechgqcolflag(const prechgq *q, int32_t j) { return preqcolflagged(q, j); }
inline int prechgqrowflag(const prechgq *q, int32_t i) { return preqrowflagged(q, i); }
inline void prechgqcolsround(const prechgq *q, int32_t *count, const int32_t **list) {
  preqcolsext(q, count, list);
}
inline void prechgqrowsround(const prechgq *q, int32_t *count, const int32_t **list) {
  preqrowsext(q, count, list);
}
inline void prechgqflagall(prechgq *q, prewmodel *w) { preqflagall(q, w); }
inline int precolneedspurge(const prechgq *q, int32_t j) { return preqcolpurging(q, j); }
inline int prerowneedspurge(const prechgq *q, int32_t i) { return preqrowpurging(q, i); }
inline void prepurgemarked(prechgq *q, prewmodel *w) { preqpurge(q, w); }
inline void preqaggcols(prechgq *q, prewmodel *w, int32_t *count, int32_t *buffer) {
  preqflaggedcols(q, w, count, buffer);
}
inline void premarkcolrowsagg(prechgq *q, const prewmodel *w, int32_t j) {
  premarkcolrowspurge(q, w, j);
}
inline void premarkrowcolsagg(prechgq *q, const prewmodel *w, int32_t i) {
  premarkrowcolspurge(q, w, i);
}
inline bool precolqdown(const prewmodel *w, int32_t j) { return precolqnonneg(w, j); }

}  // namespace zelvon
