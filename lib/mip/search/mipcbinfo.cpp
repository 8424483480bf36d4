// What the callback layer reads from and hands to a MIP search.
#include "mip/search/mipcbinfo.h"

#include "mip/cuts/cutpool.h"
#include "mip/search/mipsearch.h"
#include "presolve/presolve.h"

namespace zelvon {

mipsearch *mipmainsearch(mipsearch *search) { return search != nullptr ? search->main : nullptr; }
ZLVmodel *mipsearchmodel(mipsearch *search) {
  return search != nullptr ? search->main->model : nullptr;
}
int mipphase(mipsearch *search) { return search != nullptr ? search->main->phase : 1; }
double mipworkersum(mipsearch *search) {
  return search != nullptr ? search->main->runwatch.work : 0.0;
}
double mipitercount0(mipsearch *main) { return main != nullptr ? main->itersatroot : 0.0; }
int mipcutlistcount(mipsearch *main) {
  return main != nullptr && main->pool != nullptr ? main->pool->nactive : 0;
}
int mipscenopen(mipsearch *) { return 0; }
int mipdepthoffset(mipsearch *) { return 0; }

int mipcbnodeof(void *, mipcbnode *) { return 0; }
int mipcbsamplednode(mipsearch *, const mipcbnode *, double *, int *) { return 0; }
int mipcbcomponents(mipsearch *, mipcbcomp *) { return 0; }

int mipuncrushx(mipsearch *search, const double *x, double *out) {
  if (search == nullptr) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  // A main search works in the presolved model's columns itself.
  const int32_t n = search->main->prob.n;
  for (int32_t j = 0; j < n; ++j) out[j] = x[j];
  return 0;
}
void mipmapcolorig(mipsearch *search, int col, int *out) {
  *out = search != nullptr && col >= 0 && col < search->main->prob.n ? col : -1;
}

void mipcbconcpublish(mipsearch *) {}
int mipcbnodecuts(mipsearch *, void *, workctr *) { return 0; }
void mipcbrestart(mipsearch *) {}
int mipcutwarned(mipsearch *) { return 0; }
void mipsetcutwarned(mipsearch *) {}

int cutaddfromcb(ZLVmodel *, mipsearch *search, void *, int, int, const int *, double,
                 const double *, char) {
  return search != nullptr ? ZLV_ERROR_NOT_SUPPORTED : 0;
}

int solfromcallback(void *, ZLVmodel *, const double *, double *objP) {
  if (objP != nullptr) *objP = 1e101;
  return ZLV_ERROR_NOT_SUPPORTED;
}

const double *poolfirstsol(ZLVmodel *) { return nullptr; }

}  // namespace zelvon
