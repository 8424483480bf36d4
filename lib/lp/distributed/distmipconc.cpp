// The concurrent phase of distributed MIP, the worker callback that brings every job's
// incumbents to the user, and the manager's progress line of the node log.
//
// Every job model is a copy of the user's model that minimizes: a maximization model's
// objective is negated on the copy, so that all objectives and bounds the jobs report are in
// minimization form and only the logged and stored values carry the user's sense.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

#include "env/params/partable.h"
#include "features/copy/copy.h"
#include "lp/distributed/distmip.h"
#include "mip/node/mipnode.h"
#include "mip/node/nodexchange.h"
#include "mip/search/miplog.h"
#include "mip/solutions/solpool.h"
#include "model/callbacks/callback.h"
#include "model/optimize/optimize.h"
#include "remote/rmtcb.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/threads.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Size of the buffers that hold one formatted log column. The snprintf calls are bounded by it, so
// an extreme value such as 1e99 printed with %.0f is cut short rather than written past the end.
constexpr int FIELD = 32;
// The only two callback points requested from the job models. distworkercb handles exactly these,
// so a new branch there also needs its bit here or it is never reached.
constexpr int JOBCBMASK = (1 << CB_WHERE_MIPSOL) | (1 << CB_WHERE_MESSAGE);

// Factor between minimization form and the user's sense, for output only. A missing data block or
// a sense of 0 counts as minimization. Example: maximizing 3x + 2 becomes minimizing -3x - 2; at x
// = 4 a job reports -14, and -1 x -14 logs 14.
double usersense(const ZLVmodel *model) {
  return model->data != nullptr && model->data->objsense < 0 ? -1.0 : 1.0;
}

// Separates jobs that merely ran out of budget from jobs that ended the race. The concurrent loop
// treats a status that is neither listed here nor running as a win, so changing this list changes
// which job can become the winner.
bool limitstatus(int s) {
  return s == ZLV_NODE_LIMIT || s == ZLV_TIME_LIMIT || s == ZLV_WORK_LIMIT;
}

// A job that has not reported its start yet still counts as running.
bool runningstatus(int s) { return s == ZLV_INPROGRESS || s == ZLV_LOADED; }

int setquietdbl(ZLVenv *env, parid id, double value) {
  return parsetdbl(env, parinit[id].name, 1, 0, value);
}

// Reads an attribute that may not be available yet. On failure the fallback is returned whatever
// the call left in v; a caller that must tell a real value from the fallback passes rc.
double getdbl(ZLVmodel *job, const char *name, double fallback, int *rc = nullptr) {
  double v = fallback;
  int r = ZLVgetdblattr(job, name, &v);
  if (rc != nullptr) *rc = r;
  return r == 0 ? v : fallback;
}

// The node-log header with the utilization column.
void miplogheaderpar(ZLVenv *env) {
  // These headings stand over the fields printed by incumbentline and progressline; a changed
  // column width has to be changed in all three.
  logmsg(env, "\n");
  logmsg(env, "    Nodes    |    Current Node    |     Objective Bounds      |     Work\n");
  logmsg(env, " Expl Unexpl |  Obj  Depth IntInf | Incumbent    BestBd   Gap | ParUtil Time\n");
  logmsg(env, "\n");
}

// The 1e100 tests run on the minimization-form bound, before the sense is applied. Multiplying
// first would turn the "infeasible" value of a maximization model into -1e100 and print "-"
// instead.
void fmtbound(char *buf, double bd, double sense) {
  if (bd >= 1e100) {
    std::snprintf(buf, FIELD, "infeasible");
  } else if (bd <= -1e100) {
    std::snprintf(buf, FIELD, "-");
  } else {
    mipfmtnum(buf, 10, sense * bd);
  }
}

// Rounds down first, because %.0f alone would round to nearest: 9.7 seconds prints as 9s, not 10s.
void fmtseconds(char *buf, double t) { std::snprintf(buf, FIELD, "%.0fs", std::floor(t)); }

// An incumbent line: marker '*' (found by branching) or 'H', the node count, an empty open-node
// column as wide as the widest open count shown so far, the objective, the bound and the time.
void incumbentline(ZLVenv *env, char marker, double sense, double nodes, int digits,
                   double objective, double bound, double elapsed) {
  char incum[FIELD];
  char best[FIELD];
  char gap[FIELD];
  char tm[FIELD];
  mipfmtnum(incum, 12, sense * objective);
  fmtbound(best, bound, sense);
  // The gap gets both values in minimization form; only the printed objective and bound carry the
  // user's sense.
  mipfmtgap(gap, bound, objective);
  fmtseconds(tm, elapsed);
  // The blank open-node column grows with the last open total shown: 1234567 open nodes give 7
  // digits, so the column is 7 wide instead of the usual 5 and the fields to its right stay in
  // place.
  logmsg(env, "%c%5.0f %*s %10s %4s    %12s %10s %6s %7s %5s\n", marker, nodes,
         std::max(5, digits), "", "", "", incum, best, gap, "", tm);
}

