#include "testenv.h"

#include <cstdlib>
#include <cstring>

namespace zelvon::test {

// The two mutexes of the record come from the C library (no environment): tests may install
// allocation callbacks after the record is built, and blocks must be freed the way they were
// allocated.

// Turns memory counting on for the record as the start does: the accounting mutex marks
// counting as on.
static void testenvcountmemory(ZLVenv *env) {
  zmutex *mutex = nullptr;
  if (mutexcreate(nullptr, &mutex) == 0) env->mem.mutex = mutex;
}

// An empty worker pool, as poolinit leaves it.
static void testenvpool(ZLVenv *env) {
  env->pool.outside.master = env;
  mutexcreate(nullptr, &env->pool.mutex);
}

ZLVenv *maketestenv(bool countmemory) {
  auto *env = static_cast<ZLVenv *>(std::calloc(1, sizeof(ZLVenv)));
  env->magic = ENV_MAGIC;
  env->state = 2;
  env->origin = env;
  env->master = env;
  env->refcount = 1;
  env->apitype = -1;
  env->versioncode = ENV_VERSIONCODE;
  env->terminatep = &env->terminate;
  env->memlimitflagp = &env->memlimitflag;
  env->logicalcores = 1;
  env->physicalcores = 1;
  env->err.msg = static_cast<char *>(std::calloc(1, 513));
#define PAR(id, type, lo, hi, dflt, dflttext, flags)                     \
  if ((type) == PT_INT) env->par[P_##id].i = static_cast<int32_t>(dflt); \
  if ((type) == PT_DBL) env->par[P_##id].d = (dflt);
#define PAR_MARK(id)
#include "env/params/parrows.inc"
#undef PAR
#undef PAR_MARK
  env->mem.nomemcount = env->par[P_ZELV_PAR_NOMEMCOUNT].i;
  if (countmemory) testenvcountmemory(env);
  testenvpool(env);
  return env;
}

void freetestenv(ZLVenv *env) {
  if (env == nullptr) return;
  poolstopidle(env);
  mutexfree(nullptr, env->pool.mutex);
  mutexfree(nullptr, env->mem.mutex);
  std::free(env->err.msg);
  env->magic = 0;
  std::free(env);
}

}  // namespace zelvon::test
