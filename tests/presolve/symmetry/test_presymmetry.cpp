// The symmetry reductions on working models. Folding: exact copies of continuous columns go onto
// the smaller one with a kind-19 record, binary copies in shared rows stay, two copies of a block
// of binaries become one, a flagged column is never folded, and the test-only call changes
// nothing; seeded replicated blocks keep their optimum through the whole presolve. The symmetric
// transformation: positive binaries stay, a mirrored pair is given one orientation, a binary
// alike to its complement is split, SOS sets stop it; seeded mirrored models keep their optimum.
// The aggregation of a search's symmetry structures: overlapping and chained structures, disjoint
// bounds, kind-5 classes, general-constraint columns, refused pairs of flagged second columns and
// SOS sets with members removed earlier; seeded copies of a block keep their optimum. The gates
// of the folding in the main presolve.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "mainred/prechanged.h"
#include "mainred/preenum.h"
#include "presolve/core/prefix.h"
#include "presolve/core/prerec.h"
#include "presolve/core/prewmodel.h"
#include "presolve/symmetry/presymmetry.h"
#include "presolve/symmetry/presymorbits.h"
#include "presolve/transform/pretrans.h"

namespace zelvon::test {
namespace {

int32_t countkind(const prewmodel *w, int32_t kind) {
  int32_t k = 0;
  for (const prerec *r = w->records; r != nullptr; r = r->next) k += r->kind == kind ? 1 : 0;
  return k;
}

int32_t livecount(const int32_t *cnt, int32_t n) {
  int32_t k = 0;
  for (int32_t i = 0; i < n; ++i) k += cnt[i] >= 0 ? 1 : 0;
  return k;
}

// Two copies of the block {a + b <= 1, a + 2b <= 2} over binaries a (cost -1) and b (-1.5), the
// columns a0 b0 a1 b1, the rows of copy k at 2k and 2k + 1.
premodeldef twoblocks() {
  premodeldef d = defmodel({-1, -1.5, -1, -1.5}, {0, 0, 0, 0}, {1, 1, 1, 1},
                           {{1, 1, 0, 0}, {1, 2, 0, 0}, {0, 0, 1, 1}, {0, 0, 1, 2}},
                           {'<', '<', '<', '<'}, {1, 2, 1, 2}, {'B', 'B', 'B', 'B'});
  return d;
}

// x0 and x1 alike in the rows x0 + x1 + y <= 3 and x0 + x1 + y <= 3 (y with a cost of its own).
premodeldef copies(char type) {
  return defmodel({-1, -1, -2}, {0, 0, 0}, {4, 4, 1}, {{1, 1, 1}, {1, 1, 1}}, {'<', '<'}, {3, 3},
                  {type, type, 'C'});
}

// The path x0 - x1 - ... - x6 of continuous columns (rows x_i + x_(i+1) <= 1): one round tells
// the ends from the inner columns, and the columns fail the exact check there.
premodeldef path() {
  const int k = 7;
  premodeldef d;
  d.obj.assign(k, -1);
  d.lb.assign(k, 0);
  d.ub.assign(k, 1);
  for (int r = 0; r < k - 1; ++r) {
    std::vector<double> row(k, 0.0);
    row[r] = row[r + 1] = 1;
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(1);
  }
  return d;
}

TEST(PreSymmetryFold, Table) {
  struct foldcase {
    const char *name;
    premodeldef def;
    int reduce;
    int32_t flagged;  // a column given a flag bit, or -1
    int32_t status;
    std::vector<int32_t> folded;  // columns substituted away
    int32_t rows;                 // live rows after
    int32_t maxrounds = 20000;
    int passes = -1;  // ZELV_PAR_PRESYMMPASSES
    workform form = workform::lists;
  };
  const std::vector<foldcase> cases = {
      {"continuous copies fold", copies('C'), 1, -1, PRESYM_EXACT, {1}, 1},
      {"integer copies in shared rows stay", copies('I'), 1, -1, PRESYM_NONE, {}, 2},
      {"two blocks of binaries become one", twoblocks(), 1, -1, PRESYM_EXACT, {2, 3}, 2},
      {"a flagged column is never folded", twoblocks(), 1, 2, PRESYM_NONE, {}, 4},
      {"the test changes nothing", twoblocks(), 0, -1, PRESYM_EXACT, {}, 4},
      {"the test on the compressed arrays",
       copies('C'),
       0,
       -1,
       PRESYM_EXACT,
       {},
       2,
       20000,
       -1,
       workform::compressed},
      {"an approximate partition changes nothing", path(), 1, -1, PRESYM_APPROX, {}, 6, 1, 1},
  };
  for (const foldcase &c : cases) {
    SCOPED_TRACE(c.name);
    changedwork t(c.def, c.form, true, {{"ZELV_PAR_PRESYMMPASSES", c.passes}});
    prewmodel *w = t.w();
    ASSERT_NE(w, nullptr);
    if (c.flagged >= 0) w->colflags[c.flagged] |= PRE_FPRIO;
    w->work = t.work();
    int32_t status = -9;
    ASSERT_EQ(presymmetry(t.env(), w, c.maxrounds, c.reduce, &status, 0, 1.01, 1e100), 0);
    EXPECT_EQ(status, c.status);
    for (int32_t j = 0; j < w->ncols; ++j) {
      const bool gone = std::find(c.folded.begin(), c.folded.end(), j) != c.folded.end();
      EXPECT_EQ(w->colcnt[j] == PRE_COLSUBST, gone) << j;
    }
    EXPECT_EQ(livecount(w->rowcnt, w->nrows), c.rows);
    EXPECT_EQ(countkind(w, 19), c.folded.empty() ? 0 : static_cast<int32_t>(c.folded.size()));
    if (c.form == workform::lists) {
      EXPECT_EQ(wcheck(w), "");
    }
  }
}

// The kind-19 record of the continuous copies lists the cell, representative first.
TEST(PreSymmetryFold, RecordListsTheCell) {
  changedwork t(copies('C'));
  prewmodel *w = t.w();
  int32_t status = 0;
  ASSERT_EQ(presymmetry(t.env(), w, 20000, 1, &status, 0, 1.01, 1e100), 0);
  const prerec *r = w->records;
  while (r != nullptr && r->kind != 19) r = r->next;
  ASSERT_NE(r, nullptr);
  const auto *p = static_cast<const prek19 *>(r->payload);
  EXPECT_EQ(p->v, 0);
  ASSERT_EQ(p->n, 2);
  EXPECT_EQ(p->cols[0], 0);
  EXPECT_EQ(p->cols[1], 1);
  // Folded: x0 carries both copies' cost and coefficients.
  EXPECT_EQ(w->obj[0], -2);
}

// k copies of a random block of integer columns (each copy in rows of its own, the same data),
// sometimes a row shared by the copies' first columns, sometimes an SOS1 set over one copy;
// both senses.
premodeldef replicated(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int k = pick(2, 3), nb = pick(2, 12 / k > 3 ? 3 : 12 / k), mb = pick(1, 2);
  premodeldef d;
  d.sense = pick(0, 1) == 0 ? 1 : -1;
  std::vector<double> obj(nb), ub(nb);
  std::vector<char> type(nb);
  for (int j = 0; j < nb; ++j) {
    obj[j] = pick(-4, 4);
    ub[j] = pick(1, 2);
    type[j] = ub[j] == 1 ? 'B' : 'I';
  }
  std::vector<std::vector<double>> brow(mb, std::vector<double>(nb));
  std::vector<double> brhs(mb);
  std::vector<char> bsense(mb);
  for (int r = 0; r < mb; ++r) {
    for (int j = 0; j < nb; ++j) brow[r][j] = pick(-2, 3);
    brhs[r] = pick(0, 4);
    bsense[r] = pick(0, 3) == 0 ? '=' : (pick(0, 1) == 0 ? '<' : '>');
    if (bsense[r] == '=') brhs[r] = std::max(0.0, brow[r][0]);  // x = e0 stays feasible
  }
  const int n = k * nb;
  for (int c = 0; c < k; ++c) {
    for (int j = 0; j < nb; ++j) {
      d.obj.push_back(obj[j]);
      d.lb.push_back(0);
      d.ub.push_back(ub[j]);
      d.types.push_back(type[j]);
    }
    for (int r = 0; r < mb; ++r) {
      std::vector<double> row(n, 0.0);
      for (int j = 0; j < nb; ++j) row[c * nb + j] = brow[r][j];
      d.rows.push_back(row);
      d.senses.push_back(bsense[r]);
      d.rhs.push_back(brhs[r]);
    }
  }
  if (pick(0, 2) == 0) {
    std::vector<double> row(n, 0.0);
    for (int c = 0; c < k; ++c) row[c * nb] = 1;
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(pick(1, k - 1));
  }
  if (pick(0, 3) == 0) {
    std::vector<int> members;
    for (int j = 0; j < nb; ++j) members.push_back(j);
    d.sos.emplace_back(1, members);
  }
  return d;
}

TEST(PreSymmetryFold, SeededReplicatedBlocksKeepTheirOptimum) {
  int fired = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = replicated(seed);
    {
      changedwork t(d);
      int32_t status = 0;
      ASSERT_EQ(presymmetry(t.env(), t.w(), 20000, 1, &status, 0, 1.01, 1e100), 0);
      fired += status > 0 ? 1 : 0;
    }
    checkpresolvedoptimum(d, 1, false, {{"Symmetry", 2}});
  }
  EXPECT_GE(fired, 10);
}

// The same models optimized end to end (presolve and search) at both symmetry levels.
TEST(PreSymmetryFold, SeededReplicatedBlocksSolveToTheirOptimum) {
  for (uint32_t seed = 1; seed <= 30; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = replicated(seed);
    const enumerated original = enumeratefull(d);
    for (const char *level : {"-1", "2"}) {
      const solvedmodel r = solvedef(d, {{"Symmetry", level}, {"MIPGap", "0"}});
      if (original.value == NOPOINT) {
        EXPECT_NE(r.status, ZLV_OPTIMAL);
        continue;
      }
      ASSERT_EQ(r.status, ZLV_OPTIMAL);
      EXPECT_NEAR(r.value, original.value, 1e-6 * (1 + std::fabs(original.value)));
      // Every column is integer: the point within the tolerances, and its rounding in the SOS
      // sets too.
      EXPECT_LE(violation(d, r.x, true), 1e-6);
      std::vector<double> xr = r.x;
      for (double &v : xr) v = std::round(v);
      EXPECT_TRUE(feasiblefull(d, xr));
    }
  }
}

premodeldef mirrored(uint32_t seed);
enumerated enumeratework(const prewmodel *w);

// Records of a kind that the main presolve of d leaves, with the integer parameters given.
int32_t presolvedkind(const premodeldef &d, int32_t kind,
                      const std::vector<std::pair<const char *, int>> &params) {
  premodel pm(d);
  for (const auto &[name, value] : params) ZLVsetintparam(pm.env(), name, value);
  workctr work;
  workctrinit(&work, 0);
  int status = -1;
  EXPECT_EQ(prepresolve(pm.model(), 1, nullptr, &work, &status), 0);
  int32_t k = 0;
  const pretrans *t = pm.model()->pretrans;
  for (const prerec *r = t != nullptr ? t->records : nullptr; r != nullptr; r = r->next) {
    k += r->kind == kind ? 1 : 0;
  }
  return k;
}

// Three copies of the block {3a + 5b + 7c <= 13, a + 2b + 3c >= 4} over integers in [0, 2] with
// costs -4, -7 and -9 (the other reductions keep the copies alike and leave them open): the
// folding runs in the main presolve with Symmetry and DualReductions on and keeps the optimum,
// and leaves no record with either off.
premodeldef threecopies(int sense) {
  premodeldef d;
  d.sense = sense;
  const int k = 3, n = 3 * k;
  for (int c = 0; c < k; ++c) {
    for (double cost : {-4.0, -7.0, -9.0}) d.obj.push_back(sense * cost);
    std::vector<double> r1(n, 0.0), r2(n, 0.0);
    r1[3 * c] = 3, r1[3 * c + 1] = 5, r1[3 * c + 2] = 7;
    r2[3 * c] = 1, r2[3 * c + 1] = 2, r2[3 * c + 2] = 3;
    d.rows.push_back(r1);
    d.senses.push_back('<');
    d.rhs.push_back(13);
    d.rows.push_back(r2);
    d.senses.push_back('>');
    d.rhs.push_back(4);
  }
  d.lb.assign(n, 0);
  d.ub.assign(n, 2);
  d.types.assign(n, 'I');
  return d;
}

TEST(PreSymmetryGates, FoldingOnlyWithSymmetryAndDualReductions) {
  for (int sense : {1, -1}) {
    SCOPED_TRACE(sense);
    const premodeldef d = threecopies(sense);
    EXPECT_GT(presolvedkind(d, 19, {{"Symmetry", 2}}), 0);
    EXPECT_EQ(presolvedkind(d, 19, {{"Symmetry", 0}}), 0);
    EXPECT_EQ(presolvedkind(d, 19, {{"Symmetry", 2}, {"DualReductions", 0}}), 0);
    checkpresolvedoptimum(d, 1, false, {{"Symmetry", 2}});
  }
}

TEST(PreSymmTrans, Table) {
  struct transcase {
    const char *name;
    premodeldef def;
    int32_t splits;
    std::vector<double> obj;  // objective of every column after
    double objcon;
    std::vector<std::vector<double>> rows;  // rows after (dense over all columns), rhs last
  };
  const std::vector<transcase> cases = {
      {"positive binaries stay",
       defmodel({1, 2}, {0, 0}, {1, 1}, {{1, -1}}, {'<'}, {0}, {'B', 'B'}),
       0,
       {1, 2},
       0,
       {{1, -1, 0}}},
      {"a mirrored pair is oriented",
       defmodel({1, -1}, {0, 0}, {1, 1}, {{1, -1}}, {'<'}, {0}, {'B', 'B'}),
       0,
       {1, 1},
       -1,
       {{1, 1, 1}}},
      {"a binary alike to its complement splits",
       defmodel({0, 1}, {0, 0}, {1, 1}, {{1, 1}, {-1, 1}}, {'<', '<'}, {1, 0}, {'B', 'C'}),
       1,
       {0, 1, 0},
       0,
       {{1, 1, 0, 1}, {0, 1, 1, 1}, {1, 0, 1, 1}}},
  };
  for (const transcase &c : cases) {
    SCOPED_TRACE(c.name);
    changedwork t(c.def);
    prewmodel *w = t.w();
    const double objcon = w->objcon;
    ASSERT_EQ(presymmtrans(t.env(), w), 0);
    EXPECT_EQ(w->symmtransdone, c.splits);
    ASSERT_EQ(w->ncols, static_cast<int32_t>(c.obj.size()));
    for (int32_t j = 0; j < w->ncols; ++j) EXPECT_EQ(w->obj[j], c.obj[j]) << j;
    EXPECT_EQ(w->objcon - objcon, c.objcon);
    ASSERT_EQ(w->nrows, static_cast<int32_t>(c.rows.size()));
    for (int32_t i = 0; i < w->nrows; ++i) {
      std::vector<double> row(static_cast<size_t>(w->ncols) + 1, 0.0);
      for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
        if (e->col >= 0) row[e->col] += e->coef;
      }
      row[w->ncols] = w->rhs[i];
      EXPECT_EQ(row, c.rows[i]) << "row " << i;
    }
    EXPECT_EQ(wcheck(w), "");
  }
}

