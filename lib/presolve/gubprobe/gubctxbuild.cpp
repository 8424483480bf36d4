// Building the GUB part table and the probing context of one probing round.
#include "presolve/gubprobe/gubctx.h"

namespace zelvon {

int pregubpartsbuild(ZLVenv *, prewmodel *, const int32_t *, pregubcliques *cl, pregubparts *,
                     workctr *) {
  cl->ncliques = 0;
  return 0;
}

double pregubentryest(double S, const pregubparts *parts) {
  if (parts == nullptr) return S;
  return S + parts->nrefs +
         static_cast<double>(parts->pbeg != nullptr ? parts->pbeg[parts->nparts] : 0) +
         parts->nparts - static_cast<double>(parts->reflen);
}

int pregubctxbuild(ZLVenv *, ZLVmodel *, prewmodel *, int32_t, const int32_t *, const pregubparts *,
                   double, int, int, int, double, pregubctx **out, workctr *) {
  *out = nullptr;
  return 0;
}

}  // namespace zelvon
