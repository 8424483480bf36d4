/*
 * Every counter keeps rate equal to scale times phasefactor, and solver loops add their counts at
 * that rate to its work field. The stopwatches measure intervals as differences of that same
 * reading, with wall-clock seconds beside them when timed. Solver loops call limitcheck, which
 * compares the work with the limits, looks at the termination flags and reads the clock only now
 * and then. Flags and the list of flag nodes are shared between threads through atomics, without
 * locks.
 */
#include "runtime/workctr.h"

#include <sys/time.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "barrier/pdhg.h"
#include "runtime/interrupt.h"
#include "runtime/memory.h"

namespace zelvon {

// The index is the status code, so the order must match the codes: limitcheck's memory status 17,
// for example, has to land on "Memory Limit".
const char *const statusstr[STATUS_NUMNAMES] = {"Unset",
                                                "Loaded",
                                                "Optimal",
                                                "Infeasible",
                                                "Infeasible or Unbounded",
                                                "Unbounded",
                                                "Cutoff",
                                                "Iteration Limit",
                                                "Node Limit",
                                                "Time Limit",
                                                "Solution Limit",
                                                "Interrupted",
                                                "Numeric",
                                                "Sub-Optimal",
                                                "In Progress",
                                                "User Objective Limit",
                                                "Work Limit",
                                                "Memory Limit",
                                                "First-order Optimal",
                                                "First-order Infeasible"};

void statusname(int code, const char **text) {
  *text = code >= 0 && code < STATUS_NUMNAMES ? statusstr[code] : "Internal";
}

double walltime() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<double>(tv.tv_sec) + static_cast<double>(tv.tv_usec) * 1e-6;
}

void workctrinit(workctr *wc, int timed) {
  std::memset(wc, 0, sizeof(*wc));
  wc->phasefactor = 1.0;
  wc->scale = 1.0;
  wc->rate = 1.0;
  wc->starttime = timed != 0 ? walltime() : -1.0;
}

void workctrcopy(workctr *dst, const workctr *src) { std::memcpy(dst, src, sizeof(*dst)); }

void workctrmax(workctr *wc, double otherwork) { workmax(&wc->work, otherwork); }

void workmax(double *work, double x) {
  if (x > *work) *work = x;
}

// The old scale handed back through oldscale can go to worksetscale later to undo the change.
void workscalerate(workctr *wc, double *oldscale, double x) {
  if (oldscale != nullptr) *oldscale = wc->scale;
  wc->scale *= x;
  wc->rate = wc->scale * wc->phasefactor;
}

void worksetscale(workctr *wc, double x) {
  if (x == WORK_NOFACTOR) return;
  wc->scale = x;
  wc->rate = x * wc->phasefactor;
}

// The caller holds the saved pair, so phases nest to any depth as long as they are popped in
// reverse order.
void workphasepush(workctr *wc, int32_t kind, int32_t *savedkind, double *savedfactor,
                   double factor) {
  *savedkind = wc->phaseid;
  *savedfactor = wc->phasefactor;
  wc->phaseid = kind;
  wc->phasefactor = factor;
  wc->rate = factor * wc->scale;
}

void workphasepushalg(ZLVenv *env, workctr *wc, int32_t kind, const mdldata *data,
                      int32_t *savedkind, double *savedfactor) {
  double factor = workalgfactor(env, kind, data->numvars, data->numconstrs, data->numnzs);
  workphasepush(wc, kind, savedkind, savedfactor, factor);
}

void workphasepop(workctr *wc, int32_t *savedkind, double *savedfactor) {
  // The pop marks its save as used, so a second pop with the same save, say on a shared exit path,
  // changes nothing.
  if (*savedfactor == WORK_NOFACTOR) return;
  wc->phaseid = *savedkind;
  wc->phasefactor = *savedfactor;
  wc->rate = wc->phasefactor * wc->scale;
  *savedkind = -1;
  *savedfactor = WORK_NOFACTOR;
}

