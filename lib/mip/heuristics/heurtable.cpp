// The table of the heuristics, by identifier.
#include "mip/heuristics/heurtable.h"

#include "mip/heuristics/heurgreedy.h"
#include "mip/heuristics/heurhailmary.h"
#include "mip/heuristics/heurrinsdive.h"
#include "mip/heuristics/heurrootround.h"
#include "mip/heuristics/heurbintarget.h"
#include "mip/heuristics/heurboundsubmip.h"
#include "mip/heuristics/heurimprove.h"
#include "mip/heuristics/heurrins.h"
#include "mip/heuristics/heurround.h"
#include "mip/heuristics/localsearch/heurimprovesol.h"
#include "mip/heuristics/heurlpdive.h"
#include "mip/heuristics/heurlurkbd.h"
#include "mip/heuristics/heurpartition.h"
#include "mip/heuristics/heurrelaxfix.h"

namespace zelvon {

namespace {

const heurrow table[] = {
    {0, "none", nullptr},
    {18, "rinsdive", heurrinsdiveentry},
    {16, "greedy", heurgreedyentry},
    {13, "rootround", heurrootroundentry},
    {22, "hailmary", heurhailmaryentry},
    {8, "fracround", heurfracroundentry},
    {9, "contfix", heurcontfixentry},
    {12, "intround", heurintroundentry},
    {14, "candround", heurcandroundentry},
    {23, "rins", heurrinsentry},
    {24, "rins2", heurrins2entry},
    {25, "rinsmirror", heurrinsentry},
    {26, "rinsmean", heurrins3entry},
    {30, "boundsubmip", heurboundsubmipentry},
    {37, "rangefix", heurrangefixentry},
    {39, "improve", heurimproveentry},
    {55, "bintarget", heurslot55entry},
    {LS_IMPROVEID, "heurimprovesol", heurimprovesolentry},
    {15, "repair and complete", heurslot15entry},
    {19, "LP dive (slot 19)", heurlpdiveentry},
    {20, "LP dive (slot 20)", heurlpdiveentry},
    {21, "LP dive (slot 21)", heurlpdiveentry},
    {51, "undercover", heurundercoverentry},
    {53, "partition", heurpartitionentry},
    {43, "relaxfix", heurrelaxfixentry},
    {38, "lurkbd", heurlurkbdentry},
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
