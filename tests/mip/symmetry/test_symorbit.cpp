// Orbital fixing: the orbit pass joins only columns that a permutation keeping the given vector
// exchanges, root fixing keeps every feasible point of a symmetric model, and whole solves with
// fixing at the nodes keep an optimal point of seeded symmetric models (checked by enumeration).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <thread>
#include <tuple>

#include "enumerate.h"
#include "env/params/params.h"
#include "mip/mip.h"
#include "mip/node/mipworker.h"
#include "mip/search/mipturns.h"
#include "mip/solutions/solstore.h"
#include "miptest.h"
#include "runtime/workctr.h"
#include "symsearch.h"
#include "threadbind.h"

namespace {

using namespace zelvon;

class SymOrbit : public miptest::MipEnv {};

// Items of random sizes into identical bins: x[i][b], y[b] bin open; minimise the open bins.
miptest::mipdef binpack(std::mt19937 &rng, int items, int bins) {
  std::uniform_int_distribution<int> size(2, 7);
  std::uniform_int_distribution<int> capd(8, 11);
  const double cap = capd(rng);
  miptest::mipdef s;
  const int n = items * bins + bins;
  s.obj.assign(n, 0.0);
  for (int b = 0; b < bins; ++b) s.obj[items * bins + b] = 1.0;
  std::vector<double> w(items);
  for (int i = 0; i < items; ++i) w[i] = std::min<double>(size(rng), cap);
  for (int i = 0; i < items; ++i) {
    miptest::row r{{}, '=', 1};
    for (int b = 0; b < bins; ++b) r.terms.push_back({i * bins + b, 1.0});
    s.rows.push_back(r);
  }
  for (int b = 0; b < bins; ++b) {
    miptest::row r{{}, '<', 0};
    for (int i = 0; i < items; ++i) r.terms.push_back({i * bins + b, w[i]});
    r.terms.push_back({items * bins + b, -cap});
    s.rows.push_back(r);
  }
  return s;
}

// Identical knapsacks: items of random values and weights, each in at most one knapsack, some
// pairs of items never share one; the packed value is maximised (its negative minimised).
miptest::mipdef multiknap(std::mt19937 &rng, int items, int sacks) {
  std::uniform_int_distribution<int> val(3, 12);
  std::uniform_int_distribution<int> wt(2, 8);
  std::uniform_int_distribution<int> coin(0, 3);
  miptest::mipdef s;
  const int n = items * sacks;
  s.obj.assign(n, 0.0);
  std::vector<double> w(items);
  for (int i = 0; i < items; ++i) {
    const double v = -val(rng);
    w[i] = wt(rng);
    for (int k = 0; k < sacks; ++k) s.obj[i * sacks + k] = v;
    miptest::row r{{}, '<', 1};
    for (int k = 0; k < sacks; ++k) r.terms.push_back({i * sacks + k, 1.0});
    s.rows.push_back(r);
  }
  const double cap = 9 + coin(rng);
  for (int k = 0; k < sacks; ++k) {
    miptest::row r{{}, '<', cap};
    for (int i = 0; i < items; ++i) r.terms.push_back({i * sacks + k, w[i]});
    s.rows.push_back(r);
  }
  for (int i = 0; i < items; ++i) {
    for (int j = i + 1; j < items; ++j) {
      if (coin(rng) != 0) continue;
      for (int k = 0; k < sacks; ++k) {
        s.rows.push_back(miptest::row{{{i * sacks + k, 1.0}, {j * sacks + k, 1.0}}, '<', 1});
      }
    }
  }
  return s;
}

// A random block of general integers in [0, 2] copied several times, the copies tied by rows
// over the sums of their columns; the objective is the same in every copy.
miptest::mipdef copies(std::mt19937 &rng, int cols, int ncopies) {
  std::uniform_int_distribution<int> coef(-3, 4);
  std::uniform_int_distribution<int> pick(0, 2);
  miptest::mipdef s;
  const int n = cols * ncopies;
  std::vector<double> c(cols);
  for (int j = 0; j < cols; ++j) c[j] = coef(rng);
  std::vector<miptest::row> block;
  for (int i = 0; i < 2; ++i) {
    miptest::row r{{}, pick(rng) == 0 ? '>' : '<', 0};
    int sum = 0;
    for (int j = 0; j < cols; ++j) {
      const int a = coef(rng);
      if (a == 0) continue;
      r.terms.push_back({j, static_cast<double>(a)});
      sum += std::abs(a);
    }
    if (r.terms.empty()) r.terms.push_back({0, 1.0});
    r.rhs = r.sense == '<' ? sum / 2 : -sum / 3;
    block.push_back(r);
  }
  for (int k = 0; k < ncopies; ++k) {
    for (int j = 0; j < cols; ++j) {
      s.obj.push_back(c[j]);
      s.lb.push_back(0);
      s.ub.push_back(2);
      s.vtype.push_back('I');
    }
    for (const miptest::row &b : block) {
      miptest::row r = b;
      for (auto &t : r.terms) t.first += k * cols;
      s.rows.push_back(r);
    }
  }
  for (int j = 0; j < cols; ++j) {
    miptest::row r{{}, j % 2 == 0 ? '<' : '>', j % 2 == 0 ? 3.0 : 1.0};
    for (int k = 0; k < ncopies; ++k) r.terms.push_back({k * cols + j, 1.0});
    s.rows.push_back(r);
  }
  (void)n;
  return s;
}

miptest::mipdef seeded(unsigned seed) {
  std::mt19937 rng(seed);
  miptest::mipdef s;
  switch (seed % 3) {
    case 0:
      s = binpack(rng, 4 + static_cast<int>(seed % 2), 3);
      break;
    case 1:
      s = multiknap(rng, 5, 3);
      break;
    default:
      s = copies(rng, 3, 3);
      break;
  }
  // Binaries unless given otherwise (the enumeration reads the bounds).
  const size_t n = s.obj.size();
  if (s.lb.empty()) s.lb.assign(n, 0.0);
  if (s.ub.empty()) s.ub.assign(n, 1.0);
  if (s.vtype.empty()) s.vtype.assign(n, 'B');
  return s;
}

TEST_F(SymOrbit, OrbitPassJoinsOnlyEqualValues) {
  int merges = 0;
  int joined = 0;
  for (unsigned seed = 0; seed < 30; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef def = seeded(seed);
    ZLVmodel *m = build(def);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    symrec *rec = nullptr;
    ASSERT_EQ(symdetect(s, &rec, &wc), 0);
    ASSERT_NE(rec, nullptr);
    const int32_t n = rec->n;
    // The compact form lists the same permutations: orbits hold the columns they join.
    for (int32_t j = 0; j < n; ++j) {
      EXPECT_EQ(rec->orbitstart[j], rec->orbitstart[rec->orbitorder[rec->orbitstart[j]]]);
    }
    std::mt19937 rng(seed + 100);
    std::vector<int32_t> label(n);
    for (int trial = 0; trial < 20; ++trial) {
      std::vector<double> x(n);
      std::uniform_int_distribution<int> v(0, trial % 4 == 0 ? 0 : 1);
      for (int32_t j = 0; j < n; ++j) x[j] = v(rng);
      int32_t merged = -1;
      ASSERT_EQ(symorbitpass(env, rec, n, label.data(), x.data(), rec->orbitstart, rec->orbitorder,
                             &merged, &wc),
                0);
      merges += merged;
      for (int32_t a = 0; a < n; ++a) {
        // A label is a position within the column's own orbit, the smallest of its class.
        ASSERT_GE(label[a], rec->orbitstart[a]);
        ASSERT_EQ(rec->orbitstart[rec->orbitorder[label[a]]], rec->orbitstart[a]);
        for (int32_t b = a + 1; b < n; ++b) {
          if (label[a] != label[b]) continue;
          ++joined;
          ASSERT_EQ(x[a], x[b]) << "columns " << a << " and " << b << " trial " << trial;
        }
      }
      // With every value equal each generator keeps the vector: the labels are the orbits.
      if (trial % 4 == 0) {
        for (int32_t a = 0; a < n; ++a) EXPECT_EQ(label[a], rec->orbitstart[a]);
      }
    }
    symfree(env, &rec);
    mipfree(env, &s);
  }
  EXPECT_GT(merges, 100);
  EXPECT_GT(joined, 1000);
}

// A cycle of eight columns with values alternating 1, 0: its square keeps them and joins the
// even and the odd positions; its half turn joins equal values only.
TEST_F(SymOrbit, CyclePowersKeepAlternatingValues) {
  int32_t members[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  int32_t genstart[2] = {0, 8};
  int32_t gencycle[2] = {0, 1};
  int32_t cyclestart[2] = {0, 8};
  int32_t orbitstart[8] = {0, 0, 0, 0, 0, 0, 0, 0};
  int32_t orbitorder[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  symrec rec{};
  rec.n = 8;
  rec.ngens = 1;
  rec.ncyclegens = 1;
  rec.nintgens = 1;
  rec.members = members;
  rec.genstart = genstart;
  rec.gencycle = gencycle;
  rec.cyclestart = cyclestart;
  rec.orbitstart = orbitstart;
  rec.orbitorder = orbitorder;
  struct tcase {
    double x[8];
    int32_t label[8];
  } cases[] = {
      {{1, 0, 1, 0, 1, 0, 1, 0}, {0, 1, 0, 1, 0, 1, 0, 1}},
      {{0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0}},
      // No power but the whole turn keeps these values: nothing joined.
      {{1, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 2, 3, 4, 5, 6, 7}},
      // The half turn keeps these values but joins equal values only; it is not merged alone.
      {{1, 0, 0, 1, 1, 0, 0, 1}, {0, 1, 2, 3, 4, 5, 6, 7}},
  };
  workctr wc;
  workctrinit(&wc, 0);
  for (const tcase &c : cases) {
    int32_t label[8];
    int32_t merged = 0;
    ASSERT_EQ(symorbitpass(env, &rec, 8, label, c.x, orbitstart, orbitorder, &merged, &wc), 0);
    for (int j = 0; j < 8; ++j) {
      EXPECT_EQ(label[j], c.label[j]) << j;
      for (int k = 0; k < 8; ++k) {
        if (label[j] == label[k]) {
          EXPECT_EQ(c.x[j], c.x[k]);
        }
      }
    }
  }
}

double objof(const miptest::mipdef &def, const std::vector<double> &pt) {
  double v = 0;
  for (size_t j = 0; j < pt.size(); ++j) v += def.obj[j] * pt[j];
  return v;
}

// The points at most margin above the least objective among them.
std::vector<std::vector<double>> pointswithin(const miptest::mipdef &def,
                                              const std::vector<std::vector<double>> &all,
                                              double margin) {
  double best = 1e100;
  for (const auto &pt : all) best = std::min(best, objof(def, pt));
  std::vector<std::vector<double>> points;
  for (const auto &pt : all) {
    if (objof(def, pt) <= best + margin + 1e-9) points.push_back(pt);
  }
  return points;
}

// Every point lies within the search's global bounds.
void expectwithinbounds(const mipsearch *s, const std::vector<std::vector<double>> &points) {
  const double *lb = mipcurlb(s);
  const double *ub = mipcurub(s);
  for (const auto &pt : points) {
    for (int32_t k = 0; k < s->prob.n; ++k) {
      ASSERT_GE(pt[k], lb[k] - 1e-9) << k;
      ASSERT_LE(pt[k], ub[k] + 1e-9) << k;
    }
  }
}

// A few columns get the bounds that the optimal points prove for them (bounds of their whole
// orbits, as the set of optimal points is symmetric). Given for the column alone, the domain
// holds them for one member until root fixing spreads them; given as bounds of the search, they
// reach the whole orbit at once. Either way every optimal point stays within the bounds.
TEST_F(SymOrbit, RootFixingKeepsEveryOptimalPoint) {
  int moved = 0;
  int spread = 0;
  for (unsigned seed = 0; seed < 45; ++seed) {
    const auto points = pointswithin(seeded(seed), miptest::feasiblepoints(seeded(seed)), 0.0);
    if (points.empty()) continue;
    for (bool whole : {false, true}) {
      SCOPED_TRACE(seed * 2 + whole);
      miptest::symsearch ss(env, build(seeded(seed)));
      ASSERT_EQ(ss.rc, 0);
      mipsearch *s = ss.s;
      workctr &wc = ss.wc;
      ASSERT_NE(s->sym, nullptr);
      const symrec *rec = s->sym;
      const int32_t n = s->prob.n;
      std::mt19937 rng(seed);
      for (int pick = 0; pick < 3; ++pick) {
        const int32_t j = std::uniform_int_distribution<int32_t>(0, n - 1)(rng);
        double hi = -1e100, lo = 1e100;
        for (const auto &pt : points) {
          hi = std::max(hi, pt[j]);
          lo = std::min(lo, pt[j]);
        }
        for (char sense : {'<', '>'}) {
          const double v = sense == '<' ? hi : lo;
          if (sense == '<' ? !(v < mipcurub(s)[j]) : !(v > mipcurlb(s)[j])) continue;
          auto *chg = whole ? mipchgbound : mipchgboundone;
          ASSERT_EQ(chg(s, j, sense, &wc, v), 0);
          // With the whole orbit given the bound, every member holds it; given for j alone,
          // the members it moved are the ones propagation reached.
          for (int32_t k = 0; k < n && whole && mipdominfeas(s) == 0; ++k) {
            if (k == j || rec->orbitstart[k] != rec->orbitstart[j]) continue;
            const double b = sense == '<' ? mipcurub(s)[k] : mipcurlb(s)[k];
            EXPECT_TRUE(sense == '<' ? b <= v : b >= v) << j << ' ' << k;
            ++spread;
          }
        }
      }
      int32_t changed = 0;
      ASSERT_EQ(symorbitfix(s, s->sym, &changed, &wc), 0);
      if (!whole) moved += changed;
      EXPECT_EQ(mipdominfeas(s), 0);
      expectwithinbounds(s, points);
    }
  }
  EXPECT_GT(moved, 10);
  EXPECT_GT(spread, 10);
}

// Bounds of the search on a symmetric model, found by enumeration: the largest and smallest
// value of a column over the points at most a margin above the optimum (a symmetric set, as
// the objective is). Spread over the orbit, no such point is lost; a domain proven infeasible
// takes no more bounds, not even on the orbit.
TEST_F(SymOrbit, SpreadBoundsKeepEveryPointBelowTheCutoff) {
  int tightened = 0;
  for (unsigned seed = 0; seed < 45; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef def = seeded(seed);
    const auto all = miptest::feasiblepoints(def);
    if (all.empty()) continue;
    const auto points = pointswithin(def, all, static_cast<double>(seed % 3));
    miptest::symsearch ss(env, build(def));
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    workctr &wc = ss.wc;
    ASSERT_NE(s->sym, nullptr);
    const int32_t n = s->prob.n;
    for (int32_t j = 0; j < n && mipdominfeas(s) == 0; ++j) {
      double hi = -1e100, lo = 1e100;
      for (const auto &pt : points) {
        hi = std::max(hi, pt[j]);
        lo = std::min(lo, pt[j]);
      }
      const double ub0 = mipcurub(s)[j];
      const double lb0 = mipcurlb(s)[j];
      if (hi < ub0) {
        ASSERT_EQ(mipchgbound(s, j, '<', &wc, hi), 0);
      }
      if (lo > lb0) {
        ASSERT_EQ(mipchgbound(s, j, '>', &wc, lo), 0);
      }
      tightened += (hi < ub0) + (lo > lb0);
    }
    EXPECT_EQ(mipdominfeas(s), 0);
    expectwithinbounds(s, points);
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    // Proven infeasible: a bound on a column with a symmetric partner changes nothing.
    s->domain->dom->infeasible = 1;
    const std::vector<double> keeplb(lb, lb + n), keepub(ub, ub + n);
    for (int32_t j = 0; j < n; ++j) {
      ASSERT_EQ(mipchgbound(s, j, '<', &wc, lb[j]), 0);
      ASSERT_EQ(mipchgbound(s, j, '>', &wc, ub[j]), 0);
    }
    EXPECT_EQ(std::vector<double>(lb, lb + n), keeplb);
    EXPECT_EQ(std::vector<double>(ub, ub + n), keepub);
  }
  EXPECT_GT(tightened, 20);
}

// Whole solves with symmetry handling at every level, one and three threads: the enumerated
// optimum, and fewer nodes in total than without it.
TEST_F(SymOrbit, NodeFixingKeepsAnOptimalPoint) {
  double nodes[2] = {0, 0};
  for (unsigned seed = 0; seed < 45; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef def = seeded(seed);
    const auto points = miptest::feasiblepoints(def);
    for (int sym : {0, -1, 2}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(sym * 10 + threads);
        ZLVmodel *m = build(def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Symmetry", sym), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
        miptest::expectenumeratedanswer(m, def, points);
        if (threads == 1 && sym != 2) nodes[sym == 0 ? 0 : 1] += miptest::dblattr(m, "NodeCount");
      }
    }
  }
  EXPECT_LT(nodes[1], nodes[0]);
}

// Bin packing with identical bins, with and without presolve: the nodes of these trees meet
// sub-orbits of bins that orbit probing finds unable to stay at 0 (some bin of them must take
// an item), and every answer must still be the enumerated one.
TEST_F(SymOrbit, NodeProbingKeepsAnOptimalPoint) {
  for (unsigned seed = 0; seed < 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed + 500);
    miptest::mipdef def = binpack(rng, 4 + static_cast<int>(seed % 2), 3);
    const size_t n = def.obj.size();
    def.lb.assign(n, 0.0);
    def.ub.assign(n, 1.0);
    def.vtype.assign(n, 'B');
    const auto points = miptest::feasiblepoints(def);
    for (int presolve : {0, -1}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(presolve * 10 + threads);
        ZLVmodel *m = build(def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Symmetry", 2), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Presolve", presolve), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
        miptest::expectenumeratedanswer(m, def, points);
      }
    }
  }
}

}  // namespace

