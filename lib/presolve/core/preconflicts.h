// The working model's store of conflict pairs between binary events. Code j stands for the event
// x_j = 1 and ~j for x_j = 0; a pair (a, b) says that the two events never hold together, so a
// partner code b listed for an event forces x_b = 0 and a listed ~b forces x_b = 1. New pairs
// wait in a pending list until a merge files them into one adjacency array with a list per event
// (event index 2j for j, 2j + 1 for ~j), drops the pairs of removed and marked columns, and
// removes duplicates. The store is changed only between the parallel probing tasks, which read
// it concurrently while no one writes it.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct prewmodel;
struct workctr;

struct preconflicts {
  int32_t ncolsm;   // columns covered by the adjacency (ncols at the last merge); 0 without one
  int32_t ndelm;    // the working model's ndelcols when the lists were last cleaned from column 0
  int64_t *adjbeg;  // 2 ncolsm + 1: start of each event's list in adj; the last is the total
  int32_t *adj;     // partner codes of all events, list after list
  int64_t npend;    // pending pairs
  int64_t pendcap;  // capacity of penda and pendb
  int32_t *penda;   // pending pairs: the smaller code
  int32_t *pendb;   // and the larger one
  int32_t nmarks;   // length of marks, 0 when there are none
  uint8_t *marks;   // 1 for a column whose pairs go at the next merge
};

// Event index of a pair code.
inline int64_t preconflevent(int32_t code) {
  return code >= 0 ? 2 * int64_t{code} : 2 * int64_t{~code} + 1;
}

// Creates an empty store (all fields zero). 0 or 10001.
int preconflnew(ZLVenv *env, preconflicts **out);
void preconflfree(ZLVenv *env, preconflicts **store);

// 1 when the budget (truncated) is below the stored entries plus the pending pairs, else 0; the
// budget goes to *budget when asked.
int preconflfull(ZLVenv *env, const prewmodel *w, const preconflicts *store, double *budget);
// Appends the pair (min(a, b), max(a, b)) to the pending list unless the store is full (then
// *full is 1 and nothing is added). 0 or 10001.
int preconfladd(ZLVenv *env, const prewmodel *w, preconflicts *store, int32_t a, int32_t b,
                int *full, workctr *work);
// Marks a column whose pairs must be dropped at the next merge. 0 or 10001.
int preconflmark(ZLVenv *env, const prewmodel *w, preconflicts *store, int32_t col);
// Makes the mark array n bytes long (new bytes zero). 0 or 10001.
int preconflmarksize(ZLVenv *env, int32_t n, preconflicts *store);
// Files the pending pairs; *added (optional) receives the adjacency entries added after
// duplicates. 0 or 10001.
int preconflmerge(ZLVenv *env, const prewmodel *w, preconflicts *store, int64_t *added,
                  workctr *work);
// Merges only when more than 10,000 pairs are pending. 0 or 10001.
int preconflflush(ZLVenv *env, const prewmodel *w, preconflicts *store, workctr *work);

}  // namespace zelvon
