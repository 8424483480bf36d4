// The solver registry of the optimize path.
#include "model/optimize/optroutes.h"

#include <atomic>

#include "barrier/barsolve.h"
#include "barrier/pdhg.h"
#include "features/multiobj/multiobj.h"
#include "lp/concurrent/concurrent.h"
#include "lp/driver/lpsolve.h"
#include "mip/mip.h"
#include "nonlinear/nlbarsolve.h"
#include "remote/rmtoptimize.h"

namespace zelvon {

namespace {

// Adapts rmtoptimize, which takes the model alone, to the optroutefn signature; the limits are
// dropped.
int remoteroute(ZLVmodel *model, workctr *) { return rmtoptimize(model); }

// Indexed by optroute, so the order must follow the enum: entry 9, for instance, is mipsolve for
// ROUTE_MIP.
constexpr optroutefn DEFAULTS[ROUTE_COUNT] = {
    lpsolve,          barsolve,     pdhgsolve,     barrunprepared, pdhgrunprepared,
    barrunxover,      oasolve,      nlbarroot,     nllocalsolve,   mipsolve,
    mipsolveimprove,  concenvsolve, distconcsolve, concmipsolve,   distmipsolveconc,
    distmipsolvedist, mobjoptimize, scenoptimize,  remoteroute};

// The constant initialisers fill the slots before any dynamic initialisation runs, so no call can
// find an empty slot.
std::atomic<optroutefn> routes[ROUTE_COUNT] = {
    DEFAULTS[0],  DEFAULTS[1],  DEFAULTS[2],  DEFAULTS[3],  DEFAULTS[4],
    DEFAULTS[5],  DEFAULTS[6],  DEFAULTS[7],  DEFAULTS[8],  DEFAULTS[9],
    DEFAULTS[10], DEFAULTS[11], DEFAULTS[12], DEFAULTS[13], DEFAULTS[14],
    DEFAULTS[15], DEFAULTS[16], DEFAULTS[17], DEFAULTS[18]};

// Without this check, a route added to the enum alone would get a null function pointer.
static_assert(ROUTE_COUNT == 19, "every route has a default and a registry slot");

}  // namespace

int optroutecall(optroute route, ZLVmodel *model, workctr *limits) {
  return routes[route].load(std::memory_order_acquire)(model, limits);
}

optroutefn optrouteset(optroute route, optroutefn fn) {
  // The exchange swaps and fetches in one step, so the caller gets exactly the function it
  // displaced and can restore it later.
  return routes[route].exchange(fn != nullptr ? fn : DEFAULTS[route], std::memory_order_acq_rel);
}

optroutefn optroutedefault(optroute route) { return DEFAULTS[route]; }

}  // namespace zelvon
