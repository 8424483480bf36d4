// The building blocks of every concurrent run: the job record, the table of method rows, the
// choice of a run's methods, the header and winner lines, the work bias of deterministic runs,
// the wait loop of the joining thread, the error rules, the fallback choice and the guard that
// stops, waits for and frees every job on every exit.
//
// Threading: job 0 runs in the calling thread, the others on pooled workers. Each job works only
// on its own copy and its copy's environment. The words other threads read while a job runs are
// atomics: the run's stop flag (pushed on every copy's termination list), each copy's concstop
// mark, each job's work deadline (the copy's workdeadline points at it) and done, which a worker
// sets last (release) after finishtime, finishwork and error, and which the joining thread reads
// (acquire) before it reads them.
#pragma once

#include <atomic>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"

namespace zelvon {

inline constexpr int CONC_MAXJOBS = 64;
// Status of a job (or crossover run) that ended without an answer that may win.
inline constexpr int CONC_NOANSWER = -1006;

// Method codes of the job table.
inline constexpr int32_t CONC_PRIMAL = 0;
inline constexpr int32_t CONC_DUAL = 1;
inline constexpr int32_t CONC_BARRIER = 2;
inline constexpr int32_t CONC_PDHG = 6;
inline constexpr int32_t CONC_NONE = -1;

struct concjob {
  ZLVmodel *parent;  // the model the run works for
  ZLVmodel *copy;    // this job's full copy (NULL until made)
  concjob *jobs;     // the first record of the run
  taskrec *task;     // the pooled task running the job (NULL for job 0 and after joining)
  zmutex *runmutex;  // the run's mutex, shared by all jobs
  int32_t parentmethod;
  int32_t deterministic;
  int32_t count;
  int32_t index;
  int32_t *stopflag;  // the run's stop flag (atomic_ref)
  std::atomic<int32_t> done;
  workctr work;  // the job's own work record, a copy of the caller's
  double finishtime;
  double finishwork;
  int32_t error;
  const int32_t *startbasis;  // columns, then rows
  double *startx;             // column values, then row values
  double *starty;             // reduced costs, then row duals
  double bestobj;
  double bestbound;
  double deadline;      // work deadline of the copy (atomic_ref), 1e100 none
  termnode stopnode;    // the stop flag on the copy's termination list
  termnode parentnode;  // the parent's own termination flag on the copy's list
};

// The method rows of concurrent LP runs: row r, job j.
extern const int32_t jobmethod[8][4];

// The run's method row and job count (see the method table of the header lines); rootmark is the
// MIP root LP mark, allowfour 0 permits the four-job row 7, warn prints the warnings. Rows with
// a method that is not built are replaced by the primal and dual simplex row. *outrow (when
// given) receives the row, -1 for a single job.
int concmethods(int threads, ZLVmodel *model, int method, int prefmethod, int concurrentmethod,
                int rootmark, int allowfour, int warn, int *outrow);
// True when the method of a job table entry can run in this build.
bool concmethodbuilt(int32_t method);

// "<name>: <methods>" and the log-shown line (or the user-settings pair), then an empty line.
void conclogheader(ZLVmodel *model, int deterministic, int usersettings, int row);
// The closing lines of a run; records ConcurrentWinMethod of a winner.
void concwinnerlog(ZLVmodel *model, concjob *jobs, int winner, int count, int withcounts,
                   int intcount, workctr *work);
// Advances and scales the work of the jobs before a deterministic run starts.
void concworkbias(ZLVenv *env, int count, concjob *jobs);
// Threads of an interior-point job of a run: the spare threads, except for the barrier of a
// deterministic run, which runs on one thread. Its factorization counts its work as shared
// among its threads, while the threads' wall-clock gain is far smaller, so with more threads the
// other jobs of a deterministic run would wait many times their own time for it to reach their
// work.
int concinteriorthreads(int32_t method, bool deterministic, int spare);
// Waits for a job's done word, polling the user callback of env (may be NULL).
void concjobwait(ZLVenv *env, concjob *job, workctr *work, double interval);
// The error rule after the join; *winner may change. 0 or the error the run returns.
int concerrorpick(ZLVenv *env, int count, concjob *jobs, int *winner, double bound);
int concerrorcheck(ZLVenv *env, concjob *jobs, int count, int *winner, double bestwork);
// The job whose status the model takes when there is no winner.
int concfallbackjob(concjob *jobs, int winner, int count, int deterministic);
// The wait interval of the join: max(D, min(60, 12 D)) with D = DisplayInterval.
double concwaitinterval(ZLVenv *env);

// Sets every copy's concstop mark, lowers every job's deadline to work and, when stop is set,
// raises the run's stop flag; under the run's mutex.
void concannounce(concjob *job, double work, bool stop);
// The job's status as the join sees it: the copy's status, or -1006 without a copy.
int concjobstatus(const concjob *job);

// The winner choice of a join: the jobs are offered in order with their finish work and status.
// A final status (2 to 6) with less work than every earlier one wins; under optimal-first
// selection (ZELV_PAR_CONCURRENTMODE 1) an optimal job with less work than the best optimal
// one replaces a winner that was not optimal.
struct concpick {
  int32_t mode = -1;
  double bestw = 1e100;  // work of the best optimal job (optimal-first selection)
  double bestr = 1e100;  // work of the current winner
  int winner = -1;
  void offer(int j, double w, int s);
};

// Joins job: waits for its done word (polling env's callback), then for its task.
void concjoinjob(ZLVenv *env, concjob *job, workctr *work, double interval);
// Adds a joined copy's callback calls and time to env's record and raises its shared work.
void concmergecallbacks(ZLVenv *env, const concjob &job);
// The spin-time line of a deterministic run (method: the run's Method, spin and total seconds).
void concspinlog(ZLVenv *env, int method, double spin, double total);

// The work phase of a run (algorithm kind 0 on the caller's work record) for one scope.
class concphase {
 public:
  concphase(ZLVenv *env, workctr *work, const mdldata *data);
  ~concphase();
  concphase(const concphase &) = delete;
  concphase &operator=(const concphase &) = delete;

