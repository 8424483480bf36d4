// Automatic method choice of the LP driver: the feature vector of a model, the two stored
// decision trees that score it, and the rules that decide dualization and the barrier branch.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

inline constexpr int LP_NFEATURES = 12;

// One node of a stored decision tree; a negative feature marks a leaf whose value is the
// output. The first child is taken when the threshold is at least the feature value.
struct lptreenode {
  int32_t feature;
  double value;
  const lptreenode *yes;
  const lptreenode *no;
};

// Roots of the two stored trees.
extern const lptreenode *const tree0;
extern const lptreenode *const tree1;

// Class and score of a feature vector.
struct lpmethodresult {
  int cls;  // 1 when score >= 0
  double score;
};

// True when the model data has fewer than 500 columns.
bool lpsmallmodel(const ZLVmodel *model);

// Fills the LP_NFEATURES slots of the model's features (all 0 without rows or columns).
// 0 or 10001.
int lpfeaturevector(ZLVmodel *model, double *vector);

// *cls 0 runs concurrent optimization, 1 the barrier branch. 0 or 10001.
int lpfeatures(ZLVmodel *model, int *cls);

// Stores value into the slot named `name`; other names are ignored.
void lpfeatureslot(double *vector, const char *name, double value);

// Largest magnitude over mean magnitude of the non-zero values, the share of exact repeats and
// the share of near repeats (the last two may be null). 0 or 10001.
int lpcoefstats(ZLVenv *env, const double *values, int64_t count, double *maxratio, double *same,
                double *gunk);

// Walks one tree to its leaf value.
double lptreewalk(const lptreenode *root, const double *vector);

// Scores the vector with both trees.
lpmethodresult lpmethodscore(const double *vector);

// Runs the barrier (or the driver on the dual, when that is favoured) with Method 2.
int lpbarrierpath(ZLVmodel *model, workctr *work);

// 0 keep the primal, 1 dualize, 2 presolve both (only 0 or 1 with dual data).
int lpdualizeauto(ZLVenv *env, ZLVmodel *model, const mdldata *primal, const mdldata *dual,
                  double *ratio);

// The bound threshold for building the dual LP.
double lpinfbndauto(ZLVmodel *model);

// True when the MIP root LP relaxation should be solved through its dual.
bool lprootdualize(ZLVmodel *model);

}  // namespace zelvon
