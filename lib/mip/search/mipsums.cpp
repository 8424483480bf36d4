// Stopwatch and statistics sums over the searches of one solve: the search as the calling thread
// counts it (mipctrs), its main search when it runs below one, and the searches the main search
// continues after restarts. As in mipsumtimer, only the calling thread's own search is read with
// its running stopwatches; the others stand still while it runs.
#include <algorithm>

#include "mip/search/mipctrs.h"
#include "mip/search/mipquery.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"

namespace zelvon {

namespace {

inline const mipsearch *mainof(const mipsearch *s) { return s->main != nullptr ? s->main : s; }

// Calls f(counters, live) for each search of the solve: live for the calling thread's own.
template <typename F>
void eachsearch(const mipsearch *s, F &&f) {
  const mipsearch *main = mainof(s);
  f(mipctrs(s), true);
  if (main != s) f(mipctrs(main), false);
  for (const mipsearch *t = main->restartfrom; t != nullptr; t = t->restartfrom) f(t->ctr, false);
}

// Seconds of stopwatch k of one array (-1: the work phases together); a running one only when
// it is read live.
double secsreading(const stopwatch *watches, int32_t k, bool live) {
  double sum = 0.0;
  const int32_t first = k >= 0 ? k : 0;
  const int32_t last = k >= 0 ? k : MIPSW_WORKPHASES - 1;
  for (int32_t i = first; i <= last; ++i) {
    const stopwatch &sw = watches[i];
    if (sw.running != 0 && !live) continue;
    sum += sw.seconds + (sw.running != 0 && sw.timed != 0 ? walltime() : 0.0);
  }
  return sum;
}

// Work of stopwatch k of one array (-1: the work phases together), running ones read at work
// (left out without it).
double workreading(const stopwatch *watches, int32_t k, const workctr *work) {
  if (k < 0) return mipswphasesum(watches, work);
  const stopwatch &sw = watches[k];
  if (sw.running != 0 && work == nullptr) return 0.0;
  return swwork(&sw, work != nullptr ? &work->work : nullptr);
}

}  // namespace

double mipsumtimersecs(const mipsearch *s, int32_t i, const workctr *work) {
  double sum = 0.0;
  eachsearch(s, [&](const mipnodectrs &c, bool live) {
    sum += secsreading(c.watch, i, live && work != nullptr);
  });
  return sum;
}

double mipsumtimer24(const mipsearch *s, int32_t i, const workctr *work) {
  return mipsumtimer(s, MIPSW_SYNCLOSS + i, work);
}

void mipsumtimerpair(const mipsearch *s, double *secs, double *wk, int32_t base, int32_t i,
                     const workctr *work) {
  *secs = mipsumtimersecs(s, base + i, work);
  *wk = mipsumtimer(s, base + i, work);
}

double mipsumtimerswap(const mipsearch *s, const stopwatch *sw, int32_t i, const workctr *work) {
  double sum = 0.0;
  eachsearch(s, [&](const mipnodectrs &c, bool live) {
    sum += live ? workreading(sw, i, work) : workreading(c.watch, i, nullptr);
  });
  return sum;
}

double mipsumstat(const mipsearch *s, int32_t k) {
  double sum = 0.0;
  eachsearch(s, [&](const mipnodectrs &c, bool) {
    const miplpresiduals &r = c.lpresiduals;
    if (k == 2) sum += r.primalmax;
    if (k == 3) sum += r.dualmax;
    if (k == 30) sum += r.sampling;
    if (k == 31) sum += r.primalsum;
    if (k >= 32 && k <= 35) sum += r.primalcount[k - 32];
    if (k == 36) sum += r.dualsum;
    if (k >= 37 && k <= 40) sum += r.dualcount[k - 37];
  });
  return sum;
}

}  // namespace zelvon
