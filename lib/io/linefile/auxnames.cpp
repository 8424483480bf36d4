// Default names for one auxiliary file read or write.
#include "io/linefile/auxnames.h"

#include "model/store/mdlnames.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"

namespace zelvon {

// Opens the output stream of an auxiliary file and guards the model's name arrays during one read
// or write. The constructor saves the four name pointers before it runs the name check, and the
// destructor puts them back, even after a failed check.
fileout *auxopenoutput(ZLVmodel *model, const char *path, int *opened, const char *format,
                       int code) {
  fileout *out = fileoutopenreplace(nullptr, model, path);
  if (out == nullptr) {
    setmodelerror(model, code, 0, format, path);
    return nullptr;
  }
  *opened = 1;
  return out;
}

auxnamescope::auxnamescope(ZLVmodel *model, bool vars, bool constrs, const char *verb,
                           const char *what)
    : model_(model) {
  mdldata *d = model->data;
  if (d == nullptr) return;
  varname_ = d->varname;
  constrname_ = d->constrname;
  qcname_ = d->qcname;
  bilinname_ = d->bilinname;
  rc_ = mdlchkfilenames(model, vars ? 1 : 0, constrs ? 1 : 0, 0, 0, 0);
  if (rc_ != 0) return;
  // A pointer set before the check and null after it shows that the check dropped the names; a
  // model without names gives no warning.
  if (vars && varname_ != nullptr && d->varname == nullptr) {
    logmsg(model->env, "Warning: default variable names used to %s %s\n", verb, what);
  }
  if (constrs && constrname_ != nullptr && d->constrname == nullptr) {
    logmsg(model->env, "Warning: default constraint names used to %s %s\n", verb, what);
  }
}

auxnamescope::~auxnamescope() {
  mdldata *d = model_->data;
  if (d == nullptr) return;
  d->varname = varname_;
  d->constrname = constrname_;
  d->qcname = qcname_;
  d->bilinname = bilinname_;
}

}  // namespace zelvon