TEST(PreSymmTrans, SosSetsStopIt) {
  premodeldef d = defmodel({1, -1}, {0, 0}, {1, 1}, {{1, -1}}, {'<'}, {0}, {'B', 'B'});
  d.sos.push_back({1, {0, 1}});
  changedwork t(d);
  ASSERT_EQ(presymmtrans(t.env(), t.w()), 0);
  EXPECT_EQ(t.w()->obj[1], -1);
  EXPECT_EQ(countkind(t.w(), 9), 0);
}

// Random binary models built from mirrored pairs: x with cost c in rows a, x' with cost -c in
// rows -a (right-hand sides shifted), and balanced binaries of cost 0; both senses.
premodeldef mirrored(uint32_t seed) {
  std::mt19937 rng(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  const int pairs = pick(1, 3), m = pick(2, 4);
  premodeldef d;
  d.sense = pick(0, 1) == 0 ? 1 : -1;
  std::vector<std::vector<double>> rows(m);
  std::vector<double> rhs(m);
  for (int p = 0; p < pairs; ++p) {
    const double c = pick(1, 3);
    d.obj.push_back(c);
    d.obj.push_back(-c);
    const int r = pick(0, m - 1), s = pick(0, m - 1);
    for (int i = 0; i < m; ++i) {
      const double a = i == r ? pick(1, 3) : 0;
      rows[i].push_back(a);
      rows[i].push_back(i == s ? -a - pick(0, 1) : 0);
    }
  }
  const int balanced = pick(0, 2);
  for (int b = 0; b < balanced; ++b) {
    d.obj.push_back(0);
    const int r = pick(0, m - 1), s = (r + 1) % m;
    for (int i = 0; i < m; ++i) rows[i].push_back(i == r ? 1 : (i == s ? -1 : 0));
  }
  const int n = static_cast<int>(d.obj.size());
  d.lb.assign(n, 0);
  d.ub.assign(n, 1);
  d.types.assign(n, 'B');
  for (int i = 0; i < m; ++i) {
    d.rows.push_back(rows[i]);
    d.senses.push_back(pick(0, 2) == 0 ? '>' : '<');
    d.rhs.push_back(pick(-1, 2));
  }
  return d;
}

// After the transformation the working model (minimised, with its objective constant) has the
// original's optimum, and its best point mapped back (a complemented x is 1 - x', split columns
// dropped) is feasible for the original.
TEST(PreSymmTrans, SeededMirroredModelsKeepTheirOptimum) {
  int fired = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const premodeldef d = mirrored(seed);
    const enumerated original = enumeratefull(d);
    changedwork t(d);
    prewmodel *w = t.w();
    ASSERT_EQ(presymmtrans(t.env(), w), 0);
    fired += countkind(w, 9) + w->symmtransdone > 0 ? 1 : 0;
    const enumerated reduced = enumeratework(w);
    if (original.value == NOPOINT) {
      EXPECT_EQ(reduced.value, NOPOINT);
      continue;
    }
    ASSERT_NE(reduced.value, NOPOINT);
    const double tol = 1e-9 * (1 + std::fabs(original.value));
    EXPECT_NEAR(reduced.value, d.sense * original.value, tol);
    std::vector<double> x = reduced.x;
    for (const prerec *r = w->records; r != nullptr; r = r->next) {
      if (r->kind != 9) continue;
      const auto *p = static_cast<const prek09 *>(r->payload);
      x[p->col] = p->shift + p->scale * x[p->col];
    }
    x.resize(d.obj.size());
    EXPECT_TRUE(feasiblefull(d, x));
    EXPECT_NEAR(objective(d, x), original.value, tol);
    checkpresolvedoptimum(d, 1, false, {{"ZELV_PAR_SYMMTRANS", 2}});
  }
  EXPECT_GE(fired, 10);
}

