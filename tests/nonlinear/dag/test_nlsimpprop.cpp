// Semantic property of the simplification passes: on random expression trees, every pass alone
// and all passes together leave an expression that agrees with the original at every point
// inside the column bounds where the original is defined, and is undefined where the original
// is undefined (no pass may change the domain of an expression).
#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "simptest.h"
#include "nonlinear/dag/nlsimputil.h"

namespace zelvon::test {
namespace {

// Columns 0..2 are free in their bounds, 3 is fixed at 2, 4 is fixed at 0, 5 owns the root.
const std::vector<double> kLb = {-2.0, 0.5, -3.0, 2.0, 0.0, -1e100};
// Column 0 straddles zero, column 1 is positive and column 2 negative, so logarithms, roots and
// quotients meet both defined and undefined points.
const std::vector<double> kUb = {3.0, 4.0, -0.5, 2.0, 0.0, 1e100};
constexpr int32_t kOwner = 5;

// A plain value tree kept apart from the DAG. The passes rewrite the DAG in place, so evaltree
// needs this copy to get the reference value. The field value is the exponent of a power, or the
// constant of a one-child sum or product.
struct rtree {
  int32_t type = -1;  // -1: a column
  double value = 0.0;
  int32_t col = 0;
  bool same = false;  // a two-child node whose second child is its first (x / x, x * x)
  std::vector<rtree> kids;
};

// One random stream yields the tree and then the sample points, so a seed repeats a failure.
// Adding or reordering draws changes which tree a seed gives.
class treegen {
 public:
  explicit treegen(uint32_t seed) : rng_(seed) {}

  rtree make(int depth) {
    // Depth can arrive negative: case 16 at depth 1 asks for depth -1. Hence the test is <= 0.
    if (depth <= 0 || pick(100) < 20) return leaf();
    rtree t;
    const int k = pick(22);
    switch (k) {
      case 0:
      case 1:
      case 2:
        t.type = NLDAG_PLUS;
        kids(t, depth, 2 + pick(2));
        break;
      case 3:
        t.type = NLDAG_PLUS;
        t.value = choose({0.0, 1e-14, 2.0, -3.0});
        kids(t, depth, 1);
        break;
      case 4:
      case 5:
      case 6:
        t.type = NLDAG_MULTIPLY;
        kids(t, depth, 2 + pick(2));
        break;
      case 7:
      case 8:
        t.type = NLDAG_MULTIPLY;
        // With factor 0.0 the product is 0 only where the child is defined: 0 * log(x0) has no
        // value at x0 = -1, so folding it to 0 would widen the domain.
        t.value = choose({1.0, -1.0, 2.0, 0.5, 3.0, 0.0, 1e7});
        kids(t, depth, 1);
        break;
      case 9:
      case 10:
        t.type = NLDAG_DIVIDE;
        kids(t, depth, 2);
        break;
      case 11:
        t.type = NLDAG_DIVIDE;
        // The quotient is 1 except where the child is 0. Column 4, fixed at 0, makes that
        // exception come up at each sample point.
        t.same = true;
        kids(t, depth, 1);
        break;
      case 12:
      case 13:
      case 14:
        t.type = NLDAG_POW;
        t.value = choose({2.0, 3.0, -1.0, -2.0, 0.5, 1.5, -0.5, 1.0, 0.0, 1.0 / 3.0});
        kids(t, depth, 1);
        break;
      case 15: {
        // A power of a power, often with reciprocal exponents.
        t.type = NLDAG_POW;
        // Multiplying the exponents is not always allowed. With a = 2 and 1 / a = 0.5, x = -2
        // gives (4)^0.5 = 2, not -2. With a = 0.5 and exponent 2, the result is x but has no value
        // for x < 0.
        const double a = choose({2.0, 0.5, -1.0, 3.0, -2.0});
        t.value = pick(2) == 0 ? 1.0 / a : choose({2.0, -1.0, 0.5});
        rtree in;
        in.type = NLDAG_POW;
        in.value = a;
        kids(in, depth - 1, 1);
        t.kids.push_back(in);
        break;
      }
      case 16: {
        // exp(log g) or log(exp g).
        const bool el = pick(2) == 0;
        t.type = el ? NLDAG_EXP : NLDAG_LOG;
        rtree in;
        in.type = el ? NLDAG_LOG : NLDAG_EXP;
        in.kids.push_back(make(std::min(depth - 2, 1)));
        t.kids.push_back(in);
        break;
      }
      case 17:
        t.type = NLDAG_EXP;
        t.kids.push_back(make(std::min(depth - 1, 1)));
        break;
      case 18:
        t.type = NLDAG_LOG;
        kids(t, depth, 1);
        break;
      case 19:
        t.type = pick(2) == 0 ? NLDAG_SIN : NLDAG_COS;
        kids(t, depth, 1);
        break;
      case 20: {
        // A nested quotient.
        t.type = NLDAG_DIVIDE;
        rtree in;
        in.type = NLDAG_DIVIDE;
        kids(in, depth - 1, 2);
        // The two sides differ in their conditions: a / (b / c) looks like a * c / b, but it also
        // needs c != 0. With c = column 4 the original is undefined, while a * c / b would give 0.
        if (pick(2) == 0) {
          t.kids.push_back(in);
          t.kids.push_back(make(depth - 1));
        } else {
          t.kids.push_back(make(depth - 1));
          t.kids.push_back(in);
        }
        break;
      }
      default:
        t.type = NLDAG_MULTIPLY;
        t.same = true;
        kids(t, depth, 1);
        break;
    }
    return t;
  }

