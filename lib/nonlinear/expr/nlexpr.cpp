// The expression record, its primitive operations, hashing and the validation of expressions
// handed in by callers.
#include "nonlinear/expr/nlexpr.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "nonlinear/expr/nlexprscratch.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

// Creates, copies, borrows, renumbers, hashes and validates expressions held as three parallel
// pre-order arrays. The table is indexed directly by opcode, so its row order must follow the
// enum; its two limits per operator drive the child-count test in nlexprcheck. Records start
// zeroed, and their view flag decides at every release whether the arrays are freed or merely
// dropped. Only nlexprcheck tests column indices and parents for range; the routines that walk a
// record use them as they stand.
const opcodeinfo opcodelookup[NLOP_COUNT] = {
    {"CONSTANT", "", 0, 0},
    {"VARIABLE", "", 0, 0},
    {"PLUS", " + ", 0, NLEXPR_MAXNODES},
    {"MINUS", " - ", 2, 2},
    {"MULTIPLY", " * ", 0, NLEXPR_MAXNODES},
    {"DIVIDE", " / ", 2, 2},
    {"UMINUS", "-", 1, 1},
    {"SQUARE", "sqr", 1, 1},
    {"SQRT", "sqrt", 1, 1},
    {"SIN", "sin", 1, 1},
    {"COS", "cos", 1, 1},
    {"TAN", "tan", 1, 1},
    {"POW", " ^ ", 2, 2},
    {"EXP", "exp", 1, 1},
    {"LOG", "log", 1, 1},
    {"LOG2", "log2", 1, 1},
    {"LOG10", "log10", 1, 1},
    {"LOGISTIC", "logistic", 1, 1},
    {"TANH", "tanh", 1, 1},
    {"SIGNPOW", "signpow", 2, 2},
    {"POW", "^", 2, 2},
    {"POW", "^", 2, 2},
};

namespace {

// Allocates the three arrays of n > 0 nodes into rec and copies them; false (nothing left
// allocated) when memory runs out.
bool fillarrays(ZLVenv *env, nlexpr *rec, int32_t n, const int32_t *opcode, const double *data,
                const int32_t *parent) {
  // Widened before multiplying: 2000000000 nodes need 16000000000 bytes of data, far beyond int32.
  const size_t count = static_cast<size_t>(n);
  rec->opcode = static_cast<int32_t *>(envmalloc(env, count * sizeof(int32_t)));
  rec->parent = static_cast<int32_t *>(envmalloc(env, count * sizeof(int32_t)));
  rec->data = static_cast<double *>(envmalloc(env, count * sizeof(double)));
  if (rec->opcode == nullptr || rec->parent == nullptr || rec->data == nullptr) {
    envfree(env, rec->opcode);
    envfree(env, rec->parent);
    envfree(env, rec->data);
    rec->opcode = rec->parent = nullptr;
    rec->data = nullptr;
    return false;
  }
  std::memcpy(rec->opcode, opcode, count * sizeof(int32_t));
  std::memcpy(rec->parent, parent, count * sizeof(int32_t));
  std::memcpy(rec->data, data, count * sizeof(double));
  return true;
}


// Logs "Error: <text>" and sets the same text with force; the text takes what and, when node is
// not negative, the node index.
int fail(ZLVenv *env, int code, const char *format, const char *what, int32_t node) {
  char text[ERR_MSGLIMIT];
  // Formats without a node placeholder leave the last argument unused, which is why callers can
  // pass -1. Longer text is cut at ERR_MSGLIMIT.
  std::snprintf(text, sizeof text, format, what, node);
  logmsg(env, "Error: %s", text);
  seterror(env, code, 1, "%s", text);
  return code;
}

}  // namespace

