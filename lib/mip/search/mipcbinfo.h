// What the callback layer reads from a running MIP search and hands to it: progress values of
// the search, the node being processed, the component record of a search over disconnected
// components, mapping of vectors and columns back to the model, and the cuts, solutions and
// restart requests that user callbacks give.
//
// The progress values of a search come from the state queries (mipstate.h). Cuts and lazy
// constraints given at a new solution (where MIPSOL) or at a node (where MIPNODE) are crushed
// into the search's columns and join the pool; solutions given at a node are crushed, completed
// when partial, and submitted like any other. The MIPNODE invocation is made by the calling
// thread's worker after a node's LP (`mipnodecallback`): its where data (`mipcbwhere`) names
// the node, and a node that got cuts is solved again. After restarts, vectors and columns map
// through every restarted search to the model.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "mip/search/mipstate.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct cbdata;
struct mipnode;
struct mipsearch;
struct workctr;

// Where data of a MIPNODE invocation. The tag tells it from other where data.
inline constexpr int32_t MIPCB_WHERETAG = 0x4d49504e;
struct mipcbwhere {
  int32_t tag;  // MIPCB_WHERETAG
  int32_t changed;  // set when cuts or lazy constraints entered the node's relaxation
  mipsearch *search;
  mipnode *node;
  workctr *work;
};
// Invokes the MIP callback for a node whose processing ended, then the MIPNODE callback when the
// node was decided (LP solved, infeasible or cut off); *resolve 1 when the callbacks' cuts
// entered the relaxation and the node must be solved again. 0 or the callback's error.
int mipnodecallback(mipsearch *search, mipnode *node, int *resolve, workctr *work);

// The node of a where-3 or where-5 invocation, as the callback layer reads it.
struct mipcbnode {
  // 2 relaxation solved, 3 postponed, 4 infeasible, 5 cutoff, 10 exploded, 12 unbounded, 1 other
  int32_t status;
  double value;          // node value
  int32_t depth;         // depth within its search
  int32_t hasrelax;      // the node has a relaxation record
  int32_t relaxstatus;   // status of the relaxation (5 unbounded: relaxx is a ray)
  const double *relaxx;  // relaxation solution in the node's copy, NULL none
  int32_t infeas[4];     // integer and constraint infeasibility counts of the relaxation
  int32_t recordedvar;   // column of the node's copy, -1 none
  int32_t isroot;        // the search's root node
};

// Running totals while disconnected components are solved as sub-models.
struct mipcbcomp {
  double bound;   // best bound (internal sense)
  double boundc;  // unrounded bound
  double nodes;
  double opennodes;
  double iters;
  double nodeobj;
  int32_t nodeinf;
  int32_t nodestatus;
  cbdata *compcb;         // callback record of the component being solved
  const int32_t *colmap;  // component column -> parent column
  int32_t compcols;       // columns of the component
};

// 1 when the environment has a callback to invoke (a user callback, a relay or a snapshot).
int mipcbwanted(const ZLVenv *env);

// The main search of a search (itself for the main search).
mipsearch *mipmainsearch(mipsearch *search);
// The model a search works on (the main copy for the main search).
ZLVmodel *mipsearchmodel(mipsearch *search);
int mipphase(mipsearch *search);
double mipworkersum(mipsearch *search);
double mipitercount0(mipsearch *main);
int mipcutlistcount(mipsearch *main);
// Scenarios of the search's model not yet solved.
int mipscenopen(mipsearch *search);
int mipdepthoffset(mipsearch *search);

// 1 and the node when the where data of a where-3 or where-5 invocation holds a current node.
int mipcbnodeof(void *wheredata, mipcbnode *node);
// 1 when the node is the root while the sampled-node mode is on: obj and depth from the table
// of sampled open nodes.
int mipcbsamplednode(mipsearch *search, const mipcbnode *node, double *obj, int *depth);
// 1 and the totals while the search solves disconnected components as sub-models.
int mipcbcomponents(mipsearch *search, mipcbcomp *comp);

// Vector of a search copy to the main copy's columns; column of a nested copy to the outer
// column (-1 when removed).
int mipuncrushx(mipsearch *search, const double *x, double *out);
void mipmapcolorig(mipsearch *search, int col, int *out);

// Searches of one run after restarts: the search a restart sets up carries on the one that
// restarted (restartfrom) on the rebuilt model's presolved model, so a vector of its columns
// reaches the run's presolved model through the transform of each search down the chain to it.
// The first search of the chain (the search itself without restarts) works on the run's
// presolved model.
const mipsearch *miprunsearch(const mipsearch *search);
// A vector of the main search's columns to the columns of the run's presolved model (out has
// room for them); a search without restarts copies it. 0 or the transform's error.
int miprununcrush(mipsearch *search, const double *x, double *out);
// A point of the run's presolved model's columns (1e101 undefined) to the main search's
// columns, crushed level by level; *incomplete (may be NULL) is set when a value stayed
// undefined. 0, or the crush's code (the point does not map).
int mipruncrush(mipsearch *search, const double *x, double *out, int *incomplete, workctr *work);
// A row over the columns of the run's presolved model to the main search's columns, crushed
// level by level (cols, coefs in; *count entries out, rhs updated). 0, 10001 or 20000 (the row
// does not map).
int mipruncrushrow(mipsearch *search, int32_t len, const int32_t *cols, const double *coefs,
                   double *rhs, int32_t *count, int32_t *outcols, double *outcoefs);

// A concurrent-MIP job publishes its incumbent objective and bound to the shared record.
void mipcbconcpublish(mipsearch *search);
// Moves the cuts added by a callback into the node relaxation and brings the node up to date:
// the lazy constraints the node's LP point violates, or at an unbounded node those its ray
// breaks, become rows.
int mipcbnodecuts(mipsearch *search, void *wheredata, workctr *work);
// Moves the lazy constraints outside the LP that the ray of an unbounded relaxation breaks (the
// ray raises a '<' row's activity, or moves an equation's) into the LP relaxation, as
// cutlazyscan moves violated ones; *moved the number moved. 0 or 10001.
int miplazyrayscan(mipsearch *search, const double *ray, int32_t *moved);
// Restart request of a callback: restart flag set, restart level at least 1.
void mipcbrestart(mipsearch *search);
// The warned flag of ignored user cuts of the main search: test, and set.
int mipcutwarned(mipsearch *main);
void mipsetcutwarned(mipsearch *main);

// A row from a callback into the search's pool (type 0 user cut, 16 lazy constraint); 20000
// when it cannot be applied to the presolved model; without a search a lazy
// constraint is kept with the model's pool (poolkeeplazy) for the search to come.
int cutaddfromcb(ZLVmodel *model, mipsearch *search, void *nodedata, int type, int len,
                 const int *ind, double rhs, const double *val, char sense);
// The user cuts of the model (rows whose Lazy value is -1, which presolve leaves out of the
// presolved model) into the main search's pool at setup: each row is read as the user gave it,
// crushed and filed as a type-0 cut; a row the presolved model cannot take counts all the same.
// Logs how many of them the pool took. 0 or an error of reading or filing a row.
int cutuserlazyroot(mipsearch *search, ZLVmodel *model);
// Completes a partial solution at the node and queues it when it improves the incumbent;
// *objP is sense x its objective, else 1e101.
int solfromcallback(void *nodedata, ZLVmodel *model, const double *solution, double *objP);
// First solution of the model's solution pool, NULL when empty.
const double *poolfirstsol(ZLVmodel *model);

}  // namespace zelvon
