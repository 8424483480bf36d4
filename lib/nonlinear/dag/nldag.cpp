// Type tables, accessors and the sharing hashes of the expression DAG.

#include "nonlinear/dag/nldag.h"

#include <cmath>

#include "nonlinear/expr/nlexpr.h"
#include "presolve/core/prewmodel.h"

namespace zelvon {

// Translates between the DAG's node types, expression opcodes and function-constraint types, and
// supplies the hash and compare callbacks that let equal nodes be found. nldaghashfor picks one of
// four tables by type and child count, and each table has its own hash and compare pair. The
// callbacks take node indices and read both nodes through the DAG, so a candidate must already sit
// in the node array when it is looked up. A compare answers 0 for equal. The n-ary compare also
// writes to the DAG's scratch counters and has to leave them at zero.
const int32_t dagtoopcode[NLDAG_NORDINARY] = {2, 4, 5, 9, 10, 11, 20, 13, 14, 17, 21, -1, 18, 19, 12};
const int32_t dagartificialtoopcode[NLDAG_NTYPES - NLDAG_NORDINARY] = {0, 1, 3, 6, 7, 8, 15, 16};
// Inverse of gctodag for the types that have a function constraint: POW (6) gives 14, and
// gctodag[14] gives 6 back.
const int32_t dagtogc[NLDAG_NORDINARY] = {-1, -1, -1, 15, 16, 17, 14, 10, 12, 18, 11, 13, 19, 20, -1};
const int32_t gctodag[NLDAG_NGCTYPES] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 7,
                                         10, 8,  11, 6,  3,  4,  5,  9,  12, 13};
// Opcodes 12 and 20 both land on type 6, so the way back through dagtoopcode is not one to one:
// type 6 gives 20, and opcode 12 belongs to POWVV there.
const int32_t opcodetodag[NLDAG_NOPCODES] = {15, 16, 0, 17, 1, 2,  18, 19, 20, 3,  4,
                                             5,  6,  7, 8,  21, 22, 9,  12, 13, 6, 10};
const char *const dagnodename[NLDAG_NORDINARY] = {
    "PLUS", "MULTIPLY", "DIVIDE",   "SIN",  "COS",  "TAN",     "POW",  "EXP",
    "LOG",  "LOGISTIC", "EXPA",     "LOGA", "TANH", "SIGNPOW", "POWVV"};
const char *const dagartificialnodename[NLDAG_NTYPES - NLDAG_NORDINARY] = {
    "CONSTANT", "VARIABLE", "MINUS", "UMINUS", "SQUARE", "SQRT", "LOG2", "LOG10"};

// The reference must be a node or a column. The no-node value -1 counts as a column here and would
// index position -1.
double nldaglb(const prewmodel *w, const nldag *dag, int32_t ref) {
  if (nldagisvar(ref)) return w->lb[nldagrefcol(ref)];
  return dag->nodes[ref]->lb;
}

double nldagub(const prewmodel *w, const nldag *dag, int32_t ref) {
  if (nldagisvar(ref)) return w->ub[nldagrefcol(ref)];
  return dag->nodes[ref]->ub;
}

bool nldaghasparam(int32_t type, int32_t nchildren) {
  if (type == NLDAG_PLUS || type == NLDAG_MULTIPLY) return nchildren == 1;
  return type == NLDAG_EXPA || type == NLDAG_LOGA || type == NLDAG_POW;
}

// Reads a reference as c * X, or as X to the power c when powflag is set. A one-child MULTIPLY
// with value 3 gives its child and 3; a reference of another shape gives itself and 1, so the
// caller needs no special case.
double nldagsplitcoef(const nldag *dag, int32_t ref, int32_t *X, double *c, int powflag) {
  if (ref >= 0) {
    const nldagnode *n = dag->nodes[ref];
    const bool hit = powflag ? n->type == NLDAG_POW
                             : (n->type == NLDAG_MULTIPLY && n->nchildren == 1);
    if (hit && n->nchildren >= 1) {
      *X = n->children[0];
      *c = n->value;
      return n->value;
    }
  }
  *X = ref;
  *c = 1.0;
  return 1.0;
}