namespace {

using namespace zelvon;

class SymRoot : public miptest::MipEnv {
 protected:
  // Items into identical bins with a row saying bin 0, 1 or 2 is open (the bins' columns start
  // at BINS), presolve off.
  static constexpr int BINS = 4 * 3;
  ZLVmodel *coveredbins() {
    std::mt19937 rng(7);
    miptest::mipdef def = binpack(rng, 4, 3);
    def.rows.push_back(miptest::row{{{BINS, 1.0}, {BINS + 1, 1.0}, {BINS + 2, 1.0}}, '>', 1});
    ZLVmodel *m = build(def);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    return m;
  }
};

// Root tightening by symmetry keeps at least one optimal point of every seeded model in the
// global bounds; a covering row over one orbit raises one member to 1.
TEST_F(SymRoot, TighteningKeepsAnOptimalPoint) {
  int tightened = 0;
  for (unsigned seed = 0; seed < 60; ++seed) {
    SCOPED_TRACE(seed);
    miptest::mipdef def = seeded(seed);
    if (seed % 4 == 3) {
      // A covering row over the first copy's columns of every item (one orbit when the copies
      // are interchangeable) makes the tightening start there.
      const int n = static_cast<int>(def.obj.size());
      miptest::row r{{}, '>', 1};
      for (int j = 0; j < n; j += 3) r.terms.push_back({j, 1.0});
      def.rows.push_back(r);
    }
    const auto all = miptest::feasiblepoints(def);
    const auto optimal = pointswithin(def, all, 0.0);
    miptest::symsearch ss(env, build(def));
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    workctr &wc = ss.wc;
    int32_t fixed = 0;
    ASSERT_EQ(bndroottighten(s, &fixed, &wc), 0);
    tightened += fixed;
    const int32_t n = s->prob.n;
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    bool kept = false;
    for (const auto &pt : optimal) {
      bool inside = true;
      for (int32_t k = 0; k < n; ++k) inside = inside && pt[k] >= lb[k] - 1e-9 && pt[k] <= ub[k] + 1e-9;
      kept = kept || inside;
    }
    if (all.empty()) {
      EXPECT_FALSE(kept);
    } else {
      EXPECT_TRUE(kept) << "no optimal point left, " << fixed << " bounds moved";
      EXPECT_EQ(mipdominfeas(s), 0);
    }
  }
  EXPECT_GT(tightened, 10);
}

// Items into identical bins with a row saying bin 0 or 1 or 2 is open: one of them is opened
// for good.
TEST_F(SymRoot, CoveringRowOverAnOrbitRaisesOneMember) {
  const int y0 = BINS;
  miptest::symsearch ss(env, coveredbins());
  ASSERT_EQ(ss.rc, 0);
  ASSERT_NE(ss.s->sym, nullptr);
  int32_t fixed = 0;
  ASSERT_EQ(bndroottighten(ss.s, &fixed, &ss.wc), 0);
  EXPECT_GT(fixed, 0);
  // The raised bound breaks the symmetry the record describes.
  EXPECT_EQ(ss.s->sym, nullptr);
  int open = 0;
  for (int b = 0; b < 3; ++b) open += mipcurlb(ss.s)[y0 + b] == 1.0 ? 1 : 0;
  EXPECT_GE(open, 1);
  // The search goes on in symmetry mode -2, whose automatic detections get ten times the budget,
  // and counts the bounds moved.
  EXPECT_EQ(symmode(ss.s), -2);
  EXPECT_EQ(ss.s->symrootfixes, fixed);
  ss.s->symmetrymode = -1;
  const double before = symsetbudget(ss.s, 1, 0, 1.0, 1.0, 1.0, 0.0, 0, 1e6);
  ss.s->symmetrymode = -2;
  EXPECT_DOUBLE_EQ(symsetbudget(ss.s, 1, 0, 1.0, 1.0, 1.0, 0.0, 0, 1e6), 10.0 * before);
}

// The root's symmetry step detects afresh over the current bounds, tightens, and detects the
// symmetry left once more; without the tightening steps (not allowed, or
// ZELV_PAR_SYMMFIXPASSES 0) only the detection and orbital fixing run. A model without
// symmetry ends the step for the root.
TEST_F(SymRoot, RootStepDetectsThenTightens) {
  struct tcase {
    bool symmetric;
    int passes;  // ZELV_PAR_SYMMFIXPASSES
    int tighten;
    int freed;   // expected
  } cases[] = {{true, -1, 1, 1}, {true, 0, 1, 0}, {true, -1, 0, 0}, {false, -1, 1, 0}};
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.symmetric * 100 + c.passes * 10 + c.tighten);
    ZLVmodel *m = coveredbins();
    if (!c.symmetric) {
      // Distinct costs of the bins leave no two columns interchangeable.
      for (int b = 0; b < 3; ++b) ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", BINS + b, 1.0 + b), 0);
      for (int j = 0; j < BINS; ++j) ASSERT_EQ(ZLVsetdblattrelement(m, "Obj", j, 0.01 * (j + 1)), 0);
    }
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_SYMMFIXPASSES", c.passes), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    EXPECT_EQ(s->sym, nullptr);
    int done = -1, freed = -1;
    ASSERT_EQ(miprootsymmetry(s, nullptr, 1, c.tighten, &done, &freed, &wc), 0);
    EXPECT_EQ(freed, c.freed);
    // After a tightening the record is the symmetry left over the new bounds, if any.
    if (c.freed == 0) {
      EXPECT_EQ(done != 0, !c.symmetric);
      EXPECT_EQ(s->sym != nullptr, c.symmetric);
    } else {
      EXPECT_EQ(done != 0, s->sym == nullptr);
    }
    EXPECT_EQ(symmode(s), c.freed != 0 ? -2 : -1);
    EXPECT_EQ(s->symrootfixes > 0, c.freed != 0);
    int open = 0;
    for (int b = 0; b < 3; ++b) open += mipcurlb(s)[BINS + b] == 1.0 ? 1 : 0;
    EXPECT_EQ(open >= 1, c.freed != 0);
    EXPECT_EQ(mipdominfeas(s), 0);
    mipfree(env, &s);
  }
}