// A progress line: node and open totals, the chosen job's node (status, objective, depth,
// integer infeasibilities), incumbent, bound, gap, utilization and time.
void progressline(ZLVenv *env, double sense, double nodes, double open, int nodestatus,
                  double nodeobj, int depth, int intinf, double incumbent, double bound,
                  double utilization, double elapsed) {
  // The defaults describe a line without a chosen job (nodestatus -1): a dash for the objective
  // and blank depth and infeasibility columns.
  char obj[FIELD] = "-";
  char inf[FIELD] = "";
  char dep[FIELD] = "";
  char incum[FIELD];
  char best[FIELD];
  char gap[FIELD];
  char util[FIELD];
  char tm[FIELD];
  if (nodestatus >= 0) {
    if (depth >= 0) std::snprintf(dep, FIELD, "%d", depth);
    // For a node that ended without a usable objective a word replaces the number, and the
    // infeasibility count stays blank.
    switch (nodestatus) {
      case NODE_INFEASIBLE:
        std::snprintf(obj, FIELD, "infeasible");
        break;
      case NODE_CUTOFF:
        std::snprintf(obj, FIELD, "cutoff");
        break;
      case NODE_POSTPONED:
        std::snprintf(obj, FIELD, "postponed");
        break;
      case NODE_UNBOUNDED:
        std::snprintf(obj, FIELD, "unbounded");
        break;
      default:
        mipfmtnum(obj, 10, sense * nodeobj);
        if (intinf >= 0) std::snprintf(inf, FIELD, "%d", intinf);
        break;
    }
  }
  if (incumbent < 1e100) {
    mipfmtnum(incum, 10, sense * incumbent);
  } else {
    std::snprintf(incum, FIELD, "-");
  }
  fmtbound(best, bound, sense);
  mipfmtgap(gap, bound, incumbent);
  // Utilization is held between 0 and 0.99, so the column never shows more than 99% nor a negative
  // figure, even when idle time grew by more than the elapsed span.
  std::snprintf(util, FIELD, "%2.0f%%", std::max(0.0, std::min(utilization, 0.99)) * 100.0);
  fmtseconds(tm, elapsed);
  logmsg(env, " %5.0f %5.0f %10s %4s %4s %10s %10s %6s %7s %5s\n", nodes, open, obj, dep, inf,
         incum, best, gap, util, tm);
}

// The node progress a job's worker last reported, from the progress values of its last MIP
// report: node status (-1 when none: no report of a processed node yet), node objective,
// depth, integer infeasibilities, and the node count as the counter that grows with the nodes.
void workerprogress(ZLVmodel *job, int *status, double *objective, int *depth, int *intinf,
                    double *counter) {
  *status = -1;
  *objective = 0.0;
  *depth = 0;
  *intinf = 0;
  *counter = -1.0;
  // The outputs already hold their "no report" values here, and they are overwritten only after
  // every read below has succeeded. A caller therefore sees either a complete report or status -1,
  // never a mixture.
  if (job == nullptr || job->remotenum <= 0) return;
  int st = -1;
  double nodes = -1.0;
  if (rmtcbget(job, CB_WHERE_MIP, 3503, &st) != 0 || rmtcbget(job, CB_WHERE_MIP, 3002, &nodes) != 0)
    return;
  if (st < NODE_BRANCH) return;
  double obj = 0.0;
  int d = 0;
  int inf = 0;
  if (rmtcbget(job, CB_WHERE_MIP, 3504, &obj) != 0 || rmtcbget(job, CB_WHERE_MIP, 3505, &d) != 0 ||
      rmtcbget(job, CB_WHERE_MIP, 3506, &inf) != 0)
    return;
  *status = st;
  *objective = obj;
  *depth = d;
  *intinf = inf;
  *counter = nodes;
}

// A copy of the user's model on the worker that minimizes: for a maximization model the linear
// and quadratic objective and its constant are negated and the sense set to minimize.
int mincopy(ZLVmodel *model, ZLVenv *worker, ZLVmodel **out) {
  *out = nullptr;
  // The copy is handed out only at the very end; on an error after it was made it is freed here
  // and *out stays NULL, so the caller has nothing to release.
  ZLVmodel *copy = nullptr;
  int rc = dercopy(model, worker, &copy);
  if (rc != 0) return rc;
  if (usersense(model) < 0) {
    const int n = model->data->numvars;
    // At least one element, so that data() is usable for a model without variables; such a model
    // still has its constant negated below.
    std::vector<double> obj(static_cast<size_t>(std::max(n, 1)));
    double objcon = 0.0;
    // Read back from the copy: the user's model is busy while it is optimized.
    rc = n > 0 ? ZLVgetdblattrarray(copy, "Obj", 0, n, obj.data()) : 0;
    if (rc == 0) rc = ZLVgetdblattr(copy, "ObjCon", &objcon);
    for (double &c : obj) c = -c;
    if (rc == 0 && n > 0) rc = ZLVsetdblattrarray(copy, "Obj", 0, n, obj.data());
    if (rc == 0) rc = ZLVsetdblattr(copy, "ObjCon", -objcon);
    int nq = 0;
    // The first call passes no arrays and only fetches the number of quadratic terms; the second
    // fills arrays of that size.
    if (rc == 0) rc = ZLVgetq(copy, &nq, nullptr, nullptr, nullptr);
    if (rc == 0 && nq > 0) {
      std::vector<int> qrow(static_cast<size_t>(nq));
      std::vector<int> qcol(static_cast<size_t>(nq));
      std::vector<double> qval(static_cast<size_t>(nq));
      rc = ZLVgetq(copy, &nq, qrow.data(), qcol.data(), qval.data());
      for (double &v : qval) v = -v;
      // The old terms are removed before the negated ones are added, so that the copy ends up with
      // the negated terms alone rather than with both sets.
      if (rc == 0) rc = ZLVdelq(copy);
      if (rc == 0) rc = ZLVaddqpterms(copy, nq, qrow.data(), qcol.data(), qval.data());
    }
    // The sense changes together with the coefficients: negating without this, or this without
    // negating, would make the workers optimize in the wrong direction.
    if (rc == 0) rc = ZLVsetintattr(copy, "ModelSense", 1);
    if (rc == 0) rc = ZLVupdatemodel(copy);
    if (rc != 0) {
      ZLVfreemodel(copy);
      return rc;
    }
  }
  *out = copy;
  return 0;
}

