// What the barrier area offers the rest of the system: the interior-point solver for LPs, convex
// QPs and second-order cone programs (ipm/), the sparse symmetric factorization under it
// (ordering/, factor/), second-order cone support (cones/), the convexity checks of quadratic
// matrices (psd/), the first-order PDHG method (pdhg/) and the outer approximation of cones
// (oa/). Each unit folder has its own header; this one gathers them.
#pragma once

#include "barrier/barcbinfo.h"
#include "barrier/barsolve.h"
#include "barrier/cones/barcone.h"
#include "barrier/factor/barfactor.h"
#include "barrier/ipm/barwork.h"
#include "barrier/ordering/ordering.h"
#include "barrier/pdhg.h"