// Six columns in rows of their own (column j in row j), the bounds given.
premodeldef sixcols(std::vector<double> lb, std::vector<double> ub) {
  premodeldef d;
  for (int j = 0; j < 6; ++j) {
    d.obj.push_back(-1.0 - j);
    std::vector<double> row(6, 0.0);
    row[j] = 1;
    d.rows.push_back(row);
    d.senses.push_back('<');
    d.rhs.push_back(ub[j] + 1);
  }
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.types.assign(6, 'I');
  return d;
}

struct structs {
  std::vector<int32_t> kind, start{0}, pairs;
  void add(int32_t k, std::vector<std::pair<int32_t, int32_t>> p) {
    kind.push_back(k);
    for (const auto &[u, v] : p) {
      pairs.push_back(u);
      pairs.push_back(v);
    }
    start.push_back(static_cast<int32_t>(pairs.size()));
  }
  presymstructs rec() {
    presymstructs r;
    r.n = static_cast<int32_t>(kind.size());
    r.kind = kind.data();
    r.start = start.data();
    r.pairs = pairs.data();
    return r;
  }
};

TEST(PreMipAggr, Table) {
  const std::vector<double> lb0(6, 0.0), ub3(6, 3.0);
  struct aggcase {
    const char *name;
    premodeldef def;
    structs s;
    std::vector<int32_t> merged;  // columns removed
    std::vector<int32_t> kinds;   // kinds after
    int32_t out;
    std::vector<std::pair<int32_t, std::pair<double, double>>> bounds;  // after
  };
  std::vector<aggcase> cases;
  {
    structs s;
    s.add(3, {{0, 1}, {2, 3}});
    s.add(3, {{0, 1}});
    cases.push_back({"the second of two overlapping structures goes",
                     sixcols(lb0, ub3),
                     s,
                     {1, 3},
                     {3, 0},
                     0,
                     {}});
  }
  {
    structs s;
    s.add(4, {{0, 1}, {1, 2}});
    cases.push_back({"a chain (a, b), (b, c) is skipped", sixcols(lb0, ub3), s, {}, {4}, 0, {}});
  }
  {
    structs s;
    s.add(3, {{0, 1}, {2, 3}});
    cases.push_back({"disjoint bounds stop the structure after intersecting the pairs before",
                     sixcols({0, 1, 0, 2, 0, 0}, {3, 2, 1, 3, 3, 3}),
                     s,
                     {},
                     {3},
                     0,
                     {{0, {1, 2}}, {1, {1, 2}}, {2, {0, 1}}, {3, {2, 3}}}});
  }
  {
    structs s;
    s.add(5, {{0, 1}, {1, 2}});
    cases.push_back(
        {"kind 5 joins a chain into one class", sixcols(lb0, ub3), s, {1, 2}, {5}, 2, {}});
  }
  for (aggcase &c : cases) {
    SCOPED_TRACE(c.name);
    changedwork t(c.def);
    prewmodel *w = t.w();
    presymstructs rec = c.s.rec();
    int32_t out = -1;
    ASSERT_EQ(premipaggrrec(w, t.env(), &rec, 0, &out), 0);
    EXPECT_EQ(out, c.out);
    for (int32_t j = 0; j < 6; ++j) {
      const bool gone = std::find(c.merged.begin(), c.merged.end(), j) != c.merged.end();
      EXPECT_EQ(w->colcnt[j] < 0, gone) << j;
    }
    EXPECT_EQ(c.s.kind, c.kinds);
    for (const auto &[j, b] : c.bounds) {
      EXPECT_EQ(w->lb[j], b.first) << j;
      EXPECT_EQ(w->ub[j], b.second) << j;
    }
    EXPECT_EQ(wcheck(w), "");
  }
}

