// The MIP log printers.
#include "mip/search/miplog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "env/params/params.h"
#include "lp/concurrent/concmip.h"
#include "mip/node/mipnode.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipctrs.h"
#include "mip/search/mipsearch.h"
#include "mip/search/mipstate.h"
#include "model/stats/statquality.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

// Size of the text buffers the formatting helpers fill. Each helper writes with this limit, so a
// caller must pass at least this many bytes.
constexpr size_t FIELD = 32;

// Factor from internal objective values to printed ones: -1 for a negative objsense, else 1.
// Comparisons and the gap use the internal values; the factor is applied only when a number is
// formatted.
double sensef(const mipsearch *main) { return main->model->data->objsense < 0 ? -1.0 : 1.0; }

// Gives 0 when there is no work counter or its start time is negative, so callers can pass a null
// work.
double seconds(const workctr *work) {
  return work != nullptr && work->starttime >= 0 ? walltime() - work->starttime : 0.0;
}

// The interval test of the node lines: a display-interval boundary passed since the last line.
bool intervalpassed(const mipsearch *main, double t) {
  // Boundaries are multiples of the interval, not time since the last line. With an interval of 5,
  // a line at 9.8 s lets another through at 10.1 s (2 > 1), while one at 5.1 s holds back 9.9 s (1
  // > 1 fails). A nonzero forcenext skips the test.
  const double di = mipenv(main)->par[P_DisplayInterval].i;
  return main->forcenext != 0 || std::floor(t / di) > std::floor(main->lastlinetime / di);
}

// Average iterations per explored node, leaving out those counted up to itersatroot. With no node
// explored the caller's text none is printed, which also avoids a division by zero.
void fmtitpernode(char *buf, const mipsearch *main, const char *none) {
  const double explored = main->nodes;
  if (explored <= 0) {
    std::snprintf(buf, FIELD, "%s", none);
    return;
  }
  const double v = (main->ctr.iters - main->itersatroot) / explored;
  // From 99.5 on the decimal is dropped, so 99.97 prints as 100 and not as 100.0.
  std::snprintf(buf, FIELD, v >= 99.5 ? "%.0f" : "%.1f", v);
}

// BestBd from the internal bound: 1e100 infeasible, -1e100 unknown.
void fmtbestbd(char *buf, double bd, double sense) {
  // The infinite cases are tested on the internal value, before the sense is applied, so the words
  // are the same for minimization and maximization.
  if (bd >= MIP_INF) {
    std::snprintf(buf, FIELD, "infeasible");
  } else if (bd <= -MIP_INF) {
    std::snprintf(buf, FIELD, "-");
  } else {
    mipfmtnum(buf, 10, sense * bd);
  }
}

// Rounds down: 9.9 seconds print as 9s, where the format alone would give 10s.
void fmttime(char *buf, double t) { std::snprintf(buf, FIELD, "%.0fs", std::floor(t)); }

}  // namespace

// A line a worker reported in a round: its time, its mode and the incumbent-side value it
// shows.
struct miplogline {
  // Seconds since the start, taken when the worker reported and not when the driver prints.
  double t;
  // 0 for a line marked H, 1 for a blank-marked one, as printprogress takes it.
  int32_t mode;
  // Internal value, before the sense factor; MIP_INF or more leaves the column blank.
  double inc;
};

// The lines a worker reported in a round, in its order.
struct miplogwait {
  // Entries in use, at most cap; lines holds cap entries. waitline allocates both blocks through
  // the environment and miplogroundend frees them.
  int32_t count;
  int32_t cap;
  miplogline *lines;
};

