// The piecewise-linear simplex: the segment state of a work area and the primal simplex that
// moves columns across breakpoints.
#pragma once

#include "lp/pwl/pwlprimal.h"
#include "lp/pwl/pwlseg.h"
