// Implications and cliques of a search, derived from its rows at setup and added while the
// search runs.
//
// Literals: the literal of binary column c is c (the column at 1) or ~c (the column at 0, written
// as the bitwise complement). A clique is a set of literals of which at most one can be true; the
// clique table keeps cliques with, for every literal, the list of cliques it belongs to, so that
// two literals conflict when they share a clique. An implication says that a binary at a value
// forces a bound on a non-binary column or on the slack of a row (variable n + i, the slack
// rhs - activity of row i as the propagation domain keeps it); the implication list keeps them
// per implied variable and side. Readers that want bounds of columns skip the slack entries.
//
// Both stores only grow while the search runs. An addition is visible at once to the readers
// that go through the functions below (mipcliqueeach, mipcliqueconflict, mipimplicbest,
// mipimplicget); the per-literal and per-column indexes that other readers walk directly cover
// the additions from the next clean (mipcliqueclean, mipimplicclean), which the search runs
// where no reader is inside an index: after a node's pending facts are flushed and after the
// root. Additions and cleans happen only in the thread that holds the search, outside the
// rounds of the parallel tree.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnode;
struct mipsearch;
struct workctr;

inline int32_t litcol(int32_t lit) { return lit >= 0 ? lit : ~lit; }
// Value of a literal at a point.
inline double litvalue(int32_t lit, const double *x) { return lit >= 0 ? x[lit] : 1.0 - x[~lit]; }

struct mipcliquetab {
  int32_t n;         // columns
  int32_t count;     // cliques
  int64_t *beg;      // count + 1 starts into members
  int32_t *members;  // literals
  int64_t nmembers;
  int64_t cap;
  int32_t capcliques;
  int32_t *litbeg;  // 2n + 1: cliques of literal slot (c, or n + c for ~c), below indexed
  int32_t *litcliques;
  char *mark;  // scratch over cliques
  // Cliques from indexed on were added after the last clean: each literal slot chains its
  // memberships among them, newest first (tail membership t is member beg[indexed] + t).
  int32_t indexed;
  int32_t *tailhead;    // 2n, -1 ends
  int32_t *tailnext;    // per tail membership
  int32_t *tailclique;  // per tail membership
  int64_t tailcap;
  // Duplicate test: per clique the hash of its sorted literals, in bucket chains (built on the
  // first addition after set-up).
  uint32_t *chash;
  int32_t *hnext;
  int32_t *hbucket;
  int32_t nbuckets;
  // Members of the cliques added while the search runs, and their limit (mipcliquetabfull).
  int64_t foundmembers;
  int64_t memberlimit;
};

struct mipimplic {
  int32_t binary;  // binary column (the slack n + i of a row in the search's slack list)
  int32_t value;   // the implication fires at binary = value
  int32_t col;     // implied variable: a column, or n + i for the slack of row i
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
  int32_t *colbeg;  // n + m + 1 starts by implied variable (columns, then row slacks)
  int32_t *colmid;  // n + m: first lower-bound implication of each implied variable
  int32_t *binbeg;  // 2n + 1 starts into binidx by literal slot (b for b = 1, n + b for b = 0)
  int32_t *binidx;  // positions in list of the implications of each literal
  // Entries from indexed on were added after the last clean and are in no index yet; unsorted
  // is set when an indexed entry was strengthened in place (the clean sorts the list again).
  int32_t indexed;
  int32_t unsorted;
  // Entries are not added beyond the limit.
  int32_t limit;
  // Bit 0: the list is close to its limit (mipimplicdrop), and additions are kept only when the
  // current node LP point violates them; without such a point none is kept.
  int32_t flags;
  // Lookup of (binary, value, column, side) over all entries, in bucket chains (built on the
  // first addition after set-up).
  int32_t *hnext;
  int32_t *hbucket;
  int32_t nbuckets;
};

// Builds the clique table and implication list of the search from its rows over the global
// bounds. 0 or 10001.
int mipimplicbuild(mipsearch *search, workctr *work);
void mipcliquetabfree(ZLVenv *env, mipcliquetab **tabP);
void mipimplicfree(ZLVenv *env, mipimpliclist **listP);

