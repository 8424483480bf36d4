// Symmetry of a search's problem: permutations of the columns (with a matching permutation of
// the rows) that map the problem onto itself, objective, bounds and types included. Detection
// colours columns and rows by their data and refines the colouring until it is stable; a
// generator mapping one column of a class onto another is then searched by individualising
// cells and refining again, and every candidate is verified as an automorphism before it is
// kept. The orbits are the unions of the generators' cycles. Handling is orbital fixing: the
// orbits spread the global bounds at the root, and at a node the orbits of the part of the
// group that keeps the node's lower bounds equalise the upper bounds of their members.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipnodedata;
struct mipworker;
struct mipsearch;
struct propdomain;
struct workctr;

struct symrec {
  int32_t n;        // columns
  int32_t ngens;    // generators
  int32_t *gens;    // ngens x n: the image of each column
  int32_t *orbit;   // per column its orbit representative (the smallest column of the orbit)
  int32_t norbits;  // orbits of more than one column
  // The generators in compact form: the first ncyclegens as cycles, the others (involutions) as
  // lists of swapped pairs, all back to back in members.
  int32_t nintgens;    // generators that move at least one non-continuous column
  int32_t ncyclegens;  // generators stored as cycles
  int32_t *members;    // columns of all cycles and pairs
  int32_t *genstart;   // ngens + 1: start of each pair-form generator's pairs in members
  int32_t *gencycle;   // ncyclegens + 1: first cycle of each cycle-form generator
  int32_t *cyclestart; // one per cycle + 1: start of each cycle in members
  // Orbits of the whole group: orbitorder lists the columns orbit by orbit, orbitstart[j] is the
  // position in orbitorder at which the orbit of column j begins.
  int32_t *orbitstart;
  int32_t *orbitorder;
  int32_t fixdir;  // 0: nodes keep lower bounds and lower upper bounds; else the other way round
  int32_t symcols;  // columns in orbits of two or more members
  // 2 when all columns are binary, formed one cell of the refined colouring and form one
  // orbit; 1 when they formed one cell but several orbits; 0 otherwise. At 2 the automatic
  // setting detects the symmetry afresh at every node.
  int32_t nodestate;
  // 1 when the columns formed one cell (nodestate above 0), every entry of the problem's rows
  // is -1 and at most one row has a right-hand side other than -1: a covering or packing
  // structure whose nodes are better served by raising lower bounds (see symstructure).
  int32_t structcand;
  // The kind of each generator (ngens, in the order of gens): 1 an involution, 2 any other
  // permutation, 3 an involution whose pairs can be oriented so that the first columns and the
  // second columns touch disjoint sets of rows (none of them in an SOS set or a quadratic term),
  // 4 such an involution of continuous columns only, 5 any other generator of continuous
  // columns only. kindcols[0..2] count the columns moved by generators of kinds 3, 4 and 5 (each
  // column once, under the first such generator that moves it).
  int32_t *genkind;
  int32_t kindcols[3];
  double work;  // work the detection that built the record spent (the search's work units)
};

// A bound change found by symmetry handling at a node.
struct symbdchg {
  int32_t col;
  char sense;  // '<' upper bound, '>' lower bound
  double value;
};

// Detects generators of the search's problem under the global bounds within a work budget;
// *out NULL when none was found. 0 or 10001.
int symdetect(mipsearch *search, symrec **out, workctr *work);
void symfree(ZLVenv *env, symrec **recP);
// The work budget of a detection at the automatic Symmetry setting, from the search's work so
// far (total), the model's size and the progress of the detection: its column and row cells a
// and b, its classes of interchangeable columns c, and found (the generators found so far,
// which doubles it); light for a detection that must stay cheap, heavy for an all-binary model
// whose columns form one cell; spent (work already done) is taken off. 0 (no budget of its own)
// at an explicit Symmetry setting.
double symsetbudget(const mipsearch *search, int light, int heavy, double a, double b, double c,
                    double spent, int32_t found, double total);
// Detection at a node: generators of the problem under the search's global bounds that keep
// the vector x (the node's lower bounds) and map every orbit of the search's symmetry record
// onto itself. label[j] (n entries) is a column of j's orbit, the same for the whole orbit;
// *ngens 0 when none was found (label then unwritten). 0 or 10001.
int symdetectnode(const mipsearch *search, const double *x, int32_t *label, int32_t *ngens,
                  workctr *work);
// The structure flag: 1 once the root LP point of a search whose record is a structure
// candidate sums to at least a quarter of the columns. Node symmetry handling then keeps the
// upper bounds fixed and raises lower bounds, and root tightening by symmetry stays off. 0
// before the root LP and without a record.
int symstructure(const mipsearch *search);
// Symmetry mode of a search: the Symmetry parameter when dual reductions are allowed (handling
// symmetry discards optimal points, as dual reductions do), else 0, taken at set-up; -2 after
// root tightening by symmetry moved the global bounds.
int symmode(const mipsearch *search);

