// Presolve soundness end to end on seeded tiny models: general integers, binaries, semi-integer
// columns, SOS1 and SOS2 sets and quadratic constraints whose products have a binary factor,
// minimised and maximised, rows of every sense. Each model is enumerated over its integer
// points; optimizing it with presolve on (the default level, the conservative and the
// aggressive one) must reach the enumerated optimum with a point that is feasible for the
// original model, or report infeasibility exactly when no point exists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "zelvon_c.h"

namespace {

struct term {
  int col;
  double val;
};

struct linrow {
  std::vector<term> terms;
  char sense;
  double rhs;
};

struct product {
  int i, j;
  double val;
};

// sum val x_i x_j + sum lin <= rhs, every product with a binary factor (presolve linearizes
// those; the search takes no other quadratic rows on integers).
struct quadrow {
  std::vector<product> products;
  std::vector<term> lin;
  double rhs;
};

struct sosset {
  int type;
  std::vector<int> members;  // in weight order
};

struct tinymodel {
  int sense = 1;
  std::vector<double> obj, lb, ub;
  std::vector<char> vtype;
  std::vector<linrow> rows;
  std::vector<quadrow> qrows;
  std::vector<sosset> sos;
};

constexpr double NONE = INFINITY;

tinymodel randommodel(uint32_t seed) {
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  tinymodel t;
  t.sense = draw(0, 1) == 0 ? 1 : -1;
  const int n = draw(4, 8);
  for (int j = 0; j < n; ++j) {
    const int kind = draw(0, 9);
    if (kind < 4) {
      t.vtype.push_back('B');
      t.lb.push_back(0);
      t.ub.push_back(1);
    } else if (kind < 8) {
      t.vtype.push_back('I');
      t.lb.push_back(draw(-1, 0));
      t.ub.push_back(draw(1, 3));
    } else {
      // Semi-integer: 0, or an integer in [lb, ub].
      t.vtype.push_back('N');
      t.lb.push_back(draw(1, 2));
      t.ub.push_back(draw(3, 4));
    }
    t.obj.push_back(draw(-5, 5));
  }
  const int m = draw(2, 6);
  for (int i = 0; i < m; ++i) {
    linrow r;
    double lo = 0, hi = 0;
    for (int j = 0; j < n; ++j) {
      if (draw(0, 2) == 0) continue;
      const int a = draw(-4, 5);
      if (a == 0) continue;
      r.terms.push_back({j, static_cast<double>(a)});
      const double l = t.vtype[j] == 'N' ? 0.0 : t.lb[j];
      lo += std::min(a * l, a * t.ub[j]);
      hi += std::max(a * l, a * t.ub[j]);
    }
    if (r.terms.empty()) continue;
    const int which = draw(0, 5);
    r.sense = which < 3 ? '<' : which < 5 ? '>' : '=';
    // A right-hand side inside the activity range, mostly nearer the side that binds.
    const double span = hi - lo;
    r.rhs = std::round(r.sense == '<'   ? lo + span * draw(30, 90) / 100.0
                       : r.sense == '>' ? lo + span * draw(10, 70) / 100.0
                                        : lo + span * draw(20, 80) / 100.0);
    t.rows.push_back(r);
  }
  if (draw(0, 2) == 0) {
    // An SOS over three or four columns whose ranges hold 0.
    std::vector<int> cand;
    for (int j = 0; j < n; ++j) {
      if (t.vtype[j] != 'N' && t.lb[j] <= 0 && t.ub[j] >= 0) cand.push_back(j);
    }
    std::shuffle(cand.begin(), cand.end(), rng);
    const int k = std::min<int>(static_cast<int>(cand.size()), draw(3, 4));
    if (k >= 3) {
      sosset s;
      s.type = draw(1, 2);
      s.members.assign(cand.begin(), cand.begin() + k);
      t.sos.push_back(s);
    }
  }
  if (draw(0, 2) == 0) {
    quadrow q;
    double lo = 0, hi = 0;
    for (int i = 0; i < n; ++i) {
      if (t.vtype[i] != 'B' || draw(0, 1) == 0) continue;
      const int j = draw(0, n - 1);
      const double c = draw(-3, 3);
      if (c == 0) continue;
      q.products.push_back({i, j, c});
      // x_i x_j over x_i in {0, 1}: between min(0, c lb_j, c ub_j) and the max of those.
      const double l = t.vtype[j] == 'N' ? 0.0 : t.lb[j];
      lo += std::min({0.0, c * l, c * t.ub[j]});
      hi += std::max({0.0, c * l, c * t.ub[j]});
      if (draw(0, 2) == 0) q.lin.push_back({j, static_cast<double>(draw(-3, 3))});
    }
    if (!q.products.empty()) {
      for (const term &e : q.lin) {
        const double l = t.vtype[e.col] == 'N' ? 0.0 : t.lb[e.col];
        lo += std::min(e.val * l, e.val * t.ub[e.col]);
        hi += std::max(e.val * l, e.val * t.ub[e.col]);
      }
      q.rhs = std::round(lo + (hi - lo) * draw(20, 70) / 100.0);
      t.qrows.push_back(q);
    }
  }
  return t;
}

// The largest violation of x in t: bounds, integrality, semi-integer ranges, rows, SOS sets and
// quadratic rows.
double violation(const tinymodel &t, const std::vector<double> &x) {
  double v = 0;
  const size_t n = t.obj.size();
  for (size_t j = 0; j < n; ++j) {
    v = std::max(v, std::fabs(x[j] - std::round(x[j])));
    if (t.vtype[j] == 'N' && std::fabs(x[j]) <= 1e-6) continue;
    v = std::max({v, t.lb[j] - x[j], x[j] - t.ub[j]});
  }
  for (const linrow &r : t.rows) {
    double a = 0;
    for (const term &e : r.terms) a += e.val * x[e.col];
    if (r.sense != '>') v = std::max(v, a - r.rhs);
    if (r.sense != '<') v = std::max(v, r.rhs - a);
  }
  for (const quadrow &q : t.qrows) {
    double a = 0;
    for (const product &e : q.products) a += e.val * x[e.i] * x[e.j];
    for (const term &e : q.lin) a += e.val * x[e.col];
    v = std::max(v, a - q.rhs);
  }
  for (const sosset &s : t.sos) {
    int first = -1, last = -1, count = 0;
    for (int k = 0; k < static_cast<int>(s.members.size()); ++k) {
      if (std::fabs(x[s.members[k]]) <= 1e-6) continue;
      if (first < 0) first = k;
      last = k;
      ++count;
    }
    const bool ok = s.type == 1 ? count <= 1 : count <= 2 && (count < 2 || last == first + 1);
    if (!ok) v = std::max(v, 1.0);
  }
  return v;
}

double objective(const tinymodel &t, const std::vector<double> &x) {
  double v = 0;
  for (size_t j = 0; j < t.obj.size(); ++j) v += t.obj[j] * x[j];
  return v;
}

// The best objective over the integer points, NONE when there is none.
double enumerate(const tinymodel &t) {
  const size_t n = t.obj.size();
  std::vector<double> x(n);
  auto lowest = [&](size_t j) { return t.vtype[j] == 'N' ? 0.0 : t.lb[j]; };
  auto next = [&](size_t j, double v) {
    if (t.vtype[j] == 'N' && v == 0.0) return t.lb[j];
    return v + 1;
  };
  for (size_t j = 0; j < n; ++j) x[j] = lowest(j);
  double best = NONE;
  for (;;) {
    if (violation(t, x) <= 1e-9) {
      const double v = objective(t, x);
      if (best == NONE || t.sense * v < t.sense * best) best = v;
    }
    size_t j = 0;
    for (; j < n; ++j) {
      const double v = next(j, x[j]);
      if (v <= t.ub[j]) {
        x[j] = v;
        break;
      }
      x[j] = lowest(j);
    }
    if (j == n) break;
  }
  return best;
}

struct result {
  int rc = 0;
  int status = 0;
  double obj = 0;
  std::vector<double> x;
};

result solve(ZLVenv *env, const tinymodel &t, int presolve) {
  result out;
  const int n = static_cast<int>(t.obj.size());
  std::vector<double> obj = t.obj, lb = t.lb, ub = t.ub;
  std::vector<char> vtype = t.vtype;
  ZLVmodel *model = nullptr;
  out.rc =
      ZLVnewmodel(env, &model, "tiny", n, obj.data(), lb.data(), ub.data(), vtype.data(), nullptr);
  if (out.rc != 0) return out;
  ZLVenv *menv = ZLVgetenv(model);
  ZLVsetintparam(menv, "OutputFlag", 0);
  ZLVsetintparam(menv, "Presolve", presolve);
  ZLVsetdblparam(menv, "MIPGap", 0.0);
  ZLVsetdblparam(menv, "MIPGapAbs", 1e-9);
  ZLVsetintattr(model, "ModelSense", t.sense);
  for (const linrow &r : t.rows) {
    std::vector<int> ind;
    std::vector<double> val;
    for (const term &e : r.terms) {
      ind.push_back(e.col);
      val.push_back(e.val);
    }
    if (out.rc == 0) {
      out.rc = ZLVaddconstr(model, static_cast<int>(ind.size()), ind.data(), val.data(), r.sense,
                            r.rhs, nullptr);
    }
  }
  for (const quadrow &q : t.qrows) {
    std::vector<int> lind, qi, qj;
    std::vector<double> lval, qv;
    for (const term &e : q.lin) {
      lind.push_back(e.col);
      lval.push_back(e.val);
    }
    for (const product &e : q.products) {
      qi.push_back(e.i);
      qj.push_back(e.j);
      qv.push_back(e.val);
    }
    if (out.rc == 0) {
      out.rc = ZLVaddqconstr(model, static_cast<int>(lind.size()), lind.data(), lval.data(),
                             static_cast<int>(qi.size()), qi.data(), qj.data(), qv.data(), '<',
                             q.rhs, nullptr);
    }
  }
  for (const sosset &s : t.sos) {
    std::vector<int> ind = s.members;
    std::vector<double> w;
    for (size_t k = 0; k < ind.size(); ++k) w.push_back(static_cast<double>(k + 1));
    const int type = s.type;
    const int beg = 0;
    if (out.rc == 0) {
      out.rc = ZLVaddsos(model, 1, static_cast<int>(ind.size()), &type, &beg, ind.data(), w.data());
    }
  }
  if (out.rc == 0) out.rc = ZLVoptimize(model);
  if (out.rc != 0) ADD_FAILURE() << ZLVgeterrormsg(env);
  if (out.rc == 0) ZLVgetintattr(model, "Status", &out.status);
  if (out.rc == 0 && out.status == ZLV_OPTIMAL) {
    ZLVgetdblattr(model, "ObjVal", &out.obj);
    out.x.resize(static_cast<size_t>(n));
    ZLVgetdblattrarray(model, "X", 0, n, out.x.data());
  }
  ZLVfreemodel(model);
  return out;
}

class PresolveSoundness : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    ASSERT_EQ(ZLVemptyenv(&env_), 0);
    ZLVsetintparam(env_, "OutputFlag", 0);
    ASSERT_EQ(ZLVstartenv(env_), 0);
  }
  void TearDown() override { ZLVfreeenv(env_); }
  ZLVenv *env_ = nullptr;
};

