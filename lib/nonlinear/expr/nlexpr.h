// Nonlinear expressions in array form and the record that holds one.
//
// An expression of n nodes is three parallel arrays in pre-order: opcode (int32), data (double:
// the value of a CONSTANT, the column index of a VARIABLE, ignored otherwise) and parent (int32,
// -1 for the root at node 0). Children of a node are the nodes naming it as parent, in increasing
// index order; each child's subtree is a contiguous run of indices starting at the child.
//
// Every expression a caller hands to the system passes nlexprcheck first. The general-constraint
// store holds NL expressions as plain arrays; the nonlinear store holds them in nlexpr records.
#pragma once

#include <cstdint>
#include <cstring>

#include "env/envlife/envrec.h"

namespace zelvon {

// Operators of the array form.
enum nlopcode : int32_t {
  NLOP_CONSTANT = 0,
  NLOP_VARIABLE = 1,
  NLOP_PLUS = 2,
  NLOP_MINUS = 3,
  NLOP_MULTIPLY = 4,
  NLOP_DIVIDE = 5,
  NLOP_UMINUS = 6,
  NLOP_SQUARE = 7,
  NLOP_SQRT = 8,
  NLOP_SIN = 9,
  NLOP_COS = 10,
  NLOP_TAN = 11,
  NLOP_POW = 12,
  NLOP_EXP = 13,
  NLOP_LOG = 14,
  NLOP_LOG2 = 15,
  NLOP_LOG10 = 16,
  NLOP_LOGISTIC = 17,
  NLOP_TANH = 18,
  NLOP_SIGNPOW = 19,
  NLOP_POWCONSTEXP = 20,   // power with a constant exponent, as the expression DAG writes it
  NLOP_POWCONSTBASE = 21,  // power with a constant base, as the expression DAG writes it
};

inline constexpr int32_t NLOP_COUNT = 22;
// Largest node count of an expression, and the child limit of PLUS and MULTIPLY.
inline constexpr int32_t NLEXPR_MAXNODES = 2000000000;
// Constants of smaller non-zero magnitude draw a warning: later stages treat them as zero.
inline constexpr double NLEXPR_SMALLCONST = 1e-13;
// Largest magnitude of a VARIABLE's data before it is not a column index at all.
inline constexpr double NLEXPR_MAXINDEX = 2e9;

struct opcodeinfo {
  const char *name;
  const char *symbol;  // infix print symbol
  int32_t minchildren;
  int32_t maxchildren;
};

// One row per opcode 0..21.
extern const opcodeinfo opcodelookup[NLOP_COUNT];

// One expression. A view borrows its arrays from another record and never frees them.
struct nlexpr {
  int32_t nnodes;  // 0 or less: empty, all arrays null
  int32_t *opcode;
  int32_t *parent;
  double *data;
  int32_t view;
};

// Copies the arrays into a new record written to *slot; n <= 0 gives an empty record. 0 or 10001
// (then nothing is allocated and *slot is untouched).
int nlexprnew(ZLVenv *env, nlexpr **slot, int32_t n, const int32_t *opcode, const double *data,
              const int32_t *parent);
// A zeroed owning record: 0 or 10001.
int nlexprnewempty(ZLVenv *env, nlexpr **slot);
// Deep copy that owns its arrays; *slot is set to null first and stays null on 10001.
int nlexprcopy(ZLVenv *env, nlexpr **slot, const nlexpr *src);
// Releases rec's own arrays, then makes rec a view of nodes first..end-1 of src (parents keep
// src's numbering); first >= end leaves rec empty with count -1.
void nlexprview(ZLVenv *env, nlexpr *rec, const nlexpr *src, int32_t first, int32_t end);
// Frees the record (and its arrays unless it is a view) and nulls the slot; null is a no-op.
void nlexprfree(ZLVenv *env, nlexpr **slot);
// The count and the arrays, no copy; every out-pointer may be null.
void nlexprget(const nlexpr *rec, int32_t *n, int32_t **opcode, double **data, int32_t **parent);
// The node count, -1 for a null record.
int32_t nlexprlen(const nlexpr *rec);
// Shortens an expression in place.
void nlexprsetlen(nlexpr *rec, int32_t n);
// ORs (clears) bit into the flag word of every column a VARIABLE node reads.
void nlexprmarkvars(const nlexpr *rec, int32_t *flags, int32_t bit);
void nlexprunmarkvars(const nlexpr *rec, int32_t *flags, int32_t bit);
// Renumbers VARIABLE nodes by map (new index, negative for a deleted column). A deleted column's
// node keeps its data and sets *invalid to 1; *invalid is never cleared.
void nlexprremap(nlexpr *rec, const int32_t *map, int *invalid);
// Folds the expression into the running 64-bit hash *h.
void nlexprhash(const nlexpr *rec, uint64_t *h);
// The integer and double steps of the fingerprint's running hash (the hash wraps modulo 2^64;
// -0.0 folds as 0.0).
inline uint64_t nlhashint(uint64_t h, int64_t v) { return 31 * h + static_cast<uint64_t>(v); }
inline uint64_t nlhashdouble(uint64_t h, double v) {
  const double product = (v == 0.0 ? 0.0 : v) * 1.9554777523817772;
  uint64_t bits;
  std::memcpy(&bits, &product, sizeof bits);
  return 31 * h + (h >> 52) + bits;
}

// Validates an expression in array form against ncols usable columns; what names the expression
// in the messages ("nonlinear objective", "general constraint NL", ...). 0 or the error code.
int nlexprcheck(ZLVenv *env, int32_t ncols, int32_t n, const int32_t *opcode, const double *data,
                const int32_t *parent, const char *what);
// The SIGNPOW exponent test of nlexprcheck alone (0 for n <= 0).
int nlexprchecksignpow(ZLVenv *env, int32_t n, const int32_t *opcode, const double *data,
                       const int32_t *parent, const char *what);

// Column index of a VARIABLE node: its data truncated toward zero.
inline int32_t nlexprcol(double data) { return static_cast<int32_t>(data); }

}  // namespace zelvon
