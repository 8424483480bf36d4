// The clique table and the implication list while the search runs: cliques and implications
// added after set-up are kept once, strengthen what is held, reach propagation at once (cliques)
// or after the clean (implications), and two complementary pairs tie their columns. Facts read off
// the enumerated points of small models and added through node pending records never cut off a
// feasible point when the domains propagate them.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "enumerate.h"
#include "mip/cuts/mipdomain.h"
#include "mip/cuts/mipimplic.h"
#include "mip/cuts/nodepending.h"
#include "mip/mip.h"
#include "mip/propagate/obbt.h"
#include "mip/propagate/propdomain.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

class CliqueTable : public miptest::MipEnv {
 protected:
  // A search over n free binaries and no rows (its clique table starts empty).
  mipsearch *freebinaries(int n) {
    miptest::mipdef d;
    d.obj.assign(n, 1.0);
    ZLVmodel *m = build(d);
    EXPECT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    return s;
  }
  workctr wc;
};

std::vector<int32_t> cliqueof(const mipcliquetab *t, int32_t c) {
  std::vector<int32_t> v(t->members + t->beg[c], t->members + t->beg[c + 1]);
  std::sort(v.begin(), v.end());
  return v;
}

// Every clique of the table that holds lit, through the table's reader.
std::vector<int32_t> cliquesof(const mipcliquetab *t, int32_t lit) {
  std::vector<int32_t> out;
  mipcliqueeach(t, lit, [&](int32_t c) {
    out.push_back(c);
    return true;
  });
  std::sort(out.begin(), out.end());
  return out;
}

