// Weighted Hessian-vector products of expressions, the blocks of the Hessian work and their
// parallel evaluation.
#include "nonlinear/expr/nlhessvals.h"

#include <algorithm>
#include <cmath>

#include "env/params/params.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlexprscratch.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "runtime/memory.h"
#include "runtime/threads.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Computes weighted Hessian entries of nonlinear expressions stored as pre-order node arrays, and
// spreads the products over threads. nlhessvec runs a tangent pass from the last node to the root
// and then an adjoint pass back down; the two share the saved child pairs and the child counters.
// nlevalblocks cuts the pattern entries into blocks at colour changes and sets up the items, and
// it has to succeed before nlevalpar runs. nlevalpar resets the shared block counter, starts the
// items and waits for them, while each nlevalparworker takes blocks until none is left and writes
// only the entries of its own blocks.
inline bool linearop(int32_t op) {
  return op == NLOP_PLUS || op == NLOP_MINUS || op == NLOP_UMINUS;
}

// A product that is 0 whenever the weight w is 0, also when f is infinite or NaN: a zero
// tangent or a zero adjoint carries nothing, whatever the derivative it meets.
inline double mul(double w, double f) { return w == 0.0 ? 0.0 : w * f; }

// True for zero and for negative values down to and including -NLEVAL_NEGZERO. A NaN fails both
// comparisons and so takes the ordinary square root path.
inline bool sqrtzero(double c0) { return c0 <= 0.0 && c0 >= -NLEVAL_NEGZERO; }

// First and second derivative of a one-argument operator at c0.
void unaryderivs(int32_t op, double c0, double *f, double *f2) {
  switch (op) {
    case NLOP_SQUARE:
      *f = 2.0 * c0;
      *f2 = 2.0;
      return;
    case NLOP_SQRT:
      // At zero the formulas below would divide by zero, and just under it they would take the
      // root of a negative number, so both derivatives are set to 0 there. At c0 = 4, r is 2, f is
      // 0.25 and f2 is -0.25 / 8 = -0.03125.
      if (sqrtzero(c0)) {
        *f = 0.0;
        *f2 = 0.0;
      } else {
        const double r = std::sqrt(c0);
        *f = 1.0 / (2.0 * r);
        *f2 = -0.25 / (c0 * r);
      }
      return;
    case NLOP_SIN:
    case NLOP_COS:
    case NLOP_TAN:
    case NLOP_EXP:
    case NLOP_LOGISTIC: {
      const int type = op == NLOP_SIN   ? NLF_SIN
                       : op == NLOP_COS ? NLF_COS
                       : op == NLOP_TAN ? NLF_TAN
                       : op == NLOP_EXP ? NLF_EXP
                                        : NLF_LOGISTIC;
      *f = nlfuncderiv(type, 0, nullptr, c0, 0.0);
      *f2 = nlfuncderiv2(type, 0, nullptr, c0, 0.0);
      return;
    }
    case NLOP_LOG:
    case NLOP_LOG2:
    case NLOP_LOG10: {
      // l turns the natural logarithm into the wanted base: log2(c) = ln(c) / ln(2), so each
      // derivative gets the factor 1 / l.
      const double l = op == NLOP_LOG ? 1.0 : std::log(op == NLOP_LOG2 ? 2.0 : 10.0);
      *f = 1.0 / (c0 * l);
      *f2 = -1.0 / (c0 * c0 * l);
      return;
    }
    case NLOP_TANH: {
      const double ch = std::cosh(c0);
      const double sech2 = 1.0 / (ch * ch);
      *f = sech2;
      *f2 = -2.0 * std::tanh(c0) * sech2;
      return;
    }
    default:
      *f = 0.0;
      *f2 = 0.0;
      return;
  }
}

