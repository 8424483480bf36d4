// Symmetry: on models with known symmetry groups the detected generators are automorphisms of
// the model, and the optimum does not change with symmetry handling while the node count falls.
#include <gtest/gtest.h>

#include "miptest.h"
#include "mip/mip.h"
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
  }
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
    ASSERT_EQ(symdetect(s, &rec, &wc), 0);
    ASSERT_NE(rec, nullptr);
    EXPECT_GE(rec->ngens, 1);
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

}  // namespace
