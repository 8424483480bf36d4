// The exchange of distributed MIP: the manager moves open nodes, pseudocosts, solutions and
// statistics between the searches of its workers. It addresses each worker through a job model
// J: a local one leads through its parent-model link to the model whose search the worker runs
// (the worker search: that model's own search, or the search of its presolved model), a remote
// one (remote number above 0) lives on a server, and every call on it goes there.
//
// Nodes travel as a buffer laid out as a node-file batch: the node records one after the other,
// each leading with its own size (nodefilerecsize) and flattened against the exporting search's
// global bounds, nothing before, between or after them. An imported buffer is checked whole
// before any node of it enters the queue.
//
// The calls run in the manager's thread while the worker's search is idle; they take no lock.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"

namespace zelvon {

struct mipsearch;
struct pretrans;
struct workctr;

// The worker search of a local job model, NULL when J has no parent model or the parent model
// no search. The active search is the search of the worker search's chain that is running.
mipsearch *nodejobsearch(const ZLVmodel *J);
mipsearch *nodejobactive(const ZLVmodel *J);

// Moves every worker's buffer heap and stack into the global queue (stack entries from the last
// to the first; a node at or above the cutoff is released). Local and finished lists stay. 0 or
// 10001 (the nodes not yet moved stay where they were).
int nodequeuegather(mipsearch *search);

// Takes up to *count best open nodes out of the worker search into a new buffer (allocated from
// J's environment; the caller frees it with envfree): *count the nodes taken, *size the bytes,
// *bestbound the bound of the first (-1e100 when none). J's OpenNodeCount and TOpen fall by the
// count. 10005 without a worker search, 10001 (then every node stays in the queue).
int nodeexport(ZLVmodel *J, int32_t *count, uint64_t *size, unsigned char **buffer,
               double *bestbound);
// Puts the nodes of a buffer from nodeexport into the worker search's queue, attached to its
// active search: a node below the cutoff first lowers the queue's floor to its bound, one at or
// above it is released. J's OpenNodeCount and TOpen rise by the nodes queued. A buffer whose
// records do not each fit the bytes left and the search's sizes, or whose stated size is not
// the record size of the node it holds, is refused whole with 10003;
// 10005 without a worker search, 10002 for a missing buffer, 10001.
int nodeimport(ZLVmodel *J, uint64_t size, const unsigned char *buffer);
// Drops every open node of the worker search (queue, parked nodes, node files, the workers'
// heaps and stacks); J's OpenNodeCount and TOpen become 0. The queue's floor is left where it
// is: an empty queue is no proof of the bound. 10005 without a worker search.
int nodediscard(ZLVmodel *J);
// The open nodes with a bound below x: those on the workers' stacks, and those of the queue's
// heap reached from its root through nodes below x only (a node under one at or above x is not
// counted). Buffer heaps, local lists, parked nodes and node files are not counted. 10005
// without a worker search (*count 0).
int nodeparentopencount(ZLVmodel *J, int64_t *count, double x);
// Copies of the presolve transforms of the active search's chain, from the active search up
// through the parent-search links (NULL slots for searches without a transform): *out an array
// of *count transforms from J's environment (each freed with pretransfree, the array with
// envfree). Each copy is rebuilt from the transform's image (nodepack, nodeunpack), as a remote
// worker's would be. On an error no array is returned and *count says how many had been built.
// 10005 without a worker or active search, 10024 for a transform that has no image, 10001.
int nodetransformcopy(ZLVmodel *J, int32_t *count, pretrans ***out);

// The statistics nodejobstats reads; each value is written only when its pointer is given.
// timers: 24 doubles, the work readings of the main search's work-phase stopwatches.
struct nodejobstatsout {
  int32_t *ncols = nullptr;
  double *objval = nullptr;
  double *objbound = nullptr;
  double *objboundc = nullptr;
  double *openbound = nullptr;  // smallest bound of the worker search's queue
  double *nodecount = nullptr;
  double *topen = nullptr;
  int32_t *activecuts = nullptr;
  double *restartnodes = nullptr;  // explored count at the last restart, -1 before any
  double *itercount = nullptr;
  double *itercount0 = nullptr;
  int32_t *varbranch = nullptr;
  double *granularity = nullptr;
  double *objconstant = nullptr;
  double *timers = nullptr;
};
inline constexpr int NODEJOB_TIMERS = 24;
// Reads J's MIP result record and, while the worker search and its active search exist, the
// search's figures (otherwise: column count -1, open bound ObjBoundC, no cuts, restart count
// -1, VarBranch -1, granularity and constant 0, zero timers). work is the counter the worker
// search runs under while it runs (NULL for an idle search): a running stopwatch reads its sum
// so far plus the work since it started, which only that counter tells. 10005 without a result
// record, or for timers of a running search without its counter (nothing is written then).
int nodejobstats(ZLVmodel *J, const nodejobstatsout &out, const workctr *work = nullptr);
// Sets the worker search's explored count, restart node count (-1: none), simplex iterations and
// stopwatch readings (timers as in nodejobstats; NULL leaves them, otherwise the search's total
// work is summed again from them; a running stopwatch reads the given value at work's reading
// and goes on from there). 10005 without a worker search, or for timers of a running search
// without its counter (nothing changes then).
int nodejobsetstats(ZLVmodel *J, const double *timers, double explored, double restartnodes,
                    double iters, const workctr *work = nullptr);

// The objective pseudocosts of the active search: reliability threshold, strong-branching
// iteration limit and iterations, and, over its *n columns, the down counts followed by the up
// counts (*counts) and the down sums followed by the up sums (*sums), both from J's environment
// (freed with envfree). 10005 without a worker or active search or table, 10001.
int brpcexport(ZLVmodel *J, int32_t *n, int32_t *reliab, int32_t *sbiterlimit, double *sbiters,
               int32_t **counts, double **sums);
// Writes them back in the same layout. 10005 unless the active search exists with n columns;
// 10003 for a negative count or a sum that is not a finite non-negative number (nothing
// changes then).
int brpcimport(ZLVmodel *J, int32_t n, int32_t reliab, int32_t sbiterlimit, const int32_t *counts,
               const double *sums, double sbiters);

// Offers a point in the worker search's columns to its solution store (source tag 8193) with
// its objective there. A point that fails the search's solution check (bounds, rows,
// integrality, lazy constraints) is not stored: 10003. 10005 without a worker search.
int solsubmitjob(ZLVmodel *J, const double *x);
inline constexpr int32_t SOLSRC_JOB = 8193;

}  // namespace zelvon
