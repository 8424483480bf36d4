// Flow path cuts. Rows whose continuous (or general integer) columns have coefficients +-1 and
// lower bounds 0 are read as flow balance nodes "inflow - outflow <= demand" (an equality in
// either direction); a path is a chain of such rows joined by arcs that leave one row and enter
// the next. Summing the path rows from position k to its end bounds the flow entering at k or
// later by the demand D_k downstream of k plus the flow leaving the path there, so
//
//   sum over chosen inflow arcs j of (x_j - D_{k(j)} y_j) - sum of outflow arcs <= 0
//
// holds whenever y_j = 0 forces x_j = 0 (arcs without such a binary carry D_{k(j)} on the
// right-hand side instead). A binary shared by several arcs carries the largest of their D.
#pragma once

#include <cstdint>
#include <vector>

namespace zelvon {

struct mipsearch;
struct sepstop;
struct workctr;

// The view of a problem the separator reads: rows (sense '<' or '=') by row and by column,
// global bounds (fixed columns move into a copy of the right-hand sides, which decides the
// directions in which '=' rows are read), the binary y whose zero forces each column to zero
// (vub[j], or -1), and the LP point. Bounds beyond 1e6 in magnitude are read as infinite.
struct flowpathin {
  int32_t n = 0;
  int32_t m = 0;
  const int64_t *rbeg = nullptr;
  const int32_t *rind = nullptr;
  const double *rval = nullptr;
  const int64_t *cbeg = nullptr;
  const int32_t *cind = nullptr;
  const double *cval = nullptr;
  const char *sense = nullptr;
  const double *rhs = nullptr;
  const char *vtype = nullptr;
  const double *lb = nullptr;
  const double *ub = nullptr;
  const int32_t *vub = nullptr;
  const double *x = nullptr;
  int32_t maxlen = 100;  // longest path; below 2 no cut is made
  double inttol = 1e-5;  // an arc carries flow above this
  double budget = 1e8;   // work units the call may spend
  // The search's stop test, asked before every start row and direction (null: none); the
  // units spent so far are handed to it.
  sepstop *stop = nullptr;
};

struct flowpathcut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0.0;
};

// The path cuts of the point, one per start row and direction that gave a path of more than one
// row with a positive score (not yet checked for violation). *work grows by the units spent.
void flowpathcuts(const flowpathin &in, std::vector<flowpathcut> *cuts, double *work);

// The binary whose zero forces each column to zero: from the search's implications (y = 0
// gives x <= 0 on a column of lower bound 0) and from its two-term rows a x + b y <= 0 with
// a > 0 > b. vub gets n entries.
void flowpathvubs(const mipsearch *search, const double *lb, const double *ub,
                  std::vector<int32_t> *vub);

// Files the violated flow path cuts of x in the search's pool; *count grows by their number.
int sepflowpath(mipsearch *search, const double *x, int32_t *count, workctr *work);

}  // namespace zelvon