// Kind 3 moves the objective of the second column to the first and deletes the second's rows.
TEST(PreMipAggr, KindThreeDeletesTheSecondColumnsRows) {
  changedwork t(sixcols(std::vector<double>(6, 0.0), std::vector<double>(6, 3.0)));
  prewmodel *w = t.w();
  structs s;
  s.add(3, {{0, 1}, {2, 3}});
  presymstructs rec = s.rec();
  int32_t out = 0;
  ASSERT_EQ(premipaggrrec(w, t.env(), &rec, 0, &out), 0);
  EXPECT_EQ(w->obj[0], -3);
  EXPECT_EQ(w->obj[2], -7);
  EXPECT_EQ(w->obj[1], 0);
  EXPECT_LT(w->rowcnt[1], 0);
  EXPECT_LT(w->rowcnt[3], 0);
  EXPECT_GE(w->rowcnt[0], 0);
  EXPECT_EQ(countkind(w, 2), 2);
}

// With general constraints, a kind-5 structure whose first column is used by one is ignored.
TEST(PreMipAggr, GeneralConstraintColumnsStopKindFive) {
  changedwork t(sixcols(std::vector<double>(6, 0.0), std::vector<double>(6, 3.0)));
  prewmodel *w = t.w();
  w->ngencons = 1;
  w->colflags[0] |= PRE_FGEN;
  structs s;
  s.add(5, {{0, 1}});
  s.add(5, {{2, 3}});
  presymstructs rec = s.rec();
  int32_t out = 0;
  ASSERT_EQ(premipaggrrec(w, t.env(), &rec, 0, &out), 0);
  EXPECT_EQ(s.kind, (std::vector<int32_t>{0, 5}));
  EXPECT_GE(w->colcnt[1], 0);
  EXPECT_LT(w->colcnt[3], 0);
  w->ngencons = 0;
  w->colflags[0] = 0;
}