namespace {

// Keeps a line of the calling thread's worker for the driver. A line that finds no memory is
// dropped: the log state stays the driver's either way.
void waitline(ZLVenv *env, mipworkerctrs *wc, double t, int32_t mode, double inc) {
  miplogwait *q = wc->log;
  if (q == nullptr) {
    // The queue is created at a worker's first line. Its count and cap start at zero, so the
    // growth step below runs before anything is stored.
    q = static_cast<miplogwait *>(envcalloc(env, 1, sizeof(miplogwait)));
    if (q == nullptr) return;
    wc->log = q;
  }
  if (q->count == q->cap) {
    // Capacity goes 4, 8, 16 and so on. The queue's pointer and cap change only after the
    // allocation succeeded, so a failure loses the new line but keeps the earlier ones.
    const int32_t cap = q->cap > 0 ? 2 * q->cap : 4;
    auto *grown = static_cast<miplogline *>(
        envrealloc(env, q->lines, sizeof(miplogline) * static_cast<size_t>(cap)));
    if (grown == nullptr) return;
    q->lines = grown;
    q->cap = cap;
  }
  q->lines[q->count++] = miplogline{t, mode, inc};
}

}  // namespace

// Formats v to about width characters: fixed point while the truncated decimal exponent is at most
// 6, scientific above that. The buffer must hold FIELD bytes.
void mipfmtnum(char *buf, int width, double v) {
  width = std::clamp(width, 8, 16);
  // Zero is handled first because its logarithm is minus infinity, which cannot be converted to an
  // int.
  if (v == 0.0) {
    std::snprintf(buf, FIELD, "%.*f", width - 5, 0.0);
    return;
  }
  // Truncation goes toward zero, so 0.05 gives -1 and 0.5 gives 0. Values below 1 therefore share
  // the fixed number of decimals used for e <= 2.
  const int e = static_cast<int>(std::trunc(std::log10(std::fabs(v))));
  if (e > 6) {
    // Tries the shorter form and adds a digit if there is room. For width 10, 12345678 gives
    // 1.235e+07 (9 characters) and so becomes 1.2346e+07, while -12345678 already fills the width
    // with -1.235e+07.
    std::snprintf(buf, FIELD, "%.*e", width - 7, v);
    if (static_cast<int>(std::strlen(buf)) < width) std::snprintf(buf, FIELD, "%.*e", width - 6, v);
    return;
  }
  int p;
  if (e <= 2) {
    p = width - 5;
  } else {
    // The point and the e + 1 leading digits use e + 2 places, the rest are decimals: for width
    // 10, 1234.5 has e = 3 and prints as 1234.50000.
    p = width - 2 - e;
    const double scale = std::pow(10.0, p);
    // A negative value fails this test and gives up one decimal for its sign: -1234.5 prints as
    // -1234.5000, again 10 characters.
    if (!(std::round(v * scale) / scale > 0)) p = width - 3 - e;
  }
  // Width 8 with e = 6 and a negative value gives p = -1. printf treats a negative precision as
  // absent and would print six decimals, so p is held at 0 or more.
  p = std::clamp(p, 0, 16);
  const double scale = std::pow(10.0, p);
  double r = std::round(v * scale) / scale;
  // Negative zero compares equal to zero, so this replaces it: a tiny negative value rounded away
  // prints without a minus sign.
  if (r == 0.0) r = 0.0;
  std::snprintf(buf, FIELD, "%.*f", p, r);
}

void mipfmtgap(char *buf, double bound, double incumbent) {
  const double g = statmipgap(1.0, bound, incumbent);
  if (g >= MIP_INF || g >= 100) {
    std::snprintf(buf, FIELD, "-");
  } else if (g >= 0.995) {
    std::snprintf(buf, FIELD, "%.0f%%", 100.0 * g);
  } else if (g >= 0.0995) {
    std::snprintf(buf, FIELD, "%.1f%%", 100.0 * g);
  } else {
    std::snprintf(buf, FIELD, "%.2f%%", 100.0 * g);
  }
}

void miplogheader(mipsearch *main) {
  // The header appears once per search, so line printers call this unconditionally before their
  // line. miplogelapsed and mipheurlogline also read the flag, to choose between plain text and a
  // table line.
  if (main->headerprinted != 0) return;
  main->headerprinted = 1;
  ZLVenv *env = mipenv(main);
  logmsg(env, "\n");
  // A search that collects a solution pool or scenarios shows the worst kept objective as its
  // incumbent side.
  const int mode = mippoolscenmode(main);
  if (mode != 0) {
    // Bit 2 takes precedence: a mode with that bit set gets the scenario title even when other
    // bits are set.
    if ((mode & 2) != 0) {
      logmsg(env, "    Nodes    |    Current Node    |    Scenario Obj. Bounds   |     Work\n");
    } else {
      logmsg(env, "    Nodes    |    Current Node    |      Pool Obj. Bounds     |     Work\n");
    }
    logmsg(env, "             |                    |   Worst                   |\n");
  } else {
    logmsg(env, "    Nodes    |    Current Node    |     Objective Bounds      |     Work\n");
  }
  logmsg(env, " Expl Unexpl |  Obj  Depth IntInf | Incumbent    BestBd   Gap | It/Node Time\n");
  logmsg(env, "\n");
}

