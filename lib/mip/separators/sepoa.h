// Outer approximation of the search's quadratic constraints: linear cuts (type CUT_OA, sense
// '<') that the LP relaxation holds in place of the convex quadratic constraints
// a.x + sum q_k x_r x_c <= b of the search's problem, and of the bilinear rows whose product is a
// square of one column on the convex side of the row.
//
// sepoa separates every quadratic constraint at once; its mode says what for: SEPOA_LP cuts off
// an LP point that violates constraints, SEPOA_RAY cuts off the ray of an unbounded
// relaxation, SEPOA_TANGENT adds tangents at a feasible point on the constraints that are
// active there. sepoa2 separates the bilinear rows with a convex square. With a node the cuts go
// to the search's pool for that node's LP (in a round of the parallel tree they wait in the
// node's pending record); without one they go straight into the pool.
//
// The cut builders oaquadcut and oastructcut make the cut of one constraint at a point.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipnode;
struct mipsearch;
struct nodelpctx;
struct workctr;

// Modes of sepoa.
enum : int32_t { SEPOA_LP = 2, SEPOA_RAY = 3, SEPOA_TANGENT = 4 };

// The marker of a dense accumulator entry that is not in the support list.
inline constexpr double OA_ABSENT = 1e-200;

// Work arrays of one sepoa call (n entries each), handed to the builders.
struct oawork {
  double *point;     // the point the cut is built at (a moved copy of x)
  double *dense;     // the gradient accumulator, every entry OA_ABSENT between uses
  int32_t *support;  // columns in the accumulator, in order of arrival
  int32_t *iwork;    // builder scratch
  double *dwork;
};

// The cut of one convex quadratic constraint a.x + sum q_k x_{qrow_k} x_{qcol_k} <= rhs at x
// (its leading term qrow_0/qcol_0): a gradient cut, the leading term linearised at a point moved
// onto the constraint when it is a negative square or a product, the norm form of the right-hand
// side for constraints without a linear part, and up to five refinement rounds by a line search
// back onto the constraint. lb/ub are the global column bounds; feastol the feasibility
// tolerance. No cut when the slack at x exceeds -tol1 (or the leading term has no real
// projection): count 0, rhs 0, efficacy 0. cutind/cutval have room for n entries. efficacy is
// the violation of the cut at x divided by its largest coefficient.
void oaquadcut(double rhs, double tol1, double feastol, const double *lb, const double *ub,
               int32_t nlin, const int32_t *lind, const double *lval, int32_t nterm,
               const int32_t *qrow, const int32_t *qcol, const double *qval, const double *x,
               const oawork &w, int32_t *count, double *cutrhs, int32_t *cutind, double *cutval,
               double *efficacy);

// Structure codes of quadratic constraints (the search's classification; 0 none).
enum : int32_t {
  OASTRUCT_NONE = 0,
  OASTRUCT_FRACTION = 1,    // a column bounded by w / (1 + w), w = -c z
  OASTRUCT_FRACTIONSW = 2,  // the same with a switching binary
  OASTRUCT_PRODUCT = 4,     // a product of non-negative columns, one integral, bounded below
  OASTRUCT_SQUARE = 5,      // q x^2 <= y
  OASTRUCT_SQUARESW = 6,    // the same with a switching binary of x
  OASTRUCT_BINPRODUCT = 8,  // x_u x_v >= d z with z binary
};

// The cut of a constraint of structure code code at x: tangents for continuous columns, secants
// between consecutive integers for integer ones, the switching binary (switchbin per column, -1
// none; null: none) moved into the cut. ray 1 builds the cut off the ray of an unbounded
// relaxation (codes 5, 6). Codes outside the table give count 0, rhs 0. cutind/cutval have room
// for 3 entries.
void oastructcut(double rhs, const double *lb, const char *vtype, const int32_t *switchbin,
                 const int32_t *lind, const double *lval, const int32_t *qrow, const int32_t *qcol,
                 const double *qval, const double *x, int32_t code, int32_t ray, int32_t *count,
                 double *cutrhs, int32_t *cutind, double *cutval, double *efficacy);

