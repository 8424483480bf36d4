// Relaxation-induced neighbourhoods of a reference point (the incumbent, else the search's guide
// point): each builds an ordered list of columns with a target value per column and hands it to
// the fix-and-propagate trial, which fixes the list in order until its fixing rule is met and
// solves the rest as a sub-MIP. They differ in which point gives the targets and in the order:
//
//   heurrins mode 0 (23): LP point (now and then the reference point) rounded; columns on which
//     LP point and reference agree first, all of them fixed before the fixing rule applies;
//   heurrins mode 1 (23): as mode 0, with the adaptive fraction from the first entry on;
//   heurrins mode 2 (25): reference point rounded; the same order with mirrored pairs of the
//     list swapped at random;
//   heurrins2 (24): reference point rounded; random weights that favour agreement of LP point,
//     reference point and the second stored solution;
//   heurrins3 (26): reference point rounded; the columns where the reference point departs most
//     from the mean of the first stored solutions first.
//
// Each returns 0 or an error code (10001, or the trial's) and writes the best objective the
// trial's sub-MIP found to objout (1e100 when none); the sub-MIP submits the points itself.
#pragma once

#include <cstdint>

#include "mip/heuristics/heur.h"

namespace zelvon {

struct heurargs;

inline constexpr int32_t HEUR_RINSMEAN = 26;

// The ordering of the neighbourhoods. vtype gives the column types ('C' continuous). The npreset
// entries of preset go first in their order; then every non-continuous column keyed by
// |xlp - ref| (0 without an LP point) plus a random tie-break of at most 1e-6, and every
// continuous SOS member whose target is within 1e-5 of zero keyed by |xlp| (0 when that is at
// most 1e-5). The appended entries are sorted: the a leading ones whose key is at most 1e-6
// (the agreeing columns) by descending |reduced cost| (random tie-break), the others by
// ascending disagreement. key holds one double per column (its entries mark listed columns;
// left as scratch), out and scratch room for one entry per column. *count receives the list
// length, *agreeing (may be NULL) npreset + a.
void heurfixorder(const mipprob &p, const char *vtype, uint64_t *rng, const double *xlp,
                  const double *ref, const double *target, const double *rc, int32_t npreset,
                  const int32_t *preset, double *key, int32_t *out, double *scratch, int32_t *count,
                  int32_t *agreeing);

// The feedback of a neighbourhood's sub-MIP for the adaptive fixing fraction, from its status,
// best objective and node count: a node limit without a solution asks to fix more (the counter
// becomes min(counter, 0) + 1), a sub-MIP settled at its root without one (optimal, infeasible,
// infeasible or unbounded, cut off) to fix less (max(counter, 0) - 1). A trial that only
// loaded (status 1), or found a solution, says nothing. adjust may be NULL.
void heurrinsadjust(int *adjust, int status, double obj, double nodes);

// The reference point of the neighbourhoods: the incumbent, else the guide point of the
// worker's slot; NULL when there is neither.
const double *heurrinsref(mipsearch *s, mipworker *worker);

// heurrins2: adjust (may be NULL) as heurrins's. heurrins3 keeps no feedback.
int heurrins2(mipnode *node, mipworker *worker, uint64_t *rng, int *adjust, double *objout,
              workctr *work, double budget);
int heurrins3(mipnode *node, mipworker *worker, uint64_t *rng, double *objout, workctr *work,
              double budget);

// Entries of the heuristic table: heurrins with args.mode (mode 2 under identifier 25) and
// args.fraction (used by mode 0), without feedback; heurrins2 and heurrins3; all with
// args.budget.
int heurrinsentry(heurargs &args);
int heurrins2entry(heurargs &args);
int heurrins3entry(heurargs &args);

}  // namespace zelvon
