// The factor-side part of a dual pivot.
#include "lp/luftranenter.h"

#include "lp/lusolve.h"
#include "lp/spxwork.h"
#include "runtime/workctr.h"

namespace zelvon {

template <typename T>
void luftranenter(spxwork *work, workctr *wc, [[maybe_unused]] double objchange) {
  spxwidth<T> &vw = spxwidthof<T>(work);
  // The two-vector FTRAN loads the entering column, keeps its spike for the update, takes the
  // pivot element out of colout and, with a second vector, leaves tau at colout's places.
  spxftranenter2<T>(work, wc);
  work->colpivot = static_cast<double>(vw.pivotelem);
  if (work->pricerule == 0) {
    work->leaveweight = 1.0;
    return;
  }
  if (work->pricingmode == 0) {
    // One FTRAN only: the leaving row's weight is the squared norm of the second vector
    // (rho, or the gathered reference-framework row), which the solve left untouched.
    const luvec<T> &sv = vw.col2out;
    const int32_t cnt = sv.count < 0 ? work->m : sv.count;
    T nsq = 0;
    for (int32_t k = 0; k < cnt; k++) nsq += sv.val[k] * sv.val[k];
    vw.col2normsq = nsq;
    wc->work += cnt * wc->rate;
  }
  work->leaveweight = static_cast<double>(vw.col2normsq);
}

template void luftranenter<double>(spxwork *, workctr *, double);
template void luftranenter<long double>(spxwork *, workctr *, double);

}  // namespace zelvon
