// Building the expression DAG from the nonlinear rows of a presolve working model. Constants fold
// into node values; subtraction, negation, squares, roots, reciprocals and base-2 and base-10
// logarithms become the ordinary node types; equal sub-expressions are shared.

#include <algorithm>
#include <cmath>
#include <vector>

#include "env/params/partable.h"
#include "nonlinear/dag/nldag.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlrow.h"
#include "presolve/core/preactivity.h"
#include "presolve/core/prechgq.h"
#include "presolve/core/prewmodel.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "runtime/numeric.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// One operand left by an expression entry: a constant, or a child reference.
struct operand {
  // Decides which of the other two fields counts: value when true, ref when false.
  bool isconst;
  double value;
  int32_t ref;
};

// Records the error and hands the code back, so callers can report and leave in one statement.
int fail(ZLVenv *env, int code, const char *text) {
  seterror(env, code, 1, "%s", text);
  return code;
}

// Row types 11, 13 and 14 map to EXPA, LOGA and POW. Their base or exponent is part of what makes
// two nodes equal, so they go through the valued table.
bool valuedfunc(int32_t gctype) { return gctype == 11 || gctype == 13 || gctype == 14; }

// Clips one column to [-B, B].
void clip(prewmodel *w, int32_t j, double B) {
  const double l = w->lb[j], u = w->ub[j];
  double nl = l, nu = u;
  // Each end is tested by itself: with B = 1000, [-5, 1e30] becomes [-5, 1000] and counts as one
  // tightening.
  if (nl < -B) {
    nl = -B;
    ++w->nbndtight;
  }
  if (nu > B) {
    nu = B;
    ++w->nbndtight;
  }
  if (nl != l || nu != u) {
    if (w->chgq != nullptr) premarkcol(w->chgq, j);
    // The activity update is given the old and new ends together and runs before the new bounds
    // are stored.
    preactbndupd(w, j, l, u, nl, nu, w->infbound);
    w->lb[j] = nl;
    w->ub[j] = nu;
  }
}

// Turns one expression at a time into DAG nodes. run walks the entries from last to first, entry
// converts one operation from the operands in ops_, and res_ keeps the result of each entry for
// its parent. The work vectors are members so that their storage is reused from row to row.
class converter {
 public:
  converter(ZLVenv *env, prewmodel *w, nldag *dag, workctr *work)
      : env_(env), w_(w), dag_(dag), work_(work) {}

