// Cuts over products of pairs of bounded columns. The search's product rows (and its cliques
// for two binaries) relate a product x_i x_j to a linear expression; over a small set of
// columns whose pairs are all related this way two families of inequalities are valid:
//
// - BQP cuts (type 25): in coordinates where every column lies in [0, 1] (y = (x - l) / (u - l),
//   Y_ij standing for y_i y_j), the clique inequalities
//       alpha sum y'_k - sum over pairs Y'_ij <= alpha (alpha + 1) / 2
//   with some members complemented (y' = 1 - y), alpha = 1 for any box and up to 10 when every
//   member is binary; the triangle inequality is the case of three members and alpha = 1.
// - PSD cuts (type 26): the matrix [[1, x^T], [x, X]] with X_jk = x_j x_k is positive
//   semidefinite at every point; an eigenvector v of a negative eigenvalue at the LP point gives
//   v^T M v >= 0.
//
// Each product term is then replaced by the side of its relation that keeps the inequality
// valid (or by a bound of the product), so the cuts hold at every feasible point of the model.
// The sets are triangles of the product graph (columns as nodes, related pairs as edges),
// grown by further related columns up to ten members.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelvon {

struct cutrowstore;
struct mipsearch;
struct workctr;

// Files the BQP cuts (bqp non-zero) and PSD cuts (psd non-zero) of the point x, over the
// search's global bounds, in its pool; *count grows by the number filed. bqplevel and psdlevel
// are the families' levels (above 1 the sets are always grown). 0 or 10001.
int sepbqp(mipsearch *search, const double *x, int bqp, int psd, int32_t bqplevel,
           int32_t psdlevel, int32_t *count, workctr *work);

// The relation of a pair of members (i, j), i before j. code >= 0: a product row of the store
// (row, its sense dir and the normalised product value Y at the point); -1: the product is 0;
// -2: it equals the first member; -3: it equals the second; -4: first + second - 1 (two binaries
// of a clique); -5: nothing known (the product lies in [0, 1]).
struct bqppair {
  int32_t code = -5;
  int32_t row = -1;
  char dir = '=';
  double Y = 0.0;
};
// Pair (i, j), i < j, of a set sits at position j (j - 1) / 2 + i.
inline int32_t bqppairat(int32_t i, int32_t j) { return j * (j - 1) / 2 + i; }

// A candidate cut: sum val x_ind <= rhs.
struct bqpcut {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs = 0.0;
  int32_t type = 0;
};

// A sparse accumulator over the columns (zero between uses) with a constant, in which cuts are
// assembled.
struct bqpacc {
  std::vector<double> val;
  std::vector<char> in;
  std::vector<int32_t> list;
  double con = 0.0;
  explicit bqpacc(int32_t ncols)
      : val(static_cast<size_t>(ncols), 0.0), in(static_cast<size_t>(ncols), 0) {}
  void add(int32_t c, double v) {
    if (in[c] == 0) {
      in[c] = 1;
      list.push_back(c);
    }
    val[c] += v;
  }
  // Adds factor times the linear side of product row `row` of the store.
  void product(const cutrowstore *store, int32_t row, double factor);
  // Appends sum val x <= rhs - con (type) to out when x violates it by at least minviol;
  // entries of magnitude 1e-13 or less are dropped and columns fixed in lb/ub go into the
  // right-hand side. Clears the accumulator. Returns 1 when appended.
  int emit(const double *x, const double *lb, const double *ub, double rhs, int32_t type,
           double minviol, std::vector<bqpcut> *out);
};

// The most violated clique inequality of the set of n members with normalised values y, binary
// flags and pair relations: the complement mask (bit k: member k complemented), its alpha and
// its violation. *units grows by the work spent.
void bqpbestswitch(int32_t n, const double *y, const char *binary, const bqppair *pairs,
                   uint32_t *mask, int32_t *alpha, double *violation, double *units);

// The cut of the clique inequality of the set (columns cols, bounds lb/ub of the search) for
// mask and alpha, over the columns, each product term replaced by its row of the store or
// bounded; appended to out when x violates it by at least 1e-4. *units grows.
void bqpcliquecut(const cutrowstore *store, const double *x, const double *lb, const double *ub,
                  int32_t n, const int32_t *cols, const bqppair *pairs, uint32_t mask,
                  int32_t alpha, bqpacc *acc, std::vector<bqpcut> *out, double *units);

// The PSD cut of the set of n columns cols whose pairs all have a relation (code -5 gives no
// cut), over the bounds lb/ub; appended to out when its violation exceeds 0.001. Returns 1 when
// a cut was appended. *units grows.
int seppsdcut(const cutrowstore *store, const double *x, const double *lb, const double *ub,
              int32_t n, const int32_t *cols, const bqppair *pairs, bqpacc *acc,
              std::vector<bqpcut> *out, double *units);

}  // namespace zelvon