// Restarts the display interval as if a line had just been printed, and drops a pending forced
// line.
void miplogsettime(mipsearch *main, workctr *work) {
  main->lastlinetime = seconds(work);
  main->forcenext = 0;
}

void mipnodelogline(mipnode *node, workctr *work) {
  mipnodedata *d = node->data;
  mipsearch *s = d->search;
  mipsearch *main = s->main;
  ZLVenv *env = mipenv(main);
  const double explored = mipnodecount(main);
  const double t = seconds(work);
  // A new incumbent found at this node gets a starred line whatever the interval says. The flag
  // stays set until a line is printed for it; with a pool or scenarios it is ignored here.
  const bool star = d->lp != nullptr && d->lp->newinc != 0 && mippoolscenmode(main) == 0;
  if (!star) {
    bool print;
    if (d->isroot != 0) {
      // The root is shown only until the node count passes nodemark, regardless of the display
      // interval.
      print = explored <= main->nodemark;
    } else if (explored == main->explstart || explored <= 0) {
      // The first node after the starting count is shown at once; later ones wait for the
      // interval.
      print = true;
    } else {
      print = intervalpassed(main, t);
    }
    if (!print) return;
  }
  miplogheader(main);
  if (env->concrole == 1) {
    // The shared line replaces the starred one, so the flag is cleared here too; otherwise the
    // next call for this node would count as a new incumbent again.
    if (star) d->lp->newinc = 0;
    mipconclogline(main, work);
    return;
  }
  const double sense = sensef(main);
  const double inc = mipincside(main);
  // lower only limits the node's own value from below; the BestBd and gap columns use bd.
  const double lower = mipobjbounds(main, 0);
  const double bd = mipobjbounds(main, 1);
  char obj[FIELD] = "";
  char intinf[FIELD] = "";
  char incum[FIELD];
  char best[FIELD];
  char gap[FIELD];
  char itn[FIELD];
  char tm[FIELD];
  fmtbestbd(best, bd, sense);
  mipfmtgap(gap, bd, inc);
  fmtitpernode(itn, main, "-");
  fmttime(tm, t);
  main->lastlinetime = t;
  main->forcenext = 0;
  const double unexpl = mipopennodes(main);
  const int depth = d->depth;
  if (star) {
    // The incumbent gets 12 characters because a starred line has no IntInf entry: four blanks
    // plus 12 fill the same 16 places as the two columns of an ordinary line.
    mipfmtnum(incum, 12, sense * inc);
    logmsg(env, "*%5.0f %5.0f %10s %4d    %12s %10s %6s %5s %5s\n", explored, unexpl, "", depth,
           incum, best, gap, itn, tm);
    d->lp->newinc = 0;
    return;
  }
  if (inc < MIP_INF) {
    mipfmtnum(incum, 10, sense * inc);
  } else {
    std::snprintf(incum, FIELD, "-");
  }
  // Up to the node mark of a forced restart the node's own bound is shown.
  const double value = main->nodemarkrestarts > 0 && explored <= main->nodemark
                           ? d->bound
                           : std::max(d->bound, lower);
  switch (d->status) {
    case NODE_BRANCH: {
      mipfmtnum(obj, 10, sense * value);
      int32_t count = 0;
      if (d->lp != nullptr) {
        // Adds up the positive entries only, so a negative entry does not lower the IntInf figure.
        for (int32_t c : d->lp->ncand) count += c > 0 ? c : 0;
      }
      std::snprintf(intinf, FIELD, "%3d", count);
      break;
    }
    case NODE_POSTPONED:
      std::snprintf(obj, FIELD, "postponed");
      break;
    case NODE_INFEASIBLE:
      std::snprintf(obj, FIELD, "infeasible");
      break;
    case NODE_CUTOFF:
      std::snprintf(obj, FIELD, "cutoff");
      break;
    case NODE_OWNSOLUTION:
      mipfmtnum(obj, 10, sense * value);
      std::snprintf(intinf, FIELD, "%3s", "-");
      break;
    case NODE_EXPLODED:
      std::snprintf(obj, FIELD, "exploded");
      break;
    case NODE_UNBOUNDED:
      std::snprintf(obj, FIELD, "unbounded");
      break;
    default:
      std::snprintf(obj, FIELD, "-");
      break;
  }
  logmsg(env, " %5.0f %5.0f %10s %4d %4s %10s %10s %6s %5s %5s\n", explored, unexpl, obj, depth,
         intinf, incum, best, gap, itn, tm);
}

