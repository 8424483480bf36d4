// Shared fixture of the LU tests: a seeded generator of basis shapes (slack, triangular, permuted,
// doubleton cycles and 2x2 pairs, random sparse with a nucleus, dense remainders for each kernel,
// empty and duplicate columns, rank-deficient blocks), a work area that holds one of them and
// factors it through lurefactor, and dense reference checks of a factor.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "env/envlife/envrec.h"
#include "env/params/params.h"
#include "lp/factor/lufactor.h"
#include "lp/dual/spxwork.h"
#include "runtime/memory.h"
#include "runtime/workctr.h"
#include "zelvon_c.h"

namespace zelvon::test {

// Small deterministic generator (splitmix64).
struct lurng {
  uint64_t s;
  explicit lurng(uint64_t seed) : s(seed * 0x9e3779b97f4a7c15ULL + 0x1234567ULL) {}
  uint64_t next() {
    uint64_t z = (s += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  double uniform() { return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0); }
  double range(double a, double b) { return a + (b - a) * uniform(); }
  int32_t below(int32_t k) { return static_cast<int32_t>(next() % static_cast<uint64_t>(k)); }
  double signedval(double lo, double hi) { return (next() & 1 ? 1 : -1) * range(lo, hi); }
  std::vector<int32_t> perm(int32_t k) {
    std::vector<int32_t> p(k);
    for (int32_t i = 0; i < k; i++) p[i] = i;
    for (int32_t i = k - 1; i > 0; i--) std::swap(p[i], p[below(i + 1)]);
    return p;
  }
};

// A basis: the column-wise matrix of the n structural columns over m rows and the basis head
// (values >= n are slacks). expectsing is the number of dependent positions the factorization
// must report (-1: not checked).
struct lubasis {
  std::string name;
  int32_t m = 0;
  int32_t n = 0;
  std::vector<int64_t> colbeg;
  std::vector<int32_t> collen;
  std::vector<int32_t> rowind;
  std::vector<double> colval;
  std::vector<int32_t> head;
  int32_t expectsing = 0;