// With clockwork at 0 the next limitcheck of a timed counter under a finite time limit reads the
// clock at once.
void workclockreset(workctr *wc) {
  wc->clockwork = 0.0;
  wc->clockelapsed = 0.0;
}

double workalgfactor(ZLVenv *env, int32_t kind, int64_t columns, int64_t rows, int64_t nonzeros) {
  double lo = 0.8;
  double hi = 1.5;
  switch (kind) {
    case WORK_SIMPLEXEXT:
      lo = 1.2000000000000002;
      hi = 2.25;
      break;
    case WORK_BARRIER:
      lo = 0.6000000000000001;
      hi = 1.125;
      break;
    case WORK_PDHG: {
      double factor = 1.0;
      pdhgworkfactor(env, nonzeros, &factor);
      return factor;
    }
    case WORK_PDHGDEVICE:
      return 0.8;
    case WORK_SCALED:
      return 0.8 * 0.350507;
    default:
      break;
  }
  // The model size moves the factor from lo (small) to hi (large) on a log scale.
  double e = static_cast<double>(nonzeros) + 2.0 * static_cast<double>(columns) +
             10.0 * static_cast<double>(rows);
  // The clamp to 1e5 .. 1e8 keeps s between 1 and 2, so the result stays between lo and hi. For
  // 700000 nonzeros, 100000 columns and 10000 rows e is 1e6, s = sqrt(2) = 1.414, and the default
  // factor is 1.5 * 0.414 + 0.8 * 0.586 = 1.09.
  e = std::trunc(std::max(e, 100000.0));
  e = std::trunc(std::min(e, 100000000.0));
  double s = std::sqrt(std::log10(e * 1e-4));
  return hi * (s - 1.0) + lo * (2.0 - s);
}

void swinit(stopwatch *s, int timed) {
  std::memset(s, 0, sizeof(*s));
  s->timed = timed != 0 ? 1 : 0;
}

// Clears the whole record, the limit and the active mark included, so these have to be set after
// the start.
void swstart(stopwatch *s, const double *r, int timed) {
  swinit(s, timed);
  swresume(s, r);
}

// Subtracts the start readings, and swstopat adds the end readings. Resumed at 100 ticks and
// stopped at 250, work grows by 1 - 100 + 250 = 151. While the watch runs its fields are therefore
// offsets, not totals, and it must be stopped before it is resumed again.
void swresume(stopwatch *s, const double *r) {
  if (s->timed != 0) s->seconds -= walltime();
  s->work += 1.0 - *r;
  s->running = 1;
}

void swstopat(stopwatch *s, const double *r) {
  if (s->timed != 0) s->seconds += walltime();
  s->work += *r;
  s->running = 0;
}

void swstop(stopwatch *s, const workctr *wc) {
  if (s->running != 0) swstopat(s, &wc->work);
}

// Only the top watch runs: the one below is stopped here and resumed by swpop, so nested
// components don't count the same work twice. On a full stack nothing changes, not even the depth.
void swpush(stopwatch *s, stopwatch **stack, int *depth, int capacity, const double *r) {
  if (*depth < 0 || *depth >= capacity) return;
  if (*depth > 0) swstopat(stack[*depth - 1], r);
  swresume(s, r);
  stack[*depth] = s;
  ++*depth;
}

void swpop(stopwatch **stack, int *depth, const double *r) {
  if (*depth <= 0) return;
  swstopat(stack[*depth - 1], r);
  --*depth;
  stack[*depth] = nullptr;
  if (*depth > 0) swresume(stack[*depth - 1], r);
}

void swaddtime(stopwatch *s, double seconds, double work) {
  if (s->timed != 0) s->seconds += seconds;
  s->work += work;
  if (work < 0) s->work += 1.0;
}

