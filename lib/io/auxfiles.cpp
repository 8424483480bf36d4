// Pseudo-Boolean and auxiliary file formats (least version): each refuses with 10024.
#include "io/auxfiles.h"

#include "runtime/errors.h"

namespace zelvon {

namespace {

// Refuses every request for these formats without opening a file or changing the model's data.
// Calls on a model go through unsupported, which records the error on the model and returns the
// same code. opbread has no model to report on, so it records the error on the environment. The
// path, flag and opened arguments are ignored, so a caller's opened value stays as it was.
int unsupported(ZLVmodel *model) {
  setmodelerror(model, ZLV_ERROR_NOT_SUPPORTED, 1, "Unsupported operation");
  return ZLV_ERROR_NOT_SUPPORTED;
}

}  // namespace

// NULL is the only sign of failure in the return value; the code 10024 has to be read from env.
ZLVmodel *opbread(ZLVenv *env, const char *) {
  seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1, "Unsupported operation");
  return nullptr;
}

// opened is not written, so the caller must have set it before the call if it looks at it
// afterwards.
int opbwrite(ZLVmodel *model, const char *, int *) { return unsupported(model); }
int auxreadbas(ZLVmodel *model, const char *) { return unsupported(model); }
int auxreadprio(ZLVmodel *model, const char *) { return unsupported(model); }
int auxreadhints(ZLVmodel *model, const char *) { return unsupported(model); }
int auxreadattr(ZLVmodel *model, const char *) { return unsupported(model); }
int auxreadscale(ZLVmodel *model, const char *, int, const char *) { return unsupported(model); }
int auxreadnorms(ZLVmodel *model, const char *, int, const char *) { return unsupported(model); }
int auxwritesol(ZLVmodel *model, const char *, int, int *) { return unsupported(model); }
int auxwritebas(ZLVmodel *model, const char *, int *) { return unsupported(model); }
int auxwriteprio(ZLVmodel *model, const char *, int *) { return unsupported(model); }
int auxwritesummary(ZLVmodel *model, const char *, int *) { return unsupported(model); }
int auxwritehints(ZLVmodel *model, const char *, int *) { return unsupported(model); }
int auxwriteattr(ZLVmodel *model, const char *, int *) { return unsupported(model); }
int jsonwritefile(ZLVmodel *model, const char *, int *) { return unsupported(model); }
int auxwritescale(ZLVmodel *model, const char *, int *) { return unsupported(model); }
int auxwritenorms(ZLVmodel *model, const char *, int *) { return unsupported(model); }

}  // namespace zelvon