// Partial derivatives of c0^c1: by the base written as c1 c0^(c1 - 1) (no 0/0 at a zero base);
// by the exponent 0 at a zero base with a positive exponent.
struct powpartials {
  // Index 0 stands for the base and 1 for the exponent, so f01 is the mixed second derivative. For
  // 2^3, f0 = 3 * 4 = 12, f00 = 3 * 2 * 2 = 12 and f1 = 8 ln 2, about 5.545.
  double f0, f1, f00, f01, f11;
};

powpartials powderivs(double c0, double c1) {
  powpartials p;
  const double v = std::pow(c0, c1);
  p.f0 = c1 * std::pow(c0, c1 - 1.0);
  p.f00 = c1 * (c1 - 1.0) * std::pow(c0, c1 - 2.0);
  // log(0) is minus infinity, and 0 times that would be NaN in f1 and f11, so a zero base takes
  // its own branch.
  if (c0 == 0.0 && c1 > 0.0) {
    p.f1 = 0.0;
    p.f11 = 0.0;
    // For an exponent above 1 the power goes to 0 faster than the logarithm grows, so the mixed
    // term is 0. For an exponent in (0, 1] the expression evaluates to minus infinity.
    p.f01 = c1 > 1.0 ? 0.0 : std::pow(c0, c1 - 1.0) * (1.0 + c1 * std::log(c0));
  } else {
    const double l = std::log(c0);
    p.f1 = v * l;
    p.f11 = v * l * l;
    p.f01 = std::pow(c0, c1 - 1.0) * (1.0 + c1 * l);
  }
  return p;
}

// Exponent derivatives of a power with a constant base.
void constbasederivs(double c0, double c1, double *f1, double *f11) {
  // Unlike the test in powderivs, this one includes the exponent 0, where v is 1 and v * log(0)
  // would be minus infinity.
  if (c0 == 0.0 && c1 >= 0.0) {
    *f1 = 0.0;
    *f11 = 0.0;
    return;
  }
  const double v = std::pow(c0, c1);
  const double l = std::log(c0);
  *f1 = v * l;
  *f11 = v * l * l;
}

}  // namespace

