// Row classes and column locks of a search, made at setup: a flag word per row of the search's
// problem with the counts of the row classes, the column locks (rows that stop a column from
// moving up or down) with each column's equality rows, and the rounding levels that order the
// columns so that each can be rounded in its free direction once the columns before it are.
// Rows are read as sum a_j x_j <= b or = b over the search domain's bounds at setup.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// Row flag bits.
enum : uint32_t {
  RF_ALLPOS = 0x1,          // every coefficient positive (also an empty row)
  RF_ALLNEG = 0x2,          // every coefficient negative (also an empty row)
  RF_EQUALMAG = 0x4,        // all coefficient magnitudes equal within 1e-10
  RF_ALLBIN = 0x8,          // every column binary
  RF_SOMEBIN = 0x10,
  RF_SOMEGENINT = 0x20,     // some column general integer
  RF_SOMEOTHER = 0x40,      // some column neither binary nor general integer
  RF_MIXED = 0x80,          // RF_SOMEOTHER and some binary or general integer column
  RF_NEGLB = 0x100,         // some column with a negative lower bound
  RF_POSUB = 0x200,         // some column with a positive upper bound
  RF_ALLVB = 0x400,         // every column in a variable-bound relation (also an empty row)
  RF_ALLSWBIN = 0x800,      // every column a binary switching a variable-bound relation
  RF_BINPACK = 0x1000,      // RF_PACK over binaries only
  RF_BINCOVER = 0x2000,     // RF_COVER over binaries only
  RF_BINPART = 0x4000,      // RF_PART over binaries only
  RF_PACK = 0x8000,         // one step up of any column from the least activity reaches b
  RF_COVER = 0x10000,       // one step down of any column from the largest activity meets b
  RF_PART = 0x20000,        // an equation with RF_PACK or RF_COVER (all three set)
  RF_BIGCOEF = 0x40000,     // an integer column's coefficient covers the row's largest excess
  RF_SWITCHNEG = 0x80000,   // switching row, the switching binary's coefficient not positive
  RF_SWITCHPOS = 0x100000,  // switching row, the switching binary's coefficient positive
  RF_TWOENTRIES = 0x200000,
};

// Row classes, counted in the first class that applies (equations are also counted among the
// equality rows).
enum rowclassid : int32_t {
  RC_BINPART,
  RC_BINCOVER,
  RC_BINPACK,
  RC_BINCARD,
  RC_BINPREC,
  RC_BINKNAP,
  RC_INTPART,
  RC_INTCOVER,
  RC_INTPACK,
  RC_INTEQCOEF,
  RC_GENINT,
  RC_BINCARDEQ,
  RC_INTEQCOEFEQ,
  RC_SWBIN,
  RC_SWBINEQ,
  RC_BINKNAPEQ,
  RC_GENINTEQ,
  RC_BIGCOEF,
  RC_SWITCH,
  RC_MIXEDROW,
  RC_CONTINUOUS,
  RC_EQUALITY,
  RC_NUMCLASSES
};

struct miprowclasses {
  int32_t count[RC_NUMCLASSES];
  int32_t nononlinear;  // 1: no bilinear or nonlinear constraints
  int32_t m;
  int32_t n;
  double *minabs;    // per row: smallest coefficient magnitude (1e100 for an empty row)
  double *maxabs;    // largest (0 for an empty row)
  uint32_t *flags;   // per row
  // Per column: its equality rows eqrows[eqbeg[j] .. eqbeg[j + 1]) in row order, the rows that
  // lock it upwards (a positive coefficient in a '<' row) and downwards, and those of them that
  // carry RF_BIGCOEF. NULL until mipcollocks ran.
  int64_t *eqbeg;
  int32_t *eqrows;
  int32_t *eqcount;
  int32_t *uplocks;
  int32_t *downlocks;
  int32_t *bigup;
  int32_t *bigdown;
  // Rounding levels (NULL when no column is free of locks in a direction, or with Heuristics
  // 0): per column +k (round up at level k), -k (round down at level k) or 0 (not reached), and
  // per constraint the level at which it was released (2000000000 never): the m rows, then the
  // quadratic constraints, then the bilinear rows.
  int32_t *collevel;
  int32_t *rowlevel;
  // Per quadratic constraint then per bilinear row its flags (QF_ bits; NULL before
  // mipqconsclassify or without either), and per column its occurrences in the product terms
  // of bilinear rows (NULL without bilinear rows).
  int32_t nqcons;
  int32_t *qflags;
  int32_t *bilcount;
};

// Flags of quadratic constraints and bilinear rows.
enum : int32_t {
  QF_DISTINCT = 0x1,  // no column occurs twice among the linear part and the product terms
};

// Flags and class counts of every row into search->rowclasses (made on first use). With every
// row of equal magnitudes and MasterKnapsackCuts at -1 the search's master-knapsack level would
// be 0; no such cut family is built. 0 or 10001.
int miprowclassify(mipsearch *search, workctr *work);
// Flags of every quadratic constraint and bilinear row (miprowclassify first). 0 or 10001.
int mipqconsclassify(mipsearch *search, workctr *work);
// Column locks and equality-row lists from the row flags (miprowclassify first), with the
// occurrences of the columns in quadratic constraints and bilinear rows: an equality among them
// counts in the column's equality count (not in its list), a linear entry locks by its sign, a
// product term by the signs its partner can take. 0 or 10001.
int mipcollocks(ZLVenv *env, mipsearch *search);
// Rounding levels from the locks (mipcollocks first), only when Heuristics is not 0: columns
// without equality rows and free of locks in one direction start at level 1; a column reaches
// level k + 1 when the rows released by the columns of level k were the last to lock it in a
// direction. 0 or 10001.
int miproundlevels(ZLVenv *env, mipsearch *search, workctr *work);
void miprowclassesfree(ZLVenv *env, miprowclasses **recP);

}  // namespace zelvon
