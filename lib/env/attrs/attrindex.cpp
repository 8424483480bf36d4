// The attribute name index: the canonical form of every row name of the static attribute table,
// mapped to its row index.
#include "env/attrs/attrindex.h"

#include <cstring>

#include "env/attrs/attrtable.h"
#include "runtime/checks.h"
#include "runtime/nametab.h"
#include "runtime/numeric.h"

namespace zelvon {

int attrnameindex(ZLVenv *env) {
  nametab *index = nullptr;
  int rc = nametabcreate(env, nextprime(1000), 0, 0, &index);
  if (rc != 0) return rc;
  int32_t count = 0;
  while (std::strcmp(attrinit[count].name, "End") != 0) ++count;
  char canon[513];
  for (int32_t i = 0; i < count; ++i) {
    canonname(attrinit[i].name, canon);
    rc = nametabadd(env, index, canon, i);
    if (rc != 0) {
      nametabfree(env, &index);
      return rc;
    }
  }
  env->attrindex = index;
  env->numattrindex = count;
  return 0;
}

}  // namespace zelvon
