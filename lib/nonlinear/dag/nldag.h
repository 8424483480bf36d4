// The expression DAG of the nonlinear presolve: every operation of every nonlinear row of a
// presolve working model is one node, equal sub-expressions are one node (found through four
// sharing tables), and the columns that the rows define (owners) hang on the nodes they equal or
// bound. The simplification passes rewrite it, the bound propagation tightens it and the
// write-back turns it into rows again.
//
// Child references: a value n >= 0 is node n; column j is written -(j + 2); -1 is no node (used
// only for constant operands while an expression is written out).
//
// An owner (column y, sense s) reads "y s node": '=' y equals the node, '<' y is at most the
// node, '>' y is at least the node.
//
// Passes share one protocol, nldagpass: (environment, working model, change counter, work
// counter) -> 0, 10001 or 3. A pass adds its rewrites to the change counter, charges its work,
// skips itself when a size estimate reaches 2e9 (nldagtoobig), frees the sharing tables before its
// first change (nldaghashfree) and ends with nldagfinishpass.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/hashtab.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Node types: 0..14 ordinary, 15..22 artificial (only the final pass before the write-back makes
// nodes of 17..20; none of 15, 16, 21, 22 is ever made).
enum nldagtype : int32_t {
  NLDAG_PLUS = 0,
  NLDAG_MULTIPLY = 1,
  NLDAG_DIVIDE = 2,
  NLDAG_SIN = 3,
  NLDAG_COS = 4,
  NLDAG_TAN = 5,
  NLDAG_POW = 6,
  NLDAG_EXP = 7,
  NLDAG_LOG = 8,
  NLDAG_LOGISTIC = 9,
  NLDAG_EXPA = 10,
  NLDAG_LOGA = 11,
  NLDAG_TANH = 12,
  NLDAG_SIGNPOW = 13,
  NLDAG_POWVV = 14,
  NLDAG_CONSTANT = 15,
  NLDAG_VARIABLE = 16,
  NLDAG_MINUS = 17,
  NLDAG_UMINUS = 18,
  NLDAG_SQUARE = 19,
  NLDAG_SQRT = 20,
  NLDAG_LOG2 = 21,
  NLDAG_LOG10 = 22,
};

inline constexpr int32_t NLDAG_NORDINARY = 15;
inline constexpr int32_t NLDAG_NTYPES = 23;
// Number of general-constraint types the mapping tables know (the 19 kinds plus TANH and
// SIGNPOW).
inline constexpr int32_t NLDAG_NGCTYPES = 21;
inline constexpr int32_t NLDAG_NOPCODES = 22;

// Node states.
inline constexpr int32_t NLDAG_LIVE = 0;
inline constexpr int32_t NLDAG_REMOVED = 1;
inline constexpr int32_t NLDAG_CONST = 2;

// Interval ends of the DAG code, the largest list count, and the hash of zero-like values.
inline constexpr double NLDAG_INF = 1e30;
inline constexpr int32_t NLDAG_MAXCOUNT = 1999999999;
inline constexpr uint32_t NLDAG_ZEROHASH = 435567305u;
// Values within this distance share a node in the valued table.
inline constexpr double NLDAG_VALUETOL = 1e-9;
// Initial owner and parent capacities of a node.
inline constexpr int32_t NLDAG_OWNERCAP0 = 4;
inline constexpr int32_t NLDAG_PARENTCAP0 = 8;

struct nldagnode {
  int32_t id;
  int32_t type;
  int32_t *owners;
  char *ownersense;  // '=', '<' or '>'
  int32_t nowners;
  int32_t ownercap;
  double lb;
  double ub;
  double value;  // parameter of the type: constant, factor, exponent or base
  int32_t state;
  int32_t nparents;
  int32_t parentcap;
  int32_t *parents;
  int32_t *parentpos;  // for parent entry k: this node's slot in that parent's child list
  int32_t nchildren;
  int32_t childcap;
  int32_t *children;   // child references
  int32_t *childpos;   // for a node child j: this node's position in that child's parent list
  int32_t rootpos;     // position on the root list while the node has owners
  int32_t isfunc;      // stands for a function constraint y = f(x) of the model
};

struct nldag {
  int32_t nodecount;  // slots used, never reused before compaction
  int32_t nodecap;
  nldagnode **nodes;
  int32_t rootcount;
  int32_t rootcap;
  int32_t *roots;  // nodes with owners, in the order of their first owner
  int32_t numcols;
  int32_t eqcount;
  int32_t eqcap;
  // Equation i reads x_eqvar1[i] eqsense[i] x_eqvar2[i].
  int32_t *eqvar1;
  int32_t *eqvar2;
  char *eqsense;
  int32_t *order;  // live nodes, each after its node children
  int32_t ordercount;
  int32_t removedcount;
  hashtab *hunary;
  hashtab *hvalued;
  hashtab *hbinary;
  hashtab *hnary;
  // nodecap + numcols counters, zero between uses: node n at n, column j at nodecap + j.
  int32_t *scratch;
  int32_t typecount[NLDAG_NTYPES];
  int32_t zerocol;
  int32_t poscol;
};

