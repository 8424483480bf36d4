// Symmetry of a search's problem: permutations of the columns (with a matching permutation of
// the rows) that map the problem onto itself, objective, bounds and types included. Detection
// colours columns and rows by their data and refines the colouring until it is stable; a
// generator mapping one column of a class onto another is then searched by individualising
// cells and refining again, and every candidate is verified as an automorphism before it is
// kept. The orbits are the unions of the generators' cycles. Handling adds, for each generator
// g, the first term of the lexicographic-leader inequality x >=lex g(x): with i the first column
// g moves, x_i >= x_(g^-1(i)); the inequalities of all generators hold together for the
// lexicographically largest point of every orbit, so no orbit of solutions is lost.
#pragma once

#include <cstdint>

#include "env/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct symrec {
  int32_t n;        // columns
  int32_t ngens;    // generators
  int32_t *gens;    // ngens x n: the image of each column
  int32_t *orbit;   // per column its orbit representative (the smallest column of the orbit)
  int32_t norbits;  // orbits of more than one column
};

// Detects generators of the search's problem under the global bounds within a work budget;
// *out NULL when none was found. 0 or 10001.
int symdetect(mipsearch *search, symrec **out, workctr *work);
void symfree(ZLVenv *env, symrec **recP);
// Adds the lexicographic-leader inequalities of the generators to the cut pool (as rows of the
// LP relaxation); *count the number filed. 0 or an error code.
int symhandle(mipsearch *search, const symrec *rec, int32_t *count, workctr *work);

}  // namespace zelvon