  // Appends a structural column and returns its index.
  int32_t addcol(const std::vector<std::pair<int32_t, double>> &entries) {
    colbeg.push_back(static_cast<int64_t>(rowind.size()));
    collen.push_back(static_cast<int32_t>(entries.size()));
    for (const auto &e : entries) {
      rowind.push_back(e.first);
      colval.push_back(e.second);
    }
    return n++;
  }
  // Dense column of variable var (m entries).
  std::vector<double> column(int32_t var) const {
    std::vector<double> c(m, 0.0);
    if (var >= n) {
      c[var - n] = 1.0;
    } else {
      for (int64_t t = colbeg[var]; t < colbeg[var] + collen[var]; t++) c[rowind[t]] += colval[t];
    }
    return c;
  }
};

// Head entries below 0 stand for "slack of row -1 - h" until n is known.
inline void lubasisresolve(lubasis &b) {
  for (auto &h : b.head)
    if (h < 0) h = b.n + (-1 - h);
}
inline int32_t luslackmark(int32_t row) { return -1 - row; }

// Random sparse column entries (distinct rows) plus a chosen diagonal row.
inline std::vector<std::pair<int32_t, double>> lurandomcol(lurng &r, int32_t m, int32_t diag,
                                                           int32_t extra) {
  std::vector<std::pair<int32_t, double>> e;
  std::vector<char> used(m, 0);
  if (diag >= 0) {
    e.push_back({diag, r.signedval(1.0, 2.0)});
    used[diag] = 1;
  }
  for (int32_t t = 0; t < extra; t++) {
    int32_t i = r.below(m);
    if (used[i]) continue;
    used[i] = 1;
    e.push_back({i, r.signedval(0.1, 1.0)});
  }
  return e;
}

// Appends a dense k x k block (rows rows[], one column per entry of the returned positions).
inline void ludenseblock(lubasis &b, lurng &r, const std::vector<int32_t> &rows,
                         std::vector<int32_t> &headout) {
  for (size_t j = 0; j < rows.size(); j++) {
    std::vector<std::pair<int32_t, double>> e;
    for (size_t i = 0; i < rows.size(); i++)
      e.push_back({rows[i], r.signedval(0.05, 1.0) + (i == j ? 2.0 : 0.0)});
    headout.push_back(b.addcol(e));
  }
}

// The shapes of the table; each builder is deterministic in its seed.
struct lushape {
  const char *name;
  bool large;  // expensive: run with one seed only
  std::function<lubasis(uint64_t)> build;
};

inline std::vector<lushape> lushapes() {
  std::vector<lushape> s;
  s.push_back({"slack", false, [](uint64_t) {
                 lubasis b;
                 b.name = "slack";
                 b.m = 30;
                 b.addcol({{0, 1.0}, {3, 2.0}});  // a structural column outside the basis
                 for (int32_t i = 0; i < b.m; i++) b.head.push_back(luslackmark(i));
                 lubasisresolve(b);
                 return b;
               }});
  auto tri = [](uint64_t seed, bool lower, int32_t m, const char *name) {
    lurng r(seed);
    lubasis b;
    b.name = name;
    b.m = m;
    for (int32_t j = 0; j < m; j++) {
      std::vector<std::pair<int32_t, double>> e{{j, r.signedval(1.0, 2.0)}};
      for (int32_t i = 0; i < m; i++)
        if ((lower ? i > j : i < j) && r.uniform() < 0.15) e.push_back({i, r.signedval(0.1, 1)});
      b.head.push_back(b.addcol(e));
    }
    return b;
  };
  s.push_back({"lowertri", false, [tri](uint64_t sd) { return tri(sd, true, 40, "lowertri"); }});
  s.push_back({"uppertri", false, [tri](uint64_t sd) { return tri(sd, false, 40, "uppertri"); }});
  s.push_back({"permtri", false, [](uint64_t seed) {
                 lurng r(seed);
                 lubasis b;
                 b.name = "permtri";
                 b.m = 60;
                 std::vector<int32_t> rp = r.perm(b.m);
                 for (int32_t j = 0; j < b.m; j++) {
                   if (r.uniform() < 0.3) {
                     b.head.push_back(luslackmark(rp[j]));
                     continue;
                   }
                   std::vector<std::pair<int32_t, double>> e{{rp[j], r.signedval(1.0, 2.0)}};
                   for (int32_t i = j + 1; i < b.m; i++)
                     if (r.uniform() < 0.1) e.push_back({rp[i], r.signedval(0.1, 1)});
                   b.head.push_back(b.addcol(e));
                 }
                 std::vector<int32_t> cp = r.perm(b.m);
                 std::vector<int32_t> h(b.m);
                 for (int32_t k = 0; k < b.m; k++) h[k] = b.head[cp[k]];
                 b.head = h;
                 lubasisresolve(b);
                 return b;
               }});
  s.push_back(
      {"doubletoncycle", false, [](uint64_t seed) {
         lurng r(seed);
         lubasis b;
         b.name = "doubletoncycle";
         b.m = 60;
         for (int32_t j = 0; j < b.m; j++)
           b.head.push_back(b.addcol({{j, r.range(1.5, 2.5)}, {(j + 1) % b.m, r.range(0.5, 1.0)}}));
         return b;
       }});
  s.push_back({"pairs2x2", false, [](uint64_t seed) {
                 lurng r(seed);
                 lubasis b;
                 b.name = "pairs2x2";
                 b.m = 80;
                 for (int32_t k = 0; k < b.m / 2; k++) {
                   int32_t r0 = 2 * k, r1 = 2 * k + 1;
                   for (int32_t c = 0; c < 2; c++) {
                     std::vector<std::pair<int32_t, double>> e{
                         {r0, r.signedval(0.5, 2.0)}, {r1, r.signedval(0.5, 2.0) + (c ? 3 : 0)}};
                     // Coupling into a later block for a few columns.
                     if (k + 1 < b.m / 2 && r.uniform() < 0.3) e.push_back({r0 + 2, 0.25});
                     b.head.push_back(b.addcol(e));
                   }
                 }
                 return b;
               }});
  s.push_back({"pairsingular", false, [](uint64_t) {
                 // Two doubleton rows over the same columns with a vanishing second pivot, among
                 // regular pairs.
                 lubasis b;
                 b.name = "pairsingular";
                 b.m = 60;
                 for (int32_t k = 0; k < b.m / 2; k++) {
                   int32_t r0 = 2 * k, r1 = 2 * k + 1;
                   if (k == 7) {
                     b.head.push_back(b.addcol({{r0, 1.0}, {r1, 2.0}}));
                     b.head.push_back(b.addcol({{r0, 2.0}, {r1, 4.0}}));
                   } else {
                     b.head.push_back(b.addcol({{r0, 2.0}, {r1, 1.0}}));
                     b.head.push_back(b.addcol({{r0, 1.0}, {r1, 3.0}}));
                   }
                 }
                 b.expectsing = 1;
                 return b;
               }});
  s.push_back({"randomnucleus", false, [](uint64_t seed) {
                 lurng r(seed);
                 lubasis b;
                 b.name = "randomnucleus";
                 b.m = 200;
                 std::vector<int32_t> rp = r.perm(b.m);
                 for (int32_t j = 0; j < b.m; j++) {
                   if (r.uniform() < 0.2) {
                     b.head.push_back(luslackmark(rp[j]));
                   } else {
                     b.head.push_back(b.addcol(lurandomcol(r, b.m, rp[j], 3)));
                   }
                 }
                 lubasisresolve(b);
                 return b;
               }});
  s.push_back({"denseblock", false, [](uint64_t seed) {
                 // A 70 x 70 dense block under a sparse lower-triangular frame: dense LU.
                 lurng r(seed);
                 lubasis b;
                 b.name = "denseblock";
                 b.m = 120;
                 std::vector<int32_t> rows;
                 for (int32_t i = 50; i < 120; i++) rows.push_back(i);
                 for (int32_t j = 0; j < 50; j++) {
                   std::vector<std::pair<int32_t, double>> e{{j, r.signedval(1, 2)}};
                   for (int32_t t = 0; t < 3; t++) e.push_back({50 + r.below(70), 0.5});
                   std::sort(e.begin() + 1, e.end());
                   e.erase(std::unique(e.begin() + 1, e.end(),
                                       [](auto &x, auto &y) { return x.first == y.first; }),
                           e.end());
                   b.head.push_back(b.addcol(e));
                 }
                 ludenseblock(b, r, rows, b.head);
                 return b;
               }});
  s.push_back({"semidense", false, [](uint64_t seed) {
                 // A 260 x 260 nucleus with about ten entries per line: semi-dense kernel.
                 lurng r(seed);
                 lubasis b;
                 b.name = "semidense";
                 b.m = 280;
                 for (int32_t i = 0; i < 20; i++) b.head.push_back(luslackmark(i));
                 std::vector<int32_t> rp = r.perm(260);
                 for (int32_t j = 0; j < 260; j++) {
                   auto e = lurandomcol(r, 260, rp[j], 10);
                   for (auto &x : e) x.first += 20;
                   b.head.push_back(b.addcol(e));
                 }
                 lubasisresolve(b);
                 return b;
               }});
  s.push_back({"lapackdense", true, [](uint64_t seed) {
                 // A dense block above 1000 rows: LAPACK in double, the blocked kernel in
                 // extended precision.
                 lurng r(seed);
                 lubasis b;
                 b.name = "lapackdense";
                 b.m = 1010;
                 std::vector<int32_t> rows;
                 for (int32_t i = 0; i < b.m; i++) rows.push_back(i);
                 ludenseblock(b, r, rows, b.head);
                 return b;
               }});
  s.push_back({"emptycol", false, [](uint64_t seed) {
                 lurng r(seed);
                 lubasis b;
                 b.name = "emptycol";
                 b.m = 50;
                 for (int32_t j = 0; j < b.m; j++) {
                   if (j == 17) {
                     b.head.push_back(b.addcol({}));
                   } else {
                     b.head.push_back(b.addcol(lurandomcol(r, b.m, j, 2)));
                   }
                 }
                 b.expectsing = 1;
                 return b;
               }});
  s.push_back({"duplicatecol", false, [](uint64_t seed) {
                 lurng r(seed);
                 lubasis b;
                 b.name = "duplicatecol";
                 b.m = 50;
                 for (int32_t j = 0; j < b.m - 1; j++)
                   b.head.push_back(b.addcol(lurandomcol(r, b.m, j, 3)));
                 b.head.push_back(b.head[11]);
                 b.expectsing = 1;
                 return b;
               }});
  s.push_back({"duplicateslack", false, [](uint64_t seed) {
                 lurng r(seed);
                 lubasis b;
                 b.name = "duplicateslack";
                 b.m = 40;
                 for (int32_t j = 0; j < b.m; j++) {
                   if (j == 5 || j == 9) {
                     b.head.push_back(luslackmark(5));
                   } else {
                     b.head.push_back(b.addcol(lurandomcol(r, b.m, j, 2)));
                   }
                 }
                 lubasisresolve(b);
                 b.expectsing = 1;
                 return b;
               }});
  s.push_back({"rankdeficient", false, [](uint64_t seed) {
                 // A dense 60 x 60 block in which three columns are sums of two others.
                 lurng r(seed);
                 lubasis b;
                 b.name = "rankdeficient";
                 b.m = 60;
                 std::vector<std::vector<double>> cols;
                 for (int32_t j = 0; j < b.m; j++) {
                   std::vector<double> c(b.m);
                   if (j % 20 == 19) {
                     int32_t a = r.below(j), d = r.below(j);
                     for (int32_t i = 0; i < b.m; i++) c[i] = cols[a][i] + cols[d][i];
                   } else {
                     for (int32_t i = 0; i < b.m; i++) c[i] = r.signedval(0.1, 1.0);
                   }
                   cols.push_back(c);
                   std::vector<std::pair<int32_t, double>> e;
                   for (int32_t i = 0; i < b.m; i++) e.push_back({i, c[i]});
                   b.head.push_back(b.addcol(e));
                 }
                 b.expectsing = 3;
                 return b;
               }});
  return s;
}

// The basis of a shape of the table by its name.
inline lubasis lubasisbyname(const std::string &name, uint64_t seed = 1) {
  for (const lushape &s : lushapes())
    if (name == s.name) return s.build(seed);
  ADD_FAILURE() << "no basis shape " << name;
  return lubasis{};
}

// A started environment with parameter defaults and no output.
struct lutestenv {
  ZLVenv *env = nullptr;
  lutestenv() {
    if (ZLVemptyenv(&env) != 0 || env == nullptr) return;
    env->par[P_OutputFlag].i = 0;
    ZLVstartenv(env);
  }
  ~lutestenv() {
    if (env != nullptr) ZLVfreeenv(env);
  }
  lutestenv(const lutestenv &) = delete;
  lutestenv &operator=(const lutestenv &) = delete;
};

// A simplex work area over one basis, with the factor of width T sized for it.
template <typename T>
struct lutestwork {
  ZLVenv *env;
  lubasis basis;
  spxwork *w = nullptr;
  workctr wc{};

