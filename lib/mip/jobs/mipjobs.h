// Background jobs of the MIP root: concurrent root jobs, each a private single-threaded solve of
// a copy of the search's model in a pooled thread. While a job runs, what it learns that holds
// for the main search flows back through streams in its record: improving solutions, bound
// changes, cuts and objective bounds. Every item carries the job's work reading when it was
// written; the main search takes an item only once its own reading has passed the item's stamp,
// and before it takes anything it waits until the job's reading has passed its own, so what the
// main search receives does not depend on thread timing.
//
// Thread discipline: the job thread writes only its own record. A stream entry is written
// before its count is raised (release store); the main thread loads a count (acquire) before it
// reads the entries below it. The job publishes its work reading through the copy environment's
// publish slot (every limit check raises it) and its stamps are never below a reading it already
// published. The main thread writes the stop flag; the job writes started, done and status.
#pragma once

#include <cstdint>
#include <functional>

#include "env/envlife/envrec.h"
#include "mip/heuristics/heur.h"
#include "mip/search/mipctrs.h"
#include "model/store/mdlrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct cutpool;
struct mipnode;
struct mipsearch;
struct taskrec;

inline constexpr int32_t JOB_MAXJOBS = 10;
inline constexpr int32_t JOB_MAXSOLS = 100;
inline constexpr int32_t JOB_MAXOBJS = 10000;
// Room of the bound stream beyond one entry per column.
inline constexpr int32_t JOB_BOUNDEXTRA = 1000;

// Kinds of root jobs.
enum : int32_t {
  JOB_PLAIN = 1,
  JOB_NOCUTS = 2,
  // The model with its hinted columns fixed at their hints (explicit; also for a QP without
  // hints, solved whole). It streams no bounds and no cuts; with hints its objective bounds hold
  // only for the restriction and are not streamed either.
  JOB_HINTFIX = 8,
  JOB_REPRESOLVE = 10,  // presolved again (with dual reductions off), no root basis handed over
  // A continuous model with quadratic or nonlinear parts, in its form before the reformulation,
  // solved to a local optimum by the NL barrier; its point is queued in the model's own columns
  // and streams nothing else.
  JOB_LOCALNLP = 11,
  // The GPU feasibility jump's job: not built (no GPU), so never started; the root still
  // releases the kind after its first LP.
  JOB_FEASJUMP = 12,
  // The feasibility helper: a short single-threaded solve of the whole model while the root has
  // no solution; it offers its solutions and its proof of infeasibility, never bounds.
  JOB_FEASHELPER = 20,
  // The re-presolve job: presolves a copy under the root's bounds to see whether a restart pays.
  JOB_PRESOLVEJOB = 30,
};

// A bound change: lit is the column for a lower bound, its bitwise complement for an upper bound.
struct jobbound {
  int32_t lit;
  double value;
  double stamp;
};

// An improving solution: x in the columns of the starting search's model (owned).
struct jobsol {
  double *x;
  double obj;
  double stamp;
  int32_t source;
};

// A cut of the job's search in the columns of the starting search's model (arrays owned).
struct jobcut {
  int32_t len;
  int32_t *ind;
  double *val;
  char sense;
  int32_t type;
  double rhs;
  double stamp;
};

// An objective bound of the job's search (internal minimisation form).
struct jobobjbd {
  double value;
  double stamp;
  int32_t tag;
};

struct miprootjob {
  mipsearch *search;  // the search that started the job
  ZLVenv *env;        // allocates the record, its streams and queued vectors (thread-safe)
  ZLVmodel *copy;     // the job's model; its jobs link points back here
  int32_t kind;
  int32_t first, end, index;  // slot range of the batch and the job's own slot
  int32_t ncols, nrows;       // of the starting search's model
  int32_t objon;              // 0 stops the objective-bound writer
  int32_t scentag;            // -1
  workctr work;               // the job's counter (copy of the caller's, advanced by the job)
  double startwork;
  double published;  // the job's published work reading (atomic_ref; raised by its limit checks)
  taskrec *task;

  jobsol sols[JOB_MAXSOLS];
  int32_t solcursor, solcount;  // solcount: release/acquire
  double bestqueued;            // a solution is queued only below it
  // Job side: the job's search holds an improving solution that was not queued (the queue was
  // full, or the point does not map back to the copy's columns). Its cutoff then lies below
  // anything the main search can learn from the queue, and the bound changes and cuts it finds
  // from then on may rest on that cutoff: they are no longer streamed.
  int32_t unshared;

  jobbound *bounds;
  int32_t boundcursor, boundcount, boundcap;  // boundcount: release/acquire
  // Kind 10: per column of the job's presolved model the copy's column it keeps unchanged, -1
  // for a changed column; built by the job thread at the first bound change of its search.
  int32_t *keptmap;
  int32_t keptcount;

  jobobjbd *objs;
  int32_t objcursor, objcount;  // objcount: release/acquire

