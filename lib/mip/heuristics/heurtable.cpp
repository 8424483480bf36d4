// The table of the heuristics, by identifier.
#include "mip/heuristics/heurtable.h"

namespace zelvon {

namespace {

const heurrow table[] = {
    {0, "none", nullptr},
    {15, "repair and complete", heurslot15entry},
};

}  // namespace

const heurrow *heurlookup(int32_t id) {
  for (const heurrow &r : table) {
    if (r.id == id && r.entry != nullptr) return &r;
  }
  return nullptr;
}

}  // namespace zelvon
