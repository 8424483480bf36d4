// Presolve reductions that solve parts of the working model as models of their own: the
// connected components, the blocks hanging off the model through one two-valued integer column,
// and the lower-bound proof by a restricted copy. Every sub-model is built, solved and freed
// here; its answer is used only when the solve ends optimal and its point passes the
// tolerances in the original numbers.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Splits the working model into its connected components and solves the parts, smallest first,
// as models of their own; a part solved to proven optimality gets its columns fixed and its
// rows deleted. The largest part is solved only when some smaller part stayed and it is below
// half of the whole. *count receives the number of columns removed (on every return). 0, 17
// when a part's solve ran out of memory, 10001, or the error of a called routine.
int precomponents(prewmodel *w, ZLVenv *env, stopwatch *watch, int32_t *count);

// Finds the cut columns of the column graph (rows as rings, quadratic objective pairs as edges)
// that are integer with exactly two values, and solves each block below such a column for both
// of its values (prebiconblock). 0 (also when nothing was done or the budget ran out), 10001,
// or the error of a block solve or of the limit check.
int prebiconnected(ZLVenv *env, prewmodel *w, stopwatch *watch);

// The column graph: adjacency starts (ncols + 1) and sorted neighbour lists without
// duplicates, both allocated on env; both NULL when the graph has no edge. 0 or 10001.
int prebicongraph(prewmodel *w, ZLVenv *env, int64_t **startsP, int32_t **neighboursP,
                  workctr *work);

// Blocks found by one depth-first search from root: visit positions [blockbeg[k],
// blockend[k]) of order hold the columns of block k, whose cut column parent lies outside it.
// Returns the number of columns visited.
struct prebicondfsstate {
  int32_t *stack;
  int64_t *edgepos;
  int32_t *disc;
  int32_t *low;
  int32_t *parent;
  int32_t *order;
  int32_t *blockbeg;
  int32_t *blockend;
};
int32_t prebicondfs(const prewmodel *w, prebicondfsstate *st, const int64_t *starts,
                    const int32_t *neighbours, int32_t root, int32_t *nblocks, workctr *work);

// Column-indexed scratch of the block solve, ncols entries each: the column map (-1 for every
// column between calls), the slopes and intercepts of the columns made affine in the cut
// column, and the list of those columns.
struct prebiconscratch {
  int32_t *map;
  double *slope;
  double *intercept;
  int32_t *list;
};

// Solves the block of k columns cols, joined to the rest only through one integer column X of
// two values, for X at each value, and replaces the block by the solutions: columns fixed or
// made affine in X, or X fixed when one value leaves the block infeasible. 0 also when the block
// is left alone; 10001 or the error of the model interface, the solve, prefixcol or preelimcols.
int prebiconblock(prewmodel *w, ZLVenv *env, prebiconscratch *scratch, const int32_t *cols,
                  int32_t k, const stopwatch *watch, workctr *work);

// Proves the stored solution sol (objective value 4 on a model of binary columns with a rigid
// pattern of rows) optimal by solving a copy of the model with most rows deleted; when the copy's
// optimum exceeds 3.5 every column is fixed at its value in sol. 0 (nothing done, or the columns
// fixed), 10001, or the error of a model-interface, solve or fixing call.
int presubsolvesol(ZLVenv *env, prewmodel *w, const double *sol);
// The same for the best solution of the MIP result record of the model being presolved; nothing
// without one.
int presubsolve(ZLVenv *env, prewmodel *w);

}  // namespace zelvon