// Every seed's model keeps its optimum, and its optimal point stays feasible, through presolve
// at the given level.
TEST_P(PresolveSoundness, SeededTinyModelsKeepTheirOptimum) {
  const int presolve = GetParam();
  int feasible = 0, infeasible = 0;
  for (uint32_t seed = 1; seed <= 400; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const tinymodel t = randommodel(seed);
    const double best = enumerate(t);
    const result r = solve(env_, t, presolve);
    ASSERT_EQ(r.rc, 0);
    if (best == NONE) {
      ++infeasible;
      EXPECT_TRUE(r.status == ZLV_INFEASIBLE || r.status == ZLV_INF_OR_UNBD)
          << "status " << r.status << " for a model without an integer point";
      continue;
    }
    ++feasible;
    ASSERT_EQ(r.status, ZLV_OPTIMAL) << "a model with an integer point";
    EXPECT_NEAR(r.obj, best, 1e-6 * (1 + std::fabs(best)));
    EXPECT_LE(violation(t, r.x), 1e-5) << "the optimal point violates the original model";
    EXPECT_NEAR(objective(t, r.x), best, 1e-5 * (1 + std::fabs(best)));
  }
  // The seeds give both kinds of model.
  EXPECT_GT(feasible, 100);
  EXPECT_GT(infeasible, 10);
}