  jobcut *cuts;
  int32_t cutcursor, cutcount, cutcap;  // cutcount: release/acquire

  // Job side: the bounds of the job's search last reported and the domain version they belong
  // to (the search's columns).
  double *lastlb, *lastub;
  int32_t lastn;
  uint64_t lastversion;
  // Main side: objectives in the main search of the solutions imported so far.
  double mainobj[JOB_MAXSOLS];

  // The main root LP's basis (columns, then nrows rows), handed to the job's root LP as its
  // warm start; NULL when none was handed over.
  int32_t *rootbasis;
  double finishwork;  // the job's reading when its solve returned (valid once done)
  int32_t copystatus;  // the copy's optimization status (read by the main thread once done)
  double deadline;  // the copy's shared work deadline: 1e100, lowered by the main thread to stop it
  int32_t stop;     // written by the main thread
  int32_t started;  // written by the job thread
  int32_t done;     // written by the job thread after everything else
  int32_t status;   // result code of the job's run (valid once done)
  // The feasibility helper's copy carries the bounds of a fixing dive: its infeasibility proves
  // nothing about the model.
  int32_t restricted;
  // The starting search's root statistics when the job started: the work of its root LP solve
  // and the work and outcomes of its heuristics, which the job's root continues from.
  double rootwork;
  heurstats rootheur;
  stopwatch rootheurwatch[MIPSW_COUNT];  // its heuristic stopwatches (mipheurwatchcopy)
};

// The job the model belongs to (the model's jobs link), NULL for an ordinary model.
miprootjob *mipjobof(const ZLVmodel *model);
int32_t mipjobkind(const miprootjob *job);

// A zeroed record with empty streams for a copy of ncols columns and nrows rows (the counts of
// the starting search's model); the work counter starts as a copy of work. NULL when out of
// memory. The copy is linked by the caller.
miprootjob *mipjobnew(ZLVenv *env, int32_t kind, int32_t ncols, int32_t nrows, const workctr *work);
// Frees the record, its queued vectors and streams (not the copy, not a running task).
void mipjobrelease(ZLVenv *env, miprootjob *job);
// Detaches the environment of a job's copy: it reports to nobody but the main search (no
// callbacks, no link to the caller's run) and reads its work deadline from the job and
// publishes its work there.
void mipjobdetachenv(ZLVenv *ce, miprootjob *job);

// The job's current reading: what it published, never below its stamps so far.
double mipjobreading(const miprootjob *job);
// Raises the published reading to w (job side).
void mipjobpublish(miprootjob *job, double w);

// Job side: appends a bound change of column col of the job's copy, sense '>' (lower bound) or
// '<' (upper bound), stamped with the work reading w. Nothing happens for a NULL job, a negative
// column or a column outside the copy, another sense, a non-finite value, a full stream, or a
// job that holds an unshared solution.
void jobaddbdchg(miprootjob *job, int32_t col, char sense, double w, double value);
// Job side: a bound change found by the job's own search (of model searched, the job's copy
// or its presolved model). Kind 10 keeps only columns that its presolve kept unchanged, mapped
// back to the copy's columns; other kinds drop columns beyond the copy. Appended as above.
void miprootjobnotebound(miprootjob *job, ZLVmodel *searched, int32_t col, char sense, double w,
                         double value);
// Job side: queues an improving solution x (columns of the copy) of objective obj (internal
// form of the copy), stamped w; only while the queue has room and obj is below the best queued
// objective. The vector is copied. An improving solution that finds the queue full marks the
// job unshared. 0 or 10001.
int solhelperqueue(miprootjob *job, const double *x, double obj, int32_t source, double w);
// Job side: the job's search s filed a cut (its own columns): it is appended in the copy's
// columns, stamped w. Nothing for kinds without a cut stream (3, the helper), for lazy or
// outer-approximation cuts, a column that does not map back (kind 10 keeps only columns its
// presolve left unchanged; other kinds drop columns beyond the copy), a full stream, or a job
// that holds an unshared solution. 0 or 10001.
int miprootjobnotecut(mipsearch *s, int32_t len, const int32_t *ind, const double *val, char sense,
                      int32_t type, double rhs, double w);
int32_t mipjobcutcount(const miprootjob *job);
// Job side: appends an objective bound (internal form) stamped w, unless it does not raise the
// last entry of the same tag by more than 1e-10 or the stream is off or full.
void miprootjobnoteobjbd(miprootjob *job, double w, double value);

// Job side, called by the job's own search at its node and root steps (search s, the job's
// search): reports the global bounds that tightened since the last call and the search's
// objective bound, and publishes the reading. No-op when s does not belong to a job.
void mipjobpoll(mipsearch *s, workctr *work);
// Job side: the search found a new incumbent x (its own columns) of objective obj (internal).
// It is queued in the copy's columns; an improving one that cannot be (full queue, a point of
// another size or one that does not map back) marks the job unshared.
int mipjobnewinc(mipsearch *s, const double *x, double obj, int32_t source, workctr *work);

