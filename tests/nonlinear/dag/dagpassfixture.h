// Fixture of the DAG rewriting tests: a working model with three argument columns x0..x2 of
// finite bounds and a few free owner columns y0.., an empty DAG in its slot, builders for nodes,
// and an evaluator of references at a point (NaN where an expression is undefined). Owners are
// resolved through the DAG's equations, so a result can be read after any rewrite.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "../../presolve/preharness.h"
#include "nonlinear/dag/nldag.h"
#include "nonlinear/dag/nlsimplify.h"
#include "presolve/core/prewmodel.h"
#include "runtime/numeric.h"

namespace zelvon::test {

inline constexpr int DAGFIX_NX = 3;

struct dagcolumns {
  std::vector<double> lb, ub;  // of x0..x2
  int nowners = 4;             // owner columns y0.., free
  std::vector<std::pair<double, double>> ownerbounds;  // optional bounds of y0..
};

inline premodeldef dagmodeldef(const dagcolumns &c) {
  premodeldef d;
  for (int j = 0; j < DAGFIX_NX; ++j) {
    d.obj.push_back(0);
    d.lb.push_back(c.lb[j]);
    d.ub.push_back(c.ub[j]);
  }
  for (int k = 0; k < c.nowners; ++k) {
    d.obj.push_back(0);
    double lo = -1e100, hi = 1e100;
    if (k < static_cast<int>(c.ownerbounds.size())) std::tie(lo, hi) = c.ownerbounds[k];
    d.lb.push_back(lo);
    d.ub.push_back(hi);
  }
  return d;
}

class dagpass {
 public:
  explicit dagpass(const dagcolumns &c) : m_(dagmodeldef(c)), pw_(m_.model(), 1) {
    EXPECT_EQ(pw_.rc(), 0);
    w_ = pw_.w();
    env_ = w_->env;
    nldag *dag = nullptr;
    EXPECT_EQ(nldagnew(env_, &dag, 64, 8, w_->ncols), 0);
    EXPECT_EQ(nldaghashcreate(env_, dag, 1024, static_cast<uint32_t>(nextprime(64))), 0);
    w_->nldag = dag;
  }
  ~dagpass() {
    nldag *dag = this->dag();
    nldagfree(env_, &dag);
    w_->nldag = nullptr;
  }
  dagpass(const dagpass &) = delete;
  dagpass &operator=(const dagpass &) = delete;

  prewmodel *w() const { return w_; }
  ZLVenv *env() const { return env_; }
  nldag *dag() const { return static_cast<nldag *>(w_->nldag); }
  workctr *work() { return pw_.work(); }
  nldagnode *node(int32_t r) const { return dag()->nodes[r]; }

  static int32_t x(int j) { return nldagvarref(j); }
  static int ycol(int k) { return DAGFIX_NX + k; }

  // --- builders (no owner)
  int32_t unary(int32_t type, int32_t child, double value = 0, int valued = -1) {
    if (valued < 0)
      valued = (type == NLDAG_POW || type == NLDAG_EXPA || type == NLDAG_LOGA || type == NLDAG_SIGNPOW ||
                type == NLDAG_PLUS || type == NLDAG_MULTIPLY)
                   ? 1
                   : 0;
    int32_t out = -1;
    EXPECT_EQ(nldagaddunary(env_, w_, dag(), type, '=', -1, value, child, valued, 0, &out, work()), 0);
    return listed(out);
  }
  int32_t scaled(double c, int32_t child) { return unary(NLDAG_MULTIPLY, child, c, 1); }
  int32_t shifted(double k, int32_t child) { return unary(NLDAG_PLUS, child, k, 1); }
  int32_t power(int32_t child, double p) { return unary(NLDAG_POW, child, p, 1); }
  int32_t nary(int32_t type, std::vector<int32_t> kids) {
    int32_t out = -1;
    EXPECT_EQ(nldagaddnode(env_, dag(), type, '=', -1, kids.data(), static_cast<int32_t>(kids.size()), &out,
                           work()),
              0);
    return listed(out);
  }
  int32_t divide(int32_t a, int32_t b) {
    int32_t out = -1;
    EXPECT_EQ(nldagaddbinary(env_, dag(), NLDAG_DIVIDE, '=', -1, a, b, &out, work()), 0);
    return listed(out);
  }
  // A node just made enters the order list (after its children), as the build lists them.
  int32_t listed(int32_t out) {
    nldag *d = dag();
    if (out == d->nodecount - 1 && (d->ordercount == 0 || d->order[d->ordercount - 1] < out))
      d->order[d->ordercount++] = out;
    return out;
  }
  // y_k (sense) node
  void own(int32_t node, int k, char sense = '=') {
    EXPECT_EQ(nldagaddowner(env_, dag(), dag()->nodes[node], ycol(k), sense), 0);
  }

