// The primal side of the simplex engine: the primal simplex with its crashes, pricing, ratio tests
// and basic solution, sifting for wide LPs, the network simplex, and the consistency checks of the
// work area. The driver (lp/dual) selects among them.
#pragma once

#include "lp/primal/netsimplex.h"
#include "lp/primal/sifting.h"
#include "lp/primal/spxcheck.h"
#include "lp/primal/spxprimal.h"
#include "lp/primal/spxprimalbulk.h"
#include "lp/primal/spxprimalcrash.h"
#include "lp/primal/spxprimaldual.h"
#include "lp/primal/spxprimalloop.h"
#include "lp/primal/spxprimalpartial.h"
#include "lp/primal/spxprimalprice.h"
#include "lp/primal/spxprimalratio.h"
#include "lp/primal/spxprimalsol.h"
#include "lp/cleanup/spxintwatch.h"
