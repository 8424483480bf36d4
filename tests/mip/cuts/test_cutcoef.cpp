// Coefficient tightening, the knapsack step, reduced-cost strengthening, integer scaling and
// row propagation: the worked rows of their rules, and on seeded random rows over small boxes
// every rewrite keeps each mixed-integer point the row given admits (for the reduced-cost step:
// each such point within the gap).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "miptest.h"
#include "mip/cuts/cutcoef.h"
#include "mip/cuts/cutpool.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/nodepending.h"
#include "mip/node/mipnode.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CutCoef : public miptest::MipEnv {};

struct rowcase {
  std::vector<int32_t> ind;
  std::vector<double> val;
  double rhs;
};

struct boxdef {
  std::vector<double> lb, ub;
  std::string types;
};

double activity(const rowcase &r, const std::vector<double> &x) {
  double s = 0.0;
  for (size_t k = 0; k < r.ind.size(); ++k) s += r.val[k] * x[static_cast<size_t>(r.ind[k])];
  return s;
}

// Calls f on every point of the box with integer columns at integer values and continuous
// columns at the vertices of {y in their box : old row holds} for the integer part (the largest
// value of a linear function over that polytope is at one of them).
template <class F>
void forpoints(const boxdef &b, const rowcase &old, F f) {
  const size_t n = b.lb.size();
  std::vector<size_t> ints, conts;
  for (size_t j = 0; j < n; ++j) (b.types[j] == 'C' ? conts : ints).push_back(j);
  std::vector<double> x(n);
  for (size_t j = 0; j < n; ++j) x[j] = b.lb[j];
  auto rec = [&](auto &&self, size_t pos) -> void {
    if (pos < ints.size()) {
      const size_t j = ints[pos];
      for (double v = b.lb[j]; v <= b.ub[j] + 1e-9; v += 1.0) {
        x[j] = v;
        self(self, pos + 1);
      }
      return;
    }
    // Box vertices of the continuous part, and where the row's hyperplane cuts its edges.
    const size_t c = conts.size();
    for (size_t mask = 0; mask < (size_t{1} << c); ++mask) {
      for (size_t t = 0; t < c; ++t) x[conts[t]] = (mask >> t & 1) ? b.ub[conts[t]] : b.lb[conts[t]];
      f(x);
      for (size_t t = 0; t < c; ++t) {
        const size_t j = conts[t];
        double coef = 0.0;
        for (size_t k = 0; k < old.ind.size(); ++k) {
          if (static_cast<size_t>(old.ind[k]) == j) coef += old.val[k];
        }
        if (coef == 0.0) continue;
        const double save = x[j];
        x[j] = 0.0;
        const double v = (old.rhs - activity(old, x)) / coef;
        if (v > b.lb[j] && v < b.ub[j]) {
          x[j] = v;
          f(x);
        }
        x[j] = save;
      }
    }
  };
  rec(rec, 0);
}

// Every point the old row admits satisfies the new one (within 1e-6 of its size).
void expectvalid(const boxdef &b, const rowcase &old, const rowcase &now, const char *what) {
  int bad = 0;
  forpoints(b, old, [&](const std::vector<double> &x) {
    if (activity(old, x) > old.rhs + 1e-9) return;
    const double v = activity(now, x) - now.rhs;
    if (v > 1e-6 * std::max(1.0, std::fabs(now.rhs)) && bad++ == 0) {
      std::string p;
      for (double xi : x) p += std::to_string(xi) + " ";
      ADD_FAILURE() << what << ": point " << p << "violates the new row by " << v;
    }
  });
}

rowcase tighten(ZLVenv *env, const boxdef &b, const rowcase &r, int32_t mode, int32_t power,
                int32_t *changed) {
  rowcase t = r;
  int32_t count = static_cast<int32_t>(t.ind.size());
  workctr wc;
  workctrinit(&wc, 0);
  EXPECT_EQ(cutcoeftighten(env, &count, t.ind.data(), t.val.data(), &t.rhs, b.lb.data(),
                           b.ub.data(), b.types.c_str(), power, mode, changed, &wc),
            0);
  t.ind.resize(static_cast<size_t>(count));
  t.val.resize(static_cast<size_t>(count));
  return t;
}

