// What the LP solution services read from a model's simplex work area: primal and dual values,
// basis statuses, pricing norms, condition estimates, ranging, certificates of infeasibility and
// unboundedness, and what the work area holds. Values come by range or list (a negative length
// means every object of the kind) in the caller's sign and scale. The primal and dual values,
// the basis, the pricing norms and the quality values are read from the work area; the
// condition estimates are in lpkappa.cpp, the ranging in lpsensitivity.cpp, the certificates
// (and what the work area holds of them) in lpfarkas.cpp.
//
// Readers never write into the work area: every factor solve made on behalf of a reader uses
// vectors of its own and runs under spxreadlock, because the factor's solves use the factor's
// scratch arrays. Two threads may read one model's solution at the same time.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"

namespace zelvon {

struct workctr;

// Held while a reader solves with a work area's factor (one lock for all readers).
class spxreadlock {
 public:
  spxreadlock();
  ~spxreadlock();
  spxreadlock(const spxreadlock &) = delete;
  spxreadlock &operator=(const spxreadlock &) = delete;
};

// A solve vector of m + 1 entries owned by one reader, zeroed at allocation.
template <typename T>
struct spxreadvec {
  ZLVenv *env;
  luvec<T> v{0, nullptr, nullptr};
  spxreadvec(ZLVenv *e, int32_t m);
  ~spxreadvec();
  spxreadvec(const spxreadvec &) = delete;
  spxreadvec &operator=(const spxreadvec &) = delete;
  bool ok() const { return v.idx != nullptr && v.val != nullptr; }
  // Zeroes m + 1 values and makes the vector empty.
  void clear(int32_t m);
  // Clears m + 1 values and makes the vector the unit vector e_k (one packed entry).
  void unit(int32_t m, int32_t k);
  // Copies the result into dense[0 .. m-1] and clears the vector.
  void todense(int32_t m, double *dense);
};

// The duals y of the work area's basis in its internal terms (B^T y = c_B with the work area's
// costs), m values; the caller holds spxreadlock. 0, 10005 without a factor, or 10001.
template <typename T>
int spxbasisduals(spxwork *work, double *y, workctr *wc);
// Internal reduced cost c_j - a_j^T y of variable j (column or slack) for the duals y.
double spxinternaldj(const spxwork *work, const double *y, int32_t j);

int spxgetxsel(ZLVmodel *model, int start, int length, const int *list, double *values);
int spxgetslacksel(ZLVmodel *model, int start, int length, const int *list, double *values);
int spxgetrcsel(ZLVmodel *model, int start, int length, const int *list, double *values);
int spxgetpisel(ZLVmodel *model, int start, int length, const int *list, double *values);
// VBasis statuses of variables.
int spxgetbasissel(ZLVmodel *model, int start, int length, const int *list, int *values);
// The work area's current basis in the VBasis (n values) and CBasis (m values) codes, read while
// its solve still runs (a column the simplex fixed counts at its lower side). 0, or 10005 when
// the work area does not hold the model's basis.
int spxgetbasisnow(const ZLVmodel *model, int *vbasis, int *cbasis);
// Pricing norms of variables (constrs 0) or constraints (constrs 1): 0 for a nonbasic one; for a
// basic one at position k, kind 2 reads the stored steepest-edge weight of k, kind 1 (or kind 2
// without stored weights) the squared norm of row k of B^-1 solved with the factor, its work
// charged to wc. 0, or 10005 without a basis or for an index out of range.
int spxgetdualnormsel(ZLVmodel *model, int start, int length, const int *list, double *values,
                      int constrs, int kind, workctr *wc);

// Condition estimates of the current basis.
int spxkappaexactsel(ZLVmodel *model, double *kappa, workctr *wc);
int spxn2kappasel(ZLVmodel *model, double *kappa);

// Ranging: the low (upper 0) or up (upper 1) end of the objective, bound (ub 0 lower bounds, 1
// upper bounds) and right-hand-side ranges.
int spxsaobjsel(ZLVmodel *model, int start, int length, const int *list, double *values, int upper,
                workctr *wc);
int spxsaboundsel(ZLVmodel *model, int start, int length, const int *list, double *values, int ub,
                  int upper, workctr *wc);
int spxsarhssel(ZLVmodel *model, int start, int length, const int *list, double *values, int upper,
                workctr *wc);

// The Farkas dual of an infeasible LP: *count entries ind/val (val has room for NumConstrs
// values; a count of -1 means val holds the dense vector) and the proof value.
int spxfarkassel(ZLVmodel *model, int *count, int32_t *ind, double *val, double *proof,
                 workctr *wc);
// The unbounded ray over the variables (NumVars values).
int spxunbdraysel(ZLVmodel *model, double *ray, workctr *wc);

// The basic variable of each basis row of the work area's factor; NULL without a factor.
const int32_t *spxbasishead(const spxwork *work);
// The full primal point (columns, then slacks) of the work area.
int spxprimalvalssel(spxwork *work, double *x, double *slack);
// Fills the quality values of the LP result record from the work area's solution (or the
// solution record); maxprimal (optional) receives the largest magnitude over x and slacks,
// maxdual (optional) over reduced costs and duals. 0 or an error code (10005 without a result
// record or a solution).
int spxsolquality(ZLVmodel *model, double *maxprimal, double *maxdual);

// Parts of a solution the work area holds (LPSOL_BASIS, LPSOL_PRIMAL, LPSOL_DUAL of lpsolget.h,
// 0 any): 1 or 0.
int spxholdssol(const ZLVmodel *model, int kind);
// The work area's solution in the user's space (every output optional): x and rc per column,
// slack and pi per row. 0, or 10005 when the work area holds no basic solution.
int spxsolvecs(ZLVmodel *model, double *x, double *slack, double *pi, double *rc);

// What the work area holds: infeasibility or unboundedness information (a certificate that the
// Farkas dual or the unbounded ray can be formed from); the variable proving infeasibility (a
// column with crossed bounds, or the basic variable of the dual simplex's proof row), -1 when
// none; that proof row's basis position, -1 when none; the entering variable of the unbounded
// ray, -1 when none; whether it holds an unbounded ray; the kind of its pricing norms (0 none,
// 2 weights kept exact: the dual simplex's steepest edge, or any weights under exact norms; 1
// norms computed on request).
int spxhasinfinfo(const spxwork *work);
int32_t spxinfeasvar(const spxwork *work);
int32_t spxinfeasrow(const spxwork *work);
int32_t spxunbdvar(const spxwork *work);
int spxhasunbdray(const spxwork *work);
int spxnormkind(const spxwork *work);

}  // namespace zelvon
