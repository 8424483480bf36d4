/*
 * Keeps disjoint sets in an array of parent links and lists them as groups. Lookups may shorten
 * paths, so even uffind needs exclusive access. With a touched list, ufunion records items whose
 * link leaves zero, and ufreset and ufroots work from that list.
 */
#include "runtime/unionfind.h"

#include "runtime/memory.h"
#include "runtime/sort.h"
#include "runtime/workctr.h"

namespace zelvon {

namespace {

void chargework(workctr *wc, double units) {
  if (wc != nullptr && units > 0) workadd(wc, units);
}

bool isroot(const int32_t *links, int32_t i) { return links[i] == 0 || links[i] == i + 1; }

}  // namespace

int ufcreate(ZLVenv *env, unionfind **out, int32_t n, int32_t *links, int32_t *touched) {
  *out = nullptr;
  auto *uf = static_cast<unionfind *>(envcalloc(env, 1, sizeof(unionfind)));
  if (uf == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  uf->n = n;
  uf->touched = touched;
  // Caller links are used as they stand, so they must be zero for every item to start alone.
  if (links != nullptr) {
    uf->links = links;
    uf->callerlinks = 1;
  } else if (n > 0) {
    uf->links = static_cast<int32_t *>(envcalloc(env, static_cast<size_t>(n), sizeof(int32_t)));
    if (uf->links == nullptr) {
      envfree(env, uf);
      return ZLV_ERROR_OUT_OF_MEMORY;
    }
  }
  *out = uf;
  return 0;
}

void uffree(ZLVenv *env, unionfind **uf) {
  if (uf == nullptr || *uf == nullptr) return;
  if (!(*uf)->callerlinks) envfree(env, (*uf)->links);
  envfree(env, *uf);
  *uf = nullptr;
}

int32_t uffind(unionfind *uf, int32_t item) {
  int32_t *links = uf->links;
  int32_t i = item;
  // Path halving: every visited item is pointed at its grandparent.
  while (!isroot(links, i)) {
    int32_t parent = links[i] - 1;
    if (isroot(links, parent)) return parent;
    // The parent is no root, so its link is non-zero and this item stays marked as touched. In a
    // chain 0, 1, 2, 3 a find from 0 links 0 to 2, then returns 3.
    links[i] = links[parent];
    i = links[parent] - 1;
  }
  return i;
}

void ufunion(unionfind *uf, int32_t a, int32_t b) {
  int32_t ra = uffind(uf, a);
  int32_t rb = uffind(uf, b);
  if (ra == rb) return;
  int32_t *links = uf->links;
  // Must precede the stores below, which erase the zero that marks an unlinked root.
  if (uf->touched != nullptr) {
    if (links[ra] == 0) uf->touched[uf->ntouched++] = ra;
    if (links[rb] == 0) uf->touched[uf->ntouched++] = rb;
  }
  links[ra] = ra + 1;
  links[rb] = ra + 1;  // the root of b's set goes under the root of a's set
}

// Without a touched list the count stays 0 and no link is cleared.
void ufreset(unionfind *uf, workctr *wc) {
  int32_t k = uf->ntouched;
  for (int32_t t = 0; t < k; ++t) uf->links[uf->touched[t]] = 0;
  uf->ntouched = 0;
  chargework(wc, 2.0 * k);
}

int32_t uftouched(const unionfind *uf) { return uf->ntouched; }

void ufroots(unionfind *uf, int32_t all, int32_t *ngroups, int32_t *starts, int32_t *items,
             workctr *wc) {
  int32_t *touched = uf->touched;
  if (all) {
    uf->ntouched = uf->n;
    for (int32_t k = 0; k < uf->n; ++k) {
      touched[k] = k;
      items[k] = uffind(uf, k);
    }
  } else {
    for (int32_t k = 0; k < uf->ntouched; ++k) items[k] = uffind(uf, touched[k]);
  }
  int32_t listed = uf->ntouched;
  chargework(wc, 2.0 * listed);

  // Until the boundaries are found, items holds roots; sorting by them with touched carried along
  // puts each set side by side. Roots 1, 1, 4 give starts 0, 2, 3, so starts needs one entry more
  // than there are groups.
  sortintasci(listed, items, touched);
  int32_t groups = 0;
  for (int32_t k = 0; k < listed; ++k) {
    if (k == 0 || items[k] != items[k - 1]) starts[groups++] = k;
  }
  for (int32_t k = 0; k < listed; ++k) items[k] = touched[k];
  starts[groups] = listed;
  *ngroups = groups;
  chargework(wc, 2.0 * listed);
}

}  // namespace zelvon
