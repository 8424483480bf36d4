// Implications and cliques of a search, derived from its rows at setup.
//
// Literals: the literal of binary column c is c (the column at 1) or ~c (the column at 0, written
// as the bitwise complement). A clique is a set of literals of which at most one can be true; the
// clique table keeps cliques with, for every literal, the list of cliques it belongs to, so that
// two literals conflict when they share a clique. An implication says that a binary at a value
// forces a bound on a non-binary column; the implication list keeps them per implied column and
// side.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

inline int32_t litcol(int32_t lit) { return lit >= 0 ? lit : ~lit; }
// Value of a literal at a point.
inline double litvalue(int32_t lit, const double *x) {
  return lit >= 0 ? x[lit] : 1.0 - x[~lit];
}

struct mipcliquetab {
  int32_t n;          // columns
  int32_t count;      // cliques
  int64_t *beg;       // count + 1 starts into members
  int32_t *members;   // literals
  int64_t nmembers;
  int64_t cap;
  int32_t capcliques;
  int32_t *litbeg;    // 2n + 1: cliques of literal slot (c, or n + c for ~c)
  int32_t *litcliques;
  char *mark;  // scratch over cliques
};

struct mipimplic {
  int32_t binary;  // binary column
  int32_t value;   // the implication fires at binary = value
  int32_t col;     // implied column
  char sense;      // '>' lower bound, '<' upper bound
  double bound;
};

struct mipimpliclist {
  int32_t count;
  int32_t cap;
  // Sorted by implied column, then side ('<' before '>'), then threshold: upper-bound
  // implications by increasing bound, lower-bound ones by decreasing bound, so that a scan
  // after a bound change of the implied column may stop at the first implication it leaves
  // satisfied.
  mipimplic *list;
  int32_t *colbeg;  // n + 1 starts by implied column
  int32_t *colmid;  // n: first lower-bound implication of each implied column
  int32_t *binbeg;  // 2n + 1 starts into binidx by literal slot (b for b = 1, n + b for b = 0)
  int32_t *binidx;  // positions in list of the implications of each literal
};

// Builds the clique table and implication list of the search from its rows over the global
// bounds. 0 or 10001.
int mipimplicbuild(mipsearch *search, workctr *work);
void mipcliquetabfree(ZLVenv *env, mipcliquetab **tabP);
void mipimplicfree(ZLVenv *env, mipimpliclist **listP);

// 1 when the two literals (of different columns) share a clique.
int mipcliqueconflict(mipcliquetab *tab, int32_t a, int32_t b);
// Keeps, of lits[0..count), the literals that conflict with every literal kept before them, in
// order; returns how many were kept.
int32_t sepcliquegrow(mipcliquetab *tab, int32_t *lits, int32_t count);

// The tightest implied bound of each column at the point x: lower[j] and upper[j] (n entries
// each) receive the position in the search's implication list of the implication whose bound,
// read as an affine function of its binary, is largest (lower side) or smallest (upper side) at
// x, or -1 where no implication beats the column's global bound by more than 1e-6.
void mipimplicbest(const mipsearch *search, const double *x, int32_t *lower, int32_t *upper,
                   workctr *work);
// The implication at position index as the affine bound V x_bin + t of its column over the
// global bounds (x_col >= for a lower bound, <= for an upper bound); *bin is -1 for a negative
// index.
void mipimplicget(const mipsearch *search, int32_t index, int32_t *bin, double *V, double *t);

// Per column y the binary i that switches it through a row y - u i <= 0 (two entries, right-hand
// side 0) holding i's only negative coefficient, when i is a binary at bounds 0 and 1 of positive
// cost in no equality and no SOS, y is not binary, its lower bound is 0 and its upper bound above
// 1e-4; -1 elsewhere (n entries). Over the global bounds. Lowering such an i to 0 keeps every row
// satisfied once y is 0 and lowers the cost.
void mipvubswitchmap(const mipsearch *search, int32_t *map, workctr *work);

}  // namespace zelvon
