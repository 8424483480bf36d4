// Data of the parallel GUB probing step: the probing context (a compact copy of the selected
// rows, one head column and link row per GUB part, bounds and encoded activities) that every
// probing task works on, the task record handed to the worker pool, the clique table and the
// GUB part table of one round, and their builders.
//
// Index spaces of a context: columns 0 .. ncols-1 are the working model's, then one continuous
// head column per link row (link row r has head ncols + r - nlin). Rows 0 .. nlin-1 are the
// selected linear rows, then the link rows. Queue ids: a linear row r as r (its <= side) or ~r
// (the >= side of an equality row), a link row as its index, SOS set s as nrowsall + s,
// quadratic constraint q as nrowsall + nsos + q. Mark ids: rows by index, quadratic
// constraint q as nrowsall + q. Activity slots: linear row r in r, constraint q in nlin + q.
//
// Activities hold minimum and maximum minus the right-hand side. k >= 1 infinite terms are
// stored as exactly -(k+1) 2^400 (minimum) or (k+1) 2^400 (maximum); a stored minimum at or
// below -2^400 (maximum at or above 2^400) reads as unbounded.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/idxset.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// 2^400: the unit of the infinite-term encoding, and the spread of an unbounded row.
inline constexpr double GUB_INFUNIT = 0x1p400;
inline constexpr double GUB_UNBOUNDEDSPREAD = 2.5 * 0x1p400;
// Bounds at or beyond these are infinite inside a context.
inline constexpr double GUB_INF = 1e30;

struct pregubctx {
  ZLVmodel *model;    // tasks other than task 0 check its environment's limits
  prewmodel *wmodel;  // read only for tasks
  ZLVenv *allocenv;   // allocator of every array below
  int32_t nrowsall;   // linear rows plus link rows
  int32_t nlin;       // linear rows
  int32_t ncolsctx;   // columns of the context
  int32_t ncols;      // columns of the working model
  int32_t nqrows;     // quadratic constraints taken in (nqc or 0)
  int32_t ndelcols0;  // the working model's ndelcols at build time
  // Column-wise copy of all rows.
  int32_t *colbeg;  // ncolsctx + 1
  int32_t *colrow;
  double *colval;
  // Row-wise copy; rowbin is where each row's binary part starts. Linear rows: non-binary
  // entries by decreasing abs(a)(ub0 - lb0), then binary entries by decreasing abs(a). Link
  // rows: the head (coefficient -1) first, then the literals by increasing value.
  int32_t *rowbeg;  // nrowsall + 1
  int32_t *rowbin;  // nrowsall
  int32_t *rowcol;
  double *rowval;
  // Per link-row entry from the first entry of the first link row: the literal's polarity 0 or
  // 1; at a head entry the row's sense '<' or '='.
  char *linkpol;
  double *linkconst;   // constant of each link row
  double *rhs;         // nrowsall
  double *spread;      // nlin + nqrows: largest change of one term; GUB_UNBOUNDEDSPREAD unbounded
  int32_t *qrowflag;   // nqrows: 1 tighten with the second quadratic routine
  char *vtype;         // ncolsctx; heads are 'C'
  int32_t *colsosbeg;  // ncols + 1: the SOS sets of each column (NULL without sets)
  int32_t *colsos;
  // Quadratic-constraint terms of each column: constraint, partner (the column itself for a
  // square term, -1 for a linear term), coefficient.
  int32_t *colqbeg;  // ncols + 1 (NULL without quadratic constraints)
  int32_t *colqrow;
  int32_t *colqpart;
  double *colqval;
  double intfeastol;
  double budget;        // work budget of a task
  double budgetfactor;  // per task: current factor on the budget
  int32_t stopped;      // per task: 1 once the task stopped on its budget
  int32_t taskno;       // per task
  int32_t mode;         // 0 in the step's first call, 1 in its late call
  int32_t nchg;         // per task: bound changes on columns below ncols
  int32_t nbinchg;      // per task: of them on binary columns
  int32_t nroweq;       // per task: GUB rows turned into equalities
  double *lb;           // per task: base bounds
  double *ub;
  double *lb0;  // bounds at build time
  double *ub0;
  char *sense;         // per task: '<' or '=' per row
  double *minact;      // per task: nlin + nqrows, encoded
  double *maxact;      // per task
  int32_t *linkstate;  // per task: 2 per link row (first, last)
  int32_t nlinked;     // per task
  int32_t *linkcol;    // per task: -1 or the probed column this column is linked to
  double *linkslope;   // per task: x_j = linkoffset + linkslope x_p
  double *linkoffset;  // per task
  // For a probed column whose two probes were both feasible, the columns each probe changed;
  // shared by all tasks, each writing only the entries of its own candidates.
  int32_t *nchgdown;
  int32_t *nchgup;
  // Per task: scratch and output of the quadratic tightening routines.
  int32_t *qworki;
  double *qworkd[4];
  int32_t *qchgcol;
  double *qchglb;
  double *qchgub;
  int32_t recredund;  // 1: record implied row redundancies
  int32_t redcap;     // per task: capacity of the redundancy store
  int32_t nredund;    // per task: its fill
  int32_t *redhead;   // per task: nlin, first entry of each row or -1
  int32_t *rednext;   // per task
  int32_t *redlit;
  double *redslack;
  int32_t impllimit;   // most implication literals one task may keep
  int32_t recimpl;     // per task: record probe implications (collecting mode)
  int32_t nitemsdone;  // per task
  int32_t nimpl;       // per task: fill of impl
  int32_t implcap;     // per task: capacity of impl
  int32_t *implbeg;    // per task: 2 nitems + 1
  int32_t *impl;       // per task: j means x_j = 0, ~j means x_j = 1
  int32_t *deferred;   // per task: queue ids deferred by the collecting mode
  idxset *queuea;      // per task: over -nrowsall .. nrowsall + nsos + nqrows
  idxset *queueb;
  idxset *pending;  // per task: over -ncols .. ncols; j fixes x_j to 0, ~j to 1
  int32_t iscopy;   // 1 for a task's copy: the shared arrays belong to the step's context
};

