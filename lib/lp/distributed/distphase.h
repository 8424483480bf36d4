// The steps of the distributed phase of distributed MIP that stand on their own: the length of
// the next cycle, the hand-over of the ramp-up's open nodes, the reading of the workers'
// statuses at the end of a cycle, and the run status the phase ends with.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

// The cycle length of the next cycle. interval: the current one (work units in virtual-time
// mode, seconds in time mode); running: workers that ended the last cycle without reaching its
// soft limit; n: workers; prevtarget: the last node target; minopen: the smallest worker
// open-node count; cost: the average cost of a node (work or seconds per node, > 0).
double distnextinterval(double interval, int running, int n, double prevtarget, double minopen,
                        double cost, int timemode);

// Gives hand-over node k (nodebytes[k] bytes in nodebuffers[k], from env's allocator) to worker
// k mod n, after every worker's own open nodes were dropped: open[i] counts the nodes each
// received. Each buffer is freed and its slot cleared as it goes. 0 or the failing code.
int disthandover(ZLVenv *env, int n, ZLVmodel **jobmodels, int nodecount, uint64_t *nodebytes,
                 unsigned char **nodebuffers, double *open);

// What the workers' statuses at the end of a cycle say: 1 the tree goes on (some worker still
// runs or stopped at its soft limit), 2 every worker exhausted its part of the tree (Optimal,
// Infeasible or Cutoff each), or the status of a worker that stopped for any other reason
// (solution or memory limit, interrupt, numeric trouble): its open nodes are not explored, so
// the run cannot claim a proof.
int distcyclestatus(const int *status, int n);

// The status the phase ends with from the run status it left the cycles with: a run decided by
// the tree or the gap (2) is Optimal with an incumbent, else Cutoff with a finite user Cutoff,
// else Infeasible; every other status stays.
int distfinalstatus(int status, double bestobj, double usercutoff);

}  // namespace zelvon
