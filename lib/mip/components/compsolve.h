// Disconnected components: under the current global bounds the search's model may fall apart
// into groups of free columns that no binding row connects. compsolve labels them, packs small
// components into groups, solves every group as a sub-MIP of its own, fixes the columns of each
// group solved to optimality at its optimum (valid: objective and rows separate over the groups)
// and submits the combined solution to the search. Two passes: pass A solves each group once
// under SubMIPNodes and a work budget (Disconnected 1); pass B solves the groups in sweeps with
// growing node limits and may keep the decomposition on the search when several groups stay
// open (Disconnected -1 and 2).
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct compinfo;
struct comprelay;
struct mipsearch;
struct workctr;

// The decomposition a search keeps between calls (embedded in mipsearch, zeroed at set-up).
struct comprec {
  int32_t sweeps;    // pass-B sweeps already started
  int32_t count;     // groups kept; 0: no decomposition
  int32_t finished;  // entries of comps released (groups solved to optimality)
  int32_t *label;    // n + m + s entries: group of every column, row and SOS (0: none)
  double lastlimit;  // node limit of the last sweep started
  compinfo **comps;  // count entries, NULL for a released group
  double *keptx;     // combined column vector of the last call, handed to the next
  int32_t active;    // 1 while sub-models are being solved
  int32_t done;      // a call ended with no kept decomposition: later calls do nothing
  int32_t remain;    // the last pass B ended with at least two groups open (main search)
  comprelay *relay;  // the progress relay while pass B runs, NULL otherwise
  stopwatch watch;   // time and work of the driver's calls (work only)
};

// Runs the gates and the passes. 0 or an error code.
int compsolve(mipsearch *search, workctr *work);
// Releases the kept decomposition (sub-models included); safe without one.
void compfree(mipsearch *search);
void compfreerec(ZLVenv *env, comprec *rec);
// Labels the connected components of free columns, non-redundant rows and SOS constraints the
// bounds do not yet satisfy: label (zeroed; columns, rows, then SOS constraints) gets k in
// 1 .. *count for the elements of component k. 0 or 10001.
int complabel(mipsearch *search, int32_t *count, int32_t *label);
// Packs the components into groups: components of more than 25 free columns stay alone, smaller
// ones share groups of at most 100 free columns, group numbers growing with size. *count becomes
// the group count, label the group numbers, size[0 .. count-1] the free columns of each group
// (size: *count zeroed entries). 0 or 10001.
int compgroup(mipsearch *search, int32_t *count, int32_t *label, int32_t *size, workctr *work);
// Counting sort: list[start[k-1] .. start[k]-1] gets the positions p (ascending) of labels[0 ..
// len-1] with labels[p] = k, for k = 1 .. n; labels 0 are skipped. start has n + 1 entries.
void compbucket(int32_t n, const int32_t *labels, int32_t len, int32_t *start, int32_t *list,
                workctr *work);
// The visiting order of a pass-B sweep over the n components (finished[k] != 0 for a finished
// one); m components have a solution or are finished; components of at most small columns (or
// with a zero objective) come first. order and score get n entries.
void compscore(int32_t n, compinfo *const *comps, const int32_t *finished, int32_t m,
               int32_t *order, double *score, int32_t small, workctr *work);

}  // namespace zelvon
