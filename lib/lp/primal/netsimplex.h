// The network simplex: recognition of pure network LPs (every column one +1 and one -1, every
// row an equality) and a primal network simplex on a spanning tree that hands its basis back in
// the simplex's variable numbering, so that the caller finishes with spxsolve from it.
//
// Graph view: column j is arc j from its tail (the row of its -1) to its head (the row of its
// +1); row i is node i with balance b_i = inflow - outflow. Arcs n .. n+m-1 are penalty arcs
// joining each node to the root (node m). Works in double arithmetic on the model data.
#pragma once

#include <cstdint>
#include <limits>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;
struct spxwork;

// The state of one netsolve call. Arc arrays have n+m entries, node arrays m+1 (root m).
struct netrec {
  ZLVenv *env;
  ZLVmodel *model;
  spxwork *view;  // zero work area for log lines, limit tests and callbacks
  workctr *wc;
  double feastol;
  double opttol;
  double infbound;  // bounds at or above it are infinite
  int32_t m;
  int32_t n;
  int32_t lbshift;  // 1: nonzero lower bounds were shifted to zero
  double objcon;
  int32_t objsense;
  int32_t *tail;
  int32_t *head;
  double *cap;  // NETINF for an uncapacitated arc
  double *cost;
  double *supply;
  // The spanning tree: parent links and doubly linked child lists (-1 none).
  int32_t *parent;
  int32_t *firstchild;
  int32_t *prevsib;
  int32_t *nextsib;
  int32_t *size;     // nodes in the subtree
  int32_t *predarc;  // tree arc to the parent, -1 at the root
  int8_t *orient;    // +1 the node is the tail of its tree arc, -1 its head
  int8_t *state;     // per arc: 1 at lower bound, -1 at upper bound, 0 in the tree
  double *flow;
  double *pot;  // reduced cost of arc a: cost + pot[tail] - pot[head]
  // Adjacency: arcs leaving node i at arcsbynode[outbeg[i] .. inbeg[i]), entering it at
  // arcsbynode[inbeg[i] .. outbeg[i+1]).
  int32_t *outbeg;
  int32_t *inbeg;
  int32_t *arcsbynode;
  int32_t *cand;  // pricing candidate list
  double *candkey;
  int32_t candbeg;
  int32_t candend;
  int32_t blocksize;
  int32_t baseblock;
  int32_t *cycarc;  // arcs of the current cycle
  int8_t *cycdir;   // +1 the arc gains the step, -1 it loses it
  int32_t *stack;
  double iters;
  double lastiter;
  double lastwork;
  double obj;
  int32_t npenalty;  // penalty arcs of demand nodes still in the tree
  double penflow;    // flow on penalty arcs of cost bigM
  double dinfest;    // dual infeasibility estimate of the log
  double dinffac1;   // 0.1 x block size / n
  double dinffac2;   // 1 / n
  int32_t phaseflag;
  int32_t singlepair;
  double bigM;
  int32_t enter;
  double entercost;
  double step;
  int32_t leavenode;
  int32_t status;
  int32_t cbinstalled;        // the view is the model's work area for callbacks
  ZLVmodel *savedsolvemodel;  // the callback state's solve model before the install
};

// Capacity of an uncapacitated arc: infinite, so that a cycle of such arcs gives an infinite
// step and the unboundedness test sees it.
inline constexpr double NETINF = std::numeric_limits<double>::infinity();

// 0 network with zero lower bounds; 1 network with some nonzero lower bound; 2 supplies and
// demands do not balance; 3 some row is not an equality; 4 some lower bound is infinite; 5 some
// column has not exactly two nonzeros; 6 some column's entries are not +1 and -1; 7 no positive
// right-hand side; 8 no rows, no columns or too many columns.
int netdetect(ZLVmodel *model);

// Solves a network LP. *status: 1 not a network (run the simplex), 2 optimal, 3 infeasible, 5
// unbounded, or a limit status. basis (optional): new array of n+m codes (-1, -2 or basis
// position), x (optional): new array of n+m values; the caller frees both with envfree.
// 0, 10001 or a callback's error.
int netsolve(ZLVmodel *model, workctr *wc, int *status, int32_t **basis, double **x);

// Improves the all-penalty start tree and seeds the candidate list: 0 or 10001.
int netinittree(netrec *net);
// Finds the entering arc: 1 with enter and entercost set, 0 when the window has none.
int netprice(netrec *net);
// Frees the record, its arrays and its view; clears *netP. NULL is ignored.
void netfree(ZLVenv *env, netrec **netP);

}  // namespace zelvon