std::string show(const rowcase &r) {
  std::string s;
  for (size_t k = 0; k < r.ind.size(); ++k) {
    s += std::to_string(r.val[k]) + " x" + std::to_string(r.ind[k]) + " ";
  }
  return s + "<= " + std::to_string(r.rhs);
}

TEST_F(CutCoef, WorkedRows) {
  struct tcase {
    const char *what;
    boxdef box;
    rowcase row;
    int32_t mode;
    rowcase want;
    int32_t changed;
  };
  const boxdef bin3{{0, 0, 0}, {1, 1, 1}, "BBB"};
  const boxdef int2{{0, 0}, {10, 10}, "II"};
  const std::vector<tcase> cases = {
      {"redundant row", bin3, {{0, 1, 2}, {1, 1, 1}, 3}, -2, {{}, {}, 0}, 1},
      {"redundant row, mode 2", bin3, {{0, 1, 2}, {1, 1, 1}, 5}, 2, {{}, {}, 0}, 1},
      {"uniform row stays", bin3, {{0, 1, 2}, {1, 1, 1}, 2}, 2, {{0, 1, 2}, {1, 1, 1}, 2}, 0},
      {"divisor rounding in mode 0", int2, {{0, 1}, {3, 3}, 4}, 0, {{0, 1}, {3, 3}, 3}, 1},
      {"coefficient above the deficit, then the final rounding", {{0, 0}, {1, 1}, "BB"},
       {{0, 1}, {5, 1}, 3}, 0, {{0}, {1}, 0}, 1},
      {"equal weights of a knapsack", bin3, {{0, 1, 2}, {5, 5, 5}, 12}, 1, {{0, 1, 2}, {5, 5, 5}, 10}, 1},
      {"fixed column into the rhs", {{0, 2, 0}, {1, 2, 1}, "BCB"}, {{0, 1, 2}, {1, 3, 1}, 7}, -1,
       {{0, 2}, {1, 1}, 1}, 1},
  };
  for (const auto &c : cases) {
    int32_t changed = -1;
    const rowcase got = tighten(env, c.box, c.row, c.mode, 0, &changed);
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(got.ind, c.want.ind) << c.what << ": " << show(got);
    ASSERT_EQ(got.val.size(), c.want.val.size()) << c.what << ": " << show(got);
    for (size_t k = 0; k < got.val.size(); ++k) EXPECT_NEAR(got.val[k], c.want.val[k], 1e-9) << c.what;
    EXPECT_NEAR(got.rhs, c.want.rhs, 1e-9) << c.what << ": " << show(got);
  }
}

TEST_F(CutCoef, ContinuousRowKeepsItsEntries) {
  const boxdef box{{0, 0, 1}, {4, 5, 1}, "CCC"};
  int32_t changed = 0;
  const rowcase got = tighten(env, box, {{0, 1, 2}, {1.5, 2.5, 1}, 6}, 1, 1, &changed);
  // Only the fixed third column leaves, its value moving into the rhs.
  EXPECT_EQ(got.ind, (std::vector<int32_t>{0, 1}));
  EXPECT_DOUBLE_EQ(got.val[0], 1.5);
  EXPECT_DOUBLE_EQ(got.val[1], 2.5);
  EXPECT_DOUBLE_EQ(got.rhs, 5.0);
}

