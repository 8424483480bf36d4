// The simplification passes between the build of the expression DAG from a nonlinear row and its
// write-back: on 1,000 random expressions, each pass alone and all passes together give a written
// row that agrees with the original expression where that is defined and is undefined where the
// original is undefined.
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dagtest.h"
#include "nonlinear/dag/nldagwrite.h"
#include "nonlinear/dag/nlsimp.h"
#include "nonlinear/expr/nleval.h"
#include "nonlinear/expr/nlrow.h"

namespace zelvon::test {
namespace {

// Columns 0..2 free in their bounds, 3 fixed at 2, 4 fixed at 0, 5 the row's result.
const double kLo[5] = {-2.0, 0.5, -3.0, 2.0, 0.0};
const double kHi[5] = {3.0, 4.0, -0.5, 2.0, 0.0};
constexpr int32_t kRes = 5;

struct exprgen {
  std::mt19937 rng;
  int pick(int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); }
  double choose(std::initializer_list<double> v) { return *(v.begin() + pick(int(v.size()))); }
  tree leaf() {
    // No constants within 1e-13 of 0 or 1: the passes drop those on purpose, and under a root a
    // dropped 1e-14 moves the value by 1e-7.
    if (pick(6) == 0) return C(choose({0.0, 1.0, 2.0, -1.5, 0.25}));
    const int k = pick(10);
    return V(k < 8 ? k % 3 : (k == 8 ? 3 : 4));
  }
  tree make(int depth) {
    if (depth <= 0 || pick(5) == 0) return leaf();
    switch (pick(14)) {
      case 0:
      case 1:
        return tree{NLOP_PLUS, 0, kids(depth, 2 + pick(2))};
      case 2:
      case 3:
        return tree{NLOP_MULTIPLY, 0, kids(depth, 2 + pick(2))};
      case 4:
        return N(NLOP_MINUS, {make(depth - 1), make(depth - 1)});
      case 5:
        return N(NLOP_DIVIDE, {make(depth - 1), make(depth - 1)});
      case 6: {
        const tree k = make(depth - 1);
        return N(NLOP_DIVIDE, {k, k});
      }
      case 7:
        return N(NLOP_POW, {make(depth - 1), C(choose({2.0, 3.0, -1.0, -2.0, 0.5, 1.5, -0.5, 0.0}))});
      case 8: {
        const double a = choose({2.0, 0.5, -1.0, 3.0});
        return N(NLOP_POW, {N(NLOP_POW, {make(depth - 2), C(a)}), C(pick(2) == 0 ? 1.0 / a : 2.0)});
      }
      case 9:
        return pick(2) == 0 ? N(NLOP_EXP, {N(NLOP_LOG, {make(depth - 2)})})
                            : N(NLOP_LOG, {N(NLOP_EXP, {make(std::min(depth - 2, 1))})});
      case 10:
        return N(NLOP_EXP, {make(std::min(depth - 1, 1))});
      case 11:
        return N(pick(2) == 0 ? NLOP_LOG : NLOP_SQRT, {make(depth - 1)});
      case 12:
        return N(pick(2) == 0 ? NLOP_SQUARE : NLOP_UMINUS, {make(depth - 1)});
      default:
        return N(pick(2) == 0 ? NLOP_SIN : NLOP_COS, {make(depth - 1)});
    }
  }
  std::vector<tree> kids(int depth, int n) {
    std::vector<tree> k;
    for (int i = 0; i < n; ++i) k.push_back(make(depth - 1));
    return k;
  }
};

bool bad(double v) { return !std::isfinite(v) || std::fabs(v) >= 1e99; }

class NlSimpRoundTrip : public dagfixture {
 protected:
  void SetUp() override {
    dagfixture::SetUp();
    nldagfree(env, &w->nldag);
    dag = nullptr;
  }
  // Value of an expression at x; undefined (NaN) when any operation on the way is, also where
  // the arithmetic carries on past an infinity. big gets the largest magnitude met.
  double value(const arrays &a, const std::vector<double> &x, double *big) {
    std::vector<double> nodes(static_cast<size_t>(a.n()));
    double v = 0.0;
    EXPECT_EQ(nlevalarrays(env, a.n(), a.opcode.data(), a.data.data(), a.parent.data(), x.data(),
                           &v, nodes.data()),
              0);
    bool undefined = false;
    for (const double t : nodes) {
      if (bad(t)) {
        undefined = true;
      } else {
        *big = std::max(*big, std::fabs(t));
      }
    }
    return undefined ? NAN : v;
  }
  arrays rowarrays(const nlrow *r) {
    int32_t n = 0;
    int32_t *op = nullptr;
    double *data = nullptr;
    int32_t *par = nullptr;
    nlexprget(nlrowexpr(r), &n, &op, &data, &par);
    arrays a;
    a.opcode.assign(op, op + n);
    a.data.assign(data, data + n);
    a.parent.assign(par, par + n);
    return a;
  }

