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
#include "mip/heuristics/heurzeroobj.h"
#include "mip/heuristics/heurpropround.h"
#include "mip/heuristics/heurpartsub.h"
#include "mip/heuristics/heurhints.h"
#include "mip/heuristics/heurlocalimprove.h"
#include "mip/heuristics/heurqubork2.h"
#include "mip/heuristics/heurfeasjump.h"
#include "mip/heuristics/heurpdhgmip.h"
#include "mip/heuristics/heurminrel.h"
#include "mip/heuristics/heurint2bin.h"
#include "mip/heuristics/heurfeaspump.h"
#include "mip/heuristics/heurcardtwoopt.h"
#include "mip/heuristics/heurinfimprove.h"
#include "mip/heuristics/heurbin2.h"
#include "mip/heuristics/heurbin.h"
#include "mip/heuristics/heurfixedcharge.h"
#include "mip/heuristics/norel/heurnorel.h"
#include "mip/heuristics/heurlurkbd.h"
#include "mip/heuristics/heurpartition.h"
#include "mip/heuristics/heurrelaxfix.h"
#include "mip/heuristics/heurnlp.h"
#include "mip/heuristics/heurnlrestrict.h"
#include "mip/heuristics/heurnlround.h"

namespace zelvon {

namespace {

// Registers the heuristics and resolves an identifier to its row, so that callers reach them all
// through the one heurentry signature. heurlookup scans the rows in order and returns a pointer to
// the matching row; the caller fills a heurargs and calls the row's entry. One entry may serve
// several identifiers, as heurlpdiveentry does for 19, 20 and 21, and the row is not handed to it,
// so whatever depends on the identifier has to come through heurargs. A row with a null entry
// counts as not registered, so identifier 0 resolves to NULL.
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
    {29, "zero objective", heurzeroobjentry},
    {10, "propagation rounding", heurproproundentry},
    {36, "RelaxObj", heurpartsubentry},
    {17, "hints", heurhintsentry},
    {46, "qubo local search", heurqubolsentry},
    {52, "qubo rank-2", heurqubork2entry},
    {59, "feasibility jump", heurfeasjumpentry},
    {57, "PDHGMIP", heurpdhgmipentry},
    {31, "minrel", heurminrelentry},
    {34, "int2bin", heurint2binentry},
    {28, "feaspump", heurfeaspumpentry},
    {41, "cardinality two-exchange", heurcardtwooptentry},
    {44, "infeasibility improvement", heurinfimproveentry},
    {45, "set-partitioning search", heurbin2entry},
    {11, "binary assignment", heurbinentry},
    {33, "fixed charge", heurfixedchargeentry},
    {27, "norel", heurnorelentry},
    {56, "norel tree", heurnorelentry},
    {53, "partition", heurpartitionentry},
    {43, "relaxfix", heurrelaxfixentry},
    {38, "lurkbd", heurlurkbdentry},
    {47, "NLP (root)", heurnlpentry},
    {48, "NLP (final root)", heurnlpentry},
    {49, "NLP (integral node)", heurnlpentry},
    {50, "NLP (node)", heurnlpentry},
    {58, "nonlinear restriction", heurnlrestrictentry},
    {6, "nlround", heurnlroundentry},
    {7, "nlround2", heurnlround2entry},
};

// The rows a test put in place of the table (NULL: the table).
const heurrow *overriderows = nullptr;
// Meaningful while overriderows is set, and 0 otherwise. Both are plain globals without a lock,
// which is why they may change only while no search runs.
int32_t overridecount = 0;

}  // namespace

const heurrow *heurlookup(int32_t id) {
  // An override replaces the table completely: an identifier missing from its rows gives NULL and
  // does not fall back to the built-in row. With rows set and a count of 0, every lookup therefore
  // gives NULL.
  if (overriderows != nullptr) {
    for (int32_t k = 0; k < overridecount; ++k) {
      // The result points into the array the test supplied, not into a copy of it.
      if (overriderows[k].id == id && overriderows[k].entry != nullptr) return &overriderows[k];
    }
    return nullptr;
  }
  // The first row with the identifier and an entry wins, so a second row added for the same
  // identifier would not be reached.
  for (const heurrow &r : table) {
    if (r.id == id && r.entry != nullptr) return &r;
  }
  return nullptr;
}

void heurtableoverride(const heurrow *rows, int32_t count) {
  // Stores the pointer alone, so the rows must outlive the override and every row pointer that
  // heurlookup gave out meanwhile.
  overriderows = rows;
  // Clearing with NULL also resets the count, whatever count was passed.
  overridecount = rows != nullptr ? count : 0;
}

}  // namespace zelvon
