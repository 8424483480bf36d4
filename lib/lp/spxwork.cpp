// Release of the simplex work area, attachment of its LU factors, and the small services of the
// work area that the factor layer calls.
#include "lp/spxwork.h"

#include <algorithm>
#include <cmath>

#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

void lpstatadd(lpstatrec *rec, double v) {
  if (rec->count == 0) {
    rec->min = rec->max = rec->sum = rec->last = v;
    rec->count = 1;
    return;
  }
  if (v < rec->min) {
    rec->min = v;
  } else if (v > rec->max) {
    rec->max = v;
  }
  rec->sum += v;
  rec->count++;
  rec->last = v;
}

void mdlfreelpwork(spxwork **workP) {
  if (workP == nullptr || *workP == nullptr) return;
  spxwork *work = *workP;
  *workP = nullptr;
  lufreefactor(work->env, &work->factor);
  lufreefactor(work->env, &work->factorext);
  envfree(work->env, work->signmark);
  envfree(work->env, work->basishead2);  // swapped with the factor's header on renumbering
  envfree(work->env, work);
}

int luallocfactor(spxwork *work) {
  if (work->precision == 0) {
    lufreefactor(work->env, &work->factor);
    work->factor =
        static_cast<lufactor<double> *>(envcalloc(work->env, 1, sizeof(lufactor<double>)));
    return work->factor == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  }
  lufreefactor(work->env, &work->factorext);
  work->factorext =
      static_cast<lufactor<long double> *>(envcalloc(work->env, 1, sizeof(lufactor<long double>)));
  return work->factorext == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
}

int lusizefactorsel(spxwork *work) {
  return work->precision != 0 ? lusizefactor<long double>(work) : lusizefactor<double>(work);
}

bool spxrefactorquit(spxwork *work) {
  if (work->env != nullptr && work->env->par[P_ZELV_PAR_REFACTORQUIT].i != 0 && work->itercount > 0)
    return true;
  int32_t state = work->precision != 0 ? (work->factorext ? work->factorext->arraystate : 0)
                                       : (work->factor ? work->factor->arraystate : 0);
  return state == 2;
}

void spxshrinkluintsel(spxwork *work) {
  if (work->env != nullptr && work->env->par[P_ZELV_PAR_LUINTERVAL].i != 0) return;
  double root = std::floor(std::sqrt(static_cast<double>(work->m)));
  double v = std::max(50.0, std::min(root, 0.9 * work->refactorinterval));
  work->refactorinterval = static_cast<int32_t>(v);
  if (work->factor != nullptr) work->factor->updlimit = work->refactorinterval;
  if (work->factorext != nullptr) work->factorext->updlimit = work->refactorinterval;
}

// The pricing services below belong to the dual simplex; until it exists no work area keeps a
// pricing record, so they have nothing to do.
void spxdualinfrefresh(spxwork *, int) {}
double spxdualweightupd(spxwork *, workctr *) { return 1.0; }
void spxdseupdate(spxwork *, workctr *) {}
void spxrowcopyaddcol(spxrowcopy *, spxwork *, int32_t, int) {}

}  // namespace zelvon
