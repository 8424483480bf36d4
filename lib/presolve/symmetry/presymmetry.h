// The symmetry reductions of the main presolve: folding the cells of an exact symmetry partition
// of the working model (kind-19 records), the symmetric transformation of binary columns that
// prepares them for the permutation-based symmetry handling of the search, and the aggregation of
// columns that a search's symmetry record pairs up.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct presearch;
struct prewmodel;

// The structures of a search's symmetry record as presolve reads them: n structures, the kind
// of each (3 and 4: pairs whose first and second columns touch disjoint rows, so that the rows
// of the second columns are implied once each second column equals its first; 5: pairs whose
// columns may be set equal; 0: dropped), and for structure s the pairs (u, v) at positions
// start[s], start[s] + 2, ... below start[s + 1] of pairs (u there, v one further). A reader
// writes 0 into the kind of a structure it drops.
struct presymstructs {
  int32_t n = 0;
  int32_t *kind = nullptr;         // n
  const int32_t *start = nullptr;  // n + 1
  const int32_t *pairs = nullptr;
};

// Folds every column cell of an exact symmetry partition of the working model into its smallest
// member (a kind-19 record per cell) and deletes all rows of a row cell but the smallest
// (reduce 1), or only reports the partition's status (reduce 0). maxrounds, ratio and worklimit
// go to the refinement. *status receives the refinement's status (0 when nothing was tried);
// w->symmcount the number of cells folded. livecols is not read (the LP presolve passes its
// count of live columns). 0, 10001, or the error of the refinement, of a record push or of
// preelimcols.
int presymmetry(ZLVenv *env, prewmodel *w, double maxrounds, int reduce, int32_t *status,
                int32_t livecols, double ratio, double worklimit);

// Gives binary columns that are alike up to complementing one of them a common orientation, and
// splits a binary column alike to its own complement into x and its complement with a new row
// x + x' = 1. w->symmtransdone receives the number of columns split. 0, 10001, or the error of
// preaddcols, preaddrows, preaddnz or a record push.
int presymmtrans(ZLVenv *env, prewmodel *w);

// Sets columns equal that the structures pair up: kinds 3 and 4 identify the second column of
// every pair with the first and delete the rows of the second columns; kind 5 merges the paired
// columns into classes substituted onto one representative (preelimcols with actflag). A pair
// whose second column has any flag bit (SOS, quadratic, general-constraint or other uses) is
// refused with its whole structure. *out receives the columns the kind-5 merge eliminated.
int premipaggrrec(prewmodel *w, ZLVenv *env, presymstructs *rec, int actflag, int32_t *out);
// The same for a MIP search: the search's record of presolve carries no symmetry structures yet,
// so nothing is merged (*out 0).
int premipaggr(prewmodel *w, ZLVenv *env, presearch *search, int actflag, int32_t *out);

}  // namespace zelvon
