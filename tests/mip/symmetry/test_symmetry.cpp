// Symmetry: on models with known symmetry groups (also with SOS constraints and quadratic
// objectives) the detected generators are automorphisms of the model, and the optimum does not
// change with symmetry handling while the node count falls.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "miptest.h"
#include "mip/mip.h"
#include "mip/search/mipsearch.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class Symmetry : public miptest::MipEnv {};

// Bin packing with identical bins: x[i][b] item i in bin b, y[b] bin used; minimise bins.
miptest::mipdef binpacking(int items, int bins, const std::vector<double> &size, double cap) {
  miptest::mipdef s;
  const int n = items * bins + bins;
  s.obj.assign(n, 0.0);
  for (int b = 0; b < bins; ++b) s.obj[items * bins + b] = 1.0;
  for (int i = 0; i < items; ++i) {
    miptest::row r;
    for (int b = 0; b < bins; ++b) r.terms.push_back({i * bins + b, 1.0});
    r.sense = '=';
    r.rhs = 1;
    s.rows.push_back(r);
  }
  for (int b = 0; b < bins; ++b) {
    miptest::row r;
    for (int i = 0; i < items; ++i) r.terms.push_back({i * bins + b, size[i]});
    r.terms.push_back({items * bins + b, -cap});
    r.sense = '<';
    r.rhs = 0;
    s.rows.push_back(r);
  }
  return s;
}

// The bin packing with a continuous load column z_b per bin (z_b = the bin's load): z_b is
// column items * bins + bins + b.
miptest::mipdef withloads(miptest::mipdef s, int items, int bins, const std::vector<double> &size) {
  const int z0 = static_cast<int>(s.obj.size());
  if (s.lb.empty()) s.lb.assign(s.obj.size(), 0.0);
  if (s.ub.empty()) s.ub.assign(s.obj.size(), 1.0);
  if (s.vtype.empty()) s.vtype.assign(s.obj.size(), 'B');
  for (int b = 0; b < bins; ++b) {
    s.obj.push_back(0.0);
    s.lb.push_back(0.0);
    s.ub.push_back(100.0);
    s.vtype.push_back('C');
    miptest::row r{{{z0 + b, 1.0}}, '=', 0.0};
    for (int i = 0; i < items; ++i) r.terms.push_back({i * bins + b, -size[i]});
    s.rows.push_back(r);
  }
  return s;
}

// Every generator maps the model onto itself: objective, bounds, types and rows.
void expectautomorphisms(const mipsearch *s, const symrec *rec) {
  const mipprob &p = s->prob;
  for (int32_t k = 0; k < rec->ngens; ++k) {
    const int32_t *g = rec->gens + static_cast<size_t>(k) * rec->n;
    for (int32_t j = 0; j < p.n; ++j) {
      ASSERT_EQ(p.obj[j], p.obj[g[j]]);
      ASSERT_EQ(p.lb[j], p.lb[g[j]]);
      ASSERT_EQ(p.ub[j], p.ub[g[j]]);
    }
    // The image of every row is a row of the model.
    for (int32_t i = 0; i < p.m; ++i) {
      std::vector<std::pair<int32_t, double>> img;
      for (int64_t q = p.rbeg[i]; q < p.rbeg[i + 1]; ++q) img.emplace_back(g[p.rind[q]], p.rval[q]);
      std::sort(img.begin(), img.end());
      bool found = false;
      for (int32_t r = 0; r < p.m && !found; ++r) {
        if (p.sense[r] != p.sense[i] || p.rhs[r] != p.rhs[i]) continue;
        std::vector<std::pair<int32_t, double>> row;
        for (int64_t q = p.rbeg[r]; q < p.rbeg[r + 1]; ++q) row.emplace_back(p.rind[q], p.rval[q]);
        std::sort(row.begin(), row.end());
        found = row == img;
      }
      ASSERT_TRUE(found) << "generator " << k << " row " << i;
    }
    // The image of every SOS set is a set of the same type; for SOS2 with its members in the
    // same order.
    for (int32_t a = 0; a < p.nsos; ++a) {
      std::vector<int32_t> img;
      for (int32_t q = p.sosbeg[a]; q < p.sosbeg[a + 1]; ++q) img.push_back(g[p.sosind[q]]);
      if (p.sostype[a] == 1) std::sort(img.begin(), img.end());
      bool found = false;
      for (int32_t b = 0; b < p.nsos && !found; ++b) {
        std::vector<int32_t> set(p.sosind + p.sosbeg[b], p.sosind + p.sosbeg[b + 1]);
        if (p.sostype[b] == 1) std::sort(set.begin(), set.end());
        found = p.sostype[a] == p.sostype[b] && set == img;
      }
      ASSERT_TRUE(found) << "generator " << k << " SOS " << a;
    }
    // The quadratic objective as a symmetric matrix is kept.
    std::map<std::pair<int32_t, int32_t>, double> q, qimg;
    for (int32_t t = 0; t < p.nq; ++t) {
      const auto key = [](int32_t r, int32_t c) { return std::make_pair(std::min(r, c), std::max(r, c)); };
      q[key(p.qrow[t], p.qcol[t])] += p.qval[t];
      qimg[key(g[p.qrow[t]], g[p.qcol[t]])] += p.qval[t];
    }
    ASSERT_EQ(q, qimg) << "generator " << k;
  }
}

