// Repair of violated constraints by chains of single-column shifts: given the point state and a
// list of constraints that a preceding change broke, heurlsrepair looks for one accepted shift
// per listed constraint that makes it hold again without breaking anything else and without
// losing the caller's objective improvement. It hands the chain back as a move list and leaves
// the state as it found it, so the caller decides whether to take the chain.
#pragma once

#include <cstdint>

#include "mip/heuristics/localsearch/lspoint.h"

namespace zelvon {

// Repairs the listed constraints (numbered as in lspoint.h: rows, quadratic and bilinear
// constraints, SOS constraints, function rows) in list order within budget ticks of work. A row
// is repaired by the first of its entries, in row order, whose shift onto the row's right-hand
// side (integral for an integer column in an equation, rounded away from zero in an inequality)
// passes heurlstest with the model's bounds and with the objective reference *objchange; a
// quadratic or bilinear constraint by the first of its columns, in order of appearance, whose
// shift onto a root of the constraint's boundary (the constraint read as a quadratic in that
// column) passes; an SOS constraint by zeroing its non-zero members in set order until it holds;
// a function row by putting its result onto the function value or, failing that, its argument
// onto the point where the function meets the result. cols (one int per column), lin and sq (one
// double per column, all zero) are scratch for the quadratic and bilinear constraints, left zero
// (NULL when the problem has none). Accepted shifts are applied (their objective changes added to *objchange) and
// logged in log, whose arrays have room for one entry per column. On return the state equals its
// value on entry (up to rounding; sosfirst entries may have been reset or filled in) and
// log->count is the number of moves of the chain, or -1 when a constraint could not be repaired
// or the budget ran out. Applying the logged moves to the state reproduces the repaired point.
void heurlsrepair(double budget, const lsmodel &model, int32_t count, const int32_t *list,
                  heurlspoint &pt, int32_t *cols, double *lin, double *sq, heurlsmovelog *log,
                  double *objchange, workctr *work);

}  // namespace zelvon
