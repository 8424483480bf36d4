// Symmetric images of pool cuts: the generators of the model's symmetry group (and the powers
// of the generators held as cycles) map the columns of the LP's cuts onto other columns; an
// image the LP point violates is filed as a cut of its own.
#pragma once

#include <cstdint>

namespace zelvon {

struct cutlist;
struct mipnode;
struct mipsearch;
struct workctr;

// Images of the active cuts of the search's pool under the stored generators of the search's
// symmetry record (generators of the whole model's group, found at the root; node-local
// detections are never used). Only cuts that hold at every feasible point (mipcut's primal
// flag) and that are neither lazy constraints nor their LP rows are mapped: a cut that rests on
// a dual or symmetry argument is met by some optimum, and its images may be met by none; and a
// permutation is applied only when it maps the global bounds onto themselves. Each
// image keeps the sense, type, right-hand side, scale and rank of its cut and is filed when x
// violates it by more than 0.001 (and cutviolcheck accepts it); a cut gives at most 10 images
// per call. Nothing at a node whose symmetry handling is off. *count grows by the images filed.
// 0, 10001 or an error of filing.
int sepcandrec(mipnode *node, mipsearch *search, const double *x, int32_t *count, workctr *work);

// One permutation perm (the identity except on the nmoved columns of moved, whose incidence in
// the active cuts sums to incidence): the images of the active cuts that hold a moved column.
// colstart/colcut is the column incidence of the active list (per column the positions of the
// cuts holding it), images the per-cut counter of images filed in this call (a cut collected
// for the permutation is marked by its complement meanwhile), list, cols and vals scratch of
// at least the active count and the longest cut. *units grows by the work spent.
int sepcandrecimg(mipsearch *search, const cutlist &active, const double *x, int32_t nmoved,
                  int64_t incidence, const int32_t *moved, const int32_t *perm,
                  const int64_t *colstart, const int32_t *colcut, int32_t *list, int32_t *cols,
                  double *vals, int32_t *images, int32_t *count, double *units, workctr *work);

}  // namespace zelvon