// The steps after a root solve: root tightening frees the record once it raised a bound, and
// nothing runs with ZELV_PAR_SYMMFIXPASSES 0.
TEST_F(SymRoot, StepsAfterARootSolve) {
  for (int passes : {-1, 0, 3}) {
    SCOPED_TRACE(passes);
    const int y0 = BINS;
    ZLVmodel *m = coveredbins();
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_SYMMFIXPASSES", passes), 0);
    miptest::symsearch ss(env, m);
    ASSERT_EQ(ss.rc, 0);
    ASSERT_NE(ss.s->sym, nullptr);
    int freed = -1;
    ASSERT_EQ(bndrootsymmetry(ss.s, &freed, &ss.wc), 0);
    EXPECT_EQ(freed, passes != 0 ? 1 : 0);
    EXPECT_EQ(ss.s->sym == nullptr, passes != 0);
    int open = 0;
    for (int b = 0; b < 3; ++b) open += mipcurlb(ss.s)[y0 + b] == 1.0 ? 1 : 0;
    EXPECT_EQ(open >= 1, passes != 0);
  }
}

}  // namespace

namespace {

using namespace zelvon;

class SymNode : public miptest::MipEnv {};

// Binaries around a cycle: every window of w consecutive columns holds at least one chosen
// column (covering, the chosen count minimised) or at most one (packing, maximised as the
// negative minimised); some seeds add chords of one length, which keep the dihedral symmetry.
miptest::mipdef cyclic(unsigned seed, int n) {
  std::mt19937 rng(seed);
  const int w = 2 + static_cast<int>(seed % 2);
  const bool cover = (seed / 2) % 2 == 0;
  miptest::mipdef s;
  s.obj.assign(n, cover ? 1.0 : -1.0);
  s.lb.assign(n, 0.0);
  s.ub.assign(n, 1.0);
  s.vtype.assign(n, 'B');
  for (int i = 0; i < n; ++i) {
    miptest::row r{{}, cover ? '>' : '<', 1};
    for (int k = 0; k < w; ++k) r.terms.push_back({(i + k) % n, 1.0});
    s.rows.push_back(r);
  }
  if (seed % 5 == 4) {
    // Chords of one length keep the dihedral symmetry.
    const int d = 2 + static_cast<int>(rng() % static_cast<unsigned>(n / 2 - 1));
    for (int i = 0; i < n; ++i) {
      s.rows.push_back(miptest::row{{{i, 1.0}, {(i + d) % n, 1.0}}, cover ? '>' : '<', 1});
    }
  }
  return s;
}

// Whether perm maps the model (rows as sets of entries, objective, bounds, types) onto itself.
bool isautomorphism(const mipprob &p, const std::vector<int32_t> &perm) {
  for (int32_t j = 0; j < p.n; ++j) {
    const int32_t t = perm[j];
    if (p.obj[j] != p.obj[t] || p.lb[j] != p.lb[t] || p.ub[j] != p.ub[t] || p.vtype[j] != p.vtype[t]) {
      return false;
    }
  }
  std::vector<std::vector<std::pair<int32_t, double>>> rows(static_cast<size_t>(p.m));
  std::vector<std::tuple<char, double, std::vector<std::pair<int32_t, double>>>> keys;
  for (int32_t i = 0; i < p.m; ++i) {
    std::vector<std::pair<int32_t, double>> row;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) row.emplace_back(p.rind[q], p.rval[q]);
    std::sort(row.begin(), row.end());
    keys.emplace_back(p.sense[i], p.rhs[i], row);
  }
  std::sort(keys.begin(), keys.end());
  for (int32_t i = 0; i < p.m; ++i) {
    std::vector<std::pair<int32_t, double>> img;
    for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) img.emplace_back(perm[p.rind[q]], p.rval[q]);
    std::sort(img.begin(), img.end());
    if (!std::binary_search(keys.begin(), keys.end(), std::make_tuple(p.sense[i], p.rhs[i], img))) {
      return false;
    }
  }
  return true;
}