TEST_F(CutCoef, LongKnapsackRowsByStructure) {
  const int n = 12;
  boxdef box;
  for (int j = 0; j < n; ++j) {
    box.lb.push_back(0);
    box.ub.push_back(1);
    box.types += 'B';
  }
  rowcase anyfit{{}, {}, 0};
  rowcase nopair{{}, {}, 0};
  double total = 0;
  for (int j = 0; j < n; ++j) {
    anyfit.ind.push_back(j);
    anyfit.val.push_back(10 + j);
    total += 10 + j;
    nopair.ind.push_back(j);
    nopair.val.push_back(j == n - 1 ? 40 : 20 + j);
  }
  // Any 11 of the 12 fit (the largest 11 sum to total - 10), all 12 do not.
  anyfit.rhs = total - 10;
  int32_t changed = 0;
  rowcase got = tighten(env, box, anyfit, 2, 0, &changed);
  ASSERT_EQ(got.val.size(), 12u) << show(got);
  for (double v : got.val) EXPECT_DOUBLE_EQ(v, 1.0);
  EXPECT_DOUBLE_EQ(got.rhs, 11.0);
  // Every item but the last fits alone, no two fit: a set packing row; the last item (40) does
  // not even fit alone and gets twice the rhs.
  nopair.rhs = 35;
  got = tighten(env, box, nopair, 2, 0, &changed);
  ASSERT_EQ(got.val.size(), 12u) << show(got);
  for (size_t k = 0; k < got.val.size(); ++k) {
    EXPECT_DOUBLE_EQ(got.val[k], got.ind[k] == n - 1 ? 2.0 : 1.0) << show(got);
  }
  EXPECT_DOUBLE_EQ(got.rhs, 1.0);
  // Negative coefficients keep their sign, the complement going into the rhs.
  rowcase neg = nopair;
  neg.val[0] = -neg.val[0];
  neg.rhs -= 20;
  got = tighten(env, box, neg, 2, 0, &changed);
  ASSERT_EQ(got.val.size(), 12u) << show(got);
  EXPECT_DOUBLE_EQ(got.val[0], -1.0);
  EXPECT_DOUBLE_EQ(got.rhs, 0.0);
}

