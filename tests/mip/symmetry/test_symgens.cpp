// The generator store of the symmetry detection: the automorphism test and its tolerances,
// storing in compact form, orbit labels, support reduction by stored involutions, cycle
// splitting (pieces of coprime cycle lengths are powers of the generator) and the test of
// stored permutations again under changed bounds.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <numeric>
#include <vector>

#include "mip/search/mipsearch.h"
#include "mip/symmetry/symgens.h"

namespace {

using namespace zelvon;

// A problem over n columns given row by row, with both matrix forms.
struct smallprob {
  std::vector<double> obj, lb, ub, rhs;
  std::string vtype, sense;
  std::vector<std::vector<std::pair<int32_t, double>>> rows;
  std::vector<int64_t> rbeg, cbeg;
  std::vector<int32_t> rind, cind;
  std::vector<double> rval, cval;
  mipprob p{};
  void make() {
    const auto n = static_cast<int32_t>(obj.size());
    const auto m = static_cast<int32_t>(rows.size());
    rbeg = {0};
    for (const auto &r : rows) {
      for (const auto &t : r) {
        rind.push_back(t.first);
        rval.push_back(t.second);
      }
      rbeg.push_back(static_cast<int64_t>(rind.size()));
    }
    cbeg.assign(static_cast<size_t>(n) + 1, 0);
    for (int32_t j : rind) cbeg[j + 1]++;
    for (int32_t j = 0; j < n; ++j) cbeg[j + 1] += cbeg[j];
    cind.resize(rind.size());
    cval.resize(rind.size());
    std::vector<int64_t> at(cbeg.begin(), cbeg.end() - 1);
    for (int32_t i = 0; i < m; ++i) {
      for (int64_t k = rbeg[i]; k < rbeg[i + 1]; ++k) {
        cind[at[rind[k]]] = i;
        cval[at[rind[k]]++] = rval[k];
      }
    }
    p.n = n;
    p.m = m;
    p.nnz = static_cast<int64_t>(rind.size());
    p.obj = obj.data();
    p.lb = lb.data();
    p.ub = ub.data();
    p.vtype = vtype.data();
    p.sense = sense.data();
    p.rhs = rhs.data();
    p.rbeg = rbeg.data();
    p.rind = rind.data();
    p.rval = rval.data();
    p.cbeg = cbeg.data();
    p.cind = cind.data();
    p.cval = cval.data();
  }
};

// A candidate: column cycles and row cycles, made into maps and moved lists.
struct candidate {
  std::vector<int32_t> colmap, rowmap, cols, rows;
  candidate(int32_t n, int32_t m, const std::vector<std::vector<int32_t>> &ccycles,
            const std::vector<std::vector<int32_t>> &rcycles) {
    colmap.resize(static_cast<size_t>(n));
    rowmap.resize(static_cast<size_t>(m));
    std::iota(colmap.begin(), colmap.end(), 0);
    std::iota(rowmap.begin(), rowmap.end(), 0);
    for (const auto &c : ccycles) {
      for (size_t k = 0; k < c.size(); ++k) {
        colmap[c[k]] = c[(k + 1) % c.size()];
        cols.push_back(c[k]);
      }
    }
    for (const auto &c : rcycles) {
      for (size_t k = 0; k < c.size(); ++k) {
        rowmap[c[k]] = c[(k + 1) % c.size()];
        rows.push_back(c[k]);
      }
    }
    cols.reserve(static_cast<size_t>(n));
  }
};

int kindof(const smallprob &s, const candidate &c, int32_t *colpairs = nullptr) {
  std::vector<double> scratch(std::max(s.obj.size(), s.rows.size()), 0.0);
  int32_t cp = 0;
  int32_t rp = 0;
  double work = 0.0;
  const int kind = symisauto(s.p, nullptr, s.lb.data(), s.ub.data(), c.colmap.data(),
                             c.rowmap.data(), scratch.data(), static_cast<int32_t>(c.cols.size()),
                             c.cols.data(), static_cast<int32_t>(c.rows.size()), c.rows.data(),
                             &cp, &rp, &work);
  for (double v : scratch) EXPECT_EQ(v, 0.0) << "scratch left dirty";
  if (colpairs != nullptr) *colpairs = cp;
  return kind;
}

// Four binaries x0..x3 in one row x0 + x1 + x2 + x3 <= 2 and two rows x0 + x1 <= 1,
// x2 + x3 <= 1 (each pair in its own row).
smallprob pairsmodel(double obj1, double coef1) {
  smallprob s;
  s.obj = {1.0, obj1, 1.0, 1.0};
  s.lb = {0, 0, 0, 0};
  s.ub = {1, 1, 1, 1};
  s.vtype = "BBBB";
  s.rows = {{{0, 1.0}, {1, coef1}, {2, 1.0}, {3, 1.0}}, {{0, 1.0}, {1, 1.0}}, {{2, 1.0}, {3, 1.0}}};
  s.sense = "<<<";
  s.rhs = {2, 1, 1};
  s.make();
  return s;
}

TEST(SymGens, AutomorphismTestAndItsTolerances) {
  struct row {
    const char *what;
    double obj1, coef1;
    std::vector<std::vector<int32_t>> ccycles, rcycles;
    int kind;
  };
  const std::vector<row> table = {
      {"swap in a row", 1.0, 1.0, {{0, 1}}, {}, 1},
      {"objectives 2e-9 apart", 1.0 + 2e-9, 1.0, {{0, 1}}, {}, 1},
      {"objectives 2e-8 apart", 1.0 + 2e-8, 1.0, {{0, 1}}, {}, 0},
      {"coefficients 2e-7 apart", 1.0, 1.0 + 2e-7, {{0, 1}}, {}, 1},
      {"coefficients 2e-6 apart", 1.0, 1.0 + 2e-6, {{0, 1}}, {}, 0},
      {"pairs swapped with their rows", 1.0, 1.0, {{0, 2}, {1, 3}}, {{1, 2}}, 1},
      {"pairs swapped, rows left", 1.0, 1.0, {{0, 2}, {1, 3}}, {}, 0},
      {"a 3-cycle across the pairs", 1.0, 1.0, {{0, 1, 2}}, {}, 0},
      {"a 4-cycle with the rows", 1.0, 1.0, {{0, 2, 1, 3}}, {{1, 2}}, 2},
      {"nothing moved", 1.0, 1.0, {}, {}, 0},
  };
  for (const row &r : table) {
    SCOPED_TRACE(r.what);
    const smallprob s = pairsmodel(r.obj1, r.coef1);
    const candidate c(4, 3, r.ccycles, r.rcycles);
    int32_t pairs = 0;
    EXPECT_EQ(kindof(s, c, &pairs), r.kind);
    if (r.kind == 1) {
      EXPECT_EQ(pairs, static_cast<int32_t>(c.cols.size()) / 2);
    } else if (r.kind == 2) {
      EXPECT_EQ(pairs, static_cast<int32_t>(c.cols.size()));
    }
  }
}

// The store of one detection over n columns in one cell.
struct store {
  int32_t n;
  std::unique_ptr<mipsearch> s = std::make_unique<mipsearch>();
  std::vector<int32_t> cellof, start, order, label;
  std::vector<char> mark;
  symcells cells{};
  symlist gens, raw;
  ZLVenv *env = nullptr;
  explicit store(int32_t cols) : n(cols) {
    EXPECT_EQ(ZLVemptyenv(&env), 0);
    s->prob.n = n;
    cellof.assign(static_cast<size_t>(n), 0);
    start = {0, n};
    order.resize(static_cast<size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    label = order;
    mark.assign(static_cast<size_t>(n), 0);
    cells = {cellof.data(), start.data(), order.data(), label.data()};
  }
  ~store() {
    symlistfree(env, &gens);
    symlistfree(env, &raw);
    ZLVfreeenv(env);
  }
  // Adds the permutation given by its cycles (kind and pairs as symisauto would give them).
  void add(const std::vector<std::vector<int32_t>> &cycles, int reduce = 1) {
    candidate c(n, 0, cycles, {});
    bool invol = true;
    for (const auto &cy : cycles) invol = invol && cy.size() == 2;
    int32_t ncols = static_cast<int32_t>(c.cols.size());
    c.cols.resize(static_cast<size_t>(n));
    double work = 0.0;
    const int32_t kind = invol ? 1 : 2;
    ASSERT_EQ(symaddgen(env, s.get(), &gens, reduce, &raw, kind, invol ? ncols / 2 : ncols, 0,
                        c.colmap.data(), cells, c.cols.data(), &ncols, c.rowmap.data(), 0, nullptr,
                        mark.data(), &work),
              0);
    for (char v : mark) EXPECT_EQ(v, 0) << "marks left";
  }
  // The stored generators as sorted lists of moved columns.
  std::vector<std::vector<int32_t>> supports() const {
    std::vector<std::vector<int32_t>> out;
    std::vector<int32_t> img(static_cast<size_t>(n));
    for (const symperm *g = gens.head; g != nullptr; g = g->next) {
      sympermimage(g, n, img.data());
      std::vector<int32_t> moved;
      for (int32_t j = 0; j < n; ++j) {
        if (img[j] != j) moved.push_back(j);
      }
      out.push_back(moved);
    }
    return out;
  }
};

TEST(SymGens, CycleSplittingStoresCoprimeLengthsApart) {
  using sup = std::vector<std::vector<int32_t>>;
  {
    // A 2-cycle and a 3-cycle: g^3 is the 2-cycle, g^4 the 3-cycle.
    store st(8);
    st.add({{0, 1}, {2, 3, 4}});
    EXPECT_EQ(st.supports(), (sup{{0, 1}, {2, 3, 4}}));
    EXPECT_EQ(st.gens.head->kind, 1);
    EXPECT_EQ(st.gens.head->next->kind, 2);
    // The raw copy keeps the permutation whole.
    ASSERT_EQ(st.raw.count, 1);
    EXPECT_EQ(st.raw.head->colpairs, 5);
  }
  {
    // Lengths 2 and 4 share a factor: stored whole.
    store st(8);
    st.add({{0, 1}, {2, 3, 4, 5}});
    EXPECT_EQ(st.supports(), (sup{{0, 1, 2, 3, 4, 5}}));
  }
  {
    // Lengths 2, 3 and 4: only 3 is coprime to the others; the rest stays one generator.
    store st(10);
    st.add({{0, 1}, {2, 3, 4}, {5, 6, 7, 8}});
    EXPECT_EQ(st.supports(), (sup{{2, 3, 4}, {0, 1, 5, 6, 7, 8}}));
  }
  {
    // One length only: whole, kind 2.
    store st(8);
    st.add({{0, 1, 2}, {3, 4, 5}});
    EXPECT_EQ(st.supports(), (sup{{0, 1, 2, 3, 4, 5}}));
    EXPECT_EQ(st.gens.head->kind, 2);
  }
}

TEST(SymGens, OrbitLabelsAndSupportReduction) {
  using sup = std::vector<std::vector<int32_t>>;
  store st(8);
  st.add({{0, 1}, {2, 3}});
  // (0 1)(2 3)(4 5) composed with the stored (0 1)(2 3) is (4 5).
  st.add({{0, 1}, {2, 3}, {4, 5}});
  EXPECT_EQ(st.supports(), (sup{{0, 1, 2, 3}, {4, 5}}));
  // Without the reduction it is stored as found.
  st.add({{0, 1}, {2, 3}, {6, 7}}, 0);
  EXPECT_EQ(st.supports().back(), (std::vector<int32_t>{0, 1, 2, 3, 6, 7}));
  // Orbits {0,1}, {2,3}, {4,5}, {6,7}: equal labels exactly within them.
  for (int32_t a = 0; a < 8; ++a) {
    for (int32_t b = 0; b < 8; ++b) {
      EXPECT_EQ(st.label[a] == st.label[b], a / 2 == b / 2) << a << " " << b;
    }
  }
  // After the first node no reduction and no splitting.
  st.s->nodes = 1.0;
  st.add({{0, 1}, {2, 3}, {4, 5, 6}});
  EXPECT_EQ(st.supports().back(), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6}));
}

