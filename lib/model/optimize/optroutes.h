// The solver registry of the optimize path: one entry per solver route that the dispatch and the
// continuous driver hand a model to. Each entry starts at the route's own solver function (in its
// subsystem's folder) and can be replaced, for instance by a test that substitutes a solver and
// records what it saw. Entries are read and written atomically, so a route set before an
// asynchronous optimize is seen by its background thread.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

enum optroute : int32_t {
  ROUTE_LP,              // lpsolve: the LP driver
  ROUTE_BARRIER,         // barsolve: full barrier solve
  ROUTE_PDHG,            // pdhgsolve: full PDHG solve
  ROUTE_BARPREPARED,     // barrunprepared: barrier on a prepared model
  ROUTE_PDHGPREPARED,    // pdhgrunprepared: PDHG on a prepared model
  ROUTE_CROSSOVER,       // barrunxover
  ROUTE_OUTERAPPROX,     // oasolve: outer approximation of second-order cones
  ROUTE_NLBARRIER,       // nlbarroot: root NL barrier
  ROUTE_NLLOCAL,         // nllocalsolve: local NLP through the presolved model
  ROUTE_MIP,             // mipsolve
  ROUTE_MIPIMPROVE,      // mipsolveimprove
  ROUTE_CONCURRENT,      // concenvsolve
  ROUTE_DISTCONCURRENT,  // distconcsolve
  ROUTE_CONCMIP,         // concmipsolve
  ROUTE_DISTCONCMIP,     // distmipsolveconc
  ROUTE_DISTMIP,         // distmipsolvedist
  ROUTE_MULTIOBJ,        // mobjoptimize
  ROUTE_SCENARIO,        // scenoptimize
  ROUTE_REMOTE,          // rmtoptimize
  ROUTE_COUNT
};

using optroutefn = int (*)(ZLVmodel *model, workctr *limits);

// Runs the route's current solver.
int optroutecall(optroute route, ZLVmodel *model, workctr *limits);

// Replaces the route's solver (NULL puts the default back); returns the previous one.
optroutefn optrouteset(optroute route, optroutefn fn);

// The default solver of a route.
optroutefn optroutedefault(optroute route);

}  // namespace zelvon
