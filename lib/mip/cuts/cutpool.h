// Cut records and the cut pool of a search. A cut is a row "activity <= rhs" over the search's
// columns with a type code (the cut summary counts them by type) and a lazy level. The pool keeps
// every cut it accepted in its stored list, the cuts that are rows of the LP relaxation in its
// active list (in LP row order, after the model rows) and the lazy constraints, which enter the
// LP only when a solution violates them. Filing a cut normalises it (tiny coefficients removed
// with their bound contribution, divided by its Euclidean norm) and drops duplicates of held
// cuts (cutlistfind on the list the cut goes to).
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct nodelpctx;
struct workctr;

struct mipcut {
  int32_t nnz;
  int32_t *ind;
  double *val;
  char sense;  // '<' or '='
  // 'I': integral as first given (integer coefficients and right-hand side on integer columns
  // only), else 'C'.
  char kind;
  double rhs;
  // Factor normalisation divided the row by: the cut as first given is scale times the stored
  // one (1 unscaled).
  double scale;
  int32_t rank;     // rank the separator gave the cut
  int32_t type;     // cut-type code
  int32_t lazy;     // non-zero for lazy constraints
  int32_t listpos;  // position in the active list, -1 when the cut is no LP row
  int32_t age;      // LP solves the cut has been slack in a row
  int32_t hits;     // selections that found the cut violated beyond its threshold
  int32_t local;    // 1: holds only in the subtree of the node that found it (never pooled)
  int32_t pick;     // selection state: PICK_FREE, PICK_HELD or PICK_CHOSEN
  int32_t keep;     // 1: filed in the keep list, an LP row from its activation on
  int32_t exact;    // 1: filed as given, without strengthening or duplicate test
  int32_t force;    // 1: becomes an LP row at the next selection or forced activation, whatever
                    // its efficacy, and the root keeps it as a row while it is slack
  int32_t waiting;  // 1: filed by a worker of a round, it waits in a pending record for the pool
  // 1: derived by a primal argument, so it holds at every feasible point of the model; 0: it
  // rests on a dual or symmetry argument (or comes from a copy of the model whose reductions
  // rest on one), so some optimal point satisfies it but other feasible points may not. Only
  // cuts with the flag may be mapped through the model's symmetry.
  int32_t primal;
  // Hash of the filed row (columns, coefficients and rhs rounded to 1e-6): the order of cuts of
  // equal score in the selection, which then does not depend on the order of filing.
  uint64_t hash;
  // Objective threshold: every point whose objective is below it satisfies the cut with
  // equality (-1e100 none); once the cutoff falls below it the cut is an equation.
  double objthresh;
};

// Selection states of a stored cut that is no LP row: a free cut becomes a row at the next
// activation when it is new, a held cut waits in the pool (a later selection may choose it), a
// chosen one becomes a row at the next activation whenever it was filed.
enum : int32_t { PICK_FREE = 0, PICK_HELD = 1, PICK_CHOSEN = 2 };

// Separator accounting of the sweep: per separator slot the work spent in it, its calls and the
// calls in which it found a cut. The root passes and the tree nodes keep a block each.
inline constexpr int32_t SEPSLOTS = 38;
struct sepstats {
  double work[SEPSLOTS];
  double calls[SEPSLOTS];
  double hits[SEPSLOTS];
};

// The separator accounting of a pool that sweeps write: both blocks, the tree's sweeps and
// the sweeps that gave the LP a cut, and the pool separation calls.
struct sepcounts {
  sepstats root;
  sepstats tree;
  double treesweeps;
  double treehits;
  int32_t sepcalls;
};

// A worker's copy of a pool's accounting for a round of the parallel tree: its sweeps count into
// own, which starts the round equal to the pool's accounting (start), so that the throttles of
// its sweeps read the round's start plus its own part whatever the other workers do meanwhile.
// After the round the driver adds each worker's part to the pool in worker index order
// (cutseproundend).
//
// The worker's selections of the round keep what they would write into the stored cuts here,
// per position of the stored list as the round found it (selcount cuts; the list does not move
// during a round): the hits they added, the selection state they left (0 untouched, else
// PICK_HELD or PICK_CHOSEN, the last selection's) and whether they took a forced cut's mark.
// The selections read the stored cuts through these, so a worker sees the round's start plus
// its own part; the driver writes them into the cuts after the round, in worker index order.
struct sepworker {
  const struct cutpool *of;  // the pool counted for, NULL outside a round
  sepcounts own;
  sepcounts start;
  int32_t selcount;
  int32_t *selhits;
  char *selpick;
  char *selunforced;
};

