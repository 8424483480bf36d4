// The dual simplex and the simplex driver: the work area every simplex method runs in (with its two
// arithmetic widths), the driver spxsolve through which each simplex solve passes, the dual simplex
// pass with its set-up, crashes, pricing, ratio test, reduced-cost refresh and numerics, the
// row-wise copy of the nonbasic matrix and the parallel pricing tasks, and the start bases and
// the nested presolve-and-solve of a changed LP that the primal side shares.
#pragma once

#include "lp/dual/spxbasiscol.h"
#include "lp/dual/spxcbinfo.h"
#include "lp/dual/spxdual.h"
#include "lp/dual/spxdualcrash.h"
#include "lp/dual/spxdualprice.h"
#include "lp/dual/spxdualratio.h"
#include "lp/dual/spxdualrefresh.h"
#include "lp/dual/spxdualsetup.h"
#include "lp/dual/spxfinalcheck.h"
#include "lp/dual/spxmodel.h"
#include "lp/dual/spxnested.h"
#include "lp/dual/spxnumerics.h"
#include "lp/dual/spxprecision.h"
#include "lp/dual/spxpricetasks.h"
#include "lp/dual/spxrefactor.h"
#include "lp/dual/spxrowcopy.h"
#include "lp/dual/spxsolve.h"
#include "lp/dual/spxstartbasis.h"
#include "lp/dual/spxwork.h"
