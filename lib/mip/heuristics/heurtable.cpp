// The table of the heuristics, by identifier.
#include "mip/heuristics/heurtable.h"

#include "mip/heuristics/heurlpdive.h"

namespace zelvon {

namespace {

const heurrow table[] = {
    {0, "none", nullptr},
    {19, "LP dive (slot 19)", heurlpdiveentry},
    {20, "LP dive (slot 20)", heurlpdiveentry},
    {21, "LP dive (slot 21)", heurlpdiveentry},
    {51, "undercover", heurundercoverentry},
};

}  // namespace

const heurrow *heurlookup(int32_t id) {
  for (const heurrow &r : table) {
    if (r.id == id && r.entry != nullptr) return &r;
  }
  return nullptr;
}

}  // namespace zelvon