int nlexprnew(ZLVenv *env, nlexpr **slot, int32_t n, const int32_t *opcode, const double *data,
              const int32_t *parent) {
  auto *rec = static_cast<nlexpr *>(envcalloc(env, 1, sizeof(nlexpr)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  rec->nnodes = n;
  // With n <= 0 the arrays stay null from the zeroed allocation, and a negative n is kept as the
  // count; loops over the nodes then run zero times.
  if (n > 0 && !fillarrays(env, rec, n, opcode, data, parent)) {
    envfree(env, rec);
    return ZLV_ERROR_OUT_OF_MEMORY;
  }
  *slot = rec;
  return 0;
}

int nlexprnewempty(ZLVenv *env, nlexpr **slot) {
  auto *rec = static_cast<nlexpr *>(envcalloc(env, 1, sizeof(nlexpr)));
  if (rec == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  *slot = rec;
  return 0;
}

// The arrays are copied verbatim, so a copy of a view owns its memory but its parents still carry
// the numbering of the view's source. A record already held in the slot is not released here.
int nlexprcopy(ZLVenv *env, nlexpr **slot, const nlexpr *src) {
  *slot = nullptr;
  return nlexprnew(env, slot, src->nnodes, src->opcode, src->data, src->parent);
}

// The source must outlive the view, because only pointers are stored. With first = 3, a source
// node 4 whose parent is 3 becomes view node 1 with parent still 3; subtract first to get the
// local index 0.
void nlexprview(ZLVenv *env, nlexpr *rec, const nlexpr *src, int32_t first, int32_t end) {
  if (!rec->view) {
    envfree(env, rec->opcode);
    envfree(env, rec->parent);
    envfree(env, rec->data);
  }
  if (first < end) {
    rec->view = 1;
    rec->nnodes = end - first;
    rec->opcode = src->opcode + first;
    rec->parent = src->parent + first;
    rec->data = src->data + first;
  } else {
    // Clearing the flag is harmless to the source only because the array pointers are nulled with
    // it: a later release then has no borrowed array to free.
    rec->view = 0;
    rec->nnodes = -1;
    rec->opcode = rec->parent = nullptr;
    rec->data = nullptr;
  }
}

void nlexprfree(ZLVenv *env, nlexpr **slot) {
  nlexpr *rec = *slot;
  if (rec == nullptr) return;
  if (!rec->view) {
    envfree(env, rec->opcode);
    envfree(env, rec->parent);
    envfree(env, rec->data);
  }
  envfree(env, rec);
  *slot = nullptr;
}

// The returned pointers alias the record, so writes through them change the expression and they
// end with its arrays.
void nlexprget(const nlexpr *rec, int32_t *n, int32_t **opcode, double **data, int32_t **parent) {
  if (n != nullptr) *n = rec->nnodes;
  if (opcode != nullptr) *opcode = rec->opcode;
  if (data != nullptr) *data = rec->data;
  if (parent != nullptr) *parent = rec->parent;
}

int32_t nlexprlen(const nlexpr *rec) { return rec == nullptr ? -1 : rec->nnodes; }

// Only the count changes; the arrays are not reallocated, so n must not exceed the number of nodes
// they hold.
void nlexprsetlen(nlexpr *rec, int32_t n) { rec->nnodes = n; }

void nlexprmarkvars(const nlexpr *rec, int32_t *flags, int32_t bit) {
  for (int32_t i = 0; i < rec->nnodes; ++i) {
    if (rec->opcode[i] == NLOP_VARIABLE) flags[nlexprcol(rec->data[i])] |= bit;
  }
}

// The bit is cleared whoever set it: if two expressions marked a common column, unmarking one
// removes the mark for both.
void nlexprunmarkvars(const nlexpr *rec, int32_t *flags, int32_t bit) {
  for (int32_t i = 0; i < rec->nnodes; ++i) {
    if (rec->opcode[i] == NLOP_VARIABLE) flags[nlexprcol(rec->data[i])] &= ~bit;
  }
}

// Each node is mapped once from its old index. With map {0, -1, 1}, column 2 becomes 1, while a
// node on column 1 keeps 1 and raises the flag, so after a raised flag old and new numbering are
// mixed.
void nlexprremap(nlexpr *rec, const int32_t *map, int *invalid) {
  for (int32_t i = 0; i < rec->nnodes; ++i) {
    if (rec->opcode[i] != NLOP_VARIABLE) continue;
    const int32_t to = map[nlexprcol(rec->data[i])];
    if (to >= 0) {
      rec->data[i] = to;
    } else {
      *invalid = 1;
    }
  }
}

// Order matters, since each step multiplies the running value by 31. From 0, a single VARIABLE
// node folds count 1 to 1, opcode 1 to 32 and parent -1 to 991 before its data enters.
void nlexprhash(const nlexpr *rec, uint64_t *h) {
  uint64_t v = nlhashint(*h, rec->nnodes);
  for (int32_t i = 0; i < rec->nnodes; ++i) {
    v = nlhashint(v, rec->opcode[i]);
    v = nlhashint(v, rec->parent[i]);
    v = nlhashdouble(v, rec->data[i]);
  }
  *h = v;
}

// Children are met in increasing index order, so the first one seen under a SIGNPOW node is its
// base and a later one its exponent. Parents must already be in range, as they index opcode
// directly.
int nlexprchecksignpow(ZLVenv *env, int32_t n, const int32_t *opcode, const double *data,
                       const int32_t *parent, const char *what) {
  if (n <= 0) return 0;
  nlexprscratch<int32_t> seenbase(env, n, true);
  if (!seenbase.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 1; i < n; ++i) {
    const int32_t p = parent[i];
    if (opcode[p] != NLOP_SIGNPOW) continue;
    if (seenbase[p] == 0) {
      seenbase[p] = 1;
    } else if (opcode[i] != NLOP_CONSTANT || !(data[i] >= 1.0)) {
      seterror(env, ZLV_ERROR_NOT_SUPPORTED, 1, "SIGNPOW exponent should be a constant >= 1 in %s",
               what);
      return ZLV_ERROR_NOT_SUPPORTED;
    }
  }
  return 0;
}

int nlexprcheck(ZLVenv *env, int32_t ncols, int32_t n, const int32_t *opcode, const double *data,
                const int32_t *parent, const char *what) {
  if (n < 1) return fail(env, ZLV_ERROR_INVALID_ARGUMENT, "no nodes in %s", what, -1);
  if (n > NLEXPR_MAXNODES) {
    logmsg(env, "Error: >2B nodes  in %s", what);
    seterror(env, ZLV_ERROR_EXCEED_2B_NONZEROS, 1, ">2B nodes in %s", what);
    return ZLV_ERROR_EXCEED_2B_NONZEROS;
  }
  if (opcode == nullptr || data == nullptr || parent == nullptr) {
    return fail(env, ZLV_ERROR_NULL_ARGUMENT, "NULL arguments in %s", what, -1);
  }
  if (parent[0] != -1) {
    logmsg(env, "Error: first node must be root in general constraint NL");
    seterror(env, ZLV_ERROR_INVALID_ARGUMENT, 1, "first node must be root in %s", what);
    return ZLV_ERROR_INVALID_ARGUMENT;
  }

  bool warnedsmall = false;
  for (int32_t i = 0; i < n; ++i) {
    // A parent must precede its child, which rules out cycles and keeps later indexing by parent
    // in bounds.
    if (i >= 1 && (parent[i] < 0 || parent[i] >= i)) {
      return fail(env, ZLV_ERROR_INDEX_OUT_OF_RANGE, "invalid parent index in %s (node %d)", what,
                  i);
    }
    // The unsigned cast folds both bounds into one test: -1 turns into 4294967295, which is above
    // the limit.
    if (static_cast<uint32_t>(opcode[i]) >= static_cast<uint32_t>(NLOP_COUNT)) {
      return fail(env, ZLV_ERROR_INVALID_ARGUMENT, "invalid opcode in %s (node %d)", what, i);
    }
    const double v = data[i];
    if (opcode[i] == NLOP_CONSTANT) {
      if (std::isnan(v)) {
        return fail(env, ZLV_ERROR_INVALID_ARGUMENT, "double value is NaN in %s (node %d)", what,
                    i);
      }
      // Only a warning, given once per call; the stored value is left unchanged.
      if (v != 0.0 && std::fabs(v) < NLEXPR_SMALLCONST && !warnedsmall) {
        logmsg(env, "Warning: small constant(s) (< 1e-13) in %s will be treated as zero\n", what);
        warnedsmall = true;
      }
    } else if (opcode[i] == NLOP_VARIABLE) {
      // Tested before the conversion, because casting a NaN or a value outside int32 is undefined;
      // 2e9 still fits.
      if (!std::isfinite(v) || std::fabs(v) > NLEXPR_MAXINDEX) {
        return fail(env, ZLV_ERROR_INVALID_ARGUMENT, "invalid variable index in %s (node %d)", what,
                    i);
      }
      const int32_t col = nlexprcol(v);
      if (col < 0 || col >= ncols) {
        return fail(env, ZLV_ERROR_INDEX_OUT_OF_RANGE, "invalid variable index in %s (node %d)",
                    what, i);
      }
    }
  }

  // Runs after the loop because it relies on the parent range established there.
  if (int rc = nlexprchecksignpow(env, n, opcode, data, parent, what); rc != 0) return rc;

  // Child counts against the operator's limits; no message of its own, so the caller's text
  // stays in the buffer.
  nlexprscratch<int32_t> children(env, n, true);
  nlexprscratch<int32_t> stack(env, n, false);
  if (!children.ok() || !stack.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  for (int32_t i = 1; i < n; ++i) ++children[parent[i]];
  for (int32_t i = 0; i < n; ++i) {
    const opcodeinfo &info = opcodelookup[opcode[i]];
    if (children[i] < info.minchildren || children[i] > info.maxchildren) {
      return ZLV_ERROR_INVALID_ARGUMENT;
    }
  }

  // Pre-order: visiting the nodes backwards, each operator finds exactly its own children on top
  // of the stack, first child topmost.
  int32_t top = 0;
  // For parents {-1, 0, 0, 1}, nodes 3 and 2 are pushed, then node 1 pops 2, whose parent is 0,
  // and the order is refused: node 2 splits node 1 from its child. An operator with no children is
  // pushed like a leaf.
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t c = children[i];
    if (opcode[i] != NLOP_CONSTANT && opcode[i] != NLOP_VARIABLE && c > 0) {
      if (c > top) return ZLV_ERROR_INVALID_ARGUMENT;
      for (int32_t k = 0; k < c; ++k) {
        if (parent[stack[--top]] != i) return ZLV_ERROR_INVALID_ARGUMENT;
      }
    }
    stack[top++] = i;
  }
  return 0;
}

}  // namespace zelvon
