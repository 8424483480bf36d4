// Quadratic presolve and reformulation on the working model and the presolved model: the
// convexity test of a quadratic term list with the new-constraint list, the shape recognition
// and square completion of one quadratic constraint, the factor-based rewrite of convex quadratic
// constraints (and of the objective) into second-order cones, the splitting of large cones, and
// the driver that moves quadratic objectives into constraints, and the removal of columns that a
// quadratic constraint defines.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/qexpr.h"
#include "runtime/workctr.h"

namespace zelvon {

struct pretrans;
struct preprodtab;
struct prewmodel;

// A quadratic constraint of the working model as the rewrites edit it: linear terms, product
// terms q x_a x_b, sense ('<' or '=') and right-hand side.
struct preqcrec {
  std::vector<int32_t> lind;
  std::vector<double> lval;
  std::vector<int32_t> qa, qb;
  std::vector<double> qv;
  char sense = '<';
  double rhs = 0;
};

// Writes the listed constraints, in order, into the working model's constraint arrays, constraint
// k with the caller's index orig[k]; each linear part leaves room for as many terms as the
// constraint has products, as the model's copy does. *terms gets the number of terms written.
// 0, 10001 or 10025.
int preqcstore(ZLVenv *env, prewmodel *w, const std::vector<const preqcrec *> &list,
               const std::vector<int32_t> &orig, int64_t *terms);

// ---- reductions on the working model (preqcreduce.cpp, prequad.cpp) ----
// Removes every column x that lies only in the linear part of one quadratic constraint
// w x + q y z (sense) rhs, carries no quadratic, piecewise-linear or integer data, and that the
// constraint defines: an equality, or an inequality whose side x is pushed to by its cost and
// rows, with x's bounds not cutting the range the constraint gives it (y and z not binary). Rows
// holding x become quadratic constraints, x's cost becomes an objective product term and a
// constant, the constraint goes; postsolve sets x = rhs / w - (q / w) y z. 0, 10001 or 10025.
int preqcreduce(ZLVenv *env, prewmodel *w, workctr *work);
// Sets the quadratic-objective, quadratic-constraint-product and quadratic-constraint-linear
// flags of every column anew from the working model's data.
void preqcrefresh(prewmodel *w, workctr *work);
// Removes continuous columns e that lie linearly in an equality quadratic constraint
// w e + rest = rhs: e = (rhs - rest) / w goes into the objective, into the rows holding e (at
// most rowlimit of them; they become quadratic constraints) and, in mode 3, into the other
// quadratic constraints holding e; the constraint keeps what e's bounds still require. With
// convexflag and restarts > 0 a costed e is taken only where the objective stays convex.
// Mode 1 takes e only where the constraint implies its bounds (or where e is free). 0, 10001 or
// 10025.
int preqcpresolve(ZLVenv *env, prewmodel *w, int convexflag, int32_t rowlimit, int mode,
                  int32_t restarts, workctr *work);
// The working model's quadratic objective 1/2 x'Hx as the expression x'Hx, and back (bit 0x8
// of the column flags set anew; nothing is written for an expression without terms).
int preqcobjload(ZLVenv *env, prewmodel *w, qexpr **out, workctr *work);
int preqcobjstore(ZLVenv *env, prewmodel *w, const qexpr *expr, workctr *work);
// Clears, and sets anew from the quadratic constraints, the column flags of quadratic parts
// (0x10) and of linear parts (0x20) of quadratic constraints.
void preclrqcmarks(prewmodel *w, workctr *work);
void premarkqccols(prewmodel *w, workctr *work);
// True when an equality constraint cannot be linearized: linearization is off and it has terms,
// or some product has two columns that are not binary-like ('B' or 'I' within [0, 1]).
bool preqeqnonlin(ZLVenv *env, int32_t nterms, const int32_t *rows, const int32_t *cols,
                  const double *vals, const char *coltype, const double *lb, const double *ub,
                  char sense);

// ---- switched columns (preqswitch.cpp) and the objective split (preqobjsplit.cpp) ----
// Per column the binary column that switches it off (rows t x + m z <= 0 with two entries), or
// -1; lo and hi (optional) receive the column's bounds while switched on. Needs the row copy.
int preqswitchmap(const mdldata *d, ZLVenv *env, int32_t *map, double *lo, double *hi);
// Kinds of small quadratic constraints (1 hyperbolic, 2 switched hyperbolic, 4 product lower
// bound, 5 square bound, 6 switched square bound, 8 binary square below a product) with nine
// counters; normalizes some constraints in place. Without a map one is computed.
int preqcclassify(ZLVmodel *presolved, int32_t *kind, int32_t *counters, const int32_t *map,
                  workctr *work);
// *significant = 1 when the perspective form of the objective's switched squares would raise
// the objective at the relaxation point x by more than 1% of |objval| + 0.01.
int preqpersgap(ZLVmodel *presolved, const double *x, int *significant, workctr *work,
                double objval);
// Moves the square terms of switched columns onto copies that vanish with the switch.
int preqobjsplit(ZLVmodel *presolved, pretrans *trans, workctr *work);

// ---- linearization of products with binary columns (preqterms.cpp) ----
// Works on the model's presolved model with budget level b. Flag A: a non-convex objective was
// moved into a constraint; flag B: a constraint with quadratic terms was re-added. Returns 0, an
// error code, 3 when the model proved infeasible, or the limit status (9, 11, 16, 17) that
// stopped a convexity factorization.
int preqterms(ZLVmodel *model, int32_t b, int *flaga, int *flagb, workctr *work);
int preqtermson(ZLVmodel *model, ZLVmodel *presolved, int32_t b, int *flaga, int *flagb,
                workctr *work);
// The same; *productrows = 1 when non-convex constraints stay as product rows or were rebuilt
// through product columns with quadratic definitions (rows for the spatial search, which the
// cone form does not take).
int preqtermsprod(ZLVmodel *model, ZLVmodel *presolved, int32_t b, int *flaga, int *flagb,
                  int *productrows, workctr *work);
// Splits sums of squares bounded above into one linear row and x^2 <= w per squared column
// (through the product table, which adds the epigraphs when it writes its rows).
int preqsepsplit(ZLVmodel *presolved, preprodtab *tab);
// Orientation test of a product a x_i x_j: 0 when the bounds fix its sign (with tighten, the
// bounds are made consistent with it), 1 when the product may take both signs.
int preqprodsign(int32_t i, int32_t j, double *lb, double *ub, int tighten, double a, double t);
// Range of a x0 + b x1 over the bounds.
void preqformrange(double a, double b, const double *lb, const double *ub, double *lo,
                   double *hi);
// 1 when the constraint is hyperbolic, -1 when it has the size but fails a test, 0 otherwise.
int preqhyperbolic(int32_t nlin, int32_t *linind, double *linval, int32_t nterms,
                   const int32_t *rows, const int32_t *cols, double rhs, const double *vals,
                   const double *lb, const double *ub);

// ---- quadratic objective into a constraint, the driver of the rewrites (preqobjconstr.cpp) ----
// Runs on the presolved model and transform that the model holds; restart counters a and b of a
// MIP search (0 without), objective mode c (ZELV_PAR_QOBJTOCONSTR or a restart's value). A
// non-zero result frees the presolved model.
int preqobjtoconstr(ZLVmodel *model, int32_t a, int32_t b, int c, workctr *work);
// The same on a presolved model and transform that are not yet hung on the model; never frees.
int preqobjtoconstron(ZLVmodel *model, ZLVmodel *presolved, pretrans *trans, int32_t a,
                      int32_t b, int c, workctr *work);
// Moves the whole quadratic objective into a constraint on an epigraph column.
int preqobjepigraph(ZLVmodel *presolved);

// ---- convexity test of a term list and new-constraint lists (preqconvex.cpp) ----
// Sets *convex to 1 when sign * Q is positive semi-definite within PSDTol. diag holds one 0.0
// per model column on entry and on return. Without factor only the dominance test is made.
int preqqconvex(ZLVmodel *model, double sign, int32_t n, int32_t ncols, double *diag,
                const int32_t *rows, const int32_t *cols, const double *vals, int factor,
                int *convex, workctr *work);

// Appends a zero square (c, c, 0) for every column c that occurs only in products of the
// *count terms, so that a factorization sees every column on the diagonal; the arrays have room
// for the additions, *count grows by their number. marks: one zero per column on entry and on
// return.
void preqzerodiag(int32_t *count, int32_t *rows, int32_t *cols, double *vals, int32_t *marks);

struct preqqcnode {
  qexpr *expr;   // owned
  int32_t iseq;  // 1 for an equality, 0 for '<'
  preqqcnode *next;
};
struct preqqclist {
  preqqcnode *head;
  preqqcnode *tail;
};
int preqqcnodenew(ZLVenv *env, preqqcnode **out, qexpr *expr, int32_t iseq);
int preqqclistadd(ZLVenv *env, preqqclist *list, qexpr *expr, int32_t iseq);
void preqqclistpop(preqqclist *list, preqqcnode **out);
void preqqcnodefree(ZLVenv *env, preqqcnode **slot);

// ---- shape recognition and square completion (preqshape.cpp) ----
struct preqshaperec {
  int32_t shape;
  int32_t augmented;
  int32_t variant;
  int32_t completed;
  int32_t members;
  int32_t newcols;
  int32_t boundspending;
  double rhs;       // right-hand side after completion
  double *shifts;   // one per term (NULL without linear terms)
  int32_t nshifts;
  int32_t head1, head2, head3;
  double shift1, shift2;
  double lo1, lo2, hi1, hi2;
  double form1[2], form2[2];
};

// Augmented term list: the factorization input of a constraint whose linear terms and
// right-hand side are folded in through a placeholder column that stands for the constant 1.
struct preqauglist {
  int32_t cap;
  int32_t count;
  int32_t placeholder;
  int32_t *rows;
  int32_t *cols;
  double *vals;
};

// Sorts the terms into a coupled front part, private squares and at most one special term at
// position *nc. 0 when a shape is recognised, 1 when not. deg is zero on entry and on return.
int preqtermshape(int flag, int32_t count, int32_t *rows, int32_t *cols, double *vals,
                  int32_t *deg, int32_t *sqcount, int32_t *nc, int32_t *special, int32_t *shape);
int preqcompletesq(ZLVenv *env, int32_t *shape, int32_t *special, double *lb, double *ub,
                   const char *coltype, double rhs, int32_t *count, int32_t *nc,
                   int32_t *sqcount, int32_t *rows, int32_t *cols, double *vals, int32_t *nlin,
                   int32_t *linind, double *linval, double *dense, preqshaperec **out,
                   preqauglist *aug);
void preqshapefree(ZLVenv *env, preqshaperec *rec);

// The cone form of one non-convex inequality of the linearization: new columns (numbered from
// first, bounds clb/cub, infinite at 1e30), the equality rows that tie them to the original
// columns (row k: entries rbeg[k] .. rbeg[k + 1] - 1, right-hand side rrhs[k]), the constraint
// that stays (terms kr/kc/kv, no linear part, right-hand side krhs), and the tightened bounds of
// original columns (bcol/blb/bub).
struct preqshapeplan {
  int32_t first = 0;
  std::vector<double> clb, cub;
  std::vector<int32_t> rbeg, rind;
  std::vector<double> rval, rrhs;
  std::vector<int32_t> kr, kc;
  std::vector<double> kv;
  double krhs = 0;
  std::vector<int32_t> bcol;
  std::vector<double> blb, bub;
  // SOS1 sets of two members each (weights 0 and 1), pairs in sosind.
  std::vector<int32_t> sosind;
};
// Recognises and completes the shape of a non-convex inequality in '<' form (count terms,
// nlin linear terms; the arrays are reordered, terms with coefficient 0 dropped) and, when its
// cone form is one the search holds, fills the plan (new columns from plan->first) and sets
// *taken. types: one type per column; mipmode: the model has integer columns (a shape whose
// head changes sign is written with an SOS1 split only then); lb/ub: working bounds, tightened for
// a taken shape and unchanged otherwise; deg and dense: zero per column on entry and on return. 0,
// an error code, or the limit status that stopped a factorization.
int preqshapetake(ZLVmodel *presolved, const char *types, bool mipmode, double *lb, double *ub,
                  int32_t *deg, double *dense, int32_t nlin, int32_t *lind, double *lval,
                  int32_t *count, int32_t *rows, int32_t *cols, double *vals, double rhs,
                  workctr *work, preqshapeplan *plan, int *taken);

// ---- factor-based rewrite into second-order cones (preqfactor.cpp, preqcone.cpp) ----
// Mode 0: the objective and constraints become a cone model; mode 1: constraints are rebuilt as
// cones in place. Action 1 rewrites; any other action only analyses. 0, an error code, 3 when the
// model is infeasible, or the limit status that stopped a factorization. The model holds the
// presolved model and transform; a non-zero result frees the presolved model (not with action -1
// and 10020 or 10021).
int preqfactorxform(ZLVmodel *model, int mode, int action, workctr *work);
// The same on a presolved model and transform that are not yet hung on the model; never frees.
int preqfactorxformon(ZLVmodel *model, ZLVmodel *presolved, pretrans *trans, int mode, int action,
                      workctr *work);
// Activity ranges of the linear rows: least and greatest of (activity - rhs) over the bounds.
void preqrowactrange(const mdldata *d, double *rmin, double *rmax);

// ---- second-order cone splitting (preqsocsplit.cpp) ----
int preqsocsplit(ZLVmodel *presolved);

}  // namespace zelvon
