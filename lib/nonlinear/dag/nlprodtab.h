// The product term table of the reformulation of nonlinear rows and the bilinear product chains
// built from it.
//
// Every product of columns the reformulation meets is registered with the column that must equal
// it; equal products share one result column. Products of two columns are pairs; products of
// three to twenty columns are n-ary entries (longer ones are split into groups first). At the
// end nlprodchain breaks every n-ary product into a chain of pairs, sharing known pairs and
// pairs common to many products, and writes r - x y = 0 for every pair and a - b = 0 for every
// link between columns found equal.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"
#include "model/store/mdlrec.h"
#include "runtime/hashtab.h"
#include "runtime/workctr.h"

namespace zelvon {

// Smallest capacity of the product and pair arrays.
inline constexpr int32_t NLPROD_MINCAPACITY = 128;
// Longest product registered as one n-ary entry.
inline constexpr int32_t NLPROD_MAXLENGTH = 20;

struct nlprodtab {
  hashtab *nary;     // over the n-ary entries
  int32_t *pool;     // columns of all n-ary products, each a contiguous sorted run
  int32_t *start;    // first pool index of each n-ary product
  int32_t *length;   // columns of each n-ary product
  int32_t *result;   // the column that must equal the product
  int32_t *claimed;  // column pairs at the front of the product claimed by a pair
  int32_t nprod;
  int32_t poolused;
  int32_t nlinks;
  int32_t *linkfirst;  // pairs of columns that must be equal
  int32_t *linksecond;
  int32_t capacity;     // of the pool, the per-product arrays and the link arrays
  hashtab *pairs;       // over the pair entries
  int32_t *pairfirst;   // the smaller column
  int32_t *pairsecond;  // the larger column
  int32_t *pairresult;
  int32_t npairs;
  int32_t paircapacity;  // the slot npairs is the lookup probe
};

// Candidate pairs with their scores, during the frequency phase of the chains.
struct nlpairscore {
  int32_t *first;
  int32_t *second;
  double *score;
  int32_t capacity;
  int32_t count;
  hashtab *table;
  int32_t *occurrences;  // per column, zero outside use
  int32_t *columns;      // scratch list of columns
};

int nlprodtabnew(ZLVenv *env, nlprodtab **slot, int32_t capacity);
void nlprodtabfree(ZLVenv *env, nlprodtab **slot);
// Resize the n-ary (pool, per-product and link) or the pair arrays to c entries and rehash.
int nlprodtabgrow(ZLVenv *env, nlprodtab *table, int32_t c);
int nlpairgrow(ZLVenv *env, nlprodtab *table, int32_t c);

// Registers the pair (a, b). Found: *result receives its result. New: stored with *result and
// *newcount rises when *result >= firstnew.
int nlpairadd(ZLVenv *env, nlprodtab *table, int32_t a, int32_t b, int32_t *result,
              int32_t firstnew, int32_t *newcount);
// Registers the product of n >= 2 columns (sorted in place) with proposed result *result; see
// nlpairadd. A product of 21 or more columns is split into groups whose results are new
// columns from firstnew on, and *result becomes a new column for the product of the groups.
int nlprodtabadd(ZLVenv *env, nlprodtab *table, int32_t n, int32_t *columns, int32_t *result,
                 int32_t firstnew, int32_t *newcount, workctr *work);
// Breaks the n-ary products into pairs, adds the new columns from firstnew on, the bilinear
// equalities and the link rows, and updates the model.
int nlprodchain(ZLVmodel *model, nlprodtab *table, int32_t firstnew, workctr *work);

int nlpairscorenew(ZLVenv *env, nlpairscore **slot, int32_t capacity, int32_t ncols,
                   int32_t scratch);
void nlpairscorefree(ZLVenv *env, nlpairscore **slot);
int nlpairscorereset(ZLVenv *env, nlpairscore *score);
int nlpairscoregrow(ZLVenv *env, nlpairscore *score, int32_t c);
int nlpairscoreadd(ZLVenv *env, nlpairscore *score, int32_t a, int32_t b, double x);
void nlpairscoreget(const nlpairscore *score, int32_t k, int32_t *a, int32_t *b);

// Claims every pair not yet marked used in the products and substitutes them: 0 or a code;
// *used and *ntwo receive the pairs used and the products now of length 2.
int nlprodusepairs(ZLVenv *env, nlprodtab *table, int32_t *usedmark, int32_t *used, int32_t *ntwo,
                   workctr *work);
// Turns the k products of length 2 into pairs (linking results of pairs already known).
int nlprodmovepairs(ZLVenv *env, nlprodtab *table, int32_t k);
// Moves (a, b) into the claimed front of every product holding both; 1 when any changed.
int nlprodclaimpair(nlprodtab *table, int32_t a, int32_t b);
// Replaces every claimed pair by its result: 0 or 10001; *ntwo receives the products of
// length 2.
int nlprodsubstpairs(ZLVenv *env, nlprodtab *table, int32_t *ntwo);
// Scores all candidate pairs of the products and sorts them by score, highest first.
int nlpairscoreall(ZLVenv *env, nlprodtab *table, nlpairscore *score);

}  // namespace zelvon