// LOGA with a base other than 2 or 10 has no opcode of its own: -1, and the writer spells it as
// a quotient of natural logarithms.
int32_t nldagtoopcode(int32_t type, double value) {
  if (type == NLDAG_LOGA) {
    // The bases are compared exactly. That fits the nodes built from base-2 and base-10
    // logarithms, which store precisely 2.0 and 10.0.
    if (value == 2.0) return NLOP_LOG2;
    if (value == 10.0) return NLOP_LOG10;
    return -1;
  }
  if (type < 0 || type >= NLDAG_NORDINARY) return -1;
  return dagtoopcode[type];
}

int32_t nldagtoopcodeall(int32_t type, double value) {
  if (type >= NLDAG_NORDINARY && type < NLDAG_NTYPES) return dagartificialtoopcode[type - NLDAG_NORDINARY];
  return nldagtoopcode(type, value);
}

int32_t nldagtypetogc(int32_t type) { return dagtogc[type]; }
int32_t nldaggctotype(int32_t gctype) { return gctodag[gctype]; }
int32_t nldagopcodetotype(int32_t opcode) { return opcodetodag[opcode]; }
const char *nldagtypename(int32_t type) { return dagnodename[type]; }

const char *nldagtype2name(int32_t type) {
  if (type < NLDAG_NORDINARY) return dagnodename[type];
  return dagartificialnodename[type - NLDAG_NORDINARY];
}

// One-child sums and products carry a constant in value and need the table that compares it; with
// more children the value is 0 and the child multiset decides. Types without a table leave *out
// untouched, so the caller has to preset it.
void nldaghashfor(nldag *dag, hashtab **out, int32_t type, int32_t nchildren) {
  switch (type) {
    case NLDAG_PLUS:
    case NLDAG_MULTIPLY:
      *out = nchildren == 1 ? dag->hvalued : dag->hnary;
      return;
    case NLDAG_DIVIDE:
    case NLDAG_POWVV:
    case NLDAG_MINUS:
      *out = dag->hbinary;
      return;
    case NLDAG_POW:
    case NLDAG_EXPA:
    case NLDAG_LOGA:
      *out = dag->hvalued;
      return;
    case NLDAG_SIGNPOW:
      *out = nchildren == 1 ? dag->hvalued : dag->hbinary;
      return;
    case NLDAG_CONSTANT:
    case NLDAG_VARIABLE:
    case NLDAG_LOG2:
    case NLDAG_LOG10:
      return;
    default:
      *out = dag->hunary;
      return;
  }
}

uint32_t nldaghashvalue(double v) {
  const double a = std::fabs(v);
  // The negated test sends NaN to the zero hash as well, before ilogb could see it.
  if (!(a > 1e-13)) return NLDAG_ZEROHASH;
  int e = std::ilogb(a);
  // Scales the magnitude to an integer from 2^30 up to 2^31, which keeps about 31 significant
  // bits. For 3.0, e is 1 and m is 3 * 2^29 = 1610612736.
  double m = std::round(std::scalbn(a, 30 - e));
  // Rounding can reach exactly 2^31. Halving m and raising e then gives a value just below 2.0 the
  // same hash as 2.0 itself: e = 1, m = 2^30.
  if (m >= 2147483648.0) {
    e += 1;
    m = std::round(m * 0.5);
  }
  // The 64-bit step lets a negative exponent wrap modulo 2^32 in a defined way.
  uint32_t h = static_cast<uint32_t>(static_cast<int64_t>(m)) +
               static_cast<uint32_t>(static_cast<int64_t>(e) * 32767);
  if (v < 0) h += 2147483647u;
  return h;
}

namespace {

constexpr uint32_t TYPEMUL = 16777215u;
constexpr uint32_t CHILDMUL = 65535u;

// Column references are negative, and the hash products overflow 32 bits; unsigned arithmetic
// makes both wrap predictably.
inline uint32_t u32(int32_t v) { return static_cast<uint32_t>(v); }

inline const nldagnode *nodeof(void *cbdata, int32_t key) {
  return static_cast<const nldag *>(cbdata)->nodes[key];
}

// A missing child reads as -1, which is neither a node nor a column reference, so it cannot match
// a real child.
inline int32_t child0(const nldagnode *n) { return n->nchildren > 0 ? n->children[0] : -1; }
inline int32_t child1(const nldagnode *n) { return n->nchildren > 1 ? n->children[1] : -1; }

}  // namespace

