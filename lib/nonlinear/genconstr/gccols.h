// The general constraints as a whole: the columns they touch, their renumbering when columns are
// deleted, counts by kind, coefficient ranges and their share of the model fingerprint.
#pragma once

#include <cstdint>

#include "model/store/mdlrec.h"
#include "nonlinear/genconstr/gcstore.h"

namespace zelvon {

// gccolumns without a list on every applied entry (those with mask[i] non-zero when a mask is
// given).
void gcmarkcols(const ZLVmodel *model, const int32_t *mask, int32_t *flags);
// A size measure of the applied entries: nvars + 1 for MAX, MIN, AND, OR, NORM and INDICATOR,
// nnodes + 1 for NL, plen for POLY, 2 for the others.
int64_t gcsizesum(const mdldata *d);

// Renumbers the columns of every general constraint after columns were deleted (map[j]: the new
// index of column j, negative when deleted); operands of MAX, MIN, AND, OR, NORM and INDICATOR
// that were deleted are dropped (an indicator's coefficients with them). When an entry would lose
// its first or second column field or a variable node: 10029 "General constraint %d became
// invalid after removal of variable" naming the first such entry, and nothing is renumbered (the
// update then removes no column either).
int gcremapcols(ZLVmodel *model, const int32_t *map);

// Counts the applied entries by kind: NL entries and function entries treated as nonlinear
// (FuncNonlinear 1, or -1 with the parameter FuncNonlinear set) in nl (skipped when nl is NULL),
// every other entry in lin.
void gccountbytype(const ZLVmodel *model, int32_t lin[GC_NUMKINDS], int32_t nl[GC_NUMKINDS]);

// Positions in the output of gccoefranges (each a largest and a smallest absolute value).
enum gcrangepos : int {
  GCR_MAXPWLX,
  GCR_MINPWLX,
  GCR_MAXPWLY,
  GCR_MINPWLY,
  GCR_MAXMAXC,
  GCR_MINMAXC,
  GCR_MAXMINC,
  GCR_MINMINC,
  GCR_MAXINDCOEF,
  GCR_MININDCOEF,
  GCR_MAXINDRHS,
  GCR_MININDRHS,
  GCR_COUNT
};
// Ranges of the interior PWL breakpoints (zeros included), of the non-zero MAX constants above
// -1e30 and MIN constants below 1e30, and of the non-zero indicator coefficients and right-hand
// sides. A largest value is 0 and a smallest one 1e100 when nothing contributes.
void gccoefranges(const ZLVmodel *model, double out[GCR_COUNT]);

// Folds the applied entries into the running hash of the model fingerprint.
void gcfingerprint(const ZLVmodel *model, uint64_t *hash);

}  // namespace zelvon