void nlhessvec(int32_t n, const int32_t *opcode, const double *data, const int32_t *parent,
               const double *x, const double *d, double lambda, double *pairs, double *morepairs,
               int32_t *childcount, double *out) {
  if (n <= 0) return;
  // Tangent pass: (value, tangent) pairs; nonlinear operators keep their children's pairs on
  // the saved stack. The child counters stay set for the adjoint pass.
  int32_t m = n;
  // Both stacks grow down from the end. m is the first used pair in pairs, s the first used pair
  // in morepairs; n means empty.
  int32_t s = n;
  // Parents come before their children, so walking backwards meets a node when all its children
  // are on the stack. The first child was pushed last, which makes cp[2 * q] the value and cp[2 *
  // q + 1] the tangent of child q.
  for (int32_t i = n - 1; i >= 0; --i) {
    const int32_t op = opcode[i];
    double v;
    double t;
    if (op == NLOP_VARIABLE) {
      const int32_t j = nlexprcol(data[i]);
      v = x[j];
      t = d[j];
      // Cleared here, at every occurrence of the column, because the adjoint pass adds into out: a
      // column that occurs twice must sum both contributions.
      out[j] = 0.0;
    } else if (op == NLOP_CONSTANT) {
      v = data[i];
      t = 0.0;
    } else {
      const int32_t kc = childcount[i];
      const double *cp = pairs + 2 * static_cast<int64_t>(m);
      // The children's slots in pairs are reused soon, but the partials of a nonlinear operator
      // need these values again on the way down. The partials of linear operators are 1 or -1, so
      // nothing is saved for them.
      if (kc >= 1 && !linearop(op)) {
        s -= kc;
        std::copy(cp, cp + 2 * kc, morepairs + 2 * static_cast<int64_t>(s));
      }
      switch (op) {
        case NLOP_PLUS:
          v = 0.0;
          t = 0.0;
          for (int32_t q = 0; q < kc; ++q) {
            v += cp[2 * q];
            t += cp[2 * q + 1];
          }
          break;
        case NLOP_MINUS:
          v = cp[0] - cp[2];
          t = cp[1] - cp[3];
          break;
        case NLOP_UMINUS:
          v = -cp[0];
          t = -cp[1];
          break;
        case NLOP_MULTIPLY:
          v = 1.0;
          t = 0.0;
          for (int32_t q = 0; q < kc; ++q) {
            // The tangent has to be updated before v, since it needs the product of the earlier
            // factors only. With factors (2, 1) and (3, 0), t goes 0, 1, 3 and v goes 1, 2, 6.
            t = mul(cp[2 * q + 1], v) + t * cp[2 * q];
            v *= cp[2 * q];
          }
          break;
        case NLOP_DIVIDE: {
          const double c0 = cp[0];
          const double c1 = cp[2];
          v = c0 / c1;
          t = mul(cp[1], 1.0 / c1) + mul(cp[3], -c0 / (c1 * c1));
          break;
        }
        case NLOP_POW: {
          const powpartials pp = powderivs(cp[0], cp[2]);
          v = std::pow(cp[0], cp[2]);
          t = mul(cp[1], pp.f0) + mul(cp[3], pp.f1);
          break;
        }
        case NLOP_POWCONSTEXP:
          v = std::pow(cp[0], cp[2]);
          // The exponent is constant, so its tangent is left out and no logarithm of the base is
          // taken, which a negative base would turn into NaN.
          t = mul(cp[1], cp[2] * std::pow(cp[0], cp[2] - 1.0));
          break;
        case NLOP_POWCONSTBASE: {
          double f1;
          double f11;
          constbasederivs(cp[0], cp[2], &f1, &f11);
          v = std::pow(cp[0], cp[2]);
          t = mul(cp[3], f1);
          break;
        }
        case NLOP_SIGNPOW:
          v = nlfuncval(NLF_SIGNPOW, 0, nullptr, cp[0], cp[2]);
          t = mul(cp[1], nlfuncderiv(NLF_SIGNPOW, 0, nullptr, cp[0], cp[2]));
          break;
        case NLOP_SQRT:
          // A slightly negative argument counts as zero and must not reach the square root.
          // Exactly zero falls through, and unaryderivs supplies the zero derivative.
          if (cp[0] < 0.0 && cp[0] >= -NLEVAL_NEGZERO) {
            v = 0.0;
            t = 0.0;
            break;
          }
          [[fallthrough]];
        default: {
          double f;
          double f2;
          double arg[2] = {kc >= 1 ? cp[0] : 0.0, kc >= 2 ? cp[2] : 0.0};
          v = nlopapply(op, kc, arg);
          unaryderivs(op, kc >= 1 ? cp[0] : 0.0, &f, &f2);
          t = kc >= 1 ? mul(cp[1], f) : 0.0;
          break;
        }
      }
      // Pops the kc children; the decrement after it then makes room for this node's own pair. A
      // leaf only pushes.
      m += kc;
    }
    --m;
    pairs[2 * static_cast<int64_t>(m)] = v;
    pairs[2 * static_cast<int64_t>(m) + 1] = t;
    // The root has no parent to count it, so parent[0] is never read.
    if (i == 0) break;
    ++childcount[parent[i]];
  }

  // Adjoint pass in pre-order on (adjoint, second-order adjoint) pairs: a child with first
  // partial f and second-order term h = sum_k f_ik t_k receives (a f, b f + a h).
  int32_t p = 0;
  // The passes share pairs: the root's value and tangent are overwritten by its adjoint lambda and
  // the second-order adjoint 0. From here the stack grows upwards and p is its top.
  pairs[0] = lambda;
  pairs[1] = 0.0;
  for (int32_t i = 0; i < n; ++i) {
    const int32_t op = opcode[i];
    double *top = pairs + 2 * static_cast<int64_t>(p);
    // Copied out first, because the children's pairs are written from this very slot on.
    const double a = top[0];
    const double b = top[1];
    if (op == NLOP_CONSTANT) {
      --p;
      continue;
    }
    if (op == NLOP_VARIABLE) {
      // b is the contribution of this occurrence to lambda times the Hessian times d. The
      // first-order adjoint a, the gradient part, is dropped.
      out[nlexprcol(data[i])] += b;
      --p;
      continue;
    }
    const int32_t kc = childcount[i];
    // Zeroed as soon as it is read, so the counters are all zero again on return and the array can
    // serve the next call.
    childcount[i] = 0;
    // The tangent pass saved the root last, so the saved children now come off in pre-order, and s
    // moves up by kc after each nonlinear node.
    const double *cp = morepairs + 2 * static_cast<int64_t>(s);
    // Child c's pair goes to slot kc - 1 - c.
    const auto put = [top, kc](int32_t c, double first, double second) {
      // The reversed order puts child 0 on top of the stack, where the next node in pre-order
      // expects its pair.
      top[2 * (kc - 1 - c)] = first;
      top[2 * (kc - 1 - c) + 1] = second;
    };
    const auto give = [&](int32_t c, double f, double h) {
      put(c, mul(a, f), mul(b, f) + mul(a, h));
    };
    switch (op) {
      case NLOP_PLUS:
        for (int32_t q = 0; q < kc; ++q) put(q, a, b);
        break;
      case NLOP_MINUS:
        put(0, a, b);
        put(1, -a, -b);
        break;
      case NLOP_UMINUS:
        put(0, -a, -b);
        break;
      case NLOP_MULTIPLY: {
        // Dual-number prefix products of (value, tangent) into the slots, then the suffix
        // products from the right: f is the product of the other factors, h its tangent.
        double pv = 1.0;
        double pt = 0.0;
        for (int32_t q = 0; q < kc; ++q) {
          put(q, pv, pt);
          pt = mul(cp[2 * q + 1], pv) + pt * cp[2 * q];
          pv *= cp[2 * q];
        }
        double sv = 1.0;
        double st = 0.0;
        for (int32_t q = kc - 1; q >= 0; --q) {
          const double *slot = top + 2 * (kc - 1 - q);
          // The prefix pair is read before give overwrites the same slot. For x * y at (2, 3) with
          // direction (1, 0) and lambda 1, y gets f = 2 and h = 1, x gets f = 3 and h = 0, so the
          // product is (0, 1).
          const double qv = slot[0];
          const double qt = slot[1];
          give(q, qv * sv, qv * st + qt * sv);
          st = mul(cp[2 * q + 1], sv) + st * cp[2 * q];
          sv *= cp[2 * q];
        }
        break;
      }
      case NLOP_DIVIDE: {
        const double c0 = cp[0];
        const double c1 = cp[2];
        // The second derivative by the numerator is zero, so only the mixed term and the one by
        // the denominator appear. At 6 / 2 they are -0.25 and 1.5.
        const double f01 = -1.0 / (c1 * c1);
        const double f11 = 2.0 * c0 / (c1 * c1 * c1);
        give(0, 1.0 / c1, mul(cp[3], f01));
        give(1, -c0 / (c1 * c1), mul(cp[1], f01) + mul(cp[3], f11));
        break;
      }
      case NLOP_POW: {
        const powpartials pp = powderivs(cp[0], cp[2]);
        give(0, pp.f0, mul(cp[1], pp.f00) + mul(cp[3], pp.f01));
        give(1, pp.f1, mul(cp[1], pp.f01) + mul(cp[3], pp.f11));
        break;
      }
      case NLOP_POWCONSTEXP: {
        const double c0 = cp[0];
        const double c1 = cp[2];
        give(0, c1 * std::pow(c0, c1 - 1.0), mul(cp[1], c1 * (c1 - 1.0) * std::pow(c0, c1 - 2.0)));
        // The constant exponent still needs a pair, although it is zero: its node comes up in the
        // walk and pops one.
        put(1, 0.0, 0.0);
        break;
      }
      case NLOP_POWCONSTBASE: {
        double f1;
        double f11;
        constbasederivs(cp[0], cp[2], &f1, &f11);
        put(0, 0.0, 0.0);
        give(1, f1, mul(cp[3], f11));
        break;
      }
      case NLOP_SIGNPOW: {
        const double f = nlfuncderiv(NLF_SIGNPOW, 0, nullptr, cp[0], cp[2]);
        const double f2 = nlfuncderiv2(NLF_SIGNPOW, 0, nullptr, cp[0], cp[2]);
        give(0, f, mul(cp[1], f2));
        put(1, 0.0, 0.0);
        break;
      }
      default:
        if (kc >= 1) {
          double f;
          double f2;
          unaryderivs(op, cp[0], &f, &f2);
          give(0, f, mul(cp[1], f2));
        }
        break;
    }
    if (kc >= 1 && !linearop(op)) s += kc;
    // This node's pair is replaced by kc children. Without children this pops one pair.
    p += kc - 1;
  }
}

