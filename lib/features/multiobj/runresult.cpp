// The result record of a multi-objective or multi-scenario run.
#include "features/multiobj/runresult.h"

#include "model/model.h"
#include "model/stats/stats.h"
#include "nonlinear/nlbarsolve.h"
#include "nonlinear/expr/nlstore.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

// The out pointer is cleared first, so it stays null when mdlnewmipinfo fails; on success it
// points at the model's own record, not at a copy.
int runresultnew(ZLVmodel *model, mdlmipinfo **mipP) {
  *mipP = nullptr;
  const int rc = mdlnewmipinfo(model);
  if (rc != 0) return rc;
  *mipP = model->mipinfo;
  return 0;
}

int runresultslacks(ZLVmodel *model, const double *x, double **slackP) {
  *slackP = nullptr;
  const mdldata &d = *model->data;
  const int32_t qc = d.numqconstrs;
  const int32_t bil = d.numbilinear;
  const int32_t nl = nlnumconstrs(model);
  const int32_t total = d.numconstrs + qc + bil + nl;
  if (total == 0) return 0;
  auto *slack =
      static_cast<double *>(envmalloc(model->env, sizeof(double) * static_cast<size_t>(total)));
  if (slack == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // Each call fills the block after the previous family's: with 3 linear, 1 quadratic, 0 bilinear
  // and 2 nonlinear constraints, the offsets are 0, 3, 4 and 4 in 6 doubles.
  int rc = statrowslack(model, x, slack, 1);
  if (rc == 0) rc = statqcslack(model, x, slack + d.numconstrs);
  if (rc == 0) rc = statbilslack(model, x, slack + d.numconstrs + qc);
  if (rc == 0) rc = nlconresid(model, x, slack + d.numconstrs + qc + bil);
  if (rc != 0) {
    // A failure in any block discards the whole array, and *slackP stays null.
    envfree(model->env, slack);
    return rc;
  }
  *slackP = slack;
  return 0;
}

}  // namespace zelvon