void miprootlogline(mipsearch *search, workctr *work) {
  mipsearch *main = search->main;
  const double explored = mipnodecount(main);
  // Nothing is printed while the node count still equals nodemark.
  if (explored == main->nodemark) return;
  const double t = seconds(work);
  if (!intervalpassed(main, t)) return;
  ZLVenv *env = mipenv(main);
  if (env->concrole == 1) {
    mipconclogline(main, work);
    return;
  }
  miplogheader(main);
  const double sense = sensef(main);
  const double inc = mipincside(main);
  const double lower = mipobjbounds(main, 0);
  const double bd = mipobjbounds(main, 1);
  // The node shown: an entry of the sample of the tree the restart left, else the bound.
  int32_t depth = 9;
  double value = lower;
  if (main->samplecount > 0) {
    // The node count steps through the sample cyclically: with 4 samples and 10 explored nodes,
    // entry 2 is shown.
    const int64_t k = static_cast<int64_t>(explored) % main->samplecount;
    depth = main->sampledepth[k];
    value = main->sampleobj[k];
  }
  // Limited by the incumbent first and the bound last, so the bound wins if they cross. With lower
  // 8 and inc 10, a value of 12 shows 10 and one of 5 shows 8.
  value = std::max(std::min(value, inc), lower);
  // The count comes from this search, then from the main one; 2000000000 passes on to the next
  // source. The last resort is half the smaller of the row and integer column counts, rounded up:
  // 7 rows and 20 integers give 4.
  int32_t count = search->lastintinf;
  if (count == 2000000000) count = main->lastintinf;
  if (count == 2000000000) count = (std::min(search->prob.m, search->prob.nint) + 1) / 2;
  char obj[FIELD] = "-";
  char intinf[FIELD];
  char incum[FIELD];
  char best[FIELD];
  char gap[FIELD];
  char itn[FIELD];
  char tm[FIELD];
  if (std::fabs(value) < MIP_INF) mipfmtnum(obj, 10, sense * value);
  std::snprintf(intinf, FIELD, "%3d", count);
  if (inc < MIP_INF) {
    mipfmtnum(incum, 10, sense * inc);
  } else {
    std::snprintf(incum, FIELD, "-");
  }
  fmtbestbd(best, bd, sense);
  mipfmtgap(gap, bd, inc);
  fmtitpernode(itn, main, "-");
  fmttime(tm, t);
  main->lastlinetime = t;
  main->forcenext = 0;
  logmsg(env, " %5.0f %5.0f %10s %4d %4s %10s %10s %6s %5s %5s\n", explored, mipopennodes(main),
         obj, depth, intinf, incum, best, gap, itn, tm);
}

