// The two presolve entries and the retry with more conservative settings when the first result
// is numerically suspect or made a quadratic objective non-convex. Every parameter the retry
// changes is restored on every path.
#include "env/params/params.h"
#include "env/params/parsaver.h"
#include "env/params/partable.h"
#include "model/model.h"
#include "presolve/driver/predriver.h"
#include "presolve/transform/pretrans.h"
#include "runtime/logwriter.h"

namespace zelvon {

int preretry(ZLVmodel *model, int level, presearch *search, int entry, workctr *work,
             int *status) {
  ZLVenv *env = model->env;
  parsaver saver(env);
  int rc = saver.save(P_AggFill);
  if (rc != 0) return rc;
  if (env->par[P_AggFill].i == -1) parsetinternalint(env, P_AggFill, 0);
  int nonpsd = 0;
  int numissues = 0;
  rc = premain(model, level, search, entry, work, status, &nonpsd, &numissues);
  if (nonpsd == 0 && numissues == 0) return rc;
  rc = saver.setint(P_ZELV_PAR_PREQSUBST, 0);
  if (rc == 0) rc = saver.setint(P_ZELV_PAR_AGEQ, 0);
  if (rc != 0) return rc;
  pretransfree(env, &model->pretrans);
  mdlfree(&model->presolved);
  logmsg(env, "\n");
  logmsg(env, nonpsd != 0 ? "Q matrix is non-PSD after presolve substitutions\n"
                          : "Presolved model has numerical issues\n");
  logmsg(env, nonpsd != 0 ? "Trying again without substitutions in Q matrices...\n"
                          : "Trying again with more conservative settings...\n");
  logmsg(env, "\n");
  return premain(model, level, search, entry, work, status, &nonpsd, &numissues);
}

int prepresolve(ZLVmodel *model, int level, presearch *search, workctr *work, int *status) {
  return preretry(model, level, search, 1, work, status);
}

int prepresolvec(ZLVmodel *model, int level, presearch *search, workctr *work, int *status) {
  return preretry(model, level, search, 0, work, status);
}

}  // namespace zelvon
