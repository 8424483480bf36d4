// Cliques of the presolve working model: the clique table (sets of literals of which at most
// one is active, found in set-packing-like rows, SOS1 sets and pairs of complementary
// binaries), the greedy cover of one row by cliques of the table with the activities it
// implies, the row strengthening built on that cover, and the merging and extension of clique
// rows.
//
// A literal is a column index j (active when x_j leaves its lower bound) or its complement ~j
// (active when x_j leaves its upper bound); for a binary, j means x_j = 1 and ~j means x_j = 0.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prenode;
struct prewmodel;

// Builds the clique table over the candidate rows (rows 0 .. nrows - 1 without a list).
// binonly: only columns of type 'B' count. Outputs (zeroed first; arrays through the counting
// allocator, the caller frees them with envfree):
//   nlisted, maxlen, rowlist (one entry per candidate row at most), rowflags (may be null):
//     the scanned rows whose live entries did not all go into one clique, with 1 when a clique
//     came from the row; the largest live entry count among them;
//   ncliques; kind per clique ('=' the clique is a whole equality row, '<' at most one);
//   trueflag per clique (may be null: then neither SOS1 nor derived cliques are built): 1 when
//     at most one literal lies on a non-binary column;
//   start (ncliques + 1), lits; colstart (ncols + 2), colmem: per column the cliques holding
//     one of its literals, k for the positive literal in clique k, ~k for the complemented one.
// Returns 0, 3 (a fixed column with crossing bounds, recorded in w->infcol) or 10001.
int precliquetable(ZLVenv *env, prewmodel *w, int32_t nrows, const int32_t *rows, int binonly,
                   int32_t *nlisted, int32_t *maxlen, int32_t *rowlist, uint8_t *rowflags,
                   int32_t *ncliques, char **kind, int32_t **trueflag, int32_t **start,
                   int32_t **lits, int32_t **colstart, int32_t **colmem);

// Covers row i greedily by cliques of the table. counts (one per clique, zero on entry and on
// return) and cliquelist (one per clique) are scratch; w->scratchd is used and left zero.
// Outputs: *h cover cliques, per cover clique its kind (the table's when every literal of the
// clique lies in the row, else '<'), trueflag (may be null), group start partstart[0..h];
// partlits/partcoefs: the covered entries by group, then the row's other entries as positive
// literals (those only when mindelta is given). mindelta/maxdelta: per cover clique the
// smallest (<= 0) and largest (>= 0) change of the row activity when one of its literals turns
// active. minact/maxact with minok/maxok: the clique-based activity range (not relative to the
// right-hand side) and whether its magnitude sums stay below 1e7; infinite bounds of single
// entries are left out without a count (read them only where the row's infinite counts are 0).
void prerowcliquesplit(prewmodel *w, ZLVenv *env, stopwatch *watch, int32_t i, const char *kind,
                       const int32_t *trueflag, const int32_t *start, const int32_t *lits,
                       const int32_t *colstart, const int32_t *colmem, int32_t *counts,
                       int32_t *cliquelist, int32_t *h, char *partkind, int32_t *parttrue,
                       int32_t *partstart, int32_t *partlits, double *partcoefs, double *mindelta,
                       double *maxdelta, double *minact, double *maxact, int32_t *minok,
                       int32_t *maxok);

// Clique-based row strengthening over the rows near the recent changes. 0, 3 (row or column
// recorded in the working model) or an error code.
int precliques(prewmodel *w, ZLVenv *env, stopwatch *watch);

// Merging and extension of clique rows; mode 2 (MIP search or a high presolve level) allows
// longer rows. 0, 3 (a column that must be both 0 and 1, in w->infcol), or an error code.
int precliquemerge(prewmodel *w, ZLVenv *env, stopwatch *watch, int mode);

// Fixes column j (through prefixcol) when its range is at most 1e-10 and negligible against
// its largest live coefficient: at 0 when both bounds are within 1e-10 of 0, else at the bound
// its cost prefers. *fixed tells whether it was. 3 (column in w->infcol) when the bounds cross
// by more than ft; errors of prefixcol as they come.
int precliquefixnarrow(ZLVenv *env, prewmodel *w, int32_t j, double ft, bool *fixed);

// Pieces of the merging, each on one row or column of the working model: the rewrite of a
// clique row with coefficients +1 and -1 (rhs 1 minus the complemented literals, L = -1,
// U = entries - 1); the first live node of a column list, the dead nodes before it released;
// the clearing of listed marks (of all when more than a quarter are listed), with its work;
// the relinking of a row as its free binary entries by decreasing |coefficient| and then the
// others in their previous order.
void precliquenorm(prewmodel *w, int32_t i);
prenode *precolfirstlive(prenode **head, prewmodel *w);
void preclearmarks(int32_t length, int32_t *count, const int32_t *list, int32_t *marks,
                   double *work);
void prerowsortbin(prewmodel *w, int32_t i);
// Conflicts of the current batch of clique literals read from general row i, sorted by
// prerowsortbin: literal index j or j + ncols (complement); litbit holds the batch's bits,
// conflmask gathers per literal the bits it conflicts with. With ncand, literals met for the
// first time join cand (incand marks them); without, only listed ones are updated. s = +1 reads
// the row's less-or-equal side with offset c = L - slack tolerance, s = -1 an equality's other
// side with c = -(U + tolerance).
void precliqueconfl(prewmodel *w, int32_t i, const uint32_t *litbit, uint32_t *conflmask,
                    uint8_t *incand, int32_t *cand, int32_t *ncand, double s, double c);

// Takes a node from the pool (grown by max(3000, rows) when empty; *status 1 and nothing else
// when that fails) and links it behind coltail in column col's list and behind rowtail in row
// row's list (at the heads without a tail); counts and the nonzero count are raised.
void preaddnztail(ZLVenv *env, prewmodel *w, int32_t col, int32_t row, prenode *coltail,
                  prenode *rowtail, double value, int *status);

}  // namespace zelvon