TEST_F(CliqueTable, AddedCliquesAreKeptOnceAndReachedBeforeAndAfterTheClean) {
  mipsearch *s = freebinaries(6);
  mipcliquetab *t = s->cliques;
  ASSERT_NE(t, nullptr);
  ASSERT_EQ(t->count, 0);
  const std::vector<std::vector<int32_t>> adds = {{3, ~5},      {3, ~5}, {~5, 3}, {0, 1, 2},
                                                  {2, 1, 0, 1}, {~0, 4}, {5},     {}};
  for (const auto &q : adds) {
    ASSERT_EQ(mipaddclique(env, t, s, static_cast<int32_t>(q.size()), q.data(), 0), 0);
  }
  ASSERT_EQ(t->count, 3);
  EXPECT_EQ(cliqueof(t, 0), (std::vector<int32_t>{~5, 3}));
  EXPECT_EQ(cliqueof(t, 1), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(cliqueof(t, 2), (std::vector<int32_t>{~0, 4}));
  struct pair {
    int32_t a, b;
    int conflict;
  };
  const std::vector<pair> pairs = {{3, ~5, 1}, {~5, 3, 1}, {3, 5, 0},  {0, 2, 1}, {2, 1, 1},
                                   {0, 4, 0},  {~0, 4, 1}, {4, ~0, 1}, {1, 4, 0}, {3, 3, 0}};
  for (int cleaned = 0; cleaned < 2; ++cleaned) {
    SCOPED_TRACE(cleaned);
    for (const pair &p : pairs)
      EXPECT_EQ(mipcliqueconflict(t, p.a, p.b), p.conflict) << p.a << " " << p.b;
    EXPECT_EQ(cliquesof(t, 1), (std::vector<int32_t>{1}));
    EXPECT_EQ(cliquesof(t, ~0), (std::vector<int32_t>{2}));
    EXPECT_EQ(cliquesof(t, 0), (std::vector<int32_t>{1}));
    EXPECT_TRUE(cliquesof(t, ~3).empty());
    ASSERT_EQ(mipcliqueclean(env, t, &wc), 0);
    EXPECT_EQ(t->indexed, t->count);
  }
  // Walking the index directly sees the cliques after the clean.
  const int32_t slot = 1;
  ASSERT_EQ(t->litbeg[slot + 1] - t->litbeg[slot], 1);
  EXPECT_EQ(t->litcliques[t->litbeg[slot]], 1);
  // Further additions after a clean chain on top of the index; a repeat of an indexed clique is
  // still refused.
  const std::vector<int32_t> again = {4, ~0};
  const std::vector<int32_t> more = {1, 3};
  ASSERT_EQ(mipaddclique(env, t, s, 2, again.data(), 0), 0);
  ASSERT_EQ(mipaddclique(env, t, s, 2, more.data(), 0), 0);
  EXPECT_EQ(t->count, 4);
  EXPECT_EQ(cliquesof(t, 1), (std::vector<int32_t>{1, 3}));
  EXPECT_EQ(mipcliqueconflict(t, 3, 1), 1);
  EXPECT_EQ(mipcliqueconflict(t, 3, ~5), 1);
  mipfree(env, &s);
}

TEST_F(CliqueTable, ComplementaryPairsTieTheirColumns) {
  struct tiecase {
    const char *name;
    std::vector<int32_t> first, second;
  };
  const std::vector<tiecase> cases = {
      {"x1 + x2 <= 1 and (1 - x1) + (1 - x2) <= 1: x1 = 1 - x2", {1, 2}, {~1, ~2}},
      {"x1 + (1 - x2) <= 1 and (1 - x1) + x2 <= 1: x1 = x2", {1, ~2}, {~1, 2}},
      {"in the other order", {~2, 1}, {2, ~1}},
  };
  for (const tiecase &c : cases) {
    SCOPED_TRACE(c.name);
    mipsearch *s = freebinaries(3);
    mipcliquetab *t = s->cliques;
    ASSERT_EQ(mipaddclique(env, t, s, 2, c.first.data(), 1), 0);
    EXPECT_EQ(s->substpartner, nullptr);
    ASSERT_EQ(mipaddclique(env, t, s, 2, c.second.data(), 1), 0);
    ASSERT_NE(s->substpartner, nullptr);
    int32_t y = -1;
    for (int32_t j = 0; j < 3; ++j) {
      if (s->substpartner[j] >= 0) {
        EXPECT_EQ(y, -1);
        y = j;
      }
    }
    ASSERT_GE(y, 0);
    const int32_t k = s->substpartner[y];
    EXPECT_TRUE((y == 1 && k == 2) || (y == 2 && k == 1));
    EXPECT_EQ(s->substremovable, 1);
    // The recorded relation holds at every 0/1 point that satisfies both cliques.
    int points = 0;
    for (int mask = 0; mask < 8; ++mask) {
      double x[3] = {static_cast<double>(mask & 1), static_cast<double>((mask >> 1) & 1),
                     static_cast<double>((mask >> 2) & 1)};
      auto ok = [&](const std::vector<int32_t> &q) {
        return litvalue(q[0], x) + litvalue(q[1], x) <= 1.0;
      };
      if (!ok(c.first) || !ok(c.second)) continue;
      ++points;
      EXPECT_EQ(x[y], s->substscale[y] * x[k] + s->substoffset[y]) << mask;
    }
    EXPECT_EQ(points, 4);
    mipfree(env, &s);
  }
}

TEST_F(CliqueTable, FoundMembersAgainstTheirLimit) {
  mipsearch *s = freebinaries(8);
  mipcliquetab *t = s->cliques;
  t->memberlimit = 4;
  struct step {
    std::vector<int32_t> lits;
    int full;
  };
  const std::vector<step> steps = {
      {{0, 1}, 0}, {{2, 3}, 1}, {{4, 5, 6, 7}, 1}, {{~0, ~1, ~2, ~3, ~4, ~5, ~6, ~7}, 2}};
  for (const step &st : steps) {
    ASSERT_EQ(mipaddclique(env, t, s, static_cast<int32_t>(st.lits.size()), st.lits.data(), 0), 0);
    EXPECT_EQ(mipcliquetabfull(t), st.full) << t->foundmembers;
  }
  // The clique machinery stops adding once the table is full.
  const std::vector<int32_t> pair = {~6, 7};
  ASSERT_EQ(cutcliquerecord(s, nullptr, 2, pair.data(), &wc), 0);
  EXPECT_EQ(t->count, 4);
  mipfree(env, &s);
}

TEST_F(CliqueTable, AddedCliquesPropagateInTheSearchDomain) {
  mipsearch *s = freebinaries(4);
  const std::vector<int32_t> q = {0, 1, ~2};
  ASSERT_EQ(mipaddcliquebuf(s, nullptr, 3, q.data()), 0);
  // Not cleaned yet: the domain reaches the clique through its chains.
  ASSERT_EQ(mipchgbound(s, 0, '>', &wc, 1.0), 0);
  EXPECT_EQ(mipcurub(s)[1], 0.0);
  EXPECT_EQ(mipcurlb(s)[2], 1.0);
  EXPECT_EQ(mipcurlb(s)[3], 0.0);
  EXPECT_EQ(mipcurub(s)[3], 1.0);
  EXPECT_EQ(mipdominfeas(s), 0);
  mipfree(env, &s);
}

// Cliques from the rows at set-up: a cover row a (x0 + x1 + x2) >= b over binaries reads, in
// its complemented literals, "at most one column at 0" only when one column alone falls short
// of b by more than the tolerance. A row whose right-hand side exceeds a by rounding noise
// (4e-8 relative) is met within FeasibilityTol by one column at 1: no clique, and the solve of
// min 3 x0 + 2 x1 + x2 over it takes x2 alone.
TEST_F(CliqueTable, CoverRowsGiveCliquesOnlyBeyondTheirTolerance) {
  const struct {
    double a, b;
    bool clique;
    double optimum;
  } cases[] = {{0.27735009811261457, 0.2773501090678131, false, 1.0},
               {0.5, 1.0, true, 3.0},
               {0.5, 0.5, false, 1.0}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.b);
    miptest::mipdef d;
    d.addcol(3, 0, 1, 'B');
    d.addcol(2, 0, 1, 'B');
    d.addcol(1, 0, 1, 'B');
    d.rows = {{{{0, c.a}, {1, c.a}, {2, c.a}}, '>', c.b}};
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    ASSERT_NE(s->cliques, nullptr);
    EXPECT_EQ(mipcliqueconflict(s->cliques, ~0, ~1) != 0, c.clique);
    EXPECT_EQ(mipcliqueconflict(s->cliques, ~1, ~2) != 0, c.clique);
    mipfree(env, &s);
    for (int presolve : {-1, 0}) {
      ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", presolve), 0);
      ASSERT_EQ(ZLVoptimize(m), 0);
      int status = 0;
      ASSERT_EQ(ZLVgetintattr(m, "Status", &status), 0);
      ASSERT_EQ(status, ZLV_OPTIMAL);
      double obj = 0.0;
      ASSERT_EQ(ZLVgetdblattr(m, "ObjVal", &obj), 0);
      EXPECT_NEAR(obj, c.optimum, 1e-9) << "presolve " << presolve;
    }
  }
}

