// The Hessian sparsity pattern of expression rows, derived from the structure of the expression
// alone, and its colouring: the entries of one colour are all read from one Hessian-vector
// product whose direction is the sum of the unit vectors of their dir columns.
//
// An entry is a pair (read, dir) of columns. Before colouring read is the larger and dir the
// smaller column (lower triangle with the diagonal). The value of an entry is component read of
// the row's Hessian times the direction of its colour.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct nlrow;
struct nlevalstate;

// A set of distinct columns: the list in order of insertion and a per-column marker that is
// zero outside use.
struct nlhessset {
  int32_t *list;
  int32_t *mark;
  int32_t count;
};

// Variable chains: links holds (next, column) pairs, next -1 at the end of a chain; first and
// last give each node's first and last link (-1 for none). All -1 outside use.

// The pattern of an expression in array form. childcount holds n ints (zero outside use),
// intstack and childlists n ints each, links two ints per VARIABLE node, first and last n ints
// (-1 outside use). With null outputs the number of pairs that would be emitted is added to
// *count and 0 is returned; with outputs the pairs are written from readout[0] and dirout[0],
// *count receives how many were written, and the return value is the number left after sorting
// by dir, then read, and removing duplicates.
int32_t nlhesspatternarrays(int32_t n, const int32_t *opcode, const double *data,
                            const int32_t *parent, int32_t *childcount, int32_t *intstack,
                            int32_t *childlists, int32_t *links, int32_t *first, int32_t *last,
                            nlhessset *set1, nlhessset *set2, int64_t *count, int32_t *readout,
                            int32_t *dirout);
// The same for the expression of an expression row.
int32_t nlhesspattern(const nlrow *row, int32_t *childcount, int32_t *intstack, int32_t *childlists,
                      int32_t *links, int32_t *first, int32_t *last, nlhessset *set1,
                      nlhessset *set2, int64_t *count, int32_t *readout, int32_t *dirout);
// All pairs (max, min) within the variables of one node, written at readout[*count] (only
// counted with null outputs); *count grows by the number of pairs, which is returned.
int64_t nlhessclique(const int32_t *links, const int32_t *first, const int32_t *last,
                     nlhessset *set, int32_t node, int64_t *count, int32_t *readout,
                     int32_t *dirout);
// All pairs across the k children of a product: each child's columns against the columns of the
// children before it.
int64_t nlhesscross(const int32_t *links, const int32_t *first, const int32_t *last,
                    nlhessset *set1, nlhessset *set2, int32_t k, const int32_t *children,
                    int64_t *count, int32_t *readout, int32_t *dirout);
// Colours the m entries of one row (sorted by dir, then read, no duplicates) and rewrites them in
// place so that entries of one colour are contiguous; colours count from 0. colmark holds one
// zero int per column. 0 or 10001.
int nlhesscolor(ZLVenv *env, int32_t *colmark, int32_t m, int32_t *read, int32_t *dir,
                int32_t *colour);

// The pattern stage of the state: pattern and colouring of every expression row. 0 or 10001.
int nlevalpatternbuild(ZLVenv *env, nlevalstate *state, nlrow *const *rows);

// The pattern of one expression row, given by its list index, as pairs (larger column, smaller
// column); 4 m work units. With a null output the entry count is written to *m, 0 is returned
// and no work is counted.
int64_t nlevalhesspattern(const nlevalstate *state, int32_t listrow, int64_t *m, int32_t *rowsout,
                          int32_t *colsout, workctr *work);

}  // namespace zelvon
