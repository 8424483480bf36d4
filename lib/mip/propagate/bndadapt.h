// The adaptive-constraint map of a search: the rows of the LP relaxation whose coefficients are
// recomputed from the current local bounds. Two kinds of rows are taken. Switch rows: two-entry
// rows a_b*x_b + a_c*x_c <= rhs (or >=) in which a binary x_b switches a bound of a continuous
// column x_c between an implied value t and a big value near the column's bound; given tighter
// bounds of x_c, such a row is rewritten so that it switches x_c between t and the current bound,
// which is a stronger row for the LP as long as those bounds hold. And the envelope blocks of
// the bilinear rows and the approximation blocks of the function rows: the rows that relax a
// product or a function over the bounds of its columns are rewritten over the LP's bounds, so
// that they tighten as the box shrinks.
//
// The map lives on the search; each LP relaxation keeps a companion (`bndadaptlp`) that queues
// the entries whose columns' bounds moved, recomputes them, collects the coefficient and
// right-hand-side changes and applies them to its LP model. Two flags per entry tell the readers
// whether a row currently rests on bounds that are only locally valid (local flag) and whether
// it differs from the row as written (changed flag).
//
// The setting ZELV_PAR_ADAPTCONS (0 to 3, default 0) chooses how eagerly switch rows are taken;
// 0 takes none. Envelope and approximation blocks are taken whatever it says. A query without a map answers 0.
#pragma once

#include <cstdint>
#include <vector>

#include "model/store/mdlrec.h"

