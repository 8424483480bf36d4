// LP symmetry reduction: an LP whose rows and columns fall into orbits is solved on the model
// with one column per column orbit and one row per row orbit; start vectors go into it and its
// solution comes back as a symmetric solution in the model's solution record, from which
// crossover makes a basic one. The orbits are the cells of the symmetry detection of the MIP
// presolve (lpsymredbuild); lpsymredinstall builds the reduction from orbits given by a caller.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Builds the reduction when the model qualifies and the detection finds orbits: *statusP a
// limit status of the detection or 0, *orbitsP 1 when a reduction hangs on the model.
int lpsymredbuild(ZLVmodel *model, workctr *work, int *statusP, int *orbitsP);

// The reduction from given orbits: colmap (n) and rowmap (m) give every column's and row's
// orbit (0 .. ncolorbits-1, 0 .. nroworbits-1). Nothing is built for a model the reduction does
// not apply to (SOS or general constraints, a quadratic or nonlinear part, a piecewise-linear
// objective, ZELV_PAR_PRESYMMPASSES 0, no rows or no columns). The model data must be unscaled.
// 0 or an error code.
int lpsymredinstall(ZLVmodel *model, int32_t ncolorbits, const int32_t *colmap, int32_t nroworbits,
                    const int32_t *rowmap, workctr *work);

// The reduced model of the orbits (an ordinary model on the model's environment).
int lpsymredmodel(ZLVmodel *model, ZLVmodel **reducedP, int32_t nroworbits, const int32_t *rowmap,
                  int32_t ncolorbits, const int32_t *colmap, workctr *work);

// True when some orbit holds rows of different right-hand sides or columns of different
// objective coefficients, or the column orbits did not pass the exact check (the reduced LP is
// then not equivalent to the model).
bool lpsymrednonuniform(const ZLVmodel *model);

// The model's start vectors into the reduced model (PStart averaged, DStart summed by orbit).
int lpsymredcrushstart(ZLVmodel *model);

// The reduced model's solution into the model's solution record as a symmetric solution, an
// interior one polished to a vertex of the reduced LP first, and orbit members moved to their
// bounds when sparsification applies (ZELV_PAR_SYMMSPARSE); the reduction is freed. 0 or an
// error code.
int lpsymredmapback(ZLVmodel *model, workctr *work);

// A vertex of the reduced LP near its interior solution: on a copy without objective, columns at
// a bound fixed and rows with a non-zero dual made equalities, dual simplex; x and slack (of the
// reduced model) are overwritten when it solves.
int lpsymredpolish(ZLVmodel *reduced, double *x, double *slack, const double *pi, workctr *work);

// Per column orbit (csize: orbit sizes) a sub-LP over its members that keeps their contribution
// to every row and moves members to bounds; x (the model's columns, in its data's orientation)
// takes the new values when they spread, reach a bound and keep the orbit mean. A limit ends
// the step with the model's status set.
int lpsymredsparsify(ZLVmodel *model, const double *csize, double *x, workctr *work);

// Frees the reduced model and the orbit maps.
void lpsymredfree(ZLVmodel *model);

}  // namespace zelvon
