// Union-find over the items 0 .. n-1. Links are stored so that an all-zero array means every
// item is alone: 0 = untouched root, i + 1 = touched root i, any other v = parent v - 1. With a
// touched list (owned by the caller) a reset clears only the items whose links changed, so one
// structure can be reused across many small problems.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct workctr;

struct unionfind {
  int32_t *links;
  int32_t ntouched;
  int32_t *touched;  // caller-owned, room for n items, or NULL
  int32_t n;
  int32_t callerlinks;  // 1 when links belong to the caller (not released)
};

int ufcreate(ZLVenv *env, unionfind **out, int32_t n, int32_t *links, int32_t *touched);
void uffree(ZLVenv *env, unionfind **uf);
int32_t uffind(unionfind *uf, int32_t item);
void ufunion(unionfind *uf, int32_t a, int32_t b);
void ufreset(unionfind *uf, workctr *wc);
int32_t uftouched(const unionfind *uf);
// Lists the sets as groups: the items of group g are items[starts[g]] .. items[starts[g+1]-1],
// groups in ascending order of their root. With the all flag every item is listed (this needs a
// touched list); otherwise only the touched ones.
void ufroots(unionfind *uf, int32_t all, int32_t *ngroups, int32_t *starts, int32_t *items,
             workctr *wc);

}  // namespace zelvon