// A second column with a quadratic objective term keeps its structure whole: identifying it
// would leave the term on a removed column.
TEST(PreMipAggr, FlaggedSecondColumnRefusesItsStructure) {
  premodeldef d = sixcols(std::vector<double>(6, 0.0), std::vector<double>(6, 3.0));
  d.qobj.emplace_back(3, 3, 1.0);
  changedwork t(d);
  prewmodel *w = t.w();
  ASSERT_NE(w->colflags[3] & PRE_FQOBJ, 0);
  structs s;
  s.add(3, {{0, 1}, {2, 3}});
  presymstructs rec = s.rec();
  int32_t out = 0;
  ASSERT_EQ(premipaggrrec(w, t.env(), &rec, 0, &out), 0);
  for (int32_t j = 0; j < 4; ++j) EXPECT_GE(w->colcnt[j], 0) << j;
  EXPECT_EQ(countkind(w, 2), 0);
}

// An SOS set whose member was fixed earlier stays when other columns merge.
TEST(PreMipAggr, SosSetsOfEarlierRemovalsStay) {
  premodeldef d = sixcols(std::vector<double>(6, 0.0), std::vector<double>(6, 3.0));
  d.sos.push_back({1, {2, 3, 4}});
  changedwork t(d);
  prewmodel *w = t.w();
  // Column 4 left the model before: its row deleted, the column fixed at 0.
  predelrowneg(w, 4);
  w->lb[4] = w->ub[4] = 0;
  w->colcnt[4] = PRE_COLFIXED;
  structs s;
  s.add(3, {{0, 1}});
  presymstructs rec = s.rec();
  int32_t out = 0;
  ASSERT_EQ(premipaggrrec(w, t.env(), &rec, 0, &out), 0);
  EXPECT_LT(w->colcnt[1], 0);
  ASSERT_EQ(w->nsos, 1);
  EXPECT_EQ(w->sostype[0], 1);
  EXPECT_EQ(w->ndelsos, 0);
}

