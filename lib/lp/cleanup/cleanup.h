// The cleanups after a solve: the integral basis watch of the primal simplex, the cleanup of MIP
// solutions (with the local re-solve of nonlinear ones), and the repair of quadratically
// constrained solutions.
#pragma once

#include "lp/cleanup/lpcleanup.h"
#include "lp/cleanup/lpnlcleanup.h"
#include "lp/cleanup/lpqcclean.h"
#include "lp/cleanup/spxintwatch.h"