// A detection at a node joins only columns that an automorphism keeping the node's lower
// bounds exchanges: every class of its labels lies in one orbit of the group of all such
// automorphisms (found by trying every permutation of the eight columns).
TEST_F(SymNode, DetectionJoinsOnlyColumnsOfOneOrbit) {
  int joined = 0;
  for (unsigned seed = 0; seed < 10; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef def = cyclic(seed, 8);
    miptest::symsearch ss(env, build(def));
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    workctr &wc = ss.wc;
    ASSERT_NE(s->sym, nullptr);
    EXPECT_EQ(s->sym->nodestate, 2);
    const mipprob &p = s->prob;
    const int32_t n = p.n;
    std::vector<std::vector<int32_t>> group;
    std::vector<int32_t> perm(static_cast<size_t>(n));
    for (int32_t j = 0; j < n; ++j) perm[j] = j;
    do {
      if (isautomorphism(p, perm)) group.push_back(perm);
    } while (std::next_permutation(perm.begin(), perm.end()));
    ASSERT_GE(group.size(), 2u * static_cast<size_t>(n));
    std::mt19937 rng(seed + 40);
    std::vector<int32_t> label(static_cast<size_t>(n));
    for (int trial = 0; trial < 12; ++trial) {
      std::vector<double> x(static_cast<size_t>(n), 0.0);
      for (int k = 0; k < 1 + trial % 3; ++k) x[rng() % static_cast<unsigned>(n)] = 1.0;
      int32_t gens = 0;
      ASSERT_EQ(symdetectnode(s, x.data(), label.data(), &gens, &wc), 0);
      if (gens == 0) continue;
      // The orbits of the automorphisms that keep x, as union-find over the columns.
      std::vector<int32_t> orbit(static_cast<size_t>(n));
      for (int32_t j = 0; j < n; ++j) orbit[j] = j;
      auto rep = [&](int32_t a) {
        while (orbit[a] != a) a = orbit[a];
        return a;
      };
      for (const auto &g : group) {
        bool keeps = true;
        for (int32_t j = 0; j < n && keeps; ++j) keeps = x[j] == x[g[j]];
        if (!keeps) continue;
        for (int32_t j = 0; j < n; ++j) {
          const int32_t a = rep(j), b = rep(g[j]);
          if (a != b) orbit[std::max(a, b)] = std::min(a, b);
        }
      }
      for (int32_t a = 0; a < n; ++a) {
        for (int32_t b = a + 1; b < n; ++b) {
          if (label[a] != label[b]) continue;
          ++joined;
          ASSERT_EQ(rep(a), rep(b)) << "columns " << a << " and " << b << " trial " << trial;
        }
      }
    }
  }
  EXPECT_GT(joined, 50);
}