TEST(SymGens, StoredPermutationsAreTestedAgain) {
  // x0 + x1 + x2 + x3 <= 2 over four binaries: every permutation is a symmetry.
  smallprob s;
  s.obj = {1, 1, 1, 1};
  s.lb = {0, 0, 0, 0};
  s.ub = {1, 1, 1, 1};
  s.vtype = "BBBB";
  s.rows = {{{0, 1.0}, {1, 1.0}, {2, 1.0}, {3, 1.0}}};
  s.sense = "<";
  s.rhs = {2};
  s.make();
  store first(4);
  first.add({{0, 1}});
  first.add({{2, 3}});
  first.add({{0, 2, 1, 3}});
  ASSERT_EQ(first.raw.count, 3);
  // A later detection with x3 fixed at 1: only (0 1) still holds.
  s.lb[3] = 1.0;
  store later(4);
  std::vector<int32_t> colmap(4), rowmap(1), cols(4), rows(1);
  std::iota(colmap.begin(), colmap.end(), 0);
  rowmap[0] = 0;
  std::vector<double> scratch(4, 0.0);
  symlist out;
  int32_t count = 0;
  double work = 0.0;
  ASSERT_EQ(symrecheckstored(later.env, s.p, later.s.get(), nullptr, s.lb.data(), s.ub.data(), 1, 1,
                             &first.raw, &later.gens, &out, later.cells, colmap.data(),
                             rowmap.data(), cols.data(), rows.data(), scratch.data(),
                             later.mark.data(), &count, &work),
            0);
  EXPECT_EQ(count, 1);
  EXPECT_EQ(later.supports(), (std::vector<std::vector<int32_t>>{{0, 1}}));
  EXPECT_EQ(out.count, 1);
  EXPECT_EQ(first.raw.count, 0);
  EXPECT_EQ(first.raw.head, nullptr);
  for (int32_t j = 0; j < 4; ++j) EXPECT_EQ(colmap[j], j);
  EXPECT_EQ(later.label[0], later.label[1]);
  EXPECT_NE(later.label[2], later.label[3]);
  symlistfree(later.env, &out);
}

}  // namespace
