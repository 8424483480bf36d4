// Semantic property test of the DAG rewriting passes: seeded random expression trees (depth <= 5,
// biased toward the shapes the passes rewrite) over three columns with finite bounds are owned by
// free columns; after bound propagation, each pass alone and the whole driver run, and at random
// points inside the propagated column bounds every owner's expression must keep its value where
// it was defined, and stay undefined where it was not, unless the point violates what the
// presolved model keeps: column bounds, node bounds, or a constraint on the DAG's auxiliary columns.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "dagpassfixture.h"
#include "env/params/params.h"
#include "env/params/partable.h"

namespace zelvon::test {
namespace {

using passfn = std::function<int(ZLVenv *, prewmodel *, int64_t *, workctr *)>;

class treegen : public randomtreebase<treegen> {
 public:
  using randomtreebase::randomtreebase;

  int32_t gen(int depth) {
    if (depth <= 0 || pick(5) == 0) return dagpass::x(pick(DAGFIX_NX));
    int d = depth - 1;
    switch (pick(24)) {
      case 0: return f_.shifted(konst(), gen(d));
      case 1: return f_.scaled(konst(), gen(d));
      case 2: return f_.nary(NLDAG_PLUS, kids(d));
      case 3: return f_.nary(NLDAG_MULTIPLY, kids(d));
      case 4: return f_.divide(gen(d), gen(d));
      case 5: {
        static const double ps[] = {2, 3, 0.5, 1.5, -1, -2, 0.25};
        return f_.power(gen(d), ps[pick(7)]);
      }
      case 6: return f_.unary(pick(2) ? NLDAG_EXP : NLDAG_LOG, gen(d));
      case 7: return f_.unary(pick(2) ? NLDAG_SIN : NLDAG_COS, gen(d));
      case 8: return f_.unary(pick(2) ? NLDAG_LOGISTIC : NLDAG_TANH, gen(d));
      case 9: return pick(2) ? f_.unary(NLDAG_EXPA, gen(d), 2.0) : f_.unary(NLDAG_LOGA, gen(d), 10.0);
      case 10: return f_.unary(NLDAG_SIGNPOW, gen(d), pick(2) ? 2.0 : 1.5);
      // Shapes the passes rewrite.
      case 11: {  // exp(c log g), a^(c log_a g)
        double c = pick(2) ? 2.0 : 0.5;
        int32_t g = gen(d);
        if (pick(2)) return f_.unary(NLDAG_EXP, f_.scaled(c, f_.unary(NLDAG_LOG, g)));
        return f_.unary(NLDAG_EXPA, f_.scaled(c, f_.unary(NLDAG_LOGA, g, 10.0)), 10.0);
      }
      case 12: {  // u / (k + m e^w), (k + m e^w)^-e
        double k = pick(2) ? 1.0 : 2.0, m = pick(2) ? 1.0 : 4.0;
        int32_t den = f_.shifted(k, m == 1.0 ? f_.unary(NLDAG_EXP, gen(d)) : f_.scaled(m, f_.unary(NLDAG_EXP, gen(d))));
        if (pick(2)) return f_.divide(gen(d), pick(2) ? den : f_.power(den, 2));
        return f_.power(den, pick(2) ? -1.0 : -2.0);
      }
      case 13: {  // a sin^2 g + b cos^2 g + h
        int32_t g = gen(d);
        int32_t s2 = f_.power(f_.unary(NLDAG_SIN, g), 2);
        int32_t c = f_.unary(NLDAG_COS, g);
        int32_t c2 = pick(2) ? f_.power(c, 2) : f_.nary(NLDAG_MULTIPLY, {c, c});
        std::vector<int32_t> t = {pick(2) ? s2 : f_.scaled(3, s2), pick(2) ? c2 : f_.scaled(-2, c2)};
        if (pick(2)) t.push_back(gen(d));
        return f_.nary(NLDAG_PLUS, t);
      }
      case 14: {  // g^0.5 h^1.5 (k)
        std::vector<int32_t> t = {f_.power(gen(d), 0.5), f_.power(gen(d), 1.5)};
        if (pick(2)) t.push_back(gen(d));
        return f_.nary(NLDAG_MULTIPLY, t);
      }
      case 15: {  // log(k g h), log(g / h), log(k g^p)
        int type = pick(2) ? NLDAG_LOG : NLDAG_LOGA;
        double base = type == NLDAG_LOGA ? 10.0 : 0.0;
        int32_t arg;
        switch (pick(3)) {
          case 0: arg = f_.nary(NLDAG_MULTIPLY, {gen(d), gen(d)}); break;
          case 1: arg = f_.divide(gen(d), gen(d)); break;
          default: arg = f_.power(gen(d), pick(2) ? 3.0 : 2.0); break;
        }
        if (pick(2)) arg = f_.scaled(pick(2) ? -2.0 : 5.0, arg);
        return f_.unary(type, arg, base);
      }
      case 16: {  // exp(g) exp(h) k, (e^g)^p, e^g / 2^h
        int32_t e1 = f_.unary(NLDAG_EXP, gen(d));
        int32_t e2 = pick(2) ? f_.unary(NLDAG_EXP, gen(d)) : f_.unary(NLDAG_EXPA, gen(d), 2.0);
        switch (pick(3)) {
          case 0: return f_.nary(NLDAG_MULTIPLY, {e1, e2, gen(d)});
          case 1: return f_.power(e2, pick(2) ? 3.0 : 0.5);
          default: return f_.divide(e1, e2);
        }
      }
      case 17: {  // x |x|, x^u |x|, (c x)^u |x|
        int32_t xv = pick(2) ? dagpass::x(pick(DAGFIX_NX)) : gen(d);
        int32_t ab = f_.power(f_.power(pick(2) ? xv : f_.scaled(-3, xv), 2), 0.5);
        static const double us[] = {1, 3, -1, 2};
        int32_t other = pick(3) == 0 ? xv : f_.power(pick(2) ? xv : f_.scaled(2, xv), us[pick(4)]);
        return pick(2) ? f_.nary(NLDAG_MULTIPLY, {other, ab}) : f_.nary(NLDAG_MULTIPLY, {ab, other});
      }
      case 18: {  // constants around powers, exponentials and logarithms
        int32_t g = gen(d);
        switch (pick(4)) {
          case 0: return f_.scaled(1e6, f_.power(g, 2));
          case 1: return f_.scaled(-1e6, f_.power(f_.scaled(1e-3, g), 3));
          case 2: return f_.shifted(2, f_.unary(NLDAG_LOG, f_.scaled(1000, g)));
          default: return f_.scaled(1e-4, f_.unary(NLDAG_EXP, f_.shifted(5, g)));
        }
      }
      case 19: {  // 5 (g^3 h) with a power inside a scaled product
        return f_.scaled(pick(2) ? 1e5 : 5.0, f_.nary(NLDAG_MULTIPLY, {f_.power(gen(d), 3), gen(d)}));
      }
      case 20: {  // sin(-g), cos(g - 3), sin(-2 x + y)
        int32_t g = gen(d);
        int32_t arg;
        switch (pick(3)) {
          case 0: arg = f_.scaled(-1, g); break;
          case 1: arg = f_.shifted(-3, g); break;
          default: arg = f_.nary(NLDAG_PLUS, {f_.scaled(-2, dagpass::x(2)), g}); break;
        }
        return f_.unary(pick(2) ? NLDAG_SIN : NLDAG_COS, arg);
      }
      case 21: {  // x^a (c x^e + k) and friends
        int32_t xv = dagpass::x(pick(DAGFIX_NX));
        static const double as[] = {1, 2, -1, 0.5};
        int32_t fac = pick(2) ? xv : f_.power(xv, as[pick(4)]);
        int32_t poly;
        if (pick(2)) {
          poly = f_.shifted(konst(), pick(2) ? xv : f_.scaled(3, f_.power(xv, pick(2) ? 2.0 : -1.0)));
        } else {
          poly = f_.nary(NLDAG_PLUS, {f_.scaled(3, xv), f_.scaled(2, f_.power(xv, pick(2) ? 3.0 : -1.0))});
        }
        std::vector<int32_t> t = {fac, poly};
        if (pick(2)) t.push_back(gen(d));
        return f_.nary(NLDAG_MULTIPLY, t);
      }
      case 22: {  // signpow of a one-signed argument
        return f_.unary(NLDAG_SIGNPOW, gen(d), 3.0);
      }
      default: return f_.nary(NLDAG_PLUS, {f_.scaled(konst(), gen(d)), gen(d)});
    }
  }
};

dagcolumns randomcolumns(std::mt19937 &rng) {
  static const std::pair<double, double> boxes[] = {{0.5, 3}, {-2, 2}, {-3, -0.5}, {0, 4}, {1, 2}, {-1, 1}, {0.1, 10}};
  dagcolumns c;
  for (int j = 0; j < DAGFIX_NX; ++j) {
    auto b = boxes[std::uniform_int_distribution<int>(0, 6)(rng)];
    c.lb.push_back(b.first);
    c.ub.push_back(b.second);
  }
  c.nowners = 3;
  return c;
}

std::string num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

struct stats {
  int dags = 0, compared = 0, undefined = 0;
};

// One seed: build, propagate, sample, run the pass, compare. Returns a failure text or "".
std::string checkseed(unsigned seed, const passfn &pass, stats *st) {
  std::mt19937 rng(seed);
  dagpass f(randomcolumns(rng));
  treegen g(f, rng);
  for (int k = 0; k < 3; ++k) {
    int depth = std::uniform_int_distribution<int>(1, 5)(rng);
    int32_t t = g.gen(depth);
    if (t < 0) {
      // A bare column: own it through a neutral sum so the owner hangs on a node.
      t = f.shifted(0.0, t);
    }
    f.own(t, k);
  }
  int prc = nldagprop(f.env(), f.w(), f.work());
  if (prc == 3) return "";  // a tree without a feasible point: nothing to compare
  if (prc != 0) return "propagation failed " + std::to_string(prc);
  prewmodel *w = f.w();
  std::vector<std::vector<double>> pts;
  for (int p = 0; p < 24; ++p) {
    std::vector<double> v(static_cast<size_t>(w->ncols) + 8, 0.0);
    for (int j = 0; j < DAGFIX_NX; ++j) {
      double lo = w->lb[j], hi = w->ub[j];
      v[j] = p == 0 ? lo : (p == 1 ? hi : std::uniform_real_distribution<double>(lo, hi)(rng));
    }
    pts.push_back(v);
  }
  std::vector<std::vector<long double>> before(3);
  std::vector<std::vector<bool>> stable(3);
  std::vector<std::string> texts(3);
  for (int k = 0; k < 3; ++k) {
    auto r = f.resolve(dagpass::ycol(k));
    if (!r.found) return "owner lost before the pass";
    texts[k] = f.text(r.ref);
    for (auto &v : pts) {
      long double e = f.evalt<long double>(r.ref, v);
      double d = f.eval(r.ref, v);
      before[k].push_back(e);
      // Values that double rounding, or a relative change of 1e-11 in the columns, already move
      // are too ill-conditioned to compare (a rewrite rounds its constants).
      bool ok = std::isnan(d) == std::isnan(static_cast<double>(e)) &&
                (std::isnan(d) || std::fabs(d - static_cast<double>(e)) <= 1e-12 * (1 + std::fabs(d)));
      for (double eps : {1e-11, -1e-11}) {
        if (!ok || std::isnan(d)) break;
        std::vector<double> vp = v;
        for (int j = 0; j < DAGFIX_NX; ++j) vp[j] = v[j] * (1 + eps) + eps;
        double dp = f.eval(r.ref, vp);
        ok = !std::isnan(dp) && std::fabs(dp - d) <= 1e-7 * (1 + std::fabs(d));
      }
      stable[k].push_back(ok);
    }
  }
  // Propagation must be sound: the owners are free, so a defined value of an owner at a point of
  // the propagated box lies inside the owner's propagated bounds.
  for (int k = 0; k < 3; ++k)
    for (size_t p = 0; p < pts.size(); ++p) {
      double b = static_cast<double>(before[k][p]);
      int col = dagpass::ycol(k);
      // Ends at +-1e30 are infinite.
      const double slack = 1e-9 * (1 + std::fabs(b));
      if (!std::isnan(b) && ((w->lb[col] > -1e30 && b < w->lb[col] - slack) || (w->ub[col] < 1e30 && b > w->ub[col] + slack)))
        return "propagation cut off y" + std::to_string(k) + " = " + num(b) + " at point " + std::to_string(p) +
               ", bounds [" + num(w->lb[col]) + ", " + num(w->ub[col]) + "]: " + texts[k];
    }
  int64_t changes = 0;
  int rc = pass(f.env(), w, &changes, f.work());
  if (rc == 3) return "";  // infeasibility proven by folding: not compared here
  if (rc != 0) return "pass returned " + std::to_string(rc);
  ++st->dags;
  for (int k = 0; k < 3; ++k) {
    auto r = f.resolve(dagpass::ycol(k));
    if (!r.found) return "owner y" + std::to_string(k) + " lost";
    for (size_t p = 0; p < pts.size(); ++p) {
      std::vector<double> v = pts[p];
      bool inside = true;
      for (int j = 0; j < DAGFIX_NX; ++j) inside = inside && v[j] >= w->lb[j] - 1e-12 && v[j] <= w->ub[j] + 1e-12;
      double b = static_cast<double>(before[k][p]);
      long double al = f.valueoft<long double>(r, v);
      double a = static_cast<double>(al);
      if (std::isnan(b)) {
        ++st->undefined;
        if (!std::isnan(a) && inside && f.auxfeasible(v) && f.nodesinbounds(v))
          return "y" + std::to_string(k) + " defined (" + std::to_string(a) + ") where it was not, point " +
                 std::to_string(p) + ": " + texts[k] + " -> " + f.text(r.ref);
        continue;
      }
      if (!std::isfinite(b) || std::fabs(b) > 1e12 || !stable[k][p]) continue;
      if (!inside) continue;
      ++st->compared;
      if (!(std::fabs(static_cast<double>(al - before[k][p])) <= 1e-9 * (1 + std::fabs(b))))
        return "y" + std::to_string(k) + " was " + num(b) + " now " + num(a) + (r.fixed ? " (fixed column)" : "") +
               " bounds [" + num(w->lb[dagpass::ycol(k)]) + ", " + num(w->ub[dagpass::ycol(k)]) + "] x [" + num(w->lb[0]) +
               "," + num(w->ub[0]) + "] [" + num(w->lb[1]) + "," + num(w->ub[1]) + "] [" + num(w->lb[2]) + "," +
               num(w->ub[2]) + "] at point " +
               std::to_string(p) + ": " + texts[k] + " -> " + f.text(r.ref);
    }
  }
  return "";
}

struct passcase {
  const char *name;
  passfn fn;
};

void setallgates(ZLVenv *env) {
  for (int idx : {P_ZELV_PAR_NLDAGFIXINGS, P_ZELV_PAR_NLDAGREMNEUTRAL, P_ZELV_PAR_NLDAGREMCHAINS,
                  P_ZELV_PAR_NLDAGSIMPLPLUSMULT, P_ZELV_PAR_NLDAGDISTMULTCONST, P_ZELV_PAR_NLDAGSIMPLDIVIDESUM,
                  P_ZELV_PAR_NLDAGPULLOUTDIVIDE, P_ZELV_PAR_NLDAGNPOWDIVIDE, P_ZELV_PAR_NLDAGSIMPLDIVIDEPROD,
                  P_ZELV_PAR_NLDAGPULLOUTCONSTDIV, P_ZELV_PAR_NLDAGRECOGNIZEPOW, P_ZELV_PAR_NLDAGRECOGNIZELOGIST,
                  P_ZELV_PAR_NLDAGRECOGNIZESIGNP, P_ZELV_PAR_NLDAGEXPANDPOLY, P_ZELV_PAR_NLDAGCOEFIMPROV,
                  P_ZELV_PAR_NLDAGFLATTENLOG, P_ZELV_PAR_NLDAGFLATTENEXP, P_ZELV_PAR_NLDAGSIGREFORM,
                  P_ZELV_PAR_NLDAGSTANDSINCOS, P_ZELV_PAR_NLDAGFINDSIN2COS2})
    setpar(env, idx, 1);
  setpar(env, P_ZELV_PAR_PRENL, 2);
}

const passcase kpasses[] = {
    {"recognize", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlrecognize(e, w, c, k); }},
    {"coefprep", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlcoefprep(e, w, c, k); }},
    {"coefadjust", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlcoefadjust(e, w, c, k); }},
    {"flattenlog", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlflattenlog(e, w, c, k); }},
    {"flattenexp", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlflattenexp(e, w, c, k); }},
    {"signomial", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlsignomial(e, w, c, k); }},
    {"standsincos", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlstandsincos(e, w, c, k); }},
    {"sin2cos2", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlsin2cos2(e, w, c, k); }},
    {"expandpoly", [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) { return nlexpandpoly(e, w, c, k); }},
    {"driver",
     [](ZLVenv *e, prewmodel *w, int64_t *c, workctr *k) {
       setallgates(e);
       *c = 1;
       return nlsimplify(e, w, k);
     }},
};