// The node state marks a model whose binaries are all alike; other models keep the orbit pass.
TEST_F(SymNode, NodeStateMarksOneOrbitOfBinaries) {
  struct tcase {
    miptest::mipdef def;
    int state;
  };
  std::mt19937 rng(3);
  std::vector<tcase> cases = {{cyclic(0, 9), 2}, {cyclic(3, 10), 2}, {seeded(0), 0}, {seeded(1), 0}};
  // Two cycles of different lengths: the refinement cannot tell their columns apart (every
  // column has the same data and two neighbours), but they form two orbits.
  miptest::mipdef two = cyclic(0, 6);
  const miptest::mipdef other = cyclic(0, 7);
  for (miptest::row r : other.rows) {
    for (auto &t : r.terms) t.first += 6;
    two.rows.push_back(r);
  }
  two.obj.insert(two.obj.end(), other.obj.begin(), other.obj.end());
  two.lb.assign(13, 0.0);
  two.ub.assign(13, 1.0);
  two.vtype.assign(13, 'B');
  cases.push_back({two, 1});
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(k);
    miptest::symsearch ss(env, build(cases[k].def));
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    ASSERT_NE(s->sym, nullptr);
    EXPECT_EQ(s->sym->nodestate, cases[k].state);
  }
}

// The structure flag: covering rows of -1 entries over one cell of binaries whose root LP point
// sums to a quarter of the columns or more. Packing rows, a second right-hand side and a light
// root point leave it clear; so does a search before its root LP.
TEST_F(SymNode, StructureFlagNeedsCoveringRowsAndTheRootPoint) {
  // Rows over all columns keep the one cell: at least 3 of them, and at least 4.
  miptest::row all3{{}, '>', 3}, all4{{}, '>', 4};
  for (int j = 0; j < 8; ++j) {
    all3.terms.push_back({j, 1.0});
    all4.terms.push_back({j, 1.0});
  }
  miptest::mipdef onerhs = cyclic(0, 8);
  onerhs.rows.push_back(all3);
  miptest::mipdef tworhs = onerhs;
  tworhs.rows.push_back(all4);
  struct flagcase {
    const char *what;
    miptest::mipdef def;
    double rootvalue;  // every column's root LP value; negative: no root point yet
    int candidate;
    int flag;
  };
  const std::vector<flagcase> cases = {
      {"covering rows, half of the columns at the root", cyclic(0, 8), 0.5, 1, 1},
      {"covering rows, a quarter exactly", cyclic(0, 8), 0.25, 1, 1},
      {"covering rows, a light root point", cyclic(0, 8), 0.2, 1, 0},
      {"covering rows before the root LP", cyclic(0, 8), -1.0, 1, 0},
      {"one row with another right-hand side", onerhs, 0.5, 1, 1},
      {"two rows with another right-hand side", tworhs, 0.5, 0, 0},
      {"packing rows", cyclic(1 + 2, 8), 0.5, 0, 0},
  };
  for (const flagcase &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::symsearch ss(env, build(c.def));
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    ASSERT_NE(s->sym, nullptr);
    EXPECT_EQ(s->sym->structcand, c.candidate);
    if (c.rootvalue >= 0) {
      s->rootx = static_cast<double *>(std::malloc(sizeof(double) * s->prob.n));
      std::fill(s->rootx, s->rootx + s->prob.n, c.rootvalue);
    }
    EXPECT_EQ(symstructure(s), c.flag);
    std::free(s->rootx);
    s->rootx = nullptr;
  }
}

