// The spike of a column solved with an earlier state of the factor differs from a fresh one only
// by the row etas appended since: replaying those etas gives the spike the update needs.
#include "lp/factor/luspikeupdate.h"

#include "lp/factor/lusolve.h"
#include "runtime/workctr.h"

namespace zelvon {

template <typename T>
int32_t lurowetacount(const lufactor<T> *f) {
  return luetacount(f);
}

template <typename T>
void luspikeupdate(const lufactor<T> *f, int32_t mark, luscvec<T> *spike, workctr *wc) {
  luetareplay(f, mark, spike, wc);
}

template int32_t lurowetacount<double>(const lufactor<double> *);
template int32_t lurowetacount<long double>(const lufactor<long double> *);
template void luspikeupdate<double>(const lufactor<double> *, int32_t, luscvec<double> *,
                                    workctr *);
template void luspikeupdate<long double>(const lufactor<long double> *, int32_t,
                                         luscvec<long double> *, workctr *);

}  // namespace zelvon
