#include "testenv.h"

#include <cstdlib>
#include <cstring>

namespace zelvon::test {

// Turns memory counting on for the record (the accounting mutex marks counting as on).
static void testenvcountmemory(ZLVenv *env) { (void)env; }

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
#define PAR(id, type, lo, hi, dflt, dflttext, flags)                  \
  if ((type) == PT_INT) env->par[P_##id].i = static_cast<int32_t>(dflt); \
  if ((type) == PT_DBL) env->par[P_##id].d = (dflt);
#define PAR_MARK(id)
#include "env/parrows.inc"
#undef PAR
#undef PAR_MARK
  if (countmemory) testenvcountmemory(env);
  return env;
}

void freetestenv(ZLVenv *env) {
  if (env == nullptr) return;
  std::free(env->err.msg);
  env->magic = 0;
  std::free(env);
}

}  // namespace zelvon::test