// The symmetry of the model of s, checked; *rec holds it (null when none was found).
void detectchecked(ZLVenv *env, ZLVmodel *m, mipsearch **s, symrec **rec) {
  workctr wc;
  workctrinit(&wc, 0);
  ASSERT_EQ(mipsetup(m, nullptr, s, &wc), 0);
  ASSERT_EQ(symdetect(*s, rec, &wc), 0);
  if (*rec != nullptr) expectautomorphisms(*s, *rec);
  (void)env;
}

TEST_F(Symmetry, GeneratorsAreAutomorphisms) {
  struct modelcase {
    const char *name;
    miptest::mipdef def;
  } cases[] = {{"bin packing", binpacking(4, 3, {3, 4, 5, 6}, 10)}};
  // Pigeonhole: 4 pigeons, 3 holes.
  miptest::mipdef ph;
  const int pigeons = 4, holes = 3;
  ph.obj.assign(pigeons * holes, 0.0);
  for (int q = 0; q < pigeons; ++q) {
    miptest::row r;
    for (int h = 0; h < holes; ++h) r.terms.push_back({q * holes + h, 1.0});
    r.sense = '>';
    r.rhs = 1;
    ph.rows.push_back(r);
  }
  for (int h = 0; h < holes; ++h) {
    miptest::row r;
    for (int q = 0; q < pigeons; ++q) r.terms.push_back({q * holes + h, 1.0});
    r.sense = '<';
    r.rhs = 1;
    ph.rows.push_back(r);
  }
  for (const modelcase &c : cases) {
    SCOPED_TRACE(c.name);
    ZLVmodel *m = build(c.def);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    symrec *rec = nullptr;
    const double before = wc.work;
    ASSERT_EQ(symdetect(s, &rec, &wc), 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_GE(rec->ngens, 1);
    // The record carries what its detection cost the search's counter.
    EXPECT_GT(rec->work, 0.0);
    EXPECT_DOUBLE_EQ(rec->work, wc.work - before);
    expectautomorphisms(s, rec);
    // The bins are interchangeable: y0, y1, y2 share an orbit.
    const int y0 = 12;
    EXPECT_EQ(rec->orbit[y0], rec->orbit[y0 + 1]);
    EXPECT_EQ(rec->orbit[y0], rec->orbit[y0 + 2]);
    symfree(env, &rec);
    mipfree(env, &s);
  }
  {
    SCOPED_TRACE("pigeonhole");
    ZLVmodel *m = build(ph);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    symrec *rec = nullptr;
    ASSERT_EQ(symdetect(s, &rec, &wc), 0);
    ASSERT_NE(rec, nullptr);
    expectautomorphisms(s, rec);
    // One orbit holds every column.
    for (int j = 1; j < pigeons * holes; ++j) EXPECT_EQ(rec->orbit[j], rec->orbit[0]);
    symfree(env, &rec);
    mipfree(env, &s);
  }
}

// Cutting stock over many identical bins: per bin b a binary y_b and general integer counts
// x_tb of the item types (at most cap / width_t of each), the demand rows sum_b x_tb = d_t and
// the capacity rows sum_t width_t x_tb - cap y_b <= 0. Columns: y_b = b, x_tb = bins * (t + 1)
// + b.
miptest::mipdef cuttingstock(int bins, const std::vector<double> &width,
                             const std::vector<double> &demand, double cap) {
  miptest::mipdef s;
  const int types = static_cast<int>(width.size());
  for (int b = 0; b < bins; ++b) s.addcol(1.0, 0.0, 1.0, 'B');
  for (int t = 0; t < types; ++t) {
    for (int b = 0; b < bins; ++b) s.addcol(0.0, 0.0, std::floor(cap / width[t]), 'I');
  }
  for (int t = 0; t < types; ++t) {
    miptest::row r;
    for (int b = 0; b < bins; ++b) r.terms.push_back({bins * (t + 1) + b, 1.0});
    r.sense = '=';
    r.rhs = demand[t];
    s.rows.push_back(r);
  }
  for (int b = 0; b < bins; ++b) {
    miptest::row r;
    for (int t = 0; t < types; ++t) r.terms.push_back({bins * (t + 1) + b, width[t]});
    r.terms.push_back({b, -cap});
    r.sense = '<';
    r.rhs = 0;
    s.rows.push_back(r);
  }
  return s;
}

// Interchangeable blocks, more of them than the individualisation goes deep: the bins of a
// cutting stock model (and of a bin packing) still form one orbit, seeded sizes and demands,
// every generator an automorphism of the model.
TEST_F(Symmetry, ManyInterchangeableBlocksFormOneOrbit) {
  std::mt19937 rng(17);
  for (int trial = 0; trial < 3; ++trial) {
    const int bins = 70 + 20 * trial;
    std::vector<double> width, demand;
    for (int t = 0; t < 4; ++t) {
      width.push_back(static_cast<double>(10 + rng() % 40));
      demand.push_back(static_cast<double>(5 + rng() % 40));
    }
    SCOPED_TRACE("cutting stock, " + std::to_string(bins) + " bins");
    ZLVmodel *m = build(cuttingstock(bins, width, demand, 100.0));
    mipsearch *s = nullptr;
    symrec *rec = nullptr;
    detectchecked(env, m, &s, &rec);
    ASSERT_NE(rec, nullptr);
    for (int b = 1; b < bins; ++b) ASSERT_EQ(rec->orbit[b], rec->orbit[0]) << "bin " << b;
    for (int t = 0; t < 4; ++t) {
      for (int b = 1; b < bins; ++b) {
        ASSERT_EQ(rec->orbit[bins * (t + 1) + b], rec->orbit[bins * (t + 1)]) << "type " << t;
      }
    }
    symfree(env, &rec);
    mipfree(env, &s);
  }
  {
    SCOPED_TRACE("bin packing, 80 bins");
    const int items = 3, bins = 80;
    ZLVmodel *m = build(binpacking(items, bins, {30, 45, 60}, 100));
    mipsearch *s = nullptr;
    symrec *rec = nullptr;
    detectchecked(env, m, &s, &rec);
    ASSERT_NE(rec, nullptr);
    const int y0 = items * bins;
    for (int b = 1; b < bins; ++b) ASSERT_EQ(rec->orbit[y0 + b], rec->orbit[y0]) << "bin " << b;
    symfree(env, &rec);
    mipfree(env, &s);
  }
}

TEST_F(Symmetry, HandlingKeepsTheOptimumAndPrunes) {
  // Nine items of size 4 in bins of 11: two items per bin, five bins, while the relaxation
  // says 36 / 11.
  const miptest::mipdef bp = binpacking(9, 5, {4, 4, 4, 4, 4, 4, 4, 4, 4}, 11);
  double nodes[2] = {0, 0};
  double obj[2] = {0, 0};
  for (int sym : {0, -1}) {
    ZLVmodel *m = build(bp);
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Symmetry", sym), 0);
    // Symmetry handling discards optimal points, so it needs dual reductions (Presolve 0 would
    // turn them off).
    ASSERT_EQ(ZLVsetintparam(e, "Cuts", 0), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    nodes[sym == 0 ? 0 : 1] = miptest::dblattr(m, "NodeCount");
    obj[sym == 0 ? 0 : 1] = miptest::dblattr(m, "ObjVal");
  }
  EXPECT_EQ(obj[0], obj[1]);
  EXPECT_EQ(obj[0], 5);
  EXPECT_LT(nodes[1], nodes[0]);
}

// SOS sets and quadratic terms take part in the detection: the bins of a bin packing stay
// interchangeable under an SOS1 set per item and a quadratic cost per bin, and a set or a term
// that tells one bin apart takes it out of the bins' orbit.
TEST_F(Symmetry, SosAndQuadraticTermsAreKept) {
  const int items = 4, bins = 3;
  const int y0 = items * bins;
  const int z0 = y0 + bins;
  struct tcase {
    const char *what;
    std::vector<std::vector<int>> sos1, sos2;  // members in weight order
    std::vector<std::pair<int, double>> diag;  // quadratic z_b^2 terms
    bool bin01;                                // y0 shares the orbit of y1
    bool bin12;                                // y1 shares the orbit of y2
  } cases[] = {
      {"SOS1 per item", {{0, 1, 2}, {3, 4, 5}, {6, 7, 8}, {9, 10, 11}}, {}, {}, true, true},
      {"quadratic per bin", {}, {}, {{z0, 1.0}, {z0 + 1, 1.0}, {z0 + 2, 1.0}}, true, true},
      {"quadratic on bin 0 only", {}, {}, {{z0, 1.0}}, false, true},
      {"SOS2 over the bins", {}, {{y0, y0 + 1, y0 + 2}}, {}, false, false},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(withloads(binpacking(items, bins, {3, 4, 5, 6}, 10), items, bins, {3, 4, 5, 6}));
    std::vector<int> types, beg, ind;
    std::vector<double> w;
    for (int kind = 1; kind <= 2; ++kind) {
      for (const auto &set : kind == 1 ? c.sos1 : c.sos2) {
        types.push_back(kind);
        beg.push_back(static_cast<int>(ind.size()));
        for (size_t q = 0; q < set.size(); ++q) {
          ind.push_back(set[q]);
          w.push_back(static_cast<double>(q + 1));
        }
      }
    }
    if (!types.empty()) {
      ASSERT_EQ(ZLVaddsos(m, static_cast<int>(types.size()), static_cast<int>(ind.size()), types.data(),
                          beg.data(), ind.data(), w.data()),
                0);
    }
    for (const auto &[col, v] : c.diag) ASSERT_EQ(ZLVaddqpterms(m, 1, &col, &col, &v), 0);
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    mipsearch *s = nullptr;
    symrec *rec = nullptr;
    detectchecked(env, m, &s, &rec);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->prob.nsos, static_cast<int32_t>(types.size()));
    EXPECT_EQ(s->prob.nq, static_cast<int32_t>(c.diag.size()));
    // No generator at all: every column its own orbit.
    auto together = [&](int a, int b) { return rec != nullptr && rec->orbit[a] == rec->orbit[b]; };
    EXPECT_EQ(together(y0, y0 + 1), c.bin01);
    EXPECT_EQ(together(y0 + 1, y0 + 2), c.bin12);
    symfree(env, &rec);
    mipfree(env, &s);
  }
}

// Whole solves of a bin packing with a quadratic cost on each bin's load and an SOS1 set per
// item: the optimum with symmetry handling equals the one without (7 items of size 4 in bins of
// 11: four bins, loads 8, 8, 8, 4 at 4 + 0.01 * (3 * 64 + 16)).
TEST_F(Symmetry, SosAndQuadraticSolvesKeepTheOptimum) {
  const int items = 7, bins = 4;
  double obj[2] = {0, 0};
  for (int sym : {0, -1}) {
    SCOPED_TRACE(sym);
    const std::vector<double> size(items, 4.0);
    ZLVmodel *m = build(withloads(binpacking(items, bins, size, 11), items, bins, size));
    std::vector<int> types(items, 1), beg, ind;
    std::vector<double> w;
    for (int i = 0; i < items; ++i) {
      beg.push_back(static_cast<int>(ind.size()));
      for (int b = 0; b < bins; ++b) {
        ind.push_back(i * bins + b);
        w.push_back(b + 1.0);
      }
    }
    ASSERT_EQ(ZLVaddsos(m, items, static_cast<int>(ind.size()), types.data(), beg.data(), ind.data(),
                        w.data()),
              0);
    for (int b = 0; b < bins; ++b) {
      const int z = items * bins + bins + b;
      const double v = 0.01;
      ASSERT_EQ(ZLVaddqpterms(m, 1, &z, &z, &v), 0);
    }
    ZLVenv *e = ZLVgetenv(m);
    ASSERT_EQ(ZLVsetintparam(e, "Symmetry", sym), 0);
    ASSERT_EQ(ZLVoptimize(m), 0);
    ASSERT_EQ(miptest::intattr(m, "Status"), ZLV_OPTIMAL);
    obj[sym == 0 ? 0 : 1] = miptest::dblattr(m, "ObjVal");
  }
  EXPECT_NEAR(obj[0], 6.08, 1e-5);
  EXPECT_NEAR(obj[1], 6.08, 1e-5);
}

// The detection's budget at the automatic setting: the light form from the search's work, the
// full form from the model's size, the cell factor (c + 2)(a + 2)(b + 2) / (abc) capped at 10,
// times 10 for an all-binary single cell, doubled once a generator is found, 1e8 more outside
// sub-MIPs and what was spent taken off. An explicit Symmetry setting has none of its own.
TEST_F(Symmetry, BudgetFollowsTheSearchAndTheCells) {
  // 4 pigeons in 3 holes: 12 columns, 7 rows, 24 entries.
  miptest::mipdef ph;
  ph.obj.assign(12, 0.0);
  for (int q = 0; q < 4; ++q) ph.rows.push_back({{{3 * q, 1.0}, {3 * q + 1, 1.0}, {3 * q + 2, 1.0}}, '>', 1});
  for (int h = 0; h < 3; ++h) ph.rows.push_back({{{h, 1.0}, {3 + h, 1.0}, {6 + h, 1.0}, {9 + h, 1.0}}, '<', 1});
  struct tcase {
    const char *what;
    int light, heavy;
    double cells, spent;
    int32_t found;
    double total;
    double expected;
  } cases[] = {
      {"light", 1, 0, 10, 0, 0, 0, 1.728e6 + 1e8},
      {"light, search work", 1, 0, 10, 0, 0, 1e8, 1.728 * 3e6 + 1e8},
      {"light, a generator found", 1, 0, 10, 0, 1, 0, 3.456e6 + 1e8},
      {"light, one cell each: capped", 1, 0, 1, 0, 0, 0, 1e7 + 1e8},
      {"full, small model", 0, 0, 10, 0, 0, 1e7, 1.728 * 3e6 + 1e8},
      {"full, all binary in one cell: capped", 0, 1, 10, 0, 0, 0, 1e7 + 1e8},
      {"light, spent taken off", 1, 0, 10, 5e5, 0, 0, 1.728e6 + 1e8 - 5e5},
  };
  for (int sym : {-1, 1}) {
    ZLVmodel *m = build(ph);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Symmetry", sym), 0);
    workctr wc;
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    for (const tcase &c : cases) {
      SCOPED_TRACE(std::string(c.what) + (sym < 0 ? "" : ", Symmetry 1"));
      const double v = symsetbudget(s, c.light, c.heavy, c.cells, c.cells, c.cells, c.spent, c.found, c.total);
      if (sym < 0) {
        EXPECT_NEAR(v, c.expected, 1e-6 * c.expected);
      } else {
        EXPECT_EQ(v, 0.0);
      }
    }
    mipfree(env, &s);
  }
  // Inside a sub-MIP the 1e8 is not added.
  ZLVmodel *m = build(ph);
  workctr wc;
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  mipenv(s)->submiplevel = 1;
  EXPECT_NEAR(symsetbudget(s, 1, 0, 10, 10, 10, 0, 0, 0), 1.728e6, 1e-3);
  mipenv(s)->submiplevel = 0;
  mipfree(env, &s);
}

// Generator kinds on models with one symmetry (and its powers): a swap of two blocks that share no row
// (kind 3; 4 with continuous columns), a swap inside one row (kind 1; 5 with continuous
// columns), a 3-cycle (kind 2), and a block swap whose columns carry quadratic terms (kind 1).
// Generators of continuous columns only do not count as integer generators.
TEST_F(Symmetry, GeneratorKinds) {
  auto blocks = [](char type) {
    miptest::mipdef s;
    s.obj = {-1, -3, -1, -3};
    s.lb.assign(4, 0.0);
    s.ub.assign(4, 2.0);
    s.vtype = std::string(4, type);
    s.rows.push_back({{{0, 1.0}, {1, 2.0}}, '<', 2.0});
    s.rows.push_back({{{2, 1.0}, {3, 2.0}}, '<', 2.0});
    return s;
  };
  auto onerow = [](char type) {
    miptest::mipdef s;
    s.obj = {-1, -1, -5};
    s.lb.assign(3, 0.0);
    s.ub.assign(3, 2.0);
    s.vtype = std::string(3, type);
    s.rows.push_back({{{0, 1.0}, {1, 1.0}, {2, 3.0}}, '<', 3.0});
    return s;
  };
  miptest::mipdef cycle;
  cycle.obj = {-1, -1, -1};
  cycle.lb.assign(3, 0.0);
  cycle.ub.assign(3, 2.0);
  cycle.vtype = "III";
  cycle.rows.push_back({{{0, 1.0}, {1, 2.0}}, '<', 2.0});
  cycle.rows.push_back({{{1, 1.0}, {2, 2.0}}, '<', 2.0});
  cycle.rows.push_back({{{2, 1.0}, {0, 2.0}}, '<', 2.0});
  struct tcase {
    const char *what;
    miptest::mipdef def;
    std::vector<int> squares;  // columns with a quadratic term x^2
    int32_t kind;
    int32_t nintgens;
    int32_t kindcols[3];
  } cases[] = {
      {"integer blocks", blocks('I'), {}, 3, 1, {4, 0, 0}},
      {"continuous blocks", blocks('C'), {}, 4, 0, {0, 4, 0}},
      {"integer swap in one row", onerow('I'), {}, 1, 1, {0, 0, 0}},
      {"continuous swap in one row", onerow('C'), {}, 5, 0, {0, 0, 2}},
      {"3-cycle", cycle, {}, 2, 1, {0, 0, 0}},
      {"integer blocks with squares", blocks('I'), {0, 1, 2, 3}, 1, 1, {0, 0, 0}},
  };
  for (const tcase &c : cases) {
    SCOPED_TRACE(c.what);
    ZLVmodel *m = build(c.def);
    for (const int j : c.squares) {
      const double v = 1.0;
      ASSERT_EQ(ZLVaddqpterms(m, 1, &j, &j, &v), 0);
    }
    ASSERT_EQ(ZLVupdatemodel(m), 0);
    mipsearch *s = nullptr;
    symrec *rec = nullptr;
    detectchecked(env, m, &s, &rec);
    ASSERT_NE(rec, nullptr);
    // The detection may find the one symmetry (or its powers) more than once.
    ASSERT_GE(rec->ngens, 1);
    for (int32_t k = 0; k < rec->ngens; ++k) EXPECT_EQ(rec->genkind[k], c.kind) << "generator " << k;
    EXPECT_EQ(rec->nintgens, c.nintgens == 0 ? 0 : rec->ngens);
    for (int q = 0; q < 3; ++q) EXPECT_EQ(rec->kindcols[q], c.kindcols[q]) << "kind " << q + 3;
    symfree(env, &rec);
    mipfree(env, &s);
  }
}

}  // namespace