int nlhessvecalloc(ZLVenv *env, int32_t n, const int32_t *opcode, const double *data,
                   const int32_t *parent, const double *x, double lambda, const double *d,
                   double *out) {
  nlexprscratch<double> pairs(env, 2 * n, false);
  nlexprscratch<double> morepairs(env, 2 * n, false);
  // The counters are incremented in place and so have to start at zero. The two pair arrays need
  // no clearing, since each pair is written before it is read.
  nlexprscratch<int32_t> childcount(env, n, true);
  if (!pairs.ok() || !morepairs.ok() || !childcount.ok()) return ZLV_ERROR_OUT_OF_MEMORY;
  nlhessvec(n, opcode, data, parent, x, d, lambda, pairs.get(), morepairs.get(), childcount.get(),
            out);
  return 0;
}

namespace {

// Node visits per block before a new block may start at the next colour boundary.
constexpr int64_t BLOCKWORK = 2000;
// Keeps the block count within int32_t, with room for the increments that workers make past the
// last block.
constexpr int64_t MAXBLOCKS = 2000000000;
// Work units per pattern entry and per node of one product in the estimate of a parallel call.
constexpr double ENTRYWORK = 3.0;
constexpr double PRODUCTWORK = 13.600000000000001;

int32_t rownodes(nlrow *const *rows, const nlevalstate *s, int32_t p) {
  return nlexprlen(nlrowexpr(rows[s->rowidx[p]]));
}

// Walks the colour boundaries of all rows; at each one that starts a new block, calls
// boundary(row, entry).
template <typename F>
int64_t walkblocks(const nlevalstate *s, nlrow *const *rows, F boundary) {
  int64_t acc = 0;
  int64_t count = 0;
  for (int32_t p = 0; p < s->count; ++p) {
    const int32_t nodes = rownodes(rows, s, p);
    for (int64_t e = s->hessstart[p]; e < s->hessstart[p + 1]; ++e) {
      // A run of equal colours within a row is one product and is never split; a new row always
      // starts a new run.
      if (e != s->hessstart[p] && s->hesscolour[e] == s->hesscolour[e - 1]) continue;
      // The run that opens a block is not added to acc. With 500 nodes per product and six runs,
      // runs 1 to 4 bring acc to 2000, run 5 opens a new block and run 6 makes acc 500, which
      // gives two blocks.
      if (acc >= BLOCKWORK) {
        boundary(p, e);
        ++count;
        acc = 0;
      } else {
        acc += nodes;
      }
    }
  }
  return count + (acc > 0 ? 1 : 0);
}

void workerthread(void *arg) { nlevalparworker(static_cast<nlevalitem *>(arg)); }

}  // namespace