struct hashtab;

// A list of cut records: a growable array of record pointers with its running nonzero count, an
// optional column index over its leading cuts and an optional hash over the rest, both serving
// the duplicate test of a cut about to be appended (cutlistfind).
struct cutlist {
  int32_t count;
  // Capacity: the pointer array has cap + 1 slots, the last a scratch slot for lookups.
  int32_t cap;
  int64_t nnz;  // entries of all cuts
  int32_t mark;  // first position not yet handed on; the cuts before it count as old
  mipcut **cuts;
  int32_t rebuilds;  // calls of cutlistcsr
  // Column index of the cuts 0 .. ncovered - 1 over indexcols columns: for column j the entries
  // colstart[j] .. colstart[j + 1] - 1 give the position of the cut (colcut) and its coefficient
  // (colval), in cut order.
  int32_t ncovered;
  int32_t indexcols;
  int64_t *colstart;
  int32_t *colcut;
  double *colval;
  // Hash over the positions of the hashable cuts from ncovered on, made at the first lookup
  // that needs it.
  hashtab *hash;
};

struct cutpool {
  ZLVenv *env;
  int32_t sepcalls;  // pool separation calls (cutpoolsepnode)
  int32_t ncols;     // columns of the search's problem
  // The stored list owns the ordinary cuts, the keep list the cuts that become LP rows at their
  // activation and stay rows (the root never drops them as slack), the lazy list the lazy
  // constraints; the active list refers to the cuts of stored and keep that are LP rows, in LP
  // row order after the model rows. The mark of stored is the first cut filed since the last
  // activation, that of keep the first keep cut not yet handed to the active list.
  cutlist stored;
  cutlist active;
  cutlist keep;
  cutlist lazy;
  int32_t nchosen;  // stored cuts before the stored mark in state PICK_CHOSEN
  // First stored position the selection looks at: 0 until outer-approximation cuts are taken
  // out of the pool, the stored count then (the cuts filed before that are left alone). It
  // follows its cut when the stored list is compacted.
  int32_t scanfrom;
  // The pool's limits on cuts and nonzeros (see cutpoollimits), the main search's count of
  // restarts after nodes they were set for (-1 before they are set), and the nonzeros of the
  // stored cuts.
  int32_t maxcuts;
  int64_t maxnnz;
  int32_t limitrestarts;
  // Separation at tree nodes: the active count when the first tree sweep ran (the tree's cuts
  // are counted from it), and the sweeps and the sweeps that gave the LP a cut.
  int32_t treestarted;
  int32_t treebase;
  double treesweeps;
  double treehits;
  sepstats rootstats;
  sepstats treestats;
  // The piecewise-linear reduced-cost table of the search's problem, built at its first use.
  struct mippwlrc *pwlrc;
  int32_t pwlrcbuilt;
  // Scratch of the lifting of filed cuts, made at its first use.
  struct cutstrwork *strwork;
  // The equality-row index that sparsification of filed cuts reads, made at its first use.
  struct cutsparse *sparse;
  // Set when the lift-and-project cuts kept failing: they stay off for the rest of the search.
  int32_t lpsepoff;
  // Set when an LP of the disaggregation separator proved unhelpful: it stays off for the rest
  // of the search.
  int32_t disaggoff;
};