// The best point of a working model by enumeration (live columns over their integer boxes, live
// rows, live SOS sets), in the minimisation form with the objective constant.
enumerated enumeratework(const prewmodel *w) {
  std::vector<int32_t> cols;
  for (int32_t j = 0; j < w->ncols; ++j) {
    if (w->colcnt[j] >= 0) cols.push_back(j);
  }
  std::vector<double> x(static_cast<size_t>(w->ncols), 0.0);
  enumerated best;
  for (int32_t j : cols) x[j] = w->lb[j];
  for (;;) {
    bool ok = true;
    for (int32_t i = 0; i < w->nrows && ok; ++i) {
      if (w->rowcnt[i] < 0) continue;
      double a = 0;
      for (const prenode *e = w->rowhead[i]; e != nullptr; e = e->nextinrow) {
        if (e->col >= 0) a += e->coef * x[e->col];
      }
      ok = w->sense[i] == '=' ? std::fabs(a - w->rhs[i]) <= 1e-9 : a <= w->rhs[i] + 1e-9;
    }
    for (int32_t s = 0; s < w->nsos && ok; ++s) {
      if (w->sostype[s] <= 0) continue;
      int nz = 0, first = -1, last = -1;
      for (int32_t p = w->sosbeg[s]; p < w->sosend[s]; ++p) {
        if (x[w->sosmem[p]] != 0) {
          ++nz;
          if (first < 0) first = p;
          last = p;
        }
      }
      ok = w->sostype[s] == 1 ? nz <= 1 : (nz <= 2 && last - first <= 1);
    }
    if (ok) {
      double v = w->objcon;
      for (int32_t j : cols) v += w->obj[j] * x[j];
      if (best.value == NOPOINT || v < best.value - 1e-9) {
        best.value = v;
        best.x = x;
      }
    }
    size_t k = 0;
    for (; k < cols.size(); ++k) {
      const int32_t j = cols[k];
      if (x[j] + 1 <= w->ub[j] + 1e-9) {
        x[j] += 1;
        break;
      }
      x[j] = w->lb[j];
    }
    if (k == cols.size()) break;
  }
  return best;
}

