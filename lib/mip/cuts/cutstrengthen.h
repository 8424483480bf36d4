// Lifting of binary literals into a cut through the search's cliques and implications.
//
// For a cut sum c_i x_i <= e, a literal L that forces some of the cut's columns to the end of
// their range that lowers the activity lowers the cut's largest activity h by gain(L) whenever
// it is true. The cut then stays valid with beta_L L added on the left, beta_L = e - h + gain(L).
// Literals taken together must be pairwise exclusive (share a clique), so that at most one of
// them is true at any point and their coefficients do not add up.
#pragma once

#include <cstdint>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

// Scratch of the lifting, kept by its owner between calls: per literal slot (c for x_c = 1,
// n + c for x_c = 0) the gain, the call that last touched it and the candidate that last
// credited it; the touched slots of the current call.
struct cutstrwork {
  int32_t n = 0;
  uint32_t call = 0;
  std::vector<double> gain;
  std::vector<uint32_t> touchcall;
  std::vector<int32_t> creditor;
  std::vector<int32_t> touched;
};

cutstrwork *cutstrworknew(ZLVenv *env);
void cutstrworkfree(ZLVenv *env, cutstrwork **workP);

// Lifts binary literals into the '<' cut (ind, val) <= *rhs over the search's global bounds.
// Every entry is a candidate. xval (n values, may be null) ranks the literals worth lifting: a
// literal whose value at xval is larger comes first. A cut with a column of infinite range, or
// one that its largest activity keeps 1e-4 below the right-hand side, is left as it is. On
// return *lifted (may be null) is the number of literals added; entries of one column are
// merged and fixed columns moved into the right-hand side. 0, or 10001.
int cutstrengthen(mipsearch *search, cutstrwork *w, const double *xval, std::vector<int32_t> *ind,
                  std::vector<double> *val, double *rhs, int32_t *lifted, workctr *work);

}  // namespace zelvon