namespace zelvon {

struct mipprob;
struct mipsearch;
struct nodelpctx;
struct workctr;

// One entry: kind 0 a switch row, kind 1 the block of auxiliary rows of a bilinear row (its
// four envelope rows, rewritten for the bounds of the product's columns), kind 2 the block of
// approximation rows of a function row (rewritten for the bounds of its argument and result).
struct bndadaptent {
  int32_t kind;
  int32_t row;    // the LP row (kind 1: the first row of the block)
  int32_t index;  // the binary column (kind 1: the bilinear row)
  int32_t col;    // the switched column (kind 1: the product's first column)
  int32_t positive;  // the binary's coefficient (in the row read as <=) is positive
  int32_t negated;   // the LP row is a '>' row, read as <= by negation
  char sense;        // '<' the binary switches an upper bound of col, '>' a lower bound
  double implied;    // the bound of col when the switch is on
  double lb0, ub0;   // col's bounds at build time
  double coef0;      // the binary's coefficient at build time (row read as <=)
  double rhs0;       // the row's rhs at build time (row read as <=)
  double abscol;     // |coefficient of col|
  // Kind 1: the product's second column, the rows of the block and the coefficients of the two
  // product columns in the bilinear row's linear part. Kind 2: index the function row, col its
  // argument, col2 its result, nrows the rows of its block.
  int32_t col2;
  int32_t nrows;
  double a1, a2;
};

struct bndadaptmap {
  int32_t ncols;    // columns of the model when the map was created
  int32_t rowlen;   // length of the row-to-entry index
  std::vector<int32_t> rowentry;  // per LP row its entry, -1 none
  std::vector<bndadaptent> ents;  // in order of addition
  // Column-to-entry incidence: per column the range [colbeg[j], colbeg[j+1]) of collist; empty
  // until built after the entries, dropped whenever an entry is added.
  std::vector<int64_t> colbeg;
  std::vector<int32_t> collist;
  // The problem whose bilinear and function rows the kind 1 and 2 entries follow (borrowed;
  // null without them).
  const mipprob *prob = nullptr;
};

struct bndadaptlp {
  int32_t count;  // entries of the map it follows
  std::vector<uint8_t> local;
  std::vector<uint8_t> chg;
  std::vector<int32_t> queue;     // entries to recompute, in order of queueing
  std::vector<uint8_t> inqueue;   // per entry: listed in queue
  std::vector<double> snaplb, snapub;  // bounds for which the entries were last queued (or empty)
  std::vector<int32_t> coefrow, coefcol;
  std::vector<double> coefval;
  std::vector<int32_t> rhsrow;
  std::vector<double> rhsval;
};

// A row-wise view of the LP rows the map is built from: row i holds the entries
// [beg[i], beg[i+1]) of ind and val, its sense and rhs.
struct bndadaptrows {
  int32_t nrows;
  const int64_t *beg;
  const int32_t *ind;
  const double *val;
  const char *sense;
  const double *rhs;
};

// An empty map over ncols columns into *mapP. 0 or 10001.
int bndadaptmapnew(ZLVenv *env, bndadaptmap **mapP, int32_t ncols);
// Frees the map and clears the pointer; a null map is ignored.
void bndadaptmapfree(ZLVenv *env, bndadaptmap **mapP);
// Lengthens the row index to nrows (new slots -1). 0 or 10001.
int bndadaptgrow(ZLVenv *env, bndadaptmap *map, int32_t nrows);
// Appends a switch-row entry (col's current bounds lb[col], ub[col] stored as build-time bounds)
// and maps the row to it, growing the row index. 0 or 10001.
int bndadaptadd(double implied, double coef0, double rhs0, double abscol, int32_t negated,
                ZLVenv *env, bndadaptmap *map, const double *lb, const double *ub, int32_t row,
                int32_t bin, int32_t col, int32_t positive, char sense);
// Builds the column-to-entry incidence. 0 or 10001.
int bndadaptbuildcols(bndadaptmap *map, workctr *work);

// Scans the rows for switch rows under the mode (1 to 3; 0 or another value does nothing),
// with the column types vtype and the search's current bounds lb, ub; creates the map when
// entries are found and none exists, and creates or grows the companion *lpcP. A map that ends
// up without entries is freed. 0 or an error code.
int bndadaptbuildrows(ZLVenv *env, bndadaptmap **mapP, bndadaptlp **lpcP,
                      const bndadaptrows *rows, int32_t ncols, const char *vtype,
                      const double *lb, const double *ub, int32_t mode, workctr *work);

// Builds the switch-row entries of the search's LP rows (the rows of the LP model of the context
// that come from the problem) in the mode ZELV_PAR_ADAPTCONS of the search's environment, with
// the search's current bounds; the map goes on the search, the companion on the context. The
// default 0 builds nothing. 0 or an error code.
int bndadaptbuild(ZLVenv *env, nodelpctx *ctx, mipsearch *search, workctr *work);

// Adds one kind 1 entry per bilinear row of the problem over its block of auxiliary rows
// (rows bilaux[t] .. bilaux[t + 1] - 1), creating the map when there is none, and builds the
// column incidence. Rows that already belong to an entry are left alone. Nothing without
// bilinear rows. 0 or 10001.
int bndadaptaddbilin(ZLVenv *env, bndadaptmap **mapP, const mipprob &prob, workctr *work);
// Adds one kind 2 entry per function row of the problem over its block of approximation rows
// (none for rows already taken), then rebuilds the column incidence. 0 or 10001.
int bndadaptaddfunc(ZLVenv *env, bndadaptmap **mapP, const mipprob &prob, workctr *work);
// Both on the search's map, whatever ZELV_PAR_ADAPTCONS says. 0 or 10001.
int bndadaptbuildgc(ZLVenv *env, mipsearch *search, workctr *work);
// Number of entries of the given kind (0 without a map).
int32_t bndadaptcountkind(const bndadaptmap *map, int32_t kind);
// Makes the adaptive rows of an LP model of the search (the problem's rows first) follow the
// bounds lb, ub that the model now holds: the companion *lpcP (created when null, else its
// changed columns queued) recomputes the rows and the changes go to the model, which is updated.
// Callers that change an LP's bounds outside the node-LP set-up (strong-branching trials, probes
// over other bounds, copies of the LP) call it before the solve, or the LP keeps rows written for
// other bounds (possibly tighter ones: rows that cut off points of the new box). A model with
// fewer rows than the map knows is left alone. 0 or an error code.
int bndadaptlpfollow(ZLVenv *env, const mipsearch *search, bndadaptlp **lpcP, ZLVmodel *lp,
                     const double *lb, const double *ub, workctr *work);

// Number of entries of the map (0 without a map).
int32_t bndadaptcount(const bndadaptmap *map);
// The kind of an entry.
int32_t bndadaptkind(const bndadaptmap *map, int32_t entry);
// The row, the index field, the switched column and the implied bound of an entry (each
// out-pointer optional).
void bndadaptentry(const bndadaptmap *map, int32_t entry, int32_t *row, int32_t *index,
                   int32_t *col, double *implied);
// The index field of an entry (the binary column of a switch row).
void bndadaptindex(const bndadaptmap *map, int32_t entry, int32_t *index);
// The column-to-entry starts (ncols + 1 entries), NULL when the map is empty or has none built.
const int64_t *bndadaptentries(const bndadaptmap *map);
// 1 when the LP row belongs to an entry of the map.
int bndadaptisrow(const bndadaptmap *map, int32_t row);
// 1 when the row's entry rests, in the LP of the context, on bounds tighter than the search's
// current local bounds; 0 for rows without an entry.
int bndadaptflaglocal(const bndadaptmap *map, const nodelpctx *ctx, int32_t row);
// 1 when the row's entry in the LP of the context differs from the row as written; 0 without
// an entry.
int bndadaptflagchg(const bndadaptmap *map, const nodelpctx *ctx, int32_t row);
// The same two flags read from a companion directly.
int bndadaptlpflaglocal(const bndadaptmap *map, const bndadaptlp *lpc, int32_t row);
int bndadaptlpflagchg(const bndadaptmap *map, const bndadaptlp *lpc, int32_t row);

// The number of entries having a row violated by more than tol at the point (0 without one).
int32_t bndadaptviolcount(double tol, const bndadaptrows *rows, const bndadaptmap *map,
                          const double *x);

// A companion for the map: flags zeroed, every entry queued, snapshots taken from the bounds
// lb, ub (nothing when the map is absent or empty). 0 or 10001.
int bndadaptlpnew(ZLVenv *env, bndadaptlp **lpcP, const bndadaptmap *map, const double *lb,
                  const double *ub);
// A companion with flags only (no queue use, no snapshots); nothing for a count below 1.
int bndadaptlpnew0(ZLVenv *env, bndadaptlp **lpcP, int32_t count);
void bndadaptlpfree(ZLVenv *env, bndadaptlp **lpcP);
// Queues the entries of each changed column: n changes of columns cols to values vals, senses
// '<' the upper bound, '>' the lower bound, any other code both. A change equal to the snapshot
// within 1e-10 queues nothing.
void bndadaptqueue(bndadaptlp *lpc, const bndadaptmap *map, int32_t n, const int32_t *cols,
                   const char *senses, const double *vals, workctr *work);
// Queues the entries of every column whose bounds differ from the snapshot by more than 1e-10.
void bndadaptqueue2(bndadaptlp *lpc, const bndadaptmap *map, const double *lb, const double *ub,
                    workctr *work);
// Recomputes the queued entries for the bounds lb, ub (the search's current local bounds curlb,
// curub set the local flags; rowsense, when given, is the LP rows' current sense), then applies
// the changes to the LP model when one is given (else they stay pending). 0 or an error code.
int bndadaptupdate(ZLVenv *env, const bndadaptmap *map, bndadaptlp *lpc, ZLVmodel *lp,
                   const char *rowsense, const double *curlb, const double *curub,
                   const double *lb, const double *ub, workctr *work);
// Appends a pending coefficient change (row, column, value) or rhs change. 0 or 10001.
int bndadaptpushcoef(double value, bndadaptlp *lpc, int32_t row, int32_t col);
int bndadaptpushrhs(double value, bndadaptlp *lpc, int32_t row);
// Applies and clears the pending changes. 0 or the LP model's error.
int bndadaptlpapply(bndadaptlp *lpc, ZLVmodel *lp);

}  // namespace zelvon
