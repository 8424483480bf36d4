// The duplicate-server query of distributed runs: compares the worker addresses that the job
// starts of the worker environments gave back.
#include "remote/rmtdup.h"

#include <cstring>

#include "remote/client/client.h"

namespace zelvon {

namespace {

// The worker address of an environment's connection, or NULL without one.
const char *workeraddress(const ZLVenv *env) {
  if (env == nullptr) return nullptr;
  const ZLVenv *master = env->master != nullptr ? env->master : env;
  if (master->rmt == nullptr || master->rmt->server[0] == '\0') return nullptr;
  return master->rmt->server;
}

}  // namespace

const char *rmtdupserver(int count, ZLVenv *const *workers) {
  if (workers == nullptr) return nullptr;
  for (int j = 1; j < count; ++j) {
    const char *later = workeraddress(workers[j]);
    if (later == nullptr) continue;
    for (int i = 0; i < j; ++i) {
      const char *earlier = workeraddress(workers[i]);
      if (earlier != nullptr && std::strcmp(earlier, later) == 0) return later;
    }
  }
  return nullptr;
}

}  // namespace zelvon
