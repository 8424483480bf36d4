// The factor-side part of a dual pivot.
#include "lp/factor/luftranenter.h"

#include "lp/factor/lusolve.h"
#include "lp/dual/spxwork.h"
#include "runtime/workctr.h"

namespace zelvon {

template <typename T>
void luftranenter(spxwork *work, workctr *wc, [[maybe_unused]] double objchange) {
  spxwidth<T> &vw = spxwidthof<T>(work);
  // The solve mode follows the rule in force: unit weights need the column alone, devex the
  // squared norm of the gathered row, steepest edge also tau = B^-1 rho (rule 1, rho in
  // col2out) or tau = B^-1 (sum of the gathered row's columns) (rule 3, by variable).
  const int32_t rule = work->pricerule;
  work->pricingmode = rule >= 0 && rule <= 3 ? rule : 0;
  // The two-vector FTRAN loads the entering column, keeps its spike for the update, takes the
  // pivot element out of colout and, with a second vector, leaves tau at colout's places.
  spxftranenter2<T>(work, wc);
  work->colpivot = static_cast<double>(vw.pivotelem);
  work->leaveweight = work->pricingmode == 0 ? 1.0 : static_cast<double>(vw.col2normsq);
}

template void luftranenter<double>(spxwork *, workctr *, double);
template void luftranenter<long double>(spxwork *, workctr *, double);

}  // namespace zelvon
