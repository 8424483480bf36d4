// The factor-side part of a dual pivot: the entering column is solved through the basis (its
// spike kept for the factor update), the pivot element at the leaving row is taken out, and the
// leaving row's pricing weight and the steepest-edge vector tau are made ready for the update.
//
// Vectors of the work area's width (spxwidthof): colin holds the entering column a_q on input,
// colout receives B^-1 a_q without its leaving-row entry (read by the factor update), col2out
// holds rho = B^-T e_r (or the gathered reference-framework row) on entry and tau at colout's
// places on return.
#pragma once

namespace zelvon {

struct spxwork;
struct workctr;

// FTRAN of the entering column entervar for the pending pivot (leaverow, entervar); sets colpivot
// and leaveweight. objchange is the objective change of the step (kept for the caller's trace).
template <typename T>
void luftranenter(spxwork *work, workctr *wc, double objchange);

}  // namespace zelvon