void mipconclogline(mipsearch *main, workctr *work) {
  ZLVenv *env = mipenv(main);
  miplogheader(main);
  const double t = seconds(work);
  main->lastlinetime = t;
  main->forcenext = 0;
  // Neutral starting values: if no shared result is written over them, the min and max below keep
  // this search's own incumbent and bound.
  double sharedobj = 1e100;
  double sharedbd = -1e100;
  concbestget(main->model, &sharedobj, &sharedbd);
  const double inc = std::min(mipincside(main), sharedobj);
  const double bd = std::max(mipobjbounds(main, 1), sharedbd);
  const double sense = sensef(main);
  const double open = mipopennodes(main);
  char unexpl[FIELD];
  if (open >= 0) {
    std::snprintf(unexpl, FIELD, "%5.0f", open);
  } else {
    // A negative open count prints as blanks and a dash: -3 gives two blanks before it, and no
    // more than 8 are used.
    const int blanks = static_cast<int>(std::min(-1.0 - open, 8.0));
    std::snprintf(unexpl, FIELD, "%*s-", std::max(blanks, 0), "");
  }
  char incum[FIELD];
  char best[FIELD];
  char gap[FIELD];
  char tm[FIELD];
  if (inc < MIP_INF) {
    mipfmtnum(incum, 10, sense * inc);
  } else {
    std::snprintf(incum, FIELD, "-");
  }
  fmtbestbd(best, bd, sense);
  mipfmtgap(gap, bd, inc);
  fmttime(tm, t);
  logmsg(env, " %5.0f %5s      -    -    -     %10s %10s %6s %5s %5s\n", mipnodecount(main),
         unexpl, incum, best, gap, "-", tm);
}

namespace {

// The progress line of mode 0 ('H') or 1 (blank-marked) at t seconds with the incumbent-side
// value inc, with the header first when it is due.
void printprogress(mipsearch *main, int mode, double t, double inc) {
  ZLVenv *env = mipenv(main);
  miplogheader(main);
  main->lastlinetime = t;
  // A blank-marked line (mode 1) forces the next node line whatever the interval; an H line (mode
  // 0) clears the request.
  main->forcenext = mode;
  const double sense = sensef(main);
  const double bd = mipobjbounds(main, 1);
  char incum[FIELD] = "";
  char best[FIELD];
  char gap[FIELD];
  char itn[FIELD];
  char tm[FIELD];
  if (inc < MIP_INF) mipfmtnum(incum, mode == 0 ? 12 : 10, sense * inc);
  fmtbestbd(best, bd, sense);
  mipfmtgap(gap, bd, inc);
  fmtitpernode(itn, main, mode == 0 ? " -" : "-");
  fmttime(tm, t);
  // The 18 blanks and the 12-character incumbent take the same room as the Obj, Depth, IntInf and
  // Incumbent columns of a node line, so the bounds stay aligned.
  logmsg(env, "%c%5.0f %5.0f %-18s %12s %10s %6s %5s %5s\n", mode == 0 ? 'H' : ' ',
         mipnodecount(main), mipopennodes(main), "", incum, best, gap, itn, tm);
}

}  // namespace

void mipprogresslogline(mipsearch *search, int mode, workctr *work) {
  mipsearch *main = search->main;
  // The logging instance of a concurrent MIP shows its progress only in its node lines.
  if (mipenv(main)->concrole == 1) return;
  const double t = seconds(work);
  const double inc = mipincside(main);
  // A worker of a round keeps the time and the incumbent of its line; the driver prints it
  // after the round (miplogroundend) with the search's counts and bounds of then, which the
  // round's other workers no longer change.
  mipworkerctrs *wc = mipctrsworker(main);
  if (wc != nullptr) {
    waitline(mipenv(main), wc, t, mode, inc);
    return;
  }
  printprogress(main, mode, t, inc);
}

void miplogroundend(mipsearch *main) {
  ZLVenv *env = mipenv(main);
  // Lines come out by worker index and then in each worker's own order, so printed times can step
  // back from one worker to the next. The last line printed sets lastlinetime.
  for (int32_t k = 0; main->workers != nullptr && k < main->workerrecs; ++k) {
    if (main->workers[k] == nullptr) continue;
    // A reference to the worker's own pointer: setting it to null after the frees makes waitline
    // start a new queue in the next round instead of using freed memory.
    miplogwait *&q = main->workers[k]->ctrs.log;
    if (q == nullptr) continue;
    for (int32_t i = 0; i < q->count; ++i) {
      const miplogline &l = q->lines[i];
      printprogress(main, l.mode, l.t, l.inc);
    }
    envfree(env, q->lines);
    envfree(env, q);
    q = nullptr;
  }
}