// The common signature of the DAG passes.
using nldagpass = int (*)(ZLVenv *env, prewmodel *w, int64_t *changes, workctr *work);

// Mapping tables (-1 = none).
extern const int32_t dagtoopcode[NLDAG_NORDINARY];
extern const int32_t dagartificialtoopcode[NLDAG_NTYPES - NLDAG_NORDINARY];
extern const int32_t dagtogc[NLDAG_NORDINARY];
extern const int32_t gctodag[NLDAG_NGCTYPES];
extern const int32_t opcodetodag[NLDAG_NOPCODES];
extern const char *const dagnodename[NLDAG_NORDINARY];
extern const char *const dagartificialnodename[NLDAG_NTYPES - NLDAG_NORDINARY];

// Work charge: units times the record's rate; a null record is fine.
inline void nldagwork(workctr *work, double units) {
  if (work != nullptr) work->work += units * work->rate;
}

// --- Node creation. Each gives the new or equal existing node through out (-1 on failure).

// A one-child node, shared through the valued table when valued is 1, else the unary table.
// owner is a column or -1. 0, 10001, or 3 for EXPA with a non-positive base (node count recorded
// in the working model's infeasibility slot).
int nldagaddunary(ZLVenv *env, prewmodel *w, nldag *dag, int32_t type, char sense, int32_t owner,
                  double value, int32_t child, int valued, int isfunc, int32_t *out,
                  workctr *work);
// A two-child node in the binary table; value 0, not a function.
int nldagaddbinary(ZLVenv *env, nldag *dag, int32_t type, char sense, int32_t owner,
                   int32_t child1, int32_t child2, int32_t *out, workctr *work);
// A node with n >= 0 children in the n-ary table; value 0, not a function. No child is -1.
int nldagaddnode(ZLVenv *env, nldag *dag, int32_t type, char sense, int32_t owner,
                 const int32_t *children, int32_t n, int32_t *out, workctr *work);
// The node c * X: a one-child MULTIPLY with value c, valued, no owner.
int nldagscale(ZLVenv *env, prewmodel *w, nldag *dag, int32_t X, int32_t *out, workctr *work,
               double c);
// An unlinked node record with room for childcap children and the owner when owner >= 0.
int nldagnodenew(ZLVenv *env, nldagnode **out, int32_t type, char ownersense, int32_t owner,
                 int isfunc, double value, int32_t childcap);
// Frees a node record and its arrays; the slot is cleared.
void nldagnodefree(ZLVenv *env, nldagnode **slot);
// Insert-or-find of a candidate in *slot (taken over in every case: stored, or freed when an
// equal node exists). table may be null. The creating operation links a new node's children.
int nldaginsert(ZLVenv *env, nldag *dag, nldagnode **slot, hashtab *table, int32_t *out,
                int hasowner);

// --- Links and lists.

int nldagaddparent(ZLVenv *env, nldagnode *node, int32_t parent, int32_t *pos);
int nldagaddchild(ZLVenv *env, nldagnode *node, int32_t child, int32_t *pos);
void nldaglinkpos(nldagnode *parent, nldagnode *child, int32_t k, int32_t j);
// P.children[j] = C, and P joins C's parents when C is a node. Slot j must be unlinked before.
int nldagsetchild(ZLVenv *env, nldag *dag, int32_t P, int32_t C, int32_t j);
// Removes P's entry from C's parent list (P's slot j is left for the caller).
void nldagunlinkchild(nldag *dag, nldagnode *P, int32_t C, int32_t j, workctr *work);
void nldagswapparents(nldag *dag, nldagnode *N, int32_t i, int32_t j, workctr *work);
// Re-points every parent of A (except B itself) to the node B.
int nldagmoveparents(ZLVenv *env, nldag *dag, int32_t A, int32_t B, workctr *work);
// Owners and parents of A move to the node B, and B takes A's bounds.
int nldagreplace(ZLVenv *env, nldag *dag, nldagnode *A, int32_t B, workctr *work);
// Every parent and owner of N moves to the reference R; N's parent and child counts become 0.
int nldagsubst(ZLVenv *env, nldag *dag, int32_t N, int32_t R, workctr *work);
// Room for one more entry in each selected list of a node.
int nldaggrow(ZLVenv *env, nldagnode *node, int parents, int children, int owners);
// Room for one more node (with order list and scratch), root and equation.
int nldaggrowarrays(ZLVenv *env, nldag *dag, int nodes, int roots, int equations);
// Regrows the scratch counters after numcols changed (new entries zero).
int nldaggrowscratch(ZLVenv *env, nldag *dag);

// --- Owners and roots.