int nlevalblocks(ZLVenv *env, nlevalstate *s, nlrow *const *rows, int32_t ncols, int32_t c) {
  int code = mutexcreate(env, &s->mutex);
  if (code != 0) return code;
  // The first walk only counts, so that the arrays can be allocated; the second one below records
  // the boundaries. Both have to see the same rows and pattern.
  const int64_t nblocks = walkblocks(s, rows, [](int32_t, int64_t) {});
  if (nblocks > MAXBLOCKS) return ZLV_ERROR_EXCEED_2B_NONZEROS;
  s->nblocks = static_cast<int32_t>(nblocks);
  // One element more than there are blocks: block b covers the entries from blockentry[b] up to
  // blockentry[b + 1], and the last element closes the last block.
  s->blockrow = static_cast<int32_t *>(envmalloc(env, sizeof(int32_t) * (nblocks + 1)));
  s->blockentry = static_cast<int64_t *>(envmalloc(env, sizeof(int64_t) * (nblocks + 1)));
  if (s->blockrow == nullptr || s->blockentry == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->blockrow[0] = 0;
  s->blockentry[0] = 0;
  int64_t b = 0;
  walkblocks(s, rows, [&](int32_t p, int64_t e) {
    // A boundary at the very last colour run leaves no work behind it: that run stays with the
    // block before.
    if (++b < nblocks) {
      s->blockrow[b] = p;
      s->blockentry[b] = e;
    }
  });
  s->blockrow[nblocks] = s->count;
  s->blockentry[nblocks] = s->hessnnz;

  // No more items than blocks or threads, but at least one, even for an empty pattern. A parameter
  // below 1 sets no limit.
  int32_t nitems = std::max(1, static_cast<int32_t>(std::min<int64_t>(threadcount(env), nblocks)));
  const int32_t cap = env->par[P_ZELV_PAR_NLBARMAXADTHREADS].i;
  if (cap >= 1) nitems = std::min(nitems, cap);
  s->items = static_cast<nlevalitem *>(envcalloc(env, nitems, sizeof(nlevalitem)));
  if (s->items == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  s->nitems = nitems;
  const size_t cols = static_cast<size_t>(std::max(ncols, 1));
  const size_t nodes = static_cast<size_t>(std::max(c, 1));
  for (int32_t t = 0; t < nitems; ++t) {
    nlevalitem &item = s->items[t];
    item.state = s;
    if (t == 0) {
      // The first item borrows the state's own scratch arrays; the others get theirs here. These
      // two pointers therefore must not be freed a second time through the item.
      item.childcount = s->childcount;
      item.pairs = s->buffer;
    } else {
      item.childcount = static_cast<int32_t *>(envcalloc(env, nodes, sizeof(int32_t)));
      // Two stacks of c pairs in one array. The worker starts the second at 2 * maxnodes, so c
      // must not be below the state's maxnodes.
      item.pairs = static_cast<double *>(envmalloc(env, sizeof(double) * 4 * nodes));
      if (item.childcount == nullptr || item.pairs == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
    }
    // Has to start at zero, because the worker sets and clears only the columns of the current
    // run. product needs no such start, as nlhessvec clears the columns it writes.
    item.direction = static_cast<double *>(envcalloc(env, cols, sizeof(double)));
    item.product = static_cast<double *>(envmalloc(env, sizeof(double) * cols));
    if (item.direction == nullptr || item.product == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  }

  double estimate = ENTRYWORK * static_cast<double>(s->hessnnz);
  for (int32_t p = 0; p < s->count; ++p) {
    int64_t runs = 0;
    for (int64_t e = s->hessstart[p]; e < s->hessstart[p + 1]; ++e) {
      if (e == s->hessstart[p] || s->hesscolour[e] != s->hesscolour[e - 1]) ++runs;
    }
    estimate += static_cast<double>(runs) * PRODUCTWORK * rownodes(rows, s, p);
  }
  // The share of one item. With 10 entries, 4 runs and 50 nodes the estimate is 30 + 2720 = 2750,
  // or 1375 for each of two items.
  s->workper = estimate / nitems;
  return 0;
}

int nlevalparworker(nlevalitem *item) {
  nlevalstate *s = item->state;
  ZLVenv *env = item->caller->env;
  workctr copy;
  // The items share one work pointer, so each uses its own copy for the limit checks.
  workctrcopy(&copy, item->work);
  workclockreset(&copy);
  int code = limitcheck(env, &copy);
  if (code != 0) return code;
  const int64_t c = s->maxnodes;
  for (;;) {
    mutexlock(s->mutex);
    // Taking the index and advancing the counter under the lock gives each block to exactly one
    // item.
    const int32_t pos = s->nextblock++;
    mutexunlock(s->mutex);
    if (pos >= s->nblocks) break;
    const int64_t end = s->blockentry[pos + 1];
    int64_t e = s->blockentry[pos];
    // A block may start and end inside a row. Later rows start where the one before ended, so e
    // needs no reset, and a row without entries is passed over.
    for (int32_t p = s->blockrow[pos]; e < end; ++p) {
      const int64_t rowend = std::min(end, s->hessstart[p + 1]);
      const nlexpr *x = nlrowexpr(item->rows[s->rowidx[p]]);
      while (e < rowend) {
        int64_t run = e;
        while (run < rowend && s->hesscolour[run] == s->hesscolour[e]) {
          // Seeding all columns of a colour gives several Hessian columns in one product. Reading
          // them apart works only if no two of them meet in a component that is read.
          item->direction[s->hessdir[run]] = 1.0;
          ++run;
        }
        nlhessvec(x->nnodes, x->opcode, x->data, x->parent, item->x, item->direction,
                  item->weights[p], item->pairs, item->pairs + 2 * c, item->childcount,
                  item->product);
        for (int64_t q = e; q < run; ++q) {
          // Blocks do not overlap, so the items write different elements of out and need no lock
          // here.
          item->out[q] = item->product[s->hessread[q]];
          // Only the seeded columns are cleared, and this must happen before the next run. A stop
          // at a limit comes between blocks, so it leaves the direction zero as well.
          item->direction[s->hessdir[q]] = 0.0;
        }
        e = run;
      }
    }
    item->done += s->blockentry[pos + 1] - s->blockentry[pos];
    workclockreset(&copy);
    code = limitcheck(env, &copy);
    if (code != 0) return code;
  }
  return 0;
}

int64_t nlevalpar(ZLVmodel *model, nlevalstate *s, nlrow *const *rows, const double *x,
                  const double *weights, double *out, workctr *work) {
  ZLVenv *env = model->env;
  workcharge(work, s->workper);
  if (s->nitems == 0) return 0;
  // Reset without the lock, which is possible only because no task has been started yet.
  s->nextblock = 0;
  for (int32_t t = 0; t < s->nitems; ++t) {
    nlevalitem &item = s->items[t];
    item.caller = model;
    item.rows = rows;
    item.x = x;
    item.weights = weights;
    item.work = work;
    item.out = out;
    item.task = nullptr;
    item.done = 0;
    item.error = 0;
  }
  for (int32_t t = 1; t < s->nitems; ++t) {
    s->items[t].task = taskrun(env, workerthread, &s->items[t]);
    if (s->items[t].task == nullptr) s->items[t].error = ZLV_ERROR_OUT_OF_MEMORY;
  }
  // The calling thread works as item 0, so the blocks are still taken when no other thread could
  // be started; such a failure is reported all the same.
  nlevalparworker(&s->items[0]);
  int64_t result = 0;
  bool failed = false;
  for (int32_t t = 0; t < s->nitems; ++t) {
    nlevalitem &item = s->items[t];
    // Every started task is waited for, also after a failure, since it still uses the item and
    // writes to out.
    if (item.task != nullptr) taskwait(env, item.task);
    item.task = nullptr;
    if (item.error != 0) failed = true;
    if (!failed && model->status == ZLV_LOADED) result += item.done;
  }
  if (failed) {
    model->status = ZLV_MEM_LIMIT;
    return result;
  }
  // The codes returned by the workers are not kept, so a limit that stopped them is looked for
  // once more here and stored as the status.
  workclockreset(work);
  const int code = limitcheck(env, work);
  if (code != 0) model->status = code;
  return result;
}

}  // namespace zelvon