void miplogelapsed(mipsearch *search, int force, workctr *work, const char *note) {
  mipsearch *main = search->main;
  ZLVenv *env = mipenv(main);
  const double di = env->par[P_DisplayInterval].i;
  const double t = seconds(work);
  // Needs one boundary more than a node line. With an interval of 5 and the last line at 9 s, a
  // node line is due at 10 s but this one only at 15 s (3 > 2).
  const bool due = std::floor(t / di) > std::floor(main->lastlinetime / di) + 1.0;
  // Once the table has begun the message becomes a progress line and note is not shown; before
  // that, plain text is printed without starting the table.
  if (main->headerprinted != 0) {
    if (force != 0 || due) mipprogresslogline(search, 1, work);
    return;
  }
  if (force == 0 && !due) return;
  main->lastlinetime = t;
  main->forcenext = 1;
  if (note != nullptr) {
    logmsg(env, "Total elapsed time = %.2fs (%s)\n", t, note);
  } else {
    logmsg(env, "Total elapsed time = %.2fs\n", t);
  }
}

// Credits count nodes to the search without a node object and prints a line for them if one is
// due. The counters and the random state change even when nothing is printed.
void mipenumnodelog(mipsearch *search, int32_t depth, workctr *work, double count) {
  mipsearch *main = search->main;
  ZLVenv *env = mipenv(main);
  count = std::max(0.0, count);
  const double before = mipnodecount(main);
  // Iterations per node so far, rounded up: 1050 iterations over 100 nodes give 11, so 3 more
  // nodes add 33. The max guards against division by zero before the first node.
  const double itpernode = std::ceil(mipitercount(main) / std::max(1.0, before));
  main->ctr.iters += itpernode * count;
  // The draws come in a fixed order on every call, printed or not (no negative remainders).
  auto draw = [&](int64_t range) {
    const uint32_t v = static_cast<uint32_t>(rngint(&main->rng));
    // The generator has already advanced at this point, so an empty range still uses up a draw.
    return range > 0 ? static_cast<int64_t>(v % static_cast<uint64_t>(range)) : 0;
  };
  const int64_t n = main->prob.n;
  // Only a negative depth is replaced, by a draw from 1 to n; a given depth takes no draw.
  if (depth < 0) depth = static_cast<int32_t>(1 + draw(n));
  main->nodes += count;
  const double open = std::max(0.0, mipopennodes(main));
  // The unexplored figure is drawn, not counted: with 100 columns and 20 open nodes it lies
  // between 1 and 120.
  const int64_t unexpl = 1 + draw(n + static_cast<int64_t>(open));
  const int64_t intinf = 1 + draw(static_cast<int64_t>(main->prob.m) + 1);
  const double t = seconds(work);
  // Tested only after the counters and draws, so the clock decides whether a line appears but not
  // how the random sequence continues.
  if (!intervalpassed(main, t)) return;
  miplogheader(main);
  main->lastlinetime = t;
  main->forcenext = 0;
  const double sense = sensef(main);
  const double inc = mipincside(main);
  const double lower = mipobjbounds(main, 0);
  const double bd = mipobjbounds(main, 1);
  char obj[FIELD];
  char ii[FIELD];
  char incum[FIELD] = "";
  char best[FIELD];
  char gap[FIELD];
  char itn[FIELD];
  char tm[FIELD];
  fmtbestbd(obj, lower, sense);
  std::snprintf(ii, FIELD, "%3d", static_cast<int>(intinf));
  if (inc < MIP_INF) mipfmtnum(incum, 12, sense * inc);
  fmtbestbd(best, bd, sense);
  mipfmtgap(gap, bd, inc);
  std::snprintf(itn, FIELD, itpernode >= 99.5 ? "%.0f" : "%.1f", itpernode);
  fmttime(tm, t);
  logmsg(env, " %5.0f %5.0f %10s %4d %4s %10s %10s %6s %5s %5s\n", mipnodecount(main),
         static_cast<double>(unexpl), obj, static_cast<int>(depth), ii, incum, best, gap, itn, tm);
}