// A second table: models of two or three independent blocks, some joined by one binary column
// in a row of each of two blocks, so that the reductions that solve parts of the model (whole
// components, or a block below a two-valued column) act on them.
tinymodel blockmodel(uint32_t seed) {
  std::mt19937 rng(seed);
  auto draw = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  tinymodel t;
  t.sense = draw(0, 1) == 0 ? 1 : -1;
  const int blocks = draw(2, 3);
  std::vector<std::vector<int>> members(static_cast<size_t>(blocks));
  int n = 0;
  for (int b = 0; b < blocks; ++b) {
    const int k = draw(2, 3);
    for (int i = 0; i < k; ++i) {
      const int kind = draw(0, 5);
      t.vtype.push_back(kind < 3 ? 'B' : kind < 5 ? 'I' : 'N');
      t.lb.push_back(kind < 5 ? 0 : 1);
      t.ub.push_back(kind < 3 ? 1 : 2);
      t.obj.push_back(draw(-4, 4));
      members[b].push_back(n++);
    }
  }
  const int z = draw(0, 1) == 0 ? n++ : -1;
  if (z >= 0) {
    t.vtype.push_back('B');
    t.lb.push_back(0);
    t.ub.push_back(1);
    t.obj.push_back(draw(-3, 3));
  }
  for (int b = 0; b < blocks; ++b) {
    const int m = draw(1, 2);
    for (int i = 0; i < m; ++i) {
      linrow r;
      for (int j : members[b]) {
        const int a = j == members[b][0] ? draw(1, 3) : draw(-3, 4);
        if (a != 0) r.terms.push_back({j, static_cast<double>(a)});
      }
      if (z >= 0 && b < 2 && i == 0) {
        const int a = draw(-3, 3);
        if (a != 0) r.terms.push_back({z, static_cast<double>(a)});
      }
      const int which = draw(0, 4);
      r.sense = which < 3 ? '<' : which < 4 ? '>' : '=';
      r.rhs = r.sense == '>' ? draw(0, 2) : draw(1, 4);
      t.rows.push_back(r);
    }
  }
  return t;
}

