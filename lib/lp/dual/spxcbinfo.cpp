#include "lp/dual/spxcbinfo.h"

#include "zelvon_c.h"

namespace zelvon {

int spxcbinfo(const spxwork *work, int what, void *result) {
  auto *d = static_cast<double *>(result);
  switch (what) {
    case 2000:
      // The solver's own counters: they advance with every iteration, logged or not.
      *d = work->iterbase + work->iters;
      return 0;
    case 2001:
      *d = work->objval * work->objscale;
      return 0;
    case 2002:
      *d = work->priminf;
      return 0;
    case 2003:
      *d = work->dualinf;
      return 0;
    case 2004: {
      // 0 unperturbed, 1 perturbed, 2 perturbed with a perturbation flag still set.
      int state = work->perturbstate;
      int value = 2;
      if (state <= 0) {
        value = 0;
      } else if (state == 1 ||
                 (state == 2 && work->perturbflags[0] == 0 && work->perturbflags[1] == 0)) {
        value = 1;
      }
      *static_cast<int *>(result) = value;
      return 0;
    }
    default:
      return ZLV_ERROR_CALLBACK;
  }
}

}  // namespace zelvon
