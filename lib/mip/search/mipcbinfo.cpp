// What the callback layer reads from and hands to a MIP search.
#include "mip/search/mipcbinfo.h"

#include <algorithm>
#include <cmath>

#include "mip/cuts/cutpool.h"
#include "mip/search/mipsearch.h"
#include "model/callback.h"
#include "presolve/presolve.h"
#include "runtime/memory.h"

namespace zelvon {

int mipcbwanted(const ZLVenv *env) {
  return env->log.usercb != nullptr || env->internalcb.fn != nullptr ||
                 env->cbsnap.callback != nullptr
             ? 1
             : 0;
}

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

int cutaddfromcb(ZLVmodel *model, mipsearch *search, void *, int type, int len, const int *ind,
                 double rhs, const double *val, char sense) {
  if (search == nullptr) return 0;
  // User cuts enter at nodes, which callbacks are not handed yet.
  if (type != CB_CUT_LAZY) return ZLV_ERROR_NOT_SUPPORTED;
  // A record that was never set up has no pool to take the row.
  mipsearch *main = search->main != nullptr ? search->main : search;
  if (main->pool == nullptr || main->model == nullptr) return 0;
  ZLVenv *env = mipenv(main);
  const int32_t n = main->prob.n;
  const size_t cap = static_cast<size_t>(std::max(n, 0)) + static_cast<size_t>(std::max(len, 0)) + 1;
  auto *cols = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * 2 * cap));
  auto *coefs = static_cast<double *>(envmalloc(env, sizeof(double) * 2 * cap));
  int rc = cols == nullptr || coefs == nullptr ? ZLV_ERROR_OUT_OF_MEMORY : 0;
  int32_t count = 0;
  double r = rhs;
  pretrans *trans = model != nullptr && model->pretrans != nullptr ? model->pretrans : main->trans;
  if (rc == 0 && trans != nullptr) {
    // The crush may rewrite its input: it works on copies.
    int32_t *incols = cols + cap;
    double *incoefs = coefs + cap;
    std::copy(ind, ind + len, incols);
    std::copy(val, val + len, incoefs);
    rc = precrushrow(env, trans, len, incols, incoefs, &count, &r, cols, coefs, nullptr,
                     main->prob.lb, main->prob.ub);
  } else if (rc == 0) {
    for (int32_t k = 0; k < len; ++k) {
      if (ind[k] < 0 || ind[k] >= n) {
        rc = ZLV_ERROR_INDEX_OUT_OF_RANGE;
        break;
      }
      cols[count] = ind[k];
      coefs[count++] = val[k];
    }
  }
  if (rc == 0) {
    char s = sense == '=' ? '=' : '<';
    if (sense == '>') {
      for (int32_t k = 0; k < count; ++k) coefs[k] = -coefs[k];
      r = -r;
    }
    if (count == 0) {
      // A row without columns: nothing to keep, but a violated one rules out every point.
      const bool violated = s == '=' ? std::fabs(r) > main->feastol : r < -main->feastol;
      if (violated) main->cbrejects++;
    } else {
      int added = 0;
      rc = cutaddpool(main, count, cols, coefs, s, CUT_LAZY, r, 1, &added, nullptr);
    }
  }
  envfree(env, cols);
  envfree(env, coefs);
  return rc;
}

int solfromcallback(void *, ZLVmodel *, const double *, double *objP) {
  if (objP != nullptr) *objP = 1e101;
  return ZLV_ERROR_NOT_SUPPORTED;
}

const double *poolfirstsol(ZLVmodel *) { return nullptr; }

}  // namespace zelvon