class ImplicationList : public CliqueTable {};

TEST_F(ImplicationList, StrengthTest) {
  struct strongcase {
    const char *name;
    char sense;
    double lower, upper, b;
    int strong;
  };
  // Range 10, lower bound 2: the threshold gain is 0.05 * min(10, 2) + 1e-4 = 0.1001.
  const std::vector<strongcase> cases = {
      {"gain exactly at the threshold", '>', 2.0, 12.0, 2.1001, 0},
      {"gain just above it", '>', 2.0, 12.0, 2.1002, 1},
      {"upper side just above it", '<', -12.0, -2.0, -2.1002, 1},
      {"no gain", '<', 0.0, 10.0, 10.0, 0},
      {"gain across the range", '<', 0.0, 1e-3, 0.0, 1},
      {"improves an infinite bound", '<', 0.0, 1e30, 1e6, 1},
      {"weakens the bound", '>', 2.0, 12.0, 1.0, 0},
  };
  for (const strongcase &c : cases) {
    EXPECT_EQ(mipimplicstrong(c.sense, c.lower, c.upper, c.b), c.strong) << c.name;
  }
}

TEST_F(ImplicationList, AddedImplicationsStrengthenAndPropagateAfterTheClean) {
  miptest::mipdef d;
  d.obj = {1, 1, 1};
  d.lb = {0, 0, -5};
  d.ub = {1, 10, 1e100};
  d.vtype = "BIC";
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  mipimpliclist *l = s->impl;
  ASSERT_NE(l, nullptr);
  const int32_t before = l->count;
  struct add {
    int32_t z, v, y;
    char sense;
    double b;
  };
  const std::vector<add> adds = {
      {0, 1, 1, '<', 4.0},    // new
      {0, 1, 1, '<', 3.0},    // strengthens it
      {0, 1, 1, '<', 5.0},    // weaker: nothing
      {0, 0, 1, '>', 6.0},    // new, other literal
      {0, 1, 2, '>', 1e9},    // |b| > 1e8
      {0, 1, 2, '<', 0.0},    // strong, but on an infinite upper bound
      {0, 1, 2, '>', 0.0},    // new
      {0, 0, 2, '>', -1e31},  // no gain
  };
  for (const add &a : adds) ASSERT_EQ(mipaddimplic(s, a.z, a.v, a.y, a.sense, a.b), 0);
  ASSERT_EQ(l->count, before + 3);
  auto find = [&](int32_t z, int32_t v, int32_t y, char sense) {
    for (int32_t k = 0; k < l->count; ++k) {
      const mipimplic &im = l->list[k];
      if (im.binary == z && im.value == v && im.col == y && im.sense == sense) return im.bound;
    }
    return -1e100;
  };
  EXPECT_EQ(find(0, 1, 1, '<'), 3.0);
  EXPECT_EQ(find(0, 0, 1, '>'), 6.0);
  EXPECT_EQ(find(0, 1, 2, '>'), 0.0);
  EXPECT_EQ(find(0, 1, 2, '<'), -1e100);
  ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
  EXPECT_EQ(l->indexed, l->count);
  // After the clean the entries are still found and a repeat still only strengthens.
  ASSERT_EQ(mipaddimplic(s, 0, 0, 1, '>', 7.0), 0);
  EXPECT_EQ(l->count, before + 3);
  EXPECT_EQ(find(0, 0, 1, '>'), 7.0);
  ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
  // Propagation over the indexes: x0 = 1 gives x1 <= 3 and x2 >= 0; x0 = 0 gives x1 >= 7.
  for (int v = 0; v < 2; ++v) {
    propdomain *dom = propdomcreate(env, &s->prob, mipcurlb(s), mipcurub(s), &wc);
    ASSERT_NE(dom, nullptr);
    propdomsetimpl(dom, s->impl, &wc);
    propchgbound(dom, 0, v == 1 ? '>' : '<', v, &wc);
    proppropagatek(dom, &wc);
    EXPECT_EQ(propdomub(dom)[1], v == 1 ? 3.0 : 10.0);
    EXPECT_EQ(propdomlb(dom)[1], v == 1 ? 0.0 : 7.0);
    EXPECT_EQ(propdomlb(dom)[2], v == 1 ? 0.0 : -5.0);
    propdomfree(env, &dom);
  }
  mipfree(env, &s);
}