void mipheurlogline(mipsearch *search, workctr *work) {
  mipsearch *main = search->main;
  if (mippoolscenmode(main) != 0) return;
  // Before the table starts and while rootiters is negative, a heuristic solution is announced in
  // a sentence; afterwards it gets an H line, which inside a round waits for the driver.
  if (main->headerprinted == 0 && main->rootiters < 0) {
    char incum[FIELD];
    mipfmtnum(incum, 12, sensef(main) * mipincside(main));
    logmsg(mipenv(main), "Found heuristic solution: objective %s\n", incum);
    return;
  }
  mipprogresslogline(search, 0, work);
}

// c is indexed by cut type and must reach at least code 32, the highest in the table below.
// Returns the first logging error and prints nothing after it.
int mipcutsummary(ZLVenv *env, const int32_t *c) {
  int64_t total = 0;
  for (int k = 0; k < CUT_NUMTYPES; ++k) {
    // Types 11, 22 and 29 have no line below, so on their own they do not bring up the heading.
    if (k != 11 && k != 22 && k != 29) total += c[k];
  }
  if (total == 0) return 0;
  int rc = logmsg(env, "\n");
  if (rc == 0) rc = logmsg(env, "Cutting planes:\n");
  // Table order is print order, independent of the codes. Each text is used as the format itself,
  // so it must hold exactly one %d.
  static const struct {
    int code;
    const char *line;
  } lines[] = {{0, "  User: %d\n"},
               {1, "  Learned: %d\n"},
               {2, "  Gomory: %d\n"},
               {28, "  Lift-and-project: %d\n"},
               {3, "  Cover: %d\n"},
               {4, "  Implied bound: %d\n"},
               {5, "  Projected implied bound: %d\n"},
               {31, "  Dual implied bound: %d\n"},
               {6, "  Clique: %d\n"},
               {7, "  MIR: %d\n"},
               {30, "  Mixing: %d\n"},
               {32, "  Knapsack: %d\n"},
               {21, "  StrongCG: %d\n"},
               {8, "  Flow cover: %d\n"},
               {9, "  Flow path: %d\n"},
               {10, "  GUB cover: %d\n"},
               {13, "  Inf proof: %d\n"},
               {12, "  Zero half: %d\n"},
               {15, "  Mod-K: %d\n"},
               {14, "  Network: %d\n"},
               {23, "  RLT: %d\n"},
               {24, "  Relax-and-lift: %d\n"},
               {25, "  BQP: %d\n"},
               {26, "  PSD: %d\n"},
               {16, "  Lazy constraints: %d\n"}};
  for (const auto &l : lines) {
    if (rc == 0 && c[l.code] != 0) rc = logmsg(env, l.line, c[l.code]);
  }
  // Two types share this line: counts of 3 and 4 print as 7.
  if (rc == 0 && (c[17] != 0 || c[18] != 0)) rc = logmsg(env, "  OA: %d\n", c[17] + c[18]);
  return rc;
}

void mippresolvedsummary(ZLVenv *env, ZLVmodel *presolved) {
  // Without a presolved model or its data the summary is left out silently.
  if (presolved == nullptr || presolved->data == nullptr) return;
  const mdldata &d = *presolved->data;
  logmsg(env, "Presolved: %d rows, %d columns, %lu nonzeros\n", d.numconstrs, d.numvars,
         static_cast<unsigned long>(d.numnzs));
  // From here on a line appears only when its count is positive, so a purely linear model shows
  // just the size line.
  if (d.numsos > 0) logmsg(env, "Presolved model has %d SOS constraint(s)\n", d.numsos);
  if (d.numqnzs > 0) logmsg(env, "Presolved model has %d quadratic objective terms\n", d.numqnzs);
  if (d.numqconstrs > 0) {
    logmsg(env, "Presolved model has %d quadratic constraint(s)\n", d.numqconstrs);
  }
  if (d.numbilinear > 0) {
    logmsg(env, "Presolved model has %d bilinear constraint(s)\n", d.numbilinear);
  }
  if (d.numnlconstrs > 0) {
    logmsg(env, "Presolved model has %d nonlinear constraint(s)\n", d.numnlconstrs);
  }
  if (d.numscenarios > 0) logmsg(env, "Presolved model has %d scenario(s)\n", d.numscenarios);
}

}  // namespace zelvon
