// Piecewise-linear objectives: their store, pending changes and the simplex that solves them.
#pragma once

#include "lp/pwl/pwlobj.h"
#include "lp/pwl/pwlpend.h"
#include "lp/pwl/pwlsimplex.h"
