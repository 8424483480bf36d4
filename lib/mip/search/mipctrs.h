// The worker records of the parallel tree's rounds. The counters that node LP solves and strong
// branching keep on a search (simplex iterations, node LP solves and their work,
// strong-branching work, the statistics of the node LP method choice and the residual samples)
// live on the search outside the parallel tree. In a round each worker counts into its own copy,
// which starts the round equal to the search's counters: what a worker reads during the round is
// the round's start plus its own part, whatever the other workers did meanwhile. After the round
// the driver adds each worker's part to the search in worker index order. The heuristics'
// statistics and random stream at the nodes of a round are the worker's own the same way, and the
// nodes a worker creates in a round take numbers of its own series.
#pragma once

#include <cstdint>

#include "mip/heuristics/heur.h"
#include "runtime/workctr.h"

struct ZLVenv;

namespace zelvon {

struct miplogwait;
struct mipsearch;
struct mipworker;

// Running statistics of the node LP solves by simplex variant (0 the dual simplex with its
// automatic pricing, 1 the dual simplex with devex pricing, 2 the primal simplex): solves,
// their simplex iterations and their work. The node LP method choice reads them.
struct miplpmethodstats {
  double solves[3];
  double iters[3];
  double work[3];
};

// Residuals of sampled node LP solutions (ZELV_PAR_TREERESIDUALS): the sampling accumulator (0
// before the first solve), the largest and the summed primal (constraint) and dual residuals,
// and per side the counts below 0.01 x, below 1 x, below 100 x the tolerance and beyond.
struct miplpresiduals {
  double sampling;
  double primalmax;
  double primalsum;
  double primalcount[4];
  double dualmax;
  double dualsum;
  double dualcount[4];
};

// The search's phase stopwatches (work and seconds each). Stopwatches 0 to 23 are the work
// phases: each tick of the search's work falls in one of them, so their work adds up to the
// search's total work (mipsumtimers), and a worker's work in a round is its readings of them
// beyond the search's (mipworkertimediff). A phase run inside another is switched in place of
// it (mipswphase), so no tick counts twice. The phases this build times apart: the presolve
// before the search, the root loop, the set-up and the tree's nodes, and inside them the node LP
// calls, the shift of fractional columns along free directions and the dual degenerate moves
// (inside the node LP calls), the cut sweep, the heuristic scheduler with its
// relaxation-induced neighbourhood runs and strong branching. Stopwatch 24 on holds further
// families: 24 the work the workers of the parallel rounds lost waiting for the slowest of a
// round; 25 the share of the run charged to worker records left idle before a restart
// (mipchargeidle); 40 the no-relaxation heuristic's runs; 41 + k the runs of heuristic k
// (heur.h) and 102 + k the calls of separator slot k of the cut sweep, each timed inside the
// phase it runs in.
inline constexpr int MIPSW_COUNT = 140;
inline constexpr int MIPSW_WORKPHASES = 24;
inline constexpr int MIPSW_NODELP = 0;
inline constexpr int MIPSW_SHIFTFRAC = 1;
inline constexpr int MIPSW_DEGENMOVES = 2;
inline constexpr int MIPSW_CUTSWEEP = 3;
inline constexpr int MIPSW_HEUR = 4;
inline constexpr int MIPSW_RINS = 5;
inline constexpr int MIPSW_STRONG = 12;
inline constexpr int MIPSW_PRESOLVE = 18;
inline constexpr int MIPSW_ROOT = 19;
inline constexpr int MIPSW_SETUP = 20;
inline constexpr int MIPSW_TREE = 21;
inline constexpr int MIPSW_SYNCLOSS = 24;
inline constexpr int MIPSW_IDLECHARGE = 25;
inline constexpr int MIPSW_NOREL = 40;  // all work of the no-relaxation heuristic
inline constexpr int MIPSW_HEURSLOT = 41;
inline constexpr int MIPSW_HEURSLOTS = 61;
inline constexpr int MIPSW_SEPSLOT = 102;

struct mipnodectrs {
  // The phase stopwatches; a worker's copy runs its own in a round of the parallel tree.
  stopwatch watch[MIPSW_COUNT];
  double iters;     // simplex iterations of the search
  double lpiters;   // of them, those of node LP solves
  double sbiters;   // of them, those of strong-branching trials
  double lpsolves;  // node LP solves (their work is stopwatch MIPSW_NODELP's)
  // Face LPs of the degenerate moves stopped by their iteration or work limit (kept on the main
  // search); from 2 on no node LP runs them.
  double degenfails;
  miplpmethodstats lpmethods;
  miplpresiduals lpresiduals;
  double bariters;   // barrier iterations of the node LP solves
  double pdhgiters;  // PDHG iterations of the node LP solves
};

// A work phase on a stopwatch array (a search's or a worker's copy, mipctrs): stopwatch k of it
// runs from here to end() (or the end of the scope) in place of the work phase (0 to 23) that
// ran there, which resumes after; a phase entered while k already runs changes nothing. Beyond
// the work phases (k of 24 on) k simply runs inside whatever phase runs.
class mipswphase {
 public:
  mipswphase(stopwatch *watches, int32_t k, const workctr *work);
  ~mipswphase() { end(); }
  mipswphase(const mipswphase &) = delete;
  mipswphase &operator=(const mipswphase &) = delete;
  void end();

