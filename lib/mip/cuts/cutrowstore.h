// The product row store of a search: linear rows that bound the product of two columns,
//
//   x_I * x_J (sense) cK x_K + cI x_I + cJ x_J + d,      I < J, sense '<', '>' or '=',
//
// derived once at the root from three-entry rows (a binary O switching a bound of a column E in
// terms of a partner w), implications and cliques. For each value of O a bound of E linear in w
// is collected (a side); the two sides, E <= f1(w) O + f0(w) (1 - O), read as a bound of the
// product w O. The rows hold at every point of the model with O at 0 or 1.
#pragma once

#include <cstdint>
#include <unordered_set>
#include <vector>

#include "env/envlife/envrec.h"

namespace zelvon {

struct mipsearch;
struct workctr;

struct cutrowstore {
  int32_t count = 0;
  std::vector<int32_t> I, J, K;
  std::vector<char> sense;
  std::vector<double> cK, cI, cJ, d;
  // Built at the end of construction: rows firstbeg[c] .. firstbeg[c + 1] - 1 have I = c; the
  // rows with J = c are chained from head[c] through link (highest position first, -1 ends).
  std::vector<int32_t> firstbeg;
  std::vector<int32_t> head;
  std::vector<int32_t> link;
  // Keys (I, J, K, sense) of the rows, during construction only.
  struct key {
    int32_t I, J, K;
    char sense;
    bool operator==(const key &o) const {
      return I == o.I && J == o.J && K == o.K && sense == o.sense;
    }
  };
  struct keyhash {
    size_t operator()(const key &k) const;
  };
  std::unordered_set<key, keyhash> keys;
};

// Reads of a finished store; an absent store reads as an empty one.
int32_t cutrowstorecount(const cutrowstore *st);
// Fills every output that is given of row p.
void cutrowstoreget(const cutrowstore *st, int32_t p, int32_t *I, int32_t *J, int32_t *K,
                    char *sense, double *cK, double *cI, double *cJ, double *d);
// Rows *beg .. *end - 1 are those whose first column is c.
void cutrowstorefirst(const cutrowstore *st, int32_t c, int32_t *beg, int32_t *end);
// First row of the chain of rows whose second column is c, -1 when none; cutrowstorenext walks
// the chain (-1 at its end).
int32_t cutrowstoresecond(const cutrowstore *st, int32_t c);
int32_t cutrowstorenext(const cutrowstore *st, int32_t p);
// The tightest row of the product x_a x_b at x for sense s ('<': smallest upper bound among the
// '<' and '=' rows; '>': largest lower bound among the '>' and '=' rows): its position, -1 when
// none, and in *bound (may be null) its value (+-1e100 when none).
int32_t cutrowstorebest(const cutrowstore *st, const double *x, int32_t a, int32_t b, char s,
                        double *bound, workctr *work);
// Builds the first-column index and the second-column chains over n columns. 0 or 10001.
int cutrowstorechains(ZLVenv *env, cutrowstore *st, int32_t n, workctr *work);
void cutrowstorefree(ZLVenv *env, cutrowstore **stP);

// Compares the rows of each product of a sorted store in pairs (see cutrowstorederived): rows
// shown redundant are removed, a '<' and a '>' row with equal numbers become one '=' row, and the
// main search is marked infeasible when a difference cannot hold. 0 or an error code.
int cutrowstorereduce(cutrowstore *st, mipsearch *search, workctr *work);
// The relation a x_A + b x_B + c x_I + d x_J (sense) r, valid at every point of the model: with
// no term left it is checked (*infeasible 1 when violated, else *remove 1); a single '=' term
// fixes its column; otherwise it is propagated on the global bounds, and *remove (may be null)
// is 1 when the bounds imply it. 0 or an error code.
int cutrowstorederived(mipsearch *search, int32_t A, int32_t B, int32_t I, int32_t J, char sense,
                       double a, double b, double c, double d, double r, int *remove,
                       int *infeasible, workctr *work);

// Builds the store of the search into *slot (left empty when no row is found or the search is
// decided meanwhile). 0 or 10001.
int cutrowstorebuild(cutrowstore **slot, mipsearch *search, workctr *work);

}  // namespace zelvon
