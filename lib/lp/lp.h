// The LP area's internal header: what scaling, the simplex work area and the LU factor of the
// basis offer the rest of the library.
#pragma once

#include "lp/lufactor.h"
#include "lp/lusolve.h"
#include "lp/scaling.h"
#include "lp/spxcheck.h"
#include "lp/spxprecision.h"
#include "lp/spxstartbasis.h"
#include "lp/spxwork.h"