  lutestwork(ZLVenv *e, const lubasis &b) : env(e), basis(b) {
    w = static_cast<spxwork *>(envcalloc(env, 1, sizeof(spxwork)));
    w->env = env;
    w->m = b.m;
    w->n = b.n;
    w->nnz = static_cast<int64_t>(basis.rowind.size());
    w->colbeg = basis.colbeg.data();
    w->colcnt = basis.collen.data();
    w->colind = basis.rowind.data();
    w->colval = basis.colval.data();
    int32_t nv = b.m + b.n;
    w->vstat = static_cast<int32_t *>(envcalloc(env, nv + 1, sizeof(int32_t)));
    w->vstatsave = static_cast<int32_t *>(envcalloc(env, nv + 1, sizeof(int32_t)));
    w->lb = static_cast<double *>(envcalloc(env, nv + 1, sizeof(double)));
    w->ub = static_cast<double *>(envcalloc(env, nv + 1, sizeof(double)));
    w->tmpfixlist = static_cast<int32_t *>(envcalloc(env, 101, sizeof(int32_t)));
    w->basishead2 = static_cast<int32_t *>(envcalloc(env, b.m + 1, sizeof(int32_t)));
    for (int32_t j = 0; j < nv; j++) {
      w->vstat[j] = VSTAT_LOWER;
      w->ub[j] = 10.0;
    }
    w->zerotol = env->par[P_ZELV_PAR_ZERO].d;
    w->markowitztol = env->par[P_MarkowitzTol].d;
    w->infbound = env->par[P_ZELV_PAR_INFBOUND].d;
    w->fixtol = env->par[P_ZELV_PAR_FIXTOL].d;
    w->warmbasis = env->par[P_ZELV_PAR_WARMBASIS].i;
    w->allocs = env->par[P_ZELV_PAR_SIMPLEXALLOCS].i;
    w->tempfixlimit = env->par[P_ZELV_PAR_STMPFIXES].i;
    int32_t blk = env->par[P_ZELV_PAR_LU2X2BLOCK].i;
    w->lu2x2mode = blk == 0 ? -1 : (blk == 1 ? LU_2X2ALWAYS : 0);
    w->luinterval = 100;
    w->quad = sizeof(T) == sizeof(double) ? 0 : 1;
    w->status = SPX_RUNNING;
    w->leaverow = -1;
    w->entervar = -1;
    w->cyclevar = -1;
    w->dualmode = 1;
    w->wflags = 1;
    workctrinit(&wc, 0);
    if (wc.rate == 0) wc.rate = 1.0;
  }
  ~lutestwork() {
    if (w == nullptr) return;
    envfree(env, w->vstat);
    envfree(env, w->vstatsave);
    envfree(env, w->lb);
    envfree(env, w->ub);
    envfree(env, w->tmpfixlist);
    mdlfreelpwork(&w);
  }
  lutestwork(const lutestwork &) = delete;
  lutestwork &operator=(const lutestwork &) = delete;