int cutpoolnew(mipsearch *search);
// The accounting the calling thread's sweeps over the pool of search read and write: the copy of
// the worker it runs during a round of the search's parallel tree, else NULL (the pool's own).
sepcounts *cutsepworkercounts(const mipsearch *search);
// The accounting block of the root passes (tree false) or the tree nodes (tree true) for the
// calling thread (the work of a slot over the solve is mipsumcounter's).
sepstats *cutsepblock(mipsearch *search, bool tree);
// Before a round of the parallel tree of search, while no worker runs: the pool takes the start
// of the tree's cut count (when no tree sweep set it yet), its reduced-cost table the marks of
// the LP's cut rows, and the stored list its purge (cutpoolpurge), which the sweeps of a round
// leave alone. 0 or 10001.
int cutpoolroundstart(mipsearch *search, workctr *work);
// Before a round: the worker's copy takes the pool's accounting and an empty selection record
// over the stored list. After the round, in worker index order: the pool takes the worker's
// part, its stored cuts the hits and selection states the worker's selections left (before the
// flushes of the round's nodes file new cuts).
void cutseproundstart(mipsearch *search, sepworker *w);
void cutseproundend(mipsearch *search, sepworker *w);
// The calling thread's record for the pool of search during a round of its parallel tree, NULL
// outside a round, in a thread that runs no worker or for another pool.
sepworker *cutsepworker(const mipsearch *search);
// After a round, once the driver flushed the records of every worker's nodes: the cuts the
// round found and chose become LP rows (cutpoolactivatenew), which the workers' LPs take in
// at their next solve. 0 or 10001.
int cutpoolroundend(mipsearch *search, workctr *work);
// The pool's limits for the search's problem of m rows and nz nonzeros: maxcuts = f m + a and
// maxnnz = g nz + b, with f = ZELV_PAR_CUTGROWTH and g = ZELV_PAR_CUTNZGROWTH when set (a = b =
// 0); at their default 0, f = 4, a = 500 and g = 3, b = 5000, doubled factors with a = 1000 and
// b = 20000 once the main search has restarted after exploring nodes.
void cutpoollimits(const mipsearch *search, int32_t *maxcuts, int64_t *maxnnz);
// 1 when the stored list is far past the limits: a quarter of its cuts beyond maxcuts + 10000
// or a quarter of its nonzeros beyond maxnnz + 1000000. New cuts are then refused.
int cutpoolfull(const cutpool *pool);
// Once the stored list holds more than twice maxcuts cuts or twice maxnnz nonzeros, frees the
// cuts that are no LP rows, longest and least often violated first (score nonzeros - 1e6 hits),
// until at most maxcuts cuts with at most maxnnz nonzeros remain. LP rows are never freed; the
// remaining cuts keep their order. 0 or 10001.
int cutpoolpurge(mipsearch *search, workctr *work);
void cutpoolfree(ZLVenv *env, cutpool **poolP);
// Rebuilds the column index of the stored list over all its cuts (the hash is dropped and made
// again by the next lookup that needs it). On failure the list keeps no index. 0 or 10001.
int cutpoolcsr(cutpool *pool);
// Rebuilds the column index of each of the stored, active and keep lists over all their cuts,
// for a search whose node relaxation changed form (the lazy list is left alone). A list whose
// rebuild fails keeps no index. 0, 10001 or 10003 (a cut column outside the pool's columns).
int cutpoolrefresh(mipsearch *search, workctr *work);

// Files a cut: normalises it over the search's global bounds, drops it when it is empty and
// trivially satisfied or a duplicate (cutlistfind: the same row within 1e-10; rows that differ
// only by float noise are both filed, and the selection's parallelism test keeps the second
// out of the LP); a lazy cut goes to the lazy list, with no duplicate test (a lazy row is the
// user's). *added 1 when filed.
// A cut marked local (it holds only below the node that found it) is refused: the pool holds
// cuts valid in the whole tree. A keep cut (and every non-lazy cut of type CUT_LAZY) goes to the
// keep list instead of the stored one, without propagating its row on the global bounds and
// never refused for a full pool. An exact cut skips every strengthening step, the
// full-pool refusal and the duplicate test, and its row never stands in for another
// in that test. In the keep list an equation is no duplicate of an inequality over the same row.
// A forced cut is filed with force set; when it is the duplicate of a held cut that is no LP row,
// that cut becomes forced instead.
// During a round of the parallel tree the pool is not written: a cut a worker files waits, as
// given and with its fields, in the pending record of the node the worker processes (without
// one, the worker's own record), after the cheap refusals (local, non-finite, a full pool) and
// a duplicate test of the normalised row against the stored list (which no one writes in a
// round; a forced cut skips it) and the record's cuts; the flush after the round files it here.
// *added 1 when the record took it. 0 or 10001.
// primal 0 files a cut that rests on a dual or symmetry argument (mipcut's primal flag); a
// duplicate of a held cut with primal 1 gives the held cut the flag (the row holds at every
// point).
int cutaddpool(mipsearch *search, int32_t len, const int32_t *ind, const double *val, char sense,
               int32_t type, double rhs, int32_t lazy, int *added, workctr *work, int32_t local = 0,
               int32_t keep = 0, int32_t exact = 0, int32_t force = 0, int32_t rank = 1,
               int32_t primal = 1);