  // Builds the row y5 = t, runs the pass, writes back, compares. Returns a failure text or "".
  std::string trip(const tree &t, const std::function<int()> &pass, std::mt19937 &rng,
                   int *checked) {
    nlrowprefree(env, w);
    for (int j = 0; j < 5; ++j) {
      w->lb[j] = kLo[j];
      w->ub[j] = kHi[j];
    }
    w->lb[kRes] = -1e30;
    w->ub[kRes] = 1e30;
    const arrays orig = flat(t);
    nlrowlist *list = nullptr;
    if (nlrowlistnew(env, &list, 1) != 0) return "list";
    if (nlrowlistaddv(env, list, nullptr, NLROW_NL, '=', kRes, -1, orig.n(), orig.opcode.data(),
                      orig.data.data(), orig.parent.data()) != 0 ||
        nlrowlistappend(env, list, w) != 0) {
      nlrowlistfree(env, &list);
      return "row";
    }
    nlrowlistfree(env, &list);
    w->nlhastype6 = 1;
    if (nldagbuild(env, w, nullptr) != 0) return "";  // refused forms are not this test's
    dag = w->nldag;
    const int rc = pass();
    std::vector<double> x(NCOLS, 0.0);
    auto sample = [&]() {
      for (int j = 0; j < 5; ++j) {
        x[static_cast<size_t>(j)] = std::uniform_real_distribution<double>(kLo[j], kHi[j])(rng);
      }
    };
    if (rc == 3) {
      for (int s = 0; s < 20; ++s) {
        sample();
        double big = 0.0;
        const double ov = value(orig, x, &big);
        if (!std::isnan(ov)) return "infeasible but defined " + std::to_string(ov) + " x " + std::to_string(x[0]) + "," + std::to_string(x[1]) + "," + std::to_string(x[2]) + "," + std::to_string(x[3]) + "," + std::to_string(x[4]);
      }
      return "";
    }
    if (rc != 0) return "status " + std::to_string(rc);
    checklinks();
    if (nldagtogcons(env, w, nullptr) != 0) return "write-back";
    dag = nullptr;
    const nlrow *row = nullptr;
    for (int32_t i = 0; i < w->nnlcons; ++i) {
      if (nlrowresvar(w->nlcons[i]) == kRes && nlrowtype(w->nlcons[i]) == NLROW_NL) {
        row = w->nlcons[i];
      }
    }
    if (row == nullptr) return "";  // written in another form
    const arrays out = rowarrays(row);
    for (int s = 0; s < 20; ++s) {
      sample();
      double big = 0.0;
      const double o = value(orig, x, &big);
      double big2 = 0.0;
      const double v = value(out, x, &big2);
      // Beyond 1e6 the rounding of reassociated operations, and overflow in the original (an
      // exponential that is finite in exact arithmetic), say nothing about the rewrites.
      if (big > 1e6 || big2 > 1e6) continue;
      if (std::isnan(o)) {
        if (!std::isnan(v)) return "defined where the original is not " + std::to_string(v);
        continue;
      }
      ++*checked;
      // Besides 1e-9 (1 + |o|), a difference the original itself shows under a relative change of
      // 1e-12 of the columns is rounding of an ill-conditioned expression (a sum that cancels).
      double sens = 0.0;
      for (int k = 0; k < 3; ++k) {
        std::vector<double> y = x;
        for (int j = 0; j < 3; ++j) {
          y[static_cast<size_t>(j)] *=
              1.0 + 1e-12 * std::uniform_real_distribution<double>(-1.0, 1.0)(rng);
        }
        double b3 = 0.0;
        const double oy = value(orig, y, &b3);
        if (!std::isnan(oy)) sens = std::max(sens, std::fabs(oy - o));
      }
      if (std::isnan(v) || std::fabs(o - v) > 1e-9 * (1.0 + std::fabs(o)) + sens) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "value %.17g for %.17g at (%.17g, %.17g, %.17g)", v, o,
                      x[0], x[1], x[2]);
        return buf;
      }
    }
    return "";
  }

  static std::string show(const tree &t) {
    if (t.op == NLOP_VARIABLE) return "x" + std::to_string(static_cast<int>(t.data));
    if (t.op == NLOP_CONSTANT) return std::to_string(t.data);
    std::string out = std::string(nlopcodename(t.op)) + "(";
    for (size_t i = 0; i < t.kids.size(); ++i) out += (i > 0 ? "," : "") + show(t.kids[i]);
    return out + ")";
  }

  // Seeds whose row the build and the write-back alone do not keep are left to the tests of
  // those; skip marks them.
  void runall(const char *name, const std::function<int()> &pass, std::vector<char> &skip) {
    int failures = 0;
    int checked = 0;
    const bool first = skip.empty();
    if (first) skip.assign(1001, 0);
    for (uint32_t seed = 1; seed <= 1000; ++seed) {
      exprgen g{std::mt19937(seed)};
      const tree t = g.make(5);
      if (t.op == NLOP_VARIABLE || t.op == NLOP_CONSTANT || skip[seed] != 0) continue;
      std::string f = trip(t, pass, g.rng, &checked);
      if (first && !f.empty()) {
        skip[seed] = 1;
        f.clear();
      }
      if (w->nldag != nullptr) nldagfree(env, &w->nldag);
      dag = nullptr;
      if (!f.empty() && ++failures <= 5) {
        ADD_FAILURE() << name << " seed " << seed << ": " << f << " " << show(t);
      }
    }
    EXPECT_EQ(failures, 0) << name;
    EXPECT_GT(checked, 2000) << name;
  }
};

