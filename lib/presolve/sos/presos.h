// Reductions of SOS sets and semi-continuous columns in the presolve working model: the clean-up
// of semi-continuous columns whose condition became trivial, and the clean-up of SOS sets from
// the current bounds with the dual removal of two-member SOS1 sets.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "runtime/workctr.h"

namespace zelvon {

struct prewmodel;

// Resolves the listed semi-continuous columns whose condition is trivial: a column that cannot
// be zero any more gets its threshold as lower bound, one with a zero threshold or fixed at an
// admissible value becomes ordinary, one whose threshold lies above its upper bound is fixed at
// zero. Others stay listed. 0, or the code of the fixing.
int preintbnds(ZLVenv *env, prewmodel *w, double inf);
// Simplifies the SOS sets from the bounds (zero-fixed members dropped, members forced to zero
// fixed, SOS2 sets narrowed to SOS1 sets where exact) and, with DualReductions, removes
// two-member SOS1 sets whose condition the uncrush restores. 0, 3 (a set cannot hold; its index
// is the working model's infidx), or the code of a fixing or record.
int presosdual(ZLVenv *env, prewmodel *w, double inf);

// Rows of at least two entries whose binary y carries a coefficient at least ZELV_PAR_PREBIGMSOS1
// times every other: y's term leaves the row for a bounded column that an SOS1 with y (or with
// its complement) switches. A row e x + f y <= 0 with f < 0 and x >= 0 (x <= 0 for e < 0) becomes
// the bound x <= -f/e (x >= -f/e), the row c + y = 1 and the SOS1 {x, c}. 0 or a growth code.
int prebigmsos1(ZLVenv *env, prewmodel *w, workctr *work);
// For each two-member SOS1 of a binary y and a column x with 0 in its range, the rows
// x + ub y <= ub and -x - lb y <= -lb (when the bounds are within 1e6), unless a row implies
// them. Only with ZELV_PAR_PRESOS1VUB 1, PreSOS1BigM negative and NumericFocus 0. 0 or a growth
// code.
int presos1bigm(ZLVenv *env, prewmodel *w, workctr *work);
// Adds b x + f y <= a unless an existing row of x implies it. 0 or a growth code.
int presos1vubrow(ZLVenv *env, prewmodel *w, int32_t x, int32_t y, double b, double f, double a,
                  workctr *work);

// Replaces SOS sets whose members' bounds are within the big-M limits by rows over new binary
// or integer columns (big-M, incremental, Gray-code or integer-count form, chosen by the
// encoding parameters or by size); the replaced sets are removed. wide raises the row limit of
// SOS2 sets. 0, 10001 or a growth code.
int presosbigmenc(ZLVenv *env, prewmodel *w, int wide, workctr *work);
// True for a binary column: type 'B', or an integer column with both bounds in {0, 1}.
bool presosbinary(const prewmodel *w, int32_t j);
// 1 when an equality row over exactly the n members, every coefficient equal to its non-zero
// right-hand side, exists (the members sum to 1).
int presosconvrow(prewmodel *w, int32_t n, const int32_t *members, workctr *work);
// Row b (of 2^bits entries) of the tables: bit b of the reflected binary code of k, and the
// number of flips of that bit up to k.
void presosgraybits(int32_t bits, uint8_t *table, workctr *work);
void presosgraycount(int32_t bits, int32_t *table, workctr *work);

}  // namespace zelvon