// Long rows over 11 to 14 binaries of mixed sign, drawn from several shapes (near-equal weights,
// a few heavy items, spread weights, integral or fractional, small weights some 5e-5 off a whole
// number beside three heavy items, so that distinct subset sums fall within the tolerance of the
// excess), with the capacity anywhere between one item and all of them: every point the row
// admits meets the rewritten row in modes 1 and 2.
TEST_F(CutCoef, LongKnapsackRowsKeepEveryAdmittedPoint) {
  std::mt19937 rng(std::getenv("SEEDX") ? atoi(std::getenv("SEEDX")) : 1228);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int changedrows = 0;
  for (int t = 0; t < (std::getenv("SEEDX") ? 6000 : 600); ++t) {
    const int n = 11 + t % 4;
    boxdef box;
    rowcase r;
    double pos = 0, negsum = 0;
    const int shape = t % 6;
    for (int j = 0; j < n; ++j) {
      box.lb.push_back(0);
      box.ub.push_back(1);
      box.types += 'B';
      double w;
      switch (shape) {
        case 0: w = 10 + std::floor(u01(rng) * 3); break;             // near-equal
        case 1: w = j < 3 ? 30 + std::floor(u01(rng) * 20) : 1 + std::floor(u01(rng) * 6); break;
        case 2: w = 1 + std::floor(u01(rng) * 40); break;             // spread
        case 3: w = 0.5 + u01(rng) * 9.5; break;                      // fractional
        case 4: w = std::floor(std::pow(2.0, u01(rng) * 6)); break;  // geometric
        default:
          w = j >= n - 3 ? 20 + std::floor(u01(rng) * 3)
                         : std::floor(1 + u01(rng) * 8) + (u01(rng) < 0.3 ? 5e-5 : 0.0);
          break;
      }
      const bool negative = u01(rng) < 0.25;
      r.ind.push_back(j);
      r.val.push_back(negative ? -w : w);
      pos += w;
      if (negative) negsum += w;
    }
    // The capacity of the complemented knapsack, then the row's own rhs.
    double cap = pos * (0.05 + 0.9 * u01(rng));
    if (u01(rng) < 0.5) cap = std::floor(cap);
    r.rhs = cap - negsum;
    for (int32_t mode : {1, 2}) {
      int32_t changed = 0;
      const rowcase got = tighten(env, box, r, mode, 0, &changed);
      changedrows += changed;
      const std::string what = "case " + std::to_string(t) + " mode " + std::to_string(mode) + ": " +
                               show(r) + " -> " + show(got);
      expectvalid(box, r, got, what.c_str());
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(changedrows, 50);
}

// Random rows: a few integer and continuous columns with small boxes, integral or fractional
// coefficients, the rhs between the least and the largest activity.
rowcase randomrow(std::mt19937 &rng, boxdef *box, bool binaries, bool continuous) {
  std::uniform_int_distribution<int> count(2, 6);
  const int n = count(rng);
  box->lb.clear();
  box->ub.clear();
  box->types.clear();
  rowcase r;
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  double lo = 0, hi = 0;
  for (int j = 0; j < n; ++j) {
    const bool cont = continuous && j >= n - 2 && u01(rng) < 0.5;
    const bool bin = binaries || u01(rng) < 0.5;
    if (cont) {
      box->lb.push_back(std::floor(u01(rng) * 3) - 1);
      box->ub.push_back(box->lb.back() + 0.5 + std::floor(u01(rng) * 4));
      box->types += 'C';
    } else if (bin) {
      box->lb.push_back(0);
      box->ub.push_back(1);
      box->types += 'B';
    } else {
      box->lb.push_back(std::floor(u01(rng) * 3) - 1);
      box->ub.push_back(box->lb.back() + 1 + std::floor(u01(rng) * 3));
      box->types += 'I';
    }
    double a = std::floor(u01(rng) * 19) - 9;
    if (a == 0) a = 3;
    if (u01(rng) < 0.4) a *= 0.5 + u01(rng);
    r.ind.push_back(j);
    r.val.push_back(a);
    lo += a > 0 ? a * box->lb[j] : a * box->ub[j];
    hi += a > 0 ? a * box->ub[j] : a * box->lb[j];
  }
  r.rhs = lo + (hi - lo) * (0.05 + 0.9 * u01(rng));
  if (u01(rng) < 0.5) r.rhs = std::floor(r.rhs);
  return r;
}

TEST_F(CutCoef, EveryModeKeepsEveryAdmittedPoint) {
  std::mt19937 rng(20261228);
  int changedrows = 0;
  for (int t = 0; t < 3000; ++t) {
    boxdef box;
    const rowcase r = randomrow(rng, &box, t % 3 == 0, t % 4 == 1);
    for (int32_t mode : {-1, 0, 1, 2}) {
      for (int32_t power : {0, 1}) {
        int32_t changed = 0;
        const rowcase got = tighten(env, box, r, mode, power, &changed);
        changedrows += changed;
        std::string boxes;
        for (size_t j = 0; j < box.lb.size(); ++j) {
          boxes += box.types.substr(j, 1) + "[" + std::to_string(box.lb[j]) + "," +
                   std::to_string(box.ub[j]) + "] ";
        }
        const std::string what = "case " + std::to_string(t) + " mode " + std::to_string(mode) +
                                 " power " + std::to_string(power) + " over " + boxes + ": " +
                                 show(r) + " -> " + show(got);
        expectvalid(box, r, got, what.c_str());
      }
    }
    if (HasFailure()) break;
  }
  EXPECT_GT(changedrows, 1000);
}

TEST_F(CutCoef, IntegerScaling) {
  const boxdef box{{0, 0}, {5, 5}, "II"};
  struct scase {
    const char *what;
    std::string types;
    std::vector<double> val;
    double rhs;
    std::vector<double> want;
    double wantrhs;
    int32_t scaled;
  };
  const std::vector<scase> cases = {
      {"divisor 2", "II", {2, 4}, 5, {1, 2}, 2, 1},
      {"divisor one half", "II", {0.5, 1.5}, 2, {1, 3}, 4, 1},
      {"continuous entry", "IC", {2, 4}, 5, {2, 4}, 5, 0},
      {"divisor 1", "II", {2, 3}, 5, {2, 3}, 5, 0},
  };
  for (const auto &c : cases) {
    std::vector<int32_t> ind = {0, 1};
    std::vector<double> val = c.val;
    double rhs = c.rhs;
    int32_t scaled = -1;
    cutintscale(2, ind.data(), val.data(), &rhs, c.types.c_str(), &scaled);
    EXPECT_EQ(scaled, c.scaled) << c.what;
    EXPECT_NEAR(val[0], c.want[0], 1e-12) << c.what;
    EXPECT_NEAR(val[1], c.want[1], 1e-12) << c.what;
    EXPECT_NEAR(rhs, c.wantrhs, 1e-12) << c.what;
  }
  (void)box;
}

// The gap function of reduced costs d over LP bounds: what a point pays for its distance from
// the bound each reduced cost prices.
double gapcost(const boxdef &b, const std::vector<double> &d, const std::vector<double> &x) {
  double g = 0.0;
  for (size_t j = 0; j < x.size(); ++j) {
    if (d[j] > 0) g += d[j] * (x[j] - b.lb[j]);
    if (d[j] < 0) g += d[j] * (x[j] - b.ub[j]);
  }
  return g;
}

TEST_F(CutCoef, ReducedCostStrengtheningKeepsEveryPointWithinTheGap) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  int changedrows = 0;
  for (int t = 0; t < 20000; ++t) {
    boxdef box;
    const rowcase r = randomrow(rng, &box, t % 2 == 0, t % 3 == 1);
    std::vector<double> d(box.lb.size());
    for (double &v : d) v = u01(rng) < 0.3 ? 0.0 : std::floor(u01(rng) * 9) - 4;
    const double gap = std::floor(u01(rng) * 8) + 0.5 * (u01(rng) < 0.3);
    rowcase got = r;
    int32_t count = static_cast<int32_t>(got.ind.size());
    int32_t changed = 0;
    workctr wc;
    workctrinit(&wc, 0);
    ASSERT_EQ(cutrcstrengthenrow(env, &count, got.ind.data(), got.val.data(), &got.rhs,
                                 box.lb.data(), box.ub.data(), gap, box.types.c_str(), d.data(),
                                 &changed, &wc),
              0);
    got.ind.resize(static_cast<size_t>(count));
    got.val.resize(static_cast<size_t>(count));
    changedrows += changed;
    // Points within the gap: the continuous vertices of the row's polytope alone do not bound
    // the gap cost, so the continuous columns are also sampled on a grid.
    int bad = 0;
    const size_t n = box.lb.size();
    std::vector<double> x(n);
    auto rec = [&](auto &&self, size_t j) -> void {
      if (j == n) {
        if (activity(r, x) > r.rhs + 1e-9 || gapcost(box, d, x) > gap + 1e-9) return;
        const double v = activity(got, x) - got.rhs;
        if (v > 1e-6 && bad++ == 0) {
          std::string info;
          for (size_t i = 0; i < n; ++i) {
            info += box.types.substr(i, 1) + "[" + std::to_string(box.lb[i]) + "," +
                    std::to_string(box.ub[i]) + "] d " + std::to_string(d[i]) + " x " +
                    std::to_string(x[i]) + "; ";
          }
          ADD_FAILURE() << "case " << t << " gap " << gap << " over " << info << ": " << show(r)
                        << " -> " << show(got) << " cuts off a point within the gap by " << v;
        }
        return;
      }
      const double step = box.types[j] == 'C' ? (box.ub[j] - box.lb[j]) / 8.0 : 1.0;
      for (double v = box.lb[j]; v <= box.ub[j] + 1e-9; v += step) {
        x[j] = v;
        self(self, j + 1);
      }
    };
    rec(rec, 0);
    if (HasFailure()) break;
  }
  EXPECT_GT(changedrows, 100);
}

TEST_F(CutCoef, RowPropagationOnTheSearchDomain) {
  struct pcase {
    const char *what;
    std::string types;
    std::vector<double> ub;
    rowcase row;
    double s;
    std::vector<double> wantub;
    int32_t changes;
    int infeasible;
  };
  const std::vector<pcase> cases = {
      {"two continuous columns", "CC", {5, 5}, {{0, 1}, {1, 1}, 1}, 1, {1, 1}, 2, 0},
      {"integer column rounded down", "IC", {10, 5}, {{0}, {2}, 3}, 1, {1, 5}, 1, 0},
      {"greater-equal side bounds nothing above", "CC", {5, 5}, {{0, 1}, {1, 1}, 1}, -1, {5, 5}, 0, 0},
      {"no point meets the row", "CC", {5, 5}, {{0, 1}, {-1, -1}, -11}, 1, {5, 5}, 0, 1},
  };
  for (const auto &c : cases) {
    miptest::mipdef s;
    s.obj = {0, 0};
    s.lb = {0, 0};
    s.ub = c.ub;
    s.vtype = c.types;
    s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 100.0});
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    int32_t changes = -1;
    ASSERT_EQ(cutrowpropagate(search, nullptr, static_cast<int32_t>(c.row.ind.size()),
                              c.row.ind.data(), c.row.val.data(), &changes, c.row.rhs, c.s, &wc),
              0);
    EXPECT_EQ(changes, c.changes) << c.what;
    EXPECT_EQ(mipdominfeas(search), c.infeasible) << c.what;
    if (c.infeasible == 0) {
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(mipcurub(search)[j], c.wantub[static_cast<size_t>(j)], 1e-9) << c.what;
    }
    mipfree(env, &search);
  }
  // While nodes run in parallel the global domain stays as it was: a node's findings wait in its
  // pending record and reach the domain at the node's flush, the same bounds (or the same
  // infeasibility) as found at once outside the parallel phase.
  for (const auto &c : cases) {
    SCOPED_TRACE(std::string("deferred: ") + c.what);
    miptest::mipdef s;
    s.obj = {0, 0};
    s.lb = {0, 0};
    s.ub = c.ub;
    s.vtype = c.types;
    s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 100.0});
    ZLVmodel *m = build(s);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *search = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
    mipnode *node = nullptr;
    ASSERT_EQ(nodecreate(nullptr, search, &node), 0);
    search->main->parallel.store(1);
    const auto propagate = [&](mipnode *at) {
      int32_t changes = -1;
      EXPECT_EQ(cutrowpropagate(search, at, static_cast<int32_t>(c.row.ind.size()), c.row.ind.data(),
                                c.row.val.data(), &changes, c.row.rhs, c.s, &wc),
                0);
      EXPECT_EQ(changes, 0);
    };
    // Without a node nothing is derived at all.
    propagate(nullptr);
    EXPECT_EQ(node->data->pend, nullptr);
    propagate(node);
    EXPECT_EQ(mipdominfeas(search), 0);
    for (int j = 0; j < 2; ++j) EXPECT_EQ(mipcurub(search)[j], c.ub[static_cast<size_t>(j)]);
    nodepending *pend = node->data->pend;
    if (c.changes == 0 && c.infeasible == 0) {
      EXPECT_TRUE(pend == nullptr || (pend->nbds == 0 && pend->infeasible == 0));
    } else {
      ASSERT_NE(pend, nullptr);
      EXPECT_EQ(pend->infeasible, c.infeasible);
      if (c.infeasible == 0) {
        EXPECT_EQ(pend->nbds, c.changes);
      }
      ASSERT_EQ(nodeflushnode(search, node, pend, nullptr, &wc), 0);
    }
    search->main->parallel.store(0);
    EXPECT_EQ(mipdominfeas(search), c.infeasible);
    if (c.infeasible == 0) {
      for (int j = 0; j < 2; ++j) EXPECT_NEAR(mipcurub(search)[j], c.wantub[static_cast<size_t>(j)], 1e-9);
    }
    noderelease(env, node, nullptr, NODE_GONE);
    mipfree(env, &search);
  }
}