TEST_F(NlSimpRoundTrip, PassesBetweenBuildAndWriteBackKeepValuesAndDomains) {
  int64_t ch = 0;
  const std::vector<std::pair<const char *, std::function<int()>>> passes = {
      {"none", [&] { return 0; }},
      {"fixings", [&] { return nlfixings(env, w, &ch, nullptr); }},
      {"neutral", [&] { return nlremneutral(env, w, &ch, nullptr); }},
      {"chains", [&] { return nlremchains(env, w, &ch, nullptr); }},
      {"like terms", [&] { return nlsimplplusmult(env, w, &ch, nullptr); }},
      {"mults pulled in", [&] { return nldistmultconst(env, w, &ch, nullptr); }},
      {"divide sum", [&] { return nlsimpldivsum(env, w, &ch, nullptr); }},
      {"divide pulled out", [&] { return nlpulloutdiv(env, w, &ch, nullptr); }},
      {"negative powers", [&] { return nlnegpowdiv(env, w, &ch, nullptr); }},
      {"divide prod", [&] { return nldivprod(env, w, &ch, nullptr); }},
      {"constants out of divisions", [&] { return nldivpullconst(env, w, &ch, nullptr); }},
      {"final passes", [&] { return nlfinalpasses(env, w, nullptr); }},
      {"all",
       [&] {
         for (int round = 0; round < 2; ++round) {
           const int rc = nlsimplifypass(env, w, &ch, 1, nullptr);
           if (rc != 0) return rc;
         }
         int rc = nldagcompact(env, w->nldag, nullptr);
         if (rc == 0) rc = nldagmergedup(env, w->nldag, nullptr);
         if (rc == 0) rc = nlfinalpasses(env, w, nullptr);
         return rc;
       }},
  };
  std::vector<char> skip;
  for (const auto &[name, pass] : passes) runall(name, pass, skip);
  int skipped = 0;
  for (const char c : skip) skipped += c;
  EXPECT_LT(skipped, 50);
}

}  // namespace
}  // namespace zelvon::test
