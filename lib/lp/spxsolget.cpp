// Work-area reads of the LP solution services (least version: no work area holds a solution).
#include "lp/spxsolget.h"

#include "model/mdlupdate.h"
#include "zelvon_c.h"

namespace zelvon {

// Answers solution queries without reading a simplex solution: the value, ranging, condition and
// certificate readers return ZLV_ERROR_DATA_NOT_AVAILABLE at once and leave their outputs
// untouched. Two functions do read stored data: spxgetbasissel translates a warm-start basis, and
// spxbasishead hands out a factor's header. The work-area queries at the end have no error code
// and answer with fixed "none" values.
int spxgetxsel(ZLVmodel *, int, int, const int *, double *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
int spxgetslacksel(ZLVmodel *, int, int, const int *, double *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}
int spxgetrcsel(ZLVmodel *, int, int, const int *, double *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}
int spxgetpisel(ZLVmodel *, int, int, const int *, double *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}
// A warm-start basis maps its stored codes (basic 0; -4, -5, -6 to -1, -2, -3); the statuses of
// a work area come with the simplex.
int spxgetbasissel(ZLVmodel *model, int start, int length, const int *list, int *values) {
  // The data test must come first, and both must pass before warmstart->basis is read.
  if (model->data == nullptr || mdlhaswarmbasis(model) == 0) return ZLV_ERROR_DATA_NOT_AVAILABLE;
  const int32_t *basis = model->warmstart->basis;
  const int count = length < 0 ? model->data->numvars : length;
  for (int k = 0; k < count; ++k) {
    // A negative length ignores start and list and walks variables 0 to numvars - 1; otherwise
    // list wins over start, and its indexes must lie within the stored basis.
    const int32_t b = basis[length < 0 ? k : (list != nullptr ? list[k] : start + k)];
    // For example, 7 gives 0 and -5 gives -2; codes -1 to -3 pass through unchanged.
    values[k] = b >= 0 ? 0 : (b <= -4 && b >= -6 ? b + 3 : b);
  }
  return 0;
}
int spxgetdualnormsel(ZLVmodel *, int, int, const int *, double *, int, int, workctr *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

int spxkappasel(ZLVmodel *, double *, workctr *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
int spxkappaexactsel(ZLVmodel *, double *, workctr *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
int spxn2kappasel(ZLVmodel *, double *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }

int spxsaobjsel(ZLVmodel *, int, int, const int *, double *, int, workctr *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}
int spxsaboundsel(ZLVmodel *, int, int, const int *, double *, int, int, workctr *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}
int spxsarhssel(ZLVmodel *, int, int, const int *, double *, int, workctr *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

int spxfarkassel(ZLVmodel *, int *, int32_t *, double *, double *, workctr *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}
int spxunbdraysel(ZLVmodel *, double *, workctr *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }

const int32_t *spxbasishead(const spxwork *work) {
  if (work == nullptr) return nullptr;
  // The double factor is tried before the extended one. The header stays the factor's own, so the
  // pointer must not outlive it or be kept across a renumbering, which swaps buffers.
  if (work->factor != nullptr) return work->factor->basishead;
  if (work->factorext != nullptr) return work->factorext->basishead;
  return nullptr;
}

int spxprimalvalssel(spxwork *, double *, double *) { return ZLV_ERROR_DATA_NOT_AVAILABLE; }
int spxsolquality(ZLVmodel *, const double *, const double *) {
  return ZLV_ERROR_DATA_NOT_AVAILABLE;
}

// Since -1 means none, variable and row 0 remain valid indexes.
int spxhasinfinfo(const spxwork *) { return 0; }
int32_t spxinfeasvar(const spxwork *) { return -1; }
int32_t spxinfeasrow(const spxwork *) { return -1; }
int32_t spxunbdvar(const spxwork *) { return -1; }
int spxhasunbdray(const spxwork *) { return 0; }
int spxnormkind(const spxwork *) { return 0; }

}  // namespace zelvon