// Implied bounds of row slacks (variable n + i) are kept beside those of columns: added,
// strengthened and rejected by the same rules, indexed after the columns by the clean, and moved
// by propagation when their binary is fixed; the readers that want bounds of columns pass them
// over. x0 binary, x1 in [0, 10], x2 in [4, 10], row 0: x1 + x2 <= 15, row 1: x1 - x2 >= -5.
TEST_F(ImplicationList, RowSlackEntriesAreKeptAndColumnReadersPassThemOver) {
  miptest::mipdef d;
  d.obj = {1, -1, -1};
  d.lb = {0, 0, 4};
  d.ub = {1, 10, 10};
  d.vtype = "BCC";
  d.rows.push_back({{{1, 1.0}, {2, 1.0}}, '<', 15.0});
  d.rows.push_back({{{1, 1.0}, {2, -1.0}}, '>', -5.0});
  ZLVmodel *m = build(d);
  ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
  workctrinit(&wc, 0);
  mipsearch *s = nullptr;
  ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
  mipimpliclist *l = s->impl;
  ASSERT_NE(l, nullptr);
  const int32_t n = s->prob.n;
  const int32_t rows = s->prob.m;
  ASSERT_EQ(n, 3);
  ASSERT_EQ(rows, 2);
  ASSERT_EQ(mipcurlb(s)[n + 0], 0.0);
  const int32_t before = l->count;
  struct add {
    const char *what;
    int32_t v, y;
    char sense;
    double b;
    int32_t grows;  // entries added by this call
  };
  const std::vector<add> adds = {
      {"slack of row 0 at least 4", 1, n + 0, '>', 4.0, 1},
      {"stronger: kept in place", 1, n + 0, '>', 5.0, 0},
      {"weaker: nothing", 1, n + 0, '>', 3.0, 0},
      {"too weak over the slack's bounds", 0, n + 0, '>', 0.0, 0},
      {"a row past the problem", 1, n + rows, '>', 1.0, 0},
      {"negative variable", 1, -1, '>', 1.0, 0},
  };
  for (const add &a : adds) {
    SCOPED_TRACE(a.what);
    const int32_t had = l->count;
    ASSERT_EQ(mipaddimplic(s, 0, a.v, a.y, a.sense, a.b), 0);
    EXPECT_EQ(l->count, had + a.grows);
  }
  ASSERT_EQ(l->count, before + 1);
  ASSERT_EQ(mipimplicclean(env, s, &wc), 0);
  // Indexed over the columns and then the row slacks.
  ASSERT_NE(l->colbeg, nullptr);
  EXPECT_EQ(l->colbeg[n + rows], l->count);
  int32_t onslack = -1;
  for (int32_t k = l->colmid[n + 0]; k < l->colbeg[n + 1]; ++k) {
    if (l->list[k].binary == 0 && l->list[k].value == 1) onslack = k;
  }
  ASSERT_GE(onslack, 0);
  EXPECT_EQ(l->list[onslack].sense, '>');
  EXPECT_EQ(l->list[onslack].bound, 5.0);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t k = l->colbeg[j]; k < l->colbeg[j + 1]; ++k) EXPECT_EQ(l->list[k].col, j);
  }
  // Readers over the columns: the slack entry is no bound of any column.
  const std::vector<double> x = {0.5, 5.0, 5.0};
  std::vector<int32_t> lower(static_cast<size_t>(n), -2), upper(static_cast<size_t>(n), -2);
  mipimplicbest(s, x.data(), lower.data(), upper.data(), &wc);
  for (int32_t j = 0; j < n; ++j) {
    if (lower[j] >= 0) {
      EXPECT_EQ(l->list[lower[j]].col, j);
    }
    if (upper[j] >= 0) {
      EXPECT_EQ(l->list[upper[j]].col, j);
    }
  }
  std::vector<int32_t> map(static_cast<size_t>(n), -1);
  mipimplicvubs(s, x.data(), map.data(), n, nullptr, &wc);
  for (int32_t j = 0; j < n; ++j) EXPECT_EQ(map[j], -1);
  std::vector<int32_t> out(static_cast<size_t>(n), -1);
  for (int32_t j = 0; j < n; ++j) {
    for (int32_t dir : {-1, 1}) {
      const int32_t count = mipimpliclistfor(s, out.data(), j, dir, n);
      for (int32_t k = 0; k < count; ++k) EXPECT_EQ(l->list[out[k]].col, j);
    }
  }
  // Propagation: x0 = 1 gives the slack of row 0 at least 5, so x1 + x2 <= 10 and x1 <= 6.
  for (int v = 0; v < 2; ++v) {
    SCOPED_TRACE(v);
    propdomain *dom = propdomcreate(env, &s->prob, mipcurlb(s), mipcurub(s), &wc);
    ASSERT_NE(dom, nullptr);
    propdomsetimpl(dom, s->impl, &wc);
    propchgbound(dom, 0, v == 1 ? '>' : '<', v, &wc);
    proppropagatek(dom, &wc);
    EXPECT_EQ(propdominfeas(dom), 0);
    EXPECT_EQ(propdomlb(dom)[n + 0], v == 1 ? 5.0 : 0.0);
    EXPECT_NEAR(propdomub(dom)[1], v == 1 ? 6.0 : 10.0, 1e-6);
    propdomfree(env, &dom);
  }
  mipfree(env, &s);
}

