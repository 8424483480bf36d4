// The LP area's internal header: what the LP engine offers the rest of the library. Each unit of
// the area sits in its own folder with a header of its own: factor/ (scaling and the basis LU),
// dual/ (the simplex driver, work area and dual simplex), primal/ (primal simplex, sifting,
// network simplex), services/ (solution, basis, B-inverse, ranging), driver/ (the LP driver),
// concurrent/ (concurrent and distributed runs), pwl/ (piecewise-linear objectives) and qp/ (the
// QP simplex on the KKT system).
#pragma once

#include "lp/dual/spxprecision.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "lp/factor/lusolve.h"
#include "lp/factor/scaling.h"
#include "lp/primal/spxcheck.h"