 private:
  workctr *work_;
  int32_t kind_ = 0;
  double factor_ = 0.0;
};

// One run's job records (zeroed), its stop flag and mutex. The destructor stops every job that
// still runs (stop flag, concstop marks), waits for every started task and only then frees the
// copies and the mutex.
class concrun {
 public:
  concrun();
  ~concrun();
  concrun(const concrun &) = delete;
  concrun &operator=(const concrun &) = delete;

  // Creates the mutex and links every record to the run: 0 or the mutex's error.
  int open(ZLVenv *env, ZLVmodel *parent, int count, int parentmethod, int deterministic,
           const workctr *work);
  concjob *jobs() { return jobs_; }
  concjob &job(int j) { return jobs_[j]; }
  int count() const { return count_; }
  // Starts jobs 1 .. count-1 on pooled workers. A job that cannot start records 10001 and is
  // marked done when tolerated is set; otherwise 10001 is returned.
  int start(ZLVenv *env, threadfn body, bool tolerated);
  // Stops every job that still runs and waits for all started tasks.
  void stopall();

 private:
  ZLVenv *env_ = nullptr;
  concjob jobs_[CONC_MAXJOBS];
  int count_ = 0;
  int32_t stopflag_ = 0;
  zmutex *mutex_ = nullptr;
};

// The copy's environment marks of a running job: concrole and the termination flags, undone by
// the destructor.
class concjobmarks {
 public:
  explicit concjobmarks(concjob *job);
  ~concjobmarks();
  concjobmarks(const concjobmarks &) = delete;
  concjobmarks &operator=(const concjobmarks &) = delete;

 private:
  concjob *job_;
  int pushed_ = 0;
};

// The status a model takes from a job that did not win: a job status that is no answer of its
// own (the early-quit mark, or a copy never solved) becomes Numeric, never a model status.
int concfallbackstatus(const concjob *job);

// Records finishtime, finishwork and error, then done (release).
void concjobfinish(concjob *job, int error);

}  // namespace zelvon