// Raising lower bounds (the structure flag's direction) is lowering upper bounds on the
// complemented model: the covering cycle x_i + x_i+1 >= 1 under x' = 1 - x is the packing cycle
// x'_i + x'_i+1 <= 1 with the same group. At random nodes both directions, by the orbit pass
// and by fresh detection, make mirrored changes.
TEST_F(SymNode, RaisingLowerBoundsMirrorsTheComplementedModel) {
  int changes = 0;
  for (int sym : {1, -1}) {
    for (int n : {8, 11}) {
      SCOPED_TRACE(sym * 100 + n);
      ZLVmodel *mc = build(cyclic(0, n));
      ZLVmodel *mp = build(cyclic(2, n));
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(mc), "Symmetry", sym), 0);
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(mp), "Symmetry", sym), 0);
      miptest::symsearch cover(env, mc), pack(env, mp);
      ASSERT_EQ(cover.rc, 0);
      ASSERT_EQ(pack.rc, 0);
      ASSERT_NE(cover.s->sym, nullptr);
      ASSERT_NE(pack.s->sym, nullptr);
      cover.s->sym->fixdir = 1;
      std::mt19937 rng(static_cast<unsigned>(n + sym));
      std::vector<symbdchg> cc(static_cast<size_t>(n)), pc(static_cast<size_t>(n));
      std::vector<int32_t> label(static_cast<size_t>(n));
      for (int trial = 0; trial < 40; ++trial) {
        std::vector<double> lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 1.0);
        for (int k = 0; k < 1 + trial % 4; ++k) {
          const int j = static_cast<int>(rng() % static_cast<unsigned>(n));
          if (rng() % 2 == 0) {
            lb[j] = 1.0;
            ub[j] = 1.0;
          } else {
            lb[j] = 0.0;
            ub[j] = 0.0;
          }
        }
        std::vector<double> plb(static_cast<size_t>(n)), pub(static_cast<size_t>(n));
        for (int j = 0; j < n; ++j) {
          plb[j] = 1.0 - ub[j];
          pub[j] = 1.0 - lb[j];
        }
        int32_t ccount = 0, pcount = 0;
        ASSERT_EQ(
            symnode(cover.s, nullptr, lb.data(), ub.data(), label.data(), cc.data(), &ccount, &cover.wc), 0);
        ASSERT_EQ(
            symnode(pack.s, nullptr, plb.data(), pub.data(), label.data(), pc.data(), &pcount, &pack.wc), 0);
        ASSERT_EQ(ccount, pcount) << "trial " << trial;
        for (int32_t k = 0; k < ccount; ++k) {
          EXPECT_EQ(cc[k].col, pc[k].col);
          EXPECT_EQ(cc[k].sense, '>');
          EXPECT_EQ(pc[k].sense, '<');
          EXPECT_EQ(cc[k].value, 1.0 - pc[k].value);
        }
        changes += std::max(ccount, 0);
      }
    }
  }
  EXPECT_GT(changes, 20);
}

// Whole solves of cyclic models with detection at the nodes (the automatic setting takes it
// for them, as Symmetry 2 does everywhere): the enumerated optimum at one and three threads.
// Symmetry handling costs a model at most one node (the child whose orbit fixing leaves it
// without a point is still processed, where without symmetry handling that child may be pruned
// by its bound), and on the models whose trees without it take more than four nodes it saves
// nodes in total.
TEST_F(SymNode, FreshDetectionKeepsAnOptimalPoint) {
  double nodes[4] = {0, 0, 0, 0};
  double bigoff = 0, bigon = 0;
  for (unsigned seed = 0; seed < 24; ++seed) {
    SCOPED_TRACE(seed);
    const miptest::mipdef def = cyclic(seed, 11 + static_cast<int>(seed % 6));
    const auto points = miptest::feasiblepoints(def);
    double off = 0, automatic = 0;
    for (int sym : {0, 1, -1, 2}) {
      for (int threads : {1, 3}) {
        SCOPED_TRACE(sym * 10 + threads);
        ZLVmodel *m = build(def);
        ZLVenv *e = ZLVgetenv(m);
        ASSERT_EQ(ZLVsetintparam(e, "Symmetry", sym), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Threads", threads), 0);
        ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
        ASSERT_EQ(ZLVsetdblparam(e, "Heuristics", 0.0), 0);
        miptest::expectenumeratedanswer(m, def, points);
        if (threads == 1) {
          const double count = miptest::dblattr(m, "NodeCount");
          nodes[sym == 0 ? 0 : sym == 1 ? 1 : sym == -1 ? 2 : 3] += count;
          if (sym == 0) off = count;
          if (sym == -1) automatic = count;
        }
      }
    }
    EXPECT_LE(automatic, off + 1);
    if (off > 4) {
      bigoff += off;
      bigon += automatic;
    }
  }
  EXPECT_GT(bigoff, 0);
  EXPECT_LT(bigon, bigoff);
  EXPECT_GT(nodes[0], 0);
}

// Two cycles of 6 and 7 binaries: one cell of the refinement, two orbits (node state 1), so
// in the automatic setting the node's phase alone chooses between the orbit pass and a fresh
// detection.
miptest::mipdef twocycles() {
  miptest::mipdef two = cyclic(0, 6);
  const miptest::mipdef other = cyclic(0, 7);
  for (miptest::row r : other.rows) {
    for (auto &t : r.terms) t.first += 6;
    two.rows.push_back(r);
  }
  two.obj.insert(two.obj.end(), other.obj.begin(), other.obj.end());
  two.lb.assign(13, 0.0);
  two.ub.assign(13, 1.0);
  two.vtype.assign(13, 'B');
  return two;
}

// The phase a detection hands on: 2 while a fifth of the columns or more lie in orbits and the
// search's symmetry work stays within a tenth of its work plus 1e9 (half in mode -2), else 1.
TEST_F(SymNode, PhaseFollowsTheOrbitsAndTheWork) {
  miptest::symsearch ss(env, build(twocycles()));
  ASSERT_EQ(ss.rc, 0);
  mipsearch *s = ss.s;
  ASSERT_NE(s->sym, nullptr);
  ASSERT_EQ(s->prob.n, 13);
  struct phasecase {
    const char *what;
    int32_t symcols;
    double symwork, total;
    int32_t mode;
    char want;
  };
  const std::vector<phasecase> cases = {
      {"too few columns in orbits", 2, 0.0, 0.0, -1, 1},
      {"a fifth of the columns", 3, 0.0, 0.0, -1, 2},
      {"work at a tenth", 13, 1e8, 0.0, -1, 2},
      {"work beyond a tenth", 13, 1e8 + 1.0, 0.0, -1, 1},
      {"work grows with the search", 13, 2e8, 1e9, -1, 2},
      {"mode -2 allows half", 13, 5e8, 0.0, -2, 2},
      {"mode -2 beyond half", 13, 5e8 + 1.0, 0.0, -2, 1},
  };
  for (const phasecase &c : cases) {
    SCOPED_TRACE(c.what);
    s->symmetrymode = c.mode;
    s->symwork = c.symwork;
    mipnodedata d{};
    d.symphase = 0;
    symnodephase(s, &d, c.symcols, c.total);
    EXPECT_EQ(d.symphase, c.want);
  }
  s->symmetrymode = -1;
  s->symwork = 0.0;
  symrec *rec = s->sym;
  s->sym = nullptr;
  mipnodedata d{};
  symnodephase(s, &d, 13, 0.0);
  EXPECT_EQ(d.symphase, 1) << "no record";
  s->sym = rec;
}

// Whether a node's symmetry handling is worth extra work, by mode, node state and phase.
TEST_F(SymNode, ActivityFollowsTheModeAndThePhase) {
  struct activecase {
    const char *what;
    bool oneorbit;  // the model whose record has node state 2
    int sym;        // the Symmetry parameter
    int32_t mode;   // the search's mode after set-up (0: as the parameter gives)
    int phase;      // -1: no node
    int want;       // -1: whether the record has cycle-form generators
  };
  const std::vector<activecase> cases = {
      {"aggressive", false, 2, 0, 1, 1},
      {"conservative", false, 1, 0, 2, 0},
      {"off", false, 0, 0, 2, 0},
      {"automatic, phase 1", false, -1, 0, 1, 0},
      {"automatic, phase 2", false, -1, 0, 2, 1},
      {"automatic, no node", false, -1, 0, -1, 0},
      {"automatic, node state 2", true, -1, 0, 0, 1},
      {"mode -2, phase 1", false, -1, -2, 1, 0},
      {"mode -2, phase 2", false, -1, -2, 2, 1},
      {"mode -2, no node", false, -1, -2, -1, -1},
  };
  for (const activecase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(c.oneorbit ? cyclic(0, 9) : twocycles());
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Symmetry", c.sym), 0);
    miptest::symsearch ss(env, m);
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    ASSERT_NE(s->sym, nullptr);
    EXPECT_EQ(s->sym->nodestate, c.oneorbit ? 2 : 1);
    if (c.mode != 0) s->symmetrymode = c.mode;
    mipnodedata d{};
    d.symphase = static_cast<char>(std::max(c.phase, 0));
    const int want = c.want >= 0 ? c.want : (s->sym->ncyclegens > 0 ? 1 : 0);
    EXPECT_EQ(symnodeactive(s, c.phase >= 0 ? &d : nullptr), want);
  }
}

// At phase 0 a node gets no symmetry handling; at phase 1 the orbit pass runs and the phase
// stays; at phase 2 a fresh detection runs and sets the phase by the symmetry work so far. The
// labels join only columns of one cycle, and the work of every call counts as symmetry work.
TEST_F(SymNode, NodePhaseChoosesTheHandling) {
  miptest::symsearch ss(env, build(twocycles()));
  ASSERT_EQ(ss.rc, 0);
  mipsearch *s = ss.s;
  ASSERT_NE(s->sym, nullptr);
  ASSERT_EQ(symmode(s), -1);
  const int32_t n = s->prob.n;
  const std::vector<double> lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 1.0);
  struct nodecase {
    const char *what;
    char phase;
    double symwork;
    int32_t count;  // -1 nothing usable, else the changes (none: the bounds are the root's)
    char after;
  };
  const std::vector<nodecase> cases = {
      {"phase 0", 0, 0.0, -1, 0},
      {"orbit pass", 1, 0.0, 0, 1},
      {"orbit pass after much work", 1, 1e12, 0, 1},
      {"fresh detection, cheap so far", 2, 0.0, 0, 2},
      {"fresh detection after much work", 2, 1e12, 0, 1},
  };
  for (const nodecase &c : cases) {
    SCOPED_TRACE(c.what);
    s->symwork = c.symwork;
    std::vector<int32_t> label(static_cast<size_t>(n), -7);
    std::vector<symbdchg> chg(static_cast<size_t>(n));
    int32_t count = 99;
    mipnodedata d{};
    d.symphase = c.phase;
    ASSERT_EQ(symnode(s, &d, lb.data(), ub.data(), label.data(), chg.data(), &count, &ss.wc), 0);
    EXPECT_EQ(count, c.count);
    EXPECT_EQ(d.symphase, c.after);
    if (count < 0) {
      EXPECT_EQ(s->symwork, c.symwork);
      continue;
    }
    EXPECT_GT(s->symwork, c.symwork);
    int32_t joined = 0;
    for (int32_t a = 0; a < n; ++a) {
      for (int32_t b = a + 1; b < n; ++b) {
        if (label[a] != label[b]) continue;
        ++joined;
        EXPECT_EQ(a < 6, b < 6) << a << " " << b;
      }
    }
    EXPECT_GT(joined, 0);
  }
}