int32_t nldaghashunary(void *cbdata, int32_t key, const void *) {
  const nldagnode *n = nodeof(cbdata, key);
  return static_cast<int32_t>(u32(n->type) * TYPEMUL + u32(child0(n)) * CHILDMUL);
}

int32_t nldagequnary(void *cbdata, int32_t storedkey, int32_t key, const void *) {
  const nldagnode *a = nodeof(cbdata, storedkey);
  const nldagnode *b = nodeof(cbdata, key);
  return (a->type == b->type && child0(a) == child0(b)) ? 0 : 1;
}

int32_t nldaghashvalued(void *cbdata, int32_t key, const void *) {
  const nldagnode *n = nodeof(cbdata, key);
  return static_cast<int32_t>(u32(n->type) * TYPEMUL + nldaghashvalue(n->value) +
                              u32(child0(n)) * CHILDMUL);
}

// A NaN value fails the tolerance test, so such a node equals no other.
int32_t nldageqvalued(void *cbdata, int32_t storedkey, int32_t key, const void *) {
  const nldagnode *a = nodeof(cbdata, storedkey);
  const nldagnode *b = nodeof(cbdata, key);
  return (a->type == b->type && child0(a) == child0(b) &&
          std::fabs(a->value - b->value) < NLDAG_VALUETOL)
             ? 0
             : 1;
}

int32_t nldaghashbinary(void *cbdata, int32_t key, const void *) {
  const nldagnode *n = nodeof(cbdata, key);
  return static_cast<int32_t>(u32(n->type) * TYPEMUL + u32(child0(n)) * CHILDMUL + u32(child1(n)));
}

// Children are compared by position, which keeps x / y and y / x apart.
int32_t nldageqbinary(void *cbdata, int32_t storedkey, int32_t key, const void *) {
  const nldagnode *a = nodeof(cbdata, storedkey);
  const nldagnode *b = nodeof(cbdata, key);
  return (a->type == b->type && child0(a) == child0(b) && child1(a) == child1(b)) ? 0 : 1;
}

int32_t nldaghashnary(void *cbdata, int32_t key, const void *) {
  const nldagnode *n = nodeof(cbdata, key);
  double s = 0.0;
  // A symmetric sum, so the order of the children does not select the bucket. The fractional
  // offset keeps the divisor away from zero for negative column references too.
  for (int32_t j = 0; j < n->nchildren; ++j) s += 1.0 / (static_cast<double>(n->children[j]) + 1.3712);
  return static_cast<int32_t>(u32(n->type) * TYPEMUL + nldaghashvalue(s));
}

// Multiset comparison through the DAG's zeroed scratch counters.
int32_t nldageqnary(void *cbdata, int32_t storedkey, int32_t key, const void *) {
  nldag *dag = static_cast<nldag *>(cbdata);
  const nldagnode *n = dag->nodes[storedkey];
  const nldagnode *m = dag->nodes[key];
  if (n->type != m->type || n->nchildren != m->nchildren) return 1;
  if (n->nchildren == 0) return 0;
  int32_t *cnt = dag->scratch;
  auto slot = [dag](int32_t ref) {
    return ref >= 0 ? ref : dag->nodecap + nldagrefcol(ref);
  };
  // Counts the stored node's children. For {3, 3, 5} slot 3 holds 2 and slot 5 holds 1.
  for (int32_t j = 0; j < n->nchildren; ++j) ++cnt[slot(n->children[j])];
  for (int32_t j = 0; j < m->nchildren; ++j) {
    int32_t &c = cnt[slot(m->children[j])];
    // Against {3, 5, 5} the second 5 finds a zero count, so the multisets differ. Clearing the
    // slots of n is enough, because only counters raised by n were ever lowered.
    if (c == 0) {
      for (int32_t i = 0; i < n->nchildren; ++i) cnt[slot(n->children[i])] = 0;
      return 1;
    }
    --c;
  }
  // With equal child counts and no miss, each increment has been undone, so the scratch is zero
  // again without a clearing loop.
  return 0;
}

}  // namespace zelvon