// The MIP starts, hints, partitions and (concurrent mode) lazy flags of the user's model on
// job model j of n.
int givestartdata(ZLVmodel *model, ZLVmodel *job, int j, int n, int distributed) {
  const int cols = model->data->numvars;
  const int rows = model->data->numconstrs;
  std::vector<diststartslot> plan;
  // The plan depends only on the counts and on j, so each job can work out its share without
  // knowing what the others received.
  diststartplan(model->numstart, n, j, &plan);
  ZLVenv *jenv = ZLVgetenv(job);
  // The job's start slots exist before their values are written.
  if (!plan.empty() && cols > 0) {
    int rc = ZLVsetintattr(job, "NumStart", static_cast<int>(plan.size()));
    if (rc != 0) return rc;
  }
  for (const diststartslot &slot : plan) {
    const double *x = model->starts != nullptr ? model->starts[slot.start] : nullptr;
    // A start without stored values is skipped, but its slot was already counted in NumStart, so
    // the numbers of the later slots do not shift.
    if (x == nullptr || cols == 0) continue;
    // StartNumber selects the slot that the following write of Start goes to, so it has to be set
    // before each vector.
    int rc = ZLVsetintparam(jenv, "StartNumber", slot.number);
    if (rc == 0) rc = ZLVsetdblattrarray(job, "Start", 0, cols, x);
    if (rc != 0) return rc;
  }
  if (cols > 0 && model->varhintval != nullptr) {
    // Priorities are sent only along with hint values; priorities without values are ignored.
    int rc = ZLVsetdblattrarray(job, "VarHintVal", 0, cols, model->varhintval);
    if (rc == 0 && model->varhintpri != nullptr)
      rc = ZLVsetintattrarray(job, "VarHintPri", 0, cols, model->varhintpri);
    if (rc != 0) return rc;
  }
  if (cols > 0 && model->partition != nullptr) {
    int rc = ZLVsetintattrarray(job, "Partition", 0, cols, model->partition);
    if (rc != 0) return rc;
  }
  // Lazy flags go to the jobs only in distributed concurrent mode; in distributed mode the jobs
  // solve without them.
  if (distributed == 0 && rows > 0 && model->lazy != nullptr) {
    int rc = ZLVsetintattrarray(job, "Lazy", 0, rows, model->lazy);
    if (rc != 0) return rc;
  }
  return ZLVupdatemodel(job);
}

void writebanner(FILE *log, const char *text) {
  // A log that could not be opened is NULL and is passed over silently, so a failed fopen costs
  // the log but not the run.
  if (log == nullptr) return;
  const size_t stars = std::strlen(text);
  std::fprintf(log, "\n");
  for (size_t k = 0; k < stars + 1; ++k) std::fputc('*', log);
  std::fprintf(log, "\n%s\n", text);
  for (size_t k = 0; k < stars + 1; ++k) std::fputc('*', log);
  std::fprintf(log, "\n\n");
  std::fflush(log);
}

}  // namespace

// A negative start time means that none was set. Callers then see 0 seconds throughout, so the
// limit, display and idle computations based on this value stay at zero.
double distelapsed(const workctr *limits) {
  return limits != nullptr && limits->starttime >= 0 ? walltime() - limits->starttime : 0.0;
}

// The small addend matters at powers of ten: log10(10) is 1, and without it ceil would give 1
// digit instead of 2. 9 gives 1, 250 gives 3. Zero and negative counts are caught first because
// their logarithm is not usable.
int distdigits(double x) {
  if (x <= 0) return 1;
  return static_cast<int>(std::ceil(std::log10(x) + 1e-10));
}

double distrampupthreshold(int n, int mode, const double *values, double stop) {
  // Example: n = 4 and stop = 0.5 give k = 3. The lower limit of 2 means that a single job can
  // never set the threshold, and stop = 1 gives k = n + 2, which n jobs never reach, so the
  // threshold then stays at 1e100.
  const int k = static_cast<int>(std::max(2.0, (n + 2) * stop));
  std::vector<double> finished;
  for (int i = 0; i < n; i++)
    if (values[i] < 1e100) finished.push_back(values[i]);
  if (static_cast<int>(finished.size()) < k) return 1e100;
  std::sort(finished.begin(), finished.end());
  // With k = 3, mode 1 and values 40, 1e100, 60, 55 the sorted finishers are 40, 55, 60, so the
  // result is 60 + 100 = 160 seconds: jobs still running get that much grace after the k-th
  // finisher.
  return finished[static_cast<size_t>(k - 1)] + (mode == 1 ? 100.0 : 1e11);
}

void diststartplan(int k, int n, int j, std::vector<diststartslot> *plan) {
  plan->clear();
  if (n <= 0 || j < 0 || j >= n) return;
  // With 5 starts and 2 jobs, job 0 gets starts 0, 2, 4 as its numbers 0, 1, 2 and job 1 gets
  // starts 1, 3 as its numbers 0, 1. The numbers are consecutive from 0, which lets the caller use
  // the plan's size as NumStart.
  for (int s = j; s < k; s += n) plan->push_back({s, s / n});
  // Jobs beyond the starts repeat them, every (k + 1)-th job starting without one.
  if (j > k && k + 1 < n) {
    // With 2 starts and 8 jobs the remainders for jobs 3 to 7 are 0, 1, 2, 0, 1: job 5 (and job 2,
    // which the loop above leaves empty) runs without a start. With no starts the remainder is
    // always 0 = k, so nothing is added.
    const int s = j % (k + 1);
    if (s != k) plan->push_back({s, 0});
  }
}

// Both modes scan in job order. Once nodes exist, the first job with progress wins, so a job
// earlier in the array is shown again as soon as its count grows. When *index comes back as -1,
// *value, *depth and *intinf are left untouched.
void distpicklogjob(ZLVmodel **jobmodels, int n, double *counters, int *index, double *value,
                    int *depth, int *intinf, double x) {
  *index = -1;
  double bestobj = -1e300;
  double chosencounter = -1.0;
  int chosenstatus = -1;
  for (int j = 0; j < n; ++j) {
    if (jobmodels[j] == nullptr) continue;
    int status = -1;
    double obj = 0.0;
    int d = 0;
    int inf = 0;
    double counter = -1.0;
    workerprogress(jobmodels[j], &status, &obj, &d, &inf, &counter);
    if (status < 0) continue;
    if (x != 0) {
      // counters[] holds the count shown last for the job at this position, starting at -1, so
      // that a first report of 0 nodes already counts as growth.
      if (counter > counters[j]) {
        *index = j;
        *value = obj;
        *depth = d;
        *intinf = inf;
        chosencounter = counter;
        chosenstatus = status;
        break;
      }
    } else if (obj > bestobj) {
      // The comparison is strict, so among equal node objectives the first job keeps the line.
      bestobj = obj;
      *index = j;
      *value = obj;
      *depth = d;
      *intinf = inf;
      chosencounter = counter;
      chosenstatus = status;
    }
  }
  (void)chosenstatus;
  // Only the chosen job's counter moves; the others keep their old value and remain eligible for
  // the next line.
  if (*index >= 0) counters[*index] = chosencounter;
}