// A random model of binaries followed by general integers in [-1, 3], with the cliques between
// binary literals and the implications of binaries on the integers that its feasible points show.
struct derived {
  std::vector<std::vector<int32_t>> cliques;
  struct implication {
    int32_t z, v, y;
    char sense;
    double b;
  };
  std::vector<implication> implics;
};

derived derive(const miptest::mipdef &d, const std::vector<std::vector<double>> &pts, int nbin) {
  derived out;
  const int n = static_cast<int>(d.obj.size());
  auto value = [](const std::vector<double> &x, int32_t lit) {
    return lit >= 0 ? x[lit] : 1.0 - x[~lit];
  };
  // Pairs of literals never true together, then grown greedily into larger sets.
  std::vector<int32_t> lits;
  for (int j = 0; j < nbin; ++j) {
    lits.push_back(j);
    lits.push_back(~j);
  }
  auto exclusive = [&](int32_t a, int32_t b) {
    if ((a >= 0 ? a : ~a) == (b >= 0 ? b : ~b)) return false;
    for (const auto &x : pts) {
      if (value(x, a) + value(x, b) > 1.5) return false;
    }
    return true;
  };
  for (size_t p = 0; p < lits.size(); ++p) {
    for (size_t q = p + 1; q < lits.size(); ++q) {
      if (!exclusive(lits[p], lits[q])) continue;
      std::vector<int32_t> c = {lits[p], lits[q]};
      for (size_t r = q + 1; r < lits.size(); ++r) {
        bool ok = true;
        for (int32_t u : c) ok = ok && exclusive(u, lits[r]);
        if (ok) c.push_back(lits[r]);
      }
      out.cliques.push_back(c);
    }
  }
  for (int z = 0; z < nbin; ++z) {
    for (int v = 0; v < 2; ++v) {
      for (int y = nbin; y < n; ++y) {
        double lo = 1e100, hi = -1e100;
        for (const auto &x : pts) {
          if (x[z] != v) continue;
          lo = std::min(lo, x[y]);
          hi = std::max(hi, x[y]);
        }
        if (lo > hi) continue;
        if (hi < d.ub[y]) out.implics.push_back({z, v, y, '<', hi});
        if (lo > d.lb[y]) out.implics.push_back({z, v, y, '>', lo});
      }
    }
  }
  return out;
}