class ThreadsSymNode : public miptest::MipEnv {};

// In a round of the parallel tree the symmetry work of a worker's node goes into the worker's
// part: the main search's stays as the round found it, the worker's phase choices read the
// main search's work plus its own part, a thread that runs no worker reads the main search's
// alone, and after the round the main search holds the part.
TEST_F(ThreadsSymNode, RoundWorkCountsIntoTheWorkersPart) {
  miptest::symsearch ss(env, build(twocycles()));
  ASSERT_EQ(ss.rc, 0);
  mipsearch *s = ss.s;
  ASSERT_NE(s->sym, nullptr);
  ASSERT_EQ(symmode(s), -1);
  ASSERT_GE(s->workerrecs, 1);
  ASSERT_EQ(s->turns, nullptr);
  ASSERT_EQ(mipturnsnew(env, 1, &s->turns), 0);
  mipworker *w = s->workers[0];
  const int32_t n = s->prob.n;
  const std::vector<double> lb(static_cast<size_t>(n), 0.0), ub(static_cast<size_t>(n), 1.0);
  std::vector<int32_t> label(static_cast<size_t>(n));
  std::vector<symbdchg> chg(static_cast<size_t>(n));
  s->symwork = 100.0;
  w->symwork = 0.0;
  s->parallel.store(1);
  mipturnbinding b = miptest::workerbinding(s, 0);
  std::thread worker([&] {
    mipturnbind(&b);
    // A cheap fresh detection keeps phase 2 and counts its work into the worker's part.
    int32_t count = 0;
    mipnodedata d{};
    d.symphase = 2;
    EXPECT_EQ(symnode(s, &d, lb.data(), ub.data(), label.data(), chg.data(), &count, &ss.wc), 0);
    EXPECT_EQ(d.symphase, 2);
    EXPECT_EQ(s->symwork, 100.0);
    EXPECT_GT(w->symwork, 0.0);
    EXPECT_EQ(symworkseen(s), 100.0 + w->symwork);
    // Much work of the worker's own part moves its next node to the orbit pass.
    w->symwork += 1e12;
    d.symphase = 2;
    EXPECT_EQ(symnode(s, &d, lb.data(), ub.data(), label.data(), chg.data(), &count, &ss.wc), 0);
    EXPECT_EQ(d.symphase, 1);
    mipturnunbind(&b);
  });
  worker.join();
  std::thread other([&] { EXPECT_EQ(symworkseen(s), 100.0); });
  other.join();
  s->parallel.store(0);
  const double part = w->symwork;
  EXPECT_GT(part, 1e12);
  mipworker *workers[1] = {w};
  symroundend(s, workers, 1);
  EXPECT_EQ(s->symwork, 100.0 + part);
  EXPECT_EQ(w->symwork, 0.0);
  mipturnsfree(env, &s->turns);
}