// Moves the cuts filed since the last call that are not held, the chosen ones and the keep
// cuts filed since the last call into the active list; *count the number moved. A worker of a
// round of the parallel tree moves nothing (*count 0): the active list is the round's LP rows,
// which the driver extends after the round (cutpoolroundend).
int cutpoolactivatenew(mipsearch *search, int32_t *count, workctr *work);
// Appends a copy of cut (its row and sense) to the keep list as a keep cut of the given type,
// without a duplicate test; *copy the new record. 0 or 10001.
int cutpoolkeepcopy(cutpool *pool, const mipcut *cut, int32_t type, mipcut **copy);
// Moves one stored cut into the active list.
int cutpoolactivate(cutpool *pool, mipcut *cut);
// Moves every forced stored cut from position from on that is no LP row into the active list.
// 0 or 10001.
int cutpoolactivate(ZLVenv *env, cutpool *pool, int32_t from);
// Moves every stored cut from position from on that is no LP row into the active list. 0 or
// 10001.
int cutpoolactivateall(ZLVenv *env, cutpool *pool, int32_t from);
// 1 when a stored cut cannot hold within the bounds lb, ub: its least activity over them passes
// its rhs by more than 1e-6.
int cutpoolinfeas(const mipsearch *search, const double *lb, const double *ub, workctr *work);
// How much the LP model grew past the search's problem: (rows + 100) / (m + 100) plus
// (nonzeros + 1000) / (nz + 1000) minus 2, with rows and nonzeros those of lp and m and nz those
// of the problem (0 without an LP model).
double cutlpgrowth(const mipsearch *search, const ZLVmodel *lp);
// Takes the active cuts for which keep is 0 out of the active list (their LP rows must be
// deleted by the caller, in the order of rows). Returns the number removed.
int32_t cutpoolkeepactive(cutpool *pool, const char *keep);
// Takes the cuts out of the root LP that are slack at the node's optimal LP: a cut row that is
// basic with a slack above 1e-5 leaves the active list and the context's LP, unless the cut is
// a lazy row or keep, exact or forced. The node's stored basis and the row values and duals of
// its LP record follow the rows that stay; the context's next solve starts from the node's
// basis. Does nothing unless the record describes an optimal LP over the active cuts. The caller
// solves the node LP again. 0 or an error code.
int cutpooldropslack(mipnode *node, nodelpctx *ctx, workctr *work);

// Drops every cut on a column at or beyond limit or on column removed (-1 none) from the pool,
// for a pool whose search's column set changed to limit columns: the active list keeps the
// order of the remaining cuts (renumbered; dropped ones get listpos -1), the stored, keep and
// lazy lists free theirs and keep their order, the marks of new and kept cuts follow their cuts.
// The stored list's column index (covering limit columns now) is rebuilt when one existed; its
// hash is dropped.
// The LP rows of dropped active cuts are the caller's to delete. 0 or 10001.
int cutpoolprunecols(ZLVenv *env, cutpool *pool, int32_t limit, int32_t removed);
// Removes every outer-approximation cut (type CUT_OA) from the pool in the same way; their LP
// rows are the caller's to delete. 0 or 10001.
int cutpooldropoa(mipsearch *search, workctr *work);
// Files every cut of list (count entries) again through cutaddpool with all of its fields:
// lazy level, type, keep and exact marks. 0 or 10001.
int cutpoolreadd(mipsearch *search, mipcut *const *list, int32_t count, workctr *work);