// Calls f(clique) for every clique that holds literal lit, until f returns false.
template <typename F>
void mipcliqueeach(const mipcliquetab *tab, int32_t lit, F &&f) {
  if (tab == nullptr || litcol(lit) >= tab->n) return;
  const int32_t slot = lit >= 0 ? lit : tab->n + ~lit;
  if (tab->litbeg != nullptr) {
    for (int32_t q = tab->litbeg[slot]; q < tab->litbeg[slot + 1]; ++q) {
      if (!f(tab->litcliques[q])) return;
    }
  }
  if (tab->tailhead != nullptr) {
    for (int32_t t = tab->tailhead[slot]; t >= 0; t = tab->tailnext[t]) {
      if (!f(tab->tailclique[t])) return;
    }
  }
}

// Adds the clique of the count literals lits (any order; a repeated literal counts once) to the
// table of search, unless it has fewer than two literals or the table holds it already. With
// subst set, a two-literal clique whose complement the table holds already ties its two columns
// (x_u = 1 - x_v for two literals of the same sign, x_u = x_v otherwise), recorded through
// mipaddcolsubst (mipcolsubst.h). 0 or 10001 (the table as it was).
int mipaddclique(ZLVenv *env, mipcliquetab *tab, mipsearch *search, int32_t count,
                 const int32_t *lits, int32_t subst);
// Creates an empty clique table of the search's columns with room for capacity cliques and
// members; memberlimit bounds the members added while the search runs (mipcliquetabfull).
// 0 or 10001 (*tabP stays NULL).
int mipcliquetabnew(mipcliquetab **tabP, mipsearch *search, int32_t capacity, int64_t memberlimit);
// Cliques of one row read as sum coef[t] x_ind[t] <= rhs, whose binary entries stand last in
// order of non-increasing |coef|: the longest run of binaries from the first one on that
// conflict pairwise over the search's current bounds (the conflict test leaves 1e-4 of room),
// each extended by one more entry at a time (at most 10 cliques), or alone. subst: whether a
// two-literal clique may tie its columns (mipaddclique); -1 decides by whether the run covers
// the whole row. Nothing once the table is full (mipcliquetabfull 2). 0 or 10001.
int mipcliquesfromrow(mipcliquetab *tab, mipsearch *search, int32_t len, const int32_t *ind,
                      const double *coef, int32_t subst, double rhs, workctr *work);
// mipcliquesfromrow for every row of the search's problem (each side of an equality, the
// binaries ordered as it expects). 0 or 10001.
int mipcliquesfromrows(mipcliquetab *tab, mipsearch *search, workctr *work);
// 2 when the members of the cliques added while the search runs reach four times their limit
// (or the table could hold no more), 1 when they reach the limit, else 0. Adders stop at 2.
int mipcliquetabfull(const mipcliquetab *tab);
// Lists the cliques added since the last clean in the per-literal index. 0 or 10001 (the
// table still whole: the additions stay reachable through their chains).
int mipcliqueclean(ZLVenv *env, mipcliquetab *tab, workctr *work);

// 1 when the two literals (of different columns) share a clique.
int mipcliqueconflict(mipcliquetab *tab, int32_t a, int32_t b);
// The highest clique that holds both literals, or -1.
int32_t mipcliquecommon(const mipcliquetab *tab, int32_t a, int32_t b, workctr *work);
// The numbers of cliques that hold literal j and literal ~j.
void mipcliquecounts(const mipcliquetab *tab, int32_t j, int32_t *pos, int32_t *neg);
// marks[c] = a for every clique c of literal j (with pos set) and marks[c] = -a for every clique
// of ~j (with neg set); a = 0 clears them.
void mipcliquemark(const mipcliquetab *tab, int32_t j, int32_t a, int pos, int neg, int32_t *marks,
                   workctr *work);
// Looks through the cliques of literal j (with pos set), from the highest down, then of ~j (with
// neg set) for one with a non-zero mark: *sign is 1 when that mark is negative, else 0, *side 0
// for j and 1 for ~j, and the result 1. Without one both are -1 and the result 0.
int mipcliquefindmark(const mipcliquetab *tab, const int32_t *marks, int32_t j, int pos, int neg,
                      int32_t *sign, int32_t *side, workctr *work);
// Appends to list (from position *at on, which it advances) every other column that shares a
// clique with literal j (with pos set) or ~j (with neg set) and has seen 0; seen takes its code:
// 1 for a plain and 2 for a complemented member of a clique of j, 3 and 4 for those of ~j.
void mipcliqueneighbours(const mipcliquetab *tab, int32_t j, int pos, int neg, int32_t *at,
                         int32_t *list, int32_t *seen, workctr *work);

