// Soundness check of one reduction on tiny integer models: the model's optimum by enumeration
// (SOS sets and semi-integer columns respected), the reduction run on the MIP working model,
// the presolved model built and solved, and its optimum uncrushed into a feasible point of the
// model with the enumerated value.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "model/model.h"
#include "preharness.h"
#include "presolve/transform/preuncrush.h"

namespace zelvon::test {

constexpr double NOOPTIMUM = std::numeric_limits<double>::infinity();

// Rows, bounds, integrality, SOS sets and semi-integer columns ('N': 0 or within the bounds).
inline double fullviolation(const premodeldef &d, const std::vector<double> &x) {
  premodeldef plain = d;
  double worst = 0.0;
  for (size_t j = 0; j < d.obj.size(); ++j) {
    if (!d.types.empty() && d.types[j] == 'N') {
      if (std::fabs(x[j]) <= 1e-9) {
        plain.lb[j] = 0.0;
      } else {
        worst = std::max(worst, d.lb[j] - x[j]);
        plain.lb[j] = std::min(d.lb[j], x[j]);
      }
      plain.types[j] = 'I';
    }
  }
  worst = std::max(worst, violation(plain, x, true));
  for (const auto &[type, members] : d.sos) {
    std::vector<size_t> nonzero;
    for (size_t k = 0; k < members.size(); ++k) {
      if (std::fabs(x[static_cast<size_t>(members[k])]) > 1e-6) nonzero.push_back(k);
    }
    const bool ok =
        type == 1 ? nonzero.size() <= 1
                  : nonzero.size() <= 1 || (nonzero.size() == 2 && nonzero[1] == nonzero[0] + 1);
    if (!ok) worst = std::max(worst, 1.0);
  }
  return worst;
}

// The best objective value (the model's sense) over the integer points; NOOPTIMUM when none.
inline double enumerateall(const premodeldef &d) {
  const size_t n = d.obj.size();
  std::vector<std::vector<double>> values(n);
  for (size_t j = 0; j < n; ++j) {
    if (!d.types.empty() && d.types[j] == 'N' && d.lb[j] > 0) values[j].push_back(0.0);
    for (double v = std::ceil(d.lb[j] - 1e-9); v <= d.ub[j] + 1e-9; v += 1.0) {
      values[j].push_back(v);
    }
    if (values[j].empty()) return NOOPTIMUM;
  }
  std::vector<size_t> at(n, 0);
  std::vector<double> x(n);
  double best = NOOPTIMUM;
  for (;;) {
    for (size_t j = 0; j < n; ++j) x[j] = values[j][at[j]];
    if (fullviolation(d, x) <= 1e-9) {
      const double v = d.sense * objective(d, x);
      if (best == NOOPTIMUM || v < best) best = v;
    }
    size_t j = 0;
    for (; j < n; ++j) {
      if (++at[j] < values[j].size()) break;
      at[j] = 0;
    }
    if (j == n) break;
  }
  return best == NOOPTIMUM ? best : d.sense * best;
}

// A random model over n integer columns (binaries, small general integers, one semi-integer
// now and then), 3 to 6 rows of small coefficients of every sense, an SOS set now and then, and
// a random objective sense.
inline premodeldef randomintmodel(std::mt19937 &rng, int n) {
  std::uniform_int_distribution<int> coef(-4, 5);
  std::uniform_int_distribution<int> pick(0, 9);
  premodeldef d;
  d.sense = pick(rng) < 5 ? 1 : -1;
  for (int j = 0; j < n; ++j) {
    const int kind = pick(rng);
    d.obj.push_back(coef(rng));
    if (kind < 6) {
      d.lb.push_back(0);
      d.ub.push_back(1);
      d.types.push_back('B');
    } else if (kind < 9) {
      d.lb.push_back(kind == 8 ? -1 : 0);
      d.ub.push_back(kind == 6 ? 1 : 2);
      d.types.push_back('I');
    } else {
      d.lb.push_back(2);
      d.ub.push_back(3);
      d.types.push_back('N');
    }
  }
  // Rows hold at a planted point (0 for semi-integer columns), with slack 0, 1 or 2; one row in
  // ten gets a random right-hand side instead, which may leave no point at all.
  std::vector<double> x0;
  for (size_t j = 0; j < d.obj.size(); ++j) {
    const int span = static_cast<int>(d.ub[j] - d.lb[j]);
    const bool zero = d.types[j] == 'N' && pick(rng) < 5;
    x0.push_back(zero ? 0.0 : d.lb[j] + pick(rng) % (span + 1));
  }
  const int m = 3 + pick(rng) % 4;
  for (int i = 0; i < m; ++i) {
    std::vector<double> row(static_cast<size_t>(n), 0.0);
    int sum = 0;
    double act = 0.0;
    for (int j = 0; j < n; ++j) {
      if (pick(rng) < 5) continue;
      row[static_cast<size_t>(j)] = coef(rng);
      sum += std::abs(static_cast<int>(row[static_cast<size_t>(j)]));
      act += row[static_cast<size_t>(j)] * x0[static_cast<size_t>(j)];
    }
    const int s = pick(rng);
    const char sense = s < 4 ? '<' : s < 8 ? '>' : '=';
    d.senses.push_back(sense);
    const double slack = sense == '=' ? 0.0 : pick(rng) % 3;
    double rhs = sense == '<' ? act + slack : act - slack;
    if (pick(rng) == 0) {
      std::uniform_int_distribution<int> any(-sum / 3, sum / 2 + 1);
      rhs = any(rng);
    }
    d.rhs.push_back(rhs);
    d.rows.push_back(row);
  }
  if (pick(rng) < 3 && n >= 3) {
    const int first = pick(rng) % (n - 2);
    d.sos.push_back({1 + pick(rng) % 2, {first, first + 1, first + 2}});
  }
  return d;
}

// Builds the presolved model of model from w, solves it (with a zero MIP gap when zerogap) and
// checks its optimum uncrushed: feasible for d with d's optimum, or both infeasible.
inline void checkpresolved(const premodeldef &d, ZLVmodel *model, prewmodel *w, double optimum,
                           bool zerogap) {
  ZLVenv *env = w->env;
  ZLVmodel *p = nullptr;
  pretrans *t = nullptr;
  ASSERT_EQ(prebuildpresolved(model, w, nullptr, 0, &p, &t), 0);
  struct owned {
    ZLVmodel **p;
    pretrans **t;
    ZLVenv *env;
    ~owned() {
      mdlfree(p);
      pretransfree(env, t);
    }
  } keep{&p, &t, env};
  ASSERT_EQ(pretransprepare(env, t), 0);
  const int n = static_cast<int>(d.obj.size());
  std::vector<double> y;
  if (p != nullptr) {
    ZLVenv *penv = ZLVgetenv(p);
    ZLVsetintparam(penv, "OutputFlag", 0);
    ZLVsetintparam(penv, "Presolve", 0);
    if (zerogap) ZLVsetdblparam(penv, "MIPGap", 0);
    ASSERT_EQ(ZLVoptimize(p), 0);
    int status = 0;
    ZLVgetintattr(p, "Status", &status);
    if (optimum == NOOPTIMUM) {
      EXPECT_TRUE(status == ZLV_INFEASIBLE || status == ZLV_INF_OR_UNBD) << status;
      return;
    }
    ASSERT_EQ(status, ZLV_OPTIMAL) << "the presolved model lost the optimum";
    int pn = 0;
    ZLVgetintattr(p, "NumVars", &pn);
    y.resize(static_cast<size_t>(pn));
    if (pn > 0) {
      ASSERT_EQ(ZLVgetdblattrarray(p, "X", 0, pn, y.data()), 0);
    }
  } else if (optimum == NOOPTIMUM) {
    ADD_FAILURE() << "every column removed from an infeasible model";
    return;
  }
  std::vector<double> x(static_cast<size_t>(n));
  ASSERT_EQ(preuncrushx(env, t, y.data(), x.data(), n), 0);
  EXPECT_LE(fullviolation(d, x), 1e-6);
  EXPECT_NEAR(objective(d, x), optimum, 1e-6 * (1 + std::fabs(optimum)));
}

// Runs reduction on the MIP working model of d (activities current, every row and column
// queued as changed) and checks the outcome against the enumerated optimum. cutoff: a working
// cutoff just above the optimum, which must keep it.
inline void checkreduction(const premodeldef &d, const std::function<int(prewmodel *)> &reduction,
                           bool cutoff, const std::string &label) {
  SCOPED_TRACE(label);
  const double optimum = enumerateall(d);
  premodel pm(d);
  ZLVmodel *model = pm.model();
  prework pw(model, 1);
  ASSERT_EQ(pw.rc(), 0);
  prewmodel *w = pw.w();
  queueall(w);
  if (cutoff && optimum != NOOPTIMUM) w->cutoff = d.sense * optimum + 0.5;
  const int rc = reduction(w);
  if (rc == PRE_INFEASIBLE) {
    EXPECT_EQ(optimum, NOOPTIMUM) << "a feasible model was called infeasible";
    return;
  }
  ASSERT_EQ(rc, 0);
  ASSERT_EQ(wcheck(w), "");
  checkpresolved(d, model, w, optimum, false);
}

}  // namespace zelvon::test
