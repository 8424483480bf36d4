// The cleanups after a solve: the integral basis watch of the primal simplex, and the repair of
// quadratically constrained solutions.
#pragma once

#include "lp/cleanup/lpcleanup.h"
#include "lp/cleanup/lpqcclean.h"
#include "lp/cleanup/spxintwatch.h"