int distprogressline(ZLVmodel *model, zmutex *mutex, ZLVmodel **jobmodels, int n,
                     double *counters, double nodetotal, double opentotal, double bestobj,
                     double bestboundc, double idle, double elapsed, int *digits,
                     distlinestate *last, int force) {
  int index = -1;
  double nodeobj = 0.0;
  int depth = 0;
  int intinf = 0;
  // The node total doubles as the mode switch: 0 chooses by node objective, anything else by
  // progress.
  distpicklogjob(jobmodels, n, counters, &index, &nodeobj, &depth, &intinf, nodetotal);
  if (index < 0 && force == 0) return 0;
  int nodestatus = -1;
  if (index >= 0) {
    // The picker does not return the node status, so it is read again here. Should that report be
    // gone by now, the values already picked are still printed as those of an ordinary node.
    double obj = 0.0;
    double counter = 0.0;
    int d = 0;
    int inf = 0;
    workerprogress(jobmodels[index], &nodestatus, &obj, &d, &inf, &counter);
    if (nodestatus < 0) nodestatus = NODE_BRANCH;
  }
  // Share of the time since the last line that was not idle: 10 seconds with 2 seconds of added
  // idle time give 0.8, printed as 80%. With no time passed the division is skipped and full use
  // is assumed.
  const double span = elapsed - last->time;
  const double utilization = span > 0 ? 1.0 - (idle - last->idle) / span : 1.0;
  // The lock keeps this line from mixing with an incumbent line written by a worker callback, and
  // covers *digits because those callbacks read it. *last is updated outside the lock: the
  // callback record has no pointer to it.
  if (mutex != nullptr) mutexlock(mutex);
  progressline(model->env, usersense(model), nodetotal, opentotal, nodestatus, nodeobj, depth,
               intinf, bestobj, bestboundc, utilization, elapsed);
  if (digits != nullptr) *digits = distdigits(opentotal);
  if (mutex != nullptr) mutexunlock(mutex);
  last->time = elapsed;
  last->nodes = nodetotal;
  last->open = opentotal;
  last->bestobj = bestobj;
  last->bestboundc = bestboundc;
  last->idle = idle;
  return 1;
}

// Runs for several jobs at once, and what they share is touched only under the run's mutex. Log
// text goes to the job's own file without locking. A solution is fetched and mapped first, and
// then reported and pooled under the lock.
int distworkercb(ZLVmodel *jobmodel, void *cbdata, int where, void *recP) {
  auto *rec = static_cast<distjobrec *>(recP);
  if (rec == nullptr) return 0;
  if (where == CB_WHERE_MESSAGE) {
    if (rec->log == nullptr) return 0;
    char *text = nullptr;
    if (ZLVcbget(cbdata, where, ZLV_CB_MSG_STRING, &text) == 0 && text != nullptr) {
      std::fprintf(rec->log, "%s", text);
      std::fflush(rec->log);
    }
    return 0;
  }
  if (where != CB_WHERE_MIPSOL) return 0;
  (void)jobmodel;
  ZLVmodel *model = rec->model;
  ZLVenv *env = model->env;
  const int cols = model->data->numvars;
  double objective = 1e100;
  int origin = 0;
  int rc = ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_OBJ, &objective);
  if (rc == 0) rc = ZLVcbget(cbdata, where, 4500, &origin);
  // Sized for the longer of the job's and the user's column counts, so that the same code serves
  // jobs on the original columns and jobs on presolved ones, which may have fewer.
  std::vector<double> x(static_cast<size_t>(std::max({rec->columns, cols, 1})));
  if (rc == 0) rc = ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_SOL, x.data());
  if (rc != 0) return rc;
  std::vector<double> user;
  const double *point = x.data();
  // The mapping into the user's space is done before the lock is taken, so it does not hold up the
  // other jobs' callbacks or the manager.
  if (rec->ntrans > 0) {
    user.assign(static_cast<size_t>(std::max(cols, 1)), 0.0);
    rc = distuncrushsol(model, rec->ntrans, rec->trans, x.data(), rec->columns, user.data());
    if (rc != 0) return rc;
    point = user.data();
  }
  int added = 0;
  // From here to the unlock no path may return early; errors are carried in rc instead, since a
  // mutex left locked would block the other jobs and the manager.
  mutexlock(rec->mutex);
  // Both values are in minimization form, so smaller is better for either user sense. With an
  // incumbent of 5, a second solution of value 5 from another job writes no line and skips the
  // user callback, but is still offered to the pool.
  if (objective < *rec->incumbent - 1e-10) {
    double nodes = 0.0;
    if (ZLVcbget(cbdata, where, ZLV_CB_MIPSOL_NODCNT, &nodes) == 0 && rec->nodecounts != nullptr)
      rec->nodecounts[rec->job] = std::max(rec->nodecounts[rec->job], nodes);
    // The slots of the other jobs hold the counts from their own last improving solutions, so the
    // sum printed here can trail the total in the progress lines.
    double sum = rec->nodeoffset;
    if (rec->nodecounts != nullptr)
      for (int j = 0; j < rec->njobs; ++j) sum += rec->nodecounts[j];
    const int digits = rec->digits != nullptr ? *rec->digits : 1;
    const double bound = rec->bestboundc != nullptr ? *rec->bestboundc : -1e100;
    incumbentline(env, origin == 0 ? '*' : 'H', usersense(model), sum, digits, objective, bound,
                  distelapsed(rec->limits));
    *rec->incumbent = objective;
    // The user's callback runs while the mutex is held, so calls from different jobs never
    // overlap. When it fails, the solution is not added to the pool and the error goes back to the
    // job.
    rc = cbinvokemipsol(env, nullptr, nullptr, point, origin, rec->limits);
    if (rc == 0) rc = pooladdsol(model, point, &added);
  } else {
    rc = pooladdsol(model, point, &added);
  }
  mutexunlock(rec->mutex);
  return rc;
}

