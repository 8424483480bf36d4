// The limit checks shared by the nonzero reductions of this unit: the reduction's stopwatch, and
// every 1e7 work units the progress line and the presolve limits.
#pragma once

#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "runtime/workctr.h"

namespace zelvon {

class mspgate {
 public:
  mspgate(ZLVenv *env, prewmodel *w, stopwatch *watch) : env_(env), w_(w), watch_(watch) {}

  // True once the stopwatch's limit is reached.
  bool spent() const {
    return watch_ != nullptr && w_->work != nullptr && swlimitreached(watch_, &w_->work->work);
  }
  // The periodic check: 0 or the error of the progress line or the limit check; *stop is set
  // when the stopwatch or a presolve limit ends the reduction.
  int check(bool *stop) {
    if (spent()) {
      *stop = true;
      return 0;
    }
    if (w_->work == nullptr) return 0;
    if (w_->work->work - last_ <= UNITS * w_->work->rate) return 0;
    last_ = w_->work->work;
    int rc = preprogress(env_, w_);
    if (rc != 0) return rc;
    rc = prechecklimits(env_, w_, nullptr);
    if (rc != 0) return rc;
    if (w_->prelimit < 0) *stop = true;
    return 0;
  }

 private:
  static constexpr double UNITS = 1e7;
  ZLVenv *env_;
  prewmodel *w_;
  stopwatch *watch_;
  double last_ = 0.0;
};

}  // namespace zelvon