// Job side, at the job search's root (before its first LP): installs the main root's basis
// as the root's warm start when the job's model has the copy's columns and at least its rows.
int mipjobadopt(mipsearch *s, mipnode *root);
// The job's search takes the starting search's root statistics over (kinds 1, 4, 5, 6 and the
// presolved kind 10): the root LP work and the heuristics' work, calls and finds, so that the
// heuristic budgets, which weigh the work spent against the total work the job's counter
// continues, count what the starting search spent; its cut rounds start from zero. The job's own
// random sequence stays. Other kinds keep their own statistics.
void mipjobtakerootstats(mipsearch *s, const miprootjob *job);

// Main side: starting, importing and freeing the root jobs of the main search s.
// kind: -1 automatic, 0 none, else that kind; n jobs at most. 0 or 10001.
int miprootjobsstart(mipsearch *s, int32_t kind, int32_t n, workctr *work);
// Waits until each job has passed the main search's reading, then takes what the job stamped
// at or below it: solutions (checked and submitted), bound changes (gated by the cutoff) and
// objective bounds (the queue keeps the last one a kind-2 and a kind-8 job gave). Finished jobs
// are freed. 0 or an error code.
int miprootjobsimport(mipsearch *s, workctr *work);
// The termination test of the caller's root loop: MIP_RUNNING while the search goes on.
using miprootstoptest = int (*)(mipsearch *s, workctr *work);
// Starts the feasibility helper when the root has no solution and the model's structure makes
// one worth it. Once the conditions on the search and its settings hold, the root loop's
// termination test (stoptest, may be NULL) runs again: a root that stopped meanwhile (a limit
// passed while the re-presolve job was collected, an interrupt) starts no helper. 0 or 10001.
int mipfeasjobstart(mipsearch *s, miprootstoptest stoptest, workctr *work);
// Starts the root job that fixes the hinted columns: for a unit-commitment model with hints,
// or for a QP, when the root helpers are automatic (ZELV_PAR_ROOTHELPER -1) and the search has
// at least 4 threads and one free. 0 or 10001.
int miphintjobstart(mipsearch *s, workctr *work);
// Stops and frees every job of the search.
void miprootjobsfreeall(mipsearch *s);
// Stops and frees the jobs of the given kind; the other slots (empty ones included) move down
// in their order and the count drops by the number freed.
void miprootjobsfreekind(mipsearch *s, int32_t kind);
// Starts the local-optimum job (kind 11) at the root of a continuous model with quadratic or
// nonlinear parts when a thread is free and no solution is known; *started 1 when it runs.
// 0 or 10001.
int miplocaljobstart(mipsearch *s, int *started, workctr *work);
// Appends the lazy constraints of the pool (on the search's ncols columns) to copy as rows with
// the Lazy mark 3, so that the copy's search holds them back and enforces them as the main
// search does; the model is updated. 0 or an error of adding the rows.
int miprootjobaddlazy(ZLVmodel *copy, int32_t ncols, const cutpool *pool);

// The search's hints from those of model (the model the search solves): unless
// ZELV_PAR_IGNOREHINTS is set, the hinted columns that presolve kept unchanged. 0 or 10001.
int miphintstake(mipsearch *s, ZLVmodel *model);
void miphintsfree(ZLVenv *env, mipsearch *s);
// Fixes at its hint (lb = ub) every of the n columns whose hint has priority at least 2 and
// lies within [lb, ub] (1e-6 tolerance; a hint just outside is fixed at the bound). Returns the
// number of columns fixed.
int32_t miphintfixings(int32_t n, const double *hint, const int32_t *pri, double *lb, double *ub);

// The re-presolve job (ZELV_PAR_PARPRE at least 1, a main search with at least 2 threads and a
// free thread): started at the root's start. 0 or 10001.
int mipprejobstart(mipsearch *s, workctr *work);
// Takes the job's result: mode 0 only when it is done and the main reading has passed it by a
// margin, mode 1 with a deadline at that point, mode 2 after waiting for its end. A presolved
// copy that shrinks the model enough asks for a restart (the search's restart level 1). The job
// is freed unless mode 0 leaves it running. 0 or an error code.
int mipprejobcollect(mipsearch *s, int mode, workctr *work);
void mipprejobfree(mipsearch *s);
// Jobs the search may start now (threads free for them).
int32_t miprootjobsfree(const mipsearch *s);

// Main side reads: the entries published so far (acquire).
int32_t mipjobboundcount(const miprootjob *job);
int32_t mipjobsolcount(const miprootjob *job);
int32_t mipjobobjcount(const miprootjob *job);

// The main thread's wait on a background job while `waiting` holds: spins (yielding after a
// while), then 1 ms sleeps; the user callback is polled and the main search's own limits are
// checked now and then, so that a stop of the main search ends the wait. Returns 1 when the main
// search must stop.
int mipjobwait(mipsearch *s, workctr *work, const std::function<bool()> &waiting);

}  // namespace zelvon
