// Special structures of the search's problem found at set-up (see mipstruct.h).
#include "mip/search/mipstruct.h"

#include "mip/search/mipsearch.h"
#include "runtime/memory.h"

namespace zelvon {

int mipcontmark(mipsearch * /*s*/) { return 0; }

int mipbranchsets(mipsearch * /*s*/) { return 0; }

int mipflowchains(mipsearch * /*s*/, workctr * /*work*/) { return 0; }

int mipdefinedcols(mipsearch * /*s*/, workctr * /*work*/) { return 0; }

void mipstructfree(ZLVenv *env, mipsearch *s) {
  envfree(env, s->soscont);
  s->soscont = nullptr;
  envfree(env, s->brsetbeg);
  envfree(env, s->brsetind);
  s->brsetbeg = s->brsetind = nullptr;
  s->nbrsets = 0;
  envfree(env, s->defcol);
  envfree(env, s->defrow);
  s->defcol = s->defrow = nullptr;
  s->ndefcols = 0;
}

}  // namespace zelvon
