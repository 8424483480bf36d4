// Evaluation of expressions at a point, the nonlinear term count and operator lookup by name.
#include "nonlinear/expr/nleval.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "nonlinear/expr/nlexprscratch.h"
#include "nonlinear/expr/nlfunc.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Work units per node of one evaluation.
constexpr double EVALWORK = 6.2;

// The univariate function that an operator of one argument applies.
inline double unary(int type, double x) { return nlfuncval(type, 0, nullptr, x, 0.0); }

}  // namespace

// vals points straight into the evaluator's stack, so setting a base to 0 changes the operand in
// place. The cases with fixed operands read vals[0] and vals[1] without looking at k.
double nlopapply(int32_t op, int32_t k, double *vals) {
  switch (op) {
    case NLOP_PLUS: {
      double s = 0.0;
      for (int32_t i = 0; i < k; ++i) s += vals[i];
      return s;
    }
    case NLOP_MINUS:
      return vals[0] - vals[1];
    case NLOP_MULTIPLY: {
      double p = 1.0;
      for (int32_t i = 0; i < k; ++i) p *= vals[i];
      return p;
    }
    case NLOP_DIVIDE:
      return vals[0] / vals[1];
    case NLOP_UMINUS:
      return -vals[0];
    case NLOP_SQUARE:
      return vals[0] * vals[0];
    case NLOP_SQRT:
      // Absorbs rounding noise: -5e-14 gives 0, while -1e-6 goes on to std::sqrt and gives NaN.
      if (vals[0] >= -NLEVAL_NEGZERO && vals[0] < 0.0) {
        vals[0] = 0.0;
        return 0.0;
      }
      return std::sqrt(vals[0]);
    case NLOP_SIN:
      return unary(NLF_SIN, vals[0]);
    case NLOP_COS:
      return unary(NLF_COS, vals[0]);
    case NLOP_TAN:
      return unary(NLF_TAN, vals[0]);
    case NLOP_POW:
    case NLOP_POWCONSTEXP:
    case NLOP_POWCONSTBASE:
      // Only a non-integral exponent needs the repair, since a negative base with an integral
      // exponent has a real power.
      if (!nlisintegral(vals[1]) && vals[0] >= -NLEVAL_NEGZERO && vals[0] < 0.0) {
        vals[0] = 0.0;
      }
      return std::pow(vals[0], vals[1]);
    case NLOP_EXP:
      return unary(NLF_EXP, vals[0]);
    case NLOP_LOG:
      return unary(NLF_LOG, vals[0]);
    case NLOP_LOG2:
      // The last argument is the base of the logarithm.
      return nlfuncval(NLF_LOGA, 0, nullptr, vals[0], 2.0);
    case NLOP_LOG10:
      return nlfuncval(NLF_LOGA, 0, nullptr, vals[0], 10.0);
    case NLOP_LOGISTIC:
      return unary(NLF_LOGISTIC, vals[0]);
    case NLOP_TANH:
      return std::tanh(vals[0]);
    case NLOP_SIGNPOW:
      return nlfuncval(NLF_SIGNPOW, 0, nullptr, vals[0], vals[1]);
    // Constants and variables never get here from nlevalnodes, which reads them itself.
    default:
      return 0.0;
  }
}

void nlevalnodes(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
                 const double *x, double *value, double *stack, int32_t *counters, double *nodevals,
                 workctr *work) {
  // The stack grows down from n while nodes are scanned backwards, so children are ready before
  // their parent and the first child ends up on top. For x - 3, stored as MINUS, x, 3, the
  // constant goes to stack[2] and x to stack[1], and MINUS computes stack[1] - stack[2].
  int32_t m = n;
  for (int32_t i = n - 1; i >= 0; --i) {
    double t;
    const int32_t op = opcode[i];
    if (op == NLOP_VARIABLE) {
      t = x[nlexprcol(data[i])];
      if (t == NLEVAL_UNDEF) {
        *value = NLEVAL_UNDEF;
        // Leaving early strands counts at parents not yet reached, so they are cleared to keep the
        // promise of zero counters on exit. No work is charged on this path.
        std::fill(counters, counters + n, 0);
        return;
      }
    } else if (op == NLOP_CONSTANT) {
      t = data[i];
    } else {
      // By now the counter holds the number of operands this node owns. Resetting it after use is
      // what leaves the array zero for the next evaluation.
      const int32_t k = counters[i];
      t = nlopapply(op, k, stack + m);
      counters[i] = 0;
      m += k;
    }
    // Only the recorded copy turns NaN into 1e101; the stack keeps the NaN, so *value can still be
    // NaN.
    if (nodevals != nullptr) nodevals[i] = std::isnan(t) ? NLEVAL_UNDEF : t;
    stack[--m] = t;
    // The root ends the scan before its parent entry is read.
    if (i == 0) {
      *value = stack[m];
      break;
    }
    ++counters[parent[i]];
  }
  if (work != nullptr) work->work += EVALWORK * n * work->rate;
}

