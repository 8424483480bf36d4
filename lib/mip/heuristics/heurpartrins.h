// The partition neighbourhood: whole partitions of the user's column partitions are fixed at the
// values of a reference point (the incumbent, else the guide point) until the fixed columns
// reach the search's neighbourhood fixing fraction, and the fix-and-propagate trial solves the
// rest.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipnode;
struct mipworker;
struct workctr;

// The partition neighbourhood at node under identifier 53; rng the caller's generator state.
// *objout (may be NULL) receives the trial's best objective (1e100 when none or nothing ran).
// budget is the trial's work budget. 0, 10001 or the trial's error.
int heurpartrins(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work,
                 double budget);

// The order in which partitions are fixed (E + 1 entries, entry 0 partition 0): in nine draws of
// ten a shuffle of 1..E, in the tenth outward from a drawn partition s (s, s + 1, s - 1, s + 2,
// ...), each within 1..E.
std::vector<int32_t> heurpartorder(int32_t E, uint64_t *rng);
// The partitions to fix along order, given the column count per partition (E + 1 entries) and
// the target nphi of fixed columns: partition after partition until the count reaches the
// target, at most E - 2 entries; none with E below 3 or a target of 0. One mark per partition.
std::vector<char> heurpartmarks(const std::vector<int32_t> &order,
                                const std::vector<int32_t> &counts, double nphi);

}  // namespace zelvon
