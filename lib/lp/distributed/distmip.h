// Distributed MIP: a MIP solved on worker machines, either as a race of whole solves with their
// own settings (distributed concurrent MIP) or as a ramp-up race whose chosen tree is then
// explored by all workers together in synchronized cycles (distributed MIP).
//
// distmip: the driver (checks, fallbacks, job count, per-job settings, hand-over between the
// two phases, what the user's model receives). distmipconc: the concurrent phase, the worker
// callback through which incumbents of any job reach the user, and the manager's progress line.
// distmipphase: the distributed phase. distbalance: node balancing between workers, the mapping
// of solutions between the user's model and the workers' presolved model, and the gap test.
//
// Every objective and bound of a run is kept in minimization form: the job models are copies of
// the user's model made with the objective sense set to minimize; values are multiplied by the
// user's ModelSense only when they are logged or stored for the user.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;
struct zmutex;
struct pretrans;

// The record every job model's distworkercb is installed with (one per job, zeroed when made).
// In the concurrent phase the columns are the user's and there is no transform chain; in the
// distributed phase the columns are those of the presolved model the workers solve and the
// chain maps their solutions back.
struct distjobrec {
  ZLVmodel *model;        // the user's model
  workctr *limits;        // the run's limits
  int columns;            // length of the solution vectors the jobs report
  int ntrans;             // length of the transform chain (0: none)
  pretrans **trans;       // transform 0 innermost, transform ntrans-1 into the user's model
  int *digits;            // shared: width of the open-node column of incumbent lines
  zmutex *mutex;          // the run's mutex
  int job;                // this job's index
  int njobs;              // the job count
  double nodeoffset;      // nodes explored before this phase
  double *nodecounts;     // shared: per-job node counts (one slot per job)
  double *bestboundc;     // shared: the run's best bound C
  double *incumbent;      // shared: the best objective any job reported
  FILE *log;              // worker log ("worker%d.log") or NULL
};

// The values of the last progress line of the node log, shared by both phases.
struct distlinestate {
  double time;        // elapsed seconds when it was written
  double nodes;       // node total
  double open;        // open-node total
  double bestobj;     // best objective
  double bestboundc;  // best bound C
  double idle;        // idle (and communication) time summed so far
};

// ---- node balancing, solution mapping and gap test (distbalance) ----

// Moves open nodes from the workers with the most to those running short, for a node target of
// target nodes per worker and cycle; open[] and bound[] are updated for the workers changed.
int distbalancenodes(ZLVmodel *model, int n, ZLVmodel **jobmodels, double *open, int64_t *near,
                     double *bound, int target);
// Maps a presolved-space vector x (m values) through the chain into out (one value per column
// of the user's model).
int distuncrushsol(ZLVmodel *model, int t, pretrans **chain, const double *x, int m,
                   double *out);
// Maps a vector of the user's model into the presolved model; *rejected is 1 when it cannot be
// used there (refused by a transform or violating a presolved row by more than 10 x
// FeasibilityTol).
int distcrushsol(ZLVmodel *model, ZLVmodel *presolved, int t, pretrans **chain, const double *x,
                 double *out, int *rejected, workctr *limits);
// 2 when objective and bound (rounded up to the objective's granularity grid) are within
// MIPGap or MIPGapAbs, else 0.
int distgapstatus(ZLVmodel *model, double granularity, double offset, double objective,
                  double bound);

// ---- concurrent phase (distmipconc) ----

// Runs a whole MIP solve of the model on each of the n workers and watches them until one
// finishes (winner), a limit or the gap ends the run, or (distributed 1) the ramp-up picks the
// continuing job. jobmodels[n] is filled here; the other pointers are the driver's run state.
// aggressive is the index of the aggressive job or -1.
int distmipconcphase(ZLVmodel *model, int n, ZLVenv **workers, ZLVmodel **jobmodels,
                     double *idle, double *linetime, int *status, double *bestobj,
                     double *bestbound, double *bestboundc, int *cont, int *winner,
                     double *nodetotal, double *itertotal, int distributed, int aggressive,
                     workctr *limits);
// Callback of every job model (where MIPSOL and MESSAGE) with a distjobrec as its data.
int distworkercb(ZLVmodel *jobmodel, void *cbdata, int where, void *rec);
// The ramp-up threshold: with k = max(2, trunc((n + 2) x stop)), 1e100 while fewer than k of
// values[0..n-1] are below 1e100, else the k-th smallest plus 100 (mode 1, seconds) or plus
// 1e11 (mode 0, work).
double distrampupthreshold(int n, int mode, const double *values, double stop);
// Chooses the job whose latest node goes into the progress line: with a node total x != 0 the
// first job whose reported progress counter grew since counters[job]; with x = 0 the valid job
// with the largest node objective. *index is -1 when there is none; else the node's values are
// returned and counters[*index] remembers the counter shown.
void distpicklogjob(ZLVmodel **jobmodels, int n, double *counters, int *index, double *value,
                    int *depth, int *intinf, double x);
// One MIP start given to a job: the user's start number and the StartNumber it gets there.
struct diststartslot {
  int start;
  int number;
};
// The MIP starts job j of n receives out of k: start s goes to job s mod n as its start number
// s div n; when k + 1 < n, each job m from k + 1 on gets start m mod (k + 1) unless that is k,
// so job k and every (k + 1)-th job after it start without one.
void diststartplan(int k, int n, int j, std::vector<diststartslot> *plan);
// Decimal digits of a count: 1 for x <= 0, else ceil(log10(x) + 1e-10).
int distdigits(double x);
// Writes one progress line of the manager's node log under the mutex when distpicklogjob finds
// a job (or force is set): utilization from idle (the run's idle and communication time so far,
// finish-time shares included by the caller) against last; sets *digits for incumbent lines
// and makes the line's values the new last. Returns 1 when a line was written.
int distprogressline(ZLVmodel *model, zmutex *mutex, ZLVmodel **jobmodels, int n,
                     double *counters, double nodetotal, double opentotal, double bestobj,
                     double bestboundc, double idle, double elapsed, int *digits,
                     distlinestate *last, int force);
// Elapsed seconds of a run: wall time minus the limits' start time, 0 when it carries none.
double distelapsed(const workctr *limits);

// ---- distributed phase (distmipphase) ----

// Continues the search of job cont on all n workers in synchronized cycles. The hand-over
// nodes (nodecount entries of nodebytes, nodebuffers, nodebounds) come from job cont; each
// buffer is freed and its entry cleared as the node goes to a worker.
int distmipphase(ZLVmodel *model, int cont, int n, ZLVenv **workers, ZLVmodel **jobmodels,
                 int nodecount, double *nodetotal, double *itertotal, double *idle,
                 double *linetime, int *status, double *bestobj, double *bestbound,
                 double *bestboundc, uint64_t *nodebytes, unsigned char **nodebuffers,
                 double *nodebounds, workctr *limits);
// Collects one worker's results when it stops: raises *nodes and *iters, stores *vtime, *open
// and *bound, and takes a better objective into *bestobj (and, below it, into *cutoff with
// *newflag set).
int distjobstats(ZLVmodel *jobmodel, double *nodes, double *vtime, double *open, double *iters,
                 double *bound, double *bestobj, double *cutoff, int *newflag);

// ---- driver (distmip) ----

// distributed 1: distributed MIP; 0: distributed concurrent MIP.
int distmipsolve(ZLVmodel *model, workctr *limits, int distributed);
int distmipsolveconc(ZLVmodel *model, workctr *limits);
int distmipsolvedist(ZLVmodel *model, workctr *limits);

}  // namespace zelvon
