// Batch optimize: the model goes to the cluster manager as a batch job instead of being solved
// here; the caller receives the batch identifier.
#include "model/optimize/optimize.h"
#include "remote/rmtoptimize.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/logwriter.h"

using namespace zelvon;

extern "C" ZLV_EXPORT int ZLVoptimizebatch(ZLVmodel *model, char *batchid) {
  // The model is checked before the missing argument is reported, because the message is stored on
  // the model.
  if (batchid == nullptr) {
    int rc = ZLVcheckmodel(model);
    if (rc != 0) return rc;
    setmodelerror(model, ZLV_ERROR_NULL_ARGUMENT, 1,
                  "Must provide a valid pointer to store the resulting batchID");
    return ZLV_ERROR_NULL_ARGUMENT;
  }
  // Cleared before the first check that can fail, so every later error return leaves an empty
  // string in the caller's buffer.
  batchid[0] = '\0';
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  ZLVenv *env = model->env;
  savedlocale locale;
  rc = clocalepushenv(env, &locale);
  if (rc == 0) {
    env->clocale = 1;
    // The interrupt handler is installed only for API types 0 and 6, while the restore at the end
    // runs in all cases.
    if (env->apitype == 0 || env->apitype == 6) sigintinstall(model);
    rc = ZLVupdatemodel(model);
    int tagged = 0;
    // An untagged model is refused before submission. The preceding update makes tags that are
    // still pending count.
    if (rc == 0) rc = ZLVgetintattr(model, "NumTagged", &tagged);
    if (rc == 0 && tagged == 0) {
      setmodelerror(model, ZLV_ERROR_INVALID_ARGUMENT, 1,
                    "Cannot submit a batch-job optimization without tagging at least one model "
                    "element");
      rc = ZLV_ERROR_INVALID_ARGUMENT;
    }
    if (rc == 0) {
      // The system description is read from the master environment when this one has a master.
      const char *distro = (env->master != nullptr ? env->master : env)->sys.distro;
      logmsg(env, "Zelvon Optimizer version %d.%d.%d%s build %s (%s%s%s%s%s)\n", ZLV_VERSION_MAJOR,
             ZLV_VERSION_MINOR, ZLV_VERSION_TECHNICAL, "beta", ZLVgitrevision(), ZLVplatform(), "",
             ZLVplatformext(), distro[0] != '\0' ? " - " : "", distro);
      if (model->remotenum > 0) {
        setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1,
                      "Not implemented for regular environments");
        rc = ZLV_ERROR_NOT_SUPPORTED;
      } else {
        rc = batchsubmit(model, batchid);
      }
    }
    // A failed submission may already have written part of an identifier, so the buffer is emptied
    // again.
    if (rc != 0) batchid[0] = '\0';
  }
  modelerrdefault(model, rc);
  sigintrestore(model);
  clocalepop(&locale);
  env->clocale = 0;
  return rc;
}
