/*
 * Frees the slots that hold staged multi-objective and multi-scenario stores, answers whether a
 * staged store can be applied, and counts the priority levels of the applied objectives. The two
 * apply functions only test their slot in model->pending and change nothing. The level count gives
 * a multi-objective optimize its number of passes.
 */
#include "features/mobjpend.h"

#include <cstdint>

#include "model/pending.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

void mobjstorefree(ZLVenv *env, mobjstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  envfree(env, *storeP);
  *storeP = nullptr;
}

void scenstoreclear(ZLVenv *env, scenstore **storeP) {
  if (storeP == nullptr || *storeP == nullptr) return;
  envfree(env, *storeP);
  *storeP = nullptr;
}

int mobjpendapply(ZLVmodel *model) {
  const bool staged = model->pending != nullptr && model->pending->multiobj != nullptr;
  return staged ? ZLV_ERROR_NOT_SUPPORTED : 0;
}

int scenstoreresize(ZLVmodel *model) {
  const bool staged = model->pending != nullptr && model->pending->scenarios != nullptr;
  return staged ? ZLV_ERROR_NOT_SUPPORTED : 0;
}

int mobjnumlevels(const ZLVmodel *model) {
  const mdldata *data = model->data;
  if (data == nullptr || data->numobj <= 0 || data->objnpriority == nullptr) return 0;
  // Repeatedly the largest priority below the previous one, starting above every priority.
  int64_t below = 2000000001;
  int levels = 0;
  for (;;) {
    int64_t next = INT64_MIN;
    // Priorities 5, 2, 5 give next = 5, then 2, then INT64_MIN, so the answer is 2. The strict p <
    // below counts equal priorities once.
    for (int32_t k = 0; k < data->numobj; ++k) {
      const int64_t p = data->objnpriority[k];
      if (p < below && p > next) next = p;
    }
    if (next == INT64_MIN) return levels;
    ++levels;
    below = next;
  }
}

}  // namespace zelvon
