// The table of the heuristics, by identifier.
#include "mip/heuristics/heurtable.h"

#include "mip/heuristics/localsearch/heurimprovesol.h"

namespace zelvon {

namespace {

const heurrow table[] = {
    {0, "none", nullptr},
    {LS_IMPROVEID, "heurimprovesol", heurimprovesolentry},
};

}  // namespace

const heurrow *heurlookup(int32_t id) {
  for (const heurrow &r : table) {
    if (r.id == id && r.entry != nullptr) return &r;
  }
  return nullptr;
}

}  // namespace zelvon