// One probing task, built and owned by the step.
struct pregubtask {
  prewmodel *wmodel;
  pregubctx *ctx;  // task 0: the step's own context, the others their copies
  int32_t *items;  // below ncolsctx a column, v >= ncolsctx the linear row v - ncolsctx
  int32_t nitems;
  workctr ownwork;  // copy of the step's counter, charged by tasks other than task 0
  workctr *work;    // the counter the task charges
  int32_t done;     // 1 once the task has returned (release store, acquire load)
  int32_t result;   // the task's return code
};

// The clique table of one round over binary literals (j for x_j, ~j for 1 - x_j), as
// precliquetable gives it. ncliques -1 means not built yet. Column j's cliques are
// colclq[colbeg[j] .. colbeg[j+1]-1]: c for a clique that holds x_j, ~c for one that holds
// 1 - x_j. The step frees it with pregubcliquesfree at the end of the round.
struct pregubcliques {
  int32_t ncliques;
  char *sense;        // '=' partitioning, '<' packing
  int32_t *trueflag;  // NULL: built from rows only
  int32_t *beg;       // ncliques + 1
  int32_t *lit;
  int32_t *colbeg;  // ncols + 2
  int32_t *colclq;
  int32_t nsplit;    // rows that hold clique literals without being cliques
  int32_t *split;    // those rows
  int32_t maxsplit;  // the largest length among them
};

// The GUB part table of one round.
struct pregubparts {
  int32_t nrowsw;      // rows of the working model covered by rowstatus
  int32_t *rowstatus;  // -2 not examined, -1 to split, else index among the decomposed rows
  int32_t ndec;        // decomposed rows
  int32_t *decrow;     // working-model row of each decomposed row
  int32_t *refbeg;     // ndec + 1: start of each decomposed row's references
  int32_t nrefs;
  int32_t *refs;  // part numbers in the order found
  int32_t nparts;
  char *psense;    // '=' or '<'
  int32_t *pbeg;   // nparts + 1
  int32_t *plit;   // literal codes, ascending within a part
  double *pval;    // coefficients
  int64_t reflen;  // total length of the referenced parts, once per reference
  int64_t cap;     // elements allocated in refs, plit and pval
};

// Callback data of the part hash table: {part starts, literal codes, coefficients}.
struct pregubpartdata {
  const int32_t *beg;
  const int32_t *lit;
  const double *val;
};

// Hash-table callbacks over stored GUB parts; a key is a part number (the probe is unused).
int32_t pregubrowhash(void *data, int32_t key, const void *probe);
int32_t pregubrowcmp(void *data, int32_t key1, int32_t key2, const void *probe);

void pregubcliquesfree(ZLVenv *env, pregubcliques *cl);
void pregubpartsfree(ZLVenv *env, pregubparts *parts);

// First phase of a round: the clique table over all rows and binary literals (into *cl, which
// must be empty) and the GUB parts of the selected rows (rowmap: index among the selected rows or
// -1 per working-model row). 0, 3 (infcol set), 10001 or the code of a progress or limit check.
int pregubpartsbuild(ZLVenv *env, prewmodel *w, const int32_t *rowmap, pregubcliques *cl,
                     pregubparts *parts, workctr *work);
// Estimated entries of the context: S + references + stored literals + parts - referenced
// length (S alone without parts).
double pregubentryest(double S, const pregubparts *parts);

// Second phase: the context from the nsel selected rows (selrows: their working-model rows in
// order), the part table (NULL without parts) and the working model. recredund as the step
// decides; budget the task budget; late the step's flag. 0, 10001 or the code of a check.
int pregubctxbuild(ZLVenv *env, ZLVmodel *model, prewmodel *w, int32_t nsel, const int32_t *selrows,
                   const pregubparts *parts, double S, int level, int late, int recredund,
                   double budget, pregubctx **out, workctr *work);
// A copy for task taskno: the per-task arrays lb, ub, sense, minact, maxact, linkstate and
// linkcol copied, the other per-task arrays fresh, the shared ones (nchgdown and nchgup
// included) pointing at the source's. 0 or 10001.
int pregubctxcopy(ZLVenv *env, const pregubctx *src, int32_t taskno, pregubctx **out);
// Orders one link row's entries: non-binary columns first, then the literals by increasing
// value (the coefficient, negated for polarity 1), the polarity bytes moved along. Returns the
// number of literals.
int prelitrowsort(int32_t n, int32_t *cols, double *vals, char *pols, const char *types,
                  workctr *work);
// Frees a context; a copy frees only its own arrays.
void pregubctxfree(ZLVenv *env, pregubctx **ctx);

}  // namespace zelvon
