// The guide point of a search: a point over the presolved columns that the search keeps while it
// has no incumbent (a nearly complete MIP start, a point a sub-MIP kept, ...). Heuristics that
// work around a reference point take it when there is no incumbent, and sub-MIPs hand theirs up
// to the search that solved them. Every guide point has a level; a lower level wins, an equal
// level replaces. Once an incumbent exists nothing is stored any more.
//
// Slots: the search keeps one, and so does every worker record. In a round of the parallel tree
// each worker reads and writes its own slot only (the driver copies the search's point into the
// slots before the round and takes the points the workers stored over after it, in worker index
// order); outside the rounds everybody uses the search's slot.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct mipworker;
struct workctr;

// A guide-point slot. The vector is allocated on first use and kept for later points.
struct mipguide {
  double *x;  // one value per presolved column (n of them), NULL before the first point
  int32_t n;
  double obj;  // objective in minimisation form; 1e100 when the slot holds no point
  int32_t level;
  // A worker's slot: a point was stored in it during the current round.
  int32_t fresh;
};

// The level mipparentguidelevel reports when there is no guide point.
inline constexpr int32_t MIP_GUIDE_NOLEVEL = 2000000000;

// Whether the slot holds a point.
inline bool mipguideholds(const mipguide &g) { return g.x != nullptr && g.obj < 1e100; }

// The slot the calling thread uses: in a round of the parallel tree the worker's (w, else the
// worker the thread runs), NULL for a thread that runs none; else the search's.
mipguide *mipguideslot(mipsearch *s, mipworker *w);
// Reads the slot chosen as mipguideslot does; a thread that runs no worker of the round reads the
// search's slot (nobody writes it during a round). 1 when it holds a point; else 0 with *x NULL,
// *obj 1e100 and *level 2000000000. Every output may be NULL.
int mipguideget(const mipsearch *s, const mipworker *w, const double **x, double *obj,
                int32_t *level);
// Stores x as the guide point of the slot mipguideslot gives, while the search has no incumbent
// and the slot holds no point of a lower level. obj 1e101: computed from x. A point whose
// objective is not below 1e100 is not stored. 0 or 10001.
int mipsetguide(ZLVenv *env, mipsearch *s, mipworker *w, const double *x, int32_t level,
                double obj);
// Whether the search has an incumbent or (in the slot the calling thread reads) a guide point.
int miphaspoint(const mipsearch *s);

// On a model after its optimize: whether the search of its presolved model holds a guide point,
// its level (2000000000 when none), and the point in the model's own columns (x_out: one value
// per column of the model; a column the presolve removed without a value takes 0, or its bound
// nearer to 0 when 0 lies outside). *found 0 when there is none. 0, 10001 or the error of the
// mapping.
int mipparenthasguide(const ZLVmodel *model);
int32_t mipparentguidelevel(const ZLVmodel *model);
int mipparentguideget(ZLVenv *env, const ZLVmodel *model, double *x_out, int *found);
// After the sub-MIP sub over the columns of s (with the same columns) was optimized: its guide
// point becomes the guide point of s (mipsetguide with its level) while s has no incumbent and
// the slot holds no point of a lower level. 0 or an error code.
int mipguidefromsub(mipsearch *s, mipworker *w, const ZLVmodel *sub);

// The driver's steps around a round of the parallel tree (the first count workers): before it,
// the search's point goes into every slot that holds none or one of a higher level; after it,
// the points the workers stored during the round are taken over in worker index order as
// mipsetguide takes them. 0 or 10001.
int mipguideroundstart(mipsearch *s, mipworker *const *workers, int32_t count);
int mipguideroundend(mipsearch *s, mipworker *const *workers, int32_t count);
// Releases the slot's vector; the slot holds no point afterwards.
void mipguidefree(ZLVenv *env, mipguide *g);

}  // namespace zelvon