TEST_F(CutCoef, RowPropagationSwitchedOff) {
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_MIPBDSTRENGTH", 0), 0);
  miptest::mipdef s;
  s.obj = {0, 0};
  s.lb = {0, 0};
  s.ub = {5, 5};
  s.vtype = "CC";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}}, '<', 100.0});
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const std::vector<int32_t> ind = {0, 1};
  const std::vector<double> val = {1, 1};
  int32_t changes = -1;
  ASSERT_EQ(cutrowpropagate(search, nullptr, 2, ind.data(), val.data(), &changes, 1.0, 1.0, &wc), 0);
  EXPECT_EQ(changes, 0);
  EXPECT_DOUBLE_EQ(mipcurub(search)[0], 5.0);
  mipfree(env, &search);
}

}  // namespace

namespace {

using namespace zelvon;

class CutPoolStrength : public miptest::MipEnv {};

// The pool files a cut after its strengthening: integer rows scaled by their divisor, bounds
// from the row applied to the global domain, and a row no point meets ends the search's domain.
TEST_F(CutPoolStrength, FiledCutsAreStrengthened) {
  // The test reads the model's own column types: the set-up declares none of them integer.
  ASSERT_EQ(ZLVsetintparam(env, "ZELV_PAR_IMPLIEDINT", 0), 0);
  miptest::mipdef s;
  s.obj = {-1, -1, 0};
  s.lb = {0, 0, 0};
  s.ub = {5, 5, 5};
  s.vtype = "IIC";
  s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 12.0});
  ZLVmodel *m = build(s);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *search = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &search, &wc), 0);
  const int32_t before = search->pool->stored.count;
  int added = 0;
  const std::vector<int32_t> ind = {0, 1};
  const std::vector<double> val = {2.0, 4.0};
  ASSERT_EQ(cutaddpool(search, 2, ind.data(), val.data(), '<', CUT_CLIQUE, 13.0, 0, &added, &wc), 0);
  ASSERT_EQ(added, 1);
  const mipcut *c = search->pool->stored.cuts[search->pool->stored.count - 1];
  ASSERT_EQ(c->nnz, 2);
  // The row as strengthened is scale times the stored one.
  EXPECT_DOUBLE_EQ(c->scale * c->val[0], 1.0);
  EXPECT_DOUBLE_EQ(c->scale * c->val[1], 2.0);
  EXPECT_DOUBLE_EQ(c->scale * c->rhs, 6.0);  // 13 / 2 rounded down
  // x1 <= 3 follows from the row (x1 <= 6.5 / 2 rounded down).
  EXPECT_DOUBLE_EQ(mipcurub(search)[1], 3.0);
  EXPECT_EQ(search->pool->stored.count, before + 1);
  // The continuous column is bounded by a row over it alone with the integers at their least.
  const std::vector<int32_t> ind2 = {2, 0};
  const std::vector<double> val2 = {1.0, 1.0};
  ASSERT_EQ(cutaddpool(search, 2, ind2.data(), val2.data(), '<', CUT_CLIQUE, 2.5, 0, &added, &wc), 0);
  EXPECT_DOUBLE_EQ(mipcurub(search)[2], 2.5);
  EXPECT_DOUBLE_EQ(mipcurub(search)[0], 2.0);
  EXPECT_EQ(mipdominfeas(search), 0);
  // No point within the bounds meets x0 + x1 >= 20.
  const std::vector<double> val3 = {-1.0, -1.0};
  ASSERT_EQ(cutaddpool(search, 2, ind.data(), val3.data(), '<', CUT_CLIQUE, -20.0, 0, &added, &wc), 0);
  EXPECT_EQ(added, 0);
  EXPECT_EQ(mipdominfeas(search), 1);
  mipfree(env, &search);
}

}  // namespace