// The tightest implied bound of each column at the point x: lower[j] and upper[j] (n entries
// each) receive the implication whose bound, read as an affine function of its binary, is
// largest (lower side) or smallest (upper side) at x, or -1 where no implication beats the
// column's current bound by more than 1e-6. Columns with an infinite bound on that side get
// none (the bound would carry an infinite coefficient). An implication is named by its position
// in the column binaries' list; with all set the implications of the row slack binaries compete
// as well, named by the column list's count plus their position in the slack list, and on a tie
// within 1e-6 an implication of a column binary replaces one of a slack binary.
void mipimplicvbds(const mipsearch *search, const double *x, int32_t *lower, int32_t *upper,
                   int all, workctr *work);
// mipimplicvbds without the slack binaries.
inline void mipimplicbest(const mipsearch *search, const double *x, int32_t *lower, int32_t *upper,
                          workctr *work) {
  mipimplicvbds(search, x, lower, upper, 0, work);
}
// The implication named index (as mipimplicvbds names them) as the affine bound V x_bin + t of
// its column over the current bounds (x_col >= for a lower bound, <= for an upper bound); *bin
// is -1 for a negative index.
void mipimplicget(const mipsearch *search, int32_t index, int32_t *bin, double *V, double *t);

// 1 when the implication lists hold their limit, otherwise bit 0 of the flags (additions then
// need an LP point that they cut off).
int mipimplicfull(const mipsearch *search);
// Drops the implications whose bound no longer improves the current bound of their variable by
// 1e-6, compacts the lists when any was dropped and sets bit 0 of the flags when the lists are
// within n entries of their limit. 0 or 10001 (the lists as they were).
int mipimplicdrop(mipsearch *search, workctr *work);
// Removes the dropped entries (binary -1) of both lists, keeping the order of the others, and
// rebuilds their indexes over the given numbers of columns and rows; the lookup is freed and the
// next addition builds it again. Nothing changes when no entry was dropped. 0 or 10001: a list
// whose indexes cannot be had keeps its entries, the dropped ones still marked, and the caller
// gives them back their binary and variable (the indexes still lead to them).
int mipimpliccompact(ZLVenv *env, mipsearch *search, int32_t columns, int32_t rows, workctr *work);
// Drops the implications on fixed variables (upper - lower <= 1e-10): with either set those whose
// binary or implied variable is fixed, otherwise those whose both are; compacts. 0 or 10001.
int mipimplicdropfixed(ZLVenv *env, mipsearch *search, int either, workctr *work);
// Fixes the binaries whose literal an implication refutes (its bound lies beyond the implied
// variable's current bounds by more than FeasibilityTol): the binary takes the other value in
// the search domain, which then propagates. *infeasible receives the domain's infeasible flag.
// 0 or an error code.
int mipimplicfix(mipsearch *search, workctr *work, int *infeasible);

// The strength test of an implication on a column with bounds [lower, upper]: its gain is
// b - lower for sense '>' and upper - b for '<'; 1 when the gain exceeds 1e-10 and either the
// bound it improves is infinite, the gain covers the range but 1e-10, or the gain exceeds
// 0.05 min(range, |improved bound|) + 1e-4; else 0.
int mipimplicstrong(char sense, double lower, double upper, double b);
// Adds the implication "binary z at value v gives variable y the bound b" (sense '>' lower, '<'
// upper; y a column, or n + i for the slack of row i) to the search's list, or strengthens the
// equal entry it holds. z is a binary column, or the binary slack n + i of a problem row at
// v = 1, whose implications the search keeps in a list of their own (search->slackimpl).
// Rejected (success): a weak implication over the search's current bounds, |b| > 1e8, an
// infinite improved bound, a variable outside the search, a slack binary at value 0, and any
// addition once the two lists together are at the limit. 0 or 10001 (the list as it was).
int mipaddimplic(mipsearch *search, int32_t z, int32_t v, int32_t y, char sense, double b);
// Sorts the implications added or strengthened since the last clean into the indexes of the
// search's two lists (the slack list's literal index runs over the problem rows).
// 0 or 10001 (the list still whole: the additions stay in its tail).
int mipimplicclean(ZLVenv *env, mipsearch *search, workctr *work);