  double uniform(double l, double u) { return std::uniform_real_distribution<double>(l, u)(rng_); }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<uint32_t>(n)); }
  double choose(std::initializer_list<double> v) { return *(v.begin() + pick(int(v.size()))); }
  rtree leaf() {
    rtree t;
    const int k = pick(10);
    // Out of ten draws, columns 0 to 4 get 3, 3, 2, 1 and 1. There are no constant leaves; the
    // fixed columns 3 and 4 stand in for them and give the passes something to fix.
    t.col = k < 8 ? k % 3 : (k == 8 ? 3 : 4);
    return t;
  }
  void kids(rtree &t, int depth, int n) {
    for (int i = 0; i < n; ++i) t.kids.push_back(make(depth - 1));
  }
  std::mt19937 rng_;
};

class NlSimpProperty : public simpfixture {
 protected:
  // Works bottom up, so children exist before their parent, the order nodebounds relies on.
  int32_t build(const rtree &t) {
    if (t.type < 0) return var(t.col);
    std::vector<int32_t> k;
    for (const rtree &c : t.kids) k.push_back(build(c));
    // Repeats the child's reference instead of building the subtree twice, so the node really has
    // one child in two places.
    if (t.same) k.push_back(k[0]);
    if (t.type == NLDAG_DIVIDE) return binary(NLDAG_DIVIDE, k[0], k[1]);
    // One-child sums and products go to unary below, which carries their constant; naryv takes
    // none.
    if ((t.type == NLDAG_PLUS || t.type == NLDAG_MULTIPLY) && k.size() != 1) {
      return naryv(t.type, k);
    }
    return unary(t.type, k[0], t.value);
  }

  static std::string show(const rtree &t) {
    if (t.type < 0) return "x" + std::to_string(t.col);
    std::string out = nldagtype2name(t.type);
    // std::to_string prints six decimals, so the constant 1e-14 shows as 0.000000. The seed, not
    // this text, identifies the exact tree.
    if (t.type == NLDAG_POW || t.kids.size() == 1) out += "[" + std::to_string(t.value) + "]";
    out += "(";
    for (size_t i = 0; i < t.kids.size(); ++i) out += (i > 0 ? "," : "") + show(t.kids[i]);
    if (t.same) out += ",same";
    return out + ")";
  }