  // Converts one expression; *root is its result (a node unless the whole expression is a
  // constant or a column).
  int run(const nlexpr *e, int32_t owner, char sense, operand *root) {
    int32_t n = 0;
    int32_t *op = nullptr, *par = nullptr;
    double *data = nullptr;
    nlexprget(e, &n, &op, &data, &par);
    if (n <= 0) return fail(env_, ZLV_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation");
    first_.assign(static_cast<size_t>(n), -1);
    next_.assign(static_cast<size_t>(n), -1);
    res_.assign(static_cast<size_t>(n), operand{true, 0.0, -1});
    // Walking downwards and inserting at the head leaves each child list in ascending order. With
    // entries 1 and 2 under entry 0 the list reads 1, 2, which subtraction, division and powers
    // rely on to tell left from right.
    for (int32_t i = n - 1; i >= 1; --i) {
      const int32_t p = par[i];
      // A parent must come before its children in the array; that is what makes the backward walk
      // below find all operands already converted.
      if (p < 0 || p >= i) return fail(env_, ZLV_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation");
      next_[i] = first_[p];
      first_[p] = i;
    }
    nldagwork(work_, 15.0 * (n + 1));
    // The flag is a member, so it must be cleared or one row's undefined constant would hold back
    // the next row as well.
    undefined_ = false;
    for (int32_t m = n - 1; m >= 0; --m) {
      // Checked before the root is converted, because the root is the entry that receives the
      // owner. Nodes already made for inner entries have none.
      if (m == 0 && undefined_) {
        // A constant sub-expression without a value (log 0, 1 / 0, the root of a negative):
        // folding it into a coefficient would define the row where it is not; the row stays.
        *root = {true, std::nan(""), -1};
        // Success, not an error: the NaN tells nldagbuild neither to free the row nor to shorten
        // its expression.
        return 0;
      }
      ops_.clear();
      for (int32_t c = first_[m]; c >= 0; c = next_[c]) ops_.push_back(res_[c]);
      const bool isroot = m == 0;
      // Inner entries pass owner -1 and '=', so the result column and its sense hang on the root
      // node alone.
      const int rc = entry(op[m], data[m], isroot ? owner : -1, isroot ? sense : '=', &res_[m]);
      if (rc != 0) return rc;
    }
    *root = res_[0];
    return 0;
  }

 private:
  // Fixes the function flag at 0: nodes made from expressions do not stand for function
  // constraints.
  int unary(int32_t type, char sense, int32_t owner, double value, int32_t child, int valued,
            int32_t *out) {
    return nldagaddunary(env_, w_, dag_, type, sense, owner, value, child, valued, 0, out, work_);
  }

  // Leaves make no node: a constant stays a value and column 5 becomes reference -7. The remaining
  // operations fold when all operands are constant and otherwise leave one node reference.
  int entry(int32_t opcode, double data, int32_t owner, char sense, operand *out) {
    if (opcode == NLOP_CONSTANT) {
      *out = {true, data, -1};
      return 0;
    }
    if (opcode == NLOP_VARIABLE) {
      *out = {false, 0.0, nldagvarref(nlexprcol(data))};
      return 0;
    }
    if (opcode < 0 || opcode >= NLOP_COUNT) return fail(env_, ZLV_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation");
    const int32_t t = opcodetodag[opcode];
    const int32_t k = static_cast<int32_t>(ops_.size());
    // An operation without operands must not count as constant, hence the test on k.
    bool allconst = k > 0;
    for (const operand &o : ops_) allconst = allconst && o.isconst;
    if (allconst) {
      // An operation on constants only is folded into a constant operand.
      std::vector<double> vals(static_cast<size_t>(k));
      for (int32_t j = 0; j < k; ++j) vals[static_cast<size_t>(j)] = ops_[static_cast<size_t>(j)].value;
      const double v = nlopapply(opcode, k, vals.data());
      // Written as a negation so that NaN is caught together with infinities and magnitudes of
      // 1e100 or more.
      if (!(std::fabs(v) < 1e100)) undefined_ = true;
      *out = {true, v, -1};
      return 0;
    }
    int32_t node = -1;
    int rc = 0;
    switch (t) {
      case NLDAG_PLUS:
      case NLDAG_MULTIPLY:
        rc = naryentry(t, sense, owner, &node);
        break;
      case NLDAG_DIVIDE:
      case NLDAG_POW:
      case NLDAG_EXPA:
      case NLDAG_SIGNPOW:
      case NLDAG_MINUS:
        if (k != 2) return fail(env_, ZLV_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation");
        rc = binaryentry(opcode, t, sense, owner, &node);
        break;
      case NLDAG_UMINUS:
      case NLDAG_SQUARE:
      case NLDAG_SQRT:
      case NLDAG_LOG2:
      case NLDAG_LOG10:
      case NLDAG_SIN:
      case NLDAG_COS:
      case NLDAG_TAN:
      case NLDAG_EXP:
      case NLDAG_LOG:
      case NLDAG_LOGISTIC:
      case NLDAG_TANH: {
        if (k != 1) return fail(env_, ZLV_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation");
        // The single operand cannot be a constant here, since that case was folded above, so ref
        // is valid.
        const int32_t x = ops_[0].ref;
        switch (t) {
          // These five types are rewritten as ordinary ones with a parameter, so the square root
          // of x and x to the power 0.5 end up as the same node.
          case NLDAG_UMINUS: rc = unary(NLDAG_MULTIPLY, sense, owner, -1.0, x, 1, &node); break;
          case NLDAG_SQUARE: rc = unary(NLDAG_POW, sense, owner, 2.0, x, 1, &node); break;
          case NLDAG_SQRT: rc = unary(NLDAG_POW, sense, owner, 0.5, x, 1, &node); break;
          case NLDAG_LOG2: rc = unary(NLDAG_LOGA, sense, owner, 2.0, x, 1, &node); break;
          case NLDAG_LOG10: rc = unary(NLDAG_LOGA, sense, owner, 10.0, x, 1, &node); break;
          // Functions without a parameter are looked up in the unary table, which ignores the
          // value.
          default: rc = unary(t, sense, owner, 0.0, x, 0, &node); break;
        }
        break;
      }
      case NLDAG_POWVV:
        return fail(env_, ZLV_ERROR_NOT_SUPPORTED, "Operation POW(VARIABLE, VARIABLE) is currently not supported");
      default:
        return fail(env_, ZLV_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation");
    }
    if (rc != 0) return rc;
    *out = {false, 0.0, node};
    return 0;
  }

  // Collects the constants of a sum or product into one number and the other operands into a child
  // list.
  int naryentry(int32_t t, char sense, int32_t owner, int32_t *node) {
    const int32_t k = static_cast<int32_t>(ops_.size());
    nldagwork(work_, 5.0 * k);
    // The common short case: x + 3 becomes a one-child PLUS with value 3, whichever side the
    // constant is on.
    if (k == 2 && (ops_[0].isconst != ops_[1].isconst)) {
      const operand &c = ops_[0].isconst ? ops_[0] : ops_[1];
      const operand &x = ops_[0].isconst ? ops_[1] : ops_[0];
      return unary(t, sense, owner, c.value, x.ref, 1, node);
    }
    // Starts from the neutral element, so a lone operand without constants becomes x + 0 or 1 * x.
    double v = t == NLDAG_PLUS ? 0.0 : 1.0;
    bool anyconst = false;
    others_.clear();
    for (const operand &o : ops_) {
      if (o.isconst) {
        anyconst = true;
        v = t == NLDAG_PLUS ? v + o.value : v * o.value;
      } else {
        others_.push_back(o.ref);
      }
    }
    const int32_t n = static_cast<int32_t>(others_.size());
    // A node with one child reads as child + value or value * child, so a single non-constant
    // operand takes the folded constant as the value of a one-child node (an n-ary node with one
    // child and value 0 would stand for 0 * child).
    if (n == 1) return unary(t, sense, owner, v, others_[0], 1, node);
    // Without a constant the n-ary node is itself the result and can take the owner directly.
    if (!anyconst) return nldagaddnode(env_, dag_, t, sense, owner, others_.data(), n, node, work_);
    int32_t inner = -1;
    // The n-ary table does not compare values, so the constant needs a node of its own on top. 2 *
    // x * 3 * y becomes the product of x and y without an owner, which other rows can share, under
    // a one-child MULTIPLY with value 6 that takes the owner.
    int rc = nldagaddnode(env_, dag_, t, '=', -1, others_.data(), n, &inner, work_);
    if (rc != 0) return rc;
    return unary(t, sense, owner, v, inner, 1, node);
  }

  // At most one operand is constant here, because entry has folded the other case. The three parts
  // below handle a constant right side, a constant left side and two varying operands.
  int binaryentry(int32_t opcode, int32_t t, char sense, int32_t owner, int32_t *node) {
    const operand x = ops_[0], y = ops_[1];
    const bool pow = opcode == NLOP_POW || opcode == NLOP_POWCONSTEXP;
    if (y.isconst) {
      switch (t) {
        // x / 4 becomes 0.25 * x, so it shares a node with a product written that way.
        case NLDAG_DIVIDE: return unary(NLDAG_MULTIPLY, sense, owner, 1.0 / y.value, x.ref, 1, node);
        case NLDAG_MINUS: return unary(NLDAG_PLUS, sense, owner, -y.value, x.ref, 1, node);
        case NLDAG_SIGNPOW: {
          const double p = y.value;
          // Accepts exponents within 1e-10 of an integer from either side: 2.99999999999 is
          // treated as 3.
          if (p - std::floor(p + 1e-10) <= 1e-10) {
            const double r = std::floor(p + 0.5);
            // For an odd positive exponent the signed power equals the plain power, so 3 gives
            // POW. An exponent of 2 stays SIGNPOW, since the sign of x would be lost.
            const bool oddpos = r > 0 && std::fmod(r, 2.0) == 1.0;
            return unary(oddpos ? NLDAG_POW : NLDAG_SIGNPOW, sense, owner, r, x.ref, 1, node);
          }
          return unary(NLDAG_SIGNPOW, sense, owner, p, x.ref, 1, node);
        }
        case NLDAG_EXPA:
          return fail(env_, ZLV_ERROR_INVALID_ARGUMENT,
                      "Internal Error: Operation EXPA(VARIABLE, CONSTANT) is not supported");
        default:  // POW
          return unary(NLDAG_POW, sense, owner, y.value, x.ref, 1, node);
      }
    }
    if (x.isconst) {
      int32_t inner = -1;
      int rc = 0;
      switch (t) {
        case NLDAG_DIVIDE:
          // 6 / y needs two nodes: y to the power -1, which other quotients over y can share, and
          // 6 times that node, which takes the owner.
          rc = unary(NLDAG_POW, '=', -1, -1.0, y.ref, 1, &inner);
          if (rc != 0) return rc;
          return unary(NLDAG_MULTIPLY, sense, owner, x.value, inner, 1, node);
        case NLDAG_MINUS:
          // 5 - y becomes -1 * y with 5 added on top; again the outer node alone takes the owner.
          rc = unary(NLDAG_MULTIPLY, '=', -1, -1.0, y.ref, 1, &inner);
          if (rc != 0) return rc;
          return unary(NLDAG_PLUS, sense, owner, x.value, inner, 1, node);
        case NLDAG_SIGNPOW:
          // A constant base under a variable exponent is no signed power of one argument; the
          // one-child node would read the constant as the exponent.
          return fail(env_, ZLV_ERROR_NOT_SUPPORTED,
                      "In a nonlinear expression SIGNPOW exponent should be a constant >= 1");
        default:  // POW and EXPA: a constant base
          // The constant base is the value and the exponent is the child, so 2 to the power y is
          // EXPA with value 2. A base that is not positive brings back 3, which ends the build.
          return unary(NLDAG_EXPA, sense, owner, x.value, y.ref, 1, node);
      }
    }
    if (pow || t == NLDAG_EXPA)
      return fail(env_, ZLV_ERROR_NOT_SUPPORTED, "Operation POW(VARIABLE, VARIABLE) is not supported");
    if (t == NLDAG_MINUS) {
      int32_t m = -1;
      // x - y becomes the sum of x and -1 * y. As a sum it lies in the n-ary table, where the
      // order of the operands does not matter.
      int rc = unary(NLDAG_MULTIPLY, '=', -1, -1.0, y.ref, 1, &m);
      if (rc != 0) return rc;
      const int32_t kids[2] = {x.ref, m};
      return nldagaddnode(env_, dag_, NLDAG_PLUS, sense, owner, kids, 2, node, work_);
    }
    // Division and SIGNPOW with two varying operands arrive here and keep their operand order.
    return nldagaddbinary(env_, dag_, t, sense, owner, x.ref, y.ref, node, work_);
  }

  ZLVenv *env_;
  prewmodel *w_;
  nldag *dag_;
  workctr *work_;
  // first_ and next_ form linked child lists over entry positions, ended by -1; others_ holds the
  // non-constant operands of the sum or product at hand.
  std::vector<int32_t> first_, next_, others_;
  std::vector<operand> res_;
  std::vector<operand> ops_;
  bool undefined_ = false;
};

}  // namespace

// Sizes and creates the DAG, clips columns if a box applies, converts the rows, sets order and
// bounds, and then edits the row list. The rows stay unchanged until conversion has succeeded, so
// a failure can simply drop the new DAG, though clipped column bounds remain clipped.
int nldagbuild(ZLVenv *env, prewmodel *w, workctr *work) {
  const int32_t nrows = w->nnlcons;
  int32_t firstnl = -1;
  for (int32_t i = 0; i < nrows; ++i) {
    nldagwork(work, 1);
    if (nlrowtype(w->nlcons[i]) == NLROW_NL) {
      firstnl = i;
      break;
    }
  }
  // Without a general expression row nothing is built, even if function rows exist, and a DAG
  // already in the slot is left alone.
  if (firstnl < 0) return 0;
  double B = env->par[P_ZELV_PAR_BOUNDINGBOX].d;
  // A box of 1e30 or more counts as unset and the infinity bound takes its place. The clipping
  // below still runs if that value is under 1e30.
  if (B >= 1e30) B = env->par[P_ZELV_PAR_INFBOUND].d;
  const double infb = env->par[P_ZELV_PAR_INFBOUND].d;
  nldagfree(env, &w->nldag);

  int64_t S = 0;
  for (int32_t i = 0; i < nrows; ++i) {
    const nlrow *r = w->nlcons[i];
    const int32_t type = nlrowtype(r);
    if (type == NLROW_NL) {
      int32_t n = 0;
      int32_t *op = nullptr;
      nlexprget(nlrowexpr(r), &n, &op, nullptr, nullptr);
      // Counts operations, not leaves, as a starting size. It is an estimate: 5 - y counts once
      // but makes two nodes.
      for (int32_t m = 0; m < n; ++m) S += (op[m] != NLOP_CONSTANT && op[m] != NLOP_VARIABLE);
    } else if (type != 9) {
      S += valuedfunc(type) ? 2 : 1;
    }
  }
  // The limits are applied in 64 bits, before the narrowing to int32_t.
  const int32_t H = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(1024, S + 1), 2000000000));
  const int32_t G = std::max<int32_t>(1024, nrows + 1);
  nldag *dag = nullptr;
  int rc = nldagnew(env, &dag, H, G, w->ncols);
  if (rc == 0) rc = nldaghashcreate(env, dag, 1024, static_cast<uint32_t>(nextprime(H)));
  if (rc != 0) {
    nldagfree(env, &dag);
    return rc;
  }

  // Has to come before the node bounds are read from the owner columns further down, so that those
  // nodes start from the clipped ranges.
  if (B < 1e30) {
    logmsg(env, "Nonlinear expressions terms artificially bounded to be in [%g,%g]\n", -B, B);
    for (int32_t i = 0; i < nrows; ++i) {
      const nlrow *r = w->nlcons[i];
      if (nlrowtype(r) == NLROW_NL) {
        int32_t n = 0;
        int32_t *op = nullptr;
        double *data = nullptr;
        nlexprget(nlrowexpr(r), &n, &op, &data, nullptr);
        for (int32_t m = 0; m < n; ++m) {
          // For an expression row the columns it reads are clipped, not its result column; the
          // other rows have both their argument and result clipped.
          if (op[m] != NLOP_VARIABLE) continue;
          clip(w, nlexprcol(data[m]), B);
          nldagwork(work, 3);
        }
        nldagwork(work, n);
      } else {
        if (nlrowargvar(r) >= 0) clip(w, nlrowargvar(r), B);
        if (nlrowresvar(r) >= 0) clip(w, nlrowresvar(r), B);
        nldagwork(work, 8);
      }
    }
  }

  // Rows that become nodes are freed at the end; the others (polynomials, the internal function
  // types, and expressions that fold to a constant or a single column) stay rows.
  std::vector<char> converted(static_cast<size_t>(nrows), 0);
  struct folded {
    int32_t row;
    operand root;
  };
  std::vector<folded> pending;
  converter conv(env, w, dag, work);
  for (int32_t i = 0; i < nrows && rc == 0; ++i) {
    const nlrow *r = w->nlcons[i];
    const int32_t type = nlrowtype(r);
    const char sense = nlrowsense(r);
    const int32_t y = nlrowresvar(r);
    if (type == NLROW_NL) {
      operand root{};
      rc = conv.run(nlrowexpr(r), y, sense, &root);
      // A reference of 0 or more is a node that now carries y, so the row itself is no longer
      // needed.
      if (rc == 0) converted[static_cast<size_t>(i)] = !root.isconst && root.ref >= 0;
      // A single-column root has value 0.0 and passes the NaN test, so it is listed here along
      // with folded constants. The change to the row waits until no conversion can fail any more.
      if (rc == 0 && !converted[static_cast<size_t>(i)] && !std::isnan(root.value))
        pending.push_back({i, root});
    } else if (type >= 10 && type <= 18) {
      double a = 0;
      nlrowget(r, nullptr, nullptr, nullptr, nullptr, &a, nullptr, nullptr);
      int32_t out = -1;
      // A function row becomes a single node over its argument column, flagged as a function. Type
      // 14 with parameter 3 gives POW with value 3.
      rc = nldagaddunary(env, w, dag, gctodag[type], sense, y, a, nldagvarref(nlrowargvar(r)),
                         valuedfunc(type) ? 1 : 0, 1, &out, work);
      converted[static_cast<size_t>(i)] = 1;
    }
  }
  if (rc != 0) {
    nldagfree(env, &dag);
    return rc;
  }

  dag->ordercount = dag->nodecount;
  // Creation order already puts children first, because a node's children are made or found before
  // the node itself.
  for (int32_t i = 0; i < dag->nodecount; ++i) dag->order[i] = i;
  for (int32_t i = 0; i < dag->nodecount; ++i) {
    nldagnode *n = dag->nodes[i];
    if (n->nowners > 0) {
      for (int32_t k = 0; k < n->nowners; ++k) {
        const int32_t c = n->owners[k];
        // '>' means that y is at least the node, so the node cannot exceed y's upper bound. With y
        // in [2, 8] the node gets upper end 8.
        if (n->ownersense[k] == '>') {
          n->ub = w->ub[c];
        } else {
          // For '<' y is at most the node, so y's lower bound carries over. '=' takes both ends.
          n->lb = w->lb[c];
          if (n->ownersense[k] != '<') n->ub = w->ub[c];
        }
      }
      nldagwork(work, 3.0 * n->nowners);
    } else if (n->type == NLDAG_PLUS || (n->type == NLDAG_MULTIPLY && n->nchildren == 1)) {
      // Sums and scaled nodes without an owner get the wide infinity range; the bounding box is
      // applied to the other types.
      n->lb = -infb;
      n->ub = infb;
    } else {
      n->lb = -B;
      n->ub = B;
    }
  }
  nldagwork(work, dag->nodecount);

  w->nldag = dag;
  // An expression that folded to a constant or a single column keeps its row in that short
  // form, so that no operator entry is left whose data is not a position of the DAG.
  for (const folded &f : pending) {
    nlexpr *e = nlrowexpr(w->nlcons[f.row]);
    int32_t n = 0;
    int32_t *op = nullptr, *par = nullptr;
    double *data = nullptr;
    nlexprget(e, &n, &op, &data, &par);
    // Overwrites the expression in place with a single entry at position 0.
    op[0] = f.root.isconst ? NLOP_CONSTANT : NLOP_VARIABLE;
    // The column number is stored as a double, as in other variable entries; reference -7 is
    // written as column 5.
    data[0] = f.root.isconst ? f.root.value : nldagrefcol(f.root.ref);
    par[0] = -1;
    // Cuts off the old operands, which the new leaf no longer refers to.
    nlexprsetlen(e, 1);
  }
  int32_t kept = 0;
  bool nlleft = false;
  for (int32_t i = 0; i < nrows; ++i) {
    if (converted[static_cast<size_t>(i)]) {
      nlrowfree(env, &w->nlcons[i]);
    } else {
      nlleft = nlleft || nlrowtype(w->nlcons[i]) == NLROW_NL;
      // Packs the kept rows in their old order. kept never runs ahead of i, so no unread row is
      // overwritten.
      w->nlcons[kept++] = w->nlcons[i];
    }
  }
  w->nnlcons = kept;
  // Set when an expression row stayed behind, either in its short form or because a constant part
  // had no value.
  w->nlhastype6 = nlleft ? 1 : 0;
  return 0;
}

}  // namespace zelvon
