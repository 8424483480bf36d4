// Condition numbers of the simplex basis of a model's work area: the 1-norm estimate (Kappa), the
// exact infinity-norm condition number (KappaExact) and the 2-norm estimate from the dual
// steepest-edge weights (N2Kappa). All work on the scaled basis as the work area holds it, the
// slack of row i being the unit column of row i. The dispatchers spxkappasel, spxkappaexactsel
// and spxn2kappasel (declared in spxsolget.h and spxwork.h) test availability and pick the width.
#pragma once

#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// The three measures in width T; the work area must hold a factor of that width. Each gives 0
// for m = 0 and 1.0 while the factor waits for a refactorization.
template <typename T>
int spxkappa(spxwork *work, double *estimate, workctr *wc);
template <typename T>
int spxkappaexact(spxwork *work, double *value, workctr *wc);
template <typename T>
int spxn2kappa(spxwork *work, double *estimate);

}  // namespace zelvon