// Adds the total of other without stopping it; a running watch is completed with the current
// readings in local copies, and the totals also go to its snapshot fields.
void swaddfrom(stopwatch *s, stopwatch *other, const workctr *wc) {
  double seconds = other->seconds;
  double work = other->work;
  if (other->running != 0) {
    if (other->timed != 0) seconds += walltime();
    work += wc->work;
  }
  other->secsnap = seconds;
  other->worksnap = work;
  swaddtime(s, seconds, work);
}

double swsnapshot(stopwatch *s, const workctr *wc) {
  s->secsnap = s->seconds;
  if (s->running != 0 && s->timed != 0) s->secsnap += walltime();
  if (wc != nullptr) s->worksnap = s->work + (s->running != 0 ? wc->work : 0.0);
  return s->secsnap;
}

double swwork(const stopwatch *s, const double *r) {
  return s->work + (s->running != 0 ? *r : 0.0);
}

void swset(stopwatch *s, double seconds, double work) {
  if (s->timed != 0) s->seconds = seconds;
  s->work = work;
}

void swcopy(stopwatch *dst, const stopwatch *src) { std::memcpy(dst, src, sizeof(*dst)); }

// Compares the raw fields, which are totals only while a and b are stopped.
void swaddpositive(stopwatch *dst, const stopwatch *a, const stopwatch *b) {
  dst->work += std::max(a->work - b->work, 0.0);
  dst->seconds += std::max(a->seconds - b->seconds, 0.0);
}

double swsecondslazy(stopwatch *s, const double *r) {
  double w = swwork(s, r);
  // Between readings the returned seconds are stale: after a reading at 5e7 ticks the clock is
  // next read at 6e7.
  if (s->worksnap == 0.0 || w >= s->worksnap + 1e7) {
    double seconds = s->seconds;
    if (s->running != 0 && s->timed != 0) seconds += walltime();
    s->secsnap = seconds;
    s->worksnap = w;
  }
  return s->secsnap;
}

double swfraction(const stopwatch *s, const double *r) {
  if (s->limit < 0) return 1.0;
  if (s->limit == 0) return 0.0;
  return swwork(s, r) / s->limit;
}

// x is in ticks counted from now, and the limit can only fall: at work 3e9 with x = 1e9 it becomes
// 4e9, unless it was lower already.
void vtimelimitclamp(ZLVenv *env, const workctr *wc, double x) {
  double &limit = env->par[P_ZELV_PAR_VTIMELIMIT].d;
  limit = std::min(limit, wc->work + x);
}

namespace {

// Flags are written by other threads (handlers, ZLVterminate, job drivers) without locks.
inline bool flagset(int32_t *flag) {
  // Relaxed order is enough because no other data is read on the strength of the flag.
  return flag != nullptr && std::atomic_ref<int32_t>(*flag).load(std::memory_order_relaxed) != 0;
}

inline std::atomic_ref<termnode *> termhead(ZLVenv *env) {
  return std::atomic_ref<termnode *>(env->termlist);
}

// Environments that point at the same flag stop together once one of them sets it.
inline int32_t *memlimitflag(ZLVenv *env) {
  return env->memlimitflagp != nullptr ? env->memlimitflagp : &env->memlimitflag;
}

bool listflagset(ZLVenv *env) {
  // The acquire load pairs with the release store in termflagpush, so a node seen here has its
  // flag and next filled in.
  for (termnode *node = termhead(env).load(std::memory_order_acquire); node != nullptr;
       node = node->next) {
    if (flagset(node->flag)) return true;
  }
  return false;
}

}  // namespace

// The node is filled before it becomes the head, as another thread may walk the list at that
// moment. The head is loaded and stored in separate steps, so pushes and pops must not run
// concurrently.
void termflagpush(ZLVenv *env, termnode *node, int32_t *flag) {
  node->flag = flag;
  node->next = termhead(env).load(std::memory_order_relaxed);
  termhead(env).store(node, std::memory_order_release);
}