// ZELV_PAR_NOIMPLIED switches the list off: the variable-bound row x1 <= 10 x0 gives its
// implication only while the list is on, and nothing is added later.
TEST_F(ImplicationList, SwitchedOffKeepsNothing) {
  for (int off : {0, 1}) {
    SCOPED_TRACE(off);
    miptest::mipdef d;
    d.obj = {1, -1, 1};
    d.lb = {0, 0, 0};
    d.ub = {1, 10, 10};
    d.vtype = "BCC";
    d.rows.push_back({{{1, 1.0}, {0, -10.0}}, '<', 0.0});
    d.rows.push_back({{{2, 1.0}, {1, 1.0}}, '<', 15.0});
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "ZELV_PAR_NOIMPLIED", off), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    const mipimpliclist *l = s->impl;
    ASSERT_NE(l, nullptr);
    if (off == 0) {
      EXPECT_GT(l->count, 0);
    } else {
      EXPECT_EQ(l->count, 0);
    }
    const int32_t before = l->count;
    ASSERT_EQ(mipaddimplic(s, 0, 1, 2, '<', 2.0), 0);
    EXPECT_EQ(l->count, before + (off == 0 ? 1 : 0));
    mipfree(env, &s);
  }
}

// The binary whose value 0 forces a column to 0 (y <= 5 z1 and y <= 5 z2 give both for y): the
// lighter one at the weights, the first one on a tie; a column below 0 or past the map's length
// gets none.
TEST_F(ImplicationList, VariableUpperBoundBinaries) {
  struct vubcase {
    const char *what;
    double lby;
    std::vector<double> weight;  // z1, z2, y
    int32_t len;
    int32_t want;  // binary of y, -1 none
  };
  const std::vector<vubcase> cases = {
      {"the lighter binary", 0, {0.8, 0.3, 0}, 3, 1},
      {"the other lighter binary", 0, {0.3, 0.8, 0}, 3, 0},
      {"past the map", 0, {0.8, 0.3, 0}, 2, -1},
      {"a column below 0", -1, {0.8, 0.3, 0}, 3, -1},
  };
  for (const vubcase &c : cases) {
    SCOPED_TRACE(c.what);
    miptest::mipdef d;
    d.obj = {1, 1, -1};
    d.lb = {0, 0, c.lby};
    d.ub = {1, 1, 5};
    d.vtype = "BBC";
    d.rows.push_back({{{2, 1.0}, {0, -5.0}}, '<', 0.0});
    d.rows.push_back({{{2, 1.0}, {1, -5.0}}, '<', 0.0});
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    std::vector<int32_t> map(3, -1);
    int32_t count = -1;
    mipimplicvubs(s, c.weight.data(), map.data(), c.len, &count, &wc);
    EXPECT_EQ(map[2], c.want);
    EXPECT_EQ(count, c.want >= 0 ? 1 : 0);
    EXPECT_EQ(map[0], -1);
    EXPECT_EQ(map[1], -1);
    if (c.want >= 0) {
      // Weights within 1e-6 of each other keep the binary found first, whichever is lighter.
      std::vector<int32_t> tie(3, -1), near(3, -1);
      const std::vector<double> equal = {0.5, 0.5, 0};
      mipimplicvubs(s, equal.data(), tie.data(), 3, nullptr, &wc);
      const std::vector<double> close = {tie[2] == 0 ? 0.5 : 0.5 - 5e-7,
                                         tie[2] == 0 ? 0.5 - 5e-7 : 0.5, 0};
      mipimplicvubs(s, close.data(), near.data(), 3, nullptr, &wc);
      EXPECT_GE(tie[2], 0);
      EXPECT_EQ(near[2], tie[2]);
    }
    mipfree(env, &s);
  }
}