  lufactor<T> *factor() { return spxfactorof<T>(w); }
  // Sizes the factor and loads the basis head (vstat follows the head).
  int size() {
    int rc = lusizefactorsel(w);
    if (rc != 0) return rc;
    lufactor<T> *f = factor();
    for (int32_t k = 0; k < basis.m; k++) {
      f->basishead[k] = basis.head[k];
      w->vstat[basis.head[k]] = k;
    }
    return 0;
  }
  // A refactorization on request, as the simplex asks for one.
  int refactor() {
    w->request = 2;
    int rc = lurefactor<T>(w, &wc);
    w->request = 0;
    return rc;
  }
};

// Largest deviation of L U from the basis in pivot order, relative to the largest basis entry,
// over the positions that did not come out dependent: column k of the product against the
// column of head[pivpos[k]], row i against row pivrow[i].
template <typename T>
double lufactorresidual(const lufactor<T> *f, const lubasis &b, const int32_t *head) {
  int32_t m = f->m;
  double bmax = 1e-300, dev = 0;
  std::vector<double> lu(m);
  // U columns from the row-wise U.
  std::vector<std::vector<std::pair<int32_t, double>>> ucol(m);
  for (int32_t k = 0; k < m; k++)
    for (int64_t t = f->urowstart[k]; t < f->urowstart[k + 1]; t++)
      ucol[f->urowcol[t]].push_back({k, static_cast<double>(f->urowval[t])});
  for (int32_t k = 0; k < m - f->nsing; k++) {
    std::fill(lu.begin(), lu.end(), 0.0);
    auto addl = [&](int32_t j, long double u) {
      lu[j] += static_cast<double>(u);
      for (int64_t t = f->lcolstart[j]; t < f->lcolstart[j + 1]; t++)
        lu[f->lcolrow[t]] += static_cast<double>(u * static_cast<long double>(f->lcolval[t]));
    };
    addl(k, static_cast<long double>(f->pivval[k]));
    for (auto &e : ucol[k]) addl(e.first, e.second);
    std::vector<double> col = b.column(head[f->pivpos[k]]);
    for (int32_t i = 0; i < m; i++) {
      bmax = std::max(bmax, std::fabs(col[f->pivrow[i]]));
      dev = std::max(dev, std::fabs(lu[i] - col[f->pivrow[i]]));
    }
  }
  return dev / bmax;
}

// Checks the storage invariants of a finished factor (before renumbering when fresh is false).
template <typename T>
void lucheckstorage(const lufactor<T> *f) {
  int32_t m = f->m;
  std::vector<char> seenr(m, 0), seenp(m, 0);
  for (int32_t k = 0; k < m; k++) {
    ASSERT_GE(f->pivrow[k], 0);
    ASSERT_LT(f->pivrow[k], m);
    EXPECT_EQ(f->rowpiv[f->pivrow[k]], k);
    EXPECT_EQ(f->pospiv[f->pivpos[k]], k);
    EXPECT_FALSE(seenr[f->pivrow[k]]);
    EXPECT_FALSE(seenp[f->pivpos[k]]);
    seenr[f->pivrow[k]] = 1;
    seenp[f->pivpos[k]] = 1;
  }
  EXPECT_EQ(f->lcolstart[0], 0);
  EXPECT_EQ(f->urowstart[0], 0);
  int64_t lnz = f->lcolstart[m], unz = f->urowstart[m];
  for (int32_t k = 0; k < m; k++) {
    for (int64_t t = f->lcolstart[k]; t < f->lcolstart[k + 1]; t++) EXPECT_GT(f->lcolrow[t], k);
    for (int64_t t = f->urowstart[k]; t < f->urowstart[k + 1]; t++) EXPECT_GT(f->urowcol[t], k);
  }
  // Regions in order, without overlap.
  EXPECT_EQ(f->urowcol, f->storidx);
  EXPECT_EQ(f->lcolrow, f->storidx + unz);
  EXPECT_EQ(f->ucolrow, f->lcolrow + lnz);
  EXPECT_EQ(f->ucolstart[m], unz);
  EXPECT_EQ(f->lrowcol, f->ucolrow + unz);
  EXPECT_EQ(f->lrowstart[m], lnz);
  EXPECT_EQ(f->storused, 2 * (unz + lnz));
  EXPECT_LE(f->storused, f->storcap);
  // Segments.
  EXPECT_LE(f->lfirst, f->utrifirst);
  EXPECT_LE(f->utrifirst, f->ntri);
  EXPECT_LE(f->ntri, f->lnuc);
  EXPECT_LE(f->lnuc, m);
  EXPECT_EQ(f->ucolfirst, f->ntri);
  for (int32_t k = 0; k < f->utrifirst; k++) EXPECT_EQ(f->urowstart[k + 1], f->urowstart[k]);
  for (int32_t k = f->lfirst; k < f->lnuc; k++) EXPECT_EQ(f->lcolstart[k + 1], f->lcolstart[k]);
  // The L row copy holds the L columns, each row in decreasing column order.
  for (int32_t k = 0; k < m; k++) {
    for (int64_t t = f->lrowstart[k]; t < f->lrowstart[k + 1]; t++) {
      if (t > f->lrowstart[k]) {
        EXPECT_LT(f->lrowcol[t], f->lrowcol[t - 1]);
      }
      int32_t c = f->lrowcol[t];
      bool found = false;
      for (int64_t u = f->lcolstart[c]; u < f->lcolstart[c + 1] && !found; u++)
        found = f->lcolrow[u] == k && f->lcolval[u] == f->lrowval[t];
      EXPECT_TRUE(found);
    }
  }
  // The U column copy holds the U rows: nucleus rows first, then triangular rows, each part in
  // decreasing row order.
  for (int32_t k = 0; k < m; k++) {
    for (int64_t t = f->ucolstart[k]; t < f->ucolstart[k + 1]; t++) {
      int32_t r = f->ucolrow[t];
      bool tri = t >= f->ucolmid[k];
      EXPECT_EQ(tri, r < f->ntri);
      if (t > f->ucolstart[k] && t != f->ucolmid[k]) {
        EXPECT_LT(r, f->ucolrow[t - 1]);
      }
      bool found = false;
      for (int64_t u = f->urowstart[r]; u < f->urowstart[r + 1] && !found; u++)
        found = f->urowcol[u] == k && f->urowval[u] == f->ucolval[t];
      EXPECT_TRUE(found);
    }
  }
  for (int32_t i = 0; i < m; i++) {
    EXPECT_EQ(f->wmark[i], 0);
    EXPECT_EQ(f->wval[i], 0);
  }
}

}  // namespace zelvon::test
