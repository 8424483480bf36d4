// Derived models handed to callers: the locale switch of the exported calls of this area, and
// the IIS model that the ".ilp" writer gives out.
#pragma once

#include "env/envrec.h"
#include "model/mdlrec.h"
#include "runtime/checks.h"

namespace zelvon {

// The C numeric locale for the length of one exported call: switched (and the environment's
// in-call word set) only when no enclosing interface call switched already.
class calllocale {
 public:
  explicit calllocale(ZLVenv *env) : env_(env) {}
  ~calllocale() { leave(); }
  calllocale(const calllocale &) = delete;
  calllocale &operator=(const calllocale &) = delete;
  // 0 or the error of the switch.
  int enter() {
    if (env_->clocale != 0) return 0;
    const int rc = clocalepushenv(env_, &saved_);
    if (rc != 0) return rc;
    env_->clocale = 1;
    switched_ = true;
    return 0;
  }
  void leave() {
    if (!switched_) return;
    clocalepop(&saved_);
    env_->clocale = 0;
    switched_ = false;
  }
  bool switched() const { return switched_; }

 private:
  ZLVenv *env_;
  savedlocale saved_{};
  bool switched_ = false;
};

// The submodel of the members of the model's IIS record, without objective: member rows and
// constraints only, bounds outside the IIS opened (a binary keeps [0, 1]), variables that
// nothing uses any more removed. 0 or an error code; *out is NULL on failure (a model is never
// handed out half built). 10005 without an IIS record, 10024 for bilinear or scenario models.
int deriismodel(ZLVmodel *model, ZLVmodel **out);

}  // namespace zelvon

namespace zelvon {

// The ordinary model of scenario k of a multi-scenario model: a named copy without scenarios
// whose bounds, objective and right-hand sides carry the scenario's changes. 0 or an error
// code (10003 for a model without scenarios, 10008 for a scenario that does not exist); *out
// is NULL on failure.
int dersinglescenario(ZLVmodel *model, int k, ZLVmodel **out);

}  // namespace zelvon