// The separator of the quadratic constraints. node: the node whose LP the cuts are for, or
// null (cuts straight into the pool). x: one value per column (in SEPOA_RAY the ray). force 1
// makes every cut an LP row at the next activation, also when it repeats a held cut, and keeps
// it in the root LP while slack; force 2 besides files it as given (no strengthening, no
// duplicate test, no refusal for a full pool, kept also when it parallels the objective). tol1: the
// least violation g(x) - b that is separated (in SEPOA_TANGENT the largest |slack| of an active
// constraint); tol2 the least efficacy, tol3 the least efficacy per cut entry. keep (SEPOA_TANGENT
// only) files the cuts as keep cuts. *counter grows by the cuts the pool (or the node's pending
// record) took: a duplicate it drops does not count. 0, 10001, or the error of filing a cut.
int sepoa(mipnode *node, mipsearch *search, const double *x, int32_t mode, int32_t force,
          int32_t *counter, double tol1, double tol2, double tol3, int32_t keep, workctr *work);

// The separator of the bilinear rows m x_y^2 + w.x (sense) B whose square is on the convex side
// of the row ('<' with m > 0, '>' with m < 0, either side of an '='): the tangent at x_y when x
// violates the row by more than 0.1 and the cut is violated enough (cutviolcheck over the local
// bounds); with keep set also at rows met within 1e-9, filed as keep cuts without the check.
// *counter grows by one per cut filed. 0, 10001 or the error of filing a cut.
int sepoa2(mipnode *node, mipsearch *search, const double *x, int32_t *counter, int32_t keep,
           workctr *work);

// Whether the search's node relaxations take outer-approximation cuts (the resolved
// MIQCPMethod): 1 when the problem has convex quadratic constraints or bilinear rows. The node
// LPs hold no quadratic constraint, so they always need the cuts here.
int sepoaswitch(const mipsearch *search);

// Largest violation g(x) - b over the convex quadratic constraints (0 without any).
double sepoamaxviol(const mipsearch *search, const double *x);

// The outer-approximation round of a node LP at its point x: sepoa in SEPOA_LP (with the
// tolerances of the root or of a tree node) when the problem has convex quadratic constraints,
// then sepoa2 when it has bilinear rows. leaf 1 marks a point that nothing else separates (no
// fractional column): every violation above the solution check's tolerance is then separated
// and every cut forced into the LP. *count the cuts filed. 0 or an error code.
int cutoadriver(mipnode *node, nodelpctx *ctx, const double *x, int32_t leaf, int32_t *count,
                workctr *work);

// The outer-approximation step of miprootstep for an unbounded root relaxation: sepoa in
// SEPOA_RAY at the ray. *count the cuts filed. 0 or an error code.
int cutoaray(mipnode *root, const double *ray, int32_t *count, workctr *work);

// The separation rounds a leaf point gets within one processing of its node.
inline constexpr int32_t OA_NODEROUNDS = 50;
// What the node LP loop keeps between its outer-approximation steps at one node.
struct oanodestate {
  int32_t rounds = 0;         // leaf rounds made
  std::vector<double> lastx;  // the leaf point of the last round (empty before one)
  double lptol = -1.0;        // the node LP's FeasibilityTol before the step lowered it (-1)
};
// The step of the node LP loop after a solve that left the node to be branched or a leaf:
// cutoadriver at the LP point; outside a round of the parallel tree the cuts become LP rows at
// once and *moved counts them (the LP is to be solved again). A leaf is separated while its
// largest quadratic violation exceeds a tenth of FeasibilityTol and its point moves from round
// to round (cuts the LP meets only within its own tolerance leave it in place), at most
// OA_NODEROUNDS times. A leaf point that a cut of the last round still cuts off within the
// LP's feasibility tolerance is solved once more with that tolerance lowered to its least
// value; cutoanodeend gives the node LP its tolerance back. A leaf whose point none of this
// moves becomes a node to be branched (NODE_BRANCH without candidates: the branching splits a
// column of its most violated constraint). 0 or an error code.
int cutoanode(mipnode *node, nodelpctx *ctx, oanodestate *st, int32_t *moved, workctr *work);
void cutoanodeend(nodelpctx *ctx, oanodestate *st);
// The root's step when its relaxation is unbounded: the ray (the node-LP record's, else that of
// a primal solve of a copy of the relaxation) separated by cutoaray; the cuts become LP rows at
// once, *moved counts them. 0 or an error code.
int cutoarootray(mipnode *root, int32_t *moved, workctr *work);

}  // namespace zelvon