  // The original value; big is raised to the largest magnitude met on the way.
  double evaltree(const rtree &t, const std::vector<double> &x, double *big) const {
    if (t.type < 0) return x[t.col];
    std::vector<double> v;
    for (const rtree &c : t.kids) {
      v.push_back(evaltree(c, x, big));
      // An undefined child settles the node at once. Left to the arithmetic it could vanish again,
      // as pow(NaN, 0) is 1.
      if (undefinedvalue(v.back())) return NAN;
    }
    if (t.same) v.push_back(v[0]);
    int32_t k = static_cast<int32_t>(v.size());
    // Makes room before the constant is stored at v[k], which would otherwise lie past the end.
    // For x0 + 2 the operands become {x0, 2} with k = 2.
    v.resize(k + 2);
    if (((t.type == NLDAG_PLUS || t.type == NLDAG_MULTIPLY) && k == 1) || t.type == NLDAG_POW) {
      v[k++] = t.value;
    }
    const double r = nlopapply(nldagtoopcodeall(t.type, t.value), k, v.data());
    if (std::isfinite(r)) *big = std::max(*big, std::fabs(r));
    return r;
  }

  // Sound interval bounds of every node over the column bounds (values where the node is
  // defined lie inside), widened a little against rounding; unknown ends stay at +-1e30.
  void nodebounds() {
    constexpr double inf = NLDAG_INF;
    // Ends that are NaN or beyond the infinity count as unknown. A finite end moves outwards, so 0
    // becomes -1e-9 as a lower end and an interval touching zero then contains it.
    auto widen = [&](double &l, double &u) {
      if (!(l > -inf) || std::isnan(l)) l = -inf;
      if (!(u < inf) || std::isnan(u)) u = inf;
      if (l > -inf) l -= 1e-9 * (1.0 + std::fabs(l));
      if (u < inf) u += 1e-9 * (1.0 + std::fabs(u));
    };
    // One sweep in index order is enough as long as children come before parents, because each
    // node reads the bounds already stored for its children.
    for (int32_t i = 0; i < dag->nodecount; ++i) {
      nldagnode *N = dag->nodes[i];
      std::vector<double> cl, cu;
      bool finite = true;
      for (int32_t j = 0; j < N->nchildren; ++j) {
        cl.push_back(nldaglb(&w, dag, N->children[j]));
        cu.push_back(nldagub(&w, dag, N->children[j]));
        if (cl.back() <= -inf || cu.back() >= inf) finite = false;
      }
      double l = -inf;
      double u = inf;
      // The extremes of a product lie at the corners: [-2, 3] times [-3, -0.5] gives 6, 1, -9 and
      // -1.5, so [-9, 6]. The inputs are passed by value, so a caller may use the same variables
      // for input and output.
      auto prod = [](double al, double au, double bl, double bu, double &ol, double &ou) {
        const double c[4] = {al * bl, al * bu, au * bl, au * bu};
        ol = *std::min_element(c, c + 4);
        ou = *std::max_element(c, c + 4);
      };
      const double v = N->value;
      switch (N->type) {
        case NLDAG_PLUS:
          if (finite) {
            l = N->nchildren == 1 ? v : 0.0;
            u = l;
            for (size_t j = 0; j < cl.size(); ++j) {
              l += cl[j];
              u += cu[j];
            }
          }
          break;
        case NLDAG_MULTIPLY:
          if (finite) {
            l = N->nchildren == 1 ? v : 1.0;
            u = l;
            // Equal children are treated as independent: x * x over [-2, 3] gives [-6, 9], wider
            // than needed but still sound.
            for (size_t j = 0; j < cl.size(); ++j) prod(l, u, cl[j], cu[j], l, u);
          }
          break;
        case NLDAG_DIVIDE:
          // A divisor interval that touches zero leaves the quotient unbounded. Otherwise the
          // reciprocal swaps the ends: [0.5, 4] becomes [0.25, 2].
          if (finite && (cl[1] > 0.0 || cu[1] < 0.0)) {
            prod(cl[0], cu[0], 1.0 / cu[1], 1.0 / cl[1], l, u);
          }
          break;
        case NLDAG_POW: {
          if (!finite) break;
          double a = cl[0];
          const double b = cu[0];
          if (nlsimpintegral(v)) {
            // A negative power has a pole at zero, so the bounds stay unknown.
            if (v < 0.0 && a <= 0.0 && b >= 0.0) break;
            std::vector<double> c = {std::pow(a, v), std::pow(b, v)};
            // An even power has its minimum inside the interval: [-2, 3] squared has end values 4
            // and 9, and the added 0 gives [0, 9]. For odd powers 0 lies between the ends and
            // changes nothing.
            if (a < 0.0 && b > 0.0) c.push_back(0.0);
            l = *std::min_element(c.begin(), c.end());
            u = *std::max_element(c.begin(), c.end());
          } else {
            if (b < 0.0) break;
            // A non-integral power is defined only for a nonnegative base, so the negative part is
            // cut off: [-2, 3] to the power 0.5 gives [0, 1.732]. With a negative exponent the
            // function falls, which swaps the ends.
            a = std::max(a, 0.0);
            if (v > 0.0) {
              l = std::pow(a, v);
              u = std::pow(b, v);
            } else {
              l = std::pow(b, v);
              u = a > 0.0 ? std::pow(a, v) : inf;
            }
          }
          break;
        }
        case NLDAG_EXP:
          l = 0.0;
          // exp(60) is about 1.1e26, still below the infinity. Past that the upper end stays
          // unknown, but 0 remains a valid lower end.
          if (finite && cu[0] < 60.0) {
            l = std::exp(cl[0]);
            u = std::exp(cu[0]);
          }
          break;
        case NLDAG_LOG:
          // A child that is never positive leaves the bounds unknown. If it is positive only in
          // part, the logarithm has no lower bound.
          if (finite && cu[0] > 0.0) {
            l = cl[0] > 0.0 ? std::log(cl[0]) : -inf;
            u = std::log(cu[0]);
          }
          break;
        case NLDAG_SIN:
        case NLDAG_COS:
          l = -1.0;
          u = 1.0;
          break;
        default:
          break;
      }
      widen(l, u);
      // Stored after widening, so parents compute from the widened ends.
      N->lb = l;
      N->ub = u;
    }
  }