// Whether the next activation moves the cut at position k of the stored list (keep 0) or of
// the keep list (keep 1) into the LP: the pool's new cuts, filed since the last activation and
// not held, the chosen ones and the keep cuts filed since the last activation.
bool cutpoolisnew(const cutpool *pool, int32_t k, int32_t keep);
// Whether a restart's rebuilt model takes the cut at position k of the stored list (keep 0) or
// of the keep list (keep 1) as a row besides the LP rows: a keep cut not yet activated, or a
// stored cut a selection chose. A stored cut filed since the last selection has passed none:
// it goes to the rebuilt model's search through its pool, whose selection weighs it (a round of
// dense cuts taken as rows unweighed made a restarted root LP twenty times denser).
bool cutpoolrestartrow(const cutpool *pool, int32_t k, int32_t keep);
// The cuts a restart's rebuilt model takes as rows: the LP rows of the pool and the cuts of
// cutpoolrestartrow; lazy constraints never. The pool's other cuts reach the rebuilt model's
// search through its pool (mipcarrycuts).
void cutpoolrestartrows(const cutpool *pool, std::vector<const mipcut *> *rows);
// Files the cuts of from, the pool of the search this search's model was rebuilt from, into
// the search's pool: every stored and kept cut that is no lazy constraint, no LP row and no row
// of cutpoolrestartrow, its row crushed through the search's transform onto the search's columns (as it is
// without a transform, when the columns are the same), with its sense, type and marks. A cut
// the transform cannot map is left out. 0, 10001 or an error of the crush.
int mipcarrycuts(mipsearch *search, const cutpool *from, workctr *work);

// A list of cuts as flat rows: cut i has the entries beg[i] .. beg[i + 1] - 1 of ind and val,
// its sense, right-hand side, cut-type code and rank.
struct cutflat {
  int32_t count = 0;
  std::vector<int64_t> beg;
  std::vector<int32_t> ind;
  std::vector<double> val;
  std::vector<char> sense;
  std::vector<double> rhs;
  std::vector<int32_t> type;
  std::vector<int32_t> rank;
};
// The cuts of the search's pool as flat rows: list 1 or 3 the active list, 0 or 2 the stored
// list (with 2 the cuts that are LP rows first, then the others, each group in list order).
// 10005 without a pool, 10001.
int cutpoolexport(const mipsearch *search, int32_t list, cutflat *out);
// Gives the model the cuts to file when its next search starts (activate non-zero: they
// become LP rows at once). A count of 0 keeps the cuts given earlier. 0 or 10001.
int cutpoolimport(ZLVmodel *model, const cutflat &cuts, int32_t activate);
// The model a list of flat cuts stands on: its column count and its fingerprint (the model's
// Fingerprint attribute). An importer takes the cuts only onto a model with both the same.
struct cutorigin {
  int32_t ncols = 0;
  uint32_t fingerprint = 0;
};
// The exchange form of cutpoolexport: the cuts of search's pool (with J given, the active search
// of J's worker search instead; a remote J sends the call to its server) as rows as first given
// (coefficients and right-hand side times the cut's scale), in arrays from env that the caller
// frees with envfree: *beg count + 1 row starts, *ind and *val the entries, *sense, *rhs, *type
// and *rank (rank may be NULL: not returned) one per cut; *origin (may be NULL) the model of the
// search. On an error every array is NULL and the count 0. 10005 without a search or pool (or
// while the search's model has unapplied changes), 10025 past 2e9 entries, 10001.
int cutpoolexport(ZLVenv *env, ZLVmodel *J, const mipsearch *search, int32_t list, int32_t *count,
                  int32_t **beg, int32_t **ind, double **val, char **sense, double **rhs,
                  int32_t **type, int32_t **rank, cutorigin *origin);
