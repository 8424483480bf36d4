// What the nonzero reductions of this unit share: the limit checks (the reduction's stopwatch,
// and every 1e7 work units the progress line and the presolve limits), and the closing pass over
// the rows a pattern replacement shortened.
#pragma once

#include <cstdint>
#include <vector>

#include "presolve/core/prelimits.h"
#include "presolve/core/prewmodel.h"
#include "presolve/mainred/premainred.h"
#include "presolve/subst/presubstcore.h"
#include "runtime/memory.h"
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

// The closing pass after pattern replacements: the changed rows left with one entry go to the
// singleton reduction, and, when substitute is set, the two-entry equalities to the column
// substitution. 0, the substitution's status (3: infeasible) or an error code.
inline int mspclose(ZLVenv *env, prewmodel *w,
                    const std::vector<int32_t, envallocator<int32_t>> &changed, bool substitute) {
  std::vector<int32_t, envallocator<int32_t>> singles(changed.get_allocator());
  std::vector<int32_t, envallocator<int32_t>> doubles(changed.get_allocator());
  for (const int32_t r : changed) {
    if (w->rowcnt[r] == 1) singles.push_back(r);
    if (w->rowcnt[r] == 2 && w->sense[r] == '=') doubles.push_back(r);
  }
  if (!singles.empty()) {
    const int rc =
        prerowsingleton(w, env, static_cast<int32_t>(singles.size()), singles.data(), nullptr);
    if (rc != 0) return rc;
  }
  if (substitute && !doubles.empty()) {
    int status = 0;
    const int rc =
        presubstcols(w, env, 0, static_cast<int32_t>(doubles.size()), doubles.data(), &status);
    if (rc != 0) return rc;
    return status;
  }
  return 0;
}

}  // namespace zelvon
