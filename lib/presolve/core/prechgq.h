// The change queue of a working model: which rows and columns changed since a level's last
// compaction. Level 0 lists every live row and column; levels 1 and 2 are two independent sets
// of what changed, each consumed by its own compaction. The neighbourhood drains widen a
// level's changes to distance 1, 2 or 3 (or to everything once the changed set is a sizeable
// share of the model). Two further bits per entry serve the aggregation (purge pending,
// flagged).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;

// Flag-byte bits.
inline constexpr uint8_t PREQ_LISTED1 = 0x01;
inline constexpr uint8_t PREQ_MARKED1 = 0x02;
inline constexpr uint8_t PREQ_LISTED2 = 0x04;
inline constexpr uint8_t PREQ_MARKED2 = 0x08;
inline constexpr uint8_t PREQ_PURGE = 0x10;
inline constexpr uint8_t PREQ_FLAGGED = 0x20;

// Neighbourhood caches, in this order.
enum preqdrain : int32_t {
  PREQ_ROWS1,
  PREQ_COLS1,
  PREQ_ROWS2,
  PREQ_COLS2,
  PREQ_ROWS3,
  PREQ_COLS3,
  PREQ_NDRAINS
};

struct prechgq {
  int32_t nrows;
  int32_t ncols;
  int32_t rowcap;
  int32_t colcap;
  int32_t level;
  uint8_t *rowflag;
  uint8_t *colflag;
  int32_t rowcur[3];
  int32_t rowext[3];
  int32_t *rowlist[3];
  int32_t colcur[3];
  int32_t colext[3];
  int32_t *collist[3];
  int32_t armed[3];
  int32_t cachecnt[PREQ_NDRAINS][3];   // -1 = not computed
  int32_t *cachebuf[PREQ_NDRAINS][3];  // levels 1 and 2 only
};

int preqcreate(prechgq **out, ZLVenv *env, prewmodel *w);
void preqfree(prechgq **qP, ZLVenv *env);
int preqgrow(prechgq *q, ZLVenv *env, int32_t k);
int preqgrowrows(prechgq *q, ZLVenv *env, int32_t k);

void premarkrow(prechgq *q, int32_t row);
void premarkcol(prechgq *q, int32_t col);
void premarkrows(prechgq *q, int32_t n, const int32_t *rows);
void premarkcols(prechgq *q, int32_t n, const int32_t *cols);
void premarkrowcols(prechgq *q, const prewmodel *w, int32_t row);
void premarkcolrows(prechgq *q, const prewmodel *w, int32_t col);

inline int preqlevel(const prechgq *q) { return q->level; }
inline void preqsetlevel(prechgq *q, int level) { q->level = level; }
void preqcompact(prechgq *q, prewmodel *w);

void preqrows(const prechgq *q, int32_t *count, const int32_t **list);
void preqcols(const prechgq *q, int32_t *count, const int32_t **list);
void preqrowsext(const prechgq *q, int32_t *count, const int32_t **list);
void preqcolsext(const prechgq *q, int32_t *count, const int32_t **list);

void preqrows1(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list);
void preqcols1(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list);
void preqrows2(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list);
void preqcols2(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list);
void preqrows3(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list);
void preqcols3(prechgq *q, prewmodel *w, int32_t *count, const int32_t **list);

void preqflagall(prechgq *q, prewmodel *w);
// The flagged columns and the columns of flagged rows (bits cleared), live ones only, into the
// caller's buffer of one entry per column.
void preqflaggedcols(prechgq *q, prewmodel *w, int32_t *count, int32_t *buffer);
void premarkcolpurge(prechgq *q, int32_t col);
void premarkrowcolspurge(prechgq *q, const prewmodel *w, int32_t row);
void premarkcolrowspurge(prechgq *q, const prewmodel *w, int32_t col);
// Unlinks deleted nodes from the lists of purge-pending rows and columns.
void preqpurge(prechgq *q, prewmodel *w);
inline int preqrowpurging(const prechgq *q, int32_t i) { return q->rowflag[i] & PREQ_PURGE; }
inline int preqcolpurging(const prechgq *q, int32_t j) { return q->colflag[j] & PREQ_PURGE; }
inline int preqrowflagged(const prechgq *q, int32_t i) { return q->rowflag[i] & PREQ_FLAGGED; }
inline int preqcolflagged(const prechgq *q, int32_t j) { return q->colflag[j] & PREQ_FLAGGED; }

}  // namespace zelvon
