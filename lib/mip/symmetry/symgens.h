// Checking, folding and storing symmetry generators. A candidate is given as a column map and a
// row map (the image of every column and row, identity for unmoved ones) with the lists of the
// moved columns and rows. It is tested as an automorphism of the problem (within small
// tolerances), its cycles join the orbits, and it is stored in compact form: an involution as
// one pair (i, image) per 2-cycle with i below its image, any other permutation as one pair per
// moved column. Before it is stored, a generator may be shortened by composing it with stored
// ones, and cycles whose length is coprime to every other cycle length are split off as
// generators of their own (they are powers of the generator, so the group stays the same).
// Raw copies (with their row pairs) stay on the search and are tested again, first, by later
// detections.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipprob;
struct mipsearch;

struct symperm {
  symperm *next;
  int32_t kind;       // 1 involution, 2 any other permutation
  int32_t colpairs;   // column pairs stored
  int32_t rowpairs;   // row pairs stored
  int32_t *data;      // column sources, column targets, row sources, row targets
};

struct symlist {
  symperm *head = nullptr;
  symperm *tail = nullptr;
  int32_t count = 0;
};

// The cells of the refined colouring the orbits lie in: the columns of cell c are
// order[start[c] .. start[c + 1]), cellof[j] is column j's cell. The orbit labels are positions
// in order: two columns share an orbit exactly when their labels are equal.
struct symcells {
  const int32_t *cellof;
  const int32_t *start;
  const int32_t *order;
  int32_t *label;
};

// Whether the maps take the problem onto itself: moved columns keep type, length, objective and
// bounds (within 1e-8, relative) and their entries go to the images of their rows (within
// 1e-6); moved rows keep sense, key (NULL: none), right-hand side (within 1e-8) and entries.
// scratch holds max(n, m) zeros and is left so. Returns the kind (0 not a symmetry, 1
// involution, 2 other) with the column pairs to store (2-cycles for an involution, moved
// columns otherwise) and the moved rows. *work grows by the units spent.
int symisauto(const mipprob &p, const int32_t *rowkey, const double *lb, const double *ub,
              const int32_t *colmap, const int32_t *rowmap, double *scratch, int32_t ncols,
              const int32_t *cols, int32_t nrows, const int32_t *rows, int32_t *colpairs,
              int32_t *rowpairs, double *work);

// Appends the permutation to the list (kind -1: decided here, with the pair count). Nothing is
// stored when it moves no column. 0 or 10001 (the list unchanged).
int sympermstore(ZLVenv *env, symlist *list, int32_t kind, int32_t colpairs, int32_t rowpairs,
                 const int32_t *colmap, int32_t ncols, const int32_t *cols, const int32_t *rowmap,
                 int32_t nrows, const int32_t *rows, double *work);

// Adds the generator: its cycles join the orbits (labels of cells), a raw copy with its rows
// goes to raw (NULL none), and the generator is stored in gens with column pairs only, after
// the support reduction (with reduce, while the search has processed no node) and the cycle
// splitting (while the search has processed no node). colmap and the moved list cols (*ncols
// entries, room for n) may change. mark holds n zeros and is left so. 0 or 10001.
int symaddgen(ZLVenv *env, const mipsearch *search, symlist *gens, int reduce, symlist *raw,
              int32_t kind, int32_t colpairs, int32_t rowpairs, int32_t *colmap,
              const symcells &cells, int32_t *cols, int32_t *ncols, const int32_t *rowmap,
              int32_t nrows, const int32_t *rows, char *mark, double *work);

// Tests every permutation of stored again under the problem p and bounds lb, ub: those that
// are no symmetry any more are freed (with move) or left; the others are added with symaddgen
// (reduce as given, no raw copy), counted in *count, and with move go from stored to out.
// colmap and rowmap are identity maps (n and m entries), cols and rows room for n and m
// entries, scratch and mark as for symisauto and symaddgen; all are left as they were.
// Permutations naming columns or rows beyond p are dropped. 0 or 10001.
int symrecheckstored(ZLVenv *env, const mipprob &p, const mipsearch *search,
                     const int32_t *rowkey, const double *lb, const double *ub, int reduce,
                     int move, symlist *stored, symlist *gens, symlist *out,
                     const symcells &cells, int32_t *colmap, int32_t *rowmap, int32_t *cols,
                     int32_t *rows, double *scratch, char *mark, int32_t *count, double *work);

// The column image of the stored permutation in img (n entries, identity first).
void sympermimage(const symperm *g, int32_t n, int32_t *img);

void symlistfree(ZLVenv *env, symlist *list);
// The raw permutations a search keeps for its later detections.
void symstoredfree(ZLVenv *env, mipsearch *search);

}  // namespace zelvon