  // --- evaluation at column values v (size ncols), in double or long double
  double eval(int32_t ref, const std::vector<double> &v) const { return evalt<double>(ref, v); }
  template <typename T>
  T evalt(int32_t ref, const std::vector<double> &v) const {
    if (ref < 0) return static_cast<T>(v[nldagrefcol(ref)]);
    const nldagnode *n = dag()->nodes[ref];
    if (n->state == NLDAG_CONST) return static_cast<T>(n->value);  // a folded constant
    auto ch = [&](int j) { return evalt<T>(n->children[j], v); };
    const T nan = static_cast<T>(std::nan(""));
    const T val = static_cast<T>(n->value);
    switch (n->type) {
      case NLDAG_PLUS: {
        if (n->nchildren == 1) return ch(0) + val;
        T s = 0;
        for (int j = 0; j < n->nchildren; ++j) s += ch(j);
        return s;
      }
      case NLDAG_MULTIPLY: {
        if (n->nchildren == 1) return val * ch(0);
        T s = 1;
        for (int j = 0; j < n->nchildren; ++j) s *= ch(j);
        return s;
      }
      case NLDAG_DIVIDE: {
        T b = ch(1);
        return b == 0 ? nan : ch(0) / b;
      }
      case NLDAG_SIN: return std::sin(ch(0));
      case NLDAG_COS: return std::cos(ch(0));
      case NLDAG_TAN: return std::tan(ch(0));
      case NLDAG_POW: return powv<T>(ch(0), val);
      case NLDAG_POWVV: return powv<T>(ch(0), ch(1));
      case NLDAG_EXP: return std::exp(ch(0));
      case NLDAG_LOG: {
        T a = ch(0);
        return a > 0 ? std::log(a) : nan;
      }
      case NLDAG_LOGISTIC: return 1 / (1 + std::exp(-ch(0)));
      case NLDAG_EXPA: return std::pow(val, ch(0));
      case NLDAG_LOGA: {
        T a = ch(0);
        return a > 0 ? std::log(a) / std::log(val) : nan;
      }
      case NLDAG_TANH: return std::tanh(ch(0));
      case NLDAG_SIGNPOW: {
        T a = ch(0);
        T p = n->nchildren == 2 ? ch(1) : val;
        if (a == 0 && p <= 0) return nan;
        return (a < 0 ? -1 : (a > 0 ? 1 : 0)) * std::pow(std::fabs(a), p);
      }
      default: return nan;
    }
  }

  // Infix text of a reference, for failure messages.
  std::string text(int32_t ref, int depth = 0) const {
    if (ref < 0) return "x" + std::to_string(nldagrefcol(ref));
    const nldagnode *n = dag()->nodes[ref];
    if (depth > 12) return "...";
    std::string s = std::string(nldagtypename(n->type)) + "[" + std::to_string(n->value) + "](";
    for (int j = 0; j < n->nchildren; ++j) s += (j ? ", " : "") + text(n->children[j], depth + 1);
    return s + ")";
  }
  template <typename T>
  static T powv(T a, T p) {
    const T nan = static_cast<T>(std::nan(""));
    if (std::isnan(a) || std::isnan(p)) return nan;
    bool integral = p - std::floor(p + static_cast<T>(1e-10)) <= static_cast<T>(1e-10);
    if (a < 0 && !integral) return nan;
    if (a == 0 && p < 0) return nan;
    if (integral) return std::pow(a, std::floor(p + static_cast<T>(0.5)));
    return std::pow(a, p);
  }

