// Reformulation of NL rows into auxiliary columns, linear rows, products and function rows.
#include "nonlinear/dag/nlreform.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "env/params/params.h"
#include "model/store/mdladd.h"
#include "model/update/mdlupdate.h"
#include "nonlinear/dag/nlexprcurv.h"
#include "nonlinear/expr/nlexpr.h"
#include "nonlinear/expr/nlfunc.h"
#include "nonlinear/expr/nlrow.h"
#include "nonlinear/funcapprox/nlrowserv.h"
#include "nonlinear/nllocal.h"
#include "runtime/errors.h"
#include "runtime/logwriter.h"
#include "runtime/memory.h"
#include "zelvon_c.h"

namespace zelvon {

namespace {

// Differs from a true zero on purpose: a listed column whose values cancel to 0 must still count
// as seen, or buildsum would list it twice.
constexpr double EMPTY = 1e-200;  // marks an unused accumulator entry
constexpr double ZEROTOL = 1e-13;
// Distance within which an exponent counts as 0, 1, 2 or -1.
constexpr double POWTOL = 1e-10;
constexpr double FREEBOUND = 1e100;
// Sizes held in 32-bit counts stay below this, so the casts from int64_t cannot overflow.
constexpr int64_t COUNTLIMIT = 2000000000;

// Univariate function type of each opcode (-1: not a univariate operator of its own).
constexpr int32_t gctypeofop[NLOP_COUNT] = {
    -1,       -1,           -1,       -1,          -1,      -1,      -1,      -1,
    -1,       NLF_SIN,      NLF_COS,  NLF_TAN,     NLF_POW, NLF_EXP, NLF_LOG, NLF_LOGA,
    NLF_LOGA, NLF_LOGISTIC, NLF_TANH, NLF_SIGNPOW, NLF_POW, NLF_EXPA};

// Frees the blocks handed to it when it goes out of scope.
struct scratch {
  ZLVenv *env;
  std::vector<void *> blocks;
  explicit scratch(ZLVenv *e) : env(e) {}
  ~scratch() {
    for (void *p : blocks) envfree(env, p);
  }
  template <typename T>
  T *get(int64_t n) {
    // A request for zero entries still asks for one, so a null result can be read as out of memory
    // by the callers.
    void *p = envmalloc(env, sizeof(T) * static_cast<size_t>(std::max<int64_t>(n, 1)));
    if (p != nullptr) blocks.push_back(p);
    return static_cast<T *>(p);
  }
  // Gives up ownership without freeing: used when the accumulator was reallocated and when posmap
  // passes to the caller.
  void release(void *p) {
    auto it = std::find(blocks.begin(), blocks.end(), p);
    if (it != blocks.end()) blocks.erase(it);
  }
};

// UpdateMode is 1 while the reformulation runs; the saved value is back on every exit.
struct updatemodeguard {
  ZLVenv *env;
  int32_t saved;
  explicit updatemodeguard(ZLVenv *e) : env(e), saved(e->par[P_UpdateMode].i) {
    env->par[P_UpdateMode].i = 1;
  }
  ~updatemodeguard() { env->par[P_UpdateMode].i = saved; }
};

// An operator node keeps its position in the data entry where a VARIABLE node keeps its column.
// The position indexes posmap, poslb, posub and posdir, and nodes with equal positions share one
// result column.
int32_t posof(const double *data, int32_t l) { return nlexprcol(data[l]); }

// A new continuous column without objective and name: its index, or -1 with *code set.
int32_t newcol(nlreformctx &c, double lb, double ub, int *code) {
  const int vbeg = 0;
  *code = ZLVaddvars(c.model, 1, 0, &vbeg, nullptr, nullptr, nullptr, &lb, &ub, nullptr, nullptr);
  if (*code != 0) return -1;
  // The index is counted here, not asked of the model: with ncols = 100 the first new column is
  // 100, the next 101. A column added to the model past this counter would shift the indices
  // handed out later.
  return c.ncols + c.nadded++;
}

// A new free product column, upper bound left at its default.
int32_t newprodcol(nlreformctx &c, int *code) {
  const int vbeg = 0;
  const double lb = -FREEBOUND;
  *code =
      ZLVaddvars(c.model, 1, 0, &vbeg, nullptr, nullptr, nullptr, &lb, nullptr, nullptr, nullptr);
  if (*code != 0) return -1;
  return c.ncols + c.nadded++;
}

int linrow(nlreformctx &c, int32_t nnz, const int32_t *ind, const double *val, double rhs) {
  const int64_t cbeg = 0;
  const char sense = '=';
  return mdladdconstrscore(c.model, 1, nnz, &cbeg, ind, val, &sense, nullptr, &rhs, nullptr);
}

// Writes va a + vb b = rhs. Equal columns are merged first so that the row holds no column twice:
// 3 x - 1 x becomes 2 x.
int linrow2(nlreformctx &c, int32_t a, double va, int32_t b, double vb, double rhs) {
  if (a == b) {
    const double v = va + vb;
    return linrow(c, 1, &a, &v, rhs);
  }
  const int32_t ind[2] = {a, b};
  const double val[2] = {va, vb};
  return linrow(c, 2, ind, val, rhs);
}

// Registers the product of n columns with proposed result *t and adds the columns the table
// reports new.
int addproduct(nlreformctx &c, int32_t n, int32_t *cols, int32_t *t) {
  // On entry *t is the column the caller would like as the result; on return it may be another
  // one, so callers compare the two and link them by a row. The table numbers its new columns from
  // ncols + nadded, which is why exactly `fresh` columns must be added right after the call,
  // before newcol runs again.
  int32_t fresh = 0;
  int code = nlprodtabadd(c.env, c.table, n, cols, t, c.ncols + c.nadded, &fresh, c.work);
  for (int32_t k = 0; code == 0 && k < fresh; ++k) newprodcol(c, &code);
  return code;
}

// Bounds of a column of the model data.
void colbounds(const nlreformctx &c, int32_t j, double *lo, double *hi) {
  const mdldata *d = c.model->data;
  if (j >= 0 && j < d->numvars) {
    *lo = d->lb[j];
    *hi = d->ub[j];
  } else {
    *lo = -FREEBOUND;
    *hi = FREEBOUND;
  }
}

// One operand of an operator, standing for value x column, or for value alone when col is -1.
// Multiplying the values of several terms thus collects coefficients and constants alike.
struct term {
  int32_t col;  // -1 for a constant
  double value;
  int32_t pos;  // position of an operator child, -1 otherwise
};

// The slot is read for operator children only; leaves are passed with slot -1.
term childterm(const int32_t *opcode, const double *data, const int32_t *nodecol,
               const double *nodecoef, int32_t node, int32_t slot) {
  if (opcode[node] == NLOP_CONSTANT) return {-1, data[node], -1};
  if (opcode[node] == NLOP_VARIABLE) return {nlexprcol(data[node]), 1.0, -1};
  return {nodecol[slot], nodecoef[slot], posof(data, node)};
}

// A term as a column: a constant becomes a column fixed at its value.
int termascol(nlreformctx &c, term *t) {
  if (t->col >= 0) return 0;
  int code = 0;
  t->col = newcol(c, t->value, t->value, &code);
  t->value = 1.0;
  return code;
}

void termbounds(const nlreformctx &c, const term &t, double *lo, double *hi) {
  // For an operator child the position bounds hold for the whole value, coefficient included, not
  // for the column alone.
  if (t.col < 0) {
    *lo = *hi = t.value;
  } else if (t.pos >= 0) {
    *lo = c.poslb[t.pos];
    *hi = c.posub[t.pos];
  } else {
    colbounds(c, t.col, lo, hi);
  }
}

int unsupported(ZLVenv *env, int code, const char *what) {
  seterror(env, code, 1, "%s", what);
  return code;
}

// Sum of terms: merges equal columns through the accumulator and writes
// sum value x column - posmap[p] = -C.
int buildsum(nlreformctx &c, const term *terms, int32_t nterm, int32_t target) {
  double constant = 0.0;
  int32_t nlist = 0;
  auto addterm = [&](int32_t col, double v) {
    workcharge(c.work, 3.0);
    if (c.acc[col] == EMPTY) {
      c.acc[col] = 0.0;
      c.acclist[nlist++] = col;
    }
    c.acc[col] += v;
  };
  for (int32_t i = 0; i < nterm; ++i) {
    if (terms[i].col < 0) {
      constant += terms[i].value;
    } else {
      addterm(terms[i].col, terms[i].value);
    }
  }
  addterm(target, -1.0);
  int32_t nnz = 0;
  for (int32_t k = 0; k < nlist; ++k) {
    const int32_t col = c.acclist[k];
    const double v = c.acc[col];
    // Reset before the tolerance test, so dropped columns leave no trace for the next sum.
    c.acc[col] = EMPTY;
    if (std::fabs(v) <= ZEROTOL) continue;
    c.idx[nnz] = col;
    c.val[nnz] = v;
    ++nnz;
  }
  return linrow(c, nnz, c.idx, c.val, -constant);
}

}  // namespace

// Writes result = type(argument) with parameter a, and leaves the result column with coefficient 1
// in slot u. Low powers may become linear rows or products instead of a function row. A negative
// pos asks for a helper column that belongs to no node.
int nlreformfunc(nlreformctx &c, bool usetable, int32_t *nodecol, double *nodecoef, double a,
                 char sense, int32_t type, int32_t pos, int32_t u, bool root, int32_t argcol,
                 double argcoef, int32_t argpos) {
  int code = 0;
  int32_t e = -1;
  if (pos < 0) {
    // The helper column is free and is not entered in posmap, since no position stands for it.
    e = newcol(c, -FREEBOUND, FREEBOUND, &code);
  } else if (!root) {
    e = newcol(c, c.poslb[pos], c.posub[pos], &code);
    c.posmap[pos] = e;
  } else {
    // The root writes straight into the row's result column, which nlreformaddrows has put into
    // posmap.
    e = c.posmap[pos];
  }
  if (code != 0) return code;
  nodecol[u] = e;
  nodecoef[u] = 1.0;

  int32_t f = argcol;
  double flo = 0.0;
  double fhi = 0.0;
  if (argpos < 0) {
    colbounds(c, argcol, &flo, &fhi);
  } else {
    flo = c.poslb[argpos];
    fhi = c.posub[argpos];
    // Function rows take a bare column. A scaled operand, say -1 x, gets a column f with f = -1 x,
    // and f is recorded for the operand's position so that later uses find it. Leaf operands come
    // with coefficient 1, so this arises for operator children alone.
    if (argcoef != 1.0) {
      f = newcol(c, flo, fhi, &code);
      if (code != 0) return code;
      c.posmap[argpos] = f;
      code = linrow2(c, f, -1.0, argcol, argcoef, 0.0);
      if (code != 0) return code;
    }
  }

  // With the parameter on, exponent 0 gives e = 1, exponent 1 gives e = f and exponent 2 registers
  // the product f f; these return without a function row.
  if (type == NLF_POW && c.env->par[P_ZELV_PAR_POWTOSQR].i != 0 && usetable) {
    if (std::fabs(a) <= POWTOL) {
      const double one = 1.0;
      return linrow(c, 1, &e, &one, 1.0);
    }
    if (std::fabs(a - 1.0) <= POWTOL) return linrow2(c, e, 1.0, f, -1.0, 0.0);
    if (std::fabs(a - 2.0) <= POWTOL) {
      int32_t cols[2] = {f, f};
      int32_t t = e;
      code = addproduct(c, 2, cols, &t);
      // The table answered with another column for f f, so e is tied to it.
      if (code == 0 && t != e) code = linrow2(c, t, 1.0, e, -1.0, 0.0);
      return code;
    }
    // For 1 / f with f on one side of zero, the product e f = 1 is written next to the function
    // row. Zero may be the bound itself. A free argument fails both halves and gets the function
    // row only.
    if (std::fabs(a + 1.0) <= POWTOL &&
        ((flo >= 0.0 && flo <= 1e20) || (fhi >= -1e20 && fhi <= 0.0))) {
      code = nlrowaddv(c.model, nullptr, type, sense, e, f, a);
      if (code != 0) return code;
      const double one = 1.0;
      return ZLVaddqconstr(c.model, 0, nullptr, nullptr, 1, &e, &f, &one, '=', 1.0, nullptr);
    }
  }
  return nlrowaddv(c.model, nullptr, type, sense, e, f, a);
}

// Turns operator node l into columns and rows once its children are done. The outcome is a column
// and a coefficient in slot u, so a scaling such as 3 x or -x costs neither a column nor a row.
// The accumulator must already have room for one more column if the operator is a sum.
int nlreformaddrows(nlreformctx &c, const int32_t *opcode, const double *data,
                    const int32_t *parent, int32_t y, int32_t *nodecol, double *nodecoef, int32_t l,
                    int32_t u, int32_t nchild, const int32_t *childnode, const int32_t *childslot) {
  const int32_t op = opcode[l];
  const int32_t p = posof(data, l);
  const bool root = parent[l] < 0;
  // Rows can share a root position, and posmap then holds the result column of only one of them;
  // the current row has to write to its own y.
  if (root && c.posmap[p] != y) c.posmap[p] = y;
  std::vector<term> terms(static_cast<size_t>(nchild));
  for (int32_t i = 0; i < nchild; ++i) {
    workcharge(c.work, 7.0);
    terms[i] = childterm(opcode, data, nodecol, nodecoef, childnode[i], childslot[i]);
  }
  // A position without a recorded direction is treated as an equality. Only function rows use this
  // sense; the linear rows written here are equalities.
  const char sense = c.posdir[p] != 0 ? c.posdir[p] : '=';
  int code = 0;
  auto setresult = [&](int32_t col, double v) {
    nodecol[u] = col;
    nodecoef[u] = v;
  };
  // Makes posmap[p] the column to write to: y for the root, otherwise a new column under the
  // bounds of the position.
  auto ownposcol = [&]() {
    if (!root) c.posmap[p] = newcol(c, c.poslb[p], c.posub[p], &code);
    return code;
  };
  // Common path of the operators with one column argument; arg picks the operand and a is the
  // exponent or base where there is one.
  auto func = [&](bool usetable, int32_t type, double a, int32_t arg) {
    term t = terms[arg];
    int rc = termascol(c, &t);
    if (rc != 0) return rc;
    return nlreformfunc(c, usetable, nodecol, nodecoef, a, sense, type, p, u, root, t.col, t.value,
                        t.pos);
  };

  switch (op) {
    case NLOP_PLUS:
    case NLOP_MINUS: {
      // Children arrive in index order, so terms[1] is the subtrahend.
      if (op == NLOP_MINUS && nchild >= 2) terms[1].value = -terms[1].value;
      if (ownposcol() != 0) return code;
      code = buildsum(c, terms.data(), nchild, c.posmap[p]);
      setresult(c.posmap[p], 1.0);
      return code;
    }
    case NLOP_MULTIPLY: {
      // For 2 x 3 y this leaves prod = 6 and the columns x, y. A repeated factor stays listed
      // twice, so x x is a square.
      double prod = 1.0;
      int32_t ncol = 0;
      for (int32_t i = 0; i < nchild; ++i) {
        workcharge(c.work, 2.0);
        prod *= terms[i].value;
        if (terms[i].col >= 0) c.idx[ncol++] = terms[i].col;
      }
      // A zero factor makes the node 0 whatever the columns are: the root fixes y by a row, any
      // other node gets a column with both bounds 0.
      if (std::fabs(prod) <= ZEROTOL) {
        if (root) {
          const double one = 1.0;
          code = linrow(c, 1, &y, &one, 0.0);
        } else {
          c.posmap[p] = newcol(c, 0.0, 0.0, &code);
        }
        setresult(c.posmap[p], 1.0);
        return code;
      }
      if (ncol == 0) {
        // All factors constant: the node is that constant.
        if (ownposcol() != 0) return code;
        const double one = 1.0;
        code = linrow(c, 1, &c.posmap[p], &one, prod);
        setresult(c.posmap[p], 1.0);
        return code;
      }
      if (ncol == 1) {
        // One column is left, so the node is just that column scaled. posmap stays unset for an
        // inner node; the root is linked to y by nlreformulate.
        setresult(c.idx[0], prod);
        return 0;
      }
      if (ownposcol() != 0) return code;
      // The table holds products without coefficients. If prod is 1 the node's own column is
      // proposed as the result, otherwise the next free index: 6 x y becomes t = x y and 6 t - own
      // = 0.
      int32_t t = prod == 1.0 ? c.posmap[p] : c.ncols + c.nadded;
      code = addproduct(c, ncol, c.idx, &t);
      if (code == 0 && t != c.posmap[p]) code = linrow2(c, t, prod, c.posmap[p], -1.0, 0.0);
      setresult(c.posmap[p], 1.0);
      return code;
    }
    case NLOP_DIVIDE: {
      term n = terms[0];
      term d = terms[1];
      double dlo = 0.0;
      double dhi = 0.0;
      termbounds(c, d, &dlo, &dhi);
      if (d.col < 0) {
        // A constant denominator scales the numerator.
        if (d.value == 0.0)
          return unsupported(c.env, ZLV_ERROR_INVALID_ARGUMENT,
                             "Internal Error: Unknown operation");
        if (n.col < 0) {
          if (ownposcol() != 0) return code;
          const double one = 1.0;
          code = linrow(c, 1, &c.posmap[p], &one, n.value / d.value);
          setresult(c.posmap[p], 1.0);
          return code;
        }
        // x / 4 is kept as column x with coefficient 0.25.
        setresult(n.col, n.value / d.value);
        return 0;
      }
      // The denominator must keep a distance of 1e-10 from zero and a finite far bound; only then
      // is the quotient written as a product with the denominator.
      const bool signedden = (dlo >= 1e-10 && dhi <= 1e20) || (dlo >= -1e20 && dhi <= -1e-10);
      if (n.col >= 0 && signedden) {
        // The coefficients are taken out: 6 x / (2 z) has r = 3 and w = x / z, written as w z = x,
        // and the node is 3 w.
        const double r = n.value / d.value;
        if (ownposcol() != 0) return code;
        int32_t w = c.posmap[p];
        if (r != 1.0) {
          double lo = c.poslb[p] / r;
          double hi = c.posub[p] / r;
          if (std::fabs(r) < 1e-10) {
            lo = hi = 0.0;
          } else if (r <= -1e-10) {
            // Dividing by a negative ratio reverses the interval: [2, 6] with r = -2 gives -1 and
            // -3, hence [-3, -1].
            std::swap(lo, hi);
          }
          w = newcol(c, lo, hi, &code);
          if (code != 0) return code;
        }
        int32_t cols[2] = {w, d.col};
        // The numerator itself is proposed as the product's result, which saves a column whenever
        // the table accepts it.
        int32_t t = n.col;
        code = addproduct(c, 2, cols, &t);
        if (code == 0 && t != n.col) code = linrow2(c, t, 1.0, n.col, -1.0, 0.0);
        if (code == 0 && w != c.posmap[p]) code = linrow2(c, w, r, c.posmap[p], -1.0, 0.0);
        setresult(c.posmap[p], 1.0);
        return code;
      }
      // The reciprocal of the denominator as a function row.
      code = nlreformfunc(c, true, nodecol, nodecoef, -1.0, '=', NLF_POW, -1, u, false, d.col,
                          d.value, d.pos);
      if (code != 0) return code;
      const int32_t v = nodecol[u];
      if (n.col < 0) {
        // 5 / x is the helper column with coefficient 5.
        setresult(v, n.value);
        return 0;
      }
      // Only a root with coefficient 1 can take the product directly into y; otherwise the
      // coefficient is applied by the linking row or kept in the slot.
      int32_t t = root && n.value == 1.0 ? y : c.ncols + c.nadded;
      int32_t cols[2] = {n.col, v};
      code = addproduct(c, 2, cols, &t);
      if (code != 0) return code;
      if (root) {
        if (t != y) code = linrow2(c, t, n.value, y, -1.0, 0.0);
        setresult(y, 1.0);
      } else {
        setresult(t, n.value);
      }
      return code;
    }
    // Only the coefficient changes sign; a constant operand must first become a column because
    // slots hold no constants.
    case NLOP_UMINUS: {
      term t = terms[0];
      code = termascol(c, &t);
      if (code != 0) return code;
      setresult(t.col, -t.value);
      return 0;
    }
    case NLOP_SQUARE:
      return func(true, NLF_POW, 2.0, 0);
    case NLOP_SQRT:
      return func(true, NLF_POW, 0.5, 0);
    case NLOP_SIN:
    case NLOP_COS:
    case NLOP_TAN:
    case NLOP_EXP:
    case NLOP_LOG:
    case NLOP_LOGISTIC:
    case NLOP_TANH:
      // The only case that reads the function type from the opcode table; the other operators name
      // theirs directly.
      return func(false, gctypeofop[op], -1.0, 0);
    case NLOP_LOG2:
      return func(false, NLF_LOGA, 2.0, 0);
    case NLOP_LOG10:
      return func(false, NLF_LOGA, 10.0, 0);
    case NLOP_POW:
    case NLOP_POWCONSTEXP:
    case NLOP_POWCONSTBASE:
      // The exponent is tested first, so with two constants such as 2^3 the base becomes a fixed
      // column and the exponent the parameter. Only a CONSTANT node passes as constant: an
      // operator over constants has a column and is rejected, so folding has to come before.
      if (nchild == 2 && terms[1].col < 0) return func(true, NLF_POW, terms[1].value, 0);
      if (nchild == 2 && terms[0].col < 0) return func(false, NLF_EXPA, terms[0].value, 1);
      return unsupported(c.env, ZLV_ERROR_NOT_SUPPORTED,
                         "Operation POW(VARIABLE, VARIABLE) is currently not supported");
    case NLOP_SIGNPOW:
      if (nchild == 2 && terms[1].col < 0) return func(true, NLF_SIGNPOW, terms[1].value, 0);
      if (nchild == 2 && terms[0].col < 0) {
        return unsupported(c.env, ZLV_ERROR_NOT_SUPPORTED,
                           "Operation SIGNPOW(CONSTANT, VARIABLE) is currently not supported");
      }
      return unsupported(c.env, ZLV_ERROR_NOT_SUPPORTED,
                         "Operation SIGNPOW(VARIABLE, VARIABLE) is currently not supported");
    default:
      return unsupported(c.env, ZLV_ERROR_INVALID_ARGUMENT, "Internal Error: Unknown operation");
  }
}

// Finds for each operator position which side of its defining equation is needed: '<', '>' or '=',
// with 0 for positions not met in an NL row. Directions start at the row's sense and run down
// through the monotonicity of the operators.
int nlreformdirs(ZLVmodel *model, int32_t npos, char *posdir, const double *poslb,
                 const double *posub, workctr *work) {
  const mdldata *d = model->data;
  std::memset(posdir, 0, static_cast<size_t>(std::max(npos, 0)));
  std::vector<int32_t> mono;
  std::vector<int32_t> first;
  std::vector<int32_t> kids;
  for (int32_t r = 0; r < d->numnlrows; ++r) {
    const nlrow *row = d->nlrows[r];
    if (nlrowtype(row) != NLROW_NL) continue;
    const nlexpr *e = nlrowexpr(row);
    const int32_t n = e->nnodes;
    const int32_t *opcode = e->opcode;
    const int32_t *parent = e->parent;
    const double *data = e->data;
    const char s = nlrowsense(row);
    if (opcode[0] >= NLOP_PLUS) posdir[posof(data, 0)] = s;
    // An equality needs both sides of the operators below it, so monotonicity is not looked at.
    if (s == '=') {
      for (int32_t j = 1; j < n; ++j) {
        if (opcode[j] >= NLOP_PLUS) posdir[posof(data, j)] = '=';
      }
      continue;
    }
    // Children of every node in index order (compressed by parent).
    first.assign(static_cast<size_t>(n) + 1, 0);
    kids.assign(static_cast<size_t>(std::max(n - 1, 1)), 0);
    // Counts, then prefix sums: with parents 0, 0, 1 for nodes 1 to 3, first becomes 0, 2, 3, 3, 3
    // and kids 1, 2, 3. The children of j are kids[first[j]] up to before kids[first[j + 1]].
    for (int32_t j = 1; j < n; ++j) ++first[parent[j] + 1];
    for (int32_t j = 0; j < n; ++j) first[j + 1] += first[j];
    std::vector<int32_t> fill(first.begin(), first.end() - 1);
    for (int32_t j = 1; j < n; ++j) kids[fill[parent[j]]++] = j;
    mono.assign(static_cast<size_t>(n), 0);
    for (int32_t j = n - 1; j >= 0; --j) {
      if (opcode[j] < NLOP_PLUS) continue;
      mono[j] = nlexprmono(opcode[j], d->lb, d->ub, poslb, posub, first[j + 1] - first[j],
                           kids.data() + first[j], opcode, data, 1, work);
    }
    // Ascending order relies on parents standing before their children, so the parent's direction
    // is settled when it is read.
    for (int32_t j = 1; j < n; ++j) {
      if (opcode[j] < NLOP_PLUS) continue;
      const int32_t q = parent[j];
      const char cq = posdir[posof(data, q)];
      const char dj = posdir[posof(data, j)];
      char mark = '=';
      if (cq != '=' && dj != '=') {
        // An increasing parent passes its direction on and a decreasing one flips it. This holds
        // for the first visit only; a position that already has a direction, or whose parent is
        // not monotone, becomes '='.
        if (mono[q] > 0) {
          mark = dj == 0 && cq != 0 ? cq : '=';
        } else if (mono[q] < 0) {
          mark = dj == 0 ? (cq == '<' ? '>' : '<') : '=';
        }
      }
      posdir[posof(data, j)] = mark;
    }
  }
  return 0;
}

// Replaces the NL rows by simpler rows and reports the column found for each position. Returns 0,
// 3 when bound tightening proves infeasibility, or an error code. The outputs are written only at
// the successful end, so a caller must preset them for the early returns of 0. On success the
// caller owns *posmapout.
int nlreformulate(ZLVmodel *model, int32_t npos, const double *poslb, const double *posub,
                  int32_t *nposout, int32_t **posmapout, workctr *work) {
  ZLVenv *env = model->env;
  mdldata *d = model->data;
  if (d->numnlrows <= 0) return 0;
  if (nluselocalnlp(model) && env->par[P_ZELV_PAR_NLBARDISAGG].i != 1) return 0;
  updatemodeguard modeguard(env);
  scratch mem(env);

  // First scan: the NL rows, their slot runs, and the sizes of the working arrays.
  std::vector<int32_t> rows;
  std::vector<int64_t> slotstart;
  int64_t nslots = 0;
  int64_t nmd = 0;
  int32_t maxnodes = 1;
  for (int32_t r = 0; r < d->numnlrows; ++r) {
    workcharge(work, 5.0);
    const nlrow *row = d->nlrows[r];
    if (nlrowtype(row) != NLROW_NL) continue;
    const nlexpr *e = nlrowexpr(row);
    rows.push_back(r);
    // Each row gets its own run of slots, one per operator node.
    slotstart.push_back(nslots);
    workcharge(work, e->nnodes);
    for (int32_t j = 0; j < e->nnodes; ++j) {
      if (e->opcode[j] >= NLOP_PLUS) ++nslots;
      if (e->opcode[j] == NLOP_MULTIPLY || e->opcode[j] == NLOP_DIVIDE) ++nmd;
    }
    maxnodes = std::max(maxnodes, e->nnodes);
  }
  if (rows.empty()) return 0;

  const int32_t ncols = d->numvars;
  int32_t *posmap = static_cast<int32_t *>(
      envmalloc(env, sizeof(int32_t) * static_cast<size_t>(std::max(npos, 1))));
  if (posmap == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  // -1 means that no column stands for the position yet.
  for (int32_t p = 0; p < npos; ++p) posmap[p] = -1;
  mem.blocks.push_back(posmap);
  for (int32_t r : rows) {
    const nlexpr *e = nlrowexpr(d->nlrows[r]);
    // Set for all rows before any is rewritten, so an inner node with the position of some row's
    // root uses that row's result column instead of a new one.
    if (e->opcode[0] >= NLOP_PLUS) posmap[posof(e->data, 0)] = nlrowresvar(d->nlrows[r]);
  }
  char *posdir = mem.get<char>(npos);
  if (posdir == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  int code = nlreformdirs(model, npos, posdir, poslb, posub, work);
  if (code != 0) return code;

  nlprodtab *table = nullptr;
  const int64_t tabcap = std::min<int64_t>(10 * static_cast<int64_t>(d->numnlrows), COUNTLIMIT);
  code = nlprodtabnew(env, &table, static_cast<int32_t>(tabcap));
  if (code != 0) return code;
  struct tableguard {
    ZLVenv *env;
    nlprodtab **t;
    ~tableguard() { nlprodtabfree(env, t); }
  } tguard{env, &table};

  // First estimate: the model's columns, one per position and two per product or quotient. The
  // sums below enlarge it when needed.
  const int64_t accsize = static_cast<int64_t>(ncols) + npos + 2 * nmd;
  if (accsize >= COUNTLIMIT) return ZLV_ERROR_OUT_OF_MEMORY;
  nlreformctx c{};
  c.model = model;
  c.env = env;
  c.table = table;
  c.posmap = posmap;
  c.poslb = poslb;
  c.posub = posub;
  c.posdir = posdir;
  c.ncols = ncols;
  c.nadded = 0;
  c.work = work;
  c.accsize = std::max<int64_t>(accsize, 1);
  c.acc = static_cast<double *>(envmalloc(env, sizeof(double) * static_cast<size_t>(c.accsize)));
  if (c.acc == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
  mem.blocks.push_back(c.acc);
  std::fill(c.acc, c.acc + c.accsize, EMPTY);
  // A sum has at most maxnodes - 1 operands, plus its target.
  c.bufsize = maxnodes + 1;
  c.idx = mem.get<int32_t>(c.bufsize);
  c.val = mem.get<double>(c.bufsize);
  c.acclist = mem.get<int32_t>(c.bufsize);
  int32_t *nodecol = mem.get<int32_t>(nslots);
  double *nodecoef = mem.get<double>(nslots);
  int32_t *nchild = mem.get<int32_t>(maxnodes);
  int32_t *stacknode = mem.get<int32_t>(maxnodes);
  int32_t *stackslot = mem.get<int32_t>(maxnodes);
  int32_t *slotof = mem.get<int32_t>(maxnodes);
  std::vector<int32_t> kidnode(static_cast<size_t>(maxnodes));
  std::vector<int32_t> kidslot(static_cast<size_t>(maxnodes));
  if (c.idx == nullptr || c.val == nullptr || c.acclist == nullptr || nodecol == nullptr ||
      nodecoef == nullptr || nchild == nullptr || stacknode == nullptr || stackslot == nullptr ||
      slotof == nullptr) {
    return ZLV_ERROR_OUT_OF_MEMORY;
  }

  // Every row, children before parents.
  for (size_t k = 0; k < rows.size(); ++k) {
    const nlrow *row = d->nlrows[rows[k]];
    const nlexpr *e = nlrowexpr(row);
    const int32_t n = e->nnodes;
    const int32_t *opcode = e->opcode;
    const int32_t *parent = e->parent;
    const double *data = e->data;
    const int32_t y = nlrowresvar(row);
    int32_t *rcol = nodecol + slotstart[k];
    double *rcoef = nodecoef + slotstart[k];
    workcharge(work, 3.0 * (n + 1));
    std::fill(nchild, nchild + n, 0);
    int32_t sp = 0;
    int32_t used = 0;
    // Backwards, so the children of a node lie on top of the stack when it is reached. For x -
    // sin(z), with nodes MINUS, x, SIN, z, node 3 is popped by SIN, then x and SIN by MINUS.
    for (int32_t l = n - 1; l >= 0; --l) {
      const int32_t op = opcode[l];
      const int32_t q = parent[l];
      int32_t u = -1;
      if (op >= NLOP_PLUS) {
        workcharge(work, 2.0);
        u = used++;
        const int32_t p = posof(data, l);
        const int32_t nk = nchild[l];
        for (int32_t i = 0; i < nk; ++i) {
          // The top entry is the child with the lowest index, so reading downwards restores the
          // operand order.
          kidnode[i] = stacknode[sp - 1 - i];
          kidslot[i] = stackslot[sp - 1 - i];
        }
        sp -= nk;
        // An inner node whose position already has a column adds no rows. The root is excluded
        // because its posmap entry is preset and its rows must still be written.
        if (q >= 0 && posmap[p] >= 0) {
          rcol[u] = posmap[p];
          rcoef[u] = 1.0;
        } else {
          // Only sums use the accumulator. The extra 1 counts the column the node itself may add
          // during the call.
          if (op == NLOP_PLUS || op == NLOP_MINUS) {
            // Room in the accumulator for every column that may exist by now.
            const int64_t need = static_cast<int64_t>(ncols) + 1 + c.nadded + npos;
            if (need >= c.accsize) {
              const int64_t grown = static_cast<int64_t>((c.nadded + 1) * 1.5) + ncols + npos;
              if (grown >= COUNTLIMIT) return ZLV_ERROR_OUT_OF_MEMORY;
              // The old block stays registered until the reallocation has succeeded, so a failure
              // still frees it once. The added tail has to be set to EMPTY, as buildsum expects.
              void *pnew = envrealloc(env, c.acc, sizeof(double) * static_cast<size_t>(grown));
              if (pnew == nullptr) return ZLV_ERROR_OUT_OF_MEMORY;
              mem.release(c.acc);
              c.acc = static_cast<double *>(pnew);
              mem.blocks.push_back(c.acc);
              std::fill(c.acc + c.accsize, c.acc + grown, EMPTY);
              c.accsize = grown;
            }
          }
          code = nlreformaddrows(c, opcode, data, parent, y, rcol, rcoef, l, u, nk, kidnode.data(),
                                 kidslot.data());
          if (code != 0) return code;
        }
      }
      if (q < 0) {
        // The root: its value must land in y.
        if (op >= NLOP_PLUS) {
          // The operator gave back some other column with a coefficient, as 3 x does; the row 3 x
          // - y = 0 completes the relation.
          if (rcol[u] != y) {
            code = linrow2(c, rcol[u], rcoef[u], y, -1.0, 0.0);
            if (code != 0) return code;
            rcol[u] = y;
            rcoef[u] = 1.0;
          }
        } else {
          // A root that is a leaf has no slot: the relation is y = constant or y = x.
          term t = childterm(opcode, data, rcol, rcoef, l, -1);
          const double one = 1.0;
          code = t.col < 0 ? linrow(c, 1, &y, &one, t.value)
                           : linrow2(c, t.col, t.value, y, -1.0, 0.0);
          if (code != 0) return code;
        }
      } else {
        ++nchild[q];
        stacknode[sp] = l;
        stackslot[sp] = u;
        ++sp;
      }
      if (used % 1000 == 0) {
        code = limitcheck(env, work);
        if (code != 0) return code;
      }
    }
  }

  logmsg(env, "Added %i variables to disaggregate expressions\n", c.nadded);
  // Runs after the last row because products are collected from all rows in one table; the model
  // is updated afterwards.
  code = nlprodchain(model, table, ncols + c.nadded, work);
  if (code != 0) return code;
  code = mdlupdate(model);
  if (code != 0) return code;

  // The NL rows go; the function rows stay, with their bounds tightened.
  d = model->data;
  int infeasible = 0;
  int32_t kept = 0;
  for (int32_t r = 0; r < d->numnlrows; ++r) {
    workcharge(work, 1.0);
    nlrow *row = d->nlrows[r];
    if (nlrowtype(row) == NLROW_NL) {
      nlrowfree(env, &d->nlrows[r]);
      continue;
    }
    workcharge(work, 6.0);
    // Compacts in place; kept never passes r, so no unread entry is overwritten.
    d->nlrows[kept++] = row;
    const int32_t yc = nlrowresvar(row);
    const int32_t xc = nlrowargvar(row);
    if (yc < 0 || xc < 0 || yc >= d->numvars || xc >= d->numvars) continue;
    int rowinf = 0;
    nlrowprop(env, row, d->vtype, &d->lb[yc], &d->ub[yc], &d->lb[xc], &d->ub[xc], &rowinf, work);
    // Only noted here: leaving at once would keep freed NL rows in the array and the old count.
    if (rowinf != 0) infeasible = 1;
    for (int32_t j : {yc, xc}) {
      if (d->bndflags == nullptr) break;
      // The bound may have become finite through the tightening, so its infinity flag is cleared
      // to match.
      if (d->lb[j] > -FREEBOUND) d->bndflags[j] &= static_cast<uint8_t>(~BND_LOINF);
      if (d->ub[j] < FREEBOUND) d->bndflags[j] &= static_cast<uint8_t>(~BND_UPINF);
    }
  }
  for (int32_t r = kept; r < d->numnlrows; ++r) d->nlrows[r] = nullptr;
  d->numnlrows = kept;
  if (infeasible != 0) return 3;

  // Taken out of the scratch list last; on the earlier exits the array is still freed there.
  mem.release(posmap);
  *nposout = npos;
  *posmapout = posmap;
  return 0;
}

}  // namespace zelvon
