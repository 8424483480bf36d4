// Batches of basis solves for the crossover primal push: the columns of the next few candidates
// are solved with the unchanged factor in worker tasks; when a candidate is taken, its column is
// corrected for the earlier candidates of the batch that pivoted, and its saved spike is brought
// up to date with the factor's row etas added since the batch was solved. Internal to the
// crossover unit.
#pragma once

#include <cstdint>
#include <vector>

#include "lp/dual/spxwork.h"
#include "lp/factor/lufactor.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

// One candidate of a batch.
template <typename T>
struct xopushslot {
  luvec<T> col;      // the basis solve, by basis position (sparse or dense)
  luvec<T> in;       // the task's input column
  luscvec<T> spike;  // the spike saved for the update (values by index)
  int32_t var = -1;
  int32_t pivrow = -1;   // -1 until it pivots
  double pivval = 0.0;   // the pivot entry of its column
  int32_t dirflag = 0;   // it moved down
  // Its column as taken (corrected), without the pivot entry: the correction of later slots.
  std::vector<int32_t> pidx;
  std::vector<double> pval;
  // Storage behind col, in and spike (solves exchange the arrays of col and in).
  std::vector<int32_t> i1, i2, i3;
  std::vector<T> v1, v2, v3;
};

// The arrays one task solves with instead of the factor's own work arrays.
template <typename T>
struct xopushspace {
  std::vector<T> wval;         // m, zero between uses
  std::vector<int32_t> wmark;  // m, zero between uses
  std::vector<int32_t> wlist;  // 2 (n + m + 1), zero between uses
};

template <typename T>
struct xopushqueue;

// What one worker task of a batch works with.
template <typename T>
struct xopushtask {
  taskrec *handle = nullptr;
  int32_t number = 0;
  xopushqueue<T> *queue = nullptr;
  spxwork *work = nullptr;
  int marking = 0;
  workctr wc{};
};

// The batch queue of one push call.
template <typename T>
struct xopushqueue {
  spxwork *work = nullptr;
  int32_t m = 0;
  int32_t threads = 0;   // thread capacity T (at most 64)
  int32_t capacity = 0;  // batch capacity K (0: no batches)
  std::vector<xopushslot<T>> slots;     // K slots
  std::vector<xopushspace<T>> spaces;   // one per task when T >= 2
  std::vector<xopushtask<T>> tasks;
  std::vector<int32_t> rowpos;          // per row: listed place + 1 in the column being taken
  zmutex *mutex = nullptr;
  // The current batch: its slots, the list positions they were taken from, the row-eta mark.
  int32_t nslots = 0;
  int32_t nextslot = 0;  // next slot a task takes (under the mutex)
  std::vector<int32_t> slotpos;
  int32_t winend = 0;    // list positions below this belong to the current batch
  int32_t etamark = 0;
  int marking = 0;
  // Running totals of the batch sizing: basis solves taken and their nonzeros.
  double solves = 0.0;
  double solvennz = 0.0;
};

// Sizes the queue for the work area and the thread count of its environment: K batch slots
// when the capacity allows batches, per-task spaces and the mutex with two or more threads.
// Returns 0 or 10001.
template <typename T>
int xopushqueueinit(xopushqueue<T> *q, spxwork *work, int32_t threads);
template <typename T>
void xopushqueuefree(xopushqueue<T> *q);

// The size of the next batch from the running totals: the number of candidates (1: a single
// solve in the calling thread) and of tasks.
template <typename T>
void xopushbatchsize(const xopushqueue<T> *q, int32_t *cands, int32_t *ntasks);

// Solves the columns of the nslots filled slots with ntasks tasks (ntasks - 1 through the task
// pool, the last in the calling thread), waits for all of them, adds their work times the
// caller's rate to wc and records the factor's row-eta count as the batch mark. Outside marking
// mode every solve also saves its spike.
template <typename T>
void xopushbatchrun(xopushqueue<T> *q, int32_t ntasks, workctr *wc);

// The body of a worker task (argument: its xopushtask).
template <typename T>
void xopushftrantask(void *arg);

// Takes slot s: its column, corrected for the earlier slots of the batch that pivoted, goes to
// qv (dense by position, zero on entry) with its nonzero positions in qlist, entries at most
// droptol dropped; the saved spike is brought up to date with the row etas added since the batch
// mark and becomes the factor's spike (outside marking mode).
template <typename T>
void xopushslottake(xopushqueue<T> *q, int32_t s, std::vector<double> *qv,
                    std::vector<int32_t> *qlist, double droptol, workctr *wc);

// Records the pivot of slot s (pivot row, entry, direction) with its column without the pivot
// entry, for the correction of later slots.
template <typename T>
void xopushslotpivot(xopushqueue<T> *q, int32_t s, int32_t row, double pivval, int dirflag,
                     const std::vector<double> &qv, const std::vector<int32_t> &qlist);

// Ends the current batch: its unprocessed candidates stay in the list where they are; marks
// (m entries) are zeroed when clearmarks is set and marks is given.
template <typename T>
void xopushbatchreset(xopushqueue<T> *q, int clearmarks, uint8_t *marks);

}  // namespace zelvon