int nldagaddowner(ZLVenv *env, nldag *dag, nldagnode *node, int32_t column, char sense);
// Owners of A move to the reference T (a column turns them into equations); A is unrooted.
int nldagmoveowners(ZLVenv *env, nldag *dag, nldagnode *A, int32_t T, workctr *work);
void nldagdelowner(nldag *dag, int32_t node, int32_t position, workctr *work);
void nldagunroot(nldag *dag, nldagnode *node);
inline bool nldaghasowner(const nldagnode *node) { return node->nowners > 0; }
// Appends the equation x_a s x_b (dropped when a == b).
int nldagaddeq(ZLVenv *env, nldag *dag, int32_t a, int32_t b, char sense);
// The DAG's auxiliary columns: [0, 0] and [1e-10, INFBOUND], made on first use.
int nldagzerocol(ZLVenv *env, prewmodel *w, nldag *dag, int32_t *out);
int nldagposcol(ZLVenv *env, prewmodel *w, nldag *dag, int32_t *out);

// --- Whole-DAG services.

// End of a pass: takes the new order (when given), removes unreferenced nodes and compacts the
// order list. Nothing when changes <= 0.
int nldagfinishpass(ZLVenv *env, nldag *dag, const int32_t *order, int32_t n, int64_t changes,
                    const char *label, workctr *work);
void nldaghashfree(ZLVenv *env, nldag *dag);
int nldaghashreset(ZLVenv *env, nldag *dag);
// Creates the four tables empty with the given entry capacity and bucket count.
int nldaghashcreate(ZLVenv *env, nldag *dag, int32_t capacity, uint32_t nbuckets);
// Sets (clears) bit 0x400 in the flag word of every column the DAG reads or that owns a node.
void nldagmarkcols(const nldag *dag, int32_t *flags, workctr *work);
void nldagunmarkcols(const nldag *dag, int32_t *flags, workctr *work);
// Recomputes the order list by depth-first search from the roots; stack holds nodecount ints.
void nldagtoporder(ZLVenv *env, nldag *dag, int32_t *stack, workctr *work);
// A new empty DAG with room for nodecap nodes and rootcap roots and equations, without tables.
int nldagnew(ZLVenv *env, nldag **out, int32_t nodecap, int32_t rootcap, int32_t numcols);
void nldagfree(ZLVenv *env, nldag **slot);
void nldagdiscard(ZLVenv *env, prewmodel *w);

// --- Accessors and predicates.

inline bool nldagisvar(int32_t ref) { return ref < 0; }
inline int32_t nldagvarref(int32_t col) { return -(col + 2); }
inline int32_t nldagrefcol(int32_t ref) { return -ref - 2; }
double nldaglb(const prewmodel *w, const nldag *dag, int32_t ref);
double nldagub(const prewmodel *w, const nldag *dag, int32_t ref);
bool nldaghasparam(int32_t type, int32_t nchildren);
double nldagsplitcoef(const nldag *dag, int32_t ref, int32_t *X, double *c, int powflag);
int32_t nldagtoopcode(int32_t type, double value);
int32_t nldagtoopcodeall(int32_t type, double value);
int32_t nldagtypetogc(int32_t type);
int32_t nldaggctotype(int32_t gctype);
int32_t nldagopcodetotype(int32_t opcode);
const char *nldagtypename(int32_t type);
const char *nldagtype2name(int32_t type);
// The sharing table of a node of that type and child count; *out is left for types without one.
void nldaghashfor(nldag *dag, hashtab **out, int32_t type, int32_t nchildren);
uint32_t nldaghashvalue(double v);
inline bool nldagtoobig(double x) { return x >= 2e9; }

// Table callbacks (data: the DAG; key: a node index; compare: 0 equal, 1 different).
int32_t nldaghashunary(void *cbdata, int32_t key, const void *probe);
int32_t nldagequnary(void *cbdata, int32_t storedkey, int32_t key, const void *probe);
int32_t nldaghashvalued(void *cbdata, int32_t key, const void *probe);
int32_t nldageqvalued(void *cbdata, int32_t storedkey, int32_t key, const void *probe);
int32_t nldaghashbinary(void *cbdata, int32_t key, const void *probe);
int32_t nldageqbinary(void *cbdata, int32_t storedkey, int32_t key, const void *probe);
int32_t nldaghashnary(void *cbdata, int32_t key, const void *probe);
int32_t nldageqnary(void *cbdata, int32_t storedkey, int32_t key, const void *probe);

// --- Build, write-back and propagation.

// Moves every nonlinear row of the working model into one DAG in its DAG slot.
int nldagbuild(ZLVenv *env, prewmodel *w, workctr *work);
// Writes the DAG back into rows of the working model and frees it.
int nldagtogcons(ZLVenv *env, prewmodel *w, workctr *work);
// Writes and empties the DAG's equation list as linear rows.
int nldageqtorows(ZLVenv *env, prewmodel *w, workctr *work);
// Tightens node and column bounds over the DAG: 0, 10001 or 3.
int nldagprop(ZLVenv *env, prewmodel *w, workctr *work);

}  // namespace zelvon