// Unlinks the newest node, whichever flag it carries, so pops must mirror the pushes. An empty
// list is left alone.
void termflagpop(ZLVenv *env) {
  termnode *head = termhead(env).load(std::memory_order_relaxed);
  if (head != nullptr) termhead(env).store(head->next, std::memory_order_release);
}

int termrequested(ZLVenv *env) {
  return flagset(env->sharedterminatep) || flagset(env->terminatep) || listflagset(env) ? 1 : 0;
}

namespace {
thread_local workwatchfn threadwatch = nullptr;
}  // namespace

// The returned watch lets a caller put the previous one back when its own solve ends.
workwatchfn workwatchset(workwatchfn fn) {
  const workwatchfn old = threadwatch;
  threadwatch = fn;
  return old;
}

// The order decides which status wins when several apply: a memory stop comes before an
// interruption, and both before the work and time limits.
int limitcheck(ZLVenv *env, workctr *wc) {
  if (threadwatch != nullptr) threadwatch(wc);
  // A Ctrl-C line is printed here, outside the signal handler.
  interruptreport();
  if (flagset(memlimitflag(env))) return ZLV_MEM_LIMIT;
  if (flagset(env->sharedterminatep)) return ZLV_INTERRUPTED;
  if (flagset(env->terminatep)) return ZLV_INTERRUPTED;
  if (listflagset(env)) return ZLV_INTERRUPTED;
  double work = wc->work;
  if (env->workpublish != nullptr) {
    // A background job tells the thread that waits on it how far it has come.
    std::atomic_ref<double> published(*env->workpublish);
    double seen = published.load(std::memory_order_relaxed);
    // Raises the published value to a maximum: a failed exchange reloads seen, and the loop ends
    // once another thread has published at least as much. The value never falls.
    while (work > seen && !published.compare_exchange_weak(seen, work, std::memory_order_release)) {
    }
  }
  double vtimelimit = env->par[P_ZELV_PAR_VTIMELIMIT].d;
  // This limit is in raw ticks, while WorkLimit below is in work units. Values from 1e100 up mean
  // no limit, and work equal to the limit still continues.
  if (vtimelimit < 1e100 && work > vtimelimit) return ZLV_TIME_LIMIT;
  if (env->workdeadline != nullptr) {
    double deadline = std::atomic_ref<double>(*env->workdeadline).load(std::memory_order_relaxed);
    if (deadline < 1e100 && work > deadline) return ZLV_TIME_LIMIT;
  }
  double worklimit = env->par[P_WorkLimit].d;
  if (worklimit < 1e100 && work > worklimit * WORK_TICKSPERUNIT) return ZLV_WORK_LIMIT;
  // An untimed counter (negative start time) never reaches the time limit, even a limit of 0.
  double timelimit = env->par[P_TimeLimit].d;
  if (timelimit < 1e100 && wc->starttime >= 0) {
    // The clock is read at least every 0.1 work units, more often as the limit comes near.
    double interval = std::min(0.01 * (timelimit - wc->clockelapsed), 0.1) * WORK_TICKSPERUNIT;
    // With a limit of 60 seconds and 20 elapsed the interval is capped at 0.1 units, 1e8 ticks; at
    // 55 elapsed it shrinks to 0.05 units. Until the next reading the test below uses the stored
    // seconds.
    if (wc->clockwork == 0.0 || work - wc->clockwork >= interval) {
      wc->clockwork = work;
      wc->clockelapsed = walltime() - wc->starttime;
    }
    if (wc->clockelapsed >= timelimit) return ZLV_TIME_LIMIT;
  }
  if (oversoftmemlimit(env, 0) != 0) {
    // The flag stays set, so later calls, and other threads that use the same flag, stop at the
    // first test without measuring memory again.
    std::atomic_ref<int32_t>(*memlimitflag(env)).store(1, std::memory_order_relaxed);
    return ZLV_MEM_LIMIT;
  }
  return 0;
}

}  // namespace zelvon
