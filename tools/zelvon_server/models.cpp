// The model routines of the loopback server: each remote model of a job is a model of the
// server's own environment, built and queried through the public interface, so that what a
// client builds remotely can be compared with the same model built locally.
#include <map>
#include <mutex>

#include "worker.h"

namespace zelvonserver {

namespace {

// The models of each job's environment by remote model id. The worker holds its own lock
// around every command, so the maps are only touched under it.
struct modelset {
  std::map<int32_t, ZLVmodel *> models;
  int32_t nextid = 1;
};
std::map<ZLVenv *, modelset> g_models;

}  // namespace

ZLVmodel *workermodel(ZLVenv *env, int32_t id) {
  auto it = g_models.find(env);
  if (it == g_models.end()) return nullptr;
  auto m = it->second.models.find(id);
  return m != it->second.models.end() ? m->second : nullptr;
}

int32_t workermodeladd(ZLVenv *env, ZLVmodel *model) {
  modelset &set = g_models[env];
  const int32_t id = set.nextid++;
  set.models[id] = model;
  return id;
}

void workermodeldrop(ZLVenv *env, int32_t id) {
  auto it = g_models.find(env);
  if (it == g_models.end()) return;
  auto m = it->second.models.find(id);
  if (m == it->second.models.end()) return;
  ZLVfreemodel(m->second);
  it->second.models.erase(m);
}

bool workermodelcommand(ZLVenv *, int32_t, int32_t, const std::vector<workerarg> &, bool *,
                        std::vector<workerarg> *) {
  return false;
}

void workermodelsfree(ZLVenv *env) {
  auto it = g_models.find(env);
  if (it == g_models.end()) return;
  for (auto &entry : it->second.models) ZLVfreemodel(entry.second);
  g_models.erase(it);
}

}  // namespace zelvonserver