  // The reference column y currently stands for: the node it owns (with the sense), or through
  // an equation the reference of another column. -1 - 1 (= -1) when it is found nowhere.
  struct resolved {
    int32_t ref = -1;  // -1: not found
    char sense = '=';
    bool found = false;
    bool fixed = false;  // folded away: the column is fixed at value
    double value = 0;
  };
  // The value y stands for at the point v.
  double valueof(const resolved &r, const std::vector<double> &v) const { return r.fixed ? r.value : eval(r.ref, v); }
  template <typename T>
  T valueoft(const resolved &r, const std::vector<double> &v) const {
    return r.fixed ? static_cast<T>(r.value) : evalt<T>(r.ref, v);
  }
  resolved resolve(int col) const {
    // Breadth-first over the '=' equations: the first column reached that owns a node, is an
    // argument column, or is fixed, gives the value.
    std::vector<int> queue = {col};
    std::vector<bool> seen(static_cast<size_t>(w_->ncols) + 8, false);
    seen[col] = true;
    const nldag *d = dag();
    for (size_t q = 0; q < queue.size(); ++q) {
      int c = queue[q];
      resolved r = ownerof(c);
      if (r.found) return r;
      if (q > 0 && c < DAGFIX_NX) {
        r.ref = nldagvarref(c);
        r.found = true;
        return r;
      }
      if (w_->ub[c] - w_->lb[c] <= 1e-9 * (1 + std::fabs(w_->lb[c]))) {
        r.found = r.fixed = true;
        r.value = 0.5 * (w_->lb[c] + w_->ub[c]);
        return r;
      }
      for (int32_t e = 0; e < d->eqcount; ++e) {
        if (d->eqsense[e] != '=') continue;
        int other = d->eqvar1[e] == c ? d->eqvar2[e] : (d->eqvar2[e] == c ? d->eqvar1[e] : -1);
        if (other >= 0 && !seen[other]) {
          seen[other] = true;
          queue.push_back(other);
        }
      }
    }
    return resolved{};
  }
  // The node that column col owns (live or folded constant).
  resolved ownerof(int col) const {
    resolved r;
    const nldag *d = dag();
    for (int32_t i = 0; i < d->nodecount; ++i) {
      const nldagnode *n = d->nodes[i];
      if (n == nullptr || n->state == NLDAG_REMOVED) continue;
      for (int32_t k = 0; k < n->nowners; ++k) {
        if (n->owners[k] == col) {
          r.ref = i;
          r.sense = n->ownersense[k];
          r.found = true;
          return r;
        }
      }
    }
    return r;
  }

  // The write-back keeps the bounds of the DAG's nodes: false when the point puts a live node
  // outside its bounds.
  bool nodesinbounds(const std::vector<double> &v) const {
    const nldag *d = dag();
    for (int32_t i = 0; i < d->ordercount; ++i) {
      const nldagnode *n = d->nodes[d->order[i]];
      double val = eval(d->order[i], v);
      if (std::isnan(val)) continue;
      if (val < n->lb - 1e-7 * (1 + std::fabs(n->lb)) || val > n->ub + 1e-7 * (1 + std::fabs(n->ub))) return false;
    }
    return true;
  }

  // Constraints the DAG adds through its auxiliary columns (zero column [0, 0], positive column
  // [1e-10, inf]): false when the point violates one of them.
  bool auxfeasible(const std::vector<double> &v) const {
    const nldag *d = dag();
    for (int32_t i = 0; i < d->ordercount; ++i) {
      const nldagnode *n = d->nodes[d->order[i]];
      for (int32_t k = 0; k < n->nowners; ++k) {
        int col = n->owners[k];
        if (col != d->zerocol && col != d->poscol) continue;
        double val = eval(d->order[i], v);
        if (std::isnan(val)) return false;
        char s = n->ownersense[k];
        if (col == d->zerocol) {
          if ((s == '=' && std::fabs(val) > 1e-9 * (1 + std::fabs(val))) || (s == '<' && val < -1e-9) ||
              (s == '>' && val > 1e-9))
            return false;
        } else if (s == '<' && val < 1e-10) {
          return false;  // poscol <= node needs node >= 1e-10
        }
      }
    }
    return true;
  }

 private:
  premodel m_;
  prework pw_;
  prewmodel *w_ = nullptr;
  ZLVenv *env_ = nullptr;
};

// The pieces the seeded random-tree generators share: a draw from 0 .. n - 1, a small constant,
// and the two or three operands of an n-ary node (Gen supplies gen(depth)).
template <typename Gen>
class randomtreebase {
 public:
  randomtreebase(dagpass &f, std::mt19937 &rng) : f_(f), rng_(rng) {}

 protected:
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }
  double konst() {
    static const double ks[] = {-2, 0.5, 3, -1, 1.5, 4, -0.25};
    return ks[pick(7)];
  }
  std::vector<int32_t> kids(int d) {
    auto &self = static_cast<Gen &>(*this);
    std::vector<int32_t> k = {self.gen(d), self.gen(d)};
    if (pick(3) == 0) k.push_back(self.gen(d));
    return k;
  }
  dagpass &f_;
  std::mt19937 &rng_;
};

// Sets a hidden integer parameter for the scope of a test.
inline void setpar(ZLVenv *env, int idx, int value) { env->par[idx].i = value; }

}  // namespace zelvon::test