  // Builds t, runs the pass and compares at sampled points. Returns a failure text or "".
  std::string check(const rtree &t, const std::function<int()> &pass, treegen &gen,
                    bool withbounds) {
    columns(kLb, kUb);
    const int32_t root = build(t);
    // Must follow build, which creates the nodes, and precede the pass, so that rewrites relying
    // on bounds are tested too.
    if (withbounds) nodebounds();
    own(root, kOwner);
    seal();
    const int rc = pass();
    std::vector<double> x(6, 0.0);
    auto sample = [&]() {
      // Columns 3 and 4 get their fixed values below, since a pass may have replaced them by those
      // constants.
      for (int j = 0; j < 3; ++j) x[j] = gen.uniform(kLb[j], kUb[j]);
      x[3] = 2.0;
      x[4] = 0.0;
    };
    std::string fail;
    if (rc == 3) {
      // Infeasible only when the expression is undefined everywhere.
      for (int s = 0; s < 20 && fail.empty(); ++s) {
        sample();
        double big = 0.0;
        if (!undefinedvalue(evaltree(t, x, &big))) fail = "infeasible but defined " + show(t);
      }
      return fail;
    }
    if (rc != 0) return "status " + std::to_string(rc);
    checklinks();
    // A fatal assertion in checklinks returns only from checklinks. Stop here, before eval walks a
    // damaged graph.
    if (::testing::Test::HasFatalFailure()) return "broken links";
    const int32_t r = ownedref(kOwner);
    // The owner may lose its expression only if the pass fixed it at a constant. Its bounds start
    // at -1e100 and 1e100, so equal bounds come from the pass.
    const bool fixed = r == INT32_MIN && lb[kOwner] == ub[kOwner];
    if (r == INT32_MIN && !fixed) return "owner lost";
    for (int s = 0; s < 30 && fail.empty(); ++s) {
      sample();
      double big = 0.0;
      const double o = evaltree(t, x, &big);
      const double v = fixed ? lb[kOwner] : eval(r, x);
      // Comes before the magnitude test, so domains are compared at points with huge values too. A
      // fixed owner fails here if the original is undefined at any sampled point.
      if (undefinedvalue(o)) {
        if (!undefinedvalue(v)) {
          fail = "defined where the original is not: " + std::to_string(v) + " " + show(t) +
                 " -> " + (fixed ? std::string("fixed") : str(r));
        }
        continue;
      }
      // Rounding of reassociated sums is relative to the largest intermediate magnitude.
      if (big > 1e6) continue;
      // An undefined v needs its own test, as comparisons with NaN are false. The tolerance is
      // absolute near zero and relative for large values: about 1e-6 at o = 1000.
      if (undefinedvalue(v) || std::fabs(o - v) > 1e-9 * (1.0 + std::fabs(o))) {
        fail = "value " + std::to_string(v) + " for " + std::to_string(o) + " " + show(t) +
               " -> " + (fixed ? std::string("fixed") : str(r));
      }
    }
    return fail;
  }

