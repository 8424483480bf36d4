// Weighted pricing of the primal simplex: the entering choice by d_j^2 / w_j over a list of the
// candidates in the highest of 60 power-of-two score bands, the pivot row, the Devex and
// projected steepest-edge weight updates (and the dual steepest-edge weights of the rows when
// exact norms are kept), and the reduced-cost update with the repair of the candidate list.
// The partial pricing of spxprimalpartial.h serves pricerule 0.
//
// Vectors of the work area: svec1 = colout (the held entering column; input colin), svec2 =
// col2out (rho_r), svec3 = colin, svec4 = col2in, as in the dual code; the pivot row goes into
// pivrow.
#pragma once

#include <cstdint>

#include "lp/primal/spxprimaldual.h"
#include "lp/primal/spxprimalpartial.h"
#include "lp/dual/spxwork.h"

namespace zelvon {

struct workctr;

// Number of score bands and the band of free and superbasic candidates.
inline constexpr int32_t SPX_NBANDS = 60;
inline constexpr int32_t SPX_FREEBAND = 58;

// Fills the 60 band thresholds from opttol: 0, 2^e 2^(k-1) for k = 1 .. 58 (opttol < 2^e <=
// 2 opttol), +infinity.
void spxprimalbandinit(double opttol, double *bandthr);
// Chooses the entering candidate into chosen (listcount 0 afterwards: none is attractive).
template <typename T>
void spxpricechoose(spxwork *work, workctr *wc);
// Full pass over all variables building the top-band list, then spxfindcbarmax.
template <typename T>
void spxpricefull(spxwork *work, workctr *wc);
// Selects the best listed candidate into chosen (-1 none); enterdir for a free one.
template <typename T>
void spxfindcbarmax(spxwork *work, workctr *wc);
// After the basis change: rho_r into svec2, the pivot row into pivrow, and the weight updates.
template <typename T>
void spxprimalprice(spxwork *work, workctr *wc);
// Reduced-cost update d -= theta alpha_r along the pivot row and the repair of the list.
template <typename T>
void spxpriceupdate(spxwork *work, workctr *wc, T theta);
// Pivot row rho^T [A_N I] through the row copy into out (packed), plus the entering column's own
// entry (q, colpivot) for a structural q. A dense rho is compressed in place.
template <typename T>
void spxpivotrowcopy(spxwork *work, luvec<T> *rho, luvec<T> *out, workctr *wc);
// Pivot row from rho in svec2 through the row-wise matrix into pivrow: packed with compress 1,
// else dense (count -1) over n + m positions (a sparse accumulation is always packed).
template <typename T>
void spxpivotrowfull(spxwork *work, int compress, workctr *wc);

}  // namespace zelvon
