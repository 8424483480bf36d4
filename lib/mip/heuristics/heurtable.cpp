// The table of the heuristics, by identifier.
#include "mip/heuristics/heurtable.h"

#include "mip/heuristics/heurgreedy.h"
#include "mip/heuristics/heurhailmary.h"
#include "mip/heuristics/heurrinsdive.h"
#include "mip/heuristics/heurrootround.h"

namespace zelvon {

namespace {

const heurrow table[] = {
    {0, "none", nullptr},
    {18, "rinsdive", heurrinsdiveentry},
    {16, "greedy", heurgreedyentry},
    {13, "rootround", heurrootroundentry},
    {22, "hailmary", heurhailmaryentry},
};

}  // namespace

const heurrow *heurlookup(int32_t id) {
  for (const heurrow &r : table) {
    if (r.id == id && r.entry != nullptr) return &r;
  }
  return nullptr;
}

}  // namespace zelvon
