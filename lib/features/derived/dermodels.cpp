// The exported copies and derived models of a model. Copies, the relaxed and the feasibility
// models are built on the model copy core; the other derived models are not built yet, so
// after their entry checks they refuse with 10024.
#include <cstring>

#include "env/params.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "model/mdlupdate.h"
#include "model/model.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"

using namespace zelvon;

namespace {

// Logs the warning of a model whose changes a derived model does not contain.
void warnpending(ZLVmodel *model, const char *second) {
  if (mdlhaspending(model) == 0) return;
  logmsg(model->env, "Warning: model has pending changes.\n");
  logmsg(model->env, "%s", second);
}

// Entry of every derived model: result address, model check, the pending-changes warning.
int derivedentry(ZLVmodel *model, ZLVmodel **resultP) {
  if (resultP == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *resultP = nullptr;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  warnpending(model, "Derived model does not contain these changes.\n");
  return 0;
}

int derivednotbuilt(ZLVmodel *model, ZLVmodel **resultP) {
  int rc = derivedentry(model, resultP);
  if (rc != 0) return rc;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Derived models are not supported");
  return modelerrfail(model, ZLV_ERROR_NOT_SUPPORTED);
}

// The shared protocol of a derived model built locally: entry checks, the C numeric locale
// unless an enclosing call switched already, the builder, and a result only on success.
int derivedbuild(ZLVmodel *model, ZLVmodel **resultP, const char *pendingline,
                 int (*build)(ZLVmodel *, ZLVmodel **)) {
  if (resultP == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *resultP = nullptr;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  calllocale locale(model->env);
  rc = locale.enter();
  if (rc != 0) return modelerrfail(model, rc);
  warnpending(model, pendingline);
  ZLVmodel *out = nullptr;
  rc = build(model, &out);
  if (rc != 0) mdlfree(&out);
  if (locale.switched() && out != nullptr) out->env->clocale = 0;
  locale.leave();
  if (rc != 0) return modelerrfail(model, rc);
  *resultP = out;
  return 0;
}

int buildrelaxed(ZLVmodel *model, ZLVmodel **out) {
  int rc = dercopyrelax(model, out);
  if (rc == 0 && modelismip(*out) != 0) {
    logmsg(model->env,
           "Warning: model attributes, such as non-convex PWL objective, cannot be relaxed\n");
  }
  return rc;
}

int buildsinglescenario(ZLVmodel *model, ZLVmodel **out) {
  return dersinglescenario(model, model->env->par[P_ScenarioNumber].i, out);
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVcopymodeltoenv(ZLVmodel *model, ZLVenv *targetenv, ZLVmodel **copyP) {
  if (copyP != nullptr) *copyP = nullptr;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (copyP == nullptr) return modelerrfail(model, ZLV_ERROR_NULL_ARGUMENT);
  if (targetenv != nullptr && (rc = envcheck(targetenv)) != 0) return rc;
  if (mdlhaspending(model) != 0) {
    logmsg(model->env, "Warning: model has pending changes.\n");
    logmsg(model->env, "New model does not contain these changes.\n");
  }
  ZLVmodel *copy = nullptr;
  savedlocale locale;
  rc = clocalepushenv(model->env, &locale);
  if (rc == 0) {
    rc = dercopy(model, targetenv, &copy);
    clocalepop(&locale);
  }
  // The copy starts without a solution, under the source's name with "_copy" appended.
  if (rc == 0) rc = ZLVreset(copy, 0);
  if (rc == 0) {
    char *name = nullptr;
    rc = ZLVgetstrattr(model, "ModelName", &name);
    if (rc == 0) {
      const size_t len = std::strlen(name);
      auto *text = static_cast<char *>(envmalloc(model->env, len + 6));
      if (text == nullptr) {
        rc = ZLV_ERROR_OUT_OF_MEMORY;
      } else {
        std::memcpy(text, name, len);
        std::memcpy(text + len, "_copy", 6);
        rc = ZLVsetstrattr(copy, "ModelName", text);
        envfree(model->env, text);
      }
    }
  }
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    if (copy != nullptr) ZLVfreemodel(copy);
    setmodelerror(model, rc, 0, "Unable to copy model");
    return modelerrfail(model, rc);
  }
  *copyP = copy;
  return 0;
}

ZLV_EXPORT int ZLVrelaxmodel(ZLVmodel *model, ZLVmodel **resultP) {
  return derivedbuild(model, resultP, "Derived model does not contain these changes.\n",
                      buildrelaxed);
}

ZLV_EXPORT int ZLVfixmodel(ZLVmodel *model, ZLVmodel **resultP) {
  return derivednotbuilt(model, resultP);
}

ZLV_EXPORT int ZLVpresolvemodel(ZLVmodel *model, ZLVmodel **resultP) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (resultP == nullptr) return modelerrfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  *resultP = nullptr;
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Derived models are not supported");
  return modelerrfail(model, ZLV_ERROR_NOT_SUPPORTED);
}

ZLV_EXPORT int ZLVdualmodel(ZLVmodel *model, ZLVmodel **resultP) {
  return derivednotbuilt(model, resultP);
}

ZLV_EXPORT int ZLVfeasibility(ZLVmodel *model, ZLVmodel **resultP) {
  return derivedbuild(model, resultP, "Derived model does not contain these changes.\n",
                      dercopynoobj);
}

ZLV_EXPORT int ZLVlinearizemodel(ZLVmodel *model, ZLVmodel **resultP) {
  return derivednotbuilt(model, resultP);
}

ZLV_EXPORT int ZLVsinglescenariomodel(ZLVmodel *model, ZLVmodel **resultP) {
  return derivedbuild(model, resultP, "Derived model does not contain these changes.\n",
                      buildsinglescenario);
}

ZLV_EXPORT int ZLVconverttofixed(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (mdlhaspending(model) != 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Error: model has pending changes, not supported for ZLVconverttofixed()");
  } else {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0, "Derived models are not supported");
  }
  return modelerrfail(model, ZLV_ERROR_NOT_SUPPORTED);
}

}  // extern "C"
