// Integer bound tightening of an equality row whose bounded integer columns fall into at most
// five weight groups (columns with equal absolute coefficients). With the row divided by the
// gcd of the weights it reads v_1 y_1 + ... + v_n y_n = R over integer group sums y_k; the
// bounds of every group of one column are tightened: for two groups by rounded propagation, for
// three or four by the nearest remainder the other groups can make up exactly.
#pragma once

#include <cstdint>

namespace zelvon {

struct prewmodel;

struct pregroupset {
  int32_t active;      // 1 while the row qualifies; 0 switches the step off
  int32_t ngroups;     // at most 5
  int32_t nsingle;     // groups of exactly one column
  int32_t nchanged;    // entries of changed
  int32_t infeasible;  // the row cannot be met
  double tol;          // integrality tolerance
  double rhs;          // R: in row units, after the division by gcd an integer
  double value[5];     // absolute coefficient, after the division an integer weight
  char neg[5];         // the group was opened by a negative coefficient: y = -x
  int32_t count[5];    // columns in the group
  int32_t col[5];      // the group's first column
  double lo[6];        // bounds of y_k; slot 5 holds the tentative bound being worked on
  double hi[6];
  int32_t order[5];    // groups by value, descending
  int32_t changed[5];  // groups whose bounds changed
  double gcd;          // the divisor of the weights
};

// Tightens the single-column groups of an active set of two, three or four groups; sets
// nchanged and may set infeasible. 0.
int pregroupbnds(pregroupset *set);

// Mode 0 works on the lower bound of group k, mode 1 on its upper; the others are o1, o2, o3.
// The tentative bound goes to slot 5 of lo (mode 0) or hi (mode 1); *changed grows by one when
// it moved. May set infeasible.
void pregroup3search(pregroupset *set, int mode, int32_t k, int32_t o1, int32_t o2, int32_t o3,
                     int32_t *changed);

// The value of v_p y_p + v_q y_q within the groups' bounds closest to t on the allowed side:
// mode 0 the largest value <= t, mode 1 the smallest >= t. *infeasible is set when no value
// lies on that side.
void prediophant2(double t, int32_t p, int32_t q, int mode, const pregroupset *set, double *result,
                  int *infeasible);

// Writes the changed groups' bounds to their columns (activities updated, columns marked): 0,
// or 3 when the set is infeasible (the row is stored as the infeasible row).
int pregroupapply(pregroupset *set, int32_t row, prewmodel *w);

}  // namespace zelvon
