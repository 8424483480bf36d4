// Deterministic work counting, stopwatches and the limit check of the solver loops.
//
// Work is counted in ticks (10^9 ticks are one work unit): every loop adds its operation counts
// times the counter's rate, so a run with the same input stops at the same point on any machine.
// limitcheck turns an exhausted limit or a termination request into a status code.
#pragma once

#include <cstdint>
#include <type_traits>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

inline constexpr double WORK_TICKSPERUNIT = 1e9;
// Marks a phase save that was already restored, and a scale that must be left unchanged.
inline constexpr double WORK_NOFACTOR = 1e101;

// Extra counters the solver drivers keep in the work record (copied with it).
inline constexpr int WORK_NUMCOUNTERS = 16;
inline constexpr int WORK_NUMINTCOUNTERS = 8;

// Algorithm kinds of a work phase.
inline constexpr int32_t WORK_PRESOLVE = 1;
inline constexpr int32_t WORK_SIMPLEX = 2;
inline constexpr int32_t WORK_SIMPLEXEXT = 3;
inline constexpr int32_t WORK_CROSSOVER = 4;
inline constexpr int32_t WORK_BARRIER = 5;
inline constexpr int32_t WORK_PDHG = 6;
inline constexpr int32_t WORK_PDHGDEVICE = 7;
inline constexpr int32_t WORK_NETWORK = 8;
inline constexpr int32_t WORK_MIP = 9;
inline constexpr int32_t WORK_SCALED = 10;

// Status codes 0 .. 19 have names.
inline constexpr int STATUS_NUMNAMES = 20;

struct workctr {
  double work;  // ticks spent so far
  double rate;  // scale x phase factor; loops multiply their counts by it
  double phasefactor;
  double scale;
  double starttime;     // walltime at initialisation; -1 for an untimed counter
  double clockwork;     // work at the last clock reading (0 = never read)
  double clockelapsed;  // elapsed seconds at that reading
  double counters[WORK_NUMCOUNTERS];
  int32_t intcounters[WORK_NUMINTCOUNTERS];
  int32_t phaseid;
};
static_assert(std::is_trivially_copyable_v<workctr>, "workctr is copied byte for byte");

// Accumulated work and seconds of a component. Each completed interval contributes its length
// plus one tick, so a stopwatch that ever ran shows positive work.
struct stopwatch {
  double work;
  double seconds;
  double limit;  // ticks; 0 = none, negative = already reached
  double secsnap;
  double worksnap;  // also the work at the last lazy clock reading (0 forces a reading)
  int32_t running;
  int32_t timed;
  int32_t active;  // set while the owner's solve runs
};
static_assert(std::is_trivially_copyable_v<stopwatch>);

// Status names by code; any other code is "Internal".
extern const char *const statusstr[STATUS_NUMNAMES];
void statusname(int code, const char **text);

// Seconds since the epoch.
double walltime();

void workctrinit(workctr *wc, int timed);
void workctrcopy(workctr *dst, const workctr *src);
void workctrmax(workctr *wc, double otherwork);
void workmax(double *work, double x);
inline void workadd(workctr *wc, double ticks) { wc->work += ticks; }
// Charges units at the counter's rate; nothing without a counter.
inline void workcharge(workctr *wc, double units) {
  if (wc != nullptr) wc->work += units * wc->rate;
}
inline double workrate(const workctr *wc) { return wc->rate; }
void workscalerate(workctr *wc, double *oldscale, double x);
void worksetscale(workctr *wc, double x);
void workphasepush(workctr *wc, int32_t kind, int32_t *savedkind, double *savedfactor,
                   double factor);
void workphasepushalg(ZLVenv *env, workctr *wc, int32_t kind, const mdldata *data,
                      int32_t *savedkind, double *savedfactor);
void workphasepop(workctr *wc, int32_t *savedkind, double *savedfactor);
void workclockreset(workctr *wc);
// Rate factor of an algorithm kind for a model of the given size.
double workalgfactor(ZLVenv *env, int32_t kind, int64_t columns, int64_t rows, int64_t nonzeros);

// Stopwatches; r points at the current work reading (usually the work field of a workctr).
void swinit(stopwatch *s, int timed);
void swstart(stopwatch *s, const double *r, int timed);
void swresume(stopwatch *s, const double *r);
void swstopat(stopwatch *s, const double *r);
void swstop(stopwatch *s, const workctr *wc);
void swpush(stopwatch *s, stopwatch **stack, int *depth, int capacity, const double *r);
void swpop(stopwatch **stack, int *depth, const double *r);
void swaddtime(stopwatch *s, double seconds, double work);
void swaddfrom(stopwatch *s, stopwatch *other, const workctr *wc);
// Stores the seconds (and, with wc, the work) so far in the snapshot fields; returns the seconds.
double swsnapshot(stopwatch *s, const workctr *wc);
double swwork(const stopwatch *s, const double *r);
void swset(stopwatch *s, double seconds, double work);
void swcopy(stopwatch *dst, const stopwatch *src);
// Adds how much a is ahead of b, work and seconds each on its own, never a negative amount.
void swaddpositive(stopwatch *dst, const stopwatch *a, const stopwatch *b);
inline int swrunning(const stopwatch *s) { return s->running; }
inline void swsetactive(stopwatch *s) { s->active = 1; }
inline void swclearactive(stopwatch *s) { s->active = 0; }
// Seconds, reading the clock only every 1e7 ticks of work.
double swsecondslazy(stopwatch *s, const double *r);
inline void swresetlazy(stopwatch *s) { s->worksnap = 0.0; }
inline void swsetlimit(stopwatch *s, double limit) { s->limit = limit; }
inline double swlimit(const stopwatch *s) { return s->limit; }
inline int swhaslimit(const stopwatch *s) { return s->limit != 0.0 ? 1 : 0; }
double swfraction(const stopwatch *s, const double *r);
inline int swlimitreached(const stopwatch *s, const double *r) {
  return swfraction(s, r) >= 1.0 ? 1 : 0;
}

// ZELV_PAR_VTIMELIMIT = min(its value, work of wc + x).
void vtimelimitclamp(ZLVenv *env, const workctr *wc, double x);

// Further termination flags: the node is the caller's and must outlive its place in the list.
void termflagpush(ZLVenv *env, termnode *node, int32_t *flag);
void termflagpop(ZLVenv *env);
int termrequested(ZLVenv *env);

// 0, or the status a run stops with: 17 memory, 11 interrupted, 9 time, 16 work.
int limitcheck(ZLVenv *env, workctr *wc);

// The work watch of the calling thread: limitcheck hands every counter it checks to it (NULL:
// none). A thread that others wait on uses it to tell them how far a long solve has come.
using workwatchfn = void (*)(const workctr *wc);
// Sets the calling thread's watch and returns the one it replaces.
workwatchfn workwatchset(workwatchfn fn);

}  // namespace zelvon
