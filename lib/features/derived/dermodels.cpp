// The exported copies and derived models of a model, each built on the model copy core behind
// the common entry checks, and the dispatch of ZLVresultmodel by the kind named.
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "env/params/params.h"
#include "features/copy/copy.h"
#include "features/derived/derived.h"
#include "features/multiobj/multiobj.h"
#include "features/record/record.h"
#include "model/update/mdlupdate.h"
#include "model/model.h"
#include "remote/proxy/proxy.h"
#include "remote/rmtoptimize.h"
#include "runtime/checks.h"
#include "runtime/errors.h"
#include "runtime/interrupt.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/modelclass.h"
#include "runtime/workctr.h"

using namespace zelvon;

namespace {

// Logs the warning of a model whose changes a derived model does not contain.
void warnpending(ZLVmodel *model, const char *second) {
  // The text in second depends on the caller, since a copy, a derived model and an IIS each word
  // the consequence differently. A warning never stops the build.
  if (mdlhaspending(model) == 0) return;
  logmsg(model->env, "Warning: model has pending changes.\n");
  logmsg(model->env, "%s", second);
}

// The shared protocol of a derived model built locally: entry checks, the C numeric locale
// unless an enclosing call switched already, the builder, and a result only on success.
int buildrelaxed(ZLVmodel *model, ZLVmodel **out);

// A derived model of a remote model is made on the server, by the kind of its builder.
int remotederived(ZLVmodel *model, ZLVmodel **out, int (*build)(ZLVmodel *, ZLVmodel **)) {
  // The builder's address serves as the key, so a builder passed to derivedbuild needs an entry
  // here before it works on a remote model. buildscenariomodel and buildsinglescenario have none:
  // kind stays -1 for them and the call ends in ZLV_ERROR_NOT_SUPPORTED.
  int kind = -1;
  if (build == derfixed) kind = 1;
  if (build == buildrelaxed) kind = 2;
  if (build == dercopynoobj) kind = 4;
  if (build == derlinearized) kind = 5;
  if (build == deriismodel) kind = 6;
  if (build == derdual) kind = 8;
  if (kind < 0) return ZLV_ERROR_NOT_SUPPORTED;
  return rmtcopymodelout(model, nullptr, out, kind);
}

int derivedbuild(ZLVmodel *model, ZLVmodel **resultP, const char *pendingline,
                 int (*build)(ZLVmodel *, ZLVmodel **)) {
  // A null result pointer is refused before the model is checked, so this error is returned
  // without being recorded on the model.
  if (resultP == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *resultP = nullptr;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  calllocale locale(model->env);
  rc = locale.enter();
  if (rc != 0) return modelerrfail(model, rc);
  warnpending(model, pendingline);
  ZLVmodel *out = nullptr;
  rc = model->remotenum > 0 ? remotederived(model, &out, build) : build(model, &out);
  // A builder may fail after it has already stored a model in out. Freeing it here keeps the
  // promise that *resultP stays null on failure.
  if (rc != 0) mdlfree(&out);
  // The switch made by this call ends at leave(), so the mark is cleared in the new model's
  // environment. When an enclosing call did the switching, the mark is left for that call, as
  // ZLVresultmodel does at its end. A builder may succeed without making a model, hence the null
  // test.
  if (locale.switched() && out != nullptr) out->env->clocale = 0;
  locale.leave();
  if (rc != 0) return modelerrfail(model, rc);
  *resultP = out;
  return 0;
}

int buildrelaxed(ZLVmodel *model, ZLVmodel **out) {
  int rc = dercopyrelax(model, out);
  // The result is tested only after a successful relaxation, because *out is read here. A model
  // that still counts as a MIP is returned with the warning and not as an error.
  if (rc == 0 && modelismip(*out) != 0) {
    logmsg(model->env,
           "Warning: model attributes, such as non-convex PWL objective, cannot be relaxed\n");
  }
  return rc;
}

// What keeps a model from being turned into its fixed form, NULL when nothing does.
const char *converttofixedrefusal(ZLVmodel *model) {
  const mdldata &d = *model->data;
  // The order decides which reason is named when several apply. With multi-objective environments
  // present, the objectives are named if there are any, and the environments only when numobj is
  // 0.
  if (model->nummultiobjenvs > 0) {
    return d.numobj > 0 ? "multi-objectives" : "multi-objective environments";
  }
  if (d.numobj > 0) return "multi-objectives";
  if (model->numconcurrentenvs > 0) return "concurrent environments";
  if (model->env->numtuneenvs > 0) return "tune environments";
  if (modelismultiscen(model) != 0) return "multi-scenarios";
  return nullptr;
}

// A count behind an option word ("copy3", "scenario2"); false when the text is no number.
bool optioncount(const char *text, int *count) {
  char *end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  // end == text catches a text with no leading number, such as the "x" of "copyx". errno catches a
  // value too large for long, and the comparison with the int limits matters where long is wider
  // than int. *count is left untouched on failure.
  if (end == text || errno != 0 || v < INT_MIN || v > INT_MAX) return false;
  *count = static_cast<int>(v);
  return true;
}

// Returns the error code after logging, so that the dispatch can return this call directly.
int typeincorrect(ZLVmodel *model) {
  logmsg(model->env, "Error in ZLVresultmodel: type isn't correct\n");
  return modelerrfail(model, ZLV_ERROR_INVALID_ARGUMENT);
}

// Adapts scenbuildmodel to the two-argument builder signature that derivedbuild takes, by
// supplying a fresh work counter that lives for this one call.
int buildscenariomodel(ZLVmodel *model, ZLVmodel **out) {
  workctr limits;
  workctrinit(&limits, 0);
  return scenbuildmodel(model, out, &limits);
}

// The presolved model under the interrupt handler that an optimize of the same caller installs.
int presolvedmodel(ZLVmodel *model, ZLVmodel **out) {
  *out = nullptr;
  ZLVenv *env = model->env;
  const bool handler = env->apitype == 0 || env->apitype == 6;
  // The result code is held until the handler has been restored, so a failed presolve also puts
  // the caller's handler back. The same flag guards both calls, which keeps install and restore
  // paired.
  if (handler) sigintinstall(model);
  const int rc = derpresolved(model, out);
  if (handler) sigintrestore(model);
  return rc;
}

int resultmodel(ZLVmodel *model, const char *type, ZLVmodel **resultP) {
  const char *copyline = "New model does not contain these changes.\n";
  if (std::strncmp(type, "copy", 4) == 0) {
    // The plain word takes the public entry, which gives its own pending warning; that is why
    // warnpending comes after this line and not before it. With a count, "copy3" passes "3" to
    // optioncount and asks dercopyreplicate for 3.
    if (type[4] == '\0') return ZLVcopymodeltoenv(model, nullptr, resultP);
    warnpending(model, copyline);
    int count = 0;
    // A count below 1 is no replication either.
    if (!optioncount(type + 4, &count) || count < 1) return typeincorrect(model);
    const int rc = dercopyreplicate(model, count, resultP);
    if (rc != 0) mdlfree(resultP);
    return rc != 0 ? modelerrfail(model, rc) : 0;
  }
  // This branch calls its builder directly instead of going through derivedbuild, so it depends on
  // ZLVresultmodel for the model check, the cleared *resultP and the numeric locale.
  if (std::strcmp(type, "convertpw") == 0) {
    warnpending(model, copyline);
    const int rc = dercopyconvpwl(model, resultP);
    if (rc != 0) mdlfree(resultP);
    return rc != 0 ? modelerrfail(model, rc) : 0;
  }
  if (std::strcmp(type, "presolve") == 0) return ZLVpresolvemodel(model, resultP);
  if (std::strcmp(type, "transpresolve") == 0) {
    // Presolve keeps no untransformed companion of the presolved model, so both forms are
    // the presolved model itself.
    const int rc = presolvedmodel(model, resultP);
    return rc != 0 ? modelerrfail(model, rc) : 0;
  }
  if (std::strcmp(type, "relax") == 0) return ZLVrelaxmodel(model, resultP);
  if (std::strcmp(type, "feasibility") == 0) return ZLVfeasibility(model, resultP);
  if (std::strcmp(type, "linearize") == 0) return ZLVlinearizemodel(model, resultP);
  if (std::strcmp(type, "fixed") == 0) return ZLVfixmodel(model, resultP);
  if (std::strcmp(type, "dual") == 0) return ZLVdualmodel(model, resultP);
  if (std::strncmp(type, "scenario", 8) == 0) {
    // Without a number the multi-scenario builder runs. With one, as in "scenario2", the text
    // after the eighth character selects a single scenario below.
    if (type[8] == '\0') return derivedbuild(model, resultP, copyline, buildscenariomodel);
    int k = 0;
    if (!optioncount(type + 8, &k)) return typeincorrect(model);
    // The builder signature has no room for a scenario index, so it travels through the
    // environment parameter that buildsinglescenario reads. The user's setting is put back before
    // returning, whether or not the build succeeded; a return added between the two assignments
    // would leave the parameter changed.
    int32_t &number = model->env->par[P_ScenarioNumber].i;
    const int32_t saved = number;
    number = k;
    const int rc = ZLVsinglescenariomodel(model, resultP);
    number = saved;
    return rc;
  }
  return 0;
}

int buildsinglescenario(ZLVmodel *model, ZLVmodel **out) {
  return dersinglescenario(model, model->env->par[P_ScenarioNumber].i, out);
}

// Records a derived model made from a recorded model; a failed record frees the new model.
int recorded(int rc, ZLVmodel *model, ZLVenv *target, ZLVmodel **resultP, int kind) {
  // An earlier failure passes through unchanged. Success without a model is also possible:
  // derlinearize returns 0 and leaves the result null when, for example, the model has no binary
  // variable. There is then nothing to record.
  if (rc != 0 || resultP == nullptr || *resultP == nullptr) return rc;
  rc = recderivedmodel(model, target, *resultP, kind);
  if (rc != 0) {
    ZLVfreemodel(*resultP);
    *resultP = nullptr;
    return modelerrfail(model, rc);
  }
  return 0;
}

}  // namespace

extern "C" {

ZLV_EXPORT int ZLVcopymodeltoenv(ZLVmodel *model, ZLVenv *targetenv, ZLVmodel **copyP) {
  // Cleared before the first check, so that each failure below leaves the caller with a null
  // pointer.
  if (copyP != nullptr) *copyP = nullptr;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (copyP == nullptr) return modelerrfail(model, ZLV_ERROR_NULL_ARGUMENT);
  // A bad target environment is returned as it is and not recorded on the source model.
  if (targetenv != nullptr && (rc = envcheck(targetenv)) != 0) return rc;
  if (mdlhaspending(model) != 0) {
    logmsg(model->env, "Warning: model has pending changes.\n");
    logmsg(model->env, "New model does not contain these changes.\n");
  }
  ZLVmodel *copy = nullptr;
  savedlocale locale;
  rc = clocalepushenv(model->env, &locale);
  if (rc == 0) {
    // A remote model is copied on the server; the copy is a stub of the same kind.
    rc = model->remotenum > 0 ? rmtcopymodelout(model, targetenv, &copy, 0)
                              : dercopy(model, targetenv, &copy);
    // Success without a model is turned into an error, because the steps below use copy without
    // testing it.
    if (rc == 0 && copy == nullptr) rc = ZLV_ERROR_DATA_NOT_AVAILABLE;
    clocalepop(&locale);
  }
  // The copy starts without a solution, under the source's name with "_copy" appended.
  if (rc == 0) rc = ZLVreset(copy, 0);
  if (rc == 0) {
    char *name = nullptr;
    rc = ZLVgetstrattr(model, "ModelName", &name);
    if (rc == 0) {
      // An unnamed model reads back no name at all; its copy is named "_copy".
      if (name == nullptr) name = const_cast<char *>("");
      const size_t len = std::strlen(name);
      // The 6 extra bytes hold the five characters of "_copy" and the terminator. For the name
      // "abc" that makes 9 bytes, and the second memcpy writes the suffix with its terminator from
      // offset 3.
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
  // Must stay after the renaming, so that the new name is applied before the caller receives the
  // copy.
  if (rc == 0) rc = ZLVupdatemodel(copy);
  if (rc != 0) {
    // Until *copyP is set the copy belongs to this function, so a failure in the reset, the
    // renaming or the update has to free it here.
    if (copy != nullptr) ZLVfreemodel(copy);
    setmodelerror(model, rc, 0, "Unable to copy model");
    return modelerrfail(model, rc);
  }
  *copyP = copy;
  return recorded(0, model, targetenv, copyP, REC_DERIVED_COPY);
}

ZLV_EXPORT int ZLVrelaxmodel(ZLVmodel *model, ZLVmodel **resultP) {
  // A null resultP makes derivedbuild return an error, and recorded then returns on that code
  // without reading through the pointer.
  const int rc =
      derivedbuild(model, resultP, "Derived model does not contain these changes.\n", buildrelaxed);
  return recorded(rc, model, nullptr, resultP, REC_DERIVED_RELAXED);
}

ZLV_EXPORT int ZLVfixmodel(ZLVmodel *model, ZLVmodel **resultP) {
  const int rc =
      derivedbuild(model, resultP, "Derived model does not contain these changes.\n", derfixed);
  return recorded(rc, model, nullptr, resultP, REC_DERIVED_FIXED);
}

// Follows the steps of derivedbuild but has its own remote call, so it needs no kind in
// remotederived. It neither warns of pending changes nor records the result here.
ZLV_EXPORT int ZLVpresolvemodel(ZLVmodel *model, ZLVmodel **resultP) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (resultP == nullptr) return modelerrfail(model, ZLV_ERROR_INVALID_ARGUMENT);
  *resultP = nullptr;
  calllocale locale(model->env);
  rc = locale.enter();
  if (rc != 0) return modelerrfail(model, rc);
  ZLVmodel *out = nullptr;
  rc = model->remotenum > 0 ? rmtpresolvedmodel(model, &out) : presolvedmodel(model, &out);
  if (locale.switched() && out != nullptr) out->env->clocale = 0;
  locale.leave();
  if (rc != 0) return modelerrfail(model, rc);
  *resultP = out;
  return 0;
}

ZLV_EXPORT int ZLVdualmodel(ZLVmodel *model, ZLVmodel **resultP) {
  const int rc =
      derivedbuild(model, resultP, "Derived model does not contain these changes.\n", derdual);
  return recorded(rc, model, nullptr, resultP, REC_DERIVED_DUAL);
}

ZLV_EXPORT int ZLVfeasibility(ZLVmodel *model, ZLVmodel **resultP) {
  const int rc =
      derivedbuild(model, resultP, "Derived model does not contain these changes.\n", dercopynoobj);
  return recorded(rc, model, nullptr, resultP, REC_DERIVED_FEASIBILITY);
}

ZLV_EXPORT int ZLVlinearizemodel(ZLVmodel *model, ZLVmodel **resultP) {
  // derlinearized runs in mode 1, with one column and one row per product. Minimising 3 b x with x
  // in [2, 5] gives w in [0, 3] at cost 3, adds 6 to the cost of b, and adds the row x + 3 b - w
  // <= 5. At b = 1 the least w is x - 2, so the cost is 3 (x - 2) + 6 = 3 x; at b = 0 it is 0.
  const int rc = derivedbuild(model, resultP, "Derived model does not contain these changes.\n",
                              derlinearized);
  return recorded(rc, model, nullptr, resultP, REC_DERIVED_LINEARIZED);
}

ZLV_EXPORT int ZLVsinglescenariomodel(ZLVmodel *model, ZLVmodel **resultP) {
  // The scenario is the one that the ScenarioNumber parameter of the model's environment selects
  // at the time of the call.
  const int rc = derivedbuild(model, resultP, "Derived model does not contain these changes.\n",
                              buildsinglescenario);
  return recorded(rc, model, nullptr, resultP, REC_DERIVED_SCENARIO);
}

ZLV_EXPORT int ZLVconverttofixed(ZLVmodel *model) {
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (model->remotenum > 0) return rmtconverttofixed(model);
  calllocale locale(model->env);
  rc = locale.enter();
  if (rc != 0) return modelerrfail(model, rc);
  const char *what = converttofixedrefusal(model);
  // Pending changes are an error here and not a warning, since the model itself is converted and
  // no separate result is made. They are tested before the refusal reason, so a model with both
  // problems reports the pending changes.
  if (mdlhaspending(model) != 0) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Error: model has pending changes, not supported for ZLVconverttofixed()");
    return modelerrfail(model, ZLV_ERROR_NOT_SUPPORTED);
  }
  if (what != nullptr) {
    setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 0,
                  "Error: ZLVconverttofixed not supported for models with %s", what);
    return modelerrfail(model, ZLV_ERROR_NOT_SUPPORTED);
  }
  rc = derconverttofixed(model);
  return rc != 0 ? modelerrfail(model, rc) : 0;
}

// The error code is dropped in this form; a null return is the sign of failure.
ZLV_EXPORT ZLVmodel *ZLVcopymodel(ZLVmodel *model) {
  ZLVmodel *copy = nullptr;
  return ZLVcopymodeltoenv(model, nullptr, &copy) == 0 ? copy : nullptr;
}

ZLV_EXPORT ZLVmodel *ZLVfixedmodel(ZLVmodel *model) {
  ZLVmodel *fixed = nullptr;
  return ZLVfixmodel(model, &fixed) == 0 ? fixed : nullptr;
}

ZLV_EXPORT int ZLViismodel(ZLVmodel *model, ZLVmodel **resultP) {
  if (resultP == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *resultP = nullptr;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  // Tested before derivedbuild, so a model with another status gets this message and no pending
  // warning.
  if (model->status != ZLV_INFEASIBLE) {
    setmodelerror(model, ZLV_ERROR_DATA_NOT_AVAILABLE, 0, "No IIS available for current model");
    return modelerrfail(model, ZLV_ERROR_DATA_NOT_AVAILABLE);
  }
  rc = derivedbuild(model, resultP, "Derived IIS does not consider these changes.\n", deriismodel);
  return recorded(rc, model, nullptr, resultP, REC_DERIVED_IIS);
}

ZLV_EXPORT int ZLVresultmodel(ZLVmodel *model, const char *type, ZLVmodel **resultP) {
  if (resultP == nullptr) return ZLV_ERROR_INVALID_ARGUMENT;
  *resultP = nullptr;
  int rc = ZLVcheckmodel(model);
  if (rc != 0) return rc;
  if (type == nullptr) return modelerrfail(model, ZLV_ERROR_NULL_ARGUMENT);
  calllocale locale(model->env);
  rc = locale.enter();
  if (rc != 0) return modelerrfail(model, rc);
  rc = resultmodel(model, type, resultP);
  // The "transpresolve" branch writes straight into *resultP and does not free it on failure, so a
  // model left there is released here.
  if (rc != 0 && *resultP != nullptr) {
    ZLVfreemodel(*resultP);
    *resultP = nullptr;
  }
  // The entry points called by the dispatch ran inside this call's locale switch and so left the
  // mark alone; it is cleared here once for whichever kind was built.
  if (locale.switched() && *resultP != nullptr) (*resultP)->env->clocale = 0;
  return rc;
}

}  // extern "C"