// On MIPLIB models with symmetry, a fresh detection at a node joins every pair of columns that
// the orbit pass over the stored generators joins (a node's detection has the budget of a root
// detection, one of a tenth of it missed a generator of misc03 at most of its nodes; and it
// tries the stored generators first, without which qiu's detection found none of them).
// Skipped without the shared set.
TEST_F(SymNode, FreshDetectionFindsWhatTheOrbitPassFinds) {
  int pairs = 0;
  for (const char *name : {"misc03", "p0201", "qiu"}) {
    if (!miptest::haveshared(name)) continue;
    SCOPED_TRACE(name);
    miptest::symsearch ss(env, read(name));
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    ASSERT_NE(s->sym, nullptr);
    ASSERT_EQ(symmode(s), -1);
    const int32_t n = s->prob.n;
    std::mt19937 rng(11);
    std::vector<int32_t> integral;
    for (int32_t j = 0; j < n; ++j) {
      if (s->prob.vtype[j] != 'C') integral.push_back(j);
    }
    ASSERT_FALSE(integral.empty());
    for (int trial = 0; trial < 8; ++trial) {
      // Up to three integer columns raised to their upper bounds, as a node's branchings do.
      std::vector<double> lb(mipcurlb(s), mipcurlb(s) + n), ub(mipcurub(s), mipcurub(s) + n);
      for (int k = 0; k < trial % 4; ++k) {
        const int32_t j = integral[rng() % integral.size()];
        if (ub[j] >= lb[j] + 1.0) lb[j] = ub[j];
      }
      std::vector<int32_t> passlabel(static_cast<size_t>(n)), freshlabel(static_cast<size_t>(n));
      std::vector<symbdchg> chg(static_cast<size_t>(n));
      int32_t passcount = 0, freshcount = 0;
      mipnodedata pass{}, fresh{};
      pass.symphase = 1;
      fresh.symphase = 2;
      ASSERT_EQ(symnode(s, &pass, lb.data(), ub.data(), passlabel.data(), chg.data(), &passcount, &ss.wc), 0);
      s->symwork = 0.0;
      ASSERT_EQ(symnode(s, &fresh, lb.data(), ub.data(), freshlabel.data(), chg.data(), &freshcount, &ss.wc), 0);
      if (passcount < 0) continue;
      ASSERT_GE(freshcount, 0) << "trial " << trial;
      EXPECT_EQ(fresh.symphase, 2);
      std::vector<int32_t> first(static_cast<size_t>(n), -1);
      for (int32_t j = 0; j < n; ++j) {
        int32_t &f = first[passlabel[j]];
        if (f < 0) {
          f = j;
          continue;
        }
        ++pairs;
        EXPECT_EQ(freshlabel[f], freshlabel[j]) << "columns " << f << " and " << j << " trial " << trial;
      }
    }
  }
  if (pairs == 0) GTEST_SKIP() << "no shared models";
}

}  // namespace

namespace {

using namespace zelvon;

class SymObjFix : public miptest::MipEnv {};

// Every pair of n binaries covered (at most one at 0, the count minimised) or packed (at most
// one at 1, the count maximised); extra adds a column outside the orbit with objective 1.
miptest::mipdef pairs(int n, bool cover, bool extra) {
  miptest::mipdef s;
  const int cols = n + (extra ? 1 : 0);
  s.obj.assign(cols, cover ? 1.0 : -1.0);
  if (extra) s.obj[n] = 1.0;
  s.lb.assign(cols, 0.0);
  s.ub.assign(cols, 1.0);
  s.vtype.assign(cols, 'B');
  for (int i = 0; i < n; ++i) {
    for (int j = i + 1; j < n; ++j) s.rows.push_back(miptest::row{{{i, 1.0}, {j, 1.0}}, cover ? '>' : '<', 1});
  }
  if (extra) s.rows.push_back(miptest::row{{{n, 1.0}, {0, 1.0}}, '>', 1});
  return s;
}

// One step between the bound and an incumbent at all ones (covering) or all zeros (packing):
// the first objective column takes the odd value and the others the incumbent's, which keeps
// an optimal point (checked by enumeration); two steps, or an objective column outside the
// orbit, fix nothing. A fixing at the automatic Cuts setting turns cuts on and asks for a
// restart; an explicit Cuts setting is kept and asks for none.
TEST_F(SymObjFix, OneStepGapFixesTheOrbit) {
  struct tcase {
    int n;
    bool cover;
    bool extra;
    int steps;  // bound this many steps below the incumbent
    int fixed;  // bounds expected fixed
    int cuts;   // Cuts before the fixing
  } cases[] = {
      {6, true, false, 1, 6, -1}, {7, false, false, 1, 7, -1}, {6, true, false, 2, 0, -1},
      {7, false, false, 2, 0, -1}, {6, true, true, 1, 0, -1},  {6, true, false, 1, 6, 2},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.n * 1000 + c.cover * 100 + c.steps * 10 + c.cuts);
    const miptest::mipdef def = pairs(c.n, c.cover, c.extra);
    ZLVmodel *model = build(def);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(model), "Cuts", c.cuts), 0);
    miptest::symsearch ss(env, model);
    ASSERT_EQ(ss.rc, 0);
    mipsearch *s = ss.s;
    workctr &wc = ss.wc;
    ASSERT_NE(s->sym, nullptr);
    const int32_t n = s->prob.n;
    std::vector<double> inc(static_cast<size_t>(n), c.cover ? 1.0 : 0.0);
    int improved = 0;
    ASSERT_EQ(solsubmit(s, nullptr, inc.data(), SOL_START, &improved, &wc), 0);
    ASSERT_EQ(improved, 1);
    const double U = mipbestsolobj(s);
    // The best bound of the search: the root is done and open nodes keep this bound.
    s->rootdone = 1;
    s->unresolvedbd = U - c.steps * s->objstep;
    int32_t fixed = -1;
    ASSERT_EQ(bndsymobjfix(s, &fixed, &wc), 0);
    EXPECT_EQ(fixed, c.fixed);
    EXPECT_EQ(s->symrootfixes, c.fixed);
    EXPECT_EQ(s->sym == nullptr, c.fixed > 0);
    EXPECT_EQ(mipdominfeas(s), 0);
    const bool turnon = c.fixed > 0 && c.cuts == -1;
    EXPECT_EQ(mipenv(s)->par[P_Cuts].i, turnon ? 1 : c.cuts);
    EXPECT_EQ(s->restartlevel, turnon ? 1 : 0);
    const double *lb = mipcurlb(s);
    const double *ub = mipcurub(s);
    if (c.fixed > 0) {
      // The first column at the odd value, the rest at the incumbent's.
      for (int32_t j = 0; j < n; ++j) {
        const double v = (j == 0) == c.cover ? 0.0 : 1.0;
        EXPECT_EQ(lb[j], v) << j;
        EXPECT_EQ(ub[j], v) << j;
      }
    }
    // A point better than the incumbent stays within the bounds when the model has one.
    const auto points = miptest::feasiblepoints(def);
    bool better = false, kept = false;
    for (const auto &pt : points) {
      double v = 0;
      bool inside = true;
      for (int32_t j = 0; j < n; ++j) {
        v += def.obj[j] * pt[j];
        inside = inside && pt[j] >= lb[j] && pt[j] <= ub[j];
      }
      if (v < U - 0.5) {
        better = true;
        kept = kept || inside;
      }
    }
    EXPECT_EQ(better, kept);
  }
}

}  // namespace