TEST_P(PresolveSoundness, SeededBlockModelsKeepTheirOptimum) {
  const int presolve = GetParam();
  int feasible = 0;
  for (uint32_t seed = 1; seed <= 150; ++seed) {
    SCOPED_TRACE("block seed " + std::to_string(seed));
    const tinymodel t = blockmodel(seed);
    const double best = enumerate(t);
    const result r = solve(env_, t, presolve);
    ASSERT_EQ(r.rc, 0);
    if (best == NONE) {
      EXPECT_TRUE(r.status == ZLV_INFEASIBLE || r.status == ZLV_INF_OR_UNBD)
          << "status " << r.status << " for a model without an integer point";
      continue;
    }
    ++feasible;
    ASSERT_EQ(r.status, ZLV_OPTIMAL) << "a model with an integer point";
    EXPECT_NEAR(r.obj, best, 1e-6 * (1 + std::fabs(best)));
    EXPECT_LE(violation(t, r.x), 1e-5) << "the optimal point violates the original model";
  }
  EXPECT_GT(feasible, 50);
}

INSTANTIATE_TEST_SUITE_P(Levels, PresolveSoundness, ::testing::Values(-1, 1, 2),
                         [](const ::testing::TestParamInfo<int> &p) {
                           return p.param < 0 ? std::string("Default")
                                              : "Presolve" + std::to_string(p.param);
                         });

}  // namespace