 private:
  stopwatch *watch_ = nullptr;
  stopwatch *outer_ = nullptr;
  const double *at_;
};

// The work reading of stopwatch k of the calling thread's array of s (mipctrs), a running one
// read at work.
double mipswread(const mipsearch *s, int32_t k, const workctr *work);

// Hands the readings of the heuristic stopwatches of one array (the scheduler's 4 to 10 and 23
// and the slots from 41 on) to another, work and seconds (completed intervals only).
void mipheurwatchcopy(stopwatch *to, const stopwatch *from);

// A worker's copies for a round: for the round's search and, when that search is a copy below
// its main search, for the main search too.
struct mipworkerctrs {
  const mipsearch *of[2];  // the searches counted for (NULL: none)
  mipnodectrs own[2];      // the worker's counters: the round's start plus its own part
  mipnodectrs start[2];    // the search's counters at the round's start
  // The heuristics' statistics of the main search (heurof; NULL: none), the worker's and at the
  // round's start. The worker's random stream starts the round from the search's stream and its
  // index.
  const mipsearch *heurof;
  heurstats heurown;
  heurstats heurstart;
  // What the heuristics of the worker's nodes read of the main search in the round: its explored
  // nodes and its best bound (the lower side of the objective bounds) at the round's start. The
  // RINS adjustments of the worker's scheduler calls add up in heuradjust; after the round the
  // driver moves the search's fixing fraction by the sum over the workers. The neighbourhood
  // flags (HEUR_NBMODE0, HEUR_NBMODE1, HEUR_NBIMPROVE) allow each neighbourhood run once per
  // worker and round.
  double heurnodes;
  double heurbound;
  int32_t heuradjust;
  // The improvement feedback of the worker's scheduler calls (steps and their logarithm sum),
  // applied with the RINS adjustments after the round.
  int32_t heurimpcount;
  double heurimplog;
  int32_t heurflags[HEUR_NBFLAGS];
  // Lines of the node log the worker reported in the round (miplog.h): they wait here until the
  // driver prints them after the round, in worker order.
  miplogwait *log;
};

// The counters the calling thread counts into for s: the copy of the worker it runs during a
// round of s's parallel tree, else the search's own.
mipnodectrs &mipctrs(mipsearch *s);
const mipnodectrs &mipctrs(const mipsearch *s);
// The heuristics' statistics the calling thread books into for the main search of s: the
// worker's during a round of its parallel tree, else the main search's own.
heurstats &mipheurstats(mipsearch *s);

// Before a round: the worker's copies take the counters of the round's search s (and of its main
// search when s is a copy) and the main search's heuristic statistics; index is the worker's.
void mipctrsroundstart(const mipsearch *s, int32_t index, mipworkerctrs *w);
// After the round, in worker index order: the searches' counters and heuristic statistics take
// the worker's part, and the worker's RINS adjustments join the round's sum.
void mipctrsroundend(mipsearch *s, mipworkerctrs *w);
// The worker copies the calling thread uses in a round of the parallel tree of s's main search,
// NULL outside a round or in a thread that runs none of its workers.
mipworkerctrs *mipctrsworker(const mipsearch *s);
// The explored-node count the heuristics of a node of s go by: in a round the main search's count
// at the round's start, else its current count.
double mipheurnodes(const mipsearch *s);
// The best bound the heuristics of a node of s go by: in a round the lower objective bound of the
// round's start, else the current one (mipobjbounds, side 0).
double mipheurbound(const mipsearch *s);
// The feedback of one scheduler call (RINS adjustment, improvement steps and their logarithm
// sum): outside a round it updates the search's fixing fractions and work limits at once
// (heurfreq); in a round it adds to the worker's sums.
void mipheurfeedback(mipsearch *s, int adjust, int32_t impcount = 0, double implog = 0.0);
// The neighbourhood flags of the calling thread's worker in a round (HEUR_NBFLAGS entries, 1
// while the run may still take place in the round), NULL outside a round: there every node may
// run them.
int32_t *mipheurflags(mipsearch *s);
// After the round's merges: the main search's random stream of the heuristics moves on, so the
// next round's workers draw streams of their own, and the workers' summed RINS adjustments move
// the fixing fraction (heurfreq).
void mipheurroundend(mipsearch *s);
// Adds the heuristic statistics of own over start to into: work, calls and finds added, the
// marks of the last runs the latest.
void mipheuradd(heurstats *into, const heurstats &start, const heurstats &own);
// Node numbers in rounds: before a round worker k of the count draws the numbers c + k,
// c + k + count, ... from the main search's counter c (nodecreate); after it the counter passes
// the largest number drawn and the workers draw from the counter again.
void mipnumbersroundstart(const mipsearch *main, mipworker *const *workers, int32_t count);
void mipnumbersroundend(mipsearch *main, mipworker *const *workers, int32_t count);
// The round's start of the worker copies: the snapshot of the search's counters and stopwatches
// (mipswsnapshot), which every worker's copy takes (mipworkerswload) before the round.
void mipswsnapshot(const mipsearch *s, mipnodectrs *snap);
void mipworkerswload(const mipnodectrs &snap, mipnodectrs *worker);
// After the round, per worker in index order: into takes the gain of worker over snap. Every
// stopwatch adds the worker's increase, seconds and work each on its own and only when positive;
// sums and counts are added, the largest residuals taken.
void mipworkerswmerge(mipnodectrs *into, const mipnodectrs &snap, const mipnodectrs &worker);
// The work of the stopwatches 0 to 23 of one array, running ones read at work (NULL: running
// ones are left out).
double mipswphasesum(const stopwatch *watches, const workctr *work);
// Sets the search's total work to the work of its stopwatches 0 to 23, running ones read at
// work (NULL: running ones are left out), and returns it.
double mipsumtimers(mipsearch *s, const workctr *work);
// The work the worker did in the current round of the parallel tree: over stopwatches 0 to 23,
// its readings (running ones at work) minus those of the round's search, which keeps its
// round-start values while the round runs. 0 outside a round.
double mipworkertimediff(const mipworker *w, const workctr *work);

// The value range of every column over the optimal node LPs of the tree, for the rounds of one
// parallel loop: the search's range (lo, hi; 1e100 and -1e100 where no LP reached the column).
// Each worker records what its node LPs reach in its own arrays (mipworker::seenlo, seenhi),
// which its nodes read. Before every round each worker takes the search's range; after the
// round the search's range grows by what each worker saw, in worker index order; nothing is
// merged while the workers run.
struct mipranges {
  int32_t n;
  double *lo;
  double *hi;
};
// At the loop's start: the search's range over n columns is what the count workers saw so far.
// 0 or 10001 (nothing allocated).
int miprangesstart(ZLVenv *env, int32_t n, mipworker *const *workers, int32_t count, mipranges *r);
// Before a round (and when the loop ends): every worker takes the search's range.
void miprangesgive(const mipranges &r, mipworker *const *workers, int32_t count);
// After a round: the search's range takes each worker's in worker index order.
void miprangesmerge(mipranges *r, mipworker *const *workers, int32_t count);
void miprangesfree(ZLVenv *env, mipranges *r);

// What the driver keeps of the workers' rounds, added up in worker index order after a round:
// the most work a worker's counter reached (the driver's reading at the round's start when no
// worker went past it), the largest increase of a worker's work over that start and the sum of
// the increases (their difference times the worker count is the time lost to waiting for the
// slowest), and the nodes the workers processed and the node LPs stopped by the preemption limit.
struct miproundtally {
  double start;
  double maxwork;
  double maxincrease;
  double worksum;
  double processed;
  double preempted;
};
// A tally of a round that started at the driver's work reading start.
miproundtally miptallystart(double start);
// Adds one worker of the round: its work counter's reading after the round, the nodes it
// processed and the node LPs it had preempted before and after the round.
void miptallyadd(miproundtally *t, double work, double processed, double preemptedbefore,
                 double preemptedafter);

}  // namespace zelvon