// Orbits of a subgroup of the generators' group that keeps the vector x (n entries) unchanged
// within 1e-10, found from powers of the cycle-form generators and conjugates of involutions.
// label[j] is the smallest position in orbitorder of the columns joined with j; *merged counts
// the permutations merged (0: the subgroup found is trivial). 0 or 10001.
int symorbitpass(ZLVenv *env, const symrec *rec, int32_t n, int32_t *label, const double *x,
                 const int32_t *orbitstart, const int32_t *orbitorder, int32_t *merged, workctr *work);

// Orbital fixing at a node with local bounds lb, ub: within each orbit of the subgroup that
// keeps the lower bounds (upper bounds with fixdir set), the upper bounds of the non-continuous
// columns fall to the smallest (the lower bounds rise to the largest). node (NULL: a node of
// phase 1) gives the node's symmetry phase: at 0 nothing is done. The subgroup comes from a
// fresh detection at Symmetry 2 and above, in the automatic setting when the record's node
// state is 2 or the phase is 2, and in mode -2 when the phase is 2; otherwise from the orbit
// pass over the stored generators. A fresh detection sets the node's phase anew
// (symnodephase), which its children inherit. The changes go to chg (room for n entries), their
// number to *count; -1 when symmetry is of no use at the node. label is scratch of n entries
// or NULL. The work spent is added to the main search's symmetry work. 0 or 10001.
int symnode(const mipsearch *search, mipnodedata *node, const double *lb, const double *ub,
            int32_t *label, symbdchg *chg, int32_t *count, workctr *work);
// The symmetry phase of a node after a detection that put symcols columns in orbits of two or
// more members: 2 (fresh detections at the node and below) when the search's record has a
// generator, symcols is at least a fifth of the columns and the search's symmetry work is at
// most a tenth (half in mode -2) of total + 1e9 ticks, total being the caller's work reading;
// else 1 (the orbit pass).
void symnodephase(const mipsearch *search, mipnodedata *node, int32_t symcols, double total);
// The symmetry work the calling thread sees: the main search's, and during a round of its
// parallel tree the part the thread's worker added in the round (the node symmetry handling of
// a round counts into the worker's part; the main search's stays as the round found it).
double symworkseen(const mipsearch *search);
// After a round, in worker index order: the main search's symmetry work takes each of the count
// workers' parts.
void symroundend(mipsearch *search, mipworker *const *workers, int32_t count);
// Whether symmetry handling is worth extra work at a node (NULL: no node): always at Symmetry 2
// and above; in the automatic setting when the record's node state is 2; in mode -2 at phase 2
// or without a node when the record has cycle-form generators; otherwise, in the automatic
// modes, exactly at phase 2.
int symnodeactive(const mipsearch *search, const mipnodedata *node);

// Orbital fixing on the search's global domain: within every orbit of the whole group each
// member gets the smallest upper bound and the largest lower bound of the orbit, then the
// domain is propagated. *changed counts the bounds moved (may be NULL). 0 or an error code.
int symorbitfix(mipsearch *search, const symrec *rec, int32_t *changed, workctr *work);

// Root tightening by symmetry: a row that forces some member of an orbit to reach a value
// raises one member's lower bound to it, on a private copy of the global bounds propagated by
// the implication walk and pass after each raise, with the orbits cut down to the permutations
// that keep the raised bounds; between passes the symmetry that keeps the copy's lower bounds is
// detected anew. Once something changed, the copy's bounds become global and the symmetry
// record is freed (the group found before no longer maps the tightened problem onto itself).
// Up to ZELV_PAR_SYMMFIXPASSES passes; at -1, 20 passes within a tenth of the root relaxation's
// work and 1e8 ticks more. *fixed counts the global bounds moved. 0 or an error code.
int bndroottighten(mipsearch *search, int32_t *fixed, workctr *work);

// The symmetry steps after a root solve: symmetric objective fixing when the objective has a
// positive step, then, while the record is still there, root tightening by symmetry. Both are
// off with ZELV_PAR_SYMMFIXPASSES 0. *freed 1 when either fixed bounds and the record is gone:
// the caller detects the symmetry of the tightened problem anew, solves the root again over the
// new bounds and calls neither step again at this root. 0 or an error code.
int bndrootsymmetry(mipsearch *search, int *freed, workctr *work);

// Symmetric objective fixing: when the objective is a sum of binaries of one orbit (one
// coefficient, on the objective's grid of step g), the incumbent has them all at 0 or all at 1
// and the search's best bound is one step below it, a better point has exactly one of them on
// the other side of the rest, and by symmetry it may be the first: that one and all the others
// are fixed in the global domain. The symmetry record is freed (the fixings break the
// symmetry). *fixed counts the bounds fixed. After a fixing, Cuts at its automatic setting -1
// becomes 1 in the search's environment and a restart is requested. 0 or an error code.
int bndsymobjfix(mipsearch *search, int32_t *fixed, workctr *work);

}  // namespace zelvon