// Two copies of a random block of integer columns in rows of their own with a permutation that
// swaps the copies: a kind-3 structure pairing copy 0 (first columns) with copy 1 (second).
// After the aggregation the best point of the working model, with each second column set to
// its first, is feasible for the original and reaches its optimum.
TEST(PreMipAggr, SeededSwappedCopiesKeepTheirOptimum) {
  int merged = 0;
  for (uint32_t seed = 1; seed <= 60; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    premodeldef d = replicated(seed);
    // Only the copies of two-copy models without a shared row are swapped by a permutation
    // that leaves the rest alone.
    const int n = static_cast<int>(d.obj.size());
    if (n % 2 != 0) continue;
    const int nb = n / 2;
    bool shared = false;
    for (const auto &row : d.rows) {
      bool a = false, b = false;
      for (int j = 0; j < n; ++j) {
        if (row[j] == 0) continue;
        a = a || j < nb;
        b = b || j >= nb;
      }
      shared = shared || (a && b);
    }
    bool same = true;
    for (int j = 0; j < nb; ++j) same = same && d.obj[j] == d.obj[nb + j];
    if (shared || !same || !d.sos.empty()) continue;
    const enumerated original = enumeratefull(d);
    changedwork t(d);
    prewmodel *w = t.w();
    structs s;
    std::vector<std::pair<int32_t, int32_t>> p;
    for (int j = 0; j < nb; ++j) p.emplace_back(j, nb + j);
    s.add(3, p);
    presymstructs rec = s.rec();
    int32_t out = 0;
    ASSERT_EQ(premipaggrrec(w, t.env(), &rec, 0, &out), 0);
    merged += w->colcnt[nb] < 0 ? 1 : 0;
    const enumerated reduced = enumeratework(w);
    if (original.value == NOPOINT) {
      EXPECT_EQ(reduced.value, NOPOINT);
      continue;
    }
    ASSERT_NE(reduced.value, NOPOINT);
    std::vector<double> x = reduced.x;
    for (int j = 0; j < nb; ++j) {
      if (w->colcnt[nb + j] < 0) x[nb + j] = x[j];
    }
    x.resize(static_cast<size_t>(n));
    EXPECT_TRUE(feasiblefull(d, x));
    const double tol = 1e-9 * (1 + std::fabs(original.value));
    EXPECT_NEAR(objective(d, x), original.value, tol);
    // The working model minimises: a maximisation's objective is negated there.
    EXPECT_NEAR(reduced.value, d.sense * original.value, tol);
  }
  EXPECT_GE(merged, 5);
}

}  // namespace
}  // namespace zelvon::test
