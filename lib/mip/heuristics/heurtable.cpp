// The table of the heuristics, by identifier.
#include "mip/heuristics/heurtable.h"

namespace zelvon {

int heurfracroundrow(heurargs &a);
int heurintroundrow(heurargs &a);
int heurrinsrow(heurargs &a);

namespace {

const heurrow table[] = {
    {0, "none", nullptr},
    {8, "heurfracround", heurfracroundrow},
    {12, "heurintround", heurintroundrow},
    {23, "heurrins", heurrinsrow},
};

// The rows a test put in place of the table (NULL: the table).
const heurrow *overriderows = nullptr;
int32_t overridecount = 0;

}  // namespace

const heurrow *heurlookup(int32_t id) {
  if (overriderows != nullptr) {
    for (int32_t k = 0; k < overridecount; ++k) {
      if (overriderows[k].id == id && overriderows[k].entry != nullptr) return &overriderows[k];
    }
    return nullptr;
  }
  for (const heurrow &r : table) {
    if (r.id == id && r.entry != nullptr) return &r;
  }
  return nullptr;
}

void heurtableoverride(const heurrow *rows, int32_t count) {
  overriderows = rows;
  overridecount = rows != nullptr ? count : 0;
}

}  // namespace zelvon