// Per column y below len the binary z (bounds 0 and 1) whose value 0 forces y to at most 0
// through an implication, where y has lower bound 0 and upper bound at most 1e9, so that
// y <= u z holds: map[y] (preset to -1 by the caller) takes the first such z, and a later one
// replaces it when its weight (weight[z], e.g. its value at an LP point) is smaller by more
// than 1e-6. *count (may be NULL) is the number of columns given a binary. Over the global
// bounds; the implications in list order.
void mipimplicvubs(const mipsearch *search, const double *weight, int32_t *map, int32_t len,
                   int32_t *count, workctr *work);
// The variable upper bounds a tableau row may complement against at the LP point x: for each
// implication by which a binary b at 0 forces a column j < len to at most 0 (bound below 1e-10),
// map[j] (preset to -1 by the caller) becomes b when b and j are both below 1e-10 at x, j's
// current lower bound is within 1e-10 of 0 and its upper bound at most 1e7, j has no entry yet
// and, with position codes pos (per variable: -1 nonbasic at its lower bound), b is at its lower
// bound. Returns the number of entries set.
int32_t mipimplicvubslp(const mipsearch *search, const double *x, const int32_t *pos,
                        int32_t *map, int32_t len, workctr *work);

// Per column y below len whose map entry is -1 (the caller presets the map): a binary z whose
// value 0 forces y to at most 0, taken where the node's LP point has x_z and x_y below 1e-10, y
// has lower bound 0 and upper bound at most 1e7 (current bounds) and exclude (may be NULL) has
// -1 at z; the first such implication in list order wins. *count (may be NULL) is the number of
// columns assigned. Nothing without an LP point at the node.
void mipimplicvubsany(const mipnode *node, const int32_t *exclude, int32_t *map, int32_t len,
                      int32_t *count, workctr *work);
// As mipimplicvubs without weights: every match overwrites, so the last in list order stands.
void mipimplicvubsall(const mipsearch *search, int32_t *map, int32_t len, workctr *work);
// Per column with a negative entry in map (len entries): the first binary z in column order
// (bounds 0 and 1) whose value 0 forces the column to exactly 0, through two implications on
// both sides, or one when the column's other bound is 0 already. Assigned entries stay. 0 or
// 10001.
int mipimplicswitchmap(const mipsearch *search, int32_t *map, int32_t len);
// The implications whose literal forces column c to its opposite bound: for side +1 its implied
// lower bounds equal to its upper bound, for side -1 its implied upper bounds equal to its lower
// bound (within 1e-10), of binaries below limit; their positions go to list (room for the
// column's implications), their number to *count.
void mipimplicfixlits(const mipsearch *search, int32_t *list, int32_t c, int side, int32_t limit,
                      int32_t *count);
// With every literal that would force column c to its opposite bound (as mipimplicfixlits finds
// them) made false in the bound copies lb/ub (n columns), the least activity of row (sparse: len
// entries ind/val) over the copies: *value, and in *count the number of binaries made false.
// When such a literal already holds in the copies, *value is 1e100 and *count -1. The copies
// are as they were on return.
void mipimplicprobe(const mipsearch *search, double *lb, double *ub, int32_t len,
                    const int32_t *ind, const double *val, int32_t c, int side, int32_t limit,
                    double *value, int32_t *count, workctr *work);

// For each column with lower bound 0 (over the search's current bounds) the 0/1 literal whose
// falsity forces it to at most 0, from the search's implications in list order (the first one
// stands): map[c] = -2 - z with z the binary column when the binary at 0 forces c, the binary
// column + n when the binary at 1 does; -1 for none (n entries). weights (may be NULL) receives
// per column the value of its literal at x (x may be NULL: 0), 0 for none. *found is 1 when some
// column has a literal. 11 work units per implication. 0 (nothing is allocated).
int mipimplicvubmap(const mipsearch *search, const double *x, int32_t *map, double *weights,
                    int *found, workctr *work);

// Per column y the binary i that switches it through a row y - u i <= 0 (two entries, right-hand
// side 0) holding i's only negative coefficient, when i is a binary at bounds 0 and 1 of positive
// cost in no equality and no SOS, y is not binary, its lower bound is 0 and its upper bound above
// 1e-4; -1 elsewhere (n entries). Over the global bounds. Lowering such an i to 0 keeps every row
// satisfied once y is 0 and lowers the cost.
void mipvubswitchmap(const mipsearch *search, int32_t *map, workctr *work);

}  // namespace zelvon