int nlevalarrays(ZLVenv *env, int32_t n, const int32_t *opcode, const double *data,
                 const int32_t *parent, const double *x, double *value, double *nodevals) {
  // The stack needs no clearing, as each slot is written before it is read, but the counters must
  // start at zero.
  nlexprscratch<double> stack(env, n, false);
  nlexprscratch<int32_t> counters(env, n, true);
  if (!stack.ok() || !counters.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  nlevalnodes(n, opcode, data, parent, x, value, stack.get(), counters.get(), nodevals, nullptr);
  return 0;
}

int nlexpreval(ZLVenv *env, const nlexpr *rec, const double *x, double *value) {
  return nlevalarrays(env, rec->nnodes, rec->opcode, rec->data, rec->parent, x, value, nullptr);
}

void nlevalbuf(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
               const double *x, double *value, double *stack, int32_t *counters) {
  // Makes reused buffers acceptable; the max keeps a negative n from forming a reversed range.
  std::fill(counters, counters + std::max(n, 0), 0);
  nlevalnodes(n, opcode, data, parent, x, value, stack, counters, nullptr, nullptr);
}

// Runs the same backward scan as nlevalnodes, but stacks a 0 or 1 for each operand instead of its
// value.
int nlexprtermcount(ZLVenv *env, int32_t n, const int32_t *opcode, const int32_t *parent,
                    int32_t *count) {
  if (n <= 0) {
    *count = 0;
    return 0;
  }
  nlexprscratch<int32_t> flags(env, n, false);
  nlexprscratch<int32_t> counters(env, n, true);
  if (!flags.ok() || !counters.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  int32_t terms = 0;
  int32_t m = n;
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t op = opcode[i];
    if (op != NLOP_CONSTANT && op != NLOP_VARIABLE) {
      const int32_t k = counters[i];
      int32_t b = 0;
      for (int32_t c = 0; c < k; ++c) b += flags[m + c];
      // Relies on opcode numbering: from NLOP_SQUARE upward each operator counts one term when an
      // operand is flagged, while sums, differences and negation add none.
      if (op >= NLOP_SQUARE) {
        if (b > 0) ++terms;
      } else if (op == NLOP_MULTIPLY || op == NLOP_DIVIDE) {
        // For x * y * 3, b is 2 and one term is added. The max keeps a product of constants from
        // subtracting one.
        terms += std::max(b, 1) - 1;
      }
      m += k;
    }
    // Constant leaves push 0; variables and operators push 1.
    flags[--m] = op != NLOP_CONSTANT ? 1 : 0;
    if (i == 0) break;
    ++counters[parent[i]];
  }
  *count = terms;
  return 0;
}

int nlopcodecount() { return NLOP_COUNT; }

int nlopcodebyname(const char *name) {
  if (name == nullptr) return -1;
  for (int32_t op = 0; op < NLOP_COUNT; ++op) {
    // The match is exact and case-sensitive.
    if (std::strcmp(opcodelookup[op].name, name) == 0) return op;
  }
  return -1;
}

const char *nlopcodename(int32_t op) {
  // The unsigned cast turns negative opcodes into large values, so one comparison rejects both
  // ends of the range.
  if (static_cast<uint32_t>(op) >= static_cast<uint32_t>(NLOP_COUNT)) return nullptr;
  return opcodelookup[op].name;
}

}  // namespace zelvon
