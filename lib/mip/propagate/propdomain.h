// The propagation domain: the working set of bounds on which the branch-and-cut changes and
// propagates bounds. Entries are the columns of the problem, then the slack of every row
// (s = rhs - activity; a '<' row has s in [0, inf), an '=' row s = 0). The domain keeps each
// row's minimum and maximum activity as a finite part with a count of infinite contributions,
// rounded outward on every update so that the activities never claim more than the bounds prove,
// a queue of rows waiting for propagation, and per-side change lists that let a caller commit or
// undo everything changed since the last commit. The search domain keeps one as its global bound
// store; node processing and the root steps make their own from the search's bounds.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/search/mipprob.h"

namespace zelvon {

struct workctr;
struct cutpool;
struct mipcliquetab;
struct mipimpliclist;
struct mipsearch;
struct obbtproofset;

// An entry of a row being put in propagation order: its sort key and its position in the row.
struct propordentry {
  double key;
  int64_t at;
};

// A saved point of a domain (propdomsavept): the trail length, the change-list lengths, the
// fixed count and the infeasible flag when it was set.
struct propdomsave {
  int64_t trail;
  int32_t nchglb;
  int32_t nchgub;
  int32_t nfixed;
  int32_t infeasible;
};

// One trail record: the side (lower != 0: the lower bound) of an entry had the value old before
// its first change after the saved point that the record belongs to; prev is the point of the
// side's record before this one (0 none).
struct propdomtrail {
  int32_t entry;
  int32_t prev;
  int32_t lower;
  double old;
};

struct propdomain {
  ZLVenv *env;
  const mipprob *prob;  // borrowed: rows, columns and types
  int32_t n;            // columns
  int32_t m;            // rows
  double worklimit;     // work units of one propagation loop
  // 0: every propagation loop ends with a commit; 1: its changes stay pending until the caller
  // commits or undoes them.
  int32_t keeppending;
  // How far the bounds that row propagation derives reach: below 2 they update activities but
  // queue no rows; up to 2 rows of more than 1000 entries are propagated only when their room
  // is at most 1e-10; 3 and above every row is.
  int32_t mode;
  double feastol;
  double inttol;
  // Borrowed slack types of the problem rows (null: all continuous): 'I' or 'B' for a row whose
  // slack takes integral values at integral points, whose derived slack bounds are rounded.
  const char *slacktype;
  // Nesting of the solve that owns the domain (0 the user's own): below 2 a row side whose room
  // is slightly negative, within its tolerance, propagates as if the room were 0.
  int32_t submiplevel;
  double thresh;  // share of a column's range below which a small move requeues no rows
  double *lb;     // n + m entries: columns, then row slacks
  double *ub;
  double *minact;  // m: finite part of the minimum activity, minus rhs
  double *maxact;
  int32_t *mininf;  // m: infinite contributions
  int32_t *maxinf;
  // Per row the largest |a| (ub - lb) of its entries over the bounds it was last summed on
  // (1e100 with an infinite range). Bounds only tighten until the next sum, so no entry can
  // move by more than this: a row side whose room exceeds it tightens nothing.
  double *spread;
  // Problem rows in propagation order, each put in order the first time it is propagated
  // (ordready): at the row's positions of the problem's row-wise matrix, ordind/ordval[rbeg[i] ..
  // rbeg[i + 1]) hold first its general entries by decreasing reach |a| (ub - lb) over the
  // problem's own bounds, so that once one cannot tighten under those bounds no later one can,
  // then from ordbin[i] on its binary entries by decreasing |a|. ordscratch has room for the
  // longest row.
  int32_t *ordind;
  double *ordval;
  int64_t *ordbin;
  char *ordready;
  propordentry *ordscratch;
  // Per problem row and side (2 i: side 1, 2 i + 1: side -1) the leading binary entries that the
  // side's scans have handled: they are fixed. Unfixing a binary of the row sets both back to 0.
  int32_t *scanpos;
  // Changed-row set (null unless asked for at creation): the rows whose activities moved since
  // propdomcopyq last emptied it, chgrows[0 .. nchgrows), inchgrows marking them.
  int32_t *chgrows;
  char *inchgrows;
  int32_t nchgrows;
  double *clb;  // committed bounds, to which an undo returns
  double *cub;
  // Set when bounds were written past the change lists (loads, copies, slack bounds derived in
  // bulk): the next commit copies every entry instead of the listed ones.
  int32_t bulk;
  int32_t nchglb;  // change lists since the last commit, in order of first change
  int32_t nchgub;
  int32_t *chglb;
  int32_t *chgub;
  int32_t *poslb;  // position in the change list, -1 when absent
  int32_t *posub;
  // Saved points (none unless a caller sets them): while at least one is set, the first change
  // of an entry's side after the latest point is kept on the trail with the value it had, so
  // that an undo can go back to any point, not only to the committed bounds. savelvlb/ub hold
  // per entry the point of its side's latest trail record (0 none); saves[k - 1] is point k: the
  // trail length, change-list lengths, fixed count and infeasible flag when it was set. A commit
  // and an undo to the committed bounds drop the points (savegen counts the drops, so that a
  // holder of point levels can tell that they are gone); a trail that cannot grow loses them
  // (savelost) until the next drop.
  int32_t nsave;
  int32_t savecap;
  propdomsave *saves;
  int64_t ntrail;
  int64_t trailcap;
  propdomtrail *trail;
  int32_t *savelvlb;
  int32_t *savelvub;
  int64_t savelvcap;  // entries the level arrays have room for
  int32_t savelost;
  uint64_t savegen;
  // Row sides and SOS sets waiting for propagation, popped last in, first out, so that a change's
  // consequences are followed depth first. An entry i with 0 <= i < R (R the domain's rows) asks
  // for side 1 of row i, ~i (= -i - 1) for side -1, R + k for SOS set k. Each is queued at most
  // once: inqueue holds per row bit 1 for side 1 and bit 2 for side -1, insos per set. Room for
  // 2 slackcap + nsos entries.
  int32_t *queue;
  int32_t nqueue;  // entries waiting
  char *inqueue;
  int32_t infeasible;
  int32_t stopped;  // the last loop stopped on its work limit
  int32_t nfixed;   // columns whose bounds are equal
  // Borrowed clique table of the search (null: none): fixing a binary fixes the other literals
  // of its cliques.
  const mipcliquetab *cliques;
  // Borrowed implication list of the search (null: none): fixing a binary moves the bounds it
  // implies, and a bound that violates an implication fixes its binary the other way.
  const mipimpliclist *impl;
  // Borrowed list of the search's implications whose binary is a problem row's binary slack
  // (null: none): the slack at 1 moves the bounds it implies, and a bound that violates one
  // closes the slack (the row at its right-hand side).
  const mipimpliclist *slackimpl;
  // Objective propagation (on when obj is set): the minimum and maximum of the objective over
  // the bounds, constant included, as finite parts with counts of infinite contributions, and
  // the objective values still of interest. The upper limit follows the search's cutoff at
  // every propagation loop; a domain whose objective minimum exceeds it holds no wanted point.
  const double *obj;  // borrowed: the problem's objective, minimisation form
  const mipsearch *search;
  double objmin;
  double objmax;
  int32_t objmininf;
  int32_t objmaxinf;
  double objupper;  // 1e100 when none
  // The root's reduced-cost row of the search while a propagation loop runs (null outside a loop
  // or when it cannot be used), set when a move of the loop raised its minimum.
  const double *rcrow;
  int32_t rcrise;
  // Columns by decreasing |d| of the reduced-cost row rcordsrc (the search's block with LP
  // value rcordz), made at the first fixing that needs them; null before.
  int32_t *rcord;
  const double *rcordsrc;
  double rcordz;
  // The lowest objective value a point of the problem can have, -1e100 when none is known: the
  // search's root bound, less a margin, once its root is done. A domain whose objective
  // maximum lies below it holds no point of the problem.
  double objlower;
  // Borrowed proof rows of the search's OBBT (null: none), propagated beside the rows of the
  // problem; pqueue holds the proof rows waiting (room for pcap rows).
  const obbtproofset *proofs;
  int32_t *pqueue;
  char *pinqueue;
  int32_t npqueue;
  int32_t pcap;
  // SOS constraints of the problem (all null without them): per column its sets,
  // sosof[sosbeg[j] .. sosbeg[j + 1]), and per set whether it waits in the queue.
  int32_t *sosbeg;
  int32_t *sosof;
  char *insos;
  // Cut rows (on when cutrows is set): copies of the cuts that were rows of the search's LP at
  // the last take-over, as rows m .. m + ncut - 1 after the problem's own (slack entries
  // n + m .. n + m + ncut - 1). The copies keep the rows valid whatever the pool does later; the
  // stamp is the pool's fingerprint at the take-over (0 without cuts).
  int32_t cutrows;
  const mipsearch *cutsearch;  // supplies the pool
  int32_t ncut;
  uint64_t cutstamp;
  int32_t slackcap;  // rows the slack, activity and queue arrays have room for (at least m)
  // 1 once propdompin reserved the room: the bound arrays never move again. The search's global
  // store is pinned, because callers read it through mipcurlb/mipcurub and keep those pointers
  // across calls that propagate (and so take over new cuts). A pinned domain takes over at most
  // as many cut rows as its room holds, the first ones of the pool's list.
  int32_t pinned;
  // 1 when the last take-over left eligible cuts out for want of room: a domain that can grow
  // takes its cut rows from the pool rather than copying these.
  int32_t partial;
  int64_t cutnzcap;
  int64_t *cutbeg;  // ncut + 1 starts into cutind / cutval
  int32_t *cutind;
  double *cutval;
  double *cutrhs;
  char *cutsense;  // '<' or '='
  // Per column its cut entries: cutcolrow[cutcolbeg[j] .. cutcolbeg[j + 1]) with their
  // coefficients in cutcolval.
  int64_t *cutcolbeg;
  int32_t *cutcolrow;
  double *cutcolval;
  // Quadratic and bilinear rows of the problem (all null without them): nonlinear row t is
  // quadratic constraint t for t < nqc, else bilinear row t - nqc. Per column its nonlinear
  // rows, qrowof[qcolbeg[j] .. qcolbeg[j + 1]); the rows waiting for propagation, qqueue[0 ..
  // nqqueue) with qinqueue marking them; and the scratch and result arrays of their tightening
  // (over the columns). Their activities are summed when they are propagated: the rows are
  // short, and nothing else reads them.
  int32_t nqrows;
  int32_t *qcolbeg;
  int32_t *qrowof;
  int32_t *qqueue;
  char *qinqueue;
  int32_t nqqueue;
  int32_t *qcols;
  double *qsq;
  double *qalo;
  double *qahi;
  double *qminc;
  int32_t *qoutcol;
  double *qoutlb;
  double *qoutub;
  // Function rows y (sense) f(x) of the problem (all null without them). Per column its rows,
  // frowof[fcolbeg[j] .. fcolbeg[j + 1]) (a row once per column); nlcol marks the columns of
  // function rows (bit 1: a result, bit 2: an argument), whose bounds are never moved onto a
  // nearby integer nor closed by the rows' coefficients, since what a function row allows at a
  // bound does not scale with the distance; the rows waiting for propagation, fqueue[0 ..
  // nfqueue) with finqueue marking them.
  int32_t nfrows;
  int32_t *fcolbeg;
  int32_t *frowof;
  char *nlcol;
  int32_t *fqueue;
  char *finqueue;
  int32_t nfqueue;
};

// Rows of the domain: the problem's rows, then its cut rows.
// The room past which a bound that a row gives an integral column (coefficient a) is rounded:
// max(IntFeasTol, FeasibilityTol / |a|). A point meets the row within FeasibilityTol, which leaves
// the column FeasibilityTol / |a| more room; rows whose data carry rounding noise (a right-hand
// side 4e-8 off an integer, as presolve and cut rows leave) would otherwise lose integer points
// that meet them, with a small IntFeasTol or a small coefficient.
inline double intboundroom(double feastol, double inttol, double a) {
  return std::max(inttol, feastol / std::fabs(a));
}

inline int32_t propdomrows(const propdomain *d) { return d->m + d->ncut; }

// Creates a domain over the problem with the given column bounds (slack bounds come from the
// row senses); NULL on allocation failure.
propdomain *propdomcreate(ZLVenv *env, const mipprob *prob, const double *lb, const double *ub,
                          workctr *work);
// A domain over the problem loaded from the source domain (a domain over the same problem:
// its bounds, activities, flags, cliques, implications, objective propagation and proof rows),
// or from the column bounds lb, ub without one; worklimit is the work (units) of one of its
// propagation loops. NULL on allocation failure.
propdomain *propdomalloc(ZLVenv *env, const mipprob *prob, const propdomain *source,
                         const double *lb, const double *ub, double worklimit, workctr *work);
// The full creation form: keeppending and mode as in the record; with a search the domain takes
// the pool's LP cuts as rows (propdomsetcutrows); with changedrows it keeps a changed-row set.
propdomain *propdomalloc(ZLVenv *env, const mipprob *prob, const propdomain *source,
                         const double *lb, const double *ub, double worklimit, int32_t keeppending,
                         int32_t mode, const mipsearch *cutsearch, int32_t changedrows,
                         workctr *work);
// A domain over the search's problem loaded from the search's global domain.
propdomain *propdomfromsearch(ZLVenv *env, const mipsearch *search, double worklimit,
                              workctr *work);
void propdomfree(ZLVenv *env, propdomain **domP);
// Loads new column bounds (slack bounds reset from the senses), recomputes every activity and
// commits; the infeasible flag is recomputed.
void propdomload(propdomain *dom, const double *lb, const double *ub, workctr *work);
// Copies bounds, activities, flags and the clique table from a domain over the same problem,
// and commits.
void propdomcopy(propdomain *dst, const propdomain *src, workctr *work);

// Makes the LP cuts of the search's pool rows of the domain from now on (taken over at the next
// propdomsync); a null search turns the cut rows off. Cuts marked local (valid only below the
// node that found them) never become rows: a domain's rows hold wherever its bounds are used.
void propdomsetcutrows(propdomain *dom, const mipsearch *search);
// Reserves room for rows cut rows beside the problem's rows and pins the domain: its bound
// arrays keep their addresses from now on, and cut rows beyond the room are left out. 0 or 10001
// (the domain is then unchanged and not pinned).
int propdompin(propdomain *dom, int32_t rows);
// The fingerprint of the pool's LP cuts that the domain compares with its cut stamp: their count
// and records (0 without a pool or without cuts).
uint64_t propcutstamp(const cutpool *pool);
// Brings the domain up to date with its problem and the search's pool: pending changes are
// committed; when the pool's LP cuts changed since the last take-over (and the domain keeps cut
// rows) they are copied in as its cut rows. With a source domain of the same problem other than
// the domain itself, the bounds and activities of the columns and problem rows come from it; the
// cut rows are recomputed from the bounds. 0 or 10001 (the domain then keeps no cut rows).
int propdomrebuild(ZLVenv *env, propdomain *dom, const propdomain *source, workctr *work);
// propdomrebuild with the domain itself as source: the problem rows keep their activities.
int propdomsync(ZLVenv *env, propdomain *dom, workctr *work);
// Brings two domains of the same problem and the same cut rows to the state of the source: the
// entries that either the source or the destination changed since its last commit take the
// source's current bounds (committed in the destination), the rows of those columns their
// activities; the objective activities, fixed count and infeasible flag follow.
// With changed-row sets (the source's, each destination's) the rows whose activities moved are
// copied instead of the rows of the moved columns; the sets are emptied.
void propdomcopyq(propdomain *src, propdomain *const dst[2], workctr *work);

inline const double *propdomlb(const propdomain *d) { return d->lb; }
inline const double *propdomub(const propdomain *d) { return d->ub; }
inline int propdominfeas(const propdomain *d) { return d->infeasible; }
inline int propdomnfixed(const propdomain *d) { return d->nfixed; }
inline int propdomstopped(const propdomain *d) { return d->stopped; }
inline void propdomclrstop(propdomain *d) { d->stopped = 0; }
// The requeue threshold (share of a continuous column's range below which a move requeues no
// rows) and the work limit of one propagation loop; each returns the value set.
inline double propdomsetthresh(propdomain *d, double value) { return d->thresh = value; }
inline double propdomsetworklim(propdomain *d, double value) { return d->worklimit = value; }

// The core bound change: sense '<' lowers the upper bound, '>' raises the lower bound, '='
// sets both. The value is cleaned first: within 1e-10 of an integer on the relaxing side it
// moves to that integer, within 1e-13 of zero it becomes zero; a value that does not tighten
// the bound by more than 1e-10 then changes nothing. A column left with a range below 1e-10
// that moves none of its rows by the feasibility tolerance (or below 1e-13) is fixed at its
// other bound. Activities follow and the rows of the changed column are queued, unless the
// column is continuous and the move is below both the requeue threshold times the column's
// range and the bound's own magnitude (at least IntFeasTol); a binary that becomes fixed fixes the
// other literals of its cliques (nested up to a depth of 1000), and a crossing bound sets the
// infeasible flag. A slack bound (entry n + i) applies the contrapositive of the implications on
// that slack; a raised slack lower bound not given by the row's activities queues the row's
// activity side. Returns 1 when the domain is infeasible.
int propchgbound(propdomain *dom, int32_t entry, char sense, double value, workctr *work);
// The same change with its mode and depth: below mode 1 it updates the activities only, mode 1
// also derives the row slacks' bounds, 2 and above also queue rows and SOS sets. depth counts the
// clique and implication steps that led to the change; those steps end beyond depth 1000. The
// form above is mode 2, depth 0.
int propchgbound(propdomain *dom, int32_t entry, char sense, double value, int32_t mode,
                 int32_t depth, workctr *work);
// The caller-facing form: the infeasible flag after the change.
int propchgboundk(propdomain *dom, int32_t entry, char sense, double value, workctr *work);
// The same change followed by propagation (whatever the change gave); the infeasible flag.
int propchgbndprop(propdomain *dom, int32_t entry, char sense, double value, workctr *work);
// Forgets the change lists: the current bounds become the committed ones.
void propdomcommit(propdomain *dom);
// Returns every bound changed since the last commit to its committed value; clears the
// infeasible flag and the queue.
void propdomundo(propdomain *dom, workctr *work);

// Saved points between commits. propdomsavept sets one at the current bounds and returns its
// level (1 for the first since the points were last dropped), or 0 when none can be set (bounds
// written in bulk since the last commit, no memory). propdomundoto returns the bounds, the
// activities, the fixed count and the infeasible flag to saved point level, which stays set
// while the points above it go, and clears the queue; it returns 1 and changes nothing when the
// point is no longer there (dropped, or lost for want of memory): the caller then rebuilds the
// bounds from the committed ones. Each undone change costs the activity update of the change.
int32_t propdomsavept(propdomain *dom);
int propdomundoto(propdomain *dom, int32_t level, workctr *work);
// Drops every saved point (the bounds stay as they are).
void propdomdropsaves(propdomain *dom);
// The saved points set (their levels are 1 .. this), and a count that grows whenever they are
// all dropped: levels a caller noted under another count are gone.
inline int32_t propdomnsave(const propdomain *d) { return d->nsave; }
inline uint64_t propdomsavegen(const propdomain *d) { return d->savegen; }

// Lends the domain a set of proof rows (null: none); rows added to the set later are taken up
// by the next propagation loop.
void propdomsetproofs(propdomain *dom, const obbtproofset *proofs);
// One proof row: sum val x <= rhs over the domain's column bounds. Rows that need the cutoff
// are skipped unless the domain honours a cutoff at or below theirs. Returns 1 when the row
// proves infeasibility.
int propproofrow(propdomain *dom, int32_t row, workctr *work);

// With objective propagation on, the objective limits are refreshed first (the upper from the
// search's cutoff, the lower from its root bound).
// Propagates the queued rows until the queue is empty, the domain is infeasible, the work
// limit is reached or the solve's limits (looked at after every 1e9 ticks of the loop) stop it;
// the last two set the stopped flag. A feasible domain without keeppending commits. Returns the
// infeasible flag.
int proppropagatek(propdomain *dom, workctr *work);
// Queues every row side that can tighten (side 1 with at most one infinite contribution to the
// minimum activity, side -1 likewise when the row's slack is closed) and every SOS constraint: a
// full propagation pass from scratch.
void propqueueall(propdomain *dom);
// One side of cut row i (slack index, m <= i < m + ncut): as a problem row, but every entry is
// tested. Returns 1 when the row proves infeasibility.
int propcutrow(int side, propdomain *dom, int32_t row, workctr *work);
// One side of one row: side 1 uses activity <= rhs - slack lower bound, side -1 activity >=
// rhs - slack upper bound. The room g is what the side leaves above the other entries'
// activity; the row proves infeasibility when g < -eps (eps 1e-6 of the activity width above a
// width of 100, else 1e-4), and only a side that the other activity can pass, with a room below
// the row's spread, is tightened. Returns 1 when the row proves infeasibility.
int propmodelrow(int side, propdomain *dom, int32_t row, workctr *work);
// The side of row (slack index) whose activity has exactly one infinite contribution: the first
// of the given entries that makes it infinite gets the bound the finite part of the others
// leaves it (rounded for an integral column). Tiny coefficients, moves of at most 1e-6 and
// derived bounds of magnitude 1e8 or more (from an infinite bound, or on the far side) are not
// applied; a move that is small against the bound itself queues no rows. Returns 1 when the
// change proves infeasibility.
int proprowsparse(int side, propdomain *dom, int32_t row, int32_t count, const int32_t *ind,
                  const double *val, workctr *work);

// Nonlinear row t of the domain (quadratic constraint t, or bilinear row t - nqc of the problem):
// the column bounds its sides leave (one side for '<' and '>' rows, both for '=' rows), each side
// read with FeasibilityTol of room so that no point that meets the row within the tolerance is
// cut off. The domain is infeasible (returns 1) when a side's least activity exceeds its room by
// more than the tolerance, or no value of a column is left. A column's bound moves when the
// row tightens it by more than 1e-5 (rounded for an integral column).
int propquadrow(propdomain *dom, int32_t row, workctr *work);

// Function row t of the problem, y (sense) f(x): the bounds of x and y that the row leaves each
// other, read with FeasibilityTol of room on the result (relative above 1), so that no point that
// meets the row within the tolerance is cut off; an integral column's bounds are rounded. A bound
// moves when it tightens by more than 1e-7. Returns 1 when the row proves the domain infeasible
// (no argument in the bounds reaches the result's range, or the argument's bounds leave the
// function's domain).
int propfuncrow(propdomain *dom, int32_t row, workctr *work);

// SOS constraint k: its members whose bounds exclude 0 are forced non-zero. Two of them in a set
// of type 1, or two more than one position apart in a set of type 2, make the domain infeasible
// (returns 1); otherwise every member outside the allowed window (the forced member of type 1;
// the two forced neighbours, or the forced member and both its neighbours, of type 2) is fixed
// at 0. A column whose bounds come to exclude 0 queues its sets.
int propsos(propdomain *dom, int32_t k, workctr *work);

// The binary column j was fixed to v (0 or 1): every other literal of the cliques of its true
// literal becomes false. Returns 1 on infeasibility.
int propclique(propdomain *dom, int32_t j, int v, int32_t mode, int32_t depth, workctr *work);
// Uses the clique table in the domain's bound changes (null: none) and fixes the other literals
// of the cliques of binaries fixed already; returns the infeasible flag.
int propdomsetcliques(propdomain *dom, const mipcliquetab *cliques, workctr *work);

// The binary column j was fixed to v: the bounds that the implications of that literal give are
// applied. Returns 1 on infeasibility.
int propimplvub(propdomain *dom, int32_t j, int v, int32_t mode, int32_t depth, workctr *work);
// The bound of column j (or of the slack j = n + i of a problem row) on the side given by sense
// ('>' lower, '<' upper) just moved to v: every implication of j that the new bound violates
// fixes its binary at the other value. Returns 1 on infeasibility.
int propimplbin(propdomain *dom, int32_t j, char sense, double v, int32_t mode, int32_t depth,
                workctr *work);
// Uses the implication list in the domain's bound changes (null: none) and applies the
// implications of binaries fixed already; returns the infeasible flag.
int propdomsetimpl(propdomain *dom, const mipimpliclist *impl, workctr *work);

// Turns objective propagation on over the problem's objective, with the search (may be null)
// supplying the cutoff; off when the objective has quadratic terms, the search has no
// objective or asks for no cutoff. The
// objective activities are computed from the current bounds.
void propdomsetobj(propdomain *dom, const mipsearch *search);
// Objective against the upper limit: the limit is refreshed from the search's cutoff; when the
// objective minimum exceeds it the domain is infeasible, otherwise every column whose move over
// its range would lift the objective past the limit gets its bound cut back. Then propagates
// and commits. Returns the infeasible flag.
int propobjrow(propdomain *dom, workctr *work);
// Objective against a proven lower bound: no point of the domain has an objective below bound,
// so when the objective maximum is below it the domain is infeasible, and columns whose move
// would drop the objective below it get their bounds cut back (only with more than one
// objective term). Then propagates and commits. Returns the infeasible flag.
int propobjrowb(propdomain *dom, double bound, workctr *work);
// The root's reduced-cost row against the cutoff: the objective of every point that satisfies
// the rows is at least z* + sum d_j (x_j - x*_j) for the root LP's point x*, objective z* and
// reduced costs d. When its minimum over the domain's bounds exceeds the search's cutoff the
// domain is infeasible; otherwise every integer column of range 1 whose move to its other bound
// would lift that minimum past the cutoff is fixed, and the domain propagates. Off without
// objective propagation, before the root saved its reduced costs, for quadratic objectives and
// in pool search. Returns the infeasible flag.
int propobjcutoff(propdomain *dom, const mipsearch *search, workctr *work);
// The objective minimum over the domain's bounds, -1e100 when it has infinite contributions.
double propobjmin(const propdomain *dom);

// Smallest activity of a linear form over the domain's column bounds, -1e100 when unbounded.
double propdomminform(const propdomain *dom, int32_t len, const int32_t *ind, const double *val);

}  // namespace zelvon
