// The bounds a strong-branching branch implies at its node (SOS constraints, cliques and
// implications of the search): every integer point of the node that lies in the branch keeps
// its place within the propagated bounds, a branch reported empty holds no such point, and the
// undo gives the bounds back. Named cases per rule, then seeded models whose cliques and
// implications are read off their own feasible points.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "miptest.h"
#include "mip/cuts/mipimplic.h"
#include "mip/mip.h"
#include "runtime/workctr.h"

namespace {

using namespace zelvon;

struct sosdef {
  int type;
  std::vector<int> members;  // in weight order
};

struct impldef {
  int binary, value, col;
  char sense;
  double bound;
};

struct branchdef {
  int col;
  char sense;
  double value;
};

struct boundwant {
  int col;
  double lb, ub;
};

class StrongBranchProp : public miptest::MipEnv {
 protected:
  // The search of the model with its SOS constraints, the given cliques and implications added
  // and indexed. NULL on failure (reported).
  mipsearch *setup(const miptest::mipdef &def, const std::vector<sosdef> &sos,
                   const std::vector<std::vector<int32_t>> &cliques,
                   const std::vector<impldef> &impls, workctr *wc) {
    ZLVmodel *m = build(def);
    ZLVenv *me = ZLVgetenv(m);
    EXPECT_EQ(ZLVsetintparam(me, "Presolve", 0), 0);
    for (const sosdef &d : sos) {
      const int beg = 0;
      std::vector<double> weight;
      for (size_t k = 0; k < d.members.size(); ++k) weight.push_back(k + 1.0);
      EXPECT_EQ(ZLVaddsos(m, 1, static_cast<int>(d.members.size()), &d.type, &beg,
                          d.members.data(), weight.data()),
                0);
    }
    EXPECT_EQ(ZLVupdatemodel(m), 0);
    workctrinit(wc, 0);
    mipsearch *s = nullptr;
    EXPECT_EQ(mipsetup(m, nullptr, &s, wc), 0);
    if (s == nullptr) return nullptr;
    ZLVenv *e = mipenv(s);
    for (const auto &c : cliques) {
      EXPECT_EQ(mipaddclique(e, s->cliques, s, static_cast<int32_t>(c.size()), c.data(), 0), 0);
    }
    for (const impldef &i : impls) {
      EXPECT_EQ(mipaddimplic(s, i.binary, i.value, i.col, i.sense, i.bound), 0);
    }
    EXPECT_EQ(mipimplicclean(e, s, wc), 0);
    EXPECT_EQ(mipcliqueclean(e, s->cliques, wc), 0);
    return s;
  }
};

bool sosok(const sosdef &d, const std::vector<double> &x) {
  std::vector<int> nz;
  for (size_t k = 0; k < d.members.size(); ++k) {
    if (x[d.members[k]] != 0.0) nz.push_back(static_cast<int>(k));
  }
  if (d.type == 1) return nz.size() <= 1;
  return nz.size() <= 1 || (nz.size() == 2 && nz[1] == nz[0] + 1);
}

// Calls f on every integer point within lb, ub that satisfies the rows and SOS constraints.
void eachpoint(const miptest::mipdef &def, const std::vector<sosdef> &sos,
               const std::function<void(const std::vector<double> &)> &f) {
  const size_t n = def.obj.size();
  std::vector<double> x(def.lb);
  std::function<void(size_t)> walk = [&](size_t j) {
    if (j == n) {
      for (const miptest::row &r : def.rows) {
        double a = 0.0;
        for (const auto &t : r.terms) a += t.second * x[t.first];
        if ((r.sense == '<' && a > r.rhs + 1e-9) || (r.sense == '>' && a < r.rhs - 1e-9) ||
            (r.sense == '=' && std::abs(a - r.rhs) > 1e-9)) {
          return;
        }
      }
      for (const sosdef &d : sos) {
        if (!sosok(d, x)) return;
      }
      f(x);
      return;
    }
    for (double v = def.lb[j]; v <= def.ub[j]; v += 1.0) {
      x[j] = v;
      walk(j + 1);
    }
  };
  walk(0);
}

// Propagates the branch over the model's bounds and checks it against the feasible points:
// none of those in the branch is cut off, an empty branch holds none, the undo restores the
// bounds. The propagated bounds are returned in lb, ub.
void checkbranch(mipsearch *s, const miptest::mipdef &def, const std::vector<sosdef> &sos,
                 const branchdef &b, std::vector<double> &lb, std::vector<double> &ub, int *empty,
                 workctr *wc) {
  lb = def.lb;
  ub = def.ub;
  sbchglist chg(mipenv(s));
  ASSERT_EQ(sbchglistinit(s->prob.n, &chg), 0);
  ASSERT_EQ(sbbranchlp(s, lb.data(), ub.data(), b.col, b.sense, b.value, &chg, empty, wc), 0);
  int inbranch = 0;
  eachpoint(def, sos, [&](const std::vector<double> &x) {
    if (b.sense == '>' ? x[b.col] < b.value : x[b.col] > b.value) return;
    ++inbranch;
    for (size_t j = 0; j < x.size(); ++j) {
      EXPECT_GE(x[j], lb[j] - 1e-9) << "column " << j;
      EXPECT_LE(x[j], ub[j] + 1e-9) << "column " << j;
    }
  });
  if (*empty != 0) {
    EXPECT_EQ(inbranch, 0);
  }
  std::vector<double> plb = lb, pub = ub;
  sbunbranchlp(lb.data(), ub.data(), &chg, wc);
  EXPECT_EQ(lb, def.lb);
  EXPECT_EQ(ub, def.ub);
  EXPECT_TRUE(chg.cols.empty());
  lb = plb;
  ub = pub;
}

struct propcase {
  const char *name;
  miptest::mipdef def;
  std::vector<sosdef> sos;
  std::vector<std::vector<int32_t>> cliques;
  std::vector<impldef> impls;
  branchdef branch;
  bool wantempty;
  std::vector<boundwant> want;  // bounds the propagation must reach
};

miptest::mipdef model(std::vector<double> lb, std::vector<double> ub, std::string vtype,
                      std::vector<miptest::row> rows) {
  miptest::mipdef d;
  d.obj.assign(lb.size(), 0.0);
  d.lb = std::move(lb);
  d.ub = std::move(ub);
  d.vtype = std::move(vtype);
  d.rows = std::move(rows);
  return d;
}

void runtable(StrongBranchProp *t, const std::vector<propcase> &table,
              const std::function<mipsearch *(const propcase &, workctr *)> &make) {
  for (const propcase &c : table) {
    SCOPED_TRACE(c.name);
    workctr wc;
    mipsearch *s = make(c, &wc);
    ASSERT_NE(s, nullptr);
    std::vector<double> lb, ub;
    int empty = -1;
    checkbranch(s, c.def, c.sos, c.branch, lb, ub, &empty, &wc);
    EXPECT_EQ(empty != 0, c.wantempty);
    for (const boundwant &w : c.want) {
      EXPECT_EQ(lb[w.col], w.lb) << "column " << w.col;
      EXPECT_EQ(ub[w.col], w.ub) << "column " << w.col;
    }
    ZLVenv *e = mipenv(s);
    mipfree(e, &s);
  }
  (void)t;
}

// SOS constraints: a member that cannot be 0 keeps every member outside its window at 0 (type
// 1: itself; type 2: itself and the neighbour forced non-zero, else both neighbours).
TEST_F(StrongBranchProp, SosMembersLeaveTheWindow) {
  const auto ints5 = model({0, 0, 0, 0, 0}, {2, 2, 2, 2, 2}, "IIIII", {});
  const auto third = model({0, 0, 0, 1, 0}, {2, 2, 2, 2, 2}, "IIIII", {});
  const std::vector<propcase> table = {
      {"type 1, inner member", ints5, {{1, {0, 1, 2, 3, 4}}}, {}, {}, {1, '>', 1.0}, false,
       {{0, 0, 0}, {1, 1, 2}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}},
      {"type 2, free neighbours", ints5, {{2, {0, 1, 2, 3, 4}}}, {}, {}, {2, '>', 1.0}, false,
       {{0, 0, 0}, {1, 0, 2}, {2, 1, 2}, {3, 0, 2}, {4, 0, 0}}},
      {"type 2, first member", ints5, {{2, {0, 1, 2, 3, 4}}}, {}, {}, {0, '>', 2.0}, false,
       {{0, 2, 2}, {1, 0, 2}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}},
      {"type 2, neighbour after forced", third, {{2, {0, 1, 2, 3, 4}}}, {}, {}, {2, '>', 1.0},
       false, {{0, 0, 0}, {1, 0, 0}, {3, 1, 2}, {4, 0, 0}}},
      {"type 1, the forced member conflicts", third, {{1, {0, 1, 2, 3, 4}}}, {}, {},
       {1, '>', 1.0}, true, {}},
      {"a branch towards 0 moves nothing", ints5, {{1, {0, 1, 2, 3, 4}}}, {}, {}, {1, '<', 0.0},
       false, {{0, 0, 2}, {1, 0, 0}, {2, 0, 2}}},
  };
  runtable(this, table, [&](const propcase &c, workctr *wc) {
    return setup(c.def, c.sos, c.cliques, c.impls, wc);
  });
}

// Cliques: the true literal of a fixed binary makes the other literals of its cliques false.
TEST_F(StrongBranchProp, CliquesFalsifyTheOtherLiterals) {
  // x0 + x1 + x2 <= 1 and x0 <= x3 (the clique {x0, ~x3}).
  const std::vector<miptest::row> rows = {{{{0, 1.0}, {1, 1.0}, {2, 1.0}}, '<', 1.0},
                                          {{{0, 1.0}, {3, -1.0}}, '<', 0.0}};
  const auto free4 = model({0, 0, 0, 0}, {1, 1, 1, 1}, "BBBB", rows);
  const auto x1one = model({0, 1, 0, 0}, {1, 1, 1, 1}, "BBBB", rows);
  const std::vector<std::vector<int32_t>> cliques = {{0, 1, 2}, {0, ~3}};
  const std::vector<propcase> table = {
      {"plain literal true", free4, {}, cliques, {}, {0, '>', 1.0}, false,
       {{0, 1, 1}, {1, 0, 0}, {2, 0, 0}, {3, 1, 1}}},
      {"complemented literal true", free4, {}, cliques, {}, {3, '<', 0.0}, false,
       {{0, 0, 0}, {1, 0, 1}, {2, 0, 1}, {3, 0, 0}}},
      {"a fixed member conflicts", x1one, {}, cliques, {}, {0, '>', 1.0}, true, {}},
      {"the false literal forces nothing", free4, {}, cliques, {}, {1, '<', 0.0}, false,
       {{0, 0, 1}, {2, 0, 1}, {3, 0, 1}}},
  };
  runtable(this, table, [&](const propcase &c, workctr *wc) {
    return setup(c.def, c.sos, c.cliques, c.impls, wc);
  });
}

// Implications: a fixed binary fires its own; a bound of another column that contradicts an
// implied bound rules the implication's literal out; what that fixes fires in turn.
TEST_F(StrongBranchProp, ImplicationsFireAndChain) {
  // z = x0, u = x2 binaries; y = x1 in [0, 6], w = x3 in [0, 3].
  // y + 3 z >= 3 (z = 0 gives y >= 3), y - 4 u <= 2 (u = 0 gives y <= 2), w - 3 z <= 0 (z = 0
  // gives w <= 0).
  const std::vector<miptest::row> rows = {{{{1, 1.0}, {0, 3.0}}, '>', 3.0},
                                          {{{1, 1.0}, {2, -4.0}}, '<', 2.0},
                                          {{{3, 1.0}, {0, -3.0}}, '<', 0.0}};
  const auto m = model({0, 0, 0, 0}, {1, 6, 1, 3}, "BIBI", rows);
  const std::vector<impldef> impls = {{0, 0, 1, '>', 3.0}, {2, 0, 1, '<', 2.0}, {0, 0, 3, '<', 0.0}};
  const std::vector<propcase> table = {
      {"fixed binary fires, chain rules the other literal out", m, {}, {}, impls, {0, '<', 0.0},
       false, {{0, 0, 0}, {1, 3, 6}, {2, 1, 1}, {3, 0, 0}}},
      {"upper bound contradicts an implied lower bound", m, {}, {}, impls, {1, '<', 1.0}, false,
       {{0, 1, 1}, {1, 0, 1}, {2, 0, 1}}},
      {"lower bound contradicts an implied upper bound", m, {}, {}, impls, {1, '>', 4.0}, false,
       {{0, 0, 1}, {1, 4, 6}, {2, 1, 1}}},
      {"a bound that leaves the implication possible", m, {}, {}, impls, {1, '<', 3.0}, false,
       {{0, 0, 1}, {2, 0, 1}}},
  };
  runtable(this, table, [&](const propcase &c, workctr *wc) {
    return setup(c.def, c.sos, c.cliques, c.impls, wc);
  });
}

// Seeded models over binaries and small integers: every clique of two literals and every
// implication that the model's feasible points bear out is given to the search, with an SOS1
// constraint on the integers; every branch of every column keeps each feasible point of its
// side.
TEST_F(StrongBranchProp, SeededModelsKeepEveryFeasiblePoint) {
  int checked = 0;
  for (uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);
    const int nb = 4, ni = 3, n = nb + ni;
    miptest::mipdef def;
    for (int j = 0; j < n; ++j) def.addcol(0.0, 0.0, j < nb ? 1.0 : 3.0, j < nb ? 'B' : 'I');
    for (int r = 0; r < 3; ++r) {
      miptest::row row{{}, r == 2 ? '>' : '<', 0.0};
      double sum = 0.0;
      for (int j = 0; j < n; ++j) {
        const int a = static_cast<int>(rng() % 7) - 3;
        if (a == 0) continue;
        row.terms.push_back({j, static_cast<double>(a)});
        sum += std::abs(a) * def.ub[j];
      }
      row.rhs = std::floor((r == 2 ? -0.2 : 0.2) * sum) + static_cast<int>(rng() % 3);
      def.rows.push_back(row);
    }
    const std::vector<sosdef> sos = seed % 2 == 0 ? std::vector<sosdef>{{1, {4, 5, 6}}}
                                                  : std::vector<sosdef>{{2, {4, 5, 6}}};
    std::vector<std::vector<double>> points;
    eachpoint(def, sos, [&](const std::vector<double> &x) { points.push_back(x); });
    if (points.empty()) continue;
    // Literal l of column c is true at x when x_c == (l >= 0 ? 1 : 0).
    auto holds = [&](int32_t l, const std::vector<double> &x) {
      return l >= 0 ? x[l] == 1.0 : x[~l] == 0.0;
    };
    std::vector<std::vector<int32_t>> cliques;
    for (int32_t a = 0; a < nb; ++a) {
      for (int32_t b = a + 1; b < nb; ++b) {
        for (int32_t la : {a, ~a}) {
          for (int32_t lb : {b, ~b}) {
            bool together = false;
            for (const auto &x : points) together = together || (holds(la, x) && holds(lb, x));
            if (!together) cliques.push_back({la, lb});
          }
        }
      }
    }
    std::vector<impldef> impls;
    for (int z = 0; z < nb; ++z) {
      for (int v = 0; v < 2; ++v) {
        for (int y = nb; y < n; ++y) {
          double lo = 1e30, hi = -1e30;
          for (const auto &x : points) {
            if (x[z] != v) continue;
            lo = std::min(lo, x[y]);
            hi = std::max(hi, x[y]);
          }
          if (lo > hi) continue;
          if (lo > def.lb[y]) impls.push_back({z, v, y, '>', lo});
          if (hi < def.ub[y]) impls.push_back({z, v, y, '<', hi});
        }
      }
    }
    workctr wc;
    mipsearch *s = setup(def, sos, cliques, impls, &wc);
    ASSERT_NE(s, nullptr);
    for (int j = 0; j < n; ++j) {
      for (double v = def.lb[j]; v <= def.ub[j]; v += 1.0) {
        for (char sense : {'<', '>'}) {
          SCOPED_TRACE("column " + std::to_string(j) + " " + sense + " " + std::to_string(v));
          std::vector<double> lb, ub;
          int empty = -1;
          checkbranch(s, def, sos, {j, sense, v}, lb, ub, &empty, &wc);
          ++checked;
        }
      }
    }
    ZLVenv *e = mipenv(s);
    mipfree(e, &s);
  }
  EXPECT_GT(checked, 200);
}

}  // namespace
