// Node probing: branching candidates of a node fixed tentatively both ways on domains over the
// search's global bounds. What the probes prove holds for the whole search: a direction that
// propagation finds infeasible fixes the column the other way, bounds that both directions imply
// hold globally, and the least objective of each direction gives conditional bounds. Every probe
// also feeds the inference table (how many columns a direction fixes).
#pragma once

#include <cstdint>
#include <vector>

#include "runtime/memory.h"

namespace zelvon {

struct brpctable;
struct mipnode;
struct mipsearch;
struct mipworker;
struct nodepending;
struct propdomain;
struct workctr;

// Probes the unreliable binary candidates of the node's LP point, then the members of the SOS
// constraints that point violates, then the rows whose slack is binary (0 or 1: an integral row
// whose activity stays within 1 of its right-hand side) and lies strictly inside (0, 1) at the
// LP point, under a work budget that grows with what probing finds. At the root, many binary
// fixings from few probes ask for a restart. The node's status becomes 4 (infeasible) when the
// global bounds hold no point. 0 or 10001.
int nodeprobe(mipnode *node, mipworker *worker, workctr *work);
// Probe of row i's binary slack at 1 on d[1]: every column of the row at the bound that least
// raises the activity, then propagation. When that leaves no point the slack is 0 in every
// point (its global upper bound becomes 0 through the node's pending record). Both outcomes feed
// the inference table at the slack's index; d[1] is returned to its committed bounds. Otherwise
// every non-binary column or problem row slack whose bound the probe moved by more than 1e-6
// beyond the search's gets the implication "slack = 1 gives that bound" (mipaddimplicbuf, with
// the slack n + i as the binary). 0 or an error code.
int nodeproberowslack(mipnode *node, propdomain *const d[2], int32_t i, brpctable *table,
                      workctr *work);
// Conditional bounds of binary j from its two probes: points with an objective below the least
// objective of the down probe (d0) have j = 1, below that of the up probe (d1) j = 0. 0 or 10001.
int nodeprobecondbds(int32_t j, mipsearch *search, const propdomain *d0, const propdomain *d1);
// Bounds that both probes imply, over the columns and the problem rows' slacks that both
// changed: the weaker of the two becomes the global bound when it tightens it by more than
// IntFeasTol (a continuous slack's bound gives up the feasibility tolerance, as it comes from
// activities), at once and propagated outside the parallel phase, through the pending record
// *pendP of the probed node in it (NULL: at once always). *binaries and *others count the columns
// changed, *changed is set when anything was. 0 or an error code.
int nodeprobecommon(mipsearch *search, nodepending **pendP, const propdomain *d0,
                    const propdomain *d1, int32_t *binaries, int32_t *others, int *changed,
                    workctr *work);

// What the two probes of binary j (d[0] with j = 0, d[1] with j = 1, both feasible and both
// started from the search's global bounds) prove beyond their common bounds, recorded through
// the node's pending record (applied now outside the parallel phase, buffered in it).
//
// Implications: every non-binary column that a probe moved (and, when Cuts is 2 or more, every
// non-binary slack n + i of a problem row) gets the implied bound "j = v gives y >= b" (or
// "<= b") when b beats both its global bound and the bound already stored for that literal by
// more than 1e-6. storedlo and storedup are scratch over the columns and problem rows, at
// -1e100 and 1e100 on entry and on return. 0 or 10001.
int nodeprobeimplics(int32_t j, mipnode *node, propdomain *const d[2], double *storedlo,
                     double *storedup, workctr *work);
// Conflict edges: each binary column or binary row slack that a probe fixed gives the 2-literal
// clique of the probed side of j and the value the probe excluded, when the LP point violates it
// by more than 0.01; the edges of a side are recorded most violated first (only the first when
// the clique table is at its limit, none when it is full), a column's in the clique table, a
// slack's (the table holds columns only) as the implication "j = v gives the slack the value the
// probe gave it". At nodes below the root only with the search's clique-cut level above 1. 0 or
// 10001.
int nodeprobecliques(int32_t j, mipnode *node, propdomain *const d[2], workctr *work);
// Substitutions: a column at one bound in one probe and at the other bound in the other follows
// j exactly, y = (ub - lb) j + lb or y = (lb - ub) j + ub over its global bounds. *count is the
// number recorded. 0 or 10001.
int nodeprobesubst(mipnode *node, int32_t j, propdomain *const d[2], int32_t *count);
// Probing cuts: every problem row that holds a non-binary column one of the probes moved and
// that the probes met more than once (through that column and another moved column, or in
// both probes) is combined with j into a row that holds in both probes (cutprojectrow, the
// '=' rows also negated when the row as given yields nothing); one that cuts off the node's LP
// point by more than 0.1 goes to the node's pending record as a cut of type CUT_LEARNED. Nothing
// when every column of the problem is binary. 0 or 10001.
int nodeprobecuts(mipnode *node, int32_t j, propdomain *const d[2], workctr *work);

// The LP's cut rows that node probing lifts the probed binaries into (mode ZELV_PAR_CUTLIFT: 1
// the '<' cuts holding a marked binary, 2 every '<' cut with room for 5 more entries).
struct nodeliftrows {
  template <class T>
  using vec = std::vector<T, envallocator<T>>;
  explicit nodeliftrows(ZLVenv *env)
      : cutpos(envallocator<int32_t>(env)),
        beg(envallocator<int32_t>(env)),
        end(envallocator<int32_t>(env)),
        cap(envallocator<int32_t>(env)),
        col(envallocator<int32_t>(env)),
        val(envallocator<double>(env)),
        rhs(envallocator<double>(env)),
        type(envallocator<int32_t>(env)),
        primal(envallocator<char>(env)),
        changed(envallocator<char>(env)),
        mark(envallocator<char>(env)),
        colbeg(envallocator<int32_t>(env)),
        colrows(envallocator<int32_t>(env)) {}
  int32_t mode = 0;
  int32_t rows = 0;
  int32_t ncuts = 0;     // the pool's active cuts when built
  int32_t lifts = 0;     // coefficients lifted
  int32_t overflow = 0;  // rows without room for a binary they lacked
  vec<int32_t> cutpos;   // active-list position of each row's cut
  vec<int32_t> beg, end, cap;  // per row: entries, and the room behind them
  vec<int32_t> col;
  vec<double> val;
  vec<double> rhs;
  vec<int32_t> type;
  vec<char> primal;  // the cut's primal flag: a lifted row keeps its cut's derivation
  vec<char> changed;
  vec<char> mark;        // mode 1: the marked columns
  vec<int32_t> colbeg;   // mode 1: the rows of each marked column
  vec<int32_t> colrows;
};
// Builds the rows into an empty record (none in mode 0, or in mode 1 without a marked column,
// or when the chosen rows hold no entry). 0 or 10001.
int nodeliftbuild(mipnode *node, int32_t mode, const int32_t *marked, int32_t nmarked,
                  nodeliftrows *out);
// Lifts binary j (LP value x[j]) into the rows from its probes d[0] (j = 0) and d[1] (j = 1):
// with s0 and s1 the room rhs minus the largest activity over each probe's bounds, the side
// with room beyond 0.01 (both: the larger of (1 - x_j) s0 and x_j s1) takes it: j's
// coefficient falls by s0 with the right-hand side, or rises by s1.
void nodeprobelift(nodeliftrows *lifts, int32_t j, const double *x, propdomain *const d[2],
                   workctr *work);
// The lifted rows that the node's LP point violates (violation c with c^2 > 1e-5 times the
// squared coefficients) go to the node's pending record as cuts. 0 or 10001.
int nodeprobeliftadd(mipnode *node, const nodeliftrows &lifts, workctr *work);

}  // namespace zelvon