// Reads several outputs before writing them: on entry *status must be 1, *winner and *cont
// negative, *bestobj and *bestbound at their worst values, *idle the time summed so far, and
// unused jobmodels entries NULL. On return, also on error, the remaining job models belong to the
// caller. Lost jobs are freed here together with their environments, both arrays are closed up,
// and *winner and *cont are positions in the closed-up arrays.
int distmipconcphase(ZLVmodel *model, int n, ZLVenv **workers, ZLVmodel **jobmodels,
                     double *idle, double *linetime, int *status, double *bestobj,
                     double *bestbound, double *bestboundc, int *cont, int *winner,
                     double *nodetotal, double *itertotal, int distributed, int aggressive,
                     workctr *limits) {
  ZLVenv *env = model->env;
  const int total = n;
  const int mode = env->par[P_ZELV_PAR_DISTRIBUTEDMODE].i;
  const double userlimit = env->par[P_TimeLimit].d;
  const double nodelimit = env->par[P_NodeLimit].d;
  const int display = std::max(1, env->par[P_DisplayInterval].i);
  *bestboundc = -1e100;
  miplogheaderpar(env);

  // Per job, indexed by the job's position among the jobs still present; initial[] gives its
  // job number, which also indexes its record and its node-count slot.
  std::vector<int> initial(static_cast<size_t>(n));
  std::vector<int> jstatus(static_cast<size_t>(n), ZLV_INPROGRESS);
  // 1e100 marks a job that has not stopped; the threshold function, the limit updates and the idle
  // shares all test for it.
  std::vector<double> finishtime(static_cast<size_t>(n), 1e100);
  std::vector<double> finishwork(static_cast<size_t>(n), 1e100);
  std::vector<int> recorded(static_cast<size_t>(n), 0);
  std::vector<double> nodes(static_cast<size_t>(n), 0.0);
  std::vector<double> opens(static_cast<size_t>(n), 0.0);
  std::vector<double> iters(static_cast<size_t>(n), 0.0);
  std::vector<double> iters0(static_cast<size_t>(n), -1.0);
  std::vector<double> counters(static_cast<size_t>(n), -1.0);
  std::vector<double> nodecounts(static_cast<size_t>(n), 0.0);
  // The callbacks get pointers to these elements, to nodecounts and to the local digits and
  // incumbent. The vectors must therefore never be resized, and no callback may outlive this
  // function.
  std::vector<distjobrec> recs(static_cast<size_t>(n));
  int digits = 1;
  double incumbent = 1e100;
  zmutex *mutex = nullptr;
  int rc = 0;
  int present = n;
  double threshold = 1e100;
  // The parameter used to stop the remaining jobs has to be in the unit of the threshold: seconds
  // in mode 1, work otherwise.
  const parid limitpar = mode == 1 ? P_TimeLimit : P_ZELV_PAR_VTIMELIMIT;

  for (int j = 0; j < n && rc == 0; ++j) {
    initial[static_cast<size_t>(j)] = j;
    rc = mincopy(model, workers[j], &jobmodels[j]);
  }
  // The mutex has to exist before any callback is installed, and the callbacks and start data have
  // to be in place before the jobs are started, since solutions may arrive from then on.
  if (rc == 0) rc = mutexcreate(env, &mutex);
  const int workerlog = env->par[P_ZELV_PAR_WORKERLOG].i;
  for (int j = 0; j < n && rc == 0; ++j) {
    distjobrec &r = recs[static_cast<size_t>(j)];
    // Clearing the record leaves the transform chain empty and the node offset 0, which is what
    // this phase needs: the jobs report vectors in the user's own columns.
    r = distjobrec{};
    r.model = model;
    r.limits = limits;
    r.columns = model->data->numvars;
    r.digits = &digits;
    r.mutex = mutex;
    r.job = j;
    r.njobs = n;
    r.nodecounts = nodecounts.data();
    r.bestboundc = bestboundc;
    r.incumbent = &incumbent;
    if (workerlog != 0) {
      char name[32];
      std::snprintf(name, sizeof name, "worker%d.log", j);
      r.log = std::fopen(name, "w");
      writebanner(r.log, "Begin concurrent phase");
    }
    rc = ZLVsetcallbackfuncadv(jobmodels[j], distworkercb, &r, JOBCBMASK);
  }
  if (rc == 0 && model->numstart >= 1) {
    logmsg(env, "\n");
    logmsg(env, "Distributing %d mipstarts among %d workers\n", model->numstart, n);
    logmsg(env, "\n");
  }
  for (int j = 0; j < n && rc == 0; ++j) rc = givestartdata(model, jobmodels[j], j, n, distributed);
  // The public entry also puts the job model's callback in force for the run.
  for (int j = 0; j < n && rc == 0; ++j) rc = ZLVoptimizeasync(jobmodels[j]);
  *linetime = distelapsed(limits);
  // The idle time so far goes into the first reference values; starting from 0 would charge
  // earlier idle time to the first progress line.
  distlinestate last{*linetime, 0.0, 0.0, 1e100, -1e100, *idle};
  // Far in the past, so that the first pass of the loop makes a full MIP callback instead of a
  // polling one.
  double lastmipcb = -1e100;
  double lastslot = -1.0;
  double prevnodes = 0.0;
  double opentotal = 0.0;

  while (rc == 0) {
    // 1. Status of every job; lost workers.
    int failed = 0;
    int firstfail = 0;
    // Results by position before any removal. They are kept apart from jstatus, which holds its
    // previous value when a read fails.
    std::vector<int> reads(static_cast<size_t>(present), 0);
    for (int j = 0; j < present; ++j) {
      int s = 0;
      int r = ZLVgetintattr(jobmodels[j], "Status", &s);
      reads[static_cast<size_t>(j)] = r;
      if (r != 0) {
        ++failed;
        if (firstfail == 0) firstfail = r;
      } else {
        jstatus[static_cast<size_t>(j)] = s;
      }
    }
    // Distributed mode needs every job and gives up at the first loss; the concurrent race goes on
    // as long as one job can still be reached.
    if (failed > 0 && (failed == present || distributed == 1)) {
      logmsg(env, "\n");
      logmsg(env, "Lost contact with worker - exiting\n");
      rc = firstfail;
      break;
    }
    if (failed > 0) {
      int j = 0;
      int examined = 0;
      while (j < present) {
        // examined counts old positions while j counts current ones. If job 1 of 3 is lost, old
        // job 2 moves to position 1 and j stays there, but its result is still found at reads[2].
        const int r = reads[static_cast<size_t>(examined++)];
        if (r == 0) {
          ++j;
          continue;
        }
        // The lost job's serving thread ends before its callback record goes: no delivery
        // thread is left inside distworkercb when the model and environment are freed.
        ZLVterminate(jobmodels[j]);
        ZLVsync(jobmodels[j]);
        mutexlock(mutex);
        ZLVsetcallbackfuncadv(jobmodels[j], nullptr, nullptr, 0);
        mutexunlock(mutex);
        ZLVfreemodel(jobmodels[j]);
        ZLVfreeenv(workers[j]);
        const int lost = initial[static_cast<size_t>(j)];
        --present;
        logmsg(env, "\n");
        logmsg(env, "Warning: lost contact with worker %d - job count now %d\n", lost, present);
        logmsg(env, "\n");
        // Every vector indexed by position has to be shifted here, and a new one must be added to
        // the list. recs and nodecounts are left alone on purpose: they are indexed by job number,
        // and running callbacks hold pointers into them.
        for (int k = j; k < present; ++k) {
          const size_t a = static_cast<size_t>(k);
          const size_t b = a + 1;
          jobmodels[k] = jobmodels[k + 1];
          workers[k] = workers[k + 1];
          initial[a] = initial[b];
          jstatus[a] = jstatus[b];
          finishtime[a] = finishtime[b];
          finishwork[a] = finishwork[b];
          recorded[a] = recorded[b];
          nodes[a] = nodes[b];
          opens[a] = opens[b];
          iters[a] = iters[b];
          iters0[a] = iters0[b];
          counters[a] = counters[b];
        }
        jobmodels[present] = nullptr;
        workers[present] = nullptr;
        // The winner is stored as a position, so it moves down with the jobs behind the removed
        // one.
        if (*winner >= 0 && *winner > j) --*winner;
      }
    }
    const double elapsed = distelapsed(limits);
    // 2. Finish times, bounds and the work.
    double minvtime = 1e100;
    for (int j = 0; j < present; ++j) {
      const size_t a = static_cast<size_t>(j);
      const double vtime = getdbl(jobmodels[j], "RunVTime", 0.0);
      // A job whose work cannot be read counts as 0 here, so the run's work then does not advance
      // in this pass.
      minvtime = std::min(minvtime, vtime);
      const int s = jstatus[a];
      bool justset = false;
      if (limitstatus(s)) {
        // The time is taken at the first sighting only; later passes must not move it, because the
        // idle shares and the threshold build on it. A job at a limit stops its clock but does not
        // win.
        if (finishtime[a] >= 1e100) {
          finishtime[a] = elapsed;
          justset = true;
        }
      } else if (!runningstatus(s)) {
        // Any other final status ends the race. If two jobs finish within the same pass, the later
        // position in the array stands as the winner.
        if (finishtime[a] >= 1e100) {
          finishtime[a] = elapsed;
          justset = true;
        }
        *winner = j;
        *status = 13;
      }
      // Running jobs are read on each pass, a stopped one until its final bound and work have been
      // recorded. All jobs solve the same problem, so each bound holds for the run and the largest
      // is kept: 10 and 12 give 12.
      if (finishtime[a] >= 1e100 || justset || recorded[a] == 0) {
        if (finishtime[a] < 1e100) finishwork[a] = vtime;
        const double boundc = getdbl(jobmodels[j], "ObjBoundC", -1e100);
        *bestbound = std::max(*bestbound, getdbl(jobmodels[j], "ObjBound", -1e100));
        // The callbacks read the bound for their incumbent lines.
        mutexlock(mutex);
        *bestboundc = std::max(*bestboundc, boundc);
        *bestobj = std::min(*bestobj, incumbent);
        mutexunlock(mutex);
        if (finishtime[a] < 1e100) recorded[a] = 1;
      }
    }
    if (limits != nullptr && minvtime < 1e100) workmax(&limits->work, minvtime);
    // 3. The ramp-up limit (distributed mode).
    if (distributed == 1) {
      const std::vector<double> &values = mode == 1 ? finishtime : finishwork;
      const double t = distrampupthreshold(present, mode, values.data(),
                                           env->par[P_ZELV_PAR_RAMPUPSTOP].d);
      // The threshold only ever goes down, and limits are sent again only when it does, not on
      // every pass.
      if (t < threshold) {
        for (int j = 0; j < present && rc == 0; ++j) {
          // Jobs that have already stopped get no new limit.
          if (finishtime[static_cast<size_t>(j)] < 1e100) continue;
          rc = setquietdbl(jobmodels[j]->env, limitpar, t);
        }
        threshold = t;
        if (rc != 0) break;
      }
    }
    // 4. Every job at a limit?
    bool alllimit = true;
    for (int j = 0; j < present; ++j) alllimit = alllimit && limitstatus(jstatus[static_cast<size_t>(j)]);
    // 5. Stop tests.
    if (*status == 1) {
      // The order sets the reported status when several apply: an interrupt comes before the time
      // limit, and that before the gap. A winner found above has already changed *status and skips
      // these tests.
      if (termrequested(env) != 0) {
        *status = ZLV_INTERRUPTED;
      } else if (elapsed > userlimit) {
        *status = ZLV_TIME_LIMIT;
      } else if (*bestbound < 1e100 && distgapstatus(model, 0.0, 0.0, *bestobj, *bestbound) == 2) {
        *status = ZLV_OPTIMAL;
      }
    }
    // 6. Statistics and the progress line.
    const double slot = std::floor(elapsed / display);
    // The attributes are read once per display interval: at 12 seconds with an interval of 5 the
    // slot is 2 until second 15. As long as no nodes are counted, or when the run is ending, they
    // are read on each pass.
    if (!(*status == 1 && slot == lastslot && prevnodes != 0)) {
      double sumnodes = 0.0;
      double sumopen = 0.0;
      double sumiters = 0.0;
      for (int j = 0; j < present; ++j) {
        const size_t a = static_cast<size_t>(j);
        // Counts never go back: a failed read yields 0, and the maximum keeps the earlier figure.
        nodes[a] = std::max(nodes[a], getdbl(jobmodels[j], "NodeCount", 0.0));
        const double o = getdbl(jobmodels[j], "OpenNodeCount", -1.0);
        // The fallback of -1 marks a failed read and keeps the last known value; an actual 0 is
        // accepted, since open nodes can run out.
        if (o >= 0) opens[a] = o;
        iters[a] = std::max(iters[a], getdbl(jobmodels[j], "IterCount", 0.0));
        if (iters0[a] < 0 && nodes[a] > 0) iters0[a] = getdbl(jobmodels[j], "IterCount0", 0.0);
        sumnodes += nodes[a];
        sumopen += opens[a];
        sumiters += iters[a];
      }
      *nodetotal = sumnodes;
      *itertotal = sumiters;
      opentotal = sumopen;
      if (*status != 1 || slot != lastslot || sumnodes == 0) {
        // Relative and absolute tolerance in one: a bound near 2000000 has to move by more than
        // about 2 before it counts as changed.
        const double scale = std::fabs(*bestboundc) * 1e-6 + 1e-6;
        const bool same = sumnodes == last.nodes && sumopen == last.open &&
                          *bestobj == last.bestobj &&
                          std::fabs(*bestboundc - last.bestboundc) <= scale;
        // A line that would repeat the last one is held back until 15 seconds have passed since
        // that one.
        if (!(elapsed - last.time < 15.0 && same)) {
          // Built anew from *idle on each pass, because the share of a stopped job grows with
          // time; adding it to *idle here would count it repeatedly. A job stopped at second 40 of
          // 100 among 4 workers contributes 60 / 4 = 15. The divisor remains the initial worker
          // count.
          double idlenow = *idle;
          for (int j = 0; j < present; ++j) {
            const double f = finishtime[static_cast<size_t>(j)];
            if (f < 1e100) idlenow += (elapsed - f) / total;
          }
          if (distprogressline(model, mutex, jobmodels, present, counters.data(), sumnodes,
                               sumopen, *bestobj, *bestboundc, idlenow, elapsed, &digits, &last,
                               0) != 0) {
            *linetime = elapsed;
          }
        }
      }
      lastslot = slot;
      prevnodes = sumnodes;
    }
    // 7. The user's node limit.
    if (*status == 1 && *nodetotal > nodelimit) *status = ZLV_NODE_LIMIT;
    // 8. The user callback, then the next cycle.
    if (*status != 1 || alllimit) break;
    // Holding the mutex keeps this callback from running at the same time as a solution callback
    // started by one of the jobs.
    mutexlock(mutex);
    int cbrc;
    // Full MIP callbacks are at least a second apart; the passes between them only poll.
    if (elapsed - lastmipcb < 1.0) {
      cbrc = cbinvoke(env, nullptr, CB_WHERE_POLLING, nullptr, 0, limits);
    } else {
      if (env->cb != nullptr) {
        cbmipsnap &snap = env->cb->snapshot;
        snap = cbmipsnap{};
        snap.flag = 1;
        snap.bestobj = *bestobj;
        // Until some job has delivered ObjBound, the snapshot shows the other bound in its place.
        snap.bestbound = *bestbound > -1e100 ? *bestbound : *bestboundc;
        snap.bestboundc = *bestboundc;
        snap.nodecount = *nodetotal;
        snap.opennodes = opentotal;
        snap.solcount = poolcount(model);
      }
      lastmipcb = elapsed;
      cbrc = cbinvoke(env, nullptr, CB_WHERE_MIP, nullptr, 0, limits);
    }
    mutexunlock(mutex);
    if (cbrc != 0) {
      rc = cbrc;
      break;
    }
    // Waits 100 ms between passes, so the manager reacts to a finish or a limit with about that
    // delay and puts little load on the workers.
    struct timespec pause = {0, 100 * 1000 * 1000};
    nanosleep(&pause, nullptr);
  }

  // End of the phase: every job stops (no delivery thread is left in distworkercb afterwards).
  if (rc != 0) errorlock(model);
  for (int j = 0; j < present; ++j) {
    if (jobmodels[j] == nullptr) continue;
    // With status 1 and no error the loop ended because every job is at a limit, so there is
    // nothing left to terminate.
    if (*status != 1 || rc != 0) ZLVterminate(jobmodels[j]);
  }
  // Waiting is a separate loop after all the requests, so the jobs wind down side by side and the
  // wait is that of the slowest, not the sum.
  for (int j = 0; j < present; ++j) {
    if (jobmodels[j] == nullptr) continue;
    const int r = ZLVsync(jobmodels[j]);
    (void)r;
  }
  // Measured after the wait, so that the time spent on stopping the others counts as idle time for
  // jobs that had finished earlier.
  const double elapsed = distelapsed(limits);
  for (int j = 0; j < present; ++j) {
    const double f = finishtime[static_cast<size_t>(j)];
    if (f < 1e100) *idle += (elapsed - f) / total;
  }
  if (rc == 0) {
    // The jobs have stopped, so the values read here are final and replace the totals polled in
    // the loop.
    std::vector<double> jn(static_cast<size_t>(present));
    std::vector<double> ji(static_cast<size_t>(present));
    std::vector<double> jo(static_cast<size_t>(present));
    std::vector<double> jbound(static_cast<size_t>(present));
    std::vector<double> jboundc(static_cast<size_t>(present));
    double minvtime = 1e100;
    for (int j = 0; j < present && rc == 0; ++j) {
      ZLVmodel *job = jobmodels[j];
      const size_t a = static_cast<size_t>(j);
      minvtime = std::min(minvtime, getdbl(job, "RunVTime", 0.0));
      int r = 0;
      const double obj = getdbl(job, "ObjVal", 1e100, &r);
      // A job without a solution fails the read and leaves the best objective as it is.
      if (r == 0) *bestobj = std::min(*bestobj, obj);
      jbound[a] = getdbl(job, "ObjBound", -1e100);
      jboundc[a] = getdbl(job, "ObjBoundC", jbound[a]);
      jn[a] = getdbl(job, "NodeCount", 0.0);
      ji[a] = getdbl(job, "IterCount", 0.0);
      jo[a] = getdbl(job, "TOpen", 0.0);
      *bestbound = std::max(*bestbound, jbound[a]);
      *bestboundc = std::max(*bestboundc, jboundc[a]);
    }
    if (limits != nullptr && minvtime < 1e100) workmax(&limits->work, minvtime);
    const std::vector<double> &finish = mode == 1 ? finishtime : finishwork;
    double sn = 0.0;
    double si = 0.0;
    double so = 0.0;
    const double mn = present > 0 ? *std::max_element(jn.begin(), jn.end()) : 0.0;
    const double mi = present > 0 ? *std::max_element(ji.begin(), ji.end()) : 0.0;
    const double mo = present > 0 ? *std::max_element(jo.begin(), jo.end()) : 0.0;
    for (int j = 0; j < present; ++j) {
      const size_t a = static_cast<size_t>(j);
      // In work mode, a job that stopped beyond the threshold is counted with the largest figure
      // among the jobs: node counts 100, 250 and 180, with the third beyond, sum to 100 + 250 +
      // 250 = 600.
      const bool beyond = mode == 0 && finishwork[a] > threshold && finishwork[a] < 1e100;
      sn += beyond ? mn : jn[a];
      si += beyond ? mi : ji[a];
      so += beyond ? mo : jo[a];
    }
    *nodetotal = sn;
    *itertotal = si;
    opentotal = so;
    if (*winner < 0 && present > 0) {
      *bestbound = *std::max_element(jbound.begin(), jbound.end());
      *bestboundc = *std::max_element(jboundc.begin(), jboundc.end());
      if (distributed == 1) {
        // The continuing job: the largest current dual bound among the jobs (other than the
        // aggressive one) that stopped by the threshold; fewer cuts break a near tie.
        double bestdual = -1e300;
        int bestcuts = 0;
        for (int j = 0; j < present && rc == 0; ++j) {
          // The aggressive index is a job number while j is a position, hence the lookup in
          // initial[].
          if (initial[static_cast<size_t>(j)] == aggressive) continue;
          // Once a threshold is set, this also drops jobs with no finish value, as 1e100 lies
          // above it. If none was ever set, both sides can be 1e100 and every job stays eligible.
          if (finish[static_cast<size_t>(j)] > threshold) continue;
          double dual = -1e100;
          int32_t cuts = 0;
          nodejobstatsout q;
          q.openbound = &dual;
          q.activecuts = &cuts;
          rc = nodejobstats(jobmodels[j], q);
          // A job stopped before its search began has no tree to continue.
          if (rc == ZLV_ERROR_DATA_NOT_AVAILABLE) {
            rc = 0;
            continue;
          }
          if (rc != 0) break;
          // The first usable job is taken whatever its bound. After that, a dual bound of 10 with
          // 12 active cuts beats an equal bound with 30. If no job has a tree, *cont stays
          // negative.
          if (*cont < 0 || dual > bestdual + 1e-10 ||
              (std::fabs(dual - bestdual) <= 1e-10 && cuts < bestcuts)) {
            *cont = j;
            bestdual = dual;
            bestcuts = cuts;
          }
        }
      }
      // Adds a closing line only when the last one is more than a display interval old.
      if (rc == 0 && elapsed - *linetime > display) {
        if (distprogressline(model, mutex, jobmodels, present, counters.data(), *nodetotal,
                             opentotal, *bestobj, *bestboundc, *idle, elapsed, &digits, &last,
                             0) != 0) {
          *linetime = elapsed;
        }
      }
    }
  }
  if (present < total) {
    logmsg(env, "\n");
    logmsg(env, "Warning: one or more worker jobs were lost\n");
    logmsg(env, "\n");
  }
  // The records go with this phase: the job models keep no callback that points at them.
  for (int j = 0; j < present; ++j) {
    // Has to come before the logs are closed and the mutex is freed, since distworkercb uses both
    // through the record.
    if (jobmodels[j] != nullptr) ZLVsetcallbackfuncadv(jobmodels[j], nullptr, nullptr, 0);
  }
  // Goes through all records, including those of lost jobs, whose log files are still open at this
  // point.
  for (distjobrec &r : recs) {
    if (r.log != nullptr) std::fclose(r.log);
    r.log = nullptr;
  }
  if (mutex != nullptr) mutexfree(env, mutex);
  return rc;
}

}  // namespace zelvon