  // Runs the pass on the 1,000 trees, the odd seeds with node bounds; changes counts the
  // rewrites.
  void runall(const char *name, const std::function<int()> &pass, const int64_t *changes) {
    int failures = 0;
    // The counter runs on from one pass to the next, so only its growth tells whether this pass
    // rewrote anything.
    const int64_t before = *changes;
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
      treegen gen(seed);
      rtree t = gen.make(5);
      // A lone column has no operation to rewrite.
      if (t.type < 0) continue;
      const std::string f = check(t, pass, gen, seed % 2 == 1);
      // Each tree gets a fresh DAG. The fixture's dag pointer refers to the freed one, so it is
      // cleared as well.
      nldagfree(env, &w.nldag);
      dag = nullptr;
      // All failures are counted, but only the first five are printed.
      if (!f.empty() && ++failures <= 5) ADD_FAILURE() << name << " seed " << seed << ": " << f;
    }
    EXPECT_EQ(failures, 0) << name;
    // The trees exercise every pass.
    EXPECT_GT(*changes, before) << name;
  }
};

TEST_F(NlSimpProperty, EveryPassAloneKeepsValuesAndDomains) {
  int64_t ch = 0;
  const std::vector<std::pair<const char *, std::function<int()>>> passes = {
      {"fixings", [&] { return nlfixings(env, &w, &ch, nullptr); }},
      {"neutral", [&] { return nlremneutral(env, &w, &ch, nullptr); }},
      {"chains", [&] { return nlremchains(env, &w, &ch, nullptr); }},
      {"like terms", [&] { return nlsimplplusmult(env, &w, &ch, nullptr); }},
      {"mults pulled in", [&] { return nldistmultconst(env, &w, &ch, nullptr); }},
      {"divide sum", [&] { return nlsimpldivsum(env, &w, &ch, nullptr); }},
      {"divide pulled out", [&] { return nlpulloutdiv(env, &w, &ch, nullptr); }},
      {"negative powers", [&] { return nlnegpowdiv(env, &w, &ch, nullptr); }},
      {"divide prod", [&] { return nldivprod(env, &w, &ch, nullptr); }},
      {"constants out of divisions", [&] { return nldivpullconst(env, &w, &ch, nullptr); }},
      {"artificial", [&] { return nlartificial(env, &w, &ch, nullptr); }},
      {"merge duplicates",
       [&] {
         // The merge takes no change counter, so the growth of removedcount is added to ch in its
         // place.
         const int32_t r0 = w.nldag->removedcount;
         const int rc = nldagmergedup(env, w.nldag, nullptr);
         ch += w.nldag->removedcount - r0;
         return rc;
       }},
  };
  // Seeds restart at 1 for each pass, so all passes see the same trees.
  for (const auto &[name, pass] : passes) runall(name, pass, &ch);
}

TEST_F(NlSimpProperty, AllPassesTogetherKeepValuesAndDomains) {
  int64_t ch = 0;
  runall("all", [&] {
    // A rewrite can open the way for another pass, hence several rounds. A nonzero status,
    // including 3 for infeasible, goes straight back to check.
    for (int round = 0; round < 3; ++round) {
      const int rc = nlsimplifypass(env, &w, &ch, 1, nullptr);
      if (rc != 0) return rc;
    }
    // ch adds up over the trees, so this step is skipped only until the first rewrite of the run.
    if (ch > 0) {
      int rc = nldagcompact(env, w.nldag, nullptr);
      if (rc == 0) rc = nldagmergedup(env, w.nldag, nullptr);
      if (rc != 0) return rc;
    }
    return nlfinalpasses(env, &w, nullptr);
  }, &ch);
}

}  // namespace
}  // namespace zelvon::test