// The exchange form of cutpoolimport: J takes the count cuts for its next search (activate
// non-zero: they become LP rows at once); a count of 0 keeps the cuts given earlier; a remote J
// sends the call to its server. The rows are checked first: row starts from 0, never falling,
// indices within J's columns, senses '<', '=' or '>', finite coefficients and right-hand
// sides; origin must name J's column count and fingerprint. 10002 for a missing array or origin,
// 10003 for a row or origin that does not fit J (J's cuts then stay as they were), 10001.
int cutpoolimport(ZLVmodel *J, int32_t count, const int32_t *beg, const int32_t *ind,
                  const double *val, const char *sense, const double *rhs, const int32_t *type,
                  const int32_t *rank, int32_t activate, const cutorigin *origin);
// Files the cuts given to model into the pool of the search that starts on it: each row is
// crushed through the search's transform onto its columns and filed unchanged (exact) with the
// imported type code (the cut's own type code is not used) and the cut's rank; rows the transform
// cannot map are left out. When the cuts were given for activation, the new ones enter the
// active list at once (the search's first LP takes them as rows) and the search domain takes them
// as cut rows. The model's arrays are freed. 0, 10001 or an error of the crush or the pool.
int mipaddmodelcuts(ZLVmodel *model, mipsearch *search, workctr *work);

// Rows of the presolved model that carry the model's lazy rows (Lazy 1, 2 or 3), as '<' or '='
// flat rows (type and rank unused) with their levels.
struct cutlazyrows : cutflat {
  std::vector<int32_t> level;
};
// Takes the presolved rows of model's lazy rows out of presolved (the model presolve made for
// it) into *out, before a search is built on presolved; rows presolve removed are not met.
// 0 or an error of reading or deleting the rows (presolved is then unchanged).
int cutlazyrowsout(ZLVmodel *model, ZLVmodel *presolved, cutlazyrows *out);
// Files the rows into the search's lazy list (type CUT_LAZYROW, their levels) and logs how
// many were taken out of the model. 0 or an error of cutaddpool.
int cutlazyfile(mipsearch *search, const cutlazyrows &rows, workctr *work);
// Moves lazy constraints that x violates (beyond FeasibilityTol) into the LP relaxation: level 3
// ones at once, level 2 ones at once unless hold is set; when none moved that way, the most
// violated one. A moved constraint stays in the lazy list with level -1 and a copy of it joins
// the keep list as a cut of type CUT_LAZY (the cut summary counts it with the lazy constraints);
// the copy is an LP row at once when activate is set, else at the next cutpoolactivatenew.
// *moved the number moved. A worker of a round of the parallel tree moves nothing (*moved 0):
// x waits in the pending record of the node it processes (nodependinglazy; without a node, the
// worker's own record), whose flush moves what x breaks. 0 or 10001.
int cutlazyscan(mipsearch *search, const double *x, int hold, int32_t *moved, int activate = 1);

// Chooses the cuts that become LP rows at the point x of the root LP: the stored cuts from the
// pool's scanfrom on that are outside the LP and that x violates are ranked by efficacy over
// their movable columns (very long cuts last); cuts nearly parallel to the objective or to a
// cut already taken are passed over, within a count and a nonzero cap that grow with the model
// (and maxtake when that is not negative) and within the pool's limits on LP cut rows and their
// nonzeros. A cut that the incumbent meets with equality ranks higher; in the tree (hitsneeded
// 2) a cut enters only once it was found violated twice. Forced cuts rank first whatever their
// violation and only the parallelism test (against the cuts taken before them) turns them
// away. The excluded positions (nexcluded of them, ascending, counted from scanfrom) are left
// out. At the root (atroot set) the rounding cuts of the first passes count from a smaller
// violation. The rest are held. *count the number chosen.
// The cuts of extra (may be NULL: a node's pending record) that wait for the pool (waiting set)
// are candidates after the stored ones, as cuts filed since the last activation; their own hits
// and states are written. In a round of the parallel tree nothing of the pool is written: what
// the selection leaves in stored cuts goes to the worker's record (sepworker), whose part it
// reads; without a record nothing is chosen.
int cutpoolselect(mipsearch *search, const double *x, int32_t *count, workctr *work,
                  int32_t maxtake = -1, int32_t hitsneeded = 0, int32_t nexcluded = 0,
                  const int32_t *excluded = nullptr, int atroot = 1, cutlist *extra = nullptr);

