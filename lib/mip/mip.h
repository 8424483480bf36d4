// The MIP area's internal header: what the branch-and-cut offers the rest of the library. Each
// unit sits in its own folder with a header of its own: search/ (the search record, setup, driver,
// root loop, state queries and termination tests, log, callback values), nodelp/ (the LP
// relaxation and the node LP solve), node/ (node records, queue and selection, workers and node
// processing), branch/ (pseudocosts, candidate selection, strong branching, children), cuts/
// (cut records and pool, search domain, separation sweep and the combinatorial separators),
// sepgeneral/ (the tableau and aggregation separators), solutions/ (solution store and
// submission, pool and copy-out, MIP starts), propagate/ (the propagation domain and bound
// propagation), symmetry/ (generators and their lexicographic-leader rows), components/ (disconnected components solved apart), heuristics/ (the primal
// heuristics run around the driver).
#pragma once

#include "mip/branch/branch.h"
#include "mip/components/compsolve.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/cutrec.h"
#include "mip/cuts/cutsep.h"
#include "mip/cuts/mipdomain.h"
#include "mip/heuristics/heurpartition.h"
#include "mip/heuristics/heurmipstart.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/node/nodequeue.h"
#include "mip/nodelp/nodelp.h"
#include "mip/propagate/obbt.h"
#include "mip/propagate/propdomain.h"
#include "mip/propagate/propobj.h"
#include "mip/search/mipcbinfo.h"
#include "mip/search/miplog.h"
#include "mip/search/mipprob.h"
#include "mip/search/miproot.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipsolve.h"
#include "mip/search/mipstate.h"
#include "mip/solutions/solcopy.h"
#include "mip/solutions/solpool.h"
#include "mip/solutions/solstore.h"
#include "mip/symmetry/symmetry.h"
