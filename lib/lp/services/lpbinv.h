// Solves with the basis that a simplex solve left in the model's work area, in the caller's
// terms: the caller sees the model's own rows and columns, unscaled and unnegated, while the
// work area holds a scaled copy in which '>' rows and some columns are stored negated.
//
// Index spaces: row space (index k is row k), basis positions (index i is position i of the
// basis header) and variable space (0 .. n-1 columns, n + k the slack of row k). The column of
// the slack of row k is the unit vector of row k, negated for a '>' row; with that convention
// the caller's basis B and the work area's B' are related by B' = D_R S B E, where D_R holds
// the row factors, S the '>' negations and E, per basis position, C_v (negated for a negated
// column v) or 1/R_k for the slack of row k. The conversions below follow from it.
#pragma once

#include <cstdint>

#include "lp/dual/spxwork.h"
#include "model/store/mdlrec.h"
#include "zelvon_c.h"

namespace zelvon {

struct workctr;

// A vector of the interface in width T: count >= 0 packed entries, or count -1 for a dense
// vector whose entry i is val[i].
template <typename T>
struct binvvec {
  int32_t count;
  int32_t *ind;
  T *val;
};

// The cores, in the work area's width T. Each returns 0 or an error code (10005 without a
// factor, 10006 for an index outside its space, 10001 when a temporary fails). Results are
// dense or sparse as the factor's solve returns them.
// x = B^-1 b (b in row space, x by basis position; capacity m).
template <typename T>
int spxfsolve(ZLVmodel *model, const binvvec<T> *b, binvvec<T> *x, workctr *wc);
// y B = b (b by basis position, y in row space; capacity m).
template <typename T>
int spxbsolve(ZLVmodel *model, const binvvec<T> *b, binvvec<T> *y, workctr *wc);
// x = B^-1 A_j for variable j (0 .. n+m-1).
template <typename T>
int spxbinvcolj(ZLVmodel *model, int32_t j, binvvec<T> *x, workctr *wc);
// Column j of B^-1 (row j).
template <typename T>
int spxbinvj(ZLVmodel *model, int32_t j, binvvec<T> *x, workctr *wc);
// Row i of B^-1 (basis position i), in row space.
template <typename T>
int spxbinvi(ZLVmodel *model, int32_t i, binvvec<T> *x, workctr *wc);
// Row i of B^-1 [A S] over all n + m variables (capacity n + m); nstruct (optional) receives
// the number of structural entries (n for a dense row; a sparse row lists them first).
template <typename T>
int spxbinvrowi(ZLVmodel *model, int32_t i, binvvec<T> *x, int32_t *nstruct, workctr *wc);

// Width dispatch: 10005 without a work area, else the core of the work area's width on the
// caller's double vectors; the result comes back sparse (a dense result keeps the entries above
// 1e-13 in magnitude).
int spxfsolvesel(ZLVmodel *model, const ZLVsparsevec *b, ZLVsparsevec *x, workctr *wc);
int spxbsolvesel(ZLVmodel *model, const ZLVsparsevec *b, ZLVsparsevec *y, workctr *wc);
int spxbinvcoljsel(ZLVmodel *model, int32_t j, ZLVsparsevec *x, workctr *wc);
int spxbinvjsel(ZLVmodel *model, int32_t j, ZLVsparsevec *x, workctr *wc);
int spxbinvisel(ZLVmodel *model, int32_t i, ZLVsparsevec *x, workctr *wc);
int spxbinvrowisel(ZLVmodel *model, int32_t i, ZLVsparsevec *x, workctr *wc);

}  // namespace zelvon
