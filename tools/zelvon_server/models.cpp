// The model routines of the loopback server: each remote model of a job is a model of the
// server's own environment, built and queried through the public interface, so that what a
// client builds remotely can be compared with the same model built locally.
#include <map>
#include <mutex>

#include "worker.h"

namespace zelvonserver {

bool workermodelcommand(ZLVenv *, int32_t, int32_t, const std::vector<workerarg> &, bool *,
                        std::vector<workerarg> *) {
  return false;
}

void workermodelsfree(ZLVenv *) {}

}  // namespace zelvonserver