TEST_F(ImplicationList, FlushedFactsKeepEveryFeasiblePoint) {
  std::mt19937 rng(2917);
  int tightened = 0;
  int checkedpoints = 0;
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE(trial);
    const int nbin = 3 + trial % 3;
    const int nint = 1 + trial % 2;
    miptest::mipdef d = miptest::randommip(rng, nbin + nint, 3, 3);
    for (int j = 0; j < nbin; ++j) {
      d.lb[j] = 0;
      d.ub[j] = 1;
      d.vtype[j] = 'B';
    }
    const auto pts = miptest::feasiblepoints(d);
    if (pts.empty()) continue;
    const derived facts = derive(d, pts, nbin);
    ZLVmodel *m = build(d);
    ASSERT_EQ(ZLVsetintparam(ZLVgetenv(m), "Presolve", 0), 0);
    workctrinit(&wc, 0);
    mipsearch *s = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s, &wc), 0);
    if (mipdominfeas(s) != 0) {
      ADD_FAILURE() << "set-up lost the feasible points";
      mipfree(env, &s);
      continue;
    }
    const int n = nbin + nint;
    // The same search without the facts, for the comparison below.
    mipsearch *s0 = nullptr;
    ASSERT_EQ(mipsetup(m, nullptr, &s0, &wc), 0);
    propdomain *plain = propdomcreate(env, &s0->prob, mipcurlb(s0), mipcurub(s0), &wc);
    ASSERT_NE(plain, nullptr);
    propdomsetcliques(plain, s0->cliques, &wc);
    propdomsetimpl(plain, s0->impl, &wc);
    const int32_t cliquesbefore = s->cliques->count;
    const int32_t implbefore = s->impl->count;
    // Found in the parallel phase: nothing global changes before the flush.
    s->main->parallel.store(1);
    nodepending *pend = nullptr;
    for (const auto &c : facts.cliques) {
      ASSERT_EQ(cutcliquerecord(s, &pend, static_cast<int32_t>(c.size()), c.data(), &wc), 0);
    }
    for (const auto &im : facts.implics) {
      ASSERT_EQ(mipaddimplicbuf(s, &pend, im.z, im.v, im.y, im.sense, im.b), 0);
    }
    EXPECT_EQ(s->cliques->count, cliquesbefore);
    EXPECT_EQ(s->impl->count, implbefore);
    s->main->parallel.store(0);
    if (pend != nullptr) {
      ASSERT_EQ(nodeflushpending(s, pend, nullptr, &wc), 0);
      EXPECT_EQ(pend->ncliques, 0);
      EXPECT_EQ(pend->nimpl, 0);
      nodependingfree(&pend);
    }
    ASSERT_EQ(s->cliques->indexed, s->cliques->count);
    ASSERT_EQ(s->impl->indexed, s->impl->count);
    // The global domain, propagated afresh, and every binary fixed to each point's value keep the
    // point.
    ASSERT_EQ(mippropagate(s, &wc), 0);
    ASSERT_EQ(mipdominfeas(s), 0);
    propdomain *dom = propdomcreate(env, &s->prob, mipcurlb(s), mipcurub(s), &wc);
    ASSERT_NE(dom, nullptr);
    propdomsetcliques(dom, s->cliques, &wc);
    propdomsetimpl(dom, s->impl, &wc);
    auto inside = [&](const propdomain *q, const std::vector<double> &x) {
      for (int j = 0; j < n; ++j) {
        if (x[j] < propdomlb(q)[j] - 1e-9 || x[j] > propdomub(q)[j] + 1e-9) return false;
      }
      return propdominfeas(q) == 0;
    };
    for (const auto &x : pts) {
      ASSERT_TRUE(inside(dom, x));
      for (int j = 0; j < nbin; ++j) {
        propchgbound(dom, j, '=', x[j], &wc);
        proppropagatek(dom, &wc);
        ASSERT_TRUE(inside(dom, x)) << "fixing x" << j << " = " << x[j];
        ++checkedpoints;
        // One binary fixed: the facts reach further than the rows alone.
        if (j == 0) {
          propchgbound(plain, 0, '=', x[0], &wc);
          proppropagatek(plain, &wc);
          for (int c = 0; c < n; ++c) {
            if (propdomub(dom)[c] < propdomub(plain)[c] ||
                propdomlb(dom)[c] > propdomlb(plain)[c]) {
              ++tightened;
              break;
            }
          }
          propdomundo(plain, &wc);
        }
      }
      propdomundo(dom, &wc);
    }
    propdomfree(env, &dom);
    propdomfree(env, &plain);
    mipfree(env, &s0);
    mipfree(env, &s);
  }
  EXPECT_GT(checkedpoints, 100);
  EXPECT_GT(tightened, 5);
}

}  // namespace