// Pool separation for a node: cutpoolselect at the node's LP point (the root's when the node
// has none) with the hits the node's depth asks for (twice violated below the root, once at the
// root), maxtake and the node's excluded positions. Selects nothing once the active list holds
// the pool's limit of cuts or nonzeros, or in a worker of a distributed search. Counts the call
// in sepcalls. In a round of the parallel tree the cuts waiting in the node's pending record are
// candidates too.
int cutpoolsepnode(mipnode *node, int32_t *count, workctr *work, int32_t maxtake = -1,
                   int32_t nexcluded = 0, const int32_t *excluded = nullptr);

// A new cut record with copies of the entries, coefficients and rhs multiplied by scale, sorted
// by column: kind 'C', scale 1, no objective threshold, no LP row, neither exact nor lazy,
// primal. With
// nnz <= 0 the record has no arrays. 0 or 10001 (nothing left allocated).
int cutnew(ZLVenv *env, mipcut **out, int32_t nnz, const int32_t *ind, const double *val,
           char sense, double rhs, double scale, int32_t type, int32_t rank, int32_t force,
           int32_t keep, workctr *work);
// Frees the record and its arrays and clears the pointer; NULL is accepted.
void cutfree(ZLVenv *env, mipcut **cutP);
// A deep copy of the record. 0 or 10001.
int cutdup(ZLVenv *env, const mipcut *cut, mipcut **copy);
// Brings the cut back to the row as first given (scale 1).
void cutscale(mipcut *cut);
// Sets kind (with column types given: 'I' when the row as first given has an integral rhs and
// integral coefficients on non-continuous columns only), sorts the entries by column and divides
// the row by its Euclidean norm, which scale takes up. A row of norm at most 1e-6 becomes empty
// (rhs 0, scale 1).
void cutnormalize(mipcut *cut, const char *coltypes);
// 1 when a cut without entries holds at every point: '=' with |rhs| below 1e-5, '<' with rhs
// above -1e-5.
int cuttrivial(char sense, double rhs);
// Removes the entries of an '<' cut with magnitude below threshold, moving their least bound
// contribution into rhs; the remaining entries keep their order. A removed entry without that
// bound (infinite) empties the cut: length and rhs 0. Returns the new length, also in *n.
int32_t cutdropsmall(const double *lb, const double *ub, int32_t *n, double *rhs, int32_t *idx,
                     double *a, double threshold);

// 1 when the cut is violated enough at x to be worth adding: with v its violation, k the entries
// whose column lies more than 1e-6 off the bound that minimises its term and M the largest of
// their magnitudes (0 when none), f1 M <= v and f2 M k <= v.
int cutviolcheck(int32_t n, const int32_t *idx, const double *a, char sense, const double *lb,
                 const double *ub, double rhs, double f1, double f2, const double *x);

// Writes the cut's terms " %+gx%d" and " <= rhs" (" == rhs" for an equation) as one log line.
// The log writer's result.
int cutprint(ZLVenv *env, const mipcut *cut);
// Writes a cut given as arrays as one log line: its type and rank (when not negative) and
// length, each term with the column's type char ('x' without types), its bounds and its point
// value (those given), the sense and rhs, and with a point the violation over the terms written
// one by one. With bounds, a point and collapse set, the terms at the bound where they are
// smallest and then the others at zero are written as one group each. The log writer's result.
int cutprintdetail(ZLVenv *env, const double *lb, const double *ub, const char *types,
                   const double *x, int32_t type, double rhs, int32_t rank, int32_t n,
                   const int32_t *idx, const double *a, char sense, int collapse);

// Activity of the cut at x.
double cutactivity(const mipcut *cut, const double *x);
// Violation of the cut at x (positive when violated), in the units of the row as first given.
double cutviolation(const mipcut *cut, const double *x);

// One row of the search's LP, read as "activity sense rhs" over its entries.
struct lprow {
  int32_t len;
  const int32_t *ind;
  const double *val;
  char sense;
  double rhs;
};
// Row k of the search's LP: the problem's rows first, then the pool's active cuts.
lprow searchlprow(const mipsearch *search, int32_t k);

}  // namespace zelvon
