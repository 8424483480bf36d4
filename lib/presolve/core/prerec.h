// Reduction records: one record per reduction that postsolve must undo, pushed on a stack
// (newest first) in the working model's arena and handed over to the transform. Every kind has
// one payload layout, defined here once; pushes, replays and crush all read it through these
// structs. A payload and all its arrays sit in the record's one arena block.
//
// Recording modes: primal-only (main presolve, or quadratic constraints present) and full (LP
// presolve without quadratic constraints). Kinds 1 and 2 carry their form in the record, so a
// replay of either side reads any record correctly; kind 21 exists only in full mode.
#pragma once

#include <cstdint>

#include "env/envlife/envrec.h"

namespace zelvon {

struct arena;
struct prenode;
struct prewmodel;
struct workctr;

struct prerec {
  int32_t kind;  // 1 .. 26
  void *payload;
  prerec *next;  // the record pushed before this one
};

inline constexpr int32_t PREREC_NKINDS = 26;

// Basis status codes in records and uncrushed bases.
inline constexpr int32_t PRE_ATLOWER = -1;
inline constexpr int32_t PRE_ATUPPER = -2;
inline constexpr int32_t PRE_BETWEEN = -3;
inline constexpr int32_t PRE_FIXEDBYDJ = -4;  // decided at uncrush by the reduced cost's sign

// Kind 1: column fixed at a value. Full form: objective, status, the column's live entries.
struct prek01 {
  int32_t col;
  int32_t full;
  double value;
  double obj;
  int32_t status;
  int32_t n;
  int32_t *rows;
  double *coefs;
};

// Kind 2: x_col = c + sum coefs[k] x_cols[k]. Full form: the substitution row, its pivot, the
// column's objective, and its other entries (m of them), or m = -s for a passed basis status s.
struct prek02 {
  int32_t col;
  int32_t full;
  int32_t row;  // -1 in the primal form
  double c;
  double pivot;
  double obj;
  int32_t n;
  int32_t *cols;
  double *coefs;
  int32_t m;
  int32_t *rows;
  double *rcoefs;
  // Bounds of col when a column elimination kept them (keptbnd 1): the substitution dropped
  // them from the model, the record keeps them for the checks of uncrushed points.
  int32_t keptbnd = 0;
  double keptlb = 0.0;
  double keptub = 0.0;
};

// Kind 3 (and kind 18 for functions 0 to 5): a column set from its rows; row r's entries are
// positions rowbeg[r] .. rowbeg[r+1]-1 of cols/coefs.
struct prek03 {
  int32_t col;
  int32_t type;  // kind 3: 1 maximum, 0 minimum; kind 18: function | side << 3
  double start;  // kind 3: the column's finite bound; kind 18: the constant
  int32_t n;
  int32_t *rowbeg;
  int32_t *rows;
  int32_t *cols;
  double *coefs;
  double *rconst;
};

// Kind 18 with function 6: a nonlinear expression in pre-order.
struct prek18nl {
  int32_t col;
  int32_t type;  // 6 | side << 3
  double constant;
  int32_t n;
  int32_t *parents;  // n + 1, parents[n] = n
  int32_t *opcodes;
  double *data;
};

struct prek04 {
  int32_t keep;
  int32_t rem;
  double lbk;
  double lbj;
  double ubk;
  double ubj;
  double scale;
  int32_t itype;  // 0 none, 1 and 2 the integrality rules of the split
};

struct prek05 {
  int32_t r0;
  int32_t r1;
  double ratio;
};

struct prek06 {
  int32_t flags;
  int32_t k;
  int32_t j;
  int32_t r;
  double value;
  double a;
  double b;
  double lbj;  // with flag bit 3
  double ubj;
};

struct prek07 {
  int32_t col;
  int32_t row;
  int32_t flags;
  double a;
  double bound;
};

struct prek08 {
  double c;
  int32_t row;
  int32_t n;
  int32_t *cols;
  double *coefs;
};

// Kind 9: x_col = shift + scale x'_col.
struct prek09 {
  int32_t col;
  double shift;
  double scale;
};

// Kind 10: x_j = a x_j + b x_k + c.
struct prek10 {
  int32_t j;
  int32_t k;
  double a;
  double b;
  double c;
};

struct prek11 {
  int32_t row;
  int32_t col;
  double scale;
};

struct prek12 {
  int32_t col;
  int32_t status;
  int32_t n;
  int32_t *cols;
  double *coefs;
};

struct prek13 {
  int32_t col;
  int32_t indicator;  // presolved index of the indicator column
};

struct prek14 {
  int32_t r0;
  int32_t r1;
  int32_t p;
  int32_t n;
  double rhs0;
  double rhs1;  // a * rhs(r1) / b
  double ratio;  // a / b
  int32_t *cols;
  double *coefs;
};

struct prek15 {
  int32_t z;  // presolved slack column
  double constant;
  int32_t n;
  int32_t *cols;
  double *coefs;
};

struct prek16 {
  int32_t col;
  int32_t nl;
  int32_t nq;
  double constant;
  int32_t *lcols;
  double *lcoefs;
  int32_t *qa;
  int32_t *qb;
  double *qcoefs;
};

struct prek17 {
  int32_t a;
  int32_t b;
};

struct prek19 {
  int32_t v;
  int32_t n;
  int32_t *cols;
};

struct prek20 {
  int32_t nf;
  int32_t ns;
  double target;
  int32_t *cols;  // nf + ns
  double *coefs;
  double *lo;  // ns
  double *hi;
};

struct prek21 {
  int32_t row;
  int32_t m1;
  int32_t m2;
  int32_t j1;
  int32_t j2;
  int32_t k1;
  int32_t k2;
  double b;
  double c;
  double u;
  double v;
  double obj1;
  double obj2;
  double ub1;
  double ub2;
  int32_t *rows;  // m1 + m2
  double *rcoefs;
};

struct prek22 {
  int32_t r0;
  int32_t r1;
  double m;
};

struct prek23 {
  int32_t c;
  int32_t e;
};

struct prek24 {
  int32_t col;
  double lb;
  double ub;
  char type;
  int32_t dualrow;
  double dualshift;
  int32_t n;
  int32_t *rowbeg;
  int32_t *rows;
  char *senses;
  double *rhs;
  int32_t *cols;
  double *coefs;
};

struct prek25 {
  int32_t n;
  int32_t *cols;  // cols[0] is set by the record
  int32_t m;
  int32_t *rows;
  int32_t seed;
  int32_t mode;
  int32_t *rowbeg;
  int32_t *ecols;
  double *ecoefs;
  double *rhs;
};

struct prek26 {
  int32_t col;
  int32_t n;
  int32_t *opcodes;
  double *data;
  int32_t *parents;
};

// The low three bits of a kind-18 type word are the function, the bits above the side flag.
inline int32_t prefunc(int32_t type) { return type & 7; }
inline int32_t preside(int32_t type) { return type >> 3; }
// True when a kind-18 payload holds an expression (prek18nl) instead of rows (prek03).
inline bool prerec18nl(const prerec *r) {
  return r->kind == 18 && prefunc(static_cast<const prek03 *>(r->payload)->type) == 6;
}

// One array carved from a record block: where to store its address and its byte size.
struct prerecarray {
  void *slot;  // address of a pointer variable
  int64_t bytes;
};

// Allocates one record of the kind with its payload (payload bytes) and arrays from the arena
// and pushes it on the stack; the payload is zeroed. NULL when the arena is exhausted.
prerec *prerecpush(ZLVenv *env, arena *a, prerec **head, int32_t kind, int64_t payloadbytes,
                   const prerecarray *arrays, int narrays);

// A kind-2 record of the full form for column j substituted through row `row`: n row entries
// and m column entries (arrays allocated, the caller fills them), `mark` stored as m when 0 and
// as -mark otherwise. NULL when the arena is exhausted.
prerec *prerecpush02full(ZLVenv *env, prewmodel *w, int32_t j, int32_t row, double c,
                         double pivot, int32_t n, int32_t m, int32_t mark);

// Pushes of the working model (subsystem 11's table); each returns 0 or 10001.
int prerec01a(ZLVenv *env, prewmodel *w, int32_t j, double value);
int prerec02a(ZLVenv *env, prewmodel *w, int32_t s, int32_t j, int32_t r, prenode *rowlist,
              double c, double pivot, int32_t n);
int prerec02b(ZLVenv *env, prewmodel *w, int32_t j, prenode *rowlist, int32_t n, double c,
              double pivot);
int prerec02c(ZLVenv *env, prewmodel *w, int32_t i, int32_t j, double a, double c);
int prerec02d(ZLVenv *env, prewmodel *w, int32_t i, int32_t j, double a, double c);
int prerec03a(ZLVenv *env, prewmodel *w, int32_t j, int32_t type, double start);
int prerec04a(ZLVenv *env, prewmodel *w, int32_t k, int32_t j, int32_t type, double lbk,
              double lbj, double ubk, double ubj, double scale);
int prerec05a(ZLVenv *env, prewmodel *w, int32_t r0, int32_t r1, double ratio);
int prerec06a(ZLVenv *env, prewmodel *w, int32_t flags, int32_t k, int32_t j, int32_t r,
              double value, double a, double b);
int prerec07a(ZLVenv *env, prewmodel *w, int32_t j, int32_t r, int32_t flags, double a,
              double bound);
int prerec08a(ZLVenv *env, prewmodel *w, double c, int32_t r);
int prerec09a(ZLVenv *env, prewmodel *w, int32_t j, double shift, double scale);
int prerec10a(ZLVenv *env, prewmodel *w, int32_t j, int32_t k, double a, double b, double c);
int prerec11a(ZLVenv *env, prewmodel *w, int32_t r, int32_t j, double scale);
int prerec12a(ZLVenv *env, prewmodel *w, int32_t j, double value);
int prerec14a(ZLVenv *env, prewmodel *w, int32_t r0, int32_t r1, int32_t p, double a, double b);
int prerec16a(ZLVenv *env, prewmodel *w, int32_t j, int32_t ca, int32_t cb, double q,
              double constant);
int prerec17a(ZLVenv *env, prewmodel *w, int32_t a, int32_t b);
int prerec18a(ZLVenv *env, prewmodel *w, int32_t j, int32_t n, const int32_t *cols,
              const double *coefs, double constant, int32_t func, int32_t side);
int prerec18b(ZLVenv *env, prewmodel *w, int32_t j, int32_t n, const int32_t *opcodes,
              const double *data, const int32_t *parents, int32_t side);
int prerec18c(ZLVenv *env, prewmodel *w, int32_t j, int32_t upper);
int prerec19a(ZLVenv *env, prewmodel *w, int32_t v, int32_t n, const int32_t *cols);
int prerec20a(ZLVenv *env, prewmodel *w, int32_t nf, int32_t ns, const int32_t *cols,
              const double *coefs, double target);
int prerec21a(ZLVenv *env, prewmodel *w, int32_t r, int32_t j1, int32_t k1, int32_t j2,
              double b, double c, double u, double v, int32_t k2);
int prerec22a(ZLVenv *env, prewmodel *w, int32_t r0, int32_t r1, double m);
int prerec24a(ZLVenv *env, prewmodel *w, int32_t j);
int prerec25a(ZLVenv *env, prewmodel *w, int32_t seed, const int32_t *cols, int32_t n,
              const int32_t *rows, int32_t m, int32_t mode);
int prerec26a(ZLVenv *env, prewmodel *w, int32_t j, int32_t n, const int32_t *opcodes,
              const double *data, const int32_t *parents);

}  // namespace zelvon
