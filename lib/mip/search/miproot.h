// The root of a search: miproot empties the queue, creates the root node and runs the root loop:
// the root LP, cut passes until the bound stops moving, the removal of slack cuts, the root
// node line, and the branching of the root (or its solution when the LP is integral).
#pragma once

#include <cstdint>

namespace zelvon {

struct brpctable;
struct mipnode;
struct mipsearch;
struct symrec;
struct workctr;

int miproot(mipsearch *search, workctr *work);

// A root step of a search restarted after its tree had explored nodes (not by a forced restart)
// counts as an explored node: the MIP callback hears of it, with nodecb (the steps from the
// solve of the first cut pass's cuts on, and the root just branched) and outside sub-MIPs the
// MIPNODE callback too (the root as its last LP left it; cuts it adds enter the step's solve),
// and the root's progress line may be printed. The branched root makes two such steps, with
// nodecb and then without, the second standing for its closing solve. Only the search's own
// root (not a job's, which runs in another thread). 0 or the callback's error.
int miprootcallback(mipsearch *search, mipnode *root, int nodecb, workctr *work);

// The root's symmetry step: frees the search's symmetry record and detects the symmetry of the
// problem over the search's current bounds afresh (orbital fixing on the new record when
// orbital is set); *done 1 when it found none. With tighten set and ZELV_PAR_SYMMFIXPASSES not 0,
// symmetric objective fixing and root tightening by symmetry then run on the record; when
// either broke the symmetry (*freed 1), the symmetry left over the new bounds is detected once
// more, unless a restart is requested. A stop of the search after a detection ends the step
// with the root's node line. 0 or an error code.
int miprootsymmetry(mipsearch *search, mipnode *root, int orbital, int tighten, int *done,
                    int *freed, workctr *work);

// Pseudocost sharing over the symmetry orbits (only with generators): in each orbit and each
// direction the member with the largest average gain (sum / count, over the members with a
// positive count; the first in orbit order of equal ones) gives its count and sum to every
// member of its orbit. An orbit none of whose members has an observation stays as it is.
void mipsympcshare(const symrec *rec, brpctable *table);

// The stall rule of the automatic root cut loop. A pass makes progress when it moves the bound
// by more than a share of the bound's size and of the bound's movement since the first root LP,
// both shares growing with the LP's growth g over the model, so that a large LP must pay more
// for its next pass. Passes without progress end the loop the sooner the later they come and
// the more the LP has grown, so a bound that creeps up by small steps ends the loop.
struct cutstall {
  int32_t count = 0;      // passes without progress since the last progress
  double refrows = -1.0;  // LP rows when progress was last seen
};

struct cutpassinfo {
  int32_t pass;       // the pass just solved (1 for the first pass with cuts)
  double obj;         // root LP objective after the pass
  double prev;        // and before it
  double firstbound;  // the first root LP's bound
  double growth;      // the LP's growth g over the model
  double rows;        // LP rows (model rows and cut rows)
  int32_t cutgain;    // a quick solve's cuts moved the bound: any gain counts
  int32_t restarts;   // tree restarts so far
  // Passes before a pass without progress counts against the loop (ZELV_PAR_MINROOTCUTPASSES
  // + 1; 2 when that is automatic).
  int32_t minpasses = 2;
};

// True when the loop ends after this pass. On a small model (fewer than 1000 rows) the LP's
// growth is no cost worth weighing: a dozen cuts double its size while its passes stay cheap,
// and weighing that growth ended the loop after a pass or two, before the cuts that its tree
// search needs. There three passes in a row that gain at most 1e-4 of the bound's size end the
// loop.
bool miprootstalls(cutstall *st, const cutpassinfo &in);

// The LP's growth over the model by its cuts: nonzeros and rows, each as a ratio to the
// model's, less the two the model alone gives (0 without cuts).
double miprootgrowth(double modelnz, double modelrows, double cutnz, double cutrows);

}  // namespace zelvon