void checkpass(const passcase &pc) {
  stats st;
  for (unsigned seed = 1; seed <= 300; ++seed) {
    std::string err = checkseed(seed * 7919u + 17u, pc.fn, &st);
    ASSERT_EQ(err, "") << pc.name << " seed " << seed;
  }
  // The generator must reach real comparisons, not only skipped seeds.
  EXPECT_GT(st.dags, 150) << pc.name;
  EXPECT_GT(st.compared, 3000) << pc.name;
  EXPECT_GT(st.undefined, 100) << pc.name;
}

TEST(NlSimplifyProperty, EachPassKeepsValuesAndDomains) {
  for (const passcase &pc : kpasses) {
    if (std::string(pc.name) != "driver") checkpass(pc);
  }
}

TEST(NlSimplifyProperty, DriverKeepsValuesAndDomains) {
  for (const passcase &pc : kpasses) {
    if (std::string(pc.name) == "driver") checkpass(pc);
  }
}

// The manipulation of equations rewrites constraints, not values: at random points (x, y) the
// original constraint y (sense) T(x) must hold exactly when every constraint of the rewritten DAG
// holds (owners on live nodes, the zero column at 0, equations), away from the boundary.
std::string checkmanipseed(unsigned seed, int *compared, int *rewritten) {
  std::mt19937 rng(seed);
  dagcolumns c = randomcolumns(rng);
  static const double ys[] = {0, 1, 2, -1, 0.5};
  const bool fixed = std::uniform_int_distribution<int>(0, 2)(rng) != 0;
  const double yfix = ys[std::uniform_int_distribution<int>(0, 4)(rng)];
  if (fixed) c.ownerbounds = {{yfix, yfix}};
  c.nowners = 1;
  static const char senses[] = {'=', '<', '>'};
  const char sense = senses[std::uniform_int_distribution<int>(0, 2)(rng)];
  dagpass f(c);
  treegen g(f, rng);
  int32_t t = g.gen(std::uniform_int_distribution<int>(1, 4)(rng));
  if (t < 0) t = f.shifted(0.0, t);
  f.own(t, 0, sense);
  prewmodel *w = f.w();
  const int ycol = dagpass::ycol(0);
  std::vector<std::vector<double>> pts;
  std::vector<double> before;
  for (int p = 0; p < 40; ++p) {
    std::vector<double> v(static_cast<size_t>(w->ncols) + 8, 0.0);
    for (int j = 0; j < DAGFIX_NX; ++j) v[j] = std::uniform_real_distribution<double>(w->lb[j], w->ub[j])(rng);
    double tv = f.eval(t, v);
    v[ycol] = fixed ? yfix : (std::isnan(tv) ? 0 : tv + std::uniform_real_distribution<double>(-1, 1)(rng));
    pts.push_back(v);
    before.push_back(tv);
  }
  int64_t changes = 0;
  int rc = nlmanipeq(f.env(), w, &changes, f.work());
  if (rc != 0) return "pass returned " + std::to_string(rc);
  if (changes > 0) ++*rewritten;
  const nldag *d = f.dag();
  for (size_t p = 0; p < pts.size(); ++p) {
    std::vector<double> v = pts[p];
    double tv = before[p];
    if (std::isnan(tv) || !std::isfinite(tv) || std::fabs(tv) > 1e8) continue;
    auto gap = [](double lhs, char s, double rhs) {  // > 0 holds, < 0 violated
      double r = s == '<' ? rhs - lhs : (s == '>' ? lhs - rhs : -std::fabs(lhs - rhs));
      return r;
    };
    double g0 = gap(v[ycol], sense, tv);
    bool near = std::fabs(v[ycol] - tv) < 1e-6 * (1 + std::fabs(tv));
    if (near) continue;
    bool holds0 = g0 >= 0;
    bool holds1 = true, undecided = false;
    for (int32_t i = 0; i < d->ordercount && !undecided; ++i) {
      const nldagnode *n = d->nodes[d->order[i]];
      for (int32_t k = 0; k < n->nowners; ++k) {
        int col = n->owners[k];
        double lhs = col == d->zerocol ? 0.0 : v[col];
        if (col == d->poscol) continue;
        double val = f.eval(d->order[i], v);
        if (std::isnan(val)) {
          holds1 = false;
          continue;
        }
        if (std::fabs(lhs - val) < 1e-6 * (1 + std::fabs(val))) {
          undecided = true;
          break;
        }
        if (gap(lhs, n->ownersense[k], val) < 0) holds1 = false;
      }
    }
    for (int32_t e = 0; e < d->eqcount && !undecided; ++e)
      if (gap(v[d->eqvar1[e]], d->eqsense[e], v[d->eqvar2[e]]) < -1e-9) holds1 = false;
    if (undecided) continue;
    ++*compared;
    if (holds0 != holds1)
      return std::string("constraint ") + (holds0 ? "held" : "failed") + " before, not after, point " +
             std::to_string(p) + " y " + num(v[ycol]) + " T " + num(tv) + " sense " + sense + ": " + f.text(t);
  }
  return "";
}

TEST(NlSimplifyProperty, ManipulatedConstraintsKeepTheirFeasibleSet) {
  int compared = 0, rewritten = 0;
  for (unsigned seed = 1; seed <= 400; ++seed) {
    std::string err = checkmanipseed(seed * 104729u + 3u, &compared, &rewritten);
    ASSERT_EQ(err, "") << "seed " << seed;
  }
  EXPECT_GT(compared, 3000);
  EXPECT_GT(rewritten, 20) << "constraints rewritten";
}

}  // namespace
}  // namespace zelvon::test
